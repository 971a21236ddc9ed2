// The keyboard: one key at a time, without the system's echo.
//
// When standard input is a terminal it is put into raw mode (no line editing, no echo;
// Ctrl-C still raises SIGINT) for as long as the keyboard is open, and restored on every way
// out: close(), normal exit, and the signals handled by watchSignals(). When standard input is
// a pipe or a file it is read byte by byte. Enter arrives as CR (13) in both cases: a LF from
// a pipe is delivered as CR, and a LF right after a CR is dropped, so CR LF is one key.
#pragma once

namespace karv::platform {

inline constexpr int kEndOfInput = -1;   // standard input has ended
inline constexpr int kInterrupted = -2;  // a watched signal arrived (see pendingSignal)
inline constexpr int kNoKey = -3;        // no key came within the time given

// Opens the keyboard (raw mode on a terminal). Safe to call more than once.
void openKeyboard();
// Restores the terminal as it was before openKeyboard(). Safe to call at any time.
void closeKeyboard();
// Waits for one key; returns its byte (0-255), kEndOfInput or kInterrupted. A terminal whose
// input ends has hung up: that counts as SIGHUP (pendingSignal) and gives kInterrupted.
int readKeyByte();
// Like readKeyByte, but waits at most milliseconds and returns kNoKey when nothing came. A
// terminal sends the bytes of a cursor or function key together, so a short wait after ESC
// tells such a sequence from an ESC typed alone.
int readKeyByteWithin(int milliseconds);

// Catches SIGINT, SIGTERM and SIGHUP: the first one is remembered (pendingSignal) and makes a
// waiting readKeyByte() return kInterrupted; a second SIGINT or SIGTERM restores the terminal
// and ends the process at once with exitCode (a second SIGHUP is ignored: a hang-up is
// announced by the terminal and again by the shell). Ctrl-Z (SIGTSTP) restores the terminal
// while the program is stopped and raw mode returns when it is resumed; Ctrl-\ (SIGQUIT)
// restores the terminal and then ends the process with the signal as usual; SIGPIPE is
// ignored, so writing to a closed pipe is an ordinary write error.
void watchSignals(int exitCode);
// The signal that arrived, 0 when none.
int pendingSignal();

}  // namespace karv::platform

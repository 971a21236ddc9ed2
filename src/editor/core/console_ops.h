// The console operations every interactive screen uses: one key, a yes/no answer, an edited
// line, a number in a range, and the help viewer for MERIDOX.MSG; and the region look-up
// from the REGIONS files.
//
// Keys come from the state's console. When standard input ends, or a watched signal
// (SIGINT, SIGTERM, SIGHUP) arrives, the program ends through abortEditor: kEndOfInputCode with
// "End of input." and kInterruptedCode with "Interrupted.".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/core/return_codes.h"

namespace karv::editor {

struct EditorState;

// Waits for one key and returns its byte as read (not upper-cased, not echoed).
int waitKey(EditorState& state);
// Ends the program with code 15 when a watched signal has arrived; does nothing otherwise.
void checkInterrupted(EditorState& state);

// One key, upper-cased, echoed as "%c\n".
char readKey(EditorState& state);

// askYesNo options: which keys besides Y and N are accepted.
struct YesNo {
  static constexpr unsigned Q = 1;      // Q answers 2
  static constexpr unsigned Enter = 2;  // Enter answers N (1)
  static constexpr unsigned C = 4;      // C answers 3
};
// askYesNo's answer (the numbers are the ones the console has always given them).
enum class [[nodiscard]] YesNoAnswer { Yes = 0, No = 1, Quit = 2, Change = 3 };
// Waits until an accepted key: Y Yes, N No, Enter No (with YesNo::Enter), Q Quit (with
// YesNo::Q), C Change (with YesNo::C); "?" shows help section 6. Keys are not echoed.
YesNoAnswer askYesNo(EditorState& state, unsigned options);

// Which typed bytes a line may hold (true: held); the others ring the bell and are neither
// echoed nor stored.
using KeyFilter = bool (*)(unsigned char key);

// Edited input of at most min(limit, 80) characters: backspace erases, Enter ends; keys
// beyond the limit are echoed but not stored; mask echoes "#" for every key; with a filter,
// the bytes it refuses are answered with the bell.
std::string readLine(EditorState& state, unsigned limit, bool upperCase, bool mask,
                     KeyFilter holds = nullptr);

// Reads an unsigned decimal number with as many keys as maximum has digits. When it lies in
// minimum..maximum it is stored into value and the count of characters typed is returned;
// otherwise (also for an empty line) 0 is returned and value is left as it was.
unsigned readNumber(EditorState& state, uint32_t minimum, uint32_t maximum, uint32_t& value);

// Shows one section of MERIDOX.MSG (in editorDirectory, else textDirectory), pausing when the
// section's end mark is followed by "0"; "\nHelp not available.\n" when the file or the
// section is missing.
void showHelp(EditorState& state, unsigned section);

// The region name of a phone number in the form "%03u-%03u-%04u": from REGIONS\REGIONS.nnn
// by its exchange, else from REGIONS\REGIONS.DAT by its area code, else empty.
std::string lookupRegion(EditorState& state, std::string_view phone);

// The number a text starts with, read the way the C library's atol reads it: leading white
// space, an optional sign, then decimal digits; 0 when there are none. Saturates instead of
// overflowing.
long leadingNumber(std::string_view text);

}  // namespace karv::editor

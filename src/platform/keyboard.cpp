#include "platform/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/codepage.h"

namespace karv::platform {
namespace {

bool gRaw = false;
struct termios gSaved;
struct termios gRawMode;
bool gLastWasCr = false;
volatile sig_atomic_t gSignal = 0;
int gSignalExitCode = 15;

void restore() {
  if (gRaw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    gRaw = false;
  }
}

void onSignal(int sig) {
  if (gSignal != 0) {
    // A hang-up comes twice (from the terminal and again from the shell that loses it), and
    // must not cut short the work of the first: only a second Ctrl-C or SIGTERM insists.
    if (sig == SIGHUP) return;
    // Second signal: the program did not get round to ending; end it now.
    if (gRaw) tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    _exit(gSignalExitCode);
  }
  gSignal = sig;
}

// Ctrl-\: the terminal goes back to the shell as it was, then the signal does what it always
// does (the process ends with it, with a core dump where they are enabled).
void onQuit(int sig) {
  if (gRaw) tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  signal(sig, SIG_DFL);
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, sig);
  sigprocmask(SIG_UNBLOCK, &quit, nullptr);
  raise(sig);
}

// Ctrl-Z: give the shell its terminal back while stopped, and take raw mode again on fg.
void onStop(int) {
  int saved = errno;
  bool raw = gRaw;
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  signal(SIGTSTP, SIG_DFL);
  // The signal is blocked while its handler runs; unblock it so that raise stops us here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Execution continues here once the program is resumed.
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &gRawMode);
  errno = saved;
}

}  // namespace

void openKeyboard() {
  static bool registered = false;
  if (!registered) {
    std::atexit(restore);
    registered = true;
  }
  if (gRaw || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &gSaved) != 0) return;
  struct termios raw = gSaved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  gRawMode = raw;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) gRaw = true;
}

void closeKeyboard() {
  restore();
}

namespace {

int gPushedBack = -1;  // a byte read ahead that was no part of a UTF-8 character

// One byte of input, with Enter delivered as CR.
int readByte() {
  for (;;) {
    if (gSignal != 0) return kInterrupted;
    unsigned char c;
    if (gPushedBack >= 0) {
      c = static_cast<unsigned char>(gPushedBack);
      gPushedBack = -1;
    } else {
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (gSignal != 0) return kInterrupted;
        // A terminal in raw mode has no end-of-file key: its input ends only when it hangs
        // up, and the SIGHUP for that may come later (once the shell that owned it has gone).
        // The hang-up is taken as that signal now.
        if (isatty(STDIN_FILENO) == 1 || (n < 0 && errno == EIO)) {
          gSignal = SIGHUP;
          return kInterrupted;
        }
        return kEndOfInput;
      }
    }
    if (c == '\n') {
      if (gLastWasCr) {
        gLastWasCr = false;
        continue;
      }
      return '\r';
    }
    gLastWasCr = c == '\r';
    return c;
  }
}

// The next byte of a character the terminal sends: it comes with the first one, so a short
// wait tells a cut sequence from a slow typist.
int continuationByte() {
  struct pollfd in = {STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, 100) <= 0) return kNoKey;
  unsigned char c;
  if (::read(STDIN_FILENO, &c, 1) != 1) return kNoKey;
  return c;
}

// A character typed that the code page has no byte for: refused with a bell.
void refuseCharacter() {
  if (isatty(STDOUT_FILENO) == 1) {
    ssize_t written = ::write(STDOUT_FILENO, "\a", 1);
    (void)written;
  }
}

// A UTF-8 character whose first byte is lead, as a byte of the code page; -1 when it is not
// a whole character or the page has no byte for it.
int decodeCharacter(int lead, const CodePage& page) {
  int more = lead >= 0xC2 && lead <= 0xDF   ? 1
             : lead >= 0xE0 && lead <= 0xEF ? 2
             : lead >= 0xF0 && lead <= 0xF4 ? 3
                                            : 0;
  if (more == 0) return -1;
  char32_t ch = static_cast<char32_t>(lead & (0x3F >> more));
  for (int k = 0; k < more; ++k) {
    int next = continuationByte();
    if (next == kNoKey) return -1;
    if ((next & 0xC0) != 0x80) {
      gPushedBack = next;
      return -1;
    }
    ch = (ch << 6) | static_cast<char32_t>(next & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are no characters.
  static const char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
  if (ch < kLeast[more] || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return -1;
  int byte = byteOf(page, ch);
  return byte >= 0x80 ? byte : -1;
}

}  // namespace

int readKeyByte() {
  for (;;) {
    int c = readByte();
    // A UTF-8 terminal types characters beyond ASCII as several bytes: they arrive as the one
    // byte of the screen's code page.
    const CodePage* page = c >= 0x80 && gRaw ? screenCodePage() : nullptr;
    if (page == nullptr) return c;
    int byte = decodeCharacter(c, *page);
    if (byte >= 0) return byte;
    refuseCharacter();
  }
}

int readKeyByteWithin(int milliseconds) {
  for (;;) {
    if (gSignal != 0) return kInterrupted;
    if (gPushedBack >= 0) return readKeyByte();
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&in, 1, milliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return kNoKey;
    return readKeyByte();
  }
}

void watchSignals(int exitCode) {
  gSignalExitCode = exitCode;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting read returns with EINTR
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = onStop;
  sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = onQuit;
  sigaction(SIGQUIT, &sa, nullptr);
  // Output to a closed pipe fails as an ordinary write error instead of killing the program
  // with the terminal left raw.
  signal(SIGPIPE, SIG_IGN);
}

int pendingSignal() {
  return gSignal;
}

}  // namespace karv::platform

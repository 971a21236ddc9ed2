/*
 * Turns signals into flags that ordinary code polls: the handlers only store a value or reset
 * dispositions, and the ioctl for the width waits until terminalColumns() is called. Its result is
 * cached in gColumns until the next window change.
 */
#include "platform/stoprequest.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace karv::platform {
namespace {

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gWindowChanged = 1;  // ask the terminal the first time
int gColumns = 0;

void onStop(int sig) {
  if (gStop == 0) gStop = sig;
  // The next signal of any of the three ends the process as it would without us.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
}

void onWindowChange(int) {
  gWindowChanged = 1;
}

}  // namespace

void watchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  // All three are blocked while onStop() runs, so none can cut in before it has recorded the first
  // and reset the handlers.
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGHUP);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  watchWindowSize();
}

int stopRequested() {
  return gStop;
}

void setStopRequested(int sig) {
  gStop = sig;
}

void watchWindowSize() {
  struct sigaction sa {};
  sa.sa_handler = onWindowChange;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
}

int terminalColumns() {
  if (gWindowChanged != 0) {
    // Cleared before the query, so a resize during the ioctl sets it again and the next call asks
    // anew.
    gWindowChanged = 0;
    struct winsize size {};
    gColumns = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  }
  return gColumns;
}

}  // namespace karv::platform

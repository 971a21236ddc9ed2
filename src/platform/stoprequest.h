// Signals that ask a long run to stop at its next safe point instead of at once.
//
// watchStopSignals() catches SIGINT (Ctrl-C), SIGTERM and SIGHUP: the first one is only
// remembered, and the run asks stopRequested() between two pieces of work, finishes the piece
// in hand, puts what it did on the disk and ends. The handler is then taken away, so a second
// signal of the same kind ends the process at once as the signal does by default (a run that
// hangs can still be stopped; what it leaves is what a kill -9 leaves). System calls that a
// signal interrupts are restarted. SIGPIPE is ignored, so output to a closed pipe is an
// ordinary write error.
//
// The terminal's width, for output that fits a line to it: terminalColumns() asks the terminal
// on standard output once and again after each window change (SIGWINCH, caught once
// watchStopSignals() or watchWindowSize() ran).
#pragma once

namespace karv::platform {

void watchStopSignals();
// The signal that asked for the stop, 0 when none came.
int stopRequested();
// ---- Test seam: a stop request without a signal ---------------------------------------------
// Exists for the tests alone (CULDRAVE's in-process tests); the programs never call it.
// As if the signal had come (0 forgets it).
void setStopRequested(int signal);
// ---- End of the test seam ---------------------------------------------------------------------

void watchWindowSize();
// Columns of the terminal on standard output; 0 when it is not a terminal or does not say.
int terminalColumns();

}  // namespace karv::platform

// Fatal faults: the code is written not to fault, and should a processor
// fault happen anyway a handler prints the exception report with the
// current checkpoint and ends the process with a non-zero code.
#pragma once

// Install the handler for SIGSEGV, SIGBUS, SIGFPE and SIGILL. `checkpoint`
// is read when a fault is reported.
void install_fault_handler(const long* checkpoint);

// Point the handler at another checkpoint word (the running interpreter's);
// null: the report shows 0. Returns the word watched before, so a caller
// that runs another interpreter for a while can put it back.
const long* fault_watch_checkpoint(const long* checkpoint);

// The exit status after a fault.
constexpr int kFaultExitStatus = 3;

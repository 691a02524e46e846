// How a script run ends for the shell that started nuvex: the exit status,
// and the line on standard error that says where a failed run stopped.
#pragma once

#include "interp/interp.h"

// 0 when the script ended normally or by a command meant to end it (`exit`
// and `die` give their value, `stop` gives 0); 1 when it ended with an error,
// the argument-count check included.
int script_exit_status(Interp* interp, int code);

// After a run that ended with an error: one line on standard error naming
// the script and line of the failing command and the procedure calls that
// led there ("nuvex: NAME:LINE: in inner, called from outer at NAME:LINE").
void report_failure_location(Interp* interp, const char* script_name);

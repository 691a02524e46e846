// How a script run ends for the shell that started nuvex: the exit status,
// and the line on standard error that says where a failed run stopped.
#pragma once

#include <string>

#include "interp/interp.h"

// 0 when the script ended normally or by a command meant to end it (`exit`
// and `die` give their value, `stop` gives 0); 1 when it ended with an error,
// the argument-count check included.
int script_exit_status(Interp* interp, int code);

// After a run that ended with an error: the line naming the script
// (interp->source_name) and line of the failing command and the procedure
// calls that led there ("nuvex: NAME:LINE: in inner, called from outer at
// NAME:LINE, called from root at NAME:LINE"), and writing it on standard
// error.
std::string failure_location_line(const Interp* interp);
void report_failure_location(Interp* interp);

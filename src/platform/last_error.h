// The last system error: the stand-in for the Windows thread error code.
// Platform calls that fail record their errno here, so `get_win_error` can
// report what the last failing system call said.
#pragma once

#include <string>

namespace syserr {

// The errno recorded by the last failing platform call (0 when none, or
// after clear()).
int last();
// Record an errno (0 clears).
void record(int code);
// Record the current errno.
void record_errno();
void clear();
// The system's text for an error code.
std::string text(int code);

}  // namespace syserr

// Running external commands: the stand-in for COMSPEC /C.
#pragma once

#include <string>

namespace proc {

// Run a command line through $COMSPEC (or /bin/sh) with "-c", standard
// handles inherited, and wait for it. An empty line starts the shell
// itself. Returns false when the process could not be started; otherwise
// *exit_code holds its exit status (128 + signal when it was killed).
bool run_shell(const std::string& line, int* exit_code);

}  // namespace proc

// The interactive prompt: reads commands with line editing and history,
// continues a command over several lines while it is open, runs each at
// the global level and prints its result.
#pragma once

#include <string_view>

#include "interp/interp.h"

// Runs until Ctrl-D or `exit`; returns the process exit status.
int run_prompt(Interp* interp);

// True when the text is a whole command: no brace, bracket or double quote
// is left open and the text does not end with a backslash that continues
// the line.
bool command_complete(std::string_view text);

// Internals of the evaluator shared with the commands that need them.
#pragma once

#include <string>
#include <string_view>

#include "interp/interp.h"

// True when the text is a plain decimal number as the evaluator treats a
// command word: optional leading blanks and tabs, an optional sign followed
// by a digit or ".", digits with at most one ".", at least one digit.
bool is_plain_decimal(std::string_view text);

// Call a command's handler with the bookkeeping every dispatched command
// gets: the frame's current words, the one-shot result hint, the handler
// nesting count. The caller counts the command (exec_count).
int invoke_handler(Interp* interp, Cmd* cmd, int argc, char** argv);

// Set by the reporter: whether the most recent report reached the console.
extern bool g_last_report_printed;

// Drop every cached parse (used by tests and when memory is tight).
void eval_cache_clear();

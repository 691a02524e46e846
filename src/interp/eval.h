// Internals of the evaluator shared with the commands that need them.
#pragma once

#include <string>
#include <string_view>

#include "interp/interp.h"

// True when the text is a plain decimal number as the evaluator treats a
// command word: optional leading blanks and tabs, an optional sign followed
// by a digit or ".", digits with at most one ".", at least one digit.
bool is_plain_decimal(std::string_view text);

// Set by the reporter: whether the most recent report reached the console.
extern bool g_last_report_printed;

// Drop every cached parse (used by tests and when memory is tight).
void eval_cache_clear();

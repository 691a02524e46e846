// Script preparation: the macro preprocessor pass, the verdict on its
// counts, and the numeric-literal pass.
#pragma once

#include <string>

#include "interp/interp.h"

// What the preprocessor pass counts and notes. Line numbers are those a
// reader of the script uses (the first line is 1); 0 means "none".
struct PrepCounters {
  long braces = 0;              // '{' minus '}'
  long brackets = 0;            // '[' minus ']'
  long parens = 0;              // '(' minus ')'
  long quotes = 0;              // double quotes seen
  long conditionals = 0;        // #if/#ifdef/#ifndef minus #endif
  long open_brace_line = 0;     // innermost unclosed '{' (or the one a stray '}' met)
  long close_brace_line = 0;    // last '}'
  long open_bracket_line = 0;   // last '['
  long close_bracket_line = 0;  // last ']'
  long directive_line = 0;      // last directive
  long lines = 0;               // line ends seen
  long error_line = 0;          // the pass's line count (from 0) where it failed, plus 1; 0: no failure
  bool invalid_escape = false;  // a \x without hexadecimal digits
  int status = 0;               // 0, -12 (#exit with more text), -13 (calc/expr rejected)
};

// One preprocessor pass over text. With evaluate_directives the #if and
// #exec expressions run in a private interpreter; without it #if is taken as
// true and #exec does nothing. On success the text is replaced by the
// preprocessed text and true is returned; an aborted pass leaves the text
// alone and returns false. interp receives the error reports (may be null).
bool preprocess(Interp* interp, std::string* text, bool evaluate_directives, PrepCounters* counters);

// Prepare script text: preprocess it and judge the counts. Returns the length
// of the prepared text (which replaces the input) or a negative code:
// -1 unclosed conditional, -2 unexpected #endif, -3 invalid escape,
// -4 odd quotes, -5 braces, -6 brackets, -7 parentheses, -8 no text,
// -9 other failure, -10 no text given, -12 #exit, -13 calc/expr rejected.
// Diagnostics are printed while error output or debug is on.
long prepare_script(Interp* interp, std::string* text, bool evaluate_directives);

// Rewrite number literals written with 0x/&h, 0b/&b or 0o outside double
// quotes as decimal.
void literal_pass(std::string* text);

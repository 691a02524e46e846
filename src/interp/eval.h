// Internals of the evaluator shared with the commands that need them.
#pragma once

#include <csignal>
#include <memory>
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

// A word of the command now running that borrows a variable's buffer: the
// buffer (null for any other text). While a caller holds the buffer, the
// text it holds cannot change (writers copy first).
const std::shared_ptr<std::string>* word_buffer(Interp* interp, const char* arg);
// The text of a word; its length comes from the buffer when it is borrowed.
std::string_view word_text(Interp* interp, const char* arg);
// Word `index` of the command now running (arg is argv[index]), whole: its
// length comes from the word list, so a NUL byte inside does not end it.
// Any other text as word_text gives it.
std::string_view word_text_at(Interp* interp, int index, const char* arg);
// Run `body`, the text inside the braces of word 1 (`arg`) of the running
// command. When the evaluator handed that word as a view of its script's
// text, the body is compiled as a view too and kept with the word, so
// nested evals copy nothing; otherwise as eval(interp, body, false).
int eval_word_body(Interp* interp, const char* arg, std::string_view body);


// Set from a signal handler to stop the running evaluation: while it is set
// every command dispatched ends at once with `stop`. Whoever sets it clears
// it once the evaluation has returned.
extern volatile sig_atomic_t g_interrupt;

// Drop every cached parse (used by tests and when memory is tight).
void eval_cache_clear(Interp* interp);

// The evaluator's state of an interpreter (made by interp_init, freed by
// interp_destroy).
EvalState* eval_state_new();
void eval_state_free(EvalState* state);

// The line (1-based) at which `p` lies, when `p` points into the script
// text now being evaluated or at one of its literal words (as a braced body
// handed to a command does); 0 otherwise. Lines count in the outermost text
// being evaluated (the script file's, for a runner): a body written inside
// it and a procedure body defined in it count from where they stand there.
// A cold path (procedure definitions, error locations).
long eval_line_of(Interp* interp, const char* p);

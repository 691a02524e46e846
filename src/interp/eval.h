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
// nesting count, the row's word-count check. The caller counts the command
// (exec_count).
int invoke_handler(Interp* interp, Cmd* cmd, Words args);

// Transitional, for handlers of the older form: the text of a word given
// as a C text, with its length when it is a word of the running command.
std::string_view word_text(Interp* interp, const char* arg);
std::string_view word_text_at(Interp* interp, int index, const char* arg);
// Word `index` of `args`, the words of the command now running: as
// args.view(index), except for the braced body the evaluator hands the
// built-in eval as a view of its script's text (see eval_word_body).
std::string_view word_view(Interp* interp, Words args, int index);
// Run `body`, the text inside the braces of word 1 of `args`, the words of
// the running command. When the evaluator handed that word as a view of its
// script's text, the body is compiled as a view too and kept with the word,
// so nested evals copy nothing; otherwise as eval(interp, body, false).
int eval_word_body(Interp* interp, Words args, std::string_view body);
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

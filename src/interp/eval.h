// Evaluation: running script text, and what the commands that run the
// words they were given need of the evaluator.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <string_view>

#include "interp/interp.h"

// Evaluate a script. With words_only the first command is only substituted:
// its words are joined as a list into the result.
int eval(Interp* interp, std::string_view text, bool words_only = false);
int eval_global(Interp* interp, std::string_view text);

namespace evalplan {
struct Script;
}
// A script compiled once and run many times by its holder (loop bodies,
// conditions and steps): eval_compiled(interp, s) does what eval(interp,
// text) does without finding the compiled form again. The text it was made
// from must stay unchanged while it is used, as for eval.
class CompiledScript {
 public:
  CompiledScript(Interp* interp, std::string_view text);
  ~CompiledScript();
  CompiledScript(const CompiledScript&) = delete;
  CompiledScript& operator=(const CompiledScript&) = delete;

 private:
  friend int eval_compiled(Interp* interp, const CompiledScript& script);
  std::string_view text_;  // as given (error locations count in it)
  evalplan::Script* s_ = nullptr;
};
int eval_compiled(Interp* interp, const CompiledScript& script);
// Evaluate word `index` of the command now running as eval does. A word written literally in the script keeps its
// compiled form with the word, so a command run again and again (if, a
// body inside a loop) does not find its scripts by their text each time.
int eval_word(Interp* interp, Words args, int index);

// Word `index` of `args`, the words of the command now running: as
// args.view(index), except for the braced body the evaluator hands the
// built-in eval as a view of its script's text (see eval_word_body).
std::string_view word_view(Interp* interp, Words args, int index);
// Run `body`, the text inside the braces of word 1 of `args`, the words of
// the running command. When the evaluator handed that word as a view of its
// script's text, the body is compiled as a view too and kept with the word,
// so nested evals copy nothing; otherwise as eval(interp, body, false).
int eval_word_body(Interp* interp, Words args, std::string_view body);

// Set from a signal handler to stop the running evaluation: while it is set
// every command dispatched ends at once with `stop`. Whoever sets it clears
// it once the evaluation has returned.
extern volatile sig_atomic_t g_interrupt;

// Drop every cached parse (used by tests and when memory is tight).
void eval_cache_clear(Interp* interp);

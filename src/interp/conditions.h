// Conditions of the flow-control commands: the three truth tests and the
// evaluation of a condition in either flow-control mode.
//
// Command mode (interp->sw.expression false, the default): a condition is a script;
// it is evaluated with eval() and the interpreter result is the tested text.
//
// Expression mode (interp->sw.expression true): a condition is an infix
// expression handed to interp->hooks.expr_condition, which the expression engine
// sets when it starts up. While the hook is null, every expression-mode
// condition fails with a report that the expression engine is unavailable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "interp/interp.h"
#include "support/numbers.h"

// The three truth tests come from the shared number reader:
//   numeric_truth(text)  read_real(text) is not 0           - `if`
//   integer_truth(text)  read_decimal(text) is not 0        - `for`, `do`,
//                        and `while` in expression mode ("0.5" is false)
//   is_zero_text(text)   only '+', '-', '.' and '0' (or empty) - `while` in
//                        command mode ("abc" is not zero)

// ---- expression hook ---------------------------------------------------------

// The expression engine's entry point for conditions. It evaluates
// `expression` and returns a result code: 0 when a value was produced, 1 on
// error, or a code passed on from a command substitution inside the text.
// `*value` is empty (std::nullopt) on entry; the hook stores the value in it
// when the expression produced one, and leaves it empty when there is no
// value. The value is not put into the interpreter result.
// The hook lives in interp->hooks.expr_condition; the expression engine's
// registration sets it when the interpreter is made.
using ExprConditionHook = int (*)(Interp* interp, std::string_view expression, std::optional<std::string>* value);

// Evaluate an expression through the hook. `cmd` names the command for the
// report made when the hook is not installed ("%s: Expression engine not
// available to evaluate '%s' at level %i in %s\r\n"); that case returns
// RC_ERROR with no value.
int expr_condition(Interp* interp, const char* cmd, std::string_view expression, std::optional<std::string>* value);

// Decide a condition in the current flow-control mode. Command mode: the
// interpreter result is cleared, `condition` is evaluated as a script and
// the result afterwards is the value (always present). Expression mode: as
// expr_condition. Returns the code of the evaluation.
int eval_condition(Interp* interp, const char* cmd, std::string_view condition, std::optional<std::string>* value);

// The expression engine: infix expressions turned into calls of the operator
// commands.
//
// There is no precedence table. Two translators read infix text strictly
// from left to right:
//
// - The direct evaluator (expr_evaluate) scans the text once, keeps operands
//   on a stack and runs the operator's command on "A B" as soon as an
//   operator has its operands. `expr`, `?` and the flow-control conditions
//   in expression mode use it. An operand written in the text ("$x") is
//   substituted once, when the operator that takes it runs; a value (a
//   variable's, a command's or an operator's result) is only ever an
//   operand. Each text is compiled once and its compiled form replayed.
// - The prefix translator (DecomposeExpression) rewrites infix text into
//   nested bracketed prefix commands ("1 + $x" becomes "[+ 1 $x]") and
//   folds it to a value when it holds only constants. `calc`, `explain` and
//   the preprocessor's compile step use it.
//
// The grouping pass (group_expression) supplies what precedence there is: it
// puts parentheses around runs of "*", "/" and "**" so that they bind tighter
// than "+" and "-", and wraps the sides of "&&" and "||". `expr`, `calc`,
// `explain` and the preprocessor run it first; conditions do not, so
// "2 + 3 * 4" is 14 through `expr` and 20 as a condition.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "interp/families.h"
#include "interp/interp.h"

class PairList;

// ---- operator tokens -------------------------------------------------------

// One operator token as the reader found it: at most two characters (the
// word operators eq, ne, lt, gt, le, ge are stored in lower case).
struct OpToken {
  char text[4] = {0, 0, 0, 0};
  uint8_t size = 0;   // characters in text
  size_t start = 0;   // position of the operator in the scanned text
  size_t length = 0;  // characters consumed there (2 for "+-" read as "-")
  std::string_view view() const { return {text, size}; }
};

// Read an operator at `pos` after skipping blanks (space, tab). True with the
// token when one is found.
bool read_operator(std::string_view text, size_t pos, OpToken* out);

// 0 unknown, 1 unary, 2 binary, 3 ternary ("?").
int operator_arity(std::string_view token);

// ---- direct evaluation -----------------------------------------------------

// The value of an evaluation: none, or a text (which keeps the number an
// operator or function made, so the next reader need not parse it).
struct ExprValue {
  bool has = false;
  Text text;
  // The value is one operand as written that nothing substituted (a lone
  // "-$x", a name that names no variable): the level that takes it from a
  // parenthesised part substitutes it when an operator takes it.
  bool written = false;
};

// Evaluate an infix expression: brace groups lose their opening brace,
// bracketed commands are run and replaced by their results, then the direct
// evaluator runs. Returns 0 with *value set when a value was produced, 0 or
// the code of a command substitution (2, 4) passed on, or the failing code
// (1 for a malformed expression or a failing operator; 5 and 6 from the
// operator commands are passed on). *value is reset on entry and left empty
// when there is no value. The interpreter result is not the value.
//
// Operands written in the text are substituted once, when the operator
// that takes them runs (or the '?' that tests one); every value (a
// variable's, an operator's or a function's result, a command's result
// placed in the text) is only ever an operand: it is never substituted,
// looked up or run again. A text is compiled once (the texts seen before are
// kept with their compiled form, found by the address and validated by the
// text) and each run replays the compiled form.
int expr_evaluate(Interp* interp, std::string_view text, std::optional<std::string>* value);
int expr_evaluate_value(Interp* interp, std::string_view text, ExprValue* value);

// What `expr` does with the text of its words: the grouping pass (kept with
// the compiled form), then expr_evaluate. A failed grouping pass returns 1
// with *group_rc set to its GroupResult and nothing evaluated.
int expr_command_evaluate(Interp* interp, std::string_view text, ExprValue* value, int* group_rc);

// The same for callers that only want a text: the value, or the empty text
// when there is none.
int evaluate_expression(Interp* interp, std::string_view text, std::string* value);

// The direct evaluator alone, for texts whose brace groups and bracketed
// commands have already been opened (the arguments of a function call).
// Nested calls count toward the same depth limit as parentheses.
int expr_direct(Interp* interp, std::string_view text, std::optional<std::string>* value);

// ---- grouping pass ---------------------------------------------------------

enum GroupResult : int {
  GROUP_OK = 0,
  GROUP_IMPROPER_SIGNS = 1,  // three or more '+'/'-' in a row
  GROUP_FAILED = 2,          // a token stack filled up or nesting too deep
  GROUP_UNTRANSLATABLE = 3,  // compile_calc only: DecomposeExpression failed
};

// Rewrite `text` in place; returns a GroupResult. Texts holding none of
// '+', '-', '&', '|' are left unchanged.
int group_expression(std::string* text);

// ---- prefix translation ----------------------------------------------------

// The character the preprocessor writes in place of a ternary ':' so that it
// cannot be mistaken for part of a name such as "$::x".
constexpr char kTernaryMark = '\x05';

// The separator between the middle part and the else part of a ternary
// whose '?' ends just before `from`: the mark, or a ':' that is not part of
// "::" and does not follow '$' (so "a::b" and "$::x" are names); groups are
// skipped and separators of ternaries nested in the middle part are passed
// over. npos when there is none.
size_t find_ternary_separator(std::string_view text, size_t from);

// Translate infix text into a prefix script. Returns 0 on success with the
// translation in *prefix (empty for an empty text), 1 on failure. `defs` is
// the caller's definitions list; it is handed on to nested translations and
// may be null. Folding runs constant parts through `interp`.
int DecomposeExpression(Interp* interp, std::string_view infix, std::string* prefix, const PairList* defs);

// The whole compile of a `calc` text, for the preprocessor and for `calc`
// itself: the grouping pass, then DecomposeExpression. Returns GROUP_OK with
// the translation, the grouping pass's failure, or GROUP_UNTRANSLATABLE.
// Translations are cached by text while the command table and the folding
// switch stay as they are (folding may run operator commands).
int compile_calc(Interp* interp, std::string_view infix, std::string* prefix, const PairList* defs = nullptr);

// True when DecomposeExpression succeeded.
inline bool decompose_expression(Interp* interp, std::string_view infix, std::string* prefix_script,
                                 const PairList* defs = nullptr) {
  return DecomposeExpression(interp, infix, prefix_script, defs) == 0;
}

// ---- expression functions ---------------------------------------------------
// Supplied by the expression-function family through
// interp->hooks.expr_is_function and interp->hooks.expr_call_function (see
// interp/interp.h). Until it is there, no name is a function.

// True when the interpreter's expression functions include `name`.
inline bool expr_has_function(const Interp* interp, std::string_view name) {
  return interp && interp->hooks.expr_is_function && interp->hooks.expr_call_function &&
         interp->hooks.expr_is_function(name);
}

// The closing partner of the opener at `open` (nesting counted; a backslash
// hides the next character except in parentheses), or npos.
// With `skip`, the bytes whose entry is not 0 are passed over (the places a
// compiled expression holds a value rather than text).
size_t expr_match_close(std::string_view t, size_t open, char opener, char closer, const uint32_t* skip = nullptr);

// ---- native operators ------------------------------------------------------
// A compiled expression runs the built-in arithmetic and comparison commands
// without dispatching them, with exactly their handlers' work.

// What those commands read of an operand text, made once for a literal
// operand of a compiled expression and kept with it: whether it passes the
// real test, its classification for comparisons, its integer reading and
// (when it is a real) its real reading.
struct NumReading {
  bool real = false;
  NumKind kind = NumKind::none;
  int64_t i = 0;
  double r = 0.0;
};
NumReading make_num_reading(std::string_view text);

// The real test of the arithmetic commands and, for a text that passes it,
// its real reading (what read_real gives), in one pass; a short text is
// read without the general decimal reader.
bool read_real_text(std::string_view text, double* out);

// The native form of a command: nonzero when its handler is one of the
// built-in arithmetic or comparison handlers.
int native_operator(const Cmd* cmd);

// Run native form `kind` on the words "op a b" as the handler would (the
// result, the reports and the code); ka and kb, when not null, are the
// readings kept for a literal a and b.
int run_native_operator(Interp* interp, int kind, Words args, const NumReading* ka, const NumReading* kb);

// The expression commands (expr, calc, explain) and the operator commands.
extern const CommandFamily kFamilyExpr;
extern const CommandFamily kFamilyOperators;

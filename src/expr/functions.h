// Expression functions: the table of mathematical functions that infix
// expressions call as name(args), the evaluator behind those calls, and the
// `funct` and `arity` commands.
//
// The family installs the evaluator in the interpreter's hooks
// (hooks.expr_is_function, hooks.expr_call_function): the direct evaluator
// hands a call there when a gathered name is followed by '('; the prefix
// translator turns the same calls into [funct name args]. Arguments are
// evaluated with the direct evaluator; their values are read as reals or
// integers by leading-number conversion ("2 3" reads as 2, "abc" as 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "interp/families.h"
#include "interp/interp.h"

struct ExprFunction {
  const char* name;
  int arity;
};

// The function table in its fixed order: the first kFunctionCount entries
// are the functions; the last one, `error`, only answers the arity lookup.
extern const ExprFunction kExprFunctions[];
constexpr size_t kFunctionCount = 40;
constexpr size_t kFunctionTableSize = kFunctionCount + 1;

// The arity of an entry of the whole table, name compared exactly; -1 when
// there is none.
int function_arity(std::string_view name);

// True when `name` is one of the functions (not `error`), case ignored.
bool is_function_name(std::string_view name);

// Call the function `name` (case ignored): *pos is at, or at blanks before,
// the opening parenthesis in `text`, and is left at the closing one. The
// arguments are evaluated with the direct evaluator. True with *value when
// the call gives a value; a reported failure such as a domain error gives
// none.
bool call_function(Interp* interp, std::string_view name, std::string_view text, size_t* pos, std::string* value);

// The steps of a call, for the expression engine, which evaluates the
// argument texts itself (and compiles them once).

// Where the arguments of a call lie: none, the whole text inside the
// parentheses, or the parts before and after its first comma outside inner
// parentheses (each may be empty: it then gives no value).
struct CallArgs {
  int count = 0;
  std::string_view text[2];
};

// Find the arguments of the call of `name` whose '(' is at, or after blanks
// from, *pos in `text`. A missing '(' is reported, a missing ')' printed
// while error output or debug is on; both give false (the call has no
// value). *pos is left at the ')' (at the end of the text when there is
// none; unchanged when there is no '(').
bool split_call(Interp* interp, std::string_view name, std::string_view text, size_t* pos, CallArgs* out);

// What a call without its ')' prints (while error output or debug is on);
// `rest` is the text from the '(' on.
void report_unclosed_call(Interp* interp, std::string_view name, std::string_view rest);

// The entry of `name` in the whole table, case ignored, or -1.
int function_entry(std::string_view name);

// Compute entry `fn`, called as `name` with args.count arguments whose
// values are a0 and a1 (null: that argument gave no value). An argument is
// read through its reading when it has one (an integer, or a real an
// operator made), else from its text. True with *value when the call gives
// a value; the failures are reported. A real result keeps its number.
bool function_value(Interp* interp, int fn, std::string_view name, const CallArgs& args, const Text* a0, const Text* a1,
                    Text* value);

// The functions family: `funct` and `arity`; installs the evaluator in the
// interpreter's hooks.
extern const CommandFamily kFamilyFunctions;

// ---- numeric helpers shared with the numeric commands -----------------------

// The n-th Fibonacci number modulo 2^64 (fib 0 is 0, fib 1 and fib 2 are 1).
uint64_t fibonacci(uint64_t n);

// x rounded half away from zero to `digits` decimals (negative counts as 0):
// x times 10^digits, rounded, divided back. When the scaled value is not
// finite, x has no decimals left to round at that scale and stands as it is.
double round_to_digits(double x, int64_t digits);

// A real in fixed notation with `decimals` decimals (negative counts as 0;
// no more than any double can show are written), the whole value however
// long. Infinities and not-a-number values are written "inf", "-inf" and
// "nan". A negative zero is written as zero.
std::string fixed_text(double value, int64_t decimals);

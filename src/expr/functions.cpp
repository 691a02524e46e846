// The function evaluator and the `funct` and `arity` commands.
#include "expr/functions.h"

#include <cmath>
#include <optional>

#include "expr/expr.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "platform/console.h"
#include "support/numbers.h"
#include "support/random.h"
#include "support/strprintf.h"

// Looks up and computes the expression functions, both for the hooks set in the interpreter and
// for two script commands. A call runs through split_call, which cuts the parenthesised text into
// at most two argument texts, then eval_arg, which evaluates each of them as an expression, then
// function_value, which picks a switch by the number of arguments written and not by the arity in
// this table. The table index of a name is also its case label in those switches. A false return
// means that the call gives no value, while several misuses report an error and still give 0.
const ExprFunction kExprFunctions[kFunctionTableSize] = {
    {"abs", 1},  {"acos", 1}, {"asin", 1},     {"atan", 1},    {"bool", 1}, {"ceil", 1},     {"decr", 1},
    {"div", 2},  {"cos", 1},  {"cosh", 1},     {"degrees", 1}, {"sqr", 1},  {"tan", 1},      {"double", 1},
    {"exp", 1},  {"fib", 1},  {"fix", 1},      {"floor", 1},   {"fmod", 2}, {"fraction", 1}, {"hypot", 2},
    {"incr", 1}, {"int", 1},  {"integral", 1}, {"sqrt", 1},    {"tanh", 1}, {"log", 1},      {"log10", 1},
    {"max", 2},  {"min", 2},  {"mul", 2},      {"pow", 2},     {"rand", 0}, {"rnd", 2},      {"round", 2},
    {"sgn", 1},  {"sin", 1},  {"sinh", 1},     {"srand", 0},   {"wide", 1}, {"error", 1},
};

namespace {

// What each entry computes, in table order.
enum Fn : int {
  // find_entry returns a table index and the switches read it as one of these constants, so both
  // lists must keep the same order: "div" is entry 7 and F_DIV is 7. An entry inserted in only one
  // of them would make the names after it compute something else.
  F_ABS,
  F_ACOS,
  F_ASIN,
  F_ATAN,
  F_BOOL,
  F_CEIL,
  F_DECR,
  F_DIV,
  F_COS,
  F_COSH,
  F_DEGREES,
  F_SQR,
  F_TAN,
  F_DOUBLE,
  F_EXP,
  F_FIB,
  F_FIX,
  F_FLOOR,
  F_FMOD,
  F_FRACTION,
  F_HYPOT,
  F_INCR,
  F_INT,
  F_INTEGRAL,
  F_SQRT,
  F_TANH,
  F_LOG,
  F_LOG10,
  F_MAX,
  F_MIN,
  F_MUL,
  F_POW,
  F_RAND,
  F_RND,
  F_ROUND,
  F_SGN,
  F_SIN,
  F_SINH,
  F_SRAND,
  F_WIDE,
  F_ERROR,
};

// The entry of a name compared without regard to case (the whole table), or
// -1.
int find_entry(std::string_view name) {
  for (size_t i = 0; i < kFunctionTableSize; i++)
    if (name_is(name, kExprFunctions[i].name, NameCase::ignore)) return static_cast<int>(i);
  return -1;
}

// Decimals a double can show at most: beyond these printf writes only zeros.
constexpr int64_t kMaxDecimals = 1100;

// A real result written with 15 decimals: a finite one keeps its number
// (its text, the same digits, is written when read; a negative zero is
// written as zero); the others are written now.
void set_real(Text* out, double v) {
  if (std::isfinite(v)) {
    out->assign_real(v + 0.0);
  } else {
    out->assign(fixed_text(v, 15));
  }
}

// The integer part of a decimal number text is not zero: a digit other than
// '0' stands before the '.' (so no value is too long to be read).
bool integer_part_nonzero(std::string_view t) {
  // Only the digits before the '.' count, so "12.5" is nonzero while "0.9" and "000" are not.
  for (char c : t) {
    if (c == '.') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// An argument of one call: its value (null: none) and what the rows read of
// it. x, the leading-number real, and n, the leading decimal integer, come
// from the integer or real reading when the value has one.
struct Arg {
  const Text* v = nullptr;
  std::string_view text() const { return v ? std::string_view(*v) : std::string_view(); }
  // The integer reading is tried first, then a finite real reading, and only then is the text
  // parsed. With no value the result is 0, so callers that must tell a missing argument from a
  // zero have to test v themselves.
  double x() const {
    if (!v) return 0.0;
    int64_t i;
    if (v->plain_int(&i)) return static_cast<double>(i);
    double d;
    if (v->real_reading(&d) && std::isfinite(d)) return d;
    if (read_real_text(*v, &d)) return d;
    return read_real(*v);
  }
  int64_t n() const {
    if (!v) return 0;
    int64_t i;
    if (v->plain_int(&i)) return i;
    return read_decimal(*v);
  }
};

// Returns false so that a row can report and leave in one statement. The message quotes the
// argument's own text, not the number read from it.
bool domain_error(Interp* interp, std::string_view name, const Arg& a) {
  std::string_view t = a.text();
  fail(interp, "%.*s(%.*s): Domain error", static_cast<int>(name.size()), name.data(), static_cast<int>(t.size()),
       t.data());
  return false;
}

// One-argument rows. False when the call gives no value.
bool call_one(Interp* interp, int fn, std::string_view name, const Arg& a, Text* out) {
  switch (fn) {
    case F_ABS: set_real(out, std::fabs(a.x())); return true;
    case F_ACOS:
    case F_ASIN: {
      double x = a.x();
      // Both comparisons are false for a NaN, so it passes this test and comes out as "nan"
      // through set_real.
      if (x < -1.0 || x > 1.0) return domain_error(interp, name, a);
      set_real(out, fn == F_ACOS ? std::acos(x) : std::asin(x));
      return true;
    }
    case F_ATAN: set_real(out, std::atan(a.x())); return true;
    // A decimal number is true when its integer part is not zero, so 0.9 gives 0 and 1.2 gives 1.
    // Of other texts only "true", in any case, gives 1.
    case F_BOOL: {
      std::string_view arg = a.text();
      if (is_decimal_number(arg)) {
        out->assign_int(integer_part_nonzero(arg) ? 1 : 0);
      } else {
        out->assign_int(name_is(arg, "true", NameCase::ignore) ? 1 : 0);
      }
      return true;
    }
    case F_CEIL: set_real(out, std::ceil(a.x())); return true;
    case F_FLOOR: set_real(out, std::floor(a.x())); return true;
    case F_COS: set_real(out, std::cos(a.x())); return true;
    case F_SIN: set_real(out, std::sin(a.x())); return true;
    case F_TAN: set_real(out, std::tan(a.x())); return true;
    case F_COSH: set_real(out, std::cosh(a.x())); return true;
    case F_SINH: set_real(out, std::sinh(a.x())); return true;
    case F_TANH: set_real(out, std::tanh(a.x())); return true;
    case F_DECR: out->assign_int(wrap_sub(a.n(), 1)); return true;
    case F_INCR: out->assign_int(wrap_add(a.n(), 1)); return true;
    case F_DEGREES: set_real(out, a.x() * 57.29577951471995); return true;
    case F_DOUBLE: set_real(out, a.x()); return true;
    case F_EXP: set_real(out, std::exp(a.x())); return true;
    case F_FIB: {
      int64_t n = a.n();
      // The sum wraps modulo 2^64 and is then stored as signed; F(92) is the last Fibonacci number
      // that fits in 63 bits.
      out->assign_int(n < 0 ? 0 : static_cast<int64_t>(fibonacci(static_cast<uint64_t>(n))));
      return true;
    }
    case F_FIX: out->assign_int(real_to_int(a.x())); return true;
    case F_FRACTION: {
      double x = a.x();
      set_real(out, x - std::trunc(x));
      return true;
    }
    case F_INT:
    case F_WIDE: {
      double x = a.x();
      // Negative values round down, so -2.5 gives -3. Others take the integer reading instead of
      // going through the double, which keeps integers above 2^53 exact: 9007199254740993 would
      // lose its last digit as a double.
      out->assign_int(x < 0 ? real_to_int(std::floor(x)) : a.n());
      return true;
    }
    case F_INTEGRAL: out->assign_int(a.n()); return true;
    case F_LOG:
    case F_LOG10: {
      double x = a.x();
      // Zero is let through: its logarithm is minus infinity, which set_real writes as "-inf".
      if (x < 0) return domain_error(interp, name, a);
      set_real(out, fn == F_LOG ? std::log(x) : std::log10(x));
      return true;
    }
    // Round has a row here and another in call_two: with one argument it rounds to a whole number,
    // with two the second is the count of decimals.
    case F_ROUND: out->assign(fixed_text(std::round(a.x()), 0)); return true;
    case F_SGN: {
      double x = a.x();
      out->assign_int(x > 0 ? 1 : x < 0 ? -1 : 0);
      return true;
    }
    case F_SQR: {
      double x = a.x();
      set_real(out, x * x);
      return true;
    }
    case F_SQRT: {
      double x = a.x();
      if (x < 0) return domain_error(interp, name, a);
      set_real(out, std::sqrt(x));
      return true;
    }
    case F_SRAND: {
      int64_t n = a.n();
      simple_seed(static_cast<uint32_t>(n));
      random_seed(static_cast<uint32_t>(n));
      out->assign_int(0);
      return true;
    }
    default:
      // Reached by functions that have no one-argument row, such as div called as div(4). The
      // error is reported, yet the call still counts as having the value 0.
      fail(interp, "function: Error, wrong # of args (%li) for '%.*s'", 1L, static_cast<int>(name.size()), name.data());
      set_real(out, 0.0);
      return true;
  }
}

// A bound of rnd: negative counts as 0, capped at 2147483647.
int32_t rnd_bound(int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : v); }

// Two-argument rows. False when the call gives no value.
bool call_two(Interp* interp, int fn, std::string_view name, const Arg& a, const Arg& b, Text* out) {
  // Both arguments must have a value here: the pow message dereferences a.v and b.v.
  // function_value checks this before it calls.
  switch (fn) {
    case F_DIV: {
      double x = a.x(), y = b.x();
      // A zero divisor gives 0 instead of an infinity or a NaN.
      set_real(out, y == 0.0 ? 0.0 : x / y);
      return true;
    }
    case F_MUL: set_real(out, a.x() * b.x()); return true;
    case F_FMOD: set_real(out, std::fmod(a.x(), b.x())); return true;
    case F_HYPOT: set_real(out, std::hypot(a.x(), b.x())); return true;
    case F_MAX: {
      double x = a.x(), y = b.x();
      // The result is a real even for two integers, so max(2,3) is written as 3.000000000000000.
      // If either side is NaN the comparison is false and the second argument is taken.
      set_real(out, x > y ? x : y);
      return true;
    }
    case F_MIN: {
      double x = a.x(), y = b.x();
      set_real(out, x < y ? x : y);
      return true;
    }
    case F_POW: {
      double x = a.x(), y = b.x();
      // Only the exponent is limited. A smaller one can still overflow, as in pow(10,999), and the
      // result is then written as "inf".
      if (y > 1000) {
        fail(interp, "Error: RValue overflow - pow(%s,%s)", a.v->c_str(), b.v->c_str());
        return false;
      }
      set_real(out, std::pow(x, y));
      return true;
    }
    case F_RND: {
      int32_t lo = rnd_bound(a.n()), hi = rnd_bound(b.n());
      out->assign_int(random_range(lo, hi));
      return true;
    }
    case F_ROUND: {
      int64_t digits = b.n();
      out->assign(fixed_text(round_to_digits(a.x(), digits), digits));
      return true;
    }
    default:
      fail(interp, "Error: Wrong number of arguments (%li) for function '%.*s'", 2L, static_cast<int>(name.size()),
           name.data());
      out->assign_int(0);
      return true;
  }
}

// The first ',' outside inner parentheses, or npos.
size_t top_comma(std::string_view t) {
  // The text comes from inside a matched pair of parentheses, so the depth never drops below 0. In
  // "max(1,2),3" the comma after the 1 is at depth 1 and the one before the 3 is found.
  int depth = 0;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] == '(') {
      depth++;
    } else if (t[i] == ')') {
      depth--;
    } else if (t[i] == ',' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Evaluate one argument text; no value when it is empty or gives none.
std::optional<Text> eval_arg(Interp* interp, std::string_view text) {
  std::optional<Text> v;
  if (text.empty()) return v;
  std::optional<std::string> s;
  // A failed evaluation and one without a value both end as an empty optional, which
  // function_value reports as an improper argument.
  if (expr_direct(interp, text, &s) == RC_OK && s) v.emplace(std::move(*s));
  return v;
}

}  // namespace

// ---- table lookups -------------------------------------------------------------

bool is_function_name(std::string_view name) {
  int i = find_entry(name);
  // Entries from kFunctionCount on are refused here, although find_entry and function_arity search
  // the whole table. The position of a new entry therefore decides whether this test accepts it.
  return i >= 0 && static_cast<size_t>(i) < kFunctionCount;
}

// Compares with exact case, unlike find_entry: "ABS" has no arity here, but call_function would
// still find it.
int function_arity(std::string_view name) {
  for (size_t i = 0; i < kFunctionTableSize; i++)
    if (name_is(name, kExprFunctions[i].name, NameCase::exact)) return kExprFunctions[i].arity;
  return -1;
}

// ---- numeric helpers -------------------------------------------------------------

uint64_t fibonacci(uint64_t n) {
  // Fast doubling: F(2k) = F(k) (2 F(k+1) - F(k)), F(2k+1) = F(k)^2 + F(k+1)^2,
  // all modulo 2^64, from the top bit of n down.
  uint64_t a = 0, b = 1;  // F(k), F(k+1)
  // Each step doubles k and adds the current bit of n. For n = 5 (binary 101) the pair stays (0,1)
  // through the leading zeros, then becomes (1,1), (1,2) and (5,8), so F(5) = 5. The unsigned
  // arithmetic makes the wrap well defined.
  for (int bit = 63; bit >= 0; bit--) {
    uint64_t c = a * (2 * b - a);
    uint64_t d = a * a + b * b;
    if ((n >> bit) & 1) {
      a = d;
      b = c + d;
    } else {
      a = c;
      b = d;
    }
  }
  return a;
}

double round_to_digits(double x, int64_t digits) {
  if (digits < 0) digits = 0;
  if (digits > kMaxDecimals) digits = kMaxDecimals;
  double scale = std::pow(10.0, static_cast<double>(digits));
  double scaled = x * scale;
  // From 309 digits on the scale is infinite, and a large x can overflow sooner; x is then
  // returned unrounded. In the normal case 1.25 with 1 digit becomes 12.5, then 13, then 1.3, as
  // halves round away from zero.
  if (!std::isfinite(scaled) || !std::isfinite(scale)) return x;
  return std::round(scaled) / scale;
}

std::string fixed_text(double value, int64_t decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  // Adding 0.0 turns a negative zero into a plain one: round(-0.4) yields -0.0 and is written "0",
  // not "-0". The clamp above also keeps the cast to int in range.
  return strprintf("%.*f", static_cast<int>(decimals), value + 0.0);
}

// ---- the call --------------------------------------------------------------------

void report_unclosed_call(Interp* interp, std::string_view name, std::string_view rest) {
  if (!interp->sw.error_echo && !interp->sw.debug) return;
  con::write(strprintf("Expression in function '%.*s' '%.*s' has too many (\r\n", static_cast<int>(name.size()),
                       name.data(), static_cast<int>(rest.size()), rest.data()));
}

// On success pos is left on the closing ')', not after it. A missing '(' leaves pos unchanged, and
// a missing ')' moves it to the end of the text.
bool split_call(Interp* interp, std::string_view name, std::string_view text, size_t* pos, CallArgs* out) {
  size_t p = *pos;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) p++;
  if (p >= text.size() || text[p] != '(') {
    fail(interp, "Syntax error in '%.*s'", static_cast<int>(name.size()), name.data());
    return false;
  }
  size_t close = expr_match_close(text, p, '(', ')');
  if (close == std::string_view::npos) {
    report_unclosed_call(interp, name, text.substr(p));
    *pos = text.size();
    return false;
  }
  *pos = close;
  std::string_view inside = text.substr(p + 1, close - p - 1);
  *out = CallArgs();
  // Only an empty "()" has no arguments; "( )" has one, a blank. The split is made at the first
  // top-level comma alone, so "(1,2,3)" gives "1" and "2,3".
  if (!inside.empty()) {
    size_t comma = top_comma(inside);
    if (comma == std::string_view::npos) {
      out->count = 1;
      out->text[0] = inside;
    } else {
      out->count = 2;
      out->text[0] = inside.substr(0, comma);
      out->text[1] = inside.substr(comma + 1);
    }
  }
  return true;
}

int function_entry(std::string_view name) { return find_entry(name); }

// A null a0 or a1 stands for an argument without a value. An index of -1 for an unknown name is
// accepted: with usable arguments it ends in the default row of a switch.
bool function_value(Interp* interp, int fn, std::string_view name, const CallArgs& args, const Text* a0, const Text* a1,
                    Text* value) {
  if (args.count == 0) {
    if (fn == F_RAND) {
      // Scaling by 2^-31 maps 2147483647 to just under 1, so the upper bound itself is not
      // reached.
      set_real(value, static_cast<double>(random_range(0, INT32_MAX)) * std::ldexp(1.0, -31));
    } else {
      // Any other function called with "()" gives 0 without an error, even one whose arity is not
      // 0.
      set_real(value, 0.0);
    }
    return true;
  }
  Arg a{a0}, b{a1};
  if (!a0 || (args.count == 2 && !a1)) {
    std::string_view t0 = a.text(), t1 = b.text();
    fail(interp, "Error: Improper argument for function %.*s(%.*s,%.*s)", static_cast<int>(name.size()), name.data(),
         static_cast<int>(t0.size()), t0.data(), static_cast<int>(t1.size()), t1.data());
    set_real(value, 0.0);
    return true;
  }
  return args.count == 1 ? call_one(interp, fn, name, a, value) : call_two(interp, fn, name, a, b, value);
}

bool call_function(Interp* interp, std::string_view name, std::string_view text, size_t* pos, std::string* value) {
  CallArgs args;
  if (!split_call(interp, name, text, pos, &args)) return false;
  std::optional<Text> v[2];
  // All arguments are evaluated, left to right, before the function is looked up. The optionals
  // own the values that function_value sees through pointers, so they must live until it returns.
  for (int i = 0; i < args.count; i++) v[i] = eval_arg(interp, args.text[i]);
  Text out;
  bool has =
      function_value(interp, find_entry(name), name, args, v[0] ? &*v[0] : nullptr, v[1] ? &*v[1] : nullptr, &out);
  if (has) *value = out.str();
  return has;
}

// ---- commands --------------------------------------------------------------------

namespace {

// arity name
int cmd_arity(Interp* interp, Words args, void*) {
  set_result(interp, int_text(function_arity(args.view(1))).view());
  return RC_OK;
}

// funct name ?arg ...?
int cmd_funct(Interp* interp, Words args, void*) {
  std::string_view name = args.view(1);
  if (function_arity(name) < 0) return fail(interp, "%s: %s is not a funct", args.c(0), args.c(1));
  // The words are joined into call text and parsed again: "funct hypot 3 4" becomes "(3,4)". A
  // comma or parenthesis inside a word therefore takes part in the split.
  std::string call = "(";
  for (int i = 2; i < args.size(); i++) {
    if (i > 2) call += ',';
    call += args.view(i);
  }
  call += ')';
  size_t pos = 0;
  std::string value;
  if (!call_function(interp, name, call, &pos, &value)) {
    set_result(interp, "");
    return RC_ERROR;
  }
  set_result(interp, value);
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"arity", cmd_arity, 2, kAnyWords, "arity name"},
    {"funct", cmd_funct, 2, kAnyWords, "funct name ?arg ...?"},
};

// Both hooks find names through find_entry, so a name that the first accepts in any case is also
// found by the second.
void install_functions(Interp* interp) {
  interp->hooks.expr_is_function = is_function_name;
  interp->hooks.expr_call_function = call_function;
}

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyFunctions, kDefs, install_functions);

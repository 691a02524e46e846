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

std::string real_value(double v) { return fixed_text(v, 15); }
std::string int_value(int64_t v) { return std::string(int_text(v).view()); }

// The integer part of a decimal number text is not zero: a digit other than
// '0' stands before the '.' (so no value is too long to be read).
bool integer_part_nonzero(std::string_view t) {
  for (char c : t) {
    if (c == '.') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// Arguments of one call, as the direct evaluator gave them.
struct Args {
  int count = 0;
  std::optional<std::string> v[2];
  std::string_view text(int i) const { return v[i] ? std::string_view(*v[i]) : std::string_view(); }
};

bool domain_error(Interp* interp, std::string_view name, const Args& a) {
  fail(interp, "%.*s(%.*s): Domain error", static_cast<int>(name.size()), name.data(),
       static_cast<int>(a.text(0).size()), a.text(0).data());
  return false;
}

// One-argument rows. False when the call gives no value.
bool call_one(Interp* interp, int fn, std::string_view name, const Args& a, std::string* out) {
  std::string_view arg = a.text(0);
  double x = read_real(arg);
  int64_t n = read_decimal(arg);
  switch (fn) {
    case F_ABS: *out = real_value(std::fabs(x)); return true;
    case F_ACOS:
    case F_ASIN:
      if (x < -1.0 || x > 1.0) return domain_error(interp, name, a);
      *out = real_value(fn == F_ACOS ? std::acos(x) : std::asin(x));
      return true;
    case F_ATAN: *out = real_value(std::atan(x)); return true;
    case F_BOOL:
      if (is_decimal_number(arg)) {
        *out = integer_part_nonzero(arg) ? "1" : "0";
      } else {
        *out = name_is(arg, "true", NameCase::ignore) ? "1" : "0";
      }
      return true;
    case F_CEIL: *out = real_value(std::ceil(x)); return true;
    case F_FLOOR: *out = real_value(std::floor(x)); return true;
    case F_COS: *out = real_value(std::cos(x)); return true;
    case F_SIN: *out = real_value(std::sin(x)); return true;
    case F_TAN: *out = real_value(std::tan(x)); return true;
    case F_COSH: *out = real_value(std::cosh(x)); return true;
    case F_SINH: *out = real_value(std::sinh(x)); return true;
    case F_TANH: *out = real_value(std::tanh(x)); return true;
    case F_DECR: *out = int_value(wrap_sub(n, 1)); return true;
    case F_INCR: *out = int_value(wrap_add(n, 1)); return true;
    case F_DEGREES: *out = real_value(x * 57.29577951471995); return true;
    case F_DOUBLE: *out = real_value(x); return true;
    case F_EXP: *out = real_value(std::exp(x)); return true;
    case F_FIB: *out = int_value(n < 0 ? 0 : static_cast<int64_t>(fibonacci(static_cast<uint64_t>(n)))); return true;
    case F_FIX: *out = int_value(real_to_int(x)); return true;
    case F_FRACTION: *out = real_value(x - std::trunc(x)); return true;
    case F_INT:
    case F_WIDE: *out = int_value(x < 0 ? real_to_int(std::floor(x)) : n); return true;
    case F_INTEGRAL: *out = int_value(n); return true;
    case F_LOG:
    case F_LOG10:
      if (x < 0) return domain_error(interp, name, a);
      *out = real_value(fn == F_LOG ? std::log(x) : std::log10(x));
      return true;
    case F_ROUND: *out = fixed_text(std::round(x), 0); return true;
    case F_SGN: *out = int_value(x > 0 ? 1 : x < 0 ? -1 : 0); return true;
    case F_SQR: *out = real_value(x * x); return true;
    case F_SQRT:
      if (x < 0) return domain_error(interp, name, a);
      *out = real_value(std::sqrt(x));
      return true;
    case F_SRAND:
      simple_seed(static_cast<uint32_t>(n));
      random_seed(static_cast<uint32_t>(n));
      *out = "0";
      return true;
    default:
      fail(interp, "function: Error, wrong # of args (%li) for '%.*s'", 1L, static_cast<int>(name.size()), name.data());
      *out = real_value(0.0);
      return true;
  }
}

// A bound of rnd: negative counts as 0, capped at 2147483647.
int32_t rnd_bound(int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : v); }

// Two-argument rows. False when the call gives no value.
bool call_two(Interp* interp, int fn, std::string_view name, const Args& a, std::string* out) {
  double x = read_real(a.text(0)), y = read_real(a.text(1));
  switch (fn) {
    case F_DIV: *out = real_value(y == 0.0 ? 0.0 : x / y); return true;
    case F_MUL: *out = real_value(x * y); return true;
    case F_FMOD: *out = real_value(std::fmod(x, y)); return true;
    case F_HYPOT: *out = real_value(std::hypot(x, y)); return true;
    case F_MAX: *out = real_value(x > y ? x : y); return true;
    case F_MIN: *out = real_value(x < y ? x : y); return true;
    case F_POW:
      if (y > 1000) {
        fail(interp, "Error: RValue overflow - pow(%s,%s)", a.v[0]->c_str(), a.v[1]->c_str());
        return false;
      }
      *out = real_value(std::pow(x, y));
      return true;
    case F_RND: {
      int32_t lo = rnd_bound(read_decimal(a.text(0))), hi = rnd_bound(read_decimal(a.text(1)));
      *out = int_value(random_range(lo, hi));
      return true;
    }
    case F_ROUND: {
      int64_t digits = read_decimal(a.text(1));
      *out = fixed_text(round_to_digits(x, digits), digits);
      return true;
    }
    default:
      fail(interp, "Error: Wrong number of arguments (%li) for function '%.*s'", 2L, static_cast<int>(name.size()),
           name.data());
      *out = "0";
      return true;
  }
}

// The first ',' outside inner parentheses, or npos.
size_t top_comma(std::string_view t) {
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
std::optional<std::string> eval_arg(Interp* interp, std::string_view text) {
  std::optional<std::string> v;
  if (text.empty()) return v;
  if (expr_direct(interp, text, &v) != RC_OK) v.reset();
  return v;
}

}  // namespace

// ---- table lookups -------------------------------------------------------------

bool is_function_name(std::string_view name) {
  int i = find_entry(name);
  return i >= 0 && static_cast<size_t>(i) < kFunctionCount;
}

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
  if (!std::isfinite(scaled) || !std::isfinite(scale)) return x;
  return std::round(scaled) / scale;
}

std::string fixed_text(double value, int64_t decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  return strprintf("%.*f", static_cast<int>(decimals), value + 0.0);
}

// ---- the call --------------------------------------------------------------------

bool call_function(Interp* interp, std::string_view name, std::string_view text, size_t* pos, std::string* value) {
  size_t p = *pos;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) p++;
  if (p >= text.size() || text[p] != '(') {
    fail(interp, "Syntax error in '%.*s'", static_cast<int>(name.size()), name.data());
    return false;
  }
  size_t close = expr_match_close(text, p, '(', ')');
  if (close == std::string_view::npos) {
    if (interp->sw.error_echo || interp->sw.debug) {
      std::string_view rest = text.substr(p);
      con::write(strprintf("Expression in function '%.*s' '%.*s' has too many (\r\n", static_cast<int>(name.size()),
                           name.data(), static_cast<int>(rest.size()), rest.data()));
    }
    *pos = text.size();
    return false;
  }
  *pos = close;
  std::string_view inside = text.substr(p + 1, close - p - 1);

  Args a;
  if (!inside.empty()) {
    size_t comma = top_comma(inside);
    if (comma == std::string_view::npos) {
      a.count = 1;
      a.v[0] = eval_arg(interp, inside);
    } else {
      a.count = 2;
      a.v[0] = eval_arg(interp, inside.substr(0, comma));
      a.v[1] = eval_arg(interp, inside.substr(comma + 1));
    }
  }

  int fn = find_entry(name);
  if (a.count == 0) {
    if (fn == F_RAND) {
      double r = static_cast<double>(random_range(0, INT32_MAX)) * std::ldexp(1.0, -31);
      *value = real_value(r);
    } else {
      *value = real_value(0.0);
    }
    return true;
  }
  if (!a.v[0] || (a.count == 2 && !a.v[1])) {
    fail(interp, "Error: Improper argument for function %.*s(%.*s,%.*s)", static_cast<int>(name.size()), name.data(),
         static_cast<int>(a.text(0).size()), a.text(0).data(), static_cast<int>(a.text(1).size()), a.text(1).data());
    *value = real_value(0.0);
    return true;
  }
  return a.count == 1 ? call_one(interp, fn, name, a, value) : call_two(interp, fn, name, a, value);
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

void install_functions(Interp* interp) {
  interp->hooks.expr_is_function = is_function_name;
  interp->hooks.expr_call_function = call_function;
}

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyFunctions, kDefs, install_functions);

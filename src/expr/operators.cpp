// Operator and comparison commands: arithmetic and logic (+ - * / ** >> <<
// % & | ^ && ||), numeric comparisons (> >= < <= == !=), compound
// assignments (*= += -= /= &= |= ^=), string comparisons (eq ne lt gt le ge,
// their case-free twins, eqn nen), <=>, the step commands (++ -- incr decr),
// +++, ! and ~, the choice ?, min and max, ceil, atof and ftoa.
//
// Every operand is text; the number forms are those of support/numbers.h.
// Each group shares one routine; every name gets its own small entry point
// that tells the routine which operator it is, so an alias of an operator
// keeps working as that operator.
#include <bit>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "expr/expr.h"
#include "interp/arrays.h"
#include "interp/dispatch.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "support/numbers.h"

namespace {

// Checkpoint numbers of the exception reports made here; fixed so that a
// report names the same place in every build.
enum : long {
  kCpIntRemainder = 4101,
  kCpRealRemainder = 4102,
  kCpPower = 4103,
  kCpShift = 4104,
};

// The checkpoint is stored before the report is made, so the report can name its place. The result
// is emptied afterwards, replacing anything left there. The return code is not set here: each
// caller returns RC_ERROR itself.
void math_exception(Interp* interp, long checkpoint, const char* text) {
  interp->checkpoint = checkpoint;
  exception_report(interp, text, nullptr);
  set_result(interp, "");
}

// Integer results keep the number: the text is written only when something
// reads it (an operand of the next operator reads the number).
inline void set_result_i64(Interp* interp, int64_t v) { interp->result.assign_int(v); }
inline void set_result_u64(Interp* interp, uint64_t v) {
  if (v <= static_cast<uint64_t>(INT64_MAX)) {
    interp->result.assign_int(static_cast<int64_t>(v));
  } else {
    set_result(interp, uint_text(v).view());
  }
}
// Real results written with "%.15f" keep the number too; other formats are
// formatted into one scratch text that keeps its capacity, then copied into
// the result.
struct RealScratch : LayerState {
  std::string text;
};
std::string& real_scratch(Interp* interp) { return layer_state<RealScratch>(interp, LS_OPERATORS).text; }
inline void set_result_real(Interp* interp, double v) { interp->result.assign_real(v); }
void set_result_real_format(Interp* interp, double v, const char* format) {
  std::string& scratch = real_scratch(interp);
  assign_real_format(scratch, format, v);
  set_result(interp, scratch);
}
inline void set_result_bool(Interp* interp, bool v) { interp->result.assign_int(v ? 1 : 0); }

// ---------------------------------------------------------------- operand readings
//
// What the arithmetic and comparison commands read of an operand: a value
// with an integer reading or a real made by assign_real is read through
// that reading, never parsed from its text; a literal operand of a compiled
// expression brings the reading it made once (NumReading); anything else is
// read from its text by the number rules.

// Powers of ten a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

using u128 = unsigned __int128;
struct Tens128 {
  u128 v[23] = {};
  constexpr Tens128() {
    v[0] = 1;
    for (int i = 1; i < 23; i++) v[i] = v[i - 1] * 10;
  }
};
constexpr Tens128 kTens128;

// The double nearest to m / 10^decimals (ties to even), as a correctly
// rounding decimal reader gives it, for m below 2^64 and at most 22
// decimals. False for the cases left to the general reader.
bool exact_quotient(uint64_t m, size_t decimals, double* out) {
  if (m == 0) {
    *out = 0.0;
    return true;
  }
  // A mantissa and a power of ten that a double holds exactly: one
  // correctly rounded division.
  if (m <= (uint64_t{1} << 53)) {
    *out = static_cast<double>(m) / kExactTens[decimals];
    return true;
  }
  // Otherwise the 53-bit quotient of m * 2^k by the power of ten, and its
  // remainder, both exact in 128 bits (m * 2^k stays below 10^22 * 2^54).
  const u128 d = kTens128.v[decimals];
  int m_bits = 64 - __builtin_clzll(m);
  int d_bits = 128 - (static_cast<uint64_t>(d >> 64) ? __builtin_clzll(static_cast<uint64_t>(d >> 64))
                                                     : 64 + __builtin_clzll(static_cast<uint64_t>(d)));
  int k = 53 + d_bits - m_bits;
  if (k < 0 || k > 63) return false;
  u128 n = static_cast<u128>(m) << k;
  u128 q = n / d;
  if (q >> 53) {
    // One bit too many: take one fewer.
    if (k == 0) return false;
    k--;
    n = static_cast<u128>(m) << k;
    q = n / d;
  }
  u128 r = n - q * d;
  if (r * 2 > d || (r * 2 == d && (q & 1))) q++;
  // q (at most 2^53) times the power of two 2^-k: exact.
  *out = static_cast<double>(static_cast<uint64_t>(q)) * std::bit_cast<double>(static_cast<uint64_t>(1023 - k) << 52);
  return true;
}

}  // namespace

bool read_real_text(std::string_view t, double* out) {
  const char* p = t.data();
  const char* end = p + t.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* first = p;
  // The mantissa wraps past 19 digits; it is used only up to 19.
  uint64_t mantissa = 0;
  while (p < end && static_cast<unsigned char>(*p - '0') <= 9)
    mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  if (p == end || *p != '.') return false;
  const char* dot = p++;
  while (p < end && static_cast<unsigned char>(*p - '0') <= 9)
    mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  if (p != end) return false;
  size_t digits = static_cast<size_t>(end - first) - 1, decimals = static_cast<size_t>(end - dot) - 1;
  if (digits == 0) return false;
  double v;
  if (digits <= 19 && decimals <= 22 && exact_quotient(mantissa, decimals, &v)) {
    *out = negative ? -v : v;
    return true;
  }
  const char* from = t.data() + (t[0] == '+' ? 1 : 0);
  auto r = std::from_chars(from, end, v);
  *out = r.ec == std::errc() && r.ptr == end ? v : read_real(t);
  return true;
}

namespace {

// The arithmetic commands: real when the operand passes the real test.
struct ArithIn {
  bool real;
  double r;
  int64_t i;
};

inline ArithIn arith_in(const Text& t, const NumReading* kept) {
  if (kept) return {kept->real, kept->r, kept->i};
  int64_t v;
  if (t.plain_int(&v)) return {false, 0.0, v};
  double d;
  if (t.real_reading(&d) && std::isfinite(d)) return {true, d, 0};
  std::string_view s = t;
  if (read_real_text(s, &d)) return {true, d, 0};
  return {false, 0.0, read_int(s)};
}

// The comparison commands: the number classification.
struct RelIn {
  NumKind kind;
  double r;
  int64_t i;
};

inline RelIn rel_in(const Text& t, const NumReading* kept) {
  if (kept) return {kept->kind, kept->r, kept->i};
  int64_t v;
  if (t.plain_int(&v)) return {NumKind::integer, 0.0, v};
  double d;
  if (t.real_reading(&d) && std::isfinite(d)) return {NumKind::real, d, 0};
  std::string_view s = t;
  if (read_real_text(s, &d)) return {NumKind::real, d, 0};
  NumKind k = classify_number(s);
  return {k, k == NumKind::real ? read_real(s) : 0.0, k == NumKind::integer ? read_int(s) : 0};
}

// ---------------------------------------------------------------- arithmetic

enum class Arith { add, sub, mul, div, pow, shr, shl, mod, band, bor, bxor, land, lor };

int arith_real(Interp* interp, Words args, Arith op, const ArithIn& a, const ArithIn& b) {
  double x = a.real ? a.r : static_cast<double>(a.i);
  double y = b.real ? b.r : static_cast<double>(b.i);
  double r = 0.0;
  switch (op) {
    case Arith::add: r = x + y; break;
    case Arith::sub: r = x - y; break;
    case Arith::mul: r = x * y; break;
    case Arith::pow: r = std::pow(x, y); break;
    case Arith::div:
      if (y == 0.0) {
        fail(interp, "Float division by zero (%s / %s)", args.c(1), args.c(2));
        set_result(interp, "0");
        return RC_ERROR;
      }
      r = x / y;
      break;
    case Arith::mod: {
      if (y == 0.0) {
        math_exception(interp, kCpRealRemainder, "Division by zero");
        return RC_ERROR;
      }
      // a - b * quotient, the quotient truncated to a 32-bit integer; a
      // quotient beyond that range takes the exact remainder instead.
      double q = std::trunc(x / y);
      r = std::fabs(q) < 2147483648.0 ? x - y * q : std::fmod(x, y);
      break;
    }
    case Arith::band:
    case Arith::bor:
    case Arith::bxor:
    case Arith::shl:
    case Arith::shr: {
      // The operand texts read as decimal integers, so fractions are cut.
      int64_t i = read_decimal(args.view(1)), j = read_decimal(args.view(2));
      int64_t v = 0;
      if (op == Arith::band) v = i & j;
      if (op == Arith::bor) v = i | j;
      if (op == Arith::bxor) v = i ^ j;
      // A negative count is as large as can be: every bit is shifted out.
      if (op == Arith::shl) v = static_cast<int64_t>(shift_left(static_cast<uint64_t>(i), static_cast<uint64_t>(j)));
      if (op == Arith::shr) v = shift_right_arith(i, static_cast<uint64_t>(j));
      r = static_cast<double>(v);
      break;
    }
    case Arith::land: r = (x != 0.0 && y != 0.0) ? 1.0 : 0.0; break;
    case Arith::lor: r = (x != 0.0 || y != 0.0) ? 1.0 : 0.0; break;
  }
  set_result_real(interp, r);
  return RC_OK;
}

int arith(Interp* interp, Words args, Arith op, const NumReading* ka = nullptr, const NumReading* kb = nullptr) {
  ArithIn a = arith_in(args[1], ka), b = arith_in(args[2], kb);
  if (a.real || b.real) return arith_real(interp, args, op, a, b);
  int64_t x = a.i, y = b.i;
  switch (op) {
    case Arith::add: set_result_i64(interp, wrap_add(x, y)); return RC_OK;
    case Arith::sub: set_result_i64(interp, wrap_sub(x, y)); return RC_OK;
    case Arith::mul: set_result_i64(interp, wrap_mul(x, y)); return RC_OK;
    case Arith::div:
      if (y == 0) {
        fail(interp, "Integer division by zero (%s / %s)", args.c(1), args.c(2));
        set_result(interp, "0");
        return RC_ERROR;
      }
      set_result_i64(interp, wrap_div(x, y));
      return RC_OK;
    case Arith::mod:
      if (y == 0) {
        math_exception(interp, kCpIntRemainder, "Division by zero");
        return RC_ERROR;
      }
      set_result_i64(interp, wrap_rem(x, y));
      return RC_OK;
    case Arith::pow: {
      // The exponent is taken as a 32-bit number.
      int32_t e = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(y)));
      int64_t r = e == 0 ? 1 : e < 0 ? x : wrap_pow(x, static_cast<uint64_t>(e));
      if (r == INT64_MIN) {
        math_exception(interp, kCpPower, "** Math overflow");
        return RC_ERROR;
      }
      set_result_i64(interp, r);
      return RC_OK;
    }
    case Arith::shl:
    case Arith::shr: {
      if (y < 0) {
        math_exception(interp, kCpShift, "Negative shift argument");
        return RC_ERROR;
      }
      int64_t width = args.size() > 3 ? read_int(args.view(3)) : 0;
      uint64_t count = static_cast<uint64_t>(y);
      uint64_t ux = static_cast<uint64_t>(x);
      uint64_t mask = width == 8 ? 0xFFu : width == 16 ? 0xFFFFu : width == 32 ? 0xFFFFFFFFu : 0;
      uint64_t r;
      if (op == Arith::shl)
        r = mask ? (count >= static_cast<uint64_t>(width) ? 0 : shift_left(ux, count) & mask) : shift_left(ux, count);
      else
        r = mask ? static_cast<uint64_t>(shift_right_arith(x, count)) & mask : shift_right_logical(ux, count);
      set_result_u64(interp, r);
      return RC_OK;
    }
    case Arith::band: set_result_i64(interp, x & y); return RC_OK;
    case Arith::bor: set_result_i64(interp, x | y); return RC_OK;
    case Arith::bxor: set_result_i64(interp, x ^ y); return RC_OK;
    case Arith::land: set_result_bool(interp, x != 0 && y != 0); return RC_OK;
    case Arith::lor: set_result_bool(interp, x != 0 || y != 0); return RC_OK;
  }
  return RC_OK;
}

template <Arith Op>
int cmd_arith(Interp* interp, Words args, void*) {
  return arith(interp, args, Op);
}

// ---------------------------------------------------------------- relational

enum class Rel { gt, ge, lt, le, eq, ne };

// Used on signed, unsigned and real values, and on the sign of a text comparison set against 0.
// With a not-a-number operand every relation is false except ne.
template <typename T>
bool relate(Rel op, T a, T b) {
  switch (op) {
    case Rel::gt: return a > b;
    case Rel::ge: return a >= b;
    case Rel::lt: return a < b;
    case Rel::le: return a <= b;
    case Rel::eq: return a == b;
    case Rel::ne: return a != b;
  }
  return false;
}

// An operand written "{}" stands for the empty text.
inline std::string_view empty_braces(std::string_view s) { return s == "{}" ? std::string_view() : s; }

int relational(Interp* interp, Words args, Rel op, const NumReading* ka = nullptr, const NumReading* kb = nullptr) {
  RelIn a = rel_in(args[1], ka), b = rel_in(args[2], kb);
  bool r;
  if (a.kind == NumKind::none || b.kind == NumKind::none) {
    // Byte comparison as unsigned characters, a prefix first.
    r = relate(op, empty_braces(args.view(1)).compare(empty_braces(args.view(2))), 0);
  } else if (a.kind == NumKind::real || b.kind == NumKind::real) {
    double x = a.kind == NumKind::real ? a.r : static_cast<double>(a.i);
    double y = b.kind == NumKind::real ? b.r : static_cast<double>(b.i);
    r = relate(op, x, y);
  } else if (args.size() > 3 && has_option(args, 3, "-unsigned")) {
    r = relate(op, static_cast<uint64_t>(a.i), static_cast<uint64_t>(b.i));
  } else {
    r = relate(op, a.i, b.i);
  }
  set_result_bool(interp, r);
  return RC_OK;
}

template <Rel Op>
int cmd_relational(Interp* interp, Words args, void*) {
  return relational(interp, args, Op);
}

// ---------------------------------------------------------------- variables

// Read a struct member held as a variable through its kind's row.
bool read_field(Interp* interp, Var* v, std::string_view name, std::string* out) {
  auto read = interp->var_ops[VK_FIELD].read;
  return read && read(interp, v, name, out) == RC_OK;
}

// Write a new value into a variable found by lookup: a plain variable in
// place, another kind through its row's write entry, anything else through
// the internal setter (which writes array-element links and refuses kinds
// it can't hold).
int store_value(Interp* interp, Var* v, std::string_view name, std::string_view value) {
  if (v->kind == VK_AUTO && !v->is_field && !(v->link && v->has_subscript)) {
    assign_var(interp, v, value);
    return RC_OK;
  }
  int row = v->is_field ? VK_FIELD : v->kind;
  if (row >= 0 && row < VK_COUNT)
    if (auto write = interp->var_ops[row].write) return write(interp, v, name, value);
  return set_var(interp, name, value) == 0 ? RC_OK : RC_ERROR;
}

// ---------------------------------------------------------------- compound assignment

enum class Combi { mul, add, sub, div, band, bor, bxor };

int combi(Interp* interp, Words args, Combi op) {
  std::string_view name = args.view(1);
  Var* v = get_var(interp, name, -1);
  std::string_view left = v ? (v->value.empty() ? std::string_view("0") : std::string_view(v->value)) : name;
  std::string_view right = args.view(2);
  std::string_view result;
  NumText num;
  int64_t px, py;
  bool plain = args.size() == 3 && read_plain_int(left, &px) && args[2].plain_int(&py);
  if (plain && op != Combi::div) {
    // Two plain decimal integers: the integer rules without the real test.
    int64_t r = 0;
    switch (op) {
      case Combi::add: r = wrap_add(px, py); break;
      case Combi::sub: r = wrap_sub(px, py); break;
      case Combi::mul: r = wrap_mul(px, py); break;
      case Combi::band: r = px & py; break;
      case Combi::bor: r = px | py; break;
      case Combi::bxor: r = px ^ py; break;
      default: break;
    }
    num = int_text(r);
    result = num.view();
  } else if (is_real_text(left) || is_real_text(right)) {
    if (op == Combi::band || op == Combi::bor || op == Combi::bxor) {
      return fail(interp, "%s: Unhandled float operator", args.c(0));
    }
    double x = read_real(left), y = read_real(right), r = 0.0;
    switch (op) {
      case Combi::add: r = x + y; break;
      case Combi::sub: r = x - y; break;
      case Combi::mul: r = x * y; break;
      case Combi::div:
        if (y == 0.0) return fail(interp, "%s: Division by zero", args.c(0));
        r = x / y;
        break;
      default: break;
    }
    std::string& scratch = real_scratch(interp);
    assign_real(scratch, r);
    result = scratch;
  } else {
    int64_t x = read_decimal(left), y = read_decimal(right);
    if (op == Combi::div && y == 0) return fail(interp, "%s: Division by zero", args.c(0));
    if (has_option(args, 3, "-unsigned")) {
      uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y), r = 0;
      switch (op) {
        case Combi::add: r = ux + uy; break;
        case Combi::sub: r = ux - uy; break;
        case Combi::mul: r = ux * uy; break;
        case Combi::div: r = ux / uy; break;
        case Combi::band: r = ux & uy; break;
        case Combi::bor: r = ux | uy; break;
        case Combi::bxor: r = ux ^ uy; break;
      }
      num = uint_text(r);
    } else {
      int64_t r = 0;
      switch (op) {
        case Combi::add: r = wrap_add(x, y); break;
        case Combi::sub: r = wrap_sub(x, y); break;
        case Combi::mul: r = wrap_mul(x, y); break;
        case Combi::div: r = wrap_div(x, y); break;
        case Combi::band: r = x & y; break;
        case Combi::bor: r = x | y; break;
        case Combi::bxor: r = x ^ y; break;
      }
      num = int_text(r);
    }
    result = num.view();
  }
  if (v) {
    int code = store_value(interp, v, name, result);
    if (code != RC_OK) return code;
  }
  set_result(interp, result);
  return RC_OK;
}

template <Combi Op>
int cmd_combi(Interp* interp, Words args, void*) {
  return combi(interp, args, Op);
}

// ---------------------------------------------------------------- string comparison

enum class Cmp { eq, ne, lt, gt, le, ge };

// An operand "{}" or "\"\"" stands for the empty text.
inline std::string_view empty_word(std::string_view s) { return (s == "{}" || s == "\"\"") ? std::string_view() : s; }

// Folds the letters A to Z only and ignores the locale, so bytes above 127 compare as they are.
inline unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Three-way byte comparison of unsigned characters, a prefix first.
int compare_text(std::string_view a, std::string_view b, bool nocase) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) {
    // Without the casts, bytes above 127 would be negative where char is signed and would sort
    // before the letters instead of after them.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (nocase) {
      x = lower(x);
      y = lower(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// `nocase_name`: the names ending in i; `counted`: eqn and nen.
int string_compare(Interp* interp, Words args, Cmp op, bool nocase_name, bool counted) {
  std::string_view a = empty_word(args.view(1)), b = empty_word(args.view(2));
  bool nocase_opt = false;
  const Text* length_word = nullptr;
  for (int i = 3; i < args.size(); i++) {
    if (name_is(args[i], "-nocase", NameCase::exact))
      nocase_opt = true;
    else if (args[i].empty() || args[i][0] != '-')
      length_word = &args[i];
  }
  // Which further words the command takes depends on its name: the row
  // cannot tell a length word or a second -nocase from an accepted one.
  if (nocase_name && nocase_opt) return arg_check(interp, args);
  if (length_word && !counted) return arg_check(interp, args);
  bool nocase = nocase_name || nocase_opt;
  if (counted && length_word) {
    int64_t len = read_int(empty_word(*length_word));
    size_t n = len < 0 ? 0 : static_cast<size_t>(len);
    a = a.substr(0, n < a.size() ? n : a.size());
    b = b.substr(0, n < b.size() ? n : b.size());
  }
  int c = compare_text(a, b, nocase);
  bool r = false;
  switch (op) {
    case Cmp::eq: r = c == 0; break;
    case Cmp::ne: r = c != 0; break;
    case Cmp::lt: r = c < 0; break;
    case Cmp::gt: r = c > 0; break;
    case Cmp::le: r = c <= 0; break;
    case Cmp::ge: r = c >= 0; break;
  }
  set_result_bool(interp, r);
  return RC_OK;
}

template <Cmp Op, bool NocaseName, bool Counted>
int cmd_string_compare(Interp* interp, Words args, void*) {
  return string_compare(interp, args, Op, NocaseName, Counted);
}

// <=> text1 text2: -1, 0 or 1 by byte comparison.
int cmd_spaceship(Interp* interp, Words args, void*) {
  set_result_i64(interp, compare_text(args.view(1), args.view(2), false));
  return RC_OK;
}

// ---------------------------------------------------------------- step

// An array element being stepped must hold digits, signs and at most one ".".
bool element_is_number(std::string_view s) {
  // Checks which characters occur, not their order: 1.2.3 is refused, while +-1 and the empty text
  // pass.
  int dots = 0;
  for (char c : s) {
    if (c == '.') {
      if (++dots > 1) return false;
    } else if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) {
      return false;
    }
  }
  return true;
}

int step(Interp* interp, Words args, bool up) {
  std::string_view name = args.view(1);
  int64_t amount = args.size() >= 3 ? read_decimal(args.view(2)) : 1;
  bool uns = false;
  int64_t width = 0;
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args[i], "-unsigned", NameCase::exact)) {
      uns = true;
    } else if (name_is(args[i], "-width", NameCase::exact) && i + 1 < args.size()) {
      width = read_decimal(args.view(++i));
      if (width < 0) width = 0;
    }
  }
  Var* v = get_var(interp, name, -1);
  std::string field_text;
  std::string_view start;
  if (v) {
    if (v->kind == VK_FIELD || v->is_field) {
      if (!read_field(interp, v, name, &field_text) || field_text.empty()) {
        report_error(interp, "%s: Bad rvalue\r\n", args.c(0));
        return RC_ERROR;
      }
      start = field_text;
    } else {
      start = v->value;
    }
  } else {
    std::string_view array;
    std::string sub, elem;
    if (split_element_name(name, &array, &sub) && array_get_element(interp, array, sub, &elem)) {
      if (!element_is_number(elem)) {
        return fail(interp, "%s: Array argument '%s' is not a number", args.c(0), args.c(1));
      }
      int64_t x = read_int(elem);
      int64_t r = up ? wrap_add(x, amount) : wrap_sub(x, amount);
      NumText t;
      if (uns)
        t = uint_text(static_cast<uint64_t>(r));
      else if (width == 8)
        t = int_text(r & 0xFF);
      else if (width == 16)
        t = int_text(r & 0xFFFF);
      else if (width == 32)
        t = uint_text(static_cast<uint64_t>(r) & 0xFFFFFFFFu);
      else
        t = int_text(r);
      int code = array_set_element(interp, array, sub, t.view());
      set_result(interp, t.view());
      return code;
    }
    if (classify_number(name) == NumKind::none) {
      return fail(interp, "%s: '%s' is neither scalar or number", args.c(0), args.c(1));
    }
    start = name;
  }
  int64_t x;
  if (!read_plain_int(start, &x) && !read_int_checked(start, &x)) {
    std::string text(start);
    return fail(interp, "%s: Unknown type %s", args.c(0), text.c_str());
  }
  int64_t r = up ? wrap_add(x, amount) : wrap_sub(x, amount);
  NumText t = uns ? uint_text(static_cast<uint64_t>(r)) : int_text(r);
  if (v) {
    int code = store_value(interp, v, name, t.view());
    if (code != RC_OK) return code;
  }
  set_result(interp, t.view());
  return RC_OK;
}

template <bool Up>
int cmd_step(Interp* interp, Words args, void*) {
  return step(interp, args, Up);
}

// +++ name: the variable's value (or the word itself) plus one.
int cmd_plus_one(Interp* interp, Words args, void*) {
  std::string_view name = args.view(1);
  Var* v = get_var(interp, name, -1);
  std::string_view start = v ? std::string_view(v->value) : name;
  int64_t x;
  if (!read_int_checked(start, &x)) {
    std::string text(start);
    return fail(interp, "%s: Unknown type %s", args.c(0), text.c_str());
  }
  NumText t = int_text(wrap_add(x, 1));
  if (v) {
    int code = store_value(interp, v, name, t.view());
    if (code != RC_OK) return code;
  }
  set_result(interp, t.view());
  return RC_OK;
}

// ---------------------------------------------------------------- not

bool is_hex_number(std::string_view s) {
  // At least one digit must follow the prefix, and a sign is not accepted, so both 0x and -0x1 are
  // refused.
  if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  for (size_t i = 2; i < s.size(); i++) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

template <bool Bitwise>
int cmd_not(Interp* interp, Words args, void*) {
  bool uns = false;
  if (args.size() >= 3) {
    // Further words are taken only when one of them is -unsigned, which
    // the row's plain range cannot say.
    uns = has_option(args, 2, "-unsigned");
    if (!uns) return arg_check(interp, args);
  }
  std::string_view x = args.view(1);
  if (x.empty()) {
    set_result(interp, "1");
    return RC_OK;
  }
  if (!is_decimal_number(x) && !is_hex_number(x)) {
    return fail(interp, "%s: Invalid argument '%s' (expected a number)", args.c(0), args.c(1));
  }
  int64_t v = read_int(x);
  int64_t r = Bitwise ? ~v : (v == 0 ? 1 : 0);
  if (uns)
    set_result_u64(interp, static_cast<uint64_t>(r));
  else
    set_result_i64(interp, r);
  return RC_OK;
}

// ---------------------------------------------------------------- choice

// ? condition then else, or ? condition then : else
int cmd_choice(Interp* interp, Words args, void*) {
  bool truth;
  if (interp->sw.expression) {
    std::string value;
    int code = evaluate_expression(interp, args.view(1), &value);
    if (code != RC_OK) {
      set_result(interp, value);
      return code;
    }
    truth = numeric_truth(value);
  } else {
    int code = eval(interp, args.view(1));
    if (code != RC_OK) return code;
    truth = numeric_truth(interp->result);
  }
  std::string_view body;
  if (truth)
    body = args.view(2);
  else if (args[3] == ":")
    body = args.size() > 4 ? args.view(4) : std::string_view();
  else
    body = args.view(3);
  set_result(interp, "");
  return eval(interp, body);
}

// ---------------------------------------------------------------- min, max

template <bool Max>
int cmd_extreme(Interp* interp, Words args, void*) {
  int64_t best = read_decimal(args.view(1));
  for (int i = 2; i < args.size(); i++) {
    int64_t v;
    if (!read_int_checked(args.view(i), &v)) return fail(interp, "%s: Unknown type %s", args.c(0), args.c(1));
    if (Max ? v > best : v < best) best = v;
  }
  set_result_i64(interp, best);
  return RC_OK;
}

// ---------------------------------------------------------------- conversions

int cmd_ceil(Interp* interp, Words args, void*) {
  set_result_i64(interp, real_to_int(std::ceil(read_real(args.view(1)))));
  return RC_OK;
}

int cmd_atof(Interp* interp, Words args, void*) {
  set_result_real(interp, read_real(args.view(1)));
  return RC_OK;
}

int cmd_ftoa(Interp* interp, Words args, void*) {
  set_result_real_format(interp, read_real(args.view(1)), "%.15e");
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"+", cmd_arith<Arith::add>, 3, kAnyWords, "+ a b ?c ...?"},
    {"-", cmd_arith<Arith::sub>, 3, kAnyWords, "- a b ?c ...?"},
    {"*", cmd_arith<Arith::mul>, 3, kAnyWords, "* a b ?c ...?"},
    {"/", cmd_arith<Arith::div>, 3, kAnyWords, "/ a b ?c ...?"},
    {"**", cmd_arith<Arith::pow>, 3, kAnyWords, "** a b"},
    {">>", cmd_arith<Arith::shr>, 3, kAnyWords, ">> a n"},
    {"<<", cmd_arith<Arith::shl>, 3, kAnyWords, "<< a n"},
    {"%", cmd_arith<Arith::mod>, 3, kAnyWords, "% a b ?c ...?"},
    {"&", cmd_arith<Arith::band>, 3, kAnyWords, "& a b ?c ...?"},
    {"|", cmd_arith<Arith::bor>, 3, kAnyWords, "| a b ?c ...?"},
    {"^", cmd_arith<Arith::bxor>, 3, kAnyWords, "^ a b ?c ...?"},
    {"&&", cmd_arith<Arith::land>, 3, kAnyWords, "&& a b ?c ...?"},
    {"||", cmd_arith<Arith::lor>, 3, kAnyWords, "|| a b ?c ...?"},

    {">", cmd_relational<Rel::gt>, 3, kAnyWords, "> a b"},
    {">=", cmd_relational<Rel::ge>, 3, kAnyWords, ">= a b"},
    {"<", cmd_relational<Rel::lt>, 3, kAnyWords, "< a b ?-unsigned?"},
    {"<=", cmd_relational<Rel::le>, 3, kAnyWords, "<= a b"},
    {"==", cmd_relational<Rel::eq>, 3, kAnyWords, "== a b"},
    {"!=", cmd_relational<Rel::ne>, 3, kAnyWords, "!= a b"},

    {"*=", cmd_combi<Combi::mul>, 3, kAnyWords, "*= varName value"},
    {"+=", cmd_combi<Combi::add>, 3, kAnyWords, "+= varName value"},
    {"-=", cmd_combi<Combi::sub>, 3, kAnyWords, "-= varName value"},
    {"/=", cmd_combi<Combi::div>, 3, kAnyWords, "/= varName value"},
    {"&=", cmd_combi<Combi::band>, 3, kAnyWords, "&= varName value"},
    {"|=", cmd_combi<Combi::bor>, 3, kAnyWords, "|= varName value"},
    {"^=", cmd_combi<Combi::bxor>, 3, kAnyWords, "^= varName value"},

    {"eq", cmd_string_compare<Cmp::eq, false, false>, 3, kAnyWords, "eq text1 text2"},
    {"ne", cmd_string_compare<Cmp::ne, false, false>, 3, kAnyWords, "ne text1 text2"},
    {"lt", cmd_string_compare<Cmp::lt, false, false>, 3, kAnyWords, "lt text1 text2"},
    {"gt", cmd_string_compare<Cmp::gt, false, false>, 3, kAnyWords, "gt text1 text2"},
    {"le", cmd_string_compare<Cmp::le, false, false>, 3, kAnyWords, "le text1 text2"},
    {"ge", cmd_string_compare<Cmp::ge, false, false>, 3, kAnyWords, "ge text1 text2"},
    {"eqi", cmd_string_compare<Cmp::eq, true, false>, 3, kAnyWords, "eqi text1 text2"},
    {"nei", cmd_string_compare<Cmp::ne, true, false>, 3, kAnyWords, "nei text1 text2"},
    {"lti", cmd_string_compare<Cmp::lt, true, false>, 3, kAnyWords, "lti text1 text2"},
    {"gti", cmd_string_compare<Cmp::gt, true, false>, 3, kAnyWords, "gti text1 text2"},
    {"lei", cmd_string_compare<Cmp::le, true, false>, 3, kAnyWords, "lei text1 text2"},
    {"gei", cmd_string_compare<Cmp::ge, true, false>, 3, kAnyWords, "gei text1 text2"},
    {"eqn", cmd_string_compare<Cmp::eq, false, true>, 3, kAnyWords, "eqn a b"},
    {"nen", cmd_string_compare<Cmp::ne, false, true>, 3, kAnyWords, "nen a b"},
    {"<=>", cmd_spaceship, 3, kAnyWords, "<=> text1 text2"},

    {"++", cmd_step<true>, 2, kAnyWords, "++ varName ?step?"},
    {"incr", cmd_step<true>, 2, kAnyWords, "incr varName ?step?"},
    {"--", cmd_step<false>, 2, kAnyWords, "-- varName ?step?"},
    {"decr", cmd_step<false>, 2, kAnyWords, "decr varName ?step?"},
    {"+++", cmd_plus_one, 2, kAnyWords, "+++ varName"},

    {"!", cmd_not<false>, 2, kAnyWords, "! value ?-unsigned?"},
    {"~", cmd_not<true>, 2, kAnyWords, "~ value ?-unsigned?"},
    {"?", cmd_choice, 4, kAnyWords, "? cond a b"},
    {"min", cmd_extreme<false>, 2, kAnyWords, "min value ?value ...?"},
    {"max", cmd_extreme<true>, 2, kAnyWords, "max value ?value ...?"},
    {"ceil", cmd_ceil, 2, kAnyWords, "ceil x"},
    {"atof", cmd_atof, 2, kAnyWords, "atof text"},
    {"ftoa", cmd_ftoa, 2, kAnyWords, "ftoa x ?places?"},
};

// The evaluator may run these handlers inline on plain integers.
void install_inline_ops(Interp* interp) {
  const std::pair<CmdHandler, InlineOp> marks[] = {
      {cmd_arith<Arith::add>, InlineOp::add},
      {cmd_arith<Arith::sub>, InlineOp::sub},
      {cmd_arith<Arith::mul>, InlineOp::mul},
      {cmd_arith<Arith::div>, InlineOp::div},
      {cmd_arith<Arith::mod>, InlineOp::mod},
      {cmd_relational<Rel::lt>, InlineOp::lt},
      {cmd_relational<Rel::le>, InlineOp::le},
      {cmd_relational<Rel::gt>, InlineOp::gt},
      {cmd_relational<Rel::ge>, InlineOp::ge},
      {cmd_relational<Rel::eq>, InlineOp::eq},
      {cmd_relational<Rel::ne>, InlineOp::ne},
      {cmd_step<true>, InlineOp::incr},
      {cmd_step<false>, InlineOp::decr},
      {cmd_combi<Combi::add>, InlineOp::add_assign},
      {cmd_combi<Combi::sub>, InlineOp::sub_assign},
  };
  for (const auto& m : marks) set_inline_op(interp, reinterpret_cast<const void*>(m.first), m.second);
}

// The built-in operators a compiled expression runs without dispatching
// them (see run_native_operator), by handler identity.
struct NativeRow {
  CmdHandler handler;
  bool arithmetic;  // else a comparison
  int op;           // the Arith or Rel value
};
const NativeRow kNativeRows[] = {
    {cmd_arith<Arith::add>, true, static_cast<int>(Arith::add)},
    {cmd_arith<Arith::sub>, true, static_cast<int>(Arith::sub)},
    {cmd_arith<Arith::mul>, true, static_cast<int>(Arith::mul)},
    {cmd_arith<Arith::div>, true, static_cast<int>(Arith::div)},
    {cmd_arith<Arith::pow>, true, static_cast<int>(Arith::pow)},
    {cmd_arith<Arith::shr>, true, static_cast<int>(Arith::shr)},
    {cmd_arith<Arith::shl>, true, static_cast<int>(Arith::shl)},
    {cmd_arith<Arith::mod>, true, static_cast<int>(Arith::mod)},
    {cmd_arith<Arith::band>, true, static_cast<int>(Arith::band)},
    {cmd_arith<Arith::bor>, true, static_cast<int>(Arith::bor)},
    {cmd_arith<Arith::bxor>, true, static_cast<int>(Arith::bxor)},
    {cmd_arith<Arith::land>, true, static_cast<int>(Arith::land)},
    {cmd_arith<Arith::lor>, true, static_cast<int>(Arith::lor)},
    {cmd_relational<Rel::gt>, false, static_cast<int>(Rel::gt)},
    {cmd_relational<Rel::ge>, false, static_cast<int>(Rel::ge)},
    {cmd_relational<Rel::lt>, false, static_cast<int>(Rel::lt)},
    {cmd_relational<Rel::le>, false, static_cast<int>(Rel::le)},
    {cmd_relational<Rel::eq>, false, static_cast<int>(Rel::eq)},
    {cmd_relational<Rel::ne>, false, static_cast<int>(Rel::ne)},
};
constexpr int kNativeCount = static_cast<int>(sizeof kNativeRows / sizeof kNativeRows[0]);

}  // namespace

NumReading make_num_reading(std::string_view text) {
  NumReading n;
  n.real = read_real_text(text, &n.r);
  n.kind = classify_number(text);
  n.i = read_int(text);
  if (!n.real && n.kind == NumKind::real) n.r = read_real(text);
  return n;
}

int native_operator(const Cmd* cmd) {
  if (!cmd) return 0;
  for (int k = 0; k < kNativeCount; k++)
    if (kNativeRows[k].handler == cmd->handler) return k + 1;
  return 0;
}

int run_native_operator(Interp* interp, int kind, Words args, const NumReading* ka, const NumReading* kb) {
  const NativeRow& row = kNativeRows[kind - 1];
  if (row.arithmetic) return arith(interp, args, static_cast<Arith>(row.op), ka, kb);
  return relational(interp, args, static_cast<Rel>(row.op), ka, kb);
}

// Ties the table and the marking hook into one family. It stands outside the unnamed namespace,
// whose names can't be reached from other source files.
NUVEX_FAMILY_WITH_HOOKS(kFamilyOperators, kDefs, install_inline_ops);

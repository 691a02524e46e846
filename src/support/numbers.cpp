// Number texts: classification, reading and writing of integers and reals.
#include "support/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/hex.h"

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// Narrower than is_space: the classifiers skip only these, so a number after a line feed is not
// classified as one, though read_decimal reads it.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Hexadecimal digits up to the first other character; more than 16 of them
// do not fit a 64-bit pattern and give 0.
int64_t read_hex_digits(std::string_view s) {
  uint64_t v = 0;
  size_t i = 0;
  for (; i < s.size(); i++) {
    int d = hex_digit_value(s[i]);
    if (d < 0) break;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  // i counts leading zeros too, so 17 digits give 0 whatever their value. Sixteen F digits give
  // -1.
  if (i > 16) return 0;
  return static_cast<int64_t>(v);
}

// Binary digits: the whole rest must be 0s and 1s (at most 64 of them),
// the first digit the most significant.
int64_t read_bin_digits(std::string_view s) {
  if (s.size() > 64) return 0;
  uint64_t v = 0;
  for (char c : s) {
    // One stray character voids the whole value, whereas the hexadecimal and octal readers keep
    // the digits before it.
    if (c != '0' && c != '1') return 0;
    v = (v << 1) | static_cast<uint64_t>(c - '0');
  }
  return static_cast<int64_t>(v);
}

// Octal digits up to the first non-octal character.
int64_t read_oct_digits(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '7') break;
    // There is no length limit; high bits are shifted out and the low 64 remain.
    v = (v << 3) | static_cast<uint64_t>(c - '0');
  }
  return static_cast<int64_t>(v);
}

}  // namespace

// ---- classification --------------------------------------------------------

bool is_real_text(std::string_view t) {
  size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) i++;
  bool digit = false;
  int dots = 0;
  for (; i < n; i++) {
    char c = t[i];
    if (is_digit(c))
      digit = true;
    else if (c == '.')
      dots++;
    else
      return false;
  }
  // Exactly one dot and at least one digit: "5." and "-.5" pass, "5" and "1e5" do not.
  return digit && dots == 1;
}

NumKind classify_number(std::string_view t) {
  size_t i = 0, n = t.size();
  while (i < n && is_blank(t[i])) i++;
  if (i < n && (t[i] == '+' || t[i] == '-')) i++;
  bool dot = false;
  if (i < n && t[i] == '.') {
    dot = true;
    i++;
  }
  if (i >= n || !is_digit(t[i])) return NumKind::none;
  i++;
  // A radix letter counts only between the first digit and another decimal digit. What follows is
  // not examined, so "0x1F" is an integer.
  if (i + 1 < n && is_digit(t[i + 1])) {
    char c = t[i];
    if (c == 'X' || c == 'x' || c == 'b' || c == 'o' || c == 'r') return NumKind::integer;
  }
  for (; i < n; i++) {
    char c = t[i];
    if (is_digit(c)) continue;
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    return NumKind::none;
  }
  // A dot at either end is enough for a real: "5." and ".5" both are, while the second dot of
  // "1.2.3" has already given none.
  return dot ? NumKind::real : NumKind::integer;
}

// Leading blanks are accepted but trailing ones are not, and a sign needs a digit after it. The
// range is not checked, so a text that passes may still wrap in read_decimal.
bool is_decimal_integer(std::string_view t) {
  size_t i = 0, n = t.size();
  while (i < n && is_blank(t[i])) i++;
  if (i < n && (t[i] == '+' || t[i] == '-')) i++;
  if (i >= n) return false;
  for (; i < n; i++)
    if (!is_digit(t[i])) return false;
  return true;
}

// Unlike is_real_text the dot is optional, so "5" passes; "." fails for want of a digit.
bool is_decimal_number(std::string_view t) {
  size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) i++;
  bool digit = false, dot = false;
  for (; i < n; i++) {
    char c = t[i];
    if (is_digit(c)) {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Tests characters only, not form, so an empty text or a lone sign also counts as zero.
bool is_zero_text(std::string_view t) {
  for (char c : t)
    if (c != '+' && c != '-' && c != '.' && c != '0') return false;
  return true;
}

// ---- reading ---------------------------------------------------------------

int64_t read_decimal(std::string_view t) {
  size_t i = 0, n = t.size();
  while (i < n && is_space(t[i])) i++;
  bool neg = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    neg = t[i] == '-';
    i++;
  }
  uint64_t v = 0;
  // Unsigned arithmetic makes overflow wrap modulo 2^64: "18446744073709551615" reads as -1.
  // Reading stops at the first other character, and no digits give 0.
  for (; i < n && is_digit(t[i]); i++) v = v * 10 + static_cast<uint64_t>(t[i] - '0');
  return static_cast<int64_t>(neg ? 0 - v : v);
}

// Chooses a reader by prefix, which must open the text: "0x10" gives 16 and "&b101" gives 5.
// bad_amp is only ever raised here, so the caller must clear it first.
int64_t read_int_slow(std::string_view t, bool* bad_amp) {
  if (t.size() >= 2) {
    char c1 = t[1];
    if (t[0] == '0') {
      if (c1 == 'x' || c1 == 'X') return read_hex_digits(t.substr(2));
      if (c1 == 'b' || c1 == 'B') return read_bin_digits(t.substr(2));
      if (c1 == 'o' || c1 == 'O') return read_oct_digits(t.substr(2));
      return read_decimal(t);
    }
    if (t[0] == '&') {
      if (c1 == 'h' || c1 == 'H') return read_hex_digits(t.substr(2));
      if (c1 == 'b' || c1 == 'B') return read_bin_digits(t.substr(2));
    }
  }
  // Reached by a lone "&" or one followed by an unknown radix letter, such as "&o17".
  if (!t.empty() && t[0] == '&') {
    if (bad_amp) *bad_amp = true;
    return 0;
  }
  return read_decimal(t);
}

// Only a text starting with "&" can fail, and *out is then 0.
bool read_int_checked(std::string_view text, int64_t* out) {
  if (!text.empty() && text[0] == '&') {
    bool bad = false;
    *out = read_int_slow(text, &bad);
    return !bad;
  }
  *out = read_int(text);
  return true;
}

double read_real(std::string_view t) {
  size_t i = 0, n = t.size();
  while (i < n && is_space(t[i])) i++;
  size_t start = i;
  if (i < n && (t[i] == '+' || t[i] == '-')) i++;
  size_t digits = 0;
  for (; i < n && is_digit(t[i]); i++) digits++;
  if (i < n && t[i] == '.') {
    i++;
    for (; i < n && is_digit(t[i]); i++) digits++;
  }
  // The scan above admits only digits and a dot, so words such as "inf" and "nan", which the
  // library converters accept, read as 0.
  if (digits == 0) return 0.0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (t[j] == '+' || t[j] == '-')) j++;
    // The exponent is taken only when it has a digit; "2e+" reads as 2.
    if (j < n && is_digit(t[j])) {
      while (j < n && is_digit(t[j])) j++;
      i = j;
    }
  }
  const char* first = t.data() + start;
  const char* last = t.data() + i;
  // std::from_chars does not accept a leading plus.
  if (*first == '+') first++;
  double v = 0.0;
  auto r = std::from_chars(first, last, v);
  if (r.ec == std::errc()) return v;
  // Out of range: the C library gives the saturated or underflowed value.
  std::string copy(first, last);
  // strtod needs a terminated string, which a view does not promise, hence the copy.
  return std::strtod(copy.c_str(), nullptr);
}

int64_t real_to_int(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double but INT64_MAX is not, so the bound is tested with >=. Casting a
  // value outside the range would be undefined; inside it the cast truncates, -2.7 to -2.
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// ---- writing ---------------------------------------------------------------

void assign_real_format(std::string& out, const char* format, double value) {
  char buf[64];
  // snprintf returns the full length without the terminator even when it cuts the text short, so k
  // of 64 or more means buf was too small.
  int k = snprintf(buf, sizeof buf, format, value);
  if (k < 0) {
    out.clear();
    return;
  }
  if (static_cast<size_t>(k) < sizeof buf) {
    out.assign(buf, static_cast<size_t>(k));
    return;
  }
  // Very large values in fixed notation run to hundreds of digits.
  out.resize(static_cast<size_t>(k) + 1);
  snprintf(out.data(), out.size(), format, value);
  // Drops the terminator that the second snprintf needed room for.
  out.resize(static_cast<size_t>(k));
}

std::string_view write_real_fixed15(double value, char* buf, size_t size) {
  // Exact rounding, as the C library's "%.15f" gives it, without the
  // format parser.
  auto r = std::to_chars(buf, buf + size, value, std::chars_format::fixed, 15);
  if (r.ec == std::errc()) return std::string_view(buf, static_cast<size_t>(r.ptr - buf));
  int k = snprintf(buf, size, "%.15f", value);
  return std::string_view(buf, k > 0 ? std::min(static_cast<size_t>(k), size - 1) : 0);
}

void assign_real(std::string& out, double value) {
  char buf[400];
  out.assign(write_real_fixed15(value, buf, sizeof buf));
}

std::string real_text(double value) {
  std::string s;
  assign_real(s, value);
  return s;
}

void append_int(std::string& out, int64_t value) { out.append(int_text(value).view()); }
void append_uint(std::string& out, uint64_t value) { out.append(uint_text(value).view()); }

// ---- wrapping arithmetic ----------------------------------------------------

int64_t wrap_pow(int64_t a, uint64_t e) {
  uint64_t result = 1, base = static_cast<uint64_t>(a);
  while (e) {
    // Squares base once per bit of e and multiplies in the set bits: e = 5 (binary 101) combines a
    // and a^4. Unsigned products wrap where signed overflow would be undefined, and e = 0 gives 1.
    if (e & 1) result *= base;
    base *= base;
    e >>= 1;
  }
  return static_cast<int64_t>(result);
}

// Number texts: the one reader and writer of numbers for the whole system.
//
// Every value is text, so every command that computes reads its operands
// from text and writes its result back as text. The forms accepted:
//
// - Integers are signed 64-bit. Integer reading accepts decimal ("010" is
//   ten), "0x"/"&h" hexadecimal, "0b"/"&b" binary and "0o" octal; hexadecimal,
//   binary and octal digits are read as unsigned 64-bit patterns.
// - Reals are decimal texts with exactly one "."; they are written with
//   "%.15f" (always fifteen decimals).
// - Truth values are written "1" and "0".
//
// Arithmetic on integers wraps modulo 2^64; the wrap_* helpers below do it
// without signed overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---- classification --------------------------------------------------------

enum class NumKind { none, integer, real };

// The real test of the arithmetic commands: an optional sign, then only
// digits and exactly one ".", with at least one digit ("2.5", "5.", ".5";
// not "7", "1e5" or "1.2.3"). No blanks anywhere.
bool is_real_text(std::string_view text);

// The classification of the relational commands: after blanks (space, tab),
// an optional sign and an optional leading ".", a digit must follow. When the
// character after that first digit is one of X x b o r and the next one is
// a digit, the text is an integer ("0x10" is one, "0xff" is not a number).
// Otherwise every remaining character must be a digit or "."; exactly one
// "." (counting a leading one) makes a real, none an integer, and anything
// else makes the text not a number.
NumKind classify_number(std::string_view text);

// Optional leading spaces or tabs, an optional sign, then digits only (at
// least one).
bool is_decimal_integer(std::string_view text);

// An optional sign, digits, at most one "." and at least one digit (no
// blanks): the plain decimal number test.
bool is_decimal_number(std::string_view text);

// ---- reading ---------------------------------------------------------------

// Integer reading of a text that does not start with a plain digit run;
// read_int calls it for everything its fast path does not take.
int64_t read_int_slow(std::string_view text, bool* bad_amp);

// Integer reading:
//   "0x"/"0X" + hexadecimal digits (read up to the first other character;
//     17 or more digits give 0);
//   "0b"/"0B" + binary digits (every remaining character must be 0 or 1,
//     else 0; 65 or more digits give 0);
//   "0o"/"0O" + octal digits (up to the first non-octal character);
//   any other text starting with "0": decimal;
//   "&h"/"&H" hexadecimal and "&b"/"&B" binary as above; any other "&" form
//     is 0 (read_int_checked reports it);
//   otherwise decimal: leading white space, an optional sign, digits up to
//     the first non-digit ("2.9" is 2, "abc" is 0).
// Decimal values beyond the signed range wrap modulo 2^64, so an unsigned
// result text such as "18446744073709551615" reads back as the same bit
// pattern (-1).
inline int64_t read_int(std::string_view text) {
  // Fast path: a short run of decimal digits not starting with "0".
  size_t n = text.size();
  if (n - 1 < 18 && text[0] >= '1' && text[0] <= '9') {
    uint64_t v = 0;
    size_t i = 0;
    for (; i < n; i++) {
      unsigned d = static_cast<unsigned char>(text[i]) - '0';
      if (d > 9) break;
      v = v * 10 + d;
    }
    if (i == n) return static_cast<int64_t>(v);
  }
  return read_int_slow(text, nullptr);
}

// The common case of both integer reading and classification: an optional
// "-" and 1 to 18 decimal digits, nothing else. True with the value when the
// text has that form (its value is then the same as read_int's, and the text
// classifies as an integer and fails the real test).
inline bool read_plain_int(std::string_view text, int64_t* out) {
  size_t i = 0, n = text.size();
  bool neg = n > 0 && text[0] == '-';
  if (neg) i = 1;
  if (n - i - 1 >= 18) return false;
  uint64_t v = 0;
  for (; i < n; i++) {
    unsigned d = static_cast<unsigned char>(text[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  *out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// Integer reading that refuses an "&" form other than "&h"/"&b": returns
// false (and *out 0) for it, true otherwise.
bool read_int_checked(std::string_view text, int64_t* out);

// Decimal 64-bit reading only (no base prefixes): leading white space, an
// optional sign, digits up to the first non-digit; no digits give 0. Wraps
// modulo 2^64 like read_int.
int64_t read_decimal(std::string_view text);

// Decimal real reading: leading white space, an optional sign, digits, an
// optional fraction and an optional exponent; reading stops at the first
// character that does not fit; no digits give 0. Hexadecimal floats and the
// words "inf"/"nan" are not accepted (they read as 0).
double read_real(std::string_view text);

// The three truth tests of the flow-control commands.
// Numeric truth: read_real is not 0.
inline bool numeric_truth(std::string_view text) {
  // The comparison commands answer "1" or "0": no need to read a real.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] != '0';
  return read_real(text) != 0.0;
}
// Integer truth: read_decimal is not 0 (so "0.5" is false).
inline bool integer_truth(std::string_view text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] != '0';
  return read_decimal(text) != 0;
}
// Zero text: every character is "+", "-", "." or "0" (the empty text is zero).
bool is_zero_text(std::string_view text);

// Conversion of a real to a 64-bit integer, truncating toward zero; values
// outside the range saturate and NaN gives 0 (never undefined behaviour).
int64_t real_to_int(double value);

// ---- writing ---------------------------------------------------------------

// A number text in a small inline buffer (a 64-bit integer needs at most 20
// digits and a sign), so writing an integer result costs no allocation.
struct NumText {
  char buf[24];
  uint8_t start = 0;  // the digits are written at the end of buf
  uint8_t len = 0;
  std::string_view view() const { return {buf + start, len}; }
  operator std::string_view() const { return view(); }
};

// Two decimal digits for each value 0..99.
inline constexpr char kDigitPairs[201] =
    "000102030405060708091011121314151617181920212223242526272829303132333435363738394041424344454647484950515253545556"
    "57585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Unsigned decimal ("%I64u").
inline NumText uint_text(uint64_t value) {
  NumText t;
  char* end = t.buf + sizeof t.buf;
  char* p = end;
  while (value > 0xFFFFFFFFu) {
    unsigned r = static_cast<unsigned>(value % 100);
    value /= 100;
    p -= 2;
    p[0] = kDigitPairs[2 * r];
    p[1] = kDigitPairs[2 * r + 1];
  }
  // The rest fits 32 bits, whose division by 100 is cheaper.
  uint32_t v = static_cast<uint32_t>(value);
  while (v >= 100) {
    uint32_t r = v % 100;
    v /= 100;
    p -= 2;
    p[0] = kDigitPairs[2 * r];
    p[1] = kDigitPairs[2 * r + 1];
  }
  if (v >= 10) {
    p -= 2;
    p[0] = kDigitPairs[2 * v];
    p[1] = kDigitPairs[2 * v + 1];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  t.start = static_cast<uint8_t>(p - t.buf);
  t.len = static_cast<uint8_t>(end - p);
  return t;
}
// Signed decimal ("%I64i").
inline NumText int_text(int64_t value) {
  if (value >= 0) return uint_text(static_cast<uint64_t>(value));
  NumText t = uint_text(0 - static_cast<uint64_t>(value));
  t.buf[--t.start] = '-';
  t.len++;
  return t;
}
// "1" or "0".
inline std::string_view bool_text(bool value) { return value ? "1" : "0"; }

// Real with "%.15f" (1.5 gives "1.500000000000000").
std::string real_text(double value);
// The same digits written into buf (at least 400 bytes, which the longest
// fixed form fits): the text, viewing buf.
std::string_view write_real_fixed15(double value, char* buf, size_t size);
// The same, replacing the contents of `out` (its capacity is reused).
void assign_real(std::string& out, double value);
// Any printf conversion of one double ("%.15e" and the like), replacing the
// contents of `out`.
void assign_real_format(std::string& out, const char* format, double value);

// Append the decimal text of an integer.
void append_int(std::string& out, int64_t value);
void append_uint(std::string& out, uint64_t value);

// ---- wrapping 64-bit arithmetic ---------------------------------------------
// All of these are defined for every input: results wrap modulo 2^64.

inline int64_t wrap_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrap_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t wrap_mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t wrap_neg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }
// Quotient truncated toward zero; the caller rules out b == 0. The one
// overflowing case, INT64_MIN / -1, gives INT64_MIN (the wrapped value).
inline int64_t wrap_div(int64_t a, int64_t b) { return b == -1 ? wrap_neg(a) : a / b; }
// Remainder with the sign of a; the caller rules out b == 0. x % -1 is 0.
inline int64_t wrap_rem(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
// a to the power e (e >= 0) by squaring, modulo 2^64.
int64_t wrap_pow(int64_t a, uint64_t e);
// Shifts by any count: counts of 64 or more shift every bit out (0, or all
// sign bits for the arithmetic right shift).
inline uint64_t shift_left(uint64_t a, uint64_t count) { return count >= 64 ? 0 : a << count; }
inline uint64_t shift_right_logical(uint64_t a, uint64_t count) { return count >= 64 ? 0 : a >> count; }
inline int64_t shift_right_arith(int64_t a, uint64_t count) {
  if (count >= 64) return a < 0 ? -1 : 0;
  return a >> count;  // arithmetic for negative values (C++20)
}

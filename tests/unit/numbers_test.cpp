// The number reader and writer: classifications and readers that the
// flow-control, list and format commands use but no operator command shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "support/numbers.h"

namespace {

// Tables and single checks pin down how text becomes a number and how a number becomes text, with
// no interpreter involved. The readers differ on purpose in what they accept, so the same text can
// be refused by one and read by another. The writers are compared with std::to_string or exact
// strings, and the arithmetic helpers are tried where the plain operators would overflow.
TEST(Numbers, Classification) {
  struct Row {
    const char* text;
    NumKind kind;
    bool real_test;
  };
  // A leading blank is allowed by classify_number but not by is_real_text, as " 2.5" shows, and a
  // trailing blank makes "5 " no number at all. "0xff" is none here although read_int reads
  // hexadecimal letters.
  const Row rows[] = {
      {"7", NumKind::integer, false},    {"-7", NumKind::integer, false}, {" \t12", NumKind::integer, false},
      {"2.5", NumKind::real, true},      {"5.", NumKind::real, true},     {".5", NumKind::real, true},
      {"-.5", NumKind::real, true},      {"1.2.3", NumKind::none, false}, {"1e5", NumKind::none, false},
      {"0x10", NumKind::integer, false}, {"0xff", NumKind::none, false},  {"0b1", NumKind::integer, false},
      {"", NumKind::none, false},        {"-", NumKind::none, false},     {".", NumKind::none, false},
      {"5 ", NumKind::none, false},      {" 2.5", NumKind::real, false},  {"abc", NumKind::none, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(classify_number(r.text), r.kind) << r.text;
    EXPECT_EQ(is_real_text(r.text), r.real_test) << r.text;
  }
}

TEST(Numbers, IntegerReading) {
  struct Row {
    const char* text;
    int64_t value;
  };
  // Values keep their low 64 bits: sixteen f digits give -1, and a 1 followed by sixteen
  // hexadecimal zeros gives 0. A leading zero does not mean octal, so "010" is 10. A wrong digit
  // makes "0b12" read as 0, while "0o19" keeps the 1 before it.
  const Row rows[] = {
      {"42", 42},
      {"-42", -42},
      {"  +9", 9},
      {"010", 10},
      {"2.9", 2},
      {"abc", 0},
      {"0x1F", 31},
      {"0XfF", 255},
      {"0x", 0},
      {"0xffffffffffffffff", -1},
      {"0x10000000000000000", 0},
      {"0b101", 5},
      {"0b12", 0},
      {"0o17", 15},
      {"0o19", 1},
      {"&hff", 255},
      {"&B11", 3},
      {"&q", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"18446744073709551615", -1},
      {"123456789012345678", 123456789012345678},
  };
  for (const Row& r : rows) EXPECT_EQ(read_int(r.text), r.value) << r.text;
  // The plain reader takes an optional minus and digits, and must then agree with read_int.
  // Eighteen digits pass; the nineteen-digit text below is refused although it would fit in 64
  // bits.
  for (const char* t : {"0", "-12", "007", "123456789012345678"}) {
    int64_t plain = 0;
    EXPECT_TRUE(read_plain_int(t, &plain)) << t;
    EXPECT_EQ(plain, read_int(t)) << t;
  }
  int64_t plain = 0;
  for (const char* t : {"", "-", "+1", " 1", "1.0", "0x1", "1234567890123456789"})
    EXPECT_FALSE(read_plain_int(t, &plain)) << t;
  // Starting from 7 shows that a failed read still writes 0, so a caller cannot count on its old
  // value surviving.
  int64_t v = 7;
  EXPECT_FALSE(read_int_checked("&x1", &v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(read_int_checked("&h10", &v));
  EXPECT_EQ(v, 16);
  EXPECT_EQ(read_decimal("0x10"), 0);
  EXPECT_EQ(read_decimal(" -12abc"), -12);
}

TEST(Numbers, RealReadingAndTruth) {
  EXPECT_EQ(read_real(" -1.5e2x"), -150.0);
  EXPECT_EQ(read_real(".25"), 0.25);
  // An exponent mark without digits is ignored, and reading stops there.
  EXPECT_EQ(read_real("3e"), 3.0);
  EXPECT_EQ(read_real("0x10"), 0.0);
  EXPECT_EQ(read_real("inf"), 0.0);
  EXPECT_TRUE(std::isinf(read_real("1e999")));
  EXPECT_TRUE(numeric_truth("0.5"));
  EXPECT_FALSE(integer_truth("0.5"));
  EXPECT_TRUE(is_zero_text("") && is_zero_text("-0.0") && !is_zero_text("abc"));
  EXPECT_TRUE(is_decimal_integer("  -12") && !is_decimal_integer("1.0") && !is_decimal_integer("+"));
  EXPECT_TRUE(is_decimal_number("-1.") && !is_decimal_number("0x1") && !is_decimal_number("."));
  // The fraction is cut toward zero, values too large stop at INT64_MAX and NaN gives 0; a plain
  // cast would be undefined for the last two.
  EXPECT_EQ(real_to_int(-2.9), -2);
  EXPECT_EQ(real_to_int(1e300), INT64_MAX);
  EXPECT_EQ(real_to_int(NAN), 0);
}

// The integer writer at every digit count and both edges of each.
TEST(Numbers, WritingAtEveryDigitCount) {
  // p is the smallest number with the given count of digits: for three digits the values are 100,
  // 99, 101 and 900 + 99 = 999.
  uint64_t p = 1;
  for (int digits = 1; digits <= 19; digits++, p *= 10) {
    for (uint64_t u : {p, p - 1, p + 1, p * 9 + (p - 1)}) {
      EXPECT_EQ(uint_text(u).view(), std::to_string(u));
      // The largest nineteen-digit value does not fit and turns negative in this cast. None of the
      // values becomes INT64_MIN, so negating v cannot overflow.
      int64_t v = static_cast<int64_t>(u);
      EXPECT_EQ(int_text(v).view(), std::to_string(v));
      EXPECT_EQ(int_text(-v).view(), std::to_string(-v));
    }
  }
  EXPECT_EQ(int_text(0).view(), "0");
  EXPECT_EQ(uint_text(UINT64_MAX).view(), std::to_string(UINT64_MAX));
  // Around the width where the writer moves from 64-bit to 32-bit steps.
  for (uint64_t u :
       {0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFull * 100, 0xFFFFFFFFull * 100 + 99, 0x100000000ull * 100})
    EXPECT_EQ(uint_text(u).view(), std::to_string(u));
}

TEST(Numbers, Writing) {
  EXPECT_EQ(int_text(INT64_MIN).view(), "-9223372036854775808");
  EXPECT_EQ(uint_text(UINT64_MAX).view(), "18446744073709551615");
  EXPECT_EQ(real_text(1.5), "1.500000000000000");
  // 1e300 has 301 digits before the point, then the point and fifteen decimals.
  EXPECT_EQ(real_text(1e300).size(), 301u + 16u);
  std::string s = "old";
  assign_real_format(s, "%.15e", 1234.5);
  EXPECT_EQ(s, "1.234500000000000e+03");
  append_int(s, -3);
  EXPECT_EQ(s, "1.234500000000000e+03-3");
}

TEST(Numbers, WrappingArithmetic) {
  EXPECT_EQ(wrap_add(INT64_MAX, 1), INT64_MIN);
  // The true quotient, 2^63, does not fit in int64_t, so it wraps back to INT64_MIN.
  EXPECT_EQ(wrap_div(INT64_MIN, -1), INT64_MIN);
  EXPECT_EQ(wrap_rem(INT64_MIN, -1), 0);
  EXPECT_EQ(wrap_pow(3, 5), 243);
  EXPECT_EQ(wrap_pow(2, 63), INT64_MIN);
  EXPECT_EQ(wrap_pow(7, 0), 1);
  // Shift counts of 64 or more are undefined for the built-in operators; here they push out every
  // bit, leaving 0 or, for a negative number shifted right, -1.
  EXPECT_EQ(shift_left(1, 64), 0u);
  EXPECT_EQ(shift_right_arith(-8, 1000), -1);
}

}  // namespace

// What the operators read of their operands: the one-pass real reader must
// agree with the real test and the decimal reader for every text, and the
// readings a compiled expression keeps for a literal must be what the
// operators would read of its text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "expr/expr.h"
#include "support/numbers.h"

namespace {

// read_real_text against is_real_text and read_real, to the bit.
void expect_same_reading(const std::string& t) {
  double fast = 12345.0;
  bool real = read_real_text(t, &fast);
  ASSERT_EQ(real, is_real_text(t)) << t;
  if (real) {
    EXPECT_EQ(std::bit_cast<uint64_t>(fast), std::bit_cast<uint64_t>(read_real(t))) << t;
  }
}

TEST(ExprReadings, RealTextTable) {
  const char* rows[] = {
      "2.5",
      "5.",
      ".5",
      "-.5",
      "+.5",
      "-0.0",
      "0.000000000000000",
      "1.2.3",
      "1e5",
      "7",
      "-7",
      "",
      "-",
      ".",
      "+",
      " 2.5",
      "2.5 ",
      "0x1.5",
      "9007199254740993.0",
      "9007199254740992.0",
      "0.1",
      "0.333333333333333",
      "4.792147000000000",
      "123456789.123456789",
      "-19000.123456789012345",
      "0.0000000000000000000000001",
      "1"
      "00000000000000000000000000000000000000000000000000.5",
  };
  for (const char* r : rows) expect_same_reading(r);
}

TEST(ExprReadings, RealTextRandom) {
  // Decimal texts of every length up to 24 digits, the point anywhere, as
  // written by "%.15f" and by hand.
  std::mt19937_64 gen(20240611);
  for (int k = 0; k < 200000; k++) {
    std::string t;
    if (gen() % 3 == 0) t += gen() % 2 ? '-' : '+';
    int digits = 1 + static_cast<int>(gen() % 24);
    int point = static_cast<int>(gen() % static_cast<uint64_t>(digits + 1));
    for (int i = 0; i < digits; i++) {
      if (i == point) t += '.';
      t += static_cast<char>('0' + gen() % 10);
    }
    if (point == digits) t += '.';
    expect_same_reading(t);
  }
  for (int k = 0; k < 20000; k++) {
    double v = std::bit_cast<double>(gen());
    if (!std::isfinite(v)) continue;
    expect_same_reading(real_text(v));
  }
  // Values as operators write them: fifteen decimals, up to 19 digits.
  std::uniform_real_distribution<double> span(-20000.0, 20000.0);
  for (int k = 0; k < 100000; k++) expect_same_reading(real_text(span(gen)));
  // 16 to 19 digits with up to 22 decimals, and the halfway cases of short
  // ones: digits that end in 5 after a run of zeros.
  for (int k = 0; k < 100000; k++) {
    std::string digits = std::to_string(1 + gen() % 9);
    int more = 15 + static_cast<int>(gen() % 4);
    for (int i = 0; i < more; i++) digits += static_cast<char>('0' + gen() % 10);
    if (k % 4 == 0) digits.replace(digits.size() - 6, 6, "000005");
    size_t point = digits.size() - static_cast<size_t>(gen() % 23 % digits.size());
    expect_same_reading(digits.substr(0, point) + "." + digits.substr(point));
  }
}

TEST(ExprReadings, LiteralReadings) {
  struct Row {
    const char* text;
    bool real;
    NumKind kind;
    int64_t i;
    double r;
  };
  const Row rows[] = {
      {"7", false, NumKind::integer, 7, 0.0},   {"0x10", false, NumKind::integer, 16, 0.0},
      {"2.5", true, NumKind::real, 2, 2.5},     {" 2.5", false, NumKind::real, 2, 2.5},
      {"abc", false, NumKind::none, 0, 0.0},    {"{}", false, NumKind::none, 0, 0.0},
      {"-0.25", true, NumKind::real, 0, -0.25}, {"", false, NumKind::none, 0, 0.0},
  };
  for (const Row& row : rows) {
    NumReading n = make_num_reading(row.text);
    EXPECT_EQ(n.real, row.real) << row.text;
    EXPECT_EQ(n.kind, row.kind) << row.text;
    EXPECT_EQ(n.i, row.i) << row.text;
    if (n.real || n.kind == NumKind::real) {
      EXPECT_EQ(n.r, row.r) << row.text;
    }
  }
}

}  // namespace

// The calendar arithmetic against independent computations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/calendar.h"

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date, by the
// era-of-400-years method (independent of the calendar module).
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int weekday_from_civil(int64_t y, int m, int d) {
  int64_t z = days_from_civil(y, m, d);
  return static_cast<int>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

bool gregorian_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_length(int64_t y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && gregorian_leap(y) ? 29 : kDays[m - 1];
}

TEST(Calendar, DayOfWeekAgreesForEveryDayOfSampleYears) {
  // Every century boundary and leap case of the range, and a spread between.
  const int64_t years[] = {1000, 1001, 1099, 1100, 1200, 1204, 1582, 1583, 1600, 1700, 1752, 1800,
                           1899, 1900, 1970, 1999, 2000, 2001, 2023, 2024, 2038, 2099, 2100, 2200,
                           2300, 2400, 2800, 3000, 3200, 3600, 3999, 4000, 4001, 4096, 4099};
  for (int64_t y : years)
    for (int m = 1; m <= 12; m++)
      for (int d = 1; d <= month_length(y, m); d++)
        ASSERT_EQ(cal::day_of_week(d, m, y), weekday_from_civil(y, m, d)) << y << "-" << m << "-" << d;
  for (int64_t y = 1000; y <= 4099; y += 37)
    for (int m = 1; m <= 12; m++)
      for (int d = 1; d <= month_length(y, m); d++)
        ASSERT_EQ(cal::day_of_week(d, m, y), weekday_from_civil(y, m, d)) << y << "-" << m << "-" << d;
}

TEST(Calendar, DayNumbersRoundTripAndMatchTheGregorianCount) {
  // From 1582 on the leap rule is the Gregorian one: day numbers are
  // consecutive and agree with the independent count.
  for (int64_t y = 1582; y <= 9999; y++) {
    for (int m = 1; m <= 12; m++) {
      for (int d = 1; d <= month_length(y, m); d += (y % 97 == 0 ? 1 : 9)) {
        int64_t n = cal::day_number(y, m, d);
        ASSERT_EQ(n - cal::kDayNumberOffset - cal::kSerial1970, days_from_civil(y, m, d)) << y << "-" << m;
        cal::Ymd back;
        ASSERT_TRUE(cal::date_of_day_number(n, &back));
        ASSERT_EQ(back.year, y);
        ASSERT_EQ(back.month, m);
        ASSERT_EQ(back.day, d);
        ASSERT_EQ(cal::weekday_of(y, m, d), weekday_from_civil(y, m, d));
      }
    }
  }
  cal::Ymd out;
  EXPECT_FALSE(cal::date_of_day_number(365, &out));
  EXPECT_FALSE(cal::date_of_day_number(3652425, &out));
  ASSERT_TRUE(cal::date_of_day_number(366, &out));
  EXPECT_EQ(out.year * 10000 + out.month * 100 + out.day, 10101);
  ASSERT_TRUE(cal::date_of_day_number(3652424, &out));
  EXPECT_EQ(out.year * 10000 + out.month * 100 + out.day, 99991231);
}

TEST(Calendar, EveryDayNumberOfTheRangeHasADate) {
  // Before 1582 the leap rule and the leap-day count can disagree; every
  // day number must still give a real date, in order.
  cal::Ymd prev{0, 0, 0};
  for (int64_t n = 366; n <= 3652424; n++) {
    cal::Ymd d;
    ASSERT_TRUE(cal::date_of_day_number(n, &d)) << n;
    ASSERT_GE(d.month, 1);
    ASSERT_LE(d.month, 12);
    ASSERT_GE(d.day, 1);
    ASSERT_LE(d.day, cal::days_in_month(d.year, d.month)) << n;
    ASSERT_GE(d.year * 10000 + d.month * 100 + d.day, prev.year * 10000 + prev.month * 100 + prev.day) << n;
    prev = d;
  }
}

TEST(Calendar, FormattedTextsGrowPastThePatternArea) {
  cal::DateTime t;
  t.year = 2023;
  t.month = 9;
  t.day = 30;
  cal::complete_weekday(&t);
  // 170 letters that each expand to "September": far more than 512 bytes.
  std::string pattern(170, 'F');
  std::string text = cal::format_date(pattern, t);
  ASSERT_EQ(text.size(), 170u * 9u);
  EXPECT_EQ(text.substr(text.size() - 9), "September");
  EXPECT_EQ(cal::format_date(std::string(512, 'l'), t).size(), 512u * 8u);
  EXPECT_EQ(cal::format_date(std::string(513, 'l'), t), "");
}

}  // namespace

// Calendar arithmetic: serials (days since 30 December 1899, the time of day
// as the fraction), day numbers, the leap rule, the readers of date and time
// texts, and the letter-driven date formatter.
//
// Nothing here knows the time zone: what a formatted text needs of it comes
// in a DateTime record that the local-time layer fills.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cal {

// Serial 0 is 30 December 1899; serial + kDayNumberOffset is the day number.
constexpr int64_t kDayNumberOffset = 693959;
// The serial of 1 January 1970.
constexpr int64_t kSerial1970 = 25569;
// Valid serials: 1 January of year 1 to 31 December 9999.
constexpr double kFirstSerial = -693593;
constexpr double kLastSerial = 2958465;
// What the date reader answers for a text that is not a date.
constexpr double kNotADate = 9999999;

// The leap rule with the switch year 1582: from 1582 the Gregorian rule; from
// 8 up to 1582 divisible by 4 and not by 100; below 8 a fixed list of years.
bool is_leap_year(int64_t year);
// The proleptic Gregorian rule.
bool is_gregorian_leap(int64_t year);

// Days of a month (1..12) of a year, leap-aware.
int days_in_month(int64_t year, int month);

// The day number of a date. Days past the end of the month roll into the
// next month (31 February is 2 or 3 March).
int64_t day_number(int64_t year, int month, int day);

struct Ymd {
  int64_t year = 0;
  int month = 0;
  int day = 0;
};
// The date of a day number from 366 (1 January of year 1) to 3652424
// (31 December 9999); false outside that range.
bool date_of_day_number(int64_t number, Ymd* out);

// Day of the week (0 Sunday .. 6 Saturday) of a proleptic Gregorian date,
// by the month and 400-year century keys. The month is 1..12.
int day_of_week(int day, int month, int64_t year);

// Day of the week and day of the year (from 0) of a date.
int weekday_of(int64_t year, int month, int day);
int day_of_year(int64_t year, int month, int day);

// ISO 8601 week number of a day given its year, day of year (from 0) and day
// of week (0 Sunday).
int iso_week(int64_t year, int yday, int wday);

// Month number 1..12 of a name matched on its first three characters without
// regard to ASCII case; 0 when none matches.
int month_of_name(std::string_view name);

extern const char* const kDayNames[7];
extern const char* const kMonthNames[12];

// A time text: at most 9 characters of digits and colons, not beginning with
// a colon, one or two colons.
bool has_time_shape(std::string_view text);
// The fraction of the day of a time text (hours 0..23, minutes and seconds
// 0..59); -1 when the text is not a time.
double parse_time(std::string_view text);
// The serial of a date text (yyyy/mm/dd, yyyy-Mon-dd, dd/mm/yyyy,
// dd-Mon-yyyy with "/" or "-", or yyyymmdd); kNotADate when it is none.
double parse_date(std::string_view text);

// Split a serial into its date and its time of day (the fraction times
// 86400.1, truncated; negative serials count the time backwards). False when
// the serial lies outside the valid range.
struct SerialParts {
  Ymd date;
  int64_t hour = 0, minute = 0, second = 0;
};
bool split_serial(double serial, SerialParts* out);

// One moment as the formatter sees it: local calendar fields and what the
// local-time layer knows about the zone at that moment.
struct DateTime {
  int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0, minute = 0, second = 0;
  int wday = 4;           // 0 Sunday
  int yday = 0;           // from 0
  bool dst = false;       // daylight time in effect at this moment
  int64_t dst_bias = 0;   // seconds daylight time adds to standard time
  int64_t epoch = 0;      // seconds since 1970 of this local time
  int64_t zone_west = 0;  // standard offset, seconds west of UTC
  std::string zone_name;  // standard zone name ("" when none)
};

// Fill the weekday and day of the year of a record from its date.
void complete_weekday(DateTime* t);

// The date formatter. "r", "c" or "C" (the first one present, in that order
// of preference) expands to a whole date first; then each letter of the
// table is replaced by its field, a backslash copies the next character
// unchanged and every other character stays. A pattern longer than 512
// bytes gives the empty text.
std::string format_date(std::string_view pattern, const DateTime& t);

}  // namespace cal

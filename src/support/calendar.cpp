/*
 * Converts dates between year, month and day, a running day number, a serial (day number less
 * kDayNumberOffset, with the time of day as its fraction) and text. day_number and its inverse
 * date_of_day_number carry the rest: parsing, weekdays, day of year and week numbers go through
 * them. format_date reads the stored weekday and day of year rather than working them out, so
 * complete_weekday has to run after the date fields change.
 */
#include "support/calendar.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/ascii.h"

namespace cal {

namespace {

// Division rounding toward minus infinity.
int64_t floor_div(int64_t a, int64_t b) {
  // C++ division truncates toward zero: -1 / 400 gives 0 with a remainder, and the step below
  // makes it -1. day_number relies on this for year 0 and earlier, where year - 1 is negative.
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days of a common year before each month; day_number adds the leap day itself.
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool all_letters(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// The text must be digits only and short enough for an int. parse_date checks both first and
// passes at most four digits.
int small_number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Split at one separator, dropping empty pieces.
std::vector<std::string_view> split_at(std::string_view text, char sep) {
  // The pieces are views into text, so the text must outlive them.
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void append_fmt(std::string& out, const char* format, long long value) {
  char buf[32];
  int n = snprintf(buf, sizeof buf, format, value);
  if (n > 0) out.append(buf, static_cast<size_t>(n));
}

// "+hhmm" or, with a colon, "+hh:mm" of an offset in seconds east of UTC.
void append_offset(std::string& out, int64_t seconds, bool colon) {
  // The sign is taken from whole minutes, so an offset of -30 seconds gives "+0000". 19800 seconds
  // are 330 minutes, written "+0530".
  int64_t minutes = seconds / 60;
  out.push_back(minutes < 0 ? '-' : '+');
  if (minutes < 0) minutes = -minutes;
  append_fmt(out, "%2.2lld", minutes / 60);
  if (colon) out.push_back(':');
  append_fmt(out, "%2.2lld", minutes % 60);
}

const char* ordinal_suffix(int day) {
  // 11, 12 and 13 take "th" although they end in 1, 2 and 3; 21 falls through to "st".
  if (day % 100 >= 11 && day % 100 <= 13) return "th";
  switch (day % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// An ISO year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year. 2020
// was a leap year starting on a Wednesday, so it has 53.
int weeks_in_year(int64_t year) {
  int jan1 = weekday_of(year, 1, 1);
  return (jan1 == 4 || (is_leap_year(year) && jan1 == 3)) ? 53 : 52;
}

}  // namespace

const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// The rule depends on the period. From 1582 it is the Gregorian one; from 8 to 1581 every century
// year is common, so 1200 has no 29 February; before 8 just the listed years are leap, so year 4
// is common.
bool is_leap_year(int64_t year) {
  if (year >= 1582) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year >= 8) return year % 4 == 0 && year % 100 != 0;
  switch (year) {
    case -45:
    case -42:
    case -39:
    case -36:
    case -33:
    case -30:
    case -27:
    case -21:
    case -18:
    case -15:
    case -12:
    case -9: return true;
    default: return false;
  }
}

bool is_gregorian_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int64_t year, int month) {
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kMonthDays[month - 1];
}

// Needs a month from 1 to 12, as it indexes the table; the day is not checked and runs on into the
// next month. For 1 January 1970: 1 + 365 * 1970 = 719051, plus the leap days of the years up to
// 1969, 4 + 492 - 19 = 477, gives 719528.
int64_t day_number(int64_t year, int month, int day) {
  int64_t n = day + 365 * year + kDaysBefore[month - 1];
  if (month > 2 && is_leap_year(year)) n++;
  int64_t y = year - 1;
  return n + floor_div(y, 400) + floor_div(y, 4) - floor_div(y, 100);
}

bool date_of_day_number(int64_t number, Ymd* out) {
  // The limits are 1 January of year 1 and 31 December 9999.
  if (number < 366 || number > 3652424) return false;
  // 400 Gregorian years have 146097 days, so this is a close estimate; the two loops then settle
  // on the year that contains the number.
  int64_t year = number * 400 / 146097;
  while (day_number(year + 1, 1, 1) <= number) year++;
  while (day_number(year, 1, 1) > number) year--;
  // Counts from 0 at 1 January. In 2024 a rest of 60 loses 31 and then 29, leaving 0 in month 3: 1
  // March.
  int64_t rest = number - day_number(year, 1, 1);
  int month = 1;
  while (month < 12 && rest >= days_in_month(year, month)) rest -= days_in_month(year, month++);
  // Where the count of leap days and the leap rule disagree (years before
  // 1582 divisible by 400) a year has one day more than its months: it is
  // the last of December again.
  if (rest >= days_in_month(year, month)) rest = days_in_month(year, month) - 1;
  out->year = year;
  out->month = month;
  out->day = static_cast<int>(rest) + 1;
  return true;
}

// Adds up remainders modulo 7 without a day number; 0 is Sunday. It uses the Gregorian leap rule
// for every year, unlike weekday_of, which follows day_number. For 1 January 2000 the sum is just
// the century key 6, a Saturday.
int day_of_week(int day, int month, int64_t year) {
  static const int kMonthKey[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
  static const int kCenturyKey[4] = {6, 4, 2, 0};
  int64_t century = floor_div(year, 100);
  int64_t yy = year - century * 100;
  int64_t sum = day - 1 + kMonthKey[month - 1] + kCenturyKey[(century % 4 + 4) % 4] + yy + yy / 4;
  // Makes up for the day - 1 above, except in January and February of a leap year, where yy / 4 or
  // the century key has already counted a leap day that is still to come.
  if (!(month <= 2 && is_gregorian_leap(year))) sum++;
  return static_cast<int>((sum % 7 + 7) % 7);
}

int weekday_of(int64_t year, int month, int day) {
  // Day number 719528 (1 January 1970) was a Thursday.
  int64_t d = day_number(year, month, day) - 719528;
  // Adding 7 keeps the remainder from going negative and 4 is Thursday. The day before, d = -1,
  // gives 10 % 7 = 3, a Wednesday.
  return static_cast<int>(((d % 7) + 7 + 4) % 7);
}

// Counts from 0, as iso_week expects: 1 January is day 0.
int day_of_year(int64_t year, int month, int day) {
  return static_cast<int>(day_number(year, month, day) - day_number(year, 1, 1));
}

int iso_week(int64_t year, int yday, int wday) {
  int monday_based = (wday + 6) % 7;
  // Week 0 means the date belongs to the last week of the year before. Friday 1 January 2021 gives
  // (0 - 4 + 10) / 7 = 0, hence week 53 of 2020. Tuesday 31 December 2024 gives 374 / 7 = 53, but
  // 2024 has 52 weeks, so it is week 1.
  int week = (yday - monday_based + 10) / 7;
  if (week < 1) return weeks_in_year(year - 1);
  if (week > weeks_in_year(year)) return 1;
  return week;
}

int month_of_name(std::string_view name) {
  // Just the first three letters are compared, in either case; 0 means no such month.
  if (name.size() < 3) return 0;
  static const char* const kShort[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; i++)
    if (ascii_iequal(name.substr(0, 3), kShort[i])) return i + 1;
  return 0;
}

bool has_time_shape(std::string_view text) {
  if (text.empty() || text.size() > 9 || text[0] == ':') return false;
  int colons = 0;
  for (char c : text) {
    if (c == ':')
      colons++;
    else if (c < '0' || c > '9')
      return false;
  }
  return colons == 1 || colons == 2;
}

double parse_time(std::string_view text) {
  // The shape check also protects the loop below: at most two colons keep n inside field, and at
  // most eight digits keep each number inside an int. Fields left out stay 0, so "6:00" gives
  // 21600 / 86400 = 0.25.
  if (!has_time_shape(text)) return -1;
  int field[3] = {0, 0, 0};
  int n = 0;
  for (char c : text) {
    if (c == ':')
      n++;
    else
      field[n] = field[n] * 10 + (c - '0');
  }
  if (field[0] > 23 || field[1] > 59 || field[2] > 59) return -1;
  return (field[0] * 3600.0 + field[1] * 60.0 + field[2]) / 86400.0;
}

double parse_date(std::string_view text) {
  // Eight characters without a separator are read as year, month and day: "20240115" becomes
  // "2024-01-15". The dashed text is ten characters long, so the call does not recurse again.
  if (text.size() == 8 && text.find_first_of("/-") == std::string_view::npos) {
    std::string dashed;
    dashed.append(text.substr(0, 4)).append("-").append(text.substr(4, 2)).append("-").append(text.substr(6, 2));
    return parse_date(dashed);
  }
  std::vector<std::string_view> p = split_at(text, '/');
  if (p.size() < 2) p = split_at(text, '-');
  if (p.size() < 3) return kNotADate;
  auto one_or_two = [](std::string_view s) { return (s.size() == 1 || s.size() == 2) && ascii_all_digits(s); };
  auto four = [](std::string_view s) { return s.size() == 4 && ascii_all_digits(s); };
  auto name = [](std::string_view s) { return s.size() == 3 && all_letters(s); };
  int64_t year;
  int month, day;
  if (four(p[0]) && one_or_two(p[1]) && one_or_two(p[2])) {
    year = small_number(p[0]);
    month = small_number(p[1]);
    day = small_number(p[2]);
  } else if (four(p[0]) && name(p[1]) && one_or_two(p[2])) {
    year = small_number(p[0]);
    month = month_of_name(p[1]);
    day = small_number(p[2]);
  } else if (one_or_two(p[0]) && one_or_two(p[1]) && four(p[2])) {
    // With the year last, the day comes first: "03/04/2024" is 3 April.
    day = small_number(p[0]);
    month = small_number(p[1]);
    year = small_number(p[2]);
  } else if (one_or_two(p[0]) && name(p[1]) && four(p[2])) {
    day = small_number(p[0]);
    month = month_of_name(p[1]);
    year = small_number(p[2]);
  } else {
    return kNotADate;
  }
  // An unknown month name arrives here as month 0 and is turned away before day_number can index
  // its table with it.
  if (month < 1 || month > 12 || day < 1 || day > 31) return kNotADate;
  return static_cast<double>(day_number(year, month, day) - kDayNumberOffset);
}

bool split_serial(double serial, SerialParts* out) {
  // Written as a negated range test so that a NaN, which fails every comparison, is rejected too.
  if (!(serial >= kFirstSerial && serial <= kLastSerial)) return false;
  int64_t days = static_cast<int64_t>(serial);
  double fraction = serial - static_cast<double>(days);
  if (!date_of_day_number(days + kDayNumberOffset, &out->date)) return false;
  // The factor is slightly above 86400 so that a fraction stored a hair below a whole second is
  // not cut to the second before. 0.25 gives 21600.025, cut to 21600, which is 6:00:00.
  int64_t seconds = static_cast<int64_t>(fraction * 86400.1);
  // Truncating a negative serial leaves a negative fraction; the absolute values keep the time
  // fields from going negative.
  out->hour = std::llabs(seconds / 3600);
  out->minute = std::llabs(seconds % 3600 / 60);
  out->second = std::llabs(seconds % 60);
  return true;
}

void complete_weekday(DateTime* t) {
  t->wday = weekday_of(t->year, t->month, t->day);
  t->yday = day_of_year(t->year, t->month, t->day);
}

std::string format_date(std::string_view pattern, const DateTime& t) {
  if (pattern.size() > 512) return std::string();
  std::string p(pattern);
  size_t at;
  // At most one shorthand is expanded, looked for in the order r, c, C, and just at its first
  // place. A further one reaches the default case and prints as its own letter. The c form escapes
  // its T so that it is not taken for the zone name.
  if ((at = p.find('r')) != std::string::npos)
    p.replace(at, 1, "D, d M Y H:i:s O");
  else if ((at = p.find('c')) != std::string::npos)
    p.replace(at, 1, "Y-m-d\\TH:i:sO");
  else if ((at = p.find('C')) != std::string::npos)
    p.replace(at, 1, "D M d H:i:s Y");

  const bool named = !t.zone_name.empty();
  // Out-of-range values fall back to January and Sunday, which keeps the name table indexes in
  // bounds.
  const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  const int wday = t.wday >= 0 && t.wday <= 6 ? t.wday : 0;
  std::string out;
  out.reserve(p.size() * 3);
  for (size_t i = 0; i < p.size(); i++) {
    char c = p[i];
    switch (c) {
      case '\\':
        // The next character is copied as it stands; a backslash at the very end prints nothing.
        if (i + 1 < p.size()) out.push_back(p[++i]);
        break;
      case 'A': out += t.hour >= 12 ? "PM" : "AM"; break;
      case 'a': out += t.hour >= 12 ? "pm" : "am"; break;
      case 'B': out += '0'; break;
      case 'D': out.append(kDayNames[wday], 3); break;
      case 'l': out += kDayNames[wday]; break;
      case 'd': append_fmt(out, "%2.2lld", t.day); break;
      case 'j': append_fmt(out, "%lld", t.day); break;
      case 'S': out += ordinal_suffix(t.day); break;
      // Sunday is 7 here but 0 for w.
      case 'N': append_fmt(out, "%lld", wday == 0 ? 7 : wday); break;
      case 'w': append_fmt(out, "%lld", wday); break;
      case 'z': append_fmt(out, "%lld", t.yday); break;
      case 'W': append_fmt(out, "%lld", iso_week(t.year, t.yday, wday)); break;
      case 'F': out += kMonthNames[month - 1]; break;
      case 'M': out.append(kMonthNames[month - 1], 3); break;
      case 'm': append_fmt(out, "%2.2lld", month); break;
      case 'n': append_fmt(out, "%lld", month); break;
      case 't': append_fmt(out, "%lld", days_in_month(t.year, month)); break;
      case 'L': out += is_leap_year(t.year) ? '1' : '0'; break;
      case 'Y': append_fmt(out, "%4.4lld", t.year); break;
      case 'y':
      case 'o': append_fmt(out, "%2.2lld", std::llabs(t.year % 100)); break;
      case 'G':
      case 'H': append_fmt(out, "%2.2lld", t.hour); break;
      case 'g': append_fmt(out, "%lld", t.hour % 12); break;
      case 'h': append_fmt(out, "%2.2lld", t.hour % 12); break;
      case 'i': append_fmt(out, "%2.2lld", t.minute); break;
      case 's': append_fmt(out, "%2.2lld", t.second); break;
      case 'U': append_fmt(out, "%lld", t.epoch); break;
      case 'O':
        if (t.dst)
          append_offset(out, t.dst_bias, false);
        else
          out += "+0000";
        break;
      // zone_west counts seconds west while append_offset wants east, hence the minus: 18000
      // prints "-05:00".
      case 'P': append_offset(out, -t.zone_west, true); break;
      case 'Z': append_fmt(out, "%lld", t.zone_west); break;
      case 'I':
        // Without a zone name, I, T and e print as the letters themselves.
        if (named)
          out += t.dst ? '1' : '0';
        else
          out += c;
        break;
      case 'T':
        if (named)
          out.append(t.zone_name, 0, 3);
        else
          out += c;
        break;
      case 'e':
        if (named)
          out += t.zone_name;
        else
          out += c;
        break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace cal

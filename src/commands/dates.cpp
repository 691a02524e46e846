// Dates and times: date, time, dateserial, date_to_ctime, double_to_ctime,
// ctime_to_double, iso_to_double, is_date, is_leapyear, day_of_week, is_dst,
// clock.
//
// A serial is a local date and time counted in days since 30 December 1899;
// the calendar arithmetic lives in support/calendar, the local time zone in
// platform/localtime.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/localtime.h"
#include "support/ascii.h"
#include "support/calendar.h"
#include "support/numbers.h"
#include "support/strprintf.h"

namespace {

// The longest text `date -format` keeps.
constexpr size_t kDateFormatKept = 63;

bool is_number(std::string_view text) { return classify_number(text) != NumKind::none; }

// The caller must have checked is_number first: text of any kind other than real is passed to
// read_int, without a test for NumKind::none.
double number_value(std::string_view text) {
  return classify_number(text) == NumKind::real ? read_real(text) : static_cast<double>(read_int(text));
}

// Whole days come from the day number, and the clock adds a part of a day: 18:00:00 adds 64800 /
// 86400 = 0.75. `fraction` is a part of a second, as lt::now reports it, and is added to the
// seconds before the division. The clock part is added whatever the sign of the day, while the
// text path in date_of_text subtracts it for days before the epoch.
double serial_of(const cal::DateTime& t, double fraction = 0) {
  double days = static_cast<double>(cal::day_number(t.year, t.month, t.day) - cal::kDayNumberOffset);
  return days + (t.hour * 3600.0 + t.minute * 60.0 + t.second + fraction) / 86400.0;
}

// The time of day of a serial's fraction (negative for a negative serial),
// counted as the fraction times 86400.1, truncated.
void time_of_fraction(double serial, int64_t* h, int64_t* m, int64_t* s) {
  double whole;
  // std::modf gives both parts the sign of the serial, so -1.25 leaves -0.25 here; the llabs calls
  // below turn that back into 06:00:00.
  double fraction = std::modf(serial, &whole);
  // The extra 0.1 lifts a fraction that rounding left just short of a whole second, so truncation
  // does not lose that second: 0.5 gives 43200.05 and so 12:00:00. Close to the end of a day it
  // can reach 86400: 0.999999 gives 86400.01 and an hour of 24, which is why cmd_time tests for
  // hours above 23 before it prints.
  int64_t seconds = static_cast<int64_t>(fraction * 86400.1);
  *h = std::llabs(seconds / 3600);
  *m = std::llabs(seconds % 3600 / 60);
  *s = std::llabs(seconds % 60);
}

int time_out_of_range(Interp* interp, const char* cmd, double value, int64_t h, int64_t m, int64_t s) {
  fail(interp, "%s: Time value in '%f' -> %2.2i:%2.2i:%2.2i is out of range", cmd, value, static_cast<int>(h),
       static_cast<int>(m), static_cast<int>(s));
  // Set after fail, so that the command's result ends up as 0.0 while the message has gone through
  // the error report.
  set_result(interp, "0.0");
  return RC_ERROR;
}

int outside_range(Interp* interp, const char* cmd, double value) {
  report_error(interp, "%s: Value '%f' is outside range for 0001/01/01 to 9999/12/31\r\n", cmd, value);
  return RC_ERROR;
}

// Eight digits that read as yyyymmdd are a date, not a serial (no valid
// serial has eight digits).
bool is_compact_date(std::string_view text) {
  // Eight digits that cal::parse_date refuses stay a plain number, and the callers then treat them
  // as a serial. The cheap size and digit tests come first, so other text is not parsed here.
  return text.size() == 8 && ascii_all_digits(text) && cal::parse_date(text) != cal::kNotADate;
}

// Both ends are inclusive. A NaN fails both comparisons and so counts as outside.
bool in_serial_range(double serial) { return serial >= cal::kFirstSerial && serial <= cal::kLastSerial; }

// The limit counts bytes, not characters, so a multi-byte character at the limit can be cut in the
// middle.
std::string kept(std::string text) {
  if (text.size() > kDateFormatKept) text.resize(kDateFormatKept);
  return text;
}

// A date and/or time text split as `date` and `is_date` split it: word 1 at
// its first blank or tab, the part holding ":" being the time; a missing
// part may come from word 2 when that does not begin with "-" (empty when
// there is no word 2).
void split_date_time(std::string_view w1, std::string_view w2, std::string* date, std::string* time) {
  // Both outputs are emptied first, because the code below fills just the parts it finds and the
  // callers read an empty string as "not given".
  date->clear();
  time->clear();
  size_t blank = w1.find_first_of(" \t");
  if (blank != std::string_view::npos) {
    // Either order is accepted: "10:30 2024-01-15" and "2024-01-15 10:30" both give the date
    // 2024-01-15 and the time 10:30. Further blanks before the second part are skipped; if nothing
    // but blanks follows, that part stays empty and word 2 may still supply it.
    std::string_view first = w1.substr(0, blank), rest = w1.substr(blank + 1);
    size_t lead = rest.find_first_not_of(" \t");
    rest = lead == std::string_view::npos ? std::string_view() : rest.substr(lead);
    if (first.find(':') != std::string_view::npos) {
      time->assign(first);
      date->assign(rest);
    } else {
      date->assign(first);
      time->assign(rest);
    }
  } else if (w1.find(':') != std::string_view::npos) {
    time->assign(w1);
  } else {
    date->assign(w1);
  }
  // Word 2 fills a gap but does not replace a part found in word 1. The colon is tested first,
  // then "-" or "/" marks a date; a word with none of these, such as 20240115, is ignored here. A
  // leading "-" means an option of the command, so it is left alone.
  if ((date->empty() || time->empty()) && !w2.empty() && w2[0] != '-') {
    if (w2.find(':') != std::string_view::npos) {
      if (time->empty()) time->assign(w2);
    } else if (w2.find_first_of("-/") != std::string_view::npos) {
      if (date->empty()) date->assign(w2);
    }
  }
}

// ---- time ---------------------------------------------------------------------

// `time script ?count? ?-info? ?-quiet?`: values are the words that are no
// option of `time` (the script first).
int time_script(Interp* interp, const std::vector<std::string_view>& values) {
  // The second value is taken as the count whatever it holds, which is why the search for -info
  // and -quiet starts at index 2.
  int64_t count = values.size() > 1 ? read_decimal(values[1]) : 1;
  bool info = false, quiet = false;
  for (size_t i = 2; i < values.size(); i++) {
    if (name_is(values[i], "-info")) info = true;
    if (name_is(values[i], "-quiet")) quiet = true;
  }
  // A count of zero or less runs nothing and gives an empty result. It also guarantees that `ran`
  // is at least 1 when the average is divided by it below.
  if (count <= 0) {
    set_result(interp, "");
    return RC_OK;
  }
  std::string script(values[0]);
  int code = RC_OK;
  int64_t ran = 0;
  uint64_t start = clk::monotonic_us();
  // Any code but RC_OK ends the loop, and the run that returned it is already counted. The average
  // is therefore taken over the runs made, not the runs asked for.
  while (ran < count) {
    code = eval(interp, script);
    ran++;
    if (code != RC_OK) break;
  }
  uint64_t end = clk::monotonic_us();
  // Rounded to the nearest microsecond: 1000 us over 3 runs gives 333.
  int64_t per = std::llround(static_cast<double>(end - start) / static_cast<double>(ran));
  if (info)
    con::write(strprintf("Exit code:%i (%s) start:%lu ms end:%lu ms diff:%li ms iters:%i\r\n", code,
                         code_name_plain(code), static_cast<unsigned long>(start / 1000),
                         static_cast<unsigned long>(end / 1000), static_cast<long>((end - start) / 1000),
                         static_cast<int>(count)));
  // The debug switch overrides -quiet, so the timing line is still written while debugging.
  if (!quiet || interp->sw.debug) con::write(strprintf("%li microsecond(s) per iteration\r\n", static_cast<long>(per)));
  // The timing replaces whatever result the script left, yet the script's own code is returned, so
  // an error in the script still reaches the caller.
  set_result(interp, int_text(per));
  return code;
}

// The first word that is no option decides the work, tested in this order: no value gives the
// current time, a time text becomes a fraction of a day, text that is no number is run as a script
// and timed, and a number is read as a serial. Options are picked out wherever they stand, before
// or after the value.
int cmd_time(Interp* interp, Words args, void*) {
  std::string sep = ":";
  bool noseconds = false, ctime = false;
  std::vector<std::string_view> values;
  for (int i = 1; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-hyphen")) {
      sep = "-";
    } else if (name_is(w, "-separator") && i + 1 < args.size()) {
      // Just the first character is used, and an empty word gives an empty separator, so the
      // fields run together. The index is then moved past the word, or it would be collected as a
      // value. A -separator with no word after it is itself kept as a value.
      sep.assign(args.view(i + 1).substr(0, 1));
      i++;
    } else if (name_is(w, "-noseconds")) {
      noseconds = true;
    } else if (name_is(w, "-ctime")) {
      ctime = true;
    } else {
      values.push_back(w);
    }
  }
  if (values.empty()) {
    if (ctime) {
      set_result(interp, int_text(lt::now_seconds()));
      return RC_OK;
    }
    cal::DateTime t = lt::now();
    std::string text = strprintf("%2.2i%s%2.2i", t.hour, sep.c_str(), t.minute);
    if (!noseconds) text += strprintf("%s%2.2i", sep.c_str(), t.second);
    set_result(interp, text);
    return RC_OK;
  }
  std::string_view value = values[0];
  // Tested before the number and script cases, so that 12:30 is converted and not run as a
  // command. cal::parse_time answers with a part of a day, 12:00 giving 0.500000, and with a
  // negative number when the text is not a valid time.
  if (cal::has_time_shape(value)) {
    double fraction = cal::parse_time(value);
    if (fraction < 0) {
      fail(interp, "%s: Invalid time value '%s'", args.c(0), std::string(value).c_str());
      set_result(interp, "0");
      return RC_ERROR;
    }
    set_result(interp, strprintf("%.6f", fraction));
    return RC_OK;
  }
  if (!is_number(value)) return time_script(interp, values);
  double serial = number_value(value);
  if (ctime) {
    // Written as a negated comparison so that a NaN is refused together with serials before 1970.
    if (!(serial >= cal::kSerial1970)) return fail(interp, "time: Invalid C epoch time: %f < 25569", serial);
    // The added 0.000000002 day is about 0.00017 second. It keeps floor from dropping a second
    // when a serial lies a hair below a whole one. For example, 25570.5 is 1.5 days after 25569
    // and gives 129600.
    double seconds = std::floor((serial + 0.000000002 - cal::kSerial1970) * 86400.0);
    set_result(interp, int_text(real_to_int(seconds)));
    return RC_OK;
  }
  int64_t h, m, s;
  time_of_fraction(serial, &h, &m, &s);
  // Just the part after the point counts here, so the day is ignored. Hours pass 23 when the
  // fraction rounds up to a full day in time_of_fraction.
  if (h > 23) return time_out_of_range(interp, args.c(0), serial, h, m, s);
  set_result(interp, strprintf("%2.2i:%2.2i:%2.2i", static_cast<int>(h), static_cast<int>(m), static_cast<int>(s)));
  return RC_OK;
}

// ---- date ---------------------------------------------------------------------

struct DateOptions {
  bool list = false, notime = false, longmonth = false;
  char sep = '/';  // '\0': none
  // A view into the command's own words, so these options must not outlive the call that parsed
  // them.
  std::string_view format;
  // Kept apart from the text, because an empty format word is still a format that was given.
  bool has_format = false;
};

// -list wins over the separator, and a separator of '\0' packs the date. For 15 January 2024 at
// 06:00 the forms are "2024/01/15 06:00:00" by default, "2024 01 15 06 00 00" with -list and
// "20240115 06:00:00" with no separator. -longmonth puts the first three letters of the month name
// in place of its number.
std::string date_form(const DateOptions& o, const cal::SerialParts& p) {
  long long y = p.date.year, m = p.date.month, d = p.date.day;
  // The table is indexed from 0, so the month must already be 1 to 12; here it comes from
  // cal::split_serial, which has accepted the serial.
  const char* mon = cal::kMonthNames[p.date.month - 1];
  std::string out;
  if (o.longmonth && o.list)
    out = strprintf("%4.4lld %3.3s %2.2lld", y, mon, d);
  else if (o.longmonth && o.sep)
    out = strprintf("%4.4lld%c%3.3s%c%2.2lld", y, o.sep, mon, o.sep, d);
  else if (o.longmonth)
    out = strprintf("%4.4lld%3.3s%2.2lld", y, mon, d);
  else if (o.list)
    out = strprintf("%4.4lld %2.2lld %2.2lld", y, m, d);
  else if (o.sep)
    out = strprintf("%4.4lld%c%2.2lld%c%2.2lld", y, o.sep, m, o.sep, d);
  else
    out = strprintf("%4.4lld%2.2lld%2.2lld", y, m, d);
  // -separator changes the date alone: the time keeps its colons, or blanks with -list.
  if (!o.notime)
    out += strprintf(o.list ? " %2.2lld %2.2lld %2.2lld" : " %2.2lld:%2.2lld:%2.2lld", static_cast<long long>(p.hour),
                     static_cast<long long>(p.minute), static_cast<long long>(p.second));
  return out;
}

int date_of_serial(Interp* interp, Words args, const DateOptions& o, double serial) {
  cal::SerialParts p;
  // The two checks come before any formatting: split_serial refuses a serial it cannot turn into a
  // date, and an hour above 23 is reported as a time error instead of being printed or handed to
  // lt::from_fields.
  if (!cal::split_serial(serial, &p)) return outside_range(interp, args.c(0), serial);
  if (p.hour > 23) return time_out_of_range(interp, args.c(0), serial, p.hour, p.minute, p.second);
  if (o.has_format) {
    cal::DateTime t = lt::from_fields(p.date.year, p.date.month, p.date.day, static_cast<int>(p.hour),
                                      static_cast<int>(p.minute), static_cast<int>(p.second));
    set_result(interp, kept(cal::format_date(o.format, t)));
  } else {
    set_result(interp, date_form(o, p));
  }
  return RC_OK;
}

int date_of_text(Interp* interp, Words args, const std::vector<std::string_view>& values) {
  // cmd_date does not know these four words as options, so `date -year` arrives here with -year as
  // its value. They answer about today, and any date text beside them is not read. If several are
  // given, the first in the order year, month, day, yday wins.
  if (has_option(args, 1, "-year") || has_option(args, 1, "-month") || has_option(args, 1, "-day") ||
      has_option(args, 1, "-yday")) {
    cal::DateTime now = lt::now();
    // yday counts from 0, so 1 is added and 1 January is reported as day 1.
    int64_t v = has_option(args, 1, "-year")    ? now.year
                : has_option(args, 1, "-month") ? now.month
                : has_option(args, 1, "-day")   ? now.day
                                                : now.yday + 1;
    set_result(interp, int_text(v));
    return RC_OK;
  }
  std::string date, time;
  split_date_time(values[0], values.size() > 1 ? values[1] : std::string_view(), &date, &time);
  // With no date the serial is 0, so a time alone gives a bare fraction: 06:00 gives 0.2500000000.
  // The truncation drops any time of day that cal::parse_date returned, since the time is added
  // separately below.
  double serial = date.empty() ? 0 : std::trunc(cal::parse_date(date));
  if (!in_serial_range(serial)) return outside_range(interp, args.c(0), serial);
  double fraction = 0;
  if (!time.empty()) {
    fraction = cal::parse_time(time);
    if (fraction < 0) return fail(interp, "%s: %s time value in '%s'", args.c(0), "Invalid", time.c_str());
  }
  if (has_option(args, 1, "-ctime")) {
    int64_t day_seconds = std::llround(fraction * 86400.0);
    // Whole days since 1970 plus the seconds of the day: 15 January 2024 is serial 45306, so
    // (45306 - 25569) * 86400 = 1705276800 at midnight. No time zone offset is applied, unlike
    // date_to_ctime, which goes through lt::to_seconds. Dates before 1970 come out negative.
    set_result(interp, int_text((static_cast<int64_t>(serial) - cal::kSerial1970) * 86400 + day_seconds));
    return RC_OK;
  }
  // Midnight, or no time at all, gives a plain whole number with no decimals.
  if (fraction == 0) {
    set_result(interp, int_text(static_cast<int64_t>(serial)));
    return RC_OK;
  }
  // For days before the epoch the fraction is subtracted, so that the whole part still names the
  // day: day -2 at 06:00 becomes -2.25. Adding would give -1.75, whose whole part is day -1.
  // time_of_fraction reads such a value back as 06:00:00.
  set_result(interp, strprintf("%.10f", serial < 0 ? serial - fraction : serial + fraction));
  return RC_OK;
}

int cmd_date(Interp* interp, Words args, void*) {
  DateOptions o;
  std::vector<std::string_view> values;
  for (int i = 1; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-list")) {
      o.list = true;
    } else if (name_is(w, "-separator") && i + 1 < args.size()) {
      std::string_view s = args.view(++i);
      // An empty word, {} or a word starting with 0 means no separator; otherwise the first
      // character is taken and the rest ignored.
      o.sep = (s.empty() || name_is(s, "{}") || s[0] == '0') ? '\0' : s[0];
    } else if (name_is(w, "-format") && i + 1 < args.size()) {
      o.format = args.view(++i);
      o.has_format = true;
    } else if (name_is(w, "-notime")) {
      o.notime = true;
    } else if (name_is(w, "-longmonth")) {
      o.longmonth = true;
    } else {
      values.push_back(w);
    }
  }
  // With no value the answer is today's date without the time, and of the options read above the
  // separator alone shapes it.
  if (values.empty()) {
    cal::DateTime t = lt::now();
    long long y = t.year;
    if (o.sep)
      set_result(interp, strprintf("%4.4lld%c%2.2i%c%2.2i", y, o.sep, t.month, o.sep, t.day));
    else
      set_result(interp, strprintf("%4.4lld%2.2i%2.2i", y, t.month, t.day));
    return RC_OK;
  }
  std::string_view value = values[0];
  // A number is a serial to be printed as a date, while 20240115 falls through to the text path
  // and becomes a serial. The two directions of the command part at this test.
  if (is_number(value) && !is_compact_date(value)) return date_of_serial(interp, args, o, number_value(value));
  if (name_is(value, "now", NameCase::ignore)) {
    // lt::now also fills in the part of the current second, which serial_of adds, so two calls
    // within one second can give different serials.
    double fraction = 0;
    cal::DateTime t = lt::now(&fraction);
    if (o.has_format)
      set_result(interp, kept(cal::format_date(o.format, t)));
    else
      set_result(interp, strprintf("%15.10f", serial_of(t, fraction)));
    return RC_OK;
  }
  return date_of_text(interp, args, values);
}

// ---- serials and seconds ---------------------------------------------------------

int cmd_dateserial(Interp* interp, Words args, void*) {
  std::vector<std::string> words;
  // A single word holding blanks is split here, so one quoted argument works like separate ones.
  // Runs of blanks produce no empty words, and an argument of nothing but blanks leaves `words`
  // empty.
  if (args.size() == 2 && args.view(1).find(' ') != std::string_view::npos) {
    std::string_view all = args.view(1);
    size_t i = 0;
    while (i < all.size()) {
      size_t j = all.find(' ', i);
      if (j == std::string_view::npos) j = all.size();
      if (j > i) words.emplace_back(all.substr(i, j - i));
      i = j + 1;
    }
  } else {
    for (int i = 1; i < args.size(); i++) words.emplace_back(args.view(i));
  }
  // year, month, day, hour, minute, second: defaults and ranges.
  int64_t field[6] = {0, 1, 1, 0, 0, 0};
  // Inclusive limits in the same order as `field`. The year may be 0 here so that it gets its own
  // "Year 0" message further down.
  static const int64_t kLow[6] = {0, 1, 1, 0, 0, 0};
  static const int64_t kHigh[6] = {9999, 12, 31, 23, 59, 59};
  // Words beyond the sixth are ignored. An empty word, or one starting with "-", keeps the default
  // of its place: "2024 - 15" means 15 January 2024. A negative number is skipped in the same way,
  // not reported as out of range.
  for (size_t i = 0; i < words.size() && i < 6; i++) {
    const std::string& w = words[i];
    if (w.empty() || w[0] == '-') continue;
    int64_t v = read_decimal(w);
    if (v < kLow[i] || v > kHigh[i]) return fail(interp, "%s: %s argument '%s'", args.c(0), "Invalid", w.c_str());
    field[i] = v;
  }
  // Year 0 is also the default, so this catches a year that was left out or skipped. `words` may
  // be empty at this point, hence the guard before its first entry is read.
  if (field[0] == 0)
    return fail(interp, "%s: %s argument '%s'", args.c(0), "Year 0", words.empty() ? "" : words[0].c_str());
  double serial = static_cast<double>(
      cal::day_number(field[0], static_cast<int>(field[1]), static_cast<int>(field[2])) - cal::kDayNumberOffset);
  double fraction = (field[3] * 3600.0 + field[4] * 60.0 + field[5]) / 86400.0;
  // The same sign rule as in date_of_text, so both commands give one serial for one moment: 2024 1
  // 15 6 gives 45306.2500000000.
  set_result(interp, strprintf("%.10f", serial < 0 ? serial - fraction : serial + fraction));
  return RC_OK;
}

int cmd_date_to_ctime(Interp* interp, Words args, void*) {
  // Fields outside their ranges stay as a zero-filled calendar record has
  // them: year 1900, January, day 0 (the last of the month before), 0 hours.
  auto word = [&](int i) { return i < args.size() ? args.view(i) : std::string_view(); };
  auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
  int64_t year = read_decimal(word(1));
  int64_t month = read_decimal(word(2));
  // A month that is no number from 1 to 12 is tried as a name. If that fails too, the range test
  // in the call below falls back to January.
  if (!in(month, 1, 12)) month = cal::month_of_name(word(2));
  int64_t day = read_decimal(word(3)), hour = read_decimal(word(4));
  int64_t minute = read_decimal(word(5)), second = read_decimal(word(6));
  int64_t seconds = -1;
  bool ok = lt::to_seconds(in(year, 1, INT32_MAX) ? year : 1900, in(month, 1, 12) ? static_cast<int>(month) : 1,
                           in(day, 1, 31) ? static_cast<int>(day) : 0, in(hour, 0, 24) ? static_cast<int>(hour) : 0,
                           in(minute, 0, 60) ? static_cast<int>(minute) : 0,
                           in(second, 0, 60) ? static_cast<int>(second) : 0, &seconds);
  // Seconds since 1970 are unsigned here: earlier dates do not convert.
  if (!ok || seconds < 0) {
    fail(interp, "%s: Error in date conversion", args.c(0));
    // The result is set to 0 after fail has reported, and the error code is still returned.
    set_result(interp, "0");
    return RC_ERROR;
  }
  set_result(interp, uint_text(static_cast<uint64_t>(seconds)));
  return RC_OK;
}

// A serial outside 1970 to the last date, or one that does not convert, gives -1 as an ordinary
// result; the command itself still succeeds. A NaN fails the range test and takes the same way
// out.
int cmd_double_to_ctime(Interp* interp, Words args, void*) {
  double serial = read_real(args.view(1));
  int64_t seconds = -1;
  if (serial >= cal::kSerial1970 && serial <= cal::kLastSerial) {
    double whole;
    double fraction = std::modf(serial, &whole);
    cal::Ymd d;
    // The time of day is passed whole as the seconds argument, 0.25 as 21600, with hour and minute
    // 0. lt::to_seconds must therefore go on accepting seconds far above 59. A failed conversion
    // puts -1 back, whatever the call may have stored.
    if (cal::date_of_day_number(static_cast<int64_t>(whole) + cal::kDayNumberOffset, &d) &&
        !lt::to_seconds(d.year, d.month, d.day, 0, 0, static_cast<int>(std::llround(fraction * 86400.0)), &seconds))
      seconds = -1;
  }
  set_result(interp, int_text(seconds));
  return RC_OK;
}

int cmd_ctime_to_double(Interp* interp, Words args, void*) {
  // Plain arithmetic with no time zone offset: 129600 seconds are 1.5 days, which gives 25570.5.
  set_result(interp, real_text(read_real(args.view(1)) / 86400.0 + cal::kSerial1970));
  return RC_OK;
}

int cmd_iso_to_double(Interp* interp, Words args, void*) {
  double serial = cal::parse_date(args.view(1));
  // The marker value is compared before anything else is done with the number, as it would
  // otherwise be printed like a serial.
  if (serial == cal::kNotADate) return fail(interp, "%s: Invalid date '%s'", args.c(0), args.c(1));
  set_result(interp, strprintf("%f", serial));
  return RC_OK;
}

// Follows the same split between serials and text as cmd_date, but answers true or false and
// reports no error for a bad value.
int cmd_is_date(Interp* interp, Words args, void*) {
  std::string_view w1 = args.view(1);
  bool yes = false;
  if (w1.empty()) {
    yes = false;
  } else if (is_number(w1) && !is_compact_date(w1)) {
    double v = number_value(w1);
    // The lower limit is the serial whose day number is 0, while the text path below tests with
    // in_serial_range.
    yes = v >= -static_cast<double>(cal::kDayNumberOffset) && v <= cal::kLastSerial;
  } else {
    std::string date, time;
    split_date_time(w1, args.size() > 2 ? args.view(2) : std::string_view(), &date, &time);
    double serial = date.empty() ? 0 : cal::parse_date(date);
    double fraction = time.empty() ? 0 : cal::parse_time(time);
    // One part is enough: a time alone is tested with serial 0. The marker for a failed parse is
    // compared before the truncation, while the value is still exactly what cal::parse_date
    // returned.
    yes = (!date.empty() || !time.empty()) && serial != cal::kNotADate && fraction >= 0 &&
          in_serial_range(std::trunc(serial));
  }
  set_result(interp, bool_text(yes));
  return RC_OK;
}

int cmd_is_leapyear(Interp* interp, Words args, void*) {
  set_result(interp, bool_text(cal::is_leap_year(read_decimal(args.view(1)))));
  return RC_OK;
}

int cmd_day_of_week(Interp* interp, Words args, void*) {
  // The words come as day, month, year, the reverse of dateserial.
  int64_t day = read_decimal(args.view(1)), month = read_decimal(args.view(2)), year = read_decimal(args.view(3));
  // The month keys cover January to December only.
  if (day < 1 || month < 1 || month > 12 || year < 1000 || year > 4099)
    return fail(interp, "%s: Invalid argument", args.c(0));
  set_result_int(interp, cal::day_of_week(static_cast<int>(day), static_cast<int>(month), year));
  return RC_OK;
}

int cmd_is_dst(Interp* interp, Words args, void*) {
  if (args.size() == 1) {
    set_result(interp, bool_text(lt::dst_now()));
    return RC_OK;
  }
  std::string_view o = args.view(1);
  if (name_is(o, "-bias")) {
    // The sign is turned round before the division: -3600 from lt::zone_west gives 60. The -offset
    // value below keeps its sign.
    set_result(interp, int_text(-lt::zone_west() / 60));
    return RC_OK;
  }
  if (name_is(o, "-offset")) {
    set_result(interp, int_text(lt::daylight_bias() / 60));
    return RC_OK;
  }
  if (name_is(o, "-standardname")) {
    set_result(interp, lt::standard_name());
    return RC_OK;
  }
  if (name_is(o, "-daylightname")) {
    set_result(interp, lt::daylight_name());
    return RC_OK;
  }
  // The row allows one word after the name; which words are taken is for
  // the word to say, so an unknown one gets the count report here.
  return arg_check(interp, args);
}

// ---- clock --------------------------------------------------------------------

// The clock format extensions: %o (either case) the day's ordinal suffix, %D
// the day and %N the month without padding; "%%" stays for strftime.
std::string clock_pattern(std::string_view pattern, const cal::DateTime& t) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); i++) {
    char c = pattern[i];
    // A "%" at the very end has no letter to go with it and is copied unchanged.
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    char n = pattern[++i];
    if (n == 'o' || n == 'O') {
      out += cal::format_date("S", t);
    } else if (n == 'D') {
      out += std::to_string(t.day);
    } else if (n == 'N') {
      out += std::to_string(t.month);
    } else {
      // Other pairs are copied as two characters and both are consumed. That keeps "%%D" as a
      // literal percent sign followed by D, instead of reading its second "%" as the start of %D.
      // The %D handled above replaces the one strftime has.
      out += c;
      out += n;
    }
  }
  return out;
}

int clock_clicks(Interp* interp, Words) {
  set_result(interp, uint_text(lt::process_ms()));
  return RC_OK;
}

int clock_seconds(Interp* interp, Words) {
  set_result(interp, int_text(lt::now_seconds()));
  return RC_OK;
}

int clock_milliseconds(Interp* interp, Words) {
  set_result(interp, uint_text(lt::now_ms()));
  return RC_OK;
}

// `clock format seconds|now ?-format pattern?`: a wrong shape gets the
// subcommand's own usage report, not the count report.
int clock_format(Interp* interp, Words args) {
  const int argc = args.size();
  // The count includes `clock` and `format`: 3 words are the seconds alone, 5 add -format and its
  // pattern.
  bool shape = argc == 3 || (argc == 5 && name_is(args.view(3), "-format"));
  int64_t seconds = 0;
  if (shape) {
    if (name_is(args.view(2), "now", NameCase::ignore))
      seconds = lt::now_seconds();
    else
      seconds = read_int(args.view(2));
  }
  // Negative seconds get the same usage report as a wrong shape. The percent signs are doubled
  // because the text is itself a format string.
  if (!shape || seconds < 0)
    return fail(interp, "clock: clock format <seconds|now> -format \"%%Y-%%m-%%dT%%H:%%M:%%S\"");
  cal::DateTime t;
  lt::from_seconds(seconds, &t);
  // The extensions are expanded first, from the same seconds that strftime_local then formats, so
  // both passes describe one moment.
  std::string pattern = clock_pattern(argc == 5 ? args.view(4) : "%a %b %d %H:%M:%S %Y", t);
  set_result(interp, lt::strftime_local(pattern.c_str(), seconds));
  return RC_OK;
}

// The date and time of `clock scan`; 0 or the error number.
int clock_scan_text(const std::string& text, int64_t* out) {
  // The numbers returned are 1 for the year, 2 for the day, 3 for the month, 4 for a date of two
  // pieces without a slash, and 5 for another wrong shape, a bad time or a failed conversion.
  std::string date = text, time;
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    // The time starts after the last blank before the first colon: "15 Jan 2024 10:30" splits into
    // "15 Jan 2024" and "10:30". With no such blank the whole text is the time and the date is
    // empty.
    size_t blank = text.rfind(' ', colon);
    date = blank == std::string::npos ? std::string() : text.substr(0, blank);
    time = blank == std::string::npos ? text : text.substr(blank + 1);
  }
  auto digits = [](const std::string& s) { return ascii_all_digits(s); };
  // Runs of separators count as one, so no piece is empty. After the last piece `i` becomes npos,
  // and the next search then ends the loop.
  auto pieces = [](const std::string& s, const char* seps) {
    std::vector<std::string> v;
    size_t i = 0;
    while ((i = s.find_first_not_of(seps, i)) != std::string::npos) {
      size_t j = s.find_first_of(seps, i);
      v.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
      i = j;
    }
    return v;
  };
  // Today fills in what the text leaves out: a time alone falls on today, and "1/15" takes the
  // current year.
  cal::DateTime today = lt::now();
  int64_t year = today.year, month = today.month, day = today.day;
  std::vector<std::string> p = pieces(date, " \t");
  if (!p.empty()) {
    size_t slashes = std::count(date.begin(), date.end(), '/');
    std::string day_word, month_word, year_word;
    if (slashes == 1 || slashes == 2) {
      p = pieces(date, "/ \t");
      if (p.size() != slashes + 1) return 5;
      // With slashes the month comes first, as in 1/15/2024, unless the second piece is not all
      // digits: 15/Jan/2024 is read with the day first.
      bool named = !digits(p[1]);
      day_word = named ? p[0] : p[1];
      month_word = named ? p[1] : p[0];
      if (slashes == 2) year_word = p[2];
    } else if (slashes == 0) {
      // Without slashes the order is day, month, year, parted by blanks or hyphens, and all three
      // are required.
      p = pieces(date, " \t-");
      if (p.size() == 2) return 4;
      if (p.size() != 3) return 5;
      day_word = p[0];
      month_word = p[1];
      year_word = p[2];
    } else {
      return 5;
    }
    if (!year_word.empty()) {
      if (!digits(year_word) || year_word.size() > 4) return 1;
      year = read_decimal(year_word);
      // One or two digits are given a century: 50 becomes 1950 and 49 becomes 2049. The form
      // without slashes then refuses years before 1970, so "1 Jan 60" ends with error 1 while
      // 1/1/60 passes this step.
      if (year_word.size() <= 2) year += year >= 50 ? 1900 : 2000;
      if (slashes == 0 && year < 1970) return 1;
      if (year < 1) return 1;
    }
    if (!digits(day_word) || day_word.size() > 2) return 2;
    day = read_decimal(day_word);
    if (day < 1 || day > 31) return 2;
    month = digits(month_word) ? read_decimal(month_word) : cal::month_of_name(month_word);
    if (month < 1 || month > 12) return 3;
  }
  int64_t h = 0, m = 0, s = 0;
  if (!time.empty()) {
    double fraction = cal::parse_time(time);
    if (fraction < 0) return 5;
    // Rounding to whole seconds comes before the split, so that a fraction slightly too small does
    // not lose a second: 10:30 is 0.4375, giving 37800 and then 10, 30 and 0.
    int64_t secs = std::llround(fraction * 86400.0);
    h = secs / 3600;
    m = secs % 3600 / 60;
    s = secs % 60;
  }
  if (!lt::to_seconds(year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(h), static_cast<int>(m),
                      static_cast<int>(s), out))
    return 5;
  return 0;
}

int clock_scan(Interp* interp, Words args) {
  if (args.size() < 3) return fail(interp, "clock scan: <date-string>");
  std::string text(args.view(2));
  // The remaining words are joined with single blanks, so a date and time need no quotes.
  for (int i = 3; i < args.size(); i++) (text += ' ') += args.view(i);
  int64_t seconds = 0;
  if (int err = clock_scan_text(text, &seconds))
    return fail(interp, "clock scan: Error %li in date %s'", static_cast<long>(err), text.c_str());
  set_result(interp, int_text(seconds));
  return RC_OK;
}

int clock_split(Interp* interp, Words args) {
  const int argc = args.size();
  int64_t total = argc > 2 ? read_int(args.view(2)) : -1;
  // At least one variable name is required, and a total below zero is refused; -1 stands for a
  // missing total. The seconds place, word 6, may be left out but not skipped with "-".
  if (argc < 4 || total < 0 || (argc > 6 && name_is(args.view(6), "-")))
    return fail(interp, "%s %s: Error", args.c(0), args.c(1));
  // Days, hours, minutes and seconds, in the order of the variable words: 93784 gives 1, 2, 3 and
  // 4. Days have no upper limit of their own.
  const int64_t parts[4] = {total / 86400, total % 86400 / 3600, total % 3600 / 60, total % 60};
  int last = argc < 7 ? argc : 7;
  // All names are checked before the first one is set, so a name already in use stops the command
  // with no variable changed.
  for (int i = 3; i < last; i++) {
    if (!name_is(args.view(i), "-") && get_var(interp, args.view(i)))
      return fail(interp, "%s: Variable '%s' already exists", "clock split", args.c(i));
  }
  int set = 0;
  for (int i = 3; i < last; i++) {
    if (name_is(args.view(i), "-")) continue;
    // A variable that could not be set is left out of the count and does not stop the others; the
    // count is the command's result.
    if (set_var(interp, args.view(i), int_text(parts[i - 3])) == 0) set++;
  }
  set_result_int(interp, set);
  return RC_OK;
}

using ClockFn = int (*)(Interp* interp, Words args);

// Each subcommand checks the shape of its own words (format, scan and split
// answer a wrong shape with their own usage report).
constexpr auto kClockSubs = make_subcommands<ClockFn>({
    {"clicks", clock_clicks, 2, kAnyWords},
    {"seconds", clock_seconds, 2, kAnyWords},
    {"milliseconds", clock_milliseconds, 2, kAnyWords},
    {"format", clock_format, 2, kAnyWords},
    {"scan", clock_scan, 2, kAnyWords},
    {"split", clock_split, 2, kAnyWords},
});

int cmd_clock(Interp* interp, Words args, void*) {
  const auto* row = kClockSubs.find(args.view(1));
  if (!row) return fail(interp, "clock: clock clicks|seconds|milliseconds|format seconds");
  // When the number of words does not suit the row, words_fit has put the return value in `code`,
  // and the subcommand is not run.
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  return row->fn(interp, args);
}

// The two numbers are the least and greatest count of words, the command name included. The
// handlers rely on the minimum: cmd_clock reads word 1 and cmd_day_of_week words 1 to 3 without
// testing args.size(), so lowering a minimum needs a check in the handler.
const CommandDef kDefs[] = {
    {"clock", cmd_clock, 2, kAnyWords, "clock subcommand ?arg ...?"},
    {"ctime_to_double", cmd_ctime_to_double, 2, 2, "ctime_to_double seconds"},
    {"date", cmd_date, 1, kAnyWords, "date ?value? ?options?"},
    {"date_to_ctime", cmd_date_to_ctime, 2, kAnyWords, "date_to_ctime year ?month? ?day? ?hour? ?minute? ?second?"},
    {"dateserial", cmd_dateserial, 2, kAnyWords, "dateserial year ?month? ?day? ?hour? ?minute? ?second?"},
    {"day_of_week", cmd_day_of_week, 4, kAnyWords, "day_of_week day month year"},
    {"double_to_ctime", cmd_double_to_ctime, 2, 2, "double_to_ctime serial"},
    {"is_date", cmd_is_date, 2, kAnyWords, "is_date text ?text?"},
    {"is_dst", cmd_is_dst, 1, 2, "is_dst ?option?"},
    {"is_leapyear", cmd_is_leapyear, 2, kAnyWords, "is_leapyear year"},
    {"iso_to_double", cmd_iso_to_double, 2, kAnyWords, "iso_to_double text"},
    {"time", cmd_time, 1, kAnyWords, "time ?value? ?options?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyDates, kDefs);

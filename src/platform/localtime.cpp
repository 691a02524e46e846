#include "platform/localtime.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace lt {

namespace {

void fill(const tm& t, cal::DateTime* out) {
  out->year = static_cast<int64_t>(t.tm_year) + 1900;
  out->month = t.tm_mon + 1;
  out->day = t.tm_mday;
  out->hour = t.tm_hour;
  out->minute = t.tm_min;
  out->second = t.tm_sec;
  out->wday = t.tm_wday;
  out->yday = t.tm_yday;
  out->dst = t.tm_isdst > 0;
  out->zone_west = timezone;
  out->dst_bias = out->dst ? t.tm_gmtoff + timezone : 0;
  const char* name = tzname[0];
  out->zone_name = name ? name : "";
}

bool local(int64_t seconds, tm* out) {
  tzset();
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

// mktime with daylight saving left to the C library. A conversion that
// fails leaves the weekday untouched, which tells it from a valid -1.
bool make_time(tm* t, int64_t* out) {
  tzset();
  t->tm_isdst = -1;
  t->tm_wday = -1;
  time_t r = mktime(t);
  if (t->tm_wday == -1) return false;
  *out = static_cast<int64_t>(r);
  return true;
}

bool fields_to_tm(int64_t year, int month, int day, int hour, int minute, int second, tm* t) {
  *t = tm{};
  if (year - 1900 < INT32_MIN / 2 || year - 1900 > INT32_MAX / 2) return false;
  t->tm_year = static_cast<int>(year - 1900);
  t->tm_mon = month - 1;
  t->tm_mday = day;
  t->tm_hour = hour;
  t->tm_min = minute;
  t->tm_sec = second;
  return true;
}

}  // namespace

int64_t now_seconds() { return static_cast<int64_t>(time(nullptr)); }

uint64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool from_seconds(int64_t seconds, cal::DateTime* out) {
  tm t{};
  if (!local(seconds, &t)) return false;
  fill(t, out);
  out->epoch = seconds;
  return true;
}

cal::DateTime now(double* fraction) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  cal::DateTime d;
  from_seconds(static_cast<int64_t>(ts.tv_sec), &d);
  if (fraction) *fraction = static_cast<double>(ts.tv_nsec) / 1e9;
  return d;
}

bool to_seconds(int64_t year, int month, int day, int hour, int minute, int second, int64_t* out) {
  tm t;
  if (!fields_to_tm(year, month, day, hour, minute, second, &t)) return false;
  return make_time(&t, out);
}

cal::DateTime from_fields(int64_t year, int month, int day, int hour, int minute, int second) {
  cal::DateTime d;
  d.year = year;
  d.month = month;
  d.day = day;
  d.hour = hour;
  d.minute = minute;
  d.second = second;
  cal::complete_weekday(&d);
  tm t;
  int64_t secs = 0;
  if (fields_to_tm(year, month, day, hour, minute, second, &t) && make_time(&t, &secs)) {
    d.epoch = secs;
    d.dst = t.tm_isdst > 0;
    d.dst_bias = d.dst ? t.tm_gmtoff + timezone : 0;
  } else {
    // Beyond what the C library converts: standard time, counted by hand.
    d.epoch = (cal::day_number(year, month, day) - cal::day_number(1970, 1, 1)) * 86400 + hour * 3600 + minute * 60 +
              second + timezone;
  }
  d.zone_west = timezone;
  d.zone_name = tzname[0] ? tzname[0] : "";
  return d;
}

bool dst_now() {
  tm t{};
  return local(now_seconds(), &t) && t.tm_isdst > 0;
}

int64_t zone_west() {
  tzset();
  return timezone;
}

int64_t daylight_bias() {
  // Daylight time falls in January in the south and in July in the north.
  tm now_tm{};
  if (!local(now_seconds(), &now_tm)) return 0;
  for (int month : {1, 7}) {
    tm t{};
    t.tm_year = now_tm.tm_year;
    t.tm_mon = month - 1;
    t.tm_mday = 1;
    t.tm_hour = 12;
    int64_t ignored;
    if (make_time(&t, &ignored) && t.tm_isdst > 0) return t.tm_gmtoff + timezone;
  }
  return 0;
}

std::string standard_name() {
  tzset();
  return tzname[0] ? tzname[0] : "";
}

std::string daylight_name() {
  tzset();
  return daylight && tzname[1] ? tzname[1] : "";
}

std::string strftime_local(const char* pattern, int64_t seconds) {
  tm t{};
  if (!local(seconds, &t) || !*pattern) return std::string();
  // strftime answers 0 both for a short buffer and for an empty text: grow
  // the buffer a few times, then take the text as empty.
  size_t limit = strlen(pattern) * 64 + 256;
  for (size_t size = 128; size <= limit; size *= 2) {
    std::string out(size, '\0');
    size_t n = strftime(out.data(), size, pattern, &t);
    if (n > 0) {
      out.resize(n);
      return out;
    }
  }
  return std::string();
}

uint64_t process_ms() {
  // The process's start, in clock ticks since boot, is field 22 of
  // /proc/self/stat; the fields after the command name start at field 3.
  std::ifstream f("/proc/self/stat");
  std::string line;
  std::getline(f, line);
  size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; i++) {}
  long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return 0;
  uint64_t start_ms = std::strtoull(field.c_str(), nullptr, 10) * 1000u / static_cast<uint64_t>(ticks_per_second);
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  uint64_t now_boot = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return now_boot > start_ms ? now_boot - start_ms : 0;
}

}  // namespace lt

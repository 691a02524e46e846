// Local time: the bridge between seconds since 1970 and the local calendar
// of the process's time zone (the TZ variable when set, else the system's
// zone), and the zone's offsets and names. Times are 64-bit throughout.
#pragma once

#include <cstdint>
#include <string>

#include "support/calendar.h"

namespace lt {

// Seconds since 1970 now (UTC), and milliseconds.
int64_t now_seconds();
uint64_t now_ms();

// The local record of a moment. False when the C library cannot convert it.
bool from_seconds(int64_t seconds, cal::DateTime* out);
// The local record of the current moment; *fraction (when given) receives
// the part of the current second that has passed.
cal::DateTime now(double* fraction = nullptr);

// Local calendar fields (month 1..12) to seconds since 1970, the C library
// deciding whether daylight time applies. Fields out of range roll over the
// way the C library normalises them (day 0 is the last day of the month
// before). False when the C library cannot convert them.
bool to_seconds(int64_t year, int month, int day, int hour, int minute, int second, int64_t* out);

// The record of local calendar fields as they stand (month 1..12), with the
// weekday, day of the year, daylight flag, offsets and seconds since 1970
// that the local-time conversion gives them.
cal::DateTime from_fields(int64_t year, int month, int day, int hour, int minute, int second);

// Whether daylight time is in effect now.
bool dst_now();
// The standard offset of the zone, seconds west of UTC.
int64_t zone_west();
// The seconds daylight time adds to standard time in this zone (0 when the
// zone keeps no daylight time this year).
int64_t daylight_bias();
// The zone's standard and daylight names ("" when the zone has none).
std::string standard_name();
std::string daylight_name();

// The C library's time formatter applied to the local time of a moment, at
// whatever length the text needs.
std::string strftime_local(const char* pattern, int64_t seconds);

// Milliseconds since the process started.
uint64_t process_ms();

}  // namespace lt

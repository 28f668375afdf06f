// Dates and times as the kit's callers hand them around: a TDateTime is a
// count of days since 1899-12-30 00:00, the time of day as the fraction
// (0.5 is noon); 0 means "no date".
#pragma once

#include <cstdint>

namespace vellumo {

using TDateTime = double;

struct TDateTimeParts {
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// The date of the parts (month 1..12, day 1..31; no range checks beyond what
// the calendar arithmetic needs).
TDateTime EncodeDateTime(const TDateTimeParts& Parts);
// The parts of a date, to the nearest second.
TDateTimeParts DecodeDateTime(TDateTime Value);
// The current local date and time.
TDateTime Now();
// A moment in seconds since 1970-01-01 UTC as local date and time, and back.
TDateTime UnixToLocalDateTime(int64_t Seconds);
int64_t LocalDateTimeToUnix(TDateTime Value);

}  // namespace vellumo

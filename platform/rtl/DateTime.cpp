/*
 * Converts between calendar parts, day counts and Unix seconds. Encoding and decoding go through a
 * whole day number counted from 1970 and shifted by kEpochShift, using integer arithmetic only for
 * the calendar. The local-time functions leave the time zone to the C library and pass through the
 * same parts.
 */
#include "platform/rtl/DateTime.h"

#include <cmath>
#include <ctime>

namespace vellumo {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D) {
  // January and February count as months of the previous year, which puts the leap day at the
  // year's end.
  Y -= M <= 2;
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t Yoe = Y - Era * 400;
  const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + Doe - 719468;
}

void CivilFromDays(int64_t Z, int32_t& Y, int32_t& M, int32_t& D) {
  Z += 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t Doe = Z - Era * 146097;
  // Takes out the leap days before dividing, so the last day of an era, 146096, gives year 399 and
  // not 400.
  const int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const int64_t Mp = (5 * Doy + 2) / 153;
  D = static_cast<int32_t>(Doy - (153 * Mp + 2) / 5 + 1);
  M = static_cast<int32_t>(Mp < 10 ? Mp + 3 : Mp - 9);
  Y = static_cast<int32_t>(Yoe + Era * 400 + (M <= 2));
}

// 1899-12-30 is day -25569 of the Unix count.
constexpr int64_t kEpochShift = 25569;

}  // namespace

TDateTime EncodeDateTime(const TDateTimeParts& P) {
  const int64_t Days = DaysFromCivil(P.Year, P.Month, P.Day) + kEpochShift;
  return static_cast<double>(Days) + (P.Hour * 3600.0 + P.Minute * 60.0 + P.Second) / 86400.0;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  TDateTimeParts P;
  if (!std::isfinite(Value) || std::fabs(Value) > 3.0e6) return P;
  int64_t Seconds = std::llround(Value * 86400.0);
  int64_t Days = Seconds / 86400;
  int64_t Rest = Seconds % 86400;
  // Keeps the time of day positive: -0.25 gives -21600 seconds, which becomes day -1 at 18:00.
  if (Rest < 0) {
    Rest += 86400;
    --Days;
  }
  CivilFromDays(Days - kEpochShift, P.Year, P.Month, P.Day);
  P.Hour = static_cast<int32_t>(Rest / 3600);
  P.Minute = static_cast<int32_t>(Rest / 60 % 60);
  P.Second = static_cast<int32_t>(Rest % 60);
  return P;
}

TDateTime UnixToLocalDateTime(int64_t Seconds) {
  const std::time_t T = static_cast<std::time_t>(Seconds);
  std::tm Tm{};
  if (!localtime_r(&T, &Tm)) return 0;
  TDateTimeParts P;
  P.Year = Tm.tm_year + 1900;
  P.Month = Tm.tm_mon + 1;
  P.Day = Tm.tm_mday;
  P.Hour = Tm.tm_hour;
  P.Minute = Tm.tm_min;
  P.Second = Tm.tm_sec;
  return EncodeDateTime(P);
}

int64_t LocalDateTimeToUnix(TDateTime Value) {
  const TDateTimeParts P = DecodeDateTime(Value);
  std::tm Tm{};
  Tm.tm_year = P.Year - 1900;
  Tm.tm_mon = P.Month - 1;
  Tm.tm_mday = P.Day;
  Tm.tm_hour = P.Hour;
  Tm.tm_min = P.Minute;
  Tm.tm_sec = P.Second;
  // A negative value lets mktime work out whether daylight saving time applies.
  Tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&Tm));
}

TDateTime Now() { return UnixToLocalDateTime(static_cast<int64_t>(std::time(nullptr))); }

}  // namespace vellumo

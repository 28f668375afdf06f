#include "pdf/core/util/PDDate.h"

#include "pdf/core/util/kvMethods.h"

namespace vellumo {

void TkvPDDate::ParseDate(const std::string& AString) {
  TkvDateRecord r;  // all 0: a text without "D:" leaves it so
  ParsePDFDate(AString, r);
  FYear = r.Year;
  FMonth = r.Month;
  FDay = r.Day;
  FHour = r.Hour;
  FMinutes = r.Minute;
  FSeconds = r.Second;
}

std::string TkvPDDate::ToString() const {
  return FormatPDFDate(TkvDateRecord{FYear, FMonth, FDay, FHour, FMinutes, FSeconds, 0});
}

}  // namespace vellumo

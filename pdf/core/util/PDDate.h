// TkvPDDate: a PDF date string read into its parts (time zone not kept).
#pragma once

#include <cstdint>
#include <string>

#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDDate : public TkvObject {
 public:
  TkvPDDate() = default;
  // Parses AString ("D:YYYYMMDDHHmmSS..."); without "D:" every field stays 0.
  explicit TkvPDDate(const std::string& AString) { ParseDate(AString); }

  uint16_t GetYear() const { return FYear; }
  uint16_t GetMonth() const { return FMonth; }
  uint16_t GetDay() const { return FDay; }
  uint16_t GetHour() const { return FHour; }
  uint16_t GetMinutes() const { return FMinutes; }
  uint16_t GetSeconds() const { return FSeconds; }
  // The parts are read-only: the setters do nothing.
  void SetYear(uint16_t) {}
  void SetMonth(uint16_t) {}
  void SetDay(uint16_t) {}
  void SetHour(uint16_t) {}
  void SetMinutes(uint16_t) {}
  void SetSeconds(uint16_t) {}

  // "D:" + year unpadded + month, day, hour, minutes, seconds as two digits each.
  std::string ToString() const;

 private:
  void ParseDate(const std::string& AString);

  uint16_t FYear = 0;
  uint16_t FMonth = 0;
  uint16_t FDay = 0;
  uint16_t FHour = 0;
  uint16_t FMinutes = 0;
  uint16_t FSeconds = 0;
};

}  // namespace vellumo

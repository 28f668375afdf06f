// List definitions and overrides of a Word binary document, and the numbers of list
// paragraphs. Definitions hold nine levels (one for a simple list); an override names a
// definition and may restart or reformat levels. Counters run over the document in
// paragraph order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "convert/readers/doc/kvDOCHelper.h"

namespace vellumo::kvconv {

struct TkvLVL {
  int32_t StartAt = 1;
  int32_t Nfc = 0;         // number format
  int32_t Jc = 0;          // 0 left, 1 centre, 2 right
  int32_t IxchFollow = 0;  // after the number: 0 tab, 1 space, 2 nothing
  uint8_t RgbxchNums[9] = {};
  std::vector<TkvPRL> Papx, Chpx;  // operands in the table stream
  std::u16string Text;             // level text; placeholders hold their level (0-8)
};

struct TkvLSTF {
  uint32_t Lsid = 0;
  bool Simple = false;
  std::vector<TkvLVL> Levels;
};

struct TkvLFO {
  uint32_t Lsid = 0;
  int32_t LevelOverrides = 0;
  std::map<int32_t, int32_t> StartAt;  // level -> restart value
  std::map<int32_t, TkvLVL> Formats;   // level -> replacement level
};

// The text of a counter in a number format (empty for a format without digits, such as
// bullets).
std::u16string FormatListNumber(int32_t V, int32_t Nfc);

class TkvDOCLists {
 public:
  // Reads both tables; a damaged table keeps what was read before the damage.
  void Read(const TkvOLESSRoot& Package);
  // The level of override Ilfo (1-based) and level Ilvl, or nullptr.
  const TkvLVL* Level(int32_t Ilfo, int32_t Ilvl) const;
  // Counts the paragraph and returns its number text (the bullet for a bullet level).
  std::u16string NextNumber(int32_t Ilfo, int32_t Ilvl);

  std::vector<TkvLSTF> Definitions;
  std::vector<TkvLFO> Overrides;
  std::map<int32_t, std::map<int32_t, int32_t>> Counting;
  std::vector<std::string> Warnings;

 private:
  const TkvLSTF* Definition(int32_t Ilfo) const;
};

}  // namespace vellumo::kvconv

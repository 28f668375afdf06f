// The tables an RTF reader collects: fonts, colours, the style sheet, lists and list
// overrides. The reader owns them; they hold what was read from the end of their destination
// to the end of the read. Every number taken from the RTF is checked before it indexes one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "richtext/model/rtf/RTFProperties.h"

namespace vellumo::rtf {

// S without leading and trailing blanks (and control characters).
std::u16string QLTrimText(const std::u16string& S);

enum TQLRTFFontFamily : uint8_t {
  rtf_ff_Default,
  rtf_ff_Roman,
  rtf_ff_Swiss,
  rtf_ff_Modern,
  rtf_ff_Script,
  rtf_ff_Decorative,
  rtf_ff_Symbol,
  rtf_ff_BiDi
};

struct TQLRTFFont {
  int32_t Number = 0;
  std::u16string Name;
  TQLRTFFontFamily Family = rtf_ff_Default;
  uint8_t Charset = 1;    // the default character set until fcharset says otherwise
  uint32_t CodePage = 0;  // the font's own code page (cpg), 0 when it names none
};

class TQLRTFFontList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TQLRTFFont& operator[](int I) { return FItems[static_cast<size_t>(I)]; }
  const TQLRTFFont& operator[](int I) const { return FItems[static_cast<size_t>(I)]; }
  TQLRTFFont& Last() { return FItems.back(); }
  void Add(int32_t Number);
  void Clear() { FItems.clear(); }
  // Index of the font numbered Number; else of the font numbered Default; else 0.
  int GetFontIndex(int32_t Number, int32_t Default) const;
  // Drops the " Cyr", " Greek", " Tur", " Baltic" and " CE" suffixes of fonts whose
  // character set they name.
  void CleanNames();

 private:
  std::vector<TQLRTFFont> FItems;
};

class TQLRTFColorList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TColor operator[](int I) const { return FItems[static_cast<size_t>(I)]; }
  TColor& Last() { return FItems.back(); }
  bool IsValidIndex(int32_t I) const { return I >= 0 && I < Count(); }
  // Appends the automatic colour.
  void Add() { FItems.push_back(clWindowText); }
  void RemoveLast() { FItems.pop_back(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TColor> FItems;
};

enum TQLRTFStyleSheetType : uint8_t { rtf_sst_Char, rtf_sst_Par, rtf_sst_Sect, rtf_sst_Table };

struct TQLRTFStyleSheetEntry {
  TQLRTFParaProperties ParaProps;
  TQLRTFCharProperties CharProps;
  bool Additive = false, Hidden = false, QuickAccess = false;
  int32_t Number = 0;
  TQLRTFStyleSheetType StyleType = rtf_sst_Par;
  int32_t BasedOnNumber = -1, NextNumber = -1, LinkNumber = -1;
  int32_t BasedOnIndex = -1, NextIndex = -1, LinkIndex = -1;
  std::u16string Name;
};

class TQLRTFStyleSheet {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TQLRTFStyleSheetEntry& operator[](int I) { return *FItems[static_cast<size_t>(I)]; }
  const TQLRTFStyleSheetEntry& operator[](int I) const { return *FItems[static_cast<size_t>(I)]; }
  TQLRTFStyleSheetEntry& Last() { return *FItems.back(); }
  TQLRTFStyleSheetEntry& Add();
  void Clear();
  // Index of the first entry numbered Number, -1 when none (or Number is negative).
  int GetEntry(int32_t Number) const;
  // As GetEntry, remembering the last answer for the next call.
  int GetParaEntry(int32_t Number);
  int GetCharEntry(int32_t Number);
  // Trims the names and resolves the based-on, next and link numbers to indexes.
  void CalculateLinks();

 private:
  int Cached(int& Cache, int32_t Number);
  std::vector<std::unique_ptr<TQLRTFStyleSheetEntry>> FItems;
  int FLastParaIndex = 0, FLastCharIndex = 0;
};

class TQLRTFListLevel : public TQLRTFCustomMarkerProperties {
 public:
  TQLRTFListLevel() { Reset(); }
  void Reset() override;
  void Assign(const TQLRTFListLevel& Source);

  bool OldStyle = false, Legal = false, NoRestart = false;
  std::u16string Text;
  std::string Numbers;
  std::u16string TextW;
  TQLRTFLevelFollow Follow = rtf_lf_Tab;
  int32_t LeftIndentTw = 0, FirstIndentTw = 0, TabPosTw = -1000;
  bool FFontSizeDefined = false;
  bool FIndentsUpdated = false;
};

// Lists have at most nine levels.
inline constexpr int kRTFMaxListLevels = 9;

class TQLRTFList {
 public:
  int Count() const { return static_cast<int>(FLevels.size()); }
  TQLRTFListLevel& AddLevel();
  TQLRTFListLevel& LastLevel() { return *FLevels.back(); }
  // The level at Index, made from the last defined level when Index lies beyond the defined
  // ones (each further level indented 720 twips more). Null for an index of 9 or more beyond
  // the defined levels, for a negative index, and for a list without levels.
  TQLRTFListLevel* GetLevel(int Index);

  int32_t Id = 0, TemplateId = 0;
  bool Simple = false;
  std::string Name;

 private:
  std::vector<std::unique_ptr<TQLRTFListLevel>> FLevels;
};

class TQLRTFListTable {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TQLRTFList& operator[](int I) { return *FItems[static_cast<size_t>(I)]; }
  TQLRTFList& Add();
  TQLRTFList& Last() { return *FItems.back(); }
  void Clear() { FItems.clear(); }
  int FindListById(int32_t Id) const;

 private:
  std::vector<std::unique_ptr<TQLRTFList>> FItems;
};

struct TQLRTFListOverrideLevel {
  bool UseStart = false;
  int32_t Start = 1;
  bool Used = false;
};

struct TQLRTFListOverride {
  int32_t ListIndex = -1;
  int32_t Number = 0;
  int32_t OverrideCount = 0;
  std::vector<TQLRTFListOverrideLevel> Levels;
};

class TQLRTFListOverrideTable {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TQLRTFListOverride& operator[](int I) { return FItems[static_cast<size_t>(I)]; }
  TQLRTFListOverride& Add() { return FItems.emplace_back(); }
  TQLRTFListOverride& Last() { return FItems.back(); }
  void Clear() { FItems.clear(); }
  int FindOverrideByNumber(int32_t Number) const;

 private:
  std::vector<TQLRTFListOverride> FItems;
};

}  // namespace vellumo::rtf

// What every text, paragraph and list style of a style sheet shares: the entry base with its
// name, base style and standard flag; the collection that owns entries and merges a second
// collection into itself with an index mapping; the property-name sets; the rectangle of four
// real lengths; and the small routines the style classes share (resolution factor, INI keys,
// font strings, CSS point sizes).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/IniFiles.h"
#include "richtext/model/documents/QLClasses.h"
#include "richtext/model/styles/QLStyleUnits.h"

namespace vellumo::rtf {

class TQLStyle;
class TCustomQLInfos;

// Raised by the style classes with a fixed English message.
class EQuilletError : public Exception {
 public:
  using Exception::Exception;
};

// A set of up to 64 members of the enumeration E (bit n is member n).
template <typename E>
class TQLSet {
 public:
  constexpr TQLSet() = default;
  constexpr TQLSet(std::initializer_list<E> Members) {
    for (E m : Members) Bits |= Bit(m);
  }
  static constexpr TQLSet FromBits(uint64_t B) {
    TQLSet s;
    s.Bits = B;
    return s;
  }
  // Members 0 .. Count - 1.
  static constexpr TQLSet Range(int Count) {
    return FromBits(Count >= 64 ? ~0ull : (1ull << Count) - 1);
  }
  constexpr bool Has(E M) const { return (Bits & Bit(M)) != 0; }
  constexpr bool Empty() const { return Bits == 0; }
  void Include(E M) { Bits |= Bit(M); }
  void Exclude(E M) { Bits &= ~Bit(M); }
  constexpr TQLSet operator+(TQLSet O) const { return FromBits(Bits | O.Bits); }
  constexpr TQLSet operator-(TQLSet O) const { return FromBits(Bits & ~O.Bits); }
  constexpr TQLSet operator*(TQLSet O) const { return FromBits(Bits & O.Bits); }
  TQLSet& operator+=(TQLSet O) { return *this = *this + O; }
  TQLSet& operator-=(TQLSet O) { return *this = *this - O; }
  constexpr bool operator==(const TQLSet&) const = default;

  uint64_t Bits = 0;

 private:
  static constexpr uint64_t Bit(E M) { return 1ull << static_cast<unsigned>(M); }
};

enum TQLStyleMergeMode : uint8_t { qls_merge_SmartMerge, qls_merge_Map, qls_merge_Append };

// Switches read by the style classes (process-wide, as the documents that share a sheet
// expect them to be).
extern int32_t QLResolutionFactor;
extern int32_t QLFormatCanvasPixelsPerInch;
extern bool QLResetStandardOnMerge;
extern bool QLCompareStyleNames;
extern bool QLNeverMergeNumberedLists;
extern uint8_t QLVisibleSpecialCharacters;

// The base of every style entry. Entries refer to entries of the same collection by index;
// -1 is none.
class TCustomQLInfo {
 public:
  explicit TCustomQLInfo(TCustomQLInfos* Collection = nullptr) : FCollection(Collection) {}
  virtual ~TCustomQLInfo() = default;
  TCustomQLInfo(const TCustomQLInfo&) = delete;
  TCustomQLInfo& operator=(const TCustomQLInfo&) = delete;

  // Copies StyleName, BaseStyleNo and Standard; subclasses copy their own properties first.
  virtual void Assign(const TCustomQLInfo& Source);
  const std::u16string& GetDisplayName() const { return StyleName; }
  TCustomQLInfos* Collection() const { return FCollection; }
  // The style sheet the entry belongs to: its collection's owner; null without one.
  virtual TQLStyle* GetQLStyle() const;
  int32_t Index() const;

  virtual bool IsSimpleEqual(const TCustomQLInfo& Value, bool IgnoreReferences,
                             bool IgnoreID) const;
  // The comparison of smart merging: references of Value are checked through Mapping, and a
  // reference to a style not merged yet is cleared in Value.
  virtual bool IsSimpleEqualEx(TCustomQLInfo& Value, const TQLIntegerList& Mapping) const;
  virtual int32_t SimilarityValue(const TCustomQLInfo& Value) const;
  virtual void Reset() { BaseStyleNo = -1; }
  // Converts the entry's lengths from its sheet's unit to NewUnits.
  virtual void ConvertToDifferentUnits(TQLStyleUnits NewUnits) = 0;

  // Equality with nothing ignored, for the duplicate search (text and paragraph styles).
  virtual bool IsEqualAll(const TCustomQLInfo&) const { return false; }
  // Replaces the references to entries of an incoming collection by the indexes Mapping
  // gives (after merging); TextStyleMapping maps references to text styles.
  virtual void MapReferences(const TQLIntegerList& Mapping, const TQLIntegerList* TextStyleMapping);
  // A group number the closest-style search of the Map mode prefers to stay inside: bit 0
  // hypertext, bit 1 Unicode; -1 for entries without groups.
  virtual int32_t MergeGroup() const { return -1; }
  // List styles: the style has a numbered level; takes the list identity of Source.
  virtual bool HasNumbering() const { return false; }
  virtual void TakeListID(const TCustomQLInfo&) {}

  int32_t BaseStyleNo = -1;
  std::u16string StyleName;
  bool Standard = true;

 private:
  friend class TCustomQLInfos;
  TCustomQLInfos* FCollection;
};

// The common base of text and paragraph styles: the template the style was made from.
class TCustomFontOrParaQLInfo : public TCustomQLInfo {
 public:
  using TCustomQLInfo::TCustomQLInfo;
  void Assign(const TCustomQLInfo& Source) override;
  // Whether StyleTemplateId goes into form streams and INI files: above 0 and the sheet does
  // not ignore templates.
  bool StoreStyleTemplateId() const;

  int32_t StyleTemplateId = -1;  // 0 and below: none
};

// An owning collection of style entries.
class TCustomQLInfos {
 public:
  explicit TCustomQLInfos(TQLStyle* Owner) : FOwner(Owner) {}
  virtual ~TCustomQLInfos() = default;
  TCustomQLInfos(const TCustomQLInfos&) = delete;
  TCustomQLInfos& operator=(const TCustomQLInfos&) = delete;

  TQLStyle* Owner() const { return FOwner; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The entry at Index; raises EQLListError outside the collection.
  TCustomQLInfo& Entry(int32_t Index) const;
  TCustomQLInfo& AddEntry();
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }
  int32_t IndexOf(const TCustomQLInfo* Item) const;
  // The style names in index order.
  std::vector<std::u16string> Names() const;

  // Merges Styles into this collection; afterwards Mapping[i] is the index here that
  // incoming style i stands for. AfterAddStyle, when given, sees every entry added.
  void MergeWith(TCustomQLInfos& Styles, TQLStyleMergeMode Mode, TQLIntegerList& Mapping,
                 const TQLIntegerList* TextStyleMapping,
                 const std::function<void(TCustomQLInfo&)>& AfterAddStyle = {});
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits);
  // The lowest other index of an entry equal to entry Index in every property; -1 when none
  // or when the entries are not text or paragraph styles.
  int32_t FindDuplicate(int32_t Index) const;
  virtual bool IsListCollection() const { return false; }

 protected:
  virtual std::unique_ptr<TCustomQLInfo> NewEntry() = 0;
  std::vector<std::unique_ptr<TCustomQLInfo>> FItems;

 private:
  TQLStyle* FOwner;
};

// Four real lengths in measuring units (page margins and similar boxes).
class TQLUnitsRect {
 public:
  explicit TQLUnitsRect(void* AOwner = nullptr) : FOwner(AOwner) {}
  void Assign(const TQLUnitsRect& Source) {
    Left = Source.Left, Right = Source.Right, Top = Source.Top, Bottom = Source.Bottom;
  }
  void SetAll(double Value) { Left = Right = Top = Bottom = Value; }
  void ConvertToUnits(TQLUnits OldUnits, TQLUnits NewUnits);
  void* Owner() const { return FOwner; }

  double Left = 0, Right = 0, Top = 0, Bottom = 0;

 private:
  void* FOwner;
};

// Value divided by (halves to even) or multiplied by the resolution factor when Flag is set.
int32_t QLDivideByResolutionFactor(int32_t Value, bool Flag);
int32_t QLMultiplyByResolutionFactor(int32_t Value, bool Flag);

// INI keys of style entries: values equal to their default are not written.
void QLIniWriteInteger(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                       int32_t Default, int32_t Value);
void QLIniWriteBool(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                    bool Default, bool Value);
bool QLIniReadBool(const TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                   bool Default);
// A long value in pieces of 500 characters under Key_0, Key_1, ...
void QLIniWriteLongString(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                          const std::string& Value);
std::string QLIniReadLongString(const TCustomIniFile& Ini, const std::string& Section,
                                const std::string& Key);
// Colours in INI files: system colours are written as 0xFF0000nn, as the files of other
// programs hold them, and read back from that form.
int32_t QLColorToIni(TColor Color);
TColor QLIniToColor(int32_t Value);
// Formats the key pattern Pattern (with one "%s") with Key.
std::string QLIniKey(const std::string& Pattern, const std::string& Key);

std::string QLFontStyleToStr(TFontStyles Style);
TFontStyles QLStrToFontStyle(const std::string& S);
// "name,height,styles,pitch,colour,charset".
std::string QLFontToString(const TFont& Font);
// Raises EConvertError for a number or colour field it cannot read; earlier fields stay set.
void QLStringToFont(const std::string& S, TFont& Font);
bool QLSameRect(const TRect& A, const TRect& B);
// Device output keeps the rectangle as it is.
inline void QLScaleRectForDevice(TRect&, const TQLScreenAndDevice*) {}
// A CSS length in points: "10pt", "10.5pt", "7.25pt", "-18.5pt".
std::string QLFloatToCSSPoints(double Value);

}  // namespace vellumo::rtf

// Paragraph styles: indents, spacing, line spacing, alignment, border, background, tab stops,
// options, direction and outline level, in the same shape as the text styles: copying,
// comparison with ignore sets, similarity, modified properties, searches and INI keys.
#pragma once

#include "richtext/model/styles/QLBorders.h"
#include "richtext/model/styles/QLTabs.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

// Tells how LineSpacing is to be read: as a percentage for the first value, as a length for the
// rest. The numbers are stored in INI files, so new values belong at the end, together with the
// clamp in LoadFromINI.
enum TQLLineSpacingType : uint8_t {
  qllsPercent,
  qllsSpaceBetween,
  qllsLineHeightAtLeast,
  qllsLineHeightExact
};
enum TQLAlignment : uint8_t { qlaLeft, qlaRight, qlaCenter, qlaJustify, qlaDistribute };
// qlllaDefault is 0 here, so the numbers are shifted by one against TQLAlignment and the two enums
// cannot be cast into each other: left is 0 there and 1 here.
enum TQLLastLineAlignment : uint8_t {
  qlllaDefault,
  qlllaLeft,
  qlllaRight,
  qlllaCenter,
  qlllaJustify
};
// Each option has a counterpart in TQLParaInfoProperty, in the same order, from qlpiNoWrap on.
enum TQLParaOption : uint8_t {
  qlpaoNoWrap,
  qlpaoReadOnly,
  qlpaoStyleProtect,
  qlpaoDoNotWantReturns,
  qlpaoKeepLinesTogether,
  qlpaoKeepWithNext,
  qlpaoWidowOrphanControl
};
using TQLParaOptions = TQLSet<TQLParaOption>;

// Names single properties for masks, ignore sets and modified sets. The order matters: it indexes
// kQLParaInfoPropertyNames, the seven option members must stay consecutive, and
// CalculateModifiedProperties examines nothing behind qlpiOutlineLevel.
enum TQLParaInfoProperty : uint8_t {
  qlpiFirstIndent,
  qlpiLeftIndent,
  qlpiRightIndent,
  qlpiSpaceBefore,
  qlpiSpaceAfter,
  qlpiAlignment,
  qlpiLastLineAlignment,
  qlpiNextParaNo,
  qlpiDefStyleNo,
  qlpiLineSpacing,
  qlpiLineSpacingType,
  qlpiBackground_Color,
  qlpiBackground_Opacity,
  qlpiBackground_BO_Left,
  qlpiBackground_BO_Top,
  qlpiBackground_BO_Right,
  qlpiBackground_BO_Bottom,
  qlpiBorder_Color,
  qlpiBorder_Style,
  qlpiBorder_Width,
  qlpiBorder_InternalWidth,
  qlpiBorder_BO_Left,
  qlpiBorder_BO_Top,
  qlpiBorder_BO_Right,
  qlpiBorder_BO_Bottom,
  qlpiBorder_Vis_Left,
  qlpiBorder_Vis_Top,
  qlpiBorder_Vis_Right,
  qlpiBorder_Vis_Bottom,
  qlpiNoWrap,
  qlpiReadOnly,
  qlpiStyleProtect,
  qlpiDoNotWantReturns,
  qlpiKeepLinesTogether,
  qlpiKeepWithNext,
  qlpiWidowOrphanControl,
  qlpiTabs,
  qlpiBiDiMode,
  qlpiOutlineLevel,
  qlpiCustom,
  qlpiCustom2,
  qlpiCustom3,
  qlpiCustom4,
  qlpiCustom5
};
// 44 is the number of enumerators, the last one having the value 43. It must grow with the enum,
// because complements such as QLAllParaInfoProperties - Mask would otherwise miss the new member.
inline constexpr TQLParaInfoProperties QLAllParaInfoProperties = TQLParaInfoProperties::Range(44);
extern const char* const kQLParaInfoPropertyNames[44];

// Carries the formatting that does not refer to other paragraph styles. The references and the
// record of modified properties are added by TParaInfo.
class TCustomQLParaInfo : public TCustomFontOrParaQLInfo {
 public:
  explicit TCustomQLParaInfo(TCustomQLInfos* Collection = nullptr);

  void Assign(const TCustomQLInfo& Source) override;
  void Reset() override;
  void ResetMainProperties();
  void ResetBorderAndBackProperties();
  void AssignSelectedProperties(const TCustomQLParaInfo& Source, TQLParaInfoProperties Props);
  // Level 0 is ordinary text and never a heading. With MaxLevel = 3, levels 1 to 3 qualify and 4
  // does not.
  bool IsHeading(int32_t MaxLevel) const { return OutlineLevel >= 1 && OutlineLevel <= MaxLevel; }

  virtual bool IsEqual(const TCustomQLParaInfo& Value, TQLParaInfoProperties IgnoreList) const;
  bool IsEqualAll(const TCustomQLInfo& Value) const override;
  bool IsSimpleEqual(const TCustomQLInfo& Value, bool IgnoreReferences,
                     bool IgnoreID) const override;
  int32_t SimilarityValue(const TCustomQLInfo& Value) const override;
  // Reports differences without storing them; TParaInfo merges the result into its
  // ModifiedProperties.
  TQLParaInfoProperties CalculateModifiedProperties(const TCustomQLParaInfo& Source,
                                                    TQLParaInfoProperties Possible) const;
  TQLParaInfoProperties CalculateModifiedProperties2(TQLParaInfoProperties Possible) const;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits) override;
  // LineSpacing is not 100 percent, or a positive length for the other kinds.
  bool HasLineSpacing() const {
    // 90 percent counts as line spacing just like 150, while an exact height of 0 does not.
    return LineSpacingType == qllsPercent ? LineSpacing != 100 : LineSpacing > 0;
  }

  virtual void SaveToINI(TCustomIniFile& Ini, const std::string& Section, const std::string& Fs,
                         TQLParaInfoProperties Properties) const;
  virtual void LoadFromINI(const TCustomIniFile& Ini, const std::string& Section,
                           const std::string& Fs);

  // Spacing is never negative: a negative value is stored as 0.
  TQLStyleLength GetSpaceBefore() const { return FSpaceBefore; }
  void SetSpaceBefore(TQLStyleLength V) { FSpaceBefore = QLNonNegative(V); }
  TQLStyleLength GetSpaceAfter() const { return FSpaceAfter; }
  void SetSpaceAfter(TQLStyleLength V) { FSpaceAfter = QLNonNegative(V); }
  TQLBorder& Border() { return FBorder; }
  const TQLBorder& Border() const { return FBorder; }
  TQLBackgroundRect& Background() { return FBackground; }
  const TQLBackgroundRect& Background() const { return FBackground; }
  TQLTabInfos& Tabs() { return FTabs; }
  const TQLTabInfos& Tabs() const { return FTabs; }

  TQLStyleLength FirstIndent = 0;
  TQLStyleLength LeftIndent = 0;
  TQLStyleLength RightIndent = 0;
  // A percentage or a length, depending on LineSpacingType. Change the two together, or 100
  // percent may turn into a length of 100 units.
  int32_t LineSpacing = 100;
  TQLLineSpacingType LineSpacingType = qllsPercent;
  TQLAlignment Alignment = qlaLeft;
  TQLLastLineAlignment LastLineAlignment = qlllaDefault;
  TQLParaOptions Options;
  TQLBiDiMode BiDiMode = qlbdUnspecified;
  int32_t OutlineLevel = 0;

 private:
  // Private so that outside code has to use the setters, which keep both values at 0 or above.
  TQLStyleLength FSpaceBefore = 0;
  TQLStyleLength FSpaceAfter = 0;
  // The three sub-objects receive a pointer to the style that contains them, so they are bound to
  // this object for its whole life.
  TQLBorder FBorder{this};
  TQLBackgroundRect FBackground{this};
  TQLTabInfos FTabs{this};
};

// The entry type of TParaInfos. It extends each inherited operation with the two references, which
// are indexes and not pointers, so they lose their meaning once the lists they point into are
// renumbered.
class TParaInfo : public TCustomQLParaInfo {
 public:
  using TCustomQLParaInfo::TCustomQLParaInfo;

  void Assign(const TCustomQLInfo& Source) override;
  void Reset() override;
  bool IsEqual(const TCustomQLParaInfo& Value, TQLParaInfoProperties IgnoreList) const override;
  bool IsSimpleEqual(const TCustomQLInfo& Value, bool IgnoreReferences,
                     bool IgnoreID) const override;
  bool IsSimpleEqualEx(TCustomQLInfo& Value, const TQLIntegerList& Mapping) const override;
  void IncludeModifiedProperties(const TCustomQLParaInfo& Source, TQLParaInfoProperties Possible) {
    // Only adds to the set: a property marked earlier stays marked even if it now equals Source.
    ModifiedProperties += CalculateModifiedProperties(Source, Possible);
  }
  void IncludeModifiedProperties2(TQLParaInfoProperties Possible) {
    ModifiedProperties += CalculateModifiedProperties2(Possible);
  }
  void SaveToINI(TCustomIniFile& Ini, const std::string& Section, const std::string& Fs,
                 TQLParaInfoProperties Properties) const override;
  void LoadFromINI(const TCustomIniFile& Ini, const std::string& Section,
                   const std::string& Fs) override;
  void MapReferences(const TQLIntegerList& Mapping,
                     const TQLIntegerList* TextStyleMapping) override;

  // Index of a paragraph style in the collection, or -1 for none.
  int32_t NextParaNo = -1;
  // Index of a text style, or -1 for none; MapReferences translates it with the text style
  // mapping.
  int32_t DefStyleNo = -1;
  // Copied by Assign and compared by IsSimpleEqual, but not written by SaveToINI.
  TQLParaInfoProperties ModifiedProperties;
};

// Serves as the stand-alone invalid item of TParaInfos. It is in no collection, so it is given the
// style sheet directly and returns it from GetQLStyle, which unit conversion and similarity
// weights depend on.
class TErrParaInfo : public TParaInfo {
 public:
  explicit TErrParaInfo(TQLStyle* QLStyle) : FQLStyle(QLStyle) {}
  TQLStyle* GetQLStyle() const override { return FQLStyle; }

 private:
  // Not owned, and null if the collection has no owner.
  TQLStyle* FQLStyle;
};

class TParaInfos : public TCustomQLInfos {
 public:
  explicit TParaInfos(TQLStyle* Owner) : TCustomQLInfos(Owner) {}

  // Const, yet it returns a style that can be changed, because the entries are held by pointer.
  // Check the index before writing, as a bad one leads to the shared invalid item.
  TParaInfo& operator[](int32_t Index) const;
  TParaInfo& GetInvalidItem() const;
  void SetInvalidItem(const TParaInfo& Value);
  TParaInfo& Add();
  int32_t FindStyleWithAlignment(int32_t BaseStyle, TQLAlignment Alignment) const;
  int32_t FindSuchStyle(int32_t BaseStyle, const TParaInfo& Style,
                        TQLParaInfoProperties Mask) const;
  // Not const, unlike the other two searches, because it may append a style.
  int32_t FindSuchStyleEx(int32_t BaseStyle, const TParaInfo& Style, TQLParaInfoProperties Mask);
  void SaveToINI(TCustomIniFile& Ini, const std::string& Section) const;
  void LoadFromINI(const TCustomIniFile& Ini, const std::string& Section);

 protected:
  std::unique_ptr<TCustomQLInfo> NewEntry() override;

 private:
  // Mutable because the const GetInvalidItem creates it on the first request; it stays null until
  // then.
  mutable std::unique_ptr<TErrParaInfo> FInvalidItem;
};

}  // namespace vellumo::rtf

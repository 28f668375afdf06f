// Text styles: how a run of text looks (font, size, colours, font styles, shifts, scale and
// spacing, underline, hyperlink behaviour, protection, output options), with copying,
// comparison with ignore sets, the similarity score, the sets of hand-modified properties,
// the searches of the collection and the INI keys.
#pragma once

#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

class TQLGraphicInterface;

// A height already computed for sub- and superscript text (pixels).
struct TQLExtraFontInfo {
  int32_t ScriptHeight = 0;
};

enum TQLBiDiMode : uint8_t { qlbdUnspecified, qlbdLeftToRight, qlbdRightToLeft };
enum TQLUnderlineType : uint8_t {
  qlutNormal,
  qlutThick,
  qlutDouble,
  qlutDotted,
  qlutThickDotted,
  qlutDashed,
  qlutThickDashed,
  qlutLongDashed,
  qlutThickLongDashed,
  qlutDashDotted,
  qlutThickDashDotted,
  qlutDashDotDotted,
  qlutThickDashDotDotted
};
enum TQLHoverEffect : uint8_t { qlheUnderline };
enum TQLFontStyle : uint8_t { qlfsOverline, qlfsAllCaps };
enum TQLProtectOption : uint8_t {
  qlprStyleProtect,
  qlprStyleSplitProtect,
  qlprModifyProtect,
  qlprDeleteProtect,
  qlprConcateProtect,
  qlprQLFInsertProtect,
  qlprDoNotAutoSwitch,
  qlprParaStartProtect,
  qlprSticking,
  qlprSticking2,
  qlprSticking3,
  qlprStickToTop,
  qlprStickToBottom
};
enum TQLTextOption : uint8_t {
  qlteoHTMLCode,
  qlteoRTFCode,
  qlteoDocXCode,
  qlteoDocXInRunCode,
  qlteoHidden
};
enum TQLSubSuperScriptType : uint8_t { qlsssNormal, qlsssSubscript, qlsssSuperScript };

using TQLHoverEffects = TQLSet<TQLHoverEffect>;
using TQLFontStyles = TQLSet<TQLFontStyle>;
using TQLProtectOptions = TQLSet<TQLProtectOption>;
using TQLTextOptions = TQLSet<TQLTextOption>;

enum TQLFontInfoProperty : uint8_t {
  qlfiFontName,
  qlfiSize,
  qlfiCharset,
  qlfiUnicode,
  qlfiBold,
  qlfiItalic,
  qlfiUnderline,
  qlfiStrikeout,
  qlfiOverline,
  qlfiAllCaps,
  qlfiSubSuperScriptType,
  qlfiVShift,
  qlfiColor,
  qlfiBackColor,
  qlfiJump,
  qlfiHoverBackColor,
  qlfiHoverColor,
  qlfiHoverUnderline,
  qlfiJumpCursor,
  qlfiNextStyleNo,
  qlfiProtection,
  qlfiCharScale,
  qlfiBaseStyleNo,
  qlfiBiDiMode,
  qlfiCharSpacing,
  qlfiHTMLCode,
  qlfiRTFCode,
  qlfiDocXCode,
  qlfiHidden,
  qlfiUnderlineType,
  qlfiUnderlineColor,
  qlfiHoverUnderlineColor,
  qlfiCustom,
  qlfiCustom2,
  qlfiCustom3,
  qlfiCustom4,
  qlfiCustom5
};
using TQLFontInfoProperties = TQLSet<TQLFontInfoProperty>;
inline constexpr TQLFontInfoProperties QLAllFontInfoProperties = TQLFontInfoProperties::Range(37);
// The member names in member order ("qlfiFontName" ...), for streams.
extern const char* const kQLFontInfoPropertyNames[37];

constexpr int16_t kQLDefaultJumpCursor = 101;
// The system colour the styles start with, as the sheet's files write it: window text.
constexpr TColor kQLDefaultTextColor = clWindowText;

class TCustomQLFontInfo : public TCustomFontOrParaQLInfo {
 public:
  explicit TCustomQLFontInfo(TCustomQLInfos* Collection = nullptr);

  void Assign(const TCustomQLInfo& Source) override;
  // From a platform font: name, whole-point size, colour, style and charset.
  void AssignFont(const TFont& Font);
  void AssignTo(TFont& Font) const;
  void Reset() override;
  void ResetMainProperties();
  void ResetHoverProperties();
  void AssignSelectedProperties(const TCustomQLFontInfo& Source, TQLFontInfoProperties Props);

  virtual bool IsEqual(const TCustomQLFontInfo& Value, TQLFontInfoProperties IgnoreList) const;
  bool IsEqualAll(const TCustomQLInfo& Value) const override;
  bool IsSimpleEqual(const TCustomQLInfo& Value, bool IgnoreReferences,
                     bool IgnoreID) const override;
  int32_t SimilarityValue(const TCustomQLInfo& Value) const override;
  virtual TQLFontInfoProperties CalculateModifiedProperties(const TCustomQLFontInfo& Source,
                                                            TQLFontInfoProperties Possible) const;
  virtual TQLFontInfoProperties CalculateModifiedProperties2(TQLFontInfoProperties Possible) const;
  bool IsSymbolCharset() const;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits) override;

  // Keys made from the pattern Fs ("Font%s3"): those of Properties are written; all are read.
  virtual void SaveToINI(TCustomIniFile& Ini, const std::string& Section, const std::string& Fs,
                         TQLFontInfoProperties Properties) const;
  // TFontInfo writes the hypertext flag it read back into the section.
  virtual void LoadFromINI(TCustomIniFile& Ini, const std::string& Section, const std::string& Fs,
                           bool JumpByDefault, int16_t DefJumpCursor);

  // Drawing (QLTextStylesDraw.cpp). Apply selects the style's font into Canvas: through the
  // canvas font when CanUseSimpleFont, else through a logical font given to the sheet's
  // graphic interface; sub- and superscript heights come from ExtraFontInfo when given.
  void Apply(TCanvas& Canvas, TQLBiDiMode DefBiDiMode, bool CanUseCustomPPI, bool CanUseFontQuality,
             const TQLExtraFontInfo* ExtraFontInfo, bool IgnoreSubSuperScript, bool ToFormatCanvas,
             bool UseVerticalFont, TQLStyle& QLStyle) const;
  void AssignToLogFont(TFontDesc& LogFont, TCanvas& Canvas, bool CanUseCustomPPI, bool CanUseFontQuality,
                       bool ExcludeUnderline, bool ToFormatCanvas, TQLStyle& QLStyle) const;
  // Character spacing and reading order.
  void ApplyBiDiMode(TCanvas& Canvas, TQLBiDiMode DefBiDiMode, bool ToFormatCanvas,
                     TQLGraphicInterface& GraphicInterface) const;
  bool CanUseSimpleFont(const TQLStyle& QLStyle, bool CanUseFontQuality) const;
  int32_t GetScriptHeight(TCanvas& Canvas, TQLGraphicInterface& GraphicInterface) const;
  // The pixel height of the style's font: -MulDiv(SizeDouble, resolution, 144).
  int32_t GetFontHeight(TCanvas& Canvas, bool CanUseCustomPPI, bool ToFormatCanvas) const;

  // Whole points (toward zero); setting it sets SizeDouble to twice the value.
  int32_t GetSize() const { return SizeDouble / 2; }
  void SetSize(int32_t Value) { SizeDouble = Value * 2; }

  TQLBiDiMode BiDiMode = qlbdUnspecified;
  int16_t JumpCursor = kQLDefaultJumpCursor;
  std::u16string FontName = u"Arial";
  int32_t SizeDouble = 20;
  TColor Color = kQLDefaultTextColor;
  TColor BackColor = clNone;
  TColor HoverColor = clNone;
  TColor HoverBackColor = clNone;
  TColor UnderlineColor = clNone;
  TColor HoverUnderlineColor = clNone;
  TQLUnderlineType UnderlineType = qlutNormal;
  TQLHoverEffects HoverEffects;
  TFontStyles Style = 0;
  TQLFontStyles StyleEx;
  int32_t VShift = 0;
  uint8_t Charset = 1;
  TQLProtectOptions Protection;
  TQLTextOptions Options;
  int32_t CharScale = 100;
  TQLStyleLength CharSpacing = 0;
  TQLSubSuperScriptType SubSuperScriptType = qlsssNormal;
  int32_t ParaStyleTemplateId = -1;

 protected:
  // The comparisons shared by IsEqual and IsSimpleEqual.
  bool SameMainProperties(const TCustomQLFontInfo& V, TQLFontInfoProperties Ignore) const;
};

// The class of a style sheet's text styles.
class TFontInfo : public TCustomQLFontInfo {
 public:
  explicit TFontInfo(TCustomQLInfos* Collection = nullptr);

  void Assign(const TCustomQLInfo& Source) override;
  void Reset() override;
  bool IsEqual(const TCustomQLFontInfo& Value, TQLFontInfoProperties IgnoreList) const override;
  bool IsSimpleEqual(const TCustomQLInfo& Value, bool IgnoreReferences,
                     bool IgnoreID) const override;
  bool IsSimpleEqualEx(TCustomQLInfo& Value, const TQLIntegerList& Mapping) const override;
  int32_t SimilarityValue(const TCustomQLInfo& Value) const override;
  TQLFontInfoProperties CalculateModifiedProperties(const TCustomQLFontInfo& Source,
                                                    TQLFontInfoProperties Possible) const override;
  TQLFontInfoProperties CalculateModifiedProperties2(TQLFontInfoProperties Possible) const override;
  void IncludeModifiedProperties(const TCustomQLFontInfo& Source, TQLFontInfoProperties Possible) {
    ModifiedProperties += CalculateModifiedProperties(Source, Possible);
  }
  void IncludeModifiedProperties2(TQLFontInfoProperties Possible) {
    ModifiedProperties += CalculateModifiedProperties2(Possible);
  }
  void SaveToINI(TCustomIniFile& Ini, const std::string& Section, const std::string& Fs,
                 TQLFontInfoProperties Properties) const override;
  void LoadFromINI(TCustomIniFile& Ini, const std::string& Section, const std::string& Fs,
                   bool JumpByDefault, int16_t DefJumpCursor) override;
  void MapReferences(const TQLIntegerList& Mapping,
                     const TQLIntegerList* TextStyleMapping) override;
  int32_t MergeGroup() const override { return (Jump ? 1 : 0) | (Unicode ? 2 : 0); }

  bool Unicode = true;
  bool Jump = false;
  int32_t NextStyleNo = -1;
  TQLFontInfoProperties ModifiedProperties;
};

// The placeholder a collection gives for a number outside it.
class TErrFontInfo : public TFontInfo {
 public:
  explicit TErrFontInfo(TQLStyle* QLStyle) : FQLStyle(QLStyle) {}
  TQLStyle* GetQLStyle() const override { return FQLStyle; }

 private:
  TQLStyle* FQLStyle;
};

class TFontInfos : public TCustomQLInfos {
 public:
  explicit TFontInfos(TQLStyle* Owner) : TCustomQLInfos(Owner) {}

  // The style at Index; outside the collection, the placeholder (never fails).
  TFontInfo& operator[](int32_t Index) const;
  TFontInfo& GetInvalidItem() const;
  void SetInvalidItem(const TFontInfo& Value);
  TFontInfo& Add();
  TFontInfo& AddFont(const std::u16string& Name, int32_t Size, TColor Color, TColor BackColor,
                     TFontStyles Style);
  TFontInfo& AddFontEx(const std::u16string& Name, int32_t Size, TColor Color, TColor BackColor,
                       TFontStyles Style, uint8_t Charset);

  int32_t FindStyleWithCharset(int32_t BaseStyle, uint8_t Charset) const;
  int32_t FindStyleWithFontStyle(int32_t BaseStyle, TFontStyles Value, TFontStyles Mask) const;
  int32_t FindStyleWithFontSize(int32_t BaseStyle, int32_t Size) const;
  int32_t FindStyleWithColor(int32_t BaseStyle, TColor Color, TColor BackColor) const;
  int32_t FindStyleWithFontName(int32_t BaseStyle, const std::u16string& FontName) const;
  int32_t FindStyleWithFont(int32_t BaseStyle, const TFont& Font) const;
  int32_t FindSuchStyle(int32_t BaseStyle, const TFontInfo& Style,
                        TQLFontInfoProperties Mask) const;
  // As FindSuchStyle; when nothing is found a copy of Style (not standard) is appended.
  int32_t FindSuchStyleEx(int32_t BaseStyle, const TFontInfo& Style, TQLFontInfoProperties Mask);

  void SaveToINI(TCustomIniFile& Ini, const std::string& Section) const;
  void LoadFromINI(TCustomIniFile& Ini, const std::string& Section, int16_t DefJumpCursor);

  int32_t PixelsPerInch = 0;

 protected:
  std::unique_ptr<TCustomQLInfo> NewEntry() override;

 private:
  template <typename Match>
  int32_t FindStyle(int32_t BaseStyle, TQLFontInfoProperties Ignore, Match&& Matches) const;
  mutable std::unique_ptr<TErrFontInfo> FInvalidItem;
};

}  // namespace vellumo::rtf

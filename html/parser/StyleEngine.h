// The style engine: property sets of elements and rules (TProperties), the document's rules
// with the default style sheet (TStyleList), the cascade with inheritance, and the value
// conversions (lengths, font sizes, colours, faces, box arrays).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "html/support/HtmlSupport.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::html {

enum PropIndices : int {
  FontFamily, FontSize, FontStyle, FontWeight, TextAlign, TextDecoration, LetterSpacing,
  BorderStyle, Color, BackgroundColor, BorderColor, MarginTop, MarginRight, MarginBottom,
  MarginLeft, PaddingTop, PaddingRight, PaddingBottom, PaddingLeft, BorderTopWidth,
  BorderRightWidth, BorderBottomWidth, BorderLeftWidth, BorderTopColor, BorderRightColor,
  BorderBottomColor, BorderLeftColor, BorderTopStyle, BorderRightStyle, BorderBottomStyle,
  BorderLeftStyle, Width, Height, TopPos, BottomPos, RightPos, LeftPos, Visibility, LineHeight,
  BackgroundImage, BackgroundPosition, BackgroundRepeat, BackgroundAttachment, VerticalAlign,
  Position, ZIndex, ListStyleType, ListStyleImage, Float, Clear, TextIndent, PageBreakBefore,
  PageBreakAfter, PageBreakInside, TextTransform, WordWrap, FontVariant, BorderCollapse, OverFlow,
  Display
};
constexpr int PropCount = 60;
// The box range of a property set: BackgroundColor .. LeftPos.
constexpr int BoxFirst = BackgroundColor;
constexpr int BoxCount = LeftPos - BackgroundColor + 1;  // 28
// Index of a box property within a margin array.
constexpr int MA(PropIndices P) { return int(P) - BoxFirst; }
// The border properties of the four sides, in box order (top, right, bottom, left).
inline constexpr PropIndices BorderWidthProps[4] = {BorderTopWidth, BorderRightWidth,
                                                    BorderBottomWidth, BorderLeftWidth};
inline constexpr PropIndices BorderStyleProps[4] = {BorderTopStyle, BorderRightStyle,
                                                    BorderBottomStyle, BorderLeftStyle};
inline constexpr PropIndices BorderColorProps[4] = {BorderTopColor, BorderRightColor,
                                                    BorderBottomColor, BorderLeftColor};

const char* CssPropertyName(int Index);
bool PropIndexOf(const std::string& Name, int& Index);

constexpr int32_t UnsetInt = -12345678;
constexpr int32_t AutoMargin = -12348765;
constexpr int32_t AutoVertMargin = -12348766;
constexpr TColor NoColor = 0x1FFFFFFF;

using TPropValue = std::variant<std::monostate, std::string, int32_t, double>;
inline bool IsSet(const TPropValue& V) { return V.index() != 0; }
inline const std::string* AsString(const TPropValue& V) { return std::get_if<std::string>(&V); }

using TVMarginArray = std::array<TPropValue, BoxCount>;
using TMarginArray = std::array<int32_t, BoxCount>;

enum AlignmentType { ANone, ATop, AMiddle, ABaseline, ABottom, ALeft, ARight, AJustify, ASub, ASuper };
enum BorderStyleType { bssNone, bssSolid, bssInset, bssOutset, bssGroove, bssRidge, bssDashed, bssDotted, bssDouble };
enum ClearAttrType { clrNone, clLeft, clRight, clAll };
enum PositionType { posStatic, posAbsolute, posRelative };
enum VisibilityType { viInherit, viHidden, viVisible };
enum TextTransformType { txNone, txUpper, txLower, txCaps };

// Where a background picture starts along one axis, and whether it repeats along it and
// stays with the window rather than the document.
enum PositionType2 { pTop, pCenter, pBottom, pLeft, pRight, PPercent, pDim };
struct PositionRec {
  PositionType2 PosType = pDim;
  int32_t Value = 0;  // percent for PPercent, pixels for pDim
  bool RepeatD = true;
  bool Fixed = false;
};
struct PtPositionRec {
  PositionRec X, Y;  // horizontal, vertical
};
// The start of a picture of Size along an area of Area pixels, clamped to [-Size, Area].
int32_t BackgroundStart(const PositionRec& P, int32_t Area, int32_t Size);

// A font as the style describes it.
struct ThtFontInfo {
  std::string iName;
  double iSize = 12;
  uint8_t iStyle = 0;  // fsBold, fsItalic, fsUnderline, fsStrikeOut
  TColor iColor = clBlack;
  TColor ibgColor = NoColor;
  uint8_t iCharSet = 1;
  int32_t iCharExtra = 0;
};

class TStyleList;

class TProperties {
 public:
  TProperties();
  bool InLink = false;
  std::string DefFontname = "Times New Roman";
  std::string PropTag, PropClass, PropID, PropPseudo;
  TSharedText PropTitle;  // the TITLE in force, shared with the elements inside
  const TProperties* PropStyle = nullptr;  // the STYLE attribute's set (not owned)
  TColor FontBG = NoColor;
  uint8_t CharSet = 1;
  uint32_t CodePage = 1252;
  int32_t EmSize = 16, ExSize = 8;
  std::array<TPropValue, PropCount> Props;
  std::array<bool, PropCount> Originals{};
  std::unique_ptr<std::array<ThtFontInfo, 4>> FIArray;  // link looks
  int32_t ID = 0;
  // The innermost open inline element with a border (an index into the document's inline
  // boxes), -1 for none.
  int32_t InlineBox = -1;

  void Copy(const TProperties& Source);
  void CopyDefault(const TProperties& Source);
  void Inherit(const std::string& Tag, const TProperties& Source);
  void Combine(const TStyleList& Styles, const std::string& Tag, const std::string& AClass, const std::string& AnID,
               const std::string& Pseudo, const std::string& ATitle, const TProperties* AProp,
               const std::vector<std::unique_ptr<TProperties>>* Stack, int StackIndex);
  void Update(const TProperties& Source, const TStyleList& Styles, int I);
  void Assign(const TPropValue& Item, int Index);
  void AssignCharSet(uint8_t CS);
  void AssignUTF8();
  void AddPropertyByName(const std::string& PropName, const std::string& PropValue);
  void SetFontBG();

  ThtFontInfo GetFontInfo() const;
  // background-position, background-repeat and background-attachment.
  void GetBackgroundPos(int32_t EmSize, int32_t ExSize, PtPositionRec& P) const;
  void GetVMarginArray(TVMarginArray& M) const;
  double GetFontSize() const;
  std::string GetTextAlign() const;
  std::string GetString(int Index) const;
  bool GetFloat(AlignmentType& Align) const;
  ClearAttrType GetClear() const;
  PositionType GetPosition() const;
  VisibilityType GetVisibility() const;
  TextTransformType GetTextTransform() const;
  bool GetPageBreakBefore() const;
  bool GetPageBreakAfter() const;
  bool GetPageBreakInside() const;  // true for "avoid"
  bool GetDisplayNone() const;
  bool HideOverflow() const;
  AlignmentType GetVertAlign() const;
  BorderStyleType GetBorderStyle() const;
  int32_t GetLineHeight(int32_t NewHeight) const;
  int32_t GetTextIndent(bool& IsPercent) const;
  TColor GetColor() const;
  bool IsBreakWord() const;
  bool IsSmallCaps() const;

 private:
  void Merge(const TProperties& Rule);
  void ApplyRules(const TStyleList& Styles, const std::string& C, bool WithStyle,
                  const std::vector<std::unique_ptr<TProperties>>* Stack, int StackIndex);
};

// The rules of a document keyed by selector, with the default style sheet.
// The page box that a style sheet's @page rule asks paged output for: its size and
// margins as written. Lengths are read in absolute units (in, cm, mm, pt, pc, px) and em
// (16 pixels); margins also in percent (of the page's width for the sides, of its height
// above and below). Sizes and margins are pixels at 96 per inch.
struct TPageRule {
  std::string Size;                    // "size" as written, "" for none
  std::array<std::string, 4> Margins;  // "margin-top", "-right", "-bottom", "-left"
  // Takes one declaration of the rule; names other than these are ignored.
  void Set(const std::string& Name, const std::string& Value);
  bool Empty() const;
  // The paper the rule asks for, from the paper W x H the caller has: a named paper (A3,
  // A4, A5, B4, B5, JIS-B4, JIS-B5, letter, legal, ledger) or one or two lengths, turned
  // by "landscape" or "portrait"; an orientation alone turns the caller's paper; "auto",
  // no size or an unreadable one keeps it. False when the paper stays as it was.
  bool PageSize(double& W, double& H) const;
  // The margin of a side (0 top, 1 right, 2 bottom, 3 left) on a PageW x PageH page;
  // false (M unchanged) where the rule sets none, "auto" or a value it cannot read.
  bool Margin(int Side, double PageW, double PageH, double& M) const;
};

class TStyleList {
 public:
  TStyleList();
  TPageRule PageRule;
  double BasePointSize = 12;
  bool LinksActive = false;
  int32_t SeqNo = 10;
  // Sorted keys; rules under one key keep the order they were added in.
  std::multimap<std::string, std::unique_ptr<TProperties>> Rules;

  void Clear();
  void Initialize(const std::string& FontName, const std::string& PreFontName, double PointSize, TColor AColor,
                  TColor AHotspot, TColor AVisitedColor, TColor AActiveColor, bool LinkUnderline, uint8_t ACharSet,
                  int32_t MarginHeight, int32_t MarginWidth);
  TProperties* DefProp() const { return FDefProp; }
  // The length of the longest key among the rules.
  size_t LongestKey() const { return FLongestKey; }
  void AddModifyProp(const std::string& Selector, const std::string& Prop, const std::string& Value);
  void ModifyLinkColor(const std::string& Pseudo, TColor Color);
  int32_t GetSeqNo() { return SeqNo++; }

 private:
  size_t FLongestKey = 0;
  TProperties* Get(const std::string& Key);  // the last rule under the key, made when missing
  TProperties* Add(const std::string& Key);
  TProperties* FDefProp = nullptr;
};

// Value conversions.
int32_t ConvertLength(const std::string& Text, bool Relative, int32_t Base, int32_t Default, int32_t ExSize,
                      int32_t EmSize);
double ConvertFontSize(const std::string& Text, double Parent, double BasePointSize);
bool ParseColor(const std::string& Text, bool NeedHash, TColor& Color);
std::string FirstInstalledFont(const std::string& List);
void ConvertBoxArray(const TVMarginArray& V, int32_t BaseWidth, int32_t BaseHeight, int32_t EmSize, int32_t ExSize,
                     int& AutoCount, TMarginArray& M);
void ConvertVertMargins(const TVMarginArray& V, int32_t Base, int32_t EmSize, int32_t ExSize, bool& TopAuto,
                        bool& BottomAuto, TMarginArray& M);
std::string UrlOfValue(const TPropValue& V);
BorderStyleType BorderStyleOf(const std::string& Name);

}  // namespace vellumo::html

/*
 * Copies, compares and shades the formatting records of the Word model: tabs, borders, margins,
 * and run, paragraph, style and table properties. Each record's Assign writes the source's fields
 * into a receiver, and Clone builds a fresh record, runs Assign on it and hands over ownership, so
 * nested borders, margins and run records are duplicated with their parent. Several Assign methods
 * overwrite an optional part only when the source has one, so they give a plain copy only on a
 * fresh receiver. SameAs answers whether two run or paragraph records are interchangeable, and a
 * paragraph asks its run record in turn. Shading goes from pattern name to ink share to one mixed
 * colour, which lands in the paragraph record.
 */
#include "convert/core/word/kvWordDOMClasses.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vellumo::kvconv {

namespace {

// Null stays null, so a border entry that holds nothing is copied as an entry that holds nothing.
template <class T>
std::unique_ptr<T> CloneOf(const std::unique_ptr<T>& P) {
  return P ? P->Clone() : nullptr;
}

// Two absent sides match; an absent side never matches a present one, whatever that one looks
// like.
bool SameSide(const std::unique_ptr<TkvBorder>& A, const std::unique_ptr<TkvBorder>& B) {
  if (!A || !B) return !A && !B;
  return A->DoesBorderHaveSameProperties(*B);
}

}  // namespace

// ---------------------------------------------------------------- tabs, borders, margins

void TkvTab::Assign(const TkvTab& ASource, TkvTab& ADest) {
  ADest.LeadingChar = ASource.LeadingChar;
  ADest.Position = ASource.Position;
  ADest.TabStopValue = ASource.TabStopValue;
}

std::unique_ptr<TkvTab> TkvTab::Clone() const {
  auto R = std::make_unique<TkvTab>();
  Assign(*this, *R);
  return R;
}

void TkvBorder::Assign(const TkvBorder& ASource, TkvBorder& ADest) {
  ADest.Color = ASource.Color;
  ADest.CustomImageID = ASource.CustomImageID;
  ADest.IsFrame = ASource.IsFrame;
  ADest.Shadow = ASource.Shadow;
  ADest.space = ASource.space;
  ADest.PenStyle = ASource.PenStyle;
  ADest.BorderWidth = ASource.BorderWidth;
  ADest.Lines = ASource.Lines;
}

std::unique_ptr<TkvBorder> TkvBorder::Clone() const {
  auto R = std::make_unique<TkvBorder>();
  Assign(*this, *R);
  return R;
}

// CustomImageID takes no part here, though SameBorder further down does compare it: two borders
// that differ only in their image are the same by this test and different by that one.
bool TkvBorder::DoesBorderHaveSameProperties(const TkvBorder& B) const {
  return BorderWidth == B.BorderWidth && Color.Red == B.Color.Red && Color.Green == B.Color.Green &&
         Color.Blue == B.Color.Blue && IsFrame == B.IsFrame && PenStyle == B.PenStyle &&
         Shadow == B.Shadow && space == B.space && Lines == B.Lines;
}

// A side the source lacks leaves the receiver's side in place. Onto a receiver that already has
// borders this is therefore a merge; it is a copy only onto a fresh record, as in Clone.
void TkvParaBorder::Assign(const TkvParaBorder& ASource, TkvParaBorder& ADest) {
  if (ASource.Bottom) ADest.Bottom = ASource.Bottom->Clone();
  if (ASource.Left) ADest.Left = ASource.Left->Clone();
  if (ASource.Right) ADest.Right = ASource.Right->Clone();
  if (ASource.Top) ADest.Top = ASource.Top->Clone();
}

std::unique_ptr<TkvParaBorder> TkvParaBorder::Clone() const {
  auto R = std::make_unique<TkvParaBorder>();
  Assign(*this, *R);
  return R;
}

bool TkvParaBorder::DoesBorderHaveSameProperties(const TkvParaBorder* B) const {
  if (!B) return false;
  return SameSide(Bottom, B->Bottom) && SameSide(Left, B->Left) && SameSide(Right, B->Right) &&
         SameSide(Top, B->Top);
}

// The four sides merge as in TkvParaBorder, but the display, offset, order and corner image fields
// are overwritten every time.
void TkvPageBorder::Assign(const TkvPageBorder& ASource, TkvPageBorder& ADest) {
  if (ASource.Bottom) ADest.Bottom = ASource.Bottom->Clone();
  if (ASource.Top) ADest.Top = ASource.Top->Clone();
  if (ASource.Right) ADest.Right = ASource.Right->Clone();
  if (ASource.Left) ADest.Left = ASource.Left->Clone();
  ADest.PageBorderDisplay = ASource.PageBorderDisplay;
  ADest.PageBorderOffsetFrom = ASource.PageBorderOffsetFrom;
  ADest.ZOrder = ASource.ZOrder;
  ADest.BottomLeftCustomImageID = ASource.BottomLeftCustomImageID;
  ADest.BottomRightCustomImageID = ASource.BottomRightCustomImageID;
  ADest.TopLeftCustomImageID = ASource.TopLeftCustomImageID;
  ADest.TopRightCustomImageID = ASource.TopRightCustomImageID;
}

std::unique_ptr<TkvPageBorder> TkvPageBorder::Clone() const {
  auto R = std::make_unique<TkvPageBorder>();
  Assign(*this, *R);
  return R;
}

void TkvMargin::Assign(const TkvMargin& ASource, TkvMargin& ADest) {
  ADest.Left = ASource.Left;
  ADest.Right = ASource.Right;
  ADest.Top = ASource.Top;
  ADest.Bottom = ASource.Bottom;
  ADest.StatedSides = ASource.StatedSides;
}

std::unique_ptr<TkvMargin> TkvMargin::Clone() const {
  auto R = std::make_unique<TkvMargin>();
  Assign(*this, *R);
  return R;
}

void TkvPageMargins::Assign(const TkvPageMargins& ASource, TkvPageMargins& ADest) {
  TkvMargin::Assign(ASource, ADest);
  ADest.Header = ASource.Header;
  ADest.Footer = ASource.Footer;
  ADest.Gutter = ASource.Gutter;
}

// The result is typed as the base, but the object built is a TkvPageMargins, so header, footer and
// gutter are carried along with the four sides.
std::unique_ptr<TkvMargin> TkvPageMargins::Clone() const {
  auto R = std::make_unique<TkvPageMargins>();
  Assign(*this, *R);
  return R;
}

// ---------------------------------------------------------------- run properties

TkvRunProperties::TkvRunProperties() : Brush(std::make_unique<TkvBrush>()) {}
TkvRunProperties::~TkvRunProperties() = default;

// Takes ownership of the font. A null argument is ignored and the current font stays, so this
// cannot be used to clear it.
void TkvRunProperties::SetFont(std::unique_ptr<TkvFont> Value) {
  if (Value) FFont = std::move(Value);
}

// Also resets the ASCII and ANSI faces, so a caller that wants either to differ must set it after
// this call.
void TkvRunProperties::SetFontName(const std::string& Value) {
  FFontName = Value;
  ASCII = Value;
  ANSI = Value;
}

// The style is only pointed at and must outlive its use here. Passing null drops the pointer but
// keeps the last StyleID and StyleName.
void TkvRunProperties::SetStyle(TkvStyle* Value) {
  FStyle = Value;
  if (Value) {
    StyleID = Value->StyleID;
    StyleName = Value->StyleName;
  }
}

// Any colour given here counts as a highlight, even one equal to the default, because the flag is
// raised without looking at the value.
void TkvRunProperties::SetHighLightColor(const TkvRGBColor& Value) {
  FHighLightColor = Value;
  IsHighLightColor = true;
}

void TkvRunProperties::Assign(const TkvRunProperties& S, TkvRunProperties& D) {
  D.Caps = S.Caps;
  D.ANSI = S.ANSI;
  D.ASCII = S.ASCII;
  // The receiver's brush and font records are filled in place: a copy of a record (made
  // for every run and paragraph a reader ends) costs no allocation for them.
  if (!S.Brush)
    D.Brush.reset();
  else if (D.Brush)
    *D.Brush = *S.Brush;
  else
    D.Brush = std::make_unique<TkvBrush>(*S.Brush);
  D.CS = S.CS;
  D.EastAsia = S.EastAsia;
  D.ExplicitlySetVal = S.ExplicitlySetVal;
  // The receiver ends up with a font record in every case: a source without one gives it a
  // default-built font, not null.
  if (!D.FFont) D.FFont = std::make_unique<TkvFont>();
  *D.FFont = S.FFont ? *S.FFont : TkvFont();
  // The name alone: the ASCII and ANSI faces copied above may differ from it.
  D.FFontName = S.FFontName;
  D.FontPool = S.FontPool;
  D.FontSize = S.FontSize;
  D.FontStyle = S.FontStyle;
  D.GDIFont = S.GDIFont;
  D.Hidden = S.Hidden;
  // The setter raises IsHighLightColor, so the flag must be copied after it; in the other order
  // every copied run would come out highlighted.
  D.SetHighLightColor(S.FHighLightColor);
  D.IsHighLightColor = S.IsHighLightColor;
  D.InterCharSpace = S.InterCharSpace;
  // SetStyle fills StyleID and StyleName from the style, and leaves the old ones when there is no
  // style. Both are overwritten from the source afterwards, StyleName further down, so a source
  // whose own values differ from its style's keeps them.
  D.SetStyle(S.FStyle);
  D.StyleID = S.StyleID;
  D.Tab = S.Tab;
  D.TextAlignment = S.TextAlignment;
  D.FUnderlinePosition = S.FUnderlinePosition;
  D.FUnderlineThickness = S.FUnderlineThickness;
  D.WordSpace = S.WordSpace;
  D.DoubleStrikeOut = S.DoubleStrikeOut;
  D.Emboss = S.Emboss;
  D.Engrave = S.Engrave;
  D.StyleName = S.StyleName;
  D.Fontreference = S.Fontreference;
  D.ColorReference = S.ColorReference;
  D.HighlightColorReference = S.HighlightColorReference;
  // Unlike the paragraph's border, a missing run border clears the receiver's.
  D.RunBorder = S.RunBorder ? S.RunBorder->Clone() : nullptr;
}

std::unique_ptr<TkvRunProperties> TkvRunProperties::Clone() const {
  auto R = std::make_unique<TkvRunProperties>();
  Assign(*this, *R);
  return R;
}

namespace {

// When either pointer is null, comparing the pointers gives true only if both are null.
bool SameFont(const TkvFont* A, const TkvFont* B) {
  if (!A || !B) return A == B;
  return A->FontIndex == B->FontIndex && A->CharacterSet == B->CharacterSet &&
         A->FontFamily == B->FontFamily && A->FontPitch == B->FontPitch && A->Name == B->Name &&
         A->Size == B->Size && A->Style == B->Style;
}

bool SameColor(const TkvRGBColor& A, const TkvRGBColor& B) {
  return A.Red == B.Red && A.Green == B.Green && A.Blue == B.Blue;
}

bool SameBorder(const TkvBorder* A, const TkvBorder* B) {
  if (!A || !B) return A == B;
  return A->CustomImageID == B->CustomImageID && SameColor(A->Color, B->Color) &&
         A->Shadow == B->Shadow && A->space == B->space && A->IsFrame == B->IsFrame &&
         A->BorderWidth == B->BorderWidth && A->PenStyle == B->PenStyle && A->Lines == B->Lines;
}

}  // namespace

// A record that carries AdditionalInfo equals nothing, not even itself, as its content is not
// examined. Brush, border and font are compared by content rather than by address, so two
// separately allocated copies can still match.
bool TkvRunProperties::SameAs(const TkvRunProperties& O) const {
  if (AdditionalInfo || O.AdditionalInfo) return false;
  // The presence test comes first: once both sides are known to have a brush or both to lack one,
  // testing this side's pointer is enough before reading through either.
  if (bool(Brush) != bool(O.Brush) ||
      (Brush && (!SameColor(Brush->Color, O.Brush->Color) || Brush->Style != O.Brush->Style)))
    return false;
  return Values() == O.Values() && SameBorder(RunBorder.get(), O.RunBorder.get()) &&
         SameFont(FFont.get(), O.FFont.get());
}

// A field added to a record changes its size: on this platform the build stops here until
// the field is compared (in Values() or beside it) and copied by Assign, and the size
// below is mended.
#if defined(__x86_64__) && defined(__GLIBCXX__)
static_assert(sizeof(TkvRunProperties) == 384,
              "a new run record field must be compared by SameAs and copied by Assign");
static_assert(sizeof(TkvParagraphProperties) == 208,
              "a new paragraph record field must be compared by SameAs and copied by Assign");
static_assert(sizeof(TkvFont) == 72 && sizeof(TkvBorder) == 56 && sizeof(TkvBrush) == 8,
              "a new font, border or brush field must be compared with its record");
#endif

// ---------------------------------------------------------------- paragraph properties

TkvParagraphProperties::TkvParagraphProperties()
    : RunProperties(std::make_unique<TkvRunProperties>()) {}
TkvParagraphProperties::~TkvParagraphProperties() = default;

// Sets the alignment's bit as well, so an alignment equal to the default still counts as stated.
// Code that must not mark it as stated has to write FHAlignment directly, as Assign does.
void TkvParagraphProperties::SetHAlignment(TkvHAlignment Value) {
  FHAlignment = Value;
  ExplicitlySetParaProperties |= uint16_t(1u << espAlignment);
}

void TkvParagraphProperties::SetStyle(TkvStyle* Value) {
  FStyle = Value;
  if (Value) {
    StyleID = Value->StyleID;
    StyleName = Value->StyleName;
  }
}

// The list is created on the first call, even if the caller only wants to read it. From then on
// SameAs returns false for this record, since it tests for the list and not for its entries.
std::vector<std::unique_ptr<TkvTab>>& TkvParagraphProperties::GetTabs() {
  if (!FTabs) FTabs = std::make_unique<std::vector<std::unique_ptr<TkvTab>>>();
  return *FTabs;
}

// Share is the ink's part in thousandths. Out is written only when the result is true; on false it
// keeps its earlier value.
bool MixShading(TkvRGBColor Fore, bool ForeAuto, TkvRGBColor Back, bool BackAuto, int32_t Share,
                TkvRGBColor& Out) {
  // With the share held to 0..1000 both weights are non-negative and add up to 1000, so each mixed
  // channel stays within 0..255 and the narrowing cast cannot wrap.
  Share = std::clamp(Share, 0, 1000);
  // No ink on an automatic background means nothing to paint. This must be tested before the
  // automatic background is replaced by white, or such text would get a white box.
  if (Share == 0 && BackAuto) return false;
  if (ForeAuto) Fore = TkvRGBColor{0, 0, 0};
  if (BackAuto) Back = TkvRGBColor{255, 255, 255};
  auto Mix = [Share](uint8_t F, uint8_t B) {
    // Adding 500 rounds to the nearest value: black over white at share 500 gives (0 + 127500 +
    // 500) / 1000 = 128.
    return uint8_t((int32_t(F) * Share + int32_t(B) * (1000 - Share) + 500) / 1000);
  };
  Out = TkvRGBColor{Mix(Fore.Red, Back.Red), Mix(Fore.Green, Back.Green), Mix(Fore.Blue, Back.Blue)};
  return true;
}

// Returns the ink share in thousandths, or -1 for no shading at all. An unknown name gives 0,
// which leaves the fill colour alone visible.
int32_t ShadingPatternShare(const std::string& Pattern) {
  if (Pattern == "nil") return -1;
  if (Pattern == "solid") return 1000;
  if (Pattern.size() > 3 && Pattern.compare(0, 3, "pct") == 0) {
    int32_t N = 0;
    // At most three digits are read, which keeps N small; a non-digit among them makes the whole
    // pattern count as no ink.
    for (size_t I = 3; I < Pattern.size() && I < 6; ++I) {
      if (!std::isdigit(uint8_t(Pattern[I]))) return 0;
      N = N * 10 + (Pattern[I] - '0');
    }
    N = std::min(N, 100);
    // These four names drop a half percent: pct12 means 12.5 percent and gives 125, while pct15
    // gives 150.
    return (N == 12 || N == 37 || N == 62 || N == 87) ? N * 10 + 5 : N * 10;
  }
  // Stripes: a wide stripe inks half of each band, a thin one a quarter; a cross inks its
  // two stripe directions, 1 - (1 - s)^2 of the cell.
  static const std::pair<const char*, int32_t> Stripes[] = {
      {"horzStripe", 500},     {"vertStripe", 500},     {"reverseDiagStripe", 500},
      {"diagStripe", 500},     {"horzCross", 750},      {"diagCross", 750},
      {"thinHorzStripe", 250}, {"thinVertStripe", 250}, {"thinReverseDiagStripe", 250},
      {"thinDiagStripe", 250}, {"thinHorzCross", 438},  {"thinDiagCross", 438},
  };
  // Names must match exactly, case included. For the crosses, a wide stripe gives 1 - 0.5 * 0.5 =
  // 0.75, and a thin one 1 - 0.75 * 0.75 = 0.4375, rounded to 438.
  for (const auto& [Name, Share] : Stripes)
    if (Pattern == Name) return Share;
  return 0;
}

// Returns false, with Out untouched, when there is nothing to paint. For pct25, an automatic
// colour and fill FFFF00, the share is 250 and the ink black, so red and green become (191250 +
// 500) / 1000 = 191 and blue stays 0.
bool ShadingColorOf(const std::string& Pattern, const std::string& Color, const std::string& Fill,
                    TkvRGBColor& Out) {
  // Six hex digits, or automatic (also for anything else).
  auto Hex = [](const std::string& S, TkvRGBColor& C) {
    // The digits are checked beforehand because strtoul alone would also accept spaces, a sign or
    // a 0x prefix.
    if (S.size() != 6 || !std::all_of(S.begin(), S.end(), [](char X) { return std::isxdigit(uint8_t(X)); }))
      return false;
    const unsigned long V = std::strtoul(S.c_str(), nullptr, 16);
    // Each cast keeps the low byte: FF8000 gives 255, 128 and 0.
    C = TkvRGBColor{uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
    return true;
  };
  const int32_t Share = ShadingPatternShare(Pattern);
  // The -1 must be caught here, since MixShading would clamp it to 0 and paint the fill.
  if (Share < 0) return false;
  TkvRGBColor Fore, Back;
  const bool ForeAuto = !Hex(Color, Fore), BackAuto = !Hex(Fill, Back);
  return MixShading(Fore, ForeAuto, Back, BackAuto, Share, Out);
}

// When no shading results, ShadingColor keeps its old value, so it means something only while
// ShadeApplied is true.
void SetParagraphShading(TkvParagraphProperties& P, const std::string& Pattern,
                         const std::string& Color, const std::string& Fill) {
  P.ShadeApplied = ShadingColorOf(Pattern, Color, Fill, P.ShadingColor);
}

void TkvParagraphProperties::Assign(const TkvParagraphProperties& S, TkvParagraphProperties& D) {
  D.AfterAutoSpacing = S.AfterAutoSpacing;
  D.ContextualSpace = S.ContextualSpace;
  D.BiDi = S.BiDi;
  D.DefaultTabStop = S.DefaultTabStop;
  D.ExplicitlySetParaProperties = S.ExplicitlySetParaProperties;
  D.FirstLineIndent = S.FirstLineIndent;
  // The alignment alone: the flags copied above say whether the source states it.
  D.FHAlignment = S.FHAlignment;
  D.Hanging = S.Hanging;
  D.KeepLinesTogetherInSamePage = S.KeepLinesTogetherInSamePage;
  D.LeftIndent = S.LeftIndent;
  D.LineSpacing = S.LineSpacing;
  D.LineSpacingRule = S.LineSpacingRule;
  D.NumberID = S.NumberID;
  D.NumberLevel = S.NumberLevel;
  D.PageBreakBefore = S.PageBreakBefore;
  D.ShadingColor = S.ShadingColor;
  D.ShadeApplied = S.ShadeApplied;
  // Border, frame and tabs are left alone when the source has none, so a reused receiver would
  // keep its own.
  if (S.ParaBorder) D.ParaBorder = S.ParaBorder->Clone();
  if (S.Frame) D.Frame = std::make_unique<TkvParagraphFrame>(*S.Frame);
  D.RightIndent = S.RightIndent;
  // (The receiver is a fresh record, as Clone makes it: its run record is filled in place.)
  if (S.RunProperties && D.RunProperties)
    TkvRunProperties::Assign(*S.RunProperties, *D.RunProperties);
  else
    D.RunProperties =
        S.RunProperties ? S.RunProperties->Clone() : std::make_unique<TkvRunProperties>();
  D.SpaceAfter = S.SpaceAfter;
  D.SpaceBefore = S.SpaceBefore;
  D.StyleID = S.StyleID;
  D.StyleName = S.StyleName;
  D.FVAlignment = S.FVAlignment;
  D.FStyle = S.FStyle;
  D.ColorReference = S.ColorReference;
  D.Fontreference = S.Fontreference;
  // An empty tab list is treated as no list, so a clone of such a record has none and can pass
  // SameAs where its source cannot.
  if (S.FTabs && !S.FTabs->empty()) {
    auto& Tabs = D.GetTabs();
    Tabs.clear();
    for (const auto& T : *S.FTabs) Tabs.push_back(T->Clone());
  }
}

std::unique_ptr<TkvParagraphProperties> TkvParagraphProperties::Clone() const {
  auto R = std::make_unique<TkvParagraphProperties>();
  Assign(*this, *R);
  return R;
}

// Tabs, borders, a frame or AdditionalInfo on either side give false without being compared. True
// therefore means the records match, but false does not prove that they differ.
bool TkvParagraphProperties::SameAs(const TkvParagraphProperties& O) const {
  if (FTabs || O.FTabs || ParaBorder || O.ParaBorder || Frame || O.Frame || AdditionalInfo ||
      O.AdditionalInfo)
    return false;
  if (bool(RunProperties) != bool(O.RunProperties) ||
      (RunProperties && !RunProperties->SameAs(*O.RunProperties)))
    return false;
  return Values() == O.Values();
}

// ---------------------------------------------------------------- style

void TkvStyle::Assign(const TkvStyle& S, TkvStyle& D) {
  // A style without one of these records leaves the receiver's in place.
  if (S.ParagraphProperties) D.ParagraphProperties = S.ParagraphProperties->Clone();
  if (S.RunProperties) D.RunProperties = S.RunProperties->Clone();
  D.BasedOn = S.BasedOn;
  D.DefaultStyle = S.DefaultStyle;
  D.Link = S.Link;
  D.Next = S.Next;
  D.StyleID = S.StyleID;
  D.StyleName = S.StyleName;
  D.StyleType = S.StyleType;
}

std::unique_ptr<TkvStyle> TkvStyle::Clone() const {
  auto R = std::make_unique<TkvStyle>(StyleID);
  Assign(*this, *R);
  return R;
}

// ---------------------------------------------------------------- tables

TkvTableProperties::TkvTableProperties() : Margins(std::make_unique<TkvMargin>()) {
  Margins->StatedSides = 0;  // no cell margin stated until the file states one
}

void TkvTableProperties::SetTableStyle(TkvStyle* Value) {
  FTableStyle = Value;
  if (Value) {
    StyleID = Value->StyleID;
    StyleName = Value->StyleName;
  }
}

void TkvTableProperties::Assign(const TkvTableProperties& S, TkvTableProperties& D) {
  // The fill goes through its setter, so ShadeApplied is copied afterwards and ends up as the
  // source has it.
  D.SetFillColor(S.FillColor);
  D.HorizontalAnchor = S.HorizontalAnchor;
  D.Indent = S.Indent;
  D.IsFloatingTable = S.IsFloatingTable;
  if (S.Margins) {
    D.Margins = S.Margins->Clone();
  } else {
    // The receiver always gets a margin record, and one made for a source without margins states
    // no side, just as in a newly built table.
    D.Margins = std::make_unique<TkvMargin>();
    D.Margins->StatedSides = 0;
  }
  D.ShadeApplied = S.ShadeApplied;
  D.StyleID = S.StyleID;
  D.StyleName = S.StyleName;
  D.TableAlignment = S.TableAlignment;
  D.TableCaption = S.TableCaption;
  D.TableWidth = S.TableWidth;
  D.VerticalAnchor = S.VerticalAnchor;
  D.WidthType = S.WidthType;
  D.XPos = S.XPos;
  D.YPos = S.YPos;
  D.Look = S.Look;
  D.borders = S.borders;
}

std::unique_ptr<TkvTableProperties> TkvTableProperties::Clone() const {
  auto R = std::make_unique<TkvTableProperties>();
  Assign(*this, *R);
  return R;
}

void TkvTableRowProperties::Assign(const TkvTableRowProperties& S, TkvTableRowProperties& D) {
  D.CantSplit = S.CantSplit;
  D.CellSpacing = S.CellSpacing;
  D.CellSpacingRule = S.CellSpacingRule;
  D.CNFStyles = S.CNFStyles;
  D.GridAfter = S.GridAfter;
  D.GridBefore = S.GridBefore;
  D.Height = S.Height;
  D.HeightSpacingRule = S.HeightSpacingRule;
  D.IsHeader = S.IsHeader;
  D.TableRowAlignment = S.TableRowAlignment;
}

std::unique_ptr<TkvTableRowProperties> TkvTableRowProperties::Clone() const {
  auto R = std::make_unique<TkvTableRowProperties>();
  Assign(*this, *R);
  return R;
}

void TkvTableCellProperties::Assign(const TkvTableCellProperties& S, TkvTableCellProperties& D) {
  // Margins the source lacks stay as the receiver had them, whereas the borders below are replaced
  // as a whole.
  if (S.CellMargins) D.CellMargins = S.CellMargins->Clone();
  D.CellVerticalAlignment = S.CellVerticalAlignment;
  D.SetFillColor(S.FillColor);
  D.FitWidth = S.FitWidth;
  D.GridSpan = S.GridSpan;
  D.IsPropertyUpdated = S.IsPropertyUpdated;
  D.Nowrap = S.Nowrap;
  D.ShadeApplied = S.ShadeApplied;
  D.TextDirection = S.TextDirection;
  D.VMergeCells = S.VMergeCells;
  D.Width = S.Width;
  D.WidthType = S.WidthType;
  D.CNFStyles = S.CNFStyles;
  // Emptying the map first removes sides that only the receiver had; the loop then gives it its
  // own copy of each border, so neither cell shares one with the other.
  D.borders.clear();
  for (const auto& [Side, B] : S.borders) D.borders[Side] = CloneOf(B);
}

std::unique_ptr<TkvTableCellProperties> TkvTableCellProperties::Clone() const {
  auto R = std::make_unique<TkvTableCellProperties>();
  Assign(*this, *R);
  return R;
}

}  // namespace vellumo::kvconv

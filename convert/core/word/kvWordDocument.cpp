/*
 * Builds, copies, places and draws the items of a Word document: sections, paragraphs, runs, text,
 * tables, fields, drawings, laid-out lines and pages. A document item is copied by a Clone that
 * makes the receiver and an Assign that checks the receiver's class by dynamic_cast before it
 * copies the derived fields. Containers pass Draw down to their children, while leaf items lend
 * the canvas local pens, brushes and fonts and then put the old ones back. Laid-out items are kept
 * in lists apart from the source content, so those lists must be filled before drawing shows
 * anything. Field codes are parsed once by SetCode, and the parts it fills decide what a field
 * writes into its result runs.
 */
#include "convert/core/word/kvWordDocument.h"

#include <atomic>
#include <cfenv>
#include <cmath>
#include <set>

#include "convert/core/word/kvWordStyles.h"
#include "convert/core/word/kvWordTags.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/SafeMath.h"
#include "platform/rtl/SharedBytesStream.h"

namespace vellumo::kvconv {

namespace {

// Null in gives null out, so an Assign can copy an optional record without testing it first. The
// clone belongs to the receiver alone.
template <class T>
std::unique_ptr<T> CloneOf(const std::unique_ptr<T>& P) {
  return P ? P->Clone() : nullptr;
}

// Emptying the list after the deletes leaves no dangling pointers behind, so it can be refilled,
// or passed here a second time, without a double delete.
void FreeItems(std::vector<TkvDocItem*>& Items) {
  for (TkvDocItem* I : Items) delete I;
  Items.clear();
}

// The caller receives raw pointers and has to free them, which the owners here do with FreeItems.
// An item whose Clone returns null is left out, so the copy can be shorter than the source and its
// indices can differ.
std::vector<TkvDocItem*> CloneItems(const std::vector<TkvDocItem*>& Items) {
  std::vector<TkvDocItem*> R;
  for (const TkvDocItem* I : Items)
    if (auto C = I->Clone()) R.push_back(C.release());
  return R;
}

// A default item of the source's class with the source assigned into it.
template <class T>
std::unique_ptr<TkvDocItem> AssignedCopy(const T& ASource) {
  // T is the static type at the call, the class whose Clone is running. A class derived from it
  // therefore needs a Clone of its own, or its copies would be plain T objects without the derived
  // part. T also needs a default constructor.
  auto R = std::make_unique<T>();
  ASource.Assign(ASource, *R);
  return R;
}

// Gives ADest a clone of ASource's tag that points at ADest.
void CloneTag(const TkvDocItem& ASource, TkvDocItem& ADest) {
  // The old tag goes first, so a receiver that had one loses it even when the source has none.
  ADest.Tag.reset();
  if (!ASource.Tag) return;
  ADest.Tag = ASource.Tag->Clone();
  // Without this step the cloned tag would not be tied to the item that now owns it.
  if (ADest.Tag) ADest.Tag->AssociatedItem = &ADest;
}

}  // namespace

// Turns any double into an int32_t without undefined behaviour: NaN and the infinities give 0, and
// values beyond the range stop at its ends, so 3e9 gives 2147483647.
int32_t RoundHalfEven(double X) {
  if (!std::isfinite(X)) return 0;
  if (X >= 2147483647.0) return 2147483647;
  if (X <= -2147483648.0) return -2147483647 - 1;
  // nearbyint follows the current rounding mode, whose default sends halves to the even neighbour:
  // 2.5 gives 2 and 3.5 gives 4. Code that changes the rounding mode changes this result too. The
  // range tests above must come first, because casting a double that does not fit is undefined.
  return static_cast<int32_t>(std::nearbyint(X));
}

// ---------------------------------------------------------------- headers and footers

TkvHeaderFooterElement::~TkvHeaderFooterElement() {
  // The laid-out items and the source elements are two separately owned lists, so an item must not
  // stand in both or it would be deleted twice.
  FreeItems(FLayouted);
  FreeItems(elements);
}

void TkvHeaderFooterElement::Draw(TkvBaseCanvas* ACanvas) {
  for (TkvDocItem* I : FLayouted) I->Draw(ACanvas);
}

// Takes ownership of the items and frees the previous layout, so pointers into the old list are
// dead after this call. An empty list counts as a layout too.
void TkvHeaderFooterElement::SetLayoutedElements(std::vector<TkvDocItem*> AItems) {
  FreeItems(FLayouted);
  FLayouted = std::move(AItems);
  FHasLayout = true;
}

void TkvHeaderFooterElement::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvHeaderFooterElement*>(&ASource);
  auto* D = dynamic_cast<TkvHeaderFooterElement*>(&ADest);
  if (!S || !D || S == D) return;
  D->SetLayoutedElements(CloneItems(S->FLayouted));
  // Must follow SetLayoutedElements, which always raises the flag. Copied earlier, a source that
  // was never laid out would give a copy that claims to have a layout.
  D->FHasLayout = S->FHasLayout;
  for (TkvDocItem* I : CloneItems(S->elements)) D->elements.push_back(I);
  D->startY = S->startY;
  D->endY = S->endY;
}

std::unique_ptr<TkvDocItem> TkvHeaderFooterElement::Clone() const {
  // NewOfKind supplies the receiver, so this one Clone serves the derived header and footer
  // classes without naming them.
  std::unique_ptr<TkvHeaderFooterElement> R = NewOfKind();
  Assign(*this, *R);
  return R;
}

// ---------------------------------------------------------------- sections

TkvSection::TkvSection()
    : PageMargin(std::make_unique<TkvPageMargins>()),
      FirstPageHeader(std::make_unique<TkvHeader>()),
      EvenPageHeader(std::make_unique<TkvHeader>()),
      DefaultPageHeader(std::make_unique<TkvHeader>()),
      FirstPageFooter(std::make_unique<TkvFooter>()),
      EvenPageFooter(std::make_unique<TkvFooter>()),
      DefaultPageFooter(std::make_unique<TkvFooter>()) {
  // Margins are in pixels, so a new section starts with one inch on each side at 96 pixels to the
  // inch.
  PageMargin->Left = PageMargin->Top = PageMargin->Right = PageMargin->Bottom = 96;
}

namespace {
template <class T>
std::unique_ptr<T> CloneElement(const std::unique_ptr<T>& E) {
  // Clone is declared to return the base item, so the result is cast back to the element's class.
  // E is dereferenced without a test and must hold an element.
  return std::unique_ptr<T>(static_cast<T*>(E->Clone().release()));
}
}  // namespace

// All six header and footer elements are replaced by deep copies. The source must hold all six, as
// the constructor arranges, because CloneElement does not accept null.
void TkvSection::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvCompositeDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvSection*>(&ASource);
  auto* D = dynamic_cast<TkvSection*>(&ADest);
  if (!S || !D || S == D) return;
  D->BiDi = S->BiDi;
  if (S->PageBorder) D->PageBorder = S->PageBorder->Clone();
  D->ColumnsCount = S->ColumnsCount;
  D->DefaultPageHeader = CloneElement(S->DefaultPageHeader);
  D->DefaultPageFooter = CloneElement(S->DefaultPageFooter);
  D->EvenPageHeader = CloneElement(S->EvenPageHeader);
  D->EvenPageFooter = CloneElement(S->EvenPageFooter);
  D->FirstPageHeader = CloneElement(S->FirstPageHeader);
  D->FirstPageFooter = CloneElement(S->FirstPageFooter);
  D->IsEvenOddHeaders = S->IsEvenOddHeaders;
  D->IsTitlePage = S->IsTitlePage;
  D->Orientation = S->Orientation;
  D->PageHeight = S->PageHeight;
  D->PageWidth = S->PageWidth;
  // Clone returns the base margin type, but the page margin class overrides it to make a record of
  // its own kind, which is what permits the cast back to TkvPageMargins.
  D->PageMargin.reset(static_cast<TkvPageMargins*>(S->PageMargin->Clone().release()));
  D->SectionType = S->SectionType;
  D->SpaceBetweenColumns = S->SpaceBetweenColumns;
  D->EqualWidthColumns = S->EqualWidthColumns;
  D->LineBetweenColumns = S->LineBetweenColumns;
  D->Columns.clear();
  for (const auto& C : S->Columns) D->Columns.push_back(C->Clone());
  // Paragraphs under the copy must name the copy as their section; a pointer left on the source
  // would dangle once the source is freed. SetSection also raises ContainsSection on each of these
  // paragraphs.
  for (TkvDocItem* Child : D->Items())
    if (auto* P = dynamic_cast<TkvParagraph*>(Child)) P->SetSection(D);
}

std::unique_ptr<TkvDocItem> TkvSection::Clone() const { return AssignedCopy(*this); }

// ---------------------------------------------------------------- paragraphs

TkvParagraph::TkvParagraph() : ParagraphProperties(std::make_unique<TkvParagraphProperties>()) {}

TkvParagraph::~TkvParagraph() = default;

// Goes straight to the base class, so a run added this way stays whole even when it holds a text
// box. Add is the entry that takes such runs apart.
void TkvParagraph::AddTextRun(TkvRun* ARun) { TkvCompositeDocItem::Add(ARun); }

// The section is only pointed at, not owned. Passing nullptr drops the pointer but leaves
// ContainsSection as it was.
void TkvParagraph::SetSection(TkvSection* Value) {
  FSection = Value;
  if (Value) ContainsSection = true;
}

// Takes over AItem, and may delete it: a run with text boxes and a nested paragraph are both
// dissolved into their children. Callers must not use the pointer afterwards in those cases. Null
// is ignored.
void TkvParagraph::Add(TkvDocItem* AItem) {
  if (!AItem) return;
  if (auto* Run = dynamic_cast<TkvRun*>(AItem)) {
    if (!Run->ContainsTextBox) {
      TkvCompositeDocItem::Add(Run);
      return;
    }
    // The run is taken apart around its text boxes; the pieces keep its formatting.
    auto NewRun = [&] {
      auto* R = new TkvRun();
      if (Run->RunProperties) TkvRunProperties::Assign(*Run->RunProperties, *R->RunProperties);
      return R;
    };
    TkvRun* Current = NewRun();
    // Children keep their order. A run holding text A, a box and text B becomes a run with A, the
    // box as a direct child of the paragraph, and a run with B. An empty piece is not added, so a
    // box at the start or end, or two boxes side by side, leave no blank runs.
    for (TkvDocItem* Child : Run->Items()) {
      if (dynamic_cast<TkvTextBox*>(Child)) {
        if (Current->GetCount() > 0) {
          TkvCompositeDocItem::Add(Current);
          Current = NewRun();
        }
        TkvCompositeDocItem::Add(Child);
      } else {
        Current->Add(Child);
      }
    }
    if (Current->GetCount() > 0)
      TkvCompositeDocItem::Add(Current);
    else
      delete Current;
    // The children have new parents by now. Clear only forgets them, so deleting the emptied run
    // does not take them along.
    Run->Clear();
    delete Run;
    return;
  }
  if (auto* Para = dynamic_cast<TkvParagraph*>(AItem)) {
    // A paragraph inside a paragraph gives up its children one by one, and its own formatting is
    // deleted with it. The children go directly to the base Add, so runs in it are not split here.
    for (TkvDocItem* Child : Para->Items()) TkvCompositeDocItem::Add(Child);
    Para->Clear();
    delete Para;
    return;
  }
  TkvCompositeDocItem::Add(AItem);
}

// Copy on write: the final record may be shared between paragraphs, so it is cloned before a
// caller changes it, unless this paragraph is its sole holder. Writing to the shared record
// directly would reformat the other paragraphs as well. Returns nullptr when no final record has
// been set.
TkvParagraphProperties* TkvParagraph::OwnFinalParagraphProperties() {
  if (FFinal && FFinal.use_count() > 1) FFinal = FFinal->Clone();
  return FFinal.get();
}

void TkvParagraph::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvCompositeDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvParagraph*>(&ASource);
  auto* D = dynamic_cast<TkvParagraph*>(&ADest);
  if (!S || !D || S == D) return;
  D->ContainsSection = S->ContainsSection;
  // The final record is cloned, not shared, so the copy can be changed without touching the
  // source.
  D->FFinal = S->FFinal ? S->FFinal->Clone() : nullptr;
  D->PageNumber = S->PageNumber;
  CloneTag(*S, *D);
  // CloneTag sets only the base class's back pointer; a paragraph tag is told of its new paragraph
  // through its own setter as well.
  if (auto* T = dynamic_cast<TkvparagraphTag*>(D->Tag.get())) T->SetAssociatedItem(D);
  D->ParagraphProperties = CloneOf(S->ParagraphProperties);
  // Keeps the rule the constructor sets up, that a paragraph always has a properties record, even
  // when the source has lost its own.
  if (!D->ParagraphProperties) D->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
}

std::unique_ptr<TkvDocItem> TkvParagraph::Clone() const { return AssignedCopy(*this); }

void TkvParagraph::Draw(TkvBaseCanvas* ACanvas) {
  for (TkvDocItem* C : Items()) C->Draw(ACanvas);
}

// ---------------------------------------------------------------- runs

TkvRun::TkvRun() : RunProperties(std::make_unique<TkvRunProperties>()) {}

// Records that a text box is among the children, which is what TkvParagraph::Add reads to decide
// whether to split the run. The box therefore has to be added to the run before the run is added
// to the paragraph.
void TkvRun::Add(TkvDocItem* AItem) {
  if (dynamic_cast<TkvTextBox*>(AItem)) ContainsTextBox = true;
  TkvCompositeDocItem::Add(AItem);
}

void TkvRun::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvCompositeDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvRun*>(&ASource);
  auto* D = dynamic_cast<TkvRun*>(&ADest);
  if (!S || !D || S == D) return;
  D->baseLineOffset = S->baseLineOffset;
  D->ContainsTextBox = S->ContainsTextBox;
  D->PageNumber = S->PageNumber;
  // The final record must be in place before the loop at the end, which hands its address to the
  // text items.
  D->FFinal = S->GetFinalRunProperties() ? S->GetFinalRunProperties()->Clone() : nullptr;
  CloneTag(*S, *D);
  D->RunProperties = CloneOf(S->RunProperties);
  if (!D->RunProperties) D->RunProperties = std::make_unique<TkvRunProperties>();
  // The copied text items point at the copy's final record.
  for (TkvDocItem* C : D->Items())
    if (auto* T = dynamic_cast<TkvTextitem*>(C)) {
      // Copying a text item gives it a private clone of its formatting. Inside a run that clone is
      // dropped and the item shares the run's record again. When the run has no final record the
      // pointer becomes null, and such an item draws nothing.
      T->SetOwnedRunProperties(nullptr);
      T->RunProperties = D->GetFinalRunProperties();
    }
}

std::unique_ptr<TkvDocItem> TkvRun::Clone() const { return AssignedCopy(*this); }

void TkvRun::Draw(TkvBaseCanvas* ACanvas) {
  for (TkvDocItem* C : Items()) C->Draw(ACanvas);
}

// ---------------------------------------------------------------- text items

void TkvTextitem::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvTextitem*>(&ASource);
  auto* D = dynamic_cast<TkvTextitem*>(&ADest);
  if (!S || !D || S == D) return;
  D->FActualString = S->FActualString;
  D->baseLineOffset = S->baseLineOffset;
  D->Descent = S->Descent;
  D->DrawUnderlineAsALine = S->DrawUnderlineAsALine;
  D->FNeedRecalculation = S->FNeedRecalculation;
  D->FPixelGapForSuperscriptAndSubscript = S->FPixelGapForSuperscriptAndSubscript;
  D->PreserveSpaces = S->PreserveSpaces;
  // A copied item owns a clone of the formatting, because the record it points at in the source
  // may belong to a run that is freed before the copy. TkvRun::Assign undoes this for items copied
  // together with their run.
  D->SetOwnedRunProperties(S->RunProperties ? S->RunProperties->Clone() : nullptr);
  CloneTag(*S, *D);
  D->SetText(S->Text);
  D->PageNumber = S->PageNumber;
  // Copies of a page-count item point back to the first item, not to the copy they were made from:
  // copying A to B and B to C leaves both B and C pointing at A. The pointer is not owned.
  D->TextSource = S->TextSource ? S->TextSource : (S->IsPageCount ? S : nullptr);
  // The underline is a line item of its own, so it is copied deeply and the two text items do not
  // share it.
  if (S->Underline) D->Underline.reset(static_cast<TkvLine*>(S->Underline->Clone().release()));
}

std::unique_ptr<TkvDocItem> TkvTextitem::Clone() const { return AssignedCopy(*this); }

namespace {

// A run's text drawn at (ALeft, ATop) in the canvas's font and pen: whole, or with the
// run's character spacing a character at a time (a character of two units whole), each
// where the measured advances of those before it and their spacing put it, as the layout
// measured the text.
void DrawSpacedText(TkvBaseCanvas* ACanvas, const std::u16string& AText, int32_t ALeft,
                    int32_t ATop, int32_t ASpacing, bool AHighlighted) {
  // Without spacing the text goes out in one call, so the canvas places the characters itself.
  if (ASpacing == 0) {
    ACanvas->DrawString(AText, ALeft, ATop, AHighlighted);
    return;
  }
  // The font is copied up front because measuring needs one even when the canvas has none set; a
  // default font stands in then.
  const TkvFont Font = ACanvas->GetFont() ? *ACanvas->GetFont() : TkvFont();
  int32_t X = ALeft;
  for (size_t I = 0; I < AText.size();) {
    // A high surrogate followed by a low one is taken as one character, so that a pair is neither
    // drawn as two broken halves nor spread apart by the spacing. A lone surrogate counts as one
    // character.
    const size_t N = I + 1 < AText.size() && AText[I] >= 0xD800 && AText[I] <= 0xDBFF &&
                             AText[I + 1] >= 0xDC00 && AText[I + 1] <= 0xDFFF
                         ? 2
                         : 1;
    const std::u16string C = AText.substr(I, N);
    ACanvas->DrawString(C, X, ATop, AHighlighted);
    // The next character starts after this one's measured advance plus the spacing. From 100 with
    // a spacing of 2, advances of 8 and 6 put the second character at 110 and the third at 118.
    // The sums saturate, so extreme values cannot overflow.
    X = SatAdd(X, SatAdd(MeasureTextInFont(ACanvas, Font, C).cx, ASpacing));
    I += N;
  }
}

}  // namespace

void TkvTextitem::Draw(TkvBaseCanvas* ACanvas) {
  // An item without a formatting record has neither colour nor font and is skipped.
  if (!ACanvas || !RunProperties) return;
  TkvPen Pen;
  Pen.Color = RunProperties->Brush ? RunProperties->Brush->Color : TkvRGBColor{};
  TkvBrush Brush;
  Brush.Color = RunProperties->GetHighLightColor();
  // The fallback font is stored in the record itself, so other items that share the record draw
  // with the same font from then on.
  if (!RunProperties->GetFont()) {
    auto F = std::make_unique<TkvFont>();
    F->Name = "Arial";
    F->Size = 10;
    RunProperties->SetFont(std::move(F));
  }
  TkvFont Font = *RunProperties->GetFont();
  int32_t Left = GetX();
  if (RunProperties->TextAlignment == taSuperscript ||
      RunProperties->TextAlignment == taSubscript) {
    // Raised and lowered text is drawn at two thirds of its size, so 12 becomes 8. Only the local
    // font copy changes; the record keeps the full size.
    Font.Size = RoundHalfEven(Font.Size / 1.5);
    Left += FPixelGapForSuperscriptAndSubscript;
  }
  // The underline is then drawn as a separate line item further down; leaving the font's own style
  // on would underline the text twice.
  if (DrawUnderlineAsALine) Font.Style.Exclude(fsUnderline);
  // Lines the font does not draw here: two strike-out lines, and the lines of spaced text,
  // which run on across the room between its characters.
  const int32_t Spacing = TakesCharacterSpacing(ShownText()) ? RunProperties->WordSpace : 0;
  const bool DoubleStrike = RunProperties->DoubleStrikeOut;
  // These flags are read before the styles are taken off the font just below; read afterwards they
  // would always be false. A double strike-out replaces the single one, so both are not drawn
  // together.
  const bool OwnUnderline = Spacing != 0 && Font.Style.Contains(fsUnderline);
  const bool OwnStrike = !DoubleStrike && Spacing != 0 && Font.Style.Contains(fsStrikeOut);
  if (DoubleStrike || Spacing != 0) {
    Font.Style.Exclude(fsStrikeOut);
    if (Spacing != 0) Font.Style.Exclude(fsUnderline);
  }
  // The canvas is given pointers to locals of this method. The old tools are remembered here and
  // set again at the end, because the canvas would otherwise keep pointers to objects that are
  // gone.
  TkvPen* OldPen = ACanvas->GetPen();
  TkvBrush* OldBrush = ACanvas->GetBrush();
  TkvFont* OldFont = ACanvas->GetFont();
  ACanvas->SetPen(&Pen);
  ACanvas->SetBrush(&Brush);
  ACanvas->SetFont(&Font);
  const std::u16string& Text = ShownText();
  const bool Highlighted = RunProperties->IsHighLightColor;
  // Points to pixels at 96 to the inch: a 12 point font gives 16. For superscript and subscript
  // this already uses the reduced size.
  const double EmPx = Font.Size * 96.0 / 72.0;
  if (RunProperties->Emboss || RunProperties->Engrave) {
    // Embossed text is lit from above: a light copy above the glyphs and a dark one below
    // them and a pixel right; engraved text the other way round. The glyphs in the text
    // colour go on top, so that text of any colour (Word makes such text white) shows. The
    // copies stay within a tenth of the size of the glyphs across and a fifth up and down,
    // so that text extraction takes them for the one text they shadow.
    const int32_t D = std::max(1, int32_t(EmPx / 10));
    const bool Emboss = RunProperties->Emboss;
    // The highlight is painted in a first pass on its own. Painted with the last pass it would
    // cover the light and dark copies.
    if (Highlighted) DrawSpacedText(ACanvas, Text, Left, GetY(), Spacing, true);
    TkvPen Light, Dark;
    Light.Color = TkvRGBColor{224, 224, 224};
    Dark.Color = TkvRGBColor{128, 128, 128};
    ACanvas->SetPen(Emboss ? &Light : &Dark);
    DrawSpacedText(ACanvas, Text, Left, GetY() - D, Spacing, false);
    ACanvas->SetPen(Emboss ? &Dark : &Light);
    DrawSpacedText(ACanvas, Text, Left + 1, GetY() + D, Spacing, false);
    ACanvas->SetPen(&Pen);
    DrawSpacedText(ACanvas, Text, Left, GetY(), Spacing, false);
  } else {
    DrawSpacedText(ACanvas, Text, Left, GetY(), Spacing, Highlighted);
  }
  if (Underline && DrawUnderlineAsALine) Underline->Draw(ACanvas);
  if (DoubleStrike || OwnUnderline || OwnStrike) {
    // Lines one twentieth of the size thick (a pixel at least) in the text colour, across
    // the item's width, placed from the base line the text is drawn on: its face's ascent
    // below the text's top (the font's size below it for a face that states none).
    TkvBrush Ink;
    Ink.Color = Pen.Color;
    ACanvas->SetBrush(&Ink);
    // For a 16 pixel font, 16 / 20 rounds to 1; at 40 pixels the lines become 2 thick.
    const int32_t Thick = std::max(1, RoundHalfEven(EmPx / 20));
    const double Ascent = FontDrawnAscent(Font);
    const int32_t Base = GetY() + RoundHalfEven(Ascent > 0 ? Ascent : EmPx);
    // The right end comes from the item's box, not from the drawn text, so the lines also cover
    // the spacing after the last character.
    const int32_t Right = GetX() + GetWidth();
    // AAbove is the distance of the line's middle above the base line in pixels; a negative value
    // puts the line below it, as for the underline.
    auto Rule = [&](double AAbove) {
      const int32_t Top = Base - RoundHalfEven(AAbove) - Thick / 2;
      ACanvas->DrawRect(TRect(Left, Top, Right, Top + Thick), true, false);
    };
    if (DoubleStrike) {
      // Two lines about the single line's height, with a gap of a line's thickness or
      // more between them.
      const double Gap = std::max(double(2 * Thick + 1), EmPx * 0.18);
      Rule(EmPx * 0.24 - Gap / 2);
      Rule(EmPx * 0.24 + Gap / 2);
    }
    if (OwnStrike) Rule(EmPx * 0.24);
    if (OwnUnderline) Rule(-EmPx * 0.11);
  }
  ACanvas->SetPen(OldPen);
  ACanvas->SetBrush(OldBrush);
  ACanvas->SetFont(OldFont);
}

// ---------------------------------------------------------------- breaks

void TkvBreak::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  auto* S = dynamic_cast<const TkvBreak*>(&ASource);
  auto* D = dynamic_cast<TkvBreak*>(&ADest);
  if (!S || !D) return;
  D->BreakType = S->BreakType;
  D->BreakApplied = S->BreakApplied;
}

std::unique_ptr<TkvDocItem> TkvBreak::Clone() const {
  auto R = std::make_unique<TkvBreak>(BreakType);
  Assign(*this, *R);
  return R;
}

// ---------------------------------------------------------------- tables

TkvTableCell::TkvTableCell(int32_t ACellWidth) : Width(ACellWidth) {}

// The cell owns the items in all four lists, so an item may stand in only one of them.
TkvTableCell::~TkvTableCell() {
  FreeItems(DocItems);
  FreeItems(InternalElements);
  FreeItems(ShadingElements);
  FreeItems(BorderElements);
}

// Scalars are copied and owned parts cloned, so the two cells share nothing afterwards. The self
// test is needed because the lists of D are freed before they are refilled, which would destroy
// the source if both were one cell.
void TkvTableCell::Assign(const TkvTableCell& S, TkvTableCell& D) {
  if (&S == &D) return;
  D.ActCellWidth = S.ActCellWidth;
  D.Brush = S.Brush;
  D.CellLeftMargin = S.CellLeftMargin;
  D.CellTopMargin = S.CellTopMargin;
  D.CellRightMargin = S.CellRightMargin;
  D.CellBottomMargin = S.CellBottomMargin;
  D.CompletelyRendered = S.CompletelyRendered;
  D.endY = S.endY;
  // The copy always gets a frame; a default border stands in when the source has none.
  D.Frame = S.Frame ? S.Frame->Clone() : std::make_unique<TkvBorder>();
  D.HAlignment = S.HAlignment;
  D.Height = S.Height;
  D.ItemIndex = S.ItemIndex;
  D.PageNumber = S.PageNumber;
  D.Pen = S.Pen;
  D.RowIndex = S.RowIndex;
  D.RunIndex = S.RunIndex;
  D.RunItemIndex = S.RunItemIndex;
  D.StartX = S.StartX;
  D.startY = S.startY;
  D.TableCellProperties = CloneOf(S.TableCellProperties);
  D.VAlignment = S.VAlignment;
  D.Width = S.Width;
  D.WidthType = S.WidthType;
  FreeItems(D.BorderElements);
  D.BorderElements = CloneItems(S.BorderElements);
  FreeItems(D.ShadingElements);
  D.ShadingElements = CloneItems(S.ShadingElements);
  FreeItems(D.DocItems);
  D.DocItems = CloneItems(S.DocItems);
}

std::unique_ptr<TkvTableCell> TkvTableCell::Clone() const {
  auto R = std::make_unique<TkvTableCell>(0);
  Assign(*this, *R);
  return R;
}

TkvTableRow::TkvTableRow() : TableRowProperties(std::make_unique<TkvTableRowProperties>()) {}

TkvTableRow::TkvTableRow(int32_t AHeight, int32_t ACellCount) : TkvTableRow() {
  // The height must be set before the cells are made, because InsertCell copies it into each one.
  // A count of zero or less makes a row without cells.
  TableRowProperties->Height = AHeight;
  for (int32_t I = 0; I < ACellCount; ++I) InsertCell(std::make_unique<TkvTableCell>(0));
}

TkvTableRow::TkvTableRow(int32_t AHeight, const TkvRGBColor& ABrushColor,
                         const TkvRGBColor& APenColor, int32_t ACellCount)
    : TkvTableRow(AHeight, ACellCount) {
  for (auto& C : Cells) {
    C->Pen.Color = APenColor;
    C->Brush.Color = ABrushColor;
  }
}

// A cell takes the row's height at the moment it is inserted; changing the row's height later does
// not reach cells already in it. Null is ignored.
void TkvTableRow::InsertCell(std::unique_ptr<TkvTableCell> ACell) {
  if (!ACell) return;
  ACell->Height = TableRowProperties->Height;
  Cells.push_back(std::move(ACell));
}

void TkvTableRow::Assign(const TkvTableRow& S, TkvTableRow& D) {
  if (&S == &D) return;
  // The row's properties are never left null, since InsertCell reads the height from them without
  // a test.
  D.TableRowProperties = S.TableRowProperties ? S.TableRowProperties->Clone()
                                              : std::make_unique<TkvTableRowProperties>();
  D.TablePropertiesException = CloneOf(S.TablePropertiesException);
  D.startY = S.startY;
  D.ActRowHeight = S.ActRowHeight;
  D.PageNumber = S.PageNumber;
  for (const auto& C : S.Cells) D.Cells.push_back(C->Clone());
}

std::unique_ptr<TkvTableRow> TkvTableRow::Clone() const {
  auto R = std::make_unique<TkvTableRow>();
  Assign(*this, *R);
  return R;
}

TkvTable::TkvTable() : TableProperties(std::make_unique<TkvTableProperties>()) {}

TkvTable::TkvTable(int32_t ATableWidth) : TkvTable() { TableProperties->TableWidth = ATableWidth; }

TkvTable::TkvTable(int32_t ARowCount, int32_t ARowHeight, int32_t AColCount) : TkvTable() {
  for (int32_t I = 0; I < ARowCount; ++I)
    Rows.push_back(std::make_unique<TkvTableRow>(ARowHeight, AColCount));
}

void TkvTable::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvTable*>(&ASource);
  auto* D = dynamic_cast<TkvTable*>(&ADest);
  if (!S || !D || S == D) return;
  D->CantSplit = S->CantSplit;
  D->Processed = S->Processed;
  D->RenderHeaderRows = S->RenderHeaderRows;
  D->TableProperties =
      S->TableProperties ? S->TableProperties->Clone() : std::make_unique<TkvTableProperties>();
  // Dropping the old rows first makes the receiver hold exactly the source's rows.
  D->Rows.clear();
  CloneTag(*S, *D);
  for (const auto& R : S->Rows) D->Rows.push_back(R->Clone());
  D->HeaderRowIndices = S->HeaderRowIndices;
  D->GridColumnWidths = S->GridColumnWidths;
  D->PageNumber = S->PageNumber;
}

std::unique_ptr<TkvDocItem> TkvTable::Clone() const { return AssignedCopy(*this); }

// ---------------------------------------------------------------- resources

namespace {
// One counter serves all collections, so resource ids are unique across documents within the
// process. It is atomic because documents may be read on several threads, and being incremented
// before use it gives 1 first.
std::atomic<int32_t> GResourceCounter{0};
}

TkvResource::TkvResource(const std::string& AResourceName)
    : ResourceId(++GResourceCounter), ResourceName(AResourceName) {}

// The resource owns its stream, so a stream handed out from it is valid only as long as the
// resource lives.
TkvResource::~TkvResource() { delete FResourceStream; }

TkvResourceCollection::~TkvResourceCollection() {
  // Resources are owned through the id map alone. The name map points at the same objects, and
  // deleting through both would free them twice.
  for (auto& [Id, R] : FById) delete R;
}

// Takes ownership only when it returns true. Null, an id already present or a name already present
// is refused, and the caller keeps the resource. A resource without a name is accepted and can be
// found by id only.
bool TkvResourceCollection::AddResource(TkvResource* AResource) {
  if (!AResource) return false;
  if (FById.count(AResource->ResourceId) ||
      (!AResource->ResourceName.empty() && FByName.count(AResource->ResourceName)))
    return false;
  FById[AResource->ResourceId] = AResource;
  if (!AResource->ResourceName.empty()) FByName[AResource->ResourceName] = AResource;
  return true;
}

TkvResource* TkvResourceCollection::GetResource(int32_t AResId) const {
  auto It = FById.find(AResId);
  return It == FById.end() ? nullptr : It->second;
}

TkvResource* TkvResourceCollection::GetResource(const std::string& AResName) const {
  auto It = FByName.find(AResName);
  return It == FByName.end() ? nullptr : It->second;
}

// Takes the resource out of both maps without deleting it, so the collection's destructor no
// longer frees it. Removing it from one map only would leave a pointer the other lookup still
// returns.
void TkvResourceCollection::RemoveResource(int32_t AResId) {
  TkvResource* R = GetResource(AResId);
  if (!R) return;
  FById.erase(R->ResourceId);
  FByName.erase(R->ResourceName);
}

void TkvResourceCollection::RemoveResource(const std::string& AResName) {
  TkvResource* R = GetResource(AResName);
  if (!R) return;
  FById.erase(R->ResourceId);
  FByName.erase(R->ResourceName);
}

// The returned list is a snapshot of pointers; the collection goes on owning the resources.
std::vector<TkvResource*> TkvResourceCollection::GetEnumerator() const {
  std::vector<TkvResource*> R;
  for (auto& [Id, Res] : FById) R.push_back(Res);
  return R;
}

// ---------------------------------------------------------------- dates

TkvFieldClock& FieldClock() {
  // One clock for the whole process, created on first use and handed out by reference, so a change
  // to its formats or its Now function affects every field updated afterwards.
  static TkvFieldClock Clock;
  return Clock;
}

// Walks the picture in runs of the same character, and the length of a run picks the form. On 5
// March 2024, "dd/MM/yyyy" gives 05/03/2024 and "d MMMM" gives 5 March. Upper-case M is the month
// and lower-case m the minute. Characters without a meaning are copied as they stand.
std::u16string FormatWordDateTime(const std::u16string& Picture, TDateTime Value) {
  static const char* const Days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
  static const char* const Months[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
  const TDateTimeParts P = DecodeDateTime(Value);
  const TkvFieldClock& Clock = FieldClock();
  // Pads with zeros on the left up to Width and never shortens: 7 with width 2 gives 07, while 123
  // with width 2 stays 123.
  auto Num = [](int32_t N, size_t Width) {
    std::string S = std::to_string(N);
    while (S.size() < Width) S.insert(S.begin(), '0');
    return std::u16string(S.begin(), S.end());
  };
  auto Ascii = [](const std::string& S) { return std::u16string(S.begin(), S.end()); };
  // 1899-12-30 was a Saturday.
  const int32_t DayOfWeek =
      static_cast<int32_t>(((static_cast<int64_t>(std::floor(Value)) % 7) + 7 + 6) % 7);
  std::u16string R;
  size_t I = 0;
  const size_t N = Picture.size();
  while (I < N) {
    const char16_t C = Picture[I];
    size_t Run = 1;
    while (I + Run < N && Picture[I + Run] == C) ++Run;
    // Midnight and noon both show as 12 on a twelve-hour clock, and 13 shows as 1.
    const int32_t Hour12 = P.Hour % 12 == 0 ? 12 : P.Hour % 12;
    switch (C) {
      case u'\'':
      case u'"': {
        // Quoted text is copied literally up to the matching quote, so letters such as d or h in
        // it are not read as date parts. Without a closing quote the rest of the picture is
        // literal.
        const size_t End = Picture.find(C, I + 1);
        R += Picture.substr(I + 1, (End == std::u16string::npos ? N : End) - I - 1);
        I = End == std::u16string::npos ? N : End + 1;
        continue;
      }
      case u'd':
        R += Run == 1   ? Num(P.Day, 1)
             : Run == 2 ? Num(P.Day, 2)
             : Run == 3 ? Ascii(std::string(Days[DayOfWeek]).substr(0, 3))
                        : Ascii(Days[DayOfWeek]);
        break;
      case u'M': {
        // Keeps the index into the month names within the array even for a month outside 1 to 12;
        // the numeric forms print the value as it is.
        const int32_t M = std::clamp(P.Month, 1, 12);
        R += Run == 1   ? Num(P.Month, 1)
             : Run == 2 ? Num(P.Month, 2)
             : Run == 3 ? Ascii(std::string(Months[M - 1]).substr(0, 3))
                        : Ascii(Months[M - 1]);
        break;
      }
      case u'y':
        // One or two letters give the last two digits of the year, so 2005 becomes 05; three or
        // more give four digits.
        R += Run <= 2 ? Num(P.Year % 100, 2) : Num(P.Year, 4);
        break;
      case u'h':
        R += Num(Hour12, Run >= 2 ? 2 : 1);
        break;
      case u'H':
        R += Num(P.Hour, Run >= 2 ? 2 : 1);
        break;
      case u'm':
        R += Num(P.Minute, Run >= 2 ? 2 : 1);
        break;
      case u's':
        R += Num(P.Second, Run >= 2 ? 2 : 1);
        break;
      case u't':
        // A run of t of any length gives one marker, whose text comes from the shared clock
        // settings.
        R += P.Hour < 12 ? Clock.AM : Clock.PM;
        break;
      default:
        R.append(Run, C);
    }
    I += Run;
  }
  return R;
}

// ---------------------------------------------------------------- field codes

void TkvFieldCode::Assign(const TkvFieldCode& ASource, TkvFieldCode& ADest) {
  if (&ASource == &ADest) return;
  if (ASource.CharFormatRunProperties)
    ADest.CharFormatRunProperties = ASource.CharFormatRunProperties->Clone();
  // The parsed parts are not copied one by one: setting the code makes the copy parse it again.
  ADest.SetCode(ASource.GetCode());
}

std::unique_ptr<TkvFieldCode> TkvFieldCode::Clone() const {
  auto R = std::make_unique<TkvFieldCode>();
  Assign(*this, *R);
  return R;
}

void TkvFieldCode::SetCode(const std::u16string& Value) {
  // Setting the same code again does nothing, so parsed parts that were changed since are kept.
  // FHasCode lets the very first call through even when the code is empty, as FCode starts out
  // empty as well.
  if (FHasCode && Value == FCode) return;
  FHasCode = true;
  FCode = Value;
  Instruction.clear();
  MergeFieldName.clear();
  FDateTimeFormat.clear();
  FieldType = ftNotDefined;
  FieldInstruction = fiNone;
  IsMergeRelatedField = false;
  FFieldFormattingType = fftMergeFormat;
  FGeneralFormatSwitches.clear();
  FDateTimeFormatSwitches.clear();
  FNumberingFormatSwitches.clear();
  // The words are cut at spaces only, and several spaces in a row give no empty words. Quotes are
  // not looked at yet, so a quoted picture can be spread over several words and is joined again
  // further down.
  std::vector<std::u16string> W;
  {
    std::u16string Cur;
    for (char16_t C : Value) {
      if (C == u' ') {
        if (!Cur.empty()) W.push_back(std::move(Cur));
        Cur.clear();
      } else {
        Cur += C;
      }
    }
    if (!Cur.empty()) W.push_back(std::move(Cur));
  }
  for (std::u16string& Word : W) {
    // The date formatter knows the marker for the half of the day as "tt", so the spelling "am/pm"
    // is rewritten here, once per word and in lower case only. "h:mmam/pm" becomes "h:mmtt".
    const size_t P = Word.find(u"am/pm");
    if (P != std::u16string::npos) Word.replace(P, 5, u"tt");
  }
  if (W.empty()) return;
  Instruction = W[0];
  // Lookup is case-sensitive, and an instruction that is not listed leaves the type at
  // ftNotDefined, for which UpdateFieldForViewer keeps the result as it was read.
  static const std::map<std::u16string, TkvFieldType> Types = {
      {u"CREATEDATE", ftDateTime}, {u"DATE", ftDateTime},     {u"EDITTIME", ftDateTime},
      {u"PRINTDATE", ftDateTime},  {u"SAVEDATE", ftDateTime}, {u"TIME", ftDateTime},
      {u"DOCPROPERTY", ftDocInfo}, {u"AUTHOR", ftAuthor},     {u"SUBJECT", ftSubject},
      {u"KEYWORDS", ftKeyWords},   {u"TITLE", ftTitle}};
  auto T = Types.find(Instruction);
  FieldType = T == Types.end() ? ftNotDefined : T->second;
  FieldInstruction = Instruction == u"PAGE"       ? fiPage
                     : Instruction == u"NUMPAGES" ? fiNumPages
                                                  : fiNone;
  size_t First = 1;
  // The word after MERGEFIELD is the name of the field, not a switch, so the search for switches
  // starts one word later.
  if (Instruction == u"MERGEFIELD") {
    IsMergeRelatedField = true;
    if (W.size() > 1) MergeFieldName = W[1];
    First = 2;
  }
  // Last word considered (index, exclusive end).
  size_t End = W.size();
  // A closing MERGEFORMAT or CHARFORMAT, with the \* before it, is cut off the end so that it is
  // not collected as a general format switch. The test against First keeps the instruction and a
  // merge field's name out of this.
  if (End > First && (W[End - 1] == u"MERGEFORMAT" || W[End - 1] == u"CHARFORMAT")) {
    FFieldFormattingType = W[End - 1] == u"MERGEFORMAT" ? fftMergeFormat : fftCharFormat;
    --End;
    if (End > First && W[End - 1] == u"\\*") --End;
  }
  auto IsSwitch = [](const std::u16string& S) { return S == u"\\@" || S == u"\\*" || S == u"\\#"; };
  size_t I = First;
  while (I < End) {
    const std::u16string& S = W[I];
    ++I;
    if (S == u"\\@") {
      // Everything up to the next \* or \# belongs to the date picture. For DATE \@ "d MMMM yyyy"
      // \* MERGEFORMAT the trailing pair is already gone, and the words from "d to yyyy" are
      // joined to d MMMM yyyy.
      while (I < End && !(W[I] == u"\\*" || W[I] == u"\\#")) {
        const std::u16string& Word = W[I];
        const size_t Q = Word.find(u'"');
        // A word outside quotes is only kept in the list of date switches; it does not become part
        // of the picture.
        if (Q == std::u16string::npos) {
          FDateTimeFormatSwitches.push_back(Word);
          ++I;
          continue;
        }
        const std::u16string After = Word.substr(Q + 1);
        const size_t Q2 = After.find(u'"');
        // Both quotes are in one word, as in "yyyy", so the picture needs no joining.
        if (Q2 != std::u16string::npos) {
          FDateTimeFormat += After.substr(0, Q2);
          ++I;
          continue;
        }
        // The quote closes in a later word. The space lost in the split is put back after each
        // word, and the last word is cut at its quote. When no closing quote follows, all
        // remaining words are taken and the picture ends in a space.
        FDateTimeFormat += After + u" ";
        ++I;
        while (I < End && W[I].find(u'"') == std::u16string::npos) {
          FDateTimeFormat += W[I] + u" ";
          ++I;
        }
        if (I < End) {
          FDateTimeFormat += W[I].substr(0, W[I].find(u'"'));
          ++I;
        }
      }
    } else if (S == u"\\*") {
      while (I < End && !(W[I] == u"\\@" || W[I] == u"\\#"))
        FGeneralFormatSwitches.push_back(W[I++]);
    } else if (S == u"\\#") {
      while (I < End && !(W[I] == u"\\@" || W[I] == u"\\*"))
        FNumberingFormatSwitches.push_back(W[I++]);
    } else if (S.size() == 2 && S[0] == u'\\' && !IsSwitch(S)) {
      // A field-specific switch: its value is the next word (quotes removed).
      std::u16string V;
      // The next word is the value unless it is itself a two-character switch; in that case, or at
      // the end of the code, the switch is stored with an empty value. With \f "x" the stored
      // value is x.
      if (I < End && !(W[I].size() == 2 && W[I][0] == u'\\')) {
        V = W[I++];
        if (V.size() >= 2 && V.front() == u'"' && V.back() == u'"') V = V.substr(1, V.size() - 2);
      }
      FieldSpecificSwitches[S] = V;
    }
  }
}

// ---------------------------------------------------------------- fields

TkvField::TkvField(TkvBaseDocumentHandler* ADocument) : Document(ADocument) {}

TkvField::~TkvField() {
  for (TkvRun* R : FResult) delete R;
}

// Takes ownership of the runs and deletes the former ones, so the new list must not contain a run
// of the old result.
void TkvField::SetResult(std::vector<TkvRun*> ARuns) {
  for (TkvRun* R : FResult) delete R;
  FResult = std::move(ARuns);
  FHasResult = true;
}

void TkvField::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvField*>(&ASource);
  auto* D = dynamic_cast<TkvField*>(&ADest);
  if (!S || !D || S == D) return;
  D->FieldCode = S->FieldCode->Clone();
  if (S->InnerField) D->InnerField.reset(static_cast<TkvField*>(S->InnerField->Clone().release()));
  D->FIsApplySwitchPropertiesComplete = S->FIsApplySwitchPropertiesComplete;
  D->IsExecuted = S->IsExecuted;
  D->IsSimpleField = S->IsSimpleField;
  // The document handler is only pointed at, and the copy uses the same one.
  D->Document = S->Document;
  // Cleared first and set again below only if the source's item is found in a result run; keeping
  // the source's pointer would tie the copy to text that belongs to another field.
  D->TextItem = nullptr;
  if (S->FHasResult) {
    std::vector<TkvRun*> Runs;
    for (TkvRun* R : S->FResult) {
      Runs.push_back(static_cast<TkvRun*>(R->Clone().release()));
      // The copy's page-number item is the copy of the source's.
      if (S->TextItem) {
        // The index is looked up in the source run and used on its clone, since the items
        // themselves are different objects. GetIndexOf gives a negative value for runs that do not
        // hold the item.
        const int32_t Idx = R->GetIndexOf(S->TextItem);
        if (Idx >= 0) D->TextItem = static_cast<TkvTextitem*>(Runs.back()->GetItem(Idx));
      }
    }
    D->SetResult(std::move(Runs));
  }
}

std::unique_ptr<TkvDocItem> TkvField::Clone() const {
  std::unique_ptr<TkvField> R = NewOfKind();
  Assign(*this, *R);
  return R;
}

void TkvField::Draw(TkvBaseCanvas* ACanvas) {
  // Brings the result up to date on each draw. This can delete result runs and change their text,
  // so pointers to them should not be kept across a draw.
  UpdateFieldForViewer();
  for (TkvRun* R : FResult) R->Draw(ACanvas);
}

namespace {

// A stored date "yyyy-mm-ddThh:nn:ss"; false when it is not one.
bool DecodeStoredDate(const std::u16string& S, TDateTime& Out) {
  // Digits are read at fixed places. The separators between them are not compared, and whatever
  // follows the first 19 characters is ignored, so 2024-03-05T10:20:30Z reads as 10:20:30 on 5
  // March 2024.
  if (S.size() < 19) return false;
  auto Digits = [&](size_t From, size_t Count, int32_t& V) {
    V = 0;
    for (size_t I = From; I < From + Count; ++I) {
      if (S[I] < u'0' || S[I] > u'9') return false;
      V = V * 10 + (S[I] - u'0');
    }
    return true;
  };
  TDateTimeParts P;
  if (!Digits(0, 4, P.Year) || !Digits(5, 2, P.Month) || !Digits(8, 2, P.Day) ||
      !Digits(11, 2, P.Hour) || !Digits(14, 2, P.Minute) || !Digits(17, 2, P.Second))
    return false;
  if (P.Month < 1 || P.Month > 12 || P.Day < 1 || P.Day > 31 || P.Hour > 23 || P.Minute > 59 ||
      P.Second > 59)
    return false;
  Out = EncodeDateTime(P);
  return true;
}

// A field with a picture uses it. Without one the result is the short date, followed by the long
// time only when the time is not exactly midnight.
std::u16string FormatDateValue(const std::u16string& Picture, TDateTime V) {
  if (!Picture.empty()) return FormatWordDateTime(Picture, V);
  const TkvFieldClock& Clock = FieldClock();
  std::u16string R = FormatWordDateTime(Clock.ShortDate, V);
  const TDateTimeParts P = DecodeDateTime(V);
  if (P.Hour || P.Minute || P.Second) R += u" " + FormatWordDateTime(Clock.LongTime, V);
  return R;
}

}  // namespace

// Computes the value for the kinds of field that can be worked out without the layout and passes
// it to Update. Where the information is lacking, as with no document handler, the result read
// from the file stays.
void TkvField::UpdateFieldForViewer() {
  const TkvWordDocumentInfo* Info = Document ? Document->GetWordDocumentInfo() : nullptr;
  const std::u16string& Ins = FieldCode->Instruction;
  switch (FieldCode->FieldType) {
    case ftDateTime: {
      TDateTime V = 0;
      if (Ins == u"DATE" || Ins == u"TIME") {
        // A clock function set in the shared settings takes the place of the system's time.
        V = FieldClock().Now ? FieldClock().Now() : vellumo::Now();
      } else if (Info && (Ins == u"CREATEDATE" || Ins == u"PRINTDATE" || Ins == u"SAVEDATE")) {
        const std::u16string& Stored = Ins == u"CREATEDATE"  ? Info->Created
                                       : Ins == u"PRINTDATE" ? Info->LastPrinted
                                                             : Info->Modified;
        // A stored date that is not a valid date leaves the result as read.
        if (!DecodeStoredDate(Stored, V)) return;
      } else {
        // The other instructions typed as dates, such as EDITTIME, and stored dates without
        // document information leave the result alone.
        return;
      }
      Update(FormatDateValue(FieldCode->FDateTimeFormat, V));
      return;
    }
    case ftAuthor:
      // The creator stands in when the document names no author.
      if (Info) Update(Info->Author.empty() ? Info->Creator : Info->Author);
      return;
    case ftSubject:
      if (Info) Update(Info->Subject);
      return;
    case ftKeyWords:
      if (Info) Update(Info->KeyWords);
      return;
    case ftTitle:
      if (Info) Update(Info->Title);
      return;
    default:
      return;
  }
}

// Puts the value into the first text item of the first result run, so the new text keeps the
// formatting the old one had, and deletes everything else in the result. A field without result
// runs has no formatting to take over and is left unchanged.
void TkvField::Update(const std::u16string& ANewValue) {
  if (FResult.empty()) return;
  TkvRun* First = FResult.front();
  TkvTextitem* Item = nullptr;
  for (TkvDocItem* C : First->Items())
    if ((Item = dynamic_cast<TkvTextitem*>(C))) break;
  if (!Item) {
    Item = new TkvTextitem(u"", First->GetFinalRunProperties());
  } else {
    // The item is taken out before the run's children are deleted; left in, the loop below would
    // delete it too.
    First->Remove(Item);
  }
  Item->SetText(ANewValue);
  for (TkvDocItem* C : First->Items()) delete C;
  First->Clear();
  First->Add(Item);
  for (size_t I = 1; I < FResult.size(); ++I) delete FResult[I];
  FResult.resize(1);
  // The new value is raw text, so the case switches have to be applied again: the title "annual
  // report" with \* Caps shows as "Annual Report".
  ApplySwitchProperties();
}

std::u16string TkvField::UppercaseFirst(const std::u16string& AStr) {
  if (AStr.empty()) return AStr;
  return WideUpperCase(AStr.substr(0, 1)) + AStr.substr(1);
}

void TkvField::ApplySwitchProperties() {
  // The case switches change the whole result, over all its runs: Upper and Lower every
  // letter, Caps the first letter of each word, FirstCap the first letter of the result.
  for (const std::u16string& W : FieldCode->FGeneralFormatSwitches) {
    // Switch names match in any case. Several switches are applied one after the other, so Lower
    // followed by FirstCap lowers everything and then raises the first letter.
    const bool Upper = AnsiSameText(W, u"Upper"), Lower = AnsiSameText(W, u"Lower"),
               Caps = AnsiSameText(W, u"Caps"), FirstCap = AnsiSameText(W, u"FirstCap");
    if (!Upper && !Lower && !Caps && !FirstCap) continue;
    // Kept outside the loops over runs and items, so a word split between two runs stays one word:
    // "ne" and "w york" under Caps become "Ne" and "w York".
    bool WordStart = true, First = true;
    for (TkvRun* R : FResult)
      for (TkvDocItem* C : R->Items()) {
        auto* T = dynamic_cast<TkvTextitem*>(C);
        if (!T || T->Text.empty()) continue;
        std::u16string Text = T->Text;
        if (Upper) {
          Text = WideUpperCase(Text);
        } else if (Lower) {
          Text = WideLowerCase(Text);
        } else {
          for (char16_t& Ch : Text) {
            const bool Blank = Ch == u' ' || Ch == u'\t' || Ch == 0xA0;
            // Only the first unit of the upper-case form is stored, so the length of the text does
            // not change. Letters that are not at a start keep their case.
            if (!Blank && (Caps ? WordStart : First)) Ch = WideUpperCase(std::u16string(1, Ch))[0];
            if (!Blank) First = false;
            WordStart = Blank;
          }
        }
        if (Text != T->Text) T->SetText(Text);
      }
  }
  FIsApplySwitchPropertiesComplete = true;
}

TkvMergeField::TkvMergeField(TkvBaseDocumentHandler* ADocument) : TkvField(ADocument) {
  ReadSwitches();
}

// The value of \f is the text placed after the merged value and that of \b the text before it. A
// switch that is missing empties its text.
void TkvMergeField::ReadSwitches() {
  auto& Sw = FieldCode->FieldSpecificSwitches;
  auto F = Sw.find(u"\\f");
  auto B = Sw.find(u"\\b");
  TextAfter = F == Sw.end() ? u"" : F->second;
  TextBefore = B == Sw.end() ? u"" : B->second;
}

void TkvMergeField::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvField::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvMergeField*>(&ASource);
  auto* D = dynamic_cast<TkvMergeField*>(&ADest);
  if (!S || !D) return;
  // Both texts are taken as they stand in the source and not read again from the copied code.
  D->TextBefore = S->TextBefore;
  D->TextAfter = S->TextAfter;
}

// The link to the item is not copied; CloneTag sets it to the new owner.
std::unique_ptr<TkvDocItem> TkvHeaderFooterElementTag::Clone() const {
  auto R = std::make_unique<TkvHeaderFooterElementTag>();
  R->PageFieldList = PageFieldList;
  return R;
}

// Picks the field class by the instruction and takes over both the code and the runs. A form field
// of the three kinds named below yields nullptr and its runs are deleted, so a caller must not use
// AResult after the call.
std::unique_ptr<TkvField> TkvWordHelperFunctions::GetField(TkvBaseDocumentHandler* ADocument,
                                                           std::unique_ptr<TkvFieldCode> AFieldCode,
                                                           std::vector<TkvRun*> AResult,
                                                           bool AIsFormField) {
  const std::u16string Ins = AFieldCode ? AFieldCode->Instruction : u"";
  if (AIsFormField && (Ins == u"FORMCHECKBOX" || Ins == u"FORMDROPDOWN" || Ins == u"FORMTEXT")) {
    for (TkvRun* R : AResult) delete R;
    return nullptr;
  }
  std::unique_ptr<TkvField> F;
  if (Ins == u"MERGEFIELD")
    F = std::make_unique<TkvMergeField>(ADocument);
  else if (Ins == u"DATE")
    F = std::make_unique<TkvDateField>(ADocument);
  else if (Ins == u"MERGEREC")
    F = std::make_unique<TkvMergeRecField>(ADocument);
  else if (Ins == u"MERGESEQ")
    F = std::make_unique<TkvMergeSeqField>(ADocument);
  else if (Ins == u"PAGE")
    F = std::make_unique<TkvPageField>(ADocument);
  else if (Ins == u"NUMPAGES")
    F = std::make_unique<TkvNumPages>(ADocument);
  else
    F = std::make_unique<TkvField>(ADocument);
  // Read before the code is replaced: a class may have marked its own default code as
  // merge-related, and that mark would be lost with the old code object. It is therefore carried
  // over to the new one.
  const bool Merge = F->FieldCode->IsMergeRelatedField;
  if (AFieldCode) F->FieldCode = std::move(AFieldCode);
  if (Merge) F->FieldCode->IsMergeRelatedField = true;
  F->SetResult(std::move(AResult));
  return F;
}

// ---------------------------------------------------------------- vector items

std::unique_ptr<TkvDocItem> TkvVGraphics::Clone() const { return AssignedCopy(*this); }

void TkvVGraphics::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvVGraphics*>(&ASource);
  auto* D = dynamic_cast<TkvVGraphics*>(&ADest);
  if (!S || !D) return;
  D->Pen = S->Pen;
  D->Brush = S->Brush;
  D->IsFill = S->IsFill;
  D->IsStroke = S->IsStroke;
}

TkvLine::TkvLine(const TkvPoint& AStartP, const TkvPoint& AEndP)
    : StartX(RoundHalfEven(static_cast<double>(AStartP.X))),
      startY(RoundHalfEven(static_cast<double>(AStartP.Y))),
      EndX(RoundHalfEven(static_cast<double>(AEndP.X))),
      endY(RoundHalfEven(static_cast<double>(AEndP.Y))) {}

void TkvLine::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvVGraphics::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvLine*>(&ASource);
  auto* D = dynamic_cast<TkvLine*>(&ADest);
  if (!S || !D) return;
  D->StartX = S->StartX;
  D->startY = S->startY;
  D->EndX = S->EndX;
  D->endY = S->endY;
}

std::unique_ptr<TkvDocItem> TkvLine::Clone() const { return AssignedCopy(*this); }

// The end points are stored apart from the item's box, so both have to move. ShiftByOffset alone
// would move the box and leave the drawn line where it was.
void TkvLine::ShiftLine(int32_t AxOffset, int32_t AyOffset) {
  StartX = SatAdd(StartX, AxOffset);
  EndX = SatAdd(EndX, AxOffset);
  startY = SatAdd(startY, AyOffset);
  endY = SatAdd(endY, AyOffset);
  ShiftByOffset(AxOffset, AyOffset);
}

void TkvLine::Draw(TkvBaseCanvas* ACanvas) {
  if (!ACanvas) return;
  TkvPen P = Pen;
  // The thickness drawn is the width of the item's box; the width in the item's own pen is
  // overridden on a local copy.
  P.Width = GetWidth();
  TkvBrush B = Brush;
  TkvPen* OldPen = ACanvas->GetPen();
  TkvBrush* OldBrush = ACanvas->GetBrush();
  ACanvas->SetPen(&P);
  ACanvas->SetBrush(&B);
  ACanvas->DrawLine(TkvPoint(StartX, startY), TkvPoint(EndX, endY));
  ACanvas->SetPen(OldPen);
  ACanvas->SetBrush(OldBrush);
}

TkvGraphicRect::TkvGraphicRect(int32_t AX, int32_t AY, int32_t AWidth, int32_t AHeight) {
  SetBoundingRect(TRect(AX, AY, AX + AWidth, AY + AHeight));
  // A rectangle starts out filled and without an outline; callers that want a border turn IsStroke
  // on.
  IsFill = true;
  IsStroke = false;
}

std::unique_ptr<TkvDocItem> TkvGraphicRect::Clone() const { return AssignedCopy(*this); }

namespace {

// Paints a rectangle item's box, or the ellipse that fills it, with its pen and brush.
void DrawBox(const TkvGraphicRect& G, TkvBaseCanvas* ACanvas, bool AEllipse) {
  if (!ACanvas) return;
  // The pen and brush are copied because the item is const here, while the canvas takes pointers
  // to changeable objects. The old tools go back before these locals end.
  TkvPen P = G.Pen;
  TkvBrush B = G.Brush;
  TkvPen* OldPen = ACanvas->GetPen();
  TkvBrush* OldBrush = ACanvas->GetBrush();
  ACanvas->SetPen(&P);
  ACanvas->SetBrush(&B);
  if (AEllipse)
    ACanvas->DrawEllipse(G.GetBoundingRect(), G.IsFill, G.IsStroke);
  else
    ACanvas->DrawRect(G.GetBoundingRect(), G.IsFill, G.IsStroke);
  ACanvas->SetPen(OldPen);
  ACanvas->SetBrush(OldBrush);
}

}  // namespace

void TkvGraphicRect::Draw(TkvBaseCanvas* ACanvas) { DrawBox(*this, ACanvas, false); }

std::unique_ptr<TkvDocItem> TkvGraphicEllipse::Clone() const { return AssignedCopy(*this); }

void TkvGraphicEllipse::Draw(TkvBaseCanvas* ACanvas) { DrawBox(*this, ACanvas, true); }

std::unique_ptr<TkvDocItem> TkvGraphicPolygon::Clone() const { return AssignedCopy(*this); }

void TkvGraphicPolygon::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvGraphicRect::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvGraphicPolygon*>(&ASource);
  auto* D = dynamic_cast<TkvGraphicPolygon*>(&ADest);
  if (S && D) D->Paths = S->Paths;
}

void TkvGraphicPolygon::Draw(TkvBaseCanvas* ACanvas) {
  if (!ACanvas) return;
  TkvPen P = Pen;
  TkvBrush B = Brush;
  TkvPen* OldPen = ACanvas->GetPen();
  TkvBrush* OldBrush = ACanvas->GetBrush();
  ACanvas->SetPen(&P);
  ACanvas->SetBrush(&B);
  const long double X = GetX(), Y = GetY(), W = GetWidth(), H = GetHeight();
  std::vector<TkvPoint> Points;
  for (const TkvShapePath& Path : Paths) {
    if (Path.Points.size() < 2) continue;
    Points.clear();
    // Path points are fractions of the item's box, so the shape stretches with it. In a box at x
    // 10 with a width of 200, a point with X 0.25 lands at 60. Paths of fewer than two points are
    // skipped, as they have no line to draw.
    for (const TkvPoint& F : Path.Points) Points.emplace_back(X + F.X * W, Y + F.Y * H);
    ACanvas->DrawPolygon(Points, Path.Closed, IsFill, IsStroke);
  }
  ACanvas->SetPen(OldPen);
  ACanvas->SetBrush(OldBrush);
}

std::unique_ptr<TkvDocItem> TkvClipRect::Clone() const {
  auto R = std::make_unique<TkvClipRect>(GetX(), GetY(), GetWidth(), GetHeight(), CombineMode);
  Assign(*this, *R);
  return R;
}

std::unique_ptr<TkvDocItem> TkvPath::Clone() const {
  auto R = std::make_unique<TkvPath>();
  Assign(*this, *R);
  R->FillMode = FillMode;
  // The rectangles are owned by the path, so each is cloned; AddRectangle puts in TkvGraphicRect
  // items, which is what the cast relies on.
  for (const auto& I : PathItems)
    R->PathItems.emplace_back(static_cast<TkvGraphicRect*>(I->Clone().release()));
  return R;
}

void TkvPath::AddRectangle(const TRect& ARect) {
  PathItems.push_back(std::make_unique<TkvGraphicRect>(
      ARect.Left, ARect.Top, ARect.Right - ARect.Left, ARect.Bottom - ARect.Top));
}

TRect TkvPath::Bounds() const {
  // Without this test an empty path would return the starting values below, a box whose left lies
  // far right of its right.
  if (PathItems.empty()) return TRect();
  int32_t L = 2147483647, T = 2147483647, R = -2147483647 - 1, B = -2147483647 - 1;
  for (const auto& I : PathItems) {
    L = std::min(L, I->GetX());
    T = std::min(T, I->GetY());
    R = std::max(R, I->GetX() + I->GetWidth());
    B = std::max(B, I->GetY() + I->GetHeight());
  }
  return TRect(L, T, R, B);
}

void TkvColumn::Draw(TkvBaseCanvas* ACanvas) {
  for (TkvDocItem* C : Items()) C->Draw(ACanvas);
}

std::unique_ptr<TkvDocItem> TkvColumn::Clone() const {
  auto R = std::make_unique<TkvColumn>();
  TkvDocItem::Assign(*this, *R);
  // The copy holds clones of the children, so either column can be freed without the other.
  // Children that cannot be cloned are left out.
  for (const TkvDocItem* C : Items())
    if (auto Copy = C->Clone()) R->Add(Copy.release());
  return R;
}

void TkvRawPageTextItems::Insert(const TkvRawPageTextItems& ASource) {
  // The two texts behave differently: TextBuilder grows by the source's text, whereas Text is
  // replaced by it when that is not empty. Rectangles and items are added at the end in the
  // source's order.
  if (!ASource.TextBuilder.empty()) TextBuilder += ASource.TextBuilder;
  if (!ASource.Text.empty()) Text = ASource.Text;
  BoundingRects.insert(BoundingRects.end(), ASource.BoundingRects.begin(),
                       ASource.BoundingRects.end());
  Items.insert(Items.end(), ASource.Items.begin(), ASource.Items.end());
}

// ---------------------------------------------------------------- drawings

namespace {
// Gives nullptr both when there is no wrap and when the wrap is of another class, so the callers
// need a single test.
template <class W>
const W* WrapAs(const std::unique_ptr<TkvGraphicsWrap>& Wrap) {
  return dynamic_cast<const W*>(Wrap.get());
}
// The distance for one side is the largest of the drawing's effect extent, its own distance and,
// for square and top-and-bottom wraps, the wrap's distance and effect extent. With 4, 9, 6 and 12
// the result is 12. The member pointers let the four sides share this code and must name the same
// side.
int32_t DistFromText(const TkvDrawingPlacement& D, int32_t Effect, int32_t Dist,
                     int32_t TkvGraphicsWrap::*WrapDist, int32_t TRect::*ExtentSide) {
  int32_t R = std::max(Effect, Dist);
  if (auto* S = WrapAs<TkvWrapSquare>(D.Wrap))
    R = std::max({R, S->*WrapDist, S->EffectExtentRectangle.*ExtentSide});
  else if (auto* TB = WrapAs<TkvWrapTopAndBottom>(D.Wrap))
    R = std::max({R, TB->*WrapDist, TB->EffectExtentRectangle.*ExtentSide});
  return R;
}
}  // namespace

int32_t TkvDrawingPlacement::LeftDistFromText() const {
  return DistFromText(*this, EffectRectangle.Left, DistL, &TkvGraphicsWrap::DistL, &TRect::Left);
}
int32_t TkvDrawingPlacement::TopDistFromText() const {
  return DistFromText(*this, EffectRectangle.Top, DistT, &TkvGraphicsWrap::DistT, &TRect::Top);
}
int32_t TkvDrawingPlacement::RightDistFromText() const {
  return DistFromText(*this, EffectRectangle.Right, DistR, &TkvGraphicsWrap::DistR, &TRect::Right);
}
int32_t TkvDrawingPlacement::BottomDistFromText() const {
  return DistFromText(*this, EffectRectangle.Bottom, DistB, &TkvGraphicsWrap::DistB,
                      &TRect::Bottom);
}

// Copies angle, order, alignment and distances, but not the wrap or the position offsets, which
// the Clone methods using it handle themselves.
void TkvDrawingPlacement::CopyPlacement(const TkvDrawingPlacement& S) {
  RotationAngle = S.RotationAngle;
  ZOrder = S.ZOrder;
  HRelativePosition = S.HRelativePosition;
  VRelativePosition = S.VRelativePosition;
  EffectRectangle = S.EffectRectangle;
  HAlignment = S.HAlignment;
  VAlignment = S.VAlignment;
  DistL = S.DistL;
  DistR = S.DistR;
  DistB = S.DistB;
  DistT = S.DistT;
  ShareX = S.ShareX;
  ShareY = S.ShareY;
}

TkvDocImage::TkvDocImage(TkvResourceCollection* AResourceCollection)
    : FResourceCollection(AResourceCollection), FIsFromResource(true) {}
// The stream is borrowed: FOwnsStream stays off, and the caller has to keep the stream alive as
// long as the image. Only TkvWordImage::Clone turns ownership on for the copy it makes.
TkvDocImage::TkvDocImage(TStream* AStream) : FIsFromStream(true), FStream(AStream) {}
TkvDocImage::TkvDocImage(const std::string& AFileName) : FFileName(AFileName), FIsFromFile(true) {}

TkvDocImage::~TkvDocImage() {
  if (FOwnsStream) delete FStream;
}

// Finds the bytes for an image that came from a stream or a resource and returns nullptr for other
// origins, for a missing resource and for one kept in a file. The stream stays with its owner. For
// resources ImageFormat is refreshed on the way, which is why the method is not const.
TStream* TkvDocImage::ImageStream() {
  if (FIsFromStream) return FStream;
  if (!FIsFromResource || !FResourceCollection) return nullptr;
  // The name is tried first and the id only when the name finds nothing, here and in FileName.
  TkvResource* R = FResourceCollection->GetResource(FResourceName);
  if (!R) R = FResourceCollection->GetResource(FResourceId);
  auto* IR = dynamic_cast<TkvImageResource*>(R);
  if (!IR || IR->ResourceLocation != rlStream) return nullptr;
  ImageFormat = IR->ImageFormat;
  return IR->GetResourceStream();
}

std::string TkvDocImage::FileName() {
  if (FIsFromFile) return FFileName;
  if (!FIsFromResource || !FResourceCollection) return "";
  TkvResource* R = FResourceCollection->GetResource(FResourceName);
  if (!R) R = FResourceCollection->GetResource(FResourceId);
  if (auto* IR = dynamic_cast<TkvImageResource*>(R)) ImageFormat = IR->ImageFormat;
  return R && R->ResourceLocation == rlFile ? R->GetResourceFile() : "";
}

// An id the collection does not hold is ignored and the former one stays, so a wrong id cannot
// unhook an image from its resource. Setting the name works the same way.
void TkvDocImage::SetResourceId(int32_t Value) {
  if (FResourceCollection && FResourceCollection->ContainsResource(Value)) FResourceId = Value;
}

void TkvDocImage::SetResourceName(const std::string& Value) {
  if (FResourceCollection && FResourceCollection->ContainsResource(Value)) FResourceName = Value;
}

void TkvDocImage::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvDocImage*>(&ASource);
  auto* D = dynamic_cast<TkvDocImage*>(&ADest);
  if (!S || !D || S == D) return;
  D->RotationAngle = S->RotationAngle;
  D->OutputImageFormat = S->OutputImageFormat;
  // The setters check against the receiver's own collection, so a copy with no collection, such as
  // a clone that carries its bytes in a stream, does not take the id or the name.
  D->SetResourceId(S->FResourceId);
  D->SetResourceName(S->FResourceName);
  D->KeepAspectRatio = S->KeepAspectRatio;
  D->Size = S->Size;
  D->ZOrder = S->ZOrder;
  D->ImageFormat = S->ImageFormat;
}

namespace {

// Whether a turn (degrees) shows a box's sides swapped: from 45 up to 135 and 225 up to
// 315 degrees the place a turned drawing takes holds its own box turned a quarter.
bool TurnSwapsSides(int32_t ADegrees) {
  // Brings any angle into 0 to 359 first, because % keeps the sign: -90 becomes 270 and swaps the
  // sides, while 180 does not.
  const int32_t D = ((ADegrees % 360) + 360) % 360;
  return (D >= 45 && D < 135) || (D >= 225 && D < 315);
}

// The box a drawing is laid out and drawn in before it is turned: its place on the page,
// sides swapped where the turn swaps them, about the same centre.
TRect OwnBox(const TRect& APlace, int32_t ADegrees) {
  if (!TurnSwapsSides(ADegrees)) return APlace;
  // Worked in 64 bits with doubled centres, so that neither a sum overflows nor a half is lost
  // early. A place from (0, 0) to (100, 40) turned by 90 gives a box from (30, -30) to (70, 70):
  // 40 wide, 100 high, with the same centre (50, 20).
  const int64_t W = int64_t(APlace.Right) - APlace.Left, H = int64_t(APlace.Bottom) - APlace.Top;
  const int64_t CX2 = int64_t(APlace.Left) + APlace.Right, CY2 = int64_t(APlace.Top) + APlace.Bottom;
  auto Clamp = [](int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
  return TRect(Clamp((CX2 - H) / 2), Clamp((CY2 - W) / 2), Clamp((CX2 - H) / 2 + H),
               Clamp((CY2 - W) / 2 + W));
}

}  // namespace

TRect TkvDrawingPlacement::UnturnedBox(const TRect& APlace) const {
  return OwnBox(APlace, RotationAngle);
}

void TkvWordImage::Draw(TkvBaseCanvas* ACanvas) {
  if (!ACanvas) return;
  const TRect Place(GetX(), GetY(), SatAdd(GetX(), GetWidth()), SatAdd(GetY(), GetHeight()));
  // The base is named because the image class has a RotationAngle of its own; the angle that
  // counts for drawing is the placement's.
  const int32_t Turn = TkvDrawingPlacement::RotationAngle;
  if (Turn % 360 == 0) {
    ACanvas->DrawImage(ImageStream(), Place);
    return;
  }
  // A turned picture: drawn in its own box and turned about the centre of its place.
  ACanvas->SetRotation(Turn, (double(Place.Left) + Place.Right) / 2,
                       (double(Place.Top) + Place.Bottom) / 2);
  ACanvas->DrawImage(ImageStream(), UnturnedBox(Place));
  // The rotation is a state of the canvas and must be put back, or whatever is drawn next would be
  // turned as well.
  ACanvas->SetRotation(0, 0, 0);
}

std::unique_ptr<TkvDocItem> TkvWordImage::Clone() const {
  // ImageStream updates the image format and so is not const; the cast lets a const image be
  // cloned.
  auto* Self = const_cast<TkvWordImage*>(this);
  TStream* Source = Self->ImageStream();
  std::unique_ptr<TStream> Copy;
  if (auto* Shared = dynamic_cast<TSharedBytesStream*>(Source)) {
    // Shared bytes are shared again, not copied.
    Copy = std::make_unique<TSharedBytesStream>(Shared->Bytes());
  } else {
    auto Bytes = std::make_unique<TMemoryStream>();
    if (Source) {
      // The source stream may be in use elsewhere, so its position is saved and restored around
      // the copy. The copy is rewound so that reading it starts at the first byte.
      const int64_t Pos = Source->GetPosition();
      Source->SetPosition(0);
      Bytes->CopyFrom(*Source, Source->GetSize());
      Source->SetPosition(Pos);
      Bytes->SetPosition(0);
    }
    Copy = std::move(Bytes);
  }
  auto R = std::make_unique<TkvWordImage>(Copy.release());
  // The clone always reads from a stream of its own, also when the source took its bytes from a
  // resource, so it does not depend on the source's collection. It must therefore free that stream
  // itself.
  R->FOwnsStream = true;
  Assign(*this, *R);
  // The image's Assign does not cover the placement, so it is copied here; without it the clone
  // would lose its rotation, alignment and distances.
  R->CopyPlacement(*this);
  R->PositionX = PositionX;
  R->PositionY = PositionY;
  return R;
}

std::unique_ptr<TkvShapeProperties> TkvShapeProperties::Clone() const {
  auto R = std::make_unique<TkvShapeProperties>();
  R->OffsetX = OffsetX;
  R->OffsetY = OffsetY;
  R->ExtentX = ExtentX;
  R->ExtentY = ExtentY;
  R->SolidFill = SolidFill;
  if (LineProperties) R->LineProperties = std::make_unique<TkvLineProperties>(*LineProperties);
  R->Geometry = Geometry;
  R->Filled = Filled;
  R->FlipH = FlipH;
  R->FlipV = FlipV;
  R->Paths = Paths;
  return R;
}

TkvTextBox::TkvTextBox() {
  HRelativePosition = hrpCharacter;
  VRelativePosition = vrpLine;
}

TkvTextBox::~TkvTextBox() { FreeItems(FLayouted); }

// Takes ownership of the laid-out items and remembers where the box stood when they were made. The
// position of the box must be set before the call, since later moves are measured from it.
void TkvTextBox::SetLayoutedDocItems(std::vector<TkvDocItem*> AItems) {
  FreeItems(FLayouted);
  FLayouted = std::move(AItems);
  FLaidX = GetX();
  FLaidY = GetY();
}

// Laid-out items carry page coordinates, so when the box has moved since its layout they are
// shifted by the difference. A box laid out at (100, 50) and now at (120, 50) moves its items 20
// right. The new place is then remembered, so a second call changes nothing.
void TkvTextBox::FollowPosition() {
  const int32_t DX = SatSub(GetX(), FLaidX), DY = SatSub(GetY(), FLaidY);
  if (!DX && !DY) return;
  for (TkvDocItem* I : FLayouted) {
    // Lines and text lines need their own way of moving: a line keeps its end points apart from
    // its box, and a text line has items with positions of their own. ShiftByOffset alone would
    // leave those behind.
    if (auto* Ln = dynamic_cast<TkvLine*>(I)) {
      Ln->ShiftLine(DX, DY);
    } else if (auto* TL = dynamic_cast<TkvTextLine*>(I)) {
      TL->ShiftTextItems(DX, DY);
      TL->ShiftByOffset(DX, DY);
    } else {
      I->ShiftByOffset(DX, DY);
    }
  }
  FLaidX = GetX();
  FLaidY = GetY();
}

void TkvTextBox::Draw(TkvBaseCanvas* ACanvas) {
  FollowPosition();
  if (RotationAngle % 360 == 0 || !ACanvas) {
    for (TkvDocItem* I : FLayouted) I->Draw(ACanvas);
    return;
  }
  // A turned box: its content, laid out in the box's own (unturned) frame, turns about the
  // centre of its place. Its outline comes first; an outline the reader turned already
  // (a path) is drawn as it is.
  const double CX = GetX() + GetWidth() / 2.0, CY = GetY() + GetHeight() / 2.0;
  for (size_t K = 0; K < FLayouted.size(); ++K) {
    const bool Turned = K > 0 || ShapeProperties->Geometry != sgPath;
    ACanvas->SetRotation(Turned ? RotationAngle : 0, CX, CY);
    FLayouted[K]->Draw(ACanvas);
  }
  // Ends the turn, so that items drawn after the box stand upright.
  ACanvas->SetRotation(0, 0, 0);
}

std::unique_ptr<TkvDocItem> TkvTextBox::Clone() const {
  auto R = std::make_unique<TkvTextBox>();
  TkvCompositeDocItem::Assign(*this, *R);
  R->CopyPlacement(*this);
  R->IsInLine = IsInLine;
  R->BehindDoc = BehindDoc;
  if (Wrap) R->Wrap = Wrap->Clone();
  R->PositionX = PositionX;
  R->PositionY = PositionY;
  // The shape and body records are dereferenced without a test, so a text box must always have
  // both.
  R->ShapeProperties = ShapeProperties->Clone();
  R->BodyProperties = std::make_unique<TkvBodyProperties>(*BodyProperties);
  return R;
}

// ---------------------------------------------------------------- text lines

TkvTextLine::~TkvTextLine() {
  // The clip items belong to the line even when its other children do not. They are taken out
  // before they are deleted, so the list does not keep pointers to freed items.
  for (TkvDocItem* C : FOwnedClip) {
    Remove(C);
    delete C;
  }
  // In the usual case the line only shows items that belong to others, and the list is emptied so
  // the base class does not delete them. A cloned line owns its items and leaves them to be freed.
  if (!FOwnsChildren) Clear();
}

// Adds an item the line must free itself. When the line owns all its children the base class sees
// to that, and noting the item here as well would delete it twice.
void TkvTextLine::AddOwned(TkvDocItem* AItem) {
  TkvCompositeDocItem::Add(AItem);
  if (!FOwnsChildren) FOwnedClip.push_back(AItem);
}

void TkvTextLine::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  // Calls the plain item's Assign, not the composite one, so that only the line's measures are
  // copied. The children are left to Clone, which first makes the copy their owner.
  TkvDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvTextLine*>(&ASource);
  auto* D = dynamic_cast<TkvTextLine*>(&ADest);
  if (!S || !D || S == D) return;
  D->ActualLineHeight = S->ActualLineHeight;
  D->SetLineAscent(S->LineAscent);
  D->SetLineDescent(S->LineDescent);
  D->SetLineHeight(S->LineHeight);
  D->LineSpace = S->LineSpace;
  D->SpacingRule = S->SpacingRule;
  D->TabCounter = S->TabCounter;
  D->SetTextHeight(S->TextHeight);
  D->PageNumber = S->PageNumber;
}

std::unique_ptr<TkvDocItem> TkvTextLine::Clone() const {
  auto R = std::make_unique<TkvTextLine>();
  Assign(*this, *R);
  // The copy owns copies of the items it shows, so a per-page copy keeps its text.
  R->FOwnsChildren = true;
  for (const TkvDocItem* C : Items())
    if (auto Copy = C->Clone()) R->Add(Copy.release());
  return R;
}

void TkvTextLine::Draw(TkvBaseCanvas* ACanvas) {
  // The clip pair of an exact line (MoveToBaseLine puts it first and last) is not drawn: a
  // picture or an equation taller than the line stands lower in it than Word sets it, and a
  // cut at the line's box would hide the part of it that Word shows.
  const bool Clipped = GetCount() > 0 && dynamic_cast<TkvClipRect*>(GetItem(0));
  for (TkvDocItem* C : Items())
    if (!Clipped || (!dynamic_cast<TkvClipRect*>(C) && !dynamic_cast<TkvResetClip*>(C)))
      C->Draw(ACanvas);
}

namespace {
bool IsImage(const TkvDocItem* I) { return dynamic_cast<const TkvDocImage*>(I) != nullptr; }
}  // namespace

int32_t TkvTextLine::SuperscriptRise(const TkvTextitem& AItem) {
  // The item is measured at two thirds of the run's size, so half its ascent lifts its top
  // to where the full-size ascent ends.
  return std::max(0, RoundHalfEven((AItem.GetHeight() - AItem.Descent) / 2.0));
}

// A quarter of the reduced ascent. An item 12 high with a descent of 2 has an ascent of 10, so it
// is raised by 5 as superscript, and as subscript lowered by 2, since 2.5 rounds to the even side.
int32_t TkvTextLine::SubscriptDrop(const TkvTextitem& AItem) {
  return std::max(0, RoundHalfEven((AItem.GetHeight() - AItem.Descent) / 4.0));
}

// Moves the items of a finished line from the line's top, where layout put them, to their final
// height. AEndY is read as the top of the clip of an exact line and is raised to the top of an
// image that is moved down.
void TkvTextLine::MoveToBaseLine(int32_t& AEndY) {
  const double LH = LineHeight, AH = ActualLineHeight;
  bool NeedClip = false;
  int32_t MinL = 2147483647, MinT = 2147483647, MaxR = -2147483647 - 1, MaxB = -2147483647 - 1;
  // Under an exact or at-least rule the rows below place an item by its own height, so
  // words of other fonts or sizes would leave the line's base line: the item that reaches
  // highest above it (the largest ascent) is placed by them, and every other item on the
  // base line stands on the same line with its own ascent.
  const TkvTextitem* Reference = nullptr;
  if (SpacingRule != srAuto)
    for (TkvDocItem* C : Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(C);
          T && (!T->RunProperties || T->RunProperties->TextAlignment == taBaseline) &&
          (!Reference || T->GetHeight() - T->Descent > Reference->GetHeight() - Reference->Descent))
        Reference = T;
  double BaseLine = 0;
  // Pass 0 looks at the reference item alone, to learn where the base line falls; pass 1 places
  // everything. With no reference, as under automatic spacing, only pass 1 runs.
  for (int32_t Pass = Reference ? 0 : 1; Pass < 2; ++Pass) {
    for (TkvDocItem* C : Items()) {
      if (Pass == 0 && C != Reference) continue;
      if (auto* T = dynamic_cast<TkvTextitem*>(C)) {
        const double Tp = T->GetY(), Bt = T->GetY() + T->GetHeight(), O = T->baseLineOffset;
        const TkvTextAlignment A = T->RunProperties ? T->RunProperties->TextAlignment : taBaseline;
        // An item's box already holds its own descent; the line's descent counts only where
        // it reaches deeper, so items of different sizes share one baseline.
        const double LD = std::max(0, LineDescent - std::max(0, T->Descent));
        double NT = Tp, NB = Bt;
        switch (SpacingRule) {
          case srExact: {
            // An exact line puts its base line four fifths of the way down from its top,
            // whatever its fonts (the line's height is the rule's, not theirs): text taller
            // than that is cut at the line's top, and nothing reaches into the lines around
            // it. A superscript is lifted from the base line and a subscript lowered, as
            // under automatic spacing.
            double Shift = 0;
            if (A == taSuperscript) Shift = -SuperscriptRise(*T);
            if (A == taSubscript) Shift = SubscriptDrop(*T);
            // For a line top of 100 and a height of 20 the base line lies at 116. An item 18 high
            // with a descent of 4 gets its bottom at 120 and its top at 102. Adding the descent is
            // what turns the base line into the bottom of the box.
            NB = Tp + std::round(AH * 0.8) + std::max(0, T->Descent) - O + Shift;
            NT = NB - (Bt - Tp);
            if (AH < LH && A == taBaseline) NeedClip = true;
            break;
          }
          case srAtleast: {
            // An at-least line is as tall as the rule or its text, whichever is taller, and
            // sets its text as an automatic line of that height: the base line LD above the
            // line's bottom, so the text stands at the foot of its own line, not below it.
            double Shift = 0;
            if (A == taSuperscript) Shift = -SuperscriptRise(*T);
            if (A == taSubscript) Shift = SubscriptDrop(*T);
            NB = Tp + std::max(AH, LH) - LD - O + Shift;
            NT = NB - (Bt - Tp);
            break;
          }
          case srAuto: {
            // Every item sits on the line's baseline, LD above the line's bottom; a
            // superscript is lifted from it and a subscript lowered, never from the line's
            // top, so a larger font on the line does not push them out of it.
            double Shift = 0;
            if (A == taSuperscript) Shift = -SuperscriptRise(*T);
            if (A == taSubscript) Shift = SubscriptDrop(*T);
            // With a line top of 100, a height of 20 and a line descent of 5, an item with descent
            // 4 has LD 1 and its bottom at 119; one with descent 3 has LD 2 and its bottom at 118.
            // Both base lines come out at 115.
            NB = Tp + LH - LD - O + Shift;
            NT = NB - (Bt - Tp);
            break;
          }
        }
        const double Ascent = T->GetHeight() - T->Descent;
        if (Pass == 0) {
          // The reference item is placed again with the others.
          BaseLine = NT + O + Ascent;
          // Leaves the reference's box untouched. Had it been moved in this pass, pass 1 would
          // start from the moved position and shift it a second time.
          continue;
        }
        if (Reference && A == taBaseline) {
          // The reverse of the sum in pass 0: from the shared base line up by the item's own
          // ascent and offset. The height of the box is kept. Raised and lowered items do not come
          // here and keep the place the rule gave them.
          NT = BaseLine - Ascent - O;
          NB = NT + (Bt - Tp);
        }
        const int32_t L = T->GetX(), R = T->GetX() + T->GetWidth();
        // Rounding must not produce a box whose bottom lies above its top, so the bottom is held
        // at the top at least.
        const int32_t Tn = RoundHalfEven(NT), Bn = std::max(Tn, RoundHalfEven(NB));
        T->SetBoundingRect(TRect(L, Tn, R, Bn));
        MinL = std::min(MinL, L);
        MinT = std::min(MinT, Tn);
        MaxR = std::max(MaxR, R);
        MaxB = std::max(MaxB, Bn);
      } else if (Pass == 1 && IsImage(C)) {
        // An image lower than the line is set on the line's foot: one 12 high at y 100 in a line
        // of 20 moves to 108 and ends at 120. An image as tall as the line or taller stays where
        // it is.
        if (RoundHalfEven(C->GetHeight()) < RoundHalfEven(LH)) {
          // Both can come from a file at the ends of the range: the sum saturates.
          C->SetY(SatAdd(C->GetY(), SatSub(LineHeight, C->GetHeight())));
          AEndY = std::max(AEndY, C->GetY());
        }
      }
    }
  }
  // MinL <= MaxR holds only once a text item has been placed, as the starting values are crossed.
  // The test of the first child keeps a second call from adding another clip pair.
  if (NeedClip && LH - AH > 10 && MinL <= MaxR &&
      !dynamic_cast<TkvClipRect*>(GetCount() ? GetItem(0) : nullptr)) {
    auto* Clip = new TkvClipRect(MinL, AEndY, MaxR - MinL, ActualLineHeight, cmIntersect);
    auto* Reset = new TkvResetClip();
    // The clip goes first and its reset last, so that the pair encloses all other children; Draw
    // recognises such a line by its first item.
    Insert(0, Clip);
    TkvCompositeDocItem::Add(Reset);
    if (!FOwnsChildren) {
      FOwnedClip.push_back(Clip);
      FOwnedClip.push_back(Reset);
    }
  }
}

void TkvTextLine::JustifyTextLine(int32_t AShiftX) {
  int32_t N = 0;
  for (TkvDocItem* C : Items())
    if (auto* T = dynamic_cast<TkvTextitem*>(C); T && T->Text == u" ") ++N;
  // A line without single-space items would otherwise divide by zero; the whole shift then counts
  // as one share.
  if (N == 0) N = 1;
  // Splits the room into whole pixels and gives the remainder to the last blanks. A shift of 7
  // over three single-space items gives shares of 2 with 1 left over, so they widen by 2, 2 and 3.
  const int32_t Q = AShiftX / N, Rm = AShiftX % N;
  int32_t S = 0, K = 0;
  for (TkvDocItem* C : Items()) {
    if (auto* T = dynamic_cast<TkvTextitem*>(C)) {
      // An item moves by the room given to the blanks before it. Its own share is added only
      // afterwards, so a blank's extra room opens to its right.
      T->ShiftByOffset(S, 0);
      if (T->Text.find(u' ') != std::u16string::npos) {
        S += Q;
        if (N - K - 1 < Rm) S += 1;
        ++K;
      }
    } else if (IsImage(C)) {
      C->ShiftByOffset(S, 0);
    }
  }
}

void TkvTextLine::ShiftTextItemsHorizontally(int32_t AShiftX) { ShiftTextItems(AShiftX, 0); }

void TkvTextLine::ShiftTextItems(int32_t AOffsetX, int32_t AOffsetY) {
  // Shifts the kinds of item that have a place on the line. The clip moves along with them,
  // because a clip left behind would no longer fit the text it was made for.
  for (TkvDocItem* C : Items())
    if (dynamic_cast<TkvTextitem*>(C) || IsImage(C) || dynamic_cast<TkvTextBox*>(C) ||
        dynamic_cast<TkvClipRect*>(C))
      C->ShiftByOffset(AOffsetX, AOffsetY);
}

// AyOffset is an absolute position, not a distance: text items and images all get this same top.
void TkvTextLine::ShiftYPosTo(int32_t AyOffset) {
  for (TkvDocItem* C : Items())
    if (dynamic_cast<TkvTextitem*>(C) || IsImage(C)) C->SetY(AyOffset);
}

// ---------------------------------------------------------------- pages

TkvWordPage::~TkvWordPage() = default;

// The order of adding is the order of drawing, so later items lie on top. Items added without
// AOwned must outlive the page. Null is ignored.
void TkvWordPage::AddElement(TkvDocItem* AItem, bool AOwned) {
  if (!AItem) return;
  FPageElements.push_back(AItem);
  if (AOwned) FOwned.emplace_back(AItem);
}

void TkvWordPage::DrawItems(TkvBaseCanvas* ACanvas) {
  for (TkvDocItem* I : FPageElements) I->Draw(ACanvas);
}

std::unique_ptr<TkvWordPage> TkvWordPage::ClonePage() const {
  auto R = std::make_unique<TkvWordPage>();
  R->FPageSize = FPageSize;
  // FPageElements lists all items but does not say who owns them, so the owned ones are collected
  // first for a quick test in the loop.
  std::set<const TkvDocItem*> Owned;
  for (const auto& I : FOwned) Owned.insert(I.get());
  for (TkvDocItem* I : FPageElements) {
    if (!Owned.count(I)) {
      // An item the page does not own is shared by both pages under the same pointer, so its owner
      // has to outlive the clone as well.
      R->AddElement(I, false);
      continue;
    }
    std::unique_ptr<TkvDocItem> Copy = I->Clone();
    // Failing is chosen over leaving the item out, which would give a page that silently lacks
    // content. The partly built page frees the copies made so far.
    if (!Copy) throw Exception("A laid-out page holds an item that cannot be copied");
    R->AddElement(Copy.release(), true);
  }
  R->FRawElements = FRawElements;
  R->WordPageSearchItems = WordPageSearchItems;
  return R;
}

// ---------------------------------------------------------------- mediator

TkvDocumentMediator::TkvDocumentMediator(TkvBaseDocumentHandler* ADocument)
    : Document(ADocument),
      WordStyles(std::make_unique<TkvWordStyles>()),
      ResourceCollection(std::make_unique<TkvResourceCollection>()) {}

TkvDocumentMediator::~TkvDocumentMediator() {
  // The pool owns its fonts. Formatting records only point at a font, so they must not use it once
  // the mediator is gone.
  for (auto& [K, F] : GDIFontPool) delete F;
}

std::unique_ptr<TkvDocumentMediator> TkvDocumentMediator::Clone(
    TkvBaseDocumentHandler* ADocument) const {
  // The font pool is not carried over: each mediator deletes the fonts in its own pool, and
  // copying the pointers would free them twice.
  auto R = std::make_unique<TkvDocumentMediator>(ADocument);
  if (WordStyles) R->WordStyles = WordStyles->Clone();
  for (const auto& [Id, N] : ConcreteNumbers)
    if (N) R->ConcreteNumbers[Id] = N->Clone(R.get());
  for (const auto& [Id, N] : AbstractNumbers)
    if (N) R->AbstractNumbers[Id] = N->Clone(R.get());
  R->MinorFontGroup = MinorFontGroup;
  R->MajorFontGroup = MajorFontGroup;
  return R;
}

}  // namespace vellumo::kvconv

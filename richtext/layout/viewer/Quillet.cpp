/*
 * Joins a document to the scrolling window that shows it. TQuilletQLData answers the document's
 * questions about options, margins, sizes and offsets from the viewer, and passes scroll requests
 * and the document's size back to it; several answers come from the viewer only when the root flag
 * is set. TCustomQuillet loads, formats and paints through that data object. Formatting needs the
 * window to exist and a nonzero scroll step, and painting the document needs a style. Vertical
 * scroll positions are steps, while document heights and offsets are pixels, so the step is
 * applied wherever the two meet.
 */
#include "richtext/layout/viewer/Quillet.h"

#include <algorithm>
#include <cmath>

#include "richtext/layout/paint/QLBackground.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/edit/QLTableMouseAdapter.h"

namespace vellumo::rtf {

namespace {
// The most vertical scroll positions a document may need; beyond it the step grows.
constexpr int32_t kMaxVScrollUnits = 32000;
constexpr int32_t kDefaultVStep = 10;
}  // namespace

// ---- TQuilletQLData

bool TQuilletQLData::IsRoot() const { return FQuillet.Flags.Has(qlflRoot); }
TQLStyle* TQuilletQLData::GetQLStyle() { return FQuillet.GetStyle(); }
TQLRTFReaderProperties* TQuilletQLData::GetRTFReadProperties() {
  return &FQuillet.GetRTFReadProperties();
}
TQLBiDiMode TQuilletQLData::GetBiDiMode() { return FQuillet.GetBiDiMode(); }

TQLOptions TQuilletQLData::GetOptions() { return FQuillet.Options; }
void TQuilletQLData::SetOptions(TQLOptions Value) { FQuillet.Options = Value; }
TQLFOptions TQuilletQLData::GetQLFOptions() { return FQuillet.QLFOptions; }
void TQuilletQLData::SetQLFOptions(TQLFOptions Value) { FQuillet.QLFOptions = Value; }
TQLRTFOptions TQuilletQLData::GetRTFOptions() { return FQuillet.RTFOptions; }
void TQuilletQLData::SetRTFOptions(TQLRTFOptions Value) { FQuillet.RTFOptions = Value; }
TQLFWarnings TQuilletQLData::GetQLFWarnings() { return FQuillet.QLFWarnings; }
void TQuilletQLData::SetQLFWarnings(TQLFWarnings Value) { FQuillet.QLFWarnings = Value; }

bool TQuilletQLData::GetWordWrap() {
  return IsRoot() ? FQuillet.FWordWrap : TQLControlData::GetWordWrap();
}

int32_t TQuilletQLData::GetMaxLength() {
  return IsRoot() ? FQuillet.FMaxLength : TQLControlData::GetMaxLength();
}

std::u16string TQuilletQLData::GetNoteText() {
  return IsRoot() ? FQuillet.FNoteText : TQLControlData::GetNoteText();
}

// Gives the viewer's own list, not a copy, and null for data that is not the root, so callers must
// test the result.
std::vector<std::u16string>* TQuilletQLData::GetDocProperties() {
  return IsRoot() ? &FQuillet.DocProperties : nullptr;
}

void TQuilletQLData::ItemAction(TQLItemAction Action, TCustomQLItemInfo* Item, std::string& Text,
                                TCustomQLData* QLData) {
  if (!IsRoot()) {
    TQLControlData::ItemAction(Action, Item, Text, QLData);
    return;
  }
  // A viewer being destroyed frees its items without telling a form that may be gone.
  if (FQuillet.OnItemAction && !FQuillet.Destroying())
    FQuillet.OnItemAction(FQuillet, Action, Item, Text, QLData);
}

// Control is passed on by reference, so a handler can replace the pointer the caller holds. As in
// ItemAction, nothing is reported once destruction has begun.
void TQuilletQLData::ControlAction2(TCustomQLData* QLData, TQLControlAction Action,
                                    int32_t ItemNo, TQLWindowControl*& Control) {
  if (!IsRoot()) {
    TQLControlData::ControlAction2(QLData, Action, ItemNo, Control);
    return;
  }
  if (FQuillet.OnControlAction && !FQuillet.Destroying())
    FQuillet.OnControlAction(FQuillet, QLData, Action, ItemNo, Control);
}

void TQuilletQLData::AfterAddStyle(TCustomQLInfo& StyleInfo) {
  if (!IsRoot()) {
    TQLControlData::AfterAddStyle(StyleInfo);
    return;
  }
  if (FQuillet.OnAddStyle) FQuillet.OnAddStyle(FQuillet, StyleInfo);
}
bool TQuilletQLData::ShowHiddenText() { return FQuillet.Options.Has(qloShowHiddenText); }
bool TQuilletQLData::ShowSpecialCharacters() {
  return FQuillet.Options.Has(qloShowSpecialCharacters);
}
bool TQuilletQLData::ShowPageBreaks() { return FQuillet.Options.Has(qloShowPageBreaks); }
bool TQuilletQLData::ShowCheckpoints() { return FQuillet.Options.Has(qloShowCheckpoints); }
bool TQuilletQLData::ClientTextWidth() { return FQuillet.Options.Has(qloClientTextWidth); }
bool TQuilletQLData::ControlFocused() { return FQuillet.FocusedEx(); }
bool TQuilletQLData::ControlDisabled() { return !FQuillet.EnabledEx(); }
TCanvas* TQuilletQLData::GetCanvas() { return FQuillet.GetCanvas(); }
int32_t TQuilletQLData::GetLeftMargin() { return FQuillet.FLeftMargin; }
int32_t TQuilletQLData::GetRightMargin() { return FQuillet.FRightMargin; }
int32_t TQuilletQLData::GetTopMargin() { return FQuillet.FTopMargin; }
int32_t TQuilletQLData::GetBottomMargin() { return FQuillet.FBottomMargin; }
int32_t TQuilletQLData::GetWidth() { return FQuillet.ClientWidth(); }
bool TQuilletQLData::UseExternalLeading() { return FQuillet.Flags.Has(qlflUseExternalLeading); }
int32_t TQuilletQLData::GetHeight() { return FQuillet.ClientHeight(); }
int32_t TQuilletQLData::GetAreaWidth() { return FQuillet.XSize; }
// This is in scroll steps, not pixels; GetFullDocumentHeight multiplies it by the step.
int32_t TQuilletQLData::GetAreaHeight() { return FQuillet.YSize; }
int32_t TQuilletQLData::GetHOffs() { return FQuillet.HPos; }
int32_t TQuilletQLData::GetVSmallStep() { return FQuillet.GetVSmallStep(); }

TColor TQuilletQLData::GetColor() {
  if (FQuillet.Color != clNone) return FQuillet.Color;
  TQLStyle* S = GetQLStyle();
  return S ? S->Color : clWindow;
}

TQLBackground* TQuilletQLData::GetBackground() {
  return FQuillet.Background().Empty() ? nullptr : &FQuillet.Background();
}

// For the root this is the height rounded up to whole steps: 1234 pixels with a step of 10 are
// stored as 124 steps and come back as 1240.
int32_t TQuilletQLData::GetFullDocumentHeight() {
  if (!IsRoot()) return DocumentHeight;
  return FQuillet.YSize * FQuillet.GetVSmallStep();
}

void TQuilletQLData::SetDocumentAreaSize(int32_t Width, int32_t Height, bool UpdateH, bool) {
  // The lower limit of 1 keeps the division below valid. The sum there is made in 64 bits because
  // Height + Step could overflow 32 bits: (1234 + 9) / 10 = 124 steps.
  const int32_t Step = std::max(FQuillet.GetVSmallStep(), 1);
  // Whole steps, rounded up, so that the last pixels of the document can be scrolled to.
  FQuillet.UpdateScrollBars(Width, int32_t((int64_t(Height) + Step - 1) / Step), true, UpdateH);
}

// Changes the step so that the bar's range stays within the limit. A height of 1000000 with step
// 10 needs 100000 positions; V starts at 31, which still gives 32258, so it becomes 32 and gives
// 31250. Without that increment TCustomQuillet::SetVSmallStep would refuse the value. A larger
// step returns to the default only when the document fits with it; in between, the step stays as
// it is.
void TQuilletQLData::AdjustVScrollUnits() {
  const int32_t Step = FQuillet.GetVSmallStep();
  if (Step <= 0) return;
  if (FQuillet.GetVScrollVisible() && DocumentHeight / Step > kMaxVScrollUnits) {
    int32_t V = DocumentHeight / kMaxVScrollUnits;
    if (DocumentHeight / V > kMaxVScrollUnits) ++V;
    FQuillet.SetVSmallStep(V);
  } else if (Step > kDefaultVStep && DocumentHeight / kDefaultVStep <= kMaxVScrollUnits) {
    FQuillet.SetVSmallStep(kDefaultVStep);
  }
}

// Space left above a document shorter than the window: 600 pixels of window and 400 of document
// give 100 when centred and 200 at the bottom. A taller document would give a negative number, so
// it gets 0 and starts at the top.
int32_t TQuilletQLData::GetQLDataExtraVOffs() {
  int32_t Extra = 0;
  switch (FQuillet.GetVAlign()) {
    case tlCenter:
      Extra = (FQuillet.ClientHeight() - DocumentHeight) / 2;
      break;
    case tlBottom:
      Extra = FQuillet.ClientHeight() - DocumentHeight;
      break;
    case tlTop:
      break;
  }
  return std::max(Extra, 0);
}

// The extra space is subtracted, so a document centred with 100 pixels above it has offset -100 at
// position 0, and its first line lands at client Y 100.
int32_t TQuilletQLData::GetVOffs() {
  return FQuillet.VPos * FQuillet.GetVSmallStep() - GetQLDataExtraVOffs();
}

// Y is in pixels and is divided by the step, rounding down: 1234 with a step of 10 goes to
// position 123.
void TQuilletQLData::ScrollTo(int32_t Y, bool Redraw) {
  if (State.Has(qlstNoScroll)) return;
  if (Redraw)
    FQuillet.ScrollTo(Y);
  else
    FQuillet.ScrollToNoRedraw(Y);
}

void TQuilletQLData::HScrollTo(int32_t X) {
  if (State.Has(qlstNoScroll)) return;
  FQuillet.SetHScrollPos(X);
}

void TQuilletQLData::Clear() { TQLControlData::Clear(); }

// ---- TCustomQuillet

TCustomQuillet::TCustomQuillet(const TDataFactory& MakeData) {
  // The factory receives a viewer still under construction: the background, the window pointer and
  // FAlive are set only after it returns, so it must not rely on them.
  QLData = MakeData ? MakeData(*this) : std::make_unique<TQuilletQLData>(*this);
  FBackground = std::make_unique<TQLBackground>(false);
  FBorderStyle = bsSingle;
  FWindow = &FOfflineWindow;
  // A weak_ptr taken from this holder expires when the destructor resets it, which tells its owner
  // that the viewer is gone.
  FAlive = std::make_shared<TCustomQuillet*>(this);
  QLUseTableMouse();
}

TCustomQuillet::~TCustomQuillet() {
  // Set first, so that the Clear below frees items without raising the viewer's item and control
  // events. The data is cleared while the object is still whole, and only then deleted.
  FDestroying = true;
  FAlive.reset();
  if (FScrollTimerActive) FWindow->KillTimer(kQLScrollTimer);
  if (QLData) QLData->Clear();
  QLData.reset();
}

void TCustomQuillet::Clear() {
  // Only this mode is stopped here, because Format starts it again after new content is laid out.
  if (FAnimationMode == qlaniOnFormat) StopAnimation();
  QLData->Clear();
  DoOnClear();
}

TQLRTFReaderProperties& TCustomQuillet::GetRTFReadProperties() {
  if (!FRTFReadProperties) {
    FRTFReadProperties = std::make_unique<TQLRTFReaderProperties>();
    FRTFReadProperties->OnPageBackground = [this](TColor C, std::unique_ptr<TGraphic> P,
                                                  bool Tiled) {
      SetPageBackgroundFromFile(C, std::move(P), Tiled);
    };
  }
  return *FRTFReadProperties;
}

// The two flags remember whether the present colour and picture came from a file. If one file sets
// a colour and the next has none, Color goes back to clNone and GetActualColor falls back to the
// style; a colour set by the host has no flag and stays. An empty picture counts as none.
void TCustomQuillet::SetPageBackgroundFromFile(TColor AColor, std::unique_ptr<TGraphic> Picture,
                                               bool Tiled) {
  // A colour or picture the host set stays unless the file brings its own.
  if (AColor != clNone) {
    Color = AColor;
    FColorFromFile = true;
  } else if (FColorFromFile) {
    Color = clNone;
    FColorFromFile = false;
  }
  if (Picture && !Picture->Empty()) {
    FBackground->AssignImage(std::move(Picture));
    FBackground->Style = Tiled ? bsTiled : bsStretched;
    FPictureFromFile = true;
  } else if (FPictureFromFile) {
    FBackground->FreeImage();
    FBackground->Style = bsNoBitmap;
    FPictureFromFile = false;
  }
}

TQLDocParameters& TCustomQuillet::GetDocParameters() {
  if (!FDocParameters) FDocParameters = std::make_unique<TQLDocParameters>();
  return *FDocParameters;
}

bool TCustomQuillet::LoadRTF(const std::string& FileName) {
  // Called for its side effect: it creates the reader properties with the OnPageBackground hook,
  // so a page background in the file can reach the viewer.
  GetRTFReadProperties();
  return QLData->LoadRTF(FileName) == rtf_ec_OK;
}

bool TCustomQuillet::LoadRTFFromStream(TStream& Stream) {
  GetRTFReadProperties();
  return QLData->LoadRTFFromStream(Stream) == rtf_ec_OK;
}

// Formatting also runs outside Paint, so it gets a canvas of its own on a 1x1 bitmap. Both are
// made on first use and kept for later passes.
TCanvas& TCustomQuillet::FormatCanvas() {
  if (!FFormatCanvas) {
    FFormatBitmap = std::make_unique<TBitmap>(1, 1, pf32bit);
    FFormatCanvas = std::make_unique<TCanvas>(*FFormatBitmap);
  }
  return *FFormatCanvas;
}

void TCustomQuillet::FormatData(bool OnlyResized, bool ForceFormat, bool OnlyTail, bool NoCaching,
                                bool Reformatting, bool CallOnFormat) {
  // Before CreateWnd a call to Format lays out nothing. A document filled that early is formatted
  // when CreateWnd calls ResetScrollBars, which comes here if there are items.
  if (FSmallStep == 0 || !HandleAllocated()) return;
  QLData->Format_(OnlyResized, ForceFormat, false, 0, FormatCanvas(), OnlyTail, NoCaching,
                  Reformatting, CallOnFormat, false);
}

void TCustomQuillet::Format() {
  if (Destroying()) return;
  FormatData(false, true, false, true, false, true);
  if (FAnimationMode == qlaniOnFormat) StartAnimation();
  if (Options.Has(qloFormatInvalidate)) Invalidate();
}

void TCustomQuillet::Reformat() {
  // Unlike Format, this passes the resized and reformatting flags and does not start the
  // animation.
  FormatData(true, true, false, true, true, true);
  if (Options.Has(qloFormatInvalidate)) Invalidate();
}

void TCustomQuillet::FormatTail() {
  FormatData(false, true, true, true, false, true);
  // The appended text is shown when the viewer follows the end of its document.
  if (Options.Has(qloScrollToEnd)) ScrollTo(std::max(QLData->DocumentHeight - ClientHeight(), 0));
  if (Options.Has(qloFormatInvalidate)) Invalidate();
}

void TCustomQuillet::Resize() {
  // Formatting comes before the listeners, so that they meet the layout for the new width. While
  // printing, a change of window size must not lay the document out again.
  if (!Flags.Has(qlflPrinting)) FormatData(true, false, false, false, false, true);
  TQLScroller::Resize();
  if (Flags.Has(qlflRoot)) FResizeHandlers.Execute(*this);
}

void TCustomQuillet::ResetScrollPos() {
  // A document that is already there keeps its place when the window is made again.
  if (QLData && QLData->ItemCount() > 0) return;
  TQLScroller::ResetScrollPos();
}

void TCustomQuillet::ResetScrollBars() {
  if (QLData && QLData->ItemCount() > 0)
    FormatData(true, false, false, false, false, true);
  else
    TQLScroller::ResetScrollBars();
}

void TCustomQuillet::SetStyle(TQLStyle* Value) {
  // The viewer keeps the pointer and does not free the style. The change causes a repaint at most,
  // not a new layout.
  FStyle = Value;
  if (Options.Has(qloFormatInvalidate)) Invalidate();
}

// Refuses a step without notice if it is not positive or, with the vertical bar visible, would
// need too many positions: for a height of 1000000, 10 is refused and 32 accepted.
void TCustomQuillet::SetVSmallStep(int32_t Value) {
  if (Value <= 0) return;
  if (FVScrollVisible && QLData && QLData->DocumentHeight / Value > kMaxVScrollUnits) return;
  TQLScroller::SetVSmallStep(Value);
}

void TCustomQuillet::SetBiDiMode(TQLBiDiMode Value) {
  if (Value == GetBiDiMode()) return;
  TQLScroller::SetBiDiMode(Value);
  // The selection is dropped before the new layout is made. Format is left out while the data's
  // state says to skip formatting.
  Deselect();
  if (!QLData->State.Has(qlstSkipFormatting)) Format();
}

TColor TCustomQuillet::GetActualColor() const {
  if (Color != clNone) return Color;
  return FStyle ? FStyle->Color : clWindow;
}

// With position 12, step 10 and top alignment, client Y 30 is document Y 150. DocumentToClient is
// the exact inverse.
TPoint TCustomQuillet::ClientToDocument(TPoint P) const {
  return TPoint{P.X + QLData->GetHOffs(), P.Y + QLData->GetVOffs()};
}

TPoint TCustomQuillet::DocumentToClient(TPoint P) const {
  return TPoint{P.X - QLData->GetHOffs(), P.Y - QLData->GetVOffs()};
}

void TCustomQuillet::Paint(TCanvas& Canvas) {
  FCanvas = &Canvas;
  // Clears FCanvas on both returns and on an exception, so no pointer to the caller's canvas
  // outlives the call.
  struct TReset {
    TCanvas*& C;
    ~TReset() { C = nullptr; }
  } Reset{FCanvas};
  if (FStyle) {
    // A resize's inverted image is taken off the painted area and put back over it.
    const bool Xor = QLData->ClearXorDrawing();
    QLData->PaintBuffered(Canvas);
    // Runs after the document is drawn, so the handler paints on top of it.
    if (OnPaint) OnPaint(*this, Canvas, false);
    if (Xor) QLData->XorDrawing();
    return;
  }
  std::u16string Name(GetName().begin(), GetName().end());
  PaintMessage(Canvas, u"Style is not defined\rCreate a TQLStyle object and assign it to " + Name +
                           u".Style");
}

void TCustomQuillet::PaintMessage(TCanvas& Canvas, const std::u16string& Text) {
  Canvas.Brush().SetColor(GetActualColor());
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Pen().SetColor(clWindow);
  Canvas.Font().SetColor(clWindowText);
  Canvas.Font().SetName("MS Sans Serif");
  Canvas.Font().SetSize(8);
  Canvas.Font().SetStyle(0);
  Canvas.FillRect(Canvas.ClipRect());
  // Word-wrapped into the client rectangle: words go on a line while they fit; a word wider
  // than the window stands on a line of its own.
  const int32_t Width = ClientWidth();
  const int32_t LineHeight = std::max(Canvas.TextHeight(u"Wg"), 1);
  const int32_t Old = Canvas.SetBkMode(TRANSPARENT);
  int32_t Y = 0;
  size_t Start = 0;
  // Each carriage return ends a paragraph. The test is <= so that an empty last paragraph still
  // counts; the loop ends because Start becomes Text.size() + 1, or earlier once Y has left the
  // window.
  while (Start <= Text.size() && Y < ClientHeight()) {
    size_t End = Text.find(u'\r', Start);
    if (End == std::u16string::npos) End = Text.size();
    const std::u16string Para = Text.substr(Start, End - Start);
    std::u16string Line;
    size_t p = 0;
    while (p <= Para.size()) {
      size_t q = Para.find(u' ', p);
      if (q == std::u16string::npos) q = Para.size();
      const std::u16string Word = Para.substr(p, q - p);
      const std::u16string Try = Line.empty() ? Word : Line + u" " + Word;
      // The test for an empty Line keeps a word wider than the window from leaving a blank line
      // above it. With a width of 100, if "aaa bbb" measures 120, "aaa" is drawn and "bbb" starts
      // the next line.
      if (!Line.empty() && Canvas.TextWidth(Try) > Width) {
        Canvas.TextOut(0, Y, Line);
        Y += LineHeight;
        Line = Word;
      } else {
        Line = Try;
      }
      p = q + 1;
    }
    // The words gathered last are still undrawn when the inner loop ends; an empty paragraph takes
    // up one blank line here.
    Canvas.TextOut(0, Y, Line);
    Y += LineHeight;
    Start = End + 1;
  }
  Canvas.SetBkMode(Old);
}

}  // namespace vellumo::rtf

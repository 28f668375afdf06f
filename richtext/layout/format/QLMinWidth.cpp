// Minimum widths: how narrow a document, a line section or a line may be formatted without
// cutting what cannot be broken (the longest word, a picture, a table, or a whole line of a
// paragraph that does not wrap). Also the item-level minimum widths of text, pictures and
// list markers, which need the graphic interface and so live with the layout.
#include <algorithm>
#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLCanvasResolution.h"
#include "richtext/layout/paint/QLItemFrame.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/format/QLLineBreaker.h"
#include "richtext/layout/gi/QLFontInfoCache.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/gi/QLLineBreak.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLMarkerDraw.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

// The fonts of one minimum-width computation: while a scope is open, text items measured on
// its canvas with its sheet share one font cache instead of selecting fonts item by item.
class TMinWidthScope {
 public:
  // A nested scope on the same canvas and sheet keeps using the outer scope's fonts. Any other
  // pair gets fonts of its own, which take the place of the outer ones until this scope closes.
  TMinWidthScope(TQLStyle& Style, TCanvas& Canvas) : FPrev(Current) {
    if (!Current || &Current->Canvas != &Canvas || &Current->Style != &Style) {
      FOwn = std::make_unique<TFonts>(Style, Canvas);
      Current = FOwn.get();
    }
  }
  // Scopes must close in the reverse order of opening, as locals do. The pointer is put back
  // before FOwn is destroyed, so Current does not point at freed fonts.
  ~TMinWidthScope() { Current = FPrev; }
  // A copy would put Current back a second time, so scopes stay where they were opened.
  TMinWidthScope(const TMinWidthScope&) = delete;
  TMinWidthScope& operator=(const TMinWidthScope&) = delete;

  struct TFonts {
    // The cache gets no document here. The sheet and the canvas are held by reference and must
    // outlive the scope.
    TFonts(TQLStyle& S, TCanvas& C) : Style(S), Canvas(C), Cache(nullptr, S, C, C, false) {}
    TQLStyle& Style;
    TCanvas& Canvas;
    TQLFontInfoCacheFast Cache;
  };
  // Returns the fonts of the innermost open scope, so it may be called only while a scope is open.
  TFonts& Fonts() const { return *Current; }

 private:
  // One pointer per thread, so computations running on different threads do not share fonts.
  static thread_local TFonts* Current;
  TFonts* FPrev;
  // Null when the fonts of an outer scope are reused.
  std::unique_ptr<TFonts> FOwn;
};

thread_local TMinWidthScope::TFonts* TMinWidthScope::Current = nullptr;

// A canvas to measure on when the caller gives none: a screen canvas of its own.
struct TScreenCanvas {
  // Declared before Canvas because the canvas is built on it. One pixel is enough: the canvas is
  // measured on, not drawn on.
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
};

// The widest run of Raw that a line cannot break: between break opportunities for Unicode
// text, between spaces for 8-bit text; spaces around a run are not part of it. One
// measurement per run, so the cost is linear in the text.
int32_t WidestUnbreakableRun(TQLGraphicInterface& GI, TCanvas& Canvas, const std::string& Raw,
                             bool Unicode) {
  // A length in characters: Unicode text takes two bytes for each, so 10 bytes are 5 characters.
  const int32_t Len = static_cast<int32_t>(Unicode ? Raw.size() / 2 : Raw.size());
  auto At = [&](int32_t i) { return QLRawChar(Raw, i, Unicode); };
  // Positions are in characters. Trailing spaces are cut off first, and a run with nothing left
  // counts as 0 without a call to the graphic interface.
  auto Width = [&](int32_t From, int32_t To) {
    while (To > From && At(To - 1) == u' ') --To;
    if (To <= From) return 0;
    const void* P = Raw.data() + (Unicode ? size_t(From) * 2 : size_t(From));
    return GI.TextSize(Canvas, P, To - From, Unicode, Unicode).cx;
  };
  int32_t Result = 0;
  int32_t Start = 0;
  while (Start < Len && At(Start) == u' ') ++Start;
  // Text made of spaces alone can break anywhere and needs no width.
  if (Start >= Len) return 0;
  if (!Unicode) {
    // Runs up to Len itself so that the last run is measured too. In "ab cd" the space at 2
    // measures characters 0–1 and moves Start to 3; the end at 5 then measures 3–4.
    for (int32_t i = Start; i <= Len; ++i) {
      if (i < Len && At(i) != u' ') continue;
      Result = std::max(Result, Width(Start, i));
      while (i < Len && At(i) == u' ') ++i;
      Start = i;
    }
    return Result;
  }
  // The class of the last character that was not a space; it is compared with the class of the
  // next such character.
  uint8_t Previous = QLGetLineBreakClass(At(Start));
  bool Space = false;
  for (int32_t j = Start + 1; j < Len; ++j) {
    const char16_t C = At(j);
    // A space only sets the flag and leaves Previous alone, so the pair looked up next is made of
    // the characters on both sides of the gap.
    if (C == u' ') {
      Space = true;
      continue;
    }
    const uint8_t Current = QLGetLineBreakClass(C);
    uint8_t v = QLLineBreakPairs[Previous][Current];
    // A pair value of 0 allows a break, 1 allows it only across a space, and 2 or more forbids it.
    // Raising 1 to 2 when no space was seen leaves one test for all cases.
    if (v == 1 && !Space) v = 2;
    if (v < 2) {
      // The run may still end in the spaces before j; Width cuts them off. The next run begins at
      // the character after the break.
      Result = std::max(Result, Width(Start, j));
      Start = j;
    }
    Previous = Current;
    Space = false;
  }
  // The text after the last break has not been measured by the loop.
  return std::max(Result, Width(Start, Len));
}

// False without a record, so a null pointer simply stays null in the caller.
bool SameResolution(const TQLScreenAndDevice* Sad) {
  return Sad && Sad->ppixScreen == Sad->ppixDevice && Sad->ppiyScreen == Sad->ppiyDevice;
}

}  // namespace

// ---- item minimum widths

int32_t TCustomQLItemInfo::GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas*, TCustomQLData*) {
  // Items without a version of their own need neither canvas nor document, and fall back to the
  // width from the resolution alone.
  return GetMinWidth(Sad);
}

int32_t TQLTextItemInfo::GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas,
                                     TCustomQLData* Data) {
  TQLStyle* S = Data ? Data->GetQLStyle() : nullptr;
  // Without a sheet there is no font to measure with, and empty text takes no room.
  if (!S || ItemText.empty()) return 0;
  // Declared before the scope below, so it is destroyed after it: the fonts in the scope refer to
  // this canvas.
  std::unique_ptr<TScreenCanvas> Screen;
  if (!Canvas) Screen = std::make_unique<TScreenCanvas>();
  TCanvas& C = Canvas ? *Canvas : Screen->Canvas;
  (void)Sad;  // text is measured in the canvas's own pixels
  // Inside a computation over many items this picks up the fonts already open there. Called on its
  // own, the method opens a cache for this one item and drops it on return.
  TMinWidthScope Scope(*S, C);
  const int32_t StyleNo = Data->GetActualStyle(*this);
  TQLFontInfoCacheItem& F = Scope.Fonts().Cache.GetItem(StyleNo);
  // Measured in the case it is drawn in.
  std::string Caps;
  // The style number is checked against the sheet before it is used as an index. Caps is measured
  // only when the call reports true; otherwise the item's own text is.
  const bool Shown =
      StyleNo >= 0 && StyleNo < S->TextStyles().Count() &&
      QLTextInShownCase(ItemText, S->TextStyles()[StyleNo], ItemOptions.Has(qlioUnicode), Caps);
  return WidestUnbreakableRun(S->GraphicInterface(), *F.Canvas, Shown ? Caps : ItemText,
                              ItemOptions.Has(qlioUnicode));
}

int32_t TQLGraphicItemInfo::GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas,
                                        TCustomQLData* Data) {
  TQLStyle* S = Data ? Data->GetQLStyle() : nullptr;
  if (!S) return TCustomQLItemInfo::GetMinWidth(Sad);
  // Lives outside the if below because Sad may point to it until the return.
  TQLScreenAndDevice Own;
  // Without a record the resolution comes from the canvas. With neither, the conversions below
  // receive a null record.
  if (!Sad && Canvas) Own = QLCanvasScreenAndDevice(*Canvas), Sad = &Own;
  // The same width the line breaker gives the picture on its line.
  return S->GetAsDevicePixelsX(GetImageWidth(*S), Sad) + 2 * QLItemFrameX(*this, *S, Sad);
}

int32_t TQLMarkerItemInfo::GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas,
                                       TCustomQLData* Data) {
  TQLStyle* S = Data ? Data->GetQLStyle() : nullptr;
  if (!S) return TCustomQLItemInfo::GetMinWidth(Sad);
  std::unique_ptr<TScreenCanvas> Screen;
  if (!Canvas) Screen = std::make_unique<TScreenCanvas>();
  TCanvas& Base = Canvas ? *Canvas : Screen->Canvas;
  // Built from Base even when the caller passes a record, since it is only a local fallback for
  // Sad.
  TQLScreenAndDevice Own = QLCanvasScreenAndDevice(Base);
  if (!Sad) Sad = &Own;
  // Measured on a canvas of its own: measuring selects the marker's font.
  TQLGraphicInterface& GI = S->GraphicInterface();
  // The canvas must be handed back to the graphic interface by hand, which is why both the normal
  // path and the catch block below destroy it.
  TCanvas* C = GI.CreateCompatibleCanvas(Base);
  int32_t W = 0;
  try {
    W = QLMarkerGetMinWidth(*this, *C, *S, Sad, false, false);
  } catch (...) {
    GI.DestroyCompatibleCanvas(C);
    throw;
  }
  GI.DestroyCompatibleCanvas(C);
  return W;
}

// ---- document minimum widths

namespace {

// Canvas and resolution of one computation: the caller's, else a screen canvas; a missing
// resolution record is the canvas's own, so that lengths of the sheet scale as they do
// when lines are broken on that canvas.
struct TMinWidthEnv {
  // Methods pass Env.Canvas and the address of Env.SaD to the methods they call, so an inner
  // environment takes both over and does not create another screen canvas. The record is copied;
  // pointers to it hold only as long as the environment lives.
  TMinWidthEnv(TCanvas* ACanvas, const TQLScreenAndDevice* ASad) {
    if (!ACanvas) Screen = std::make_unique<TScreenCanvas>();
    Canvas = ACanvas ? ACanvas : &Screen->Canvas;
    SaD = ASad ? *ASad : QLCanvasScreenAndDevice(*Canvas);
  }
  // Null when the caller gave a canvas; otherwise it owns the one Canvas points to.
  std::unique_ptr<TScreenCanvas> Screen;
  TCanvas* Canvas;
  TQLScreenAndDevice SaD;
};

}  // namespace

int32_t TCustomQLFormattedData::CalculateMinDocWidthPlus(int32_t FirstItemNo,
                                                         const TQLScreenAndDevice* Sad,
                                                         TCanvas* Canvas) {
  // With equal screen and device resolutions the record is dropped, and lengths are scaled by the
  // canvas's own resolution instead.
  if (SameResolution(Sad)) Sad = nullptr;
  // A copy, because the call below moves it forward from paragraph to paragraph.
  int32_t FirstPara = FirstItemNo;
  return CalculateParaSectionsMinWidth(FirstItemNo, ItemCount() - 1, Canvas, Sad, FirstPara);
}

// Takes the widest of the line sections in the range. FirstParaItemNo goes in as the first item of
// the paragraph the range begins in, or −1 if not known, and comes back as that of the last
// paragraph met.
int32_t TCustomQLFormattedData::CalculateParaSectionsMinWidth(int32_t StartItemNo,
                                                              int32_t EndItemNo, TCanvas* Canvas,
                                                              const TQLScreenAndDevice* Sad,
                                                              int32_t& FirstParaItemNo) {
  if (ItemCount() == 0 || StartItemNo > EndItemNo || EndItemNo < 0 || !GetQLStyle()) return 0;
  TMinWidthEnv Env(Canvas, Sad);
  // Opened around the whole loop so that all sections measure with one font cache.
  TMinWidthScope Scope(*GetQLStyle(), *Env.Canvas);
  // A range that begins or ends inside a section is widened to take that section in whole.
  ExpandToVisibleLines(StartItemNo, EndItemNo);
  int32_t Result = 0;
  for (int32_t i = StartItemNo; i <= EndItemNo; ++i) {
    // Only the item that opens a section is passed on; the call finds the rest of the section
    // itself, so each section is measured once.
    if (IsItemHidden(i) || !IsVisibleFromNewLine(i)) continue;
    // Kept across the sections of one paragraph: one that follows a line break still needs the
    // paragraph's first item, where its list marker stands.
    if (IsVisibleParaStart(i)) FirstParaItemNo = i;
    Result =
        std::max(Result, CalculateParaSectionMinWidth(i, FirstParaItemNo, Env.Canvas, &Env.SaD));
  }
  return Result;
}

int32_t TCustomQLFormattedData::CalculateParaSectionsMinWidthDef(int32_t StartItemNo,
                                                                 int32_t EndItemNo) {
  // −1 leaves the first item of the paragraph to be looked up from the section's line.
  int32_t FirstPara = -1;
  return CalculateParaSectionsMinWidth(StartItemNo, EndItemNo, nullptr, nullptr, FirstPara);
}

namespace {

// Switching off wrapping for the document overrides the paragraph style. A paragraph number
// outside the sheet counts as wrapping.
bool ParaWraps(TCustomQLFormattedData& D, TQLStyle& S, int32_t ParaNo) {
  if (!D.WordWrap) return false;
  if (ParaNo < 0 || ParaNo >= S.ParaStyles().Count()) return true;
  return !S.ParaStyles()[ParaNo].Options.Has(qlpaoNoWrap);
}

// A number outside the sheet takes the nearest style: with 3 styles, 7 gives style 2. Null is
// returned only when there are no styles, so callers must check for it.
const TParaInfo* ParaOf(TQLStyle& S, int32_t ParaNo) {
  if (S.ParaStyles().Count() == 0) return nullptr;
  return &S.ParaStyles()[std::clamp(ParaNo, 0, S.ParaStyles().Count() - 1)];
}

}  // namespace

// A section that wraps is as wide as its widest single item plus indents; one that does not wrap
// is as wide as all its items together plus indents.
int32_t TCustomQLFormattedData::CalculateParaSectionMinWidth(int32_t StartItemNo,
                                                             int32_t& FirstParaItemNo,
                                                             TCanvas* Canvas,
                                                             const TQLScreenAndDevice* Sad) {
  TQLStyle* S = GetQLStyle();
  if (!S || StartItemNo < 0 || StartItemNo >= ItemCount()) return 0;
  TMinWidthEnv Env(Canvas, Sad);
  int32_t First = StartItemNo, Last = StartItemNo;
  ExpandToVisibleLines(First, Last);
  if (ParaWraps(*this, *S, GetVisibleParaNo(First)))
    return CalculateMinItemsWidthPlusWrap(First, Last, Env.Canvas, &Env.SaD, FirstParaItemNo);
  // Markers are left out of the sum because the indents already hold their room. The section stays
  // on one line here, so a negative first indent is counted and makes it narrower.
  return CalculateEmptyParaSectionWidth(First, FirstParaItemNo, Env.Canvas, true, &Env.SaD) +
         CalculateMinItemsWidthNoWrap(First, Last, true, false, Env.Canvas, &Env.SaD);
}

int32_t TCustomQLFormattedData::CalculateParaSectionMinWidthDef(int32_t StartItemNo) {
  int32_t FirstPara = -1;
  return CalculateParaSectionMinWidth(StartItemNo, FirstPara, nullptr, nullptr);
}

// The room a section needs before any content: the indents of its paragraph or, in a list, of the
// list level and its marker. A negative FirstParaItemNo is looked up and written back for the
// caller.
int32_t TCustomQLFormattedData::CalculateEmptyParaSectionWidth(int32_t ItemNo,
                                                               int32_t& FirstParaItemNo,
                                                               TCanvas* Canvas,
                                                               bool CountNegativeFirstIndent,
                                                               const TQLScreenAndDevice* Sad) {
  TQLStyle* S = GetQLStyle();
  if (!S || ItemNo < 0 || ItemNo >= ItemCount()) return 0;
  const int32_t I = GetVisibleLineStartItem(ItemNo);
  // A line with nothing visible needs no room, not even for its indents.
  if (IsItemHiddenToLineEnd(I)) return 0;
  TMinWidthEnv Env(Canvas, Sad);
  auto Dx = [&](TQLStyleLength V) { return S->GetAsDevicePixelsX(V, &Env.SaD); };
  if (FirstParaItemNo < 0) FirstParaItemNo = GetVisibleParaStartItem(I);
  const TParaInfo* P = ParaOf(*S, GetVisibleParaNo(I));
  if (!P) return 0;
  const bool RTL = P->BiDiMode == qlbdRightToLeft;
  // If the paragraph opens with a marker that has a list level, the level's indents replace the
  // paragraph's own left and first indents.
  auto* Marker = dynamic_cast<TQLMarkerItemInfo*>(GetItem(FirstParaItemNo));
  TQLListLevel* Level = Marker ? Marker->GetLevelInfo(*S) : nullptr;
  if (Level) {
    int32_t W = Dx(Level->LeftIndent);
    const int32_t FI = Dx(Level->FirstIndent);
    // A negative first indent applies to the first line alone, so it is subtracted only when the
    // caller asks for it.
    if (FI > 0 || CountNegativeFirstIndent) W += FI;
    int32_t M = Marker->GetMinWidth(&Env.SaD, Env.Canvas, this);
    // M is the part of the marker that lies after its position: nothing when it is aligned right,
    // half when centred, otherwise all of it.
    if (Level->MarkerAlignment == qlmaRight) M = 0;
    if (Level->MarkerAlignment == qlmaCenter) M /= 2;
    // The text cannot start before the marker ends. With a left indent of 24, a marker indent of 0
    // and a left-aligned marker of 30, W grows from 24 to 30; centred, the marker needs 15 and W
    // stays 24.
    if (W < M + Dx(Level->MarkerIndent)) W = Dx(Level->MarkerIndent) + M;
    // The level's indent stands on the side where reading starts, so the paragraph's indent on the
    // opposite side is added: the left one in right-to-left text.
    return W + Dx(RTL ? P->LeftIndent : P->RightIndent);
  }
  int32_t W = Dx(P->LeftIndent) + Dx(P->RightIndent);
  const int32_t FI = Dx(P->FirstIndent);
  // An item that takes the full width does not move with the first indent. Otherwise indents of 10
  // and 10 with a first indent of −5 give 20, or 15 when negative ones count.
  if ((FI > 0 || CountNegativeFirstIndent) && !GetItem(I)->GetBoolValue(qlbpFullWidth)) W += FI;
  return W;
}

// When lines wrap, every item can stand on a line of its own, so the widest one decides. With
// indents of 20 and items needing 45 and 60 the result is 80.
int32_t TCustomQLFormattedData::CalculateMinItemsWidthPlusWrap(int32_t StartItemNo,
                                                               int32_t EndItemNo, TCanvas* Canvas,
                                                               const TQLScreenAndDevice* Sad,
                                                               int32_t& FirstParaItemNo) {
  if (!GetQLStyle() || StartItemNo > EndItemNo || StartItemNo < 0) return 0;
  EndItemNo = std::min(EndItemNo, ItemCount() - 1);
  TMinWidthEnv Env(Canvas, Sad);
  TMinWidthScope Scope(*GetQLStyle(), *Env.Canvas);
  // Kept at 0 or more: a negative sum would make the result narrower than the widest item.
  int32_t Indents = std::max(
      CalculateEmptyParaSectionWidth(StartItemNo, FirstParaItemNo, Env.Canvas, false, &Env.SaD), 0);
  int32_t Result = 0;
  for (int32_t i = StartItemNo; i <= EndItemNo; ++i) {
    if (IsItemHidden(i)) continue;
    // The range may cover several sections, and each has its own indents. FirstParaItemNo must be
    // moved before they are computed, since the marker is looked up through it.
    if (i > StartItemNo && IsVisibleFromNewLine(i)) {
      if (IsVisibleParaStart(i)) FirstParaItemNo = i;
      Indents = std::max(
          CalculateEmptyParaSectionWidth(i, FirstParaItemNo, Env.Canvas, false, &Env.SaD), 0);
    }
    // A marker adds nothing of its own because its room is part of Indents. Floating items do
    // count here.
    const int32_t Own = GetItem(i)->StyleNo == qlsListMarker
                            ? 0
                            : CalculateMinItemWidthWrap(i, &Env.SaD, true, false, Env.Canvas);
    Result = std::max(Result, Indents + Own);
  }
  return Result;
}

int32_t TCustomQLFormattedData::CalculateMinItemWidthWrap(int32_t ItemNo,
                                                          const TQLScreenAndDevice* Sad,
                                                          bool IgnoreMarkers, bool IgnoreFloating,
                                                          TCanvas* Canvas) {
  if (ItemNo < 0 || ItemNo >= ItemCount() || IsItemHidden(ItemNo)) return 0;
  TCustomQLItemInfo* Item = GetItem(ItemNo);
  if (IgnoreFloating && QLIsFloatingItem(*Item)) return 0;
  TMinWidthEnv Env(Canvas, Sad);
  int32_t W = Item->GetMinWidth(&Env.SaD, Env.Canvas, this);
  // The marker is added only to the visible item that directly follows it in the same paragraph,
  // since the two share a line.
  if (!IgnoreMarkers && Item->GetSameAsPrev()) {
    const int32_t Prev = GetPrevVisibleItem(ItemNo);
    if (Prev >= 0 && GetItem(Prev)->StyleNo == qlsListMarker)
      W += GetItem(Prev)->GetMinWidth(&Env.SaD, Env.Canvas, this);
  }
  return W;
}

// Walks the items as they stand on one line and adds up their widths; tabs jump to their stops,
// and floating items only set a lower limit for the result.
int32_t TCustomQLFormattedData::CalculateMinItemsWidthNoWrap(int32_t StartItemNo, int32_t EndItemNo,
                                                             bool IgnoreMarkers,
                                                             bool IgnoreFloating, TCanvas* Canvas,
                                                             const TQLScreenAndDevice* Sad) {
  TQLStyle* S = GetQLStyle();
  if (!S || StartItemNo > EndItemNo || StartItemNo < 0) return 0;
  EndItemNo = std::min(EndItemNo, ItemCount() - 1);
  TMinWidthEnv Env(Canvas, Sad);
  TMinWidthScope Scope(*S, *Env.Canvas);
  TQLGraphicInterface& GI = S->GraphicInterface();
  // Summed in 64 bits and cut to 32 at the end, so a very long line cannot overflow on the way.
  int64_t Width = 0;
  int32_t MaxFloat = 0;
  // The pending tab: its alignment, the width at its stop and the room it added.
  bool HasTab = false, TabsStarted = false;
  TQLTabAlign TabAlign = qltaLeft;
  int64_t TabEnd = 0, TabRoom = 0;
  // X0 is where the line starts on the scale of the tab stops; Width counts from there.
  int32_t X0 = 0, ParaNo = GetVisibleParaNo(StartItemNo);
  // Text after a right or centre tab grows back into the room the tab made. With a width of 30 and
  // a stop at 100 the room is 70. Text of 40 brings the width to 140; a right tab takes back 40
  // and ends at 100, a centre tab takes back 20 and ends at 120.
  auto Settle = [&] {
    if (!HasTab) return;
    const int64_t After = Width - TabEnd;
    int64_t Cut = 0;
    if (TabAlign == qltaRight) Cut = After;
    if (TabAlign == qltaCenter) Cut = After / 2;
    // No more than the tab's own room can be taken back: text of 90 after that right tab gives 190
    // − 70 = 120.
    Width -= std::clamp<int64_t>(Cut, 0, TabRoom);
    HasTab = false;
  };
  for (int32_t i = StartItemNo; i <= EndItemNo; ++i) {
    if (IsItemHidden(i)) continue;
    TCustomQLItemInfo* Item = GetItem(i);
    if (Item->StyleNo == qlsListMarker && IgnoreMarkers) continue;
    if (Item->StyleNo >= 0) {
      if (Item->ItemText.empty()) continue;
      const int32_t StyleNo = GetActualStyle(*Item);
      TQLFontInfoCacheItem& F = Scope.Fonts().Cache.GetItem(StyleNo);
      const bool Unicode = Item->ItemOptions.Has(qlioUnicode);
      // Also used as the length of Caps, so the text in its shown case must have as many
      // characters as the item's own.
      const int32_t Len =
          static_cast<int32_t>(Unicode ? Item->ItemText.size() / 2 : Item->ItemText.size());
      // Measured in the case it is drawn in.
      std::string Caps;
      const bool Shown = StyleNo >= 0 && StyleNo < S->TextStyles().Count() &&
                         QLTextInShownCase(Item->ItemText, S->TextStyles()[StyleNo], Unicode, Caps);
      // The text is measured whole, spaces included, because this line has no break opportunities.
      Width +=
          GI.TextSize(*F.Canvas, (Shown ? Caps : Item->ItemText).data(), Len, Unicode, Unicode).cx;
    } else if (Item->StyleNo == qlsTab) {
      const TParaInfo* P = ParaOf(*S, ParaNo);
      // Without paragraph styles there are no stops to look up, and the tab adds nothing.
      if (!P) continue;
      if (!TabsStarted) {
        // The tab stops count from the start of the section's first line.
        TabsStarted = true;
        X0 = S->GetAsDevicePixelsX(P->LeftIndent, &Env.SaD) +
             S->GetAsDevicePixelsX(P->FirstIndent, &Env.SaD);
      }
      // The text of the previous tab ends here. Its width has to be final before the next stop is
      // searched, as the search starts from the current position.
      Settle();
      std::u16string Leader;
      int32_t Stop = 0;
      // The position is capped because the search takes 32 bits. The leader text is filled in but
      // does not affect the width.
      TQLLineBreaker::GetNextTab(*S, std::clamp(ParaNo, 0, S->ParaStyles().Count() - 1),
                                 static_cast<int32_t>(std::min<int64_t>(X0 + Width, INT32_MAX)),
                                 S->GetAsDevicePixelsX(P->LeftIndent, &Env.SaD),
                                 S->GetAsDevicePixelsX(P->FirstIndent, &Env.SaD), TabAlign, Leader,
                                 Stop, &Env.SaD);
      // The stop is brought back to the start of the line, and a stop behind the text does not
      // shrink it. With X0 at 20, a width of 30 and a stop at 100, the new width is 80 and the
      // room 50.
      const int64_t NewWidth = std::max<int64_t>(int64_t{Stop} - X0, Width);
      TabRoom = NewWidth - Width;
      Width = TabEnd = NewWidth;
      HasTab = true;
    } else if (QLIsFloatingItem(*Item)) {
      // Only the widest floating item matters, as text flows beside it and does not follow it.
      if (!IgnoreFloating)
        MaxFloat = std::max(MaxFloat, Item->GetMinWidth(&Env.SaD, Env.Canvas, this));
    } else {
      Width += Item->GetMinWidth(&Env.SaD, Env.Canvas, this);
    }
  }
  // The last tab has no other tab after it to settle it.
  Settle();
  return static_cast<int32_t>(
      std::clamp<int64_t>(std::max<int64_t>(Width, MaxFloat), 0, INT32_MAX));
}

// Measures the line an item begins: the whole line if the paragraph does not wrap, otherwise only
// the first item with its marker. Floating items are left out in both cases.
int32_t TCustomQLFormattedData::CalculateMinLineWidth(int32_t FirstItemNo,
                                                      const TQLScreenAndDevice* Sad,
                                                      TCanvas* Canvas) {
  TQLStyle* S = GetQLStyle();
  if (!S || FirstItemNo < 0 || FirstItemNo >= ItemCount()) return 0;
  TMinWidthEnv Env(Canvas, Sad);
  const int32_t ParaNo = GetVisibleParaNo(FirstItemNo);
  int32_t W;
  if (!ParaWraps(*this, *S, ParaNo)) {
    int32_t First = FirstItemNo, Last = FirstItemNo;
    ExpandToVisibleLines(First, Last);
    W = CalculateMinItemsWidthNoWrap(First, Last, false, true, Env.Canvas, &Env.SaD);
  } else {
    int32_t ItemNo = FirstItemNo;
    // Steps from the marker to the item after it, which then adds the marker's width itself. A
    // marker that ends the document is measured alone.
    if (GetItem(ItemNo)->StyleNo == qlsListMarker && ItemNo + 1 < ItemCount()) ++ItemNo;
    W = CalculateMinItemWidthWrap(ItemNo, &Env.SaD, false, true, Env.Canvas);
  }
  // The first line of a paragraph that is not a list also needs its first indent.
  if (!IsItemHidden(FirstItemNo) && IsVisibleParaStart(FirstItemNo) &&
      !GetItem(FirstItemNo)->GetBoolValue(qlbpFullWidth)) {
    auto* Marker = dynamic_cast<TQLMarkerItemInfo*>(GetItem(FirstItemNo));
    // A marker without a list level does not make the paragraph a list.
    const bool ListPara = Marker && Marker->GetLevelInfo(*S);
    // Added with its sign: a first indent of −20 turns a width of 80 into 60.
    if (const TParaInfo* P = ParaOf(*S, ParaNo); P && !ListPara)
      W += S->GetAsDevicePixelsX(P->FirstIndent, &Env.SaD);
  }
  return W;
}

int32_t TCustomQLFormattedData::CalculateMinItemWidthPlusEx(int32_t ItemNo) {
  int32_t FirstPara = -1;
  return CalculateParaSectionMinWidth(ItemNo, FirstPara, nullptr, nullptr);
}

// Measures a changed range in three parts: the section it begins in, the section it ends in, and
// the whole sections between them. The widest part is the result.
int32_t TCustomQLFormattedData::CalculateMinItemsWidthPlusEx(int32_t StartItemNo,
                                                             int32_t EndItemNo) {
  TQLStyle* S = GetQLStyle();
  if (!S || ItemCount() == 0 || StartItemNo > EndItemNo) return 0;
  StartItemNo = std::clamp(StartItemNo, 0, ItemCount() - 1);
  // Clamped after the start, which is its lower limit, so the range holds at least one item.
  EndItemNo = std::clamp(EndItemNo, StartItemNo, ItemCount() - 1);
  TMinWidthEnv Env(nullptr, nullptr);
  // All three parts measure on this canvas and share its fonts.
  TMinWidthScope Scope(*S, *Env.Canvas);
  // A section in part: from Start when its paragraph wraps (what lies before the edit did
  // not change), the whole section otherwise.
  auto Section = [&](int32_t From, int32_t To) {
    // Widened on copies: From and To are still needed as they were given.
    int32_t First = From, Last = To;
    ExpandToVisibleLines(First, Last);
    int32_t FirstPara = -1;
    if (ParaWraps(*this, *S, GetVisibleParaNo(First)))
      return CalculateMinItemsWidthPlusWrap(From, std::min(To, Last), Env.Canvas, &Env.SaD,
                                            FirstPara);
    // Here one changed item changes the width of its whole line, so measuring from From would not
    // be enough.
    return CalculateParaSectionMinWidth(First, FirstPara, Env.Canvas, &Env.SaD);
  };
  // Dummy takes the widened start, which is not wanted; FirstEnd becomes the last item of the
  // first section.
  int32_t FirstEnd = StartItemNo, Dummy = StartItemNo;
  ExpandToVisibleLines(Dummy, FirstEnd);
  int32_t Result = Section(StartItemNo, FirstEnd);
  // The range lies within one section, which has just been measured.
  if (FirstEnd >= EndItemNo) return Result;
  int32_t LastStart = EndItemNo, LastEnd = EndItemNo;
  ExpandToVisibleLines(LastStart, LastEnd);
  Result = std::max(Result, Section(LastStart, EndItemNo));
  // With the first section ending at 4 and the last starting at 9, items 5 to 8 are measured; if
  // the last starts at 5, nothing lies between.
  if (FirstEnd + 1 <= LastStart - 1) {
    int32_t FirstPara = -1;
    Result = std::max(Result, CalculateParaSectionsMinWidth(FirstEnd + 1, LastStart - 1, Env.Canvas,
                                                            &Env.SaD, FirstPara));
  }
  return Result;
}

// The item is measured on its own, before it is part of the document. In a paragraph that wraps it
// can stand alone on a line, so its own width is the answer, without indents.
int32_t TCustomQLFormattedData::CalculateMinWidthAfterInsert(TCustomQLItemInfo& Item,
                                                             int32_t InsertItemNo) {
  TQLStyle* S = GetQLStyle();
  if (!S) return 0;
  TMinWidthEnv Env(nullptr, nullptr);
  int32_t W = IsItemObjectHidden(Item) ? 0 : Item.GetMinWidth(&Env.SaD, Env.Canvas, this);
  // Without wrapping the item lengthens the line it goes into, so that section's width is added.
  // An insert position past the last item has no section to add.
  if (InsertItemNo >= 0 && InsertItemNo < ItemCount() &&
      !ParaWraps(*this, *S, GetVisibleParaNo(InsertItemNo)))
    W += CalculateParaSectionMinWidthDef(InsertItemNo);
  return W;
}

}  // namespace vellumo::rtf

// Breaking a document's items into lines of draw items: text pieces fitted with a few
// measurements each, break opportunities, indents, tabs, list markers, pictures and
// floating objects. Lines are finished in QLLineFinish.cpp.
#include <algorithm>
#include <string_view>

#include "platform/rtl/SafeMath.h"
#include "richtext/layout/format/QLCanvasResolution.h"
#include "richtext/layout/paint/QLItemFrame.h"
#include "richtext/layout/format/QLLineBreaker.h"
#include "richtext/layout/format/QLLineSpacing.h"
#include "richtext/layout/format/QLTextFit.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/gi/QLLineBreak.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLLayoutItem.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLStyleDrawing.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

namespace {

constexpr char16_t kSoftHyphen = 0x00AD;

int32_t CharCount(const std::string& Raw, bool Unicode) {
  return static_cast<int32_t>(Unicode ? Raw.size() / 2 : Raw.size());
}

const void* CharPtr(const std::string& Raw, int32_t From, bool Unicode) {
  return Raw.data() + (Unicode ? size_t(From) * 2 : size_t(From));
}

bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }
bool IsCombining(char16_t C) {
  return (C >= 0x0300 && C <= 0x036F) || (C >= 0x1AB0 && C <= 0x1AFF) ||
         (C >= 0x1DC0 && C <= 0x1DFF) || (C >= 0x20D0 && C <= 0x20FF) ||
         (C >= 0xFE20 && C <= 0xFE2F) || (C >= 0x0591 && C <= 0x05BD) ||
         (C >= 0x064B && C <= 0x065F) || C == 0x0670 || (C >= 0x0900 && C <= 0x0903) ||
         (C >= 0x093A && C <= 0x094F) || (C >= 0x0951 && C <= 0x0957) || C == 0x200D;
}

// A cut after N characters of Text[From..] moved forward so that it does not split a
// surrogate pair or separate a combining mark from its base.
int32_t ToWholeChar(const std::string& Raw, int32_t From, int32_t N, int32_t Remaining,
                    bool Unicode) {
  if (!Unicode) return N;
  while (N < Remaining) {
    const char16_t C = QLRawChar(Raw, From + N, Unicode);
    if (!IsLowSurrogate(C) && !IsCombining(C)) break;
    ++N;
  }
  return N;
}

// Text of Raw[From, From + Count) as UTF-16 (8-bit text one unit a byte: only spaces and
// ASCII matter for breaking it).
std::u16string Utf16Of(const std::string& Raw, int32_t From, int32_t Count, bool Unicode) {
  std::u16string T(static_cast<size_t>(Count), u' ');
  for (int32_t i = 0; i < Count; ++i) T[size_t(i)] = QLRawChar(Raw, From + i, Unicode);
  return T;
}

}  // namespace

bool TCustomQLFormattedData::FormatLines(vellumo::TCanvas& Canvas, const TQLFormatArea& Area) {
  TQLStyle* Style = GetQLStyle();
  if (!Style || State.Has(qlstSkipFormatting)) return false;
  TQLLineBreaker Breaker(*this, *Style, Canvas, Area);
  WordWrap = Area.WordWrap;
  LastFormatArea = Area;
  State.Include(qlstSkipFormatting);
  State.Include(qlstFormatting);
  try {
    Breaker.Run();
  } catch (...) {
    State.Exclude(qlstSkipFormatting);
    State.Exclude(qlstFormatting);
    throw;
  }
  State.Exclude(qlstSkipFormatting);
  State.Exclude(qlstFormatting);
  return true;
}

TQLLineBreaker::TQLLineBreaker(TCustomQLFormattedData& Data, TQLStyle& Style, TCanvas& Canvas,
                               const TQLFormatArea& Area)
    : D(Data), S(Style), GI(Style.GraphicInterface()), FCanvas(Canvas), A(Area) {
  A.Width = std::max(A.Width, 0);
  FSaD = QLCanvasScreenAndDevice(Canvas);
}

int32_t TQLLineBreaker::Dx(TQLStyleLength V) const { return S.GetAsDevicePixelsX(V, &FSaD); }
int32_t TQLLineBreaker::Dy(TQLStyleLength V) const { return S.GetAsDevicePixelsY(V, &FSaD); }

void TQLLineBreaker::Run() {
  FParaAsked = -1;
  D.ClearTemporal();
  D.nJmps = 0;
  D.DocumentWidth = A.Width;
  D.TextWidth = (A.MaxTextWidth >= 1 && A.MaxTextWidth < A.Width) ? A.MaxTextWidth : A.Width;
  D.LastItemFormatted = -1;
  FCache = std::make_unique<TQLFontInfoCacheFast>(&D, S, FCanvas, FCanvas, false);
  P.BaseY = A.TopMargin;
  const int32_t Count = D.ItemCount();
  for (int32_t i = 0; i < Count; ++i) {
    if (IsHidden(i)) continue;
    FormatItem(i);
    FLastVisibleItem = i;
  }
  FinishPendingTab();
  const int32_t Extra = FinishLine(true);
  int64_t H = int64_t{A.BottomMargin} + P.BaseY + P.PendingBelow + Extra;
  if (FLastVisibleItem >= 0) H += ParaSpaceAfter(D.GetItem(FLastVisibleItem)->ParaNo);
  if (P.FloatingItems)
    H = std::max<int64_t>(
        H, int64_t{A.BottomMargin} + TQLFloatingDrawItems::GetFloatBottom(P.FloatingItems.get()));
  D.DocumentHeight = static_cast<int32_t>(std::clamp<int64_t>(H, 0, INT32_MAX));
  D.LastItemFormatted = Count - 1;
  // Controls shown on screen move to where their line put them.
  if (FSaD.ppixDevice == FSaD.ppixScreen)
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
      if (TCustomQLItemInfo* It = D.GetItem(D.DrawItems[i]->ItemNo); It->StyleNo == qlsComponent)
        if (auto* C = dynamic_cast<TQLControlItemInfo*>(It))
          C->AdjustInserted(D.DrawItems[i]->Left, D.DrawItems[i]->Top, S);
  P.FloatingItems.reset();
  FCache.reset();
}

bool TQLLineBreaker::IsHidden(int32_t ItemNo) { return D.IsItemHidden(ItemNo); }

int32_t TQLLineBreaker::ParaFirstItem(int32_t ItemNo) {
  if (FParaAsked < 0 || ItemNo < FParaAsked) {
    FParaFirst = D.GetFirstParaItem(ItemNo);
  } else {
    // A paragraph start after the item asked last begins the paragraph; else it is the same.
    for (int32_t k = ItemNo; k > FParaAsked; --k)
      if (D.IsParaStart(k)) {
        FParaFirst = k;
        break;
      }
  }
  FParaAsked = ItemNo;
  return FParaFirst;
}

bool TQLLineBreaker::ParaWraps() const {
  if (!A.WordWrap) return false;
  if (P.ParaNo < 0 || P.ParaNo >= S.ParaStyles().Count()) return true;
  return !S.ParaStyles()[P.ParaNo].Options.Has(qlpaoNoWrap);
}

int32_t TQLLineBreaker::ParaSpaceBefore(int32_t ParaNo) const {
  if (ParaNo < 0 || ParaNo >= S.ParaStyles().Count()) return 0;
  return Dy(S.ParaStyles()[ParaNo].GetSpaceBefore());
}

int32_t TQLLineBreaker::ParaSpaceAfter(int32_t ParaNo) const {
  if (ParaNo < 0 || ParaNo >= S.ParaStyles().Count()) return 0;
  return Dy(S.ParaStyles()[ParaNo].GetSpaceAfter());
}

void TQLLineBreaker::ApplyFormatStyle(int32_t StyleNo) {
  if (StyleNo == P.CurTextStyle && P.Font && P.Font->Measured) return;
  FCache->LastTextStyle = P.CurTextStyle;
  P.Font = &FCache->GetItem(StyleNo);
  P.CurTextStyle = StyleNo;
  P.VerticalOffset = P.Font->VerticalOffset;
}

int32_t TQLLineBreaker::Measure(int32_t StyleNo, const std::string& Raw, int32_t From,
                                int32_t Count, bool Unicode) {
  if (Count <= 0) return 0;
  TQLFontInfoCacheItem& F = FCache->GetItem(StyleNo);
  return GI.TextSize(*F.Canvas, CharPtr(Raw, From, Unicode), Count, Unicode, Unicode).cx;
}

int32_t TQLLineBreaker::MeasureCurrent(const std::string& Raw, int32_t From, int32_t Count,
                                       bool Unicode) {
  if (Count <= 0) return 0;
  return GI.TextSize(*P.Font->Canvas, CharPtr(Raw, From, Unicode), Count, Unicode, Unicode).cx;
}

void TQLLineBreaker::FormatItem(int32_t ItemNo) {
  TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  const bool StartsLine = FLastVisibleItem < 0 || !Item->GetSameAsPrev();
  if (FLastVisibleItem < 0 || Item->ParaStart(false)) {
    P.PrevParaNo = P.ParaNo;
    P.ParaNo = std::clamp(Item->ParaNo, 0, std::max(S.ParaStyles().Count() - 1, 0));
  }
  if (StartsLine) {
    P.NewPara = true;
    P.SpaceConsumed = false;
  }
  if (Item->StyleNo >= 0) {
    FormatTextItem(ItemNo, StartsLine);
  } else if (dynamic_cast<TQLSimpleRectItemInfo*>(Item) ||
             dynamic_cast<TCustomQLNoteItemInfo*>(Item) ||
             dynamic_cast<TQLNoteReferenceItemInfo*>(Item)) {
    // Note numbers stand in the line as labels do.
    PlaceNonTextItem(ItemNo, StartsLine);
  } else {
    PlaceFullLineItem(ItemNo);
  }
}

// ---- lines

void TQLLineBreaker::StartNewLine(int32_t ItemNo, bool Wrapped, int32_t MinWidth) {
  const int32_t Count = D.DrawItems.Count();
  // The space at which the line wrapped belongs to no draw item.
  if (Wrapped && !P.SpaceConsumed && Count > P.LineFirstDrawItem) {
    TQLDrawLineInfo* Last = D.DrawItems[Count - 1];
    bool Unicode = false;
    const std::string* Raw = Last->Length > 0 ? TextOfDrawItem(Count - 1, Unicode) : nullptr;
    if (!Last->FromNewLine && Raw &&
        QLRawChar(*Raw, Last->Offs - 1 + Last->Length - 1, Unicode) == u' ') {
      if (Last->Length == 1 && Last->ItemNo == ItemNo && Last->Offs > 1) {
        D.DrawItems.Delete(Count - 1);
      } else {
        --Last->Length;
        const int32_t St = D.GetActualStyle(*D.GetItem(Last->ItemNo));
        Last->Width = Measure(St, *Raw, Last->Offs - 1, Last->Length, Unicode);
      }
    }
  }
  // A soft hyphen at a wrap shows.
  if (Wrapped && D.DrawItems.Count() > P.LineFirstDrawItem) {
    TQLDrawLineInfo* Last = D.DrawItems.Last();
    bool Unicode = false;
    const std::string* Raw =
        Last->Length > 0 ? TextOfDrawItem(D.DrawItems.Count() - 1, Unicode) : nullptr;
    if (Raw && Unicode &&
        QLRawChar(*Raw, Last->Offs - 1 + Last->Length - 1, Unicode) == kSoftHyphen)
      Last->Width += FCache->GetItem(D.GetActualStyle(*D.GetItem(Last->ItemNo))).HyphenWidth;
  }
  FinishPendingTab();
  const int32_t Extra = FinishLine(P.NewPara);

  TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  const TParaInfo& Para = S.ParaStyles()[P.ParaNo];
  // A document whose first paragraph continues from an earlier page (a page saved alone)
  // lays the first line out as the wrapped line it is there.
  const bool Continued = FLastVisibleItem < 0 && D.State.Has(qlstFirstParaAborted);
  const bool DocLine = P.NewPara && !Continued;
  // Indents: the first indent on a paragraph's first line only; list paragraphs take the
  // level's indents.
  P.LeftIndent = Dx(Para.LeftIndent);
  P.RightIndent = Dx(Para.RightIndent);
  P.FirstIndent =
      (DocLine && !Item->GetBR() && !Item->GetBoolValue(qlbpFullWidth)) ? Dx(Para.FirstIndent) : 0;
  const int32_t ParaFirst = ParaFirstItem(ItemNo);
  // The first paragraph of such a document has no marker of its own when it continues a list:
  // it takes the list's level from the document.
  TQLListLevel* ContinuedLevel = nullptr;
  if (int32_t ListNo = -1, LevelNo = -1;
      !dynamic_cast<TQLMarkerItemInfo*>(D.GetItem(ParaFirst)) &&
      QLGetFirstParaListLevel(D, ListNo, LevelNo) && ParaFirst == 0)
    ContinuedLevel = QLGetListLevelInfo(S, ListNo, LevelNo);
  if (ContinuedLevel) {
    if (D.GetParaBiDiMode(P.ParaNo) == qlbdRightToLeft) {
      P.LeftIndent = P.RightIndent;
      P.RightIndent = Dx(ContinuedLevel->LeftIndent);
    } else {
      P.LeftIndent = Dx(ContinuedLevel->LeftIndent);
    }
    P.FirstIndent = 0;
  } else if (auto* M = dynamic_cast<TQLMarkerItemInfo*>(D.GetItem(ParaFirst))) {
    if (TQLListLevel* Level = M->GetLevelInfo(S)) {
      const int32_t Indent =
          ParaFirst == ItemNo && DocLine ? Dx(Level->MarkerIndent) : Dx(Level->LeftIndent);
      if (D.GetParaBiDiMode(P.ParaNo) == qlbdRightToLeft) {
        P.LeftIndent = P.RightIndent;
        P.RightIndent = Indent;
      } else {
        P.LeftIndent = Indent;
      }
      P.FirstIndent = 0;
    }
  }
  if (DocLine && Item->ParaStart(false)) {
    if (FLastVisibleItem >= 0) P.PendingBelow = SatAdd(P.PendingBelow, ParaSpaceAfter(P.PrevParaNo));
    P.PendingBelow = SatAdd(P.PendingBelow, ParaSpaceBefore(P.ParaNo));
  }
  // Positions and spacings from a document can be huge: sums saturate instead of wrapping.
  P.BaseY = SatAdd64(P.BaseY, Extra);
  int64_t Top = SatAdd64(P.BaseY, P.PendingBelow);
  const int32_t Full = D.GetLineAreaWidth(
      ItemNo, (Para.Options.Has(qlpaoNoWrap) || !A.WordWrap) ? D.DocumentWidth : D.TextWidth);
  P.LineWidth = ClampTo<int32_t>(std::max<int64_t>(int64_t{Full} - P.LeftIndent - P.RightIndent, 0));
  P.FloatLeftBound = SatAdd(A.LeftMargin, P.LeftIndent);
  P.FloatRightBound = ClampTo<int32_t>(int64_t{Full} + A.LeftMargin - P.RightIndent);
  if (!Wrapped) P.ClearIgnore.Clear();
  int32_t Left = P.FloatLeftBound;
  P.FloatsMovedLine = false;
  if (P.FloatingItems && P.FloatingItems->Count() > 0) {
    const int32_t OldTop = ClampTo<int32_t>(Top);
    int32_t FloatTop = OldTop;
    const bool ClearLeft = Item->GetClearLeft() || Item->GetPageBreakBefore();
    const bool ClearRight = Item->GetClearRight() || Item->GetPageBreakBefore();
    TQLFloatingDrawItems::AdjustLineSize(
        P.FloatingItems.get(), P.FloatLeftBound, std::min(SatAdd(MinWidth, P.FirstIndent), P.LineWidth),
        &P.ClearIgnore, ClearRight, ClearLeft, false, P.LineWidth, Left, FloatTop, P.FloatRightBound);
    if (FloatTop != OldTop) {
      Top += int64_t{FloatTop} - OldTop;
      P.BaseY += int64_t{FloatTop} - OldTop;
      P.FloatsMovedLine = true;
      P.CurTextStyle = -1;
    }
    P.LineWidth = std::max(P.LineWidth, 0);
  }
  P.LineWidth = std::max(SatSub(P.LineWidth, P.FirstIndent), 0);
  P.LineLeft = SatAdd(Left, P.FirstIndent);
  P.LineTop = Top;
  P.LineCharCount = 0;
  P.HasFloatingItem = false;
  P.HasAbsAlignedItems = false;
  P.LineX = 0;
  if (Para.LineSpacingType == qllsLineHeightAtLeast || Para.LineSpacingType == qllsLineHeightExact)
    QLSplitExactLineHeight(Dy(Para.LineSpacing), P.ExactAbove, P.ExactBelow);
  else
    P.ExactAbove = P.ExactBelow = 0;
  P.LineStart = true;
  P.LineIsDocLine = DocLine;
  P.NewPara = false;
  P.LineFirstDrawItem = D.DrawItems.Count();
  P.LineParaNo = P.ParaNo;
  P.NoLineYet = false;
}

int32_t TQLLineBreaker::AddDrawItem(std::unique_ptr<TQLDrawLineInfo> DI, int32_t Ascent,
                                    int32_t Descent, int32_t Shift, int32_t Leading) {
  const TQLLineSpacingType LS = S.ParaStyles()[P.ParaNo].LineSpacingType;
  const bool Exact = LS == qllsLineHeightExact, AtLeast = LS == qllsLineHeightAtLeast;
  const bool Opens = D.DrawItems.Count() == P.LineFirstDrawItem;
  const int32_t Above = SatAdd(Ascent, Shift);
  // The leading is room above the item on its line; the item's own box stays its text.
  const int32_t LineAbove = SatAdd(Above, std::max(Leading, 0));
  if (Opens) {
    DI->FromNewLine = true;
    P.LineX = 0;
    P.LineAscent = LineAbove;
    if (Exact || (AtLeast && LineAbove < P.ExactAbove)) P.LineAscent = P.ExactAbove;
    P.BaseY = SatAdd64(P.BaseY, int64_t{P.PendingBelow} + P.LineAscent);
    P.PendingBelow = 0;
  } else if (LineAbove > P.LineAscent && !Exact) {
    RaiseLine(SatSub(LineAbove, P.LineAscent));
    P.LineAscent = LineAbove;
  }
  DI->FloatingAboveUsed = P.FloatsMovedLine || (P.FloatingItems && P.FloatingItems->Count() > 0);
  DI->Top = SatSub64(P.BaseY, Above);
  DI->Left = SatAdd(P.LineLeft, P.LineX);
  int32_t Below = SatSub(Descent, Shift);
  if (Exact)
    Below = P.ExactBelow;
  else if (AtLeast)
    Below = std::max(Below, P.ExactBelow);
  P.PendingBelow = Opens ? Below : std::max(P.PendingBelow, Below);
  P.LineX = SatAdd(P.LineX, DI->Width);
  const int32_t Index = D.DrawItems.Count();
  TCustomQLItemInfo* Item = D.GetItem(DI->ItemNo);
  if (Item->DrawItemNo < 0 || Item->DrawItemNo >= Index ||
      D.DrawItems[Item->DrawItemNo]->ItemNo != DI->ItemNo)
    Item->DrawItemNo = Index;
  D.DrawItems.Add(std::move(DI));
  return Index;
}

void TQLLineBreaker::RaiseLine(int32_t Delta) {
  for (int32_t i = P.LineFirstDrawItem; i < D.DrawItems.Count(); ++i) {
    TQLDrawLineInfo* DI = D.DrawItems[i];
    if (dynamic_cast<TQLFloatingDrawLineInfo*>(DI)) continue;
    DI->Top += Delta;
  }
  P.BaseY += Delta;
}

// ---- text

int32_t TQLLineBreaker::FirstWordWidth(int32_t ItemNo, int32_t From) {
  TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  const bool Unicode = Item->ItemOptions.Has(qlioUnicode);
  const std::string& Raw = ShownText(ItemNo);
  const int32_t Len = CharCount(Raw, Unicode);
  const int32_t Window = std::min(Len - From, 256);
  if (Window <= 0) return 0;
  const std::u16string T = Utf16Of(Raw, From, Window, Unicode);
  char16_t LastChar = 0;
  int32_t N = QLFindLineBreakAfter(T, 0, false, LastChar);
  if (N <= 0) N = Window;
  return Measure(D.GetActualStyle(*Item), Raw, From, std::min(N, Window), Unicode);
}

// How far ahead the end of a word is looked for: a word over more items than this (hostile
// input) counts as ending after them.
constexpr int32_t kWordLookAheadItems = 256;

bool TQLLineBreaker::FitsUpToNextBreak(int32_t ItemNo, int32_t Room) {
  int32_t EndItem = ItemNo, EndOffs = 0;
  D.GetWordEndAcrossItems(EndItem, EndOffs, kWordLookAheadItems);
  int64_t W = 0;
  int32_t Chars = P.LineCharCount;
  // The text item whose end is the end of the run so far (-1: the run ends inside a text or
  // after an object): a soft hyphen ending it becomes visible when the line breaks there.
  int32_t EndsAt = ItemNo;
  for (int32_t k = ItemNo + 1; k <= EndItem && k < D.ItemCount(); ++k) {
    if (IsHidden(k)) continue;
    TCustomQLItemInfo* Item = D.GetItem(k);
    if (Item->StyleNo < 0) {
      if (!QLIsFloatingItem(*Item)) W += ObjectBox(k).Width;
      ++Chars;
      EndsAt = -1;
    } else {
      const bool Unicode = Item->ItemOptions.Has(qlioUnicode);
      const std::string& Raw = ShownText(k);
      const int32_t Len = CharCount(Raw, Unicode);
      const int32_t N = k == EndItem ? std::clamp(EndOffs - 1, 0, Len) : Len;
      if (N == 0) continue;
      const int32_t StyleNo = D.GetActualStyle(*Item);
      // A long run is first measured in a bounded window: once that overflows the answer
      // is known without measuring the whole word.
      const int32_t Window = std::min(N, 1024);
      int64_t Part = Measure(StyleNo, Raw, 0, Window, Unicode);
      if (W + Part > Room) return false;
      if (Window < N) Part = Measure(StyleNo, Raw, 0, N, Unicode);
      W += Part;
      Chars += N;
      EndsAt = N == Len ? k : -1;
    }
    if (W > Room) return false;
  }
  if (EndsAt >= 0) {
    TCustomQLItemInfo* Item = D.GetItem(EndsAt);
    const bool Unicode = Item->ItemOptions.Has(qlioUnicode);
    const int32_t Len = CharCount(Item->ItemText, Unicode);
    if (Unicode && Len > 0 && QLRawChar(Item->ItemText, Len - 1, Unicode) == 0x00AD)
      W += FCache->GetItem(D.GetActualStyle(*Item)).HyphenWidth;
  }
  return W <= Room && !(A.MaxLength > 0 && Chars > A.MaxLength);
}

bool TQLLineBreaker::WordContinuesFromPrevItem(int32_t ItemNo) {
  if (S.LineWrapMode != qlWrapNormal || D.DrawItems.Count() <= P.LineFirstDrawItem) return false;
  const TQLDrawLineInfo* Last = D.DrawItems.Last();
  const TCustomQLItemInfo* Prev = D.GetItem(Last->ItemNo);
  if (Prev->StyleNo < 0 || Last->ItemNo >= ItemNo) return false;
  int32_t EndItem = Last->ItemNo, EndOffs = 0;
  D.GetWordEndAcrossItems(EndItem, EndOffs, ItemNo - Last->ItemNo);
  return EndItem > ItemNo || (EndItem == ItemNo && EndOffs > 1);
}

void TQLLineBreaker::FormatTextItem(int32_t ItemNo, bool StartsLine) {
  TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  const int32_t StyleNo = D.GetActualStyle(*Item);
  ApplyFormatStyle(StyleNo);
  const bool Unicode = Item->ItemOptions.Has(qlioUnicode);
  const std::string& Raw = ShownText(ItemNo);
  const int32_t Len = CharCount(Raw, Unicode);
  auto NewDI = [&](int32_t Offs, int32_t Length, int32_t Width, int32_t Height) {
    auto DI = D.NewStandardDrawLineInfo(*Item, P.ParaNo);
    DI->ItemNo = ItemNo;
    DI->Offs = Offs;
    DI->Length = Length;
    DI->Width = Width;
    DI->Height = Height;
    return DI;
  };
  if (Len == 0) {
    if (StartsLine) StartNewLine(ItemNo, false, 0);
    ApplyFormatStyle(StyleNo);
    const int32_t H = P.Font->EmptyLineHeight;
    const int32_t Asc = std::min<int32_t>(P.Font->TextMetric.tmAscent, H);
    auto DI = NewDI(1, 0, 0, H);
    DI->FromNewPara = StartsLine;
    AddDrawItem(std::move(DI), Asc, H - Asc, P.VerticalOffset, Leading());
    P.LineStart = false;
    if (Item->GetBoolValueEx(qlbpJump, &S)) Item->JumpID = -3;
    return;
  }
  int32_t From = 0;
  bool NewLineDue = StartsLine;
  bool Wrapped = !StartsLine;
  const bool CanWrap = ParaWraps();
  struct TPrefixSession {
    TQLGraphicInterface* G = nullptr;
    ~TPrefixSession() {
      if (G) G->EndPrefixWidths();
    }
  };
  // The whole item is shaped once where the interface can answer the widths of its lines
  // (and of the fitting probes) from it; otherwise each line's search shapes its own probe.
  TPrefixSession ItemSession;
  if (CanWrap && GI.BeginPrefixWidths(*P.Font->Canvas, CharPtr(Raw, 0, Unicode), Len, Unicode))
    ItemSession.G = &GI;
  // The last character of Raw[From, From + Limit) after which the line may break, as an
  // index relative to From; -1 when there is none. Cut: the first character that goes.
  auto BreakBefore = [&](int32_t Cut, int32_t Remaining, bool SkipSpaces) {
    if (Unicode) {
      const int32_t Window = std::min(Cut + 1, Remaining);
      const std::u16string T = Utf16Of(Raw, From, Window, Unicode);
      const char16_t* Hit = QLFindLineBreakBefore(T.data(), Cut, Cut == Remaining - 1, SkipSpaces);
      return Hit ? static_cast<int32_t>(Hit - T.data()) : -1;
    }
    for (int32_t k = std::min(Cut + 1, Remaining) - 1; k >= 0; --k)
      if (QLRawChar(Raw, From + k, Unicode) == u' ') return k;
    return -1;
  };
  while (From < Len) {
    if (NewLineDue) {
      StartNewLine(ItemNo, Wrapped, HasFloats() ? FirstWordWidth(ItemNo, From) : 0);
      ApplyFormatStyle(StyleNo);
      if (A.Trim && Wrapped && !P.SpaceConsumed && Len - From > 1 &&
          QLRawChar(Raw, From, Unicode) == u' ')
        ++From;
      NewLineDue = false;
      P.SpaceConsumed = false;
    }
    const int32_t Remaining = Len - From;
    const int32_t Avail = CanWrap ? std::max(P.LineWidth - P.LineX, 0) : INT32_MAX / 2;
    const bool FirstAfterMarker =
        From == 0 && D.DrawItems.Count() > P.LineFirstDrawItem &&
        dynamic_cast<TQLMarkerItemInfo*>(D.GetItem(D.DrawItems.Last()->ItemNo)) != nullptr;
    const bool MayCut = P.LineStart || FirstAfterMarker;
    int32_t N = 0, W = -1;
    bool Consume = false;
    // A line's own probe session, open while this piece is fitted and measured (the cut may
    // move back to a break); not needed while the item's session answers.
    TPrefixSession Session;
    if (!(A.MaxLength > 0 && P.LineCharCount >= A.MaxLength && CanWrap)) {
      // The search's first probe is this many characters; when the rest of the item is
      // longer, that probe's string is shaped once and the shorter probes are answered from
      // it where the interface can be sure of the width.
      const int64_t FirstProbe =
          P.Font->AverageCharWidth > 0 && Avail > 0
              ? std::max<int64_t>(10, 2 * int64_t{Avail} / P.Font->AverageCharWidth)
              : 10;
      if (!ItemSession.G && Remaining > FirstProbe) {
        GI.BeginPrefixWidths(*P.Font->Canvas, CharPtr(Raw, From, Unicode),
                             static_cast<int32_t>(FirstProbe), Unicode);
        Session.G = &GI;
      }
      const TQLFitResult Fit =
          QLFindFitCount(Remaining, Avail, P.Font->AverageCharWidth,
                         [&](int32_t K) { return MeasureCurrent(Raw, From, K, Unicode); });
      N = Fit.Count;
      W = Fit.Width;
      if (N == 1 && (W < 0 || W > Avail)) N = 0;  // not even one character fits here
      if (A.MaxLength > 0 && N > std::max(A.MaxLength - P.LineCharCount, 0)) {
        N = std::max(A.MaxLength - P.LineCharCount, 0);
        W = -1;
      }
    }
    if (N == 0) {
      if (!MayCut) {
        NewLineDue = Wrapped = true;
        continue;
      }
      N = ToWholeChar(Raw, From, 1, Remaining, Unicode);  // a line never stays empty
      W = -1;
    }
    // Spaces where the line is full hang past its end, as many as follow one another: the
    // line breaks after them, not inside them (a long run of underlined blanks stays one line,
    // underlined to the margin). The piece keeps them but takes only the room left on its
    // line. A single space at the cut is the break's own and is dropped with it as before.
    bool Hang = false;
    if (CanWrap && S.LineWrapMode != qlWrapAnywhere && A.MaxLength <= 0 && N + 1 < Remaining &&
        QLRawChar(Raw, From + N, Unicode) == u' ' && QLRawChar(Raw, From + N + 1, Unicode) == u' ') {
      if (W < 0) W = MeasureCurrent(Raw, From, N, Unicode);
      W = std::max(W, Avail);
      while (N < Remaining && QLRawChar(Raw, From + N, Unicode) == u' ') ++N;
      Hang = true;
    }
    if (!Hang && N < Remaining && S.LineWrapMode != qlWrapAnywhere && CanWrap) {
      int32_t Q = BreakBefore(N, Remaining, false);
      // A space right at the cut is a break too.
      if (Q < 0 && QLRawChar(Raw, From + N, Unicode) == u' ') Q = N;
      if (Q >= 0) {
        if (A.Trim && QLRawChar(Raw, From + Q, Unicode) == u' ') {
          N = Q == 0 ? 1 : Q;
          Consume = Q != 0;
        } else {
          N = std::min(Q + 1, Remaining);
        }
        W = -1;
      } else if (!MayCut && !(From == 0 && WordContinuesFromPrevItem(ItemNo))) {
        // The word begun in the item before cannot move: it is cut where the line is full.
        NewLineDue = Wrapped = true;
        continue;
      }
    }
    // A word that runs on into the next items must fit with its continuation; if it does
    // not, the piece stops before that word (or the whole piece moves on).
    if (!Hang && From + N == Len && S.LineWrapMode == qlWrapNormal && CanWrap &&
        QLRawChar(Raw, Len - 1, Unicode) != u' ' && ItemNo + 1 < D.ItemCount()) {
      if (W < 0) W = MeasureCurrent(Raw, From, N, Unicode);
      const int32_t Room = P.LineWidth - P.LineX - W;
      if (!FitsUpToNextBreak(ItemNo, Room)) {
        const int32_t Q = N >= 2 ? BreakBefore(N - 1, N, true) : -1;
        if (Q >= 0 && Q + 1 < N) {
          if (A.Trim && Q > 0 && QLRawChar(Raw, From + Q, Unicode) == u' ') {
            N = Q;
            Consume = true;
          } else {
            N = Q + 1;
          }
          W = -1;
        } else if (!P.LineStart && !(From == 0 && WordContinuesFromPrevItem(ItemNo))) {
          NewLineDue = Wrapped = true;
          continue;
        }
      }
    }
    // The fitting search measured this length already when N did not change.
    if (W < 0) W = MeasureCurrent(Raw, From, N, Unicode);
    const int32_t Asc = P.Font->TextMetric.tmAscent, Desc = P.Font->TextMetric.tmDescent;
    auto DI = NewDI(From + 1, N, W, Asc + Desc);
    if (From == 0 && StartsLine && D.DrawItems.Count() == P.LineFirstDrawItem)
      DI->FromNewPara = true;
    AddDrawItem(std::move(DI), Asc, Desc, P.VerticalOffset, Leading());
    P.LineStart = false;
    P.LineCharCount += N;
    From += N + (Consume ? 1 : 0);
    P.SpaceConsumed = Consume;
    if (From < Len) NewLineDue = Wrapped = true;
  }
  if (Item->GetBoolValueEx(qlbpJump, &S)) Item->JumpID = D.nJmps++;
}

// ---- objects

void TQLLineBreaker::GetNextTab(const TQLStyle& Style, int32_t ParaNo, int32_t X,
                                int32_t LeftIndent, int32_t FirstIndent, TQLTabAlign& Align,
                                std::u16string& Leader, int32_t& Pos,
                                const TQLScreenAndDevice* PSaD, int32_t RightIndent,
                                TQLBiDiMode BiDiMode) {
  // The sheet's tab search, with X counted from the margin: lines are broken left to right.
  // A right-to-left line is mirrored when drawn, so its stops count from the right indent:
  // the sheet trades the indents for it.
  (void)FirstIndent;
  TQLScreenAndDevice SaD = PSaD ? *PSaD : TQLScreenAndDevice{};
  SaD.LeftMargin = 0;
  rtf::GetNextTab(Style, ParaNo, X, SaD, Pos, Leader, Align, BiDiMode, LeftIndent, RightIndent);
}

TQLLineBreaker::TObjectBox TQLLineBreaker::ObjectBox(int32_t ItemNo) {
  TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  TObjectBox B;
  auto* Tab = dynamic_cast<TQLTabItemInfo*>(Item);
  auto* Marker = dynamic_cast<TQLMarkerItemInfo*>(Item);
  auto* Graphic = dynamic_cast<TQLGraphicItemInfo*>(Item);
  // Labels, page fields and note numbers: their string in their text style, as one box.
  std::u16string LabelText;
  int32_t LabelStyle = 0;
  const bool Label =
      !Tab && !Marker && !Graphic && QLGetLabelText(*Item, &S, true, LabelText, LabelStyle);
  if (Tab || Marker || Label) {
    int32_t TS = Tab ? Tab->TextStyleNo : 0;
    if (Marker && ItemNo + 1 < D.ItemCount() && D.GetItem(ItemNo + 1)->StyleNo >= 0)
      TS = D.GetActualStyle(*D.GetItem(ItemNo + 1));
    if (Label) TS = std::clamp(LabelStyle, 0, std::max(S.TextStyles().Count() - 1, 0));
    TQLFontInfoCacheItem& F = FCache->GetItem(TS);
    B.Height = F.TextMetric.tmAscent + F.TextMetric.tmDescent;
    B.Descent = F.TextMetric.tmDescent;
    B.Shift = F.VerticalOffset;
    if (Marker) {
      const std::u16string& T = Marker->DisplayString;
      const int32_t TW =
          T.empty()
              ? 0
              : GI.TextSize(*F.Canvas, T.data(), static_cast<int32_t>(T.size()), true, false).cx;
      int32_t Room = 0;
      if (TQLListLevel* Level = Marker->GetLevelInfo(S))
        Room = Dx(Level->LeftIndent) - Dx(Level->MarkerIndent);
      B.Width = std::max(TW, Room);
    } else if (Label && !LabelText.empty()) {
      B.Width = GI.TextSize(*F.Canvas, LabelText.data(), static_cast<int32_t>(LabelText.size()),
                            true, false)
                    .cx;
    }
    // A label's box is at least its minimum width, and leaves out the font's internal
    // leading when the label asks so.
    if (const auto* L = Label ? dynamic_cast<const TQLLabelItemInfo*>(Item) : nullptr) {
      if (L->MinWidth > 0) B.Width = std::max(B.Width, Dx(L->MinWidth));
      if (L->RemoveInternalLeading) {
        // The cache gives ascent and descent in document units, the leading as measured.
        const int32_t Leading =
            FCache->HighResolution()
                ? QLDivideByResolutionFactor(F.TextMetric.tmInternalLeading, true)
                : F.TextMetric.tmInternalLeading;
        B.Height = std::max(B.Descent, B.Height - Leading);
      }
    }
  } else if (Graphic) {
    // A framed picture's box holds its frame on every side.
    B.Width = Dx(Graphic->GetImageWidth(S)) + 2 * QLItemFrameX(*Graphic, S, &FSaD);
    B.Height = Dy(Graphic->GetImageHeight(S)) + 2 * QLItemFrameY(*Graphic, S, &FSaD);
  } else if (auto* BoxItem = dynamic_cast<TQLImageBoxItem*>(Item)) {
    B.Width = Dx(BoxItem->GetBoxWidth(S));
    B.Height = Dy(BoxItem->GetBoxHeight(S));
    if (auto* C = dynamic_cast<TQLControlItemInfo*>(Item))
      if (int32_t W = C->ApplyPercentWidth(D.TextWidth, S, FSaD.ppixDevice == FSaD.ppixScreen))
        B.Width = W;
  }
  return B;
}

void TQLLineBreaker::PlaceNonTextItem(int32_t ItemNo, bool StartsLine) {
  TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  const bool Floating = QLIsFloatingItem(*Item);
  auto* Tab = dynamic_cast<TQLTabItemInfo*>(Item);
  auto* Graphic = dynamic_cast<TQLGraphicItemInfo*>(Item);
  const TObjectBox Box = ObjectBox(ItemNo);
  int32_t Width = Box.Width, Height = Box.Height, Descent = Box.Descent, Shift = Box.Shift;
  int32_t FloatW = 0, FloatH = 0;
  bool AbsAligned = false;
  if (auto* Rect = dynamic_cast<TQLRectItemInfo*>(Item); Rect && !Floating) {
    // An object aligned to the middle stands half above the baseline; a baseline shift raises
    // it by a length or by a share of its height.
    if (Rect->VAlign == qlvaMiddle) Descent = Height - Height / 2;
    // Objects aligned to the line's top, bottom or middle take no room of their own here:
    // the line's other items decide its height, and FinishLine places them in it.
    if (Rect->VAlign == qlvaAbsTop || Rect->VAlign == qlvaAbsBottom ||
        Rect->VAlign == qlvaAbsMiddle) {
      AbsAligned = true;
      Shift = 0;
      P.HasAbsAlignedItems = true;
    }
    if (Rect->VShift != 0 && (Rect->VAlign == qlvaBaseline || Rect->VAlign == qlvaMiddle))
      Shift = Rect->VShiftAbs ? Dy(Rect->VShift)
                              : static_cast<int32_t>(int64_t{Height} * Rect->VShift / 100);
  }
  if (Floating) {
    FloatW = Width;
    FloatH = Height;
    Width = 0;
    Height = 1;
    Descent = 0;
    Shift = 0;
  }
  TQLTabAlign TabAlign = qltaLeft;
  std::u16string Leader;
  int32_t Stop = 0;
  auto TabWidthAt = [&](int32_t X) {
    const TParaInfo& Para = S.ParaStyles()[P.ParaNo];
    // Tab stops are lengths of the sheet: on a canvas of another resolution than the
    // screen's they are scaled to it, as the text they separate is.
    GetNextTab(S, P.ParaNo, X - A.LeftMargin, Dx(Para.LeftIndent), Dx(Para.FirstIndent), TabAlign,
               Leader, Stop, &FSaD, Dx(Para.RightIndent), D.GetParaBiDiMode(P.ParaNo));
    const int32_t StopX = SatAdd(Stop, A.LeftMargin);
    int32_t Wd = std::max(SatSub(StopX, X), 0);
    const int32_t LineEnd = SatAdd(P.LineLeft, P.LineWidth);
    if (StopX <= LineEnd) {
      if (TabAlign == qltaRight) Wd = 0;
      if (TabAlign == qltaCenter) Wd = std::max(SatSub(Wd, SatSub(LineEnd, StopX)), 0);
    }
    return Wd;
  };
  if (Tab) {
    FinishPendingTab();
    if (!StartsLine) Width = TabWidthAt(SatAdd(P.LineLeft, P.LineX));
  }
  bool SameLine = !StartsLine && D.DrawItems.Count() > P.LineFirstDrawItem;
  if (SameLine) {
    const bool AfterMarker =
        dynamic_cast<TQLMarkerItemInfo*>(D.GetItem(D.DrawItems.Last()->ItemNo)) != nullptr;
    const bool Fits = !ParaWraps() || int64_t{P.LineX} + Width <= P.LineWidth;
    const bool LengthOk = A.MaxLength <= 0 || P.LineCharCount != A.MaxLength;
    SameLine = AfterMarker || Floating || (Fits && LengthOk);
  }
  if (!SameLine) StartNewLine(ItemNo, !StartsLine, Width);
  int32_t Left = SatAdd(P.LineLeft, P.LineX);
  if (auto* Marker = dynamic_cast<TQLMarkerItemInfo*>(Item)) {
    // A marker's box reaches to its text; a number wider than that room would touch the
    // text, so it is followed by the next tab stop after it, as a tab typed there would be.
    TQLListLevel* Level = Marker->GetLevelInfo(S);
    if (Level && Width > Dx(Level->LeftIndent) - Dx(Level->MarkerIndent)) {
      TabWidthAt(SatAdd(Left, Width));
      Width = std::max(SatSub(SatAdd(Stop, A.LeftMargin), Left), Width);
      TabAlign = qltaLeft;
      Leader.clear();
    }
  }
  if (Tab) {
    Width = TabWidthAt(Left);
    Tab->Leader = Leader;
    if (TabAlign != qltaLeft) {
      P.PendingTabAlign = TabAlign;
      P.PendingTabPos = SatAdd(Stop, A.LeftMargin);
      if (TabAlign == qltaRight) Width = 0;
    }
  }
  auto DI = D.NewStandardDrawLineInfo(*Item, P.ParaNo);
  DI->ItemNo = ItemNo;
  DI->Width = Width;
  DI->Height = Height;
  const int32_t Ascent = AbsAligned ? 0 : SatSub(Height, Descent);
  const int32_t Index = AddDrawItem(std::move(DI), Ascent, AbsAligned ? 0 : Descent, Shift);
  if (Tab && TabAlign != qltaLeft) P.PendingTabDrawItem = Index;
  ++P.LineCharCount;
  if (Floating) {
    auto* F = dynamic_cast<TQLFloatingDrawLineInfo*>(D.DrawItems[Index]);
    if (F) {
      F->FloatWidth = FloatW;
      F->FloatHeight = FloatH;
      F->FloatType = (Graphic && Graphic->VAlign == qlvaRight) ? qldifRight : qldifLeft;
      P.HasFloatingItem = true;
      if (P.LineStart) PlaceFloatAtLineStart(Index);
    }
  } else {
    P.LineStart = false;
  }
  if (Item->GetBoolValueEx(qlbpJump, &S)) Item->JumpID = D.nJmps++;
}

void TQLLineBreaker::PlaceFloatAtLineStart(int32_t DrawItemNo) {
  // Floating objects keep 32-bit positions.
  PlaceFloatingItem(DrawItemNo, ClampTo<int32_t>(P.LineTop));
  // The line is fitted again between the floats; its draw items take the new left edge.
  int32_t Left = P.FloatLeftBound, Width = 0, Top = ClampTo<int32_t>(P.LineTop);
  Width = P.FloatRightBound - P.FloatLeftBound;
  TQLFloatingDrawItems::AdjustLineSize(P.FloatingItems.get(), P.FloatLeftBound, 1, &P.ClearIgnore,
                                       false, false, false, Width, Left, Top, P.FloatRightBound);
  const int32_t OldLeft = P.LineLeft;
  P.LineLeft = Left + P.FirstIndent;
  P.LineWidth = std::max(Width - P.FirstIndent, 0);
  for (int32_t i = P.LineFirstDrawItem; i < D.DrawItems.Count(); ++i) {
    TQLDrawLineInfo* DI = D.DrawItems[i];
    if (i != DrawItemNo) DI->Left += P.LineLeft - OldLeft;
  }
}

void TQLLineBreaker::PlaceFloatingItem(int32_t DrawItemNo, int32_t Y) {
  auto* F = static_cast<TQLFloatingDrawLineInfo*>(D.DrawItems[DrawItemNo]);
  if (!P.FloatingItems) P.FloatingItems = std::make_unique<TQLFloatingDrawItems>();
  int32_t Left = P.FloatLeftBound, Width = P.FloatRightBound - P.FloatLeftBound;
  TCustomQLItemInfo* Item = D.GetItem(F->ItemNo);
  const bool ClearLeft = Item->GetClearLeft() || Item->GetPageBreakBefore();
  const bool ClearRight = Item->GetClearRight() || Item->GetPageBreakBefore();
  TQLFloatingDrawItems::AdjustLineSize(P.FloatingItems.get(), P.FloatLeftBound, F->FloatWidth,
                                       nullptr, ClearRight, ClearLeft, false, Width, Left, Y,
                                       P.FloatRightBound);
  F->FloatTop = Y;
  F->FloatLeft = F->FloatType == qldifRight ? Left + Width - F->FloatWidth : Left;
  P.FloatingItems->Add(F);
  P.ClearIgnore.Add(F);
}

void TQLLineBreaker::PlaceFullLineItem(int32_t ItemNo) {
  TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  FinishPendingTab();
  P.BaseY += FinishLine(true);
  P.ClearIgnore.Clear();
  if (FLastVisibleItem >= 0) P.PendingBelow += ParaSpaceAfter(P.PrevParaNo);
  const bool IgnorePara = Item->GetBoolValue(qlbpIgnorePara);
  const TParaInfo& Para = S.ParaStyles()[IgnorePara ? 0 : P.ParaNo];
  P.PendingBelow += ParaSpaceBefore(IgnorePara ? 0 : P.ParaNo);
  const int32_t LeftI = IgnorePara ? 0 : Dx(Para.LeftIndent);
  const int32_t RightI = IgnorePara ? 0 : Dx(Para.RightIndent);
  int32_t Width = std::max(D.GetLineAreaWidth(ItemNo, D.TextWidth) - LeftI - RightI, 0);
  int32_t Left = A.LeftMargin + LeftI;
  int64_t Top = SatAdd64(P.BaseY, P.PendingBelow);
  const int64_t OldTop = Top;
  if (P.FloatingItems && P.FloatingItems->Count() > 0) {
    const int32_t Top32 = ClampTo<int32_t>(Top);
    int32_t FloatTop = Top32;
    TQLFloatingDrawItems::AdjustLineSize(P.FloatingItems.get(), Left, 1, nullptr,
                                         Item->GetClearRight(), Item->GetClearLeft(), false, Width,
                                         Left, FloatTop, Left + Width);
    Top += int64_t{FloatTop} - Top32;
    P.CurTextStyle = -1;
  }
  int32_t H = 2;
  if (auto* Br = dynamic_cast<TQLBreakItemInfo*>(Item)) {
    // A horizontal line: a band of 5 screen pixels above and below its middle row (half its
    // thickness when that is more), 5 pixels in from each side, all at the canvas's
    // resolution.
    const int32_t Thickness = S.GetAsPixels(Br->LineWidth);
    const int32_t SideRoom = QLScreenToDeviceX(5, &FSaD);
    const int32_t HalfBand = QLScreenToDeviceY(Thickness > 10 ? Thickness / 2 : 5, &FSaD);
    H = 2 * HalfBand + 1;
    Left += std::min(SideRoom, Width / 2);
    Width = std::max(Width - 2 * SideRoom, 0);
  }
  if (auto* Self = dynamic_cast<TQLSelfLayoutItem*>(Item)) {
    // Items that lay themselves out (tables) take the line's width as offered, and stand at
    // the left, centre or right of it by the paragraph's alignment.
    Self->OnDocWidthChange(Width, FCanvas, D, false);
    // The links of a table's cells go on with the document's numbering.
    if (auto* Table = dynamic_cast<TQLTableItemInfo*>(Item)) Table->BuildJumps(D.nJmps);
    const int32_t W = Self->GetLayoutWidth();
    H = std::max(Self->GetLayoutHeight(), 1);
    if (!IgnorePara && W < Width) {
      if (Para.Alignment == qlaCenter) Left += (Width - W) / 2;
      if (Para.Alignment == qlaRight) Left += Width - W;
    }
    Width = W;
  }
  auto DI = D.NewStandardDrawLineInfo(*Item, P.ParaNo);
  DI->ItemNo = ItemNo;
  DI->Left = Left;
  DI->Top = Top;
  DI->Width = Width;
  DI->Height = H;
  DI->FromNewLine = true;
  DI->FromNewPara = true;
  DI->FloatingAboveUsed = Top != OldTop || (P.FloatingItems && P.FloatingItems->Count() > 0);
  if (Item->DrawItemNo < 0 || Item->DrawItemNo >= D.DrawItems.Count())
    Item->DrawItemNo = D.DrawItems.Count();
  P.LineFirstDrawItem = D.DrawItems.Count();
  P.LineParaNo = P.ParaNo;
  D.DrawItems.Add(std::move(DI));
  P.BaseY += int64_t{P.PendingBelow} + H + (Top - OldTop);
  P.LineAscent = H;
  P.PendingBelow = 0;
  P.LineStart = false;
  P.NewPara = true;
  P.NoLineYet = false;
}

const std::string* TQLLineBreaker::TextOfDrawItem(int32_t DrawItemNo, bool& Unicode) const {
  const TQLDrawLineInfo* DI = D.DrawItems[DrawItemNo];
  if (!DI || DI->ItemNo < 0 || DI->ItemNo >= D.ItemCount()) return nullptr;
  TCustomQLItemInfo* Item = D.GetItem(DI->ItemNo);
  if (Item->StyleNo < 0) return nullptr;
  Unicode = Item->ItemOptions.Has(qlioUnicode);
  const std::string& Raw = ShownText(DI->ItemNo);
  if (DI->Offs < 1 || DI->Offs - 1 + DI->Length > CharCount(Raw, Unicode)) return nullptr;
  return &Raw;
}

const std::string& TQLLineBreaker::ShownText(int32_t ItemNo) const {
  TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  if (auto It = FShownCaps.find(ItemNo); It != FShownCaps.end()) return It->second;
  const int32_t StyleNo = D.GetActualStyle(*Item);
  std::string Caps;
  if (StyleNo < 0 || StyleNo >= S.TextStyles().Count() ||
      !QLTextInShownCase(Item->ItemText, S.TextStyles()[StyleNo],
                         Item->ItemOptions.Has(qlioUnicode), Caps))
    return Item->ItemText;
  return FShownCaps.emplace(ItemNo, std::move(Caps)).first->second;
}

}  // namespace vellumo::rtf

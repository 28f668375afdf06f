/*
 * Implements the drawing and text-measuring calls of the layout code on top of the platform
 * canvas. Simple shapes pass straight through, and text sizes are the basic measurement less the
 * width of invisible characters. Spreading extra space comes in two forms, one changing advances
 * and one changing left and right edges; both must hand out the same shares, or the two views of
 * one text would disagree. GetTextRangeCoords turns glyph edges into visual ranges, and
 * ApplyTextRangeRegion turns those into a clip. CopyCanvasFont and ScaleCanvasTransform store
 * state that their counterparts need to put back.
 */
#include "richtext/layout/gi/QLGrIn.h"

#include <algorithm>
#include <cstdlib>

#include "platform/fonts/Shaping.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafileGraphic.h"
#include "platform/metafile/MetafilePlayer.h"

namespace vellumo::rtf {

// These switches steer the text code: the first turns on cluster handling for Unicode text, and
// the second, when true, leaves zero-width spaces and word joiners out of the width corrections.
bool QLWinNTPlatform = true;
bool QLWinVistaOrLater = true;

namespace {

constexpr char16_t kSoftHyphen = 0x00AD;
constexpr char16_t kZeroWidthSpace = 0x200B;
constexpr char16_t kWordJoiner = 0x2060;

// Whether character i of the text is a space (U+0020 or byte 32).
inline bool IsSpaceAt(const void* Str, bool Unicode, int32_t i) {
  return Unicode ? static_cast<const char16_t*>(Str)[i] == u' '
                 : static_cast<const char*>(Str)[i] == ' ';
}

// The invisible characters whose width the measurements leave out.
inline bool IsAdjustedInvisible(char16_t c) {
  // GetTextWidthAdjustingDeltaEx makes the same choice of characters; the two have to change
  // together, or total widths and coordinate arrays would no longer match.
  return c == kSoftHyphen || (!QLWinVistaOrLater && (c == kZeroWidthSpace || c == kWordJoiner));
}

// Zero counts as positive; the spreading functions return early on zero, so they do not depend on
// that.
inline int32_t Sign(int32_t v) { return v < 0 ? -1 : 1; }

// Widens characters of a coordinate form: every widening (character, amount) shifts each
// entry greater than the character's left edge, as read when it is applied. Widenings of one
// sign never reorder the entries, so for non-negative amounts every entry moves by the sum
// of the amounts whose original left edge lies below it: one sort, one search per entry.
void ApplyWidenings(const std::vector<std::pair<int32_t, int32_t>>& Events, int32_t Length,
                    int32_t* PCoordsL, int32_t* PCoordsR, int32_t* PCP) {
  if (Events.empty()) return;
  bool AllNonNegative = true;
  for (const auto& e : Events) AllNonNegative &= e.second >= 0;
  // With a negative amount the entries are walked once per event, because each left edge must be
  // read after the earlier shifts. PCP holds one entry more than the text, hence its inclusive
  // bound.
  if (!AllNonNegative) {
    for (const auto& [i, c] : Events) {
      const int32_t t = PCoordsL[i];
      for (int32_t k = 0; k < Length; ++k) {
        if (PCoordsL[k] > t) PCoordsL[k] += c;
        if (PCoordsR[k] > t) PCoordsR[k] += c;
      }
      if (PCP)
        for (int32_t k = 0; k <= Length; ++k)
          if (PCP[k] > t) PCP[k] += c;
    }
    return;
  }
  // With left edges 0, 10, 20 and right edges 10, 20, 30, widening character 0 by 3 and character
  // 1 by 2 gives thresholds 0 and 10 with running sums 0, 3, 5. The left edges become 0, 13, 25
  // and the right edges 13, 25, 35.
  std::vector<std::pair<int32_t, int64_t>> Thresholds;
  Thresholds.reserve(Events.size());
  for (const auto& [i, c] : Events) Thresholds.emplace_back(PCoordsL[i], c);
  std::sort(Thresholds.begin(), Thresholds.end());
  std::vector<int64_t> Prefix(Thresholds.size() + 1, 0);
  // Prefix[n] is the total shift for an entry with n thresholds below it. The sums are 64-bit so
  // that adding many amounts cannot overflow on the way.
  for (size_t k = 0; k < Thresholds.size(); ++k) Prefix[k + 1] = Prefix[k] + Thresholds[k].second;
  auto Shift = [&](int32_t& v) {
    // Thresholds strictly below v.
    const size_t n = std::lower_bound(Thresholds.begin(), Thresholds.end(), v,
                                      [](const std::pair<int32_t, int64_t>& a, int32_t x) {
                                        // The comparison is strict so that a character's own left
                                        // edge stays put while its right edge moves.
                                        return a.first < x;
                                      }) -
                     Thresholds.begin();
    v = static_cast<int32_t>(v + Prefix[n]);
  };
  for (int32_t k = 0; k < Length; ++k) {
    Shift(PCoordsL[k]);
    Shift(PCoordsR[k]);
  }
  if (PCP)
    for (int32_t k = 0; k <= Length; ++k) Shift(PCP[k]);
}

// The characters that may receive spread space, in logical order: not an excluded end,
// of non-zero width, starting a cluster.
template <typename HasWidth>
std::vector<int32_t> SpreadableCharacters(const void* Str, int32_t Length, bool Unicode,
                                          int32_t LeftNoExpIndex, int32_t RightNoExpIndex,
                                          HasWidth&& Width) {
  // An excluded index outside the text matches no character, so it excludes nothing.
  std::vector<int32_t> List;
  for (int32_t i = 0; i < Length; ++i)
    if (i != LeftNoExpIndex && i != RightNoExpIndex && Width(i) &&
        TQLGraphicInterface::IsClusterStart(Str, Length, Unicode, i))
      List.push_back(i);
  return List;
}

}  // namespace

void InitQLStringAdjRecord(TQLStringAdjRecord& Rec) { Rec = TQLStringAdjRecord{}; }

// Byte text, a null string and index 0 count as cluster starts without a look at the text.
// Otherwise the unit is a start when stepping on from the unit before lands exactly on it: if the
// step from 4 leads to 6, unit 5 lies inside a cluster. Index must be below Length.
bool TQLGraphicInterface::IsClusterStart(const void* Str, int32_t Length, bool Unicode,
                                         int32_t Index) {
  if (!QLWinNTPlatform || !Unicode || Str == nullptr || Index <= 0) return true;
  std::u16string_view Text(static_cast<const char16_t*>(Str), static_cast<size_t>(Length));
  return vellumo::CharNext(Text, static_cast<size_t>(Index - 1)) == static_cast<size_t>(Index);
}

TFont TQLGraphicInterface::GetFontHandle(TCanvas& Canvas) { return Canvas.Font(); }

void TQLGraphicInterface::FillRect(TCanvas& Canvas, const TRect& R) { Canvas.FillRect(R); }

void TQLGraphicInterface::Rectangle(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2,
                                    int32_t Y2) {
  Canvas.Rectangle(X1, Y1, X2, Y2);
}

void TQLGraphicInterface::Polygon(TCanvas& Canvas, const std::vector<TPoint>& Points) {
  Canvas.Polygon(Points);
}

void TQLGraphicInterface::DrawFocusRect(TCanvas& Canvas, const TRect& R) {
  Canvas.DrawFocusRect(R);
}

void TQLGraphicInterface::MoveTo(TCanvas& Canvas, int32_t X, int32_t Y) { Canvas.MoveTo(X, Y); }

void TQLGraphicInterface::LineTo(TCanvas& Canvas, int32_t X, int32_t Y) { Canvas.LineTo(X, Y); }

void TQLGraphicInterface::DrawGraphic(TCanvas& Canvas, int32_t X, int32_t Y, TGraphic& Graphic) {
  StretchDrawGraphic(Canvas, vellumo::Bounds(X, Y, Graphic.GetWidth(), Graphic.GetHeight()),
                     Graphic);
}

// A metafile going to a recording canvas is replayed record by record; any other pairing is first
// turned into a bitmap and stretched into R. An empty graphic or rectangle draws nothing.
void TQLGraphicInterface::StretchDrawGraphic(TCanvas& Canvas, const TRect& R, TGraphic& Graphic) {
  if (Graphic.Empty() || R.IsEmpty()) return;
  // A metafile drawn into a recorded page (a page on its way to PDF) goes as its own
  // records: lines stay sharp and its text stays text.
  if (auto* Meta = dynamic_cast<TMetafileGraphic*>(&Graphic))
    if (auto* Recorder = dynamic_cast<TMetafileCanvas*>(&Canvas)) {
      PlayMetafile(Meta->Metafile, *Recorder, R);
      return;
    }
  TBitmap Bmp;
  Graphic.AssignTo(Bmp);
  // The conversion itself may yield no pixels even though the graphic was not empty.
  if (Bmp.Empty()) return;
  Canvas.StretchDraw(R, Bmp);
}

void TQLGraphicInterface::PrintBitmap(TCanvas& Canvas, const TRect& R, TBitmap& bmp) {
  Canvas.StretchDraw(R, bmp);
}

void TQLGraphicInterface::CopyRect(TCanvas& DestCanvas, const TRect& Dest, TCanvas& SourceCanvas,
                                   const TRect& Source) {
  DestCanvas.CopyRect(Dest, SourceCanvas, Source);
}

// The correction is zero or negative and touches only the width; the height remains that of the
// basic measurement.
TSize TQLGraphicInterface::TextSize(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode,
                                    bool BiDi) {
  TSize Size = TextSizeBasic(Canvas, Str, Length, Unicode, BiDi);
  Size.cx += GetTextWidthAdjustingDelta(Canvas, Str, Length, Unicode);
  return Size;
}

int32_t TQLGraphicInterface::TextWidth(TCanvas& Canvas, const std::u16string& S) {
  return TextSize(Canvas, S.data(), static_cast<int32_t>(S.size()), true, false).cx;
}

int32_t TQLGraphicInterface::TextHeight(TCanvas& Canvas, const std::u16string& S) {
  return TextSize(Canvas, S.data(), static_cast<int32_t>(S.size()), true, false).cy;
}

// The record lives for this one call, so its cached widths are lost afterwards. To measure many
// strings in one font, call the Ex form with a record that is kept.
int32_t TQLGraphicInterface::GetTextWidthAdjustingDelta(TCanvas& Canvas, const void* Str,
                                                        int32_t Length, bool Unicode) {
  TQLStringAdjRecord Rec;
  return GetTextWidthAdjustingDeltaEx(Canvas, Str, Length, Unicode, Rec);
}

// Returns the negated total width of the invisible characters, or 0 for byte text. Rec caches one
// width per kind of character, so it may be reused only while the canvas font stays the same. Two
// soft hyphens of width 4 give -8 after a single measurement.
int32_t TQLGraphicInterface::GetTextWidthAdjustingDeltaEx(TCanvas& Canvas, const void* Str,
                                                          int32_t Length, bool Unicode,
                                                          TQLStringAdjRecord& Rec) {
  if (!Unicode || Str == nullptr || Length <= 0) return 0;
  const char16_t* s = static_cast<const char16_t*>(Str);
  auto Width = [&](int32_t& Cached, char16_t c) {
    // This has to be TextSizeBasic: TextSize calls back into this correction, and a soft hyphen
    // would then recurse without end. A negative cached value means not measured yet.
    if (Cached < 0) Cached = TextSizeBasic(Canvas, &c, 1, true, false).cx;
    return Cached;
  };
  int32_t Delta = 0;
  for (int32_t i = 0; i < Length; ++i) {
    const char16_t c = s[i];
    if (c == kSoftHyphen)
      Delta -= Width(Rec.SHRWidth, c);
    else if (!QLWinVistaOrLater && c == kZeroWidthSpace)
      Delta -= Width(Rec.ZWSWidth, c);
    else if (!QLWinVistaOrLater && c == kWordJoiner)
      Delta -= Width(Rec.WJWidth, c);
  }
  return Delta;
}

// PCoords holds the running right edge of each character. For a letter, a soft hyphen and a letter
// with edges 10, 14, 24, the hyphen's width is 14 - 10 = 4, and the result is 10, 10, 20.
void TQLGraphicInterface::AdjustCoordArray(const char16_t* Str, int32_t Length, int32_t* PCoords) {
  if (Str == nullptr || PCoords == nullptr) return;
  // One pass with a running shift: the entries after an invisible character lose its width.
  int32_t Removed = 0;
  for (int32_t i = 0; i < Length; ++i) {
    PCoords[i] -= Removed;
    if (IsAdjustedInvisible(Str[i])) {
      // Both entries have already lost the earlier widths, so their difference is this character's
      // own width. The first character has no predecessor and its edge is its width.
      const int32_t d = i == 0 ? PCoords[0] : PCoords[i] - PCoords[i - 1];
      PCoords[i] -= d;
      Removed += d;
    }
  }
}

// Text of no length skips the fitting call, yet Size is still filled in by measuring an empty
// string.
void TQLGraphicInterface::MaxFit(TCanvas& Canvas, const void* Str, int32_t Length, int32_t Width,
                                 bool Unicode, bool BiDi, int32_t& Fit, TSize& Size) {
  if (Length > 0) {
    GetTextExtentExPoint(Canvas, Str, Length, Width, Unicode, BiDi, nullptr, Fit, Size);
  } else {
    Fit = 0;
    Size = TextSize(Canvas, u"", 0, Unicode, BiDi);
  }
}

void TQLGraphicInterface::Ellipse(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Canvas.Ellipse(X1, Y1, X2, Y2);
}

void TQLGraphicInterface::Line(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  MoveTo(Canvas, X1, Y1);
  LineTo(Canvas, X2, Y2);
}

void TQLGraphicInterface::LineDragDropCaret(TCanvas& Canvas, int32_t X, int32_t Y1, int32_t Y2) {
  // Starting on an even row keeps the dot pattern fixed to the canvas whatever Y1 is: 5 starts at
  // 6, then 8, 10 and so on up to Y2 inclusive. The 64-bit counter lets the loop end even when Y2
  // is near the largest 32-bit value.
  for (int64_t y = Y1 + (Y1 & 1); y <= Y2; y += 2) Line(Canvas, X, int32_t(y), X + 2, int32_t(y));
}

void TQLGraphicInterface::DrawTableResizeVLine(TCanvas& Canvas, int32_t X, int32_t Y1, int32_t Y2) {
  // The pattern repeats every 8 units with short strokes at offsets 0, 2 and 4, then a gap. Y2
  // limits where a group may begin, not where its last stroke ends.
  for (int64_t y = Y1; y < Y2; y += 8)
    for (int32_t o : {0, 2, 4}) Line(Canvas, X, int32_t(y + o), X, int32_t(y + o + 1));
}

void TQLGraphicInterface::DrawTableResizeHLine(TCanvas& Canvas, int32_t X1, int32_t X2, int32_t Y) {
  for (int64_t x = X1; x < X2; x += 8)
    for (int32_t o : {0, 2, 4}) Line(Canvas, int32_t(x + o), Y, int32_t(x + o + 1), Y);
}

// Moves later drawing by DX, DY. With a world transform in use the shift is combined into it;
// otherwise the window origin goes the opposite way, since lowering the origin from 0 to -10 makes
// logical 0 appear 10 units further on.
void TQLGraphicInterface::MoveWindowOrgAdvanced(TCanvas& Canvas, int32_t DX, int32_t DY) {
  if (IsAdvancedGraphicsMode(Canvas)) {
    TXForm T;
    T.eDx = static_cast<float>(DX);
    T.eDy = static_cast<float>(DY);
    ModifyWorldTransform(Canvas, T);
  } else {
    TPoint P;
    GetWindowOrgEx(Canvas, P);
    SetWindowOrgEx(Canvas, P.X - DX, P.Y - DY, nullptr);
  }
}

// Collects the horizontal ranges covered by the characters CharIndex1 to CharIndex2. In
// mixed-direction text, neighbours in logical order can lie apart on the line, so the result is a
// chain: the first range in Coords, further ones behind PNext.
void TQLGraphicInterface::GetTextRangeCoords(TCanvas& Canvas, const void* Str, int32_t Length,
                                             int32_t SpaceCount, int32_t ExtraSpaceWidth,
                                             bool Unicode, bool BiDi, int32_t CharIndex1,
                                             int32_t CharIndex2, TQLCoordRangeRecord& Coords,
                                             int32_t LeftNoExpIndex, int32_t RightNoExpIndex) {
  Coords.Left = Coords.Right = 0;
  Coords.PNext.reset();
  // This must precede the clamping: without characters the upper bound would be -1, below the
  // lower bound 0, which std::clamp does not allow.
  if (Length <= 0) return;
  // Indices outside the text are held to it.
  CharIndex1 = std::clamp(CharIndex1, 0, Length - 1);
  CharIndex2 = std::clamp(CharIndex2, 0, Length - 1);
  std::unique_ptr<TCustomQLGlyphDXData> Data =
      GetGlyphDX(Canvas, Str, Length, SpaceCount, ExtraSpaceWidth, Unicode, BiDi, false, true,
                 LeftNoExpIndex, RightNoExpIndex);
  // If the glyph data does not cover the text, the result stays the empty range 0 to 0.
  if (static_cast<int32_t>(Data->PXL.size()) < Length ||
      static_cast<int32_t>(Data->PXR.size()) < Length)
    return;
  Coords.Left = Data->PXL[CharIndex1];
  Coords.Right = Data->PXR[CharIndex1];
  TQLCoordRangeRecord* R = &Coords;
  for (int32_t i = CharIndex1 + 1; i <= CharIndex2; ++i) {
    const int32_t L = Data->PXL[i], Rt = Data->PXR[i];
    // Only the latest range is compared, and touching edges join. Characters at 0-10, 10-20 and
    // 40-50 give the ranges 0-20 and 40-50.
    if (L > R->Right || Rt < R->Left) {
      R->PNext = std::make_unique<TQLCoordRangeRecord>();
      R = R->PNext.get();
      R->Left = L;
      R->Right = Rt;
    } else {
      R->Left = std::min(R->Left, L);
      R->Right = std::max(R->Right, Rt);
    }
  }
}

void TQLGraphicInterface::FreeAdditionalCoordRangeRecords(TQLCoordRangeRecord& Coords) {
  // Iteratively, so that a long chain cannot exhaust the stack.
  std::unique_ptr<TQLCoordRangeRecord> Next = std::move(Coords.PNext);
  while (Next) Next = std::move(Next->PNext);
}

// Narrows Canvas's clip to the given characters, measured on RefCanvas. A reversed range returns
// false and leaves the clip alone. When the first character is included, the room between Left and
// TextLeft belongs to the range as well.
bool TQLGraphicInterface::ApplyTextRangeRegion(TCanvas& Canvas, TCanvas& RefCanvas, const void* Str,
                                               int32_t Length, int32_t SpaceCount,
                                               int32_t ExtraSpaceWidth, bool Unicode, bool BiDi,
                                               int32_t CharIndex1, int32_t CharIndex2, int32_t Left,
                                               int32_t TextLeft, int32_t Top, int32_t Bottom,
                                               int32_t LeftNoExpIndex, int32_t RightNoExpIndex) {
  if (CharIndex2 < CharIndex1) return false;
  TQLCoordRangeRecord Coords;
  GetTextRangeCoords(RefCanvas, Str, Length, SpaceCount, ExtraSpaceWidth, Unicode, BiDi, CharIndex1,
                     CharIndex2, Coords, LeftNoExpIndex, RightNoExpIndex);
  const TQLCoordRangeRecord& R = Coords;
  // One rectangle is enough when there is a single range and the room before the text, if wanted,
  // adjoins it. With Left 5, TextLeft 8 and a range of 0 to 20, the clip runs from 5 to 28.
  if (!R.PNext && !(CharIndex1 <= 0 && R.Left != 0 && Left != TextLeft)) {
    const int32_t X1 = CharIndex1 > 0 ? TextLeft + R.Left : Left + R.Left;
    IntersectClipRect(Canvas, X1, Top, TextLeft + R.Right, Bottom);
  } else {
    TQLClipRgn S;
    bool SValid = false;
    // Intersecting can only shrink a clip, so a union of strips needs the old clip taken away
    // first. It is set aside in S and intersected back in once all strips are joined.
    RemoveClipRgn(Canvas, S, SValid);
    try {
      IntersectClipRect(Canvas, TextLeft + R.Left, Top, TextLeft + R.Right, Bottom);
      // Sets the strips gathered so far aside in T, clips to the new strip alone, then unites the
      // two.
      auto AddStrip = [&](int32_t X1, int32_t X2) {
        TQLClipRgn T;
        bool TValid = false;
        RemoveClipRgn(Canvas, T, TValid);
        IntersectClipRect(Canvas, X1, Top, X2, Bottom);
        UnionClipRgn(Canvas, T, TValid);
        FreeClipRgn(T, TValid);
      };
      for (const TQLCoordRangeRecord* Q = R.PNext.get(); Q; Q = Q->PNext.get())
        AddStrip(TextLeft + Q->Left, TextLeft + Q->Right);
      if (CharIndex1 == 0 && Left != TextLeft) AddStrip(Left, TextLeft);
    } catch (...) {
      // The saved clip is applied and freed before the exception travels on, so the region is not
      // leaked.
      IntersectClipRgn(Canvas, S, SValid);
      FreeClipRgn(S, SValid);
      FreeAdditionalCoordRangeRecords(Coords);
      throw;
    }
    IntersectClipRgn(Canvas, S, SValid);
    FreeClipRgn(S, SValid);
  }
  FreeAdditionalCoordRangeRecords(Coords);
  return true;
}

void TQLGraphicInterface::TextOutRef(TCanvas& Canvas, TCanvas& RefCanvas, int32_t X, int32_t Y,
                                     const void* Str, int32_t Length, bool Unicode, bool BiDi,
                                     bool ForMetafile, int32_t LeftNoExpIndex,
                                     int32_t RightNoExpIndex) {
  // On one and the same canvas the natural advances are already right. Otherwise the advances come
  // from RefCanvas, so the drawn text keeps the widths the layout was made with.
  if (&Canvas == &RefCanvas) {
    TextOut(Canvas, X, Y, Str, Length, Unicode, ForMetafile);
    return;
  }
  std::unique_ptr<TCustomQLGlyphDXData> Data = GetGlyphDX(
      RefCanvas, Str, Length, 0, 0, Unicode, BiDi, true, false, LeftNoExpIndex, RightNoExpIndex);
  TextOutWithDX(Canvas, X, Y, Str, Length, Unicode, ForMetafile, *Data);
}

// OldState receives the charset and font handle that DestCanvas had before, for
// FinalizeCopyCanvasFont. Text alignment and character extra are copied too but not recorded, so
// they stay as copied.
void TQLGraphicInterface::CopyCanvasFont(TCanvas& SourceCanvas, TCanvas& DestCanvas,
                                         TQLCanvasStoreFontParams& OldState) {
  SetTextAlign(DestCanvas, GetTextAlign(SourceCanvas));
  SetTextCharacterExtra(DestCanvas, GetTextCharacterExtra(SourceCanvas));
  OldState.Charset = DestCanvas.Font().GetCharset();
  if (SourceCanvas.Font().GetCharset() != OldState.Charset)
    DestCanvas.Font().SetCharset(SourceCanvas.Font().GetCharset());
  OldState.FontHandle = SetFontHandle(DestCanvas, GetFontHandle(SourceCanvas));
}

void TQLGraphicInterface::FinalizeCopyCanvasFont(TCanvas& SourceCanvas, TCanvas& DestCanvas,
                                                 const TQLCanvasStoreFontParams& OldState) {
  (void)SourceCanvas;
  SetFontHandle(DestCanvas, OldState.FontHandle);
  if (DestCanvas.Font().GetCharset() != OldState.Charset)
    DestCanvas.Font().SetCharset(OldState.Charset);
}

// Makes logical units finer by ScaleFactor without moving the picture. With factor 4, a window
// extent of 100 becomes 400 and an origin of 10 becomes 40, so coordinates four times as large
// land on the same spot. A factor of 0 is taken as 1, which avoids a division by zero.
void TQLGraphicInterface::ScaleCanvasTransform(TCanvas& Canvas,
                                               TQLCanvasStoreTransformParams& OldState,
                                               int32_t ScaleFactor) {
  if (ScaleFactor == 0) ScaleFactor = 1;
  if (IsAdvancedGraphicsMode(Canvas)) {
    GetWorldTransform(Canvas, OldState.XForm);
    TXForm T = OldState.XForm;
    const float f = static_cast<float>(ScaleFactor);
    // Only the matrix part is divided; eDx and eDy are offsets in the target space and stay as
    // they are.
    T.eM11 /= f;
    T.eM12 /= f;
    T.eM21 /= f;
    T.eM22 /= f;
    SetWorldTransform(Canvas, T);
  } else {
    GetWindowOrgEx(Canvas, OldState.wopt);
    GetWindowExtEx(Canvas, OldState.wesz);
    SetWindowOrgEx(Canvas, OldState.wopt.X * ScaleFactor, OldState.wopt.Y * ScaleFactor, nullptr);
    SetWindowExtEx(Canvas, OldState.wesz.cx * ScaleFactor, OldState.wesz.cy * ScaleFactor, nullptr);
  }
}

// The graphics mode must be the same as when ScaleCanvasTransform ran, because only the fields of
// that branch were filled in.
void TQLGraphicInterface::RestoreCanvasTransform(TCanvas& Canvas,
                                                 const TQLCanvasStoreTransformParams& OldState) {
  if (IsAdvancedGraphicsMode(Canvas)) {
    SetWorldTransform(Canvas, OldState.XForm);
  } else {
    SetWindowOrgEx(Canvas, OldState.wopt.X, OldState.wopt.Y, nullptr);
    SetWindowExtEx(Canvas, OldState.wesz.cx, OldState.wesz.cy, nullptr);
  }
}

void TQLGraphicInterface::ExpandSpacesInDX(const void* Str, int32_t Length, bool Unicode,
                                           int32_t* PDX, int32_t SpaceCount, int32_t ExtraSpacing,
                                           const int32_t* POrder) {
  if (SpaceCount <= 0 || ExtraSpacing == 0 || Str == nullptr || PDX == nullptr) return;
  for (int32_t i = 0; i < Length && SpaceCount > 0; ++i) {
    if (!IsSpaceAt(Str, Unicode, i)) continue;
    // Dividing what is left by the spaces left loses nothing to rounding: 10 over 3 spaces gives
    // 3, 3 and 4. POrder, when given, maps the logical index to the slot of its advance.
    const int32_t e = ExtraSpacing / SpaceCount;
    PDX[POrder ? POrder[i] : i] += e;
    ExtraSpacing -= e;
    --SpaceCount;
  }
}

void TQLGraphicInterface::ExpandSpacesInCoords(const void* Str, int32_t Length, bool Unicode,
                                               int32_t* PCoordsL, int32_t* PCoordsR, int32_t* PCP,
                                               int32_t SpaceCount, int32_t ExtraSpacing) {
  if (SpaceCount <= 0 || ExtraSpacing == 0 || Str == nullptr || !PCoordsL || !PCoordsR) return;
  std::vector<std::pair<int32_t, int32_t>> Events;
  for (int32_t i = 0; i < Length && SpaceCount > 0; ++i) {
    if (!IsSpaceAt(Str, Unicode, i)) continue;
    const int32_t e = ExtraSpacing / SpaceCount;
    // A zero share needs no event, but the space still counts below: 2 units over 3 spaces give 0,
    // 1 and 1, just as in ExpandSpacesInDX.
    if (e != 0) Events.emplace_back(i, e);
    ExtraSpacing -= e;
    --SpaceCount;
  }
  ApplyWidenings(Events, Length, PCoordsL, PCoordsR, PCP);
}

// Every eligible character first gets the whole quotient, then the remainder is handed out in
// single units at even gaps. For 12 units over 5 characters each gets 2, and the remaining 2 go to
// the second and fourth, giving 2, 3, 2, 3, 2. Negative spacing works the same way with s = -1.
void TQLGraphicInterface::DistributeSpacingToDX(const void* Str, int32_t Length, bool Unicode,
                                                int32_t* PDX, int32_t ExtraSpacing,
                                                int32_t LeftNoExpIndex, int32_t RightNoExpIndex,
                                                const int32_t* POrder) {
  if (ExtraSpacing == 0 || PDX == nullptr || Length <= 0) return;
  auto Slot = [&](int32_t i) -> int32_t& { return PDX[POrder ? POrder[i] : i]; };
  std::vector<int32_t> List =
      SpreadableCharacters(Str, Length, Unicode, LeftNoExpIndex, RightNoExpIndex,
                           [&](int32_t i) { return Slot(i) != 0; });
  int32_t n = static_cast<int32_t>(List.size());
  if (n == 0) return;
  const int32_t s = Sign(ExtraSpacing);
  if (std::abs(ExtraSpacing) >= n) {
    const int32_t c = ExtraSpacing / n;
    if (c != 0)
      for (int32_t i : List) Slot(i) += c;
    // The remainder keeps the sign of ExtraSpacing, so adding s steps it towards zero.
    ExtraSpacing %= n;
  }
  int32_t r = ExtraSpacing;
  if (r == 0) return;
  // The advances may have changed: eligibility is read again as the walk goes.
  int32_t gap = (n - 1) / (std::abs(r) + 1);
  int32_t skip = gap;
  for (int32_t i : List) {
    if (Slot(i) == 0) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    Slot(i) += s;
    r -= s;
    if (r == 0) return;
    // The skipped characters and the one just served leave the count, and the gap is worked out
    // anew for the rest. In the example n falls from 5 to 3 and the gap stays (3 - 1) / 2 = 1.
    n -= gap + 1;
    if (n <= 0) return;
    gap = (n - 1) / (std::abs(r) + 1);
    skip = gap;
  }
}

// Follows the scheme of DistributeSpacingToDX, but records each character's full amount as one
// event and lets ApplyWidenings move the edges in one go. Eligibility is settled once at the
// start, by comparing left and right edges.
void TQLGraphicInterface::DistributeSpacingInCoords(const void* Str, int32_t Length, bool Unicode,
                                                    int32_t* PCoordsL, int32_t* PCoordsR,
                                                    int32_t* PCP, int32_t ExtraSpacing,
                                                    int32_t LeftNoExpIndex,
                                                    int32_t RightNoExpIndex) {
  if (ExtraSpacing == 0 || !PCoordsL || !PCoordsR || Length <= 0) return;
  std::vector<int32_t> List =
      SpreadableCharacters(Str, Length, Unicode, LeftNoExpIndex, RightNoExpIndex,
                           [&](int32_t i) { return PCoordsL[i] != PCoordsR[i]; });
  int32_t n = static_cast<int32_t>(List.size());
  if (n == 0) return;
  const int32_t s = Sign(ExtraSpacing);
  const int32_t per = ExtraSpacing / n;
  int32_t r = ExtraSpacing % n;
  // Larger than any possible list, so a countdown from it cannot reach zero, and the characters
  // that follow get just the quotient.
  const int32_t Never = Length + 1;
  int32_t gap = r != 0 ? (n - 1) / (std::abs(r) + 1) : Never;
  int32_t count = gap;
  std::vector<std::pair<int32_t, int32_t>> Events;
  Events.reserve(List.size());
  for (int32_t i : List) {
    if (count > 0) {
      --count;
      if (per != 0) Events.emplace_back(i, per);
      continue;
    }
    Events.emplace_back(i, per + s);
    n -= gap + 1;
    // When r equals s the unit just given was the last one. For 12 over 5 this happens at the
    // fourth character, and the fifth gets the plain 2.
    gap = (r == s || n < 1) ? Never : (n - 1) / (std::abs(r - s) + 1);
    count = gap;
    r -= s;
  }
  ApplyWidenings(Events, Length, PCoordsL, PCoordsR, PCP);
}

// An advance with the character extra applied: a positive extra widens visible characters;
// a negative one narrows them, but never below 1.
static int32_t WithCharExtra(int32_t d, int32_t CharExtra) {
  if (CharExtra >= 1) return d > 0 ? d + CharExtra : d;
  // With an extra of -3, an advance of 8 becomes 5, while 3 is not above 3 and becomes 1. A zero
  // advance stays zero, so combining marks without width gain none.
  if (d > -CharExtra) return d + CharExtra;
  return d > 0 ? 1 : d;
}

// Only the first unit of a cluster changes, so a character made of several units gets the extra
// once.
void TQLGraphicInterface::AdjustDXByCharExtra(const void* Str, int32_t Length, int32_t CharExtra,
                                              int32_t* PDX, bool Unicode) {
  if (PDX == nullptr) return;
  const bool Clusters = Str != nullptr && QLWinNTPlatform && Unicode;
  for (int32_t i = 0; i < Length; ++i)
    if (!Clusters || IsClusterStart(Str, Length, Unicode, i))
      PDX[i] = WithCharExtra(PDX[i], CharExtra);
}

// Adds up what AdjustDXByCharExtra would change without writing to PDX, so it must see the
// advances before that call. Advances 8, 3, 0 with extra -3 change by -3, -2 and 0, giving -5.
int32_t TQLGraphicInterface::GetCharExtraWidthDelta(const void* Str, int32_t Length,
                                                    int32_t CharExtra, const int32_t* PDX,
                                                    bool Unicode) {
  if (PDX == nullptr) return 0;
  const bool Clusters = Str != nullptr && QLWinNTPlatform && Unicode;
  int32_t Sum = 0;
  for (int32_t i = 0; i < Length; ++i)
    if (!Clusters || IsClusterStart(Str, Length, Unicode, i))
      Sum += WithCharExtra(PDX[i], CharExtra) - PDX[i];
  return Sum;
}

}  // namespace vellumo::rtf

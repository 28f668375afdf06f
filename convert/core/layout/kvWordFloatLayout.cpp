// Floating drawings: where a picture or text box stands on the page and the room it keeps
// from the text, a floating item met in a paragraph, and the content of a text box.
#include "convert/core/layout/kvWordLayoutManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "convert/core/framework/kvmCanvas.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeMath.h"

#include "convert/core/layout/kvWordLayoutShared.h"

namespace vellumo::kvconv {

using namespace wordlayout;

namespace {

// Nesting bounds: tables in cells, text boxes in tables in text boxes.
thread_local int32_t GTextBoxDepth = 0;

}  // namespace

void TkvDrawingLayoutEngine::PositionDrawing(TkvDocItem* D, TkvDrawingPlacement& Pl,
                                             const TkvSection* S, const TRect& Rg,
                                             bool AIsTextBox) {
  if (Pl.IsInLine || !S) return;
  // Every length is bounded once here: a file's offsets and sizes may reach the 32-bit
  // range, and the places below add up to four of them.
  auto Bound = [](int32_t V) { return std::clamp(V, -kMaxLength, kMaxLength); };
  const int32_t pw = Bound(S->PageWidth), ph = Bound(S->PageHeight);
  const int32_t ml = Bound(S->PageMargin->Left), mr = Bound(S->PageMargin->Right);
  const int32_t mt = Bound(S->PageMargin->Top), mb = Bound(S->PageMargin->Bottom);
  const int32_t w = Bound(D->GetWidth()), h = Bound(D->GetHeight());
  const bool Odd = PageNumber % 2 != 0;
  const int32_t R = Bound(CurrentRunRight), rl = Bound(Rg.Left), rr = Bound(Rg.Right);
  // A position given as a share takes it of the length of what it is relative to: the
  // page, its text width, a margin or the column.
  auto Share = [&](int32_t AShare, int32_t ALength) {
    return Bound(RoundHalfEven(double(AShare) / 100000.0 * ALength));
  };
  int32_t x0 = Bound(D->GetX()), y0 = Bound(D->GetY());
  if (Pl.ShareX != TkvDrawingPlacement::kNoShare) {
    int32_t L = pw;
    switch (Pl.HRelativePosition) {
      case hrpMargin:
        L = pw - ml - mr;
        break;
      case hrpLeftMargin:
        L = ml;
        break;
      case hrpRightMargin:
        L = mr;
        break;
      case hrpInsideMargin:
        L = Odd ? mr : ml;
        break;
      case hrpOutsideMargin:
        L = Odd ? ml : mr;
        break;
      case hrpColumn:
        L = rr - rl;
        break;
      default:
        break;
    }
    x0 = Share(Pl.ShareX, L);
  }
  if (Pl.ShareY != TkvDrawingPlacement::kNoShare) {
    int32_t L = ph;
    switch (Pl.VRelativePosition) {
      case vrpMargin:
        L = ph - mt - mb;
        break;
      case vrpTopMargin:
      case vrpInsideMargin:
      case vrpOutsideMargin:
        L = mt;
        break;
      case vrpBottomMargin:
        L = mb;
        break;
      default:
        break;
    }
    y0 = Share(Pl.ShareY, L);
  }
  int32_t x = x0;
  auto FitPage = [&](int32_t V) { return V + w > pw ? pw - w : V; };
  if (Pl.HAlignment == dhaNoAlignment) {
    switch (Pl.HRelativePosition) {
      case hrpCharacter:
        x = x0 + R;
        break;
      case hrpColumn:
        x = FitPage(x0 + rl);
        break;
      case hrpMargin:
        x = x0 + ml;
        break;
      case hrpRightMargin:
        x = x0 + pw - mr;
        break;
      case hrpInsideMargin:
        x = Odd ? x0 + pw - mr : x0;
        break;
      case hrpOutsideMargin:
        x = Odd ? x0 : x0 + pw - mr;
        break;
      default:
        x = x0;
    }
  } else if (Pl.HAlignment == dhaLeft || Pl.HAlignment == dhaRight || Pl.HAlignment == dhaCenter) {
    const int A = Pl.HAlignment == dhaLeft ? 0 : Pl.HAlignment == dhaRight ? 1 : 2;
    switch (Pl.HRelativePosition) {
      case hrpCharacter:
        x = A == 0 ? R : A == 1 ? R - w : RoundHalfEven(R - w / 2.0);
        break;
      case hrpColumn:
        x = A == 0   ? FitPage(rl)
            : A == 1 ? FitPage(std::max(0, rr - w))
                     : FitPage(std::max(0, RoundHalfEven(rl + (rr - rl) / 2.0 - w / 2.0)));
        break;
      case hrpMargin:
        x = A == 0 ? ml : A == 1 ? pw - mr - w : RoundHalfEven(ml + (pw - ml - mr) / 2.0 - w / 2.0);
        break;
      case hrpLeftMargin:
        x = A == 0 ? 0 : A == 1 ? ml - w : RoundHalfEven(ml / 2.0 - w / 2.0);
        break;
      case hrpRightMargin:
        x = A == 0 ? pw - mr : A == 1 ? pw - w : pw - RoundHalfEven(w / 2.0 + mr / 2.0);
        break;
      case hrpPage:
        x = A == 0 ? 0 : A == 1 ? pw - w : RoundHalfEven(pw / 2.0 - w / 2.0);
        break;
      case hrpInsideMargin:
        if (A == 0)
          x = Odd ? pw - mr : 0;
        else if (A == 1)
          x = Odd ? pw - w : ml - w;
        else
          x = Odd ? (AIsTextBox ? pw - RoundHalfEven(w / 2.0 + mr / 2.0)
                                : RoundHalfEven(pw - (w / 2.0 + mr / 2.0)))
                  : RoundHalfEven(ml / 2.0 - w / 2.0);
        break;
      case hrpOutsideMargin:
        if (A == 0)
          x = Odd ? 0 : pw - mr;
        else if (A == 1)
          x = Odd ? ml - w : pw - w;
        else
          x = Odd ? RoundHalfEven(ml / 2.0 - w / 2.0)
                  : (AIsTextBox ? pw - RoundHalfEven(w / 2.0 + mr / 2.0)
                                : RoundHalfEven(pw - (w / 2.0 + mr / 2.0)));
        break;
    }
  }
  int32_t y = y0;
  const TkvVRelativePosition VR = Pl.VRelativePosition;
  if (Pl.VAlignment == dvaNoAlignment) {
    switch (VR) {
      case vrpLine:
        y = y0 + Bound(CurrentRunTop);
        break;
      case vrpBottomMargin:
        y = y0 + ph - mb;
        break;
      case vrpMargin:
        y = y0 + mt;
        break;
      case vrpParagraph:
        y = y0 + Bound(CurrentParaTop);
        if (y < 0 && y + h <= ph) y = 0;
        break;
      default:
        y = y0;
    }
  } else if (VR != vrpLine && VR != vrpParagraph) {
    const TkvDrawingVAlignment A = Pl.VAlignment;
    // Aligned within a band of the page from ATop to ABottom: at its top, centre or
    // bottom; inside and outside flip between odd and even pages.
    auto InBand = [&](int32_t ATop, int32_t ABottom) {
      switch (A) {
        case dvaTop:
          return ATop;
        case dvaCenter:
          return RoundHalfEven(ATop + (ABottom - ATop) / 2.0 - h / 2.0);
        case dvaBottom:
          return ABottom - h;
        case dvaInside:
          return Odd ? ATop : ABottom - h;
        default:
          return Odd ? ABottom - h : ATop;
      }
    };
    switch (VR) {
      case vrpBottomMargin:
        y = InBand(ph - mb, ph);
        break;
      case vrpInsideMargin:
      case vrpOutsideMargin:
        y = A == dvaTop      ? (Odd ? 0 : ph - mb)
            : A == dvaCenter ? (Odd ? RoundHalfEven(mt / 2.0 - h / 2.0)
                                    : RoundHalfEven(ph - (h / 2.0 + mb / 2.0)))
            : A == dvaBottom ? (Odd ? mt - h : ph - h)
                             : y0;
        break;
      case vrpMargin:
        y = InBand(mt, ph - mb);
        break;
      case vrpTopMargin:
        y = InBand(0, mt);
        break;
      case vrpPage:
        y = InBand(0, ph);
        break;
      default:
        break;
    }
  }
  D->SetX(x);
  D->SetY(y);
}

void TkvDrawingLayoutEngine::InitializeDrawingRegion(TkvDocItem* D, TkvDrawingPlacement& Pl,
                                                     const TRect& Rg) {
  Pl.Region.PathItems.clear();
  if (!Pl.Wrap) return;
  const int32_t L = D->GetX(), T = D->GetY(), R = L + D->GetWidth(), B = T + D->GetHeight();
  const int32_t dl = Pl.LeftDistFromText(), dt = Pl.TopDistFromText(), dr = Pl.RightDistFromText(),
                db = Pl.BottomDistFromText();
  const int32_t rl = Rg.Left, rr = Rg.Right;
  const TkvWrapText WT = Pl.Wrap->WrapText;
  if (dynamic_cast<TkvWrapTopAndBottom*>(Pl.Wrap.get())) {
    Pl.Region.AddRectangle(TRect(rl, T - dt, rr, B + db));
  } else if (dynamic_cast<TkvWrapTight*>(Pl.Wrap.get()) ||
             dynamic_cast<TkvWrapThrough*>(Pl.Wrap.get())) {
    Pl.Region.AddRectangle(TRect(L, T, R, B));
    if (WT == wtRight || (WT == wtLargest && rr - R >= L - rl))
      Pl.Region.AddRectangle(TRect(rl, T, L, B));
    else
      Pl.Region.AddRectangle(TRect(R, T, rr, B));
  } else {
    TRect Box(L - dl, T - dt, R + dr, B + db);
    if (WT == wtLeft)
      Box.Right = rr;
    else if (WT == wtRight)
      Box.Left = rl;
    else if (WT == wtLargest) {
      if (rr - R < L - rl)
        Box.Right = rr;
      else
        Box.Left = rl;
    }
    Pl.Region.AddRectangle(Box);
  }
}

namespace {

// What a text box or drawn shape paints under its text: its geometry over Box, filled with
// its fill and outlined with its line (none when it has no line).
TkvVGraphics* ShapeOutline(const TkvShapeProperties& SP, const TRect& Box) {
  const TkvLineProperties* LP = SP.LineProperties.get();
  TkvVGraphics* G;
  if (SP.Geometry == sgLine) {
    // From corner to corner: flipped one way, the line rises from the bottom-left.
    const bool Rising = SP.FlipH != SP.FlipV;
    auto* Ln = new TkvLine(Box.Left, Rising ? Box.Bottom : Box.Top, Box.Right,
                           Rising ? Box.Top : Box.Bottom);
    Ln->SetWidth(std::max(1, LP ? LP->Width : 1));
    Ln->IsFill = false;
    G = Ln;
  } else if (SP.Geometry == sgEllipse) {
    G = new TkvGraphicEllipse(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top);
  } else if (SP.Geometry == sgPath) {
    auto* P = new TkvGraphicPolygon(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top);
    P->Paths = SP.Paths;
    G = P;
  } else {
    G = new TkvGraphicRect(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top);
  }
  G->Pen.Color = LP ? LP->SolidFill : TkvRGBColor{};
  G->Pen.Width = LP ? LP->Width : 0;
  G->IsStroke = LP != nullptr;
  G->Brush.Color = SP.SolidFill;
  if (SP.Geometry != sgLine) G->IsFill = SP.Filled;
  return G;
}

}  // namespace

void TkvPageLayoutEngine::LayoutTextBoxContent(TkvTextBox* B) {
  if (GTextBoxDepth >= kMaxNesting) return;
  ++GTextBoxDepth;
  // The text is laid out in the box's own frame: a turned box's content is turned about
  // the centre when drawn (its sides swapped from 45 up to 135 and 225 up to 315 degrees).
  const TRect Place(B->GetX(), B->GetY(), SatAdd(B->GetX(), B->GetWidth()),
                    SatAdd(B->GetY(), B->GetHeight()));
  const TRect Own = B->UnturnedBox(Place);
  // The box's sides, insets, outline and page bounded once: the text's frame below adds up
  // to four of them.
  auto Bound = [](int32_t V) { return std::clamp(V, -kMaxLength, kMaxLength); };
  const int32_t L = Bound(Own.Left), T = Bound(Own.Top), R = Bound(Own.Right);
  const TkvBodyProperties& BP = *B->BodyProperties;
  const int32_t LW =
      Bound(B->ShapeProperties->LineProperties ? B->ShapeProperties->LineProperties->Width : 0);
  const int32_t PageH = Bound(Section ? Section->PageHeight : FDisplayRegion.Bottom);
  const int32_t LeftInset = Bound(BP.LeftInset), TopInset = Bound(BP.TopInset),
                RightInset = Bound(BP.RightInset), BottomInset = Bound(BP.BottomInset);
  // The text stands within the insets from the box's sides, as Word sets it: the outline
  // (drawn across the sides) takes no width from the lines.
  const TRect Inner(L + LeftInset, T + TopInset + LW,
                    L + LeftInset + std::max(1, R - L - LeftInset - RightInset),
                    T + TopInset + LW + std::max(1, PageH - T - TopInset));
  TkvPageLayoutEngine E(Section, Inner, PageNumber, SectionIndex, Canvas);
  E.TextGoesOn = false;
  std::vector<TkvDocItem*> Items;
  TkvCauseForCompletion Cause = cfcRegionEnd;
  TkvPageStatus State(SectionIndex);
  int32_t LastAfter = 0;
  // The shapes of a drawing group standing in its line: each at its place in the box
  // (its own position counts from the box's top-left corner).
  std::vector<TkvDocItem*> Members;
  for (TkvDocItem* C : B->Items()) {
    if (auto* P = dynamic_cast<TkvParagraph*>(C)) {
      if (E.ProcessParagraph(P, Cause, nullptr, nullptr, 0, -1, 0, nullptr)) break;
      LastAfter = Length(FinalProps(P)->SpaceAfter);
    } else if (auto* Tb = dynamic_cast<TkvTable*>(C)) {
      TkvTableLayoutEngine TE(Section, &E, State, 0);
      if (TE.ProcessTable(Tb, false, PageNumber, nullptr, nullptr, true, GTextBoxDepth)) break;
    } else if (auto* Img = dynamic_cast<TkvWordImage*>(C)) {
      if (auto Copy = Img->Clone()) {
        Copy->SetBoundingRect(TRect(SatAdd(L, Img->PositionX), SatAdd(T, Img->PositionY),
                                    SatAdd(SatAdd(L, Img->PositionX), Img->GetWidth()),
                                    SatAdd(SatAdd(T, Img->PositionY), Img->GetHeight())));
        Members.push_back(Copy.release());
      }
    } else if (auto* Member = dynamic_cast<TkvTextBox*>(C)) {
      Member->SetX(SatAdd(L, Member->PositionX));
      Member->SetY(SatAdd(T, Member->PositionY));
      LayoutTextBoxContent(Member);
      for (TkvDocItem* I : Member->LayoutedDocItems())
        if (auto Copy = I->Clone()) Members.push_back(Copy.release());
    }
  }
  E.FinalizeLayout();
  if (BP.AutoFit == afShapeAutoFit && B->RotationAngle % 360 == 0)
    B->SetHeight(std::max(1, ClampTo<int32_t>(int64_t{E.Y()} + LastAfter + TopInset +
                                              BottomInset - T)));
  Items.push_back(ShapeOutline(*B->ShapeProperties,
                               B->RotationAngle % 360 == 0
                                   ? TRect(L, T, R, SatAdd(T, B->GetHeight()))
                                   : (B->ShapeProperties->Geometry == sgPath ? Place : Own)));
  Items.insert(Items.end(), Members.begin(), Members.end());
  for (TkvDocItem* I : E.TakePageElements()) Items.push_back(I);
  B->SetLayoutedDocItems(std::move(Items));
  --GTextBoxDepth;
}

bool TkvPageLayoutEngine::PlaceFloating(TParaState& S, TkvDocItem* AItem, TkvDrawingPlacement& Pl,
                                        bool AIsTextBox) {
  TkvDrawingLayoutEngine& DL = AIsTextBox ? FTbLayouter : FImLayouter;
  DL.CurrentRunTop = FY;
  DL.CurrentParaTop = S.StartY;
  DL.CurrentRunRight = FX;
  DL.PageNumber = PageNumber;
  // Placing turns the offsets into a page position: a drawing placed again (the page laid
  // out once more, its row moved on) starts from the offsets it came with.
  if (FloatOffsets) {
    const auto [At, First] = FloatOffsets->try_emplace(AItem, AItem->GetX(), AItem->GetY());
    if (!First) {
      AItem->SetX(At->second.first);
      AItem->SetY(At->second.second);
    }
  }
  FDrawingOffsets.emplace(AItem, std::pair{AItem->GetX(), AItem->GetY()});
  if (!Pl.Wrap) {
    auto& List = Pl.BehindDoc ? BackgroundItems : ForegroundItems;
    if (std::find(List.begin(), List.end(), AItem) == List.end()) List.push_back(AItem);
    DL.PositionDrawing(AItem, Pl, Section, FDisplayRegion, AIsTextBox);
  } else {
    const bool Known =
        std::find(DrawingItems.begin(), DrawingItems.end(), AItem) != DrawingItems.end();
    if (!Known) DrawingItems.push_back(AItem);
    DL.PositionDrawing(AItem, Pl, Section, FDisplayRegion, AIsTextBox);
    DL.InitializeDrawingRegion(AItem, Pl, FDisplayRegion);
    if (!AIsTextBox) VisitedImages.insert(AItem);
    // A drawing that lands on text already placed asks for the page again, once per page.
    const bool Reported = ReportedObstacles && ReportedObstacles->count(AItem);
    if (!Known && !Reported) {
      const TRect Box = AItem->GetBoundingRect();
      for (TkvParagraph* P : LaidOutParagraphs) {
        const TRect PB = P->GetBoundingRect();
        if (PB.Left < Box.Right && PB.Right > Box.Left && PB.Top < Box.Bottom &&
            PB.Bottom > Box.Top) {
          if (ReportedObstacles) ReportedObstacles->insert(AItem);
          *S.Cause = cfcObstacleObject;
          S.Full = true;
          return true;
        }
      }
    }
  }
  if (AIsTextBox) static_cast<TkvTextBox*>(AItem)->FollowPosition();
  return false;
}

std::vector<TkvDocItem*> TkvPageLayoutEngine::DrawingsSince(const TDrawingMark& M) const {
  std::vector<TkvDocItem*> R;
  auto Add = [&R](const std::vector<TkvDocItem*>& AList, size_t AFrom) {
    for (size_t K = std::min(AFrom, AList.size()); K < AList.size(); ++K) R.push_back(AList[K]);
  };
  Add(DrawingItems, M.Drawings);
  Add(BackgroundItems, M.Behind);
  Add(ForegroundItems, M.InFront);
  return R;
}

void TkvPageLayoutEngine::DropDrawingsSince(const TDrawingMark& M) {
  auto Drop = [this](std::vector<TkvDocItem*>& AList, size_t AFrom) {
    if (AFrom >= AList.size()) return;
    for (size_t K = AFrom; K < AList.size(); ++K) {
      TkvDocItem* D = AList[K];
      VisitedImages.erase(D);
      if (const auto At = FDrawingOffsets.find(D); At != FDrawingOffsets.end()) {
        D->SetX(At->second.first);
        D->SetY(At->second.second);
        FDrawingOffsets.erase(At);
      }
    }
    AList.resize(AFrom);
  };
  Drop(DrawingItems, M.Drawings);
  Drop(BackgroundItems, M.Behind);
  Drop(ForegroundItems, M.InFront);
}

}  // namespace vellumo::kvconv

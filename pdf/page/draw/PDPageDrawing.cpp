/*
 * Turns canvas-style calls into PDF content operators for one page. A typical shape method sends
 * its pen, brush and opacity settings, builds a path from points converted by Flip, and ends with
 * a paint helper that strokes, fills or drops that path. The methods share one current writer,
 * reached through CS(), which opens an overlay layer if none is open yet. Settings sent to a layer
 * are not put back after a shape, so what one call leaves behind applies to later calls that do
 * not set it themselves. Finish flushes the writer, and the destructor does so as a last step.
 */
#include "pdf/page/draw/PDPageDrawing.h"

#include <algorithm>
#include <cmath>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/PDPage.h"
#include "pdf/text/kvFont.h"

namespace vellumo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKappa = 0.5522847498;

// The direction from (CX, CY) to (PX, PY) in degrees, 0 up to 360.
double PointAngle(double CX, double CY, double PX, double PY) {
  // The sides are handled apart because atan only covers -90 to 90 degrees and PX - CX must not be
  // zero as a divisor. On the right, adding 360 and folding back avoids negative results: a slope
  // of -1 gives -45 + 360 = 315, a slope of 1 gives 405 - 360 = 45.
  if (PX > CX) {
    double A = std::atan((PY - CY) / (PX - CX)) * 180 / kPi + 360;
    if (A >= 360) A -= 360;
    return A;
  }
  // Left of the centre, 180 moves atan's result into the opposite half: an offset of (-1, 1) gives
  // -45 + 180 = 135.
  if (PX < CX) return std::atan((PY - CY) / (PX - CX)) * 180 / kPi + 180;
  // On the vertical through the centre. A point equal to the centre also ends here and counts as
  // 270.
  return PY > CY ? 90 : 270;
}

}  // namespace

// The width plays no part: a pen of width 0 still counts as visible if its style and colour do.
bool kvPenVisible(const TPen* APen) {
  return APen && APen->GetStyle() != psClear && APen->GetColor() != clNone;
}

bool kvBrushVisible(const TBrush* aBrush) {
  return aBrush && aBrush->GetStyle() != bsClear && aBrush->GetColor() != clNone;
}

// Sizes the point list to the sum of the figure counts, so the counts must be filled in first
// (SetNoPoly, SetNoPoints, then the values). Negative counts add nothing, in step with
// DrawPolyPolygon, which skips them: counts 3, 0, 4 give 7 points. The sum is 64-bit so that large
// counts cannot overflow it.
void TkvPolyPolygonItem::SetPoints() {
  int64_t N = 0;
  for (int32_t C : FNoPoints) N += std::max(C, 0);
  FPoints.resize(static_cast<size_t>(N));
}

void TkvPolyPolygonItem::GetPoints(int32_t Position, TPDPoint& Result) const {
  if (Position >= 0 && static_cast<size_t>(Position) < FPoints.size())
    Result = FPoints[static_cast<size_t>(Position)];
}

// Both arguments are kept as references and are used up to the destructor's flush, so they must
// outlive this object.
TkvPDPageDrawing::TkvPDPageDrawing(TkvPDDrawResources& ARes, TkvPDPage& APage)
    : FRes(ARes), FPage(APage) {}

TkvPDPageDrawing::~TkvPDPageDrawing() {
  // An exception leaving a destructor would end the program, so a failed flush is swallowed here.
  // A caller that needs to know of the failure calls Finish itself beforehand.
  try {
    Finish();
  } catch (...) {
  }
}

void TkvPDPageDrawing::Finish() {
  // Tests the pointer instead of going through CS(), which would open a layer just to flush it.
  if (FCurrentCS) FCurrentCS->Flush();
}

// Rebuilds the page's Contents as a new array holding the old streams and one new, empty layer. It
// can be called repeatedly: an earlier layer is by then listed in Contents and is carried over as
// part of the old content.
void TkvPDPageDrawing::SetRenderMode(TRenderMode RenderMode) {
  // The flush has to come before the reset, which destroys the writer. After the reset there is no
  // current layer, so the early return for a page without a dictionary leaves none.
  Finish();
  FCurrentCS.reset();
  TkvPDDictionary* Dict = FPage.GetDict();
  if (!Dict) return;
  TkvPDDocument& Doc = FRes.GetDocument();
  TkvPDDocIntf* DI = Doc.GetBaseDoc();
  // The page's content as it stands: the streams of its /Contents (an array made for it
  // alone, so that an array shared with other pages stays as it is). A reference to an
  // object a damaged file lacks, or to anything but a stream, is left out: written into the
  // new array it would be content that readers reject.
  std::vector<TkvPDObjectPtr> Old;
  if (TkvPDBaseObject* C = Dict->LookupRefObj("Contents")) {
    // C is the entry as stored and R the object it leads to. Both are needed: R tells an array
    // from a single stream, while C is the reference that gets copied.
    TkvPDBaseObject* R = C->IsIndirectRef() ? Dict->LookUp("Contents") : C;
    if (R && R->IsArray()) {
      auto* A = static_cast<TkvPDArray*>(R);
      for (int32_t I = 0; I < A->GetLength(); ++I) {
        TkvPDBaseObject* E = A->GetRefObj(I);
        TkvPDBaseObject* S = A->Get(I);
        // Only the reference is cloned, so the stream object itself is shared and not duplicated.
        // The clone is owned by Old until it is moved into the new array.
        if (E && E->IsIndirectRef() && S && S->IsStream()) Old.push_back(E->Clone());
      }
    } else if (C->IsIndirectRef() && R && R->IsStream()) {
      Old.push_back(C->Clone());
    }
  }
  // Streams holding just the operators that save and restore the graphics state. Each is
  // referenced twice in the array, once for the old content and once for the layer.
  const uint32_t Q1 = FRes.OneLineStream("q"), Q2 = FRes.OneLineStream("Q");
  const uint32_t L = Doc.NewObjectNumber();
  {
    auto D = std::make_unique<TkvPDDictionary>(DI);
    D->Add("Length", std::make_unique<TkvPDInteger>(0));
    auto* M = new TMemoryStream();
    auto S = std::make_unique<TkvPDStream>(new TkvMemoryStream(M, 0, 0, false, true),
                                           std::move(D), L, 0);
    S->SetIsChanged(true);
    // The plain pointer is taken before the move, because S is empty once the document's
    // collection owns the stream.
    TkvPDStream* Layer = S.get();
    Doc.AddToCollection(std::move(S));
    FCurrentCS = std::make_unique<TkvPDContentWriter>(FRes, FPage, Layer);
  }
  auto A = std::make_unique<TkvPDArray>(DI);
  auto Ref = [&](uint32_t N) { A->Add(std::make_unique<TkvPDIndirectRef>(N, 0)); };
  Ref(Q1);
  // Array order decides painting order, later streams covering earlier ones. With old streams A
  // and B, an underlay gives q L Q q A B Q and an overlay gives q A B Q q L Q. The pairs keep each
  // side's state to itself: without them a transformation or colour left set by the old content
  // would also affect an overlay.
  if (RenderMode == rmUnderLay) {
    Ref(L);
    Ref(Q2);
    Ref(Q1);
    for (auto& O : Old) A->Add(std::move(O));
    Ref(Q2);
  } else {
    for (auto& O : Old) A->Add(std::move(O));
    Ref(Q2);
    Ref(Q1);
    Ref(L);
    Ref(Q2);
  }
  // Replaces the entry with the new array; a former array object is not modified, only no longer
  // used by this page.
  Dict->SetKeyValue("Contents", std::move(A));
  Dict->SetIsChanged(true);
}

// Access point for drawing operations. The first operation on a fresh object opens an overlay
// layer, so SetRenderMode need only be called to choose an underlay or to start another layer. The
// second test catches a page without a dictionary, for which SetRenderMode opens nothing.
TkvPDContentWriter& TkvPDPageDrawing::CS() {
  if (!FCurrentCS) SetRenderMode(rmOverLay);
  if (!FCurrentCS) throw std::runtime_error("The page cannot be drawn on");
  return *FCurrentCS;
}

// Converts between a distance from the top and PDF's upward axis; applying it twice gives the
// first value back. For a page size of 612 by 792, Y = 100 becomes 692, or 512 when the rotation
// is 90 or 270 and the width is used as the vertical extent. Values already converted must
// therefore not go through MoveTo or LineTo without isNative.
double TkvPDPageDrawing::Flip(double Y) const {
  const TkvPageSize S = FPage.GetPageSize();
  const int32_t R = FPage.GetRotate();
  return ((R == 90 || R == 270) ? S.Width : S.Height) - Y;
}

// --- paths and state ----------------------------------------------------------------------

void TkvPDPageDrawing::MoveTo(double AX, double AY, bool isNative) {
  CS().MoveTo(AX, isNative ? AY : Flip(AY));
}
void TkvPDPageDrawing::LineTo(double AX, double AY, bool isNative) {
  CS().LineTo(AX, isNative ? AY : Flip(AY));
}
void TkvPDPageDrawing::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                               bool isNative) {
  if (isNative) CS().CurveTo(X1, Y1, X2, Y2, X3, Y3);
  else CS().CurveTo(X1, Flip(Y1), X2, Flip(Y2), X3, Flip(Y3));
}
void TkvPDPageDrawing::Rectangle(double X1, double Y1, double X2, double Y2) {
  CS().Rectangle(X1, Flip(Y1), X2, Flip(Y2));
}
void TkvPDPageDrawing::ClosePath() { CS().ClosePath(); }
void TkvPDPageDrawing::EndPath() { CS().EndPath(); }
void TkvPDPageDrawing::StrokePath() { CS().StrokePath(); }
void TkvPDPageDrawing::FillPath() { CS().FillPath(); }
void TkvPDPageDrawing::FillAndStrokePath() { CS().FillAndStrokePath(); }
void TkvPDPageDrawing::CloseAndStrokePath() { CS().CloseAndStrokePath(); }
void TkvPDPageDrawing::CloseFillAndStrokePath() { CS().CloseFillAndStrokePath(); }
void TkvPDPageDrawing::SetPenColor(uint8_t AR, uint8_t AG, uint8_t AB) {
  CS().SetPenColor(AR, AG, AB);
}
void TkvPDPageDrawing::SetBrushColor(uint8_t AR, uint8_t AG, uint8_t AB) {
  CS().SetBrushColor(AR, AG, AB);
}
void TkvPDPageDrawing::SetPenWidth(double AValue) { CS().SetPenWidth(AValue); }
void TkvPDPageDrawing::SetOpacity(int32_t AStrokeValue, int32_t AFillValue) {
  CS().SetOpacity(AStrokeValue, AFillValue);
}
void TkvPDPageDrawing::SetTextRenderMode(TTextRenderMode AValue) { CS().SetTextRenderMode(AValue); }
void TkvPDPageDrawing::SetEvenOddFillMode(bool AValue) { CS().SetEvenOddFillMode(AValue); }
void TkvPDPageDrawing::SetDashPattern(TPenStyle aPenStyle, TkvPenJoinStyle aPenJoinStyle,
                                      TkvPenCapStyle aPenCapStyle) {
  TkvPDContentWriter& W = CS();
  // The three styles are handed to the writer first, since the closing SetDashPattern call takes
  // no arguments and has to find them set.
  W.SetPenStyle(aPenStyle);
  W.SetPenJoinStyle(aPenJoinStyle);
  W.SetPenCapStyle(aPenCapStyle);
  W.SetDashPattern();
}
void TkvPDPageDrawing::SetBrushStyle(TBrushStyle aBrush) { CS().SetBrushStyle(aBrush); }

// --- text and images ----------------------------------------------------------------------

void TkvPDPageDrawing::SetColor(TColor C, bool Pen) {
  // The platform colour is turned into a plain RGB value before its three channels are split off.
  // There is no test for clNone here; PenSettings, BrushSettings and the shapes taking colour
  // values make it before calling.
  const TColor R = ColorToRGB(C);
  if (Pen) CS().SetPenColor(GetRValue(R), GetGValue(R), GetBValue(R));
  else CS().SetBrushColor(GetRValue(R), GetGValue(R), GetBValue(R));
}

void TkvPDPageDrawing::TextOut(const std::string& Text, const TkvFont& AFont, double AX,
                               double AY, TkvWritingMode AWritingMode, int32_t AAngle) {
  // Filled glyphs take the fill colour, so the font's colour goes in as the brush colour. The
  // earlier brush colour is not put back by this method.
  SetColor(AFont.GetColor(), false);
  CS().TextOut(Text, AFont, AX, Flip(AY), AWritingMode, AAngle);
}

void TkvPDPageDrawing::TextOut(const std::string& Text, const TkvFont& AFont, double AX,
                               double AY, const TkvPDRect& aClipRect, TkvWritingMode AWritingMode,
                               int32_t AAngle) {
  SetColor(AFont.GetColor(), false);
  // Both horizontal edges are converted like the text position: on a page 792 high, Top 100 and
  // Bottom 150 become 692 and 642. Left and Right pass unchanged.
  const TkvPDRect Clip(aClipRect.GetLeft(), Flip(aClipRect.GetTop()), aClipRect.GetRight(),
                       Flip(aClipRect.GetBottom()));
  CS().TextOut(Text, AFont, AX, Flip(AY), Clip, AWritingMode, AAngle);
}

void TkvPDPageDrawing::UniCodeTextOut(const std::u16string& Text, TkvFont& AFont, double AX,
                                      double AY, TkvWritingMode AWritingMode, int32_t AAngle) {
  SetColor(AFont.GetColor(), false);
  CS().UniCodeTextOut(Text, AFont, AX, Flip(AY), AWritingMode, AAngle);
}

void TkvPDPageDrawing::InsertImage(double AX, double AY, TStream& AStream,
                                   TkvOutFormat AImageFormat, bool AInLine, double AWidth,
                                   double AHeight, int32_t AAngle, TkvImageOutFormat OutFormat) {
  // Only the position is converted; width, height and angle are passed on as given.
  CS().InsertImage(AX, Flip(AY), AStream, AImageFormat, AInLine, AWidth, AHeight, AAngle,
                   OutFormat);
}

// --- paint rules --------------------------------------------------------------------------

void TkvPDPageDrawing::PenSettings(const TPen* APen, bool WidthFirst) {
  // Without a pen the layer's width, colour and dash pattern stay as they are. WidthFirst only
  // decides whether the width is sent before or after the colour. A pen of colour clNone still
  // sends its width and style but leaves the stroke colour alone.
  if (!APen) return;
  if (WidthFirst) CS().SetPenWidth(APen->GetWidth());
  if (APen->GetColor() != clNone) SetColor(APen->GetColor(), true);
  if (!WidthFirst) CS().SetPenWidth(APen->GetWidth());
  SetDashPattern(APen->GetStyle(), TkvPenJoinStyle::pjsNone, pcsNone);
}

// Handles the colour only. The brush style is sent separately, by DrawRectangle and DrawRoundRect.
void TkvPDPageDrawing::BrushSettings(const TBrush* aBrush) {
  if (aBrush && aBrush->GetColor() != clNone) SetColor(aBrush->GetColor(), false);
}

// Pen and brush: fill and stroke; pen: stroke; brush: fill; neither: the path is ended
// unpainted.
void TkvPDPageDrawing::PaintP1(bool Pen, bool Brush) {
  if (Pen && Brush) CS().FillAndStrokePath();
  else if (Pen) CS().StrokePath();
  else if (Brush) CS().FillPath();
  else CS().EndPath();
}

// Differs from PaintP1 in one case: with neither pen nor brush it strokes, where PaintP1 ends the
// path. Both fill and stroke, a brush alone fills, and the other cases stroke.
void TkvPDPageDrawing::PaintP2(bool Pen, bool Brush) {
  if (Pen && Brush) CS().FillAndStrokePath();
  else if (Pen || !Brush) CS().StrokePath();
  else CS().FillPath();
}

// By colour values: a brush of no colour is never filled (the page shows through).
void TkvPDPageDrawing::PaintC(TColor PenColor, TColor BrushColor) {
  const bool Pen = PenColor != clNone, Brush = BrushColor != clNone;
  if (Pen && Brush) CS().FillAndStrokePath();
  else if (Pen || !Brush) CS().StrokePath();
  else CS().FillPath();
}

// --- shapes -------------------------------------------------------------------------------

void TkvPDPageDrawing::DrawLine(double aX1, double aY1, double aX2, double aY2, const TPen* APen,
                                int32_t aOpacityStroke, int32_t aOpacityFill) {
  PenSettings(APen, false);
  SetOpacity(aOpacityStroke, aOpacityFill);
  MoveTo(aX1, aY1);
  LineTo(aX2, aY2);
  // The path just built has to be finished even when nothing is to be seen, or it would run on
  // into the next shape; EndPath drops it without painting.
  if (kvPenVisible(APen)) StrokePath();
  else EndPath();
}

void TkvPDPageDrawing::DrawLine(double aX1, double aY1, double aX2, double aY2, double aPenWidth,
                                TColor aPenColor, int32_t aOpacityStroke, int32_t aOpacityFill) {
  // The overloads taking a width and colours send no dash style, so the pattern in force in the
  // layer applies.
  if (aPenColor != clNone) SetColor(aPenColor, true);
  SetOpacity(aOpacityStroke, aOpacityFill);
  SetPenWidth(aPenWidth);
  MoveTo(aX1, aY1);
  LineTo(aX2, aY2);
  if (aPenColor != clNone) StrokePath();
  else EndPath();
}

void TkvPDPageDrawing::DrawRectangle(double aX1, double aY1, double aX2, double aY2,
                                     const TPen* APen, const TBrush* aBrush,
                                     int32_t aOpacityStroke, int32_t aOpacityFill) {
  PenSettings(APen, false);
  BrushSettings(aBrush);
  // Sent after the colour, and only if there is a brush; otherwise the layer keeps its brush
  // style.
  if (aBrush) SetBrushStyle(aBrush->GetStyle());
  SetOpacity(aOpacityStroke, aOpacityFill);
  Rectangle(aX1, aY1, aX2, aY2);
  PaintP1(kvPenVisible(APen), kvBrushVisible(aBrush));
}

void TkvPDPageDrawing::DrawRectangle(double aX1, double aY1, double aX2, double aY2,
                                     double aPenWidth, TColor aPenColor, TColor aBrushColor,
                                     int32_t aOpacityStroke, int32_t aOpacityFill) {
  if (aPenColor != clNone) SetColor(aPenColor, true);
  if (aBrushColor != clNone) SetColor(aBrushColor, false);
  SetOpacity(aOpacityStroke, aOpacityFill);
  SetPenWidth(aPenWidth);
  Rectangle(aX1, aY1, aX2, aY2);
  PaintC(aPenColor, aBrushColor);
}

// Four Bezier quarters from the lowest point through the right, top and left and back to the
// start, so no closing line is needed. Coordinates are still measured from the top here, as MoveTo
// and CurveTo convert them. rx is always the horizontal radius and ry the vertical one, whichever
// is larger.
void TkvPDPageDrawing::EllipsePath(double cx, double cy, double rx, double ry) {
  const double k = kKappa;
  MoveTo(cx, cy + ry);
  CurveTo(cx + k * rx, cy + ry, cx + rx, cy + k * ry, cx + rx, cy);
  CurveTo(cx + rx, cy - k * ry, cx + k * rx, cy - ry, cx, cy - ry);
  CurveTo(cx - k * rx, cy - ry, cx - rx, cy - k * ry, cx - rx, cy);
  CurveTo(cx - rx, cy + k * ry, cx - k * rx, cy + ry, cx, cy + ry);
}

void TkvPDPageDrawing::DrawEllipse(double aCenterX, double aCenterY, double aMajorRadius,
                                   double aMinorRadius, double aPenWidth, TColor aPenColor,
                                   TColor aBrushColor, int32_t aOpacityStroke,
                                   int32_t aOpacityFill) {
  EllipsePath(aCenterX, aCenterY, aMajorRadius, aMinorRadius);
  SetPenWidth(aPenWidth);
  SetOpacity(aOpacityStroke, aOpacityFill);
  if (aPenColor != clNone) SetColor(aPenColor, true);
  if (aBrushColor != clNone) SetColor(aBrushColor, false);
  SetEvenOddFillMode(true);
  PaintC(aPenColor, aBrushColor);
}

void TkvPDPageDrawing::DrawEllipse(double aCenterX, double aCenterY, double aMajorRadius,
                                   double aMinorRadius, const TPen* APen, const TBrush* aBrush,
                                   int32_t aOpacityStroke, int32_t aOpacityFill) {
  EllipsePath(aCenterX, aCenterY, aMajorRadius, aMinorRadius);
  SetOpacity(aOpacityStroke, aOpacityFill);
  PenSettings(APen, true);
  BrushSettings(aBrush);
  SetEvenOddFillMode(true);
  PaintP1(kvPenVisible(APen), kvBrushVisible(aBrush));
}

void TkvPDPageDrawing::PointPath(const TPDPoints& Points, size_t First, size_t Count,
                                 bool Closed) {
  // A range that is empty or reaches past the end adds nothing to the path, so a wrong count
  // cannot read outside the list.
  if (Count == 0 || First + Count > Points.size()) return;
  MoveTo(Points[First].X, Points[First].Y);
  for (size_t I = 1; I < Count; ++I) LineTo(Points[First + I].X, Points[First + I].Y);
  // Closes with a line back to the first point and not with the close operator, so that corner has
  // two line ends rather than a join.
  if (Closed) LineTo(Points[First].X, Points[First].Y);
}

void TkvPDPageDrawing::DrawPolygon(double aCenterX, double aCenterY, double aSideLength,
                                   int32_t aNumOfSides, double aPenWidth, TColor aPenColor,
                                   TColor aFillColor, int32_t aOpacityStroke,
                                   int32_t aOpacityFill) {
  // Fewer than three sides enclose no area, and this also keeps zero out of the divisions below.
  if (aNumOfSides < 3) return;
  // Radius of the circle through the corners, from half a side and half the angle it spans: a
  // square of side 100 gives 50 / sin(45 degrees) = 70.7.
  const double R = (aSideLength / 2) / std::sin(kPi / aNumOfSides);
  TPDPoints P;
  for (int32_t I = 0; I < aNumOfSides; ++I) {
    // Starting at a quarter turn and subtracting the sine puts the first corner straight above the
    // centre, as Y grows downwards here. A square therefore stands on a corner, with its corners
    // at the top, left, bottom and right.
    const double T = 2 * kPi * I / aNumOfSides + kPi / 2;
    P.push_back({aCenterX + R * std::cos(T), aCenterY - R * std::sin(T)});
  }
  DrawPolygon(P, aPenWidth, aPenColor, aFillColor, aOpacityStroke, aOpacityFill);
}

void TkvPDPageDrawing::DrawPolygon(const TPDPoints& Points, double aPenWidth, TColor aPenColor,
                                   TColor aFillColor, int32_t aOpacityStroke,
                                   int32_t aOpacityFill) {
  if (Points.empty()) return;
  PointPath(Points, 0, Points.size(), true);
  SetPenWidth(aPenWidth);
  SetOpacity(aOpacityStroke, aOpacityFill);
  if (aPenColor != clNone) SetColor(aPenColor, true);
  if (aFillColor != clNone) SetColor(aFillColor, false);
  SetEvenOddFillMode(true);
  PaintC(aPenColor, aFillColor);
}

void TkvPDPageDrawing::DrawPolygon(const TPDPoints& Points, const TPen* APen, const TBrush* aBrush,
                                   int32_t aOpacityStroke, int32_t aOpacityFill) {
  if (Points.empty()) return;
  PointPath(Points, 0, Points.size(), true);
  PenSettings(APen, true);
  BrushSettings(aBrush);
  SetOpacity(aOpacityStroke, aOpacityFill);
  SetEvenOddFillMode(true);
  PaintP1(kvPenVisible(APen), kvBrushVisible(aBrush));
}

void TkvPDPageDrawing::DrawPolyline(const TPen* APen, const TBrush* aBrush,
                                    int32_t aOpacityStroke, int32_t aOpacityFill,
                                    const TPDPoints& Points) {
  if (Points.empty()) return;
  // The path stays open for the stroke; a fill treats it as closed, as PDF closes open subpaths
  // when filling.
  PointPath(Points, 0, Points.size(), false);
  PenSettings(APen, true);
  BrushSettings(aBrush);
  SetOpacity(aOpacityStroke, aOpacityFill);
  SetEvenOddFillMode(true);
  PaintP2(kvPenVisible(APen), kvBrushVisible(aBrush));
}

void TkvPDPageDrawing::DrawPolyBezier(const TPDPoints& Points, const TPen* APen) {
  if (Points.empty()) return;
  PenSettings(APen, true);
  MoveTo(Points[0].X, Points[0].Y);
  // One start point, then three points for each curve, whose last point starts the next. Seven
  // points give two curves (I = 1 and 4); an eighth is ignored. Writing the test as I + 2 avoids
  // an unsigned size - 2 wrapping round for short lists.
  for (size_t I = 1; I + 2 < Points.size(); I += 3)
    CurveTo(Points[I].X, Points[I].Y, Points[I + 1].X, Points[I + 1].Y, Points[I + 2].X,
            Points[I + 2].Y);
  StrokePath();
}

void TkvPDPageDrawing::ArcPath(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                               double X4, double Y4, bool Pie, double& StartX, double& StartY,
                               double& CX, double& CY) {
  // From here on everything is in PDF units with Y upwards, including the start and centre handed
  // back to the caller.
  Y1 = Flip(Y1), Y2 = Flip(Y2), Y3 = Flip(Y3), Y4 = Flip(Y4);
  const double cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  const double rx = std::fabs(X1 - X2) / 2, ry = std::fabs(Y1 - Y2) / 2;
  CX = cx, CY = cy;
  // The half turn matches the minus signs in At: a direction of 0 becomes 180, whose cosine of -1
  // gives cx + rx, the right-hand end. The sweep runs towards growing angles, anticlockwise with Y
  // upwards, and the loop on e makes it positive, so two equal directions give the whole ellipse.
  double s = PointAngle(cx, cy, X3, Y3) + 180;
  double e = PointAngle(cx, cy, X4, Y4) + 180;
  while (e <= s) e += 360;
  auto At = [&](double t, double& X, double& Y) {
    X = cx - rx * std::cos(t * kPi / 180);
    Y = cy - ry * std::sin(t * kPi / 180);
  };
  At(s, StartX, StartY);
  TkvPDContentWriter& W = CS();
  if (Pie) {
    // The first radius becomes a subpath of its own, because the MoveTo after it starts the arc
    // afresh. DrawClosedArc adds the second radius at the arc's end.
    W.MoveTo(StartX, StartY);
    W.LineTo(cx, cy);
  }
  W.MoveTo(StartX, StartY);
  auto Segment = [&](double U, double V) {
    const double u = U * kPi / 180, v = V * kPi / 180;
    const double h = (v - u) / 2;
    // Control-point distance for a piece of half-angle h, equal to 4/3 * tan(h / 2). For a 90
    // degree piece h is 45 degrees and b is about 0.5523, the same as kKappa. With h = 0 this
    // would divide zero by zero.
    const double b = (1 - std::cos(h)) * 4 / 3 / std::sin(h);
    W.CurveTo(cx - rx * (std::cos(u) - b * std::sin(u)), cy - ry * (std::sin(u) + b * std::cos(u)),
              cx - rx * (std::cos(v) + b * std::sin(v)), cy - ry * (std::sin(v) - b * std::cos(v)),
              cx - rx * std::cos(v), cy - ry * std::sin(v));
  };
  // One Bezier curve follows an ellipse closely only over a limited angle, so the sweep is cut
  // into pieces of at most 90 degrees: 200 becomes 90, 90 and 20. A sweep of exactly 90 skips the
  // loop and is drawn by the last call.
  while (e - s > 90) {
    Segment(s, s + 90);
    s += 90;
  }
  if (s != e) Segment(s, e);
}

void TkvPDPageDrawing::DrawArc(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                               double X4, double Y4, const TPen* APen) {
  // No opacity is set for an arc, so the one in force in the layer applies. The start and centre
  // that ArcPath returns are not needed for an open arc.
  PenSettings(APen, true);
  double SX, SY, CX, CY;
  ArcPath(X1, Y1, X2, Y2, X3, Y3, X4, Y4, false, SX, SY, CX, CY);
  StrokePath();
}

void TkvPDPageDrawing::DrawChord(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                 double X4, double Y4, const TPen* APen, const TBrush* aBrush,
                                 int32_t aOpacityStroke, int32_t aOpacityFill) {
  DrawClosedArc(X1, Y1, X2, Y2, X3, Y3, X4, Y4, false, APen, aBrush, aOpacityStroke,
                aOpacityFill);
}

void TkvPDPageDrawing::DrawPie(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                               double X4, double Y4, const TPen* APen, const TBrush* aBrush,
                               int32_t aOpacityStroke, int32_t aOpacityFill) {
  DrawClosedArc(X1, Y1, X2, Y2, X3, Y3, X4, Y4, true, APen, aBrush, aOpacityStroke,
                aOpacityFill);
}

void TkvPDPageDrawing::DrawClosedArc(double X1, double Y1, double X2, double Y2, double X3,
                                     double Y3, double X4, double Y4, bool Pie, const TPen* APen,
                                     const TBrush* aBrush, int32_t aOpacityStroke,
                                     int32_t aOpacityFill) {
  PenSettings(APen, true);
  BrushSettings(aBrush);
  SetOpacity(aOpacityStroke, aOpacityFill);
  SetEvenOddFillMode(true);
  double SX, SY, CX, CY;
  ArcPath(X1, Y1, X2, Y2, X3, Y3, X4, Y4, Pie, SX, SY, CX, CY);
  // These points come from ArcPath already in PDF units, so they go straight to the writer; the
  // LineTo of this class would flip them a second time. For a pie, the fill's implicit closing
  // runs from the centre back to the arc's start.
  if (Pie)
    CS().LineTo(CX, CY);
  else
    CS().LineTo(SX, SY);
  PaintP2(kvPenVisible(APen), kvBrushVisible(aBrush));
}

void TkvPDPageDrawing::DrawRoundRect(double X1, double Y1, double X2, double Y2, double X3,
                                     double Y3, const TPen* APen, const TBrush* aBrush,
                                     int32_t aOpacityStroke, int32_t aOpacityFill) {
  PenSettings(APen, false);
  BrushSettings(aBrush);
  if (aBrush) SetBrushStyle(aBrush->GetStyle());
  SetOpacity(aOpacityStroke, aOpacityFill);
  SetEvenOddFillMode(true);
  // X3 and Y3 are the full width and height of the corner ellipse, not a point. If the rectangle
  // is smaller than that, its own size plus 1 is used: width 200 with X3 = 40 gives 40, width 30
  // gives 31.
  const double ew = std::fabs(X2 - X1) >= X3 ? X3 : std::fabs(X2 - X1) + 1;
  const double eh = std::fabs(Y2 - Y1) >= Y3 ? Y3 : std::fabs(Y2 - Y1) + 1;
  const double c = 4.0 / 3.0 * (std::sqrt(2.0) - 1);
  // The ellipse is laid out once, in a box going right and down from (X1, Y1), which is thus taken
  // as the top left corner. x0 to x4 are its left edge, control point, middle, control point and
  // right edge; y0 to y4 run likewise from top to bottom in PDF units.
  const double x0 = std::min(X1, X1 + ew), x4 = std::max(X1, X1 + ew), x2 = (x0 + x4) / 2;
  const double x1 = x2 - (x2 - x0) * c, x3 = x2 + (x2 - x0) * c;
  const double FY1 = Flip(Y1), FY1e = Flip(Y1 + eh);
  const double y0 = std::max(FY1, FY1e), y4 = std::min(FY1, FY1e), y2 = (y0 + y4) / 2;
  const double y1 = y2 + (y0 - y2) * c, y3 = y2 - (y0 - y2) * c;
  // Shifts that carry the ellipse to the other corners. For X1 = 0, X2 = 200 and ew = 40, dx is
  // 160 and x4 + dx is 200, the right edge; for width 30, dx is -1 and 31 - 1 is again the edge.
  // dy is measured downwards, so it is subtracted from the PDF values.
  const double dx = (X2 - X1) - ew, dy = (Y2 - Y1) - eh;
  TkvPDContentWriter& W = CS();
  // Runs from the end of the top left corner along the top, then clockwise through the other
  // corners, and ends with the top left curve at the starting point.
  W.MoveTo(x2, y0);
  W.LineTo(x2 + dx, y0);
  W.CurveTo(x3 + dx, y0, x4 + dx, y1, x4 + dx, y2);
  W.LineTo(x4 + dx, y2 - dy);
  W.CurveTo(x4 + dx, y3 - dy, x3 + dx, y4 - dy, x2 + dx, y4 - dy);
  W.LineTo(x2, y4 - dy);
  W.CurveTo(x1, y4 - dy, x0, y3 - dy, x0, y2 - dy);
  W.LineTo(x0, y2);
  W.CurveTo(x0, y1, x1, y0, x2, y0);
  PaintP2(kvPenVisible(APen), kvBrushVisible(aBrush));
}

void TkvPDPageDrawing::DrawPolyPolygon(TkvPolyPolygonItem& AObject) {
  size_t First = 0;
  const TPDPoints& P = AObject.GetPointList();
  // The figures lie one after another in a single list: counts 3, 0, 4 start at 0 and 3. They all
  // go into one path painted once, so under the even-odd rule an inner figure cuts a hole in an
  // outer one.
  for (int32_t N : AObject.GetNoPoints()) {
    if (N <= 0) continue;
    PointPath(P, First, static_cast<size_t>(N), true);
    First += static_cast<size_t>(N);
  }
  PenSettings(&AObject.GetPen(), true);
  BrushSettings(&AObject.GetBrush());
  if (AObject.GetFillAlternate()) SetEvenOddFillMode(true);
  PaintP2(kvPenVisible(&AObject.GetPen()), kvBrushVisible(&AObject.GetBrush()));
}

void TkvPDPageDrawing::DrawPolyPolyline(TkvPolyShapeItem& AObject, bool IsClosed) {
  auto& Shapes = AObject.GetShapes();
  if (Shapes.empty()) return;
  // The first shape decides for the whole item: if its pen has no width or is clear, and no fill
  // can come from it either, none of the shapes is drawn.
  const TkvPolyShape& First = *Shapes.front();
  if ((First.Pen.GetWidth() == 0 || First.Pen.GetStyle() == psClear) &&
      (!IsClosed || !kvBrushVisible(&First.Brush)))
    return;
  // Unlike DrawPolyPolygon, each shape is painted by itself with its own pen and brush, so
  // overlapping shapes cover each other and cut no holes. The brush only counts when the shapes
  // are closed.
  for (const auto& S : Shapes) {
    if (!S || S->Points.empty()) continue;
    PenSettings(&S->Pen, true);
    BrushSettings(&S->Brush);
    PointPath(S->Points, 0, S->Points.size(), IsClosed);
    if (AObject.GetFillAlternate()) SetEvenOddFillMode(true);
    PaintP2(kvPenVisible(&S->Pen), IsClosed && kvBrushVisible(&S->Brush));
  }
}

void TkvPDPageDrawing::PolyDraw(TkvPolyDrawItem& AObject) {
  TPDPoints& P = AObject.GetPoints();
  std::vector<uint8_t>& T = AObject.GetOperations();
  // The lists can be resized separately through their accessors, so only entries that have both a
  // point and a type are used.
  const size_t N = std::min(P.size(), T.size());
  for (size_t I = 0; I < N; ++I) {
    switch (T[I]) {
      case 6: MoveTo(P[I].X, P[I].Y); break;
      case 2:
      case 3: LineTo(P[I].X, P[I].Y); break;
      case 4:
        // A curve uses this point and the next two, whose own types are not looked at; adding 2
        // here and 1 in the loop passes all three. Types 6, 2, 4, 4, 4 give a move, a line and one
        // curve. With fewer than two points left, this one is passed over.
        if (I + 2 < N) {
          CurveTo(P[I].X, P[I].Y, P[I + 1].X, P[I + 1].Y, P[I + 2].X, P[I + 2].Y);
          I += 2;
        }
        break;
      default: break;
    }
  }
  // The whole path is stroked at once, with the pen settings already in force in the layer.
  StrokePath();
}

}  // namespace vellumo

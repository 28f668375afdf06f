// Page content of the PDF writer: shapes, paths, clips and images.
#include <charconv>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "export/kvPDFEngine.h"
#include "export/kvPDFHelpers.h"
#include "platform/codecs/JPEGImage.h"

namespace vellumo::kvexport {

namespace {

constexpr uint32_t SRCAND = 0x008800C6, SRCINVERT = 0x00660046;

bool IsHatch(const TBrush& B) {
  return B.GetStyle() >= bsHorizontal && B.GetStyle() <= bsDiagCross;
}
bool HasFill(const TBrush& B) { return B.GetStyle() != bsClear; }
bool HasPen(const TPen& P) { return P.GetStyle() != psClear; }

}  // namespace

std::string TkvCustomPDFEngine::GetDashAndLineStyle(TPenStyle Style) const {
  std::string S;
  switch (Style) {
    case psSolid:
      S = "[]0";
      break;
    case psDash:
      S = "[16 8]0";
      break;
    case psDot:
      S = "[3 4]0";
      break;
    case psDashDot:
      S = "[8 4 2 4]0";
      break;
    case psDashDotDot:
      S = "[8 4 2 4 2 8]0";
      break;
    default:
      break;
  }
  if (!S.empty()) S += " d ";
  switch (FPenJoin) {
    case pjsBevel:
      S += "2 j ";
      break;
    case pjsMiter:
      S += "0 j ";
      break;
    case pjsRound:
      S += "1 j ";
      break;
    case pjsNone:
      break;
  }
  switch (FPenCap) {
    case pcsRound:
      S += "1 J ";
      break;
    case pcsSquare:
      S += "2 J ";
      break;
    case pcsFlat:
      S += "0 J ";
      break;
    case pcsNone:
      break;
  }
  return S;
}

// A new opacity state; its name comes from a running counter.
std::string TkvCustomPDFEngine::AddOpacityState(const std::string& Text, int32_t Percent) {
  // PDF/A-1 forbids transparency: its documents are painted opaque.
  if (PDFVersion == PDFA_VER1B) return Text;
  int32_t No = NewObjNo();
  std::string Tag = "/GS" + std::to_string(++FGStateCounter);
  FPDGStateList.emplace_back(Tag, No);
  std::string V = FloatToTextGeneral(std::clamp(Percent, 0, 100) / 100.0);
  WriteObject("/Type\r\n/ExtGState\r\n/ca " + V + "\r\n/CA " + V + "\r\n", No, true);
  return Text + Tag + " gs";
}

std::string TkvCustomPDFEngine::AddCurve(double X1, double Y1, double X2, double Y2, double X3,
                                         double Y3) const {
  if (X2 != X3 || Y2 != Y3)
    return Fmt(X1) + " " + Fmt(Y1) + " " + Fmt(X2) + " " + Fmt(Y2) + " " + Fmt(X3) + " " + Fmt(Y3) +
           " c";
  return Fmt(X1) + " " + Fmt(Y1) + " " + Fmt(X3) + " " + Fmt(Y3) + " y";
}

std::string TkvCustomPDFEngine::PenWidth(const TPen& Pen) const {
  // A shape's pen finer than one internal unit keeps its own width.
  double W = XToPoints(FShapeFinePenWidth > 0 && Pen.GetWidth() <= 1 ? FShapeFinePenWidth
                                                                     : Pen.GetWidth());
  return Fmt(W == 0 ? 0.001 : W);
}

std::string TkvCustomPDFEngine::OpacityPrefix(int32_t Opacity) {
  return Opacity < 100 ? AddOpacityState("", Opacity) + "\r\n" : "";
}

// Paints geometry G: the brush fills it (solid or hatched), the pen strokes it; with
// neither, "n" ends the path so that nothing is painted.
static std::string PaintOperator(bool Fill, bool Stroke, bool Closed, bool EvenOdd) {
  if (Fill && Stroke) return EvenOdd ? "b*" : "b";
  if (Fill) return EvenOdd ? "f*" : "f";
  if (Stroke) return Closed ? "s" : "S";
  return "n";
}

std::string TkvCustomPDFEngine::FillPart(const TBrush& Brush, const std::string&, bool& Hatch) {
  Hatch = false;
  if (!HasFill(Brush)) return "";
  if (IsHatch(Brush)) {
    Hatch = true;
    FPatternHatch = true;
    return "/CSP cs " + ColorToPDFRGBText(Brush.GetColor()) + " /" +
           GetHatchPatternName(Brush.GetStyle()) + " scn ";
  }
  return GetCSForFill(ColorToPDFRGBText(Brush.GetColor())) + " ";
}

std::string TkvCustomPDFEngine::Wrap(const std::string& T) const {
  return "\r\nq\r\n" + T + "\r\nQ";
}

void TkvCustomPDFEngine::RenderLine(const TPen& Pen, double X1, double Y1, double X2, double Y2) {
  std::string G = PX(X1) + " " + PY(Y1) + " m " + PX(X2) + " " + PY(Y2) + " l ";
  if (FPathStatus == psPathBegins) {
    FPath += FFirstPoint ? G : PX(X2) + " " + PY(Y2) + " l ";
    FFirstPoint = false;
    return;
  }
  if (!HasPen(Pen)) return;
  Append(Wrap(GetDashAndLineStyle(Pen.GetStyle()) + PenWidth(Pen) + " w " +
              GetCSForStroke(ColorToPDFRGBText(Pen.GetColor())) + " " + G + "S"));
}

// Paints a closed figure with the pen and brush of a shape.
static std::string ShapeText(TkvCustomPDFEngine&, const std::string& Opacity,
                             const std::string& Fill, const std::string& Stroke,
                             const std::string& G, bool DoFill, bool DoStroke) {
  return Opacity + Fill + Stroke + G + " " + PaintOperator(DoFill, DoStroke, true, false);
}

void TkvCustomPDFEngine::RenderRectangle(const TPen& Pen, const TBrush& Brush, double X1, double Y1,
                                         double X2, double Y2) {
  double Kx = XToPoints(1), Ky = Kx * InputYRes / InputXRes;
  if (FPathStatus == psPathBegins) {
    FPath += PX(X1) + " " + PY(Y2) + " " + Fmt((X2 - X1) * Kx) + " " + Fmt((Y2 - Y1) * Ky) + " re ";
    FFirstPoint = false;
    return;
  }
  bool DoFill = HasFill(Brush), DoStroke = HasPen(Pen);
  if (!DoFill && !DoStroke && FShapeOpacity >= 100) return;
  auto Place = [&](double V) { return Fmt(WriterOptions.RoundRectangles ? RoundHalfEven(V) : V); };
  std::string G = Place(XToPoints(X1)) + " " + Place(YToPoints(FCurrentPage, Y2)) + " " +
                  Place((X2 - X1) * Kx) + " " + Place((Y2 - Y1) * Ky) + " re";
  bool Hatch;
  std::string Fill = FillPart(Brush, G, Hatch);
  std::string Stroke = DoStroke ? GetDashAndLineStyle(Pen.GetStyle()) + PenWidth(Pen) + " w " +
                                      GetCSForStroke(ColorToPDFRGBText(Pen.GetColor())) + " "
                                : "";
  Append(Wrap(ShapeText(*this, OpacityPrefix(FShapeOpacity), Fill, Stroke, G, DoFill, DoStroke)));
  FPatternHatch = false;
}

std::string TkvCustomPDFEngine::EllipseGeometry(double X1, double Y1, double X2, double Y2,
                                                bool MoveTo, bool FromBottom) const {
  double A = XToPoints(X1), B = XToPoints(X2), C = YToPoints(FCurrentPage, Y1),
         D = YToPoints(FCurrentPage, Y2);
  double MinX = std::min(A, B), MaxX = std::max(A, B), MinY = std::min(C, D), MaxY = std::max(C, D);
  double MidX = (MinX + MaxX) / 2, MidY = (MinY + MaxY) / 2;
  double K = (std::sqrt(2.0) - 1) * 4 / 3;
  double KX = K * (MaxX - MinX) / 2, KY = K * (MaxY - MinY) / 2;
  if (FromBottom) {
    // Bottom, right, top, left: anticlockwise on the page.
    std::string S = MoveTo ? Fmt(MidX) + " " + Fmt(MinY) + " m " : "";
    S += AddCurve(MidX + KX, MinY, MaxX, MidY - KY, MaxX, MidY) + " ";
    S += AddCurve(MaxX, MidY + KY, MidX + KX, MaxY, MidX, MaxY) + " ";
    S += AddCurve(MidX - KX, MaxY, MinX, MidY + KY, MinX, MidY) + " ";
    S += AddCurve(MinX, MidY - KY, MidX - KX, MinY, MidX, MinY) + " ";
    return S;
  }
  std::string S = MoveTo ? Fmt(MidX) + " " + Fmt(MaxY) + " m " : "";
  S += AddCurve(MidX + KX, MaxY, MaxX, MidY + KY, MaxX, MidY) + " ";
  S += AddCurve(MaxX, MidY - KY, MidX + KX, MinY, MidX, MinY) + " ";
  S += AddCurve(MidX - KX, MinY, MinX, MidY - KY, MinX, MidY) + " ";
  S += AddCurve(MinX, MidY + KY, MidX - KX, MaxY, MidX, MaxY) + " ";
  return S;
}

void TkvCustomPDFEngine::RenderEllipse(const TPen& Pen, const TBrush& Brush, double X1, double Y1,
                                       double X2, double Y2) {
  if (FPathStatus == psPathBegins) {
    FPath += EllipseGeometry(X1, Y1, X2, Y2, true, WriterOptions.PathEllipseFromBottom);
    FFirstPoint = false;
    return;
  }
  bool DoFill = HasFill(Brush), DoStroke = HasPen(Pen);
  if (!DoFill && !DoStroke && FShapeOpacity >= 100) return;
  std::string G = EllipseGeometry(X1, Y1, X2, Y2, true);
  bool Hatch;
  std::string Fill = FillPart(Brush, G, Hatch);
  std::string Stroke = DoStroke ? GetDashAndLineStyle(Pen.GetStyle()) + PenWidth(Pen) + " w " +
                                      GetCSForStroke(ColorToPDFRGBText(Pen.GetColor())) + " "
                                : "";
  Append(Wrap(ShapeText(*this, OpacityPrefix(FShapeOpacity), Fill, Stroke, G, DoFill, DoStroke)));
  FPatternHatch = false;
}

void TkvCustomPDFEngine::RenderRoundRect(const TPen& Pen, const TBrush& Brush, double X1, double Y1,
                                         double X2, double Y2, double CW, double CH) {
  bool DoFill = HasFill(Brush), DoStroke = HasPen(Pen);
  if (!DoFill && !DoStroke && FShapeOpacity >= 100) return;
  if (std::fabs(X2 - X1) < CW) CW = std::fabs(X2 - X1) + 1;
  if (std::fabs(Y2 - Y1) < CH) CH = std::fabs(Y2 - Y1) + 1;
  double L = XToPoints(std::min(X1, X2)), R = XToPoints(std::max(X1, X2));
  double T = YToPoints(FCurrentPage, std::min(Y1, Y2)),
         B = YToPoints(FCurrentPage, std::max(Y1, Y2));
  double RX = XToPoints(CW) / 2, RY = XToPoints(CH) * InputYRes / InputXRes / 2;
  double K = (std::sqrt(2.0) - 1) * 4 / 3;
  // Clockwise from the top edge, a quarter ellipse at each corner.
  std::string G = Fmt(L + RX) + " " + Fmt(T) + " m " + Fmt(R - RX) + " " + Fmt(T) + " l " +
                  AddCurve(R - RX + K * RX, T, R, T - RY + K * RY, R, T - RY) + " " + Fmt(R) + " " +
                  Fmt(B + RY) + " l " +
                  AddCurve(R, B + RY - K * RY, R - RX + K * RX, B, R - RX, B) + " " + Fmt(L + RX) +
                  " " + Fmt(B) + " l " +
                  AddCurve(L + RX - K * RX, B, L, B + RY - K * RY, L, B + RY) + " " + Fmt(L) + " " +
                  Fmt(T - RY) + " l " + AddCurve(L, T - RY + K * RY, L + RX - K * RX, T, L + RX, T);
  bool Hatch;
  std::string Fill = FillPart(Brush, G, Hatch);
  std::string Stroke = DoStroke ? GetDashAndLineStyle(Pen.GetStyle()) + PenWidth(Pen) + " w " +
                                      GetCSForStroke(ColorToPDFRGBText(Pen.GetColor())) + " "
                                : "";
  Append(Wrap(ShapeText(*this, OpacityPrefix(FShapeOpacity), Fill, Stroke, G, DoFill, DoStroke)));
  FPatternHatch = false;
}

void TkvCustomPDFEngine::RenderPolygon(const TkvPoints& Points, const TBrush& Brush,
                                       const TPen& Pen, bool Closed) {
  if (Points.empty()) return;
  if (FPathStatus == psPathBegins) {
    size_t From = 0;
    if (FFirstPoint) {
      FPath += PX(Points[0].X) + " " + PY(Points[0].Y) + " m ";
      From = 1;
      FFirstPoint = false;
    }
    for (size_t I = From; I < Points.size(); ++I)
      FPath += PX(Points[I].X) + " " + PY(Points[I].Y) + " l ";
    return;
  }
  bool DoFill = Closed && HasFill(Brush), DoStroke = HasPen(Pen);
  if (!DoFill && !DoStroke) return;
  std::string G = PX(Points[0].X) + " " + PY(Points[0].Y) + " m ";
  for (size_t I = 1; I < Points.size(); ++I) G += PX(Points[I].X) + " " + PY(Points[I].Y) + " l ";
  if (Closed) G += "h ";
  bool Hatch;
  std::string Fill = DoFill ? FillPart(Brush, G, Hatch) : "";
  std::string Stroke = DoStroke ? GetDashAndLineStyle(Pen.GetStyle()) + PenWidth(Pen) + " w " +
                                      GetCSForStroke(ColorToPDFRGBText(Pen.GetColor())) + " "
                                : "";
  Append(Wrap(OpacityPrefix(FShapeOpacity) + Fill + Stroke + G +
              PaintOperator(DoFill, DoStroke, Closed, true)));
  FPatternHatch = false;
}

void TkvCustomPDFEngine::RenderPolyShape(TkvPolyShapeItem& Item, bool Closed) {
  if (Item.Shapes.empty()) return;
  const TkvShapeItem& First = *Item.Shapes[0];
  bool DoFill = Closed && HasFill(First.Brush), DoStroke = HasPen(First.Pen);
  if (!DoFill && !DoStroke) return;
  std::string G;
  for (auto& Sh : Item.Shapes) {
    if (Sh->Points.empty()) continue;
    for (size_t I = 0; I < Sh->Points.size(); ++I)
      G += PX(Sh->Points[I].X) + " " + PY(Sh->Points[I].Y) + (I == 0 ? " m " : " l ");
    if (Closed) G += "h ";
  }
  bool Hatch;
  std::string Fill = DoFill ? FillPart(First.Brush, G, Hatch) : "";
  std::string Stroke = DoStroke ? GetDashAndLineStyle(First.Pen.GetStyle()) + PenWidth(First.Pen) +
                                      " w " +
                                      GetCSForStroke(ColorToPDFRGBText(First.Pen.GetColor())) + " "
                                : "";
  Append(Wrap(OpacityPrefix(First.LineArtSettings.Opacity) + Fill + Stroke + "\r\n" + G + "\r\n" +
              PaintOperator(DoFill, DoStroke, Closed, Item.FillAlternate)));
  FPatternHatch = false;
}

void TkvCustomPDFEngine::RenderPolyPolygonItem(TkvPolyPolygonItem& Item) {
  if (Item.Counts.size() < 2) return;
  bool DoFill = HasFill(Item.Brush), DoStroke = HasPen(Item.Pen);
  if (!DoFill && !DoStroke) return;
  std::string G;
  size_t At = 0;
  for (size_t K = 1; K < Item.Counts.size(); ++K) {
    for (uint32_t I = 0; I < Item.Counts[K] && At < Item.Points.size(); ++I, ++At)
      G += PX(Item.Points[At].X) + " " + PY(Item.Points[At].Y) + (I == 0 ? " m " : " l ") + "\r\n";
    G += "h\r\n";
  }
  bool Hatch;
  std::string Fill = DoFill ? FillPart(Item.Brush, G, Hatch) : "";
  std::string Stroke = DoStroke
                           ? GetDashAndLineStyle(Item.Pen.GetStyle()) + PenWidth(Item.Pen) + " w " +
                                 GetCSForStroke(ColorToPDFRGBText(Item.Pen.GetColor())) + " "
                           : "";
  Append(Wrap(OpacityPrefix(FShapeOpacity) + Fill + Stroke + "\r\n" + G +
              PaintOperator(DoFill, DoStroke, true, Item.FillAlternate)));
  FPatternHatch = false;
}

void TkvCustomPDFEngine::RenderPolyBezier(const TkvPoints& Points, const TPen& Pen) {
  if (Points.size() < 4 && FPathStatus != psPathBegins) return;
  if (Points.empty()) return;
  std::string G;
  bool Move = FPathStatus != psPathBegins || FFirstPoint;
  if (Move) G = PX(Points[0].X) + " " + PY(Points[0].Y) + " m ";
  for (size_t I = 1; I + 2 < Points.size(); I += 3)
    G += PX(Points[I].X) + " " + PY(Points[I].Y) + " " + PX(Points[I + 1].X) + " " +
         PY(Points[I + 1].Y) + " " + PX(Points[I + 2].X) + " " + PY(Points[I + 2].Y) + " c ";
  if (FPathStatus == psPathBegins) {
    FPath += G;
    FFirstPoint = false;
    return;
  }
  if (!HasPen(Pen)) return;
  Append(Wrap(OpacityPrefix(FShapeOpacity) + GetDashAndLineStyle(Pen.GetStyle()) + PenWidth(Pen) +
              " w " + GetCSForStroke(ColorToPDFRGBText(Pen.GetColor())) + " " + G + "S"));
}

std::string TkvCustomPDFEngine::ArcPath(double X1, double Y1, double X2, double Y2, double X3,
                                        double Y3, double X4, double Y4) const {
  double L = XToPoints(X1), R = XToPoints(X2), T = YToPoints(FCurrentPage, Y1),
         B = YToPoints(FCurrentPage, Y2);
  double CX = (L + R) / 2, CY = (T + B) / 2, RX = std::fabs(R - L) / 2, RY = std::fabs(T - B) / 2;
  auto Angle = [&](double PX_, double PY_) {
    double A;
    if (PX_ > CX) {
      A = RadiansToDegrees(std::atan((PY_ - CY) / (PX_ - CX))) + 360;
      if (A >= 360) A -= 360;
    } else if (PX_ == CX) {
      A = PY_ > CY ? 90 : 270;
    } else {
      A = RadiansToDegrees(std::atan((PY_ - CY) / (PX_ - CX))) + 180;
    }
    return A;
  };
  double S = Angle(XToPoints(X3), YToPoints(FCurrentPage, Y3)) + 180;
  double E = Angle(XToPoints(X4), YToPoints(FCurrentPage, Y4)) + 180;
  while (E <= S) E += 360;
  auto Pt = [&](double Deg, double& X, double& Y) {
    double A = DegreesToRadians(Deg);
    X = CX - RX * std::cos(A);
    Y = CY - RY * std::sin(A);
  };
  double X, Y;
  Pt(S, X, Y);
  std::string P = Fmt(X) + " " + Fmt(Y) + " m";
  auto Segment = [&](double From, double To) {
    double A = DegreesToRadians(From), Bq = DegreesToRadians(To);
    double Half = (Bq - A) / 2;
    double K = A == Bq ? 0 : 4.0 / 3 * (1 - std::cos(Half)) / std::sin(Half);
    P += " " + AddCurve(CX - RX * (std::cos(A) - K * std::sin(A)),
                        CY - RY * (std::sin(A) + K * std::cos(A)),
                        CX - RX * (std::cos(Bq) + K * std::sin(Bq)),
                        CY - RY * (std::sin(Bq) - K * std::cos(Bq)), CX - RX * std::cos(Bq),
                        CY - RY * std::sin(Bq));
  };
  double At = S;
  while (E - At > 90) {
    Segment(At, At + 90);
    At += 90;
  }
  if (E - At > 0) Segment(At, E);
  return P;
}

void TkvCustomPDFEngine::RenderArc(const TPen& Pen, double X1, double Y1, double X2, double Y2,
                                   double X3, double Y3, double X4, double Y4) {
  if (!HasPen(Pen)) return;
  Append(Wrap(OpacityPrefix(FShapeOpacity) + GetDashAndLineStyle(Pen.GetStyle()) + PenWidth(Pen) +
              " w " + GetCSForStroke(ColorToPDFRGBText(Pen.GetColor())) + " " +
              ArcPath(X1, Y1, X2, Y2, X3, Y3, X4, Y4) + " S"));
}

void TkvCustomPDFEngine::RenderChord(const TPen& Pen, const TBrush& Brush, double X1, double Y1,
                                     double X2, double Y2, double X3, double Y3, double X4,
                                     double Y4) {
  bool DoFill = HasFill(Brush), DoStroke = HasPen(Pen);
  if (!DoFill && !DoStroke) return;
  std::string G = ArcPath(X1, Y1, X2, Y2, X3, Y3, X4, Y4) + " h";
  bool Hatch;
  std::string Fill = FillPart(Brush, G, Hatch);
  std::string Stroke = DoStroke ? GetDashAndLineStyle(Pen.GetStyle()) + PenWidth(Pen) + " w " +
                                      GetCSForStroke(ColorToPDFRGBText(Pen.GetColor())) + " "
                                : "";
  Append(Wrap(ShapeText(*this, OpacityPrefix(FShapeOpacity), Fill, Stroke, G, DoFill, DoStroke)));
  FPatternHatch = false;
}

void TkvCustomPDFEngine::RenderPie(const TPen& Pen, const TBrush& Brush, double X1, double Y1,
                                   double X2, double Y2, double X3, double Y3, double X4,
                                   double Y4) {
  bool DoFill = HasFill(Brush), DoStroke = HasPen(Pen);
  if (!DoFill && !DoStroke) return;
  double CX = (XToPoints(X1) + XToPoints(X2)) / 2,
         CY = (YToPoints(FCurrentPage, Y1) + YToPoints(FCurrentPage, Y2)) / 2;
  std::string G = ArcPath(X1, Y1, X2, Y2, X3, Y3, X4, Y4) + " " + Fmt(CX) + " " + Fmt(CY) + " l h";
  bool Hatch;
  std::string Fill = FillPart(Brush, G, Hatch);
  std::string Stroke = DoStroke ? GetDashAndLineStyle(Pen.GetStyle()) + PenWidth(Pen) + " w " +
                                      GetCSForStroke(ColorToPDFRGBText(Pen.GetColor())) + " "
                                : "";
  Append(Wrap(ShapeText(*this, OpacityPrefix(FShapeOpacity), Fill, Stroke, G, DoFill, DoStroke)));
  FPatternHatch = false;
}

void TkvCustomPDFEngine::RenderPolyDrawItem(TkvPolyDrawItem& Item) {
  std::string G;
  bool Closed = false;
  for (size_t I = 0; I < Item.Points.size() && I < Item.Types.size(); ++I) {
    uint8_t T = Item.Types[I];
    const TkvPoint& P = Item.Points[I];
    if (T == 6) {
      G += PX(P.X) + " " + PY(P.Y) + " m\r\n";
    } else if (T == 2 || T == 3) {
      G += PX(P.X) + " " + PY(P.Y) + " l\r\n";
      if (T == 3) {
        G += "h\r\n";
        Closed = true;
      }
    } else if ((T & ~1) == 4 && I + 2 < Item.Points.size()) {
      G += PX(P.X) + " " + PY(P.Y) + " " + PX(Item.Points[I + 1].X) + " " +
           PY(Item.Points[I + 1].Y) + " " + PX(Item.Points[I + 2].X) + " " +
           PY(Item.Points[I + 2].Y) + " c\r\n";
      if (I + 2 < Item.Types.size() && (Item.Types[I + 2] & 1)) {
        G += "h\r\n";
        Closed = true;
      }
      I += 2;
    }
  }
  if (G.empty()) return;
  if (FPathStatus == psPathBegins) {
    FPath += G;
    FFirstPoint = false;
    FIsPathClosed = FIsPathClosed || Closed;
    return;
  }
  // A poly-draw outside a path is stroked with its pen.
  if (!HasPen(Item.Pen)) return;
  Append(Wrap(GetDashAndLineStyle(Item.Pen.GetStyle()) + PenWidth(Item.Pen) + " w " +
              GetCSForStroke(ColorToPDFRGBText(Item.Pen.GetColor())) + "\r\n" + G + "S"));
}

void TkvCustomPDFEngine::RenderPathItem(TkvPathItem& Item) {
  switch (Item.PathOperation) {
    case poBeginPath:
      FPathStatus = psPathBegins;
      FFirstPoint = true;
      FPath.clear();
      return;
    case poEndPath:
      if (FPathStatus == psPathBegins) FPathStatus = psPathEnds;
      return;
    case poCloseFigure:
      if (FPathStatus == psPathBegins) {
        FPath += "h ";
        FIsPathClosed = true;
        FFirstPoint = true;
      }
      return;
    case poAbortPath:
      FPathStatus = psNoPath;
      FPath.clear();
      return;
    case poSelectClipPath:
      // The path becomes a clip, kept until the state is restored.
      if (!FPath.empty()) {
        Append(CloseOwnClips() + " q " + FPath + "W n\r\n");
        ++FClipDepth;
      }
      FPathStatus = psNoPath;
      FPath.clear();
      return;
    case poFillPath:
    case poStrokeAndFillPath:
    case poStrokePath: {
      if (FPath.empty()) {
        FPathStatus = psNoPath;
        return;
      }
      bool DoFill = Item.PathOperation != poStrokePath && HasFill(Item.Brush);
      bool DoStroke = Item.PathOperation != poFillPath && HasPen(Item.Pen);
      bool Hatch;
      std::string Fill = DoFill ? FillPart(Item.Brush, FPath, Hatch) : "";
      std::string Stroke =
          DoStroke ? GetDashAndLineStyle(Item.Pen.GetStyle()) + PenWidth(Item.Pen) + " w " +
                         GetCSForStroke(ColorToPDFRGBText(Item.Pen.GetColor())) + " "
                   : "";
      Append(Wrap(Fill + Stroke + "\r\n" + FPath +
                  PaintOperator(DoFill, DoStroke, FIsPathClosed, Item.FillAlternate)));
      FPatternHatch = false;
      FPathStatus = psNoPath;
      FPath.clear();
      return;
    }
  }
}

std::string TkvCustomPDFEngine::CloseOwnClips() {
  std::string T;
  for (; FOwnClipDepth > 0; --FOwnClipDepth) T += " Q \r\n";
  return T;
}

void TkvCustomPDFEngine::RenderClipItem(TkvClipItem& Item) {
  auto Rects = [&](size_t Count) {
    std::string P;
    for (size_t I = 0; I < Count && I < Item.Rects.size(); ++I) {
      const TkvRect& R = Item.Rects[I];
      P += PX(R.Left) + " " + PY(R.Top) + " m\r\n" + PX(R.Right) + " " + PY(R.Top) + " l\r\n" +
           PX(R.Right) + " " + PY(R.Bottom) + " l\r\n" + PX(R.Left) + " " + PY(R.Bottom) +
           " l\r\n" + PX(R.Left) + " " + PY(R.Top) + " l\r\n";
    }
    return P;
  };
  // A clip of its own nests in the clips in force and is closed alone by its restoring item.
  if (Item.Own) {
    if (Item.Restore) {
      if (FOwnClipDepth > 0) {
        --FOwnClipDepth;
        Append(" Q \r\n");
      }
    } else if (!Item.Rects.empty()) {
      Append(" q " + Rects(1) + " W n \r\n");
      ++FOwnClipDepth;
    }
    return;
  }
  // Without a state of their own, inserted clips are clips like the others: they stay until
  // a restoring clip, an end of figure or the page end.
  if (Item.FromInsert && WriterOptions.InsertedClips) {
    std::string T = CloseOwnClips();
    for (; FInsertClipDepth > 0; --FInsertClipDepth) T += " Q \r\n";
    if (!Item.Restore && !Item.Rects.empty()) {
      T += " q " + Rects(1) + " W* n \r\n";
      ++FInsertClipDepth;
    }
    Append(T);
    return;
  }
  std::string T = CloseOwnClips();
  for (; FInsertClipDepth > 0; --FInsertClipDepth) T += " Q \r\n";
  if (Item.Restore) {
    for (; FClipDepth > 0; --FClipDepth) T += " Q \r\n";
  } else if (!Item.Rects.empty()) {
    // A region of several rectangles is the union of all but the first, its bounds.
    size_t From = Item.Rects.size() >= 2 ? 1 : 0;
    std::string P;
    for (size_t I = From; I < Item.Rects.size(); ++I) {
      TkvClipItem One;
      One.Rects.push_back(Item.Rects[I]);
      const TkvRect& R = Item.Rects[I];
      P += PX(R.Left) + " " + PY(R.Top) + " m\r\n" + PX(R.Right) + " " + PY(R.Top) + " l\r\n" +
           PX(R.Right) + " " + PY(R.Bottom) + " l\r\n" + PX(R.Left) + " " + PY(R.Bottom) +
           " l\r\nh\r\n";
    }
    if (Item.Mode == RGN_COPY) {
      // A new clip replaces the old one.
      for (; FClipDepth > 0; --FClipDepth) T += " Q \r\n";
    }
    T += " q " + P + " W n \r\n";
    // The outlines further limiting the rectangles, each by its rule.
    for (const TkvClipItem::TPath& C : Item.Paths) {
      std::string O;
      for (const TkvPoints& Poly : C.Polygons) {
        for (size_t I = 0; I < Poly.size(); ++I)
          O += PX(Poly[I].X) + " " + PY(Poly[I].Y) + (I ? " l\r\n" : " m\r\n");
        if (!Poly.empty()) O += "h\r\n";
      }
      if (!O.empty()) T += O + (C.EvenOdd ? " W* n \r\n" : " W n \r\n");
    }
    ++FClipDepth;
  }
  Append(T);
}

void TkvCustomPDFEngine::RenderEOFItem(TkvEOFItem& Item) {
  if (!Item.Status) return;
  std::string T = CloseOwnClips();
  for (; FInsertClipDepth > 0; --FInsertClipDepth) T += " Q ";
  for (; FClipDepth > 0; --FClipDepth) T += " Q ";
  Append(T);
}

// Picture forms.

namespace {

// What a list of items does to the clips in force when it is drawn: whether its first
// clip-changing item closes the clips of their own and the inserted ones (every clip item
// but an own one does; an end of figure closes every clip), and whether any item closes
// every clip (a restoring clip that is not an inserted one's, a clip replacing the others,
// an end of figure).
void ClipEffects(const TkvItemList& Items, bool InsertedClips, bool& Before, bool& All) {
  Before = All = false;
  bool First = true;
  for (const auto& I : Items) {
    if (I->Kind() == ikEOF) {
      if (!static_cast<const TkvEOFItem&>(*I).Status) continue;
      if (First) Before = true;
      First = false;
      All = true;
      continue;
    }
    if (I->Kind() != ikClip) continue;
    const auto& C = static_cast<const TkvClipItem&>(*I);
    if (C.Own) continue;
    if (First) Before = true;
    First = false;
    if (C.FromInsert && InsertedClips) continue;
    if (C.Restore || (!C.Rects.empty() && C.Mode == RGN_COPY)) All = true;
  }
}

}  // namespace

void TkvCustomPDFEngine::WritePictureForm(int32_t Index, TWrittenForm& W) {
  TkvPictureForm* Form = PictureForm(Index);
  ClipEffects(Form->Items, WriterOptions.InsertedClips, W.ClosesOwnAndInserted, W.ClosesAll);
  // The form's content is drawn as the page's would be, from a state of its own: no clip
  // and no path open, and every clip it opens closed at its end.
  std::string Page;
  std::swap(Page, FContentStream);
  const int32_t Clip = FClipDepth, Insert = FInsertClipDepth, Own = FOwnClipDepth;
  const auto PathStatus = FPathStatus;
  const bool PathClosed = FIsPathClosed, FirstPoint = FFirstPoint, Hatch = FPatternHatch;
  std::string Path;
  std::swap(Path, FPath);
  const double RunX = FRunTextX, RunY = FRunTextY;
  FClipDepth = FInsertClipDepth = FOwnClipDepth = 0;
  FPathStatus = psNoPath;
  FIsPathClosed = false;
  FFirstPoint = true;
  FPatternHatch = false;
  RenderItems(Form->Items);
  for (; FOwnClipDepth > 0; --FOwnClipDepth) Append(" Q \r\n");
  for (; FClipDepth > 0; --FClipDepth) Append(" Q \r\n");
  for (; FInsertClipDepth > 0; --FInsertClipDepth) Append(" Q \r\n");
  std::string Content;
  std::swap(Content, FContentStream);
  FContentStream = std::move(Page);
  FClipDepth = Clip;
  FInsertClipDepth = Insert;
  FOwnClipDepth = Own;
  FPathStatus = PathStatus;
  FIsPathClosed = PathClosed;
  FFirstPoint = FirstPoint;
  FPatternHatch = Hatch;
  FPath = std::move(Path);
  FRunTextX = RunX;
  FRunTextY = RunY;
  // The form's space is the page's where it was first drawn; its box is the frame with a
  // point to spare (a picture draws within its frame and a pixel more), or for a form of
  // turned drawings the area that could show.
  const TkvRect& P = Form->Place;
  W.X = XToPoints(P.Left);
  W.Y = YToPoints(FCurrentPage, P.Top);
  double X1 = XToPoints(P.Right), Y1 = YToPoints(FCurrentPage, P.Bottom);
  double BX0 = std::min(W.X, X1) - 1, BY0 = std::min(W.Y, Y1) - 1;
  double BX1 = std::max(W.X, X1) + 1, BY1 = std::max(W.Y, Y1) + 1;
  if (Form->Unbounded) {
    const TkvRect& A = Form->Reach;
    const double AX0 = XToPoints(A.Left), AX1 = XToPoints(A.Right);
    const double AY0 = YToPoints(FCurrentPage, A.Top), AY1 = YToPoints(FCurrentPage, A.Bottom);
    BX0 = std::min({BX0, AX0, AX1}), BX1 = std::max({BX1, AX0, AX1});
    BY0 = std::min({BY0, AY0, AY1}), BY1 = std::max({BY1, AY0, AY1});
  }
  W.ObjNo = NewObjNo();
  W.Name = "Fm" + std::to_string(Index + 1);
  const bool Packing = CompressStreams();
  const std::string Data = EncryptObjectStream(Packing ? Deflate(Content) : Content, W.ObjNo);
  FImageXRefList.emplace_back(static_cast<int64_t>(FImageStream.size()), W.ObjNo);
  FImageStream += ObjHeader(W.ObjNo) + "\r\n<< /Type/XObject/Subtype/Form/BBox [" + Fmt(BX0) +
                  " " + Fmt(BY0) + " " + Fmt(BX1) + " " + Fmt(BY1) + "]/Resources " +
                  ObjRef(5) + (Packing ? "/Filter/FlateDecode" : "") + "/Length " +
                  std::to_string(Data.size()) + ">>\r\nstream\r\n";
  FImageStream += Data;
  FImageStream += "\r\nendstream\r\nendobj\r\n";
  // Its items are written: the later drawings place the form.
  TkvItemList().swap(Form->Items);
}

void TkvCustomPDFEngine::RenderPictureFormItem(TkvPictureFormItem& Item) {
  if (!PictureForm(Item.Form)) return;
  if (FWrittenForms.size() <= size_t(Item.Form)) FWrittenForms.resize(size_t(Item.Form) + 1);
  TWrittenForm& W = FWrittenForms[size_t(Item.Form)];
  if (!W.ObjNo) WritePictureForm(Item.Form, W);
  // The clips in force are closed where the items drawn here would have closed them: the
  // inserted ones and those of their own before the drawing, every one after it.
  std::string T;
  if (W.ClosesOwnAndInserted) {
    T += CloseOwnClips();
    for (; FInsertClipDepth > 0; --FInsertClipDepth) T += " Q \r\n";
  }
  const TkvRect& P = PictureForm(Item.Form)->Place;
  const double X = XToPoints(Item.Place.Left), Y = YToPoints(FCurrentPage, Item.Place.Top);
  std::string Turn;
  if (Item.Turned) {
    // The turn in internal units, written in points: the images of a point and of the
    // points a unit right of and below it give the matrix's columns and its offset.
    const double* M = Item.Turn;
    const auto Map = [&](double U, double V, double& PX, double& PY) {
      PX = XToPoints(M[0] * U + M[2] * V + M[4]);
      PY = YToPoints(FCurrentPage, M[1] * U + M[3] * V + M[5]);
    };
    const double U = Item.Place.Left, V = Item.Place.Top;
    const double KX = XToPoints(U + 1) - XToPoints(U);
    const double KY = YToPoints(FCurrentPage, V + 1) - YToPoints(FCurrentPage, V);
    double AX, AY, BX, BY, CX, CY;
    Map(U, V, AX, AY);
    Map(U + 1, V, BX, BY);
    Map(U, V + 1, CX, CY);
    const double A = (BX - AX) / KX, B = (BY - AY) / KX, C = (CX - AX) / KY, D = (CY - AY) / KY;
    const double E = AX - (A * X + C * Y), F = AY - (B * X + D * Y);
    // Six decimals: the turned corners of a page-wide picture stay within a hundredth of
    // a point of where the turn puts them.
    const auto Fine = [](double V) {
      char Buf[400];
      auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, 6);
      const std::string S(Buf, R.ptr);
      return S == "-0.000000" ? std::string("0.000000") : S;
    };
    if (std::isfinite(A + B + C + D + E + F) && KX != 0 && KY != 0 &&
        std::fabs(E) < 1e9 && std::fabs(F) < 1e9)
      Turn = " q " + Fine(A) + " " + Fine(B) + " " + Fine(C) + " " + Fine(D) + " " + Fine(E) +
             " " + Fine(F) + " cm";
  }
  T += Turn;
  if (Item.Place.Right - Item.Place.Left == P.Right - P.Left &&
      Item.Place.Bottom - Item.Place.Top == P.Bottom - P.Top) {
    T += " q 1 0 0 1 " + Fmt(X - W.X) + " " + Fmt(Y - W.Y) + " cm /" + W.Name + " Do Q \r\n";
  } else {
    // A frame of another size: the form's frame scaled onto it, about its top-left corner.
    // The scales as written (four decimals) place the corner exactly.
    const auto Scale = [](double To, double From) {
      const double S = From != 0 && std::isfinite(To / From) ? To / From : 1;
      return std::round(S * 1e4) / 1e4;
    };
    const double SX = Scale(XToPoints(Item.Place.Right) - X, XToPoints(P.Right) - XToPoints(P.Left));
    const double SY = Scale(YToPoints(FCurrentPage, Item.Place.Bottom) - Y,
                            YToPoints(FCurrentPage, P.Bottom) - YToPoints(FCurrentPage, P.Top));
    T += " q " + Fmt(SX) + " 0 0 " + Fmt(SY) + " " + Fmt(X - SX * W.X) + " " + Fmt(Y - SY * W.Y) +
         " cm /" + W.Name + " Do Q \r\n";
  }
  if (!Turn.empty()) T += " Q \r\n";
  if (W.ClosesAll) {
    T += CloseOwnClips();
    for (; FInsertClipDepth > 0; --FInsertClipDepth) T += " Q \r\n";
    for (; FClipDepth > 0; --FClipDepth) T += " Q \r\n";
  }
  Append(T);
}

// Images.

std::string TkvCustomPDFEngine::NewImageName() {
  return "Img" + std::to_string(++FImageNameCounter);
}

void TkvCustomPDFEngine::WriteImageObject(const std::string& Dictionary,
                                          const std::vector<uint8_t>& Data, int32_t ObjNo) {
  FImageXRefList.emplace_back(static_cast<int64_t>(FImageStream.size()), ObjNo);
  std::string_view Bytes(reinterpret_cast<const char*>(Data.data()), Data.size());
  std::string Dict, Encrypted;
  if (FPDFEncrypt) {
    // An indexed colour space's lookup string is encrypted with the image's key.
    Dict = EncryptStringsOfObject(Dictionary, [&](const std::string& B) {
      return FPDFEncrypt->EncryptBuffer(B, ObjNo, 0);
    });
    Encrypted = EncryptObjectStream(std::string(Bytes), ObjNo);
    Bytes = Encrypted;
  }
  FImageStream += ObjHeader(ObjNo) + "\r\n<< " + (FPDFEncrypt ? Dict : Dictionary) + "/Length " +
                  std::to_string(Bytes.size()) + ">>\r\nstream\r\n";
  // The stream's bytes go in as they are, not copied on the way.
  FImageStream.append(Bytes.data(), Bytes.size());
  FImageStream += "\r\nendstream\r\nendobj\r\n";
}

std::string TkvCustomPDFEngine::PlaceImage(const std::string& Name, const TkvImageItem& Item) {
  double W = Item.Width == 0 ? 1 : Item.Width, H = Item.Height == 0 ? 1 : Item.Height;
  double Kx = XToPoints(1), Ky = Kx * InputYRes / InputXRes;
  std::string T;
  if (Item.Settings.IsFrame) T += GetImageFrame(Item) + "\r\n";
  int32_t Inc = Item.Settings.Inclination % 360;
  const int32_t O = Item.Settings.Orientation;
  if (Inc == 0 && O >= 2 && O <= 8) {
    // The unit square of the image mapped onto the rectangle so that the stored rows
    // stand upright: turned and mirrored as the orientation says.
    const double Wp = std::fabs(W) * Kx, Hp = std::fabs(H) * Ky;
    const std::string L = PX(Item.X), B = PY(Item.Y + std::fabs(H));
    const std::string R = Fmt(XToPoints(Item.X) + Wp),
                      Tp = Fmt(YToPoints(FCurrentPage, Item.Y + std::fabs(H)) + Hp);
    static const char* const Forms[9] = {"",
                                         "",
                                         "-w 0 0 h R B",
                                         "-w 0 0 -h R T",
                                         "w 0 0 -h L T",
                                         "0 -h -w 0 R T",
                                         "0 -h w 0 L T",
                                         "0 h w 0 L B",
                                         "0 h -w 0 R B"};
    std::string M;
    for (const char* C = Forms[O]; *C; ++C) {
      switch (*C) {
        case 'w':
          M += Fmt(Wp);
          break;
        case 'h':
          M += Fmt(Hp);
          break;
        case 'L':
          M += L;
          break;
        case 'R':
          M += R;
          break;
        case 'B':
          M += B;
          break;
        case 'T':
          M += Tp;
          break;
        default:
          M += *C;
      }
    }
    T += "\r\nq\r\n" + M + " cm\r\n";
  } else if (Inc == 0) {
    T += "\r\nq\r\n" + Fmt(std::fabs(W) * Kx) + " 0 0 " + Fmt(std::fabs(H) * Ky) + " " +
         PX(Item.X) + " " + PY(Item.Y + std::fabs(H)) + " cm\r\n";
  } else {
    double A = DegreesToRadians(Inc);
    double DX = Item.X - Item.DisplayRect.Left, DY = Item.Y + H - Item.DisplayRect.Top;
    double D = std::hypot(DX, DY);
    double Tt = DY != 0 ? A + std::atan(DX / DY) : A + M_PI;
    double PXv = Item.DisplayRect.Left + D * std::sin(Tt),
           PYv = Item.DisplayRect.Top + D * std::cos(Tt);
    T += "\r\nq 1 0 0 1 " + PX(PXv) + " " + PY(PYv) + " cm\r" + Fmt(std::cos(A)) + " " +
         Fmt(std::sin(A)) + " " + Fmt(-std::sin(A)) + " " + Fmt(std::cos(A)) + " 0 0 cm\r" +
         Fmt(std::fabs(W) * Kx) + " " + Fmt(0) + " " + Fmt(0) + " " + Fmt(std::fabs(H) * Ky) +
         " 0 0 cm\r";
  }
  if (Item.Settings.Opacity < 100) T += AddOpacityState("", Item.Settings.Opacity) + "\r\n";
  T += "/" + Name + " Do\r\nQ";
  return T;
}

std::string TkvCustomPDFEngine::GetImageFrame(const TkvImageItem& Item) {
  double X0 = XToPoints(Item.DisplayRect.Left), Y0 = YToPoints(FCurrentPage, Item.DisplayRect.Top);
  double W = Item.DisplayRect.Width() * 72.0 / EngineScreenDPI,
         H = Item.DisplayRect.Height() * 72.0 / EngineScreenDPI;
  double Th = DegreesToRadians(Item.Settings.Inclination);
  double TRX = X0 + W * std::cos(Th), TRY = Y0 + W * std::sin(Th);
  double BLX = X0 + H * std::sin(Th), BLY = Y0 - H * std::cos(Th);
  double D = std::hypot(W, H), A = W == 0 ? Th - M_PI : Th - std::atan(H / W);
  double BRX = X0 + D * std::cos(A), BRY = Y0 + D * std::sin(A);
  auto P = [&](double X, double Y) { return Fmt(X) + " " + Fmt(Y); };
  std::string Path = P(X0, Y0) + " m " + P(BLX, BLY) + " l " + P(BRX, BRY) + " l " + P(TRX, TRY) +
                     " l " + P(X0, Y0) + " l ";
  std::string T;
  if (HasFill(Item.Brush)) {
    if (IsHatch(Item.Brush)) {
      T += "\r\nq\r\n/CSP cs " + ColorToPDFRGBText(Item.Brush.GetColor()) + " /" +
           GetHatchPatternName(Item.Brush.GetStyle()) + " scn\r\n" + Path + "\r\nh\r\nf\r\nQ";
    } else {
      T += "\r\nq\r\n" + GetCSForFill(ColorToPDFRGBText(Item.Brush.GetColor())) + "\r\n" + Path +
           "\r\nf\r\nQ";
    }
  }
  if (Item.Settings.IsFrame && HasPen(Item.Pen)) {
    T += "\r\nq\r\n" + GetDashAndLineStyle(Item.Pen.GetStyle()) +
         Fmt(Item.Pen.GetWidth() * 72.0 / EngineScreenDPI) + " w\r" +
         GetCSForStroke(ColorToPDFRGBText(Item.Pen.GetColor()));
    const TkvFrame& F = Item.Frame;
    if (F.IsLeft && F.IsRight && F.IsTop && F.IsBottom) {
      T += "\r\n" + Path + "\r\n s Q";
    } else {
      if (F.IsLeft) T += "\r\n" + P(BLX, BLY) + " m \r\n" + P(X0, Y0) + " l";
      if (F.IsTop) T += "\r\n" + P(X0, Y0) + " m \r\n" + P(TRX, TRY) + " l";
      if (F.IsRight) T += "\r\n" + P(TRX, TRY) + " m \r\n" + P(BRX, BRY) + " l";
      if (F.IsBottom) T += "\r\n" + P(BRX, BRY) + " m \r\n" + P(BLX, BLY) + " l";
      T += "\r\nS\r\nQ";
    }
  }
  return T;
}

// The name of an image object already written for this picture with the same output
// settings, or empty.
std::string TkvCustomPDFEngine::FindImageVariant(const TkvImageItem& Item, const TkvGraphic&,
                                                 bool Part) {
  if (Item.IndexNo < 0) return "";
  if (static_cast<int32_t>(FImageSettings.size()) <= Item.IndexNo)
    FImageSettings.resize(Item.IndexNo + 1);
  for (const TImageVariant& V : FImageSettings[Item.IndexNo]) {
    if (V.MaskIndex >= 0) continue;  // a masked variant shows something else
    const TkvImageSettings& A = V.Settings;
    const TkvImageSettings& B = Item.Settings;
    // A part of the picture matches only the same part: same size, frame and place in it,
    // over the same brush colour.
    if (V.Part != Part) continue;
    if (Part && (V.ImageWidth != Item.Width || V.ImageHeight != Item.Height ||
                 V.DisplayWidth != Item.DisplayRect.Width() ||
                 V.DisplayHeight != Item.DisplayRect.Height() ||
                 V.OffsetX != Item.X - Item.DisplayRect.Left ||
                 V.OffsetY != Item.Y - Item.DisplayRect.Top || A.Center != B.Center ||
                 A.Transparent != B.Transparent || V.Brush != Item.Brush.GetColor()))
      continue;
    if (A.OutputImageFormat != B.OutputImageFormat || A.ImagePixelFormat != B.ImagePixelFormat)
      continue;
    if (A.OutputImageFormat == ifJPEG && A.JPEGQuality != B.JPEGQuality) continue;
    return V.Name;
  }
  return "";
}

void TkvCustomPDFEngine::RenderImageItem(TkvImageItem& Item) {
  if (!(ItemsToRender & irImage)) return;
  TkvGraphic* G = GetImageResource(Item.IndexNo);
  if (!G || G->Empty()) return;
  // A mask without its source picture shows nothing: drawn as a picture it would cover
  // what lies below with black and white.
  if (G->CopyMode == SRCAND) return;
  // An item that shows a part of its picture (cut to its frame or centred in it) gets that
  // part, prepared as a bitmap; the whole picture would be squeezed into the item.
  const bool Part = ShowsPartOfPicture(Item);
  std::string Name = FindImageVariant(Item, *G, Part);
  if (Name.empty()) {
    if (Part) {
      if (G->Released()) return;
      std::unique_ptr<TBitmap> Shown = PrepareImageBitmap(Item);
      if (!Shown) return;
      TkvGraphicPtr P = TkvGraphic::AdoptBitmap(std::move(Shown));
      Name = WriteImageXObject(Item, *P, "");
    } else {
      Name = WriteWholePicture(*G, Item.Settings, false, G->Width(), G->Height(),
                               [&] { return EncodeImage(Item, *G, ""); });
      if (Name.empty()) return;
    }
    TImageVariant V;
    V.Settings = Item.Settings;
    V.ObjNo = FImageObjNo;
    V.Name = Name;
    V.ImageWidth = Item.Width;
    V.ImageHeight = Item.Height;
    V.Part = Part;
    V.DisplayWidth = Item.DisplayRect.Width();
    V.DisplayHeight = Item.DisplayRect.Height();
    V.OffsetX = Item.X - Item.DisplayRect.Left;
    V.OffsetY = Item.Y - Item.DisplayRect.Top;
    V.Brush = Item.Brush.GetColor();
    FImageSettings[Item.IndexNo].push_back(V);
    // The pixels are kept while only parts were written: the whole picture may follow.
    if (!Part) ReleaseWrittenPicture(*G);
  }
  Append(PlaceImage(Name, Item));
}

void TkvCustomPDFEngine::RenderMaskedImageItem(TkvImageItem& Source, TkvImageItem& Mask) {
  if (!(ItemsToRender & irImage)) return;
  TkvGraphic* G = GetImageResource(Source.IndexNo);
  TkvGraphic* M = GetImageResource(Mask.IndexNo);
  if (!G || G->Empty()) return;
  if (!M || M->Empty()) {
    RenderImageItem(Source);
    return;
  }
  // A variant of the source picture masked by this mask, written once.
  if (static_cast<int32_t>(FImageSettings.size()) <= Source.IndexNo)
    FImageSettings.resize(Source.IndexNo + 1);
  std::string Name;
  for (const TImageVariant& V : FImageSettings[Source.IndexNo])
    if (V.MaskIndex == Mask.IndexNo) Name = V.Name;
  if (Name.empty()) {
    if (G->Released() || M->Released()) return;
    // The mask as a stencil of one bit per pixel: 1 (white) is masked out, 0 painted; the
    // reader stretches it over the picture.
    std::vector<uint8_t> Rows = MaskRows(M->Bitmap());
    const bool Packing = CompressStreams();
    std::string Data(Rows.begin(), Rows.end());
    if (Packing) Data = Deflate(Data);
    const int32_t MaskNo = NewObjNo();
    WriteImageObject("/Type/XObject/Subtype/Image/Width " + std::to_string(M->Width()) +
                         "/Height " + std::to_string(M->Height()) +
                         "/ImageMask true/BitsPerComponent 1" +
                         (Packing ? "/Filter/FlateDecode" : ""),
                     std::vector<uint8_t>(Data.begin(), Data.end()), MaskNo);
    Name = WriteImageXObject(Source, *G, "/Mask " + ObjRef(MaskNo));
    TImageVariant V;
    V.Settings = Source.Settings;
    V.ObjNo = FImageObjNo;
    V.Name = Name;
    V.ImageWidth = Source.Width;
    V.ImageHeight = Source.Height;
    V.MaskIndex = Mask.IndexNo;
    FImageSettings[Source.IndexNo].push_back(V);
    if (Preferences.ProcessAfterEachPage) {
      G->ReleasePixels();
      M->ReleasePixels();
    }
  }
  Append(PlaceImage(Name, Source));
}

// Writes the picture of Item as a new image XObject (with the stencil mask entry given,
// if any) and answers its name; FImageObjNo receives its object number.
std::string TkvCustomPDFEngine::WriteImageXObject(TkvImageItem& Item, TkvGraphic& Picture,
                                                  const std::string& StencilMask) {
  return WriteEncodedImage(Picture.Width(), Picture.Height(), StencilMask,
                           EncodeImage(Item, Picture, StencilMask));
}

std::string TkvCustomPDFEngine::WriteEncodedImage(int32_t Width, int32_t Height,
                                                  const std::string& StencilMask,
                                                  const TEncodedImage& E) {
  std::string Name = NewImageName();
  const int32_t No = NewObjNo();
  FImageObjNo = No;
  std::string Mask;
  if (E.SoftMask) {
    const int32_t MaskNo = NewObjNo();
    WriteImageObject(E.MaskDictionary, E.MaskData, MaskNo);
    Mask = "/SMask " + ObjRef(MaskNo);
  }
  WriteImageObject("/Type/XObject/Subtype/Image/Name/" + Name + "/Width " + std::to_string(Width) +
                       "/Height " + std::to_string(Height) + StencilMask + E.Before + Mask +
                       E.After,
                   E.Data, No);
  return Name;
}

// The image object of a picture coded as the item's settings ask, without its name.
TkvCustomPDFEngine::TEncodedImage TkvCustomPDFEngine::EncodeImage(TkvImageItem& Item,
                                                                  TkvGraphic& Picture,
                                                                  const std::string& StencilMask) {
  TkvGraphic* G = &Picture;
  TEncodedImage E;
  TkvPNGInfo Png;
  if (G->Kind() == TkvGraphic::gkPNG && Item.Settings.OutputImageFormat == ifBMP)
    Png = ReadPNGInfo(G->PNGData().data(), G->PNGData().size());
  if (Png.Ok) {
    // The PNG's compressed rows as they are, undone by the PNG predictors.
    std::string Parms = "/DecodeParms <</Predictor 15/Colors " + std::to_string(Png.Colors) +
                        "/BitsPerComponent " + std::to_string(Png.BitsPerComponent) +
                        "/Columns " + std::to_string(Png.Width) + ">>";
    E.Before = "/BitsPerComponent " + std::to_string(Png.BitsPerComponent) +
               (Png.Colors == 1 ? "/ColorSpace/DeviceGray" : "/ColorSpace/DeviceRGB") +
               "/Filter/FlateDecode" + Parms;
    E.Data = std::move(Png.ImageData);
    return E;
  }
  if (G->Kind() == TkvGraphic::gkJPEG && Item.Settings.OutputImageFormat != ifCCITT3 &&
      Item.Settings.OutputImageFormat != ifCCITT4) {
    // JPEG data as they are: the colour space follows the component count.
    E.Before = JPEGImageEntries(G->JPEGInfo());
    E.Data = G->JPEGData();
    return E;
  }
  TBitmap& B = G->Bitmap();
  std::unique_ptr<TBitmap> Flat;
  if (G->Transparent() && !StencilMask.empty()) {
    // The stencil decides what shows; the picture's own alpha would override it.
    Flat = OpaqueCopy(B);
  } else if (G->Transparent() && (PDFVersion == PDFA_VER1B || WriterOptions.OpaqueImages)) {
    // PDF/A-1 forbids soft masks, and a writer may want opaque pictures only: the
    // picture is composed over white instead.
    Flat = OpaqueCopy(B);
  } else if (G->Transparent()) {
    // The picture's own colours with its alpha as an 8-bit soft mask, so that soft
    // edges and half-transparent areas stay as they are.
    E.SoftMask = true;
    std::string Alpha = Deflate(AlphaToSoftMask(B));
    E.MaskDictionary = "/Type/XObject/Subtype/Image/Width " + std::to_string(G->Width()) +
                       "/Height " + std::to_string(G->Height()) +
                       "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode";
    E.MaskData.assign(Alpha.begin(), Alpha.end());
  }
  // The picture reduced to the colour depth asked for (nearest palette colour).
  TBitmap* Colour = Flat ? Flat.get() : &B;
  TBitmap Reduced;
  const TkvOutputImageFormat Format = Item.Settings.OutputImageFormat;
  const bool Fax = Format == ifCCITT3 || Format == ifCCITT4;
  // Fax codes carry one bit per pixel: the picture is reduced to two colours first.
  const TPixelFormat Depth = Fax ? pf1bit : Item.Settings.ImagePixelFormat;
  if (Depth != pfDevice && Depth != pf24bit && Depth != pf32bit && Depth != pfCustom) {
    Reduced.Assign(*Colour);
    Reduced.SetPixelFormat(Depth);
    Colour = &Reduced;
  }
  if (Colour->GetPixelFormat() == pf1bit) {
    // Two colours: one bit per pixel, never widened to 24 bits.
    E.Before = BilevelImage(*Colour, E.Data, Fax ? (Format == ifCCITT3 ? 3 : 4) : 0,
                            WriterOptions.G4FlushAtEight);
    // A picture the fax coder cannot take is stored losslessly instead, and the caller told.
    if (Fax && E.Before.find("/CCITTFaxDecode") == std::string::npos && OnErrorMessage)
      OnErrorMessage("A picture could not be fax-coded; it is stored with deflated rows");
  } else if (Format != ifJPEG) {
    // Lossless rows for every format but JPEG: the formats the writer has no coder for
    // are stored this way rather than in a lossy one, and the caller is told.
    if (Format != ifBMP && OnErrorMessage)
      OnErrorMessage(
          "The image format asked for is not written by the PDF writer; the picture is "
          "stored with deflated rows");
    std::string Rows = Deflate(BitmapToRGBStream(*Colour));
    E.Before = "/BitsPerComponent 8/ColorSpace/DeviceRGB";
    E.After = "/Filter/FlateDecode";
    E.Data.assign(Rows.begin(), Rows.end());
  } else {
    E.Before = "/BitsPerComponent 8/ColorSpace/DeviceRGB";
    E.After = "/Filter/DCTDecode";
    E.Data = BitmapToJPEGStream(*Colour, Item.Settings.JPEGQuality);
  }
  return E;
}

// The entries of an image dictionary for JPEG data passed through: the colour space
// follows the component count.
std::string TkvCustomPDFEngine::JPEGImageEntries(const TkvJPEGInfo& J) {
  std::string CS = J.Components == 1   ? "/DeviceGray"
                   : J.Components == 4 ? "/DeviceCMYK"
                                       : "/DeviceRGB";
  std::string Decode = J.Components == 4 && J.AdobeInverted ? "/Decode [1 0 1 0 1 0 1 0]" : "";
  return "/BitsPerComponent 8/ColorSpace" + CS + Decode + "/Filter/DCTDecode";
}

namespace {

// Whether two items' settings code a picture alike.
bool SameCoding(const TkvImageSettings& A, const TkvImageSettings& B) {
  return A.OutputImageFormat == B.OutputImageFormat && A.ImagePixelFormat == B.ImagePixelFormat &&
         (A.OutputImageFormat != ifJPEG || A.JPEGQuality == B.JPEGQuality);
}

}  // namespace

std::string TkvCustomPDFEngine::WriteWholePicture(TkvGraphic& G,
                                                  const TkvImageSettings& Settings, bool Stream,
                                                  int32_t Width, int32_t Height,
                                                  const std::function<TEncodedImage()>& Encode) {
  // A picture drawn again: its object written again from what was coded the first time.
  if (const TEncodedImage* Stored = StoredImage(G, Settings, Stream))
    return WriteEncodedImage(Width, Height, "", *Stored);
  if (G.Released()) return "";
  TEncodedImage E = Encode();
  std::string Name = WriteEncodedImage(Width, Height, "", E);
  if (G.DrawnAgain) StoreImage(G, Settings, Stream, std::move(E));
  return Name;
}

const TkvCustomPDFEngine::TEncodedImage* TkvCustomPDFEngine::StoredImage(
    const TkvGraphic& G, const TkvImageSettings& Settings, bool Stream) const {
  if (!G.DrawnAgain) return nullptr;
  auto It = FStoredImages.find(&G);
  if (It == FStoredImages.end() || It->second.Stream != Stream ||
      (!Stream && !SameCoding(It->second.Settings, Settings)))
    return nullptr;
  return &It->second.Image;
}

void TkvCustomPDFEngine::StoreImage(const TkvGraphic& G, const TkvImageSettings& Settings,
                                    bool Stream, TEncodedImage&& E) {
  if (FStoredImages.count(&G)) return;
  const size_t Size = E.Size();
  if (Size > kMostStoredImageBytes - std::min(FStoredImageBytes, kMostStoredImageBytes)) return;
  FStoredImageBytes += Size;
  FStoredImages.emplace(&G, TStoredImage{Settings, Stream, std::move(E)});
}

void TkvCustomPDFEngine::ReleaseWrittenPicture(TkvGraphic& G) {
  if (!Preferences.ProcessAfterEachPage || G.Released()) return;
  // A picture drawn again keeps its pixels to the page's end: other items of the page may
  // show it yet, with settings nothing was stored for.
  if (G.DrawnAgain) {
    FReleaseAtPageEnd.push_back(&G);
    return;
  }
  G.ReleasePixels();
}

void TkvCustomPDFEngine::ReleasePicturesOfPage() {
  for (TkvGraphic* G : FReleaseAtPageEnd) G->ReleasePixels();
  FReleaseAtPageEnd.clear();
}

bool TkvCustomPDFEngine::CanWriteAgain(const TkvGraphic& G) const {
  if (!G.Released()) return true;
  auto It = FStoredImages.find(&G);
  return It != FStoredImages.end() &&
         (It->second.Stream || SameCoding(It->second.Settings, ImageSettings));
}

// JPEG data passed through; the same resource drawn again is placed, not written again.
void TkvCustomPDFEngine::RenderImageStreamItem(TkvImageStream& Item) {
  if (!(ItemsToRender & irImage)) return;
  TkvGraphic* G = GetImageResource(Item.IndexNo);
  if (!G) return;
  TkvImageItem Temp;
  Temp.X = Item.X;
  Temp.Y = Item.Y;
  Temp.Width = Item.Width;
  Temp.Height = Item.Height;
  Temp.IndexNo = Item.IndexNo;
  Temp.Settings = Item.Settings;
  Temp.DisplayRect = Item.DisplayRect;
  if (G->Kind() != TkvGraphic::gkJPEG) {
    // A picture that is no JPEG has no bytes to pass through: it is written as any image,
    // whole over the item's rectangle as the JPEG would be.
    Temp.Brush = Item.Brush;
    Temp.Settings.Stretch = true;
    RenderImageItem(Temp);
    return;
  }
  Temp.Settings.OutputImageFormat = ifJPEG;
  Temp.Settings.JPEGQuality = 0;  // a variant of its own: the data as they came
  Temp.DisplayRect = Item.DisplayRect;
  std::string Name = FindImageVariant(Temp, *G, false);
  if (Name.empty()) {
    Name = WriteWholePicture(*G, Temp.Settings, true, Item.ImageWidth, Item.ImageHeight, [&] {
      TEncodedImage E;
      E.Before = JPEGImageEntries(G->JPEGInfo());
      E.Data = G->JPEGData();
      return E;
    });
    if (Name.empty()) return;
    TImageVariant V;
    V.Settings = Temp.Settings;
    V.ObjNo = FImageObjNo;
    V.Name = Name;
    FImageSettings[Item.IndexNo].push_back(V);
    ReleaseWrittenPicture(*G);
  }
  Append(PlaceImage(Name, Temp));
}

}  // namespace vellumo::kvexport

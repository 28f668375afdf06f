// TkvPDPageDrawing: the drawing interface of one page, in the manner of a 2-D canvas. It
// never edits the page's content: each SetRenderMode opens a drawing layer, a new content
// stream under or over the existing content, each side wrapped in q/Q, and the operations
// append to the current layer through a TkvPDContentWriter. Positions have their vertical
// coordinate measured from the top of the shown page (PDF units). Colours are platform
// colour values; clNone means "no colour" (nothing painted with it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/page/draw/PDContentWriter.h"
#include "platform/graphics/Canvas.h"

namespace vellumo {

class TkvPDPage;
class TkvPDRect;

enum TRenderMode : uint8_t { rmUnderLay, rmOverLay };

struct TPDPoint {
  double X = 0;
  double Y = 0;
};
using TPDPoints = std::vector<TPDPoint>;

// One figure of a poly-shape: its pen, brush and points.
struct TkvPolyShape {
  TPen Pen;
  TBrush Brush;
  TPDPoints Points;
};

class TkvPolyShapeItem {
 public:
  std::vector<std::unique_ptr<TkvPolyShape>>& GetShapes() { return FShapes; }
  bool GetFillAlternate() const { return FFillAlternate; }
  void SetFillAlternate(bool V) { FFillAlternate = V; }

 private:
  std::vector<std::unique_ptr<TkvPolyShape>> FShapes;
  bool FFillAlternate = false;
};

// Points with a type each: 6 move, 2 and 3 line, 4 Bezier (with the next two points).
class TkvPolyDrawItem {
 public:
  const TBrush& GetBrush() const { return FBrush; }
  void SetBrush(const TBrush& V) { FBrush = V; }
  const TPen& GetPen() const { return FPen; }
  void SetPen(const TPen& V) { FPen = V; }
  int32_t GetNoPoints() const { return FNoPoints; }
  void SetNoPoints(int32_t V) { FNoPoints = V < 0 ? 0 : V; }
  void SetPoints() {
    FOperations.resize(static_cast<size_t>(FNoPoints));
    FPoints.resize(static_cast<size_t>(FNoPoints));
  }
  std::vector<uint8_t>& GetOperations() { return FOperations; }
  TPDPoints& GetPoints() { return FPoints; }

 private:
  TBrush FBrush;
  TPen FPen;
  int32_t FNoPoints = 0;
  std::vector<uint8_t> FOperations;
  TPDPoints FPoints;
};

class TkvPolyPolygonItem {
 public:
  const TBrush& GetBrush() const { return FBrush; }
  void SetBrush(const TBrush& V) { FBrush = V; }
  const TPen& GetPen() const { return FPen; }
  void SetPen(const TPen& V) { FPen = V; }
  int32_t GetNoPoly() const { return FNoPoly; }
  void SetNoPoly(int32_t V) { FNoPoly = V < 0 ? 0 : V; }
  bool GetFillAlternate() const { return FFillAlternate; }
  void SetFillAlternate(bool V) { FFillAlternate = V; }
  void SetNoPoints() { FNoPoints.resize(static_cast<size_t>(FNoPoly)); }
  std::vector<int32_t>& GetNoPoints() { return FNoPoints; }
  void SetPoints();
  TPDPoints& GetPointList() { return FPoints; }
  // The point at Position when it is below the number of points; Result stays otherwise.
  void GetPoints(int32_t Position, TPDPoint& Result) const;

 private:
  TBrush FBrush;
  TPen FPen;
  int32_t FNoPoly = 0;
  bool FFillAlternate = false;
  std::vector<int32_t> FNoPoints;
  TPDPoints FPoints;
};

class TkvPDPageDrawing {
 public:
  TkvPDPageDrawing(TkvPDDrawResources& ARes, TkvPDPage& APage);
  ~TkvPDPageDrawing();
  TkvPDPageDrawing(const TkvPDPageDrawing&) = delete;
  TkvPDPageDrawing& operator=(const TkvPDPageDrawing&) = delete;

  // Opens a new layer under or over the page's content and makes it current.
  void SetRenderMode(TRenderMode RenderMode);
  // Writes the current layer's stream (compressed once); drawing may go on after it.
  void Finish();
  TkvPDContentWriter* GetCurrentCS() const { return FCurrentCS.get(); }
  TkvPDPage& GetPage() const { return FPage; }

  // Paths and state; Y from the top of the page (isNative: PDF units from the bottom).
  void MoveTo(double AX, double AY, bool isNative = false);
  void LineTo(double AX, double AY, bool isNative = false);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3,
               bool isNative = false);
  void Rectangle(double X1, double Y1, double X2, double Y2);
  void ClosePath();
  void EndPath();
  void StrokePath();
  void FillPath();
  void FillAndStrokePath();
  void CloseAndStrokePath();
  void CloseFillAndStrokePath();
  void SetPenColor(uint8_t AR, uint8_t AG, uint8_t AB);
  void SetBrushColor(uint8_t AR, uint8_t AG, uint8_t AB);
  void SetPenWidth(double AValue);
  void SetOpacity(int32_t AStrokeValue, int32_t AFillValue);
  void SetTextRenderMode(TTextRenderMode AValue);
  void SetEvenOddFillMode(bool AValue);
  void SetDashPattern(TPenStyle aPenStyle, TkvPenJoinStyle aPenJoinStyle,
                      TkvPenCapStyle aPenCapStyle);
  void SetBrushStyle(TBrushStyle aBrush);

  // Text and images.
  void TextOut(const std::string& Text, const TkvFont& AFont, double AX, double AY,
               TkvWritingMode AWritingMode = wmHorizontal, int32_t AAngle = 0);
  // aClipRect: Left, Top, Right, Bottom with Top and Bottom from the top of the page.
  void TextOut(const std::string& Text, const TkvFont& AFont, double AX, double AY,
               const TkvPDRect& aClipRect, TkvWritingMode AWritingMode = wmHorizontal,
               int32_t AAngle = 0);
  void UniCodeTextOut(const std::u16string& Text, TkvFont& AFont, double AX, double AY,
                      TkvWritingMode AWritingMode = wmHorizontal, int32_t AAngle = 0);
  void InsertImage(double AX, double AY, TStream& AStream, TkvOutFormat AImageFormat,
                   bool AInLine, double AWidth, double AHeight, int32_t AAngle,
                   TkvImageOutFormat OutFormat);

  // Shapes; opacities are percentages.
  void DrawLine(double aX1, double aY1, double aX2, double aY2, const TPen* APen,
                int32_t aOpacityStroke, int32_t aOpacityFill);
  void DrawLine(double aX1, double aY1, double aX2, double aY2, double aPenWidth,
                TColor aPenColor, int32_t aOpacityStroke, int32_t aOpacityFill);
  void DrawRectangle(double aX1, double aY1, double aX2, double aY2, const TPen* APen,
                     const TBrush* aBrush, int32_t aOpacityStroke, int32_t aOpacityFill);
  void DrawRectangle(double aX1, double aY1, double aX2, double aY2, double aPenWidth,
                     TColor aPenColor, TColor aBrushColor, int32_t aOpacityStroke,
                     int32_t aOpacityFill);
  void DrawEllipse(double aCenterX, double aCenterY, double aMajorRadius, double aMinorRadius,
                   const TPen* APen, const TBrush* aBrush, int32_t aOpacityStroke,
                   int32_t aOpacityFill);
  void DrawEllipse(double aCenterX, double aCenterY, double aMajorRadius, double aMinorRadius,
                   double aPenWidth, TColor aPenColor, TColor aBrushColor, int32_t aOpacityStroke,
                   int32_t aOpacityFill);
  void DrawPolygon(double aCenterX, double aCenterY, double aSideLength, int32_t aNumOfSides,
                   double aPenWidth, TColor aPenColor, TColor aFillColor, int32_t aOpacityStroke,
                   int32_t aOpacityFill);
  void DrawPolygon(const TPDPoints& Points, double aPenWidth, TColor aPenColor,
                   TColor aFillColor, int32_t aOpacityStroke, int32_t aOpacityFill);
  void DrawPolygon(const TPDPoints& Points, const TPen* APen, const TBrush* aBrush,
                   int32_t aOpacityStroke, int32_t aOpacityFill);
  void DrawPolyline(const TPen* APen, const TBrush* aBrush, int32_t aOpacityStroke,
                    int32_t aOpacityFill, const TPDPoints& Points);
  void DrawPolyBezier(const TPDPoints& Points, const TPen* APen);
  void DrawArc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
               double Y4, const TPen* APen);
  void DrawChord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                 double Y4, const TPen* APen, const TBrush* aBrush, int32_t aOpacityStroke,
                 int32_t aOpacityFill);
  void DrawPie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
               double Y4, const TPen* APen, const TBrush* aBrush, int32_t aOpacityStroke,
               int32_t aOpacityFill);
  void DrawRoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                     const TPen* APen, const TBrush* aBrush, int32_t aOpacityStroke,
                     int32_t aOpacityFill);
  void DrawPolyPolygon(TkvPolyPolygonItem& AObject);
  void DrawPolyPolyline(TkvPolyShapeItem& AObject, bool IsClosed);
  void PolyDraw(TkvPolyDrawItem& AObject);

 private:
  TkvPDContentWriter& CS();
  double Flip(double Y) const;
  void PenSettings(const TPen* APen, bool WidthFirst);
  void BrushSettings(const TBrush* aBrush);
  void SetColor(TColor C, bool Pen);
  void PaintP1(bool Pen, bool Brush);
  void PaintP2(bool Pen, bool Brush);
  void PaintC(TColor PenColor, TColor BrushColor);
  void EllipsePath(double cx, double cy, double rx, double ry);
  void PointPath(const TPDPoints& Points, size_t First, size_t Count, bool Closed);
  // The arc of the ellipse in (X1, Y1)-(X2, Y2) from the direction of (X3, Y3) to that of
  // (X4, Y4); Pie: the start is joined to the centre first.
  void ArcPath(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
               double Y4, bool Pie, double& StartX, double& StartY, double& CX, double& CY);
  // A chord (the arc closed by a line to its start) or a pie (closed through the centre),
  // stroked and filled even-odd with the pen, brush and opacities.
  void DrawClosedArc(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                     double X4, double Y4, bool Pie, const TPen* APen, const TBrush* aBrush,
                     int32_t aOpacityStroke, int32_t aOpacityFill);

  TkvPDDrawResources& FRes;
  TkvPDPage& FPage;
  std::unique_ptr<TkvPDContentWriter> FCurrentCS;
};

// Visible: given, not clear, and with a colour.
bool kvPenVisible(const TPen* APen);
bool kvBrushVisible(const TBrush* aBrush);

}  // namespace vellumo

// TkvPDState: one level of the graphics state of a content run (CTM, page box
// and resolution, colours and colour spaces, line parameters, text state and
// position, the path under construction). The interpreter pushes a copy for q
// (Save) and pops it for Q (Restore); every device call receives the current
// state. The save stack is a chain through FSaved, newest first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/objects/kvObject.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDMatrix.h"
#include "pdf/page/graphics/PDPath.h"

namespace vellumo {

class TkvPDRect;
class TkvPDFontIntf;
class TkvPDPattern;

using TkvDashArray = std::vector<float>;

class TkvPDState : public TkvObject {
 public:
  // PageBox nullptr gives the box (0, 0, 850, 1191).
  TkvPDState(double hDPI, double vDPI, int32_t aRotate, const TkvPDRect* PageBox);
  ~TkvPDState() override;
  // The path and both matrices are owned through raw pointers. A memberwise copy would leave two
  // states freeing the same objects, so duplicates are made through Copy or Save instead.
  TkvPDState(const TkvPDState&) = delete;
  TkvPDState& operator=(const TkvPDState&) = delete;

  // A new state taking over this one's values (the caller owns it).
  TkvPDState* Copy() const;
  // Copy, linked to this state; returns the new current state.
  TkvPDState* Save();
  // Frees this state and returns the saved one, carrying the path, the current
  // point and the line start over; returns this when nothing is saved.
  TkvPDState* Restore();
  // Tests the link, not the depth. FSaved and FSaveDepth describe the same chain and have to
  // change together, or this and GetSaveDepth would disagree.
  bool HasSaves() const { return FSaved != nullptr; }
  // Number of saved levels below this state.
  int GetSaveDepth() const { return FSaveDepth; }

  void ConcatCTM(const TkvPDMatrix& Matrix);
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void ClosePath();
  void ClearPath();
  // Sets the line start alone; the current point in FCurX and FCurY stays where it is and has to
  // be moved separately when the two should agree.
  void TextSetPos(double Tx, double Ty) {
    FLineX = Tx;
    FLineY = Ty;
  }
  void TextMoveTo(double Tx, double Ty);
  // Moves only the current point. The line start is kept, so a later line move can still be
  // measured from the beginning of the line, however far the text has advanced.
  void TextShift(double Tx, double Ty) {
    FCurX += Tx;
    FCurY += Ty;
  }
  // The offset is added as it comes, with no matrix applied and no change to the path, so the
  // caller must give it in the units of FCurX and FCurY.
  void Shift(double Dx, double Dy) {
    FCurX += Dx;
    FCurY += Dy;
  }
  // FCTM is dereferenced without a test, so a state must have its matrix before this is called.
  void Transform(double X1, double Y1, double& X2, double& Y2) const { FCTM->Apply(X1, Y1, X2, Y2); }
  void TransformDelta(double X1, double Y1, double& X2, double& Y2) const {
    FCTM->ApplyDelta(X1, Y1, X2, Y2);
  }
  // Uses the text matrix alone. The CTM has no part in it, so a distance meant for the device
  // still has to pass through TransformDelta.
  void TextTransformDelta(double X1, double Y1, double& X2, double& Y2) const {
    FTextMatrix->ApplyDelta(X1, Y1, X2, Y2);
  }
  std::unique_ptr<TkvPDMatrix> GetFontTransMatrix() const;
  double GetTransformedFontSize() const;

  // Hands out a copy of the array, which the caller may change without touching the state. Length
  // is the stored count, not Dash.size().
  void GetLineDash(TkvDashArray& Dash, int32_t& Length, double& Start) const {
    Dash = FLineDash;
    Length = FLineLength;
    Start = FLineStart;
  }
  void SetLineDash(const TkvDashArray& Dash, int32_t Length, double Start);

  void GetFillColor(TkvColor& C) const { C = FFillColor; }
  void GetStrokeColor(TkvColor& C) const { C = FStrokeColor; }
  // The reference points into this state. Restore frees the state, so copy the colour if it is
  // needed after that.
  const TkvColor& GetFillColor() const { return FFillColor; }
  const TkvColor& GetStrokeColor() const { return FStrokeColor; }
  void SetFillColor(const TkvColor& Value) { FFillColor = Value; }
  // Only the first four components change.
  void SetStrokeColor(const TkvColor& Value);
  void GetFillGray(int64_t& G) const;
  void GetFillRGB(TkvRGB& RGB) const;
  void GetFillCMYK(TkvCMYK& CMYK) const;
  void GetStrokeGray(int64_t& G) const;
  void GetStrokeRGB(TkvRGB& RGB) const;
  void GetStrokeCMYK(TkvCMYK& CMYK) const;

  // No ownership passes to the caller, and the pointer goes stale once SetFillColorSpace replaces
  // an owned space.
  TkvPDColorSpace* GetFillColorSpace() const { return FFillColorSpace; }
  TkvPDColorSpace* GetStrokeColorSpace() const { return FStrokeColorSpace; }
  // Frees the present space when it is owned; the owned flag is the caller's to set.
  void SetFillColorSpace(TkvPDColorSpace* Value);
  void SetStrokeColorSpace(TkvPDColorSpace* Value);
  bool GetFillCSOwned() const { return FFillCSOwned; }
  bool GetStrokeCSOwned() const { return FStrokeCSOwned; }
  // Call this after SetFillColorSpace, not before: that method decides by the flag whether to free
  // the old space, so setting it early would apply the new space's ownership to the old one.
  void SetFillCSOwned(bool V) { FFillCSOwned = V; }
  void SetStrokeCSOwned(bool V) { FStrokeCSOwned = V; }

  TkvPDPath* GetPath() const { return FPath; }
  bool IsCurrentPath() const { return FPath->IsPath(); }
  bool IsCurrentPoint() const { return FPath->IsCurrentPoint(); }
  bool GetSavedStateNeeded() const { return FSavedStateNeeded; }
  void SetSavedStateNeeded(bool V) { FSavedStateNeeded = V; }

  int32_t GetLineJoin() const { return FLineJoin; }
  void SetLineJoin(int32_t V) { FLineJoin = V; }
  double GetLineWidth() const { return FLineWidth; }
  void SetLineWidth(double V) { FLineWidth = V; }
  int32_t GetLineCap() const { return FLineCap; }
  void SetLineCap(int32_t V) { FLineCap = V; }
  double GetMiterLimit() const { return FMiterLimit; }
  void SetMiterLimit(double V) { FMiterLimit = V; }
  double GetFlatness() const { return FFlatness; }
  void SetFlatness(double V) { FFlatness = V; }
  double GetFillOpacity() const { return FFillOpacity; }
  void SetFillOpacity(double V) { FFillOpacity = V; }
  double GetStrokeOpacity() const { return FStrokeOpacity; }
  void SetStrokeOpacity(double V) { FStrokeOpacity = V; }
  double GethDPI() const { return FhDPI; }
  double GetvDPI() const { return FvDPI; }
  double GetPageWidth() const { return FPageWidth; }
  double GetPageHeight() const { return FPageHeight; }
  double GetX1() const { return FX1; }
  double GetY1() const { return FY1; }
  double GetX2() const { return FX2; }
  double GetY2() const { return FY2; }
  double GetLineX() const { return FLineX; }
  double GetLineY() const { return FLineY; }
  double GetCurX() const { return FCurX; }
  double GetCurY() const { return FCurY; }
  TkvPDMatrix* GetCTM() const { return FCTM; }
  TkvPDMatrix* GetTextMatrix() const { return FTextMatrix; }
  double GetFontSize() const { return FFontSize; }
  void SetFontSize(double V) { FFontSize = V; }
  TkvPDFontIntf* GetFont() const { return FFont; }
  void SetFont(TkvPDFontIntf* V) { FFont = V; }
  double GetWordSpace() const { return FWordSpace; }
  void SetWordSpace(double V) { FWordSpace = V; }
  double GetCharSpace() const { return FCharSpace; }
  void SetCharSpace(double V) { FCharSpace = V; }
  double GetCurCharW() const { return FCurCharW; }
  void SetCurCharW(double V) { FCurCharW = V; }
  bool GetStrokeAdjust() const { return FStrokeAdjust; }
  void SetStrokeAdjust(bool V) { FStrokeAdjust = V; }
  // A factor that starts at 1.0, whereas the Tz operator counts in percent: an operand of 80
  // corresponds to 0.8 here.
  double GetHorizScaling() const { return FHorizScaling; }
  void SetHorizScaling(double V) { FHorizScaling = V; }
  bool GetFillOverprint() const { return FFillOverprint; }
  void SetFillOverprint(bool V) { FFillOverprint = V; }
  bool GetStrokeOverPrint() const { return FStrokeOverPrint; }
  void SetStrokeOverPrint(bool V) { FStrokeOverPrint = V; }
  double GetRender() const { return FRender; }
  void SetRender(double V) { FRender = V; }
  double GetLeading() const { return FLeading; }
  void SetLeading(double V) { FLeading = V; }
  double GetRise() const { return FRise; }
  void SetRise(double V) { FRise = V; }
  TkvPDPattern* GetFillPattern() const { return FFillPattern; }
  void SetFillPattern(TkvPDPattern* V) { FFillPattern = V; }
  TkvPDPattern* GetStrokePattern() const { return FStrokePattern; }
  void SetStrokePattern(TkvPDPattern* V) { FStrokePattern = V; }
  int32_t GetRotate() const { return FRotate; }
  // Stored untyped, so whoever reads it must cast back to exactly the type that was set; nothing
  // here can check that. The same goes for FSMaskState.
  void* GetPatternParentTransform() const { return FPatternParentTransform; }
  void SetPatternParentTransform(void* V) { FPatternParentTransform = V; }
  void* GetSMaskStateRef() const { return FSMaskState; }
  void SetSMaskStateRef(void* V) { FSMaskState = V; }
  int32_t GetPageNumber() const { return FPageNumber; }
  void SetPageNumber(int32_t V) { FPageNumber = V; }

 private:
  // For members only: FPath, FCTM and FTextMatrix are still null after it, so they have to be
  // filled in before IsCurrentPath or Transform can work.
  TkvPDState() = default;

  TkvPDPath* FPath = nullptr;  // owned
  bool FSavedStateNeeded = false;
  int32_t FLineJoin = 0;
  TkvDashArray FLineDash;
  int32_t FLineLength = 0;
  // The offset into the dash pattern at which a stroke begins, returned as Start by GetLineDash.
  // It is unrelated to the text line start in FLineX and FLineY.
  double FLineStart = 0;
  double FLineWidth = 1.0;
  int32_t FLineCap = 0;
  double FMiterLimit = 10.0;
  double FFillOpacity = 1.0;
  double FFlatness = 1.0;
  double FvDPI = 72, FhDPI = 72;
  double FPageWidth = 0, FPageHeight = 0;
  double FX1 = 0, FY1 = 0, FX2 = 0, FY2 = 0;
  double FLineX = 0, FLineY = 0;
  double FCurX = 0, FCurY = 0;
  TkvPDMatrix* FCTM = nullptr;         // owned
  TkvPDMatrix* FTextMatrix = nullptr;  // owned
  double FFontSize = 0;
  TkvPDFontIntf* FFont = nullptr;
  double FWordSpace = 0, FCharSpace = 0;
  double FCurCharW = 0;
  bool FStrokeAdjust = false;
  double FHorizScaling = 1.0;
  bool FFillOverprint = false, FStrokeOverPrint = false;
  double FRender = 0;
  double FLeading = 0;
  double FStrokeOpacity = 1.0;
  TkvPDPattern* FFillPattern = nullptr;
  TkvPDColorSpace* FStrokeColorSpace = nullptr;
  TkvPDColorSpace* FFillColorSpace = nullptr;
  TkvColor FFillColor;
  TkvColor FStrokeColor;
  TkvPDPattern* FStrokePattern = nullptr;
  double FRise = 0;
  TkvPDState* FSaved = nullptr;
  int FSaveDepth = 0;
  // Both start true, so a space that is set without touching the flag counts as owned and is freed
  // when it is replaced. A space shared with another holder needs the flag cleared.
  bool FFillCSOwned = true, FStrokeCSOwned = true;
  int32_t FRotate = 0;
  void* FPatternParentTransform = nullptr;
  void* FSMaskState = nullptr;
  int32_t FPageNumber = 0;
};

}  // namespace vellumo

/*
 * Keeps the graphics state that drawing operators change: the page-to-device matrix, colours, line
 * and text settings, and the path being built. Saved states form a linked stack through FSaved:
 * Save returns a copy that sits on top of the current state, and Restore deletes the top and
 * returns the one below, so callers must go on with the pointer they get back. Each state has its
 * own path, CTM and text matrix, while a copy borrows the colour spaces of its source, which must
 * outlive that use.
 */
#include "pdf/page/device/PDState.h"

#include <cmath>

#include "pdf/core/document/PDRect.h"

namespace vellumo {

TkvPDState::TkvPDState(double hDPI, double vDPI, int32_t aRotate, const TkvPDRect* PageBox)
    : FvDPI(vDPI), FhDPI(hDPI) {
  if (PageBox) {
    FX1 = PageBox->GetLeft();
    FY1 = PageBox->GetTop();
    FX2 = PageBox->GetRight();
    FY2 = PageBox->GetBottom();
  } else {
    FX1 = 0;
    FY1 = 0;
    FX2 = 850;
    FY2 = 1191;
  }
  // The matrices and page sizes below need FX1 <= FX2 and FY1 <= FY2, whichever corners the box
  // names first.
  if (FX1 > FX2) std::swap(FX1, FX2);
  if (FY1 > FY2) std::swap(FY1, FY2);
  // Page units are 1/72 inch, so 144 dpi gives a factor of 2 and a 612 by 792 box becomes 1224 by
  // 1584 pixels.
  const double H = hDPI / 72, V = vDPI / 72;
  FRotate = aRotate;
  FCTM = new TkvPDMatrix();
  // Each matrix turns the page and then shifts it so that the box starts at 0, 0 on the device.
  // For 90, x' = H * (y - FY1) and y' = V * (FX2 - x), which swaps width and height: the 612 by
  // 792 box at 144 dpi becomes 1584 by 1224. Values other than 90, 180 and 270 are drawn
  // unrotated.
  switch (aRotate) {
    case 90:
      FCTM->SetValues(0, -V, H, 0, -H * FY1, V * FX2);
      FPageWidth = (FY2 - FY1) * H;
      FPageHeight = (FX2 - FX1) * V;
      break;
    case 180:
      FCTM->SetValues(-H, 0, 0, -V, H * FX2, V * FY2);
      FPageWidth = (FX2 - FX1) * H;
      FPageHeight = (FY2 - FY1) * V;
      break;
    case 270:
      FCTM->SetValues(0, V, -H, 0, H * FY2, -V * FX1);
      FPageWidth = (FY2 - FY1) * H;
      FPageHeight = (FX2 - FX1) * V;
      break;
    default:
      FCTM->SetValues(H, 0, 0, V, -H * FX1, -V * FY1);
      FPageWidth = (FX2 - FX1) * H;
      FPageHeight = (FY2 - FY1) * V;
      break;
  }
  FStrokeColorSpace = new TkvPDDeviceGrayColorSpace();
  FFillColorSpace = new TkvPDDeviceGrayColorSpace();
  FTextMatrix = new TkvPDMatrix();
  FPath = new TkvPDPath();
}

TkvPDState::~TkvPDState() {
  // Freed iteratively: a deep save stack must not recurse through destructors.
  TkvPDState* S = FSavedStateNeeded ? nullptr : FSaved;
  // With FSavedStateNeeded set, the states below belong to someone else and are left alone; Copy
  // sets it in each state it makes.
  FSaved = nullptr;
  delete FPath;
  delete FCTM;
  delete FTextMatrix;
  if (FStrokeCSOwned) delete FStrokeColorSpace;
  if (FFillCSOwned) delete FFillColorSpace;
  while (S) {
    TkvPDState* Next = S->FSavedStateNeeded ? nullptr : S->FSaved;
    // Unlinked before the delete, so that the nested destructor finds no chain to follow and the
    // loop alone walks the stack.
    S->FSaved = nullptr;
    S->FSavedStateNeeded = true;
    delete S;
    S = Next;
  }
}

TkvPDState* TkvPDState::Copy() const {
  auto* S = new TkvPDState();
  S->FSaved = FSaved;
  S->FSaveDepth = FSaveDepth;
  // Source and copy point to the same FSaved chain, so deleting the copy must not free it.
  S->FSavedStateNeeded = true;
  S->FX1 = FX1;
  S->FY1 = FY1;
  S->FX2 = FX2;
  S->FY2 = FY2;
  S->FhDPI = FhDPI;
  S->FvDPI = FvDPI;
  S->FPageWidth = FPageWidth;
  S->FPageHeight = FPageHeight;
  S->FLineJoin = FLineJoin;
  S->FLineCap = FLineCap;
  S->FLineWidth = FLineWidth;
  S->FMiterLimit = FMiterLimit;
  S->FFlatness = FFlatness;
  S->FLineDash = FLineDash;
  S->FLineLength = FLineLength;
  S->FLineStart = FLineStart;
  // The path and both matrices are cloned, because each state's destructor deletes its own.
  S->FPath = FPath->Copy().release();
  S->FLineX = FLineX;
  S->FLineY = FLineY;
  S->FCurX = FCurX;
  S->FCurY = FCurY;
  S->FCTM = new TkvPDMatrix(*FCTM);
  S->FTextMatrix = new TkvPDMatrix(*FTextMatrix);
  S->FFont = FFont;
  S->FFontSize = FFontSize;
  S->FWordSpace = FWordSpace;
  S->FCharSpace = FCharSpace;
  S->FHorizScaling = FHorizScaling;
  S->FLeading = FLeading;
  S->FRise = FRise;
  S->FRender = FRender;
  S->FStrokeAdjust = FStrokeAdjust;
  S->FFillOverprint = FFillOverprint;
  S->FStrokeOverPrint = FStrokeOverPrint;
  S->FFillOpacity = FFillOpacity;
  S->FStrokeOpacity = FStrokeOpacity;
  S->FPageNumber = FPageNumber;
  S->FFillColor = FFillColor;
  S->FStrokeColor = FStrokeColor;
  S->FFillColorSpace = FFillColorSpace;
  S->FStrokeColorSpace = FStrokeColorSpace;
  S->FFillPattern = FFillPattern;
  S->FStrokePattern = FStrokePattern;
  S->FPatternParentTransform = FPatternParentTransform;
  S->FSMaskState = FSMaskState;
  // The colour space pointers are shared with the source; marking them as not owned prevents a
  // second delete.
  S->FFillCSOwned = false;
  S->FStrokeCSOwned = false;
  S->FRotate = 0;
  return S;
}

TkvPDState* TkvPDState::Save() {
  TkvPDState* S = Copy();
  // The copy's link is redirected from the state below this one to this state itself, which must
  // stay alive until Restore returns it.
  S->FSaved = const_cast<TkvPDState*>(this);
  S->FSaveDepth = FSaveDepth + 1;
  return S;
}

TkvPDState* TkvPDState::Restore() {
  // With nothing saved, a surplus restore changes nothing and the caller keeps the same state.
  if (!FSaved) return this;
  TkvPDState* S = FSaved;
  // The path and the current point are not undone by a restore: the path under construction is
  // handed down to the saved state, replacing the one it had.
  delete S->FPath;
  S->FPath = FPath;
  FPath = nullptr;
  S->FCurX = FCurX;
  S->FCurY = FCurY;
  S->FLineX = FLineX;
  S->FLineY = FLineY;
  FSaved = nullptr;
  FPath = new TkvPDPath();  // a harmless empty path for the destructor
  delete this;
  return S;
}

void TkvPDState::ConcatCTM(const TkvPDMatrix& M) {
  // M is applied first and the old CTM after it, so new operators work in the coordinates set up
  // so far.
  TkvPDMatrix R = kvMultiply(M, *FCTM);
  auto Clamp = [](double V) {
    // Extreme or repeated scaling could overflow. Each entry is held within ±1e10 and NaN becomes
    // -1e10, so the CTM stays finite.
    if (std::isnan(V) || V < -1e10) return -1e10;
    if (V > 1e10) return 1e10;
    return V;
  };
  FCTM->SetValues(Clamp(R.GetM11()), Clamp(R.GetM12()), Clamp(R.GetM21()), Clamp(R.GetM22()),
                  Clamp(R.GetDx()), Clamp(R.GetDy()));
}

void TkvPDState::MoveTo(double X, double Y) {
  if (Y < 0 && FY2 < 0) Y += FY2;
  FPath->MoveTo(X, Y);
  FCurX = X;
  FCurY = Y;
}

void TkvPDState::LineTo(double X, double Y) {
  if (Y < 0 && FY2 < 0) Y += FY2;
  FPath->LineTo(X, Y);
  FCurX = X;
  FCurY = Y;
}

void TkvPDState::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  FPath->CurveTo(X1, Y1, X2, Y2, X3, Y3);
  // Only the end point becomes the current point; the two control points just shape the curve.
  FCurX = X3;
  FCurY = Y3;
}

void TkvPDState::ClosePath() {
  FPath->Close();
  // Read back from the path after closing, so that the state follows the path's own idea of where
  // it ended.
  FCurX = FPath->LastX();
  FCurY = FPath->LastY();
}

void TkvPDState::ClearPath() {
  // Replaced rather than set to null, since the path methods and Copy use FPath without a check.
  // The current point is left as it was.
  delete FPath;
  FPath = new TkvPDPath();
}

void TkvPDState::TextMoveTo(double Tx, double Ty) {
  if (FY2 < 0 && Ty < 0) Ty += FY2;
  // Sets the start of the text line and the current point together, so the next text begins at the
  // line start.
  FLineX = Tx;
  FLineY = Ty;
  FCurX = FLineX;
  FCurY = FLineY;
}

std::unique_ptr<TkvPDMatrix> TkvPDState::GetFontTransMatrix() const {
  TkvPDMatrix M = kvMultiply(*FTextMatrix, *FCTM);
  // The offsets are set to 0 because this matrix carries only the size, slant and rotation of
  // glyphs, not their position.
  return std::make_unique<TkvPDMatrix>(M.GetM11() * FFontSize, M.GetM12() * FFontSize,
                                       M.GetM21() * FFontSize, M.GetM22() * FFontSize, 0, 0);
}

double TkvPDState::GetTransformedFontSize() const {
  // Follows the upright vector (0, FFontSize) through the text matrix and then the CTM, and
  // returns its length. With size 12, an identity text matrix and a CTM that scales by 2, A is 0
  // and B is 12, which gives 24.
  const double A = FTextMatrix->GetM21() * FFontSize, B = FTextMatrix->GetM22() * FFontSize;
  const double X = FCTM->GetM11() * A + FCTM->GetM21() * B;
  const double Y = FCTM->GetM12() * A + FCTM->GetM22() * B;
  return std::sqrt(X * X + Y * Y);
}

void TkvPDState::SetLineDash(const TkvDashArray& Dash, int32_t Length, double Start) {
  // The length is limited to what the array holds, so the copy cannot run past its end: 5 with
  // three entries becomes 3, and a negative length gives an empty dash.
  if (Length < 0) Length = 0;
  if (Length > static_cast<int32_t>(Dash.size())) Length = static_cast<int32_t>(Dash.size());
  FLineDash.assign(Dash.begin(), Dash.begin() + Length);
  FLineLength = Length;
  FLineStart = Start;
}

void TkvPDState::SetStrokeColor(const TkvColor& Value) {
  for (int I = 0; I < 4; ++I) FStrokeColor.Comps[I] = Value.Comps[I];
}

void TkvPDState::SetFillColorSpace(TkvPDColorSpace* Value) {
  // Setting the space already in use must not delete it. The ownership flag is left as it is, so a
  // state that owns its space also owns the new one.
  if (FFillCSOwned && FFillColorSpace && FFillColorSpace != Value) delete FFillColorSpace;
  FFillColorSpace = Value;
}

void TkvPDState::SetStrokeColorSpace(TkvPDColorSpace* Value) {
  if (FStrokeCSOwned && FStrokeColorSpace && FStrokeColorSpace != Value) delete FStrokeColorSpace;
  FStrokeColorSpace = Value;
}

namespace {
bool IsPatternSpace(const TkvPDColorSpace* S) { return S && S->GetMode() == csPattern; }
}  // namespace

void TkvPDState::GetFillGray(int64_t& G) const {
  // Set first, so that the caller gets a defined value when there is no colour space.
  G = 0;
  if (FFillColorSpace) FFillColorSpace->GetGray(FFillColor, G);
}
void TkvPDState::GetFillRGB(TkvRGB& RGB) const {
  // A pattern space has no conversion of its own here, so the first three components are passed on
  // as R, G and B.
  if (!FFillColorSpace || IsPatternSpace(FFillColorSpace)) {
    RGB.R = FFillColor.Comps[0];
    RGB.G = FFillColor.Comps[1];
    RGB.B = FFillColor.Comps[2];
    return;
  }
  FFillColorSpace->GetRGB(FFillColor, RGB);
}
void TkvPDState::GetFillCMYK(TkvCMYK& CMYK) const {
  CMYK = TkvCMYK();
  if (FFillColorSpace) FFillColorSpace->GetCMYK(FFillColor, CMYK);
}
void TkvPDState::GetStrokeGray(int64_t& G) const {
  G = 0;
  if (FStrokeColorSpace) FStrokeColorSpace->GetGray(FStrokeColor, G);
}
void TkvPDState::GetStrokeRGB(TkvRGB& RGB) const {
  // Unlike the fill colour, a stroke without a colour space gives the default TkvRGB and ignores
  // the stored components.
  if (!FStrokeColorSpace) {
    RGB = TkvRGB();
  } else if (IsPatternSpace(FStrokeColorSpace)) {
    RGB.R = FStrokeColor.Comps[0];
    RGB.G = FStrokeColor.Comps[1];
    RGB.B = FStrokeColor.Comps[2];
  } else {
    FStrokeColorSpace->GetRGB(FStrokeColor, RGB);
  }
}
void TkvPDState::GetStrokeCMYK(TkvCMYK& CMYK) const {
  CMYK = TkvCMYK();
  if (FStrokeColorSpace) FStrokeColorSpace->GetCMYK(FStrokeColor, CMYK);
}

}  // namespace vellumo

#include "convert/core/framework/kvmCanvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "convert/core/framework/kvUtils.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/MathUtils.h"

namespace vellumo::kvconv {

namespace {

TFontStyles PlatformStyle(const TkvFontStyles& S) {
  TFontStyles R = 0;
  if (S.Contains(fsBold)) R |= vellumo::fsBold;
  if (S.Contains(fsItalic)) R |= vellumo::fsItalic;
  if (S.Contains(fsUnderline)) R |= vellumo::fsUnderline;
  if (S.Contains(fsStrikeOut)) R |= vellumo::fsStrikeOut;
  return R;
}

bool IsBreakChar(char16_t C) { return C == 7 || C == 10 || C == 11 || C == 12 || C == 13; }

// A length in text units as whole pixels.
int32_t TextToPixels(int32_t V) { return static_cast<int32_t>(RoundHalfEven(V / double(kTextScale))); }

}  // namespace

int32_t TextUnitHeight(int32_t Points, int32_t PixelsPerInch) {
  return -std::max<int32_t>(
      1, static_cast<int32_t>(std::lround(double(Points) * kTextScale * PixelsPerInch / 72.0)));
}

void TextOutInTextUnits(TCanvas& ACanvas, int32_t X, int32_t Y, const std::u16string& Text,
                        const int32_t* Dx) {
  const int32_t OldGraphicsMode = ACanvas.GetGraphicsMode();
  TXForm OldTransform;
  ACanvas.GetWorldTransform(OldTransform);
  TXForm Place;
  Place.eM11 = Place.eM22 = 1.0 / kTextScale;
  Place.eDx = X;
  Place.eDy = Y;
  if (OldGraphicsMode != GM_ADVANCED) ACanvas.SetGraphicsMode(GM_ADVANCED);
  // Set whole rather than multiplied in: a recording canvas writes one record for it.
  ACanvas.SetWorldTransform(CombineTransform(Place, OldTransform));
  // As the canvas's TextOut: an opaque background in the brush colour unless it is clear.
  const bool Opaque = ACanvas.Brush().GetStyle() != vellumo::bsClear;
  const int32_t OldBkMode = ACanvas.GetBkMode();
  const TColor OldBkColor = ACanvas.GetBkColor();
  const int32_t BkMode = Opaque ? OPAQUE : TRANSPARENT;
  if (BkMode != OldBkMode) ACanvas.SetBkMode(BkMode);
  if (Opaque && ACanvas.Brush().GetColor() != OldBkColor)
    ACanvas.SetBkColor(ACanvas.Brush().GetColor());
  ACanvas.ExtTextOut(0, 0, 0, nullptr, Text.data(), static_cast<int32_t>(Text.size()), Dx);
  if (BkMode != OldBkMode) ACanvas.SetBkMode(OldBkMode);
  if (Opaque && ACanvas.Brush().GetColor() != OldBkColor) ACanvas.SetBkColor(OldBkColor);
  ACanvas.SetWorldTransform(OldTransform);
  if (OldGraphicsMode != GM_ADVANCED) ACanvas.SetGraphicsMode(OldGraphicsMode);
}

TkvVCLCanvas::TkvVCLCanvas(TCanvas& ACanvas) : FCanvas(&ACanvas) {}

TkvVCLCanvas::TkvVCLCanvas() { CreateCanvas(); }

TkvVCLCanvas::~TkvVCLCanvas() {
  // The metafile canvas completes the metafile before the metafile goes.
  FOwnCanvas.reset();
  FMetafile.reset();
}

void TkvVCLCanvas::CreateCanvas() {
  FOwnCanvas.reset();
  FMetafile = std::make_unique<TMetafile>();
  FOwnCanvas = std::make_unique<TMetafileCanvas>(*FMetafile);
  FCanvas = FOwnCanvas.get();
}

void TkvVCLCanvas::ApplyFont() {
  if (!FFont) return;
  TFont& F = FCanvas->Font();
  F.SetName(FFont->Name);
  F.SetHeight(TextUnitHeight(FFont->Size, F.GetPixelsPerInch()));
  F.SetStyle(PlatformStyle(FFont->Style));
}

TSize TkvVCLCanvas::Measure(const std::u16string& AString) {
  ApplyFont();
  const TSize S = FCanvas->TextExtent(AString);
  return TSize{TextToPixels(S.cx), TextToPixels(S.cy)};
}

int32_t TkvVCLCanvas::LineGap() {
  ApplyFont();
  TTextMetric M;
  if (!FCanvas->GetTextMetrics(M)) return 0;
  // Rounded with the height Measure gives, so that a line (height and gap) takes the whole
  // pixels nearest to its exact height.
  return std::max(0, TextToPixels(M.tmHeight + std::max(0, M.tmExternalLeading)) -
                         TextToPixels(M.tmHeight));
}

int32_t TkvVCLCanvas::Descent() {
  ApplyFont();
  TTextMetric M;
  return FCanvas->GetTextMetrics(M) ? std::max(0, TextToPixels(M.tmDescent)) : 0;
}

void TkvVCLCanvas::DrawString(const std::u16string& AString, int32_t ALeft, int32_t ATop,
                              bool AIsHighlighted) {
  if (AString.size() == 1 && IsBreakChar(AString[0])) return;
  std::u16string Text = AString;
  for (char16_t& C : Text)
    if (IsBreakChar(C)) C = u' ';
  ApplyFont();
  FCanvas->Font().SetColor(FPen ? FPen->Color.ToColor() : clBlack);
  // A highlighted text has an opaque background in the brush colour (setting a colour
  // makes a clear brush solid).
  if (AIsHighlighted && FBrush) {
    FCanvas->Brush().SetColor(FBrush->Color.ToColor());
  } else {
    FCanvas->Brush().SetStyle(vellumo::bsClear);
  }
  // The advances in text units; the last one takes what rounding left, so that the text
  // spans exactly the whole pixels Measure gave the layout (right-aligned and justified
  // lines end at their margin).
  const int32_t Count = static_cast<int32_t>(Text.size());
  std::vector<int32_t> Dx(Text.size(), 0);
  TSize Extent;
  FCanvas->GetTextExtentExPoint(Text.data(), Count, -1, nullptr, Dx.data(), Extent);
  for (int32_t I = Count - 1; I > 0; --I) Dx[size_t(I)] -= Dx[size_t(I) - 1];
  if (Count > 0) Dx.back() += TextToPixels(Extent.cx) * kTextScale - Extent.cx;
  TextOutInTextUnits(*FCanvas, ALeft, ATop, Text, Dx.data());
}

void TkvVCLCanvas::DrawImage(TStream* AStream, const TRect& ARect) {
  if (!AStream) return;
  try {
    AStream->SetPosition(0);
    const TImageFileFormat Format = DetectImageFileFormat(*AStream);
    AStream->SetPosition(0);
    if (Format == iffEMF || Format == iffWMF) {
      // Metafiles are played, not rasterised: onto a recording canvas they stay records
      // (vector in the PDF the page becomes), onto a bitmap they draw at its resolution.
      TMetafile Picture;
      Picture.LoadFromStream(*AStream);
      if (auto* Recorder = dynamic_cast<TMetafileCanvas*>(FCanvas))
        PlayMetafile(Picture, *Recorder, ARect);
      else
        PlayMetafile(Picture, *FCanvas, ARect);
      return;
    }
    TBitmap Picture;
    LoadPictureToBitmap(*AStream, Picture);
    FCanvas->StretchDraw(ARect, Picture);
  } catch (const Exception&) {
    // A stream that is no picture draws nothing.
  }
}

void TkvVCLCanvas::DrawLine(const TkvPoint& AStartPoint, const TkvPoint& AEndPoint) {
  if (FPen) {
    FCanvas->Pen().SetWidth(FPen->Width);
    FCanvas->Pen().SetColor(FPen->Color.ToColor());
  }
  FCanvas->MoveTo(static_cast<int32_t>(AStartPoint.X), static_cast<int32_t>(AStartPoint.Y));
  FCanvas->LineTo(static_cast<int32_t>(AEndPoint.X), static_cast<int32_t>(AEndPoint.Y));
}

void TkvVCLCanvas::DrawRect(const TRect& ARect, bool AIsFill, bool AIsStroke) {
  if (FBrush) FCanvas->Brush().SetColor(FBrush->Color.ToColor());
  if (AIsFill) FCanvas->FillRect(ARect);
  if (AIsStroke) {
    if (FPen) FCanvas->Brush().SetColor(FPen->Color.ToColor());
    FCanvas->FrameRect(ARect);
  }
}

namespace {
std::unique_ptr<TkvBaseCanvas> MakeVCLCanvas() { return std::make_unique<TkvVCLCanvas>(); }
}  // namespace

void RegisterDefaultCanvas() { DefaultCanvasClass = &MakeVCLCanvas; }

}  // namespace vellumo::kvconv

#include "convert/core/framework/kvmCanvas.h"

#include <algorithm>

#include "convert/core/framework/kvUtils.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/metafile/MetafilePlayer.h"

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

}  // namespace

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
  F.SetSize(FFont->Size);
  F.SetStyle(PlatformStyle(FFont->Style));
}

TSize TkvVCLCanvas::Measure(const std::u16string& AString) {
  ApplyFont();
  return FCanvas->TextExtent(AString);
}

int32_t TkvVCLCanvas::LineGap() {
  ApplyFont();
  TTextMetric M;
  return FCanvas->GetTextMetrics(M) ? std::max(0, M.tmExternalLeading) : 0;
}

int32_t TkvVCLCanvas::Descent() {
  ApplyFont();
  TTextMetric M;
  return FCanvas->GetTextMetrics(M) ? std::max(0, M.tmDescent) : 0;
}

void TkvVCLCanvas::DrawString(const std::u16string& AString, int32_t ALeft, int32_t ATop,
                              bool AIsHighlighted) {
  if (AString.size() == 1 && IsBreakChar(AString[0])) return;
  std::u16string Text = AString;
  for (char16_t& C : Text)
    if (IsBreakChar(C)) C = u' ';
  ApplyFont();
  FCanvas->Font().SetColor(FPen ? FPen->Color.ToColor() : clBlack);
  if (AIsHighlighted && FBrush) {
    FCanvas->Brush().SetColor(FBrush->Color.ToColor());
  } else {
    FCanvas->Brush().SetStyle(vellumo::bsClear);
  }
  FCanvas->TextOut(ALeft, ATop, Text);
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

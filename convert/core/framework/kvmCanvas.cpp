#include "convert/core/framework/kvmCanvas.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <vector>

#include "convert/core/framework/kvUtils.h"
#include "export/kvCstDocEng.h"
#include "export/kvMetafileProcessor.h"
#include "platform/fonts/Fonts.h"
#include "platform/fonts/Shaping.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/CodePages.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/PngImage.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/MathUtils.h"

namespace vellumo::kvconv {

// A bitmap turned clockwise by a multiple of 90 degrees (nullptr for other angles).
std::unique_ptr<TBitmap> RotatedBitmap(TBitmap& Source, int32_t Degrees);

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

// Whether a word reads from right to left: such a word is drawn with right-to-left
// reading, so that its trailing blank stands on its left, where the next word of the line
// follows.
bool StartsRightToLeft(std::u16string_view Text) { return FirstStrongDirection(Text) == 1; }

// Where each code unit's advance ends along Text in the canvas's font (as
// GetTextExtentExPoint gives them, in text units), and the text's extent. The canvas
// measures characters its face lacks with the faces the font fallback draws them with, and
// complex scripts by their shaped glyphs, as the PDF writer draws them.
TSize TextEnds(TCanvas& C, const std::u16string& Text, std::vector<int32_t>& Ends) {
  Ends.assign(Text.size(), 0);
  TSize Extent;
  C.GetTextExtentExPoint(Text.data(), static_cast<int32_t>(Text.size()), -1, nullptr, Ends.data(),
                         Extent);
  return Extent;
}

}  // namespace

int32_t FirstStrongDirection(std::u16string_view Text) {
  for (char16_t Ch : Text) {
    if ((Ch >= 0x0590 && Ch <= 0x08FF) || (Ch >= 0xFB1D && Ch <= 0xFDFF) ||
        (Ch >= 0xFE70 && Ch <= 0xFEFC) || (Ch >= 0xD802 && Ch <= 0xD803))
      return 1;
    if ((Ch >= u'A' && Ch <= u'Z') || (Ch >= u'a' && Ch <= u'z') ||
        (Ch >= 0xC0 && Ch < 0x2000 && Ch != 0xD7 && Ch != 0xF7) || (Ch >= 0x3040 && Ch < 0xD800))
      return 0;
  }
  return -1;
}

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

namespace {

// The transform that turns by ADegrees clockwise (y grows downwards) about (X, Y).
TXForm TurnAbout(double ADegrees, double X, double Y) {
  const double R = ADegrees * M_PI / 180, C = std::cos(R), S = std::sin(R);
  TXForm T;
  T.eM11 = float(C);
  T.eM12 = float(S);
  T.eM21 = float(-S);
  T.eM22 = float(C);
  T.eDx = float(X - X * C + Y * S);
  T.eDy = float(Y - X * S - Y * C);
  return T;
}

// A finite turn in [0, 360).
double NormalTurn(double ADegrees) {
  if (!std::isfinite(ADegrees)) return 0;
  double D = std::fmod(ADegrees, 360.0);
  if (D < 0) D += 360;
  return D;
}

}  // namespace

void TkvVCLCanvas::SetRotation(double ADegrees, double ACentreX, double ACentreY) {
  const double D = NormalTurn(ADegrees);
  if (FTurned) {
    FCanvas->SetWorldTransform(FUnturned);
    if (FUnturnedMode != GM_ADVANCED) FCanvas->SetGraphicsMode(FUnturnedMode);
    FTurned = false;
  }
  if (D == 0 || !std::isfinite(ACentreX) || !std::isfinite(ACentreY)) return;
  FUnturnedMode = FCanvas->GetGraphicsMode();
  FCanvas->GetWorldTransform(FUnturned);
  if (FUnturnedMode != GM_ADVANCED) FCanvas->SetGraphicsMode(GM_ADVANCED);
  FCanvas->SetWorldTransform(CombineTransform(TurnAbout(D, ACentreX, ACentreY), FUnturned));
  FTurned = true;
}

void TkvVCLCanvas::IntersectClip(const TRect& ARect) {
  FClipStates.push_back(FCanvas->SaveDC());
  FCanvas->IntersectClipRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom);
}

void TkvVCLCanvas::ResetClip() {
  if (FClipStates.empty()) return;
  FCanvas->RestoreDC(FClipStates.back());
  FClipStates.pop_back();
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
  std::vector<int32_t> Ends;
  const TSize S = TextEnds(*FCanvas, AString, Ends);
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
  std::vector<int32_t> Dx;
  const TSize Extent = TextEnds(*FCanvas, Text, Dx);
  for (int32_t I = Count - 1; I > 0; --I) Dx[size_t(I)] -= Dx[size_t(I) - 1];
  if (Count > 0) Dx.back() += TextToPixels(Extent.cx) * kTextScale - Extent.cx;
  const bool RTL = StartsRightToLeft(Text);
  const uint32_t OldAlign = FCanvas->GetTextAlign();
  if (RTL) FCanvas->SetTextAlign(OldAlign | TA_RTLREADING);
  TextOutInTextUnits(*FCanvas, ALeft, ATop, Text, Dx.data());
  if (RTL) FCanvas->SetTextAlign(OldAlign);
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
    if (Format == iffPNG && Picture.GetPixelFormat() == pf32bit)
      if (auto* Recorder = dynamic_cast<TMetafileCanvas*>(FCanvas)) {
        // A PNG with an alpha channel goes into a recorded page as the PNG it is: the
        // recording's own rows carry no alpha, the PNG keeps its transparency to the page.
        std::vector<uint8_t> Bytes(static_cast<size_t>(std::max<int64_t>(AStream->GetSize(), 0)));
        AStream->SetPosition(0);
        if (!Bytes.empty()) AStream->ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        Recorder->StretchDrawCompressed(ARect, Bytes.data(), Bytes.size(), Picture.GetWidth(),
                                        Picture.GetHeight(), 5 /* BI_PNG */);
        return;
      }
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

// Runs Draw with the platform pen and brush of the framework's (the pen at least one pixel
// wide), each solid where Fill or Stroke asks for it and clear otherwise; their styles are
// restored after.
template <class F>
void Outlined(TCanvas& C, const TkvPen* Pen, const TkvBrush* Brush, bool Fill, bool Stroke,
              F&& Draw) {
  TPen& P = C.Pen();
  TBrush& B = C.Brush();
  const TPenStyle OldPen = P.GetStyle();
  const TBrushStyle OldBrush = B.GetStyle();
  if (Pen) {
    P.SetWidth(std::max(1, Pen->Width));
    P.SetColor(Pen->Color.ToColor());
  }
  if (Brush) B.SetColor(Brush->Color.ToColor());
  P.SetStyle(Stroke ? vellumo::psSolid : vellumo::psClear);
  B.SetStyle(Fill ? vellumo::bsSolid : vellumo::bsClear);
  Draw();
  P.SetStyle(OldPen);
  B.SetStyle(OldBrush);
}

}  // namespace

void TkvVCLCanvas::DrawEllipse(const TRect& ARect, bool AIsFill, bool AIsStroke) {
  if (!AIsFill && !AIsStroke) return;
  Outlined(*FCanvas, FPen, FBrush, AIsFill, AIsStroke, [&] { FCanvas->Ellipse(ARect); });
}

void TkvVCLCanvas::DrawPolygon(const std::vector<TkvPoint>& APoints, bool AClosed, bool AIsFill,
                               bool AIsStroke) {
  if (APoints.size() < 2 || (!AIsFill && !AIsStroke)) return;
  std::vector<TPoint> Points;
  Points.reserve(APoints.size());
  for (const TkvPoint& P : APoints)
    Points.push_back(TPoint(int32_t(std::lround(double(P.X))), int32_t(std::lround(double(P.Y)))));
  // An open outline is filled as if closed; only its stroke stays open.
  if (AClosed || AIsFill)
    Outlined(*FCanvas, FPen, FBrush, AIsFill, AIsStroke && AClosed,
             [&] { FCanvas->Polygon(Points); });
  if (!AClosed && AIsStroke)
    Outlined(*FCanvas, FPen, FBrush, false, true, [&] { FCanvas->Polyline(Points); });
}

// ---------------------------------------------------------------- engine canvas

namespace {

// The pen and brush TkvVCLCanvas changes, from one platform canvas to another.
void CopyPenAndBrush(TCanvas& From, TCanvas& To) {
  To.Pen().SetStyle(From.Pen().GetStyle());
  To.Pen().SetWidth(From.Pen().GetWidth());
  To.Pen().SetColor(From.Pen().GetColor());
  To.Brush().SetColor(From.Brush().GetColor());
  To.Brush().SetStyle(From.Brush().GetStyle());
}

}  // namespace

TkvEngineCanvas::TkvEngineCanvas(kvexport::TkvCustomDocumentEngine& AEngine) : FEngine(AEngine) {
  FStateMetafile.SetWidth(1);
  FStateMetafile.SetHeight(1);
  FState = std::make_unique<TMetafileCanvas>(FStateMetafile);
  FState->Close();  // keeps its state and measures; records nothing
  FStateCanvas = std::make_unique<TkvVCLCanvas>(*FState);
}

TkvEngineCanvas::~TkvEngineCanvas() = default;

TkvVCLCanvas& TkvEngineCanvas::Pending() {
  if (!FPending) {
    FPendingMetafile = std::make_unique<TMetafile>();
    FPendingMetafile->SetWidth(1);
    FPendingMetafile->SetHeight(1);
    FPendingCanvas = std::make_unique<TMetafileCanvas>(*FPendingMetafile, std::move(FSpare));
    // The recording opens with the clip in force (upright, before any turn) and closes it
    // when it is played, so the clip ends with what was drawn under it.
    if (!FClips.empty()) {
      FPendingCanvas->SaveDC();
      const TRect& C = FClips.back();
      FPendingCanvas->IntersectClipRect(C.Left, C.Top, C.Right, C.Bottom);
    }
    CopyPenAndBrush(*FState, *FPendingCanvas);
    FPending = std::make_unique<TkvVCLCanvas>(*FPendingCanvas);
    FPending->SetRotation(FTurn, FTurnX, FTurnY);
  }
  FPending->SetPen(FPen);
  FPending->SetBrush(FBrush);
  FPending->SetFont(FFont);
  return *FPending;
}

TCanvas& TkvEngineCanvas::Recording() { return Pending().Canvas(); }

void TkvEngineCanvas::Flush() {
  if (!FPending) return;
  CopyPenAndBrush(*FPendingCanvas, *FState);
  FPending.reset();
  if (!FClips.empty()) FPendingCanvas->RestoreDC(1);
  FPendingCanvas->Close();
  FPendingCanvas.reset();
  FEngine.PlayMetafile(*FPendingMetafile);
  // The recording's buffer serves the next one, unless a huge picture made it large.
  if (FPendingMetafile->Data().capacity() <= kKeptRecording) FSpare = FPendingMetafile->TakeData();
  FPendingMetafile.reset();
}

void TkvEngineCanvas::Finish() { Flush(); }

TSize TkvEngineCanvas::Measure(const std::u16string& AString) {
  FStateCanvas->SetFont(FFont);
  return FStateCanvas->Measure(AString);
}

int32_t TkvEngineCanvas::LineGap() {
  FStateCanvas->SetFont(FFont);
  return FStateCanvas->LineGap();
}

int32_t TkvEngineCanvas::Descent() {
  FStateCanvas->SetFont(FFont);
  return FStateCanvas->Descent();
}

namespace {

// A picture stretched into a box and turned by any angle about a point: its pixels
// (straight alpha, clear outside the turned box) and the upright rectangle they fill.
struct TTurnedPicture {
  std::unique_ptr<TBitmap> Bitmap;
  TRect Place;
};

// Resamples ASource (opaque, or pf32bit with straight alpha) stretched into ABox and turned
// ADegrees clockwise about (CX, CY). The result has about the source's own fineness, at
// most 4096 pixels a side; samples blend bilinearly, the box's edges fading over a source
// pixel. Clear pixels keep the colour of the picture's nearest edge, so that a reader that
// scales colour and transparency apart draws no dark seam along the edges.
TTurnedPicture TurnPicture(TBitmap& ASource, const TRect& ABox, double ADegrees, double CX,
                           double CY) {
  TTurnedPicture R;
  const double BW = double(ABox.Right) - ABox.Left, BH = double(ABox.Bottom) - ABox.Top;
  const int SW = ASource.GetWidth(), SH = ASource.GetHeight();
  if (!(BW > 0) || !(BH > 0) || SW <= 0 || SH <= 0) return R;
  const bool Alpha = ASource.GetPixelFormat() == pf32bit;
  if (!Alpha) ASource.SetPixelFormat(pf24bit);
  const int Step = Alpha ? 4 : 3;
  const double Rad = ADegrees * M_PI / 180, C = std::cos(Rad), S = std::sin(Rad);
  // The turned box's corners, and the whole pixels around them.
  double L = 1e300, T = 1e300, Rt = -1e300, Bt = -1e300;
  for (const auto& [X, Y] : {std::pair<double, double>{double(ABox.Left), double(ABox.Top)},
                             {double(ABox.Right), double(ABox.Top)},
                             {double(ABox.Left), double(ABox.Bottom)},
                             {double(ABox.Right), double(ABox.Bottom)}}) {
    const double PX = CX + (X - CX) * C - (Y - CY) * S, PY = CY + (X - CX) * S + (Y - CY) * C;
    L = std::min(L, PX);
    T = std::min(T, PY);
    Rt = std::max(Rt, PX);
    Bt = std::max(Bt, PY);
  }
  if (!std::isfinite(L) || !std::isfinite(T) || !std::isfinite(Rt) || !std::isfinite(Bt) ||
      std::fabs(L) > 1e8 || std::fabs(T) > 1e8 || std::fabs(Rt) > 1e8 || std::fabs(Bt) > 1e8)
    return R;
  const TRect Place(int32_t(std::floor(L)), int32_t(std::floor(T)), int32_t(std::ceil(Rt)),
                    int32_t(std::ceil(Bt)));
  const double PW = std::max(1, Place.Width()), PH = std::max(1, Place.Height());
  double K = std::clamp(std::max(SW / BW, SH / BH), 0.25, 8.0);
  K = std::min({K, 4096 / PW, 4096 / PH});
  const int OW = std::max(1, int(std::ceil(PW * K))), OH = std::max(1, int(std::ceil(PH * K)));
  auto Out = std::make_unique<TBitmap>(OW, OH, pf32bit);
  // Source pixel (fractional, centres at .5) per page pixel, along the box's own axes.
  const double UX = SW / BW, VY = SH / BH;
  for (int Y = 0; Y < OH; ++Y) {
    uint8_t* D = Out->ScanLine(Y);
    const double PY = Place.Top + (Y + 0.5) / K - CY;
    for (int X = 0; X < OW; ++X, D += 4) {
      const double PX = Place.Left + (X + 0.5) / K - CX;
      // Back through the turn into the upright box, then into the source's pixels.
      const double QX = CX + PX * C + PY * S - ABox.Left, QY = CY - PX * S + PY * C - ABox.Top;
      const double U = std::clamp(QX * UX - 0.5, -2.0, SW + 1.0),
                   V = std::clamp(QY * VY - 0.5, -2.0, SH + 1.0);
      const int U0 = int(std::floor(U)), V0 = int(std::floor(V));
      const double FU = U - U0, FV = V - V0;
      // Colour from the nearest pixels inside the picture; coverage from those that are.
      double Col[3] = {0, 0, 0}, ColW = 0, Cover = 0;
      for (int J = 0; J < 2; ++J)
        for (int I = 0; I < 2; ++I) {
          const double W = (I ? FU : 1 - FU) * (J ? FV : 1 - FV);
          const int SX = U0 + I, SY = V0 + J;
          const bool In = SX >= 0 && SY >= 0 && SX < SW && SY < SH;
          const uint8_t* P = ASource.ScanLine(std::clamp(SY, 0, SH - 1)) +
                             size_t(std::clamp(SX, 0, SW - 1)) * Step;
          const double A = Alpha ? P[3] / 255.0 : 1.0;
          const double CW = W * (Alpha ? std::max(A, 1e-3) : 1.0);
          for (int Ch = 0; Ch < 3; ++Ch) Col[Ch] += P[Ch] * CW;
          ColW += CW;
          if (In) Cover += W * A;
        }
      for (int Ch = 0; Ch < 3; ++Ch)
        D[Ch] = uint8_t(std::clamp(std::lround(ColW > 0 ? Col[Ch] / ColW : 0), 0L, 255L));
      D[3] = uint8_t(std::clamp(std::lround(Cover * 255), 0L, 255L));
    }
  }
  R.Bitmap = std::move(Out);
  R.Place = Place;
  return R;
}

}  // namespace

void TkvEngineCanvas::SetRotation(double ADegrees, double ACentreX, double ACentreY) {
  double D = NormalTurn(ADegrees);
  if (!std::isfinite(ACentreX) || !std::isfinite(ACentreY)) D = 0;
  if (D == FTurn && (D == 0 || (ACentreX == FTurnX && ACentreY == FTurnY))) return;
  // What is recorded so far keeps the turn it was drawn with.
  Flush();
  FTurn = D;
  FTurnX = D == 0 ? 0 : ACentreX;
  FTurnY = D == 0 ? 0 : ACentreY;
}

void TkvEngineCanvas::IntersectClip(const TRect& ARect) {
  // What is recorded so far was drawn without this clip.
  Flush();
  TRect C(std::min(ARect.Left, ARect.Right), std::min(ARect.Top, ARect.Bottom),
          std::max(ARect.Left, ARect.Right), std::max(ARect.Top, ARect.Bottom));
  if (!FClips.empty()) {
    const TRect& O = FClips.back();
    C = TRect(std::max(C.Left, O.Left), std::max(C.Top, O.Top), std::min(C.Right, O.Right),
              std::min(C.Bottom, O.Bottom));
    // Clips that do not meet leave nothing to draw.
    if (C.Right < C.Left) C.Right = C.Left;
    if (C.Bottom < C.Top) C.Bottom = C.Top;
  }
  FClips.push_back(C);
}

void TkvEngineCanvas::ResetClip() {
  if (FClips.empty()) return;
  Flush();
  FClips.pop_back();
}

void TkvEngineCanvas::DrawImage(TStream* AStream, const TRect& ARect) {
  if (FTurn != 0 && AStream) {
    // The engine places pictures upright in a box: a picture turned by a quarter turn is
    // turned pixel by pixel and drawn upright where the turn puts its box.
    const int32_t Quarter = int32_t(std::lround(FTurn));
    if (std::fabs(FTurn - Quarter) < 1e-6 && Quarter % 90 == 0) {
      const double Cx = FTurnX, Cy = FTurnY, W = ARect.Right - ARect.Left,
                   H = ARect.Bottom - ARect.Top;
      const double Mx = (ARect.Left + ARect.Right) / 2.0, My = (ARect.Top + ARect.Bottom) / 2.0;
      const double R = Quarter * M_PI / 180, C = std::cos(R), S = std::sin(R);
      const double NX = Cx + (Mx - Cx) * C - (My - Cy) * S,
                   NY = Cy + (Mx - Cx) * S + (My - Cy) * C;
      const bool Swap = Quarter == 90 || Quarter == 270;
      const double NW = Swap ? H : W, NH = Swap ? W : H;
      const TRect Place(int32_t(std::lround(NX - NW / 2)), int32_t(std::lround(NY - NH / 2)),
                        int32_t(std::lround(NX + NW / 2)), int32_t(std::lround(NY + NH / 2)));
      try {
        AStream->SetPosition(0);
        TBitmap Picture;
        LoadPictureToBitmap(*AStream, Picture);
        if (std::unique_ptr<TBitmap> Turned = RotatedBitmap(Picture, Quarter)) {
          const double Keep = FTurn, KX = FTurnX, KY = FTurnY;
          SetRotation(0, 0, 0);
          Pending().Canvas().StretchDraw(Place, *Turned);
          SetRotation(Keep, KX, KY);
          return;
        }
      } catch (const Exception&) {
        // Not a picture the loader reads: drawn as it comes below.
      }
    }
    // Other turns: a raster picture is resampled turned (clear where the turn leaves its
    // upright rectangle) and blended in over the page; a metafile plays under the turn.
    AStream->SetPosition(0);
    const TImageFileFormat Format = DetectImageFileFormat(*AStream);
    AStream->SetPosition(0);
    if (Format == iffEMF || Format == iffWMF) {
      // Converted once into a form, placed turned; else played under the turn.
      if (DrawPictureForm(AStream, ARect)) return;
      Pending().DrawImage(AStream, ARect);
      return;
    }
    try {
      TBitmap Picture;
      LoadPictureToBitmap(*AStream, Picture);
      TTurnedPicture T = TurnPicture(Picture, ARect, FTurn, FTurnX, FTurnY);
      if (T.Bitmap) {
        // Recorded as a PNG with its own alpha: the engine keeps its transparency and the
        // colours under it.
        TPngImage Png;
        Png.AssignWithAlpha(*T.Bitmap);
        TMemoryStream Bytes;
        Png.SaveToStream(Bytes);
        const double Keep = FTurn, KX = FTurnX, KY = FTurnY;
        SetRotation(0, 0, 0);
        Pending();
        FPendingCanvas->StretchDrawCompressed(
            T.Place, static_cast<const uint8_t*>(Bytes.Memory()), size_t(Bytes.GetSize()),
            T.Bitmap->GetWidth(), T.Bitmap->GetHeight(), 5 /* BI_PNG */);
        SetRotation(Keep, KX, KY);
      }
    } catch (const Exception&) {
      // A stream that is no picture draws nothing.
    }
    return;
  }
  if (DrawPictureForm(AStream, ARect)) return;
  TkvVCLCanvas& C = Pending();
  if (!PictureDrawer || !PictureDrawer(AStream, ARect, C.Canvas())) C.DrawImage(AStream, ARect);
  // Played at once: a page's recording never holds more than one picture's rows (a header
  // may draw a large picture many times), and the engine finds a picture recorded again
  // by its bytes.
  Flush();
}

bool TkvEngineCanvas::DrawPictureForm(TStream* AStream, const TRect& ARect) {
  // A form is placed whole; a clipped picture is recorded under its clip instead.
  if (!AStream || !FClips.empty() || !(FEngine.Capabilities() & kvexport::ckPictureForms))
    return false;
  std::vector<uint8_t> Bytes;
  try {
    const int64_t Size = AStream->GetSize();
    if (Size <= 0) return false;
    Bytes.resize(static_cast<size_t>(Size));
    AStream->SetPosition(0);
    AStream->ReadBuffer(Bytes.data(), Size);
    AStream->SetPosition(0);
  } catch (const Exception&) {
    return false;
  }
  const TImageFileFormat Format = DetectImageFileFormat(Bytes.data(), Bytes.size());
  if (Format != iffEMF && Format != iffWMF) return false;
  // The picture's bytes and the size it is drawn at decide its items, up to where they lie.
  const int32_t Size[2] = {ARect.Width(), ARect.Height()};
  const auto Key =
      kvexport::TkvRecordPictures::MakeKey(FTurn != 0 ? kTurnedPictureFormTag : kPictureFormTag, Bytes.data(), Bytes.size(),
                                           reinterpret_cast<const uint8_t*>(Size), sizeof Size);
  // A form of plain vector content serves every size within a factor of the square root of
  // two of the one it was made at, scaled: what the conversion snaps to device pixels (clip
  // rows, pens of at least a pixel) then lies within a pixel of where a conversion at the
  // drawn size would put it. Sizes are grouped by the half octave they fall in, each side
  // on its own and by its sign.
  const auto HalfOctave = [](int32_t V) {
    if (V == 0) return int32_t(0);
    const uint64_t M = uint64_t(V < 0 ? -int64_t(V) : int64_t(V));
    const int32_t Class = 64 - std::countl_zero(M * M);
    return V < 0 ? -Class : Class;
  };
  const int32_t Class[2] = {HalfOctave(Size[0]), HalfOctave(Size[1])};
  const auto ClassKey =
      kvexport::TkvRecordPictures::MakeKey(FTurn != 0 ? kScaledTurnedPictureFormTag : kScaledPictureFormTag, Bytes.data(), Bytes.size(),
                                           reinterpret_cast<const uint8_t*>(Class), sizeof Class);
  Flush();
  const kvexport::TkvRect Place = FEngine.MetafilePlace(ARect);
  // A turned drawing places the upright form turned about the turn's centre, as the
  // recording's pixels would turn (the engine's units may scale the two axes apart).
  double Turn[6];
  const bool Turned = FTurn != 0;
  if (Turned) {
    const TXForm T = TurnAbout(FTurn, FTurnX, FTurnY);
    const kvexport::TkvRect Unit = FEngine.MetafilePlace(TRect(0, 0, 1, 1));
    const double OX = Unit.Left, OY = Unit.Top, SX = Unit.Right - Unit.Left,
                 SY = Unit.Bottom - Unit.Top;
    if (!(SX > 0) || !(SY > 0)) return false;
    // Internal units to the recording's pixels, turned there, and back.
    const auto Map = [&](double X, double Y, double& MX, double& MY) {
      const double PX = (X - OX) / SX, PY = (Y - OY) / SY;
      MX = OX + SX * (PX * T.eM11 + PY * T.eM21 + T.eDx);
      MY = OY + SY * (PX * T.eM12 + PY * T.eM22 + T.eDy);
    };
    double AX, AY, BX, BY, CX, CY;
    Map(0, 0, AX, AY);
    Map(1, 0, BX, BY);
    Map(0, 1, CX, CY);
    const double M[6] = {BX - AX, BY - AY, CX - AX, CY - AY, AX, AY};
    std::copy(M, M + 6, Turn);
    // The form's items are recorded where the upright picture lies, the band's own
    // leaving out texts and pictures that start outside it: a turned form is made and
    // placed only for a frame within the band upright and turned, where the two agree.
    if (!(Place.Right > Place.Left) || !(Place.Bottom > Place.Top)) return false;
    for (const auto& [X, Y] : {std::pair{Place.Left, Place.Top}, {Place.Right, Place.Top},
                               {Place.Left, Place.Bottom}, {Place.Right, Place.Bottom}}) {
      if (!FEngine.InBand(X, Y) ||
          !FEngine.InBand(M[0] * X + M[2] * Y + M[4], M[1] * X + M[3] * Y + M[5]))
        return false;
    }
  }
  int32_t Known = FEngine.FindPictureForm(Key);
  if (Known < 0) Known = FEngine.FindPictureForm(ClassKey);
  if (Known >= 0) {
    FEngine.PlacePictureForm(Known, Place, Turned ? Turn : nullptr);
    return true;
  }
  const int32_t Form = FEngine.BeginPictureForm(Place, Turned);
  if (Form < 0) return false;
  // The form's content is the picture upright.
  const double KeepTurn = FTurn, KeepX = FTurnX, KeepY = FTurnY;
  FTurn = FTurnX = FTurnY = 0;
  Pending().DrawImage(AStream, ARect);
  Flush();
  FTurn = KeepTurn;
  FTurnX = KeepX;
  FTurnY = KeepY;
  FEngine.EndPictureForm(Key, Turned ? Turn : nullptr);
  if (FEngine.PictureFormScales(Form)) FEngine.KeepPictureForm(ClassKey, Form);
  return true;
}

void TkvEngineCanvas::DrawLine(const TkvPoint& AStartPoint, const TkvPoint& AEndPoint) {
  Pending().DrawLine(AStartPoint, AEndPoint);
}

void TkvEngineCanvas::DrawRect(const TRect& ARect, bool AIsFill, bool AIsStroke) {
  Pending().DrawRect(ARect, AIsFill, AIsStroke);
}

void TkvEngineCanvas::DrawEllipse(const TRect& ARect, bool AIsFill, bool AIsStroke) {
  Pending().DrawEllipse(ARect, AIsFill, AIsStroke);
}

void TkvEngineCanvas::DrawPolygon(const std::vector<TkvPoint>& APoints, bool AClosed, bool AIsFill,
                                  bool AIsStroke) {
  Pending().DrawPolygon(APoints, AClosed, AIsFill, AIsStroke);
}

// The platform state changes of TkvVCLCanvas::DrawString, and the text item the metafile
// processor makes of what TextOutInTextUnits records: a font record made under the text's
// world transform (text units to pixels), the text colour, the background mode and colour
// of the one call, and the text at the transform's origin with its advances.
void TkvEngineCanvas::DrawString(const std::u16string& AString, int32_t ALeft, int32_t ATop,
                                 bool AIsHighlighted) {
  if (AString.size() == 1 && IsBreakChar(AString[0])) return;
  Flush();
  std::u16string Text = AString;
  for (char16_t& C : Text)
    if (IsBreakChar(C)) C = u' ';
  TCanvas& St = *FState;
  TFont& F = St.Font();
  if (FFont) {
    F.SetName(FFont->Name);
    F.SetHeight(TextUnitHeight(FFont->Size, F.GetPixelsPerInch()));
    F.SetStyle(PlatformStyle(FFont->Style));
  }
  F.SetColor(FPen ? FPen->Color.ToColor() : clBlack);
  if (AIsHighlighted && FBrush) {
    St.Brush().SetColor(FBrush->Color.ToColor());
  } else {
    St.Brush().SetStyle(vellumo::bsClear);
  }
  const int32_t Count = static_cast<int32_t>(Text.size());
  std::vector<int32_t> Dx;
  const TSize Extent = TextEnds(St, Text, Dx);
  for (int32_t I = Count - 1; I > 0; --I) Dx[size_t(I)] -= Dx[size_t(I) - 1];
  if (Count > 0) Dx.back() += TextToPixels(Extent.cx) * kTextScale - Extent.cx;
  // The background of the call, and what the processor holds after it (the canvas's own
  // mode and colour come back).
  const bool Opaque = St.Brush().GetStyle() != vellumo::bsClear;
  const int32_t BkMode = Opaque ? OPAQUE : TRANSPARENT, OldBkMode = St.GetBkMode();
  const TColor OldBkColor = St.GetBkColor();
  auto Recorded = [](TColor C) {
    return kvexport::SanitizeColor(static_cast<uint32_t>(ColorToRGB(C)) & 0xFFFFFF);
  };
  int32_t ItemBkMode = FProcessorBkMode;
  TColor ItemBkColor = FProcessorBkColor;
  if (BkMode != OldBkMode) {
    ItemBkMode = BkMode;
    FProcessorBkMode = OldBkMode;
  }
  if (Opaque && St.Brush().GetColor() != OldBkColor) {
    ItemBkColor = Recorded(St.Brush().GetColor());
    FProcessorBkColor = Recorded(OldBkColor);
  }
  const uint32_t Caps = FEngine.Capabilities();
  if (!(FEngine.ItemsToRender & kvexport::irText) || !(Caps & kvexport::ckText)) return;
  // The processor leaves out a text record of more than 65,536 characters.
  if (Text.empty() || Text.size() > (size_t(1) << 16)) return;

  // The transform of the call, as recorded (single precision).
  TXForm Place;
  Place.eM11 = Place.eM22 = 1.0 / kTextScale;
  Place.eDx = ALeft;
  Place.eDy = ATop;
  const double DX = double(kvexport::EngineScreenDPI) /
                    (FEngine.InputXRes > 0 ? FEngine.InputXRes : kvexport::EngineScreenDPI);
  const double DY = double(kvexport::EngineScreenDPI) /
                    (FEngine.InputYRes > 0 ? FEngine.InputYRes : kvexport::EngineScreenDPI);
  auto Clamp = [](double V) { return std::clamp<double>(V, -(1 << 22), 1 << 22); };
  auto Mapped = [&](double X, double Y) {
    return kvexport::TkvPoint{Clamp((X * Place.eM11 + Y * Place.eM21) * 1.0 * DX),
                              Clamp((X * Place.eM12 + Y * Place.eM22) * 1.0 * DY)};
  };
  // The font as its record gives it (the processor's font object), made again only when
  // the platform font changes.
  TItemFont& K = FItemFont;
  if (!K.Valid || K.Name != F.GetName() || K.Height != F.GetHeight() ||
      K.Style != F.GetStyle() || K.Charset != F.GetCharset() || K.Pitch != F.GetPitch() ||
      K.Orientation != F.GetOrientation() || K.Color != F.GetColor()) {
    K.Valid = true;
    K.Name = F.GetName();
    K.Height = F.GetHeight();
    K.Style = F.GetStyle();
    K.Charset = F.GetCharset();
    K.Pitch = F.GetPitch();
    K.Orientation = F.GetOrientation();
    K.Color = F.GetColor();
    std::u16string Face;
    for (unsigned char C : F.GetName()) Face.push_back(C);
    if (Face.size() > 31) Face.resize(31);
    if (const size_t Nul = Face.find(u'\0'); Nul != std::u16string::npos) Face.resize(Nul);
    TFont& IF = K.Font;
    IF = TFont();
    IF.SetName(Face.empty() ? std::string("Arial") : WideToUtf8(Face));
    IF.SetCharset(static_cast<uint8_t>(F.GetCharset()));
    const uint8_t Pitch = static_cast<uint8_t>(F.GetPitch());
    if ((Pitch & 3) == 1) IF.SetPitch(vellumo::fpFixed);
    if ((Pitch & 3) == 2) IF.SetPitch(vellumo::fpVariable);
    TFontStyles Styles = 0;
    for (auto Flag : {vellumo::fsItalic, vellumo::fsBold, vellumo::fsUnderline, vellumo::fsStrikeOut})
      if (F.GetStyle() & Flag) Styles |= Flag;
    IF.SetStyle(Styles);
    const int32_t Height = F.GetHeight();
    const kvexport::TkvPoint FE = Mapped(0, Height);
    const double Px = std::min(std::hypot(FE.X, FE.Y), 10000.0);
    const int32_t H = std::max<int32_t>(1, static_cast<int32_t>(std::lround(Px)));
    IF.SetHeight(Height < 0 ? -H : H);
    K.Scale = Px >= 1.0 / 64 ? Px / H : 1;
    IF.SetColor(Recorded(F.GetColor()));
    K.Instance = TFontInstance::Get(IF.Desc());
  }
  auto Item = std::make_unique<kvexport::TkvTextItem>();
  Item->IsFromMetafile = true;
  Item->Font = K.Font;
  Item->RotationAngle = static_cast<int32_t>(std::lround(K.Orientation / 10.0 + 0));
  const double FontScale = K.Scale;
  const std::shared_ptr<TFontInstance>& Inst = K.Instance;
  const kvexport::TkvPoint AlongX = Mapped(1000, 0), AlongY = Mapped(0, 1000);
  const double LengthX = std::hypot(AlongX.X, AlongX.Y), LengthY = std::hypot(AlongY.X, AlongY.Y);
  double Stretch = LengthX > 0 && LengthY > 0 ? LengthX / LengthY : 1;
  if (!std::isfinite(Stretch) || std::fabs(Stretch - 1) < 1e-3) Stretch = 1;
  Stretch = std::clamp(Stretch, 1.0 / 64, 64.0);
  std::u16string Shown;
  std::vector<double> Advances;
  Shown.reserve(Text.size());
  Advances.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    char16_t C = Text[I];
    if (FEngine.MetafileOptions.NormalizeQuotes) C = kvexport::NormalizeQuoteChar(C);
    if (C == 0) continue;
    Shown += C;
    Advances.push_back(Mapped(Dx[I], 0).X);
  }
  if (Shown.empty()) return;
  Item->FontScale = FontScale;
  Item->HorizontalScale = Stretch;
  Item->WidthOfTheText = Inst->TextExtent(Shown).cx * FontScale * Stretch;
  Item->Alignment = kvexport::haLeft;
  // Right-to-left reading, as DrawString records it for such a word.
  Item->RightToLeft = StartsRightToLeft(Shown);
  Item->CharSpaceArray = std::move(Advances);
  const kvexport::TkvPoint Origin = FEngine.MetafileOrigin();
  double TX = Place.eDx, TY = Place.eDy;
  if (FTurn != 0) {
    // Turned about the centre: the text's top-left corner moves round it and the text
    // turns with it (the item's angle counts anticlockwise).
    const double R = FTurn * M_PI / 180, C = std::cos(R), S = std::sin(R);
    const double PX = TX - FTurnX, PY = TY - FTurnY;
    TX = FTurnX + PX * C - PY * S;
    TY = FTurnY + PX * S + PY * C;
    Item->RotationAngle -= int32_t(std::lround(FTurn));
  }
  Item->X = Clamp(TX * DX + 0 + Origin.X);
  Item->Y = Clamp(TY * DY + 0 + Origin.Y);
  Item->Brush.SetColor(ItemBkColor);
  if (ItemBkMode == TRANSPARENT) Item->Brush.SetStyle(vellumo::bsClear);
  Item->Lines.push_back(std::move(Shown));
  Item->TextEffects = FEngine.TextEffects;
  if (FClips.empty()) {
    FEngine.AddDrawnItem(std::move(Item));
    return;
  }
  // Under a clip the text stands in a clip of its own: its glyphs are cut at the rectangle
  // and the text is kept whole (it is still read from the page).
  auto Clip = std::make_unique<kvexport::TkvClipItem>();
  Clip->Rects.push_back(FEngine.MetafilePlace(FClips.back()));
  Clip->Own = true;
  FEngine.AddDrawnItem(std::move(Clip));
  FEngine.AddDrawnItem(std::move(Item));
  auto Restore = std::make_unique<kvexport::TkvClipItem>();
  Restore->Restore = true;
  Restore->Own = true;
  FEngine.AddDrawnItem(std::move(Restore));
}

namespace {
std::unique_ptr<TkvBaseCanvas> MakeVCLCanvas() { return std::make_unique<TkvVCLCanvas>(); }
}  // namespace

void RegisterDefaultCanvas() { DefaultCanvasClass = &MakeVCLCanvas; }

}  // namespace vellumo::kvconv

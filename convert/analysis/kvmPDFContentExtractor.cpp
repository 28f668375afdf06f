#include "convert/analysis/kvmPDFContentExtractor.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "convert/analysis/rtf/kvmRTFPicture.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/device/PDImageBox.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDMatrix.h"
#include "pdf/page/graphics/PDPath.h"
#include "pdf/page/xobject/PDImage.h"
#include "pdf/text/PDFont.h"
#include "platform/fonts/Fonts.h"
#include "platform/rtl/Classes.h"

namespace vellumo::kvconv {

namespace {

// The face name of a PDF font: the subset prefix, "," and "-" and the first "PS", "MT",
// "Bold" and "Italic" removed.
std::string FaceName(const std::string& PdfName) {
  std::string N = PdfName;
  if (const size_t Plus = N.find('+'); Plus != std::string::npos) N.erase(0, Plus + 1);
  N.erase(std::remove_if(N.begin(), N.end(), [](char C) { return C == ',' || C == '-'; }), N.end());
  for (const char* W : {"PS", "MT", "Bold", "Italic"})
    if (const size_t At = N.find(W); At != std::string::npos) N.erase(At, std::string(W).size());
  return N;
}

// The installed families by their names with the blanks removed ("LiberationSerif" to
// "Liberation Serif"), the form in which PDF producers write them; built once.
const std::unordered_map<std::string, std::string>& InstalledFamilyMap() {
  static const std::unordered_map<std::string, std::string> Map = [] {
    std::unordered_map<std::string, std::string> M;
    for (const std::string& F : InstalledFontFamilies()) {
      std::string Key;
      for (char C : F)
        if (C != ' ') Key.push_back(C);
      M.emplace(std::move(Key), F);
    }
    return M;
  }();
  return Map;
}

uint8_t ColorByte(int64_t Comp) {
  const double V = std::nearbyint(static_cast<double>(Comp) * 255.0 / 65536.0);
  return static_cast<uint8_t>(std::clamp(V, 0.0, 255.0));
}

// The picture laid on white as a 24-bit bitmap (the decoder gives B G R A with straight
// alpha; masked parts become white, as they look on a white page).
std::unique_ptr<TBitmap> OnWhite(const TBitmap& B) {
  const int W = B.GetWidth(), H = B.GetHeight();
  auto Out = std::make_unique<TBitmap>(W, H, pf24bit);
  const bool Alpha = B.GetPixelFormat() == pf32bit;
  for (int y = 0; y < H; ++y) {
    const uint8_t* In = B.ScanLine(y);
    uint8_t* O = Out->ScanLine(y);
    for (int x = 0; x < W; ++x, In += Alpha ? 4 : 3, O += 3) {
      const unsigned A = Alpha ? In[3] : 255u;
      for (int k = 0; k < 3; ++k)
        O[k] = static_cast<uint8_t>((In[k] * A + 255u * (255u - A) + 127u) / 255u);
    }
  }
  return Out;
}

// JPEG data that a word processor shows as the page does: an image XObject of DCT data in
// a grey or RGB space, with no mask of any kind.
bool JpegAsStored(TkvPDImage& I) {
  if (I.GetImageType() != stDCT || I.GetIsInlineImage() || I.GetImageMask() || I.GetMask() ||
      I.GetSoftMask() || I.GetHasColorKeyMask())
    return false;
  TkvPDColorSpace* CS = I.GetColorSpace();
  return CS && CS->GetNoOfComps() == 3 && CS->GetMode() != csIndexed;
}

}  // namespace

std::string FontFamilyOf(const std::string& PdfName) {
  std::string N = FaceName(PdfName);
  const auto& Map = InstalledFamilyMap();
  std::string Key;
  for (char C : N)
    if (C != ' ') Key.push_back(C);
  if (const auto It = Map.find(Key); It != Map.end()) return It->second;
  return N;
}

TkvPDFContentExtractor::TkvPDFContentExtractor() {
  SetFontFactory(kvTextFontFactory);
  FUseShadedFill = true;
  FNeedNonText = true;
  FInterpretType3Chars = false;  // boxes come from font metrics: glyph procedures need not run
  FUseDrawChar = true;
  FUseDrawForm = true;
  FUseTillingPatternFill = true;
  FUpsideDown = true;
  FCIDToGIDNeeded = false;
  FReader.SetMeasureInk(false);  // runs take the advance boxes only
}

void TkvPDFContentExtractor::StartPage(int32_t nPage, TkvPDState* State) {
  TkvPDExportDevice::StartPage(nPage, State);
  FNewRun = true;
}

void TkvPDFContentExtractor::BeginStringOp(TkvPDState*) { FNewRun = true; }

void TkvPDFContentExtractor::BeginString(TkvPDState*, const std::string& Str) {
  FReader.BeginString(Str);
}

void TkvPDFContentExtractor::EndString(TkvPDState*) { FReader.EndString(); }

void TkvPDFContentExtractor::CloseLast() {
  if (FTextItems.empty()) return;
  TkvTextElement& E = *FTextItems.back();
  if (!FRunBoxes.empty()) {
    E.Text.append(FRunText);
    E.CharBoundingRect.insert(E.CharBoundingRect.end(), FRunBoxes.begin(), FRunBoxes.end());
    FRunText.clear();
    FRunBoxes.clear();
  }
  if (E.CharBoundingRect.empty() || !E.BoundingRect) return;
  double H = 0;
  for (const TkVRectF& R : E.CharBoundingRect) H = std::max(H, R.Height);
  E.BoundingRect->Height = H;
  E.BoundingRect->Width = E.CharBoundingRect.back().Right() - E.CharBoundingRect.front().X;
  if (FRunTurn != 0) {
    // A run turned by a right angle stands as wide as its characters' boxes (their
    // origin lies on the turned baseline, inside them).
    double L = E.CharBoundingRect.front().X, R = E.CharBoundingRect.front().Right();
    for (const TkVRectF& B : E.CharBoundingRect) {
      L = std::min(L, B.X);
      R = std::max(R, B.Right());
    }
    E.BoundingRect->X = L;
    E.BoundingRect->Width = R - L;
  }
}

namespace {

// Whether text drawn in this state runs at a slant: its baseline through the text matrix
// and the CTM turned by other than a right angle (more than about 2 degrees off).
bool Slanted(const TkvPDState& State) {
  const TkvPDMatrix* T = State.GetTextMatrix();
  const TkvPDMatrix* C = State.GetCTM();
  if (!T || !C) return false;
  double TX, TY, DX, DY;
  T->ApplyDelta(1, 0, TX, TY);
  C->ApplyDelta(TX, TY, DX, DY);
  const double A = std::fabs(DX), B = std::fabs(DY);
  if (!std::isfinite(A) || !std::isfinite(B)) return false;
  return std::min(A, B) > 0.035 * std::max(A, B);
}

// Whether text drawn in this state runs down the page (1) or up it (-1), turned by a right
// angle; 0 for text along the page's width (or without matrices).
int TurnOf(const TkvPDState& State) {
  const TkvPDMatrix* T = State.GetTextMatrix();
  const TkvPDMatrix* C = State.GetCTM();
  if (!T || !C) return 0;
  double TX, TY, DX, DY;
  T->ApplyDelta(1, 0, TX, TY);
  C->ApplyDelta(TX, TY, DX, DY);
  if (!std::isfinite(DX) || !std::isfinite(DY) || std::fabs(DX) > 0.035 * std::fabs(DY)) return 0;
  return DY < 0 ? 1 : -1;  // the page's y grows upward; runs are kept with y growing down
}

}  // namespace

void TkvPDFContentExtractor::DrawChar(TkvPDState* State, double X, double Y, double Dx, double,
                                      int32_t Code, const std::string&) {
  if (!State) return;
  // Text laid at a slant across the page (a watermark) is the page's decoration: it is
  // left out, so that its letters take no part in finding lines, columns and tables.
  if (Slanted(*State)) return;
  TkvShownGlyph G;
  bool Read = false;
  try {
    Read = FReader.Read(State, X, Y, Dx, Code, G);
  } catch (...) {
    // A damaged font program: the character keeps the text read so far and a placeholder
    // box; the rest of the page goes on.
    Read = !G.Text.empty();
    G.X = G.Y = G.W = G.H = 0;
  }
  if (!Read || G.Text.empty()) return;
  const bool HasBox = G.W > 0 && G.H > 0 && std::isfinite(G.W) && std::isfinite(G.H);

  // Every text-showing operator opens a run; so does the first text of a page. Text
  // turned by a right angle (a Latin word set sideways in a column of vertical writing)
  // often comes one operator a character: a character that goes on where the open run's
  // last one ended, turned the same way, continues that run, so the word stays whole.
  const int Turn = TurnOf(*State);
  bool Open = FNewRun || FTextItems.empty();
  if (Open && !FTextItems.empty() && Turn != 0 && Turn == FRunTurn && HasBox &&
      !FRunBoxes.empty()) {
    const TkVRectF& L = FRunBoxes.back();
    const double Gap = Turn > 0 ? G.Y - L.Bottom() : L.Y - (G.Y + G.H);
    if (std::fabs(G.X - L.X) < 1 && std::fabs(G.W - L.Width) < 1 && Gap > -1 &&
        Gap < std::max(1.0, G.W / 2)) {
      Open = false;
      FNewRun = false;
    }
  }
  if (Open) {
    FNewRun = false;
    CloseLast();
    FRunTurn = Turn;
    auto E = std::make_unique<TkvTextElement>();
    double OX = 0, OY = 0;
    if (HasBox && State->GetTextMatrix() && State->GetCTM()) {
      double TX, TY;
      State->GetTextMatrix()->Apply(X, Y, TX, TY);
      State->GetCTM()->Apply(TX, TY, OX, OY);
      OY = State->GetPageHeight() - OY;
    } else if (!FTextItems.empty() && FTextItems.back()->BoundingRect) {
      OX = FTextItems.back()->BoundingRect->Right();
      OY = FTextItems.back()->BoundingRect->Y;
    }
    E->BoundingRect = std::make_unique<TkVRectF>(OX, OY, 0, 0);
    FTextItems.push_back(std::move(E));
  }
  TkvTextElement& E = *FTextItems.back();

  // The run's font and colour are those of its last character. The font object is only
  // replaced when the character's font differs from the run's.
  // The font is cast once per change of font: a type test per character was a tenth of
  // the conversion's time.
  TkvPDFontIntf* Intf = State->GetFont();
  if (Intf != FFontIntf || !FHaveFont) {
    FFontIntf = Intf;
    FHaveFont = true;
    FFont = dynamic_cast<TkvPDFont*>(Intf);
  }
  TkvPDFont* PF = FFont;
  if (!PF || PF != FFaceOf) {
    FFaceOf = PF;
    FFaceName.clear();
    FFaceStyle = TkvFontStyles();
    if (PF) {
      // The font's own name ("BAAAAA+LiberationSerif-Bold"); the kit's stand-in face name
      // only when the font has none.
      const std::string& Base = PF->GetName().empty() ? PF->GetBaseFont() : PF->GetName();
      FFaceName = FontFamilyOf(Base);
      if (PF->IsBold() || Base.find("Bold") != std::string::npos) FFaceStyle.Include(fsBold);
      if (PF->IsItalic() || Base.find("Italic") != std::string::npos) FFaceStyle.Include(fsItalic);
    }
    if (FFaceName.empty()) FFaceName = "Arial";
  }
  const double Size = State->GetTransformedFontSize();
  if (!FHaveSize || Size != FLastSize) {
    FLastSize = Size;
    FLastISize = std::isfinite(Size)
                     ? static_cast<int32_t>(std::clamp(std::nearbyint(Size), 0.0, 4000.0))
                     : 0;
    FHaveSize = true;
  }
  const int32_t ISize = FLastISize;
  if (!E.Font || E.Font->Size != ISize || !(E.Font->Style == FFaceStyle) ||
      E.Font->Name != FFaceName) {
    auto F = std::make_unique<TkvFont>();
    F->Name = FFaceName;
    F->Style = FFaceStyle;
    F->Size = ISize;
    E.Font = std::move(F);
  }
  TkvRGB RGB;
  State->GetFillRGB(RGB);
  if (!FHaveColor || RGB.R != FLastRGB.R || RGB.G != FLastRGB.G || RGB.B != FLastRGB.B) {
    FLastRGB = RGB;
    FLastColor = TkvRGBColor{ColorByte(RGB.R), ColorByte(RGB.G), ColorByte(RGB.B)};
    FHaveColor = true;
  }
  E.Color = FLastColor;

  // One box per UTF-16 unit: a glyph that gives several (a ligature, a character beyond
  // the basic plane) shares its box out evenly.
  const size_t N = G.Text.size();
  for (size_t K = 0; K < N; ++K) {
    TkVRectF Box;
    if (HasBox) {
      const double W = G.W / static_cast<double>(N);
      Box = TkVRectF(G.X + W * static_cast<double>(K), G.Y, W, G.H);
    } else if (FRunBoxes.empty()) {
      Box = TkVRectF(E.BoundingRect->X, E.BoundingRect->Y - 7.0, 3.6, 7.0);
    } else {
      const TkVRectF& L = FRunBoxes.back();
      Box = TkVRectF(L.Right(), L.Y, 3.6, L.Height);
    }
    FRunBoxes.push_back(Box);
  }
  FRunText += G.Text;
}

void TkvPDFContentExtractor::DrawImage(TkvPDState* State, TkvPDImage* Image) {
  if (!CollectPictures || !State || !Image || !State->GetCTM() || GetCurrentDrawingIsSMask())
    return;
  Image->SetState(State);
  TkvImagePageBox Box;
  kvImagePageBox(*State, Box);
  const double MinX = Box.MinX, MinY = Box.MinY, MaxX = Box.MaxX, MaxY = Box.MaxY;
  if (!std::isfinite(MinX) || !std::isfinite(MaxX) || !std::isfinite(MinY) ||
      !std::isfinite(MaxY) || MaxX - MinX < 0.5 || MaxY - MinY < 0.5)
    return;
  TkvPagePicture P;
  P.Rect = TkVRectF(MinX, MinY, MaxX - MinX, MaxY - MinY);
  try {
    if (JpegAsStored(*Image)) {
      TMemoryStream S;
      TkvOutFormat Format = ofBMP;
      Image->SaveToStream(S, true, Format);
      if (Format == ofJPEG && S.GetSize() > 0) {
        P.Jpeg = true;
        P.Data = S.DataString();
      }
    }
    if (!P.Jpeg) {
      TBitmap B;
      Image->SaveToBitmap(B);
      if (B.Empty()) return;
      P.Data = rtf::BitmapToPng(*OnWhite(B), 0xFFFFFF);
    }
  } catch (const std::exception&) {
    return;  // a picture that cannot be decoded is left out; the text goes on
  }
  FPictures.push_back(std::move(P));
}

void TkvPDFContentExtractor::DrawFormXObject(TkvPDState* State, TkvPDForm* Form) {
  // A soft mask's group is not seen on the page: neither its text nor its pictures count.
  if (GetCurrentDrawingIsSMask()) {
    SetCurrentDrawingIsSMask(false);
    return;
  }
  if (Form && State) kvRunFormXObject(this, State, Form, Form->GetParentDoc());
}

void TkvPDFContentExtractor::AddPathBox(double X0, double Y0, double X1, double Y1,
                                        const TkvRGBColor& Color) {
  if (FPaths.size() >= kMaxPaths) return;
  if (!std::isfinite(X0) || !std::isfinite(Y0) || !std::isfinite(X1) || !std::isfinite(Y1)) return;
  auto P = std::make_unique<TkvFormatterPathElements>();
  P->FillColor = Color;
  P->BoundingRect = std::make_unique<TkVRectF>(std::min(X0, X1), std::min(Y0, Y1),
                                               std::fabs(X1 - X0), std::fabs(Y1 - Y0));
  FPaths.push_back(std::move(P));
}

// Every sub-path of the path being filled, as its box in page space with the fill colour.
void TkvPDFContentExtractor::AddFilledPath(TkvPDState* State) {
  if (!CollectPaths || !State || GetCurrentDrawingIsSMask()) return;
  const TkvPDPath* Path = State->GetPath();
  const TkvPDMatrix* CTM = State->GetCTM();
  if (!Path || !CTM) return;
  TkvRGB RGB;
  State->GetFillRGB(RGB);
  const TkvRGBColor Color{ColorByte(RGB.R), ColorByte(RGB.G), ColorByte(RGB.B)};
  const double H = State->GetPageHeight();
  for (int S = 0; S < Path->GetSubPathCount() && FPaths.size() < kMaxPaths; ++S) {
    const TkvPDSubPath* Sub = Path->GetSubPath(S);
    if (!Sub) continue;
    double MinX = 1e300, MinY = 1e300, MaxX = -1e300, MaxY = -1e300;
    for (int I = 0; I < Sub->GetPointCount(); ++I) {
      double X, Y;
      CTM->Apply(Sub->X(I), Sub->Y(I), X, Y);
      Y = H - Y;
      MinX = std::min(MinX, X);
      MaxX = std::max(MaxX, X);
      MinY = std::min(MinY, Y);
      MaxY = std::max(MaxY, Y);
    }
    if (MinX <= MaxX) AddPathBox(MinX, MinY, MaxX, MaxY, Color);
  }
}

void TkvPDFContentExtractor::Fill(TkvPDState* State) { AddFilledPath(State); }
void TkvPDFContentExtractor::EvenOddFill(TkvPDState* State) { AddFilledPath(State); }

// The straight segments of a stroked path that run horizontally or vertically on the page
// (a table's rules); curves and slanted lines are no rules.
void TkvPDFContentExtractor::Stroke(TkvPDState* State) {
  if (!CollectPaths || !State || GetCurrentDrawingIsSMask()) return;
  const TkvPDPath* Path = State->GetPath();
  const TkvPDMatrix* CTM = State->GetCTM();
  if (!Path || !CTM) return;
  TkvRGB RGB;
  State->GetStrokeRGB(RGB);
  const TkvRGBColor Color{ColorByte(RGB.R), ColorByte(RGB.G), ColorByte(RGB.B)};
  const double H = State->GetPageHeight();
  for (int S = 0; S < Path->GetSubPathCount() && FPaths.size() < kMaxPaths; ++S) {
    const TkvPDSubPath* Sub = Path->GetSubPath(S);
    if (!Sub) continue;
    int I = 0;
    const int Segments = Sub->GetNumPoints();
    for (int K = 0; K < Segments && FPaths.size() < kMaxPaths; ++K) {
      if (Sub->Curve(I + 1)) {
        I += 3;
        continue;
      }
      double X0, Y0, X1, Y1;
      CTM->Apply(Sub->X(I), Sub->Y(I), X0, Y0);
      CTM->Apply(Sub->X(I + 1), Sub->Y(I + 1), X1, Y1);
      I += 1;
      Y0 = H - Y0;
      Y1 = H - Y1;
      const bool Horizontal = std::fabs(Y1 - Y0) < 0.01 && std::fabs(X1 - X0) >= 0.01;
      const bool Vertical = std::fabs(X1 - X0) < 0.01 && std::fabs(Y1 - Y0) >= 0.01;
      if (Horizontal) AddPathBox(X0, Y0, X1, Y0, Color);
      if (Vertical) AddPathBox(X0, Y0, X0, Y1, Color);
    }
  }
}

std::vector<std::unique_ptr<TkvTextElement>> TkvPDFContentExtractor::GetPageElements() {
  CloseLast();
  return std::move(FTextItems);
}

std::vector<std::unique_ptr<TkvTextElement>> ExtractPageContent(
    TkvPDFReadingEngine& Engine, int32_t Index, std::vector<TkvPagePicture>* Pictures,
    std::vector<std::unique_ptr<TkvFormatterPathElements>>* Paths) {
  TkvPDFContentExtractor Device;
  Device.CollectPictures = Pictures != nullptr;
  Device.CollectPaths = Paths != nullptr;
  try {
    Engine.DisplayPage(Index, &Device, 72, 72, 0, true, false, false, false);
  } catch (...) {
    // What was collected before the failure stays.
  }
  if (Pictures) *Pictures = Device.TakePictures();
  if (Paths) *Paths = Device.TakePaths();
  return Device.GetPageElements();
}

std::vector<std::unique_ptr<TkvTextElement>> ExtractPageText(TkvPDFReadingEngine& Engine,
                                                             int32_t Index) {
  return ExtractPageContent(Engine, Index, nullptr);
}

void InstallPageTextExtractor() { SetPageTextExtractor(&ExtractPageText); }

}  // namespace vellumo::kvconv

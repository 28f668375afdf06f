#include "convert/analysis/kvmPDFContentExtractor.h"

#include <algorithm>
#include <cmath>

#include "convert/core/framework/kvmPDFDocument.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/text/PDFont.h"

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

uint8_t ColorByte(int64_t Comp) {
  const double V = std::nearbyint(static_cast<double>(Comp) * 255.0 / 65536.0);
  return static_cast<uint8_t>(std::clamp(V, 0.0, 255.0));
}

}  // namespace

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
  if (E.CharBoundingRect.empty() || !E.BoundingRect) return;
  double H = 0;
  for (const TkVRectF& R : E.CharBoundingRect) H = std::max(H, R.Height);
  E.BoundingRect->Height = H;
  E.BoundingRect->Width = E.CharBoundingRect.back().Right() - E.CharBoundingRect.front().X;
}

void TkvPDFContentExtractor::DrawChar(TkvPDState* State, double X, double Y, double Dx, double,
                                      int32_t Code, const std::string&) {
  if (!State) return;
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

  // Every text-showing operator opens a run; so does the first text of a page.
  const bool Open = FNewRun || FTextItems.empty();
  if (Open) {
    FNewRun = false;
    CloseLast();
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
  auto* PF = dynamic_cast<TkvPDFont*>(State->GetFont());
  if (!PF || PF != FFaceOf) {
    FFaceOf = PF;
    FFaceName.clear();
    FFaceStyle = TkvFontStyles();
    if (PF) {
      const std::string& Base = PF->GetBaseFont().empty() ? PF->GetName() : PF->GetBaseFont();
      FFaceName = FaceName(Base);
      if (PF->IsBold() || Base.find("Bold") != std::string::npos) FFaceStyle.Include(fsBold);
      if (PF->IsItalic() || Base.find("Italic") != std::string::npos) FFaceStyle.Include(fsItalic);
    }
    if (FFaceName.empty()) FFaceName = "Arial";
  }
  const double Size = State->GetTransformedFontSize();
  const int32_t ISize =
      std::isfinite(Size) ? static_cast<int32_t>(std::clamp(std::nearbyint(Size), 0.0, 4000.0)) : 0;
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
  E.Color = TkvRGBColor{ColorByte(RGB.R), ColorByte(RGB.G), ColorByte(RGB.B)};

  // One box per UTF-16 unit: a glyph that gives several (a ligature, a character beyond
  // the basic plane) shares its box out evenly.
  const size_t N = G.Text.size();
  for (size_t K = 0; K < N; ++K) {
    TkVRectF Box;
    if (HasBox) {
      const double W = G.W / static_cast<double>(N);
      Box = TkVRectF(G.X + W * static_cast<double>(K), G.Y, W, G.H);
    } else if (E.CharBoundingRect.empty()) {
      Box = TkVRectF(E.BoundingRect->X, E.BoundingRect->Y - 7.0, 3.6, 7.0);
    } else {
      const TkVRectF& L = E.CharBoundingRect.back();
      Box = TkVRectF(L.Right(), L.Y, 3.6, L.Height);
    }
    E.CharBoundingRect.push_back(Box);
  }
  E.Text += G.Text;
}

std::vector<std::unique_ptr<TkvTextElement>> TkvPDFContentExtractor::GetPageElements() {
  CloseLast();
  return std::move(FTextItems);
}

std::vector<std::unique_ptr<TkvTextElement>> ExtractPageText(TkvPDFReadingEngine& Engine,
                                                             int32_t Index) {
  TkvPDFContentExtractor Device;
  try {
    Engine.DisplayPage(Index, &Device, 72, 72, 0, true, false, false, false);
  } catch (...) {
    // What was collected before the failure stays.
  }
  return Device.GetPageElements();
}

void InstallPageTextExtractor() { SetPageTextExtractor(&ExtractPageText); }

}  // namespace vellumo::kvconv

// Marked-up text stamped onto pages as a row of text marks, one per run of one font.
#include <map>
#include <memory>
#include <tuple>

#include "pdf/components/kvMarkedUpText.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/kvWatermark.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/kvFont.h"
#include "pdf/text/PD8bitFont.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// Widths of runs in points, measured with the fonts the text marks will be written in
// (one font object per face and style for the whole call).
class TRunMeasure {
 public:
  explicit TRunMeasure(TkvPDDocument* Doc) : FDoc(Doc) {}

  double Width(const TFont& Font, const std::u16string& Text) {
    const double S = Font.GetSize();
    const std::string Ansi = WideToAnsi(Text);
    if (AnsiToWide(Ansi) != Text) {
      // Shaped into a composite font when written; the mark writer allows the same.
      return 0.55 * S * double(Text.size());
    }
    const TFontStyles Style = Font.GetStyle() & (fsBold | fsItalic);
    auto& F = FFonts[{Font.GetName(), Style}];
    if (!F)
      F = std::make_unique<TkvPD8bitFont>(FDoc, nullptr, TkvFont(Font.GetName(), 1000, Style, 0));
    double W = 0;
    for (unsigned char C : Ansi)
      if (C != '\r' && C != '\n') W += F->GetCharWidths()[C];
    return W * S / 1000;
  }

 private:
  TkvPDDocument* FDoc;
  std::map<std::tuple<std::string, int>, std::unique_ptr<TkvPD8bitFont>> FFonts;
};

}  // namespace

void TkvExPDFDocument::TextOut(const std::u16string& HTMLStr, const std::string& PageRange,
                               double XPos, double YPos) {
  const std::vector<TkvMarkedUpRun> Runs = kvParseMarkedUpText(HTMLStr);
  if (!FPDDoc || Runs.empty()) return;
  // The marks are placed in pixels at 96 per inch, the rate at which the component reads
  // pixel input, so a position in any unit lands where it was asked for.
  const TkvMeasurementUnit Unit = GetMeasurementUnit();
  double X = UnitToPoints(Unit, XPos) * 96 / 72;
  const double Y = UnitToPoints(Unit, YPos) * 96 / 72;
  struct TRestore {
    TkvExPDFDocument& D;
    TkvMeasurementUnit U;
    ~TRestore() { D.SetMeasurementUnit(U); }
  } Restore{*this, Unit};
  SetMeasurementUnit(muPixels);
  TRunMeasure Measure(FPDDoc.get());
  TkvTextWatermarkTemplate T;
  T.RenderMode = rmFill;
  T.Overlay = true;
  T.HorizPos = hpCustom;
  T.VertPos = vpCustom;
  T.Y = Y;
  for (const TkvMarkedUpRun& R : Runs) {
    T.X = X;
    T.Font = R.Font;
    T.Text = R.Text;
    InsertWatermark(T, PageRange);
    X += Measure.Width(R.Font, R.Text) * 96 / 72;
  }
}

void TkvExPDFDocument::TextOut(const std::u16string& HTMLStr, double XPos, double YPos) {
  TextOut(HTMLStr, "1-" + std::to_string(GetPageCount()), XPos, YPos);
}

}  // namespace vellumo

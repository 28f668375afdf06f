/*
 * Supplies form-field appearances with a font object and text measurements when no font layer has
 * registered services of its own. kvSetFieldFontServices stores a pointer, and kvFieldFontServices
 * hands out that object or the fallback. The fallback maps a font name to a standard Type 1 face,
 * writes a dictionary for it and measures through the platform's text measurer. ShapeText and
 * MeasureUnicode stay at their base versions, which report that nothing can be shaped.
 */
#include "pdf/page/forms/PDFieldFonts.h"

#include <atomic>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/util/kvPDFUtils.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

std::atomic<TkvFieldFontServices*> GServices{nullptr};

// A standard face for a font name: Times and Courier families by name,
// Helvetica otherwise, with the bold and italic variants.
std::string StandardFace(const TkvFont& F) {
  std::string N = F.GetName();
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& C : N) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  const bool Bold = F.GetStyle() & fsBold, Italic = F.GetStyle() & fsItalic;
  if (N.find("zapf") != std::string::npos || N.find("dingbat") != std::string::npos)
    return "ZapfDingbats";
  if (N.find("symbol") != std::string::npos) return "Symbol";
  if (N.find("times") != std::string::npos || N.find("serif") != std::string::npos) {
    if (Bold && Italic) return "Times-BoldItalic";
    if (Bold) return "Times-Bold";
    if (Italic) return "Times-Italic";
    return "Times-Roman";
  }
  if (N.find("cour") != std::string::npos || N.find("mono") != std::string::npos) {
    if (Bold && Italic) return "Courier-BoldOblique";
    if (Bold) return "Courier-Bold";
    if (Italic) return "Courier-Oblique";
    return "Courier";
  }
  if (Bold && Italic) return "Helvetica-BoldOblique";
  if (Bold) return "Helvetica-Bold";
  if (Italic) return "Helvetica-Oblique";
  return "Helvetica";
}

class TFallbackFonts : public TkvFieldFontServices {
 public:
  uint32_t MakeFieldFont(TkvPDDocument& ADoc, const TkvFont& AFont,
                         const std::string& ATag) override {
    const uint32_t N = ADoc.NewObjectNumber();
    if (!N) return 0;
    auto D = std::make_unique<TkvPDDictionary>(N, 0, ADoc.GetBaseDoc());
    const std::string Face = StandardFace(AFont);
    D->Add("Type", std::make_unique<TkvPDName>("Font"));
    D->Add("Subtype", std::make_unique<TkvPDName>("Type1"));
    D->Add("Name", std::make_unique<TkvPDName>(ATag));
    D->Add("BaseFont", std::make_unique<TkvPDName>(Face));
    // The two symbol faces have a built-in encoding of their own, and WinAnsiEncoding would map
    // their codes to other glyphs.
    if (Face != "ZapfDingbats" && Face != "Symbol")
      D->Add("Encoding", std::make_unique<TkvPDName>("WinAnsiEncoding"));
    D->SetIsChanged(true);
    ADoc.AddToCollection(std::move(D));
    return N;
  }
  bool MeasureText(const TkvFont& AFont, double ASize, const std::string& AText, double& W,
                   double& H) override {
    // At 12 points the em is 12 x 96 / 72 = 16 pixels, passed as -16, and a measured width of 40
    // pixels comes back as 40 x 72 / 96 = 30 points.
    TFontDesc Desc;
    Desc.Name = AFont.GetName();
    // The measurer works in 96 dpi pixels: an em of ASize points.
    Desc.Height = -static_cast<int32_t>(ASize * 96.0 / 72.0 + 0.5);
    Desc.Weight = (AFont.GetStyle() & fsBold) ? 700 : 400;
    Desc.Italic = AFont.GetStyle() & fsItalic;
    const TTextSize S = GetTextSize(AnsiToWide(AText), Desc);
    if (S.cx > 0 || S.cy > 0) {
      W = S.cx * 72.0 / 96.0;
      H = S.cy * 72.0 / 96.0;
      return true;
    }
    // Without a measurement, ten characters at 12 points count as 0.5 x 12 x 10 = 60 points wide
    // and 12 high.
    W = 0.5 * ASize * static_cast<double>(AText.size());
    H = ASize;
    return true;
  }
};

TFallbackFonts GFallback;

}  // namespace

void kvSetFieldFontServices(TkvFieldFontServices* AServices) { GServices.store(AServices); }

TkvFieldFontServices& kvFieldFontServices() {
  // A single load serves both the null test and the result, so services changed in between cannot
  // lead to a null dereference.
  TkvFieldFontServices* S = GServices.load();
  return S ? *S : GFallback;
}

}  // namespace vellumo

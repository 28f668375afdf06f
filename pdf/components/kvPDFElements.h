// What a page is made of, for callers that list it: text strings with their boxes and
// images with their placement and data. TkvEnumElementsDev runs the page instead of
// drawing it and hands each element to a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/components/kvCstPDFDoc.h"
#include "pdf/core/util/kvPDFClasses.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/text/PDSearchDev.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

// A set of element kinds (one bit per TkvPDFElementType).
struct TkvElementTypes {
  uint8_t Bits = 0;
  TkvElementTypes() = default;
  TkvElementTypes(std::initializer_list<TkvPDFElementType> L) {
    for (TkvPDFElementType T : L) Bits |= static_cast<uint8_t>(1u << T);
  }
  bool Has(TkvPDFElementType T) const { return (Bits >> T) & 1u; }
};
enum TkvPDFTextType : uint8_t { ttChar, ttWord, ttLine };

// Receives each element; the receiver owns it.
using TkvEnumPageElementCallBack =
    std::function<void(TkvObject* Sender, std::unique_ptr<TkvPDFPageElement> PageElement,
                       TkvPDFElementType ElementType, int32_t PageNumber)>;

// Measures every text-showing string (one text element each, its box the union of its
// glyph boxes) and every image of a page at 72 dpi, y down from the top of the page, and
// reports them in the unit asked for: images at once, in drawing order, text at the end
// of the page.
class TkvEnumElementsDev : public TkvPDExportDevice {
 public:
  TkvEnumElementsDev(TkvElementTypes ElementTypes, TkvPDFTextType TextType,
                     TkvMeasurementUnit aMUnit, TkvEnumPageElementCallBack CallBackEvent);
  ~TkvEnumElementsDev() override;

  bool CheckPageSlice(TkvObject*, double, double, int32_t, bool, bool, double, double, double,
                      double) override {
    return true;
  }
  void StartPage(int32_t nPage, TkvPDState* State) override;
  void EndPage() override;
  void BeginString(TkvPDState* State, const std::string& Str) override;
  void EndString(TkvPDState* State) override;
  void DrawChar(TkvPDState* State, double X, double Y, double Dx, double Dy, int32_t Code,
                const std::string& CharName) override;
  void DrawImage(TkvPDState* State, TkvPDImage* Image) override;
  void DrawFormXObject(TkvPDState* State, TkvPDForm* Form) override;
  void SetFontList(const std::vector<std::pair<std::string, std::string>>& V) { FFontList = V; }

 private:
  double Conv(double Points) const { return PointsToUnit(FMMUnit, Points); }
  void FlushString();

  TkvElementTypes FElementTypes;
  TkvPDFTextType FTextType;
  TkvMeasurementUnit FMMUnit;
  TkvEnumPageElementCallBack FCallBackEvent;
  int32_t FPageNo = 0;
  // The page's strings in points, reported converted at the end of the page.
  struct TString {
    std::u16string Text;
    double L, T, R, B;
  };
  std::vector<TString> FTextList;
  std::vector<std::pair<std::string, std::string>> FFontList;
  TkvGlyphReader FReader;
  // The string being measured: its text and the union of its glyph boxes.
  bool FInString = false;
  std::u16string FText;
  double FL = 0, FT = 0, FR = 0, FB = 0;
  bool FHaveBox = false;
};

}  // namespace vellumo

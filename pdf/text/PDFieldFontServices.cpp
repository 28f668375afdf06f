#include "pdf/text/PDFieldFontServices.h"

#include <map>
#include <memory>
#include <mutex>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/forms/PDFieldFonts.h"
#include "pdf/text/PD8bitFont.h"

namespace vellumo {

namespace {

class TTextFieldFonts : public TkvFieldFontServices {
 public:
  uint32_t MakeFieldFont(TkvPDDocument& ADoc, const TkvFont& AFont,
                         const std::string& ATag) override {
    TkvPD8bitFont F(&ADoc, nullptr, AFont);
    F.SetTag(ATag);
    F.CreateFontDict();
    TkvPDBaseObject* B = F.GetBaseObject();
    return B ? B->GetObjNumber() : 0;
  }

  bool MeasureText(const TkvFont& AFont, double ASize, const std::string& AText, double& W,
                   double& H) override {
    std::lock_guard<std::mutex> Lock(FMutex);
    const std::string Key = AFont.GetName() + "/" + std::to_string(AFont.GetStyle());
    auto It = FFonts.find(Key);
    if (It == FFonts.end()) {
      // Measuring instances are made once per face: opening a face is costly.
      It = FFonts.emplace(Key, std::make_unique<TkvPD8bitFont>(nullptr, nullptr, AFont)).first;
      FOk[Key] = TkvPD8bitFont::GetProcessorStatus() == 0;
    }
    const TkvCharWidthArray& Widths = It->second->GetCharWidths();
    double Sum = 0;
    for (unsigned char C : AText) Sum += Widths[C];
    W = Sum * ASize / 1000.0;
    H = ASize;
    return FOk[Key];
  }

 private:
  std::mutex FMutex;
  std::map<std::string, std::unique_ptr<TkvPD8bitFont>> FFonts;
  std::map<std::string, bool> FOk;
};

TTextFieldFonts GServices;

}  // namespace

void kvRegisterFieldFonts() { kvSetFieldFontServices(&GServices); }

}  // namespace vellumo

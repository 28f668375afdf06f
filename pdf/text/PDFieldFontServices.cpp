/*
 * Supplies fonts and measurements for form-field text through one service object that
 * kvRegisterFieldFonts installs. Eight-bit text gets its font dictionary from MakeFieldFont and
 * its size from MeasureText. Unicode text goes through StringAnalyze, which calls back with runs
 * of glyphs: ShapeText turns each run into hex glyph codes with a font per face, kept in a holder
 * that stays with the caller, while MeasureUnicode only sums the advances.
 */
#include "pdf/text/PDFieldFontServices.h"

#include <map>
#include <memory>
#include <mutex>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/forms/PDFieldFonts.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDCIDFont.h"
#include "pdf/text/kvUniscribe.h"
#include "platform/fonts/FontTypes.h"

namespace vellumo {

namespace {

// Type 0 fonts of one document's field text, by face.
class TUnicodeFonts : public TkvFieldUnicodeFonts {
 public:
  void Update() override {
    // ShapeText creates the map slot before the font, so a face whose font could not be made
    // leaves a null entry.
    for (auto& [Face, Font] : Fonts)
      if (Font) Font->Update();
  }
  std::map<std::string, std::unique_ptr<TkvPDCIDFont>> Fonts;
};

TFontDesc ShapingDesc(const std::string& Face, const TkvFont& AFont) {
  // Shaped at 1000: advances in pixels at 96 per inch give thousandths of an em.
  return TFontDesc::Make(Face, 1000, (AFont.GetStyle() & fsBold) != 0,
                         (AFont.GetStyle() & fsItalic) != 0);
}

double Thousandths(const TkvGlyphInfo::TGlyphList& List) {
  double W = 0;
  // At 96 pixels per inch an advance of 800 pixels counts as 600 thousandths.
  for (const auto& G : List) W += G->GetAdvWidth() * 72.0 / ScreenPixelsPerInch;
  return W;
}

class TTextFieldFonts : public TkvFieldFontServices {
 public:
  uint32_t MakeFieldFont(TkvPDDocument& ADoc, const TkvFont& AFont,
                         const std::string& ATag) override {
    TkvPD8bitFont F(&ADoc, nullptr, AFont);
    F.SetTag(ATag);
    F.CreateFontDict();
    TkvPDBaseObject* B = F.GetBaseObject();
    // F ends with this call; the caller gets only the object number, or 0 when there is no
    // dictionary.
    return B ? B->GetObjNumber() : 0;
  }

  bool ShapeText(TkvPDDocument& ADoc, std::unique_ptr<TkvFieldUnicodeFonts>& AFonts,
                 const TkvFont& AFont, const std::u16string& AText,
                 std::vector<TkvFieldGlyphRun>& Runs) override {
    // When the result is false, Runs may still hold the runs that succeeded, so callers must go by
    // the result.
    Runs.clear();
    // Made on first use and handed back through AFonts, so later calls find the fonts already
    // built.
    if (!AFonts) AFonts = std::make_unique<TUnicodeFonts>();
    auto* U = dynamic_cast<TUnicodeFonts*>(AFonts.get());
    if (!U || AText.empty()) return false;
    bool Ok = true;
    TkvGlyphInfo::StringAnalyze(
        AText, ShapingDesc(AFont.GetName(), AFont),
        [&](const std::u16string& RunText, int32_t, int32_t, bool, TkvGlyphInfo::TGlyphList& List) {
          if (List.empty()) return;
          // The face comes from the glyphs and not from AFont, so runs shaped in different faces
          // get separate fonts.
          const std::string Face = List.front()->GetFontName();
          std::unique_ptr<TkvPDCIDFont>& F = U->Fonts[Face];
          if (!F) {
            TkvFont Copy(Face, 1000, AFont.GetStyle(), AFont.GetColor());
            auto Made = std::make_unique<TkvPDCIDFont>(&ADoc, nullptr, Copy);
            if (TkvPDCIDFont::GetProcessorStatus() != 0 || Made->GetName().empty()) {
              // The return leaves only the callback and later runs are still handled, so Ok
              // carries the failure to the end. The slot stays null, and the next run in this face
              // tries again.
              Ok = false;
              return;
            }
            Made->SetTag("F");
            Made->CreateFontDict();
            if (!Made->GetBaseObject()) {
              Ok = false;
              return;
            }
            F = std::move(Made);
          }
          F->ProcessUniscribe(RunText, AFont, List);
          TkvFieldGlyphRun R;
          R.FontObj = F->GetBaseObject()->GetObjNumber();
          static const char* const D = "0123456789ABCDEF";
          // Each glyph takes four digits, highest first: glyph 291 is 0x123 and is written 0123.
          for (const auto& G : List)
            for (int Shift = 12; Shift >= 0; Shift -= 4) R.Hex += D[(G->GetID() >> Shift) & 15];
          R.Width = Thousandths(List);
          Runs.push_back(std::move(R));
        });
    return Ok && !Runs.empty();
  }

  double MeasureUnicode(const TkvFont& AFont, const std::u16string& AText) override {
    double W = 0;
    bool Any = false;
    TkvGlyphInfo::StringAnalyze(
        AText, ShapingDesc(AFont.GetName(), AFont),
        [&](const std::u16string&, int32_t, int32_t, bool, TkvGlyphInfo::TGlyphList& List) {
          W += Thousandths(List);
          Any = Any || !List.empty();
        });
    // -1 tells text that gave no glyphs from text whose width is really zero.
    return Any ? W : -1;
  }

  bool MeasureText(const TkvFont& AFont, double ASize, const std::string& AText, double& W,
                   double& H) override {
    // The one service object is shared by all callers, so the lock covers both maps.
    std::lock_guard<std::mutex> Lock(FMutex);
    // The size is left out of the key because the widths are per thousand and scaled below.
    const std::string Key = AFont.GetName() + "/" + std::to_string(AFont.GetStyle());
    auto It = FFonts.find(Key);
    if (It == FFonts.end()) {
      // Measuring instances are made once per face: opening a face is costly.
      It = FFonts.emplace(Key, std::make_unique<TkvPD8bitFont>(nullptr, nullptr, AFont)).first;
      // The status is kept with the font because later calls skip the constructor that it belongs
      // to.
      FOk[Key] = TkvPD8bitFont::GetProcessorStatus() == 0;
    }
    const TkvCharWidthArray& Widths = It->second->GetCharWidths();
    double Sum = 0;
    for (unsigned char C : AText) Sum += Widths[C];
    // Widths of 500 and 250 at size 12 give 750 * 12 / 1000 = 9.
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

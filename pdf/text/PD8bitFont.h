// Simple fonts (Type 1, multiple-master Type 1, Type 1C, Type 3, TrueType and unknown
// subtypes): one byte per character, an encoding of 256 glyph names and 256 widths.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "pdf/text/PDFont.h"
#include "pdf/text/PDFontTables.h"
#include "pdf/text/kvFont.h"

namespace vellumo {

class TkvFont;
class TkvFontProcessor;
class TkvPDDocument;
class TkvBuiltInFont;

using TkvCharWidthArray = std::array<double, 256>;

class TkvPD8bitFont : public TkvPDFont {
 public:
  // Reads a simple font dictionary.
  TkvPD8bitFont(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                TkvPDBaseObject* ABaseObject, const std::string& ATag, const std::string& AName,
                TkvPDFontType AFontType);
  // A TrueType font to write text with, measured from the installed face (or the standard
  // metrics for a standard name); CreateFontDict writes it into ADoc.
  TkvPD8bitFont(TkvPDDocument* ADoc, TkvPDElement* AParentElement, const TkvFont& AObject);
  ~TkvPD8bitFont() override;

  std::unique_ptr<TkvPD8bitFont> Clone() const;

  void CreateFontDict() override;
  // The document EmbedFontFile writes the program into (set for a font read from a file).
  void SetDocument(TkvPDDocument* ADoc) { FDocument = ADoc; }
  // Embeds a TrueType program into a font descriptor as /FontFile2.
  void EmbedFontFile(TkvPDDictionary* AFDDict, TStream& AStream);

  int32_t GetNextChar(const std::string& aStr, int32_t Index, int32_t& Processed, int32_t& Code,
                      std::string& CharName, double& Dx, double& Dy, double& Ox,
                      double& Oy) override;
  double GetCharWidth(int32_t ACharCode) override {
    return GetWidth(static_cast<uint32_t>(ACharCode));
  }
  double GetWidth(uint32_t Code) const { return Code < 256 ? FWidths[Code] : 0; }
  void GetGlyphName(int32_t Code, std::string& Name) const;
  bool IsMacRomanEnc() const { return FUsesMacRomanEnc; }
  bool GetHasEncoding() const { return FHasEncoding; }
  bool GetHasDifferences() const { return FHasDifferences; }
  const TkvEncodingArray& GetEncoding() const { return FEncoding; }
  double GetUnderscorePosition() const { return FUnderscorePosition; }
  double GetUnderscoreSize() const { return FUnderscoreSize; }

  // Measurements for text about to be written in this font (points).
  double GetWidth(const std::string& AText, const TkvFont& AFont) const;
  double GetHeight(const std::string& AText, const TkvFont& AFont) const;
  long double GetPDFCharSpacing(const std::string& AText, const TkvFont& AFont) const;
  // Widths of the written font, glyph units.
  const TkvCharWidthArray& GetCharWidths() const { return FCharWidths; }
  int32_t GetFirstCharCode() const { return FFirstCharCode; }
  int32_t GetLastCharCode() const { return FLastCharCode; }
  // The status of the last glyph-outline processor made for a written simple font.
  static int32_t GetProcessorStatus();

 private:
  int32_t CodeOf(uint8_t C) const;
  void ReadEncoding(const TkvBuiltInFont* Metrics);
  void ReadDifferences();
  void ReadWidths(const TkvBuiltInFont* Metrics);

  TkvPDDocument* FDocument = nullptr;  // the document a written font goes into
  TkvEncodingArray FEncoding;
  bool FHasEncoding = false;
  bool FHasDifferences = false;
  bool FUsesMacRomanEnc = false;
  double FStemV = 0;
  double FUnderscorePosition = 0;
  double FUnderscoreSize = 0;
  std::string FFontEncoding;
  std::unique_ptr<TkvFontProcessor> FFontProcObj;
  TkvCharWidthArray FWidths{};
  static constexpr int32_t kNoCode = -2;
  std::array<int32_t, 256> FCodes = MakeNoCodes();  // GetNextChar's code per byte, made on use
  static constexpr std::array<int32_t, 256> MakeNoCodes() {
    std::array<int32_t, 256> A{};
    for (auto& V : A) V = kNoCode;
    return A;
  }
  TkvCharWidthArray FCharWidths{};
  int32_t FFirstCharCode = 0;
  int32_t FLastCharCode = 0;
  bool FZapf = false;    // Name contains "ZapfDingbats"
  bool FSymbol = false;  // Name contains "Symbol"
  std::string FWinFontName;
  int32_t FWinFontSize = 0;
  TFontStyles FWinFontStyle = 0;
};

}  // namespace vellumo

// Type 0 (composite) fonts: a descendant CIDFont, an encoding CMap, CID widths, a
// CID-to-glyph map and a ToUnicode map; and Type 0 fonts written for Unicode text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/text/PDFont.h"
#include "pdf/text/PDFontTables.h"
#include "pdf/text/kvFont.h"

namespace vellumo {

class TkvFontProcessor;
class TkvGlyphInfo;
class TkvPDDocument;

struct TCIDWidthExcep {
  uint32_t First = 0;
  uint32_t Last = 0;
  double Width = 0;
};

struct TCIDWidths {
  double DefWidth = 1.0;
  double DefHeight = -1.0;
  double DefVY = 0;
  std::vector<TCIDWidthExcep> Exceps;  // in file order; the first entry that holds a CID wins
};

class TkvPDCIDFont : public TkvPDFont {
 public:
  TkvPDCIDFont(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement, TkvPDBaseObject* ABaseObject,
               const std::string& ATag, const std::string& AName);
  // A Type 0 font to write shaped Unicode text with (glyph codes through Identity-H).
  TkvPDCIDFont(TkvPDDocument* ADoc, TkvPDElement* AParentElement, const TkvFont& AObject);
  ~TkvPDCIDFont() override;

  void Update() override;
  void CreateFontDict() override;
  bool IsCIDFont() override { return true; }
  TkvWritingMode WritingMode() override;
  int32_t GetNextChar(const std::string& aStr, int32_t Index, int32_t& Processed, int32_t& Code,
                      std::string& CharName, double& Dx, double& Dy, double& Ox,
                      double& Oy) override;
  double GetCharWidth(int32_t ACharCode) override;

  const TkvPDCMap* GetCMap() const { return FCMap.get(); }
  const TCIDWidths& GetWidths() const { return FWidths; }
  // Read font: GID per CID (empty for Identity); written font: the glyphs used.
  const std::vector<int32_t>& GetCIDToGID() const { return FCIDToGID; }
  std::string GetCollection() const { return std::string(); }

  // Records the glyphs of a shaped run as used: for each new glyph its width and the text
  // of its cluster (the characters the shaper says it stands for).
  void ProcessUniscribe(const std::u16string& AText, const TkvFont& AFont,
                        const std::vector<std::unique_ptr<TkvGlyphInfo>>& ACIDGlyphList);
  void FreeUnicribeList();
  // The ToUnicode text and /W array Update writes (exposed for the writer's tests).
  std::string BuildToUnicodeText() const;

  double GetWidth(const std::string& AText, const TkvFont& AFont) const;
  double GetHeight(const std::string& AText, const TkvFont& AFont) const;
  double GetUnderscorePosition() const { return FUnderscorePosition; }
  double GetUnderscoreSize() const { return FUnderscoreSize; }
  TkvFontProcessor* GetProcessor() const { return FFontProcObj.get(); }
  static int32_t GetProcessorStatus();

 private:
  double WidthOf(uint32_t Cid, double Default) const;
  TkvPDBaseObject* WriteDescendentDict();
  TkvPDBaseObject* WriteFontDescriptor();
  void UpdateCIDFontDict();

  std::unique_ptr<TkvPDCMap> FCMap;
  TCIDWidths FWidths;
  std::vector<int32_t> FCIDToGID;
  bool FHasCIDToGID = false;
  TkvEncodingArray FEncoding;
  std::array<double, 256> FCharWidths{};
  double FStemV = 0;
  double FUnderscorePosition = 0;
  double FUnderscoreSize = 0;
  std::string FFontEncoding;
  std::unique_ptr<TkvFontProcessor> FFontProcObj;
  int32_t FFirstCharCode = 0;
  int32_t FLastCharCode = 0;
  std::vector<int32_t> FUsedWidthList;
  std::vector<std::u16string> FUsedCharCodeList;  // the text each used glyph stands for
  TkvPDDocument* FDocument = nullptr;
  TkvPDBaseObject* FDescendant = nullptr;
  TkvPDBaseObject* FToUnicodeStream = nullptr;
  // A written TrueType font: its whole program and the number of its FontFile2 stream,
  // which Update fills with the subset of the glyphs used so far.
  std::vector<uint8_t> FProgram;
  bool FProgramIsCff = false;  // FProgram is a CFF program, written as a CID-keyed subset
  uint32_t FProgramNumber = 0;
  std::string FProgramFile;  // the installed face's file, embedded when written
  int32_t FProgramFaceIndex = 0;
};

}  // namespace vellumo

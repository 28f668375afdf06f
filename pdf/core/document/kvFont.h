// A plain description of a font to write text with: face, size, style, colour, an
// optional program to embed and the encoding a simple font declares.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/objects/kvObject.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

enum TkvFontEncoding {
  feWinAnsiEncoding,
  feMacRomanEncoding,
  feMacExpertEncoding,
  feStandardEncoding,
  fePDFDocEncoding
};

class TkvFont : public TkvObject {
 public:
  TkvFont() = default;  // Arial, 8 points, black, no style, WinAnsi
  TkvFont(const std::string& AName, int32_t ASize, TFontStyles AStyle, TColor AColor)
      : FName(AName), FSize(ASize), FStyle(AStyle), FColor(AColor) {}
  TkvFont(const TkvFont&) = delete;
  TkvFont& operator=(const TkvFont&) = delete;

  void SetFont(const std::string& AFontFileName, int32_t ASize, TColor AColor);
  // Takes the stream object itself: the font owns and frees it.
  void SetFont(std::unique_ptr<TStream> AFontStream, int32_t ASize, TColor AColor);

  const std::string& GetName() const { return FName; }
  void SetName(const std::string& V) { FName = V; }
  int32_t GetSize() const { return FSize; }
  void SetSize(int32_t V) { FSize = V; }
  TFontStyles GetStyle() const { return FStyle; }
  void SetStyle(TFontStyles V) { FStyle = V; }
  TColor GetColor() const { return FColor; }
  void SetColor(TColor V) { FColor = V; }
  TStream* GetStream() const { return FStream.get(); }
  // Copies the whole stream into the font's own memory stream (made on first use).
  void SetStream(TStream& Value);
  const std::string& GetFileName() const { return FFileName; }
  void SetFileName(const std::string& V) { FFileName = V; }
  TkvFontEncoding GetEncoding() const { return FEncoding; }
  void SetEncoding(TkvFontEncoding V) { FEncoding = V; }
  bool GetAutoSize() const { return FAutoSize; }
  void SetAutoSize(bool V) { FAutoSize = V; }

 private:
  std::string FName = "Arial";
  int32_t FSize = 8;
  TFontStyles FStyle = 0;
  TColor FColor = 0;
  std::unique_ptr<TStream> FStream;
  std::string FFileName;
  TkvFontEncoding FEncoding = feWinAnsiEncoding;
  bool FAutoSize = false;
};

}  // namespace vellumo

// A picture kept as the compressed bytes it came in until its pixels are first needed. A
// document with many pictures then holds their files, not their decoded bitmaps: the size is
// read from the header at once, and decoding waits for the first drawing (AssignTo), the
// first question only the decoded picture answers (GetTransparent) or an explicit Decode.
// Saving writes the bytes as they came; a copy copies the bytes and stays undecoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"

namespace vellumo::rtf {

class TQLDeferredGraphic : public TGraphic {
 public:
  // A PNG picture from its bytes; null when they do not begin with a PNG signature and a
  // header of a non-empty picture.
  static std::unique_ptr<TQLDeferredGraphic> CreatePNG(std::vector<uint8_t> Data);

  // The class the bytes decode into, so that every caller sees the picture's own format.
  const char* ClassName() const override { return "TPngImage"; }
  // Raises EInvalidGraphic when the header is not that of a PNG picture (nothing changes).
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  bool Empty() const override { return FWidth <= 0 || FHeight <= 0; }
  bool GetTransparent() const override;
  // Raises EInvalidGraphic when the bytes cannot be decoded (each time it is asked).
  void AssignTo(TBitmap& Dest) const override;
  std::unique_ptr<TGraphic> Clone() const override;

  // The decoded picture, decoded now; null when the bytes cannot be decoded. Only the first
  // call decodes; a failure is remembered.
  const TGraphic* Decode() const;
  bool Decoded() const { return FDecoded != nullptr; }
  size_t DataSize() const { return FData.size(); }

 private:
  TQLDeferredGraphic() = default;
  // False when Data's header is not that of a non-empty PNG picture.
  bool Probe(const std::vector<uint8_t>& Data);

  std::vector<uint8_t> FData;
  int FWidth = 0, FHeight = 0;
  mutable std::unique_ptr<TGraphic> FDecoded;
  mutable bool FFailed = false;
};

}  // namespace vellumo::rtf

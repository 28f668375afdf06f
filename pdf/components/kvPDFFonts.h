// Read-only wrappers over the fonts a document uses, as the document component lists them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/page/device/PDFontIntf.h"

namespace vellumo {

class TkvPDFont;

enum TkvFontEmbedding : uint8_t { tfeNone, tfeFull, tfeSubset };

// The name of a font type ("TrueType", "CIDType0C", ...; "UnknowType" for an unknown one).
const char* kvFontTypeName(TkvPDFontType T);

// The base of the font wrappers.
class TkvPDFFont {
 public:
  virtual ~TkvPDFFont() = default;
};

// One font of the document; the font object belongs to the component's list, which
// lives as long as the document it was made from.
class TkvPDFFontObject : public TkvPDFFont {
 public:
  explicit TkvPDFFontObject(TkvPDFont* AFont) : FPDFont(AFont) {}
  std::string GetBaseFont() const;
  TkvFontEmbedding GetEmbeddingType() const;
  std::string GetEncodingName() const;
  std::u16string GetFontName() const;
  std::string GetFontType() const;
  bool GetIsBold() const;
  bool GetIsItalic() const;

 private:
  TkvPDFont* FPDFont;
};

using TkvPDFFontList = std::vector<std::unique_ptr<TkvPDFFontObject>>;

}  // namespace vellumo

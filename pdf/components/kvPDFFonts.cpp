// The document component's font list and font embedding over the kit's document fonts.
#include "pdf/components/kvPDFFonts.h"

#include "pdf/components/kvPDDocRender.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/text/PDFont.h"

namespace vellumo {

// The switch has no default: UnknowType and any value outside the enumeration both reach the last
// return. The results are string literals, so callers never free them.
const char* kvFontTypeName(TkvPDFontType T) {
  switch (T) {
    case Type1:
      return "Type1";
    case Type1C:
      return "Type1C";
    case Type1COT:
      return "Type1COT";
    case Type3:
      return "Type3";
    case TrueType:
      return "TrueType";
    case TrueTypeOT:
      return "TrueTypeOT";
    case CIDType0:
      return "CIDType0";
    case CIDType0C:
      return "CIDType0C";
    case CIDType0COT:
      return "CIDType0COT";
    case CIDType2:
      return "CIDType2";
    case CIDType2OT:
      return "CIDType2OT";
    case UnknowType:
      break;
  }
  return "UnknowType";
}

std::string TkvPDFFontObject::GetBaseFont() const { return FPDFont->GetBaseFont(); }
// Translates value by value rather than by cast, so the two enumerations need not share an order.
// Anything other than full or subset reads as tfeNone.
TkvFontEmbedding TkvPDFFontObject::GetEmbeddingType() const {
  switch (FPDFont->GetEmbeddingType()) {
    case etFull:
      return tfeFull;
    case etSubset:
      return tfeSubset;
    case etNone:
      break;
  }
  return tfeNone;
}
std::string TkvPDFFontObject::GetEncodingName() const { return FPDFont->GetEncodingName(); }
std::u16string TkvPDFFontObject::GetFontName() const {
  // Font names are bytes; each byte stands for the character of that code.
  const std::string& N = FPDFont->GetName();
  return std::u16string(N.begin(), N.end());
}
std::string TkvPDFFontObject::GetFontType() const { return kvFontTypeName(FPDFont->GetFontType()); }
bool TkvPDFFontObject::GetIsBold() const { return FPDFont->IsBold(); }
bool TkvPDFFontObject::GetIsItalic() const { return FPDFont->IsItalic(); }

TkvExPDFDocument::~TkvExPDFDocument() = default;

// Font objects belong to the document they were read from: another load drops the list
// and the fonts, which are made again from the new document when next asked for.
void TkvExPDFDocument::ReleaseDocumentObjects() {
  // The list goes first because its wrappers hold bare pointers to fonts obtained through
  // FDocFonts.
  FFontList.reset();
  FDocFonts.reset();
}

// Made on first use and kept by the component. The pointer is null while no document is loaded and
// must not be held past ReleaseDocumentObjects.
TkvPDDocFonts* TkvExPDFDocument::DocFonts() {
  if (!FIsLoaded || !FPDDoc) return nullptr;
  if (!FDocFonts) FDocFonts = std::make_unique<TkvPDDocFonts>(*FPDDoc);
  return FDocFonts.get();
}

// The wrappers are built on the first request and kept in FFontList, which stays the component's
// property. A null result means that no document is loaded; a null page list from the kit gives an
// empty list instead.
TkvPDFFontList* TkvExPDFDocument::FontList(int32_t APageNo, bool AllPages) {
  TkvPDDocFonts* F = DocFonts();
  if (!F) return nullptr;
  if (!FFontList) {
    auto L = std::make_unique<TkvPDFFontList>();
    if (AllPages) {
      for (TkvPDFont* P : F->GetFontList()) L->push_back(std::make_unique<TkvPDFFontObject>(P));
    } else if (const std::vector<TkvPDFont*>* Page = F->GetFontList(APageNo)) {
      for (TkvPDFont* P : *Page) L->push_back(std::make_unique<TkvPDFFontObject>(P));
    }
    FFontList = std::move(L);
  }
  return FFontList.get();
}

// The page number 0 is only a filler here, since it is not read when AllPages is true.
TkvPDFFontList* TkvExPDFDocument::GetFontList() { return FontList(0, true); }
TkvPDFFontList* TkvExPDFDocument::GetFontList(int32_t APageNo) { return FontList(APageNo, false); }

void TkvExPDFDocument::EmbedUsedTrueTypeFonts() {
  if (TkvPDDocFonts* F = DocFonts()) F->EmbedUsedTrueTypeFonts();
}

int32_t TkvExPDFDocument::EmbedUsedTrueTypeFonts(const std::string& AFontName,
                                                 TFontStyles AFontStyles) {
  TkvPDDocFonts* F = DocFonts();
  // Asks for whole fonts through etFull, not subsets, and answers 0 when no document is loaded.
  return F ? F->EmbedUsedTrueTypeFonts(AFontName, AFontStyles, etFull) : 0;
}

}  // namespace vellumo

/*
 * Turns character codes, glyph numbers and glyph names of a font program into outlines and hands
 * each outline to a drawing callback. The constructors collect the program's bytes, and Probe lets
 * the kit choose a reader for them; when none fits, FFont stays null and the drawing calls return
 * without calling back. TkvBaseFont asks the reader for the outline, after choosing a character
 * map for TrueType codes, and TkvRecList turns the kit's instructions into named records on
 * request. Failures while a glyph is read stop in Deliver, so one bad glyph does not end the
 * drawing of a page.
 */
#include "convert/pdf/fontprog/kvConvFontEngine.h"

#include <algorithm>
#include <stdexcept>

#include "pdf/text/fontprog/kvOTFHandler.h"

namespace vellumo::kvconv {

// ---- TkvRecList ----

Instructions TkvRecList::FromInstruction(const TkvGlyphDrawingInstruction& I, bool ATrueType) {
  // Arguments holds x and y in turn, so P(1) is made of Arguments[2] and Arguments[3]. Fields a
  // command does not use keep their defaults, and a command not listed here gives a record with no
  // name set by this function.
  Instructions R;
  const double* A = I.Arguments;
  auto P = [A](int K) { return TkvPointF{float(A[2 * K]), float(A[2 * K + 1])}; };
  switch (I.Command) {
    case otMoveTo:
      R.Name = "moveto";
      R.pt2 = R.prev = P(0);
      R.X = R.pt2.X;
      R.Y = R.pt2.Y;
      break;
    case otLineTo:
      R.Name = "lineto";
      // A line carries its start as well as its end: P(0) is where it begins, and P(1) is the end
      // that X and Y repeat.
      R.prev = P(0);
      R.pt2 = P(1);
      R.X = R.pt2.X;
      R.Y = R.pt2.Y;
      break;
    case otCurveTo:
      R.Name = "curveto";
      // A curve fills the four points of pt3 and leaves X and Y alone.
      for (int K = 0; K < 4; ++K) R.pt3[K] = P(K);
      break;
    case otClosePath:
      // The name depends on the kind of font, so code that compares names has to accept both
      // forms.
      R.Name = ATrueType ? "close" : "closepath";
      R.prev = P(0);
      R.strt = P(1);
      break;
    case otTransform:
      R.Name = "transformmatrix";
      // The six matrix numbers travel as three points; Arguments[4] and Arguments[5] land in
      // pt3[2].
      for (int K = 0; K < 3; ++K) R.pt3[K] = P(K);
      break;
    case otAddShape:
      R.Name = "addshape";
      break;
  }
  return R;
}

// The record is built for each call, so changing it does not alter the outline. A list without an
// outline throws for every index, whereas Items gives an empty vector.
Instructions TkvRecList::GetItem(int32_t Index) const {
  if (!FData || Index < 0 || Index >= FData->Count())
    throw std::out_of_range("TkvRecList: index out of range");
  return FromInstruction(FData->GetInstruction(Index), FTrueType);
}

std::vector<Instructions> TkvRecList::Items() const {
  std::vector<Instructions> R;
  if (!FData) return R;
  R.reserve(size_t(FData->Count()));
  for (const auto& I : FData->Items()) R.push_back(FromInstruction(I, FTrueType));
  return R;
}

// ---- TkvBaseFont ----

namespace {
// H must not be null; Probe checks that before it makes a TkvBaseFont. The class tests have to
// stay ahead of the switch, which would otherwise return the kit's differing answers.
FontType TypeOf(TkvBaseFontHandler* H) {
  // By the reader's class where the kit's own answer is another: the OpenType reader
  // answers as TrueType, the CID-keyed one as Type 1.
  if (dynamic_cast<TkvOTFHandler*>(H)) return FontType::OpenType;
  if (dynamic_cast<TkvCIDFontHandler*>(H)) return FontType::CFF;
  switch (H->GetFontType()) {
    case ftTrueType:
      return FontType::TrueType;
    case ftTrueTypeCollection:
      return FontType::TrueTypeCollection;
    case ftType1:
      return FontType::Type1;
    case ftOpenType:
      return FontType::OpenType;
    default:
      return FontType::CFF;
  }
}
}  // namespace

TkvBaseFont::TkvBaseFont(TkvBaseFontHandler* AHandler)
    : FHandler(AHandler), FType(TypeOf(AHandler)) {}

// Picks the character map for a code: the one asked for if the font has it, then Microsoft
// Unicode, Microsoft Symbol, Macintosh Roman, then a remaining Unicode map, else None. A font with
// just a Macintosh Roman map thus answers a request for Microsoft Unicode through Macintosh Roman.
// For fonts of other types the request is returned unchanged.
EncodingType TkvBaseFont::TrueTypeMap(EncodingType AEncoding) {
  if (FType != FontType::TrueType) return AEncoding;
  if (!FHaveMaps) {
    // Set before the maps are read, so a reader that offers none is not asked again.
    FHaveMaps = true;
    if (auto* T = dynamic_cast<TkvTrueTypeHandler*>(FHandler)) FMaps = T->GetSupportedEncodings();
  }
  auto Has = [&](EncodingType E) {
    return std::find(FMaps.begin(), FMaps.end(), E) != FMaps.end();
  };
  if (AEncoding != EncodingType::None && Has(AEncoding)) return AEncoding;
  for (EncodingType E : {EncodingType::Microsoft_Unicode_BMPonly, EncodingType::Microsoft_Symbol,
                         EncodingType::Macintosh_Roman})
    if (Has(E)) return E;
  // The comparison relies on the order of EncodingType, where values up to Unicode_2_0_Full are
  // accepted; reordering the enumeration would change the choice.
  for (EncodingType E : FMaps)
    if (E <= EncodingType::Unicode_2_0_Full) return E;
  return EncodingType::None;
}

// Names and glyph numbers pass the encoding on as given; TrueTypeMap is applied to character codes
// alone.
TkvRecList TkvBaseFont::GetOutlineForGlyphName(const std::string& AGlyphName, float AFontsize,
                                               int32_t Adpi, EncodingType AEncoding) {
  return List(FHandler->GetOutlineForGlyphName(AGlyphName, AFontsize, Adpi, AEncoding));
}

TkvRecList TkvBaseFont::GetOutlineForCharCode(int32_t ACharCode, float AFontsize, int32_t Adpi,
                                              EncodingType AEncoding) {
  return List(FHandler->GetOutlineForCharCode(ACharCode, AFontsize, Adpi, TrueTypeMap(AEncoding)));
}

TkvRecList TkvBaseFont::GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize, int32_t Adpi,
                                             EncodingType AEncoding) {
  return List(FHandler->GetOutlineForGlyphID(AGlyphId, AFontsize, Adpi, AEncoding));
}

// Uses the same map choice as GetOutlineForCharCode, so the answer refers to the map that drawing
// would use.
bool TkvBaseFont::IsCharCodeAvailable(int32_t ACharCode, EncodingType AEncoding) {
  return FHandler->IsCharCodeAvailable(ACharCode, TrueTypeMap(AEncoding));
}

// ---- TkvFontEngine ----

TkvFontEngine::TkvFontEngine(vellumo::TkvStream* AStream, int32_t AFontSize, int32_t AHorRes,
                             int32_t AVerRes)
    : FFontSize(AFontSize), FHorRes(AHorRes), FVerRes(AVerRes) {
  std::vector<uint8_t> Data;
  try {
    Data = ReadWholeFontStream(AStream);
  } catch (...) {
    // A stream that cannot be read holds no program this engine can use.
    Data.clear();
  }
  Probe(std::move(Data));
}

TkvFontEngine::TkvFontEngine(std::vector<uint8_t> AData, int32_t AFontSize, int32_t AHorRes,
                             int32_t AVerRes)
    : FFontSize(AFontSize), FHorRes(AHorRes), FVerRes(AVerRes) {
  Probe(std::move(AData));
}

void TkvFontEngine::Probe(std::vector<uint8_t> AData) {
  // The kit's probe: OpenType with CFF ("OTTO") first, then TrueType, Type 1, CFF and
  // CID-keyed CFF; nothing raised while a damaged program is read leaves it.
  TkvBaseFontHandler* H = nullptr;
  try {
    H = FEngine.CreateFontFromBytes(std::move(AData));
  } catch (...) {
    H = nullptr;
  }
  // Returning here leaves FFont null, which the methods below test before any work.
  if (!H) return;
  FFont = std::make_unique<TkvBaseFont>(H);
  IsLoaded = true;
}

// Calls the callback once, with nullptr when there is no outline. The list is local, so the
// callback must not keep the pointer. AMake runs inside the guard but the callback does not, so an
// exception it raises reaches the caller.
void TkvFontEngine::Deliver(const TkvOnCharDraw& ADrawCharCallback,
                            const std::function<TkvRecList()>& AMake) {
  TkvRecList L(nullptr, false);
  try {
    L = AMake();
  } catch (...) {
    // A damaged glyph gives no outline; the page goes on.
    L = TkvRecList(nullptr, false);
  }
  if (ADrawCharCallback) ADrawCharCallback(L.Outline() ? &L : nullptr);
}

// The result is 0 on every path, so success shows in what the callback receives. For a code or a
// glyph number just the first UTF-16 unit counts: a text whose first unit is 0x0041 means code 65
// or glyph 65.
int32_t TkvFontEngine::DecomposeOutlineGlyph(const std::u16string& AText, double AFontSize,
                                             int32_t ADpi, const TkvOnCharDraw& ADrawCharCallback,
                                             TGlyphType AGlyphType) {
  if (!FFont || AText.empty()) return 0;
  const float Size = static_cast<float>(AFontSize);
  switch (AGlyphType) {
    case TGlyphType::gtCharCode:
      return DecomposeOutlineGlyph(int32_t(AText[0]), AFontSize, ADpi, ADrawCharCallback);
    case TGlyphType::gtGlyphIndex:
      Deliver(ADrawCharCallback,
              [&] { return FFont->GetOutlineForGlyphID(AText[0], Size, ADpi, Encoding); });
      break;
    case TGlyphType::gtGlyphName: {
      // The name is the whole text, UTF-16 units taken as bytes (glyph names are ASCII).
      std::string Name;
      Name.reserve(AText.size());
      for (char16_t C : AText) Name += static_cast<char>(C);
      Deliver(ADrawCharCallback,
              [&] { return FFont->GetOutlineForGlyphName(Name, Size, ADpi, Encoding); });
      break;
    }
  }
  return 0;
}

// Without a font the callback is not called at all, unlike a glyph that fails, which is reported
// as nullptr.
int32_t TkvFontEngine::DecomposeOutlineGlyph(int32_t ACharcode, double AFontSize, int32_t ADpi,
                                             const TkvOnCharDraw& ADrawCharCallback) {
  if (!FFont) return 0;
  const float Size = static_cast<float>(AFontSize);
  Deliver(ADrawCharCallback,
          [&] { return FFont->GetOutlineForCharCode(ACharcode, Size, ADpi, Encoding); });
  return 0;
}

int32_t TkvFontEngine::DecomposeCharOrSymbol(int32_t ACharcode, double AFontSize, int32_t ADpi,
                                             const TkvOnCharDraw& ADrawCharCallback) {
  // Symbol fonts often keep their glyphs at 0xF000 and above, so code 0x41 becomes 0xF041 when the
  // font lacks 0x41. The mask keeps the sum within 16 bits, and the shifted code is not tested
  // again.
  const int32_t Code = isCharcodeAvailable(ACharcode) ? ACharcode : (ACharcode + 0xF000) & 0xFFFF;
  return DecomposeOutlineGlyph(Code, AFontSize, ADpi, ADrawCharCallback);
}

bool TkvFontEngine::isCharcodeAvailable(int32_t ACharcode) {
  if (!FFont) return false;
  try {
    return FFont->IsCharCodeAvailable(ACharcode, Encoding);
  } catch (...) {
    // A failed lookup counts as not available, so DecomposeCharOrSymbol goes on with the shifted
    // code.
    return false;
  }
}

}  // namespace vellumo::kvconv

/*
 * Reads a CFF font program, bare or wrapped in a PostScript resource, and hands out glyph
 * outlines, metrics and descriptive properties. CheckData or CheckBytes has to succeed first,
 * since the other methods work on the parsed layout and fall back to an empty outline, -1, 1000 or
 * an empty result when there is none. The lookups by name, character code and glyph id each reduce
 * their input to a glyph index and end in OutlineOfGlyph, which runs the charstring and scales the
 * path. Outlines are returned as pointers into the handler, so they are not the caller's to free.
 */
#include "pdf/text/fontprog/kvCFFHandler.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "pdf/text/fontprog/kvFontTables.h"
#include "pdf/text/fontprog/kvType1Glyphs.h"

namespace vellumo {

namespace {

const char KFontSetLine[] = "%!PS-Adobe-3.0 Resource-FontSet";

// Joins the numbers with ", " at up to six significant digits, so {0.001, 0, 0} gives "0.001, 0,
// 0"; a null list gives an empty text.
std::string ListToText(const std::vector<double>* L) {
  if (!L) return {};
  std::string R;
  for (double V : *L) {
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%g", V);
    R += (R.empty() ? "" : ", ") + std::string(Buf);
  }
  return R;
}

// Where CFF data wrapped as a PostScript FontSet resource begins: after the
// StartData operator and the one blank that ends it; 0 for bare data.
size_t FindCFFStart(const uint8_t* P, size_t N) {
  const size_t L = sizeof KFontSetLine - 1;
  if (N < L || std::memcmp(P, KFontSetLine, L) != 0) return 0;
  static const char KStart[] = "StartData";
  const size_t K = sizeof KStart - 1;
  for (size_t I = 0; I + K < N; ++I) {
    if (std::memcmp(P + I, KStart, K) != 0) continue;
    size_t At = I + K;
    // Accepts a space, LF, CR or CR LF after the operator. No data byte is lost by this, because
    // the CFF header starts with the byte 1.
    if (At < N && P[At] == '\r') ++At;
    if (At < N && (P[At] == ' ' || P[At] == '\n')) ++At;
    return At;
  }
  // A wrapper without data gives N, which CheckBytes refuses as a start at or past the end.
  return N;
}

}  // namespace

// Hashes the bits of the size, not its whole part, so 10.2 and 10.7 points are told apart.
size_t TkvType1CFFHandler::TCacheKeyHash::operator()(const TCacheKey& K) const {
  uint32_t SizeBits;
  std::memcpy(&SizeBits, &K.Size, sizeof SizeBits);
  return std::hash<uint64_t>()((uint64_t(uint32_t(K.Glyph)) << 32) ^ SizeBits ^
                               (uint64_t(uint32_t(K.Dpi)) << 16));
}

TkvType1CFFHandler::TkvType1CFFHandler() = default;
TkvType1CFFHandler::~TkvType1CFFHandler() = default;

bool TkvType1CFFHandler::CheckData(const TkvFontBytes& AData) {
  if (!AData || AData->empty()) return false;
  return CheckBytes(AData, AData->data(), AData->size());
}

// AKeep is the owner of the bytes and AData the place to read from, which need not be its
// beginning. FData holds on to the owner even when the checks below fail.
bool TkvType1CFFHandler::CheckBytes(const TkvFontBytes& AKeep, const uint8_t* AData, size_t ASize) {
  FData = AKeep;
  if (!AData || ASize == 0) return false;
  FPointerAfterDSC = FindCFFStart(AData, ASize);
  if (FPointerAfterDSC >= ASize) return false;
  const uint8_t* P = AData + FPointerAfterDSC;
  const size_t N = ASize - FPointerAfterDSC;
  // The CFF header: major version 1, a header of at least 4 bytes, and an offset size of no more
  // than 4. The length test has to come first, as four bytes are read.
  if (N < 4 || P[0] != 1 || P[2] < 4 || P[3] > 4) return false;
  return FSet.Read(AKeep, P, N, FisCID1);
}

int32_t TkvType1CFFHandler::Units_per_em() const {
  const TkvCFFDataLayout* L = Layout();
  if (!L || L->FontMatrix.size() < 4) return 1000;
  const double D = L->FontMatrix[3];
  // The small subtraction lifts the quotient just above the whole number, so that floor cannot
  // drop a unit: 0.001 gives about 1000.0001 and so 1000. A scale of 0 gives a large negative
  // number and falls to the default of 1000 below.
  const double U = std::floor(1.0 / (D - 0.0000000001));
  if (!std::isfinite(U) || U < 1 || U > 1e6) return 1000;
  return static_cast<int32_t>(U);
}

// The top edge of FontBBox, in the font's own units, serves as the ascender; -1 stands for a
// missing box.
int32_t TkvType1CFFHandler::Ascender() const {
  const TkvCFFDataLayout* L = Layout();
  if (!L || L->FontBBox.size() < 4) return -1;
  return static_cast<int32_t>(std::nearbyint(L->FontBBox[3]));
}

// The bottom edge of FontBBox, usually negative, so a result of -1 may be either a real value or a
// missing box.
int32_t TkvType1CFFHandler::Descender() const {
  const TkvCFFDataLayout* L = Layout();
  if (!L || L->FontBBox.size() < 2) return -1;
  return static_cast<int32_t>(std::nearbyint(L->FontBBox[1]));
}

int32_t TkvType1CFFHandler::GlyphOfCID(int32_t ACID) const {
  const TkvCFFDataLayout* L = Layout();
  return L ? L->GlyphOfKey(ACID) : -1;
}

// With FKeepOutlines each glyph, size and dpi has its own cache entry. Without it all calls share
// FSlot, and a returned outline lasts only until the next call. FCache, FSlot and FScratch are
// written here without a lock.
const TkvGlyphDrawingData* TkvType1CFFHandler::OutlineOfGlyph(int32_t AGlyph, float AFontsize,
                                                              int32_t Adpi) {
  const TkvCFFDataLayout* L = Layout();
  if (!L || AGlyph < 0 || AGlyph >= L->CharStrings.Count()) return &FEmpty;
  TkvGlyphDrawingData* Out = &FSlot;
  if (FKeepOutlines) {
    const TCacheKey Key{AGlyph, AFontsize, Adpi};
    auto It = FCache.find(Key);
    if (It != FCache.end()) return &It->second;
    // The entry is made before the charstring runs, so a glyph that fails to run is also
    // remembered and is not tried again.
    Out = &FCache.try_emplace(Key, &FArena).first->second;
  } else {
    FSlot.Clear();
  }
  TkvCharString Cs;
  if (L->CharStrings.GetBytes(AGlyph, Cs.Data, Cs.Size)) {
    TkvT1Path& Path = FScratch;  // reused: its buffers keep their capacity
    Path.Clear();
    TkvType1Glyphs Interp;
    // Finds the parts of an accented character, which a Type 2 endchar names by their standard
    // encoding codes: 65 leads to the name "A" and from there to this font's glyph. CID-keyed
    // fonts have no glyph names, so they are refused.
    auto Std = [L](int32_t ACode, TkvCharString& APart) {
      if (L->IsCID || ACode < 0 || ACode > 255 || KCFFStandardEncoding[ACode] == 0) return false;
      const int32_t G = L->GlyphOfName(KCFFStandardStrings[KCFFStandardEncoding[ACode]]);
      return G >= 0 && L->CharStrings.GetBytes(G, APart.Data, APart.Size);
    };
    if (Interp.RunType2(Cs, L->GlobalSubrs, L->LocalSubrsOf(AGlyph), Std, Path)) {
      // Pixels per em: 12 points at 96 dpi give 16. Dividing by 72.0 keeps the fraction that
      // integer division would lose.
      const double Scale = Adpi / 72.0 * AFontsize;
      TkvType1Glyphs::GetGraphicsPath(Path, Units_per_em(), Scale, *Out);
    }
  }
  return Out;
}

const TkvGlyphDrawingData* TkvType1CFFHandler::GetOutlineForGlyphName(const std::string& AGlyphName,
                                                                      float AFontsize, int32_t Adpi,
                                                                      TkvFontEncoding) {
  const TkvCFFDataLayout* L = Layout();
  if (!L || AGlyphName.empty()) return &FEmpty;
  int32_t G = L->GlyphOfName(AGlyphName);
  if (G < 0 && L->IsCID && AGlyphName.rfind("cid", 0) == 0) {
    // CID-keyed glyphs are named by their CID ("cid01234").
    int32_t Cid = 0;
    // %d reads the digits as decimal despite leading zeros, so "cid01234" asks for CID 1234. With
    // no digits G stays negative and the empty outline is returned.
    if (std::sscanf(AGlyphName.c_str() + 3, "%d", &Cid) == 1) G = L->GlyphOfKey(Cid);
  }
  return G < 0 ? &FEmpty : OutlineOfGlyph(G, AFontsize, Adpi);
}

const TkvGlyphDrawingData* TkvType1CFFHandler::GetOutlineForCharCode(int32_t ACharCode,
                                                                     float AFontsize, int32_t Adpi,
                                                                     TkvFontEncoding) {
  const TkvCFFDataLayout* L = Layout();
  // The range test guards the index into CodeToGlyph, where a negative entry marks a code without
  // a glyph.
  if (!L || ACharCode < 0 || ACharCode > 255 || L->CodeToGlyph[ACharCode] < 0) return &FEmpty;
  return OutlineOfGlyph(L->CodeToGlyph[ACharCode], AFontsize, Adpi);
}

const TkvGlyphDrawingData* TkvType1CFFHandler::GetOutlineForGlyphID(int32_t AGlyphId,
                                                                    float AFontsize, int32_t Adpi,
                                                                    TkvFontEncoding) {
  const TkvCFFDataLayout* L = Layout();
  if (!L) return &FEmpty;
  // For a CID-keyed font the id is a CID and has to be mapped; otherwise it is already the glyph
  // index. OutlineOfGlyph checks the range in both cases.
  const int32_t G = L->IsCID ? L->GlyphOfKey(AGlyphId) : AGlyphId;
  return OutlineOfGlyph(G, AFontsize, Adpi);
}

TkvGlyphIdNameDict TkvType1CFFHandler::GetGlyphIdNameDict() {
  TkvGlyphIdNameDict D;
  const TkvCFFDataLayout* L = Layout();
  if (!L) return D;
  for (int32_t G = 0; G < L->CharStrings.Count(); ++G) {
    // Glyph 0 is filed under -1, which cannot clash with the others, as those with a negative key
    // are skipped.
    const int32_t Key = G == 0 ? -1 : L->GlyphKeys[G];
    if (G > 0 && Key < 0) continue;
    // CIDs are written without padding, as in "cid1234", a form GetOutlineForGlyphName can read
    // back. In a named font a glyph is listed only if its name leads back to it, so of several
    // glyphs sharing a name at most one appears.
    if (L->IsCID)
      D.emplace(Key, G == 0 ? ".notdef" : "cid" + std::to_string(Key));
    else if (L->GlyphOfName(L->GlyphNames[G]) == G)
      D.emplace(Key, L->GlyphNames[G]);
  }
  return D;
}

TkvFontProperties TkvType1CFFHandler::GetAllProperties() {
  TkvFontProperties P;
  const TkvCFFDataLayout* L = Layout();
  if (!L) return P;
  // Absent top dictionary entries become empty texts, while absent single private values take the
  // given default, so every key below is present in the result.
  auto Top = [&](const char* K) {
    auto It = L->TopDictOfPrimitives.find(K);
    return It == L->TopDictOfPrimitives.end() ? std::string() : It->second;
  };
  auto Priv = [&](const char* K, const char* Def) {
    auto It = L->PrivateDictOfPrimitives.find(K);
    return It == L->PrivateDictOfPrimitives.end() ? std::string(Def) : It->second;
  };
  auto TopList = [&](const char* K) {
    auto It = L->TopDictOfObjects.find(K);
    return ListToText(It == L->TopDictOfObjects.end() ? nullptr : &It->second);
  };
  auto PrivList = [&](const char* K) {
    auto It = L->PrivateDictOfObjects.find(K);
    return ListToText(It == L->PrivateDictOfObjects.end() ? nullptr : &It->second);
  };
  P["Version"] = Top("version");
  // A named font counts its distinct names, so glyphs that share a name count once; a CID-keyed
  // font counts its charstrings.
  P["Glyph Count"] = std::to_string(L->IsCID ? L->CharStrings.Count()
                                             : static_cast<int32_t>(L->GlyphByName.size()));
  P["FontName"] = L->FontName;
  P["Ascender"] = std::to_string(Ascender());
  P["Descender"] = std::to_string(Descender());
  P["Units_per_em"] = std::to_string(Units_per_em());
  P["Notice"] = Top("Notice");
  P["Weight"] = Top("Weight");
  P["ItalicAngle"] = Top("ItalicAngle");
  P["PaintType"] = Top("PaintType");
  P["CharstringType"] = Top("CharstringType");
  P["FontMatrix"] = TopList("FontMatrix");
  P["UniqueID"] = Top("UniqueID");
  P["StrokeWidth"] = Top("StrokeWidth");
  P["XUID"] = TopList("XUID");
  for (const char* K : {"BlueValues", "OtherBlues", "FamilyBlues", "FamilyOtherBlues"})
    P[K] = PrivList(K);
  P["BlueScale"] = Priv("BlueScale", "0");
  P["BlueShift"] = Priv("BlueShift", "0");
  P["BlueFuzz"] = Priv("BlueFuzz", "0");
  P["StdHW"] = Priv("StdHW", "0");
  P["StdVW"] = Priv("StdVW", "0");
  P["StemSnapH"] = PrivList("StemSnapH");
  P["StemSnapV"] = PrivList("StemSnapV");
  P["ForceBold"] = Priv("ForceBold", "0");
  P["LanguageGroup"] = Priv("LanguageGroup", "0");
  P["Copyright"] = Top("Copyright");
  P["FullName"] = Top("FullName");
  return P;
}

}  // namespace vellumo

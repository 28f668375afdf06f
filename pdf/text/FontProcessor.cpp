/*
 * Opens a font from a file, a stream or an installed face through FreeType, reads its metrics and
 * turns glyphs into point lists. Faces come from a cache collection that OperationFace builds on
 * first use and asks for the current FFontSize. The text overloads of DecomposeOutlineGlyph call
 * the single-glyph one for each glyph, shift the points to the pen and pass them to a callback.
 * Size, kerning, previous glyph and glyph box are members shared between calls, so the order of
 * calls affects results.
 */
#include "pdf/text/FontProcessor.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TYPE1_TABLES_H

#include <cmath>

#include "platform/fonts/Fonts.h"

namespace vellumo {

namespace {

// Nearest integer, halves to even.
double RoundEven(double V) { return std::nearbyint(V); }

// The cache manager calls this when it needs a face that is not open. The face id is the TItem's
// address, so an item must stay at that address while the manager lives. A file name wins over
// memory, and files open at face 0. FreeType does not copy memory fonts, so Data must outlive the
// face.
FT_Error RequestFace(FTC_FaceID FaceId, FT_Library Library, FT_Pointer /*ReqData*/,
                     FT_Face* AFace) {
  auto* Item = static_cast<TFontProcessorCacheCollection::TItem*>(FaceId);
  if (!Item) return FT_Err_Invalid_Argument;
  if (!Item->FileName.empty()) return FT_New_Face(Library, Item->FileName.c_str(), 0, AFace);
  if (!Item->Data || Item->Size == 0) return FT_Err_Invalid_Argument;
  return FT_New_Memory_Face(Library, Item->Data, static_cast<FT_Long>(Item->Size), Item->FaceIndex,
                            AFace);
}

// Passed through FreeType's untyped user pointer to the four callbacks below, which append to
// Points and do not clear it.
struct TDecomposeState {
  TkvPointsList* Points;
};

// Each segment is an opcode followed by its x, y pairs. FreeType's 26.6 fixed point is divided by
// 64, and y is negated so that it grows downwards: (128, 64) becomes 1, 2.0, -1.0. Returning 0
// lets the decomposition go on; another value would stop it.
int MoveTo(const FT_Vector* To, void* U) {
  auto* P = static_cast<TDecomposeState*>(U)->Points;
  P->insert(P->end(), {1.0, To->x / 64.0, -To->y / 64.0});
  return 0;
}
int LineTo(const FT_Vector* To, void* U) {
  auto* P = static_cast<TDecomposeState*>(U)->Points;
  P->insert(P->end(), {2.0, To->x / 64.0, -To->y / 64.0});
  return 0;
}
// Opcode 3 holds the control point and then the end point, five numbers in all. Shift relies on
// this layout.
int ConicTo(const FT_Vector* C, const FT_Vector* To, void* U) {
  auto* P = static_cast<TDecomposeState*>(U)->Points;
  P->insert(P->end(), {3.0, C->x / 64.0, -C->y / 64.0, To->x / 64.0, -To->y / 64.0});
  return 0;
}
// Opcode 4 holds two control points and the end point, seven numbers in all.
int CubicTo(const FT_Vector* C1, const FT_Vector* C2, const FT_Vector* To, void* U) {
  auto* P = static_cast<TDecomposeState*>(U)->Points;
  P->insert(P->end(), {4.0, C1->x / 64.0, -C1->y / 64.0, C2->x / 64.0, -C2->y / 64.0, To->x / 64.0,
                       -To->y / 64.0});
  return 0;
}

// Adds Dx to every x and Dy to every y of a points list.
void Shift(TkvPointsList& P, double Dx, double Dy) {
  size_t I = 0;
  while (I < P.size()) {
    const int Op = static_cast<int>(P[I]);
    // The opcode gives the stride: 3 numbers for a move or line, 5 for a conic, 7 for a cubic. A
    // new opcode with a different number of pairs has to be added here, or the walk would take
    // coordinates for opcodes.
    const size_t Pairs = Op == 3 ? 2 : Op == 4 ? 3 : 1;
    for (size_t K = 0; K < Pairs && I + 2 + 2 * K < P.size(); ++K) {
      P[I + 1 + 2 * K] += Dx;
      P[I + 2 + 2 * K] += Dy;
    }
    I += 1 + 2 * Pairs;
  }
}

}  // namespace

// --- cache collection ------------------------------------------------------------------------

TFontProcessorCacheCollection::TFontProcessorCacheCollection(FT_Library AFTLibrary,
                                                             int32_t AMaxFaces, int32_t AMaxSizes,
                                                             int32_t AMaxBytes)
    : FFTLibrary(AFTLibrary) {
  // FTC_Manager_New returns nonzero on failure. The manager is then null, and the lookups below
  // answer null instead of using it.
  if (!FFTLibrary ||
      FTC_Manager_New(FFTLibrary, static_cast<FT_UInt>(AMaxFaces), static_cast<FT_UInt>(AMaxSizes),
                      static_cast<FT_ULong>(AMaxBytes), RequestFace, nullptr, &FFTCacheManager))
    FFTCacheManager = nullptr;
}

TFontProcessorCacheCollection::~TFontProcessorCacheCollection() {
  // Closes the faces the manager opened. The library itself is not released here, and it must
  // still be alive at this point.
  if (FFTCacheManager) FTC_Manager_Done(FFTCacheManager);
}

// The same file name gives the same index, so the face is shared. An empty name is not matched,
// because memory items also have empty names and would be mistaken for it.
int32_t TFontProcessorCacheCollection::AddFile(const std::string& AFileName) {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I]->FileName == AFileName && !AFileName.empty()) return static_cast<int32_t>(I);
  auto Item = std::make_unique<TItem>();
  Item->FileName = AFileName;
  FItems.push_back(std::move(Item));
  return static_cast<int32_t>(FItems.size() - 1);
}

// Keeps only the pointer, so the caller must hold the bytes for as long as the collection is in
// use. Equal data added twice gives two items.
int32_t TFontProcessorCacheCollection::AddMemory(const uint8_t* Data, size_t Size,
                                                 int32_t FaceIndex) {
  auto Item = std::make_unique<TItem>();
  Item->Data = Data;
  Item->Size = Size;
  Item->FaceIndex = FaceIndex;
  // Items are held by pointer, so growth of FItems does not move them and the face ids already
  // given to the manager stay valid.
  FItems.push_back(std::move(Item));
  return static_cast<int32_t>(FItems.size() - 1);
}

// The manager owns the returned face, so callers must not free it. A bad index, a missing manager
// or a font that will not open gives null.
FT_Face TFontProcessorCacheCollection::GetItemFace(int32_t AItem) {
  if (!FFTCacheManager || AItem < 0 || AItem >= static_cast<int32_t>(FItems.size())) return nullptr;
  FT_Face Face = nullptr;
  if (FTC_Manager_LookupFace(FFTCacheManager, FItems[AItem].get(), &Face)) return nullptr;
  return Face;
}

FT_Face TFontProcessorCacheCollection::GetItemFaceSize(int32_t AItem, int32_t ASizeX,
                                                       int32_t /*ASizeY*/) {
  if (!FFTCacheManager || AItem < 0 || AItem >= static_cast<int32_t>(FItems.size())) return nullptr;
  FTC_ScalerRec Scaler{};
  Scaler.face_id = FItems[AItem].get();
  // Sizes are in 26.6 points when pixel is 0, and at 72 dpi a point is a pixel: size 12 is passed
  // as 768 and gives 12 pixels per em.
  Scaler.width = static_cast<FT_UInt>(ASizeX) * 64;
  Scaler.height = static_cast<FT_UInt>(ASizeX) * 64;
  Scaler.pixel = 0;
  Scaler.x_res = 72;
  Scaler.y_res = 72;
  FT_Size Size = nullptr;
  // When the size cannot be set, the face is still returned without it, so names and unscaled
  // metrics remain readable.
  if (FTC_Manager_LookupSize(FFTCacheManager, &Scaler, &Size) || !Size) return GetItemFace(AItem);
  return Size->face;
}

// --- processor -------------------------------------------------------------------------------

TkvFontProcessor::TkvFontProcessor(const std::string& AFileName, int32_t ASize, uint32_t AHorzRes,
                                   uint32_t AVertRes, uint8_t& AStatus)
    : FFontFileName(AFileName),
      FHorzRes(AHorzRes),
      FVertRes(AVertRes),
      FFontSize(static_cast<uint32_t>(std::abs(ASize))) {
  // A null FlibPtr marks the processor as unusable: OperationFace then returns null and the
  // destructor skips the release.
  if (FT_Init_FreeType(&FlibPtr)) {
    FlibPtr = nullptr;
    AStatus = fpsNoLibrary;
    return;
  }
  AStatus = ReadMetrics();
}

// Copies the whole stream from its start and leaves the face unopened, so fpsOK here means only
// that the library started. Metrics are not read by this constructor.
TkvFontProcessor::TkvFontProcessor(TStream& AStream, int32_t ASize, uint32_t AHorzRes,
                                   uint32_t AVertRes, uint8_t& AStatus)
    : FHorzRes(AHorzRes), FVertRes(AVertRes), FFontSize(static_cast<uint32_t>(std::abs(ASize))) {
  AStream.SetPosition(0);
  const int64_t N = AStream.GetSize();
  if (N > 0) {
    FFontStreamArray.resize(static_cast<size_t>(N));
    // Cuts the array to what was really read: 480 bytes out of an expected 500 leave 480, and a
    // negative result leaves none.
    FFontStreamArray.resize(
        static_cast<size_t>(std::max<int64_t>(0, AStream.Read(FFontStreamArray.data(), N))));
  }
  if (FT_Init_FreeType(&FlibPtr)) {
    FlibPtr = nullptr;
    AStatus = fpsNoLibrary;
    return;
  }
  AStatus = fpsOK;
}

TkvFontProcessor::TkvFontProcessor(const TFontDesc& AFont, uint8_t& AStatus) {
  // The point size is rounded to a whole number and loses its sign: 10.5 becomes 11, and -9.6
  // becomes 10.
  FFontSize = static_cast<uint32_t>(std::lround(std::fabs(AFont.PointSize())));
  const TFontResolution R = ResolveFont(AFont);
  // The file stays mapped and FreeType reads the face from the mapping: drawing a few
  // glyphs then holds the pages they touch, not a copy of the whole file (two, once the
  // face cache had its own).
  TFontFacePtr Face = R.FileName.empty() ? nullptr : TFontFace::OpenFile(R.FileName, R.FaceIndex);
  // Only a face whose file has bytes is kept; otherwise the constructor ends with fpsNoFontData
  // before FreeType is started.
  if (Face && !Face->FileData().empty()) FInstalledFace = std::move(Face);
  if (!FInstalledFace) {
    AStatus = fpsNoFontData;
    return;
  }
  if (FT_Init_FreeType(&FlibPtr)) {
    FlibPtr = nullptr;
    AStatus = fpsNoLibrary;
    return;
  }
  AStatus = ReadMetrics();
}

TkvFontProcessor::~TkvFontProcessor() {
  // The cache goes first because its manager closes faces that belong to the library. The font
  // bytes and the mapping are members, so they outlive this body and stay readable until then.
  FFontCache.reset();
  if (FlibPtr) FT_Done_FreeType(FlibPtr);
}

// The array is filled on demand and kept, so later calls return the same bytes. Drawing from an
// installed face goes on using the mapping. For a font opened by file name the result is empty.
const std::vector<uint8_t>& TkvFontProcessor::GetFontBytes() const {
  // An installed face's program: a collection member as a standalone font of its tables.
  if (FFontStreamArray.empty() && FInstalledFace)
    FFontStreamArray = FInstalledFace->IsSfnt() ? FInstalledFace->FontData(0)
                                                : FInstalledFace->FileData().ToVector();
  return FFontStreamArray;
}

TMemoryStream* TkvFontProcessor::GetFontStream() {
  // GetFontBytes has to run first, as it fills the array copied on the next line. The stream
  // belongs to the processor, and null means there are no bytes.
  if (!FFontStream && !GetFontBytes().empty())
    FFontStream = std::make_unique<TMemoryStream>(FFontStreamArray);
  return FFontStream.get();
}

// Glyph work gets its face here, at the FFontSize of the moment. The face is shared and owned by
// the cache, so a later call with another size changes what an earlier pointer measures.
FT_Face TkvFontProcessor::OperationFace() {
  if (!FlibPtr) return nullptr;
  if (!FFontCache) {
    // Zeros ask FreeType for its default cache limits.
    FFontCache = std::make_unique<TFontProcessorCacheCollection>(FlibPtr, 0, 0, 0);
    if (FInstalledFace) {
      const TFontFace::TBytes& File = FInstalledFace->FileData();
      FCacheItem = FFontCache->AddMemory(File.data(), File.size(), FInstalledFace->FaceIndex());
    } else if (!FFontStreamArray.empty()) {
      FCacheItem = FFontCache->AddMemory(FFontStreamArray.data(), FFontStreamArray.size());
    } else {
      FCacheItem = FFontCache->AddFile(FFontFileName);
    }
  }
  return FFontCache->GetItemFaceSize(FCacheItem, static_cast<int32_t>(FFontSize),
                                     static_cast<int32_t>(FFontSize));
}

// Tries the charmaps in order until one maps Code. When FEncodingType is set, charmaps of another
// encoding are passed over, except the last, which is tried as a fallback. The charmap tried last
// stays selected on the face. Glyph is 0 unless the result is fpsOK.
uint8_t TkvFontProcessor::FindGlyph(FT_Face Face, uint32_t Code, uint32_t& Glyph) {
  Glyph = 0;
  if (!Face->charmap) FT_Select_Charmap(Face, FT_ENCODING_UNICODE);
  for (int I = 0; I < Face->num_charmaps; ++I) {
    FT_CharMap CM = Face->charmaps[I];
    if (FEncodingType != 0 && FEncodingType != static_cast<uint32_t>(CM->encoding) &&
        I != Face->num_charmaps - 1)
      continue;
    if (const FT_Error E = FT_Set_Charmap(Face, CM)) return static_cast<uint8_t>(E);
    Glyph = FT_Get_Char_Index(Face, Code);
    if (Glyph != 0) return fpsOK;
  }
  return fpsNoGlyph;
}

// Returns 0 both when the character is unmapped and when there is no face.
uint32_t TkvFontProcessor::GlyphIndexOf(uint32_t ACharCode) {
  FT_Face Face = OperationFace();
  uint32_t G = 0;
  if (Face) FindGlyph(Face, ACharCode, G);
  return G;
}

// The width in thousandths of the em, independent of the current size: an advance of 1229 in a
// 2048-unit font gives 600. Failure is -1, because 0 is a valid width.
int32_t TkvFontProcessor::GlyphWidthUnits(uint32_t AGlyphIndex) {
  FT_Face Face = OperationFace();
  if (!Face || !Face->units_per_EM) return -1;
  if (FT_Load_Glyph(Face, AGlyphIndex, FT_LOAD_NO_SCALE)) return -1;
  return static_cast<int32_t>(RoundEven(Face->glyph->advance.x * 1000.0 / Face->units_per_EM));
}

// Takes glyph indices, not character codes. The result is in pixels at the current size, and 0
// when the font has no kerning or the lookup fails.
double TkvFontProcessor::Kerning(uint32_t ALeft, uint32_t ARight) {
  FT_Face Face = OperationFace();
  FT_Vector K{0, 0};
  if (!Face || !FT_HAS_KERNING(Face) || FT_Get_Kerning(Face, ALeft, ARight, FT_KERNING_DEFAULT, &K))
    return 0;
  return K.x / 64.0;
}

uint8_t TkvFontProcessor::DecomposeOutlineGlyph(uint32_t ACharCode, uint32_t AGlyphIndex,
                                                const std::string& AGlyphName, int32_t ASize,
                                                TkvDecomposeKind AKind, TkvPointsList& APoints,
                                                double& AAdvanceX, double& AAdvanceY,
                                                bool& AEvenOdd, bool& AReverse) {
  APoints.clear();
  // Must be set before OperationFace, which sizes the face by it. The size stays in force
  // afterwards, so GetTextWidth and Kerning then measure at it.
  FFontSize = static_cast<uint32_t>(std::abs(ASize));
  FT_Face Face = OperationFace();
  if (!Face) return fpsBadFace;
  uint32_t Glyph = 0;
  if (AKind == dkByGlyphName) {
    Glyph = FT_Get_Name_Index(Face, AGlyphName.c_str());
    if (Glyph == 0) return fpsNoGlyph;
  } else if (AKind == dkByCode) {
    if (const uint8_t S = FindGlyph(Face, ACharCode, Glyph)) return S;
  } else {
    Glyph = AGlyphIndex;
  }
  // Adds the pair's kerning to FKerningValue. The text overloads zero that value before each
  // glyph, so there it holds one pair only. A previous index of 0 means there is no left
  // neighbour.
  if (FUseKerning && FPreviousGlyphIndex != 0 && Glyph != 0 && FT_HAS_KERNING(Face)) {
    FT_Vector K{0, 0};
    if (!FT_Get_Kerning(Face, FPreviousGlyphIndex, Glyph, FT_KERNING_DEFAULT, &K))
      FKerningValue += K.x / 64.0;
  }
  FPreviousGlyphIndex = Glyph;
  if (const FT_Error E = FT_Load_Glyph(Face, Glyph, FT_LOAD_DEFAULT))
    return static_cast<uint8_t>(E);
  FT_Glyph G = nullptr;
  // FT_Get_Glyph makes a copy that this method owns, so each return below must free it with
  // FT_Done_Glyph.
  if (const FT_Error E = FT_Get_Glyph(Face->glyph, &G)) return static_cast<uint8_t>(E);
  if (G->format != FT_GLYPH_FORMAT_OUTLINE) {
    FT_Done_Glyph(G);
    return fpsNotOutline;
  }
  FT_BBox Box;
  // The box is in whole pixels, rounded down: an edge at 700 in 26.6 units becomes 10. It is taken
  // before the kerning shift, and ReadMetrics reads it after its sample glyphs.
  FT_Glyph_Get_CBox(G, FT_GLYPH_BBOX_TRUNCATE, &Box);
  FCBoxXMin = Box.xMin;
  FCBoxYMin = Box.yMin;
  FCBoxXMax = Box.xMax;
  FCBoxYMax = Box.yMax;
  FT_Outline* Outline = &reinterpret_cast<FT_OutlineGlyph>(G)->outline;
  FT_Outline_Funcs Funcs{};
  Funcs.move_to = MoveTo;
  Funcs.line_to = LineTo;
  Funcs.conic_to = ConicTo;
  Funcs.cubic_to = CubicTo;
  TDecomposeState State{&APoints};
  FT_Outline_Decompose(Outline, &Funcs, &State);
  // Kerning moves the outline only; the advance reported below is the glyph's own.
  if (FKerningValue != 0) Shift(APoints, FKerningValue, 0);
  AAdvanceX = Face->glyph->advance.x / 64.0;
  AAdvanceY = Face->glyph->advance.y / 64.0;
  // Both flags are read before FT_Done_Glyph frees the outline they belong to.
  AEvenOdd = (Outline->flags & 0x2) != 0;
  AReverse = (Outline->flags & 0x4) != 0;
  FT_Done_Glyph(G);
  return fpsOK;
}

// Draws one glyph: the first character gives the code or glyph index, while by name the whole text
// spells the glyph name. X moves on only on success: from 100 with an advance of 7, the outline is
// placed at 100 and X becomes 107.
uint8_t TkvFontProcessor::DecomposeOutlineGlyph(const std::u16string& AText, int32_t ASize,
                                                double& X, double& Y, bool AUseKerning,
                                                void* AUserValue,
                                                const TkvOutlineCallback& ACallback,
                                                TkvDecomposeKind AKind) {
  FUseKerning = AUseKerning;
  FKerningValue = 0;
  FNextXPos = X;
  if (AText.empty()) return fpsNoGlyph;
  std::string Name;
  if (AKind == dkByGlyphName)
    for (char16_t C : AText) Name += static_cast<char>(C);
  TkvPointsList P;
  double Ax = 0, Ay = 0;
  bool Eo = false, Rev = false;
  const uint8_t S =
      DecomposeOutlineGlyph(AText[0], AText[0], Name, ASize, AKind, P, Ax, Ay, Eo, Rev);
  if (S != fpsOK) return S;
  Shift(P, FNextXPos, Y);
  if (ACallback) ACallback(AUserValue, P, Eo, Rev, Ax, Ay);
  FNextXPos += Ax;
  X = FNextXPos;
  return S;
}

// Continues from FNextXPos as earlier calls left it, on baseline 0. A character that fails is
// skipped without advancing. Starting at 0 with advances 7 and 6, outlines land at 0 and 7 and the
// pen ends at 13. The result is the last character's status, or fpsOK for empty text.
uint8_t TkvFontProcessor::DecomposeOutlineGlyph(const std::u16string& AText, int32_t ASize,
                                                TkvDecomposeKind AKind,
                                                const TkvOutlineCallback& ACallback,
                                                void* AUserValue, bool AUseKerning) {
  FUseKerning = AUseKerning;
  uint8_t S = fpsOK;
  for (char16_t C : AText) {
    TkvPointsList P;
    double Ax = 0, Ay = 0;
    bool Eo = false, Rev = false;
    FKerningValue = 0;
    S = DecomposeOutlineGlyph(C, C, std::string(1, static_cast<char>(C)), ASize, AKind, P, Ax, Ay,
                              Eo, Rev);
    if (S != fpsOK) continue;
    Shift(P, FNextXPos, 0);
    if (ACallback) ACallback(AUserValue, P, Eo, Rev, Ax, Ay);
    FNextXPos += Ax;
  }
  return S;
}

// Keeps the pen in the caller's X instead of FNextXPos, so a run can be split over several calls.
// Y is added to the outlines and not changed.
uint8_t TkvFontProcessor::DecomposeOutlineGlyph(const std::u16string& AText, int32_t ASize,
                                                const TkvOutlineCallback& ACallback,
                                                void* AUserValue, double& X, double& Y) {
  uint8_t S = fpsOK;
  FUseKerning = false;
  for (char16_t C : AText) {
    TkvPointsList P;
    double Ax = 0, Ay = 0;
    bool Eo = false, Rev = false;
    FKerningValue = 0;
    S = DecomposeOutlineGlyph(C, C, std::string(), ASize, dkByCode, P, Ax, Ay, Eo, Rev);
    if (S != fpsOK) continue;
    Shift(P, X, Y);
    if (ACallback) ACallback(AUserValue, P, Eo, Rev, Ax, Ay);
    X += Ax;
  }
  return S;
}

double TkvFontProcessor::GetTextWidth(const std::u16string& AText) {
  FT_Face Face = OperationFace();
  if (!Face) return 0;
  double W = 0;
  for (char16_t C : AText) {
    uint32_t G = 0;
    if (FindGlyph(Face, C, G) != fpsOK) continue;  // an unmapped character adds nothing
    if (FT_Load_Glyph(Face, G, FT_LOAD_DEFAULT)) continue;
    // Each advance is rounded before it is added, so the sum is in whole pixels and can differ
    // from the exact total.
    W += RoundEven(Face->glyph->advance.x / 64.0);
  }
  return W;
}

double TkvFontProcessor::GetTextHeight(const std::string& AText) {
  if (AText.empty()) return 0;
  FT_Face Face = OperationFace();
  if (!Face) return 0;
  uint32_t G = 0;
  // The cast keeps bytes from 128 up positive: 0xE9 is looked up as 233 and not as a huge number
  // from sign extension.
  if (FindGlyph(Face, static_cast<uint8_t>(AText[0]), G) != fpsOK) return 0;
  if (FT_Load_Glyph(Face, G, FT_LOAD_DEFAULT)) return 0;
  return RoundEven(Face->glyph->advance.y / 64.0);
}

// Fills the metric fields from the face. The encoding has to be settled before the sample glyphs
// and widths, because FindGlyph filters charmaps by it.
uint8_t TkvFontProcessor::ReadMetrics() {
  FT_Face Face = OperationFace();
  if (!Face) return fpsBadFace;
  if (const char* Ps = FT_Get_Postscript_Name(Face)) FpsName = Ps;
  if (Face->style_name) FstyleName = Face->style_name;
  if (Face->family_name) FFamilyName = Face->family_name;
  FFaceCount = static_cast<int32_t>(Face->num_faces);
  double K = 1;
  if (FT_IS_SCALABLE(Face) && Face->units_per_EM) {
    // K is font units per thousandth of an em, so dividing by it gives 1000-unit values: with 2048
    // units, K is 2.048 and an ascender of 1900 becomes 928. For an unscalable face K stays 1 and
    // this block is skipped.
    K = Face->units_per_EM / 1000.0;
    FunitsPerEm = K;
    FAscent = RoundEven(Face->ascender / K);
    FDescent = RoundEven(Face->descender / K);
    FLeading = Face->height;
    FMaxWidth = static_cast<int32_t>(RoundEven(Face->max_advance_width / K));
    FunderscorePosition = Face->underline_position / 64.0;
    FunderscoreSize = Face->underline_thickness / 64.0;
    FBBox = {RoundEven(Face->bbox.xMin / K), RoundEven(Face->bbox.yMin / K),
             RoundEven(Face->bbox.xMax / K), RoundEven(Face->bbox.yMax / K)};
  }
  // FreeType selects a Unicode charmap on opening if it finds one; a font without one falls back
  // to its first charmap.
  if (!Face->charmap && Face->num_charmaps > 0) FT_Set_Charmap(Face, Face->charmaps[0]);
  if (Face->charmap) FEncodingType = static_cast<uint32_t>(Face->charmap->encoding);
  FGlyphCount = static_cast<int32_t>(Face->num_glyphs);

  TkvPointsList P;
  double Ax = 0, Ay = 0;
  bool Eo = false, Rev = false;
  // Code 72 is 'H', whose box height serves as the cap height. It is used at once, because
  // decomposing the next sample overwrites the box.
  FCapHeight = DecomposeOutlineGlyph(72, 0, "", static_cast<int32_t>(FFontSize), dkByCode, P, Ax,
                                     Ay, Eo, Rev) == fpsOK
                   ? static_cast<double>(FCBoxYMax - FCBoxYMin)
                   : 0;
  if (DecomposeOutlineGlyph(49, 0, "", static_cast<int32_t>(FFontSize), dkByCode, P, Ax, Ay, Eo,
                            Rev) == fpsOK)
    FStemV = RoundEven(FCBoxXMax / K - FCBoxXMin / K);
  else
    FStemV = RoundEven(FBBox.Right * 0.15 / K);
  PS_FontInfoRec Info;
  if (FT_Get_PS_Font_Info(Face, &Info) == 0) FItalicAngle = static_cast<int32_t>(Info.italic_angle);
  // Built as a sum of separate bits, and FItalicAngle must be known by now. A fixed-width italic
  // font gives 1 + 2 + 32 + 64 = 99.
  FFlag = (FT_IS_FIXED_WIDTH(Face) ? 1 : 0) + 2 + 32 + (FItalicAngle != 0 ? 64 : 0);
  PS_PrivateRec Priv;
  if (FT_Get_PS_Font_Private(Face, &Priv) == 0 && Priv.force_bold) FFlag += 262144;

  FFirstCharCode = 32;
  FLastCharCode = 255;
  // FGlyphWidths is indexed by character code, so the 32 codes before the space hold zeros.
  FGlyphWidths.assign(32, 0);
  uint32_t G = 0;
  // Without a glyph for the space no further widths are read, and the table keeps its 32 zeros.
  if (FindGlyph(Face, 32, G) == fpsOK && Face->units_per_EM) {
    for (uint32_t Code = 32; Code <= 255; ++Code) {
      if (FT_Load_Glyph(Face, G, FT_LOAD_NO_SCALE) == 0) {
        // The table grows only when a glyph loads. A code whose load failed is filled with zero by
        // the next one that succeeds.
        FGlyphWidths.resize(Code + 1);
        FGlyphWidths[Code] = RoundEven(Face->glyph->advance.x / K);
      }
      // Looks up the glyph for the next round. An unmapped code uses glyph 0, so it gets the width
      // of the font's missing-glyph shape.
      if (Code < 255 && FindGlyph(Face, Code + 1, G) != fpsOK) G = 0;
    }
  }
  // The sample glyphs set this index; without the reset, the first glyph drawn with kerning would
  // be kerned against a sample.
  FPreviousGlyphIndex = 0;
  return fpsOK;
}

}  // namespace vellumo

/*
 * Loads a TrueType program and draws its glyphs. Check reads the table directory, then ReadTables
 * runs one reader per table in an order that puts each table before those depending on it. FData
 * holds the bytes for the handler's whole life, since glyph data and post names are found in it
 * again when first needed. An outline request goes from code or name to a glyph index, then
 * through GetShapeForGlyphIndex, which decodes simple and composite glyphs into reused scratch
 * buffers and keeps the result in a cache or a single slot. Those buffers are shared by all calls
 * on one handler, so calls must not overlap.
 */
#include "pdf/text/fontprog/kvTTFHandler.h"

#include <algorithm>
#include <unordered_map>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>

#include "pdf/text/fontprog/kvFontTables.h"

namespace vellumo {

namespace {

// Composite glyph flags.
constexpr uint16_t KArg1And2AreWords = 0x0001;
constexpr uint16_t KArgsAreXYValues = 0x0002;
constexpr uint16_t KWeHaveAScale = 0x0008;
constexpr uint16_t KMoreComponents = 0x0020;
constexpr uint16_t KWeHaveAnXAndYScale = 0x0040;
constexpr uint16_t KWeHaveATwoByTwo = 0x0080;
constexpr uint16_t KScaledComponentOffset = 0x0800;

// How deep composites may nest.
constexpr int KMaxCompositeDepth = 16;

// Bytes of one point's x (low nibble) and y (high nibble) delta by its flag:
// 1 for a short delta, 0 for "same as before", 2 for a 16-bit delta.
constexpr auto KDeltaBytes = [] {
  // For flag 0x13 the x delta is short (1 byte) and y has neither of its bits set (2 bytes), so
  // the entry is 0x21. AppendSimple adds these up to learn the size of both delta arrays before
  // reading them.
  std::array<uint8_t, 256> T{};
  for (int F = 0; F < 256; ++F) {
    const int X = (F & 2) ? 1 : (F & 16) ? 0 : 2;
    const int Y = (F & 4) ? 1 : (F & 32) ? 0 : 2;
    T[F] = static_cast<uint8_t>(X | Y << 4);
  }
  return T;
}();

// How one coordinate's delta is read by the point's flag: its bytes, and
// the factors of its short (unsigned byte) and long (signed 16-bit) readings,
// so that the delta is Short × ShortSign + Long × LongSign without branches.
struct TDeltaForm {
  int8_t Size, ShortSign, LongSign;
};
struct TDeltaForms {
  TDeltaForm X, Y;
};
constexpr auto KDeltaForms = [] {
  std::array<TDeltaForms, 256> T{};
  auto Form = [](bool AShort, bool ASame) {
    // For a short delta the "same" bit gives the sign: a byte 5 means +5 when it is set and -5
    // when it is clear.
    if (AShort) return TDeltaForm{1, int8_t(ASame ? 1 : -1), 0};
    // Without the short bit, "same" means no bytes and no change: size and both factors are 0, so
    // whatever bytes the reader looks at cancel out.
    return ASame ? TDeltaForm{0, 0, 0} : TDeltaForm{2, 0, 1};
  };
  for (int F = 0; F < 256; ++F) T[size_t(F)] = {Form(F & 2, F & 16), Form(F & 4, F & 32)};
  return T;
}();

// Signed, with 14 fraction bits: 0x4000 is 1.0, 0x6000 is 1.5, and the range runs from -2 to just
// below 2.
double F2Dot14(int16_t V) { return V / 16384.0; }

// Strips every byte up to 0x20 at both ends, NULs and control bytes included. Text made of such
// bytes alone becomes empty.
std::string TrimText(const std::string& S) {
  size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ') --E;
  return S.substr(B, E - B);
}

// Name text: bytes as 7-bit ASCII with NULs removed, trimmed.
std::string DecodeNameText(const uint8_t* P, size_t N) {
  // Written in place and trimmed at the ends (a name table holds kilobytes of
  // licence text in several languages, all read when the face is opened).
  std::string R(N, '\0');
  char* Out = R.data();
  for (size_t I = 0; I < N; ++I) {
    const uint8_t C = P[I];
    *Out = C < 0x80 ? static_cast<char>(C) : '?';
    // The output moves on only past a non-zero byte, so a NUL is overwritten by the next one. The
    // big-endian UTF-16 bytes 00 41 00 42 therefore come out as "AB".
    Out += C != 0;
  }
  size_t B = 0, E = size_t(Out - R.data());
  while (B < E && static_cast<unsigned char>(R[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(R[E - 1]) <= ' ') --E;
  // The tail is cut before the front is erased, because E counts from the old start of the string.
  R.resize(E);
  R.erase(0, B);
  return R;
}

// The enumerators with values 0 to 4 must stay in the order of the Unicode encoding ids. A higher
// id falls back to Unicode_1_0, so a Unicode record is never refused.
TkvFontEncoding UnicodeEncoding(uint16_t Id) {
  return Id <= 4 ? static_cast<TkvFontEncoding>(Id) : TkvFontEncoding::Unicode_1_0;
}

// Ids 0 to 31 take the enumerator values 5 to 36, directly after the Unicode ones. E is left
// untouched when the answer is false.
bool MacEncoding(uint16_t Id, TkvFontEncoding& E) {
  if (Id >= 32) return false;
  E = static_cast<TkvFontEncoding>(5 + Id);
  return true;
}

bool WinEncoding(uint16_t Id, TkvFontEncoding& E) {
  // Ids 0 to 6 take the values 37 to 43, so id 1 gives 38. These offsets tie all three functions
  // to the numbering of TkvFontEncoding: inserting an enumerator there shifts every mapping.
  if (Id <= 6) {
    E = static_cast<TkvFontEncoding>(37 + Id);
    return true;
  }
  if (Id == 10) {
    E = TkvFontEncoding::Microsoft_Unicode_Full;
    return true;
  }
  return false;
}

}  // namespace

bool TkvTrueTypeCmapEncodingTable::Lookup(uint32_t ACode, int32_t& AGlyph) const {
  // Codes mapped one by one come first; the ranges, filled by cmap format 12 alone, are searched
  // only if that finds nothing. AGlyph is set only when the answer is true.
  if (const int32_t G = FCharacterCodeToGlyphId.Get(ACode); G >= 0) {
    AGlyph = G;
    return true;
  }
  if (!FGroups.empty()) {
    // Finds the first range starting after the code, so the one before it is the only candidate.
    // With ranges 65-90 and 97-122, code 100 lands in the second and gets its glyph plus 3, while
    // 95 falls back to the first and fails the Last test. This relies on the sort in
    // ReadCmapTable.
    auto It = std::upper_bound(FGroups.begin(), FGroups.end(), ACode,
                               [](uint32_t C, const TGroup& G) { return C < G.First; });
    if (It != FGroups.begin()) {
      --It;
      if (ACode <= It->Last) {
        AGlyph = static_cast<int32_t>(It->Glyph + (ACode - It->First));
        return true;
      }
    }
  }
  return false;
}

size_t TkvTTFHandler::TCacheKeyHash::operator()(const TCacheKey& K) const {
  uint32_t SizeBits;
  // The float's bits are copied rather than its value converted, so sizes 10.2 and 10.4 hash
  // differently. The glyph fills the upper half of the 64-bit value, with size and dpi mixed in
  // below and across.
  std::memcpy(&SizeBits, &K.Size, sizeof SizeBits);
  return std::hash<uint64_t>()((uint64_t(uint32_t(K.Glyph)) << 32) ^ SizeBits ^
                               (uint64_t(uint32_t(K.Dpi)) << 16));
}

TkvTTFHandler::TkvTTFHandler() = default;
TkvTTFHandler::~TkvTTFHandler() = default;

std::string TkvTTFHandler::GetFontName() { return NameText(6); }

std::string TkvTTFHandler::NameText(int32_t ANameID) const {
  // The first record in table order of platform 0 or 3 wins, whatever its language. Macintosh
  // records are not consulted, and a name that is not found gives an empty string.
  if (!FNameTable) return {};
  for (const auto& R : FNameTable->FNameRecords)
    if ((R.FPlatformID == 0 || R.FPlatformID == 3) && R.FNameID == ANameID) return R.FData;
  return {};
}

bool TkvTTFHandler::CheckData(const TkvFontBytes& AData) { return Check(AData, 0); }

bool TkvTTFHandler::Check(const TkvFontBytes& AData, uint32_t AOffset) {
  // Kept even if the check fails later. The views made afterwards point into these bytes without
  // owning them.
  FData = AData;
  FTTCOffset = AOffset;
  if (!FData || FData->empty()) return false;
  TkvFontView V(FData->data(), FData->size());
  try {
    // Tags stay untrimmed here, since ReadTables looks for "cvt " with its trailing space.
    if (!ReadDirectory(V, false)) return false;
  } catch (const EFontFormatError&) {
    return false;
  }
  // The version number is not tested; what makes the data acceptable is a complete directory
  // naming at least one of these four tables.
  bool Key = false;
  for (const auto& E : FTableDirectory.FTableEntries)
    if (E.FTag == "name" || E.FTag == "hhea" || E.FTag == "head" || E.FTag == "maxp") Key = true;
  if (!Key) return false;
  // Damaged tables do not turn the answer into false: ReadTable swallows their errors, so later
  // code tests each table for presence.
  ReadTables();
  return true;
}

bool TkvTTFHandler::ReadDirectory(TkvFontView& V, bool ATrimTags) {
  V.Seek(0);
  // Cleared first, so that a second load does not add its entries to those of the first.
  FTableDirectory = {};
  FTableDirectory.FSfntVersion = V.Fixed();
  FTableDirectory.FNumTables = V.U16();
  FTableDirectory.FSearchRange = V.U16();
  FTableDirectory.FEntrySelector = V.U16();
  FTableDirectory.FRangeShift = V.U16();
  for (int I = 0; I < FTableDirectory.FNumTables; ++I) {
    TkvTruetypeTableDirectoryEntry E;
    E.FTag = V.Text(4);
    if (ATrimTags) E.FTag = TrimText(E.FTag);
    E.FCheckSum = V.U32();
    E.FOffset = V.U32();
    E.FLength = V.U32();
    FTableDirectory.FTableEntries.push_back(E);
    // An entry that ends exactly where the data ends leaves no room for any table, so the
    // directory is refused. One cut off earlier raises in the reads above, and the caller turns
    // that into false.
    if (V.AtEnd()) return false;
  }
  return true;
}

TkvFontView TkvTTFHandler::TableView(const TkvTruetypeTableDirectoryEntry& AEntry) const {
  // Table offsets count from the start of a collection while FData starts at the font itself:
  // offset 5000 with FTTCOffset 1200 is found at 3800. An offset before the font becomes SIZE_MAX,
  // for which Sub gives an empty view.
  size_t Off = AEntry.FOffset >= FTTCOffset ? AEntry.FOffset - FTTCOffset : SIZE_MAX;
  TkvFontView All(FData->data(), FData->size());
  return All.Sub(Off, AEntry.FLength);
}

void TkvTTFHandler::ReadTable(const char* ATag, void (TkvTTFHandler::*AReader)(TkvFontView)) {
  // Every entry with the tag is read, so a later duplicate can replace an earlier one. The try
  // sits inside the loop, so a damaged duplicate does not stop the next.
  for (const auto& E : FTableDirectory.FTableEntries) {
    if (E.FTag != ATag) continue;
    try {
      (this->*AReader)(TableView(E));
    } catch (const EFontFormatError&) {
      // A damaged table is left out; what depends on it sees it missing.
    }
  }
}

void TkvTTFHandler::ReadTables() {
  // The order matters: loca needs head for its entry size, hmtx needs hhea, hdmx and cmap need the
  // glyph count of maxp, and vmtx needs maxp and vhea. Those readers do not report a missing
  // table: they return early or, for cmap, drop mappings, so moving a line up loses data silently.
  ReadTable("head", &TkvTTFHandler::ReadHeadTable);
  ReadTable("hhea", &TkvTTFHandler::ReadHheaTable);
  ReadTable("maxp", &TkvTTFHandler::ReadMaxpTable);
  ReadTable("hmtx", &TkvTTFHandler::ReadHmtxTable);
  ReadTable("loca", &TkvTTFHandler::ReadLocaTable);
  ReadTable("name", &TkvTTFHandler::ReadNameTable);
  ReadTable("post", &TkvTTFHandler::ReadPostTable);
  ReadTable("OS/2", &TkvTTFHandler::ReadOs2Table);
  ReadTable("cmap", &TkvTTFHandler::ReadCmapTable);
  ReadTable("glyf", &TkvTTFHandler::ReadGlyfTable);
  ReadTable("cvt ", &TkvTTFHandler::ReadCvtTable);
  ReadTable("fpgm", &TkvTTFHandler::ReadFpgmTable);
  ReadTable("gasp", &TkvTTFHandler::ReadGaspTable);
  ReadTable("hdmx", &TkvTTFHandler::ReadHdmxTable);
  ReadTable("kern", &TkvTTFHandler::ReadKernTable);
  ReadTable("LTSH", &TkvTTFHandler::ReadLtshTable);
  ReadTable("prep", &TkvTTFHandler::ReadPrepTable);
  ReadTable("PCLT", &TkvTTFHandler::ReadPcltTable);
  ReadTable("vhea", &TkvTTFHandler::ReadVheaTable);
  ReadTable("vmtx", &TkvTTFHandler::ReadVmtxTable);
}

void TkvTTFHandler::ReadCvtTable(TkvFontView V) {
  // Sized from the bytes at hand, so the reads below cannot run out; an odd last byte is ignored.
  FCvtControlValues.resize(V.Size() / 2);
  for (auto& C : FCvtControlValues) C = V.S16();
}

void TkvTTFHandler::ReadFpgmTable(TkvFontView V) {
  FFpgmInstructions.assign(V.Data(), V.Data() + V.Size());
}

void TkvTTFHandler::ReadPrepTable(TkvFontView V) {
  FPrepInstructions.assign(V.Data(), V.Data() + V.Size());
}

void TkvTTFHandler::ReadGaspTable(TkvFontView V) {
  TkvTrueTypeGaspTable T;
  T.FVersion = V.U16();
  T.FNumRanges = V.U16();
  // Stops quietly when the data ends, so FGaspRange may hold fewer entries than FNumRanges says.
  // The braces evaluate left to right, which keeps the two words of a range in file order.
  for (int I = 0; I < T.FNumRanges && V.Remaining() >= 4; ++I)
    T.FGaspRange.push_back({V.U16(), V.U16()});
  FGaspTable = std::move(T);
}

void TkvTTFHandler::ReadHdmxTable(TkvFontView V) {
  // A record holds one width byte for each glyph, so its size is unknown without the glyph count.
  if (!FMaxpTable) return;
  TkvTrueTypeHdmxTable T;
  T.FVersion = V.U16();
  T.FNumOfDeviceRecords = V.S16();
  T.FSizeOfDeviceRecord = V.S32();
  const size_t Glyphs = FMaxpTable->FNumOfGlyphs;
  for (int I = 0; I < T.FNumOfDeviceRecords && V.Remaining() >= 2 + Glyphs; ++I) {
    TkvTrueTypeDeviceRecord R;
    R.FPixelSize = V.U8();
    R.FMaximumWidth = V.U8();
    R.Fwidths.assign(V.Data() + V.Pos(), V.Data() + V.Pos() + Glyphs);
    V.Skip(Glyphs);
    T.FDeviceRecords.push_back(std::move(R));
  }
  FHdmxTable = std::move(T);
}

void TkvTTFHandler::ReadKernTable(TkvFontView V) {
  TkvTrueTypeKernTable T;
  T.FVersion = V.U16();
  T.FNumOfSubTables = V.U16();
  for (int I = 0; I < T.FNumOfSubTables && V.Remaining() >= 6; ++I) {
    // The next subtable is found from this start plus the stated length, not from where the reads
    // below stop.
    const size_t Start = V.Pos();
    TkvTrueTypeKernSubTable K;
    K.Version = V.U16();
    K.Length = V.U16();
    K.FCoverage = V.U16();
    K.isHorizontal = K.FCoverage & 1;
    K.isMinimum = K.FCoverage & 2;
    K.isCrossStream = K.FCoverage & 4;
    K.isOverride = K.FCoverage & 8;
    // The low bits of the coverage word are switches and its high byte is the format: 0x0001 is a
    // horizontal table of format 0.
    K.Format = static_cast<uint8_t>(K.FCoverage >> 8);
    // Of a format 0 subtable only the counts are kept; the kerning pairs that follow are passed
    // over.
    if (K.Format == 0 && V.Remaining() >= 8) {
      K.FNumOfKerningPairs = V.U16();
      K.FSearchRange = V.U16();
      K.FEntrySelector = V.U16();
      K.FRangeShift = V.U16();
    }
    T.KernSubTables.push_back(K);
    // A length below the 6-byte header would let the next round start inside the header just read,
    // and a length of 0 would repeat it, so the walk ends here.
    if (K.Length < 6) break;
    // Clipped to the end because Seek raises beyond it, which would lose the subtables already
    // collected.
    V.Seek(std::min(Start + size_t(K.Length), V.Size()));
  }
  FKernTable = std::move(T);
}

void TkvTTFHandler::ReadLtshTable(TkvFontView V) {
  TkvTrueTypeLtshTable T;
  T.FVersion = V.U16();
  T.FNumOfGlyphs = V.U16();
  // FYPels may be shorter than FNumOfGlyphs when the table is cut short.
  const size_t N = std::min<size_t>(T.FNumOfGlyphs, V.Remaining());
  T.FYPels.assign(V.Data() + V.Pos(), V.Data() + V.Pos() + N);
  FLtshTable = std::move(T);
}

void TkvTTFHandler::ReadPcltTable(TkvFontView V) {
  TkvTrueTypePcltTable T;
  T.FVersion = V.Fixed();
  T.FFontNumber = V.U32();
  // These pointers stand in file order, since the loop hands out consecutive words; swapping two
  // of them swaps their values.
  uint16_t* F[] = {&T.FPitch, &T.FXHeight, &T.FStyle, &T.FTypeFamily, &T.FCapHeight, &T.FSymbolSet};
  for (auto* P : F) *P = V.U16();
  FPcltTable = T;
}

void TkvTTFHandler::ReadVmtxTable(TkvFontView V) {
  if (!FVheaTable || !FMaxpTable) return;
  // Each long metric takes 4 bytes, so the stated count is capped by what the table can hold.
  const size_t Long = std::min<size_t>(FVheaTable->FNumOfLongVerMetrics, V.Size() / 4);
  FVMetrics.resize(Long);
  for (auto& M : FVMetrics) {
    M.FAdvanceHeight = V.U16();
    M.FTopSideBearing = V.S16();
  }
  FVTopSideBearings.clear();
  // Glyphs after the long metrics store a bearing only. With 60 long metrics and 100 glyphs there
  // are 40 of them, and glyph 75 is at index 15.
  for (size_t G = Long; G < FMaxpTable->FNumOfGlyphs && V.Remaining() >= 2; ++G)
    FVTopSideBearings.push_back(V.S16());
}

void TkvTTFHandler::ReadHeadTable(TkvFontView V) {
  TkvTrueTypeHeadTable H;
  H.FVersion = V.Fixed();
  H.FFontRevision = V.Fixed();
  H.FCheckSumAdjustment = V.U32();
  H.FMagicNumber = V.U32();
  H.FFlags = V.U16();
  H.FUnitsPerEm = V.U16();
  for (auto& B : H.FCreated) B = V.U8();
  for (auto& B : H.FModified) B = V.U8();
  H.FXMin = V.S16();
  H.FYMin = V.S16();
  H.FXMax = V.S16();
  H.FYMax = V.S16();
  H.FMacStyle = V.U16();
  H.FLowestRecPPEM = V.U16();
  H.FFontDirectionHint = V.S16();
  H.FIndexToLocFormat = V.S16();
  H.FGlyphDataFormat = V.S16();
  // Stored last, so a table that ends early raises first and leaves no half-filled header behind.
  // Without a header, GetShapeForGlyphIndex draws nothing.
  FHeadTable = H;
}

void TkvTTFHandler::ReadHheaTable(TkvFontView V) {
  TkvTrueTypeHheaTable H;
  H.FVersion = V.Fixed();
  // Fifteen signed words in file order, reserved ones included: they must be stepped over for the
  // metric count to be read from byte 34.
  int16_t* F[] = {&H.FAscender,        &H.FDescender,          &H.FLineGap,
                  &H.FAdvanceWidthMax, &H.FMinLeftSideBearing, &H.FMinRightSideBearing,
                  &H.FXMaxExtent,      &H.FCaretSlopeRise,     &H.FCaretSlopeRun,
                  &H.FReserved1,       &H.FReserved2,          &H.FReserved3,
                  &H.FReserved4,       &H.FReserved5,          &H.FMetricDataFormat};
  for (auto* P : F) *P = V.S16();
  H.FNumberOfHMetrics = V.U16();
  FHheaTable = H;
}

void TkvTTFHandler::ReadVheaTable(TkvFontView V) {
  TkvTrueTypeVheaTable H;
  H.FVersion = V.Fixed();
  // The same layout as hhea, except that the tenth word is the caret offset where hhea has its
  // first reserved word.
  int16_t* F[] = {&H.FAscent,           &H.FDescent,           &H.FLineGap,
                  &H.FAdvanceHeightMax, &H.FMinTopSideBearing, &H.FMinBottomSideBearing,
                  &H.FYMaxExtent,       &H.FCaretSlopeRise,    &H.FCaretSlopeRun,
                  &H.FCaretOffset,      &H.FReserved1,         &H.FReserved2,
                  &H.FReserved3,        &H.FReserved4,         &H.FMetricDataFormat};
  for (auto* P : F) *P = V.S16();
  H.FNumOfLongVerMetrics = V.U16();
  FVheaTable = H;
}

void TkvTTFHandler::ReadMaxpTable(TkvFontView V) {
  TkvTrueTypeMaxpTable M;
  M.FVersion = V.Fixed();
  // This count bounds glyph ids throughout: the cmap formats that check their glyphs, the name
  // list, and the hdmx and vmtx records.
  M.FNumOfGlyphs = V.U16();
  uint16_t* F[] = {&M.FMaxPoints,
                   &M.FMaxContours,
                   &M.FMaxCompositePoints,
                   &M.FMaxCompositeContours,
                   &M.FMaxZones,
                   &M.FMaxTwilightPoints,
                   &M.FMaxStorage,
                   &M.FMaxFunctionDefs,
                   &M.FMaxInstructionDefs,
                   &M.FMaxStackElements,
                   &M.FMaxSizeOfInstructions,
                   &M.FMaxComponentElements,
                   &M.FMaxComponentDepth};
  // Version 0.5 tables (CFF fonts) end after the glyph count.
  for (auto* P : F) *P = V.Remaining() >= 2 ? V.U16() : 0;
  FMaxpTable = M;
}

void TkvTTFHandler::ReadHmtxTable(TkvFontView V) {
  if (!FHheaTable) return;
  FHMetrics.clear();
  // The pairs that the table holds, read straight from its bytes.
  const size_t N = std::min<size_t>(FHheaTable->FNumberOfHMetrics, V.Size() / 4);
  // N is capped at the whole pairs present, which is what allows the loop to read the bytes
  // without checks.
  FHMetrics.resize(N);
  const uint8_t* P = V.Data();
  for (size_t I = 0; I < N; ++I, P += 4) {
    FHMetrics[I].FAdvanceWidth = static_cast<uint16_t>(P[0] << 8 | P[1]);
    FHMetrics[I].FLeftSideBearing = static_cast<int16_t>(P[2] << 8 | P[3]);
  }
}

void TkvTTFHandler::ReadLocaTable(TkvFontView V) {
  // The entry size is known only from the header, so without it no offsets are read and FHaveLoca
  // is not set by this call.
  if (!FHeadTable) return;
  FLocaOffsets.clear();
  // Every whole entry the table holds, read straight from its bytes.
  const uint8_t* P = V.Data();
  // Glyph G occupies the bytes from entry G up to entry G + 1, so the last entry only marks an end
  // and two equal entries mean an empty glyph. Code that uses this list must test G + 1 against
  // its size.
  if (FHeadTable->FIndexToLocFormat != 0) {
    FLocaOffsets.resize(V.Size() / 4);
    for (uint32_t& O : FLocaOffsets) {
      O = uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
      P += 4;
    }
  } else {
    FLocaOffsets.resize(V.Size() / 2);
    for (uint32_t& O : FLocaOffsets) {
      // The short form stores half the offset: 0x0100 stands for byte 512, and the largest offset
      // it can reach is 131070.
      O = (uint32_t(P[0]) << 8 | P[1]) * 2;
      P += 2;
    }
  }
  FHaveLoca = true;
}

void TkvTTFHandler::ReadNameTable(TkvFontView V) {
  TkvTrueTypeNameTable T;
  T.FFormat = V.U16();
  T.FNumOfNameRecords = V.U16();
  T.FOffset = V.U16();
  // Indexed directly by name id. Ids 1, 3 and 4 are stored, hence five slots.
  std::string MacTexts[5];
  bool MacSeen = false;
  for (int I = 0; I < T.FNumOfNameRecords; ++I) {
    // A record takes 12 bytes. If the table ends early, the names read so far are kept.
    if (V.Remaining() < 12) break;
    TkvTrueTypeNameRecord R;
    R.FPlatformID = V.U16();
    R.FSpecificEncodingID = V.U16();
    R.FLanguageID = V.U16();
    R.FNameID = V.U16();
    R.FLength = V.U16();
    R.FOffset = V.U16();
    if (R.FPlatformID == 0) {
      R.FEncoding = UnicodeEncoding(R.FSpecificEncodingID);
    } else if (R.FPlatformID == 1) {
      if (!MacEncoding(R.FSpecificEncodingID, R.FEncoding))
        R.FEncoding = TkvFontEncoding::Macintosh_Roman;
    } else if (R.FPlatformID == 3) {
      // A Windows record with an unknown encoding is dropped, while the Macintosh branch falls
      // back to Roman. All 12 bytes have been read by now, so skipping leaves the view at the next
      // record.
      if (!WinEncoding(R.FSpecificEncodingID, R.FEncoding)) continue;
    }
    // String offsets count from the storage area at T.FOffset. Sub clips, so a bad offset or
    // length gives empty or shortened text instead of losing the whole table.
    TkvFontView Text = V.Sub(size_t(T.FOffset) + R.FOffset, R.FLength);
    R.FData = DecodeNameText(Text.Data(), Text.Size());
    if (R.FPlatformID == 1 && (R.FNameID == 1 || R.FNameID == 3 || R.FNameID == 4)) {
      std::string M = R.FData;
      // Each search starts again from the front, so pairs formed by a removal go too: "##00"
      // becomes "#0", then empty. Every round shortens the text, so the loop ends.
      for (size_t P; (P = M.find("#0")) != std::string::npos;) M.erase(P, 2);
      MacTexts[R.FNameID] = TrimText(M);
      MacSeen = true;
    }
    // Records with language id 1028 take over the cleaned Macintosh text of the same name id. Only
    // Macintosh records already passed count, so the result depends on record order.
    if (R.FLanguageID == 1028 && MacSeen && (R.FNameID == 1 || R.FNameID == 3 || R.FNameID == 4))
      R.FData = MacTexts[R.FNameID];
    T.FNameRecords.push_back(std::move(R));
  }
  FNameTable = std::move(T);
}

void TkvTTFHandler::ReadPostTable(TkvFontView V) {
  TkvTrueTypePostTable P;
  P.FFormat = V.Fixed();
  P.FItalicAngle = V.Fixed();
  P.FUnderlinePosition = V.S16();
  P.FUnderlineThickness = V.S16();
  P.FFixedPitch = V.U32();
  P.FMinMemType42 = V.U32();
  P.FMaxMemType42 = V.U32();
  P.FMinMemType1 = V.U32();
  P.FMaxMemType1 = V.U32();
  // Only format 2.0 stores a glyph count here. The comparison is exact because Fixed yields 2.0
  // without rounding.
  if (P.FFormat == 2.0f) P.FNumOfGlyphs = V.U16();
  // The glyph names are read when first asked for (outlines do not need them).
  FPostNames = V;
  // FPostNames is a copy of the view with its position just after the header. It points into
  // FData, which must therefore stay in place until the names are read.
  FPostNamesPending = true;
  FPostTable = std::move(P);
}

void TkvTTFHandler::ReadPostNames() const {
  if (!FPostNamesPending) return;
  // Cleared before the work, so the names are read once per loaded post table; a second pass would
  // append to FGlyphNameIndex again.
  FPostNamesPending = false;
  if (!FPostTable) return;
  TkvTrueTypePostTable& P = *FPostTable;
  TkvFontView V = FPostNames;  // after the header; every read below is checked first
  if (P.FFormat == 2.0f) {
    P.FGlyphNameIndex.reserve(P.FNumOfGlyphs);
    size_t Extra = 0;
    for (int I = 0; I < P.FNumOfGlyphs; ++I) {
      // Indices missing at the end count as 0, the first standard name, instead of raising.
      uint16_t Idx = V.Remaining() >= 2 ? V.U16() : 0;
      P.FGlyphNameIndex.push_back(Idx);
      // Indices 0 to 257 refer to the standard Macintosh names and higher ones to the strings that
      // follow. This count limits how many of those strings are read.
      if (Idx > 257) ++Extra;
    }
    std::vector<std::string> Names;
    // Each string takes at least its length byte, so the bytes left cap the reservation whatever
    // the indices claim.
    Names.reserve(std::min(Extra, V.Remaining()));
    for (size_t I = 0; I < Extra && !V.AtEnd(); ++I) {
      uint8_t Len = V.U8();
      // The strings carry their length in front, so after one that overruns the table no later
      // string can be located.
      if (Len > V.Remaining()) break;
      Names.push_back(V.Text(Len));
    }
    P.FGlyphNames.resize(P.FNumOfGlyphs);
    for (int J = 0; J < P.FNumOfGlyphs; ++J) {
      // Index 258 is the first string of the font's own, so 260 picks Names[2]. An index without a
      // string leaves the glyph's name empty.
      uint16_t Idx = P.FGlyphNameIndex[J];
      if (Idx < KMacGlyphNameCount)
        P.FGlyphNames[J] = KMacGlyphNames[Idx];
      else if (size_t(Idx - KMacGlyphNameCount) < Names.size())
        P.FGlyphNames[J] = Names[Idx - KMacGlyphNameCount];
    }
  } else if (P.FFormat == 3.0f && FMaxpTable) {
    // Format 3.0 carries no names, so "Glyph" and the glyph id are used, the same form NameGlyphs
    // makes up when the post table offers nothing.
    P.FGlyphNames.resize(FMaxpTable->FNumOfGlyphs);
    for (size_t J = 0; J < P.FGlyphNames.size(); ++J)
      P.FGlyphNames[J] = "Glyph" + std::to_string(J);
  }
}

void TkvTTFHandler::ReadOs2Table(TkvFontView V) {
  TkvTrueTypeOS2Table T;
  T.FVersion = V.U16();
  T.FAvgCharWidth = V.S16();
  T.FWeightClass = V.U16();
  T.FWidthClass = V.U16();
  int16_t* S[] = {&T.FType,
                  &T.FSubscriptXSize,
                  &T.FSubscriptYSize,
                  &T.FSubscriptXOffset,
                  &T.FSubscriptYOffset,
                  &T.FSuperscriptXSize,
                  &T.FSuperscriptYSize,
                  &T.FSuperscriptXOffset,
                  &T.FSuperscriptYOffset,
                  &T.FStrikeoutSize,
                  &T.FStrikeoutPosition,
                  &T.FFamilyClass};
  for (auto* P : S) *P = V.S16();
  for (auto& B : T.FPanose) B = V.U8();
  T.FUnicodeRange1 = V.U32();
  T.FUnicodeRange2 = V.U32();
  T.FUnicodeRange3 = V.U32();
  T.FUnicodeRange4 = V.U32();
  T.FVendID = V.Text(4);
  uint16_t* U[] = {&T.FSelection,     &T.FFirstCharIndex, &T.FLastCharIndex, &T.FTypoAscender,
                   &T.FTypoDescender, &T.FTypoLineGap,    &T.FWinAscent,     &T.FWinDescent};
  for (auto* P : U) *P = V.U16();
  // Version 0 tables end before the code page ranges; both then keep their initial values.
  if (V.Remaining() >= 8) {
    T.FCodePageRange1 = V.U32();
    T.FCodePageRange2 = V.U32();
  }
  FOs2Table = T;
}

void TkvTTFHandler::ReadCmapTable(TkvFontView V) {
  TkvTrueTypeCmapTable T;
  T.FVersion = V.U16();
  T.FNumOfEncodingTables = V.U16();
  // Without maxp this is 0, and formats 2, 4 and 12, which check glyphs against it, map nothing.
  // Formats 0 and 6 store what they read.
  const size_t NumGlyphs = FMaxpTable ? FMaxpTable->FNumOfGlyphs : 0;
  for (int I = 0; I < T.FNumOfEncodingTables; ++I) {
    TkvTrueTypeCmapEncodingTable E;
    // These reads stand outside the try below, so a record list cut short raises to ReadTable and
    // no cmap is stored.
    E.FPlatformID = V.U16();
    E.FEncodingID = V.U16();
    E.FOffset = V.U32();
    if (E.FPlatformID == 0)
      E.FEncoding = UnicodeEncoding(E.FEncodingID);
    else if (E.FPlatformID == 1) {
      if (!MacEncoding(E.FEncodingID, E.FEncoding)) continue;
    } else if (E.FPlatformID == 3) {
      if (!WinEncoding(E.FEncodingID, E.FEncoding)) continue;
    } else {
      break;  // a record of another platform ends the records
    }
    T.FEncodingTables.push_back(std::move(E));
  }
  // Records of two platforms often share one subtable (Unicode and Windows Unicode):
  // reading it gives the same map, so the first reading is copied (found by its offset,
  // in one pass: a damaged table may list thousands of records).
  std::unordered_map<uint64_t, size_t> FirstAt;
  // A second pass over the finished list: the vector no longer grows, so references to its entries
  // stay valid.
  for (size_t K = 0; K < T.FEncodingTables.size(); ++K) {
    auto& E = T.FEncodingTables[K];
    const auto [It, New] = FirstAt.emplace(uint64_t(E.FOffset), K);
    // The shared result is copied as it stands, including the partial map of a subtable whose
    // reading broke off.
    if (!New) {
      const auto& Same = T.FEncodingTables[It->second];
      E.FFormat = Same.FFormat;
      E.FCharacterCodeToGlyphId = Same.FCharacterCodeToGlyphId;
      E.FGroups = Same.FGroups;
      continue;
    }
    try {
      // The view runs to the end of the whole cmap table, and the positions used below count from
      // the start of this subtable.
      TkvFontView S = V.Sub(E.FOffset, V.Size());
      E.FFormat = S.U16();
      auto& Map = E.FCharacterCodeToGlyphId;
      auto Set = [&](uint32_t Code, int32_t Glyph, bool Replace) { Map.Set(Code, Glyph, Replace); };
      switch (E.FFormat) {
        case 0: {
          S.U16();
          S.U16();
          // One glyph byte per code, 256 in all. If fewer are present the read raises, and the
          // codes before that point keep their mapping.
          for (uint32_t C = 0; C < 256; ++C) Set(C, S.U8(), true);
          break;
        }
        case 4: {
          uint16_t Length = S.U16();
          S.U16();
          // The table stores twice the number of segments.
          uint16_t SegCount = S.U16() / 2;
          S.Skip(6);
          // Four parallel arrays follow, with a 2-byte gap after the first. For 3 segments they
          // start at bytes 14, 22, 28 and 34.
          TkvFontView Ends = S.Sub(14, size_t(SegCount) * 2);
          TkvFontView Starts = S.Sub(16 + size_t(SegCount) * 2, size_t(SegCount) * 2);
          TkvFontView Deltas = S.Sub(16 + size_t(SegCount) * 4, size_t(SegCount) * 2);
          const size_t RangeBase = 16 + size_t(SegCount) * 6;
          TkvFontView Ranges = S.Sub(RangeBase, size_t(SegCount) * 2);
          // Sub shortens instead of raising. The range array comes last, so if it is complete the
          // other three are as well.
          if (Ranges.Size() < size_t(SegCount) * 2) TkvFontView::Fail();
          (void)Length;
          for (uint32_t Seg = 0; Seg < SegCount; ++Seg) {
            Ends.Seek(Seg * 2);
            Starts.Seek(Seg * 2);
            Deltas.Seek(Seg * 2);
            Ranges.Seek(Seg * 2);
            uint32_t End = Ends.U16(), Start = Starts.U16();
            uint16_t Delta = Deltas.U16(), RangeOffset = Ranges.U16();
            // A segment touching 0xFFFF is taken as the end marker and maps nothing.
            if (Start == 0xFFFF || End == 0xFFFF || End < Start) continue;
            for (uint32_t C = Start; C <= End; ++C) {
              uint32_t Glyph;
              if (RangeOffset == 0) {
                // The sum wraps at 16 bits, which lets the delta act as a negative number: 0xFFE3
                // + 65 is 0x10024, so the glyph is 36.
                Glyph = (Delta + C) & 0xFFFF;
              } else {
                // The offset counts from the position of its own word in the range array. With the
                // array at 34, segment 1, offset 4 and the third code of the segment, the glyph
                // word is at 34 + 2 + 4 + 4 = 44.
                size_t At = RangeBase + Seg * 2 + RangeOffset + size_t(C - Start) * 2;
                // Later codes of the segment lie further on still, so leaving the loop loses
                // nothing.
                if (At + 2 > S.Size()) break;
                TkvFontView W = S.Sub(At, 2);
                uint16_t Word = W.U16();
                // A stored 0 means a missing glyph and must be caught before the delta is added,
                // which would turn it into some other glyph.
                if (Word == 0) continue;
                Glyph = (Delta + Word) & 0xFFFF;
              }
              if (Glyph < NumGlyphs) Set(C, static_cast<int32_t>(Glyph), false);
            }
          }
          break;
        }
        case 6: {
          S.U16();
          S.U16();
          uint16_t First = S.U16();
          uint16_t Count = S.U16();
          // A single dense run of codes: First 32 and Count 3 map codes 32, 33 and 34.
          for (uint32_t I = 0; I < Count; ++I) Set(First + I, S.U16(), true);
          break;
        }
        case 2: {
          S.U16();
          S.U16();
          uint16_t Keys[256];
          // One word for each possible high byte, telling which subheader handles it.
          for (auto& K : Keys) K = S.U16();
          const size_t SubHeaders = 6 + 512;
          for (uint32_t Hi = 0; Hi < 256; ++Hi) {
            // Keys are stored as 8 times the subheader's index, 8 being the size of a subheader.
            const uint32_t Key = Keys[Hi] / 8;
            const size_t HeaderAt = SubHeaders + size_t(Key) * 8;
            if (HeaderAt + 8 > S.Size()) continue;
            TkvFontView H = S.Sub(HeaderAt, 8);
            const uint16_t FirstCode = H.U16(), EntryCount = H.U16();
            const int16_t IdDelta = H.S16();
            const uint16_t IdRangeOffset = H.U16();
            // Subheader 0 maps one-byte codes; the others the low bytes of two-byte codes.
            const uint32_t Lo0 = Key == 0 ? Hi : FirstCode;
            // For subheader 0 the loop runs once, with Lo equal to the code itself. For the others
            // it covers the low bytes the subheader lists, stopping at 255.
            const uint32_t Lo1 =
                Key == 0 ? Hi + 1 : std::min<uint32_t>(256, FirstCode + EntryCount);
            for (uint32_t Lo = Lo0; Lo < Lo1; ++Lo) {
              if (Lo < FirstCode || Lo >= uint32_t(FirstCode) + EntryCount) continue;
              // This offset also counts from its own position, 6 bytes into the subheader.
              const size_t At = HeaderAt + 6 + IdRangeOffset + size_t(Lo - FirstCode) * 2;
              if (At + 2 > S.Size()) break;
              const uint16_t G = S.Sub(At, 2).U16();
              if (G == 0) continue;
              // The delta may be negative; the mask brings the sum back into 16 bits. With high
              // byte 0x81 and low byte 0x40 the glyph is stored under code 0x8140.
              const uint32_t Glyph = (G + IdDelta) & 0xFFFF;
              if (Glyph < NumGlyphs)
                Set(Key == 0 ? Hi : (Hi << 8 | Lo), static_cast<int32_t>(Glyph), true);
            }
          }
          break;
        }
        case 12: {
          S.U16();
          S.U32();
          S.U32();
          uint32_t NGroups = S.U32();
          // A group takes 12 bytes, so a count larger than the data can hold is cut down. This
          // also bounds the reservation below.
          if (NGroups > S.Remaining() / 12) NGroups = static_cast<uint32_t>(S.Remaining() / 12);
          E.FGroups.reserve(NGroups);
          for (uint32_t I = 0; I < NGroups; ++I) {
            TkvTrueTypeCmapEncodingTable::TGroup G{S.U32(), S.U32(), S.U32()};
            if (G.Last < G.First || G.First > 0x10FFFF) continue;
            G.Last = std::min<uint32_t>(G.Last, 0x10FFFF);
            if (G.Glyph >= NumGlyphs) continue;
            // Keep glyphs below the glyph count.
            uint64_t LastGlyph = uint64_t(G.Glyph) + (G.Last - G.First);
            // With 100 glyphs, the group 65-90 starting at glyph 90 would reach glyph 115. Last
            // becomes 65 + 9 = 74, and the codes 65 to 74 map to glyphs 90 to 99.
            if (LastGlyph >= NumGlyphs) G.Last = G.First + uint32_t(NumGlyphs - 1 - G.Glyph);
            E.FGroups.push_back(G);
          }
          // Lookup searches by binary search and needs this order. Groups with the same start keep
          // their file order, so Lookup meets the last of them.
          std::stable_sort(E.FGroups.begin(), E.FGroups.end(),
                           [](const auto& A, const auto& B) { return A.First < B.First; });
          break;
        }
        // Other formats map nothing, but their record stays in the list and still counts as a
        // supported encoding.
        default:
          break;
      }
    } catch (const EFontFormatError&) {
      // A damaged subtable ends there; what it mapped stays.
    }
  }
  FCmapTable = std::move(T);
}

void TkvTTFHandler::ReadGlyfTable(TkvFontView V) {
  // Only the table's place within FData is kept; each glyph is decoded when it is asked for.
  FGlyfTableOffset = static_cast<size_t>(V.Data() - FData->data());
  FGlyfTableLength = V.Size();
  FHaveGlyf = true;
  FHaveGlyphNames = false;  // named on first use: outlines by glyph or code need no names
}

void TkvTTFHandler::NameGlyphs() {
  if (FHaveGlyphNames) return;
  FHaveGlyphNames = true;
  // Names exist only for programs with both glyf and maxp; otherwise both lookups are left empty.
  const size_t N = FHaveGlyf && FMaxpTable ? FMaxpTable->FNumOfGlyphs : 0;
  FGlyphNames.assign(N, std::string());
  FGlyphByName.clear();
  FGlyphByName.reserve(N);
  ReadPostNames();
  for (size_t G = 0; G < N; ++G) {
    if (FPostTable && G < FPostTable->FGlyphNames.size())
      FGlyphNames[G] = FPostTable->FGlyphNames[G];
    else
      FGlyphNames[G] = "Glyph" + std::to_string(G);
    // With duplicate names the first glyph keeps the name, as emplace does not overwrite.
    FGlyphByName.emplace(FGlyphNames[G], static_cast<int32_t>(G));
  }
}

TkvTrueTypeGlyfInfo TkvTTFHandler::GetGlyfInfo(int32_t AGlyphId) {
  TkvTrueTypeGlyfInfo I;
  I.FID = AGlyphId;
  NameGlyphs();
  if (AGlyphId >= 0 && size_t(AGlyphId) < FGlyphNames.size()) I.FName = FGlyphNames[AGlyphId];
  // The glyph's end is the next offset entry, so a glyph without one returns with only its id and,
  // if known, its name.
  if (AGlyphId < 0 || size_t(AGlyphId) + 1 >= FLocaOffsets.size()) return I;
  I.FOffset = FLocaOffsets[AGlyphId];
  // An empty glyph has no header to read; its offset is still reported.
  if (FLocaOffsets[AGlyphId + 1] <= I.FOffset) return I;
  try {
    TkvFontView V =
        TkvFontView(FData->data(), FData->size()).Sub(FGlyfTableOffset, FGlyfTableLength);
    V.Seek(I.FOffset);
    I.FNumberOfContour = V.S16();
    I.FXMin = V.S16();
    I.FYMin = V.S16();
    I.FXMax = V.S16();
    I.FYMax = V.S16();
    // A negative contour count marks a glyph assembled from others.
    I.FIsComposite = I.FNumberOfContour < 0;
  } catch (const EFontFormatError&) {
  }
  return I;
}

std::vector<TkvFontEncoding> TkvTTFHandler::GetSupportedEncodings() {
  // Rebuilt on each call, in cmap order with one entry per record, so an encoding may appear more
  // than once.
  FEncodingList.clear();
  if (FCmapTable)
    for (const auto& E : FCmapTable->FEncodingTables) FEncodingList.push_back(E.FEncoding);
  return FEncodingList;
}

int32_t TkvTTFHandler::GetGlyphID(int32_t ACharCode, TkvFontEncoding AEncoding) {
  if (!FCmapTable) return 0;
  // None stands for the encoding of the first cmap record.
  if (AEncoding == TkvFontEncoding::None) {
    if (FCmapTable->FEncodingTables.empty()) return 0;
    AEncoding = FCmapTable->FEncodingTables.front().FEncoding;
  }
  int32_t Result = 0;
  int64_t Code = ACharCode;
  for (const auto& E : FCmapTable->FEncodingTables) {
    if (E.FEncoding != AEncoding) continue;
    int32_t G;
    if (Code >= 0 && E.Lookup(static_cast<uint32_t>(Code), G)) {
      // The search goes on after a hit, so among several tables of the same encoding the last one
      // that knows the code decides.
      Result = G;
    } else if (AEncoding == TkvFontEncoding::Microsoft_Symbol && Code >= 0 && Code <= 255) {
      // Symbol fonts usually place their characters at 0xF000 and up, so 0x41 is tried again as
      // 0xF041. The shifted code also applies to any further symbol tables in the loop.
      Code += 0xF000;
      if (E.Lookup(static_cast<uint32_t>(Code), G)) Result = G;
    }
  }
  return Result;
}

int32_t TkvTTFHandler::GetGlyphID(const std::string& AGlyphName) {
  NameGlyphs();
  auto It = FGlyphByName.find(AGlyphName);
  // Unknown names give 0, the missing-glyph index, so a caller cannot tell them from glyph 0
  // itself.
  return It == FGlyphByName.end() ? 0 : It->second;
}

bool TkvTTFHandler::IsCharCodeAvailable(int32_t ACharCode, TkvFontEncoding AEncoding) {
  return GetGlyphID(ACharCode, AEncoding) != 0;
}

const TkvGlyphDrawingData* TkvTTFHandler::GetOutlineForCharCode(int32_t ACharCode, float AFontsize,
                                                                int32_t Adpi,
                                                                TkvFontEncoding AEncoding) {
  int32_t G = GetGlyphID(ACharCode, AEncoding);
  // Glyph 0 means the code is not mapped, so it gives no outline here. GetOutlineForGlyphID passes
  // 0 on and can draw that glyph.
  if (G <= 0) return nullptr;
  return GetShapeForGlyphIndex(G, AFontsize, Adpi, true);
}

const TkvGlyphDrawingData* TkvTTFHandler::GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize,
                                                               int32_t Adpi, TkvFontEncoding) {
  return GetShapeForGlyphIndex(AGlyphId, AFontsize, Adpi, true);
}

const TkvGlyphDrawingData* TkvTTFHandler::GetOutlineForGlyphName(const std::string& AGlyphName,
                                                                 float AFontsize, int32_t Adpi,
                                                                 TkvFontEncoding) {
  int32_t G = GetGlyphID(AGlyphName);
  if (G < 1) return nullptr;
  return GetShapeForGlyphIndex(G, AFontsize, Adpi, true);
}

TkvGlyphIdNameDict TkvTTFHandler::GetGlyphIdNameDict() {
  TkvGlyphIdNameDict D;
  NameGlyphs();
  for (size_t G = 0; G < FGlyphNames.size(); ++G)
    D.emplace(static_cast<int32_t>(G), FGlyphNames[G]);
  return D;
}

const TkvGlyphDrawingData* TkvTTFHandler::GetShapeForGlyphIndex(int32_t AGlyphId, float AFontsize,
                                                                int32_t Adpi, bool ACanAddShape) {
  // Units per em divides the scale below, so a header with 0 is treated like a missing one.
  if (!FHeadTable || FHeadTable->FUnitsPerEm == 0 || !FHaveLoca || !FHaveGlyf) return nullptr;
  if (AGlyphId < 0 || size_t(AGlyphId) + 1 >= FLocaOffsets.size()) return nullptr;
  // One lookup: a new entry stays empty when the glyph has no outline, and
  // an empty entry answers nil (outlines here are never empty).
  TkvGlyphDrawingData* Slot = &FSlot;
  if (FKeepOutlines) {
    // The two drawing modes need separate entries. Without added shapes the dpi is stored as -1 -
    // Adpi, so 96 becomes -97 and cannot meet a dpi of 0 or more.
    const TCacheKey Key{AGlyphId, AFontsize, ACanAddShape ? Adpi : -1 - Adpi};
    const auto [It, New] = FCache.try_emplace(Key, &FArena);
    Slot = &It->second;
    if (!New) return Slot->Empty() ? nullptr : Slot;
  } else {
    // With keeping switched off there is one slot for all glyphs: the returned outline holds only
    // until the next request.
    FSlot.Clear();
  }
  TkvGlyphDrawingData& Kept = *Slot;
  // Font units to pixels: 12 points at 96 dpi is 16 pixels, and with 2048 units per em the factor
  // is 16 / 2048 = 0.0078125.
  const double Scale = static_cast<double>(AFontsize) * Adpi / 72.0 / FHeadTable->FUnitsPerEm;
  // Built in font units in the scratch list, then kept, exactly sized, in the arena.
  TShapeBuffer* Out = &FShapeScratch;
  Out->NOps = Out->NPoints = Out->NPacked = 0;
  // Packed form is assumed until a coordinate out of range or a component transform clears this.
  Out->Halves = true;
  std::vector<int32_t>& Path = FCompositePath;
  // An exception can leave ids of an earlier glyph in this shared list, and a stale id would look
  // like a cycle.
  Path.clear();
  bool Drew = false;
  bool Ok = false;
  try {
    Ok = AppendGlyph(AGlyphId, TAffine(), false, 0, ACanAddShape, Path, *Out, Drew);
  } catch (const EFontFormatError&) {
    Ok = false;
  }
  // One failing part discards the whole glyph. With keeping on, its cache entry stays empty, so
  // the next request answers nullptr without decoding again.
  if (!Ok || !Drew || Out->NOps == 0) return nullptr;
  if (Out->Halves)  // a simple glyph, written packed
    Kept.Assign(Out->Ops.data(), Out->NOps, Out->Packed.data(), Out->NPacked, 1, Scale);
  else
    Kept.Assign(Out->Ops.data(), Out->NOps, Out->Points.data(), Out->NPoints, Scale, -1);
  return &Kept;
}

bool TkvTTFHandler::AppendGlyph(int32_t AGlyphId, const TAffine& AMatrix, bool AIsComponent,
                                int ADepth, bool ACanAddShape, std::vector<int32_t>& APath,
                                TShapeBuffer& AOut, bool& ADrewAnything) {
  // False means the whole outline must be given up, for nesting too deep or a cycle. A component
  // that merely has nothing to draw returns true, and its neighbours still appear.
  if (ADepth > KMaxCompositeDepth) return false;
  // APath holds the composites on the way down to this glyph. One that contains itself would
  // recurse without end, while the same component used twice side by side is fine, as each
  // composite leaves the list when finished.
  if (std::find(APath.begin(), APath.end(), AGlyphId) != APath.end()) return false;
  if (AGlyphId < 0 || size_t(AGlyphId) + 1 >= FLocaOffsets.size()) return true;  // nothing to draw
  uint32_t Start = FLocaOffsets[AGlyphId], End = FLocaOffsets[AGlyphId + 1];
  // Equal or falling offsets mean an empty glyph, and a start beyond the glyf table is treated the
  // same way.
  if (End <= Start || Start >= FGlyfTableLength) return true;
  TkvFontView V = TkvFontView(FData->data(), FData->size())
                      .Sub(FGlyfTableOffset, FGlyfTableLength)
                      .Sub(Start, End - Start);
  int16_t NumContours = V.S16();
  // Passes over the bounding box, four 16-bit values.
  V.Skip(8);
  if (NumContours >= 0) {
    if (NumContours == 0) return true;
    // A glyph drawn on its own needs no transform, which lets its points stay in the packed form.
    if (!AIsComponent) {
      AppendSimple(V, NumContours, ACanAddShape, AOut, ADrewAnything);
      return true;
    }
    // A leaf component: its contours under the composed matrix.
    const size_t MarkOps = AOut.NOps, MarkPoints = AOut.NPoints;
    const double M[6] = {AMatrix.A, AMatrix.B, AMatrix.C, AMatrix.D, AMatrix.Dx, AMatrix.Dy};
    // Room comes before the direct writes below, which do not check the size of the buffers.
    AOut.Room(1, TkvGlyphDrawingData::KOpSlots[TkvGlyphDrawingData::opTransform]);
    AOut.Ops[AOut.NOps++] = TkvGlyphDrawingData::opTransform;
    // The matrix is stored as floats among the points, so this outline can no longer be packed.
    AOut.Halves = false;
    std::memcpy(AOut.Points.data() + AOut.NPoints, M, sizeof M);
    AOut.NPoints += TkvGlyphDrawingData::KOpSlots[TkvGlyphDrawingData::opTransform];
    bool Drew = false;
    AppendComponent(AGlyphId, V, NumContours, AOut, Drew);
    if (!Drew) {
      // Nothing drawn: drop the lone transform again.
      AOut.NOps = MarkOps;
      AOut.NPoints = MarkPoints;
      return true;
    }
    // One addshape covers all contours of the component, as AppendComponent decodes with adding
    // shapes switched off.
    AOut.Room(1, 0);
    AOut.Ops[AOut.NOps++] = TkvGlyphDrawingData::opAddShape;
    ADrewAnything = true;
    return true;
  }
  // Composite: every component is placed by the composed matrix of the path
  // that leads to it.
  APath.push_back(AGlyphId);
  uint16_t Flags;
  do {
    Flags = V.U16();
    uint16_t Component = V.U16();
    int32_t Arg1, Arg2;
    // The arguments come before the scale values in the data, so they are read first. As offsets
    // they are signed, otherwise unsigned, in bytes or words.
    if (Flags & KArg1And2AreWords) {
      Arg1 = V.S16();
      Arg2 = V.S16();
    } else if (Flags & KArgsAreXYValues) {
      Arg1 = V.S8();
      Arg2 = V.S8();
    } else {
      Arg1 = V.U8();
      Arg2 = V.U8();
    }
    double A = 1, B = 0, C = 0, D = 1;
    // At most one of the three forms is read, tested in this order; each has its own length, so a
    // wrong choice would misplace every later component.
    if (Flags & KWeHaveAScale) {
      A = D = F2Dot14(V.S16());
    } else if (Flags & KWeHaveAnXAndYScale) {
      A = F2Dot14(V.S16());
      D = F2Dot14(V.S16());
    } else if (Flags & KWeHaveATwoByTwo) {
      A = F2Dot14(V.S16());
      B = F2Dot14(V.S16());
      C = F2Dot14(V.S16());
      D = F2Dot14(V.S16());
    }
    double Dx = 0, Dy = 0;
    if (Flags & KArgsAreXYValues) {
      Dx = Arg1;
      Dy = Arg2;
      if (Flags & KScaledComponentOffset) {
        // With this flag the offset goes through the component's own matrix first: a scale of 0.5
        // turns an offset of 200 into 100. Without it the offset is already in the parent's units.
        double X = A * Dx + C * Dy, Y = B * Dx + D * Dy;
        Dx = X;
        Dy = Y;
      }
    }
    // Composed: parent (AMatrix) after this component's transform.
    TAffine M;
    // A point maps to x' = A x + C y + Dx and y' = B x + D y + Dy. With a parent scale of 0.5 and
    // shift of 10, a component offset of 100 becomes 0.5 * 100 + 10 = 60.
    M.A = AMatrix.A * A + AMatrix.C * B;
    M.B = AMatrix.B * A + AMatrix.D * B;
    M.C = AMatrix.A * C + AMatrix.C * D;
    M.D = AMatrix.B * C + AMatrix.D * D;
    M.Dx = AMatrix.A * Dx + AMatrix.C * Dy + AMatrix.Dx;
    M.Dy = AMatrix.B * Dx + AMatrix.D * Dy + AMatrix.Dy;
    // Every leaf gets the full matrix from the top glyph down, so transforms are never nested in
    // the outline.
    if (!AppendGlyph(Component, M, true, ADepth + 1, false, APath, AOut, ADrewAnything)) {
      // Removed on the failure path as well, so the list matches the current depth wherever the
      // function returns.
      APath.pop_back();
      return false;
    }
  } while (Flags & KMoreComponents);
  APath.pop_back();
  return true;
}

void TkvTTFHandler::AppendComponent(int32_t AGlyphId, TkvFontView V, int32_t ANumContours,
                                    TShapeBuffer& AOut, bool& ADrewAnything) {
  // Accented letters share their base letters and marks: a simple glyph used
  // as a component is decoded once into its slot (packed, doubled values) and
  // copied from there as floats, the form an outline with transforms keeps.
  TComponentShape& C = FComponentShapes[size_t(AGlyphId) % KComponentShapes];
  // Glyph ids that are equal modulo KComponentShapes share a slot, and the newer one replaces the
  // older.
  if (C.Glyph != AGlyphId) {
    // Marked empty while decoding: if AppendSimple raises, the slot must not claim to hold the old
    // glyph or a half-read one.
    C.Glyph = -1;
    TShapeBuffer& S = FComponentScratch;
    S.NOps = S.NPoints = S.NPacked = 0;
    S.Halves = true;
    bool Drew = false;
    AppendSimple(V, ANumContours, false, S, Drew);
    if (!S.Halves) {
      // Beyond the packed range: written as floats, passed on, not kept.
      if (S.NOps == 0) return;
      AOut.Room(S.NOps, S.NPoints);
      std::memcpy(AOut.Ops.data() + AOut.NOps, S.Ops.data(), S.NOps);
      std::memcpy(AOut.Points.data() + AOut.NPoints, S.Points.data(), S.NPoints * sizeof(float));
      AOut.NOps += S.NOps;
      AOut.NPoints += S.NPoints;
      ADrewAnything |= Drew;
      return;
    }
    C.Ops.assign(S.Ops.data(), S.Ops.data() + S.NOps);
    C.Packed.assign(S.Packed.data(), S.Packed.data() + S.NPacked);
    // Set last, once both lists are complete, which is what makes the slot valid for the next use.
    C.Glyph = AGlyphId;
  }
  // A glyph without drawable contours is remembered as empty too. ADrewAnything stays as it was,
  // so the caller removes the transform it wrote.
  if (C.Ops.empty()) return;
  // The buffer keeps its room from glyph to glyph: growing it is the rare case, and the
  // test stays here rather than behind a call for every component.
  if (AOut.Ops.size() - AOut.NOps < C.Ops.size() ||
      AOut.Points.size() - AOut.NPoints < C.Packed.size())
    AOut.Room(C.Ops.size(), C.Packed.size());
  std::memcpy(AOut.Ops.data() + AOut.NOps, C.Ops.data(), C.Ops.size());
  float* P = AOut.Points.data() + AOut.NPoints;
  // Packed values are doubled, so 301 stands for 150.5; a half is exact in a float.
  for (const int16_t V2 : C.Packed) *P++ = float(V2) * 0.5f;
  AOut.NOps += C.Ops.size();
  AOut.NPoints += C.Packed.size();
  ADrewAnything = true;  // every contour written draws
}

void TkvTTFHandler::AppendSimple(TkvFontView V, int32_t ANumContours, bool AAddShapes,
                                 TShapeBuffer& AOut, bool& ADrewAnything) {
  // Scratch buffers of the handler: they keep their capacity from glyph to glyph.
  std::vector<uint16_t>& EndPts = FEndPts;
  EndPts.resize(static_cast<size_t>(ANumContours));
  if (V.Remaining() < 2 * EndPts.size()) TkvFontView::Fail();
  const uint8_t* E = V.Data() + V.Pos();
  for (size_t I = 0; I < EndPts.size(); ++I, E += 2) {
    EndPts[I] = static_cast<uint16_t>(E[0] << 8 | E[1]);
    // End points may repeat but not fall. The last one is therefore the largest, and the point
    // count taken from it covers every contour.
    if (I > 0 && EndPts[I] < EndPts[I - 1]) TkvFontView::Fail();
  }
  V.Skip(2 * EndPts.size());
  uint16_t InstrLen = V.U16();
  // The glyph's instructions are passed over, so outlines come out unhinted.
  V.Skip(InstrLen);
  // End points are inclusive: 3 and 7 mean 8 points, the second contour being points 4 to 7.
  const size_t N = size_t(EndPts.back()) + 1;
  std::vector<uint8_t>& Flags = FFlags;
  if (Flags.size() < N) Flags.resize(N);  // scratch: grown, never shrunk (no refill)
  // Flags (a repeated flag is one byte and a count), then the x and y deltas,
  // whose byte counts follow from the flags: the data is checked once per
  // part and then read without further tests.
  const uint8_t* P = V.Data() + V.Pos();
  const uint8_t* const End = V.Data() + V.Size();
  // The byte counts of x (low half) and y (high half) deltas, summed at once.
  uint64_t XYBytes = 0;
  // The argument's type carries the choice, so the compiler builds one version with end tests and
  // one without them.
  auto ReadFlags = [&](auto AChecked) {
    for (size_t I = 0; I < N;) {
      if (AChecked && P == End) TkvFontView::Fail();
      const uint8_t F = *P++;
      // Two sums travel in one 64-bit value. At most 65536 points of 2 bytes make 131072, so the
      // lower half cannot carry into the upper.
      const uint64_t XY = (KDeltaBytes[F] & 15u) | uint64_t(KDeltaBytes[F] >> 4) << 32;
      if (!(F & 8)) {
        Flags[I++] = F;
        XYBytes += XY;
        continue;
      }
      if (AChecked && P == End) TkvFontView::Fail();
      // The count byte gives further repeats and is capped by the points left: at point 7 of 10 a
      // count of 5 allows only 2 more, a run of 3. Without the cap memset would write past the
      // flags.
      const size_t Run = 1 + std::min<size_t>(*P++, N - I - 1);
      std::memset(Flags.data() + I, F, Run);
      I += Run;
      XYBytes += XY * Run;
    }
  };
  // Flags take at most two bytes a point (a flag and its count): with as
  // many at hand, none is checked on its own.
  if (size_t(End - P) >= 2 * N)
    ReadFlags(std::false_type());
  else
    ReadFlags(std::true_type());
  const size_t XBytes = size_t(XYBytes & 0xFFFFFFFFu), YBytes = size_t(XYBytes >> 32);
  // This single test covers both delta arrays, so the loop that sums them needs no checks of its
  // own.
  if (size_t(End - P) < XBytes + YBytes) TkvFontView::Fail();
  // A copy with two bytes to spare, so that every delta may read two bytes.
  std::vector<uint8_t>& Bytes = FDeltaBytes;
  if (Bytes.size() < XBytes + YBytes + 2) Bytes.resize(XBytes + YBytes + 2);
  std::memcpy(Bytes.data(), P, XBytes + YBytes);
  // Delta looks at two bytes even when it uses one or none, so the last point would otherwise read
  // beyond the copy.
  Bytes[XBytes + YBytes] = Bytes[XBytes + YBytes + 1] = 0;
  std::vector<int32_t>& X = FX;
  std::vector<int32_t>& Y = FY;
  // X and Y are resized together here, so the size of X speaks for both.
  if (X.size() < N) {
    X.resize(N);
    Y.resize(N);
  }
  // One delta: a byte (added when the flag's "same" bit is set, else
  // subtracted), nothing, or a signed 16-bit value; chosen without branches,
  // since flags vary from point to point. Sums wrap as 32-bit values, as the
  // points of a damaged glyph may run beyond them. Points and the midpoints
  // between them are halves at worst; within ±16383 they pack into 16 bits
  // once doubled (Lo, Hi).
  auto Delta = [](const uint8_t*& Q, const TDeltaForm& AForm) {
    const int32_t Short = Q[0];
    // Both readings are computed every time and the factors pick one: bytes 0xFF 0x38 read as a
    // long delta give -200.
    const int32_t Long = static_cast<int16_t>(Q[0] << 8 | Q[1]);
    Q += AForm.Size;
    return static_cast<uint32_t>(Short * AForm.ShortSign + Long * AForm.LongSign);
  };
  int32_t Lo = 0, Hi = 0;
  {
    const uint8_t* Qx = Bytes.data();
    const uint8_t* Qy = Bytes.data() + XBytes;
    uint32_t Ax = 0, Ay = 0;
    int32_t* const Xs = X.data();
    int32_t* const Ys = Y.data();
    // Deltas accumulate from (0, 0), so each stored value is an absolute position in font units.
    for (size_t I = 0; I < N; ++I) {
      const TDeltaForms& Forms = KDeltaForms[Flags[I]];
      Ax += Delta(Qx, Forms.X);
      Ay += Delta(Qy, Forms.Y);
      const int32_t Vx = int32_t(Ax), Vy = int32_t(Ay);
      Xs[I] = Vx;
      Ys[I] = Vy;
      Lo = std::min(Lo, std::min(Vx, Vy));
      Hi = std::max(Hi, std::max(Vx, Vy));
    }
  }
  // 2 * 16383 = 32766 is the largest doubled value allowed. The flag is only ever cleared here;
  // callers set it again for each new glyph.
  if (Lo < -16383 || Hi > 16383) AOut.Halves = false;
  // Written straight into the outline: a contour of n points gives at most
  // n + 4 instructions (closepath at its start, one per point, a closing
  // curve, closepath, addshape) and 4 n + 6 point values. A glyph of its own
  // (not a component) within range is written as doubled 16-bit values, the
  // packed form its kept copy takes; anything else as floats.
  using D = TkvGlyphDrawingData;
  const size_t NC = EndPts.size();
  // Packing also requires that no float points were written before, since one outline keeps its
  // points in one form.
  const bool Pack = AOut.Halves && AOut.NPoints == 0;
  const size_t NeedOps = N + 4 * NC, NeedPoints = Pack ? 0 : 4 * N + 6 * NC;
  if (AOut.Ops.size() - AOut.NOps < NeedOps || AOut.Points.size() - AOut.NPoints < NeedPoints)
    AOut.Room(NeedOps, NeedPoints);
  if (Pack && AOut.Packed.size() - AOut.NPacked < 4 * N + 6 * NC)
    AOut.Packed.resize(std::max(AOut.NPacked + 4 * N + 6 * NC, 2 * AOut.Packed.size()));
  // Taken only after the buffers have grown, because growing may move them.
  uint8_t* O = AOut.Ops.data() + AOut.NOps;
  // Coordinates are handled doubled, in 64-bit integers: a point is 2 v and
  // the midpoint of two points their sum, all exact; Store halves them into
  // the stored form (a 16-bit doubled value, or a float).
  auto Emit = [&](auto* Pt, auto Store) {
    // The one place that writes a curve: a control point and an end point, four values in all,
    // after the instruction.
    auto Quad = [&](int64_t Qx, int64_t Qy, int64_t Ex, int64_t Ey) {
      *O++ = D::opQuadTo;
      Store(Pt[0], Qx);
      Store(Pt[1], Qy);
      Store(Pt[2], Ex);
      Store(Pt[3], Ey);
      Pt += 4;
    };
    size_t First = 0;
    // The next contour starts one past this one's end point; First is updated before C moves on.
    for (size_t C = 0; C < NC; First = size_t(EndPts[C]) + 1, ++C) {
      const size_t Last = EndPts[C];
      // A repeated end point gives a contour without points.
      if (First > Last) continue;
      const size_t Count = Last - First + 1;
      // A single point encloses nothing and is not drawn.
      if (Count < 2) continue;
      const uint8_t* Fl = Flags.data() + First;
      const int32_t* Cx = X.data() + First;
      const int32_t* Cy = Y.data() + First;
      // Start on the first on-curve point; a contour of off-curve points only
      // starts at the midpoint of its last and first points.
      size_t Begin = 0;
      while (Begin < Count && !(Fl[Begin] & 1)) ++Begin;
      int64_t Sx, Sy;
      size_t From;
      if (Begin == Count) {
        // The sum of two coordinates is their midpoint doubled: 100 and 101 give 201, which stands
        // for 100.5.
        Sx = int64_t(Cx[Count - 1]) + Cx[0];
        Sy = int64_t(Cy[Count - 1]) + Cy[0];
        From = 0;
        Begin = 0;
      } else {
        Sx = 2 * int64_t(Cx[Begin]);
        Sy = 2 * int64_t(Cy[Begin]);
        // The starting point is already in use as the pen, so the walk begins with the one after
        // it. In the branch above no real point was used, so all of them are visited.
        From = Begin + 1;
      }
      // Each contour opens with a closepath at its start, which becomes the pen.
      *O++ = D::opCloseAt;
      Store(Pt[0], Sx);
      Store(Pt[1], Sy);
      Pt += 2;
      bool HavePending = false;
      int64_t Qx = 0, Qy = 0;             // the pending control point, plain units
      const size_t Stop = Begin + Count;  // below 2 × Count: one wrap at most
      for (size_t K = From; K < Stop; ++K) {
        // With 5 points and a start at 2, K runs from 3 to 6 and visits points 3, 4, 0 and 1.
        const size_t At = K < Count ? K : K - Count;
        const int64_t Nx = Cx[At], Ny = Cy[At];
        if (Fl[At] & 1) {
          if (HavePending) {
            // An on-curve point ends the waiting curve; with no control point waiting it is the
            // end of a straight line.
            Quad(2 * Qx, 2 * Qy, 2 * Nx, 2 * Ny);
          } else {
            *O++ = D::opLineTo;
            Store(Pt[0], 2 * Nx);
            Store(Pt[1], 2 * Ny);
            Pt += 2;
          }
          HavePending = false;
        } else {
          // Two control points in a row imply an on-curve point halfway between them: 10 and 20
          // give 30, the doubled form of 15.
          if (HavePending) Quad(2 * Qx, 2 * Qy, Qx + Nx, Qy + Ny);
          HavePending = true;
          Qx = Nx;
          Qy = Ny;
        }
      }
      // A control point left over at the end curves back to the starting point.
      if (HavePending) Quad(2 * Qx, 2 * Qy, Sx, Sy);
      *O++ = D::opClosePath;  // from the pen back to the contour's start
      ADrewAnything = true;
      if (AAddShapes) *O++ = D::opAddShape;
    }
    return Pt;
  };
  if (Pack) {
    const int16_t* End = Emit(AOut.Packed.data() + AOut.NPacked,
                              [](int16_t& ADest, int64_t V2) { ADest = static_cast<int16_t>(V2); });
    // Emit returns the position after its last value. The count comes from that, as the space
    // reserved was only an upper bound.
    AOut.NPacked = static_cast<size_t>(End - AOut.Packed.data());
  } else {
    // Also reached with values in range when floats are already in the buffer; the caller must
    // then take Points, not Packed.
    AOut.Halves = false;
    const float* End = Emit(AOut.Points.data() + AOut.NPoints, [](float& ADest, int64_t V2) {
      ADest = static_cast<float>(double(V2) * 0.5);
    });
    AOut.NPoints = static_cast<size_t>(End - AOut.Points.data());
  }
  // Emit advanced O through its reference capture, so the instruction count is the distance
  // covered.
  AOut.NOps = static_cast<size_t>(O - AOut.Ops.data());
}

TkvFontProperties TkvTTFHandler::GetAllProperties() {
  TkvFontProperties P;
  auto I = [](int64_t V) { return std::to_string(V); };
  P["FontName"] = NameText(6);
  P["Descender"] = I(FHheaTable ? FHheaTable->FDescender : 0);
  P["UnitsPerEm"] = I(FHeadTable ? FHeadTable->FUnitsPerEm : 0);
  P["BBox- XMin, YMin, XMax, YMax"] =
      FHeadTable ? I(FHeadTable->FXMin) + "," + I(FHeadTable->FYMin) + "," + I(FHeadTable->FXMax) +
                       "," + I(FHeadTable->FYMax)
                 : "0,0,0,0";
  std::string Enc;
  for (auto E : GetSupportedEncodings())
    Enc += (Enc.empty() ? "" : ", ") + std::string(FontEncodingName(E));
  P["SupportedEncodings"] = Enc;
  P["TableCount"] = I(FTableDirectory.FNumTables);
  std::string Tags;
  // Every tag, the last one included, is followed by a line break.
  for (const auto& E : FTableDirectory.FTableEntries) Tags += E.FTag + "\r\n";
  P["AvailableTables"] = Tags;
  const std::pair<const char*, int> Names[] = {
      {"Copyright Notice", 0},    {"FontFamilyName", 1},
      {"FontSubFamilyName", 2},   {"UniqueFontIdentifier", 3},
      {"FullFontName", 4},        {"Version", 5},
      {"PostscriptName", 6},      {"Trademark", 7},
      {"Manufacturer", 8},        {"Designer", 9},
      {"Description", 10},        {"VendorURL", 11},
      {"DesignerURL", 12},        {"LicenseDescription", 13},
      {"LicenseInfoURL", 14},     {"PreferredFamily", 16},
      {"PreferredSubFamily", 17}, {"CompatibleFullName", 18},
      {"SampleText", 19}};
  // A name the font does not have is still listed, with an empty text.
  for (const auto& [K, Id] : Names) P[K] = NameText(Id);
  // A missing table is replaced by a fresh structure, so the same keys appear for every font and
  // show that structure's initial values.
  TkvTrueTypeHeadTable H = FHeadTable.value_or(TkvTrueTypeHeadTable());
  P["Bbox_xMin"] = I(H.FXMin);
  P["Bbox_yMin"] = I(H.FYMin);
  P["Bbox_xMax"] = I(H.FXMax);
  P["Bbox_yMax"] = I(H.FYMax);
  TkvTrueTypeHheaTable Hh = FHheaTable.value_or(TkvTrueTypeHheaTable());
  P["HorizontalAscent"] = I(Hh.FAscender);
  P["HorizontalDescent"] = I(Hh.FDescender);
  P["HorizontalLineGap"] = I(Hh.FLineGap);
  P["AdvanceWidthMax"] = I(Hh.FAdvanceWidthMax);
  P["MinLeftSideBearing"] = I(Hh.FMinLeftSideBearing);
  P["MinRightSideBearing"] = I(Hh.FMinRightSideBearing);
  P["XMaxExtent"] = I(Hh.FXMaxExtent);
  P["HorizontalCaretSlopeRise"] = I(Hh.FCaretSlopeRise);
  P["HorizontalCaretSlopeRun"] = I(Hh.FCaretSlopeRun);
  TkvTrueTypeMaxpTable M = FMaxpTable.value_or(TkvTrueTypeMaxpTable());
  P["MaxPoints"] = I(M.FMaxPoints);
  P["MaxContours"] = I(M.FMaxContours);
  P["MaxCompositePoints"] = I(M.FMaxCompositePoints);
  P["MaxCompositeContours"] = I(M.FMaxCompositeContours);
  P["MaxZones"] = I(M.FMaxZones);
  P["MaxTwilightPoints"] = I(M.FMaxTwilightPoints);
  P["MaxStorage"] = I(M.FMaxStorage);
  P["MaxFunctionDefs"] = I(M.FMaxFunctionDefs);
  P["MaxInstructionDefs"] = I(M.FMaxInstructionDefs);
  P["MaxStackElements"] = I(M.FMaxStackElements);
  P["MaxSizeOfInstructions"] = I(M.FMaxSizeOfInstructions);
  P["MaxComponentElements"] = I(M.FMaxComponentElements);
  P["MaxComponentDepth"] = I(M.FMaxComponentDepth);
  TkvTrueTypeOS2Table O = FOs2Table.value_or(TkvTrueTypeOS2Table());
  P["AvgCharWidth"] = I(O.FAvgCharWidth);
  P["WeightClass"] = I(O.FWeightClass);
  P["WidthClass"] = I(O.FWidthClass);
  P["Type"] = I(O.FType);
  P["SubscriptXSize"] = I(O.FSubscriptXSize);
  P["SubscriptYSize"] = I(O.FSubscriptYSize);
  P["SubscriptXOffset"] = I(O.FSubscriptXOffset);
  P["SubscriptYOffset"] = I(O.FSubscriptYOffset);
  P["SuperscriptXSize"] = I(O.FSuperscriptXSize);
  P["SuperscriptYSize"] = I(O.FSuperscriptYSize);
  P["SuperscriptXOffset"] = I(O.FSuperscriptXOffset);
  P["SuperscriptYOffset"] = I(O.FSuperscriptYOffset);
  P["StrikeoutSize"] = I(O.FStrikeoutSize);
  P["StrikeoutPosition"] = I(O.FStrikeoutPosition);
  P["FirstCharIndex"] = I(O.FFirstCharIndex);
  P["LastCharIndex"] = I(O.FLastCharIndex);
  P["TypoAscender"] = I(O.FTypoAscender);
  P["TypoDescender"] = I(O.FTypoDescender);
  P["TypoLineGap"] = I(O.FTypoLineGap);
  P["WinAscent"] = I(O.FWinAscent);
  P["WinDescent"] = I(O.FWinDescent);
  // Only the header numbers are copied, which spares a copy of the glyph name lists.
  TkvTrueTypePostTable Po;
  if (FPostTable) {
    Po.FItalicAngle = FPostTable->FItalicAngle;
    Po.FUnderlinePosition = FPostTable->FUnderlinePosition;
    Po.FUnderlineThickness = FPostTable->FUnderlineThickness;
    Po.FFixedPitch = FPostTable->FFixedPitch;
    Po.FMinMemType42 = FPostTable->FMinMemType42;
    Po.FMaxMemType42 = FPostTable->FMaxMemType42;
    Po.FMinMemType1 = FPostTable->FMinMemType1;
    Po.FMaxMemType1 = FPostTable->FMaxMemType1;
  }
  {
    char Buf[32];
    // "%g" drops trailing zeros, so -12.5 stays "-12.5" and 0 becomes "0".
    std::snprintf(Buf, sizeof Buf, "%g", static_cast<double>(Po.FItalicAngle));
    P["ItalicAngle"] = Buf;
  }
  P["UnderlinePosition"] = I(Po.FUnderlinePosition);
  P["UnderlineThickness"] = I(Po.FUnderlineThickness);
  P["FixedPitch"] = I(Po.FFixedPitch);
  P["MinMemType42"] = I(Po.FMinMemType42);
  P["MaxMemType42"] = I(Po.FMaxMemType42);
  P["MinMemType1"] = I(Po.FMinMemType1);
  P["MaxMemType1"] = I(Po.FMaxMemType1);
  TkvTrueTypeVheaTable Vh = FVheaTable.value_or(TkvTrueTypeVheaTable());
  P["VerticalAscent"] = I(Vh.FAscent);
  P["VerticalDescent"] = I(Vh.FDescent);
  P["VerticalLineGap"] = I(Vh.FLineGap);
  P["AdvanceHeightMax"] = I(Vh.FAdvanceHeightMax);
  P["MinTopSideBearing"] = I(Vh.FMinTopSideBearing);
  P["MinBottomSideBearing"] = I(Vh.FMinBottomSideBearing);
  P["YMaxExtent"] = I(Vh.FYMaxExtent);
  P["VerticalCaretSlopeRise"] = I(Vh.FCaretSlopeRise);
  P["VerticalCaretSlopeRun"] = I(Vh.FCaretSlopeRun);
  P["VerticalCaretOffset"] = I(Vh.FCaretOffset);
  return P;
}

}  // namespace vellumo

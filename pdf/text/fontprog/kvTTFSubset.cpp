/*
 * Rebuilds a TrueType file so that it holds outline data for a chosen set of glyphs plus the other
 * tables it keeps. The table directory is read first, and entries reaching past the data are
 * dropped there, so later code can use an entry's offset and length directly. The glyph set is
 * then widened through composite glyphs, glyf and loca are written anew, and the other kept tables
 * are copied. Checksums are taken from the output bytes, and the whole-file sum has to come last.
 */
#include "pdf/text/fontprog/kvTTFSubset.h"

#include <cstddef>
#include <cstring>

namespace vellumo {

namespace {

uint32_t Tag(const char* T) {
  return uint32_t(uint8_t(T[0])) << 24 | uint32_t(uint8_t(T[1])) << 16 |
         uint32_t(uint8_t(T[2])) << 8 | uint8_t(T[3]);
}

// A read past the end gives 0, which a caller can't tell from a stored 0, so lengths that matter
// are checked beforehand.
uint32_t Get32(const std::vector<uint8_t>& D, size_t P) {
  return P + 4 <= D.size()
             ? uint32_t(D[P]) << 24 | uint32_t(D[P + 1]) << 16 | uint32_t(D[P + 2]) << 8 | D[P + 3]
             : 0;
}
uint16_t Get16(const std::vector<uint8_t>& D, size_t P) {
  return P + 2 <= D.size() ? static_cast<uint16_t>(D[P] << 8 | D[P + 1]) : 0;
}
// Nothing is bounds-checked here: the four bytes at P must already exist in D.
void Put32(std::vector<uint8_t>& D, size_t P, uint32_t V) {
  D[P] = uint8_t(V >> 24);
  D[P + 1] = uint8_t(V >> 16);
  D[P + 2] = uint8_t(V >> 8);
  D[P + 3] = uint8_t(V);
}

uint32_t CheckSum(const uint8_t* P, size_t N) {
  uint32_t Sum = 0;
  size_t I = 0;
  for (; I + 4 <= N; I += 4)
    Sum += uint32_t(P[I]) << 24 | uint32_t(P[I + 1]) << 16 | uint32_t(P[I + 2]) << 8 | P[I + 3];
  // One to three leftover bytes count as if followed by zeros: 12 34 (hex) adds 0x12340000. The
  // sum therefore equals that of the table after its padding.
  if (I < N) {
    uint8_t Last[4] = {0, 0, 0, 0};
    std::memcpy(Last, P + I, N - I);
    Sum += uint32_t(Last[0]) << 24 | uint32_t(Last[1]) << 16 | uint32_t(Last[2]) << 8 | Last[3];
  }
  return Sum;
}

struct TTable {
  uint32_t Tag = 0, Offset = 0, Length = 0;
};

// The table directory of a standalone font; empty when it does not fit the data.
std::vector<TTable> ReadDirectory(const std::vector<uint8_t>& F) {
  std::vector<TTable> T;
  if (F.size() < 12) return T;
  uint16_t N = Get16(F, 4);
  if (size_t(12) + size_t(N) * 16 > F.size()) return T;
  for (uint16_t I = 0; I < N; ++I) {
    size_t P = 12 + size_t(I) * 16;
    TTable E{Get32(F, P), Get32(F, P + 8), Get32(F, P + 12)};
    // Comparing the length with what remains after the offset avoids adding the two, which could
    // wrap in 32 bits.
    if (E.Offset > F.size() || E.Length > F.size() - E.Offset)
      continue;  // a damaged entry is left out
    T.push_back(E);
  }
  return T;
}

}  // namespace

bool HasTrueTypeOutlines(const std::vector<uint8_t>& Font) {
  for (const TTable& T : ReadDirectory(Font))
    if (T.Tag == Tag("glyf")) return true;
  return false;
}

std::vector<uint8_t> SubsetTrueType(const std::vector<uint8_t>& F,
                                    const std::vector<uint32_t>& Glyphs) {
  static const char* Kept[] = {"cmap", "cvt ", "fpgm", "glyf", "head",
                               "hhea", "hmtx", "loca", "maxp", "prep"};
  std::vector<TTable> Dir = ReadDirectory(F);
  std::vector<TTable> Tables;
  const TTable *Glyf = nullptr, *Loca = nullptr, *Head = nullptr, *Maxp = nullptr;
  // The output follows the order of the source directory, not that of Kept.
  for (const TTable& T : Dir)
    for (const char* K : Kept)
      if (T.Tag == Tag(K)) Tables.push_back(T);
  // The pointers are taken once Tables is complete, as a later push_back could move its elements
  // and leave them dangling.
  for (const TTable& T : Tables) {
    if (T.Tag == Tag("glyf")) Glyf = &T;
    if (T.Tag == Tag("loca")) Loca = &T;
    if (T.Tag == Tag("head")) Head = &T;
    if (T.Tag == Tag("maxp")) Maxp = &T;
  }
  // These lengths cover the fixed fields read below: the glyph count at byte 4 of maxp and the
  // loca format at byte 50 of head.
  if (!Glyf || !Loca || !Head || !Maxp || Head->Length < 54 || Maxp->Length < 6) return {};
  uint32_t NumGlyphs = Get16(F, Maxp->Offset + 4);
  bool Long = Get16(F, Head->Offset + 50) == 1;
  size_t EntrySize = Long ? 4 : 2;
  // loca has one entry more than there are glyphs, so that the last glyph has an end too: 3 glyphs
  // with short offsets need 8 bytes.
  if (Loca->Length / EntrySize < size_t(NumGlyphs) + 1) return {};
  std::vector<uint32_t> LocaTable(NumGlyphs + 1);
  for (uint32_t I = 0; I <= NumGlyphs; ++I)
    LocaTable[I] =
        Long ? Get32(F, Loca->Offset + I * 4) : uint32_t(Get16(F, Loca->Offset + I * 2)) * 2;
  auto GlyphSpan = [&](uint32_t G, uint32_t& Start, uint32_t& Len) {
    Start = LocaTable[G];
    uint32_t End = LocaTable[G + 1];
    // An empty, reversed or overlong span counts as an empty glyph and does not fail the whole
    // font.
    if (End <= Start || End > Glyf->Length) {
      Len = 0;
      return;
    }
    Len = End - Start;
  };
  // The used glyphs, glyph 0 always, and every component of a composite glyph.
  std::vector<bool> Used(NumGlyphs, false);
  std::vector<uint32_t> Work;
  auto Use = [&](uint32_t G) {
    // Marking a glyph before it is queued means it is queued once at most, so composites that
    // refer to each other still terminate. Numbers outside the font are ignored.
    if (G < NumGlyphs && !Used[G]) {
      Used[G] = true;
      Work.push_back(G);
    }
  };
  Use(0);
  for (uint32_t G : Glyphs) Use(G);
  while (!Work.empty()) {
    uint32_t G = Work.back();
    Work.pop_back();
    uint32_t Start, Len;
    GlyphSpan(G, Start, Len);
    // A glyph starts with a 10-byte header: a contour count, negative for composites, and four
    // bounding box values.
    if (Len < 10) continue;
    size_t P = size_t(Glyf->Offset) + Start;
    size_t End = P + Len;
    if (static_cast<int16_t>(Get16(F, P)) >= 0) continue;  // simple glyph
    P += 10;
    for (int Guard = 0; Guard < 4096 && P + 4 <= End; ++Guard) {
      uint16_t Flags = Get16(F, P);
      Use(Get16(F, P + 2));
      P += 4;
      // The arguments are two words or two bytes, then comes an optional scale of 2, 4 or 8 bytes.
      // Flags of 0x21 mean word arguments and another component, which follows 8 bytes after this
      // one.
      P += (Flags & 1) ? 4 : 2;
      if (Flags & 8)
        P += 2;
      else if (Flags & 64)
        P += 4;
      else if (Flags & 128)
        P += 8;
      if (!(Flags & 32)) break;
    }
  }
  // New glyf and loca: unused glyphs are empty, numbering unchanged.
  std::vector<uint8_t> NewGlyf, NewLoca;
  // The extra round at G == NumGlyphs writes the closing offset, the end of the last glyph.
  for (uint32_t G = 0; G <= NumGlyphs; ++G) {
    uint32_t Off = static_cast<uint32_t>(NewGlyf.size());
    if (Long) {
      NewLoca.push_back(uint8_t(Off >> 24));
      NewLoca.push_back(uint8_t(Off >> 16));
    }
    uint32_t LocaValue = Long ? Off : Off / 2;
    NewLoca.push_back(uint8_t(LocaValue >> 8));
    NewLoca.push_back(uint8_t(LocaValue));
    if (G < NumGlyphs && Used[G]) {
      uint32_t Start, Len;
      GlyphSpan(G, Start, Len);
      const uint8_t* Src = F.data() + Glyf->Offset + Start;
      NewGlyf.insert(NewGlyf.end(), Src, Src + Len);
      while (NewGlyf.size() % (Long ? 1 : 2)) NewGlyf.push_back(0);  // short offsets count words
    }
  }
  // Offsets never decrease, so testing the final one is enough: a short loca reaches 65535 words,
  // or 131070 bytes.
  if (!Long && NewGlyf.size() / 2 > 0xFFFF) return {};
  // The file: offset table, directory, tables padded to four bytes.
  uint16_t N = static_cast<uint16_t>(Tables.size());
  // Log becomes the largest power of two that fits in N. For 10 tables it is 3, giving a search
  // range of 128 and a range shift of 160 - 128 = 32.
  uint16_t Log = 0;
  while ((2u << Log) <= N) ++Log;
  uint16_t SearchRange = static_cast<uint16_t>(16u << Log);
  // The directory's space is reserved first, so table offsets are final as soon as each table is
  // appended.
  std::vector<uint8_t> Out(12 + size_t(N) * 16, 0);
  Put32(Out, 0, 0x00010000);
  Out[4] = uint8_t(N >> 8);
  Out[5] = uint8_t(N);
  Out[6] = uint8_t(SearchRange >> 8);
  Out[7] = uint8_t(SearchRange);
  Out[8] = uint8_t(Log >> 8);
  Out[9] = uint8_t(Log);
  uint16_t RangeShift = static_cast<uint16_t>(N * 16 - SearchRange);
  Out[10] = uint8_t(RangeShift >> 8);
  Out[11] = uint8_t(RangeShift);
  size_t HeadAt = 0;
  for (uint16_t I = 0; I < N; ++I) {
    const TTable& T = Tables[I];
    const uint8_t* Data;
    size_t Len;
    if (T.Tag == Tag("glyf")) {
      Data = NewGlyf.data();
      Len = NewGlyf.size();
    } else if (T.Tag == Tag("loca")) {
      Data = NewLoca.data();
      Len = NewLoca.size();
    } else {
      Data = F.data() + T.Offset;
      Len = T.Length;
    }
    size_t At = Out.size();
    Out.insert(Out.end(), Data, Data + Len);
    if (T.Tag == Tag("head")) {
      HeadAt = At;
      Put32(Out, At + 8, 0);  // checkSumAdjustment counts as zero for the sums
    }
    while (Out.size() % 4) Out.push_back(0);
    size_t P = 12 + size_t(I) * 16;
    Put32(Out, P, T.Tag);
    Put32(Out, P + 4, CheckSum(Out.data() + At, Len));
    Put32(Out, P + 8, static_cast<uint32_t>(At));
    Put32(Out, P + 12, static_cast<uint32_t>(Len));
  }
  // The field is still zero while the whole file is summed. Storing the difference makes the file
  // add up to 0xB1B0AFBA, so no byte may change after this.
  Put32(Out, HeadAt + 8, 0xB1B0AFBAu - CheckSum(Out.data(), Out.size()));
  return Out;
}

}  // namespace vellumo

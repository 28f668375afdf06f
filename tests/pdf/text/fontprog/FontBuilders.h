// Small font programs built byte by byte for the edge cases: an sfnt with
// the tables given, glyf glyphs, and CFF INDEX and DICT pieces.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vellumo::fontbuild {

using TBytes = std::vector<uint8_t>;

inline void U8(TBytes& B, uint32_t V) { B.push_back(static_cast<uint8_t>(V)); }
// Big-endian, as sfnt and CFF data need: 0x1234 becomes 12 34. Higher bits are cut off without a
// check, so a negative value comes out as its 16-bit two's complement.
inline void U16(TBytes& B, uint32_t V) {
  B.push_back(static_cast<uint8_t>(V >> 8));
  B.push_back(static_cast<uint8_t>(V));
}
inline void U32(TBytes& B, uint32_t V) {
  U16(B, V >> 16);
  U16(B, V & 0xFFFF);
}
inline void Append(TBytes& B, const TBytes& X) { B.insert(B.end(), X.begin(), X.end()); }
inline TBytes Str(const std::string& S) { return TBytes(S.begin(), S.end()); }

// An sfnt: version, then the tables in tag order, each 4-byte aligned.
inline TBytes Sfnt(uint32_t AVersion, const std::map<std::string, TBytes>& ATables) {
  TBytes B;
  U32(B, AVersion);
  U16(B, static_cast<uint32_t>(ATables.size()));
  U16(B, 0);
  U16(B, 0);
  U16(B, 0);
  // The header takes 12 bytes and each table record 16: with four tables the data starts at 76.
  // That is a multiple of 4, so padding Data alone keeps the tables aligned in the file.
  size_t Offset = 12 + 16 * ATables.size();
  TBytes Data;
  for (const auto& [Tag, T] : ATables) {
    // A tag must have exactly four characters, or all later record fields shift.
    Append(B, Str(Tag));
    U32(B, 0);
    U32(B, static_cast<uint32_t>(Offset + Data.size()));
    U32(B, static_cast<uint32_t>(T.size()));
    Append(Data, T);
    while (Data.size() % 4) Data.push_back(0);
  }
  Append(B, Data);
  return B;
}

// Gives the 54 bytes of a head table; dates and bounding box stay zero. ALocaFormat must match how
// loca is written: 1 for 32-bit offsets, 0 for halved 16-bit ones.
inline TBytes Head(uint16_t AUnitsPerEm, int16_t ALocaFormat) {
  TBytes B;
  U32(B, 0x10000);
  U32(B, 0x10000);
  U32(B, 0);
  U32(B, 0x5F0F3CF5);
  U16(B, 0);
  U16(B, AUnitsPerEm);
  for (int I = 0; I < 16; ++I) U8(B, 0);
  for (int I = 0; I < 4; ++I) U16(B, 0);
  U16(B, 0);
  U16(B, 8);
  U16(B, 2);
  U16(B, static_cast<uint16_t>(ALocaFormat));
  U16(B, 0);
  return B;
}

inline TBytes Maxp(uint16_t ANumGlyphs) {
  TBytes B;
  U32(B, 0x10000);
  U16(B, ANumGlyphs);
  for (int I = 0; I < 13; ++I) U16(B, 0);
  return B;
}

// A simple glyph from contours of (x, y, on-curve) points, coordinates as words.
struct TPt {
  int X, Y;
  bool On;
};
inline TBytes SimpleGlyph(const std::vector<std::vector<TPt>>& AContours) {
  TBytes B;
  U16(B, static_cast<uint32_t>(AContours.size()));
  for (int I = 0; I < 4; ++I) U16(B, 0);
  // Starting at -1 makes the end points inclusive and counted through the whole glyph: contours of
  // 3 and 4 points give 2 and 6.
  int End = -1;
  for (const auto& C : AContours) {
    End += static_cast<int>(C.size());
    U16(B, static_cast<uint32_t>(End));
  }
  U16(B, 0);
  std::vector<TPt> All;
  for (const auto& C : AContours) All.insert(All.end(), C.begin(), C.end());
  // Only the on-curve bit is set. With the short and same-value bits clear, each coordinate below
  // has to be a full signed word.
  for (const auto& P : All) U8(B, P.On ? 1 : 0);
  // Deltas run on across contour borders, and the x values all come before the y values: x of 100,
  // 300, 50 is written as 100, 200, -250.
  int Last = 0;
  for (const auto& P : All) {
    U16(B, static_cast<uint16_t>(P.X - Last));
    Last = P.X;
  }
  Last = 0;
  for (const auto& P : All) {
    U16(B, static_cast<uint16_t>(P.Y - Last));
    Last = P.Y;
  }
  return B;
}

struct TComponent {
  uint16_t Glyph;
  int Dx, Dy;
  double Scale = 1;  // uniform scale (written when not 1)
  bool ScaledOffset = false;
};
inline TBytes CompositeGlyph(const std::vector<TComponent>& AParts) {
  TBytes B;
  U16(B, 0xFFFF);
  for (int I = 0; I < 4; ++I) U16(B, 0);
  for (size_t I = 0; I < AParts.size(); ++I) {
    const auto& P = AParts[I];
    uint16_t Flags = 0x0001 | 0x0002;
    if (I + 1 < AParts.size()) Flags |= 0x0020;
    if (P.Scale != 1) Flags |= 0x0008;
    if (P.ScaledOffset) Flags |= 0x0800;
    U16(B, Flags);
    U16(B, P.Glyph);
    U16(B, static_cast<uint16_t>(P.Dx));
    U16(B, static_cast<uint16_t>(P.Dy));
    // A 2.14 fixed-point number, so 0.5 becomes 8192. Scale has to be at least -2 and below 2 to
    // fit the signed word.
    if (P.Scale != 1) U16(B, static_cast<uint16_t>(static_cast<int16_t>(P.Scale * 16384)));
  }
  return B;
}

// A TrueType program of the given glyphs (long loca), with an optional cmap.
inline TBytes TrueTypeFont(const std::vector<TBytes>& AGlyphs, uint16_t AUnitsPerEm = 1000,
                           const TBytes& ACmap = {}) {
  TBytes Glyf, Loca;
  for (const auto& G : AGlyphs) {
    U32(Loca, static_cast<uint32_t>(Glyf.size()));
    Append(Glyf, G);
    while (Glyf.size() % 4) Glyf.push_back(0);
  }
  // One more offset than glyphs, so the last glyph has an end too. An empty glyph repeats its
  // offset: sizes 0 and 10 give 0, 0, 12.
  U32(Loca, static_cast<uint32_t>(Glyf.size()));
  std::map<std::string, TBytes> T{{"head", Head(AUnitsPerEm, 1)},
                                  {"maxp", Maxp(static_cast<uint16_t>(AGlyphs.size()))},
                                  {"loca", Loca},
                                  {"glyf", Glyf}};
  if (!ACmap.empty()) T["cmap"] = ACmap;
  return Sfnt(0x10000, T);
}

// A cmap with one subtable per (platform, encoding, subtable bytes).
struct TCmapSub {
  uint16_t Platform, Encoding;
  TBytes Table;
};
inline TBytes Cmap(const std::vector<TCmapSub>& ASubs) {
  TBytes B;
  U16(B, 0);
  U16(B, static_cast<uint32_t>(ASubs.size()));
  uint32_t Off = 4 + 8 * static_cast<uint32_t>(ASubs.size());
  TBytes Data;
  for (const auto& S : ASubs) {
    U16(B, S.Platform);
    U16(B, S.Encoding);
    U32(B, Off + static_cast<uint32_t>(Data.size()));
    Append(Data, S.Table);
  }
  Append(B, Data);
  return B;
}

inline TBytes CmapFormat0(const std::map<int, int>& AMap) {
  TBytes B;
  U16(B, 0);
  U16(B, 262);
  U16(B, 0);
  for (int C = 0; C < 256; ++C) U8(B, AMap.count(C) ? AMap.at(C) : 0);
  return B;
}

// Format 4 with one delta segment per (start, end, delta) and the final 0xFFFF one.
inline TBytes CmapFormat4(const std::vector<std::array<int, 3>>& ASegs) {
  std::vector<std::array<int, 3>> Segs = ASegs;
  // Format 4 needs a last segment at 0xFFFF; delta 1 wraps it to glyph 0. ASegs must therefore be
  // ascending and end below it.
  Segs.push_back({0xFFFF, 0xFFFF, 1});
  TBytes B;
  const uint32_t N = static_cast<uint32_t>(Segs.size());
  U16(B, 4);
  // 14 header bytes, 2 of padding and four words per segment: one segment given makes N 2 and the
  // length 32.
  U16(B, 16 + 8 * N);
  U16(B, 0);
  U16(B, 2 * N);
  U16(B, 0);
  U16(B, 0);
  U16(B, 0);
  for (auto& S : Segs) U16(B, S[1]);
  U16(B, 0);
  for (auto& S : Segs) U16(B, S[0]);
  for (auto& S : Segs) U16(B, static_cast<uint16_t>(S[2]));
  // Zero range offsets mean glyph = code + delta modulo 65536, so {65, 90, -64} maps 65 to 1.
  for (size_t I = 0; I < N; ++I) U16(B, 0);
  return B;
}

// ---- CFF pieces ----

inline TBytes CffIndex(const std::vector<TBytes>& AObjects) {
  TBytes B;
  U16(B, static_cast<uint32_t>(AObjects.size()));
  if (AObjects.empty()) return B;
  U8(B, 4);
  // Offsets count from the byte before the data, so the first is 1: objects of 3 and 5 bytes give
  // 1, 4, 9.
  uint32_t Off = 1;
  U32(B, Off);
  for (const auto& O : AObjects) {
    Off += static_cast<uint32_t>(O.size());
    U32(B, Off);
  }
  for (const auto& O : AObjects) Append(B, O);
  return B;
}

// A DICT or charstring integer operand (Type 2 form for charstrings: 28 for words).
inline void CffInt(TBytes& B, int V) {
  if (V >= -107 && V <= 107) {
    U8(B, V + 139);
  } else if (V >= 108 && V <= 1131) {
    // 1000 - 108 is 892, or 3 * 256 + 124, written as 250 124; -1000 in the next branch gives 254
    // 124.
    V -= 108;
    U8(B, (V >> 8) + 247);
    U8(B, V & 0xFF);
  } else if (V >= -1131 && V <= -108) {
    V = -V - 108;
    U8(B, (V >> 8) + 251);
    U8(B, V & 0xFF);
  } else {
    U8(B, 28);
    U16(B, static_cast<uint16_t>(V));
  }
}
// A DICT integer as a 5-byte operand (fixed size, for offsets).
inline void CffInt5(TBytes& B, int V) {
  U8(B, 29);
  U32(B, static_cast<uint32_t>(V));
}

// A bare CFF program of three glyphs: glyph 1 calls a global subroutine that calls itself,
// glyph 2 draws a line.
inline TBytes CffWithSelfCallingSubroutine() {
  TBytes Loop;
  // -107 plus the bias of 107 for a small INDEX is 0, this subroutine's own number.
  CffInt(Loop, -107);
  Loop.push_back(29);
  Loop.push_back(11);
  TBytes Draws;
  for (int V : {10, 10}) CffInt(Draws, V);
  Draws.push_back(21);
  for (int V : {100, 0}) CffInt(Draws, V);
  Draws.push_back(5);
  Draws.push_back(14);
  TBytes Calls;
  CffInt(Calls, -107);
  Calls.push_back(29);
  Calls.push_back(14);
  const TBytes Name = CffIndex({Str("Loop")});
  const TBytes Strings = CffIndex({});
  const TBytes GSubrs = CffIndex({Loop});
  const TBytes CharStrings = CffIndex({TBytes{14}, Calls, Draws});
  TBytes Top;
  // Zeros hold the place of the offsets just to measure the Top DICT. CffInt5 writes the same
  // length for any value, so CsOff still holds once the real offsets are put in.
  CffInt5(Top, 0);
  Top.push_back(17);
  CffInt5(Top, 0);
  CffInt5(Top, 0);
  Top.push_back(18);
  const size_t CsOff = 4 + Name.size() + CffIndex({Top}).size() + Strings.size() + GSubrs.size();
  Top.clear();
  CffInt5(Top, int(CsOff));
  Top.push_back(17);
  CffInt5(Top, 0);
  CffInt5(Top, int(CsOff + CharStrings.size()));
  Top.push_back(18);
  TBytes B = {1, 0, 4, 4};
  Append(B, Name);
  Append(B, CffIndex({Top}));
  Append(B, Strings);
  Append(B, GSubrs);
  Append(B, CharStrings);
  return B;
}

}  // namespace vellumo::fontbuild

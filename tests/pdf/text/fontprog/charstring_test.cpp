// The charstring interpreter on one table of hand-made cases (Type 2 and
// Type 1): width rules, hint mask sizes, subroutine biases, flex forms,
// accented characters, lenIV, eexec decryption, and the bounds that make a
// glyph fail alone.
#include <gtest/gtest.h>

#include <sstream>

#include "FontBuilders.h"
#include "pdf/text/fontprog/kvCFFStructures.h"
#include "pdf/text/fontprog/kvType1Glyphs.h"
#include "pdf/text/fontprog/kvType1PFBHandler.h"

using namespace vellumo;
using namespace vellumo::fontbuild;

namespace {

// A charstring written as numbers and operators: "100 200 rmoveto", escapes as "12.35".
TBytes Cs(const std::string& AText, bool AType1 = false) {
  // One table serves both charstring types; two-byte operators begin with 12. A word that is
  // neither listed here nor a number makes std::stoi throw, so a misspelled operator fails the
  // test instead of giving other bytes.
  static const std::map<std::string, std::vector<int>> Ops = {{"hstem", {1}},
                                                              {"vstem", {3}},
                                                              {"vmoveto", {4}},
                                                              {"rlineto", {5}},
                                                              {"hlineto", {6}},
                                                              {"vlineto", {7}},
                                                              {"rrcurveto", {8}},
                                                              {"closepath", {9}},
                                                              {"callsubr", {10}},
                                                              {"return", {11}},
                                                              {"hsbw", {13}},
                                                              {"endchar", {14}},
                                                              {"hstemhm", {18}},
                                                              {"hintmask", {19}},
                                                              {"cntrmask", {20}},
                                                              {"rmoveto", {21}},
                                                              {"hmoveto", {22}},
                                                              {"vstemhm", {23}},
                                                              {"callgsubr", {29}},
                                                              {"hflex", {12, 34}},
                                                              {"flex", {12, 35}},
                                                              {"hflex1", {12, 36}},
                                                              {"flex1", {12, 37}},
                                                              {"div", {12, 12}},
                                                              {"seac", {12, 6}},
                                                              {"sbw", {12, 7}},
                                                              {"callothersubr", {12, 16}},
                                                              {"pop", {12, 17}},
                                                              {"setcurrentpoint", {12, 33}},
                                                              {"vhcurveto", {30}},
                                                              {"hvcurveto", {31}},
                                                              {"rcurveline", {24}},
                                                              {"rlinecurve", {25}},
                                                              {"vvcurveto", {26}},
                                                              {"hhcurveto", {27}}};
  TBytes B;
  std::istringstream In(AText);
  std::string W;
  while (In >> W) {
    auto It = Ops.find(W);
    if (It != Ops.end()) {
      for (int V : It->second) B.push_back(static_cast<uint8_t>(V));
    } else if (W.rfind("0x", 0) == 0) {
      B.push_back(static_cast<uint8_t>(std::stoi(W, nullptr, 16)));  // a raw byte (mask)
    } else {
      const int V = std::stoi(W);
      // 255 starts a 32-bit integer in Type 1 but a 16.16 number in Type 2, and Type 1 has no 28
      // form. Type 1 numbers beyond the one- and two-byte ranges take this branch; the rest share
      // CffInt.
      if (AType1 && (V < -1131 || V > 1131)) {
        B.push_back(255);
        U32(B, static_cast<uint32_t>(V));
      } else {
        CffInt(B, V);
      }
    }
  }
  return B;
}

// The path as text: "M x y", "L x y", "C x1 y1 x2 y2 x3 y3", "Z".
std::string Text(const TkvT1Path& P) {
  std::ostringstream S;
  size_t C = 0;
  for (auto Cmd : P.Commands) {
    if (!S.str().empty()) S << " | ";
    const int N = Cmd == t1CurveTo ? 6 : Cmd == t1ClosePath ? 0 : 2;
    S << (Cmd == t1MoveTo ? "M" : Cmd == t1LineTo ? "L" : Cmd == t1CurveTo ? "C" : "Z");
    for (int K = 0; K < N; ++K) S << " " << P.Coords[C++];
  }
  return S.str();
}

// Keeps the encoded bytes beside the Index read from them, so that the data lives as long as the
// Index does.
struct TIndex {
  TBytes Bytes;
  TkvCFFIndex Index;
  explicit TIndex(const std::vector<TBytes>& AObjects) : Bytes(CffIndex(AObjects)) {
    TkvFontView V(Bytes.data(), Bytes.size());
    Index = TkvCFFIndex::Read(V);
  }
};

// Subroutine k moves the point by (k, 0).
std::vector<TBytes> MovingSubrs(int ACount) {
  std::vector<TBytes> R;
  // The operand is the subroutine's own number, so the x in the resulting path tells which one
  // ran: "M 2 0" means number 2.
  for (int K = 0; K < ACount; ++K) R.push_back(Cs(std::to_string(K) + " 0 rmoveto return"));
  return R;
}

}  // namespace

// Runs each Type 2 charstring and compares success and path. Every path that succeeds ends in "Z",
// since endchar closes it even when nothing was drawn, as in "300 endchar".
TEST(Charstrings, Type2Cases) {
  // The sizes fall in the three bias ranges: 107 below 1240 subroutines, 1131 below 33900, 32768
  // from there on. A charstring's operand plus the bias is the number called, so -1130 with 1240
  // subroutines is number 1 and -32766 with 33900 is number 2.
  const TIndex Local100(MovingSubrs(100));
  const TIndex Local1240(MovingSubrs(1240));
  const TIndex Local33900(MovingSubrs(33900));
  const TIndex WidthSubr({Cs("100 200 300 rmoveto return")});
  // -107 + 107 is 0, so the only subroutine calls itself. The run must end with failure rather
  // than recurse without limit.
  const TIndex SelfCall({Cs("-107 callsubr return")});
  // Accented character parts, by Standard code: 65 "A" a line, 194 "acute" a short line.
  const TBytes BaseA = Cs("0 0 rmoveto 100 0 rlineto endchar");
  // As an accent it is moved by the adx and ady operands: with 200 300 it starts at (210, 320) and
  // its line ends at (215, 325).
  const TBytes Acute = Cs("10 20 rmoveto 5 5 rlineto endchar");
  TkvType1Glyphs::TStdCodeResolver Std = [&](int32_t Code, TkvCharString& Part) {
    // Other codes give false, which must fail the whole glyph. Part gets a pointer into BaseA or
    // Acute, so they have to outlive the runs that use Std.
    const TBytes* B = Code == 65 ? &BaseA : Code == 194 ? &Acute : nullptr;
    if (!B) return false;
    Part = {B->data(), B->size()};
    return true;
  };
  // Each stem is a pair of operands. The interpreter must count them to know the mask length, one
  // bit per stem rounded up to bytes: 5 give 1, 9 give 2, 17 give 3. The mask byte 0x15 is also
  // the number of rmoveto, so a mask read too short would run it as an operator, and one read too
  // long would eat the operand 10.
  auto Stems = [](int N) {
    std::string S;
    for (int K = 0; K < N; ++K) S += " 10 20";
    return S;
  };
  struct TCase {
    const char* What;
    // In the flex1 case the first five pairs add up to (50, 1). The larger sum is across, so the
    // last operand 10 is an x step and y returns to the starting height: (60, 0). In the hvcurveto
    // case the fifth operand 5 is the x step of the end point, which moves from (30, 30) by (5,
    // 40) to (35, 70). The bytes 0xFF 0x00 0x01 0x80 0x00 are 1.5 in 16.16 form.
    std::string Charstring;
    // Null means there is no INDEX. A call then does nothing, while a negative number in an
    // existing one, such as -200 + 107 = -93, fails the glyph.
    const TkvCFFIndex* Local;
    const TkvCFFIndex* Global;
    bool Ok;
    const char* Path;
  } Cases[] = {
      {"three operands before rmoveto: the first is the width", "100 200 300 rmoveto endchar",
       nullptr, nullptr, true, "M 200 300 | Z"},
      {"one operand before hmoveto: no width", "50 hmoveto endchar", nullptr, nullptr, true,
       "M 50 0 | Z"},
      {"two operands before vmoveto: the first is the width", "7 50 vmoveto endchar", nullptr,
       nullptr, true, "M 0 50 | Z"},
      {"a width before an odd stem count", "99 10 20 hstem 5 5 rmoveto endchar", nullptr, nullptr,
       true, "M 5 5 | Z"},
      {"endchar with one operand: a width", "300 endchar", nullptr, nullptr, true, "Z"},
      {"the width is found inside a subroutine", "-107 callsubr endchar", &WidthSubr.Index, nullptr,
       true, "M 200 300 | Z"},
      {"5 stems: one mask byte",
       Stems(3) + " hstemhm" + Stems(2) + " vstemhm hintmask 0x15 10 20 rmoveto endchar", nullptr,
       nullptr, true, "M 10 20 | Z"},
      {"9 stems: two mask bytes", Stems(9) + " hstemhm hintmask 0x15 0x15 10 20 rmoveto endchar",
       nullptr, nullptr, true, "M 10 20 | Z"},
      {"17 stems: three mask bytes",
       Stems(8) + " hstemhm" + Stems(9) + " vstem hintmask 0x15 0x15 0x15 10 20 rmoveto endchar",
       nullptr, nullptr, true, "M 10 20 | Z"},
      {"hintmask operands count as vertical stems",
       Stems(5) + " hstemhm" + Stems(4) + " hintmask 0x15 0x15 10 20 rmoveto endchar", nullptr,
       nullptr, true, "M 10 20 | Z"},
      {"bias 107 (100 subroutines)", "-107 callsubr 5 0 rmoveto endchar", &Local100.Index, nullptr,
       true, "M 0 0 | M 5 0 | Z"},
      {"bias 1131 (1240 subroutines)", "-1130 callsubr endchar", &Local1240.Index, nullptr, true,
       "M 1 0 | Z"},
      {"bias 32768 (33900 subroutines)", "-32766 callsubr endchar", &Local33900.Index, nullptr,
       true, "M 2 0 | Z"},
      {"global subroutines have their own bias", "-106 callgsubr endchar", nullptr, &Local100.Index,
       true, "M 1 0 | Z"},
      {"a subroutine beyond the INDEX does nothing", "-107 callsubr 5 0 rmoveto endchar", nullptr,
       nullptr, true, "M 5 0 | Z"},
      {"a negative subroutine number fails the glyph", "-200 callsubr endchar", &Local100.Index,
       nullptr, false, ""},
      {"a subroutine that calls itself fails the glyph", "-107 callsubr endchar", &SelfCall.Index,
       nullptr, false, ""},
      {"flex: two curves", "0 0 rmoveto 10 0 10 10 10 0 10 0 10 -10 10 0 50 flex endchar", nullptr,
       nullptr, true, "M 0 0 | C 10 0 20 10 30 10 | C 40 10 50 0 60 0 | Z"},
      {"hflex ends at the starting height", "0 0 rmoveto 10 10 20 10 10 10 10 hflex endchar",
       nullptr, nullptr, true, "M 0 0 | C 10 0 20 20 30 20 | C 40 20 50 0 60 0 | Z"},
      {"hflex1", "0 0 rmoveto 10 5 10 5 10 10 10 -5 10 hflex1 endchar", nullptr, nullptr, true,
       "M 0 0 | C 10 5 20 10 30 10 | C 40 10 50 5 60 0 | Z"},
      {"flex1, mostly horizontal", "0 0 rmoveto 10 1 10 1 10 1 10 -1 10 -1 10 flex1 endchar",
       nullptr, nullptr, true, "M 0 0 | C 10 1 20 2 30 3 | C 40 2 50 1 60 0 | Z"},
      {"16.16 operands and div", "0 0 rmoveto 0xFF 0x00 0x01 0x80 0x00 10 4 div rlineto endchar",
       nullptr, nullptr, true, "M 0 0 | L 1.5 2.5 | Z"},
      {"hvcurveto with a final coordinate", "0 0 rmoveto 10 20 30 40 5 hvcurveto endchar", nullptr,
       nullptr, true, "M 0 0 | C 10 0 30 30 35 70 | Z"},
      {"hlineto turns between across and up", "0 0 rmoveto 10 20 30 hlineto endchar", nullptr,
       nullptr, true, "M 0 0 | L 10 0 | L 10 20 | L 40 20 | Z"},
      {"vlineto starts upward", "0 0 rmoveto 10 20 vlineto endchar", nullptr, nullptr, true,
       "M 0 0 | L 0 10 | L 20 10 | Z"},
      {"rrcurveto: a curve per six operands",
       "0 0 rmoveto 1 2 3 4 5 6 1 1 1 1 1 1 rrcurveto endchar", nullptr, nullptr, true,
       "M 0 0 | C 1 2 4 6 9 12 | C 10 13 11 14 12 15 | Z"},
      {"vhcurveto turns at each curve", "0 0 rmoveto 10 20 30 40 50 60 70 80 vhcurveto endchar",
       nullptr, nullptr, true, "M 0 0 | C 0 10 20 40 60 40 | C 110 40 170 110 170 190 | Z"},
      {"endchar seac: base at the origin, accent at (adx, ady)", "200 300 65 194 endchar", nullptr,
       nullptr, true, "Z | M 0 0 | L 100 0 | Z | M 210 320 | L 215 325 | Z"},
      {"endchar seac with a width", "600 200 300 65 194 endchar", nullptr, nullptr, true,
       "Z | M 0 0 | L 100 0 | Z | M 210 320 | L 215 325 | Z"},
      {"endchar seac of a code without a glyph fails", "200 300 65 66 endchar", nullptr, nullptr,
       false, ""},
      {"49 operands overflow the stack",
       [] {
         // A Type 2 stack holds 48 operands, so 49 is the smallest number that overflows it.
         std::string S;
         for (int K = 0; K < 49; ++K) S += "1 ";
         return S + "rlineto endchar";
       }(),
       nullptr, nullptr, false, ""},
      {"a number cut off by the end", "0 0 rmoveto 0xFF 0x00", nullptr, nullptr, false, ""},
      {"a mask cut off by the end", "10 20 hstem hintmask", nullptr, nullptr, false, ""},
  };
  for (const auto& C : Cases) {
    const TBytes B = Cs(C.Charstring);
    // A new path and interpreter for each case, so that nothing left by a failed glyph reaches the
    // next one.
    TkvT1Path P;
    TkvType1Glyphs G;
    // Global comes before Local here, the other way round than in TCase; both have the same type,
    // so a swap would still compile.
    const bool Ok = G.RunType2({B.data(), B.size()}, C.Global, C.Local, Std, P);
    EXPECT_EQ(Ok, C.Ok) << C.What;
    if (Ok && C.Ok) {
      EXPECT_EQ(Text(P), C.Path) << C.What;
    }
  }
  // Both sides of each limit are checked, since an error by one here would shift the subroutine
  // numbers.
  EXPECT_EQ(TkvType1Glyphs::SubrBias(1239), 107);
  EXPECT_EQ(TkvType1Glyphs::SubrBias(1240), 1131);
  EXPECT_EQ(TkvType1Glyphs::SubrBias(33899), 1131);
  EXPECT_EQ(TkvType1Glyphs::SubrBias(33900), 32768);
}

// Runs each Type 1 charstring. Unlike Type 2 there is no bias: the operand is the subroutine's
// index from 0, so with six entries "9 callsubr" is beyond the list.
TEST(Charstrings, Type1Cases) {
  // The standard flex subroutines 0 to 2 and the hint replacement subroutine 3; subroutine 4
  // recurses; 5 draws a line.
  const TkvType1Subrs Subrs = {Cs("3 0 callothersubr pop pop setcurrentpoint return", true),
                               Cs("0 1 callothersubr return", true),
                               Cs("0 2 callothersubr return", true),
                               Cs("return", true),
                               Cs("4 callsubr return", true),
                               Cs("10 0 rlineto return", true)};
  // Puts N filler bytes in front, where a font with that lenIV has its random bytes. Nothing is
  // encrypted here; the interpreter only has to pass over them.
  auto WithIV = [](const TBytes& B, int N) {
    TBytes R(size_t(N), 0xAA);
    Append(R, B);
    return R;
  };
  auto IV4 = [&](const TkvType1Subrs& S) {
    TkvType1Subrs R;
    for (const auto& B : S) R.push_back(WithIV(B, 4));
    return R;
  };
  const TkvType1Subrs Subrs4 = IV4(Subrs);
  const TBytes BaseA = Cs("20 600 hsbw 0 0 rmoveto 100 0 rlineto endchar", true);
  // An accent with a side bearing of 30. In the seac case its origin is 20 (the glyph's side
  // bearing) + 200 (adx) - 30 (asb) = 190, and its own hsbw adds 30 again, so it starts at x 220;
  // the 500 is its own height.
  const TBytes Acute = Cs("30 300 hsbw 0 500 rmoveto 10 10 rlineto endchar", true);
  TkvType1Glyphs::TStdCodeResolver Std = [&](int32_t Code, TkvCharString& Part) {
    const TBytes* B = Code == 65 ? &BaseA : Code == 194 ? &Acute : nullptr;
    if (!B) return false;
    Part = {B->data(), B->size()};
    return true;
  };
  struct TCase {
    const char* What;
    // In the flex case the first move after subroutine 1, 30 0, only sets the reference point. The
    // next, -20 10, is relative to it and gives the first control point (10, 10); the others
    // follow as (20, 10), (30, 0), (40, -10), (50, -10) and (60, 0). In the case with operands
    // before hsbw, the first 5 stays at the bottom of the stack and becomes the side bearing, so 1
    // 1 rmoveto ends at (6, 1).
    std::string Charstring;
    int LenIV;
    bool Ok;
    const char* Path;
  } Cases[] = {
      {"hsbw sets the side bearing point; closepath draws back to the start",
       "50 500 hsbw 100 200 rmoveto 300 0 rlineto closepath endchar", 0, true,
       "M 150 200 | L 450 200 | L 150 200 | Z"},
      {"closepath leaves the current point where the last segment ended",
       "0 500 hsbw 0 0 rmoveto 100 0 rlineto 0 100 rlineto closepath 10 10 rmoveto endchar", 0,
       true, "M 0 0 | L 100 0 | L 100 100 | L 0 0 | M 110 110 | Z"},
      {"a second closepath draws nothing",
       "0 500 hsbw 0 0 rmoveto 10 0 rlineto closepath closepath endchar", 0, true,
       "M 0 0 | L 10 0 | L 0 0 | Z"},
      {"sbw moves the point and draws nothing", "10 20 600 0 sbw 0 0 rmoveto endchar", 0, true,
       "M 10 20 | Z"},
      {"operators before hsbw are passed over, their operands kept",
       "5 5 rmoveto 0 500 hsbw 1 1 rmoveto endchar", 0, true, "M 6 1 | Z"},
      {"flex through the standard subroutines",
       "0 500 hsbw 0 0 rmoveto 1 callsubr 30 0 rmoveto 2 callsubr -20 10 rmoveto 2 callsubr 10 0 "
       "rmoveto 2 callsubr 10 -10 rmoveto 2 callsubr 10 -10 rmoveto 2 callsubr 10 0 rmoveto 2 "
       "callsubr 10 10 rmoveto 2 callsubr 50 60 0 0 callsubr endchar",
       0, true, "M 0 0 | C 10 10 20 10 30 0 | C 40 -10 50 -10 60 0 | Z"},
      {"hint replacement calls subroutine 3",
       "0 500 hsbw 0 0 rmoveto 5 1 3 callothersubr pop callsubr 10 0 rlineto endchar", 0, true,
       "M 0 0 | L 10 0 | Z"},
      {"hlineto and vlineto", "0 500 hsbw 0 0 rmoveto 10 hlineto 20 vlineto endchar", 0, true,
       "M 0 0 | L 10 0 | L 10 20 | Z"},
      {"rrcurveto", "0 500 hsbw 0 0 rmoveto 1 2 3 4 5 6 rrcurveto endchar", 0, true,
       "M 0 0 | C 1 2 4 6 9 12 | Z"},
      {"vhcurveto then hvcurveto",
       "0 500 hsbw 0 0 rmoveto 10 20 30 40 vhcurveto 50 60 70 80 hvcurveto endchar", 0, true,
       "M 0 0 | C 0 10 20 40 60 40 | C 110 40 170 110 170 190 | Z"},
      {"lenIV 4: four leading bytes passed over, in subroutines too",
       "0xAA 0xAA 0xAA 0xAA 0 500 hsbw 0 0 rmoveto 5 callsubr endchar", 4, true,
       "M 0 0 | L 10 0 | Z"},
      {"a subroutine beyond the list does nothing", "0 500 hsbw 0 0 rmoveto 9 callsubr endchar", 0,
       true, "M 0 0 | Z"},
      {"a recursive subroutine fails the glyph", "0 500 hsbw 4 callsubr endchar", 0, false, ""},
      {"seac: the base at its own side bearing, the accent moved by adx",
       "20 600 hsbw 30 200 0 65 194 seac", 0, true,
       "M 20 0 | L 120 0 | Z | M 220 500 | L 230 510 | Z"},
      {"seac of a code without a glyph fails", "20 600 hsbw 30 200 0 65 66 seac", 0, false, ""},
      {"25 operands overflow the stack",
       [] {
         std::string S = "0 500 hsbw ";
         // Type 1 allows 24 operands, half of Type 2's 48. hsbw empties the stack first, so the 25
         // ones alone overflow it.
         for (int K = 0; K < 25; ++K) S += "1 ";
         return S + "rlineto endchar";
       }(),
       0, false, ""},
  };
  for (const auto& C : Cases) {
    const TBytes B = Cs(C.Charstring, true);
    TkvT1Path P;
    TkvType1Glyphs G;
    // LenIV picks the matching list: Subrs4 read with 0 would run the filler bytes, and Subrs read
    // with 4 would lose the first four bytes of each subroutine.
    const bool Ok =
        G.RunType1({B.data(), B.size()}, C.LenIV, C.LenIV == 4 ? &Subrs4 : &Subrs, Std, P);
    EXPECT_EQ(Ok, C.Ok) << C.What;
    if (Ok && C.Ok) {
      EXPECT_EQ(Text(P), C.Path) << C.What;
    }
  }
}

// Checks the step from font units to device units: scale by size over units per em and turn y
// over, since font y goes up and device y goes down.
TEST(Charstrings, GraphicsPathScalesAndFlips) {
  const TBytes B = Cs("50 500 hsbw 100 200 rmoveto 300 0 rlineto closepath endchar", true);
  TkvT1Path P;
  TkvType1Glyphs G;
  ASSERT_TRUE(G.RunType1({B.data(), B.size()}, 0, nullptr, nullptr, P));
  TkvGlyphDrawingData D;
  // 72 * 72 / 72.0 is 72, so a unit is 72 / 1000 = 0.072: the start (150, 200) becomes (10.8,
  // -14.4) and x 450 becomes 32.4.
  TkvType1Glyphs::GetGraphicsPath(P, 1000, 72 * 72 / 72.0, D);
  // The move, the line, the line closepath draws back, and the close added by endchar. An ASSERT,
  // as the lines below index up to D[3].
  ASSERT_EQ(D.Count(), 4);
  EXPECT_EQ(D[0].Command, otMoveTo);
  EXPECT_NEAR(D[0].Arguments[0], 10.8, 1e-9);
  EXPECT_NEAR(D[0].Arguments[1], -14.4, 1e-9);
  EXPECT_EQ(D[1].Command, otLineTo);
  EXPECT_NEAR(D[1].Arguments[2], 32.4, 1e-9);
  EXPECT_EQ(D[3].Command, otClosePath);
  EXPECT_NEAR(D[3].Arguments[2], 10.8, 1e-9);
}

TEST(Charstrings, EexecDecryption) {
  // The first cipher byte 0 decrypts to the top byte of the key.
  EXPECT_EQ(Type1Decrypt(TBytes{0}.data(), 1, 55665)[0], 55665 >> 8);
  EXPECT_EQ(Type1Decrypt(TBytes{0}.data(), 1, 4330)[0], 4330 >> 8);
  // Encrypting with the same chain and decrypting gives the text back.
  const TBytes Plain = Str("dup /Private 8 dict dup begin");
  TBytes Cipher = Plain;
  uint32_t R = 55665;
  for (auto& C : Cipher) {
    // The key moves on with the cipher byte, so C has to be replaced before R is updated. The mask
    // keeps R to 16 bits, and the next product then fits 32 bits.
    C = static_cast<uint8_t>(C ^ (R >> 8));
    R = ((C + R) * 52845u + 22719u) & 0xFFFF;
  }
  // The whole text comes back, so Type1Decrypt keeps the leading bytes instead of dropping any as
  // random ones.
  EXPECT_EQ(Type1Decrypt(Cipher.data(), Cipher.size(), 55665), Plain);
  EXPECT_NE(Type1Decrypt(Cipher.data(), Cipher.size(), 4330), Plain);
}

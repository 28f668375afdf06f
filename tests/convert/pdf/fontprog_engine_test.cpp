// The conversion framework's font engine over the kit's font programs: the probe, the
// record lists read from the kit's outlines, the caches and the TrueType character maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "convert/pdf/fontprog/kvConvEncodings.h"
#include "convert/pdf/fontprog/kvConvFontEngine.h"
#include "pdf/text/fontprog/FontBuilders.h"

using namespace vellumo::kvconv;
using vellumo::otAddShape;
using vellumo::otClosePath;
using vellumo::otCurveTo;
using vellumo::otLineTo;
using vellumo::otMoveTo;
using vellumo::otTransform;
using vellumo::TkvBaseFontHandler;
using vellumo::TkvFontEncoding;
using vellumo::TkvGlyphDrawingData;
using TkvFontEngine = vellumo::kvconv::TkvFontEngine;

namespace {

std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(F)), {});
}

const std::string KDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string KUrwDir = "/usr/share/fonts/type1/urw-base35/";
const std::string KUrwOtf = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
const std::string KCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The table of an sfnt (the first face of a collection), or nothing.
std::vector<uint8_t> SfntTable(const std::vector<uint8_t>& F, const std::string& Tag) {
  auto U32 = [&](size_t O) {
    return O + 4 <= F.size() ? uint32_t(F[O]) << 24 | F[O + 1] << 16 | F[O + 2] << 8 | F[O + 3]
                             : 0u;
  };
  size_t Base = 0;
  if (F.size() > 16 && std::string(F.begin(), F.begin() + 4) == "ttcf") Base = U32(12);
  const uint32_t N = Base + 6 <= F.size() ? (F[Base + 4] << 8 | F[Base + 5]) : 0;
  for (uint32_t I = 0; I < N; ++I) {
    const size_t E = Base + 12 + 16 * I;
    if (E + 16 > F.size()) break;
    if (std::string(F.begin() + long(E), F.begin() + long(E) + 4) != Tag) continue;
    const uint32_t Off = U32(E + 8), Len = U32(E + 12);
    if (uint64_t(Off) + Len > F.size()) return {};
    return std::vector<uint8_t>(F.begin() + Off, F.begin() + Off + Len);
  }
  return {};
}

// Type 1 as PFB, made from the PFA file by t1binary.
std::vector<uint8_t> Pfb(const std::string& Pfa) {
  const std::string Out = "/tmp/vellumo_convfont_" + std::to_string(::getpid()) + ".pfb";
  if (std::system(("t1binary '" + Pfa + "' '" + Out + "' >/dev/null 2>&1").c_str()) != 0) return {};
  auto B = ReadFile(Out);
  std::remove(Out.c_str());
  return B;
}

TEST(ConvFontEngine, ProbePicksTheKitsReaderOrNone) {
  const auto Dejavu = ReadFile(KDejaVu), Otf = ReadFile(KUrwOtf), Cjk = ReadFile(KCjk);
  const auto Pfa = ReadFile(KUrwDir + "NimbusRoman-Regular.t1");
  ASSERT_FALSE(Dejavu.empty());
  ASSERT_FALSE(Otf.empty());
  ASSERT_FALSE(Pfa.empty());
  std::vector<uint8_t> Truncated(Dejavu.begin(), Dejavu.begin() + 40);
  std::vector<uint8_t> Garbage(5000);
  for (size_t I = 0; I < Garbage.size(); ++I) Garbage[I] = uint8_t(I * 7919 >> 3);
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
    bool Loaded;
    FontType Type;
    const char* Glyph;  // a glyph the program draws
  } Cases[] = {
      {"TrueType", Dejavu, true, FontType::TrueType, "A"},
      // "OTTO" goes to the OpenType reader, which reads its CFF table (not to TrueType).
      {"OpenType CFF", Otf, true, FontType::OpenType, "A"},
      {"bare CFF", SfntTable(Otf, "CFF "), true, FontType::CFF, "A"},
      {"CID-keyed CFF", SfntTable(Cjk, "CFF "), true, FontType::CFF, nullptr},
      {"Type 1 PFA", Pfa, true, FontType::Type1, "A"},
      {"Type 1 PFB", Pfb(KUrwDir + "NimbusRoman-Regular.t1"), true, FontType::Type1, "A"},
      {"truncated", Truncated, false, FontType::TrueType, nullptr},
      {"garbage", Garbage, false, FontType::TrueType, nullptr},
      {"empty", {}, false, FontType::TrueType, nullptr},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Loaded) {
      ASSERT_FALSE(C.Data.empty()) << "fixture missing";
    }
    TkvFontEngine E(C.Data, 20, 0, 0);
    ASSERT_EQ(E.IsLoaded, C.Loaded);
    int Calls = 0, Steps = -1;
    E.DecomposeOutlineGlyph(
        u"A", 50, 72,
        [&](const TkvRecList* L) {
          ++Calls;
          Steps = L ? L->Count() : -1;
        },
        TGlyphType::gtGlyphName);
    if (!C.Loaded) {
      EXPECT_EQ(Calls, 0);
      EXPECT_FALSE(E.isCharcodeAvailable('A'));
      continue;
    }
    EXPECT_EQ(E.Font()->GetFontType(), C.Type);
    EXPECT_EQ(Calls, 1);
    if (C.Glyph) {
      EXPECT_GT(Steps, 2);
    }
  }
}

// Every step of the list carries the points of the kit's instruction it reads.
void ExpectSamePoints(const TkvRecList& L, const TkvGlyphDrawingData& D, bool ATrueType) {
  ASSERT_EQ(L.Count(), D.Count());
  const auto Steps = L.Items();
  int32_t I = 0;
  for (const auto& K : D.Items()) {
    const Instructions& S = Steps[size_t(I)];
    const Instructions ByIndex = L.GetItem(I);
    EXPECT_STREQ(ByIndex.Name, S.Name);
    auto Near = [](float A, double B) { return std::abs(A - B) <= 1e-4 * (1 + std::abs(B)); };
    const double* A = K.Arguments;
    switch (K.Command) {
      case otMoveTo:
        EXPECT_STREQ(S.Name, "moveto");
        EXPECT_TRUE(Near(S.pt2.X, A[0]) && Near(S.pt2.Y, A[1]) && Near(S.X, A[0]));
        break;
      case otLineTo:
        EXPECT_STREQ(S.Name, "lineto");
        EXPECT_TRUE(Near(S.prev.X, A[0]) && Near(S.prev.Y, A[1]) && Near(S.pt2.X, A[2]) &&
                    Near(S.pt2.Y, A[3]));
        break;
      case otCurveTo:
        EXPECT_STREQ(S.Name, "curveto");
        for (int P = 0; P < 4; ++P)
          EXPECT_TRUE(Near(S.pt3[P].X, A[2 * P]) && Near(S.pt3[P].Y, A[2 * P + 1])) << I;
        break;
      case otClosePath:
        EXPECT_STREQ(S.Name, ATrueType ? "close" : "closepath");
        EXPECT_TRUE(Near(S.prev.X, A[0]) && Near(S.strt.Y, A[3]));
        break;
      case otTransform:
        EXPECT_STREQ(S.Name, "transformmatrix");
        for (int P = 0; P < 6; ++P)
          EXPECT_TRUE(Near(P % 2 ? S.pt3[P / 2].Y : S.pt3[P / 2].X, A[P]));
        break;
      case otAddShape:
        EXPECT_STREQ(S.Name, "addshape");
        break;
    }
    ++I;
  }
}

TEST(ConvFontEngine, RecordListsReadTheKitsOutlines) {
  // Simple and composite TrueType glyphs, CFF and Type 1 glyphs: the framework's steps
  // and the kit's outline of the same glyph at the same size.
  struct Case {
    std::string File;
    std::vector<int> Codes;
  } Cases[] = {
      {KDejaVu, {'A', 'g', 0xE9 /* composite: e + acute */, 0x1EA0}},
      {KUrwOtf, {'A', 'g', '&'}},
      {KUrwDir + "NimbusSans-Regular.t1", {'A', 'g', 'S'}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    const auto Bytes = ReadFile(C.File);
    ASSERT_FALSE(Bytes.empty());
    TkvFontEngine E(Bytes, 20, 0, 0);
    ASSERT_TRUE(E.IsLoaded);
    vellumo::TkvFontEngine Kit;
    TkvBaseFontHandler* H = Kit.CreateFontFromBytes(Bytes);
    ASSERT_NE(H, nullptr);
    const bool TrueType = E.Font()->GetFontType() == FontType::TrueType;
    E.Encoding = TrueType ? EncodingType::Unicode_1_0 : EncodingType::None;
    for (int Code : C.Codes) {
      SCOPED_TRACE(Code);
      std::optional<TkvRecList> L;
      E.DecomposeOutlineGlyph(Code, 37.5, 96, [&](const TkvRecList* R) {
        if (R) L = *R;
      });
      ASSERT_TRUE(L);
      const TkvGlyphDrawingData* D = H->GetOutlineForCharCode(
          Code, 37.5f, 96,
          TrueType ? TkvFontEncoding::Microsoft_Unicode_BMPonly : TkvFontEncoding::None);
      ASSERT_NE(D, nullptr);
      ExpectSamePoints(*L, *D, TrueType);
      // One outline store: the list reads the outline its reader keeps.
      EXPECT_EQ(L->Outline()->Count(), D->Count());
      if (Code == 0xE9) {
        const auto Steps = L->Items();
        ASSERT_FALSE(Steps.empty());
        EXPECT_STREQ(Steps.front().Name, "transformmatrix");
        EXPECT_STREQ(Steps.back().Name, "addshape");
      }
    }
    EXPECT_THROW(E.Font()->GetOutlineForCharCode(int('A'), 10, 72, E.Encoding).GetItem(-1),
                 std::out_of_range);
  }
}

TEST(ConvFontEngine, CachesByKeySizeAndResolution) {
  TkvFontEngine E(ReadFile(KDejaVu), 20, 0, 0);
  ASSERT_TRUE(E.IsLoaded);
  // The outline a request reads (nullptr for none) and the end of its first segment.
  struct TGot {
    const TkvGlyphDrawingData* Outline = nullptr;
    float X = 0;
  };
  auto Get = [&](auto&& Ask) {
    TGot G;
    int Calls = 0;
    Ask([&](const TkvRecList* R) {
      ++Calls;
      if (!R) return;
      G.Outline = R->Outline();
      G.X = R->GetItem(1).pt2.X;
    });
    EXPECT_EQ(Calls, 1);
    return G;
  };
  const TGot A10 = Get([&](auto F) { E.DecomposeOutlineGlyph('A', 10, 72, F); });
  const TGot A10b = Get([&](auto F) { E.DecomposeOutlineGlyph('A', 10, 72, F); });
  const TGot A20 = Get([&](auto F) { E.DecomposeOutlineGlyph('A', 20, 72, F); });
  ASSERT_NE(A10.Outline, nullptr);
  EXPECT_EQ(A10.Outline, A10b.Outline);  // the same request reads the same outline
  ASSERT_NE(A20.Outline, nullptr);
  EXPECT_NE(A10.Outline, A20.Outline);  // the caller's size scales the records
  EXPECT_NEAR(A20.X, 2 * A10.X, 1e-3);
  // The same number as a glyph index is another key, with another glyph.
  const TGot Index = Get([&](auto F) {
    E.DecomposeOutlineGlyph(std::u16string(1, char16_t('A')), 10, 72, F, TGlyphType::gtGlyphIndex);
  });
  ASSERT_NE(Index.Outline, nullptr);
  EXPECT_NE(Index.X, A10.X);
  // A glyph without outline (a space, a code the program does not map, an unknown name)
  // is none, and stays none.
  EXPECT_EQ(Get([&](auto F) { E.DecomposeOutlineGlyph(' ', 10, 72, F); }).Outline, nullptr);
  EXPECT_EQ(Get([&](auto F) { E.DecomposeOutlineGlyph(0xE000, 10, 72, F); }).Outline, nullptr);
  EXPECT_EQ(Get([&](auto F) { E.DecomposeOutlineGlyph(0xE000, 10, 72, F); }).Outline, nullptr);
  EXPECT_EQ(Get([&](auto F) {
              E.DecomposeOutlineGlyph(u"no.such.glyph", 10, 72, F, TGlyphType::gtGlyphName);
            }).Outline,
            nullptr);
}

TEST(ConvFontEngine, SymbolicTrueTypeFindsItsGlyphs) {
  using namespace vellumo::fontbuild;
  // Glyph 1 behind 0xF041 in a (3,0) map, glyph 2 behind 'B' in a (1,0) map.
  const TBytes Box = SimpleGlyph({{{0, 0, true}, {500, 0, true}, {500, 700, true}}});
  const TBytes Tri = SimpleGlyph({{{0, 0, true}, {300, 600, true}, {600, 0, true}}});
  const TBytes Font = TrueTypeFont(
      {TBytes(), Box, Tri}, 1000,
      Cmap({{3, 0, CmapFormat4({{0xF041, 0xF041, 1 - 0xF041}})}, {1, 0, CmapFormat0({{'B', 2}})}}));
  struct Case {
    EncodingType Encoding;
    int Code;
    int Points;  // the x of the glyph's second point, 0 for none
  } Cases[] = {
      {EncodingType::Unicode_1_0, 'A', 500},      // no Unicode map: the symbol map, + 0xF000
      {EncodingType::None, 'A', 500},             // the symbol map comes first
      {EncodingType::Macintosh_Roman, 'B', 300},  // asked for and present
      {EncodingType::Macintosh_Roman, 'A', 0},    // not in that map
      {EncodingType::Unicode_1_0, 0xF041, 500},   // the symbol code itself
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(int(C.Encoding)) + " " + std::to_string(C.Code));
    TkvFontEngine E(Font, 20, 0, 0);
    ASSERT_TRUE(E.IsLoaded);
    E.Encoding = C.Encoding;
    std::optional<TkvRecList> L;
    E.DecomposeCharOrSymbol(C.Code, 1000, 72, [&](const TkvRecList* R) {
      if (R) L = *R;
    });
    if (!C.Points) {
      EXPECT_FALSE(L);
      continue;
    }
    ASSERT_TRUE(L);
    EXPECT_NEAR(L->GetItem(1).pt2.X, C.Points, 1e-3);
  }
}

TEST(ConvFontEngine, DamagedProgramsGiveNoOutlines) {
  // Cut and flipped TrueType and CFF programs: the engine loads or not, and every request
  // ends with a list or none.
  const auto Dejavu = ReadFile(KDejaVu);
  const auto Cff = SfntTable(ReadFile(KUrwOtf), "CFF ");
  for (const auto* Source : {&Dejavu, &Cff}) {
    for (size_t Cut : {size_t(12), size_t(300), Source->size() / 3, Source->size() - 7}) {
      std::vector<uint8_t> B(Source->begin(), Source->begin() + long(Cut));
      for (size_t I = 100; I < B.size(); I += 997) B[I] ^= 0x5A;
      TkvFontEngine E(B, 20, 0, 0);
      for (int Code : {int('A'), int('g'), 0xE9, 0})
        E.DecomposeCharOrSymbol(Code, 20, 72, [](const TkvRecList* L) {
          if (L) (void)L->Items();
        });
    }
  }
}

TEST(ConvFontEngine, SelfCallingSubroutineGivesAnEmptyOutline) {
  // Glyph 1 calls a subroutine that calls itself: no outline, in bounded time; glyph 2 of
  // the same program still draws.
  TkvFontEngine E(vellumo::fontbuild::CffWithSelfCallingSubroutine(), 20, 0, 0);
  ASSERT_TRUE(E.IsLoaded);
  EXPECT_EQ(E.Font()->GetFontType(), FontType::CFF);
  auto Steps = [&](int Glyph) {
    int N = -1;
    E.DecomposeOutlineGlyph(
        std::u16string(1, char16_t(Glyph)), 1000, 72,
        [&](const TkvRecList* L) { N = L ? L->Count() : 0; }, TGlyphType::gtGlyphIndex);
    return N;
  };
  EXPECT_EQ(Steps(1), 0);
  EXPECT_GT(Steps(2), 0);
}

TEST(ConvFontEngine, Type1WithCrLfLineEndsReadsTheSameOutlines) {
  // The clear text (up to "eexec") with every line end made CR LF; the encrypted part
  // after it is binary and stays as it is. The same glyphs, accented characters included.
  const auto Lf = ReadFile(KUrwDir + "NimbusRoman-Regular.t1");
  ASSERT_FALSE(Lf.empty());
  const std::string Text(Lf.begin(), Lf.end());
  const size_t Eexec = Text.find("eexec");
  ASSERT_NE(Eexec, std::string::npos);
  std::vector<uint8_t> CrLf;
  for (size_t I = 0; I < Lf.size(); ++I) {
    if (I < Eexec && Lf[I] == '\n') CrLf.push_back('\r');
    CrLf.push_back(Lf[I]);
  }
  TkvFontEngine A(Lf, 20, 0, 0), B(CrLf, 20, 0, 0);
  ASSERT_TRUE(A.IsLoaded);
  ASSERT_TRUE(B.IsLoaded);
  int Compared = 0;
  for (const char16_t* Name : {u"A", u"g", u"S", u"Aacute", u"ccedilla", u"ampersand"}) {
    std::vector<Instructions> Sa, Sb;
    auto Take = [](std::vector<Instructions>& Out) {
      return [&Out](const TkvRecList* L) {
        if (L) Out = L->Items();
      };
    };
    A.DecomposeOutlineGlyph(Name, 50, 72, Take(Sa), TGlyphType::gtGlyphName);
    B.DecomposeOutlineGlyph(Name, 50, 72, Take(Sb), TGlyphType::gtGlyphName);
    ASSERT_FALSE(Sa.empty());
    ASSERT_EQ(Sa.size(), Sb.size());
    for (size_t I = 0; I < Sa.size(); ++I) {
      EXPECT_STREQ(Sa[I].Name, Sb[I].Name);
      for (int P = 0; P < 4; ++P) EXPECT_EQ(Sa[I].pt3[P].X, Sb[I].pt3[P].X);
      EXPECT_EQ(Sa[I].pt2.Y, Sb[I].pt2.Y);
    }
    ++Compared;
  }
  EXPECT_EQ(Compared, 6);
}

TEST(ConvFontEngine, EncodingTablesCarryTheWholeSets) {
  // Assigned codes per table, and the names the framework's simple fonts rely on.
  auto Assigned = [](const TkvEncodingArray& T) {
    return std::count_if(T.begin(), T.end(), [](const std::string& N) { return !N.empty(); });
  };
  EXPECT_EQ(Assigned(MacRomanEncoding), 224);
  EXPECT_EQ(Assigned(WinAnsiEncoding), 224);
  EXPECT_EQ(Assigned(StandardEncoding), 149);
  EXPECT_EQ(Assigned(MacExpertEncoding), 165);
  EXPECT_EQ(Assigned(SymbolEncoding), 188);
  EXPECT_EQ(Assigned(ZapfDingbatsEncoding), 188);
  const std::pair<int, const char*> Mac[] = {
      {0xAD, "notequal"}, {0xB0, "infinity"}, {0xC6, "Delta"}, {0xD7, "lozenge"},
      {0xDB, "currency"}, {0xF0, "apple"},    {0xFF, "caron"}};
  for (const auto& [Code, Name] : Mac) EXPECT_EQ(MacRomanEncoding[size_t(Code)], Name) << Code;
  for (int Code : {127, 129, 141, 143, 144, 157})
    EXPECT_EQ(WinAnsiEncoding[size_t(Code)], "bullet");
  EXPECT_EQ(WinAnsiEncoding[160], "space");
  EXPECT_EQ(WinAnsiEncoding[173], "hyphen");
  EXPECT_EQ(ZapfDingbatsEncoding[0x21], "a1");
}

}  // namespace

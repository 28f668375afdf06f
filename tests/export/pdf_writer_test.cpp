// The PDF writer's file structure: header bytes, object order, cross-reference table,
// trailer, and numbers written the same whatever the process locale.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <map>

#include "export/ExportTestSupport.h"
#include "export/kvPDFHelpers.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// Offsets of "N 0 obj" in file order.
std::vector<std::pair<int, size_t>> ObjectsInOrder(const std::string& F) {
  std::vector<std::pair<int, size_t>> R;
  for (size_t P = F.find(" 0 obj\r\n"); P != std::string::npos; P = F.find(" 0 obj\r\n", P + 1)) {
    size_t S = P;
    while (S > 0 && std::isdigit(static_cast<unsigned char>(F[S - 1]))) --S;
    if (S < P && (S == 0 || F[S - 1] == '\n')) R.emplace_back(std::stoi(F.substr(S, P - S)), S);
  }
  return R;
}

int NumberAfter(const std::string& F, const std::string& Key) {
  size_t P = F.find(Key);
  return P == std::string::npos ? -1 : std::stoi(F.substr(P + Key.size()));
}

// Streams are deflated with one compressor reused from stream to stream: each result must
// equal what a fresh compressor gives at that level, be a zlib stream whose header says so,
// and inflate (through zlib) to the input, whatever came before it (other levels, empty and
// incompressible data).
TEST(PdfWriterDeflate, ReusedStateGivesTheBytesOfAFreshOne) {
  std::string Text;
  for (int I = 0; Text.size() < 300000; ++I)
    Text += "BT /F0 12 Tf 10 " + std::to_string(I) + " Td (word) Tj ET\r\n";
  std::string Noise(70000, '\0');
  uint32_t Seed = 12345;
  for (char& C : Noise) C = char((Seed = Seed * 1103515245 + 12345) >> 16);
  struct TCase {
    const std::string* Data;
    size_t Size;
    int Level;
  };
  const std::string Empty;
  const TCase Cases[] = {{&Text, Text.size(), -1}, {&Text, 100, -1},
                         {&Empty, 0, -1},          {&Noise, Noise.size(), -1},
                         {&Text, Text.size(), 0},  {&Text, 5000, 1},
                         {&Text, Text.size(), 9},  {&Noise, 1000, 0},
                         {&Text, Text.size(), -1}, {&Text, 7, 42}};
  for (const TCase& C : Cases) {
    std::string Out =
        DeflateData(reinterpret_cast<const uint8_t*>(C.Data->data()), C.Size, C.Level);
    const int Level = C.Level < 0 || C.Level > 9 ? 6 : C.Level;
    libdeflate_compressor* Fresh = libdeflate_alloc_compressor(Level);
    ASSERT_NE(Fresh, nullptr);
    std::string Once(libdeflate_zlib_compress_bound(Fresh, C.Size), '\0');
    Once.resize(libdeflate_zlib_compress(Fresh, C.Data->data(), C.Size, Once.data(), Once.size()));
    libdeflate_free_compressor(Fresh);
    EXPECT_EQ(Out, Once) << C.Size << " bytes at level " << C.Level;
    ASSERT_GE(Out.size(), 6u);
    EXPECT_EQ(Out[0], '\x78');
    EXPECT_EQ(((uint8_t(Out[0]) << 8) | uint8_t(Out[1])) % 31, 0);
    uLongf Back = C.Size + 1;
    std::string Inflated(Back, '\0');
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(Inflated.data()), &Back,
                         reinterpret_cast<const Bytef*>(Out.data()), Out.size()),
              Z_OK);
    Inflated.resize(Back);
    EXPECT_EQ(Inflated, C.Data->substr(0, C.Size));
  }
}

TEST(PdfWriterLayout, OneEmptyPageHasTheFixedObjectOrderSizeAndTable) {
  std::string Path = ProcessTempPath("empty");
  std::string F = WritePdf(
      Path, [](TkvPDFEngine&) {}, 400, 300);
  ASSERT_GE(F.size(), 18u);
  EXPECT_EQ(F.substr(0, 18), std::string("%PDF-1.4\r\n%\xE3\xA4\x8F\xD3\xA7\r\n", 18));
  std::vector<int> Order;
  for (auto& [N, At] : ObjectsInOrder(F)) Order.push_back(N);
  EXPECT_EQ(Order, (std::vector<int>{6, 7, 8, 1, 2, 5, 4, 3}));
  EXPECT_NE(F.find("/Root 1 0 R/Info 3 0 R/Size 9/ID [<"), std::string::npos);
  // startxref names the byte where "xref" starts; every row's offset is its object's.
  size_t SX = F.rfind("startxref\r\n");
  ASSERT_NE(SX, std::string::npos);
  size_t XRef = std::stoul(F.substr(SX + 11));
  EXPECT_EQ(F.compare(XRef, 6, "xref\r\n"), 0);
  EXPECT_EQ(F.compare(XRef + 6, 5, "0 9\r\n"), 0);
  auto Objects = ObjectsInOrder(F);
  for (auto& [N, At] : Objects) {
    std::string Row = F.substr(XRef + 11 + size_t(N) * 20, 20);
    char Expected[32];
    std::snprintf(Expected, sizeof Expected, "%.10zu 00000 n\r\n", At);
    EXPECT_EQ(Row, Expected) << "object " << N;
  }
  EXPECT_EQ(F.substr(XRef + 11, 20), "0000000000 65535 f\r\n");
  EXPECT_EQ(F.substr(F.size() - 5), "%%EOF");
  EXPECT_NE(F.find("2 0 obj\r\n<<\r\n/Type/Pages/Count 1/Kids [6 0 R]\r\n>>\r\nendobj"),
            std::string::npos);
  EXPECT_NE(F.find("/MediaBox [0 0 300.0000 225.0000]"), std::string::npos);
  EXPECT_NE(F.find("/PageMode/UseNone/PageLayout/OneColumn/ViewerPreferences << >>"),
            std::string::npos);
  EXPECT_TRUE(QpdfCheck(Path + ".pdf"));
}

TEST(PdfWriterLayout, EveryReservedNumberHasARowEvenWhenNothingWasWrittenUnderIt) {
  // A page outside PagesToRender is never written; the numbers reserved for what it
  // referred to still get (free) rows, and /Size counts them all.
  std::string Path = ProcessTempPath("skipped");
  std::string F = WritePdf(
      Path,
      [](TkvPDFEngine& E) {
        E.Rectangle(10, 10, 50, 50, true);
        E.NewPage();
        E.Ellipse(10, 10, 50, 50, true);
      },
      400, 300, [](TkvPDFEngine& E) { E.PagesToRender = "2"; });
  int Size = NumberAfter(F, "/Size ");
  ASSERT_GT(Size, 8);
  size_t XRef = std::stoul(F.substr(F.rfind("startxref\r\n") + 11));
  EXPECT_EQ(F.compare(XRef, 6 + std::to_string(Size).size() + 4,
                      "xref\r\n0 " + std::to_string(Size) + "\r\n"),
            0);
  size_t Rows = XRef + 6 + std::to_string(Size).size() + 4;
  EXPECT_EQ(F.compare(Rows + size_t(Size) * 20, 7, "trailer"), 0);
  EXPECT_NE(F.find("/Count 1/Kids ["), std::string::npos);
  EXPECT_TRUE(QpdfCheck(Path + ".pdf"));
}

// Every row of the table in its fixed form: a written object's row holds its offset in ten
// digits and generation 00000; the free rows chain from row 0 (generation 65535) through
// every number never written (generation 00001) to 0.
TEST(PdfWriterLayout, CrossReferenceRowsNameOffsetsAndTheFreeChain) {
  std::string Path = ProcessTempPath("rows");
  std::string F = WritePdf(
      Path,
      [](TkvPDFEngine& E) {
        for (int I = 0; I < 12; ++I) {
          if (I > 0) E.NewPage();
          E.Rectangle(10, 10, 50 + I, 50, true);
          // A note on every page: those of the pages left out keep their numbers free.
          auto Note = std::make_unique<TkvPDFAnnot>();
          Note->Rect = TkvRect{10, 10, 60, 40};
          E.AddAnnotItem(std::move(Note));
        }
      },
      400, 300, [](TkvPDFEngine& E) { E.PagesToRender = "2,5-6,11"; });
  const size_t XRef = std::stoul(F.substr(F.rfind("startxref\r\n") + 11));
  const int Size = NumberAfter(F, "/Size ");
  ASSERT_GT(Size, 12);
  const size_t Rows = XRef + 6 + std::to_string(Size).size() + 4;
  std::map<int, size_t> At;
  for (auto& [N, Offset] : ObjectsInOrder(F)) At[N] = Offset;
  std::vector<int> Free;
  for (int N = 1; N < Size; ++N)
    if (!At.count(N)) Free.push_back(N);
  ASSERT_FALSE(Free.empty());
  auto Row = [](long long V, int G, char K) {
    char B[32];
    std::snprintf(B, sizeof B, "%.10lld %.5d %c\r\n", V, G, K);
    return std::string(B);
  };
  EXPECT_EQ(F.substr(Rows, 20), Row(Free[0], 65535, 'f'));
  size_t NextFree = 1;
  for (int N = 1; N < Size; ++N) {
    const std::string Want =
        At.count(N) ? Row(static_cast<long long>(At[N]), 0, 'n')
                    : Row(NextFree < Free.size() ? Free[NextFree] : 0, 1, 'f');
    if (!At.count(N)) ++NextFree;
    EXPECT_EQ(F.substr(Rows + size_t(N) * 20, 20), Want) << "object " << N;
  }
  EXPECT_EQ(F.compare(Rows + size_t(Size) * 20, 7, "trailer"), 0);
  EXPECT_TRUE(QpdfCheck(Path + ".pdf"));
}

TEST(PdfWriterLayout, TwoPagesAreListedInTheTreeInOrder) {
  std::string Path = ProcessTempPath("two");
  std::string F = WritePdf(Path, [](TkvPDFEngine& E) { E.NewPage(); });
  EXPECT_NE(F.find("/Type/Pages/Count 2/Kids [6 0 R 9 0 R]"), std::string::npos);
  EXPECT_TRUE(QpdfCheck(Path + ".pdf"));
}

TEST(PdfWriterLayout, UserStreamReceivesTheSameBytesAsAFile) {
  std::string Path = ProcessTempPath("file_vs_stream");
  std::string F = WritePdf(Path, [](TkvPDFEngine& E) { E.Line(0, 0, 100, 100); });
  TMemoryStream S;
  std::string F2 = WritePdf(
      Path + "_unused", [](TkvPDFEngine& E) { E.Line(0, 0, 100, 100); }, 400, 300,
      [&](TkvPDFEngine& E) {
        E.Preferences.OutputToUserStream = true;
        E.UserStream = &S;
        E.FileName = Path;  // same name: same identifier
      });
  (void)F2;
  EXPECT_EQ(S.DataString(), F);
}

// The packed content stream of every page, in page order, and the inflated text of each.
struct TPageStream {
  std::string Packed, Inflated;
};
std::vector<TPageStream> PageStreams(const std::string& F) {
  std::vector<TPageStream> R;
  const std::string Kids = "/Type/Pages/Count ";
  size_t K = F.find(Kids);
  if (K == std::string::npos) return R;
  K = F.find("/Kids [", K) + 7;
  const size_t KEnd = F.find(']', K);
  for (size_t P = K; P < KEnd;) {
    const int Page = std::stoi(F.substr(P));
    P = F.find(" 0 R", P) + 5;
    const size_t At = F.find("\n" + std::to_string(Page) + " 0 obj\r\n");
    const int Contents = NumberAfter(F.substr(At, F.find("endobj", At) - At), "/Contents ");
    const size_t C = F.find("\n" + std::to_string(Contents) + " 0 obj\r\n");
    const size_t S = F.find("stream\r\n", C) + 8;
    TPageStream T;
    T.Packed = F.substr(S, F.find("\r\nendstream", S) - S);
    std::string Out(1 << 20, '\0');
    uLongf Size = Out.size();
    if (uncompress(reinterpret_cast<Bytef*>(Out.data()), &Size,
                   reinterpret_cast<const Bytef*>(T.Packed.data()), T.Packed.size()) == Z_OK)
      T.Inflated = Out.substr(0, Size);
    R.push_back(std::move(T));
  }
  return R;
}

// A page whose content is the same as the page before's takes the bytes deflated for that
// page: only a page of the same content at the same level may, and every page's stream is
// still encrypted with its own object's key. Pages: the same text twice, a text of the same
// length that differs in one letter, blank pages, a page at another level, and the first
// text again after the others.
TEST(PdfWriterPages, APageTakesThePackedBytesOfTheOneBeforeOnlyWhenItsContentIsTheSame) {
  const std::vector<std::u16string> Texts = {u"alpha", u"alpha", u"alphb", u"alphb", u"alpha",
                                             u"",      u"",      u"",      u"alpha", u"alpha"};
  // From page 8 on, streams are stored (level 0) instead of deflated at the default level.
  const size_t StoredFrom = 7;
  const auto Draw = [&](TkvPDFEngine& E) {
    for (size_t I = 0; I < Texts.size(); ++I) {
      if (I > 0) E.NewPage();
      if (I == StoredFrom) E.Compression.Level = clFastest;
      if (!Texts[I].empty()) E.TextOut(20, 20, Texts[I]);
    }
  };
  for (const bool Encrypted : {false, true}) {
    SCOPED_TRACE(Encrypted ? "encrypted" : "plain");
    const std::string Path = ProcessTempPath(Encrypted ? "repeat-enc" : "repeat");
    const std::string F = WritePdf(Path, Draw, 400, 300, [&](TkvPDFEngine& E) {
      // Each page is written as the next begins, at the level set while it was drawn.
      E.Preferences.ProcessAfterEachPage = true;
      E.WriterOptions.HonourCompression = true;
      E.Compression.Enabled = true;
      E.Compression.Level = clMaxCompress;
      E.Encryption.Enabled = Encrypted;
      E.Encryption.Level = elRC4_128Bit;
      E.Encryption.OwnerPassword = "owner";
    });
    const std::string File = Path + ".pdf";
    ASSERT_TRUE(QpdfCheck(File));
    ASSERT_EQ(PageCount(File), int(Texts.size()));
    for (size_t I = 0; I < Texts.size(); ++I) {
      const std::string Text =
          Shell(Tool("pdftotext") + " -enc UTF-8 -f " + std::to_string(I + 1) + " -l " +
                std::to_string(I + 1) + " " + Quote(File) + " -");
      const std::string Want = WideToUtf8(Texts[I]);
      EXPECT_EQ(Text.substr(0, Text.find_first_of("\n\f")), Want) << "page " << I + 1;
    }
    if (Encrypted) {
      // Equal pages under different keys: no two packed streams are the same.
      const auto Pages = PageStreams(F);
      ASSERT_EQ(Pages.size(), Texts.size());
      for (size_t I = 1; I < Pages.size(); ++I)
        EXPECT_NE(Pages[I].Packed, Pages[I - 1].Packed) << "page " << I + 1;
      continue;
    }
    const auto Pages = PageStreams(F);
    ASSERT_EQ(Pages.size(), Texts.size());
    for (size_t I = 0; I < Pages.size(); ++I) {
      SCOPED_TRACE("page " + std::to_string(I + 1));
      ASSERT_FALSE(Pages[I].Inflated.empty());
      // Each page's bytes are its own content deflated at its own level.
      EXPECT_EQ(Pages[I].Packed, DeflateData(Pages[I].Inflated, I >= StoredFrom ? 0 : -1));
      if (I > 0) {
        EXPECT_EQ(Pages[I].Inflated == Pages[I - 1].Inflated, Texts[I] == Texts[I - 1]);
      }
    }
    EXPECT_EQ(Pages[2].Inflated.size(), Pages[1].Inflated.size());
    // The same blank content at two levels: two different streams.
    EXPECT_NE(Pages[StoredFrom].Packed, Pages[StoredFrom - 1].Packed);
  }
}

// A writing stream that counts the pieces it is handed.
class TCountingStream : public TMemoryStream {
 public:
  int64_t Write(const void* Buffer, int64_t Count) override {
    ++Writes;
    return TMemoryStream::Write(Buffer, Count);
  }
  int Writes = 0;
};

// The writer gathers what it writes and hands the output stream large pieces, not the dozen
// small ones of every page: 300 pages of small content, then a page whose stored content is
// larger than a piece, then small pages again. The stream gets the same bytes as a file.
TEST(PdfWriterOutput, PagesReachTheOutputStreamInLargePieces) {
  std::u16string Long;
  for (int I = 0; I < 400; ++I) Long += u"a long line of text " + Utf8ToWide(std::to_string(I));
  const auto Draw = [&](TkvPDFEngine& E) {
    for (int I = 0; I < 310; ++I) {
      if (I > 0) E.NewPage();
      E.TextOut(20, 20, u"page " + Utf8ToWide(std::to_string(I + 1)));
      if (I == 300)
        for (int L = 0; L < 200; ++L) E.TextOut(20, 40 + L, Long);
    }
  };
  const auto Setup = [](TkvPDFEngine& E) {
    E.WriterOptions.HonourCompression = true;
    E.Compression.Enabled = false;
  };
  const std::string Path = ProcessTempPath("pieces");
  const std::string F = WritePdf(Path, Draw, 400, 300, Setup);
  TCountingStream S;
  WritePdf(Path + "_unused", Draw, 400, 300, [&](TkvPDFEngine& E) {
    Setup(E);
    E.Preferences.OutputToUserStream = true;
    E.UserStream = &S;
    E.FileName = Path;  // same name: same identifier
  });
  ASSERT_GT(F.size(), 1000000u);
  EXPECT_EQ(S.DataString(), F);
  EXPECT_LE(S.Writes, 12) << F.size() << " bytes";
  EXPECT_TRUE(QpdfCheck(Path + ".pdf"));
  EXPECT_EQ(PageCount(Path + ".pdf"), 310);
  const std::string Text = PdfToText(Path + ".pdf");
  for (const char* Word : {"page 1\n", "page 300\n", "page 301", "page 302\n", "page 310\n"})
    EXPECT_NE(Text.find(Word), std::string::npos) << Word;
}

// Numbers written with four decimals round from the exact binary value to nearest, ties to
// even, as the general fixed formatter does, and zero is never written with a sign.
TEST(PdfWriterNumbers, FourDecimalsRoundLikeTheGeneralFormatter) {
  auto Reference = [](double V) {
    char Buf[400];
    auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, 4);
    std::string S(Buf, R.ptr);
    return S == "-0.0000" ? std::string("0.0000") : S;
  };
  struct TCase {
    double V;
    const char* Text;
  } Cases[] = {{0.03125, "0.0312"},
               {0.09375, "0.0938"},
               {-0.03125, "-0.0312"},
               {0.00005, "0.0001"},
               {-0.00005, "-0.0001"},
               {-0.00004, "0.0000"},
               {-0.0, "0.0000"},
               {0.99994, "0.9999"},
               {0.99995, "1.0000"},
               {-9.99999, "-10.0000"},
               {1234.56785, "1234.5678"},
               {999999999.99996, "1000000000.0000"},
               {2.5e15, "2500000000000000.0000"}};
  for (const auto& C : Cases) {
    EXPECT_EQ(FormatNumber(C.V), C.Text) << C.V;
    EXPECT_EQ(FormatNumber(C.V), Reference(C.V)) << C.V;
  }
  // Values drawn over several magnitudes, and exact halves of the last place and their
  // neighbours.
  uint64_t Seed = 88172645463325252ull;
  for (int I = 0; I < 200000; ++I) {
    Seed ^= Seed << 13, Seed ^= Seed >> 7, Seed ^= Seed << 17;
    double V = double(Seed % 2000000001) / 1000.0 - 1000000.0;
    if (I % 3 == 1) V /= 997.0;
    if (I % 3 == 2) V = (double(int64_t(Seed % 400000001) - 200000000) + 0.5) / 10000.0;
    if (I % 7 == 0) V = std::nextafter(V, I % 2 ? 1e300 : -1e300);
    ASSERT_EQ(FormatNumber(V), Reference(V)) << V;
  }
  // A huge value is written in full, not cut off at a fixed buffer.
  const std::string Huge = FormatNumber(-1e70);
  EXPECT_EQ(Huge, Reference(-1e70));
  EXPECT_EQ(Huge.size(), 77u);
  EXPECT_EQ(Huge.substr(Huge.size() - 5), ".0000");
}

TEST(PdfWriterNumbers, LocaleWithCommaDoesNotChangeNumbers) {
  const char* Old = std::setlocale(LC_ALL, nullptr);
  std::string Saved = Old ? Old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  struct TCase {
    double V;
    const char* Fixed;
    const char* General;
  } Cases[] = {{12.5, "12.5000", "12.5"},   {-0.25, "-0.2500", "-0.25"},
               {0, "0.0000", "0"},          {722.5, "722.5000", "722.5"},
               {-212, "-212.0000", "-212"}, {1e-7, "0.0000", "1e-07"}};
  for (auto& C : Cases) {
    EXPECT_EQ(FormatNumber(C.V), C.Fixed);
    EXPECT_EQ(FloatToTextGeneral(C.V), C.General);
  }
  EXPECT_EQ(ColorToPDFRGBText(0x0000FF), "1.0000 0.0000 0.0000");
  EXPECT_EQ(ColorToPDFRGBText(0x808080), "0.5020 0.5020 0.5020");
  std::string Path = ProcessTempPath("locale");
  std::string F = WritePdf(
      Path, [](TkvPDFEngine& E) { E.Rectangle(10.5, 10.5, 50, 50, true); }, 333, 222);
  std::setlocale(LC_ALL, Saved.c_str());
  EXPECT_NE(F.find("/MediaBox [0 0 249.7500 166.5000]"), std::string::npos);
  EXPECT_TRUE(QpdfCheck(Path + ".pdf"));
  std::string Q = Uncompressed(Path + ".pdf");
  EXPECT_NE(Q.find("q 1.0000 0 0 1.0000 0 0 cm"), std::string::npos);
  EXPECT_EQ(Q.find("0,0000"), std::string::npos);
}

TEST(PdfWriterText, EscapesLiteralsAndExpandsTabs) {
  EXPECT_EQ(EscapePDFLiteral("a(b)c\\"), "a\\(b\\)c\\\\");
  EXPECT_EQ(EscapePDFLiteral("\tx"), "        x");
  EXPECT_EQ(EscapePDFLiteral("ab\tx"), "ab      x");
  EXPECT_EQ(EscapePDFLiteral("\r\n\b\f"), "\\r\\n\\b\\f");
}

TEST(PdfWriterSettings, ViewerPreferencesAndTransitions) {
  TkvViewerPreferences P;
  EXPECT_EQ(P.GetViewerPreferences(),
            "/PageMode/UseNone/PageLayout/OneColumn/ViewerPreferences << >>");
  EXPECT_EQ(P.GetTransitionEffectAndDuration(), "/Dur 1/Trans <</Type/Trans/D 1/S/R >>");
  P.PageMode = pmUseThumbs;
  P.NonFullScreenPageMode = nfspmUseOutlines;
  EXPECT_EQ(P.GetViewerPreferences().find("NonFullScreen"), std::string::npos);
  P.PageMode = pmFullScreen;
  P.CenterWindow = P.HideToolBar = true;
  P.PresentationMode.Duration = 5;
  P.PresentationMode.TransitionEffect = teSplitHorizontalInward;
  EXPECT_EQ(P.GetViewerPreferences(),
            "/PageMode/FullScreen/PageLayout/OneColumn/ViewerPreferences <</CenterWindow "
            "true/HideToolbar "
            "true/NonFullScreenPageMode/UseOutlines >>");
  EXPECT_EQ(P.GetTransitionEffectAndDuration(),
            "/Dur 5/Trans <</Type/Trans/D 5/S/Split/Dm/H/M/I >>");
}

}  // namespace
}  // namespace vellumo::kvexport

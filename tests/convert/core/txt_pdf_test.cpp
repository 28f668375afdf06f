// Text files to PDF end to end, in every encoding a text file comes in: the page size, the
// text read back by pdftotext, the embedded font subset, the file's structure, and the
// page rendered by pdftoppm beside our own drawing of it. Also the text document's own
// output (UTF-8 with a byte-order mark), a text of many pages, form feeds and long lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmTextDocument.h"
#include "platform/rtl/CodePages.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kLines = {"Dear reader,", "Grüße aus Köln: naïve café, 20 € each.",
                                         "The quick brown fox jumps over the lazy dog.", "",
                                         "Last line (with parentheses) and a backslash \\ here."};

std::string Joined(const std::string& Eol) {
  std::string S;
  for (const std::string& L : kLines) S += L + Eol;
  return S;
}

std::vector<std::string> NonEmptyLines(const std::string& Text) {
  std::vector<std::string> R;
  std::istringstream In(Text);
  std::string L;
  while (std::getline(In, L)) {
    while (!L.empty() && (L.back() == ' ' || L.back() == '\r' || L.back() == '\f')) L.pop_back();
    size_t B = L.find_first_not_of(" \f");  // pdftotext starts each later page with a form feed
    if (B == std::string::npos) continue;
    R.push_back(L.substr(B));
  }
  return R;
}

class TxtPdfTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterFrameworkDocuments(); }
  TTempDir Dir;
};

TEST_F(TxtPdfTest, EveryEncoding) {
  if (!HaveTool("iconv") || !HaveTool("pdftoppm") || !HaveTool("qpdf"))
    GTEST_SKIP() << "iconv, poppler or qpdf missing";
  const std::string Utf8 = Joined("\r\n");
  WriteFileBytes(Dir / "utf8.txt", std::vector<uint8_t>(Utf8.begin(), Utf8.end()));
  const std::string Bom = "\xEF\xBB\xBF" + Joined("\n");
  WriteFileBytes(Dir / "utf8bom.txt", std::vector<uint8_t>(Bom.begin(), Bom.end()));
  Shell("cd " + Quote(Dir.Path()) +
        " && (printf '\\377\\376'; iconv -f UTF-8 -t UTF-16LE utf8.txt) > utf16le.txt"
        " && (printf '\\376\\377'; iconv -f UTF-8 -t UTF-16BE utf8.txt) > utf16be.txt"
        " && iconv -f UTF-8 -t WINDOWS-1252 utf8.txt > cp1252.txt");
  const std::vector<std::string> Names = {"utf8", "utf8bom", "utf16le", "utf16be", "cp1252"};
  for (const std::string& N : Names) {
    TkvDocumentConverter C;
    auto List = C.ConvertToFile(Dir / (N + ".txt"), ".pdf", Dir.Path(), N, "");
    ASSERT_TRUE(List) << N;
    const std::string Pdf = Dir / (N + ".pdf");
    const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(Pdf));
    EXPECT_NE(Info.find("595 x 842 pts (A4)"), std::string::npos) << N << "\n" << Info;
    EXPECT_EQ(NonEmptyLines(Shell(Tool("pdftotext") + " -layout " + Quote(Pdf) + " -")),
              NonEmptyLines(Utf8))
        << N;
    const std::string Fonts = Shell(Tool("pdffonts") + " " + Quote(Pdf));
    EXPECT_NE(Fonts.find("+Arial"), std::string::npos) << Fonts;
    EXPECT_NE(Fonts.find("yes yes"), std::string::npos) << "embedded as a subset:\n" << Fonts;
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Pdf))) << N;
  }
  // Arial 10 prints at 10 points (not at the 13 pixels' 9.75).
  Shell(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(Dir / "utf8.pdf") + " " +
        Quote(Dir / "utf8.qdf"));
  const std::vector<uint8_t> Qdf = ReadFileBytes(Dir / "utf8.qdf");
  const std::string Content(Qdf.begin(), Qdf.end());
  EXPECT_NE(Content.find(" 10.0000 Tf"), std::string::npos);
  EXPECT_EQ(Content.find(" 9.7500 Tf"), std::string::npos);
  // The rendered page against our drawing: text anti-aliasing differs, so a small share of
  // pixels (under 1%) may differ by more than the slack.
  const std::vector<TRaster> R = RenderPages(Dir / "utf8.pdf", Dir.Path(), 96);
  ASSERT_EQ(R.size(), 1u);
  TkvTextDocument Own;
  Own.LoadFromFile(Dir / "utf8.txt", "");
  auto* Page = static_cast<TkvBasePage*>(Own.GetPage(1));
  TBitmap Drawn(R[0].Width, R[0].Height);
  Page->Draw(Drawn.Canvas(), Drawn.GetWidth(), Drawn.GetHeight(), 96, 96, 0);
  TRaster Mine;
  Mine.Width = Drawn.GetWidth();
  Mine.Height = Drawn.GetHeight();
  Mine.Rgb.resize(size_t(Mine.Width) * Mine.Height * 3);
  for (int Y = 0; Y < Mine.Height; ++Y)
    for (int X = 0; X < Mine.Width; ++X) {
      const TColor C = Drawn.GetPixel(X, Y);
      uint8_t* P = &Mine.Rgb[(size_t(Y) * Mine.Width + X) * 3];
      P[0] = C & 0xFF;
      P[1] = (C >> 8) & 0xFF;
      P[2] = (C >> 16) & 0xFF;
    }
  EXPECT_LT(DifferingFraction(Mine, R[0], 0, 96), 0.01);
  size_t Ink = 0;
  for (size_t I = 0; I < R[0].Rgb.size(); I += 3) Ink += R[0].Rgb[I] < 128;
  EXPECT_GT(Ink, 500u) << "the page shows its text";
}

TEST_F(TxtPdfTest, EmptyFileGivesOneBlankA4Page) {
  WriteFileBytes(Dir / "empty.txt", {});
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "empty.txt", ".pdf", Dir.Path(), "empty", ""));
  const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(Dir / "empty.pdf"));
  EXPECT_EQ(std::atoi(Info.c_str() + Info.find("Pages:") + 6), 1) << Info;
  EXPECT_NE(Info.find("595 x 842 pts"), std::string::npos) << Info;
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Dir / "empty.pdf")));
}

// A text longer than a page is cut into A4 pages, about as many as LibreOffice makes of it
// (none taller than the 14,400 points readers and printers accept), each line once and in
// order.
TEST_F(TxtPdfTest, LongFileIsCutIntoA4Pages) {
  if (!HaveTool("pdfinfo") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  std::string Text;
  for (int K = 1; K <= 6000; ++K) Text += "Line " + std::to_string(K) + " of the long text file.\n";
  WriteFileBytes(Dir / "long.txt", std::vector<uint8_t>(Text.begin(), Text.end()));
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "long.txt", ".pdf", Dir.Path(), "long", ""));
  const std::string Pdf = Dir / "long.pdf";
  const std::string Info = Shell(Tool("pdfinfo") + " -f 1 -l 1000 " + Quote(Pdf));
  const int Pages = std::atoi(Info.c_str() + Info.find("Pages:") + 6);
  EXPECT_GE(Pages, 94 * 9 / 10) << Info.substr(0, 400);
  EXPECT_LE(Pages, 94 * 11 / 10) << Info.substr(0, 400);
  size_t A4 = 0;
  for (size_t P = Info.find("595 x 842 pts"); P != std::string::npos;
       P = Info.find("595 x 842 pts", P + 1))
    ++A4;
  EXPECT_EQ(A4, size_t(Pages)) << "every page is A4";
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Pdf)));
  std::vector<std::string> Expected;
  for (int K = 1; K <= 6000; ++K) Expected.push_back("Line " + std::to_string(K) + " of the long text file.");
  const std::vector<std::string> Got =
      NonEmptyLines(Shell(Tool("pdftotext") + " -layout " + Quote(Pdf) + " -"));
  EXPECT_EQ(Got.size(), Expected.size());
  for (size_t K = 0; K < std::min(Got.size(), Expected.size()); ++K)
    if (Got[K] != Expected[K]) {
      ADD_FAILURE() << "line " << K + 1 << ": \"" << Got[K] << "\" instead of \"" << Expected[K]
                    << "\"";
      break;
    }
  // LibreOffice's page count of the same file, when it is installed.
  if (HaveTool("soffice")) {
    RunQuiet("cd " + Quote(Dir.Path()) + " && mkdir -p lo && " + Tool("soffice") +
             " -env:UserInstallation=file://" + Dir.Path() +
             "/profile --headless --convert-to pdf --outdir lo long.txt");
    if (fs::exists(Dir / "lo/long.pdf")) {
      const std::string Lo = Shell(Tool("pdfinfo") + " " + Quote(Dir / "lo/long.pdf"));
      const int LoPages = std::atoi(Lo.c_str() + Lo.find("Pages:") + 6);
      EXPECT_NEAR(Pages, LoPages, LoPages / 10.0) << "LibreOffice: " << LoPages;
    }
  }
}

// Form feeds end pages; lines wider than the text width wrap at blanks, a word wider than
// a row is cut between characters, never between the halves of a surrogate pair; nothing
// is lost and no row is wider than the text width.
TEST_F(TxtPdfTest, FormFeedsAndWrapping) {
  TBitmap Scratch(1, 1);
  TCanvas Measure(Scratch);
  Measure.Font().SetName("Arial");
  Measure.Font().SetSize(10);
  struct Case {
    std::vector<std::u16string> Lines;
    std::vector<std::vector<std::u16string>> Pages;
  };
  const Case Cases[] = {
      {{u"a", u"b"}, {{u"a", u"b"}}},
      {{u"a\fb"}, {{u"a"}, {u"b"}}},
      {{u"a", u"\f", u"b"}, {{u"a"}, {u"b"}}},
      {{u"\fa"}, {{u"a"}}},                    // no empty first page
      {{u"a\f"}, {{u"a"}}},                    // no empty last page
      {{u"a\f\fb"}, {{u"a"}, {}, {u"b"}}},     // two form feeds: a blank page between
      {{u"", u"a", u""}, {{u"", u"a"}, {u""}}},  // empty lines are rows
      {{u"1", u"2", u"3", u"4", u"5"}, {{u"1", u"2"}, {u"3", u"4"}, {u"5"}}},
      {{u"1", u"2\f3"}, {{u"1", u"2"}, {u"3"}}},  // a full page then a form feed
      {{u"x\ty"}, {{u"x", u"y"}}},  // the blanks of a tab at a cut are dropped
      {{u"aaa bbb ccc"}, {{u"aaa", u"bbb"}, {u"ccc"}}},
      {{u"aaaaaaaaa"}, {{u"aaa", u"aaa"}, {u"aaa"}}},
  };
  const int32_t Width = Measure.TextWidth(u"aaa") + 1;
  for (const Case& K : Cases) {
    TkvTextLayout L;
    LayoutTextLines(Measure, K.Lines, Width, 2, L);
    std::vector<std::vector<std::u16string>> Pages;
    for (size_t P = 0; P < L.PageStarts.size(); ++P) {
      const size_t End = P + 1 < L.PageStarts.size() ? L.PageStarts[P + 1] : L.Rows.size();
      Pages.emplace_back(L.Rows.begin() + L.PageStarts[P], L.Rows.begin() + End);
    }
    EXPECT_EQ(Pages, K.Pages) << WideToUtf8(K.Lines.front());
  }
  // A word of characters outside the basic plane is never cut inside a pair.
  const std::u16string Pairs = u"\U0001F600\U00010348\U0001F600\U00010348\U0001F600\U00010348";
  for (int32_t W : {1, Width / 3, Width}) {
    TkvTextLayout L;
    LayoutTextLines(Measure, {Pairs}, W, 100, L);
    std::u16string Back;
    for (const std::u16string& Row : L.Rows) {
      ASSERT_FALSE(Row.empty());
      EXPECT_FALSE(Row.back() >= 0xD800 && Row.back() <= 0xDBFF) << W;
      Back += Row;
    }
    EXPECT_EQ(Back, Pairs) << W;
  }
  // A long line of words on the page: wrapped inside the margins, every word in order.
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler missing";
  std::string Text = "Start\n";
  for (int K = 1; K <= 400; ++K) Text += "w" + std::to_string(K) + " ";
  Text += "\n" + std::string(3000, 'x') + "\n\fNext page\n";
  WriteFileBytes(Dir / "wide.txt", std::vector<uint8_t>(Text.begin(), Text.end()));
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "wide.txt", ".pdf", Dir.Path(), "wide", ""));
  const std::string Bbox = Shell(Tool("pdftotext") + " -bbox " + Quote(Dir / "wide.pdf") + " -");
  std::vector<std::string> Words;
  std::string Xs;
  double MaxX = 0, MinX = 1e9;
  int Pages = 0;
  for (size_t P = Bbox.find("<page"); P != std::string::npos; P = Bbox.find("<page", P + 1)) ++Pages;
  // <word xMin="..." yMin="..." xMax="..." yMax="...">text</word>
  auto Attr = [&](size_t At, const char* Name) {
    return std::atof(Bbox.c_str() + Bbox.find(Name, At) + std::strlen(Name) + 2);
  };
  for (size_t P = Bbox.find("<word "); P != std::string::npos; P = Bbox.find("<word ", P + 1)) {
    MinX = std::min(MinX, Attr(P, "xMin"));
    MaxX = std::max(MaxX, Attr(P, "xMax"));
    const size_t B = Bbox.find('>', P) + 1;
    const std::string W = Bbox.substr(B, Bbox.find('<', B) - B);
    if (W[0] == 'x')
      Xs += W;
    else
      Words.push_back(W);
  }
  std::vector<std::string> Expected = {"Start"};
  for (int K = 1; K <= 400; ++K) Expected.push_back("w" + std::to_string(K));
  Expected.push_back("Next");
  Expected.push_back("page");
  EXPECT_EQ(Words, Expected);
  EXPECT_EQ(Xs, std::string(3000, 'x')) << "the long word is cut, not lost";
  EXPECT_GE(MinX, 50) << "a left margin a printer can print";
  EXPECT_LE(MaxX, 595 - 50) << "no text past the right margin";
  EXPECT_EQ(Pages, 2) << "the form feed begins a page";
}

TEST_F(TxtPdfTest, TextDocumentOutputIsUtf8WithAMark) {
  TkvTextDocument Doc;
  Doc.Lines() = {u"Grüße", u"\u0416\u0437\u044b\u043a", u"end"};
  Doc.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
    EXPECT_EQ(A.OutputItem, oiDocument);
    A.FileName = Dir / "out.txt";
  };
  ASSERT_TRUE(Doc.Save());
  const std::vector<uint8_t> Bytes = ReadFileBytes(Dir / "out.txt");
  const std::string S(Bytes.begin(), Bytes.end());
  EXPECT_EQ(S,
            "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
            "e\r\n\xD0\x96\xD0\xB7\xD1\x8B\xD0\xBA\r\nend\r\n");
  // Read back, every character survives.
  TkvTextDocument Back;
  Back.LoadFromFile(Dir / "out.txt", "");
  EXPECT_EQ(Back.Lines(), Doc.Lines());
  // To a stream the output event supplies.
  TMemoryStream M;
  TkvTextDocument ToStream;
  ToStream.Lines() = {u"a"};
  ToStream.OnNeedOutputStream = [&](TkvBaseDocumentHandler*, TkvNeedOutputStreamEventArgs& A) {
    A.OutputStream = &M;
  };
  ASSERT_TRUE(ToStream.Save());
  EXPECT_EQ(M.DataString(),
            "\xEF\xBB\xBF"
            "a\r\n");
}

TEST_F(TxtPdfTest, DecodingRules) {
  struct Case {
    std::string Bytes;
    std::vector<std::u16string> Lines;
  };
  using namespace std::string_literals;
  const Case Cases[] = {
      {"a\r\nb\rc\nd"s, {u"a", u"b", u"c", u"d"}},
      {"a\r\n"s, {u"a"}},
      {"\n"s, {u""}},
      {""s, {}},
      {"caf\xC3\xA9"s, {u"caf\u00e9"}},          // valid UTF-8 without a mark
      {"caf\xE9 \x80"s, {u"caf\u00e9 \u20ac"}},  // not UTF-8: Windows-1252
      {"\xFF\xFE"
       "a\0\x00\xD8"
       "b\0"s,
       {u"a\uFFFDb"}},                         // a lone high surrogate
      {"\xFE\xFF\xDC\x00\0x"s, {u"\uFFFDx"}},  // a lone low surrogate
      {"\xEF\xBB\xBF\xC3("s, {u"\uFFFD("}},    // invalid UTF-8 after a mark
  };
  for (const Case& K : Cases) {
    const auto* D = reinterpret_cast<const uint8_t*>(K.Bytes.data());
    EXPECT_EQ(DecodeTextLines(D, K.Bytes.size()), K.Lines) << K.Bytes;
  }
}

}  // namespace

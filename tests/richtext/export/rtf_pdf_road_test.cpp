// The RTF to PDF road: each page is written into the PDF as soon as the next one begins, so
// the engine holds the records of one page at a time however long the document; pictures go
// into the PDF through a bitmap of their shown size at screen resolution, metafile pictures
// as their own drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "export/kvPDFEngine.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/MetafileCanvas.h"
#include "support/TestSupport.h"
#include "tests/richtext/RichTextTestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// An engine that notes, in order, every page begun ("n"), every page written out ("w" and
// its number) and the end of the document ("e").
class TLoggingEngine : public kvexport::TkvPDFEngine {
 public:
  void NewPage() override {
    Log += "n ";
    TkvPDFEngine::NewPage();
  }
  void EndDoc() override {
    Log += "e ";
    TkvPDFEngine::EndDoc();
  }
  std::string Log;

 protected:
  void EndPageOutput() override {
    Log += "w" + std::to_string(CurrentPage()) + " ";
    TkvPDFEngine::EndPageOutput();
  }
};

std::string WriteRtf(const TTempDir& Dir, const std::string& Name, const std::string& Body) {
  const std::string File = Dir / (Name + ".rtf");
  const std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 " + Body + "}";
  WriteFileBytes(File, std::vector<uint8_t>(Text.begin(), Text.end()));
  return File;
}

// Page N is written when page N + 1 begins, not all pages at the end.
TEST(RtfPdfRoad, EachPageIsWrittenWhenTheNextBegins) {
  TTempDir Dir;
  struct TCase {
    const char* Body;
    const char* Log;
  };
  const TCase Cases[] = {
      {"One\\par", "n e w1 "},
      {"One\\par\\page Two\\par\\page Three\\par", "n n w1 n w2 e w3 "},
  };
  int No = 0;
  for (const TCase& C : Cases) {
    const std::string Name = "d" + std::to_string(No++);
    TLoggingEngine Engine;
    EXPECT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, Name, C.Body), Dir / Name, Engine), "");
    EXPECT_EQ(Engine.Log, C.Log) << C.Body;
    EXPECT_TRUE(std::filesystem::exists(Dir / (Name + ".pdf")));
  }
}

// Chinese with ASCII punctuation and digits keeps its characters together: each word reads
// back whole, not one character apart from the next (the glyphs drawn are the faces' own,
// with the advances the layout gave them).
TEST(RtfPdfRoad, ChineseWithAsciiCharactersReadsBackWordByWord) {
  TTempDir Dir;
  struct TCase {
    const char* Body;
    std::vector<std::string> Words;
  };
  const TCase Cases[] = {
      {"Chinese \\u20320?\\u22909?\\u19990?\\u30028?.\\par", {"Chinese", "你好世界."}},
      {"\\u8212? 2024\\u24180?3\\u26376?5\\u26085?\\par", {"—", "2024年3月5日"}},
  };
  int No = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Body);
    const std::string Name = "cjk" + std::to_string(No++);
    kvexport::TkvPDFEngine Engine;
    ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, Name, C.Body), Dir / Name, Engine), "");
    std::istringstream Text(
        Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Dir / (Name + ".pdf")) + " -"));
    std::vector<std::string> Words;
    for (std::string W; Text >> W;) Words.push_back(W);
    EXPECT_EQ(Words, C.Words);
  }
}

// A PNG (or JPEG) of W x H pixels: random noise (which no coder shrinks much) or one flat
// colour.
std::string Picture(int W, int H, bool Noise, bool Jpeg) {
  TBitmap B(W, H, pf24bit);
  std::mt19937 Rng(77);
  for (int y = 0; y < H; ++y) {
    uint8_t* Row = B.ScanLine(y);
    for (int x = 0; x < W * 3; ++x) Row[x] = Noise ? uint8_t(Rng()) : uint8_t(0x60 + x % 3 * 0x30);
  }
  TMemoryStream Out;
  if (Jpeg) {
    TJPEGImage J;
    J.Assign(B);
    J.SaveToStream(Out);
  } else {
    TPngImage::SaveBitmapToStream(B, Out);
  }
  return Out.DataString();
}

struct TImageInfo {
  int Width = 0, Height = 0;
  int XPpi = 0;  // pixels per inch where the page shows it
  long Bytes = 0;
};

// The pictures of a PDF as pdfimages lists them: pixel size and stored bytes.
std::vector<TImageInfo> Images(const std::string& File) {
  std::vector<TImageInfo> R;
  std::istringstream In(Shell(Tool("pdfimages") + " -list " + Quote(File)));
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    int Page = 0, Num = 0;
    std::string Type, Size;
    TImageInfo I;
    if (!(L >> Page >> Num >> Type >> I.Width >> I.Height)) continue;
    for (int i = 0; i < 10 && L >> Size; ++i)
      if (i == 7) I.XPpi = std::atoi(Size.c_str());
    const double V = std::stod(Size);
    I.Bytes = long(V * (Size.back() == 'K' ? 1024 : Size.back() == 'M' ? 1048576 : 1));
    R.push_back(I);
  }
  return R;
}

// What a picture costs in the PDF against the original the RTF embeds. Each picture is stored
// once, as a JPEG of its own pixels (the bitmap the page puts it through keeps them), never
// larger than those pixels uncompressed, however large it is shown:
// a PNG of noise costs less than the PNG, a flat one a JPEG's tables more; a JPEG is coded
// again at the engine's quality, which here about doubles it.
TEST(RtfPdfRoad, WhatAPictureCostsAgainstItsOriginal) {
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  struct TCase {
    int W, H;  // the picture's own pixels
    bool Noise, Jpeg;
    int ShownW, ShownH;  // screen pixels (15 twips each)
    double Times;        // the bound: Times the original's size, and 2 KB more
  };
  int No = 0;
  for (const TCase& C : {TCase{300, 200, true, false, 300, 200, 1},
                         TCase{300, 200, true, false, 600, 400, 1},
                         TCase{600, 400, true, false, 300, 200, 1},
                         TCase{300, 200, false, false, 300, 200, 1},
                         TCase{300, 200, true, true, 300, 200, 2.5},
                         TCase{300, 200, false, true, 300, 200, 1}}) {
    const std::string Name = "p" + std::to_string(No++);
    SCOPED_TRACE(Name);
    const std::string Original = Picture(C.W, C.H, C.Noise, C.Jpeg);
    const std::string Body = std::string("{\\pict\\") + (C.Jpeg ? "jpegblip" : "pngblip") +
                             "\\picw" + std::to_string(C.W) + "\\pich" + std::to_string(C.H) +
                             "\\picwgoal" + std::to_string(C.ShownW * 15) + "\\pichgoal" +
                             std::to_string(C.ShownH * 15) + " " + rtf::testing::Hex(Original) +
                             "}\\par";
    ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, Name, Body), Dir / Name), "");
    const auto List = Images(Dir / (Name + ".pdf"));
    ASSERT_EQ(List.size(), 1u);
    EXPECT_LE(List[0].Bytes, long(C.W) * C.H * 3);
    EXPECT_LE(List[0].Bytes, long(C.Times * double(Original.size())) + 2048);
    // The page shows the picture through a bitmap of its own pixels, placed at the size shown.
    EXPECT_EQ(List[0].Width, C.W);
    EXPECT_EQ(List[0].Height, C.H);
    EXPECT_NEAR(List[0].XPpi, 96 * C.W / C.ShownW, 1);
  }
}

// A PNG with transparent pixels reaches the PDF as one opaque picture: its transparent half
// shows the paragraph behind it (white), with no mask stored beside it.
TEST(RtfPdfRoad, ATransparentPictureIsFlattenedOverItsParagraph) {
  if (!HaveTool("pdfimages") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  TBitmap B(200, 100, pf32bit);
  for (int y = 0; y < 100; ++y) {
    uint8_t* Row = B.ScanLine(y);
    for (int x = 0; x < 200; ++x) {
      const bool Opaque = x < 100;
      Row[4 * x] = Row[4 * x + 1] = 0;  // blue and green: none
      Row[4 * x + 2] = Opaque ? 255 : 0;
      Row[4 * x + 3] = Opaque ? 255 : 0;
    }
  }
  TPngImage Png;
  Png.AssignWithAlpha(B);
  TMemoryStream Out;
  Png.SaveToStream(Out);
  const std::string Body = "{\\pict\\pngblip\\picw200\\pich100\\picwgoal3000\\pichgoal1500 " +
                           rtf::testing::Hex(Out.DataString()) + "}\\par";
  ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, "alpha", Body), Dir / "alpha"), "");
  const auto List = Images(Dir / "alpha.pdf");
  ASSERT_EQ(List.size(), 1u) << "one picture, no soft mask";
  EXPECT_EQ(List[0].Width, 200);
  EXPECT_EQ(List[0].Height, 100);
  // The right half, transparent in the file, is white on the page; the left half red.
  Shell(Tool("pdftoppm") + " -r 96 -png -f 1 -l 1 " + Quote(Dir / "alpha.pdf") + " " +
        Quote(Dir / "page"));
  TPngImage Page;
  Page.LoadFromFile(Dir / "page-1.png");
  TBitmap P;
  Page.AssignTo(P);
  // The picture stands at the top left of the text area, at the margins of a file that
  // states none: 1.25 inches from the left, 1 inch from the top.
  const int Left = 120, Top = 96;
  const TColor LeftHalf = P.GetPixel(Left + 50, Top + 50),
               RightHalf = P.GetPixel(Left + 150, Top + 50);
  EXPECT_GT(LeftHalf & 0xFF, 200);
  EXPECT_LT((LeftHalf >> 8) & 0xFF, 60);
  EXPECT_GT(RightHalf & 0xFF, 230);
  EXPECT_GT((RightHalf >> 8) & 0xFF, 230);
  EXPECT_GT((RightHalf >> 16) & 0xFF, 230);
}

// An EMF picture is played into the page as drawing, as Word prints it: no picture is
// stored, its text reads back, its shapes stand where the picture puts them.
TEST(RtfPdfRoad, MetafilePicturesAreDrawnAsVectors) {
  if (!HaveTool("pdfimages") || !HaveTool("pdftoppm") || !HaveTool("pdftotext"))
    GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(clRed);
    C.Pen().SetStyle(psClear);
    C.Rectangle(0, 0, 100, 100);
    C.Brush().SetStyle(bsClear);
    C.Font().SetName("Liberation Sans");
    C.Font().SetSize(12);
    C.Font().SetColor(clBlue);
    C.TextOut(105, 40, u"Vector words");
  }
  const std::string Emf(M.Data().begin(), M.Data().end());
  // 200 x 100 pixels: 52.92 x 26.46 mm, 3000 x 1500 twips.
  const std::string Body = "{\\pict\\emfblip\\picw5292\\pich2646\\picwgoal3000\\pichgoal1500 " +
                           rtf::testing::Hex(Emf) + "}\\par";
  ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, "emf", Body), Dir / "emf"), "");
  EXPECT_TRUE(Images(Dir / "emf.pdf").empty());
  EXPECT_NE(Shell(Tool("pdftotext") + " " + Quote(Dir / "emf.pdf") + " -").find("Vector words"),
            std::string::npos);
  Shell(Tool("pdftoppm") + " -r 96 -png -f 1 -l 1 " + Quote(Dir / "emf.pdf") + " " +
        Quote(Dir / "page"));
  TPngImage Page;
  Page.LoadFromFile(Dir / "page-1.png");
  TBitmap P;
  Page.AssignTo(P);
  const int Left = 120, Top = 96;  // as for the picture above
  EXPECT_EQ(P.GetPixel(Left + 50, Top + 50) & 0xFFFFFF, TColor(clRed));
  EXPECT_EQ(P.GetPixel(Left + 50, Top + 105) & 0xFFFFFF, TColor(clWhite));
}

// Half of a surrogate pair alone (a high half, a low half, a high half at the paragraph's end)
// becomes U+FFFD and its paragraph stays; a whole pair stays the character it makes. A
// paragraph of 100,000 lone halves converts too.
TEST(RtfPdfRoad, LoneSurrogateHalvesKeepTheirParagraph) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  const std::string Body =
      "Alpha \\u-10179?beta\\par Gamma \\u-8704?delta\\par Epsilon \\u-10179?\\u-8704? zeta "
      "\\u-10179?\\par Eta\\par";
  ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, "lone", Body), Dir / "lone"), "");
  const std::string Text =
      Shell(Tool("pdftotext") + " -enc UTF-8 " + Quote(Dir / "lone.pdf") + " -");
  // Each line reads back whole: the letters beside a glyph of a fallback face are measured
  // with their own face, so no gaps open between them.
  for (const char* Line : {"Alpha \uFFFDbeta", "Gamma \uFFFDdelta", "Epsilon \U0001F600 zeta \uFFFD", "Eta"})
    EXPECT_NE(Text.find(Line), std::string::npos) << Line << " in " << Text;
  std::string Many = "Start ";
  for (int I = 0; I < 100000; ++I) Many += "\\u-10179?";
  Many += " end\\par";
  ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, "many", Many), Dir / "many"), "");
  const std::string ManyText = Shell(Tool("pdftotext") + " -enc UTF-8 -l 1 " + Quote(Dir / "many.pdf") + " -");
  EXPECT_NE(ManyText.find("Start"), std::string::npos);
}

// A file whose text stands only in its header and footer converts to a page showing them; a
// file with nothing at all is still refused.
TEST(RtfPdfRoad, HeaderAndFooterAloneMakeAPage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  ASSERT_EQ(app::ConvertRtfToPdf(
                WriteRtf(Dir, "hf", "{\\header Head words\\par}{\\footer Foot words\\par}"),
                Dir / "hf"),
            "");
  const std::string Text = Shell(Tool("pdftotext") + " " + Quote(Dir / "hf.pdf") + " -");
  EXPECT_NE(Text.find("Head words"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Foot words"), std::string::npos) << Text;
  EXPECT_EQ(std::count(Text.begin(), Text.end(), '\f'), 1);  // one page
  EXPECT_THROW(app::ConvertRtfToPdf(WriteRtf(Dir, "none", ""), Dir / "none"), std::exception);
}

// A section break starts a page unless the new section says it goes on (\\sbknone) or
// starts a column.
TEST(RtfPdfRoad, SectionBreaksStartPagesAsTheSectionSays) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  struct TCase {
    const char* Body;
    int Pages;
  };
  int No = 0;
  for (const TCase& C :
       {TCase{"One\\par\\sect Two\\par", 2}, TCase{"One\\par\\sect\\sectd\\sbkpage Two\\par", 2},
        TCase{"One\\par\\sect\\sectd\\sbknone Two\\par", 1},
        TCase{"One\\par\\sect\\sectd\\sbknone Two\\par\\sect\\sectd Three\\par\\sect", 2}}) {
    const std::string Name = "s" + std::to_string(No++);
    ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, Name, C.Body), Dir / Name), "");
    const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(Dir / (Name + ".pdf")));
    const size_t At = Info.find("Pages:");
    ASSERT_NE(At, std::string::npos) << Info;
    EXPECT_EQ(std::stoi(Info.substr(At + 6)), C.Pages) << C.Body;
  }
}

// The leader of a tab stop fills the tab's width with copies of its character; a tab without
// a leader stays blank. A longer tab takes more copies.
TEST(RtfPdfRoad, TabLeadersFillTheTab) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  struct TCase {
    const char* Word;  // the leader's control word, "" for none
    const char* Char;  // what the leader shows, as a pattern
  };
  const TCase Cases[] = {
      {"\\tldot", "\\."}, {"\\tlhyph", "-"},        {"\\tlul", "_"},
      {"\\tleq", "="},    {"\\tlmdot", "\xC2\xB7"}, {"", ""},
  };
  int No = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Word);
    // Two right tabs with the same leader, the second twice as far out as the first.
    const std::string Body = std::string("\\pard\\tqr") + C.Word + "\\tx3600 Ab\\tab 12\\par" +
                             "\\pard\\tqr" + C.Word + "\\tx7200 Cd\\tab 34\\par";
    const std::string Name = "tab" + std::to_string(No++);
    ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, Name, Body), Dir / Name), "");
    const std::string Text = Capture("pdftotext -layout " + Quote(Dir / (Name + ".pdf")) + " -");
    std::smatch M1, M2;
    if (!*C.Word) {
      EXPECT_TRUE(std::regex_search(Text, std::regex("Ab +12"))) << Text;
      EXPECT_TRUE(std::regex_search(Text, std::regex("Cd +34"))) << Text;
      EXPECT_FALSE(std::regex_search(Text, std::regex("[._=-]{3}"))) << Text;
      continue;
    }
    const std::string L = std::string("((?:") + C.Char + " ?)+)";
    ASSERT_TRUE(std::regex_search(Text, M1, std::regex("Ab *" + L + " *12"))) << Text;
    ASSERT_TRUE(std::regex_search(Text, M2, std::regex("Cd *" + L + " *34"))) << Text;
    auto Count = [&](const std::string& S) {
      const std::regex One(C.Char);
      return std::distance(std::sregex_iterator(S.begin(), S.end(), One), std::sregex_iterator());
    };
    const auto N1 = Count(M1[1].str()), N2 = Count(M2[1].str());
    EXPECT_GE(N1, 5) << Text;
    // The second tab is about 2.5 inches longer: it takes clearly more copies.
    EXPECT_GT(N2, N1 + N1 / 2) << Text;
    // Every copy lies inside its tab: after the text before it, before the text after it.
    const std::string Box = Capture("pdftotext -bbox " + Quote(Dir / (Name + ".pdf")) + " -");
    const std::regex Word(
        "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    std::map<std::string, std::pair<double, double>> At;
    std::vector<std::pair<double, double>> Leaders;
    for (auto It = std::sregex_iterator(Box.begin(), Box.end(), Word); It != std::sregex_iterator();
         ++It) {
      const std::pair<double, double> X{std::stod((*It)[1]), std::stod((*It)[2])};
      if (std::regex_match((*It)[3].str(), std::regex(L)))
        Leaders.push_back(X);
      else
        At[(*It)[3].str()] = X;
    }
    ASSERT_EQ(Leaders.size(), 2u) << Box;
    ASSERT_EQ(At.count("Ab") + At.count("12") + At.count("Cd") + At.count("34"), 4u) << Box;
    EXPECT_GE(Leaders[0].first, At["Ab"].second);
    EXPECT_LE(Leaders[0].second, At["12"].first);
    EXPECT_GE(Leaders[1].first, At["Cd"].second);
    EXPECT_LE(Leaders[1].second, At["34"].first);
  }
}

}  // namespace

// A document whose lines run down past the 32-bit range of the layout's device pixels (9,600
// to the inch: about 223,000 inches): one-letter paragraphs of an exact line height of 9.65
// inches, so that a page holds one line and the fewest lines reach the range (about 23,100).
// Every line keeps a place below the one before it, so each takes a page of its own, in
// order, to the last; none is piled onto another's page.
TEST(RtfPdfRoad, LinesPastTheThirtyTwoBitRangeEachTakeAPageInOrder) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  constexpr int N = 24000;
  std::string Body = "\\sl-13900\\slmult0 ";
  std::string Expected;
  for (int i = 0; i < N; ++i) {
    const char Letter = char('A' + i % 26);
    Body += std::string(1, Letter) + "\\par ";
    Expected += std::string(1, Letter) + "\n\n\f";
  }
  ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, "long", Body), Dir / "long"), "");
  // Page by page (form feeds end the pages): each holds its own letter and nothing else.
  const std::string Text = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Dir / "long.pdf") + " -");
  EXPECT_EQ(std::count(Text.begin(), Text.end(), '\f'), N);
  if (Text != Expected) {
    size_t At = 0;
    while (At < Text.size() && At < Expected.size() && Text[At] == Expected[At]) ++At;
    ADD_FAILURE() << "the pages differ from page " << std::count(Text.begin(), Text.begin() + At, '\f') + 1
                  << ": " << Text.substr(At, 40);
  }
}

// Paragraphs that ask for more room than a page holds: the largest space before or after, an
// exact or at-least line height of the largest value or taller than the page (20,000 twips),
// and both with an empty paragraph between letters. Each letter takes a page of its own, in
// order, and shows on it: its line stands inside the page's text area, however much of the
// space above it the page cannot hold.
TEST(RtfPdfRoad, ParagraphsOfSpacingTallerThanThePageShowOnAPageEach) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const std::vector<std::string> Spacings = {
      "\\sb2147483647",           "\\sa2147483647",         "\\sb2147483647\\sa2147483647",
      "\\sl-2147483647\\slmult0", "\\sl2147483647\\slmult0", "\\sl-20000\\slmult0",
      "\\sb2147483647\\sa2147483647\\sl-20000\\slmult0"};
  constexpr int N = 12;
  for (size_t c = 0; c < Spacings.size(); ++c) {
    SCOPED_TRACE(Spacings[c]);
    TTempDir Dir;
    std::string Body, Expected;
    for (int i = 0; i < N; ++i) {
      const char Letter = char('A' + i);
      Body += "\\pard" + Spacings[c] + " " + std::string(1, Letter) + "\\par ";
      Expected += std::string(1, Letter) + "\n\n\f";
    }
    const std::string Name = "spacing" + std::to_string(c);
    ASSERT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, Name, Body), Dir / Name), "");
    const std::string Pdf = Dir / (Name + ".pdf");
    EXPECT_EQ(Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Pdf) + " -"), Expected);
    // Every letter stands between the page's top and bottom margins (one inch each on a
    // Letter page, 792 points high).
    const std::string Boxes = Capture(Tool("pdftotext") + " -bbox " + Quote(Pdf) + " -");
    const std::regex Word("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">");
    int Words = 0;
    for (std::sregex_iterator It(Boxes.begin(), Boxes.end(), Word), End; It != End; ++It, ++Words) {
      EXPECT_GE(std::stod((*It)[1]), 72.0 - 0.5);
      EXPECT_LE(std::stod((*It)[2]), 792.0 - 72.0 + 0.5);
    }
    EXPECT_EQ(Words, N);
  }
}

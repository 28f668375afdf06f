// Laid-out Word pages through the converter: to PDF (page count and size, structure, text
// read back, rendering), to text (the paragraphs' text), a page recorded into a metafile
// and played back beside the same page drawn straight onto a bitmap, and the same content
// beside LibreOffice's conversion of it (words on each line, page count, word positions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "WordModelBuilder.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/CodePages.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;
using namespace vellumo::testsupport;

const std::vector<std::u16string>& Sentences() {
  static const std::vector<std::u16string> S = {
      u"The quick brown fox jumps over the lazy dog while the farmer watches from the porch.",
      u"Pack my box with five dozen liquor jugs, said the grocer to his patient assistant.",
      u"How vexingly quick daft zebras jump across the meadow when the evening light fades.",
      u"Sphinx of black quartz, judge my vow, and tell the travellers where the road ends."};
  return S;
}

std::u16string Paragraph(int32_t I) {
  std::u16string P;
  for (int K = 0; K < 4; ++K) P += Sentences()[(I + K) % 4] + u" ";
  P.pop_back();
  return P;
}

// Liberation Serif 12, no spacing between paragraphs except 12 after, left or justified.
void BuildReport(TWordModel& M) {
  TkvSection* S = M.Section();
  M.AddTo(S->DefaultPageFooter.get(),
          TWordModel::MakePara({TWordModel::Run(u"Page "), TWordModel::Field(u"PAGE"),
                                TWordModel::Run(u" of "), TWordModel::Field(u"NUMPAGES")}));
  S->PageMargin->Footer = 48;
  const TRunStyle Serif{"Liberation Serif", 12};
  for (int32_t I = 0; I < 14; ++I)
    M.Para(
        Paragraph(I),
        [I](TkvParagraphProperties& P) {
          P.SpaceAfter = 16;
          if (I % 2) P.SetHAlignment(haJustify);
        },
        Serif);
}

// One paragraph over twelve pages, each page "Page N of M" in its own runs and fields and
// a page break after it.
void BuildPagesInOneParagraph(TWordModel& M) {
  auto* P = new TkvParagraph();
  for (int32_t I = 0; I < 12; ++I) {
    P->Add(TWordModel::Run(u"Page "));
    P->Add(TWordModel::Field(u"PAGE"));
    P->Add(TWordModel::Run(u" of "));
    P->Add(TWordModel::Field(u"NUMPAGES"));
    if (I + 1 < 12) P->Add(TWordModel::Run(u"\f"));
  }
  M.Para(P);
}

// Letter pages, a 96-pixel (72-point) right margin, a right-aligned header of words and a
// PAGE field, twelve pages of one line each.
constexpr int32_t kHeaderPageWidth = 816, kHeaderRightMargin = 96;
void BuildRightHeader(TWordModel& M) {
  TkvSection* S = M.Section();
  S->PageWidth = kHeaderPageWidth;
  S->PageMargin->Left = 96;
  S->PageMargin->Right = kHeaderRightMargin;
  // A right-aligned header, and a header whose text after a tab is right-aligned at a stop
  // at the margin (the width a tab aligns is measured with the paragraph).
  M.AddTo(S->DefaultPageHeader.get(),
          TWordModel::MakePara({TWordModel::Run(u"The annual report of the society, page "),
                                TWordModel::Field(u"PAGE")},
                               [](TkvParagraphProperties& P) { P.SetHAlignment(haRight); }));
  M.AddTo(S->DefaultPageHeader.get(),
          TWordModel::MakePara({TWordModel::Run(u"Minutes\tof the meeting, sheet "),
                                TWordModel::Field(u"PAGE")},
                               [](TkvParagraphProperties& P) {
                                 auto T = std::make_unique<TkvTab>();
                                 T->Position = kHeaderPageWidth - 96 - kHeaderRightMargin;
                                 T->TabStopValue = tsvEnd;
                                 P.GetTabs().push_back(std::move(T));
                               }));
  for (int32_t I = 0; I < 12; ++I)
    M.Para(u"Body of page " + std::u16string(1, u'a' + I) + (I + 1 < 12 ? u"\f" : u""));
}

// Letter pages with 72-point side margins; a header paragraph of words wrapping over a few
// lines with "Page N of M" (PAGE and NUMPAGES fields) in its middle, aligned as AAlign; 105
// pages of one body line each, so that the number grows a digit on pages 10 and 100.
constexpr int32_t kFieldHeaderPages = 105;
const char16_t* const kFieldHeaderBefore =
    u"Minutes of the annual general meeting of the society held in the town hall, with the "
    u"reports of the treasurer and of the secretary, ";
const char16_t* const kFieldHeaderAfter =
    u" and the members present at the meeting, the apologies received and the motions "
    u"carried by a show of hands at the end of the evening.";
void BuildFieldHeader(TWordModel& M, TkvHAlignment AAlign) {
  TkvSection* S = M.Section();
  S->PageWidth = kHeaderPageWidth;
  S->PageMargin->Left = 96;
  S->PageMargin->Right = kHeaderRightMargin;
  // The count as the file kept it, as Word saves it: the room the final count takes.
  TkvField* Count = TWordModel::Field(u"NUMPAGES");
  static_cast<TkvTextitem*>(Count->Result().at(0)->GetItem(0))->SetText(u"105");
  M.AddTo(S->DefaultPageHeader.get(),
          TWordModel::MakePara({TWordModel::Run(kFieldHeaderBefore), TWordModel::Run(u"Page "),
                                TWordModel::Field(u"PAGE"), TWordModel::Run(u" of "), Count,
                                TWordModel::Run(kFieldHeaderAfter)},
                               [AAlign](TkvParagraphProperties& P) { P.SetHAlignment(AAlign); }));
  for (int32_t I = 1; I <= kFieldHeaderPages; ++I) {
    const std::string N = std::to_string(I);
    M.Para(u"Body text " + std::u16string(N.begin(), N.end()) +
           (I < kFieldHeaderPages ? u"\f" : u""));
  }
}

class WordPdfTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTestWordDocument();
    TestModels()["report"] = BuildReport;
    TestModels()["pagesinone"] = BuildPagesInOneParagraph;
    TestModels()["rightheader"] = BuildRightHeader;
    TestModels()["fieldheaderright"] = [](TWordModel& M) { BuildFieldHeader(M, haRight); };
    TestModels()["fieldheadercentre"] = [](TWordModel& M) { BuildFieldHeader(M, haCenter); };
    TestModels()["fieldheaderjustified"] = [](TWordModel& M) { BuildFieldHeader(M, haJustify); };
  }
  std::string ModelFile(const std::string& Name) {
    const std::string Path = Dir / (Name + ".wordtest");
    WriteFileBytes(Path, std::vector<uint8_t>(Name.begin(), Name.end()));
    return Path;
  }
  TTempDir Dir;
};

TEST_F(WordPdfTest, ThroughTheConverterToPdfAndText) {
  if (!HaveTool("pdfinfo") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(ModelFile("report"), ".pdf", Dir.Path(), "report", ""));
  const std::string Pdf = Dir / "report.pdf";
  const int Pages = PdfPageCount(Pdf);
  ASSERT_GE(Pages, 2);
  const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(Pdf));
  EXPECT_NE(Info.find("612 x 792 pts (letter)"), std::string::npos) << Info;
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Pdf)));
  const std::vector<std::string> Texts = PageTexts(Pdf);
  ASSERT_EQ(static_cast<int>(Texts.size()), Pages);
  for (int I = 0; I < Pages; ++I)
    EXPECT_NE(Texts[I].find("Page " + std::to_string(I + 1) + " of " + std::to_string(Pages)),
              std::string::npos)
        << Texts[I];
  EXPECT_NE(Texts[0].find("quick brown fox"), std::string::npos);
  const std::vector<TRaster> R = RenderPages(Pdf, Dir.Path(), 30);
  ASSERT_EQ(static_cast<int>(R.size()), Pages);
  EXPECT_FALSE(IsBlank(R[0]));

  // The text output reads the paragraphs of each page.
  TkvDocumentConverter T;
  ASSERT_TRUE(T.ConvertToFile(ModelFile("report"), ".txt", Dir.Path(), "report", "1"));
  const std::vector<uint8_t> Bytes = ReadFileBytes(Dir / "report.txt");
  const std::string Txt(Bytes.begin(), Bytes.end());
  EXPECT_NE(Txt.find("Page 1\r\n"), std::string::npos);
  EXPECT_NE(Txt.find("The quick brown fox jumps over the lazy dog"), std::string::npos) << Txt;
}

// A paragraph going on over many pages takes each page's number on that page: its fields
// are found once, and a number of as many digits as the last is not measured again with the
// whole paragraph, yet every page reads its own number and the count.
TEST_F(WordPdfTest, PageFieldsOfAParagraphOverManyPages) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler missing";
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(ModelFile("pagesinone"), ".pdf", Dir.Path(), "pages", ""));
  const std::vector<std::string> Texts = PageTexts(Dir / "pages.pdf");
  ASSERT_EQ(Texts.size(), 12u);
  for (size_t I = 0; I < Texts.size(); ++I)
    EXPECT_EQ(SingleSpaced(Texts[I]), "Page " + std::to_string(I + 1) + " of 12")
        << "page " << I + 1;
}

// A right-aligned header whose PAGE field grows a digit (page 9 to 10) ends at the right
// margin on each page: measured again when the number changes width, not pushed past the
// margin, and not left short of it on the pages where it keeps its width (11, 12). The page
// rendered at 72 dpi (a pixel a point) has ink just inside the margin in the header's band
// and none just outside it.
TEST_F(WordPdfTest, RightAlignedHeaderPageNumberEndsAtTheMargin) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler missing";
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(ModelFile("rightheader"), ".pdf", Dir.Path(), "header", ""));
  const std::string Pdf = Dir / "header.pdf";
  const double Margin = (kHeaderPageWidth - kHeaderRightMargin) * 0.75;  // points
  // Pages 8 to 12: a digit, then two digits measured anew (10), then kept (11, 12).
  std::map<int, std::vector<TPageWord>> Words;
  for (int Page = 8; Page <= 12; ++Page) Words[Page] = PageWords(Pdf, Page);
  std::map<int, double> SocietyLeft, MeetingLeft;
  for (auto& [Page, W] : Words) {
    SCOPED_TRACE("page " + std::to_string(Page));
    const TPageWord* N = FindWord(W, std::to_string(Page));
    const TPageWord* Society = FindWord(W, "society,");
    const TPageWord* Sheet = FindWord(W, std::to_string(Page), 1);
    const TPageWord* Meeting = FindWord(W, "meeting,");
    ASSERT_NE(N, nullptr);
    ASSERT_NE(Society, nullptr);
    ASSERT_NE(Sheet, nullptr);
    ASSERT_NE(Meeting, nullptr);
    EXPECT_NEAR(N->XMax, Margin, 1.5);
    EXPECT_NEAR(Sheet->XMax, Margin, 1.5);
    SocietyLeft[Page] = Society->XMin;
    MeetingLeft[Page] = Meeting->XMin;
  }
  // The words before the number move left by a digit's width from page 10 on, and stay.
  EXPECT_NEAR(SocietyLeft[8], SocietyLeft[9], 0.5);
  EXPECT_GT(SocietyLeft[9] - SocietyLeft[10], 4.0);
  EXPECT_NEAR(SocietyLeft[10], SocietyLeft[12], 0.5);
  EXPECT_NEAR(MeetingLeft[8], MeetingLeft[9], 0.5);
  EXPECT_GT(MeetingLeft[9] - MeetingLeft[10], 4.0);
  EXPECT_NEAR(MeetingLeft[10], MeetingLeft[12], 0.5);
  const std::vector<TRaster> R = RenderPages(Pdf, Dir.Path(), 72);
  ASSERT_EQ(R.size(), 12u);
  for (int Page : {9, 10, 11}) {
    SCOPED_TRACE("page " + std::to_string(Page));
    const TPageWord* N = FindWord(Words[Page], std::to_string(Page));
    ASSERT_NE(N, nullptr);
    const TRaster& P = R[size_t(Page - 1)];
    auto InkInColumns = [&](int X0, int X1) {
      int Ink = 0;
      for (int Y = int(N->YMin); Y <= int(N->YMax) && Y < P.Height; ++Y)
        for (int X = std::max(0, X0); X <= X1 && X < P.Width; ++X) {
          const uint8_t* Px = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
          if (Px[0] < 128 && Px[1] < 128 && Px[2] < 128) ++Ink;
        }
      return Ink;
    };
    EXPECT_GT(InkInColumns(int(Margin) - 6, int(Margin)), 0);
    EXPECT_EQ(InkInColumns(int(Margin) + 2, int(Margin) + 40), 0);
  }
}

// A header whose page number and count change on every page, in a paragraph of a few lines
// right-aligned, centred or justified: every page reads its own number and the count, and
// no word is drawn over the next or past the margins, also where the number grows a digit
// (pages 10 and 100) and the paragraph is laid out again; on the pages between, whose
// numbers measure as the last, the lines break after the same words and stand where they
// did on the first page of as many digits.
TEST_F(WordPdfTest, HeaderPageFieldsOnEveryPageOfAnAlignedParagraph) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler missing";
  const double Left = 96 * 0.75, Right = (kHeaderPageWidth - kHeaderRightMargin) * 0.75;
  const std::string Count = std::to_string(kFieldHeaderPages);
  auto Utf8 = [](const char16_t* S) {
    std::string R;
    for (; *S; ++S) R += char(*S);
    return R;
  };
  for (const char* Model : {"fieldheaderright", "fieldheadercentre", "fieldheaderjustified"}) {
    SCOPED_TRACE(Model);
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(ModelFile(Model), ".pdf", Dir.Path(), Model, ""));
    const std::string Pdf = Dir / (std::string(Model) + ".pdf");
    const std::vector<std::string> Texts = PageTexts(Pdf);
    ASSERT_EQ(Texts.size(), size_t(kFieldHeaderPages));
    // The first word of each header line and where the line begins and ends, on the first
    // page whose number has as many digits (1, 10, 100): laid out anew there, the lines of
    // the pages after it stand as they do.
    std::vector<std::string> FirstWords;
    std::vector<std::pair<double, double>> FirstExtents;
    for (int Page = 1; Page <= kFieldHeaderPages; ++Page) {
      SCOPED_TRACE("page " + std::to_string(Page));
      const std::string N = std::to_string(Page);
      EXPECT_EQ(SingleSpaced(Texts[size_t(Page - 1)]),
                SingleSpaced(Utf8(kFieldHeaderBefore) + "Page " + N + " of " + Count +
                             Utf8(kFieldHeaderAfter) + " Body text " + N));
      // The header's lines: its words grouped by their top, above the body's line.
      const std::vector<TPageWord> W = PageWords(Pdf, Page);
      const TPageWord* Body = FindWord(W, "Body");
      ASSERT_NE(Body, nullptr);
      std::map<int, std::vector<TPageWord>> Lines;
      for (const TPageWord& X : W)
        if (X.YMax <= Body->YMin) Lines[int(std::lround(X.YMin))].push_back(X);
      ASSERT_GE(Lines.size(), 2u);
      std::vector<std::string> First;
      std::vector<std::pair<double, double>> Extents;
      for (auto& [Top, L] : Lines) {
        std::sort(L.begin(), L.end(),
                  [](const TPageWord& A, const TPageWord& B) { return A.XMin < B.XMin; });
        First.push_back(L.front().Text);
        Extents.emplace_back(L.front().XMin, L.back().XMax);
        // No word drawn over the next: a number wider than its room would be.
        for (size_t I = 1; I < L.size(); ++I)
          EXPECT_GT(L[I].XMin - L[I - 1].XMax, 1.0) << L[I - 1].Text << " " << L[I].Text;
        // Within the margins (a line's trailing blank may stand at the right one).
        EXPECT_GT(L.front().XMin, Left - 0.5);
        EXPECT_LT(L.back().XMax, Right + 0.5);
      }
      if (Page == 1 || Page == 10 || Page == 100) {
        FirstWords = First;
        FirstExtents = Extents;
        continue;
      }
      ASSERT_EQ(First, FirstWords);
      // Each line stands where that page's did: it ends there (right), its middle is there
      // (centred), it begins there and, but for the last, ends there (justified).
      for (size_t K = 0; K < Extents.size(); ++K) {
        SCOPED_TRACE("line " + std::to_string(K + 1));
        const auto [Start, End] = Extents[K];
        const auto [Start1, End1] = FirstExtents[K];
        if (std::string(Model) == "fieldheaderright") {
          EXPECT_NEAR(End, End1, 0.5);
        } else if (std::string(Model) == "fieldheadercentre") {
          EXPECT_NEAR((Start + End) / 2, (Start1 + End1) / 2, 1.0);
        } else {
          EXPECT_NEAR(Start, Start1, 0.5);
          if (K + 1 < Extents.size()) EXPECT_NEAR(End, End1, 0.5);
        }
      }
    }
  }
}

TEST_F(WordPdfTest, MetafilePlaybackMatchesDirectDrawing) {
  TWordModel M;
  BuildReport(M);
  TkvTable* Tb = M.Table(3, {200, 200}, [](int32_t R, int32_t C) {
    return std::u16string(u"cell ") + std::u16string(1, u'1' + R) + std::u16string(1, u'a' + C);
  });
  (void)Tb;
  auto Pages = M.Layout();
  ASSERT_FALSE(Pages.empty());
  TkvWordPage& P = *Pages[0];
  const int32_t W = 816, H = 1056;
  TBitmap Direct(W, H);
  DrawWordPage(P, Direct.Canvas(), W, H);
  TMetafile Mf;
  Mf.SetWidth(W);
  Mf.SetHeight(H);
  {
    TMetafileCanvas MC(Mf);
    DrawWordPage(P, MC, W, H);
    MC.Close();
  }
  TBitmap Played(W, H);
  Played.Canvas().FillColorRect(TRect(0, 0, W, H), clWhite);
  PlayMetafile(Mf, Played.Canvas(), TRect(0, 0, W, H));
  int64_t Differ = 0, Ink = 0;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const TColor A = Direct.GetPixel(X, Y), B = Played.GetPixel(X, Y);
      Ink += (A & 0xFF) < 128;
      int D = 0;
      for (int Sh : {0, 8, 16})
        D = std::max(D, std::abs(int((A >> Sh) & 0xFF) - int((B >> Sh) & 0xFF)));
      Differ += D > 64;
    }
  EXPECT_GT(Ink, 2000) << "the page shows its text";
  EXPECT_LT(double(Differ) / (W * H), 0.005) << Differ << " pixels differ";
}

// ---------------------------------------------------------------- sizes and margins

const int32_t kSizes[] = {8, 9, 10, 11, 13, 15, 22};

// For each size: a justified paragraph, then a right-aligned line naming the size.
void BuildSizes(TWordModel& M) {
  for (size_t I = 0; I < std::size(kSizes); ++I) {
    const TRunStyle Style{"Liberation Sans", kSizes[I]};
    M.Para(
        Paragraph(static_cast<int32_t>(I)),
        [](TkvParagraphProperties& P) { P.SetHAlignment(haJustify); }, Style);
    std::u16string Right = u"Right ";
    for (char C : std::to_string(kSizes[I])) Right += char16_t(C);
    M.Para(
        Right, [](TkvParagraphProperties& P) { P.SetHAlignment(haRight); }, Style);
  }
}

// Text prints at the size it has (whole points are never rounded to whole pixels: 11
// points would print at 11.25), and what is drawn spans what the layout measured: justified
// lines and right-aligned lines end at the right margin (540 points on Letter with one-inch
// margins) within a pixel.
TEST_F(WordPdfTest, TextPrintsAtItsSizeAndEndsAtTheMargin) {
  if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  TestModels()["sizes"] = BuildSizes;
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(ModelFile("sizes"), ".pdf", Dir.Path(), "sizes", ""));
  const std::string Pdf = Dir / "sizes.pdf";
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(Pdf) + " " +
                       Quote(Dir / "qdf.pdf")));
  const std::vector<uint8_t> Bytes = ReadFileBytes(Dir / "qdf.pdf");
  const std::string Content(Bytes.begin(), Bytes.end());
  std::set<std::string> Sizes;
  const std::regex Tf(R"(/F[0-9]+ ([0-9.]+) Tf)");
  for (auto It = std::sregex_iterator(Content.begin(), Content.end(), Tf);
       It != std::sregex_iterator(); ++It)
    Sizes.insert((*It)[1].str());
  std::set<std::string> Expected;
  for (int32_t S : kSizes) Expected.insert(std::to_string(S) + ".0000");
  EXPECT_EQ(Sizes, Expected);

  // Lines with their right ends, in reading order.
  struct TEnd {
    std::string First;
    double Right = 0;
  };
  std::vector<TEnd> Lines;
  const std::string Xml = Shell(Tool("pdftotext") + " -bbox-layout " + Quote(Pdf) + " -");
  const std::regex LineTag(R"re(<line xMin="[0-9.]+" yMin="[0-9.]+" xMax="([0-9.]+)")re");
  const std::regex Word(R"re(<word [^>]*>([^<]*)</word>)re");
  std::istringstream In(Xml);
  std::string L;
  std::smatch Mt;
  while (std::getline(In, L)) {
    if (std::regex_search(L, Mt, LineTag)) {
      Lines.push_back(TEnd{"", std::atof(Mt[1].str().c_str())});
    } else if (!Lines.empty() && Lines.back().First.empty() && std::regex_search(L, Mt, Word)) {
      Lines.back().First = Mt[1].str();
    }
  }
  ASSERT_GT(Lines.size(), 2 * std::size(kSizes));
  int RightLines = 0, FullLines = 0;
  for (size_t I = 0; I < Lines.size(); ++I) {
    SCOPED_TRACE("line " + std::to_string(I) + " starting " + Lines[I].First);
    EXPECT_LE(Lines[I].Right, 540.75);
    const bool IsRight = Lines[I].First == "Right";
    // A justified paragraph's last line is left-aligned: it is the one before "Right".
    const bool LastOfJustified = !IsRight && I + 1 < Lines.size() && Lines[I + 1].First == "Right";
    if (LastOfJustified) continue;
    EXPECT_NEAR(Lines[I].Right, 540, 0.75);
    (IsRight ? RightLines : FullLines)++;
  }
  EXPECT_EQ(RightLines, static_cast<int>(std::size(kSizes)));
  EXPECT_GT(FullLines, static_cast<int>(std::size(kSizes)));
}

// ---------------------------------------------------------------- beside LibreOffice

std::string XmlEscape(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) {
    if (C == u'&')
      R += "&amp;";
    else if (C == u'<')
      R += "&lt;";
    else
      R += char(C);
  }
  return R;
}

// A Flat ODT document on Letter with one-inch margins in 12-point Liberation Serif,
// hyphenation and kerning off, with the given paragraph styles and body.
std::string LetterFodt(const std::string& AStyles, const std::string& ABody) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/></office:font-face-decls>
<office:styles>
 <style:default-style style:family="paragraph">
  <style:paragraph-properties fo:hyphenation-ladder-count="no-limit" style:line-break="normal"/>
  <style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt" fo:hyphenate="false" style:letter-kerning="false"/>
 </style:default-style>
</office:styles>
<office:automatic-styles>
)" + AStyles +
         R"( <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in" fo:margin-left="1in" fo:margin-right="1in" fo:margin-top="1in" fo:margin-bottom="1in"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
)" + ABody +
         "</office:text></office:body></office:document>\n";
}

// The report's body as a Flat ODT: Letter, one-inch margins, Liberation Serif 12, 12 points
// after each paragraph, hyphenation and kerning off.
std::string ReportFodt() {
  std::string Body;
  for (int32_t I = 0; I < 14; ++I)
    Body += std::string("<text:p text:style-name=\"") + (I % 2 ? "J" : "L") + "\">" +
            XmlEscape(Paragraph(I)) + "</text:p>\n";
  return LetterFodt(
      R"( <style:style style:name="L" style:family="paragraph"><style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="12pt" fo:text-align="start"/></style:style>
 <style:style style:name="J" style:family="paragraph"><style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="12pt" fo:text-align="justify"/></style:style>
)",
      Body);
}

// Body lines of a PDF as their words, with the first word's position (points), from
// pdftotext -bbox-layout; lines holding "Page" (the footer) are left out.
struct TLine {
  std::string Words;
  double X = 0, Y = 0;
  int Page = 0;
};
std::vector<TLine> BodyLines(const std::string& Pdf) {
  const std::string Xml = Shell(Tool("pdftotext") + " -bbox-layout " + Quote(Pdf) + " -");
  std::vector<TLine> R;
  int Page = 0;
  std::istringstream In(Xml);
  std::string L;
  TLine Cur;
  bool InLine = false;
  const std::regex Word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  while (std::getline(In, L)) {
    if (L.find("<page ") != std::string::npos) ++Page;
    if (L.find("<line") != std::string::npos) {
      Cur = TLine();
      Cur.Page = Page;
      InLine = true;
    } else if (L.find("</line>") != std::string::npos) {
      InLine = false;
      if (!Cur.Words.empty() && Cur.Words.rfind("Page ", 0) != 0) R.push_back(Cur);
    } else if (InLine) {
      std::smatch M;
      if (std::regex_search(L, M, Word)) {
        if (Cur.Words.empty()) {
          Cur.X = std::atof(M[1].str().c_str());
          Cur.Y = std::atof(M[2].str().c_str());
        }
        Cur.Words += (Cur.Words.empty() ? "" : " ") + M[3].str();
      }
    }
  }
  return R;
}

TEST_F(WordPdfTest, BesideLibreOffice) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext") || !HaveTool("pdftoppm"))
    GTEST_SKIP() << "LibreOffice or poppler missing";
  // Ours, with the footer left out of the comparison by the "Page" filter.
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(ModelFile("report"), ".pdf", Dir.Path(), "ours", ""));
  {
    std::ofstream F(Dir / "peer.fodt");
    F << ReportFodt();
  }
  Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
        Dir.Path() + "/profile --headless --convert-to pdf peer.fodt >/dev/null 2>&1");
  const std::string Peer = Dir / "peer.pdf";
  ASSERT_TRUE(std::filesystem::exists(Peer)) << "LibreOffice wrote no PDF";
  const std::vector<TLine> Ours = BodyLines(Dir / "ours.pdf"), Theirs = BodyLines(Peer);
  EXPECT_EQ(PdfPageCount(Dir / "ours.pdf"), PdfPageCount(Peer));
  ASSERT_FALSE(Theirs.empty());
  // Lines are compared in order; a line that breaks elsewhere shifts the rest of its
  // paragraph, so the share of equal lines is the measure (stated: at least 80%).
  size_t Same = 0, Near = 0, SameOnFirst = 0;
  const size_t N = std::min(Ours.size(), Theirs.size());
  for (size_t I = 0; I < N; ++I) {
    if (Ours[I].Words != Theirs[I].Words) continue;
    ++Same;
    // Positions are compared on page 1: where a page ends differs by a line, which moves
    // every line of the next page.
    if (Ours[I].Page != 1 || Theirs[I].Page != 1) continue;
    ++SameOnFirst;
    // Word positions within 4 points across and, down the page, 6 points plus 3% of the
    // distance from the top margin: our lines advance by whole pixels (18 for this font,
    // 13.5 points), LibreOffice's by the font's exact 13.8 points.
    if (std::abs(Ours[I].X - Theirs[I].X) <= 4 &&
        std::abs(Ours[I].Y - Theirs[I].Y) <= 6 + 0.03 * std::max(0.0, Theirs[I].Y - 72))
      ++Near;
  }
  EXPECT_EQ(Ours.size(), Theirs.size());
  EXPECT_GE(Same * 10, Theirs.size() * 8) << Same << " of " << Theirs.size() << " lines equal";
  EXPECT_GE(Near * 10, SameOnFirst * 9) << Near << " of " << SameOnFirst << " equal lines in place";
  // The pages at 50 dpi: a loose likeness (PSNR at least 12 dB; the pitch difference above
  // moves the lower lines by up to a line).
  const TRaster A = RenderPage(Dir / "ours.pdf", 1, Dir.Path(), 50);
  const TRaster B = RenderPage(Peer, 1, Dir.Path(), 50);
  ASSERT_EQ(A.Width, B.Width);
  ASSERT_EQ(A.Height, B.Height);
  double Mse = 0;
  for (size_t I = 0; I < A.Rgb.size(); ++I) {
    const double D = double(A.Rgb[I]) - double(B.Rgb[I]);
    Mse += D * D;
  }
  Mse /= double(A.Rgb.size());
  const double Psnr = Mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / Mse);
  EXPECT_GE(Psnr, 12.0);
  std::cout << "lines equal " << Same << "/" << Theirs.size() << ", in place " << Near << "/"
            << SameOnFirst << ", PSNR " << Psnr << " dB\n";
}

// A table of contents: entries whose page numbers an end tab stop at the right margin
// aligns, with dot leaders. Each number stays on its entry's line, at the margin, as in
// LibreOffice's PDF of the same entries.
const char* const kTocEntries[] = {
    "Introduction and the purpose of this report\t1",
    "Chapter One: where the measurements were taken and how\t3",
    "Chapter Two: what the measurements show about the bridge\t12",
    "Appendix: the tables of every reading from the survey\t128"};

void BuildToc(TWordModel& M) {
  for (const char* E : kTocEntries)
    M.Para(Utf8ToWide(E), [](TkvParagraphProperties& P) {
      auto T = std::make_unique<TkvTab>();
      T->Position = 624;  // 6.5 inches: the right margin of Letter with one-inch margins
      T->TabStopValue = tsvEnd;
      T->LeadingChar = tscDot;
      P.GetTabs().push_back(std::move(T));
      P.SpaceAfter = 8;
    }, TRunStyle{"Liberation Serif", 12});
}

std::string TocFodt() {
  std::string Body;
  for (const char* E : kTocEntries) {
    std::string T = E;
    const size_t Tab = T.find('\t');
    Body += "<text:p text:style-name=\"T\">" + XmlEscape(Utf8ToWide(T.substr(0, Tab))) +
            "<text:tab/>" + XmlEscape(Utf8ToWide(T.substr(Tab + 1))) + "</text:p>\n";
  }
  return LetterFodt(
      R"( <style:style style:name="T" style:family="paragraph"><style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="6pt"><style:tab-stops><style:tab-stop style:position="6.5in" style:type="right" style:leader-style="dotted" style:leader-text="."/></style:tab-stops></style:paragraph-properties></style:style>
)",
      Body);
}

TEST_F(WordPdfTest, TableOfContentsBesideLibreOffice) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext"))
    GTEST_SKIP() << "LibreOffice or poppler missing";
  TestModels()["toc"] = BuildToc;
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(ModelFile("toc"), ".pdf", Dir.Path(), "ours", ""));
  {
    std::ofstream F(Dir / "peer.fodt");
    F << TocFodt();
  }
  Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
        Dir.Path() + "/profile --headless --convert-to pdf peer.fodt >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(Dir / "peer.pdf")) << "LibreOffice wrote no PDF";
  // The words of each line, and where its last word (the page number) ends.
  auto Entries = [&](const std::string& Pdf) {
    const std::string Xml = Shell(Tool("pdftotext") + " -bbox-layout " + Quote(Pdf) + " -");
    std::vector<std::pair<std::string, double>> R;
    const std::regex Word(R"re(<word xMin="[0-9.]+" yMin="[0-9.]+" xMax="([0-9.]+)"[^>]*>([^<]*)</word>)re");
    std::istringstream In(Xml);
    std::string L;
    while (std::getline(In, L)) {
      if (L.find("<line") != std::string::npos) R.push_back({"", 0});
      std::smatch M;
      if (R.empty() || !std::regex_search(L, M, Word)) continue;
      // Leader dots are no word (they may be joined to the number).
      const std::string W = M[2].str();
      const size_t Start = W.find_first_not_of('.');
      if (Start == std::string::npos) continue;
      R.back().first += (R.back().first.empty() ? "" : " ") + W.substr(Start);
      R.back().second = std::stod(M[1].str());
    }
    return R;
  };
  const auto Ours = Entries(Dir / "ours.pdf"), Theirs = Entries(Dir / "peer.pdf");
  ASSERT_EQ(Theirs.size(), std::size(kTocEntries));
  ASSERT_EQ(Ours.size(), Theirs.size()) << "one line per entry";
  for (size_t I = 0; I < Ours.size(); ++I) {
    const std::string Number = std::string(kTocEntries[I]).substr(std::string(kTocEntries[I]).find('\t') + 1);
    EXPECT_EQ(Ours[I].first.substr(Ours[I].first.rfind(' ') + 1), Number) << Ours[I].first;
    EXPECT_NEAR(Ours[I].second, Theirs[I].second, 2.0) << "the number ends at the margin";
    EXPECT_NEAR(Ours[I].second, 540.0, 2.0);
  }
}

}  // namespace

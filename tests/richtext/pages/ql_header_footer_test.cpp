// Page headers and footers of RTF to PDF: the file's header and footer print on every page,
// their page fields showing that page's number and the page count, at the file's distances
// from the paper's edges, above and below the text. The same file converted by LibreOffice
// gives the same text page by page.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

const char* const kPage = "{\\field{\\*\\fldinst PAGE}{\\fldrslt 9}}";
const char* const kCount = "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 9}}";

std::string Words(const std::string& Page) {
  std::istringstream In(Page);
  std::string W, R;
  while (In >> W) R += (R.empty() ? "" : " ") + W;
  return R;
}

// An A4 file with the text column of our road, the given header and footer groups, and Pages
// pages of body text ("BodyN" on page N) separated by page breaks.
std::string Fixture(const std::string& HeaderFooter, int Pages) {
  std::string T =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}"
      "\\paperw11906\\paperh16838\\margl1875\\margr1875\\margt1515\\margb1515 " +
      HeaderFooter;
  for (int p = 1; p <= Pages; ++p)
    T += std::string(p > 1 ? "\\page " : "") + "\\pard\\f0\\fs24 Body" + std::to_string(p) +
         " text.\\par ";
  return T + "}";
}

struct TWordBox {
  double YMin = -1, YMax = -1, XMax = -1;
};

// The box (points) of the last word Word on each page, from pdftotext's boxes.
std::vector<TWordBox> WordBoxes(const std::string& Pdf, const std::string& Word) {
  const std::string Boxes = Capture(Tool("pdftotext") + " -bbox " + Quote(Pdf) + " -");
  std::vector<TWordBox> R;
  size_t At = 0;
  while ((At = Boxes.find("<page", At)) != std::string::npos) {
    const size_t End = std::min(Boxes.find("</page>", At), Boxes.size());
    TWordBox B;
    const size_t W = Boxes.rfind(">" + Word + "</word>", End);
    if (W != std::string::npos && W > At) {
      const size_t S = Boxes.rfind("<word", W);
      B.YMin = std::stod(Boxes.substr(Boxes.find("yMin=\"", S) + 6));
      B.YMax = std::stod(Boxes.substr(Boxes.find("yMax=\"", S) + 6));
      B.XMax = std::stod(Boxes.substr(Boxes.find("xMax=\"", S) + 6));
    }
    R.push_back(B);
    At = End;
  }
  return R;
}

struct TCase {
  const char* Name;
  std::string Groups;          // header and footer groups of the file
  const char* HeaderWords;     // what the header shows on page N ("#" for N), or empty
  const char* FooterWords;     // the same for the footer ("@" for the page count)
  double HeaderTop;            // points from the paper's top edge to the header's top, or -1
  double FooterBottom;         // points from the footer's bottom to the paper's bottom, or -1
  const char* FooterLastWord;  // a word of the footer's last line
  bool Pushes;                 // the header reaches below the top margin and pushes the text down
  const char* FirstPageWords;  // what page 1 shows, when it differs from the others; or null
};

std::string Expand(std::string S, int Page, int Count) {
  for (size_t At; (At = S.find('#')) != std::string::npos;) S.replace(At, 1, std::to_string(Page));
  for (size_t At; (At = S.find('@')) != std::string::npos;) S.replace(At, 1, std::to_string(Count));
  return S;
}

TEST(HeaderFooterPages, PrintOnEveryPageWithThatPagesNumbers) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const std::vector<TCase> Cases = {
      {"both",
       std::string("{\\header\\pard\\f0\\fs24 Head ") + kPage + "\\par}{\\footer\\pard\\qr" +
           "\\f0\\fs24 Foot " + kPage + " of " + kCount + "\\par}",
       "Head #", "Foot # of @", 36, 36, "Foot", false, nullptr},
      {"header only, its own distance",
       std::string("\\headery1440{\\header\\pard\\qc\\f0\\fs20 Head page ") + kPage + "\\par}",
       "Head page #", "", 72, -1, "", true, nullptr},
      {"footer only, two lines, its own distance",
       std::string("\\footery360{\\footer\\pard\\f0\\fs24 Foot first line\\par\\pard\\qc ") +
           kPage + "/" + kCount + "\\par}",
       "", "Foot first line #/@", -1, 18, "#/@", false, nullptr},
      {"header within the margin, its own distance",
       std::string("\\headery200{\\header\\pard\\f0\\fs24 Head ") + kPage + "\\par}", "Head #", "",
       10, -1, "", false, nullptr},
      {"first-page variants without a title page",
       "{\\headerf\\pard Only first\\par}{\\footerf\\pard Only first\\par}", "", "", -1, -1, "",
       false, nullptr},
      {"title page with its own header, the footer on later pages only",
       std::string("\\titlepg{\\header\\pard\\f0\\fs24 Head ") + kPage +
           "\\par}{\\headerf\\pard\\f0\\fs24 Title head\\par}{\\footer\\pard\\qr\\f0\\fs24 Foot " +
           kPage + " of " + kCount + "\\par}",
       "Head #", "Foot # of @", 36, 36, "Foot", false, "Title head Body1 text."},
  };
  const int Pages = 3;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempDir Dir;
    const std::string Rtf = Fixture(C.Groups, Pages);
    WriteFileBytes(Dir / "hf.rtf", std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    ASSERT_EQ(app::ConvertRtfToPdf(Dir / "hf.rtf", Dir / "hf"), "");
    const std::vector<std::string> Texts = PageTexts(Dir / "hf.pdf");
    ASSERT_EQ(Texts.size(), size_t(Pages));
    const auto Head = WordBoxes(Dir / "hf.pdf", "Head");
    const auto Foot = WordBoxes(Dir / "hf.pdf", "Foot");
    for (int p = 1; p <= Pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      const std::string Body = "Body" + std::to_string(p) + " text.";
      const std::string Expected = p == 1 && C.FirstPageWords
                                       ? C.FirstPageWords
                                       : Words(Expand(C.HeaderWords, p, Pages) + " " + Body + " " +
                                               Expand(C.FooterWords, p, Pages));
      EXPECT_EQ(Words(Texts[size_t(p - 1)]), Expected);
      if (p == 1 && C.FirstPageWords) {
        // The title page's margins: its header stands at the header distance, the text starts
        // as usual, and the footer of the other pages is not there.
        EXPECT_NEAR(WordBoxes(Dir / "hf.pdf", "Title")[0].YMin, C.HeaderTop, 3.0);
        EXPECT_NEAR(WordBoxes(Dir / "hf.pdf", "Body1")[0].YMin, 75.75, 1.0);
        continue;
      }
      const auto BodyBox = WordBoxes(Dir / "hf.pdf", "Body" + std::to_string(p))[size_t(p - 1)];
      // The text column starts an inch and 5 viewer pixels (75.75 pt, the file's 1515 twips)
      // from the top, and the first line's glyphs at its top (on page 1 below the font's line
      // gap, half a point), as in LibreOffice's PDF; unless the header reaches lower: then
      // the text follows the header.
      if (C.Pushes)
        EXPECT_NEAR(BodyBox.YMin, Head[size_t(p - 1)].YMax + 3.75, 4.0);
      else
        EXPECT_NEAR(BodyBox.YMin, 75.75, 1.0);
      if (C.HeaderTop >= 0) {
        EXPECT_NEAR(Head[size_t(p - 1)].YMin, C.HeaderTop, 3.0);
        EXPECT_LT(Head[size_t(p - 1)].YMax, BodyBox.YMin);
      }
      if (C.FooterBottom >= 0) {
        // A4 is 841.9 pt high; the footer's last line ends its distance above the bottom (the
        // word box reaches about a point and a half below the line, as in LibreOffice's PDF).
        const std::string Last = Expand(C.FooterLastWord, p, Pages);
        const auto LastBox = WordBoxes(Dir / "hf.pdf", Last)[size_t(p - 1)];
        EXPECT_GT(Foot[size_t(p - 1)].YMin, 841.9 - 75.75);
        EXPECT_NEAR(LastBox.YMax, 841.9 - C.FooterBottom, 3.0) << Last;
        if (Last == "Foot") {
          // The right-aligned footer ends at the text column's right edge (A4's 595.3 pt less
          // 1875 twips) within a pixel, as LibreOffice's does: its page number and count were
          // measured for this page, not left at the width they were laid out with.
          const auto Count = WordBoxes(Dir / "hf.pdf", std::to_string(Pages))[size_t(p - 1)];
          EXPECT_NEAR(Count.XMax, 595.3 - 93.75, 0.75);
        }
      }
    }
  }
}

TEST(HeaderFooterPages, SameTextPerPageAsLibreOffice) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext")) GTEST_SKIP() << "soffice is not installed";
  TTempDir Dir;
  const std::string Header = std::string("{\\header\\pard\\qc\\f0\\fs20 Report header ") + kPage +
                             "\\par}{\\footer\\pard\\qr\\f0\\fs20 Page " + kPage + " of " + kCount +
                             "\\par}";
  const std::vector<std::pair<std::string, std::string>> Files = {
      {"plain", Fixture(Header, 4)},
      {"title", Fixture("\\titlepg" + Header +
                            "{\\headerf\\pard\\f0\\fs20 Title page\\par}"
                            "{\\footerf\\pard\\qc\\f0\\fs20 First " +
                            kPage + "\\par}",
                        3)},
  };
  std::string Names;
  for (const auto& [Name, Rtf] : Files) {
    WriteFileBytes(Dir / (Name + ".rtf"), std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    Names += " " + Name + ".rtf";
  }
  std::filesystem::create_directories(Dir / "office");
  RunQuiet("cd " + Quote(Dir.Path()) + " && timeout 300 soffice -env:UserInstallation=file://" +
           Dir.Path() + "/profile --headless --convert-to pdf --outdir office" + Names);
  for (const auto& [Name, Rtf] : Files) {
    SCOPED_TRACE(Name);
    ASSERT_TRUE(std::filesystem::exists(Dir / ("office/" + Name + ".pdf")));
    ASSERT_EQ(app::ConvertRtfToPdf(Dir / (Name + ".rtf"), Dir / Name), "");
    const std::vector<std::string> Ours = PageTexts(Dir / (Name + ".pdf"));
    const std::vector<std::string> Theirs = PageTexts(Dir / ("office/" + Name + ".pdf"));
    ASSERT_EQ(Ours.size(), Theirs.size());
    for (size_t p = 0; p < Ours.size(); ++p)
      EXPECT_EQ(Words(Ours[p]), Words(Theirs[p])) << "page " << p + 1;
    // The header, the body's first line and the footer stand where LibreOffice puts them: the
    // boxes' tops within 2 pt (LibreOffice's word boxes are taller, from the font's bounding
    // box), their right ends within half a point.
    for (size_t p = 0; p < Ours.size(); ++p) {
      const bool Title = Name == "title" && p == 0;
      for (const std::string& W :
           {std::string(Title ? "Title" : "Report"), "Body" + std::to_string(p + 1),
            std::string(Title ? "First" : "Page")}) {
        SCOPED_TRACE("page " + std::to_string(p + 1) + " " + W);
        const TWordBox O = WordBoxes(Dir / (Name + ".pdf"), W).at(p);
        const TWordBox T = WordBoxes(Dir / ("office/" + Name + ".pdf"), W).at(p);
        ASSERT_GE(T.YMin, 0);
        EXPECT_NEAR(O.YMin, T.YMin, 2.0);
        EXPECT_NEAR(O.XMax, T.XMax, 0.5);
      }
    }
  }
}

TEST(HeaderFooterPages, OversizedOrRichHeadersStillGiveEveryPage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  std::string Tall = "{\\header\\pard\\f0\\fs24 ";
  for (int k = 0; k < 80; ++k) Tall += "Tall header line\\par ";
  Tall += "}";
  const std::vector<std::pair<const char*, std::string>> Cases = {
      {"header taller than the page", Tall},
      {"footer taller than the page", "{\\footer" + Tall.substr(8)},
      {"table in the header",
       "{\\header\\trowd\\cellx3000\\cellx6000\\pard\\intbl Left cell\\cell\\pard\\intbl Right "
       "cell\\cell\\row\\pard After\\par}"},
      {"footnote in the footer",
       "{\\footer\\pard Foot{\\super\\chftn}{\\footnote\\pard Lost note\\par}\\par}"},
  };
  for (const auto& [Name, Groups] : Cases) {
    SCOPED_TRACE(Name);
    TTempDir Dir;
    const std::string Rtf = Fixture(Groups, 2);
    WriteFileBytes(Dir / "big.rtf", std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    ASSERT_EQ(app::ConvertRtfToPdf(Dir / "big.rtf", Dir / "big"), "");
    const std::vector<std::string> Texts = PageTexts(Dir / "big.pdf");
    // Each body page is printed; a text area left without room still takes its lines.
    ASSERT_GE(Texts.size(), 2u);
    ASSERT_LE(Texts.size(), 4u);
    std::string All;
    for (const std::string& T : Texts) All += Words(T) + " ";
    EXPECT_NE(All.find("Body1 text."), std::string::npos);
    EXPECT_NE(All.find("Body2 text."), std::string::npos);
  }
}

}  // namespace

// With facing pages, even pages show the left-page header and footer (\headerl, \footerl),
// odd pages the right-page ones (\headerr, \footerr, or \header, \footer), and a title page
// its own. Without facing pages the left-page groups are read but not shown. Each page's words
// are checked, and against LibreOffice's conversion of the same files.
TEST(HeaderFooterPages, EvenPagesShowTheLeftPageHeaderAndFooter) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const auto Group = [](const char* Word, const std::string& Text) {
    return std::string("{\\") + Word + "\\pard\\f0\\fs24 " + Text + "\\par}";
  };
  const std::string P = kPage;
  struct TEvenCase {
    const char* Name;
    std::string Groups;
    // Header, then footer, words of odd pages, of even pages and of page 1 ("#" for the page's
    // number, "@" for the page count; "|" between header and footer).
    const char* Odd;
    const char* Even;
    const char* First;
    bool EvenPushes;  // the even-page header reaches below the top margin
  };
  const std::vector<TEvenCase> Cases = {
      {"facing pages, the page count in the even footer only",
       "\\facingp" + Group("header", "Odd head " + P) + Group("footer", "Odd foot " + P) +
           Group("headerl", "Even head " + P) +
           Group("footerl", "Even foot " + P + " of " + kCount),
       "Odd head #|Odd foot #", "Even head #|Even foot # of @", nullptr, false},
      {"facing pages and a title page, right-page groups",
       "\\facingp\\titlepg" + Group("headerr", "Odd head " + P) +
           Group("footerr", "Odd foot " + P) + Group("headerl", "Even head " + P) +
           Group("footerl", "Even foot " + P) + Group("headerf", "Title head") +
           Group("footerf", "Title foot"),
       "Odd head #|Odd foot #", "Even head #|Even foot #", "Title head|Title foot", false},
      {"left-page groups without facing pages",
       Group("header", "Odd head " + P) + Group("headerl", "Even head " + P) +
           Group("footerl", "Even foot " + P),
       "Odd head #|", "Odd head #|", nullptr, false},
      {"facing pages without left-page groups",
       "\\facingp" + Group("header", "Odd head " + P) + Group("footer", "Odd foot " + P),
       "Odd head #|Odd foot #", "|", nullptr, false},
      {"a tall even-page header",
       "\\facingp" + Group("header", "Odd head " + P) +
           Group("headerl", "Even head " + P + "\\par Second\\par Third\\par Fourth"),
       "Odd head #|", "Even head # Second Third Fourth|", nullptr, true},
  };
  const int Pages = 4;
  TTempDir Dir;
  std::string Names;
  for (size_t i = 0; i < Cases.size(); ++i) {
    const std::string Rtf = Fixture(Cases[i].Groups, Pages);
    WriteFileBytes(Dir / ("even" + std::to_string(i) + ".rtf"),
                   std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    Names += " even" + std::to_string(i) + ".rtf";
  }
  const bool Office = HaveTool("soffice");
  if (Office) {
    std::filesystem::create_directories(Dir / "office");
    RunQuiet("cd " + Quote(Dir.Path()) + " && timeout 300 soffice -env:UserInstallation=file://" +
             Dir.Path() + "/profile --headless --convert-to pdf --outdir office" + Names);
  }
  for (size_t i = 0; i < Cases.size(); ++i) {
    const TEvenCase& C = Cases[i];
    SCOPED_TRACE(C.Name);
    const std::string Name = "even" + std::to_string(i);
    ASSERT_EQ(app::ConvertRtfToPdf(Dir / (Name + ".rtf"), Dir / Name), "");
    const std::vector<std::string> Texts = PageTexts(Dir / (Name + ".pdf"));
    ASSERT_EQ(Texts.size(), size_t(Pages));
    for (int p = 1; p <= Pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      const std::string HF = p == 1 && C.First ? C.First : p % 2 == 0 ? C.Even : C.Odd;
      const size_t Bar = HF.find('|');
      const std::string Expected =
          Words(Expand(HF.substr(0, Bar), p, Pages) + " Body" + std::to_string(p) + " text. " +
                Expand(HF.substr(Bar + 1), p, Pages));
      EXPECT_EQ(Words(Texts[size_t(p - 1)]), Expected);
    }
    // The text column starts at the top margin, unless the page's own header reaches lower.
    const auto Head = WordBoxes(Dir / (Name + ".pdf"), "head");
    const auto Fourth = WordBoxes(Dir / (Name + ".pdf"), "Fourth");
    for (int p = 2; p <= Pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      const auto Body = WordBoxes(Dir / (Name + ".pdf"), "Body" + std::to_string(p));
      if (C.EvenPushes && p % 2 == 0) {
        EXPECT_NEAR(Head[size_t(p - 1)].YMin, 36, 3.0);
        EXPECT_GT(Body[size_t(p - 1)].YMin, Fourth[size_t(p - 1)].YMax);
        EXPECT_GT(Body[size_t(p - 1)].YMin, 75.75 + 3);
      } else {
        EXPECT_NEAR(Body[size_t(p - 1)].YMin, 75.75, 1.0);
      }
    }
    if (!Office) continue;
    const std::vector<std::string> Theirs = PageTexts(Dir / ("office/" + Name + ".pdf"));
    ASSERT_EQ(Theirs.size(), Texts.size());
    for (size_t p = 0; p < Texts.size(); ++p)
      EXPECT_EQ(Words(Texts[p]), Words(Theirs[p])) << "LibreOffice, page " << p + 1;
  }
}

namespace {

TEST(HeaderFooterPages, DistancesAreTheFilesTwips) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  // The header's top and the footer's bottom move by exactly the difference of the file's
  // distances. Whole millimetres would put 993 twips at 18 mm (1.4 pt too low) and 1120 twips
  // at 20 mm (0.7 pt too high) against 1440 twips at 25 mm (0.4 pt too high).
  struct TPlaced {
    double HeadTop, FootBottom;
  };
  const auto Place = [](int HeaderTw, int FooterTw) {
    TTempDir Dir;
    const std::string Rtf =
        Fixture("\\headery" + std::to_string(HeaderTw) + "\\footery" + std::to_string(FooterTw) +
                    "{\\header\\pard\\f0\\fs24 Head\\par}"
                    "{\\footer\\pard\\f0\\fs24 Foot\\par}",
                1);
    WriteFileBytes(Dir / "d.rtf", std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    EXPECT_EQ(app::ConvertRtfToPdf(Dir / "d.rtf", Dir / "d"), "");
    const auto Head = WordBoxes(Dir / "d.pdf", "Head");
    const auto Foot = WordBoxes(Dir / "d.pdf", "Foot");
    EXPECT_EQ(Head.size(), 1u);
    EXPECT_EQ(Foot.size(), 1u);
    return Head.empty() || Foot.empty() ? TPlaced{-1, -1}
                                        : TPlaced{Head[0].YMin, 841.9 - Foot[0].YMax};
  };
  const TPlaced Inch = Place(1440, 1440);
  const TPlaced Odd = Place(993, 1120);
  EXPECT_NEAR(Inch.HeadTop - Odd.HeadTop, (1440 - 993) / 20.0, 0.2);
  EXPECT_NEAR(Inch.FootBottom - Odd.FootBottom, (1440 - 1120) / 20.0, 0.2);
}

}  // namespace

// Word 97 files built here, one construct each: tracked deletions left out, small capitals,
// the piece table's modifiers of a fast-saved file, paragraph borders in both forms (in a
// paragraph and in its style), and the header and footer distances a section leaves out.
// Read into the model and through Word to PDF, where it helps beside LibreOffice's PDF of
// the same file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/doc_peer.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;
using namespace wordfile;

// Each paragraph's runs as "text@size", runs parted by "/", paragraphs ended by "|".
std::string RunsAndSizes(const std::vector<TkvDocItem*>& Items) {
  std::string S;
  for (TkvDocItem* I : Items) {
    auto* P = dynamic_cast<TkvParagraph*>(I);
    if (!P) continue;
    std::string Para;
    for (TkvDocItem* It : P->Items()) {
      auto* R = dynamic_cast<TkvRun*>(It);
      if (!R) continue;
      std::string Text;
      for (TkvDocItem* X : R->Items())
        if (auto* T = dynamic_cast<TkvTextitem*>(X))
          for (char16_t C : T->Text) Text += C < 0x80 ? char(C) : '?';
      if (Text.empty()) continue;
      const TkvRunProperties* F = R->GetFinalRunProperties();
      Para += (Para.empty() ? "" : "/") + Text + "@" + std::to_string(F ? F->FontSize : -1);
    }
    S += Para + "|";
  }
  return S;
}

std::string ModelOf(const TWordFile& F) {
  docparse::TDocParsed Doc(F.File());
  const std::vector<TkvDocItem*> Items = Doc.MainItems();
  const std::string R = RunsAndSizes(Items);
  for (TkvDocItem* I : Items) delete I;
  return R;
}

const std::string kDeleted = "\x00\x08\x01"s;   // sprmCFRMarkDel
const std::string kInserted = "\x01\x08\x01"s;  // sprmCFRMark
const std::string kSmallCaps = "\x3A\x08\x01"s;
const std::string kSize12 = "\x43\x4A\x18\x00"s;  // 24 half-points
const std::string kSize20 = "\x43\x4A\x28\x00"s;

TEST(DocRevisionsAndCaps, DeletionsAreLeftOutAndSmallLettersShowAsSmallerCapitals) {
  // A "Normal" style of 12 points, and a style "Caps" that sets small capitals.
  const std::string Sheet = TwoStyles(u"Caps", "", kSmallCaps);
  struct TCase {
    const char* Label;
    TWordFile File;
    std::string Want;
  };
  auto File = [&](std::string Main, std::vector<std::pair<uint32_t, std::string>> Runs,
                  std::vector<TWordFile::TPara> Paras = {}) {
    TWordFile F;
    F.Main = std::move(Main);
    F.Runs = std::move(Runs);
    F.Paragraphs = std::move(Paras);
    F.Styles = Sheet;
    return F;
  };
  TWordFile PieceSize = File("Body\r", {});
  PieceSize.PieceSprms = kSize20;
  PieceSize.Prm = 1;  // the piece table's first modifier list
  TWordFile PieceCaps = File("Body\r", {});
  PieceCaps.Prm = uint16_t(0x5A << 1 | 1 << 8);  // one modifier: small capitals on
  TWordFile PieceDeletion = File("Gone\rKept\r", {});
  PieceDeletion.PieceSprms = kDeleted;
  PieceDeletion.Prm = 1;
  const TCase Cases[] = {
      {"a deletion beside an insertion",
       File("September 1728\r", {{10, ""}, {12, kDeleted}, {14, kInserted}, {15, ""}}),
       "September @12/28@12|"},
      {"a word's deleted first letter", File("pProvisions\r", {{1, kDeleted}, {12, ""}}),
       "Provisions@12|"},
      {"a paragraph deleted with its mark is gone",
       File("Before\rGone\rAfter\r", {{7, ""}, {12, kDeleted}, {18, ""}}), "Before@12|After@12|"},
      {"a paragraph whose mark stays keeps its place",
       File("Before\rGone\rAfter\r", {{7, ""}, {11, kDeleted}, {18, ""}}), "Before@12||After@12|"},
      {"small capitals set on the run",
       File("Small Caps 1\r", {{12, kSmallCaps + kSize20}, {13, ""}}),
       "S@20/MALL@16/ C@20/APS@16/ 1@20|"},
      {"small capitals turned off again",
       File("Small\r", {{5, kSmallCaps + "\x3A\x08\x00"s}, {6, ""}}), "Small@12|"},
      {"capitals win over small capitals",
       File("Small\r", {{5, kSmallCaps + "\x3B\x08\x01"s}, {6, ""}}), "Small@12|"},
      {"small capitals from the paragraph's style", File("Caps\r", {}, {{5, 1, ""}}),
       "C@12/APS@10|"},
      {"the run turns its style's small capitals off",
       File("Caps\r", {{4, "\x3A\x08\x81"s}, {5, ""}}, {{5, 1, ""}}), "Caps@12|"},
      // A fast-saved file: the piece's modifiers come after the runs' own.
      {"a piece's modifier list sets the size", PieceSize, "Body@20|"},
      {"a piece's one modifier sets small capitals", PieceCaps, "B@12/ODY@10|"},
      {"a piece's modifier list deletes its text", PieceDeletion, "|"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    EXPECT_EQ(ModelOf(C.File), C.Want);
  }
}

// The room "SMALL CAPS " takes on page 1: from the left of the first word of the line of
// "here" to "here" (pdftotext may cut the small capitals into words of their own).
double CapsWidth(const std::string& Pdf) {
  const std::string X = Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox " + Quote(Pdf) + " -");
  const auto Here = testdoc::WordBox(Pdf, "here");
  if (Here[0] < 0) return -1;
  double Left = Here[0];
  for (size_t At = X.find("<word"); At != std::string::npos; At = X.find("<word", At + 1)) {
    auto Attr = [&](const char* Name) {
      const size_t P = X.find(std::string(Name) + "=\"", At);
      return P == std::string::npos ? -1.0 : std::atof(X.c_str() + P + std::strlen(Name) + 2);
    };
    if (std::abs(Attr("yMax") - Here[3]) < 1.5) Left = std::min(Left, Attr("xMin"));
  }
  return Here[0] - Left;
}

TEST(DocRevisionsAndCaps, WordToPdfShowsTheTextAsItReadsNow) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TWordFile F;
  F.Main = "Signed on September 1728 by pProvisions.\rGone\rSmall Caps here\r";
  F.Runs = {{20, ""}, {22, kDeleted}, {24, kInserted},  {28, ""}, {29, kDeleted},
            {41, ""}, {46, kDeleted}, {56, kSmallCaps}, {62, ""}};
  F.Styles = TwoStyles(u"Caps", "", kSmallCaps);
  TTempDir Dir;
  const std::string File = F.File();
  WriteFileBytes(Dir / "rev.doc", std::vector<uint8_t>(File.begin(), File.end()));
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "rev.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  const std::string Text =
      Capture(Tool("pdftotext") + " -layout " + Quote(Dir / "ours.pdf") + " -");
  EXPECT_NE(Text.find("Signed on September 28 by Provisions."), std::string::npos) << Text;
  EXPECT_EQ(Text.find("1728"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Gone"), std::string::npos) << Text;
  EXPECT_NE(Text.find("SMALL CAPS here"), std::string::npos) << Text;
  // Beside LibreOffice (which shows the deletions struck through): the small capitals take
  // the room they take there, from the line's start to the word after them.
  const std::string Peer = PeerPdf(Dir, Dir / "rev.doc");
  if (Peer.empty()) return;
  const double Ours = CapsWidth(Dir / "ours.pdf"), Theirs = CapsWidth(Peer);
  ASSERT_GT(Ours, 0);
  ASSERT_GT(Theirs, 0);
  EXPECT_NEAR(Ours, Theirs, 0.08 * Theirs);
}

// A paragraph rule in the form Word 97 writes (a colour index) and in the later one (red,
// green and blue), in the paragraph and in its style.
TEST(DocParagraphBorders, BothFormsReachTheParagraphAndTheStyle) {
  const std::string Bottom80 = "\x26\x64\x0C\x01\x06\x02"s;  // 1.5 pt, single, red (6), 2 pt
  const std::string Bottom = "\x50\xC6\x08\x00\x00\xFF\x00\x04\x03\x02\x00"s;  // blue, 0.5 pt, 2 pt
  const std::string None80 = "\x26\x64\x00\x00\x00\x00"s;
  struct TCase {
    const char* Label;
    std::string Papx;
    bool Has;
    int Width;
    std::array<int, 3> Colour;
  };
  const TCase Cases[] = {
      {"the Word 97 form", Bottom80, true, 2, {255, 0, 0}},
      {"the later form", Bottom, true, 1, {0, 0, 255}},
      {"the later form after the Word 97 one", Bottom80 + Bottom, true, 1, {0, 0, 255}},
      {"a border of kind none after one", Bottom80 + None80, false, 0, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    for (const bool InStyle : {false, true}) {
      SCOPED_TRACE(InStyle ? "in the style" : "in the paragraph");
      TWordFile F;
      F.Main = "Ruled\r";
      F.Styles = TwoStyles(u"Rule", InStyle ? C.Papx : "", "");
      F.Paragraphs = {{6, 1, InStyle ? "" : C.Papx}};
      docparse::TDocParsed Doc(F.File());
      const std::vector<TkvDocItem*> Items = Doc.MainItems();
      ASSERT_EQ(Items.size(), 1u);
      auto* P = dynamic_cast<TkvParagraph*>(Items[0]);
      const TkvStyle* S = Doc.M.WordStyles->Find("1");
      ASSERT_TRUE(P && S && S->ParagraphProperties);
      const TkvParaBorder* B = InStyle ? S->ParagraphProperties->ParaBorder.get()
                                       : P->ParagraphProperties->ParaBorder.get();
      ASSERT_TRUE(B);
      // A side of kind none stays as stated none (a negative width): it takes away the
      // side a style gives, and is never drawn.
      ASSERT_TRUE(B->Bottom);
      EXPECT_EQ(B->Bottom->BorderWidth >= 0, C.Has);
      if (B->Bottom && C.Has) {
        EXPECT_EQ(B->Bottom->BorderWidth, C.Width);
        EXPECT_EQ(B->Bottom->Color.Red, C.Colour[0]);
        EXPECT_EQ(B->Bottom->Color.Blue, C.Colour[2]);
        EXPECT_EQ(B->Bottom->space, 2);
      }
      for (TkvDocItem* I : Items) delete I;
    }
  }
}

// The Word 97 form of a paragraph's rule is drawn under its text, from indent to indent.
TEST(DocParagraphBorders, Word97RuleIsDrawnUnderTheParagraph) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TWordFile F;
  F.Main = "Ruled\rNext\r";
  F.Styles = TwoStyles(u"Rule", "", "");
  F.Paragraphs = {{6, 1, "\x26\x64\x0C\x01\x06\x02"s}, {11, 0, ""}};
  TTempDir Dir;
  const std::string File = F.File();
  WriteFileBytes(Dir / "rule.doc", std::vector<uint8_t>(File.begin(), File.end()));
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "rule.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  const TRaster Page = RenderPage(Dir / "ours.pdf", 1, Dir.Path(), 72);
  ASSERT_FALSE(Page.Empty());
  const auto Red = testdoc::ColourBox(Page, {255, 0, 0}, 60);
  ASSERT_GE(Red[0], 0) << "no rule is drawn";
  const auto Ruled = testdoc::WordBox(Dir / "ours.pdf", "Ruled");
  const auto Next = testdoc::WordBox(Dir / "ours.pdf", "Next");
  ASSERT_GE(Ruled[0], 0);
  ASSERT_GE(Next[0], 0);
  // Between the two paragraphs, across the text's width (one inch margins: 72 to 540).
  EXPECT_GT(Red[1], Ruled[3] - 1);
  EXPECT_LT(Red[3], Next[1] + 1);
  EXPECT_NEAR(Red[0], 72, 3);
  EXPECT_NEAR(Red[2], 540, 3);
}

// A section that does not state its header and footer distances: Word puts the header
// 720 twips (half an inch) below the page's top and the footer as far above its foot, not
// at the edges. A distance the section states is kept.
TEST(DocSections, HeaderAndFooterDistancesDefaultToHalfAnInch) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  // A Letter page: 12240 x 15840 twips, margins of 1440.
  const std::string Page = "\x1F\xB0\xD0\x2F\x20\xB0\xE0\x3D\x23\x90\xA0\x05\x24\x90\xA0\x05"s;
  const struct {
    const char* Label;
    std::string Sprms;
    double Top, Foot;  // the header's and footer's distances from their edges, in points
    bool NoSection;
  } Cases[] = {
      {"no distances stated", Page, 36, 36, false},
      {"no section descriptor at all", "", 36, 36, true},
      {"distances stated", Page + "\x17\xB0\x38\x04\x18\xB0\xA0\x05"s, 54, 72, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TWordFile F;
    F.Main = "Body text\r";
    F.Header = "Headline\rFootline\r\r";
    F.HeaderPositions = {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 18, 18, 18};
    F.Section = !C.NoSection;
    F.SectionSprms = C.Sprms;
    TTempDir Dir;
    const std::string File = F.File();
    WriteFileBytes(Dir / "hdr.doc", std::vector<uint8_t>(File.begin(), File.end()));
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(Dir / "hdr.doc", ".pdf", Dir.Path(), "ours", "").has_value());
    const std::string Ours = Dir / "ours.pdf";
    const auto Head = testdoc::WordBox(Ours, "Headline");
    const auto Foot = testdoc::WordBox(Ours, "Footline");
    const auto Body = testdoc::WordBox(Ours, "Body");
    ASSERT_GE(Head[1], 0);
    ASSERT_GE(Foot[1], 0);
    ASSERT_GE(Body[1], 0);
    // The line's top at the distance: the letters' top a little below it.
    EXPECT_GE(Head[1], C.Top - 1);
    EXPECT_LE(Head[1], C.Top + 6);
    // The footer's line ends at its distance from the foot (its bottom stands there, as
    // Word and LibreOffice put it), within the page.
    EXPECT_NEAR(Foot[3], 792 - C.Foot, 2);
    EXPECT_LE(Foot[3], 792);
    EXPECT_LT(Head[3], Body[1]);
    // The header beside LibreOffice's PDF of the same file (which shows no header for a
    // document without a section table).
    const std::string Peer = C.NoSection ? std::string() : PeerPdf(Dir, Dir / "hdr.doc");
    if (Peer.empty()) continue;
    const auto PeerHead = testdoc::WordBox(Peer, "Headline");
    ASSERT_GE(PeerHead[1], 0);
    EXPECT_NEAR(Head[1], PeerHead[1], 4);
  }
}

}  // namespace
}  // namespace vellumo::kvconv

// Word 97-2003 files through the framework: the document class (load, pages, errors) and
// Word to PDF through the converter beside LibreOffice's own PDF of the same file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_fixtures.h"
#include "convert/readers/doc_mini_file.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/word_page_words.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// Pages at 50 dpi beside LibreOffice's conversion of the same file: the least PSNR.
constexpr double kPsnrBesideLibreOffice = 15.0;  // page 1 measures 16.9 and 22.9 dB

// A word of a PDF's text as the two files are compared: the modifier apostrophe some fonts'
// glyph names give reads as the quotation mark; list bullets are left out (false).
bool KeepWord(std::string& T) {
  for (size_t P; (P = T.find("\xCA\xBC")) != std::string::npos;) T.replace(P, 2, "\xE2\x80\x99");
  // A bullet alone: "•" or a symbol font's private-use character.
  return !(T == "•" || (T.size() == 3 && uint8_t(T[0]) == 0xEF && (uint8_t(T[1]) & 0xFC) == 0x80));
}

// Words of a PDF's text, list bullets left out (the reader does not number lists yet).
std::vector<std::string> PdfWords(const std::string& File) {
  std::istringstream In(Capture(Tool("pdftotext") + " -raw " + Quote(File) + " -"));
  std::vector<std::string> W;
  for (std::string T; In >> T;)
    if (KeepWord(T)) W.push_back(T);
  return W;
}

// The words of the body: every page's header ("Header of the report") and footer ("Page"
// and its number) taken out, so that pages may end at other words.
std::vector<std::string> BodyWords(const std::vector<std::string>& W) {
  std::vector<std::string> R;
  for (size_t I = 0; I < W.size(); ++I) {
    if (W[I] == "Header" && I + 3 < W.size() && W[I + 1] == "of" && W[I + 2] == "the" &&
        W[I + 3] == "report") {
      I += 3;
      continue;
    }
    if (W[I] == "Page" && I + 1 < W.size() && std::isdigit(uint8_t(W[I + 1][0]))) {
      ++I;
      continue;
    }
    R.push_back(W[I]);
  }
  return R;
}

// The first place two texts part, with some text around it ("" when equal). Words are
// joined without blanks: the two writers put different blanks after list numbers.
std::string FirstDifference(const std::vector<std::string>& A, const std::vector<std::string>& B) {
  std::string X, Y;
  for (const std::string& W : A) X += W;
  for (const std::string& W : B) Y += W;
  size_t I = 0;
  while (I < X.size() && I < Y.size() && X[I] == Y[I]) ++I;
  if (I == X.size() && I == Y.size()) return "";
  const size_t From = I < 30 ? 0 : I - 30;
  return "byte " + std::to_string(I) + "\n  ours:   " + X.substr(From, 80) +
         "\n  theirs: " + Y.substr(From, 80);
}

class DocToPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testdoc::DocFixtures().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    RegisterFrameworkDocuments();
    // In a build whose core was linked before this library, register here.
    if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
    if (!DocumentFramework().LookupDocument("x.docx")) RegisterDOCXDocuments(DocumentFramework());
  }
  TTempDir Dir;
};

TEST_F(DocToPdfTest, DocumentClassLoadsAndRefusesClearly) {
  TkvmDOCDocument D;
  D.LoadFromFile(testdoc::DocFixtures().at("rich"), "");
  EXPECT_TRUE(D.IsLoaded());
  ASSERT_GE(D.GetPageCount(), 1);
  EXPECT_EQ(D.GetPage(0), nullptr);
  ASSERT_NE(D.GetPage(1), nullptr);
  EXPECT_FALSE(D.GetPage(1)->GetPageElements().empty());
  // A4 in pixels at 96 per inch, as the fixture's page set-up says.
  EXPECT_NEAR(D.GetPage(1)->GetPageSize().Width, 794, 1);
  EXPECT_NEAR(D.GetPage(1)->GetPageSize().Height, 1123, 1);
  EXPECT_EQ(D.GetWordDocumentInfo()->Author, u"Ada Lovelace");
  // The pages are the handler's recorded ones, a few tens of kilobytes each, not laid-out
  // pages kept whole.
  const TkvWordPageStore* Store = D.DOCHandler().PageStore();
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(Store->PageCount(), D.GetPageCount());
  EXPECT_LT(Store->MemoryUsed() / size_t(D.GetPageCount()), 64u * 1024u);

  struct TCase {
    const char* Label;
    std::string Path;
    const char* Message;
  };
  std::ofstream(Dir / "text.doc") << "plain text, not Word";
  std::ofstream(Dir / "empty.doc");
  std::filesystem::create_directories(Dir / "folder.doc");
  {
    // A Word file whose piece table lies beyond its stream: building the document parser
    // fails, and the load fails with that error instead of going on without a parser.
    testdoc::TMiniDoc M;
    M.Text = "abc";
    M.Build();
    testcf::Put32(M.Word, 422, 500);
    std::ofstream(Dir / "pieces.doc", std::ios::binary) << M.File();
  }
  const TCase Cases[] = {{"missing", Dir / "none.doc", "File Not Found"},
                         {"folder", Dir / "folder.doc", "File Open error"},
                         {"text file", Dir / "text.doc", "not a Word 97-2003 document"},
                         {"empty file", Dir / "empty.doc", "not a Word 97-2003 document"},
                         {"parser not built", Dir / "pieces.doc",
                          "the piece table (500 bytes at 0) does not lie in the stream"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TkvmDOCDocument E;
    try {
      E.LoadFromFile(C.Path, "");
      FAIL() << "loaded";
    } catch (const Exception& X) {
      EXPECT_NE(std::string(X.what()).find(C.Message), std::string::npos) << X.what();
    }
    EXPECT_FALSE(E.IsLoaded());
  }
}

TEST_F(DocToPdfTest, WordToPdfBesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  for (const auto& [Name, Path] : testdoc::DocFixtures()) {
    SCOPED_TRACE(Name);
    const auto Peer = testdoc::DocFixturePdfs().find(Name);
    ASSERT_NE(Peer, testdoc::DocFixturePdfs().end()) << "LibreOffice wrote no PDF";
    TkvDocumentConverter C;
    const auto Files = C.ConvertToFile(Path, ".pdf", Dir.Path(), Name, "");
    ASSERT_TRUE(Files.has_value());
    const std::string Ours = Dir / (Name + ".pdf");
    ASSERT_TRUE(std::filesystem::exists(Ours));
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Ours)));
    // The same body words in the same order; page counts within one page; every page with
    // its header and its own number in the footer.
    EXPECT_EQ(FirstDifference(BodyWords(PdfWords(Ours)), BodyWords(PdfWords(Peer->second))), "");
    const int Pages = PdfPageCount(Ours);
    EXPECT_NEAR(Pages, PdfPageCount(Peer->second), 1);
    // Page by page: aligned word for word, every shared word lies on the same page as in
    // LibreOffice's file or on the page before or after (words that cross a page end), and
    // at least 99% of either file's words are shared.
    // Each page's header and footer are left out: where a page ends differs, so they fall
    // between other words in the two streams.
    auto BodyPages = [](std::vector<std::vector<std::string>> Pages) {
      for (std::vector<std::string>& P : Pages) P = BodyWords(P);
      return Pages;
    };
    const testdoc::TPageAlignment Aligned =
        testdoc::AlignPages(BodyPages(testdoc::PdfPageWords(Ours, KeepWord)),
                            BodyPages(testdoc::PdfPageWords(Peer->second, KeepWord)));
    EXPECT_EQ(Aligned.FirstFar, "");
    EXPECT_LE(Aligned.MostApart, 1);
    EXPECT_GE(double(Aligned.Shared), 0.99 * double(std::max(Aligned.Ours, Aligned.Theirs)))
        << Aligned.Shared << " of " << Aligned.Ours << " / " << Aligned.Theirs << Aligned.Unshared;
    std::cout << Name << ": " << Aligned.Shared << " of " << Aligned.Ours << " / "
              << Aligned.Theirs << " words aligned, at most " << Aligned.MostApart
              << " page(s) apart\n";
    // The first page beside LibreOffice's at 50 dpi: at most 12% of the pixels differ by
    // more than a quarter of a channel (line breaks and glyph shapes differ a little).
    const std::vector<TRaster> A = RenderPages(Ours, Dir.Path()),
                               B = RenderPages(Peer->second, Dir.Path());
    ASSERT_FALSE(A.empty());
    ASSERT_FALSE(B.empty());
    const double Differing = DifferingFraction(B[0], A[0], 0, 64);
    EXPECT_LT(Differing, 0.12);
    // Loose: glyph shapes and line positions may differ a little; a missing picture, table
    // rule or shading drops it far below.
    const double Db = Psnr(B[0], A[0]);
    std::cout << "page 1 beside LibreOffice's: PSNR " << Db << " dB\n";
    EXPECT_GT(Db, kPsnrBesideLibreOffice);
    // The last section is landscape A4, as in LibreOffice's file.
    const std::string Info = Capture(Tool("pdfinfo") + " -f " + std::to_string(Pages) + " -l " +
                                     std::to_string(Pages) + " " + Quote(Ours));
    const size_t At = Info.find("size:");
    ASSERT_NE(At, std::string::npos) << Info;
    double Wd = 0, Ht = 0;
    ASSERT_EQ(std::sscanf(Info.c_str() + At, "size: %lf x %lf", &Wd, &Ht), 2) << Info;
    EXPECT_NEAR(Wd, 842, 1.5);
    EXPECT_NEAR(Ht, 595, 1.5);
    const std::vector<std::string> Texts = PageTexts(Ours);
    ASSERT_EQ(int(Texts.size()), Pages);
    for (int P = 0; P < Pages; ++P) {
      EXPECT_NE(Texts[size_t(P)].find("Header of the report"), std::string::npos)
          << "page " << P + 1;
      EXPECT_NE(Texts[size_t(P)].find("Page " + std::to_string(P + 1)), std::string::npos)
          << "page " << P + 1;
    }
  }
  // A page range: two pages.
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(testdoc::DocFixtures().at("long"), ".pdf", Dir.Path(), "range", "2-3")
                  .has_value());
  EXPECT_EQ(PdfPageCount(Dir / "range.pdf"), 2);
}

// Footnotes, endnotes and a comment: a Flat ODT with a footnote on the first page and one on
// the second, an endnote and a comment; and one whose footnote is longer than half the page.
// Both made into DOC and DOCX files, and LibreOffice's PDFs of the DOC files: the files of
// either format are compared with those (LibreOffice reads its own DOCX of the first with the
// first footnote's text at the second mark and the second footnote lost).
struct TNotesFiles {
  std::string Doc, Pdf;
  std::string LongDoc, LongPdf;
  std::string EndDoc, EndPdf;  // two endnotes after a two-paragraph body
};
struct TNotesFixture {
  std::map<std::string, TNotesFiles> ByFormat;  // "doc", "docx"
  const TNotesFiles& Of(const std::string& Format) const {
    static const TNotesFiles None;
    auto It = ByFormat.find(Format);
    return It == ByFormat.end() ? None : It->second;
  }
};

// The long footnote: one paragraph of numbered words ("w1" ... "w260"), then 30 short
// paragraphs ("Note line 1." ...): far more than half the body of an A4 page.
constexpr int kLongNoteWords = 260, kLongNoteLines = 30;

const TNotesFixture& NotesFixture() {
  static const TNotesFixture Made = [] {
    TNotesFixture F;
    static const TTempDir Dir;
    std::string S = testdoc::kFodtHead;
    S +=
        R"(<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout></office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p>Opening words carry a mark<text:note text:id="ftn1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Alpha footnote explains the opening.</text:p></text:note-body></text:note> and go on.<office:annotation><dc:creator>Reviewer</dc:creator><text:p>Hidden remark of the reviewer</text:p></office:annotation></text:p>
)";
    for (int I = 1; I <= 60; ++I) {
      S += "<text:p>Filler line " + std::to_string(I) + " keeps the page busy";
      if (I == 55)
        S +=
            R"(<text:note text:id="ftn2" text:note-class="footnote"><text:note-citation>2</text:note-citation><text:note-body><text:p>Beta footnote sits on the second page.</text:p></text:note-body></text:note>)";
      if (I == 58)
        S +=
            R"(<text:note text:id="edn1" text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>Closing endnote after the body.</text:p></text:note-body></text:note>)";
      S += ".</text:p>\n";
    }
    S += "</office:text></office:body></office:document>\n";
    std::ofstream(Dir / "notes.fodt") << S;
    std::string L = testdoc::kFodtHead;
    L +=
        R"(<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout></office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
)";
    for (int I = 1; I <= 70; ++I) {
      L += "<text:p>Body line " + std::to_string(I) + " of the report";
      if (I == 3) {
        L +=
            R"(<text:note text:id="ftn1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>)";
        for (int W = 1; W <= kLongNoteWords; ++W) L += "w" + std::to_string(W) + " ";
        L += "</text:p>";
        for (int K = 1; K <= kLongNoteLines; ++K)
          L += "<text:p>Note line " + std::to_string(K) + ".</text:p>";
        L += "</text:note-body></text:note>";
      }
      L += ".</text:p>\n";
    }
    L += "</office:text></office:body></office:document>\n";
    std::ofstream(Dir / "longnote.fodt") << L;
    // Two short paragraphs, each with an endnote: the notes fit on the body's page.
    std::string E = testdoc::kFodtHead;
    E +=
        R"(<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout></office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p>Short body opens with a note<text:note text:id="edn1" text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>First endnote text.</text:p></text:note-body></text:note> here.</text:p>
<text:p>Second body paragraph ends<text:note text:id="edn2" text:note-class="endnote"><text:note-citation>ii</text:note-citation><text:note-body><text:p>Second endnote text.</text:p></text:note-body></text:note> the body.</text:p>
</office:text></office:body></office:document>
)";
    std::ofstream(Dir / "endnotes.fodt") << E;
    const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
                               "/profile --headless --convert-to ";
    for (const std::string Format : {"doc", "docx"}) {
      Shell("cd " + Quote(Dir.Path()) + " && " + Office + Format +
            " notes.fodt longnote.fodt endnotes.fodt >/dev/null 2>&1");
      const std::string Notes = "notes." + Format, Long = "longnote." + Format,
                        End = "endnotes." + Format;
      if (!std::filesystem::exists(Dir / Notes)) continue;
      TNotesFiles& N = F.ByFormat[Format];
      N.Doc = Dir / Notes;
      if (std::filesystem::exists(Dir / Long)) N.LongDoc = Dir / Long;
      if (std::filesystem::exists(Dir / End)) N.EndDoc = Dir / End;
      if (Format != "doc") continue;
      const std::string Peer = Dir / ("peer-" + Format);
      Shell("mkdir -p " + Quote(Peer) + " && cd " + Quote(Peer) + " && " + Office + "pdf ../" +
            Notes + " ../" + Long + " ../" + End + " >/dev/null 2>&1");
      if (std::filesystem::exists(Peer + "/notes.pdf")) N.Pdf = Peer + "/notes.pdf";
      if (std::filesystem::exists(Peer + "/longnote.pdf")) N.LongPdf = Peer + "/longnote.pdf";
      if (std::filesystem::exists(Peer + "/endnotes.pdf")) N.EndPdf = Peer + "/endnotes.pdf";
    }
    return F;
  }();
  return Made;
}

// The page (from 1) whose text holds AText, 0 when none does.
int PageOf(const std::vector<std::string>& Pages, const std::string& AText) {
  for (size_t P = 0; P < Pages.size(); ++P)
    if (Pages[P].find(AText) != std::string::npos) return int(P + 1);
  return 0;
}

// The text of all pages, blanks taken out (the writers set a note's number apart from its
// text differently).
std::string Squeezed(const std::vector<std::string>& Pages) {
  std::string T;
  for (const std::string& P : Pages) T += P;
  std::erase_if(T, [](char C) { return std::isspace(uint8_t(C)); });
  return T;
}

// Footnotes and endnotes of the notes fixture in the given format, beside LibreOffice.
// Word sets endnotes right after the body's last paragraph; LibreOffice at the foot of the
// last page, or (here, where that page has a footnote) on a page after it. Both agree that
// an endnote comes after every word of the body and never before the body's last page.
void NotesBesideLibreOffice(const std::string& Format, const TTempDir& Dir) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler missing";
  const TNotesFiles& F = NotesFixture().Of(Format);
  ASSERT_FALSE(F.Doc.empty()) << "LibreOffice wrote no " << Format;
  const std::string Peer = NotesFixture().Of("doc").Pdf;
  ASSERT_FALSE(Peer.empty()) << "LibreOffice wrote no PDF";
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(F.Doc, ".pdf", Dir.Path(), "notes", "").has_value());
  const std::string Ours = Dir / "notes.pdf";
  if (HaveTool("qpdf")) {
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Ours)));
  }
  const std::vector<std::string> A = PageTexts(Ours), B = PageTexts(Peer);
  // The body ends on the same page in both.
  const int BodyEnd = PageOf(A, "Filler line 60 ");
  ASSERT_GT(BodyEnd, 0);
  EXPECT_EQ(BodyEnd, PageOf(B, "Filler line 60 "));
  // Each footnote at the foot of its mark's page, on the same page as in LibreOffice's file.
  struct TCase {
    const char* Text;
    const char* PageMate;  // body text on the same page
  };
  const TCase Cases[] = {{"Alpha footnote explains the opening.", "Opening words"},
                         {"Beta footnote sits on the second page.", "Filler line 55 "}};
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Text);
    const int Page = PageOf(A, K.Text);
    ASSERT_GT(Page, 0) << "not shown";
    EXPECT_EQ(Page, PageOf(B, K.Text));
    const std::string& T = A[size_t(Page - 1)];
    ASSERT_NE(T.find(K.PageMate), std::string::npos);
    // Below every body line of its page: the note's text comes after the body's.
    EXPECT_GT(T.find(K.Text), T.rfind("Filler line")) << T;
  }
  // The endnote: ours on the body's last page, which has room for it (no page of its own);
  // in both after the last body line.
  const char* const Endnote = "Closing endnote after the body.";
  EXPECT_EQ(PageOf(A, Endnote), BodyEnd) << "the endnote opens a page of its own";
  EXPECT_EQ(int(A.size()), BodyEnd);
  for (const auto& Pages : {A, B}) {
    ASSERT_GE(PageOf(Pages, Endnote), BodyEnd);
    if (PageOf(Pages, Endnote) == BodyEnd) {
      const std::string& T = Pages[size_t(BodyEnd - 1)];
      EXPECT_GT(T.find(Endnote), T.find("Filler line 60 ")) << T;
    }
    EXPECT_EQ(PageOf(Pages, "Hidden remark"), 0);
  }
  // The marks: footnotes numbered 1 and 2 at their words and before their texts, the
  // endnote "i" at its word and before its text, which follows the body's last line.
  for (const auto& Pages : {A, B}) {
    const std::string P1 = Squeezed({Pages[0]}), All = Squeezed(Pages);
    EXPECT_NE(P1.find("carryamark1andgoon."), std::string::npos) << P1;
    EXPECT_NE(P1.find("1Alphafootnote"), std::string::npos) << P1;
    const std::string P2 = Squeezed({Pages[1]});
    EXPECT_NE(P2.find("busy2."), std::string::npos) << P2;
    EXPECT_NE(P2.find("busyi."), std::string::npos) << P2;
    EXPECT_NE(P2.find("2Betafootnote"), std::string::npos) << P2;
    const size_t Note = All.find("iClosingendnoteafterthebody.");
    ASSERT_NE(Note, std::string::npos) << All;
    EXPECT_GT(Note, All.find("Fillerline60keeps"));
  }
}

TEST_F(DocToPdfTest, NotesBesideLibreOffice) { NotesBesideLibreOffice("doc", Dir); }
TEST_F(DocToPdfTest, DocxNotesBesideLibreOffice) { NotesBesideLibreOffice("docx", Dir); }

// Two endnotes after a short body (DOC and DOCX as LibreOffice writes them): one page, as
// in LibreOffice's PDF of the DOC file; the notes after the body's last words, in order,
// each after its mark.
void EndnotesOnTheBodysPage(const std::string& Format, const TTempDir& Dir) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler missing";
  const TNotesFiles& F = NotesFixture().Of(Format);
  ASSERT_FALSE(F.EndDoc.empty()) << "LibreOffice wrote no " << Format;
  const std::string Peer = NotesFixture().Of("doc").EndPdf;
  ASSERT_FALSE(Peer.empty()) << "LibreOffice wrote no PDF";
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(F.EndDoc, ".pdf", Dir.Path(), "endnotes", "").has_value());
  // The text in the order it is drawn: pdftotext's default order reads the notes' marks
  // as a column of their own.
  auto RawPages = [](const std::string& File) {
    std::vector<std::string> Pages(1);
    for (char Ch : Capture(Tool("pdftotext") + " -raw " + Quote(File) + " -"))
      if (Ch == '\f')
        Pages.emplace_back();
      else
        Pages.back() += Ch;
    if (Pages.back().empty()) Pages.pop_back();
    return Pages;
  };
  const std::vector<std::string> A = RawPages(Dir / "endnotes.pdf"), B = RawPages(Peer);
  for (const auto& Pages : {A, B}) {
    ASSERT_EQ(Pages.size(), 1u) << "the endnotes open a page of their own";
    const std::string T = Squeezed(Pages);
    const size_t Body = T.find("Shortbodyopenswithanotei"), Body2 = T.find("endsiithebody."),
                 First = T.find("iFirstendnotetext."), Second = T.find("iiSecondendnotetext.");
    ASSERT_NE(Body, std::string::npos) << T;
    ASSERT_NE(Body2, std::string::npos) << T;
    ASSERT_NE(First, std::string::npos) << T;
    ASSERT_NE(Second, std::string::npos) << T;
    EXPECT_LT(Body, Body2);
    EXPECT_LT(Body2, First);
    EXPECT_LT(First, Second);
  }
}

TEST_F(DocToPdfTest, EndnotesStayOnTheBodysPage) { EndnotesOnTheBodysPage("doc", Dir); }
TEST_F(DocToPdfTest, DocxEndnotesStayOnTheBodysPage) { EndnotesOnTheBodysPage("docx", Dir); }

// One Arabic and one Hebrew paragraph, right to left, made into DOC and DOCX files, and
// LibreOffice's PDF of the same document.
struct TRtlFixture {
  std::map<std::string, std::string> Files;  // "doc", "docx"
  std::string Pdf;
};

const char* const kArabic = "مرحبا بكم في المدينة الكبيرة";
const char* const kHebrew = "שלום עולם וברוכים הבאים";

// A justified paragraph of three lines or so: the Arabic sentence six times.
std::string JustifiedArabic() {
  std::string T = kArabic;
  for (int I = 1; I < 6; ++I) T += std::string(" ") + kArabic;
  return T;
}

const TRtlFixture& RtlFixture() {
  static const TRtlFixture Made = [] {
    TRtlFixture F;
    static const TTempDir Dir;
    std::string S = testdoc::kFodtHead;
    // One face for every script on both sides, so that the two drawings can be laid over
    // each other.
    S +=
        R"(<office:font-face-decls><style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/></office:font-face-decls>
<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb"/><style:text-properties style:font-name="DejaVu Sans" style:font-name-complex="DejaVu Sans" fo:font-size="16pt" style:font-size-complex="16pt"/></style:style>
<style:style style:name="P2" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb" fo:text-align="justify"/><style:text-properties style:font-name="DejaVu Sans" style:font-name-complex="DejaVu Sans" fo:font-size="16pt" style:font-size-complex="16pt"/></style:style></office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p>Latin line before.</text:p>
<text:p text:style-name="P1">)";
    S += std::string(kArabic) + "</text:p>\n<text:p text:style-name=\"P1\">" + kHebrew +
         "</text:p>\n<text:p text:style-name=\"P2\">" + JustifiedArabic() +
         "</text:p>\n</office:text></office:body></office:document>\n";
    const std::string Root = "<office:document ";
    S.insert(S.find(Root) + Root.size(),
             "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" ");
    std::ofstream(Dir / "rtl.fodt") << S;
    const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
                               "/profile --headless --convert-to ";
    for (const std::string Format : {"doc", "docx", "pdf"}) {
      Shell("cd " + Quote(Dir.Path()) + " && " + Office + Format + " rtl.fodt >/dev/null 2>&1");
      const std::string Out = Dir / ("rtl." + Format);
      if (!std::filesystem::exists(Out)) continue;
      if (Format == "pdf")
        F.Pdf = Out;
      else
        F.Files[Format] = Out;
    }
    return F;
  }();
  return Made;
}

// A word's box on a page as pdftotext -bbox gives it (points, y down).
struct TWordBox {
  std::string Text;
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

std::vector<TWordBox> WordBoxes(const std::string& Pdf) {
  const std::string Html = Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox " + Quote(Pdf) + " -");
  static const std::regex Word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
      "yMax=\"([0-9.]+)\">([^<]*)</word>");
  std::vector<TWordBox> R;
  for (auto It = std::sregex_iterator(Html.begin(), Html.end(), Word); It != std::sregex_iterator();
       ++It) {
    const std::smatch& M = *It;
    R.push_back({M[5], std::stod(M[1]), std::stod(M[2]), std::stod(M[3]), std::stod(M[4])});
  }
  return R;
}

// The text with the directional marks pdftotext puts round right-to-left lines taken out.
std::string WithoutMarks(std::string T) {
  for (const char* M : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u200E", "\u200F"})
    for (size_t P; (P = T.find(M)) != std::string::npos;) T.erase(P, std::strlen(M));
  return T;
}

// The ink of the band of a rendered page (DPI 100) that the words of one line cover, cut
// to its dark pixels.
TRaster LineInk(const TRaster& Page, const std::vector<TWordBox>& Boxes, const std::string& First) {
  double Y0 = 1e9, Y1 = -1;
  for (const TWordBox& B : Boxes)
    if (B.Text == First) {
      Y0 = B.Y0, Y1 = B.Y1;
      break;
    }
  if (Y1 < 0) return TRaster();
  double Mid = (Y0 + Y1) / 2;
  for (const TWordBox& B : Boxes)
    if (B.Y0 < Mid && B.Y1 > Mid) Y0 = std::min(Y0, B.Y0), Y1 = std::max(Y1, B.Y1);
  const double Media[4] = {0, 0, Page.Width * 72.0 / 100, Page.Height * 72.0 / 100};
  const double Box[4] = {0, Media[3] - Y1, Media[2], Media[3] - Y0};
  return CropToInk(BoxPart(Page, Media, Box, 100));
}

// The share of dark pixels of A that B has dark at the same place or a pixel away, the two
// laid over each other by their top-left corners.
double DarkOverlap(const TRaster& A, const TRaster& B) {
  auto Dark = [](const TRaster& R, int X, int Y) {
    if (X < 0 || Y < 0 || X >= R.Width || Y >= R.Height) return false;
    const size_t At = (size_t(Y) * R.Width + X) * 3;
    return std::min({R.Rgb[At], R.Rgb[At + 1], R.Rgb[At + 2]}) < 128;
  };
  size_t All = 0, Met = 0;
  for (int Y = 0; Y < A.Height; ++Y)
    for (int X = 0; X < A.Width; ++X) {
      if (!Dark(A, X, Y)) continue;
      ++All;
      bool Near = false;
      for (int DY = -1; DY <= 1 && !Near; ++DY)
        for (int DX = -1; DX <= 1 && !Near; ++DX) Near = Dark(B, X + DX, Y + DY);
      Met += Near;
    }
  return All ? double(Met) / double(All) : 0;
}

// Arabic and Hebrew paragraphs: read back in logical order, the words of a line laid out
// right to left without overlapping, and the Arabic letters joined as LibreOffice draws them.
TEST_F(DocToPdfTest, RightToLeftParagraphsBesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler missing";
  const TRtlFixture& F = RtlFixture();
  ASSERT_FALSE(F.Pdf.empty()) << "LibreOffice wrote no PDF";
  const std::vector<TWordBox> TheirBoxes = WordBoxes(F.Pdf);
  const TRaster TheirPage = RenderPage(F.Pdf, 1, Dir.Path(), 100);
  for (const std::string Format : {"doc", "docx"}) {
    SCOPED_TRACE(Format);
    ASSERT_TRUE(F.Files.count(Format)) << "LibreOffice wrote no " << Format;
    TkvDocumentConverter C;
    ASSERT_TRUE(
        C.ConvertToFile(F.Files.at(Format), ".pdf", Dir.Path(), "rtl-" + Format, "").has_value());
    const std::string Ours = Dir / ("rtl-" + Format + ".pdf");
    const std::string Text =
        WithoutMarks(Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Ours) + " -"));
    EXPECT_NE(Text.find(kArabic), std::string::npos) << Text;
    EXPECT_NE(Text.find(kHebrew), std::string::npos) << Text;
    // The justified paragraph, over its lines, in the same order.
    EXPECT_NE(NoSpace(Text).find(NoSpace(JustifiedArabic())), std::string::npos) << Text;
    const std::vector<TWordBox> Boxes = WordBoxes(Ours);
    // No two words overlap (a tenth of a point of touching allowed).
    for (size_t I = 0; I < Boxes.size(); ++I)
      for (size_t J = I + 1; J < Boxes.size(); ++J) {
        const TWordBox &A = Boxes[I], &B = Boxes[J];
        const bool Apart =
            A.X1 <= B.X0 + 0.1 || B.X1 <= A.X0 + 0.1 || A.Y1 <= B.Y0 + 0.1 || B.Y1 <= A.Y0 + 0.1;
        EXPECT_TRUE(Apart) << A.Text << " and " << B.Text;
      }
    // Each right-to-left line reads from right to left: its first word in logical order
    // ("مرحبا", "שלום") is the rightmost, its last the leftmost. pdftotext gives a
    // right-to-left word's characters in display order.
    struct TLineCase {
      const char* Line;
      const char* FirstShown;  // the first logical word as pdftotext -bbox shows it
      const char* LastShown;
    };
    const TLineCase Lines[] = {{"Arabic", "ابحرم", "ةريبكلا"}, {"Hebrew", "םולש", "םיאבה"}};
    const TRaster OurPage = RenderPage(Ours, 1, Dir.Path(), 100);
    for (const TLineCase& L : Lines) {
      SCOPED_TRACE(L.Line);
      const TWordBox *First = nullptr, *Last = nullptr;
      for (const TWordBox& B : Boxes) {  // the first line that holds them
        if (!First && B.Text == L.FirstShown) First = &B;
        if (!Last && B.Text == L.LastShown) Last = &B;
      }
      ASSERT_TRUE(First && Last);
      EXPECT_GT(First->X0, Last->X1);
      // The line's ink beside LibreOffice's: the same letter forms in the same order, so
      // that nearly all dark pixels of either meet dark pixels of the other.
      const TRaster A = LineInk(OurPage, Boxes, L.FirstShown),
                    B = LineInk(TheirPage, TheirBoxes, L.FirstShown);
      ASSERT_FALSE(A.Rgb.empty());
      ASSERT_FALSE(B.Rgb.empty());
      const double AB = DarkOverlap(A, B), BA = DarkOverlap(B, A);
      std::cout << Format << " " << L.Line << ": ink " << A.Width << "x" << A.Height << " beside "
                << B.Width << "x" << B.Height << ", dark overlap " << AB << " / " << BA << "\n";
      EXPECT_NEAR(A.Width, B.Width, 0.05 * B.Width);
      EXPECT_GT(std::min(AB, BA), 0.9);  // letters drawn apart or words out of order: 0.4 to 0.65
    }
  }
}

// A footnote longer than half the body: it begins at the foot of its mark's page and goes on
// at the foot of the next, every word kept once and in order, below that page's body.
void LongFootnoteContinuesOnNextPage(const std::string& Format, const TTempDir& Dir) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler missing";
  const TNotesFiles& F = NotesFixture().Of(Format);
  ASSERT_FALSE(F.LongDoc.empty()) << "LibreOffice wrote no " << Format;
  const std::string Peer = NotesFixture().Of("doc").LongPdf;
  ASSERT_FALSE(Peer.empty()) << "LibreOffice wrote no PDF";
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(F.LongDoc, ".pdf", Dir.Path(), "longnote", "").has_value());
  const std::string Ours = Dir / "longnote.pdf";
  if (HaveTool("qpdf")) {
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Ours)));
  }
  const std::vector<std::string> A = PageTexts(Ours), B = PageTexts(Peer);
  ASSERT_GE(A.size(), 2u);
  EXPECT_LE(std::abs(int(A.size()) - int(B.size())), 1) << A.size() << " pages, peer " << B.size();
  // The note's words, in order, each once, after the body's words of its page.
  std::vector<std::string> Expected;
  for (int W = 1; W <= kLongNoteWords; ++W) Expected.push_back("w" + std::to_string(W));
  for (int K = 1; K <= kLongNoteLines; ++K)
    for (const std::string& T : {std::string("Note"), std::string("line"), std::to_string(K) + "."})
      Expected.push_back(T);
  // Note words: "wN" (the mark may stand against the first) and "Note line N.".
  const std::regex NoteWord("^[0-9]*(w[0-9]+)$");
  std::vector<std::string> Got;
  std::vector<int> PageOfWord;
  for (size_t P = 0; P < A.size(); ++P) {
    std::istringstream In(A[P]);
    std::vector<std::string> T;
    for (std::string W; In >> W;) T.push_back(W);
    for (size_t I = 0; I < T.size(); ++I) {
      std::smatch M;
      if (std::regex_match(T[I], M, NoteWord)) {
        Got.push_back(M[1]);
        PageOfWord.push_back(int(P + 1));
      } else if (T[I] == "Note" && I + 2 < T.size() && T[I + 1] == "line") {
        for (size_t J = I; J < I + 3; ++J) {
          Got.push_back(T[J]);
          PageOfWord.push_back(int(P + 1));
        }
        I += 2;
      }
    }
  }
  EXPECT_EQ(Got, Expected);
  ASSERT_EQ(PageOfWord.size(), Expected.size());
  // Begun on the page of its mark, ended on the next page. (LibreOffice lets a note take
  // nearly the whole page, so its file holds the same note on the first page.)
  EXPECT_EQ(PageOfWord.front(), 1);
  EXPECT_EQ(PageOf(A, "Body line 3 "), 1);
  EXPECT_EQ(PageOfWord.back(), 2);
  EXPECT_GT(PageOf(B, "Note line " + std::to_string(kLongNoteLines) + "."), 0);
  // On both pages the note stands below the body's last line.
  const std::regex NoteStart("(^|\\s)[0-9]*w[0-9]+\\s|Note line");
  for (int P : {1, 2}) {
    SCOPED_TRACE(P);
    const std::string& T = A[size_t(P - 1)];
    std::smatch M;
    ASSERT_TRUE(std::regex_search(T, M, NoteStart)) << T;
    ASSERT_NE(T.rfind("Body line"), std::string::npos) << T;
    EXPECT_GT(size_t(M.position(0)), T.rfind("Body line")) << T;
  }
  // Nothing of the body lost either.
  for (int I = 1; I <= 70; ++I)
    EXPECT_GT(PageOf(A, "Body line " + std::to_string(I) + " "), 0) << I;
}

TEST_F(DocToPdfTest, LongFootnoteContinuesOnNextPage) {
  LongFootnoteContinuesOnNextPage("doc", Dir);
}
TEST_F(DocToPdfTest, DocxLongFootnoteContinuesOnNextPage) {
  LongFootnoteContinuesOnNextPage("docx", Dir);
}

}  // namespace
}  // namespace vellumo::kvconv

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// A page border made by LibreOffice (a Flat ODT's page style with a red border and padding,
// saved as Word 97-2003): its four lines render where LibreOffice's PDF of the same file has
// them. The red pixels are looked for along the middle row and column of the page at 50 dpi.
TEST_F(DocToPdfTest, PageBorderBesideLibreOffice) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler missing";
  const std::string Fodt = std::string(testdoc::kFodtHead) + R"(<office:automatic-styles>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2.5cm" fo:margin-bottom="2.5cm" fo:margin-left="2.5cm" fo:margin-right="2.5cm" fo:border="2.25pt solid #c00000" fo:padding="0.5cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text><text:p>A page with a red border round its text.</text:p></office:text></office:body></office:document>
)";
  std::ofstream(Dir / "border.fodt") << Fodt;
  const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
                             "/profile --headless --convert-to ";
  Shell("cd " + Quote(Dir.Path()) + " && " + Office + "doc border.fodt >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(Dir / "border.doc")) << "LibreOffice wrote no DOC";
  const std::string Peer = Dir / "peer";
  Shell("mkdir -p " + Quote(Peer) + " && cd " + Quote(Peer) + " && " + Office +
        "pdf ../border.doc >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(Peer + "/border.pdf")) << "LibreOffice wrote no PDF";
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "border.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  const TRaster Theirs = RenderPage(Peer + "/border.pdf", 1, Dir.Path(), 50);
  const TRaster Ours = RenderPage(Dir / "ours.pdf", 1, Dir.Path(), 50);
  ASSERT_FALSE(Theirs.Empty());
  ASSERT_EQ(Ours.Width, Theirs.Width);
  ASSERT_EQ(Ours.Height, Theirs.Height);
  auto Red = [](const TRaster& R, int X, int Y) {
    const size_t At = (size_t(Y) * R.Width + X) * 3;
    return R.Rgb[At] > 150 && R.Rgb[At + 1] < 100 && R.Rgb[At + 2] < 100;
  };
  // The red places along a line of pixels: the first one of each run of them.
  auto Lines = [&](const TRaster& R, bool Row) {
    std::vector<int> At;
    const int N = Row ? R.Width : R.Height;
    for (int K = 0; K < N; ++K) {
      const bool Is = Row ? Red(R, K, R.Height / 2) : Red(R, R.Width / 2, K);
      const bool Was = K > 0 && (Row ? Red(R, K - 1, R.Height / 2) : Red(R, R.Width / 2, K - 1));
      if (Is && !Was) At.push_back(K);
    }
    return At;
  };
  for (const bool Row : {true, false}) {
    SCOPED_TRACE(Row ? "left and right lines" : "top and bottom lines");
    const std::vector<int> Want = Lines(Theirs, Row), Got = Lines(Ours, Row);
    ASSERT_EQ(Want.size(), 2u);
    ASSERT_EQ(Got.size(), 2u);
    for (size_t K = 0; K < 2; ++K) EXPECT_NEAR(Got[K], Want[K], 2) << "line " << K;
  }
}

}  // namespace
}  // namespace vellumo::kvconv

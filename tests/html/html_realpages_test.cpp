// Pages in the style of simple web pages and documentation, written here: they lay out
// and page without error, their text in reading order equals what pdftotext reads from
// LibreOffice's conversion of the same files, and their page counts are within one of it.
// LibreOffice starts once for all the files, and the test skips where it is not installed.
#include <gtest/gtest.h>

#include <fstream>

#include "HtmlTestSupport.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

// Paragraph P starts at sentence P % 5 and takes six in turn, so its last sentence repeats its
// first: paragraph 1 runs 1, 2, 3, 4, 0, 1. Neighbouring paragraphs therefore differ, and the text
// repeats after five paragraphs. Zero paragraphs give an empty string.
std::string LongText(int Paragraphs) {
  static const char* Sentences[] = {
      "The archive keeps every record of the town council since its founding year. ",
      "Visitors may read the minutes in the reading room on weekdays between nine and four. ",
      "Copies of older volumes are made on request and sent by post within two weeks. ",
      "Please note that maps larger than the tables cannot be unrolled without an attendant. ",
      "The catalogue lists each volume by its year, its clerk and the number of its pages. ",
  };
  std::string S;
  for (int P = 0; P < Paragraphs; ++P) {
    S += "<p>";
    for (int K = 0; K < 6; ++K) S += Sentences[(P + K) % 5];
    S += "</p>\n";
  }
  return S;
}

// File must end in a four-character extension such as ".htm", because the test cuts four
// characters off it to name the PDF.
struct TDoc {
  const char* File;
  std::string Html;
};

// The three pages load the parser differently: a style sheet inside an HTML comment, upper-case
// tags with paragraphs left unclosed, and 34 long justified paragraphs that give line breaking and
// paging the most work.
std::vector<TDoc> Docs() {
  return {
      {"guide.htm",
       "<html><head><title>Install guide</title>\n<style type=\"text/css\">\n<!--\n"
       "body { font-family: 'Times New Roman', serif; }\nh1 { color: navy; }\n.note { font-style: italic; }\n"
       "-->\n</style></head>\n<body>\n<h1>Installing the program</h1>\n"
       "<p>Run the installer and follow the steps. The program needs about <b>40 MB</b> of disk space "
       "and a screen of at least 800 by 600 pixels.</p>\n"
       "<h2>Before you start</h2>\n<p class=\"note\">Close every other program before you install; "
       "the installer replaces shared files that a running program may hold open.</p>\n"
       "<h2>Settings</h2>\n<p>The settings are kept in the configuration folder. You can copy them to another "
       "computer: copy the folder, start the program, and <u>restart</u> it once.</p>\n"
       "<p>Questions? Write to the address on the <a href=\"contact.htm\">contact page</a>.</p>\n"
       "</body></html>\n"},
      {"club.htm",
       "<HTML><HEAD><TITLE>Chess club</TITLE></HEAD>\n<BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\">\n"
       "<CENTER><H1>Riverside Chess Club</H1></CENTER>\n<HR>\n"
       "<P>We meet every <FONT COLOR=\"#CC0000\"><B>Tuesday</B></FONT> evening at seven in the library hall.\n"
       "New players are welcome; boards and clocks are provided.\n"
       "<P>The spring tournament starts on the first Tuesday of April. Entry is free for members and "
       "two pounds for guests.\n<HR>\n<P><SMALL>Last changed in March.</SMALL>\n</BODY></HTML>\n"},
      {"archive.htm", "<html><head><title>Archive</title><style>p { text-align: justify; }</style></head><body>\n"
                      "<h1>The town archive</h1>\n" +
                          LongText(24) + "<h2>Opening hours</h2>\n" + LongText(10) + "</body></html>\n"},
  };
}

// Spells out the single-character fi and fl ligatures (U+FB01 and U+FB02), which pdftotext may
// report where a font joined the letters; otherwise equal words would compare as different.
std::string Ligatures(std::string S) {
  for (auto [From, To] : {std::pair<std::string, std::string>{"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}}) {
    // The search restarts from the front after each replacement and still ends, since neither "fi"
    // nor "fl" contains a ligature.
    for (size_t P; (P = S.find(From)) != std::string::npos;) S.replace(P, From.size(), To);
  }
  return S;
}

}  // namespace

TEST(HtmlRealPages, TextAndPageCountsMatchLibreOffice) {
  std::string Dir = testing::TempDir() + "/html_real_pages";
  std::string Cmd = "mkdir -p " + testsupport::Quote(Dir);
  ASSERT_EQ(system(Cmd.c_str()), 0);
  // The leading :: is needed: the new variable already hides the function of the same name within
  // its own initialiser.
  std::vector<TDoc> Docs = ::Docs();
  std::string Files;
  for (const TDoc& D : Docs) {
    // The temporary stream closes at the end of this statement, so the page is fully on disk
    // before LoadFromFile reads it.
    std::ofstream(Dir + "/" + D.File, std::ios::binary) << D.Html;
    Files += " " + testsupport::Quote(Dir + "/" + D.File);
  }
  // Our side first: every page lays out and pages without error.
  std::vector<std::string> OurText;
  std::vector<size_t> OurPages;
  for (const TDoc& D : Docs) {
    THtmlPane P;
    P.SetDefBackground(clWhite);
    P.LoadFromFile(Dir + "/" + D.File);
    auto List = P.MakePagedMetaFiles(PageWidth, PageHeight);
    ASSERT_TRUE(List) << D.File;
    std::string T;
    // The line break keeps the last word of one page apart from the first word of the next.
    for (auto& MF : *List) T += PageText(*MF) + "\n";
    OurText.push_back(Normalise(T));
    EXPECT_GT(OurText.back().size(), 200u) << D.File;
    OurPages.push_back(List->size());
  }
  // Skipping only here lets the layout checks above run on machines without LibreOffice.
  if (!testsupport::HaveTool("soffice") || !testsupport::HaveTool("pdftotext")) GTEST_SKIP() << "LibreOffice or pdftotext missing";
  // A profile inside the test directory keeps this run apart from the user's own LibreOffice
  // settings. The cd matters too: with no output directory given, the PDFs land in the current
  // one.
  std::string Convert = "cd " + testsupport::Quote(Dir) + " && soffice -env:UserInstallation=file://" + Dir +
                        "/profile --headless --infilter=\"HTML (StarWriter)\" --convert-to pdf:writer_pdf_Export" +
                        Files + " > /dev/null 2>&1";
  ASSERT_EQ(system(Convert.c_str()), 0);
  for (size_t I = 0; I < Docs.size(); ++I) {
    // "guide.htm" loses its last four characters and becomes "guide.pdf".
    std::string Pdf = Dir + "/" + std::string(Docs[I].File).substr(0, std::string(Docs[I].File).size() - 4) + ".pdf";
    std::string Theirs = Normalise(Ligatures(testsupport::Capture("pdftotext -enc UTF-8 " + testsupport::Quote(Pdf) + " -")));
    EXPECT_EQ(OurText[I], Theirs) << Docs[I].File;
    std::string Info = testsupport::Capture("pdfinfo " + testsupport::Quote(Pdf));
    size_t P = Info.find("Pages:");
    ASSERT_NE(P, std::string::npos);
    // Skips the six characters of "Pages:"; stol then passes over the padding and stops after the
    // digits.
    long TheirPages = std::stol(Info.substr(P + 6));
    // The count is cast to long before subtracting so that 3 pages against 4 gives -1, not a huge
    // unsigned number.
    EXPECT_LE(std::labs(long(OurPages[I]) - TheirPages), 1) << Docs[I].File << " ours " << OurPages[I];
  }
}

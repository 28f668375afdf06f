// Word to PDF tried as a new user would, in the real main window off screen: text files,
// a DOCX and a DOC document convert under the prefix with " Done." each; a file that cannot be
// read and a range beyond the page count each give a red line and the run goes on. Protect run by
// the batch, its picture PDF made by the converter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/gui/MainWindow.h"
#include "app/gui/SmallWindows.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// One fragment of the log, a stretch of text in a single format, so a line written in two colours
// gives two of these.
struct TPiece {
  QString Text;
  QColor Color;
};

// Walks the log's document block by block and fragment by fragment. Line ends aren't kept and an
// empty line gives nothing, so the result can't tell where a line stops.
std::vector<TPiece> Pieces(TLogWindow& Log) {
  std::vector<TPiece> R;
  QTextDocument* D = Log.LogBox()->document();
  for (QTextBlock B = D->begin(); B.isValid(); B = B.next())
    for (auto It = B.begin(); !It.atEnd(); ++It)
      R.push_back({It.fragment().text(), It.fragment().charFormat().foreground().color()});
  return R;
}

// Keeps the pieces of exactly this colour, in log order; a slightly different shade is left out.
std::vector<QString> InColor(const std::vector<TPiece>& P, const QColor& C) {
  std::vector<QString> R;
  for (const TPiece& X : P)
    if (X.Color == C) R.push_back(X.Text);
  return R;
}

TEST(WordToPdfPage, ConvertsTextFilesAndReportsTheRest) {
  // Has to come before the window is built, since Qt widgets need a running application object.
  vellumo::app::testing::OffscreenApp();
  TTempDir Dir;
  const TStartupPaths Paths = vellumo::app::testing::TestStartupPaths(Dir);
  std::ofstream(Dir / "notes.txt", std::ios::binary) << "First line\r\nSecond line\r\n";
  // An empty input is still expected to convert: it must give a PDF of one page, checked below.
  std::ofstream(Dir / "blank.txt", std::ios::binary) << "";
  fs::copy_file(std::string(VELLUMO_FIXTURES_DIR) + "/convert/letter.docx", Dir / "letter.docx");
  // Copied under another base name because outputs drop the extension: letter.doc would also
  // become new_letter.pdf and collide with the DOCX's output.
  fs::copy_file(std::string(VELLUMO_FIXTURES_DIR) + "/convert/letter.doc", Dir / "memo.doc");
  std::ofstream(Dir / "gone.txt", std::ios::binary) << "x";
  vellumo::app::testing::TQuietPrompts Prompts;
  TMainWindow W(Paths, &Prompts);
  W.Batch().SetPauses(0, 0, 0);
  ASSERT_TRUE(W.ChooseOperation(pgWordToPDF));
  EXPECT_TRUE(W.ActionButton(pgWordToPDF)->isEnabled());
  Prompts.Files = {
      QString::fromStdString(Dir / "notes.txt"), QString::fromStdString(Dir / "letter.docx"),
      QString::fromStdString(Dir / "gone.txt"), QString::fromStdString(Dir / "blank.txt"),
      QString::fromStdString(Dir / "memo.doc")};
  W.AddFilesFromDialog();
  // Deleted only after it was added, so the failure comes up during the run and not when the list
  // is filled.
  fs::remove(Dir / "gone.txt");
  W.ClickAction();
  const std::string Out = W.OutputFolder();
  const auto Log = Pieces(*W.LogWindow());
  const auto Green = InColor(Log, QColor(0, 128, 0));
  const auto Red = InColor(Log, QColor(255, 0, 0));
  // Five inputs less gone.txt leave four; the blank file counts as a success.
  EXPECT_EQ(std::count_if(Green.begin(), Green.end(),
                          [](const QString& G) { return G.startsWith(" Done."); }),
            4)
      << W.LogWindow()->LogBox()->toPlainText().toStdString();
  // Joined without separators, so a message split over neighbouring red pieces can still be found
  // whole.
  QString RedText;
  for (const QString& R : Red) RedText += R;
  EXPECT_FALSE(RedText.contains("letter.docx")) << RedText.toStdString();
  EXPECT_FALSE(RedText.contains("memo.doc")) << RedText.toStdString();
  EXPECT_TRUE(RedText.contains("Error: cannot process.")) << RedText.toStdString();
  EXPECT_TRUE(RedText.contains("gone.txt")) << RedText.toStdString();
  EXPECT_TRUE(RedText.contains("Process finished with errors.")) << RedText.toStdString();
  ASSERT_TRUE(fs::exists(Out + "/new_notes.pdf"));
  ASSERT_TRUE(fs::exists(Out + "/new_blank.pdf"));
  ASSERT_TRUE(fs::exists(Out + "/new_letter.pdf"));
  ASSERT_TRUE(fs::exists(Out + "/new_memo.pdf"));
  // Both documents hold the same sentence, so one search serves for the DOCX and the DOC reader.
  for (const char* Pdf : {"/new_letter.pdf", "/new_memo.pdf"})
    EXPECT_NE(Shell(Tool("pdftotext") + " " + Quote(Out + Pdf) + " -")
                  .find("this letter was written by a word processor."),
              std::string::npos)
        << Pdf;
  EXPECT_NE(
      Shell(Tool("pdftotext") + " " + Quote(Out + "/new_notes.pdf") + " -").find("Second line"),
      std::string::npos);
  const std::string Blank = Shell(Tool("pdfinfo") + " " + Quote(Out + "/new_blank.pdf"));
  // The 6 is the length of "Pages:"; atoi then skips the blanks before the number.
  EXPECT_EQ(std::atoi(Blank.c_str() + Blank.find("Pages:") + 6), 1) << Blank;
  // A4 in whole points.
  EXPECT_NE(Blank.find("595 x 842 pts"), std::string::npos);
  // Only page 2 of a one-page text: a red line, and no file.
  W.Options().WpOnly->setChecked(true);
  W.Options().WpPages->setText("2");
  // The first run left this file; without removing it the check below couldn't show that the
  // second run wrote nothing.
  fs::remove(Out + "/new_notes.pdf");
  W.ClickAction();
  const QString Text = W.LogWindow()->LogBox()->toPlainText();
  EXPECT_TRUE(Text.contains("Invalid page range")) << Text.toStdString();
  EXPECT_FALSE(fs::exists(Out + "/new_notes.pdf"));
}

// Protect on a three-page PDF: its picture PDF is made by the converter now.
class ProtectThroughConverter : public vellumo::app::testing::TCorpusBatchTest {
 protected:
  // A skip returns from here at once, so Prepare runs only when the corpus file and both tools are
  // present, and the test body isn't run after a skip.
  void SetUp() override {
    if (!fs::exists(std::string(VELLUMO_CORPUS_DIR) + "/qpdf/11-pages.pdf"))
      GTEST_SKIP() << "corpus not found";
    if (!HaveTool("pdfimages") || !HaveTool("qpdf"))
      GTEST_SKIP() << "poppler-utils or qpdf missing";
    Prepare();
  }
};

// Checks the protected PDF in three ways: its restrictions as qpdf reports them, one picture per
// page with a page box that fits it, and the rendered pages against the source's.
TEST_F(ProtectThroughConverter, OnePicturePerPageAtItsPixelSize) {
  const std::string Src = Pages(3);
  Options.Page = pgProtect;
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  // Compares the whole set of outputs, so one extra entry fails it as surely as a missing PDF.
  EXPECT_EQ(Written(), std::set<std::string>{"new_p3.pdf"}) << "no temporary folder is left";
  const std::string P = Out + "/new_p3.pdf";
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(P)));
  EXPECT_NE(Shell(Tool("qpdf") + " --show-encryption " + Quote(P))
                .find("extract for any purpose: not allowed"),
            std::string::npos);
  // pdfimages -list: page, num, type, width, height ...
  std::istringstream List(Shell(Tool("pdfimages") + " -list " + Quote(P)));
  std::string Line;
  // The listing opens with a line of column titles and a line of dashes; both are dropped.
  std::getline(List, Line);
  std::getline(List, Line);
  std::vector<std::pair<int, int>> Sizes;
  std::vector<int> PagesOf;
  while (std::getline(List, Line)) {
    std::istringstream L(Line);
    int Page = 0, Num = 0, W = 0, H = 0;
    std::string Type;
    // Reads just the first five columns; a row that doesn't parse adds nothing.
    if (L >> Page >> Num >> Type >> W >> H) {
      // Filled together with Sizes, so the same index in both means the same picture.
      PagesOf.push_back(Page);
      Sizes.emplace_back(W, H);
    }
  }
  // A page without a picture ({1, 3}) fails, and so does a page with two ({1, 1, 2, 3}).
  EXPECT_EQ(PagesOf, (std::vector<int>{1, 2, 3})) << "one picture per page";
  const auto Boxes = PdfInfoBoxes(P, "", 0, 1, 3);
  for (int K = 0; K < static_cast<int>(Sizes.size()); ++K) {
    char Want[64];
    // At 96 dpi a pixel is 72 / 96 = 0.75 points, so a picture of 800 x 1000 pixels needs a page
    // box of "0.00 0.00 600.00 750.00".
    std::snprintf(Want, sizeof Want, "0.00 0.00 %.2f %.2f", Sizes[K].first * 0.75,
                  Sizes[K].second * 0.75);
    // The keys count pages from 1, while K counts from 0.
    EXPECT_EQ(Boxes.at(std::to_string(K + 1) + " MediaBox"), Want) << "page " << K + 1;
  }
  // Beside the input at 96 dpi: JPEG pictures of the pages (45.5 dB measured); above 40 dB.
  const auto Before = RenderPages(Src, In.Path(), 96);
  const auto After = RenderPages(P, In.Path(), 96);
  // Stops the test here, as the loop below reads After[0] to After[2].
  ASSERT_EQ(After.size(), 3u);
  // On a 0 to 255 scale 40 dB is a root mean square error of about 2.55, which leaves room for
  // JPEG loss but not for shifted or missing content.
  for (size_t K = 0; K < 3; ++K) EXPECT_GT(Psnr(Before[K], After[K]), 40.0) << "page " << K + 1;
}

}  // namespace

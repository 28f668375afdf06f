// Word to PDF of RTF files tried as a new user would, in the real main window off screen: the
// file list holds a good file with a table, a truncated file, a garbage file, a file deleted
// after it was added and one whose extension is in capitals. The good file's preview shows its
// table; Convert writes a PDF for each file that gives content, logs each failure in red on a
// line of its own naming the file and its cause, and ends the run "with errors".
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/gui/MainWindow.h"
#include "app/gui/PreviewPane.h"
#include "app/gui/SmallWindows.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/tables/QLTable.h"
#include "support/TestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// The log's lines as written: each text piece with its colour, lines split at line ends.
struct TLogLine {
  std::string Text;
  std::vector<QColor> Colors;  // the colour of every piece on the line
  bool Has(const QColor& C) const {
    return std::find(Colors.begin(), Colors.end(), C) != Colors.end();
  }
};

std::vector<TLogLine> LogLines(TLogWindow& Log) {
  std::vector<TLogLine> R;
  QTextDocument* D = Log.LogBox()->document();
  for (QTextBlock B = D->begin(); B.isValid(); B = B.next()) {
    TLogLine L;
    for (auto It = B.begin(); !It.atEnd(); ++It) {
      L.Text += It.fragment().text().toStdString();
      L.Colors.push_back(It.fragment().charFormat().foreground().color());
    }
    R.push_back(L);
  }
  return R;
}

const QColor kGreen(0, 128, 0), kRed(255, 0, 0);
const char* const kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 ";

TEST(WordToPdfRtfWindow, FiveFilesAsANewUserWouldTryThem) {
  TTempDir Files;
  const std::string A = Files / "a.rtf", T = Files / "t.rtf", E = Files / "e.rtf",
                    M = Files / "m.rtf", B = Files / "b.RTF";
  const std::string Cell =
      "\\clbrdrt\\brdrs\\brdrw20\\clbrdrl\\brdrs\\brdrw20"
      "\\clbrdrb\\brdrs\\brdrw20\\clbrdrr\\brdrs\\brdrw20";
  std::ofstream(A, std::ios::binary)
      << kHead << "Above the table.\\par\\trowd" << Cell << "\\cellx3000" << Cell << "\\cellx6000"
      << "\\pard\\intbl Northwest\\cell\\pard\\intbl Northeast\\cell\\row\\trowd" << Cell
      << "\\cellx3000" << Cell << "\\cellx6000"
      << "\\pard\\intbl Southwest\\cell\\pard\\intbl Southeast\\cell\\row\\pard Below it.\\par}";
  std::ofstream(T, std::ios::binary) << kHead << "Read before the cut.\\par {\\b and th";
  std::ofstream(E, std::ios::binary) << std::string("\xff\xfe\x01\x02 garbage \x80\x81", 14);
  std::ofstream(M, std::ios::binary) << kHead << "Gone.\\par}";
  std::ofstream(B, std::ios::binary) << kHead << "Capital letters.\\par}";

  vellumo::app::testing::TShownMainWindow S({A, T, E, M, B});
  TMainWindow& W = *S.W;
  fs::remove(M);  // deleted after it was added to the list
  auto* List = W.findChild<QListWidget*>("FileList");
  auto* Pane = W.findChild<TPreviewPane*>("PreviewPane");
  ASSERT_TRUE(List && Pane);
  ASSERT_EQ(List->count(), 5);

  // The preview of a.rtf holds its table, two rows of two cells, with the cells' words.
  List->setCurrentRow(0);
  QApplication::processEvents();
  auto& Data = Pane->RichText().Data();
  rtf::TQLTableItemInfo* Table = nullptr;
  for (int32_t i = 0; i < Data.ItemCount() && !Table; ++i)
    Table = dynamic_cast<rtf::TQLTableItemInfo*>(Data.GetItem(i));
  ASSERT_NE(Table, nullptr) << "the preview has no table";
  EXPECT_EQ(Table->Rows().Count(), 2);
  EXPECT_EQ(Table->Rows().GetColCount(), 2);

  W.Batch().SetPauses(0, 0, 0);
  ASSERT_TRUE(W.ChooseOperation(pgWordToPDF));
  ASSERT_TRUE(W.ActionButton(pgWordToPDF)->isEnabled());
  W.ClickAction();
  const std::string Out = W.OutputFolder();
  const std::vector<TLogLine> Log = LogLines(*W.LogWindow());
  std::string All;
  for (const TLogLine& L : Log) All += L.Text + "\n";

  // Outputs: the prefix and the base name; only files that give content leave one.
  ASSERT_TRUE(fs::exists(Out + "/new_a.pdf")) << All;
  ASSERT_TRUE(fs::exists(Out + "/new_t.pdf")) << All;
  EXPECT_FALSE(fs::exists(Out + "/new_e.pdf")) << All;
  EXPECT_FALSE(fs::exists(Out + "/new_m.pdf")) << All;
  EXPECT_TRUE(fs::exists(Out + "/new_b.pdf")) << All;  // the converter's road
  // The table's cells stand side by side in a.pdf's layout.
  const std::string Layout =
      SingleSpaced(Shell(Tool("pdftotext") + " -layout " + Quote(Out + "/new_a.pdf") + " -"));
  EXPECT_NE(Layout.find("Northwest Northeast"), std::string::npos) << Layout;
  EXPECT_NE(Layout.find("Southwest Southeast"), std::string::npos) << Layout;
  EXPECT_NE(Shell(Tool("pdftotext") + " " + Quote(Out + "/new_t.pdf") + " -")
                .find("Read before the cut."),
            std::string::npos);

  // Each input's lines, from its "Loading file" line (which ends with the file's name, with
  // or without its folder) up to the next input's.
  const std::vector<std::string> Inputs = {A, T, E, M, B};
  std::vector<std::vector<TLogLine>> Per(Inputs.size());
  int Current = -1;
  std::vector<TLogLine> Tail;
  const auto EndsWith = [](const std::string& S, const std::string& End) {
    return S.size() >= End.size() && S.compare(S.size() - End.size(), End.size(), End) == 0;
  };
  for (const TLogLine& L : Log) {
    for (size_t i = 0; i < Inputs.size(); ++i)
      if (const std::string Name = fs::path(Inputs[i]).filename().string();
          L.Text.find("Loading file ") != std::string::npos &&
          (EndsWith(L.Text, "/" + Name) || EndsWith(L.Text, " " + Name)))
        Current = int(i);
    if (L.Text.find("Process finished with errors.") != std::string::npos) Current = -2;
    if (Current >= 0) Per[size_t(Current)].push_back(L);
    if (Current == -2) Tail.push_back(L);
  }
  const auto Count = [](const std::vector<TLogLine>& Lines, const std::string& What,
                        const QColor* Color) {
    int N = 0;
    for (const TLogLine& L : Lines)
      if (L.Text.find(What) != std::string::npos && (!Color || L.Has(*Color))) ++N;
    return N;
  };
  const auto RedLines = [&](const std::vector<TLogLine>& Lines) {
    int N = 0;
    for (const TLogLine& L : Lines) N += L.Has(kRed);
    return N;
  };
  struct TCase {
    size_t Input;
    const char* Cause;  // in the red line; empty: no red line
    bool Done;
  };
  const TCase Cases[] = {
      {0, "", true},
      {1, "t.rtf was read only in part", true},
      {2, "e.rtf is not an RTF document", false},
      {3, "m.rtf cannot be opened", false},
      {4, "", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(Inputs[C.Input]);
    const auto& Lines = Per[C.Input];
    ASSERT_FALSE(Lines.empty()) << All;
    EXPECT_EQ(Count(Lines, "Loading file", nullptr), 1) << All;
    EXPECT_EQ(Count(Lines, " Done.", &kGreen), C.Done ? 1 : 0) << All;
    if (*C.Cause) {
      EXPECT_EQ(RedLines(Lines), 1) << All;
      EXPECT_EQ(Count(Lines, C.Cause, &kRed), 1) << All;
    } else {
      EXPECT_EQ(RedLines(Lines), 0) << All;
    }
  }
  // Every red error line names one file alone.
  for (const TLogLine& L : Log)
    if (L.Has(kRed) && L.Text.find("Error") != std::string::npos) {
      int Named = 0;
      for (const char* N : {"a.rtf", "t.rtf", "e.rtf", "m.rtf", "b.RTF"})
        Named += L.Text.find(N) != std::string::npos;
      EXPECT_EQ(Named, 1) << L.Text;
    }
  EXPECT_EQ(Count(Log, "Input files: 5", nullptr), 1) << All;
  EXPECT_EQ(Count(Tail, "Process finished with errors.", &kRed), 1) << All;
  EXPECT_EQ(Count(Log, "Successfully complete.", nullptr), 0) << All;
  EXPECT_TRUE(W.LogWindow()->StatusPanel()->text().contains("Process finished with errors."));
}

}  // namespace

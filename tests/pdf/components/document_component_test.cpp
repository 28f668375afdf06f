// The document component over corpus files: loading with the password event,
// saving through a temporary file, page operations, units, merging and the
// extended layer's blank pages.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDOutline.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/CorpusFiles.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// Drives TkvPDFDocument end to end: a test loads a corpus file or builds a document, changes it,
// saves it into a temporary folder and then judges the result. Checks come from the component's
// own getters, from a second component that loads the saved file, or from qpdf and pdftotext as
// outside readers. SaveToFile leaves the component unloaded, so what was saved is examined through
// its path or a fresh component. Tests that read the corpus skip themselves when 11-pages.pdf is
// absent; that one file stands for the whole folder.
bool HaveCorpus() { return fs::exists(Corpus("11-pages.pdf")); }

// Has to be a macro: GTEST_SKIP returns from the function it expands in, so inside a helper it
// would leave only the helper and the test body would run on. The caller supplies the closing
// semicolon.
#define NEED_CORPUS() \
  if (!HaveCorpus()) GTEST_SKIP() << "corpus not found at " << VELLUMO_CORPUS_DIR

// The first text line of each page, as pdftotext reads them ("Original page N").
std::vector<std::string> PageMarkers(const std::string& File, const std::string& Pw = "") {
  std::vector<std::string> R;
  // The final "-" sends the text to standard output, which Shell hands back. The -upw option is
  // added only for a non-empty password.
  const std::string Out = Shell(Tool("pdftotext") + (Pw.empty() ? "" : " -upw " + Quote(Pw)) +
                                " -layout " + Quote(File) + " -");
  size_t P = 0;
  // Pages without the marker add nothing, so an index into the result is a page number only when
  // every page carries one.
  while ((P = Out.find("Original page ", P)) != std::string::npos) {
    // pdftotext ends a page with a form feed, so a marker on a page's last line stops there. With
    // neither character left, E is npos: substr takes the rest, and the next find from npos ends
    // the loop.
    size_t E = Out.find_first_of("\n\f", P);
    R.push_back(Out.substr(P, E - P));
    P = E;
  }
  return R;
}

int QpdfPages(const std::string& File) {
  // stoi ignores the newline after the number but throws when there is none, so a file qpdf can't
  // read fails the test with an exception, not with a count of 0.
  return std::stoi(Shell(Tool("qpdf") + " --show-npages " + Quote(File)));
}

}  // namespace

TEST(DocumentComponent, PasswordEventIsAskedUntilItGivesUp) {
  NEED_CORPUS();
  struct TCase {
    std::vector<std::string> Answers;  // "" ends with cancel
    bool Loaded;
    int Asked;
  };
  // The user and the owner password each open the file. For {"wrong", "owner"} the first answer is
  // refused, the event comes again, and the second loads the file: asked twice.
  const TCase Cases[] = {{{"user"}, true, 1},
                         {{"wrong", "owner"}, true, 2},
                         {{""}, false, 1},
                         {{"wrong", ""}, false, 2}};
  for (const TCase& C : Cases) {
    TkvPDFDocument D;
    std::vector<int32_t> Tries;
    size_t Next = 0;
    D.OnPassword = [&](TkvObject*, std::string& Pw, bool& Continue, int32_t T) {
      Tries.push_back(T);
      // Once the answers run out the handler cancels, so one question too many shows up as a wrong
      // count and not as an endless loop.
      const std::string A = Next < C.Answers.size() ? C.Answers[Next++] : "";
      Continue = !A.empty();
      Pw = A;
    };
    // The empty password doesn't open this file, which is what raises the event. Cancelling makes
    // the load return false; it doesn't throw.
    EXPECT_EQ(D.LoadFromFile(Corpus("20-pages.pdf"), ""), C.Loaded);
    EXPECT_EQ(D.GetIsLoaded(), C.Loaded);
    EXPECT_EQ(static_cast<int>(Tries.size()), C.Asked);
    // The event's last argument counts from 0, so two questions carry 0 and then 1.
    for (size_t I = 0; I < Tries.size(); ++I) EXPECT_EQ(Tries[I], static_cast<int32_t>(I));
    EXPECT_EQ(D.GetPageCount(), C.Loaded ? 20 : 0);
    if (C.Loaded) { EXPECT_TRUE(D.GetIsEncrypted()); }
  }
}

TEST(DocumentComponent, MissingFileAndNotAPdf) {
  TTempDir Dir;
  TkvPDFDocument D;
  EXPECT_THROW(D.LoadFromFile(Dir / "none.pdf", ""), EFileNotFound);
  WriteFileBytes(Dir / "junk.pdf", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'});
  EXPECT_ANY_THROW(D.LoadFromFile(Dir / "junk.pdf", ""));
  // Neither failed load may leave a half-open document behind.
  EXPECT_FALSE(D.GetIsLoaded());
  EXPECT_EQ(D.GetPageCount(), 0);
}

// Every number of a delete list names a page of the document as it was
// before the call: each is deleted once, whatever the order or repetition.
TEST(DocumentComponent, DeletePagesByOriginalNumbers) {
  NEED_CORPUS();
  struct TCase {
    const char* Range;
    std::vector<std::string> Left;
  };
  // Deleting one by one with live numbers would fail here: for "1,2", removing page 1 makes old
  // page 2 the new page 1, and the next step would take old page 3. In "2,2,11" the repeated 2
  // would cost old page 3 as well, and 11 would then lie past the end.
  const TCase Cases[] = {
      {"1,2", {"3", "4", "5", "6", "7", "8", "9", "10", "11"}},
      {"2,1", {"3", "4", "5", "6", "7", "8", "9", "10", "11"}},
      {"2,2,11", {"1", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"11,1-3", {"4", "5", "6", "7", "8", "9", "10"}},
  };
  TTempDir Dir;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Range);
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
    D.DeletePages(C.Range);
    const std::string Out = Dir / "deleted.pdf";
    D.SaveToFile(Out, false, false);
    std::vector<std::string> Want;
    for (const auto& N : C.Left) Want.push_back("Original page " + N);
    EXPECT_EQ(PageMarkers(Out), Want);
  }
}

TEST(DocumentComponent, SaveFailureLeavesTheExistingFileAndNoTemporaryFile) {
  NEED_CORPUS();
  TTempDir Dir;
  const std::string Out = Dir / "out.pdf";
  WriteFileBytes(Out, {'O', 'L', 'D'});
  // The handler throws at two stages of the save. Even when "Save Complete" is reported, a failure
  // must still leave the old bytes in place.
  for (const char* FailAt : {"Saving File", "Save Complete"}) {
    SCOPED_TRACE(FailAt);
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
    D.OnStatusMessage = [&](TkvCustomPDFDocument*, const std::string& M) {
      // rfind with position 0 is a prefix test, so whatever follows these words in the message
      // doesn't matter.
      if (M.rfind(FailAt, 0) == 0) throw Exception("stopped");
    };
    EXPECT_THROW(D.SaveToFile(Out, false, false), Exception);
    EXPECT_EQ(ReadFileBytes(Out), std::vector<uint8_t>({'O', 'L', 'D'}));
    int Files = 0;
    for (const auto& E : fs::directory_iterator(Dir.Path())) {
      (void)E;
      ++Files;
    }
    // The one entry is out.pdf itself; a second would be a temporary file left beside it.
    EXPECT_EQ(Files, 1);
  }
  // A save that succeeds replaces the old file whole.
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
  D.SaveToFile(Out, false, false);
  // Saving with these arguments closes the document, hence the new component for the next check.
  EXPECT_FALSE(D.GetIsLoaded());
  EXPECT_EQ(D.GetPageCount(), 0);
  EXPECT_EQ(QpdfPages(Out), 11);
  // The target folder missing: a clear error, nothing written.
  TkvPDFDocument E;
  ASSERT_TRUE(E.LoadFromFile(Corpus("11-pages.pdf"), ""));
  EXPECT_THROW(E.SaveToFile(Dir / "no/such/folder/x.pdf", false, false), EFileOpenError);
}

TEST(DocumentComponent, ExtractLeavesTheSourceLoadedAndUnchanged) {
  NEED_CORPUS();
  TTempDir Dir;
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
  D.ExtractPagesTo(Dir / "two.pdf", "2-3");
  EXPECT_TRUE(D.GetIsLoaded());
  // Unlike a save, extracting keeps the document open with all 11 pages.
  EXPECT_EQ(D.GetPageCount(), 11);
  EXPECT_EQ(PageMarkers(Dir / "two.pdf"),
            (std::vector<std::string>{"Original page 2", "Original page 3"}));
  // A bad range is refused before anything is written.
  EXPECT_THROW(D.ExtractPagesTo(Dir / "bad.pdf", "3-1"), EInvalidPageError);
  EXPECT_FALSE(fs::exists(Dir / "bad.pdf"));
}

TEST(DocumentComponent, RotateSetsAbsoluteAngles) {
  NEED_CORPUS();
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
  D.RotatePages("1", raCW90);
  // The repeated call is the point: an angle added to the current one would give 180 here.
  D.RotatePages("1", raCW90);
  EXPECT_EQ(D.GetPageRotate(1), 90);
  // Anticlockwise angles are reported as their clockwise equivalent: 90 becomes 360 - 90 = 270,
  // and 270 becomes 90.
  D.RotatePages("1-2", raACW90);
  EXPECT_EQ(D.GetPageRotate(1), 270);
  EXPECT_EQ(D.GetPageRotate(2), 270);
  D.RotatePages("2", raACW270);
  EXPECT_EQ(D.GetPageRotate(2), 90);
  EXPECT_THROW(D.GetPageRotate(12), EInvalidPageError);
  // A Letter page turned by 90 degrees measures 792 x 612 points.
  const TkvPageSize S = D.GetPageSize(2, muPoints);
  EXPECT_DOUBLE_EQ(S.Width, 792);
  EXPECT_DOUBLE_EQ(S.Height, 612);
}

TEST(DocumentComponent, CropBoxAndUnits) {
  NEED_CORPUS();
  // The wide tolerance allows for a rounded millimetre factor: 25.4 x 2.83464 is 71.999856, not
  // quite 72.
  EXPECT_NEAR(UnitToPoints(muMM, 25.4), 72.0, 1e-3);
  EXPECT_NEAR(PointsToUnit(muMM, 612), 215.9, 1e-3);
  EXPECT_DOUBLE_EQ(UnitToPoints(muPixels, 96), 72);
  EXPECT_DOUBLE_EQ(UnitToPoints(muInches, 2), 144);
  EXPECT_DOUBLE_EQ(UnitToPoints(muTwips, 20), 1);
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
  // This unit governs the box passed in below; the getter names its own unit, so the same box
  // comes back in points.
  D.SetMeasurementUnit(muMM);
  D.SetPageCropBox("1", TkvRect{10, 10, 200, 287});
  const TkvRect R = D.GetPageCropBox(1, muPoints);
  // At 1e-9 these pin the factor 2.83464 itself: 10 mm gives 28.3464 and 287 mm gives 813.54168.
  // The exact 72 / 25.4 would give 28.34646 and fail.
  EXPECT_NEAR(R.Left, 28.3464, 1e-9);
  EXPECT_NEAR(R.Top, 28.3464, 1e-9);
  EXPECT_NEAR(R.Right, 566.928, 1e-9);
  EXPECT_NEAR(R.Bottom, 813.54168, 1e-9);
}

TEST(DocumentComponent, MergeKeepsListOrderWithoutABlankPage) {
  NEED_CORPUS();
  TTempDir Dir;
  TkvPDFDocument D;
  std::vector<std::string> Status;
  D.OnStatusMessage = [&](TkvCustomPDFDocument*, const std::string& M) { Status.push_back(M); };
  D.MergeDocs({Corpus("minimal.pdf"), Corpus("11-pages.pdf"), Corpus("minimal.pdf")});
  // 1 + 11 + 1 pages; a blank page left over from the empty component would make it 14.
  EXPECT_EQ(D.GetPageCount(), 13);
  D.SaveToFile(Dir / "m.pdf", false, false);
  EXPECT_EQ(QpdfPages(Dir / "m.pdf"), 13);
  EXPECT_EQ(PageMarkers(Dir / "m.pdf").front(), "Original page 1");
  // The count is of inputs, so minimal.pdf, listed twice, counts twice.
  EXPECT_NE(std::find(Status.begin(), Status.end(), "3 documents merged successfully"),
            Status.end());
  // An encrypted input without a password handler stops the merge.
  TkvPDFDocument E;
  EXPECT_ANY_THROW(E.MergeDocs({Corpus("minimal.pdf"), Corpus("20-pages.pdf")}));
}

TEST(DocumentComponent, DocumentInformationInUnicode) {
  NEED_CORPUS();
  TTempDir Dir;
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("minimal.pdf"), ""));
  D.GetDocInfo()->SetTitle(u"Ab");
  EXPECT_EQ(D.GetDocInfo()->GetTitle(), u"Ab");
  // No single-byte PDF text encoding holds the Japanese characters, so this value survives only if
  // it's written as Unicode.
  D.GetDocInfo()->SetAuthor(u"Zoë 日本");
  D.GetViewerPreferences()->SetFitWindow(true);
  D.SetPageMode(TkvPageMode::pmUseOutlines);
  EXPECT_EQ(D.GetPageMode(), TkvPageMode::pmUseOutlines);
  D.SaveToFile(Dir / "i.pdf", false, false);
  // A second component proves the values are in the file and not just in the memory of the first.
  TkvPDFDocument B;
  ASSERT_TRUE(B.LoadFromFile(Dir / "i.pdf", ""));
  EXPECT_EQ(B.GetDocInfo()->GetAuthor(), u"Zoë 日本");
  EXPECT_TRUE(B.GetViewerPreferences()->GetFitWindow());
  EXPECT_EQ(B.GetPageMode(), TkvPageMode::pmUseOutlines);
  EXPECT_EQ(B.GetPDFVersion(), pvPDF13);
}

TEST(DocumentComponent, BlankPageOnAnEmptyComponent) {
  TTempDir Dir;
  TkvPDFDocument D;
  D.SetMeasurementUnit(muMM);
  // Nothing is loaded, so the insertion itself has to start a document. The size is in
  // millimetres: 210 x 2.83464 = 595.2744 points.
  D.InsertBlankPageAt(1, 210, 297);
  ASSERT_EQ(D.GetPageCount(), 1);
  // Here the unit comes before the page number, the reverse of GetPageCropBox.
  const TkvRect R = D.GetPageMediaBox(muPoints, 1);
  EXPECT_NEAR(R.Right, 595.2744, 1e-9);
  EXPECT_NEAR(R.Bottom, 841.88808, 1e-9);
  // Outside 1 .. count + 1 no page is made.
  D.InsertBlankPageAt(5, 100, 100);
  EXPECT_EQ(D.GetPageCount(), 1);
  D.SaveToFile(Dir / "blank.pdf", false, false);
  EXPECT_EQ(QpdfPages(Dir / "blank.pdf"), 1);
}

TEST(DocumentComponent, OutlineSearchByDepth) {
  NEED_CORPUS();
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("outlines-split-01-10.pdf"), ""));
  const auto Titles = D.GetBookMarkAsString();
  // The list runs depth first, a parent before its children, which puts the second top-level
  // entry, "Salad 2", last.
  ASSERT_EQ(Titles.size(), 11u);
  EXPECT_EQ(Titles[0], u"Potato 1 -> 5: /XYZ null null null");
  EXPECT_EQ(Titles[1], u"Mern 1.1 -> 11: /Fit");
  EXPECT_EQ(Titles[2], u"Biherbadem 1.1.1 -> 12: /FitV 100");
  EXPECT_EQ(Titles[10], u"Salad 2 -> 15: /XYZ 66 756 3");
  struct TCase {
    const char16_t* Title;
    TkvBookmarkTraversalDepth Depth;
    bool Found;
  };
  // The search starts at the root: children only reaches "Salad 2" but not the deeper "Mern 1.1",
  // and siblings only finds nothing. The last case shows that letter case counts.
  const TCase Cases[] = {{u"Salad 2 -> 15: /XYZ 66 756 3", btdChildrenOnly, true},
                         {u"Mern 1.1 -> 11: /Fit", btdChildrenOnly, false},
                         {u"Mern 1.1 -> 11: /Fit", btdFullSubTree, true},
                         {u"Salad 2 -> 15: /XYZ 66 756 3", btdSiblingsOnly, false},
                         {u"salad 2 -> 15: /XYZ 66 756 3", btdFullSubTree, false}};
  for (const TCase& C : Cases) EXPECT_EQ(D.GetBookmark(C.Title, C.Depth) != nullptr, C.Found);
  TkvPDFOutline* Potato = D.GetBookmark(u"Potato 1 -> 5: /XYZ null null null", btdFullSubTree);
  ASSERT_NE(Potato, nullptr);
  // The title's 5 counts from 0, GetPageNo from 1.
  EXPECT_EQ(Potato->GetPageNo(), 6);
  EXPECT_EQ(Potato->GetNext()->GetTitle(), u"Salad 2 -> 15: /XYZ 66 756 3");
  EXPECT_EQ(Potato->GetNext()->GetPrev(), Potato);
  EXPECT_EQ(Potato->GetChild()->GetTitle(), u"Mern 1.1 -> 11: /Fit");
  // A document without outlines gives one line with a single space.
  TkvPDFDocument E;
  ASSERT_TRUE(E.LoadFromFile(Corpus("minimal.pdf"), ""));
  EXPECT_EQ(E.GetBookMarkAsString(), std::vector<std::u16string>{u" "});
}

TEST(DocumentComponent, MergeWithOutlinesShiftsTheirPages) {
  NEED_CORPUS();
  TTempDir Dir;
  TkvPDFDocument D;
  TkvMergeOptions O;
  // The options have to be in place before MergeDocs runs.
  O.Include(moIncludeOutlines);
  D.SetMergeOptions(O);
  int Calls = 0;
  D.OnBookmarkMerge = [&](TkvObject*, std::string& Name, std::u16string& Title, TkvPDFDestination&,
                          TkvBookmarkAttribute&) {
    EXPECT_EQ(fs::path(Name).filename(), "outlines-split-01-10.pdf");
    // The handler runs once for each input, and the title it sets names the node that holds that
    // input's outlines.
    Title = ++Calls == 1 ? u"First" : u"Second";
  };
  D.MergeDocs({Corpus("outlines-split-01-10.pdf"), Corpus("outlines-split-01-10.pdf")});
  const std::string Out = Dir / "merged.pdf";
  D.SaveToFile(Out, false, false);
  EXPECT_EQ(QpdfPages(Out), 20);
  TkvPDFDocument B;
  ASSERT_TRUE(B.LoadFromFile(Out, ""));
  TkvPDFOutline* Root = B.GetBookmarkRoot();
  ASSERT_NE(Root->GetChild(), nullptr);
  EXPECT_EQ(Root->GetChild()->GetTitle(), u"First");
  EXPECT_EQ(Root->GetLastChild()->GetTitle(), u"Second");
  // Each copy brings 11 entries plus the node above them: 2 x 12 = 24.
  EXPECT_EQ(B.GetBookMarkAsString().size(), 24u);
  TkvPDFOutline* Second = Root->GetLastChild();
  ASSERT_NE(Second->GetChild(), nullptr);
  EXPECT_EQ(Second->GetChild()->GetTitle(), u"Potato 1 -> 5: /XYZ null null null");
  // The first copy puts 10 pages ahead of the second, so page 6 becomes 6 + 10 = 16, while the
  // first copy's stays 6.
  EXPECT_EQ(Second->GetChild()->GetPageNo(), 16);
  EXPECT_EQ(Root->GetChild()->GetChild()->GetPageNo(), 6);
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
}

TEST(DocumentComponent, OutlineNodesWithActions) {
  NEED_CORPUS();
  TkvPDFGoToRAction Remote;
  Remote.SetPageNo(3);
  EXPECT_EQ(Remote.GetPageNo(), 3);
  // The wrapper counts pages from 1 and the action beneath it from 0, so 3 is stored as 2.
  EXPECT_EQ(static_cast<TkvPDGoToRemoteAction*>(Remote.GetAction())->PageNum, 2);
  TTempDir Dir;
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
  TkvPDFOutline* Root = D.GetBookmarkRoot();
  // The root is there even though the file has no outlines of its own; the exact list of three
  // titles below relies on that.
  ASSERT_NE(Root, nullptr);
  TkvPDFGoToAction GoTo(3, dtFit);
  TkvPDFURIAction Uri("https://example.org/a");
  ASSERT_NE(Root->AddChild(u"Third page", GoTo, TkvBookmarkAttribute(fsBold, 0x0000FF)), nullptr);
  ASSERT_NE(Root->AddChild(u"Link", Uri, TkvBookmarkAttribute()), nullptr);
  // AddChild takes a bare destination as well as an action, and both must give a page number after
  // reloading.
  ASSERT_NE(Root->AddChild(u"Tenth", TkvPDFDestination(10, dtFitH), TkvBookmarkAttribute()),
            nullptr);
  const std::string Out = Dir / "o.pdf";
  D.SaveToFile(Out, false, false);
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
  TkvPDFDocument B;
  ASSERT_TRUE(B.LoadFromFile(Out, ""));
  EXPECT_EQ(B.GetBookMarkAsString(),
            (std::vector<std::u16string>{u"Third page", u"Link", u"Tenth"}));
  TkvPDFOutline* First = B.GetBookmarkRoot()->GetChild();
  EXPECT_EQ(First->GetPageNo(), 3);
  // GetAction returns the base type, so the action type is checked ahead of the cast below.
  EXPECT_EQ(First->GetNext()->GetBookmark()->GetAction()->GetActionType(), actionURI);
  EXPECT_EQ(static_cast<TkvPDURIAction*>(First->GetNext()->GetBookmark()->GetAction())->GetURI(),
            "https://example.org/a");
  EXPECT_EQ(B.GetBookmarkRoot()->GetLastChild()->GetPageNo(), 10);
  EXPECT_TRUE(First->GetBookmark()->GetFlags().Bold);
}

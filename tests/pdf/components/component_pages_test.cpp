// The document component's settings dialog before a save, page thumbnails from pictures,
// merging from streams and components, and copying pages to the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "pdf/components/kvClipboard.h"
#include "pdf/components/kvPDFDoc.h"
#include "platform/graphics/Graphic.h"
#include "support/PageLabels.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/CorpusFiles.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, before
// any file is opened. Only 11-pages.pdf is probed, as a sign that the whole corpus folder is
// there. The caller's semicolon ends the statement.
#define NEED_CORPUS()                      \
  if (!fs::exists(Corpus("11-pages.pdf"))) \
  GTEST_SKIP() << "corpus not found at " << VELLUMO_CORPUS_DIR

// The first line of text of every page, as pdftotext reads them.
std::vector<std::string> FirstLines(const std::string& File) {
  // pdftotext ends every page with a form feed, so the output is cut at those characters and the
  // number of entries equals the number of pages. The tests use the size of the result as a page
  // count read by an outside tool.
  const std::string Out = Shell(Tool("pdftotext") + " " + Quote(File) + " -");
  std::vector<std::string> R;
  size_t P = 0;
  while (P < Out.size()) {
    size_t E = Out.find('\f', P);
    if (E == std::string::npos) break;
    const std::string Page = Out.substr(P, E - P);
    const size_t S = Page.find_first_not_of("\n ");
    // When no newline follows, find gives npos and the length becomes huge; substr then stops at
    // the end of the page text.
    R.push_back(S == std::string::npos ? "" : Page.substr(S, Page.find('\n', S) - S));
    P = E + 1;
  }
  return R;
}

// Lists bare names of files and folders alike. The iteration order is unspecified, so a caller
// expecting more than one name has to sort before comparing.
std::vector<std::string> FileNames(const std::string& Dir) {
  std::vector<std::string> R;
  for (const auto& E : fs::directory_iterator(Dir)) R.push_back(E.path().filename().string());
  return R;
}

// The caller owns the stream and must keep it alive for as long as a merge list points to it.
std::unique_ptr<TFileStream> OpenRead(const std::string& Name) {
  return std::make_unique<TFileStream>(Name, fmOpenRead);
}

}  // namespace

// ---------------------------------------------------------------- settings dialog

TEST(ComponentSettingsDialog, CancelWritesNothingAndKeepsTheDocument) {
  NEED_CORPUS();
  // Asked is how often the dialog must run and Written whether output must appear. The last case
  // has a dialog that would cancel, but with Show off it is not consulted, so the save goes
  // through.
  struct TCase {
    bool Show;
    int Answer;
    bool ToStream;
    bool AutoReload;
    int Asked;
    bool Written;
  };
  const TCase Cases[] = {
      {true, kvModalCancel, false, false, 1, false}, {true, kvModalCancel, false, true, 1, false},
      {true, kvModalCancel, true, false, 1, false},  {true, kvModalOk, false, false, 1, true},
      {true, kvModalOk, true, false, 1, true},       {false, kvModalCancel, false, false, 0, true},
  };
  for (const TCase& C : Cases) {
    // C refers into the array, so subtracting the array's start gives the index of the case for
    // the failure message.
    SCOPED_TRACE(std::to_string(&C - Cases));
    TTempDir Dir;
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
    D.SetShowSetupDialog(C.Show);
    int Asked = 0;
    D.SetupDialog = [&](TkvCustomPDFDocument& Doc) {
      EXPECT_EQ(&Doc, &D);
      ++Asked;
      return C.Answer;
    };
    TMemoryStream M;
    if (C.ToStream)
      D.SaveToStream(M, false, C.AutoReload);
    else
      D.SaveToFile(Dir / "out.pdf", false, C.AutoReload);
    EXPECT_EQ(Asked, C.Asked);
    // A cancelled save to a stream must leave it at size 0, not merely without a complete PDF.
    if (C.ToStream) {
      EXPECT_EQ(M.GetSize() > 0, C.Written);
    } else {
      EXPECT_EQ(fs::exists(Dir / "out.pdf"), C.Written);
      // No temporary file is left either.
      EXPECT_EQ(FileNames(Dir.Path()).size(), C.Written ? 1u : 0u);
    }
    if (!C.Written) {
      // The cancelled save leaves the document loaded and usable.
      EXPECT_TRUE(D.GetIsLoaded());
      EXPECT_EQ(D.GetPageCount(), 11);
      // The dialog still answers cancel, so it has to be switched off for this second save to
      // write anything.
      D.SetShowSetupDialog(false);
      D.SaveToFile(Dir / "later.pdf", false, false);
      EXPECT_EQ(FirstLines(Dir / "later.pdf").size(), 11u);
    } else if (!C.ToStream) {
      EXPECT_EQ(FirstLines(Dir / "out.pdf").size(), 11u);
    }
  }
}

// Uses the SaveToFile overload that takes an action for after the save. The linked control records
// what it is told, which shows whether the document was closed: on cancel no KV_DOC_CLOSED may
// arrive, on OK at least one must.
TEST(ComponentSettingsDialog, AskedOnceAndControlsKeepTheDocumentOnCancel) {
  NEED_CORPUS();
  struct TControl : TkvLinkedControl {
    std::vector<uint32_t> Messages;
    void DocumentMessage(uint32_t Msg, TkvCustomPDFDocument*) override { Messages.push_back(Msg); }
  };
  for (int Answer : {kvModalCancel, kvModalOk}) {
    SCOPED_TRACE(Answer);
    TTempDir Dir;
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("minimal.pdf"), ""));
    TControl C;
    D.RegisterLinkedControl(&C);
    D.SetShowSetupDialog(true);
    int Asked = 0;
    D.SetupDialog = [&](TkvCustomPDFDocument&) {
      ++Asked;
      return Answer;
    };
    D.SaveToFile(Dir / "n.pdf", naNoChange);
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(fs::exists(Dir / "n.pdf"), Answer == kvModalOk);
    EXPECT_EQ(std::count(C.Messages.begin(), C.Messages.end(), KV_DOC_CLOSED) > 0,
              Answer == kvModalOk);
    // Asking once does not use up the setting: it is still on after the save.
    EXPECT_TRUE(D.GetShowSetupDialog());
    // C is declared after D and so is destroyed first; without this call D would still have a
    // destroyed control registered.
    D.UnRegisterLinkedControl(&C);
  }
}

// The default dialog is shared by all components, so one component is tried without a dialog of
// its own, then with one, and a second component after the default has been removed.
TEST(ComponentSettingsDialog, DefaultDialogServesComponentsWithoutTheirOwn) {
  NEED_CORPUS();
  TTempDir Dir;
  int Asked = 0;
  TkvCustomPDFDocument::SetDefaultSettingsDialog([&](TkvCustomPDFDocument&) {
    ++Asked;
    return kvModalCancel;
  });
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("minimal.pdf"), ""));
  D.SetShowSetupDialog(true);
  D.SaveToFile(Dir / "a.pdf", false, false);
  EXPECT_EQ(Asked, 1);
  EXPECT_FALSE(fs::exists(Dir / "a.pdf"));
  // A dialog of the component's own takes precedence.
  D.SetupDialog = [](TkvCustomPDFDocument&) { return kvModalOk; };
  D.SaveToFile(Dir / "b.pdf", false, false);
  // Still 1: the component's own dialog answered this save and the default one was not run as
  // well.
  EXPECT_EQ(Asked, 1);
  EXPECT_TRUE(fs::exists(Dir / "b.pdf"));
  // The default outlives this test, and its lambda holds a reference to the local Asked, so it
  // must be cleared before the test returns.
  TkvCustomPDFDocument::SetDefaultSettingsDialog(nullptr);
  // With no dialog at all the save goes on.
  TkvPDFDocument E;
  ASSERT_TRUE(E.LoadFromFile(Corpus("minimal.pdf"), ""));
  E.SetShowSetupDialog(true);
  E.SaveToFile(Dir / "c.pdf", false, false);
  EXPECT_TRUE(fs::exists(Dir / "c.pdf"));
}

// ---------------------------------------------------------------- saving in place

TEST(ComponentSave, ChangesReplaceTheFileAndAFailedSaveLeavesNoTemporaryFile) {
  NEED_CORPUS();
  TTempDir Dir;
  const std::string File = Dir / "doc.pdf";
  // SaveChanges overwrites the file it was loaded from, so the test works on a copy and leaves the
  // corpus as it was.
  fs::copy_file(Corpus("11-pages.pdf"), File);
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(File, ""));
  D.SetShowSetupDialog(false);
  D.DeletePages("1");
  D.SaveChanges(false);
  // 11 pages less the deleted one, read from the same path that was loaded.
  EXPECT_EQ(FirstLines(File).size(), 10u);
  EXPECT_EQ(FileNames(Dir.Path()), std::vector<std::string>{"doc.pdf"});
  // A folder where the file should go: the finished output cannot take its place, the save
  // fails and its temporary file is gone.
  fs::create_directory(Dir / "taken");
  // Creates an empty file in the folder. A folder with content can be neither replaced by a rename
  // nor removed by a plain remove, so the output really has no way in.
  std::fclose(std::fopen((Dir / "taken" + "/inside").c_str(), "w"));
  TkvPDFDocument E;
  ASSERT_TRUE(E.LoadFromFile(Corpus("minimal.pdf"), ""));
  E.SetShowSetupDialog(false);
  EXPECT_THROW(E.SaveToFile(Dir / "taken", false, false), EFileOpenError);
  // Sorted because directory order is not fixed. Both names were there before the failed save, so
  // a third would be a leftover.
  std::vector<std::string> Names = FileNames(Dir.Path());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"doc.pdf", "taken"}));
}

// ---------------------------------------------------------------- thumbnails

namespace {

// The object number of page Page's /Thumb entry in File (0 when it has none, -1 when the
// entry is not a reference to an object of its own).
int ThumbObject(const std::string& File, int Page) {
  const std::string Pages = Shell(Tool("qpdf") + " --show-pages " + Quote(File));
  // The colon after the number keeps page 1 from matching the line of page 11.
  const std::regex PageRe("page " + std::to_string(Page) + ": (\\d+) (\\d+) R");
  std::smatch M;
  // -2 means that qpdf lists no such page, which keeps a wrong page number apart from a page
  // without a thumbnail.
  if (!std::regex_search(Pages, M, PageRe)) return -2;
  const std::string Obj =
      Shell(Tool("qpdf") + " --show-object=" + M[1].str() + "," + M[2].str() + " " + Quote(File));
  if (Obj.find("/Thumb") == std::string::npos) return 0;
  std::smatch T;
  if (!std::regex_search(Obj, T, std::regex("/Thumb (\\d+) 0 R"))) return -1;
  return std::stoi(T[1].str());
}

}  // namespace

TEST(ComponentThumbnails, AnyPictureBecomesAnRGBImageObjectOfItsOwn) {
  NEED_CORPUS();
  // Transparent pictures are blended over white: at alpha 128 the red pixel keeps 255 in red,
  // while green and blue become 255 * 127 / 255 = 127, or 7f. When the picture is not transparent
  // its alpha is ignored, so alpha 0 still gives plain red. The expected strings are built with a
  // length because they contain zero bytes.
  struct TCase {
    bool Transparent;
    uint8_t Alpha;
    std::string Expected;  // the samples of the first pixel
  };
  // The picture: 3 x 2 pixels, the first one red, half covered in the transparent case.
  const TCase Cases[] = {{false, 0, std::string("\xff\x00\x00", 3)},
                         {true, 255, std::string("\xff\x00\x00", 3)},
                         {true, 0, std::string("\xff\xff\xff", 3)},
                         {true, 128, std::string("\xff\x7f\x7f", 3)}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(&C - Cases));
    TTempDir Dir;
    TBitmapGraphic G;
    G.Bitmap().SetSize(3, 2);
    G.Bitmap().SetPixelFormat(pf32bit);
    for (int Y = 0; Y < 2; ++Y) {
      // A 32-bit pixel is stored as blue, green, red, alpha, while the PDF samples come out as
      // red, green, blue; distinct values in each channel reveal a swapped order.
      uint8_t* Row = G.Bitmap().ScanLine(Y);
      for (int X = 0; X < 3; ++X) {
        Row[4 * X] = uint8_t(X * 50);  // blue
        Row[4 * X + 1] = uint8_t(Y * 100);
        Row[4 * X + 2] = 255;  // red
        Row[4 * X + 3] = 255;
      }
    }
    // Byte 3 of the top row is the alpha of the first pixel alone; the other five stay opaque.
    G.Bitmap().ScanLine(0)[3] = C.Alpha;
    G.SetTransparent(C.Transparent);
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
    D.AddThumbnail(2, G);
    const std::string Out = Dir / "t.pdf";
    D.SaveToFile(Out, false, false);
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
    // Page 1 stays without a thumbnail, which shows that the page number counts from 1 and only
    // page 2 was touched.
    EXPECT_EQ(ThumbObject(Out, 1), 0);
    const int N = ThumbObject(Out, 2);
    ASSERT_GT(N, 0);
    const std::string Dict =
        Shell(Tool("qpdf") + " --show-object=" + std::to_string(N) + " " + Quote(Out));
    EXPECT_NE(Dict.find("/Width 3"), std::string::npos) << Dict;
    EXPECT_NE(Dict.find("/Height 2"), std::string::npos) << Dict;
    EXPECT_NE(Dict.find("/ColorSpace /DeviceRGB"), std::string::npos) << Dict;
    const std::string Data = Shell(Tool("qpdf") + " --show-object=" + std::to_string(N) +
                                   " --filtered-stream-data " + Quote(Out));
    // 3 x 2 pixels of 3 bytes each make 18, so rows follow one another without padding.
    ASSERT_EQ(Data.size(), 18u);
    EXPECT_EQ(Data.substr(0, 3), C.Expected);
    // The rest: red, green 0 on the top row and 100 below, blue 0, 50, 100 across.
    EXPECT_EQ(Data.substr(3, 3), std::string("\xff\x00\x32", 3));
    // The last pixel has X = 2 and Y = 1: red 255, green 1 * 100 = 64 hex, blue 2 * 50 = 64 hex.
    EXPECT_EQ(Data.substr(15, 3), std::string("\xff\x64\x64", 3));
  }
}

// The refused calls are followed by a save, because a call could throw and still leave a /Thumb
// entry behind. The second document shows the accepted list form.
TEST(ComponentThumbnails, BadPagesAndPicturesChangeNothing) {
  NEED_CORPUS();
  TBitmapGraphic G;
  G.Bitmap().SetSize(2, 2);
  TBitmapGraphic Empty;
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("minimal.pdf"), ""));
  // minimal.pdf has one page, so 0 and 2 are the nearest numbers outside it on either side.
  EXPECT_THROW(D.AddThumbnail(0, G), EInvalidPageError);
  EXPECT_THROW(D.AddThumbnail(2, G), EInvalidPageError);
  EXPECT_THROW(D.AddThumbnail(1, Empty), EUnsupportedImageError);
  // A list longer than the document is refused before page 1 is touched.
  EXPECT_THROW(D.AddThumbnail(std::vector<const TGraphic*>{&G, &G}), EInvalidPageError);
  EXPECT_THROW(D.AddThumbnail(std::vector<const TGraphic*>{nullptr}), EUnsupportedImageError);
  TTempDir Dir;
  D.SaveToFile(Dir / "n.pdf", false, false);
  EXPECT_EQ(ThumbObject(Dir / "n.pdf", 1), 0);
  TkvPDFDocument E;
  ASSERT_TRUE(E.LoadFromFile(Corpus("11-pages.pdf"), ""));
  // Pictures go to pages in list order from page 1. The same picture given twice still yields two
  // separate objects, and page 3, past the end of the list, gets none.
  E.AddThumbnail(std::vector<const TGraphic*>{&G, &G});
  E.SaveToFile(Dir / "l.pdf", false, false);
  EXPECT_GT(ThumbObject(Dir / "l.pdf", 1), 0);
  EXPECT_GT(ThumbObject(Dir / "l.pdf", 2), 0);
  EXPECT_NE(ThumbObject(Dir / "l.pdf", 1), ThumbObject(Dir / "l.pdf", 2));
  EXPECT_EQ(ThumbObject(Dir / "l.pdf", 3), 0);
}

// ---------------------------------------------------------------- merging from objects

TEST(ComponentMergeSources, StreamsAndComponentsInListOrderWithTheirOutlines) {
  NEED_CORPUS();
  // LinePages are indexes from 0 into the merged file. List entries go in front of the preloaded
  // document, so in the second case minimal.pdf ends up last, at index 20. An outline target on
  // page 6 of its own file becomes 6 + 11 = 17 behind the 11-page file, and 6 and 16 when two
  // 10-page copies lead.
  struct TCase {
    const char* Preloaded;             // "" for none
    std::vector<std::string> Entries;  // "s:" stream, "c:" component, then the file
    std::vector<std::string> Lines;    // first lines of some pages, by page index
    std::vector<size_t> LinePages;
    std::vector<int> PotatoPages;  // pages of the merged "Potato 1" outlines in order
    int Pages;
  };
  const TCase Cases[] = {
      {"",
       {"s:11-pages.pdf", "c:outlines-split-01-10.pdf"},
       {"Original page 1", "Original page 11", "Salad 0"},
       {0, 10, 11},
       {17},
       21},
      {"minimal.pdf",
       {"c:outlines-split-01-10.pdf", "s:outlines-split-01-10.pdf"},
       {"Salad 0", "Salad 0", "Potato"},
       {0, 10, 20},
       {6, 16},
       21},
      {"", {"s:minimal.pdf"}, {"Potato"}, {0}, {}, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(&C - Cases));
    TTempDir Dir;
    TkvPDFDocument D;
    if (*C.Preloaded) { ASSERT_TRUE(D.LoadFromFile(Corpus(C.Preloaded), "")); }
    TkvMergeOptions O;
    // Set before MergeDocs, so that the outlines checked at the end are carried over.
    O.Include(moIncludeOutlines);
    D.SetMergeOptions(O);
    // These two vectors own the sources and List only points to them. Because the elements are
    // unique_ptrs, growth of a vector does not move the objects, and the pointers stay valid
    // through the merge and the save.
    std::vector<std::unique_ptr<TFileStream>> Streams;
    std::vector<std::unique_ptr<TkvPDFDocument>> Docs;
    std::vector<TkvMergeSource> List;
    for (const std::string& E : C.Entries) {
      // Exactly one of Stream and Document is set per entry; the other stays null. Entries with
      // both or neither are refused.
      TkvMergeSource S;
      if (E[0] == 's') {
        Streams.push_back(OpenRead(Corpus(E.substr(2))));
        S.Stream = Streams.back().get();
      } else {
        Docs.push_back(std::make_unique<TkvPDFDocument>());
        ASSERT_TRUE(Docs.back()->LoadFromFile(Corpus(E.substr(2)), ""));
        S.Document = Docs.back().get();
      }
      List.push_back(S);
    }
    std::vector<int> Progress;
    // The total is the number of list entries, not of pages, and the last report must equal it.
    D.OnOperationProgress = [&](TkvCustomPDFDocument*, TkvOperation Op, int32_t N, int32_t T) {
      EXPECT_EQ(Op, opMerge);
      EXPECT_EQ(T, static_cast<int32_t>(List.size()));
      Progress.push_back(N);
    };
    D.MergeDocs(List);
    EXPECT_EQ(D.GetPageCount(), C.Pages);
    EXPECT_EQ(Progress.back(), static_cast<int>(List.size()));
    const std::string Out = Dir / "m.pdf";
    D.SaveToFile(Out, false, false);
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
    const auto Lines = FirstLines(Out);
    ASSERT_EQ(Lines.size(), static_cast<size_t>(C.Pages));
    for (size_t I = 0; I < C.Lines.size(); ++I) EXPECT_EQ(Lines[C.LinePages[I]], C.Lines[I]);
    TkvPDFDocument B;
    ASSERT_TRUE(B.LoadFromFile(Out, ""));
    std::vector<int> Potatoes;
    // Walks only the top level of the outline by GetNext; child entries are not visited.
    for (TkvPDFOutline* N = B.GetBookmarkRoot()->GetChild(); N; N = N->GetNext())
      if (N->GetTitle() == u"Potato 1 -> 5: /XYZ null null null")
        Potatoes.push_back(N->GetPageNo());
    EXPECT_EQ(Potatoes, C.PotatoPages);
  }
}

// Mixes both forms of MergeDocs on a component that starts empty. File names append and streams go
// in front: 11 pages, then 10 placed before them, then 1 behind, giving 22 in all.
TEST(ComponentMergeSources, MergesOneAfterAnotherBeforeOneSave) {
  NEED_CORPUS();
  TTempDir Dir;
  TkvPDFDocument D;
  auto F = OpenRead(Corpus("outlines-split-01-10.pdf"));
  D.MergeDocs({Corpus("11-pages.pdf")});
  // The vector type is spelled out to pick the overload for streams and components rather than the
  // one for file names.
  D.MergeDocs(std::vector<TkvMergeSource>{{F.get(), nullptr}});
  D.MergeDocs({Corpus("minimal.pdf")});
  ASSERT_EQ(D.GetPageCount(), 22);
  D.SaveToFile(Dir / "m.pdf", false, false);
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Dir / "m.pdf")));
  const auto Lines = FirstLines(Dir / "m.pdf");
  ASSERT_EQ(Lines.size(), 22u);
  EXPECT_EQ(Lines[0], "Salad 0");
  // The first merge's pages moved from index 0 to 10, behind the ten pages of the stream.
  EXPECT_EQ(Lines[10], "Original page 1");
  EXPECT_EQ(Lines[20], "Original page 11");
  EXPECT_EQ(Lines[21], "Potato");
}

TEST(ComponentMergeSources, BadEntriesAreRefusedBeforeAnyPageMoves) {
  NEED_CORPUS();
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("minimal.pdf"), ""));
  auto F = OpenRead(Corpus("11-pages.pdf"));
  TkvPDFDocument Other;
  ASSERT_TRUE(Other.LoadFromFile(Corpus("minimal.pdf"), ""));
  // Each list starts with a good entry, so a merge that checked entries only as it reached them
  // would already have added pages. The bad second entries are: nothing set, both set, and the
  // target document itself.
  const std::vector<std::vector<TkvMergeSource>> Lists = {
      {{F.get(), nullptr}, {nullptr, nullptr}},
      {{F.get(), nullptr}, {F.get(), &Other}},
      {{F.get(), nullptr}, {nullptr, &D}},
  };
  for (const auto& L : Lists) {
    EXPECT_THROW(D.MergeDocs(L), EPDFException);
    // Still the one page of minimal.pdf, and the lists are tried in turn on the same document, so
    // a refusal must leave it fit for the next attempt.
    EXPECT_EQ(D.GetPageCount(), 1);
  }
  // A stream that holds no PDF stops the merge with an error.
  TMemoryStream Junk(std::vector<uint8_t>{'n', 'o', 't'});
  EXPECT_ANY_THROW(D.MergeDocs(std::vector<TkvMergeSource>{{&Junk, nullptr}}));
}

// Merged pages keep the labels they had, in the merged order: entries from streams and
// components go before the pages the document had, file names after them; pages of a
// file without labels read as the numbers of their positions.
TEST(ComponentMergeSources, MergedPagesKeepTheirLabels) {
  // The input files are built here, so the corpus is not needed, only qpdf.
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not found";
  TTempDir Dir;
  auto Make = [&](const std::string& Name, int Pages, const std::string& Labels) {
    std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R" +
                                        (Labels.empty() ? "" : " /PageLabels " + Labels) + " >>"};
    std::string Kids;
    for (int I = 0; I < Pages; ++I) Kids += std::to_string(3 + I) + " 0 R ";
    Objects.push_back("<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages) +
                      " >>");
    for (int I = 0; I < Pages; ++I)
      Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    const std::string S = BuildPdf(Objects);
    WriteFileBytes(Dir / Name, std::vector<uint8_t>(S.begin(), S.end()));
    return std::string(Dir / Name);
  };
  // Range starts count from 0: pages 0 and 1 get lowercase roman numerals, and from page 2 on come
  // capital letters behind the prefix, hence i, ii, App-A.
  const std::string Front =
      Make("front.pdf", 3, "<< /Nums [0 << /S /r >> 2 << /S /A /P (App-) >>] >>");
  const std::string Plain = Make("plain.pdf", 2, "");
  const std::string Seven = Make("seven.pdf", 2, "<< /Nums [0 << /S /D /St 7 >>] >>");
  // Checks the built file and the label reader first, so that a later mismatch points to the
  // merge.
  ASSERT_EQ(LabelsOf(Front), "i, ii, App-A");
  {
    SCOPED_TRACE("streams and components");
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Front, ""));
    auto F = OpenRead(Plain);
    TkvPDFDocument Other;
    ASSERT_TRUE(Other.LoadFromFile(Seven, ""));
    D.MergeDocs(std::vector<TkvMergeSource>{{F.get(), nullptr}, {nullptr, &Other}});
    D.SaveToFile(Dir / "m1.pdf", false, false);
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Dir / "m1.pdf")));
    // The unlabelled pages stand at positions 1 and 2 here, followed by 7 and 8 from the
    // component; the loaded document's own labels close the row unchanged.
    EXPECT_EQ(LabelsOf(Dir / "m1.pdf"), "1, 2, 7, 8, i, ii, App-A");
  }
  {
    SCOPED_TRACE("file names");
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Front, ""));
    D.MergeDocs({Plain, Seven});
    D.SaveToFile(Dir / "m2.pdf", false, false);
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Dir / "m2.pdf")));
    // The same unlabelled pages now follow three others, so they read 4 and 5 by position instead
    // of restarting at 1 or continuing the App- range.
    EXPECT_EQ(LabelsOf(Dir / "m2.pdf"), "i, ii, App-A, 4, 5, 7, 8");
  }
}

// ---------------------------------------------------------------- clipboard

namespace {

// Keeps a copy of the latest picture, since the reference is only good during the call, and counts
// calls so that a test can prove nothing was copied.
struct TFakeClipboard : TkvClipboard {
  std::unique_ptr<TBitmap> Last;
  int Calls = 0;
  void SetBitmap(const TBitmap& Picture) override {
    Last = std::make_unique<TBitmap>();
    Last->Assign(Picture);
    ++Calls;
  }
};

// Installs a clipboard for the current scope and removes it on the way out, also when a failed
// ASSERT returns early. Declare it after the clipboard it installs, so that it is destroyed first.
struct TInstall {
  explicit TInstall(TkvClipboard* C) { kvSetClipboard(C); }
  ~TInstall() { kvSetClipboard(nullptr); }
};

}  // namespace

// Copies the whole page once and uses it as the reference: each area must equal the matching cut
// of it byte for byte.
TEST(ComponentClipboard, PageAndAreasAt72DotsPerInch) {
  NEED_CORPUS();
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("minimal.pdf"), ""));
  TFakeClipboard C;
  TInstall Installed(&C);
  D.RenderToClipBoard(1);
  ASSERT_EQ(C.Calls, 1);
  // At 72 dots per inch one point is one pixel, so the 612 x 792 point page gives a picture of the
  // same numbers.
  ASSERT_EQ(C.Last->GetWidth(), 612);
  ASSERT_EQ(C.Last->GetHeight(), 792);
  // Takes the picture out of the fake, so the next copy cannot replace it.
  auto Whole = std::move(C.Last);
  // Both pictures are brought to 4 bytes per pixel, which the row comparison relies on for its
  // offset and length.
  Whole->SetPixelFormat(pf32bit);
  struct TCase {
    TRect Region;  // left, top, width, height
    int Left, Top, Width, Height;
  };
  // Areas are clipped to the page. From 600, 780 only 612 - 600 = 12 by 792 - 780 = 12 pixels
  // remain. From -5, -5 a 20 x 10 area reaches to 15 and 5, leaving 15 x 5 pixels at the page's
  // corner.
  const TCase Cases[] = {{{10, 20, 100, 50}, 10, 20, 100, 50},
                         {{0, 0, 612, 792}, 0, 0, 612, 792},
                         {{600, 780, 100, 100}, 600, 780, 12, 12},
                         {{-5, -5, 20, 10}, 0, 0, 15, 5}};
  for (const TCase& K : Cases) {
    SCOPED_TRACE(std::to_string(&K - Cases));
    D.RenderToClipBoard(1, K.Region);
    ASSERT_EQ(C.Last->GetWidth(), K.Width);
    ASSERT_EQ(C.Last->GetHeight(), K.Height);
    C.Last->SetPixelFormat(pf32bit);
    for (int Y = 0; Y < K.Height; ++Y)
      ASSERT_EQ(std::memcmp(C.Last->ScanLine(Y), Whole->ScanLine(Y + K.Top) + 4 * K.Left,
                            4 * size_t(K.Width)),
                0)
          << "row " << Y;
  }
  // Not every pixel of the page is white: the picture shows the page's text.
  bool Ink = false;
  // The mask drops the top byte, so only the colour counts. Without this check two blank pictures
  // would pass the comparisons above.
  for (int Y = 0; Y < 792 && !Ink; ++Y)
    for (int X = 0; X < 612 && !Ink; ++X) Ink = (Whole->GetPixel(X, Y) & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_TRUE(Ink);
  const int Before = C.Calls;
  EXPECT_THROW(D.RenderToClipBoard(2), EInvalidPageError);
  // An area wholly to the right of the page and one of zero width have nothing to copy: they raise
  // an error instead of yielding an empty picture.
  EXPECT_THROW(D.RenderToClipBoard(1, TRect{700, 0, 10, 10}), EPDFException);
  EXPECT_THROW(D.RenderToClipBoard(1, TRect{0, 0, 0, 10}), EPDFException);
  // Refused calls must not reach the clipboard, so what it held before stays.
  EXPECT_EQ(C.Calls, Before);
}

TEST(ComponentClipboard, WithoutAClipboardTheCopyIsRefused) {
  NEED_CORPUS();
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Corpus("minimal.pdf"), ""));
  // Cleared explicitly so the result does not depend on what ran earlier. Page and area are valid,
  // which leaves the absent clipboard as the only cause of the errors.
  kvSetClipboard(nullptr);
  EXPECT_THROW(D.RenderToClipBoard(1), EClipboardError);
  EXPECT_THROW(D.RenderToClipBoard(1, TRect{0, 0, 5, 5}), EClipboardError);
}

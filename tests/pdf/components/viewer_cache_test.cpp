// The viewer's page cache on disk and its background rendering: keys by content, reuse
// after a restart, damaged and foreign files, eviction, the order pages are rendered in,
// and stopping while a page renders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pdf/components/viewer/core/kvPageSupply.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using vellumo::testsupport::TTempDir;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<TMemoryStream> PageOf(const std::string& Pdf, int Page) {
  TkvPDFDocument D;
  EXPECT_TRUE(D.LoadFromFile(Pdf, ""));
  return D.GetMetaFile(Page, 96, 96, 0);
}

std::string Key(char C) { return std::string(64, C) + "-100"; }

}  // namespace

TEST(ViewerCache, KeysFollowTheBytesAndTheSize) {
  TTempDir Dir;
  const std::string A = viewertest::WritePagesPdf(Dir / "a.pdf", {{600, 750}});
  fs::copy_file(A, Dir / "copy.pdf");
  const std::string B = viewertest::WritePagesPdf(Dir / "b.pdf", {{600, 751}});
  const std::string KA = TkvPDFCacheManager::DocumentKeyOfFile(A);
  EXPECT_EQ(KA.size(), 64 + 1 + std::to_string(fs::file_size(A)).size());
  EXPECT_EQ(KA, TkvPDFCacheManager::DocumentKeyOfFile(Dir / "copy.pdf"));
  EXPECT_NE(KA, TkvPDFCacheManager::DocumentKeyOfFile(B));
  EXPECT_EQ(TkvPDFCacheManager::DocumentKeyOfFile(Dir / "missing.pdf"), "");
}

TEST(ViewerCache, PagesSurviveARestartAndDamagedFilesAreIgnored) {
  TTempDir Dir;
  const std::string Pdf = viewertest::WritePagesPdf(Dir / "a.pdf", {{600, 750}, {300, 300}});
  auto P1 = PageOf(Pdf, 1);
  ASSERT_TRUE(TkvPDFCacheManager::IsWellFormedMetafile(P1->Bytes()));
  const std::string K = TkvPDFCacheManager::DocumentKeyOfFile(Pdf);
  {
    TkvPDFCacheManager C(Dir / "base");
    EXPECT_EQ(C.LookupPage(K, 1), nullptr);
    C.Push(K, 1, *P1);
    auto Back = C.LookupPage(K, 1);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Bytes(), P1->Bytes());
  }
  const fs::path Root = fs::path(Dir / "base") / "vellumo" / "pages";
  TkvPDFCacheManager C2(Dir / "base");  // as after a restart
  ASSERT_NE(C2.LookupPage(K, 1), nullptr);
  EXPECT_EQ(C2.LookupPage(K, 2), nullptr);
  // Damaged files: cut short, a changed length, garbage, empty.
  const fs::path File = Root / K / "1.tmp";
  std::vector<uint8_t> Cut(P1->Bytes().begin(), P1->Bytes().end() - 40);
  std::vector<uint8_t> Longer = P1->Bytes();
  Longer.insert(Longer.end(), 8, 0);
  for (const auto& Bad : {Cut, Longer, std::vector<uint8_t>(5000, 0x41), std::vector<uint8_t>()}) {
    testsupport::WriteFileBytes(File, Bad);
    EXPECT_EQ(C2.LookupPage(K, 1), nullptr);
  }
  // Pushing again replaces the damaged file.
  C2.Push(K, 1, *P1);
  EXPECT_NE(C2.LookupPage(K, 1), nullptr);
}

TEST(ViewerCache, IndexOfAnotherVersionOrWithStrangeLinesIsNotTrusted) {
  TTempDir Dir;
  const fs::path Root = fs::path(Dir / "base") / "vellumo" / "pages";
  fs::create_directories(Root / Key('a'));
  fs::create_directories(Dir / "precious");
  std::ofstream(Dir / "precious/keep.txt") << "x";
  { std::ofstream(Root / "pdfcache") << "4.0\r\n" << Key('a') << "\r\n"; }
  TkvPDFCacheManager Old(Dir / "base");
  EXPECT_FALSE(fs::exists(Root / Key('a')));  // another version: wiped
  EXPECT_TRUE(Old.Documents().empty());
  fs::create_directories(Root / Key('b'));
  {
    std::ofstream(Root / "pdfcache") << "5.0.0.809\r\n../../precious\r\n"
                                     << Key('b') << "\r\n"
                                     << Key('b') << "\r\n";
  }
  TkvPDFCacheManager C(Dir / "base");
  EXPECT_EQ(C.Documents(), std::vector<std::string>{Key('b')});
  C.SetMaxDocuments(1);
  TMemoryStream S;
  C.Push(Key('c'), 1, S);  // evicts b, never the line that is no key
  EXPECT_EQ(C.Documents(), std::vector<std::string>{Key('c')});
  EXPECT_TRUE(fs::exists(Dir / "precious/keep.txt"));
}

TEST(ViewerCache, TheOldestDocumentsGiveWay) {
  TTempDir Dir;
  TkvPDFCacheManager C(Dir / "base");
  TMemoryStream S(std::vector<uint8_t>{1, 2, 3, 4});
  for (char K = '0'; K <= '9'; ++K) C.Push(Key(K), 1, S);
  EXPECT_EQ(C.Documents().size(), 10u);
  EXPECT_EQ(C.Documents().front(), Key('0'));
  C.Push(Key('a'), 1, S);  // the eleventh: the first goes
  EXPECT_EQ(C.Documents().size(), 10u);
  EXPECT_EQ(C.Documents().front(), Key('1'));
  EXPECT_FALSE(fs::exists(fs::path(C.FolderPath()) / Key('0')));
  C.SetMaxDocuments(3);
  C.Push(Key('f'), 1, S);
  EXPECT_EQ(C.Documents(), (std::vector<std::string>{Key('9'), Key('a'), Key('f')}));
  EXPECT_FALSE(fs::exists(fs::path(C.FolderPath()) / Key('1')));
  // Reopened: the index file says the same.
  TkvPDFCacheManager Again(Dir / "base");
  EXPECT_EQ(Again.Documents(), C.Documents());
  C.DeActivate();
  EXPECT_FALSE(fs::exists(C.FolderPath()));
}

namespace {

// A shown document with a page supply over a cache in a folder of the test.
struct TSupplied {
  TkvPDFDocument Doc;
  TkvPageManager M{&Doc};
  TkvPageSupply Supply{M};
  TSupplied(const std::string& Pdf, bool Background) {
    EXPECT_TRUE(Doc.LoadFromFile(Pdf, ""));
    M.SetClientSize(1000, 600);
    M.SetZoomType(sztFitWidth);
    Supply.BackgroundRendering = Background;
    M.ShowDocument();
    Supply.DocumentShown();
  }
  ~TSupplied() { Supply.DocumentHidden(); }
  int WithPages() const {
    int N = 0;
    for (const auto& S : M.Surfaces()) N += S->PageEMF() != nullptr;
    return N;
  }
};

}  // namespace

TEST(ViewerSupply, TheCacheIsHitOnTheSecondOpen) {
  TTempDir Dir;
  kvSetPageCacheFolder(Dir / "cache");
  const std::string Pdf =
      viewertest::WritePagesPdf(Dir / "a.pdf", std::vector<std::pair<int, int>>(12, {600, 750}));
  int Kept = 0;
  {
    TSupplied A(Pdf, false);
    A.Supply.Fill();
    Kept = int(A.M.Surfaces().size());
    EXPECT_EQ(A.Supply.Rendered(), Kept);
    EXPECT_EQ(A.WithPages(), Kept);
  }
  // Another copy of the same bytes, as after a restart (a new cache object).
  fs::copy_file(Pdf, Dir / "b.pdf");
  kvSetPageCacheFolder(Dir / "cache");
  {
    TSupplied B(Dir / "b.pdf", false);
    B.Supply.Fill();
    EXPECT_EQ(B.Supply.Rendered(), 0);
    EXPECT_EQ(B.Supply.CacheHits(), Kept);
    EXPECT_EQ(B.WithPages(), Kept);
  }
  kvSetPageCacheFolder("");
}

// A page masked in memory shows the mask at the next fill although the cache holds the
// page as the file has it; the cache keeps the file's page, so the file opened again shows
// no mask; other pages still come from the cache.
TEST(ViewerSupply, APageChangedInMemoryIsRenderedAnewAndKeptOutOfTheCache) {
  TTempDir Dir;
  kvSetPageCacheFolder(Dir / "cache");
  const std::string Pdf = viewertest::WritePagesPdf(Dir / "a.pdf", {{600, 750}, {600, 750}});
  // The middle of page 1 at 100 %: white on the file's page.
  auto Middle = [](TkvPageSurface& S) {
    TBitmap* P = S.Picture();
    EXPECT_NE(P, nullptr);
    return P ? P->GetPixel(S.Bounds().Width / 2, S.Bounds().Height / 2) : TColor(0x123456);
  };
  for (bool Background : {false, true}) {
    SCOPED_TRACE(Background ? "background" : "foreground");
    {
      TSupplied A(Pdf, false);
      A.Supply.Fill();  // the file's pages, now in the cache
    }
    TSupplied B(Pdf, Background);
    B.Supply.Fill();
    ASSERT_EQ(B.Supply.CacheHits(), int(B.M.Surfaces().size()));
    TkvPageSurface* S1 = B.M.GetSurface(1);
    ASSERT_NE(S1, nullptr);
    ASSERT_NE(S1->PageEMF(), nullptr);
    EXPECT_EQ(Middle(*S1), clWhite);
    const int HitsBefore = B.Supply.CacheHits();
    B.Doc.SetMeasurementUnit(muPoints);
    B.Doc.MaskRect(1, TRect{0, 0, 600, 750}, clRed);
    // The viewer only paints again on the document's redraw message: the fill finds the
    // marked page, drops its picture and has it drawn anew.
    B.Supply.Fill();
    for (int Round = 0; Round < 500 && !S1->PageEMF(); ++Round) {
      B.Supply.Fill();  // several paints may pass before the thread delivers
      if (Background) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        B.Supply.Deliver();
      }
    }
    ASSERT_NE(S1->PageEMF(), nullptr);
    EXPECT_EQ(Middle(*S1), clRed);
    EXPECT_FALSE(B.Doc.GetNeedsRedraw()[1]);  // the flag is taken
    // The other pages kept their pictures; page 1 did not come from the cache.
    EXPECT_EQ(B.Supply.CacheHits(), HitsBefore);
    // A later fill (the surface dropped and made again) still does not take the stale page.
    S1->SetPageEMF(nullptr);
    for (int Round = 0; Round < 500 && !S1->PageEMF(); ++Round) {
      B.Supply.Fill();
      if (Background) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        B.Supply.Deliver();
      }
    }
    ASSERT_NE(S1->PageEMF(), nullptr);
    EXPECT_EQ(Middle(*S1), clRed);
    // The file opened again: its own page from the cache, without the mask.
    TSupplied C(Pdf, false);
    C.Supply.Fill();
    EXPECT_EQ(C.Supply.Rendered(), 0);
    ASSERT_NE(C.M.GetSurface(1), nullptr);
    EXPECT_EQ(Middle(*C.M.GetSurface(1)), clWhite);
  }
  kvSetPageCacheFolder("");
}

TEST(ViewerSupply, TheBackgroundThreadRendersThePagesInViewFirst) {
  TTempDir Dir;
  kvSetPageCacheFolder("");
  const std::string Pdf =
      viewertest::WritePagesPdf(Dir / "a.pdf", std::vector<std::pair<int, int>>(30, {600, 750}));
  TSupplied S(Pdf, true);
  ASSERT_NE(S.Supply.Queue(), nullptr);
  S.Supply.DocumentHidden();  // a queue with a recording renderer instead
  S.Supply.BackgroundRendering = true;
  S.M.GoToPage(15, 0, 0);
  std::mutex M;
  std::vector<int> Order;
  std::atomic<bool> Ready{false};
  S.Supply.OnPagesReady = [&] { Ready = true; };
  S.Supply.DocumentShown();
  S.Supply.Queue()->RenderPage = [&](int32_t Page) {
    std::lock_guard<std::mutex> L(M);
    Order.push_back(Page);
    return S.Doc.GetMetaFile(Page, 96, 96, 0);
  };
  const std::vector<TPageIndex> InView = S.M.PagesInView();
  ASSERT_FALSE(InView.empty());
  // The window thread is never held: Fill returns before any page is rendered.
  S.Supply.Fill();
  const size_t Want = S.M.Surfaces().size();
  for (int I = 0; I < 400 && S.WithPages() < int(Want); ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    S.Supply.Deliver();
  }
  EXPECT_EQ(S.WithPages(), int(Want));
  std::lock_guard<std::mutex> L(M);
  ASSERT_GE(Order.size(), InView.size());
  for (size_t I = 0; I < InView.size(); ++I) EXPECT_EQ(Order[I], InView[I]);
  EXPECT_EQ(Order.size(), Want);  // none rendered twice
  EXPECT_TRUE(Ready);
}

TEST(ViewerSupply, ClosingWhileAPageRendersStopsCleanly) {
  TTempDir Dir;
  kvSetPageCacheFolder("");
  const std::string Pdf =
      viewertest::WritePagesPdf(Dir / "a.pdf", std::vector<std::pair<int, int>>(5, {600, 750}));
  auto Doc = std::make_unique<TkvPDFDocument>();
  ASSERT_TRUE(Doc->LoadFromFile(Pdf, ""));
  std::atomic<bool> Inside{false}, Delivered{false};
  auto Q = std::make_unique<TkvRenderingQueue>(*Doc, 96, [&] { Delivered = true; });
  Q->RenderPage = [&](int32_t Page) {
    Inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return Doc->GetMetaFile(Page, 96, 96, 0);
  };
  Q->SetWanted({1, 2, 3});
  while (!Inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Q.reset();  // waits for the page in hand, drops it, renders nothing more
  EXPECT_FALSE(Delivered);
  Doc.reset();  // the document may go at once
}

// The viewer's document lock: the window reads or writes the document only while holding
// it; asking for it cuts the page being rendered at its next operator, the cut page is
// rendered again from its start and delivered whole (never the partial picture), and a
// page cut too often is finished while the window waits. Judged against pages rendered
// alone by another document of the same file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "pdf/components/kvPDFOutline.h"
#include "pdf/components/viewer/core/kvRenderingThread.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/CorpusFiles.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using vellumo::testsupport::TTempDir;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Alone(const std::string& Pdf, int Page) {
  TkvPDFDocument D;
  EXPECT_TRUE(D.LoadFromFile(Pdf, ""));
  std::unique_ptr<TMemoryStream> S = D.GetMetaFile(Page, 96, 96, 0);
  return S ? S->Bytes() : std::vector<uint8_t>();
}

// Waits (at most Ms) until Done holds.
template <class F>
bool WaitFor(F&& Done, int Ms = 60000) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > End) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Takes results until every page of Pages has come (at most a minute).
std::map<int32_t, std::vector<uint8_t>> Collect(TkvRenderingQueue& Q, size_t Pages) {
  std::map<int32_t, std::vector<uint8_t>> Got;
  WaitFor([&] {
    for (auto& R : Q.TakeResults())
      Got[R.Page] = R.Stream ? R.Stream->Bytes() : std::vector<uint8_t>();
    return Got.size() >= Pages;
  });
  return Got;
}

}  // namespace

TEST(ViewerDocumentLock, TheWindowCutsThePageWhichIsThenRenderedWhole) {
  TTempDir Dir;
  const std::string Pdf = viewertest::WritePagesPdf(Dir / "a.pdf", {{600, 750}, {600, 750}});
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Pdf, ""));
  TkvRenderingQueue Q(Doc, 96, [] {});
  std::atomic<int> Calls{0};
  std::atomic<bool> Inside{false}, InsideWhileLocked{false};
  Q.RenderPage = [&](int32_t Page) {
    Inside = true;
    // The first rendering waits for the window's request: it then stops at once.
    if (++Calls == 1) WaitFor([&] { return Q.DocumentWanted(); }, 20000);
    auto S = Doc.GetMetaFile(Page, 96, 96, 0);
    Inside = false;
    return S;
  };
  Q.SetWanted({1});
  ASSERT_TRUE(WaitFor([&] { return Inside.load(); }));
  {
    std::unique_lock<std::mutex> L = Q.LockDocument();
    ASSERT_TRUE(L.owns_lock());
    EXPECT_FALSE(Inside);  // the worker has left the document
    EXPECT_EQ(Doc.GetPageCount(), 2);
    // While the window holds it, the worker does not start the page again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    InsideWhileLocked = Inside.load();
  }
  EXPECT_FALSE(InsideWhileLocked);
  const auto Got = Collect(Q, 1);
  ASSERT_EQ(Got.count(1), 1u);
  const std::vector<uint8_t> Whole = Alone(Pdf, 1);
  ASSERT_FALSE(Whole.empty());
  EXPECT_EQ(Got.at(1), Whole);  // the cut picture was dropped
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(Q.InterruptionCount(), 1);
  EXPECT_EQ(Q.RenderCount(), 1);
}

TEST(ViewerDocumentLock, APageCutTooOftenIsFinished) {
  TTempDir Dir;
  const std::string Pdf = viewertest::WritePagesPdf(Dir / "a.pdf", {{600, 750}});
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Pdf, ""));
  TkvRenderingQueue Q(Doc, 96, [] {});
  std::atomic<int> Calls{0};
  Q.RenderPage = [&](int32_t Page) {
    ++Calls;
    // Every rendering starts only once the window is asking for the document.
    WaitFor([&] { return Q.DocumentWanted(); }, 2000);
    return Doc.GetMetaFile(Page, 96, 96, 0);
  };
  Q.SetWanted({1});
  const int32_t Asks = TkvRenderingQueue::kMaxInterruptions + 1;
  for (int32_t I = 1; I <= Asks; ++I) {
    ASSERT_TRUE(WaitFor([&] { return Calls.load() >= I; }));
    std::unique_lock<std::mutex> L = Q.LockDocument();
  }
  const auto Got = Collect(Q, 1);
  ASSERT_EQ(Got.count(1), 1u);
  EXPECT_EQ(Got.at(1), Alone(Pdf, 1));
  EXPECT_EQ(Calls, Asks);
  EXPECT_EQ(Q.InterruptionCount(), TkvRenderingQueue::kMaxInterruptions);
}

TEST(ViewerDocumentLock, APageNoLongerWantedIsNotRenderedAgain) {
  TTempDir Dir;
  const std::string Pdf = viewertest::WritePagesPdf(Dir / "a.pdf", {{600, 750}, {600, 750}});
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Pdf, ""));
  TkvRenderingQueue Q(Doc, 96, [] {});
  std::atomic<int> Calls{0};
  std::atomic<bool> Inside{false};
  Q.RenderPage = [&](int32_t Page) {
    if (++Calls == 1) {
      Inside = true;
      WaitFor([&] { return Q.DocumentWanted(); }, 20000);
    }
    return Doc.GetMetaFile(Page, 96, 96, 0);
  };
  Q.SetWanted({1});
  ASSERT_TRUE(WaitFor([&] { return Inside.load(); }));
  {
    // Scrolled away meanwhile: only page 2 is wanted now.
    Q.SetWanted({2});
    std::unique_lock<std::mutex> L = Q.LockDocument();
  }
  const auto Got = Collect(Q, 1);
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got.begin()->first, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Q.TakeResults().empty());
  EXPECT_EQ(Calls, 2);
}

// A real file of large fax-coded pages with an outline: the worker renders every page while
// another thread reads the outline, the document information and the fields over and over
// through the lock. Every page arrives whole, as rendered alone.
TEST(ViewerDocumentLock, ReadsWhileALargeFileRendersLeaveEveryPageWhole) {
  const std::string Pdf = testsupport::Corpus("fax-decode-parms.pdf");
  if (!fs::exists(Pdf)) GTEST_SKIP() << "corpus not found at " << VELLUMO_CORPUS_DIR;
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Pdf, ""));
  const int32_t Pages = Doc.GetPageCount();
  ASSERT_GE(Pages, 5);
  auto Q = std::make_unique<TkvRenderingQueue>(Doc, 96, [] {});
  std::vector<int32_t> All;
  for (int32_t P = 1; P <= Pages; ++P) All.push_back(P);
  std::atomic<bool> Done{false};
  std::atomic<int> Reads{0};
  std::u16string FirstTitle;
  std::thread Reader([&] {
    while (!Done) {
      {
        std::unique_lock<std::mutex> L = Q->LockDocument();
        int Entries = 0;
        // The whole outline, as the bookmark list shows it (bounded like it).
        std::vector<TkvPDFOutline*> Stack;
        if (TkvPDFOutline* Root = Doc.GetBookmarkRoot()) Stack.push_back(Root->GetChild());
        while (!Stack.empty() && Entries < 1000) {
          TkvPDFOutline* O = Stack.back();
          Stack.pop_back();
          if (!O) continue;
          ++Entries;
          if (FirstTitle.empty()) FirstTitle = O->GetTitle();
          (void)O->GetPageNo();
          Stack.push_back(O->GetNext());
          Stack.push_back(O->GetChild());
        }
        if (TkvPDFInfo* I = Doc.GetDocInfo()) (void)I->GetProducer();
        for (int32_t F = 1; F <= Doc.GetFormFieldCount(); ++F) (void)Doc.GetPDFFormField(F);
      }
      ++Reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  Q->SetWanted(All);
  const auto Got = Collect(*Q, size_t(Pages));
  Done = true;
  Reader.join();
  const int32_t Cuts = Q->InterruptionCount();
  Q.reset();
  EXPECT_GT(Reads, 0);
  EXPECT_FALSE(FirstTitle.empty());
  ASSERT_EQ(Got.size(), size_t(Pages));
  TkvPDFDocument Ref;
  ASSERT_TRUE(Ref.LoadFromFile(Pdf, ""));
  for (int32_t P = 1; P <= Pages; ++P) {
    SCOPED_TRACE(P);
    std::unique_ptr<TMemoryStream> S = Ref.GetMetaFile(P, 96, 96, 0);
    ASSERT_TRUE(S);
    EXPECT_FALSE(S->Bytes().empty());
    EXPECT_EQ(Got.at(P), S->Bytes());
  }
  RecordProperty("Cuts", Cuts);
}

// Opening is lazy: a 2,000-page file opens without reading its pages.
#include "pdf/core/reader/ReaderTestSupport.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testing;
namespace ts = vellumo::testsupport;

TEST(LazyLoading, TwoThousandPagesOpenWithoutReadingPages) {
  const auto Source = CorpusDir() / "11-pages.pdf";
  if (!std::filesystem::exists(Source)) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  ts::TTempDir Dir;
  const std::string Big = Dir / "big.pdf";
  std::string Cmd = "qpdf --empty --pages";
  for (int I = 0; I < 182; ++I) Cmd += " " + ShellQuote(Source.string());
  Cmd += " -- " + ShellQuote(Big);
  ASSERT_EQ(std::system(Cmd.c_str()), 0);
  int Status = 0;
  ASSERT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(Big), Status), "2002\n");

  TkvPDBaseDoc Doc;
  Doc.LoadDocument(Big, "");
  TkvPDReader* R = Doc.GetReader();
  // The table and trailer only: no object was parsed.
  EXPECT_EQ(R->GetFetchCount(), 0u);
  EXPECT_GT(Doc.GetXRef()->GetSize(), 2002u);
  TkvPDDictionary* Root = Doc.GetDocRoot();
  ASSERT_NE(Root, nullptr);
  // The catalog and the root of the page tree.
  EXPECT_LE(R->GetFetchCount(), 2u);
  // One page asked for reads that page, not its 2,001 siblings.
  auto* Pages = static_cast<TkvPDDictionary*>(Root->LookUp("Pages"));
  auto* Kids = static_cast<TkvPDArray*>(Pages->LookUp("Kids"));
  ASSERT_NE(Kids, nullptr);
  const uint64_t Before = R->GetFetchCount();
  TkvPDBaseObject* Last = Kids->Get(Kids->GetLength() - 1);
  ASSERT_NE(Last, nullptr);
  EXPECT_LE(R->GetFetchCount() - Before, 2u);
  // The stream data of a page stays a window over the file until read.
  auto* Page = static_cast<TkvPDDictionary*>(Last);
  auto* Content = Page->LookUp("Contents");
  ASSERT_TRUE(Content && Content->IsStream());
  EXPECT_FALSE(static_cast<TkvPDStream*>(Content)->ReadAll().empty());
}

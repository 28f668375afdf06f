// The section a save writes: the classic table, and the cross-reference
// stream of a signed incremental save; qpdf reads the files they close.
#include "pdf/core/objects/ObjectTestSupport.h"
#include "pdf/core/reader/ReaderTestSupport.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testing;
namespace ts = vellumo::testsupport;

namespace {

std::string SaveSection(TkvPDXRef& X) {
  TkvStreamRef<TkvMemoryStream> M = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream());
  X.SaveToStream(M.Get());
  return MemBytes(M.Get());
}

}  // namespace

TEST(XRefWrite, TableOfThreeObjects) {
  TkvPDXRef X(nullptr, nullptr);
  EXPECT_EQ(SaveSection(X), "");  // nothing set, nothing written
  X.SetEntry(1, 17, 0, xeUnCompressed);
  X.SetEntry(2, 60, 0, xeUnCompressed);
  X.SetEntry(3, 123, 0, xeCompressed);
  X.SetLastObjectNumber(3);
  EXPECT_EQ(SaveSection(X),
            "xref\r\n0 4\r\n0000000000 65535 f\r\n0000000017 00000 n\r\n"
            "0000000060 00000 n\r\n0000000123 00000 n\r\n");
}

// A whole file whose objects are placed by hand and whose table is written by
// the table: qpdf checks it without complaint and our reader reads it.
TEST(XRefWrite, WrittenTableClosesAValidFile) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  const std::vector<std::string> Objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
  std::string F = "%PDF-1.4\r\n";
  TkvPDXRef X(nullptr, nullptr);
  for (size_t I = 0; I < Objs.size(); ++I) {
    X.SetEntry(static_cast<uint32_t>(I + 1), static_cast<uint32_t>(F.size()), 0, xeUnCompressed);
    F += std::to_string(I + 1) + " 0 obj\r\n" + Objs[I] + "\r\nendobj\r\n";
  }
  X.SetLastObjectNumber(3);
  TkvStreamRef<TkvMemoryStream> M = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream(F));
  M->SetPosition(0, soEnd);
  X.SaveToStream(M.Get());
  EXPECT_EQ(X.GetStartXrefValue(), static_cast<int64_t>(F.size()));
  F = MemBytes(M.Get()) + "trailer\r\n<< /Size 4 /Root 1 0 R >>\r\nstartxref\r\n" +
      std::to_string(X.GetStartXrefValue()) + "\r\n%%EOF\r\n";
  ts::TTempDir Dir;
  WriteFileBytes(Dir / "t.pdf", F);
  int Status = 0;
  const std::string Check =
      RunCommand("qpdf --check " + ShellQuote(Dir / "t.pdf") + " 2>&1", Status);
  EXPECT_EQ(Status, 0) << Check;
  EXPECT_EQ(Check.find("WARNING"), std::string::npos) << Check;
  TMemDoc D(F);
  EXPECT_EQ(D.Doc->GetXRef()->GetRebuildCount(), 0);
  EXPECT_TRUE(D.Doc->GetDocRoot()->IsDict("Catalog"));
}

// A signed incremental save of a file that had a cross-reference stream ends
// in a stream: appended to the original it is a valid incremental update.
TEST(XRefWrite, StreamFormForSignedIncrementalSaves) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  ts::TTempDir Dir;
  WriteFileBytes(Dir / "plain.pdf", MakeSimplePdf(2));
  ASSERT_EQ(std::system(("qpdf --object-streams=generate " + ShellQuote(Dir / "plain.pdf") + " " +
                         ShellQuote(Dir / "os.pdf"))
                            .c_str()),
            0);
  std::string F = ReadFileBytes(Dir / "os.pdf");
  TMemDoc Src(F);
  ASSERT_TRUE(Src.Doc->GetXRef()->GetWriteAsStream());
  Src.Doc->SetSignDoc(true);
  TkvPDSaveOptions Opt;
  Opt.Incremental = true;
  Src.Doc->SetSaveOptions(Opt);
  const uint32_t Last = Src.Doc->GetXRef()->GetLastObjectNumber();

  // One new object appended: an information dictionary.
  TkvPDXRef X(Src.Doc.get(), nullptr);
  X.SetStartObjectNumber(Last + 1);
  X.SetEntry(Last + 1, static_cast<uint32_t>(F.size()), 0, xeUnCompressed);
  X.SetLastObjectNumber(Last + 1);
  F += std::to_string(Last + 1) + " 0 obj\r\n<< /Title (appended) >>\r\nendobj\r\n";
  TkvStreamRef<TkvMemoryStream> M = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream(F));
  M->SetPosition(0, soEnd);
  X.SaveToStream(M.Get());
  const std::string Section = MemBytes(M.Get()).substr(F.size());
  EXPECT_NE(Section.find("/Type /XRef"), std::string::npos) << Section;
  EXPECT_NE(Section.find("/W [ 1 4 1 ]"), std::string::npos) << Section;
  F = MemBytes(M.Get()) + "startxref\r\n" + std::to_string(X.GetStartXrefValue()) + "\r\n%%EOF\r\n";

  WriteFileBytes(Dir / "inc.pdf", F);
  int Status = 0;
  const std::string Out = RunCommand("qpdf --show-object=" + std::to_string(Last + 1) + " " +
                                         ShellQuote(Dir / "inc.pdf") + " 2>&1",
                                     Status);
  EXPECT_NE(Out.find("appended"), std::string::npos) << Out;
  TMemDoc D(F);
  EXPECT_EQ(
      StringBytesOf(static_cast<TkvPDDictionary*>(D.Doc->GetObject(Last + 1))
                        ? static_cast<TkvPDDictionary*>(D.Doc->GetObject(Last + 1))->LookUp("Title")
                        : nullptr),
      "appended");
  EXPECT_TRUE(D.Doc->GetDocRoot()->IsDict("Catalog"));
  EXPECT_EQ(D.Doc->GetXRef()->GetRebuildCount(), 0);
}

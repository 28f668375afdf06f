// Every file of the qpdf corpus through the reader and base document, with
// qpdf as the oracle for the object table and the decoded stream data.
#include <sys/resource.h>

#include <chrono>
#include <regex>
#include <set>

#include "pdf/core/reader/ReaderTestSupport.h"
#include "pdf/core/security/kvDecrypt.h"
#include "pdf/core/util/PDModelException.h"

using namespace vellumo;
using namespace vellumo::testing;

namespace {

// The object numbers qpdf lists in the file's cross-reference.
std::set<uint32_t> QpdfObjects(const std::filesystem::path& File, const std::string& Password) {
  int Status = 0;
  std::string Out = RunCommand("qpdf --show-xref --password=" + ShellQuote(Password) + " " +
                                   ShellQuote(File.string()) + " 2>/dev/null",
                               Status);
  std::set<uint32_t> R;
  std::istringstream In(Out);
  std::string Line;
  while (std::getline(In, Line)) {
    unsigned Num = 0, Gen = 0;
    char Kind[32] = {};
    if (std::sscanf(Line.c_str(), "%u/%u: %31s", &Num, &Gen, Kind) == 3 &&
        std::string(Kind) != "free")
      R.insert(Num);
  }
  return R;
}

// Streams qpdf decodes at its default level: the general-purpose filters only.
bool GenerallyFiltered(TkvPDStream* S) {
  TkvPDDictionary* D = S->GetDict();
  TkvPDBaseObject* F = D ? D->LookUp("Filter") : nullptr;
  if (!F) return true;
  std::vector<TkvPDBaseObject*> Names;
  if (F->IsName())
    Names.push_back(F);
  else if (F->IsArray())
    for (int32_t I = 0; I < static_cast<TkvPDArray*>(F)->GetLength(); ++I)
      Names.push_back(static_cast<TkvPDArray*>(F)->Get(I));
  else
    return false;
  for (auto* N : Names) {
    if (!N || !N->IsName()) return false;
    const std::string& V = static_cast<TkvPDName*>(N)->GetValue();
    if (V != "FlateDecode" && V != "LZWDecode" && V != "ASCIIHexDecode" && V != "ASCII85Decode" &&
        V != "RunLengthDecode")
      return false;
  }
  // Predictors qpdf cannot undo are left encoded by it.
  TkvPDBaseObject* P = D->LookUp("DecodeParms");
  return !P || P->IsDict() || P->IsNull();
}

std::string PasswordFor(const TManifestRow& R) { return !R.User.empty() ? R.User : R.Owner; }

}  // namespace

// Every corpus file opens or fails with one of the kit's exceptions, within a
// time bound and without a crash.
TEST(ReaderCorpus, EveryFileOpensOrFailsCleanly) {
  if (!std::filesystem::is_directory(CorpusDir()))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  int Opened = 0, Failed = 0;
  for (const TManifestRow& Row : ReadManifest()) {
    const auto Path = CorpusDir() / Row.File;
    if (!std::filesystem::exists(Path)) continue;
    const auto T0 = std::chrono::steady_clock::now();
    try {
      TkvPDBaseDoc Doc;
      Doc.LoadDocument(Path.string(), PasswordFor(Row));
      ++Opened;
      // Walk the catalog and every object the table lists.
      try {
        Doc.GetDocRoot();
      } catch (const EPDFProcessor&) {
      }
      TkvPDXRef* X = Doc.GetXRef();
      for (uint32_t N = 0; N < X->GetSize() && N < 20000; ++N) {
        TkvPDBaseObject* O = Doc.GetObject(N);
        if (O && O->IsStream()) {
          try {
            static_cast<TkvPDStream*>(O)->ReadAll();
          } catch (const Exception&) {
          }
        }
      }
    } catch (const Exception& E) {
      ++Failed;
      if (std::getenv("VELLUMO_VERBOSE")) std::printf("%s: %s\n", Row.File.c_str(), E.what());
      EXPECT_FALSE(std::string(E.what()).empty()) << Row.File;
    }
    const double Secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    // A guard against hangs, not a speed figure: it must hold on a machine
    // busy with other builds, where a large file's streams take seconds each.
    EXPECT_LT(Secs, 120.0) << Row.File << " took too long";
  }
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  EXPECT_LT(U.ru_maxrss, 3L * 1024 * 1024) << "peak memory in KB";
  EXPECT_GT(Opened, 500);
  std::printf("opened %d, failed cleanly %d\n", Opened, Failed);
}

// For the files qpdf checks as sound: every object qpdf lists resolves, the
// number of objects is the same, and sample streams decode to qpdf's bytes.
// The corpus is dealt into shards that CTest runs side by side, since most of
// the time goes into qpdf processes.
constexpr int kReaderShards = 8;
class ReaderCorpusShard : public ::testing::TestWithParam<int> {};

TEST_P(ReaderCorpusShard, SoundFilesMatchQpdf) {
  if (!std::filesystem::is_directory(CorpusDir()))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  int Files = 0, Streams = 0, Index = -1;
  for (const TManifestRow& Row : ReadManifest()) {
    if (Row.Check != "ok") continue;
    if (++Index % kReaderShards != GetParam()) continue;
    const auto Path = CorpusDir() / Row.File;
    if (!std::filesystem::exists(Path)) continue;
    const std::string Password = PasswordFor(Row);
    const std::set<uint32_t> Expected = QpdfObjects(Path, Password);
    if (Expected.empty()) continue;
    TkvPDBaseDoc Doc;
    try {
      Doc.LoadDocument(Path.string(), Password);
    } catch (const ExUnsupportedEncryption&) {
      continue;  // AES-256 files
    }
    ++Files;
    TkvPDXRef* X = Doc.GetXRef();
    // Files whose offsets are off (leading junk, a shifted table) are read
    // through the rebuild; every other sound file needs none.
    if (Row.File != "bad-xref.pdf" && Row.File != "leading-junk.pdf") {
      EXPECT_EQ(X->GetRebuildCount(), 0) << Row.File;
    }
    if (!X->IsReconstructed() && X->GetStartObjectNumber() == 0) {
      uint32_t Ours = 0;
      for (uint32_t I = 0; I < X->GetSize(); ++I)
        if (!X->IsEntryFree(I) && !X->GetEntry(I)->IsUnfilled()) ++Ours;
      EXPECT_EQ(Ours, Expected.size()) << Row.File;
    }
    int Sampled = 0;
    for (uint32_t N : Expected) {
      TkvPDBaseObject* O = Doc.GetObject(N);
      EXPECT_NE(O, nullptr) << Row.File << " object " << N;
      if (!O || !O->IsStream() || Sampled >= 3) continue;
      auto* S = static_cast<TkvPDStream*>(O);
      if (!GenerallyFiltered(S) || S->Isof("XRef") || S->Isof("ObjStm")) continue;
      int Status = 0;
      const std::string Want =
          RunCommand("qpdf --show-object=" + std::to_string(N) +
                         " --filtered-stream-data --password=" + ShellQuote(Password) + " " +
                         ShellQuote(Path.string()) + " 2>/dev/null",
                     Status);
      if (Status != 0) continue;
      EXPECT_EQ(S->ReadAll(), Want) << Row.File << " stream " << N;
      ++Sampled;
      ++Streams;
    }
  }
  // Over the whole corpus: more than 400 files and 300 streams.
  EXPECT_GT(Files, 400 / kReaderShards);
  EXPECT_GT(Streams, 300 / kReaderShards);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReaderCorpusShard, ::testing::Range(0, kReaderShards));

// Damaged files whose cross-reference chain loops (append-xref-loop) or
// breaks at a Prev that is no offset (bad11), whose trailer Root is the
// catalog itself amid garbage (bad-direct-root) and whose page lost its Type
// (fuzz-16214; bad-direct-root too): they open with the pages qpdf finds,
// and their full saves pass qpdf's check with the same pages.
TEST(ReaderCorpus, DamagedFilesOpenWithQpdfsPages) {
  if (!std::filesystem::is_directory(CorpusDir()))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  struct TCase {
    const char* File;
    bool Rebuilt;
  } Cases[] = {{"append-xref-loop.pdf", true},
               {"bad-direct-root.pdf", true},
               {"bad11.pdf", true},
               {"fuzz-16214.pdf", false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    const std::string In = (CorpusDir() / C.File).string();
    if (!std::filesystem::exists(In)) continue;
    const int Pages = QpdfPagesWalked(In);
    ASSERT_GT(Pages, 0);
    TkvPDDocument D;
    D.LoadDocument(In);
    EXPECT_EQ(D.GetBaseDoc()->GetXRef()->GetRebuildCount(), C.Rebuilt ? 1 : 0);
    EXPECT_EQ(D.PageCount(), Pages);
    const std::string Out = SaveFullToTemp(D, std::string("corpus_") + C.File);
    EXPECT_EQ(QpdfCheckStatus(Out), 0);
    EXPECT_EQ(QpdfPageCount(Out), Pages);
    EXPECT_EQ(QpdfPagesWalked(Out), Pages);
    std::remove(Out.c_str());
  }
}

// One document object saved twice: every output must stand on its own. A
// save leaves the objects' numbers alone (the writer maps them to the numbers
// of the file it writes), so a second save, in whatever form, writes the same
// pages. Each output passes qpdf --check, shows qpdf the same page count, and
// read back by our reader gives the pages' rotation and decoded content
// streams of the document before the saves.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/ObjectTestSupport.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDWriter.h"
#include "pdf/core/syntax/PDXRef.h"
#include "pdf/core/writer/WriterTestSupport.h"

namespace vellumo {
namespace {

using namespace vellumo::testing;

// What a save must keep: per page its rotation and its decoded content.
std::vector<std::string> Fingerprint(TkvPDDocument& D) {
  std::vector<std::string> R;
  for (int32_t I = 1; I <= D.PageCount(); ++I) {
    std::string F = "rotate " + std::to_string(D.GetPage(I)->GetRotate()) + ":";
    TkvPDBaseObject* C = D.GetPage(I)->GetDict()->LookUp("Contents");
    std::vector<TkvPDBaseObject*> Parts;
    if (C && C->IsArray()) {
      auto* A = static_cast<TkvPDArray*>(C);
      for (int32_t K = 0; K < A->GetLength(); ++K) Parts.push_back(A->Get(K));
    } else {
      Parts.push_back(C);
    }
    for (TkvPDBaseObject* P : Parts)
      if (P && P->IsStream()) F += static_cast<TkvPDStream*>(P)->ReadAll();
    R.push_back(std::move(F));
  }
  return R;
}

// qpdf --check passes the file Bytes without a warning (when qpdf is there).
void ExpectQpdfAccepts(const std::string& Bytes) {
  if (!HaveQpdf()) return;
  const std::string Path = TempPath("checked.pdf");
  WriteFile(Path, Bytes);
  EXPECT_EQ(QpdfCheck(Path), 0);
  std::remove(Path.c_str());
}

std::unique_ptr<TkvPDDocument> LoadBytes(const std::string& Bytes,
                                         const std::string& Password = "") {
  auto D = std::make_unique<TkvPDDocument>();
  D->SetPassword(Password);
  D->LoadDocument(NewPlatformStream(Bytes), false, true);
  return D;
}

enum TStep { sFull, sIncremental, sXRefStream, sRC4, sAES };

const char* StepName(TStep S) {
  switch (S) {
    case sFull:
      return "full";
    case sIncremental:
      return "incremental";
    case sXRefStream:
      return "full with a cross-reference stream";
    case sRC4:
      return "full, RC4 128-bit";
    case sAES:
      return "full, AES 128-bit";
  }
  return "?";
}

// Saves D as Step asks; the password of the output (empty when none).
std::string Save(TkvPDDocument& D, TStep Step, std::string& Password) {
  if (Step == sRC4 || Step == sAES) {
    TkvPDPermissions P;
    P.Enable = true;
    P.Print = true;
    P.Level = Step == sRC4 ? elRC4_128Bit : elAES_128Bit;
    P.UserPassword = Step == sRC4 ? "user4" : "userA";
    P.OwnerPassword = "owner";
    std::string Next = D.GetPassword();
    D.Authorize(P, Next);
    Password = P.UserPassword;
  }
  if (Step == sXRefStream) D.GetBaseDoc()->GetXRef()->SetWriteAsStream(true);
  return SaveToBytes(D, Step == sIncremental);
}

struct TCase {
  const char* Name;
  const char* CorpusFile;  // nullptr: a document built in memory
  const char* Password;    // to open the corpus file
  TStep First, Second;
};

const TCase kCases[] = {
    {"full then full", "11-pages.pdf", "", sFull, sFull},
    {"table then stream", "11-pages.pdf", "", sFull, sXRefStream},
    {"plain then encrypted", "11-pages.pdf", "", sFull, sAES},
    {"encrypted twice", "11-pages.pdf", "", sRC4, sAES},
    {"full then incremental", "11-pages.pdf", "", sFull, sIncremental},
    {"incremental then full", "11-pages.pdf", "", sIncremental, sFull},
    {"object streams: full then incremental", "object-stream.pdf", "", sFull, sIncremental},
    {"object streams: full then full", "big-ostream.pdf", "", sFull, sFull},
    {"encrypted file: full then plain stream", "V4-aes.pdf", "", sFull, sXRefStream},
    {"encrypted file: incremental then full", "20-pages.pdf", "owner", sIncremental, sFull},
    {"encrypted file: full twice", "20-pages.pdf", "owner", sFull, sFull},
    {"encrypted file opened by its user: full then update", "20-pages.pdf", "user", sFull,
     sIncremental},
    {"update twice", "11-pages.pdf", "", sIncremental, sIncremental},
    {"built: full then full", nullptr, "", sFull, sFull},
    {"built: full then encrypted", nullptr, "", sFull, sRC4},
    {"built: full then stream", nullptr, "", sFull, sXRefStream},
};

// A document made in memory: the blank template, two more pages, one of
// them turned, and metadata. (Its template points its startxref one byte
// into the keyword, so an update of it cannot pass qpdf --check cleanly:
// updates are tested on files.)
std::unique_ptr<TkvPDDocument> Built() {
  auto D = std::make_unique<TkvPDDocument>();
  D->NewDocument(0, 0, 595, 842);
  if (!D->CreatePage(1, 0, 0, 300, 400)) return nullptr;
  if (!D->CreatePage(2, 0, 0, 500, 500)) return nullptr;
  D->GetPage(3)->SetRotate(270);
  D->SetXMPMetadata("<x:xmpmeta/>");
  return D;
}

TEST(SaveTwice, EveryOutputStandsOnItsOwn) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const std::string Corpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TkvPDDocument> D;
    if (C.CorpusFile) {
      if (!std::filesystem::exists(Corpus + C.CorpusFile)) {
        std::cout << "corpus file missing, case skipped: " << C.CorpusFile << "\n";
        continue;
      }
      D = LoadBytes(ReadFile(Corpus + C.CorpusFile), C.Password);
    } else {
      D = Built();
    }
    ASSERT_TRUE(D);
    ASSERT_GT(D->PageCount(), 0);
    // An edit, so that an update has something to write.
    D->GetPage(1)->SetRotate(90);
    const std::vector<std::string> Before = Fingerprint(*D);

    const TStep Steps[] = {C.First, C.Second};
    std::string Outputs[2], Passwords[2];
    for (int K = 0; K < 2; ++K) Outputs[K] = Save(*D, Steps[K], Passwords[K]);
    for (int K = 0; K < 2; ++K) {
      SCOPED_TRACE(std::string("save ") + (K == 0 ? "A, " : "B, ") + StepName(Steps[K]));
      const std::string Path = TempPath(std::string("twice-") + std::to_string(K) + ".pdf");
      WriteFile(Path, Outputs[K]);
      // A save under the file's own encryption opens with the file's password.
      const std::string Open = Passwords[K].empty() ? std::string(C.Password) : Passwords[K];
      int Rc = 0;
      const std::string Check =
          RunTool("qpdf --check --password=" + Quote(Open) + " " + Quote(Path) + " 2>&1", Rc);
      EXPECT_EQ(Rc, 0) << Check;
      EXPECT_EQ(QpdfPages(Path, Open), static_cast<int>(Before.size()));
      auto Again = LoadBytes(Outputs[K], Open);
      EXPECT_EQ(Fingerprint(*Again), Before);
      std::remove(Path.c_str());
    }
  }
}

// The writer's map, not the objects, carries the numbers of a save: after a
// save every object fetched still has its number in the document.
TEST(SaveTwice, ObjectsKeepTheirNumbers) {
  const std::string Source =
      MakePdf({"<< /Type /Catalog /Pages 3 0 R >>", "<< /Length 2 >>\nstream\nq\n\nendstream",
               "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 3 0 R /Contents 2 0 R >>"},
              "/Root 1 0 R");
  auto D = LoadBytes(Source);
  ASSERT_EQ(D->PageCount(), 1);
  const std::string A = SaveToBytes(*D);
  TkvPDBaseDoc* B = D->GetBaseDoc();
  for (uint32_t N = 1; N <= 4; ++N) {
    TkvPDBaseObject* O = B->GetObject(N);
    ASSERT_NE(O, nullptr) << N;
    EXPECT_EQ(O->GetObjNumber(), N);
  }
  // The page's references still name the document's objects.
  TkvPDDictionary* Page = D->GetPage(1)->GetDict();
  EXPECT_EQ(Page->LookupRefObj("Parent")->GetObjNumber(), 3u);
  EXPECT_EQ(Page->LookupRefObj("Contents")->GetObjNumber(), 2u);
  // And a second save writes the same bytes.
  EXPECT_EQ(SaveToBytes(*D), A);
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

using namespace vellumo::testing;

// The map of one save: numbers handed out in order, a number given back only
// while it is the last one, numbers from a damaged file far beyond the
// document's size mapped without a table that large.
TEST(SaveTwice, OutputNumbersOfOneSave) {
  TkvPDOutputXRef X(nullptr);
  X.SetLastObjectNumber(10);
  EXPECT_FALSE(X.IsReached(7));
  EXPECT_EQ(X.OutputNumber(7), 7u);  // not reached: its own number
  EXPECT_EQ(X.TakeNumber(7), 11u);
  EXPECT_EQ(X.TakeNumber(4000000000u), 12u);
  EXPECT_EQ(X.TakeNumber(3), 13u);
  EXPECT_TRUE(X.IsReached(4000000000u));
  EXPECT_EQ(X.OutputNumber(4000000000u), 12u);
  EXPECT_EQ(X.OutputNumber(7), 11u);
  // The last number comes back; one taken earlier stays used.
  X.GiveBack(3, 13);
  EXPECT_EQ(X.GetLastObjectNumber(), 12u);
  EXPECT_EQ(X.OutputNumber(3), 3u);
  EXPECT_TRUE(X.IsReached(3));
  X.GiveBack(7, 11);
  EXPECT_EQ(X.GetLastObjectNumber(), 12u);
  EXPECT_EQ(X.OutputNumber(7), 7u);
  X.KeepNumber(5);
  EXPECT_TRUE(X.IsReached(5));
  EXPECT_EQ(X.OutputNumber(5), 5u);
  // A reference is written under the number of the save, and stays as it is.
  TkvPDIndirectRef Ref(4000000000u, 0);
  TkvStreamRef<TkvStream> Out = TkvStreamRef<TkvStream>::Adopt(NewMemStream());
  Ref.SaveToStream(Out.Get(), false, &X);
  EXPECT_EQ(MemBytes(Out.Get()), "12 0 R");
  EXPECT_EQ(Ref.GetObjNumber(), 4000000000u);
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

using namespace vellumo::testing;

// An update that changes an object reached from two pages through their own
// resources: the object is appended under a new number, so each resource
// dictionary naming it is written again; the one reached second must not keep
// naming the old version.
TEST(SaveTwice, UpdateOfASharedObjectReachesEveryPage) {
  const std::string Source = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>",
       "<< /Type /Page /Parent 2 0 R /Resources 5 0 R >>",
       "<< /Type /Page /Parent 2 0 R /Resources 6 0 R >>", "<< /Font << /F1 7 0 R >> >>",
       "<< /Font << /F1 7 0 R >> >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      "/Root 1 0 R");
  auto D = LoadBytes(Source);
  ASSERT_EQ(D->PageCount(), 2);
  auto* Shared = static_cast<TkvPDDictionary*>(D->GetBaseDoc()->GetObject(7));
  ASSERT_TRUE(Shared && Shared->IsDict());
  Shared->SetKeyValue("BaseFont", std::make_unique<TkvPDName>("Courier"));
  // Saved whole first, then as an update: both must show the change.
  for (bool Incremental : {false, true}) {
    SCOPED_TRACE(Incremental ? "update" : "whole file");
    const std::string Out = SaveToBytes(*D, Incremental);
    auto Again = LoadBytes(Out);
    ASSERT_EQ(Again->PageCount(), 2);
    for (int32_t P = 1; P <= 2; ++P) {
      SCOPED_TRACE(P);
      TkvPDBaseObject* R = Again->GetPage(P)->GetDict()->LookUp("Resources");
      ASSERT_TRUE(R && R->IsDict());
      TkvPDBaseObject* Fonts = static_cast<TkvPDDictionary*>(R)->LookUp("Font");
      ASSERT_TRUE(Fonts && Fonts->IsDict());
      TkvPDBaseObject* F = static_cast<TkvPDDictionary*>(Fonts)->LookUp("F1");
      ASSERT_TRUE(F && F->IsDict());
      EXPECT_EQ(Describe(static_cast<TkvPDDictionary*>(F)->LookupRefObj("BaseFont")), "/Courier");
    }
    ExpectQpdfAccepts(Out);
  }
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

using namespace vellumo::testing;

// A document saved, then merged into another: the content streams the save
// compressed anew are copied with what they hold, not with the stored bytes
// their dictionary no longer describes.
TEST(SaveTwice, PagesOfASavedDocumentMergeWhole) {
  const std::string Data = "BT /F1 12 Tf 72 712 Td (kept) Tj ET";
  const std::string Source = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
       "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream"},
      "/Root 1 0 R");
  auto From = LoadBytes(Source);
  const std::string Saved = SaveToBytes(*From);
  ASSERT_EQ(Fingerprint(*LoadBytes(Saved)), Fingerprint(*From));
  auto Into = LoadBytes(Source);
  ASSERT_TRUE(Into->MergeDocs(*From));
  ASSERT_EQ(Into->PageCount(), 2);
  const std::string Merged = SaveToBytes(*Into);
  auto Again = LoadBytes(Merged);
  ASSERT_EQ(Again->PageCount(), 2);
  EXPECT_EQ(Fingerprint(*Again)[1], "rotate 0:" + Data);
  ExpectQpdfAccepts(Merged);
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

using namespace vellumo::testing;

// A sample of the unencrypted corpus files qpdf accepts: a second whole save
// of the same document object writes the pages of the first (qpdf accepts
// it, our reader finds the same rotations and decoded contents in both).
TEST(SaveTwice, SecondWholeSaveOfCorpusFilesWritesTheSamePages) {
  const std::string Dir = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";
  if (!std::filesystem::exists(Dir + "MANIFEST.tsv")) GTEST_SKIP() << "corpus not found at " << Dir;
  std::istringstream In(ReadFile(Dir + "MANIFEST.tsv"));
  std::string Line;
  std::getline(In, Line);  // header
  int Row = 0, Compared = 0;
  while (std::getline(In, Line)) {
    std::vector<std::string> F;
    std::istringstream Fields(Line);
    for (std::string Cell; std::getline(Fields, Cell, '\t');) F.push_back(Cell);
    if (F.size() < 4 || F[2] != "ok" || F[3] != "-" || Row++ % 8 != 0) continue;
    SCOPED_TRACE(F[0]);
    auto D = LoadBytes(ReadFile(Dir + F[0]));
    if (D->PageCount() <= 0) continue;
    const std::string First = SaveToBytes(*D);
    const std::string Second = SaveToBytes(*D);
    EXPECT_EQ(Fingerprint(*LoadBytes(Second)), Fingerprint(*LoadBytes(First)));
    ExpectQpdfAccepts(Second);
    ++Compared;
  }
  EXPECT_GT(Compared, 20);
}

}  // namespace
}  // namespace vellumo

// Every corpus file with the passwords of its manifest: the framework's PDF handler opens
// exactly the files the kit's document opens, with the same page count, and its page sizes
// and rotations are those pdfinfo shows. A file it cannot open ends with an exception that
// says why; its first pages reach a device as the kit shows them. Sharded so that each
// program stays short.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/content/RecordingDevice.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kCorpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";

struct TRow {
  std::string File, Password;
  bool Owner;  // the password is the owner's
};

std::vector<TRow> Manifest() {
  std::vector<TRow> Rows;
  std::ifstream F(kCorpus + "MANIFEST.tsv");
  std::string Line;
  std::getline(F, Line);  // header
  while (std::getline(F, Line)) {
    std::vector<std::string> Cols;
    std::istringstream L(Line);
    for (std::string C; std::getline(L, C, '\t');) Cols.push_back(C == "-" ? std::string() : C);
    while (Cols.size() < 6) Cols.emplace_back();
    Rows.push_back({Cols[0], !Cols[4].empty() ? Cols[4] : Cols[5], Cols[4].empty()});
  }
  return Rows;
}

// Width and height of a "x0 y0 x1 y1" box text.
bool BoxSize(const std::string& Text, double& W, double& H) {
  std::istringstream In(Text);
  double X0, Y0, X1, Y1;
  if (!(In >> X0 >> Y0 >> X1 >> Y1)) return false;
  W = std::fabs(X1 - X0);
  H = std::fabs(Y1 - Y0);
  return true;
}

// pdfinfo's view of pages First..Last: "<page> CropBox" -> "x0 y0 x1 y1", "<page> rot" ->
// degrees; empty when pdfinfo cannot read the file or does not finish within its time (one
// corpus file's field tree keeps poppler walking for minutes).
std::map<std::string, std::string> PopplerPages(const TRow& Row, int First, int Last) {
  const std::string File = kCorpus + Row.File, Pw = Row.Password;
  std::map<std::string, std::string> R;
  int Status = 0;
  std::istringstream In(
      Capture("timeout 20 " + Tool("pdfinfo") +
                  (Pw.empty() ? "" : (Row.Owner ? " -opw " : " -upw ") + Quote(Pw)) + " -box -f " +
                  std::to_string(First) + " -l " + std::to_string(Last) + " " + Quote(File),
              &Status));
  if (Status != 0) return R;
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Word, Label, Rest, Part;
    int Page = 0;
    if (!(L >> Word >> Page >> Label) || Word != "Page") continue;
    if (Label != "CropBox:" && Label != "rot:") continue;
    while (L >> Part) Rest += (Rest.empty() ? "" : " ") + Part;
    R[std::to_string(Page) + " " + Label.substr(0, Label.size() - 1)] = Rest;
  }
  return R;
}

constexpr int kShards = 8;
class HandlerCorpusShard : public ::testing::TestWithParam<int> {};

TEST_P(HandlerCorpusShard, OpensWhatTheKitOpensWithPdfinfosPages) {
  if (!fs::exists(kCorpus + "MANIFEST.tsv") || !HaveTool("pdfinfo"))
    GTEST_SKIP() << "corpus or pdfinfo missing";
  int Index = 0, Opened = 0;
  for (const TRow& R : Manifest()) {
    if (Index++ % kShards != GetParam()) continue;
    const std::string Path = kCorpus + R.File;
    if (!fs::exists(Path)) continue;
    SCOPED_TRACE(R.File);
    bool KitOk = false;
    int32_t KitPages = -1;
    try {
      TkvPDDocument Kit;
      Kit.SetPassword(R.Password);
      Kit.LoadDocument(Path);
      KitPages = Kit.PageCount();
      KitOk = true;
    } catch (const std::exception&) {
    }
    kvpdf::TkvPDFDocumentHandler H;
    H.SetPassword(R.Password);
    H.SetMeasurementUnit(muPoints);
    bool Ok = false;
    try {
      H.LoadDocument(Path);
      Ok = true;
    } catch (const Exception& E) {
      EXPECT_FALSE(E.Message().empty());
      EXPECT_FALSE(H.IsLoaded());
    }
    ASSERT_EQ(Ok, KitOk);
    if (!Ok) continue;
    ++Opened;
    const int32_t Pages = H.GetPageCount();
    EXPECT_EQ(Pages, KitPages);
    if (Pages <= 0) continue;
    // The first pages and the last, against pdfinfo where it reads the file.
    const int Last = std::min(Pages, 3);
    auto Boxes = PopplerPages(R, 1, Last);
    auto LastBoxes = PopplerPages(R, Pages, Pages);
    Boxes.insert(LastBoxes.begin(), LastBoxes.end());
    for (int P : {1, 2, 3, static_cast<int>(Pages)}) {
      if (P > Pages || !Boxes.count(std::to_string(P) + " CropBox")) continue;
      double W = 0, Ht = 0;
      ASSERT_TRUE(BoxSize(Boxes[std::to_string(P) + " CropBox"], W, Ht));
      const kvconv::TkvPageSize S = H.GetPageSize(P);
      EXPECT_NEAR(S.Width, W, 0.01) << "page " << P;
      EXPECT_NEAR(S.Height, Ht, 0.01) << "page " << P;
      EXPECT_EQ(std::to_string(H.GetPageRotate(P)), Boxes[std::to_string(P) + " rot"])
          << "page " << P;
    }
  }
  EXPECT_GT(Opened, 400 / kShards);
}

// The framework shows a page to a device through its handler (rotation 0, the media box,
// no crop, annotations as asked): on the first pages of every corpus file the kit reads, the
// device receives exactly the calls the kit's page display gives with the same settings.
TEST_P(HandlerCorpusShard, ShowsPagesToADeviceAsTheKitDisplaysThem) {
  if (!fs::exists(kCorpus + "MANIFEST.tsv")) GTEST_SKIP() << "corpus missing";
  constexpr int kPageCap = 3;
  int Index = 0, Shown = 0;
  for (const TRow& R : Manifest()) {
    if (Index++ % kShards != GetParam()) continue;
    const std::string Path = kCorpus + R.File;
    if (!fs::exists(Path)) continue;
    SCOPED_TRACE(R.File);
    TkvPDDocument Kit;
    kvpdf::TkvPDFDocumentHandler H;
    try {
      Kit.SetPassword(R.Password);
      Kit.LoadDocument(Path);
      H.SetPassword(R.Password);
      H.LoadDocument(Path);
    } catch (const std::exception&) {
      continue;  // files neither opens are the other test's
    }
    const int32_t Pages = std::min<int32_t>(Kit.PageCount(), kPageCap);
    for (int32_t P = 1; P <= Pages; ++P) {
      for (bool Annots : {false, true}) {
        TRecordingDevice Want, Got;
        bool KitOk = false, Ok = false;
        try {
          KitOk = kvDisplayPage(Kit, P, &Want, 72, 72, 0, Annots, true, false);
        } catch (const std::exception&) {
        }
        try {
          Ok = H.DisplayPage(P, &Got, 72, 72, 0, true, false, false, Annots);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(Ok, KitOk) << "page " << P;
        ASSERT_EQ(Got.Calls, Want.Calls)
            << "page " << P << (Annots ? " with" : " without") << " annotations";
        Shown += !Want.Calls.empty();
      }
    }
  }
  EXPECT_GT(Shown, 400 / kShards);
}

INSTANTIATE_TEST_SUITE_P(Corpus, HandlerCorpusShard, ::testing::Range(0, kShards));

}  // namespace

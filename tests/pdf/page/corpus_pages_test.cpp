// Pages, outlines, document information and page copy on real files, checked
// against qpdf and pdfinfo.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "platform/rtl/CodePages.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/PDPageImport.h"
#include "support/JsonReader.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// Loads real PDFs from the corpus directory and compares what the library reads or writes with
// what the command line tools print about the same file. Loaded bundles a document with its
// catalog and object services, and every test starts from one or more of them. The outline test
// walks bookmarks and parsed JSON side by side, the merge test compares maps keyed by page number
// and box, and the information test compares UTF-8 strings. Each test begins with NEED_CORPUS, so
// a machine without the corpus or the tools skips it instead of failing.
std::string CorpusDir() { return std::string(VELLUMO_CORPUS_DIR) + "/qpdf"; }

// GTEST_SKIP returns from the enclosing function, so this has to stand directly in a test body; in
// a helper it would leave only the helper and the test would run on.
#define NEED_CORPUS()                                                                   \
  if (!ts::fs::exists(CorpusDir()) || !ts::HaveTool("qpdf") || !ts::HaveTool("pdfinfo")) \
  GTEST_SKIP() << "the qpdf corpus or qpdf/pdfinfo is not available"

// A loaded file with the services page insertion needs.
struct Loaded : TkvPDObjectStore {
  // Declared before Catalog, so it is built first and destroyed last; the catalog is given a
  // pointer to it.
  TkvPDBaseDoc Doc;
  std::unique_ptr<TkvPDCatalog> Catalog;
  Loaded(const std::string& File, const std::string& Password = "") {
    Doc.LoadDocument(File, Password);
    // The document root exists only once the file is loaded, so the catalog cannot be made in the
    // initialiser list.
    Catalog = std::make_unique<TkvPDCatalog>(&Doc, this, nullptr, Doc.GetDocRoot());
  }
  uint32_t NewObjectNumber() override { return Doc.NewObjectNumber(); }
  void AddToCollection(TkvPDObjectPtr V) override { Doc.AddToCollection(std::move(V)); }
  // These are plain pointers into this object, so it must stay alive and in place while an
  // importer works with them.
  TkvPDDocParts Parts() { return {&Doc, this, Catalog.get()}; }
  TkvPDPageTree* Tree() { return Catalog->GetPageTree(); }
};

// The page a bookmark leads to (its /Dest, else its GoTo action), 0 if none.
int DestPage(TkvPDBookmark* B) {
  TkvPDDestination* D = B->GetDestination();
  if (!D && B->GetAction() && B->GetAction()->GetActionType() == actionGoTo)
    D = B->GetAction()->GetDestination();
  // 0 can stand for no page because page numbers start at 1.
  return D && D->GetPage() ? D->GetPage()->GetPageNum() : 0;
}

// The count assertion leaves only the current call, so the GetChild indexes below it are in range,
// while siblings of a mismatched item are still compared.
void CompareOutline(TkvPDBookmark* B, const ts::TJson& Kids, const std::string& Path) {
  ASSERT_EQ(B->GetChildCount(), static_cast<int32_t>(Kids.Items.size())) << Path;
  for (size_t I = 0; I < Kids.Items.size(); ++I) {
    const ts::TJson& J = Kids.Items[I];
    TkvPDBookmark* C = B->GetChild(static_cast<int32_t>(I));
    const std::string Here = Path + "/" + std::to_string(I);
    EXPECT_EQ(WideToUtf8(C->GetTitle()), J.Get("title")->Str) << Here;
    // An entry without a target page has no number here, and then DestPage must give 0.
    const ts::TJson* Pos = J.Get("destpageposfrom1");
    EXPECT_EQ(DestPage(C), Pos && Pos->Kind == ts::TJson::Number ? static_cast<int>(Pos->Num) : 0)
        << Here;
    // Here grows with the depth: "/0/2" in a failure message is the third child of the first item.
    CompareOutline(C, *J.Get("kids"), Here);
  }
}

TEST(CorpusOutlineTest, TreesEqualQpdfJson) {
  NEED_CORPUS();
  for (const char* Name : {"c-object-streams.pdf", "outlines-split-01-10.pdf",
                           "merge-three-files-1.pdf", "collate-odd.pdf"}) {
    SCOPED_TRACE(Name);
    const std::string File = CorpusDir() + "/" + Name;
    Loaded L(File);
    const std::string Json =
        ts::Shell(ts::Tool("qpdf") + " --json --json-key=outlines " + ts::Quote(File));
    const ts::TJson Root = ts::TJsonReader::Parse(Json);
    TkvPDDictionary* O = static_cast<TkvPDDictionary*>(L.Doc.GetDocRoot()->LookUp("Outlines"));
    ASSERT_TRUE(O);
    // The root bookmark wraps the Outlines dictionary itself; its children match the top array of
    // the JSON.
    TkvPDBookmark B(&L.Doc, &L, L.Tree(), L.Catalog.get(), O);
    CompareOutline(&B, *Root.Get("outlines"), "");
  }
}

// Orders the corners first, so a box stored as left 0, top 792, right 612, bottom 0 prints as
// "0.00 0.00 612.00 792.00" and compares as text.
std::string Fmt(TkvPDRect* R) {
  char B[128];
  snprintf(B, sizeof B, "%.2f %.2f %.2f %.2f", std::min(R->GetLeft(), R->GetRight()),
           std::min(R->GetTop(), R->GetBottom()), std::max(R->GetLeft(), R->GetRight()),
           std::max(R->GetTop(), R->GetBottom()));
  return B;
}

TEST(CorpusMergeTest, ThreeFilesInOrderWithSharedImagesStoredOnce) {
  NEED_CORPUS();
  ts::TTempDir Tmp;
  const std::string Shared = Tmp / "shared.pdf";
  const std::string Img = CorpusDir() + "/image-streams-small.pdf";
  // The list 1,1,1,2 makes a four-page file whose first three pages repeat one page and so share
  // its image.
  ts::Shell(ts::Tool("qpdf") + " --empty --pages " + ts::Quote(Img) + " 1,1,1,2 -- " +
            ts::Quote(Shared));
  struct In {
    std::string File, Pw;
  } Inputs[] = {{Shared, ""},
                {CorpusDir() + "/20-pages.pdf", "user"},
                {CorpusDir() + "/c-object-streams.pdf", ""}};
  // The target is the first file; the others are merged after it.
  Loaded Target(Inputs[0].File);
  // Held by pointer so that growing the vector never moves a Loaded whose address Parts has handed
  // out.
  std::vector<std::unique_ptr<Loaded>> Sources;
  TkvPDPageImporter Imp(Target.Parts());
  std::map<std::string, std::string> Expected = ts::PdfInfoBoxes(Inputs[0].File, "", 0, 1, 9999);
  int Offset = Target.Tree()->GetCount();
  for (int I = 1; I < 3; ++I) {
    Sources.push_back(std::make_unique<Loaded>(Inputs[I].File, Inputs[I].Pw));
    ASSERT_TRUE(Imp.MergeDocs(Sources.back()->Parts()));
    // Offset is the number of pages already in place: 4 for the second file and 24 for the third,
    // whose first page is therefore expected as page 25.
    auto More = ts::PdfInfoBoxes(Inputs[I].File, Inputs[I].Pw, Offset, 1, 9999);
    Expected.insert(More.begin(), More.end());
    Offset += Sources.back()->Tree()->GetCount();
  }
  // Called once, after the last merge and before the target is examined, with the sources still
  // loaded.
  Imp.Finish();
  TkvPDPageTree* Tree = Target.Tree();
  ASSERT_EQ(Tree->GetCount(), 4 + 20 + 30);
  std::map<std::string, std::string> Got;
  for (int P = 1; P <= Tree->GetCount(); ++P) {
    TkvPDPage Page(&Target.Doc, &Target, Tree, Tree->GetPage(P)->GetDict());
    Got[std::to_string(P) + " MediaBox"] = Fmt(Page.GetMediabox());
    // A page without a crop box uses its media box, as PDF defines.
    Got[std::to_string(P) + " CropBox"] = Fmt(Page.GetCropbox() ? Page.GetCropbox() : Page.GetMediabox());
    Got[std::to_string(P) + " rot"] = std::to_string(Page.GetRotate());
  }
  EXPECT_EQ(Got, Expected);
  // The image used by the first three pages of the first source is one object.
  std::set<uint32_t> Images;
  for (int P = 1; P <= 3; ++P) {
    auto* Res = static_cast<TkvPDDictionary*>(Tree->GetPage(P)->GetDict()->LookUp("Resources"));
    auto* X = static_cast<TkvPDDictionary*>(Res->LookUp("XObject"));
    // Collects the object numbers of the references, not their contents; a separate copy for each
    // page would leave three numbers in the set.
    for (int32_t K = 0; K < X->GetLength(); ++K) Images.insert(X->GetValueRefObj(K)->GetObjNumber());
  }
  EXPECT_EQ(Images.size(), 1u);
  // The source documents are read only: their pages still count as before.
  EXPECT_EQ(Sources[0]->Tree()->GetCount(), 20);
}

TEST(CorpusDocInfoTest, ReadsWhatPdfinfoShows) {
  NEED_CORPUS();
  for (const char* Name : {"c-object-streams.pdf", "11-pages.pdf", "merge-three-files-1.pdf"}) {
    SCOPED_TRACE(Name);
    const std::string File = CorpusDir() + "/" + Name;
    Loaded L(File);
    TkvPDDocInfo Info(&L.Doc, L.Doc.GetDocInfo());
    // Both the locale and -enc ask for UTF-8, the encoding WideToUtf8 gives on the other side.
    const std::string Out = ts::Shell("LC_ALL=C.UTF-8 " + ts::Tool("pdfinfo") + " -enc UTF-8 " + ts::Quote(File));
    // Finds the line that starts with the key and a colon and skips the padding after it. A
    // missing line and a blank value both give an empty string, so the library must return an
    // empty string for an absent entry too.
    auto Field = [&Out](const std::string& Key) {
      std::istringstream In(Out);
      std::string Line;
      while (std::getline(In, Line))
        if (Line.rfind(Key + ":", 0) == 0) {
          size_t P = Line.find_first_not_of(' ', Key.size() + 1);
          return P == std::string::npos ? std::string() : Line.substr(P);
        }
      return std::string();
    };
    EXPECT_EQ(WideToUtf8(Info.GetTitle()), Field("Title"));
    EXPECT_EQ(WideToUtf8(Info.GetAuthor()), Field("Author"));
    EXPECT_EQ(WideToUtf8(Info.GetCreator()), Field("Creator"));
  }
}

}  // namespace
}  // namespace vellumo

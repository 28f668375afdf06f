// Putting one page's content beside another's on a widened page: the boxes and
// the placement streams for every pair of rotations, with and without crop
// boxes, on pages held in memory.
#include <gtest/gtest.h>

#include "pdf/core/document/DocumentTestSupport.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/page/PDPageImport.h"

namespace vellumo {
namespace {

using testing::Describe;
using testing::StoreDoc;

struct TCase {
  const char* Name;
  int TargetRotate, SourceRotate;
  const char* TargetCrop;  // "" for none
  const char* SourceCrop;
  const char* MediaBox;  // the target's media box afterwards
  const char* CropBox;   // the target's crop box afterwards ("" none)
  const char* First;     // text of the stream put before the target's content
  const char* Second;    // text of the stream put after it
};

// Target media box [0 0 600 800], source [0 0 300 400]; crop boxes as given.
const TCase kCases[] = {
    {"upright pair", 0, 0, "", "", "[i0 i0 i900 i800]", "", "q", "Q\r\n1 0 0 1 600 0 cm"},
    {"source turned 90", 0, 90, "", "", "[i0 i0 i1000 i800]", "", "q", "Q\r\n0 -1 1 0 600 800 cm"},
    {"source turned 180", 0, 180, "", "", "[i0 i0 i900 i800]", "", "q",
     "Q\r\n-1 0 0 -1 900 800 cm"},
    {"source turned 270", 0, 270, "", "", "[i0 i0 i900 i800]", "", "q", "Q\r\n1 0 0 1 600 0 cm"},
    {"target turned 90", 90, 0, "", "", "[i0 i0 i600 i1200]", "", "q\r\n1 0 0 1 0 0 cm",
     "Q\r\n1 0 0 1 300 0 cm"},
    {"both turned 90", 90, 90, "", "", "[i0 i0 i600 i1200]", "", "q\r\n1 0 0 1 0 0 cm",
     "Q\r\n1 0 0 1 0 400 cm"},
    {"target turned 180", 180, 0, "", "", "[i0 i0 i900 i800]", "", "q\r\n1 0 0 1 300 0 cm",
     "Q\r\n-1 0 0 -1 800 800 cm"},
    {"target 180, source 90", 180, 90, "", "", "[i0 i0 i900 i800]", "", "q\r\n1 0 0 1 300 0 cm",
     "Q\r\n0 1 -1 0 600 0 cm"},
    {"both turned 180", 180, 180, "", "", "[i0 i0 i900 i800]", "", "q\r\n1 0 0 1 300 0 cm",
     "Q\r\n1 0 0 1 600 0 cm"},
    {"target 180, source 270", 180, 270, "", "", "[i0 i0 i900 i800]", "", "q\r\n1 0 0 1 300 0 cm",
     "Q\r\n1 0 0 1 600 0 cm"},
    {"target turned 270", 270, 180, "", "", "[i0 i0 i600 i1200]", "", "q\r\n1 0 0 1 300 0 cm",
     "Q\r\n1 0 0 1 300 0 cm"},
    // Crop boxes.
    {"source 90, both cropped", 0, 90, "[10 20 590 780]", "[5 6 295 396]", "[i0 i0 i1000 i800]",
     "[i10 i20 i990 i780]", "q", "Q\r\n0 -1 1 0 594 774 cm"},
    {"source 90, target cropped", 0, 90, "[10 20 590 780]", "", "[i0 i0 i1000 i800]",
     "[i10 i20 i990 i780]", "q", "Q\r\n0 -1 1 0 590 780 cm"},
    {"upright, target cropped", 0, 0, "[10 20 590 780]", "", "[i0 i0 i900 i800]",
     "[i10 i20 i890 i780]", "q", "Q\r\n1 0 0 1 600 0 cm"},
    {"source 180, both cropped", 0, 180, "[10 20 590 780]", "[5 6 295 396]", "[i0 i0 i900 i800]",
     "[i10 i20 i880 i780]", "q", "Q\r\n-1 0 0 -1 885 800 cm"},
    // The source lacks a crop box: its media box stands in.
    {"source 180, target cropped", 0, 180, "[10 20 590 780]", "", "[i0 i0 i900 i800]",
     "[i10 i20 i890 i780]", "q", "Q\r\n-1 0 0 -1 890 800 cm"},
    {"target 180, both cropped", 180, 0, "[10 20 590 780]", "[5 6 295 396]", "[i0 i0 i900 i800]",
     "[i10 i20 i880 i780]", "q\r\n1 0 0 1 290 0 cm", "Q\r\n-1 0 0 -1 760 800 cm"},
    {"target 180, source 90, target cropped", 180, 90, "[10 20 590 780]", "", "[i0 i0 i900 i800]",
     "[i10 i20 i890 i780]", "q\r\n1 0 0 1 300 0 cm", "Q\r\n0 1 -1 0 590 20 cm"},
    {"both 180, target cropped", 180, 180, "[10 20 590 780]", "", "[i0 i0 i900 i800]",
     "[i10 i20 i890 i780]", "q\r\n1 0 0 1 300 0 cm", "Q\r\n1 0 0 1 0 0 cm"},
    // The target lacks a crop box: its media box stands in for the first stream.
    {"target 90, source cropped", 90, 0, "", "[5 6 295 396]", "[i0 i0 i600 i1200]", "",
     "q\r\n1 0 0 1 0 0 cm", "Q\r\n1 0 0 1 300 0 cm"},
    {"target 90, both cropped", 90, 0, "[10 20 590 780]", "[5 6 295 396]", "[i0 i0 i600 i1200]",
     "[i10 i20 i590 i1180]", "q\r\n1 0 0 1 10 20 cm", "Q\r\n1 0 0 1 300 0 cm"},
    {"target 270, source cropped", 270, 0, "", "[5 6 295 396]", "[i0 i0 i600 i1200]", "",
     "q\r\n1 0 0 1 290 0 cm", "Q\r\n1 0 0 1 300 0 cm"},
};

struct TDoc {
  StoreDoc Doc;
  std::unique_ptr<TkvPDCatalog> Catalog;
  TDoc(const TCase& C) {
    Doc.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    Doc.Obj(2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>");
    auto Crop = [](const char* Box) {
      return *Box ? std::string(" /CropBox ") + Box : std::string();
    };
    Doc.Obj(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Rotate " +
                    std::to_string(C.TargetRotate) + Crop(C.TargetCrop) +
                    " /Contents 20 0 R /Resources << /Font << /F1 30 0 R >> >> >>");
    Doc.Obj(11, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate " +
                    std::to_string(C.SourceRotate) + Crop(C.SourceCrop) +
                    " /Contents [21 0 R 22 0 R] /Resources << /Font << /F2 31 0 R >> "
                    "/ExtGState << /G << /CA 0.5 >> >> >> >>");
    Doc.Obj(20, "<< /Length 3 >>\nstream\nT 1\nendstream");
    Doc.Obj(21, "<< /Length 3 >>\nstream\nS 1\nendstream");
    Doc.Obj(22, "<< /Length 3 >>\nstream\nS 2\nendstream");
    Doc.Obj(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    Doc.Obj(31, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    Catalog = std::make_unique<TkvPDCatalog>(&Doc, &Doc, nullptr, Doc.GetObject(1));
  }
  TkvPDDocParts Parts() { return {&Doc, &Doc, Catalog.get()}; }
  std::string Stream(TkvPDBaseObject* Ref) {
    auto* S = static_cast<TkvPDStream*>(Doc.GetObject(Ref->GetObjNumber()));
    return S && S->IsStream() ? S->ReadAll() : "?";
  }
};

TEST(StitchSideBySideTest, BoxesAndPlacementForEveryRotationPair) {
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    TDoc D(C);
    kvStitchPagesSideBySide(D.Parts(), 1, 2);
    TkvPDDictionary* P = D.Doc.Dict(10);
    EXPECT_EQ(Describe(P->LookupRefObj("MediaBox")), C.MediaBox);
    EXPECT_EQ(*C.CropBox ? Describe(P->LookupRefObj("CropBox")) : std::string(), C.CropBox);
    TkvPDBaseObject* Contents = P->LookUp("Contents");
    ASSERT_TRUE(Contents && Contents->IsArray());
    auto* A = static_cast<TkvPDArray*>(Contents);
    ASSERT_EQ(A->GetLength(), 5);
    // q, the target's own stream, Q with the placement, the source's streams
    // (the same objects, not copies).
    EXPECT_EQ(D.Stream(A->GetRefObj(0)), C.First);
    EXPECT_EQ(Describe(A->GetRefObj(1)), "20_0R");
    EXPECT_EQ(D.Stream(A->GetRefObj(2)), C.Second);
    EXPECT_EQ(Describe(A->GetRefObj(3)), "21_0R");
    EXPECT_EQ(Describe(A->GetRefObj(4)), "22_0R");
    // The new streams say how long they are.
    auto* S = static_cast<TkvPDStream*>(D.Doc.GetObject(A->GetRefObj(2)->GetObjNumber()));
    EXPECT_EQ(Describe(S->GetDict()->LookUp("Length")),
              "i" + std::to_string(std::string(C.Second).size()));
    // The source's resources, a direct graphics state among them.
    EXPECT_EQ(Describe(P->LookUp("Resources")),
              "<</Font=<</F1=30_0R /F2=31_0R>> /ExtGState=<</G=<</CA=r0.5>>>>>>");
  }
}

TEST(StitchSideBySideTest, InheritedMediaBoxBecomesThePagesOwn) {
  StoreDoc Doc;
  Doc.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  Doc.Obj(2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
  for (uint32_t N : {10u, 11u, 12u})
    Doc.Obj(N, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(N + 10) + " 0 R >>");
  for (uint32_t N : {20u, 21u, 22u}) Doc.Obj(N, "<< /Length 0 >>\nstream\n\nendstream");
  TkvPDCatalog Catalog(&Doc, &Doc, nullptr, Doc.GetObject(1));
  kvStitchPagesSideBySide({&Doc, &Doc, &Catalog}, 1, 2);
  // The edge case of the two letter pages: the target becomes twice as wide;
  // the Pages node and the other pages keep theirs.
  EXPECT_EQ(Describe(Doc.Dict(10)->LookupRefObj("MediaBox")), "[i0 i0 i1224 i792]");
  EXPECT_EQ(Describe(Doc.Dict(2)->LookupRefObj("MediaBox")), "[i0 i0 i612 i792]");
  EXPECT_EQ(Catalog.GetPageTree()->GetPage(3)->GetPageWidth(), 612);
  EXPECT_EQ(Catalog.GetPageTree()->GetPage(1)->GetPageWidth(), 1224);
}

TEST(StitchSideBySideTest, PagesOutOfRangeChangeNothing) {
  TDoc D(kCases[0]);
  const std::string Before = Describe(D.Doc.Dict(10));
  for (auto [To, From] : {std::pair{0, 1}, {1, 3}, {3, 1}, {-1, 2}}) {
    kvStitchPagesSideBySide(D.Parts(), To, From);
    kvStitchPages(D.Parts(), To, From);
  }
  EXPECT_EQ(Describe(D.Doc.Dict(10)), Before);
}

}  // namespace
}  // namespace vellumo

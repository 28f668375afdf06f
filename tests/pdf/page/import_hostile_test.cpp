// Page insertion with damaged name trees, destinations and form dictionaries in
// the source and the target: the pages still come across, nothing loops or
// crashes, and what is written stays well formed (an even, sorted name list).
#include <gtest/gtest.h>

#include <random>

#include "pdf/core/document/DocumentTestSupport.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/page/PDPageImport.h"

namespace vellumo {
namespace {

using testing::Describe;
using testing::StoreDoc;

// Builds two-page documents in memory with damaged catalogs and imports pages from one into
// another. A TSide holds a stored document and the catalog made over it. The tests give the
// target's parts to an importer, insert pages from the source's parts, call Finish, and then check
// the page count and the target's Dests name list. One test pairs fixed damaged catalogs, the
// other draws random ones. Both sides must stay alive while the importer works, since Parts hands
// out plain pointers.
struct TSide {
  StoreDoc Doc;
  // Declared after Doc so that it is destroyed first: the catalog is given pointers to Doc.
  std::unique_ptr<TkvPDCatalog> Catalog;
  // Pages 3 and 4; CatalogExtra and Objects (numbered from 7) as given.
  TSide(const std::string& CatalogExtra, const std::vector<std::string>& Objects,
        const std::string& PageExtra = "") {
    Doc.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>");
    Doc.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    Doc.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R " + PageExtra +
                   " >>");
    Doc.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R >>");
    Doc.Obj(5, "<< /Length 0 >>\nstream\n\nendstream");
    // Stored in every document, but on a page only when PageExtra lists it; form Fields can name
    // it either way.
    Doc.Obj(6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 9 9] >>");
    for (size_t I = 0; I < Objects.size(); ++I) Doc.Obj(7 + static_cast<uint32_t>(I), Objects[I]);
    // Comes last because object 1 must already be stored when it is fetched.
    Catalog = std::make_unique<TkvPDCatalog>(&Doc, &Doc, nullptr, Doc.GetObject(1));
  }
  TkvPDDocParts Parts() { return {&Doc, &Doc, Catalog.get()}; }
};

// The target's Dests name tree after the save step: pairs of (string, value),
// sorted by their bytes.
void ExpectWellFormedTree(TSide& T) {
  T.Catalog->Update();
  TkvPDBaseObject* Names = T.Doc.Dict(1)->LookUp("Names");
  // A missing or mistyped level ends the check without a failure, as does a root with only Kids:
  // just a Names list directly under Dests is examined.
  if (!Names || !Names->IsDict()) return;
  TkvPDBaseObject* Tree = static_cast<TkvPDDictionary*>(Names)->LookUp("Dests");
  if (!Tree || !Tree->IsDict()) return;
  TkvPDBaseObject* L = static_cast<TkvPDDictionary*>(Tree)->LookUp("Names");
  if (!L || !L->IsArray()) return;
  auto* A = static_cast<TkvPDArray*>(L);
  ASSERT_EQ(A->GetLength() % 2, 0) << Describe(A);
  std::string Prev;
  for (int32_t I = 0; I < A->GetLength(); I += 2) {
    TkvPDBaseObject* K = A->Get(I);
    ASSERT_TRUE(K && K->IsString()) << Describe(A);
    const std::string Key = static_cast<TkvPDString*>(K)->GetString();
    // Equal neighbours pass, so this checks order, not uniqueness. Prev starts empty, which
    // accepts any first key.
    EXPECT_LE(Prev, Key);
    Prev = Key;
  }
}

// References use the numbering of TSide: 3 and 4 are pages, 6 the widget, 7 and 8 come from
// kObjects, and 99 is never defined.
const char* const kSourceCatalogs[] = {
    "/Names << /Dests 7 0 R >>",  // Kids loop back to the root
    "/Names << /Dests << /Names [1 2 (x) 5 (y) [99 0 R /Fit] (z) [/Fit] (w) [3 0 R]] >> >>",
    "/Names << /Dests << /Names [(a) [3 0 R /Fit] (b)] >> >>",  // odd length
    "/Names << /Dests [1 2 3] >>",
    "/Names (text)",
    "/Dests [1 2 3]",
    "/Dests << /k 5 /l [3 0 R] /m [4 0 R /XYZ] /n << /D 3 >> >>",
    "/AcroForm << /Fields [6 0 R] /DR 7 >>",
    "/AcroForm << /Fields [6 0 R] /DR << /Font [1 2] /Encoding 3 >> /DA 5 >>",
    "/AcroForm << /Fields [6 0 R] /DR << /Font << /F 99 0 R /G 8 0 R >> >> /DA (/F 0 Tf) >>",
    "/AcroForm 7 0 R",
    "/AcroForm << /Fields 8 0 R /NeedAppearances 3 >>",
};

// The name (a) and the key /k also occur in source catalogs, so some pairs collide.
const char* const kTargetCatalogs[] = {
    "",
    "/Names << /Dests << /Names [(a) [3 0 R /Fit]] >> >>",
    "/Names << /Dests << /Kids [7 0 R] >> >>",
    "/Names << /Dests [1] >>",
    "/Names 5",
    "/Dests 5",
    "/Dests << /k [3 0 R /Fit] >>",
    "/AcroForm << /Fields [6 0 R] /DR 7 /DA 9 >>",
    "/AcroForm << /Fields 5 /DR << /Font 3 >> >>",
};

// Order matters: the first entry becomes object 7, which lists itself among its Kids, and the
// second becomes object 8, a proper leaf.
const std::vector<std::string> kObjects = {"<< /Kids [7 0 R 8 0 R] >>",
                                           "<< /Names [(a) [3 0 R /Fit] (c) [4 0 R /Fit]] >>"};

TEST(ImportHostileTest, DamagedNameTreesAndFormsInSourceAndTarget) {
  for (const char* S : kSourceCatalogs) {
    for (const char* T : kTargetCatalogs) {
      SCOPED_TRACE(std::string(S) + " | " + T);
      // Both sides are rebuilt for each of the 12 × 9 pairs, so one import's changes cannot reach
      // the next.
      TSide Source(S, kObjects, "/Annots [6 0 R]");
      TSide Target(T, kObjects, "/Annots [6 0 R]");
      TkvPDPageImporter Imp(Target.Parts());
      ASSERT_TRUE(Imp.MergeDocs(Source.Parts()));
      ASSERT_TRUE(Imp.InsertPages(0, Source.Parts(), 2, 1));
      Imp.Finish();
      // Two pages of its own, two merged and one inserted.
      EXPECT_EQ(Target.Catalog->GetPageTree()->GetCount(), 5);
      ExpectWellFormedTree(Target);
      for (const TkvPDNamedDestination& D : Target.Catalog->GetNamedDestinations())
        EXPECT_FALSE(D.Name.empty());
    }
  }
}

TEST(ImportHostileTest, RandomStructuresCopyWithoutHarm) {
  const char* const Values[] = {"5",       "(s)",
                                "/N",      "[1 2]",
                                "[3 0 R]", "[4 0 R /Fit]",
                                "<< >>",   "<< /D [3 0 R /Fit] >>",
                                "7 0 R",   "8 0 R",
                                "99 0 R",  "<< /Names [(q) 3] >>",
                                "null",    "[(a) [3 0 R /Fit] (a) [4 0 R /Fit]]"};
  const char* const Keys[] = {"Names", "Dests", "AcroForm"};
  const char* const Inner[] = {"Dests", "Names", "Kids", "Fields", "DR", "DA", "Font"};
  // The fixed seed lets a failing round be repeated.
  std::mt19937 Rng(20261212);
  // Arr is taken by reference because a by-value array would decay to a pointer and sizeof would
  // no longer give its length.
  auto Pick = [&](auto& Arr) { return Arr[Rng() % (sizeof(Arr) / sizeof(Arr[0]))]; };
  auto Random = [&]() {
    std::string C;
    for (const char* K : Keys) {
      // Each key is left out about one time in three, so the result can even be empty.
      if (Rng() % 3 == 0) continue;
      C += std::string("/") + K + " << ";
      // Draws are independent, so a dictionary can repeat a key, as in /Kids 7 0 R /Dests null
      // /Kids 5.
      for (int I = 0; I < 3; ++I) C += std::string("/") + Pick(Inner) + " " + Pick(Values) + " ";
      C += ">> ";
    }
    return C;
  };
  for (int Round = 0; Round < 200; ++Round) {
    const std::string S = Random(), T = Random();
    SCOPED_TRACE(S + " | " + T);
    TSide Source(S, kObjects, "/Annots [6 0 R]");
    // Unlike the source, this side has no widget on its pages.
    TSide Target(T, kObjects);
    TkvPDPageImporter Imp(Target.Parts());
    ASSERT_TRUE(Imp.InsertPages(1, Source.Parts(), 1, 2));
    Imp.Finish();
    // Two pages of its own plus both source pages.
    EXPECT_EQ(Target.Catalog->GetPageTree()->GetCount(), 4);
    ExpectWellFormedTree(Target);
  }
}

}  // namespace
}  // namespace vellumo

// The page tree over in-memory objects: reading nested, repeated and looping
// trees, creating, deleting and moving pages, and the flat rewrite with the
// inherited attributes kept.
#include <gtest/gtest.h>

#include "pdf/core/document/DocumentTestSupport.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/util/PDBaseExceptions.h"

namespace vellumo {
namespace {

using testing::Describe;
using testing::StoreDoc;

// Page numbers of the tree's pages in order, by object number.
std::string Order(TkvPDPageTree& T) {
  // Joins the object numbers of pages 1 to GetCount() with commas, so that a whole page order can
  // be compared as one string. A tree without pages gives the empty string.
  std::string R;
  for (int32_t I = 1; I <= T.GetCount(); ++I)
    R += (I > 1 ? "," : "") + std::to_string(T.GetPage(I)->GetDict()->GetObjNumber());
  return R;
}

// A three-level tree with five pages: 2 -> [3 -> [10, 4 -> [11, 12]], 13, 14].
void ThreeLevels(StoreDoc& D) {
  D.Obj(1, "<</Type /Catalog /Pages 2 0 R>>");
  D.Obj(2, "<</Type /Pages /Kids [3 0 R 13 0 R 14 0 R] /Count 5 /MediaBox [0 0 612 792]>>");
  D.Obj(3,
        "<</Type /Pages /Parent 2 0 R /Kids [10 0 R 4 0 R] /Count 3 /Rotate 90 "
        "/Resources << /Font << /F1 20 0 R >> >> /CropBox [1 1 600 700]>>");
  D.Obj(4, "<</Type /Pages /Parent 3 0 R /Kids [11 0 R 12 0 R] /Count 2 /MediaBox [0 0 100 200]>>");
  // Pages 10 and 11 name node 2 as their Parent although they hang from nodes 3 and 4. The Rotate
  // of 90 expected for them can therefore not be found by following Parent; it has to come from
  // the path through Kids.
  for (uint32_t N : {10u, 11u, 12u, 13u, 14u}) D.Obj(N, "<</Type /Page /Parent 2 0 R>>");
  // Replaces the object 12 stored by the loop. This one has its own Rotate and MediaBox, to set
  // against those of nodes 3 and 4.
  D.Obj(12, "<</Type /Page /Parent 4 0 R /Rotate 180 /MediaBox [0 0 5 5]>>");
  D.Obj(20, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
}

TEST(PageTree, ReadsNestedTreeInDocumentOrder) {
  StoreDoc D;
  ThreeLevels(D);
  TkvPDPageTree T(&D, &D, nullptr, D.GetObject(2));
  EXPECT_EQ(T.GetCount(), 5);
  EXPECT_EQ(Order(T), "10,11,12,13,14");
  // Page numbers run from 1 to GetCount(); a number outside that range gives null.
  EXPECT_EQ(T.GetPage(0), nullptr);
  EXPECT_EQ(T.GetPage(6), nullptr);
  for (int32_t I = 1; I <= 5; ++I) EXPECT_EQ(T.GetPage(I)->GetPageNum(), I);
  // Attributes come from the nearest node that holds them.
  EXPECT_EQ(T.GetPage(1)->GetRotate(), 90);
  // Page 3 is object 12, whose own 180 beats the 90 of node 3.
  EXPECT_EQ(T.GetPage(3)->GetRotate(), 180);
  // Page 4 is object 13, right under the root. No node on its path has a Rotate, so the value is
  // 0.
  EXPECT_EQ(T.GetPage(4)->GetRotate(), 0);
  // Page 2 is object 11: the box of node 4 is nearer than the root's. Page 1, object 10, finds
  // none in node 3 and takes the root's.
  EXPECT_EQ(Describe(T.GetPage(2)->GetAttribute("MediaBox")), "[i0 i0 i100 i200]");
  EXPECT_EQ(Describe(T.GetPage(1)->GetAttribute("MediaBox")), "[i0 i0 i612 i792]");
}

TEST(PageTree, FlatRewriteKeepsInheritedAttributes) {
  StoreDoc D;
  ThreeLevels(D);
  TkvPDPageTree T(&D, &D, nullptr, D.GetObject(2));
  ASSERT_EQ(T.GetCount(), 5);
  T.Update();
  // The root now lists the pages themselves and nodes 3 and 4 are off the path, so a value held
  // only there would be lost unless it is copied into the page.
  EXPECT_EQ(Describe(D.Dict(2)->LookupRefObj("Kids")), "[10_0R 11_0R 12_0R 13_0R 14_0R]");
  EXPECT_EQ(Describe(D.Dict(2)->LookupRefObj("Count")), "i5");
  // Page 11 hung from node 4 (MediaBox) under node 3 (Rotate, Resources,
  // CropBox): all of them become its own.
  TkvPDDictionary* P11 = D.Dict(11);
  EXPECT_EQ(Describe(P11->LookupRefObj("MediaBox")), "[i0 i0 i100 i200]");
  EXPECT_EQ(Describe(P11->LookupRefObj("CropBox")), "[i1 i1 i600 i700]");
  EXPECT_EQ(Describe(P11->LookupRefObj("Rotate")), "i90");
  EXPECT_EQ(Describe(P11->LookupRefObj("Resources")), "<</Font=<</F1=20_0R>>>>");
  EXPECT_EQ(Describe(P11->LookupRefObj("Parent")), "2_0R");
  EXPECT_TRUE(P11->GetIsChanged());
  // Page 12's own values win over the inherited ones.
  EXPECT_EQ(Describe(D.Dict(12)->LookupRefObj("Rotate")), "i180");
  EXPECT_EQ(Describe(D.Dict(12)->LookupRefObj("MediaBox")), "[i0 i0 i5 i5]");
  // Page 13 sits under the root, which stays in the written tree.
  EXPECT_EQ(D.Dict(13)->LookupRefObj("MediaBox"), nullptr);
  // Read again from the rewritten root, the pages and attributes are the same.
  TkvPDPageTree Again(&D, &D, nullptr, D.GetObject(2));
  EXPECT_EQ(Order(Again), "10,11,12,13,14");
  // Node 3 is no longer on the path, so this 90 is read from page 11's own dictionary.
  EXPECT_EQ(Again.GetPage(2)->GetRotate(), 90);
}

TEST(PageTree, RepeatedKidsAndCycles) {
  struct TCase {
    const char* Name;
    const char* Root;
    // Body of object 3, or null when the case has no second node.
    const char* Node3;
    const char* Expected;
  };
  // The copy of the repeated page gets object number 12, one above the highest stored, 11. In the
  // loop case node 3 lists itself and the root: both are skipped, while page 10 before them and
  // page 11 after them stay.
  const TCase Cases[] = {
      // A page listed twice is shown twice: the second time as a copy.
      {"repeated page", "<</Type /Pages /Kids [10 0 R 10 0 R 11 0 R] /Count 3>>", nullptr,
       "10,12,11"},
      {"kid is the root", "<</Type /Pages /Kids [10 0 R 2 0 R 11 0 R] /Count 9>>", nullptr,
       "10,11"},
      {"loop through a node", "<</Type /Pages /Kids [3 0 R 11 0 R] /Count 4>>",
       "<</Type /Pages /Kids [10 0 R 3 0 R 2 0 R] /Count 2>>", "10,11"},
      {"node without Kids", "<</Type /Pages /Kids [3 0 R 11 0 R] /Count 2>>",
       "<</Type /Pages /Count 7>>", "11"},
      {"Count too large", "<</Type /Pages /Kids [10 0 R 11 0 R] /Count 10>>", nullptr, "10,11"},
      {"Count too small", "<</Type /Pages /Kids [10 0 R 11 0 R] /Count 1>>", nullptr, "10,11"},
      {"Kids not an array", "<</Type /Pages /Kids 10 0 R /Count 1>>", nullptr, ""},
      {"junk kids", "<</Type /Pages /Kids [null 5 (x) 99 0 R 11 0 R] /Count 1>>", nullptr, "11"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    StoreDoc D;
    D.Obj(2, C.Root);
    if (C.Node3) D.Obj(3, C.Node3);
    D.Obj(10, "<</Type /Page>>");
    D.Obj(11, "<</Contents 12 0 R>>");  // a page without Type
    TkvPDPageTree T(&D, &D, nullptr, D.GetObject(2));
    EXPECT_EQ(Order(T), C.Expected);
    T.Update();
    // The root's Count is rewritten from the pages found, whatever the source said: 9 becomes 2
    // when the root lists itself, and 1 becomes 0 when Kids is not an array.
    EXPECT_EQ(Describe(D.Dict(2)->LookupRefObj("Count")), "i" + std::to_string(T.GetCount()));
  }
}

TEST(PageTree, DeepChainDoesNotExhaustTheStack) {
  StoreDoc D;
  // Nodes are objects 2 to 20001 and the page is object 20002. A reader that called itself once
  // per level could run out of stack here.
  const uint32_t Depth = 20000;
  for (uint32_t N = 2; N < 2 + Depth; ++N)
    D.Obj(N, "<</Type /Pages /Kids [" + std::to_string(N + 1) + " 0 R]>>");
  D.Obj(2 + Depth, "<</Type /Page>>");
  {
    // The block ends this tree before object 20001 is replaced.
    TkvPDPageTree T(&D, &D, nullptr, D.GetObject(2));
    EXPECT_EQ(T.GetCount(), 1);
  }
  // The same chain whose last node lists itself, the page beside it listed nowhere: the
  // loop is cut and no page is reachable (the shape of a damaged file of the corpus).
  D.Obj(1 + Depth, "<</Type /Pages /Kids [" + std::to_string(1 + Depth) + " 0 R]>>");
  TkvPDPageTree Looped(&D, &D, nullptr, D.GetObject(2));
  EXPECT_EQ(Looped.GetCount(), 0);
}

class PageTreeEdits : public ::testing::Test {
 protected:
  // Runs before each test, so each one starts with objects 10 to 14 as pages 1 to 5 and no edit
  // carries over.
  void SetUp() override {
    D.Obj(2, "<</Type /Pages /Kids [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] /Count 5>>");
    for (uint32_t N = 10; N <= 14; ++N) D.Obj(N, "<</Type /Page /Parent 2 0 R>>");
    T = std::make_unique<TkvPDPageTree>(&D, &D, nullptr, D.GetObject(2));
  }
  // Declared before T and so destroyed after it: the tree was given pointers to this document.
  StoreDoc D;
  std::unique_ptr<TkvPDPageTree> T;
};

TEST_F(PageTreeEdits, CreatePage) {
  // The first argument is the number the new page will have, so 1 puts it in front. Its object
  // number, 15, follows the highest one stored, 14.
  TkvPDPage* P = T->CreatePage(1, 0, 0, 595, 842);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(Order(*T), "15,10,11,12,13,14");
  EXPECT_EQ(Describe(P->GetDict()),
            "<</Type=/Page /Contents=[] /Parent=2_0R /MediaBox=[i0 i0 i595 i842]>>");
  EXPECT_NE(T->CreatePage(7, 0, 0, 1.5, 2), nullptr);  // appends
  EXPECT_EQ(Order(*T), "15,10,11,12,13,14,16");
  // The fractional 1.5 is stored as a real, the whole 2 as an integer.
  EXPECT_EQ(Describe(T->GetPage(7)->GetDict()->LookupRefObj("MediaBox")), "[i0 i0 r1.5 i2]");
  // There are seven pages, so 9 would leave a gap. This call and the one with a negative number
  // return null and add nothing, as the Kids written below show.
  EXPECT_EQ(T->CreatePage(9, 0, 0, 1, 1), nullptr);
  EXPECT_EQ(T->CreatePage(-1, 0, 0, 1, 1), nullptr);
  // Pages behind an inserted one have to be renumbered, or GetPageNum() would disagree with
  // GetPage().
  for (int32_t I = 1; I <= T->GetCount(); ++I) EXPECT_EQ(T->GetPage(I)->GetPageNum(), I);
  T->Update();
  EXPECT_EQ(Describe(D.Dict(2)->LookupRefObj("Kids")),
            "[15_0R 10_0R 11_0R 12_0R 13_0R 14_0R 16_0R]");
  EXPECT_EQ(Describe(D.Dict(2)->LookupRefObj("Count")), "i7");
}

TEST_F(PageTreeEdits, DeletePages) {
  T->DeletePages(4, 2);  // reversed range: nothing
  EXPECT_EQ(Order(*T), "10,11,12,13,14");
  // A range that starts below page 1 is ignored as a whole, not cut down to pages 1 and 2.
  T->DeletePages(0, 2);
  EXPECT_EQ(Order(*T), "10,11,12,13,14");
  // Both ends are included: pages 2, 3 and 4 go, which are objects 11, 12 and 13.
  T->DeletePages(2, 4);
  EXPECT_EQ(Order(*T), "10,14");
  // The deleted page's object stays in the document but loses its Parent.
  EXPECT_EQ(D.Dict(11)->LookupRefObj("Parent"), nullptr);
  T->DeletePage(3);
  EXPECT_EQ(T->GetCount(), 2);
  T->DeletePage(1);
  EXPECT_EQ(Order(*T), "14");
  T->Update();
  EXPECT_EQ(Describe(D.Dict(2)->LookupRefObj("Kids")), "[14_0R]");
  EXPECT_EQ(Describe(D.Dict(2)->LookupRefObj("Count")), "i1");
}

TEST_F(PageTreeEdits, MovePage) {
  // The second argument is the number of the page to move, counted from 1; the first is its new
  // index, counted from 0 in the list without that page. Here page 3, object 12, goes to the
  // front. MovePage(4, 1) then takes 12 out again, leaving 10,11,13,14, and puts it at index 4,
  // the end.
  T->MovePage(0, 3);
  EXPECT_EQ(Order(*T), "12,10,11,13,14");
  T->MovePage(4, 1);
  EXPECT_EQ(Order(*T), "10,11,13,14,12");
  T->MovePage(5, 1);  // out of range
  T->MovePage(0, 6);
  EXPECT_EQ(Order(*T), "10,11,13,14,12");
  TkvPDIndirectRef Ref(13, 0);
  EXPECT_EQ(T->GetPageByIndRef(&Ref), T->GetPage(3));
}

TEST(Catalog, LayoutModeAndNamedDestinations) {
  StoreDoc D;
  D.Obj(1,
        "<</Type /Catalog /Pages 2 0 R /PageMode /UseOutlines /PageLayout /Weird "
        "/Names << /Dests 5 0 R >> /Perms << /DocMDP 9 0 R >> /Metadata 7 0 R>>");
  D.Obj(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  D.Obj(3, "<</Type /Page /Parent 2 0 R>>");
  // The node lists itself, so the walk through the name tree has to notice the loop to come to an
  // end.
  D.Obj(5, "<</Kids [6 0 R 5 0 R]>>");
  // Only a and b count as destinations, b with the array taken out of its D entry. The number
  // under c and the dictionary without D under d are dropped, hence the size of 2 below.
  D.Obj(6, "<</Names [(a) [3 0 R /Fit] (b) << /D [3 0 R /XYZ 0 0 0] >> (c) 7 (d) << /X 1 >>]>>");
  // Length says 3; the data holds more, and all of it is the packet.
  D.Obj(7, "<</Type /Metadata /Length 3>>stream\r\n<x:xmpmeta/>\r\nendstream");
  TkvPDCatalog C(&D, &D, nullptr, D.GetObject(1));
  EXPECT_EQ(C.GetPageMode(), pmUseBookmarks);
  // An unknown name such as /Weird reads as lmNone.
  EXPECT_EQ(C.GetPageLayout(), lmNone);
  C.SetPageMode(pmUseThumbs);
  C.SetPageLayout(lmOneColumn);
  EXPECT_EQ(Describe(D.Dict(1)->LookupRefObj("PageMode")), "/UseThumbs");
  EXPECT_EQ(Describe(D.Dict(1)->LookupRefObj("PageLayout")), "/OneColumn");
  const auto& Dests = C.GetNamedDestinations();
  ASSERT_EQ(Dests.size(), 2u);
  EXPECT_EQ(Dests[0].Name, "a");
  EXPECT_EQ(Describe(Dests[0].Dest), "[3_0R /Fit]");
  EXPECT_EQ(Dests[1].Name, "b");
  ASSERT_NE(C.GetMetadata(), nullptr);
  EXPECT_EQ(C.GetMetadata()->DataString(), "<x:xmpmeta/>");
  C.RemovePerms();
  EXPECT_EQ(D.Dict(1)->LookupRefObj("Perms"), nullptr);
  EXPECT_EQ(C.GetPageTree()->GetCount(), 1);
}

TEST(Catalog, DestsDictionaryAndMetadataReplacement) {
  StoreDoc D;
  // Object 99 does not exist, so q is left out of the list; r gives the array inside its D entry.
  D.Obj(1,
        "<</Type /Catalog /Pages 2 0 R /Dests << /p [3 0 R /Fit] /q [99 0 R /Fit] "
        "/r << /D [3 0 R /Fit] >> >>>>");
  D.Obj(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  D.Obj(3, "<</Type /Page /Parent 2 0 R>>");
  TkvPDCatalog C(&D, &D, nullptr, D.GetObject(1));
  const auto& Dests = C.GetNamedDestinations();
  ASSERT_EQ(Dests.size(), 2u);
  EXPECT_EQ(Dests[0].Name, "p");
  EXPECT_EQ(Dests[1].Name, "r");
  // The second call replaces the first packet, and the Length of 6 expected below is that of
  // "second".
  C.SetXMPMetadata("first");
  C.SetXMPMetadata("second");
  TkvPDBaseObject* M = D.Dict(1)->LookUp("Metadata");
  ASSERT_TRUE(M && M->IsStream());
  EXPECT_EQ(Describe(M), "S<</Type=/Metadata /Subtype=/XML /Length=i6>>{second}");
}

// A catalog may carry the older /Dests dictionary beside a /Names entry that
// holds only scripts or files, or beside a name tree of its own: every name
// is found, the name tree's entry winning for a name given twice.
TEST(Catalog, DestsDictionaryBesideNames) {
  struct TCase {
    const char* Names;
    const char* Expected;
  };
  // Entries of the name tree come first, then the names only the dictionary has: in the second
  // case p keeps the tree's /XYZ, t follows, and r is added last.
  const TCase Cases[] = {
      {"<< /JavaScript << /Names [] >> >>", "p=[3_0R /Fit] r=[3_0R /FitH i5]"},
      {"<< /Dests << /Names [(p) [3 0 R /XYZ 1 2 3] (t) [3 0 R /FitB]] >> >>",
       "p=[3_0R /XYZ i1 i2 i3] t=[3_0R /FitB] r=[3_0R /FitH i5]"},
  };
  for (const TCase& Case : Cases) {
    StoreDoc D;
    D.Obj(1, std::string("<</Type /Catalog /Pages 2 0 R /Names ") + Case.Names +
                 " /Dests << /p [3 0 R /Fit] /r [3 0 R /FitH 5] >>>>");
    D.Obj(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
    D.Obj(3, "<</Type /Page /Parent 2 0 R>>");
    TkvPDCatalog C(&D, &D, nullptr, D.GetObject(1));
    std::string Got;
    for (const TkvPDNamedDestination& N : C.GetNamedDestinations())
      Got += (Got.empty() ? "" : " ") + N.Name + "=" + Describe(N.Dest);
    EXPECT_EQ(Got, Case.Expected) << Case.Names;
  }
}

TEST(Catalog, Actions) {
  StoreDoc D;
  D.Obj(1, "<</Type /Catalog /Pages 2 0 R>>");
  TkvPDCatalog C(&D, &D, nullptr, D.GetObject(1));
  auto Parse = [&](const char* Text) {
    auto P = testing::NewParser(Text, &D.XRef, false);
    TkvPDObjectPtr O = P->GetObject();
    // The cast is unchecked, so Text must hold a dictionary. release() hands the object over to
    // the returned pointer, which then owns it.
    return std::unique_ptr<TkvPDDictionary>(static_cast<TkvPDDictionary*>(O.release()));
  };
  auto JS = Parse("<</Type /Action /S /JavaScript /JS (print\\(\\))>>");
  auto URI = Parse("<</Type /Action /S /URI /URI (http://x)>>");
  C.AddAction(JS.get(), atBeforeDocPrint);
  EXPECT_EQ(Describe(D.Dict(1)->LookupRefObj("AA")), "<</WP=<</S=/JavaScript /JS=(print())>>>>");
  // The URI action is refused for this event but accepted for opening the document, where it is
  // stored under OpenAction and not in AA.
  EXPECT_THROW(C.AddAction(URI.get(), atBeforeDocSave), EPDFProcessor);
  C.AddAction(URI.get(), atBeforeDocOpen);
  EXPECT_EQ(Describe(D.Dict(1)->LookupRefObj("OpenAction")),
            "<</Type=/Action /S=/URI /URI=(http://x)>>");
  // Removing the last action leaves an empty AA dictionary in the catalog.
  C.RemoveAction(atBeforeDocPrint);
  EXPECT_EQ(Describe(D.Dict(1)->LookupRefObj("AA")), "<<>>");
}

}  // namespace
}  // namespace vellumo

// Annotations in memory: the factory, the page's list, the common and kind
// entries, the writers, removal, appearances, drawing, and hostile input.
#include <gtest/gtest.h>

#include <set>

#include "pdf/core/document/DocumentTestSupport.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/core/util/kvSafeFiles.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnot.h"
#include "pdf/page/annots/PDAnnotAppearance.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "pdf/page/annots/PDPageAnnots.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/text/PDFont.h"
#include "pdf/page/device/PDState.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

using testing::Describe;
using testing::StoreDoc;

// A page (object 1, 612 x 792) under a Pages node (object 2) with the
// annotation objects given, numbered from 10.
struct AnnotDoc {
  // Doc stands before Page because Page is constructed with pointers to it; members are built in
  // this order and destroyed in the reverse.
  StoreDoc Doc;
  TkvPDPage Page;
  // Objects[0] becomes "10 0 R", Objects[1] "11 0 R" and so on; PageEntries refers to them by
  // these numbers. The page gets its dictionary last, when the objects that it refers to are
  // stored.
  explicit AnnotDoc(const std::string& PageEntries, const std::vector<std::string>& Objects = {})
      : Page(&Doc, &Doc, nullptr, nullptr) {
    Doc.Obj(2, "<< /Type /Pages /Kids [1 0 R] /Count 1 >>");
    for (size_t I = 0; I < Objects.size(); ++I) Doc.Obj(static_cast<uint32_t>(10 + I), Objects[I]);
    Doc.Obj(1, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + PageEntries + " >>");
    Page.SetBaseObject(Doc.GetObject(1));
  }
  // The first call makes the page build its list. Null stands both for a page without a list and
  // for an index past its end, so tests check the result before using it.
  TkvPDAnnot* At(size_t I) {
    const auto* L = Page.GetAnnots();
    return L && I < L->size() ? (*L)[I] : nullptr;
  }
};

// Every key of a dictionary, with the number of times it occurs.
std::map<std::string, int> KeyCounts(const TkvPDDictionary* D) {
  // Walks by index instead of looking keys up, as a lookup gives one value and would hide a key
  // that was written twice.
  std::map<std::string, int> R;
  for (int32_t I = 0; I < D->GetLength(); ++I) ++R[D->GetKey(I)];
  return R;
}

TEST(AnnotTest, MakeAnnotPicksTheKindBySubtype) {
  const struct {
    const char* Subtype;
    TkvPDAnnotType Type;
  } Cases[] = {{"Text", annotText},           {"Link", annotLink},
               {"FreeText", annotFreeText},   {"Line", annotLine},
               {"Square", annotSquare},       {"Circle", annotCircle},
               {"Polygon", annotPolygon},     {"PolyLine", annotPolyLine},
               {"Highlight", annotHighlight}, {"Underline", annotUnderline},
               {"Squiggly", annotSquiggly},   {"StrikeOut", annotStrikeOut},
               {"Stamp", annotStamp},         {"Caret", annotCaret},
               {"Ink", annotInk},             {"Popup", annotPopup},
               {"FileAttachment", annotFileAttachment}, {"Sound", annotSound},
               {"Movie", annotMovie},         {"Screen", annotScreen}};
  for (const auto& C : Cases) {
    StoreDoc Doc;
    TkvPDBaseObject* O = Doc.Obj(5, std::string("<< /Type /Annot /Subtype /") + C.Subtype + " >>");
    std::unique_ptr<TkvPDAnnot> Owned;
    // The returned pointer is the object now held by Owned, so it is valid only as long as Owned
    // keeps it.
    TkvPDAnnot* A = TkvPDAnnot::MakeAnnot(&Doc, nullptr, O, Owned);
    ASSERT_TRUE(A) << C.Subtype;
    EXPECT_EQ(A, Owned.get());
    EXPECT_EQ(A->GetAnnotType(), C.Type) << C.Subtype;
    EXPECT_STREQ(kvAnnotTypeName(C.Type), C.Subtype);
  }
  StoreDoc Doc;
  std::unique_ptr<TkvPDAnnot> Owned;
  // None of these gives an object: two subtypes without a class, a subtype that is a string and
  // not a name, no subtype, and an array in place of a dictionary. Owned must stay empty as well.
  for (const char* Text : {"<< /Subtype /PrinterMark >>", "<< /Subtype /3D >>",
                           "<< /Subtype (Text) >>", "<< /Type /Annot >>", "[1 2 3]"}) {
    EXPECT_EQ(TkvPDAnnot::MakeAnnot(&Doc, nullptr, Doc.Obj(6, Text), Owned), nullptr) << Text;
    EXPECT_FALSE(Owned);
  }
  EXPECT_EQ(TkvPDAnnot::MakeAnnot(&Doc, nullptr, nullptr, Owned), nullptr);
}

// A stand-in for the form layer's field object.
class FakeField : public TkvPDAnnot {
 public:
  using TkvPDAnnot::TkvPDAnnot;
  bool IsFormField() const override { return true; }
};

TEST(AnnotTest, WidgetsComeFromTheWidgetFactory) {
  AnnotDoc D("/Annots [10 0 R 11 0 R 12 0 R]",
             {"<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 10 10] >>",
              "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>",
              "<< /FT /Btn /Rect [0 0 10 10] >>"});
  // The field is made before the page is first asked for its annotations, because the list is
  // built once and the factory has to find the field at that moment.
  FakeField Field(&D.Doc, nullptr, D.Doc.GetObject(10));
  kvSetWidgetFactory([&](TkvPDDocIntf*, TkvPDElement*, TkvPDBaseObject* W) -> TkvPDAnnot* {
    // Fields are recognised by the address of their dictionary. Object 12 has none, so the factory
    // answers null for it.
    return W == Field.GetBaseObject() ? &Field : nullptr;
  });
  const auto* L = D.Page.GetAnnots();
  // Once the list stands the factory is no longer needed, and it refers to locals of this test.
  kvSetWidgetFactory(nullptr);
  ASSERT_TRUE(L);
  ASSERT_EQ(L->size(), 2u);  // the widget the document has no field for is left out
  EXPECT_EQ((*L)[0], &Field);
  // The field was made without a parent; the page enters itself when it takes the object into its
  // list.
  EXPECT_EQ(Field.GetParentElement(), &D.Page);
  // Taking the field off the page leaves the object to the form layer.
  EXPECT_EQ(D.Page.RemoveAnnot(&Field), nullptr);
  EXPECT_EQ(D.Page.GetAnnots()->size(), 1u);
  // Only the removed reference leaves the array. 12 0 R stays in the file although the page never
  // listed an object for it.
  EXPECT_EQ(Describe(D.Doc.Dict(1)->LookUp("Annots")), "[11_0R 12_0R]");
}

TEST(AnnotTest, ListIsOneWalkWithoutDuplicates) {
  {
    // Six entries leave two: the repeat of object 10, the string, the unsupported kind and the
    // direct name all drop out without an error.
    AnnotDoc D("/Annots [10 0 R 10 0 R 11 0 R 12 0 R 13 0 R /Oops]",
               {"<< /Subtype /Text /Rect [0 0 1 1] >>", "<< /Subtype /Square >>", "(text)",
                "<< /Subtype /TrapNet >>"});
    const auto* L = D.Page.GetAnnots();
    ASSERT_TRUE(L);
    ASSERT_EQ(L->size(), 2u);
    EXPECT_EQ(L, D.Page.GetAnnots());  // built once
    EXPECT_TRUE(dynamic_cast<TkvPDTextAnnot*>((*L)[0]));
    EXPECT_TRUE(dynamic_cast<TkvPDSquareAnnot*>((*L)[1]));
  }
  {
    AnnotDoc D("");
    // No /Annots gives null, while an /Annots of the wrong type, as in the next block, gives an
    // empty list; callers have to cope with both.
    EXPECT_EQ(D.Page.GetAnnots(), nullptr);
  }
  {
    AnnotDoc D("/Annots /Name");
    ASSERT_TRUE(D.Page.GetAnnots());
    EXPECT_TRUE(D.Page.GetAnnots()->empty());
  }
  {
    // A huge /Annots array of one annotation: one object, one pass.
    std::string Refs;
    for (int I = 0; I < 200000; ++I) Refs += "10 0 R ";
    AnnotDoc D("/Annots [" + Refs + "]", {"<< /Subtype /Ink /Rect [0 0 1 1] >>"});
    ASSERT_EQ(D.Page.GetAnnots()->size(), 1u);
  }
}

TEST(AnnotTest, CommonEntries) {
  AnnotDoc D("/Annots [10 0 R]",
             {"<< /Type /Annot /Subtype /Square /Rect [100 200 300 400] /F 6 /C [0 0 1] "
              "/BS << /S /D /W 3 >> /CA 0.5 /T (Anne) /Contents <FEFF00480069> /NM (n1) /Rotate 90 "
              "/M (D:20240102030405) >>"});
  TkvPDAnnot* A = D.At(0);
  ASSERT_TRUE(A);
  EXPECT_EQ(A->GetPage(), &D.Page);
  const TkvPDRect* R = A->GetRect();
  EXPECT_EQ(R->GetLeft(), 100);
  // Vertical values are turned over with the page height: 792 - 200 = 592 for the top and 792 -
  // 400 = 392 for the bottom. The top is simply the second number of /Rect, so it can be larger
  // than the bottom.
  EXPECT_EQ(R->GetTop(), 592);
  EXPECT_EQ(R->GetRight(), 300);
  EXPECT_EQ(R->GetBottom(), 392);
  // /F 6 is 2 + 4, the bits for hidden and print.
  EXPECT_EQ(A->GetFlags(), (TkvPDAnnotFlags{afHidden, afPrint}));
  EXPECT_EQ(A->GetColor().ColorSpace, DeviceRGB);
  EXPECT_EQ(A->GetColor().Value[2], 1);
  EXPECT_EQ(A->GetBorderStyle(), absDashed);
  EXPECT_EQ(A->GetBorderWidth(), 3);
  // /CA is a fraction in the file and a percentage in the object: 0.5 reads as 50.
  EXPECT_EQ(A->GetOpacity(), 50);
  EXPECT_EQ(A->GetTitle(), "Anne");
  // The leading FEFF marks UTF-16 with the high byte first; 0048 and 0069 are "H" and "i".
  EXPECT_EQ(A->GetContents(), "Hi");
  EXPECT_EQ(A->GetName(), "n1");
  EXPECT_EQ(A->GetRotate(), 90);
  EXPECT_EQ(A->GetDate()->GetYear(), 2024);
  EXPECT_EQ(A->GetDate()->GetSeconds(), 5);

  // Setting the rectangle back writes PDF units and keeps reading top-down.
  A->SetRect(TkvPDRect(100, 592, 300, 392));
  EXPECT_EQ(Describe(D.Doc.Dict(10)->LookUp("Rect")), "[r100 r200 r300 r400]");
  EXPECT_EQ(A->GetRect()->GetTop(), 592);
  EXPECT_EQ(A->GetRect()->GetBottom(), 392);
  // The top is again written second: 792 - 20 = 772, then 792 - 40 = 752 for the bottom. Reading
  // goes by position, so the top comes back as 20 even though the file's second number is the
  // larger one.
  A->SetRect(TkvPDRect(10, 20, 30, 40));
  EXPECT_EQ(Describe(D.Doc.Dict(10)->LookUp("Rect")), "[r10 r772 r30 r752]");
  EXPECT_EQ(A->GetRect()->GetTop(), 20);

  A->SetFlags({afPrint, afLocked});
  // Print is 4 and locked is 128, together 132; the old hidden bit is gone because the set is
  // replaced, not added to.
  EXPECT_EQ(Describe(D.Doc.Dict(10)->LookUp("F")), "i132");
  A->SetTitle("Bob");
  A->SetColor(TkvPDColorValue{DeviceRGB, {1, 0, 0, 0}});
  A->SetBorderStyle(absSolid);
  A->SetBorderWidth(2);
  // Setters must replace an entry that is already there. /T, /C, /BS, /F and /Rect all were, so an
  // appended second key would be counted as 2.
  for (const auto& [Key, Count] : KeyCounts(D.Doc.Dict(10))) EXPECT_EQ(Count, 1) << Key;
  EXPECT_EQ(A->GetTitle(), "Bob");
  // Both setters change the one /BS dictionary: /D becomes /S and the width 3 becomes 2.
  EXPECT_EQ(Describe(D.Doc.Dict(10)->LookUp("BS")), "<</S=/S /W=r2>>");
  EXPECT_EQ(Describe(D.Doc.Dict(10)->LookUp("C")), "[r1 r0 r0]");
}

TEST(AnnotTest, CommonEntriesOfTheWrongKind) {
  // Wrong types are met in two ways: rectangle, flags, colour, border and opacity fall back to a
  // default or to what can be read, while title, /OC, /Open and /State throw ExBadAnnotation.
  AnnotDoc D("/Annots [10 0 R 11 0 R]",
             {"<< /Subtype /Circle /Rect [1 2] /F /x /C [0.5] /BS 7 /CA (x) /T 5 /OC 3 >>",
              "<< /Subtype /Text /Kids [12 0 R 13 0 R] /Open 1 /State /x >>",
              "<< /Rect [5 5 15 15] /P 1 0 R >>", "<< /Rect [50 50 60 60] /P 99 0 R >>"});
  TkvPDAnnot* A = D.At(0);
  ASSERT_TRUE(A);
  EXPECT_EQ(A->GetRect()->GetLeft(), 1);  // a short array reads what it has
  EXPECT_EQ(A->GetFlags().Bits(), 0);
  // A colour with a single component fills the first slot and leaves the others 0.
  EXPECT_EQ(A->GetColor().Value[0], 0.5);
  EXPECT_EQ(A->GetColor().Value[1], 0);
  EXPECT_EQ(A->GetBorderStyle(), absSolid);
  EXPECT_EQ(A->GetOpacity(), 100);
  EXPECT_THROW(A->GetTitle(), ExBadAnnotation);
  EXPECT_THROW(A->GetOCMDL(), ExBadAnnotation);
  auto* T = dynamic_cast<TkvPDTextAnnot*>(D.At(1));
  ASSERT_TRUE(T);
  // Without a rectangle of its own: the last kid on this page.
  EXPECT_EQ(T->GetRect()->GetLeft(), 5);
  EXPECT_EQ(T->GetRect()->GetTop(), 787);
  EXPECT_THROW(T->GetOpen(), ExBadAnnotation);
  EXPECT_THROW(T->GetState(), ExBadAnnotation);
  EXPECT_FALSE(T->IsValid());
}

TEST(AnnotTest, KindEntries) {
  AnnotDoc D("/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R]",
             {"<< /Subtype /Line /Rect [0 0 9 9] /L [10 20 300 400] /LE [/OpenArrow /ROpenArrow] "
              "/IC [1 0 0] /LL 4 >>",
              "<< /Subtype /Line /Rect [0 0 9 9] /L [1 2 3] >>",
              "<< /Subtype /PolyLine /Rect [0 0 9 9] /Vertices [1 2 3 4] >>",
              "<< /Subtype /Polygon /Rect [0 0 9 9] /Vertices [100 200 150.5 250 7] "
              "/LE [/Bogus 5] >>",
              "<< /Subtype /Circle /Rect [0 0 9 9] >>",
              "<< /Subtype /Stamp /Rect [0 0 9 9] /Name /Approved >>",
              "<< /Subtype /FileAttachment /Rect [0 0 9 9] /Name /Paperclip /FS (report.pdf) "
              "/T (Ann) /Subj (S) >>",
              "<< /Subtype /Link /Rect [0 0 9 9] /H /O /A << /S /URI /URI (http://x.test/) >> >>",
              "<< /Subtype /FreeText /Rect [0 0 9 9] /Q 2 /IT /FreeTextCallout >>",
              "<< /Subtype /Ink /Rect [0 0 9 9] /InkList [[1 2 3.5 4] [9 9]] >>"});
  auto* L = dynamic_cast<TkvPDLineAnnot*>(D.At(0));
  ASSERT_TRUE(L);
  EXPECT_EQ(L->GetLineBeginningStyle(), laOpenArrow);
  EXPECT_EQ(L->GetLineEndingStyle(), laROpenArrow);
  EXPECT_EQ(L->GetX1(), 10);
  // End points are read as they stand in the file: 20 stays 20 and is not turned over, unlike the
  // vertical values of /Rect.
  EXPECT_EQ(L->GetY1(), 20);
  EXPECT_EQ(L->GetX2(), 300);
  EXPECT_EQ(L->GetY2(), 400);
  EXPECT_EQ(L->GetInteriorColor().Value[0], 1);
  EXPECT_EQ(L->GetLeaderLines(), 4);
  auto* L2 = dynamic_cast<TkvPDLineAnnot*>(D.At(1));
  ASSERT_TRUE(L2);
  // No /LE: no line endings.
  EXPECT_EQ(L2->GetLineBeginningStyle(), laNone);
  EXPECT_EQ(L2->GetLineEndingStyle(), laNone);
  EXPECT_EQ(L2->GetY2(), 0);  // /L too short: the element is missing
  L2->SetLineEndingStyle(laButt);
  // There was no /LE, so setting one end writes the pair with /None for the other.
  EXPECT_EQ(Describe(D.Doc.Dict(11)->LookUp("LE")), "[/None /Butt]");
  auto* PL = dynamic_cast<TkvPDPolyLineAnnot*>(D.At(2));
  ASSERT_TRUE(PL);
  EXPECT_EQ(PL->GetLineBeginningStyle(), laNone);
  EXPECT_EQ(PL->GetLineEndingStyle(), laNone);
  auto* PG = dynamic_cast<TkvPDPolygonAnnot*>(D.At(3));
  ASSERT_TRUE(PG);
  EXPECT_EQ(PG->GetVertices(), "100,200,150.5,250,7");
  // Asked twice on purpose: a getter that appended to an earlier result would give the list twice
  // over.
  EXPECT_EQ(PG->GetVertices(), "100,200,150.5,250,7");
  // An unknown ending name reads as no ending.
  EXPECT_EQ(PG->GetLineBeginningStyle(), laNone);
  PG->SetVertices("10,20,30,40,50,60,70");  // more than the array holds
  // The array keeps its five elements and the surplus values are dropped. Every second value is
  // turned over, 792 - 20 = 772 and 792 - 40 = 752, while GetVertices above gave the file's
  // numbers as they are.
  EXPECT_EQ(Describe(D.Doc.Dict(13)->LookUp("Vertices")), "[r10 r772 r30 r752 r50]");
  auto* C = dynamic_cast<TkvPDCircleAnnot*>(D.At(4));
  ASSERT_TRUE(C);
  EXPECT_FALSE(C->GetIsCloudy());
  C->SetIsCloudy(true);
  EXPECT_EQ(Describe(D.Doc.Dict(14)->LookUp("BE")), "<</S=/C>>");
  C->SetIntensity(2);
  // The intensity joins the /BE dictionary made by SetIsCloudy, and the effect stays on.
  EXPECT_EQ(Describe(D.Doc.Dict(14)->LookUp("BE")), "<</S=/C /I=r2>>");
  EXPECT_TRUE(C->GetIsCloudy());
  auto* S = dynamic_cast<TkvPDRubberStampAnnot*>(D.At(5));
  ASSERT_TRUE(S);
  EXPECT_EQ(S->GetIconName(), riDraft);
  // The name in the file is found through GetStampName; for /Approved, GetIconName answers
  // riDraft.
  EXPECT_EQ(S->GetStampName(), "Approved");
  auto* F = dynamic_cast<TkvPDFileAttachmentAnnot*>(D.At(6));
  ASSERT_TRUE(F);
  EXPECT_EQ(F->GetAttachmentIcon(), faPaperclip);
  EXPECT_EQ(F->GetFileName(), "report.pdf");
  EXPECT_EQ(F->GetAuthor(), "Ann");
  EXPECT_EQ(F->GetSubject(), "S");
  std::string Data;
  EXPECT_FALSE(F->GetFileData(Data));  // a string names a file, embeds none
  auto* K = dynamic_cast<TkvPDLinkAnnot*>(D.At(7));
  ASSERT_TRUE(K);
  EXPECT_EQ(K->GetHighLightType(), lhOutline);
  ASSERT_TRUE(K->GetAction());
  EXPECT_EQ(K->GetAction()->GetActionType(), actionURI);
  EXPECT_EQ(K->GetDestination(), nullptr);
  auto* FT = dynamic_cast<TkvPDFreeTextAnnot*>(D.At(8));
  ASSERT_TRUE(FT);
  EXPECT_EQ(FT->GetTextAllign(), ftRightJustified);
  EXPECT_EQ(FT->GetIntent(), ftCallout);
  auto* I = dynamic_cast<TkvPDInkAnnot*>(D.At(9));
  ASSERT_TRUE(I);
  // Only the first path is returned; the point 9 9 of the second one is left out.
  EXPECT_EQ(I->GetInkList(), "1,2,3.5,4");
  // Covers the dictionaries that were only read as well as those changed above: neither a getter
  // nor a setter may leave a key twice.
  for (uint32_t N = 10; N <= 19; ++N)
    for (const auto& [Key, Count] : KeyCounts(D.Doc.Dict(N))) EXPECT_EQ(Count, 1) << N << Key;
}

TEST(AnnotTest, KindEntriesOfTheWrongKind) {
  AnnotDoc D("/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R]",
             {"<< /Subtype /Polygon /Rect [0 0 9 9] /Vertices [1 (a) 2 /b 3] /IC [(a) 1 2] /BE 3 >>",
              "<< /Subtype /PolyLine /Rect [0 0 9 9] /Vertices (1,2) /LE (x) >>",
              "<< /Subtype /Ink /Rect [0 0 9 9] /InkList [5] >>",
              "<< /Subtype /Highlight /Rect [0 0 9 9] /QuadPoints [1 2 3] >>",
              "<< /Subtype /Line /Rect [0 0 9 9] /L /Name /LE [1 2] /LL (x) >>",
              "<< /Subtype /FileAttachment /Rect [0 0 9 9] /FS << /EF 5 >> /Name 3 >>",
              "<< /Subtype /FileAttachment /Rect [0 0 9 9] /FS << /F (a.txt) /EF << /F 5 >> >> >>",
              "<< /Subtype /Link /Rect [0 0 9 9] /A 5 /Dest /Named /H 1 >>"});
  auto* PG = dynamic_cast<TkvPDPolygonAnnot*>(D.At(0));
  ASSERT_TRUE(PG);
  // Elements that are no numbers are skipped and leave no gap, so [1 (a) 2 /b 3] reads as three
  // values. A colour is stricter: one wrong component in /IC makes it transparent.
  EXPECT_EQ(PG->GetVertices(), "1,2,3");
  EXPECT_EQ(PG->GetInteriorColor().ColorSpace, Transparent);
  EXPECT_EQ(PG->GetIntensity(), 0);
  EXPECT_FALSE(PG->GetIsCloudy());
  // The appearance of a wrapped polygon with an unpaired value draws the pair.
  const std::string C = kvAnnotAppearanceContent(*PG, 792);
  // The remaining values 1, 2, 3 make one point, 1 across and 792 - 2 = 790 up; the 3 has no
  // partner. The path is still closed and stroked.
  EXPECT_NE(C.find("1 790 m s"), std::string::npos) << C;
  auto* PL = dynamic_cast<TkvPDPolyLineAnnot*>(D.At(1));
  ASSERT_TRUE(PL);
  EXPECT_EQ(PL->GetVertices(), "");
  EXPECT_EQ(PL->GetLineEndingStyle(), laNone);
  EXPECT_EQ(dynamic_cast<TkvPDInkAnnot*>(D.At(2))->GetInkList(), "");
  EXPECT_EQ(dynamic_cast<TkvPDMarkUpAnnot*>(D.At(3))->GetQuadPoints(), "1,2,3");
  // Three numbers do not make up a quadrilateral, so the content only sets the state and restores
  // it, without painting.
  EXPECT_EQ(kvAnnotAppearanceContent(*D.At(3), 792), "q /GS0 gs 0 0 0 rg Q");
  auto* L = dynamic_cast<TkvPDLineAnnot*>(D.At(4));
  ASSERT_TRUE(L);
  EXPECT_EQ(L->GetX2(), 0);
  EXPECT_EQ(L->GetLineBeginningStyle(), laNone);
  // -1 stands for a leader length that could not be read.
  EXPECT_EQ(L->GetLeaderLines(), -1);
  std::string Data;
  auto* F1 = dynamic_cast<TkvPDFileAttachmentAnnot*>(D.At(5));
  ASSERT_TRUE(F1);
  EXPECT_FALSE(F1->GetFileData(Data));
  EXPECT_EQ(F1->GetFileName(), "");
  EXPECT_EQ(F1->GetAttachmentIcon(), faGraph);
  testsupport::TTempDir Dir;
  // With nothing embedded there is nothing to write, and the empty path tells the caller so.
  EXPECT_EQ(F1->SaveToFolder(Dir.Path()), "");
  auto* F2 = dynamic_cast<TkvPDFileAttachmentAnnot*>(D.At(6));
  ASSERT_TRUE(F2);
  // /EF is a dictionary this time, but its /F is a number where a stream is needed, so there are
  // still no data.
  EXPECT_FALSE(F2->GetFileData(Data));
  auto* K = dynamic_cast<TkvPDLinkAnnot*>(D.At(7));
  ASSERT_TRUE(K);
  EXPECT_EQ(K->GetAction(), nullptr);
  EXPECT_EQ(K->GetDestination(), nullptr);
  // An unusable /H falls back to inversion.
  EXPECT_EQ(K->GetHighLightType(), lhInvert);
}

TEST(AnnotTest, MarkUpAndFreeTextStyle) {
  // Annotations can be built without a document or page; their values then live in the object,
  // which the writer tests below rely on.
  TkvPDMarkUpAnnot M(maStrikeOut);
  EXPECT_EQ(M.GetAnnotType(), annotStrikeOut);
  M.SetQuadPoints(1, 2, 3, 4, 5, 6, 7, 8);
  EXPECT_EQ(M.GetQuadPoints(), "1,2,3,4,5,6,7,8");
  TkvPDFreeTextAnnot F;
  F.GetFont().Bold = true;
  F.GetFont().Color = 0x0000FF;
  F.SetTextAllign(ftCentered);
  // The lowest byte of the colour is red, so 0x0000FF comes out as #FF0000.
  EXPECT_EQ(F.StyleString(), "font:normal bold 12pt Arial;text-align:center;color:#FF0000");
}

// ---- writers ----

// Writes Annot on a new page; returns the new dictionary.
TkvPDDictionary* Write(AnnotDoc& D, TkvPDAnnot& A) {
  // Uses EXPECT because a function that returns a value cannot use ASSERT. After a failure it
  // returns null, so callers should test the result before going on.
  TkvPDAnnot* Obj = D.Page.InsertAnnotation(A);
  EXPECT_TRUE(Obj);
  return Obj ? static_cast<TkvPDDictionary*>(Obj->GetBaseObject()) : nullptr;
}

TEST(AnnotWriterTest, NoteOnAPage) {
  AnnotDoc D("");
  TkvPDTextAnnot T;
  T.GetRect()->SetValues(72, 100, 144, 150);
  T.SetContents("note");
  TkvPDDictionary* N = Write(D, T);
  ASSERT_TRUE(N);
  EXPECT_EQ(Describe(D.Doc.Dict(1)->LookUp("Annots")), "[" + std::to_string(N->GetObjNumber()) + "_0R]");
  // The same order as for SetRect: 792 - 100 = 692 for the top, then 792 - 150 = 642 for the
  // bottom.
  EXPECT_EQ(Describe(N->LookUp("Rect")), "[r72 r692 r144 r642]");
  EXPECT_EQ(Describe(N->LookUp("CA")), "r1");  // opacity never set: opaque
  EXPECT_EQ(Describe(N->LookUp("Subtype")), "/Text");
  ASSERT_EQ(D.Page.GetAnnots()->size(), 1u);
  EXPECT_EQ((*D.Page.GetAnnots())[0]->GetContents(), "note");
  // The object the page lists reads the rectangle back as written.
  EXPECT_EQ((*D.Page.GetAnnots())[0]->GetRect()->GetTop(), 100);
  EXPECT_EQ((*D.Page.GetAnnots())[0]->GetRect()->GetBottom(), 150);
}

TEST(AnnotWriterTest, AnnotsThatIsNoArrayBecomesOne) {
  // Here /Annots points straight at an annotation, not at an array. The writer must wrap it and
  // put the new reference behind it, or the old note would be lost.
  AnnotDoc D("/Annots 10 0 R", {"<< /Subtype /Text /Rect [0 0 5 5] >>"});
  TkvPDTextAnnot T;
  T.GetRect()->SetValues(0, 0, 10, 10);
  TkvPDDictionary* N = Write(D, T);
  ASSERT_TRUE(N);
  EXPECT_EQ(Describe(D.Doc.Dict(1)->LookUpClone("Annots").get()),
            "[10_0R " + std::to_string(N->GetObjNumber()) + "_0R]");
}

TEST(AnnotWriterTest, OpacityIsAFractionAndNoKeyIsWrittenTwice) {
  // The percentage is divided by 100 and held between 0 and 1: 50 gives 0.5, 150 gives 1 and -3
  // gives 0.
  const struct {
    double Opacity;
    const char* CA;
  } Cases[] = {{50, "r0.5"}, {150, "r1"}, {-3, "r0"}, {100, "r1"}};
  for (const auto& C : Cases) {
    AnnotDoc D("");
    TkvPDSquareAnnot S;
    S.GetRect()->SetValues(10, 10, 50, 50);
    S.SetOpacity(C.Opacity);
    TkvPDDictionary* N = Write(D, S);
    ASSERT_TRUE(N);
    EXPECT_EQ(Describe(N->LookUp("CA")), C.CA) << C.Opacity;
  }

  testsupport::TTempDir Dir;
  testsupport::WriteFileBytes(Dir / "a.txt", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  AnnotDoc D("");
  std::vector<std::unique_ptr<TkvPDAnnot>> All;
  All.push_back(std::make_unique<TkvPDTextAnnot>());
  All.push_back(std::make_unique<TkvPDFreeTextAnnot>());
  All.push_back(std::make_unique<TkvPDLineAnnot>());
  All.push_back(std::make_unique<TkvPDSquareAnnot>());
  All.push_back(std::make_unique<TkvPDCircleAnnot>());
  All.push_back(std::make_unique<TkvPDPolygonAnnot>());
  All.push_back(std::make_unique<TkvPDPolyLineAnnot>());
  All.push_back(std::make_unique<TkvPDInkAnnot>());
  All.push_back(std::make_unique<TkvPDRubberStampAnnot>());
  All.push_back(std::make_unique<TkvPDCaretAnnot>());
  All.push_back(std::make_unique<TkvPDLinkAnnot>());
  All.push_back(std::make_unique<TkvPDMarkUpAnnot>(maHighlight));
  auto FA = std::make_unique<TkvPDFileAttachmentAnnot>();
  // The attachment needs a file that can be read, since inserting it throws otherwise.
  FA->SetFileName(Dir / "a.txt");
  // Author and title compete for the one /T key. The author must win, and the title must not be
  // written as a second /T.
  FA->SetAuthor("Author");
  FA->SetTitle("Title");
  FA->SetFlags({afPrint});
  All.push_back(std::move(FA));
  for (auto& A : All) {
    A->GetRect()->SetValues(10, 10, 50, 50);
    // The dashed style makes the writer add /D to /BS; the width was never set and comes out as 1.
    A->SetBorderStyle(absDashed);
    TkvPDDictionary* N = Write(D, *A);
    ASSERT_TRUE(N);
    for (const auto& [Key, Count] : KeyCounts(N)) EXPECT_EQ(Count, 1) << N->GetObjNumber() << Key;
    EXPECT_EQ(Describe(N->LookUp("BS")), "<</D=[i3 i2] /Type=/Border /S=/D /W=r1>>");
  }
  // The attachment was inserted last, so it is at the end of the page's list.
  TkvPDDictionary* Last = static_cast<TkvPDDictionary*>(D.Page.GetAnnots()->back()->GetBaseObject());
  EXPECT_EQ(Describe(Last->LookUp("T")), "(Author)");
  EXPECT_EQ(Describe(Last->LookUp("F")), "i4");
  EXPECT_EQ(Describe(Last->LookUp("Type")), "/Annot");
  EXPECT_EQ(Last->LookUp("AP"), nullptr);
  EXPECT_EQ(D.Page.GetAnnots()->size(), All.size());
}

TEST(AnnotWriterTest, PointListsAreFlippedAndPaired) {
  AnnotDoc D("");
  TkvPDInkAnnot I;
  I.SetInkList("10 20 30 40");
  // The flat list becomes a single path inside the outer array, with the vertical values turned
  // over: 792 - 20 = 772 and 792 - 40 = 752.
  EXPECT_EQ(Describe(Write(D, I)->LookUp("InkList")), "[[r10 r772 r30 r752]]");
  TkvPDPolygonAnnot P;
  P.SetVertices("10,20,30,40,50");  // the unpaired value is ignored
  TkvPDDictionary* PD = Write(D, P);
  EXPECT_EQ(Describe(PD->LookUp("Vertices")), "[r10 r772 r30 r752]");
  TkvPDLineAnnot L;
  L.SetX1(10);
  L.SetY1(20);
  L.SetX2(30);
  L.SetY2(40);
  TkvPDDictionary* LD = Write(D, L);
  EXPECT_EQ(Describe(LD->LookUp("L")), "[r10 r772 r30 r752]");
  // Endings that were never set are still written, as a pair of /None.
  EXPECT_EQ(Describe(LD->LookUp("LE")), "[/None /None]");
  TkvPDMarkUpAnnot M(maUnderline);
  M.SetQuadPoints(1, 2, 3, 4, 5, 6, 7, 8);
  // Four points stay in the order given, and each second value is taken from 792: 2 gives 790 and
  // 8 gives 784.
  EXPECT_EQ(Describe(Write(D, M)->LookUp("QuadPoints")), "[r1 r790 r3 r788 r5 r786 r7 r784]");
}

TEST(AnnotWriterTest, AFileAttachedTwiceIsEmbeddedOnce) {
  testsupport::TTempDir Dir;
  testsupport::WriteFileBytes(Dir / "a.txt", {'h', 'e', 'l', 'l', 'o', '.', '.', '.', '.', '!'});
  AnnotDoc D("");
  // The object numbers of the two file specifications. Equal numbers show that the second
  // annotation points to the first one's file instead of embedding it again.
  uint32_t FileDict[2] = {0, 0};
  for (int I = 0; I < 2; ++I) {
    TkvPDFileAttachmentAnnot A;
    A.SetFileName(Dir / "a.txt");
    A.GetRect()->SetValues(10, 10, 30, 30);
    TkvPDDictionary* N = Write(D, A);
    ASSERT_TRUE(N);
    // The number is taken from the reference in /FS, since what matters is which object the
    // annotation shares.
    FileDict[I] = N->LookupRefObj("FS")->GetObjNumber();
  }
  EXPECT_EQ(FileDict[0], FileDict[1]);
  const TkvPDDictionary* FS = D.Doc.Dict(FileDict[0]);
  ASSERT_TRUE(FS);
  EXPECT_EQ(Describe(FS->LookUp("F")), "(a.txt)");
  EXPECT_EQ(Describe(FS->LookUp("UF")), "(a.txt)");
  auto* Att = D.Page.GetAttachment(0);
  ASSERT_TRUE(Att);
  EXPECT_EQ(D.Page.GetAttachmentCount(), 2);
  std::string Data;
  ASSERT_TRUE(Att->GetFileData(Data));
  EXPECT_EQ(Data, "hello....!");
  const TkvPDStream* S = static_cast<const TkvPDStream*>(
      static_cast<TkvPDDictionary*>(FS->LookUp("EF"))->LookUp("F"));
  // The length and /Size are both 10, the size of the file, so the data are stored unpacked here.
  EXPECT_EQ(Describe(S->GetDict()->LookUp("Length")), "i10");
  EXPECT_EQ(Describe(S->GetDict()->LookUp("Params")).find("/Size=i10") != std::string::npos, true);

  // A file that cannot be read changes nothing.
  const uint32_t Before = D.Doc.Last;
  TkvPDFileAttachmentAnnot Missing;
  Missing.SetFileName(Dir / "missing.bin");
  EXPECT_ANY_THROW(D.Page.InsertAnnotation(Missing));
  EXPECT_EQ(D.Doc.Last, Before);
  EXPECT_EQ(D.Page.GetAnnots()->size(), 2u);
}

TEST(AnnotWriterTest, RemoveAnnot) {
  AnnotDoc D("/Annots [10 0 R 11 0 R 12 0 R]",
             {"<< /Subtype /Text /Rect [0 0 1 1] >>", "<< /Subtype /Ink /Rect [0 0 1 1] >>",
              "<< /Subtype /Link /Rect [0 0 1 1] >>"});
  // Removal by index hands the object to the caller, so Gone stays usable after the page has
  // dropped it.
  std::unique_ptr<TkvPDAnnot> Gone = D.Page.RemoveAnnot(0);
  ASSERT_TRUE(Gone);
  EXPECT_TRUE(dynamic_cast<TkvPDTextAnnot*>(Gone.get()));
  EXPECT_EQ(Describe(D.Doc.Dict(1)->LookUp("Annots")), "[11_0R 12_0R]");
  EXPECT_EQ(D.Page.GetAnnots()->size(), 2u);
  // Two annotations are left, so index 2 is just past the end and throws. Removing by pointer, as
  // on the next line, only returns null when the object is not listed.
  EXPECT_THROW(D.Page.RemoveAnnot(2), Exception);
  EXPECT_EQ(D.Page.RemoveAnnot(Gone.get()), nullptr);  // no longer on the page
}

TEST(AnnotWriterTest, RemoveSurvivesKidsCycles) {
  // Object 10 lists itself and 11 as kids, and 11 lists 10, so a walk down /Kids that did not
  // watch for loops would never end. Object 10 has no subtype and no widget factory is set, so the
  // page lists only the note, object 11.
  AnnotDoc D("/Annots [10 0 R 11 0 R]",
             {"<< /FT /Tx /Kids [10 0 R 11 0 R] >>", "<< /Subtype /Text /Kids [10 0 R] >>"});
  auto* T = D.At(0);
  ASSERT_TRUE(T);
  EXPECT_TRUE(D.Page.RemoveAnnot(T));
  EXPECT_EQ(D.Page.GetAnnots()->size(), 0u);
}

// ---- appearances ----

int Count(const std::string& S, const std::string& Word) {
  // Counts whole operators between blanks, with case respected, so "S" is not found inside "GS0"
  // and "rg" differs from "RG". Other white space does not separate words here. Word must not be
  // empty, or the position would never advance.
  int N = 0;
  for (size_t P = 0; (P = S.find(Word, P)) != std::string::npos; P += Word.size())
    if ((P == 0 || S[P - 1] == ' ') && (P + Word.size() == S.size() || S[P + Word.size()] == ' '))
      ++N;
  return N;
}

TEST(AnnotAppearanceTest, ShapesFillOnlyWithAnInteriorColour) {
  TkvPDSquareAnnot S;
  S.GetRect()->SetValues(100, 100, 200, 150);
  std::string C = kvAnnotAppearanceContent(S, 792);
  EXPECT_EQ(Count(C, "rg"), 0) << C;
  EXPECT_EQ(Count(C, "S"), 1) << C;
  // The border is 1 wide and is drawn inside the rectangle, so each edge moves in by half of it: x
  // is 100.5, y is 792 - 150 + 0.5 = 642.5, and 100 x 50 shrinks to 99 x 49.
  EXPECT_NE(C.find("100.5 642.5 99 49 re"), std::string::npos) << C;
  S.SetInteriorColor(TkvPDColorValue{DeviceRGB, {0, 0.5, 0, 0}});
  C = kvAnnotAppearanceContent(S, 792);
  EXPECT_NE(C.find("0 0.5 0 rg"), std::string::npos) << C;
  // With a fill colour the path is filled and stroked by one operator, B, in place of S.
  EXPECT_EQ(Count(C, "B"), 1) << C;
  // The transparent setting wins over an interior colour that is still set.
  S.SetTransparantInterior(true);
  EXPECT_EQ(Count(kvAnnotAppearanceContent(S, 792), "rg"), 0);
  S.SetBorderStyle(absDashed);
  EXPECT_NE(kvAnnotAppearanceContent(S, 792).find("1 w [3 2] 0 d"), std::string::npos);
}

TEST(AnnotAppearanceTest, LineRunsBetweenItsEndPoints) {
  TkvPDLineAnnot L;
  L.GetRect()->SetValues(0, 0, 612, 792);
  L.SetX1(10);
  L.SetY1(20);
  L.SetX2(300);
  L.SetY2(400);
  // The end points are turned over here too: 792 - 20 = 772 and 792 - 400 = 392. The rectangle,
  // the whole page, plays no part in the line.
  EXPECT_EQ(kvAnnotAppearanceContent(L, 792), "q 1 w 0 0 0 RG 10 772 m 300 392 l S Q");
}

TEST(AnnotAppearanceTest, PolygonVerticesAndUnpairedValue) {
  TkvPDPolygonAnnot P;
  P.SetVertices("10,20,30,40,55");
  const std::string C = kvAnnotAppearanceContent(P, 792);
  // Two whole points are drawn and the path is closed by "s"; 55 has no partner and must not
  // appear at all.
  EXPECT_NE(C.find("10 772 m 30 752 l s"), std::string::npos) << C;
  EXPECT_EQ(C.find("55"), std::string::npos) << C;
}

TEST(AnnotAppearanceTest, TextIsEscapedAndEveryQHasItsQ) {
  TkvPDFreeTextAnnot F;
  F.GetRect()->SetValues(10, 10, 200, 60);
  // The text contains ") Tj (", which would end the string and be taken for operators if the
  // parentheses were not escaped. CR and LF together make one line break, hence a single T* in the
  // result.
  F.SetContents("a(b)c\\d) Tj (x\r\nline two");
  const std::string C = kvAnnotAppearanceContent(F, 792);
  EXPECT_NE(C.find("(a\\(b\\)c\\\\d\\) Tj \\(x) Tj T* (line two) Tj"), std::string::npos) << C;
  std::vector<std::unique_ptr<TkvPDAnnot>> All;
  All.push_back(std::make_unique<TkvPDTextAnnot>());
  All.push_back(std::make_unique<TkvPDLineAnnot>());
  All.push_back(std::make_unique<TkvPDSquareAnnot>());
  All.push_back(std::make_unique<TkvPDCircleAnnot>());
  All.push_back(std::make_unique<TkvPDPolygonAnnot>());
  All.push_back(std::make_unique<TkvPDPolyLineAnnot>());
  All.push_back(std::make_unique<TkvPDInkAnnot>());
  All.push_back(std::make_unique<TkvPDRubberStampAnnot>());
  All.push_back(std::make_unique<TkvPDCaretAnnot>());
  All.push_back(std::make_unique<TkvPDLinkAnnot>());
  for (auto T : {maHighlight, maUnderline, maSquiggly, maStrikeOut})
    All.push_back(std::make_unique<TkvPDMarkUpAnnot>(T));
  for (auto& A : All) {
    A->GetRect()->SetValues(10, 10, 60, 40);
    // Mark-ups take their shape from the quad points; without them the content has no shape to
    // draw.
    if (auto* M = dynamic_cast<TkvPDMarkUpAnnot*>(A.get())) M->SetQuadPoints(10, 10, 60, 10, 10, 40, 60, 40);
    const std::string S = kvAnnotAppearanceContent(*A, 792);
    // A q without its Q would leave the annotation's colours and line width in force for what is
    // drawn next.
    EXPECT_EQ(Count(S, "q"), Count(S, "Q")) << S;
    EXPECT_GE(Count(S, "q"), 1) << kvAnnotTypeName(A->GetAnnotType());
  }
}

// ---- drawing ----

// Records where forms are drawn.
class PlacementDevice : public TkvPDExportDevice {
 public:
  PlacementDevice() { SetFontFactory(kvTextFontFactory); }
  std::vector<std::string> Calls;
  // Notes the matrix and opacity in force and does not run the form's content, so the tests see
  // placement alone.
  void DrawFormXObject(TkvPDState* S, TkvPDForm*) override {
    const TkvPDMatrix* M = S->GetCTM();
    char B[160];
    std::snprintf(B, sizeof B, "form %g %g %g %g %g %g op %g", M->GetM11(), M->GetM12(),
                  M->GetM21(), M->GetM22(), M->GetDx(), M->GetDy(), S->GetFillOpacity());
    Calls.push_back(B);
  }
};

TEST(AnnotRenderTest, DrawsPrintableAppearancesInTheirRectangles) {
  const std::string AP = "/AP << /N 20 0 R >>";
  // Only object 10 can be printed: 11 and 12 lack the print flag, 13 has it but is hidden as well,
  // 14 is a signature widget without flags, and 15 has no rectangle.
  AnnotDoc D("/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]",
             {"<< /Subtype /Square /Rect [100 100 200 150] /F 4 /CA 0.5 " + AP + " >>",
              "<< /Subtype /Square /Rect [100 100 200 150] /F 0 " + AP + " >>",
              "<< /Subtype /Square /Rect [100 100 200 150] " + AP + " >>",
              "<< /Subtype /Square /Rect [100 100 200 150] /F 6 " + AP + " >>",
              "<< /Subtype /Widget /FT /Sig /Rect [0 0 50 25] " + AP + " >>",
              "<< /Subtype /Square /F 4 " + AP + " >>"});
  D.Doc.Obj(20, "<< /Subtype /Form /BBox [0 0 10 5] /Length 0 >>\nstream\n\nendstream");
  TkvPDRect Box(0, 0, 612, 792);
  {
    PlacementDevice Dev;
    D.Page.RenderAnnots(&Dev, 72, 72, &Box);
    // Only the printable, visible one: the 10 x 5 box scaled into 100 x 50.
    ASSERT_EQ(Dev.Calls.size(), 1u);
    // The factors are 100 / 10 and 50 / 5, both 10. The origin is the rectangle's lower left
    // corner in the file's bottom-up units, and the opacity comes from /CA.
    EXPECT_EQ(Dev.Calls[0], "form 10 0 0 10 100 100 op 0.5");
  }
  {
    PlacementDevice Dev;
    D.Page.RenderSign(&Dev, 72, 72, &Box);
    ASSERT_EQ(Dev.Calls.size(), 1u);
    // RenderSign picks the signature widget alone and needs no print flag for it: 50 / 10 and 25 /
    // 5 give a scale of 5, and without /CA it is opaque.
    EXPECT_EQ(Dev.Calls[0], "form 5 0 0 5 0 0 op 1");
  }
}

TEST(AnnotRenderTest, HostileAppearancesEndCleanly) {
  // Each entry has its own trap: parents that form a loop (10 to 15 and back), a matrix of zeros,
  // appearance states with a number for /AS, a string inside /Rect, and an /AP that is no
  // dictionary.
  AnnotDoc D("/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]",
             {"<< /Subtype /Widget /Parent 15 0 R /Rect [0 0 5 5] /AP << /N 20 0 R >> >>",
              "<< /Subtype /Square /F 4 /Rect [0 0 5 5] /AP << /N 21 0 R >> >>",
              "<< /Subtype /Square /F 4 /Rect [0 0 5 5] /AP << /N << /On 20 0 R >> >> /AS 7 >>",
              "<< /Subtype /Square /F 4 /Rect [0 0 (x) 5] /AP << /N 20 0 R >> >>",
              "<< /Subtype /Square /F 4 /Rect [0 0 5 5] /AP 3 >>",
              "<< /Parent 10 0 R /Kids [10 0 R] >>"});
  // A box of no size cannot be scaled to a rectangle, as that would divide by zero; the form is
  // left undrawn.
  D.Doc.Obj(20, "<< /Subtype /Form /BBox [0 0 0 0] /Length 0 >>\nstream\n\nendstream");
  D.Doc.Obj(21, "<< /Subtype /Form /BBox [0 0 1 1] /Matrix [0 0 0 0 0 0] /Length 0 >>\nstream\n\nendstream");
  TkvPDRect Box(0, 0, 612, 792);
  PlacementDevice Dev;
  D.Page.RenderAnnots(&Dev, 72, 72, &Box);
  D.Page.RenderSign(&Dev, 72, 72, &Box);
  EXPECT_TRUE(Dev.Calls.empty());
}

TEST(AnnotTest, DisplayDrawsTheAppearanceAlone) {
  AnnotDoc D("/Annots [10 0 R 11 0 R]",
             {"<< /Subtype /Square /Rect [0 0 9 9] /AP << /N 20 0 R >> >>",
              "<< /Subtype /Square /Rect [0 0 9 9] >>"});
  D.Doc.Obj(20, "<< /Subtype /Form /BBox [0 0 10 5] /Matrix [1 0 0 1 3 4] /Length 0 >>\nstream\n\nendstream");
  PlacementDevice Dev;
  D.At(0)->Display(&Dev, 72, 72);
  ASSERT_EQ(Dev.Calls.size(), 1u);
  // Display ignores the rectangle and the flags and moves the form's corner to the origin: /Matrix
  // shifts it by 3 and 4, so the page matrix shifts it by -3 and -4.
  EXPECT_EQ(Dev.Calls[0], "form 1 0 0 1 -3 -4 op 1");
  D.At(1)->Display(&Dev, 72, 72);
  // Without an /AP nothing is drawn, and no appearance is made up in its place.
  EXPECT_EQ(Dev.Calls.size(), 1u);
}

// ---- file names from a PDF ----

TEST(SafeFileNameTest, NamesAreCutToABaseNameAndNeverOverwrite) {
  const struct {
    const char* In;
    const char* Out;
  } Cases[] = {{"report.pdf", "report.pdf"},       {"../../etc/passwd", "passwd"},
               {"C:\\docs\\a.txt", "a.txt"},        {"/abs/path/b.bin", "b.bin"},
               {"..", "attachment"},                {"", "attachment"},
               {"dir/", "attachment"},              {"a\x01:b\n.txt", "ab.txt"},
               {"C:evil.txt", "evil.txt"},          {" trailing. ", "trailing"}};
  // What stands before the last slash or backslash goes, as does a drive prefix; colons and
  // control characters are dropped, and blanks and dots are trimmed at the ends. If no name is
  // left, "attachment" is used.
  for (const auto& C : Cases) EXPECT_EQ(kvSafeFileName(C.In), C.Out) << C.In;
  // The 504 characters are cut to 200.
  EXPECT_EQ(kvSafeFileName(std::string(500, 'x') + ".txt").size(), 200u);

  // A new file is made for each name: "_CopyN" where the name is taken, the
  // file already there left as it was, an error where no file can be made.
  testsupport::TTempDir Dir;
  testsupport::WriteFileBytes(Dir / "a.txt", {'o', 'l', 'd'});
  for (const char* Expected : {"a_Copy1.txt", "a_Copy2.txt"}) {
    // Copies starts at 1 on both rounds, so the second has to find a_Copy1.txt taken and move on
    // to 2 by itself. Path receives the full name of the file that was made.
    int32_t Copies = 1;
    std::string Path;
    TkvFilePtr F = kvCreateNewFile(Dir.Path(), kvSafeFileName("../a.txt"), Copies, Path);
    kvCloseNewFile(F, Path);
    EXPECT_EQ(Path, Dir / Expected);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(Dir / "a.txt"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  int32_t Copies = 1;
  std::string Path;
  // A missing folder is not created; the call throws.
  EXPECT_THROW(kvCreateNewFile(Dir / "no/such/folder", "x", Copies, Path), EFCreateError);
}

}  // namespace
}  // namespace vellumo

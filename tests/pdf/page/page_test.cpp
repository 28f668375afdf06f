// The page object and copying pages between documents, in memory.
#include <gtest/gtest.h>

#include <random>

#include "pdf/core/document/DocumentTestSupport.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/PDPageCopy.h"
#include "pdf/page/PDPageImport.h"

namespace vellumo {
namespace {

using testing::Describe;
using testing::StoreDoc;

// ---- the page object ----

struct PageDoc {
  // Doc stands before Page because members are built in this order: Page's constructor takes the
  // address of Doc, and on the way out Page is destroyed while Doc still exists.
  StoreDoc Doc;
  TkvPDPage Page;
  // The page text becomes object 1 and its parent object 2, so a page inherits only if its text
  // has "/Parent 2 0 R". The default parent carries no box and no rotation. Page starts without an
  // object and gets object 1 once both are stored.
  explicit PageDoc(const std::string& PageText,
                   const std::string& Parent = "<< /Type /Pages /Kids [1 0 R] /Count 1 >>")
      : Page(&Doc, &Doc, nullptr, nullptr) {
    Doc.Obj(2, Parent);
    Doc.Obj(1, PageText);
    Page.SetBaseObject(Doc.GetObject(1));
  }
  // Reads object 1 from the store instead of asking Page, so a test sees what the writers really
  // left in the dictionary, key order included.
  std::string Text() { return Describe(Doc.GetObject(1)); }
};

// The size is that of the crop box cut to the media box. For the overlapping case that is 612 -
// 500 = 112 by 792 - 700 = 92. When the two share no area, the cut would be empty and the media
// box counts instead.
TEST(PageTest, SizeIsTheCropBoxPartOnTheMediaBox) {
  struct TCase {
    const char* Boxes;
    double Width, Height;
  };
  const TCase Cases[] = {
      {"/MediaBox [0 0 612 792] /CropBox [0 0 300 400]", 300, 400},       // inside
      {"/MediaBox [0 0 612 792] /CropBox [-50 -50 700 900]", 612, 792},   // larger
      {"/MediaBox [0 0 612 792] /CropBox [500 700 800 900]", 112, 92},    // overlapping
      {"/MediaBox [0 0 612 792] /CropBox [300 400 0 0]", 300, 400},       // corners swapped
      {"/MediaBox [0 0 612 792] /CropBox [700 800 900 1000]", 612, 792},  // off the page
      {"/MediaBox [100 100 200 300]", 100, 200},                          // no crop box
  };
  for (const TCase& C : Cases) {
    PageDoc P(std::string("<< /Type /Page ") + C.Boxes + " >>");
    EXPECT_EQ(P.Page.GetPageSize().Width, C.Width) << C.Boxes;
    EXPECT_EQ(P.Page.GetPageSize().Height, C.Height) << C.Boxes;
  }
}

TEST(PageTest, SizesBoxesAndInheritance) {
  {
    // Neither the page nor its parent has a media box: the getter returns null, yet the size falls
    // back to 612 by 792. An absent bleed or trim box is not null but a box object, marked invalid
    // or with -1 as its left side.
    PageDoc P("<< /Type /Page >>");
    EXPECT_EQ(P.Page.GetMediabox(), nullptr);
    EXPECT_EQ(P.Page.GetPageSize().Width, 612);
    EXPECT_EQ(P.Page.GetPageSize().Height, 792);
    EXPECT_FALSE(P.Page.GetBleedbox()->GetIsValid());
    EXPECT_EQ(P.Page.GetTrimBox()->GetLeft(), -1);
  }
  {
    PageDoc P("<< /Type /Page /MediaBox [0 0 612 792] /CropBox [0 0 300 400] >>");
    EXPECT_EQ(P.Page.GetPageSize().Width, 300);
    EXPECT_EQ(P.Page.GetPageSize().Height, 400);
  }
  {
    PageDoc P("<< /Type /Page /Parent 2 0 R >>",
              "<< /Type /Pages /Kids [1 0 R] /Count 1 /MediaBox [0 0 500 700] /Rotate 90 >>");
    ASSERT_TRUE(P.Page.GetMediabox());
    EXPECT_TRUE(P.Page.GetIsInheritedMediaBox());
    // The size ignores the rotation, so the height stays 700 on a page turned by 90 degrees.
    EXPECT_EQ(P.Page.GetPageSize().Height, 700);
    EXPECT_EQ(P.Page.GetRotate(), 90);
    // FlipY does heed the rotation: at 90 degrees the 500 side is the vertical one, so 500 - 100 =
    // 400. Using the unrotated height would give 600.
    EXPECT_EQ(P.Page.FlipY(100), 400);
    // Setting the box of one page writes the page's own, never the shared one.
    P.Page.SetMediaBox(10, 20, 600, 780);
    EXPECT_EQ(Describe(P.Doc.Dict(2)->LookUp("MediaBox")), "[i0 i0 i500 i700]");
    EXPECT_EQ(Describe(P.Doc.Dict(1)->LookUp("MediaBox")), "[i10 i20 i600 i780]");
  }
  {
    // A box that is present but malformed, here a name and a number where an array belongs,
    // throws; only an absent one gets the lenient treatment above.
    PageDoc P("<< /Type /Page /MediaBox /Letter /BleedBox 5 >>");
    EXPECT_THROW(P.Page.GetMediabox(), ExBadPage);
    EXPECT_THROW(P.Page.GetBleedbox(), ExBadPage);
  }
}

// Whole turns are taken off until the angle lies from 0 to below 360: -90 + 360 = 270, 450 - 360 =
// 90, and -720 ends at 0. A value that is not an integer, such as 90.5 or a name, reads as 0, as a
// missing one does.
TEST(PageTest, RotationTable) {
  const struct {
    const char* Entry;
    int32_t Read;
  } Cases[] = {
      {"/Rotate -90", 270}, {"/Rotate 450", 90}, {"/Rotate 90.5", 0}, {"/Rotate /x", 0}, {"", 0},
      {"/Rotate -720", 0}};
  for (const auto& C : Cases) {
    PageDoc P(std::string("<< /Type /Page ") + C.Entry + " >>");
    EXPECT_EQ(P.Page.GetRotate(), C.Read) << C.Entry;
  }
  PageDoc P("<< /Type /Page /Rotate 0 >>");
  P.Page.SetRotate(-90);
  EXPECT_EQ(P.Page.GetRotate(), 270);
  P.Page.SetRotate(450);
  // The raw text shows that 450 is stored already reduced to 90, and that it replaced the old
  // entry instead of adding a second /Rotate.
  EXPECT_EQ(P.Text(), "<</Type=/Page /Rotate=i90>>");
}

// Calls each writer at least once on a key that already exists, or twice in a row. The whole
// dictionary is compared as text, so a doubled key or a value left from the earlier call would
// show.
TEST(PageTest, WritersSetKeysOnce) {
  PageDoc P("<< /Type /Page /MediaBox [0 0 612 792] >>");
  P.Page.SetMediaBox(0, 0, 100, 200);
  P.Page.SetCropBox(1, 2, 3, 4);
  P.Page.SetCropBox(1, 2, 3, 5);
  P.Page.SetPageTransitionEffect(2.5f, teWipeTopToBottom);
  // The duration goes to both /Dur of the page and /D of the transition. The second effect must
  // replace the whole /Trans dictionary, since an entry that only the wipe uses would otherwise
  // stay beside those of the split.
  P.Page.SetPageTransitionEffect(1.0f, teSplitVerticalOutward);
  EXPECT_EQ(P.Text(),
            "<</Type=/Page /MediaBox=[i0 i0 i100 i200] /CropBox=[i1 i2 i3 i5] /Dur=r1 "
            "/Trans=<</Type=/Trans /D=r1 /S=/Split /Dm=/V /M=/O>>>>");
  // A real /Dur reads back; another kind is a bad page.
  EXPECT_EQ(P.Page.GetDuration(), 1);
  P.Page.SetDuration(7);
  EXPECT_EQ(P.Page.GetDuration(), 7);
  PageDoc Bad("<< /Type /Page /Dur (x) >>");
  EXPECT_THROW(Bad.Page.GetDuration(), ExBadPage);
}

TEST(PageTest, ThumbnailAndActions) {
  // Object 9 is never stored, so adding an action for another event has to carry the /O reference
  // over as it stands, without needing its target.
  PageDoc P("<< /Type /Page /AA << /O 9 0 R >> >>");
  // The pixels are RGB, three bytes each: 2 by 3 pixels need 18 bytes. The second call, 1 by 1
  // with 3 bytes, must take the place of the first picture, length and sizes included.
  P.Page.AddThumbnail(std::string(2 * 3 * 3, '\x7f'), 2, 3);
  P.Page.AddThumbnail(std::string(1 * 1 * 3, '\x10'), 1, 1);
  TkvPDBaseObject* T = P.Doc.Dict(1)->LookUp("Thumb");
  ASSERT_TRUE(T && T->IsStream());
  EXPECT_EQ(Describe(T),
            "S<</Length=i3 /Type=/XObject /Subtype=/Image /Width=i1 /Height=i1 "
            "/BitsPerComponent=i8 /ColorSpace=/DeviceRGB>>{\x10\x10\x10}");
  TkvPDURIAction U("https://example.org");
  P.Page.AddAction(U, atAfterPageClose);
  const std::string AA = Describe(P.Doc.Dict(1)->LookUp("AA"));
  // Compares just the 13 characters up to the new /C key: /O is kept in front, and the form of the
  // action itself is not tested here.
  EXPECT_EQ(AA.substr(0, 13), "<</O=9_0R /C=");
  P.Page.RemoveAction(atBeforePageOpen);
  ASSERT_TRUE(P.Page.GetActions());
  // With the open action gone, the URI action added for closing is the one found, so removing one
  // event leaves the other alone.
  EXPECT_EQ(P.Page.GetActions()->GetActionType(), actionURI);
}

// ---- page copy ----

// A source document of five pages under a Pages node that holds the shared
// resources (one image for all pages) and the media box; page 2 has a link
// to page 5, a link to page 3 and a widget named Total.
struct Source {
  StoreDoc Doc;
  std::unique_ptr<TkvPDPageTree> Tree;
  // No page has resources, a media box or a rotation of its own; all come from object 2, so a copy
  // has to bring them along. The five pages share contents 30, font 6 refers to itself, and widget
  // 22 and field 23 refer to each other, which gives the copier both sharing and loops to handle.
  Source() {
    Doc.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    Doc.Obj(2,
            "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] /Count 5 "
            "/Resources 3 0 R /MediaBox [0 0 200 300] /Rotate 90 >>");
    Doc.Obj(3, "<< /XObject << /Im0 4 0 R >> /Font << /F1 6 0 R >> >>");
    Doc.Obj(4,
            "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
            "/ColorSpace /DeviceGray /Length 1 >>\nstream\nA\nendstream");
    Doc.Obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Self 6 0 R >>");
    for (int I = 0; I < 5; ++I) {
      // Index 1 is object 11, the second page: the only one with annotations and a crop box.
      std::string Extra = I == 1 ? " /Annots [20 0 R 21 0 R 22 0 R] /CropBox [0 0 100 100]" : "";
      Doc.Obj(10 + I, "<< /Type /Page /Parent 2 0 R /Contents 30 0 R" + Extra + " >>");
    }
    Doc.Obj(20,
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 11 0 R "
            "/Dest [14 0 R /XYZ 0 0 0] >>");
    Doc.Obj(21,
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] "
            "/A << /S /GoTo /D [12 0 R /Fit] >> >>");
    Doc.Obj(22, "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 11 0 R /Parent 23 0 R >>");
    Doc.Obj(23, "<< /FT /Tx /T (Total) /V (42) /Kids [22 0 R] >>");
    Doc.Obj(30, "<< /Length 10 >>\nstream\nq /Im0 Do Q\nendstream");
    Tree = std::make_unique<TkvPDPageTree>(&Doc, &Doc, nullptr, Doc.GetObject(2));
  }
};

struct Target {
  StoreDoc Doc;
  std::unique_ptr<TkvPDPageTree> Tree;
  // The two field names are chosen to clash with Total: "total" collides although its case
  // differs, and Total_1 is taken too, so the first free name for a copied field is Total_2.
  Target() {
    Doc.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R 4 0 R] >> >>");
    Doc.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    Doc.Obj(3, "<< /FT /Tx /T (total) >>");
    Doc.Obj(4, "<< /FT /Tx /T (Total_1) >>");
    Tree = std::make_unique<TkvPDPageTree>(&Doc, &Doc, nullptr, Doc.GetObject(2));
  }
  // Goes through the object numbers, not the references, so an object that nothing points to is
  // counted as well. That is how a page dragged in by a link would be noticed. The word "stream"
  // counts streams of whatever type; other words count plain dictionaries only, so the image does
  // not count as an XObject.
  int Count(const char* Type) {
    int N = 0;
    for (uint32_t I = 1; I <= Doc.Last; ++I) {
      TkvPDBaseObject* O = Doc.GetObject(I);
      if (O && O->IsStream() && std::string(Type) == "stream") ++N;
      if (O && O->IsDict() && !O->IsStream() && O->IsDict(Type)) ++N;
    }
    return N;
  }
};

// Numbers and contents of the objects present, as one text. Equal snapshots before and after mean
// that no object was changed, added or removed.
std::string Snapshot(StoreDoc& D) {
  std::string S;
  for (uint32_t I = 1; I <= D.Last; ++I)
    if (TkvPDBaseObject* O = D.GetObject(I)) S += std::to_string(I) + ":" + Describe(O) + "\n";
  return S;
}

TEST(PageCopyTest, ExtractsPagesSharingObjectsOnceAndKeepsLinksBetweenCopies) {
  Source S;
  Target T;
  const std::string Before = Snapshot(S.Doc);
  TkvPDPageCopier Copier(&S.Doc, &T.Doc, &T.Doc, T.Doc.Dict(1));
  // Page 2 is copied before page 5, the target of its first link, so that link cannot be settled
  // until page 5 has a copy.
  for (int P : {2, 5}) {
    TkvPDPage* New = T.Tree->CreatePage(T.Tree->GetCount() + 1, 0, 0, 612, 792);
    Copier.CopyPage(S.Tree->GetPage(P), New->GetDict());
  }
  Copier.Finish();
  EXPECT_EQ(Snapshot(S.Doc), Before);  // the source is never changed
  ASSERT_EQ(T.Tree->GetCount(), 2);
  EXPECT_EQ(T.Count("stream"), 2);  // the image and the shared contents, once each
  EXPECT_EQ(T.Count("Font"), 1);
  // Exactly the two pages asked for: neither page 3, named by a link, nor the source's Pages node,
  // named by /Parent, came along as a stray object.
  EXPECT_EQ(T.Count("Page"), 2);
  EXPECT_EQ(T.Count("Pages"), 1);
  TkvPDDictionary* P1 = T.Tree->GetPage(1)->GetDict();
  TkvPDDictionary* P2 = T.Tree->GetPage(2)->GetDict();
  // The source page only inherited this box and the rotation. They are written on the copy,
  // replacing the 612 by 792 given to CreatePage, because the target's Pages node has neither to
  // pass on.
  EXPECT_EQ(Describe(P1->LookUp("MediaBox")), "[i0 i0 i200 i300]");
  EXPECT_EQ(Describe(P1->LookUp("CropBox")), "[i0 i0 i100 i100]");
  EXPECT_EQ(Describe(P1->LookUp("Rotate")), "i90");
  EXPECT_EQ(P1->LookupRefObj("Resources")->GetObjNumber(),
            P2->LookupRefObj("Resources")->GetObjNumber());
  // The font that refers to itself is copied once and refers to its copy.
  auto* Res = static_cast<TkvPDDictionary*>(P1->LookUp("Resources"));
  auto* Font = static_cast<TkvPDDictionary*>(Res->LookUp("Font"));
  TkvPDBaseObject* FontRef = Font->LookupRefObj("F1");
  EXPECT_EQ(static_cast<TkvPDDictionary*>(Font->LookUp("F1"))->LookupRefObj("Self")->GetObjNumber(),
            FontRef->GetObjNumber());
  // The link to page 3 (not copied) would lead nowhere: it leaves the page.
  auto* Annots = static_cast<TkvPDArray*>(P1->LookUp("Annots"));
  ASSERT_EQ(Annots->GetLength(), 2);
  auto* Link5 = static_cast<TkvPDDictionary*>(Annots->Get(0));
  EXPECT_EQ(Describe(Link5->LookupRefObj("Dest")),
            "[" + std::to_string(P2->GetObjNumber()) + "_0R /XYZ i0 i0 i0]");
  // The annotation's way back to its page must name the copy, not the page number it had in the
  // source.
  EXPECT_EQ(Link5->LookupRefObj("P")->GetObjNumber(), P1->GetObjNumber());
  auto* Widget = static_cast<TkvPDDictionary*>(Annots->Get(1));
  EXPECT_TRUE(Widget->LookUp("Subtype")->IsName("Widget"));
  auto* Field = static_cast<TkvPDDictionary*>(Widget->LookUp("Parent"));
  ASSERT_TRUE(Field);
  EXPECT_EQ(Describe(Field->LookUp("T"), true), "(Total_2)");
  EXPECT_EQ(Describe(Field->LookUp("V"), true), "(42)");
  auto* Fields = static_cast<TkvPDArray*>(
      static_cast<TkvPDDictionary*>(T.Doc.Dict(1)->LookUp("AcroForm"))->LookUp("Fields"));
  // The two fields of the target plus one. The new entry is the copied field itself, not its
  // widget.
  EXPECT_EQ(Fields->GetLength(), 3);
  EXPECT_EQ(Fields->GetRefObj(2)->GetObjNumber(), Widget->LookupRefObj("Parent")->GetObjNumber());
}

TEST(PageCopyTest, LinkToALaterCopiedPageIsSettledAtFinish) {
  Source S;
  Target T;
  TkvPDPageCopier Copier(&S.Doc, &T.Doc, &T.Doc, T.Doc.Dict(1));
  // Page 2 first (its link names page 3), then page 3.
  for (int P : {2, 3}) {
    TkvPDPage* New = T.Tree->CreatePage(T.Tree->GetCount() + 1, 0, 0, 612, 792);
    Copier.CopyPage(S.Tree->GetPage(P), New->GetDict());
  }
  Copier.Finish();
  // Page 5 stays out, and so does the link to it; the link to page 3 and the widget stay.
  auto* Annots = static_cast<TkvPDArray*>(T.Tree->GetPage(1)->GetDict()->LookUp("Annots"));
  // Three annotations less the link to page 5, so the link to page 3, second in the source, is now
  // at index 0.
  ASSERT_EQ(Annots->GetLength(), 2);
  auto* Link3 = static_cast<TkvPDDictionary*>(Annots->Get(0));
  ASSERT_TRUE(Link3->LookUp("A"));
  EXPECT_EQ(Describe(static_cast<TkvPDDictionary*>(Link3->LookUp("A"))->LookUp("D")),
            "[" + std::to_string(T.Tree->GetPage(2)->GetDict()->GetObjNumber()) + "_0R /Fit]");
  EXPECT_TRUE(static_cast<TkvPDDictionary*>(Annots->Get(1))->LookUp("Subtype")->IsName("Widget"));
}

TEST(PageCopyTest, DuplicateObjectEndsOnLoopsAndLongChains) {
  StoreDoc Src;
  Target T;
  // Objects 1 and 2 refer to each other, 3 refers to itself, and 99 does not exist.
  Src.Obj(1, "<< /Next 2 0 R >>");
  Src.Obj(2, "<< /Next 1 0 R /Arr 3 0 R >>");
  Src.Obj(3, "[1 0 R 3 0 R 99 0 R]");
  // A chain of 20000 objects: copied without deep recursion.
  for (int I = 100; I < 20100; ++I) Src.Obj(I, "<< /Next " + std::to_string(I + 1) + " 0 R >>");
  TkvPDPageCopier C(&Src, &T.Doc, &T.Doc, nullptr);
  TkvPDObjectPtr R = C.DuplicateObject(Src.GetObject(1));
  ASSERT_TRUE(R && R->IsIndirectRef());
  // The loops end because an object already copied is reused through the map from source to target
  // numbers. The missing object 99 is not counted and becomes null in the copied array.
  EXPECT_EQ(C.GetCopiedCount(), 3u);
  auto* Arr = static_cast<TkvPDArray*>(T.Doc.GetObject(C.GetMap().at(3)));
  EXPECT_EQ(Describe(Arr), "[" + std::to_string(R->GetObjNumber()) + "_0R " +
                               std::to_string(Arr->GetObjNumber()) + "_0R null]");
  TkvPDObjectPtr Long = C.DuplicateObject(Src.GetObject(100));
  // Objects 100 to 20099 make 20000. The last one names 20100, which does not exist, so the chain
  // ends there.
  EXPECT_EQ(C.GetCopiedCount(), 3u + 20000u);
  // Asking again gives the same copy and adds nothing, so references met at different times still
  // share one object.
  TkvPDObjectPtr Again = C.DuplicateObject(Src.GetObject(100));
  EXPECT_EQ(Again->GetObjNumber(), Long->GetObjNumber());
  EXPECT_EQ(C.GetCopiedCount(), 3u + 20000u);
}

// Every reference left in the target names an object the target holds, and
// no page of the target is reachable except through the page tree.
void CheckClosed(StoreDoc& D, TkvPDBaseObject* O, int Depth = 0) {
  if (!O || Depth > 300) return;
  // A reference is checked but not followed. This keeps loops between objects from recursing; the
  // caller visits the objects one by one instead.
  if (O->IsIndirectRef()) {
    EXPECT_NE(D.GetObject(O->GetObjNumber()), nullptr) << O->GetObjNumber();
  } else if (O->IsArray()) {
    auto* A = static_cast<TkvPDArray*>(O);
    // GetRefObj hands over the reference itself. Get would resolve it, and the check for a missing
    // object would have nothing to look at.
    for (int32_t I = 0; I < A->GetLength(); ++I) CheckClosed(D, A->GetRefObj(I), Depth + 1);
  } else if (O->IsStream()) {
    CheckClosed(D, static_cast<TkvPDStream*>(O)->GetDict(), Depth + 1);
  } else if (O->IsDict()) {
    auto* Dc = static_cast<TkvPDDictionary*>(O);
    for (int32_t I = 0; I < Dc->GetLength(); ++I) CheckClosed(D, Dc->GetValueRefObj(I), Depth + 1);
  }
}

TEST(PageCopyTest, RandomDamagedSourcesCopyToClosedTargets) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 Rng(2024);
  for (int Run = 0; Run < 150; ++Run) {
    StoreDoc S;
    const int N = 12;
    // Numbers from 3 to 14, each of them stored below. The damage is therefore in the kind of
    // object found: resources may turn out to be a page, or a parent an annotation.
    auto Ref = [&] { return std::to_string(3 + Rng() % N) + " 0 R "; };
    S.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    S.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    for (int I = 3; I < 3 + N; ++I) {
      // Each text leaves its outer dictionary open; the ">>" added when the object is stored
      // closes it.
      std::string T;
      if (I < 6) {
        T = "<< /Type /Page /Parent 2 0 R /Annots [" + Ref() + Ref() + "] /Resources " + Ref();
      } else {
        switch (Rng() % 4) {
          case 0:
            T = "<< /Dest [" + Ref() + "/Fit] /P " + Ref() + "/Parent " + Ref();
            break;
          case 1:
            T = "<< /A << /S /GoTo /D [" + Ref() + "/XYZ 0 0 0] /Next " + Ref() + ">> ";
            break;
          case 2:
            T = "<< /Kids [" + Ref() + Ref() + "] /X [[[ " + Ref() + "]]] ";
            break;
          default:
            T = "<< /Type /Pages /Kids [" + Ref() + "] ";
            break;
        }
      }
      S.Obj(I, T + ">>");
    }
    Target T;
    TkvPDPageCopier C(&S, &T.Doc, &T.Doc, T.Doc.Dict(1));
    TkvPDPageTree Tree(&S, &S, nullptr, S.GetObject(2));
    const std::string Before = Snapshot(S);
    for (int P = 1; P <= Tree.GetCount(); ++P) {
      // Leaves out about half of the pages, so links and other references to pages without a copy
      // turn up often.
      if (Rng() % 2) continue;
      TkvPDPage* New = T.Tree->CreatePage(T.Tree->GetCount() + 1, 0, 0, 612, 792);
      C.CopyPage(Tree.GetPage(P), New->GetDict());
    }
    C.Finish();
    EXPECT_EQ(Snapshot(S), Before);
    for (uint32_t I = 1; I <= T.Doc.Last; ++I) CheckClosed(T.Doc, T.Doc.GetObject(I));
    // A page object outside the tree would make this count larger than the tree's.
    EXPECT_EQ(T.Count("Page"), T.Tree->GetCount());
  }
}

TEST(PageImportTest, InsertMergeAndFieldNamesAcrossSources) {
  Source S1, S2;
  Target T;
  TkvPDCatalog SC1(&S1.Doc, &S1.Doc, nullptr, S1.Doc.GetObject(1));
  TkvPDCatalog SC2(&S2.Doc, &S2.Doc, nullptr, S2.Doc.GetObject(1));
  TkvPDCatalog TC(&T.Doc, &T.Doc, nullptr, T.Doc.GetObject(1));
  TkvPDPageImporter Imp({&T.Doc, &T.Doc, &TC});
  // The last two arguments are the first page and the number of pages. Page 0 does not exist, and
  // three pages from page 4 would reach page 6 of a source with five. Both are refused before the
  // target gets a page.
  EXPECT_FALSE(Imp.InsertPages(0, {&S1.Doc, &S1.Doc, &SC1}, 0, 1));
  EXPECT_FALSE(Imp.InsertPages(0, {&S1.Doc, &S1.Doc, &SC1}, 4, 3));
  EXPECT_EQ(TC.GetPageTree()->GetCount(), 0);
  ASSERT_TRUE(Imp.MergeDocs({&S1.Doc, &S1.Doc, &SC1}));
  // Page 2 of the second source goes first.
  ASSERT_TRUE(Imp.InsertPages(0, {&S2.Doc, &S2.Doc, &SC2}, 2, 1));
  // Comes after both imports, since links and fields of the copied pages are checked below in
  // their final state.
  Imp.Finish();
  TkvPDPageTree* Tree = TC.GetPageTree();
  ASSERT_EQ(Tree->GetCount(), 6);
  // Both sources use the same object numbers. Within a source the image and contents are shared,
  // but a map common to both would mistake the second source's objects for copies already made and
  // leave two streams.
  EXPECT_EQ(T.Count("stream"), 4);  // image and contents per source
  // Both copies of the field "Total" got names of their own.
  std::vector<std::string> Names;
  auto* Fields = static_cast<TkvPDArray*>(
      static_cast<TkvPDDictionary*>(T.Doc.Dict(1)->LookUp("AcroForm"))->LookUp("Fields"));
  for (int32_t I = 0; I < Fields->GetLength(); ++I)
    Names.push_back(Describe(static_cast<TkvPDDictionary*>(Fields->Get(I))->LookUp("T"), true));
  // The merged source came first and took Total_2, the next free name; the second source then had
  // to move on to Total_3.
  EXPECT_EQ(Names, (std::vector<std::string>{"(total)", "(Total_1)", "(Total_2)", "(Total_3)"}));
  // The link of source 1's page 2 (now page 3) to its page 5 (now page 6).
  auto* Annots = static_cast<TkvPDArray*>(Tree->GetPage(3)->GetDict()->LookUp("Annots"));
  EXPECT_EQ(
      Describe(static_cast<TkvPDDictionary*>(Annots->Get(0))->LookupRefObj("Dest")),
      "[" + std::to_string(Tree->GetPage(6)->GetDict()->GetObjNumber()) + "_0R /XYZ i0 i0 i0]");
}

TEST(PageImportTest, StitchAndCopyResource) {
  Target T;
  // Replaces the empty Pages node that Target set up. The pages are reached through the catalog
  // made below, not through T.Tree, which was built on the earlier node.
  T.Doc.Obj(2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>");
  T.Doc.Obj(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 20 0 R >>");
  T.Doc.Obj(11,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [21 0 R] "
            "/Resources << /Font << /F1 30 0 R >> /XObject << /X 31 0 R >> >> >>");
  T.Doc.Obj(20, "<< /Length 1 >>\nstream\nq\nendstream");
  T.Doc.Obj(21, "<< /Length 1 >>\nstream\nQ\nendstream");
  T.Doc.Obj(30, "<< /Type /Font >>");
  T.Doc.Obj(31, "<< /Type /XObject /Subtype /Form /Length 0 >>\nstream\n\nendstream");
  TkvPDCatalog TC(&T.Doc, &T.Doc, nullptr, T.Doc.GetObject(1));
  kvStitchPages({&T.Doc, &T.Doc, &TC}, 1, 2);
  // There is no page 9. The checks below expect just the result of the first call, so this one
  // must change nothing.
  kvStitchPages({&T.Doc, &T.Doc, &TC}, 1, 9);
  TkvPDDictionary* P = T.Doc.Dict(10);
  EXPECT_EQ(Describe(P->LookUp("MediaBox")), "[i0 i0 i612 i792]");
  // The single reference of page 1 becomes an array, and the entries of page 2's array are added
  // to it one by one, not nested. The order matters: page 1 is drawn first.
  EXPECT_EQ(Describe(P->LookupRefObj("Contents")), "[20_0R 21_0R]");
  auto* Res = static_cast<TkvPDDictionary*>(P->LookUp("Resources"));
  ASSERT_TRUE(Res);
  // Page 1 had no resources, so it gets a dictionary with page 2's entries. They still name
  // objects 30 and 31, as nothing needs copying within one document.
  EXPECT_EQ(Describe(Res), "<</Font=<</F1=30_0R>> /XObject=<</X=31_0R>>>>");
}

}  // namespace
}  // namespace vellumo

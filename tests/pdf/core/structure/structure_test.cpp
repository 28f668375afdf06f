// Rectangles, destinations and actions, document information and outlines
// over in-memory documents.
#include <gtest/gtest.h>

#include <random>

#include "pdf/core/document/DocumentTestSupport.h"
#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/document/PDResource.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/core/util/kvMethods.h"

namespace vellumo {
namespace {

using testing::Describe;
using testing::StoreDoc;
using namespace std::string_literals;

// ---- rectangles ----

TEST(RectTest, MirrorsAnIntegerArrayRoundingHalvesToEven) {
  StoreDoc Doc;
  // The rectangle maps elements 0 to 3 to left, top, right and bottom, and its setters write
  // through to this same array.
  auto* A = static_cast<TkvPDArray*>(Doc.Obj(1, "[0 0 612 792]"));
  TkvPDRect R(A);
  EXPECT_EQ(R.GetLeft(), 0);
  EXPECT_EQ(R.GetBottom(), 792);
  // A box of four numbers read from a file is valid.
  EXPECT_TRUE(R.GetIsValid());
  R.SetBottom(500.7);
  EXPECT_TRUE(R.GetIsValid());
  // 2.5 and 3.5 are ties and go to the even neighbour, 2 and 4; rounding halves up would give 3
  // for the first. The elements stay integers, so 500.7 set above is stored as 501.
  R.SetRight(2.5);
  EXPECT_EQ(Describe(A), "[i0 i0 i2 i501]");
  R.SetRight(3.5);
  EXPECT_EQ(Describe(A), "[i0 i0 i4 i501]");
  // With no array behind it, a rectangle starts at -1 and counts as invalid, which tells it apart
  // from a box whose numbers are really 0.
  TkvPDRect Empty;
  EXPECT_EQ(Empty.GetLeft(), -1.0);
  EXPECT_FALSE(Empty.GetIsValid());
  // Element 0 is a usable number. Element 1 is a name and element 3 is absent, so top and bottom
  // both read as 0 instead of failing.
  auto* B = static_cast<TkvPDArray*>(Doc.Obj(2, "[1.5 /x]"));
  TkvPDRect Short(B);
  EXPECT_EQ(Short.GetLeft(), 1.5);
  EXPECT_EQ(Short.GetTop(), 0);
  EXPECT_EQ(Short.GetBottom(), 0);
  EXPECT_FALSE(Short.GetIsValid());  // not four numbers
  Short.SetBottom(9);  // no element 3: only the field changes
  EXPECT_EQ(Describe(B), "[r1.5 /x]");
}

TEST(ResourceTest, CountsNamesAndEntries) {
  StoreDoc Doc;
  // /PPXbj1 has the form of a generated name, so the generator must step round it.
  Doc.Obj(1, "<< /XObject << /Im1 5 0 R /PPXbj1 6 0 R >> >>");
  Doc.Obj(7, "<< /Type /ExtGState >>");
  TkvPDResource R(&Doc, nullptr, Doc.GetObject(1));
  EXPECT_EQ(R.FontCount(), 0);
  EXPECT_EQ(R.XObjectCount(), 2);
  TkvPDResource::SeedResourceNames(3);
  // The names drawn are not added to the resources, so repeats among the 20 are not checked, only
  // their form and the clash with the existing entry.
  for (int I = 0; I < 20; ++I) {
    const std::string N = R.GetResourceName(resXObject);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The digit check below starts at 5, the length of the prefix.
    ASSERT_EQ(N.rfind("PPXbj", 0), 0u);
    EXPECT_NE(N, "PPXbj1");
    EXPECT_EQ(N.find_first_not_of("0123456789", 5), std::string::npos);
  }
  // The dictionary has no /ExtGState yet, so the first call has to create it. The second call with
  // the same name must leave one entry, not two.
  R.AddEntry(resExtGState, "GS1", Doc.GetObject(7));
  R.AddEntry(resExtGState, "GS1", Doc.GetObject(7));
  EXPECT_EQ(R.GStateCount(), 1);
  EXPECT_EQ(Describe(R.LookUp(resExtGState, "GS1")), "<</Type=/ExtGState>>");
}

// ---- destinations ----

// A document with two pages (objects 3 and 4) under the root 2.
struct TwoPages {
  // Doc is declared before Tree so that it is destroyed after it; the tree is built on pointers
  // into the document.
  StoreDoc Doc;
  std::unique_ptr<TkvPDPageTree> Tree;
  TwoPages() {
    // Page 3 has no /MediaBox of its own and depends on this one, 792 high, while page 4 overrides
    // it with a height of 400.
    Doc.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    Doc.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
    Doc.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
    Tree = std::make_unique<TkvPDPageTree>(&Doc, &Doc, nullptr, Doc.GetObject(2));
  }
};

// One destination array with what must be read from it. Page is the 1-based place in the page
// tree, not the object number: object 3 is page 1 and object 4 is page 2.
struct DestCase {
  const char* Array;
  TkvPageDisplayOptions Option;
  // These follow the order of the rectangle's fields, not that of the array. /FitR lists left,
  // bottom, right, top, so "10 20 110 220" becomes L 10, T 220, R 110, B 20.
  double L, T, R, B;
  int Page;  // 0: none
};

TEST(DestinationTest, ReadsEveryFitKindFromArrayAndAction) {
  // Damaged arrays keep whatever can be read. A missing page object still leaves the fit kind, an
  // unknown kind keeps the page but drops its numbers, and absent or null coordinates become 0.
  const DestCase Cases[] = {
      {"[3 0 R /XYZ 100 700 0]", TkvPageDisplayOptions::FitZoom, 100, 700, 0, 0, 1},
      {"[3 0 R /XYZ null null null]", TkvPageDisplayOptions::FitZoom, 0, 0, 0, 0, 1},
      {"[4 0 R /FitR 10 20 110 220]", TkvPageDisplayOptions::FitRect, 10, 220, 110, 20, 2},
      {"[4 0 R /FitBH 500]", TkvPageDisplayOptions::FitBoundingBoxHeight, 0, 500, 0, 0, 2},
      {"[3 0 R /FitV 12.5]", TkvPageDisplayOptions::FitWidth, 12.5, 0, 0, 0, 1},
      {"[3 0 R /Fit]", TkvPageDisplayOptions::FitAll, 0, 0, 0, 0, 1},
      {"[9 0 R /FitB]", TkvPageDisplayOptions::FitBoundingBox, 0, 0, 0, 0, 0},
      {"[3 0 R /Unknown 1 2]", TkvPageDisplayOptions::None, 0, 0, 0, 0, 1},
      {"[3 0 R /FitR 1]", TkvPageDisplayOptions::FitRect, 1, 0, 0, 0, 1},
      {"[]", TkvPageDisplayOptions::None, 0, 0, 0, 0, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Array);
    TwoPages P;
    TkvPDBaseObject* Arr = P.Doc.Obj(10, C.Array);
    TkvPDDestination D(&P.Doc, P.Tree.get(), nullptr, Arr);
    EXPECT_EQ(D.GetDisplayOptions(), C.Option);
    TkvPDRect& R = D.GetRect();
    EXPECT_EQ(R.GetLeft(), C.L);
    EXPECT_EQ(R.GetTop(), C.T);
    EXPECT_EQ(R.GetRight(), C.R);
    EXPECT_EQ(R.GetBottom(), C.B);
    EXPECT_EQ(D.GetPage() ? D.GetPage()->GetPageNum() : 0, C.Page);
    // The same through a go-to action.
    P.Doc.Obj(11, std::string("<< /S /GoTo /D ") + C.Array + " >>");
    // Here the array sits directly inside the action's /D entry, and the destination the action
    // builds from it must agree with the one read on its own above.
    auto A = TkvPDAction::MakeAction(&P.Doc, P.Tree.get(), nullptr, P.Doc.GetObject(11));
    ASSERT_TRUE(A);
    TkvPDDestination* AD = A->GetDestination();
    ASSERT_TRUE(AD);
    EXPECT_EQ(AD->GetDisplayOptions(), C.Option);
    EXPECT_EQ(AD->GetRect().GetTop(), C.T);
    EXPECT_EQ(AD->GetRect().GetBottom(), C.B);
    EXPECT_EQ(AD->GetPage() ? AD->GetPage()->GetPageNum() : 0, C.Page);
  }
}

TEST(DestinationTest, WritingConvertsALocalCopyOnly) {
  TwoPages P;
  // The arguments are left, top, right, bottom, with y measured down from the top of the page, so
  // top 100 is smaller than bottom 300.
  TkvPDRect R(10, 100, 110, 300);
  TkvPDDestination D(P.Tree->GetPage(1), TkvPageDisplayOptions::FitRect, &R);
  // The second pass would show a conversion that leaked into D, because flipping y twice gives the
  // old values back: 792 - 300 = 492 for the bottom and 792 - 100 = 692 for the top, then 300 and
  // 100 again.
  for (int Pass = 0; Pass < 2; ++Pass) {
    auto A = kvMakeDestArray(D, 3, 792, true);
    EXPECT_EQ(Describe(A.get()), "[3_0R /FitR r10 r492 r110 r692]");
  }
  EXPECT_EQ(D.GetRect().GetTop(), 100);
  EXPECT_EQ(D.GetRect().GetBottom(), 300);
}

// ---- actions: one table, read and written ----

struct ActionCase {
  const char* Dict;
  TkvPDActionType Type;
  const char* Written;  // the dictionary kvMakeActionDictionary writes from it
};

// Reduces an action to one string so that the table can compare kinds with different fields. The
// static casts rely on the factory having made the class that matches GetActionType; kinds without
// a case give an empty string.
std::string Summary(TkvPDAction& A) {
  switch (A.GetActionType()) {
    case actionGoToR: {
      auto& R = static_cast<TkvPDGoToRemoteAction&>(A);
      return R.GetFileName() + (R.GetOpenInNewWindow() ? " new" : " same");
    }
    case actionLaunch: {
      auto& L = static_cast<TkvPDLaunchAction&>(A);
      // The separators are written even when a part is empty, so a launch without /P gives "a
      // open" with two spaces.
      return L.GetApplicationToLaunch() + " " + L.GetApplicationParameter() + " " +
             (L.GetLaunchActionType() == ltPrint ? "print" : "open");
    }
    case actionURI: {
      auto& U = static_cast<TkvPDURIAction&>(A);
      return U.GetURI() + (U.GetTrackMousePointer() ? " map" : "");
    }
    case actionJavaScript: return static_cast<TkvPDJavaScriptAction&>(A).GetJavaScript();
    case actionSubmitForm: return static_cast<TkvPDSubmitFormAction&>(A).GetURL();
    default: return "";
  }
}

TEST(ActionTest, ReadsAndWritesEachKind) {
  const struct {
    ActionCase C;
    // The text Summary must return for the action as read, before anything is written.
    const char* Summary;
  } Cases[] = {
      {{"<< /S /GoTo /D [4 0 R /XYZ 10 20 0] >>", actionGoTo,
        "<</Type=/Action /S=/GoTo /D=[4_0R /XYZ r10 r20 r0]>>"},
       ""},
      {{"<< /S /GoToR /F (other.pdf) /D [3 /Fit] /NewWindow true >>", actionGoToR,
        "<</Type=/Action /S=/GoToR /D=[i0 /Fit] /F=(other.pdf) /NewWindow=true>>"},
       "other.pdf new"},
      {{"<< /S /GoToR /F << /Type /Filespec /F (d.pdf) >> /D [0 /Fit] >>", actionGoToR,
        "<</Type=/Action /S=/GoToR /D=[i0 /Fit] /F=(d.pdf) /NewWindow=false>>"},
       "d.pdf same"},
      {{"<< /S /Launch /F (app.exe) /Win << /F (app.exe) /P (-x) /O (print) >> >>", actionLaunch,
        "<</Type=/Action /S=/Launch /NewWindow=false /Win=<</F=(app.exe) /P=(-x) /O=(print)>>>>"},
       "app.exe -x print"},
      {{"<< /S /Launch /F (a) /Win << /O (Print) >> >>", actionLaunch,
        "<</Type=/Action /S=/Launch /NewWindow=false /Win=<</F=(a) /O=(open)>>>>"},
       "a  open"},
      {{"<< /S /URI /URI (https://example.org/a) /IsMap true >>", actionURI,
        "<</Type=/Action /S=/URI /URI=(https://example.org/a) /IsMap=true>>"},
       "https://example.org/a map"},
      {{"<< /S /JavaScript /JS (app.alert\\(1\\)) >>", actionJavaScript,
        "<</Type=/Action /S=/JavaScript /JS=(app.alert(1))>>"},
       "app.alert(1)"},
      {{"<< /S /ResetForm /Fields [] >>", actionResetForm, "<</Type=/Action /S=/ResetForm>>"}, ""},
      {{"<< /S /SubmitForm /F << /FS /URL /F (https://h/s) >> >>", actionSubmitForm,
        "<</Type=/Action /S=/SubmitForm /F=<</FS=/URL /F=(https://h/s)>> /Flags=i0>>"},
       "https://h/s"},
  };
  for (const auto& T : Cases) {
    SCOPED_TRACE(T.C.Dict);
    TwoPages P;
    P.Doc.Obj(20, T.C.Dict);
    auto A = TkvPDAction::MakeAction(&P.Doc, P.Tree.get(), nullptr, P.Doc.GetObject(20));
    ASSERT_TRUE(A);
    EXPECT_EQ(A->GetActionType(), T.C.Type);
    EXPECT_EQ(Summary(*A), T.Summary);
    // The writer builds a new dictionary from the action's fields, stores it as an object and
    // returns its number. Entries the action does not hold, such as /Fields of a form reset, are
    // therefore lost, and defaults such as /NewWindow=false appear. The print operation matches by
    // exact case: "(Print)" is read, and written back, as open.
    const uint32_t N = kvMakeActionDictionary(*A, &P.Doc, &P.Doc, false);
    EXPECT_EQ(Describe(P.Doc.GetObject(N), true), T.C.Written);
  }
}

TEST(ActionTest, FactoryEdgesAndBadType) {
  StoreDoc Doc;
  Doc.Obj(1, "<< /S /Named /N /NextPage >>");
  Doc.Obj(2, "<< /S /ImportData >>");
  Doc.Obj(3, "<< /Type /Action >>");
  Doc.Obj(4, "<< /S (GoTo) >>");
  auto Named = TkvPDAction::MakeAction(&Doc, nullptr, nullptr, Doc.GetObject(1));
  // The cast checks the class because the type says too little: a named action reports actionNone.
  ASSERT_TRUE(dynamic_cast<TkvPDNamedAction*>(Named.get()));
  EXPECT_EQ(Named->GetActionType(), actionNone);
  // The factory returns null for a kind it does not build, for a missing /S and for an /S that is
  // a string instead of a name. Callers have to test the result.
  EXPECT_FALSE(TkvPDAction::MakeAction(&Doc, nullptr, nullptr, Doc.GetObject(2)));
  EXPECT_FALSE(TkvPDAction::MakeAction(&Doc, nullptr, nullptr, Doc.GetObject(3)));
  EXPECT_FALSE(TkvPDAction::MakeAction(&Doc, nullptr, nullptr, Doc.GetObject(4)));
  // Building the object directly skips the factory's checks. The constructor accepts the bad
  // dictionary, and the error comes only when the type is asked for.
  TkvPDAction Raw(&Doc, nullptr, nullptr, Doc.GetObject(4));
  EXPECT_THROW(Raw.GetActionType(), ExBadAction);
}

TEST(ActionTest, SettersReplaceKeysAndEmbeddedTarget) {
  StoreDoc Doc;
  Doc.Obj(1, "<< /S /GoToE /NewWindow false >>");
  TkvPDGoToEmbeddedAction E(&Doc, nullptr, nullptr, Doc.GetObject(1));
  // The dictionary has no /T yet, so the setter must create the target dictionary before it can
  // store the relation /C in it.
  E.SetTargetType(ttChild);
  E.SetOpenInNewWindow(true);
  // Setting twice shows that the key is replaced and not added again. It also keeps its place:
  // /NewWindow still stands before /T, although /T was added first.
  E.SetOpenInNewWindow(true);
  EXPECT_EQ(Describe(Doc.GetObject(1)), "<</S=/GoToE /NewWindow=true /T=<</R=/C>>>>");
  EXPECT_EQ(E.GetTargetType(), ttChild);
  // A named destination cannot be resolved here, as no page tree is given. The action still
  // returns a destination object, but one with no fit kind and no page.
  Doc.Obj(2, "<< /S /GoTo /D /Chapter1 >>");
  TkvPDGoToAction G(&Doc, nullptr, nullptr, Doc.GetObject(2));
  ASSERT_TRUE(G.GetDestination());
  EXPECT_EQ(G.GetDestination()->GetDisplayOptions(), TkvPageDisplayOptions::None);
  EXPECT_EQ(G.GetDestination()->GetPage(), nullptr);
}

TEST(ActionTest, NextChainsEndOnLoops) {
  StoreDoc Doc;
  Doc.Obj(1, "<< /S /URI /URI (a) /Next 2 0 R >>");
  Doc.Obj(2, "<< /S /URI /URI (b) /Next 3 0 R >>");
  Doc.Obj(3, "<< /S /JavaScript /JS (c) /Next 1 0 R >>");
  // The list names the action itself and object 2 twice. The action itself and the repeat are
  // dropped, and object 2's own /Next is not followed into this list, so one entry remains.
  Doc.Obj(4, "<< /S /URI /URI (d) /Next [2 0 R 4 0 R 2 0 R] >>");
  auto A = TkvPDAction::MakeAction(&Doc, nullptr, nullptr, Doc.GetObject(1));
  // The chain is flattened into the first action's list: 1 leads to 2, then 3, and stops where 3
  // points back to 1. That leaves two entries, and the action is not in its own list.
  ASSERT_EQ(A->GetNextActions().size(), 2u);
  EXPECT_EQ(A->GetNextActions()[1]->GetActionType(), actionJavaScript);
  auto B = TkvPDAction::MakeAction(&Doc, nullptr, nullptr, Doc.GetObject(4));
  EXPECT_EQ(B->GetNextActions().size(), 1u);
}

// ---- document information ----

TEST(DocInfoTest, DecodesTextStringsAndKeepsUnicode) {
  StoreDoc Doc;
  // The strings cover three forms: hex with the FEFF mark, plain bytes without a mark, where octal
  // 351 is E9, and a literal whose escapes spell the mark. In /Keywords the bytes 04 1F and 04 40,
  // the last written as "@", give U+041F and U+0440.
  Doc.Obj(1,
          "<< /Title <FEFF0041004200E9> /Author (Caf\\351) /Subject <FEFF65E5672C8A9E> "
          "/Keywords (\\376\\377\\004\\037\\004@) /Producer <616263> "
          "/CreationDate (D:20190307140509+01'00') >>");
  TkvPDDocInfo Info(&Doc, Doc.Dict(1));
  EXPECT_EQ(Info.GetTitle(), u"AB\u00e9");
  EXPECT_EQ(Info.GetAuthor(), u"Caf\u00e9");
  EXPECT_EQ(Info.GetSubject(), u"\u65e5\u672c\u8a9e");
  EXPECT_EQ(Info.GetKeyword(), u"\u041f\u0440");
  EXPECT_EQ(Info.GetProducer(), u"abc");
  // The date comes out as day/month/year without leading zeros, and the +01'00' offset does not
  // shift the time.
  EXPECT_EQ(Info.GetCreateDate(), u"7/3/2019 14:5:9");
  // Keys are matched by exact case, and the output variable is left alone when the key is not
  // found, so a caller's default survives.
  std::u16string V = u"keep";
  Info.GetInfo("title", V);
  EXPECT_EQ(V, u"keep");
  Info.GetInfo("Title", V);
  EXPECT_EQ(V, u"AB\u00e9");
}

TEST(DocInfoTest, SettersReplaceEntries) {
  StoreDoc Doc;
  Doc.Obj(1, "<< /Title (old) /Producer (p) >>");
  TkvPDDocInfo Info(&Doc, Doc.Dict(1));
  // The setter takes text beginning with FEFF as hex digits, so these twelve characters are stored
  // as six bytes, the mark and "AB".
  Info.SetTitle(u"FEFF00410042");
  Info.SetTitle(u"FEFF00410042");
  EXPECT_EQ(Info.GetTitle(), u"AB");
  Info.SetProducer(u"\u0416 producer");
  Info.SetModeDate(u"D:20240102030405Z");
  // The s suffix makes this a std::string of full length. As a plain literal it would end at the
  // first zero byte, in the middle of the title.
  EXPECT_EQ(Describe(Doc.GetObject(1), true),
            "<</Title=(\xFE\xFF\0A\0B) /Producer=(\xFE\xFF\x04\x16\0 \0p\0r\0o\0d\0u\0c\0e\0r) "
            "/ModDate=(D:20240102030405Z)>>"s);
  // A second reader over the same dictionary shows that the values were really stored there and
  // not just remembered by the first.
  TkvPDDocInfo Again(&Doc, Doc.Dict(1));
  EXPECT_EQ(Again.GetTitle(), u"AB");
  EXPECT_EQ(Again.GetProducer(), u"\u0416 producer");
  EXPECT_EQ(Again.GetModeDate(), u"2/1/2024 3:4:5");
}

TEST(DocInfoTest, ViewerPreferences) {
  StoreDoc Doc;
  Doc.Obj(1, "<< /HideToolbar true /FitWindow false >>");
  TkvPDViewerPref P(&Doc, nullptr, Doc.GetObject(1));
  EXPECT_FALSE(P.GetFitWindow());
  EXPECT_TRUE(P.GetHideToolBar());
  EXPECT_FALSE(P.GetCenterWindow());
  P.SetCenterWindow(true);
  P.SetCenterWindow(true);
  // The getters answer from values read at construction, so the object that made the change still
  // says false while a fresh one sees true.
  EXPECT_FALSE(P.GetCenterWindow());
  TkvPDViewerPref Fresh(&Doc, nullptr, Doc.GetObject(1));
  EXPECT_TRUE(Fresh.GetCenterWindow());
  // Two entries at the start plus /CenterWindow make 3; a second copy from the repeated call would
  // make 4.
  EXPECT_EQ(static_cast<TkvPDDictionary*>(Doc.GetObject(1))->GetLength(), 3);
}

// ---- outlines ----

// Checks the links of every item below Root against the wrappers, and that
// each /Count equals what the open items make visible. Returns the visible
// weight of Item's children.
int32_t CheckLinks(StoreDoc& Doc, TkvPDBookmark* Item) {
  TkvPDDictionary* D = Item->GetDict();
  const int32_t N = Item->GetChildCount();
  // Reads the entry without following it, since the test is about which object is pointed at. 0
  // stands for absent or not a reference, which works because no real object has number 0.
  auto RefNum = [](TkvPDDictionary* X, const char* K) -> uint32_t {
    TkvPDBaseObject* R = X ? X->LookupRefObj(K) : nullptr;
    return R && R->IsIndirectRef() ? R->GetObjNumber() : 0;
  };
  if (N == 0) {
    EXPECT_EQ(RefNum(D, "First"), 0u);
    EXPECT_EQ(RefNum(D, "Last"), 0u);
  } else {
    EXPECT_EQ(RefNum(D, "First"), Item->GetChild(0)->GetDict()->GetObjNumber());
    EXPECT_EQ(RefNum(D, "Last"), Item->GetChild(N - 1)->GetDict()->GetObjNumber());
  }
  int32_t Visible = 0;
  for (int32_t I = 0; I < N; ++I) {
    TkvPDBookmark* C = Item->GetChild(I);
    TkvPDDictionary* CD = C->GetDict();
    EXPECT_EQ(C->GetBookmarkIndex(), I);
    EXPECT_EQ(RefNum(CD, "Parent"), D->GetObjNumber());
    EXPECT_EQ(RefNum(CD, "Prev"), I ? Item->GetChild(I - 1)->GetDict()->GetObjNumber() : 0u);
    EXPECT_EQ(RefNum(CD, "Next"), I + 1 < N ? Item->GetChild(I + 1)->GetDict()->GetObjNumber() : 0u);
    // Recursing first gives the number of lines that would show below C if it were open, whatever
    // its own sign says.
    const int32_t Below = CheckLinks(Doc, C);
    const int32_t Count = C->GetCount();
    if (Below == 0) {
      EXPECT_LE(Count, 0);
    } else {
      // The sign of /Count holds the open or closed state and its size the number of lines. A
      // closed item with two leaves has -2, so Below is 2, but it adds only itself to its parent's
      // total.
      EXPECT_EQ(Count > 0 ? Count : -Count, Below);
    }
    Visible += 1 + (Count > 0 ? Count : 0);
  }
  // The root has no line of its own and cannot be closed, so its count must equal the total
  // exactly, sign included.
  if (!Item->GetParent()) {
    EXPECT_EQ(Item->GetCount(), Visible);
  }
  return Visible;
}

TEST(OutlineTest, AddMoveDeleteKeepLinksAndCounts) {
  TwoPages P;
  P.Doc.Obj(30, "<< /Type /Outlines >>");
  TkvPDBookmark Root(&P.Doc, &P.Doc, P.Tree.get(), nullptr, P.Doc.Dict(30));
  EXPECT_FALSE(Root.HasChildren());
  EXPECT_EQ(Root.GetChild(0), nullptr);
  TkvPDOutlineFlag F;
  TkvPDRect R(0, 100, 0, 0);
  TkvPDDestination D(P.Tree->GetPage(2), TkvPageDisplayOptions::FitHeight, &R);
  TkvPDBookmark* A = Root.AddNewChild(u"Chapter 1", &D, F);
  TkvPDBookmark* B = Root.AddNewChild(u"\u0413\u043b\u0430\u0432\u0430 2", &D, F);
  TkvPDBookmark* C = Root.AddNewChild(u"Chapter 3", &D, F);
  ASSERT_TRUE(A && B && C);
  EXPECT_EQ(D.GetRect().GetTop(), 100);  // the caller's destination is untouched
  // The kit takes destinations in page space (y up, as files hold them) and writes them as
  // given; turning a distance from the page's top into page space is the component's work.
  EXPECT_EQ(Describe(A->GetDict()->LookupRefObj("Dest")), "[4_0R /FitH r100]");
  CheckLinks(P.Doc, &Root);
  EXPECT_EQ(Root.GetCount(), 3);
  // Children of B, opened.
  TkvPDBookmark* B1 = B->AddNewChild(u"B.1", &D, F);
  B->AddNewChild(u"B.2", &D, F);
  CheckLinks(P.Doc, &Root);
  EXPECT_EQ(B->GetCount(), -2);  // a new parent starts closed
  EXPECT_EQ(Root.GetCount(), 3);
  // Inserting before B1 moves it from index 0 to 1, and the pointer held here must go on naming
  // the same item.
  B1->AddNewPrev(u"B.0", &D, F);
  EXPECT_EQ(B->GetChild(0)->GetTitle(), u"B.0");
  EXPECT_EQ(B1->GetBookmarkIndex(), 1);
  CheckLinks(P.Doc, &Root);
  A->AddNewNext(u"Chapter 1a", &D, F);
  CheckLinks(P.Doc, &Root);
  EXPECT_EQ(Root.GetCount(), 4);
  // Move B (with its three children) under C.
  TkvPDDictionary* BD = B->GetDict();
  // The order is now Chapter 1, Chapter 1a, B, Chapter 3, so index 2 is B. Once it is gone, index
  // 2 is Chapter 3, which becomes the new parent below.
  ASSERT_TRUE(Root.DeleteChild(2));
  CheckLinks(P.Doc, &Root);
  TkvPDBookmark* Moved = Root.GetChild(2)->AddChild(BD);
  ASSERT_TRUE(Moved);
  EXPECT_EQ(Moved->GetChildCount(), 3);
  EXPECT_EQ(Moved->GetTitle(), u"\u0413\u043b\u0430\u0432\u0430 2");
  CheckLinks(P.Doc, &Root);
  // The first item has nothing before it, so the call reports false and changes nothing that the
  // later checks would see.
  EXPECT_FALSE(Root.GetChild(0)->DeletePrev());
  // Removes Chapter 3 together with the subtree just moved under it, leaving two items.
  ASSERT_TRUE(Root.DeleteChild(2));
  CheckLinks(P.Doc, &Root);
  EXPECT_EQ(Root.GetCount(), 2);
  // The search ignores case: "chapter 1A" finds "Chapter 1a".
  EXPECT_EQ(Root.GetByTitle(u"chapter 1A", otdFullSubtree)->GetTitle(), u"Chapter 1a");
}

TEST(OutlineTest, ReadsTitlesFlagsColorsAndSurvivesLoops) {
  StoreDoc Doc;
  Doc.Obj(1, "<< /Type /Outlines /First 2 0 R /Last 4 0 R /Count 3 >>");
  // This item has /First but neither /Last nor /Count, so its child can be found only by following
  // the links. /F 3 sets both the italic and the bold bit.
  Doc.Obj(2, "<< /Title (\\376\\377\\000A) /Parent 1 0 R /Next 3 0 R /F 3 /C [1 0 0.5] "
             "/First 5 0 R >>");
  Doc.Obj(3, "<< /Title (Caf\\351) /Parent 1 0 R /Prev 2 0 R /Next 4 0 R >>");
  // 4 points back at 2 (a loop), 5 names the root as its child.
  Doc.Obj(4, "<< /Title <FEFF30C630B930C8> /Parent 1 0 R /Prev 3 0 R /Next 2 0 R >>");
  Doc.Obj(5, "<< /Title (child) /Parent 2 0 R /First 1 0 R /Next 5 0 R >>");
  TkvPDBookmark Root(&Doc, &Doc, nullptr, nullptr, Doc.Dict(1));
  // Following /Next gives 2, 3, 4 and then 2 again; an item already taken ends the list, so there
  // are three.
  ASSERT_EQ(Root.GetChildCount(), 3);
  EXPECT_EQ(Root.GetChild(0)->GetTitle(), u"A");
  EXPECT_EQ(Root.GetChild(1)->GetTitle(), u"Caf\u00e9");
  EXPECT_EQ(Root.GetChild(2)->GetTitle(), u"\u30c6\u30b9\u30c8");
  TkvPDOutlineFlag Fl = Root.GetChild(0)->GetFlags();
  EXPECT_TRUE(Fl.Italic && Fl.Bold);
  TkvPDColorValue Col;
  EXPECT_TRUE(Root.GetChild(0)->GetColor(Col));
  EXPECT_EQ(Col.Value[2], 0.5);
  EXPECT_EQ(Root.GetChild(0)->GetChildCount(), 1);
  // Object 5 offers the root as its child and itself as its next sibling. Both were met before, so
  // it has no children and is itself an only child.
  EXPECT_EQ(Root.GetChild(0)->GetChild(0)->GetChildCount(), 0);
  EXPECT_EQ(Root.GetByTitle(u"nothing", otdFullSubtree), nullptr);
  Root.GetChild(1)->SetTitle(u"Ab");
  EXPECT_EQ(Describe(Root.GetChild(1)->GetDict()->LookUp("Title")), "<FEFF00410062>");
  // Object 3 had no /F entry. The setter writes an explicit 0 when neither italic nor bold is set.
  Root.GetChild(1)->SetFlags({false, false, true, false});
  EXPECT_EQ(Describe(Root.GetChild(1)->GetDict()->LookUp("F")), "i0");
}

TEST(OutlineTest, RandomDamagedTreesEnd) {
  // A fixed seed gives the same 200 documents on each run, so a failure can be repeated.
  std::mt19937 Rng(7);
  for (int Run = 0; Run < 200; ++Run) {
    StoreDoc Doc;
    const int N = 2 + static_cast<int>(Rng() % 8);
    for (int I = 1; I <= N; ++I) {
      // The target is any object from 1 to N, including the item itself and the root, so loops and
      // shared children are common.
      auto Ref = [&] { return std::to_string(1 + Rng() % N) + " 0 R"; };
      std::string T = "<< /Title (t" + std::to_string(I) + ")";
      for (const char* K : {"First", "Last", "Next", "Prev", "Parent"})
        if (Rng() % 2) T += std::string(" /") + K + " " + Ref();
      // The count runs from -3 to 3 and has no relation to the links, so the reader cannot rely on
      // it.
      if (Rng() % 3 == 0) T += " /Count " + std::to_string(static_cast<int>(Rng() % 7) - 3);
      Doc.Obj(I, T + " >>");
    }
    TkvPDBookmark Root(&Doc, &Doc, nullptr, nullptr, Doc.Dict(1));
    // Visit everything; add and delete at random.
    std::vector<TkvPDBookmark*> Stack{&Root};
    int Visited = 0;
    while (!Stack.empty()) {
      TkvPDBookmark* B = Stack.back();
      Stack.pop_back();
      ++Visited;
      for (int32_t I = 0; I < B->GetChildCount(); ++I) Stack.push_back(B->GetChild(I));
    }
    // N dictionaries can give at most N items if none is wrapped twice. A higher number means that
    // a loop or a shared child got through.
    EXPECT_LE(Visited, N);
    // The walk is over and its stack is empty, so no pointer into the deleted subtree is used
    // afterwards.
    if (Root.GetChildCount() > 0 && Rng() % 2) Root.DeleteChild(0);
    // The cast gives the null pointer the destination type; the item is added without a
    // destination, on top of whatever damaged links remain.
    Root.AddNewChild(u"new", static_cast<TkvPDDestination*>(nullptr), TkvPDOutlineFlag{});
    // The result is ignored because t3 may not exist or may be out of reach; what matters is that
    // the search ends.
    Root.GetByTitle(u"t3", otdFullSubtree);
  }
}

}  // namespace
}  // namespace vellumo

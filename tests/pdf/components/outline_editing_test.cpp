// Editing outline nodes: siblings added after and before a node, nodes changed in place
// and deleted, each change read back from the saved file in the order qpdf would show.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDOutline.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/CorpusFiles.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

TEST(OutlineEditing, SiblingsAreAddedChangedAndDeleted) {
  if (!std::filesystem::exists(Corpus("11-pages.pdf"))) GTEST_SKIP() << "no corpus";
  TTempDir Dir;
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
    TkvPDFOutline* Root = D.GetBookmarkRoot();
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->AddNext(u"Beside the root", TkvPDFDestination(1, dtFit), {}), nullptr);
    TkvPDFOutline* B = Root->AddChild(u"B", TkvPDFDestination(2, dtFit), {});
    ASSERT_NE(B, nullptr);
    TkvPDFOutline* D4 = B->AddNext(u"D", TkvPDFDestination(4, dtFit), {});
    TkvPDFOutline* A = B->AddPrev(u"A", TkvPDFDestination(1, dtFit), {});
    ASSERT_NE(D4, nullptr);
    ASSERT_NE(A, nullptr);
    D4->AddPrev(u"C", TkvPDFDestination(3, dtFit), {});
    // The wrappers follow the order of the file's outline.
    EXPECT_EQ(Root->GetChild(), A);
    EXPECT_EQ(A->GetNext(), B);
    EXPECT_EQ(B->GetNext()->GetTitle(), u"C");
    EXPECT_EQ(Root->GetLastChild(), D4);
    EXPECT_EQ(D.GetBookMarkAsString(), (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
    // Change B in place, and C through its neighbour D; then delete A (B's previous) and
    // D (C's next).
    B->Modify(u"B2", TkvPDFDestination(7, dtFit), TkvBookmarkAttribute(fsItalic, 0x00FF00));
    D4->ModifyPrev(u"C2", TkvPDFDestination(8, dtFit), {});
    EXPECT_TRUE(B->DeletePrev());
    TkvPDFOutline* C = B->GetNext();
    EXPECT_TRUE(C->DeleteNext());
    EXPECT_FALSE(C->DeleteNext());  // nothing after it now
    EXPECT_FALSE(Root->GetChild()->DeletePrev());
    EXPECT_EQ(D.GetBookMarkAsString(), (std::vector<std::u16string>{u"B2", u"C2"}));
    // A child under C2, then deleted again, leaves C2 without children.
    ASSERT_NE(C->AddChild(u"Under", TkvPDFDestination(9, dtFit), {}), nullptr);
    EXPECT_TRUE(C->DeleteChild());
    EXPECT_FALSE(C->DeleteChild());
    D.SaveToFile(Dir / "o.pdf", false, false);
  }
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Dir / "o.pdf")));
  TkvPDFDocument B;
  ASSERT_TRUE(B.LoadFromFile(Dir / "o.pdf", ""));
  EXPECT_EQ(B.GetBookMarkAsString(), (std::vector<std::u16string>{u"B2", u"C2"}));
  TkvPDFOutline* First = B.GetBookmarkRoot()->GetChild();
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->GetPageNo(), 7);
  EXPECT_TRUE(First->GetBookmark()->GetFlags().Italic);
  EXPECT_EQ(First->GetNext()->GetPageNo(), 8);
  EXPECT_EQ(First->GetNext()->GetChild(), nullptr);
  // qpdf sees the same two items with their pages (from 0: 6 and 7).
  const std::string Json =
      Capture(Tool("qpdf") + " --json=2 --json-key=outlines " + Quote(Dir / "o.pdf") +
              " | python3 -c \"import json,sys\n"
              "for o in json.load(sys.stdin)['outlines']:"
              " print(o['title'], o['destpageposfrom1'], len(o['kids']))\"");
  EXPECT_EQ(Json, "B2 7 0\nC2 8 0\n");
}

// A node's destination reads back from the saved file with its page, display type and
// rectangle, whether the node holds it or its go-to action does; a node without one (a
// web link) has none. The component counts Top from the page's top, made and read alike;
// the file counts it from the bottom (792 points high).
TEST(OutlineEditing, NodesShowTheirDestinations) {
  if (!std::filesystem::exists(Corpus("11-pages.pdf"))) GTEST_SKIP() << "no corpus";
  TTempDir Dir;
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
    TkvPDFOutline* Root = D.GetBookmarkRoot();
    ASSERT_NE(Root, nullptr);
    TkvPDFDestination Xyz(3, dtXYZ);
    Xyz.Left = 72;
    Xyz.Top = 700;
    Xyz.Right = 2;  // the zoom
    ASSERT_NE(Root->AddChild(u"XYZ", Xyz, {}), nullptr);
    TkvPDFDestination FitH(5, dtFitH);
    FitH.Top = 500;
    ASSERT_NE(Root->AddChild(u"FitH", FitH, {}), nullptr);
    TkvPDFGoToAction GoTo(9, dtFit);
    ASSERT_NE(Root->AddChild(u"Action", GoTo, {}), nullptr);
    TkvPDFURIAction Uri("https://example.org/");
    ASSERT_NE(Root->AddChild(u"Web", Uri, {}), nullptr);
    D.SaveToFile(Dir / "d.pdf", false, false);
  }
  // The file holds the rectangle in page space (y up), as qpdf sees it.
  const std::string Dests =
      Capture(Tool("qpdf") + " --json=2 --json-key=outlines " + Quote(Dir / "d.pdf") +
              " | python3 -c \"import json,sys\n"
              "for o in json.load(sys.stdin)['outlines'][:2]:"
              " print(' '.join(str(v) for v in o['dest'][1:]))\"");
  EXPECT_EQ(Dests, "/XYZ 72 92 2\n/FitH 292\n");
  TkvPDFDocument B;
  ASSERT_TRUE(B.LoadFromFile(Dir / "d.pdf", ""));
  TkvPDFOutline* N = B.GetBookmarkRoot()->GetChild();
  ASSERT_NE(N, nullptr);
  auto X = N->GetDestination();
  ASSERT_TRUE(X.has_value());
  EXPECT_EQ(X->PageNo, 3);
  EXPECT_EQ(X->DestinationType, dtXYZ);
  EXPECT_DOUBLE_EQ(X->Left, 72);
  EXPECT_DOUBLE_EQ(X->Top, 700);
  EXPECT_DOUBLE_EQ(X->Right, 2);
  N = N->GetNext();
  auto H = N->GetDestination();
  ASSERT_TRUE(H.has_value());
  EXPECT_EQ(H->PageNo, 5);
  EXPECT_EQ(H->DestinationType, dtFitH);
  EXPECT_DOUBLE_EQ(H->Top, 500);
  N = N->GetNext();
  auto A = N->GetDestination();
  ASSERT_TRUE(A.has_value());
  EXPECT_EQ(A->PageNo, 9);
  EXPECT_EQ(A->DestinationType, dtFit);
  EXPECT_FALSE(N->GetNext()->GetDestination().has_value());
}

// Every way of making a node's destination puts it at one place: added or changed in
// place, as a point, a band or a rectangle, the file holds the page-space values (y up on a
// 792-point page) and the node reads back what it was given, in memory and after saving.
// (A changed node's destination was written as given, so it led to the mirrored place.)
TEST(OutlineEditing, MadeAndChangedDestinationsLandWhereTheySay) {
  if (!std::filesystem::exists(Corpus("11-pages.pdf"))) GTEST_SKIP() << "no corpus";
  struct TCase {
    const char* Title;
    TkvPDFDestinationType Type;
    double Left, Top, Right, Bottom;
    bool ByModify;
    const char* InFile;  // the destination array after the page, as qpdf prints it
  };
  const TCase Cases[] = {
      {"xyz added", dtXYZ, 50, 100, 1.5, 0, false, "/XYZ 50 692 1.5"},
      {"xyz changed", dtXYZ, 50, 100, 1.5, 0, true, "/XYZ 50 692 1.5"},
      {"fith changed", dtFitH, 0, 600, 0, 0, true, "/FitH 192"},
      {"fitr added", dtFitR, 10, 20, 300, 400, false, "/FitR 10 392 300 772"},
      {"fitr changed", dtFitR, 10, 20, 300, 400, true, "/FitR 10 392 300 772"},
      {"fit changed", dtFit, 0, 0, 0, 0, true, "/Fit"},
  };
  TTempDir Dir;
  auto Expect = [](const TkvPDFOutline* N, const TCase& C) {
    SCOPED_TRACE(C.Title);
    ASSERT_NE(N, nullptr);
    auto D = N->GetDestination();
    ASSERT_TRUE(D.has_value());
    EXPECT_EQ(D->PageNo, 4);
    EXPECT_EQ(D->DestinationType, C.Type);
    if (C.Type == dtFit) return;
    EXPECT_DOUBLE_EQ(D->Left, C.Left);
    EXPECT_DOUBLE_EQ(D->Top, C.Top);
    if (C.Type == dtXYZ || C.Type == dtFitR) {
      EXPECT_DOUBLE_EQ(D->Right, C.Right);
    }
    if (C.Type == dtFitR) {
      EXPECT_DOUBLE_EQ(D->Bottom, C.Bottom);
    }
  };
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
    TkvPDFOutline* Root = D.GetBookmarkRoot();
    ASSERT_NE(Root, nullptr);
    for (const TCase& C : Cases) {
      TkvPDFDestination Dest(4, C.Type);
      Dest.Left = C.Left;
      Dest.Top = C.Top;
      Dest.Right = C.Right;
      Dest.Bottom = C.Bottom;
      const std::u16string Title(C.Title, C.Title + std::char_traits<char>::length(C.Title));
      TkvPDFOutline* N =
          C.ByModify ? Root->AddChild(u"x", TkvPDFDestination(2, dtFit), {})
                     : Root->AddChild(Title, Dest, {});
      ASSERT_NE(N, nullptr);
      if (C.ByModify) N->Modify(Title, Dest, {});
      Expect(N, C);  // in memory, before saving
    }
    D.SaveToFile(Dir / "d.pdf", false, false);
  }
  const std::string Dests =
      Capture(Tool("qpdf") + " --json=2 --json-key=outlines " + Quote(Dir / "d.pdf") +
              " | python3 -c \"import json,sys\n"
              "for o in json.load(sys.stdin)['outlines']:"
              " print(o['title'] + ':', ' '.join(str(v) for v in o['dest'][1:]))\"");
  // The file's own bookmarks come first; ours are the last ones.
  std::string Want;
  for (const TCase& C : Cases) Want += std::string(C.Title) + ": " + C.InFile + "\n";
  ASSERT_GE(Dests.size(), Want.size()) << Dests;
  EXPECT_EQ(Dests.substr(Dests.size() - Want.size()), Want);
  TkvPDFDocument B;
  ASSERT_TRUE(B.LoadFromFile(Dir / "d.pdf", ""));
  TkvPDFOutline* N = B.GetBookmarkRoot()->GetLastChild();
  for (size_t I = 1; I < std::size(Cases) && N; ++I) N = N->GetPrev();
  for (const TCase& C : Cases) {
    Expect(N, C);
    if (N) N = N->GetNext();
  }
}

}  // namespace

// Siblings added with an action, and nodes changed to an action (and back to a
// destination), through their neighbours too: each node reads its action back by kind,
// in memory and from the saved file, and the file holds one target per node (/A or /Dest,
// never both) as qpdf shows it.
TEST(OutlineEditing, NodesAreAddedAndChangedWithActionsAndShowThem) {
  if (!std::filesystem::exists(Corpus("11-pages.pdf"))) GTEST_SKIP() << "no corpus";
  TTempDir Dir;
  // What a node's action reads: its kind and the values the kinds keep.
  auto Describe = [](TkvPDFOutline* N) -> std::string {
    if (!N) return "no node";
    TkvPDFAction* A = N->GetAction();
    if (!A) return "none";
    if (auto* R = dynamic_cast<TkvPDFGoToRAction*>(A))
      return "remote " + R->GetFileName() + " " + std::to_string(R->GetPageNo());
    if (auto* G = dynamic_cast<TkvPDFGoToAction*>(A))
      return "goto " + std::to_string(G->GetPageNo()) + " " + std::to_string(G->DestinationType) +
             " " + std::to_string(int(G->Left)) + " " + std::to_string(int(G->Top));
    if (auto* U = dynamic_cast<TkvPDFURIAction*>(A)) return "uri " + U->GetURI();
    if (auto* L = dynamic_cast<TkvPDFLaunchAction*>(A))
      return "launch " + L->GetApplicationToLaunch();
    if (auto* J = dynamic_cast<TkvPDFJavaScriptAction*>(A)) return "js " + J->GetJavaScript();
    return "other";
  };
  // In the outline's order: Go, Web, Script, Remote, Plain.
  const std::vector<std::string> Want = {"goto 6 0 72 100", "uri https://example.org/",
                                         "js app.alert(1);", "remote other.pdf 3", "none"};
  auto Actions = [&](TkvPDFDocument& D) {
    std::vector<std::string> R;
    for (TkvPDFOutline* N = D.GetBookmarkRoot()->GetChild(); N; N = N->GetNext())
      R.push_back(Describe(N));
    return R;
  };
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("11-pages.pdf"), ""));
    TkvPDFOutline* Root = D.GetBookmarkRoot();
    ASSERT_NE(Root, nullptr);
    while (Root->DeleteChild()) {
    }
    TkvPDFOutline* Mid = Root->AddChild(u"Mid", TkvPDFDestination(2, dtFit), {});
    ASSERT_NE(Mid, nullptr);
    EXPECT_EQ(Describe(Mid), "none");
    TkvPDFURIAction Uri("https://example.org/");
    TkvPDFGoToAction GoTo(6, dtXYZ);
    GoTo.Left = 72;
    GoTo.Top = 100;
    TkvPDFGoToAction Nowhere(99, dtFit);  // a page the document does not have
    EXPECT_EQ(Mid->AddNext(u"Nowhere", Nowhere, {}), nullptr);
    EXPECT_EQ(Mid->AddPrev(u"Nowhere", Nowhere, {}), nullptr);
    EXPECT_EQ(Root->AddNext(u"Beside the root", Uri, {}), nullptr);
    TkvPDFOutline* Web = Mid->AddPrev(u"Web", Uri, TkvBookmarkAttribute(fsBold, 0));
    TkvPDFOutline* Go = Web->AddPrev(u"Go", GoTo, {});
    TkvPDFOutline* Last = Mid->AddNext(u"Last", TkvPDFDestination(3, dtFit), {});
    TkvPDFOutline* Tail = Last->AddNext(u"Tail", Uri, {});
    ASSERT_TRUE(Web && Go && Last && Tail);
    // Mid becomes a script (through its neighbour); Last a remote go-to, then a
    // destination, then the remote go-to again (through its neighbour); Tail, an action
    // node, goes back to a destination.
    TkvPDFJavaScriptAction Js;
    Js.SetJavaScript("app.alert(1);");
    Web->ModifyNext(u"Script", Js, {});
    TkvPDFGoToRAction Remote;
    Remote.SetFileName("other.pdf");
    Remote.SetPageNo(3);
    Last->Modify(u"Remote", Remote, {});
    EXPECT_EQ(Describe(Last), "remote other.pdf 3");
    Last->Modify(u"Remote", TkvPDFDestination(5, dtFit), {});
    EXPECT_EQ(Describe(Last), "none");
    EXPECT_EQ(Last->GetPageNo(), 5);
    Tail->ModifyPrev(u"Remote", Remote, {});
    Tail->Modify(u"Plain", TkvPDFDestination(4, dtFit), {});
    // A go-to to a page the document does not have changes the title, not the target.
    Go->Modify(u"Go", Nowhere, {});
    // The caller's actions are its own still: the same one serves twice.
    EXPECT_EQ(Uri.GetURI(), "https://example.org/");
    EXPECT_EQ(Actions(D), Want);
    EXPECT_EQ(D.GetBookMarkAsString(),
              (std::vector<std::u16string>{u"Go", u"Web", u"Script", u"Remote", u"Plain"}));
    EXPECT_EQ(Tail->GetPageNo(), 4);
    EXPECT_EQ(Go->GetPageNo(), 6);
    D.SaveToFile(Dir / "a.pdf", false, false);
  }
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Dir / "a.pdf")));
  // Each item's target entries, by title.
  const std::string Entries =
      Capture(Tool("qpdf") + " --json=2 --json-key=qpdf " + Quote(Dir / "a.pdf") +
              " | python3 -c \"import json,sys\n"
              "objs=json.load(sys.stdin)['qpdf'][1]\n"
              "rows=[]\n"
              "for k,o in objs.items():\n"
              "  v=o.get('value')\n"
              "  if isinstance(v,dict) and '/Title' in v and '/Parent' in v:\n"
              "    rows.append(v['/Title'] + ' ' + ('A' if '/A' in v else '') + "
              "('D' if '/Dest' in v else ''))\n"
              "print(' '.join(sorted(rows)))\"");
  EXPECT_EQ(Entries, "u:Go A u:Plain D u:Remote A u:Script A u:Web A\n");
  TkvPDFDocument B;
  ASSERT_TRUE(B.LoadFromFile(Dir / "a.pdf", ""));
  EXPECT_EQ(Actions(B), Want);
  EXPECT_TRUE(B.GetBookmarkRoot()->GetChild()->GetNext()->GetBookmark()->GetFlags().Bold);
}

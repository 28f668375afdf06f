// Bookmarks read from real files and edited, saved and read back: the oracle
// is qpdf --json, both its outline view (titles, destination pages, nesting,
// open or closed) and its object view of the saved file, where every /First,
// /Last, /Next, /Prev, /Parent and /Count is checked against the others.
// Damaged outlines with loops are read, edited and saved without hanging.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDestination.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "platform/rtl/CodePages.h"
#include "support/JsonReader.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;
using ts::TJson;

std::string CorpusDir() { return std::string(VELLUMO_CORPUS_DIR) + "/qpdf"; }

#define NEED_QPDF() \
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not available"
#define NEED_CORPUS() \
  NEED_QPDF();        \
  if (!ts::fs::exists(CorpusDir())) GTEST_SKIP() << "the qpdf corpus is not available"

// ---- one outline tree, as either side sees it ----

struct TNode {
  std::string Title;
  int Page = 0;  // 1-based destination page, 0 for none
  bool Open = true;
  std::vector<TNode> Kids;
  bool operator==(const TNode&) const = default;
};

void Print(std::ostream& O, const std::vector<TNode>& Kids, int Depth) {
  for (const TNode& N : Kids) {
    O << std::string(static_cast<size_t>(Depth) * 2, ' ') << N.Title << " -> " << N.Page
      << (N.Open ? "" : " (closed)") << "\n";
    Print(O, N.Kids, Depth + 1);
  }
}

void PrintTo(const TNode& N, std::ostream* O) { Print(*O, {N}, 0); }

std::string Show(const std::vector<TNode>& Kids) {
  std::ostringstream O;
  Print(O, Kids, 0);
  return O.str();
}

// Text shifted right by Depth levels (two spaces a level), for trees written out below.
std::string Indent(const std::string& Text, int Depth) {
  std::string R, Pad(static_cast<size_t>(Depth) * 2, ' ');
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) R += Pad + Line + "\n";
  return R;
}

// The bookmark tree of outlines-with-actions.pdf as qpdf shows it, in Show's form, by part.
const char* const kMern =
    "Mern 1.1 -> 11: /Fit -> 12 (closed)\n"
    "  Biherbadem 1.1.1 -> 12: /FitV 100 -> 13 (closed)\n"
    "    Glarpenspliel (A, name) 1.1.1.1 -> 18: /XYZ null null null -> 19\n"
    "    Hagoogamagoogle 1.1.1.2 -> 19: /XYZ null null null -> 20\n"
    "  Gawehwehweh 1.1.2 -> 12: /XYZ null null null -> 13\n"
    "    Jawarnianbvarwash 1.1.2.1 -> 22: /XYZ null null null -> 23\n";
const char* const kSquash =
    "Squash \u00f7\u03c0\u02ac\u00f7 1.2 -> 13: /FitH 792 -> 14\n"
    "  Gabeebeebee (name) 1.2.1 -> 1: /FitR 66 714 180 770 -> 2\n"
    "  Merschqaberschq (A) 1.2.2 -> 0: /XYZ null null null -> 1\n";
const char* const kPotato = "Potato 1 -> 5: /XYZ null null null -> 6\n";
const char* const kSalad = "Salad 2 -> 15: /XYZ 66 756 3 -> 16\n";
const std::string kOriginal = kPotato + Indent(kMern, 1) + Indent(kSquash, 1) + kSalad;

// The outline as qpdf shows it.
std::vector<TNode> FromQpdf(const TJson& Kids) {
  std::vector<TNode> R;
  for (const TJson& K : Kids.Items) {
    TNode N;
    if (const TJson* T = K.Get("title")) N.Title = T->Str;
    if (const TJson* P = K.Get("destpageposfrom1"); P && P->Kind == TJson::Number)
      N.Page = static_cast<int>(P->Num);
    if (const TJson* O = K.Get("open")) N.Open = O->Bool;
    if (const TJson* C = K.Get("kids")) N.Kids = FromQpdf(*C);
    R.push_back(std::move(N));
  }
  return R;
}

std::vector<TNode> QpdfOutline(const std::string& File) {
  // Warnings about damaged links go to the error output; the exit code says
  // only whether there were any.
  const TJson J = ts::TJsonReader::Parse(
      ts::Capture(ts::Tool("qpdf") + " --json --json-key=outlines " + ts::Quote(File)));
  const TJson* O = J.Get("outlines");
  return O ? FromQpdf(*O) : std::vector<TNode>{};
}

// A loaded document with the root bookmark over its /Outlines.
struct TOpened {
  TkvPDDocument Doc;
  TkvPDBookmark* Root = nullptr;  // owned by the catalog; nullptr without /Outlines
  explicit TOpened(const std::string& File) {
    Doc.LoadDocument(File);
    TkvPDBaseObject* O = Doc.GetCatalog()->GetRoot()->LookUp("Outlines");
    if (O && O->IsDict()) Root = Doc.GetBookmarkRoot();
  }
  TkvPDPageTree* Tree() { return Doc.GetCatalog()->GetPageTree(); }
};

// The page a bookmark leads to: its /Dest, else the /D of its GoTo action
// (a named destination is looked up in the catalog, as viewers do).
int DestPage(TOpened& D, TkvPDBookmark* B) {
  TkvPDDestination* Dest = B->GetDestination();
  std::unique_ptr<TkvPDDestination> Named;
  TkvPDAction* A = Dest ? nullptr : B->GetAction();
  if (A && A->GetActionType() == actionGoTo) {
    Dest = A->GetDestination();
    TkvPDBaseObject* V = A->Dict() ? A->Dict()->LookUp("D") : nullptr;
    if (V && (V->IsString() || V->IsName())) {
      const std::string Name =
          V->IsString() ? kvStringEntry(A->Dict(), "D") : static_cast<TkvPDName*>(V)->GetValue();
      for (const TkvPDNamedDestination& N : D.Doc.GetCatalog()->GetNamedDestinations()) {
        if (N.Name != Name) continue;
        TkvPDBaseObject* Arr = N.Dest;
        if (Arr && Arr->IsDict()) Arr = static_cast<TkvPDDictionary*>(Arr)->LookUp("D");
        if (Arr && Arr->IsArray())
          Named = std::make_unique<TkvPDDestination>(D.Doc.GetBaseDoc(), D.Tree(), nullptr, Arr);
        break;
      }
      Dest = Named.get();
    }
  }
  return Dest && Dest->GetPage() ? Dest->GetPage()->GetPageNum() : 0;
}

// The outline as our reader sees it (the mirror holds every item once, so
// the walk ends whatever the file's links say).
std::vector<TNode> Ours(TOpened& D, TkvPDBookmark* B) {
  std::vector<TNode> R;
  for (int32_t I = 0; I < B->GetChildCount(); ++I) {
    TkvPDBookmark* C = B->GetChild(I);
    TNode N;
    N.Title = WideToUtf8(C->GetTitle());
    N.Page = DestPage(D, C);
    N.Open = C->GetCount() >= 0;
    N.Kids = Ours(D, C);
    R.push_back(std::move(N));
  }
  return R;
}

// ---- the links of the saved file, from qpdf's object view ----

struct TObjects {
  const TJson* Table = nullptr;
  const TJson* Value(const TJson* RefOrValue) const {
    if (!RefOrValue || RefOrValue->Kind != TJson::String) return RefOrValue;
    const TJson* O = Table->Get("obj:" + RefOrValue->Str);
    return O ? O->Get("value") : nullptr;
  }
  static std::string Ref(const TJson* D, const char* Key) {
    const TJson* V = D ? D->Get(Key) : nullptr;
    return V && V->Kind == TJson::String ? V->Str : std::string();
  }
  static int Count(const TJson* D) {
    const TJson* V = D ? D->Get("/Count") : nullptr;
    return V && V->Kind == TJson::Number ? static_cast<int>(V->Num) : 0;
  }
};

// Checks the items below the item Ref (value D) and returns what they make
// visible: each child counts once and, when open, with its visible items.
int CheckLinks(const TObjects& Objs, const std::string& Ref, const TJson* D,
               std::set<std::string>& Seen, const std::string& Path) {
  std::vector<std::pair<std::string, const TJson*>> Kids;
  std::string Prev;
  for (const TJson* Link = D->Get("/First"); Link;) {
    const std::string C = Link->Kind == TJson::String ? Link->Str : std::string();
    if (C.empty() || !Seen.insert(C).second) {
      ADD_FAILURE() << Path << ": a link that is no reference or is reached twice: " << C;
      break;
    }
    const TJson* CD = Objs.Value(Link);
    if (!CD || CD->Kind != TJson::Object) {
      ADD_FAILURE() << Path << ": " << C << " is no dictionary";
      break;
    }
    EXPECT_EQ(TObjects::Ref(CD, "/Parent"), Ref) << Path << ": /Parent of " << C;
    EXPECT_EQ(TObjects::Ref(CD, "/Prev"), Prev) << Path << ": /Prev of " << C;
    Kids.emplace_back(C, CD);
    Prev = C;
    Link = CD->Get("/Next");
  }
  EXPECT_EQ(TObjects::Ref(D, "/Last"), Kids.empty() ? std::string() : Kids.back().first)
      << Path << ": /Last";
  int Visible = 0;
  for (const auto& [C, CD] : Kids) {
    const int Below = CheckLinks(Objs, C, CD, Seen, Path + "/" + C);
    const int Count = TObjects::Count(CD);
    if (Below == 0)
      EXPECT_LE(Count, 0) << Path << ": /Count of the leaf " << C;
    else
      EXPECT_EQ(Count < 0 ? -Count : Count, Below) << Path << ": /Count of " << C;
    Visible += 1 + (Count > 0 ? Count : 0);
  }
  return Visible;
}

// The outline links of File are consistent (qpdf's object view); returns the
// number of items.
size_t ExpectConsistentLinks(const std::string& File) {
  const TJson J = ts::TJsonReader::Parse(
      ts::Shell(ts::Tool("qpdf") + " --json --json-key=qpdf " + ts::Quote(File)));
  const TJson* Q = J.Get("qpdf");
  if (!Q || Q->Items.size() < 2) {
    ADD_FAILURE() << "no object table";
    return 0;
  }
  TObjects Objs{&Q->Items[1]};
  const TJson* Trailer = Objs.Table->Get("trailer");
  const TJson* Catalog = Objs.Value(Trailer ? Trailer->Get("value")->Get("/Root") : nullptr);
  const TJson* OutRef = Catalog ? Catalog->Get("/Outlines") : nullptr;
  const TJson* Outlines = Objs.Value(OutRef);
  if (!Outlines) {
    ADD_FAILURE() << "no /Outlines";
    return 0;
  }
  std::set<std::string> Seen;
  const int Visible = CheckLinks(Objs, OutRef->Kind == TJson::String ? OutRef->Str : "", Outlines,
                                 Seen, "Outlines");
  EXPECT_EQ(TObjects::Count(Outlines), Visible) << "/Count of the outline root";
  return Seen.size();
}

void ExpectQpdfClean(const std::string& File) {
  int Status = -1;
  const std::string Out = ts::Capture(ts::Tool("qpdf") + " --check " + ts::Quote(File), &Status);
  EXPECT_EQ(Status, 0) << File << "\n" << Out;
}

void SaveFull(TkvPDDocument& Doc, const std::string& File) {
  TkvPDSaveFlags F;
  F.Full = true;
  Doc.SaveDocument(File, F);
}

// ---- reading ----

TEST(OutlineReadTest, CorpusTreesEqualQpdf) {
  NEED_CORPUS();
  for (const char* Name : {"outlines-with-actions.pdf", "outlines-with-old-root-dests.pdf",
                           "direct-outlines.pdf", "page-labels-and-outlines.pdf",
                           "outlines-split-11-20.pdf", "fax-decode-parms.pdf", "V4-aes.pdf"}) {
    SCOPED_TRACE(Name);
    const std::string File = CorpusDir() + "/" + Name;
    TOpened D(File);
    ASSERT_TRUE(D.Root);
    const std::vector<TNode> Want = QpdfOutline(File);
    ASSERT_FALSE(Want.empty());
    const std::vector<TNode> Got = Ours(D, D.Root);
    EXPECT_EQ(Got, Want) << "ours:\n" << Show(Got) << "qpdf:\n" << Show(Want);
  }
}

// ---- editing and saving ----

TkvPDOutlineFlag NoFlags() { return {}; }

TEST(OutlineSavedTest, AddMoveDeleteAndRetitleShowInTheSavedFile) {
  NEED_CORPUS();
  const std::string In = CorpusDir() + "/outlines-with-actions.pdf";
  ts::TTempDir Tmp;
  const std::string Out = Tmp / "edited.pdf";
  const std::vector<TNode> Before = QpdfOutline(In);
  ASSERT_EQ(Show(Before), kOriginal);
  {
    TOpened D(In);
    ASSERT_TRUE(D.Root);
    TkvPDBookmark& Root = *D.Root;
    ASSERT_EQ(Ours(D, &Root), Before);
    auto Dest = [&](int32_t Page) {
      return std::make_unique<TkvPDDestination>(D.Tree()->GetPage(Page),
                                                TkvPageDisplayOptions::FitAll, nullptr);
    };
    // New items at both ends of the top level and a nested pair.
    auto D3 = Dest(3), D2 = Dest(2), D7 = Dest(7), D8 = Dest(8), D9 = Dest(9);
    ASSERT_TRUE(Root.AddNewChild(u"New last", D3.get(), NoFlags()));
    TkvPDGoToAction GoTo(Dest(6));
    ASSERT_TRUE(Root.AddNewChild(u"By action", &GoTo, NoFlags()));
    ASSERT_TRUE(Root.GetChild(0)->AddNewPrev(u"New first", D2.get(), NoFlags()));
    TkvPDBookmark* Nest = Root.GetChild(1)->AddNewChild(u"Nested", D7.get(), NoFlags());
    ASSERT_TRUE(Nest);
    ASSERT_TRUE(Nest->AddNewChild(u"Nested deeper", D8.get(), NoFlags()));
    ASSERT_TRUE(Nest->AddNewNext(u"Beside nested", D9.get(), NoFlags()));
    // A non-Latin title on an item that came with the file.
    Root.GetChild(2)->SetTitle(u"\u0413\u043b\u0430\u0432\u0430 \u4e8c");
    // Move the first original item (with its subtree) under the last original
    // one, then delete the first child of the moved item.
    TkvPDBookmark* First = Root.GetChild(1);
    const std::vector<TNode> MovedTree = Ours(D, First);
    TkvPDDictionary* Moved = First->GetDict();
    ASSERT_TRUE(Root.DeleteChild(1));
    TkvPDBookmark* NewHome = Root.GetChild(Root.GetChildCount() - 2);
    TkvPDBookmark* M = NewHome->AddChild(Moved);
    ASSERT_TRUE(M);
    EXPECT_EQ(Ours(D, M), MovedTree);
    ASSERT_TRUE(M->DeleteChild(0));
    SaveFull(D.Doc, Out);
  }
  // What the edits must have made, in the terms qpdf shows: Salad retitled, Potato moved
  // under "New last" without its first child (Mern), the new items where they were put;
  // items that got their first child are closed.
  const std::string Expected =
      "New first -> 2\n"
      "\u0413\u043b\u0430\u0432\u0430 \u4e8c -> 16\n"
      "New last -> 3 (closed)\n" +
      Indent(kPotato, 1) + Indent(kSquash, 2) +
      Indent("Nested -> 7 (closed)\n  Nested deeper -> 8\nBeside nested -> 9\n", 2) +
      "By action -> 6\n";

  ExpectQpdfClean(Out);
  const std::vector<TNode> Saved = QpdfOutline(Out);
  EXPECT_EQ(Show(Saved), Expected);
  ExpectConsistentLinks(Out);
  // Our reader reads the saved file as qpdf does.
  TOpened Back(Out);
  ASSERT_TRUE(Back.Root);
  EXPECT_EQ(Ours(Back, Back.Root), Saved);
}

TEST(OutlineSavedTest, CorpusLinksStayConsistentAfterEveryKindOfEdit) {
  NEED_CORPUS();
  const std::string In = CorpusDir() + "/outlines-with-actions.pdf";
  ASSERT_GT(ExpectConsistentLinks(In), 0u);  // the source itself is consistent
  // Each edit and the tree it must leave (the file's tree is Potato {Mern (closed), Squash},
  // Salad; new items lead to page 4). An item without children that gets one is closed:
  // its new children stay hidden until the reader opens it.
  const std::string Mern = Indent(kMern, 1), Squash = Indent(kSquash, 1);
  struct TCase {
    const char* Name;
    std::function<void(TkvPDBookmark&, TkvPDDestination*)> Edit;
    std::string Tree;
  } Cases[] = {
      {"add to an empty item",
       [](TkvPDBookmark& R, TkvPDDestination* D) {
         TkvPDBookmark* Leaf = R.GetChild(1);
         ASSERT_TRUE(Leaf && !Leaf->HasChildren());
         ASSERT_TRUE(Leaf->AddNewChild(u"leaf child", D, NoFlags()));
       },
       kPotato + Mern + Squash +
           "Salad 2 -> 15: /XYZ 66 756 3 -> 16 (closed)\n  leaf child -> 4\n"},
      {"add inside a closed item",
       [](TkvPDBookmark& R, TkvPDDestination* D) {
         TkvPDBookmark* Closed = R.GetChild(0)->GetChild(0);
         ASSERT_TRUE(Closed && Closed->GetCount() < 0);
         ASSERT_TRUE(Closed->GetChild(0)->AddNewNext(u"in closed", D, NoFlags()));
       },
       kPotato +
           Indent("Mern 1.1 -> 11: /Fit -> 12 (closed)\n"
                  "  Biherbadem 1.1.1 -> 12: /FitV 100 -> 13 (closed)\n"
                  "    Glarpenspliel (A, name) 1.1.1.1 -> 18: /XYZ null null null -> 19\n"
                  "    Hagoogamagoogle 1.1.1.2 -> 19: /XYZ null null null -> 20\n"
                  "  in closed -> 4\n"
                  "  Gawehwehweh 1.1.2 -> 12: /XYZ null null null -> 13\n"
                  "    Jawarnianbvarwash 1.1.2.1 -> 22: /XYZ null null null -> 23\n",
                  1) +
           Squash + kSalad},
      {"delete an open item with children",
       [](TkvPDBookmark& R, TkvPDDestination*) {
         ASSERT_GT(R.GetChild(0)->GetCount(), 0);
         ASSERT_TRUE(R.DeleteChild(0));
       },
       kSalad},
      {"delete the last item of a closed item",
       [](TkvPDBookmark& R, TkvPDDestination*) {
         TkvPDBookmark* Closed = R.GetChild(0)->GetChild(0);
         ASSERT_TRUE(Closed->DeleteChild(Closed->GetChildCount() - 1));
       },
       kPotato +
           Indent("Mern 1.1 -> 11: /Fit -> 12 (closed)\n"
                  "  Biherbadem 1.1.1 -> 12: /FitV 100 -> 13 (closed)\n"
                  "    Glarpenspliel (A, name) 1.1.1.1 -> 18: /XYZ null null null -> 19\n"
                  "    Hagoogamagoogle 1.1.1.2 -> 19: /XYZ null null null -> 20\n",
                  1) +
           Squash + kSalad},
      {"delete next and previous",  // Squash after Mern, then Potato before Salad
       [](TkvPDBookmark& R, TkvPDDestination*) {
         TkvPDBookmark* Open = R.GetChild(0);
         ASSERT_GE(Open->GetChildCount(), 2);
         ASSERT_TRUE(Open->GetChild(0)->DeleteNext());
         ASSERT_TRUE(R.GetChild(1)->DeletePrev());
       },
       kSalad},
      {"move an open item into a leaf",
       [](TkvPDBookmark& R, TkvPDDestination*) {
         TkvPDDictionary* Open = R.GetChild(0)->GetDict();
         ASSERT_TRUE(R.DeleteChild(0));
         ASSERT_TRUE(R.GetChild(0)->AddChild(Open));
       },
       "Salad 2 -> 15: /XYZ 66 756 3 -> 16 (closed)\n" + Indent(kPotato + Mern + Squash, 1)},
      {"move a closed item to the top",
       [](TkvPDBookmark& R, TkvPDDestination*) {
         TkvPDBookmark* Parent = R.GetChild(0);
         TkvPDDictionary* Closed = Parent->GetChild(0)->GetDict();
         ASSERT_TRUE(Parent->DeleteChild(0));
         ASSERT_TRUE(R.AddChild(Closed));
       },
       kPotato + Squash + kSalad + kMern},
      {"refuse to move an item under itself",
       [](TkvPDBookmark& R, TkvPDDestination*) {
         TkvPDBookmark* Open = R.GetChild(0);
         EXPECT_EQ(Open->GetChild(0)->AddChild(Open->GetDict()), nullptr);
         EXPECT_EQ(Open->AddChild(R.GetChild(1)->GetDict()), nullptr);  // still linked
       },
       kOriginal},
  };
  ts::TTempDir Tmp;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Out = Tmp / "out.pdf";
    {
      TOpened D(In);
      ASSERT_TRUE(D.Root);
      TkvPDDestination Dest(D.Tree()->GetPage(4), TkvPageDisplayOptions::FitAll, nullptr);
      C.Edit(*D.Root, &Dest);
      if (HasFatalFailure()) return;
      SaveFull(D.Doc, Out);
    }
    ExpectQpdfClean(Out);
    ExpectConsistentLinks(Out);
    const std::vector<TNode> Saved = QpdfOutline(Out);
    EXPECT_EQ(Show(Saved), C.Tree);
    TOpened Back(Out);
    ASSERT_TRUE(Back.Root);
    EXPECT_EQ(Ours(Back, Back.Root), Saved);
  }
}

// ---- damaged outlines ----

using testsupport::BuildPdf;

// A two-page document whose outline items are Items (objects 6, 7, ...);
// object 5 is the outline root with RootKeys.
std::string WithOutline(const std::string& RootKeys, const std::vector<std::string>& Items) {
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Outlines " + RootKeys + " >>"};
  for (const std::string& I : Items) O.push_back("<< " + I + " >>");
  return BuildPdf(O);
}

void Write(const std::string& File, const std::string& Text) {
  ts::WriteFileBytes(File, std::vector<uint8_t>(Text.begin(), Text.end()));
}

// Every title our reader finds below the root, depth first.
std::vector<std::string> Titles(TkvPDBookmark* B) {
  std::vector<std::string> R;
  for (int32_t I = 0; I < B->GetChildCount(); ++I) {
    R.push_back(WideToUtf8(B->GetChild(I)->GetTitle()));
    for (const std::string& T : Titles(B->GetChild(I))) R.push_back(T);
  }
  return R;
}

std::string Join(const std::vector<std::string>& V) {
  std::string R;
  for (const std::string& S : V) R += (R.empty() ? "" : ",") + S;
  return R;
}

TEST(OutlineDamagedTest, LoopsAreReadEditedAndSavedWithoutHanging) {
  NEED_QPDF();
  struct TCase {
    const char* Name;
    std::string Root;
    std::vector<std::string> Items;  // objects 6, 7, 8 ...
    const char* Titles;              // what our reader shows
  } Cases[] = {
      {"/Next comes back to the first item",
       "/First 6 0 R /Last 8 0 R /Count 3",
       {"/Title (a) /Parent 5 0 R /Next 7 0 R", "/Title (b) /Parent 5 0 R /Prev 6 0 R /Next 8 0 R",
        "/Title (c) /Parent 5 0 R /Prev 7 0 R /Next 6 0 R"},
       "a,b,c"},
      {"an item is its own /Next",
       "/First 6 0 R /Last 6 0 R /Count 1",
       {"/Title (a) /Parent 5 0 R /Next 6 0 R /Prev 6 0 R"},
       "a"},
      {"a child's /First names the root",
       "/First 6 0 R /Last 6 0 R /Count 2",
       {"/Title (a) /Parent 5 0 R /First 7 0 R /Last 7 0 R /Count 1",
        "/Title (b) /Parent 6 0 R /First 5 0 R /Last 5 0 R /Count 1"},
       "a,b"},
      {"an item is its own /First",
       "/First 6 0 R /Last 6 0 R /Count 1",
       {"/Title (a) /Parent 5 0 R /First 6 0 R /Last 6 0 R /Count 1"},
       "a"},
      {"two items are each other's child",
       "/First 6 0 R /Last 6 0 R /Count 2",
       {"/Title (a) /Parent 5 0 R /First 7 0 R /Count 1",
        "/Title (b) /Parent 6 0 R /First 6 0 R /Count 1"},
       "a,b"},
      {"the root is its own /First", "/First 5 0 R /Last 5 0 R /Count 1", {}, ""},
      {"links to what is no outline item",
       "/First 6 0 R /Last 9 0 R /Count 99",
       {"/Title (a) /Parent 5 0 R /Next 7 0 R /First 3 0 R", "/Title (b) /Next 42 0 R /First (x)"},
       "a,,b"},  // the page under a is shown as an untitled item, as qpdf shows it
  };
  ts::TTempDir Tmp;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string In = Tmp / "loop.pdf";
    const std::string Out = Tmp / "saved.pdf";
    Write(In, WithOutline(C.Root, C.Items));
    {
      TOpened D(In);
      ASSERT_TRUE(D.Root);
      EXPECT_EQ(Join(Titles(D.Root)), C.Titles);
      EXPECT_EQ(D.Root->GetByTitle(u"not there", otdFullSubtree), nullptr);
      TkvPDDestination Dest(D.Tree()->GetPage(2), TkvPageDisplayOptions::FitAll, nullptr);
      ASSERT_TRUE(D.Root->AddNewChild(u"added", &Dest, NoFlags()));
      EXPECT_EQ(Titles(D.Root).back(), "added");
      SaveFull(D.Doc, Out);
    }
    ExpectQpdfClean(Out);
    // The saved outline reads back, with the new item at the end of the top level.
    TOpened Back(Out);
    ASSERT_TRUE(Back.Root);
    ASSERT_GT(Back.Root->GetChildCount(), 0);
    TkvPDBookmark* Last = Back.Root->GetChild(Back.Root->GetChildCount() - 1);
    EXPECT_EQ(Last->GetTitle(), u"added");
    EXPECT_EQ(DestPage(Back, Last), 2);
    const std::vector<TNode> Q = QpdfOutline(Out);
    ASSERT_FALSE(Q.empty());
    EXPECT_EQ(Q.back().Title, "added");
    EXPECT_EQ(Q.back().Page, 2);
  }
}

TEST(OutlineDamagedTest, CorpusLoopIsReadOnceAndSaved) {
  NEED_CORPUS();
  const std::string In = CorpusDir() + "/outlines-with-loop.pdf";
  ts::TTempDir Tmp;
  const std::string Out = Tmp / "saved.pdf";
  TOpened D(In);
  ASSERT_TRUE(D.Root);
  const std::vector<std::string> T = Titles(D.Root);
  // Every item once: the loop's items are not repeated.
  EXPECT_EQ(std::set<std::string>(T.begin(), T.end()).size(), T.size()) << Join(T);
  EXPECT_FALSE(T.empty());
  SaveFull(D.Doc, Out);
  ExpectQpdfClean(Out);
  TOpened Back(Out);
  ASSERT_TRUE(Back.Root);
  EXPECT_EQ(Titles(Back.Root), T);
}

// A short deterministic run over random outline links: reading, editing and
// saving end, and the saved file passes qpdf --check.
TEST(OutlineDamagedTest, RandomLinksEndAndSave) {
  NEED_QPDF();
  std::mt19937 Rng(20261212);
  ts::TTempDir Tmp;
  for (int Run = 0; Run < 30; ++Run) {
    SCOPED_TRACE(Run);
    const int N = 2 + static_cast<int>(Rng() % 7);
    auto Ref = [&] { return std::to_string(5 + Rng() % (N + 1)) + " 0 R"; };
    std::string Root;
    for (const char* K : {"First", "Last"})
      if (Rng() % 4) Root += std::string(" /") + K + " " + Ref();
    std::vector<std::string> Items;
    for (int I = 0; I < N; ++I) {
      std::string T = "/Title (t" + std::to_string(I) + ")";
      for (const char* K : {"First", "Last", "Next", "Prev", "Parent"})
        if (Rng() % 2) T += std::string(" /") + K + " " + Ref();
      if (Rng() % 3 == 0) T += " /Count " + std::to_string(static_cast<int>(Rng() % 9) - 4);
      Items.push_back(T);
    }
    const std::string In = Tmp / "random.pdf";
    const std::string Out = Tmp / "saved.pdf";
    Write(In, WithOutline(Root, Items));
    {
      TOpened D(In);
      ASSERT_TRUE(D.Root);
      EXPECT_LE(Titles(D.Root).size(), static_cast<size_t>(N));
      if (D.Root->GetChildCount() > 0 && Rng() % 2) D.Root->DeleteChild(0);
      TkvPDDestination Dest(D.Tree()->GetPage(1), TkvPageDisplayOptions::FitAll, nullptr);
      D.Root->AddNewChild(u"new", &Dest, NoFlags());
      SaveFull(D.Doc, Out);
    }
    ExpectQpdfClean(Out);
    TOpened Back(Out);
    ASSERT_TRUE(Back.Root);
    EXPECT_LE(Titles(Back.Root).size(), static_cast<size_t>(N) + 1);
  }
}

}  // namespace
}  // namespace vellumo

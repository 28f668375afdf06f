// Damaged files that the reader recovers: cross-reference chains that loop or
// break, a catalog written directly into the trailer, objects whose closing
// bracket is missing, and a page whose Type was lost. Each case is written
// here byte by byte; saved results are checked with qpdf.
#include <map>

#include "pdf/core/reader/ReaderTestSupport.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "platform/rtl/Random.h"

using namespace vellumo;
using namespace vellumo::testing;

namespace {

// A PDF file put together object by object, with classic sections whose
// rows and trailer each case chooses.
struct TPdfBuilder {
  std::string Bytes = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> Offsets;

  void Obj(int Num, const std::string& Body, bool EndObj = true) {
    Offsets[Num] = Bytes.size();
    Bytes += std::to_string(Num) + " 0 obj\n" + Body + "\n" + (EndObj ? "endobj\n" : "");
  }
  // A section listing Nums (object 0 always, as the free head), with the
  // trailer entries Trailer; returns its offset. Without Close, no
  // startxref follows.
  size_t Section(const std::vector<int>& Nums, const std::string& Trailer, bool Close = true) {
    const size_t At = Bytes.size();
    Bytes += "xref\n0 1\n0000000000 65535 f \n";
    for (int N : Nums) {
      char Row[32];
      std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", Offsets.at(N));
      Bytes += std::to_string(N) + " 1\n" + Row;
    }
    Bytes += "trailer\n<< " + Trailer + " >>\n";
    if (Close) Bytes += "startxref\n" + std::to_string(At) + "\n%%EOF\n";
    return At;
  }
};

void AddContent(TPdfBuilder& B, int Num, const std::string& Text) {
  const std::string Content = "BT /F1 12 Tf (" + Text + ") Tj ET";
  B.Obj(Num,
        "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
}

// Catalog 1, page tree 2, page 3 with the content stream 4 saying Text.
void AddOnePageDocument(TPdfBuilder& B, const std::string& Text) {
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  AddContent(B, 4, Text);
}

// The decoded content of page Page.
std::string PageText(TkvPDDocument& D, int32_t Page) {
  TkvPDDictionary* P = D.GetPageBaseObject(Page);
  TkvPDBaseObject* C = P ? P->LookUp("Contents") : nullptr;
  if (!C || !C->IsStream()) return "<no content>";
  return static_cast<TkvPDStream*>(C)->ReadAll();
}

struct TLoaded {
  std::unique_ptr<TMemoryStream> Mem;
  TkvPDDocument Doc;
  explicit TLoaded(const std::string& Bytes)
      : Mem(std::make_unique<TMemoryStream>(std::vector<uint8_t>(Bytes.begin(), Bytes.end()))) {
    Doc.LoadDocument(Mem.get(), false, false);
  }
  TkvPDXRef* XRef() { return Doc.GetBaseDoc()->GetXRef(); }
};

// An original file (content "old") and an update replacing the content
// (content "new") whose trailer's Prev is PrevText, with "@" standing for
// the update's own offset and "#" for the original section's.
std::string UpdatedFileWithPrev(const std::string& PrevText) {
  TPdfBuilder B;
  AddOnePageDocument(B, "old");
  const size_t First = B.Section({1, 2, 3, 4}, "/Size 5 /Root 1 0 R");
  AddContent(B, 4, "new");
  const size_t Own = B.Bytes.size();
  std::string Prev = PrevText;
  for (size_t At; (At = Prev.find('@')) != std::string::npos;)
    Prev.replace(At, 1, std::to_string(Own));
  for (size_t At; (At = Prev.find('#')) != std::string::npos;)
    Prev.replace(At, 1, std::to_string(First));
  B.Section({4}, "/Size 5 /Root 1 0 R /Prev " + Prev);
  return B.Bytes;
}

// Saves Doc in full to the scratch file Name and checks that qpdf finds the
// file sound with Pages pages.
void ExpectQpdfReadsFullSave(TkvPDDocument& Doc, const std::string& Name, int Pages) {
  const std::string Out = SaveFullToTemp(Doc, Name);
  EXPECT_EQ(QpdfCheckStatus(Out), 0);
  EXPECT_EQ(QpdfPageCount(Out), Pages);
  std::remove(Out.c_str());
}

}  // namespace

// An update whose Prev is no way back to the older section: the chain stops
// where it is broken, and the objects only the lost sections list are found
// by the rebuild, the newest definition winning.
TEST(RecoverChain, BrokenPrevFindsTheLostSections) {
  for (const char* Prev : {"@", "[#]", "(#)", "/Prev", "# 0 R", "-5"}) {
    SCOPED_TRACE(Prev);
    TLoaded L(UpdatedFileWithPrev(Prev));
    EXPECT_EQ(L.Doc.PageCount(), 1);
    EXPECT_EQ(PageText(L.Doc, 1), "BT /F1 12 Tf (new) Tj ET");
    EXPECT_EQ(L.XRef()->GetRebuildCount(), 1);
  }
}

// The same update with a sound Prev reads both sections without a rebuild.
TEST(RecoverChain, SoundPrevNeedsNoRebuild) {
  TLoaded L(UpdatedFileWithPrev("#"));
  EXPECT_EQ(L.Doc.PageCount(), 1);
  EXPECT_EQ(PageText(L.Doc, 1), "BT /F1 12 Tf (new) Tj ET");
  EXPECT_EQ(L.XRef()->GetRebuildCount(), 0);
  EXPECT_TRUE(L.XRef()->GetOk());
}

// A chain that loops after every object was listed keeps what it read: no
// rebuild is needed to open the document.
TEST(RecoverChain, LoopAfterCompleteSectionKeepsWhatWasRead) {
  TPdfBuilder B;
  AddOnePageDocument(B, "only");
  const size_t Own = B.Bytes.size();
  B.Section({1, 2, 3, 4}, "/Size 5 /Root 1 0 R /Prev " + std::to_string(Own));
  TLoaded L(B.Bytes);
  EXPECT_FALSE(L.XRef()->GetOk());
  EXPECT_EQ(L.Doc.PageCount(), 1);
  EXPECT_EQ(PageText(L.Doc, 1), "BT /F1 12 Tf (only) Tj ET");
  EXPECT_EQ(L.XRef()->GetRebuildCount(), 0);
}

// Two sections whose Prev entries point at each other: reading ends, and
// every object is found.
TEST(RecoverChain, TwoSectionsPointingAtEachOther) {
  TPdfBuilder B;
  AddOnePageDocument(B, "old");
  const size_t First = B.Bytes.size();
  // The first section's Prev names the second, which follows it: its offset
  // is known once the first is written with a placeholder of fixed width.
  B.Section({1, 2, 3}, "/Size 5 /Root 1 0 R /Prev 0000000000", false);
  AddContent(B, 4, "new");
  const size_t Second = B.Section({4}, "/Size 5 /Root 1 0 R /Prev " + std::to_string(First));
  char Width[16];
  std::snprintf(Width, sizeof Width, "%010zu", Second);
  B.Bytes.replace(B.Bytes.find("/Prev 0000000000"), 16, std::string("/Prev ") + Width);
  TLoaded L(B.Bytes);
  EXPECT_EQ(L.Doc.PageCount(), 1);
  EXPECT_EQ(PageText(L.Doc, 1), "BT /F1 12 Tf (new) Tj ET");
}

// A trailer whose Root is the catalog dictionary itself: the catalog gets an
// object number of its own, and a full save refers to it.
TEST(RecoverRoot, DirectCatalogIsAcceptedAndSaved) {
  for (bool Damaged : {false, true}) {
    SCOPED_TRACE(Damaged ? "found by the rebuild" : "sound table");
    TPdfBuilder B;
    B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    AddContent(B, 4, "direct");
    B.Section({2, 3, 4}, "/Size 5 /Root << /Type /Catalog /Pages 2 0 R >>", !Damaged);
    TLoaded L(B.Bytes);
    EXPECT_EQ(L.XRef()->GetRebuildCount(), Damaged ? 1 : 0);
    TkvPDBaseDoc* Base = L.Doc.GetBaseDoc();
    TkvPDDictionary* Root = Base->GetDocRoot();
    ASSERT_NE(Root, nullptr);
    EXPECT_FALSE(Root->IsDirect());
    EXPECT_GE(Root->GetObjNumber(), 5u);
    EXPECT_EQ(Base->GetObject(Root->GetObjNumber()), Root);
    EXPECT_EQ(L.Doc.PageCount(), 1);
    EXPECT_EQ(PageText(L.Doc, 1), "BT /F1 12 Tf (direct) Tj ET");
    if (!HaveQpdf()) continue;
    ExpectQpdfReadsFullSave(L.Doc, Damaged ? "direct_root_damaged" : "direct_root", 1);
  }
}

// Objects whose closing brackets (and endobj) are missing end where the next
// object or the trailer begins; the rebuild still finds everything after.
TEST(RecoverSyntax, UnclosedObjectsEndAtTheNextObject) {
  TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /MediaBox [0 0 300 400", false);
  AddContent(B, 4, "after");
  B.Obj(5, "<< /Unclosed [1 2", false);
  B.Bytes += "trailer\n<< /Size 6 /Root 1 0 R >>\n%%EOF\n";
  TLoaded L(B.Bytes);
  ASSERT_EQ(L.Doc.PageCount(), 1);
  EXPECT_EQ(PageText(L.Doc, 1), "BT /F1 12 Tf (after) Tj ET");
  TkvPDBaseObject* Box = L.Doc.GetPageBaseObject(1)->LookUp("MediaBox");
  ASSERT_TRUE(Box && Box->IsArray());
  EXPECT_EQ(static_cast<TkvPDArray*>(Box)->GetLength(), 4);
  TkvPDBaseObject* Five = L.Doc.GetBaseDoc()->GetObject(5);
  ASSERT_TRUE(Five && Five->IsDict());
  if (!HaveQpdf()) return;
  ExpectQpdfReadsFullSave(L.Doc, "unclosed", 1);
}

// A leaf of the page tree that lost its Type (and has no Contents) is still
// a page, and is named one again; a kid of another Type is not a page.
TEST(RecoverPages, LeafWithoutTypeIsAPage) {
  TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  B.Obj(3, "<< /MediaBox [0 0 100 100] /Parent 2 0 R >>");
  B.Obj(4, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
  B.Obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  B.Section({1, 2, 3, 4, 5}, "/Size 6 /Root 1 0 R");
  TLoaded L(B.Bytes);
  ASSERT_EQ(L.Doc.PageCount(), 2);
  EXPECT_EQ(L.Doc.GetPageBaseObject(1)->GetObjNumber(), 3u);
  EXPECT_TRUE(L.Doc.GetPageBaseObject(1)->IsDict("Page"));
  EXPECT_EQ(L.Doc.GetPageBaseObject(2)->GetObjNumber(), 5u);
  if (!HaveQpdf()) return;
  ExpectQpdfReadsFullSave(L.Doc, "typeless_page", 2);
}

namespace {

TkvMemoryStream* MemStream(const std::string& Bytes) {
  auto* M = new TMemoryStream(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  return new TkvMemoryStream(M, 0, 0, false, true);
}

std::string Kind(const TkvPDBaseObject* O) {
  if (!O) return "nil";
  if (O->IsArray())
    return "array " + std::to_string(static_cast<const TkvPDArray*>(O)->GetLength());
  if (O->IsDict())
    return "dict " + std::to_string(static_cast<const TkvPDDictionary*>(O)->GetLength());
  if (O->IsInteger()) return std::to_string(static_cast<const TkvPDInteger*>(O)->GetValue());
  if (O->IsIndirectRef()) return "ref " + std::to_string(O->GetObjNumber());
  if (O->IsCommand()) return "cmd " + static_cast<const TkvPDCommand*>(O)->Value();
  if (O->IsEOF()) return "eof";
  return "other";
}

}  // namespace

// A container ends at what can only stand between objects; what follows it
// is read as it stands. Well-formed containers are not cut.
TEST(RecoverSyntax, ContainersEndAtObjectBoundaries) {
  struct TCase {
    const char* Text;
    const char* First;
    const char* Next;
  } Cases[] = {
      {"[1 2 3 0 obj", "array 2", "3"},
      {"[1 2 endobj", "array 2", "cmd endobj"},
      {"<< /A 1 /B [5 6 trailer", "dict 2", "cmd trailer"},
      {"<< /A 1 /B 7 0 obj", "dict 1", "7"},
      {"<< /A [1 endstream", "dict 1", "cmd endstream"},
      {"[0 0 xref", "array 2", "cmd xref"},
      {"<< /A startxref", "dict 0", "cmd startxref"},
      {"[1 0 R 2 0 R] 9", "array 2", "9"},
      {"[1 2 % 3 0 obj\n 4] 9", "array 3", "9"},
      {"[0 0 612 792] 9", "array 4", "9"},
      {"[7 8 objective] 9", "array 3", "9"},
      {"<< /Kids [3 0 R] /Count 1 >> 9", "dict 2", "9"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TkvPDParser P(nullptr, std::make_unique<TkvPDLexer>(MemStream(C.Text), true), false);
    TkvPDObjectPtr A = P.GetObject();
    EXPECT_EQ(Kind(A.get()), C.First);
    TkvPDObjectPtr B = P.GetObject();
    EXPECT_EQ(Kind(B.get()), C.Next);
  }
}

// The lexer looks at the next keyword without consuming it, also when the
// keyword lies beyond the bytes it has buffered.
TEST(RecoverSyntax, PeekKeywordConsumesNothing) {
  struct TCase {
    std::string Text;
    bool Match;
  } Cases[] = {
      {" obj 5", true},
      {"\r\n% note\n obj", true},
      {"obj", true},
      {" objx", false},
      {" ob", false},
      {"", false},
      {" 5 obj", false},
      {"(obj)", false},
      {std::string(3000, ' ') + "obj", true},
      {"obj/Name", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text.substr(0, 20));
    TkvPDLexer L(MemStream("12 " + C.Text), true);
    TkvPDObjectPtr First = L.GetObject();
    EXPECT_EQ(L.PeekKeyword("obj"), C.Match);
    // The bytes after the peek are read as if it had not happened.
    TkvPDLexer Fresh(MemStream(C.Text), true);
    for (int I = 0; I < 3; ++I) EXPECT_EQ(Kind(L.GetObject().get()), Kind(Fresh.GetObject().get()));
  }
}

// Truncated and corrupted copies of the damaged fixtures open or fail with
// one of the kit's exceptions; a table of hostile tails, then a seeded random
// run.
TEST(RecoverHostile, DamagedCopiesFailCleanly) {
  std::vector<std::string> Seeds = {UpdatedFileWithPrev("@"), UpdatedFileWithPrev("[#]")};
  {
    TPdfBuilder B;
    B.Obj(1, "<< /Type /Pages /Kids [1 0 R] /Count 1 >>");
    B.Section({1}, "/Size 2 /Root << /Pages 1 0 R >>");
    Seeds.push_back(B.Bytes);  // a direct catalog over a looping tree
  }
  const std::vector<std::string> Tails = {
      "trailer << /Root << /Pages << /Kids [",
      "trailer << /Root 1 0 R /Prev [[[[[[",
      "1 0 obj [ 2 0 obj [ 3 0 obj [",
      "xref\n0 1\n0000000000 65535 f \ntrailer << /Prev 0 /Root 1 0 R >>\nstartxref\n0\n",
      "trailer << /Root << /Pages 7 0 R >> >>\n7 0 obj << /Kids [7 0 R] >>",
  };
  auto Open = [](const std::string& Bytes) {
    try {
      TLoaded L(Bytes);
      const int32_t N = L.Doc.PageCount();
      for (int32_t I = 1; I <= N && I <= 4; ++I) PageText(L.Doc, I);
    } catch (const Exception& E) {
      EXPECT_FALSE(std::string(E.what()).empty());
    }
  };
  for (const std::string& S : Seeds) {
    for (const std::string& T : Tails) Open(S + T);
    for (size_t Cut = 0; Cut < S.size(); Cut += 7) Open(S.substr(0, Cut));
  }
  RandomSeed(20261212);
  for (int Round = 0; Round < 300; ++Round) {
    std::string S = Seeds[RandomBelow(static_cast<uint32_t>(Seeds.size()))];
    for (uint32_t K = 1 + RandomBelow(8); K > 0; --K) {
      const size_t At = RandomBelow(static_cast<uint32_t>(S.size()));
      static const char kBytes[] = "[]<>()/ 0123456789R\n%objendtrailer";
      S[At] = kBytes[RandomBelow(sizeof kBytes - 1)];
    }
    Open(S);
  }
}

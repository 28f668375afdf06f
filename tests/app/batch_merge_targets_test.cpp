// Merge PDF through the batch, on a hand-made input that keeps a form field and whose
// bookmarks and links reach their pages in every way a file may say it: a go-to action, a
// named destination (a string of the Names tree, a name of the Dests dictionary), and
// actions of other kinds. The merged file is read as another reader reads it: pdfinfo
// -rawdates for the document information, qpdf --json for bookmarks and links.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/BatchRun.h"
#include "support/JsonReader.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() { return HaveTool("qpdf") && HaveTool("pdfinfo"); }

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "qpdf/poppler-utils not found"

const char* const kCreated = "D:20261212041254+01'00'";
const char* const kModified = "D:20240103120000Z";

// A 3-page file ("Page 1" .. "Page 3") with a filled text field on page 1, dated by its
// document information. Page 2 is the named destination (chap2) of the Names tree, page 3
// the name /older of the Dests dictionary. Page 1 has two links: /Dest (chap2) and a go-to
// action to /older (object 21, which a bookmark shares). Its bookmarks, in order:
//   "GoTo page 3"        /A go-to, explicit destination on page 3
//   "Named string"       /Dest (chap2)
//   "GoTo named"         /A 21 0 R: go-to /older
//   "GoTo named string"  /A go-to (chap2)
//   "Web"                /A URI, then (/Next) a go-to (chap2)
//   "Next page"          /A Named /NextPage
std::string MakeFormInput(const TTempDir& Dir, const std::string& Name) {
  auto Content = [](int N) {
    const std::string T = "BT /F1 20 Tf 72 700 Td (Page " + std::to_string(N) + ") Tj ET";
    return "<< /Length " + std::to_string(T.size()) + " >>\nstream\n" + T + "\nendstream";
  };
  auto Page = [](int ContentObj, const std::string& Extra) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
           std::to_string(ContentObj) + " 0 R /Resources << /Font << /F1 3 0 R >> >>" + Extra +
           " >>";
  };
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R"
      " /Names << /Dests << /Names [(chap2) [6 0 R /Fit]] >> >>"
      " /Dests << /older [8 0 R /FitH 500] >>"
      " /AcroForm << /Fields [18 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      Page(5, " /Annots [18 0 R 19 0 R 20 0 R]"),
      Content(1),
      Page(7, ""),
      Content(2),
      Page(9, ""),
      Content(3),
      "<< /Type /Outlines /First 11 0 R /Last 16 0 R /Count 6 >>"};
  const std::pair<const char*, const char*> Items[] = {
      {"GoTo page 3", "/A << /S /GoTo /D [8 0 R /XYZ 0 700 0] >>"},
      {"Named string", "/Dest (chap2)"},
      {"GoTo named", "/A 21 0 R"},
      {"GoTo named string", "/A << /S /GoTo /D (chap2) >>"},
      {"Web", "/A << /S /URI /URI (https://example.com/) /Next << /S /GoTo /D (chap2) >> >>"},
      {"Next page", "/A << /S /Named /N /NextPage >>"}};
  for (int I = 0; I < 6; ++I) {
    std::string S =
        "<< /Title (" + std::string(Items[I].first) + ") /Parent 10 0 R " + Items[I].second;
    if (I > 0) S += " /Prev " + std::to_string(10 + I) + " 0 R";
    if (I < 5) S += " /Next " + std::to_string(12 + I) + " 0 R";
    O.push_back(S + " >>");
  }
  O.push_back(std::string("<< /Title <FEFF00C4006E006E> /Producer (hand) /CreationDate (") +
              kCreated + ") /ModDate (" + kModified + ") >>");
  O.push_back(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [72 600 300 630]"
      " /P 4 0 R /F 4 >>");
  O.push_back(
      "<< /Type /Annot /Subtype /Link /Rect [72 500 200 520] /Border [0 0 0] /Dest (chap2) >>");
  O.push_back(
      "<< /Type /Annot /Subtype /Link /Rect [72 450 200 470] /Border [0 0 0]"
      " /A 21 0 R >>");
  O.push_back("<< /S /GoTo /D /older >>");
  std::string Pdf = BuildPdf(O);
  const std::string Root = "/Root 1 0 R >>";
  Pdf.replace(Pdf.rfind(Root), Root.size(), "/Root 1 0 R /Info 17 0 R >>");
  WriteFileBytes(Dir / Name, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return Dir / Name;
}

// The lines of pdfinfo -rawdates that start with Key.
std::string RawInfo(const std::string& File, const std::string& Key) {
  std::istringstream In(Shell(Tool("pdfinfo") + " -rawdates " + Quote(File)));
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind(Key + ":", 0) == 0) {
      const size_t V = Line.find_first_not_of(' ', Key.size() + 1);
      return V == std::string::npos ? std::string() : Line.substr(V);
    }
  return "(none)";
}

// A written file as qpdf --json shows it: its objects, its pages and its outline, with
// destinations followed to their pages the way a viewer follows them.
class TQpdfView {
 public:
  explicit TQpdfView(const std::string& File) {
    FJson = TJsonReader::Parse(Shell(Tool("qpdf") + " --json " + Quote(File)));
    if (const TJson* Q = FJson.Get("qpdf"); Q && Q->Items.size() > 1) FObjects = &Q->Items[1];
    if (const TJson* P = FJson.Get("pages"))
      for (const TJson& Pg : P->Items)
        if (const TJson* Obj = Pg.Get("object")) FPageNumbers[Obj->Str] = ++FPageCount;
  }

  // An object's value (references followed); nullptr for none.
  const TJson* Value(const TJson* V, int Depth = 0) const {
    if (!V || !FObjects || Depth > 16) return V;
    if (V->Kind == TJson::String && V->Str.size() > 4 &&
        V->Str.compare(V->Str.size() - 4, 4, " 0 R") == 0 && V->Str[0] >= '0' && V->Str[0] <= '9') {
      const TJson* O = FObjects->Get("obj:" + V->Str);
      return O ? Value(O->Get("value"), Depth + 1) : nullptr;
    }
    return V;
  }
  const TJson* Entry(const TJson* Dict, const std::string& Key) const {
    const TJson* D = Value(Dict);
    return D ? Value(D->Get(Key)) : nullptr;
  }
  const TJson* Catalog() const {
    const TJson* T = FObjects ? FObjects->Get("trailer") : nullptr;
    return T ? Entry(T->Get("value"), "/Root") : nullptr;
  }

  // The page (from 1) a destination opens: an explicit array, a name (the catalog's
  // /Dests) or a string (the /Names /Dests tree); 0 when it opens none.
  int PageOf(const TJson* Dest) const {
    Dest = Value(Dest);
    if (!Dest) return 0;
    if (Dest->Kind == TJson::String && Dest->Str.rfind("/", 0) == 0)
      return PageOfArray(Entry(Entry(Catalog(), "/Dests"), Dest->Str));
    if (Dest->Kind == TJson::String && Dest->Str.size() > 2 && Dest->Str[1] == ':')
      return PageOfArray(InTree(Entry(Entry(Catalog(), "/Names"), "/Dests"), Dest->Str, 0));
    return PageOfArray(Dest);
  }
  // The page a link or bookmark dictionary opens: its /Dest or its go-to action's /D.
  int PageOpenedBy(const TJson* Item) const {
    if (const TJson* D = Entry(Item, "/Dest")) return PageOf(D);
    const TJson* A = Entry(Item, "/A");
    const TJson* S = Entry(A, "/S");
    return S && S->Str == "/GoTo" ? PageOf(Entry(A, "/D")) : 0;
  }
  // The pages each link of page N (from 1) opens, in /Annots order.
  std::vector<int> LinksOfPage(int N) const {
    std::vector<int> R;
    const TJson* Pages = FJson.Get("pages");
    if (!Pages || N < 1 || N > static_cast<int>(Pages->Items.size())) return R;
    const TJson* Annots = Entry(Pages->Items[N - 1].Get("object"), "/Annots");
    for (size_t I = 0; Annots && I < Annots->Items.size(); ++I) {
      const TJson* A = Value(&Annots->Items[I]);
      const TJson* Sub = Entry(A, "/Subtype");
      if (Sub && Sub->Str == "/Link") R.push_back(PageOpenedBy(A));
    }
    return R;
  }
  // Each bookmark, depth first: its title, the page it opens by itself (0: none), and
  // the kind of its action ("" without one).
  struct TItem {
    std::string Title;
    int Page;
    std::string Action;
    const TJson* Dict;
  };
  std::vector<TItem> Outline() const {
    std::vector<TItem> R;
    if (const TJson* O = FJson.Get("outlines")) Walk(*O, R, 0);
    return R;
  }
  int PageCount() const { return FPageCount; }

 private:
  int PageOfArray(const TJson* A) const {
    A = Value(A);
    if (A && A->Kind == TJson::Object) A = Entry(A, "/D");
    if (!A || A->Kind != TJson::Array || A->Items.empty()) return 0;
    const auto It = FPageNumbers.find(A->Items[0].Str);
    return It == FPageNumbers.end() ? 0 : It->second;
  }
  const TJson* InTree(const TJson* Node, const std::string& Key, int Depth) const {
    Node = Value(Node);
    if (!Node || Depth > 16) return nullptr;
    if (const TJson* Names = Entry(Node, "/Names"))
      for (size_t I = 0; I + 1 < Names->Items.size(); I += 2)
        if (Names->Items[I].Str.substr(2) == Key.substr(2)) return &Names->Items[I + 1];
    if (const TJson* Kids = Entry(Node, "/Kids"))
      for (const TJson& K : Kids->Items)
        if (const TJson* F = InTree(&K, Key, Depth + 1)) return F;
    return nullptr;
  }
  void Walk(const TJson& List, std::vector<TItem>& R, int Depth) const {
    if (Depth > 16) return;
    for (const TJson& I : List.Items) {
      const TJson* Title = I.Get("title");
      const TJson* Dict = Value(I.Get("object"));
      const TJson* S = Entry(Entry(Dict, "/A"), "/S");
      R.push_back({Title ? Title->Str : "", PageOpenedBy(Dict), S ? S->Str : "", Dict});
      if (const TJson* Kids = I.Get("kids")) Walk(*Kids, R, Depth + 1);
    }
  }

  TJson FJson;
  const TJson* FObjects = nullptr;
  std::map<std::string, int> FPageNumbers;
  int FPageCount = 0;
};

class BatchMergeTargets : public TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTools()) return;
    Prepare();
    Options.Page = pgMergePDF;
    Form = MakeFormInput(In, "form.pdf");
    Plain = MakeTextPdf(In, "plain.pdf", 2);
  }
  std::string Merged() const { return Out + "/new_merged.pdf"; }
  std::string Form, Plain;
};

}  // namespace

// The merged file is dated as the first input is, with the PDF dates that input holds
// (that input keeps its form field, so no optimiser rewrites the file afterwards).
TEST_F(BatchMergeTargets, DatesAreTheFirstInputsPdfDates) {
  NEED_TOOLS();
  ASSERT_EQ(RawInfo(Form, "CreationDate"), kCreated);
  ASSERT_EQ(RawInfo(Form, "ModDate"), kModified);
  ASSERT_TRUE(Run->Run({Form, Plain}, Options)) << Host.Text();
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Merged())));
  EXPECT_EQ(RawInfo(Merged(), "CreationDate"), kCreated);
  EXPECT_EQ(RawInfo(Merged(), "ModDate"), kModified);
  EXPECT_EQ(RawInfo(Merged(), "Title"), "\xC3\x84nn");  // "Änn", a UTF-16 text string
  EXPECT_EQ(RawInfo(Merged(), "Form"), "AcroForm");
}

// Every bookmark of both copies of the input opens the page its source opened, shifted by
// the pages before that copy; go-to bookmarks stay go-to actions, others keep their
// actions as they were; and the links of page 1, by named destinations, open their pages
// in both copies (the second copy's names clash with the first's).
TEST_F(BatchMergeTargets, BookmarksAndLinksOpenTheirPages) {
  NEED_TOOLS();
  ASSERT_TRUE(Run->Run({Form, Plain, Form}, Options)) << Host.Text();
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Merged())));
  const TQpdfView M(Merged());
  ASSERT_EQ(M.PageCount(), 8);
  struct TWant {
    const char* Title;
    int Page;  // in the first copy; the second copy's is 5 pages on; 0: opens no page
    const char* Action;
  };
  const TWant Want[] = {{"GoTo page 3", 3, "/GoTo"}, {"Named string", 2, ""},
                        {"GoTo named", 3, "/GoTo"},  {"GoTo named string", 2, "/GoTo"},
                        {"Web", 0, "/URI"},          {"Next page", 0, "/Named"}};
  const std::vector<TQpdfView::TItem> Got = M.Outline();
  ASSERT_EQ(Got.size(), 12u);
  for (int Copy = 0; Copy < 2; ++Copy)
    for (size_t I = 0; I < 6; ++I) {
      const TWant& W = Want[I];
      const TQpdfView::TItem& G = Got[Copy * 6 + I];
      SCOPED_TRACE(std::string(W.Title) + (Copy ? " (second copy)" : ""));
      EXPECT_EQ(G.Title, W.Title);
      EXPECT_EQ(G.Page, W.Page ? W.Page + 5 * Copy : 0);
      EXPECT_EQ(G.Action, W.Action);
    }
  // The explicit go-to keeps its view; the other actions say what they said.
  const TJson* D = M.Entry(M.Entry(Got[0].Dict, "/A"), "/D");
  ASSERT_TRUE(D && D->Items.size() == 5);
  EXPECT_EQ(D->Items[1].Str, "/XYZ");
  EXPECT_EQ(D->Items[3].Num, 700);
  for (int Copy = 0; Copy < 2; ++Copy) {
    SCOPED_TRACE(Copy ? "second copy" : "first copy");
    // Go-tos by name (the action's own or one down its /Next chain) now give the page
    // itself: a name may be renamed in the merged file.
    for (size_t I : {2, 3})
      EXPECT_EQ(M.Entry(M.Entry(Got[Copy * 6 + I].Dict, "/A"), "/D")->Kind, TJson::Array);
    const TJson* Uri = M.Entry(M.Entry(Got[Copy * 6 + 4].Dict, "/A"), "/URI");
    ASSERT_TRUE(Uri);
    EXPECT_EQ(Uri->Str.substr(2), "https://example.com/");
    const TJson* Then = M.Entry(M.Entry(Got[Copy * 6 + 4].Dict, "/A"), "/Next");
    EXPECT_EQ(M.Entry(Then, "/D")->Kind, TJson::Array);
    EXPECT_EQ(M.PageOf(M.Entry(Then, "/D")), 2 + 5 * Copy);
    const TJson* N = M.Entry(M.Entry(Got[Copy * 6 + 5].Dict, "/A"), "/N");
    ASSERT_TRUE(N);
    EXPECT_EQ(N->Str, "/NextPage");
  }
  EXPECT_EQ(M.LinksOfPage(1), (std::vector<int>{2, 3}));
  EXPECT_EQ(M.LinksOfPage(6), (std::vector<int>{7, 8}));
  // Our own reader finds the same pages.
  vellumo::TkvPDFDocument Reader;
  ASSERT_TRUE(Reader.LoadFromFile(Merged(), ""));
  std::vector<int> Pages, WantPages;
  for (const auto& N : Reader.GetBookMarks()) Pages.push_back(N.PageNo);
  for (int Copy = 0; Copy < 2; ++Copy)
    for (const TWant& W : Want) WantPages.push_back(W.Page ? W.Page + 5 * Copy : 0);
  EXPECT_EQ(Pages, WantPages);
}

// Damaged bookmark actions: one that is a page, one that is a number, a go-to whose /Next
// chain runs back to itself and one naming a destination that does not exist. The merge
// ends well and writes a sound file; only real actions are carried, the looping go-to
// opens its page and the unknown name opens none.
TEST_F(BatchMergeTargets, DamagedBookmarkActions) {
  NEED_TOOLS();
  const std::string Content = "BT /F1 20 Tf 72 700 Td (Page) Tj ET";
  const std::string Page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R"
      " /Resources << /Font << /F1 3 0 R >> >> >>";
  std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      Page,
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      Page,
      "<< /Type /Outlines /First 8 0 R /Last 11 0 R /Count 4 >>",
      "<< /Title (Page as action) /Parent 7 0 R /A 4 0 R /Next 9 0 R >>",
      "<< /Title (Number) /Parent 7 0 R /A 5 /Prev 8 0 R /Next 10 0 R >>",
      "<< /Title (Loop) /Parent 7 0 R /A 12 0 R /Prev 9 0 R /Next 11 0 R >>",
      "<< /Title (Missing name) /Parent 7 0 R /A << /S /GoTo /D (nowhere) >> /Prev 10 0 R >>",
      "<< /S /GoTo /D [6 0 R /Fit] /Next 12 0 R >>",
  });
  WriteFileBytes(In / "damaged.pdf", std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  ASSERT_TRUE(Run->Run({Plain, In / "damaged.pdf"}, Options)) << Host.Text();
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Merged())));
  const TQpdfView M(Merged());
  ASSERT_EQ(M.PageCount(), 4);
  const std::vector<TQpdfView::TItem> Got = M.Outline();
  ASSERT_EQ(Got.size(), 4u);
  const std::tuple<const char*, int, const char*> Want[] = {{"Page as action", 0, ""},
                                                            {"Number", 0, ""},
                                                            {"Loop", 4, "/GoTo"},
                                                            {"Missing name", 0, "/GoTo"}};
  for (size_t I = 0; I < 4; ++I) {
    SCOPED_TRACE(std::get<0>(Want[I]));
    EXPECT_EQ(Got[I].Title, std::get<0>(Want[I]));
    EXPECT_EQ(Got[I].Page, std::get<1>(Want[I]));
    EXPECT_EQ(Got[I].Action, std::get<2>(Want[I]));
  }
}

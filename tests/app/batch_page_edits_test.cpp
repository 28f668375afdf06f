// Remove Pages, Extract Pages and Split on a file whose outline, named
// destinations and links point at every page, and on files with page labels
// and links between neighbouring pages; Crop on pages whose media box does
// not start at 0,0. The written files are read back with qpdf (--json,
// --qdf), pdfinfo and pdftoppm.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "support/JsonReader.h"
#include "support/PageLabels.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() {
  return HaveTool("qpdf") && HaveTool("pdfinfo") && HaveTool("pdftoppm") && HaveTool("python3");
}

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or python3 not found"

constexpr int kPages = 8;

// A file of kPages pages, page N showing "Secret text of page N", where every page is the
// target of an outline item, of a name in a two-leaf name tree (nN, strings) and of a key
// of the Dests dictionary (dN). The outline: "Chapter 1" (open) on page 1 with "Page 2" (a
// destination), "Page 3" (a go-to action) and "Named 4" (the name n4) below it; "Chapter 2"
// (closed) on page 5 with "Page 6" (the name d6), "Page 7" and "Page 8". Each page has a
// link to the next page (the last to the first), a link by name (nN) to the previous
// page (the first to the last) and a link by name (d1) to page 1. The file opens on
// page 2.
std::string MakeTargetsPdf(const TTempDir& Dir) {
  auto R = [](int N) { return std::to_string(N) + " 0 R"; };
  auto PageObj = [](int P) { return 4 + 2 * (P - 1); };
  const int FirstLink = 4 + 2 * kPages;
  const int LinksPerPage = 3;
  const int Outlines = FirstLink + LinksPerPage * kPages;
  // Outline objects: root, Chapter 1, Page 2, Page 3, Named 4, Chapter 2, Page 6, Page 7, Page 8.
  auto O = [&](int I) { return Outlines + I; };
  const int TreeRoot = O(9), Leaf1 = TreeRoot + 1, Leaf2 = TreeRoot + 2;

  std::string Dests;
  for (int P = 1; P <= kPages; ++P)
    Dests += "/d" + std::to_string(P) + " [" + R(PageObj(P)) + " /XYZ 0 792 0] ";
  std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines " + R(O(0)) + " /PageMode /UseOutlines" +
          " /Names << /Dests " + R(TreeRoot) + " >> /Dests << " + Dests + ">> /OpenAction [" +
          R(PageObj(2)) + " /Fit] >>",
      "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string Kids;
  for (int P = 1; P <= kPages; ++P) {
    const std::string Text =
        "BT /F1 20 Tf 72 700 Td (Secret text of page " + std::to_string(P) + ") Tj ET";
    Kids += R(PageObj(P)) + " ";
    const int L = FirstLink + LinksPerPage * (P - 1);
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      R(PageObj(P) + 1) + " /Resources << /Font << /F1 3 0 R >> >> /Annots [" +
                      R(L) + " " + R(L + 1) + " " + R(L + 2) + "] >>");
    Objects.push_back("<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text +
                      "\nendstream");
  }
  Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(kPages) + " >>";
  const std::string Link = "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect ";
  for (int P = 1; P <= kPages; ++P) {
    const int Next = P % kPages + 1, Prev = P == 1 ? kPages : P - 1;
    Objects.push_back(Link + "[72 600 200 620] /Dest [" + R(PageObj(Next)) + " /Fit] >>");
    Objects.push_back(Link + "[72 560 200 580] /A << /S /GoTo /D (n" + std::to_string(Prev) +
                      ") >> >>");
    Objects.push_back(Link + "[72 520 200 540] /A << /S /GoTo /D /d1 >> >>");
  }
  auto Item = [&](const std::string& Title, int Parent, int Prev, int Next, const std::string& Rest) {
    std::string S = "<< /Title (" + Title + ") /Parent " + R(Parent);
    if (Prev) S += " /Prev " + R(Prev);
    if (Next) S += " /Next " + R(Next);
    return S + " " + Rest + " >>";
  };
  auto Fit = [&](int P) { return "/Dest [" + R(PageObj(P)) + " /Fit]"; };
  Objects.push_back("<< /Type /Outlines /First " + R(O(1)) + " /Last " + R(O(5)) + " /Count 5 >>");
  Objects.push_back(Item("Chapter 1", O(0), 0, O(5),
                         Fit(1) + " /First " + R(O(2)) + " /Last " + R(O(4)) + " /Count 3"));
  Objects.push_back(Item("Page 2", O(1), 0, O(3), Fit(2)));
  Objects.push_back(Item("Page 3", O(1), O(2), O(4),
                         "/A << /S /GoTo /D [" + R(PageObj(3)) + " /XYZ 0 700 0] >>"));
  Objects.push_back(Item("Named 4", O(1), O(3), 0, "/Dest (n4)"));
  Objects.push_back(Item("Chapter 2", O(0), O(1), 0,
                         Fit(5) + " /First " + R(O(6)) + " /Last " + R(O(8)) + " /Count -3"));
  Objects.push_back(Item("Page 6", O(5), 0, O(7), "/Dest /d6"));
  Objects.push_back(Item("Page 7", O(5), O(6), O(8), Fit(7)));
  Objects.push_back(Item("Page 8", O(5), O(7), 0, Fit(8)));
  auto Leaf = [&](int From, int To) {
    std::string S = "<< /Limits [(n" + std::to_string(From) + ") (n" + std::to_string(To) +
                    ")] /Names [";
    for (int P = From; P <= To; ++P)
      S += "(n" + std::to_string(P) + ") [" + R(PageObj(P)) + " /Fit] ";
    return S + "] >>";
  };
  Objects.push_back("<< /Kids [" + R(Leaf1) + " " + R(Leaf2) + "] >>");
  Objects.push_back(Leaf(1, 4));
  Objects.push_back(Leaf(5, 8));
  const std::string S = BuildPdf(Objects);
  WriteFileBytes(Dir / "targets.pdf", std::vector<uint8_t>(S.begin(), S.end()));
  return Dir / "targets.pdf";
}

// What a reader sees of a written file's page objects, outline (an item without children
// reads open), named destinations, links and open action, as text: every target is the page's position (from 1), or
// "MISSING" with the object when it is no page of the file, or the name it uses.
const char* const kReport = R"PY(
import json, sys
j = json.load(open(sys.argv[1]))
objs = j['qpdf'][1]
def val(ref):
    o = objs.get('obj:' + ref) if isinstance(ref, str) else None
    if o is None: return None
    return o['value'] if 'value' in o else o['stream']['dict']
def res(v): return val(v) if isinstance(v, str) and v.endswith(' R') else v
pages = [p['object'] for p in j['pages']]
pos = {r: i + 1 for i, r in enumerate(pages)}
n = sum(1 for k, o in objs.items() if k.startswith('obj:') and isinstance(o.get('value'), dict)
        and o['value'].get('/Type') == '/Page')
print('page objects', n, 'pages', len(pages))
def dest(d):
    d = res(d)
    if isinstance(d, dict): d = res(d.get('/D'))
    if isinstance(d, list): return str(pos.get(d[0], 'MISSING ' + str(d[0])))
    return str(d)
def outline(items, depth):
    for o in items:
        print('  ' * depth + o['title'], o['destpageposfrom1'], 'open' if o['open'] else 'closed')
        outline(o['kids'], depth + 1)
outline(j['outlines'], 0)
root = res(objs['trailer']['value']['/Root'])
ol = res(root.get('/Outlines'))
print('outline count', ol.get('/Count') if ol else None)
def tree(node, seen):
    node = res(node)
    for k in node.get('/Kids', []):
        tree(k, seen)
    names = res(node.get('/Names', []))
    for i in range(0, len(names) - 1, 2):
        print('name', names[i], dest(names[i + 1]))
names = res(root.get('/Names'))
if names and '/Dests' in names: tree(names['/Dests'], set())
for k, v in sorted((res(root.get('/Dests')) or {}).items()):
    print('dests', k, dest(v))
for i, p in enumerate(pages):
    out = []
    for a in res(val(p).get('/Annots')) or []:
        a = res(a)
        if a.get('/Subtype') != '/Link': continue
        if '/Dest' in a: out.append(dest(a['/Dest']))
        elif '/A' in a: out.append(dest(res(a['/A']).get('/D')))
        else: out.append('none')
    print('links of', i + 1, ' '.join(out))
print('open action', dest(root['/OpenAction']) if '/OpenAction' in root else None)
)PY";

std::string Report(const TTempDir& Dir, const std::string& File) {
  const std::string Script = Dir / "report.py";
  WriteFileBytes(Script, std::vector<uint8_t>(kReport, kReport + std::char_traits<char>::length(kReport)));
  return Capture(Tool("qpdf") + " --json=2 " + Quote(File) + " " + Quote(Dir / "j.json") +
                 " && python3 " + Quote(Script) + " " + Quote(Dir / "j.json"));
}

// The pages whose secret text the file holds anywhere, its streams decoded.
std::vector<int> SecretsIn(const TTempDir& Dir, const std::string& File) {
  const std::string Qdf = Dir / "q.pdf";
  Shell(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(File) + " " + Quote(Qdf));
  const std::vector<uint8_t> B = ReadFileBytes(Qdf);
  const std::string S(B.begin(), B.end());
  std::vector<int> R;
  for (int P = 1; P <= kPages; ++P)
    if (S.find("Secret text of page " + std::to_string(P) + ")") != std::string::npos)
      R.push_back(P);
  return R;
}

// How the labels of the labelled fixture are stored.
enum class TLabelTree {
  Flat,    // in the root's Nums
  Nested,  // in a tree of two levels whose second kid lists the root again among its kids
           // (a loop a reader must not follow forever)
  Odd,     // in the root's Nums, with entries a reader passes over: a negative page index,
           // a value that is no dictionary, a start of 0 (read as 1) and a key without value
};

// Seven pages labelled i, ii, 1, 2, 3, App-A, App-B.
std::string MakeLabelledPdf(const TTempDir& Dir, TLabelTree Kind) {
  std::vector<std::string> Objects = TextPageObjects(7);
  const std::string Front = "0 << /S /r >> 2 << /S /D >>";
  const std::string Appendix = "5 << /S /A /P (App-) >>";
  std::string Labels;
  const bool Tree = Kind == TLabelTree::Nested;
  if (Tree) {
    const size_t Root = Objects.size() + 1;
    auto R = [&](size_t I) { return std::to_string(Root + I) + " 0 R"; };
    Labels = R(0);
    Objects.push_back("<< /Kids [" + R(1) + " " + R(2) + "] >>");
    Objects.push_back("<< /Limits [0 2] /Nums [" + Front + "] >>");
    Objects.push_back("<< /Limits [5 5] /Kids [" + R(3) + " " + R(0) + "] >>");
    Objects.push_back("<< /Limits [5 5] /Nums [" + Appendix + "] >>");
  } else if (Kind == TLabelTree::Odd) {
    Labels = "<< /Nums [-1 << /S /R >> 0 << /S /r >> 2 << /S /D /St 0 >> 3 (x) " + Appendix +
             " 6] >>";
  } else {
    Labels = "<< /Nums [" + Front + " " + Appendix + "] >>";
  }
  Objects[0] = "<< /Type /Catalog /Pages 2 0 R /PageLabels " + Labels + " >>";
  return WritePdf(Dir, Kind == TLabelTree::Flat ? "labels.pdf" : "labeltree.pdf", Objects);
}

// Six pages with links between them: page 1 to page 2 (a destination) and to page 5, page
// 2 back to page 1 (a go-to action), page 3 to page 6, page 4 to page 1 and page 6 to page
// 4; page 5 has none.
std::string MakeLinkedPdf(const TTempDir& Dir) {
  const std::vector<std::vector<int>> Targets = {{2, 5}, {1}, {6}, {1}, {}, {4}};
  auto PageObj = [](int P) { return 3 + P; };
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string Kids;
  std::vector<std::string> Links;
  const size_t FirstLink = 3 + 2 * Targets.size() + 1;
  for (size_t P = 1; P <= Targets.size(); ++P) {
    Kids += std::to_string(PageObj(static_cast<int>(P))) + " 0 R ";
    std::string Annots;
    for (int T : Targets[P - 1]) {
      Annots += std::to_string(FirstLink + Links.size()) + " 0 R ";
      const std::string Dest = "[" + std::to_string(PageObj(T)) + " 0 R /Fit]";
      Links.push_back("<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [72 " +
                      std::to_string(600 - 40 * static_cast<int>(Links.size() % 2)) +
                      " 200 620] " + (P == 2 ? "/A << /S /GoTo /D " + Dest + " >>" : "/Dest " + Dest) +
                      " >>");
    }
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(PageObj(static_cast<int>(P)) + static_cast<int>(Targets.size())) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> /Annots [" + Annots + "] >>");
  }
  for (size_t P = 1; P <= Targets.size(); ++P) {
    const std::string Text = "BT /F1 20 Tf 72 700 Td (Page " + std::to_string(P) + ") Tj ET";
    Objects.push_back("<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text +
                      "\nendstream");
  }
  for (const std::string& L : Links) Objects.push_back(L);
  Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Targets.size()) + " >>";
  const std::string S = BuildPdf(Objects);
  WriteFileBytes(Dir / "links.pdf", std::vector<uint8_t>(S.begin(), S.end()));
  return Dir / "links.pdf";
}

// The "links of" lines of the report: each page's link targets as positions in the file,
// "none" for a link left without a target.
std::string LinkLines(const TTempDir& Dir, const std::string& File) {
  std::istringstream In(Report(Dir, File));
  std::string R, Line;
  while (std::getline(In, Line))
    if (Line.rfind("links of", 0) == 0) R += Line + "\n";
  return R;
}

// The destination names that links of a report lead to (links by name print the name)
// but that the file does not define, in order.
std::vector<std::string> LinksToMissingNames(const std::string& Report) {
  std::istringstream In(Report);
  std::string Line;
  std::set<std::string> Defined;
  std::vector<std::string> Links, Missing;
  while (std::getline(In, Line)) {
    std::istringstream Words(Line);
    std::string First, Second, Word;
    Words >> First >> Second;
    if (First == "name" || First == "dests") Defined.insert(Second);
    if (First != "links") continue;
    Words >> Word;  // the page number
    while (Words >> Word)
      if (Word.rfind("u:", 0) == 0 || Word[0] == '/') Links.push_back(Word);
  }
  for (const std::string& L : Links)
    if (!Defined.count(L)) Missing.push_back(L);
  return Missing;
}

bool QpdfCheck(const std::string& File) {
  return RunQuiet(Tool("qpdf") + " --check " + Quote(File));
}

class BatchPageEdits : public TBatchTest {
 protected:
  void SetUp() override {
    if (HaveTools()) Prepare();
  }
};

}  // namespace

// The source as the report sees it: every page is a target of everything.
TEST_F(BatchPageEdits, TheFixturePointsAtEveryPage) {
  NEED_TOOLS();
  const std::string Src = MakeTargetsPdf(In);
  ASSERT_TRUE(QpdfCheck(Src));
  const std::string R = Report(In, Src);
  EXPECT_NE(R.find("page objects 8 pages 8\n"), std::string::npos) << R;
  EXPECT_NE(R.find("Chapter 2 5 closed\n  Page 6 6 open\n  Page 7 7 open\n  Page 8 8 open\n"),
            std::string::npos)
      << R;
  EXPECT_NE(R.find("name u:n8 8\n"), std::string::npos) << R;
  EXPECT_NE(R.find("links of 8 1 u:n7 /d1\n"), std::string::npos) << R;
  EXPECT_EQ(SecretsIn(In, Src), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Removing pages 2, 3, 5 and 8 leaves pages 1, 4, 6 and 7 and nothing of the others:
// their outline items go (a heading whose page went keeps its title while its children
// stay), so do their names, the links to them and the open action on page 2; the items,
// names and links of the remaining pages keep their titles and targets.
TEST_F(BatchPageEdits, RemovedPagesLeaveNothingBehind) {
  NEED_TOOLS();
  const std::string Src = MakeTargetsPdf(In);
  Options.Page = pgRemovePages;
  Options.RemovePages = "2-3,5,8";
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  const std::string F = Out + "/new_targets.pdf";
  EXPECT_TRUE(QpdfCheck(F));
  EXPECT_EQ(Report(In, F),
            "page objects 4 pages 4\n"
            "Chapter 1 1 open\n"
            "  Named 4 2 open\n"
            "Chapter 2 None closed\n"
            "  Page 6 3 open\n"
            "  Page 7 4 open\n"
            "outline count 3\n"
            "name u:n1 1\n"
            "name u:n4 2\n"
            "name u:n6 3\n"
            "name u:n7 4\n"
            "dests /d1 1\n"
            "dests /d4 2\n"
            "dests /d6 3\n"
            "dests /d7 4\n"
            "links of 1 /d1\n"
            "links of 2 /d1\n"
            "links of 3 4 /d1\n"
            "links of 4 u:n6 /d1\n"
            "open action None\n");
  EXPECT_EQ(SecretsIn(In, F), (std::vector<int>{1, 4, 6, 7}));
}

// A form field whose only widget was on a removed page leaves the form, and a structure
// element that named the page no longer does: neither keeps the page, its content or the
// widget's appearance in the file. The field of the remaining page stays.
TEST_F(BatchPageEdits, RemovedPagesTakeTheirFieldsAlong) {
  NEED_TOOLS();
  auto Widget = [](int Page, const char* Name, int Ap) {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + std::string(Name) +
           ") /Rect [72 600 272 630] /P " + std::to_string(Page) + " 0 R /AP << /N " +
           std::to_string(Ap) + " 0 R >> >>";
  };
  auto Stream = [](const std::string& Dict, const std::string& Data) {
    return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
           "\nendstream";
  };
  const std::string Ap = "/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font "
                         "<< /F1 3 0 R >> >>";
  const std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] >> /StructTreeRoot 12 "
      "0 R >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font "
      "<< /F1 3 0 R >> >> /Annots [8 0 R] >>",
      Stream("", "BT /F1 20 Tf 72 700 Td (Secret text of page 1) Tj ET"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << /Font "
      "<< /F1 3 0 R >> >> /Annots [9 0 R] >>",
      Stream("", "BT /F1 20 Tf 72 700 Td (Secret text of page 2) Tj ET"),
      Widget(4, "kept", 10),
      Widget(6, "gone", 11),
      Stream(Ap, "BT /F1 12 Tf 2 10 Td (Field of page 1) Tj ET"),
      Stream(Ap, "BT /F1 12 Tf 2 10 Td (Field of page 2) Tj ET"),
      "<< /Type /StructTreeRoot /K [13 0 R 14 0 R] >>",
      "<< /Type /StructElem /S /P /P 12 0 R /Pg 4 0 R /K 0 >>",
      "<< /Type /StructElem /S /P /P 12 0 R /Pg 6 0 R /K 0 >>"};
  const std::string S = BuildPdf(Objects);
  const std::string Src = In / "fields.pdf";
  WriteFileBytes(Src, std::vector<uint8_t>(S.begin(), S.end()));
  ASSERT_TRUE(QpdfCheck(Src));
  Options.Page = pgRemovePages;
  Options.RemovePages = "2";
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  const std::string F = Out + "/new_fields.pdf";
  EXPECT_TRUE(QpdfCheck(F));
  EXPECT_NE(Report(In, F).find("page objects 1 pages 1\n"), std::string::npos);
  Shell(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(F) + " " + Quote(In / "q.pdf"));
  const std::vector<uint8_t> B = ReadFileBytes(In / "q.pdf");
  const std::string Text(B.begin(), B.end());
  EXPECT_NE(Text.find("Secret text of page 1)"), std::string::npos);
  EXPECT_NE(Text.find("Field of page 1)"), std::string::npos);
  EXPECT_EQ(Text.find("Secret text of page 2)"), std::string::npos);
  EXPECT_EQ(Text.find("Field of page 2)"), std::string::npos);
  EXPECT_EQ(Text.find("(gone)"), std::string::npos);
  // qpdf lists the fields the form still has.
  const std::string Fields =
      Capture(Tool("qpdf") + " --json=2 --json-key=acroform " + Quote(F) +
              " | python3 -c \"import json,sys\n"
              "for f in json.load(sys.stdin)['acroform']['fields']: print(f['fullname'], f['pageposfrom1'])\"");
  EXPECT_EQ(Fields, "kept 1\n");
}

// Extracted pages and split parts carry only their own pages: no outline item, name or
// link of theirs leads to a page of the source that is not in the part, and no link leads
// by name to a destination the part does not have.
TEST_F(BatchPageEdits, ExtractedAndSplitPartsCarryOnlyTheirPages) {
  NEED_TOOLS();
  const std::string Src = MakeTargetsPdf(In);
  Options.Page = pgExtractPages;
  Options.ExtractOnlyPages = true;
  Options.ExtractPages = "4,6-7";
  Options.ExtractMerge = true;
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  const std::string F = Out + "/new_targets.pdf";
  EXPECT_TRUE(QpdfCheck(F));
  const std::string R = Report(In, F);
  EXPECT_NE(R.find("page objects 3 pages 3\n"), std::string::npos) << R;
  EXPECT_EQ(R.find("MISSING"), std::string::npos) << R;
  EXPECT_EQ(LinksToMissingNames(R), std::vector<std::string>{}) << R;
  EXPECT_EQ(SecretsIn(In, F), (std::vector<int>{4, 6, 7}));

  Clear();
  Options.Page = pgSplitPDF;
  Options.SplitChoice = scListedPages;
  Options.SplitList = "4";
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  const struct {
    const char* Name;
    std::vector<int> Pages;
  } Parts[] = {{"new_targets_1-3.pdf", {1, 2, 3}}, {"new_targets_4-8.pdf", {4, 5, 6, 7, 8}}};
  for (const auto& P : Parts) {
    SCOPED_TRACE(P.Name);
    const std::string Part = Out + "/" + P.Name;
    EXPECT_TRUE(QpdfCheck(Part));
    const std::string PR = Report(In, Part);
    const std::string N = std::to_string(P.Pages.size());
    EXPECT_NE(PR.find("page objects " + N + " pages " + N + "\n"), std::string::npos) << PR;
    EXPECT_EQ(PR.find("MISSING"), std::string::npos) << PR;
    EXPECT_EQ(LinksToMissingNames(PR), std::vector<std::string>{}) << PR;
    EXPECT_EQ(SecretsIn(In, Part), P.Pages);
  }
}

// Crop measures the rectangle from each page's own media box corner (x right, y up, as
// on a page whose box starts at 0,0) and keeps it inside the box. Each page paints a
// black square 50..100 points from its box corner; the 40,40 400x400 pixel crop (30..330
// points) shows it 20..70 points from the crop's lower-left corner.
TEST_F(BatchPageEdits, CropIsMeasuredFromTheMediaBoxCorner) {
  NEED_TOOLS();
  struct TCase {
    const char* Media;
    double X0, Y0;
    int Units, X, Y, W, H;
    const char* Crop;  // as pdfinfo shows it
    bool Square;       // the crop holds the square at 20..70 points
  };
  const TCase Cases[] = {
      {"0 0 612 792", 0, 0, 0, 40, 40, 400, 400, "30.00 30.00 330.00 330.00", true},
      {"100 200 712 992", 100, 200, 0, 40, 40, 400, 400, "130.00 230.00 430.00 530.00", true},
      {"-300 -400 300 400", -300, -400, 0, 40, 40, 400, 400, "-270.00 -370.00 30.00 -70.00", true},
      // Past the box's far corner the crop stops at the box.
      {"-300 -400 300 400", -300, -400, 1, 500, 700, 300, 300, "200.00 300.00 300.00 400.00",
       false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Media) + " / " + C.Crop);
    Clear();
    auto N = [](double V) { return std::to_string(static_cast<int>(V)); };
    const std::string Square = "0 g " + N(C.X0 + 50) + " " + N(C.Y0 + 50) + " 50 50 re f";
    const std::vector<std::string> Objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + std::string(C.Media) +
            "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(Square.size()) + " >>\nstream\n" + Square + "\nendstream"};
    const std::string S = BuildPdf(Objects);
    const std::string Src = In / "boxes.pdf";
    WriteFileBytes(Src, std::vector<uint8_t>(S.begin(), S.end()));
    Options.Page = pgCrop;
    Options.CropOnlyPages = false;
    Options.PageUnits = C.Units;
    Options.CropX = C.X;
    Options.CropY = C.Y;
    Options.CropWidth = C.W;
    Options.CropHeight = C.H;
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    const std::string F = Out + "/new_boxes.pdf";
    EXPECT_TRUE(QpdfCheck(F));
    const auto Boxes = PdfInfoBoxes(F, "", 0, 1, 1);
    // The media box stays as it was.
    double M[4] = {};
    std::sscanf(C.Media, "%lf %lf %lf %lf", &M[0], &M[1], &M[2], &M[3]);
    char Media[96];
    std::snprintf(Media, sizeof Media, "%.2f %.2f %.2f %.2f", M[0], M[1], M[2], M[3]);
    EXPECT_EQ(Boxes.at("1 MediaBox"), Media);
    EXPECT_EQ(Boxes.at("1 CropBox"), C.Crop);
    if (!C.Square) continue;
    // 72 dpi: a pixel per point; rows from the top of the 300 point crop.
    const TRaster P = RenderPage(F, 1, In.Path(), 72);
    ASSERT_EQ(P.Width, 300);
    ASSERT_EQ(P.Height, 300);
    auto Grey = [&](int X, int YUp) {
      const int Row = 300 - 1 - YUp;
      return P.Rgb[(size_t(Row) * P.Width + X) * 3];
    };
    EXPECT_LT(Grey(45, 45), 64) << "inside the square";
    EXPECT_LT(Grey(21, 21), 64) << "inside, by its lower-left corner";
    EXPECT_GT(Grey(18, 45), 192) << "left of the square";
    EXPECT_GT(Grey(45, 18), 192) << "below the square";
    EXPECT_GT(Grey(72, 45), 192) << "right of the square";
    EXPECT_GT(Grey(45, 72), 192) << "above the square";
  }
}

// Remove Pages keeps each remaining page's label: a range whose first page goes starts on
// its first remaining page with its style, prefix and the number that page had. The labels
// are read through a flat tree, one of two levels with a loop and one with odd entries.
TEST_F(BatchPageEdits, RemovedPagesKeepTheLabelsOfThoseLeft) {
  NEED_TOOLS();
  const struct {
    const char* Remove;
    const char* Labels;
  } Cases[] = {
      {"2-3", "i, 2, 3, App-A, App-B"},
      {"1", "ii, 1, 2, 3, App-A, App-B"},
      {"1,3,6", "ii, 2, 3, App-B"},
      {"3-5", "i, ii, App-A, App-B"},
      {"6", "i, ii, 1, 2, 3, App-B"},
  };
  for (TLabelTree Kind : {TLabelTree::Flat, TLabelTree::Nested, TLabelTree::Odd}) {
    const std::string Src = MakeLabelledPdf(In, Kind);
    if (Kind == TLabelTree::Flat) {
      ASSERT_EQ(LabelsOf(Src), "i, ii, 1, 2, 3, App-A, App-B");
    }
    const std::string F =
        Out + (Kind == TLabelTree::Flat ? "/new_labels.pdf" : "/new_labeltree.pdf");
    for (const auto& C : Cases) {
      SCOPED_TRACE("tree " + std::to_string(static_cast<int>(Kind)) + ", " + C.Remove);
      Clear();
      Options.Page = pgRemovePages;
      Options.RemovePages = C.Remove;
      ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
      EXPECT_TRUE(QpdfCheck(F));
      EXPECT_EQ(LabelsOf(F), C.Labels);
    }
  }
}

// Extracted pages, alone or together, and split parts carry the labels their pages had.
TEST_F(BatchPageEdits, ExtractedPagesAndSplitPartsCarryTheirLabels) {
  NEED_TOOLS();
  const std::string Src = MakeLabelledPdf(In, TLabelTree::Flat);
  struct TCase {
    int Page;
    const char* Range;  // extracted pages, or the pages that start a split part
    bool Merge;         // extracted pages go into one file
    std::vector<std::pair<const char*, const char*>> Files;  // file, its labels
  };
  const TCase Cases[] = {
      {pgExtractPages, "2,4-6", true, {{"new_labels.pdf", "ii, 2, 3, App-A"}}},
      {pgExtractPages, "7,1", true, {{"new_labels.pdf", "App-B, i"}}},
      {pgExtractPages,
       "2,4,6",
       false,
       {{"new_labels_2.pdf", "ii"}, {"new_labels_4.pdf", "2"}, {"new_labels_6.pdf", "App-A"}}},
      {pgSplitPDF,
       "4",
       false,
       {{"new_labels_1-3.pdf", "i, ii, 1"}, {"new_labels_4-7.pdf", "2, 3, App-A, App-B"}}},
      {pgSplitPDF,
       "2,7",
       false,
       {{"new_labels_1-1.pdf", "i"},
        {"new_labels_2-6.pdf", "ii, 1, 2, 3, App-A"},
        {"new_labels_7-7.pdf", "App-B"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Page == pgSplitPDF ? "split " : "extract ") + C.Range);
    Clear();
    Options.Page = C.Page;
    Options.ExtractOnlyPages = true;
    Options.ExtractPages = C.Range;
    Options.ExtractMerge = C.Merge;
    Options.SplitChoice = scListedPages;
    Options.SplitList = C.Range;
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    std::set<std::string> Names;
    for (const auto& [Name, Labels] : C.Files) {
      Names.insert(Name);
      SCOPED_TRACE(Name);
      EXPECT_TRUE(QpdfCheck(Out + "/" + Name));
      EXPECT_EQ(LabelsOf(Out + "/" + Name), Labels);
    }
    EXPECT_EQ(Written(), Names);
  }
}

// A split part, and extracted pages, keep the links between their own pages whichever of
// the two pages comes first; a link to a page outside leaves its page, as one to a removed
// page does (a box left there would lead nowhere).
TEST_F(BatchPageEdits, SplitPartsAndExtractedPagesKeepTheirLinksToEachOther) {
  NEED_TOOLS();
  const std::string Src = MakeLinkedPdf(In);
  ASSERT_TRUE(QpdfCheck(Src));
  ASSERT_EQ(LinkLines(In, Src),
            "links of 1 2 5\nlinks of 2 1\nlinks of 3 6\nlinks of 4 1\nlinks of 5 \n"
            "links of 6 4\n");
  Options.Page = pgSplitPDF;
  Options.SplitChoice = scListedPages;
  Options.SplitList = "3";
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  const std::pair<const char*, const char*> Parts[] = {
      {"new_links_1-2.pdf", "links of 1 2\nlinks of 2 1\n"},
      {"new_links_3-6.pdf", "links of 1 4\nlinks of 2 \nlinks of 3 \nlinks of 4 2\n"},
  };
  for (const auto& [Name, Links] : Parts) {
    SCOPED_TRACE(Name);
    EXPECT_TRUE(QpdfCheck(Out + "/" + Name));
    EXPECT_EQ(LinkLines(In, Out + "/" + Name), Links);
  }

  Clear();
  Options.Page = pgExtractPages;
  Options.ExtractOnlyPages = true;
  Options.ExtractPages = "1-2,5";
  Options.ExtractMerge = true;
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  const std::string F = Out + "/new_links.pdf";
  EXPECT_TRUE(QpdfCheck(F));
  EXPECT_EQ(LinkLines(In, F), "links of 1 2 3\nlinks of 2 1\nlinks of 3 \n");
}

// No crop writes a page without area. The pages of the file are 300 x 300, 14400 x 14400,
// 70 x 70 and 258 x 114 points; pages 2 and 3 share one crop box object, as some writers
// give every page the same box. A box reaching past a page is cut to it (and the log says
// so); a page the cut box leaves less than 1 pt of keeps its boxes (and the log says so);
// a page's crop never changes another page's box; a box that leaves no page anything
// writes no file.
TEST_F(BatchPageEdits, CropNeverWritesAPageWithoutArea) {
  NEED_TOOLS();
  const char* Sizes[] = {"300 300", "14400 14400", "70 70", "258 114"};
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string Kids;
  for (int I = 0; I < 4; ++I) {
    Kids += std::to_string(Objects.size() + 1) + " 0 R ";
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::string(Sizes[I]) + "]" +
                      (I == 1 || I == 2 ? " /CropBox 7 0 R" : "") + " >>");
  }
  Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count 4 >>";
  Objects.push_back("[0 0 70 70]");  // 7: the crop box of pages 2 and 3
  const std::string Src = WritePdf(In, "sizes.pdf", Objects);
  struct TCase {
    int Units;
    int Box[4];                      // x, y, width, height
    std::vector<std::string> Crops;  // pdfinfo's crop box of each page; none: no file
    std::vector<std::string> Warnings;
  };
  // Pixels (30..330 points), millimetres (113.39..1247.24 points) and inches (21600 points
  // to the right of every page).
  const TCase Cases[] = {
      {0,
       {40, 40, 400, 400},
       {"30.00 30.00 300.00 300.00", "30.00 30.00 330.00 330.00", "30.00 30.00 70.00 70.00",
        "30.00 30.00 258.00 114.00"},
       {"Warning: The crop box reaches past pages 1 and 3-4 of sizes.pdf: it is cut to the "
        "page.\n"}},
      {3,
       {40, 40, 400, 400},
       {"113.39 113.39 300.00 300.00", "113.39 113.39 1247.24 1247.24", "0.00 0.00 70.00 70.00",
        "0.00 0.00 258.00 114.00"},
       {"Warning: The crop box leaves less than 1 pt of pages 3-4 of sizes.pdf: not cropped.\n",
        "Warning: The crop box reaches past page 1 of sizes.pdf: it is cut to the page.\n"}},
      {2, {300, 0, 10, 10}, {}, {}},
  };
  Options.Page = pgCrop;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Units);
    Clear();
    Host.Log.clear();
    Options.PageUnits = C.Units;
    Options.CropX = C.Box[0];
    Options.CropY = C.Box[1];
    Options.CropWidth = C.Box[2];
    Options.CropHeight = C.Box[3];
    const bool Ok = Run->Run({Src}, Options);
    EXPECT_EQ(Host.Text().find(" Done."), std::string::npos) << Host.Text();
    if (C.Crops.empty()) {
      EXPECT_FALSE(Ok);
      EXPECT_TRUE(Written().empty());
      const std::vector<std::string> Red = Host.InColor(clRed);
      ASSERT_FALSE(Red.empty()) << Host.Text();
      EXPECT_EQ(Red.front(),
                "Error: cannot process. The crop box leaves no page of sizes.pdf at least 1 pt "
                "wide and high; nothing was written.\n");
      continue;
    }
    ASSERT_TRUE(Ok) << Host.Text();
    const std::string F = Out + "/new_sizes.pdf";
    EXPECT_TRUE(QpdfCheck(F));
    const auto Boxes = PdfInfoBoxes(F, "", 0, 1, 4);
    for (int P = 1; P <= 4; ++P)
      EXPECT_EQ(Boxes.at(std::to_string(P) + " CropBox"), C.Crops[size_t(P - 1)]) << "page " << P;
    // Every page as a reader draws it: at least a point on each side.
    const std::string Info = Shell(Tool("pdfinfo") + " -f 1 -l 4 " + Quote(F));
    std::istringstream Lines(Info);
    std::string Line;
    int Pages = 0;
    while (std::getline(Lines, Line)) {
      double W = 0, H = 0;
      int P = 0;
      if (std::sscanf(Line.c_str(), "Page %d size: %lf x %lf", &P, &W, &H) != 3) continue;
      ++Pages;
      EXPECT_GE(W, 1) << Line;
      EXPECT_GE(H, 1) << Line;
    }
    EXPECT_EQ(Pages, 4) << Info;
    std::vector<std::string> Warnings;
    for (const std::string& B : Host.InColor(clBlue))
      if (B.rfind("Warning:", 0) == 0) Warnings.push_back(B);
    EXPECT_EQ(Warnings, C.Warnings) << Host.Text();
  }
}

// Merge PDF keeps each input's labels on its pages, in one tree over the merged file: the
// pages of an unlabelled input read as the plain numbers of their positions, whether that
// input comes first or after a labelled one; inputs without any labels give a file
// without them. The labels are read through a flat tree and through one of two levels
// with a loop.
TEST_F(BatchPageEdits, MergedFilesKeepTheirPageLabels) {
  NEED_TOOLS();
  const std::string Labelled = MakeLabelledPdf(In, TLabelTree::Flat);
  const std::string Nested = MakeLabelledPdf(In, TLabelTree::Nested);
  const std::string Plain = MakeTextPdf(In, "plain.pdf", 3);
  ASSERT_EQ(LabelsOf(Plain), "-, -, -");
  const struct {
    std::vector<std::string> Inputs;
    const char* Labels;
  } Cases[] = {
      {{Labelled, Plain}, "i, ii, 1, 2, 3, App-A, App-B, 8, 9, 10"},
      {{Plain, Nested}, "1, 2, 3, i, ii, 1, 2, 3, App-A, App-B"},
      {{Nested, Plain, Labelled},
       "i, ii, 1, 2, 3, App-A, App-B, 8, 9, 10, i, ii, 1, 2, 3, App-A, App-B"},
      {{Plain, Plain}, "-, -, -, -, -, -"},
  };
  const std::string F = Out + "/new_merged.pdf";
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Labels);
    Clear();
    Options.Page = pgMergePDF;
    ASSERT_TRUE(Run->Run(C.Inputs, Options)) << Host.Text();
    EXPECT_TRUE(QpdfCheck(F));
    EXPECT_EQ(LabelsOf(F), C.Labels);
  }
}

// Label numbers past the 32-bit range are written as they are: removing a page of a range
// that starts near the top of that range leaves the other pages their numbers.
TEST_F(BatchPageEdits, RemovedPagesKeepLabelNumbersPast32Bits) {
  NEED_TOOLS();
  const struct {
    const char* Range;
    const char* Remove;
    const char* Labels;
  } Cases[] = {
      {"<< /S /D /St 2147483646 >>", "2", "2147483646, 2147483648, 2147483649"},
      {"<< /S /D /P (No. ) /St 2147483647 >>", "3",
       "No. 2147483647, No. 2147483648, No. 2147483650"},
      {"<< /S /D /St 2147483647 >>", "1", "2147483648, 2147483649, 2147483650"},
  };
  const std::string F = Out + "/new_big.pdf";
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Range) + " less " + C.Remove);
    std::vector<std::string> Objects = TextPageObjects(4);
    Objects[0] = std::string("<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 ") + C.Range +
                 "] >> >>";
    const std::string Src = WritePdf(In, "big.pdf", Objects);
    Clear();
    Options.Page = pgRemovePages;
    Options.RemovePages = C.Remove;
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    EXPECT_TRUE(QpdfCheck(F));
    EXPECT_EQ(LabelsOf(F), C.Labels);
  }
}

// The DOCX body parser on small packages: pictures inside field results are kept, a table
// property it cannot read drops only that property, never the table or its text, and the
// footnotes and endnotes the body marks are read with their marks.
#include <gtest/gtest.h>

#include "DocxBuilder.h"
#include "DocxParsed.h"
#include "convert/readers/docx/kvDOCXDocumentHandler.h"
#include "convert/readers/docx/kvmDOCXParser.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {
namespace {

using docxtest::TDocx;

std::vector<std::unique_ptr<TkvBorder>> Pool;

// The body as the parsers give it, with this file's border pool.
struct TParsed : docxparse::TParsedBody {
  explicit TParsed(const TDocx& D) : TParsedBody(D, Pool) {}
};

// Text, pictures (IMG) and fields with their results (F<code>[...]) of an item, in order.
std::string Flat(TkvDocItem* I) {
  if (auto* T = dynamic_cast<TkvTextitem*>(I)) return WideToUtf8(T->Text);
  if (dynamic_cast<TkvWordImage*>(I)) return "IMG";
  if (auto* F = dynamic_cast<TkvField*>(I)) {
    std::string S = "F<" + (F->FieldCode ? WideToUtf8(F->FieldCode->Instruction) : "") + ">[";
    for (TkvRun* R : F->Result()) S += Flat(R);
    return S + "]";
  }
  std::string S;
  if (auto* C = dynamic_cast<TkvCompositeDocItem*>(I))
    for (TkvDocItem* K : C->Items()) S += Flat(K);
  return S;
}

std::string WRun(const std::string& Inner) { return "<w:r>" + Inner + "</w:r>"; }
std::string Text(const std::string& T) { return WRun("<w:t>" + T + "</w:t>"); }
std::string Fld(const std::string& Type) {
  return WRun("<w:fldChar w:fldCharType=\"" + Type + "\"/>");
}
const std::string Inline =
    "<w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"457200\"/><a:graphic><a:graphicData>"
    "<pic:pic><pic:blipFill><a:blip r:embed=\"rIdImg\"/></pic:blipFill></pic:pic>"
    "</a:graphicData></a:graphic></wp:inline></w:drawing>";

TEST(DocxFieldPictures, PictureInAFieldResultIsKept) {
  const struct {
    const char* Label;
    std::string Xml;
    const char* Want;
  } Cases[] = {
      {"complex field", Text("a") + Fld("begin") +
                            WRun("<w:instrText>HYPERLINK \"http://x\"</w:instrText>") +
                            Fld("separate") + WRun(Inline) + Fld("end") + Text("b"),
       "aF<HYPERLINK>[IMG]b"},
      {"complex field left open", Text("a") + Fld("begin") +
                                      WRun("<w:instrText>HYPERLINK \"http://x\"</w:instrText>") +
                                      Fld("separate") + WRun(Inline) + Text("b"),
       "aF<HYPERLINK>[IMGb]"},  // closed at the paragraph's end
      {"simple field", Text("a") + "<w:fldSimple w:instr=\"HYPERLINK x\">" + WRun(Inline) +
                           "</w:fldSimple>" + Text("b"),
       "aF<HYPERLINK>[IMG]b"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TDocx D;
    D.Body = "<w:p>" + C.Xml + "</w:p>";
    D.Parts = {{"rIdImg", "image", "media/a.png", "PNGDATA"}};
    TParsed L(D);
    ASSERT_EQ(L.Items.size(), 1u);
    EXPECT_EQ(Flat(L.Items[0].get()), C.Want);
  }
}

TEST(DocxBadTables, AnUnreadablePropertyDropsOnlyItself) {
  const std::string Cell = "<w:tc><w:p>" + Text("cell") + "</w:p></w:tc>";
  const struct {
    const char* Label;
    std::string TblPr, TrPr, TcPr;
  } Cases[] = {
      {"table width with a unit", "<w:tblW w:w=\"3in\" w:type=\"dxa\"/>", "", ""},
      {"table width without a number", "<w:tblW w:w=\"wide\" w:type=\"pct\"/>", "", ""},
      {"indent in centimetres", "<w:tblInd w:w=\"1cm\" w:type=\"dxa\"/>", "", ""},
      {"cell margin without a number",
       "<w:tblCellMar><w:left w:w=\"x\" w:type=\"dxa\"/></w:tblCellMar>", "", ""},
      {"row height with a unit", "", "<w:trHeight w:val=\"12pt\" w:hRule=\"exact\"/>", ""},
      {"grid before without a number", "", "<w:gridBefore w:val=\"many\"/>", ""},
      {"span without a number", "", "", "<w:gridSpan w:val=\"two\"/>"},
      {"cell width with a unit", "", "", "<w:tcW w:w=\"1.5in\" w:type=\"dxa\"/>"},
      {"cell border size without a number", "", "",
       "<w:tcBorders><w:top w:val=\"single\" w:sz=\"thick\"/></w:tcBorders>"},
      {"an unknown merge", "", "", "<w:vMerge w:val=\"sideways\"/>"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TDocx D;
    D.Body = "<w:tbl><w:tblPr><w:jc w:val=\"center\"/>" + C.TblPr +
             "</w:tblPr><w:tblGrid><w:gridCol w:w=\"2880\"/><w:gridCol w:w=\"2880\"/>"
             "</w:tblGrid><w:tr><w:trPr>" + C.TrPr + "</w:trPr><w:tc><w:tcPr>" + C.TcPr +
             "</w:tcPr><w:p>" + Text("first") + "</w:p></w:tc>" + Cell + "</w:tr></w:tbl><w:p>" +
             Text("after") + "</w:p>";
    TParsed L(D);
    ASSERT_EQ(L.Items.size(), 2u);
    auto* T = dynamic_cast<TkvTable*>(L.Items[0].get());
    ASSERT_NE(T, nullptr);
    ASSERT_TRUE(T->TableProperties);
    EXPECT_EQ(T->TableProperties->TableAlignment, haCenter);  // the readable property stays
    ASSERT_EQ(T->Rows.size(), 1u);
    ASSERT_EQ(T->Rows[0]->Cells.size(), 2u);
    std::string Texts;
    for (const auto& Cl : T->Rows[0]->Cells)
      for (TkvDocItem* I : Cl->DocItems) Texts += Flat(I) + "|";
    EXPECT_EQ(Texts, "first|cell|");
    EXPECT_EQ(Flat(L.Items[1].get()), "after");
  }
}


// Footnote and endnote marks and texts: footnotes numbered 1, 2 ... (a mark the author typed
// takes no number), each note's text read once from its part with the body's mark at its
// head; endnotes numbered i, ii ... follow the body's last paragraph (no page of their
// own). Marks naming no note, a separator or a missing part keep their number and show no
// text.
TEST(DocxNotes, MarksAndTextsTable) {
  auto Ref = [](const std::string& Kind, const std::string& Id, const std::string& More = "") {
    return WRun("<w:" + Kind + "Reference w:id=\"" + Id + "\"" + More + "/>");
  };
  auto Note = [](const std::string& Kind, const std::string& Id, const std::string& Body,
                 const std::string& Type = "") {
    return "<w:" + Kind + " w:id=\"" + Id + "\"" + (Type.empty() ? "" : " w:type=\"" + Type + "\"") +
           "><w:p>" + WRun("<w:" + Kind + "Ref/>") + Body + "</w:p></w:" + Kind + ">";
  };
  const std::string Seps = Note("footnote", "0", WRun("<w:separator/>"), "separator") +
                           Note("footnote", "1", Text("cont"), "continuationSeparator");
  struct TCase {
    const char* Name;
    std::string Body, Footnotes, Endnotes;
    std::string Text;                    // the body's paragraphs, "|" between them
    std::vector<std::string> NoteTexts;  // the footnotes' texts in order
    bool EndsWithEndnotes = false;       // the body ends with endnote paragraphs
  } Cases[] = {
      {"two numbered footnotes",
       "<w:p>" + Text("a") + Ref("footnote", "2") + Text("b") + Ref("footnote", "3") + "</w:p>",
       Seps + Note("footnote", "2", Text(" X")) + Note("footnote", "3", Text(" Y")), "", "a1b2",
       {"1 X", "2 Y"}},
      {"a typed mark takes no number",
       "<w:p>" + Text("a") +
           WRun("<w:footnoteReference w:customMarkFollows=\"1\" w:id=\"2\"/><w:t>*</w:t>") +
           Ref("footnote", "3") + "</w:p>",
       Seps + Note("footnote", "2", Text("* X")) + Note("footnote", "3", Text(" Y")), "", "a*1",
       {"* X", "1 Y"}},
      {"no footnotes part", "<w:p>" + Text("a") + Ref("footnote", "2") + "</w:p>", "", "", "a1",
       {}},
      {"a mark naming a separator or no note",
       "<w:p>" + Text("a") + Ref("footnote", "0") + Ref("footnote", "9") + Ref("footnote", "") +
           "</w:p>",
       Seps, "", "a123", {}},
      {"one note marked twice is shown once",
       "<w:p>" + Text("a") + Ref("footnote", "2") + Text("b") + Ref("footnote", "2") + "</w:p>",
       Seps + Note("footnote", "2", Text(" X")), "", "a1b2", {"1 X"}},
      {"a mark inside a note is no note",
       "<w:p>" + Text("a") + Ref("footnote", "2") + "</w:p>",
       Seps + Note("footnote", "2", Text(" X") + Ref("footnote", "3")) +
           Note("footnote", "3", Text(" Y")),
       "", "a1", {"1 X"}},
      {"endnotes follow the body",
       "<w:p>" + Text("a") + Ref("endnote", "2") + Ref("footnote", "2") + "</w:p><w:p>" +
           Text("b") + Ref("endnote", "3") + "</w:p>",
       Seps + Note("footnote", "2", Text(" X")),
       Note("endnote", "2", Text(" E1")) + Note("endnote", "3", Text(" E2")), "ai1|bii|i E1|ii E2",
       {"1 X"}, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDocx D;
    D.Body = C.Body;
    if (!C.Footnotes.empty())
      D.Parts.push_back({"rIdFn", "footnotes", "footnotes.xml",
                         "<w:footnotes " + docxtest::W + ">" + C.Footnotes + "</w:footnotes>"});
    if (!C.Endnotes.empty())
      D.Parts.push_back({"rIdEn", "endnotes", "endnotes.xml",
                         "<w:endnotes " + docxtest::W + ">" + C.Endnotes + "</w:endnotes>"});
    TParsed L(D);
    std::string Body;
    for (const auto& I : L.Items) Body += (Body.empty() ? "" : "|") + Flat(I.get());
    EXPECT_EQ(Body, C.Text);
    const std::vector<TkvFootnote>* Notes = L.Parser->MainDocumentParser()->Footnotes();
    ASSERT_NE(Notes, nullptr);
    std::vector<std::string> Texts;
    for (const TkvFootnote& F : *Notes) {
      std::string T;
      for (TkvDocItem* I : F.Items) T += Flat(I);
      Texts.push_back(T);
      EXPECT_NE(F.Reference, nullptr) << T;
    }
    EXPECT_EQ(Texts, C.NoteTexts);
    if (C.EndsWithEndnotes) {
      // The first endnote follows on the body's page when it fits: no break before it.
      auto* First = dynamic_cast<TkvParagraph*>(L.Items[L.Items.size() - 2].get());
      ASSERT_NE(First, nullptr);
      ASSERT_NE(First->GetFinalParagraphProperties(), nullptr);
      EXPECT_FALSE(First->GetFinalParagraphProperties()->PageBreakBefore);
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv

// What the framework's PDF engine reads and writes besides pages, checked with qpdf --json
// and poppler: the outline tree with its destinations, field values set through the
// framework (with NeedAppearances set and the XFA form dropped), the framework's note
// annotation with its fixed icon and replies, and new content streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/pdf/document/kvmPDObjects.h"
#include "pdf/core/document/PDFileReference.h"
#include "support/JsonReader.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kCorpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";

TJson QpdfJson(const std::string& File, const std::string& Key) {
  return TJsonReader::Parse(
      Capture(Tool("qpdf") + " --json --json-key=" + Key + " " + Quote(File)));
}

std::string Utf8(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) {
    if (C < 0x80) {
      R += static_cast<char>(C);
    } else if (C < 0x800) {
      R += static_cast<char>(0xC0 | (C >> 6));
      R += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      R += static_cast<char>(0xE0 | (C >> 12));
      R += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      R += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return R;
}

class PDFModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kvpdf::RegisterPDFReadingEngine(); }
  void SetUp() override {
    if (!fs::exists(kCorpus + "field-types.pdf") || !HaveTool("qpdf"))
      GTEST_SKIP() << "corpus or qpdf missing";
  }
  TTempDir Dir;
};

// The outline tree of File in qpdf's order and nesting, each item's title and destination
// page. In a damaged tree whose links come back to an item already shown, qpdf shows the
// item again and goes on; the engine ends that list there (every item is shown once).
void ExpectOutlinesAsQpdf(const std::string& File) {
  TkvmPDFDocument Doc;
  Doc.LoadFromFile(File, "");
  ASSERT_TRUE(Doc.IsLoaded());
  const TJson Json = QpdfJson(File, "outlines");
  const TJson* Items = Json.Get("outlines");
  ASSERT_NE(Items, nullptr);
  int Compared = 0;
  std::set<std::string> Seen;
  std::function<void(TkvPDFOutline*, const TJson&, const std::string&)> Walk =
      [&](TkvPDFOutline* Parent, const TJson& Kids, const std::string& Path) {
        TkvPDFOutline* Node = Parent->GetFirstChild();
        TkvPDFOutline* Prev = nullptr;
        for (size_t I = 0; I < Kids.Items.size(); ++I) {
          const TJson& Want = Kids.Items[I];
          const std::string Here = Path + "/" + std::to_string(I + 1);
          if (!Seen.insert(Want.Get("object")->Str).second) break;
          ASSERT_NE(Node, nullptr) << Here << " missing";
          EXPECT_EQ(Node->GetPrev(), Prev) << Here;
          EXPECT_EQ(Utf8(Node->GetTitle()), Want.Get("title")->Str) << Here;
          const TJson* Page = Want.Get("destpageposfrom1");
          TkvPageDestination D;
          const bool Has = Node->GetDestination(D);
          if (Page && !Page->IsNull()) {
            EXPECT_TRUE(Has) << Here;
            EXPECT_EQ(D.PageNumber, static_cast<int>(Page->Num)) << Here;
          }
          ++Compared;
          Walk(Node, *Want.Get("kids"), Here);
          Prev = Node;
          Node = Node->GetNext();
        }
        EXPECT_EQ(Node, nullptr) << Path << " has more items than qpdf shows";
      };
  Walk(Doc.GetBookmarkRoot(), *Items, "");
  EXPECT_GT(Compared, 0);
}

TEST_F(PDFModelTest, OutlineTreeMatchesQpdf) {
  for (const std::string Name : {"outlines-with-actions.pdf", "page-labels-and-outlines.pdf",
                                 "outlines-with-old-root-dests.pdf", "outlines-with-loop.pdf"}) {
    if (!fs::exists(kCorpus + Name)) continue;
    SCOPED_TRACE(Name);
    ExpectOutlinesAsQpdf(kCorpus + Name);
  }
}

// A file LibreOffice writes from a Flat ODT with headings and a link: headings become the
// outline tree; the link is a Link annotation whose rectangle reads top-down.
TEST_F(PDFModelTest, LibreOfficeHeadingsAndLinksReadAsQpdfShowsThem) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  const std::string Fodt = Dir / "doc.fodt";
  std::ofstream(Fodt) << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:styles>
 <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:default-outline-level="1"/>
 <style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2"/>
 <style:style style:name="Break" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
</office:styles>
<office:body><office:text>
 <text:h text:style-name="Heading_20_1" text:outline-level="1">Chapter one</text:h>
 <text:h text:style-name="Heading_20_2" text:outline-level="2">Section one one</text:h>
 <text:p>See <text:a xlink:type="simple" xlink:href="https://example.org/">the site</text:a>.</text:p>
 <text:p text:style-name="Break">Next page.</text:p>
 <text:h text:style-name="Heading_20_1" text:outline-level="1">Chapter two</text:h>
</office:text></office:body></office:document>
)";
  ASSERT_TRUE(RunQuiet("cd " + Quote(Dir.Path()) +
                       " && timeout 180 soffice -env:UserInstallation=file://" + Dir.Path() +
                       "/profile --headless --norestore --convert-to pdf doc.fodt"));
  const std::string Pdf = Dir / "doc.pdf";
  ASSERT_TRUE(fs::exists(Pdf));
  ExpectOutlinesAsQpdf(Pdf);
  // The link as qpdf reads it.
  const TJson Objects = QpdfJson(Pdf, "qpdf");
  const TJson* Rect = nullptr;
  const TJson* Flags = nullptr;
  for (const auto& [Key, O] : Objects.Get("qpdf")->Items.at(1).Members) {
    const TJson* V = O.Get("value");
    const TJson* Sub = V ? V->Get("/Subtype") : nullptr;
    if (!Sub || Sub->Str != "/Link") continue;
    Rect = V->Get("/Rect");
    Flags = V->Get("/F");
  }
  ASSERT_NE(Rect, nullptr);
  kvpdf::TkvPDFDocumentHandler H;
  H.LoadDocument(Pdf);
  const auto* Annots = H.GetPage(1)->GetAnnots();
  ASSERT_NE(Annots, nullptr);
  ASSERT_EQ(Annots->size(), 1u);
  TkvPDAnnot* Link = (*Annots)[0];
  EXPECT_EQ(Link->GetAnnotType(), vellumo::annotLink);
  EXPECT_EQ(Link->GetFlags().Bits(), Flags ? static_cast<uint16_t>(Flags->Num) : 0);
  const double PageHeight = H.GetPage(1)->GetPageHeight();
  const TkvPDRect* R = Link->GetRect();
  EXPECT_NEAR(R->GetLeft(), Rect->Items[0].Num, 1e-3);
  EXPECT_NEAR(R->GetTop(), PageHeight - Rect->Items[1].Num, 1e-3);
  EXPECT_NEAR(R->GetRight(), Rect->Items[2].Num, 1e-3);
  EXPECT_NEAR(R->GetBottom(), PageHeight - Rect->Items[3].Num, 1e-3);
}

// An /XYZ destination's place in 96-dpi pixels from the page's top left.
TEST_F(PDFModelTest, DestinationPositionIsInPixelsFromTheTop) {
  const std::string File = Dir / "dest.pdf";
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>",
      "<< /Title (Here) /Parent 4 0 R /Next 6 0 R /Dest [3 0 R /XYZ 72 720 0] >>",
      "<< /Title (There) /Parent 4 0 R /Prev 5 0 R /A << /S /GoTo /D [3 0 R /Fit] >> >>",
  });
  WriteFileBytes(File, std::vector<uint8_t>(S.begin(), S.end()));
  TkvmPDFDocument Doc;
  Doc.LoadFromFile(File, "");
  TkvPDFOutline* First = Doc.GetBookmarkRoot()->GetFirstChild();
  ASSERT_NE(First, nullptr);
  TkvPageDestination D;
  ASSERT_TRUE(First->GetDestination(D));
  EXPECT_EQ(D.PageNumber, 1);
  EXPECT_EQ(D.X, 96);  // 72 points
  EXPECT_EQ(D.Y, 96);  // 792 - 720 points
  TkvPDFOutline* Second = First->GetNext();
  ASSERT_NE(Second, nullptr);
  ASSERT_TRUE(Second->GetDestination(D));
  EXPECT_EQ(D.PageNumber, 1);
  EXPECT_EQ(D.X, 0);
  EXPECT_EQ(D.Y, 0);
  EXPECT_EQ(Second->GetNext(), nullptr);
}

// Field values set through the framework, saved, as qpdf reads them back.
TEST_F(PDFModelTest, FieldValuesSetThroughTheFrameworkSurviveTheSave) {
  kvpdf::TkvPDFDocumentHandler H;
  H.LoadDocument(kCorpus + "field-types.pdf");
  // An XFA form beside the fields, which the framework drops when it sets a value.
  TkvPDDictionary* Form = H.GetCatalog()->GetAcroForm();
  ASSERT_NE(Form, nullptr);
  kvSetEntry(Form, "XFA", std::make_unique<TkvPDString>(std::string("<xdp/>"), false));
  struct TSet {
    const char* Field;
    const char16_t* Value;
    const char* WantValue;  // as qpdf shows /V
    const char* WantState;  // /AS of the field's (first) widget, "" not checked
  };
  const TSet Sets[] = {
      {"text", u"hello there", "u:hello there", ""},
      {"checkbox1", u"yes", "/Yes", "/Yes"},  // matched ignoring case
      {"checkbox2", u"Off", "/Off", "/Off"},
      {"r1", u"2", "/2", ""},
      {"list1", u"seven", "u:seven", ""},
      {"drop1", u"elephant", "u:elephant", ""},
  };
  const std::vector<TkvPDFormField*> Fields = H.GetAllFormFields();
  ASSERT_FALSE(Fields.empty());
  for (const TSet& S : Sets) {
    TkvPDFormField* F = nullptr;
    for (TkvPDFormField* C : Fields)
      if (C->GetFullQualifiedName() == S.Field || C->GetFieldName() == S.Field) F = C;
    ASSERT_NE(F, nullptr) << S.Field;
    H.SetFieldValue(*F, S.Value);
  }
  const std::string Out = Dir / "filled.pdf";
  H.SaveDocument(Out);
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
  const TJson Json = QpdfJson(Out, "acroform");
  const TJson* AF = Json.Get("acroform");
  ASSERT_NE(AF, nullptr);
  EXPECT_TRUE(AF->Get("needappearances")->Bool);
  for (const TSet& S : Sets) {
    bool Seen = false;
    for (const TJson& F : AF->Get("fields")->Items) {
      if (F.Get("fullname")->Str != S.Field) continue;
      EXPECT_EQ(F.Get("value")->Str, S.WantValue) << S.Field;
      if (*S.WantState && !Seen) {
        EXPECT_EQ(F.Get("annotation")->Get("appearancestate")->Str, S.WantState) << S.Field;
      }
      Seen = true;
    }
    EXPECT_TRUE(Seen) << S.Field;
  }
  // The chosen options' indexes, and no XFA left in the form.
  const std::string Text =
      Capture(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(Out) + " -");
  EXPECT_EQ(Text.find("/XFA"), std::string::npos);
  EXPECT_NE(Text.find("/I [\n    2\n  ]"), std::string::npos) << "list1 picks its third option";
}

// The framework's note: yellow, the fixed 18 x 18 icon as its appearance (926 bytes), a
// reply without an appearance naming its note; a new content stream draws on the page.
TEST_F(PDFModelTest, NoteAnnotationsAndNewContentAreWritten) {
  // Through the framework's page, as the viewer adds them.
  TkvmPDFDocument Doc;
  Doc.LoadFromFile(kCorpus + "11-pages.pdf", "");
  auto* Page = dynamic_cast<TkvmPDFPage*>(Doc.GetPage(1));
  ASSERT_NE(Page, nullptr);
  vellumo::TkvPDTextAnnot Note;
  Note.GetRect()->SetValues(100, 100, 118, 118);  // top-down points
  Note.SetContents("A remark");
  TkvPDAnnot* Written = Page->InsertAnnotation(Note);
  ASSERT_NE(Written, nullptr);
  vellumo::TkvPDTextAnnot Reply;
  Reply.GetRect()->SetValues(100, 100, 118, 118);
  Reply.SetContents("An answer");
  TkvPDAnnot* Answer = Page->InsertAnnotation(Reply, Written);
  ASSERT_NE(Answer, nullptr);
  vellumo::TkvPDLinkAnnot Link;  // a kind the framework's page does not write
  EXPECT_EQ(Page->InsertAnnotation(Link), nullptr);
  EXPECT_EQ(Page->GetAnnots().size(), 2u);
  auto* H = dynamic_cast<kvpdf::TkvPDFDocumentHandler*>(Doc.Engine());
  ASSERT_NE(H, nullptr);
  ASSERT_NE(H->AddNewContentStream(1, "0 0 1 rg 300 300 100 100 re f"), nullptr);
  const std::string Out = Dir / "noted.pdf";
  Doc.SaveToFile(Out);
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));

  kvpdf::TkvPDFDocumentHandler Back;
  Back.LoadDocument(Out);
  const auto* Annots = Back.GetPage(1)->GetAnnots();
  ASSERT_NE(Annots, nullptr);
  ASSERT_EQ(Annots->size(), 2u);
  TkvPDDictionary* N = (*Annots)[0]->GetDict();
  TkvPDDictionary* R = (*Annots)[1]->GetDict();
  EXPECT_EQ((*Annots)[0]->GetContents(), "A remark");
  const TkvPDDictionary* AP = static_cast<const TkvPDDictionary*>(N->LookupRefObj("AP"));
  ASSERT_NE(AP, nullptr);
  const TkvPDBaseObject* Icon = AP->LookupRefObj("N");
  ASSERT_NE(Icon, nullptr);
  bool Ok = false;
  const std::string Data = QpdfStreamData(Out, Icon->GetObjNumber(), Ok, "");
  ASSERT_TRUE(Ok);
  EXPECT_EQ(Data.size(), 926u);
  EXPECT_EQ(Data.rfind("q 1 1 1 rg", 0), 0u);
  EXPECT_EQ(R->LookUp("AP"), nullptr);
  const TkvPDBaseObject* IRT = R->LookUp("IRT");
  ASSERT_NE(IRT, nullptr);
  EXPECT_EQ(IRT->GetObjNumber(), N->GetObjNumber());
  TkvPDColorValue C = (*Annots)[0]->GetColor();
  EXPECT_DOUBLE_EQ(C.Value[0], 1);
  EXPECT_DOUBLE_EQ(C.Value[1], 1);
  EXPECT_DOUBLE_EQ(C.Value[2], 0);
  // The new content paints its blue square: centre (350, 350) points from the bottom left.
  if (HaveTool("pdftoppm")) {
    TTempDir Scratch;
    const TRaster Page = RenderPage(Out, 1, Scratch.Path(), 72, "");
    ASSERT_FALSE(Page.Empty());
    const size_t At = (static_cast<size_t>(Page.Height - 350) * Page.Width + 350) * 3;
    EXPECT_LT(Page.Rgb[At], 40);
    EXPECT_GT(Page.Rgb[At + 2], 200);
  }
}

}  // namespace

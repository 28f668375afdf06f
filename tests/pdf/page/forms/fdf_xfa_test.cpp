// Form data out of and around the AcroForm: the FDF export of a filled form,
// read back by our own parser, and edits of the XFA packets, which must
// survive a save and a reload.
#include <gtest/gtest.h>

#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "pdf/page/forms/PDFDFDocument.h"
#include "pdf/page/forms/PDXFADocument.h"
#include "tests/pdf/page/forms/FormTestSupport.h"

namespace vellumo {
namespace {

using namespace formtest;

// The FDF dictionary of an FDF file's first object, parsed by our parser.
TkvPDObjectPtr ParseFdfRoot(const std::string& Text) {
  // Takes everything after the first "1 0 obj" marker, which is 7 characters long, so the parser
  // starts at the object's value. Without the marker the result is null. GetObject reads one
  // object, so the rest of the file after it does no harm.
  const size_t At = Text.find("1 0 obj");
  if (At == std::string::npos) return nullptr;
  const std::string Body = Text.substr(At + 7);
  auto* Mem = new TMemoryStream(std::vector<uint8_t>(Body.begin(), Body.end()));
  auto* S = new TkvMemoryStream(Mem, 0, 0, false, true);
  TkvPDParser P(nullptr, std::make_unique<TkvPDLexer>(S, true), false);
  return P.GetObject();
}

// The file made by MakeFormFile has the same eight kinds of field on both pages, with names ending
// in _1 and _2. Some are changed through the document and others left alone, then the export is
// parsed back into a map from name to text and compared with both groups.
TEST(Fdf, FilledFormReadsBackToTheSameValues) {
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not available";
  ts::TTempDir Tmp;
  const std::string File = Tmp / "form.pdf";
  MakeFormFile(File);
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  // The value has a letter outside ASCII and parentheses, which delimit PDF strings, so the
  // encoding and the escaping of the export are both exercised.
  Doc.GetFormField(1, "name_1")->SetValue(u"J\u00f6rg (x)");
  Doc.GetFormField(1, "agree_1")->SetValue(u"Off");
  Doc.GetFormField(2, "pick_2")->SetValue(u"C");
  // A carriage return separates the selected items of a multiple selection. In the FDF they are
  // expected as an array, which the loop below joins with "|".
  Doc.GetFormField(1, "colors_1")->SetValue(u"Green\rBlue");
  const std::string Fdf = Tmp / "form.fdf";
  ASSERT_TRUE(Doc.ExportToFDF(Fdf));

  const std::vector<uint8_t> Bytes = ts::ReadFileBytes(Fdf);
  const std::string Text(Bytes.begin(), Bytes.end());
  ASSERT_EQ(Text.rfind("%FDF-1.2\r\n", 0), 0u);
  // The last five bytes must be the marker itself, so even a line end after it would fail here.
  EXPECT_EQ(Text.substr(Text.size() - 5), "%%EOF");
  const size_t Trailer = Text.find("trailer\r\n<<");
  ASSERT_NE(Trailer, std::string::npos);
  // Searching from the trailer on keeps an earlier match from counting. That the root is object 1
  // is also what ParseFdfRoot relies on.
  EXPECT_NE(Text.find("/Root 1 0 R", Trailer), std::string::npos);

  TkvPDObjectPtr Root = ParseFdfRoot(Text);
  TkvPDDictionary* R = Dict(Root.get());
  ASSERT_NE(R, nullptr);
  TkvPDDictionary* FDF = Dict(R->LookUp("FDF"));
  ASSERT_NE(FDF, nullptr);
  // The PDF lies beside the FDF: its name alone.
  EXPECT_EQ(kvStringBytes(FDF->LookUp("F")), "form.pdf");
  // Keyed by field name. Eight kinds on two pages make 16 fields, and leaving out the two push
  // buttons gives the 14 expected below; the three widgets of a radio group count as one field.
  std::map<std::string, std::string> Got;
  TkvPDArray* Fields = Arr(FDF->LookUp("Fields"));
  ASSERT_NE(Fields, nullptr);
  for (int32_t I = 0; I < Fields->GetLength(); ++I) {
    TkvPDDictionary* F = Dict(Fields->Get(I));
    ASSERT_NE(F, nullptr);
    const std::string Name = WideToUtf8(kvFieldText(F->LookUp("T")));
    TkvPDBaseObject* V = F->LookUp("V");
    std::string Value;
    // Names get a slash in front, so a check box state such as "/Off" can't be confused with the
    // text "Off". A field without /V ends up as an empty string.
    if (V && V->IsName()) Value = "/" + NameOf(V);
    else if (V && V->IsString()) Value = WideToUtf8(kvFieldText(V));
    else if (TkvPDArray* A = Arr(V))
      for (int32_t K = 0; K < A->GetLength(); ++K) Value += (K ? "|" : "") + WideToUtf8(kvFieldText(A->Get(K)));
    // emplace refuses a name already in the map, so a radio group written once per widget would
    // fail here instead of overwriting its first entry.
    EXPECT_TRUE(Got.emplace(Name, Value).second) << "listed twice: " << Name;
  }
  // Every field but the push buttons, each once, with the document's values.
  EXPECT_EQ(Got.size(), 14u);
  EXPECT_EQ(Got.count("go_1"), 0u);
  EXPECT_EQ(Got["name_1"], "J\xc3\xb6rg (x)");
  EXPECT_EQ(Got["agree_1"], "/Off");
  EXPECT_EQ(Got["agree_2"], "/Yes");
  EXPECT_EQ(Got["pick_2"], "/C");
  EXPECT_EQ(Got["pick_1"], "/B");
  EXPECT_EQ(Got["colors_1"], "Green|Blue");
  EXPECT_EQ(Got["size_2"], "L");
  EXPECT_EQ(Got["notes_2"], "line one\rline two");
}

TEST(Fdf, SignatureFieldGetsNoValue) {
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not available";
  // A text field, then a signed signature field whose /V is its signature
  // dictionary: the FDF names the signature field without a value, and no
  // value object is shared between two field entries.
  const std::string Pdf = ts::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (text) /Rect [0 0 50 20] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Sig /T (s) /V 6 0 R /Rect [0 30 50 50] >>",
       "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>"});
  ts::TTempDir Tmp;
  ts::WriteFileBytes(Tmp / "s.pdf", std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(Tmp / "s.pdf");
  // Build hands back the FDF as a string, so it is parsed directly without reading a file.
  TkvPDFDFDocument F(&Doc, Tmp / "s.fdf");
  const std::string Text = F.Build();
  TkvPDObjectPtr Root = ParseFdfRoot(Text);
  TkvPDArray* Fields = Arr(Dict(Dict(Root.get())->LookUp("FDF"))->LookUp("Fields"));
  // Stops the test before Get(0) and Get(1) are used on a missing or shorter array.
  ASSERT_TRUE(Fields && Fields->GetLength() == 2);
  EXPECT_EQ(kvStringBytes(Dict(Fields->Get(0))->LookUp("V")), "text");
  EXPECT_EQ(kvStringBytes(Dict(Fields->Get(1))->LookUp("T")), "s");
  EXPECT_EQ(Dict(Fields->Get(1))->LookUp("V"), nullptr);
}

// An AcroForm with XFA packets as form designers write them.
std::string XfaPdf() {
  // The preamble opens the xdp element that the postamble closes, so neither is well-formed alone;
  // only the four packets joined in order make one XML document.
  const std::string Preamble =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">";
  const std::string Template =
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/2.8/\"><subform name=\"form1\">"
      "<field name=\"Name\"><ui><textEdit/></ui></field>"
      "<subform name=\"inner\"><field name=\"City\"><ui><textEdit/></ui></field></subform>"
      "<exclGroup name=\"Choice\"><field name=\"a\"/></exclGroup>"
      "<field name=\"Ok\"><ui><checkButton shape=\"square\"/></ui></field>"
      "</subform></template>";
  // Data elements are called after the template's fields. Zip has no field there, and City sits
  // one level deeper, inside inner.
  const std::string Data =
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
      "<Name>Ann</Name><inner><City>Lyon</City></inner><Zip>69000</Zip><Ok>1</Ok>"
      "</form1></xfa:data></xfa:datasets>";
  const std::string Post = "</xdp:xdp>";
  auto Stream = [](const std::string& S) {
    return "<< /Length " + std::to_string(S.size()) + " >>\nstream\n" + S + "\nendstream";
  };
  // Objects are numbered by their place in this list, so the packets are 5 to 8. The /XFA array
  // alternates names and streams: names at even indices, streams at odd ones.
  return ts::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
       "<< /Fields [] /XFA [(preamble) 5 0 R (template) 6 0 R (datasets) 7 0 R (postamble) 8 0 R] >>",
       Stream(Preamble), Stream(Template), Stream(Data), Stream(Post)});
}

TEST(Xfa, PacketEditsRoundTripThroughSaveAndReload) {
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not available";
  ts::TTempDir Tmp;
  const std::string Pdf = XfaPdf();
  ts::WriteFileBytes(Tmp / "x.pdf", std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  {
    TkvPDDocument Doc;
    Doc.LoadDocument(Tmp / "x.pdf");
    TkvPDXFADocument* X = Doc.GetCatalog()->GetPDXFADoc();
    ASSERT_NE(X, nullptr);
    ASSERT_TRUE(X->TemplateLoaded());
    ASSERT_TRUE(X->DataSetsLoaded());
    std::string V;
    // City is not a direct child of form1, so this also shows that the search descends into nested
    // elements.
    X->GetNodeValue(X->GetDataRootNode(), "City", V);
    EXPECT_EQ(V, "Lyon");
    // The literal is split because a hex escape takes every hex digit that follows, and "a" would
    // become part of it. The "&" and "<" must be escaped in the XML and come back unchanged after
    // the reload.
    X->SetNodeValue(X->GetDataRootNode(), "Name", "B\xe9" "a & <Co>");  // ANSI text
    X->DeleteNodeInDataSets(X->GetDataRootNode(), "Zip");
    // Sets the value to "0" and renames the element from Ok to Accepted in one call.
    X->UpdateNodeAt(X->GetDataRootNode(), "Ok", "0", "Accepted");
    // The nested field is found by its name attribute, not by element name.
    X->DeleteNodeInTemplate(X->GetTempRootNode(), "City");
    X->SetNodeName(X->GetTempRootNode(), "Name", "FullName");
    X->SetNodeName(X->GetTempRootNode(), "Choice", "Pick");
    // The new value comes before the name of the node to change: the field named Ok gets
    // name="Agreed".
    X->SetAttributes(X->GetTempRootNode(), "name", "Agreed", "Ok");
    SaveFull(Doc, Tmp / "y.pdf");
  }
  ExpectQpdfClean(Tmp / "y.pdf");
  TkvPDDocument Doc;
  Doc.LoadDocument(Tmp / "y.pdf");
  TkvPDArray* X = Arr(Doc.GetCatalog()->GetAcroForm()->LookUp("XFA"));
  ASSERT_TRUE(X && X->GetLength() == 8);
  const char* Names[] = {"preamble", "template", "datasets", "postamble"};
  for (int I = 0; I < 4; ++I) EXPECT_EQ(kvStringBytes(X->Get(2 * I)), Names[I]);
  TkvPDXFADocument* Xfa = Doc.GetCatalog()->GetPDXFADoc();
  ASSERT_TRUE(Xfa && Xfa->TemplateLoaded() && Xfa->DataSetsLoaded());
  // GetNodeValue leaves the string alone when it finds no node, so "unset" tells a missing node
  // from an empty one. The check on the deleted Zip depends on this.
  std::string V = "unset";
  Xfa->GetNodeValue(Xfa->GetDataRootNode(), "Name", V);
  EXPECT_EQ(V, "B\xe9" "a & <Co>");
  V = "unset";
  Xfa->GetNodeValue(Xfa->GetDataRootNode(), "Zip", V);
  EXPECT_EQ(V, "unset");
  Xfa->GetNodeValue(Xfa->GetDataRootNode(), "Accepted", V);
  EXPECT_EQ(V, "0");
  V = "unset";
  Xfa->GetNodeValue(Xfa->GetDataRootNode(), "City", V);
  EXPECT_EQ(V, "Lyon");  // data of the deleted template field stays
  // The template: City gone, the renamed field and group, the changed attribute.
  auto* S = dynamic_cast<TkvPDStream*>(X->Get(3));
  ASSERT_NE(S, nullptr);
  // Index 3 holds the stream of the second pair, the template.
  const std::string Template = S->ReadAll();
  EXPECT_EQ(Template.find("City"), std::string::npos);
  EXPECT_NE(Template.find("name=\"FullName\""), std::string::npos);
  EXPECT_NE(Template.find("<exclGroup name=\"Pick\""), std::string::npos);
  EXPECT_NE(Template.find("name=\"Agreed\""), std::string::npos);
  // The packet must still start with its own element; an XML declaration written in front would
  // repeat the one in the preamble.
  EXPECT_EQ(Template.rfind("<template", 0), 0u) << Template.substr(0, 80);
}

}  // namespace
}  // namespace vellumo

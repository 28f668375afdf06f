// Flattening form fields in the document component: every widget's appearance becomes page
// content (pdftoppm renders the page as it rendered with its live fields, pdftotext reads the
// values) and the fields and widgets are gone (qpdf), on a corpus form and on a form the test
// fills; one field by name or number leaves the others alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/kvWatermark.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFormField.h"
#include "pdf/text/PDFieldFontServices.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/CorpusFiles.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

#define NEED_FORM() \
  if (!fs::exists(Corpus("field-types.pdf"))) GTEST_SKIP() << "corpus form not found"

std::string Scratch(const std::string& Name) {
  const std::string Dir = ProcessTempPath("flatten");
  fs::create_directories(Dir);
  return Dir + "/" + Name;
}

// The names of the fields in the saved file's /Fields, as qpdf lists them.
std::string QpdfFieldNames(const std::string& File) {
  return Capture(Tool("qpdf") + " --json=2 --json-key=acroform " + Quote(File) +
                 " | grep '\"fullname\"'");
}

// Widget annotations left anywhere in the file.
int WidgetCount(const std::string& File) {
  const std::string Q = Capture(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(File) +
                                " - | grep -a -c '/Subtype /Widget'");
  return std::stoi(Q.empty() ? "0" : Q);
}

bool QpdfChecks(const std::string& File) {
  return RunQuiet(Tool("qpdf") + " --check " + Quote(File));
}

TkvPDFormField* FieldNamed(TkvPDFDocument& D, const std::string& Name) {
  for (TkvPDFormField* F : D.GetPDDocument()->GetCatalog()->GetForm()->GetFormFields())
    if (F->GetFieldName() == Name) return F;
  return nullptr;
}

// field-types.pdf with "Flat value 42" typed into its empty text field, saved (the save
// writes the field's appearance): the live form every test flattens.
std::string FilledForm() {
  kvRegisterFieldFonts();
  const std::string Out = Scratch("filled.pdf");
  if (fs::exists(Out)) return Out;
  TkvPDFDocument D;
  EXPECT_TRUE(D.LoadFromFile(Corpus("field-types.pdf"), ""));
  TkvPDFormField* F = FieldNamed(D, "text");
  EXPECT_NE(F, nullptr);
  if (F) F->SetValue(u"Flat value 42");
  D.SaveToFile(Out, false, false);
  return Out;
}

std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

// Two pages of widgets whose appearances are black boxes with a white notch in one corner,
// so that a shift, a stretch or a turn shows in the rendering: page 1 upright, with page
// content that leaves its matrix scaled and a hidden widget; page 2 turned by
// /Rotate 90, its widget's appearance laid out upright and turned by its /Matrix.
std::string WidgetFixture() {
  const std::string Box = "0 g 0 0 120 40 re f 1 g 4 4 30 12 re f";
  const std::string Turned = "0 g 0 0 40 120 re f 1 g 4 4 12 30 re f";
  const std::string Out = Scratch("widgets.pdf");
  WriteFileBytes(Out, [&] {
    const std::string S = BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 8 0 R 10 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 9 0 R "
        "/Annots [5 0 R 10 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Rotate 90 /Contents 9 0 R "
        "/Annots [8 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (x) /F 4 /P 3 0 R "
        "/Rect [40 60 160 100] /AP << /N 6 0 R >> >>",
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 120 40]", Box),
        Stream("/BBox [0 0 40 120] /Matrix [0 1 -1 0 0 0]", Turned),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /V (y) /F 4 /P 4 0 R "
        "/Rect [150 20 270 60] /AP << /N 7 0 R >> >>",
        Stream("", "2 0 0 2 0 0 cm 0 0 1 rg 10 10 20 20 re f"),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (hidden) /V (z) /F 2 /P 3 0 R "
        "/Rect [180 120 300 160] /AP << /N 6 0 R >> >>",
    });
    return std::vector<uint8_t>(S.begin(), S.end());
  }());
  return Out;
}

// The default render check at Dpi dots per inch.
TRenderCheck AtDpi(int Dpi) {
  TRenderCheck C;
  C.Dpi = Dpi;
  return C;
}

TEST(Flatten, AppearancePlacedByRectMatrixAndBBox) {
  const std::string In = WidgetFixture();
  ASSERT_EQ(WidgetCount(In), 3);
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(In, ""));
  D.FlattenFormFieldsOnPage("2,1");
  const std::string Out = Scratch("widgets-flat.pdf");
  D.SaveToFile(Out, false, false);
  EXPECT_TRUE(QpdfChecks(Out));
  EXPECT_EQ(QpdfFieldNames(Out), "");
  EXPECT_EQ(WidgetCount(Out), 0);
  // Solid shapes on a white page: a box one point off or a notch in the wrong corner
  // differs in well over 0.5% of the pixels at 72 dpi.
  EXPECT_TRUE(RendersLike(Out, In, 0.005, AtDpi(72)));
}

TEST(Flatten, EveryFieldOfAPageBecomesContent) {
  NEED_FORM();
  const std::string Filled = FilledForm();
  ASSERT_NE(QpdfFieldNames(Filled).find("\"text\""), std::string::npos);
  ASSERT_GT(WidgetCount(Filled), 0);
  // The corpus file as it stands and the one the test filled.
  for (const std::string& In : {Corpus("field-types.pdf"), Filled}) {
    SCOPED_TRACE(In);
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(In, ""));
    D.FlattenFormFieldsOnPage("1");
    const std::string Out = Scratch("flat-" + fs::path(In).filename().string());
    D.SaveToFile(Out, false, false);
    EXPECT_TRUE(QpdfChecks(Out));
    EXPECT_EQ(QpdfFieldNames(Out), "");
    EXPECT_EQ(WidgetCount(Out), 0);
    const std::string Text = Shell(Tool("pdftotext") + " " + Quote(Out) + " -");
    EXPECT_NE(Text.find("salad"), std::string::npos) << Text;
    if (In == Filled) { EXPECT_NE(Text.find("Flat value 42"), std::string::npos) << Text; }
    // pdftoppm draws the live widgets of the input; the flattened page must look the same.
    // 1% of the pixels at 24 dpi: anti-aliasing at the edges of the stamped forms.
    EXPECT_TRUE(RendersLike(Out, In, 0.01, AtDpi(48)));
  }
}

TEST(Flatten, OneFieldByNameOrNumber) {
  NEED_FORM();
  const std::string Filled = FilledForm();
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Filled, ""));
  EXPECT_THROW(D.FlattenFormFields(std::string("no such field")), EFieldNotFound);
  D.FlattenFormFields(0);  // names no field: nothing changes
  D.FlattenFormFields(9999);
  D.FlattenFormFields(std::string("text"));
  // The field numbers follow /Fields; the first is "text"'s successor now.
  const std::string Second =
      D.GetPDDocument()->GetCatalog()->GetForm()->GetFormFields()[0]->GetFieldName();
  D.FlattenFormFields(1);
  const std::string Out = Scratch("one-field.pdf");
  D.SaveToFile(Out, false, false);
  EXPECT_TRUE(QpdfChecks(Out));
  const std::string Names = QpdfFieldNames(Out);
  EXPECT_EQ(Names.find("\"text\""), std::string::npos) << Names;
  EXPECT_EQ(Names.find("\"" + Second + "\""), std::string::npos) << Names;
  EXPECT_NE(Names.find("\"text2\""), std::string::npos) << Names;
  EXPECT_NE(Names.find("\"checkbox2\""), std::string::npos) << Names;
  EXPECT_NE(Shell(Tool("pdftotext") + " " + Quote(Out) + " -").find("Flat value 42"),
            std::string::npos);
  EXPECT_TRUE(RendersLike(Out, Filled, 0.01, AtDpi(48)));
}

TEST(Flatten, FilledTextOfAnyScriptBecomesContent) {
  NEED_FORM();
  // Filled through the component alone (it sets up the field fonts itself), saved, then
  // flattened: each word reads back from the page (none turned into "?").
  const std::string Filled = Scratch("filled-scripts.pdf");
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Corpus("field-types.pdf"), ""));
    TkvPDFormField* F = FieldNamed(D, "text");
    ASSERT_NE(F, nullptr);
    F->SetValue(u"Заполнено Ελλάδα 5€");
    D.SaveToFile(Filled, false, false);
  }
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Filled, ""));
  D.FlattenFormFieldsOnPage("1");
  const std::string Out = Scratch("flat-scripts.pdf");
  D.SaveToFile(Out, false, false);
  EXPECT_TRUE(QpdfChecks(Out));
  const std::string Text = Shell(Tool("pdftotext") + " -enc UTF-8 " + Quote(Out) + " -");
  for (const char* Word : {"Заполнено", "Ελλάδα", "5€"})
    EXPECT_NE(Text.find(Word), std::string::npos) << Word << "\n" << Text;
}

}  // namespace

namespace {

TEST(Flatten, AWatermarkAfterFlatteningIsPlacedAsOnAFreshDocument) {
  NEED_FORM();
  const std::string Filled = FilledForm();
  TkvTextWatermarkTemplate T;
  T.Text = u"LATER STAMP";
  T.Font.SetName("Arial");
  T.Font.SetSize(30);
  T.Overlay = true;
  T.HorizPos = hpCenter;
  T.VertPos = vpMiddle;
  // Flattened and stamped in one session, against flattened, saved, loaded again, stamped.
  const std::string Flat = Scratch("later-flat.pdf"), Same = Scratch("later-same.pdf"),
                    Fresh = Scratch("later-fresh.pdf");
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Filled, ""));
    D.SetMeasurementUnit(muMM);
    D.FlattenFormFields(std::string("text"));
    D.FlattenFormFieldsOnPage("1");
    D.SaveToFile(Flat, false, false);
  }
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Filled, ""));
    D.SetMeasurementUnit(muMM);
    D.FlattenFormFields(std::string("text"));
    D.FlattenFormFieldsOnPage("1");
    D.InsertWatermark(T);
    D.SaveToFile(Same, false, false);
  }
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Flat, ""));
    D.SetMeasurementUnit(muMM);
    D.InsertWatermark(T);
    D.SaveToFile(Fresh, false, false);
  }
  EXPECT_TRUE(QpdfChecks(Same));
  EXPECT_EQ(QpdfFieldNames(Same), "");
  const std::string Text = Shell(Tool("pdftotext") + " " + Quote(Same) + " -");
  EXPECT_NE(Text.find("LATER STAMP"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Flat value 42"), std::string::npos) << Text;
  EXPECT_TRUE(RendersLike(Same, Fresh, 0.002, AtDpi(48)));
  // And the stamp is really there: the flattened page without it looks different.
  EXPECT_FALSE(RendersLike(Same, Flat, 0.002, AtDpi(48)));
}

}  // namespace

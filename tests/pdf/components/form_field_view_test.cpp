// The document component's views of form fields: numbered over the pages in order, found
// by name whatever the case, their flags read and written as preferences, their options,
// values written back into the saved file (qpdf reads them) and exported as FDF.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

using P = TkvAdditionalPreferencesType;

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// Page 1: text field "Name" (print and locked-contents flags) and check box "Agree" (no
// flags); page 2: no field; page 3: list box "Fruit".
std::string FormFile() {
  const std::string Path = ProcessTempPath("view_in.pdf");
  const std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R 8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [6 0 R 7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [8 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /TU (Your name) /V (Ann) /F 516 "
      "/Rect [10 250 210 270] /DA (/Helv 10 Tf 0 0 1 rg) /MaxLen 20 /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Agree) /V /Off /AS /Off /F 0 "
      "/Rect [10 200 24 214] /P 3 0 R /AP << /N << /Yes 9 0 R /Off 9 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (Fruit) /Opt [(Apple) (Pear) (Plum)] /F 4 "
      "/Rect [10 100 110 160] /P 5 0 R /MK << /BG [1 0.5 0] >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 14 14] /Length 0 >>\nstream\n\nendstream",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return Path;
}

TEST(FormFieldView, NumberedOverThePagesInOrder) {
  TkvPDFDocument D;
  EXPECT_EQ(D.GetFormField(1), nullptr);  // no document yet
  ASSERT_TRUE(D.LoadFromFile(FormFile(), ""));
  EXPECT_EQ(D.GetFormFieldCount(), 3);
  struct Row {
    int32_t No;
    const char* Name;
    int32_t Page;
    TkvFormFieldType Type;
  };
  for (const Row& R :
       {Row{1, "name", 1, ftText}, Row{2, "Agree", 1, ftCheckBox}, Row{3, "Fruit", 3, ftListBox}}) {
    SCOPED_TRACE(R.Name);
    auto F = D.GetFormField(R.No);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->GetFieldName(), R.Name);
    EXPECT_EQ(F->GetPageNum(), R.Page);
    EXPECT_EQ(F->GetFieldType(), R.Type);
  }
  EXPECT_EQ(D.GetFormField(4), nullptr);
  EXPECT_EQ(D.GetFormField(0), nullptr);
}

TEST(FormFieldView, FoundByNameWhateverTheCase) {
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(FormFile(), ""));
  for (const char* Name : {"NAME", "name", "fRuIt", "agree"}) {
    SCOPED_TRACE(Name);
    auto F = D.GetFormField(std::string(Name));
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(Lower(F->GetFieldName()), Lower(Name));
  }
  try {
    D.GetFormField(std::string("missing"));
    ADD_FAILURE() << "no exception";
  } catch (const EFieldNotFound& E) {
    EXPECT_STREQ(E.what(), "Field (missing) does not exist");
  }
}

TEST(FormFieldView, ReadsTheFieldsProperties) {
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(FormFile(), ""));
  auto Name = D.GetFormField(1);
  EXPECT_EQ(Name->GetFieldValue(), u"Ann");
  EXPECT_EQ(Name->GetFieldDescription(), "Your name");
  EXPECT_EQ(Name->GetMaxLen(), 20);
  const TkvRect R = Name->GetFieldRect();
  EXPECT_DOUBLE_EQ(R.Right - R.Left, 200);
  EXPECT_EQ(Name->GetAllowedValues(), nullptr);  // a text field has no options
  EXPECT_EQ(Name->GetDefaultFont().ActualSize, 10);
  EXPECT_EQ(Name->GetDefaultFont().Color, "clBlue");
  // Print and locked-contents: Print and Locked; no flags at all: NoPrint.
  EXPECT_EQ(Name->GetAdditionalPreferences(),
            (TkvAdditionalPreferences{P::afpPrint, P::afpLocked}));
  auto Agree = D.GetFormField(2);
  EXPECT_EQ(Agree->GetAdditionalPreferences(), (TkvAdditionalPreferences{P::afpNoPrint}));
  EXPECT_FALSE(Agree->GetPrintable());
  EXPECT_TRUE(Agree->GetVisible());
  EXPECT_EQ(Agree->GetMaxLen(), 0);  // not a text field
  auto Fruit = D.GetFormField(3);
  auto Options = Fruit->GetAllowedValues();
  ASSERT_NE(Options, nullptr);
  EXPECT_EQ(*Options, (std::vector<std::u16string>{u"Apple", u"Pear", u"Plum"}));
  EXPECT_EQ(Fruit->GetBackgroundColor(), 0x0080FF);  // red 255, green 128, blue 0
}

TEST(FormFieldView, WritesReachTheSavedFileAndTheFDF) {
  const std::string Out = ProcessTempPath("view_out.pdf");
  const std::string Fdf = ProcessTempPath("view_out.fdf");
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(FormFile(), ""));
    auto Name = D.GetFormField(std::string("name"));
    Name->SetFieldValue(u"Bob");
    Name->SetRequired(true);
    // Locked sets both locked flags; NoPrint alone writes no print flag.
    Name->SetAdditionalPreferences({P::afpLocked, P::afpNoPrint});
    auto Agree = D.GetFormField(2);
    Agree->SetIsChecked(true);
    Agree->SetPrintable(true);
    auto Fruit = D.GetFormField(3);
    Fruit->SetFieldValue(u"Pear");
    Fruit->SetVisible(false);
    EXPECT_TRUE(D.ExportFDFDataTo(Fdf));
    D.SaveToFile(Out, false, false);
  }
  const std::string Json = Capture(Tool("qpdf") + " --json=2 --json-key=qpdf " + Quote(Out));
  auto Has = [&](const std::string& S) { return Json.find(S) != std::string::npos; };
  EXPECT_TRUE(Has("\"/V\": \"u:Bob\"") || Has("\"/V\": \"Bob\"")) << Json.substr(0, 2000);
  EXPECT_TRUE(Has("\"/F\": 640"));  // locked 128 + locked contents 512
  EXPECT_TRUE(Has("\"/Ff\": 2"));   // required
  EXPECT_TRUE(Has("\"/F\": 4"));    // the check box now prints
  EXPECT_TRUE(Has("\"/F\": 7"));    // the list box: print, invisible, hidden
  EXPECT_TRUE(Has("\"/AS\": \"/Yes\""));
  const std::vector<uint8_t> F = ReadFileBytes(Fdf);
  const std::string FdfText(F.begin(), F.end());
  EXPECT_NE(FdfText.find("Bob"), std::string::npos) << FdfText;
  EXPECT_NE(FdfText.find("Pear"), std::string::npos) << FdfText;
}

}  // namespace

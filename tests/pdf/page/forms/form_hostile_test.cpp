// Damaged and hostile form trees: loops of /Kids and /Parent, wrong object
// kinds, huge arrays and deep chains. Reading, setting values, rebuilding
// appearances and saving must end, and the saved file must pass qpdf --check.
#include <gtest/gtest.h>

#include <chrono>

#include "pdf/page/forms/PDAcroForm.h"
#include "tests/pdf/page/forms/FormTestSupport.h"

namespace vellumo {
namespace {

using namespace formtest;

// A one-page document whose AcroForm is object 4; Extra are objects 5 on.
std::string FormPdf(const std::string& Fields, const std::string& Annots,
                     const std::vector<std::string>& Extra, const std::string& FormExtra = "") {
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots " + Annots + " >>",
      "<< /Fields " + Fields + FormExtra + " >>"};
  O.insert(O.end(), Extra.begin(), Extra.end());
  return ts::BuildPdf(O);
}

// Everything a caller does with a form, on the file's fields.
void Exercise(const std::string& In, const std::string& Out, size_t* FieldCount = nullptr) {
  TkvPDDocument Doc;
  Doc.LoadDocument(In);
  const auto& Fields = Doc.GetCatalog()->GetForm()->GetFormFields();
  if (FieldCount) *FieldCount = Fields.size();
  for (TkvPDFormField* F : std::vector<TkvPDFormField*>(Fields)) {
    F->GetFieldName();
    F->GetAltFieldName();
    F->GetValue();
    F->GetDefaultValue();
    F->GetOrientation();
    F->GetBackGroundColor();
    F->GetTransparent();
    if (auto* C = dynamic_cast<TkvPDFormChoiceBox*>(F)) C->OptionCount();
    if (auto* R = dynamic_cast<TkvPDFormRadioButton*>(F)) R->GetSelectedItemIndex();
    if (auto* C = dynamic_cast<TkvPDFormCheckBox*>(F)) C->GetIsChecked();
  }
  Doc.PageFormFields(1);
  for (int32_t I = 1; I <= 50; ++I) {
    TkvPDFormField* F = Doc.GetFormField(1, I);
    if (!F) break;
    F->SetValue(u"x");
  }
  Doc.SetFormValue("a", u"y");
  SaveFull(Doc, Out);
}

TEST(FormHostile, LoopsAndWrongKindsEndCleanly) {
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not available";
  struct TCase {
    const char* Name;
    std::string Pdf;
  };
  const std::vector<TCase> Cases = {
      // a's kid b lists a as its own kid.
      {"kids loop", FormPdf("[5 0 R]", "[6 0 R]",
                            {"<< /T (a) /FT /Tx /Kids [6 0 R] >>",
                             "<< /T (b) /Parent 5 0 R /Kids [5 0 R 6 0 R] /Type /Annot /Subtype "
                             "/Widget /Rect [10 10 100 30] >>"})},
      // Two fields each other's parent, a field its own parent.
      {"parent loop", FormPdf("[5 0 R 7 0 R]", "[5 0 R 6 0 R 7 0 R]",
                              {"<< /T (a) /FT /Tx /Parent 6 0 R /Type /Annot /Subtype /Widget "
                               "/Rect [10 10 100 30] >>",
                               "<< /T (b) /FT /Btn /Parent 5 0 R /Type /Annot /Subtype /Widget "
                               "/Rect [10 40 100 60] >>",
                               "<< /T (c) /FT /Ch /Parent 7 0 R /Type /Annot /Subtype /Widget "
                               "/Rect [10 70 100 90] >>"})},
      // Every key of the wrong kind.
      {"wrong kinds",
       FormPdf("[5 0 R 6 0 R 8 0 R 9 0 R]", "[5 0 R 6 0 R 8 0 R 9 0 R 10 0 R]",
               {"<< /T 12 /FT (Tx) /Ff /Name /V << >> /DA 5 /MK [] /Q (x) /MaxLen (3) /Rect 7 >>",
                "<< /T (r) /FT /Btn /Ff 32768 /Kids 5 /V [1 2] /MK << /BG (x) /BC [1 2] /R /N >> "
                "/Rect [0 0 10] >>",
                "<< /Foo 1 >>",
                "<< /T (l) /FT /Ch /Opt 7 /V [/a (b) 3] /I (x) /Rect [10 10 50 50] /Type /Annot "
                "/Subtype /Widget >>",
                "<< /T (c) /FT /Btn /AP 5 /AS 7 /Kids [null 3 (x)] /Parent 3 0 R /Type /Annot "
                "/Subtype /Widget /Rect [60 10 80 30] >>",
                "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [1 1 2 2] >>"},
               " /DR 7 /DA /Helv /NeedAppearances (yes) /XFA 3")},
      {"fields not an array", FormPdf("(none)", "5", {"<< /T (a) >>"})},
      {"XFA packets not XML",
       FormPdf("[5 0 R]", "[5 0 R]",
               {"<< /T (a) /FT /Tx /V (v) /Type /Annot /Subtype /Widget /Rect [10 10 90 30] >>",
                "<< /Length 9 >>\nstream\n<template\nendstream",
                "<< /Length 3 >>\nstream\n<<<\nendstream"},
               " /XFA [(template) 6 0 R (datasets) 7 0 R (preamble) 5]")},
  };
  ts::TTempDir Tmp;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string In = Tmp / "in.pdf", Out = Tmp / "out.pdf";
    ts::WriteFileBytes(In, std::vector<uint8_t>(C.Pdf.begin(), C.Pdf.end()));
    ASSERT_NO_THROW(Exercise(In, Out));
    ExpectQpdfClean(Out);
  }
}

TEST(FormHostile, HugeArraysAndDeepChainsStayLinear) {
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not available";
  ts::TTempDir Tmp;
  // 200 000 entries of /Fields naming one field, an /Opt of 200 000 options,
  // and a chain of 300 nested fields (deeper than the walk goes).
  std::string Many = "[";
  for (int I = 0; I < 200000; ++I) Many += "5 0 R ";
  Many += "6 0 R 7 0 R]";
  std::string Opt = "[";
  for (int I = 0; I < 200000; ++I) Opt += "(o" + std::to_string(I) + ") ";
  Opt += "]";
  std::vector<std::string> Extra = {
      "<< /T (a) /FT /Tx /V (v) /Type /Annot /Subtype /Widget /Rect [10 10 90 30] >>",
      "<< /T (l) /FT /Ch /Opt " + Opt + " /V (o199999) /Type /Annot /Subtype /Widget /Rect [10 40 90 60] >>",
      "<< /T (n0) /Kids [8 0 R] >>"};
  const int Chain = 300;
  for (int I = 1; I <= Chain; ++I) {
    const std::string Next = I < Chain ? " /Kids [" + std::to_string(8 + I) + " 0 R]" : "";
    Extra.push_back("<< /T (n" + std::to_string(I) + ") /FT /Tx /Parent " + std::to_string(6 + I) +
                    " 0 R" + Next + " >>");
  }
  const std::string Pdf = FormPdf(Many, "[5 0 R 6 0 R]", Extra);
  const std::string In = Tmp / "in.pdf", Out = Tmp / "out.pdf";
  ts::WriteFileBytes(In, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  const auto Start = std::chrono::steady_clock::now();
  size_t Count = 0;
  ASSERT_NO_THROW(Exercise(In, Out, &Count));
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  // The field named 200 000 times is one field; the chain stops at the depth cap.
  EXPECT_LE(Count, 2u + TkvPDAcroForm::kMaxFieldDepth + 2);
  EXPECT_GE(Count, 2u);
  EXPECT_LT(Seconds, 60.0);
  ExpectQpdfClean(Out);
  TkvPDDocument Doc;
  Doc.LoadDocument(Out);
  auto* L = dynamic_cast<TkvPDFormListBox*>(Doc.GetFormField(1, "l"));
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->OptionCount(), 200000);
}

}  // namespace
}  // namespace vellumo

// New form fields of every kind, written on an unrotated page and on a page
// turned by /Rotate 90, as other programs see them: qpdf's form view (name,
// type, value, flags), the widget's /Rect and /MK /R, and what pdftoppm draws.
// Then the value semantics of the kinds on the saved file, one table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/text/PDFieldFontServices.h"
#include "support/PageRender.h"
#include "tests/pdf/page/forms/FormTestSupport.h"

namespace vellumo {
namespace {

using namespace formtest;

#define NEED_TOOLS()                                                         \
  if (!ts::HaveTool("qpdf") || !ts::HaveTool("pdftoppm"))                    \
  GTEST_SKIP() << "qpdf or pdftoppm is not available"

// The rectangle a box shown at (L, T, R, B) occupies on a 612 x 792 page
// turned by Rotate.
std::array<double, 4> PdfRect(const TkvPDRect& B, int Rotate) {
  if (Rotate == 90) return {B.GetTop(), B.GetLeft(), B.GetBottom(), B.GetRight()};
  return {B.GetLeft(), 792 - B.GetBottom(), B.GetRight(), 792 - B.GetTop()};
}

TEST(FormFields, EveryKindAsQpdfSeesItOnPlainAndTurnedPages) {
  NEED_TOOLS();
  ts::TTempDir Tmp;
  const std::string File = Tmp / "kinds.pdf";
  const std::vector<TExpect> E = MakeFormFile(File);
  ExpectQpdfClean(File);
  const std::vector<TQField> Q = QpdfFields(File);
  ASSERT_EQ(Q.size(), E.size());
  for (size_t I = 0; I < E.size(); ++I) {
    SCOPED_TRACE(E[I].Name);
    EXPECT_EQ(Q[I].FullName, E[I].Name);
    EXPECT_EQ(Q[I].Type, E[I].Type);
    if (!E[I].Value.empty()) {
      EXPECT_EQ(Q[I].Value, E[I].Value);
    }
    EXPECT_EQ(Q[I].FieldFlags, E[I].Ff);
    EXPECT_EQ(Q[I].AnnotFlags, 4);
    const int Page = I < E.size() / 2 ? 1 : 2;
    EXPECT_EQ(Q[I].Page, Page);
    // The widget's rectangle and rotation.
    const ts::TJson W = QpdfObject(File, Q[I].Object);
    const ts::TJson* R = W.Get("/Rect");
    ASSERT_TRUE(R && R->Items.size() == 4);
    const auto Want = PdfRect(E[I].Box, Page == 2 ? 90 : 0);
    for (int K = 0; K < 4; ++K) EXPECT_NEAR(R->Items[K].Num, Want[K], 0.01) << "edge " << K;
    const ts::TJson* MK = W.Get("/MK");
    const ts::TJson* Rot = MK ? MK->Get("/R") : nullptr;
    ASSERT_TRUE(Rot);
    EXPECT_EQ(Rot->Num, Page == 2 ? 90 : 0);
  }
  // The radio group's selected widget shows its state, the others Off.
  EXPECT_EQ(Q[4].AppearanceState, "/Off");
  EXPECT_EQ(Q[5].AppearanceState, "/B");
  EXPECT_EQ(Q[6].AppearanceState, "/Off");
  EXPECT_EQ(Q[3].AppearanceState, "/Yes");
}

// Share of pixels in a box (shrunk by Inset) that are dark, or not white.
double Share(const ts::TRaster& P, const TkvPDRect& B, double Scale, int Inset, bool Dark) {
  int N = 0, Hit = 0;
  for (int Y = int(B.GetTop() * Scale) + Inset; Y < int(B.GetBottom() * Scale) - Inset; ++Y)
    for (int X = int(B.GetLeft() * Scale) + Inset; X < int(B.GetRight() * Scale) - Inset; ++X) {
      if (X < 0 || Y < 0 || X >= P.Width || Y >= P.Height) continue;
      const uint8_t* Px = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
      ++N;
      if (Dark ? (Px[0] < 110 && Px[1] < 110 && Px[2] < 160)
               : (Px[0] < 235 || Px[1] < 235 || Px[2] < 235))
        ++Hit;
    }
  return N ? double(Hit) / N : 0;
}

TEST(FormFields, AppearancesRenderOnPlainAndTurnedPages) {
  NEED_TOOLS();
  ts::TTempDir Tmp;
  const std::string File = Tmp / "kinds.pdf";
  const std::vector<TExpect> E = MakeFormFile(File);
  const std::vector<ts::TRaster> Pages = ts::RenderPages(File, Tmp.Path(), 72);
  ASSERT_EQ(Pages.size(), 2u);
  // The turned page is shown 792 wide.
  EXPECT_EQ(Pages[1].Width, 792);
  for (size_t I = 0; I < E.size(); ++I) {
    SCOPED_TRACE(E[I].Name + " box " + std::to_string(I));
    const ts::TRaster& P = Pages[I < E.size() / 2 ? 0 : 1];
    // The background fills the box ...
    EXPECT_GT(Share(P, E[I].Box, 1.0, 2, false), 0.75);
    // ... and text or a mark shows in it, except in the radio items not chosen.
    const bool Unchosen = E[I].Name.rfind("pick", 0) == 0 && (I % 10 == 4 || I % 10 == 6);
    const double Ink = Share(P, E[I].Box, 1.0, 2, true);
    if (Unchosen) {
      EXPECT_EQ(Ink, 0);
    } else {
      EXPECT_GT(Ink, 0.003);
    }
  }
}

// The value semantics of the kinds, applied to the saved file and read back
// from the dictionaries and by qpdf after a second save.
TEST(FormFields, SetValueTable) {
  NEED_TOOLS();
  ts::TTempDir Tmp;
  const std::string File = Tmp / "kinds.pdf";
  MakeFormFile(File);
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  struct TRow {
    const char* Field;
    std::u16string Value;
    std::string V, AS, I;  // expected /V (name or text), /AS, /I; "" = not checked
  };
  const std::vector<TRow> Rows = {
      {"agree_1", u"Off", "/Off", "/Off", ""},
      {"agree_1", u"yes", "/Yes", "/Yes", ""},   // the state's case is kept
      {"agree_1", u"Maybe", "/Yes", "/Yes", ""}, // no such state: nothing changes
      {"pick_1", u"C", "/C", "", ""},
      {"colors_1", u"Green\rBlue", "[Green Blue]", "", "[1 2]"},
      {"colors_1", u"Red", "Red", "", "[0]"},
      {"size_1", u"M", "M", "", "[1]"},
      {"name_1", u"Zo\u00eb", "Zo\u00eb", "", ""},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(std::string(R.Field) + " = " + WideToUtf8(R.Value));
    TkvPDFormField* F = Doc.GetFormField(1, R.Field);
    ASSERT_NE(F, nullptr);
    F->SetValue(R.Value);
    TkvPDDictionary* D = F->GetDict();
    ASSERT_NE(D, nullptr);
    TkvPDBaseObject* V = D->LookUp("V");
    std::string Got;
    if (V && V->IsName()) Got = "/" + NameOf(V);
    else if (V && V->IsString()) Got = WideToUtf8(kvFieldText(V));
    else if (TkvPDArray* A = Arr(V)) {
      Got = "[";
      for (int K = 0; K < A->GetLength(); ++K) Got += (K ? " " : "") + WideToUtf8(kvFieldText(A->Get(K)));
      Got += "]";
    }
    EXPECT_EQ(Got, R.V);
    if (!R.AS.empty()) {
      EXPECT_EQ("/" + NameOf(D->LookUp("AS")), R.AS);
    }
    if (!R.I.empty()) {
      std::string I = "[";
      if (TkvPDArray* A = Arr(D->LookUp("I")))
        for (int K = 0; K < A->GetLength(); ++K) I += (K ? " " : "") + std::to_string(IntOf(A->Get(K)));
      EXPECT_EQ(I + "]", R.I);
    }
  }
  // The radio group: the third kid shows C, the others Off.
  TkvPDFormField* Pick = Doc.GetFormField(1, "pick_1");
  TkvPDArray* Kids = Arr(Pick->GetDict()->LookUp("Kids"));
  ASSERT_TRUE(Kids && Kids->GetLength() == 3);
  EXPECT_EQ(NameOf(Dict(Kids->Get(0))->LookUp("AS")), "Off");
  EXPECT_EQ(NameOf(Dict(Kids->Get(1))->LookUp("AS")), "Off");
  EXPECT_EQ(NameOf(Dict(Kids->Get(2))->LookUp("AS")), "C");
  EXPECT_EQ(static_cast<TkvPDFormRadioButton*>(Pick)->GetSelectedItemIndex(), 2);

  const std::string Out = Tmp / "set.pdf";
  SaveFull(Doc, Out);
  ExpectQpdfClean(Out);
  std::map<std::string, std::string> Seen;
  for (const TQField& Q : QpdfFields(Out)) Seen.emplace(Q.FullName, Q.Value);
  EXPECT_EQ(Seen["agree_1"], "/Yes");
  EXPECT_EQ(Seen["pick_1"], "/C");
  EXPECT_EQ(Seen["colors_1"], "u:Red");
  EXPECT_EQ(Seen["size_1"], "u:M");
  EXPECT_EQ(Seen["name_1"], "u:Zo\xc3\xab");
  // Fields on the other page kept their values.
  EXPECT_EQ(Seen["pick_2"], "/B");
  EXPECT_EQ(Seen["name_2"], "u:Ann (x)\\y");
}

// Setting a flag property to false clears its bit, in memory and in /Ff.
TEST(FormFields, FlagsSetFalseClearTheirBits) {
  NEED_TOOLS();
  ts::TTempDir Tmp;
  const std::string File = Tmp / "kinds.pdf";
  MakeFormFile(File);
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  auto Ff = [](TkvPDFormField* F) { return IntOf(F->GetDict()->LookUp("Ff")); };

  TkvPDFormField* Name = Doc.GetFormField(1, "name_1");
  Name->SetIsReadOnly(true);
  EXPECT_EQ(Ff(Name) & kvFfReadOnly, kvFfReadOnly);
  Name->SetIsReadOnly(false);
  EXPECT_EQ(Ff(Name) & kvFfReadOnly, 0);
  EXPECT_FALSE(Name->GetIsReadOnly());

  auto* Notes = static_cast<TkvPDFormTextField*>(Doc.GetFormField(1, "notes_1"));
  ASSERT_TRUE(Notes->GetIsMultiLine());
  Notes->SetIsMultiLine(false);
  EXPECT_EQ(Ff(Notes) & kvFfMultiLine, 0);
  EXPECT_FALSE(Notes->GetIsMultiLine());

  auto* Size = static_cast<TkvPDFormComboBox*>(Doc.GetFormField(1, "size_1"));
  Size->SetIsEditable(true);
  EXPECT_TRUE(Size->GetIsEditable());
  Size->SetIsEditable(false);
  EXPECT_EQ(Ff(Size) & kvFfEdit, 0);
  EXPECT_EQ(Ff(Size) & kvFfCombo, kvFfCombo);

  auto* Pick = static_cast<TkvPDFormRadioButton*>(Doc.GetFormField(1, "pick_1"));
  ASSERT_TRUE(Pick->GetAtleastOneSelectedItem());
  Pick->SetAtleastOneSelectedItem(false);
  EXPECT_EQ(Ff(Pick), kvFfRadio);

  auto* Colors = static_cast<TkvPDFormListBox*>(Doc.GetFormField(1, "colors_1"));
  Colors->SetIsMultiSelect(false);
  EXPECT_EQ(Ff(Colors) & kvFfMultiSelect, 0);

  const std::string Out = Tmp / "flags.pdf";
  SaveFull(Doc, Out);
  std::map<std::string, int64_t> Flags;
  for (const TQField& Q : QpdfFields(Out)) Flags.emplace(Q.FullName, Q.FieldFlags);
  EXPECT_EQ(Flags["name_1"], 0);
  EXPECT_EQ(Flags["notes_1"], 0);
  EXPECT_EQ(Flags["size_1"], kvFfCombo);
  EXPECT_EQ(Flags["pick_1"], kvFfRadio);
  EXPECT_EQ(Flags["colors_1"], 0);
}

}  // namespace
}  // namespace vellumo

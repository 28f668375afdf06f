// The component's editable form-field wrappers: every kind of a real form found by name
// and by number with the kind, page and options qpdf reports; values written through
// them reach the saved file; new fields of each kind added to a page come back from the
// saved file; the lookups' numbering, name matching and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/util/kvMultiMonitorAwareness.h"
#include "platform/rtl/CodePages.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

using FT = TkvPDFFormFieldType;

// Builds the path only; whether the file is there is for the caller to test, as both corpus tests
// do before loading so that they skip instead of failing.
std::string CorpusFile(const std::string& Name) {
  return std::string(VELLUMO_CORPUS_DIR) + "/qpdf/" + Name;
}

bool Has(const std::string& Text, const std::string& S) {
  return Text.find(S) != std::string::npos;
}

// Reads the form twice, by name and then by number, and compares both passes with one table, so
// the two lookups cannot drift apart unnoticed.
TEST(FormWrappers, EveryKindOfARealFormFoundByNameAndNumber) {
  const std::string File = CorpusFile("field-types.pdf");
  if (!std::filesystem::exists(File)) GTEST_SKIP() << "the qpdf corpus is not available";
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(File, ""));
  // What qpdf --json reports for the file's fields (kind by /FT and /Ff, page 1).
  struct Row {
    const char* Name;
    FT Type;
    // Compared only where the wrapper is a choice field; the text, radio and check box rows leave
    // it empty and it is not looked at.
    std::vector<std::u16string> Options;
  };
  // The order of the rows does not matter: the pass by number collects its results in a map keyed
  // by name.
  const Row Rows[] = {
      {"text", FT::ftText, {}},
      {"r1", FT::ftRadio, {}},
      {"checkbox1", FT::ftCheckBox, {}},
      {"checkbox2", FT::ftCheckBox, {}},
      {"checkbox3", FT::ftCheckBox, {}},
      {"r2", FT::ftRadio, {}},
      {"text2", FT::ftText, {}},
      {"combolist1", FT::ftComboBox, {u"one", u"two", u"pi", u"four"}},
      {"list1", FT::ftListBox, {u"five", u"six", u"seven", u"eight"}},
      {"drop1", FT::ftComboBox, {u"nine", u"ten", u"elephant", u"twelve"}},
      {"combodrop1", FT::ftComboBox, {u"alpha", u"beta", u"gamma", u"delta"}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    auto F = D.GetPDFFormField(std::string(R.Name));
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->GetFieldType(), R.Type);
    EXPECT_EQ(F->GetPageNum(), 1);
    // The cast gives null for kinds without options, which skips the comparison; list boxes and
    // combo boxes both pass it.
    if (auto* C = dynamic_cast<TkvPDFFormChoiceField*>(F.get())) {
      std::vector<std::u16string> Got;
      for (int32_t I = 0; I < C->GetOptionCount(); ++I) Got.push_back(C->GetOption(I));
      EXPECT_EQ(Got, R.Options);
    }
  }
  // By number: the same fields, each kind as by name, then nullptr.
  std::map<std::string, FT> ByNumber;
  // Declared outside the loop because its final value is used: it stops at the first number
  // without a field, so N - 1 is the count of fields. The limit of 100 ends the walk should the
  // lookup never return null.
  int32_t N = 1;
  for (; N < 100; ++N) {
    auto F = D.GetPDFFormField(N);
    if (!F) break;
    // Two numbers answering with one name would share an entry, so the size check below also shows
    // that the names are distinct.
    ByNumber[WideToUtf8(F->GetFieldName())] = F->GetFieldType();
  }
  EXPECT_EQ(N - 1, D.GetFormFieldCount());
  std::string Names;
  for (const auto& [Name, Type] : ByNumber) Names += "[" + Name + "] ";
  // Must stop the test on a mismatch: the loop after it uses operator[], which would add an entry
  // for a name that is absent. Names serves only the failure message.
  ASSERT_EQ(ByNumber.size(), std::size(Rows)) << Names;
  for (const Row& R : Rows) EXPECT_EQ(ByNumber[R.Name], R.Type) << R.Name;
  auto Radio = D.GetPDFFormField(std::string("r1"));
  auto* R1 = dynamic_cast<TkvPDFFormRadioButton*>(Radio.get());
  ASSERT_NE(R1, nullptr);
  // A radio group is one field with its buttons as items, so three buttons answer to the single
  // name r1. Item indexes start at 0, hence value /1 is index 0.
  EXPECT_EQ(R1->GetItemCount(), 3);
  EXPECT_EQ(R1->GetOption(0), u"1");
  EXPECT_EQ(R1->GetSelectedItemIndex(), 0);  // its value is /1
  auto Box = D.GetPDFFormField(std::string("checkbox2"));
  // Ticked in the file as it stands, which makes clearing the same box in the next test a real
  // change.
  EXPECT_TRUE(dynamic_cast<TkvPDFFormCheckBox*>(Box.get())->GetChecked());
}

// Changes fields only through their wrappers, with no separate commit step, then writes the same
// document out as FDF and as PDF. The inner block ends the document's life before the files are
// read.
TEST(FormWrappers, ValuesWrittenThroughTheWrappersReachTheSavedFileAndTheFDF) {
  const std::string File = CorpusFile("field-types.pdf");
  if (!std::filesystem::exists(File)) GTEST_SKIP() << "the qpdf corpus is not available";
  TTempDir Tmp;
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(File, ""));
    D.GetPDFFormField(std::string("text"))->SetValue(u"Hello");
    auto C1 = D.GetPDFFormField(std::string("checkbox1"));
    // Casting to a reference throws std::bad_cast on a wrong kind, so the test fails there instead
    // of writing through a null pointer.
    dynamic_cast<TkvPDFFormCheckBox&>(*C1).SetChecked(true);
    auto C2 = D.GetPDFFormField(std::string("checkbox2"));
    dynamic_cast<TkvPDFFormCheckBox&>(*C2).SetChecked(false);
    auto L = D.GetPDFFormField(std::string("list1"));
    // Indexes count from 0: 1 picks "six" from five, six, seven, eight. In the same way 2 picks
    // "elephant" in drop1 and the button of r2 whose state is /3.
    dynamic_cast<TkvPDFFormListBox&>(*L).SetSelectedItemIndex(1);
    EXPECT_EQ(dynamic_cast<TkvPDFFormListBox&>(*L).GetSelectedItemIndex(), 1);
    auto Co = D.GetPDFFormField(std::string("drop1"));
    dynamic_cast<TkvPDFFormComboBox&>(*Co).SetSelectedItemIndex(2);
    auto R = D.GetPDFFormField(std::string("r2"));
    dynamic_cast<TkvPDFFormRadioButton&>(*R).SetSelectedItemIndex(2);
    EXPECT_TRUE(D.ExportFDFDataTo(Tmp / "out.fdf"));
    D.SaveToFile(Tmp / "out.pdf", false, false);
  }
  // qpdf's view of the saved fields.
  const std::string Json =
      Capture(Tool("qpdf") + " --json=2 --json-key=acroform " + Quote(Tmp / "out.pdf") +
              " | python3 -c \"import json,sys\n"
              "for f in json.load(sys.stdin)['acroform']['fields']:"
              " print(f['fullname'], f['value'])\"");
  // qpdf's JSON marks text strings with "u:" and writes PDF names with their slash, so text and
  // choice values look different from button states.
  for (const char* Line : {"text u:Hello", "checkbox1 /Yes", "checkbox2 /Off", "list1 u:six",
                           "drop1 u:elephant", "r2 /3"})
    EXPECT_TRUE(Has(Json, Line)) << Line << "\n" << Json;
  const std::vector<uint8_t> B = ReadFileBytes(Tmp / "out.fdf");
  const std::string Fdf(B.begin(), B.end());
  for (const char* V : {"Hello", "six", "elephant"}) EXPECT_TRUE(Has(Fdf, V)) << V;
}

TEST(FormWrappers, NewFieldsOfEachKindComeBackFromTheSavedFile) {
  TTempDir Tmp;
  // At 96 DPI this is 4/3: the left edge given as 96 pixels is 72 points, and 72 * Px turns it
  // back into 96.
  const double Px = GetScreenDPI() / 72.0;  // pixels per point as the wrappers read them
  {
    TkvPDFDocument D;
    D.InsertBlankPageAt(1, 612, 792);  // a new document of one page
    ASSERT_TRUE(D.GetIsLoaded());
    // Each wrapper here is filled in on its own, without a document, and gets its name, rectangle
    // and value before AddFormField puts it on page 1.
    TkvPDFFormTextField T;
    T.SetFieldName(u"Surname");
    T.SetRect(MakeRect(96, 96, 288, 120));  // pixels: 72..216 x 72..90 points
    T.SetValue(u"Smith");
    T.SetMaxLength(12);
    D.AddFormField(T, 1);
    TkvPDFFormCheckBox C;
    C.SetFieldName(u"Member");
    C.SetRect(MakeRect(96, 160, 112, 176));
    C.SetChecked(true);
    D.AddFormField(C, 1);
    TkvPDFFormListBox L;
    L.SetFieldName(u"Colour");
    L.SetRect(MakeRect(96, 200, 196, 260));
    // The items go in before the selection so that index 2 has an entry to name: Blue, the value
    // expected in the file.
    for (const char16_t* O : {u"Red", u"Green", u"Blue"}) L.AddItem(O);
    L.SetSelectedItemIndex(2);
    // No colour was set, so this reads the list box's default, white; the push button below has a
    // different one.
    EXPECT_EQ(L.GetBackgroundColor(), 0x00FFFFFF);
    D.AddFormField(L, 1);
    TkvPDFFormComboBox Co;
    Co.SetFieldName(u"Size");
    Co.SetRect(MakeRect(96, 280, 196, 300));
    for (const char16_t* O : {u"S", u"M", u"L"}) Co.AddItem(O);
    Co.SetSelectedItemIndex(1);
    D.AddFormField(Co, 1);
    TkvPDFFormPushButton P;
    P.SetFieldName(u"Send");
    P.SetRect(MakeRect(300, 96, 380, 120));
    P.SetNormalCaption("Send");
    P.SetSubmitURL("https://example.org/ignored");  // no submit action yet: nothing kept
    EXPECT_EQ(P.GetSubmitURL(), "");
    // Choosing a format is what lets the button keep an address, so it has to come before
    // SetSubmitURL. The call above, made without it, left the address empty.
    P.SetFormSubmitFormat(fsfFDF);
    P.SetSubmitURL("https://example.org/form");
    EXPECT_EQ(P.GetButtonAction(), pbaSubmit);
    EXPECT_EQ(P.GetFormSubmitFormat(), fsfFDF);
    EXPECT_EQ(P.GetBackgroundColor(), ColorToRGB(clBtnFace));
    D.AddFormField(P, 1);
    D.SaveToFile(Tmp / "new.pdf", false, false);
  }
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Tmp / "new.pdf")));
  const std::string Json =
      Capture(Tool("qpdf") + " --json=2 --json-key=acroform " + Quote(Tmp / "new.pdf") +
              " | python3 -c \"import json,sys\n"
              "for f in json.load(sys.stdin)['acroform']['fields']:"
              " print(f['fullname'], f['fieldtype'], f['value'])\"");
  // List and combo boxes are both /Ch, and check boxes and push buttons both /Btn, so this shows
  // type and value only; the wrappers' kinds are tested after reloading. Send is matched without a
  // value.
  for (const char* Line : {"Surname /Tx u:Smith", "Member /Btn /Yes", "Colour /Ch u:Blue",
                           "Size /Ch u:M", "Send /Btn"})
    EXPECT_TRUE(Has(Json, Line)) << Line << "\n" << Json;

  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Tmp / "new.pdf", ""));
  // Asked for in lower case although stored as "Surname", as "SIZE" is below for "Size": lookup by
  // name ignores case.
  auto T = D.GetPDFFormField(std::string("surname"));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->GetFieldType(), FT::ftText);
  EXPECT_EQ(T->GetValue(), u"Smith");
  EXPECT_EQ(dynamic_cast<TkvPDFFormTextField&>(*T).GetMaxLength(), 12);
  const TkvRect R = T->GetRect();  // 72 points from the left, 144 wide, 18 high
  EXPECT_NEAR(R.Left, 72 * Px, 0.01);
  EXPECT_NEAR(R.Right - R.Left, 144 * Px, 0.01);
  // The absolute value keeps the check independent of which way y runs. The height is 120 - 96 =
  // 24 pixels, which is 18 points at 96 DPI.
  EXPECT_NEAR(std::fabs(R.Bottom - R.Top), 18 * Px, 0.01);
  auto P = D.GetPDFFormField(std::string("Send"));
  ASSERT_EQ(P->GetFieldType(), FT::ftButton);
  EXPECT_EQ(dynamic_cast<TkvPDFFormPushButton&>(*P).GetSubmitURL(), "https://example.org/form");
  auto Co = D.GetPDFFormField(std::string("SIZE"));
  EXPECT_EQ(dynamic_cast<TkvPDFFormComboBox&>(*Co).GetOptionCount(), 3);
}

// Page 1: "a" and "b"; page 2: none; page 3: "a" (a second field of the same name) inside
// the parent "Group"; the qualified name of the last is "Group.a".
std::string ThreePageForm(const std::string& Path) {
  // An object's number is its place in this list, counted from 1, so inserting an entry means
  // renumbering the references after it. /Fields names the parent, 9, while the widget, 8, hangs
  // from its /Kids and from the third page's /Annots.
  const std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R 9 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [6 0 R 7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [8 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (one) /F 4 /Rect [10 250 210 270] "
      "/P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /F 0 /Ff 1 /Rect [10 200 210 220] "
      "/P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (three) /F 516 /Parent 9 0 R "
      "/Rect [10 100 110 120] /P 5 0 R >>",
      "<< /T (Group) /Kids [8 0 R] >>",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return Path;
}

TEST(FormWrappers, LookupsNumberOverThePagesAndMatchNamesIgnoringCase) {
  TTempDir Tmp;
  TkvPDFDocument D;
  EXPECT_EQ(D.GetPDFFormField(1), nullptr);  // nothing loaded
  EXPECT_EQ(D.GetPDFFormField(std::string("a")), nullptr);
  ASSERT_TRUE(D.LoadFromFile(ThreePageForm(Tmp / "f.pdf"), ""));
  // Numbers run on across pages: the first page holds 1 and 2, the second adds none, so 3 is on
  // the third page.
  auto Third = D.GetPDFFormField(3);
  ASSERT_NE(Third, nullptr);
  EXPECT_EQ(Third->GetPageNum(), 3);
  EXPECT_EQ(Third->GetValue(), u"three");
  // Numbers outside 1 to 3 give null, whereas an unknown name in a loaded document throws
  // EFieldNotFound.
  EXPECT_EQ(D.GetPDFFormField(4), nullptr);
  EXPECT_EQ(D.GetPDFFormField(0), nullptr);
  // The qualified name in mixed case finds the field of page 3.
  auto Q = D.GetPDFFormField(std::string("gROUP.A"));
  EXPECT_EQ(Q->GetPageNum(), 3);
  EXPECT_EQ(Q->GetQualifiedName(), u"Group.a");
  // A name without its parent's prefix matches too, so "A" finds both the plain "a" and "Group.a",
  // in page order.
  auto Both = D.GetPDFFormFieldsByName("A");
  ASSERT_EQ(Both->size(), 2u);
  EXPECT_EQ((*Both)[0]->GetPageNum(), 1);
  EXPECT_EQ((*Both)[1]->GetPageNum(), 3);
  // "Group" exists in the file but only as a parent with no widget of its own, so it does not
  // count as a field.
  for (const char* Missing : {"c", "Group", ""}) {
    SCOPED_TRACE(Missing);
    EXPECT_THROW(D.GetPDFFormField(std::string(Missing)), EFieldNotFound);
    EXPECT_THROW(D.GetPDFFormFieldsByName(Missing), EFieldNotFound);
  }
  // Preferences and flags: print + locked contents read Print and Locked; no print flag
  // reads NoPrint; read-only comes from /Ff.
  using P = TkvAdditionalPreferencesType;
  // The widget's /F is 516 = 512 + 4, the locked-contents and print bits. Field b has /F 0, so its
  // print bit is clear, and /Ff 1, the read-only bit.
  EXPECT_EQ(Q->GetAdditionalPreferences(), (TkvAdditionalPreferences{P::afpPrint, P::afpLocked}));
  auto B = D.GetPDFFormField(std::string("b"));
  EXPECT_EQ(B->GetAdditionalPreferences(), (TkvAdditionalPreferences{P::afpNoPrint}));
  EXPECT_TRUE(B->GetPreferences().Has(afpdReadOnly));
  EXPECT_TRUE(B->GetReadOnly());
  // Field b has no /MaxLen entry, and a missing limit reads as 0.
  EXPECT_EQ(dynamic_cast<TkvPDFFormTextField*>(B.get())->GetMaxLength(), 0);
}

}  // namespace

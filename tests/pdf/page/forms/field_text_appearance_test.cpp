// Appearances rebuilt for filled text and list-box fields of a file: the text
// at the size the field's /DA asks, characters outside the 8-bit encoding
// shown (not "?"), the visible options of a list box with the selection
// highlighted. Checked on what other programs read and draw: the annotations
// flattened by qpdf, the words pdftotext finds with their boxes, pdftoppm's
// pixels.
#include <gtest/gtest.h>

#include <regex>

#include "FormTestSupport.h"
#include "support/PageRender.h"

namespace vellumo {
namespace {

namespace ft = formtest;
namespace ts = testsupport;

std::string Widget(const std::string& Kind, const std::string& Name, const std::string& Rect,
                   const std::string& DA, const std::string& More = "") {
  return "<< /Type /Annot /Subtype /Widget /FT /" + Kind + " /T (" + Name + ") /Rect [" + Rect +
         "] /DA (" + DA + ") /P 3 0 R /F 4 /MK << /BG [1 1 1] >> " + More + " >>";
}

// A page of 300 x 400 with text fields 4, 5, 7, 8, 9 and list box 10.
std::string FormFile() {
  const std::string Path = ts::ProcessTempPath("text_appearance_in.pdf");
  const std::string Pdf = ts::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 7 0 R 8 0 R 9 0 R 10 0 R]"
      " /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [4 0 R 5 0 R 7 0 R 8 0 R "
      "9 0 R 10 0 R] >>",
      Widget("Tx", "cyrillic", "10 360 290 390", "/Helv 12 Tf 0 g"),
      Widget("Tx", "latin", "10 320 290 350", "/Helv 14 Tf 0 g"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      Widget("Tx", "auto", "10 290 150 306", "/Helv 0 Tf 0 g"),
      Widget("Tx", "cjk", "10 250 290 280", "/Helv 10 Tf 0 g"),
      Widget("Tx", "notes", "10 150 140 240", "/Helv 10 Tf 0 g", "/Ff 4096"),
      Widget("Ch", "fruit", "160 20 290 140", "/Helv 12 Tf 0 g",
             "/Opt [(Apple) (Banana) [(c) (Cherry)] (Damson) (Elder) (Fig) (Grape) (Hazel) "
             "(Ivy) (Jujube) (Kiwi)]"),
  });
  ts::WriteFileBytes(Path, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return Path;
}

struct TWord {
  std::string Text;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The words pdftotext finds on the first page, with their boxes (top-down).
std::vector<TWord> Words(const std::string& File) {
  const std::string Html = ts::Capture(ts::Tool("pdftotext") + " -bbox -enc UTF-8 " +
                                       ts::Quote(File) + " - 2>/dev/null");
  std::vector<TWord> R;
  const std::regex Re(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)"
      "</word>");
  for (auto It = std::sregex_iterator(Html.begin(), Html.end(), Re); It != std::sregex_iterator();
       ++It) {
    const std::smatch& M = *It;
    R.push_back({M[5].str(), std::stod(M[1].str()), std::stod(M[2].str()), std::stod(M[3].str()),
                 std::stod(M[4].str())});
  }
  return R;
}

const TWord* Find(const std::vector<TWord>& W, const std::string& Text) {
  for (const TWord& X : W)
    if (X.Text == Text) return &X;
  return nullptr;
}

class FieldTextAppearance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvRegisterFieldFonts();
    const std::string In = FormFile();
    TkvPDDocument Doc;
    Doc.LoadDocument(In);
    // Filled as the document's form filling does it: the fields of the page, by name.
    TkvPDPage* Page = Doc.GetPage(1);
    ASSERT_NE(Page, nullptr);
    const std::pair<const char*, std::u16string> Values[] = {
        {"cyrillic", u"Привет мир"},
        {"latin", u"Hello 5 €"},
        {"auto", u"Ελληνικά γράμματα"},
        {"cjk", u"日本語 text"},
        {"notes", u"Длинный текст переносится на строки поля"},
        {"fruit", u"Hazel"},
    };
    for (const auto& [Name, Value] : Values) {
      TkvPDFormField* F = Page->GetFormField(Name);
      ASSERT_NE(F, nullptr) << Name;
      F->SetValue(Value);
    }
    Page->UpdateFormFieldChanges();
    Saved = ts::ProcessTempPath("text_appearance_out.pdf");
    ft::SaveFull(Doc, Saved);
    // Viewers told to draw their own appearances would hide ours: the form stops saying so,
    // and qpdf flattens what we wrote.
    const std::string Drawn = ts::ProcessTempPath("text_appearance_drawn.pdf");
    {
      TkvPDDocument Again;
      Again.LoadDocument(Saved);
      TkvPDFormField* F = Again.GetFormFieldByRef(Again.GetBaseDoc()->GetObject(4));
      ASSERT_NE(F, nullptr);
      F->SetNeedAppearances(false);
      ft::SaveFull(Again, Drawn);
    }
    Flat = ts::ProcessTempPath("text_appearance_flat.pdf");
    ASSERT_TRUE(ts::RunQuiet(ts::Tool("qpdf") + " --flatten-annotations=all " + ts::Quote(Drawn) +
                             " " + ts::Quote(Flat) + " || test -s " + ts::Quote(Flat)));
  }
  static std::string Saved, Flat;
};
std::string FieldTextAppearance::Saved, FieldTextAppearance::Flat;

TEST_F(FieldTextAppearance, TextOutsideTheEncodingIsShownWithItsCharacters) {
  ft::ExpectQpdfClean(Saved);
  const std::vector<TWord> W = Words(Flat);
  ASSERT_FALSE(W.empty());
  for (const char* Text :
       {"Привет", "мир", "Hello", "€", "Ελληνικά", "γράμματα", "日本語", "text", "Длинный"}) {
    SCOPED_TRACE(Text);
    EXPECT_NE(Find(W, Text), nullptr);
  }
  for (const TWord& X : W) EXPECT_EQ(X.Text.find('?'), std::string::npos) << X.Text;
}

TEST_F(FieldTextAppearance, TextTakesTheSizeOfTheFieldsDA) {
  const std::vector<TWord> W = Words(Flat);
  struct Row {
    const char* Word;
    double Size;
  };
  // pdftotext's word box is about 1.2 em high (ascent to descent of the face).
  for (const Row& R : {Row{"Привет", 12}, Row{"Hello", 14}, Row{"日本語", 10}}) {
    SCOPED_TRACE(R.Word);
    const TWord* X = Find(W, R.Word);
    ASSERT_NE(X, nullptr);
    const double H = X->Bottom - X->Top;
    EXPECT_GT(H, 0.85 * R.Size);
    EXPECT_LT(H, 1.45 * R.Size);
  }
  // An auto size (0) fits the text to the 16-point-high field: smaller than 12, at least 4.
  const TWord* A = Find(W, "Ελληνικά");
  ASSERT_NE(A, nullptr);
  EXPECT_LE(A->Bottom - A->Top, 12 * 1.2);
  EXPECT_GE(A->Bottom - A->Top, 4);
  EXPECT_LE(A->Bottom, 400 - 290 + 1.0);  // inside the field
}

TEST_F(FieldTextAppearance, MultiLineTextWrapsInsideTheField) {
  const std::vector<TWord> W = Words(Flat);
  const TWord* First = Find(W, "Длинный");
  const TWord* Last = Find(W, "поля");
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Last, nullptr);
  EXPECT_GT(Last->Top, First->Bottom - 1);  // on a later line
  for (const TWord* X : {First, Last}) {
    EXPECT_GE(X->Left, 10);
    EXPECT_LE(X->Right, 140.5);
  }
}

TEST_F(FieldTextAppearance, ListBoxShowsItsOptionsAndTheSelection) {
  const std::vector<TWord> W = Words(Flat);
  // The selection (Hazel, the eighth option) is scrolled into the box's view, with the
  // options above it; a 12-point list of 120 points shows eight of them.
  for (const char* Shown : {"Hazel", "Grape", "Fig", "Elder"})
    EXPECT_NE(Find(W, Shown), nullptr) << Shown;
  EXPECT_EQ(Find(W, "Kiwi"), nullptr);
  // The highlight: the box's pixels beside the selected option are tinted, not white.
  const std::vector<ts::TRaster> Pages = ts::RenderPages(Flat, ts::ProcessTempPath(""), 72);
  ASSERT_EQ(Pages.size(), 1u);
  const TWord* Sel = Find(W, "Hazel");
  const TWord* Other = Find(W, "Grape");
  ASSERT_NE(Sel, nullptr);
  ASSERT_NE(Other, nullptr);
  auto Tinted = [&](const TWord& X) {
    const int Px = 280, Py = static_cast<int>((X.Top + X.Bottom) / 2);
    const uint8_t* P = &Pages[0].Rgb[(static_cast<size_t>(Py) * Pages[0].Width + Px) * 3];
    return P[2] > P[0] + 30;  // blue over red: the highlight colour
  };
  EXPECT_TRUE(Tinted(*Sel));
  EXPECT_FALSE(Tinted(*Other));
}

}  // namespace
}  // namespace vellumo

// The document component's font wrappers: the fonts of a page or of the whole document,
// the one list the component keeps, lists made again for another document, and the
// embedding of installed TrueType programs read back from the saved file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "platform/fonts/Fonts.h"
#include "support/DrawTestSupport.h"

using namespace vellumo;
using namespace vellumo::drawtest;

namespace {

// Page 1: a TrueType font (object 3, descriptor 4) and a standard Type 1 font (object 5);
// page 2: the TrueType font alone; page 3: no fonts.
// Flags: the TrueType font descriptor's flags (64 italic, 262144 bold).
std::string FontFile(const std::string& Name, const std::string& TrueTypeName, int Flags = 32) {
  std::string Widths;
  for (int I = 32; I <= 126; ++I) Widths += "556 ";
  const std::string TT = "<< /Type /Font /Subtype /TrueType /BaseFont /" + TrueTypeName +
                         " /FirstChar 32 /LastChar 126 /Widths [" + Widths +
                         "] /Encoding /WinAnsiEncoding /FontDescriptor 4 0 R >>";
  const std::string Desc = "<< /Type /FontDescriptor /FontName /" + TrueTypeName + " /Flags " +
                           std::to_string(Flags) +
                           " /FontBBox [-200 -300 1200 1000] /ItalicAngle 0"
                           " /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>";
  const std::string T1 =
      "<< /Type /Font /Subtype /Type1 /BaseFont /KvTestFace "
      "/Encoding /MacRomanEncoding >>";
  return MakePdf({{"[0 0 612 792]", 0, "BT /F1 24 Tf 72 700 Td (Page one) Tj /F2 12 Tf (x) Tj ET",
                   "<< /Font << /F1 3 0 R /F2 5 0 R >> >>"},
                  {"[0 0 612 792]", 0, "BT /F1 24 Tf 72 700 Td (Page two) Tj ET",
                   "<< /Font << /F1 3 0 R >> >>"},
                  {"[0 0 612 792]", 0, "0 0 m 100 100 l S", ""}},
                 Name, {TT, Desc, T1});
}

struct TRow {
  std::u16string Name;
  std::string Type, Encoding;
  bool Bold, Italic;
  TkvFontEmbedding Embedding;
};

std::vector<TRow> Rows(const TkvPDFFontList* L) {
  std::vector<TRow> R;
  if (L)
    for (const auto& F : *L)
      R.push_back({F->GetFontName(), F->GetFontType(), F->GetEncodingName(), F->GetIsBold(),
                   F->GetIsItalic(), F->GetEmbeddingType()});
  return R;
}

bool operator==(const TRow& A, const TRow& B) {
  return A.Name == B.Name && A.Type == B.Type && A.Encoding == B.Encoding && A.Bold == B.Bold &&
         A.Italic == B.Italic && A.Embedding == B.Embedding;
}
std::ostream& operator<<(std::ostream& O, const TRow& R) {
  return O << std::string(R.Name.begin(), R.Name.end()) << "/" << R.Type << "/" << R.Encoding << "/"
           << R.Bold << R.Italic << "/" << int(R.Embedding);
}

}  // namespace

TEST(ComponentFonts, TypeNames) {
  const std::pair<TkvPDFontType, const char*> Names[] = {
      {UnknowType, "UnknowType"},   {Type1, "Type1"},       {Type1C, "Type1C"},
      {Type1COT, "Type1COT"},       {Type3, "Type3"},       {TrueType, "TrueType"},
      {TrueTypeOT, "TrueTypeOT"},   {CIDType0, "CIDType0"}, {CIDType0C, "CIDType0C"},
      {CIDType0COT, "CIDType0COT"}, {CIDType2, "CIDType2"}, {CIDType2OT, "CIDType2OT"}};
  for (const auto& [T, N] : Names) EXPECT_STREQ(kvFontTypeName(T), N);
}

TEST(ComponentFonts, PageAndDocumentListsAndTheListKept) {
  const TRow Sans{u"LiberationSans", "TrueType", "WinAnsiEncoding", false, false, tfeNone};
  const TRow Helv{u"KvTestFace", "Type1", "MacRomanEncoding", false, false, tfeNone};
  struct TCase {
    int FirstPage;  // 0: the whole document first
    std::vector<TRow> Expected;
  };
  const TCase Cases[] = {{0, {Sans, Helv, Sans}}, {1, {Sans, Helv}}, {2, {Sans}}, {3, {}}};
  const std::string File = FontFile("compfonts_lists.pdf", "LiberationSans");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.FirstPage);
    TkvPDFDocument D;
    EXPECT_EQ(D.GetFontList(), nullptr) << "no document";
    ASSERT_TRUE(D.LoadFromFile(File, ""));
    TkvPDFFontList* L = C.FirstPage ? D.GetFontList(C.FirstPage) : D.GetFontList();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(Rows(L), C.Expected);
    // The first list is the one every later call returns.
    EXPECT_EQ(D.GetFontList(), L);
    EXPECT_EQ(D.GetFontList(2), L);
    EXPECT_EQ(Rows(D.GetFontList()), C.Expected);
  }
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(File, ""));
  ASSERT_EQ(D.GetFontList(1)->size(), 2u);
  EXPECT_FALSE((*D.GetFontList(1))[0]->GetBaseFont().empty());
}

TEST(ComponentFonts, AnotherDocumentGetsItsOwnList) {
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(FontFile("compfonts_a.pdf", "LiberationSans"), ""));
  ASSERT_EQ(Rows(D.GetFontList(2)).size(), 1u);
  // Loaded again from another file: the fonts of the first are gone, and so is the list
  // made of them (reading it would read freed fonts).
  ASSERT_TRUE(D.LoadFromFile(FontFile("compfonts_b.pdf", "LiberationSerif", 32 + 64 + 262144), ""));
  const auto R = Rows(D.GetFontList(2));
  ASSERT_EQ(R.size(), 1u);
  EXPECT_EQ(R[0].Name, u"LiberationSerif");
  EXPECT_TRUE(R[0].Bold);
  EXPECT_TRUE(R[0].Italic);
  D.Reset();
  EXPECT_EQ(D.GetFontList(), nullptr);
}

TEST(ComponentFonts, EmbeddedTrueTypeFontsReadBackAsEmbedded) {
  if (!IsFontInstalled("Liberation Sans")) GTEST_SKIP() << "Liberation Sans is not installed";
  struct TCase {
    const char* Name;  // "*" embeds every font
    TFontStyles Styles;
    int Embedded;
  };
  const TCase Cases[] = {{"*", 0, 1},
                         {"LiberationSans", 0, 1},
                         {"LiberationSans", fsBold, 0},
                         {"LiberationSerif", 0, 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(FontFile("compfonts_embed.pdf", "LiberationSans"), ""));
    if (std::string(C.Name) == "*")
      D.EmbedUsedTrueTypeFonts();
    else
      EXPECT_EQ(D.EmbedUsedTrueTypeFonts(C.Name, C.Styles), C.Embedded);
    const std::string Out = ts::ProcessTempPath("compfonts_embedded.pdf");
    D.SaveToFile(Out, false, false);
    EXPECT_TRUE(QpdfCheck(Out));
    TkvPDFDocument B;
    ASSERT_TRUE(B.LoadFromFile(Out, ""));
    const auto R = Rows(B.GetFontList(2));
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0].Embedding, C.Embedded ? tfeFull : tfeNone);
    // The standard Type 1 font is never embedded.
    EXPECT_EQ(Rows(B.GetFontList(2)).size(), 1u);
  }
}

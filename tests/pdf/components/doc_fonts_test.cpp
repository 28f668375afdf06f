// The fonts of a document's pages and the embedding of installed TrueType programs: a file
// whose two pages share one non-embedded TrueType font (and a third page without fonts),
// its page and document font lists, embedding read back by pdffonts and pdftotext, and the
// font enumeration.
#include <gtest/gtest.h>

#include <sstream>

#include "pdf/components/kvPDDocRender.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/text/PD8bitFont.h"
#include "platform/fonts/Fonts.h"
#include "support/DrawTestSupport.h"

namespace vellumo {
namespace {

using namespace drawtest;

// Object 3: a TrueType font without a program, object 4 its descriptor.
std::string SharedFontFile(const std::string& Name,
                           const std::string& BaseFont = "LiberationSans") {
  // The loop gives 95 widths, one for each code from 32 to 126. It has to agree with FirstChar and
  // LastChar below, so change the three together.
  std::string Widths;
  for (int I = 32; I <= 126; ++I) Widths += "556 ";
  // BaseFont is pasted into the PDF name as it is, so a caller must write a blank as #20.
  const std::string Font = "<< /Type /Font /Subtype /TrueType /BaseFont /" + BaseFont +
                           " /FirstChar 32 /LastChar 126 /Widths [" + Widths +
                           "] /Encoding /WinAnsiEncoding /FontDescriptor 4 0 R >>";
  // The descriptor names no font file, and that makes the font non-embedded. The embedding tests
  // need this as their starting point.
  const std::string Desc = "<< /Type /FontDescriptor /FontName /" + BaseFont +
                           " /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0"
                           " /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>";
  const std::string Res = "<< /Font << /F1 3 0 R >> >>";
  // Pages one and two use the same resources and so the same font object, while page three only
  // draws a line. The extra objects are passed font first, descriptor second, to match the
  // references 3 0 R and 4 0 R.
  return MakePdf({{"[0 0 612 792]", 0, "BT /F1 24 Tf 72 700 Td (Shared font page one) Tj ET", Res},
                  {"[0 0 612 792]", 0, "BT /F1 24 Tf 72 700 Td (Shared font page two) Tj ET", Res},
                  {"[0 0 612 792]", 0, "0 0 m 100 100 l S", ""}},
                 Name, {Font, Desc});
}

TEST(DocFonts, PageListsAndTheAllPagesListThatGrowsOnEveryCall) {
  TkvPDDocument Doc;
  Doc.LoadDocument(SharedFontFile("docfonts_lists.pdf"));
  TkvPDDocFonts Fonts(Doc);
  for (int P : {1, 2}) {
    const std::vector<TkvPDFont*>* L = Fonts.GetFontList(P);
    ASSERT_NE(L, nullptr) << "page " << P;
    ASSERT_EQ(L->size(), 1u);
    EXPECT_EQ((*L)[0]->GetFontType(), TrueType);
    EXPECT_EQ((*L)[0]->GetName(), "LiberationSans");
    EXPECT_EQ((*L)[0]->GetTag(), "F1");
  }
  // Null stands for both cases: a page that exists but has no fonts, and a page number outside 1
  // to 3. Callers must test for it before using the list.
  EXPECT_EQ(Fonts.GetFontList(3), nullptr) << "resources without fonts";
  EXPECT_EQ(Fonts.GetFontList(0), nullptr);
  EXPECT_EQ(Fonts.GetFontList(4), nullptr);
  // One entry per page that uses the font, in page order; each call appends them again.
  const std::vector<TkvPDFont*> First = Fonts.GetFontList();
  ASSERT_EQ(First.size(), 2u);
  // These compare pointers: the combined list holds the same font objects as the page lists, not
  // copies of them.
  EXPECT_EQ(First[0], (*Fonts.GetFontList(1))[0]);
  EXPECT_EQ(First[1], (*Fonts.GetFontList(2))[0]);
  // Two entries from the first call and two from this one make four.
  EXPECT_EQ(Fonts.GetFontList().size(), 4u);
}

// The result is judged by outside tools and by reading the file back, so the test is skipped where
// the tools or the installed font are missing.
TEST(DocFonts, EmbeddingMakesTheFontEmbeddedAndTheTextStillExtracts) {
  if (!ts::HaveTool("pdffonts") || !ts::HaveTool("pdftotext")) GTEST_SKIP() << "no poppler-utils";
  if (!IsFontInstalled("Liberation Sans")) GTEST_SKIP() << "Liberation Sans is not installed";
  TkvPDDocument Doc;
  Doc.LoadDocument(SharedFontFile("docfonts_embed_src.pdf"));
  TkvPDDocFonts Fonts(Doc);
  // The font object is listed for both pages; its descriptor gets one program.
  EXPECT_EQ(Fonts.EmbedUsedTrueTypeFonts("", 0, etFull), 1);
  // A second call finds the program already in the descriptor and must leave it alone, so the
  // count is 0.
  EXPECT_EQ(Fonts.EmbedUsedTrueTypeFonts("", 0, etFull), 0) << "already embedded";
  const std::string File = Save(Doc, "docfonts_embed_out.pdf");
  EXPECT_TRUE(QpdfCheck(File));

  std::istringstream FS(ts::Shell(ts::Tool("pdffonts") + " " + ts::Quote(File)));
  int Listed = 0;
  for (std::string L; std::getline(FS, L);) {
    // Searching backwards from position 0 makes this a prefix test. It passes over the table's
    // heading, and a subset name such as ABCDEF+LiberationSans would not match either.
    if (L.rfind("LiberationSans", 0) != 0) continue;
    ++Listed;
    EXPECT_NE(L.find("TrueType"), std::string::npos) << L;
    EXPECT_NE(L.find(" yes "), std::string::npos) << "not embedded: " << L;
  }
  // Two pages share the font object, so one line is expected, not two.
  EXPECT_EQ(Listed, 1);
  for (int P : {1, 2}) {
    // Equal values for -f and -l limit the text to one page, and the final dash sends it to
    // standard output, where Shell picks it up.
    const std::string Text = ts::Shell(ts::Tool("pdftotext") + " -f " + std::to_string(P) + " -l " +
                                       std::to_string(P) + " " + ts::Quote(File) + " -");
    EXPECT_NE(Text.find(P == 1 ? "Shared font page one" : "Shared font page two"),
              std::string::npos)
        << Text;
  }
  // Read back, the font has its program.
  TkvPDDocument Back;
  Back.LoadDocument(File);
  TkvPDDocFonts BackFonts(Back);
  ASSERT_NE(BackFonts.GetFontList(1), nullptr);
  TkvPDFont* F = (*BackFonts.GetFontList(1))[0];
  EXPECT_GE(F->GetFontFileObjNumber(), 0);
  ASSERT_NE(F->GetEmbeddedFontStream(), nullptr);
  // This is only a rough lower limit for a complete face; the exact size depends on the font
  // installed.
  EXPECT_GT(F->GetEmbeddedFontStream()->GetSize(), 10000);
}

TEST(DocFonts, WhichFontsAreEmbedded) {
  if (!IsFontInstalled("Liberation Sans")) GTEST_SKIP() << "Liberation Sans is not installed";
  // BaseFont goes into the test file, while Name, Styles and Type are the arguments of the
  // embedding call. Embedded is the count expected back and also tells whether the font must have
  // a stream afterwards.
  struct TCase {
    const char* What;
    std::string BaseFont;
    std::string Name;
    TFontStyles Styles;
    TkvPDFFontEmbeddingType Type;
    int Embedded;
  };
  // An empty name selects every font; otherwise both name and style must match. "LiberationSans"
  // asked for as bold gives 0, while "LiberationSans,Bold" gives 1, because the style is taken
  // from the font's name. In the last row #20 is a PDF name's escape for a blank, so "Liberation
  // Sans-Italic" is matched as LiberationSans in italic.
  const TCase Cases[] = {
      {"every font", "LiberationSans", "", 0, etFull, 1},
      {"no embedding", "LiberationSans", "", 0, etNone, 0},
      {"subsets are not made", "LiberationSans", "", 0, etSubset, 0},
      {"the face's name", "LiberationSans", "LiberationSans", 0, etFull, 1},
      {"another name", "LiberationSans", "LiberationSerif", 0, etFull, 0},
      {"another style", "LiberationSans", "LiberationSans", fsBold, etFull, 0},
      {"a style in the name", "LiberationSans,Bold", "LiberationSans", fsBold, etFull, 1},
      {"blanks and dashes dropped", "Liberation#20Sans-Italic", "LiberationSans", fsItalic, etFull,
       1},
  };
  for (const TCase& C : Cases) {
    // Embedding changes the document, so each case loads a fresh one.
    TkvPDDocument Doc;
    Doc.LoadDocument(SharedFontFile("docfonts_which.pdf", C.BaseFont));
    TkvPDDocFonts Fonts(Doc);
    EXPECT_EQ(Fonts.EmbedUsedTrueTypeFonts(C.Name, C.Styles, C.Type), C.Embedded) << C.What;
    const std::vector<TkvPDFont*>* L = Fonts.GetFontList(1);
    ASSERT_NE(L, nullptr);
    EXPECT_EQ((*L)[0]->GetEmbeddedFontStream() != nullptr, C.Embedded == 1) << C.What;
  }
}

// Only the name is taken apart here, so unlike the embedding tests this one needs no installed
// font.
TEST(DocFonts, ABoldItalicFontAsksForTheBoldItalicFace) {
  TkvPDDocument Doc;
  Doc.LoadDocument(SharedFontFile("docfonts_style.pdf", "Arial,BoldItalic"));
  TkvPDDocFonts Fonts(Doc);
  ASSERT_NE(Fonts.GetFontList(1), nullptr);
  TFontStyles Styles = 0;
  // The style is returned through the second argument: "Arial,BoldItalic" gives the face "Arial"
  // and sets both style bits.
  EXPECT_EQ(TkvPDDocFonts::FaceNameOf(*(*Fonts.GetFontList(1))[0], Styles), "Arial");
  EXPECT_EQ(Styles, fsBold | fsItalic);
}

TEST(DocFonts, EnumFontsReportsEachFontOnceUntilCancelled) {
  TkvPDDocument Doc;
  Doc.LoadDocument(SharedFontFile("docfonts_enum.pdf"));
  TkvPDDocFonts Fonts(Doc);
  std::vector<std::string> Seen;
  // The shared font is reported once for each page that uses it, so a full run calls this twice
  // with the same name.
  Fonts.OnEnumFontEvent = [&](TkvPDFont* F, std::string& Name, bool&) {
    EXPECT_EQ(F->GetName(), Name);
    Seen.push_back(Name);
  };
  // Page limits outside the document are cut to its three pages. Page three has no fonts, which
  // leaves two reports.
  Fonts.EnumFonts(-5, 99);
  EXPECT_EQ(Seen, (std::vector<std::string>{"LiberationSans", "LiberationSans"}));
  Seen.clear();
  Fonts.EnumFonts(2, 2);
  EXPECT_EQ(Seen.size(), 1u);
  Seen.clear();
  // A first page after the last gives an empty run; the limits are not swapped.
  Fonts.EnumFonts(3, 1);
  EXPECT_TRUE(Seen.empty());
  // The argument's handler wins over the event; setting Cancel stops at once.
  int Calls = 0;
  // Pages 1 to 3 would give two calls, so a count of one shows that Cancel took effect after the
  // first. Seen staying empty shows that the event handler set above was not called as well.
  Fonts.EnumFonts(1, 3, [&](TkvPDFont*, std::string&, bool& Cancel) {
    ++Calls;
    Cancel = true;
  });
  EXPECT_EQ(Calls, 1);
  EXPECT_TRUE(Seen.empty());
}

}  // namespace
}  // namespace vellumo

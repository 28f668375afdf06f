// Font objects read from font dictionaries: kind, embedding, metrics, encodings, widths,
// Type 0 CMaps and damaged parts that stay contained to their font.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDCIDFont.h"
#include "pdf/text/PDFont.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// A document whose object 3 is the font dictionary under test; objects 4.. follow.
struct TFontDoc {
  std::unique_ptr<TStream> Stream;  // outlives the document that reads it
  TkvPDBaseDoc Doc;
  // Members are destroyed in reverse order, so the font goes first, then the document it was made
  // from, then the stream. Keep this order when adding members.
  std::unique_ptr<TkvPDFont> Font;
  // More[0] becomes object 4, More[1] object 5 and so on; the references written in the test
  // dictionaries rely on this numbering.
  explicit TFontDoc(const std::string& FontDict, const std::vector<std::string>& More = {}) {
    std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>", FontDict};
    Objects.insert(Objects.end(), More.begin(), More.end());
    const std::string Pdf = ts::BuildPdf(Objects);
    // The stream takes a copy of the bytes, so Pdf may go out of scope when the constructor ends.
    auto* M = new TMemoryStream(std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    Stream.reset(M);
    Doc.LoadDocument(M, "");
    // MakeFont may give null, and the constructor doesn't check it, so that a test can assert on
    // the failure itself.
    Font = TkvPDFont::MakeFont(&Doc, nullptr, "F1", Doc.GetObject(3));
  }
  // A null Font also casts to null, so one ASSERT_TRUE on the result covers both a font that was
  // not made and one of the wrong class.
  TkvPD8bitFont* Simple() { return dynamic_cast<TkvPD8bitFont*>(Font.get()); }
  TkvPDCIDFont* Composite() { return dynamic_cast<TkvPDCIDFont*>(Font.get()); }
};

// /Length comes from Data.size(), so data with zero bytes must be passed as a std::string built
// with an explicit length; a plain literal ends at its first zero.
std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

// Code and advance GetNextChar gives for one byte.
std::pair<int32_t, double> CharOf(TkvPDFont& F, char Byte, std::string* Name = nullptr) {
  int32_t Processed = 0, Code = 0;
  std::string CharName;
  double Dx = 0, Dy = 0, Ox = 0, Oy = 0;
  // Positions in the text count from 1, so the 1 here is the first byte and not a length.
  F.GetNextChar(std::string(1, Byte), 1, Processed, Code, CharName, Dx, Dy, Ox, Oy);
  if (Name) *Name = CharName;
  return {Code, Dx};
}

// Every row is loaded into a document of its own, so no font state carries over from one row to
// the next. Rows that share a dictionary differ in the byte they ask for.
TEST(FontDict, SimpleFontTable) {
  struct Row {
    const char* Dict;
    TkvPDFontType Type;
    TkvPDFFontEmbeddingType Embedding;
    const char* Name;
    // In units of the em: /Ascent 900 gives 0.9. A descent comes out negative whatever its sign in
    // the file, so both 200 and -200 give -0.2. Rows with neither a descriptor nor standard
    // metrics expect the defaults 0.95 and -0.35.
    double Ascent, Descent;
    char Byte;
    // Thousandths of the em become fractions, 278 giving 0.278, except for Type 3, where 70 stays
    // 70.
    double Width;
    // The character the byte stands for, not the byte itself: 0x93 under WinAnsiEncoding gives
    // 0x201C, and a glyph name with a suffix such as /a.sc gives the character before the dot.
    int32_t Code;
  };
  const Row Rows[] = {
      // A standard font by its alias-table name: Helvetica metrics, StandardEncoding.
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", Type1, etNone, "Arial", 0.718,
       -0.207, ' ', 0.278, 32},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>", TrueType, etNone, "Arial,Bold",
       0.718, -0.207, 'b', 0.611, 'b'},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>", Type1,
       etNone, "TimesNewRoman", 0.683, -0.217, '\x93', 0.444, 0x201C},
      {"<< /Type /Font /Subtype /MMType1 /BaseFont /Courier >>", Type1, etNone, "CourierNew", 0.629,
       -0.157, 'x', 0.6, 'x'},
      {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo >>", UnknowType, etNone, "Foo", 0.95,
       -0.35, 'A', 0.722, 'A'},  // Times-Roman: no metrics, serif by default
      // /FirstChar 32 with ten widths: codes past 41 keep MissingWidth.
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /LastChar 126 "
       "/Widths [250 333 408 500 500 833 778 180 333 333] /FontDescriptor 4 0 R >>",
       TrueType, etNone, "Foo", 0.9, -0.2, ')', 0.333, ')'},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /LastChar 126 "
       "/Widths [250 333 408 500 500 833 778 180 333 333] /FontDescriptor 4 0 R >>",
       TrueType, etNone, "Foo", 0.9, -0.2, '*', 0.5, '*'},
      // A Type 3 font keeps its widths in glyph space.
      {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 "
       "/LastChar 65 /Widths [70] /Encoding << /Differences [65 /A] >> >>",
       Type3, etNone, "", 0.95, -0.35, 'A', 70, 'A'},
      // Names the lists lack still give their characters without a ToUnicode map.
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Foo /Encoding << /Differences "
       "[65 /uni0416 /a.sc /u1F600 /nameless] >> /FontDescriptor 5 0 R >>",
       Type1, etSubset, "ABCDEF+Foo", 0.9, -0.2, 'A', 0, 0x416},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Foo /Encoding << /Differences "
       "[65 /uni0416 /a.sc /u1F600 /nameless] >> /FontDescriptor 5 0 R >>",
       Type1, etSubset, "ABCDEF+Foo", 0.9, -0.2, 'B', 0, 'a'},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Foo /Encoding << /Differences "
       "[65 /uni0416 /a.sc /u1F600 /nameless] >> /FontDescriptor 5 0 R >>",
       Type1, etSubset, "ABCDEF+Foo", 0.9, -0.2, 'C', 0, 0x1F600},
      // A name missing from the standard metrics has no width (not a negative one).
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences "
       "[65 /alpha] >> >>",
       Type1, etNone, "Arial", 0.718, -0.207, 'A', 0, 0x3B1},
  };
  // Objects 4, 5 and 6 of each row's document, whether the row refers to them or not. The second
  // descriptor points on to the font program in object 6.
  const std::vector<std::string> More = {
      "<< /Type /FontDescriptor /FontName /Foo /Flags 32 /Ascent 900 /Descent 200 "
      "/MissingWidth 500 >>",
      "<< /Type /FontDescriptor /FontName /ABCDEF+Foo /Flags 32 /Ascent 900 /Descent -200 "
      "/FontFile 6 0 R >>",
      Stream("", "%!PS-AdobeFont-1.0: Foo"),
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Dict + std::string(" byte ") + R.Byte);
    TFontDoc D(R.Dict, More);
    // This holds for the row with /CIDFontType2 as well: outside a Type 0 font it is still read as
    // an 8-bit font, with UnknowType as its kind.
    ASSERT_TRUE(D.Simple());
    EXPECT_EQ(D.Font->GetFontType(), R.Type);
    EXPECT_EQ(D.Font->GetEmbeddingType(), R.Embedding);
    EXPECT_EQ(D.Font->GetName(), R.Name);
    EXPECT_NEAR(D.Font->GetAscent(), R.Ascent, 1e-9);
    EXPECT_NEAR(D.Font->GetDescent(), R.Descent, 1e-9);
    // For the rows with ten widths, ')' is code 41, index 41 - 32 = 9, the last width 333. The
    // next code, '*', has index 10 and falls back to /MissingWidth 500, although /LastChar claims
    // 126.
    const auto [Code, Dx] = CharOf(*D.Font, R.Byte);
    EXPECT_NEAR(Dx, R.Width, 1e-9);
    EXPECT_EQ(Code, R.Code);
  }
}

TEST(FontDict, StandardNamesKeepTheirStyle) {
  struct Row {
    const char* BaseFont;
    const char* Name;
  };
  // Standard names turn into a family with the style after a comma, and Oblique becomes Italic.
  // The first three rows make sure that Symbol doesn't lose its style on the way.
  const Row Rows[] = {
      {"Symbol", "Symbol"},
      {"Symbol,Bold", "Symbol,Bold"},
      {"Symbol,Italic", "Symbol,Italic"},
      {"Helvetica", "Arial"},
      {"Helvetica-Bold", "Arial,Bold"},
      {"Helvetica-BoldOblique", "Arial,BoldItalic"},
      {"Times-Italic", "TimesNewRoman,Italic"},
      {"Courier-Bold", "CourierNew,Bold"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.BaseFont);
    TFontDoc D(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + R.BaseFont + " >>");
    ASSERT_TRUE(D.Simple());
    EXPECT_EQ(D.Font->GetName(), R.Name);
    // Both getters give the translated name. The name as the file spells it comes from
    // GetOrginalName, which the corpus test compares with pdffonts.
    EXPECT_EQ(D.Font->GetBaseFont(), R.Name);
  }
  // A base-14 Symbol font keeps its own codes: alpha is 0x61 in the Symbol encoding.
  TFontDoc S("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
  std::string Name;
  const auto [Code, Dx] = CharOf(*S.Font, 'a', &Name);
  // In StandardEncoding the same byte would be named "a", so this tells which table was used.
  EXPECT_EQ(Name, "alpha");
  // A name without metrics gets width 0, as the /alpha row on Helvetica in SimpleFontTable shows,
  // so a real width means that Symbol's own metrics were used.
  EXPECT_GT(Dx, 0.5);
}

TEST(FontDict, EncodingsAndDifferences) {
  TFontDoc D(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding << /BaseEncoding "
      "/MacRomanEncoding /Differences [24 /breve /caron 39 /quotesingle 300 /x] >> >>");
  auto* F = D.Simple();
  ASSERT_TRUE(F);
  // The name changes as soon as there are differences; the encoding they were laid over stays
  // available through GetBaseEncoding.
  EXPECT_EQ(F->GetEncodingName(), "CustomEncoding");
  EXPECT_EQ(F->GetBaseEncoding(), u"MacRomanEncoding");
  EXPECT_TRUE(F->GetHasDifferences());
  EXPECT_TRUE(F->IsMacRomanEnc());
  // A number in /Differences sets the code and each name after it takes the next one: 24 is breve,
  // 25 caron, then 39 starts again with quotesingle. The entry for code 300 lies outside the
  // one-byte range and must not harm the rest.
  EXPECT_EQ(F->GetEncoding()[24], "breve");
  EXPECT_EQ(F->GetEncoding()[25], "caron");
  EXPECT_EQ(F->GetEncoding()[39], "quotesingle");
  // Code 0xD2 is not in /Differences, so it shows the table beneath: quotedblleft in MacRoman,
  // where WinAnsi has Ograve.
  EXPECT_EQ(F->GetEncoding()[0xD2], "quotedblleft");

  // An embedded TrueType font without /Encoding takes WinAnsi names but answers raw bytes.
  TFontDoc E("<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FontDescriptor 4 0 R >>",
             {"<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>", Stream("", "\0\1\0\0")});
  ASSERT_TRUE(E.Simple());
  // The flag tells whether the dictionary has an /Encoding, not whether the table is filled; the
  // next check finds names in it all the same.
  EXPECT_FALSE(E.Simple()->GetHasEncoding());
  EXPECT_EQ(E.Simple()->GetEncoding()[0x93], "quotedblleft");
  // With an explicit WinAnsiEncoding and no embedded program the same byte gives 0x201C, as in
  // SimpleFontTable.
  EXPECT_EQ(CharOf(*E.Font, '\x93').first, 0x93);
  EXPECT_EQ(E.Font->GetEmbeddingType(), etFull);

  // A non-embedded Symbol font answers Symbol codes; its glyph names come from its encoding.
  TFontDoc S("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
  std::string Name;
  // The code stays 0x61 even though the glyph is named alpha. On Helvetica that name gives 0x3B1.
  EXPECT_EQ(CharOf(*S.Font, 'a', &Name).first, 'a');
  EXPECT_EQ(Name, "alpha");
  TFontDoc S2(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences "
      "[97 /alpha] >> >>");
  // Naming the glyph in /Differences doesn't switch a Symbol font over to Unicode either.
  EXPECT_EQ(CharOf(*S2.Font, 'a').first, 0x61);

  // A symbolic Type 1 font without names answers the raw byte and no name.
  TFontDoc Y("<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FontDescriptor 4 0 R >>",
             {"<< /Type /FontDescriptor /Flags 4 >>"});
  // Name still holds "alpha" from the check above, so finding it empty afterwards proves that the
  // call cleared it.
  EXPECT_EQ(CharOf(*Y.Font, '\x05', &Name).first, 5);
  EXPECT_EQ(Name, "");
}

TEST(FontDict, DescriptorFlagsAndWidthsEdges) {
  TFontDoc D(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 300 /LastChar -5 "
      "/Widths [500 500 500] /FontDescriptor 4 0 R >>",
      {"<< /Type /FontDescriptor /Flags 262144 /Descent 200 /Ascent 0 /MissingWidth 250.5 "
       "/FontBBox [-10 -20 1000 900] >>"});
  // The code range 300 to -5 is unusable, so the three widths count from code 0: codes 0 to 2 get
  // 500 and code 3 is the first to take the missing width.
  auto* F = D.Simple();
  ASSERT_TRUE(F);
  // 262144 is 1 << 18, the ForceBold flag. The name Foo has no style in it, so the flag alone
  // makes the font bold.
  EXPECT_TRUE(F->IsBold());
  EXPECT_FALSE(F->IsItalic());
  // The FixedPitch flag is not set, so the answer comes from the widths; the font N below, with
  // 500 and 600, gives false.
  EXPECT_TRUE(F->IsFixedWidth());  // equal widths
  EXPECT_NEAR(F->GetDescent(), -0.2, 1e-9);
  // An ascent of 0 is taken as not given and replaced by the default 0.95.
  EXPECT_NEAR(F->GetAscent(), 0.95, 1e-9);
  EXPECT_EQ(F->GetMissingWidth(), 250);  // halves to even
  EXPECT_NEAR(F->GetWidth(2u), 0.5, 1e-9);
  // The rounded missing width, 250 / 1000.
  EXPECT_NEAR(F->GetWidth(3u), 0.25, 1e-9);
  // The box stays in the units of the file and is not divided by 1000. Its Bottom is the fourth
  // number, the upper y.
  EXPECT_EQ(F->GetFontBox().GetLeft(), -10);
  EXPECT_EQ(F->GetFontBox().GetBottom(), 900);

  TFontDoc N(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 0 /LastChar 1 "
      "/Widths [500 600] /FontDescriptor 4 0 R >>",
      {"<< /Type /FontDescriptor >>"});
  EXPECT_FALSE(N.Font->IsFixedWidth());
  // With no /Flags at all a font counts as serif and not symbolic.
  EXPECT_TRUE(N.Font->IsSerif());
  EXPECT_FALSE(N.Font->IsSymbolic());
  // The resource name TFontDoc passes to MakeFont, compared with regard to case.
  EXPECT_TRUE(N.Font->Matches("F1"));
  EXPECT_FALSE(N.Font->Matches("f1"));
}

TEST(FontDict, ProgramReferencesAndKinds) {
  struct Row {
    const char* BaseFont;
    const char* Entries;
    // Extra entries for the dictionary of the font program, which is object 5.
    const char* ProgramDict;
    TkvPDFontType Type;
    TkvPDFFontEmbeddingType Embedding;
  };
  // The font's own /Subtype is TrueType in every row, so a different kind comes from the program
  // reference. /FontFile wins over /FontFile2 and gives Type1, and for /FontFile3 the stream's
  // /Subtype decides. A subset needs a tag of six capitals before the plus sign, so "AB+Foo"
  // counts as fully embedded.
  const Row Rows[] = {
      {"ABCDEF+Foo", "/FontFile2 5 0 R", "", TrueType, etSubset},
      {"Foo", "/FontFile2 5 0 R", "", TrueType, etFull},
      {"AB+Foo", "/FontFile2 5 0 R", "", TrueType, etFull},
      {"Foo", "/FontFile 5 0 R /FontFile2 5 0 R", "", Type1, etFull},
      {"Foo", "/FontFile3 5 0 R", "/Subtype /OpenType", TrueTypeOT, etFull},
      {"Foo", "/FontFile3 5 0 R", "/Subtype /Type1C", Type1C, etFull},
      {"Foo", "/FontFile3 5 0 R", "", TrueType, etFull},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(std::string(R.BaseFont) + " " + R.Entries + " " + R.ProgramDict);
    TFontDoc D(std::string("<< /Type /Font /Subtype /TrueType /BaseFont /") + R.BaseFont +
                   " /FontDescriptor 4 0 R >>",
               {std::string("<< /Type /FontDescriptor /Flags 32 ") + R.Entries + " >>",
                Stream(R.ProgramDict, "program")});
    EXPECT_EQ(D.Font->GetFontType(), R.Type);
    EXPECT_EQ(D.Font->GetEmbeddingType(), R.Embedding);
    TMemoryStream* S = D.Font->GetEmbeddedFontStream();
    // This picks the one row whose /FontFile3 stream has no /Subtype: it reports etFull, yet hands
    // out no program.
    if (std::string(R.ProgramDict).empty() &&
        std::string(R.Entries).find("FontFile3") != std::string::npos) {
      EXPECT_EQ(S, nullptr);
    } else {
      ASSERT_NE(S, nullptr);
      EXPECT_EQ(S->DataString(), "program");
      // The second call gives the same pointer, so the stream must not be freed by the caller.
      EXPECT_EQ(D.Font->GetEmbeddedFontStream(), S);  // decoded once
    }
  }
}

TEST(FontDict, FailuresStayInsideTheFont) {
  // A direct program stream and a ToUnicode map with a bad token: the font is still made,
  // without program and without map, and says why.
  TFontDoc D(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor "
      "<< /Type /FontDescriptor /Flags 32 /FontFile2 [1 2] >> /ToUnicode 4 0 R >>",
      {Stream("", "1 beginbfchar <41> <00ZZ> endbfchar")});
  ASSERT_TRUE(D.Font);
  EXPECT_EQ(D.Font->GetEmbeddedFontStream(), nullptr);
  EXPECT_EQ(D.Font->GetToUnicode(), nullptr);
  // Both failures have to appear in the one error text, so the second must be added to the first
  // and not replace it.
  EXPECT_NE(D.Font->GetLoadError().find("FontFile2"), std::string::npos);
  EXPECT_NE(D.Font->GetLoadError().find("ToUnicode"), std::string::npos);
  // Without the map the code still comes from the encoding.
  EXPECT_EQ(CharOf(*D.Font, 'A').first, 'A');

  // Here lies the limit of what is tolerated: without a /Subtype, or when the object is not a
  // dictionary, there is no font at all.
  EXPECT_FALSE(TFontDoc("<< /Type /Font /BaseFont /Helvetica >>").Font);
  EXPECT_FALSE(TFontDoc("[1 2 3]").Font);
}

TEST(FontDict, ToUnicodeOfASimpleFont) {
  TFontDoc D("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 4 0 R >>",
             {Stream("", "2 beginbfchar <41> <00660069> <42> <D83DDE00> endbfchar")});
  ASSERT_TRUE(D.Font->GetToUnicode());
  // One code may stand for several characters: <00660069> is two UTF-16 units, "f" and "i".
  EXPECT_EQ(D.Font->GetToUnicode()->CodeToUnicode(0x41), u"fi");
  // <D83DDE00> is a surrogate pair, so this one character takes up two units of the result as
  // well.
  EXPECT_EQ(D.Font->GetToUnicode()->CodeToUnicode(0x42), u"\U0001F600");
}

TEST(FontDict, Type0Fonts) {
  // /W has two forms, both used here: "1 [500 600]" lists widths for CIDs 1 and 2, and "10 20 300"
  // gives one width to the whole range 10 to 20.
  const std::string Desc =
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /W [1 [500 600] 10 20 300] "
      "/FontDescriptor 5 0 R >>";
  const std::string FD = "<< /Type /FontDescriptor /Flags 4 /Ascent 800 /Descent -200 >>";
  {
    TFontDoc D(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H "
        "/DescendantFonts [4 0 R] >>",
        {Desc, FD});
    auto* F = D.Composite();
    ASSERT_TRUE(F);
    EXPECT_TRUE(F->IsCIDFont());
    EXPECT_EQ(F->GetFontType(), CIDType2);
    EXPECT_EQ(F->WritingMode(), wmHorizontal);
    EXPECT_NEAR(F->GetCharWidth(1), 0.5, 1e-9);
    EXPECT_NEAR(F->GetCharWidth(2), 0.6, 1e-9);
    // CID 15 lies inside the range 10 to 20. CID 21 is just past it and takes the default of 1000,
    // as there is no /DW.
    EXPECT_NEAR(F->GetCharWidth(15), 0.3, 1e-9);
    EXPECT_NEAR(F->GetCharWidth(21), 1.0, 1e-9);
    // The ascent comes from the descriptor of the descendant; the Type 0 dictionary has none
    // itself.
    EXPECT_NEAR(F->GetAscent(), 0.8, 1e-9);
    int32_t Processed = 0, Code = 0;
    std::string Name;
    double Dx = 0, Dy = 0, Ox = 0, Oy = 0;
    // Identity-H reads two bytes per character, high byte first, so 00 02 is CID 2 with width 600.
    // The length is passed because the literal starts with a zero byte.
    EXPECT_EQ(F->GetNextChar(std::string("\x00\x02", 2), 1, Processed, Code, Name, Dx, Dy, Ox, Oy),
              1);
    EXPECT_EQ(Processed, 2);
    EXPECT_EQ(Code, 2);
    EXPECT_NEAR(Dx, 0.6, 1e-9);
  }
  {
    TFontDoc D(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-V "
        "/DescendantFonts [<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 6 >> /DW 1000 /W [5 5 880] >>] >>");
    auto* F = D.Composite();
    ASSERT_TRUE(F);
    EXPECT_EQ(F->WritingMode(), wmVertical);
    // From /DW 1000, scaled to the em like the other widths.
    EXPECT_NEAR(F->GetWidths().DefWidth, 1.0, 1e-9);
    EXPECT_NEAR(F->GetWidths().DefHeight, 1.0, 1e-9);
    int32_t Processed = 0, Code = 0;
    std::string Name;
    double Dx = 0, Dy = 0, Ox = 0, Oy = 0;
    F->GetNextChar(std::string("\x00\x05", 2), 1, Processed, Code, Name, Dx, Dy, Ox, Oy);
    // Vertical writing advances along y, so Dx must be exactly 0.
    EXPECT_EQ(Dx, 0);
    EXPECT_NEAR(Dy, 0.88, 1e-9);
    EXPECT_EQ(F->GetCharWidth(5), 0);  // no widths in vertical mode
  }
  {
    // A CIDToGIDMap stream gives glyph indices; a predefined CMap gives CIDs.
    TFontDoc D(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /UniJIS-UCS2-H "
        "/DescendantFonts [4 0 R] >>",
        {"<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (Japan1) /Supplement 6 >> /DW2 500 /CIDToGIDMap 5 0 R >>",
         Stream("", std::string("\x00\x00\x00\x07\x00\x09", 6))});
    auto* F = D.Composite();
    ASSERT_TRUE(F);
    // GTEST_SKIP returns from the whole test and not just from this block, so the checks after it
    // run when CMap data is installed.
    if (kvGetCMapFolder().empty()) GTEST_SKIP() << "no CMap data installed";
    ASSERT_TRUE(F->GetCMap());
    // The map holds two bytes per CID, high byte first: 0000, 0007, 0009 send CIDs 0, 1 and 2 to
    // glyphs 0, 7 and 9.
    EXPECT_EQ(F->GetCIDToGID(), (std::vector<int32_t>{0, 7, 9}));
    int32_t Processed = 0, Code = 0;
    std::string Name;
    double Dx = 0, Dy = 0, Ox = 0, Oy = 0;
    // The bytes 30 42 are U+3042 in UCS-2. The CMap turns them into a CID, and the map then turns
    // that into the glyph index returned as Code.
    F->GetNextChar("\x30\x42", 1, Processed, Code, Name, Dx, Dy, Ox, Oy);
    EXPECT_EQ(Code, 0);  // CID 843 lies beyond the map
    EXPECT_NEAR(Dx, 0.5, 1e-9);
  }
  {
    // Descendants that are missing or of another kind leave the font without a CMap.
    TFontDoc D(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H "
        "/DescendantFonts [<< /Subtype /CIDFontType1 >>] >>");
    ASSERT_TRUE(D.Composite());
    EXPECT_FALSE(D.Composite()->GetCMap());
    // Code and Dx start with values other than 0, so the zeros checked below must come from the
    // call.
    int32_t Processed = 0, Code = 7;
    std::string Name;
    double Dx = 1, Dy = 1, Ox = 0, Oy = 0;
    // A result of 0 means that no character was read, against 1 for the Identity-H text above.
    EXPECT_EQ(D.Font->GetNextChar("AB", 1, Processed, Code, Name, Dx, Dy, Ox, Oy), 0);
    EXPECT_EQ(Code, 0);
    EXPECT_EQ(Dx, 0);
  }
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

// What counts is that loading and reading come to an end and that reading moves forward. The codes
// and widths of such fonts are not checked.
TEST(FontDict, HostileDictionariesEndCleanly) {
  // Each entry becomes object 3, so "3 0 R" inside it points back to itself. The numbers sit at
  // the limits: a /W range up to 4294967295 covers 2^32 CIDs, and /FirstChar and /LastChar are the
  // largest and smallest 32-bit integers, whose difference overflows. Loops and tables must
  // therefore be bounded before such values are used.
  const std::vector<std::string> Dicts = {
      "<< /Subtype /Type0 /DescendantFonts [3 0 R] /Encoding /Identity-H >>",  // itself
      "<< /Subtype /Type0 /DescendantFonts 3 0 R >>",
      "<< /Subtype /Type0 /Encoding 4 0 R /DescendantFonts [<< /Subtype /CIDFontType2 "
      "/CIDSystemInfo << /Registry (A) /Ordering (B) /Supplement 0 >> /W [0 4294967295 500 "
      "[] 5 [1 2 /x 3] 7 8] /DW2 [1 2] /CIDToGIDMap 4 0 R >>] >>",
      "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [<< /Subtype /CIDFontType0 "
      "/CIDSystemInfo << /Registry <FEFF0041> /Ordering (Japan1) /Supplement 2 >> >>] >>",
      "<< /Subtype /TrueType /FirstChar 2147483647 /LastChar -2147483648 /Widths 5 "
      "/Encoding << /Differences [2147483647 /a /b -5 /c 1e30 /d] >> /ToUnicode 4 0 R >>",
      "<< /Subtype /Type1 /FontDescriptor 4 0 R /Widths [1e308 -1e308 0] >>",
      "<< /Subtype /Type3 /FontMatrix [0 0 0 0 0 0] /Widths [] /Resources 3 0 R >>",
  };
  // A CMap stream that names itself as its base, with an endless bfrange.
  const std::vector<std::string> More = {
      Stream("", "/Self usecmap 1 beginbfrange <0000> <FFFFFFFF> [<41> <42> endbfrange"),
      "[1 2 3]",
  };
  for (const std::string& D : Dicts) {
    SCOPED_TRACE(D);
    TFontDoc Doc(D, More);
    // Refusing the dictionary is a valid outcome, so a null font is no failure here.
    if (!Doc.Font) continue;
    // No text at all, a single byte where a two-byte code may be expected, and two odd lengths
    // that leave half a code at the end.
    for (const std::string& S :
         {std::string(), std::string("\xff"), std::string(7, '\0'), std::string("\x12\x34\x56")}) {
      int32_t I = 1;
      int Steps = 0;
      while (I <= static_cast<int32_t>(S.size()) && Steps++ < 16) {
        int32_t P = 0, Code = 0;
        std::string Name;
        double Dx = 0, Dy = 0, Ox = 0, Oy = 0;
        Doc.Font->GetNextChar(S, I, P, Code, Name, Dx, Dy, Ox, Oy);
        // A caller that steps by Processed would loop forever on 0, so even an unreadable byte has
        // to count as consumed.
        EXPECT_GE(P, 1);
        // EXPECT_GE doesn't stop the test, so the step is kept at 1 or more to let the loop go on
        // after a failure.
        I += std::max(P, 1);
      }
      int32_t P = 0, Code = 0;
      std::string Name;
      double Dx = 0, Dy = 0, Ox = 0, Oy = 0;
      // Position 99 is past the end of each text and must give 0 without reading there.
      EXPECT_EQ(Doc.Font->GetNextChar(S, 99, P, Code, Name, Dx, Dy, Ox, Oy), 0);
    }
    // The results don't matter, just that both calls return: the Type 3 entry names its own font
    // dictionary as its /Resources.
    Doc.Font->GetEmbeddedFontStream();
    Doc.Font->GetResources();
  }
}

}  // namespace
}  // namespace vellumo

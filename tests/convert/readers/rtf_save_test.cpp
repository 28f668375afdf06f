// Saving framework documents as RTF through the registry's ".rtf" class: Word-model pages
// (here an RTF file read by the framework's reader) keep their text, character formatting,
// tabs and tables; a page range selects pages; a picture document gives its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "convert/analysis/rtf/kvmRTFPicture.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/DocxBuilder.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "convert/readers/word_text_canvas.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/ReaderNotes.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// The bytes of the picture whose blip keyword starts at ABlip: its hexadecimal digits up
// to the group's end, control words before the data skipped.
std::string PictBytes(const std::string& Out, size_t ABlip) {
  size_t P = Out.find_first_of(" \r\n", ABlip);
  std::string Bytes;
  for (; P < Out.size() && Out[P] != '}'; ++P) {
    if (Out[P] == '\\') {  // a control word before the data
      while (P + 1 < Out.size() && Out[P + 1] != ' ' && Out[P + 1] != '\\' && Out[P + 1] != '}')
        ++P;
      continue;
    }
    if (!std::isxdigit(uint8_t(Out[P]))) continue;
    if (P + 1 < Out.size() && std::isxdigit(uint8_t(Out[P + 1]))) {
      Bytes += char(std::stoi(Out.substr(P, 2), nullptr, 16));
      ++P;
    }
  }
  return Bytes;
}

// The words of the text of the page (from 0) of a loaded RTF document, as its recorded
// picture draws them.
std::vector<std::string> PageWords(TkvmRTFDocument& D, int32_t APage) {
  testcanvas::TTextCanvas Canvas;
  D.RTFHandler().PageStore()->DrawPage(APage, &Canvas);
  std::istringstream In(Canvas.Text);
  std::vector<std::string> R;
  for (std::string W; In >> W;) R.push_back(W);
  return R;
}

class RtfSaveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.RTFDocument = RegisterRTFReaderDocument;
    Higher.WordDocuments = RegisterDOCXDocuments;
    RegisterFrameworkDocuments(Higher);
  }
  // Converts AInput to Dir/out.rtf through the converter; the written text.
  std::string Save(const std::string& AInput, const std::string& ARange = "") {
    TkvDocumentConverter C;
    C.ConvertToFile(AInput, ".rtf", Dir.Path(), "out", ARange);
    std::ifstream In(Dir / "out.rtf", std::ios::binary);
    EXPECT_TRUE(In.good()) << "no RTF written";
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }
  std::string Write(const std::string& AName, const std::string& AText) {
    std::ofstream(Dir / AName, std::ios::binary) << AText;
    return Dir / AName;
  }
  // The words unrtf reads from the written file (its banner lines left out).
  std::string UnrtfWords() {
    std::istringstream In(
        Capture(Tool("unrtf") + " --text " + Quote(Dir / "out.rtf") + " 2>/dev/null"));
    std::string R;
    for (std::string Line; std::getline(In, Line);) {
      if (Line.rfind("###", 0) == 0 || Line.rfind("-----", 0) == 0) continue;
      std::istringstream W(Line);
      for (std::string T; W >> T;) R += (R.empty() ? "" : " ") + T;
    }
    return R;
  }
  TTempDir Dir;
};

TEST_F(RtfSaveTest, RegistryOffersRtfAsOutput) {
  TkvDocumentClass C = DocumentFramework().LookupDocument("x.rtf");
  ASSERT_NE(C, nullptr);
  EXPECT_TRUE(C->Capabilities.Contains(ecSave));
  EXPECT_TRUE(C->Capabilities.Contains(ecOpen));
}

TEST_F(RtfSaveTest, WordPagesKeepTextFormattingTabsAndTables) {
  const std::string In = Write("in.rtf",
                               "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 "
                               "Plain {\\b Bold} and {\\i slanted} words\\tab after the tab\\par "
                               "\\trowd\\cellx2000\\cellx4000 Alpha\\cell Beta\\cell\\row "
                               "\\trowd\\cellx2000\\cellx4000 Gamma\\cell Delta\\cell\\row\\pard "
                               "Closing caf\\'e9 line\\par}");
  const std::string Out = Save(In);
  ASSERT_EQ(Out.rfind("{\\rtf1", 0), 0u) << Out.substr(0, 40);
  // Formatting at its words, the tab where it stood, the table's four cells in two rows.
  EXPECT_NE(Out.find("\\b"), std::string::npos);
  EXPECT_LT(Out.find("\\b"), Out.find("Bold"));
  EXPECT_NE(Out.find("\\i"), std::string::npos);
  EXPECT_LT(Out.find("words"), Out.find("\\tab"));
  EXPECT_LT(Out.find("\\tab"), Out.find("after the tab"));
  size_t Cells = 0, Rows = 0;
  for (size_t P = 0; (P = Out.find("\\cell", P)) != std::string::npos; ++P)
    if (Out.compare(P, 6, "\\cellx") != 0) ++Cells;
  for (size_t P = 0; (P = Out.find("\\row", P)) != std::string::npos; ++P)
    if (Out.compare(P, 5, "\\rowd") != 0) ++Rows;
  EXPECT_EQ(Cells, 4u);
  EXPECT_EQ(Rows, 2u);
  // unrtf gives the text in the file's 8-bit code page ("\'e9" stays one byte).
  if (HaveTool("unrtf")) {
    EXPECT_EQ(UnrtfWords(),
              "Plain Bold and slanted words after the tab Alpha Beta Gamma Delta Closing caf\xE9 "
              "line");
  }
}

TEST_F(RtfSaveTest, PageRangeSelectsPages) {
  const std::string In =
      Write("pages.rtf", "{\\rtf1\\ansi First page text\\page\\par Second page text\\par}");
  const std::string Out = Save(In, "2");
  EXPECT_EQ(Out.find("First page"), std::string::npos);
  EXPECT_NE(Out.find("Second page text"), std::string::npos);
  EXPECT_ANY_THROW(Save(In, "5"));
}

TEST_F(RtfSaveTest, PicturePageGivesItsPicture) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const std::string Png = Dir / "dot.png";
  ASSERT_TRUE(RunQuiet(Tool("convert") + " -size 40x30 xc:red " + Quote(Png)));
  const std::string Out = Save(Png);
  const size_t Blip = Out.find("\\pngblip");
  ASSERT_NE(Blip, std::string::npos) << Out.substr(0, 400);
  // The picture's hex data, back as a PNG of the same size.
  const std::string Bytes = PictBytes(Out, Blip);
  ASSERT_GT(Bytes.size(), 8u);
  EXPECT_EQ(Bytes.substr(1, 3), "PNG");
  Write("back.png", Bytes);
  if (HaveTool("identify")) {
    EXPECT_EQ(Capture(Tool("identify") + " -format %wx%h " + Quote(Dir / "back.png")), "40x30");
  }
}

// Pictures of Word paragraphs: an inline picture stands in the text where it stood, at its
// size, a floating one is a shape placed on the page; each keeps its bytes as the document
// holds them (PNG and metafiles as they are; a Windows metafile without its placeable
// header, which RTF does not hold).
TEST_F(RtfSaveTest, WordPicturesKeepTheirPlaceAndBytes) {
  TBitmap Red(40, 30, pf24bit), Blue(20, 10, pf24bit);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) Red.SetPixel(x, y, TColor(0x0000FF));
  const std::string PngA = rtf::BitmapToPng(Red, 0x1FFFFFFF);
  const std::string PngB = rtf::BitmapToPng(Blue, 0x1FFFFFFF);
  // An enhanced metafile's header record (type 1, " EMF" at 40) and a placeable Windows
  // metafile (its 22-byte header, then the metafile's header and end record).
  std::string Emf(108, '\0');
  Emf[0] = 1;
  Emf[4] = 108;
  Emf.replace(40, 4, " EMF");
  std::string Wmf("\xD7\xCD\xC6\x9A", 4);
  Wmf += std::string(18, '\x01');
  const std::string WmfBody(
      "\x01\x00\x09\x00\x00\x03\x0C\x00\x00\x00\x00\x00\x03\x00\x00\x00"
      "\x00\x00\x03\x00\x00\x00\x00\x00",
      24);
  Wmf += WmfBody;
  auto Inline = [](const std::string& Id, int Cx, int Cy) {
    return "<w:r><w:drawing><wp:inline><wp:extent cx=\"" + std::to_string(Cx) + "\" cy=\"" +
           std::to_string(Cy) +
           "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + Id +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"
           "</w:r>";
  };
  auto Text = [](const std::string& T) {
    return "<w:r><w:t xml:space=\"preserve\">" + T + "</w:t></w:r>";
  };
  docxtest::TDocx D;
  D.Body = "<w:p>" + Text("Before the picture ") + Inline("rIdA", 1828800, 1371600) +
           Text(" after the picture") + "</w:p><w:p>" + Text("Metafiles ") +
           Inline("rIdE", 914400, 914400) + Inline("rIdW", 914400, 457200) + "</w:p><w:p>" +
           Text("Floating here") +
           "<w:r><w:drawing><wp:anchor behindDoc=\"0\" relativeHeight=\"3\">"
           "<wp:positionH relativeFrom=\"page\"><wp:posOffset>2743200</wp:posOffset>"
           "</wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>4572000"
           "</wp:posOffset></wp:positionV><wp:extent cx=\"914400\" cy=\"457200\"/>"
           "<wp:wrapSquare wrapText=\"bothSides\"/><a:graphic><a:graphicData><pic:pic>"
           "<pic:blipFill><a:blip r:embed=\"rIdB\"/></pic:blipFill></pic:pic></a:graphicData>"
           "</a:graphic></wp:anchor></w:drawing></w:r></w:p>";
  D.Parts = {{"rIdA", "image", "media/a.png", PngA},
             {"rIdB", "image", "media/b.png", PngB},
             {"rIdE", "image", "media/e.emf", Emf},
             {"rIdW", "image", "media/w.wmf", Wmf}};
  const std::string In = Write("pictures.docx", D.Build());
  const std::string Out = Save(In);
  // One table of the four pictures: blip keyword, bytes, size in twips, floating or not.
  struct TCase {
    const char* Blip;
    std::string Bytes;
    const char* Goal;
    bool Floating;
  } Cases[] = {{"\\pngblip", PngA, "\\picwgoal2880\\pichgoal2160", false},
               {"\\emfblip", Emf, "\\picwgoal1440\\pichgoal1440", false},
               {"\\wmetafile8", WmfBody, "\\picwgoal1440\\pichgoal720", false},
               {"\\pngblip", PngB, "\\picwgoal1440\\pichgoal720", true}};
  size_t From = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Blip);
    const size_t Blip = Out.find(C.Blip, From);
    ASSERT_NE(Blip, std::string::npos) << Out.substr(0, 600);
    From = Blip + 1;
    EXPECT_EQ(PictBytes(Out, Blip), C.Bytes);
    const size_t Pict = Out.rfind("{\\pict", Blip);
    ASSERT_NE(Pict, std::string::npos);
    EXPECT_NE(Out.substr(Pict, Blip - Pict).find(C.Goal), std::string::npos)
        << Out.substr(Pict, Blip - Pict);
    // A floating picture is a shape on the page at the layout's place (3 by 5 inches from
    // the page's corner), text round its box; an inline one is the picture group alone.
    const size_t Shape = Out.rfind("{\\shp{", Pict);
    const bool InShape = Shape != std::string::npos && Out.find("}}}", Shape) > Pict;
    EXPECT_EQ(InShape, C.Floating);
    if (C.Floating && InShape) {
      const std::string Inst = Out.substr(Shape, Pict - Shape);
      EXPECT_NE(Inst.find("\\shpleft4320\\shptop7200\\shpright5760\\shpbottom7920"),
                std::string::npos)
          << Inst;
      EXPECT_NE(Inst.find("\\shpbxpage"), std::string::npos);
      EXPECT_NE(Inst.find("\\shpbypage"), std::string::npos);
      EXPECT_NE(Inst.find("\\shpwr2"), std::string::npos);
    }
  }
  // The inline picture between the words around it.
  const size_t First = Out.find("{\\pict");
  EXPECT_LT(Out.find("Before the picture"), First);
  EXPECT_GT(Out.find("after the picture"), First);
  EXPECT_EQ(Out.find("\\pngblip", From), std::string::npos) << "a picture written twice";
  // LibreOffice reads both raster pictures back at their pixel sizes.
  if (HaveTool("soffice") && HaveTool("pdfimages")) {
    ASSERT_TRUE(RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
                         " -env:UserInstallation=file://" + Dir.Path() +
                         "/profile --headless --convert-to pdf out.rtf"));
    const std::string List = Capture(Tool("pdfimages") + " -list " + Quote(Dir / "out.pdf"));
    std::vector<std::string> Sizes;
    std::istringstream Lines(List);
    for (std::string Line; std::getline(Lines, Line);) {
      std::istringstream F(Line);
      std::string Page, Num, Type, W, H;
      if (F >> Page >> Num >> Type >> W >> H && Type == "image") Sizes.push_back(W + "x" + H);
    }
    std::sort(Sizes.begin(), Sizes.end());
    EXPECT_EQ(Sizes, (std::vector<std::string>{"20x10", "40x30"})) << List;
  }
}

namespace {

// A 1,500-word paragraph of numbered words "w0001" ... (one of them bold) between an
// opening and a closing paragraph, running over three pages and more.
std::string LongParagraphRtf() {
  std::string Long = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 Opening\\par ";
  for (int I = 1; I <= 1500; ++I) {
    char W[16];
    std::snprintf(W, sizeof W, "w%04d ", I);
    Long += I == 700 ? std::string("{\\b ") + W + "}" : std::string(W);
  }
  Long += "\\par Closing words\\par}";
  return Long;
}

// A 150-row table with rows "r001" ... between an opening and a closing paragraph.
std::string LongTableRtf() {
  std::string Rows = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 Opening\\par ";
  for (int I = 1; I <= 150; ++I) {
    char R[96];  // room for any two numbers the format may be given
    std::snprintf(R, sizeof R, "\\trowd\\cellx3000\\cellx6000 r%03d\\cell c%03d\\cell\\row ", I, I);
    Rows += R;
  }
  Rows += "\\pard After the table\\par}";
  return Rows;
}

// The numbers of the numbered words ("w0001", "r001") of a saved file or a page, in order.
std::vector<int> NumberedWords(const std::string& AText, char AMark) {
  const size_t Digits = AMark == 'w' ? 4 : 3;
  std::vector<int> Seen;
  for (size_t P = 0; P + Digits < AText.size(); ++P) {
    if (AText[P] != AMark || (P > 0 && std::isalnum(uint8_t(AText[P - 1])))) continue;
    size_t K = 1;
    while (K <= Digits && std::isdigit(uint8_t(AText[P + K]))) ++K;
    if (K == Digits + 1 && (P + K == AText.size() || !std::isdigit(uint8_t(AText[P + K]))))
      Seen.push_back(std::atoi(AText.c_str() + P + 1));
  }
  return Seen;
}

}  // namespace

// A page range that begins inside a paragraph, or inside a table, keeps what the first page
// of the range shows of it: the words from the first one on that page, the rows from the
// first one on that page, and all that follows.
TEST_F(RtfSaveTest, PageRangeKeepsTheRestOfAnItemBegunBefore) {
  const std::string Long = LongParagraphRtf(), Rows = LongTableRtf();
  struct TCase {
    const char* Name;
    std::string Rtf;
    char Mark;  // the first letter of the numbered words
    int Last;
    const char* Closing;
  } Cases[] = {{"paragraph", Long, 'w', 1500, "Closing"}, {"table", Rows, 'r', 150, "After"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string In = Write(std::string(C.Name) + ".rtf", C.Rtf);
    // The first numbered word that page 2 shows.
    TkvmRTFDocument Doc;
    Doc.LoadFromFile(In, "");
    ASSERT_GE(Doc.GetPageCount(), 3);
    int FirstOn2 = 0;
    for (const std::string& W : PageWords(Doc, 1))
      if (W.size() == 4 + (C.Mark == 'w') && W[0] == C.Mark) {
        FirstOn2 = std::atoi(W.c_str() + 1);
        break;
      }
    ASSERT_GT(FirstOn2, 1);
    const std::string Out = Save(In, "2-3");
    // Every numbered word from that one on, in order, and none before it.
    std::vector<int> Seen;
    for (size_t P = 0; P + 4 < Out.size(); ++P)
      if (Out[P] == C.Mark && std::isdigit(uint8_t(Out[P + 1])) &&
          std::isdigit(uint8_t(Out[P + 3])) && (P == 0 || !std::isalnum(uint8_t(Out[P - 1]))))
        Seen.push_back(std::atoi(Out.c_str() + P + 1));
    ASSERT_FALSE(Seen.empty()) << Out.substr(0, 800);
    EXPECT_EQ(Seen.front(), FirstOn2);
    EXPECT_EQ(Seen.back(), C.Last);
    bool Consecutive = true;
    for (size_t I = 1; I < Seen.size(); ++I)
      Consecutive = Consecutive && Seen[I] == Seen[I - 1] + 1;
    EXPECT_TRUE(Consecutive);
    EXPECT_NE(Out.find(C.Closing), std::string::npos);
    EXPECT_EQ(Out.find("Opening"), std::string::npos);
  }
}

// A page range that ends inside a paragraph, or inside a table, keeps only what its last
// page shows of it: the numbered words or rows end with the last one that page draws, and
// nothing of the pages after the range is written. A range that goes on to the next page
// keeps the item whole across the two pages.
TEST_F(RtfSaveTest, PageRangeEndsWhereItsLastPageEnds) {
  struct TCase {
    const char* Name;
    std::string Rtf;
    char Mark;  // the first letter of the numbered words
    const char* Range;
    int32_t FirstPage, LastPage;  // from 0
    bool Opening;
    const char* Closing;  // the paragraph after the item, on the item's last page
  } Cases[] = {{"paragraph", LongParagraphRtf(), 'w', "1", 0, 0, true, "Closing"},
               {"paragraph", LongParagraphRtf(), 'w', "2", 1, 1, false, "Closing"},
               {"paragraph", LongParagraphRtf(), 'w', "1-2", 0, 1, true, "Closing"},
               {"paragraph", LongParagraphRtf(), 'w', "1,3", 0, 0, true, "Closing"},
               {"table", LongTableRtf(), 'r', "1", 0, 0, true, "After the"},
               {"table", LongTableRtf(), 'r', "2", 1, 1, false, "After the"},
               {"table", LongTableRtf(), 'r', "1-2", 0, 1, true, "After the"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " " + C.Range);
    const std::string In = Write(std::string(C.Name) + ".rtf", C.Rtf);
    TkvmRTFDocument Doc;
    Doc.LoadFromFile(In, "");
    ASSERT_EQ(Doc.GetPageCount(), 3);
    // The numbered words the range's pages draw, as the recorded pages show them.
    std::vector<int> Drawn;
    for (int32_t P = C.FirstPage; P <= C.LastPage; ++P) {
      std::string Text;
      for (const std::string& W : PageWords(Doc, P)) Text += W + " ";
      for (int N : NumberedWords(Text, C.Mark)) Drawn.push_back(N);
    }
    ASSERT_GT(Drawn.size(), 5u);
    const std::string Out = Save(In, C.Range);
    std::vector<int> Saved = NumberedWords(Out, C.Mark);
    if (std::string(C.Range) == "1,3") {
      // Page 3 goes on with the paragraph: its words follow those of page 1.
      ASSERT_GT(Saved.size(), Drawn.size());
      Saved.resize(Drawn.size());
    }
    EXPECT_EQ(Saved, Drawn);
    EXPECT_EQ(Out.find("Opening") != std::string::npos, C.Opening);
    EXPECT_EQ(Out.find(C.Closing) != std::string::npos, std::string(C.Range) == "1,3");
  }
}

// Pages read from RTF draw at every quarter turn, filling the target; other angles give a
// white rectangle; the resolution arguments change nothing.
// The text of the group that begins at AOpen ("{\header"): up to its balancing brace.
std::string GroupAt(const std::string& AText, size_t AOpen) {
  int Depth = 0;
  for (size_t P = AOpen; P < AText.size(); ++P) {
    if (AText[P] == '\\') {
      ++P;
      continue;
    }
    if (AText[P] == '{') ++Depth;
    if (AText[P] == '}' && --Depth == 0) return AText.substr(AOpen, P - AOpen + 1);
  }
  return std::string();
}

// Every group of the saved text that begins with AStart, in order.
std::vector<std::string> Groups(const std::string& AText, const std::string& AStart) {
  std::vector<std::string> R;
  for (size_t P = 0; (P = AText.find(AStart, P)) != std::string::npos; P += AStart.size())
    R.push_back(GroupAt(AText, P));
  return R;
}

// Each saved page gets the header and footer that page shows, as its section's own
// "\header" and "\footer" groups (the section's title page and even pages included), and a
// text box becomes a frame at its place holding its paragraphs, not text of the body. Read
// back, every page shows its header and its footer.
TEST_F(RtfSaveTest, HeadersFootersAndTextBoxesKeepTheirPlace) {
  const std::string Fonts = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 ";
  const std::string Box =
      "{\\shp{\\shpinst\\shpleft2880\\shptop5760\\shpright5760\\shpbottom7200"
      "\\shpbxpage\\shpbypage{\\sp{\\sn shapeType}{\\sv 202}}"
      "{\\shptxt \\pard Boxed\\par}}}";
  struct TCase {
    const char* Name;
    std::string Rtf;
    std::vector<std::string> Headers, Footers;  // per page
  };
  const std::vector<TCase> Cases = {
      {"one header for all pages",
       Fonts + "{\\header \\pard HeadAll\\par}{\\footer \\pard FootAll\\par}"
               "\\pard Body one\\par " + Box + "\\pard Body two\\page\\par Body three\\par}",
       {"HeadAll", "HeadAll"},
       {"FootAll", "FootAll"}},
      {"title page",
       Fonts + "\\titlepg{\\headerf \\pard HeadFirst\\par}{\\header \\pard HeadOther\\par}"
               "{\\footerf \\pard FootFirst\\par}{\\footer \\pard FootOther\\par}"
               "\\pard Body one\\par " + Box + "\\pard Body two\\page\\par Body three\\par}",
       {"HeadFirst", "HeadOther"},
       {"FootFirst", "FootOther"}},
      {"even and odd pages",
       Fonts + "\\facingp{\\headerr \\pard HeadOdd\\par}{\\headerl \\pard HeadEven\\par}"
               "{\\footerr \\pard FootOdd\\par}{\\footerl \\pard FootEven\\par}"
               "\\pard Body one\\par " + Box +
                   "\\pard Body two\\page\\par Body three\\page\\par Four\\par}",
       {"HeadOdd", "HeadEven", "HeadOdd"},
       {"FootOdd", "FootEven", "FootOdd"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Out = Save(Write("hf.rtf", C.Rtf));
    const std::vector<std::string> Heads = Groups(Out, "{\\header"),
                                   Foots = Groups(Out, "{\\footer");
    ASSERT_EQ(Heads.size(), C.Headers.size()) << Out;
    ASSERT_EQ(Foots.size(), C.Footers.size()) << Out;
    for (size_t I = 0; I < Heads.size(); ++I) {
      EXPECT_NE(Heads[I].find(C.Headers[I]), std::string::npos) << I << ": " << Heads[I];
      EXPECT_NE(Foots[I].find(C.Footers[I]), std::string::npos) << I << ": " << Foots[I];
    }
    // The box: one shape at the place the source's page draws it (in twips from the page's
    // corner), its words inside the shape's text and its drawing-object fallback only.
    TkvmRTFDocument Source;
    Source.LoadFromFile(Dir / "hf.rtf", "");
    const TkvTextBox* SourceBox = nullptr;
    std::vector<TkvDocItem*> Walk = Source.GetPage(1)->GetPageElements();
    while (!Walk.empty() && !SourceBox) {
      TkvDocItem* It = Walk.back();
      Walk.pop_back();
      SourceBox = dynamic_cast<const TkvTextBox*>(It);
      if (auto* Comp = dynamic_cast<TkvCompositeDocItem*>(It))
        Walk.insert(Walk.end(), Comp->Items().begin(), Comp->Items().end());
    }
    ASSERT_NE(SourceBox, nullptr);
    const int32_t L = SourceBox->GetX() * 15, T = SourceBox->GetY() * 15;
    const std::string Place = "\\shpleft" + std::to_string(L) + "\\shptop" + std::to_string(T) +
                              "\\shpright" + std::to_string(L + 2880) + "\\shpbottom" +
                              std::to_string(T + 1440);
    const std::vector<std::string> Shapes = Groups(Out, "{\\shp{");
    ASSERT_EQ(Shapes.size(), 1u) << Out;
    const std::string& S = Shapes[0];
    EXPECT_NE(S.find(Place), std::string::npos) << Place << " in " << S;
    EXPECT_NE(S.find("\\dpxsize2880\\dpysize1440"), std::string::npos) << S;
    EXPECT_NE(S.find("{\\sp{\\sn shapeType}{\\sv 202}}"), std::string::npos) << S;
    EXPECT_NE(GroupAt(S, S.find("{\\shptxt")).find("Boxed"), std::string::npos) << S;
    EXPECT_NE(GroupAt(S, S.find("{\\dptxbxtext")).find("Boxed"), std::string::npos) << S;
    size_t Count = 0;
    for (size_t P = 0; (P = Out.find("Boxed", P)) != std::string::npos; ++P) ++Count;
    EXPECT_EQ(Count, 2u) << Out;

    // Read back by the framework's reader: each page shows its header and footer.
    TkvmRTFDocument Back;
    Back.LoadFromFile(Dir / "out.rtf", "");
    ASSERT_EQ(Back.GetPageCount(), int32_t(C.Headers.size()));
    for (int32_t Page = 0; Page < Back.GetPageCount(); ++Page) {
      std::string Words;
      for (const std::string& W : PageWords(Back, Page)) Words += W + " ";
      EXPECT_NE(Words.find(C.Headers[Page]), std::string::npos) << Page << ": " << Words;
      EXPECT_NE(Words.find(C.Footers[Page]), std::string::npos) << Page << ": " << Words;
    }
  }
}

// The first text box of a loaded RTF document's page (from 1), as laid out.
const TkvTextBox* FirstTextBox(TkvmRTFDocument& D, int32_t APage) {
  std::vector<TkvDocItem*> Walk = D.GetPage(APage)->GetPageElements();
  while (!Walk.empty()) {
    TkvDocItem* It = Walk.back();
    Walk.pop_back();
    if (auto* B = dynamic_cast<const TkvTextBox*>(It)) return B;
    if (auto* Comp = dynamic_cast<TkvCompositeDocItem*>(It))
      Walk.insert(Walk.end(), Comp->Items().begin(), Comp->Items().end());
  }
  return nullptr;
}

// A page number in a footer is saved as a page-number field whose result is each page's own
// number, so that every reader shows each page its number, not the one the source stored,
// and a page count as a page-count field whose result is the document's page count;
// a text box saved as a shape is read back as a text box at the same place, its words
// shown once. Read back by our reader, and by LibreOffice where it is installed.
TEST_F(RtfSaveTest, PageNumbersAndTextBoxesReadBack) {
  auto Text = [](const std::string& T) {
    return "<w:r><w:t xml:space=\"preserve\">" + T + "</w:t></w:r>";
  };
  // Each page a section of its own, all with the same footer.
  const std::string EndPage =
      "<w:pPr><w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr></w:pPr>";
  docxtest::TDocx Simple;
  Simple.Body = "<w:p>" + EndPage + Text("Body one") + "</w:p><w:p>" + EndPage + Text("Body two") +
                "</w:p><w:p>" + Text("Body three") +
                "</w:p><w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>";
  docxtest::TDocx Complex = Simple;
  // The footers say "Page k of n"; the stored results, 7 and 9, are no page's.
  auto Simple1 = [&](const std::string& AInstr, const std::string& AStored) {
    return "<w:fldSimple w:instr=\" " + AInstr + " \">" + Text(AStored) + "</w:fldSimple>";
  };
  auto Complex1 = [&](const std::string& AInstr, const std::string& AStored) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
           "xml:space=\"preserve\"> " + AInstr + " </w:instrText></w:r><w:r><w:fldChar "
           "w:fldCharType=\"separate\"/></w:r>" + Text(AStored) +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  Simple.Parts = {{"rIdF", "footer", "footer1.xml",
                   "<w:ftr " + docxtest::W + "><w:p>" + Text("Page ") + Simple1("PAGE", "7") +
                       Text(" of ") + Simple1("NUMPAGES", "9") + "</w:p></w:ftr>"}};
  Complex.Parts = {{"rIdF", "footer", "footer1.xml",
                    "<w:ftr " + docxtest::W + "><w:p>" + Text("Page ") + Complex1("PAGE", "7") +
                        Text(" of ") + Complex1("NUMPAGES", "9") + "</w:p></w:ftr>"}};
  const std::string Rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 "
      "{\\footer \\pard Page {\\field{\\*\\fldinst PAGE }{\\fldrslt 7}} of "
      "{\\field{\\*\\fldinst NUMPAGES }{\\fldrslt 9}}\\par}"
      "\\pard Body one\\par {\\shp{\\shpinst\\shpleft2880\\shptop5760\\shpright5760\\shpbottom7200"
      "\\shpbxpage\\shpbypage{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt \\pard Boxed\\par}}}"
      "\\pard Body two\\page\\par Body three\\page\\par Body four\\par}";
  const std::pair<std::string, std::string> Sources[] = {
      {"pn.rtf", Rtf}, {"simple.docx", Simple.Build()}, {"complex.docx", Complex.Build()}};
  for (const auto& [Name, Bytes] : Sources) {
    SCOPED_TRACE(Name);
    const std::string In = Write(Name, Bytes);
    // Page 2 saved alone keeps the source's numbering: page 2 of 3.
    const std::vector<std::string> Alone = Groups(Save(In, "2"), "{\\footer");
    ASSERT_EQ(Alone.size(), 1u);
    const size_t AlonePage = Alone[0].find("{\\field{\\*\\fldinst PAGE}{\\fldrslt 2}}");
    EXPECT_NE(AlonePage, std::string::npos) << Alone[0];
    EXPECT_NE(Alone[0].find("{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 3}}", AlonePage),
              std::string::npos)
        << Alone[0];
    const std::string Out = Save(In);
    const std::vector<std::string> Foots = Groups(Out, "{\\footer");
    ASSERT_EQ(Foots.size(), 3u) << Out;
    for (size_t I = 0; I < Foots.size(); ++I) {
      const std::string Field =
          "{\\field{\\*\\fldinst PAGE}{\\fldrslt " + std::to_string(I + 1) + "}}";
      const std::string CountField = "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 3}}";
      EXPECT_NE(Foots[I].find(Field), std::string::npos) << I << ": " << Foots[I];
      EXPECT_NE(Foots[I].find(CountField), std::string::npos) << I << ": " << Foots[I];
      EXPECT_LT(Foots[I].find(Field), Foots[I].find(CountField)) << I << ": " << Foots[I];
      EXPECT_EQ(Foots[I].find('7'), std::string::npos) << I << ": " << Foots[I];
      EXPECT_EQ(Foots[I].find('9'), std::string::npos) << I << ": " << Foots[I];
    }

    // Read back by our reader: each page shows its own number; the box's words once.
    TkvmRTFDocument Back;
    Back.LoadFromFile(Dir / "out.rtf", "");
    ASSERT_EQ(Back.GetPageCount(), 3);
    const bool HasBox = Name == "pn.rtf";
    for (int32_t Page = 0; Page < 3; ++Page) {
      const std::vector<std::string> W = PageWords(Back, Page);
      auto At = std::find(W.begin(), W.end(), "Page");
      ASSERT_NE(At, W.end()) << Page;
      ASSERT_GE(W.end() - At, 4) << Page;
      EXPECT_EQ(At[1], std::to_string(Page + 1)) << Page;
      EXPECT_EQ(At[2], "of") << Page;
      EXPECT_EQ(At[3], "3") << Page;
      EXPECT_EQ(std::count(W.begin(), W.end(), "Boxed"), HasBox && Page == 0 ? 1 : 0) << Page;
    }
    if (HasBox) {
      // The box comes back at the source's place and size.
      TkvmRTFDocument Source;
      Source.LoadFromFile(In, "");
      const TkvTextBox* SourceBox = FirstTextBox(Source, 1);
      const TkvTextBox* BackBox = FirstTextBox(Back, 1);
      ASSERT_NE(SourceBox, nullptr);
      ASSERT_NE(BackBox, nullptr);
      EXPECT_NEAR(BackBox->GetX(), SourceBox->GetX(), 1);
      EXPECT_NEAR(BackBox->GetY(), SourceBox->GetY(), 1);
      EXPECT_NEAR(BackBox->GetWidth(), SourceBox->GetWidth(), 1);
      EXPECT_NEAR(BackBox->GetHeight(), SourceBox->GetHeight(), 1);
    }

    // Read by LibreOffice: each page of its PDF shows its own number, and the box once.
    if (!HaveTool("soffice") || !HaveTool("pdftotext")) continue;
    std::filesystem::remove(Dir / "out.pdf");
    Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
          Dir.Path() + "/profile --headless --convert-to pdf out.rtf >/dev/null 2>&1");
    ASSERT_TRUE(std::filesystem::exists(Dir / "out.pdf"));
    for (int Page = 1; Page <= 3; ++Page) {
      const std::string N = std::to_string(Page);
      const std::string Text = Capture(Tool("pdftotext") + " -f " + N + " -l " + N + " " +
                                       Quote(Dir / "out.pdf") + " - 2>/dev/null");
      EXPECT_NE(Text.find("Page " + N + " of 3"), std::string::npos) << Page << ": " << Text;
      for (int Other = 1; Other <= 3; ++Other) {
        if (Other != Page) {
          EXPECT_EQ(Text.find("Page " + std::to_string(Other)), std::string::npos) << Text;
        }
      }
      EXPECT_EQ(Text.find('9'), std::string::npos) << Page << ": " << Text;
      size_t Boxed = 0;
      for (size_t P = 0; (P = Text.find("Boxed", P)) != std::string::npos; ++P) ++Boxed;
      EXPECT_EQ(Boxed, HasBox && Page == 1 ? 1u : 0u) << Page << ": " << Text;
    }
  }
}

// Paragraphs with a page break before them are saved on the page they begin on: each page
// gets its own footer with its own number, and read back each page shows its own paragraph.
TEST_F(RtfSaveTest, PageBreakBeforeStartsTheParagraphsPage) {
  auto Para = [](const std::string& T, bool Break) {
    return std::string("<w:p>") + (Break ? "<w:pPr><w:pageBreakBefore/></w:pPr>" : "") +
           "<w:r><w:t xml:space=\"preserve\">" + T + "</w:t></w:r></w:p>";
  };
  docxtest::TDocx D;
  D.Body = Para("Body one", false) + Para("Body two", true) + Para("Body three", true) +
           Para("Body four", false) +
           "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>";
  D.Parts = {{"rIdF", "footer", "footer1.xml",
              "<w:ftr " + docxtest::W +
                  "><w:p><w:r><w:t xml:space=\"preserve\">Page </w:t></w:r><w:fldSimple "
                  "w:instr=\" PAGE \"><w:r><w:t>7</w:t></w:r></w:fldSimple></w:p></w:ftr>"}};
  const std::string Out = Save(Write("pbb.docx", D.Build()));
  const std::vector<std::string> Foots = Groups(Out, "{\\footer");
  ASSERT_EQ(Foots.size(), 3u) << Out;
  for (size_t I = 0; I < Foots.size(); ++I)
    EXPECT_NE(Foots[I].find("{\\fldrslt " + std::to_string(I + 1) + "}"), std::string::npos)
        << I << ": " << Foots[I];
  TkvmRTFDocument Back;
  Back.LoadFromFile(Dir / "out.rtf", "");
  ASSERT_EQ(Back.GetPageCount(), 3);
  const std::vector<std::vector<std::string>> Want = {
      {"one"}, {"two"}, {"three", "four"}};
  const std::vector<std::string> Numbers = {"one", "two", "three", "four"};
  for (int32_t Page = 0; Page < 3; ++Page) {
    const std::vector<std::string> W = PageWords(Back, Page);
    for (const std::string& N : Numbers) {
      const bool Here = std::find(Want[Page].begin(), Want[Page].end(), N) != Want[Page].end();
      EXPECT_EQ(std::count(W.begin(), W.end(), N), Here ? 1 : 0) << "page " << Page + 1 << " " << N;
    }
  }
}

// Text boxes nested in text boxes, far deeper than any document needs: the file is written
// balanced, in a size that grows with the depth, not with its powers (each box writes its
// paragraphs twice, once for older readers), and the nesting it keeps is capped.
TEST_F(RtfSaveTest, DeeplyNestedTextBoxesEndCleanly) {
  auto Nested = [](int ADepth) {
    std::string Rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 Before\\par ";
    for (int I = 0; I < ADepth; ++I)
      Rtf += "{\\shp{\\shpinst\\shpleft1440\\shptop1440\\shpright4320\\shpbottom2880"
             "{\\shptxt \\pard Level ";
    for (int I = 0; I < ADepth; ++I) Rtf += "\\par}}}";
    return Rtf + "\\pard After\\par}";
  };
  std::vector<std::string> Notices;
  SetReaderNotice([&](const std::string& T) { Notices.push_back(T); });
  const std::string Small = Save(Write("small.rtf", Nested(8)));
  EXPECT_TRUE(Notices.empty()) << Notices.front();
  const std::string Out = Save(Write("deep.rtf", Nested(300)));
  SetReaderNotice(nullptr);
  // What the copy left out is told once, beside what the reading cut.
  EXPECT_EQ(std::count(Notices.begin(), Notices.end(),
                       "Tables, text boxes and fields nested more than 32 deep are left out of "
                       "the RTF document."),
            1)
      << ::testing::PrintToString(Notices);
  for (const std::string* S : {&Small, &Out}) {
    EXPECT_NE(S->find("Before"), std::string::npos);
    EXPECT_NE(S->find("After"), std::string::npos);
    int Depth = 0, Lowest = 0;
    for (size_t P = 0; P < S->size(); ++P) {
      if ((*S)[P] == '\\') {
        ++P;
        continue;
      }
      Depth += (*S)[P] == '{' ? 1 : (*S)[P] == '}' ? -1 : 0;
      Lowest = std::min(Lowest, Depth);
    }
    EXPECT_EQ(Depth, 0);
    EXPECT_EQ(Lowest, 0);
  }
  EXPECT_EQ(Groups(Small, "{\\shp{").size(), 8u);
  const size_t Shapes = Groups(Out, "{\\shp{").size();
  EXPECT_GT(Shapes, 8u);
  EXPECT_LT(Shapes, 300u);
  // Each box kept costs about what one of the eight small ones does.
  EXPECT_LT(Out.size(), Small.size() / 8 * (Shapes + 8));
}

// Each Word section keeps its own page set-up in the saved file, from its first paragraph
// on: the paragraph that ends a section stays in it, and the landscape section that follows
// begins with its own first paragraph.
TEST_F(RtfSaveTest, SectionsKeepTheirPageSetUp) {
  const std::string Out =
      Save(Write("sections.rtf",
                 "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 "
                 "\\paperw11910\\paperh16845 Portraitone\\par Portraitlast\\par"
                 "\\sect\\sectd\\lndscpsxn\\pgwsxn16845\\pghsxn11910 Landscapeone\\par}"));
  const size_t Landscape = Out.find("\\pgwsxn16845\\pghsxn11910");
  ASSERT_NE(Landscape, std::string::npos) << Out;
  EXPECT_LT(Out.find("\\pgwsxn11910\\pghsxn16845"), Landscape) << Out;
  EXPECT_LT(Out.find("Portraitone"), Landscape) << Out;
  EXPECT_LT(Out.find("Portraitlast"), Landscape) << Out;
  EXPECT_GT(Out.find("Landscapeone"), Landscape) << Out;
}

TEST_F(RtfSaveTest, PagesDrawAtQuarterTurns) {
  TkvmRTFDocument Unloaded;
  EXPECT_EQ(Unloaded.GetPageCount(), 1);
  EXPECT_EQ(Unloaded.GetPage(1), nullptr);

  // Dark text only near the top-left corner: every turn moves it to another corner.
  const std::string In = Write("page.rtf",
                               "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\paperw4000\\paperh6000"
                               "\\margl200\\margr200\\margt200\\margb200\\f0\\fs40 "
                               "MMMM\\par}");
  TkvmRTFDocument D;
  D.LoadFromFile(In, "");
  ASSERT_EQ(D.GetPageCount(), 1);
  auto* P = dynamic_cast<TkvBasePage*>(D.GetPage(1));
  ASSERT_NE(P, nullptr);
  const int32_t W = int32_t(P->GetPageSize().Width), H = int32_t(P->GetPageSize().Height);
  ASSERT_GT(W, 100);
  ASSERT_GT(H, W);
  auto Dark = [](const TBitmap& B, int X, int Y) {
    const TColor C = B.GetPixel(X, Y);
    return (C & 0xFF) + ((C >> 8) & 0xFF) + ((C >> 16) & 0xFF) < 3 * 128;
  };
  TBitmap Flat(W, H, pf32bit);
  Flat.Canvas().FillColorRect(TRect(0, 0, W, H), clBlack);  // Draw must paint it all
  P->Draw(Flat.Canvas(), W, H, 96, 96, 0);
  int FlatDark = 0;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) FlatDark += Dark(Flat, X, Y);
  ASSERT_GT(FlatDark, 50);
  for (int Y = H / 2; Y < H; ++Y)
    for (int X = 0; X < W; ++X) ASSERT_FALSE(Dark(Flat, X, Y)) << "text below the middle";

  // Each turn against the unturned page, pixel by pixel, in a target of the turned size.
  struct TCase {
    int32_t Rotation;
    bool Across;
  };
  for (const TCase& C : {TCase{0, false}, TCase{90, true}, TCase{180, false}, TCase{270, true},
                         TCase{-90, true}, TCase{-180, false}, TCase{-270, true}}) {
    SCOPED_TRACE(C.Rotation);
    const int32_t TW = C.Across ? H : W, TH = C.Across ? W : H;
    for (int32_t Dpi : {96, 300}) {
      TBitmap T(TW, TH, pf32bit);
      T.Canvas().FillColorRect(TRect(0, 0, TW, TH), clBlack);
      P->Draw(T.Canvas(), TW, TH, Dpi, Dpi, C.Rotation);
      const int32_t Turn = ((C.Rotation % 360) + 360) % 360;
      int Differ = 0;
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
          int TX = X, TY = Y;
          if (Turn == 90) TX = H - 1 - Y, TY = X;
          if (Turn == 180) TX = W - 1 - X, TY = H - 1 - Y;
          if (Turn == 270) TX = Y, TY = W - 1 - X;
          Differ += Dark(Flat, X, Y) != Dark(T, TX, TY);
        }
      EXPECT_LE(Differ, FlatDark / 20) << "at " << Dpi << " dpi";
    }
  }
  // A smaller target is filled by the whole page: the text stays in its corner.
  TBitmap Half(H / 2, W / 2, pf32bit);
  P->Draw(Half.Canvas(), H / 2, W / 2, 96, 96, 90);
  int HalfDark = 0, HalfWrong = 0;
  for (int Y = 0; Y < W / 2; ++Y)
    for (int X = 0; X < H / 2; ++X)
      if (Dark(Half, X, Y)) ++HalfDark, HalfWrong += X < H / 4;
  EXPECT_GT(HalfDark, 10);
  EXPECT_EQ(HalfWrong, 0);

  for (int32_t Rotation : {45, 30, 359, -45, 360, 450}) {
    TBitmap T(W, H, pf32bit);
    T.Canvas().FillColorRect(TRect(0, 0, W, H), clBlack);
    P->Draw(T.Canvas(), W, H, 96, 96, Rotation);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X)
        ASSERT_EQ(T.GetPixel(X, Y), clWhite) << Rotation << " at " << X << "," << Y;
  }
}

// Three faults of the saver, one case each, read back through our reader: a table in a text
// box is written inside the shape's text (it was dropped); a section page count is written as
// a field with the source section's count (it was its stored text); a paragraph that begins
// with a page-break run starts the next page's section without the break (it stayed on the
// page before, and its page got no section, header or footer of its own).
TEST_F(RtfSaveTest, BoxTablesSectionPageCountsAndLeadingBreaks) {
  auto Text = [](const std::string& T) {
    return "<w:r><w:t xml:space=\"preserve\">" + T + "</w:t></w:r>";
  };
  const std::string Footer =
      "<w:ftr " + docxtest::W + "><w:p>" + Text("Page ") +
      "<w:fldSimple w:instr=\" PAGE \">" + Text("7") + "</w:fldSimple>" + Text(" of ") +
      "<w:fldSimple w:instr=\" SECTIONPAGES \">" + Text("9") + "</w:fldSimple></w:p></w:ftr>";
  const std::string FooterRef = "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/>";
  // Two sections: two pages (the second begun by a page-break run), then one page.
  docxtest::TDocx Sections;
  Sections.Body = "<w:p>" + Text("Alpha") + "</w:p><w:p><w:r><w:br w:type=\"page\"/></w:r>" +
                  Text("Beta") + "</w:p><w:p><w:pPr><w:sectPr>" + FooterRef +
                  "</w:sectPr></w:pPr>" + Text("Gamma") + "</w:p><w:p>" + Text("Delta") +
                  "</w:p><w:sectPr>" + FooterRef + "</w:sectPr>";
  Sections.Parts = {{"rIdF", "footer", "footer1.xml", Footer}};
  // A paragraph that begins with a page-break run.
  docxtest::TDocx Leading;
  Leading.Body = "<w:p>" + Text("First") + "</w:p><w:p><w:r><w:br w:type=\"page\"/></w:r>" +
                 Text("Second") + "</w:p><w:sectPr>" + FooterRef + "</w:sectPr>";
  Leading.Parts = {{"rIdF", "footer", "footer1.xml", Footer}};
  const std::string BoxTable =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 \\pard Body\\par "
      "{\\shp{\\*\\shpinst\\shpleft1440\\shptop2880\\shpright7200\\shpbottom5760"
      "\\shpbxpage\\shpbypage{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt \\pard Boxed\\par"
      "\\trowd\\trgaph108\\cellx2000\\cellx4000\\pard\\intbl Cella\\cell Cellb\\cell\\row"
      "\\pard After\\par}}}\\pard End\\par}";
  struct TCase {
    const char* Name;
    std::string File, Bytes;
    // Per saved page: its footer's fields (in order, apart by "|"), and the words read back
    // on it.
    std::vector<std::string> Fields;
    std::vector<std::vector<std::string>> Words;
  } Cases[] = {
      // Read back, the page shows what the source's page shows.
      {"a table in a text box", "box.rtf", BoxTable, {}, {}},
      {"section page counts", "sections.docx", Sections.Build(),
       {"{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}|{\\field{\\*\\fldinst SECTIONPAGES}{\\fldrslt 2}}",
        "{\\field{\\*\\fldinst PAGE}{\\fldrslt 2}}|{\\field{\\*\\fldinst SECTIONPAGES}{\\fldrslt 2}}",
        "{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}|{\\field{\\*\\fldinst SECTIONPAGES}{\\fldrslt 1}}"},
       {{"Alpha", "Page", "1", "of", "2"}, {"Beta", "Gamma", "Page", "2", "of", "2"},
        {"Delta", "Page", "3", "of", "1"}}},
      {"a paragraph beginning with a page break", "leading.docx", Leading.Build(),
       {"{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}", "{\\field{\\*\\fldinst PAGE}{\\fldrslt 2}}"},
       {{"First", "Page", "1", "of"}, {"Second", "Page", "2", "of"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Out = Save(Write(C.File, C.Bytes));
    const std::vector<std::string> Foots = Groups(Out, "{\\footer");
    ASSERT_EQ(Foots.size(), C.Fields.size()) << Out;
    for (size_t I = 0; I < Foots.size(); ++I) {
      size_t At = 0;
      std::istringstream Fields(C.Fields[I]);
      for (std::string Field; std::getline(Fields, Field, '|');) {
        At = Foots[I].find(Field, At);
        EXPECT_NE(At, std::string::npos) << I << ": " << Field << " in " << Foots[I];
        if (At == std::string::npos) break;
      }
      EXPECT_EQ(Foots[I].find('9'), std::string::npos) << I << ": " << Foots[I];
    }
    TkvmRTFDocument Back;
    Back.LoadFromFile(Dir / "out.rtf", "");
    if (C.Words.empty()) {
      // The box's paragraphs and its table stand in the shape's text, once each.
      const std::vector<std::string> Text = Groups(Out, "{\\shptxt");
      ASSERT_EQ(Text.size(), 1u) << Out;
      for (const char* Word : {"Boxed", "\\trowd", "Cella", "Cellb", "After"})
        EXPECT_NE(Text[0].find(Word), std::string::npos) << Word << " in " << Text[0];
      size_t Cells = 0;
      for (size_t P = 0; (P = Out.find("Cellb", P)) != std::string::npos; ++P) ++Cells;
      EXPECT_EQ(Cells, 1u) << Out;
      TkvmRTFDocument Source;
      Source.LoadFromFile(Dir / C.File, "");
      ASSERT_EQ(Back.GetPageCount(), Source.GetPageCount());
      const std::vector<std::string> Shown = PageWords(Source, 0);
      EXPECT_NE(std::find(Shown.begin(), Shown.end(), "Cellb"), Shown.end());
      EXPECT_EQ(PageWords(Back, 0), Shown);
      continue;
    }
    ASSERT_EQ(Back.GetPageCount(), static_cast<int32_t>(C.Words.size()));
    std::vector<std::string> All;
    for (const auto& W : C.Words) All.insert(All.end(), W.begin(), W.end());
    for (int32_t Page = 0; Page < Back.GetPageCount(); ++Page) {
      const std::vector<std::string> W = PageWords(Back, Page);
      for (const std::string& Word : C.Words[size_t(Page)])
        EXPECT_NE(std::find(W.begin(), W.end(), Word), W.end()) << "page " << Page + 1 << " " << Word;
      // The words of the document's text (not the numbers) on their own page only.
      for (const std::string& Word : All)
        if (std::isupper(static_cast<unsigned char>(Word[0])) && Word != "Page") {
          EXPECT_EQ(std::count(W.begin(), W.end(), Word),
                    std::count(C.Words[size_t(Page)].begin(), C.Words[size_t(Page)].end(), Word))
              << "page " << Page + 1 << " " << Word;
        }
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv

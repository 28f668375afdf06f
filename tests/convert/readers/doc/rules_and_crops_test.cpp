// Word 97 files built here for what their records draw: a paragraph rule of two lines
// (thick and thin, thin and thick, double) above a body paragraph and above the footer, in
// the four-byte and the eight-byte border forms; a header picture cut down by the crop its
// shape states; and a table cell's text kept clear of a thick top rule, under its padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/doc_convert.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_mini_file.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/doc_peer.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;
using namespace wordfile;
using testdoc::OfficeArtRecord;


std::string Convert(const TTempDir& Dir, const TWordFile& F, const std::string& Name) {
  return ConvertDocToPdf(Dir, Name, F);
}

// ---------------------------------------------------------------- two-line rules

// A top border of 3 points in black of brcType Kind, two points from the text: the four-byte
// form (sprmPBrcTop80) or the eight-byte one (sprmPBrcTop).
std::string TopRule(uint8_t Kind, bool Long) {
  if (Long) return "\x4E\xC6\x08\x00\x00\x00\x00\x18"s + char(Kind) + "\x02\x00"s;
  return "\x24\x64\x18"s + char(Kind) + "\x01\x02"s;
}

// A body of three paragraphs, the middle one under the rule, and a footer of one ruled
// paragraph (Word's extra paragraph mark after it).
TWordFile RuledFile(const std::string& Rule) {
  TWordFile F;
  F.Main = "Opening words\rRuled paragraph\rClosing words\r";
  F.Paragraphs = {{14, 0, ""}, {30, 0, Rule}, {44, 0, ""}};
  F.Header = "Footnote ledger\r\r";
  const uint32_t M = uint32_t(F.Main.size()), L = uint32_t(F.Header.size());
  F.Paragraphs.push_back({M + L - 1, 0, Rule});
  F.Paragraphs.push_back({M + L, 0, ""});
  // No separators; the section's default footer holds the story.
  F.HeaderPositions = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L, L, L, L};
  F.Section = true;
  F.SectionSprms = LetterPage(1440);
  F.Styles = Sheet({});
  return F;
}

// The runs of dark rows (their heights in pixels, top first) in the pixel column X from
// row Y0 up to row Y1.
std::vector<int> DarkRuns(const TRaster& R, int X, int Y0, int Y1) {
  std::vector<int> Runs;
  int Run = 0;
  for (int Y = Y0; Y <= Y1; ++Y) {
    const auto P = testdoc::Pixel(R, X, Y);
    if (P[0] + P[1] + P[2] < 3 * 128) {
      ++Run;
    } else if (Run) {
      Runs.push_back(Run);
      Run = 0;
    }
  }
  if (Run) Runs.push_back(Run);
  return Runs;
}

TEST(DocTwoLineRules, ThickThinThinThickAndDoubleAreTwoRulesWithTheirGap) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  // Upper: the outer (upper) line against the inner one: thicker (+1), thinner (-1), as
  // thick (0); 2 for a rule of one line.
  const struct {
    const char* Label;
    uint8_t Kind;
    int Lines, Upper;
  } Kinds[] = {
      {"single", 1, 1, 2},
      {"double", 3, 2, 0},
      {"thin-thick, small gap", 11, 2, +1},
      {"thick-thin, small gap", 12, 2, -1},
      {"thick-thin, medium gap", 15, 2, -1},
      {"thin-thick, large gap", 17, 2, +1},
  };
  constexpr int kDpi = 288, kScale = kDpi / 72;
  for (const auto& K : Kinds)
    for (bool Long : {false, true}) {
      SCOPED_TRACE(std::string(K.Label) + (Long ? ", eight-byte form" : ", four-byte form"));
      const TTempDir Dir;
      const std::string Pdf = Convert(Dir, RuledFile(TopRule(K.Kind, Long)), "ruled");
      ASSERT_FALSE(Pdf.empty());
      const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), kDpi);
      ASSERT_FALSE(Page.Empty());
      const auto Words = PageWords(Pdf);
      const TPageWord* Above = FindWord(Words, "Opening");
      const TPageWord* Body = FindWord(Words, "Ruled");
      const TPageWord* Foot = FindWord(Words, "Footnote");
      ASSERT_TRUE(Above && Body && Foot);
      // Down the column 400 points from the page's left, right of every word (the rules
      // run the column's width): from the line above down to the ruled line, and from 24
      // points above the footer's line down to it.
      const struct {
        const char* Where;
        const TPageWord* W;
        double From;
      } Probes[] = {{"body", Body, Above->YMin}, {"footer", Foot, Foot->YMin - 24}};
      for (const auto& P : Probes) {
        SCOPED_TRACE(P.Where);
        const int X = 400 * kScale;
        const std::vector<int> Runs =
            DarkRuns(Page, X, int(P.From * kScale) + 1, int(P.W->YMin * kScale) - 1);
        ASSERT_EQ(int(Runs.size()), K.Lines)
            << "rules drawn above the paragraph: " << testing::PrintToString(Runs);
        SCOPED_TRACE(testing::PrintToString(Runs));
        if (K.Lines == 1) continue;
        // Each line at least a pixel at 96 dpi; the thick one three times the thin one.
        EXPECT_GE(Runs[0], kScale - 1);
        EXPECT_GE(Runs[1], kScale - 1);
        if (K.Upper > 0) {
          EXPECT_GE(Runs[0], Runs[1] * 2);
        } else if (K.Upper < 0) {
          EXPECT_GE(Runs[1], Runs[0] * 2);
        } else {
          EXPECT_LE(std::abs(Runs[0] - Runs[1]), 2);
        }
      }
    }
}

// ---------------------------------------------------------------- cropped header picture

// A 200 x 100 PNG: a red middle of 100 x 50 in a green frame 50 wide at the sides and 25
// high at the top and bottom, so that a crop of a quarter at every side leaves only red.
std::string FramedPng() {
  TBitmap B(200, 100, pf24bit);
  for (int Y = 0; Y < 100; ++Y)
    for (int X = 0; X < 200; ++X) {
      const bool Middle = X >= 50 && X < 150 && Y >= 25 && Y < 75;
      B.SetPixel(X, Y, Middle ? TColor(0x0000DC) : TColor(0x00B400));
    }
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(B, S);
  return std::string(reinterpret_cast<const char*>(S.Memory()), size_t(S.GetSize()));
}

// The drawing data of a header drawing of one picture shape (1025) of the picture store's
// only picture, with the shape properties given; the picture (a PNG record) is kept in
// "WordDocument", where its store entry's foDelay names it (the place in the data, set in
// ADelayedAt).
std::string HeaderPictureDrawing(const std::string& Blip, size_t& ADelayedAt,
                                 const std::vector<std::pair<uint16_t, uint32_t>>& Props) {
  std::string Fbse = "\x06\x06"s + std::string(16, '\x11') + U16(0xFF);
  Fbse += U16(uint32_t(Blip.size()) & 0xFFFF) + U16(uint32_t(Blip.size()) >> 16);  // size
  const size_t FoInEntry = Fbse.size() + 4;
  Fbse += U16(1) + U16(0) + std::string(4, '\0') + std::string(4, '\0');  // cRef, foDelay
  const std::string Store = OfficeArtRecord(0xF001, 1, OfficeArtRecord(0xF007, 6, Fbse, 2), 0xF);
  const std::string Dgg =
      OfficeArtRecord(0xF000, 0, OfficeArtRecord(0xF006, 0, std::string(16, '\0'), 0) + Store, 0xF);
  // The container's header, the FDGG record, the store's header and the entry's header.
  ADelayedAt = 8 + 8 + 16 + 8 + 8 + FoInEntry;
  std::string Opt;
  for (auto [Id, V] : Props) Opt += U16(Id) + U16(V & 0xFFFF) + U16(V >> 16);
  const std::string Sp = U16(1025) + U16(0) + U16(0x0A00) + U16(0);
  const std::string Shape = OfficeArtRecord(
      0xF004, 0,
      OfficeArtRecord(0xF00A, 75, Sp, 2) + OfficeArtRecord(0xF00B, uint32_t(Props.size()), Opt, 3),
      0xF);
  return Dgg + '\x01' + OfficeArtRecord(0xF002, 0, Shape, 0xF);
}

// A page with a picture in its header, two inches by one at an inch from the page's left
// and a quarter inch from its top, over a body that starts two inches down.
TWordFile HeaderPictureFile(const std::vector<std::pair<uint16_t, uint32_t>>& Props,
                            const std::string& Png = FramedPng()) {
  TWordFile F;
  F.Main = "Title of the letter\r";
  F.Paragraphs = {{uint32_t(F.Main.size()), 0, ""}};
  F.Header = "\x08Letterhead\r\r";
  const uint32_t M = uint32_t(F.Main.size()), L = uint32_t(F.Header.size());
  F.Runs = {{M, ""}, {M + 1, "\x55\x08\x01"s}, {M + L, ""}};
  F.Paragraphs.push_back({M + L - 1, 0, ""});
  F.Paragraphs.push_back({M + L, 0, ""});
  F.HeaderPositions = {0, 0, 0, 0, 0, 0, 0, 0, L, L, L, L, L, L};  // the default header
  TWordFile::TAnchor A{0, 1025, 1440, 360, 1440 + 2880, 360 + 1440};
  A.Bx = 1;  // from the page
  A.By = 1;
  F.HeaderAnchors = {A};
  std::vector<std::pair<uint16_t, uint32_t>> All = {{0x4104, 1}, {0x0390, 1}, {0x0392, 1}};
  All.insert(All.end(), Props.begin(), Props.end());
  const std::string Blip =
      OfficeArtRecord(0xF01E, 0x6E0, std::string(16, '\x11') + '\xFF' + Png, 0);
  size_t At = 0;
  F.Drawing = HeaderPictureDrawing(Blip, At, All);
  F.Delayed = {{At, Blip}};
  F.Section = true;
  F.SectionSprms = LetterPage(2880);
  F.Styles = Sheet({});
  return F;
}

TEST(DocHeaderPictureCrop, TheShapesCropLeavesOnlyThePartItKeeps) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  constexpr int kDpi = 144, kScale = kDpi / 72;
  const std::array<int, 3> Red{220, 0, 0}, Green{0, 180, 0}, White{255, 255, 255};
  // The box: 72 to 216 points across, 18 to 90 down.
  const int L = 72 * kScale, T = 18 * kScale, R = 216 * kScale, B = 90 * kScale;
  const int Mx = (L + R) / 2, My = (T + B) / 2;
  const struct {
    const char* Label;
    std::vector<std::pair<uint16_t, uint32_t>> Crop;
    std::array<int, 3> Edge;  // the colour just inside the box's sides
  } Cases[] = {
      {"no crop: the whole picture, its frame at the edges", {}, Green},
      {"a quarter off every side: only the middle",
       {{0x0100, 0x4000}, {0x0101, 0x4000}, {0x0102, 0x4000}, {0x0103, 0x4000}},
       Red},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const TTempDir Dir;
    const std::string Pdf = Convert(Dir, HeaderPictureFile(C.Crop), "cropped");
    ASSERT_FALSE(Pdf.empty());
    const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), kDpi);
    ASSERT_FALSE(Page.Empty());
    EXPECT_TRUE(testdoc::Near(Page, Mx, My, Red, 60)) << "the picture's middle";
    // Three pixels inside each side, and three outside.
    const std::array<std::array<int, 2>, 4> Inside = {
        {{L + 3, My}, {R - 4, My}, {Mx, T + 3}, {Mx, B - 4}}};
    const std::array<std::array<int, 2>, 4> Outside = {
        {{L - 4, My}, {R + 3, My}, {Mx, T - 4}, {Mx, B + 3}}};
    for (size_t K = 0; K < 4; ++K) {
      SCOPED_TRACE("side " + std::to_string(K));
      const auto In = testdoc::Pixel(Page, Inside[K][0], Inside[K][1]);
      EXPECT_TRUE(testdoc::Close(In, C.Edge, 60))
          << "inside: " << In[0] << "," << In[1] << "," << In[2];
      EXPECT_TRUE(testdoc::Near(Page, Outside[K][0], Outside[K][1], White, 30)) << "outside";
    }
  }
  // A crop of a damaged picture, or one that would leave nothing, loses no text.
  if (!HaveTool("pdftotext")) return;
  const std::string Png = FramedPng();
  const std::vector<std::pair<uint16_t, uint32_t>> Quarter = {{0x0100, 0x4000}, {0x0102, 0x4000}},
                                                   Whole = {{0x0100, 0x8000}, {0x0101, 0x8000}};
  const struct {
    const char* Label;
    std::string Bytes;
    const std::vector<std::pair<uint16_t, uint32_t>>& Crop;
  } Damaged[] = {
      {"a picture cut off after its header", Png.substr(0, 40), Quarter},
      {"a picture whose data are overwritten",
       Png.substr(0, 60) + std::string(Png.size() - 60, '\xA5'), Quarter},
      {"a crop of the whole height", Png, Whole},
  };
  for (const auto& D : Damaged) {
    SCOPED_TRACE(D.Label);
    const TTempDir Dir;
    const std::string Pdf = Convert(Dir, HeaderPictureFile(D.Crop, D.Bytes), "damaged");
    ASSERT_FALSE(Pdf.empty());
    const std::string Text = Capture(Tool("pdftotext") + " " + Quote(Pdf) + " -");
    EXPECT_NE(Text.find("Letterhead"), std::string::npos);
    EXPECT_NE(Text.find("Title of the letter"), std::string::npos);
  }
}

// An inline picture record (PICF) of the framed PNG, two inches by one before its crop of
// CropX twips at the left and right and CropY at the top and bottom, at 100 percent: its
// shape container, then the picture's store entry holding it.
std::string InlinePicture(int16_t CropX, int16_t CropY) {
  std::string Picf = U16(0) + U16(0) + U16(68) + U16(0x64) + std::string(6 + 14, '\0');
  Picf += U16(2880) + U16(1440) + U16(1000) + U16(1000);
  Picf += U16(uint16_t(CropX)) + U16(uint16_t(CropY)) + U16(uint16_t(CropX)) + U16(uint16_t(CropY));
  Picf += std::string(2 + 16 + 4 + 2, '\0');
  const std::string Sp = U16(1026) + U16(0) + U16(0x0A00) + U16(0);
  const std::string Shape = OfficeArtRecord(0xF004, 0, OfficeArtRecord(0xF00A, 75, Sp, 2), 0xF);
  const std::string Blip =
      OfficeArtRecord(0xF01E, 0x6E0, std::string(16, '\x22') + '\xFF' + FramedPng(), 0);
  std::string Fbse = "\x06\x06"s + std::string(16, '\x22') + U16(0xFF);
  Fbse += U16(uint32_t(Blip.size()) & 0xFFFF) + U16(uint32_t(Blip.size()) >> 16);
  Fbse += U16(1) + U16(0) + std::string(4, '\0') + std::string(4, '\0');
  std::string All = Picf + Shape + OfficeArtRecord(0xF007, 6, Fbse + Blip, 2);
  const uint32_t N = uint32_t(All.size());
  All.replace(0, 4, U16(N & 0xFFFF) + U16(N >> 16));
  return All;
}

// A header line of a picture in its line (the picture record at 0 of "Data") and a word.
TWordFile InlineHeaderPictureFile(int16_t CropX, int16_t CropY) {
  TWordFile F;
  F.Main = "Title of the letter\r";
  F.Paragraphs = {{uint32_t(F.Main.size()), 0, ""}};
  F.Header = "\x01 Letterhead\r\r";
  const uint32_t M = uint32_t(F.Main.size()), L = uint32_t(F.Header.size());
  // sprmCPicLocation (the record's place) and sprmCFSpec on the picture's character.
  F.Runs = {{M, ""}, {M + 1, "\x03\x6A\x00\x00\x00\x00\x55\x08\x01"s}, {M + L, ""}};
  F.Paragraphs.push_back({M + L - 1, 0, ""});
  F.Paragraphs.push_back({M + L, 0, ""});
  F.HeaderPositions = {0, 0, 0, 0, 0, 0, 0, 0, L, L, L, L, L, L};
  F.Data = InlinePicture(CropX, CropY);
  F.Section = true;
  F.SectionSprms = LetterPage(2880);
  F.Styles = Sheet({});
  return F;
}

TEST(DocHeaderPictureCrop, ThePictureRecordsCropCutsThePictureAndItsSize) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  constexpr int kDpi = 144, kScale = kDpi / 72;
  const std::array<int, 3> Red{220, 0, 0}, Green{0, 180, 0};
  const struct {
    const char* Label;
    int16_t CropX, CropY;
    bool Frame;  // the green frame shows
    int W, H;    // the picture's size on the page, points
  } Cases[] = {
      {"no crop", 0, 0, true, 144, 72},
      {"a quarter off every side", 720, 360, false, 72, 36},
      {"a crop that would leave nothing is not applied", 1440, 0, true, 144, 72},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const TTempDir Dir;
    const std::string Pdf = Convert(Dir, InlineHeaderPictureFile(C.CropX, C.CropY), "inline");
    ASSERT_FALSE(Pdf.empty());
    const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), kDpi);
    ASSERT_FALSE(Page.Empty());
    const auto RedBox = testdoc::ColourBox(Page, Red, 60);
    const auto GreenBox = testdoc::ColourBox(Page, Green, 60);
    ASSERT_GE(RedBox[0], 0) << "the picture is not drawn";
    EXPECT_EQ(GreenBox[0] >= 0, C.Frame);
    // The whole picture's box: the frame's where it shows, else the middle's.
    const auto Box = C.Frame ? GreenBox : RedBox;
    EXPECT_NEAR(Box[2] - Box[0] + 1, C.W * kScale, 2 * kScale);
    EXPECT_NEAR(Box[3] - Box[1] + 1, C.H * kScale, 2 * kScale);
  }
}

// ---------------------------------------------------------------- rows of exact height

// A header of one table row of one cell of 4500 twips holding the inline picture (two
// inches by one, the picture record at 0 of "Data") and the word "Stamp" on its line, the
// row's height RowHeight twips (sprmTDyaRowHeight: negative for an exact height, positive
// for at least).
TWordFile HeaderPictureRowFile(int16_t RowHeight) {
  TWordFile F;
  F.Main = "Title of the letter\r";
  F.Paragraphs = {{uint32_t(F.Main.size()), 0, ""}};
  F.Header = "\x01 Stamp\x07\x07\r\r";
  const uint32_t M = uint32_t(F.Main.size()), L = uint32_t(F.Header.size());
  const uint32_t Cell = uint32_t(F.Header.find('\x07')) + 1;
  F.Runs = {{M, ""}, {M + 1, "\x03\x6A\x00\x00\x00\x00\x55\x08\x01"s}, {M + L, ""}};
  const std::string Op = "\x01"s + U16(0) + U16(4500);
  const std::string Row = "\x08\xD6"s + U16(uint32_t(Op.size() + 1)) + Op + "\x07\x94"s +
                          U16(uint16_t(RowHeight));
  F.Paragraphs.push_back({M + Cell, 0, "\x16\x24\x01"s});
  F.Paragraphs.push_back({M + Cell + 1, 0, "\x16\x24\x01\x17\x24\x01"s + Row});
  F.Paragraphs.push_back({M + L - 1, 0, ""});
  F.Paragraphs.push_back({M + L, 0, ""});
  F.HeaderPositions = {0, 0, 0, 0, 0, 0, 0, 0, L, L, L, L, L, L};
  F.Data = InlinePicture(0, 0);
  F.Section = true;
  F.SectionSprms = LetterPage(2880);
  F.Styles = Sheet({});
  return F;
}

// A picture taller than a row of exact height shows as far as the row reaches and nothing
// below it (the row's height is the row's, whatever its cells hold), nor does the word
// beside the picture's foot, which the page's text keeps; a row of at least that height
// grows to the picture and shows it whole.
TEST(DocExactRow, TheRowCutsAPictureTallerThanItself) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  constexpr int kDpi = 144, kScale = kDpi / 72;
  const std::array<int, 3> Red{220, 0, 0}, Green{0, 180, 0};
  const struct {
    const char* Label;
    int16_t RowHeight;  // twips
    int Shown;          // points of the picture's height on the page
  } Cases[] = {
      {"exactly 36 points", -720, 36},
      {"at least 36 points", 720, 72},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const TTempDir Dir;
    const std::string Pdf = Convert(Dir, HeaderPictureRowFile(C.RowHeight), "row");
    ASSERT_FALSE(Pdf.empty());
    const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), kDpi);
    ASSERT_FALSE(Page.Empty());
    const auto GreenBox = testdoc::ColourBox(Page, Green, 60);
    const auto RedBox = testdoc::ColourBox(Page, Red, 60);
    // The frame's top and the middle's top show in the row, full width.
    ASSERT_GE(GreenBox[0], 0) << "the picture is not drawn";
    ASSERT_GE(RedBox[0], 0) << "the picture's middle is not drawn";
    EXPECT_NEAR(GreenBox[2] - GreenBox[0] + 1, 144 * kScale, 2 * kScale);
    EXPECT_NEAR(RedBox[1] - GreenBox[1], 18 * kScale, 2 * kScale);
    // Down to the row's foot, and no further.
    EXPECT_NEAR(GreenBox[3] - GreenBox[1] + 1, C.Shown * kScale, 2 * kScale);
    if (C.Shown == 36) {
      // No ink under the row, down to the body's first line.
      int Ink = 0;
      for (int Y = GreenBox[3] + 2 * kScale; Y < 140 * kScale && Y < Page.Height; ++Y)
        for (int X = 0; X < Page.Width; ++X) {
          const auto P = testdoc::Pixel(Page, X, Y);
          Ink += P[0] + P[1] + P[2] < 3 * 160;
        }
      EXPECT_EQ(Ink, 0) << "the cell's text is drawn under the row";
    }
    EXPECT_NE(Shell(Tool("pdftotext") + " " + Quote(Pdf) + " -").find("Stamp"), std::string::npos);
  }
}

// ---------------------------------------------------------------- rules over cell text

const std::string kInTable = "\x16\x24\x01"s;  // sprmPFInTable
const std::string kRowEnd = "\x17\x24\x01"s;   // sprmPFTtp

// The row's two cells of 4500 twips (sprmTDefTable), then its rules of Eighths eighths of a
// point in black: round and between the cells in the four-byte form (sprmTTableBorders80),
// in the eight-byte form (sprmTTableBorders), or on every side of both cells (sprmTSetBrc).
enum TRuleForm { rfTable80, rfTable, rfCells };
std::string RuledRow(TRuleForm Form, uint8_t Eighths) {
  const std::string Op = "\x02"s + U16(0) + U16(4500) + U16(9000);
  std::string S = "\x08\xD6"s + U16(uint32_t(Op.size() + 1)) + Op, Rules;
  switch (Form) {
    case rfTable80:
      for (int K = 0; K < 6; ++K) Rules += char(Eighths) + "\x01\x01\x00"s;
      return S + "\x05\xD6"s + char(Rules.size()) + Rules;
    case rfTable:
      for (int K = 0; K < 6; ++K) Rules += "\x00\x00\x00\x00"s + char(Eighths) + "\x01\x00\x00"s;
      return S + "\x13\xD6"s + char(Rules.size()) + Rules;
    case rfCells:
      return S + "\x2F\xD6\x0B\x00\x02\x0F\x00\x00\x00\x00"s + char(Eighths) + "\x01\x00\x00"s;
  }
  return S;
}

// sprmTCellPaddingDefault: the top padding of every cell, in twips.
std::string TopPadding(uint16_t Twips) { return "\x34\xD6\x06\x00\x02\x01\x03"s + U16(Twips); }

// A paragraph, then a table of one row of two cells ("Capital", "Letters") with the row
// modifiers Row, then a paragraph.
TWordFile RuledTable(const std::string& Row) {
  TWordFile F;
  F.Main = "Before the table\rCapital\x07Letters\x07\x07"s + "After the table\r";
  F.Paragraphs = {{17, 0, ""},
                  {25, 0, kInTable},
                  {33, 0, kInTable},
                  {34, 0, kInTable + kRowEnd + Row},
                  {50, 0, ""}};
  F.Section = true;
  F.SectionSprms = LetterPage(1440);
  F.Styles = Sheet({});
  return F;
}

// The clear rows between the bottom of the top rule over word W and the word's first row of
// ink (pixels at Scale pixels a point); -1 when either is missing. The rule is found in the
// column 70 points right of the word, clear of every letter; the ink from 4 points into the
// word, clear of the cell's left rule.
int RuleToInk(const TRaster& Page, const TPageWord& W, int Scale) {
  const int RuleX = int((W.XMax + 70) * Scale);
  int RuleEnd = -1;
  for (int Y = int((W.YMin - 8) * Scale); Y <= int(W.YMax * Scale); ++Y) {
    const auto P = testdoc::Pixel(Page, RuleX, Y);
    if (P[0] + P[1] + P[2] < 3 * 128)
      RuleEnd = Y;
    else if (RuleEnd >= 0)
      break;
  }
  if (RuleEnd < 0) return -1;
  for (int Y = RuleEnd + 1; Y <= int(W.YMax * Scale); ++Y)
    for (int X = int((W.XMin + 4) * Scale); X <= int(W.XMax * Scale); ++X) {
      const auto P = testdoc::Pixel(Page, X, Y);
      if (P[0] + P[1] + P[2] < 3 * 128) return Y - RuleEnd - 1;
    }
  return -1;
}

TEST(DocCellTopRule, ThickRulesLeaveTheCellsCapitalsTheRoomThinOnesDo) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  constexpr int kDpi = 288, kScale = kDpi / 72;
  // The room under a rule of 1 point, the reference; Padding: the twips of top padding,
  // which the room grows by.
  const struct {
    const char* Label;
    TRuleForm Form;
    uint8_t Eighths;
    uint16_t Padding;
  } Cases[] = {
      {"1 pt, four-byte form", rfTable80, 8, 0},
      {"3 pt, four-byte form", rfTable80, 24, 0},
      {"6 pt, four-byte form", rfTable80, 48, 0},
      {"3 pt, eight-byte form", rfTable, 24, 0},
      {"6 pt, cell borders", rfCells, 48, 0},
      {"3 pt and 3 pt of top padding", rfTable80, 24, 60},
  };
  int Reference = -1;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const TTempDir Dir;
    const std::string Row =
        RuledRow(C.Form, C.Eighths) + (C.Padding ? TopPadding(C.Padding) : std::string());
    const std::string Pdf = Convert(Dir, RuledTable(Row), "ruled-cells");
    ASSERT_FALSE(Pdf.empty());
    const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), kDpi);
    const auto Words = PageWords(Pdf);
    const TPageWord* W = FindWord(Words, "Capital");
    ASSERT_TRUE(W);
    const int Room = RuleToInk(Page, *W, kScale);
    ASSERT_GE(Room, 0) << "no rule or no ink over the cell";
    if (Reference < 0) {
      // Under a thin rule the capitals keep about the room their font leaves above them.
      Reference = Room;
      EXPECT_GE(Room, 2 * kScale);
      continue;
    }
    const int Want = Reference + int(std::lround(C.Padding / 20.0 * kScale));
    EXPECT_GE(Room, Want - 1) << "the rule reaches down over the text";
    EXPECT_LE(Room, Want + kScale) << "more room than the rule takes";
  }
}

}  // namespace
}  // namespace vellumo::kvconv

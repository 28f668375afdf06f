// Word 97 files built here for what their records draw: a paragraph rule of two lines
// (thick and thin, thin and thick, double) above a body paragraph and above the footer, in
// the four-byte and the eight-byte border forms; and a header picture cut down by the crop
// its shape states.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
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

void Register() {
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
}

// Writes the file and converts it to Dir/Name-ours.pdf; that path, empty when it failed.
std::string Convert(const TTempDir& Dir, const TWordFile& F, const std::string& Name) {
  Register();
  const std::string File = F.File();
  const std::string Doc = Dir / (Name + ".doc");
  WriteFileBytes(Doc, std::vector<uint8_t>(File.begin(), File.end()));
  TkvDocumentConverter Conv;
  if (!Conv.ConvertToFile(Doc, ".pdf", Dir.Path(), Name + "-ours", "")) return {};
  return Dir / (Name + "-ours.pdf");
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
// only picture (a PNG held in its entry), with the shape properties given.
std::string HeaderPictureDrawing(const std::string& Png,
                                 const std::vector<std::pair<uint16_t, uint32_t>>& Props) {
  const std::string Blip = OfficeArtRecord(0xF01E, 0x6E0, std::string(16, '\x11') + '\xFF' + Png, 0);
  std::string Fbse = "\x06\x06"s + std::string(16, '\x11') + U16(0xFF);
  Fbse += U16(uint32_t(Blip.size()) & 0xFFFF) + U16(uint32_t(Blip.size()) >> 16);  // size
  Fbse += U16(1) + U16(0) + U16(0xFFFF) + U16(0xFFFF) + std::string(4, '\0');  // cRef, no delay
  const std::string Store =
      OfficeArtRecord(0xF001, 1, OfficeArtRecord(0xF007, 6, Fbse + Blip, 2), 0xF);
  const std::string Dgg =
      OfficeArtRecord(0xF000, 0, OfficeArtRecord(0xF006, 0, std::string(16, '\0'), 0) + Store, 0xF);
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
TWordFile HeaderPictureFile(const std::vector<std::pair<uint16_t, uint32_t>>& Props) {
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
  F.Drawing = HeaderPictureDrawing(FramedPng(), All);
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
}

}  // namespace
}  // namespace vellumo::kvconv

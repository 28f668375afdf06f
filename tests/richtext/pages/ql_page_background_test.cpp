// The page colour and page background picture of an RTF document ({\*\background {\shp ...}}
// with \viewbksp): what the reader takes from the background shape into the viewer, and the
// background on every page of the preview, of printed sheets and of RTF to PDF, the latter
// beside LibreOffice's conversion of the same file (pixel probes at 50 dpi).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLPrint.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "support/ViewerPaint.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::testsupport;

namespace {

// A 32 x 32 PNG of four 16 x 16 squares: red, green on top; blue, yellow below. Stretched
// over a page, each quarter of the page shows one of them (squares, so that a picture stored
// as JPEG keeps its colours).
const char* kQuarters =
    "89504e470d0a1a0a0000000d4948445200000020000000200802000000fc18eda3000000364944415478daedcd"
    "310d0040080441e4acec9783086a74bc862b4936997e6a20c2cb9481818181c189003ab24dc4c0c0c0c0e044f0"
    "01627a0a4c8068a3b50000000049454e44ae426082";

// 15773696 = 0xF0B000: red 0, green 176, blue 240 (Office colours have red in the low byte).
constexpr TColor kSky = 0xF0B000;

std::string Prop(const std::string& Name, const std::string& Value) {
  return "{\\sp{\\sn " + Name + "}{\\sv " + Value + "}}";
}

std::string Background(const std::string& Props) {
  return "{\\*\\background {\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 1}}" + Props +
         "}}}";
}

std::string Picture(const std::string& Hex) {
  return Prop("fillBlip",
              "{\\pict\\pngblip\\picw32\\pich32\\picwgoal480\\pichgoal480 " + Hex + "}");
}

std::string Rtf(const std::string& Head, const std::string& Body = "Text on the page.") {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}" + Head +
         "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440 \\pard\\f0\\fs24 " +
         Body + "\\par}";
}

bool Load(TCustomQuillet& Q, const std::string& Text) {
  TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
  Q.Clear();
  return Q.LoadRTFFromStream(S);
}

int Channel(TColor C, int Shift) { return int((C >> Shift) & 0xFF); }

// Each channel of the pixel within Slack of C.
bool Near(const TRaster& P, int X, int Y, TColor C, int Slack = 40) {
  if (X < 0 || Y < 0 || X >= P.Width || Y >= P.Height) return false;
  const uint8_t* px = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
  return std::abs(px[0] - Channel(C, 0)) <= Slack && std::abs(px[1] - Channel(C, 8)) <= Slack &&
         std::abs(px[2] - Channel(C, 16)) <= Slack;
}

std::string PixelText(const TRaster& P, int X, int Y) {
  if (X < 0 || Y < 0 || X >= P.Width || Y >= P.Height) return "outside";
  const uint8_t* px = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
  return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
}

}  // namespace

// The background shape's fill becomes the viewer's colour and background picture; nothing
// of the shape becomes text, and a file without a background takes back what the previous
// file gave, while a colour the host set stays.
TEST(PageBackground, ReaderTakesTheFillOfTheBackgroundShape) {
  const std::string Pict = Picture(kQuarters);
  struct Case {
    const char* Name;
    std::string Head;
    TColor Color;
    bool Picture;
    TBackgroundStyle Style;
    bool Whole;
  } Cases[] = {
      {"colour", Background(Prop("fillColor", "15773696")) + "\\viewbksp1", kSky, false,
       bsNoBitmap, true},
      {"default fill is white", Background(""), 0xFFFFFF, false, bsNoBitmap, true},
      {"not filled", Background(Prop("fFilled", "0") + Prop("fillColor", "255")), clNone, false,
       bsNoBitmap, true},
      {"picture over the page",
       Background(Prop("fillType", "3") + Prop("fillColor", "15773696") + Pict), kSky, true,
       bsStretched, true},
      {"texture", Background(Prop("fillType", "2") + Pict), 0xFFFFFF, true, bsTiled, true},
      {"a solid fill ignores its picture", Background(Prop("fillColor", "255") + Pict), 0x0000FF,
       false, bsNoBitmap, true},
      {"hidden by viewbksp0", "\\viewbksp0" + Background(Prop("fillColor", "15773696")), clNone,
       false, bsNoBitmap, true},
      // Data that make no picture: the colour stays and the read ends as for any damaged
      // picture.
      {"damaged picture",
       Background(Prop("fillType", "3") + Prop("fillColor", "255") + Picture("00112233445566")),
       0x0000FF, false, bsNoBitmap, false},
  };
  TQLStyle Style;
  TQuillet Q;
  Q.SetStyle(&Style);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Load(Q, Rtf(C.Head)), C.Whole);
    EXPECT_EQ(Q.Color, C.Color);
    EXPECT_EQ(Q.Background().Visible(), C.Picture);
    if (C.Picture) {
      EXPECT_EQ(Q.Background().Style, C.Style);
      EXPECT_EQ(Q.Background().Bitmap()->GetWidth(), 32);
    }
    EXPECT_EQ(Q.GetLinearTextRange(0, -1), u"Text on the page.");
  }
  // A file without a background after one with it: the viewer's own colour again.
  ASSERT_TRUE(Load(Q, Rtf(Background(Prop("fillType", "3") + Prop("fillColor", "255") + Pict))));
  ASSERT_TRUE(Q.Background().Visible());
  ASSERT_TRUE(Load(Q, Rtf("")));
  EXPECT_EQ(Q.Color, clNone);
  EXPECT_FALSE(Q.Background().Visible());
  // A colour the host chose is kept by files without a background of their own.
  Q.Color = 0x00FFFF;
  ASSERT_TRUE(Load(Q, Rtf("")));
  EXPECT_EQ(Q.Color, TColor(0x00FFFF));
  // The background inside text (a note) or a second one is no page background.
  ASSERT_TRUE(Load(Q, Rtf("", "A{\\footnote {" + Background(Prop("fillColor", "255")) +
                                 "}Note.} and more.")));
  EXPECT_EQ(Q.Color, TColor(0x00FFFF));
}

// Saving RTF writes the page background back: a load-save-load keeps the colour, the
// picture and whether it repeats; a host's colour and a saved selection write none.
TEST(PageBackground, SavingKeepsTheBackground) {
  const std::string Pict = Picture(kQuarters);
  struct Case {
    const char* Name;
    std::string Head;
    TColor Color;
    bool Picture;
    TBackgroundStyle Style;
  } Cases[] = {
      {"colour", Background(Prop("fillColor", "15773696")), kSky, false, bsNoBitmap},
      {"picture over the page", Background(Prop("fillType", "3") + Prop("fillColor", "255") + Pict),
       0x0000FF, true, bsStretched},
      {"texture without a colour",
       Background(Prop("fFilled", "0") + Prop("fillType", "2") + Pict), clNone, true, bsTiled},
      {"none", "", clNone, false, bsNoBitmap},
  };
  TQLStyle Style;
  TQuillet Q;
  Q.SetStyle(&Style);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(Load(Q, Rtf(C.Head)));
    TMemoryStream Saved;
    ASSERT_TRUE(Q.SaveRTFToStream(Saved, false));
    const std::string Text(Saved.Bytes().begin(), Saved.Bytes().end());
    EXPECT_EQ(Text.find("\\background") != std::string::npos, C.Color != clNone || C.Picture);
    ASSERT_TRUE(Load(Q, Text));
    EXPECT_EQ(Q.Color, C.Color);
    EXPECT_EQ(Q.Background().Visible(), C.Picture);
    if (C.Picture) {
      EXPECT_EQ(Q.Background().Style, C.Style);
      EXPECT_EQ(Q.Background().Bitmap()->GetWidth(), 32);
    }
    EXPECT_EQ(Q.GetLinearTextRange(0, -1), u"Text on the page.");
  }
  // The host's colour is the viewer's, not the document's; a selection has no page.
  ASSERT_TRUE(Load(Q, Rtf("")));
  Q.Color = 0x00FFFF;
  TMemoryStream Saved;
  ASSERT_TRUE(Q.SaveRTFToStream(Saved, false));
  EXPECT_EQ(std::string(Saved.Bytes().begin(), Saved.Bytes().end()).find("\\background"),
            std::string::npos);
  ASSERT_TRUE(Load(Q, Rtf(Background(Prop("fillColor", "15773696")))));
  Q.CreateWnd();
  Q.SetClientSize(400, 300);
  Q.Format();
  Q.SelectAll();
  TMemoryStream Part;
  ASSERT_TRUE(Q.SaveRTFToStream(Part, true));
  EXPECT_EQ(std::string(Part.Bytes().begin(), Part.Bytes().end()).find("\\background"),
            std::string::npos);
}

// The preview paints the page colour where there is no text, and the picture over the
// window.
TEST(PageBackground, PreviewShowsThePageColourAndPicture) {
  TQLStyle Style;
  TQuillet Q;
  Q.SetName("Quillet1");
  Q.CreateWnd();
  Q.SetClientSize(400, 300);
  Q.SetStyle(&Style);
  ASSERT_TRUE(Load(Q, Rtf(Background(Prop("fillColor", "15773696")))));
  Q.Format();
  auto B = PaintViewer(Q);
  EXPECT_EQ(ColorPixels(*B, TRect{0, 200, 400, 300}, kSky), 400 * 100);

  ASSERT_TRUE(Load(Q, Rtf(Background(Prop("fillType", "3") + Picture(kQuarters)))));
  Q.Format();
  B = PaintViewer(Q);
  // The quarters of the window, away from their shared edges and the text at the top.
  EXPECT_GT(NearColorPixels(*B, TRect{20, 200, 180, 280}, 0xC82828), 0);   // blue, lower left
  EXPECT_GT(NearColorPixels(*B, TRect{220, 200, 380, 280}, 0x28C8E6), 0);  // yellow, lower right
  EXPECT_EQ(NearColorPixels(*B, TRect{220, 200, 380, 280}, 0xC82828), 0);
}

// Printed sheets: the page colour covers every sheet to the paper's edges, and a print
// component that takes a shown viewer's document takes its background too.
TEST(PageBackground, PrintedSheetsCoverThePaper) {
  TQLStyle Style;
  TQuillet Shown;
  Shown.SetStyle(&Style);
  auto& R = Shown.GetRTFReadProperties();
  R.TextStyleMode = R.ParaStyleMode = qlrsAddIfNeeded;
  ASSERT_TRUE(Load(Shown, Rtf(Background(Prop("fillColor", "15773696")),
                              "First page\\par\\page Second page")));
  TQLPrint P;
  P.Paper = TPaperInfo{"A5", 419.53, 595.28, 12, 18, 12, 18};
  P.Dpi = 72;
  ASSERT_TRUE(P.AssignSource(Shown));
  ASSERT_EQ(P.FormatPages(), 2);
  for (int Page : {1, 2}) {
    SCOPED_TRACE(Page);
    auto Sheet = P.DrawSheet(Page);
    for (TPoint At : {TPoint{1, 1}, TPoint{Sheet->GetWidth() - 2, Sheet->GetHeight() - 2},
                      TPoint{Sheet->GetWidth() / 2, Sheet->GetHeight() / 2}})
      EXPECT_EQ(ColorToRGB(Sheet->GetPixel(At.X, At.Y)), kSky) << At.X << "," << At.Y;
  }
  // The picture, stretched over the paper of every page.
  ASSERT_TRUE(Load(Shown, Rtf(Background(Prop("fillType", "3") + Picture(kQuarters)),
                              "First page\\par\\page Second page")));
  ASSERT_TRUE(P.AssignSource(Shown));
  ASSERT_EQ(P.FormatPages(), 2);
  auto Sheet = P.DrawSheet(2);
  const int W = Sheet->GetWidth(), H = Sheet->GetHeight();
  EXPECT_GT(NearColorPixels(*Sheet, TRect{W / 8, H * 5 / 8, W * 3 / 8, H * 7 / 8}, 0xC82828),
            W * H / 32);
  EXPECT_GT(NearColorPixels(*Sheet, TRect{W * 5 / 8, H * 5 / 8, W * 7 / 8, H * 7 / 8}, 0x28C8E6),
            W * H / 32);
}

// RTF to PDF beside LibreOffice: the page colour reaches the paper's corners on every page
// and the text is still there; a picture background shows its four quarters where
// LibreOffice shows them.
TEST(PageBackground, RtfToPdfBesideLibreOffice) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  struct Case {
    const char* Name;
    std::string Rtf;
  } Cases[] = {
      {"colour", Rtf(Background(Prop("fillColor", "15773696")) + "\\viewbksp1",
                     "Page one\\par\\page Page two")},
      {"picture", Rtf(Background(Prop("fillType", "3") + Picture(kQuarters)) + "\\viewbksp1",
                      "Page one")},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Dir / (std::string(C.Name) + ".rtf");
    WriteFileBytes(File, std::vector<uint8_t>(C.Rtf.begin(), C.Rtf.end()));
    std::filesystem::create_directories(Dir / "ours");
    const std::string Name = C.Name;
    ASSERT_EQ(app::ConvertRtfToPdf(File, Dir / ("ours/" + Name)), "");
    const std::string Ours = Dir / ("ours/" + Name + ".pdf");
    const std::string Text = Capture(Tool("pdftotext") + " " + Quote(Ours) + " -");
    EXPECT_NE(Text.find("Page one"), std::string::npos) << Text;
    std::filesystem::create_directories(Dir / ("r" + std::string(C.Name)));
    const auto Pages = RenderPages(Ours, Dir / ("r" + std::string(C.Name)));
    ASSERT_FALSE(Pages.empty());
    std::vector<TRaster> Theirs;
    if (HaveTool("soffice")) {
      std::filesystem::create_directories(Dir / "lo");
      Shell("HOME=" + Quote(Dir / "home") + " " + Tool("soffice") +
            " -env:UserInstallation=file://" + Dir.Path() +
            "/profile --headless --convert-to pdf --outdir " + Quote(Dir / "lo") + " " +
            Quote(File) + " > /dev/null 2>&1");
      const std::string Lo = Dir / ("lo/" + Name + ".pdf");
      std::filesystem::create_directories(Dir / ("t" + std::string(C.Name)));
      if (std::filesystem::exists(Lo)) Theirs = RenderPages(Lo, Dir / ("t" + std::string(C.Name)));
    }
    // LibreOffice's RTF import (the version at hand) drops the background shape: its pages
    // are white. Its conversion is compared only where it shows a background; else the
    // file's own colours are the reference.
    std::vector<const std::vector<TRaster>*> Both{&Pages};
    if (!Theirs.empty() && !Near(Theirs[0], 2, 2, 0xFFFFFF, 2)) Both.push_back(&Theirs);
    else if (!Theirs.empty())
      std::printf("LibreOffice shows no page background for %s\n", C.Name);
    for (const auto* Set : Both) {
      const bool Mine = Set == &Pages;
      SCOPED_TRACE(Mine ? "ours" : "LibreOffice");
      if (std::string(C.Name) == "colour") {
        ASSERT_EQ(Set->size(), 2u);
        for (const TRaster& P : *Set)
          for (TPoint At : {TPoint{2, 2}, TPoint{P.Width - 3, P.Height - 3},
                            TPoint{P.Width / 2, P.Height * 3 / 4}})
            EXPECT_TRUE(Near(P, At.X, At.Y, kSky)) << At.X << "," << At.Y << ": "
                                                   << PixelText(P, At.X, At.Y);
      } else {
        const TRaster& P = (*Set)[0];
        const int W = P.Width, H = P.Height;
        struct Probe {
          int X, Y;
          TColor C;
        } Probes[] = {{W * 3 / 4, H / 4, 0x28A028},
                      {W / 4, H * 3 / 4, 0xC82828},
                      {W * 3 / 4, H * 3 / 4, 0x28C8E6}};
        for (const Probe& Pr : Probes)
          EXPECT_TRUE(Near(P, Pr.X, Pr.Y, Pr.C, 60))
              << Pr.X << "," << Pr.Y << ": " << PixelText(P, Pr.X, Pr.Y);
      }
    }
  }
}

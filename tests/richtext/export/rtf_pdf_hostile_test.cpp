// Hostile RTF through the RTF to PDF road: every file gives a PDF or a clear error, never a
// crash or a hang, with time bounded per file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/core/RtfToPdf.h"
#include "platform/rtl/SysUtils.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

TEST(RtfPdfHostile, EveryFileGivesAPdfOrAClearError) {
  TTempDir Dir;
  std::string Deep;
  for (int i = 0; i < 200; ++i) Deep += "{\\b ";
  std::string Long(200000, 'x');  // one word far wider than the page
  std::string Tall;
  for (int i = 0; i < 3000; ++i) Tall += "\\line ";
  // Text boxes: many on one page, far off the paper, wider and taller than any page, in a
  // table cell, with a box inside a box.
  const std::string Box = "{\\shp{\\*\\shpinst\\shpleft100\\shptop100\\shpright900\\shpbottom400"
                          "{\\shptxt boxed\\par}}}";
  std::string ManyBoxes;
  for (int i = 0; i < 2000; ++i) ManyBoxes += Box;
  // Tables: a row of 5000 columns, 64 tables nested in each other's first cell, a table
  // nested deeper than the reader takes.
  std::string Wide = "\\trowd";
  for (int i = 1; i <= 5000; ++i) Wide += "\\cellx" + std::to_string(i * 2);
  Wide += "\\pard\\intbl ";
  for (int i = 0; i < 5000; ++i) Wide += "c\\cell ";
  Wide += "\\row after\\par";
  // Inner: what the innermost cell holds besides its word.
  auto Nested = [](int Levels, const std::string& Inner = "") {
    std::string S;
    for (int l = Levels; l >= 1; --l) {
      const std::string L = std::to_string(l);
      S += "\\pard\\intbl\\itap" + L + " level" + L + (l == Levels ? Inner : "") +
           (l == 1 ? "\\cell " : "\\nestcell ");
      S += l == 1 ? "\\trowd\\cellx5000\\row "
                  : "{\\*\\nesttableprops\\trowd\\cellx" + std::to_string(5000 - l * 20) +
                        "\\nestrow}";
    }
    return S + "\\pard after\\par";
  };
  const std::string Bodies[] = {
      "plain\\par",
      Deep + "deep text",
      "{\\pict\\pngblip\\picw0\\pich0\\picwgoal-500\\pichgoal99999999 00}\\par after\\par",
      "{\\pict\\wmetafile8\\picw100\\pich100 0100090000}\\par",
      Long + "\\par",
      "\\fs32000 huge\\par\\fs1 tiny\\par",
      "\\keep\\keepn " + Tall + "kept for ever\\par",
      "\\sb32767\\sa32767 spaced\\par\\sb-50 negative\\par",
      "\\li-99999\\ri99999 indents\\par\\fi99999 first\\par",
      "\\page\\page\\page \\pagebb\\par\\pagebb\\par",
      "{\\*\\pn\\pnlvlbody\\pndec\\pnindent-9999} listed\\par",
      "\\trowd\\cellx-5\\cellx999999 cell\\cell\\row text after\\par",
      ManyBoxes + "\\par",
      "{\\shp{\\*\\shpinst\\shpleft-2147483647\\shptop2147483647\\shpright2147483647"
      "\\shpbottom-2147483647\\shpbxpage\\shpbypage{\\shptxt far\\par}}}\\par",
      "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright99999999\\shpbottom99999999"
      "{\\sp{\\sn lineWidth}{\\sv 99999999999}}{\\sp{\\sn dxTextLeft}{\\sv -5}}"
      "{\\shptxt huge\\par}}}\\par",
      "{\\shp{\\*\\shpinst{\\sp{\\sn sizerelh}{\\sv 1}}{\\sp{\\sn pctHoriz}{\\sv 99999}}"
      "{\\sp{\\sn sizerelv}{\\sv 1}}{\\sp{\\sn pctVert}{\\sv 99999}}{\\shptxt wide\\par}}}\\par",
      "\\trowd\\cellx3000\\intbl " + Box + "\\cell\\row after\\par",
      "{\\shp{\\*\\shpinst{\\shptxt outer" + Box + "\\par}}}\\par",
      Wide,
      Nested(64),
      Nested(200),
      Nested(12, Box),
      Nested(100, Box),
      // Spans beyond the grid: merges without a first cell, across the row's end and below
      // the last row; zero and negative widths.
      "\\trowd\\clmrg\\cellx1000\\clmrg\\cellx2000\\clmgf\\cellx3000\\pard\\intbl a\\cell b"
      "\\cell c\\cell\\row\\trowd\\clvmrg\\cellx1000\\clvmgf\\cellx2000\\pard\\intbl d\\cell e"
      "\\cell f\\cell g\\cell\\row after\\par",
      "\\trowd\\cellx0\\cellx0\\cellx-3000\\clftsWidth3\\clwWidth-500\\cellx-1\\pard\\intbl a"
      "\\cell b\\cell c\\cell d\\cell\\row after\\par",
      "\\trowd\\trftsWidth2\\trwWidth-5000\\clftsWidth2\\clwWidth999999\\cellx1000\\pard"
      "\\intbl a\\cell\\row after\\par",
  };
  int No = 0;
  for (const std::string& Body : Bodies) {
    const std::string Name = "h" + std::to_string(No++);
    const std::string File = Dir / (Name + ".rtf");
    const std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 " + Body + "}";
    WriteFileBytes(File, std::vector<uint8_t>(Text.begin(), Text.end()));
    const auto Start = std::chrono::steady_clock::now();
    try {
      app::ConvertRtfToPdf(File, Dir / Name);
      EXPECT_TRUE(std::filesystem::exists(Dir / (Name + ".pdf"))) << Body.substr(0, 60);
    } catch (const Exception& E) {
      EXPECT_FALSE(std::string(E.what()).empty());
      EXPECT_FALSE(std::filesystem::exists(Dir / (Name + ".pdf"))) << Body.substr(0, 60);
    }
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_LT(Seconds, 60) << Body.substr(0, 60);  // a hang guard, not a speed goal
  }
}

}  // namespace

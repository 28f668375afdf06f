// The RTF preview as a benchmark job (scripts/bench.sh, jobs rtf-preview-*): loads an RTF
// file into the rich-text viewer with the preview pane's settings, formats it at the
// preview's width and paints its first screen into a bitmap, as selecting the file in the
// program's list does. The peer is LibreOffice converting the same file to PNG (loading,
// laying out and drawing its first page).
//
// Usage: rtf_preview_driver rtf-preview IN.rtf OUT.bmp [WIDTH HEIGHT]
// Writes the first screen to OUT.bmp and, beside it, OUT.bmp.txt with the item and line
// counts, the document height and the time of each step in milliseconds.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point A, Clock::time_point B) {
  return std::chrono::duration<double, std::milli>(B - A).count();
}

int Run(int argc, char** argv) {
  using namespace vellumo;
  using namespace vellumo::rtf;
  if (argc < 4 || std::string(argv[1]) != "rtf-preview") {
    std::fprintf(stderr, "usage: %s rtf-preview IN.rtf OUT.bmp [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const int32_t Width = argc > 5 ? std::stoi(argv[4]) : 600;
  const int32_t Height = argc > 5 ? std::stoi(argv[5]) : 800;
  const auto T0 = Clock::now();
  // The preview pane's sheet and settings.
  TQLStyle Style;
  Style.ResetTextStyles();
  Style.ResetParaStyles();
  TQuillet Q;
  Q.SetBorderStyle(bsNone);
  Q.GetDocParameters().FacingPages = true;
  Q.GetRTFReadProperties().TextStyleMode = qlrsAddIfNeeded;
  Q.GetRTFReadProperties().ParaStyleMode = qlrsAddIfNeeded;
  Q.SetStyle(&Style);
  Q.CreateWnd();
  Q.SetClientSize(Width, Height);
  if (!Q.LoadRTF(argv[2])) std::fprintf(stderr, "%s: read with errors\n", argv[2]);
  const auto T1 = Clock::now();
  Q.Format();
  const auto T2 = Clock::now();
  TBitmap Screen(Width, Height, pf24bit);
  {
    TCanvas C(Screen);
    Q.Paint(C);
  }
  const auto T3 = Clock::now();
  Screen.SaveToFile(argv[3]);
  int32_t Lines = 0;
  for (int32_t i = 0; i < Q.Data().DrawItems.Count(); ++i)
    Lines += Q.Data().DrawItems[i]->FromNewLine;
  std::ofstream Out(std::string(argv[3]) + ".txt");
  Out << "items " << Q.Data().ItemCount() << "\nlines " << Lines << "\nheight "
      << Q.Data().DocumentHeight << "\nload_ms " << Ms(T0, T1) << "\nformat_ms " << Ms(T1, T2)
      << "\npaint_ms " << Ms(T2, T3) << "\n";
  return Lines > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "error: %s\n", E.what());
    return 1;
  }
}

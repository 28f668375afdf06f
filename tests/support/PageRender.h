// Rendering check for tests of operations that write pages (copy, split,
// merge, rotate, crop, delete, stitch, watermark): pages are rendered with
// pdftoppm and compared by pixels with a tolerance, their text with pdftotext,
// and stream data with qpdf. qpdf --check never decodes an image, so a file
// can pass it with every picture destroyed; these checks see what a reader
// shows. External tools run in parallel through RunParallel.
//
// Typical use:
//   auto Before = RenderPages(Source);              // one image per page
//   auto After = RenderPages(Written);
//   EXPECT_LE(DifferingFraction(Before[0], After[0], 90), kTolerance);
//   EXPECT_EQ(PageTexts(Source)[0], PageTexts(Written)[0]);
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace vellumo::testsupport {

// An 8-bit RGB raster as pdftoppm writes it (binary PPM).
struct TRaster {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb;  // Width * Height * 3 bytes, rows top to bottom
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

// Parses a binary PPM (P6, maxval 255) or PGM (P5, grey spread to RGB).
inline TRaster ReadPnm(const std::vector<uint8_t>& Data) {
  TRaster R;
  size_t Pos = 0;
  auto Token = [&]() {
    std::string T;
    while (Pos < Data.size()) {
      const char C = static_cast<char>(Data[Pos]);
      if (C == '#') {
        while (Pos < Data.size() && Data[Pos] != '\n') ++Pos;
      } else if (C == ' ' || C == '\n' || C == '\r' || C == '\t') {
        if (!T.empty()) break;
        ++Pos;
      } else {
        T += C;
        ++Pos;
      }
    }
    return T;
  };
  const std::string Magic = Token();
  if (Magic != "P6" && Magic != "P5") return R;
  const int W = std::atoi(Token().c_str()), H = std::atoi(Token().c_str());
  const int Max = std::atoi(Token().c_str());
  ++Pos;  // the single white space after maxval
  const size_t Comps = Magic == "P6" ? 3 : 1;
  if (W <= 0 || H <= 0 || Max != 255 || Pos + size_t(W) * H * Comps > Data.size()) return R;
  R.Width = W;
  R.Height = H;
  R.Rgb.resize(size_t(W) * H * 3);
  for (size_t I = 0; I < size_t(W) * H; ++I)
    for (size_t C = 0; C < 3; ++C) R.Rgb[I * 3 + C] = Data[Pos + I * Comps + (Comps == 3 ? C : 0)];
  return R;
}

// The raster turned clockwise by Degrees (a multiple of 90), as a page whose
// /Rotate grew by Degrees is shown.
inline TRaster Rotate(const TRaster& In, int Degrees) {
  Degrees = ((Degrees % 360) + 360) % 360;
  if (Degrees == 0 || In.Empty()) return In;
  TRaster R;
  const bool Swap = Degrees != 180;
  R.Width = Swap ? In.Height : In.Width;
  R.Height = Swap ? In.Width : In.Height;
  R.Rgb.resize(In.Rgb.size());
  for (int Y = 0; Y < In.Height; ++Y)
    for (int X = 0; X < In.Width; ++X) {
      int NX = X, NY = Y;
      if (Degrees == 90) NX = In.Height - 1 - Y, NY = X;
      if (Degrees == 180) NX = In.Width - 1 - X, NY = In.Height - 1 - Y;
      if (Degrees == 270) NX = Y, NY = In.Width - 1 - X;
      for (int C = 0; C < 3; ++C)
        R.Rgb[(size_t(NY) * R.Width + NX) * 3 + C] = In.Rgb[(size_t(Y) * In.Width + X) * 3 + C];
    }
  return R;
}

// The fraction (0..1) of pixels of Expected, turned by Degrees, that differ
// from Actual by more than ChannelSlack in any channel. Rasters of different
// sizes (after turning) differ wholly: 1.0. Two empty rasters do not differ.
inline double DifferingFraction(const TRaster& Expected, const TRaster& Actual, int Degrees = 0,
                                int ChannelSlack = 32) {
  const TRaster E = Rotate(Expected, Degrees);
  if (E.Empty() && Actual.Empty()) return 0.0;
  if (E.Width != Actual.Width || E.Height != Actual.Height) return 1.0;
  size_t Diff = 0;
  for (size_t I = 0; I < E.Rgb.size(); I += 3)
    for (size_t C = 0; C < 3; ++C)
      if (std::abs(int(E.Rgb[I + C]) - int(Actual.Rgb[I + C])) > ChannelSlack) {
        ++Diff;
        break;
      }
  return double(Diff) / (double(E.Width) * E.Height);
}

inline std::string PasswordOption(const std::string& Tool, const std::string& Password) {
  if (Password.empty()) return std::string();
  return Tool == "qpdf" ? " --password=" + Quote(Password) : " -upw " + Quote(Password);
}

// Every page of File rendered by pdftoppm at Dpi (one raster per page, in
// order; an empty list when pdftoppm fails). Scratch files go to ScratchDir.
inline std::vector<TRaster> RenderPages(const std::string& File, const std::string& ScratchDir,
                                        int Dpi = 50, const std::string& Password = "") {
  static std::atomic<int> Serial{0};
  const std::string Root = ScratchDir + "/render" + std::to_string(Serial++);
  if (!RunQuiet(Tool("pdftoppm") + PasswordOption("pdftoppm", Password) + " -r " +
                std::to_string(Dpi) + " " + Quote(File) + " " + Quote(Root)))
    return {};
  // pdftoppm numbers the pages with as many digits as the last page needs.
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(ScratchDir)) {
    const std::string N = E.path().filename().string();
    const std::string Prefix = fs::path(Root).filename().string() + "-";
    if (N.rfind(Prefix, 0) == 0 && E.path().extension() == ".ppm") Names.push_back(E.path());
  }
  std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) {
    return A.size() != B.size() ? A.size() < B.size() : A < B;
  });
  std::vector<TRaster> Pages;
  for (const std::string& N : Names) {
    Pages.push_back(ReadPnm(ReadFileBytes(N)));
    fs::remove(N);
  }
  return Pages;
}

// The text pdftotext extracts from each page of File (layout as pdftotext
// gives it by default), in page order.
inline std::vector<std::string> PageTexts(const std::string& File,
                                          const std::string& Password = "") {
  const std::string Out =
      Capture(Tool("pdftotext") + PasswordOption("pdftotext", Password) + " " + Quote(File) + " -");
  std::vector<std::string> Pages;
  std::string Cur;
  for (char C : Out) {
    if (C == '\f') {
      Pages.push_back(Cur);
      Cur.clear();
    } else {
      Cur += C;
    }
  }
  return Pages;
}

// The data of stream object Number of File as qpdf decodes it (every filter
// it can decode, images included), or with Raw as stored (decrypted); Ok is
// false when qpdf cannot.
inline std::string QpdfStreamData(const std::string& File, uint32_t Number, bool& Ok,
                                  const std::string& Password = "", bool Raw = false) {
  int Status = -1;
  std::string D =
      Capture(Tool("qpdf") + PasswordOption("qpdf", Password) +
                  " --decode-level=all --show-object=" + std::to_string(Number) +
                  (Raw ? " --raw-stream-data " : " --filtered-stream-data ") + Quote(File),
              &Status);
  Ok = Status == 0 || Status == 3;  // 3: warnings only
  return D;
}

// Runs the jobs on up to Threads threads (default: the machine's cores) and
// returns when all are done. GoogleTest assertions may be used inside them.
inline void RunParallel(const std::vector<std::function<void()>>& Jobs, unsigned Threads = 0) {
  if (Threads == 0) Threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<size_t> Next{0};
  std::vector<std::thread> Pool;
  for (unsigned T = 0; T < std::min<size_t>(Threads, Jobs.size()); ++T)
    Pool.emplace_back([&] {
      for (size_t I; (I = Next++) < Jobs.size();) Jobs[I]();
    });
  for (auto& T : Pool) T.join();
}

}  // namespace vellumo::testsupport

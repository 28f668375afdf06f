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
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstdio>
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
// sizes (after turning) differ wholly: 1.0, and so does an empty raster (a
// page that did not render), even beside another empty one.
inline double DifferingFraction(const TRaster& Expected, const TRaster& Actual, int Degrees = 0,
                                int ChannelSlack = 32) {
  const TRaster E = Rotate(Expected, Degrees);
  if (E.Empty() || Actual.Empty()) return 1.0;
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

// Peak signal-to-noise ratio in dB over the RGB channels; 0 for rasters of different sizes,
// 99 for equal ones.
inline double Psnr(const TRaster& A, const TRaster& B) {
  if (A.Empty() || B.Empty() || A.Width != B.Width || A.Height != B.Height) return 0;
  double Sum = 0;
  for (size_t I = 0; I < A.Rgb.size(); ++I) {
    const double D = double(A.Rgb[I]) - double(B.Rgb[I]);
    Sum += D * D;
  }
  if (Sum == 0) return 99;
  const double Mse = Sum / double(A.Rgb.size());
  return 10 * std::log10(255.0 * 255.0 / Mse);
}

inline std::string PasswordOption(const std::string& Tool, const std::string& Password) {
  if (Password.empty()) return std::string();
  return Tool == "qpdf" ? " --password=" + Quote(Password) : " -upw " + Quote(Password);
}

// Every page of File rendered by pdftoppm at Dpi (one raster per page, in
// order; an empty list when pdftoppm fails), its media box or, with CropBox, what a
// reader shows: the crop box. Scratch files go to ScratchDir.
inline std::vector<TRaster> RenderPages(const std::string& File, const std::string& ScratchDir,
                                        int Dpi = 50, const std::string& Password = "",
                                        bool CropBox = false) {
  static std::atomic<int> Serial{0};
  const std::string Root = ScratchDir + "/render" + std::to_string(Serial++);
  if (!RunQuiet(Tool("pdftoppm") + PasswordOption("pdftoppm", Password) + " -r " +
                std::to_string(Dpi) + (CropBox ? " -cropbox " : " ") + Quote(File) + " " +
                Quote(Root)))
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

// The text without white space and without the directional marks pdftotext puts around
// right-to-left runs (U+202A..U+202E): what two files' texts must share whatever their
// line breaks.
inline std::string NoSpace(const std::string& S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    if (std::isspace(static_cast<unsigned char>(S[I]))) continue;
    if (S.compare(I, 2, "\xE2\x80") == 0 && I + 2 < S.size() &&
        static_cast<unsigned char>(S[I + 2]) >= 0xAA &&
        static_cast<unsigned char>(S[I + 2]) <= 0xAE) {
      I += 2;
      continue;
    }
    R += S[I];
  }
  return R;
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

// The number of pages pdfinfo reports for File; -1 when it cannot read it.
inline int PdfPageCount(const std::string& File, const std::string& Password = "") {
  int Status = -1;
  const std::string Info =
      Capture(Tool("pdfinfo") + PasswordOption("pdfinfo", Password) + " " + Quote(File), &Status);
  const size_t At = Info.find("\nPages:");
  if (Status != 0 || At == std::string::npos) return -1;
  return std::atoi(Info.c_str() + At + 7);
}

// Page Page (1-based) of File as a reader shows it (its crop box), rendered by pdftoppm
// at Dpi; empty when it fails.
inline TRaster RenderPage(const std::string& File, int Page, const std::string& ScratchDir,
                          int Dpi = 24, const std::string& Password = "") {
  static std::atomic<int> Serial{0};
  const std::string Out = ScratchDir + "/page" + std::to_string(Serial++);
  const std::string P = std::to_string(Page);
  if (!RunQuiet(Tool("pdftoppm") + PasswordOption("pdftoppm", Password) + " -r " +
                std::to_string(Dpi) + " -cropbox -f " + P + " -l " + P + " -singlefile " +
                Quote(File) + " " + Quote(Out)))
    return {};
  TRaster R = ReadPnm(ReadFileBytes(Out + ".ppm"));
  fs::remove(Out + ".ppm");
  return R;
}

// True when every pixel of R is within Slack of its first pixel: a page that shows
// nothing (or did not render at all).
inline bool IsBlank(const TRaster& R, int Slack = 16) {
  if (R.Empty()) return true;
  for (size_t I = 3; I < R.Rgb.size(); ++I)
    if (std::abs(int(R.Rgb[I]) - int(R.Rgb[I % 3])) > Slack) return false;
  return true;
}

inline void WritePpm(const std::string& Path, const TRaster& R) {
  const std::string Head =
      "P6\n" + std::to_string(R.Width) + " " + std::to_string(R.Height) + "\n255\n";
  std::vector<uint8_t> Data(Head.begin(), Head.end());
  Data.insert(Data.end(), R.Rgb.begin(), R.Rgb.end());
  WriteFileBytes(Path, Data);
}

// The part of Page, an unrotated page rendered at Dpi whose media box is MediaBox (x0 y0
// x1 y1 in points), that Box shows: what the page cropped to Box must render as. Choose a
// resolution at which Box's edges fall on whole pixels (even points at 36 dpi). Empty when
// Box leaves the page.
inline TRaster BoxPart(const TRaster& Page, const double MediaBox[4], const double Box[4],
                       int Dpi) {
  const double Scale = Dpi / 72.0;
  const int Left = int((Box[0] - MediaBox[0]) * Scale + 0.5);
  const int Top = int((MediaBox[3] - Box[3]) * Scale + 0.5);
  TRaster R;
  R.Width = int((Box[2] - Box[0]) * Scale + 0.5);
  R.Height = int((Box[3] - Box[1]) * Scale + 0.5);
  if (Left < 0 || Top < 0 || R.Width <= 0 || R.Height <= 0 || Left + R.Width > Page.Width ||
      Top + R.Height > Page.Height)
    return TRaster();
  for (int Y = 0; Y < R.Height; ++Y) {
    const auto Row = Page.Rgb.begin() + std::ptrdiff_t((size_t(Top + Y) * Page.Width + Left) * 3);
    R.Rgb.insert(R.Rgb.end(), Row, Row + std::ptrdiff_t(R.Width) * 3);
  }
  return R;
}

// R cut to the smallest rectangle that holds every pixel with a channel darker than
// Threshold: the ink of dark text or drawing on a light page, wherever the page placed it.
// Empty when there is none.
inline TRaster CropToInk(const TRaster& R, int Threshold = 128) {
  int X0 = R.Width, Y0 = R.Height, X1 = -1, Y1 = -1;
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) {
      const size_t At = (size_t(Y) * R.Width + X) * 3;
      if (std::min({R.Rgb[At], R.Rgb[At + 1], R.Rgb[At + 2]}) >= Threshold) continue;
      X0 = std::min(X0, X), X1 = std::max(X1, X), Y0 = std::min(Y0, Y), Y1 = std::max(Y1, Y);
    }
  TRaster C;
  if (X1 < 0) return C;
  C.Width = X1 - X0 + 1;
  C.Height = Y1 - Y0 + 1;
  for (int Y = Y0; Y <= Y1; ++Y) {
    const auto Row = R.Rgb.begin() + std::ptrdiff_t((size_t(Y) * R.Width + X0) * 3);
    C.Rgb.insert(C.Rgb.end(), Row, Row + std::ptrdiff_t(C.Width) * 3);
  }
  return C;
}

// The ink of R: the sum over its pixels of how far their darkest channel is below white.
// Two drawings of the same words in the same face and size carry the same ink wherever
// their lines sit; a lost line, a blank page or another size does not.
inline double InkAmount(const TRaster& R) {
  double Ink = 0;
  for (size_t I = 0; I + 2 < R.Rgb.size(); I += 3)
    Ink += 255 - std::min({R.Rgb[I], R.Rgb[I + 1], R.Rgb[I + 2]});
  return Ink;
}

// A's top left part that B covers too, when the two differ in size by at most Slack pixels
// each way (a page size rounded down by one renderer and up by another, ink boxes a pixel
// apart); otherwise A itself, which then differs from B wholly.
inline TRaster Overlap(const TRaster& A, const TRaster& B, int Slack = 1) {
  if (std::abs(A.Width - B.Width) > Slack || std::abs(A.Height - B.Height) > Slack) return A;
  TRaster R;
  R.Width = std::min(A.Width, B.Width);
  R.Height = std::min(A.Height, B.Height);
  for (int Y = 0; Y < R.Height; ++Y) {
    const auto Row = A.Rgb.begin() + std::ptrdiff_t(size_t(Y) * A.Width * 3);
    R.Rgb.insert(R.Rgb.end(), Row, Row + std::ptrdiff_t(R.Width) * 3);
  }
  return R;
}

// How ExpectRendersLike renders and compares.
struct TRenderCheck {
  // Low resolution keeps the suite fast; 24 dpi still shows a missing image, a blank
  // page and a shift of 3 points (one pixel) on a page with text.
  int Dpi = 24;
  // A channel may be off by this much before the pixel counts as differing.
  int ChannelSlack = 32;
  // Expected pages turned clockwise by this (a page whose /Rotate grew by it).
  int Degrees = 0;
  // Pages (1-based) to compare; empty: every page up to MaxPages, a sample beyond.
  std::vector<int> Pages;
  // A file of more pages is sampled: its first and last page and pages evenly between.
  int MaxPages = 12;
  // Pages allowed to render blank on both sides (a source page that is blank itself);
  // any other blank page fails. AllBlankAllowed: every page may be (corpus sweeps), as
  // long as the two sides agree.
  std::vector<int> BlankPages;
  bool AllBlankAllowed = false;
  // A peer's conversion (another layout engine) may end a page earlier or later: with
  // this off, only the compared Pages must exist on both sides.
  bool PageCountsMustMatch = true;
  std::string Password;          // of the file under test
  std::string ExpectedPassword;  // of the expected file
};

// The pages a check compares for a file of Count pages (1-based, ascending).
inline std::vector<int> PagesToCompare(int Count, const TRenderCheck& Check) {
  if (!Check.Pages.empty()) return Check.Pages;
  std::vector<int> Pages;
  if (Count <= Check.MaxPages) {
    for (int P = 1; P <= Count; ++P) Pages.push_back(P);
    return Pages;
  }
  for (int I = 0; I < Check.MaxPages; ++I) {
    const int P = 1 + int(int64_t(I) * (Count - 1) / (Check.MaxPages - 1));
    if (Pages.empty() || Pages.back() != P) Pages.push_back(P);
  }
  return Pages;
}

namespace detail {

// Keeps the worst page's rasters and the file for a look, in
// $TMPDIR/vellumo-render-check/<test>/; returns that folder.
inline std::string KeepForALook(const std::string& File, int Page, const TRaster& Expected,
                                const TRaster& Actual) {
  const char* Base = std::getenv("TMPDIR");
  std::string Name = "unnamed";
  if (const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info())
    Name = std::string(Info->test_suite_name()) + "." + Info->name();
  for (char& C : Name)
    if (C == '/') C = '_';
  static std::atomic<int> Serial{0};
  const std::string Dir = std::string(Base && *Base ? Base : "/tmp") + "/vellumo-render-check/" +
                          Name + "/" + std::to_string(Serial++);
  std::error_code Ec;
  fs::create_directories(Dir, Ec);
  const std::string P = std::to_string(Page);
  if (!Expected.Empty()) WritePpm(Dir + "/page" + P + "-expected.ppm", Expected);
  if (!Actual.Empty()) WritePpm(Dir + "/page" + P + "-actual.ppm", Actual);
  fs::copy_file(File, Dir + "/" + fs::path(File).filename().string(),
                fs::copy_options::overwrite_existing, Ec);
  return Dir;
}

// Compares the rendered pages (Pages[i] of the file is Actual[i] and Expected[i]).
inline ::testing::AssertionResult Compare(const std::string& File, const std::vector<int>& Pages,
                                          const std::vector<TRaster>& Expected,
                                          const std::vector<TRaster>& Actual, double Tolerance,
                                          const TRenderCheck& Check) {
  int Worst = -1;
  double WorstDiff = -1;
  std::string Blank;
  for (size_t I = 0; I < Pages.size(); ++I) {
    const bool BlankOk = Check.AllBlankAllowed ||
                         std::find(Check.BlankPages.begin(), Check.BlankPages.end(), Pages[I]) !=
                             Check.BlankPages.end();
    const bool EBlank = IsBlank(Expected[I]), ABlank = IsBlank(Actual[I]);
    double D = DifferingFraction(Expected[I], Actual[I], Check.Degrees, Check.ChannelSlack);
    std::string Why;
    if (Expected[I].Empty())
      Why = "the expected page renders nothing";
    else if (Actual[I].Empty())
      Why = "renders nothing";
    else if (ABlank && !EBlank)
      Why = "renders blank";
    else if (EBlank && !BlankOk)
      Why = ABlank ? "renders blank on both sides" : "the expected page is blank";
    if (!Why.empty()) {
      if (Blank.empty()) Blank = "page " + std::to_string(Pages[I]) + " " + Why;
      D = 1.0;
    }
    if (D > WorstDiff) WorstDiff = D, Worst = int(I);
  }
  if (Blank.empty() && WorstDiff <= Tolerance) return ::testing::AssertionSuccess();
  const std::string Kept =
      KeepForALook(File, Pages[size_t(Worst)], Expected[size_t(Worst)], Actual[size_t(Worst)]);
  auto R = ::testing::AssertionFailure();
  R << File << ": ";
  if (!Blank.empty()) R << Blank << "; ";
  char Figures[96];
  std::snprintf(Figures, sizeof Figures, "%.2f%% of its pixels (tolerance %.2f%%, %d dpi)",
                WorstDiff * 100, Tolerance * 100, Check.Dpi);
  R << "worst page " << Pages[size_t(Worst)] << " of the " << Pages.size()
    << " compared differs in " << Figures << "; kept in " << Kept;
  return R;
}

}  // namespace detail

// Renders the compared pages of File and of ExpectedFile (the source it was written from,
// or an independent rendering of the same content such as a peer's conversion) at
// Check.Dpi and compares them page by page: at most Tolerance of a page's pixels may
// differ. Fails when the page counts differ, when either side renders nothing or a page
// renders blank (unless allowed), and names the worst page, its difference and the folder
// where its rasters and the file are kept. The pages render in parallel.
inline ::testing::AssertionResult RendersLike(const std::string& File,
                                              const std::string& ExpectedFile, double Tolerance,
                                              const TRenderCheck& Check = {}) {
  const int Count = PdfPageCount(File, Check.Password);
  const int Want = PdfPageCount(ExpectedFile, Check.ExpectedPassword);
  if (Count <= 0 || Want <= 0)
    return ::testing::AssertionFailure()
           << (Count <= 0 ? File : ExpectedFile) << ": pdfinfo reads no pages";
  if (Count != Want && Check.PageCountsMustMatch)
    return ::testing::AssertionFailure()
           << File << " has " << Count << " pages, " << ExpectedFile << " " << Want;
  const std::vector<int> Pages = PagesToCompare(std::min(Count, Want), Check);
  for (int P : Pages)
    if (P < 1 || P > std::min(Count, Want))
      return ::testing::AssertionFailure() << "page " << P << " is not in " << File << " (" << Count
                                           << " pages) and " << ExpectedFile << " (" << Want << ")";
  std::vector<TRaster> Expected(Pages.size()), Actual(Pages.size());
  const TTempDir Dir;
  std::vector<std::function<void()>> Jobs;
  for (size_t I = 0; I < Pages.size(); ++I) {
    Jobs.push_back([&, I] {
      Expected[I] =
          RenderPage(ExpectedFile, Pages[I], Dir.Path(), Check.Dpi, Check.ExpectedPassword);
    });
    Jobs.push_back(
        [&, I] { Actual[I] = RenderPage(File, Pages[I], Dir.Path(), Check.Dpi, Check.Password); });
  }
  RunParallel(Jobs);
  return detail::Compare(File, Pages, Expected, Actual, Tolerance, Check);
}

// The same against pictures of what each page should show (drawn by the test, or rendered
// from a peer's file beforehand), one per compared page in order.
inline ::testing::AssertionResult RendersLike(const std::string& File,
                                              const std::vector<TRaster>& Expected,
                                              double Tolerance, const TRenderCheck& Check = {}) {
  const int Count = PdfPageCount(File, Check.Password);
  if (Count <= 0) return ::testing::AssertionFailure() << File << ": pdfinfo reads no pages";
  const std::vector<int> Pages = PagesToCompare(Count, Check);
  if (Pages.size() != Expected.size())
    return ::testing::AssertionFailure() << File << " has " << Count << " pages (" << Pages.size()
                                         << " compared), " << Expected.size() << " expected";
  std::vector<TRaster> Actual(Pages.size());
  const TTempDir Dir;
  std::vector<std::function<void()>> Jobs;
  for (size_t I = 0; I < Pages.size(); ++I)
    Jobs.push_back(
        [&, I] { Actual[I] = RenderPage(File, Pages[I], Dir.Path(), Check.Dpi, Check.Password); });
  RunParallel(Jobs);
  return detail::Compare(File, Pages, Expected, Actual, Tolerance, Check);
}

// EXPECT_TRUE(RendersLike(...)) with the caller's line in the failure.
#define ExpectRendersLike(...) EXPECT_TRUE(::vellumo::testsupport::RendersLike(__VA_ARGS__))

}  // namespace vellumo::testsupport

// Page-content speed beside the tool users would run instead, on the same
// files in the same run:
//  - interpreting every page of a large file (about 1,000 pages of real text,
//    paths and forms, made from the corpus with qpdf) into a device that only
//    counts its calls, beside "pdfimages -list" (which runs every page's
//    content too);
//  - extracting every image of an image-heavy file (JPEG, PNG and Group 4
//    pictures wrapped by img2pdf, drawn many times) as the extract-images
//    operation writes them (JPEG bytes, PBM, BMP), beside "pdfimages -list"
//    and "pdfimages -png".
// The ratios (ours / theirs, lower is better) are printed after the benchmarks.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/text/PDFont.h"
#include "pdf/page/xobject/PDImage.h"
#include "platform/rtl/Classes.h"

namespace {

using namespace vellumo;

std::string Folder() {
  static std::string dir = [] {
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vellumo_contentbench_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    return std::string(mkdtemp(buf.data()) ? buf.data() : "/tmp");
  }();
  return dir;
}

bool Run(const std::string& Cmd) {
  int rc = std::system((Cmd + " >/dev/null 2>&1").c_str());
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

std::string Corpus() {
  const char* c = getenv("VELLUMO_CORPUS_DIR");
  return std::string(c && *c ? c : "../shared/corpus") + "/qpdf";
}

// About 1,000 pages: the corpus's 42-page text document and its forms file,
// each taken many times.
const std::string& LargeFile() {
  static std::string name = [] {
    const std::string out = Folder() + "/large.pdf";
    std::string pages;
    for (int i = 0; i < 24; ++i)
      pages += " " + Corpus() + "/deterministic-id-in.pdf " + Corpus() + "/form-xobjects-out.pdf";
    return Run("qpdf --empty --pages" + pages + " -- " + out) ? out : std::string();
  }();
  return name;
}

// Forty pages, each drawing a JPEG photo, a grey PNG and a Group 4 page.
const std::string& ImageFile() {
  static std::string name = [] {
    const std::string d = Folder(), out = d + "/images.pdf";
    if (!Run("convert -size 1200x900 plasma:fractal -seed 7 -quality 85 " + d + "/a.jpg") ||
        !Run("convert -size 800x600 gradient:white-black -colorspace Gray -depth 8 " + d +
             "/b.png") ||
        !Run("convert -size 2480x3508 pattern:checkerboard -monochrome -compress Group4 " + d +
             "/c.tif"))
      return std::string();
    std::string list;
    for (int i = 0; i < 40; ++i) list += " " + d + "/a.jpg " + d + "/b.png " + d + "/c.tif";
    return Run("img2pdf" + list + " -o " + out) ? out : std::string();
  }();
  return name;
}

std::map<std::string, double>& Times() {
  static std::map<std::string, double> t;
  return t;
}

template <class F>
void Timed(benchmark::State& State, const char* Name, F Body) {
  double total = 0;
  int64_t n = 0;
  for (auto _ : State) {
    auto t0 = std::chrono::steady_clock::now();
    Body();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  if (n) Times()[Name] = total / double(n);
}

class TCountingDevice : public TkvPDExportDevice {
 public:
  TCountingDevice() {
    SetFontFactory(kvTextFontFactory);
    FUseDrawChar = true;
  }
  int64_t Calls = 0;
  void Fill(TkvPDState*) override { ++Calls; }
  void Stroke(TkvPDState*) override { ++Calls; }
  void Clip(TkvPDState*) override { ++Calls; }
  void DrawChar(TkvPDState*, double, double, double, double, int32_t,
                const std::string&) override {
    ++Calls;
  }
  void DrawImage(TkvPDState*, TkvPDImage*) override { ++Calls; }
  void DrawFormXObject(TkvPDState* S, TkvPDForm* F) override {
    if (!FCurrentDrawingIsSMask) kvRunFormXObject(this, S, F, FDoc);
    FCurrentDrawingIsSMask = false;
  }
  TkvPDDocIntf* FDoc = nullptr;
};

void BM_InterpretPages_Ours(benchmark::State& State) {
  if (LargeFile().empty()) return State.SkipWithError("qpdf or the corpus missing");
  int64_t calls = 0;
  Timed(State, "interpret ours", [&] {
    TkvPDDocument doc;
    doc.LoadDocument(LargeFile());
    TCountingDevice dev;
    for (int32_t p = 1; p <= doc.PageCount(); ++p) {
      dev.FDoc = doc.GetPage(p)->GetParentDoc();
      kvDisplayPage(doc, p, &dev, 72, 72);
    }
    calls = dev.Calls;
  });
  State.counters["calls"] = double(calls);
}
BENCHMARK(BM_InterpretPages_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InterpretPages_PdfImagesList(benchmark::State& State) {
  if (LargeFile().empty()) return State.SkipWithError("qpdf or the corpus missing");
  Timed(State, "interpret pdfimages -list", [&] { Run("pdfimages -list " + LargeFile()); });
}
BENCHMARK(BM_InterpretPages_PdfImagesList)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writes every image as extract images does: JPEG bytes for DCT pictures,
// otherwise PBM or BMP.
class TExtractDevice : public TkvPDExportDevice {
 public:
  TExtractDevice() { SetFontFactory(kvTextFontFactory); }
  int N = 0;
  std::string Dir;
  void DrawImage(TkvPDState* S, TkvPDImage* I) override {
    I->SetState(S);
    TMemoryStream m;
    TkvOutFormat f;
    if (I->GetImageType() == stDCT)
      I->SaveToStream(m, true, f);
    else
      I->SaveToStream(m);
    m.SaveToFile(Dir + "/o" + std::to_string(N++));
  }
};

void BM_ExtractImages_Ours(benchmark::State& State) {
  if (ImageFile().empty()) return State.SkipWithError("ImageMagick or img2pdf missing");
  Timed(State, "extract ours", [&] {
    TkvPDDocument doc;
    doc.LoadDocument(ImageFile());
    TExtractDevice dev;
    dev.Dir = Folder();
    for (int32_t p = 1; p <= doc.PageCount(); ++p) kvDisplayPage(doc, p, &dev, 72, 72);
  });
}
BENCHMARK(BM_ExtractImages_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtractImages_PdfImagesList(benchmark::State& State) {
  if (ImageFile().empty()) return State.SkipWithError("ImageMagick or img2pdf missing");
  Timed(State, "extract pdfimages -list", [&] { Run("pdfimages -list " + ImageFile()); });
}
BENCHMARK(BM_ExtractImages_PdfImagesList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtractImages_PdfImagesPng(benchmark::State& State) {
  if (ImageFile().empty()) return State.SkipWithError("ImageMagick or img2pdf missing");
  Timed(State, "extract pdfimages -png", [&] {
    Run("pdfimages -png " + ImageFile() + " " + Folder() + "/p");
  });
}
BENCHMARK(BM_ExtractImages_PdfImagesPng)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto& t = Times();
  auto ratio = [&](const char* a, const char* b) {
    if (t.count(a) && t.count(b) && t[b] > 0)
      std::printf("%-28s / %-28s = %.2f\n", a, b, t[a] / t[b]);
  };
  ratio("interpret ours", "interpret pdfimages -list");
  ratio("extract ours", "extract pdfimages -list");
  ratio("extract ours", "extract pdfimages -png");
  benchmark::Shutdown();
  return 0;
}

// Word to PDF of a document in every script a user writes beside a Latin-only document of
// the same length and structure: the cost of the font fallback, shaping and the CFF
// subsets. Two Flat ODT files of PAGES pages (100 unless given), each page a heading and
// paragraphs of sentences (Latin, Greek, Cyrillic, Arabic, Hebrew, Devanagari, Thai,
// Chinese simplified and traditional, Japanese, Korean, in turn, or Latin alone), are
// written as DOCX by LibreOffice and converted through the program's converter, each in a
// child process of its own (CPU time, wall time, peak memory). Goal: the multiscript
// document takes at most 1.5 times the Latin one's CPU time. Run it with LibreOffice's own
// soffice first on PATH. Each document is converted RUNS times (5 unless given), the two
// by turns so that the shared machine's load falls on both alike; the medians are shown,
// with the load average when the runs end.
//   multiscript_bench [pages [runs]]
//   multiscript_bench --ours FILE.docx OUTDIR   (one conversion in process: for a profiler)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ChildRun.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/docx/kvmDOCXDocument.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string>& Scripts() {
  static const std::vector<std::string> S = {
      "The quick brown fox jumps over the lazy dog while the farmer watches.",
      "Γρήγορη καφέ αλεπού πηδά πάνω από τον τεμπέλη σκύλο στο χωριό.",
      "Съешь же ещё этих мягких французских булок да выпей чаю.",
      "مرحبا بالعالم هذا نص عربي قصير للاختبار في المستند.",
      "שלום עולם זהו טקסט עברי קצר לבדיקה של המסמך הזה.",
      "नमस्ते दुनिया यह परीक्षण के लिए एक छोटा हिंदी पाठ है।",
      "สวัสดีชาวโลก นี่คือข้อความภาษาไทยสั้นๆ สำหรับการทดสอบ",
      "你好世界，这是一段用于测试的简短中文文本。",
      "歡迎來到這個世界，這是一段繁體中文的測試文字。",
      "こんにちは世界、これはテスト用の短い日本語の文章です。",
      "안녕하세요 세계, 이것은 시험을 위한 짧은 한국어 문장입니다.",
  };
  return S;
}

// PAGES pages of 12 paragraphs of 5 sentences (about a page each): every script in turn,
// or the Latin sentence alone.
std::string Fodt(int Pages, bool Multiscript) {
  std::string S = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:styles><style:style style:name="Standard" style:family="paragraph"><style:text-properties style:font-name="Liberation Serif" fo:font-size="11pt"/></style:style></office:styles>
<office:body><office:text>
)";
  size_t K = 0;
  for (int P = 0; P < Pages; ++P) {
    S += "<text:h text:outline-level=\"1\">Section " + std::to_string(P + 1) + "</text:h>\n";
    for (int Para = 0; Para < 12; ++Para) {
      S += "<text:p text:style-name=\"Standard\">";
      for (int Sentence = 0; Sentence < 5; ++Sentence)
        S += (Multiscript ? Scripts()[K++ % Scripts().size()] : Scripts()[0]) + " ";
      S += "</text:p>\n";
    }
  }
  return S + "</office:text></office:body></office:document>\n";
}

// FILE.docx to OUTDIR/NAME.pdf through the program's converter; 0 when the PDF is there.
int Convert(const std::string& Docx, const std::string& OutDir, const std::string& Name) {
  kvconv::TkvHigherRegistrations Higher;
  Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
  kvconv::RegisterFrameworkDocuments(Higher);
  kvconv::kvmexport::RegisterPDFWritingEngine();
  kvconv::TkvDocumentConverter C;
  C.ConvertToFile(Docx, ".pdf", OutDir, Name, "");
  const fs::path Pdf = fs::path(OutDir) / (Name + ".pdf");
  return fs::exists(Pdf) && fs::file_size(Pdf) > 0 ? 0 : 1;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

std::string LoadAverage() {
  std::string L;
  std::getline(std::ifstream("/proc/loadavg"), L);
  return L.substr(0, L.find(' ', L.find(' ', L.find(' ') + 1) + 1));
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc == 4 && std::string(Argv[1]) == "--ours")
    return Convert(Argv[2], Argv[3], fs::path(Argv[2]).stem().string());
  const int Pages = Argc > 1 ? std::max(1, std::atoi(Argv[1])) : 100;
  const int Runs = Argc > 2 ? std::max(1, std::atoi(Argv[2])) : 5;
  const std::string W = (fs::temp_directory_path() / "vellumo-multiscript-bench").string();
  fs::remove_all(W);
  fs::create_directories(W + "/out");
  std::string Docx[2];
  for (bool Multi : {false, true}) {
    const std::string Name = Multi ? "multiscript" : "latin";
    std::ofstream(W + "/" + Name + ".fodt") << Fodt(Pages, Multi);
    const std::string Make = "cd " + W + " && soffice -env:UserInstallation=file://" + W +
                             "/profile --headless --convert-to docx " + Name +
                             ".fodt >/dev/null 2>&1";
    Docx[Multi] = W + "/" + Name + ".docx";
    if (std::system(Make.c_str()) != 0 || !fs::exists(Docx[Multi])) {
      std::printf("LibreOffice wrote no %s.docx\n", Name.c_str());
      return 1;
    }
  }
  // By turns, the order swapped every round.
  std::vector<double> Cpu[2], Wall[2];
  long PeakKiB[2] = {0, 0};
  bool Failed[2] = {false, false};
  for (int R = 0; R < Runs; ++R)
    for (int K = 0; K < 2; ++K) {
      const bool Multi = (K + R) % 2 != 0;
      const std::string Name = Multi ? "multiscript" : "latin";
      fs::remove(W + "/out/" + Name + ".pdf");
      const bench::TRun Run = bench::InChild([&] { return Convert(Docx[Multi], W + "/out", Name); });
      Cpu[Multi].push_back(Run.CpuSeconds);
      Wall[Multi].push_back(Run.Seconds);
      PeakKiB[Multi] = std::max(PeakKiB[Multi], Run.PeakKiB);
      Failed[Multi] = Failed[Multi] || Run.Status != 0;
    }
  for (bool Multi : {false, true}) {
    const std::string Name = Multi ? "multiscript" : "latin";
    const std::string Pdf = W + "/out/" + Name + ".pdf";
    std::printf("DOCX to PDF %4d pages, %-11s: %6.3f s CPU (%6.3f s wall) %7.1f MiB, PDF %7.1f KiB%s\n",
                Pages, Name.c_str(), Median(Cpu[Multi]), Median(Wall[Multi]),
                double(PeakKiB[Multi]) / 1024.0,
                fs::exists(Pdf) ? double(fs::file_size(Pdf)) / 1024 : 0.0,
                Failed[Multi] ? " (failed)" : "");
  }
  const double Latin = Median(Cpu[0]);
  std::printf("multiscript / Latin CPU ratio %.2f (goal at most 1.5; medians of %d runs each, "
              "load average %s)\n",
              Latin > 0 ? Median(Cpu[1]) / Latin : 0.0, Runs, LoadAverage().c_str());
  return Failed[0] || Failed[1] ? 1 : 0;
}

// Word to PDF of a document in every script a user writes beside a Latin-only document of
// the same length and structure: the cost of the font fallback, shaping and the CFF
// subsets. Two Flat ODT files of PAGES pages (100 unless given), each page a heading and
// paragraphs of sentences (Latin, Greek, Cyrillic, Arabic, Hebrew, Devanagari, Thai,
// Chinese simplified and traditional, Japanese, Korean, in turn, or Latin alone), are
// written as DOCX by LibreOffice and converted through the program's converter, each in a
// child process of its own (CPU time, wall time, peak memory). Goal: the multiscript
// document takes at most 1.5 times the Latin one's CPU time. Run it with LibreOffice's own
// soffice first on PATH.
//   multiscript_bench [pages]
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

}  // namespace

int main(int Argc, char** Argv) {
  const int Pages = Argc > 1 ? std::max(1, std::atoi(Argv[1])) : 100;
  const std::string W = (fs::temp_directory_path() / "vellumo-multiscript-bench").string();
  fs::remove_all(W);
  fs::create_directories(W + "/out");
  double Cpu[2] = {0, 0};
  for (bool Multi : {false, true}) {
    const std::string Name = Multi ? "multiscript" : "latin";
    std::ofstream(W + "/" + Name + ".fodt") << Fodt(Pages, Multi);
    const std::string Make = "cd " + W + " && soffice -env:UserInstallation=file://" + W +
                             "/profile --headless --convert-to docx " + Name +
                             ".fodt >/dev/null 2>&1";
    const std::string Docx = W + "/" + Name + ".docx";
    if (std::system(Make.c_str()) != 0 || !fs::exists(Docx)) {
      std::printf("LibreOffice wrote no %s.docx\n", Name.c_str());
      return 1;
    }
    const bench::TRun Run = bench::InChild([&] {
      kvconv::TkvHigherRegistrations Higher;
      Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
      kvconv::RegisterFrameworkDocuments(Higher);
      kvconv::kvmexport::RegisterPDFWritingEngine();
      kvconv::TkvDocumentConverter C;
      C.ConvertToFile(Docx, ".pdf", W + "/out", Name, "");
      return fs::exists(W + "/out/" + Name + ".pdf") ? 0 : 1;
    });
    Cpu[Multi] = Run.CpuSeconds;
    std::printf("DOCX to PDF %4d pages, %-11s: %6.2f s CPU (%6.2f s wall) %7.1f MiB, PDF %7.1f KiB%s\n",
                Pages, Name.c_str(), Run.CpuSeconds, Run.Seconds, Run.PeakKiB / 1024.0,
                fs::exists(W + "/out/" + Name + ".pdf")
                    ? double(fs::file_size(W + "/out/" + Name + ".pdf")) / 1024
                    : 0.0,
                Run.Status ? " (failed)" : "");
  }
  std::printf("multiscript / Latin CPU ratio %.2f (goal at most 1.5)\n",
              Cpu[0] > 0 ? Cpu[1] / Cpu[0] : 0.0);
  return 0;
}

// Word layout: models of 300 and 3,000 pages (paragraphs, a numbered list, a long table,
// a footer with PAGE and NUMPAGES) laid out and written to PDF through the converter. The
// time per page at 3,000 pages should stay within 1.2x of that at 300 (layout is linear).
// The peer, LibreOffice converting the same 300-page content as Flat ODT, runs once in the
// same process run when soffice is installed and is reported as a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "tests/convert/core/WordModelBuilder.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;

// About 300 pages' worth of content per unit.
void BuildContent(TWordModel& M, int32_t Units) {
  TkvSection* S = M.Section();
  M.AddTo(S->DefaultPageFooter.get(),
          TWordModel::MakePara({TWordModel::Run(u"Page "), TWordModel::Field(u"PAGE"),
                                TWordModel::Run(u" of "), TWordModel::Field(u"NUMPAGES")}));
  auto List = std::make_unique<TkvNumber>(1);
  auto Level = std::make_unique<TkvNumberLevel>();
  Level->LevelText = u"%1.";
  Level->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
  Level->ParagraphProperties->LeftIndent = 48;
  Level->ParagraphProperties->Hanging = 24;
  List->AddNumberingLevel(0, std::move(Level));
  M.Mediator.ConcreteNumbers[1] = std::move(List);
  const std::u16string Text =
      u"The quick brown fox jumps over the lazy dog while the farmer watches from the porch, "
      u"and the grocer packs five dozen liquor jugs for his patient assistant before noon.";
  for (int32_t U = 0; U < Units; ++U) {
    for (int32_t I = 0; I < 4800; ++I)
      M.Para(Text, [I](TkvParagraphProperties& P) {
        P.SpaceAfter = 8;
        if (I % 10 == 0) {
          P.NumberID = 1;
          P.NumberLevel = 0;
        }
        if (I % 3 == 0) P.SetHAlignment(haJustify);
      });
    M.Table(600, {200, 200, 224}, [](int32_t R, int32_t C) {
      return u"Row " + std::u16string(1, u'0' + R % 10) + u" column " + std::u16string(1, u'A' + C);
    });
  }
}

class TBenchWordDocument;
int32_t GUnits = 1;

void Register() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  RegisterTestWordDocument();
  TestModels()["bench"] = [](TWordModel& M) { BuildContent(M, GUnits); };
}

void BM_WordToPdf(benchmark::State& State) {
  Register();
  GUnits = static_cast<int32_t>(State.range(0));
  const std::string Dir = std::filesystem::temp_directory_path() / "vellumo_word_bench";
  std::filesystem::create_directories(Dir);
  { std::ofstream(Dir + "/in.wordtest") << "bench"; }
  int Pages = 0;
  for (auto _ : State) {
    TkvDocumentConverter C;
    auto Out = C.ConvertToFile(Dir + "/in.wordtest", ".pdf", Dir, "out", "");
    benchmark::DoNotOptimize(Out);
    State.PauseTiming();
    TTestWordDocument D;
    D.LoadFromFile(Dir + "/in.wordtest", "");
    Pages = D.GetPageCount();
    State.ResumeTiming();
  }
  State.counters["pages"] = Pages;
  State.counters["ms_per_page"] = benchmark::Counter(
      Pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WordToPdf)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: the same content as Flat ODT, converted by LibreOffice in one call.
void BM_PeerLibreOffice300(benchmark::State& State) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    State.SkipWithError("soffice not installed");
    return;
  }
  const std::string Dir = std::filesystem::temp_directory_path() / "vellumo_word_bench_peer";
  std::filesystem::create_directories(Dir);
  {
    std::ofstream F(Dir + "/in.fodt");
    F << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="6pt"/><style:text-properties style:font-name="Liberation Sans" fo:font-family="Liberation Sans" fo:font-size="12pt"/></style:style></office:automatic-styles>
<office:body><office:text>
)";
    const char* Text =
        "The quick brown fox jumps over the lazy dog while the farmer watches from the porch, "
        "and the grocer packs five dozen liquor jugs for his patient assistant before noon.";
    for (int I = 0; I < 4800; ++I) F << "<text:p text:style-name=\"P\">" << Text << "</text:p>\n";
    F << "<table:table><table:table-column table:number-columns-repeated=\"3\"/>";
    for (int R = 0; R < 600; ++R) {
      F << "<table:table-row>";
      for (int C = 0; C < 3; ++C)
        F << "<table:table-cell><text:p>Row " << R % 10 << " column " << char('A' + C)
          << "</text:p></table:table-cell>";
      F << "</table:table-row>";
    }
    F << "</table:table></office:text></office:body></office:document>\n";
  }
  const std::string Cmd = "cd " + Dir + " && soffice -env:UserInstallation=file://" + Dir +
                          "/profile --headless --convert-to pdf in.fodt >/dev/null 2>&1";
  std::system(Cmd.c_str());  // first start writes the profile; not timed
  for (auto _ : State) std::system(Cmd.c_str());
}
BENCHMARK(BM_PeerLibreOffice300)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

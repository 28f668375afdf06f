// Embedded web and RTF documents (w:altChunk) of a DOCX body at the program's own bounds on
// what they bring (50,000 paragraphs, 250,000 items, 8,000,000 characters): the full-size
// cases that the reader tests (tests/convert/readers/docx/docx_web_chunks_test.cpp,
// WhatChunksBecomeIsBounded and ItemsAndCharactersOfAllChunksAreBounded) run under bounds
// of 2,000 paragraphs, 3,000 items and 20,000 characters. Each case reads the body into the Word model, as the
// tests do: the chunk that reaches the bound is cut there, the ones after it are left out
// and the paragraph after them is read. Reported: the time of one reading (the model
// freed with it), the paragraphs and items read and the process's peak resident size after the case
// (`peak_MiB`; cases run in the order listed, so a case's peak is at least the one before).
//   docx_chunks_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/ReaderNotes.h"
#include "tests/convert/readers/docx/DocxParsed.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;

std::string Repeat(const std::string& S, int N) {
  std::string R;
  R.reserve(S.size() * size_t(N));
  for (int I = 0; I < N; ++I) R += S;
  return R;
}

struct TCase {
  const char* Name;
  int Refs;  // chunks naming the one part
  const char* Part;
  std::string Content;
};

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> C = {
      {"1000_chunks_of_a_page_of_1000_paragraphs", 1000, "p.htm", Repeat("<p>x", 1000)},
      {"a_page_of_60000_paragraphs", 1, "p.htm", Repeat("<p>x", 60000)},
      {"an_rtf_part_of_60000_paragraphs", 1, "p.rtf",
       "{\\rtf1\\ansi " + Repeat("x\\par ", 60000) + "}"},
      {"40000_rows_under_60_cells_reaching_down", 1, "p.htm",
       "<table><tr>" + Repeat("<td rowspan=65534>c", 60) + Repeat("<tr><td>x", 40000) +
           "</table>"},
      // Few paragraphs, many items or characters, named by many chunks: every chunk counts
      // what its part brings (250,000 items, 8,000,000 characters in all). The time of the
      // cases of 16, 64 and 256 chunks of one part stays that of the bound, not of the count.
      {"14_chunks_of_200000_line_breaks", 14, "p.rtf",
       "{\\rtf1\\ansi x" + Repeat("\\line ", 200000) + "y\\par}"},
      {"14_chunks_of_60000_page_breaks", 14, "p.rtf",
       "{\\rtf1\\ansi x" + Repeat("\\page ", 60000) + "y\\par}"},
      {"4_chunks_of_1000000_bold_and_italic_runs", 4, "p.rtf",
       "{\\rtf1\\ansi " + Repeat("{\\b x}{\\i y}", 500000) + "\\par}"},
      {"16_chunks_of_a_1MB_paragraph", 16, "p.rtf",
       "{\\rtf1\\ansi " + Repeat("word ", 200000) + "\\par}"},
      {"64_chunks_of_a_1MB_paragraph", 64, "p.rtf",
       "{\\rtf1\\ansi " + Repeat("word ", 200000) + "\\par}"},
      {"256_chunks_of_a_1MB_paragraph", 256, "p.rtf",
       "{\\rtf1\\ansi " + Repeat("word ", 200000) + "\\par}"},
      {"16_chunks_of_a_web_page_of_100000_line_breaks", 16, "p.htm",
       "<p>" + Repeat("x<br>", 100000)},
      {"256_chunks_of_a_web_page_of_100000_line_breaks", 256, "p.htm",
       "<p>" + Repeat("x<br>", 100000)},
      // What each chunk makes beside its paragraphs, runs and breaks: the text of its
      // information (kept as the document's, never printed), the cells its rows define and
      // the entries of its colour table.
      {"20_chunks_of_6MB_of_information_text", 20, "p.rtf",
       "{\\rtf1\\ansi{\\info{\\title " + Repeat("title ", 1000000) + "}" +
           Repeat("info ", 200000) + "\\par}body\\par}"},
      {"4_chunks_of_50000_rows_of_64_defined_cells", 4, "p.rtf",
       "{\\rtf1\\ansi " +
           Repeat("\\trowd" + Repeat("\\cellx100", 64) + "\\intbl x\\cell\\row ", 50000) + "}"},
      {"20_chunks_of_300000_colours", 20, "p.rtf",
       "{\\rtf1\\ansi{\\colortbl;" + Repeat("\\red1\\green2\\blue3;", 300000) +
           "}x\\par}"},
  };
  return C;
}

int64_t ParagraphsIn(const TkvDocItem* I) {
  int64_t N = dynamic_cast<const TkvParagraph*>(I) ? 1 : 0;
  if (auto* Tb = dynamic_cast<const TkvTable*>(I))
    for (auto& Row : Tb->Rows)
      for (auto& Cell : Row->Cells)
        for (const TkvDocItem* C : Cell->DocItems) N += ParagraphsIn(C);
  return N;
}

// The model's items of an item: it and everything in it (runs, texts, breaks, cells).
int64_t ItemsIn(const TkvDocItem* I) {
  int64_t N = 1;
  if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
    for (const TkvDocItem* K : C->Items()) N += ItemsIn(K);
  if (auto* Tb = dynamic_cast<const TkvTable*>(I))
    for (auto& Row : Tb->Rows)
      for (auto& Cell : Row->Cells)
        for (const TkvDocItem* C : Cell->DocItems) N += ItemsIn(C);
  return N;
}

double PeakMiB() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return double(U.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_AltChunks(benchmark::State& State) {
  const TCase& C = Cases()[size_t(State.range(0))];
  State.SetLabel(C.Name);
  docxtest::TDocx D;
  D.Body = Repeat("<w:altChunk r:id=\"rIdH\"/>", C.Refs) +
           "<w:p><w:r><w:t>kept after</w:t></w:r></w:p>";
  D.Parts = {{"rIdH", "aFChunk", C.Part, C.Content}};
  SetReaderNotice([](const std::string&) {});
  int64_t Paragraphs = 0, Items = 0;
  for (auto _ : State) {
    std::vector<std::unique_ptr<TkvBorder>> Pool;
    const docxparse::TParsedBody P(D, Pool);
    Paragraphs = Items = 0;
    for (auto& I : P.Items) {
      Paragraphs += ParagraphsIn(I.get());
      Items += ItemsIn(I.get());
    }
    benchmark::DoNotOptimize(Paragraphs);
  }
  SetReaderNotice(nullptr);
  State.counters["paragraphs"] = double(Paragraphs);
  State.counters["items"] = double(Items);
  State.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_AltChunks)->DenseRange(0, 14)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Word layout: models of 300 and 3,000 pages (paragraphs, a numbered list, a long table,
// a footer with PAGE and NUMPAGES) laid out and written to PDF through the converter. The
// time per page at 3,000 pages should stay within 1.2x of that at 300 (layout is linear).
// A table cell of 30,000, 60,000 and 120,000 paragraphs is laid out alone for the same
// question, and one paragraph broken over 5,000, 10,000 and 20,000 pages (a model laid out
// into the page store, and an RTF file converted to PDF).
// The peer, LibreOffice converting the same 300-page content as Flat ODT, runs once in the
// same process run when soffice is installed and is reported as a counter.
//
// As whole processes (scripts/bench.sh's word-to-pdf rows, through bench/run_pair.py):
//   word_layout_bench word-to-pdf UNITS OUT.pdf  builds the model (UNITS x about 300 pages)
//                                             and converts it to OUT.pdf
//   word_layout_bench word-fodt UNITS OUT.fodt  writes the same content as Flat ODT
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "tests/convert/core/WordModelBuilder.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;

// About 300 pages' worth of content per unit.
void BuildContent(TWordModel& M, int32_t Units) {
  M.PageOfPagesFooter();
  M.DecimalList(1);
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

// One row of N cells of no width, each holding a sentence with a tab.
const std::u16string kNarrowText = u"The quick brown fox\tjumps over the lazy dog";
int32_t GNarrowCells = 0;

void BuildNarrowRow(TWordModel& M, int32_t N) {
  M.Para(u"Before the row");
  M.Table(1, std::vector<int32_t>(size_t(N), 0), [](int32_t, int32_t) { return kNarrowText; });
  M.Para(u"After the row");
}

class TBenchWordDocument;
int32_t GUnits = 1;

void Register() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  // The RTF reader too, for the long-paragraph file (the framework registers once).
  TkvHigherRegistrations Higher;
  Higher.RTFDocument = RegisterRTFReaderDocument;
  RegisterFrameworkDocuments(Higher);
  RegisterTestWordDocument();
  TestModels()["bench"] = [](TWordModel& M) { BuildContent(M, GUnits); };
  TestModels()["narrow"] = [](TWordModel& M) { BuildNarrowRow(M, GNarrowCells); };
}

// The folder of a bench's input: a test-model file naming the model to build.
std::string WriteModelInput(const char* Model, const char* Folder) {
  const std::string Dir = std::filesystem::temp_directory_path() / Folder;
  std::filesystem::create_directories(Dir);
  { std::ofstream(Dir + "/in.wordtest") << Model; }
  return Dir;
}

double PeakMiB() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return double(U.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_WordToPdf(benchmark::State& State) {
  Register();
  GUnits = static_cast<int32_t>(State.range(0));
  const std::string Dir = WriteModelInput("bench", "vellumo_word_bench");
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

// One table cell of N paragraphs running over many pages, laid out into the page store: the
// time per paragraph at 120,000 should stay within 1.2x of that at 30,000 (a page's work
// does not grow with what the cell still holds).
void BM_LongTableCell(benchmark::State& State) {
  const int32_t N = static_cast<int32_t>(State.range(0));
  int32_t Pages = 0;
  for (auto _ : State) {
    State.PauseTiming();
    TWordModel M;
    TkvTable* T = M.Table(
        1, {600}, [](int32_t, int32_t) { return std::u16string(); }, false);
    TkvTableCell* C = T->Rows[0]->Cells[0].get();
    for (int32_t I = 0; I < N; ++I)
      C->InsertItem(TWordModel::MakePara(u"Paragraph " + std::u16string(1, u'0' + I % 10)));
    M.AddTable(T);
    State.ResumeTiming();
    auto Store = M.LayoutIntoStore(1000000);
    Pages = Store->PageCount();
    State.PauseTiming();
    Store.reset();
    State.ResumeTiming();
  }
  State.counters["pages"] = Pages;
  State.counters["us_per_paragraph"] = benchmark::Counter(
      static_cast<double>(N) / 1e6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongTableCell)
    ->Arg(30000)
    ->Arg(60000)
    ->Arg(120000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One paragraph of N page breaks, each page a line of its own: laid out into the page store
// (Arg 0) or as an RTF file of N \page converted to PDF (Arg 1). The time per page at 20,000
// should stay within 1.2x of that at 5,000 (a page does not walk the paragraph from its
// start to find where it goes on).
void BM_LongParagraph(benchmark::State& State) {
  const int32_t N = static_cast<int32_t>(State.range(0));
  const bool Rtf = State.range(1) != 0;
  Register();
  State.SetLabel(Rtf ? "rtf_to_pdf" : "page_store");
  const std::string Dir = std::filesystem::temp_directory_path() / "vellumo_word_bench_para";
  if (Rtf) {
    std::filesystem::create_directories(Dir);
    std::ofstream F(Dir + "/in.rtf");
    F << "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 ";
    for (int32_t I = 0; I < N; ++I) F << "page " << I << (I + 1 < N ? "\\page " : "");
    F << "\\par}";
  }
  int32_t Pages = 0;
  for (auto _ : State) {
    if (Rtf) {
      TkvDocumentConverter C;
      auto Out = C.ConvertToFile(Dir + "/in.rtf", ".pdf", Dir, "out", "");
      benchmark::DoNotOptimize(Out);
      Pages = N;
      continue;
    }
    State.PauseTiming();
    TWordModel M;
    auto* P = new TkvParagraph();
    for (int32_t I = 0; I < N; ++I) {
      P->Add(TWordModel::Run(u"page " + std::u16string(1, u'0' + I % 10)));
      if (I + 1 < N) P->Add(TWordModel::Run(u"\f"));
    }
    M.Para(P);
    State.ResumeTiming();
    auto Store = M.LayoutIntoStore(1000000);
    Pages = Store->PageCount();
    State.PauseTiming();
    Store.reset();
    State.ResumeTiming();
  }
  State.counters["pages"] = Pages;
  State.counters["us_per_page"] = benchmark::Counter(
      static_cast<double>(Pages) / 1e6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongParagraph)
    ->ArgsProduct({{5000, 10000, 20000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One row of N hair-thin cells (grid columns of no width, as a table of thousands of columns
// scaled to the page gives), each holding a sentence with a tab, converted to PDF through
// the converter; then laid out once more to check that every character of every cell is on
// the pages (the benchmark fails otherwise). Time and peak memory should grow linearly from
// 5,000 to 20,000 cells and stay under 10 s and 800 MB (optimised build).
// The characters of the pages other than blanks and tabs.
size_t PrintedCharacters(TWordModel& M) {
  size_t N = 0;
  for (auto& P : M.Layout())
    for (TkvTextLine* L : Lines(*P))
      for (TkvDocItem* I : L->Items())
        if (auto* T = dynamic_cast<TkvTextitem*>(I))
          for (char16_t C : T->Text) N += C != u' ' && C != u'\t';
  return N;
}

void BM_NarrowCellRow(benchmark::State& State) {
  Register();
  GNarrowCells = static_cast<int32_t>(State.range(0));
  const std::string Dir = WriteModelInput("narrow", "vellumo_word_bench_narrow");
  for (auto _ : State) {
    TkvDocumentConverter C;
    auto Out = C.ConvertToFile(Dir + "/in.wordtest", ".pdf", Dir, "out", "");
    benchmark::DoNotOptimize(Out);
  }
  State.counters["peak_rss_mb"] = PeakMiB();
  State.counters["pdf_kb"] = double(std::filesystem::file_size(Dir + "/out.pdf")) / 1024.0;
  TWordModel M;
  BuildNarrowRow(M, GNarrowCells);
  size_t Want = 0;
  for (const std::u16string& S : {std::u16string(u"Before the row"), std::u16string(u"After the row")})
    for (char16_t Ch : S) Want += Ch != u' ';
  for (char16_t Ch : kNarrowText) Want += size_t(GNarrowCells) * (Ch != u' ' && Ch != u'\t');
  const size_t Got = PrintedCharacters(M);
  State.counters["characters"] = double(Got);
  if (Got != Want)
    State.SkipWithError(("characters lost: " + std::to_string(Got) + " of " + std::to_string(Want)).c_str());
}
BENCHMARK(BM_NarrowCellRow)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Hostile-size paragraphs and headers, one case a run (run each alone with
// --benchmark_filter for its own peak_MiB, the process's peak resident size):
//   0, 1: a paragraph of 25,000 / 100,000 runs, each ending in a page break, into the store;
//   2: an RTF file of one paragraph of 25,000 \page converted to PDF;
//   3: an RTF file of one paragraph of 200,000 \line converted to PDF;
//   4, 5: a header paragraph of 600 words with PAGE and NUMPAGES over 5,000 / 20,000 pages
//         (a paragraph of a page break each), into the store;
//   6, 7: as 3 with 50,000 / 100,000 \line (with 3, the growth with the number of lines);
//   8, 9: a paragraph of one QUOTE field whose result is 25,000 / 100,000 runs, each a
//         letter and a page break, into the store;
//   10, 11: a header of 10 centred paragraphs holding 1,000 PAGE and NUMPAGES fields (500
//         "N/M" pairs in a face whose figures differ in width) over 1,500 / 3,000 pages,
//         into the store;
//   12: a header of 3 right-aligned paragraphs of 282 such fields after tabs over 3,000
//         pages, into the store;
//   13, 14: an RTF file of one paragraph of 100,000 / 300,000 lines broken by \line at the
//         largest exact line height (\sl-2147483647\slmult0: a page a line) converted to PDF;
//   15, 16: the same as 100,000 / 300,000 paragraphs of one line each.
// Each should take well under 10 s and 800 MB, and grow linearly with its input.
void BM_HostileParagraphs(benchmark::State& State) {
  const int64_t Case = State.range(0);
  Register();
  static const char* const Names[] = {"paragraph_of_25000_page_breaks",
                                      "paragraph_of_100000_page_breaks",
                                      "rtf_25000_page_words",
                                      "rtf_200000_line_words",
                                      "header_600_words_page_fields_5000_pages",
                                      "header_600_words_page_fields_20000_pages",
                                      "rtf_50000_line_words",
                                      "rtf_100000_line_words",
                                      "field_result_of_25000_page_breaks",
                                      "field_result_of_100000_page_breaks",
                                      "header_1000_page_fields_1500_pages",
                                      "header_1000_page_fields_3000_pages",
                                      "header_right_282_page_fields_tabs_3000_pages",
                                      "rtf_100000_exact_lines_of_extreme_height",
                                      "rtf_300000_exact_lines_of_extreme_height",
                                      "rtf_100000_exact_paragraphs_of_extreme_height",
                                      "rtf_300000_exact_paragraphs_of_extreme_height"};
  State.SetLabel(Names[Case]);
  const std::string Dir = std::filesystem::temp_directory_path() / "vellumo_word_bench_hostile";
  const bool Exact = Case >= 13 && Case <= 16;
  const bool Rtf = Case == 2 || Case == 3 || Case == 6 || Case == 7 || Exact;
  if (Exact) {
    std::filesystem::create_directories(Dir);
    std::ofstream F(Dir + "/in.rtf");
    const int32_t N = Case == 13 || Case == 15 ? 100000 : 300000;
    F << "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 ";
    if (Case <= 14) {
      F << "\\pard\\sl-2147483647\\slmult0 ";
      for (int32_t I = 0; I < N; ++I) F << "a\\line ";
      F << "\\par}";
    } else {
      for (int32_t I = 0; I < N; ++I) F << "\\pard\\sl-2147483647\\slmult0 a\\par ";
      F << "}";
    }
  } else if (Rtf) {
    std::filesystem::create_directories(Dir);
    std::ofstream F(Dir + "/in.rtf");
    F << "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 ";
    const int32_t N = Case == 2 ? 25000 : Case == 6 ? 50000 : Case == 7 ? 100000 : 200000;
    for (int32_t I = 0; I < N; ++I) F << "x" << (Case == 2 ? "\\page " : "\\line ");
    F << "y\\par}";
  }
  int32_t Pages = 0;
  for (auto _ : State) {
    if (Rtf) {
      TkvDocumentConverter C;
      auto Out = C.ConvertToFile(Dir + "/in.rtf", ".pdf", Dir, "out", "");
      benchmark::DoNotOptimize(Out);
      continue;
    }
    State.PauseTiming();
    TWordModel M;
    if (Case <= 1) {
      const int32_t N = Case == 0 ? 25000 : 100000;
      auto* P = new TkvParagraph();
      for (int32_t I = 0; I < N; ++I) P->Add(TWordModel::Run(I + 1 < N ? u"page\f" : u"page"));
      M.Para(P);
    } else if (Case == 8 || Case == 9) {
      const int32_t N = Case == 8 ? 25000 : 100000;
      std::vector<TkvRun*> Result;
      for (int32_t I = 0; I < N; ++I)
        Result.push_back(TWordModel::Run(std::u16string(1, char16_t(u'a' + I % 26)) +
                                         (I + 1 < N ? u"\f" : u"")));
      auto Code = std::make_unique<TkvFieldCode>();
      Code->SetCode(u"QUOTE \"letters\"");
      M.Para(TWordModel::MakePara(
          {TkvWordHelperFunctions::GetField(nullptr, std::move(Code), std::move(Result), false)
               .release()}));
    } else if (Case == 12) {
      TRunStyle St;
      St.Font = "Caladea";
      for (int32_t K = 0; K < 3; ++K) {
        auto* P = new TkvParagraph();
        for (int32_t I = 0; I < 47; ++I) {
          P->Add(TWordModel::Run(u"p.\t", St));
          P->Add(TWordModel::Field(u"PAGE", St));
          P->Add(TWordModel::Run(u" ", St));
          P->Add(TWordModel::Field(u"NUMPAGES", St));
          P->Add(TWordModel::Run(u" ", St));
        }
        P->ParagraphProperties->SetHAlignment(haRight);
        M.AddTo(M.Section()->DefaultPageHeader.get(), P);
      }
      for (int32_t I = 0; I < 3000; ++I) M.Para(I + 1 < 3000 ? u"body\f" : u"body");
    } else if (Case == 10 || Case == 11) {
      for (int32_t K = 0; K < 10; ++K) {
        auto* P = new TkvParagraph();
        // Caladea's figures differ in width, as Roman numerals do: the numbers of most
        // pages measure differently from those of the page before.
        TRunStyle St;
        St.Font = "Caladea";
        for (int32_t I = 0; I < 50; ++I) {
          P->Add(TWordModel::Field(u"PAGE", St));
          P->Add(TWordModel::Run(u"/", St));
          P->Add(TWordModel::Field(u"NUMPAGES", St));
          P->Add(TWordModel::Run(u" ", St));
        }
        P->ParagraphProperties->SetHAlignment(haCenter);
        M.AddTo(M.Section()->DefaultPageHeader.get(), P);
      }
      const int32_t N = Case == 10 ? 1500 : 3000;
      for (int32_t I = 0; I < N; ++I) M.Para(I + 1 < N ? u"body\f" : u"body");
    } else {
      std::u16string Words;
      for (int32_t I = 0; I < 600; ++I) Words += u"word ";
      M.AddTo(M.Section()->DefaultPageHeader.get(),
              TWordModel::MakePara({TWordModel::Run(Words), TWordModel::Field(u"PAGE"),
                                    TWordModel::Run(u" of "), TWordModel::Field(u"NUMPAGES")}));
      const int32_t N = Case == 4 ? 5000 : 20000;
      for (int32_t I = 0; I < N; ++I) M.Para(I + 1 < N ? u"body\f" : u"body");
    }
    State.ResumeTiming();
    auto Store = M.LayoutIntoStore(1000000);
    Pages = Store->PageCount();
    State.PauseTiming();
    Store.reset();
    State.ResumeTiming();
  }
  if (Pages) State.counters["pages"] = Pages;
  State.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_HostileParagraphs)->DenseRange(0, 16)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same content as Flat ODT: Letter pages with 1-inch margins, Liberation Sans 12, 6 pt
// after each paragraph, every tenth paragraph numbered ("1." with a half-inch indent and a
// quarter-inch hanging number), every third justified, a footer "Page N of M", and per
// unit the 600-row table of three columns of 200, 200 and 224 pixels.
void WriteFodt(const std::string& FileName, int32_t Units) {
  std::ofstream F(FileName);
  F << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Liberation Sans" svg:font-family="Liberation Sans" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/></office:font-face-decls>
<office:styles><style:default-style style:family="paragraph"><style:text-properties style:font-name="Liberation Sans" fo:font-size="12pt"/></style:default-style></office:styles>
<office:automatic-styles>
<style:page-layout style:name="L"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in" fo:margin-top="1in" fo:margin-bottom="0.5in" fo:margin-left="1in" fo:margin-right="1in"/><style:footer-style><style:header-footer-properties fo:min-height="0.5in"/></style:footer-style></style:page-layout>
<style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="6pt"/></style:style>
<style:style style:name="J" style:family="paragraph"><style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="6pt" fo:text-align="justify"/></style:style>
<style:style style:name="C" style:family="paragraph"><style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="0in"/></style:style>
<style:style style:name="T" style:family="table"><style:table-properties style:width="6.5in" table:align="left"/></style:style>
<style:style style:name="T.A" style:family="table-column"><style:table-column-properties style:column-width="2.0833in"/></style:style>
<style:style style:name="T.C" style:family="table-column"><style:table-column-properties style:column-width="2.3333in"/></style:style>
<style:style style:name="T.X" style:family="table-cell"><style:table-cell-properties fo:border="0.75pt solid #000000" fo:padding="0in"/></style:style>
<text:list-style style:name="N"><text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1"><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.5in" fo:text-indent="-0.25in" fo:margin-left="0.5in"/></style:list-level-properties></text:list-level-style-number></text:list-style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="L"><style:footer><text:p>Page <text:page-number text:select-page="current"/> of <text:page-count/></text:p></style:footer></style:master-page></office:master-styles>
<office:body><office:text>
)";
  const char* Text =
      "The quick brown fox jumps over the lazy dog while the farmer watches from the porch, "
      "and the grocer packs five dozen liquor jugs for his patient assistant before noon.";
  for (int32_t U = 0; U < Units; ++U) {
    for (int I = 0; I < 4800; ++I) {
      const char* Style = I % 3 == 0 ? "J" : "P";
      if (I % 10 == 0)
        F << "<text:list text:style-name=\"N\""
          << (I > 0 || U > 0 ? " text:continue-numbering=\"true\"" : "")
          << "><text:list-item><text:p text:style-name=\"" << Style << "\">" << Text
          << "</text:p></text:list-item></text:list>\n";
      else
        F << "<text:p text:style-name=\"" << Style << "\">" << Text << "</text:p>\n";
    }
    F << "<table:table table:style-name=\"T\"><table:table-column table:style-name=\"T.A\" "
         "table:number-columns-repeated=\"2\"/><table:table-column table:style-name=\"T.C\"/>";
    for (int R = 0; R < 600; ++R) {
      F << "<table:table-row>";
      for (int C = 0; C < 3; ++C)
        F << "<table:table-cell table:style-name=\"T.X\"><text:p text:style-name=\"C\">Row "
          << R % 10 << " column " << char('A' + C) << "</text:p></table:table-cell>";
      F << "</table:table-row>";
    }
    F << "</table:table>\n";
  }
  F << "</office:text></office:body></office:document>\n";
}

void BM_PeerLibreOffice300(benchmark::State& State) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    State.SkipWithError("soffice not installed");
    return;
  }
  const std::string Dir = std::filesystem::temp_directory_path() / "vellumo_word_bench_peer";
  std::filesystem::create_directories(Dir);
  WriteFodt(Dir + "/in.fodt", 1);
  const std::string Cmd = "cd " + Dir + " && soffice -env:UserInstallation=file://" + Dir +
                          "/profile --headless --convert-to pdf in.fodt >/dev/null 2>&1";
  std::system(Cmd.c_str());  // first start writes the profile; not timed
  for (auto _ : State) std::system(Cmd.c_str());
}
BENCHMARK(BM_PeerLibreOffice300)->Unit(benchmark::kMillisecond)->Iterations(1);

// One conversion as a whole process: the model is built, laid out and written to PDF.
int Convert(int32_t Units, const std::string& Out) {
  Register();
  GUnits = Units;
  const std::filesystem::path Target = std::filesystem::absolute(Out);
  const std::string Dir = Target.parent_path();
  const std::string In = Dir + "/in.wordtest";
  { std::ofstream(In) << "bench"; }
  TkvDocumentConverter C;
  C.ConvertToFile(In, ".pdf", Dir, Target.stem(), "");
  std::filesystem::remove(In);
  return std::filesystem::exists(Target) && std::filesystem::file_size(Target) > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string Mode = argc > 1 ? argv[1] : "";
  if ((Mode == "word-to-pdf" || Mode == "word-fodt") && argc == 4) {
    const int32_t Units = std::atoi(argv[2]);
    if (Units < 1 || Units > 100) {
      std::cerr << "UNITS must be 1 to 100\n";
      return 2;
    }
    try {
      if (Mode == "word-fodt") {
        WriteFodt(argv[3], Units);
        return 0;
      }
      return Convert(Units, argv[3]);
    } catch (const std::exception& E) {
      std::cerr << E.what() << "\n";
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

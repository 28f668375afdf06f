// Filling a large form: load a file of 60 pages with 40 text fields and 10
// check boxes each (3 000 fields), set a value on every field, save the whole
// file; beside `qpdf in.pdf out.pdf` rewriting the same file. The form is made
// once per run with the kit's own field writer.
// Figures: "fill_save" is our load, fill of every field (with the rebuilt
// appearances) and full save, in process; "qpdf_rewrite" is qpdf as a process
// copying the file; the counter "fields" gives the number of fields filled.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "pdf/text/PDFieldFontServices.h"

using namespace vellumo;

namespace {

constexpr int kPages = 60, kTexts = 40, kBoxes = 10;

std::string TempFile(const char* Name) {
  return "/tmp/vellumo_forms_bench_" + std::to_string(getpid()) + "_" + Name;
}

void Save(TkvPDDocument& Doc, const std::string& File) {
  TkvPDSaveFlags F;
  F.Full = true;
  Doc.SaveDocument(File, F);
}

const std::string& FormFile() {
  static const std::string Path = [] {
    kvRegisterFieldFonts();
    const std::string Out = TempFile("form.pdf");
    TkvPDDocument Doc;
    Doc.NewDocument(0, 0, 612, 792);
    for (int P = 2; P <= kPages; ++P) Doc.CreatePage(P - 1, 0, 0, 612, 792);
    for (int P = 1; P <= kPages; ++P) {
      for (int I = 0; I < kTexts; ++I) {
        TkvPDFormTextField F;
        F.SetFieldName("t" + std::to_string(P) + "_" + std::to_string(I));
        F.GetRect()->SetValues(30 + (I % 2) * 280, 20 + (I / 2) * 18, 290 + (I % 2) * 280,
                               36 + (I / 2) * 18);
        Doc.AddFormField(&F, P);
      }
      for (int I = 0; I < kBoxes; ++I) {
        TkvPDFormCheckBox F;
        F.SetFieldName("c" + std::to_string(P) + "_" + std::to_string(I));
        F.GetRect()->SetValues(30 + I * 20, 400, 44 + I * 20, 414);
        Doc.AddFormField(&F, P);
      }
    }
    Save(Doc, Out);
    return Out;
  }();
  return Path;
}

void FillSave(benchmark::State& State) {
  const std::string& In = FormFile();
  const std::string Out = TempFile("filled.pdf");
  int64_t Fields = 0;
  for (auto _ : State) {
    TkvPDDocument Doc;
    Doc.LoadDocument(In);
    Fields = 0;
    for (TkvPDFormField* F : std::vector<TkvPDFormField*>(Doc.GetCatalog()->GetForm()->GetFormFields())) {
      if (F->GetFormFieldType() == ftCheckBox)
        F->SetValue(u"Yes");
      else
        F->SetValue(u"Filled value " + std::u16string(1, char16_t(u'A' + Fields % 26)));
      ++Fields;
    }
    Save(Doc, Out);
  }
  State.counters["fields"] = static_cast<double>(Fields);
  std::remove(Out.c_str());
}

void QpdfRewrite(benchmark::State& State) {
  const std::string& In = FormFile();
  const std::string Out = TempFile("qpdf.pdf");
  const std::string Cmd = "qpdf '" + In + "' '" + Out + "'";
  for (auto _ : State)
    if (std::system(Cmd.c_str()) != 0) State.SkipWithError("qpdf failed");
  std::remove(Out.c_str());
}

BENCHMARK(FillSave)->Name("fill_save")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(QpdfRewrite)->Name("qpdf_rewrite")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

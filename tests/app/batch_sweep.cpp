// batch_sweep: one batch operation over one input, run as the program runs it (TBatchRun over
// a headless host, without the window's pauses), for scripts/batch-sweep.sh.
//
//   batch_sweep OP OUTDIR INPUT [PASSWORD [EXTRA]]
//
// OP is one of images, text, imgx, split, merge, rotate, crop, extract, remove, wmtext,
// wmimage, encrypt, decrypt, protect, metadata, sign, word (PDF to Word), topdf (Word, RTF,
// TXT or HTML to PDF). images writes JPEG at 50 dpi; images:FORMAT[:DPI] writes FORMAT
// (jpeg, bmp, emf, tiff or mtiff, the page's choices in order) at DPI (default 50). PASSWORD
// answers the first password prompt (none: the prompt is cancelled). EXTRA is the second input of
// merge, the picture of wmimage and the PFX file of sign (its password is "sweep").
//
// With SWEEP_PAGES set in the environment, remove and extract take it as their page range
// and split splits at it as a list of pages.
//
// The log goes to standard output, each red piece on a line of its own starting "RED: ";
// the last line is "VERDICT: ok" or "VERDICT: errors". The exit code is 0 when the run
// reported no error, 1 when it did, 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/BatchHost.h"
#include "app/core/BatchRun.h"

using namespace vellumo;
using namespace vellumo::app;

namespace {

class TSweepHost : public TBatchHost {
 public:
  std::string Password;
  bool HavePassword = false;
  int Prompts = 0;

  void LogClear() override {}
  void LogShow() override {}
  void LogClose() override {}
  void LogWrite(const std::string& Text, app::TColor Color, bool) override {
    if (Color == app::clRed)
      std::printf("\nRED: %s\n", Text.c_str());
    else
      std::fputs(Text.c_str(), stdout);
  }
  void LogSetStatus(const std::string&, app::TColor) override {}
  void SetBusy(bool) override {}
  bool AskPassword(const std::string& FileName, std::string& Typed) override {
    ++Prompts;
    std::printf("\nPROMPT: password of %s\n", FileName.c_str());
    // One answer: a second prompt means the password was refused.
    if (!HavePassword || Prompts > 1) return false;
    Typed = Password;
    return true;
  }
  bool AskYesNo(const std::string& Text) override {
    std::printf("\nQUESTION: %s\n", Text.c_str());
    return true;
  }
  void ShowMessage(const std::string& Text, TMessageKind) override {
    std::printf("\nMESSAGE: %s\n", Text.c_str());
  }
  void Pause(int) override {}
  void ProcessMessages() override {}
  std::string TimeText() override { return "t"; }
  void OpenFolder(const std::string&) override {}
};

int Usage() {
  std::fputs("usage: batch_sweep OP OUTDIR INPUT [PASSWORD [EXTRA]]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string Op = argv[1], OutDir = argv[2], Input = argv[3];
  const std::string Extra = argc > 5 ? argv[5] : "";
  TSweepHost Host;
  if (argc > 4) {
    Host.Password = argv[4];
    Host.HavePassword = true;
  }
  TTranslationTable Table;
  TOutputState Output;
  Output.OutputFolder = OutDir;
  Output.AskBeforeOverwriting = false;
  Output.Host = &Host;
  TkvPDFDocument Doc;
  TBatchRun Run(Host, Table, Output, Doc);
  Run.SetPauses(0, 0, 0);
  Doc.OnPassword = [&Run](TkvObject* S, std::string& Pw, bool& C, int32_t T) {
    Run.PasswordEvent(S, Pw, C, T);
  };
  TBatchOptions O;
  O.OpenOutputFolder = false;
  O.Prefix = "new_";
  std::vector<std::string> Files = {Input};
  if (Op == "images" || Op.rfind("images:", 0) == 0) {
    O.Page = pgPDFToImages;
    O.PiFormat = 0;
    O.PiDPI = 50;
    if (Op.size() > 7) {
      static const char* const kFormats[] = {"jpeg", "bmp", "emf", "tiff", "mtiff"};
      const std::string Choice = Op.substr(7);
      const size_t Colon = Choice.find(':');
      const std::string Format = Choice.substr(0, Colon);
      O.PiFormat = -1;
      for (int I = 0; I < 5; ++I)
        if (Format == kFormats[I]) O.PiFormat = I;
      if (O.PiFormat < 0) return Usage();
      if (Colon != std::string::npos) O.PiDPI = std::atoi(Choice.c_str() + Colon + 1);
      if (O.PiDPI <= 0) return Usage();
    }
  } else if (Op == "text") {
    O.Page = pgExtractContent;
    O.ContentImages = false;
  } else if (Op == "imgx") {
    O.Page = pgExtractImages;
  } else if (Op == "split") {
    O.Page = pgSplitPDF;
    O.SplitChoice = scEqualParts;
    O.SplitParts = 2;
  } else if (Op == "merge") {
    O.Page = pgMergePDF;
    if (!Extra.empty()) Files.push_back(Extra);
  } else if (Op == "rotate") {
    O.Page = pgRotate;
    O.RotateAngleIndex = 0;
  } else if (Op == "crop") {
    O.Page = pgCrop;
    O.PageUnits = 1;
    O.CropX = 10;
    O.CropY = 10;
    O.CropWidth = 300;
    O.CropHeight = 300;
  } else if (Op == "extract") {
    O.Page = pgExtractPages;
    O.ExtractOnlyPages = true;
    O.ExtractPages = "1-2";
    O.ExtractMerge = true;
  } else if (Op == "remove") {
    O.Page = pgRemovePages;
    O.RemovePages = "1";
  } else if (Op == "wmtext" || Op == "wmimage") {
    O.Page = pgWatermark;
    O.WatermarkImage = Op == "wmimage";
    O.WatermarkText = u"SWEEP MARK";
    O.WatermarkImageFile = Extra;
    O.WatermarkPosition = 5;
  } else if (Op == "encrypt") {
    O.Page = pgEncrypt;
    O.OwnerPassword = "sweepowner";
    O.UserPassword = "sweepuser";
    O.Permissions[0] = true;  // print
  } else if (Op == "decrypt") {
    O.Page = pgDecrypt;
  } else if (Op == "protect") {
    O.Page = pgProtect;
  } else if (Op == "metadata") {
    O.Page = pgMetadata;
    O.Title = u"Sweep title";
    O.Author = u"Sweep author";
  } else if (Op == "sign") {
    O.Page = pgSign;
    O.PfxFile = Extra;
    O.PfxPassword = "sweep";
    O.SignReason = u"Sweep";
  } else if (Op == "word") {
    O.Page = pgPDFToWord;
    // The page's "Password:" box: PDF to Word asks no question.
    O.PdfWordUsePassword = Host.HavePassword;
    O.PdfWordPassword = Host.Password;
  } else if (Op == "topdf") {
    const std::string L = Input.size() >= 5 ? Input.substr(Input.size() - 5) : Input;
    O.Page = L.find(".htm") != std::string::npos ? pgHTMLToPDF : pgWordToPDF;
  } else {
    return Usage();
  }
  if (const char* Pages = std::getenv("SWEEP_PAGES")) {
    O.RemovePages = O.ExtractPages = O.SplitList = Pages;
    O.SplitChoice = scListedPages;
  }
  const bool Ok = Run.Run(Files, O);
  std::printf("\nVERDICT: %s\n", Ok ? "ok" : "errors");
  std::fflush(stdout);
  return Ok ? 0 : 1;
}

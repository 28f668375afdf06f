#include "app/core/BatchRun.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <unordered_set>

#include "app/core/ChildProcess.h"
#include "app/core/MetadataDates.h"
#include "app/core/OptimizerGuard.h"
#include "app/core/RtfToPdf.h"
#include "app/core/SheetExport.h"
#include "convert/analysis/kvPdfToWord.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "export/kvImagesToPdf.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "html/viewer/HtmlPane.h"
#include "pdf/components/kvXMPDocInfo.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/page/draw/PDImageData.h"
#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/ReaderNotes.h"

namespace vellumo::app {

namespace fs = std::filesystem;

namespace {

// The framework's document classes, with the Word readers of the higher libraries.
void RegisterConverterDocuments() {
  kvconv::TkvHigherRegistrations Higher;
  Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
  Higher.RTFDocument = kvconv::RegisterRTFReaderDocument;
  Higher.WordBinaryDocuments = kvconv::RegisterDOCDocuments;
  kvconv::RegisterFrameworkDocuments(Higher);
}

const char* const kTitles[kOperationPageCount] = {
    "PDF to Images", "Images to PDF", "Extract Content", "Extract Images", "PDF to Word",
    "Word to PDF",   "Merge",         "Rotate Pages",    "Crop Pages",     "Extract Pages",
    "Remove Pages",  "Watermark",     "Encrypt",         "Decrypt",        "Change Metadata",
    "Sign",          "Protect PDF",   "Merge PDF",       "Split PDF",      "HTML to PDF",
    "Excel to PDF"};

std::string FileNamePart(const std::string& Path) { return fs::path(Path).filename().string(); }

std::string LowerExt(const std::string& Path) {
  std::string E = fs::path(Path).extension().string();
  for (char& C : E) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return E;
}

bool IsBlank(const std::string& S) {
  return std::all_of(S.begin(), S.end(),
                     [](char C) { return std::isspace(static_cast<unsigned char>(C)); });
}

const char* Message(const std::exception& E) { return E.what(); }

// Whether the loaded document carries a signature. A signature is a form field: a document
// without a form has none, and its pages (whose widgets the full answer walks) are not read.
// The form's own field list counts too: a signature whose widget's page was removed is on
// no page, and is still the document's.
bool IsSigned(TkvPDFDocument& Doc) {
  const TkvPDDocument* D = Doc.GetPDDocument();
  const TkvPDCatalog* Catalog = D ? D->GetCatalog() : nullptr;
  if (const TkvPDDictionary* Root = Catalog ? Catalog->GetRoot() : nullptr) {
    const TkvPDBaseObject* Form = Root->LookUp("AcroForm");
    if (!Form || !Form->IsDict()) return false;
  }
  if (Doc.GetIsLoaded() && D && D->GetBaseDoc() && kvHasSignedField(*D->GetBaseDoc()))
    return true;
  return Doc.GetIsDocumentSigned();
}

// Whether the PDF file carries a signature; false where it cannot be read without a password.
bool FileIsSigned(const std::string& Path) {
  try {
    TkvPDFDocument D;
    return D.LoadFromFile(Path, "") && IsSigned(D);
  } catch (const std::exception&) {
    return false;
  }
}

// The text with its first "%s" replaced by Arg.
std::string Format1(std::string Text, const std::string& Arg) {
  const size_t At = Text.find("%s");
  if (At != std::string::npos) Text.replace(At, 2, Arg);
  return Text;
}

}  // namespace

const char* OperationPageTitle(int Page) {
  return Page >= 1 && Page <= kOperationPageCount ? kTitles[Page - 1] : "";
}

bool OperationAvailable(int Page) {
  switch (Page) {
    case pgPDFToImages:
    case pgProtect:
    case pgSplitMerge:
    case pgRotate:
    case pgCrop:
    case pgExtractPages:
    case pgRemovePages:
    case pgEncrypt:
    case pgDecrypt:
    case pgMetadata:
    case pgWatermark:
    case pgSign:
    case pgMergePDF:
    case pgSplitPDF:
    case pgImagesToPDF:
    case pgHTMLToPDF:
    case pgExtractContent:
    case pgExtractImages:
    case pgWordToPDF:
    case pgExcelToPDF:
    case pgPDFToWord:
      return true;
    default:
      return false;
  }
}

const char* NotAvailableText() { return "This operation is not available in this version."; }

void TBatchRun::Write(const std::string& Text, TColor Color, bool Bold) {
  FHost.LogWrite(Text, Color, Bold);
}

void TBatchRun::Stamp() { Write(FHost.TimeText() + " - ", clNavy); }

void TBatchRun::PasswordEvent(TkvObject* Sender, std::string& Password, bool& Continue, int32_t) {
  std::string Name = FCurrentInput;
  if (auto* D = dynamic_cast<TkvCustomPDFDocument*>(Sender); D && !D->GetFileName().empty())
    Name = D->GetFileName();
  std::string Typed;
  if (FHost.AskPassword(FileNamePart(Name), Typed)) {
    Password = Typed;
    Continue = true;
  } else {
    Continue = false;
  }
}

bool TBatchRun::Run(const std::vector<std::string>& FileList, const TBatchOptions& O) {
  // 1. The log window.
  FHost.LogClear();
  FHost.LogShow();
  FHost.LogSetStatus("  " + T("Operation in progress. Please wait..."), clWindowText);
  // 2.
  FPrefix = O.Prefix;
  FBusy = true;
  FHost.SetBusy(true);
  FError = false;
  // 3.
  Write(T("Starting the process.") + "\n", clBlue);
  // 4.
  std::vector<std::string> Inputs;
  FOutput.OutputList.clear();
  try {
    // 5. Inputs that fit the page in view.
    if (O.ModificationSection) {
      std::error_code Ec;
      if (!fs::is_regular_file(O.ChosenFile, Ec)) {
        FHost.ShowMessage(T("Choose PDF from the combo. It contains a list of processed files."),
                          TMessageKind::Warning);
        Finish(true);
        return false;
      }
      Inputs.push_back(O.ChosenFile);
    } else {
      for (const std::string& Path : FileList) {
        if (IsBlank(Path)) continue;
        const std::string E = LowerExt(Path);
        bool Take;
        if (E == ".doc" || E == ".docx" || E == ".rtf" || E == ".txt")
          Take = O.Page == pgWordToPDF;
        else if (E == ".pdf")
          Take = O.Page != pgImagesToPDF && O.Page != pgWordToPDF && O.Page != pgHTMLToPDF &&
                 O.Page != pgExcelToPDF;
        else if (E == ".xls" || E == ".xlsx" || E == ".xlsm")
          Take = O.Page == pgExcelToPDF;
        else if (E == ".html" || E == ".htm")
          Take = O.Page == pgHTMLToPDF;
        else
          Take = O.Page == pgImagesToPDF;
        if (Take) Inputs.push_back(Path);
      }
      if (Inputs.empty()) {
        FHost.ShowMessage(T("You did not added any files. Cannot start conversion."),
                          TMessageKind::Information);
        Finish(true);
        FHost.ShowFirstSection();
        return false;
      }
    }
    // 6. The number of files this run works on.
    if (O.ModificationSection)
      Write(T("Input files:") + "1\n", clWindowText);
    else
      Write(T("Input files:") + " " + std::to_string(Inputs.size()) + "\n", clWindowText);
    // 7.
    Write(T("Output directory:") + " " + FOutput.OutputFolder + "\n\n", clWindowText);
    // 8.
    const bool Merge =
        O.Page == pgMergePDF || (O.Page == pgSplitMerge && O.SplitMergeChoice == scMerge);
    if (Merge) {
      RunMerge(Inputs, O);
    } else if (O.Page == pgImagesToPDF) {
      RunImagesToPdf(Inputs, O);
    } else if (O.Page == pgHTMLToPDF) {
      RunHtmlToPdf(Inputs, O);
    } else if (O.Page == pgWordToPDF) {
      RunWordToPdf(Inputs, O);
    } else if (O.Page == pgExcelToPDF) {
      RunExcelToPdf(Inputs, O);
    } else if (O.Page == pgPDFToWord) {
      RunPdfToWord(Inputs, O);
    } else {
      RunPdfLoop(Inputs, O);
    }
  } catch (const std::exception& E) {
    // Whatever escapes still ends the run, so the windows are never left disabled.
    Write(T("Error: cannot process.") + " " + Message(E) + "\n", clRed);
    FError = true;
  }
  // 9.
  try {
    FinalOptimization();
  } catch (const std::exception& E) {
    Write("\n" + T("Error: cannot process.") + " " + Message(E) + "\n", clRed);
    FError = true;
  }
  // 10. End status.
  if (FError) {
    FHost.LogSetStatus("  " + T("Process finished with errors.") + T("Check out the log."), clRed);
    Write("\n\n", clWindowText);
    Stamp();
    Write(T("Process finished with errors."), clRed, true);
  } else {
    Write("\n\n", clWindowText);
    Stamp();
    Write(T("Successfully complete."), clGreen, true);
    FHost.LogSetStatus("  " + T("Successfully complete."), clWindowText);
    if (O.OpenOutputFolder) {
      // The log closes only once the folder is shown: a folder that cannot be opened
      // (no file manager, no xdg-open) leaves the log open with a line that says so.
      std::string Problem;
      if (FHost.TryOpenFolder(FOutput.OutputFolder, Problem)) {
        FHost.LogClose();
      } else {
        Write("\n" + T("The output folder could not be opened:") + " " + FOutput.OutputFolder +
                  (Problem.empty() ? std::string() : " (" + Problem + ")") + "\n",
              clWindowText);
      }
    }
  }
  Finish(false);
  return !FError;
}

void TBatchRun::Finish(bool Ended) {
  FDoc.Reset();
  FBusy = false;
  FHost.SetBusy(false);
  if (Ended) FHost.LogClose();
}

void TBatchRun::RunMerge(const std::vector<std::string>& Inputs, const TBatchOptions&) {
  try {
    const TMergeResult Merged =
        MergeDocumentsToFile(FOutput, FDoc, Inputs, FPrefix + "merged" + ".pdf");
    // The merged file carries no password: the user learns which protection it lost.
    for (const std::string& F : Merged.Unprotected)
      Write(" " + Format1(T("The merged file is written without the password protection of %s."),
                          FileNamePart(F)) +
                "\n",
            clBlue);
    // The merged file is a new document: the signatures of its inputs do not cover it.
    for (const std::string& F : Inputs)
      if (FileIsSigned(F)) {
        Stamp();
        Write(T("Warning:") + " " +
                  Format1(T("The signature of %s is not kept in the written file."),
                          FileNamePart(F)) +
                  "\n",
              clBlue);
      }
    // What of each input the merged file is written without.
    for (const TMergeResult::TNotKept& N : Merged.NotKept) {
      std::string Parts;
      for (size_t I = 0; I < N.Parts.size(); ++I)
        Parts += (I == 0                    ? ""
                  : I + 1 == N.Parts.size() ? " " + T("and") + " "
                                            : ", ") +
                 T(N.Parts[I]);
      Stamp();
      Write(T("Warning:") + " " +
                Format1(Format1(T("The merged file is written without the %s of %s."), Parts),
                        FileNamePart(N.File)) +
                "\n",
            clBlue);
    }
  } catch (const std::exception& E) {
    // A failed merge ends the run: the error is shown, and the log says so, naming the
    // input that could not be loaded (the last one the merge took up) so that the user can
    // find it in a long list.
    std::string What = Message(E);
    const std::vector<TkvCustomPDFDocument*> Taken = FDoc.GetMergedDocuments();
    if (!Taken.empty() && Taken.size() <= Inputs.size() && !Taken.back()->GetIsLoaded())
      What = FileNamePart(Inputs[Taken.size() - 1]) + ": " + What;
    FHost.ShowMessage(What, TMessageKind::Error);
    Stamp();
    Write(T("Error: cannot process.") + " " + What + "\n", clRed);
    FError = true;
  }
  FDoc.Reset();
}

void TBatchRun::RunImagesToPdf(const std::vector<std::string>& Inputs, const TBatchOptions& O) {
  kvexport::TkvImagesToPdfSettings Settings;
  Settings.JPEGQuality = static_cast<uint8_t>(std::clamp(O.ImagesQuality, 1, 100));
  // Below 100 % pictures are stored as JPEG at that quality; at 100 % losslessly.
  Settings.OutputImageFormat = Settings.JPEGQuality < 100 ? kvexport::ifJPEG : kvexport::ifBMP;
  static const TPixelFormat Depths[] = {pfDevice, pf1bit,  pf4bit,  pf8bit,
                                        pf15bit,  pf16bit, pf24bit, pf32bit};
  Settings.PixelFormat = Depths[std::clamp(O.ImagesColorDepth, 0, 7)];
  // The list reads "1 column", "1 page", "2 columns": each entry gives the layout it names
  // (one column 1, single page 0, two columns 2).
  static const int Layouts[] = {1, 0, 2};
  Settings.PageLayout = Layouts[std::clamp(O.ImagesPageLayout, 0, 2)];
  Settings.Slideshow = O.ImagesSlideshow;
  Settings.SlideDuration = std::max(1, O.ImagesDuration);
  // A picture that cannot be read gets its red line and the others are written; one
  // written only in part says so in red too (the run then ends with errors); notes are
  // blue. The JPEG note is given once a run.
  bool ToldJpeg = false;
  int Refused = 0;  // pictures refused in the current call
  Settings.OnNote = [&](kvexport::TkvImagesToPdfNote Kind, const std::string& Text) {
    if (Kind == kvexport::inError) ++Refused;
    if (Kind == kvexport::inNote) {
      if (ToldJpeg) return;
      ToldJpeg = true;
    }
    Stamp();
    if (Kind == kvexport::inError)
      Write(T("Error: cannot process.") + " " + Text + "\n", clRed);
    else
      Write(Text + "\n", Kind == kvexport::inWarning ? clRed : clBlue);
    if (Kind != kvexport::inNote) FError = true;
    FHost.ProcessMessages();
  };
  auto Convert = [&](const std::vector<std::string>& Files, const std::string& Path) {
    Refused = 0;
    try {
      kvexport::ConvertImagesToPdf(Files, Path, Settings);
    } catch (const std::exception& E) {
      // No file written (the engine leaves no partly written file behind). Where every
      // picture already has its red line, that says it all; any other failure (the file
      // cannot be written) is shown as well.
      FError = true;
      if (Refused > 0 && Refused == static_cast<int>(Files.size())) return;
      FHost.ShowMessage(Message(E), TMessageKind::Error);
      Stamp();
      Write(T("Error: cannot process.") + " " + Message(E) + "\n", clRed);
      FHost.ProcessMessages();
    }
  };
  if (O.SaveImagesAsSeparateFiles) {
    // One file per picture, named after it; no per-picture log lines.
    for (const std::string& Path : Inputs) {
      std::string Name =
          ResolveOutputFileName(FOutput, FPrefix + fs::path(Path).stem().string() + ".pdf", false);
      Name.resize(Name.size() - 4);
      Convert({Path}, FOutput.PathOf(Name + ".pdf"));
      FHost.ProcessMessages();
    }
  } else {
    const std::string Name = ResolveOutputFileName(FOutput, FPrefix + "converted.pdf", false);
    Convert(Inputs, FOutput.PathOf(Name));
  }
}

void TBatchRun::RunConversion(bool SayDone, const std::function<void()>& Work) {
  try {
    Work();
    if (SayDone) {
      FHost.Pause(FPauseAfter);
      Write(" " + T("Done.") + "\n", clGreen);
    }
  } catch (const std::exception& E) {
    Stamp();
    Write(T("Error: cannot process.") + " " + Message(E) + "\n", clRed);
    FError = true;
  }
  FHost.ProcessMessages();
}

std::string TBatchRun::BeginConversionInput(const std::string& Path, const std::string& Ext) {
  Write("\n", clWindowText);
  FHost.Pause(FPauseBefore);
  Stamp();
  // Conversions name the input without its folder (the PDF operations show the whole path).
  Write(Format1(T("Loading file %s"), fs::path(Path).filename().string()) + "\n", clWindowText);
  FHost.ProcessMessages();
  FCurrentInput = Path;
  FInputWarnings.clear();
  std::string Name =
      ResolveOutputFileName(FOutput, FPrefix + fs::path(Path).stem().string() + Ext, false);
  Name.resize(Name.size() - Ext.size());
  return Name;
}

void TBatchRun::ReaderWarning(const std::string& Text) {
  if (std::find(FInputWarnings.begin(), FInputWarnings.end(), Text) != FInputWarnings.end())
    return;
  FInputWarnings.push_back(Text);
  Stamp();
  Write(T("Warning:") + " " + Text + "\n", clBlue);
}

namespace {
// The batch's sink for what the readers leave out, installed while one operation runs.
struct TReaderNoticeScope {
  explicit TReaderNoticeScope(TReaderNotice Sink) { SetReaderNotice(std::move(Sink)); }
  ~TReaderNoticeScope() { SetReaderNotice(nullptr); }
  TReaderNoticeScope(const TReaderNoticeScope&) = delete;
  TReaderNoticeScope& operator=(const TReaderNoticeScope&) = delete;
};
}  // namespace

void TBatchRun::RunHtmlToPdf(const std::vector<std::string>& Inputs, const TBatchOptions&) {
  const TReaderNoticeScope Notices([this](const std::string& Text) { ReaderWarning(Text); });
  html::THtmlPane Pane;
  for (const std::string& Path : Inputs) {
    const std::string Name = BeginConversionInput(Path);
    Pane.Clear();
    try {
      Pane.LoadFromFile(Path);
    } catch (const std::exception&) {
      // A file that cannot be read leaves the viewer empty; that is reported below.
    }
    RunConversion(false, [&] {
      // An A4 page from the paper-size table with margins a printer does not cut: 2 cm at
      // the sides and 1 cm above and below, less the body's default margins (10 and 5
      // pixels), which the document adds itself. Without them the text stood a few points
      // from the paper's top edge on every page after the first.
      kvexport::TkvPDFEngine Engine;
      Engine.SetMeasurementUnit(kvexport::muPixels);
      Engine.SetPaperSize(kvexport::A4);
      Engine.SetPageMargins(76 - 10, 38 - 5, 76 - 10, 38 - 5);
      Engine.Preferences.OpenAfterCreate = false;
      Engine.Preferences.ShowSetupDialog = false;  // a batch never waits for a dialog
      kvexport::TkvHtmlPaneInterface Interface;
      Interface.SetEngine(&Engine);
      Engine.FileName = FOutput.PathOf(Name);
      Engine.Preferences.ProcessAfterEachPage = true;
      Interface.RenderDocument(Pane);
      // A document that gives no page writes no file: say so rather than report success.
      if (Engine.EngineStatus() != kvexport::esFinished)
        throw Exception("The HTML document " + FileNamePart(Path) + " has no content to convert.");
      if (const int32_t N = Engine.OversizedPages(); N > 0)
        ReaderWarning(FileNamePart(Path) + ": " + std::to_string(N) +
                      (N == 1 ? " page was" : " pages were") +
                      " larger than a PDF page may be (14,400 points a side) and" +
                      " scaled down to fit, with a user unit that keeps the size.");
    });
  }
}

void TBatchRun::RunWordToPdf(const std::vector<std::string>& Inputs, const TBatchOptions& O) {
  RegisterConverterDocuments();
  kvconv::kvpdf::RegisterPDFReadingEngine();
  kvconv::kvmexport::RegisterPDFWritingEngine();
  // The converter's password dialog is the window's prompt.
  kvconv::SetPasswordPrompt([this](const std::string&, std::string& Password) {
    return FHost.AskPassword(FileNamePart(FCurrentInput), Password);
  });
  // What a reader skipped of a file it could still convert.
  const TReaderNoticeScope Notices([this](const std::string& Text) { ReaderWarning(Text); });
  const std::string Range = O.WordOnlyPages ? NormalizePageRange(O.WordPages) : std::string();
  for (const std::string& Path : Inputs) {
    const std::string Name = BeginConversionInput(Path);
    const std::string Out = FOutput.PathOf(Name + ".pdf");
    const std::string Ext = fs::path(Path).extension().string();
    const std::string Lower = LowerExt(Path);
    if (RtfThroughRichText && Ext == ".rtf") {
      // Exactly ".rtf", when switched on: the rich-text engine lays the file out into pages (the
      // page range does not apply). A file read in part is converted with what was read; the
      // reader's error is logged in red and counts as an error of the run.
      RunConversion(true, [&] {
        const std::string ReaderError = ConvertRtfToPdf(Path, FOutput.PathOf(Name));
        if (!ReaderError.empty()) {
          Stamp();
          Write(T("Error:") + " " + ReaderError + "\n", clRed);
          FError = true;
        }
      });
      continue;
    }
    RunConversion(true, [&] {
      // Other inputs (every RTF file while the rich-text road is off, and ".RTF" in capitals
      // always) go to the converter, which reads them into the Word model.
      if ((Lower == ".doc" || Lower == ".docx" || Lower == ".dot" || Lower == ".dotx") &&
          !kvconv::DocumentFramework().LookupDocument(Path))
        throw Exception("Word documents (DOC, DOCX) cannot be read by this version: " +
                        FileNamePart(Path));
      kvconv::TkvDocumentConverter Converter;
      const auto List = Converter.ConvertToFile(Path, ".pdf", FOutput.OutputFolder, Name, Range);
      std::error_code Ec;
      if (!List || List->empty() || !fs::is_regular_file(Out, Ec))
        throw Exception("No PDF file was written for " + FileNamePart(Path));
    });
  }
  kvconv::SetPasswordPrompt(nullptr);
}

void TBatchRun::RunPdfToWord(const std::vector<std::string>& Inputs, const TBatchOptions& O) {
  const std::string Range = O.PdfWordOnlyPages ? NormalizePageRange(O.PdfWordPages) : std::string();
  const std::string Password = O.PdfWordUsePassword ? O.PdfWordPassword : std::string();
  for (const std::string& Path : Inputs) {
    // The page analysis writes RTF, which word processors open as Word documents: the
    // overwrite question names that file.
    const std::string Name = BeginConversionInput(Path, ".rtf") + ".rtf";
    const int32_t Result = kvconv::PdfToWord(
        Path, Password, Range, O.PdfWordConversion == 0 ? 1 : 0, O.PdfWordNoGraphics ? 1 : 0, 0,
        O.PdfWordRecognizeTables ? 1 : 0, FOutput.PathOf(Name));
    if (Result == kvconv::pwSuccess) {
      FHost.Pause(FPauseAfter);
      Write(" " + T("Done.") + "\n", clGreen);
    } else {
      Stamp();
      Write(Format1(T("Error: %s"), kvconv::PdfToWordResultText(Result)) + "\n", clRed);
      FError = true;
    }
    FHost.ProcessMessages();
  }
}

void TBatchRun::RunExcelToPdf(const std::vector<std::string>& Inputs, const TBatchOptions& O) {
  TSheetExportOptions E;
  E.OnlySheets = O.ExcelOnlySheets;
  E.Sheets = O.ExcelSheets;
  E.GridLines = O.ExcelGridLines;
  E.OverThenDown = O.ExcelOverThenDown;
  E.FormulaText = O.ExcelFormulaText;
  E.Landscape = O.ExcelLandscape;
  const std::string Converter = FindSpreadsheetConverter();
  for (const std::string& Path : Inputs) {
    const std::string Name = BeginConversionInput(Path);
    RunConversion(true, [&] {
      // The file appears only once it is whole: a failed export leaves nothing behind.
      ExportWorkbookToPdf(
          Path, FOutput.PathOf(Name + ".pdf"), E, [this] { FHost.ProcessMessages(); }, Converter);
    });
  }
}

std::string TBatchRun::OptimizerProgram() const {
  if (FProgramFolder.empty()) return {};
  std::error_code Ec;
  const fs::path Beside = fs::path(FProgramFolder) / "gs";
  if (fs::is_regular_file(Beside, Ec) && access(Beside.c_str(), X_OK) == 0) return Beside.string();
  return FindProgram("gs");
}

void TBatchRun::FinalOptimization() {
  const std::string Program = OptimizerProgram();
  if (Program.empty() || FOutput.OutputList.empty()) return;
  const fs::path Temp = fs::path(FOutput.OutputFolder) / "optimized_pdf_files_vo";
  std::error_code Ec;
  fs::create_directories(Temp, Ec);
  if (!fs::is_directory(Temp, Ec)) return;
  Write("\n", clWindowText);
  Stamp();
  Write(T("Final optimization of PDF files..."), clWindowText);
  FHost.ProcessMessages();
  const auto Poll = [this] { FHost.ProcessMessages(); };
  std::vector<std::string> Problems, Warnings;
  for (const std::string& Name : FOutput.OutputList) {
    const fs::path Original = fs::path(FOutput.OutputFolder) / Name, Optimized = Temp / Name;
    // The optimiser writes no password: a protected part stays as it was written.
    bool Protected = false, Signed = false;
    try {
      TkvPDFDocument Check;
      Protected = Check.LoadFromFile(Original.string(), "") && Check.GetIsEncrypted();
      Signed = IsSigned(Check);
    } catch (const ExPasswordRequired&) {
      Protected = true;
    } catch (const std::exception&) {
    }
    if (Protected) {
      Problems.push_back(Name + " was kept as written: " +
                         "the optimiser would write it without its password protection.");
      continue;
    }
    TPdfHoldings Before;
    const bool Known = ReadHoldings(Original.string(), Before);
    fs::remove(Optimized, Ec);
    // Every page keeps the turn it has: without AutoRotatePages=/None the device turns each
    // page to the direction of most of its text. The file is read by gs's PostScript-based
    // PDF interpreter (NEWPDF=false): the newer one of gs 10.0 misreads the bfrange entries
    // of a font's ToUnicode map and writes a glyph that stands for several characters (a
    // Devanagari conjunct, a lam-alif) with their bytes shuffled, so the text a reader
    // copies comes out garbled. A gs without the older interpreter reads the file with the
    // newer one, and the guard below keeps any part whose text would change.
    const TChildResult R =
        RunChild({Program, "-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4", "-dNOPAUSE", "-dQUIET",
                  "-dBATCH", "-dSAFER", "-dNEWPDF=false", "-dAutoRotatePages=/None",
                  "-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false",
                  "-dColorImageFilter=/FlateEncode", "-dGrayImageFilter=/FlateEncode",
                  "-dColorConversionStrategy=/LeaveColorUnchanged", "-dDownsampleMonoImages=false",
                  "-dDownsampleGrayImages=false", "-dDownsampleColorImages=false",
                  "-sOutputFile=" + Optimized.string(), Original.string()},
                 FOptimizerTimeLimit, Poll);
    // The optimised file takes the original's place only when the optimiser ended well and
    // left a PDF that opens with pages; otherwise the file stays as it was written.
    std::string Why;
    if (!R.Started)
      Why = "the optimiser could not be started";
    else if (R.TimedOut)
      Why = "the optimiser took too long";
    else if (R.ExitCode != 0)
      Why = "the optimiser ended with code " + std::to_string(R.ExitCode);
    else if (!fs::is_regular_file(Optimized, Ec) || fs::file_size(Optimized, Ec) == 0)
      Why = "the optimiser wrote no file";
    else {
      // The optimised file must open with pages and hold what the original holds: the same
      // pages as shown, annotations, form fields, outline, layers and their content, named
      // destinations, page labels, embedded files, the structure tree, the language, the
      // XMP metadata, the document information and the output intents (the device may
      // flatten form fields into the page, or lose any of the others).
      TPdfHoldings After;
      if (!ReadHoldings(Optimized.string(), After))
        Why = "the optimiser's file does not open";
      else if (Known)
        Why = HoldingsLost(Before, After);
    }
    if (Why.empty()) {
      fs::copy_file(Optimized, Original, fs::copy_options::overwrite_existing, Ec);
      if (Ec) Why = "it could not be replaced: " + Ec.message();
    }
    if (!Why.empty())
      Problems.push_back(Name + " was kept as written: " + Why + ".");
    else if (Signed)
      // The optimiser writes every object anew: a signature the file carried does not hold.
      Warnings.push_back(Format1(T("The signature of %s is not kept in the written file."), Name));
  }
  FHost.ProcessMessages();
  fs::remove_all(Temp, Ec);
  Write("\n", clWindowText);
  for (const std::string& P : Problems) Write(" " + P + "\n", clWindowText);
  for (const std::string& W : Warnings) {
    Stamp();
    Write(T("Warning:") + " " + W + "\n", clBlue);
  }
}

void TBatchRun::RunPdfLoop(const std::vector<std::string>& Inputs, const TBatchOptions& O) {
  for (const std::string& Path : Inputs) {
    FDoc.Reset();
    FHost.ProcessMessages();
    std::error_code Ec;
    if (!fs::exists(Path, Ec)) {
      Stamp();
      Write(T("File does not exist. Skipping.") + "\n", clRed);
      FError = true;
      continue;
    }
    Write("\n", clWindowText);
    FHost.Pause(FPauseBefore);
    Stamp();
    Write(Format1(T("Loading file %s"), Path) + "\n", clWindowText);
    FHost.ProcessMessages();
    FCurrentInput = Path;
    bool Loaded = false;
    try {
      Loaded = FDoc.LoadFromFile(Path, "");
    } catch (const std::exception& E) {
      Stamp();
      Write(T("Error: cannot load.") + " " + Message(E) + "\n", clRed);
      FHost.ProcessMessages();
      FError = true;
      continue;
    }
    if (!Loaded) {
      Write(FHost.TimeText() + " - " + T("Error: cannot load.") + "\n", clRed);
      FError = true;
      continue;
    }
    FHost.Pause(FPauseLoad);
    Stamp();
    Write(T("Processing file..."), clWindowText);
    FHost.ProcessMessages();
    FStepWarnings.clear();
    try {
      ProcessFile(Path, O);
    } catch (const std::exception& E) {
      Write(T("Error: cannot process.") + " " + Message(E) + "\n", clRed);
      FHost.ProcessMessages();
      FError = true;
      continue;
    }
    FHost.Pause(FPauseAfter);
    if (FStepWarnings.empty()) {
      Write(" " + T("Done.") + "\n", clGreen);
      continue;
    }
    // The file was written, but not as the user may take it to be: the line ends with what
    // he must know instead of a plain " Done.", each further warning on a line of its own.
    for (size_t I = 0; I < FStepWarnings.size(); ++I) {
      if (I == 0)
        Write(" ", clWindowText);
      else
        Stamp();
      Write(T("Warning:") + " " + FStepWarnings[I] + "\n", clBlue);
    }
    FHost.ProcessMessages();
  }
}

void TBatchRun::StepWarning(const std::string& Text) {
  if (std::find(FStepWarnings.begin(), FStepWarnings.end(), Text) == FStepWarnings.end())
    FStepWarnings.push_back(Text);
}

void TBatchRun::SignatureNotKept(const std::string& FileName) {
  StepWarning(Format1(T("The signature of %s is not kept in the written file."), FileName));
}

void TBatchRun::SaveEdited(const std::string& FileName) { SaveEdited(FileName, IsSigned(FDoc)); }

void TBatchRun::SaveEdited(const std::string& FileName, bool Signed) {
  // A file without pages is no document readers open: refused, nothing written.
  if (FDoc.GetPageCount() < 1)
    throw Exception(Format1(T("No page would be left in %s; nothing was written."), FileName));
  const std::string Name = ResolveOutputFileName(FOutput, FPrefix + FileName, false);
  // A signed document is updated rather than written anew: the changes follow the signed
  // bytes, so that every signature still covers what it signed. A document without a
  // signature is written whole, as ever; so is a signed one that cannot be updated, and it
  // then carries no signature (the writer takes the values out).
  FDoc.SaveToFile(FOutput.PathOf(Name), Signed, false);
  if (Signed && !FDoc.GetSavedAsUpdate()) SignatureNotKept(FileName);
}

void TBatchRun::WritePart(const std::string& Base, const std::string& Range) {
  ExtractDocumentPages(FOutput, FDoc, FPrefix + Base + "_" + Range + ".pdf", Range);
  FHost.ProcessMessages();
}

void TBatchRun::SplitEqual(const std::string& Base, int Parts) {
  const int32_t N = FDoc.GetPageCount();
  const int K = std::max(1, Parts);
  const int32_t Per = static_cast<int32_t>(std::nearbyint(static_cast<double>(N) / K));
  std::string Range;
  int32_t InPart = 0;
  int Made = 0;
  for (int32_t P = 1; P <= N; ++P) {
    if (InPart == 0) Range = std::to_string(P) + "-";
    ++InPart;
    if (InPart == Per || P == N) {
      ++Made;
      if (Made >= K) {
        WritePart(Base, Range + std::to_string(N));
        return;
      }
      WritePart(Base, Range + std::to_string(P));
      InPart = 0;
    }
  }
}

void TBatchRun::SplitListed(const std::string& Base, const std::string& ListText) {
  const int32_t N = FDoc.GetPageCount();
  // The pages that start a new part; page 1 starts the first part anyway.
  std::unordered_set<std::string> Starts;
  std::string Item;
  // Whether an item names a page a part can start at in any document: a page number from
  // 2 on, written as such (the items are matched as text against the page numbers).
  bool AnyStart = false;
  for (char C : ListText + ",") {
    if (C == ' ') continue;
    if (C == ',') {
      if (!Item.empty() && Item != "1") Starts.insert(Item);
      if (!Item.empty() && Item != "0" && Item != "1" && Item[0] != '0' &&
          std::all_of(Item.begin(), Item.end(),
                      [](char D) { return std::isdigit(static_cast<unsigned char>(D)); }))
        AnyStart = true;
      Item.clear();
    } else {
      Item += C;
    }
  }
  // A list that names no such page ("1", "0") asks for no split at all: it would write one
  // part of every page, without the document's outline, as if it had split something.
  if (!AnyStart)
    throw Exception(Format1(T("Invalid page range (%s): a part can start only at a page from "
                              "2 on."),
                            ListText));
  // A one-page document has no split point inside it: it is written whole as one part,
  // as a longer document whose listed pages all lie beyond its end is.
  if (N == 1) {
    WritePart(Base, "1-1");
    return;
  }
  const bool LastListed = Starts.count(std::to_string(N)) > 0;
  std::string Range = "1-";
  for (int32_t P = 2; P <= N; ++P) {
    const bool Listed = Starts.count(std::to_string(P)) > 0;
    if (!Listed && P != N) continue;
    if (P < N || LastListed) {
      WritePart(Base, Range + std::to_string(P - 1));
      if (P == N && LastListed) WritePart(Base, std::to_string(N) + "-" + std::to_string(N));
    } else {
      WritePart(Base, Range + std::to_string(N));
    }
    Range = std::to_string(P) + "-";
  }
}

namespace {
std::u16string Trim(const std::u16string& S) {
  auto Blank = [](char16_t C) { return C == u' ' || (C >= 9 && C <= 13); };
  size_t B = 0, E = S.size();
  while (B < E && Blank(S[B])) ++B;
  while (E > B && Blank(S[E - 1])) --E;
  return S.substr(B, E - B);
}
}  // namespace

TFont TBatchOptions::DefaultWatermarkFont() {
  TFont F;
  F.SetName("Arial");
  F.SetSize(12);
  F.SetStyle(fsItalic);
  F.SetColor(clBlack);
  return F;
}

bool TBatchRun::Watermark(const TBatchOptions& O) {
  static const TkvMeasurementUnit kUnits[] = {muPixels, muPoints, muInches, muMM};
  FDoc.SetMeasurementUnit(kUnits[std::clamp(O.PageUnits, 0, 3)]);
  const std::string Range = NormalizePageRange(O.WatermarkPages);
  // Custom, Top Left, Top Right, Bottom Left, Bottom Right, Center as (horizontal, vertical).
  static const int kHoriz[] = {3, 0, 2, 0, 2, 1};
  static const int kVert[] = {3, 0, 0, 2, 2, 1};
  const int P = std::clamp(O.WatermarkPosition, 0, 5);
  if (!O.WatermarkImage) {
    InsertTextWatermark(FDoc, Trim(O.WatermarkText), Range, 0, 100, O.WatermarkWriting, kVert[P],
                        kHoriz[P], O.WatermarkY, O.WatermarkX, true, 0xFF0000, &O.WatermarkFont);
    return false;
  }
  // The picture file: JPEG data are kept as they are, other pictures go in as a bitmap.
  TFileStream In(O.WatermarkImageFile, fmOpenRead);
  if (DetectImageFileFormat(In) == iffJPEG) {
    TJPEGImage J;
    J.LoadFromStream(In);
    InsertImageWatermark(FDoc, nullptr, &J, true, Range, 0, kVert[P], kHoriz[P], 100,
                         O.WatermarkHeight, O.WatermarkWidth, O.WatermarkY, O.WatermarkX);
    return false;
  }
  TBitmap B;
  LoadPictureToBitmap(In, B);
  InsertImageWatermark(FDoc, &B, nullptr, true, Range, 0, kVert[P], kHoriz[P], 100,
                       O.WatermarkHeight, O.WatermarkWidth, O.WatermarkY, O.WatermarkX);
  return kvHasTransparency(codecs::RawFromBitmap(B, true));
}

bool TBatchRun::DropPdfAIdentification() {
  const std::string Packet = FDoc.GetXMLMetaData();
  const std::string Plain = Packet.empty() ? Packet : kvXMPWithoutPDFAIdentification(Packet);
  if (Plain == Packet) return false;
  FDoc.SetXMLMetadata(Plain);
  return true;
}

std::u16string TBatchRun::MetadataDate(const std::string& Box, const std::u16string& Text) const {
  std::string Pdf;
  if (!DateTextToPDFDate(WideToUtf8(Text), Pdf))
    throw Exception(Format1(T("The text in the box \"%s\" is not a date:"), T(Box)) + " \"" +
                    WideToUtf8(Text) + "\". " +
                    T("Type a date such as 2024-01-02, 2024-01-02 13:45, "
                      "2024-01-02T13:45:10+01:00 or D:20240102134510+01'00'."));
  return Utf8ToWide(Pdf);
}

void TBatchRun::ExtractText(const std::string& FileName, const std::string& Range) {
  // The input's name with "txt" for its last three characters; no prefix.
  const std::string Txt =
      (FileName.size() >= 3 ? FileName.substr(0, FileName.size() - 3) : FileName) + "txt";
  const std::string Name = ResolveOutputFileName(FOutput, Txt, false);
  FDoc.SaveAsText(FOutput.PathOf(Name), Range, true, false);
}

void TBatchRun::ExtractImages(const std::string& Base, bool OnlyPages, const std::string& Range) {
  const int32_t N = FDoc.GetPageCount();
  // The range is read once (a bad one fails before any picture is written).
  std::vector<bool> In(static_cast<size_t>(N) + 1, !OnlyPages);
  if (OnlyPages) {
    TkvPageNumbers Pages;
    ParsePageRange(Range, N, Pages);
    for (int32_t P : Pages) In[static_cast<size_t>(P)] = true;
  }
  int Undecoded = 0;
  for (int32_t P = 1; P <= N; ++P) {
    if (!In[static_cast<size_t>(P)]) continue;
    std::unique_ptr<TkvPDFPageElementList> List = FDoc.GetPageElements(P, {etImage}, muPixels);
    for (int32_t J = 0; J < List->GetCount(); ++J) {
      auto* E = dynamic_cast<TkvPDFImageElement*>(List->GetItem(J));
      if (!E) continue;
      // A picture that could not be decoded is not written as an empty file, nor JPEG data
      // without its start as a file no viewer opens.
      if (E->GetImage()->GetSize() == 0 ||
          !SavePageImageElement(
              FOutput, *E, FPrefix + Base + "_" + std::to_string(P) + "_" + std::to_string(J + 1)))
        ++Undecoded;
    }
    FHost.ProcessMessages();
  }
  if (Undecoded) throw Exception(std::to_string(Undecoded) + " picture(s) could not be decoded.");
}

namespace {

// Page numbers in ascending order as the log shows them: "2", "2 and 5", "1-3, 7".
std::string PageListText(std::vector<int32_t> Pages) {
  std::sort(Pages.begin(), Pages.end());
  Pages.erase(std::unique(Pages.begin(), Pages.end()), Pages.end());
  std::vector<std::string> Runs;
  for (size_t I = 0; I < Pages.size();) {
    size_t J = I;
    while (J + 1 < Pages.size() && Pages[J + 1] == Pages[J] + 1) ++J;
    Runs.push_back(J == I ? std::to_string(Pages[I])
                          : std::to_string(Pages[I]) + "-" + std::to_string(Pages[J]));
    I = J + 1;
  }
  std::string R;
  for (size_t I = 0; I < Runs.size(); ++I)
    R += (I == 0 ? "" : I + 1 == Runs.size() ? " and " : ", ") + Runs[I];
  return (Pages.size() == 1 ? "page " : "pages ") + R;
}

}  // namespace

void TBatchRun::ProcessFile(const std::string& Path, const TBatchOptions& O) {
  const std::string FileName = FileNamePart(Path);
  const std::string Base = FileName.size() > 4 ? FileName.substr(0, FileName.size() - 4) : FileName;
  const int32_t N = FDoc.GetPageCount();
  switch (O.Page) {
    case pgPDFToImages:
      ConvertToImages(O);
      return;
    case pgProtect: {
      // The pages become pictures in a new document: no signature can go with them.
      const bool Signed = IsSigned(FDoc);
      Protect(FileName);
      if (Signed) SignatureNotKept(FileName);
      return;
    }
    case pgSplitMerge:
    case pgSplitPDF: {
      const TSplitChoice C = O.Page == pgSplitPDF ? O.SplitChoice : O.SplitMergeChoice;
      // Nothing would be written, and a run must not report that as done.
      if (N < 1) throw Exception(T("The document has no pages to split."));
      // Each part is a new document, which the input's signatures do not cover.
      const bool Signed = IsSigned(FDoc);
      if (C == scListedPages)
        SplitListed(Base, O.SplitList);
      else
        SplitEqual(Base, O.SplitParts);
      if (Signed) SignatureNotKept(FileName);
      return;
    }
    case pgExtractPages: {
      // Nothing would be written, and a run must not report that as done.
      if (N < 1) throw Exception(Format1(T("%s has no pages to extract."), FileName));
      // Every output is a new document, which the input's signatures do not cover.
      if (IsSigned(FDoc)) SignatureNotKept(FileName);
      if (!O.ExtractOnlyPages) {
        for (int32_t P = 1; P <= N; ++P)
          ExtractDocumentPages(FOutput, FDoc, FPrefix + Base + "_" + std::to_string(P) + ".pdf",
                               std::to_string(P));
        return;
      }
      const std::string Range = NormalizePageRange(O.ExtractPages);
      if (O.ExtractMerge) {
        ExtractDocumentPages(FOutput, FDoc, FPrefix + FileName, Range);
        FHost.ProcessMessages();
        return;
      }
      // The range is read once; each page it names is written once, in page order.
      TkvPageNumbers Pages;
      ParsePageRange(Range, N, Pages);
      std::vector<bool> In(static_cast<size_t>(N) + 1, false);
      for (int32_t P : Pages) In[static_cast<size_t>(P)] = true;
      for (int32_t P = 1; P <= N; ++P)
        if (In[static_cast<size_t>(P)])
          ExtractDocumentPages(FOutput, FDoc, FPrefix + Base + "_" + std::to_string(P) + ".pdf",
                               std::to_string(P));
      return;
    }
    case pgRemovePages: {
      // Asked before the pages go: the signatures are found through the pages' widgets, and
      // the page that holds one may be among them. The signature stays in the update.
      const bool Signed = IsSigned(FDoc);
      DeleteDocumentPages(FDoc, NormalizePageRange(O.RemovePages));
      SaveEdited(FileName, Signed);
      return;
    }
    case pgRotate:
      RotateDocumentPages(FDoc, O.RotateAngleIndex + 1,
                          O.RotateOnlyPages ? NormalizePageRange(O.RotatePages) : std::string());
      SaveEdited(FileName);
      return;
    case pgCrop: {
      static const TkvMeasurementUnit kUnits[] = {muPixels, muPoints, muInches, muMM};
      // A box without area would leave pages that no viewer can show: refused before
      // anything is changed or written.
      static const char* const kUnitNames[] = {"px", "pt", "in", "mm"};
      const char* Unit = kUnitNames[std::clamp(O.PageUnits, 0, 3)];
      if (O.CropWidth <= 0 || O.CropHeight <= 0)
        throw Exception(T("Invalid crop box size:") + " " + std::to_string(O.CropWidth) + " x " +
                        std::to_string(O.CropHeight) + " " + Unit + ". " +
                        T("The width and the height must be greater than zero."));
      FDoc.SetMeasurementUnit(kUnits[std::clamp(O.PageUnits, 0, 3)]);
      TkvRect R;
      R.Left = O.CropX;
      R.Top = O.CropY;
      R.Right = static_cast<double>(O.CropX) + O.CropWidth;
      R.Bottom = static_cast<double>(O.CropY) + O.CropHeight;
      const TCropResult Crop = CropDocumentPages(
          FDoc, R, O.CropOnlyPages ? NormalizePageRange(O.CropPages) : std::string());
      // No page is written without area: a page the box leaves less than a point of keeps
      // its boxes, and a file none of whose pages would be cropped is not written at all.
      if (Crop.Cropped == 0)
        throw Exception(Format1(T("The crop box leaves no page of %s at least 1 pt wide and "
                                  "high; nothing was written."),
                                FileName));
      SaveEdited(FileName);
      if (!Crop.Skipped.empty())
        StepWarning(Format1(Format1(T("The crop box leaves less than 1 pt of %s of %s: not "
                                      "cropped."),
                                    PageListText(Crop.Skipped)),
                            FileName));
      if (!Crop.Clipped.empty())
        StepWarning(Format1(Format1(T("The crop box reaches past %s of %s: it is cut to the "
                                      "page."),
                                    PageListText(Crop.Clipped)),
                            FileName));
      return;
    }
    case pgEncrypt: {
      const bool* P = O.Permissions;
      EncryptDocument(FDoc, O.OwnerPassword, O.UserPassword, P[7], P[6], P[5], P[4], P[3], P[2],
                      P[1], P[0], true, O.StrongEncryption);
      // PDF/A forbids encryption: the encrypted file must not claim to conform to it.
      const bool Dropped = DropPdfAIdentification();
      // Under a new key every object is written anew, and a signed input's signatures do
      // not hold there: SaveEdited says so.
      SaveEdited(FileName);
      if (Dropped)
        StepWarning(Format1(T("The PDF/A identification of %s is removed: an encrypted file "
                              "cannot conform to PDF/A."),
                            FileName));
      return;
    }
    case pgDecrypt: {
      const std::string Name = ResolveOutputFileName(FOutput, FPrefix + FileName, false);
      // The loaded document is written whole, only without its encryption: its outline,
      // names, information, XMP, forms, attachments and viewer settings stay as they were.
      // Written anew, it no longer carries valid signatures.
      const bool Signed = IsSigned(FDoc);
      FDoc.GetEncryption().Enabled = false;
      FDoc.SaveToFile(FOutput.PathOf(Name), false, false);
      if (Signed) SignatureNotKept(FileName);
      return;
    }
    case pgWatermark: {
      // PDF/A-1 allows no soft mask: a picture with transparent parts ends a PDF/A-1 file's
      // claim. Later parts allow soft masks, and their files keep the claim.
      const bool Transparent = Watermark(O);
      const bool Dropped =
          Transparent && kvXMPPDFAPart(FDoc.GetXMLMetaData()) == 1 && DropPdfAIdentification();
      SaveEdited(FileName);
      if (Dropped)
        StepWarning(Format1(T("The PDF/A identification of %s is removed: a picture with "
                              "transparent parts cannot be part of a PDF/A-1 file."),
                            FileName));
      return;
    }
    case pgExtractContent: {
      const std::string Range = O.ContentOnlyPages ? NormalizePageRange(O.ContentPages) : "";
      if (O.ContentText) ExtractText(FileName, Range);
      if (O.ContentImages) ExtractImages(Base, O.ContentOnlyPages, Range);
      return;
    }
    case pgExtractImages:
      ExtractImages(Base, O.ImagesOnlyPages, NormalizePageRange(O.ImagesPages));
      return;
    case pgMetadata: {
      // The dates are checked before anything is changed: a text that is no date is
      // refused with the box it came from, and the file is not written.
      // A box left empty leaves its field as the file has it; a box holding only blanks
      // clears the field (SetDocumentMetadata).
      auto Date = [&](const std::string& Name, const std::u16string& Box) {
        return Trim(Box).empty() ? Box : MetadataDate(Name, Box);
      };
      const std::u16string Created = Date("Creat. date", O.CreationDate);
      const std::u16string Modified = Date("Mod. date", O.ModDate);
      SetDocumentMetadata(FDoc, O.Title, O.Author, Modified, Created, O.Creator, O.Keywords,
                          O.Subject);
      SaveEdited(FileName);
      return;
    }
    case pgSign:
      // An invisible detached signature in a field "Signature" on page 1, made
      // with the current date and time; the signer's name, reason, location and
      // contact are stored as text strings, so that every letter typed survives.
      FDoc.AddSignature(O.PfxFile, O.PfxPassword, Now(), O.SignName, O.SignReason, O.SignLocation,
                        O.SignContact, 1, "", true);
      SaveEdited(FileName);
      return;
    default:
      throw Exception(T(NotAvailableText()));
  }
}

namespace {

// Sets the batch document's saving event for one step and takes it away again.
class TSavingHook {
 public:
  TSavingHook(TkvPDFDocument& Doc, TkvOnSavingEvent Event) : FDoc(Doc) {
    FDoc.OnSaving = std::move(Event);
  }
  ~TSavingHook() { FDoc.OnSaving = nullptr; }
  TSavingHook(const TSavingHook&) = delete;
  TSavingHook& operator=(const TSavingHook&) = delete;

 private:
  TkvPDFDocument& FDoc;
};

// A temporary folder of one Protect step in the output folder: made with a name of its
// own (an existing folder of the user's is never used nor deleted), removed with
// everything in it when the step ends, however it ends.
class TProtectFolder {
 public:
  explicit TProtectFolder(const std::string& OutputFolder) {
    std::string Tmpl = OutputFolder + "/vellumo_tmp_XXXXXX";
    if (mkdtemp(Tmpl.data()) == nullptr)
      throw Exception("Cannot create a temporary folder in " + OutputFolder);
    FPath = Tmpl;
  }
  ~TProtectFolder() { DeleteFolderTree(FPath, true, false, true); }
  TProtectFolder(const TProtectFolder&) = delete;
  TProtectFolder& operator=(const TProtectFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace

void TBatchRun::ConvertToImages(const TBatchOptions& O) {
  static const TkvImageType kTypes[] = {itJPEG, itBitmap, itEMF, itSinglePageTIFF, itMultiPageTIFF};
  const TkvImageType Type = kTypes[std::clamp(O.PiFormat, 0, 4)];
  const std::string Range = O.PiOnlyPages ? NormalizePageRange(O.PiPages) : std::string();
  std::unique_ptr<TkvImageProperties> Props;
  if (Type != itEMF) {
    Props = std::make_unique<TkvImageProperties>();
    Props->SetxDPI(std::max(O.PiDPI, 1));
    Props->SetyDPI(std::max(O.PiDPI, 1));
    if (Type == itJPEG) {
      Props->SetJPEGCompressionQuality(static_cast<uint8_t>(std::clamp(O.PiQuality, 1, 100)));
      Props->SetJPEGpixelformat(O.PiColorDepth == "8 bit" ? jf8Bit : jf24Bit);
    } else if (Type == itBitmap) {
      static const std::pair<const char*, TPixelFormat> kDepths[] = {
          {"1 bit", pf1bit},   {"4 bit", pf4bit},   {"8 bit", pf8bit},  {"15 bit", pf15bit},
          {"16 bit", pf16bit}, {"24 bit", pf24bit}, {"32 bit", pf32bit}};
      for (const auto& D : kDepths)
        if (O.PiColorDepth == D.first) Props->SetBMPpixelformat(D.second);
    }
  }
  // Every picture's name goes through the output-name rule; the pages of one multi-page
  // TIFF share a name, which is resolved (and asked about) once.
  std::map<std::string, std::string> Resolved;
  size_t Pictures = 0;
  TSavingHook Hook(FDoc, [&](TkvObject*, std::string& Name, bool&, bool&) {
    auto It = Resolved.find(Name);
    if (It == Resolved.end())
      It = Resolved.emplace(Name, ResolveOutputFileName(FOutput, Name, false)).first;
    Name = It->second;
    ++Pictures;
    FHost.ProcessMessages();
  });
  // One page that cannot be drawn as asked costs no other page its picture: a page too
  // large for the picture size cap at the asked resolution is drawn at the highest one
  // under the cap, a page that cannot be drawn at all is left out, and the log names each.
  const std::string FileName = fs::path(FCurrentInput).filename().string();
  const int32_t Dpi = std::max(O.PiDPI, 1);
  std::vector<std::string> NotDrawn;
  FDoc.OnPageImageFallback = [&](int32_t Page, int32_t Drawn, const std::string& Why) {
    const std::string P = Format1(Format1(T("Page %s of %s"), std::to_string(Page)), FileName);
    if (Drawn > 0) {
      StepWarning(P + " " +
                  Format1(Format1(T("is too large to draw at %s dpi: drawn at %s dpi."),
                                  std::to_string(Dpi)),
                          std::to_string(Drawn)));
    } else {
      NotDrawn.push_back(P + ": " + Why);
      StepWarning(Format1(T("%s; no picture of it was written."), NotDrawn.back()));
    }
  };
  struct TDropFallback {
    TkvPDFDocument& Doc;
    ~TDropFallback() { Doc.OnPageImageFallback = nullptr; }
  } Drop{FDoc};
  FDoc.SaveAsImage(Range, Type, FOutput.OutputFolder, "", Props.get());
  if (Pictures == 0 && !NotDrawn.empty()) {
    std::string Why;
    for (const std::string& N : NotDrawn) Why += (Why.empty() ? "" : "; ") + N;
    throw Exception(Why + ". " + T("No picture was written."));
  }
}

void TBatchRun::Protect(const std::string& FileName) {
  const TProtectFolder Temp(FOutput.OutputFolder);
  // Every page as a JPEG picture at the default properties (96 dpi). A page too large for
  // the picture size cap at that resolution is drawn at the highest one under the cap (the
  // log says so) rather than losing the file.
  std::vector<std::string> Pictures;
  {
    TSavingHook Hook(FDoc, [&](TkvObject*, std::string& Name, bool&, bool&) {
      Pictures.push_back(Temp.Path() + "/" + Name);
    });
    const TkvImageProperties Defaults;
    const int32_t Dpi = Defaults.GetxDPI();
    const int32_t Pages = FDoc.GetPageCount();
    for (int32_t P = 1; P <= Pages; ++P) {
      TkvImageProperties Props;
      const int32_t Fit = FDoc.GetFittingDPI(P, Dpi);
      if (Fit > 0 && Fit < Dpi) {
        Props.SetxDPI(Fit);
        Props.SetyDPI(Fit);
        Write(" " + Format1(T("Page %s is too large to render at 96 dpi:"), std::to_string(P)) +
                  " " + Format1(T("rendered at %s dpi."), std::to_string(Fit)),
              clBlue);
      }
      FDoc.SaveAsImage(std::to_string(P), itJPEG, Temp.Path(), "", &Props);
    }
  }
  // The pictures become the pages of one new document through the converter (a failure
  // shows when it is loaded).
  const std::string Out = Temp.Path() + "/out.pdf";
  if (!Pictures.empty()) {
    try {
      RegisterConverterDocuments();
      kvconv::kvpdf::RegisterPDFReadingEngine();
      kvconv::kvmexport::RegisterPDFWritingEngine();
      kvconv::TkvDocumentConverter Converter;
      Converter.ConvertToFile(Pictures, ".pdf", Temp.Path(), "out", true);
    } catch (const std::exception&) {
    }
    FHost.ProcessMessages();
  }
  // An encrypted input's protection, taken before its document goes: the copy opens with
  // the same passwords.
  std::unique_ptr<TkvEncryptionSettings> Input = FDoc.GetFileProtection();
  FDoc.Reset();
  if (!FDoc.LoadFromFile(Out, "")) throw Exception(T("Error: cannot load.") + " out.pdf");
  if (Input) {
    // Its user and owner passwords (its O value), every permission off.
    Input->KeepPermission = false;
    Input->UserPermissions = TkvUserPermissions();
    FDoc.ProtectAs(*Input);
  } else {
    // Every permission off, under an owner password nobody knows: with an empty one any
    // reader would lift the restrictions. The user password stays empty.
    std::string Owner;
    for (unsigned char C : RandomBytes(16)) {
      static const char kHex[] = "0123456789abcdef";
      Owner += kHex[C >> 4];
      Owner += kHex[C & 15];
    }
    EncryptDocument(FDoc, Owner, "", false, false, false, false, false, false, false, false, true,
                    true);
  }
  std::string Name = ResolveOutputFileName(FOutput, FPrefix + FileName, false);
  if (Name.size() >= 4) Name.resize(Name.size() - 4);
  FDoc.SaveToFile(FOutput.PathOf(Name + ".pdf"), false, false);
  FDoc.Reset();
}

}  // namespace vellumo::app

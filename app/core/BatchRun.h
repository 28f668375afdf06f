// The batch run: collects the inputs that fit the operation page in view,
// runs the operation over them one by one with a coloured, time-stamped log,
// and reports the overall result. It needs no widgets: the windows around it
// are reached through TBatchHost.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/core/BatchHost.h"
#include "app/core/QuorlanUsage.h"
#include "app/core/Translation.h"
#include "pdf/components/kvPDFDoc.h"

namespace vellumo::app {

// The operation pages, numbered as they stand in the operation lists.
enum TOperationPage : int {
  pgPDFToImages = 1,
  pgImagesToPDF,
  pgExtractContent,
  pgExtractImages,
  pgPDFToWord,
  pgWordToPDF,
  pgSplitMerge,
  pgRotate,
  pgCrop,
  pgExtractPages,
  pgRemovePages,
  pgWatermark,
  pgEncrypt,
  pgDecrypt,
  pgMetadata,
  pgSign,
  pgProtect,
  pgMergePDF,
  pgSplitPDF,
  pgHTMLToPDF,
  pgExcelToPDF
};
inline constexpr int kOperationPageCount = 21;

// The English title of a page (also its key in the translation table).
const char* OperationPageTitle(int Page);
// Whether this version has the engine behind the page's operation.
bool OperationAvailable(int Page);
// "This operation is not available in this version."
const char* NotAvailableText();

enum TSplitChoice { scMerge, scEqualParts, scListedPages };

// The option values of every operation page, as the main window reads them
// at the start of a run.
struct TBatchOptions {
  int Page = pgMergePDF;
  // The Modification section: the run works on the one chosen file.
  bool ModificationSection = false;
  std::string ChosenFile;
  std::string Prefix = "new_";
  bool OpenOutputFolder = true;
  // "Pixels", "Points", "Inches", "Millimeters".
  int PageUnits = 0;

  // PDF to Images: "Format:" (0 JPEG, 1 BMP, 2 EMF, 3 TIFF - Single Page, 4 TIFF - Multi
  // Page), "Quality (%):", the "Color Depth:" text ("8 bit" ...), "Dots per Inch (DPI):"
  // and the pages.
  int PiFormat = 0;
  int PiQuality = 85;
  std::string PiColorDepth = "24 bit";
  int PiDPI = 300;
  bool PiOnlyPages = false;
  std::string PiPages;

  TSplitChoice SplitMergeChoice = scMerge;  // Split/Merge page
  TSplitChoice SplitChoice = scEqualParts;  // Split PDF page
  int SplitParts = 2;
  std::string SplitList;

  bool ExtractOnlyPages = false;
  std::string ExtractPages;
  bool ExtractMerge = false;

  std::string RemovePages;

  bool RotateOnlyPages = false;
  std::string RotatePages;
  int RotateAngleIndex = 0;  // 90, 180, 270 degrees

  bool CropOnlyPages = false;
  std::string CropPages;
  int CropX = 0, CropY = 0, CropWidth = 0, CropHeight = 0;

  std::string OwnerPassword, UserPassword;
  // Print, Modify, Copy, Annotation, Formfill, Access ability, Document
  // assembly, High resolution printing.
  bool Permissions[8] = {};
  // 128-bit keys (the page's choice); false gives 40-bit keys.
  bool StrongEncryption = true;

  std::u16string Title, Author, Subject, Keywords, Creator, CreationDate, ModDate;

  // Watermark page.
  bool WatermarkImage = false;                  // "Image Watermark" chosen (else text)
  std::u16string WatermarkText;                 // the text of a text watermark
  std::string WatermarkImageFile;               // the picture of an image watermark
  int WatermarkWriting = 0;                     // 0 horizontal, 1 vertical
  int WatermarkWidth = 0, WatermarkHeight = 0;  // image size, page units (0: its own)
  // Custom, Top Left, Top Right, Bottom Left, Bottom Right, Center.
  int WatermarkPosition = 0;
  int WatermarkX = 0, WatermarkY = 0;
  std::string WatermarkPages;
  TFont WatermarkFont = DefaultWatermarkFont();
  static TFont DefaultWatermarkFont();
  // Sign: the PFX file (a path) and its password; the texts of the signature.
  // Name is shown on the page and not used.
  std::string PfxFile, PfxPassword;
  std::u16string SignName, SignReason, SignLocation, SignContact;
  // Extract Content: what to extract, and from which pages; Extract Images: from which pages.
  bool ContentText = true;
  bool ContentImages = true;
  bool ContentOnlyPages = false;
  std::string ContentPages;
  bool ImagesOnlyPages = false;
  std::string ImagesPages;

  // Images to PDF: the JPEG quality of pictures stored as JPEG, and one file per
  // picture instead of one file for all.
  int ImagesQuality = 100;
  bool SaveImagesAsSeparateFiles = false;
  // "Color Depth:" position: "Device", "1 bit", "4 bit", "8 bit", "15 bit", "16 bit",
  // "24 bit", "32 bit".
  int ImagesColorDepth = 6;
  // "Page Layout:" position: "1 column", "1 page", "2 columns".
  int ImagesPageLayout = 0;
  // "Make full-screen slideshow" and its "Duration (sec):".
  bool ImagesSlideshow = false;
  int ImagesDuration = 5;

  // Word to PDF: all pages, or only the pages of the range text.
  bool WordOnlyPages = false;
  std::string WordPages;

  // PDF to Word: all pages or the pages of the range text, the password when "Password:"
  // is checked, the "Conversion" choice (0 "Exact (frames)", 1 "Text flow"), "Recognize
  // tables" and "No graphics".
  bool PdfWordOnlyPages = false;
  std::string PdfWordPages;
  bool PdfWordUsePassword = false;
  std::string PdfWordPassword;
  int PdfWordConversion = 0;
  bool PdfWordRecognizeTables = true;
  bool PdfWordNoGraphics = false;

  // Excel to PDF: all sheets or the sheets of the range text, and the print options.
  bool ExcelOnlySheets = false;
  std::string ExcelSheets;
  bool ExcelGridLines = false, ExcelOverThenDown = false, ExcelFormulaText = false,
       ExcelLandscape = false;
};

class TBatchRun {
 public:
  TBatchRun(TBatchHost& Host, const TTranslationTable& Table, TOutputState& Output,
            TkvPDFDocument& BatchDoc)
      : FHost(Host), FTable(Table), FOutput(Output), FDoc(BatchDoc) {}

  // The pauses of the log frame (before each file, after loading, after each
  // file); zero in tests.
  void SetPauses(int BeforeFile, int AfterLoad, int AfterFile) {
    FPauseBefore = BeforeFile;
    FPauseLoad = AfterLoad;
    FPauseAfter = AfterFile;
  }

  // The program's folder: the PDF optimiser ("gs") is looked for there first, then on the
  // PATH. A run without a program folder (one that is not the program's) optimises
  // nothing. The optimiser's time limit per file in milliseconds.
  void SetProgramFolder(const std::string& Folder) { FProgramFolder = Folder; }
  void SetOptimizerTimeLimit(int Ms) { FOptimizerTimeLimit = Ms; }
  // The optimiser that the final optimisation would run; empty when there is none.
  std::string OptimizerProgram() const;

  // Word to PDF sends ".rtf" files through the rich-text engine's pages when this is on (the
  // default); off, every RTF input goes to the converter, which reads it into the Word model.
  static inline bool RtfThroughRichText = true;

  // Runs one batch over the file list (full paths, in list order). Returns
  // true when no error was reported; false also when the run ended early.
  bool Run(const std::vector<std::string>& FileList, const TBatchOptions& Options);
  bool Busy() const { return FBusy; }
  // The path of the PDF being loaded, named in the password prompt.
  const std::string& CurrentInput() const { return FCurrentInput; }
  // Asked by the batch document for the password of an encrypted file.
  void PasswordEvent(TkvObject* Sender, std::string& Password, bool& Continue, int32_t Tries);

 private:
  std::string T(const std::string& S) const { return FTable.TranslateText(S); }
  void Write(const std::string& Text, TColor Color, bool Bold = false);
  void Stamp();
  void ConvertToImages(const TBatchOptions& O);
  void Protect(const std::string& FileName);
  void RunPdfLoop(const std::vector<std::string>& Inputs, const TBatchOptions& O);
  void RunMerge(const std::vector<std::string>& Inputs, const TBatchOptions& O);
  void RunImagesToPdf(const std::vector<std::string>& Inputs, const TBatchOptions& O);
  void RunHtmlToPdf(const std::vector<std::string>& Inputs, const TBatchOptions& O);
  void RunWordToPdf(const std::vector<std::string>& Inputs, const TBatchOptions& O);
  void RunPdfToWord(const std::vector<std::string>& Inputs, const TBatchOptions& O);
  void RunExcelToPdf(const std::vector<std::string>& Inputs, const TBatchOptions& O);
  // The log lines before a conversion's input ("Loading file ..."), and the name of its
  // output (prefix, base name and Ext, through the overwrite rule) without Ext.
  std::string BeginConversionInput(const std::string& Path, const std::string& Ext = ".pdf");
  // What a reader left out of the current input (a part skipped, content past one of its
  // limits): a blue warning line under the input, once per text and input.
  void ReaderWarning(const std::string& Text);
  // Runs one input's conversion: " Done." after it (when SayDone), or its red error line
  // when it throws; either way the window gets its turn.
  void RunConversion(bool SayDone, const std::function<void()>& Work);
  void ProcessFile(const std::string& Path, const TBatchOptions& O);
  // Writes the edited batch document as prefix + FileName. A signed document is written as
  // an update appended to the input's bytes, so that its signatures still hold; where that
  // cannot be done (an encryption the update cannot go on under), the file carries no
  // signature and the step warns. Signed says whether the document was signed before the
  // edit (an edit may take away the page through which the signature is found); the first
  // form asks the document as it is now.
  void SaveEdited(const std::string& FileName);
  void SaveEdited(const std::string& FileName, bool Signed);
  // Something the user should know of an input that was still written: the PDF loop ends
  // its line with the warning instead of " Done.".
  void StepWarning(const std::string& Text);
  // The warning for a signed input whose signatures the written file does not keep.
  void SignatureNotKept(const std::string& FileName);
  // Stamps the watermark of the page on the loaded document; true when it is a picture with
  // transparent parts (it goes in with a soft mask).
  bool Watermark(const TBatchOptions& O);
  // Takes the PDF/A identification out of the loaded document's XMP packet, for a file that
  // would no longer conform; true when the packet had one.
  bool DropPdfAIdentification();
  void SplitEqual(const std::string& Base, int Parts);
  void SplitListed(const std::string& Base, const std::string& List);
  void WritePart(const std::string& Base, const std::string& Range);
  // The PDF date of a date box of the Change Metadata page; raises, naming the box, for
  // a text that is no date.
  std::u16string MetadataDate(const std::string& Box, const std::u16string& Text) const;
  void ExtractText(const std::string& FileName, const std::string& Range);
  void ExtractImages(const std::string& Base, bool OnlyPages, const std::string& Range);
  void Finish(bool Ended);
  void FinalOptimization();

  TBatchHost& FHost;
  const TTranslationTable& FTable;
  TOutputState& FOutput;
  TkvPDFDocument& FDoc;
  int FPauseBefore = 2000, FPauseLoad = 1000, FPauseAfter = 2000;
  bool FBusy = false;
  bool FError = false;
  std::string FPrefix;
  std::string FCurrentInput;
  std::vector<std::string> FInputWarnings;  // the reader warnings logged for FCurrentInput
  std::vector<std::string> FStepWarnings;   // the warnings of the current step of the PDF loop
  std::string FProgramFolder;
  int FOptimizerTimeLimit = 600000;
};

}  // namespace vellumo::app

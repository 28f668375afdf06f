#include "convert/analysis/kvPdfToWord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "convert/analysis/kvmPDFContentExtractor.h"
#include "convert/analysis/rtf/kvmRTFDocument.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"

namespace vellumo::kvconv {

namespace fs = std::filesystem;

namespace {

// Asks the system to bring the input into memory at once, in the background. The reader
// visits the file out of order (the cross-reference at its end, then each page's objects
// and content streams), and a file not yet in memory would be read from the disk a small
// piece at a time, each waited for. Files larger than kPrefetch are left to be read as
// they are visited: the conversion may need only part of them.
void PrefetchInput(const std::string& Input) {
  constexpr off_t kPrefetch = off_t(64) << 20;
  const int Fd = ::open(Input.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return;
  struct stat St {};
  if (::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_size <= kPrefetch)
    ::posix_fadvise(Fd, 0, St.st_size, POSIX_FADV_WILLNEED);
  ::close(Fd);
}

}  // namespace

const char* PdfToWordResultText(int32_t Result) {
  switch (Result) {
    case pwSuccess:
      return "";
    case pwFailed:
      return "Conversion was failed.";
    case pwNoInput:
      return "Source pdf file does not exist.";
    case pwPassword:
      return "Need a PDF User (Open) Password.";
    case pwBadOutput:
      return "Output directory is invalid.";
    case pwNoOutputFolder:
      return "Destination directory does not exist.";
    case pwBadRange:
      return "Page Ranges have error.";
    case pwReadOnlyOutput:
      return "Destination file specifies an existing read-only file.";
    default:
      return "unknown";
  }
}

int32_t PdfToWord(const std::string& Input, const std::string& Password,
                  const std::string& PageRange, int32_t Mode, int32_t NoGraphics, int32_t,
                  int32_t RecognizeTables, const std::string& Output) {
  std::error_code Ec;
  if (Input.empty() || !fs::is_regular_file(Input, Ec)) return pwNoInput;
  const fs::path Out(Output);
  if (Output.empty() || !Out.has_filename() || fs::is_directory(Out, Ec)) return pwBadOutput;
  const fs::path Folder = Out.has_parent_path() ? Out.parent_path() : fs::current_path(Ec);
  if (!fs::is_directory(Folder, Ec)) return pwNoOutputFolder;
  struct stat St {};
  if (::stat(Output.c_str(), &St) == 0 && (St.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return pwReadOnlyOutput;

  PrefetchInput(Input);
  try {
    if (!PDFReadingEngine()) kvpdf::RegisterPDFReadingEngine();
    if (!PageTextExtractor()) InstallPageTextExtractor();
    TkvmPDFDocument Pdf;
    try {
      // No password prompt is installed: a document that needs another password stays
      // unloaded.
      Pdf.LoadFromFile(Input, Password);
    } catch (const ExPasswordRequired&) {
      return pwPassword;
    }
    if (!Pdf.IsLoaded()) return pwPassword;
    TkvRTFDocument Rtf;
    Rtf.DocumentEncodingType = Mode == 1 ? etPositionalAccuracy : etFlowing;
    Rtf.Formatter().RecognizeTables = RecognizeTables != 0;
    Rtf.NoGraphics = NoGraphics != 0;
    try {
      Rtf.Assign(Pdf, PageRange);
    } catch (const ExInvalidPageError&) {
      return pwBadRange;
    }
    Rtf.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
      A.FileName = Output;
    };
    return Rtf.Save() ? pwSuccess : pwFailed;
  } catch (...) {
    return pwFailed;
  }
}

}  // namespace vellumo::kvconv

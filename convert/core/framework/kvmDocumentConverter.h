// TkvDocumentConverter: the front door of the conversion framework. Given inputs (paths
// or streams) and an output format named by its extension (".pdf"), it finds the reader
// and writer classes in the registry, loads each input, lets the output document copy the
// requested pages, saves it, names the output files and reports each step through events.
//
// Failures raise: an input no class reads (ExUnsupportedFormat), an input that could not be
// opened for want of its password (ExPasswordError), an input without pages (ExNoPages),
// a bad page range (ExInvalidPageError) and whatever the documents raise.
//
// The password dialog is the program's: it installs a prompt (SetPasswordPrompt); the core
// links no widgets.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/core/framework/kvmClasses.h"

namespace vellumo::kvconv {

struct TkvConverterJobInfo {
  int32_t InputDocumentCount = 0;
  std::vector<std::string> InputFilePathList;
  std::vector<TStream*> InputStreamList;  // the caller's
  bool IsStreamInput = false;
  bool IsStreamOutput = false;
  int32_t OutputDocumentCount = 0;
  std::vector<std::string> OutputFilePathList;
  std::vector<TStream*> OutputStreamList;
};

struct TkvConverterDocumentInfo {
  std::string FileName;  // empty for a stream input
  int32_t InputIndex = 0;
  int32_t PageCount = 0;
  std::string PageRange;
};

struct TkvConverterEventArgs {
  bool Cancel = false;
  const TkvConverterJobInfo* JobInfo = nullptr;
};
using TkvBeginJobEventArgs = TkvConverterEventArgs;
using TkvEndJobEventArgs = TkvConverterEventArgs;
struct TkvBeginInputDocumentEventArgs : TkvConverterEventArgs {
  const TkvConverterDocumentInfo* InputDocument = nullptr;
};
struct TkvEndInputDocumentEventArgs : TkvBeginInputDocumentEventArgs {
  int32_t OutputPageCount = 0;
};
struct TkvBeginpageEventArgs : TkvBeginInputDocumentEventArgs {
  int32_t InputPageNumber = 0;
};
struct TkvEndPageEventArgs : TkvBeginpageEventArgs {
  int32_t OutputPageNumber = 0;
};
struct TkvNeedPasswordConverterEventArgs {
  bool Cancel = false;
  const TkvConverterDocumentInfo* DocumentInfo = nullptr;
  bool ForceFullPermission = false;
  TkvDocumentOperation Operation = doOpen;
  std::string Password;
  int32_t AttemptCount = 0;
};
struct TkvOutputReadyEventArgs {
  TkvBaseDocument* Document = nullptr;
  std::string FileName;  // settable: the output path
  TkvOutputItem OutputItem = oiDocument;
  int32_t PageNumber = 0;
  TStream* Stream = nullptr;  // settable: the output stream (stays the handler's)
};

class TkvDocumentConverter;
template <class A>
using TkvConverterEvent = std::function<void(TkvDocumentConverter* Sender, A& Args)>;

struct TkvConverterPreferences {
  TkvPasswordOptions Password{3, false, true};
};

// The program's password dialog: shows Caption, returns false when cancelled.
using TkvPasswordPrompt = std::function<bool(const std::string& Caption, std::string& Password)>;
void SetPasswordPrompt(TkvPasswordPrompt Prompt);
const TkvPasswordPrompt& PasswordPrompt();

// What a reader left out of a document it could still read (a damaged part skipped, an
// embedded document of a kind it cannot import), told to the program's log when the
// program installs a sink; without one the notice goes nowhere.
using TkvReaderNotice = std::function<void(const std::string& Text)>;
void SetReaderNotice(TkvReaderNotice Notice);
void ReaderNotice(const std::string& Text);

// Output streams of ConvertToStream: the ones the converter made are owned by the list.
struct TkvOutputStreams {
  std::vector<TStream*> Streams;
  std::vector<std::unique_ptr<TStream>> Owned;
};

class TkvDocumentConverter {
 public:
  TkvDocumentConverter();
  ~TkvDocumentConverter();
  TkvDocumentConverter(const TkvDocumentConverter&) = delete;
  TkvDocumentConverter& operator=(const TkvDocumentConverter&) = delete;

  using TFileList = std::optional<std::vector<std::string>>;

  // One input to files: OutputDir + "/" + BaseFileName + OutputFileFormat (per page
  // "_n" before the extension). Empty OutputDir: the current folder; empty
  // BaseFileName: the input's name without folder and extension. No list when the job
  // produced no output.
  TFileList ConvertToFile(const std::string& InputDocument, const std::string& OutputFileFormat,
                          const std::string& OutputDir, const std::string& BaseFileName,
                          const std::string& PageRange, TkvEncoderParams* EncoderParams = nullptr);
  TFileList ConvertToFile(TStream* InputDocument, const std::string& OutputFileFormat,
                          const std::string& OutputDir, const std::string& BaseFileName,
                          const std::string& PageRange, TkvEncoderParams* EncoderParams = nullptr);
  // A batch; with SingleFileOutput every input's pages go, in order, into one document
  // saved once at the end.
  TFileList ConvertToFile(const std::vector<std::string>& InputDocuments,
                          const std::string& OutputFileFormat, const std::string& OutputDir,
                          const std::string& BaseFileName, bool SingleFileOutput,
                          TkvEncoderParams* EncoderParams = nullptr);
  TFileList ConvertToFile(const std::vector<TStream*>& InputDocuments,
                          const std::string& OutputFileFormat, const std::string& OutputDir,
                          const std::string& BaseFileName, bool SingleFileOutput,
                          TkvEncoderParams* EncoderParams = nullptr);
  std::unique_ptr<TkvOutputStreams> ConvertToStream(const std::string& InputDocument,
                                                    const std::string& OutputFileFormat,
                                                    const std::string& PageRange,
                                                    TkvEncoderParams* EncoderParams = nullptr);
  std::unique_ptr<TkvOutputStreams> ConvertToStream(TStream* InputDocument,
                                                    const std::string& OutputFileFormat,
                                                    const std::string& PageRange,
                                                    TkvEncoderParams* EncoderParams = nullptr);
  std::unique_ptr<TkvOutputStreams> ConvertToStream(const std::vector<std::string>& InputDocuments,
                                                    const std::string& OutputFileFormat,
                                                    bool SingleFileOutput,
                                                    TkvEncoderParams* EncoderParams = nullptr);
  std::unique_ptr<TkvOutputStreams> ConvertToStream(const std::vector<TStream*>& InputDocuments,
                                                    const std::string& OutputFileFormat,
                                                    bool SingleFileOutput,
                                                    TkvEncoderParams* EncoderParams = nullptr);

  TkvConverterPreferences Preferences;
  TkvConverterEvent<TkvBeginJobEventArgs> OnBeginJob;
  TkvConverterEvent<TkvBeginInputDocumentEventArgs> OnBeginInputDocument;
  TkvConverterEvent<TkvBeginpageEventArgs> OnBeginPage;
  TkvConverterEvent<TkvEndPageEventArgs> OnEndPage;
  TkvConverterEvent<TkvOutputReadyEventArgs> OnOutputReady;
  TkvConverterEvent<TkvEndInputDocumentEventArgs> OnEndInputDocument;
  TkvConverterEvent<TkvEndJobEventArgs> OnEndJob;
  // Raised with the input document as Sender.
  std::function<void(TkvBaseDocumentHandler* Sender, TkvNeedPasswordConverterEventArgs& Args)>
      OnNeedPassword;

  bool Cancelled() const { return FCancel; }

 private:
  struct TInput {
    std::string Path;
    TStream* Stream = nullptr;
  };
  TFileList ConvertOne(const TInput& In, const std::string& Format, const std::string& OutputDir,
                       const std::string& BaseFileName, const std::string& PageRange,
                       TkvEncoderParams* EncoderParams);
  TFileList ConvertBatch(const std::vector<TInput>& Inputs, const std::string& Format,
                         const std::string& OutputDir, const std::string& BaseFileName,
                         bool SingleFileOutput, TkvEncoderParams* EncoderParams);
  void BeginJob();
  void EndJob();
  void PasswordHandler(TkvBaseDocumentHandler* Doc, TkvNeedPasswordEventArgs& Args);
  void NameOutput(TkvBaseDocumentHandler* Doc, TkvNeedOutputFileNameEventArgs& Args);
  void ProvideStream(TkvBaseDocumentHandler* Doc, TkvNeedOutputStreamEventArgs& Args);

  std::string FBaseFileName;
  bool FBatch = false;
  bool FCancel = false;
  std::unique_ptr<TkvConverterDocumentInfo> FCurrentInput;
  std::string FCurrentFileName;
  int32_t FCurrentIndex = 0;
  std::unique_ptr<TkvConverterJobInfo> FJob;
  bool FSingleFileOutput = false;
  bool FLoadingCancelled = false;
  bool FStreamOutput = false;
  std::string FOutputDir;
  std::string FOutputExtension;
  std::optional<std::vector<std::string>> FOutputFiles;
  std::unique_ptr<TkvOutputStreams> FOutputStreams;
  std::unique_ptr<TkvBaseDocument> FSingleFileDocument;
};

// Loads a document through the registry without events (so no password can be given).
class TkvDocumentManager {
 public:
  // nullptr when no class reads the file.
  std::unique_ptr<TkvBaseDocument> LoadDocument(const std::string& FileName);
  // The stream stays the caller's.
  std::unique_ptr<TkvBaseDocument> LoadDocument(TStream* Stream, bool FreeStream);
};

}  // namespace vellumo::kvconv

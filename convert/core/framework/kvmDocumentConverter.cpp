/*
 * Drives conversions: the public overloads turn paths or streams into TInput values and pass them
 * to ConvertOne, or to ConvertBatch, which calls ConvertOne for each input. ConvertOne loads the
 * input, has an output document copy its pages and saves it, unless the batch gathers its inputs
 * into one document saved after the loop. The output document calls back into NameOutput or
 * ProvideStream, which record the results that are returned. Job, current input and cancel flag
 * are members shared by these steps and the event handlers, so one converter runs one job at a
 * time.
 */
#include "convert/core/framework/kvmDocumentConverter.h"

#include <cstdio>
#include <filesystem>

#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ReaderNotes.h"

namespace vellumo::kvconv {

namespace fs = std::filesystem;

namespace {

// The prompt is a function-local static, built on first use, so it can be installed before any
// converter exists. It is one slot for the whole program: a new prompt replaces the old one for
// all converters.
TkvPasswordPrompt& PromptSlot() {
  static TkvPasswordPrompt Prompt;
  return Prompt;
}

// A time stamp that is a valid file name everywhere: no ":".
std::string TimeStampName() {
  // Two digits per field, so 9:05:07 gives "09-05-07".
  const TDateTimeParts P = DecodeDateTime(Now());
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%02d-%02d-%02d", P.Hour, P.Minute, P.Second);
  return Buf;
}

// Used in error messages, which show "report.docx" for "in/report.docx". An empty path means the
// input came as a stream.
std::string DisplayName(const std::string& Path) {
  return Path.empty() ? std::string("the input stream") : fs::path(Path).filename().string();
}

// Restores the batch state of the converter however a batch ends.
class TBatchScope {
 public:
  // Holds references to the converter's members, so the object must not outlive the converter. The
  // constructor changes nothing: ConvertBatch sets the flags itself.
  TBatchScope(bool& Batch, bool& Single, int32_t& Index)
      : FBatch(Batch), FSingle(Single), FIndex(Index) {}
  // Runs on an exception as well. Without it a failed batch would leave FBatch set, and the next
  // single conversion would skip making its own job.
  ~TBatchScope() {
    FBatch = false;
    FSingle = false;
    FIndex = 0;
  }

 private:
  bool& FBatch;
  bool& FSingle;
  int32_t& FIndex;
};

}  // namespace

// An empty function removes the prompt; PasswordHandler tests for that before calling it.
void SetPasswordPrompt(TkvPasswordPrompt Prompt) { PromptSlot() = std::move(Prompt); }

// The framework's readers share the one channel of every reader to the program's log.
void SetReaderNotice(TkvReaderNotice Notice) { vellumo::SetReaderNotice(std::move(Notice)); }
// The call is qualified because the plain name would find this function again and recurse without
// end.
void ReaderNotice(const std::string& Text) { vellumo::ReaderNotice(Text); }

// Returns a reference to the slot itself, so a prompt installed later is seen through it.
const TkvPasswordPrompt& PasswordPrompt() { return PromptSlot(); }

TkvDocumentConverter::TkvDocumentConverter() = default;
TkvDocumentConverter::~TkvDocumentConverter() = default;

// Expects FJob to be filled in already, since OnBeginJob hands it to the handler. Both result
// lists are dropped here and made again on the first output, so an absent list afterwards means
// that nothing was output.
void TkvDocumentConverter::BeginJob() {
  FOutputFiles.reset();
  FOutputStreams.reset();
  // Each job starts uncancelled: a job cancelled before does not silence this one.
  FCancel = false;
  if (OnBeginJob) {
    TkvBeginJobEventArgs Args;
    Args.JobInfo = FJob.get();
    OnBeginJob(this, Args);
    FCancel = Args.Cancel;
  }
}

// Completes the job's totals before raising OnEndJob, so the handler sees the final lists. FJob
// must exist on entry and is destroyed on return: a handler must not keep the JobInfo pointer.
void TkvDocumentConverter::EndJob() {
  FJob->OutputDocumentCount = FOutputFiles ? static_cast<int32_t>(FOutputFiles->size())
                              : FOutputStreams
                                  ? static_cast<int32_t>(FOutputStreams->Streams.size())
                                  : 0;
  if (FOutputFiles) FJob->OutputFilePathList = *FOutputFiles;
  if (FOutputStreams) FJob->OutputStreamList = FOutputStreams->Streams;
  if (OnEndJob) {
    TkvEndJobEventArgs Args;
    Args.JobInfo = FJob.get();
    OnEndJob(this, Args);
  }
  FJob.reset();
}

TkvDocumentConverter::TFileList TkvDocumentConverter::ConvertToFile(
    const std::string& InputDocument, const std::string& OutputFileFormat,
    const std::string& OutputDir, const std::string& BaseFileName, const std::string& PageRange,
    TkvEncoderParams* EncoderParams) {
  // Set before ConvertOne, which reads it for the job description and to choose between the file
  // name and the stream callback.
  FStreamOutput = false;
  // A null Stream marks the input as a path; the later steps branch on that pointer.
  return ConvertOne(TInput{InputDocument, nullptr}, OutputFileFormat, OutputDir, BaseFileName,
                    PageRange, EncoderParams);
}

TkvDocumentConverter::TFileList TkvDocumentConverter::ConvertToFile(
    TStream* InputDocument, const std::string& OutputFileFormat, const std::string& OutputDir,
    const std::string& BaseFileName, const std::string& PageRange,
    TkvEncoderParams* EncoderParams) {
  FStreamOutput = false;
  // The path stays empty for a stream, so messages say "the input stream" and a missing base name
  // is made from the time.
  return ConvertOne(TInput{"", InputDocument}, OutputFileFormat, OutputDir, BaseFileName, PageRange,
                    EncoderParams);
}

TkvDocumentConverter::TFileList TkvDocumentConverter::ConvertToFile(
    const std::vector<std::string>& InputDocuments, const std::string& OutputFileFormat,
    const std::string& OutputDir, const std::string& BaseFileName, bool SingleFileOutput,
    TkvEncoderParams* EncoderParams) {
  FStreamOutput = false;
  std::vector<TInput> Inputs;
  // Order is kept: the position in this list becomes the InputIndex that events report, and the
  // page order of a single-file output.
  for (const std::string& P : InputDocuments) Inputs.push_back(TInput{P, nullptr});
  return ConvertBatch(Inputs, OutputFileFormat, OutputDir, BaseFileName, SingleFileOutput,
                      EncoderParams);
}

TkvDocumentConverter::TFileList TkvDocumentConverter::ConvertToFile(
    const std::vector<TStream*>& InputDocuments, const std::string& OutputFileFormat,
    const std::string& OutputDir, const std::string& BaseFileName, bool SingleFileOutput,
    TkvEncoderParams* EncoderParams) {
  FStreamOutput = false;
  std::vector<TInput> Inputs;
  for (TStream* S : InputDocuments) Inputs.push_back(TInput{"", S});
  return ConvertBatch(Inputs, OutputFileFormat, OutputDir, BaseFileName, SingleFileOutput,
                      EncoderParams);
}

std::unique_ptr<TkvOutputStreams> TkvDocumentConverter::ConvertToStream(
    const std::string& InputDocument, const std::string& OutputFileFormat,
    const std::string& PageRange, TkvEncoderParams* EncoderParams) {
  FStreamOutput = true;
  ConvertOne(TInput{InputDocument, nullptr}, OutputFileFormat, "", "", PageRange, EncoderParams);
  FStreamOutput = false;
  // Hands the list over to the caller and leaves the member null. The result is null when no
  // output stream was ever asked for, for instance after a cancel in OnBeginJob.
  return std::move(FOutputStreams);
}

std::unique_ptr<TkvOutputStreams> TkvDocumentConverter::ConvertToStream(
    TStream* InputDocument, const std::string& OutputFileFormat, const std::string& PageRange,
    TkvEncoderParams* EncoderParams) {
  FStreamOutput = true;
  ConvertOne(TInput{"", InputDocument}, OutputFileFormat, "", "", PageRange, EncoderParams);
  FStreamOutput = false;
  return std::move(FOutputStreams);
}

std::unique_ptr<TkvOutputStreams> TkvDocumentConverter::ConvertToStream(
    const std::vector<std::string>& InputDocuments, const std::string& OutputFileFormat,
    bool SingleFileOutput, TkvEncoderParams* EncoderParams) {
  FStreamOutput = true;
  std::vector<TInput> Inputs;
  for (const std::string& P : InputDocuments) Inputs.push_back(TInput{P, nullptr});
  ConvertBatch(Inputs, OutputFileFormat, "", "", SingleFileOutput, EncoderParams);
  FStreamOutput = false;
  // Streams made by the converter live as long as the returned object; those supplied by an
  // OnOutputReady handler are listed in it but not owned.
  return std::move(FOutputStreams);
}

std::unique_ptr<TkvOutputStreams> TkvDocumentConverter::ConvertToStream(
    const std::vector<TStream*>& InputDocuments, const std::string& OutputFileFormat,
    bool SingleFileOutput, TkvEncoderParams* EncoderParams) {
  FStreamOutput = true;
  std::vector<TInput> Inputs;
  for (TStream* S : InputDocuments) Inputs.push_back(TInput{"", S});
  ConvertBatch(Inputs, OutputFileFormat, "", "", SingleFileOutput, EncoderParams);
  FStreamOutput = false;
  return std::move(FOutputStreams);
}

TkvDocumentConverter::TFileList TkvDocumentConverter::ConvertOne(const TInput& In,
                                                                 const std::string& Format,
                                                                 const std::string& OutputDir,
                                                                 const std::string& BaseFileName,
                                                                 const std::string& PageRange,
                                                                 TkvEncoderParams* EncoderParams) {
  // 1. A job of its own outside a batch.
  if (!FBatch) {
    // Within a batch this is skipped, because ConvertBatch has already described the whole job and
    // raised OnBeginJob once for it.
    FJob = std::make_unique<TkvConverterJobInfo>();
    FJob->InputDocumentCount = 1;
    if (In.Stream)
      FJob->InputStreamList.push_back(In.Stream);
    else
      FJob->InputFilePathList.push_back(In.Path);
    FJob->IsStreamInput = In.Stream != nullptr;
    FJob->IsStreamOutput = FStreamOutput;
    BeginJob();
    // BeginJob has just cleared the list, so a cancelled job returns no list.
    if (FCancel) return FOutputFiles;
  }
  // 2. Names.
  FCurrentFileName = In.Path;
  FOutputExtension = Format;
  // Folder, base name and extension are kept in members because NameOutput needs them when the
  // output document calls back, which for a single-file batch is after the loop over the inputs.
  FOutputDir = OutputDir.empty() ? fs::current_path().string() : OutputDir;
  // An explicit name wins, then the time stamp for a stream, then the input's own name:
  // "in/report.docx" gives "report". In a single-file batch each input sets this again, so after
  // a.docx and b.docx without an explicit name it holds "b".
  if (!BaseFileName.empty())
    FBaseFileName = BaseFileName;
  else if (In.Stream)
    FBaseFileName = "conversion_" + TimeStampName();
  else
    FBaseFileName = fs::path(In.Path).stem().string();
  // 3. The input.
  TkvStaveloFramework& Registry = DocumentFramework();
  // The class is chosen before anything is created, so an unreadable format fails without a
  // document or an OnBeginInputDocument event.
  TkvDocumentClass InputClass =
      In.Stream ? Registry.LookupDocument(In.Stream) : Registry.LookupDocument(In.Path);
  if (!InputClass)
    throw ExUnsupportedFormat("Unsupported format: " + DisplayName(In.Path) +
                              " is not a document this program reads");
  // The format test read the first bytes: the document reads from the start.
  if (In.Stream) In.Stream->SetPosition(0);
  std::unique_ptr<TkvBaseDocument> Input = InputClass->Create();
  // Must be in place before loading, since the password is asked for during the load.
  Input->OnNeedPassword = [this](TkvBaseDocumentHandler* Doc, TkvNeedPasswordEventArgs& A) {
    PasswordHandler(Doc, A);
  };
  // Created before the load so that PasswordHandler can pass it on as DocumentInfo. At that point
  // only the file name is filled in; page count, index and range follow once the document is open.
  FCurrentInput = std::make_unique<TkvConverterDocumentInfo>();
  FCurrentInput->FileName = In.Path;
  // Tells a password entry given up by the user or handler from one that failed; cleared here so
  // that an earlier document does not count.
  FLoadingCancelled = false;
  if (In.Stream)
    Input->LoadFromStream(In.Stream, "", false);
  else
    Input->LoadFromFile(In.Path, "");
  if (!Input->IsLoaded()) {
    // Copied first because the member is cleared before the exceptions below are chosen.
    // PasswordArgs being set points to a password problem, and the copy decides between
    // "cancelled" and "wrong"; without PasswordArgs the document is reported as unreadable.
    const bool Cancelled = FLoadingCancelled;
    FLoadingCancelled = false;
    FCurrentInput.reset();
    if (Input->PasswordArgs() && Cancelled)
      throw ExPasswordError("Password entry cancelled: " + DisplayName(In.Path) +
                            " was not opened");
    if (Input->PasswordArgs())
      throw ExPasswordError("Wrong password: " + DisplayName(In.Path) + " could not be opened");
    throw ExkvException("The document " + DisplayName(In.Path) + " could not be read");
  }
  FCurrentInput->PageCount = Input->GetPageCount();
  FCurrentInput->InputIndex = FCurrentIndex;
  FCurrentInput->PageRange = PageRange;
  // Checked before OnBeginInputDocument, so handlers of that event see a positive page count.
  if (FCurrentInput->PageCount <= 0) {
    FCurrentInput.reset();
    throw ExNoPages("The document " + DisplayName(In.Path) + " has no pages");
  }
  if (OnBeginInputDocument) {
    TkvBeginInputDocumentEventArgs Args;
    Args.JobInfo = FJob.get();
    Args.InputDocument = FCurrentInput.get();
    OnBeginInputDocument(this, Args);
    // Combined with the old value so that a later handler leaving Cancel false cannot undo an
    // earlier cancel.
    FCancel = FCancel || Args.Cancel;
  }
  // Also stops here when an earlier input of the batch was cancelled, since FCancel is cleared
  // only in BeginJob.
  if (FCancel) return FOutputFiles;
  // 4. The output document: only classes that save can be outputs.
  TkvBaseDocument* Output = nullptr;
  std::unique_ptr<TkvBaseDocument> OwnOutput;
  // From the second input on, a single-file batch goes on filling the document that the first one
  // created.
  if (FSingleFileOutput && FSingleFileDocument) {
    Output = FSingleFileDocument.get();
  } else {
    // The registry looks classes up by file name, so the extension gets a dummy stem: ".pdf" is
    // looked up as "TempFileName.pdf". A format without a saving class leaves Output null; no page
    // is copied, no exception is raised and the job ends without a result list.
    TkvDocumentClass OutputClass = Registry.LookupDocument("TempFileName" + Format);
    if (OutputClass && OutputClass->Capabilities.Contains(ecSave)) {
      OwnOutput = OutputClass->Create();
      Output = OwnOutput.get();
      // Ownership moves to the member so the document outlives this call. Output stays valid,
      // because moving the unique_ptr does not move the document.
      if (FSingleFileOutput) FSingleFileDocument = std::move(OwnOutput);
    }
  }
  // 5. Pages and saving.
  if (Output) {
    // These callbacks must be set before Assign, which raises them around each copied page. They
    // translate the document's own page events into converter events, adding the job and the
    // current input.
    Output->BeginAssignPage = [this](TkvBaseDocumentHandler*, TkvBeginCopyPageEventArgs& A) {
      if (!OnBeginPage) return;
      TkvBeginpageEventArgs Args;
      Args.JobInfo = FJob.get();
      Args.InputDocument = FCurrentInput.get();
      Args.InputPageNumber = A.InputPageNumber;
      OnBeginPage(this, Args);
      FCancel = FCancel || Args.Cancel;
    };
    // Here the number the page received in the output is known too; it can differ from the input
    // number, as when page 5 of the input becomes page 1.
    Output->EndAssignPage = [this](TkvBaseDocumentHandler*, TkvEndCopyPageEventArgs& A) {
      if (!OnEndPage) return;
      TkvEndPageEventArgs Args;
      Args.JobInfo = FJob.get();
      Args.InputDocument = FCurrentInput.get();
      Args.InputPageNumber = A.InputPageNumber;
      Args.OutputPageNumber = A.OutputPageNumber;
      OnEndPage(this, Args);
      FCancel = FCancel || Args.Cancel;
    };
    // Exactly one kind of target is wired up: a stream callback for ConvertToStream, a file name
    // callback for ConvertToFile.
    if (FStreamOutput) {
      Output->OnNeedOutputFileName = nullptr;
      Output->OnNeedOutputStream = [this](TkvBaseDocumentHandler* D,
                                          TkvNeedOutputStreamEventArgs& A) { ProvideStream(D, A); };
    } else {
      Output->OnNeedOutputFileName = [this](TkvBaseDocumentHandler* D,
                                            TkvNeedOutputFileNameEventArgs& A) {
        NameOutput(D, A);
      };
    }
    Output->EncoderParams = EncoderParams;
    Output->Assign(*Input, PageRange);
    // Saved once and let go: each page's drawing goes as soon as the page is written.
    if (auto* Pdf = dynamic_cast<TkvmPDFDocument*>(Output)) Pdf->ReleaseSourcePagesWhenWritten = true;
    // A single-file output is left unsaved here; ConvertBatch saves it once after the last input.
    if (!FSingleFileOutput) Output->Save();
  }
  // 6. A PDF output draws its pages from the input when it saves: one that saves after the
  // last input keeps each input until then.
  if (FSingleFileOutput && Output)
    if (auto* Pdf = dynamic_cast<TkvmPDFDocument*>(Output)) Pdf->KeepSource(std::move(Input));
  // Does nothing when KeepSource took the input above. Otherwise the input is destroyed before
  // OnEndInputDocument is raised.
  Input.reset();
  if (Output && OnEndInputDocument) {
    TkvEndInputDocumentEventArgs Args;
    Args.JobInfo = FJob.get();
    Args.InputDocument = FCurrentInput.get();
    // The count is that of the output document, which in a single-file batch is shared by the
    // inputs, so it is not the share of this input alone.
    Args.OutputPageCount = Output->GetPageCount();
    OnEndInputDocument(this, Args);
    FCancel = FCancel || Args.Cancel;
  }
  FCurrentInput.reset();
  // 7.
  if (!FCancel && !FBatch) EndJob();
  // Returns a copy, since the member must go on collecting names during a batch; ConvertBatch
  // ignores this copy and returns the complete list itself.
  return FOutputFiles;
}

TkvDocumentConverter::TFileList TkvDocumentConverter::ConvertBatch(
    const std::vector<TInput>& Inputs, const std::string& Format, const std::string& OutputDir,
    const std::string& BaseFileName, bool SingleFileOutput, TkvEncoderParams* EncoderParams) {
  FJob = std::make_unique<TkvConverterJobInfo>();
  FJob->InputDocumentCount = static_cast<int32_t>(Inputs.size());
  for (const TInput& In : Inputs) {
    if (In.Stream)
      FJob->InputStreamList.push_back(In.Stream);
    else
      FJob->InputFilePathList.push_back(In.Path);
  }
  // Looking at the first input is enough: the public overloads build lists of paths or lists of
  // streams, not mixed ones.
  FJob->IsStreamInput = !Inputs.empty() && Inputs[0].Stream != nullptr;
  FJob->IsStreamOutput = FStreamOutput;
  BeginJob();
  // Leaves before the batch flags are set, so there is nothing to restore.
  if (FCancel) return FOutputFiles;
  FBatch = true;
  // Drops a document left behind by a batch that ended in an exception; otherwise the new batch
  // would append to it.
  FSingleFileDocument.reset();
  FSingleFileOutput = SingleFileOutput;
  {
    // An exception from one input ends the whole batch; the scope then resets the flags on the way
    // out.
    TBatchScope Scope(FBatch, FSingleFileOutput, FCurrentIndex);
    for (size_t I = 0; I < Inputs.size(); ++I) {
      FCurrentIndex = static_cast<int32_t>(I);
      ConvertOne(Inputs[I], Format, OutputDir, BaseFileName, "", EncoderParams);
    }
    FCurrentIndex = 0;
    // The document is missing when no input got as far as creating it, for example with an empty
    // list or a format that no class saves.
    if (FSingleFileOutput && FSingleFileDocument) {
      FSingleFileDocument->Save();
      // Its pages are written: nothing keeps them longer.
      FSingleFileDocument.reset();
    }
  }
  // A list exists once NameOutput or ProvideStream has been called, so a batch without output
  // raises no OnEndJob.
  if (FOutputFiles || FOutputStreams) EndJob();
  return FOutputFiles;
}

// Answers a document's request for a password from the first source available: the OnNeedPassword
// event, then the program's prompt, else a cancel. FLoadingCancelled is set only when the handler
// or the user gives up, which is how ConvertOne picks its message.
void TkvDocumentConverter::PasswordHandler(TkvBaseDocumentHandler* Doc,
                                           TkvNeedPasswordEventArgs& Args) {
  const TkvPasswordOptions& Opt = Preferences.Password;
  // After the allowed number of failed tries the loader stops asking.
  if (Opt.AllowedAttempts != 0 && Args.AttemptCount > Opt.AllowedAttempts) {
    Args.Cancel = true;
    return;
  }
  if (OnNeedPassword) {
    TkvNeedPasswordConverterEventArgs A;
    A.AttemptCount = Args.AttemptCount;
    A.DocumentInfo = FCurrentInput.get();
    A.ForceFullPermission = Opt.ForceFullPermission;
    OnNeedPassword(Doc, A);
    Args.Password = A.Password;
    Args.Cancel = A.Cancel;
    // Written back to the preferences, so the handler's choice also holds for later documents.
    Preferences.Password.ForceFullPermission = A.ForceFullPermission;
    if (A.Cancel) FLoadingCancelled = true;
    return;
  }
  // An installed handler has already returned above, so the prompt never asks a second time for
  // the same attempt.
  if (Opt.ShowDialog && PasswordPrompt()) {
    std::string Typed;
    if (PasswordPrompt()("Password for - " + FCurrentFileName, Typed)) {
      Args.ForceFullPermission = Opt.ForceFullPermission;
      Args.Password = Typed;
    } else {
      Args.Cancel = true;
      FLoadingCancelled = true;
    }
    return;
  }
  // Nobody can give a password: the loader stops instead of trying nothing again.
  Args.Cancel = true;
}

void TkvDocumentConverter::NameOutput(TkvBaseDocumentHandler* Doc,
                                      TkvNeedOutputFileNameEventArgs& Args) {
  // Made on the first request, before any name is known, so its existence tells EndJob and
  // ConvertBatch that output was started.
  if (!FOutputFiles) FOutputFiles.emplace();
  if (OnOutputReady) {
    TkvOutputReadyEventArgs E;
    E.Document = dynamic_cast<TkvBaseDocument*>(Doc);
    E.OutputItem = Args.OutputItem;
    E.PageNumber = Args.PageNumber;
    OnOutputReady(this, E);
    // A name from the handler is used as it stands: neither the output folder nor the extension is
    // added, and no folder is created.
    if (!E.FileName.empty()) {
      Args.FileName = E.FileName;
      FOutputFiles->push_back(Args.FileName);
      return;
    }
  }
  // With an error code, create_directories does not throw on failure; the is_directory test
  // afterwards decides, so a folder that already exists passes.
  std::error_code Ec;
  fs::create_directories(FOutputDir, Ec);
  if (!fs::is_directory(FOutputDir))
    throw ExkvException("The output folder " + FOutputDir + " cannot be created");
  // For folder "out", base "report" and format ".png", page 3 becomes "out/report_3.png" and a
  // whole document "out/report.png". The format must bring its own dot. Other output items keep
  // the name that came in with Args.
  if (Args.OutputItem == oiPage)
    Args.FileName =
        FOutputDir + "/" + FBaseFileName + "_" + std::to_string(Args.PageNumber) + FOutputExtension;
  else if (Args.OutputItem == oiDocument)
    Args.FileName = FOutputDir + "/" + FBaseFileName + FOutputExtension;
  FOutputFiles->push_back(Args.FileName);
}

void TkvDocumentConverter::ProvideStream(TkvBaseDocumentHandler* Doc,
                                         TkvNeedOutputStreamEventArgs& Args) {
  // Like the file list in NameOutput, made on the first request so that a job without output
  // returns null.
  if (!FOutputStreams) FOutputStreams = std::make_unique<TkvOutputStreams>();
  if (OnOutputReady) {
    TkvOutputReadyEventArgs E;
    E.Document = dynamic_cast<TkvBaseDocument*>(Doc);
    E.OutputItem = Args.OutputItem;
    E.PageNumber = Args.PageNumber;
    OnOutputReady(this, E);
    // The handler's stream goes into Streams but not into Owned, so the list never deletes it.
    if (E.Stream) {
      Args.OutputStream = E.Stream;
      FOutputStreams->Streams.push_back(E.Stream);
      return;
    }
  }
  // The raw pointer is stored before the move, which leaves S null. Streams and Owned then refer
  // to the same object, and Owned deletes it.
  auto S = std::make_unique<TMemoryStream>();
  Args.OutputStream = S.get();
  FOutputStreams->Streams.push_back(S.get());
  FOutputStreams->Owned.push_back(std::move(S));
}

// ---------------------------------------------------------------- TkvDocumentManager

std::unique_ptr<TkvBaseDocument> TkvDocumentManager::LoadDocument(const std::string& FileName) {
  // A file that no class reads gives null here, whereas ConvertOne raises ExUnsupportedFormat.
  TkvDocumentClass Class = DocumentFramework().LookupDocument(FileName);
  if (!Class) return nullptr;
  std::unique_ptr<TkvBaseDocument> Doc = Class->Create();
  Doc->LoadFromFile(FileName, "");
  // Returned without testing IsLoaded, so a caller has to test it before using the pages.
  return Doc;
}

std::unique_ptr<TkvBaseDocument> TkvDocumentManager::LoadDocument(TStream* Stream,
                                                                  bool /*FreeStream*/) {
  TkvDocumentClass Class = DocumentFramework().LookupDocument(Stream);
  if (!Class) return nullptr;
  // The lookup may have moved the position while testing the format, so loading starts again from
  // the beginning, as in ConvertOne.
  Stream->SetPosition(0);
  std::unique_ptr<TkvBaseDocument> Doc = Class->Create();
  Doc->LoadFromStream(Stream, "", false);
  return Doc;
}

}  // namespace vellumo::kvconv

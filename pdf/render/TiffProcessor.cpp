/*
 * Turns a picture file, a bitmap or a set of rows into TIFF pages, with each overload converting
 * its input and passing it on until the rows reach a TTIFFWriter. Single-page calls build a
 * writer, add one page and finish it within the call. Multi-page calls share the open writer, its
 * target stream and its path between calls: index 0 opens them, later indexes add pages, and
 * SaveMultiPageTiff or the destructor closes them. The writer works on a reference to the stream,
 * so it is released before the stream throughout.
 */
#include "pdf/render/TiffProcessor.h"

#include <cstdio>
#include <filesystem>

#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/CodecErrors.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/TIFFWriter.h"

namespace vellumo {

namespace {

void LoadPicture(TStream& aImageStream, TBitmap& Bitmap) { LoadPictureToBitmap(aImageStream, Bitmap); }

// The error_code overload reports a failed removal through Ec instead of throwing, so the callers'
// rethrow still delivers the error that started the clean-up.
void RemoveQuietly(const std::string& Path) {
  std::error_code Ec;
  std::filesystem::remove(Path, Ec);
}

void WriteSingle(const TRawRows& Rows, TStream& Out) {
  TTIFFWriter W(Out, false);
  W.AddPage(Rows);
  W.Finish();
}

// The bitmap's pixels (without alpha) at the resolution, as the writer takes them.
TRawImage RawOf(const TBitmap& aBitmap, int32_t DPIX, int32_t DPIY) {
  TRawImage Raw = codecs::RawFromBitmap(aBitmap, false);
  Raw.XDPI = DPIX;
  Raw.YDPI = DPIY;
  return Raw;
}

}  // namespace

TkvTiffProcessor::TkvTiffProcessor() = default;

TkvTiffProcessor::~TkvTiffProcessor() {
  // Closing an open file keeps the pages written so far; the writer never raises here.
  FWriter.reset();
  // The stream goes after the writer, which holds on to it until its own destruction ends.
  FOwnedTarget.reset();
}

void TkvTiffProcessor::InitialiseTiff() {}

void TkvTiffProcessor::CreateSinglePageTiff(const TBitmap& aBitmap, TStream& aOutStream,
                                            int32_t DPIX, int32_t DPIY) {
  const TRawImage Raw = RawOf(aBitmap, DPIX, DPIY);
  CreateSinglePageTiff(TRawRows::Of(Raw), aOutStream);
}

void TkvTiffProcessor::CreateSinglePageTiff(const TBitmap& aBitmap, const std::string& aTFilename,
                                            int32_t DPIX, int32_t DPIY) {
  const TRawImage Raw = RawOf(aBitmap, DPIX, DPIY);
  CreateSinglePageTiff(TRawRows::Of(Raw), aTFilename);
}

void TkvTiffProcessor::CreateSinglePageTiff(const TRawRows& aRows, TStream& aOutStream) {
  WriteSingle(aRows, aOutStream);
}

void TkvTiffProcessor::CreateSinglePageTiff(const TRawRows& aRows, const std::string& aTFilename) {
  try {
    TFileStream F(aTFilename, fmCreate);
    WriteSingle(aRows, F);
  } catch (const EFCreateError&) {
    throw;  // nothing was made
  } catch (...) {
    // F was destroyed while the exception left the try block, so the file is already closed when
    // it is removed.
    RemoveQuietly(aTFilename);  // no half-written picture is left behind
    throw;
  }
}

void TkvTiffProcessor::CreateSinglePageTiff(TStream& aImageStream, const std::string& aTFilename,
                                            int32_t DPIX, int32_t DPIY) {
  TBitmap B;
  LoadPicture(aImageStream, B);
  CreateSinglePageTiff(B, aTFilename, DPIX, DPIY);
}

void TkvTiffProcessor::CreateSinglePageTiff(TStream& aImageStream, TStream& aOutStream,
                                            int32_t DPIX, int32_t DPIY) {
  TBitmap B;
  LoadPicture(aImageStream, B);
  CreateSinglePageTiff(B, aOutStream, DPIX, DPIY);
}

void TkvTiffProcessor::StartMulti(std::unique_ptr<TStream> OwnedTarget, TStream* Target,
                                  const std::string& Path) {
  // Any file still open must be finished before the next line replaces the stream its writer uses.
  // When the start comes from the path overload this has been done already and the call returns at
  // once.
  SaveMultiPageTiff();
  FOwnedTarget = std::move(OwnedTarget);
  // The path is recorded before the writer exists, so that a failing constructor lets AbandonMulti
  // remove the new file. For a caller's stream the path is empty and nothing gets removed.
  FTargetPath = Path;
  try {
    FWriter = std::make_unique<TTIFFWriter>(*Target, true);
  } catch (...) {
    AbandonMulti();
    throw;
  }
}

void TkvTiffProcessor::AbandonMulti() {
  // Writer, stream, then file: the stream must outlive its writer, and some platforms refuse to
  // delete a file that is still open.
  FWriter.reset();
  FOwnedTarget.reset();
  if (!FTargetPath.empty()) RemoveQuietly(FTargetPath);
  FTargetPath.clear();
}

void TkvTiffProcessor::AddMulti(const TRawRows& aRows, int32_t aIndexNo,
                                const std::function<void()>& Start) {
  // Indexes 0, 1, 2 give one file of three pages, and a further 0 completes it and begins the
  // next. After a failed page the writer is gone, so index 3 raises the error below until a new 0
  // arrives.
  if (aIndexNo == 0) Start();
  if (!FWriter) throw ETIFFError("TIFF error: no multi-page file was started");
  try {
    FWriter->AddPage(aRows);
  } catch (...) {
    // A page that failed half-way leaves a file no reader can trust.
    AbandonMulti();
    throw;
  }
}

void TkvTiffProcessor::CreateMultiPageTiff(const TBitmap& aBitmap, const std::string& aTFilename,
                                           int32_t aIndexNo, int32_t aPageNum, int32_t DPIX,
                                           int32_t DPIY) {
  const TRawImage Raw = RawOf(aBitmap, DPIX, DPIY);
  CreateMultiPageTiff(TRawRows::Of(Raw), aTFilename, aIndexNo, aPageNum);
}

void TkvTiffProcessor::CreateMultiPageTiff(const TBitmap& aBitmap, TStream& aOutStream,
                                           int32_t aIndexNo, int32_t aPageNum, int32_t DPIX,
                                           int32_t DPIY) {
  const TRawImage Raw = RawOf(aBitmap, DPIX, DPIY);
  CreateMultiPageTiff(TRawRows::Of(Raw), aOutStream, aIndexNo, aPageNum);
}

void TkvTiffProcessor::CreateMultiPageTiff(const TRawRows& aRows, const std::string& aTFilename,
                                           int32_t aIndexNo, int32_t) {
  AddMulti(aRows, aIndexNo, [&] {
    // The old file is completed before the new one is created, because both may have the same
    // path. If creation then fails, no writer or path is left over from the earlier run.
    SaveMultiPageTiff();
    auto F = std::make_unique<TFileStream>(aTFilename, fmCreate);
    // The pointer is taken before F is moved, since the order in which call arguments are
    // evaluated would not guarantee a valid F.get() inside the call.
    TStream* Target = F.get();
    StartMulti(std::move(F), Target, aTFilename);
  });
}

void TkvTiffProcessor::CreateMultiPageTiff(const TRawRows& aRows, TStream& aOutStream,
                                           int32_t aIndexNo, int32_t) {
  // No owner and no path are kept here, so the caller must keep aOutStream alive until the file is
  // saved, abandoned or the processor destroyed.
  AddMulti(aRows, aIndexNo, [&] { StartMulti(nullptr, &aOutStream, std::string()); });
}

void TkvTiffProcessor::CreateMultiPageTiff(TStream& aImageStream, const std::string& aTFilename,
                                           int32_t aIndexNo, int32_t aPageNum, int32_t DPIX,
                                           int32_t DPIY) {
  TBitmap B;
  LoadPicture(aImageStream, B);
  CreateMultiPageTiff(B, aTFilename, aIndexNo, aPageNum, DPIX, DPIY);
}

void TkvTiffProcessor::CreateMultiPageTiff(TStream& aImageStream, TStream& aOutStream,
                                           int32_t aIndexNo, int32_t aPageNum, int32_t DPIX,
                                           int32_t DPIY) {
  TBitmap B;
  LoadPicture(aImageStream, B);
  CreateMultiPageTiff(B, aOutStream, aIndexNo, aPageNum, DPIX, DPIY);
}

void TkvTiffProcessor::SaveMultiPageTiff() {
  if (!FWriter) return;
  try {
    FWriter->Finish();
  } catch (...) {
    // The target is given up as a whole: a file at a path is deleted, while bytes already sent to
    // a caller's stream stay there.
    AbandonMulti();
    throw;
  }
  FWriter.reset();
  FOwnedTarget.reset();  // closes the file
  FTargetPath.clear();
}

}  // namespace vellumo

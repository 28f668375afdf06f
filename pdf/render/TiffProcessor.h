// TkvTiffProcessor: writes rendered page images as TIFF files, one page per file or
// all pages of a run as the pages of one multi-page file. A multi-page file is written
// straight into its target (a file or a stream), page by page, so memory holds one page
// at a time and no temporary files are made. Every write is checked: a failure raises
// ETIFFError (or the stream's error), and a file left incomplete by it is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/codecs/RawImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TTIFFWriter;

class TkvTiffProcessor {
 public:
  TkvTiffProcessor();
  // A multi-page file still open is closed with the pages written so far.
  ~TkvTiffProcessor();
  TkvTiffProcessor(const TkvTiffProcessor&) = delete;
  TkvTiffProcessor& operator=(const TkvTiffProcessor&) = delete;

  // Readies the processor (kept for the callers' order of calls; the encoder needs no
  // set-up).
  void InitialiseTiff();

  // aImageStream holds a picture file (BMP, PNG, JPEG ...) read from its position; it is
  // written as a one-page TIFF at DPIX x DPIY to the file (replacing it) or appended to
  // aOutStream.
  void CreateSinglePageTiff(TStream& aImageStream, const std::string& aTFilename, int32_t DPIX,
                            int32_t DPIY);
  void CreateSinglePageTiff(TStream& aImageStream, TStream& aOutStream, int32_t DPIX,
                            int32_t DPIY);
  // The same from a bitmap, without a picture file in between.
  void CreateSinglePageTiff(const TBitmap& aBitmap, const std::string& aTFilename, int32_t DPIX,
                            int32_t DPIY);
  void CreateSinglePageTiff(const TBitmap& aBitmap, TStream& aOutStream, int32_t DPIX,
                            int32_t DPIY);
  // The same from rows handed over one at a time, at the resolution they carry, so that
  // the whole picture is never held.
  void CreateSinglePageTiff(const TRawRows& aRows, const std::string& aTFilename);
  void CreateSinglePageTiff(const TRawRows& aRows, TStream& aOutStream);

  // One page of a multi-page file. aIndexNo 0 starts the file (finishing one still open)
  // in aTFilename or aOutStream; any other index appends a page to the file begun then,
  // and raises ETIFFError when none was begun. aPageNum is the page's number in the
  // document (kept for the callers; the pages are numbered by their order).
  void CreateMultiPageTiff(TStream& aImageStream, const std::string& aTFilename, int32_t aIndexNo,
                           int32_t aPageNum, int32_t DPIX, int32_t DPIY);
  void CreateMultiPageTiff(TStream& aImageStream, TStream& aOutStream, int32_t aIndexNo,
                           int32_t aPageNum, int32_t DPIX, int32_t DPIY);
  void CreateMultiPageTiff(const TBitmap& aBitmap, const std::string& aTFilename,
                           int32_t aIndexNo, int32_t aPageNum, int32_t DPIX, int32_t DPIY);
  void CreateMultiPageTiff(const TBitmap& aBitmap, TStream& aOutStream, int32_t aIndexNo,
                           int32_t aPageNum, int32_t DPIX, int32_t DPIY);
  void CreateMultiPageTiff(const TRawRows& aRows, const std::string& aTFilename, int32_t aIndexNo,
                           int32_t aPageNum);
  void CreateMultiPageTiff(const TRawRows& aRows, TStream& aOutStream, int32_t aIndexNo,
                           int32_t aPageNum);

  // Completes the multi-page file and closes it; the processor can then start another.
  // Nothing happens when no file is open.
  void SaveMultiPageTiff();
  // Whether a multi-page file is open.
  bool MultiPageOpen() const { return FWriter != nullptr; }

 private:
  void StartMulti(std::unique_ptr<TStream> OwnedTarget, TStream* Target, const std::string& Path);
  void AddMulti(const TRawRows& aRows, int32_t aIndexNo, const std::function<void()>& Start);
  void AbandonMulti();

  std::unique_ptr<TStream> FOwnedTarget;  // the file of a multi-page TIFF written to a path
  std::string FTargetPath;                // its path (removed when the file fails)
  std::unique_ptr<TTIFFWriter> FWriter;
};

}  // namespace vellumo

// TTIFFWriter: a TIFF file written page by page into a stream. Each page goes out as
// soon as it is added, so only the page at hand is held in memory, whatever the number
// of pages; the target is a file stream (written in place) or a memory stream.
#pragma once

#include <memory>

#include "platform/codecs/RawImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TTIFFWriter {
 public:
  // Starts a TIFF at Out's position; Out must stay alive until the writer is gone.
  // MultiPage marks every page as a page of a multi-page document (page numbers from
  // 0, total unknown); otherwise the file is meant to hold one picture. Raises
  // ETIFFError when the file cannot be started.
  TTIFFWriter(TStream& Out, bool MultiPage);
  // Closes an unfinished file with the pages written so far; never raises.
  ~TTIFFWriter();
  TTIFFWriter(const TTIFFWriter&) = delete;
  TTIFFWriter& operator=(const TTIFFWriter&) = delete;

  // Writes one page (its XDPI and YDPI as the resolution, none when 0): bilevel pages
  // as 1 bit with CCITT group 4, all others with LZW. Every write is checked: a
  // failure of the library or of the stream raises ETIFFError, and after one the
  // writer takes no further page.
  void AddPage(const TRawImage& Page);
  // The same from rows handed over one at a time (a failure of the rows fails the page).
  void AddPage(const TRawRows& Page);
  // The bitmap's pixels (without alpha) at the given resolution.
  void AddPage(const TBitmap& Bitmap, double XDPI, double YDPI);
  // Completes the file; raises ETIFFError when it could not be completed or when no
  // page was written. Later calls do nothing.
  void Finish();
  int PageCount() const { return FPageCount; }

 private:
  struct TState;
  std::unique_ptr<TState> F;
  int FPageCount = 0;
};

}  // namespace vellumo

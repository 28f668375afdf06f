// "Images to PDF": pictures (JPEG, PNG, GIF, BMP, TIFF of any number of pages, ICO,
// CUR, EMF, WMF) written as one PDF, one page per picture (per TIFF page), each page
// the size of its picture. JPEG data are passed through untouched; the same picture
// given twice is stored once; EMF and WMF pictures are played through the engine's
// metafile processor, so their text and line art stay vector.
#pragma once

#include <string>
#include <vector>

#include "export/kvEngineItems.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo::kvexport {

// Raised when the conversion fails: a file that cannot be read or is no picture, or an
// output that cannot be written. The message names the file.
class EImagesToPdfError : public Exception {
 public:
  using Exception::Exception;
};

struct TkvImagesToPdfSettings {
  // How pictures that are not JPEG data are stored: ifBMP (lossless, deflated: what
  // users expect of PNG, GIF, BMP and TIFF pictures) or ifJPEG (at JPEGQuality).
  TkvOutputImageFormat OutputImageFormat = ifBMP;
  uint8_t JPEGQuality = 100;
  // The colour depth pictures are reduced to before they are stored (pfDevice, pf24bit
  // and pf32bit keep them as they are; JPEG and PNG data pass through only then).
  TPixelFormat PixelFormat = pf24bit;
  // How a viewer shows the document: the page layout (0 single page, 1 one column,
  // 2 two columns), and a full-screen slideshow showing each page SlideDuration seconds.
  int32_t PageLayout = 1;
  bool Slideshow = false;
  int32_t SlideDuration = 5;
  // Document information.
  std::u16string Title, Author, Subject, Keywords, Creator;
};

// Writes OutputFile from InputFiles in order. Raises EImagesToPdfError on failure (no
// output file is left behind then).
void ConvertImagesToPdf(const std::vector<std::string>& InputFiles, const std::string& OutputFile,
                        const TkvImagesToPdfSettings& Settings = {});

}  // namespace vellumo::kvexport

// "Images to PDF": pictures (JPEG, PNG, GIF, BMP, TIFF of any number of pages, ICO,
// CUR, EMF, WMF) written as one PDF, one page per picture (per TIFF page), each page
// the picture's physical size from the resolution it records (96 pixels per inch when
// it records none) and upright as its EXIF orientation asks. JPEG data are checked and
// passed through untouched; the same picture given twice is stored once; EMF and WMF
// pictures are played through the engine's metafile processor, so their text and line
// art stay vector.
#pragma once

#include <functional>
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

// What the conversion tells its caller about one picture.
enum TkvImagesToPdfNote {
  inError,    // the picture cannot be read: it is left out, the others are written
  inWarning,  // the picture is damaged and only what could be read was written
  inNote,     // for information (JPEG data kept as they are)
};

struct TkvImagesToPdfSettings {
  // How pictures that are not JPEG data are stored: ifBMP (lossless, deflated: what
  // users expect of PNG, GIF, BMP and TIFF pictures) or ifJPEG (at JPEGQuality).
  // Black-and-white pictures are stored with one bit per pixel either way.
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
  // Told of every picture that cannot be read, is written only in part, or passes
  // through as its own JPEG data (the first time), with a text that names the file.
  // With a handler a picture that cannot be read is left out and the run goes on;
  // without one the first such picture ends the conversion with EImagesToPdfError.
  std::function<void(TkvImagesToPdfNote Kind, const std::string& Text)> OnNote;
};

struct TkvImagesToPdfResult {
  int32_t Pages = 0;     // pages written
  int32_t Errors = 0;    // pictures left out
  int32_t Warnings = 0;  // pictures written in part
};

// Writes OutputFile from InputFiles in order. Raises EImagesToPdfError when no page can
// be written or the file cannot be (no output file is left behind then), and, without an
// OnNote handler, for the first picture that cannot be read.
TkvImagesToPdfResult ConvertImagesToPdf(const std::vector<std::string>& InputFiles,
                                        const std::string& OutputFile,
                                        const TkvImagesToPdfSettings& Settings = {});

}  // namespace vellumo::kvexport

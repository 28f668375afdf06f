// The TIFF library (libtiff), loaded on first use.
//
// Only TIFF pictures and TIFF output need it; rendering a page to PNG never does. Linking it
// maps libtiff and what it links (WebP, Zstandard, LZMA, LERC, JBIG-KIT, libdeflate: about
// 0.6 MB resident) into every process that draws a page, so TIFFCodec.cpp reaches its
// functions through a table filled by dlopen/dlsym the first time a TIFF is read or written.
// Include this header (it brings <tiffio.h>) in TIFFCodec.cpp only: every call of the
// functions below goes through the table, and the code reads as plain libtiff code. A
// function not listed here shows up as an undefined symbol at link time, since nothing
// links the library itself.
#pragma once

#include <tiffio.h>

#include "platform/rtl/DynamicLibrary.h"

// Every libtiff function TIFFCodec.cpp calls.
#define VELLUMO_TIFF_FUNCTIONS(X) \
  X(TIFFClientOpenExt) \
  X(TIFFClose) \
  X(TIFFCurrentDirOffset) \
  X(TIFFDefaultStripSize) \
  X(TIFFFlush) \
  X(TIFFGetField) \
  X(TIFFGetFieldDefaulted) \
  X(TIFFIsTiled) \
  X(TIFFLastDirectory) \
  X(TIFFOpenOptionsAlloc) \
  X(TIFFOpenOptionsFree) \
  X(TIFFOpenOptionsSetErrorHandlerExtR) \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc) \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFRGBAImageBegin) \
  X(TIFFRGBAImageEnd) \
  X(TIFFRGBAImageGet) \
  X(TIFFRGBAImageOK) \
  X(TIFFReadDirectory) \
  X(TIFFReadScanline) \
  X(TIFFScanlineSize) \
  X(TIFFSetField) \
  X(TIFFSetSubDirectory) \
  X(TIFFWriteDirectory) \
  X(TIFFWriteScanline)

namespace vellumo::tiff_library {

// The library's soname, as the process loads it.
inline constexpr const char* kLibraryName = "libtiff.so.6";

struct TFunctions {
  VELLUMO_TIFF_FUNCTIONS(VELLUMO_LIBRARY_POINTER)
};

// The loaded table. The first call loads the library (once per process, thread-safe); it
// stays loaded until the process ends. Throws TLibraryUnavailable, whose text names the
// library and says why, when the library cannot be loaded or lacks a function; every later
// call throws the same.
const TFunctions& Functions();

}  // namespace vellumo::tiff_library

#ifndef VELLUMO_TIFF_LIBRARY_LOADER
#define TIFFClientOpenExt (::vellumo::tiff_library::Functions().TIFFClientOpenExt)
#define TIFFClose (::vellumo::tiff_library::Functions().TIFFClose)
#define TIFFCurrentDirOffset (::vellumo::tiff_library::Functions().TIFFCurrentDirOffset)
#define TIFFDefaultStripSize (::vellumo::tiff_library::Functions().TIFFDefaultStripSize)
#define TIFFFlush (::vellumo::tiff_library::Functions().TIFFFlush)
#define TIFFGetField (::vellumo::tiff_library::Functions().TIFFGetField)
#define TIFFGetFieldDefaulted (::vellumo::tiff_library::Functions().TIFFGetFieldDefaulted)
#define TIFFIsTiled (::vellumo::tiff_library::Functions().TIFFIsTiled)
#define TIFFLastDirectory (::vellumo::tiff_library::Functions().TIFFLastDirectory)
#define TIFFOpenOptionsAlloc (::vellumo::tiff_library::Functions().TIFFOpenOptionsAlloc)
#define TIFFOpenOptionsFree (::vellumo::tiff_library::Functions().TIFFOpenOptionsFree)
#define TIFFOpenOptionsSetErrorHandlerExtR (::vellumo::tiff_library::Functions().TIFFOpenOptionsSetErrorHandlerExtR)
#define TIFFOpenOptionsSetMaxSingleMemAlloc (::vellumo::tiff_library::Functions().TIFFOpenOptionsSetMaxSingleMemAlloc)
#define TIFFOpenOptionsSetWarningHandlerExtR (::vellumo::tiff_library::Functions().TIFFOpenOptionsSetWarningHandlerExtR)
#define TIFFRGBAImageBegin (::vellumo::tiff_library::Functions().TIFFRGBAImageBegin)
#define TIFFRGBAImageEnd (::vellumo::tiff_library::Functions().TIFFRGBAImageEnd)
#define TIFFRGBAImageGet (::vellumo::tiff_library::Functions().TIFFRGBAImageGet)
#define TIFFRGBAImageOK (::vellumo::tiff_library::Functions().TIFFRGBAImageOK)
#define TIFFReadDirectory (::vellumo::tiff_library::Functions().TIFFReadDirectory)
#define TIFFReadScanline (::vellumo::tiff_library::Functions().TIFFReadScanline)
#define TIFFScanlineSize (::vellumo::tiff_library::Functions().TIFFScanlineSize)
#define TIFFSetField (::vellumo::tiff_library::Functions().TIFFSetField)
#define TIFFSetSubDirectory (::vellumo::tiff_library::Functions().TIFFSetSubDirectory)
#define TIFFWriteDirectory (::vellumo::tiff_library::Functions().TIFFWriteDirectory)
#define TIFFWriteScanline (::vellumo::tiff_library::Functions().TIFFWriteScanline)
#endif

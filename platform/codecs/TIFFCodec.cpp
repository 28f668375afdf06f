// TIFF through libtiff, reading from and writing to memory. libtiff reports errors
// through a handler and return codes; our handler only records the message, which
// becomes an ETIFFError once the failing call has returned.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/CodecCore.h"
#include "platform/codecs/TIFFWriter.h"
#include "platform/codecs/TiffLibrary.h"
#include "platform/rtl/Classes.h"

namespace vellumo::codecs {
namespace {

// No single allocation inside libtiff (a strip, a tile, a tag array) may exceed this.
constexpr tmsize_t MaxLibraryAlloc = tmsize_t(256) << 20;
// Directories a file may chain; more is a damaged or hostile file.
constexpr int MaxPages = 65535;

// State that the callbacks below share with the code that opened the file; its address is given to
// libtiff as client handle and as error handler data. Stream takes precedence, then Out, then
// Data. It must stay in place and outlive the TIFF handle, because even closing a handle can call
// back into it.
struct TTiffIO {
  const uint8_t* Data = nullptr;  // reading
  size_t Size = 0;
  std::vector<uint8_t>* Out = nullptr;  // writing into memory
  TStream* Stream = nullptr;            // or writing into a stream, from Base on
  int64_t Base = 0;
  // Offset within the TIFF, not within the target: in stream mode the real position is Base + Pos.
  size_t Pos = 0;
  bool OutOfMemory = false;
  // First message since the last clear. Callers also test it after calls that returned success,
  // since libtiff can report an error and still carry on.
  std::string Error;
};

// Keeps the first message, as later ones are often just consequences of it. Text beyond 511
// characters is cut off by vsnprintf.
extern "C" int OnTiffError(TIFF*, void* User, const char* Module, const char* Fmt, va_list Args) {
  auto* IO = static_cast<TTiffIO*>(User);
  if (IO->Error.empty()) {
    char Buf[512];
    std::vsnprintf(Buf, sizeof Buf, Fmt, Args);
    IO->Error = (Module && *Module ? std::string(Module) + ": " : std::string()) + Buf;
  }
  return 1;  // handled: nothing goes to stderr
}

// Warnings are dropped and leave IO->Error alone, so an odd but readable file does not fail.
extern "C" int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void Record(TTiffIO* IO, const std::string& Message) {
  if (IO->Error.empty()) IO->Error = Message;
}

// Returns the bytes delivered, 0 at the end and -1 on failure. Exceptions from the stream must
// stop here, because they may not unwind through libtiff's C frames.
extern "C" tmsize_t TiffRead(thandle_t H, void* Buf, tmsize_t N) {
  auto* IO = static_cast<TTiffIO*>(H);
  if (IO->Stream) {
    if (N <= 0) return 0;
    try {
      // Seeking before each read means the stream's own position does not matter between calls.
      IO->Stream->Seek(IO->Base + int64_t(IO->Pos), soBeginning);
      const int64_t Got = IO->Stream->Read(Buf, N);
      if (Got > 0) IO->Pos += size_t(Got);
      return tmsize_t(std::max<int64_t>(Got, 0));
    } catch (const std::exception& E) {
      Record(IO, E.what());
      return -1;
    }
  }
  // A writer reads back what it wrote when it links a new directory to the last one.
  const uint8_t* Data = IO->Out ? IO->Out->data() : IO->Data;
  const size_t Size = IO->Out ? IO->Out->size() : IO->Size;
  if (Data == nullptr || N <= 0 || IO->Pos >= Size) return 0;
  // A request across the end is shortened: with Size 100 and Pos 90, asking for 20 bytes delivers
  // 10.
  const size_t Count = std::min(size_t(N), Size - IO->Pos);
  std::memcpy(Buf, Data + IO->Pos, Count);
  IO->Pos += Count;
  return tmsize_t(Count);
}

// Writes all N bytes at Pos or fails with -1; Pos moves only on success. As in TiffRead, no
// exception leaves the function.
extern "C" tmsize_t TiffWrite(thandle_t H, void* Buf, tmsize_t N) {
  auto* IO = static_cast<TTiffIO*>(H);
  if (IO->Stream) {
    if (N < 0) return -1;
    try {
      IO->Stream->Seek(IO->Base + int64_t(IO->Pos), soBeginning);
      // A short write (a full disk) is a failure: libtiff reports it and we raise.
      const int64_t Put = IO->Stream->Write(Buf, N);
      if (Put != N) {
        Record(IO, "cannot write to the target");
        return -1;
      }
      IO->Pos += size_t(N);
      return N;
    } catch (const std::exception& E) {
      Record(IO, E.what());
      return -1;
    }
  }
  if (IO->Out == nullptr || N < 0) return -1;
  try {
    // The buffer only grows. A write at an earlier offset, such as libtiff patching a directory
    // link, overwrites in place and keeps what follows.
    if (IO->Out->size() < IO->Pos + size_t(N)) IO->Out->resize(IO->Pos + size_t(N));
  } catch (...) {
    IO->OutOfMemory = true;
    return -1;
  }
  std::memcpy(IO->Out->data() + IO->Pos, Buf, size_t(N));
  IO->Pos += size_t(N);
  return N;
}

// Length of the TIFF part of the stream, counted from Base. A failing stream gives 0 and leaves
// its message in IO->Error, where the caller finds it later.
uint64_t StreamEnd(TTiffIO* IO) {
  try {
    const int64_t Size = IO->Stream->GetSize() - IO->Base;
    return Size > 0 ? uint64_t(Size) : 0;
  } catch (const std::exception& E) {
    Record(IO, E.what());
    return 0;
  }
}

// Off is unsigned, so a backward move arrives as a wrapped value and the sum wraps back: Pos 100
// with Off of -20 gives 80. A move to before the start ends as a huge number and is refused by the
// limit below.
extern "C" toff_t TiffSeek(thandle_t H, toff_t Off, int Whence) {
  auto* IO = static_cast<TTiffIO*>(H);
  const uint64_t End = IO->Stream ? StreamEnd(IO) : IO->Out ? IO->Out->size() : IO->Size;
  uint64_t Base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? IO->Pos : End;
  const uint64_t NewPos = Base + Off;
  // A reader may look anywhere (reads past the end return nothing); a writer may not
  // leave a gap beyond what we could hold.
  if (NewPos > (uint64_t(1) << 40)) return toff_t(-1);
  IO->Pos = size_t(NewPos);
  return NewPos;
}

// The buffer or stream belongs to whoever set up the TTiffIO, so closing the TIFF releases nothing
// here.
extern "C" int TiffClose(thandle_t) { return 0; }
extern "C" toff_t TiffSize(thandle_t H) {
  auto* IO = static_cast<TTiffIO*>(H);
  return IO->Stream ? StreamEnd(IO) : IO->Out ? IO->Out->size() : IO->Size;
}
// Returning 0 tells libtiff that the data cannot be mapped, so it goes through TiffRead.
extern "C" int TiffMap(thandle_t, void**, toff_t*) { return 0; }
extern "C" void TiffUnmap(thandle_t, void*, toff_t) {}

// Closing a handle opened for writing may still write pending data through TiffWrite, so the
// TTiffIO must be declared before the TTiffPtr that uses it.
struct TTiffCloser {
  void operator()(TIFF* T) const { TIFFClose(T); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

struct TOptionsDeleter {
  void operator()(TIFFOpenOptions* O) const { TIFFOpenOptionsFree(O); }
};

// Opens a handle over IO in the given libtiff mode. The result is null when libtiff refuses;
// callers test it and call Raise, which adds the recorded message.
TTiffPtr Open(TTiffIO& IO, const char* Mode) {
  // The library is loaded here, on the first TIFF read or written; a system without it
  // gives a TIFF error naming it.
  try {
    tiff_library::Functions();
  } catch (const TLibraryUnavailable& E) {
    throw ETIFFError(std::string("TIFF error: ") + E.what());
  }
  // The options are needed only during the open call, which takes over the settings, so they are
  // freed on return while the handle lives on.
  std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> Opts(TIFFOpenOptionsAlloc());
  if (!Opts) throw ETIFFError("TIFF error: out of memory");
  TIFFOpenOptionsSetMaxSingleMemAlloc(Opts.get(), MaxLibraryAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(Opts.get(), OnTiffError, &IO);
  TIFFOpenOptionsSetWarningHandlerExtR(Opts.get(), OnTiffWarning, &IO);
  // "memory" is only the name libtiff uses for the file in its messages; no file is opened by it.
  TTiffPtr T(TIFFClientOpenExt("memory", Mode, &IO, TiffRead, TiffWrite, TiffSeek, TiffClose,
                               TiffSize, TiffMap, TiffUnmap, Opts.get()));
  return T;
}

// Joins our description and libtiff's message, if one was recorded, as in "TIFF error: cannot open
// the file: ...".
[[noreturn]] void Raise(const TTiffIO& IO, const std::string& What) {
  throw ETIFFError("TIFF error: " + What + (IO.Error.empty() ? std::string() : ": " + IO.Error));
}

// Accepts both byte orders, each with version 42 (classic TIFF) or 43 (BigTIFF). Data is not
// copied and must outlive the returned handle, which is never null.
TTiffPtr OpenForReading(TTiffIO& IO, const uint8_t* Data, size_t Size) {
  static const uint8_t II[4] = {'I', 'I', 42, 0}, MM[4] = {'M', 'M', 0, 42};
  static const uint8_t IIBig[4] = {'I', 'I', 43, 0}, MMBig[4] = {'M', 'M', 0, 43};
  // memcmp gives 0 on a match, so the header is rejected only when it differs from all four
  // signatures.
  if (Data == nullptr || Size < 8 ||
      (std::memcmp(Data, II, 4) && std::memcmp(Data, MM, 4) && std::memcmp(Data, IIBig, 4) &&
       std::memcmp(Data, MMBig, 4)))
    throw ETIFFError("TIFF error: not a TIFF file (bad header)");
  IO.Data = Data;
  IO.Size = Size;
  // The "m" in the mode turns off memory mapping, in line with TiffMap.
  TTiffPtr T = Open(IO, "rm");
  if (!T) Raise(IO, "cannot open the file");
  return T;
}

// Describes the handle's current directory. A missing width or height stays 0 and one above
// MaxSide becomes -1, so callers catch both with a test for <= 0.
TTIFFPageInfo Info(TIFF* T) {
  TTIFFPageInfo I;
  uint32_t W = 0, H = 0;
  uint16_t Bps = 1, Spp = 1, Unit = RESUNIT_INCH;
  float X = 0, Y = 0;
  TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W);
  TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H);
  TIFFGetFieldDefaulted(T, TIFFTAG_BITSPERSAMPLE, &Bps);
  TIFFGetFieldDefaulted(T, TIFFTAG_SAMPLESPERPIXEL, &Spp);
  TIFFGetFieldDefaulted(T, TIFFTAG_RESOLUTIONUNIT, &Unit);
  // The comparison is made unsigned, before the cast; a width of 4000000000 would otherwise turn
  // negative by wrapping.
  I.Width = W > uint32_t(TRawImage::MaxSide) ? -1 : int32_t(W);
  I.Height = H > uint32_t(TRawImage::MaxSide) ? -1 : int32_t(H);
  I.BitsPerSample = Bps;
  I.SamplesPerPixel = Spp;
  // The resolution is taken only when both directions are present, finite and positive; otherwise
  // the page keeps the defaults of TTIFFPageInfo.
  if (TIFFGetField(T, TIFFTAG_XRESOLUTION, &X) && TIFFGetField(T, TIFFTAG_YRESOLUTION, &Y) &&
      std::isfinite(X) && std::isfinite(Y) && X > 0 && Y > 0) {
    // Converts to dots per inch: 100 dots per centimetre become 254. Without a unit the numbers
    // give only an aspect ratio, so the factor 0 reports no resolution.
    const double F = Unit == RESUNIT_CENTIMETER ? 2.54 : Unit == RESUNIT_NONE ? 0.0 : 1.0;
    I.XDPI = X * F;
    I.YDPI = Y * F;
  }
  return I;
}

// A picture of the page's size and resolution in the given format, without pixels yet.
TRawImage EmptyPage(const TTIFFPageInfo& I, TRawPixelFormat Format) {
  TRawImage R;
  R.Width = I.Width;
  R.Height = I.Height;
  R.Format = Format;
  R.XDPI = I.XDPI;
  R.YDPI = I.YDPI;
  return R;
}

}  // namespace

// Opening already reads the first directory, so each pass records the current one before moving
// on. A file whose first directory is unreadable raises; a later unreadable one only ends the
// list.
std::vector<TTIFFPageInfo> ReadTIFFPages(const uint8_t* Data, size_t Size, bool* ChainBroken) {
  TTiffIO IO;
  TTiffPtr T = OpenForReading(IO, Data, Size);
  std::vector<TTIFFPageInfo> Pages;
  if (ChainBroken) *ChainBroken = false;
  // libtiff refuses a directory chain that loops back on itself.
  for (;;) {
    TTIFFPageInfo I = Info(T.get());
    // The offset lets DecodeTIFFPage jump straight to this directory instead of walking the chain
    // again.
    I.Offset = TIFFCurrentDirOffset(T.get());
    Pages.push_back(I);
    // Stopping at MaxPages does not set ChainBroken.
    if (Pages.size() >= size_t(MaxPages) || TIFFLastDirectory(T.get())) break;
    if (!TIFFReadDirectory(T.get())) {
      // The directory points at a next one that cannot be read: a file cut short, or a
      // damaged or looping chain. The pages before it stay.
      if (ChainBroken) *ChainBroken = true;
      break;
    }
  }
  return Pages;
}

// Opens the data afresh for each call, so no decoder state is carried from page to page. Simple
// layouts are copied sample by sample; everything else goes through libtiff's RGBA reader further
// down.
TRawImage DecodeTIFFPage(const uint8_t* Data, size_t Size, const TTIFFPageInfo& Page) {
  TTiffIO IO;
  TTiffPtr T = OpenForReading(IO, Data, Size);
  // The handle starts on the first directory, so the jump is needed only for other pages.
  if (Page.Offset != TIFFCurrentDirOffset(T.get()) && !TIFFSetSubDirectory(T.get(), Page.Offset))
    Raise(IO, "page directory cannot be read");
  // Size and format are read again from the directory; of Page only the offset is used.
  const TTIFFPageInfo I = Info(T.get());
  uint16_t Photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(T.get(), TIFFTAG_PHOTOMETRIC, &Photometric);
  if (I.Width <= 0 || I.Height <= 0)
    throw ETIFFError("TIFF error: page has no pixels or is too large");

  // Plain 8-bit strips of grey or RGB, with or without alpha: read the samples as they
  // are. This keeps straight alpha exact, which libtiff's RGBA reader would premultiply.
  {
    uint16_t Planar = PLANARCONFIG_CONTIG, Orientation = ORIENTATION_TOPLEFT, ExtraCount = 0;
    uint16_t* Extra = nullptr;
    TIFFGetFieldDefaulted(T.get(), TIFFTAG_PLANARCONFIG, &Planar);
    TIFFGetFieldDefaulted(T.get(), TIFFTAG_ORIENTATION, &Orientation);
    TIFFGetFieldDefaulted(T.get(), TIFFTAG_EXTRASAMPLES, &ExtraCount, &Extra);
    const int Spp = I.SamplesPerPixel;
    const bool Rgb = Photometric == PHOTOMETRIC_RGB && (Spp == 3 || Spp == 4);
    const bool Grey = Photometric == PHOTOMETRIC_MINISBLACK && (Spp == 1 || Spp == 2);
    const bool HasAlpha = Spp == 4 || Spp == 2;
    // A second or fourth sample counts as alpha only when the file declares it as such. Otherwise
    // the page takes the RGBA reader path.
    const bool AlphaKnown =
        !HasAlpha || (ExtraCount == 1 && Extra &&
                      (Extra[0] == EXTRASAMPLE_UNASSALPHA || Extra[0] == EXTRASAMPLE_ASSOCALPHA));
    if (!TIFFIsTiled(T.get()) && I.BitsPerSample == 8 && Planar == PLANARCONFIG_CONTIG &&
        Orientation == ORIENTATION_TOPLEFT && (Rgb || Grey) && AlphaKnown) {
      // Extra can be read without a test, as AlphaKnown has already required it to be non-null
      // when there is alpha.
      const bool Premultiplied = HasAlpha && Extra[0] == EXTRASAMPLE_ASSOCALPHA;
      // Grey with alpha is widened to RGBA: grey 90 with alpha 40 becomes 90, 90, 90, 40.
      const TRawPixelFormat Target = HasAlpha ? rpRGBA32 : Grey ? rpGray8 : rpRGB24;
      if (!TRawImage::SizeAllowed(I.Width, I.Height, Target))
        throw ETIFFError("TIFF error: page is too large");
      TRawImage R = EmptyPage(I, Target);
      const tmsize_t LineBytes = TIFFScanlineSize(T.get());
      // The pixel loop reads Width * Spp bytes from Line, so a shorter line would be overrun.
      if (LineBytes < tmsize_t(I.Width) * Spp) Raise(IO, "scan line size is invalid");
      std::vector<uint8_t> Line(static_cast<size_t>(LineBytes));
      const size_t Bpp = size_t(TRawImage::BytesPerPixel(Target));
      // Messages left from opening would make the check after the first row fail.
      IO.Error.clear();
      for (int32_t y = 0; y < I.Height; ++y) {
        if (TIFFReadScanline(T.get(), Line.data(), uint32_t(y), 0) < 0 || !IO.Error.empty())
          Raise(IO, "image data is damaged or truncated");
        // Grow with the rows really read.
        R.Pixels.resize((size_t(y) + 1) * size_t(I.Width) * Bpp);
        // Taken after the resize, which may have moved the pixels.
        uint8_t* D = R.Row(y);
        for (int32_t x = 0; x < I.Width; ++x) {
          const uint8_t* S = &Line[size_t(x) * size_t(Spp)];
          uint8_t* P = D + size_t(x) * Bpp;
          if (Grey) {
            P[0] = S[0];
            if (HasAlpha) {
              P[1] = S[0];
              P[2] = S[0];
              P[3] = S[1];
            }
          } else {
            P[0] = S[0];
            P[1] = S[1];
            P[2] = S[2];
            if (HasAlpha) P[3] = S[3];
          }
          // Divides the colour by alpha, rounding to nearest: 64 at alpha 128 gives (64 * 255 +
          // 64) / 128 = 128. The cap at 255 handles colour larger than its alpha. Alpha 0 would
          // divide by zero and 255 changes nothing. P[3] exists here because Premultiplied implies
          // a four-byte pixel.
          if (Premultiplied && P[3] != 0 && P[3] != 255)
            for (int c = 0; c < 3; ++c)
              P[c] = uint8_t(std::min(255u, (P[c] * 255u + P[3] / 2u) / P[3]));
        }
      }
      return R;
    }
  }

  char Msg[1024] = {0};
  // From here on libtiff converts palettes, tiles, other bit depths and other colour models to
  // 8-bit RGBA.
  if (!TIFFRGBAImageOK(T.get(), Msg)) throw ETIFFError(std::string("TIFF error: ") + Msg);
  TIFFRGBAImage Img;
  std::memset(&Img, 0, sizeof Img);
  // The 1 asks libtiff to stop at the first read error rather than go on with missing data.
  if (!TIFFRGBAImageBegin(&Img, T.get(), 1, Msg))
    throw ETIFFError(std::string("TIFF error: ") + Msg);
  // Releases the reader's buffers on every way out, exceptions included. Declared after T, it runs
  // while the TIFF handle is still open.
  struct TEnd {
    TIFFRGBAImage* I;
    ~TEnd() { TIFFRGBAImageEnd(I); }
  } End{&Img};
  // Set after TIFFRGBAImageBegin, which fills in the structure. It makes the first raster row the
  // top one; libtiff's default is bottom-up.
  Img.req_orientation = ORIENTATION_TOPLEFT;

  // Both polarities count as grey, since the RGBA reader already turns min-is-white samples
  // around.
  const bool Gray =
      (Photometric == PHOTOMETRIC_MINISBLACK || Photometric == PHOTOMETRIC_MINISWHITE) &&
      I.SamplesPerPixel == 1;
  const bool Bilevel = Gray && I.BitsPerSample == 1;
  const bool Alpha = Img.alpha != 0;
  const TRawPixelFormat Target = Bilevel ? rpIndexed8 : Alpha ? rpRGBA32 : Gray ? rpGray8 : rpRGB24;
  // The second test covers the raster, which needs four bytes per pixel even when the target needs
  // one.
  if (!TRawImage::SizeAllowed(I.Width, I.Height, Target) ||
      !TRawImage::SizeAllowed(I.Width, 1, rpRGBA32))
    throw ETIFFError("TIFF error: page is too large");

  TRawImage R = EmptyPage(I, Target);
  // The order matters: the loop below stores 0 for dark and 1 for light.
  if (Bilevel) R.Palette = {0xFF000000u, 0xFFFFFFFFu};
  const size_t W = size_t(I.Width);
  // Decode a band of rows at a time: memory grows with the data really decoded, and
  // the raster for one band stays small.
  const uint32_t Band = uint32_t(std::max<size_t>(1, (size_t(4) << 20) / (W * 4)));
  std::vector<uint32_t> Raster;
  IO.Error.clear();  // complaints about tags libtiff tolerated while opening
  const int Bpp = TRawImage::BytesPerPixel(Target);
  // For a width of 1000 a band is 4194304 / 4000 = 1048 rows, so a page of 2500 rows is read as
  // 1048, 1048 and 404. A row wider than the budget still gets a band of one.
  for (uint32_t Row = 0; Row < uint32_t(I.Height); Row += Band) {
    const uint32_t N = std::min<uint32_t>(Band, uint32_t(I.Height) - Row);
    Raster.assign(W * N, 0);
    // The reader starts each call at row_offset, so it has to be moved on for every band.
    Img.row_offset = int(Row);
    Img.col_offset = 0;
    if (!TIFFRGBAImageGet(&Img, Raster.data(), uint32_t(W), N))
      Raise(IO, "image data is damaged or truncated");
    if (!IO.Error.empty()) Raise(IO, "image data is damaged or truncated");
    R.Pixels.resize((size_t(Row) + N) * W * size_t(Bpp));
    uint8_t* D = R.Pixels.data() + size_t(Row) * W * size_t(Bpp);
    for (size_t i = 0; i < W * N; ++i) {
      const uint32_t P = Raster[i];
      const uint8_t r = uint8_t(TIFFGetR(P)), g = uint8_t(TIFFGetG(P)), b = uint8_t(TIFFGetB(P)),
                    a = uint8_t(TIFFGetA(P));
      switch (Target) {
        case rpIndexed8:
          D[i] = r >= 128 ? 1 : 0;
          break;
        case rpGray8:
          // Red, green and blue are equal for a grey page, so one channel is enough.
          D[i] = r;
          break;
        case rpRGB24:
          D[3 * i] = r;
          D[3 * i + 1] = g;
          D[3 * i + 2] = b;
          break;
        case rpRGBA32:
          // libtiff hands colour premultiplied by alpha; we keep straight alpha.
          if (a != 0 && a != 255) {
            D[4 * i] = uint8_t(std::min(255u, (r * 255u + a / 2) / a));
            D[4 * i + 1] = uint8_t(std::min(255u, (g * 255u + a / 2) / a));
            D[4 * i + 2] = uint8_t(std::min(255u, (b * 255u + a / 2) / a));
          } else {
            D[4 * i] = r;
            D[4 * i + 1] = g;
            D[4 * i + 2] = b;
          }
          D[4 * i + 3] = a;
          break;
      }
    }
  }
  return R;
}

namespace {

// True for one or two entries that are each opaque black or opaque white, in either order. Such
// pages are stored as 1 bit.
bool IsBilevelPalette(TRawPixelFormat F, const std::vector<uint32_t>& Palette) {
  if (F != rpIndexed8 || Palette.empty() || Palette.size() > 2) return false;
  for (uint32_t C : Palette)
    if (C != 0xFF000000u && C != 0xFFFFFFFFu) return false;
  return true;
}

bool PaletteHasAlpha(const std::vector<uint32_t>& Palette) {
  for (uint32_t C : Palette)
    if ((C >> 24) != 255) return true;
  return false;
}

// Writes one directory: tags first, then rows from top to bottom, then the directory itself.
// libtiff needs the layout tags before the first scan line. Index counts from 0; callers check
// that the page has a size and a row source.
void WritePage(TIFF* T, TTiffIO& IO, const TRawRows& Page, int Index, int Count) {
  // A palette with transparency is written as colour with alpha, row by row.
  const bool ToRGBA = Page.Format == rpIndexed8 && !IsBilevelPalette(Page.Format, Page.Palette) &&
                      PaletteHasAlpha(Page.Palette);
  const TRawPixelFormat Format = ToRGBA ? rpRGBA32 : Page.Format;
  // Gives the reference below something to bind to, so the page's palette is not copied; it has to
  // live as long as Palette.
  const std::vector<uint32_t> NoPalette;
  const std::vector<uint32_t>& Palette = ToRGBA ? NoPalette : Page.Palette;
  const bool Bilevel = IsBilevelPalette(Format, Palette);
  TIFFSetField(T, TIFFTAG_IMAGEWIDTH, uint32_t(Page.Width));
  TIFFSetField(T, TIFFTAG_IMAGELENGTH, uint32_t(Page.Height));
  TIFFSetField(T, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
  TIFFSetField(T, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  // Count 0: one page of a file whose page total is not known while it is written.
  if (Count != 1) {
    TIFFSetField(T, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
    TIFFSetField(T, TIFFTAG_PAGENUMBER, uint16_t(Index), uint16_t(Count));
  }
  std::vector<uint16_t> Map;
  if (Bilevel) {
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
    TIFFSetField(T, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
  } else {
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(T, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    switch (Format) {
      case rpGray8:
        TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(T, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
        break;
      case rpRGB24:
        TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(T, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        break;
      case rpRGBA32: {
        // Declares the fourth sample as straight alpha, which DecodeTIFFPage then copies
        // unchanged.
        const uint16_t Extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
        TIFFSetField(T, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(T, TIFFTAG_EXTRASAMPLES, uint16_t(1), Extra);
        break;
      }
      case rpIndexed8: {
        TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(T, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_PALETTE));
        // The map always has 256 entries per channel, all reds first, then greens, then blues.
        // Entries beyond the palette stay black.
        Map.assign(3 * 256, 0);
        for (size_t i = 0; i < Palette.size() && i < 256; ++i) {
          // Multiplying by 257 stretches 8 bits over the full 16-bit range: 255 becomes 65535 and
          // 128 becomes 0x8080.
          Map[i] = uint16_t(((Palette[i] >> 16) & 0xFF) * 257);
          Map[256 + i] = uint16_t(((Palette[i] >> 8) & 0xFF) * 257);
          Map[512 + i] = uint16_t((Palette[i] & 0xFF) * 257);
        }
        TIFFSetField(T, TIFFTAG_COLORMAP, Map.data(), Map.data() + 256, Map.data() + 512);
        break;
      }
    }
  }
  if (Page.XDPI > 0 && Page.YDPI > 0) {
    TIFFSetField(T, TIFFTAG_XRESOLUTION, float(Page.XDPI));
    TIFFSetField(T, TIFFTAG_YRESOLUTION, float(Page.YDPI));
    TIFFSetField(T, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  }
  // The default depends on the size of a scan line, so width, bit depth and sample count must be
  // set before it.
  TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(T, 0));
  std::vector<uint8_t> Bits;
  // One bit per pixel, rounded up to whole bytes: a width of 10 needs 2.
  if (Bilevel) Bits.resize((size_t(Page.Width) + 7) / 8);
  if (ToRGBA) Bits.resize(size_t(Page.Width) * 4);
  for (int32_t y = 0; y < Page.Height; ++y) {
    const uint8_t* Row = Page.Row(y);
    if (!Row) throw ETIFFError("TIFF error: a row of the page is missing");
    void* Line = const_cast<uint8_t*>(Row);
    if (Bilevel) {
      // Min-is-white: a set bit is black.
      std::fill(Bits.begin(), Bits.end(), 0);
      // Pixel 10 is bit 0x20 of byte 1. The test looks at the colour and not the index, so either
      // palette order works; an index beyond the palette comes out white.
      for (int32_t x = 0; x < Page.Width; ++x)
        if (Row[x] < Palette.size() && Palette[Row[x]] == 0xFF000000u)
          Bits[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
      Line = Bits.data();
    } else if (ToRGBA) {
      // Uses the page's own palette, because Palette is empty in this case.
      TRawImage::ConvertRow(Row, rpIndexed8, Page.Palette, Page.Width, rpRGBA32, Bits.data());
      Line = Bits.data();
    }
    if (TIFFWriteScanline(T, Line, uint32_t(y), 0) < 0) Raise(IO, "cannot write image data");
  }
  // Ends the page and leaves libtiff with a fresh directory, which is why each page sets all its
  // tags again.
  if (!TIFFWriteDirectory(T)) Raise(IO, "cannot write the image directory");
}

}  // namespace

// Checks every page before the first byte is written, then writes them in order into one buffer.
// The pointers are only borrowed for the call.
std::vector<uint8_t> EncodeTIFF(const std::vector<const TRawImage*>& Pages) {
  if (Pages.empty()) throw ETIFFError("TIFF error: no page to write");
  for (const TRawImage* P : Pages)
    if (P == nullptr || P->Empty() || P->Pixels.size() != size_t(P->Height) * P->RowBytes())
      throw ETIFFError("TIFF error: cannot write an empty or inconsistent page");
  std::vector<uint8_t> Out;
  TTiffIO IO;
  IO.Out = &Out;
  {
    // The block ends with the handle closed, as closing may still write to Out; only afterwards
    // are Out and the error state final.
    TTiffPtr T = Open(IO, "w");
    if (!T) Raise(IO, "cannot start writing");
    for (size_t i = 0; i < Pages.size(); ++i)
      WritePage(T.get(), IO, TRawRows::Of(*Pages[i]), int(i), int(Pages.size()));
    // TIFFClose returns nothing, so the flush is the last call whose result can be tested.
    // Failures during the close show up only in IO.
    if (!TIFFFlush(T.get())) Raise(IO, "cannot finish the file");
    TIFF* Raw = T.release();
    TIFFClose(Raw);
  }
  // Tested first, since running out of memory in TiffWrite sets this flag without recording a
  // message of its own.
  if (IO.OutOfMemory) throw ETIFFError("TIFF error: out of memory");
  if (!IO.Error.empty()) Raise(IO, "cannot finish the file");
  return Out;
}

}  // namespace vellumo::codecs

namespace vellumo {

// Lives on the heap, so the address of IO given to libtiff stays fixed. Tiff follows IO and is
// therefore destroyed before it.
struct TTIFFWriter::TState {
  codecs::TTiffIO IO;
  codecs::TTiffPtr Tiff;
  bool MultiPage = false;
  bool Failed = false;
};

TTIFFWriter::TTIFFWriter(TStream& Out, bool MultiPage) : F(std::make_unique<TState>()) {
  F->MultiPage = MultiPage;
  F->IO.Stream = &Out;
  // Offsets in the file count from here, so data already in the stream before this position are
  // left alone.
  F->IO.Base = Out.GetPosition();
  F->Tiff = codecs::Open(F->IO, "w");
  if (!F->Tiff) codecs::Raise(F->IO, "cannot start writing");
}

// After Finish the handle is null and nothing is left to do.
TTIFFWriter::~TTIFFWriter() {
  // An unfinished file is closed with the pages written so far; nothing may escape here.
  if (F && F->Tiff) {
    TIFF* Raw = F->Tiff.release();
    TIFFClose(Raw);
  }
}

// The exact size check ensures that every row handed on lies inside the pixel buffer.
void TTIFFWriter::AddPage(const TRawImage& Page) {
  if (Page.Empty() || Page.Pixels.size() != size_t(Page.Height) * Page.RowBytes())
    throw ETIFFError("TIFF error: cannot write an empty or inconsistent page");
  AddPage(TRawRows::Of(Page));
}

// The page number written is the count of pages before it, and the count rises only after success.
// A page count of 0 marks a multi-page file whose total is unknown; 1 leaves the page tags out.
void TTIFFWriter::AddPage(const TRawRows& Page) {
  if (!F->Tiff) throw ETIFFError("TIFF error: the file is already finished");
  if (F->Failed) throw ETIFFError("TIFF error: an earlier page could not be written");
  if (Page.Width <= 0 || Page.Height <= 0 || !Page.Row)
    throw ETIFFError("TIFF error: cannot write an empty or inconsistent page");
  try {
    codecs::WritePage(F->Tiff.get(), F->IO, Page, FPageCount, F->MultiPage ? 0 : 1);
    // Catches errors that libtiff reported without failing the call.
    if (!F->IO.Error.empty()) codecs::Raise(F->IO, "cannot write the page");
  } catch (...) {
    // Part of the page may already be in the stream and cannot be taken back, so the writer
    // refuses further pages.
    F->Failed = true;
    throw;
  }
  ++FPageCount;
}

void TTIFFWriter::AddPage(const TBitmap& Bitmap, double XDPI, double YDPI) {
  TRawImage Raw = codecs::RawFromBitmap(Bitmap, false);
  Raw.XDPI = XDPI;
  Raw.YDPI = YDPI;
  AddPage(Raw);
}

// Flushes, closes and only then reports, so the handle is gone even when this raises and a later
// call returns at once.
void TTIFFWriter::Finish() {
  if (!F->Tiff) return;
  // The handle stays open in this case and the destructor closes it; Failed keeps AddPage from
  // being used in between.
  if (FPageCount == 0) {
    F->Failed = true;
    throw ETIFFError("TIFF error: no page to write");
  }
  const bool Flushed = TIFFFlush(F->Tiff.get()) != 0;
  TIFF* Raw = F->Tiff.release();
  TIFFClose(Raw);
  // Error is read after the close, since closing can still write and fail.
  if (!Flushed || !F->IO.Error.empty() || F->Failed) codecs::Raise(F->IO, "cannot finish the file");
}

}  // namespace vellumo

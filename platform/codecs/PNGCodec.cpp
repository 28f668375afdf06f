// PNG through libpng. Reading goes through the simplified interface (png_image), which
// catches libpng's longjmp errors itself and hands back a failure code and a message.
// Writing goes through the row interface, so that rows go to the encoder one at a time
// (no whole-picture copies) with a filter chosen per row and the data compressed once;
// its longjmp lands in one function whose frame holds nothing with a destructor.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/CodecCore.h"
#include "platform/codecs/PngRows.h"

namespace vellumo::codecs {
namespace {

struct TImageGuard {
  png_image* Image;
  ~TImageGuard() { png_image_free(Image); }
};

[[noreturn]] void Raise(const png_image& Image, const char* What) {
  std::string Msg = std::string("PNG error: ") + What;
  if (Image.message[0]) Msg += std::string(": ") + Image.message;
  throw EPNGError(Msg);
}

// Bit depth of the samples as the file's header states it (byte 24 of the IHDR chunk).
int HeaderBitDepth(const uint8_t* Data, size_t Size) { return Size > 24 ? Data[24] : 8; }

}  // namespace

TPNGData DecodePNG(const uint8_t* Data, size_t Size) {
  static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (Data == nullptr || Size < 8 || std::memcmp(Data, Signature, 8) != 0)
    throw EPNGError("PNG error: not a PNG file (bad signature)");
  png_image Image;
  std::memset(&Image, 0, sizeof Image);
  Image.version = PNG_IMAGE_VERSION;
  // 16-bit samples without gamma information are taken as the usual sRGB-encoded
  // values, not as linear light, so they read back as the same 8-bit values.
  Image.flags = PNG_IMAGE_FLAG_16BIT_sRGB;
  TImageGuard Guard{&Image};
  if (!png_image_begin_read_from_memory(&Image, Data, Size)) Raise(Image, "cannot read header");

  const bool HasAlpha = (Image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const bool Colormap = (Image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  const bool Color = (Image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  TPNGData Result;
  Result.BitDepth = HeaderBitDepth(Data, Size);
  uint32_t Format;
  TRawPixelFormat Target;
  if (Colormap && !HasAlpha) {
    Format = PNG_FORMAT_RGB_COLORMAP;
    Target = rpIndexed8;
  } else if (HasAlpha) {
    Format = Color ? PNG_FORMAT_RGBA : PNG_FORMAT_GA;
    Target = Color ? rpRGB24 : rpGray8;
  } else {
    Format = Color ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    Target = Color ? rpRGB24 : rpGray8;
  }
  Image.format = Format;
  const int64_t W = Image.width, H = Image.height;
  const TRawPixelFormat Decoded = (HasAlpha && Color) ? rpRGBA32 : (HasAlpha ? rpRGB24 : Target);
  if (!TRawImage::SizeAllowed(W, H, Decoded)) throw EPNGError("PNG error: image is too large");
  // Deflate never expands data more than about 1032 times; a header that promises
  // more pixel bytes than the file could possibly hold is a damaged file, caught before
  // we allocate for it.
  const uint64_t Need = uint64_t(H) * (uint64_t(PNG_IMAGE_ROW_STRIDE(Image)) / 8 + 1);
  if (Need > uint64_t(Size) * 1100 + 65536) throw EPNGError("PNG error: image data is truncated");

  std::vector<uint8_t> Buffer(PNG_IMAGE_SIZE(Image));
  std::vector<uint8_t> Map;
  if (Colormap && !HasAlpha) Map.resize(PNG_IMAGE_COLORMAP_SIZE(Image));
  if (!png_image_finish_read(&Image, nullptr, Buffer.data(), 0, Map.empty() ? nullptr : Map.data()))
    Raise(Image, "cannot read image data");

  TRawImage& R = Result.Color;
  R.Width = int32_t(W);
  R.Height = int32_t(H);
  R.Format = Target;
  const size_t N = size_t(W) * size_t(H);
  if (Target == rpIndexed8) {
    R.Pixels = std::move(Buffer);
    for (uint32_t i = 0; i < Image.colormap_entries && i < 256; ++i)
      R.Palette.push_back(0xFF000000u | (uint32_t(Map[3 * i]) << 16) |
                          (uint32_t(Map[3 * i + 1]) << 8) | Map[3 * i + 2]);
  } else if (!HasAlpha) {
    R.Pixels = std::move(Buffer);
    if (Target == rpGray8 && Result.BitDepth == 1 && Size > 25 && Data[25] == 0) {
      // One-bit grey stays a black and white picture, not 256 shades of which two are used.
      for (uint8_t& V : R.Pixels) V = V >= 128 ? 1 : 0;
      R.Format = rpIndexed8;
      R.Palette = {0xFF000000u, 0xFFFFFFFFu};
    }
  } else {
    const size_t C = Color ? 3 : 1;
    R.Pixels.resize(N * C);
    Result.Alpha.resize(N);
    for (size_t i = 0; i < N; ++i) {
      std::memcpy(&R.Pixels[i * C], &Buffer[i * (C + 1)], C);
      Result.Alpha[i] = Buffer[i * (C + 1) + C];
    }
  }
  return Result;
}

namespace {

// One picture for the row writer below: the PNG colour type, and a function that gives
// row Y as PNG samples (a row of the picture itself, or one made in Scratch).
struct TPngRows {
  uint32_t Width = 0, Height = 0;
  int ColorType = PNG_COLOR_TYPE_RGB;
  size_t RowBytes = 0;  // bytes of one row of samples
  const uint8_t* (*Row)(const void* Ctx, uint32_t Y, uint8_t* Scratch) = nullptr;
  const void* Ctx = nullptr;
  std::vector<png_color> Palette;  // palette pictures
  std::vector<png_byte> Trans;     // their alpha per entry (empty: opaque)
};

// Where the encoded bytes go: appended to Out, or handed to Write (which may throw).
struct TPngSink {
  std::vector<uint8_t>* Out;
  TPngWrite Write;
  void* Ctx;
};

void SinkWrite(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* S = static_cast<TPngSink*>(png_get_io_ptr(Png));
  try {
    if (S->Write)
      S->Write(S->Ctx, Data, Length);
    else
      S->Out->insert(S->Out->end(), Data, Data + Length);
    return;
  } catch (...) {
  }
  png_error(Png, S->Write ? "cannot write the encoded picture" : "out of memory");
}

void SinkFlush(png_structp) {}

void WriteError(png_structp Png, png_const_charp Message) {
  auto* Msg = static_cast<char*>(png_get_error_ptr(Png));
  std::snprintf(Msg, 160, "%s", Message ? Message : "");
  png_longjmp(Png, 1);
}

void WriteWarning(png_structp, png_const_charp) {}

// Whether a row of samples is "flat": at least three quarters of its pixels repeat the
// pixel on their left. Rendered pages are mostly such rows (white paper, text, rules),
// and they compress best unfiltered; other rows (photos, scans, gradients) get the
// filter libpng's heuristic picks among the five.
bool FlatRow(const uint8_t* R, uint32_t Width, size_t Bpp) {
  uint32_t Changes = 0;
  const uint32_t Limit = Width / 4;
  switch (Bpp) {
    case 1:
      for (uint32_t X = 1; X < Width; ++X) Changes += R[X] != R[X - 1];
      break;
    case 3:
      for (uint32_t X = 1; X < Width; ++X) {
        const uint8_t* P = R + 3 * size_t(X);
        Changes += (P[0] != P[-3]) | (P[1] != P[-2]) | (P[2] != P[-1]);
        if (Changes > Limit) return false;
      }
      break;
    default:
      for (uint32_t X = 1; X < Width; ++X) {
        Changes += std::memcmp(R + Bpp * X, R + Bpp * (X - 1), Bpp) != 0;
        if (Changes > Limit) return false;
      }
  }
  return Changes <= Limit;
}

// How one picture's rows are compressed, chosen once from a sample of its rows: groups
// of consecutive rows spread over the picture, compressed each way the file could be.
//  - A fast zlib level with one filter for every row: the filter of the five that
//    compresses the sample smallest (no filter on a tie). On scans, whose noise does
//    not repeat, level 6 gains a few per cent over it at five times the cost, and no
//    filter beats the one libpng's heuristic picks (the smallest differences are not
//    the most repetitive bytes); smooth shades get a predicting filter.
//  - zlib's level 6, flat rows unfiltered and the others filtered by libpng's
//    heuristic: kept where the fast way makes the sample more than an eighth larger, as
//    on rendered text pages (paper and strokes repeat far back; levels under 4 double
//    such files).
struct TPngPolicy {
  int Level = 6;
  int Filter = -1;  // the one PNG filter (0 none .. 4 Paeth) of every row; -1: row by row
};

constexpr int kFastLevel = 2;

// Cur with PNG filter F applied (Prev: the row above, or zeros), into Out.
void FilterRow(int F, const uint8_t* Cur, const uint8_t* Prev, size_t N, size_t Bpp,
               uint8_t* Out) {
  for (size_t I = 0; I < N; ++I) {
    const int A = I >= Bpp ? Cur[I - Bpp] : 0, B = Prev[I], C = I >= Bpp ? Prev[I - Bpp] : 0;
    int P;
    switch (F) {
      case 0: P = 0; break;
      case 1: P = A; break;
      case 2: P = B; break;
      case 3: P = (A + B) / 2; break;
      default: {
        const int PA = std::abs(B - C), PB = std::abs(A - C), PC = std::abs(A + B - 2 * C);
        P = PA <= PB && PA <= PC ? A : PB <= PC ? B : C;
      }
    }
    Out[I] = uint8_t(Cur[I] - P);
  }
}

// The sample: kGroups groups of kGroupRows consecutive rows spread over the picture.
constexpr uint32_t kGroups = 6, kGroupRows = 4;

// The compressed size of the sample rows of R at Level, each row filtered by F, or by
// none where it is flat and by Other elsewhere when F < 0. Work: three rows' room. Z is
// one deflate stream for every sample of the picture, reset before each (a fresh stream
// each time costs an allocation and clearing of zlib's tables per sample).
uint64_t SampleSize(const TPngRows& R, z_stream& Z, int Level, int F, int Other, uint8_t* Work) {
  const size_t Bpp = R.RowBytes / R.Width;
  uint8_t* PrevBuf = Work;
  uint8_t* CurBuf = Work + R.RowBytes;
  uint8_t* Out = Work + 2 * R.RowBytes;
  if (deflateReset(&Z) != Z_OK || deflateParams(&Z, Level, Z_DEFAULT_STRATEGY) != Z_OK)
    return UINT64_MAX;
  uint8_t Sink[4096];
  uint64_t Size = 0;
  auto Feed = [&](const uint8_t* Data, size_t N, int Flush) {
    Z.next_in = const_cast<uint8_t*>(Data);
    Z.avail_in = uInt(N);
    int Status;
    do {
      Z.next_out = Sink;
      Z.avail_out = sizeof Sink;
      Status = deflate(&Z, Flush);
      Size += sizeof Sink - Z.avail_out;
    } while (Z.avail_out == 0 || (Flush == Z_FINISH && Status == Z_OK));
  };
  for (uint32_t G = 0; G < kGroups; ++G) {
    const uint32_t Y0 = uint32_t(uint64_t(2 * G + 1) * R.Height / (2 * kGroups));
    if (Y0 > 0)
      std::memcpy(PrevBuf, R.Row(R.Ctx, Y0 - 1, CurBuf), R.RowBytes);
    else
      std::memset(PrevBuf, 0, R.RowBytes);
    for (uint32_t Y = Y0; Y < R.Height && Y < Y0 + kGroupRows; ++Y) {
      const uint8_t* Cur = R.Row(R.Ctx, Y, CurBuf);
      const uint8_t Tag = uint8_t(F >= 0 ? F : FlatRow(Cur, R.Width, Bpp) ? 0 : Other);
      Feed(&Tag, 1, Z_NO_FLUSH);
      FilterRow(Tag, Cur, PrevBuf, R.RowBytes, Bpp, Out);
      Feed(Out, R.RowBytes, Z_NO_FLUSH);
      if (Cur != CurBuf) std::memcpy(CurBuf, Cur, R.RowBytes);
      std::swap(PrevBuf, CurBuf);
    }
  }
  Feed(nullptr, 0, Z_FINISH);
  return Size;
}

// The policy of the picture R (Work: three rows' room). A picture of no more rows than the
// sample takes is written the thorough way without a sample: sampling it would compress
// each of its rows several times over to save a fraction of one compression (a scan cut
// into bands of a few rows, each a picture of its own, spent most of its time here).
TPngPolicy ChoosePolicy(const TPngRows& R, uint8_t* Work) {
  TPngPolicy Policy;
  if (R.ColorType == PNG_COLOR_TYPE_PALETTE) {
    Policy.Filter = 0;  // indices are not quantities: filtering them gains nothing
    return Policy;
  }
  if (R.Height == 0 || R.Width == 0 || R.Height <= kGroups * kGroupRows) return Policy;
  z_stream Z{};
  if (deflateInit(&Z, kFastLevel) != Z_OK) return Policy;
  uint64_t Fast = UINT64_MAX;
  int Best = 0;
  for (int F = 0; F <= 4; ++F) {
    const uint64_t Size = SampleSize(R, Z, kFastLevel, F, 0, Work);
    if (Size < Fast) Fast = Size, Best = F;
  }
  const uint64_t Slow = SampleSize(R, Z, 6, -1, Best, Work);
  deflateEnd(&Z);
  if (Fast <= Slow + Slow / 8) {
    Policy.Level = kFastLevel;
    Policy.Filter = Best;
  }
  return Policy;
}

// Writes the rows one by one with libpng's own interface, into Out. libpng reports an
// error by longjmp back here: nothing between setjmp and the end of this function has a
// destructor, and the row functions never raise. Returns false with Message set.
bool WriteRows(const TPngRows& R, const TPngPolicy& Policy, TPngSink& Sink, uint8_t* Scratch,
               char* Message) {
  png_structp Png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, Message, WriteError, WriteWarning);
  if (!Png) {
    std::snprintf(Message, 160, "cannot start the writer");
    return false;
  }
  png_infop Info = png_create_info_struct(Png);
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    return false;
  }
  if (!Info) png_error(Png, "cannot start the writer");
  png_set_write_fn(Png, &Sink, SinkWrite, SinkFlush);
  png_set_IHDR(Png, Info, R.Width, R.Height, 8, R.ColorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (R.ColorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(Png, Info, R.Palette.data(), int(R.Palette.size()));
    if (!R.Trans.empty()) png_set_tRNS(Png, Info, R.Trans.data(), int(R.Trans.size()), nullptr);
  }
  png_set_sRGB(Png, Info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_compression_level(Png, Policy.Level);
  static const int kFilterBits[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                                     PNG_FILTER_AVG, PNG_FILTER_PAETH};
  const bool RowByRow = Policy.Filter < 0;
  png_set_filter(Png, PNG_FILTER_TYPE_BASE,
                 RowByRow ? PNG_ALL_FILTERS : kFilterBits[Policy.Filter]);
  png_write_info(Png, Info);
  const size_t Bpp = R.Width ? R.RowBytes / R.Width : 1;
  for (uint32_t Y = 0; Y < R.Height; ++Y) {
    const uint8_t* Row = R.Row(R.Ctx, Y, Scratch);
    // The first row keeps every filter: libpng sets up its filter buffers with it.
    if (RowByRow && Y > 0)
      png_set_filter(Png, PNG_FILTER_TYPE_BASE,
                     FlatRow(Row, R.Width, Bpp) ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_write_row(Png, const_cast<png_bytep>(Row));
  }
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return true;
}

struct TAlphaSource {
  const TRawImage* Color;
  const std::vector<uint8_t>* Alpha;  // empty: the picture's own (RGBA32) or opaque
};

const uint8_t* OwnRow(const void* Ctx, uint32_t Y, uint8_t*) {
  return static_cast<const TAlphaSource*>(Ctx)->Color->Row(int32_t(Y));
}

// Grey, RGB, palette or RGBA samples with the alpha plane woven in.
const uint8_t* AlphaRow(const void* Ctx, uint32_t Y, uint8_t* D) {
  const auto* S = static_cast<const TAlphaSource*>(Ctx);
  const TRawImage& C = *S->Color;
  const uint8_t* P = C.Row(int32_t(Y));
  const size_t W = size_t(C.Width);
  const uint8_t* A = S->Alpha->empty() ? nullptr : S->Alpha->data() + size_t(Y) * W;
  switch (C.Format) {
    case rpGray8:
      for (size_t X = 0; X < W; ++X) D[2 * X] = P[X], D[2 * X + 1] = A ? A[X] : 255;
      break;
    case rpRGB24:
      for (size_t X = 0; X < W; ++X) {
        std::memcpy(D + 4 * X, P + 3 * X, 3);
        D[4 * X + 3] = A ? A[X] : 255;
      }
      break;
    case rpRGBA32:
      std::memcpy(D, P, 4 * W);
      if (A)
        for (size_t X = 0; X < W; ++X) D[4 * X + 3] = A[X];
      break;
    default:  // rpIndexed8: indices were checked against the palette
      for (size_t X = 0; X < W; ++X) {
        const uint32_t V = C.Palette[P[X]];
        D[4 * X] = uint8_t(V >> 16);
        D[4 * X + 1] = uint8_t(V >> 8);
        D[4 * X + 2] = uint8_t(V);
        D[4 * X + 3] = A ? A[X] : uint8_t(V >> 24);
      }
  }
  return D;
}

template <int Bytes>
const uint8_t* BitmapRow(const void* Ctx, uint32_t Y, uint8_t* D) {
  const uint8_t* S = static_cast<const TBitmap*>(Ctx)->ScanLine(int(Y));
  const uint32_t W = static_cast<uint32_t>(static_cast<const TBitmap*>(Ctx)->GetWidth());
  for (uint32_t X = 0; X < W; ++X, S += Bytes, D += 3) {
    D[0] = S[2];
    D[1] = S[1];
    D[2] = S[0];
  }
  return D - 3 * size_t(W);
}

void Encode(const TPngRows& R, TPngSink& Sink) {
  std::vector<uint8_t> Scratch(3 * R.RowBytes);
  const TPngPolicy Policy = ChoosePolicy(R, Scratch.data());
  char Message[160] = "";
  if (!WriteRows(R, Policy, Sink, Scratch.data(), Message))
    throw EPNGError(std::string("PNG error: cannot write image") +
                    (Message[0] ? std::string(": ") + Message : std::string()));
}

std::vector<uint8_t> Encode(const TPngRows& R) {
  std::vector<uint8_t> Out;
  Out.reserve(R.RowBytes * R.Height / 16 + 1024);
  TPngSink Sink{&Out, nullptr, nullptr};
  Encode(R, Sink);
  return Out;
}

}  // namespace

std::vector<uint8_t> EncodePNG(const TRawImage& Src, const std::vector<uint8_t>& AlphaPlane) {
  if (Src.Empty()) throw EPNGError("PNG error: cannot write an empty image");
  const size_t N = size_t(Src.Width) * size_t(Src.Height);
  const bool HasAlpha = !AlphaPlane.empty();
  if (HasAlpha && AlphaPlane.size() != N)
    throw EPNGError("PNG error: alpha plane does not match the image");
  if (Src.Pixels.size() != N * size_t(Src.BytesPerPixel()))
    throw EPNGError("PNG error: pixel buffer does not match the image size");

  TPngRows R;
  R.Width = png_uint_32(Src.Width);
  R.Height = png_uint_32(Src.Height);
  TAlphaSource Source{&Src, &AlphaPlane};
  R.Ctx = &Source;
  if (Src.Format == rpIndexed8) {
    if (Src.Palette.empty()) throw EPNGError("PNG error: palette image without a palette");
    for (uint8_t I : Src.Pixels)
      if (I >= Src.Palette.size()) throw EPNGError("PNG error: palette index out of range");
  }
  if (Src.Format == rpIndexed8 && !HasAlpha && Src.Palette.size() <= 256) {
    R.ColorType = PNG_COLOR_TYPE_PALETTE;
    bool Opaque = true;
    for (uint32_t C : Src.Palette) {
      R.Palette.push_back(png_color{uint8_t(C >> 16), uint8_t(C >> 8), uint8_t(C)});
      R.Trans.push_back(uint8_t(C >> 24));
      Opaque = Opaque && (C >> 24) == 255;
    }
    if (Opaque) R.Trans.clear();
    R.RowBytes = R.Width;
    R.Row = OwnRow;
  } else if (Src.Format == rpGray8) {
    R.ColorType = HasAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    R.RowBytes = size_t(R.Width) * (HasAlpha ? 2 : 1);
    R.Row = HasAlpha ? AlphaRow : OwnRow;
  } else if (Src.Format == rpRGB24 && !HasAlpha) {
    R.ColorType = PNG_COLOR_TYPE_RGB;
    R.RowBytes = size_t(R.Width) * 3;
    R.Row = OwnRow;
  } else {
    // Everything else as straight RGBA; a separate alpha plane replaces the image's own.
    R.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
    R.RowBytes = size_t(R.Width) * 4;
    R.Row = Src.Format == rpRGBA32 && !HasAlpha ? OwnRow : AlphaRow;
  }
  return Encode(R);
}

std::vector<uint8_t> EncodeBitmapPNG(const TBitmap& B) {
  std::vector<uint8_t> Out;
  if (!B.Empty()) Out.reserve(size_t(B.GetWidth()) * size_t(B.GetHeight()) * 3 / 16 + 1024);
  EncodeBitmapPNG(
      B,
      [](void* Ctx, const uint8_t* Data, size_t Size) {
        auto* O = static_cast<std::vector<uint8_t>*>(Ctx);
        O->insert(O->end(), Data, Data + Size);
      },
      &Out);
  return Out;
}

void EncodeBitmapPNG(const TBitmap& B, TPngWrite Write, void* Ctx) {
  const int Bits = B.Empty() ? 0 : BitsPerPixel(B.GetPixelFormat());
  if (Bits != 24 && Bits != 32) {
    TRawImage Raw = RawFromBitmap(B, false);
    if (Raw.Empty()) throw EPNGError("PNG error: cannot take an empty bitmap");
    const std::vector<uint8_t> Out = EncodePNG(Raw, {});
    Write(Ctx, Out.data(), Out.size());
    return;
  }
  // Blue, green, red (and a fourth byte, not taken) to red, green, blue, row by row.
  TPngRows R;
  R.Width = png_uint_32(B.GetWidth());
  R.Height = png_uint_32(B.GetHeight());
  R.ColorType = PNG_COLOR_TYPE_RGB;
  R.RowBytes = size_t(R.Width) * 3;
  R.Ctx = &B;
  R.Row = Bits == 32 ? BitmapRow<4> : BitmapRow<3>;
  TPngSink Sink{nullptr, Write, Ctx};
  Encode(R, Sink);
}

void EncodePNGRows(const TPngRowSource& Source, TPngWrite Write, void* Ctx) {
  if (Source.Width <= 0 || Source.Height <= 0 || !Source.Row)
    throw EPNGError("PNG error: cannot write an empty image");
  if (!TRawImage::SizeAllowed(Source.Width, Source.Height, Source.Alpha ? rpRGBA32 : rpRGB24))
    throw EPNGError("PNG error: image is too large");
  const bool Grey = Source.Grey && !Source.Alpha;
  TPngRows R;
  R.Width = png_uint_32(Source.Width);
  R.Height = png_uint_32(Source.Height);
  R.ColorType = Source.Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : Grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
  R.RowBytes = size_t(R.Width) * (Source.Alpha ? 4 : Grey ? 1 : 3);
  R.Row = Source.Row;
  R.Ctx = Source.Ctx;
  TPngSink Sink{nullptr, Write, Ctx};
  Encode(R, Sink);
}

}  // namespace vellumo::codecs

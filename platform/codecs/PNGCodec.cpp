// PNG through libpng's simplified interface (png_image). libpng reports errors with
// longjmp; the simplified interface catches them inside libpng itself and hands back
// a failure code and a message, so no longjmp ever crosses our frames.
#include <png.h>

#include <cstring>
#include <string>

#include "platform/codecs/CodecCore.h"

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

std::vector<uint8_t> EncodePNG(const TRawImage& Src, const std::vector<uint8_t>& AlphaPlane) {
  if (Src.Empty()) throw EPNGError("PNG error: cannot write an empty image");
  const size_t N = size_t(Src.Width) * size_t(Src.Height);
  const bool HasAlpha = !AlphaPlane.empty();
  if (HasAlpha && AlphaPlane.size() != N)
    throw EPNGError("PNG error: alpha plane does not match the image");
  if (Src.Pixels.size() != N * size_t(Src.BytesPerPixel()))
    throw EPNGError("PNG error: pixel buffer does not match the image size");

  png_image Image;
  std::memset(&Image, 0, sizeof Image);
  Image.version = PNG_IMAGE_VERSION;
  Image.width = png_uint_32(Src.Width);
  Image.height = png_uint_32(Src.Height);
  TImageGuard Guard{&Image};

  std::vector<uint8_t> Buffer;
  std::vector<uint8_t> Map;
  const void* Pixels = Src.Pixels.data();
  if (Src.Format == rpIndexed8 && !HasAlpha) {
    if (Src.Palette.empty()) throw EPNGError("PNG error: palette image without a palette");
    Image.format = PNG_FORMAT_RGBA_COLORMAP;
    Image.colormap_entries = png_uint_32(Src.Palette.size());
    Map.resize(Src.Palette.size() * 4);
    for (size_t i = 0; i < Src.Palette.size(); ++i) {
      const uint32_t C = Src.Palette[i];
      Map[4 * i] = uint8_t(C >> 16);
      Map[4 * i + 1] = uint8_t(C >> 8);
      Map[4 * i + 2] = uint8_t(C);
      Map[4 * i + 3] = uint8_t(C >> 24);
    }
    for (uint8_t I : Src.Pixels)
      if (I >= Src.Palette.size()) throw EPNGError("PNG error: palette index out of range");
  } else if (Src.Format == rpGray8 && !HasAlpha) {
    Image.format = PNG_FORMAT_GRAY;
  } else if (Src.Format == rpRGB24 && !HasAlpha) {
    Image.format = PNG_FORMAT_RGB;
  } else if (Src.Format == rpGray8) {
    Image.format = PNG_FORMAT_GA;
    Buffer.resize(N * 2);
    for (size_t i = 0; i < N; ++i) {
      Buffer[2 * i] = Src.Pixels[i];
      Buffer[2 * i + 1] = AlphaPlane[i];
    }
    Pixels = Buffer.data();
  } else {
    // Everything else as straight RGBA; a separate alpha plane replaces the image's own.
    TRawImage Rgba = Src.ConvertedTo(rpRGBA32);
    if (HasAlpha)
      for (size_t i = 0; i < N; ++i) Rgba.Pixels[4 * i + 3] = AlphaPlane[i];
    Buffer = std::move(Rgba.Pixels);
    Image.format = PNG_FORMAT_RGBA;
    Pixels = Buffer.data();
  }

  png_alloc_size_t Bytes = 0;
  if (!png_image_write_to_memory(&Image, nullptr, &Bytes, 0, Pixels, 0,
                                 Map.empty() ? nullptr : Map.data()))
    Raise(Image, "cannot write image");
  std::vector<uint8_t> Out(Bytes);
  if (!png_image_write_to_memory(&Image, Out.data(), &Bytes, 0, Pixels, 0,
                                 Map.empty() ? nullptr : Map.data()))
    Raise(Image, "cannot write image");
  Out.resize(Bytes);
  return Out;
}

}  // namespace vellumo::codecs

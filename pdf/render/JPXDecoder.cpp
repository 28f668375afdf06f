/*
 * Recognises and decodes JPEG 2000 data in memory into packed 8-bit pixels, and can wrap such an
 * image as a 24-bit BMP file. OpenJPEG pulls its input through callbacks over a borrowed buffer;
 * the header is checked against a size limit before decoding. Each component then gets a role, the
 * role a byte offset in the pixel, and its samples are scaled to bytes and spread over the pixels
 * they cover. YCbCr is converted in a last pass, once its three parts are in place. Colour pixels
 * come out in B, G, R order, with alpha as a fourth byte.
 */
#include "pdf/render/JPXDecoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/render/JPXHandles.h"

namespace vellumo {

namespace {

// The role of a decoded component.
enum TkvComponentRole { crUnknown, crR, crG, crB, crY, crCb, crCr, crOpacity };

// Largest image we decode (samples over all components): a header that asks for more is
// refused before anything is allocated.
constexpr int64_t MaxSamples = int64_t(1) << 28;

// An OpenJPEG input stream over a byte buffer; remembers how far the decoder read.
struct TkvJPXSource {
  // Borrowed, not copied: the buffer must stay valid until decoding ends.
  const uint8_t* Data;
  OPJ_SIZE_T Size;
  OPJ_SIZE_T Pos = 0;
  // Only reads raise this; skips and seeks move Pos alone.
  OPJ_SIZE_T MaxPos = 0;
};

OPJ_SIZE_T SourceRead(void* ABuffer, OPJ_SIZE_T ACount, void* AUser) {
  auto* s = static_cast<TkvJPXSource*>(AUser);
  // OpenJPEG expects -1, not 0, as the sign of the end of the data.
  if (s->Pos >= s->Size) return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_SIZE_T n = std::min(ACount, s->Size - s->Pos);
  std::memcpy(ABuffer, s->Data + s->Pos, n);
  s->Pos += n;
  s->MaxPos = std::max(s->MaxPos, s->Pos);
  return n;
}

OPJ_OFF_T SourceSkip(OPJ_OFF_T ACount, void* AUser) {
  auto* s = static_cast<TkvJPXSource*>(AUser);
  if (ACount < 0) {
    const OPJ_SIZE_T back = static_cast<OPJ_SIZE_T>(-ACount);
    if (back > s->Pos) return -1;
    s->Pos -= back;
    return ACount;
  }
  // A forward skip stops at the end and returns the distance really moved: with Size 100 and Pos
  // 90, a skip of 20 moves 10. The inner min keeps the unsigned subtraction from wrapping.
  const OPJ_SIZE_T n =
      std::min(static_cast<OPJ_SIZE_T>(ACount), s->Size - std::min(s->Pos, s->Size));
  s->Pos += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SourceSeek(OPJ_OFF_T APos, void* AUser) {
  auto* s = static_cast<TkvJPXSource*>(AUser);
  // Seeking exactly to Size is allowed; the next read then reports the end.
  if (APos < 0 || static_cast<OPJ_SIZE_T>(APos) > s->Size) return OPJ_FALSE;
  s->Pos = static_cast<OPJ_SIZE_T>(APos);
  return OPJ_TRUE;
}

using jpx::Quiet;
using jpx::TkvCodecPtr;
using jpx::TkvImagePtr;
using jpx::TkvStreamPtr;

// The roles of the components: OpenJPEG reports a colour space and an alpha flag per
// component.
std::vector<TkvComponentRole> ComponentRoles(const opj_image_t& AImage, bool& AIsSYCC) {
  const int n = static_cast<int>(AImage.numcomps);
  std::vector<TkvComponentRole> roles(static_cast<size_t>(n), crUnknown);
  OPJ_COLOR_SPACE cs = AImage.color_space;
  // A codestream without a colour box (colr) whose second and third components are
  // subsampled carries YCbCr.
  if ((cs == OPJ_CLRSPC_UNSPECIFIED || cs == OPJ_CLRSPC_UNKNOWN) && n >= 3 &&
      (AImage.comps[1].dx > 1 || AImage.comps[1].dy > 1 || AImage.comps[2].dx > 1 ||
       AImage.comps[2].dy > 1))
    cs = OPJ_CLRSPC_SYCC;
  // Also true when YCbCr was only inferred from the subsampling, so both cases get the colour
  // conversion in kvDecodeJPX.
  AIsSYCC = cs == OPJ_CLRSPC_SYCC;
  for (int i = 0; i < n; ++i) {
    TkvComponentRole r = crUnknown;
    // The alpha flag is tested before the position, so a flagged component among the first three
    // is opacity, not a colour.
    if (AImage.comps[i].alpha)
      r = crOpacity;
    else if (cs == OPJ_CLRSPC_SRGB && i < 3)
      r = i == 0 ? crR : i == 1 ? crG : crB;
    else if (cs == OPJ_CLRSPC_GRAY && i == 0)
      r = crY;
    else if (cs == OPJ_CLRSPC_SYCC && i < 3)
      r = i == 0 ? crY : i == 1 ? crCb : crCr;
    roles[static_cast<size_t>(i)] = r;
  }
  return roles;
}

// Byte offset of a component in a pixel of APixelBytes bytes; -1 when it has no place.
int ComponentOffset(TkvComponentRole ARole, int AIndex, int ACount, int APixelBytes, bool AIsSYCC) {
  if (APixelBytes == 1)
    return AIndex == 0 ? 0 : -1;  // grey: the first component, whatever its role
  int off = -1;
  switch (ARole) {
    // With three components, indices 0, 1, 2 give offsets 2, 1, 0; a fourth one goes to 3.
    case crUnknown:
      // Components without roles are taken as R, G, B (and then alpha) in order.
      off = ACount == 4 ? (AIndex < 3 ? 2 - AIndex : 3) : ACount - 1 - AIndex;
      break;
    case crR:
      off = 2;
      break;
    case crG:
    // Until the conversion pass, Cb waits in the green byte, Cr in the blue one and Y in the red
    // one.
    case crCb:
      off = 1;
      break;
    case crB:
    case crCr:
      off = 0;
      break;
    case crY:
      off = AIsSYCC ? 2 : 0;
      break;
    case crOpacity:
      off = 3;
      break;
  }
  // An opacity component in a 3-byte pixel would need offset 3, so it is dropped.
  return off < APixelBytes ? off : -1;
}

uint8_t ToByte(double AValue) {
  // 28.586 becomes 29 and 254.5 becomes 254; results outside 0..255, which the YCbCr formulas can
  // give, are clamped.
  const double r = std::nearbyint(AValue);  // ties to even in the default rounding mode
  return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

}  // namespace

// Each size test comes before its memcmp, so short input is never read past its end. A codestream
// needs 8 bytes although only 4 are compared.
TkvJPXFormat kvJPXFormat(const uint8_t* Data, size_t Size) {
  static const uint8_t jp2[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  static const uint8_t j2k[4] = {0xFF, 0x4F, 0xFF, 0x51};
  static const uint8_t png[4] = {0x89, 0x50, 0x4E, 0x47};
  if (Size >= 4 && std::memcmp(Data, png, 4) == 0) return jfPNG;
  if (Size >= 8 && std::memcmp(Data, jp2, 8) == 0) return jfJP2;
  if (Size >= 8 && std::memcmp(Data, j2k, 4) == 0) return jfCodestream;
  return jfUnknown;
}

TkvJPXImage kvDecodeJPX(const uint8_t* Data, size_t Size, size_t* Used) {
  // Cleared first, so the caller sees 0 whenever decoding throws.
  if (Used) *Used = 0;
  OPJ_CODEC_FORMAT format;
  switch (kvJPXFormat(Data, Size)) {
    case jfJP2:
      format = OPJ_CODEC_JP2;
      break;
    case jfCodestream:
      format = OPJ_CODEC_J2K;
      break;
    // A PNG signature ends here too; LoadFromStream filters it out beforehand.
    default:
      throw EJpeg2000Error("Unknown JPEG 2000 file type");
  }
  TkvJPXSource source{Data, Size};
  const auto fail = [] { return EJpeg2000Error("JPEG 2000 image decoding failed"); };
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  TkvCodecPtr codec(opj_create_decompress(format));
  if (!codec) throw fail();
  opj_set_info_handler(codec.get(), Quiet, nullptr);
  opj_set_warning_handler(codec.get(), Quiet, nullptr);
  opj_set_error_handler(codec.get(), Quiet, nullptr);
  if (!opj_setup_decoder(codec.get(), &params)) throw fail();
  TkvStreamPtr stream(opj_stream_create(1 << 16, OPJ_TRUE));
  if (!stream) throw fail();
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  // OpenJPEG derives the number of bytes left from this length.
  opj_stream_set_user_data_length(stream.get(), source.Size);
  opj_stream_set_read_function(stream.get(), SourceRead);
  opj_stream_set_skip_function(stream.get(), SourceSkip);
  opj_stream_set_seek_function(stream.get(), SourceSeek);
  opj_image_t* raw = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &raw)) {
    // The image has no owning pointer yet, so a header that fails halfway must be freed by hand.
    opj_image_destroy(raw);
    throw fail();
  }
  TkvImagePtr image(raw);
  // Refuse sizes that would need unbounded memory before the decoder allocates them.
  {
    // The corners are unsigned 32-bit values, so the differences are taken in 64 bits. At most
    // four components count towards the limit: 10000 x 10000 with three makes 300000000 samples,
    // above 268435456, and is refused.
    const int64_t w = int64_t(image->x1) - image->x0, h = int64_t(image->y1) - image->y0;
    if (w <= 0 || h <= 0 || image->numcomps == 0 ||
        w * h * std::min<int64_t>(image->numcomps, 4) > MaxSamples || w > 0x7FFFFFFF ||
        h > 0x7FFFFFFF)
      throw fail();
  }
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    throw fail();
  const opj_image_t& img = *image;
  const int n = static_cast<int>(img.numcomps);
  const int width = static_cast<int>(img.x1 - img.x0), height = static_cast<int>(img.y1 - img.y0);
  // A precision of 0 would make maxv 0 and the scaling below divide by it.
  for (int i = 0; i < n; ++i)
    if (img.comps[i].data == nullptr || img.comps[i].prec == 0 || img.comps[i].prec > 31 ||
        img.comps[i].dx == 0 || img.comps[i].dy == 0)
      throw fail();

  // Two components, or more than four, give a grey image made from the first one alone.
  const int pixelBytes = n == 3 ? 3 : (n == 4 ? 4 : 1);
  bool isSYCC = false;
  const std::vector<TkvComponentRole> roles = ComponentRoles(img, isSYCC);

  TkvJPXImage result;
  result.Width = width;
  result.Height = height;
  result.Channels = pixelBytes;
  result.Pixels.assign(result.RowBytes() * size_t(height), 0);
  std::vector<uint8_t> rowBytes;
  for (int c = 0; c < n; ++c) {
    const int off = ComponentOffset(roles[static_cast<size_t>(c)], c, n, pixelBytes, isSYCC);
    if (off < 0) continue;
    const opj_image_comp_t& comp = img.comps[c];
    const int64_t maxv = (int64_t(1) << comp.prec) - 1;
    // Signed samples are moved up to start at 0: for 8 bits, -128..127 becomes 0..255.
    const int64_t shift = comp.sgnd ? int64_t(1) << (comp.prec - 1) : 0;
    const int cw = static_cast<int>(comp.w), ch = static_cast<int>(comp.h);
    const int dx = static_cast<int>(comp.dx), dy = static_cast<int>(comp.dy);
    // Byte lookup for 8-bit samples, scaling for the other depths.
    auto toByte = [&](int32_t v) -> uint8_t {
      const int64_t s = int64_t(v) + shift;
      if (comp.prec == 8) return static_cast<uint8_t>(s & 0xFF);
      // For 12 bits maxv is 4095, so sample 2048 gives 2048 * 255 / 4095 = 127; the division
      // rounds down.
      return static_cast<uint8_t>(std::clamp<int64_t>(s, 0, maxv) * 255 / maxv);
    };
    // One sample row is widened here once, then copied to each of the dy pixel rows it covers.
    // With dx = 2 and width 5, samples 0, 1, 2 fill pixels 0-1, 2-3 and 4.
    rowBytes.assign(static_cast<size_t>(width), 0);
    for (int i = 0; i < ch; ++i) {
      const int y0 = i * dy;
      if (y0 >= height) break;
      const OPJ_INT32* src = comp.data + int64_t(i) * cw;
      // Sample j of the row covers pixels j * dx .. j * dx + dx - 1.
      for (int j = 0; j < cw; ++j) {
        const int x0 = j * dx;
        // Samples beyond the right edge are ignored, just as rows below the bottom edge are.
        if (x0 >= width) break;
        const uint8_t b = toByte(src[j]);
        const int x1 = std::min(width, x0 + dx);
        for (int x = x0; x < x1; ++x) rowBytes[static_cast<size_t>(x)] = b;
      }
      const int y1 = std::min(height, y0 + dy);
      for (int y = y0; y < y1; ++y) {
        uint8_t* line = result.Row(y);
        for (int x = 0; x < width; ++x)
          line[int64_t(x) * pixelBytes + off] = rowBytes[static_cast<size_t>(x)];
      }
    }
  }
  // Runs after the component loop because each pixel needs all three values. The count test keeps
  // out one-byte pixels, which have no p[1] or p[2].
  if (isSYCC && (n == 3 || n == 4)) {
    for (int y = 0; y < height; ++y) {
      uint8_t* line = result.Row(y);
      for (int x = 0; x < width; ++x) {
        uint8_t* p = line + int64_t(x) * pixelBytes;
        // All three are read before p is overwritten. Y 100, Cb 128, Cr 228 gives cr = 100 and so
        // R 240, G 29, B 100; an alpha byte stays as it is.
        const double Y = p[2], cb = p[1] - 128.0, cr = p[0] - 128.0;
        const uint8_t r = ToByte(Y + 1.402 * cr), g = ToByte(Y - 0.34414 * cb - 0.71414 * cr),
                      b = ToByte(Y + 1.772 * cb);
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
    }
  }
  // The decoder fetches its input in blocks, so this can lie beyond the last byte it needed.
  if (Used) *Used = std::min(source.MaxPos, source.Size);
  return result;
}

namespace {
// Writes the low byte first whatever the machine's byte order: 0x1234 is stored as 34 12.
void Put16(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}
void Put32(uint8_t* P, uint32_t V) {
  Put16(P, V);
  Put16(P + 2, V >> 16);
}
}  // namespace

// An empty image still gives a valid 54-byte result: the headers with width and height 0 and no
// pixels.
std::vector<uint8_t> kvJPXImageToBmp24(const TkvJPXImage& Image) {
  const bool Empty = Image.Width <= 0 || Image.Height <= 0 || Image.Pixels.empty();
  const size_t W = Empty ? 0 : size_t(Image.Width), H = Empty ? 0 : size_t(Image.Height);
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, so the stride is 16. The
  // buffer starts zeroed, which fills the padding and the header fields not set below.
  const size_t Stride = (W * 3 + 3) & ~size_t(3);
  const uint64_t ImageBytes = uint64_t(Stride) * H;
  std::vector<uint8_t> B(54 + Stride * H, 0);
  B[0] = 'B';
  B[1] = 'M';
  Put32(&B[2], static_cast<uint32_t>(std::min<uint64_t>(54 + ImageBytes, 0xFFFFFFFFu)));
  Put32(&B[10], 54);
  Put32(&B[14], 40);
  Put32(&B[18], static_cast<uint32_t>(W));
  Put32(&B[22], static_cast<uint32_t>(H));
  Put16(&B[26], 1);
  Put16(&B[28], 24);
  Put32(&B[34], static_cast<uint32_t>(ImageBytes));
  const size_t C = Empty ? 1 : size_t(Image.Channels);
  for (size_t y = 0; y < H; ++y) {
    const uint8_t* S = Image.Row(static_cast<int32_t>(y));
    // A positive height means that rows are stored bottom up: of three rows, row 0 lands two
    // strides after the headers.
    uint8_t* D = &B[54 + (H - 1 - y) * Stride];
    // The source advances by C and the target by 3, so the alpha byte of a 4-channel pixel is left
    // out.
    for (size_t x = 0; x < W; ++x, S += C, D += 3) {
      if (C == 1) {
        D[0] = D[1] = D[2] = S[0];
      } else {
        D[0] = S[0];
        D[1] = S[1];
        D[2] = S[2];
      }
    }
  }
  return B;
}

}  // namespace vellumo

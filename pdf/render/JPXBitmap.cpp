/*
 * Loads JPEG 2000 data into a bitmap and saves a bitmap as a JP2 file. Loading checks the
 * signature, copies the rest of the stream into memory, decodes it and assigns the finished bitmap
 * in one step. Saving splits the pixels into OpenJPEG component planes and encodes them into a
 * memory sink through three callbacks; the target stream is written only after the encoder has
 * finished, so an encoding failure adds nothing to it.
 */
#include "pdf/render/JPXBitmap.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/render/JPXHandles.h"

namespace vellumo {

namespace {

using jpx::Quiet;
using jpx::TkvCodecPtr;
using jpx::TkvImagePtr;
using jpx::TkvStreamPtr;

}  // namespace

void TkvJPXBitmap::LoadFromStream(TStream& Stream) {
  const int64_t start = Stream.GetPosition();
  uint8_t sig[8] = {};
  const int64_t got = Stream.Read(sig, 8);
  // The signature bytes belong to the image data, so the position goes back before the full read;
  // a PNG also leaves the stream here.
  Stream.Seek(start, soBeginning);
  const TkvJPXFormat format = kvJPXFormat(sig, static_cast<size_t>(std::max<int64_t>(got, 0)));
  if (format == jfPNG) return;
  if (format == jfUnknown) throw EJpeg2000Error("Unknown JPEG 2000 file type");
  std::vector<uint8_t> data;
  {
    const int64_t size = Stream.GetSize() - start;
    data.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    const int64_t n =
        data.empty() ? 0 : Stream.Read(data.data(), static_cast<int64_t>(data.size()));
    // After a short read the unread tail is cut off, so the decoder does not take its zeros for
    // data.
    data.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
  }
  size_t used = 0;
  const TkvJPXImage image = kvDecodeJPX(data.data(), data.size(), &used);
  // The swap releases the compressed bytes before the bitmap is allocated; clear() would keep the
  // capacity.
  std::vector<uint8_t>().swap(data);
  // Decode into a new bitmap first, so that a failure leaves this one untouched.
  const int pixelBytes = image.Channels;
  TBitmap result(image.Width, image.Height,
                 pixelBytes == 3 ? pf24bit : (pixelBytes == 4 ? pf32bit : pf8bit));
  if (pixelBytes == 1) {
    // 8-bit pixels are palette indices, so entry i must be grey level i: sample 200 shows as (200,
    // 200, 200).
    TPalette grey(256);
    for (int i = 0; i < 256; ++i) grey[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    result.SetPalette(grey);
  }
  for (int y = 0; y < image.Height; ++y)
    std::memcpy(result.ScanLine(y), image.Row(y), image.RowBytes());
  Assign(result);
  // Set on every completed load, so a grey or 24-bit image clears the flag left by an earlier
  // 32-bit one.
  FAlphaDefined = pixelBytes == 4;
  // The stream stands after the bytes the decoder used.
  Stream.Seek(start + static_cast<int64_t>(used), soBeginning);
}

// OpenJPEG takes the result as a compression ratio. For 1000 x 1000 pixels, 3 components and
// quality 80, x is 3000000 and q is 35, giving 3000000 / (244898 + 550 + 284), about 12.2; quality
// 100 gives about 2.2. Qualities of 1..100 keep q within 114..15, away from zero.
float TkvJPXBitmap::CompressionRate(int64_t AWidth, int64_t AHeight, int AComponents, int AQuality,
                                    bool ALossless) {
  if (ALossless) return 0.0f;
  const float x = static_cast<float>(AWidth * AHeight * AComponents);
  const float q = static_cast<float>(115 - AQuality);
  return x / (x * 100.0f / (q * q) + 550.0f + 142.0f * static_cast<float>(AComponents - 1));
}

namespace {
// Each callback leaves Pos at or below the size of Bytes, and Bytes never shrinks, so after a
// backward seek the data already written stays.
struct TkvJPXSink {
  std::vector<uint8_t> Bytes;
  OPJ_SIZE_T Pos = 0;
};

OPJ_SIZE_T SinkWrite(void* ABuffer, OPJ_SIZE_T ACount, void* AUser) {
  auto* s = static_cast<TkvJPXSink*>(AUser);
  // Grows only past the end; before it, bytes are overwritten, as when the encoder returns to fill
  // in a box length.
  if (s->Pos + ACount > s->Bytes.size()) s->Bytes.resize(s->Pos + ACount);
  std::memcpy(s->Bytes.data() + s->Pos, ABuffer, ACount);
  s->Pos += ACount;
  return ACount;
}

OPJ_OFF_T SinkSkip(OPJ_OFF_T ACount, void* AUser) {
  auto* s = static_cast<TkvJPXSink*>(AUser);
  const OPJ_OFF_T target = static_cast<OPJ_OFF_T>(s->Pos) + ACount;
  if (target < 0) return -1;
  s->Pos = static_cast<OPJ_SIZE_T>(target);
  if (s->Pos > s->Bytes.size()) s->Bytes.resize(s->Pos);
  return ACount;
}

OPJ_BOOL SinkSeek(OPJ_OFF_T APos, void* AUser) {
  auto* s = static_cast<TkvJPXSink*>(AUser);
  if (APos < 0) return OPJ_FALSE;
  s->Pos = static_cast<OPJ_SIZE_T>(APos);
  if (s->Pos > s->Bytes.size()) s->Bytes.resize(s->Pos);
  return OPJ_TRUE;
}
}  // namespace

void TkvJPXBitmap::SaveToStream(TStream& Stream) {
  // Source: this bitmap at 24 or 32 bits, else a 24-bit copy.
  std::unique_ptr<TBitmap> copy;
  const TBitmap* src = this;
  if (GetPixelFormat() != pf24bit && GetPixelFormat() != pf32bit) {
    // The conversion works on a copy, so saving does not change this bitmap's pixel format.
    copy = std::make_unique<TBitmap>();
    copy->Assign(*this);
    copy->SetPixelFormat(pf24bit);
    src = copy.get();
  }
  const int n = src->GetPixelFormat() == pf32bit ? 4 : 3;
  const int w = src->GetWidth(), h = src->GetHeight();
  std::vector<opj_image_cmptparm_t> cp(static_cast<size_t>(n));
  for (auto& c : cp) {
    std::memset(&c, 0, sizeof c);
    c.dx = c.dy = 1;
    c.w = static_cast<OPJ_UINT32>(w);
    c.h = static_cast<OPJ_UINT32>(h);
    c.prec = 8;
    c.sgnd = 0;
  }
  // An empty bitmap gives no image and so ends in the exception below.
  TkvImagePtr image(w > 0 && h > 0
                        ? opj_image_create(static_cast<OPJ_UINT32>(n), cp.data(), OPJ_CLRSPC_SRGB)
                        : nullptr);
  if (!image) throw EJpeg2000Error("Failed to create JPEG 2000 image struct for saving");
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(w);
  image->y1 = static_cast<OPJ_UINT32>(h);
  if (n == 4) image->comps[3].alpha = 1;
  // Bitmap pixels are stored B, G, R, A while the components run R, G, B, A, so component 0 reads
  // byte 2.
  static const int byteOf[4] = {2, 1, 0, 3};
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = src->ScanLine(y);
    for (int c = 0; c < n; ++c) {
      OPJ_INT32* dst = image->comps[c].data + int64_t(y) * w;
      for (int x = 0; x < w; ++x) dst[x] = line[int64_t(x) * n + byteOf[c]];
    }
  }
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.cod_format = 1;  // JP2
  // Six resolutions mean five halvings. A 20 x 300 image ends with five, since 20 >> 5 is 0 but 20
  // >> 4 is 1.
  params.numresolution = 6;
  params.tcp_numlayers = 1;
  // Makes the encoder allocate layers by tcp_rates; a rate of 0 discards nothing.
  params.cp_disto_alloc = 1;
  params.tcp_rates[0] = CompressionRate(w, h, n, FQuality, FLossless);
  // A level count that the image cannot hold is lowered (each level halves the size).
  while (params.numresolution > 1 &&
         ((w >> (params.numresolution - 1)) == 0 || (h >> (params.numresolution - 1)) == 0))
    --params.numresolution;
  const auto fail = [] { return EJpeg2000Error("JPEG 2000 image encoding failed"); };
  TkvCodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
  if (!codec) throw fail();
  opj_set_info_handler(codec.get(), Quiet, nullptr);
  opj_set_warning_handler(codec.get(), Quiet, nullptr);
  opj_set_error_handler(codec.get(), Quiet, nullptr);
  if (!opj_setup_encoder(codec.get(), &params, image.get())) throw fail();
  // Declared before the stream, which holds a bare pointer to it, so that it is destroyed after
  // the stream, also when an exception is thrown.
  TkvJPXSink sink;
  TkvStreamPtr stream(opj_stream_create(1 << 16, OPJ_FALSE));
  if (!stream) throw fail();
  opj_stream_set_user_data(stream.get(), &sink, nullptr);
  opj_stream_set_write_function(stream.get(), SinkWrite);
  opj_stream_set_skip_function(stream.get(), SinkSkip);
  opj_stream_set_seek_function(stream.get(), SinkSeek);
  if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
      !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
    throw fail();
  stream.reset();
  Stream.WriteBuffer(sink.Bytes.data(), static_cast<int64_t>(sink.Bytes.size()));
}

}  // namespace vellumo

/*
 * Turns pictures into the text an RTF file holds for them. PictureOfFile looks at the bytes of a
 * picture file and either keeps them or decodes them to a bitmap; the object it returns gives its
 * text through Encode. Encode takes the format keyword and hexadecimal data from
 * EncodePictureData, which for a bitmap builds a PNG file in memory with BitmapToPng, and wraps
 * them in a picture group or a floating shape. Nothing is kept between calls, so encoding a bitmap
 * twice compresses it twice.
 */
#include "convert/analysis/rtf/kvmRTFPicture.h"

#include <zlib.h>

#include <array>
#include <cstring>

#include "platform/codecs/PictureLoader.h"
#include "platform/rtl/Classes.h"

namespace vellumo::kvconv::rtf {

namespace {

// PNG stores integers with the highest byte first, whatever the machine's own order: 10240
// (0x2800) becomes 00 00 28 00.
void PutBE32(std::string& S, uint32_t V) {
  const char B[4] = {static_cast<char>(V >> 24), static_cast<char>(V >> 16),
                     static_cast<char>(V >> 8), static_cast<char>(V)};
  S.append(B, 4);
}

// One chunk: length, type, data, and the CRC-32 of type and data.
void PutChunk(std::string& S, const char* Type, const uint8_t* Data, size_t Size) {
  PutBE32(S, static_cast<uint32_t>(Size));
  // An offset is kept, not a pointer, because the appends below may move the string's memory. The
  // CRC then runs over type and data in one stretch.
  const size_t At = S.size();
  S.append(Type, 4);
  if (Size) S.append(reinterpret_cast<const char*>(Data), Size);
  uLong Crc = crc32(0L, Z_NULL, 0);
  Crc = crc32(Crc, reinterpret_cast<const Bytef*>(S.data() + At), static_cast<uInt>(4 + Size));
  PutBE32(S, static_cast<uint32_t>(Crc));
}

std::string Hex(const uint8_t* P, size_t N) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string S(2 * N, '0');
  for (size_t k = 0; k < N; ++k) {
    S[2 * k] = kDigits[P[k] >> 4];
    S[2 * k + 1] = kDigits[P[k] & 15];
  }
  return S;
}

}  // namespace

std::string BitmapToPng(const TBitmap& Bitmap, uint32_t TransparentColor) {
  const int W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
  if (W <= 0 || H <= 0) throw EInvalidGraphic("an empty bitmap has no PNG form");
  // Rows in the bitmap's own format when it is 24 or 32 bits; any other format through a
  // 24-bit copy.
  std::unique_ptr<TBitmap> Copy;
  const TBitmap* Src = &Bitmap;
  if (Bitmap.GetPixelFormat() != pf24bit && Bitmap.GetPixelFormat() != pf32bit) {
    Copy = std::make_unique<TBitmap>(W, H, pf24bit);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) Copy->SetPixel(x, y, Bitmap.GetPixel(x, y));
    Src = Copy.get();
  }
  const int Bpp = Src->GetPixelFormat() == pf32bit ? 4 : 3;
  // A filter byte and three bytes per pixel, so a width of 2 needs 7 bytes.
  const size_t RowBytes = 1 + 3 * static_cast<size_t>(W);
  std::vector<uint8_t> Raw(RowBytes * static_cast<size_t>(H));
  for (int y = 0; y < H; ++y) {
    const uint8_t* In = Src->ScanLine(y);
    uint8_t* Out = Raw.data() + RowBytes * static_cast<size_t>(y);
    *Out++ = 0;  // filter: none
    // Memory holds blue, green, red, and PNG wants red first. Stepping by Bpp skips the fourth
    // byte of 32-bit pixels, so an alpha value there is lost and transparency comes from tRNS
    // alone.
    for (int x = 0; x < W; ++x, In += Bpp) {
      *Out++ = In[2];
      *Out++ = In[1];
      *Out++ = In[0];
    }
  }
  // compress2 reads the room from ZSize and leaves the compressed size there, so the chunks below
  // count by ZSize and not by Z.size(), which stays at the upper bound.
  uLongf ZSize = compressBound(static_cast<uLong>(Raw.size()));
  std::vector<uint8_t> Z(ZSize);
  if (compress2(Z.data(), &ZSize, Raw.data(), static_cast<uLong>(Raw.size()), 9) != Z_OK)
    throw Exception("the picture could not be compressed");

  std::string S("\x89PNG\r\n\x1a\n", 8);
  uint8_t Ihdr[13] = {};
  for (int k = 0; k < 4; ++k) {
    Ihdr[k] = static_cast<uint8_t>(static_cast<uint32_t>(W) >> (24 - 8 * k));
    Ihdr[4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(H) >> (24 - 8 * k));
  }
  Ihdr[8] = 8;  // bit depth
  Ihdr[9] = 2;  // truecolour
  PutChunk(S, "IHDR", Ihdr, sizeof Ihdr);
  // tRNS samples are 16 bits wide even at 8 bits per sample, hence the zero before each byte:
  // 0x1FFFFFFF gives 00 FF 00 FF 00 FF, its top byte ignored. The chunk must come before the first
  // IDAT.
  const uint8_t Trns[6] = {0, static_cast<uint8_t>(TransparentColor),
                           0, static_cast<uint8_t>(TransparentColor >> 8),
                           0, static_cast<uint8_t>(TransparentColor >> 16)};
  PutChunk(S, "tRNS", Trns, sizeof Trns);
  size_t At = 0;
  // 25000 compressed bytes go out as 10240, 10240 and 4520.
  for (; ZSize - At >= kPngChunkSize; At += kPngChunkSize)
    PutChunk(S, "IDAT", Z.data() + At, kPngChunkSize);
  PutChunk(S, "IDAT", Z.data() + At, ZSize - At);
  PutChunk(S, "IEND", nullptr, 0);
  return S;
}

std::unique_ptr<TkvRTFPicture> PictureOfFile(std::string Data) {
  // P points into Data and is good only until Data is moved from or shortened; the default case
  // copies through it while Data is still whole.
  const auto* P = reinterpret_cast<const uint8_t*>(Data.data());
  switch (DetectImageFileFormat(P, Data.size())) {
    case iffJPEG:
      return std::make_unique<TkvRTFPicture>(std::move(Data), rpfJPEG);
    case iffPNG:
      return std::make_unique<TkvRTFPicture>(std::move(Data), rpfPNG);
    case iffEMF:
      return std::make_unique<TkvRTFPicture>(std::move(Data), rpfEMF);
    case iffWMF:
      // RTF holds the metafile itself: the 22-byte placeable header goes.
      if (Data.size() >= 22 && std::memcmp(Data.data(), "\xD7\xCD\xC6\x9A", 4) == 0)
        Data.erase(0, 22);
      return std::make_unique<TkvRTFPicture>(std::move(Data), rpfWMF);
    default: {
      TMemoryStream S(std::vector<uint8_t>(P, P + Data.size()));
      auto B = std::make_shared<TBitmap>();
      LoadPictureToBitmap(S, *B);
      return std::make_unique<TkvRTFPicture>(std::move(B));
    }
  }
}

std::string TkvRTFPicture::EncodePictureData() {
  // "\picbmp\picbpp4" and the metafile end record belong to Windows metafiles only; PNG and
  // JPEG data follow their keyword after one blank.
  const auto* Bytes = reinterpret_cast<const uint8_t*>(FData.data());
  if (Format == rpfJPEG) return "\\jpegblip " + Hex(Bytes, FData.size());
  if (Format == rpfEMF) return "\\emfblip " + Hex(Bytes, FData.size());
  if (Format == rpfWMF) return "\\wmetafile8 " + Hex(Bytes, FData.size());
  if (!FBitmap && !FData.empty())
    return "\\pngblip " + Hex(reinterpret_cast<const uint8_t*>(FData.data()), FData.size());
  // An empty bitmap gives the bare keyword, since BitmapToPng would throw for it.
  if (!FBitmap || FBitmap->Empty()) return "\\pngblip";
  const std::string Png = BitmapToPng(*FBitmap, 0x1FFFFFFF);
  return "\\pngblip " + Hex(reinterpret_cast<const uint8_t*>(Png.data()), Png.size());
}

std::string TkvRTFPicture::Encode() {
  const std::string D = EncodePictureData();
  auto T = [](double Px) { return std::to_string(RoundTwips(Px * 15)); };
  // Source size and goal size are the same number, taken from the box: 10 to 110 pixels is 1500
  // twips.
  const std::string W = std::to_string(RoundTwips((Right - Left) * 15));
  const std::string H = std::to_string(RoundTwips((Bottom - Top) * 15));
  const std::string Pict =
      "{\\pict\\picw" + W + "\\pich" + H + "\\picwgoal" + W + "\\pichgoal" + H + D + "}";
  if (InLine) return Pict;
  const char* Anchor = PageAnchored ? "\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore"
                                    : "\\shpbxcolumn\\shpbxignore\\shpbypara\\shpbyignore";
  std::string S = "{\\shp{\\*\\shpinst\\shpleft" + T(Left) + "\\shptop" + T(Top) + "\\shpright" +
                  T(Right) + "\\shpbottom" + T(Bottom) + "\\shpfhdr0" + Anchor + "\\shpwr" +
                  std::to_string(Wrap) + "\\shpwrk0\\shpfblwtxt" + (BehindText ? "1" : "0") +
                  "\\shpz0{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn fFlipH}{\\sv 0}}"
                  "{\\sp{\\sn fFlipV}{\\sv 0}}{\\sp{\\sn pib}{\\sv" +
                  Pict + "}}";
  S += "{\\sp{\\sn pibFlags}{\\sv 2}}{\\sp{\\sn fRecolorFillAsPicture}{\\sv 0}}"
       "{\\sp{\\sn fUseShapeAnchor}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}";
  // Says the same as \shpfblwtxt above, so the two must change together.
  S += BehindText ? "{\\sp{\\sn fBehindDocument}{\\sv 1}}" : "{\\sp{\\sn fBehindDocument}{\\sv 0}}";
  S += "{\\sp{\\sn fLayoutInCell}{\\sv 1}}}}";
  return S;
}

}  // namespace vellumo::kvconv::rtf

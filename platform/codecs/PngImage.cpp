/*
 * Keeps a PNG picture as a colour image and a separate plane of alpha bytes, and moves it between
 * streams, files and bitmaps. Loading and assigning set FColor, FAlpha and FBitDepth together, and
 * SaveToStream gives the first two to the encoder. An empty FAlpha means no alpha channel.
 * Otherwise the plane is indexed by FColor's width, so code that replaces FColor must replace or
 * clear FAlpha as well.
 */
#include "platform/codecs/PngImage.h"

#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/CodecCore.h"
#include "platform/codecs/StreamHelpers.h"

namespace vellumo {

TPngImage::TPngImage() = default;
TPngImage::~TPngImage() = default;

void TPngImage::LoadFromStream(TStream& Stream) {
  const std::vector<uint8_t> Data = codecs::ReadRest(Stream);
  // Decoded into a local first: the fields change only once DecodePNG has returned without
  // throwing.
  codecs::TPNGData Png = codecs::DecodePNG(Data.data(), Data.size());
  // A palette whose entries carry transparency (tRNS) is kept as palette alpha.
  FColor = std::move(Png.Color);
  FAlpha = std::move(Png.Alpha);
  FBitDepth = Png.BitDepth;
}

void TPngImage::SaveToStream(TStream& Stream) {
  if (Empty()) throw EPNGError("PNG error: no picture to save");
  const std::vector<uint8_t> Out = codecs::EncodePNG(FColor, FAlpha);
  Stream.WriteBuffer(Out.data(), int64_t(Out.size()));
}

void TPngImage::LoadFromFile(const std::string& FileName) {
  TFileStream S(FileName, fmOpenRead);
  LoadFromStream(S);
}

void TPngImage::SaveToFile(const std::string& FileName) {
  // SaveToStream makes the same test, but here it comes before the file is created.
  if (Empty()) throw EPNGError("PNG error: no picture to save");
  TFileStream S(FileName, fmCreate);
  SaveToStream(S);
}

void TPngImage::SaveBitmapToStream(const TBitmap& Bitmap, TStream& Stream) {
  if (Bitmap.Empty()) throw EPNGError("PNG error: no picture to save");
  // Written to the stream as it is encoded: the file is never held whole.
  codecs::EncodeBitmapPNG(
      Bitmap,
      [](void* Ctx, const uint8_t* Data, size_t Size) {
        // A lambda without captures can serve as a plain function pointer, so the stream travels
        // through Ctx.
        static_cast<TStream*>(Ctx)->WriteBuffer(Data, int64_t(Size));
      },
      &Stream);
}

void TPngImage::SaveBitmapToFile(const TBitmap& Bitmap, const std::string& FileName) {
  if (Bitmap.Empty()) throw EPNGError("PNG error: no picture to save");
  TFileStream S(FileName, fmCreate);
  SaveBitmapToStream(Bitmap, S);
}

void TPngImage::Assign(const TPngImage& Source) {
  if (&Source == this) return;
  FColor = Source.FColor;
  FAlpha = Source.FAlpha;
  FBitDepth = Source.FBitDepth;
}

void TPngImage::Assign(const TBitmap& Source) {
  TRawImage Raw = codecs::RawFromBitmap(Source, false);
  if (Raw.Empty()) throw EPNGError("PNG error: cannot take an empty bitmap");
  FColor = std::move(Raw);
  FAlpha.clear();
  FBitDepth = 8;
}

void TPngImage::AssignWithAlpha(const TBitmap& Source) {
  TRawImage Raw = codecs::RawFromBitmap(Source, true);
  if (Raw.Empty()) throw EPNGError("PNG error: cannot take an empty bitmap");
  // Cleared after the empty test, so a refused bitmap leaves the picture alone. Without this, a
  // source that brings no alpha would keep the former picture's plane.
  FAlpha.clear();
  if (Raw.Format == rpRGBA32) {
    const size_t N = size_t(Raw.Width) * size_t(Raw.Height);
    FAlpha.resize(N);
    // Alpha is the fourth byte of each pixel, so pixel 2 takes byte 11. It must be copied out
    // before the conversion to rpRGB24 drops it.
    for (size_t i = 0; i < N; ++i) FAlpha[i] = Raw.Pixels[4 * i + 3];
    Raw = Raw.ConvertedTo(rpRGB24);
  }
  FColor = std::move(Raw);
  FBitDepth = 8;
}

void TPngImage::AssignTo(TBitmap& Dest) const {
  if (FAlpha.empty()) {
    codecs::RawToBitmap(FColor, Dest);
    return;
  }
  // The conversion makes a copy, so FColor stays as it is; the alpha it fills in is then
  // overwritten from the plane.
  TRawImage Rgba = FColor.ConvertedTo(rpRGBA32);
  const size_t N = FAlpha.size();
  for (size_t i = 0; i < N; ++i) Rgba.Pixels[4 * i + 3] = FAlpha[i];
  codecs::RawToBitmap(Rgba, Dest);
}

void TPngImage::CreateAlpha() {
  if (!FAlpha.empty() || Empty()) return;
  FAlpha.assign(size_t(FColor.Width) * size_t(FColor.Height), 255);
}

void TPngImage::RemoveTransparency() { FAlpha.clear(); }

uint8_t* TPngImage::AlphaScanline(int Row) {
  if (Row < 0 || Row >= FColor.Height) throw EPNGError("PNG error: scan line index out of range");
  if (FAlpha.empty()) return nullptr;
  // The pointer leads into FAlpha itself and goes stale when the plane is replaced or dropped.
  return FAlpha.data() + size_t(Row) * size_t(FColor.Width);
}

uint32_t TPngImage::GetPixelARGB(int X, int Y) const {
  // Outside the picture this gives 0, transparent black, where AlphaScanline raises an error.
  if (X < 0 || Y < 0 || X >= FColor.Width || Y >= FColor.Height) return 0;
  uint32_t C = FColor.PixelARGB(X, Y);
  if (!FAlpha.empty())
    C = (C & 0x00FFFFFFu) | (uint32_t(FAlpha[size_t(Y) * size_t(FColor.Width) + size_t(X)]) << 24);
  return C;
}

}  // namespace vellumo

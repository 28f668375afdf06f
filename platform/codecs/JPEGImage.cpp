/*
 * Holds one picture in up to three forms and converts between them only when asked. Pixels taken
 * from a bitmap wait in FSource, Compress turns them into JPEG bytes in FData, and DIBNeeded
 * decodes those bytes into FBitmap. FDataStale tells whether FSource or FData is current. New
 * data, or a changed setting that affects decoding, drops FBitmap, so the next GetBitmap decodes
 * again.
 */
#include "platform/codecs/JPEGImage.h"

#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/CodecCore.h"
#include "platform/codecs/StreamHelpers.h"

namespace vellumo {

namespace {
int Denominator(TJPEGScale S) {
  return S == jsHalf ? 2 : S == jsQuarter ? 4 : S == jsEighth ? 8 : 1;
}
// libjpeg's scaled size: the full size divided and rounded up.
int Scaled(int Full, TJPEGScale S) { return (Full + Denominator(S) - 1) / Denominator(S); }
}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::FreeBitmap() { FBitmap.reset(); }

void TJPEGImage::LoadFromStream(TStream& Stream) {
  std::vector<uint8_t> Data = codecs::ReadRest(Stream);
  // Works on the local Data until the header has passed, because a throw after the members changed
  // would lose the picture held before.
  const codecs::TJPEGInfo Info = codecs::ReadJPEGInfo(Data.data(), Data.size());
  if (Info.Width <= 0 || Info.Height <= 0) throw EJPEG("JPEG error: image has no pixels");
  FData = std::move(Data);
  FDataStale = false;
  FSource = TRawImage();
  FFullWidth = Info.Width;
  FFullHeight = Info.Height;
  FreeBitmap();
}

void TJPEGImage::SaveToStream(TStream& Stream) {
  const std::vector<uint8_t>& Data = GetData();
  if (Data.empty()) throw EJPEG("JPEG error: no picture to save");
  Stream.WriteBuffer(Data.data(), int64_t(Data.size()));
}

void TJPEGImage::LoadFromFile(const std::string& FileName) {
  TFileStream S(FileName, fmOpenRead);
  LoadFromStream(S);
}

void TJPEGImage::SaveToFile(const std::string& FileName) {
  // Compress before creating the file, so a failure leaves no empty file behind.
  GetData();
  TFileStream S(FileName, fmCreate);
  SaveToStream(S);
}

void TJPEGImage::SaveRowsToStream(const TRawRows& Rows, TStream& Stream) const {
  const auto Write = [](void* Ctx, const uint8_t* Data, size_t Size) {
    static_cast<TStream*>(Ctx)->WriteBuffer(Data, int64_t(Size));
  };
  codecs::EncodeJPEG(Rows, FQuality, FGrayscale || FPixelFormat == jf8Bit, Write, &Stream);
}

void TJPEGImage::Assign(const TJPEGImage& Source) {
  if (&Source == this) return;
  FData = Source.FData;
  // A bitmap still waiting in the source stays waiting here, and is compressed later with the
  // quality copied below.
  FDataStale = Source.FDataStale;
  FSource = Source.FSource;
  FFullWidth = Source.FFullWidth;
  FFullHeight = Source.FFullHeight;
  FQuality = Source.FQuality;
  FGrayscale = Source.FGrayscale;
  FPixelFormat = Source.FPixelFormat;
  FScale = Source.FScale;
  FSmoothing = Source.FSmoothing;
  FreeBitmap();
}

void TJPEGImage::Assign(const TBitmap& Source, double XDPI, double YDPI) {
  TRawImage Raw = codecs::RawFromBitmap(Source, false);
  if (Raw.Empty()) throw EJPEG("JPEG error: cannot take an empty bitmap");
  if (XDPI > 0 && YDPI > 0) {
    Raw.XDPI = XDPI;
    Raw.YDPI = YDPI;
  }
  FSource = std::move(Raw);
  FDataStale = true;
  // Empty still returns false after this, since it also looks at FDataStale.
  FData.clear();
  FFullWidth = FSource.Width;
  FFullHeight = FSource.Height;
  FreeBitmap();
}

void TJPEGImage::Compress() {
  if (!FDataStale) return;
  // If encoding throws, FDataStale and FSource are untouched, so a later call can try again. Once
  // it succeeds the pixels are released, and a new quality no longer alters these bytes.
  FData = codecs::EncodeJPEG(FSource, FQuality, FGrayscale || FPixelFormat == jf8Bit);
  FDataStale = false;
  FSource = TRawImage();
}

const std::vector<uint8_t>& TJPEGImage::GetData() {
  Compress();
  return FData;
}

void TJPEGImage::DIBNeeded() {
  if (FBitmap) return;
  // An assigned bitmap is compressed before it is decoded, so the result shows the JPEG losses.
  Compress();
  if (FData.empty()) throw EJPEG("JPEG error: no picture to decode");
  codecs::TJPEGDecodeOptions O;
  O.ScaleDenom = Denominator(FScale);
  O.Grayscale = FGrayscale;
  O.Quantize256 = FPixelFormat == jf8Bit;
  O.Smoothing = FSmoothing;
  const TRawImage Raw = codecs::DecodeJPEG(FData.data(), FData.size(), O);
  auto B = std::make_unique<TBitmap>();
  codecs::RawToBitmap(Raw, *B);
  // Stored only after the conversion succeeds; a half-filled bitmap here would pass the check at
  // the top as finished.
  FBitmap = std::move(B);
}

const TBitmap& TJPEGImage::GetBitmap() {
  DIBNeeded();
  // The reference lasts only until the next FreeBitmap, which a load, an Assign or a changed
  // setting triggers.
  return *FBitmap;
}

void TJPEGImage::AssignTo(TBitmap& Dest) { Dest.Assign(GetBitmap()); }

bool TJPEGImage::Empty() const { return FData.empty() && !FDataStale; }
// Computed without decoding: a full width of 101 at jsQuarter gives (101 + 3) / 4 = 26.
int TJPEGImage::GetWidth() const { return Scaled(FFullWidth, FScale); }
int TJPEGImage::GetHeight() const { return Scaled(FFullHeight, FScale); }

void TJPEGImage::SetCompressionQuality(TJPEGQualityRange Value) {
  // The decoded bitmap is kept, as quality matters only to compression.
  FQuality = Value < 1 ? 1 : Value > 100 ? 100 : Value;
}

void TJPEGImage::SetGrayscale(bool Value) {
  if (Value == FGrayscale) return;
  FGrayscale = Value;
  FreeBitmap();
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat Value) {
  if (Value == FPixelFormat) return;
  FPixelFormat = Value;
  FreeBitmap();
}

void TJPEGImage::SetScale(TJPEGScale Value) {
  if (Value == FScale) return;
  FScale = Value;
  FreeBitmap();
}

void TJPEGImage::SetSmoothing(bool Value) {
  if (Value == FSmoothing) return;
  FSmoothing = Value;
  FreeBitmap();
}

}  // namespace vellumo

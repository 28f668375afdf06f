/*
 * Passes JPEG 2000 data through for ordinary reads and decodes the whole image on request.
 * Decoding first collects all the source bytes in memory, and the bitmap output is built from the
 * resulting pixels.
 */
#include "pdf/core/streams/JPXStream.h"

#include <exception>
#include <memory>

#include "pdf/core/streams/JPXDecode.h"

namespace vellumo {

TkvJPXStream::TkvJPXStream(TkvStream* AStream, bool AStreamOwned)
    : TkvFilterStream(AStream, AStreamOwned) {
  FDecoder = std::make_unique<TkvJPXDecode>(AStream);
}

TkvJPXImage TkvJPXStream::GetDecodedImage() {
  // Rewinds first, so earlier partial reads do not cut off the start of the image.
  FStream->Reset();
  std::vector<uint8_t> Data;
  uint8_t Buf[16384];
  for (int32_t N; (N = FStream->Read(static_cast<void*>(Buf), int32_t(sizeof Buf))) > 0;)
    Data.insert(Data.end(), Buf, Buf + N);
  // PNG data left in a JPEG 2000 stream decodes to nothing, as a failed image would.
  if (kvJPXFormat(Data.data(), Data.size()) == jfPNG) return TkvJPXImage();
  return kvDecodeJPX(Data.data(), Data.size());
}

void TkvJPXStream::GetDecodedStream(TStream& AStream) {
  TkvJPXImage Image;
  std::exception_ptr Failure;
  try {
    Image = GetDecodedImage();
  } catch (...) {
    // The failure is held back: Image keeps its default state, a bitmap is still written from it,
    // and the caller gets the exception last.
    Failure = std::current_exception();
  }
  const std::vector<uint8_t> Bmp = kvJPXImageToBmp24(Image);
  AStream.SetSize(0);
  AStream.SetPosition(0);
  AStream.WriteBuffer(Bmp.data(), static_cast<int64_t>(Bmp.size()));
  AStream.SetPosition(0);
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace vellumo

#include "pdf/core/streams/JPXStream.h"

#include <exception>
#include <memory>

#include "pdf/core/streams/JPXDecode.h"
#include "pdf/render/JPXBitmap.h"

namespace vellumo {

TkvJPXStream::TkvJPXStream(TkvStream* AStream, bool AStreamOwned)
    : TkvFilterStream(AStream, AStreamOwned) {
  FDecoder = std::make_unique<TkvJPXDecode>(AStream);
}

void TkvJPXStream::GetDecodedStream(TStream& AStream) {
  FStream->Reset();
  TMemoryStream data;
  uint8_t buf[8192];
  for (;;) {
    const int32_t n = FStream->Read(static_cast<void*>(buf), static_cast<int32_t>(sizeof buf));
    if (n <= 0) break;
    data.WriteBuffer(buf, n);
  }
  data.SetPosition(0);
  TkvJPXBitmap jpx;
  std::exception_ptr failure;
  try {
    jpx.LoadFromStream(data);
  } catch (...) {
    failure = std::current_exception();
  }
  TBitmap out;
  out.Assign(jpx);
  out.SetPixelFormat(pf24bit);
  AStream.SetSize(0);
  AStream.SetPosition(0);
  out.SaveToStream(AStream);
  AStream.SetPosition(0);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vellumo

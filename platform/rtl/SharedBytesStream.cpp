/*
 * Serves reads from a shared byte vector and refuses changes to it; Read and Seek work through
 * FPosition, which may stand past the last byte.
 */
#include "platform/rtl/SharedBytesStream.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

TSharedBytesStream::TSharedBytesStream(TBytes AData) : FData(std::move(AData)) {}

int64_t TSharedBytesStream::Read(void* Buffer, int64_t Count) {
  const int64_t Size = GetSize();
  if (Count <= 0 || FPosition >= Size) return 0;
  const int64_t N = std::min(Count, Size - FPosition);
  std::memcpy(Buffer, FData->data() + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int64_t TSharedBytesStream::Write(const void*, int64_t Count) {
  if (Count <= 0) return 0;
  throw EStreamError("Stream is read-only");
}

int64_t TSharedBytesStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : GetSize();
  // Only the lower side is clamped: from position 4 an offset of -10 gives 0, while a position
  // past the end is kept and Read then returns 0.
  FPosition = std::max<int64_t>(0, Base + Offset);
  return FPosition;
}

void TSharedBytesStream::SetSize(int64_t NewSize) {
  if (NewSize == GetSize()) return;
  throw EStreamError("Stream is read-only");
}

}  // namespace vellumo

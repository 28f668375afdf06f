#pragma once
// A read-only stream over bytes that several streams share: each keeps its own position,
// the bytes are held once for all of them (a picture that a document names many times).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Classes.h"

namespace vellumo {

class TSharedBytesStream : public TStream {
 public:
  using TBytes = std::shared_ptr<const std::vector<uint8_t>>;
  // A null AData reads as empty.
  explicit TSharedBytesStream(TBytes AData);

  int64_t Read(void* Buffer, int64_t Count) override;
  // The shared bytes are never changed: writing and resizing raise EStreamError.
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FData ? static_cast<int64_t>(FData->size()) : 0; }
  void SetSize(int64_t NewSize) override;

  const TBytes& Bytes() const { return FData; }

 private:
  TBytes FData;
  int64_t FPosition = 0;
};

}  // namespace vellumo

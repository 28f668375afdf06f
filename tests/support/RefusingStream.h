// A memory stream that takes a fixed number of bytes and then refuses the rest, for the
// writers' handling of a target that fills up.
#pragma once

#include <cstdint>

#include "platform/rtl/Classes.h"

namespace vellumo::testsupport {

class TRefusingStream : public TMemoryStream {
 public:
  explicit TRefusingStream(int64_t Limit) : FLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t room = FLimit - GetSize();
    if (room <= 0) return 0;
    return TMemoryStream::Write(Buffer, Count < room ? Count : room);
  }

 private:
  int64_t FLimit;
};

}  // namespace vellumo::testsupport

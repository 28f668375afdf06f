#include "pdf/core/streams/Stream.h"

#include <algorithm>
#include <new>
#include <vector>

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

namespace {

// Temporary arrays are allocated through this, so that running out of memory
// surfaces as the kit's own failure.
template <class F>
auto WithKitAllocation(F&& Body) {
  try {
    return Body();
  } catch (const std::bad_alloc&) {
    throw ExOutofMemory();
  } catch (const std::length_error&) {
    throw ExOutofMemory();
  }
}

}  // namespace

void ReleaseStream(TkvStream*& S) {
  TkvStream* s = S;
  S = nullptr;
  if (s && s->DecRef() == 0) delete s;
}

int32_t TkvStream::Read(std::string& Buffer, int32_t Count) {
  // Bounded by what the caller sized: bytes that would not fit stay unread.
  int32_t n = std::min<int64_t>(std::max(Count, 0), static_cast<int64_t>(Buffer.size()));
  if (n == 0) return 0;
  return Read(static_cast<void*>(Buffer.data()), n);
}

int32_t TkvStream::Read(TkvStream* OutStream, int32_t Count) {
  if (Count <= 0) return 0;
  return WithKitAllocation([&] {
    // Chunks keep a huge Count from allocating more than the data needs.
    constexpr int32_t kChunk = 64 * 1024;
    std::vector<uint8_t> buf(std::min(Count, kChunk));
    int32_t total = 0;
    while (total < Count) {
      int32_t want = std::min<int32_t>(Count - total, static_cast<int32_t>(buf.size()));
      int32_t got = Read(static_cast<void*>(buf.data()), want);
      if (got <= 0) break;
      if (OutStream) OutStream->Write(buf.data(), got);
      total += got;
    }
    return total;
  });
}

int32_t TkvStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (!Buffer) throw ExInvalidBuffer();
  auto* out = static_cast<uint8_t*>(Buffer);
  int32_t n = 0;
  while (n < Count) {
    int32_t c = GetChar();
    if (c < 0) break;
    out[n++] = static_cast<uint8_t>(c);
  }
  return n;
}

int32_t TkvStream::Write(const std::string& Buffer) {
  return Write(Buffer.data(), static_cast<int32_t>(Buffer.size()));
}

int32_t TkvStream::Write(uint8_t) { return 0; }

int32_t TkvStream::Write(TkvStream*, int32_t) { return 0; }

int32_t TkvStream::ReadLine(char* Buffer, int32_t Count) {
  if (LookChar() < 0) return 0;
  if (Count > 0 && !Buffer) throw ExInvalidBuffer();
  int32_t n = 0;
  for (int32_t i = 0; i < Count; ++i) {
    int32_t c = GetChar();
    if (c < 0 || c == 10) break;
    if (c == 13 && LookChar() == 10) break;
    Buffer[n++] = static_cast<char>(c);
  }
  return n;
}

int32_t TkvStream::CopyFrom(TkvStream* Stream, int32_t Count) {
  if (!Stream) throw ExInvalidStream();
  if (Count == 0) {
    TStream* t = Stream->GetTStream();
    Count = t ? static_cast<int32_t>(std::min<int64_t>(t->GetSize(), INT32_MAX)) : 0;
  }
  return WithKitAllocation([&] {
    // Count is a first guess only; the data decides. The guess is capped so a
    // wild count cannot reserve memory the data never uses.
    std::vector<uint8_t> buf;
    buf.reserve(static_cast<size_t>(std::clamp<int32_t>(Count, 0, 16 << 20)));
    for (int32_t c = Stream->GetChar(); c >= 0; c = Stream->GetChar())
      buf.push_back(static_cast<uint8_t>(c));
    return Write(buf.data(), static_cast<int32_t>(std::min<size_t>(buf.size(), INT32_MAX)));
  });
}

}  // namespace vellumo

// The kit's byte stream: a small reference-counted interface with one-byte
// look-ahead through which every byte the PDF kit reads or writes passes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "pdf/core/objects/kvObject.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

// What a stream decodes. File and memory streams report stFile; each filter
// stream reports its own kind.
enum TkvStreamType {
  stFile,
  stASCIIHex,
  stASCII85,
  stLZW,
  stRunLength,
  stCCITTFax,
  stDCT,
  stFlate,
  stJBIG2,
  stJPX,
  stCrypt,
  stWeird
};

// Base of every kit stream. A stream is born with a reference count of 1; each
// further holder calls IncRef, and every holder calls DecRef when done. The
// holder whose DecRef returns 0 deletes the stream (ReleaseStream and
// TkvStreamRef below do exactly that). Neither IncRef nor DecRef frees.
//
// Reads yield bytes 0..255, or -1 for "no byte" (end of data); end of data is
// never an error.
class TkvStream : public TkvObject {
 public:
  TkvStream() = default;
  ~TkvStream() override = default;
  TkvStream(const TkvStream&) = delete;
  TkvStream& operator=(const TkvStream&) = delete;

  // Writes Count bytes of Buffer; returns the count written.
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Next byte without consuming it, or -1.
  virtual int32_t LookChar() = 0;
  // Next byte, consumed, or -1.
  virtual int32_t GetChar() = 0;
  virtual int64_t GetPosition() = 0;
  // The file or memory stream at the bottom of a chain of streams.
  virtual TkvStream* GetBaseStream() = 0;
  virtual TkvStream* GetUndecodedStream() = 0;
  virtual int64_t GetSize() = 0;
  // Back to the start of the data.
  virtual void Reset() = 0;
  virtual void SetPosition(int64_t APosition, TSeekOrigin ADirection) = 0;

  // Reads up to Count bytes into the characters of Buffer, which the caller has
  // sized: never more than Buffer holds. Returns the number read; the
  // characters past that are left as they were.
  virtual int32_t Read(std::string& Buffer, int32_t Count);
  // Reads up to Count bytes and writes the bytes read to OutStream; returns
  // the number read.
  virtual int32_t Read(TkvStream* OutStream, int32_t Count);
  // Reads up to Count bytes (stopping at the end of data) into Buffer, which
  // must hold Count bytes; returns the number stored (0 when Count is 0).
  virtual int32_t Read(void* Buffer, int32_t Count);
  // Writes the bytes of Buffer; returns the count written.
  virtual int32_t Write(const std::string& Buffer);
  virtual int32_t Write(uint8_t AByte);
  virtual int32_t Write(TkvStream* OutStream, int32_t Count);
  // The platform stream underneath, or nullptr.
  virtual TStream* GetTStream() { return nullptr; }
  virtual void Close() {}
  // Reads one line into Buffer, storing at most Count bytes. A line ends at LF,
  // at CR LF (the LF is left unread) or at the end of data; a lone CR is part
  // of the line. The terminator is not stored. Returns the number stored.
  // A null Buffer with a positive Count raises ExInvalidBuffer.
  virtual int32_t ReadLine(char* Buffer, int32_t Count);
  // Frees the working memory of a decoding stream and of the streams below it
  // (decoder buffers, windows, tables); the next read starts over from the
  // first byte of the data, as after Reset. Streams without such memory do
  // nothing. Called once a stream's data has been read whole (a save), so
  // that objects kept in memory do not keep their decoders' memory.
  virtual void ReleaseBuffers() {}
  // Next byte below any decryption, or -1.
  virtual int32_t ReadRawChar() { return -1; }
  virtual TkvStreamType GetType() = 0;

  int32_t IncRef() { return ++FRef; }
  int32_t DecRef() { return --FRef; }
  int32_t RefCount() const { return FRef; }

  // Takes every byte of Stream up to its end (Count only sizes the first
  // allocation; 0 means the size of Stream's platform stream) and writes them
  // here; returns the result of that write.
  int32_t CopyFrom(TkvStream* Stream, int32_t Count);

 private:
  int32_t FRef = 1;
};

// Drops one reference held in S and deletes the stream when that was the last
// one; S becomes nullptr. Does nothing for nullptr.
void ReleaseStream(TkvStream*& S);

// A holder of one reference to a kit stream: releases it on destruction,
// copies add a reference, moves hand it over.
template <class T = TkvStream>
class TkvStreamRef {
 public:
  TkvStreamRef() = default;
  // Takes over the reference the caller holds (a new stream's first one).
  static TkvStreamRef Adopt(T* S) { return TkvStreamRef(S); }
  // Adds a reference of its own to a stream someone else holds.
  static TkvStreamRef Share(T* S) {
    if (S) S->IncRef();
    return TkvStreamRef(S);
  }
  TkvStreamRef(const TkvStreamRef& O) : FStream(O.FStream) {
    if (FStream) FStream->IncRef();
  }
  TkvStreamRef(TkvStreamRef&& O) noexcept : FStream(std::exchange(O.FStream, nullptr)) {}
  TkvStreamRef& operator=(TkvStreamRef O) noexcept {
    std::swap(FStream, O.FStream);
    return *this;
  }
  ~TkvStreamRef() { Reset(); }

  void Reset() {
    TkvStream* s = std::exchange(FStream, nullptr);
    ReleaseStream(s);
  }
  // Hands the reference back to the caller, who must release it.
  T* Detach() { return std::exchange(FStream, nullptr); }
  T* Get() const { return FStream; }
  T* operator->() const { return FStream; }
  T& operator*() const { return *FStream; }
  explicit operator bool() const { return FStream != nullptr; }

 private:
  explicit TkvStreamRef(T* S) : FStream(S) {}
  T* FStream = nullptr;
};

}  // namespace vellumo

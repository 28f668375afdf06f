// Buffered plumbing shared by the stream decoders.
//
// A decoder core pulls its encoded input in blocks from a TkvFilterSource and
// produces decoded bytes in blocks into its own output buffer; LookChar and
// GetChar are inline reads from that buffer, so handing out one byte costs no
// virtual call and no allocation. The kit's filter streams put a core behind
// their decoder; tests and internal callers can run a core over bytes in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vellumo {

// Where a decoder core's encoded bytes come from.
class TkvFilterSource {
 public:
  virtual ~TkvFilterSource() = default;
  // Copies up to Max bytes into Buf; returns how many (0 at the end of the data).
  virtual int32_t Pull(uint8_t* Buf, int32_t Max) = 0;
  // Goes back to the start of the data.
  virtual void Rewind() = 0;
};

// A source over bytes held in memory; the bytes are not copied and must outlive it.
class TkvBytesSource : public TkvFilterSource {
 public:
  TkvBytesSource(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  explicit TkvBytesSource(const std::vector<uint8_t>& Data)
      : TkvBytesSource(Data.data(), Data.size()) {}
  int32_t Pull(uint8_t* Buf, int32_t Max) override;
  void Rewind() override { FPos = 0; }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// Base of every decoder core: buffered input from a source, buffered output to
// the reader. A descendant implements Produce (decode up to Max bytes) and
// RestartDecoding (forget all decoding state).
//
// Memory: the buffers are allocated on the first read, not at construction, so
// that a document holding thousands of stream objects pays for the decoders
// only of the streams it actually decodes; they are given back when the last
// byte has been decoded, or earlier by ReleaseBuffers.
class TkvDecoderCore {
 public:
  static constexpr int32_t InputBlock = 4096;
  static constexpr int32_t OutputBlock = 16384;

  // The source is not owned; it must live as long as the core.
  explicit TkvDecoderCore(TkvFilterSource* Source);
  virtual ~TkvDecoderCore() = default;
  TkvDecoderCore(const TkvDecoderCore&) = delete;
  TkvDecoderCore& operator=(const TkvDecoderCore&) = delete;

  // Next decoded byte without consuming it, or -1 at the end of the data.
  int LookChar() {
    if (FOutPos == FOutEnd && !FillOutput()) return -1;
    return FOut[FOutPos];
  }
  // Next decoded byte, consumed, or -1 at the end of the data.
  int GetChar() {
    if (FOutPos == FOutEnd && !FillOutput()) return -1;
    return FOut[FOutPos++];
  }
  // Copies up to Count decoded bytes into Buf; returns how many (short only at the end).
  int32_t Read(uint8_t* Buf, int32_t Count);
  // Rewinds the source and starts decoding again from the first byte.
  void Reset();
  // Frees the input and output buffers and whatever working memory the
  // decoder rebuilds by itself (ReleaseWorkspace). The next read starts over
  // from the first byte, as after Reset.
  void ReleaseBuffers();
  // Decodes everything that is left (for tests and whole-buffer callers).
  std::vector<uint8_t> ReadAll();

 protected:
  // Writes up to Max (> 0) decoded bytes to Out; returns the count, 0 only at the end.
  virtual int32_t Produce(uint8_t* Out, int32_t Max) = 0;
  virtual void RestartDecoding() = 0;
  // Frees working memory that RestartDecoding and Produce rebuild on demand
  // (windows, code tables, row buffers); called once the last byte is decoded
  // and while a restart is due, never while decoding goes on.
  virtual void ReleaseWorkspace() {}

  // Next encoded byte or -1 at the end of the input.
  int InByte() {
    if (FInPos == FInEnd && !FillInput()) return -1;
    return FIn[FInPos++];
  }
  // Copies up to Max encoded bytes straight from the input; returns how many.
  int32_t InBlock(uint8_t* Buf, int32_t Max);

 private:
  bool FillInput();
  bool FillOutput();
  // The decoder produced its last byte: marks the end and frees the buffers
  // and the workspace (a Reset starts over and rebuilds them).
  void ReachEnd();
  // Restarts a core whose buffers were released.
  void RestartIfReleased() {
    if (FReleased) Reset();
  }

  TkvFilterSource* FSource;
  // Buffers are taken on first use and not zeroed: only bytes stored are read.
  std::unique_ptr<uint8_t[]> FIn;
  int32_t FInPos = 0;
  int32_t FInEnd = 0;
  bool FInEof = false;
  std::unique_ptr<uint8_t[]> FOut;
  int32_t FOutPos = 0;
  int32_t FOutEnd = 0;
  bool FOutEof = false;
  // The buffers were released: the next read starts over.
  bool FReleased = false;
};

// A source that reads the decoded bytes of another core (the predictor reads
// the raw output of the Flate or LZW core this way). Rewind does nothing: the
// owner resets the core below itself.
class TkvCoreSource : public TkvFilterSource {
 public:
  explicit TkvCoreSource(TkvDecoderCore* Core) : FCore(Core) {}
  int32_t Pull(uint8_t* Buf, int32_t Max) override { return FCore->Read(Buf, Max); }
  void Rewind() override {}

 private:
  TkvDecoderCore* FCore;
};

}  // namespace vellumo

// The lexer: turns the bytes of a kit stream into tokens, each delivered as an
// object of the object model. It never raises for bad input: malformed bytes
// give error objects or odd but well-defined tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvStream;

class TkvPDLexer : public TkvObject {
 public:
  // Reads AStream from its current position; frees it on destruction when Owned
  // (drops the caller's reference, that is).
  TkvPDLexer(TkvStream* AStream, bool Owned);
  ~TkvPDLexer() override;
  TkvPDLexer(const TkvPDLexer&) = delete;
  TkvPDLexer& operator=(const TkvPDLexer&) = delete;

  // The next token, owned by the caller; a TkvPDEOF at the end of the data.
  TkvPDObjectPtr GetObject();
  // The position of the first byte of the most recent token, plus one.
  uint32_t GetCurrentObjOffset() const { return FOffset; }
  // The stream position of the next byte the lexer reads.
  int64_t GetPosition();
  // Moves to the absolute position APosition; the next token is read from there.
  void SetPosition(int64_t APosition);
  void SkipChar();
  // Consumes bytes up to and including the next LF, or the next CR and an LF
  // right after it, or up to the end.
  void SkiptoNextLine();
  // The stream, positioned at the next byte the lexer would read (callers such
  // as the inline-image reader take bytes from it directly).
  TkvStream* GetStream();
  // Searches forward from the current position for Text; returns the absolute
  // position of its first byte and leaves the lexer after it, or returns -1 and
  // leaves the lexer at the end of the data.
  int64_t FindText(std::string_view Text);
  // Whether the next token is the keyword Word, without consuming anything.
  // Only over a file or memory stream; over other streams the answer is false.
  bool PeekKeyword(std::string_view Word);

 private:
  // Byte access. Over a file or memory stream (absolute, seekable positions)
  // the lexer reads blocks into its own buffer and keeps the logical position.
  // Over a decoding filter stream it reads blocks ahead too; GetStream then
  // hands out a view that gives the bytes read ahead first, so that callers
  // taking bytes directly (inline images) see none lost. Other streams are
  // asked byte by byte.
  class TAheadView;
  friend class TAheadView;
  int Look() { return FBufPos < FBufLen ? FBuf[FBufPos] : SlowLook(); }
  int Get() { return FBufPos < FBufLen ? FBuf[FBufPos++] : SlowGet(); }
  int SlowLook();
  int SlowGet();
  bool Refill();
  // Hands the logical position back to the stream and drops the buffer.
  void Sync();

  TkvPDObjectPtr ReadNumber(int First);
  TkvPDObjectPtr ReadLiteralString();
  TkvPDObjectPtr ReadHexString();
  // Gathers a keyword or name into FTokenBuf; returns its length.
  size_t ReadWord(int First, bool HasFirst);

  TkvStream* FStream;
  char FTokenBuf[128];
  bool FOwned;
  uint32_t FOffset = 0;

  bool FBuffered;     // seekable: FBufStart is the stream position of FBuf[0]
  bool FReadAhead = false;  // a filter stream read ahead in blocks
  std::unique_ptr<TAheadView> FView;
  std::vector<uint8_t> FBuf;
  size_t FBufPos = 0;
  size_t FBufLen = 0;
  size_t FChunk = 512;
  bool FPosKnown = false;
  int64_t FBufStart = 0;  // stream position of FBuf[0]
};

}  // namespace vellumo

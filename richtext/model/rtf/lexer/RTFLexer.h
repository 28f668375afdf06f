// The RTF byte layer: buffered reading of an RTF stream and the lexical pieces every RTF
// reader shares. It knows nothing of documents or destinations.
//
// Two levels are offered:
// - the byte level (Get, Unget, AtEnd, ReadControl, SkipToGroupEnd), for readers that keep
//   their own state machine over the bytes and need to see every byte in order;
// - the token level (Next), which cuts the bytes into group braces, control words and
//   symbols, text bytes, \'hh bytes, \binN runs and \uN characters with the \ucN substitutes
//   already dropped.
// Both read the stream in 4096-byte blocks with one byte of push-back, and report byte offsets
// (counted from where the read started) for error messages. Memory stays bounded: binary runs
// and skipped groups are streamed through the block buffer, never collected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace vellumo::rtf {

inline constexpr int kRTFBlockSize = 4096;

inline bool IsRTFLetter(int Ch) { return (Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z'); }
inline bool IsRTFDigit(int Ch) { return Ch >= '0' && Ch <= '9'; }
// The value of a hex digit, -1 for any other byte.
inline int RTFHexValue(int Ch) {
  if (Ch >= '0' && Ch <= '9') return Ch - '0';
  if (Ch >= 'a' && Ch <= 'f') return Ch - 'a' + 10;
  if (Ch >= 'A' && Ch <= 'F') return Ch - 'A' + 10;
  return -1;
}

// A control word or control symbol as read after its backslash.
struct TRTFControl {
  std::string Word;       // the letters of a control word, or the one byte of a symbol
  bool IsSymbol = false;  // a control symbol: a backslash and one non-letter byte
  bool HasParam = false;  // digits followed the word
  int32_t Param = 0;      // the parameter; 0 when absent or when it does not fit 32 bits
};

enum class TRTFTokenKind {
  tkEnd,            // the stream is exhausted
  tkGroupOpen,      // "{"
  tkGroupClose,     // "}"
  tkText,           // one data byte (Byte); unescaped CR and LF are never reported
  tkControlWord,    // Control.Word with its parameter; Starred when \* came before it
  tkControlSymbol,  // Control.Word holds the byte ("~", "-", "_", "{", "}", "\\", ...)
  tkHexByte,        // \'hh: Byte
  tkBinary,         // \binN with N > 0: N raw bytes follow, read them with ReadBinary
  tkUnicode,        // \uN: Unicode, the low 16 bits of N; the \ucN substitutes are skipped
  tkError,          // Error says what; the lexer can go on after it
};

enum class TRTFLexError {
  leNone,
  leEndAfterBackslash,  // the stream ended directly after a backslash
  leInvalidHex,         // \' not followed by two hex digits
  leTooDeep,            // more nested groups than MaxDepth
  leUnmatchedClose,     // "}" with no open group
};

struct TRTFToken {
  TRTFTokenKind Kind = TRTFTokenKind::tkEnd;
  int64_t Offset = 0;  // offset of the token's first byte
  uint8_t Byte = 0;
  uint16_t Unicode = 0;
  bool Starred = false;
  TRTFControl Control;
  int64_t BinaryLength = 0;
  TRTFLexError Error = TRTFLexError::leNone;
};

class TRTFLexer {
 public:
  // Reads Stream from its current position to its end. The stream is not owned.
  explicit TRTFLexer(TStream& Stream);
  TRTFLexer(const TRTFLexer&) = delete;
  TRTFLexer& operator=(const TRTFLexer&) = delete;

  // ---- byte level ----
  // True when no byte is left (a pushed-back byte counts as one left).
  bool AtEnd();
  // The next byte, -1 at the end.
  int Get();
  // Gives the last byte back; the next Get returns it again. One byte deep.
  void Unget();
  // Offset of the next byte Get returns, from where the read started.
  int64_t Offset() const { return FConsumed - (FUseLast ? 1 : 0); }
  // Size of what the read covers (the stream's size less the starting position).
  int64_t Size() const { return FSize; }
  // Reads a control word or symbol; the backslash has been read. Returns false when the
  // stream ends right after the backslash. The end of the stream ends a word with all its
  // letters and digits. The delimiter after a word is consumed when it is a space and given
  // back otherwise; "-" not followed by a digit is consumed and leaves the word without a
  // parameter (the byte after it is given back).
  bool ReadControl(TRTFControl& Control);
  // Skips Count bytes (binary data); returns how many were there.
  int64_t SkipBytes(int64_t Count);
  // Reads up to Count bytes into Buffer; returns how many were read.
  int64_t ReadBytes(void* Buffer, int64_t Count);
  // Skips everything up to the "}" that closes the group the reader is in, and leaves that
  // brace as the next byte. Escaped braces, \'hh and \binN runs are respected. Returns false
  // when the stream ends first.
  bool SkipToGroupEnd();

  // ---- token level ----
  // The next token; false (and tkEnd) at the end of the stream.
  bool Next(TRTFToken& Token);
  // After tkBinary: reads up to Count of the run's bytes. Bytes not read are skipped by the
  // next call of Next.
  int64_t ReadBinary(void* Buffer, int64_t Count);
  // Skips the rest of the current group, its closing brace included (token level: the depth
  // drops by one). Returns false when the stream ends first.
  bool SkipGroup();
  // Number of groups open at the token level.
  int Depth() const { return FDepth; }
  // Deepest nesting the token level accepts; a deeper "{" gives tkError leTooDeep and is
  // not counted.
  int MaxDepth = 10000;

 private:
  bool Refill();
  int CurrentUc() const;
  bool NextRaw(TRTFToken& Token);

  TStream& FStream;
  int64_t FSize = 0;
  int64_t FRead = 0;      // bytes taken from the stream
  int64_t FConsumed = 0;  // bytes returned by Get
  uint8_t FBuffer[kRTFBlockSize];
  int FIndex = 0;
  int FLength = 0;
  int FLast = -1;
  bool FUseLast = false;

  // token level
  int FDepth = 0;
  int64_t FBinaryLeft = 0;
  int FSkipLeft = 0;
  bool FStarPending = false;
  // \ucN values by group depth, kept only for the groups that changed it.
  std::vector<std::pair<int, int>> FUcStack;
};

}  // namespace vellumo::rtf

#include "richtext/model/rtf/lexer/RTFLexer.h"

#include <algorithm>
#include <cstring>

namespace vellumo::rtf {

TRTFLexer::TRTFLexer(TStream& Stream) : FStream(Stream) {
  int64_t pos = Stream.GetPosition();
  FSize = std::max<int64_t>(0, Stream.GetSize() - pos);
}

bool TRTFLexer::Refill() {
  // The buffer is marked empty before anything can fail, so a false return leaves FIndex >=
  // FLength. The push-back byte lives in FLast, so it survives the overwriting of FBuffer.
  FIndex = 0;
  FLength = 0;
  if (FRead >= FSize) return false;
  int64_t want = std::min<int64_t>(kRTFBlockSize, FSize - FRead);
  int64_t got = FStream.Read(FBuffer, want);
  if (got <= 0) {
    // The stream holds fewer bytes than its size said: treat that as its end.
    FSize = FRead;
    return false;
  }
  FLength = static_cast<int>(got);
  FRead += got;
  return true;
}

bool TRTFLexer::AtEnd() {
  if (FUseLast || FIndex < FLength) return false;
  return !Refill();
}

int TRTFLexer::Get() {
  if (FUseLast) {
    FUseLast = false;
    return FLast;
  }
  // FLast keeps the last real byte when this returns -1. An Unget after -1 would hand that byte
  // out a second time, so callers test ch >= 0 first.
  if (FIndex >= FLength && !Refill()) return -1;
  FLast = FBuffer[FIndex++];
  ++FConsumed;
  return FLast;
}

void TRTFLexer::Unget() {
  if (FLast >= 0) FUseLast = true;
}

int64_t TRTFLexer::ReadBytes(void* Buffer, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  if (Count > 0 && FUseLast) {
    FUseLast = false;
    out[done++] = static_cast<uint8_t>(FLast);
  }
  while (done < Count) {
    if (FIndex >= FLength && !Refill()) break;
    int64_t n = std::min<int64_t>(Count - done, FLength - FIndex);
    if (out) std::memcpy(out + done, FBuffer + FIndex, static_cast<size_t>(n));
    FIndex += static_cast<int>(n);
    FConsumed += n;
    done += n;
    FLast = FBuffer[FIndex - 1];
  }
  return done;
}

int64_t TRTFLexer::SkipBytes(int64_t Count) {
  int64_t done = 0;
  // In \bin3{ab the length is ended by the brace, which ReadControl gave back. It waits in FLast
  // and counts as the first of the three bytes.
  if (Count > 0 && FUseLast) {
    FUseLast = false;
    ++done;
  }
  while (done < Count) {
    if (FIndex >= FLength && !Refill()) break;
    int64_t n = std::min<int64_t>(Count - done, FLength - FIndex);
    FIndex += static_cast<int>(n);
    FConsumed += n;
    done += n;
    FLast = FBuffer[FIndex - 1];
  }
  return done;
}

bool TRTFLexer::ReadControl(TRTFControl& Control) {
  Control = TRTFControl();
  int ch = Get();
  if (ch < 0) return false;
  if (!IsRTFLetter(ch)) {
    Control.IsSymbol = true;
    Control.Word.assign(1, static_cast<char>(ch));
    return true;
  }
  Control.Word.push_back(static_cast<char>(ch));
  for (;;) {
    ch = Get();
    if (!IsRTFLetter(ch)) break;
    Control.Word.push_back(static_cast<char>(ch));
  }
  bool negative = false;
  if (ch == '-') {
    negative = true;
    ch = Get();
    if (!IsRTFDigit(ch)) {
      // "-" without digits: it is consumed, the word has no parameter, and the byte after it
      // is read again.
      if (ch >= 0) Unget();
      return true;
    }
  }
  if (IsRTFDigit(ch)) {
    uint64_t value = 0;
    bool overflow = false;
    while (IsRTFDigit(ch)) {
      // Digits beyond the limit are still consumed but no longer added, so value cannot wrap:
      // 99999999999 is read whole and gives Param 0.
      if (!overflow) {
        value = value * 10 + static_cast<uint64_t>(ch - '0');
        if (value > static_cast<uint64_t>(INT32_MAX)) overflow = true;
      }
      ch = Get();
    }
    Control.HasParam = true;
    int32_t v = overflow ? 0 : static_cast<int32_t>(value);
    Control.Param = negative ? -v : v;
  }
  if (ch >= 0 && ch != ' ') Unget();
  return true;
}

bool TRTFLexer::SkipToGroupEnd() {
  int depth = 0;
  TRTFControl control;
  for (;;) {
    int ch = Get();
    if (ch < 0) return false;
    if (ch == '{') {
      ++depth;
    } else if (ch == '}') {
      if (depth == 0) {
        Unget();
        return true;
      }
      --depth;
    } else if (ch == '\\') {
      // ReadControl takes an escaped brace together with its backslash, so the brace does not
      // reach the depth count. It also takes the space after \binN, so SkipBytes starts on the
      // first data byte.
      if (!ReadControl(control)) return false;
      if (!control.IsSymbol && control.Word == "bin" && control.HasParam && control.Param > 0)
        SkipBytes(control.Param);
    }
  }
}

int TRTFLexer::CurrentUc() const { return FUcStack.empty() ? 1 : FUcStack.back().second; }

bool TRTFLexer::NextRaw(TRTFToken& Token) {
  Token = TRTFToken();
  if (FBinaryLeft > 0) {
    // What ReadBinary left of the run goes first, because its raw bytes may look like braces or
    // backslashes.
    SkipBytes(FBinaryLeft);
    FBinaryLeft = 0;
  }
  for (;;) {
    // Set anew on each pass, so line breaks and \* are not part of the token: for \*\foo the
    // offset is that of the second backslash.
    Token.Offset = Offset();
    int ch = Get();
    if (ch < 0) {
      Token.Kind = TRTFTokenKind::tkEnd;
      return false;
    }
    switch (ch) {
      case '\r':
      case '\n':
        continue;
      case '{':
        FStarPending = false;
        if (FDepth >= MaxDepth) {
          Token.Kind = TRTFTokenKind::tkError;
          Token.Error = TRTFLexError::leTooDeep;
          return true;
        }
        ++FDepth;
        Token.Kind = TRTFTokenKind::tkGroupOpen;
        return true;
      case '}':
        FStarPending = false;
        if (FDepth == 0) {
          Token.Kind = TRTFTokenKind::tkError;
          Token.Error = TRTFLexError::leUnmatchedClose;
          return true;
        }
        --FDepth;
        while (!FUcStack.empty() && FUcStack.back().first > FDepth) FUcStack.pop_back();
        Token.Kind = TRTFTokenKind::tkGroupClose;
        return true;
      case '\\': {
        if (!ReadControl(Token.Control)) {
          Token.Kind = TRTFTokenKind::tkError;
          Token.Error = TRTFLexError::leEndAfterBackslash;
          return true;
        }
        const TRTFControl& c = Token.Control;
        if (c.IsSymbol) {
          char s = c.Word[0];
          if (s == '*') {
            FStarPending = true;
            continue;
          }
          FStarPending = false;
          if (s == '\'') {
            int value = 0;
            int digits = 0;
            while (digits < 2) {
              int d = Get();
              if (d == '\r' || d == '\n') continue;
              int v = RTFHexValue(d);
              if (v < 0) {
                // The offending byte goes back to be read as its own token: in \'4} the brace
                // still closes its group.
                if (d >= 0) Unget();
                Token.Kind = TRTFTokenKind::tkError;
                Token.Error = TRTFLexError::leInvalidHex;
                return true;
              }
              value = value * 16 + v;
              ++digits;
            }
            Token.Kind = TRTFTokenKind::tkHexByte;
            Token.Byte = static_cast<uint8_t>(value);
            return true;
          }
          Token.Kind = TRTFTokenKind::tkControlSymbol;
          Token.Byte = static_cast<uint8_t>(s);
          return true;
        }
        Token.Starred = FStarPending;
        FStarPending = false;
        if (c.Word == "bin") {
          if (c.HasParam && c.Param > 0) {
            Token.Kind = TRTFTokenKind::tkBinary;
            Token.BinaryLength = c.Param;
            FBinaryLeft = c.Param;
            return true;
          }
          continue;  // \bin0 (or no length): no byte follows
        }
        if (c.Word == "u" && c.HasParam) {
          Token.Kind = TRTFTokenKind::tkUnicode;
          // A negative parameter wraps to its 16-bit code: -3913 gives 65536 - 3913 = 61623.
          Token.Unicode = static_cast<uint16_t>(static_cast<uint32_t>(c.Param) & 0xFFFF);
          return true;
        }
        if (c.Word == "uc" && c.HasParam) {
          int uc = std::max<int32_t>(0, c.Param);
          if (!FUcStack.empty() && FUcStack.back().first == FDepth)
            FUcStack.back().second = uc;
          else
            FUcStack.emplace_back(FDepth, uc);
        }
        Token.Kind = TRTFTokenKind::tkControlWord;
        return true;
      }
      default:
        FStarPending = false;
        Token.Kind = TRTFTokenKind::tkText;
        Token.Byte = static_cast<uint8_t>(ch);
        return true;
    }
  }
}

bool TRTFLexer::Next(TRTFToken& Token) {
  for (;;) {
    bool more = NextRaw(Token);
    if (FSkipLeft > 0) {
      switch (Token.Kind) {
        case TRTFTokenKind::tkText:
        case TRTFTokenKind::tkHexByte:
        case TRTFTokenKind::tkControlSymbol:
        case TRTFTokenKind::tkControlWord:
        case TRTFTokenKind::tkBinary:
        case TRTFTokenKind::tkUnicode:
          // A substitute of the last \u character: each of these counts as one.
          --FSkipLeft;
          continue;
        default:
          FSkipLeft = 0;
          break;
      }
    }
    if (Token.Kind == TRTFTokenKind::tkUnicode) FSkipLeft = CurrentUc();
    return more;
  }
}

int64_t TRTFLexer::ReadBinary(void* Buffer, int64_t Count) {
  // Reading is limited to the run: with 10 bytes left and Count 4, four are read and six stay for
  // a later call.
  int64_t n = ReadBytes(Buffer, std::min(Count, FBinaryLeft));
  FBinaryLeft -= n;
  if (n < Count && FBinaryLeft > 0) FBinaryLeft = 0;  // the stream ended inside the run
  return n;
}

bool TRTFLexer::SkipGroup() {
  // Unread binary data is dropped before the search, since a brace byte inside it would be taken
  // for a real one.
  if (FBinaryLeft > 0) {
    SkipBytes(FBinaryLeft);
    FBinaryLeft = 0;
  }
  FSkipLeft = 0;
  FStarPending = false;
  if (!SkipToGroupEnd()) return false;
  Get();  // the closing brace
  if (FDepth > 0) --FDepth;
  while (!FUcStack.empty() && FUcStack.back().first > FDepth) FUcStack.pop_back();
  return true;
}

}  // namespace vellumo::rtf

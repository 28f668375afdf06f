/*
 * Splits a PDF byte stream into objects and commands. GetObject skips white space and comments,
 * then chooses a reader by the first byte of the token. Refill loads FBuf in blocks for file
 * streams and for some decoding filters; other streams are read byte by byte. Block reading leaves
 * the stream ahead of the lexer, so GetStream lines the two up, or puts a view over the unread
 * bytes, before another reader takes over.
 */
#include "pdf/core/syntax/PDLexer.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/streams/FilterStream.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

namespace {

enum : uint8_t { ccRegular = 0, ccWhite = 1, ccDelimiter = 2 };

struct TCharClasses {
  uint8_t C[256];
  constexpr TCharClasses() : C() {
    for (int I = 0; I < 256; ++I) C[I] = ccRegular;
    for (int W : {0, 9, 10, 12, 13, 32}) C[W] = ccWhite;
    for (int D : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) C[D] = ccDelimiter;
  }
};
constexpr TCharClasses kClasses;

// The test for a negative C comes first because -1, the end of data, must not index the table.
inline bool IsRegular(int C) { return C >= 0 && kClasses.C[C] == ccRegular; }
inline bool IsWhite(int C) { return C >= 0 && kClasses.C[C] == ccWhite; }
inline bool IsDigit(int C) { return C >= '0' && C <= '9'; }

// Refill doubles its block size until it reaches this, so short reads after a seek stay cheap and
// long scans need few calls.
constexpr size_t kMaxChunk = 64 * 1024;

// Decoding filters whose block reads give exactly the bytes their byte reads
// would, and which have no position to return to: read ahead in blocks.
bool CanReadAhead(TkvStream* S) {
  if (!dynamic_cast<TkvFilterStream*>(S)) return false;
  switch (S->GetType()) {
    case stFlate:
    case stLZW:
    case stASCIIHex:
    case stASCII85:
    case stRunLength:
    case stCrypt:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The stream as the lexer's reader sees it: the bytes the lexer has read ahead
// come first, then the filter's own.
class TkvPDLexer::TAheadView : public TkvStream {
 public:
  explicit TAheadView(TkvPDLexer* ALexer) : L(ALexer) {}
  using TkvStream::Read;
  using TkvStream::Write;
  int32_t LookChar() override { return L->Look(); }
  int32_t GetChar() override { return L->Get(); }
  int32_t Read(void* Buffer, int32_t Count) override {
    if (Count <= 0) return 0;
    auto* Out = static_cast<uint8_t*>(Buffer);
    // Bytes left in FBuf go out first and the remainder comes straight from the filter, which
    // already stands just past them. The order of the data is kept without another refill.
    const size_t Have = std::min<size_t>(L->FBufLen - L->FBufPos, static_cast<size_t>(Count));
    if (Have) std::memcpy(Out, L->FBuf.data() + L->FBufPos, Have);
    L->FBufPos += Have;
    int32_t N = static_cast<int32_t>(Have);
    if (N < Count) {
      const int32_t Got = L->FStream->Read(Out + N, Count - N);
      if (Got > 0) N += Got;
    }
    return N;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t GetPosition() override { return L->GetPosition(); }
  int64_t GetSize() override { return L->FStream->GetSize(); }
  void Reset() override {
    L->FBufPos = L->FBufLen = 0;
    L->FStream->Reset();
  }
  void ReleaseBuffers() override {
    L->FBufPos = L->FBufLen = 0;
    L->FStream->ReleaseBuffers();
  }
  void SetPosition(int64_t APosition, TSeekOrigin ADirection) override {
    L->FStream->SetPosition(APosition, ADirection);
  }
  TkvStream* GetBaseStream() override { return L->FStream->GetBaseStream(); }
  TkvStream* GetUndecodedStream() override { return L->FStream->GetUndecodedStream(); }
  TkvStreamType GetType() override { return L->FStream->GetType(); }

 private:
  TkvPDLexer* L;
};

// At most one of FBuffered and FReadAhead is true. With neither, each byte is asked of the stream
// itself and FBuf stays empty.
TkvPDLexer::TkvPDLexer(TkvStream* AStream, bool Owned)
    : FStream(AStream), FTokenBuf(), FOwned(Owned) {
  FBuffered = FStream && FStream->GetType() == stFile;
  FReadAhead = !FBuffered && FStream && CanReadAhead(FStream);
}

TkvPDLexer::~TkvPDLexer() {
  try {
    if (FOwned) {
      ReleaseStream(FStream);
    } else {
      // The stream lives on with its other holders, so a file stream is left at the lexer's next
      // unread byte.
      Sync();
    }
  } catch (...) {
    // Nothing useful can be done about a stream failing while the lexer goes.
  }
}

// ---- byte access ----

bool TkvPDLexer::Refill() {
  // A read-ahead filter is only read forwards, so this branch keeps no FBufStart and leaves
  // FPosKnown alone.
  if (FReadAhead) {
    if (FBuf.size() < FChunk) FBuf.resize(FChunk);
    const int32_t N = FStream->Read(FBuf.data(), static_cast<int32_t>(FChunk));
    if (FChunk < kMaxChunk) FChunk *= 2;
    FBufPos = 0;
    FBufLen = N > 0 ? static_cast<size_t>(N) : 0;
    return FBufLen > 0;
  }
  if (!FBuffered) return false;
  int64_t Pos;
  if (FPosKnown) {
    // The block after the current one: a buffer of 512 bytes that began at 1000 continues at 1512.
    Pos = FBufStart + static_cast<int64_t>(FBufLen);
    // Other readers may share the stream underneath: put it where we are,
    // unless it already is (reading on needs no seek).
    if (FStream->GetPosition() != Pos) FStream->SetPosition(Pos, soBeginning);
  } else {
    // After Sync or SetPosition the stream's own position is the truth, wherever another reader
    // has left it.
    Pos = FStream->GetPosition();
  }
  if (FBuf.size() < FChunk) FBuf.resize(FChunk);
  int32_t N = FStream->Read(FBuf.data(), static_cast<int32_t>(FChunk));
  if (FChunk < kMaxChunk) FChunk *= 2;
  FBufStart = Pos;
  FBufPos = 0;
  FBufLen = N > 0 ? static_cast<size_t>(N) : 0;
  FPosKnown = true;
  return FBufLen > 0;
}

int TkvPDLexer::SlowLook() {
  if (!FStream) return -1;
  if (!FBuffered && !FReadAhead) return FStream->LookChar();
  return Refill() ? FBuf[FBufPos] : -1;
}

int TkvPDLexer::SlowGet() {
  if (!FStream) return -1;
  if (!FBuffered && !FReadAhead) return FStream->GetChar();
  return Refill() ? FBuf[FBufPos++] : -1;
}

// Moves a file stream back over the bytes that were buffered but not consumed. With a buffer that
// began at 1000 and 20 bytes taken from it, the stream is set to 1020. Clearing FPosKnown makes
// the next Refill ask the stream where it is.
void TkvPDLexer::Sync() {
  if (FBuffered && FPosKnown && FStream)
    FStream->SetPosition(FBufStart + static_cast<int64_t>(FBufPos), soBeginning);
  FBufPos = FBufLen = 0;
  FPosKnown = false;
}

int64_t TkvPDLexer::GetPosition() {
  if (!FStream) return 0;
  if (FBuffered && FPosKnown) return FBufStart + static_cast<int64_t>(FBufPos);
  return FStream->GetPosition();
}

void TkvPDLexer::SetPosition(int64_t APosition) {
  if (!FStream) return;
  FStream->SetPosition(APosition, soBeginning);
  // A filter stream cannot seek and reads on where it was: so does the lexer,
  // keeping what it has read ahead.
  if (FReadAhead) return;
  FBufPos = FBufLen = 0;
  FPosKnown = false;
}

TkvStream* TkvPDLexer::GetStream() {
  // A filter cannot take back what was read ahead, so a reader given the bare stream would start
  // too late. The view serves those bytes first; it points into this lexer and must not be used
  // after it is gone.
  if (FReadAhead) {
    if (!FView) FView = std::make_unique<TAheadView>(this);
    return FView.get();
  }
  Sync();
  return FStream;
}

void TkvPDLexer::SkipChar() { Get(); }

// LF, CR and CR LF each count as one line end; at the end of data the call simply returns.
void TkvPDLexer::SkiptoNextLine() {
  while (true) {
    int C = Get();
    if (C < 0 || C == '\n') return;
    if (C == '\r') {
      if (Look() == '\n') Get();
      return;
    }
  }
}

int64_t TkvPDLexer::FindText(std::string_view Text) {
  if (Text.empty()) return GetPosition();
  // Knuth-Morris-Pratt over the bytes, so that one pass finds the first match.
  const size_t M = Text.size();
  // Fail[I] is the length of the longest proper prefix of Text that also ends at I; for "abab" it
  // is 0, 0, 1, 2. After a mismatch the search resumes from there instead of rereading bytes.
  std::vector<size_t> Fail(M, 0);
  for (size_t I = 1, K = 0; I < M; ++I) {
    while (K > 0 && Text[I] != Text[K]) K = Fail[K - 1];
    if (Text[I] == Text[K]) ++K;
    Fail[I] = K;
  }
  size_t K = 0;
  while (true) {
    int C = Get();
    if (C < 0) return -1;
    while (K > 0 && static_cast<char>(C) != Text[K]) K = Fail[K - 1];
    if (static_cast<char>(C) == Text[K]) ++K;
    // The lexer stays just past the match while the result is where the match starts. Returning at
    // once also keeps K below M for the next comparison.
    if (K == M) return GetPosition() - static_cast<int64_t>(M);
  }
}

bool TkvPDLexer::PeekKeyword(std::string_view Word) {
  // Peeking has to return to its start, which needs a stream that can seek, so anything but a file
  // stream answers false.
  if (!FBuffered || !FStream || Word.empty()) return false;
  const int64_t Start = GetPosition();
  bool Match = true;
  int C;
  while (true) {
    C = Get();
    if (C == '%') {
      do C = Get();
      while (C >= 0 && C != '\r' && C != '\n');
      continue;
    }
    if (!IsWhite(C)) break;
  }
  for (size_t I = 0; Match && I < Word.size(); ++I) {
    // The loop above has already taken the first byte of the word.
    if (I > 0) C = Get();
    Match = C == static_cast<uint8_t>(Word[I]);
  }
  // The word must end here: "obj" does not match the start of "object".
  if (Match && IsRegular(Look())) Match = false;
  // Back to where the peek began: within the buffer when it still holds that
  // position, else through the stream.
  if (FPosKnown && Start >= FBufStart && Start <= FBufStart + static_cast<int64_t>(FBufLen))
    FBufPos = static_cast<size_t>(Start - FBufStart);
  else
    SetPosition(Start);
  return Match;
}

// ---- tokens ----

size_t TkvPDLexer::ReadWord(int First, bool HasFirst) {
  // Words longer than 127 bytes: the 128th byte is consumed and dropped and
  // the token ends with a zero byte; the rest of the word is the next token.
  size_t Len = 0;
  if (HasFirst) FTokenBuf[Len++] = static_cast<char>(First);
  while (true) {
    int C = Look();
    if (!IsRegular(C)) break;
    Get();
    if (Len == 127) {
      FTokenBuf[127] = '\0';
      Len = 128;
      break;
    }
    FTokenBuf[Len++] = static_cast<char>(C);
  }
  return Len;
}

TkvPDObjectPtr TkvPDLexer::GetObject() {
  int C;
  while (true) {
    C = Get();
    if (C < 0) return std::make_unique<TkvPDEOF>();
    if (C == '%') {
      do {
        C = Get();
        if (C < 0) return std::make_unique<TkvPDEOF>();
      } while (C != '\r' && C != '\n');
      continue;
    }
    if (IsWhite(C)) continue;
    break;
  }
  // The first byte is already consumed, so for a file stream a token that starts at 100 gets the
  // offset 101.
  FOffset = static_cast<uint32_t>(GetPosition());

  switch (C) {
    case '(':
      return ReadLiteralString();
    case '-':
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return ReadNumber(C);
    case '/': {
      // The slash is not stored, and a slash with no regular character after it gives an empty
      // name.
      size_t Len = ReadWord(0, false);
      return std::make_unique<TkvPDName>(std::string_view(FTokenBuf, Len));
    }
    case '<':
      if (Look() == '<') {
        Get();
        return std::make_unique<TkvPDCommand>("<<");
      }
      return ReadHexString();
    case '>':
      if (Look() == '>') {
        Get();
        return std::make_unique<TkvPDCommand>(">>");
      }
      return std::make_unique<TkvPDError>();
    case '[':
      return std::make_unique<TkvPDCommand>("[");
    case ']':
      return std::make_unique<TkvPDCommand>("]");
    case '{':
    case '}':
      return std::make_unique<TkvPDError>();
    default:
      break;
  }
  size_t Len = ReadWord(C, true);
  std::string_view W(FTokenBuf, Len);
  if (W == "true") return std::make_unique<TkvPDBoolean>(true);
  if (W == "false") return std::make_unique<TkvPDBoolean>(false);
  if (W == "null") return std::make_unique<TkvPDNull>();
  // Any other word becomes a command; the comparisons above are case-sensitive, so "True" ends up
  // here too.
  return std::make_unique<TkvPDCommand>(std::string(W));
}

// First is the byte GetObject has consumed: a sign, a point or the leading digit. Without a point
// the result is an integer, with one it is a real.
TkvPDObjectPtr TkvPDLexer::ReadNumber(int First) {
  bool Negative = false;
  uint64_t IntPart = 0;
  bool Fraction = false;
  if (First == '-') {
    Negative = true;
  } else if (First == '.') {
    Fraction = true;
  } else {
    IntPart = static_cast<uint64_t>(First - '0');
  }
  if (!Fraction) {
    while (IsDigit(Look())) IntPart = IntPart * 10 + static_cast<uint64_t>(Get() - '0');
    if (Look() != '.') {
      // Integers keep the low 32 bits of the value as a signed number, except
      // that 4294967295 reads as 0.
      uint64_t V = Negative ? (0 - IntPart) : IntPart;
      // The test looks at all 64 bits, so -1 is not caught: it is held as 2^64 - 1, and its low 32
      // bits give -1 again.
      if (V == 4294967295u) V = 0;
      return std::make_unique<TkvPDInteger>(static_cast<int32_t>(static_cast<uint32_t>(V)));
    }
    Get();
  }
  // The whole part of a real goes through the same 32-bit cut as an integer, so 4294967297.5 reads
  // as 1.5.
  double D = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(IntPart)));
  double Scale = 0.1;
  while (true) {
    int C = Look();
    // A minus sign among the decimals is skipped without ending the number: 1.2-3 reads as 1.23. A
    // second point does end it and is left for the next token.
    if (C == '-') {
      Get();
    } else if (IsDigit(C)) {
      Get();
      D += (C - '0') * Scale;
      Scale *= 0.1;
    } else {
      break;
    }
  }
  // The sign is applied last, so it covers the decimals as well and "-.5" gives -0.5.
  if (Negative) D = -D;
  return std::make_unique<TkvPDReal>(D);
}

TkvPDObjectPtr TkvPDLexer::ReadLiteralString() {
  std::string S;
  // Starts at 1 for the parenthesis GetObject consumed. Balanced inner pairs belong to the text,
  // so (a(b)c) yields a(b)c. If the data ends first, the string holds what was gathered so far.
  int Depth = 1;
  while (true) {
    int C = Get();
    if (C < 0) break;
    if (C == '(') {
      ++Depth;
      S.push_back('(');
    } else if (C == ')') {
      if (Depth == 1) break;
      --Depth;
      S.push_back(')');
    } else if (C == '\\') {
      int E = Get();
      if (E < 0) break;
      switch (E) {
        case '\n':
          break;
        case '\r':
          // A backslash before a line end joins the lines, and CR LF must vanish as a whole or the
          // LF would enter the string.
          if (Look() == '\n') Get();
          break;
        case 'b':
          S.push_back('\b');
          break;
        case 'f':
          S.push_back('\f');
          break;
        case 'n':
          S.push_back('\n');
          break;
        case 'r':
          S.push_back('\r');
          break;
        case 't':
          S.push_back('\t');
          break;
        default:
          if (E >= '0' && E <= '7') {
            int V = E - '0';
            for (int I = 0; I < 2; ++I) {
              // Up to two more octal digits are taken, each looked at first so that another
              // character stays unread. \53 gives 43, and \400 gives 256, which the mask below
              // cuts to 0.
              int O = Look();
              if (O < '0' || O > '7') break;
              Get();
              V = V * 8 + (O - '0');
            }
            S.push_back(static_cast<char>(V & 255));
          } else {
            // The backslash is dropped and the character kept. An escaped parenthesis arrives here
            // and so leaves Depth unchanged.
            S.push_back(static_cast<char>(E));
          }
      }
    } else {
      S.push_back(static_cast<char>(C));
    }
  }
  return std::make_unique<TkvPDString>(std::move(S), false);
}

TkvPDObjectPtr TkvPDLexer::ReadHexString() {
  std::string S;
  while (true) {
    int C = Get();
    if (C < 0 || C == '>') break;
    if (IsWhite(C)) continue;
    // Characters are kept as written, neither checked nor paired into bytes here; only white space
    // is removed.
    S.push_back(static_cast<char>(C));
  }
  return std::make_unique<TkvPDString>(std::move(S), true);
}

}  // namespace vellumo

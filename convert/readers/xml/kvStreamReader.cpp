/*
 * Reads a byte stream block by block, decodes it to UTF-16 and serves the text by character, line,
 * literal or stop mark. FillBuffer appends decoded text to FText, and Take hands it out from
 * FStart on; the reading methods are built on these two. The first block that holds data settles
 * byte order mark handling, and with detection on, the encoding too. Later blocks keep that
 * encoding unless the object is built anew.
 */
#include "convert/readers/xml/kvStreamReader.h"

#include <algorithm>

#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {

namespace {

bool KnownEncoding(uint32_t CodePage) {
  if (CodePage == CP_UTF8 || CodePage == CP_UTF16LE || CodePage == CP_UTF16BE) return true;
  return IsValidCodePage(ResolveCodePage(CodePage));
}

// At must not exceed the size of Bytes, or the unsigned subtraction wraps round.
bool StartsWith(const std::string& Bytes, size_t At, std::string_view Mark) {
  return Bytes.size() - At >= Mark.size() && Bytes.compare(At, Mark.size(), Mark) == 0;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

}  // namespace

TkvStreamReader::TkvStreamReader(TStream* AStream, uint32_t AEncoding, bool ADetectBOM,
                                 int32_t ABufferSize) {
  if (!AStream) throw EStreamReaderArgument("Invalid Stream");
  if (!KnownEncoding(AEncoding)) throw EStreamReaderArgument("Invalid Encoding");
  FStream = AStream;
  FEncoding = AEncoding;
  FDetectBOM = ADetectBOM;
  // Exactly one of the two flags starts set, so the first block either detects the encoding or
  // just drops the mark of the given one.
  FSkipPreamble = !ADetectBOM;
  // Small sizes are raised: a request for 10 bytes gives blocks of 128.
  FBufferSize = static_cast<size_t>(std::max<int32_t>(ABufferSize, 128));
}

TkvStreamReader::TkvStreamReader(TStream* AStream)
    : TkvStreamReader(AStream, CP_UTF8, true, 4096) {}

TkvStreamReader::TkvStreamReader(const std::string& AFileName, uint32_t AEncoding, bool ADetectBOM,
                                 int32_t ABufferSize) {
  // Checked before the file is opened, so a bad encoding leaves the file untouched.
  if (!KnownEncoding(AEncoding)) throw EStreamReaderArgument("Invalid Encoding");
  FOwned = std::make_unique<TFileStream>(AFileName, fmOpenRead);
  FStream = FOwned.get();
  FOwnsStream = true;
  FEncoding = AEncoding;
  FDetectBOM = ADetectBOM;
  FSkipPreamble = !ADetectBOM;
  FBufferSize = static_cast<size_t>(std::max<int32_t>(ABufferSize, 128));
}

TkvStreamReader::TkvStreamReader(const std::string& AFileName)
    : TkvStreamReader(AFileName, CP_UTF8, true, 4096) {}

TkvStreamReader::~TkvStreamReader() { Close(); }

void TkvStreamReader::Close() {
  // A file opened by name is held by FOwned and freed by the reset below; deleting it here as well
  // would free it twice.
  if (FOwnsStream && !FOwned) delete FStream;
  FOwned.reset();
  FStream = nullptr;
  FOwnsStream = false;
  // With this set and no stream, later reads report the end. A second Close, such as the
  // destructor's, finds nothing left to free.
  FNoMoreData = true;
  FText.clear();
  FText.shrink_to_fit();
  FStart = 0;
}

// The next read goes on from the stream's current position, so a caller that has moved the stream
// calls this first. The encoding already settled stays.
void TkvStreamReader::DiscardBufferedData() {
  FText.clear();
  FStart = 0;
  FNoMoreData = false;
}

// Counts the bytes at the end that begin a character whose rest is not in the block.
size_t TkvStreamReader::IncompleteTail(const std::string& Bytes) const {
  const size_t N = Bytes.size();
  if (N == 0) return 0;
  if (FEncoding == CP_UTF16LE || FEncoding == CP_UTF16BE) {
    // Example: in 5 bytes with a high surrogate at bytes 2 and 3, the odd byte gives 1 and the
    // surrogate 2 more, so 3 go back.
    size_t Tail = N % 2;
    // A high surrogate whose low half lies in the next block goes back with it.
    if (N - Tail >= 2) {
      const size_t I = N - Tail - 2;
      const uint16_t U = FEncoding == CP_UTF16LE
                             ? uint16_t(uint8_t(Bytes[I]) | uint8_t(Bytes[I + 1]) << 8)
                             : uint16_t(uint8_t(Bytes[I]) << 8 | uint8_t(Bytes[I + 1]));
      if (U >= 0xD800 && U <= 0xDBFF) Tail += 2;
    }
    return Tail;
  }
  if (FEncoding == CP_UTF8) {
    // The last lead byte within a character's length of the end decides.
    for (size_t Back = 1; Back <= 4 && Back <= N; ++Back) {
      const uint8_t B = uint8_t(Bytes[N - Back]);
      if ((B & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      // Example: a block ending in E2 82 skips 82, then finds E2 at Back 2 with length 3, so 2
      // bytes wait.
      const size_t Len = B >= 0xF0 ? 4 : B >= 0xE0 ? 3 : B >= 0xC0 ? 2 : 1;
      return Len > Back ? Back : 0;
    }
    return 0;
  }
  const uint32_t CP = ResolveCodePage(FEncoding);
  // In a double-byte page a trail byte can have the value of a lead byte, so looking back from the
  // end would not be reliable.
  if (!IsDBCSCodePage(CP)) return 0;
  // Walk the characters from the start: a lead byte in the last place waits for its trail.
  size_t I = 0;
  while (I + 1 < N) I += std::max<size_t>(1, CharByteLength(CP, std::string_view(Bytes).substr(I)));
  if (I == N - 1) {
    const std::string Probe{Bytes[I], 'A'};
    if (CharByteLength(CP, Probe) == 2) return 1;
  }
  return 0;
}

std::u16string TkvStreamReader::Decode(std::string_view Bytes) const {
  if (FEncoding == CP_UTF8) return Utf8ToWide(Bytes);
  if (FEncoding == CP_UTF16LE || FEncoding == CP_UTF16BE) {
    std::u16string W;
    W.reserve(Bytes.size() / 2);
    const bool Big = FEncoding == CP_UTF16BE;
    // Surrogate halves are copied as they come, since the result is UTF-16 as well.
    for (size_t I = 0; I + 1 < Bytes.size(); I += 2)
      W += static_cast<char16_t>(Big ? (uint8_t(Bytes[I]) << 8 | uint8_t(Bytes[I + 1]))
                                     : (uint8_t(Bytes[I + 1]) << 8 | uint8_t(Bytes[I])));
    if (Bytes.size() % 2) W += u'\xFFFD';  // a last half character
    return W;
  }
  return MultiByteToWideWithFallback(FEncoding, Bytes);
}

// Returns true when a block was read, even if it held nothing but a mark and added no text;
// callers therefore loop on the waiting text.
bool TkvStreamReader::FillBuffer() {
  if (!FStream || FNoMoreData) return false;
  std::string Bytes(FBufferSize, '\0');
  const int64_t Got = FStream->Read(Bytes.data(), static_cast<int64_t>(FBufferSize));
  Bytes.resize(Got > 0 ? static_cast<size_t>(Got) : 0);
  // A short read counts as the end, and the stream is not asked again.
  if (Bytes.size() < FBufferSize) FNoMoreData = true;
  if (Bytes.empty()) return false;
  size_t Skip = 0;
  if (FDetectBOM) {
    if (StartsWith(Bytes, 0, kUtf16LEMark)) {
      FEncoding = CP_UTF16LE;
      Skip = 2;
    } else if (StartsWith(Bytes, 0, kUtf16BEMark)) {
      FEncoding = CP_UTF16BE;
      Skip = 2;
    } else if (StartsWith(Bytes, 0, kUtf8Mark)) {
      FEncoding = CP_UTF8;
      Skip = 3;
    } else if (ResolveCodePage(FEncoding) != GetACP()) {
      FEncoding = CP_UTF8;
    }
    // Done once: the same bytes at the start of a later block are text. It must precede the tail
    // check and Decode, which both depend on FEncoding.
    FDetectBOM = false;
  } else if (FSkipPreamble) {
    const std::string_view Mark = FEncoding == CP_UTF8      ? kUtf8Mark
                                  : FEncoding == CP_UTF16LE ? kUtf16LEMark
                                  : FEncoding == CP_UTF16BE ? kUtf16BEMark
                                                            : std::string_view();
    if (!Mark.empty() && StartsWith(Bytes, 0, Mark)) Skip = Mark.size();
    FSkipPreamble = false;
  }
  // In the last block nothing can complete a cut character, so its bytes are decoded as they are.
  if (!FNoMoreData) {
    // A character cut by the block's end goes back to the stream and comes whole next time.
    const size_t Tail = IncompleteTail(Bytes);
    // At least one byte must remain to be decoded, or the same block would be read again without
    // end. Example: 128 bytes with a tail of 2 decode 126 and seek back 2, so the stream must be
    // seekable.
    if (Tail > 0 && Tail + Skip < Bytes.size()) {
      FStream->Seek(-static_cast<int64_t>(Tail), soCurrent);
      Bytes.resize(Bytes.size() - Tail);
    }
  }
  FText += Decode(std::string_view(Bytes).substr(Skip));
  return true;
}

std::u16string TkvStreamReader::Take(size_t N) {
  N = std::min(N, Waiting());
  std::u16string R = FText.substr(FStart, N);
  FStart += N;
  if (FStart == FText.size()) {
    FText.clear();
    // Used text is cut off only when it outweighs the rest, which keeps the copying small.
    // Example: at 5000 of 9000 the front goes and 4000 stay; at 5000 of 12000 nothing moves.
    FStart = 0;
  } else if (FStart > 4096 && FStart > FText.size() / 2) {
    FText.erase(0, FStart);
    FStart = 0;
  }
  return R;
}

bool TkvStreamReader::EndOfStream() {
  while (Waiting() == 0 && FillBuffer()) {
  }
  return Waiting() == 0;
}

// Gives one UTF-16 unit, 0 to 65535, so -1 can only mean the end.
int32_t TkvStreamReader::Peek() { return EndOfStream() ? -1 : int32_t(FText[FStart]); }

int32_t TkvStreamReader::Read() {
  const int32_t C = Peek();
  if (C >= 0) Take(1);
  return C;
}

std::u16string TkvStreamReader::ReadLine() {
  std::u16string Line = ReadText(u"\r\n", 0);
  const int32_t C = Read();
  // CR LF counts as one line end, also when a block boundary parts them, because Peek loads the
  // next block. At the end of the stream the line is empty, so callers test EndOfStream.
  if (C == '\r' && Peek() == '\n') Read();
  return Line;
}

std::u16string TkvStreamReader::ReadToEnd() {
  while (FillBuffer()) {
  }
  return Take(Waiting());
}

bool TkvStreamReader::PrepareBuffer(size_t N) {
  // Reads one block at most, so false can also mean that N is larger than what one more block
  // brings.
  if (Waiting() < N) FillBuffer();
  return Waiting() >= N;
}

std::u16string TkvStreamReader::FirstChar() {
  return EndOfStream() ? std::u16string() : std::u16string(1, FText[FStart]);
}

// All or nothing, and it reads no block: with fewer than N characters waiting the position stays.
void TkvStreamReader::IncCharPos(size_t N) {
  if (Waiting() >= N) Take(N);
}

// The comparison is exact, without case folding. Text is taken only on a match, so another literal
// can be tried at the same place.
bool TkvStreamReader::IsUppercaseText(std::u16string_view ALiteral) {
  while (Waiting() < ALiteral.size() && FillBuffer()) {
  }
  if (std::u16string_view(FText).substr(FStart, ALiteral.size()) != ALiteral) return false;
  Take(ALiteral.size());
  return true;
}

// AStop is a set of single characters, or one whole string with etoStopString. The stop stays
// unread unless etoDeleteStopChar is given.
std::u16string TkvStreamReader::ReadText(std::u16string_view AStop, TExtractTextOptions AOptions) {
  const bool AsString = (AOptions & etoStopString) != 0;
  if (AStop.empty()) return ReadToEnd();
  // Scan from the start of the waiting text; each block is searched once.
  size_t From = FStart;
  for (;;) {
    // Renewed each round, since FillBuffer may move the text's storage. Offsets stay good because
    // it only appends.
    const std::u16string_view Text(FText);
    const size_t At = AsString ? Text.find(AStop, From) : Text.find_first_of(AStop, From);
    if (At != std::u16string_view::npos) {
      std::u16string R = Take(At - FStart);
      if (AOptions & etoDeleteStopChar) Take(AsString ? AStop.size() : 1);
      return R;
    }
    // A stop string may begin in the last characters: look there again after the next block.
    From = AsString && Text.size() >= AStop.size() ? std::max(From, Text.size() - AStop.size() + 1)
                                                   : Text.size();
    // Without a stop, the rest of the stream is the result.
    if (!FillBuffer()) return Take(Waiting());
  }
}

}  // namespace vellumo::kvconv

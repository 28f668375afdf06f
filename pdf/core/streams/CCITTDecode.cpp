#include "pdf/core/streams/CCITTDecode.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pdf/core/streams/CCITTCodes.h"
#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

namespace {

using namespace ccitt;

// A lookup entry: code length in bits (0: no code) and value.
struct TCodeEntry {
  uint8_t Len = 0;
  int16_t Value = 0;
};

constexpr int RunBits = 13;
constexpr int ModeBits = 7;
constexpr int EOLCode = 1;  // 000000000001 in 12 bits

template <size_t N>
void FillTable(std::vector<TCodeEntry>& Table, int Bits, const TCodeDef (&Defs)[N]) {
  for (const TCodeDef& d : Defs) {
    const int len = static_cast<int>(std::strlen(d.Bits));
    uint32_t code = 0;
    for (int i = 0; i < len; ++i) code = (code << 1) | (d.Bits[i] == '1' ? 1u : 0u);
    const uint32_t first = code << (Bits - len);
    const uint32_t count = 1u << (Bits - len);
    for (uint32_t i = 0; i < count; ++i) Table[first + i] = TCodeEntry{static_cast<uint8_t>(len), d.Value};
  }
}

// The tables are built once per process and only read afterwards (a
// function-local static is initialised before any second thread can use it).
struct TFaxTables {
  std::vector<TCodeEntry> White, Black, Mode;
  TFaxTables() : White(1u << RunBits), Black(1u << RunBits), Mode(1u << ModeBits) {
    FillTable(White, RunBits, WhiteCodes);
    FillTable(White, RunBits, ExtendedCodes);
    FillTable(Black, RunBits, BlackCodes);
    FillTable(Black, RunBits, ExtendedCodes);
    FillTable(Mode, ModeBits, ModeCodes);
  }
};

const TFaxTables& Tables() {
  static const TFaxTables t;
  return t;
}

// Clears the pixels [From, To) of a packed row chunk whose first pixel is Base.
void ClearBits(uint8_t* Buf, int64_t Base, int64_t From, int64_t To) {
  if (From >= To) return;
  int64_t s = From - Base, e = To - Base;
  int64_t sb = s >> 3, eb = e >> 3;
  if (sb == eb) {
    Buf[sb] &= static_cast<uint8_t>(~((0xFFu >> (s & 7)) & ~(0xFFu >> (e & 7))));
    return;
  }
  Buf[sb] &= static_cast<uint8_t>(~(0xFFu >> (s & 7)));
  if (eb > sb + 1) std::memset(Buf + sb + 1, 0, static_cast<size_t>(eb - sb - 1));
  if (e & 7) Buf[eb] &= static_cast<uint8_t>(0xFFu >> (e & 7));
}

constexpr size_t ChunkSize = 4096;

}  // namespace

TkvCCITTDecode::TkvCCITTDecode(TkvStream* AStream, int32_t AEncoding, bool AEndOfLine,
                               bool AByteAlign, int32_t AColumns, int32_t ARows, bool AEndOfBlock,
                               bool ABlack)
    : FStream(AStream),
      FEncoding(AEncoding),
      FEndOfLine(AEndOfLine),
      FByteAlign(AByteAlign),
      FColumns(std::clamp(AColumns, int32_t{1}, MaxColumns)),
      FRows(std::max(ARows, int32_t{0})),
      FEndOfBlock(AEndOfBlock),
      FBlack(ABlack) {
  Tables();
  FRowBytes = (static_cast<int64_t>(FColumns) + 7) / 8;
  Reset();
}

int32_t TkvCCITTDecode::LookBits(int32_t N) {
  while (FInputBits < N) {
    int32_t c = -1;
    if (!FSourceEnded) {
      if (!FStream) throw ExInvalidStream();
      c = FStream->GetChar();
      if (c < 0) FSourceEnded = true;
    }
    if (c < 0) {
      if (FInputBits == 0) return -1;
      return static_cast<int32_t>((FInputBuf << (N - FInputBits)) & ((1u << N) - 1));
    }
    FInputBuf = ((FInputBuf << 8) | static_cast<uint32_t>(c)) & 0xFFFFFFFFull;
    FInputBits += 8;
  }
  return static_cast<int32_t>((FInputBuf >> (FInputBits - N)) & ((1u << N) - 1));
}

void TkvCCITTDecode::SkipBits(int32_t N) { FInputBits = std::max(FInputBits - N, 0); }

// Skips zero bits one at a time while the next 12 bits are all zero; false
// when the data ends meanwhile.
bool TkvCCITTDecode::SkipZeroBitsToCode() {
  for (;;) {
    int32_t v = LookBits(12);
    if (v < 0) return false;
    if (v != 0) return true;
    SkipBits(1);
  }
}

bool TkvCCITTDecode::AtEOL() { return LookBits(12) == EOLCode; }

void TkvCCITTDecode::ReleaseBuffers() {
  std::vector<uint8_t>().swap(FChunk);
  std::vector<int32_t>().swap(FRefLine);
  std::vector<int32_t>().swap(FCodingLine);
  FChunkPos = FChunkLen = 0;
  FRowReady = false;
  FReleased = true;
}

void TkvCCITTDecode::Reset() {
  FReleased = false;
  if (FStream) FStream->Reset();
  FEof = false;
  FRow = 0;
  FSourceEnded = false;
  FInputBuf = 0;
  FInputBits = 0;
  FNextLine2D = FEncoding < 0;
  FCodingLine.clear();
  FRefLine.clear();
  FRowReady = false;
  FChunkPos = FChunkLen = 0;
  if (!FStream) return;  // a missing source fails on the first read
  if (!SkipZeroBitsToCode()) {
    FEof = true;
    return;
  }
  if (AtEOL()) SkipBits(12);
  if (FEncoding > 0) {
    int32_t bit = LookBits(1);
    if (bit < 0) {
      FEof = true;
      return;
    }
    SkipBits(1);
    FNextLine2D = bit == 0;
  }
}

void TkvCCITTDecode::AddChange(int64_t Position) {
  // Each entry costs at least one input bit, so the row grows with the data;
  // past Columns + 2 entries a corrupt row only overwrites its last entry.
  const int32_t p = static_cast<int32_t>(std::clamp<int64_t>(Position, 0, FColumns));
  if (FCodingLine.size() < static_cast<size_t>(FColumns) + 2) {
    FCodingLine.push_back(p);
  } else {
    FCodingLine.back() = p;
  }
}

int64_t TkvCCITTDecode::ReadRun(bool White, bool& Damaged) {
  const std::vector<TCodeEntry>& table = White ? Tables().White : Tables().Black;
  int64_t sum = 0;
  for (;;) {
    int32_t v = LookBits(RunBits);
    if (v < 0) return -1;
    const TCodeEntry& e = table[static_cast<size_t>(v)];
    if (e.Len == 0) {
      if ((v >> 1) == EOLCode) return -2;  // an EOL inside the row: it is cut short
      // An invalid code: one bit is dropped and it counts as a run of 1.
      Damaged = true;
      SkipBits(1);
      return std::min<int64_t>(sum + 1, FColumns);
    }
    SkipBits(e.Len);
    sum = std::min<int64_t>(sum + e.Value, FColumns);
    if (e.Value < 64) return sum;
  }
}

bool TkvCCITTDecode::Decode1DRow(bool& Damaged) {
  int64_t a0 = 0;
  bool white = true;
  while (a0 < FColumns) {
    int64_t run = ReadRun(white, Damaged);
    if (run == -1) return false;
    if (run == -2) {
      Damaged = true;
      break;
    }
    int64_t a1 = a0 + run;
    if (a1 > FColumns) {
      Damaged = true;
      a1 = FColumns;
    }
    AddChange(a1);
    a0 = a1;
    white = !white;
  }
  return true;
}

bool TkvCCITTDecode::Decode2DRow(bool& Damaged) {
  // The previous row is the reference row, closed by changes at the right edge.
  std::swap(FRefLine, FCodingLine);
  FCodingLine.clear();
  FRefLine.push_back(FColumns);
  FRefLine.push_back(FColumns);
  const size_t refCount = FRefLine.size();
  const int32_t* ref = FRefLine.data();

  int64_t a0 = -1;  // before the first pixel
  int colour = 0;   // 0 white, 1 black
  size_t bi = 0;
  const std::vector<TCodeEntry>& modes = Tables().Mode;
  while (a0 < FColumns) {
    int32_t v = LookBits(ModeBits);
    if (v < 0) return false;
    const TCodeEntry& m = modes[static_cast<size_t>(v)];
    if (m.Len == 0) {
      Damaged = true;
      if (AtEOL()) break;  // the row is cut short by the next EOL
      SkipBits(1);
      continue;
    }
    SkipBits(m.Len);

    // b1: the first change on the reference row right of a0 to the colour
    // opposite the current one; b2 the change after it.
    if (bi > 0) --bi;
    while (bi < refCount && (ref[bi] <= a0 || static_cast<int>(bi & 1) != colour)) ++bi;
    const int64_t b1 = bi < refCount ? ref[bi] : FColumns;
    const int64_t b2 = bi + 1 < refCount ? ref[bi + 1] : FColumns;

    switch (m.Value) {
      case mdPass:
        a0 = b2;
        break;
      case mdHorizontal: {
        int64_t start = std::max<int64_t>(a0, 0);
        int64_t r1 = ReadRun(colour == 0, Damaged);
        if (r1 == -1) return false;
        int64_t r2 = r1 == -2 ? -2 : ReadRun(colour != 0, Damaged);
        if (r2 == -1) return false;
        if (r1 == -2 || r2 == -2) {
          Damaged = true;
          a0 = FColumns;
          break;
        }
        int64_t a1 = std::min<int64_t>(start + r1, FColumns);
        int64_t a2 = std::min<int64_t>(a1 + r2, FColumns);
        AddChange(a1);
        AddChange(a2);
        a0 = a2;
        break;
      }
      default: {
        static constexpr int Offsets[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
        int64_t a1 = b1 + Offsets[m.Value];
        if (a1 > FColumns) a1 = FColumns;
        if (a1 < std::max<int64_t>(a0, 0)) {
          Damaged = true;
          a1 = std::max<int64_t>(a0, 0);
        }
        AddChange(a1);
        a0 = a1;
        colour ^= 1;
        break;
      }
    }
  }
  return true;
}

bool TkvCCITTDecode::DecodeRow() {
  if (FEof || !FStream) {
    if (!FStream && !FEof) throw ExInvalidStream();
    return false;
  }
  bool damaged = false;
  bool ok;
  if (FNextLine2D) {
    ok = Decode2DRow(damaged);
  } else {
    FCodingLine.clear();
    ok = Decode1DRow(damaged);
  }
  if (!ok) {
    FEof = true;
    return false;
  }
  // Byte-aligned rows. Where every row is preceded by an EOL, the fill bits
  // come before the EOL, which may begin inside the row's last byte: the EOL
  // is looked for first and the row after it starts right behind it; only
  // without an EOL the input drops to the next byte boundary.
  const bool eolAligned = FByteAlign && FEndOfLine && FEncoding >= 0;
  if (FByteAlign && !eolAligned) FInputBits -= FInputBits % 8;

  bool gotEOL = false;
  if (FEndOfBlock || FRows == 0 || FRow + 1 < FRows) {
    if (!SkipZeroBitsToCode()) {
      FEof = true;
    } else if (AtEOL()) {
      SkipBits(12);
      gotEOL = true;
    } else if (eolAligned) {
      FInputBits -= FInputBits % 8;
    }
  } else {
    FEof = true;  // row /Rows was the last one
  }
  if (FEncoding > 0 && !FEof) {
    int32_t bit = LookBits(1);
    if (bit < 0) {
      FEof = true;
    } else {
      SkipBits(1);
      FNextLine2D = bit == 0;
    }
  }
  if (FEndOfBlock && gotEOL && !FEof) {
    if (AtEOL()) {
      // End of block: EOFB (two EOLs) or the return-to-control sequence of six.
      SkipBits(12);
      if (FEncoding >= 0) {
        for (int i = 0; i < 4; ++i) {
          if (LookBits(12) < 0) break;
          SkipBits(12);
        }
      }
      FEof = true;
    }
  } else if (damaged && FEndOfLine && !gotEOL && !FEof) {
    // Resynchronise at the next EOL.
    for (;;) {
      int32_t v = LookBits(13);
      if (v < 0) {
        FEof = true;
        break;
      }
      if ((v >> 1) == EOLCode) {
        SkipBits(12);
        if (FEncoding > 0) {
          int32_t bit = LookBits(1);
          if (bit < 0) {
            FEof = true;
          } else {
            SkipBits(1);
            FNextLine2D = bit == 0;
          }
        }
        break;
      }
      SkipBits(1);
    }
  }
  ++FRow;

  FRowReady = true;
  FRowBytePos = 0;
  FRunIndex = 0;
  return true;
}

void TkvCCITTDecode::PackChunk() {
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(ChunkSize), FRowBytes - FRowBytePos);
  // The output chunk is taken on the first row, not when the decoder is made:
  // a document keeps many image streams it never decodes.
  if (FChunk.empty()) {
    try {
      FChunk.resize(ChunkSize);
    } catch (const std::bad_alloc&) {
      throw ExOutofMemory();
    }
  }
  uint8_t* buf = FChunk.data();
  const int64_t base = FRowBytePos * 8;
  const int64_t end = std::min<int64_t>(base + n * 8, FColumns);
  std::memset(buf, 0xFF, static_cast<size_t>(n));
  // Pixels past the right edge pad the last byte as black.
  ClearBits(buf, base, end, base + n * 8);
  const size_t count = FCodingLine.size();
  while (FRunIndex < count) {
    const int64_t s = FCodingLine[FRunIndex];
    const int64_t e = FRunIndex + 1 < count ? FCodingLine[FRunIndex + 1] : FColumns;
    if (s >= end) break;
    ClearBits(buf, base, std::max(s, base), std::min(e, end));
    if (e > end) break;
    FRunIndex += 2;
  }
  if (FBlack) {
    for (int64_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(~buf[i]);
  }
  FRowBytePos += n;
  FChunkPos = 0;
  FChunkLen = static_cast<size_t>(n);
}

bool TkvCCITTDecode::FillOutput() {
  if (FReleased) Reset();
  while (FChunkPos >= FChunkLen) {
    if (FRowReady && FRowBytePos < FRowBytes) {
      PackChunk();
      return true;
    }
    FRowReady = false;
    if (!DecodeRow()) return false;
  }
  return true;
}

int32_t TkvCCITTDecode::LookChar() {
  if (FChunkPos >= FChunkLen && !FillOutput()) return -1;
  return FChunk[FChunkPos];
}

int32_t TkvCCITTDecode::GetChar() {
  if (FChunkPos >= FChunkLen && !FillOutput()) return -1;
  return FChunk[FChunkPos++];
}

int32_t TkvCCITTDecode::ReadBlock(uint8_t* Buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    if (FChunkPos >= FChunkLen && !FillOutput()) break;
    const size_t n = std::min<size_t>(FChunkLen - FChunkPos, static_cast<size_t>(Count - done));
    std::memcpy(Buffer + done, FChunk.data() + FChunkPos, n);
    FChunkPos += n;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TkvCCITTDecode::GetPosition() { return FStream ? FStream->GetPosition() : -1; }

}  // namespace vellumo

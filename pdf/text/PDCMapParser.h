// Reading of CMaps: a small PostScript tokenizer and a parser that keeps the mapping
// sections (cidchar, cidrange, bfchar, bfrange) of an encoding or ToUnicode CMap.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/core/objects/kvObject.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPSTokenizer {
 public:
  explicit TkvPSTokenizer(TStream* Stream) : FStream(Stream) {}
  // The next token; false with an empty token at the end of the data. Tokens of any
  // length are read whole.
  bool GetNextToken(std::string& Token);

 private:
  int ReadByte();
  int PeekByte();
  bool Fill(size_t Need);  // makes Need bytes available from FIndex when the data has them

  TStream* FStream;  // not owned
  std::vector<uint8_t> FBuffer;
  size_t FIndex = 0;
  bool FEnd = false;
};

// A range of source codes mapped to consecutive destinations.
class TkvCIDRange : public TkvObject {
 public:
  TkvCIDRange(int64_t AStart, int64_t AEnd, int32_t ACode, std::u16string AText = {})
      : FCIDEnd(AEnd), FCIDStart(AStart), FCode(ACode), FText(std::move(AText)) {}
  int64_t GetCIDStart() const { return FCIDStart; }
  int64_t GetCIDEnd() const { return FCIDEnd; }
  int32_t GetCode() const { return FCode; }
  // The UTF-16 destination of the first code of a bfrange entry (empty for cidrange).
  const std::u16string& GetText() const { return FText; }

 private:
  int64_t FCIDEnd;
  int64_t FCIDStart;
  int32_t FCode;
  std::u16string FText;
};

// One source code and its destination.
class TkvCIDCode : public TkvObject {
 public:
  TkvCIDCode(int64_t ACID, int32_t ACode, std::u16string AText = {})
      : FCode(ACode), FCID(ACID), FText(std::move(AText)) {}
  int32_t GetCode() const { return FCode; }
  int64_t GetCID() const { return FCID; }
  const std::u16string& GetText() const { return FText; }

 private:
  int32_t FCode;
  int64_t FCID;
  std::u16string FText;
};

class TkvPDCMapParser : public TkvObject {
 public:
  // Parses the CMap from the stream's current position; the stream stays with the caller.
  // A code token that is neither hexadecimal nor decimal raises EConvertError.
  explicit TkvPDCMapParser(TStream* Stream);

  // The destination of a code: single entries first (the last one given wins), then the
  // ranges (the last matching one wins); -1 when nothing maps it. A bf destination of
  // several UTF-16 units answers its first code point.
  int32_t CodeToCID(int64_t Code) const;
  int32_t RangeCodeToCID(int64_t Code) const;
  // The text a ToUnicode map gives a code, whole (ligatures, surrogate pairs); for a cid
  // destination the character of its value; empty when nothing maps the code.
  std::u16string CodeToUnicode(int64_t Code) const;
  bool IsSingleByteCodeRange(int32_t Code) const;

  // Puts the entries of a base CMap (named by usecmap) below this one's own.
  void MergeBase(const TkvPDCMapParser& Base);

  const std::string& GetRegistry() const { return FRegistry; }
  const std::string& GetOrdering() const { return FOrdering; }
  const std::string& GetSupplement() const { return FSupplement; }
  int32_t GetWMode() const { return FWMode; }
  const std::string& GetUseCMap() const { return FUseCMap; }
  int32_t GetCIDCount() const { return static_cast<int32_t>(FCIDList.size()); }
  int32_t GetCodeCount() const { return static_cast<int32_t>(FCodeList.size()); }

 private:
  void ReadCharSection(TkvPSTokenizer& T, bool IsBf);
  void ReadRangeSection(TkvPSTokenizer& T, bool IsBf);
  void ReadCodeSpaceSection(TkvPSTokenizer& T);
  void BuildIndex();
  const TkvCIDRange* FindRange(int64_t Code) const;
  const TkvCIDCode* FindSingle(int64_t Code) const;

  std::string FOrdering;
  std::string FRegistry;
  std::string FSupplement;
  int32_t FWMode = 0;
  std::string FUseCMap;
  std::vector<std::unique_ptr<TkvCIDRange>> FCIDList;
  std::vector<std::pair<int32_t, int32_t>> FCodeSpaceRangeList;  // single-byte ranges
  std::vector<std::unique_ptr<TkvCIDCode>> FCodeList;
  bool FEndCMAP = false;
  // Lookup indexes: source code -> last single entry; disjoint intervals of the ranges,
  // each naming the range that wins there.
  std::unordered_map<int64_t, int32_t> FSingleIndex;
  // The single entries of the one-byte codes, looked up once a glyph: a table, not a hash
  // (-1: none).
  std::array<int32_t, 256> FSingleByte = [] {
    std::array<int32_t, 256> A;
    A.fill(-1);
    return A;
  }();
  struct TSegment {
    int64_t End;
    int32_t Range;
  };
  std::map<int64_t, TSegment> FRangeIndex;
};

// Appends the UTF-16 units of a Unicode scalar value.
void kvAppendCodePoint(std::u16string& S, int32_t V);

}  // namespace vellumo

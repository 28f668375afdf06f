/*
 * Turns the text of a CMap into lookup tables from source codes to CIDs or Unicode text. The
 * constructor pulls tokens from the tokenizer and hands each section to a reader that appends
 * entries in file order; BuildIndex then derives the lookup indexes from the two entry lists.
 * Lookups ask FindSingle first and FindRange second, so a single entry hides a range over the same
 * code. The indexes hold positions in the lists, so whatever changes a list must run BuildIndex
 * again, as MergeBase does. A malformed code throws EConvertError out of the constructor.
 */
#include "pdf/text/PDCMapParser.h"

#include <algorithm>
#include <cstring>

#include "pdf/text/PDBuiltInFontMap.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {

constexpr size_t kChunk = 1024;

bool IsWhite(int C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }
bool IsDelimiter(int C) {
  return C == '%' || C == '(' || C == ')' || C == '/' || C == '<' || C == '>' || C == '[' ||
         C == ']' || C == '{' || C == '}';
}
// The end-of-data value -1 is neither white nor a delimiter, so the test C >= 0 is what stops the
// token loop in GetNextToken there.
bool IsRegular(int C) { return C >= 0 && !IsWhite(C) && !IsDelimiter(C); }

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

bool IsHexToken(const std::string& T) { return T.find('<') != std::string::npos; }

std::string HexDigits(const std::string& T) {
  std::string D;
  D.reserve(T.size());
  for (char C : T)
    if (C != '<' && C != '>') D += C;
  return D;
}

// The token is cut to 64 characters because an unterminated one can run to the end of the data.
[[noreturn]] void Fail(const std::string& T) {
  throw EConvertError("'" + T.substr(0, 64) + "' is not a valid CMap code");
}

// Whole value of a code token (hexadecimal or decimal); at most 32 bits.
int64_t CodeValue(const std::string& T, int* HexDigitCount = nullptr) {
  if (IsHexToken(T)) {
    const std::string D = HexDigits(T);
    // Counts the digits as written, leading zeros included: <41> gives 2 and <0041> gives 4 for
    // the same value. The section readers take the code length from this.
    if (HexDigitCount) *HexDigitCount = static_cast<int>(D.size());
    if (D.empty()) Fail(T);
    int64_t V = 0;
    for (char C : D) {
      const int H = HexDigit(C);
      if (H < 0) Fail(T);
      V = V * 16 + H;
      // Checked after each digit, so V is below 2^32 before the next multiplication and cannot
      // overflow 64 bits.
      if (V > 0xFFFFFFFFLL) Fail(T);
    }
    return V;
  }
  // A decimal token reports no digits and so never passes for a one-byte code.
  if (HexDigitCount) *HexDigitCount = 0;
  if (T.empty()) Fail(T);
  size_t I = 0;
  bool Neg = false;
  if (T[0] == '-' || T[0] == '+') {
    Neg = T[0] == '-';
    I = 1;
  }
  if (I >= T.size()) Fail(T);
  int64_t V = 0;
  for (; I < T.size(); ++I) {
    if (T[I] < '0' || T[I] > '9') Fail(T);
    V = V * 10 + (T[I] - '0');
    if (V > 0xFFFFFFFFLL) Fail(T);
  }
  return Neg ? -V : V;
}

// UTF-16 units of a hexadecimal bf destination: groups of four digits, a shorter first
// group padded in front (so <41> is U+0041).
std::u16string HexUnits(const std::string& T) {
  std::string D = HexDigits(T);
  if (D.empty()) Fail(T);
  if (D.size() % 4 != 0) D.insert(0, 4 - D.size() % 4, '0');
  std::u16string U;
  U.reserve(D.size() / 4);
  // <D83DDE00> gives the two units D83D and DE00, which FirstCodePoint joins.
  for (size_t I = 0; I < D.size(); I += 4) {
    uint32_t V = 0;
    for (size_t J = 0; J < 4; ++J) {
      const int H = HexDigit(D[I + J]);
      if (H < 0) Fail(T);
      V = V * 16 + static_cast<uint32_t>(H);
    }
    U += static_cast<char16_t>(V);
  }
  return U;
}

// First code point of a UTF-16 text (a surrogate pair combined).
int32_t FirstCodePoint(const std::u16string& U) {
  if (U.empty()) return -1;
  const char16_t A = U[0];
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is
  // returned as it stands.
  if (A >= 0xD800 && A <= 0xDBFF && U.size() > 1 && U[1] >= 0xDC00 && U[1] <= 0xDFFF)
    return 0x10000 + ((A - 0xD800) << 10) + (U[1] - 0xDC00);
  return A;
}

// Destination of a bf entry: UTF-16 text from a hex string, a glyph name's character, or
// a decimal value.
std::u16string BfText(const std::string& T) {
  if (IsHexToken(T)) return HexUnits(T);
  std::u16string U;
  if (!T.empty() && T[0] == '/') {
    // A name that yields zero or a negative value leaves the text empty, and TextCode then answers
    // -1.
    kvAppendCodePoint(U, GlyphNameToUnicode(T.substr(1), false));
    return U;
  }
  kvAppendCodePoint(U, static_cast<int32_t>(CodeValue(T)));
  return U;
}

int32_t TextCode(const std::u16string& U) { return FirstCodePoint(U); }

// The tokenizer leaves the parentheses on a string, so (Adobe) becomes Adobe here. Parentheses
// inside go too, while the backslash of an escape stays.
std::string StripParens(const std::string& S) {
  std::string R;
  for (char C : S)
    if (C != '(' && C != ')') R += C;
  return R;
}

}  // namespace

// Zero, negative values and values above 0x10FFFF append nothing, so callers may pass a failed
// lookup such as -1 without testing it.
void kvAppendCodePoint(std::u16string& S, int32_t V) {
  if (V <= 0 || V > 0x10FFFF) return;
  if (V >= 0x10000) {
    // 0x1F600 leaves 0xF600: the upper bits 0x3D give D83D and the lower ten bits 0x200 give DE00.
    V -= 0x10000;
    S += static_cast<char16_t>(0xD800 + (V >> 10));
    S += static_cast<char16_t>(0xDC00 + (V & 0x3FF));
  } else {
    S += static_cast<char16_t>(V);
  }
}

// --- tokenizer -----------------------------------------------------------------------------

bool TkvPSTokenizer::Fill(size_t Need) {
  // One read may deliver fewer bytes than wanted, hence the loop. The first read that brings
  // nothing sets FEnd, and the stream is not asked again.
  while (FBuffer.size() - FIndex < Need && !FEnd) {
    // Dropping the consumed bytes keeps the buffer small but moves FIndex, so a position taken
    // before a call to Fill is stale after it.
    if (FIndex > 0) {
      FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FIndex));
      FIndex = 0;
    }
    const size_t Old = FBuffer.size();
    FBuffer.resize(Old + kChunk);
    const int64_t Got = FStream ? FStream->Read(FBuffer.data() + Old, kChunk) : 0;
    FBuffer.resize(Old + static_cast<size_t>(std::max<int64_t>(Got, 0)));
    if (Got <= 0) FEnd = true;
  }
  return FBuffer.size() - FIndex >= Need;
}

int TkvPSTokenizer::ReadByte() {
  if (!Fill(1)) return -1;
  return FBuffer[FIndex++];
}

// Looks at the next byte inside a token. For the bytes 00 62 00 65, GetNextToken drops the first
// zero as white space and the step below drops the second, so the token reads "be". Of two zeros
// in a row the first stays and ends the token as white space.
int TkvPSTokenizer::PeekByte() {
  if (!Fill(1)) return -1;
  // A lone zero byte before a non-zero one is stepped over (text written as UTF-16).
  if (FBuffer[FIndex] == 0 && Fill(2) && FBuffer[FIndex + 1] != 0) ++FIndex;
  return FBuffer[FIndex];
}

// The first byte decides the kind of token, and the delimiters stay in it: a name comes out as
// /WMode, a string as (Adobe), a code as <0041>. The callers tell the kinds apart by these marks.
bool TkvPSTokenizer::GetNextToken(std::string& Token) {
  Token.clear();
  int C;
  for (;;) {
    C = ReadByte();
    if (C < 0) return false;
    if (C == '%') {
      while ((C = ReadByte()) >= 0 && C != 10 && C != 13) {
      }
      if (C < 0) return false;
      continue;
    }
    if (!IsWhite(C)) break;
  }
  Token += static_cast<char>(C);
  if (C == '(') {
    while ((C = ReadByte()) >= 0) {
      Token += static_cast<char>(C);
      // The byte after a backslash is taken unseen, so an escaped closing parenthesis does not end
      // the string.
      if (C == '\\') {
        const int E = ReadByte();
        if (E < 0) break;
        Token += static_cast<char>(E);
      } else if (C == ')') {
        break;
      }
    }
  } else if (C == '[' || C == ']') {
  } else if (C == '<') {
    while ((C = ReadByte()) >= 0) {
      // Dropping white space makes <00 41> and <0041> the same token.
      if (IsWhite(C)) continue;
      Token += static_cast<char>(C);
      if (C == '>') break;
    }
  } else {
    while (IsRegular(PeekByte())) Token += static_cast<char>(ReadByte());
  }
  return true;
}

// --- parser --------------------------------------------------------------------------------

TkvPDCMapParser::TkvPDCMapParser(TStream* Stream) {
  TkvPSTokenizer T(Stream);
  std::string Tok, Prev;
  // FEndCMAP is set by ReadCharSection when it meets endcmap within its section; the outer loop
  // would otherwise not see that token.
  while (!FEndCMAP && T.GetNextToken(Tok)) {
    if (Tok == "/Registry") {
      T.GetNextToken(FRegistry);
    } else if (Tok == "/Ordering") {
      T.GetNextToken(FOrdering);
    } else if (Tok == "/Supplement") {
      T.GetNextToken(FSupplement);
    } else if (Tok == "/WMode") {
      std::string V;
      T.GetNextToken(V);
      FWMode = static_cast<int32_t>(CodeValue(V));
    } else if (Tok == "begincidrange" || Tok == "beginbfrange") {
      ReadRangeSection(T, Tok == "beginbfrange");
    } else if (Tok == "begincidchar" || Tok == "beginbfchar") {
      ReadCharSection(T, Tok == "beginbfchar");
    } else if (Tok == "begincodespacerange") {
      ReadCodeSpaceSection(T);
    } else if (Tok == "usecmap") {
      // PostScript puts the operand before the operator, so the name is the token that came before
      // usecmap. Only the name is kept here; the entries arrive through MergeBase.
      if (Prev.size() > 1 && Prev[0] == '/') FUseCMap = Prev.substr(1);
    } else if (Tok == "endcmap") {
      break;
    }
    Prev = Tok;
  }
  FRegistry = StripParens(FRegistry);
  FOrdering = StripParens(FOrdering);
  BuildIndex();
}

// Reads pairs of source and destination. A bf entry keeps its whole text and the first code point,
// so <01> <00660069> stores "fi" with code 0x66; a cid entry stores a number and an empty text,
// which is how the lookups tell the two apart.
void TkvPDCMapParser::ReadCharSection(TkvPSTokenizer& T, bool IsBf) {
  std::string Src, Dst;
  while (T.GetNextToken(Src)) {
    if (Src.find("endcmap") != std::string::npos) {
      FEndCMAP = true;
      return;
    }
    // The end operators must be recognised before CodeValue, which would throw on them.
    if (Src.find("endcidchar") != std::string::npos || Src.find("endbfchar") != std::string::npos)
      return;
    if (!T.GetNextToken(Dst)) return;
    const int64_t S = CodeValue(Src);
    if (IsBf) {
      std::u16string U = BfText(Dst);
      // Must come before the move in the next statement, which takes the text out of U.
      const int32_t Code = TextCode(U);
      FCodeList.push_back(std::make_unique<TkvCIDCode>(S, Code, std::move(U)));
    } else {
      FCodeList.push_back(std::make_unique<TkvCIDCode>(S, static_cast<int32_t>(CodeValue(Dst))));
    }
  }
}

// Handles both forms of a range. <10> <12> <0041> is one entry that maps 10, 11 and 12 to 0041,
// 0042 and 0043; <10> <11> [<0041> <0061>] becomes two entries of one code each.
void TkvPDCMapParser::ReadRangeSection(TkvPSTokenizer& T, bool IsBf) {
  std::string A, B, D;
  while (T.GetNextToken(A)) {
    if (A == "endcidrange" || A == "endbfrange" || A == "endcodespacerange") return;
    if (!T.GetNextToken(B)) return;
    const int64_t First = CodeValue(A);
    int Digits = 0;
    const int64_t Last = CodeValue(B, &Digits);
    // An upper bound of two digits marks one-byte codes, so the mapping sections also feed
    // IsSingleByteCodeRange: <00> <FF> counts, <0000> <00FF> does not.
    if (Digits == 2) FCodeSpaceRangeList.emplace_back(First, Last);
    if (!T.GetNextToken(D)) return;
    if (D == "[") {
      int64_t Code = First;
      while (T.GetNextToken(D) && D != "]") {
        if (IsBf) {
          std::u16string U = BfText(D);
          const int32_t V = TextCode(U);
          FCIDList.push_back(std::make_unique<TkvCIDRange>(Code, Code, V, std::move(U)));
        } else {
          const int32_t V = static_cast<int32_t>(CodeValue(D));
          FCIDList.push_back(std::make_unique<TkvCIDRange>(Code, Code, V));
        }
        ++Code;
      }
    } else if (IsBf && IsHexToken(D)) {
      std::u16string U = HexUnits(D);
      const int32_t V = TextCode(U);
      FCIDList.push_back(std::make_unique<TkvCIDRange>(First, Last, V, std::move(U)));
    } else {
      // Reached by cid ranges and by bf ranges with a decimal destination; both are stored without
      // text, and the lookups add the offset to the number.
      FCIDList.push_back(
          std::make_unique<TkvCIDRange>(First, Last, static_cast<int32_t>(CodeValue(D))));
    }
  }
}

void TkvPDCMapParser::ReadCodeSpaceSection(TkvPSTokenizer& T) {
  std::string A, B;
  while (T.GetNextToken(A)) {
    if (A == "endcodespacerange" || A.find("endcmap") != std::string::npos) return;
    if (!T.GetNextToken(B)) return;
    // Both tokens are already consumed, so skipping the pair keeps the reading in step.
    if (!IsHexToken(A) || !IsHexToken(B)) continue;
    int Digits = 0;
    const int64_t Last = CodeValue(B, &Digits);
    // Longer codes are not kept, since the list serves only the one-byte test.
    if (Digits == 2) FCodeSpaceRangeList.emplace_back(static_cast<int32_t>(CodeValue(A)), Last);
  }
}

// Rebuilds everything from the lists and may be run again at any time. Entries are visited in list
// order, and a later single entry overwrites the position of an earlier one with the same code.
void TkvPDCMapParser::BuildIndex() {
  FSingleIndex.clear();
  FSingleIndex.reserve(FCodeList.size());
  FSingleByte.fill(-1);
  for (size_t I = 0; I < FCodeList.size(); ++I) {
    const int64_t Code = FCodeList[I]->GetCID();
    if (Code >= 0 && Code < 256)
      FSingleByte[static_cast<size_t>(Code)] = static_cast<int32_t>(I);
    else
      FSingleIndex[Code] = static_cast<int32_t>(I);
  }
  // Paint the ranges in order onto disjoint intervals, so a later range wins where two
  // overlap; each range adds at most two splits.
  FRangeIndex.clear();
  for (size_t I = 0; I < FCIDList.size(); ++I) {
    const int64_t A = FCIDList[I]->GetCIDStart(), B = FCIDList[I]->GetCIDEnd();
    // A reversed range matches no code, yet stays in the list and in GetCIDCount.
    if (B < A) continue;
    // Cuts the interval that contains At so that one part starts exactly there; both parts keep
    // naming the same range. Nothing happens when an interval already starts at At or none covers
    // it.
    auto Split = [this](int64_t At) {
      auto It = FRangeIndex.upper_bound(At);
      if (It == FRangeIndex.begin()) return;
      --It;
      if (It->first < At && It->second.End >= At) {
        const TSegment Tail{It->second.End, It->second.Range};
        It->second.End = At - 1;
        FRangeIndex.emplace(At, Tail);
      }
    };
    // With range 0 on 10-50 and range 1 on 20-30, the cuts at 20 and 31 give 10-19, 20-30 and
    // 31-50; the middle one is then erased and given to range 1. Without the cuts, the first
    // interval would still overlap the new one.
    Split(A);
    Split(B + 1);
    auto It = FRangeIndex.lower_bound(A);
    while (It != FRangeIndex.end() && It->first <= B) It = FRangeIndex.erase(It);
    FRangeIndex.emplace(A, TSegment{B, static_cast<int32_t>(I)});
  }
}

const TkvCIDCode* TkvPDCMapParser::FindSingle(int64_t Code) const {
  if (Code >= 0 && Code < 256) {
    const int32_t I = FSingleByte[static_cast<size_t>(Code)];
    return I < 0 ? nullptr : FCodeList[static_cast<size_t>(I)].get();
  }
  const auto It = FSingleIndex.find(Code);
  return It == FSingleIndex.end() ? nullptr : FCodeList[It->second].get();
}

// The intervals are disjoint, so only the last one starting at or before Code can hold it; its end
// is then tested, because there may be gaps between intervals.
const TkvCIDRange* TkvPDCMapParser::FindRange(int64_t Code) const {
  auto It = FRangeIndex.upper_bound(Code);
  if (It == FRangeIndex.begin()) return nullptr;
  --It;
  if (Code > It->second.End) return nullptr;
  return FCIDList[It->second.Range].get();
}

int32_t TkvPDCMapParser::RangeCodeToCID(int64_t Code) const {
  const TkvCIDRange* R = FindRange(Code);
  if (!R) return -1;
  if (!R->GetText().empty()) {
    // The last UTF-16 unit counts up through the range.
    std::u16string U = R->GetText();
    // The offset stays within this unit: D83D DE00 plus 1 gives D83D DE01, which is U+1F601, and
    // no carry reaches the unit before it.
    U.back() = static_cast<char16_t>(U.back() + (Code - R->GetCIDStart()));
    return FirstCodePoint(U);
  }
  // A range that starts at 100 with destination 500 maps code 103 to 503.
  return static_cast<int32_t>(Code - R->GetCIDStart() + R->GetCode());
}

int32_t TkvPDCMapParser::CodeToCID(int64_t Code) const {
  // A single entry settles the answer even if its destination is -1; the ranges are not tried
  // then.
  if (const TkvCIDCode* C = FindSingle(Code)) return C->GetCode();
  return RangeCodeToCID(Code);
}

std::u16string TkvPDCMapParser::CodeToUnicode(int64_t Code) const {
  std::u16string U;
  if (const TkvCIDCode* C = FindSingle(Code)) {
    if (!C->GetText().empty()) return C->GetText();
    kvAppendCodePoint(U, C->GetCode());
    return U;
  }
  const TkvCIDRange* R = FindRange(Code);
  if (!R) return U;
  if (!R->GetText().empty()) {
    U = R->GetText();
    U.back() = static_cast<char16_t>(U.back() + (Code - R->GetCIDStart()));
    return U;
  }
  // A result that is no valid code point appends nothing, so the code reads as unmapped.
  kvAppendCodePoint(U, static_cast<int32_t>(Code - R->GetCIDStart() + R->GetCode()));
  return U;
}

bool TkvPDCMapParser::IsSingleByteCodeRange(int32_t Code) const {
  for (const auto& R : FCodeSpaceRangeList)
    if (Code >= R.first && Code <= R.second) return true;
  return false;
}

// The base entries go in front because BuildIndex lets later ones win. They are copied, so Base
// stays unchanged and need not outlive this object, while the own entries are moved. The writing
// mode and supplement of the base are not taken over.
void TkvPDCMapParser::MergeBase(const TkvPDCMapParser& Base) {
  std::vector<std::unique_ptr<TkvCIDRange>> Ranges;
  Ranges.reserve(Base.FCIDList.size() + FCIDList.size());
  for (const auto& R : Base.FCIDList)
    Ranges.push_back(std::make_unique<TkvCIDRange>(R->GetCIDStart(), R->GetCIDEnd(), R->GetCode(),
                                                   R->GetText()));
  for (auto& R : FCIDList) Ranges.push_back(std::move(R));
  FCIDList = std::move(Ranges);
  std::vector<std::unique_ptr<TkvCIDCode>> Codes;
  Codes.reserve(Base.FCodeList.size() + FCodeList.size());
  for (const auto& C : Base.FCodeList)
    Codes.push_back(std::make_unique<TkvCIDCode>(C->GetCID(), C->GetCode(), C->GetText()));
  for (auto& C : FCodeList) Codes.push_back(std::move(C));
  FCodeList = std::move(Codes);
  FCodeSpaceRangeList.insert(FCodeSpaceRangeList.begin(), Base.FCodeSpaceRangeList.begin(),
                             Base.FCodeSpaceRangeList.end());
  if (FRegistry.empty()) FRegistry = Base.FRegistry;
  if (FOrdering.empty()) FOrdering = Base.FOrdering;
  // The own entries have moved up by the number of base entries, so the old positions are all
  // stale.
  BuildIndex();
}

}  // namespace vellumo

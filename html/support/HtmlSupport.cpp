/*
 * Turns raw attribute and text bytes into UTF-16 or UTF-8, tracks how far floats and block edges
 * narrow a line, and joins and splits URLs. Text takes one route: pure ASCII is copied straight
 * through, while other bytes are first cut to whole characters and then decoded by code page. The
 * indent code keeps two lists of records, left and right, with x relative to LfEdge, so the edges
 * must be set before records are added or queried. The URL functions work on plain strings and
 * share no state.
 */
#include "html/support/HtmlSupport.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/rtl/CodePages.h"

namespace vellumo::html {

// Works byte by byte and keeps the length, so UTF-8 sequences survive and an offset found in the
// result also fits the original string.
std::string LowerAscii(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = char(C + 32);
  return S;
}

std::string UpperAscii(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = char(C - 32);
  return S;
}

// Strips spaces and control bytes, that is 32 and below. The unsigned casts matter: where char is
// signed, bytes from 0x80 up would compare as negative and be trimmed as well.
std::string TrimAscii(const std::string& S) {
  size_t A = 0, B = S.size();
  while (A < B && static_cast<unsigned char>(S[A]) <= 32) ++A;
  while (B > A && static_cast<unsigned char>(S[B - 1]) <= 32) --B;
  return S.substr(A, B - A);
}

namespace {

// When the code page makes the conversion throw, the bytes are read in the system code page
// instead. An exception from that second attempt reaches the caller.
std::u16string Decode(uint32_t CodePage, const std::string& Bytes) {
  try {
    return MultiByteToWide(CodePage, Bytes);
  } catch (...) {
    return MultiByteToWide(GetACP(), Bytes);
  }
}

bool AllAscii(const std::string& S) {
  for (char C : S)
    if (static_cast<unsigned char>(C) >= 0x80) return false;
  return true;
}

// ASCII bytes read as themselves in this code page (not in the symbol code page or UTF-16).
bool AsciiReadsAsItself(const std::string& S, uint32_t CodePage) {
  return CodePage != 42 && CodePage != CP_UTF16LE && CodePage != CP_UTF16BE && AllAscii(S);
}

// The bytes a decoding takes: a multi-byte character whose bytes run past the end is dropped.
size_t WholeCharacterBytes(const std::string& Bytes, uint32_t CodePage) {
  // Only double-byte code pages and UTF-8 are scanned for a cut character; with the others every
  // byte is kept.
  if (!IsDBCSCodePage(CodePage) && CodePage != CP_UTF8) return Bytes.size();
  size_t K = 0;
  while (K < Bytes.size()) {
    size_t N = CharByteLength(CodePage, std::string_view(Bytes).substr(K));
    // A reported length of 0 still has to move K on, or the loop would not end.
    if (N == 0) N = 1;
    // A lead byte at the very end: its length shows with any byte after it.
    if (K + 1 == Bytes.size() && CodePage != CP_UTF8) {
      char Probe[2] = {Bytes[K], 'A'};
      N = CharByteLength(CodePage, std::string_view(Probe, 2));
    }
    if (K + N > Bytes.size()) return K;
    K += N;
  }
  return Bytes.size();
}

}  // namespace

// The value decoded as a text run would be, without positions (a value can be megabytes long).
std::u16string TAttribute::Text() const {
  if (AsciiReadsAsItself(Name, CodePage)) return std::u16string(Name.begin(), Name.end());
  const size_t Used = WholeCharacterBytes(Name, CodePage);
  return Decode(CodePage, Used == Name.size() ? Name : Name.substr(0, Used));
}

std::string TAttribute::Utf8() const {
  if (AsciiReadsAsItself(Name, CodePage)) return Name;
  return WideToUtf8(Text());
}

// The first match wins when an attribute is repeated. The pointer refers into Items, so it is good
// only until Items changes.
const TAttribute* TAttributeList::Find(Symb S) const {
  for (const TAttribute& A : Items)
    if (A.Which == S) return &A;
  return nullptr;
}

// Sorting and removing duplicates makes the result independent of the order written: "B a b"
// becomes "b", "a", "b" and then "a.b". A missing attribute and a blank one both give an empty
// string.
std::string TAttributeList::TheClass() const {
  const TAttribute* A = Find(ClassSy);
  if (!A) return {};
  std::string S = LowerAscii(TrimAscii(A->Utf8()));
  std::vector<std::string> Names;
  size_t I = 0;
  while (I < S.size()) {
    while (I < S.size() && static_cast<unsigned char>(S[I]) <= 32) ++I;
    size_t J = I;
    while (J < S.size() && static_cast<unsigned char>(S[J]) > 32) ++J;
    if (J > I) Names.push_back(S.substr(I, J - I));
    I = J;
  }
  if (Names.size() <= 1) return Names.empty() ? std::string() : Names[0];
  std::sort(Names.begin(), Names.end());
  Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
  std::string R;
  for (size_t K = 0; K < Names.size(); ++K) R += (K ? "." : "") + Names[K];
  return R;
}

std::string TAttributeList::TheID() const {
  const TAttribute* A = Find(IDSy);
  return A ? LowerAscii(TrimAscii(A->Utf8())) : std::string();
}

std::string TAttributeList::TheTitle() const {
  const TAttribute* A = Find(TitleSy);
  return A ? A->Utf8() : std::string();
}

std::string TAttributeList::TheStyleText() const {
  const TAttribute* A = Find(StyleSy);
  return A ? A->Utf8() : std::string();
}

// Appends to both outputs, one position per UTF-16 unit, so earlier content stays and the two grow
// in step.
void DecodeWithPositions(const std::string& BytesIn, const std::vector<int32_t>& Positions, uint32_t CodePage,
                         std::u16string& Out, std::vector<int32_t>& OutPositions) {
  size_t Start = Out.size();
  // Without positions each character gets 0; an index past the last position uses the last one.
  auto PosAt = [&](size_t K) { return Positions.empty() ? 0 : Positions[std::min(K, Positions.size() - 1)]; };
  if (AsciiReadsAsItself(BytesIn, CodePage)) {
    for (size_t K = 0; K < BytesIn.size(); ++K) {
      Out.push_back(char16_t(static_cast<unsigned char>(BytesIn[K])));
      OutPositions.push_back(PosAt(K));
    }
    return;
  }
  // A multi-byte character whose bytes run past the end is dropped, never read past.
  std::string Bytes = BytesIn.substr(0, WholeCharacterBytes(BytesIn, CodePage));
  std::u16string D = Decode(CodePage, Bytes);
  // Equal counts are taken as one byte per unit, so the index serves for both.
  if (D.size() == Bytes.size()) {
    for (size_t K = 0; K < D.size(); ++K) {
      Out.push_back(D[K]);
      OutPositions.push_back(PosAt(K));
    }
    return;
  }
  // B is the byte where the current character starts. UTF-8 bytes 41 C3 A9 42 at positions 10 to
  // 13 give three characters, with B at 0, 1 and 3, and so positions 10, 11 and 13.
  size_t B = 0;
  for (size_t K = 0; K < D.size(); ++K) {
    Out.push_back(D[K]);
    OutPositions.push_back(PosAt(B));
    // A surrogate pair comes from one encoded character: both halves get the position of its first
    // byte, and B moves on once for the two.
    bool PairHead = D[K] >= 0xD800 && D[K] < 0xDC00 && K + 1 < D.size();
    if (PairHead) {
      Out.push_back(D[++K]);
      OutPositions.push_back(PosAt(B));
    }
    size_t N = B < Bytes.size() ? CharByteLength(CodePage, std::string_view(Bytes).substr(B)) : 1;
    B += N ? N : 1;
  }
  (void)Start;
}

void TokenObj::AddString(const std::string& Bytes, const std::vector<int32_t>& Positions, uint32_t CodePage) {
  if (Bytes.empty()) return;
  DecodeWithPositions(Bytes, Positions, CodePage, S, I);
}

// ---- indent manager ----

int32_t IndentManager::LeftIndent(int32_t Y) const {
  int32_t X = 0;
  // Any is needed because a record's x can be negative; taking the maximum with the initial 0
  // would lose it.
  bool Any = false;
  for (const IndentRec& Rec : L)
    if (Rec.YT <= Y && Y < Rec.YB && (Rec.ID == nullptr || Rec.ID == CurrentID)) {
      X = Any ? std::max(X, Rec.X) : Rec.X;
      Any = true;
    }
  return LfEdge + (Any ? X : 0);
}

// Mirror of LeftIndent: the smallest x wins. Records are measured from LfEdge even on this side,
// and RtEdge is used only when no record applies.
int32_t IndentManager::RightSide(int32_t Y) const {
  int32_t X = 0;
  bool Any = false;
  for (const IndentRec& Rec : R)
    if (Rec.YT <= Y && Y < Rec.YB && (Rec.ID == nullptr || Rec.ID == CurrentID)) {
      X = Any ? std::min(X, Rec.X) : Rec.X;
      Any = true;
    }
  return Any ? LfEdge + X : RtEdge;
}

// Opens an edge from Y down with no real bottom, owned by CurrentID. CurrentID should be set
// first, since a null ID makes the record count as a float in the queries below. The returned
// index is what FreeLeftIndentRec takes.
int32_t IndentManager::SetLeftIndent(int32_t XLeft, int32_t Y) {
  L.push_back(IndentRec{XLeft - LfEdge, Y, 9999999, CurrentID, false});
  return int32_t(L.size()) - 1;
}

int32_t IndentManager::SetRightIndent(int32_t XRight, int32_t Y) {
  R.push_back(IndentRec{XRight - LfEdge, Y, 9999999, CurrentID, false});
  return int32_t(R.size()) - 1;
}

// Erasing shifts later records down by one, so indices held for them go stale; free the newest
// first. An index out of range is ignored.
void IndentManager::FreeLeftIndentRec(int32_t I) {
  if (I >= 0 && I < int32_t(L.size())) L.erase(L.begin() + I);
}

void IndentManager::FreeRightIndentRec(int32_t I) {
  if (I >= 0 && I < int32_t(R.size())) R.erase(R.begin() + I);
}

int32_t IndentManager::ImageBottom() const {
  int32_t B = 0;
  for (const auto* List : {&L, &R})
    for (const IndentRec& Rec : *List)
      if (Rec.ID == nullptr) B = std::max(B, Rec.YB);
  return B;
}

// Gives the first y below the floats on each side: a lowest bottom of 40 yields 41, and a side
// without floats yields 0 through the -1 start.
void IndentManager::GetClearY(int32_t& CL, int32_t& CR) const {
  CL = -1;
  CR = -1;
  for (const IndentRec& Rec : L)
    if (Rec.ID == nullptr) CL = std::max(CL, Rec.YB);
  for (const IndentRec& Rec : R)
    if (Rec.ID == nullptr) CR = std::max(CR, Rec.YB);
  CL += 1;
  CR += 1;
}

// Finds the nearest bottom among the floats that cover Y, where the line first gains room. Left
// bottoms 40 and 60 and a right one of 50 give 40; with no float there, Y itself comes back.
int32_t IndentManager::GetNextWiderY(int32_t Y) const {
  int32_t BL = -1, BR = -1;
  for (const IndentRec& Rec : L)
    if (Rec.ID == nullptr && Rec.YB > Y && Rec.YT <= Y) BL = BL < 0 ? Rec.YB : std::min(BL, Rec.YB);
  for (const IndentRec& Rec : R)
    if (Rec.ID == nullptr && Rec.YB > Y && Rec.YT <= Y) BR = BR < 0 ? Rec.YB : std::min(BR, Rec.YB);
  if (BL < 0 && BR < 0) return Y;
  if (BL < 0) return BR;
  if (BR < 0) return BL;
  return std::min(BL, BR);
}

void IndentManager::UpdateBlock(int32_t Y, int32_t IW, int32_t IH, bool Left) {
  if (Left)
    L.push_back(IndentRec{IW - LfEdge, Y, Y + IH, nullptr, true});
  else
    R.push_back(IndentRec{RightSide(Y) - IW - LfEdge, Y, Y + IH, nullptr, true});
}

// Takes the box's left edge as given, whereas UpdateBlock derives it from the current right side.
void IndentManager::AddRightFloat(int32_t Y, int32_t XLeft, int32_t IH) {
  R.push_back(IndentRec{XLeft - LfEdge, Y, Y + IH, nullptr, true});
}

// ---- URL helpers ----

namespace {
std::string BeforeQuery(const std::string& S) {
  size_t Q = S.find('?');
  return Q == std::string::npos ? S : S.substr(0, Q);
}
}  // namespace

std::string UrlBasePath(const std::string& Url) {
  std::string S = BeforeQuery(TrimAscii(Url));
  size_t P = S.find("//");
  size_t From = P == std::string::npos ? 0 : P + 2;
  size_t D = S.rfind('/');
  if (D != std::string::npos && D >= From) return S.substr(0, D + 1);
  return S + "/";
}

bool IsAbsoluteUrl(const std::string& Url) {
  std::string S = BeforeQuery(Url);
  size_t P = S.find("://");
  if (P != std::string::npos && S.find('/') >= P) return true;
  return LowerAscii(S).find("mailto:") != std::string::npos;
}

std::string UrlScheme(const std::string& Url) {
  std::string S = BeforeQuery(Url);
  if (S.empty()) return {};
  size_t P = S.find("://");
  if (P != std::string::npos) return LowerAscii(S.substr(0, P));
  if (S[0] == '/') return "http";
  if (LowerAscii(S.substr(0, 5)) == "http:") return "http";
  if (LowerAscii(S.substr(0, 7)) == "mailto:") return "mailto";
  return {};
}

// The base is taken as a folder: its last part is kept and a missing final "/" is added. R marks
// the root slash, which a root-relative reference starts from and which ".." does not climb past.
std::string JoinUrl(const std::string& BaseIn, const std::string& RefIn) {
  std::string Base = TrimAscii(BaseIn);
  std::string Scheme = UrlScheme(Base);
  size_t R;  // 0-based index of the root "/"
  bool FromExisting = true;
  if (Base.rfind("file:///", 0) == 0) {
    size_t S = Base.find('/', 8);
    R = S == std::string::npos ? 7 : S;
  } else if (size_t P = Base.find("://"); P != std::string::npos) {
    size_t S = Base.find('/', P + 3);
    if (S == std::string::npos) {
      Base += "/";
      R = Base.size() - 1;
      FromExisting = false;
    } else {
      R = S;
    }
  } else {
    size_t S = Base.find('/');
    if (S == std::string::npos) {
      Base += "/";
      R = Base.size() - 1;
      FromExisting = false;
    } else {
      R = S;
    }
  }
  if (FromExisting && (Base.empty() || Base.back() != '/')) Base += "/";
  std::string Ref = TrimAscii(RefIn);
  std::string Result;
  if (Ref.rfind("//", 0) == 0)
    Result = Scheme == "file" ? "file:///" + Ref : Scheme + ":" + Ref;
  else if (!Ref.empty() && Ref[0] == '/')
    Result = Base.substr(0, R + 1) + Ref.substr(1);
  else
    Result = Base + Ref;
  for (;;) {
    size_t C = Result.find("/../");
    if (C == std::string::npos) break;
    if (C > R) {
      size_t Prev = Result.rfind('/', C - 1);
      if (Prev == std::string::npos) break;
      Result.erase(Prev + 1, C + 4 - (Prev + 1));
    } else {
      Result.erase(C + 1, 3);
    }
  }
  // One slash stays after each erase, so "a/././b" is matched again and ends as "a/b".
  for (size_t C; (C = Result.find("/./")) != std::string::npos;) Result.erase(C, 2);
  return Result;
}

std::string UrlToFilePath(const std::string& NameIn) {
  std::string S = NameIn;
  auto Hex = [](char C) -> int {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
  };
  // A decoded character is not scanned again: "a%2541" gives "a%41". The first malformed escape,
  // or a "%" at the very start, ends the decoding and leaves the rest as it stands.
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] != '%') continue;
    if (I == 0 || I + 2 >= S.size()) break;
    int A = Hex(S[I + 1]), B = Hex(S[I + 2]);
    if (A < 0 || B < 0) break;
    S.replace(I, 3, 1, char(A * 16 + B));
  }
  // The file scheme is dropped; on this platform a path keeps its "/" separators.
  std::string L = LowerAscii(S);
  if (L.rfind("file:///", 0) == 0)
    S.erase(0, 7);
  else if (L.rfind("file://", 0) == 0)
    S.erase(0, 6);
  else if (L.rfind("file:/", 0) == 0)
    S.erase(0, 5);
  std::replace(S.begin(), S.end(), '|', ':');
  return S;
}

}  // namespace vellumo::html

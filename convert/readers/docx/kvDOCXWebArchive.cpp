#include "convert/readers/docx/kvDOCXWebArchive.h"

#include <cstdlib>
#include <string>

#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv::webarchive {

namespace {

// The value of a parameter of a header value ("text/html; charset=utf-8"), unquoted.
std::string HeaderParam(const std::string& AValue, const std::string& AName) {
  const std::string L = Lower(AValue);
  size_t P = 0;
  while ((P = L.find(AName, P)) != std::string::npos) {
    const bool Start = P == 0 || L[P - 1] == ';' || L[P - 1] == ' ' || L[P - 1] == '\t';
    size_t Q = P + AName.size();
    while (Q < L.size() && (L[Q] == ' ' || L[Q] == '\t')) ++Q;
    if (!Start || Q >= L.size() || L[Q] != '=') {
      P += AName.size();
      continue;
    }
    ++Q;
    while (Q < L.size() && (L[Q] == ' ' || L[Q] == '\t')) ++Q;
    if (Q < AValue.size() && AValue[Q] == '"') {
      const size_t E = AValue.find('"', Q + 1);
      return AValue.substr(Q + 1, (E == std::string::npos ? AValue.size() : E) - Q - 1);
    }
    size_t E = Q;
    while (E < AValue.size() && AValue[E] != ';' && AValue[E] != ' ' && AValue[E] != '\t') ++E;
    return AValue.substr(Q, E - Q);
  }
  return std::string();
}

// The headers of a part the reader uses; the others are passed over.
struct THeaders {
  std::string ContentType, Location, Id, Encoding;
};

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// Whether a header name (blanks around it allowed) is ALower, in any case; ALower is lower case.
bool IsHeaderName(std::string_view AName, std::string_view ALower) {
  while (!AName.empty() && IsBlank(AName.front())) AName.remove_prefix(1);
  while (!AName.empty() && IsBlank(AName.back())) AName.remove_suffix(1);
  if (AName.size() != ALower.size()) return false;
  for (size_t I = 0; I < AName.size(); ++I) {
    char C = AName[I];
    if (C >= 'A' && C <= 'Z') C = char(C + 32);
    if (C != ALower[I]) return false;
  }
  return true;
}

// Reads header lines from APos up to the blank line that ends them (folded lines joined to
// the header they continue, up to 4 KB); a header given twice keeps its last value. APos
// ends after the blank line. Only the headers the reader uses are kept, so a part costs
// no allocation for the others.
THeaders ReadHeaders(std::string_view S, size_t& APos) {
  THeaders H;
  std::string* Last = nullptr;  // the header the previous line gave, when one kept
  bool LastNamed = false;       // a header line has been read
  while (APos < S.size()) {
    size_t E = S.find('\n', APos);
    if (E == std::string_view::npos) E = S.size();
    std::string_view Line = S.substr(APos, E - APos);
    APos = E < S.size() ? E + 1 : E;
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    if (Line.empty()) break;
    if ((Line[0] == ' ' || Line[0] == '\t') && LastNamed) {
      if (Last && Last->size() < 4096) {
        *Last += ' ';
        *Last += Trim(Line);
      }
      continue;
    }
    const size_t C = Line.find(':');
    if (C == std::string_view::npos) continue;
    const std::string_view Name = Line.substr(0, C);
    LastNamed = false;
    for (char Ch : Name) LastNamed = LastNamed || !IsBlank(Ch);
    Last = IsHeaderName(Name, "content-type")                ? &H.ContentType
           : IsHeaderName(Name, "content-location")          ? &H.Location
           : IsHeaderName(Name, "content-id")                ? &H.Id
           : IsHeaderName(Name, "content-transfer-encoding") ? &H.Encoding
                                                             : nullptr;
    if (Last) *Last = Trim(Line.substr(C + 1));
  }
  return H;
}

TMimePart PartOf(THeaders&& H, std::string_view Body) {
  TMimePart P;
  const std::string& CT = H.ContentType;
  P.Type = Lower(Trim(std::string_view(CT).substr(0, CT.find(';'))));
  P.Charset = Lower(HeaderParam(CT, "charset"));
  P.Location = std::move(H.Location);
  P.Id = std::move(H.Id);
  if (!P.Id.empty() && P.Id.front() == '<') P.Id = P.Id.substr(1, P.Id.find('>') - 1);
  P.Encoding = Lower(H.Encoding);
  P.Body = Body;
  return P;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

std::string DecodeQuotedPrintable(std::string_view S) {
  std::string R;
  R.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] != '=') {
      R += S[I];
      continue;
    }
    // A soft line break: "=" at the end of a line (blanks may stand before the line end).
    size_t J = I + 1;
    while (J < S.size() && (S[J] == ' ' || S[J] == '\t')) ++J;
    if (J < S.size() && (S[J] == '\r' || S[J] == '\n')) {
      if (S[J] == '\r' && J + 1 < S.size() && S[J + 1] == '\n') ++J;
      I = J;
      continue;
    }
    if (J >= S.size()) break;
    const int H = I + 2 < S.size() ? HexValue(S[I + 1]) : -1;
    const int L = I + 2 < S.size() ? HexValue(S[I + 2]) : -1;
    if (H >= 0 && L >= 0) {
      R += char(H * 16 + L);
      I += 2;
    } else {
      R += '=';
    }
  }
  return R;
}

}  // namespace

std::string Lower(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C = char(C + 32);
  return R;
}

std::string Trim(std::string_view S) {
  size_t B = 0, E = S.size();
  while (B < E && (S[B] == ' ' || S[B] == '\t' || S[B] == '\r' || S[B] == '\n')) ++B;
  while (E > B && (S[E - 1] == ' ' || S[E - 1] == '\t' || S[E - 1] == '\r' || S[E - 1] == '\n'))
    --E;
  return std::string(S.substr(B, E - B));
}

// Splits a MIME message into its parts (one part when it is not multipart).
std::vector<TMimePart> ReadMime(std::string_view S) {
  size_t Pos = 0;
  THeaders Top = ReadHeaders(S, Pos);
  const std::string Boundary = HeaderParam(Top.ContentType, "boundary");
  std::vector<TMimePart> Parts;
  if (Lower(Top.ContentType).rfind("multipart/", 0) != 0 || Boundary.empty()) {
    Parts.push_back(PartOf(std::move(Top), S.substr(Pos)));
    return Parts;
  }
  const std::string Delim = "--" + Boundary;
  // A delimiter counts at the start of a line only.
  auto FindDelim = [&](size_t From) {
    for (size_t P = S.find(Delim, From); P != std::string_view::npos; P = S.find(Delim, P + 1))
      if (P == 0 || S[P - 1] == '\n') return P;
    return std::string_view::npos;
  };
  // Room for the parts the delimiters promise, counted without reading them.
  size_t Count = 0;
  for (size_t D = FindDelim(Pos); D != std::string_view::npos; D = FindDelim(D + Delim.size()))
    ++Count;
  Parts.reserve(Count);
  size_t D = FindDelim(Pos);
  while (D != std::string_view::npos) {
    size_t P = D + Delim.size();
    if (S.substr(P, 2) == "--") break;  // the closing delimiter
    const size_t LineEnd = S.find('\n', P);
    if (LineEnd == std::string_view::npos) break;
    P = LineEnd + 1;
    THeaders H = ReadHeaders(S, P);
    const size_t Next = FindDelim(P);
    size_t End = Next == std::string_view::npos ? S.size() : Next;
    // The line end before the delimiter belongs to it.
    if (End > P && S[End - 1] == '\n') --End;
    if (End > P && S[End - 1] == '\r') --End;
    Parts.push_back(PartOf(std::move(H), S.substr(P, End > P ? End - P : 0)));
    D = Next;
  }
  return Parts;
}

std::string DecodeBase64(std::string_view S) {
  std::string R;
  R.reserve(S.size() / 4 * 3);
  uint32_t Acc = 0;
  int Bits = 0;
  for (char C : S) {
    int V;
    if (C >= 'A' && C <= 'Z')
      V = C - 'A';
    else if (C >= 'a' && C <= 'z')
      V = C - 'a' + 26;
    else if (C >= '0' && C <= '9')
      V = C - '0' + 52;
    else if (C == '+' || C == '-')
      V = 62;
    else if (C == '/' || C == '_')
      V = 63;
    else if (C == '=')
      break;
    else
      continue;
    Acc = (Acc << 6) | uint32_t(V);
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      R += char((Acc >> Bits) & 0xFF);
    }
  }
  return R;
}

std::string DecodeBody(const TMimePart& P) {
  if (P.Encoding == "base64") return DecodeBase64(P.Body);
  if (P.Encoding == "quoted-printable") return DecodeQuotedPrintable(P.Body);
  return std::string(P.Body);
}

// Decodes %XX escapes of an address.
std::string UnescapeUrl(std::string_view S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '%' && I + 2 < S.size() && HexValue(S[I + 1]) >= 0 && HexValue(S[I + 2]) >= 0) {
      R += char(HexValue(S[I + 1]) * 16 + HexValue(S[I + 2]));
      I += 2;
    } else {
      R += S[I] == '\\' ? '/' : S[I];
    }
  }
  return R;
}

// The code page of a character-set name; 1252 for those not known.
uint32_t CodePageOfCharset(const std::string& AName) {
  const std::string L = Lower(Trim(AName));
  if (L.empty()) return 0;
  if (L == "utf-8" || L == "utf8") return 65001;
  if (L.rfind("windows-", 0) == 0) {
    const int V = std::atoi(L.c_str() + 8);
    if (V >= 874 && V <= 1258) return uint32_t(V);
  }
  if (L.rfind("iso-8859-", 0) == 0) {
    const int V = std::atoi(L.c_str() + 9);
    if (V == 1) return 1252;
    if (V >= 2 && V <= 15) return uint32_t(28590 + V);
  }
  if (L == "shift_jis" || L == "shift-jis" || L == "sjis") return 932;
  if (L == "gb2312" || L == "gbk") return 936;
  if (L == "big5") return 950;
  if (L == "euc-kr" || L == "ks_c_5601-1987") return 949;
  if (L == "koi8-r") return 20866;
  return 1252;
}

// A UTF-16 text (with its byte-order mark) as UTF-8 bytes; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view S, bool ABigEndian) {
  std::u16string W;
  W.reserve(S.size() / 2);
  for (size_t I = 2; I + 1 < S.size(); I += 2)
    W += char16_t(ABigEndian ? (uint8_t(S[I]) << 8) | uint8_t(S[I + 1])
                             : (uint8_t(S[I + 1]) << 8) | uint8_t(S[I]));
  return WideToUtf8(W);
}

}  // namespace vellumo::kvconv::webarchive

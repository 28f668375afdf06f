/*
 * Writes numbers, colours and strings as the text a PDF needs, converts between UTF-8 and UTF-16,
 * and implements a big-endian memory stream and a list of UTF-16 strings. AppendNumber tries
 * FixedFourDecimals first and falls back to std::to_chars; FormatNumber and the colour components
 * go through it, so they share one four-decimal form. The stream's reads and writes share the
 * position FPos, and a read past the end clears FOk rather than raising. Both loaders of the list
 * end in SetTextStr, which replaces its contents.
 */
#include "export/kvUtils3.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/rtl/CodePages.h"

namespace vellumo::kvexport {

namespace {

// Four decimals of a number below a billion, rounded to nearest from the exact binary value
// as the general formatter rounds; nullptr when the value lies too near a half of the last
// place to be decided here, or is too large. Page content writes several numbers for each
// word, and the general formatter goes through the C library's printf.
char* FixedFourDecimals(char* Out, double Value) {
  const double A = std::fabs(Value);
  // Written as a negated comparison so that NaN is turned away too.
  if (!(A < 1e9)) return nullptr;
  const double Whole = std::floor(A);
  // A minus its whole part is exact. Its product with 10,000 is the rounded product P and
  // its exact error E (a fused multiply-add gives it exactly); P's fraction is exact too,
  // and adding E to it rounds far closer than the margin below. Kept in double precision:
  // the x87 unit's stores and mode switches of long doubles stall on some processors, and
  // page content writes several numbers for each word.
  const double Fraction = A - Whole;
  const double P = Fraction * 10000.0, E = std::fma(Fraction, 10000.0, -P);
  // For 12.34567, P is about 3456.7: Low is 3456, Rest about 0.7, F becomes 3457 and the text
  // "12.3457".
  double Low = std::floor(P), Rest = (P - Low) + E;
  if (Rest < 0) {
    // P was rounded up to a whole number the exact product lies just below.
    Low -= 1;
    Rest += 1;
  }
  // 0.03125 gives exactly 312.5, so the choice of the last digit is left to std::to_chars.
  if (std::fabs(Rest - 0.5) < 1e-9) return nullptr;
  uint64_t I = static_cast<uint64_t>(Whole);
  uint32_t F = static_cast<uint32_t>(Low) + (Rest > 0.5 ? 1 : 0);
  // Rounding can carry into the whole part: 1.99999 gives F = 10000, which becomes 0 with I = 2,
  // hence "2.0000".
  if (F >= 10000) {
    F -= 10000;
    ++I;
  }
  // The sign waits for the rounded digits, so -0.00001 comes out as "0.0000".
  if (Value < 0 && (I != 0 || F != 0)) *Out++ = '-';
  char Digits[24];
  int N = 0;
  // Digits come out lowest first and are copied back reversed; testing at the end gives a whole
  // part of 0 its "0".
  do {
    Digits[N++] = char('0' + I % 10);
    I /= 10;
  } while (I);
  while (N) *Out++ = Digits[--N];
  *Out++ = '.';
  // All four places are written, leading zeros included: F = 5 gives "0005".
  Out[3] = char('0' + F % 10);
  Out[2] = char('0' + F / 10 % 10);
  Out[1] = char('0' + F / 100 % 10);
  Out[0] = char('0' + F / 1000);
  return Out + 4;
}

}  // namespace

void AppendNumber(std::string& Out, double Value) {
  // PDF has no notation for infinity or NaN.
  if (!std::isfinite(Value)) Value = 0;
  char Buf[400];  // the longest double written in full with four decimals fits
  if (char* End = FixedFourDecimals(Buf, Value)) {
    Out.append(Buf, End);
    return;
  }
  auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, 4);
  std::string_view S(Buf, size_t(R.ptr - Buf));
  // std::to_chars keeps the minus of a negative value that rounds to zero; dropping it here
  // matches the fast path.
  Out.append(S == "-0.0000" ? std::string_view("0.0000") : S);
}

std::string FormatNumber(double Value) {
  std::string S;
  AppendNumber(S, Value);
  return S;
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 gives "0.3". Very large or small values
// come out with an exponent, unlike those of AppendNumber.
std::string FloatToTextGeneral(double Value) {
  if (!std::isfinite(Value)) Value = 0;
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::general, 15);
  std::string S(Buf, R.ptr);
  if (S == "-0") S = "0";
  return S;
}

// Components run from 0 to 1, so pure red gives "1.0000 0.0000 0.0000"; the colour operator is
// left to the caller.
std::string ColorToPDFRGBText(TColor Color) {
  // Each run of text writes its colour: the 256 component values are formatted once.
  static const std::array<std::string, 256> Components = [] {
    std::array<std::string, 256> R;
    for (int I = 0; I < 256; ++I) AppendNumber(R[size_t(I)], I / 255.0);
    return R;
  }();
  TColor C = ColorToRGB(Color);
  const std::string &Red = Components[GetRValue(C)], &Green = Components[GetGValue(C)],
                    &Blue = Components[GetBValue(C)];
  std::string S;
  S.reserve(Red.size() + Green.size() + Blue.size() + 2);
  S += Red;
  S += ' ';
  S += Green;
  S += ' ';
  S += Blue;
  return S;
}

std::string ColorToHexRGB(TColor Color) {
  TColor C = ColorToRGB(Color);
  std::string B;
  B += char(GetRValue(C));
  B += char(GetGValue(C));
  B += char(GetBValue(C));
  return BytesToHexText(B);
}

std::string BytesToHexText(const std::string& Bytes) {
  static const char* D = "0123456789ABCDEF";
  std::string S;
  S.reserve(Bytes.size() * 2);
  // Taken as unsigned: a negative char would make C >> 4 a negative index into D.
  for (unsigned char C : Bytes) {
    S += D[C >> 4];
    S += D[C & 15];
  }
  return S;
}

std::string WideToHexText(const std::u16string& Text) {
  static const char* D = "0123456789ABCDEF";
  std::string S;
  S.reserve(Text.size() * 4);
  // Each UTF-16 unit gives four digits, high one first: U+20AC becomes "20AC", and a surrogate
  // pair gives eight digits.
  for (char16_t C : Text)
    for (int Shift = 12; Shift >= 0; Shift -= 4) S += D[(C >> Shift) & 15];
  return S;
}

std::string EscapePDFLiteral(const std::string& Text) {
  std::string S;
  S.reserve(Text.size() + 8);
  AppendEscapedPDFLiteral(S, Text);
  return S;
}

void AppendEscapedPDFLiteral(std::string& S, std::string_view Text) {
  size_t Column = 0;  // characters written, backspaces and form feeds not counted
  for (char C : Text) {
    switch (C) {
      case '\b':
        S += "\\b";
        break;
      case '\f':
        S += "\\f";
        break;
      case '\n':
        S += "\\n";
        Column += 2;
        break;
      // A PDF reader takes a bare carriage return inside a literal string for a line feed, so only
      // the escape preserves it.
      case '\r':
        S += "\\r";
        Column += 2;
        break;
      case '(':
        S += "\\(";
        Column += 2;
        break;
      case ')':
        S += "\\)";
        Column += 2;
        break;
      case '\\':
        S += "\\\\";
        Column += 2;
        break;
      case '\t': {
        // Blanks up to the next multiple of 8, from one to eight: five at Column 3, eight at
        // Column 8. Column starts at 0 in each call, so splitting a text over two calls can change
        // its tabs.
        size_t N = 8 - Column % 8;
        S.append(N, ' ');
        Column += N;
        break;
      }
      default:
        S += C;
        ++Column;
    }
  }
}

// Takes off one CR LF pair at most; a lone line feed at the end stays.
std::string RemoveTrailingLineBreak(const std::string& Text) {
  if (Text.size() >= 2 && Text.compare(Text.size() - 2, 2, "\r\n") == 0)
    return Text.substr(0, Text.size() - 2);
  return Text;
}

double RoundHalfEven(double Value) { return std::nearbyint(Value); }

double DegreesToRadians(double Value) { return Value * M_PI / 180.0; }
double RadiansToDegrees(double Value) { return Value * 180.0 / M_PI; }
double PixelsToPoints(double Value) { return Value / EngineScreenDPI * 72.0; }
double PointsToPixels(double Value) { return Value * (EngineScreenDPI / 72.0); }

// The qualifier is needed: without it the function would call itself.
std::string WideToUtf8(const std::u16string& Text) { return vellumo::WideToUtf8(Text); }

std::u16string Utf8ToWide(const std::string& Text) {
  std::u16string W;
  W.reserve(Text.size());
  size_t I = 0;
  while (I < Text.size()) {
    unsigned char C = Text[I];
    // A byte that starts no sequence, or one cut off by the end of Text, becomes U+FFFD and uses
    // up one byte, so the loop always advances.
    uint32_t Cp = 0xFFFD;
    size_t N = 1;
    if (C < 0x80) {
      Cp = C;
    } else if ((C >> 5) == 6 && I + 1 < Text.size()) {
      Cp = ((C & 0x1F) << 6) | (Text[I + 1] & 0x3F);
      N = 2;
    } else if ((C >> 4) == 14 && I + 2 < Text.size()) {
      Cp = ((C & 0x0F) << 12) | ((Text[I + 1] & 0x3F) << 6) | (Text[I + 2] & 0x3F);
      N = 3;
    } else if ((C >> 3) == 30 && I + 3 < Text.size()) {
      Cp = ((C & 0x07) << 18) | ((Text[I + 1] & 0x3F) << 12) | ((Text[I + 2] & 0x3F) << 6) |
           (Text[I + 3] & 0x3F);
      N = 4;
    }
    I += N;
    // Beyond the 16-bit range a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving
    // D83D and DE00.
    if (Cp >= 0x10000 && Cp <= 0x10FFFF) {
      Cp -= 0x10000;
      W += char16_t(0xD800 + (Cp >> 10));
      W += char16_t(0xDC00 + (Cp & 0x3FF));
    } else {
      W += char16_t(Cp > 0xFFFF ? 0xFFFD : Cp);
    }
  }
  return W;
}

// Pads the end of the data, wherever FPos stood, and leaves FPos there. Ten bytes get two zeros,
// and FPadSize becomes 2.
void TkvExtMemStream::PadTo4Bytes() {
  FPos = FData.size();
  FPadSize = 0;
  while (FData.size() % 4 != 0) {
    FData.push_back(0);
    ++FPadSize;
  }
  FPos = FData.size();
}

uint8_t TkvExtMemStream::ReadByte() {
  if (FPos >= FData.size()) {
    FOk = false;
    return 0;
  }
  return FData[FPos++];
}

uint16_t TkvExtMemStream::ReadUShort() {
  // The high byte is read in a statement of its own, because C++ does not fix which operand of |
  // is evaluated first.
  uint16_t A = ReadByte();
  return static_cast<uint16_t>((A << 8) | ReadByte());
}

uint32_t TkvExtMemStream::ReadULong() {
  uint32_t A = ReadUShort();
  return (A << 16) | ReadUShort();
}

std::string TkvExtMemStream::ReadString(size_t Count) {
  std::string S;
  // Relies on FPos not exceeding the data's size; otherwise the unsigned difference would wrap
  // round.
  size_t Avail = FData.size() - FPos;
  if (Count > Avail) {
    FOk = false;
    Count = Avail;
  }
  S.assign(reinterpret_cast<const char*>(FData.data() + FPos), Count);
  FPos += Count;
  return S;
}

// Count may be negative; the position is held between 0 and the end, and FOk is left alone.
void TkvExtMemStream::SkipBytes(int64_t Count) {
  int64_t P = static_cast<int64_t>(FPos) + Count;
  if (P < 0) P = 0;
  if (P > static_cast<int64_t>(FData.size())) P = static_cast<int64_t>(FData.size());
  FPos = static_cast<size_t>(P);
}

void TkvExtMemStream::Put(const uint8_t* P, size_t N) {
  // Writing overwrites from FPos and grows the data only where it runs past the end: four bytes at
  // position 2 of 4 make the size 6.
  if (FPos + N > FData.size()) FData.resize(FPos + N);
  std::memcpy(FData.data() + FPos, P, N);
  FPos += N;
}

void TkvExtMemStream::WriteByte(uint8_t V) { Put(&V, 1); }
void TkvExtMemStream::WriteUShort(uint16_t V) {
  uint8_t B[2] = {uint8_t(V >> 8), uint8_t(V)};
  Put(B, 2);
}
void TkvExtMemStream::WriteULong(uint32_t V) {
  uint8_t B[4] = {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
  Put(B, 4);
}
void TkvExtMemStream::WriteString(const std::string& S) {
  Put(reinterpret_cast<const uint8_t*>(S.data()), S.size());
}
void TkvExtMemStream::WriteBytes(const uint8_t* Data, size_t Count) {
  // Put is skipped for a Count of 0, so Data may be null then.
  if (Count) Put(Data, Count);
}

// ---------------------------------------------------------------- TWideStrings

int32_t TWideStrings::Add(const std::u16string& S) {
  FList.push_back(S);
  return Count() - 1;
}

void TWideStrings::Insert(int32_t Index, const std::u16string& S) {
  // Index equal to Count() appends; anything outside is ignored.
  if (Index < 0 || Index > Count()) return;
  FList.insert(FList.begin() + Index, S);
}

void TWideStrings::Delete(int32_t Index) {
  if (Index >= 0 && Index < Count()) FList.erase(FList.begin() + Index);
}

// An index out of range gives an empty string, which looks the same as an empty item.
std::u16string TWideStrings::Get(int32_t Index) const {
  return Index >= 0 && Index < Count() ? FList[static_cast<size_t>(Index)] : std::u16string();
}

void TWideStrings::Put(int32_t Index, const std::u16string& S) {
  // Writing just past the last item appends, so a list can be filled by ascending index.
  if (Index == Count())
    FList.push_back(S);
  else if (Index >= 0 && Index < Count())
    FList[static_cast<size_t>(Index)] = S;
}

int32_t TWideStrings::IndexOf(const std::u16string& S) const {
  for (size_t I = 0; I < FList.size(); ++I)
    if (FList[I] == S) return static_cast<int32_t>(I);
  return -1;
}

namespace {
char16_t FoldCase(char16_t C) {
  if (C >= u'a' && C <= u'z') return static_cast<char16_t>(C - 32);
  // 0xF7 is the division sign, not a letter; 0xFF is left out because its capital does not lie 32
  // below.
  if ((C >= 0xE0 && C <= 0xFE && C != 0xF7)) return static_cast<char16_t>(C - 32);
  // 0x3C2, the final sigma, has no capital 32 below it.
  if (C >= 0x3B1 && C <= 0x3C9 && C != 0x3C2) return static_cast<char16_t>(C - 32);
  if (C >= 0x430 && C <= 0x44F) return static_cast<char16_t>(C - 32);
  // These Cyrillic letters lie 80 above their capitals: 0x451 folds to 0x401.
  if (C >= 0x450 && C <= 0x45F) return static_cast<char16_t>(C - 80);
  return C;
}
}  // namespace

int32_t TWideStrings::IndexOfIgnoreCase(const std::u16string& S) const {
  for (size_t I = 0; I < FList.size(); ++I) {
    const std::u16string& E = FList[I];
    if (E.size() != S.size()) continue;
    bool Same = true;
    for (size_t K = 0; K < S.size() && Same; ++K) Same = FoldCase(E[K]) == FoldCase(S[K]);
    if (Same) return static_cast<int32_t>(I);
  }
  return -1;
}

void TWideStrings::LoadFromFile(const std::string& FileName) {
  TFileStream F(FileName, fmOpenRead);
  LoadFromStream(F);
}

void TWideStrings::LoadFromStream(TStream& Stream) {
  const std::string Bytes = ReadStreamRest(Stream);
  // Units are read low byte first, and an odd last byte is dropped.
  std::u16string Text(Bytes.size() / 2, u'\0');
  for (size_t I = 0; I < Text.size(); ++I)
    Text[I] = static_cast<char16_t>(uint8_t(Bytes[2 * I]) | (uint8_t(Bytes[2 * I + 1]) << 8));
  SetTextStr(Text);
}

void TWideStrings::SetTextStr(const std::u16string& Text) {
  FList.clear();
  size_t B = 0;
  const size_t N = Text.size();
  while (B < N) {
    size_t E = B;
    while (E < N && Text[E] != u'\r' && Text[E] != u'\n') ++E;
    FList.push_back(Text.substr(B, E - B));
    // Steps onto the line feed of a CR LF pair, so that the pair ends one line, not two.
    // "a\r\n\r\nb" gives "a", an empty item and "b"; a line break at the very end adds no item.
    if (E < N && Text[E] == u'\r' && E + 1 < N && Text[E + 1] == u'\n') ++E;
    B = E + 1;
  }
}

}  // namespace vellumo::kvexport

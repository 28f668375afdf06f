#include "export/kvUtils3.h"

#include "platform/rtl/CodePages.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vellumo::kvexport {

std::string FormatNumber(double Value) {
  if (!std::isfinite(Value)) Value = 0;
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, 4);
  std::string S(Buf, R.ptr);
  if (S == "-0.0000") S = "0.0000";
  return S;
}

std::string FloatToTextGeneral(double Value) {
  if (!std::isfinite(Value)) Value = 0;
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::general, 15);
  std::string S(Buf, R.ptr);
  if (S == "-0") S = "0";
  return S;
}

static std::string Component(int C) {
  char Buf[32];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, C / 255.0, std::chars_format::fixed, 4);
  return std::string(Buf, R.ptr);
}

std::string ColorToPDFRGBText(TColor Color) {
  TColor C = ColorToRGB(Color);
  return Component(GetRValue(C)) + " " + Component(GetGValue(C)) + " " + Component(GetBValue(C));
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
  for (char16_t C : Text)
    for (int Shift = 12; Shift >= 0; Shift -= 4) S += D[(C >> Shift) & 15];
  return S;
}

std::string EscapePDFLiteral(const std::string& Text) {
  std::string S;
  S.reserve(Text.size() + 8);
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
  return S;
}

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

std::string WideToUtf8(const std::u16string& Text) { return vellumo::WideToUtf8(Text); }

std::u16string Utf8ToWide(const std::string& Text) {
  std::u16string W;
  W.reserve(Text.size());
  size_t I = 0;
  while (I < Text.size()) {
    unsigned char C = Text[I];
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
  uint16_t A = ReadByte();
  return static_cast<uint16_t>((A << 8) | ReadByte());
}

uint32_t TkvExtMemStream::ReadULong() {
  uint32_t A = ReadUShort();
  return (A << 16) | ReadUShort();
}

std::string TkvExtMemStream::ReadString(size_t Count) {
  std::string S;
  size_t Avail = FData.size() - FPos;
  if (Count > Avail) {
    FOk = false;
    Count = Avail;
  }
  S.assign(reinterpret_cast<const char*>(FData.data() + FPos), Count);
  FPos += Count;
  return S;
}

void TkvExtMemStream::SkipBytes(int64_t Count) {
  int64_t P = static_cast<int64_t>(FPos) + Count;
  if (P < 0) P = 0;
  if (P > static_cast<int64_t>(FData.size())) P = static_cast<int64_t>(FData.size());
  FPos = static_cast<size_t>(P);
}

void TkvExtMemStream::Put(const uint8_t* P, size_t N) {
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
  if (Count) Put(Data, Count);
}

}  // namespace vellumo::kvexport

// Small helpers shared by the export engine and its PDF writer: number and colour texts
// that never depend on the process locale, hex texts, PDF literal escaping, unit factors
// and a big-endian memory stream for font programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"

#include "platform/graphics/Graphics.h"

namespace vellumo::kvexport {

// The screen resolution every pixel-point conversion of the engine uses.
constexpr int32_t EngineScreenDPI = 96;

// Fixed point with exactly four decimals and "." as separator: 12.5 -> "12.5000".
std::string FormatNumber(double Value);
// The same text appended to Out, for content written a number at a time.
void AppendNumber(std::string& Out, double Value);
// The shortest general form (up to 15 significant digits), "." as separator: 722.5, -212.
std::string FloatToTextGeneral(double Value);
// Colour as three numbers red, green, blue (value / 255, four decimals) separated by blanks.
std::string ColorToPDFRGBText(TColor Color);
// Colour as six upper-case hex digits red, green, blue.
std::string ColorToHexRGB(TColor Color);
// Two upper-case hex digits per byte.
std::string BytesToHexText(const std::string& Bytes);
// Four upper-case hex digits per UTF-16 code unit.
std::string WideToHexText(const std::u16string& Text);
// Text for a PDF literal string: \b \f \n \r escaped, "(", ")" and "\" preceded by "\",
// a tab replaced by blanks up to the next multiple of eight columns.
std::string EscapePDFLiteral(const std::string& Text);
// The same text appended to Out (columns counted from the start of Text).
void AppendEscapedPDFLiteral(std::string& Out, std::string_view Text);
std::string RemoveTrailingLineBreak(const std::string& Text);
// Rounding of the engine: halves go to the even neighbour.
double RoundHalfEven(double Value);

double DegreesToRadians(double Value);
double RadiansToDegrees(double Value);
double PixelsToPoints(double Value);
double PointsToPixels(double Value);

// UTF-16 to UTF-8 and back (invalid units become U+FFFD).
std::string WideToUtf8(const std::u16string& Text);
std::u16string Utf8ToWide(const std::string& Text);

// A memory stream with big-endian typed reads and writes. Reads past the end yield zero
// bytes and clear Ok(), so a parser never reads outside its data.
class TkvExtMemStream {
 public:
  TkvExtMemStream() = default;
  explicit TkvExtMemStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}

  const std::vector<uint8_t>& Data() const { return FData; }
  std::vector<uint8_t>& Data() { return FData; }
  size_t Size() const { return FData.size(); }
  size_t Position() const { return FPos; }
  void SetPosition(size_t Pos) { FPos = Pos > FData.size() ? FData.size() : Pos; }
  bool Ok() const { return FOk; }
  void Clear() {
    FData.clear();
    FPos = 0;
    FOk = true;
    FPadSize = 0;
  }

  // Appends zero bytes at the end until the size is a multiple of four.
  void PadTo4Bytes();
  int64_t PadSize() const { return FPadSize; }

  uint8_t ReadByte();
  int16_t ReadShort() { return static_cast<int16_t>(ReadUShort()); }
  uint16_t ReadUShort();
  int32_t ReadLong() { return static_cast<int32_t>(ReadULong()); }
  uint32_t ReadULong();
  std::string ReadString(size_t Count);
  void SkipBytes(int64_t Count);

  void WriteByte(uint8_t V);
  void WriteShort(int16_t V) { WriteUShort(static_cast<uint16_t>(V)); }
  void WriteUShort(uint16_t V);
  void WriteLong(int32_t V) { WriteULong(static_cast<uint32_t>(V)); }
  void WriteULong(uint32_t V);
  void WriteString(const std::string& S);
  void WriteBytes(const uint8_t* Data, size_t Count);

 private:
  void Put(const uint8_t* P, size_t N);
  std::vector<uint8_t> FData;
  size_t FPos = 0;
  bool FOk = true;
  int64_t FPadSize = 0;
};

// A list of wide strings (the font code's name lists). Indexes outside the list are
// ignored by the changing operations and give an empty string when read.
class TWideStrings {
 public:
  int32_t Add(const std::u16string& S);
  // 0 <= Index <= Count(): the strings from Index on move one place up.
  void Insert(int32_t Index, const std::u16string& S);
  void Delete(int32_t Index);
  std::u16string Get(int32_t Index) const;
  // Replaces the string at Index; Index = Count() appends.
  void Put(int32_t Index, const std::u16string& S);
  int32_t IndexOf(const std::u16string& S) const;
  // Compared without regard to case (simple case folding of the basic plane).
  int32_t IndexOfIgnoreCase(const std::u16string& S) const;
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  void Clear() { FList.clear(); }
  // The rest of the stream (or the file) as UTF-16 little-endian text, one string a line.
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(TStream& Stream);
  // Clears the list and adds one string per line (lines end at CR, LF or CR LF).
  void SetTextStr(const std::u16string& Text);

 private:
  std::vector<std::u16string> FList;
};

}  // namespace vellumo::kvexport

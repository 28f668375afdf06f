// Free routines that turn numbers, colours, dates and text into PDF syntax and
// back. Numbers always use "." as the decimal separator: they are formatted
// and parsed without the process locale, so there is no global state and no
// lock, and any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvObject;

// ---- numbers ----

// Float format kinds of PDFFloatToStrF.
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// "0.######": up to six decimals, no trailing zeros, no exponent ("0.5", "2").
std::string PDFFloatToStr(double Value);
// Fixed notation, precision 18, four decimals ("1.5000").
std::string PDFFloatToFixed(double Value);
// Format kind with Precision significant digits (1..18) and Digits decimals
// (ffFixed, ffNumber, ffCurrency) or minimum exponent digits (ffGeneral,
// ffExponent, 0..4). ffNumber groups thousands with ","; ffCurrency is laid
// out as ffFixed (no currency sign).
std::string PDFFloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits);
// Text to real with "." as separator (surrounding blanks allowed); raises
// EConvertError for anything else.
double PDFStrToFloat(const std::string& Text);
// Text to 32-bit integer (decimal, or hex after "$" or "0x"); 0 on any error.
int32_t PDFStrToInt(const std::string& Text);
// Whole Text as a signed 32-bit integer; false when it is not one.
bool TryPDFStrToInt(const std::string& Text, int32_t& Value);
std::string PDFIntToStr(int64_t Value);
// Two hex digits as a colour component: the byte / 255, four decimals.
std::string HexByteToPDFComponent(const std::string& HexByte);
// "R G B" components, each as HexByteToPDFComponent ("1.0000 0.0000 0.5020").
std::string ColorToPDFRGBText(uint8_t Red, uint8_t Green, uint8_t Blue);
// Degrees in 0..359.
int32_t NormalizeAngle(int32_t Degrees);

// ---- text strings ----

// Resolves the escapes of a literal string body.
std::string UnescapePDFString(const std::string& Text);
// A PDF text string (literal or hex, with or without delimiters) as UTF-16:
// UTF-16BE behind a leading FE FF mark, hex text starting "FEFF", else
// PDFDocEncoding.
std::u16string PDFTextToWide(const std::string& Text);
// Big-endian 16-bit code units; a leading FE FF mark is dropped; an odd last
// byte becomes a character of its own value.
std::u16string UTF16BEToWide(const std::string& Bytes);
// One PDFDocEncoding byte as UTF-16.
char16_t PDFDocEncodingToWide(uint8_t C);
std::u16string HexTextToWide(const std::string& Hex);
std::u16string HexToWideText(const std::string& Hex);
std::string HexToAnsiText(const std::string& Hex);
std::string HexTextToAnsi(const std::string& Hex);
// "FEFF" and four upper-case hex digits per UTF-16 code unit.
std::string WideToUTF16BEHex(const std::u16string& Text);
std::string AnsiToHex(const std::string& Text);
std::string BufferToHex(const void* Buffer, int32_t Count);
// Hex digits in pairs, non-hex characters skipped, a final unpaired digit ignored.
std::vector<uint8_t> HexTextToBytes(const std::string& Hex);
// One byte from hex text; false when the text is empty, not all hex digits or above FF.
bool HexTextToByte(const std::string& Text, uint8_t& Value);
// True when every character is a hex digit (true for empty text).
bool IsHexText(const std::string& Text);
// Up to three octal digits as a byte (the value modulo 256); 0 when not all octal.
uint8_t OctalTextToByte(const std::string& Text);
bool IsOctalText(const std::string& Text);
// 0, 9, 10, 12, 13 and 32; false outside 0..255.
bool IsPDFWhiteSpace(int32_t Code);
// From the 1-based Start: skips 0, TAB, LF, CR and space, then returns the
// characters up to the next 0, TAB, LF or CR.
std::string ExtractLineFrom(const std::string& Text, int32_t Start);
// Replaces Pattern, looking again from the leftmost possible place after each
// replacement, so that occurrences a replacement creates are replaced too.
// When Replacement contains Pattern, every original occurrence is replaced once.
std::string ReplaceAllText(const std::string& Text, const std::string& Pattern,
                           const std::string& Replacement);

// ---- dates ----

// Year, month, day, hour, minute, second; the seventh field is not touched.
struct TkvDateRecord {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Reserved = 0;
};

// Reads a PDF date ("D:YYYYMMDDHHmmSS" and any prefix of it, time zone
// ignored). Without "D:" the record is left untouched. Otherwise every field
// is set: what the text gives (reading stops at a time-zone mark), the rest
// their earliest value (year 0, month and day 1, time 0); out-of-range months
// and days become 1, hours, minutes and seconds 0. Digit pairs that are not
// numbers read as 0.
void ParsePDFDate(const std::string& Text, TkvDateRecord& Date);
// "D:" + year as is + month, day, hour, minute, second as two digits each.
std::string FormatPDFDate(const TkvDateRecord& Date);

// ---- streams and others ----

// 1-based offset of Text in Stream counted from StartOffset, 0 when absent.
// Before a text beginning with "e", a preceding LF (and a CR before it) is
// counted off, so that result - 1 is the length of the data before the end of
// line. The stream is left at its end.
int64_t FindTextInStream(TStream& Stream, const std::u16string& Text, int64_t StartOffset);
// 1-based offset of the first ">" in the stream's data, 0 when none.
int64_t FindGreaterThanInStream(TMemoryStream& Stream);
// MurmurHash2 (32-bit) of every byte of Stream from offset 0; the position is kept.
uint32_t HashStreamContent(TStream& Stream, uint32_t Seed);

// Clears the variable, then frees the object it held.
template <class T>
void FreeObjectAndNil(T*& Obj) {
  T* o = Obj;
  Obj = nullptr;
  delete o;
}

// "Subject [0A1B]": the subject (less the character in front of "[") and the
// serial bytes from upper-case hex digit pairs. Text not ending in "]" is all subject.
std::pair<std::string, std::vector<uint8_t>> SplitSubjectAndSerial(const std::string& Text);

// The kit's diagnostic log hook: does nothing.
inline void WriteLogMessage(TkvObject* /*Logger*/, const std::string& /*Message*/) {}

}  // namespace vellumo

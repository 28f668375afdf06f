/*
 * Converts measurement units, parses page ranges, spells numbers and reads or writes hexadecimal
 * text for the conversion framework, along with small string, font, colour and float routines.
 * Text positions count from 1, as callers pass and receive them, and are shifted to zero-based
 * indexes inside. Routines with bad input return a neutral value such as an empty text, 0 or -1,
 * but a bad page range throws. Float formatting splits a value into digits and a decimal exponent,
 * then lays these out by format. Several PDF texts are handed straight to the export engine. Apart
 * from constant tables, only the installed font list outlives a call.
 */
#include "convert/core/framework/kvUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "export/kvUtils3.h"
#include "pdf/components/kvCstPDFDoc.h"
#include "platform/fonts/Fonts.h"
#include "platform/rtl/CharCase.h"

namespace vellumo::kvconv {

namespace {

// How many of the unit make one inch, the common measure through which ConvertUnit goes.
long double PerInch(TkvMeasurementUnit U) {
  switch (U) {
    case muPixels:
      return 96.0L;
    case muPoints:
      return 72.0L;
    case muInches:
      return 1.0L;
    case muMM:
      return 25.4L;
    case muTwips:
      return 1440.0L;
    case muEMU:
      return 914400.0L;
  }
  // Reached only for a value outside the enumeration, which then counts as inches.
  return 1.0L;
}

// Gives 0 to 15, or -1 for a character that is no hex digit, so callers must test the sign before
// using it as a number.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Widens char by char without decoding, so it suits only 7-bit text; the callers here pass digits
// and English words.
std::u16string Ascii(const std::string& S) { return std::u16string(S.begin(), S.end()); }

}  // namespace

TkvRGBColor MakeRGBColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return TkvRGBColor{Red, Green, Blue};
}

bool SameRGBColor(const TkvRGBColor& A, const TkvRGBColor& B) {
  return A.Red == B.Red && A.Green == B.Green && A.Blue == B.Blue;
}

long double ConvertUnit(long double Value, TkvMeasurementUnit FromUnit, TkvMeasurementUnit ToUnit) {
  // Returning early keeps the value exact, since dividing and multiplying back could round it.
  if (FromUnit == ToUnit) return Value;
  // 36 points to pixels: 36 / 72 is half an inch, times 96 is 48.
  return Value / PerInch(FromUnit) * PerInch(ToUnit);
}

double ConvertFromPoints(TkvMeasurementUnit Unit, double Value) {
  switch (Unit) {
    case muPixels:
      return Value * (96.0 / 72.0);
    case muInches:
      return Value / 72.0;
    case muMM:
      return Value / (72.0 / 25.4);
    case muTwips:
      // A twip is a twentieth of a point, so 3 points give 60.
      return Value / 0.05;
    case muPoints:
    // EMU come back as points here; ConvertUnit is the routine that does scale to EMU.
    case muEMU:
      return Value;
  }
  return Value;
}

double PointsToScreenPixels(double Value) { return Value * 96.0 / 72.0; }

void ParsePageRangeText(const std::string& Text, int32_t PageCount, TkvPageRange& Pages) {
  // The document component's range code, in this framework's dialect: blanks separate
  // items as commas do, order and repetitions stay, one message for every fault.
  const std::string Range = Text.empty() ? "1-" + std::to_string(PageCount) : Text;
  // Collected apart from Pages, so that a fault in a later item leaves the caller's list as it
  // was.
  TkvPageRange Work;
  for (const std::string& Item : SplitCommaText(Range)) {
    int32_t Bad = 0;
    if (AppendPageRangeItem(Item, PageCount, Work, Bad) != riOk) throw ExInvalidPageError();
  }
  // A page count of 0 leaves no page to name, so no text is valid.
  if (PageCount <= 0) throw ExInvalidPageError();
  // Reached only when every item was accepted; what Pages held before is replaced, not extended.
  Pages = std::move(Work);
}

// The letter comes from the remainder and the repeat count from the quotient: N = 27 gives 27 % 26
// = 1, "b", written 27 / 26 + 1 = 2 times, "bb".
std::u16string NumberToLetters(int32_t N, bool Upper) {
  if (N < 0) return u"";
  const char16_t C = static_cast<char16_t>((Upper ? u'A' : u'a') + N % 26);
  return std::u16string(static_cast<size_t>(N / 26 + 1), C);
}

std::u16string IntToRoman(int32_t N, bool Upper) {
  if (N < 0) return u"";
  // The table below has no step for zero, which would otherwise come out as an empty text.
  if (N == 0) return Upper ? u"N" : u"n";
  // The steps must stay in descending order with the subtractive pairs among them, because the
  // loop takes the largest that fits. 1994 goes M (994 left), CM (94), XC (4), IV. There is no
  // upper limit: 4000 becomes MMMM.
  static const std::pair<int32_t, const char*> kSteps[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::u16string R;
  for (const auto& [Value, Letters] : kSteps)
    while (N >= Value) {
      for (const char* P = Letters; *P; ++P)
        R += static_cast<char16_t>(Upper ? *P : *P + ('a' - 'A'));
      N -= Value;
    }
  return R;
}

// Takes the last two digits, then the hundreds digit, then two digits each for thousand and lakh.
// 250000 has nothing in its last three digits and leaves 250: 50 gives "fifty thousand", and the 2
// that remains gives "two lakh".
std::u16string NumberToWords(int32_t N) {
  if (N < 0) return u"";
  if (N == 0) return u"Zero";
  // Ten million would need a scale word beyond "lakh": it counts as out of range too.
  if (N >= 10000000) return u" ";
  static const char* kOnes[] = {"",        "one",     "two",       "three",    "four",
                                "five",    "six",     "seven",     "eight",    "nine",
                                "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  // Indexed by the tens digit. Numbers below 20 are taken from kOnes, so only the entries from
  // "twenty" on are read.
  static const char* kTens[] = {"",      "ten",   "twenty",  "thirty", "forty",
                                "fifty", "sixty", "seventy", "eighty", "ninety"};
  // Groups from the right; each is put in front of what is there.
  std::vector<std::string> Groups;
  // An empty group is skipped, so that no double blank appears when the groups are joined.
  auto Front = [&](std::string G) {
    if (!G.empty()) Groups.insert(Groups.begin(), std::move(G));
  };
  int32_t C = N % 100;
  if (C > 0 && C <= 19) {
    Front(kOnes[C]);
  } else if (C >= 20) {
    // "twenty" alone, "twenty-one" with its unit.
    Front(std::string(kTens[C / 10]) + (C % 10 ? std::string("-") + kOnes[C % 10] : ""));
  }
  N /= 100;
  const int32_t H = N % 10;
  if (H > 0) Front(std::string(kOnes[H]) + " hundred");
  N /= 10;
  for (const char* Scale : {"thousand", "lakh"}) {
    if (N <= 0) break;
    // Unlike the last two digits, a group before a scale word joins tens and units with a blank:
    // 21000 is "Twenty one thousand".
    const int32_t G = N % 100;
    if (G > 0 && G < 20)
      Front(std::string(kOnes[G]) + " " + Scale);
    else if (G >= 20)
      Front(std::string(kTens[G / 10]) + (G % 10 ? std::string(" ") + kOnes[G % 10] : "") + " " +
            Scale);
    N /= 100;
  }
  std::string R;
  for (const std::string& G : Groups) R += (R.empty() ? "" : " ") + G;
  // Plain arithmetic on the letter code, which works because each word in the tables starts with a
  // lower-case letter.
  if (!R.empty()) R[0] = static_cast<char>(R[0] - 'a' + 'A');
  return Ascii(R);
}

// Counts from 1 and reports a missing character as -1, where PosFrom reports 0.
int32_t CharPosition(const std::u16string& S, char16_t C) {
  const size_t P = S.find(C);
  return P == std::u16string::npos ? -1 : static_cast<int32_t>(P) + 1;
}

// An empty Sub counts as found at the start, even in an empty S.
int32_t SubTextPosition(const std::u16string& S, const std::u16string& Sub) {
  if (Sub.empty()) return 1;
  if (Sub.size() > S.size()) return -1;
  const size_t P = S.find(Sub);
  return P == std::u16string::npos ? -1 : static_cast<int32_t>(P) + 1;
}

bool ContainsChar(const std::u16string& S, char16_t C) { return S.find(C) != std::u16string::npos; }

int32_t CountChar(const std::u16string& S, char16_t C) {
  return static_cast<int32_t>(std::count(S.begin(), S.end(), C));
}

std::u16string ReplaceFirstText(const std::u16string& S, const std::u16string& Old,
                                const std::u16string& New) {
  // An empty Old would match at index 0 and put New in front; treating it as not found leaves S
  // unchanged.
  const size_t P = Old.empty() ? std::u16string::npos : S.find(Old);
  if (P == std::u16string::npos) return S;
  return S.substr(0, P) + New + S.substr(P + Old.size());
}

std::u16string ReplaceTextIgnoreCase(const std::u16string& S, const std::u16string& Pattern,
                                     const std::u16string& Replacement) {
  if (S.empty() || Pattern.empty()) return S;
  // Upper-casing keeps the length for the characters it maps one to one; where it does
  // not (a character that grows), the plain text is searched instead.
  std::u16string US = WideUpperCase(S), UP = WideUpperCase(Pattern);
  if (US.size() != S.size() || UP.size() != Pattern.size()) {
    US = S;
    UP = Pattern;
  }
  std::u16string R;
  // From and P index both US and S, which is valid only because the check above ensures equal
  // lengths. Matches are found in US but the kept text is copied from S, so its case survives.
  size_t From = 0;
  for (size_t P = US.find(UP); P != std::u16string::npos; P = US.find(UP, From)) {
    R.append(S, From, P - From);
    R += Replacement;
    // The search goes on behind the match in the source, so the replacement is never searched
    // itself and matches do not overlap: "aa" occurs once in "aaa".
    From = P + UP.size();
  }
  R.append(S, From, std::u16string::npos);
  return R;
}

std::u16string ReplaceChar(const std::u16string& S, char16_t Old, char16_t New) {
  std::u16string R = S;
  std::replace(R.begin(), R.end(), Old, New);
  return R;
}

std::u16string CopyChars(const std::u16string& S, int32_t Start, int32_t Count) {
  // Raising Start does not shorten Count: Start -2 with Count 3 still gives the first three
  // characters.
  if (Start < 1) Start = 1;
  if (Count <= 0 || static_cast<size_t>(Start) > S.size()) return u"";
  // substr stops at the end of the text, so a Count that is too large is harmless.
  return S.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(Count));
}

std::u16string LeftText(const std::u16string& S, int32_t Count) {
  return Count <= 0 ? u"" : S.substr(0, static_cast<size_t>(Count));
}

std::u16string RightText(const std::u16string& S, int32_t Count) {
  if (Count <= 0) return u"";
  // Limited to the length first, since the subtraction below is unsigned and would wrap.
  const size_t N = std::min(S.size(), static_cast<size_t>(Count));
  return S.substr(S.size() - N);
}

// Empty pieces are dropped, so the result does not tell how many separators there were: "a,,b,"
// split at the comma gives "a" and "b".
std::vector<std::u16string> SplitByChar(const std::u16string& S, char16_t C) {
  std::vector<std::u16string> R;
  size_t B = 0;
  while (B <= S.size()) {
    size_t E = S.find(C, B);
    if (E == std::u16string::npos) E = S.size();
    if (E > B) R.push_back(S.substr(B, E - B));
    // After the last piece B becomes size + 1, which is what ends the loop.
    B = E + 1;
  }
  return R;
}

int32_t StrToIntOrZero(const std::u16string& S) {
  std::string A;
  for (char16_t C : S) {
    // Anything beyond ASCII makes the whole text 0, as narrowing it to char could turn it into a
    // digit.
    if (C > 0x7F) return 0;
    A += static_cast<char>(C);
  }
  if (A.empty()) return 0;
  try {
    size_t Used = 0;
    // Parsed wider than the result, so that a number outside 32 bits can be recognised and turned
    // into 0. Text without digits, or too large even for this type, throws and ends in the catch.
    long long V = std::stoll(A, &Used, 10);
    // Used must cover the whole text: "12x" and "12 " give 0, while stoll itself skips leading
    // blanks, so " 12" gives 12.
    if (Used != A.size() || V > INT32_MAX || V < INT32_MIN) return 0;
    return static_cast<int32_t>(V);
  } catch (...) {
    return 0;
  }
}

std::u16string IntToTextOrEmpty(int32_t N) { return Ascii(std::to_string(N)); }

// Beyond 16 digits only the low 64 bits remain; the sum is unsigned, so the overflow is well
// defined.
int64_t HexTextToInt(const std::string& S) {
  uint64_t V = 0;
  int Prev = 0;
  for (char C : S) {
    int D = HexDigit(C);
    // A character that is no hex digit repeats the digit before it, or counts as 0 at the start:
    // "1G" reads as 11 hex, 17. Callers that must refuse such text check IsHexText first.
    if (D < 0) D = Prev;
    V = V * 16 + static_cast<uint64_t>(D);
    Prev = D;
  }
  return static_cast<int64_t>(V);
}

// True for an empty text as well; callers that need a digit must test for that themselves.
bool IsHexText(const std::string& S) {
  return std::all_of(S.begin(), S.end(), [](char C) { return HexDigit(C) >= 0; });
}

// Returns 0 on success and -1 with B cleared on a bad character. The length is not checked: an
// empty text succeeds with 0, and of a longer one the last two digits count, so "1FF" gives 255.
int32_t HexPairToByte(const std::string& S, uint8_t& B) {
  if (!IsHexText(S)) {
    B = 0;
    return -1;
  }
  uint32_t V = 0;
  for (char C : S) V = V * 16 + static_cast<uint32_t>(HexDigit(C));
  B = static_cast<uint8_t>(V & 0xFF);
  return 0;
}

std::u16string BigEndianHexToText(const std::string& S) {
  std::u16string R;
  if (S.size() < 4) return R;
  // The first four characters are skipped unseen, as HexToUnicodeText has already recognised them
  // as the mark; at most 999 characters after them are read.
  const std::string Body = S.substr(4, 999);
  size_t P = 0;
  while (P < Body.size()) {
    // A point stands for itself and takes one position, so the groups of four start afresh behind
    // it.
    if (Body[P] == '.') {
      R += u'.';
      ++P;
      continue;
    }
    // An incomplete last group is dropped.
    if (P + 4 > Body.size()) break;
    const std::string Q = Body.substr(P, 4);
    P += 4;
    std::string U = Q;
    for (char& C : U) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    // Marks repeated inside the text produce no character.
    if (U == "FEFF") continue;
    uint32_t V = 0;
    for (char C : Q) V = V * 16 + static_cast<uint32_t>(std::max(0, HexDigit(C)));
    R += static_cast<char16_t>(V);
  }
  return R;
}

std::u16string HexToUnicodeText(const std::string& S) {
  std::string U = S.substr(0, 4);
  for (char& C : U) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  if (U == "FEFF") return BigEndianHexToText(S);
  // An odd count gets a zero in front, so the pairs line up from the right: "ABC" is read as 0A
  // and BC.
  std::string T = S.size() % 2 ? "0" + S : S;
  std::u16string R;
  for (size_t I = 0; I + 1 < T.size(); I += 2) {
    uint8_t B = 0;
    HexPairToByte(T.substr(I, 2), B);
    R += Ascii(std::to_string(B));
  }
  return R;
}

// Other characters are filtered out before pairing, so separators may stand anywhere: "41 42"
// gives "AB". A single digit left at the end is dropped.
std::u16string HexPairsToText(const std::string& S) {
  std::string Digits;
  for (char C : S)
    if (HexDigit(C) >= 0) Digits += C;
  std::u16string R;
  for (size_t I = 0; I + 1 < Digits.size(); I += 2)
    R += static_cast<char16_t>(HexDigit(Digits[I]) * 16 + HexDigit(Digits[I + 1]));
  return R;
}

std::string DateTimeToW3CText(TDateTime DateTime) {
  const TDateTimeParts P = DecodeDateTime(DateTime);
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%d-%02d-%02dT%02d:%02d:%02dZ", P.Year, P.Month, P.Day, P.Hour,
                P.Minute, P.Second);
  return Buf;
}

std::vector<uint8_t> GetFontCharsets(const std::string& FaceName) {
  static const uint8_t kKept[] = {0,   2,   77,  128, 129, 130, 134, 136, 161,
                                  162, 163, 177, 178, 186, 204, 222, 238, 255};
  std::vector<uint8_t> R;
  // The qualification matters: the bare name would find this very function and recurse. The
  // platform's order is kept, while charsets outside kKept and repeated ones are left out.
  for (uint8_t C : vellumo::GetFontCharsets(FaceName.substr(0, 31)))
    if (std::find(std::begin(kKept), std::end(kKept), C) != std::end(kKept) &&
        std::find(R.begin(), R.end(), C) == R.end())
      R.push_back(C);
  return R;
}

const std::vector<std::string>& GetInstalledFontNameMap() {
  // Filled on the first call and kept until the program ends, so a font installed later does not
  // appear.
  static const std::vector<std::string> Map = [] {
    std::vector<std::string> M;
    for (const std::string& Family : InstalledFontFamilies()) {
      std::string Key;
      for (char C : Family)
        if (C != ' ') Key += C;
      M.push_back(Key + "=" + Family);
    }
    return M;
  }();
  return Map;
}

std::string AnsiTextToHex(const std::string& S) { return kvexport::BytesToHexText(S); }
std::string UnicodeTextToHex(const std::u16string& S) { return kvexport::WideToHexText(S); }

std::string HexByteToUnitText(const std::string& Hex) {
  // The explicit test for empty is needed because IsHexText accepts it. Bad text counts as 0; "80"
  // is 128, and 128 / 255 is about 0.5.
  const double V = IsHexText(Hex) && !Hex.empty() ? static_cast<double>(HexTextToInt(Hex)) : 0.0;
  return kvexport::FormatNumber(V / 255.0);
}

std::string ColorToPDFRGBText(TColor Color) { return kvexport::ColorToPDFRGBText(Color); }
std::string ColorToHexRGB(TColor Color) { return kvexport::ColorToHexRGB(Color); }
std::string EscapePDFLiteral(const std::string& S) { return kvexport::EscapePDFLiteral(S); }

std::u16string RightChars(const std::u16string& S, int32_t Count) { return RightText(S, Count); }
std::u16string MidChars(const std::u16string& S, int32_t Index, int32_t Count) {
  return CopyChars(S, Index, Count);
}

// Offset says where the search starts, but the result still counts from the start of S. No match,
// an empty Sub and an Offset below 1 all give 0.
int32_t PosFrom(const std::u16string& Sub, const std::u16string& S, int32_t Offset) {
  if (Offset < 1 || Sub.empty()) return 0;
  const size_t P = S.find(Sub, static_cast<size_t>(Offset - 1));
  return P == std::u16string::npos ? 0 : static_cast<int32_t>(P) + 1;
}

int32_t IfThenInteger(bool Flag, int32_t A, int32_t B) { return Flag ? A : B; }
double PixelsToPoints(double X) { return X / ScreenPixelsPerInch * 72.0; }
double PointsToPixels(double X) { return X * ScreenPixelsPerPoint; }
std::string FloatToTextWithPoint(double X) { return kvexport::FloatToTextGeneral(X); }

namespace {

// "E+xxx" / "E-xxx" with at least MinDigits digits (none: "E" and the sign only when
// negative, as the general format writes it).
std::string ExponentText(int32_t E, int32_t MinDigits, bool AlwaysSign) {
  // Exponent 5 with three digits and a forced sign becomes "E+005"; with no minimum and no forced
  // sign it is "E5".
  std::string D = std::to_string(E < 0 ? -E : E);
  while (static_cast<int32_t>(D.size()) < MinDigits) D.insert(D.begin(), '0');
  return std::string("E") + (E < 0 ? "-" : (AlwaysSign ? "+" : "")) + D;
}

// Mantissa digits and decimal exponent of |X| rounded to Precision significant digits.
void SignificantDigits(double X, int32_t Precision, std::string& Digits, int32_t& Exponent) {
  char Buf[64];
  // One digit stands before the point, hence Precision - 1 decimals. 1234.5 at Precision 3 prints
  // as 1.23e+03, giving the digits "123" and exponent 3. X must be finite, because NaN and
  // infinity print without an exponent to find.
  std::snprintf(Buf, sizeof Buf, "%.*e", Precision - 1, std::fabs(X));
  const std::string S(Buf);
  const size_t E = S.find('e');
  Digits.clear();
  for (size_t I = 0; I < E; ++I)
    if (S[I] != '.') Digits += S[I];
  Exponent = std::atoi(S.c_str() + E + 1);
}

std::string GroupThousands(const std::string& IntPart) {
  std::string R;
  const size_t N = IntPart.size();
  for (size_t I = 0; I < N; ++I) {
    // A comma goes where the digits still to come are a multiple of three: of seven digits, before
    // the second and the fifth. A sign would be counted as a digit, so it has to be added
    // afterwards.
    if (I > 0 && (N - I) % 3 == 0) R += ',';
    R += IntPart[I];
  }
  return R;
}

}  // namespace

std::string FloatToTextFWithPoint(double X, TkvFloatFormat Format, int32_t Precision,
                                  int32_t Digits) {
  if (std::isnan(X)) return "NAN";
  if (std::isinf(X)) return X < 0 ? "-INF" : "INF";
  // The lower bound keeps Precision - 1 from going negative, and guarantees M at least one digit.
  Precision = std::clamp<int32_t>(Precision, 1, 18);
  // Negative zero gets no sign.
  const std::string Sign = std::signbit(X) && X != 0 ? "-" : "";
  std::string M;
  int32_t E = 0;
  SignificantDigits(X, Precision, M, E);
  const bool Zero = X == 0;
  auto ExponentForm = [&](int32_t ExpDigits, bool AlwaysSign, bool Trim) {
    std::string Frac = M.substr(1);
    if (Trim)
      while (!Frac.empty() && Frac.back() == '0') Frac.pop_back();
    return Sign + M.substr(0, 1) + (Frac.empty() ? "" : "." + Frac) +
           ExponentText(Zero ? 0 : E, ExpDigits, AlwaysSign);
  };
  switch (Format) {
    case ffExponent:
      return ExponentForm(std::clamp<int32_t>(Digits, 0, 4), true, false);
    case ffGeneral: {
      if (Zero) return "0";
      // E is the power of ten of the first digit, so 0.00001 (E = -5) is still written out and
      // 0.000001 takes the exponent form.
      if (E >= Precision || E < -5)
        return ExponentForm(std::clamp<int32_t>(Digits, 0, 4), false, true);
      std::string R;
      if (E < 0) {
        // With E = -3 two zeros follow the point before the digits: 0.00125 from "125".
        R = "0." + std::string(static_cast<size_t>(-E - 1), '0') + M;
      } else {
        // The check above ensures E < Precision, so M holds enough digits for the whole integer
        // part.
        R = M.substr(0, static_cast<size_t>(E) + 1);
        if (static_cast<size_t>(E) + 1 < M.size()) R += "." + M.substr(static_cast<size_t>(E) + 1);
      }
      // Zeros are trimmed only behind a point; without this test 100 would shrink to 1.
      if (R.find('.') != std::string::npos) {
        while (R.back() == '0') R.pop_back();
        if (R.back() == '.') R.pop_back();
      }
      return Sign + R;
    }
    case ffFixed:
    case ffNumber: {
      // E is one less than the count of integer digits: at Precision 2, 12 stays fixed and 123
      // goes to the exponent form. This also keeps the integer part below within 18 digits, so Buf
      // is ample.
      if (!Zero && E >= Precision) return ExponentForm(3, true, false);
      Digits = std::clamp<int32_t>(Digits, 0, 18);
      // Round to the significant digits first, then to the decimals asked for.
      const double Rounded =
          Zero ? 0.0 : std::stod(M.substr(0, 1) + "." + M.substr(1) + "e" + std::to_string(E));
      char Buf[400];
      std::snprintf(Buf, sizeof Buf, "%.*f", Digits, Rounded);
      std::string R(Buf);
      if (Format == ffNumber) {
        // With Digits 0 there is no point, and the whole text is grouped.
        const size_t Dot = R.find('.');
        R = GroupThousands(R.substr(0, Dot)) + (Dot == std::string::npos ? "" : R.substr(Dot));
      }
      // Judged on the rounded text, so that -0.004 with two decimals reads "0.00" and not "-0.00".
      bool AllZero = R.find_first_not_of("0.,") == std::string::npos;
      return (AllZero ? "" : Sign) + R;
    }
  }
  return FloatToTextWithPoint(X);
}

double DegreesToRadians(double X) { return X * M_PI / 180.0; }
double RadiansToDegrees(double X) { return X * 180.0 / M_PI; }

bool IsHexDigitText(const std::string& S) { return IsHexText(S); }
int32_t HexToByte(const std::string& S, uint8_t& B) { return HexPairToByte(S, B); }

void ResolveSystemColor(TColor& Color) {
  // Compared as unsigned, since the high bit would make a signed colour negative. Colours below
  // 0x80000000 stay untouched.
  if (static_cast<uint32_t>(Color) >= 0xFF000000u || (static_cast<uint32_t>(Color) & 0x80000000u))
    Color = ColorToRGB(Color);
}

TSize GetTextExtentInFont(const std::u16string& S, const TFont& Font) {
  // The one-pixel bitmap only provides a canvas to measure with; nothing is drawn on it.
  TBitmap Screen(1, 1);
  TCanvas C(Screen);
  C.Font() = Font;
  return C.TextExtent(S);
}

TkvRectOfReals MakeRectOfReals(double Left, double Top, double Right, double Bottom) {
  return TkvRectOfReals{Left, Top, Right, Bottom};
}

// Scales the edges about the origin, so the position moves along with the size: 10 to 20 at factor
// 2 becomes 20 to 40.
TkvRectOfReals ScaleRectOfReals(const TkvRectOfReals& R, double Factor) {
  return TkvRectOfReals{R.Left * Factor, R.Top * Factor, R.Right * Factor, R.Bottom * Factor};
}

}  // namespace vellumo::kvconv

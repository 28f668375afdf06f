/*
 * Converts lengths between units, searches and replaces text, and passes text measurement to an
 * installed function. Both unit factors end in UnitsPerInch, and the two PosFrom overloads share
 * one template. Case-blind replacement searches uppercase copies but builds its result from the
 * original text. The only shared state is the measurer pointer, so SetTextMeasurer has to run
 * before GetTextSize can give real sizes.
 */
#include "pdf/core/util/kvPDFUtils.h"

#include <algorithm>
#include <atomic>

#include "pdf/core/util/kvMethods.h"
#include "pdf/core/util/kvMultiMonitorAwareness.h"

namespace vellumo {

namespace {

double UnitsPerInch(int32_t Dpi, TkvLengthUnit U) {
  switch (U) {
    case luPixels:
      return Dpi;
    case luPoints:
      return 72;
    case luInches:
      return 1;
    case luMillimetres:
      return 25.4;
    case luTwips:
      return 1440;
  }
  return 1;
}

std::atomic<TkvTextMeasurer> GTextMeasurer{nullptr};

// Maps one code unit to exactly one code unit by range, without the locale. The exceptions are
// characters whose capital is not at the usual distance, or which have none in the range: 0xF7 is
// the division sign, and 0xFF has its capital at 0x178.
char16_t UpperChar(char16_t C) {
  if (C >= u'a' && C <= u'z') return C - 32;
  if (C < 0xE0) return C;
  if (C <= 0xFE) return C == 0xF7 ? C : C - 32;
  if (C == 0xFF) return 0x178;
  if (C >= 0x100 && C <= 0x17F) {
    // Latin Extended-A pairs capital/small, the small one odd, apart from two runs.
    bool shifted = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
    if (C == 0x131 || C == 0x138 || C == 0x149 || C == 0x17F) return C;
    // In the shifted runs the small letter is even, so 0x13A gives 0x139; elsewhere it is odd, so
    // 0x101 gives 0x100.
    if (shifted ? (C % 2 == 0) : (C % 2 == 1)) return C - 1;
    return C;
  }
  if (C >= 0x3B1 && C <= 0x3C9 && C != 0x3C2) return C - 32;  // Greek
  if (C >= 0x430 && C <= 0x44F) return C - 32;                // Cyrillic
  if (C >= 0x450 && C <= 0x45F) return C - 80;
  return C;
}

std::u16string Upper(const std::u16string& S) {
  std::u16string r(S);
  for (auto& c : r) c = UpperChar(c);
  return r;
}

template <class Str>
int32_t PosFromImpl(const Str& SubStr, const Str& S, int32_t Start) {
  // The size test must come first: the subtraction below is unsigned and would wrap for a SubStr
  // longer than S. Searching "b" in "abcb" from 3 starts at offset 2, finds offset 3 and returns
  // 4.
  if (SubStr.empty() || SubStr.size() > S.size()) return 0;
  if (Start < 1) Start = 1;
  size_t from = static_cast<size_t>(Start) - 1;
  if (from > S.size() - SubStr.size()) return 0;
  size_t p = S.find(SubStr, from);
  return p == Str::npos ? 0 : static_cast<int32_t>(p) + 1;
}

}  // namespace

double UnitFactorAt(int32_t Dpi, TkvLengthUnit From, TkvLengthUnit To) {
  if (Dpi <= 0) Dpi = ScreenPixelsPerInch;
  if (From == To) return 1;
  // Pixels to points at 96 dpi is 72 / 96 = 0.75.
  return UnitsPerInch(Dpi, To) / UnitsPerInch(Dpi, From);
}

double UnitFactor(TkvLengthUnit From, TkvLengthUnit To) {
  return UnitFactorAt(GetScreenDPI(), From, To);
}

double PointsToPixels(double X) { return X * (GetScreenDPI() / 72.0); }

double PixelsToPoints(double X) { return X / GetScreenDPI() * 72; }

bool TryStrToIntValue(const std::string& Text, int32_t& Value) {
  return TryPDFStrToInt(Text, Value);
}

bool TryStrToIntValue(const std::u16string& Text, int32_t& Value) {
  std::string narrow;
  narrow.reserve(Text.size());
  for (char16_t c : Text) {
    if (c > 0x7F) return false;  // no digit, sign or blank outside ASCII
    narrow.push_back(static_cast<char>(c));
  }
  return TryPDFStrToInt(narrow, Value);
}

int32_t PosFrom(const std::u16string& SubStr, const std::u16string& S, int32_t Start) {
  return PosFromImpl(SubStr, S, Start);
}

int32_t PosFrom(const std::string& SubStr, const std::string& S, int32_t Start) {
  return PosFromImpl(SubStr, S, Start);
}

std::u16string ReplaceTextIgnoreCase(const std::u16string& S, const std::u16string& OldPattern,
                                     const std::u16string& NewPattern) {
  if (S.empty() || OldPattern.empty()) return S;
  // Upper keeps the length, so an offset found in upperS is valid in S, and unmatched stretches
  // keep their case.
  const std::u16string upperS = Upper(S), upperOld = Upper(OldPattern);
  std::u16string out;
  out.reserve(S.size());
  size_t pos = 0;
  for (size_t f; (f = upperS.find(upperOld, pos)) != std::u16string::npos;
       pos = f + OldPattern.size())
    out.append(S, pos, f - pos).append(NewPattern);
  return out.append(S, pos);
}

void SetTextMeasurer(TkvTextMeasurer Measurer) { GTextMeasurer.store(Measurer); }

TTextSize GetTextSize(const std::u16string& Text, const TFontDesc& Font) {
  // Loaded once, so the null test and the call use the same pointer.
  TkvTextMeasurer m = GTextMeasurer.load();
  return m ? m(Text, Font) : TTextSize{};
}

TkvRect MakeRect(double Left, double Top, double Right, double Bottom) {
  return TkvRect{Left, Top, Right, Bottom};
}

// The system code page maps every byte to one UTF-16 code unit and back, so
// taking characters through a wide copy is taking bytes.
std::string LeftText(const std::string& S, int32_t N) {
  if (N <= 0) return {};
  return S.substr(0, static_cast<size_t>(N));
}

std::string RightText(const std::string& S, int32_t N) {
  if (N <= 0) return {};
  // Clamped first, since S.size() - n would wrap for an N beyond the length.
  size_t n = std::min(S.size(), static_cast<size_t>(N));
  return S.substr(S.size() - n);
}

}  // namespace vellumo

/*
 * Turns a PDF simple-font dictionary into tables of 256 glyph names, widths and character codes,
 * then answers for text from them one byte at a time. The constructor reads in a fixed order: name
 * and standard metrics, descriptor, encoding, differences, widths, ToUnicode. Later steps lean on
 * earlier ones; widths taken from standard metrics, for instance, are looked up through the
 * finished encoding. GetNextChar serves names and widths straight from the tables and fills the
 * code table on demand through CodeOf. A standard font name, or a known alias of one, brings in
 * built-in metrics; other fonts use their own widths or a substitute face's.
 */
#include "pdf/text/PD8bitFont.h"

#include <algorithm>
#include <string_view>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/text/FontProcessor.h"
#include "pdf/text/PDBuiltInFontMap.h"

namespace vellumo {

namespace {

// A string of nothing but blanks gives an empty result; without the early return, substr would
// throw on the npos start.
std::string Trim(const std::string& S) {
  const size_t A = S.find_first_not_of(" \t\r\n");
  if (A == std::string::npos) return std::string();
  const size_t B = S.find_last_not_of(" \t\r\n");
  return S.substr(A, B - A + 1);
}

void EraseAll(std::string& S, char C) { S.erase(std::remove(S.begin(), S.end(), C), S.end()); }

void EraseFirst(std::string& S, const std::string& What) {
  const size_t P = S.find(What);
  if (P != std::string::npos) S.erase(P, What.size());
}

// ReadWidths computes an index into this list, so the order is fixed: families in groups of four,
// and within a group plain, slanted, bold, bold slanted.
const char* const kSubstitutes[12] = {
    "Courier",     "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Italic",      "Times-Bold",     "Times-BoldItalic"};

}  // namespace

TkvPD8bitFont::TkvPD8bitFont(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                             TkvPDBaseObject* ABaseObject, const std::string& ATag,
                             const std::string& AName, TkvPDFontType AFontType)
    : TkvPDFont(ATag, AName) {
  FParentDoc = AParentDoc;
  FParentElement = AParentElement;
  FBaseObject = ABaseObject;
  FIsChanged = false;
  // Default face name, replaced below when the alias table knows the font.
  FBaseFont = "Arial Unicode MS";
  FFontType = AFontType;

  // The alias table maps other names of the standard fonts to them. A font named by its
  // standard name takes the first alias of the same weight and slant ("Helvetica" becomes
  // "Arial", "Helvetica-Bold" becomes "Arial,Bold"); one with no such alias keeps its name,
  // so "Symbol" stays Symbol rather than turning into a bold alias.
  auto StyleOf = [](const std::string& N) {
    const bool Bold = N.find("Bold") != std::string::npos;
    const bool Slanted =
        N.find("Italic") != std::string::npos || N.find("Oblique") != std::string::npos;
    // Bit 0 is bold and bit 1 slanted, so "Arial,BoldItalic" and "Helvetica-BoldOblique" both give
    // 3 although they word the slant differently.
    return (Bold ? 1 : 0) | (Slanted ? 2 : 0);
  };
  // Key ends as the standard name even where FName takes the alias: "Arial,Bold" stays in FName
  // while Key becomes "Helvetica-Bold", the name the metrics are looked up by.
  std::string Key = Trim(AName);
  for (const TkvStandardAlias& A : kvStandardAliases) {
    if (Key == A.Standard && StyleOf(A.Alias) != StyleOf(A.Standard)) {
      FBaseFont = Key;  // a standard font without an alias of its own style
      continue;
    }
    if (Key == A.Alias || Key == A.Standard) {
      // A standard name found as the target of a styled alias of its own family keeps its
      // name: "Symbol" must not become "Symbol,Bold" (and be drawn bold).
      const std::string_view Alias = A.Alias;
      const bool StyledSelf = Key == A.Standard && Alias.size() > Key.size() &&
                              Alias.compare(0, Key.size(), Key) == 0 && Alias[Key.size()] == ',';
      FName = StyledSelf ? Key : A.Alias;
      FBaseFont = FName;
      Key = A.Standard;
      break;
    }
  }
  std::unique_ptr<TkvBuiltInFont> Metrics;
  if (kvIsStandardFontName(Key)) Metrics = TkvBuiltInFont::MakeBuiltInFont(Key);
  auto TakeMetrics = [&] {
    // The built-in figures are in thousandths of an em; an ascent of 718 becomes 0.718.
    FAscent = Metrics->GetAscent() * 0.001;
    FDescent = Metrics->GetDescent() * 0.001;
    const TkvPDRect& B = Metrics->GetBBox();
    FFontBox = TkvPDRect(B.GetLeft() * 0.001, B.GetTop() * 0.001, B.GetRight() * 0.001,
                         B.GetBottom() * 0.001);
  };
  if (Metrics) {
    TakeMetrics();
  } else {
    // Starting values for a font without built-in metrics. They are set before the descriptor is
    // read, so whatever that assigns wins.
    FAscent = 0.95;
    FDescent = -0.35;
    FFontBox = TkvPDRect(0, 0, 0, 0);
  }

  ReadFontDescriptor(ABaseObject);

  // Without an embedded program the style has to come from the name.
  // "TimesNewRomanPS-BoldItalicMT" is reduced to "TimesNewRomanBoldItalic" and sets both flags.
  // The flags are only ever raised here, so a style already found is kept.
  if (!FEmbeddedFontName.empty() && FFontFileObjNum < 0 &&
      (FFontType == TrueType || FEmbeddingType == etNone)) {
    std::string N = FEmbeddedFontName;
    EraseAll(N, ',');
    EraseAll(N, '+');
    EraseAll(N, '-');
    EraseFirst(N, "PS");
    EraseFirst(N, "MT");
    if (N.find("Bold") != std::string::npos) FIsBold = true;
    if (N.find("Italic") != std::string::npos) FIsItalic = true;
  }
  // A standard font that has its own program takes the built-in ascent, descent and box again,
  // overriding anything the descriptor assigned to them.
  if (Metrics && FFontFileObjNum >= 0) TakeMetrics();

  TkvPDDictionary* D = Dict();
  // The matrix starts as identity and takes up to six numbers from the array, so a short or absent
  // /FontMatrix leaves identity values in the remaining places. Type 3 gets one even under a
  // standard name, because its widths are kept in its own glyph space.
  if (!Metrics || FFontType == Type3) {
    FFontMatrix = std::make_unique<TkvPDMatrix>();
    if (TkvPDBaseObject* M = D ? D->LookUp("FontMatrix") : nullptr; M && M->IsArray()) {
      auto* A = static_cast<TkvPDArray*>(M);
      double V[6] = {1, 0, 0, 1, 0, 0};
      for (int32_t I = 0; I < 6 && I < A->GetLength(); ++I) V[I] = kvNumberOf(A->Get(I));
      *FFontMatrix = TkvPDMatrix(V[0], V[1], V[2], V[3], V[4], V[5]);
    }
  }
  // Both flags test FName after aliasing and must be set before ReadEncoding and CodeOf use them.
  FZapf = FName.find("ZapfDingbats") != std::string::npos;
  FSymbol = FName.find("Symbol") != std::string::npos;
  // The order matters: ReadDifferences patches the encoding chosen here, and ReadWidths may look
  // widths up by the patched names.
  ReadEncoding(Metrics.get());
  ReadDifferences();
  ReadWidths(Metrics.get());
  if (D) ReadToUnicode(D->LookUp("ToUnicode"));
}

// Reads the same dictionary again instead of copying tables, so the copy starts with an empty code
// cache. It passes FOrginalName because FName may already have been replaced by an alias.
std::unique_ptr<TkvPD8bitFont> TkvPD8bitFont::Clone() const {
  return std::make_unique<TkvPD8bitFont>(FParentDoc, FParentElement, FBaseObject, FTag,
                                         FOrginalName, FFontType);
}

// Picks the base table of glyph names. An encoding named by the dictionary wins over the Dingbats
// table, and the defaults further down apply only when neither was chosen. ReadDifferences must
// run afterwards, since this replaces FEncoding as a whole.
void TkvPD8bitFont::ReadEncoding(const TkvBuiltInFont* Metrics) {
  if (Metrics) {
    FEncoding = Metrics->GetDefaultEncoding();
    FEncodingName = Metrics->GetEncodingName();
  }
  FHasEncoding = FHasDifferences = FUsesMacRomanEnc = false;
  TkvEncodingArray W;
  bool Chosen = false;
  if (FZapf) {
    FHasEncoding = true;
    W = kvZapfDingbatsEncoding;
    FEncodingName = "WinAnsiEncoding";
    Chosen = true;
  }
  TkvPDDictionary* D = Dict();
  TkvPDBaseObject* E = D ? D->LookUp("Encoding") : nullptr;
  std::string Tested;
  // /Encoding is either a name or a dictionary with an optional /BaseEncoding. Any name other than
  // the three tested below counts as no choice.
  if (E && E->IsDict()) {
    TkvPDBaseObject* B = static_cast<TkvPDDictionary*>(E)->LookUp("BaseEncoding");
    if (B && B->IsName()) Tested = static_cast<TkvPDName*>(B)->GetValue();
  } else if (E && E->IsName()) {
    Tested = static_cast<TkvPDName*>(E)->GetValue();
  }
  if (Tested == "MacRomanEncoding") {
    W = kvMacRomanEncoding;
    FUsesMacRomanEnc = true;
    FEncodingName = Tested;
  } else if (Tested == "MacExpertEncoding") {
    W = kvMacExpertEncoding;
    FEncodingName = Tested;
  } else if (Tested == "WinAnsiEncoding") {
    W = kvWinAnsiEncoding;
    FEncodingName = Tested;
  }
  if (Tested == "MacRomanEncoding" || Tested == "MacExpertEncoding" ||
      Tested == "WinAnsiEncoding") {
    FHasEncoding = true;
    Chosen = true;
  }
  // Only the first of these defaults sets FHasEncoding. A TrueType font given WinAnsi names here
  // therefore still has its bytes passed through unchanged by CodeOf, unless /Differences raises
  // the flag later.
  if (!Chosen) {
    if (Metrics && FFontFileObjNum < 0) {
      W = Metrics->GetDefaultEncoding();
      FEncodingName = Metrics->GetEncodingName();
      FHasEncoding = true;
    } else if (FFontType == TrueType) {
      W = kvWinAnsiEncoding;
      FEncodingName = "WinAnsiEncoding";
    } else if (!IsSymbolic()) {
      W = kvStandardEncoding;
      FEncodingName = "StandardEncoding";
    }
  }
  FEncoding = W;
}

void TkvPD8bitFont::ReadDifferences() {
  TkvPDDictionary* D = Dict();
  TkvPDBaseObject* E = D ? D->LookUp("Encoding") : nullptr;
  if (!E || !E->IsDict()) return;
  TkvPDBaseObject* Diff = static_cast<TkvPDDictionary*>(E)->LookUp("Differences");
  if (!Diff || !Diff->IsArray()) return;
  FHasEncoding = true;
  FHasDifferences = true;
  // Differences for a Dingbats font are laid over the Dingbats names, even if ReadEncoding had
  // taken a named Latin table.
  if (FZapf) FEncoding = kvZapfDingbatsEncoding;
  FBaseEncoding = std::u16string(FEncodingName.begin(), FEncodingName.end());
  FEncodingName = "CustomEncoding";
  auto* A = static_cast<TkvPDArray*>(Diff);
  // A number sets the position and each name fills it and moves on: [65 /Alpha /Beta 97 /x] sets
  // 65, 66 and 97. Names outside 0 to 255 are dropped but still advance the position.
  int64_t Code = 0;
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    TkvPDBaseObject* O = A->Get(I);
    if (!O) continue;
    if (O->IsInteger()) {
      Code = static_cast<TkvPDInteger*>(O)->GetValue();
    } else if (O->IsName()) {
      if (Code >= 0 && Code <= 255) FEncoding[Code] = static_cast<TkvPDName*>(O)->GetValue();
      ++Code;
    }
  }
}

void TkvPD8bitFont::ReadWidths(const TkvBuiltInFont* Metrics) {
  // Codes that /Widths does not cover, or covers with something other than a number, keep the
  // missing width.
  FWidths.fill(FMissingWidth * 0.001);
  TkvPDDictionary* D = Dict();
  auto Int = [&](const char* Key, int64_t Default) {
    TkvPDBaseObject* O = D ? D->LookUp(Key) : nullptr;
    return O && O->IsInteger() ? static_cast<TkvPDInteger*>(O)->GetValue() : Default;
  };
  int64_t First = Int("FirstChar", 0);
  if (First < 0 || First > 255) First = 0;
  // A font without /LastChar (damaged, but written by some programs) has a
  // width for every entry of /Widths: the array's end bounds the range below.
  int64_t Last = Int("LastChar", -1);
  if (Last < 0 || Last > 255) Last = 255;
  // Type 3 widths stay in glyph space; the other types convert from thousandths of an em.
  const double Scale = FFontType == Type3 ? 1.0 : 0.001;
  TkvPDBaseObject* W = D ? D->LookUp("Widths") : nullptr;
  auto FromMetrics = [&](const TkvBuiltInFont* M) {
    for (int C = 0; C < 256; ++C) {
      const double V = M->GetWidth(FEncoding[C]);
      // A name the standard metrics do not list has no width.
      FWidths[C] = V < 0 ? 0 : V * 0.001;
    }
  };
  if (W && W->IsArray()) {
    auto* A = static_cast<TkvPDArray*>(W);
    // Bit 0 is the fixed-pitch flag. It is assumed first and cleared as soon as a width differs
    // from the first one, so 500, 500, 600 clears it at the third entry.
    FFlags |= 1;
    // A short array pulls the end in: /FirstChar 32 with three widths stops at 34, and an empty
    // array makes the loop run zero times.
    if (A->GetLength() < Last - First + 1) Last = First + A->GetLength() - 1;
    for (int64_t C = First; C <= Last; ++C) {
      TkvPDBaseObject* O = A->Get(static_cast<int32_t>(C - First));
      if (!O || !O->IsNumber()) continue;
      FWidths[C] = kvNumberOf(O) * Scale;
      if (FWidths[C] != FWidths[First]) FFlags &= ~1;
    }
  } else if (Metrics) {
    FromMetrics(Metrics);
  } else {
    // A serif bold font gives 8 + 2 = 10, "Times-Bold". Fixed width is tested first, so a
    // fixed-width serif font is measured as Courier.
    const int Index = (IsFixedWidth() ? 0
                       : IsSerif()    ? 8
                                      : 4) +
                      (IsBold() ? 2 : 0) + (IsItalic() ? 1 : 0);
    if (auto M = TkvBuiltInFont::MakeBuiltInFont(kSubstitutes[Index])) FromMetrics(M.get());
  }
}

void TkvPD8bitFont::GetGlyphName(int32_t Code, std::string& Name) const {
  Name = Code >= 0 && Code < 256 ? FEncoding[Code] : std::string();
}

// Gives the character code for a byte, 0 when there is none. Type 1 and Type 3 fonts go through
// glyph names; the other types use names only under the encoding conditions tested below, and
// otherwise return the byte itself.
int32_t TkvPD8bitFont::CodeOf(uint8_t C) const {
  // Glyph names the lists do not hold ("uni0041", "a.sc") still give their character
  // when the font has no ToUnicode map to say otherwise.
  auto ByName = [&](const std::string& N) {
    int32_t V = GlyphNameToUnicode(N, FZapf);
    if (V == 0 && !FToUnicode) V = GlyphNameToUnicodeByForm(N, FZapf);
    return V;
  };
  int32_t Code = 0;
  if (FFontType == Type1 || FFontType == Type1C || FFontType == Type1COT || FFontType == Type3) {
    if (IsSymbolic() && FEncoding[C].empty()) Code = C;
    if (Code == 0) {
      if (FSymbol && !FHasDifferences)
        Code = C;
      else
        Code = ByName(FEncoding[C]);
      // Type 3 glyphs are often named by their makers ("a65", "g12", "cid3"): a name that
      // gives no character stands for the character of its code, as other readers take it.
      if (Code == 0 && FFontType == Type3 && !FEncoding[C].empty() && FEncoding[C] != ".notdef")
        Code = C;
      // A Symbol font without its own program is addressed by Symbol codes, so the Unicode value
      // is mapped back; a value the table lacks falls back to the byte.
      if (FSymbol && FFontFileObjNum < 0) {
        Code = UnicodeToSymbolCode(static_cast<uint16_t>(Code));
        if (Code == 0) Code = C;
      }
    }
  } else if (FFontType == TrueType && FHasEncoding && FHasDifferences && !IsSymbolic()) {
    Code = ByName(FEncoding[C]);
  } else if (FHasEncoding && !IsSymbolic() && !FSymbol) {
    // With an embedded program the byte itself is the code; without one, the glyph name supplies a
    // Unicode value.
    Code = FEmbeddingType != etNone ? C : ByName(FEncoding[C]);
  } else {
    Code = C;
  }
  return Code;
}

// Index counts from 1. A position outside the string returns 0 with the outputs cleared, yet
// Processed is still 1, so callers must test the return value to stop. Codes are cached with
// kNoCode as the mark for "not worked out", since 0 is a valid answer.
int32_t TkvPD8bitFont::GetNextChar(const std::string& aStr, int32_t Index, int32_t& Processed,
                                   int32_t& Code, std::string& CharName, double& Dx, double& Dy,
                                   double& Ox, double& Oy) {
  Code = 0;
  CharName.clear();
  Dx = Dy = Ox = Oy = 0;
  Processed = 1;
  if (Index < 1 || static_cast<size_t>(Index) > aStr.size()) return 0;
  const uint8_t C = static_cast<uint8_t>(aStr[Index - 1]);
  // The answer for a byte never changes once the font is read: worked out once.
  if (FCodes[C] == kNoCode) FCodes[C] = CodeOf(C);
  Code = FCodes[C];
  // CharName stays empty for TrueType and for symbolic fonts with no name at this code.
  if ((FFontType == Type1 || FFontType == Type1C || FFontType == Type1COT || FFontType == Type3) &&
      !(IsSymbolic() && FEncoding[C].empty()))
    CharName = FEncoding[C];
  Dx = FWidths[C];
  return 1;
}

}  // namespace vellumo

/*
 * Turns the bytes of a CFF font program into a TkvCFFDataLayout for the font handlers to query.
 * TkvCFFFontSet::Read walks the header and the four leading INDEXes, then ParseFont follows the
 * offsets in the first Top DICT to the charstrings, charset, encoding, Private DICTs and FDSelect.
 * Charstrings come first because their count sizes the per-glyph arrays, and the charset precedes
 * the encoding because predefined encodings find glyphs through its keys. INDEX objects stay
 * windows into the font bytes, so the FontSet holds on to the buffer. A charset, encoding or
 * FDSelect cut short keeps what was read, whereas a missing charstring INDEX rejects the font.
 */
#include "pdf/text/fontprog/kvCFFStructures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "pdf/text/fontprog/kvFontTables.h"

namespace vellumo {

namespace {

// The %g format keeps six significant digits and drops trailing zeros: 0.039625 stays "0.039625"
// and 50 becomes "50".
std::string NumberText(double V) {
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%g", V);
  return Buf;
}

// An offset operand as a position inside the data; false when it is not one.
bool OffsetOf(const TkvCFFDictEntry* E, size_t AIndex, size_t ASize, size_t& AOffset) {
  if (!E || AIndex >= E->FOperands.size()) return false;
  double V = E->FOperands[AIndex];
  // The negated comparison also turns away NaN. A value equal to ASize passes, so a reader that
  // seeks there still has to cope with having no bytes left.
  if (!(V >= 0) || V > double(ASize)) return false;
  AOffset = static_cast<size_t>(V);
  return true;
}

}  // namespace

// ---- INDEX ----

TkvCFFIndex TkvCFFIndex::Read(TkvFontView& V) {
  TkvCFFIndex R;
  R.FCount = V.U16();
  // An empty INDEX is its two count bytes alone, without an offset size, so the view already
  // stands behind it.
  if (R.FCount == 0) return R;
  R.FOffSize = V.U8();
  if (R.FOffSize < 1 || R.FOffSize > 4) TkvFontView::Fail();
  // There is one offset more than there are objects, because object i ends where object i + 1
  // begins.
  V.Need(size_t(R.FCount + 1) * R.FOffSize);
  R.FOffset.resize(R.FCount + 1);
  for (auto& O : R.FOffset) O = V.UN(R.FOffSize);
  const uint32_t Last = R.FOffset.back();
  // Offsets count from 1, so the last one is the data length plus 1: offsets 1, 4, 9 describe 8
  // bytes. A last offset of 0 gives no data, and a length beyond the view is cut to what remains.
  const size_t Len = Last >= 1 ? std::min<size_t>(Last - 1, V.Remaining()) : 0;
  R.FData = V.Data() + V.Pos();
  R.FDataSize = Len;
  V.Seek(V.Pos() + Len);
  return R;
}

bool TkvCFFIndex::GetBytes(int32_t i, const uint8_t*& AData, size_t& ASize) const {
  if (i < 0 || uint32_t(i) >= FCount) return false;
  const uint32_t A = FOffset[i], B = FOffset[i + 1];
  // Read looks only at the last offset, so the others are checked here, per object. With offsets
  // 1, 4, 9, object 1 has A = 4 and B = 9: five bytes from FData + 3. B - 1 cannot wrap because B
  // >= A >= 1.
  if (A < 1 || B < A || B - 1 > FDataSize) return false;
  AData = FData + (A - 1);
  ASize = B - A;
  return true;
}

std::vector<uint8_t> TkvCFFIndex::GetBytes1(int32_t i) const {
  const uint8_t* P;
  size_t N;
  if (!GetBytes(i, P, N)) return {};
  return std::vector<uint8_t>(P, P + N);
}

std::string TkvCFFIndex::GetString(int32_t i) const {
  const uint8_t* P;
  size_t N;
  if (!GetBytes(i, P, N)) return {};
  return BytesToString(P, N);
}

// ---- operators ----

int32_t CFFOperatorKey(int32_t AB0, int32_t AB1) {
  // Operators in a DICT are at most 21, so the one-byte keys cannot collide with 120 to 129 or
  // with 1210 and up.
  if (AB0 != 12) return AB0;
  return AB1 <= 9 ? 120 + AB1 : 1200 + AB1;
}

const char* CFFOperatorName(int32_t AKey) {
  for (const auto& D : KCFFDictOperators)
    if (D.Key == AKey) return D.Name;
  return nullptr;
}

int32_t CFFOperatorKeyOf(const std::string& AName) {
  for (const auto& D : KCFFDictOperators)
    if (AName == D.Name) return D.Key;
  return -1;
}

// ---- DICT ----

TkvCFFData TkvCFFData::Read(const uint8_t* AData, size_t ASize) {
  TkvCFFData D;
  // Operands come before their operator, so E gathers them until an operator byte closes the
  // entry. Operands left over at the end of the data are not stored.
  TkvCFFDictEntry E;
  size_t I = 0;
  while (I < ASize) {
    const uint8_t B0 = AData[I++];
    if (B0 <= 21) {
      int32_t B1 = 0;
      if (B0 == 12) {
        if (I >= ASize) break;  // cut off: the entry is dropped
        B1 = AData[I++];
      }
      E.FKey = CFFOperatorKey(B0, B1);
      // An operator the table lacks is still stored, with a null name, and GetEntry passes over
      // it.
      E.FName = CFFOperatorName(E.FKey);
      D.FDictEntries.push_back(std::move(E));
      E = TkvCFFDictEntry();
      continue;
    }
    double V = 0;
    if (B0 >= 32 && B0 <= 246) {
      V = int(B0) - 139;
    } else if (B0 >= 247 && B0 <= 254) {
      if (I >= ASize) break;
      const int B1 = AData[I++];
      // The two-byte forms continue where the one-byte range of -107 to 107 ends: 247 0 is 108,
      // 250 255 is 1131 and 251 0 is -108.
      V = B0 <= 250 ? (int(B0) - 247) * 256 + B1 + 108 : -(int(B0) - 251) * 256 - B1 - 108;
    } else if (B0 == 28) {
      if (ASize - I < 2) break;
      // The cast to 16 bits restores the sign: FF FE becomes -2, not 65534.
      V = static_cast<int16_t>(AData[I] << 8 | AData[I + 1]);
      I += 2;
    } else if (B0 == 29) {
      if (ASize - I < 4) break;
      V = static_cast<int32_t>(uint32_t(AData[I]) << 24 | uint32_t(AData[I + 1]) << 16 |
                               uint32_t(AData[I + 2]) << 8 | AData[I + 3]);
      I += 4;
    } else if (B0 == 30) {
      // A real number is packed as one character per nibble, with F as the end mark: the bytes 0A
      // 5F give "0.5".
      std::string Text;
      bool Done = false;
      while (I < ASize && !Done) {
        const uint8_t B = AData[I++];
        for (int Nib : {B >> 4, B & 15}) {
          if (Nib <= 9)
            Text += char('0' + Nib);
          else if (Nib == 0xA)
            Text += '.';
          else if (Nib == 0xB)
            Text += 'E';
          else if (Nib == 0xC)
            Text += "E-";
          else if (Nib == 0xE)
            Text += '-';
          else if (Nib == 0xF)
            Done = true;
        }
      }
      if (!Done) break;
      double R = 0;
      // from_chars ignores the locale, so the decimal separator is a point whatever the process
      // has set. Text that is no number, or is out of range, counts as 0.
      auto Res = std::from_chars(Text.data(), Text.data() + Text.size(), R);
      V = Res.ec == std::errc() ? R : 0;
    }  // 22..27, 31, 255: the operand 0
    E.FOperands.push_back(V);
  }
  return D;
}

const TkvCFFDictEntry* TkvCFFData::GetEntry(const std::string& AName) const {
  const int32_t Key = CFFOperatorKeyOf(AName);
  if (Key < 0) return nullptr;
  for (auto It = FDictEntries.rbegin(); It != FDictEntries.rend(); ++It)
    if (It->FKey == Key && It->FName) return &*It;
  return nullptr;
}

std::string CFFString(const TkvCFFIndex& AStrings, int32_t ASID) {
  if (ASID < 0) return {};
  if (ASID < KCFFStandardStringCount) return KCFFStandardStrings[ASID];
  // The String INDEX continues the numbering of the standard strings, so the first SID after them
  // is its object 0.
  return AStrings.GetString(ASID - KCFFStandardStringCount);
}

const TkvCFFIndex* TkvCFFDataLayout::LocalSubrsOf(int32_t AGlyph) const {
  if (!IsCID) return &LocalSubrs;
  // A glyph or Font DICT number outside the arrays gives nullptr, so callers must be ready for a
  // glyph without local subroutines.
  if (AGlyph < 0 || size_t(AGlyph) >= FDSelect.size()) return nullptr;
  const size_t Fd = FDSelect[AGlyph];
  return Fd < FDLocalSubrs.size() ? &FDLocalSubrs[Fd] : nullptr;
}

// ---- FontSet ----

bool TkvCFFFontSet::FirstFontIsCID(const uint8_t* AData, size_t ASize) {
  try {
    TkvFontView V(AData, ASize);
    V.U8();
    V.U8();
    const uint8_t HdrSize = V.U8();
    // The header states its own length, so the first INDEX is found through it rather than at a
    // fixed position. The Name INDEX is then read merely to get past it.
    V.Seek(HdrSize);
    TkvCFFIndex::Read(V);
    TkvCFFIndex Top = TkvCFFIndex::Read(V);
    const uint8_t* P;
    size_t N;
    if (!Top.GetBytes(0, P, N)) return false;
    return TkvCFFData::Read(P, N).GetEntry("ROS") != nullptr;
  } catch (const EFontFormatError&) {
    return false;
  }
}

bool TkvCFFFontSet::Read(const TkvFontBytes& AKeep, const uint8_t* AData, size_t ASize,
                         bool AAcceptCID) {
  // FAll and the INDEX members point into AData without owning it; this handle is what ties the
  // buffer's life to the FontSet.
  FKeep = AKeep;
  FAll = TkvFontView(AData, ASize);
  // Cleared before the first check, so a refused or damaged font leaves no layout from an earlier
  // call.
  FListCFFDataLayout.clear();
  try {
    // Works on a copy, leaving FAll as the view that ParseFont copies anew for each absolute
    // offset.
    TkvFontView V = FAll;
    FHeader.FMajor = V.U8();
    FHeader.FMinor = V.U8();
    FHeader.FHdrsize = V.U8();
    FHeader.FOffsize = V.U8();
    if (FHeader.FMajor != 1 || FHeader.FHdrsize < 4 || FHeader.FOffsize > 4) return false;
    V.Seek(FHeader.FHdrsize);
    FNameIndex = TkvCFFIndex::Read(V);
    FTopDictIndex = TkvCFFIndex::Read(V);
    FStringIndex = TkvCFFIndex::Read(V);
    FGlobalsubrindex = TkvCFFIndex::Read(V);
    if (FNameIndex.Count() < 1) return false;
    // Only the first font of a FontSet is used, so only it is read.
    auto L = ParseFont(0, AAcceptCID);
    if (!L) return false;
    // The layout borrows a member of this object, so it must not be used after the FontSet is
    // destroyed or moved.
    L->GlobalSubrs = &FGlobalsubrindex;
    FListCFFDataLayout.push_back(std::move(L));
    return true;
  } catch (const EFontFormatError&) {
    FListCFFDataLayout.clear();
    return false;
  }
}

std::unique_ptr<TkvCFFDataLayout> TkvCFFFontSet::ParseFont(int32_t AIndex, bool AAcceptCID) {
  auto L = std::make_unique<TkvCFFDataLayout>();
  const size_t Size = FAll.Size();
  L->FontName = FNameIndex.GetString(AIndex);
  const uint8_t* TopP = nullptr;
  size_t TopN = 0;
  // On failure TopP and TopN stay null and 0, which reads as an empty DICT; the font is then
  // rejected below for want of charstrings.
  FTopDictIndex.GetBytes(AIndex, TopP, TopN);
  const TkvCFFData Top = TkvCFFData::Read(TopP, TopN);
  L->IsCID = Top.GetEntry("ROS") != nullptr;
  if (L->IsCID && !AAcceptCID) return nullptr;

  // The first operand of an entry, or the given default when the operator is absent or has no
  // operands.
  auto Num = [&](const TkvCFFData& D, const char* Name, double Def) {
    const TkvCFFDictEntry* E = D.GetEntry(Name);
    return E && !E->FOperands.empty() ? E->FOperands[0] : Def;
  };
  // These operators carry a SID rather than text, so the operand is rounded to an integer and
  // looked up as a string.
  auto Text = [&](const char* Name) {
    const TkvCFFDictEntry* E = Top.GetEntry(Name);
    if (!E || E->FOperands.empty()) return std::string();
    return CFFString(FStringIndex, static_cast<int32_t>(std::lround(E->FOperands[0])));
  };
  auto& TP = L->TopDictOfPrimitives;
  for (const char* K : {"version", "Notice", "Copyright", "FullName", "FamilyName", "Weight"})
    TP[K] = Text(K);
  // Booleans are reported as "-1" and "0", as ForceBold is below.
  TP["isFixedPitch"] = Num(Top, "isFixedPitch", 0) != 0 ? "-1" : "0";
  TP["ItalicAngle"] = NumberText(Num(Top, "ItalicAngle", 0));
  // The property keys spell "UnderLine" while the DICT operators spell "Underline"; lookups on
  // either side depend on the exact form.
  TP["UnderLinePosition"] = NumberText(Num(Top, "UnderlinePosition", -100));
  TP["UnderLineThickness"] = NumberText(Num(Top, "UnderlineThickness", 50));
  TP["PaintType"] = NumberText(Num(Top, "PaintType", 0));
  TP["CharstringType"] = NumberText(Num(Top, "CharstringType", 2));
  TP["UniqueID"] = NumberText(Num(Top, "UniqueID", 0));
  TP["StrokeWidth"] = NumberText(Num(Top, "StrokeWidth", 0));
  // With fewer than four operands the layout keeps its initial matrix, a scale of 0.001.
  if (const auto* E = Top.GetEntry("FontMatrix"); E && E->FOperands.size() >= 4)
    L->FontMatrix = E->FOperands;
  if (const auto* E = Top.GetEntry("FontBBox"); E && !E->FOperands.empty())
    L->FontBBox = E->FOperands;
  L->TopDictOfObjects["FontMatrix"] = L->FontMatrix;
  L->TopDictOfObjects["FontBBox"] = L->FontBBox;
  if (const auto* E = Top.GetEntry("XUID")) L->TopDictOfObjects["XUID"] = E->FOperands;

  // CharStrings.
  size_t Off;
  if (!OffsetOf(Top.GetEntry("Charstrings"), 0, Size, Off)) return nullptr;
  {
    TkvFontView V = FAll;
    V.Seek(Off);
    L->CharStrings = TkvCFFIndex::Read(V);
  }
  const int32_t NGlyphs = L->CharStrings.Count();
  if (NGlyphs < 1) return nullptr;

  // Charset: the key of every glyph.
  L->GlyphKeys.assign(NGlyphs, -1);
  L->GlyphKeys[0] = 0;
  const double CharsetOp = Num(Top, "charset", 0);
  // The values 0 to 2 select a predefined charset; they cannot be real offsets, since the header
  // alone takes at least four bytes.
  if (CharsetOp <= 2 && CharsetOp >= 0) {
    const int Kind = static_cast<int>(CharsetOp);
    const int Count = Kind == 0   ? KCFFISOAdobeCharsetCount
                      : Kind == 1 ? KCFFExpertCharsetCount
                                  : KCFFExpertSubsetCharsetCount;
    // Glyph 0 is not listed in the expert tables, hence G - 1. Glyphs past the end of the
    // predefined charset keep -1.
    for (int G = 1; G < NGlyphs && G <= Count; ++G)
      L->GlyphKeys[G] = Kind == 0   ? G
                        : Kind == 1 ? KCFFExpertCharset[G - 1]
                                    : KCFFExpertSubsetCharset[G - 1];
  } else if (OffsetOf(Top.GetEntry("charset"), 0, Size, Off)) {
    try {
      TkvFontView V = FAll;
      V.Seek(Off);
      const uint8_t Format = V.U8();
      int32_t G = 1;
      if (Format == 0) {
        for (; G < NGlyphs; ++G) L->GlyphKeys[G] = V.U16();
      } else if (Format == 1 || Format == 2) {
        while (G < NGlyphs) {
          const int32_t First = V.U16();
          // Left is the number of glyphs after the first one: First 34 and Left 2 at glyph 5 give
          // glyphs 5, 6 and 7 the keys 34, 35 and 36.
          const int32_t Left = Format == 1 ? V.U8() : V.U16();
          for (int32_t J = 0; J <= Left && G < NGlyphs; ++J) L->GlyphKeys[G++] = First + J;
        }
      }
    } catch (const EFontFormatError&) {
      // A charset cut short names the glyphs it reached.
    }
  }
  if (!L->IsCID) {
    L->GlyphNames.resize(NGlyphs);
    L->GlyphByName.reserve(NGlyphs);
  }
  int32_t MaxKey = -1;
  // Glyph 0 has key 0, so MaxKey ends at 0 or more and the array below has at least one element.
  for (int32_t G = 0; G < NGlyphs; ++G) MaxKey = std::max(MaxKey, L->GlyphKeys[G]);
  L->GlyphByKey.assign(size_t(MaxKey + 1), -1);
  for (int32_t G = 0; G < NGlyphs; ++G) {
    const int32_t Key = L->GlyphKeys[G];
    if (Key < 0) continue;
    if (L->GlyphByKey[size_t(Key)] < 0) L->GlyphByKey[size_t(Key)] = G;  // the lower glyph
    if (!L->IsCID) {
      std::string Name = G == 0 ? std::string(".notdef") : CFFString(FStringIndex, Key);
      // A SID without a string still gets a usable name: key 500 becomes "glyph500".
      if (Name.empty()) Name = "glyph" + std::to_string(Key);
      L->GlyphByName.emplace(Name, G);  // a shared name keeps the lower glyph
      L->GlyphNames[G] = std::move(Name);
    }
  }

  // Encoding: code to glyph.
  std::fill(std::begin(L->CodeToGlyph), std::end(L->CodeToGlyph), -1);
  const double EncodingOp = Num(Top, "Encoding", 0);
  if (EncodingOp == 0 || EncodingOp == 1) {
    // The predefined tables map codes to SIDs, with 0 for an unused code. GlyphOfKey turns the SID
    // into a glyph, or -1 when this font lacks it.
    const uint16_t* Table = EncodingOp == 0 ? KCFFStandardEncoding : KCFFExpertEncoding;
    L->EncodingIsStandard = EncodingOp == 0;
    for (int C = 0; C < 256; ++C)
      if (Table[C] != 0) L->CodeToGlyph[C] = L->GlyphOfKey(Table[C]);
  } else if (OffsetOf(Top.GetEntry("Encoding"), 0, Size, Off)) {
    L->EncodingIsStandard = false;
    try {
      TkvFontView V = FAll;
      V.Seek(Off);
      const uint8_t Format = V.U8();
      int32_t G = 1;
      // The low seven bits are the format; the top bit announces a supplement after the main
      // table.
      if ((Format & 0x7F) == 0) {
        const int NCodes = V.U8();
        for (int I = 0; I < NCodes; ++I, ++G) {
          // The code is read even when the glyph number is too high, so that the view ends up at
          // the supplement.
          const uint8_t Code = V.U8();
          if (G < NGlyphs) L->CodeToGlyph[Code] = G;
        }
      } else if ((Format & 0x7F) == 1) {
        const int NRanges = V.U8();
        for (int I = 0; I < NRanges; ++I) {
          const int First = V.U8(), Left = V.U8();
          for (int J = 0; J <= Left; ++J, ++G)
            if (First + J < 256 && G < NGlyphs) L->CodeToGlyph[First + J] = G;
        }
      } else {
        return L;  // an unknown encoding format maps no code
      }
      if (Format & 0x80) {
        const int NSups = V.U8();
        for (int I = 0; I < NSups; ++I) {
          const uint8_t Code = V.U8();
          const int32_t Sid = V.U16();
          // A supplement gives further codes to glyphs that may already have one. It names them by
          // SID, so one glyph can answer to several codes.
          const int32_t Glyph = L->GlyphOfKey(Sid);
          if (Glyph >= 0) L->CodeToGlyph[Code] = Glyph;
        }
      }
    } catch (const EFontFormatError&) {
    }
  }

  // Reads one Private DICT, whose operands are its size and then its offset, and the local
  // subroutines it points to. AKeep also stores the values as font properties, which is done only
  // for fonts that are not CID-keyed, having a single Private DICT.
  auto ReadPrivate = [&](const TkvCFFData& Dict, TkvCFFIndex& ASubrs, bool AKeep) {
    size_t PSize, POff;
    const TkvCFFDictEntry* P = Dict.GetEntry("Private");
    if (!OffsetOf(P, 0, Size, PSize) || !OffsetOf(P, 1, Size, POff)) return;
    const TkvFontView PV = FAll.Sub(POff, PSize);
    const TkvCFFData Priv = TkvCFFData::Read(PV.Data(), PV.Size());
    if (AKeep) {
      for (const char* K : {"BlueValues", "OtherBlues", "FamilyBlues", "FamilyOtherBlues",
                            "StemSnapH", "StemSnapV"})
        if (const auto* E = Priv.GetEntry(K)) L->PrivateDictOfObjects[K] = E->FOperands;
      auto& PP = L->PrivateDictOfPrimitives;
      PP["BlueScale"] = NumberText(Num(Priv, "BlueScale", 0.039625));
      PP["BlueShift"] = NumberText(Num(Priv, "BlueShift", 7));
      PP["BlueFuzz"] = NumberText(Num(Priv, "BlueFuzz", 1));
      PP["StdHW"] = NumberText(Num(Priv, "StdHW", 0));
      PP["StdVW"] = NumberText(Num(Priv, "StdVW", 0));
      PP["ForceBold"] = Num(Priv, "ForceBold", 0) != 0 ? "-1" : "0";
      for (const char* K : {"LanguageGroup", "ExpansionFactor", "initialRandomSeed",
                            "defaultWidthX", "nominalWidthX"})
        PP[K] = NumberText(Num(Priv, K, 0));
    }
    size_t SubrsOff;
    if (!OffsetOf(Priv.GetEntry("Subrs"), 0, Size, SubrsOff) || SubrsOff == 0) return;
    // Subrs counts from the start of the Private DICT, not of the data: a DICT at 2000 with Subrs
    // 120 has its INDEX at 2120.
    if (POff + SubrsOff > Size) return;
    try {
      TkvFontView V = FAll;
      V.Seek(POff + SubrsOff);
      ASubrs = TkvCFFIndex::Read(V);
    } catch (const EFontFormatError&) {
    }
  };

  if (!L->IsCID) {
    ReadPrivate(Top, L->LocalSubrs, true);
    return L;
  }
  // CID-keyed: the Font DICTs with their Private DICTs and local subroutines,
  // and the Font DICT of every glyph.
  if (OffsetOf(Top.GetEntry("FDArray"), 0, Size, Off)) {
    try {
      TkvFontView V = FAll;
      V.Seek(Off);
      const TkvCFFIndex FDArray = TkvCFFIndex::Read(V);
      // Sized for all Font DICTs at once, so an unreadable one leaves an empty slot and the
      // numbers in FDSelect still match.
      L->FDLocalSubrs.resize(FDArray.Count());
      for (int32_t K = 0; K < FDArray.Count(); ++K) {
        const uint8_t* P;
        size_t N;
        if (!FDArray.GetBytes(K, P, N)) continue;
        ReadPrivate(TkvCFFData::Read(P, N), L->FDLocalSubrs[K], false);
      }
    } catch (const EFontFormatError&) {
    }
  }
  // Without a readable FDSelect the glyphs fall to Font DICT 0.
  L->FDSelect.assign(NGlyphs, 0);
  if (OffsetOf(Top.GetEntry("FDSelect"), 0, Size, Off)) {
    try {
      TkvFontView V = FAll;
      V.Seek(Off);
      const uint8_t Format = V.U8();
      if (Format == 0) {
        for (int32_t G = 0; G < NGlyphs; ++G) L->FDSelect[G] = V.U8();
      } else if (Format == 3) {
        const uint16_t NRanges = V.U16();
        uint32_t First = V.U16();
        for (uint16_t R = 0; R < NRanges; ++R) {
          const uint8_t Fd = V.U8();
          // Each range ends where the next begins, and a final glyph number closes the last: First
          // 0, Fd 1, Next 10 gives glyphs 0 to 9 Font DICT 1, and 10 starts the next range.
          const uint32_t Next = V.U16();
          if (Next <= First) break;  // ranges must ascend
          for (uint32_t G = First; G < Next && G < uint32_t(NGlyphs); ++G) L->FDSelect[G] = Fd;
          First = Next;
        }
      }
    } catch (const EFontFormatError&) {
    }
  }
  return L;
}

}  // namespace vellumo

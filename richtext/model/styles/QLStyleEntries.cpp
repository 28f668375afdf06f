/*
 * Keeps style entries in owning collections, merges one collection into another, and turns
 * numbers, flags, colours and fonts into INI text and back. MergeWith drives the entries' virtual
 * methods: it picks or copies an entry for each incoming style, records the chosen index in
 * Mapping, and renumbers the references of the copies once Mapping is complete. The base
 * comparisons report no match, so overriding classes decide what counts as equal. The INI routines
 * form pairs that rely on both sides using the same defaults and encodings.
 */
#include "richtext/model/styles/QLStyleEntries.h"

#include <cmath>
#include <cstdio>

#include "platform/graphics/ColorNames.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

int32_t QLResolutionFactor = 100;
int32_t QLFormatCanvasPixelsPerInch = 9600;
// While true, MergeWith clears Standard on the entries it adds; entries that were there before
// keep theirs.
bool QLResetStandardOnMerge = true;
bool QLCompareStyleNames = false;
// While true, smart merging looks for no match for an incoming list style with numbering and adds
// it as a new entry.
bool QLNeverMergeNumberedLists = false;
uint8_t QLVisibleSpecialCharacters = 0xFF;

// ---------------------------------------------------------------------------------------
// Entries

void TCustomQLInfo::Assign(const TCustomQLInfo& Source) {
  if (&Source == this) return;
  StyleName = Source.StyleName;
  BaseStyleNo = Source.BaseStyleNo;
  Standard = Source.Standard;
}

TQLStyle* TCustomQLInfo::GetQLStyle() const { return FCollection ? FCollection->Owner() : nullptr; }

int32_t TCustomQLInfo::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

bool TCustomQLInfo::IsSimpleEqual(const TCustomQLInfo&, bool, bool) const { return false; }

// With this default, smart merging finds no match and adds each incoming entry as a new one.
bool TCustomQLInfo::IsSimpleEqualEx(TCustomQLInfo&, const TQLIntegerList&) const { return false; }

int32_t TCustomQLInfo::SimilarityValue(const TCustomQLInfo&) const { return 0; }

// BaseStyleNo must be an index of the incoming collection here, since it is looked up in Mapping
// directly; -1 stays -1.
void TCustomQLInfo::MapReferences(const TQLIntegerList& Mapping, const TQLIntegerList*) {
  if (BaseStyleNo >= 0) BaseStyleNo = Mapping[BaseStyleNo];
}

void TCustomFontOrParaQLInfo::Assign(const TCustomQLInfo& Source) {
  // A source of another kind has no template, so StyleTemplateId then keeps its value while the
  // base properties are still copied.
  if (auto* s = dynamic_cast<const TCustomFontOrParaQLInfo*>(&Source))
    StyleTemplateId = s->StyleTemplateId;
  TCustomQLInfo::Assign(Source);
}

bool TCustomFontOrParaQLInfo::StoreStyleTemplateId() const {
  if (StyleTemplateId <= 0) return false;
  TQLStyle* sheet = GetQLStyle();
  // An entry without a sheet has nothing that could ignore templates, so its positive id is
  // stored.
  return !sheet || !sheet->IgnoreStyleTemplates;
}

// ---------------------------------------------------------------------------------------
// Collections

TCustomQLInfo& TCustomQLInfos::Entry(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[Index];
}

// Entries are held by pointer, so the returned reference stays valid while FItems grows. Setting
// FCollection here is what lets the entry find its index and its sheet.
TCustomQLInfo& TCustomQLInfos::AddEntry() {
  FItems.push_back(NewEntry());
  FItems.back()->FCollection = this;
  return *FItems.back();
}

void TCustomQLInfos::Delete(int32_t Index) {
  // Called for its range check alone: it raises before erase could get a position outside the
  // vector.
  Entry(Index);
  FItems.erase(FItems.begin() + Index);
}

int32_t TCustomQLInfos::IndexOf(const TCustomQLInfo* Item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Item) return static_cast<int32_t>(i);
  return -1;
}

std::vector<std::u16string> TCustomQLInfos::Names() const {
  std::vector<std::u16string> names;
  names.reserve(FItems.size());
  for (const auto& e : FItems) names.push_back(e->StyleName);
  return names;
}

// Append copies every incoming style, Map adds none and picks the closest entry here, and
// SmartMerge copies a style when no equal entry can stand for it. Styles must be a different
// collection, because its Count bounds the loops while this one grows.
void TCustomQLInfos::MergeWith(TCustomQLInfos& Styles, TQLStyleMergeMode Mode,
                               TQLIntegerList& Mapping, const TQLIntegerList* TextStyleMapping,
                               const std::function<void(TCustomQLInfo&)>& AfterAddStyle) {
  Mapping.Clear();
  const int32_t oldCount = Count();
  auto addCopy = [&](const TCustomQLInfo& S) -> TCustomQLInfo& {
    TCustomQLInfo& e = AddEntry();
    e.Assign(S);
    return e;
  };
  switch (Mode) {
    case qls_merge_Append:
      for (int32_t i = 0; i < Styles.Count(); ++i) {
        // Count() before the copy is the index the copy will get: with 5 entries here, incoming
        // style 0 maps to 5 and style 1 to 6.
        Mapping.Add(Count());
        TCustomQLInfo& e = addCopy(Styles.Entry(i));
        // The callback runs before the closing loop, so the entry still holds incoming reference
        // indexes and the Standard flag of its source.
        if (AfterAddStyle) AfterAddStyle(e);
      }
      break;
    case qls_merge_Map:
      for (int32_t i = 0; i < Styles.Count(); ++i) {
        const TCustomQLInfo& s = Styles.Entry(i);
        const int32_t group = s.MergeGroup();
        // Text styles look among those of the same hypertext and Unicode kind first, then of
        // the same hypertext kind, then of the same Unicode kind, then among all.
        static const int32_t kMasks[] = {3, 1, 2, 0};
        int32_t best = -1, bestScore = 0;
        // Each pass loosens the group test and the first pass with a candidate ends the search.
        // For group 1 and entries of groups 0 and 3, mask 3 matches neither, then mask 1 accepts
        // the entry of group 3.
        for (int32_t mask : kMasks) {
          if (group < 0 && mask != 0) continue;
          for (int32_t j = 0; j < Count(); ++j) {
            const TCustomQLInfo& e = *FItems[j];
            if (group >= 0 && (e.MergeGroup() & mask) != (group & mask)) continue;
            int32_t score = e.SimilarityValue(s);
            // The first candidate is taken whatever its score; later ones must score higher, so a
            // tie keeps the lowest index.
            if (best < 0 || score > bestScore) best = j, bestScore = score;
          }
          if (best >= 0) break;
        }
        // Stays -1 when this collection is empty.
        Mapping.Add(best);
      }
      break;
    case qls_merge_SmartMerge: {
      const bool lists = IsListCollection();
      // Sized for the case that every incoming style is added. An entry that already stands for a
      // numbered incoming list is marked, so two such lists are not folded into one.
      std::vector<bool> taken(static_cast<size_t>(Count()) + Styles.Count(), false);
      auto isTaken = [&](int32_t j) { return lists && taken[j]; };
      for (int32_t i = 0; i < Styles.Count(); ++i) {
        TCustomQLInfo& s = Styles.Entry(i);
        int32_t candidate = -1;
        if (!(lists && QLNeverMergeNumberedLists && s.HasNumbering())) {
          // The same index is tried first, so sheets with the same layout map i to i even when an
          // equal entry stands earlier. IsSimpleEqualEx may change s, so a later copy carries that
          // change.
          if (i < Count() && FItems[i]->IsSimpleEqualEx(s, Mapping) && !isTaken(i)) {
            candidate = i;
          } else {
            for (int32_t j = 0; j < Count(); ++j)
              if (FItems[j]->IsSimpleEqualEx(s, Mapping) && !isTaken(j)) {
                candidate = j;
                break;
              }
          }
        }
        if (candidate < 0) {
          candidate = Count();
          TCustomQLInfo& e = addCopy(s);
          if (lists) e.TakeListID(s);
          if (AfterAddStyle) AfterAddStyle(e);
        }
        Mapping.Add(candidate);
        if (lists && s.HasNumbering()) taken[candidate] = true;
      }
      break;
    }
  }
  // Waits until Mapping is complete, because a style may be based on one that comes later in the
  // incoming collection. Entries below oldCount already use indexes of this collection and are
  // left alone.
  for (int32_t i = oldCount; i < Count(); ++i) {
    TCustomQLInfo& e = *FItems[i];
    if (QLResetStandardOnMerge) e.Standard = false;
    e.MapReferences(Mapping, TextStyleMapping);
  }
}

void TCustomQLInfos::ConvertToDifferentUnits(TQLStyleUnits NewUnits) {
  for (auto& e : FItems) e->ConvertToDifferentUnits(NewUnits);
}

// An empty collection gives -1 for every Index; otherwise an Index out of range raises
// EQLListError.
int32_t TCustomQLInfos::FindDuplicate(int32_t Index) const {
  if (FItems.empty()) return -1;
  const TCustomQLInfo& target = Entry(Index);
  for (int32_t j = 0; j < Count(); ++j)
    if (j != Index && FItems[j]->IsEqualAll(target)) return j;
  return -1;
}

// The rectangle does not record its unit, so the caller must pass the right OldUnits and convert
// once.
void TQLUnitsRect::ConvertToUnits(TQLUnits OldUnits, TQLUnits NewUnits) {
  Left = QLConvertUnitsFloat(OldUnits, NewUnits, Left);
  Right = QLConvertUnitsFloat(OldUnits, NewUnits, Right);
  Top = QLConvertUnitsFloat(OldUnits, NewUnits, Top);
  Bottom = QLConvertUnitsFloat(OldUnits, NewUnits, Bottom);
}

// ---------------------------------------------------------------------------------------
// Routines

int32_t QLDivideByResolutionFactor(int32_t Value, bool Flag) {
  if (!Flag) return Value;
  // With a factor of 100, 250 gives 2 and 350 gives 4.
  return static_cast<int32_t>(RoundHalfEven(static_cast<double>(Value) / QLResolutionFactor));
}

int32_t QLMultiplyByResolutionFactor(int32_t Value, bool Flag) {
  if (!Flag) return Value;
  // Unsigned multiplication makes an overflow wrap instead of being undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(Value) *
                              static_cast<uint32_t>(QLResolutionFactor));
}

void QLIniWriteInteger(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                       int32_t Default, int32_t Value) {
  // Skipping the write leaves an older value under the key in place, so savers erase the section
  // first, and the reader must use the same Default.
  if (Value != Default) Ini.WriteInteger(Section, Key, Value);
}

void QLIniWriteBool(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                    bool Default, bool Value) {
  if (Value != Default) Ini.WriteString(Section, Key, Value ? "Yes" : "No");
}

bool QLIniReadBool(const TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                   bool Default) {
  std::string s = Ini.ReadString(Section, Key, Default ? "Yes" : "No");
  CharUpperBuffA(s.data(), s.size());
  // The comparison ignores case; any text other than "yes", such as "1" or "True", reads as false.
  return s == "YES";
}

void QLIniWriteLongString(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                          const std::string& Value) {
  constexpr size_t kPiece = 500;
  // 1200 characters become pieces of 500, 500 and 200; an empty value writes no key.
  for (size_t pos = 0, n = 0; pos < Value.size(); pos += kPiece, ++n)
    Ini.WriteString(Section, Key + "_" + std::to_string(n), Value.substr(pos, kPiece));
}

std::string QLIniReadLongString(const TCustomIniFile& Ini, const std::string& Section,
                                const std::string& Key) {
  std::string out;
  for (size_t n = 0;; ++n) {
    std::string piece = Ini.ReadString(Section, Key + "_" + std::to_string(n), "");
    // The first missing or empty piece ends the value, so the numbering must have no gaps.
    if (piece.empty()) return out;
    out += piece;
  }
}

int32_t QLColorToIni(TColor Color) {
  if (Color != clNone && Color != clDefault &&
      (static_cast<uint32_t>(Color) & 0xFF000000u) == static_cast<uint32_t>(clSystemColor))
    return static_cast<int32_t>(0xFF000000u | (static_cast<uint32_t>(Color) & 0xFFu));
  return Color;
}

TColor QLIniToColor(int32_t Value) {
  // The middle 16 bits must be zero: 0xFF000005 becomes a system colour, 0xFF000100 is returned
  // unchanged.
  if ((static_cast<uint32_t>(Value) & 0xFFFFFF00u) == 0xFF000000u)
    return static_cast<TColor>(static_cast<uint32_t>(clSystemColor) |
                               (static_cast<uint32_t>(Value) & 0xFFu));
  return Value;
}

// Replaces the first "%s" alone. A Key that itself ends in "%s" gives a new pattern: "Border%s"
// with "Offsets%s" becomes "BorderOffsets%s".
std::string QLIniKey(const std::string& Pattern, const std::string& Key) {
  size_t at = Pattern.find("%s");
  if (at == std::string::npos) return Pattern;
  return Pattern.substr(0, at) + Key + Pattern.substr(at + 2);
}

std::string QLFontStyleToStr(TFontStyles Style) {
  std::string s;
  if (Style & fsBold) s += 'B';
  if (Style & fsItalic) s += 'I';
  if (Style & fsUnderline) s += 'U';
  if (Style & fsStrikeOut) s += 'S';
  return s;
}

// Order, case and repeats do not matter, and unknown letters are skipped.
TFontStyles QLStrToFontStyle(const std::string& S) {
  TFontStyles style = 0;
  for (char c : S) {
    switch (c) {
      case 'B':
      case 'b':
        style |= fsBold;
        break;
      case 'I':
      case 'i':
        style |= fsItalic;
        break;
      case 'U':
      case 'u':
        style |= fsUnderline;
        break;
      case 'S':
      case 's':
        style |= fsStrikeOut;
        break;
      default:
        break;
    }
  }
  return style;
}

std::string QLFontToString(const TFont& Font) {
  return Font.GetName() + "," + std::to_string(Font.GetHeight()) + "," +
         QLFontStyleToStr(Font.GetStyle()) + "," +
         std::to_string(static_cast<int>(Font.GetPitch())) + "," + ColorToString(Font.GetColor()) +
         "," + std::to_string(Font.GetCharset());
}

namespace {

int32_t FieldToInt(const std::string& S) {
  size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(S, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole text must be a number within 32 bits: "12x" stops after two characters and raises,
  // as does an empty field.
  if (used == 0 || used != S.size() || v < INT32_MIN || v > INT32_MAX)
    throw EConvertError("'" + S + "' is not a valid integer value");
  return static_cast<int32_t>(v);
}

}  // namespace

void QLStringToFont(const std::string& S, TFont& Font) {
  size_t pos = 0;
  for (int field = 1; field <= 6 && pos <= S.size(); ++field) {
    // The sixth field takes the rest of the text. A missing comma ends the loop, so "Arial,-13"
    // sets name and height and leaves the rest of Font as it was.
    size_t comma = field == 6 ? std::string::npos : S.find(',', pos);
    std::string value = S.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    switch (field) {
      case 1:
        Font.SetName(value);
        break;
      case 2:
        Font.SetHeight(FieldToInt(value));
        break;
      case 3:
        Font.SetStyle(QLStrToFontStyle(value));
        break;
      case 4:
        Font.SetPitch(static_cast<TFontPitch>(FieldToInt(value)));
        break;
      case 5:
        Font.SetColor(StringToColor(value));
        break;
      case 6:
        Font.SetCharset(static_cast<uint8_t>(FieldToInt(value)));
        break;
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
}

bool QLSameRect(const TRect& A, const TRect& B) { return A == B; }

std::string QLFloatToCSSPoints(double Value) {
  // Works on the absolute value, so halves round away from zero on both sides.
  if (Value < 0) return "-" + QLFloatToCSSPoints(-Value);
  double whole = std::trunc(Value);
  // Hundredths, halves up; 99.5 and above carry into the whole points.
  auto frac = static_cast<int64_t>(std::floor((Value - whole) * 100 + 0.5));
  auto ip = static_cast<int64_t>(whole);
  // 3.996 gives 100 hundredths, which become one more whole point: "4pt".
  if (frac >= 100) ++ip, frac -= 100;
  std::string s = std::to_string(ip);
  if (frac != 0) {
    char buf[4];
    // Two digits keep the leading zero of 7.05, and the test below drops the trailing zero of
    // 10.50.
    std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(frac));
    s += '.';
    s += buf[0];
    if (buf[1] != '0') s += buf[1];
  }
  return s + "pt";
}

}  // namespace vellumo::rtf

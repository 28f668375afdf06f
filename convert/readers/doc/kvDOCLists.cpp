/*
 * Reads a Word document's list definitions and overrides from the table stream, then works out the
 * number text of its list paragraphs. Read fills Definitions and Overrides and must run first;
 * Level then finds the level that applies to an override. NextNumber advances the counters in
 * Counting and fills the level's text from them, so it must be called once for each list
 * paragraph, in document order. Damage to either table ends in Warnings, not in an exception.
 */
#include "convert/readers/doc/kvDOCLists.h"

#include "convert/core/framework/kvUtils.h"

namespace vellumo::kvconv {

namespace {

// Reads one level from the cursor: a 28-byte head, the two modifier lists, then the text. The
// cursor ends just after the text, so repeated calls read consecutive levels.
TkvLVL ReadLevel(TkvBinaryReader& R) {
  TkvLVL L;
  L.StartAt = int32_t(uint32_t(R.GetDecimalValue(4)));
  L.Nfc = int32_t(R.GetDecimalValue(1));
  L.Jc = int32_t(R.GetDecimalValue(1) & 3);
  for (uint8_t& B : L.RgbxchNums) B = uint8_t(R.GetDecimalValue(1));
  L.IxchFollow = int32_t(R.GetDecimalValue(1));
  R.Seek(1, 8);  // dxaIndentSav and an unused word
  // The sizes come character first, but the modifier lists themselves come paragraph first.
  const int64_t CbChpx = int64_t(R.GetDecimalValue(1)), CbPapx = int64_t(R.GetDecimalValue(1));
  R.Seek(1, 2);  // ilvlRestartLim, grfhic
  if (!R.Has(CbPapx))
    R.Fail("a list level's paragraph properties run past the stream", R.GetOffset());
  int64_t At = R.GetOffset();
  L.Papx = GetPRLs(R, CbPapx);
  // GetPRLs may stop early at a modifier that overruns its list; seeking by the stated size keeps
  // the next part aligned.
  R.Seek(0, At + CbPapx);
  if (!R.Has(CbChpx))
    R.Fail("a list level's character properties run past the stream", R.GetOffset());
  At = R.GetOffset();
  L.Chpx = GetPRLs(R, CbChpx);
  R.Seek(0, At + CbChpx);
  const int64_t Cch = int64_t(R.GetDecimalValue(2));
  if (!R.Has(2 * Cch)) R.Fail("a list level's text runs past the stream", R.GetOffset());
  for (int64_t K = 0; K < Cch; ++K) L.Text += char16_t(R.GetDecimalValue(2));
  return L;
}

}  // namespace

// Letter formats pass V - 1, so a counter of 1 goes in as 0. An unlisted format gives empty text,
// which drops the placeholder but keeps the text around it.
std::u16string FormatListNumber(int32_t V, int32_t Nfc) {
  switch (Nfc) {
    case 0:
    case 22: {
      const std::string S = std::to_string(V);
      std::u16string R(S.begin(), S.end());
      if (Nfc == 22 && V < 10) R = u"0" + R;  // leading zero
      return R;
    }
    case 1:
      return IntToRoman(V, true);
    case 2:
      return IntToRoman(V, false);
    case 3:
      return NumberToLetters(V - 1, true);
    case 4:
      return NumberToLetters(V - 1, false);
    case 6:
      return NumberToWords(V);
    default:
      return u"";
  }
}

void TkvDOCLists::Read(const TkvOLESSRoot& Package) {
  const TkvFIBBase& F = *Package.FIB;
  TkvBinaryReader R(Package.TableStream, F.TableStreamName());
  try {
    if (F.LcbPlfLst >= 2) {
      // Added in 64 bits, so that a large offset and length cannot wrap round and pass the check.
      if (uint64_t(F.FcPlfLst) + F.LcbPlfLst > uint64_t(R.GetLength()))
        R.Fail("the list definitions run past the stream", F.FcPlfLst);
      R.Seek(0, F.FcPlfLst);
      // Each definition takes 4 + 22 + 1 + 1 = 28 bytes after the two-byte count, so three need
      // 86.
      const int64_t Count = int64_t(R.GetDecimalValue(2));
      // The definitions stay inside their lcb; their levels follow them.
      if (2 + 28 * Count > int64_t(F.LcbPlfLst))
        R.Fail("more list definitions than their table holds", F.FcPlfLst);
      for (int64_t I = 0; I < Count; ++I) {
        TkvLSTF D;
        D.Lsid = uint32_t(R.GetDecimalValue(4));
        R.Seek(1, 4 + 18);  // template code, style indexes
        D.Simple = (R.GetDecimalValue(1) & 1) != 0;
        R.Seek(1, 1);
        Definitions.push_back(std::move(D));
      }
      // A failure here keeps the levels already read; Level returns nullptr for the others.
      for (TkvLSTF& D : Definitions)
        for (int K = 0; K < (D.Simple ? 1 : 9); ++K) D.Levels.push_back(ReadLevel(R));
    }
  } catch (const EDOCReaderError& E) {
    Warnings.push_back(E.what());
  }
  // A try of its own, so that damaged definitions do not cost the overrides.
  try {
    if (F.LcbPlfLfo >= 4) {
      if (uint64_t(F.FcPlfLfo) + F.LcbPlfLfo > uint64_t(R.GetLength()))
        R.Fail("the list overrides run past the stream", F.FcPlfLfo);
      R.Seek(0, F.FcPlfLfo);
      const int64_t Count = int64_t(R.GetDecimalValue(4));
      if (4 + 16 * Count > int64_t(F.LcbPlfLfo))
        R.Fail("more list overrides than their table holds", F.FcPlfLfo);
      for (int64_t I = 0; I < Count; ++I) {
        TkvLFO O;
        O.Lsid = uint32_t(R.GetDecimalValue(4));
        R.Seek(1, 8);
        O.LevelOverrides = int32_t(R.GetDecimalValue(1));
        R.Seek(1, 3);
        Overrides.push_back(std::move(O));
      }
      for (TkvLFO& O : Overrides) {
        R.Seek(1, 4);  // cp
        for (int32_t K = 0; K < O.LevelOverrides && K < 9; ++K) {
          const int32_t Start = int32_t(uint32_t(R.GetDecimalValue(4)));
          const uint32_t Flags = uint32_t(R.GetDecimalValue(1));
          R.Seek(1, 3);
          // The low four bits can give 9 to 15; such entries are stored but never looked up, as
          // Level stops at 8. Flags 0x31 mean level 1 with both a restart value and a replacement
          // level.
          const int32_t Lvl = int32_t(Flags & 0x0F);
          if (Flags & 0x10) O.StartAt[Lvl] = Start;
          // The replacement follows its record directly, so it must be read here to reach the next
          // record.
          if (Flags & 0x20) O.Formats[Lvl] = ReadLevel(R);
        }
      }
    }
  } catch (const EDOCReaderError& E) {
    Warnings.push_back(E.what());
  }
}

// Ilfo counts from 1, so override 1 is Overrides[0]. Where definitions share an Lsid, the first
// wins.
const TkvLSTF* TkvDOCLists::Definition(int32_t Ilfo) const {
  if (Ilfo <= 0 || Ilfo >= 2047 || size_t(Ilfo) > Overrides.size()) return nullptr;
  for (const TkvLSTF& D : Definitions)
    if (D.Lsid == Overrides[size_t(Ilfo - 1)].Lsid) return &D;
  return nullptr;
}

const TkvLVL* TkvDOCLists::Level(int32_t Ilfo, int32_t Ilvl) const {
  const TkvLSTF* D = Definition(Ilfo);
  if (!D || Ilvl < 0 || Ilvl > 8) return nullptr;
  const TkvLFO& O = Overrides[size_t(Ilfo - 1)];
  // The replacement is looked up under the level asked for, before a simple list falls back to its
  // level 0.
  if (auto It = O.Formats.find(Ilvl); It != O.Formats.end()) return &It->second;
  if (D->Simple) Ilvl = 0;
  return size_t(Ilvl) < D->Levels.size() ? &D->Levels[size_t(Ilvl)] : nullptr;
}

std::u16string TkvDOCLists::NextNumber(int32_t Ilfo, int32_t Ilvl) {
  const TkvLVL* L = Level(Ilfo, Ilvl);
  if (!L) return u"";
  if (L->Nfc == 23) return L->Text;  // a bullet counts nothing
  const TkvLFO& O = Overrides[size_t(Ilfo - 1)];
  // Counters by owner and level: a level the override restarts or reformats counts for
  // that override alone (owner -Ilfo); any other level counts for its list (owner: the
  // definition's index), so that overrides of one list number on together ("2.1" under
  // the second chapter when chapters and sections name different overrides).
  const int32_t List = int32_t(Definition(Ilfo) - Definitions.data());
  auto Owner = [&](int32_t K) -> std::map<int32_t, int32_t>& {
    const bool Own = O.StartAt.count(K) || O.Formats.count(K);
    // Overrides use negative keys and lists use keys from 0, so the two never collide.
    return Counting[Own ? -Ilfo : List];
  };
  // Missing upper levels are seeded but existing ones are not advanced. With all starts at 1, a
  // first paragraph at level 1 sets both counters to 1; the next at that level makes them 1 and 2.
  for (int32_t K = 0; K <= Ilvl; ++K) {
    auto& C = Owner(K);
    auto It = C.find(K);
    if (It == C.end()) {
      const TkvLVL* LK = Level(Ilfo, K);
      const auto S = O.StartAt.find(K);
      C[K] = S != O.StartAt.end() ? S->second : LK ? LK->StartAt : 1;
    } else if (K == Ilvl) {
      ++It->second;
    }
  }
  // The levels below start again.
  for (int32_t K = Ilvl + 1; K <= 8; ++K) Owner(K).erase(K);
  // Each placeholder holds the level whose counter it shows, in that level's format.
  std::u16string R;
  // With counters 2 and 3 at levels 0 and 1, the text {0, '.', 1} gives "2.3" in decimal. A
  // placeholder deeper than Ilvl is dropped.
  for (char16_t Ch : L->Text) {
    if (Ch <= 8 && Ch <= Ilvl) {
      const TkvLVL* LK = Level(Ilfo, Ch);
      std::u16string N = FormatListNumber(Owner(Ch)[Ch], LK ? LK->Nfc : 0);
      R += N;
    } else if (Ch > 8) {
      R += Ch;
    }
  }
  return R;
}

}  // namespace vellumo::kvconv

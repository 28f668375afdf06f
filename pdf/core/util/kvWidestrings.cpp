/*
 * Keeps strings with optional object pointers in one vector and offers editing, lookup, sorting
 * and saving by index. Ownership is one flag for the whole list, read at the moment an entry is
 * deleted or the list is cleared, so changing it affects objects already stored. Sorting moves
 * whole entries, so a string and its object stay together. The save methods write the strings
 * only, each building its output in memory and writing it in one call.
 */
#include "pdf/core/util/kvWidestrings.h"

#include <utility>

#include "platform/rtl/CodePages.h"

namespace vellumo {

TkvWideStringList::~TkvWideStringList() { Clear(); }

int32_t TkvWideStringList::AddObject(const std::u16string& S, TkvObject* AObject) {
  FWideStringList.push_back({S, AObject});
  return GetCount() - 1;
}

void TkvWideStringList::Insert(int32_t Index, const std::u16string& S) {
  if (Index < 0) return;
  if (Index < GetCount()) {
    FWideStringList.insert(FWideStringList.begin() + Index, TEntry{S, nullptr});
    return;
  }
  // Fills the gap: Insert(5) on a list of 2 adds three empty entries, and S then lands at index 5.
  // With Index equal to the count, nothing is filled.
  FWideStringList.resize(static_cast<size_t>(Index));
  Add(S);
}

void TkvWideStringList::Delete(int32_t Index) {
  if (!InRange(Index)) return;
  // The entry leaves the list before its object is deleted, so the object's destructor never sees
  // a list that still points to it.
  TkvObject* obj = FWideStringList[static_cast<size_t>(Index)].Obj;
  FWideStringList.erase(FWideStringList.begin() + Index);
  if (FOwnsObject) delete obj;
}

std::u16string TkvWideStringList::Get(int32_t Index) const {
  return InRange(Index) ? FWideStringList[static_cast<size_t>(Index)].S : std::u16string();
}

void TkvWideStringList::Put(int32_t Index, const std::u16string& S) {
  if (Index == GetCount())
    Add(S);
  else if (InRange(Index))
    FWideStringList[static_cast<size_t>(Index)].S = S;
}

TkvObject* TkvWideStringList::GetObject(int32_t Index) const {
  return InRange(Index) ? FWideStringList[static_cast<size_t>(Index)].Obj : nullptr;
}

int32_t TkvWideStringList::IndexOf(const std::u16string& S) const {
  for (size_t i = 0; i < FWideStringList.size(); ++i)
    if (FWideStringList[i].S == S) return static_cast<int32_t>(i);
  return -1;
}

int32_t TkvWideStringList::IndexOfIgnoreCase(const std::u16string& S) const {
  auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  };
  for (size_t i = 0; i < FWideStringList.size(); ++i) {
    const std::u16string& e = FWideStringList[i].S;
    if (e.size() != S.size()) continue;
    bool same = true;
    for (size_t k = 0; k < e.size() && same; ++k) same = lower(e[k]) == lower(S[k]);
    if (same) return static_cast<int32_t>(i);
  }
  return -1;
}

void TkvWideStringList::Swap(int32_t Index1, int32_t Index2) {
  if (!InRange(Index1) || !InRange(Index2)) return;
  std::swap(FWideStringList[static_cast<size_t>(Index1)],
            FWideStringList[static_cast<size_t>(Index2)]);
}

void TkvWideStringList::CustomSort(const TCompare& Compare) {
  // An empty Compare is refused here, as calling an empty std::function throws.
  if (GetCount() > 1 && Compare) QuickSort(0, GetCount() - 1, Compare);
}

// Partitions around the middle entry, recurses into the left part and loops on the right part.
// With c, a, b the pivot is a at 1: the first pass swaps it to 0, and the second round orders c
// and b. Equal entries may change their order.
void TkvWideStringList::QuickSort(int32_t L, int32_t R, const TCompare& Compare) {
  // The pivot is tracked by index and follows its entry when it is exchanged.
  // The scans are kept inside L..R so that an inconsistent Compare cannot run
  // them off the list.
  int32_t I, J;
  do {
    I = L;
    J = R;
    // Added as unsigned, so the sum of two large indices cannot overflow.
    int32_t P = static_cast<int32_t>((static_cast<uint32_t>(L) + static_cast<uint32_t>(R)) >> 1);
    do {
      while (I < R && Compare(*this, I, P) < 0) ++I;
      while (J > L && Compare(*this, J, P) > 0) --J;
      if (I <= J) {
        if (I != J) {
          Swap(I, J);
          if (P == I)
            P = J;
          else if (P == J)
            P = I;
        }
        ++I;
        --J;
      }
    } while (I <= J);
    if (L < J) QuickSort(L, J, Compare);
    L = I;
  } while (I < R);
}

void TkvWideStringList::Clear() {
  std::vector<TEntry> old;
  // The list is already empty while the objects are deleted, so a destructor that looks at it
  // finds no dangling pointers.
  old.swap(FWideStringList);
  if (FOwnsObject)
    for (auto& e : old) delete e.Obj;
}

void TkvWideStringList::SaveToFile(const std::string& AFileName) {
  TFileStream f(AFileName, fmCreate);
  SaveToStream(f);
}

void TkvWideStringList::SaveToStream(TStream& AStream) {
  std::string bytes;
  for (const auto& e : FWideStringList) {
    for (char16_t c : e.S) {
      // Low byte first: "A" is written as 41 00.
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    // The length is given because the literal contains zero bytes; without it, append would stop
    // after "\r".
    bytes.append("\r\0\n\0", 4);
  }
  AStream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TkvWideStringList::SaveToStreamA(TStream& AStream) {
  std::string bytes;
  for (const auto& e : FWideStringList) bytes += WideToAnsi(e.S) + "\r\n";
  AStream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace vellumo

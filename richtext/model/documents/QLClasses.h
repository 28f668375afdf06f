// Small containers the rich-text engine uses everywhere: a list of 32-bit integers (a style
// number map, a flag array, a set of indexes) with its binary form, and a colour list that
// never takes the no-colour value.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo::rtf {

// Raised for an index outside a list.
class EQLListError : public Exception {
 public:
  using Exception::Exception;
};

class TQLIntegerList {
 public:
  TQLIntegerList() = default;
  // Count entries of Value.
  TQLIntegerList(int32_t Count, int32_t Value) { InitWith(Value, Count); }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EQLListError "List index out of bounds (N)" for an index outside the list.
  int32_t GetItem(int32_t Index) const;
  void SetItem(int32_t Index, int32_t Value);
  int32_t operator[](int32_t Index) const { return GetItem(Index); }
  void Add(int32_t Value) { FItems.push_back(Value); }
  void Insert(int32_t Index, int32_t Value);
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }
  // The index of the first entry equal to Value, appending it when there is none.
  int32_t AddUnique(int32_t Value);
  int32_t IndexOf(int32_t Value) const;
  void Assign(const TQLIntegerList& Source) { FItems = Source.FItems; }
  void InitWith(int32_t Value, int32_t Count);
  void Fill(int32_t Value);
  void Sort();
  bool AreAllEqualTo(int32_t Value) const;
  bool IsIdentityMap() const;
  // Writes i into Map at the position given by entry i, for every i.
  void FillReverseMap(TQLIntegerList& Map) const;
  // The binary form: a 32-bit little-endian count and the entries.
  void SaveToStream(TStream& Stream) const;
  // Replaces the contents with the binary form read from Stream. Memory is reserved only for
  // as many entries as the stream still holds; a count the stream does not hold raises
  // EReadError, with the entries read so far kept.
  void LoadFromStream(TStream& Stream);
  const std::vector<int32_t>& Items() const { return FItems; }

 protected:
  std::vector<int32_t> FItems;
};

class TQLColorList : public TQLIntegerList {
 public:
  // Adds a colour unless it is there already or is clNone.
  void AddUnique(TColor Value) {
    if (Value != clNone) TQLIntegerList::AddUnique(Value);
  }
};

}  // namespace vellumo::rtf

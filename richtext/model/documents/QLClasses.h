// Small containers the rich-text engine uses everywhere: a list of 32-bit integers (a style
// number map, a flag array, a set of indexes) with its binary form, and a colour list that
// never takes the no-colour value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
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

// A list that owns its objects: Delete and Clear destroy them, DeleteAsPointer hands one
// back to the caller.
template <typename T>
class TQLList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  T* operator[](int32_t Index) const { return FItems.at(CheckIndex(Index)).get(); }
  T* Add(std::unique_ptr<T> Item) {
    FItems.push_back(std::move(Item));
    return FItems.back().get();
  }
  T* Insert(int32_t Index, std::unique_ptr<T> Item) {
    if (Index != Count()) CheckIndex(Index);
    return FItems.insert(FItems.begin() + Index, std::move(Item))->get();
  }
  int32_t IndexOf(const T* Item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == Item) return static_cast<int32_t>(i);
    return -1;
  }
  void Delete(int32_t Index) { FItems.erase(FItems.begin() + CheckIndex(Index)); }
  std::unique_ptr<T> DeleteAsPointer(int32_t Index) {
    std::unique_ptr<T> item = std::move(FItems[CheckIndex(Index)]);
    FItems.erase(FItems.begin() + Index);
    return item;
  }
  // Destroys the entries from index 0 upwards.
  void Clear() {
    for (auto& item : FItems) item.reset();
    FItems.clear();
  }
  void SortPointers() {
    std::sort(FItems.begin(), FItems.end(),
              [](const auto& a, const auto& b) { return std::less<T*>()(a.get(), b.get()); });
  }
  // Binary search in a list sorted by Compare (the entry is its first argument); -1 when
  // nothing compares equal.
  template <typename Key, typename CompareProc>
  int32_t Find(const Key& FindThis, CompareProc Compare) const {
    int32_t lo = 0, hi = Count() - 1;
    while (hi >= lo) {
      int32_t mid = lo + (hi - lo) / 2;
      int c = Compare(*FItems[mid], FindThis);
      if (c < 0)
        lo = mid + 1;
      else if (c > 0)
        hi = mid - 1;
      else
        return mid;
    }
    return -1;
  }
  ~TQLList() { Clear(); }

 private:
  size_t CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= Count())
      throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
    return static_cast<size_t>(Index);
  }
  std::vector<std::unique_ptr<T>> FItems;
};

// A memory stream that grows in steps of 256 KiB and gives back the slack when its size is
// set to the size it has. Positions may lie before the start or past the end after a seek;
// reads and writes there do nothing.
class TQLMemoryStream : public TStream {
 public:
  TQLMemoryStream() = default;
  ~TQLMemoryStream() override { Clear(); }
  TQLMemoryStream(const TQLMemoryStream&) = delete;
  TQLMemoryStream& operator=(const TQLMemoryStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FSize; }
  // Raises EStreamError "Out of memory while expanding memory stream" when the buffer cannot
  // be had (sizes beyond 2 GiB included); nothing changes then.
  void SetSize(int64_t NewSize) override;
  void Clear();
  // Reads the whole of Stream from its start.
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;
  const uint8_t* Memory() const { return FMemory; }
  uint8_t* Memory() { return FMemory; }
  int32_t Capacity() const { return FCapacity; }

 private:
  void Realloc(int64_t NewCapacity);
  int32_t FCapacity = 0;
  uint8_t* FMemory = nullptr;
  int32_t FSize = 0;
  int64_t FPosition = 0;
};

}  // namespace vellumo::rtf

// TkvWideStringList: the kit's list of wide strings, each with an optional object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pdf/core/objects/kvObject.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

// Indices are 0-based; accessors ignore indices out of range. When the list
// owns its objects (OwnsObjects), it deletes an entry's object when the entry
// is deleted, the list cleared or the list destroyed; otherwise the objects
// stay their owners' business.
class TkvWideStringList : public TkvObject {
 public:
  using TCompare = std::function<int32_t(TkvWideStringList& List, int32_t Index1, int32_t Index2)>;

  // An empty list that owns its objects.
  TkvWideStringList() : TkvWideStringList(true) {}
  explicit TkvWideStringList(bool OwnsObjects) : FOwnsObject(OwnsObjects) {}
  ~TkvWideStringList() override;
  TkvWideStringList(const TkvWideStringList&) = delete;
  TkvWideStringList& operator=(const TkvWideStringList&) = delete;

  int32_t Add(const std::u16string& S) { return AddObject(S, nullptr); }
  // Appends S with AObject (owned by the list when OwnsObjects); returns the index.
  int32_t AddObject(const std::u16string& S, TkvObject* AObject);
  // Index < 0: nothing. Inside the list: S goes to Index and later entries move
  // down. Past the end: empty strings are appended up to Index, then S.
  void Insert(int32_t Index, const std::u16string& S);
  void Delete(int32_t Index);
  std::u16string Get(int32_t Index) const;
  // Index = Count appends; beyond or below the list nothing happens.
  void Put(int32_t Index, const std::u16string& S);
  TkvObject* GetObject(int32_t Index) const;
  int32_t GetCount() const { return static_cast<int32_t>(FWideStringList.size()); }
  int32_t IndexOf(const std::u16string& S) const;
  // Ignores the case of ASCII letters only.
  int32_t IndexOfIgnoreCase(const std::u16string& S) const;
  void Swap(int32_t Index1, int32_t Index2);
  // Sorts with Compare (negative, 0 or positive, by index).
  void CustomSort(const TCompare& Compare);
  void Clear();
  // Each string followed by CR LF, as UTF-16 little-endian without byte-order mark.
  void SaveToFile(const std::string& AFileName);
  void SaveToStream(TStream& AStream);
  // Each string in the ANSI code page followed by CR LF.
  void SaveToStreamA(TStream& AStream);

  bool GetOwnsObjects() const { return FOwnsObject; }
  void SetOwnsObjects(bool V) { FOwnsObject = V; }

 private:
  struct TEntry {
    std::u16string S;
    TkvObject* Obj = nullptr;
  };
  bool InRange(int32_t I) const { return I >= 0 && I < GetCount(); }
  void QuickSort(int32_t L, int32_t R, const TCompare& Compare);

  std::vector<TEntry> FWideStringList;
  bool FOwnsObject;
};

}  // namespace vellumo

// What PDF objects and the parser ask of a cross-reference table.
//
// Writing: every indirect object a save writes takes the next object number
// of the output table and records its offset there. The table keeps the map
// from the numbers objects have in the document to the numbers they get in
// the file being written; objects keep their own numbers, so the same
// document can be saved again (to another file, in another form). Reading:
// the parser finds the document that owns the objects it builds through the
// table it reads for. The cross-reference table implements this interface.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vellumo {

class TkvPDDocIntf;

enum TkvPDXRefEntrytype { xeFree, xeUnCompressed, xeCompressed };

// The numbers one save gives: document number -> number in the output.
// Numbers below kvDenseLimit live in a vector indexed by the document number,
// higher ones (only damaged files have them) in a hash map, so the map costs
// one slot per object and never more than the document's own numbering.
class TkvPDOutputNumbers {
 public:
  static constexpr uint32_t kvDenseLimit = 1u << 22;

  // Whether the save has reached the object (given it a number, or decided
  // it keeps its own).
  bool IsReached(uint32_t DocNumber) const { return Find(DocNumber) != nullptr; }
  // The object's number in the output: the one the save gave it, or its own
  // when it was not renumbered or not reached.
  uint32_t Get(uint32_t DocNumber) const {
    const TEntry* E = Find(DocNumber);
    return E ? E->Number : DocNumber;
  }
  void Set(uint32_t DocNumber, uint32_t OutNumber);
  // Whether the object's own text has been written (its frame begun).
  bool IsWritten(uint32_t DocNumber) const {
    const TEntry* E = Find(DocNumber);
    return E && E->Written;
  }
  void SetWritten(uint32_t DocNumber);

 private:
  struct TEntry {
    uint32_t Number = kvNone;
    bool Written = false;
  };
  static constexpr uint32_t kvNone = 0xFFFFFFFFu;
  const TEntry* Find(uint32_t DocNumber) const;
  TEntry& Slot(uint32_t DocNumber);

  std::vector<TEntry> FDense;
  std::unordered_map<uint32_t, TEntry> FSparse;
};

class TkvPDXRefIntf {
 public:
  virtual ~TkvPDXRefIntf() = default;

  // The highest object number of the table; while writing, the last number
  // given out.
  virtual uint32_t GetLastObjectNumber() = 0;
  virtual void SetLastObjectNumber(uint32_t Value) = 0;
  // Stores the row of object Index: its offset (or object stream number), its
  // generation (or index in the object stream) and its kind.
  virtual void SetEntry(uint32_t Index, uint32_t Offset, uint32_t GenNum,
                        TkvPDXRefEntrytype Kind) = 0;
  // The document that owns the objects read through this table, or nullptr.
  virtual TkvPDDocIntf* GetParentDoc() = 0;

  // ---- numbering of the save that writes through this table ----

  // Gives the object under DocNumber the next number of the table (the last
  // number plus one, which becomes the last) and returns it.
  uint32_t TakeNumber(uint32_t DocNumber);
  // The object keeps its own number in the output (a page written in place
  // by an update, an object an update leaves where it is).
  void KeepNumber(uint32_t DocNumber) { FNumbers.Set(DocNumber, DocNumber); }
  // An object that turned out to need no writing gives back the number it
  // took (OutNumber, when it is still the last one given out) and keeps its
  // own.
  void GiveBack(uint32_t DocNumber, uint32_t OutNumber);
  bool IsReached(uint32_t DocNumber) const { return FNumbers.IsReached(DocNumber); }
  uint32_t OutputNumber(uint32_t DocNumber) const { return FNumbers.Get(DocNumber); }
  // The object's own text is being written now (not only the objects it
  // refers to); an update asks this of objects reached again.
  void MarkWritten(uint32_t DocNumber) { FNumbers.SetWritten(DocNumber); }
  bool IsWritten(uint32_t DocNumber) const { return FNumbers.IsWritten(DocNumber); }

 private:
  TkvPDOutputNumbers FNumbers;
};

}  // namespace vellumo

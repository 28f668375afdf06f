// What PDF objects and the parser ask of a cross-reference table.
//
// Writing: every indirect object a save writes takes the next object number
// of the output table and records its offset there. Reading: the parser finds
// the document that owns the objects it builds through the table it reads for.
// The cross-reference table implements this interface.
#pragma once

#include <cstdint>

namespace vellumo {

class TkvPDDocIntf;

enum TkvPDXRefEntrytype { xeFree, xeUnCompressed, xeCompressed };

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
};

}  // namespace vellumo

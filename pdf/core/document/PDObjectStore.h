// What the document structure (catalog, page tree) asks of the document that
// holds its objects when it makes new indirect objects.
#pragma once

#include <cstdint>

#include "pdf/core/objects/PDBaseObject.h"

namespace vellumo {

class TkvPDObjectStore {
 public:
  virtual ~TkvPDObjectStore() = default;
  // Raises the document's last object number by one and returns it; a new
  // indirect object takes it with generation 0.
  virtual uint32_t NewObjectNumber() = 0;
  // Takes over Value and keeps it under its object number.
  virtual void AddToCollection(TkvPDObjectPtr Value) = 0;
};

}  // namespace vellumo

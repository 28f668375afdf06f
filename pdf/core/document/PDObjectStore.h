// What the document structure (catalog, page tree) asks of the document that
// holds its objects when it makes new indirect objects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "pdf/core/objects/PDBaseObject.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDObjectStore {
 public:
  virtual ~TkvPDObjectStore() = default;
  // Raises the document's last object number by one and returns it; a new
  // indirect object takes it with generation 0.
  virtual uint32_t NewObjectNumber() = 0;
  // Takes over Value and keeps it under its object number.
  virtual void AddToCollection(TkvPDObjectPtr Value) = 0;
  // Keeps AFile (the file of another document) open for as long as this
  // document's objects may read from it: copied streams whose bytes stay in
  // that file until a save writes them. A store that cannot keep it makes
  // copies hold their bytes themselves (the default: false).
  virtual bool HoldSourceFile(const std::shared_ptr<TStream>& AFile) {
    (void)AFile;
    return false;
  }

  // Files embedded for file-attachment annotations: the name of the file on
  // disk and the object number of the file dictionary made for it, so
  // that a file attached twice is embedded once.
  std::map<std::string, uint32_t> AttachedFiles;
};

}  // namespace vellumo

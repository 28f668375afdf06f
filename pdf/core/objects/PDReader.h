// Opens a PDF file or stream and fetches its objects through the
// cross-reference table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/kvObject.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDBaseDoc;
class TkvPDDictionary;
class TkvPDXRef;
class TkvStream;

class TkvPDReader : public TkvObject {
 public:
  explicit TkvPDReader(TkvPDBaseDoc* ParentDoc);
  ~TkvPDReader() override;
  TkvPDReader(const TkvPDReader&) = delete;
  TkvPDReader& operator=(const TkvPDReader&) = delete;

  // Opens the file for shared reading and loads it; the reader owns the file
  // stream. Raises ExFileNotFound or ExFileOpenError.
  void LoadFromFile(const std::string& Filename);
  // Keeps Stream (not owned; it must outlive the reader), puts a kit file
  // stream over all of it and reads the cross-reference chain.
  void LoadFromStream(TStream* Stream);
  // The object numbered ObjectNumber, owned by the caller; nullptr when it is
  // free, unknown or unreadable.
  TkvPDObjectPtr Fetch(uint32_t ObjectNumber);
  // A clone of the trailer dictionary, or nullptr.
  std::unique_ptr<TkvPDDictionary> GetTrailer();
  TkvPDXRef* GetXRef() const { return FXRef.get(); }
  TkvStream* GetFileStream() const { return FStream; }
  TStream* GetPlatformStream() const { return FFile; }
  // Objects fetched from the file so far (for tests of lazy loading).
  uint64_t GetFetchCount() const { return FFetchCount; }

 private:
  std::unique_ptr<TkvPDXRef> FXRef;
  TkvStream* FStream = nullptr;
  TStream* FFile = nullptr;
  std::unique_ptr<TStream> FOwnedFile;
  TkvPDBaseDoc* FParentDoc;
  uint64_t FFetchCount = 0;
};

}  // namespace vellumo

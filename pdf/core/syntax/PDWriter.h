// The file writer: writes a whole PDF file for a base document (header,
// every object reachable from the catalog, the information and encryption
// dictionaries, the cross-reference section, the trailer and the end
// marker), as a full rewrite or as an incremental update appended to a copy
// of the source file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDXRefIntf.h"
#include "pdf/core/objects/kvObject.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDBaseDoc;
class TkvPDDictionary;
class TkvStream;

// The output cross-reference table: collects one row per object a save
// writes and writes the section that ends the file, as a classic table or as
// a cross-reference stream.
class TkvPDOutputXRef : public TkvObject, public TkvPDXRefIntf {
 public:
  explicit TkvPDOutputXRef(TkvPDDocIntf* AParentDoc) : FParentDoc(AParentDoc) {}

  uint32_t GetLastObjectNumber() override { return FLastObjectNumber; }
  void SetLastObjectNumber(uint32_t Value) override { FLastObjectNumber = Value; }
  void SetEntry(uint32_t Index, uint32_t Offset, uint32_t GenNum, TkvPDXRefEntrytype Kind) override;
  TkvPDDocIntf* GetParentDoc() override { return FParentDoc; }

  uint32_t GetStartObjectNumber() const { return FStartObjectNumber; }
  void SetStartObjectNumber(uint32_t Value) { FStartObjectNumber = Value; }
  // Reserves room for Count rows (none of them filled).
  void AddDefaultEntries(uint32_t Count);
  // The offset where the written section begins.
  int64_t GetStartXref() const { return FStartXref; }
  // Whether object Index got a row in this save.
  bool IsFilled(uint32_t Index) const;
  uint32_t GetOffset(uint32_t Index) const;

  // Writes "xref" and the rows: a full save every number from 0 to the last
  // one (numbers no object took are free rows), an incremental save only the
  // rows written, grouped in runs of consecutive numbers.
  void SaveToStream(TkvStream* Stream, bool Incremental);
  // Writes the section as a cross-reference stream: the stream takes the
  // next object number and has a row of its own; Trailer's entries (Root,
  // Info, Encrypt, ID, Prev) join its dictionary, whose Size exceeds every
  // number used.
  void SaveAsStream(TkvStream* Stream, bool Incremental, TkvPDDictionary* Trailer);

 private:
  struct TRow {
    uint32_t Offset = 0;
    uint32_t Gen = 0;
    bool Filled = false;
  };
  // Runs (first, count) of filled rows; a full save gives one run from 0.
  std::vector<std::pair<uint32_t, uint32_t>> Runs(bool Incremental) const;

  TkvPDDocIntf* FParentDoc;
  std::vector<TRow> FRows;
  uint32_t FLastObjectNumber = 0;
  uint32_t FStartObjectNumber = 0;
  int64_t FStartXref = 0;
};

class TkvPDWriter : public TkvObject {
 public:
  explicit TkvPDWriter(TkvPDBaseDoc* AParentDoc);
  ~TkvPDWriter() override;
  TkvPDWriter(const TkvPDWriter&) = delete;
  TkvPDWriter& operator=(const TkvPDWriter&) = delete;

  // Writes the document into Stream (from its current start; the caller keeps
  // Stream). Raises ExInvalidStream for nullptr.
  void SaveDocument(TStream* Stream);
  // Creates (or replaces) the file and writes into it. ExInvalidFileName for
  // an empty name, ExFileCreateError when it cannot be created.
  void SaveDocument(const std::string& FileName);

  // Whether the output keeps the encryption the file was read with (its O,
  // P, identifier and so its key) when it is encrypted; set by the document
  // when no new encryption settings were given since the load.
  void SetKeepEncryption(bool Value) { FKeepEncryption = Value; }

  TkvPDOutputXRef* GetXRef() const { return FXRef.get(); }
  TStream* GetFileStream() const { return FFile; }

 private:
  // The body of SaveDocument(TStream*), run on a deep stack.
  void WriteDocument(TStream* Stream);
  void WriteFullHeader();
  void WriteIncrementalStart();
  // Makes the encryption dictionary of the output afresh from the user
  // encryption settings and sets the file identifier; nullptr when the output
  // is not encrypted. Runs before any object is written, so that every string
  // and stream is encrypted under the identifier that the file carries.
  TkvPDDictionary* PrepareEncryption(bool Incremental);
  // Whether the file's own encryption can be kept: the key it was read with
  // is reproduced from its O, P and a 16-byte identifier.
  bool CanKeepEncryption();
  // The trailer of this save; Encrypt, when this save made an encryption
  // dictionary, is the one it names.
  std::unique_ptr<TkvPDDictionary> MakeTrailer(bool Incremental, TkvPDDictionary* Encrypt);
  void Write(const std::string& Text);

  std::string FEOFBytes = "%%EOF";
  TkvStream* FStream = nullptr;
  TStream* FFile = nullptr;
  std::unique_ptr<TStream> FBuffered;
  std::unique_ptr<TkvPDOutputXRef> FXRef;
  TkvPDBaseDoc* FParentDoc;
  bool FKeepEncryption = false;
};

}  // namespace vellumo

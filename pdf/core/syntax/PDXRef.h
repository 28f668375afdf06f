// The cross-reference table: maps object numbers to places in a PDF file.
//
// Reading, it finds "startxref", follows the chain of sections (classic
// tables, cross-reference streams and hybrid files), keeps the newest trailer
// and fetches objects by number, parsing them at their offset or taking them
// out of object streams. A damaged file is rebuilt, once, by scanning every
// byte for object headers and trailers. Writing, a second table collects the
// offsets of the objects a save writes and writes the closing section.
//
// Nothing read from the file is trusted: offsets, counts, sizes and object
// numbers are checked against the file's size before they are used, and every
// allocation is capped by what the file can hold.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/PDXRefIntf.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDBaseDoc;
class TkvPDDictionary;
class TkvPDStream;
class TkvPDXRef;
class TkvStream;

// One row of the table.
class TkvPDXRefEntry : public TkvObject {
 public:
  static constexpr uint32_t kvUnfilled = 0xFFFFFFFFu;

  // A free row not filled in: offset 0xFFFFFFFF, generation 65535.
  TkvPDXRefEntry() = default;
  TkvPDXRefEntry(uint32_t AOffset, uint32_t AGenNum, TkvPDXRefEntrytype AEntryType)
      : FEntryType(AEntryType), FOffset(AOffset), FGenNum(AGenNum) {}

  TkvPDXRefEntrytype GetEntryType() const { return FEntryType; }
  void SetEntryType(TkvPDXRefEntrytype Value) { FEntryType = Value; }
  // The file offset of an object in use, or the number of the object stream
  // holding a compressed object.
  uint32_t GetOffset() const { return FOffset; }
  void SetOffset(uint32_t Value) { FOffset = Value; }
  // The generation, or a compressed object's index in its object stream;
  // values above 65534 read as 65535.
  uint32_t GetGenNum() const { return FGenNum > 65534 ? 65535 : FGenNum; }
  uint32_t GetRawGenNum() const { return FGenNum; }
  void SetGenNum(uint32_t Value) { FGenNum = Value; }
  bool IsUnfilled() const { return FOffset == kvUnfilled; }

 private:
  friend class TkvPDXRef;
  TkvPDXRefEntrytype FEntryType = xeFree;
  uint32_t FOffset = kvUnfilled;
  uint32_t FGenNum = 65535;
  // The section that filled the row (0: none); a hybrid file's stream may
  // replace the free rows of its own table.
  uint32_t FSection = 0;
};

// One compressed object stream, read whole: its N objects parsed from views
// over the decoded data.
class TkvObjectStream {
 public:
  // Fetches object AObjStreamNum through AXRef; a stream without usable N and
  // First, or with a broken offset table, holds no objects.
  TkvObjectStream(TkvPDXRef* AXRef, uint32_t AObjStreamNum);
  ~TkvObjectStream();
  TkvObjectStream(const TkvObjectStream&) = delete;
  TkvObjectStream& operator=(const TkvObjectStream&) = delete;

  // A clone of object AObjectIndex when it was parsed and is recorded under
  // AObjNumber; otherwise a new error object.
  TkvPDObjectPtr GetObject(uint32_t AObjectIndex, uint32_t AObjNumber) const;
  uint32_t GetObjStrNum() const { return FObjStrNum; }
  // The object number recorded for the object at Index (0 out of range).
  uint32_t GetObjNumber(int32_t Index) const;
  int32_t GetCount() const { return static_cast<int32_t>(FPDFObjects.size()); }

 private:
  uint32_t FObjStrNum;
  std::vector<TkvPDObjectPtr> FPDFObjects;
  std::vector<uint32_t> FObjNumbers;
  std::unordered_map<uint32_t, size_t> FIndexOf;
};

// The rebuild of a damaged table by scanning the whole file.
class TkvPDFFaultTolerance {
 public:
  // Empties AXRef and refills it from every "N G obj" header of the file; the
  // last trailer with a Root becomes the rebuilt trailer.
  void ReConstructXRefTable(TkvStream* AStream, TkvPDXRef* AXRef);
  // The offset after the last "startxref" of the file, 0 when none.
  int64_t FindStartXRef(TkvStream* AStream);
  bool GetIsXRefTableReConstructed() const { return FIsXRefTableReConstructed; }
  // The trailer found, handed over to the caller (nullptr when none).
  std::unique_ptr<TkvPDDictionary> TakeTrailer();

 private:
  std::unique_ptr<TkvPDDictionary> FTrailerDict;
  bool FIsXRefTableReConstructed = false;
};

class TkvPDXRef : public TkvObject, public TkvPDXRefIntf {
 public:
  // The most object numbers a table accepts, whatever the file claims.
  static constexpr uint32_t kvMaxObjects = 8388608;
  // Object streams kept open at once.
  static constexpr size_t kvOpenObjectStreams = 8;
  // How deeply fetches may nest (a stream whose Length is an object in another
  // object stream, and so on) before a fetch gives up.
  static constexpr int kvMaxFetchDepth = 32;

  // An empty table over the kit stream of the whole file (not owned; may be
  // nullptr for a table that is only written).
  TkvPDXRef(TkvPDBaseDoc* AParentDoc, TkvStream* AStream);
  ~TkvPDXRef() override;

  // Reads the whole chain of sections; returns whether every section read.
  bool GenerateTable();
  // The offset after "startxref"; raises ExInvalidPDFFile for an empty file.
  int64_t GetStartXref();
  // A new object for ANum, owned by the caller; an error object for free,
  // unknown or out-of-range numbers; nullptr when the object cannot be found
  // even after the rebuild. Raises ExInvalidStream without a file stream.
  TkvPDObjectPtr Fetch(uint32_t ANum);
  // The trailer dictionary, owned by the table (nullptr when none).
  TkvPDDictionary* GetTrailorDict() const { return FTrailerDict.get(); }
  uint32_t GetSize() const { return static_cast<uint32_t>(FEntries.size()); }
  // The row at Index; nullptr out of range.
  TkvPDXRefEntry* GetEntry(uint32_t Index);
  bool IsEntryFree(uint32_t Index);
  void AddEntry(std::unique_ptr<TkvPDXRefEntry> AEntry);
  void AddDefaultEntries(uint32_t TillCount);
  void SetEntry(uint32_t Index, const TkvPDXRefEntry& Value);

  // TkvPDXRefIntf
  uint32_t GetLastObjectNumber() override { return FLastObjectNumber; }
  void SetLastObjectNumber(uint32_t Value) override { FLastObjectNumber = Value; }
  void SetEntry(uint32_t Index, uint32_t Offset, uint32_t GenNum, TkvPDXRefEntrytype Kind) override;
  TkvPDDocIntf* GetParentDoc() override;

  uint32_t GetStartObjectNumber() const { return FStartObjectNumber; }
  void SetStartObjectNumber(uint32_t Value) { FStartObjectNumber = Value; }
  TkvPDBaseDoc* GetBaseDoc() const { return FParentDoc; }
  bool GetWriteAsStream() const { return FWriteAsStream; }
  void SetWriteAsStream(bool Value) { FWriteAsStream = Value; }
  bool GetOk() const { return FOk; }
  bool GetChanged() const { return FChanged; }
  TkvStream* GetStream() const { return FStream; }
  // How often the table was rebuilt (0 or 1).
  int GetRebuildCount() const { return FRebuildCount; }
  bool IsReconstructed() const { return FPDFFixer.GetIsXRefTableReConstructed(); }
  // The number of sub-sections read (objects found, after a rebuild).
  uint32_t GetXRefEntriesCount() const { return FXRefEntriesCount; }
  // Largest number of entries this file can justify.
  uint32_t GetEntryLimit() const { return FEntryLimit; }

  // Writes the section that ends a saved file: nothing unless an entry was
  // set; the classic table, or a cross-reference stream for a signed
  // incremental save of a file that had one. The writer's output table
  // (TkvPDOutputXRef) writes it from this table's rows. Returns the bytes
  // written.
  int64_t SaveToStream(TkvStream* Stream);
  // The offset of the section read first, or of the section written.
  int64_t GetStartXrefValue() const { return FStartXref; }

  // Rebuilds the table once; later calls do nothing.
  void Rebuild();

 private:
  friend class TkvPDFFaultTolerance;
  friend class TkvObjectStream;

  // Reads the section at O; returns true and the next offset in Next when the
  // section has a Prev.
  bool ReadSection(int64_t O, int64_t& Next, std::unordered_set<int64_t>& Visited);
  bool ReadTable(class TkvPDParser& P, int64_t& Next, std::unordered_set<int64_t>& Visited);
  bool ReadXRefStream(TkvPDStream* S, int64_t& Next);
  bool ReadStreamSubSection(const std::string& Data, size_t& Pos, int64_t First, int64_t Count,
                            const int W[3]);
  // Grows the list so that numbers below Needed have rows (doubling from
  // 1024); false when Needed is beyond what the file can hold.
  bool Grow(int64_t Needed);
  // Stores a row read from a section when its entry is still unfilled.
  void StoreRow(uint32_t Num, uint32_t Offset, uint32_t Gen, TkvPDXRefEntrytype Kind, bool Hybrid);
  TkvPDObjectPtr FetchEntry(uint32_t ANum, uint32_t Index, bool& HeaderMismatch);
  TkvPDObjectPtr FetchCompressed(uint32_t ANum, const TkvPDXRefEntry& E);

  TkvPDFFaultTolerance FPDFFixer;
  bool FWriteAsStream = false;
  std::vector<TkvPDXRefEntry> FEntries;
  int64_t FStartXref = 0;
  TkvStream* FStream;
  std::unique_ptr<TkvPDDictionary> FTrailerDict;
  bool FOk = true;
  uint32_t FXRefEntriesCount = 0;
  // Most recently used first.
  std::list<std::unique_ptr<TkvObjectStream>> FObjectStreams;
  bool FChanged = false;
  TkvPDBaseDoc* FParentDoc;
  uint32_t FStart = 0;
  uint32_t FStartObjectNumber = 0;
  uint32_t FLastObjectNumber = 0;
  uint32_t FEntryLimit = kvMaxObjects;
  uint32_t FSection = 0;
  int FRebuildCount = 0;
  bool FRebuilding = false;
  // Object numbers being fetched right now: a fetch that comes back to one of
  // them (a loop through Length or object-stream references) gives up.
  std::unordered_set<uint32_t> FFetching;
  int FFetchDepth = 0;
};

}  // namespace vellumo

// The PDF stream object: a dictionary plus a kit stream that yields the data.
//
// Reading a file, the parser gives each stream object the decoding chain that
// the filter manager builds over a window onto the file (decrypted when the
// file is encrypted): reads yield decoded bytes.
// Building in memory, callers give it a memory stream and write into it.
// Copying between documents, it is given the stored bytes instead (still
// encoded as its dictionary's /Filter and /DecodeParms say, never encrypted):
// reads then go through a decoding chain built from the dictionary on first
// use, and a save writes the stored bytes as they are (encrypted when the
// output is), so the filters and their parameters always describe the bytes
// written.
// The kit streams are counted: the object holds one reference to each and its
// clones hold one each; the last holder frees them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/PDDictionary.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvStream;
class TkvPDDocIntf;

class TkvPDStream : public TkvPDBaseObject {
 public:
  // An empty object: no stream, no dictionary, numbers -1.
  explicit TkvPDStream(TkvPDDocIntf* AParentDoc);
  // A stream object over AStream (taking over the caller's reference to it)
  // with ADict (taking it over); direct, or indirect with numbers.
  TkvPDStream(TkvStream* AStream, std::unique_ptr<TkvPDDictionary> ADict);
  TkvPDStream(TkvStream* AStream, std::unique_ptr<TkvPDDictionary> ADict, uint32_t AObjNumber,
              uint32_t AGenNumber);
  ~TkvPDStream() override;
  // A stream object over stored bytes: AStored yields the data as ADict's
  // /Filter and /DecodeParms describe it (decrypted). Takes over the caller's
  // reference to AStored and ADict. Reads decode through a chain built from
  // the dictionary when first needed (after the dictionary is filled).
  static std::unique_ptr<TkvPDStream> FromStored(TkvStream* AStored,
                                                 std::unique_ptr<TkvPDDictionary> ADict,
                                                 uint32_t AObjNumber, uint32_t AGenNumber);

  bool IsStream() const override { return true; }
  // A new object over the same kit stream (one more reference) with a copy of
  // the dictionary and the same numbers.
  TkvPDObjectPtr Clone() const override;
  // Copies the numbers, takes the source's undecoded stream (one more
  // reference) and a deep copy of its dictionary.
  void Assign(const TkvPDBaseObject* ASourceObj) override;
  // Writes "obj", the dictionary (with Length set to the data written),
  // "stream", the data, "endstream" and "endobj"; the objects the dictionary
  // refers to are written before.
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;

  TkvPDDictionary* GetDict() const { return FDict.get(); }
  void SetDict(std::unique_ptr<TkvPDDictionary> ADict) { FDict = std::move(ADict); }
  // The decoded view of the data (built on first use over stored bytes).
  TkvStream* GetStream() const;
  // A new stream (reference count 1, the caller's) yielding this object's
  // stored bytes (encoded, decrypted) from their start, independent of the
  // object's own reads. Bytes that lie in AFile (the platform stream the
  // document reads, when not nullptr) stay there: the new stream is a window
  // onto it (with its own decryption), so AFile must stay open while the
  // stream lives; otherwise the bytes are read into memory.
  TkvStream* NewStoredStream(TStream* AFile);
  // Whether the object holds stored bytes given to it (FromStored, Assign).
  bool HoldsStoredBytes() const { return FStored != nullptr; }
  TkvPDDocIntf* GetParentDoc() const { return FParentDoc; }
  // Whether the dictionary's Type is the name ADictType.
  bool Isof(std::string_view ADictType) const { return FDict && FDict->IsDict(ADictType); }

  // Back to the start of the data; a failure becomes ExInvalidStream.
  void Reset();
  void Close();
  int32_t GetChar();
  int32_t LookChar();
  int64_t GetPosition();
  void SetPosition(int64_t Offset, TSeekOrigin Origin);
  int32_t Read(void* Buffer, int32_t Count);
  int32_t Read(std::string& Buffer, int32_t Count);
  int32_t Write(const std::string& Buffer);
  int32_t Write(const void* Buffer, int32_t Count);
  // Up to Count bytes of one line (LF, CR LF or the end ends it).
  std::string ReadLine(int32_t Count);
  // Window start and moving it, when the data is a file or memory window.
  int32_t GetStart();
  void MoveStart(int64_t Delta);
  // A new stream object over a window of the same bytes with ADict, when the
  // data is a file or memory window; otherwise nullptr (ADict is dropped).
  std::unique_ptr<TkvPDStream> MakeSubStream(int32_t AStart, int32_t ALength, bool ALimited,
                                             std::unique_ptr<TkvPDDictionary> ADict);
  // Every byte of the data from its start, decoded through the filters.
  std::string ReadAll();
  // The bytes as stored in the file: still encoded, but decrypted when the
  // file was encrypted. After a save re-encoded the data, the bytes that
  // save wrote (what the dictionary now describes).
  std::string ReadStored();
  // The data as it is saved: the stored bytes for images and single Flate or
  // CCITT filters, the decoded bytes for metadata, otherwise the decoded bytes
  // compressed anew with Flate (Filter and DecodeParms updated to match).
  std::string GetEncodedData();

 private:
  // The decoded view (built lazily over FStored when that is set).
  mutable TkvStream* FStream = nullptr;
  // Stored bytes given to the object (see FromStored), or nullptr.
  TkvStream* FStored = nullptr;
  std::unique_ptr<TkvPDDictionary> FDict;
  TkvPDDocIntf* FParentDoc = nullptr;
  // A save encoded the decoded data anew and set Filter to match (FlateDecode,
  // or none for metadata); the data stream still yields the bytes decoded
  // through the filters the object was read with, so a later save, and
  // ReadStored, encode afresh from them.
  bool FReEncoded = false;
};

}  // namespace vellumo

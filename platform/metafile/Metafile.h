// TMetafile: an enhanced metafile held as its EMF record stream.
//
// The metafile keeps the bytes of one EMF file: the header record, the drawing records and
// the end-of-file record, exactly as they were recorded or loaded. Its picture size comes
// from the header's frame (hundredths of a millimetre) and reference device; Width and
// Height are that frame in pixels at 96 pixels per inch. A `.wmf` file (placeable or not)
// is converted to EMF records when it is loaded, so that every caller sees EMF only.
//
// Records are enumerated in place: each TEmfRecord points into the metafile's buffer, which
// stays valid until the metafile changes. Enumeration stops at the first record whose size
// is not a multiple of 4, is under 8 bytes or runs past the end of the data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

// Raised when a stream holds neither an enhanced metafile nor a Windows metafile.
class EMetafileError : public Exception {
 public:
  using Exception::Exception;
};

// One record in place: its type, its whole size (header included) and its bytes (Data
// points at the record's first byte, the type field).
struct TEmfRecord {
  uint32_t Type = 0;
  uint32_t Size = 0;
  const uint8_t* Data = nullptr;
  // The parameter bytes after the type and size fields.
  const uint8_t* Params() const { return Data + 8; }
  uint32_t ParamSize() const { return Size - 8; }
};

// The fields of the header record that callers read.
struct TEmfHeader {
  TRect Bounds;          // inclusive device-pixel bounds of the drawing
  TRect Frame;           // inclusive picture frame, hundredths of a millimetre
  uint32_t Bytes = 0;    // the size of the file as the header states it
  uint32_t Records = 0;  // the number of records as the header states it
  uint16_t Handles = 0;
  TSize Device;          // reference device size in pixels
  TSize Millimeters;     // reference device size in millimetres
  TSize Micrometers;     // the same in micrometres (0 when the header is older)
  bool EmfPlus = false;  // the first record after the header is an EMF+ comment
};

class TMetafile {
 public:
  TMetafile();
  ~TMetafile();
  TMetafile(const TMetafile&) = delete;
  TMetafile& operator=(const TMetafile&) = delete;
  TMetafile(TMetafile&&) = default;
  TMetafile& operator=(TMetafile&&) = default;

  void Assign(const TMetafile& Source);
  void Clear();
  bool Empty() const { return FData.empty(); }

  // The picture size in pixels at 96 per inch. Setting a size on an empty metafile fixes
  // the frame that a metafile canvas records into.
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  void SetWidth(int32_t Value);
  void SetHeight(int32_t Value);
  // The picture size in hundredths of a millimetre.
  int32_t GetMMWidth() const;
  int32_t GetMMHeight() const;
  void SetMMWidth(int32_t Value);
  void SetMMHeight(int32_t Value);
  // Kept for callers that mark a metafile as enhanced; every metafile is held as EMF.
  bool GetEnhanced() const { return FEnhanced; }
  void SetEnhanced(bool Value) { FEnhanced = Value; }
  // Units per inch of a converted placeable WMF (0 for EMF and plain WMF).
  int32_t GetInch() const { return FInch; }
  void SetInch(int32_t Value) { FInch = Value; }
  // True when the metafile was loaded from a WMF file.
  bool GetFromWmf() const { return FFromWmf; }

  // Loads an EMF or WMF from the stream's current position to its end. Raises
  // EMetafileError when the data are neither (the metafile is left as it was).
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  void LoadFromBytes(const uint8_t* Data, size_t Size);

  // The EMF bytes (header record to end-of-file record).
  const std::vector<uint8_t>& Data() const { return FData; }
  // Takes over a complete EMF record stream (platform use: the recording canvas).
  void SetData(std::vector<uint8_t> Data);
  // Gives the EMF bytes away and leaves the metafile empty: a caller that records many
  // pictures one after the other records the next one into the same buffer.
  std::vector<uint8_t> TakeData();

  // The header's fields (all zero for an empty metafile).
  TEmfHeader Header() const;
  // Every record in file order, or stop early when Callback returns false. Returns false
  // when the record stream ends with a malformed record.
  bool EnumRecords(const std::function<bool(const TEmfRecord&)>& Callback) const;
  std::vector<TEmfRecord> Records() const;

 private:
  std::vector<uint8_t> FData;
  int32_t FWidth = 0, FHeight = 0;  // for an empty metafile: the size asked for
  bool FEnhanced = true;
  bool FFromWmf = false;
  int32_t FInch = 0;
};

// Walks an EMF record stream (platform use). Stops at a malformed record.
bool EnumEmfRecords(const uint8_t* Data, size_t Size, const std::function<bool(const TEmfRecord&)>& Callback);

// Converts a WMF file (placeable or not) into an EMF record stream; raises EMetafileError
// when the data are not a WMF. Bad records are skipped.
std::vector<uint8_t> ConvertWmfToEmf(const uint8_t* Data, size_t Size, int32_t* Inch = nullptr);

// True when the bytes start like a WMF (placeable key or a plain WMF header).
bool LooksLikeWmf(const uint8_t* Data, size_t Size);

// The enhanced metafile a WMF carries in its comment escapes ("WMFC" chunks, as written
// for players that can take the better picture: it keeps what WMF records cannot hold,
// such as half-transparent fills), joined; empty when it carries none or the chunks do
// not add up.
std::vector<uint8_t> EmbeddedEmfOfWmf(const uint8_t* Data, size_t Size);

}  // namespace vellumo

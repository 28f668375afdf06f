/*
 * Holds a picture as the raw bytes of an enhanced metafile and supplies the helpers that write and
 * walk such bytes. Loading accepts EMF bytes as they are and turns WMF input into EMF, so later
 * reading, resizing and saving deal with one format. While no bytes are held, size comes from the
 * pixel fields; afterwards it comes from the frame in the header, and resizing patches that frame
 * in place. A writer calls WriteEmfHeader first and FinishEmf last, since the totals in the header
 * are known only at the end.
 */
#include "platform/metafile/Metafile.h"

#include <algorithm>

#include "platform/metafile/MetafileInternal.h"

namespace vellumo {

// Must be the first record in W, because FinishEmf and the size setters patch the header at fixed
// offsets from the start of the buffer. The fields fill 108 bytes, which lets Header() read the
// micrometre size at offset 100.
void WriteEmfHeader(TEmfWriter& W, const TRect& Bounds, const TRect& Frame) {
  size_t Start = W.BeginRecord(EMR_HEADER);
  W.I32(Bounds.Left);
  W.I32(Bounds.Top);
  W.I32(Bounds.Right);
  W.I32(Bounds.Bottom);
  W.I32(Frame.Left);
  W.I32(Frame.Top);
  W.I32(Frame.Right);
  W.I32(Frame.Bottom);
  W.U32(ENHMETA_SIGNATURE);
  W.U32(0x10000);  // version
  W.U32(0);        // bytes, patched
  W.U32(0);        // records, patched
  W.U16(1);        // handles, patched
  W.U16(0);
  W.U32(0);  // no description
  W.U32(0);
  W.U32(0);  // no palette
  W.I32(RefDeviceWidth);
  W.I32(RefDeviceHeight);
  W.I32(RefDeviceWidthMM);
  W.I32(RefDeviceHeightMM);
  W.U32(0);  // no pixel format
  W.U32(0);
  W.U32(0);  // not OpenGL
  W.I32(RefDeviceWidthMM * 1000);
  W.I32(RefDeviceHeightMM * 1000);
  W.EndRecord(Start);
}

// Records counts what was written before this call, header included; the end record is added here,
// so 5 becomes 6 in the header.
void FinishEmf(TEmfWriter& W, uint32_t Records, uint16_t Handles) {
  size_t Start = W.BeginRecord(EMR_EOF);
  W.U32(0);   // palette entries
  W.U32(16);  // their offset
  W.U32(20);  // the size of this record, again
  W.EndRecord(Start);
  // Without a full header in the buffer, the three patches below would land outside it or in other
  // data.
  if (W.Size() < 88) return;
  W.PatchU32(48, static_cast<uint32_t>(W.Size()));
  W.PatchU32(52, Records + 1);
  // Handle index 0 is reserved in an EMF, so the count is at least 1 even when no object was
  // created.
  W.PatchU16(56, std::max<uint16_t>(Handles, 1));
}

// Writes a 32-byte header with the bounding box, then 16 bytes for each rectangle. Rectangles
// (0,0,10,10) and (20,5,30,15) give the box (0,0,30,15) and a data size of 32; an empty list gives
// a zero box and count 0.
void WriteRegionData(TEmfWriter& W, const std::vector<TRect>& Rects) {
  TRect Box{0, 0, 0, 0};
  // The first rectangle replaces the zero box instead of being joined to it, otherwise the box
  // would always reach to the origin.
  bool First = true;
  for (const TRect& R : Rects) {
    if (First) {
      Box = R;
      First = false;
    } else {
      Box.Left = std::min(Box.Left, R.Left);
      Box.Top = std::min(Box.Top, R.Top);
      Box.Right = std::max(Box.Right, R.Right);
      Box.Bottom = std::max(Box.Bottom, R.Bottom);
    }
  }
  W.U32(32);  // header size
  W.U32(1);   // RDH_RECTANGLES
  W.U32(static_cast<uint32_t>(Rects.size()));
  W.U32(static_cast<uint32_t>(Rects.size() * 16));
  W.I32(Box.Left);
  W.I32(Box.Top);
  W.I32(Box.Right);
  W.I32(Box.Bottom);
  for (const TRect& R : Rects) {
    W.I32(R.Left);
    W.I32(R.Top);
    W.I32(R.Right);
    W.I32(R.Bottom);
  }
}

// Returns false only for a malformed record, by which time the callback has already seen the ones
// before it. A callback that stops early, an end record and data that runs out exactly at a record
// boundary all return true. Rec.Data points into Data and is not a copy.
bool EnumEmfRecords(const uint8_t* Data, size_t Size, const std::function<bool(const TEmfRecord&)>& Callback) {
  size_t Pos = 0;
  while (Pos < Size) {
    if (Size - Pos < 8) return false;
    TEmfReader R(Data + Pos, Size - Pos);
    TEmfRecord Rec;
    Rec.Type = R.U32();
    Rec.Size = R.U32();
    Rec.Data = Data + Pos;
    // The minimum of 8 guarantees that Pos advances, and comparing with Size - Pos avoids a sum
    // that could wrap.
    if (Rec.Size < 8 || Rec.Size % 4 != 0 || Rec.Size > Size - Pos) return false;
    if (!Callback(Rec)) return true;
    Pos += Rec.Size;
    if (Rec.Type == EMR_EOF) return true;
  }
  return true;
}

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::Assign(const TMetafile& Source) {
  if (&Source == this) return;
  FData = Source.FData;
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  FEnhanced = Source.FEnhanced;
  FFromWmf = Source.FFromWmf;
  FInch = Source.FInch;
}

// FEnhanced keeps its value, unlike the other fields.
void TMetafile::Clear() {
  FData.clear();
  FWidth = FHeight = 0;
  FFromWmf = false;
  FInch = 0;
}

// Parses the header anew on each call; with fewer than 88 bytes it returns a default TEmfHeader.
TEmfHeader TMetafile::Header() const {
  TEmfHeader H;
  if (FData.size() < 88) return H;
  TEmfReader R(FData.data(), FData.size());
  R.Seek(8);
  H.Bounds.Left = R.I32();
  H.Bounds.Top = R.I32();
  H.Bounds.Right = R.I32();
  H.Bounds.Bottom = R.I32();
  H.Frame.Left = R.I32();
  H.Frame.Top = R.I32();
  H.Frame.Right = R.I32();
  H.Frame.Bottom = R.I32();
  // With corners at both limits the difference is 2^30, still below the 32-bit signed maximum of
  // 2^31 - 1.
  constexpr int32_t MaxHeaderCoordinate = 1 << 29;
  // A damaged file's corners may hold any value: kept within a range whose differences,
  // sizes and conversions stay in 32 bits (about 5 km in 0.01 mm, far past any page).
  for (int32_t* V : {&H.Bounds.Left, &H.Bounds.Top, &H.Bounds.Right, &H.Bounds.Bottom,
                     &H.Frame.Left, &H.Frame.Top, &H.Frame.Right, &H.Frame.Bottom})
    *V = std::clamp(*V, -MaxHeaderCoordinate, MaxHeaderCoordinate);
  R.U32();  // signature
  R.U32();  // version
  H.Bytes = R.U32();
  H.Records = R.U32();
  H.Handles = R.U16();
  // Skips bytes 58 to 71 (reserved word, description size and offset, palette count) so that the
  // next read is the device size at 72.
  R.U16();
  R.U32();
  R.U32();
  R.U32();
  H.Device.cx = R.I32();
  H.Device.cy = R.I32();
  H.Millimeters.cx = R.I32();
  H.Millimeters.cy = R.I32();
  TEmfReader Size(FData.data(), FData.size());
  Size.Seek(4);
  uint32_t HeaderSize = Size.U32();
  // The micrometre fields exist only in the longer header form, so both the declared size and the
  // real data must reach 108 bytes.
  if (HeaderSize >= 108 && FData.size() >= 108) {
    R.Seek(100);
    H.Micrometers.cx = R.I32();
    H.Micrometers.cy = R.I32();
  }
  // EMF+ is recognised only by a comment record directly after the header: type, size, data size
  // and identifier make up the 16 bytes needed. HeaderSize comes from the data, so it is compared
  // before the subtraction.
  if (HeaderSize <= FData.size() && FData.size() - HeaderSize >= 16) {
    TEmfReader C(FData.data() + HeaderSize, FData.size() - HeaderSize);
    uint32_t Type = C.U32();
    C.U32();
    C.U32();
    uint32_t Ident = C.U32();
    H.EmfPlus = Type == EMR_GDICOMMENT && Ident == EMFPLUS_SIGNATURE;
  }
  return H;
}

int32_t TMetafile::GetMMWidth() const {
  if (FData.empty()) return PixelsToHiMetric(FWidth);
  TEmfHeader H = Header();
  return H.Frame.Right - H.Frame.Left;
}

int32_t TMetafile::GetMMHeight() const {
  if (FData.empty()) return PixelsToHiMetric(FHeight);
  TEmfHeader H = Header();
  return H.Frame.Bottom - H.Frame.Top;
}

int32_t TMetafile::GetWidth() const { return FData.empty() ? FWidth : HiMetricToPixels(GetMMWidth()); }
int32_t TMetafile::GetHeight() const { return FData.empty() ? FHeight : HiMetricToPixels(GetMMHeight()); }

// Changing the size of a recorded metafile rewrites its frame, keeping its drawing (a
// player stretches the drawing into the new frame).
void TMetafile::SetWidth(int32_t Value) { SetMMWidth(PixelsToHiMetric(std::max(Value, 0))); }
void TMetafile::SetHeight(int32_t Value) { SetMMHeight(PixelsToHiMetric(std::max(Value, 0))); }

// Moves only the right edge of the frame, at offset 32, and keeps the left edge, at offset 24:
// Left 100 and Value 2540 give Right 2640. Without a full header the size is kept in pixels
// instead.
void TMetafile::SetMMWidth(int32_t Value) {
  Value = std::max(Value, 0);
  if (FData.size() < 88) {
    FWidth = HiMetricToPixels(Value);
    return;
  }
  TEmfReader R(FData.data(), FData.size());
  R.Seek(24);
  int32_t Left = R.I32();
  TEmfWriter W;
  // Lends the bytes to a writer for the patch without copying them; the second swap must follow,
  // or FData would stay empty.
  W.Buffer().swap(FData);
  W.PatchU32(32, static_cast<uint32_t>(Left + Value));
  W.Buffer().swap(FData);
}

void TMetafile::SetMMHeight(int32_t Value) {
  Value = std::max(Value, 0);
  if (FData.size() < 88) {
    FHeight = HiMetricToPixels(Value);
    return;
  }
  TEmfReader R(FData.data(), FData.size());
  // The same for the height: the top edge is at offset 28 and the bottom edge at 36.
  R.Seek(28);
  int32_t Top = R.I32();
  TEmfWriter W;
  W.Buffer().swap(FData);
  W.PatchU32(36, static_cast<uint32_t>(Top + Value));
  W.Buffer().swap(FData);
}

// Takes the bytes without the checks of LoadFromBytes, so the caller passes a complete EMF.
void TMetafile::SetData(std::vector<uint8_t> Data) {
  FData = std::move(Data);
  FFromWmf = false;
  FInch = 0;
}

std::vector<uint8_t> TMetafile::TakeData() {
  std::vector<uint8_t> Data = std::move(FData);
  // Also resets the size and WMF fields, and leaves FData definitely empty after the move.
  Clear();
  return Data;
}

static bool LooksLikeEmf(const uint8_t* Data, size_t Size) {
  if (Size < 88) return false;
  TEmfReader R(Data, Size);
  uint32_t Type = R.U32();
  uint32_t RecSize = R.U32();
  R.Seek(40);
  uint32_t Sig = R.U32();
  // The size conditions match those of EnumEmfRecords, so an accepted header also passes as the
  // first record there.
  return Type == EMR_HEADER && Sig == ENHMETA_SIGNATURE && RecSize >= 88 && RecSize <= Size && RecSize % 4 == 0;
}

// Tries EMF first, then WMF, and throws for anything else; the fields are assigned only after
// recognition, so unrecognised input leaves the old picture in place.
void TMetafile::LoadFromBytes(const uint8_t* Data, size_t Size) {
  if (LooksLikeEmf(Data, Size)) {
    FData.assign(Data, Data + Size);
    FFromWmf = false;
    FInch = 0;
    FEnhanced = true;
    return;
  }
  if (LooksLikeWmf(Data, Size)) {
    // A WMF that carries its picture as an enhanced metafile as well gives that one.
    std::vector<uint8_t> Embedded = EmbeddedEmfOfWmf(Data, Size);
    if (!Embedded.empty() && LooksLikeEmf(Embedded.data(), Embedded.size())) {
      FData = std::move(Embedded);
      FFromWmf = true;
      // The units per inch of a placeable file's header, as for a converted one.
      const bool Placeable = Size >= 16 && Data[0] == 0xD7 && Data[1] == 0xCD &&
                             Data[2] == 0xC6 && Data[3] == 0x9A;
      // The value is little-endian: bytes A0 05 give 160 + 1280 = 1440. The size test in Placeable
      // covers bytes 14 and 15.
      FInch = Placeable ? int32_t(Data[14] | Data[15] << 8) : 0;
      FEnhanced = true;
      return;
    }
    int32_t Inch = 0;
    std::vector<uint8_t> Emf = ConvertWmfToEmf(Data, Size, &Inch);
    FData = std::move(Emf);
    FFromWmf = true;
    FInch = Inch;
    FEnhanced = true;
    return;
  }
  throw EMetafileError("Invalid metafile");
}

void TMetafile::LoadFromStream(TStream& Stream) {
  int64_t Left = Stream.GetSize() - Stream.GetPosition();
  // A position past the end would otherwise become a huge unsigned size.
  if (Left < 0) Left = 0;
  // A memory stream's bytes are taken where they stand: a large picture is not held a
  // third time on its way in.
  if (auto* Memory = dynamic_cast<TMemoryStream*>(&Stream)) {
    const uint8_t* At = Memory->Memory() + Memory->GetPosition();
    LoadFromBytes(At, static_cast<size_t>(Left));
    // Reading in place does not move the stream, so it is advanced here to end where ReadBuffer
    // would leave it. If loading throws, the position stays unchanged.
    Memory->Seek(Left, soCurrent);
    return;
  }
  std::vector<uint8_t> Buf(static_cast<size_t>(Left));
  if (Left > 0) Stream.ReadBuffer(Buf.data(), Left);
  LoadFromBytes(Buf.data(), Buf.size());
}

// Writes the held EMF bytes, even for a picture loaded from a WMF; an empty metafile writes
// nothing.
void TMetafile::SaveToStream(TStream& Stream) const {
  if (!FData.empty()) Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMetafile::LoadFromFile(const std::string& FileName) {
  TFileStream S(FileName, fmOpenRead);
  LoadFromStream(S);
}

void TMetafile::SaveToFile(const std::string& FileName) const {
  TFileStream S(FileName, fmCreate);
  SaveToStream(S);
}

bool TMetafile::EnumRecords(const std::function<bool(const TEmfRecord&)>& Callback) const {
  return EnumEmfRecords(FData.data(), FData.size(), Callback);
}

// The entries point into FData, so they are valid only until the metafile is changed or destroyed.
// With damaged data the list ends at the last well-formed record.
std::vector<TEmfRecord> TMetafile::Records() const {
  std::vector<TEmfRecord> Out;
  EnumRecords([&](const TEmfRecord& R) {
    Out.push_back(R);
    return true;
  });
  return Out;
}

}  // namespace vellumo

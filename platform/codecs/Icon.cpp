/*
 * Turns icon and cursor data into a list of entries and back, and converts entries to and from
 * bitmaps. Loading checks the directory and keeps the raw bytes of each picture, so pixels are
 * decoded when a caller asks for a bitmap, and saving copies those bytes out unchanged. Decoding
 * and building an entry both pass through the BMP code of TBitmap, by adding or stripping a
 * 14-byte file header in memory. The methods share the entry list and the cursor flag, which
 * decides whether a directory record carries hot spots or bit depths.
 */
#include "platform/codecs/Icon.h"

#include <cstring>

#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/StreamHelpers.h"

namespace vellumo {

namespace {

uint16_t U16(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
uint32_t U32(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
uint32_t BigEndian32(const uint8_t* P) {
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
}
void Put16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
void Put32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = uint8_t(V >> (8 * i));
}

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

[[noreturn]] void Fail(const std::string& What) { throw EIconError("Icon error: " + What); }

}  // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

// Parses into a local list and assigns the members at the very end, so a failure at any entry
// leaves the current icon intact.
void TIcon::LoadFromStream(TStream& Stream) {
  const std::vector<uint8_t> Data = codecs::ReadRest(Stream);
  const size_t Size = Data.size();
  if (Size < 6) Fail("file is too short");
  const uint16_t Type = U16(&Data[2]);
  if (U16(&Data[0]) != 0 || (Type != 1 && Type != 2)) Fail("not an icon or cursor file");
  const size_t Count = U16(&Data[4]);
  if (Count == 0) Fail("file holds no image");
  if (6 + 16 * Count > Size) Fail("directory is truncated");
  std::vector<TEntry> Entries;
  Entries.reserve(Count);
  for (size_t i = 0; i < Count; ++i) {
    const uint8_t* D = &Data[6 + 16 * i];
    const uint32_t Bytes = U32(D + 8), Offset = U32(D + 12);
    // Offset is compared first so that Size - Offset cannot wrap around. The minimum of 8 bytes
    // lets the signature comparison below read its full length.
    if (Offset > Size || Bytes > Size - Offset || Bytes < 8)
      Fail("entry " + std::to_string(i + 1) + " lies outside the file");
    TEntry E;
    E.Data.assign(Data.begin() + Offset, Data.begin() + Offset + Bytes);
    E.IsPNG = std::memcmp(E.Data.data(), PngSignature, 8) == 0;
    // The directory's own size bytes (0 means 256) may disagree with the picture; the
    // picture's header decides.
    E.Width = D[0] ? D[0] : 256;
    E.Height = D[1] ? D[1] : 256;
    if (Type == 2) {
      E.HotX = U16(D + 4);
      E.HotY = U16(D + 6);
    }
    // In a cursor these two bytes are the vertical hot spot, so the depth starts at 0 and is
    // filled in from the picture's own header.
    E.BitCount = Type == 1 ? U16(D + 6) : 0;
    if (E.IsPNG) {
      if (E.Data.size() >= 25) {
        // The PNG header chunk: width and height, big-endian, at bytes 16 and 20.
        const uint32_t W = BigEndian32(&E.Data[16]), H = BigEndian32(&E.Data[20]);
        if (W > 0 && W <= 4096 && H > 0 && H <= 4096) {
          E.Width = int(W);
          E.Height = int(H);
        }
        if (E.BitCount == 0) E.BitCount = 32;
      }
    } else if (E.Data.size() >= 16) {
      const int32_t W = int32_t(U32(&E.Data[4])), H2 = int32_t(U32(&E.Data[8]));
      // The stored height covers colour rows plus mask rows, so 64 means a picture 32 high. Values
      // out of range leave the directory's size in place; Decode rejects them later.
      if (W > 0 && W <= 4096 && H2 > 0 && H2 <= 8192) {
        E.Width = W;
        E.Height = H2 / 2;
      }
      E.BitCount = U16(&E.Data[14]);
    }
    Entries.push_back(std::move(E));
  }
  FCursor = Type == 2;
  FEntries = std::move(Entries);
}

// Gives RGBA pixels for either kind of entry. The bitmap branch validates the header again,
// because loading accepts entries whose header is damaged.
TRawImage TIcon::Decode(const TEntry& E) const {
  const std::vector<uint8_t>& D = E.Data;
  if (E.IsPNG) {
    codecs::TPNGData Png = codecs::DecodePNG(D.data(), D.size());
    TRawImage R = Png.Color.ConvertedTo(rpRGBA32);
    for (size_t i = 0; i < Png.Alpha.size(); ++i) R.Pixels[4 * i + 3] = Png.Alpha[i];
    return R;
  }
  if (D.size() < 40) Fail("bitmap header is truncated");
  const uint32_t HeaderSize = U32(&D[0]);
  if (HeaderSize < 40 || HeaderSize > D.size()) Fail("bitmap header is damaged");
  const int32_t W = int32_t(U32(&D[4])), H2 = int32_t(U32(&D[8]));
  const int Bits = U16(&D[14]);
  const uint32_t Compression = U32(&D[16]);
  // A doubled height of 1 is refused too, since halving it would give a picture with no rows.
  if (W <= 0 || W > 4096 || H2 <= 1 || H2 > 8192) Fail("bitmap size is invalid");
  if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32)
    Fail("bit count is invalid");
  if (Compression != 0 && !(Compression == 3 && (Bits == 16 || Bits == 32)))
    Fail("compression is not supported");
  const int32_t H = H2 / 2;
  uint64_t Colors = Bits <= 8 ? U32(&D[32]) : 0;
  // Zero or an oversized count means the full table: 16 colours for 4 bits, 256 for 8.
  if (Bits <= 8 && (Colors == 0 || Colors > (1u << Bits))) Colors = 1u << Bits;
  // With a 40-byte header, compression 3 puts three 4-byte channel masks between header and
  // pixels; longer headers contain them.
  const uint64_t Masks = (Compression == 3 && HeaderSize == 40) ? 12 : 0;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes. The 64-bit
  // arithmetic keeps the products below from overflowing.
  const uint64_t XorStride = (uint64_t(W) * uint64_t(Bits) + 31) / 32 * 4;
  const uint64_t AndStride = (uint64_t(W) + 31) / 32 * 4;
  const uint64_t XorStart = HeaderSize + Masks + Colors * 4;
  const uint64_t XorEnd = XorStart + XorStride * uint64_t(H);
  if (XorEnd > D.size()) Fail("bitmap data are truncated");
  // A missing or short mask is tolerated, and the picture is then opaque unless it has its own
  // alpha.
  const bool HasMask = XorEnd + AndStride * uint64_t(H) <= D.size();

  // Hand the colour part to the bitmap's BMP reader as a BMP file of the icon's size.
  std::vector<uint8_t> Bmp(14 + size_t(XorEnd));
  Bmp[0] = 'B';
  Bmp[1] = 'M';
  Put32(&Bmp[2], uint32_t(Bmp.size()));
  Put32(&Bmp[10], uint32_t(14 + XorStart));
  std::memcpy(&Bmp[14], D.data(), size_t(XorEnd));
  // The reader must see the single height, or it would expect colour rows where the mask lies.
  Put32(&Bmp[14 + 8], uint32_t(H));
  Put32(&Bmp[14 + 20], 0);  // image size: let the reader compute it
  TMemoryStream S(std::move(Bmp));
  TBitmap B;
  B.LoadFromStream(S);
  // A 32-bit picture whose fourth byte is not 0 everywhere carries its own alpha.
  const TRawImage Colour = codecs::RawFromBitmap(B, Bits == 32);
  const bool OwnAlpha = Colour.Format == rpRGBA32;
  TRawImage R = Colour.ConvertedTo(rpRGBA32);
  if (!OwnAlpha) {
    // The AND mask, bottom row first: a set bit is a transparent pixel.
    for (int32_t y = 0; y < H; ++y) {
      // Mask rows run upwards, so picture row 0 uses the last one. Within a row the leftmost pixel
      // is the high bit: x = 10 tests bit 0x20 of byte 1.
      const uint8_t* M = HasMask ? &D[size_t(XorEnd + AndStride * uint64_t(H - 1 - y))] : nullptr;
      uint8_t* P = R.Row(y);
      for (int32_t x = 0; x < W; ++x)
        P[4 * x + 3] = (M && (M[x >> 3] & (0x80 >> (x & 7)))) ? 0 : 255;
    }
  }
  return R;
}

void TIcon::SaveToStream(TStream& Stream) {
  if (FEntries.empty()) Fail("no picture to save");
  const size_t Count = FEntries.size();
  if (Count > 65535) Fail("too many pictures");
  std::vector<uint8_t> Out(6 + 16 * Count);
  Put16(&Out[2], FCursor ? 2 : 1);
  Put16(&Out[4], uint32_t(Count));
  for (size_t i = 0; i < Count; ++i) {
    const TEntry& E = FEntries[i];
    // This pointer is valid until the insert below, which may reallocate Out, so the whole record
    // is filled in before the picture is appended.
    uint8_t* D = &Out[6 + 16 * i];
    D[0] = uint8_t(E.Width >= 256 ? 0 : E.Width);
    D[1] = uint8_t(E.Height >= 256 ? 0 : E.Height);
    // The colour count is a single byte: 4 bits give 16, while 8 bits give 256, which wraps to 0.
    D[2] = uint8_t(E.BitCount <= 8 && E.BitCount > 0 ? (1 << E.BitCount) & 0xFF : 0);
    if (FCursor) {
      Put16(D + 4, uint32_t(E.HotX));
      Put16(D + 6, uint32_t(E.HotY));
    } else {
      Put16(D + 4, 1);
      Put16(D + 6, uint32_t(E.BitCount));
    }
    Put32(D + 8, uint32_t(E.Data.size()));
    // The picture is appended at the current end, so that size is its offset; with two entries the
    // first lands at 6 + 32 = 38.
    Put32(D + 12, uint32_t(Out.size()));
    Out.insert(Out.end(), E.Data.begin(), E.Data.end());
  }
  Stream.WriteBuffer(Out.data(), int64_t(Out.size()));
}

void TIcon::LoadFromFile(const std::string& FileName) {
  TFileStream S(FileName, fmOpenRead);
  LoadFromStream(S);
}

// The icon is built in memory first, so an empty one raises before the file is touched.
void TIcon::SaveToFile(const std::string& FileName) {
  TMemoryStream M;
  SaveToStream(M);
  M.SaveToFile(FileName);
}

void TIcon::Assign(const TIcon& Source) {
  if (&Source == this) return;
  FCursor = Source.FCursor;
  FEntries = Source.FEntries;
}

// Leaves the cursor flag alone, so a cursor stays a cursor, with its hot spot back at 0, 0. The
// old entries are dropped after the new one is complete.
void TIcon::Assign(const TBitmap& Source) {
  TRawImage R = codecs::RawFromBitmap(Source, true);
  if (R.Empty()) Fail("cannot take an empty bitmap");
  if (R.Width > 256 || R.Height > 256) Fail("an icon picture is at most 256 pixels a side");
  R = R.ConvertedTo(rpRGBA32);
  // The colour part through the bitmap's BMP writer, as a 32-bit bitmap.
  TBitmap B(R.Width, R.Height, pf32bit);
  for (int32_t y = 0; y < R.Height; ++y) {
    const uint8_t* S = R.Row(y);
    uint8_t* D = B.ScanLine(y);
    for (int32_t x = 0; x < R.Width; ++x) {
      // Swaps red and blue, as bitmap rows are stored blue first.
      D[4 * x] = S[4 * x + 2];
      D[4 * x + 1] = S[4 * x + 1];
      D[4 * x + 2] = S[4 * x];
      D[4 * x + 3] = S[4 * x + 3];
    }
  }
  TMemoryStream M;
  B.SaveToStream(M);
  const std::vector<uint8_t>& Bmp = M.Bytes();
  // The offsets patched below hold for an uncompressed 32-bit bitmap with a 14-byte file header
  // and at least 40 bytes of info header.
  if (Bmp.size() < 54 || U16(&Bmp[28]) != 32 || U32(&Bmp[30]) != 0)
    Fail("bitmap writer gave an unexpected layout");
  const uint32_t OffBits = U32(&Bmp[10]);
  const size_t AndStride = (size_t(R.Width) + 31) / 32 * 4;
  TEntry E;
  E.Width = R.Width;
  E.Height = R.Height;
  E.BitCount = 32;
  // The entry is the info header and pixels without the file header, twice as high
  // (colour part plus mask), followed by the mask, bottom row first.
  E.Data.assign(Bmp.begin() + 14, Bmp.begin() + 14 + 40);
  E.Data.insert(E.Data.end(), Bmp.begin() + OffBits, Bmp.end());
  Put32(&E.Data[8], uint32_t(2 * R.Height));
  // Colour and mask bytes together: 32 x 32 pixels give 4096 + 128 = 4224.
  Put32(&E.Data[20], uint32_t(E.Data.size() - 40 + AndStride * size_t(R.Height)));
  Put32(&E.Data[32], 0);
  // Partly transparent pixels keep a clear mask bit; their alpha lives in the colour part.
  for (int32_t y = R.Height - 1; y >= 0; --y) {
    std::vector<uint8_t> Row(AndStride, 0);
    const uint8_t* P = R.Row(y);
    for (int32_t x = 0; x < R.Width; ++x)
      if (P[4 * x + 3] == 0) Row[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
    E.Data.insert(E.Data.end(), Row.begin(), Row.end());
  }
  FEntries.clear();
  FEntries.push_back(std::move(E));
}

const TIcon::TEntry& TIcon::Entry(int Index) const {
  if (Index < 0 || size_t(Index) >= FEntries.size())
    throw EIconError("Icon error: entry index out of range");
  return FEntries[size_t(Index)];
}

// Area outranks depth: 48 x 48 at 8 bits beats 32 x 32 at 32 bits. On a full tie the earlier entry
// stays.
int TIcon::GetBestEntry() const {
  if (FEntries.empty()) return -1;
  int Best = 0;
  for (size_t i = 1; i < FEntries.size(); ++i) {
    const TEntry& E = FEntries[i];
    const TEntry& B = FEntries[size_t(Best)];
    const int64_t A1 = int64_t(E.Width) * E.Height, A2 = int64_t(B.Width) * B.Height;
    if (A1 > A2 || (A1 == A2 && E.BitCount > B.BitCount)) Best = int(i);
  }
  return Best;
}

// The Empty test must come first, because GetBestEntry returns -1 for an empty icon and that is no
// valid index.
int TIcon::GetWidth() const { return Empty() ? 0 : FEntries[size_t(GetBestEntry())].Width; }
int TIcon::GetHeight() const { return Empty() ? 0 : FEntries[size_t(GetBestEntry())].Height; }

void TIcon::SetHotSpot(int Index, int X, int Y) {
  // Called for its range check alone; it raises before anything is written.
  Entry(Index);
  FEntries[size_t(Index)].HotX = X;
  FEntries[size_t(Index)].HotY = Y;
}

// Nothing is cached, so each call decodes again, and damaged pixel data raise here rather than at
// loading.
void TIcon::EntryToBitmap(int Index, TBitmap& Dest) const {
  codecs::RawToBitmap(Decode(Entry(Index)), Dest);
}

void TIcon::AssignTo(TBitmap& Dest) const {
  if (Empty()) Fail("no picture");
  EntryToBitmap(GetBestEntry(), Dest);
}

}  // namespace vellumo

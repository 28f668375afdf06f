// Reading and writing BMP files.
//
// The reader never trusts the file: header sizes, colour counts, the pixel offset and the
// amount of pixel data are checked against what the stream really holds before anything
// is allocated or read, and errors name the offset where they were found.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/PixelRows.h"

namespace vellumo {

namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
// Pixel counts above this are refused for run-length data, whose size says little about
// the size of the picture.
constexpr int64_t kMaxRlePixels = int64_t(1) << 26;
constexpr int64_t kMaxPixelBytes = int64_t(1) << 30;
constexpr int kMaxDimension = 1 << 20;

[[noreturn]] void Fail(const std::string& What, int64_t Offset) {
  throw EInvalidGraphic("Bitmap image is not valid: " + What + " at offset " + std::to_string(Offset));
}

uint16_t U16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t U32(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
void Put16(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}
void Put32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}

// Reads exactly Count bytes or fails with a message naming the offset.
void ReadExact(TStream& S, void* Buf, int64_t Count, int64_t Offset, const char* What) {
  if (S.Read(Buf, Count) != Count) Fail(std::string("truncated ") + What, Offset);
}

// One colour channel described by a bit mask.
struct TMaskChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;
  explicit TMaskChannel(uint32_t M) : Mask(M) {
    if (!M) return;
    while (!((M >> Shift) & 1)) ++Shift;
    Max = M >> Shift;
  }
  // Contiguous masks only; a mask with holes is not a colour channel.
  bool Valid() const { return Mask == 0 || ((Max + 1) & Max) == 0; }
  uint32_t Get(uint32_t V, uint32_t Default) const {
    if (!Mask) return Default;
    uint64_t C = (V & Mask) >> Shift;
    return static_cast<uint32_t>((C * 255 + Max / 2) / Max);
  }
};

void DecodeRle(const uint8_t* Data, size_t Size, bool Four, int Width, int Height, bool TopDown,
               std::vector<uint8_t>& Pixels, int Stride, int64_t BaseOffset) {
  size_t P = 0;
  int x = 0, y = 0;  // y counts rows in file order
  auto Put = [&](unsigned Index) {
    if (x < Width && y < Height) {
      int Row = TopDown ? y : Height - 1 - y;
      uint8_t* Line = &Pixels[size_t(Row) * Stride];
      if (Four) {
        if (x & 1)
          Line[x >> 1] = static_cast<uint8_t>((Line[x >> 1] & 0xF0) | (Index & 15));
        else
          Line[x >> 1] = static_cast<uint8_t>((Line[x >> 1] & 0x0F) | ((Index & 15) << 4));
      } else {
        Line[x] = static_cast<uint8_t>(Index);
      }
    }
    ++x;
  };
  while (y < Height) {
    if (P + 2 > Size) Fail("truncated run-length data", BaseOffset + int64_t(P));
    unsigned N = Data[P], V = Data[P + 1];
    P += 2;
    if (N > 0) {
      for (unsigned i = 0; i < N && x < Width; ++i) Put(Four ? ((i & 1) ? V & 15 : V >> 4) : V);
      continue;
    }
    if (V == 0) {  // end of line
      x = 0;
      ++y;
    } else if (V == 1) {  // end of bitmap
      return;
    } else if (V == 2) {  // move right and down
      if (P + 2 > Size) Fail("truncated run-length data", BaseOffset + int64_t(P));
      x += Data[P];
      y += Data[P + 1];
      P += 2;
    } else {  // a run of literal pixels, padded to a 16-bit boundary
      size_t Bytes = Four ? (V + 1) / 2 : V;
      if (P + Bytes > Size) Fail("truncated run-length data", BaseOffset + int64_t(P));
      for (unsigned i = 0; i < V; ++i) {
        unsigned Idx = Four ? ((i & 1) ? Data[P + i / 2] & 15 : Data[P + i / 2] >> 4) : Data[P + i];
        if (x >= Width) break;
        Put(Idx);
      }
      P += (Bytes + 1) & ~size_t(1);
    }
  }
}

}  // namespace

void TBitmap::LoadFromStream(TStream& Stream) {
  const int64_t Start = Stream.GetPosition();
  const int64_t Available = Stream.GetSize() - Start;
  uint8_t FileHeader[14];
  ReadExact(Stream, FileHeader, 14, Start, "file header");
  if (FileHeader[0] != 'B' || FileHeader[1] != 'M') Fail("no BMP signature", Start);
  const uint32_t OffBits = U32(FileHeader + 10);

  uint8_t Info[124] = {};
  ReadExact(Stream, Info, 4, Start + 14, "bitmap header");
  const uint32_t HeaderSize = U32(Info);
  if (HeaderSize != 12 && (HeaderSize < 16 || HeaderSize > 124))
    Fail("unknown bitmap header size " + std::to_string(HeaderSize), Start + 14);
  ReadExact(Stream, Info + 4, HeaderSize - 4, Start + 18, "bitmap header");

  int64_t Width, Height;
  unsigned Bits, Compression = BI_RGB, ClrUsed = 0;
  bool Core = HeaderSize == 12;
  if (Core) {
    Width = U16(Info + 4);
    Height = static_cast<int16_t>(U16(Info + 6));
    Bits = U16(Info + 10);
  } else {
    Width = static_cast<int32_t>(U32(Info + 4));
    Height = static_cast<int32_t>(U32(Info + 8));
    Bits = U16(Info + 14);
    if (HeaderSize >= 20) Compression = U32(Info + 16);
    if (HeaderSize >= 36) ClrUsed = U32(Info + 32);
    // OS/2 2.x headers (16 to 64 bytes, other than the Windows sizes) number their
    // compressions differently: 3 is Huffman and 4 is RLE24, neither of which we read.
    bool Os2 = HeaderSize != 40 && HeaderSize != 52 && HeaderSize != 56 && HeaderSize != 108 &&
               HeaderSize != 124;
    if (Os2 && Compression >= 3) Fail("unsupported OS/2 compression", Start + 30);
  }
  const bool TopDown = Height < 0;
  if (TopDown) Height = -Height;
  if (Width <= 0 || Height <= 0 || Width > kMaxDimension || Height > kMaxDimension)
    Fail("invalid size " + std::to_string(Width) + " x " + std::to_string(Height), Start + 18);

  TPixelFormat Format;
  switch (Bits) {
    case 1: Format = pf1bit; break;
    case 4: Format = pf4bit; break;
    case 8: Format = pf8bit; break;
    case 16: Format = pf15bit; break;
    case 24: Format = pf24bit; break;
    case 32: Format = pf32bit; break;
    default: Fail("unsupported bit count " + std::to_string(Bits), Start + 28);
  }
  const bool Rle = Compression == BI_RLE8 || Compression == BI_RLE4;
  if ((Compression == BI_RLE8 && Bits != 8) || (Compression == BI_RLE4 && Bits != 4))
    Fail("run-length compression does not match the bit count", Start + 30);
  const bool Fields = Compression == BI_BITFIELDS || Compression == BI_ALPHABITFIELDS;
  if (Fields && Bits != 16 && Bits != 32) Fail("bit fields need 16 or 32 bits", Start + 30);
  if (Compression != BI_RGB && !Rle && !Fields)
    Fail("unsupported compression " + std::to_string(Compression), Start + 30);

  int64_t Pos = Start + 14 + HeaderSize;
  // Channel masks: inside V2 and later headers, after a 40-byte header otherwise.
  uint32_t Masks[4] = {0, 0, 0, 0};
  if (Fields) {
    if (HeaderSize >= 52) {
      for (int i = 0; i < 4; ++i) Masks[i] = (HeaderSize >= uint32_t(40 + 4 * (i + 1))) ? U32(Info + 40 + 4 * i) : 0;
      if (Compression == BI_BITFIELDS && HeaderSize < 56) Masks[3] = 0;
    } else {
      int N = Compression == BI_ALPHABITFIELDS ? 4 : 3;
      uint8_t M[16];
      ReadExact(Stream, M, 4 * N, Pos, "colour masks");
      for (int i = 0; i < N; ++i) Masks[i] = U32(M + 4 * i);
      Pos += 4 * N;
    }
  } else if (Bits == 16) {
    Masks[0] = 0x7C00;
    Masks[1] = 0x03E0;
    Masks[2] = 0x001F;
  }
  if (Compression == BI_BITFIELDS && HeaderSize < 56) Masks[3] = 0;

  // The colour table.
  TPalette Palette;
  if (Bits <= 8) {
    unsigned Max = 1u << Bits;
    unsigned Count = (ClrUsed == 0 || ClrUsed > Max) ? Max : ClrUsed;
    unsigned EntrySize = Core ? 3 : 4;
    // A table that would run into the pixel data is cut at the pixel offset.
    if (OffBits > 0 && Start + int64_t(OffBits) >= Pos) {
      int64_t Room = (Start + int64_t(OffBits) - Pos) / EntrySize;
      if (Room < Count) Count = static_cast<unsigned>(Room);
    }
    std::vector<uint8_t> Table(size_t(Count) * EntrySize);
    ReadExact(Stream, Table.data(), int64_t(Table.size()), Pos, "colour table");
    Pos += int64_t(Table.size());
    Palette.resize(Count);
    for (unsigned i = 0; i < Count; ++i)
      Palette[i] = TRGBQuad{Table[i * EntrySize], Table[i * EntrySize + 1], Table[i * EntrySize + 2], 0};
  }

  // Pixel data begins at the stated offset; an offset inside the headers is a writer's
  // mistake, and the data are taken to follow the colour table.
  if (OffBits > 0 && Start + int64_t(OffBits) >= Pos) {
    if (int64_t(OffBits) > Available) Fail("pixel offset beyond the end of the data", Start + 10);
    Pos = Start + OffBits;
    Stream.SetPosition(Pos);
  }

  const int64_t SrcStride = (Width * Bits + 31) / 32 * 4;
  if (SrcStride * Height > kMaxPixelBytes) Fail("image too large", Start + 18);

  // Decide the bitmap's own format for 16- and 32-bit data with masks.
  TMaskChannel R(Masks[0]), G(Masks[1]), B(Masks[2]), A(Masks[3]);
  if (!R.Valid() || !G.Valid() || !B.Valid() || !A.Valid()) Fail("invalid colour masks", Start + 54);
  bool Convert = false;
  if (Bits == 16) {
    if (Masks[0] == 0x7C00 && Masks[1] == 0x03E0 && Masks[2] == 0x001F && !Masks[3])
      Format = pf15bit;
    else if (Masks[0] == 0xF800 && Masks[1] == 0x07E0 && Masks[2] == 0x001F && !Masks[3])
      Format = pf16bit;
    else {
      Format = pf32bit;
      Convert = true;
    }
  } else if (Bits == 32 && Fields) {
    bool Standard = Masks[0] == 0xFF0000 && Masks[1] == 0xFF00 && Masks[2] == 0xFF &&
                    (Masks[3] == 0 || Masks[3] == 0xFF000000u);
    Convert = !Standard;
  }

  TBitmap Result;
  if (Rle && Width * Height > kMaxRlePixels) Fail("image too large", Start + 18);
  Result.Allocate(static_cast<int>(Width), static_cast<int>(Height), Format);
  if (Bits <= 8) Result.FPalette = Palette;

  if (Rle) {
    // Run-length data: as many bytes as the header says, else what the stream holds.
    int64_t Rest = Stream.GetSize() - Pos;
    int64_t SizeImage = HeaderSize >= 24 ? U32(Info + 20) : 0;
    int64_t Take = (SizeImage > 0 && SizeImage <= Rest) ? SizeImage : Rest;
    if (Take <= 0) Fail("missing pixel data", Pos);
    std::vector<uint8_t> Data(static_cast<size_t>(Take));
    ReadExact(Stream, Data.data(), Take, Pos, "pixel data");
    DecodeRle(Data.data(), Data.size(), Compression == BI_RLE4, int(Width), int(Height), TopDown,
              Result.FPixels, Result.FStride, Pos);
  } else {
    // Uncompressed rows; the padding of the last row may be missing.
    int64_t Need = SrcStride * (Height - 1) + (Width * Bits + 7) / 8;
    if (Stream.GetSize() - Pos < Need) Fail("truncated pixel data", Stream.GetSize());
    std::vector<uint8_t> Row(static_cast<size_t>(SrcStride));
    for (int64_t y = 0; y < Height; ++y) {
      int64_t Take = std::min<int64_t>(SrcStride, Stream.GetSize() - Stream.GetPosition());
      ReadExact(Stream, Row.data(), Take, Stream.GetPosition(), "pixel data");
      int Dest = static_cast<int>(TopDown ? y : Height - 1 - y);
      uint8_t* Line = &Result.FPixels[size_t(Dest) * Result.FStride];
      if (!Convert) {
        std::memcpy(Line, Row.data(), std::min<size_t>(Result.FStride, size_t(Take)));
        continue;
      }
      for (int64_t x = 0; x < Width; ++x) {
        uint32_t V = Bits == 16 ? U16(&Row[size_t(2 * x)]) : U32(&Row[size_t(4 * x)]);
        uint32_t Px = (A.Get(V, 255) << 24) | (R.Get(V, 0) << 16) | (G.Get(V, 0) << 8) | B.Get(V, 0);
        Put32(Line + 4 * x, Px);
      }
    }
  }

  // Success: take over the result.
  DropSurface();
  FWidth = Result.FWidth;
  FHeight = Result.FHeight;
  FStride = Result.FStride;
  FPixelFormat = Result.FPixelFormat;
  FPalette = std::move(Result.FPalette);
  FPixels = std::move(Result.FPixels);
  FPixelsLater = false;
}

void TBitmap::SaveToStream(TStream& Stream) {
  SyncFromSurface();
  const int Bits = BitsPerPixel(FPixelFormat);
  const bool Fields = FPixelFormat == pf16bit;
  const uint32_t PaletteBytes = Bits <= 8 ? uint32_t(FPalette.size()) * 4 : 0;
  const uint32_t HeaderBytes = 14 + 40 + (Fields ? 12 : 0) + PaletteBytes;
  const uint64_t ImageBytes = uint64_t(FStride) * uint64_t(FHeight);
  std::vector<uint8_t> H(HeaderBytes, 0);
  H[0] = 'B';
  H[1] = 'M';
  Put32(&H[2], static_cast<uint32_t>(std::min<uint64_t>(HeaderBytes + ImageBytes, 0xFFFFFFFFu)));
  Put32(&H[10], HeaderBytes);
  Put32(&H[14], 40);
  Put32(&H[18], static_cast<uint32_t>(FWidth));
  Put32(&H[22], static_cast<uint32_t>(FHeight));
  Put16(&H[26], 1);
  Put16(&H[28], static_cast<uint32_t>(Bits));
  Put32(&H[30], Fields ? BI_BITFIELDS : BI_RGB);
  Put32(&H[34], static_cast<uint32_t>(ImageBytes));
  Put32(&H[46], Bits <= 8 ? uint32_t(FPalette.size()) : 0);
  uint8_t* P = &H[54];
  if (Fields) {
    Put32(P, 0xF800);
    Put32(P + 4, 0x07E0);
    Put32(P + 8, 0x001F);
    P += 12;
  }
  for (size_t i = 0; Bits <= 8 && i < FPalette.size(); ++i, P += 4) {
    P[0] = FPalette[i].rgbBlue;
    P[1] = FPalette[i].rgbGreen;
    P[2] = FPalette[i].rgbRed;
    P[3] = 0;
  }
  Stream.WriteBuffer(H.data(), int64_t(H.size()));
  for (int y = FHeight - 1; y >= 0; --y) Stream.WriteBuffer(&FPixels[size_t(y) * FStride], FStride);
}

}  // namespace vellumo

/*
 * Reads the headers of JPEG and PNG data to decide whether their compressed bytes can go into a
 * PDF unchanged, and builds the picture objects that hold such bytes or a bitmap. The From
 * functions refuse unsuitable data by raising, so a finished JPEG or PNG picture has a usable
 * size. Pixels of compressed pictures are decoded only when Bitmap is called, while Digest
 * condenses the content into 16 bytes for comparing pictures.
 */
#include "export/kvGraphic.h"

#include <zlib.h>

#include "pdf/core/security/kvMD5.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PictureLayout.h"
#include "platform/codecs/PictureLoader.h"

namespace vellumo::kvexport {

// Returning true from the callback asks for the next segment. The walk goes on after a good frame
// header because the Adobe marker may follow it, and stops at a bad one with Ok still false.
TkvJPEGInfo ReadJPEGInfo(const uint8_t* D, size_t N) {
  TkvJPEGInfo Info;
  bool Frame = false;
  // Every header segment up to the first scan: the frame header, and an Adobe marker
  // before or after it.
  codecs::ForEachJPEGHeaderSegment(D, N, [&](uint8_t M, const uint8_t* S, size_t SL) {
    if (M == 0xEE && SL >= 12 && std::equal(S, S + 5, reinterpret_cast<const uint8_t*>("Adobe")))
      Info.AdobeInverted = true;
    // C4, C8 and CC lie within the range of frame markers but mean Huffman tables, a reserved code
    // and arithmetic conditioning.
    const bool IsSOF = M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC;
    if (!IsSOF || Frame) return true;
    Frame = true;
    if (SL < 6) return false;
    // S[0] is the sample precision; height comes before width, both big-endian. The bytes 08 01 E0
    // 02 80 03 give height 480, width 640 and 3 components.
    Info.Height = (S[1] << 8) | S[2];
    Info.Width = (S[3] << 8) | S[4];
    Info.Components = S[5];
    Info.Ok = Info.Width > 0 && Info.Height > 0 &&
              (Info.Components == 1 || Info.Components == 3 || Info.Components == 4);
    return Info.Ok;
  });
  return Info;
}

// Walks the chunks and joins the IDAT data. Anything a PDF cannot take directly gives a fresh
// result with Ok false, so no half-filled values get out.
TkvPNGInfo ReadPNGInfo(const uint8_t* D, size_t N) {
  TkvPNGInfo Info;
  static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (N < 8 || !std::equal(Signature, Signature + 8, D)) return Info;
  auto Get32 = [&](size_t P) {
    return uint32_t(D[P]) << 24 | uint32_t(D[P + 1]) << 16 | uint32_t(D[P + 2]) << 8 | D[P + 3];
  };
  size_t P = 8;
  bool Header = false, End = false;
  int ColorType = -1, Interlace = 0;
  // A chunk has 12 bytes besides its data: length, type and checksum.
  while (P + 12 <= N && !End) {
    uint32_t Len = Get32(P);
    // The loop condition guarantees that N - P - 12 does not wrap, so a huge length is caught
    // without an overflowing addition.
    if (Len > N - P - 12) return TkvPNGInfo();
    const uint8_t* T = D + P + 4;
    const uint8_t* C = D + P + 8;
    if (std::equal(T, T + 4, reinterpret_cast<const uint8_t*>("IHDR")) && Len >= 13) {
      Info.Width = static_cast<int32_t>(Get32(P + 8));
      Info.Height = static_cast<int32_t>(Get32(P + 12));
      Info.BitsPerComponent = C[8];
      ColorType = C[9];
      Interlace = C[12];
      Header = true;
    } else if (std::equal(T, T + 4, reinterpret_cast<const uint8_t*>("IDAT"))) {
      Info.ImageData.insert(Info.ImageData.end(), C, C + Len);
    } else if (std::equal(T, T + 4, reinterpret_cast<const uint8_t*>("tRNS"))) {
      return TkvPNGInfo();  // transparency: the picture goes through its pixels
    } else if (std::equal(T, T + 4, reinterpret_cast<const uint8_t*>("IEND"))) {
      End = true;
    }
    P += 12 + size_t(Len);
  }
  int B = Info.BitsPerComponent;
  // Palette pictures and those with an alpha channel have other colour types and so match neither
  // test.
  bool Grey = ColorType == 0 && (B == 1 || B == 2 || B == 4 || B == 8 || B == 16);
  bool Rgb = ColorType == 2 && (B == 8 || B == 16);
  // Requiring End turns away a file cut off between chunks. A size above the signed 32-bit range
  // has become negative by now and is refused here too.
  if (!Header || !End || Interlace != 0 || !(Grey || Rgb) || Info.ImageData.empty() ||
      Info.Width <= 0 || Info.Height <= 0 || Info.Width > 1000000 || Info.Height > 1000000)
    return TkvPNGInfo();
  Info.Colors = Grey ? 1 : 3;
  Info.Ok = true;
  return Info;
}

bool PNGImageDataComplete(const TkvPNGInfo& Info) {
  if (!Info.Ok || Info.ImageData.empty()) return false;
  // Bits are rounded up to whole bytes, plus one for the filter type: 10 RGB pixels of 8 bits take
  // 30 + 1 = 31 bytes, 10 grey pixels of 1 bit take 2 + 1 = 3.
  const uint64_t RowBytes =
      (uint64_t(Info.Width) * uint64_t(Info.Colors) * uint64_t(Info.BitsPerComponent) + 7) / 8 + 1;
  const uint64_t Need = RowBytes * uint64_t(Info.Height);
  z_stream Z{};
  if (inflateInit(&Z) != Z_OK) return false;
  Z.next_in = const_cast<Bytef*>(Info.ImageData.data());
  Z.avail_in = static_cast<uInt>(std::min<size_t>(Info.ImageData.size(), 0x7FFFFFFF));
  uint8_t Out[65536];
  uint64_t Done = 0;
  bool Ok = true;
  int Rc = Z_OK;
  while (Rc == Z_OK && Done < Need) {
    Z.next_out = Out;
    Z.avail_out = sizeof Out;
    Rc = inflate(&Z, Z_NO_FLUSH);
    if (Rc != Z_OK && Rc != Z_STREAM_END) {
      Ok = false;
      break;
    }
    // Rows run across buffer borders, so the first filter byte is found from the bytes already
    // done. With rows of 31 bytes and 65536 done, 2 bytes of a row have passed and the next row
    // starts at offset 29.
    const size_t Got = sizeof Out - Z.avail_out;
    // Each row starts with its filter type, 0 to 4.
    for (uint64_t At = (RowBytes - Done % RowBytes) % RowBytes; At < Got; At += RowBytes)
      if (Out[At] > 4) Ok = false;
    Done += Got;
    if (!Ok || (Got == 0 && Z.avail_in == 0)) break;
  }
  inflateEnd(&Z);
  // The stream may hold more than needed but not less; the loop stops as soon as the promised rows
  // are there.
  return Ok && Done >= Need;
}

std::shared_ptr<TkvGraphic> TkvGraphic::FromPNG(std::vector<uint8_t> Data) {
  TkvPNGInfo Info = ReadPNGInfo(Data.data(), Data.size());
  if (!Info.Ok) throw EInvalidGraphic("Not a PNG picture a PDF can take as it is");
  auto G = std::make_shared<TkvGraphic>();
  G->FKind = gkPNG;
  G->FWidth = Info.Width;
  G->FHeight = Info.Height;
  G->FData = std::move(Data);
  return G;
}

std::shared_ptr<TkvGraphic> TkvGraphic::FromBitmap(const TBitmap& Bitmap) {
  auto B = std::make_unique<TBitmap>();
  B->Assign(Bitmap);
  return AdoptBitmap(std::move(B));
}

// Takes ownership of a bitmap that must not be null. Only 32-bit pixels are searched for alpha,
// and the search ends at the first value other than 255.
std::shared_ptr<TkvGraphic> TkvGraphic::AdoptBitmap(std::unique_ptr<TBitmap> Bitmap) {
  auto G = std::make_shared<TkvGraphic>();
  G->FKind = gkBitmap;
  G->FWidth = Bitmap->GetWidth();
  G->FHeight = Bitmap->GetHeight();
  if (Bitmap->GetPixelFormat() == pf32bit) {
    for (int Y = 0; Y < G->FHeight && !G->FTransparent; ++Y) {
      const uint8_t* Row = Bitmap->ScanLine(Y);
      for (int X = 0; X < G->FWidth; ++X)
        if (Row[X * 4 + 3] != 255) {
          G->FTransparent = true;
          break;
        }
    }
  }
  G->FBitmap = std::move(Bitmap);
  return G;
}

std::shared_ptr<TkvGraphic> TkvGraphic::FromJPEG(std::vector<uint8_t> Data) {
  TkvJPEGInfo Info = ReadJPEGInfo(Data.data(), Data.size());
  if (!Info.Ok) throw EInvalidGraphic("Not a readable JPEG picture");
  auto G = std::make_shared<TkvGraphic>();
  G->FKind = gkJPEG;
  G->FJPEG = Info;
  G->FWidth = Info.Width;
  G->FHeight = Info.Height;
  G->FData = std::move(Data);
  return G;
}

// The decoded bitmap is kept, so later calls return the same object. Once ReleasePixels has
// emptied the data, a call yields a new bitmap with nothing loaded into it.
TBitmap& TkvGraphic::Bitmap() {
  if (!FBitmap) {
    FBitmap = std::make_unique<TBitmap>();
    if (FKind == gkJPEG && !FData.empty()) {
      TJPEGImage J;
      TMemoryStream S;
      S.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
      S.SetPosition(0);
      J.LoadFromStream(S);
      J.AssignTo(*FBitmap);
    } else if (FKind == gkPNG && !FData.empty()) {
      TMemoryStream S;
      S.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
      S.SetPosition(0);
      LoadPictureToBitmap(S, *FBitmap);
    }
  }
  return *FBitmap;
}

// Has to run before ReleasePixels, which drops the bytes and pixels read here. The leading letter
// keeps JPEG and PNG data apart.
void TkvGraphic::Digest(uint8_t Out[16]) {
  TkvMD5Context C;
  MD5Init(C);
  if (FKind == gkJPEG || FKind == gkPNG) {
    MD5Update(C, FKind == gkJPEG ? "J" : "P", 1);
    MD5Update(C, FData.data(), FData.size());
  } else {
    int32_t Head[3] = {FWidth, FHeight, static_cast<int32_t>(FBitmap->GetPixelFormat())};
    MD5Update(C, Head, sizeof Head);
    // Counts only the bytes that hold pixels, so padding at the end of a row cannot make equal
    // pictures differ: 10 pixels of 24 bits give 30 bytes.
    size_t RowBytes = (size_t(FWidth) * BitsPerPixel(FBitmap->GetPixelFormat()) + 7) / 8;
    for (int Y = 0; Y < FHeight; ++Y) MD5Update(C, FBitmap->ScanLine(Y), RowBytes);
    // The palette and the copy mode are included because equal pixel indexes can still show
    // different colours or be drawn differently.
    for (const TRGBQuad& Q : FBitmap->GetPalette()) MD5Update(C, &Q, sizeof Q);
    uint32_t Mode = CopyMode;
    MD5Update(C, &Mode, sizeof Mode);
  }
  MD5Final(C, Out);
}

}  // namespace vellumo::kvexport

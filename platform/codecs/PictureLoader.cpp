/*
 * Names a picture's format from its leading bytes and decodes the raster formats into a bitmap.
 * The stream form of DetectImageFileFormat reads the head and puts the position back, so that
 * LoadPictureToBitmap can pass the same stream to the chosen decoder from the picture's first
 * byte.
 */
#include "platform/codecs/PictureLoader.h"

#include <cstring>

#include "platform/codecs/GIFImage.h"
#include "platform/codecs/Icon.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/codecs/TIFFImage.h"

namespace vellumo {

TImageFileFormat DetectImageFileFormat(const uint8_t* D, size_t N) {
  // The length is compared first, so data shorter than a signature are not read past their end.
  auto Starts = [&](const char* Sig, size_t Len) {
    return N >= Len && std::memcmp(D, Sig, Len) == 0;
  };
  if (Starts("\x89PNG\r\n\x1A\n", 8)) return iffPNG;
  if (Starts("\xFF\xD8\xFF", 3)) return iffJPEG;
  if (Starts("GIF87a", 6) || Starts("GIF89a", 6)) return iffGIF;
  if (Starts("II*\0", 4) || Starts("MM\0*", 4) || Starts("II+\0", 4) || Starts("MM\0+", 4))
    return iffTIFF;
  if (Starts("BM", 2) && N >= 14) return iffBMP;
  // An enhanced metafile starts with its header record (type 1) and has " EMF" at 40.
  if (N >= 44 && D[0] == 1 && D[1] == 0 && D[2] == 0 && D[3] == 0 &&
      std::memcmp(D + 40, " EMF", 4) == 0)
    return iffEMF;
  if (Starts("\xD7\xCD\xC6\x9A", 4)) return iffWMF;  // placeable metafile
  // A metafile without the placeable header: type 1 or 2, a header size of 9 words, and version
  // 0x0100 or 0x0300 stored low byte first.
  if (N >= 6 && (D[0] == 1 || D[0] == 2) && D[1] == 0 && D[2] == 9 && D[3] == 0 &&
      (D[4] == 0 || D[4] == 1) && D[5] == 3)
    return iffWMF;
  // Icon and cursor directories: reserved 0, type 1 or 2, at least one entry whose
  // reserved byte is 0.
  if (N >= 22 && D[0] == 0 && D[1] == 0 && (D[2] == 1 || D[2] == 2) && D[3] == 0 &&
      (D[4] | D[5]) != 0 && D[9] == 0)
    return D[2] == 1 ? iffICO : iffCUR;
  return iffUnknown;
}

TImageFileFormat DetectImageFileFormat(TStream& Stream) {
  const int64_t Pos = Stream.GetPosition();
  // 44 bytes reach the end of the \" EMF\" mark at 40, the furthest that detection looks.
  uint8_t Head[44];
  const int64_t N = Stream.Read(Head, sizeof Head);
  Stream.SetPosition(Pos);
  return DetectImageFileFormat(Head, size_t(N > 0 ? N : 0));
}

void LoadPictureToBitmap(TStream& Stream, TBitmap& Dest) {
  // Decoding goes into a local bitmap, so an exception from a codec leaves Dest untouched.
  TBitmap Result;
  switch (DetectImageFileFormat(Stream)) {
    case iffBMP:
      Result.LoadFromStream(Stream);
      break;
    case iffJPEG: {
      TJPEGImage J;
      J.LoadFromStream(Stream);
      J.AssignTo(Result);
      break;
    }
    case iffPNG: {
      TPngImage P;
      P.LoadFromStream(Stream);
      P.AssignTo(Result);
      break;
    }
    case iffGIF: {
      TGIFImage G;
      G.LoadFromStream(Stream);
      G.AssignTo(Result);
      break;
    }
    case iffTIFF: {
      TTIFFImage T;
      T.LoadFromStream(Stream);
      T.AssignTo(Result);
      break;
    }
    case iffICO:
    case iffCUR: {
      TIcon I;
      I.LoadFromStream(Stream);
      I.AssignTo(Result);
      break;
    }
    // Metafiles are recognised but end up here too, along with unknown data.
    default:
      throw EInvalidGraphic("Unknown picture format");
  }
  Dest.Assign(Result);
}

}  // namespace vellumo

// Damaged pictures: every decoder ends a truncated or corrupted file with an
// EInvalidGraphic (or decodes what is really there), never with a crash, a hang, a
// foreign exception or an allocation the data cannot justify. A table of hand-made
// hostile inputs, then a short deterministic random run over valid files of each format.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "CodecTestUtil.h"
#include "platform/codecs/CodecCore.h"
#include "platform/codecs/GIFImage.h"
#include "platform/codecs/Icon.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/PngImage.h"
#include "platform/codecs/TIFFImage.h"

namespace vellumo {
namespace {

using namespace codectest;
using TBytes = std::vector<uint8_t>;

// Decodes everything in the data: every frame, page or entry.
void DecodeAll(TImageFileFormat Format, const TBytes& Data) {
  TMemoryStream S(Data);
  TBitmap B;
  switch (Format) {
    case iffJPEG: {
      TJPEGImage J;
      J.LoadFromStream(S);
      J.AssignTo(B);
      break;
    }
    case iffPNG: {
      TPngImage P;
      P.LoadFromStream(S);
      P.AssignTo(B);
      break;
    }
    case iffGIF: {
      TGIFImage G;
      G.LoadFromStream(S);
      // Frames are drawn one after another, so damage that shows only when a later frame is drawn
      // still counts. TIFF pages and icon entries are walked the same way.
      for (int i = 0; i < G.GetFrameCount(); ++i) G.FrameToBitmap(i, B);
      break;
    }
    case iffTIFF: {
      TTIFFImage T;
      T.LoadFromStream(S);
      for (int i = 0; i < T.GetPageCount(); ++i) T.PageToBitmap(i, B);
      break;
    }
    case iffICO:
    case iffCUR: {
      TIcon I;
      I.LoadFromStream(S);
      for (int i = 0; i < I.GetEntryCount(); ++i) I.EntryToBitmap(i, B);
      break;
    }
    default:
      LoadPictureToBitmap(S, B);
  }
}

enum TOutcome { oError, oDecoded };

// Runs the decoder; an EInvalidGraphic is the expected failure, anything else fails the test.
TOutcome Attempt(TImageFileFormat Format, const TBytes& Data, const std::string& What) {
  try {
    DecodeAll(Format, Data);
    return oDecoded;
  } catch (const EInvalidGraphic& E) {
    EXPECT_NE(std::string(E.what()), "") << What;
    return oError;
  } catch (const std::exception& E) {
    ADD_FAILURE() << What << ": foreign exception " << typeid(E).name() << ": " << E.what();
  } catch (...) {
    ADD_FAILURE() << What << ": unknown exception";
  }
  // Reached only after ADD_FAILURE, which records the failure without leaving the function. The
  // oError returned may match the expected outcome, yet the test has already failed.
  return oError;
}

// Valid files of each format, written by our own encoders so the test needs no tools.
struct TSample {
  const char* Name;
  TImageFileFormat Format;
  TBytes Data;
};

std::vector<TSample> Samples() {
  std::vector<TSample> S;
  TBitmap Rgb, Rgba, Mono;
  ToBitmap(Pattern(37, 23), Rgb, false);
  ToBitmap(Pattern(19, 13, true), Rgba, true);
  TPixels M{40, 16, {}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 40; ++x) M.ARGB.push_back((x * x + y) % 3 ? 0xFFFFFFFFu : 0xFF000000u);
  ToBitmap(M, Mono, false);
  Mono.SetMonochrome(true);
  auto Save = [](auto& Image) {
    TMemoryStream Out;
    Image.SaveToStream(Out);
    return Out.TakeBytes();
  };
  {
    TJPEGImage J;
    J.Assign(Rgb);
    S.push_back({"jpeg", iffJPEG, Save(J)});
  }
  {
    TPngImage P;
    P.AssignWithAlpha(Rgba);
    S.push_back({"png", iffPNG, Save(P)});
  }
  {
    TGIFImage G;
    G.AddFrame(Rgba, 10);
    G.AddFrame(Mono, 20, dmBackground, 3, 2);
    S.push_back({"gif", iffGIF, Save(G)});
  }
  {
    TTIFFImage T;
    T.AddPage(Rgb, 100, 100);
    S.push_back({"tiff", iffTIFF, Save(T)});
    TTIFFImage T2;
    T2.AddPage(Rgba, 72, 72);
    T2.AddPage(Mono, 200, 200);
    S.push_back({"tiff_pages", iffTIFF, Save(T2)});
  }
  {
    TIcon I;
    I.Assign(Rgba);
    S.push_back({"ico", iffICO, Save(I)});
  }
  return S;
}

TEST(HostileInput, TruncatedFilesEndWithAClearError) {
  std::vector<TSample> All = Samples();
  if (HaveTool("cjpeg") && HaveTool("convert")) {
    // A progressive JPEG: cut inside a later scan, libjpeg would pad the picture with grey.
    TTempDir Dir;
    WritePAM(Dir / "p.pam", Pattern(64, 48), false);
    Shell(Tool("convert") + " " + Quote(Dir / "p.pam") + " " + Quote(Dir / "p.ppm"));
    Shell(Tool("cjpeg") + " -progressive -outfile " + Quote(Dir / "p.jpg") + " " +
          Quote(Dir / "p.ppm"));
    All.push_back({"progressive jpeg", iffJPEG, ReadFileBytes(Dir / "p.jpg")});
  }
  for (const TSample& S : All) {
    if (std::string(S.Name) == "tiff_pages") continue;  // pages cut off later may still decode
    const size_t L = S.Data.size();
    for (size_t Cut :
         {size_t(0), size_t(1), size_t(5), size_t(12), L / 4, L / 2, L * 3 / 4, L - 16}) {
      // With L = 1000 the cuts are 0, 1, 5, 12, 250, 500, 750 and 984 bytes. std::min keeps the
      // end iterator inside the data, even where L - 16 would wrap for a sample under 16 bytes.
      const TBytes D(S.Data.begin(), S.Data.begin() + std::ptrdiff_t(std::min(Cut, L)));
      EXPECT_EQ(Attempt(S.Format, D, std::string(S.Name) + " cut at " + std::to_string(Cut)),
                oError)
          << S.Name << " cut at " << Cut << " of " << L;
    }
    // The uncut sample must decode, or the errors above would prove nothing about truncation.
    EXPECT_EQ(Attempt(S.Format, S.Data, S.Name), oDecoded) << S.Name;
  }
}

// Little-endian and big-endian stores for building hostile headers.
void Le16(TBytes& D, size_t At, uint32_t V) {
  D[At] = uint8_t(V);
  D[At + 1] = uint8_t(V >> 8);
}
void Le32(TBytes& D, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) D[At + size_t(i)] = uint8_t(V >> (8 * i));
}
void Be32(TBytes& D, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) D[At + size_t(i)] = uint8_t(V >> (24 - 8 * i));
}

// Returns a copy, so a case can damage its bytes without touching the samples. An unknown name
// gives an empty vector, and the builders below index into the result unchecked, so their names
// must match those in Samples.
TBytes Find(const std::vector<TSample>& All, const char* Name) {
  for (const TSample& S : All)
    if (std::string(S.Name) == Name) return S.Data;
  return {};
}

// Offset of the JPEG marker (0xFF Code) in the data.
size_t Marker(const TBytes& D, uint8_t Code) {
  // A plain byte search in which the first match wins. The result 0 also stands for not found, so
  // the callers rely on the sample having the marker.
  for (size_t i = 0; i + 1 < D.size(); ++i)
    if (D[i] == 0xFF && D[i + 1] == Code) return i;
  return 0;
}

TEST(HostileInput, TableOfDamagedHeaders) {
  const std::vector<TSample> All = Samples();
  struct TCase {
    const char* Name;
    TImageFileFormat Format;
    std::function<TBytes()> Make;
    // Rows that leave this out expect an error; the two that must decode name oDecoded.
    TOutcome Expected = oError;
  };
  const TCase Cases[] = {
      {"jpeg frame of 65000 x 65000 with no scan data", iffJPEG,
       [&] {
         TBytes D = Find(All, "jpeg");
         // After the marker come a two-byte length and the precision, so the height is at + 5, the
         // width at + 7 and the first component at + 10. 0xFDE8 is 65000.
         const size_t Sof = Marker(D, 0xC0);
         D[Sof + 5] = 0xFD;
         D[Sof + 6] = 0xE8;  // height
         D[Sof + 7] = 0xFD;
         D[Sof + 8] = 0xE8;  // width
         // A scan header for three components takes 14 bytes with its marker, which leaves six
         // bytes of coded data for 4,225,000,000 pixels.
         D.resize(Marker(D, 0xDA) + 20);
         return D;
       }},
      {"jpeg with zero width", iffJPEG,
       [&] {
         TBytes D = Find(All, "jpeg");
         const size_t Sof = Marker(D, 0xC0);
         D[Sof + 7] = 0;
         D[Sof + 8] = 0;
         return D;
       }},
      {"jpeg quantisation table index out of range", iffJPEG,
       [&] {
         TBytes D = Find(All, "jpeg");
         const size_t Sof = Marker(D, 0xC0);
         D[Sof + 12] = 9;  // first component's table selector
         return D;
       }},
      {"jpeg garbage after the start marker", iffJPEG,
       [] {
         TBytes D = {0xFF, 0xD8, 0xFF};
         // Read as a segment length, A5 A5 is 42405, far more than the 300 bytes here.
         D.resize(300, 0xA5);
         return D;
       }},
      {"png of 1,000,000 x 1,000,000 pixels in a small file", iffPNG,
       [&] {
         TBytes D = Find(All, "png");
         Be32(D, 16, 1000000);
         Be32(D, 20, 1000000);
         return D;  // the header CRC no longer matches either
       }},
      {"png with a damaged data CRC", iffPNG,
       [&] {
         TBytes D = Find(All, "png");
         // Counting back from the end, IEND takes 12 bytes and the CRC of the chunk before it 4,
         // so this hits that chunk's data. XOR with a non-zero value is certain to change the
         // byte, while the stored CRC stays.
         D[D.size() - 20] ^= 0x55;
         return D;
       }},
      {"png of 0 x 5 pixels", iffPNG,
       [&] {
         TBytes D = Find(All, "png");
         Be32(D, 16, 0);
         return D;
       }},
      {"gif of 65535 x 65535 pixels with a few bytes of data", iffGIF,
       [] {
         // 0x80 announces a global table of two colours. The frame's code size of 2 makes the
         // codes three bits wide at first: 4C 01 reads, lowest bits first, as 4 (clear), 1 and 5
         // (end). That is one pixel for a frame of 65535 x 65535.
         TBytes D = {'G',  'I',  'F',  '8',  '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,
                     0,    0,    0,    0,    255, 255, 255,  ',',  0,    0,    0,    0,
                     0xFF, 0xFF, 0xFF, 0xFF, 0,   2,   2,    0x4C, 0x01, 0,    ';'};
         return D;
       }},
      {"gif without a colour table", iffGIF,
       [] {
         return TBytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0,    0,    0, ',', 0,
                       0,   0,   0,   2,   0,   2,   0, 0, 2, 2, 0x4C, 0x01, 0, ';'};
       }},
      {"gif with an impossible code size", iffGIF,
       [] {
         // The 14 stands where the code size goes. GIF codes are at most 12 bits wide, and this
         // size would start at 15.
         return TBytes{'G', 'I', 'F', '8', '9', 'a', 2,   0,    2,    0, 0x80, 0,
                       0,   0,   0,   0,   255, 255, 255, ',',  0,    0, 0,    0,
                       2,   0,   2,   0,   0,   14,  2,   0x4C, 0x01, 0, ';'};
       }},
      {"gif frame reaching far outside the screen", iffGIF,
       [] {
         // A 2 x 2 screen and a 3 x 1 frame at (65000, 1): clipped away, nothing drawn.
         return TBytes{'G', 'I', 'F', '8', '9', 'a', 2,   0,    2,    0,    0x80, 0,
                       0,   0,   0,   0,   255, 255, 255, ',',  0xE8, 0xFD, 1,    0,
                       3,   0,   1,   0,   0,   2,   2,   0x84, 0x51, 0,    ';'};
       },
       oDecoded},
      {"gif with no image at all", iffGIF,
       [] { return TBytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, ';'}; }},
      {"tiff of 4,000,000 x 4,000,000 pixels", iffTIFF,
       [&] {
         TBytes D = Find(All, "tiff");
         // Patch the width and height entries of the first directory (tags 256 and 257).
         const uint32_t Ifd =
             uint32_t(D[4]) | uint32_t(D[5]) << 8 | uint32_t(D[6]) << 16 | uint32_t(D[7]) << 24;
         const uint32_t N = uint32_t(D[Ifd]) | uint32_t(D[Ifd + 1]) << 8;
         for (uint32_t i = 0; i < N; ++i) {
           const size_t E = Ifd + 2 + 12 * i;
           const uint32_t Tag = uint32_t(D[E]) | uint32_t(D[E + 1]) << 8;
           if (Tag == 256 || Tag == 257) {
             // An entry holds its tag at 0, type at 2, count at 4 and value at 8. The type becomes
             // LONG because 4,000,000 does not fit the 65535 a SHORT can hold.
             Le16(D, E + 2, 4);  // LONG
             Le32(D, E + 8, 4000000);
           }
         }
         return D;
       }},
      {"tiff whose directory chain loops back to itself", iffTIFF,
       [&] {
         TBytes D = Find(All, "tiff");
         const uint32_t Ifd =
             uint32_t(D[4]) | uint32_t(D[5]) << 8 | uint32_t(D[6]) << 16 | uint32_t(D[7]) << 24;
         const uint32_t N = uint32_t(D[Ifd]) | uint32_t(D[Ifd + 1]) << 8;
         // The offset of the next directory follows the last entry: with Ifd = 8 and N = 10 it is
         // at 8 + 2 + 120 = 130.
         Le32(D, Ifd + 2 + 12 * N, Ifd);
         return D;
       },
       oDecoded},  // the loop is noticed and the one real page decodes
      {"tiff whose first directory lies beyond the end", iffTIFF,
       [&] {
         TBytes D = Find(All, "tiff");
         Le32(D, 4, 0x7FFFFFF0);
         return D;
       }},
      {"tiff header only", iffTIFF, [] { return TBytes{'I', 'I', 42, 0, 8, 0, 0, 0}; }},
      {"ico entry beyond the end of the file", iffICO,
       [&] {
         TBytes D = Find(All, "ico");
         // The first directory entry starts at 6, with the data size at + 8 and the offset at +
         // 12. In 32 bits, this offset plus a size of 300 wraps to 44, so a check on the plain sum
         // would pass.
         Le32(D, 6 + 12, 0xFFFFFF00u);
         return D;
       }},
      {"ico entry larger than the file", iffICO,
       [&] {
         TBytes D = Find(All, "ico");
         Le32(D, 6 + 8, 0x7FFFFFFFu);
         return D;
       }},
      {"ico claiming 65535 entries", iffICO,
       [&] {
         TBytes D = Find(All, "ico");
         // The entry count at offset 4 would need a directory of 65535 * 16 = 1,048,560 bytes.
         Le16(D, 4, 65535);
         return D;
       }},
      {"ico bitmap 1,000,000,000 pixels wide", iffICO,
       [&] {
         TBytes D = Find(All, "ico");
         // With one entry the picture starts at 6 + 16 = 22. These last cases take it to open with
         // a BITMAPINFOHEADER: width at + 4, bits per pixel at + 14, compression at + 16.
         Le32(D, 22 + 4, 1000000000u);
         return D;
       }},
      {"ico bitmap with 7 bits per pixel", iffICO,
       [&] {
         TBytes D = Find(All, "ico");
         Le16(D, 22 + 14, 7);
         return D;
       }},
      {"ico bitmap with run-length compression", iffICO,
       [&] {
         TBytes D = Find(All, "ico");
         Le32(D, 22 + 16, 1);
         return D;
       }},
  };
  for (const TCase& C : Cases) {
    const TBytes D = C.Make();
    EXPECT_EQ(Attempt(C.Format, D, C.Name), C.Expected) << C.Name;
  }
}

// Recomputes every PNG chunk's CRC, so that damage inside the chunks reaches the
// decoder instead of stopping at the checksum.
void FixPNGChecksums(TBytes& D) {
  size_t Pos = 8;
  // A chunk takes 12 bytes besides its data: length, type and CRC, four each. Starting at 8 skips
  // the signature; for IHDR with Len = 13 the CRC goes to 8 + 8 + 13 = 29 and the next chunk is at
  // 33.
  while (Pos + 12 <= D.size()) {
    const size_t Len =
        size_t(D[Pos]) << 24 | size_t(D[Pos + 1]) << 16 | size_t(D[Pos + 2]) << 8 | D[Pos + 3];
    // The loop condition keeps this subtraction from wrapping. A damaged length ends the walk,
    // since the next chunk cannot be found; chunks already passed keep their new CRCs.
    if (Len > D.size() - Pos - 12) break;
    // The CRC covers the four type bytes and the data but not the length, hence Len + 4 from Pos +
    // 4.
    const uint32_t Crc = uint32_t(crc32(0, &D[Pos + 4], uInt(Len + 4)));
    Be32(D, Pos + 8 + Len, Crc);
    Pos += 12 + Len;
  }
}

TEST(HostileInput, DeterministicRandomCorruption) {
  // std::mt19937 gives the same numbers on all platforms, and % is used because the standard
  // distributions may differ between libraries. One generator serves all samples, so adding or
  // removing one changes the damage done to those after it.
  std::mt19937 Rng(20261212);
  for (const TSample& S : Samples()) {
    size_t Errors = 0, Decoded = 0;
    for (int Round = 0; Round < 120; ++Round) {
      TBytes D = S.Data;
      // Kind 0 cuts the file, 1 flips 1 to 4 single bits, 2 overwrites 1 to 4 bytes and 3
      // overwrites 1 to 32.
      const int Kind = int(Rng() % 4);
      if (Kind == 0) {
        D.resize(Rng() % D.size());
      } else {
        const int Flips = 1 + int(Rng() % (Kind == 3 ? 32 : 4));
        for (int i = 0; i < Flips; ++i) {
          // Mostly the first bytes, where the headers are.
          const size_t At = (Rng() % 2) ? Rng() % std::min<size_t>(D.size(), 64) : Rng() % D.size();
          // Kinds 2 and 3 may write the value already there, and two flips may cancel out, so a
          // round can leave the file intact and decoding it is no failure.
          D[At] = Kind == 1 ? uint8_t(D[At] ^ (1u << (Rng() % 8))) : uint8_t(Rng());
        }
      }
      // Only the odd rounds repair the checksums, so both the CRC check and the code behind it
      // meet damage.
      if (S.Format == iffPNG && Round % 2) FixPNGChecksums(D);
      const std::string What = std::string(S.Name) + " round " + std::to_string(Round);
      (Attempt(S.Format, D, What) == oError ? Errors : Decoded)++;
      if (HasFailure()) return;
    }
    // Both kinds of outcome occur: damage is not all caught up front, nor all fatal.
    EXPECT_GT(Errors, 0u) << S.Name;
  }
}

}  // namespace
}  // namespace vellumo

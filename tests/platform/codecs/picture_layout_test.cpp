// What a picture file says about its resolution and orientation (ReadPictureLayout), and
// the structural check of JPEG data passed on untouched (CheckJPEG): the forms real files
// use, then every truncation and corrupted bytes, which must never crash or read out of
// bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "platform/codecs/CodecCore.h"
#include "platform/codecs/PictureLayout.h"

namespace vellumo::codecs {
namespace {

using namespace codectest;

// Builds JPEG data in memory, splices hand-made JFIF and EXIF segments into it, and checks what
// ReadPictureLayout reads from the result and whether CheckJPEG accepts it. One small encoded
// picture is the base for these cases, so the expected numbers follow from the arguments given to
// the segment builders. PNG, BMP and the less common JPEG forms come from ImageMagick's convert,
// and those tests are skipped without it. Other tests start from good data and cut it short,
// change single bytes or raise the frame size.
std::vector<uint8_t> SmallJpeg() {
  TRawImage I;
  I.Allocate(64, 48, rpRGB24, "test");
  for (int32_t Y = 0; Y < 48; ++Y)
    for (int32_t X = 0; X < 64; ++X) {
      uint8_t* P = I.Row(Y) + X * 3;
      P[0] = uint8_t(X * 4);
      P[1] = uint8_t(Y * 5);
      P[2] = uint8_t((X ^ Y) * 3);
    }
  return EncodeJPEG(I, 85, false);
}

// The JPEG with a segment put right after its start marker.
std::vector<uint8_t> WithSegment(std::vector<uint8_t> Jpeg, uint8_t Marker,
                                 const std::vector<uint8_t>& Body) {
  // The length field is big-endian and counts its own two bytes but not the marker: a 14-byte body
  // gives 16. A body over 65533 bytes would overflow it.
  std::vector<uint8_t> Seg = {0xFF, Marker, uint8_t((Body.size() + 2) >> 8),
                              uint8_t(Body.size() + 2)};
  Seg.insert(Seg.end(), Body.begin(), Body.end());
  // Inserting at offset 2 puts the newest segment first, so in nested calls the outer segment
  // precedes the inner one.
  Jpeg.insert(Jpeg.begin() + 2, Seg.begin(), Seg.end());
  return Jpeg;
}

// An EXIF block: orientation, and X and Y resolution with their unit (0: no unit entry).
std::vector<uint8_t> Exif(bool Little, int Orientation, uint32_t XRes, uint32_t YRes, int Unit) {
  // T is built apart from the Exif prefix because the offsets inside it count from its byte-order
  // mark.
  std::vector<uint8_t> T;
  auto U16 = [&](uint32_t V) {
    if (Little)
      T.insert(T.end(), {uint8_t(V), uint8_t(V >> 8)});
    else
      T.insert(T.end(), {uint8_t(V >> 8), uint8_t(V)});
  };
  auto U32 = [&](uint32_t V) {
    if (Little)
      T.insert(T.end(), {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)});
    else
      T.insert(T.end(), {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)});
  };
  T.insert(T.end(), {uint8_t(Little ? 'I' : 'M'), uint8_t(Little ? 'I' : 'M')});
  U16(42);
  U32(8);
  const int N = Unit ? 4 : 3;
  U16(uint32_t(N));
  // Offset of the first resolution value: 8 header bytes, 2 for the entry count, 12 per entry and
  // 4 for the next-directory link. With four entries that is 62, so YRes sits at 70; with three,
  // 50 and 58.
  const uint32_t Rationals = 8 + 2 + uint32_t(N) * 12 + 4;
  auto Entry = [&](uint32_t Tag, uint32_t Type, uint32_t Value, bool Short) {
    U16(Tag);
    U16(Type);
    U32(1);
    if (Short) {
      // A short value fills the first two bytes of the four-byte field in either byte order.
      // Writing it with U32 would put a big-endian value in the wrong half.
      U16(Value);
      U16(0);
    } else {
      U32(Value);
    }
  };
  // Entries go in ascending tag order, as TIFF directories require.
  Entry(0x0112, 3, uint32_t(Orientation), true);
  Entry(0x011A, 5, Rationals, false);
  Entry(0x011B, 5, Rationals + 8, false);
  if (Unit) Entry(0x0128, 3, uint32_t(Unit), true);
  U32(0);
  U32(XRes);
  U32(1);
  U32(YRes);
  U32(1);
  std::vector<uint8_t> Body = {'E', 'x', 'i', 'f', 0, 0};
  Body.insert(Body.end(), T.begin(), T.end());
  return Body;
}

// A 14-byte JFIF body: units 0 give only an aspect ratio, 1 dots per inch, 2 dots per cm. The
// densities are big-endian and the last two zeros mean no thumbnail.
std::vector<uint8_t> Jfif(int Units, int X, int Y) {
  return {'J',
          'F',
          'I',
          'F',
          0,
          1,
          1,
          uint8_t(Units),
          uint8_t(X >> 8),
          uint8_t(X),
          uint8_t(Y >> 8),
          uint8_t(Y),
          0,
          0};
}

// Values per cm are expected multiplied by 2.54, so 100 becomes 254 and 50 becomes 127. Zero
// stands for no usable resolution, and an orientation outside 1 to 8 falls back to 1. Resolution
// and orientation are independent: with both headers present, the JFIF density is expected beside
// the EXIF orientation.
TEST(PictureLayout, ResolutionAndOrientationOfEachForm) {
  const std::vector<uint8_t> J = SmallJpeg();
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
    double XDPI, YDPI;
    int Orientation;
  } Cases[] = {
      {"JFIF dots per inch", WithSegment(J, 0xE0, Jfif(1, 300, 150)), 300, 150, 1},
      {"JFIF dots per cm", WithSegment(J, 0xE0, Jfif(2, 100, 100)), 254, 254, 1},
      {"JFIF aspect ratio only", WithSegment(J, 0xE0, Jfif(0, 1, 1)), 0, 0, 1},
      {"JFIF below any real resolution", WithSegment(J, 0xE0, Jfif(1, 1, 1)), 0, 0, 1},
      {"EXIF big-endian, inches by default", WithSegment(J, 0xE1, Exif(false, 6, 200, 100, 0)), 200,
       100, 6},
      {"EXIF little-endian in cm", WithSegment(J, 0xE1, Exif(true, 3, 100, 50, 3)), 254, 127, 3},
      {"EXIF without a unit", WithSegment(J, 0xE1, Exif(true, 8, 300, 300, 1)), 0, 0, 8},
      {"EXIF orientation out of range", WithSegment(J, 0xE1, Exif(true, 9, 72, 72, 2)), 72, 72, 1},
      {"JFIF wins over EXIF",
       WithSegment(WithSegment(J, 0xE1, Exif(true, 5, 72, 72, 2)), 0xE0, Jfif(1, 600, 600)), 600,
       600, 5},
      {"no header at all", J, 0, 0, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TPictureLayout L = ReadPictureLayout(C.Data.data(), C.Data.size());
    EXPECT_NEAR(L.XDPI, C.XDPI, 1e-6);
    EXPECT_NEAR(L.YDPI, C.YDPI, 1e-6);
    EXPECT_EQ(L.Orientation, C.Orientation);
    EXPECT_NO_THROW(CheckJPEG(C.Data.data(), C.Data.size()));
  }
}

TEST(PictureLayout, PngAndBmpFromImageMagick) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  TTempDir Dir;
  struct TCase {
    const char* Name;
    const char* Args;
    double XDPI, YDPI;
  } Cases[] = {
      {"a.png", "-units PixelsPerInch -density 300x150", 300, 150},
      {"b.png", "-units PixelsPerCentimeter -density 40", 101.6, 101.6},
      {"c.png", "-strip", 0, 0},
      {"d.bmp", "-units PixelsPerInch -density 150", 150, 150},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string F = Dir / C.Name;
    Shell(Tool("convert") + " -size 8x8 xc:red " + C.Args + " " + Quote(F));
    const std::vector<uint8_t> D = ReadFileBytes(F);
    const TPictureLayout L = ReadPictureLayout(D.data(), D.size());
    // pHYs and BMP store whole pixels per metre.
    EXPECT_NEAR(L.XDPI, C.XDPI, 0.03);
    // One pixel per metre is 0.0254 dpi, so the tolerance allows rounding either way: 150 dpi is
    // 5905.5 per metre, and 5906 reads back as 150.012.
    EXPECT_NEAR(L.YDPI, C.YDPI, 0.03);
    EXPECT_EQ(L.Orientation, 1);
  }
}

TEST(PictureLayout, EveryTruncationAndCorruptionIsSafe) {
  const std::vector<uint8_t> Full = WithSegment(
      WithSegment(SmallJpeg(), 0xE1, Exif(false, 6, 200, 100, 2)), 0xE0, Jfif(1, 300, 300));
  // Every proper prefix must be rejected, even one lacking only the last byte, while reading its
  // layout must still return normally.
  for (size_t N = 0; N < Full.size(); ++N) {
    std::vector<uint8_t> Cut(Full.begin(), Full.begin() + long(N));
    ReadPictureLayout(Cut.data(), Cut.size());
    EXPECT_THROW(CheckJPEG(Cut.data(), Cut.size()), EInvalidGraphic) << N;
  }
  // Deterministic corruption of single bytes: a result or a clear error, nothing else.
  uint32_t Seed = 12345;
  for (int I = 0; I < 3000; ++I) {
    std::vector<uint8_t> D = Full;
    Seed = Seed * 1103515245u + 12345u;
    // The position and the new value come from the same generator step. The value may equal the
    // old byte, so no error can be demanded here.
    D[(Seed >> 8) % D.size()] = uint8_t(Seed >> 24);
    // Outside the try block on purpose: an exception from the layout reader fails the test.
    ReadPictureLayout(D.data(), D.size());
    try {
      CheckJPEG(D.data(), D.size());
    } catch (const EInvalidGraphic&) {
    }
  }
  EXPECT_EQ(ReadPictureLayout(nullptr, 0).Orientation, 1);
}

TEST(CheckJPEG, HeadersThatPromiseMoreThanTheDataHold) {
  const std::vector<uint8_t> J = SmallJpeg();
  // The frame header's height and width raised.
  for (int Side : {0, 1}) {
    std::vector<uint8_t> D = J;
    for (size_t P = 2; P + 9 < D.size(); ++P)
      if (D[P] == 0xFF && D[P + 1] == 0xC0) {
        // From the marker at P, the height's high byte is at P + 5 and the width's at P + 7.
        // Height 48 (0x0030) becomes 0x4030, or 16432; width 64 becomes 16448.
        D[P + 5 + 2 * Side] = 0x40;  // 16384 and more
        break;
      }
    EXPECT_THROW(CheckJPEG(D.data(), D.size()), EJPEG) << Side;
  }
  // Bytes that are no JPEG, and a JPEG with no scan.
  const std::vector<uint8_t> NoScan = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_THROW(CheckJPEG(NoScan.data(), NoScan.size()), EJPEG);
  const std::vector<uint8_t> Text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_THROW(CheckJPEG(Text.data(), Text.size()), EJPEG);
}

TEST(CheckJPEG, ProgressiveAndRestartMarkersPass) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  TTempDir Dir;
  for (const char* Args : {"-interlace JPEG", "-define jpeg:restart-interval=1",
                           "-colorspace Gray -interlace JPEG", "-colorspace CMYK"}) {
    SCOPED_TRACE(Args);
    const std::string F = Dir / "p.jpg";
    Shell(Tool("convert") + " -size 300x200 plasma:fractal -seed 5 " + Args + " " + Quote(F));
    std::vector<uint8_t> D = ReadFileBytes(F);
    EXPECT_NO_THROW(CheckJPEG(D.data(), D.size()));
    // Dropping the last quarter loses the end marker and some of the scan data, so each variant
    // that just passed must now fail.
    D.resize(D.size() * 3 / 4);
    EXPECT_THROW(CheckJPEG(D.data(), D.size()), EJPEG);
  }
}

}  // namespace
}  // namespace vellumo::codecs

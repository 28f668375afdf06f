// Whether a JPEG may be passed on whole in place of its decoded pixels (JPEGPassesWhole):
// only data whose bytes show what decoding shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/codecs/CodecCore.h"
#include "platform/codecs/JPEGWhole.h"

namespace vellumo::codecs {
namespace {

constexpr int32_t W = 64, H = 48;

std::vector<uint8_t> Encoded(bool Grey) {
  TRawImage I;
  I.Allocate(W, H, rpRGB24, "test");
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      uint8_t* P = I.Row(Y) + X * 3;
      P[0] = uint8_t(X * 4);
      P[1] = uint8_t(Y * 5);
      P[2] = uint8_t((X ^ Y) * 3);
    }
  return EncodeJPEG(I, 85, Grey);
}

// A four-component (CMYK) JPEG, written with the library directly since our encoder
// writes grey and RGB only.
std::vector<uint8_t> CMYK() {
  jpeg_compress_struct C;
  jpeg_error_mgr E;
  C.err = jpeg_std_error(&E);
  jpeg_create_compress(&C);
  unsigned char* Out = nullptr;
  unsigned long OutSize = 0;
  jpeg_mem_dest(&C, &Out, &OutSize);
  C.image_width = W;
  C.image_height = H;
  C.input_components = 4;
  C.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&C);
  jpeg_set_quality(&C, 85, TRUE);
  jpeg_start_compress(&C, TRUE);
  std::vector<uint8_t> Row(size_t(W) * 4);
  while (C.next_scanline < C.image_height) {
    for (int32_t X = 0; X < W; ++X) {
      Row[size_t(X) * 4] = uint8_t(X * 4);
      Row[size_t(X) * 4 + 1] = uint8_t(C.next_scanline * 5);
      Row[size_t(X) * 4 + 2] = 40;
      Row[size_t(X) * 4 + 3] = 200;
    }
    JSAMPROW R = Row.data();
    jpeg_write_scanlines(&C, &R, 1);
  }
  jpeg_finish_compress(&C);
  std::vector<uint8_t> D(Out, Out + OutSize);
  jpeg_destroy_compress(&C);
  free(Out);
  return D;
}

// The JPEG with an EXIF segment giving only an orientation, put right after its start marker.
std::vector<uint8_t> WithOrientation(std::vector<uint8_t> Jpeg, int Orientation) {
  const std::vector<uint8_t> Body = {'E', 'x', 'i', 'f', 0, 0,
                                     'M', 'M', 0, 42, 0, 0, 0, 8,                  // header
                                     0, 1,                                         // one entry
                                     0x01, 0x12, 0, 3, 0, 0, 0, 1,                 // orientation
                                     0, uint8_t(Orientation), 0, 0, 0, 0, 0, 0};  // value, end
  std::vector<uint8_t> Seg = {0xFF, 0xE1, 0, uint8_t(Body.size() + 2)};
  Seg.insert(Seg.end(), Body.begin(), Body.end());
  Jpeg.insert(Jpeg.begin() + 2, Seg.begin(), Seg.end());
  return Jpeg;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> D, size_t Size) {
  D.resize(Size);
  return D;
}

TEST(JPEGPassesWhole, OnlyBytesThatShowWhatDecodingShows) {
  const std::vector<uint8_t> RGB = Encoded(false), Grey = Encoded(true), Ink = CMYK();
  // The pictures refused for their colours or their turn are otherwise sound: the
  // structural check alone would let them through.
  for (const auto* D : {&Ink, &RGB})
    ASSERT_NO_THROW(CheckJPEG(D->data(), D->size()));
  const std::vector<uint8_t> Turned = WithOrientation(RGB, 6);
  ASSERT_NO_THROW(CheckJPEG(Turned.data(), Turned.size()));

  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
    bool Whole;
    int Components;  // what Info gives, 0 when the header cannot be read
  };
  const TCase Cases[] = {
      {"RGB, whole", RGB, true, 3},
      {"grey, whole", Grey, true, 1},
      {"EXIF orientation 1", WithOrientation(RGB, 1), true, 3},
      {"EXIF orientation 6", Turned, false, 3},
      {"CMYK", Ink, false, 4},
      {"cut short in the scan", Cut(RGB, RGB.size() * 3 / 4), false, 3},
      {"end marker missing", Cut(RGB, RGB.size() - 2), false, 3},
      {"cut short in the header", Cut(RGB, 40), false, 0},
      {"start marker only", Cut(RGB, 2), false, 0},
      {"empty", {}, false, 0},
      {"no JPEG", {'h', 'e', 'l', 'l', 'o'}, false, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TJPEGInfo Info;
    Info.Width = 7;  // must be overwritten
    bool Whole = true;
    ASSERT_NO_THROW(Whole = JPEGPassesWhole(C.Data.data(), C.Data.size(), Info));
    EXPECT_EQ(Whole, C.Whole);
    EXPECT_EQ(Info.Components, C.Components);
    EXPECT_EQ(Info.Width, C.Components ? W : 0);
    EXPECT_EQ(Info.Height, C.Components ? H : 0);
  }
}

}  // namespace
}  // namespace vellumo::codecs

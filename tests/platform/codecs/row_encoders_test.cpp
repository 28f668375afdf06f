// The JPEG and TIFF encoders fed a row at a time (page pictures drawn in bands): the file
// handed over in pieces is the file made whole, a row source or a writer that fails ends
// the encoding with its own error (never through the libraries' frames), and a palette
// with transparency is written row by row as colour with alpha.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/codecs/CodecCore.h"
#include "platform/codecs/TIFFWriter.h"

namespace vellumo {
namespace {

// A noisy colour picture, so that its JPEG runs past the encoder's 64 kB output buffer.
TRawImage Noise(int32_t W, int32_t H) {
  TRawImage I;
  I.Allocate(W, H, rpRGB24, "test");
  uint32_t S = 12345;
  for (uint8_t& B : I.Pixels) {
    S = S * 1103515245u + 12345u;
    B = uint8_t(S >> 16);
  }
  return I;
}

struct TPieces {
  std::vector<uint8_t> Bytes;
  int Calls = 0;
  int FailAt = -1;  // the call that throws
};

void Collect(void* Ctx, const uint8_t* Data, size_t Size) {
  auto* P = static_cast<TPieces*>(Ctx);
  if (P->Calls++ == P->FailAt) throw std::runtime_error("disk full");
  P->Bytes.insert(P->Bytes.end(), Data, Data + Size);
}

TEST(RowEncoders, JpegInPiecesIsTheWholeFile) {
  const TRawImage I = Noise(640, 480);
  const std::vector<uint8_t> Whole = codecs::EncodeJPEG(I, 90, false);
  ASSERT_GT(Whole.size(), 2 * 65536u);
  TPieces P;
  codecs::EncodeJPEG(TRawRows::Of(I), 90, false, Collect, &P);
  EXPECT_GT(P.Calls, 2);
  EXPECT_TRUE(P.Bytes == Whole);
  // Grey from colour rows, converted a row at a time.
  TPieces G;
  codecs::EncodeJPEG(TRawRows::Of(I), 75, true, Collect, &G);
  EXPECT_TRUE(G.Bytes == codecs::EncodeJPEG(I.ConvertedTo(rpGray8), 75, false));
}

TEST(RowEncoders, AFailingRowSourceOrWriterEndsTheJpegWithItsError) {
  const TRawImage I = Noise(640, 480);
  struct TCase {
    int RowFails;
    int WriteFails;
    const char* Message;
  };
  for (const TCase& C : {TCase{0, -1, "row 0"}, TCase{120, -1, "row 120"},
                         TCase{-1, 0, "disk full"}, TCase{-1, 2, "disk full"}}) {
    TRawRows Rows = TRawRows::Of(I);
    Rows.Row = [&](int32_t Y) -> const uint8_t* {
      if (Y == C.RowFails) throw std::runtime_error("row " + std::to_string(Y));
      return I.Row(Y);
    };
    TPieces P;
    P.FailAt = C.WriteFails;
    try {
      codecs::EncodeJPEG(Rows, 90, false, Collect, &P);
      ADD_FAILURE() << C.Message << ": no error";
    } catch (const std::runtime_error& E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
}

TEST(RowEncoders, TiffPageFromFailingRowsFailsTheFile) {
  const TRawImage I = Noise(40, 30);
  TMemoryStream M;
  TTIFFWriter W(M, true);
  TRawRows Rows = TRawRows::Of(I);
  Rows.Row = [&](int32_t Y) -> const uint8_t* {
    if (Y == 17) throw std::runtime_error("band 2 could not be drawn");
    return I.Row(Y);
  };
  EXPECT_THROW(W.AddPage(Rows), std::runtime_error);
  EXPECT_THROW(W.AddPage(I), ETIFFError);  // the file is broken: no further page
  EXPECT_THROW(W.Finish(), ETIFFError);
}

TEST(RowEncoders, TiffPaletteWithTransparencyIsWrittenAsColourWithAlpha) {
  TRawImage I;
  I.Allocate(7, 5, rpIndexed8, "test");
  I.Palette = {0xFF102030u, 0x80FF0000u, 0x00000000u};
  for (size_t K = 0; K < I.Pixels.size(); ++K) I.Pixels[K] = uint8_t(K % 3);
  TMemoryStream M;
  {
    TTIFFWriter W(M, false);
    W.AddPage(TRawRows::Of(I));
    W.Finish();
  }
  const std::vector<uint8_t>& B = M.Bytes();
  const std::vector<codecs::TTIFFPageInfo> Pages = codecs::ReadTIFFPages(B.data(), B.size());
  ASSERT_EQ(Pages.size(), 1u);
  EXPECT_EQ(Pages[0].SamplesPerPixel, 4);
  const TRawImage Back = codecs::DecodeTIFFPage(B.data(), B.size(), Pages[0]);
  ASSERT_EQ(Back.Format, rpRGBA32);
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 7; ++X)
      EXPECT_EQ(Back.PixelARGB(X, Y), I.PixelARGB(X, Y)) << X << "," << Y;
}

}  // namespace
}  // namespace vellumo

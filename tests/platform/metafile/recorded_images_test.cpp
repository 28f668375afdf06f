// Pictures recorded through the GDI+-style graphics: each goes into its EMF+ image object as
// a PNG at the depth its pixels need (grey, colour, or colour with alpha); in a dual file the
// GDI stand-in of an opaque picture drawn whole is that same PNG in a compressed stretch-DIB,
// any other stand-in the picture's 24-bit rows. The EMF+ records and the GDI records each
// play the picture's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "metafile_test_util.h"
#include "platform/codecs/CodecCore.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/EmfPlusFormat.h"
#include "platform/metafile/EmfPlusPlayer.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

uint32_t U32At(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}

// What a recording holds of its one picture.
struct TRecorded {
  std::vector<uint8_t> PlusPng;  // the EMF+ image object's PNG file
  bool HasStandIn = false;
  uint32_t Compression = 0, BitCount = 0;
  int32_t SrcX = 0, SrcY = 0, SrcW = 0, SrcH = 0, DibW = 0, DibH = 0;
  std::vector<uint8_t> Bits;  // the stand-in's bits (a PNG file or bottom-up rows)
};

TRecorded Inspect(const TMetafile& M) {
  TRecorded R;
  for (const TEmfRecord& Rec : M.Records()) {
    if (Rec.Type == EMR_GDICOMMENT && Rec.Size >= 16 && U32At(Rec.Data + 12) == EMFPLUS_SIGNATURE) {
      for (size_t At = 16; At + 12 <= Rec.Size;) {
        const uint16_t Type = uint16_t(U32At(Rec.Data + At)), Flags = uint16_t(U32At(Rec.Data + At) >> 16);
        const uint32_t Size = U32At(Rec.Data + At + 4), DataSize = U32At(Rec.Data + At + 8);
        if (Size < 12 || At + Size > Rec.Size) break;
        // An image object (kind 5) whose bitmap is compressed: the file after seven fields.
        if (Type == EmfPlusObject && ((Flags >> 8) & 0x7F) == ObjectTypeImage && DataSize >= 28 &&
            U32At(Rec.Data + At + 12 + 24) == 1) {
          const uint8_t* File = Rec.Data + At + 12 + 28;
          R.PlusPng.assign(File, File + (DataSize - 28));
        }
        At += Size;
      }
    }
    if (Rec.Type == EMR_STRETCHDIBITS && Rec.Size >= 80) {
      R.HasStandIn = true;
      R.SrcX = int32_t(U32At(Rec.Data + 32));
      R.SrcY = int32_t(U32At(Rec.Data + 36));
      R.SrcW = int32_t(U32At(Rec.Data + 40));
      R.SrcH = int32_t(U32At(Rec.Data + 44));
      const uint32_t OffBmi = U32At(Rec.Data + 48), OffBits = U32At(Rec.Data + 56), CbBits = U32At(Rec.Data + 60);
      if (size_t(OffBmi) + 40 > Rec.Size || size_t(OffBits) + CbBits > Rec.Size) {
        ADD_FAILURE() << "the stand-in's DIB lies outside its record";
        continue;
      }
      R.DibW = int32_t(U32At(Rec.Data + OffBmi + 4));
      R.DibH = int32_t(U32At(Rec.Data + OffBmi + 8));
      R.BitCount = U32At(Rec.Data + OffBmi + 12) >> 16;
      R.Compression = U32At(Rec.Data + OffBmi + 16);
      R.Bits.assign(Rec.Data + OffBits, Rec.Data + OffBits + CbBits);
    }
  }
  return R;
}

struct TCase {
  const char* Name;
  // The picture's pixel (X, Y), straight ARGB.
  uint32_t (*Pixel)(int X, int Y);
  TGPRectF Source;  // the part drawn; empty: the whole picture
  int ColourType;   // of the EMF+ PNG: 0 grey, 2 colour, 6 colour and alpha
  bool SamePng;     // the stand-in carries the EMF+ object's PNG
};

constexpr int PW = 7, PH = 3;

uint32_t GreyPixel(int X, int Y) {
  const uint32_t V = uint32_t(30 * X + 50 * Y) & 0xFF;
  return 0xFF000000u | V << 16 | V << 8 | V;
}
uint32_t ColourPixel(int X, int Y) { return 0xFF000000u | uint32_t(36 * X) << 16 | uint32_t(80 * Y) << 8 | 0x40u; }
// Half the pixels half covered; values that survive the premultiplied store unchanged.
uint32_t AlphaPixel(int X, int Y) { return (X + Y) % 2 ? 0xFF2060A0u : 0x80FF0000u; }

const TCase Cases[] = {
    {"grey, whole", GreyPixel, {}, 0, true},
    {"colour, whole", ColourPixel, {}, 2, true},
    {"alpha, whole", AlphaPixel, {}, 6, false},
    {"colour, part", ColourPixel, TGPRectF{1, 1, 4, 2}, 2, false},
};

std::unique_ptr<TGPBitmap> Picture(const TCase& C) {
  auto B = std::make_unique<TGPBitmap>(PW, PH);
  for (int Y = 0; Y < PH; ++Y)
    for (int X = 0; X < PW; ++X) B->SetPixel(X, Y, C.Pixel(X, Y));
  return B;
}

// The picture drawn eight times its size at (8, 16), nearest neighbour.
template <class TG>
void Draw(TG& G, const TGPBitmap& Image, const TCase& C) {
  G.SetInterpolationMode(InterpolationModeNearestNeighbor);
  const TGPRectF S = C.Source.Width > 0 ? C.Source : TGPRectF{0, 0, float(PW), float(PH)};
  G.DrawImage(Image, TGPRectF{8, 16, 8 * S.Width, 8 * S.Height}, S.X, S.Y, S.Width, S.Height, UnitPixel);
}

TMetafile Record(const TCase& C, TEmfType Type) {
  TMetafile M;
  M.SetWidth(80);
  M.SetHeight(48);
  auto Img = Picture(C);
  TGPMetafileGraphics G(M, Type);
  Draw(G, *Img, C);
  G.Close();
  return M;
}

}  // namespace

TEST(MetafileRecordedImages, EmfPlusObjectIsAPngAtTheDepthThePixelsNeed) {
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Img = Picture(C);
    const TRecorded R = Inspect(Record(C, EmfTypeEmfPlusOnly));
    ASSERT_GT(R.PlusPng.size(), 33u);
    EXPECT_EQ(R.PlusPng[25], C.ColourType);
    EXPECT_FALSE(R.HasStandIn);
    const codecs::TPNGData P = codecs::DecodePNG(R.PlusPng.data(), R.PlusPng.size());
    ASSERT_EQ(P.Color.Width, PW);
    ASSERT_EQ(P.Color.Height, PH);
    size_t Wrong = 0;
    for (int Y = 0; Y < PH; ++Y)
      for (int X = 0; X < PW; ++X) {
        TGPColor Want = 0;
        Img->GetPixel(X, Y, Want);
        const uint8_t* S = P.Color.Row(Y) + size_t(X) * (C.ColourType == 0 ? 1 : 3);
        const uint32_t Got = C.ColourType == 0 ? 0xFF000000u | uint32_t(S[0]) * 0x010101u
                                               : (P.Alpha.empty() ? 0xFF000000u : uint32_t(P.Alpha[size_t(Y) * PW + X]) << 24) |
                                                     uint32_t(S[0]) << 16 | uint32_t(S[1]) << 8 | S[2];
        Wrong += Got != Want;
      }
    EXPECT_EQ(Wrong, 0u);
  }
}

TEST(MetafileRecordedImages, DualStandInIsTheSamePngOrTheRowsWithoutAlpha) {
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Img = Picture(C);
    const TRecorded R = Inspect(Record(C, EmfTypeEmfPlusDual));
    ASSERT_TRUE(R.HasStandIn);
    const TGPRectF S = C.Source.Width > 0 ? C.Source : TGPRectF{0, 0, float(PW), float(PH)};
    EXPECT_EQ(R.SrcW, int32_t(S.Width));
    EXPECT_EQ(R.SrcH, int32_t(S.Height));
    EXPECT_EQ(R.DibW, PW);
    EXPECT_EQ(R.DibH, PH);
    if (C.SamePng) {
      EXPECT_EQ(R.Compression, 5u);  // BI_PNG
      EXPECT_EQ(R.SrcX, 0);
      EXPECT_EQ(R.SrcY, 0);
      // The stand-in's bits are the object's file (each padded to four bytes).
      ASSERT_GE(R.Bits.size(), R.PlusPng.size() - 3);
      const size_t N = std::min(R.Bits.size(), R.PlusPng.size());
      EXPECT_TRUE(std::equal(R.Bits.begin(), R.Bits.begin() + long(N), R.PlusPng.begin()));
      continue;
    }
    EXPECT_EQ(R.Compression, 0u);  // BI_RGB
    EXPECT_EQ(R.BitCount, 24u);
    EXPECT_EQ(R.SrcX, int32_t(S.X));
    EXPECT_EQ(R.SrcY, PH - int32_t(S.Y) - int32_t(S.Height));  // counted from the bottom row
    const size_t Stride = (size_t(PW) * 3 + 3) / 4 * 4;
    ASSERT_EQ(R.Bits.size(), Stride * PH);
    size_t Wrong = 0;
    for (int Y = 0; Y < PH; ++Y)
      for (int X = 0; X < PW; ++X) {
        TGPColor Want = 0;
        Img->GetPixel(X, Y, Want);
        const uint8_t* B = R.Bits.data() + size_t(PH - 1 - Y) * Stride + 3 * size_t(X);
        Wrong += (uint32_t(B[2]) << 16 | uint32_t(B[1]) << 8 | B[0]) != (Want & 0xFFFFFFu);
      }
    EXPECT_EQ(Wrong, 0u);
  }
}

TEST(MetafileRecordedImages, EmfPlusAndGdiRecordsEachPlayThePicture) {
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Img = Picture(C);
    TBitmap Direct(80, 48, pf32bit);
    Direct.Canvas().FillColorRect(Rect(0, 0, 80, 48), clWhite);
    {
      TGPGraphics G(Direct);
      Draw(G, *Img, C);
    }
    const TMetafile M = Record(C, EmfTypeEmfPlusDual);
    for (bool Plus : {true, false}) {
      SCOPED_TRACE(Plus ? "EMF+" : "GDI");
      TBitmap Played(80, 48, pf32bit);
      Played.Canvas().FillColorRect(Rect(0, 0, 80, 48), clWhite);
      TPlayOptions O;
      O.EmfPlus = Plus;
      EXPECT_EQ(PlayMetafile(M, Played.Canvas(), Rect(0, 0, 80, 48), O).Skipped, 0u);
      const TGPRectF S = C.Source.Width > 0 ? C.Source : TGPRectF{0, 0, float(PW), float(PH)};
      // The centre of every drawn picture pixel: its colour, over white where it is half
      // covered (GDI has no alpha: the colour alone).
      size_t Wrong = 0;
      for (int Y = 0; Y < int(S.Height); ++Y)
        for (int X = 0; X < int(S.Width); ++X) {
          const int DX = 8 + 8 * X + 4, DY = 16 + 8 * Y + 4;
          const TColor Want = Plus ? Direct.GetPixel(DX, DY) : [&] {
            TGPColor P = 0;
            Img->GetPixel(int(S.X) + X, int(S.Y) + Y, P);
            return RGB(uint8_t(P >> 16), uint8_t(P >> 8), uint8_t(P));
          }();
          const TColor Got = Played.GetPixel(DX, DY);
          Wrong += std::abs(int(GetRValue(Got)) - GetRValue(Want)) > 2 ||
                   std::abs(int(GetGValue(Got)) - GetGValue(Want)) > 2 ||
                   std::abs(int(GetBValue(Got)) - GetBValue(Want)) > 2;
        }
      EXPECT_EQ(Wrong, 0u);
    }
  }
}

// Pictures are decoded from the metafile's bytes when they are drawn: a page of pictures,
// one of them too large for one object record (noise does not compress: it comes in
// several continued records), another drawn over it, plays back pixel for pixel as the
// same drawing made straight onto a bitmap.
TEST(MetafileRecordedImages, PicturesDecodedWhenDrawnPlayAsDrawnStraight) {
  TGPBitmap Noise(150, 110), Small(6, 4);
  uint32_t Seed = 7;
  for (int Y = 0; Y < 110; ++Y)
    for (int X = 0; X < 150; ++X)
      Noise.SetPixel(X, Y, 0xFF000000u | ((Seed = Seed * 1664525u + 1013904223u) >> 8));
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 6; ++X)
      Small.SetPixel(X, Y, MakeColor(uint8_t(40 * X), uint8_t(60 * Y), 200));
  auto Paint = [&](TGPGraphics& G) {
    G.SetInterpolationMode(InterpolationModeNearestNeighbor);
    G.DrawImage(Noise, TGPRectF{5, 5, 150, 110}, 0, 0, 150, 110, UnitPixel);
    G.DrawImage(Small, TGPRectF{40, 30, 60, 40}, 0, 0, 6, 4, UnitPixel);
    G.DrawImage(Small, TGPRectF{100, 70, 30, 20}, 0, 0, 6, 4, UnitPixel);
  };
  TBitmap Direct(160, 120, pf32bit);
  Direct.Canvas().FillColorRect(Rect(0, 0, 160, 120), clWhite);
  {
    TGPGraphics G(Direct);
    Paint(G);
  }
  TMetafile M;
  M.SetWidth(160);
  M.SetHeight(120);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    Paint(G);
    G.Close();
  }
  TBitmap Played(160, 120, pf32bit);
  Played.Canvas().FillColorRect(Rect(0, 0, 160, 120), clWhite);
  const TPlayResult R = PlayMetafile(M, Played.Canvas(), Rect(0, 0, 160, 120));
  EXPECT_EQ(R.Skipped, 0u);
  size_t Wrong = 0;
  for (int Y = 0; Y < 120; ++Y)
    for (int X = 0; X < 160; ++X) Wrong += Direct.GetPixel(X, Y) != Played.GetPixel(X, Y);
  EXPECT_EQ(Wrong, 0u);
  EXPECT_EQ(Played.GetPixel(6, 6), Direct.GetPixel(6, 6));
  EXPECT_NE(Played.GetPixel(6, 6), clWhite);
}

// An image object drawn by several drawing records (as metafiles of other programs reuse
// their objects): every drawing shows the picture, the first decoded and freed, the later
// ones from the picture kept once it is drawn again.
TEST(MetafileRecordedImages, AnImageObjectDrawnSeveralTimesShowsEachTime) {
  TGPBitmap Small(6, 4);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 6; ++X)
      Small.SetPixel(X, Y, MakeColor(uint8_t(40 * X), uint8_t(60 * Y), 200));
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(60);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    G.SetInterpolationMode(InterpolationModeNearestNeighbor);
    G.DrawImage(Small, TGPRectF{10, 10, 30, 20}, 0, 0, 6, 4, UnitPixel);
    G.Close();
  }
  // The drawing record repeated twice after itself, 60 and 120 units to the right, in the
  // same comment record.
  std::vector<uint8_t> D = M.Data();
  auto U32 = [&](size_t At) {
    uint32_t V;
    std::memcpy(&V, D.data() + At, 4);
    return V;
  };
  bool Done = false;
  for (size_t At = 0; At + 8 <= D.size() && !Done;) {
    const uint32_t Type = U32(At), Size = U32(At + 4);
    ASSERT_GE(Size, 8u);
    if (Type == EMR_GDICOMMENT && Size >= 16 && U32(At + 12) == EMFPLUS_SIGNATURE) {
      for (size_t P = At + 16; P + 12 <= At + Size;) {
        const uint32_t Head = U32(P), RecSize = U32(P + 4);
        ASSERT_GE(RecSize, 12u);
        if ((Head & 0xFFFF) == EmfPlusDrawImage) {
          std::vector<uint8_t> Copies;
          for (int Shift : {60, 120}) {
            std::vector<uint8_t> R(D.begin() + long(P), D.begin() + long(P + RecSize));
            // The destination's left edge, after the attributes, unit and source: a 16-bit
            // integer in a compressed rectangle, else a float.
            uint8_t* Left = R.data() + 12 + 8 + 16;
            if (Head & 0x40000000u) {  // the compressed flag, in the record's flags
              int16_t X;
              std::memcpy(&X, Left, 2);
              X = int16_t(X + Shift);
              std::memcpy(Left, &X, 2);
            } else {
              float X;
              std::memcpy(&X, Left, 4);
              X += float(Shift);
              std::memcpy(Left, &X, 4);
            }
            Copies.insert(Copies.end(), R.begin(), R.end());
          }
          D.insert(D.begin() + long(P + RecSize), Copies.begin(), Copies.end());
          Put32(D, At + 4, Size + uint32_t(Copies.size()));
          Put32(D, At + 8, U32(At + 8) + uint32_t(Copies.size()));
          Put32(D, 48, U32(48) + uint32_t(Copies.size()));  // the header's byte count
          Put32(D, 16, 199);                                // and the bounds' right edge
          Done = true;
          break;
        }
        P += RecSize;
      }
    }
    At += Size;
  }
  ASSERT_TRUE(Done);
  TMetafile Again;
  Again.LoadFromBytes(D.data(), D.size());
  TBitmap Played(200, 60, pf32bit);
  Played.Canvas().FillColorRect(Rect(0, 0, 200, 60), clWhite);
  EXPECT_EQ(PlayMetafile(Again, Played.Canvas(), Rect(0, 0, 200, 60)).Skipped, 0u);
  for (int Copy = 0; Copy < 3; ++Copy)
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 6; ++X) {
        TGPColor P = 0;
        Small.GetPixel(X, Y, P);
        EXPECT_EQ(Played.GetPixel(10 + 60 * Copy + 5 * X + 2, 10 + 5 * Y + 2),
                  RGB(uint8_t(P >> 16), uint8_t(P >> 8), uint8_t(P)))
            << "copy " << Copy << " at " << X << "," << Y;
      }
}

// Players sharing a cache of pictures (as a document's pages each play the picture again)
// decode an image object's picture once and draw it as a player of its own does; a cache
// with no room for the picture decodes it for each drawing and keeps nothing, and draws
// the same.
TEST(MetafileRecordedImages, PlayersSharingPicturesDecodeEachOnce) {
  TGPBitmap Small(6, 4);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 6; ++X)
      Small.SetPixel(X, Y, MakeColor(uint8_t(40 * X), uint8_t(60 * Y), 200));
  TMetafile M;
  M.SetWidth(60);
  M.SetHeight(40);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    G.SetInterpolationMode(InterpolationModeNearestNeighbor);
    G.DrawImage(Small, TGPRectF{5, 5, 30, 20}, 0, 0, 6, 4, UnitPixel);
    G.Close();
  }
  // The EMF+ records of the comments, as the metafile player hands them over.
  std::vector<std::vector<uint8_t>> Comments;
  for (const TEmfRecord& R : M.Records())
    if (R.Type == EMR_GDICOMMENT && R.Size >= 16 && U32At(R.Data + 12) == EMFPLUS_SIGNATURE)
      Comments.emplace_back(R.Data + 16, R.Data + 12 + std::min<uint32_t>(U32At(R.Data + 8), R.Size - 12));
  ASSERT_FALSE(Comments.empty());
  auto Play = [&](TEmfPlusPictures* Pictures) {
    TBitmap B(60, 40, pf32bit);
    B.Canvas().FillColorRect(Rect(0, 0, 60, 40), clWhite);
    TEmfPlusPlayer P(B);
    P.SetPlacement(TXForm(), nullptr);
    P.SetPictures(Pictures);
    for (const auto& C : Comments) P.Play(C.data(), C.size());
    std::vector<TColor> Pixels;
    for (int Y = 0; Y < 40; ++Y)
      for (int X = 0; X < 60; ++X) Pixels.push_back(B.GetPixel(X, Y));
    return Pixels;
  };
  const std::vector<TColor> Alone = Play(nullptr);
  // The picture is drawn: one of its pixels inside, white outside it.
  EXPECT_EQ(Alone[size_t(5 + 5 * 2 + 2) * 60 + 5 + 5 * 3 + 2], RGB(120, 120, 200));
  EXPECT_EQ(Alone[size_t(30) * 60 + 50], clWhite);
  const struct {
    const char* Name;
    size_t Room;
    int64_t Decoded;
    bool Held;
  } Cases[] = {{"room for the picture", size_t(1) << 20, 1, true},
               {"no room for the picture", 16, 3, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEmfPlusPictures Pictures(C.Room);
    for (int I = 0; I < 3; ++I) EXPECT_EQ(Play(&Pictures), Alone) << "playing " << I;
    EXPECT_EQ(Pictures.Decoded(), C.Decoded);
    EXPECT_EQ(Pictures.BytesHeld() > 0, C.Held);
  }
}

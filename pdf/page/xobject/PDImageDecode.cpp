// The decoding half of TkvPDImage: the image's samples, masks and colour keys
// into 32-bit bitmaps and BMP, PBM or JPEG files. It is the part of the image
// object that needs the graphics layer, kept apart so that a program which
// only copies or rewrites pages does not link (and load) that layer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/core/streams/DCTStream.h"
#include "pdf/core/streams/JPXStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

namespace {

// Reads image rows from the decoded samples: one value per sample, unpacked
// from 1, 2, 4, 8 or 16 bits; bytes missing at the end of the data read as 255.
class TRowReader {
 public:
  TRowReader(TkvStream* S, int32_t W, int32_t Comps, int32_t Bpc)
      : FStream(S), FComps(Comps), FBpc(Bpc), FW(W) {
    FRowBytes = (static_cast<int64_t>(W) * Comps * Bpc + 7) / 8;
    FRaw.resize(static_cast<size_t>(FRowBytes));
    FOut.resize(static_cast<size_t>(W) * Comps);
  }
  const uint16_t* Next() {
    int64_t Got = 0;
    while (FStream && !FEnded && Got < FRowBytes) {
      const int32_t N = FStream->Read(FRaw.data() + Got,
                                      static_cast<int32_t>(std::min<int64_t>(FRowBytes - Got, 1 << 30)));
      if (N <= 0) {
        FEnded = true;
        break;
      }
      Got += N;
    }
    if (Got < FRowBytes) std::fill(FRaw.begin() + Got, FRaw.end(), 0xFF);
    const size_t Count = FOut.size();
    if (FBpc == 8) {
      for (size_t I = 0; I < Count; ++I) FOut[I] = FRaw[I];
    } else if (FBpc == 16) {
      for (size_t I = 0; I < Count; ++I) FOut[I] = static_cast<uint16_t>(FRaw[2 * I] << 8 | FRaw[2 * I + 1]);
    } else {
      const int Mask = (1 << FBpc) - 1;
      for (size_t I = 0; I < Count; ++I) {
        const size_t Bit = I * FBpc;
        FOut[I] = static_cast<uint16_t>((FRaw[Bit >> 3] >> (8 - FBpc - (Bit & 7))) & Mask);
      }
    }
    return FOut.data();
  }
  const std::vector<uint8_t>& Raw() const { return FRaw; }

 private:
  TkvStream* FStream;
  int32_t FComps, FBpc, FW;
  int64_t FRowBytes;
  std::vector<uint8_t> FRaw;
  std::vector<uint16_t> FOut;
  bool FEnded = false;
};

void WriteText(TStream& S, const std::string& T) { S.Write(T.data(), static_cast<int64_t>(T.size())); }

// A B G R A pixel of a 32-bit row.
inline uint8_t* Px(TBitmap& B, int X, int Y) { return B.ScanLine(Y) + 4 * X; }

// Nearest-neighbour copy of Src (32-bit) into Dst (32-bit) of another size.
void StretchInto(const TBitmap& Src, TBitmap& Dst) {
  const int SW = Src.GetWidth(), SH = Src.GetHeight(), DW = Dst.GetWidth(), DH = Dst.GetHeight();
  if (SW <= 0 || SH <= 0) return;
  for (int Y = 0; Y < DH; ++Y) {
    const uint8_t* SRow = Src.ScanLine(static_cast<int>(static_cast<int64_t>(Y) * SH / DH));
    uint8_t* DRow = Dst.ScanLine(Y);
    for (int X = 0; X < DW; ++X) {
      const int SX = static_cast<int>(static_cast<int64_t>(X) * SW / DW);
      std::memcpy(DRow + 4 * X, SRow + 4 * SX, 4);
    }
  }
}

uint8_t ClampRound(double X) {
  const double R = std::nearbyint(X);
  return static_cast<uint8_t>(R < 0 ? 0 : (R > 255 ? 255 : R));
}

}  // namespace

// Decoders. Each fills a bitmap of the image's size (32 bits: B G R A).

void TkvPDImage::DecodeColour(TBitmap& B, int32_t OW, int32_t OH) {
  B.SetPixelFormat(pf32bit);
  if (IsJPX()) {
    auto* J = dynamic_cast<TkvJPXStream*>(Stream()->GetStream());
    try {
      const TkvJPXImage Img = J ? J->GetDecodedImage() : TkvJPXImage();
      // Grey repeated into B, G and R; alpha is not the image's to give.
      const int C = Img.Channels;
      B.SetSize(Img.Width, Img.Height);
      for (int Y = 0; Y < Img.Height; ++Y) {
        const uint8_t* S = Img.Row(Y);
        uint8_t* D = B.ScanLine(Y);
        for (int X = 0; X < Img.Width; ++X, S += C, D += 4) {
          D[0] = S[0];
          D[1] = S[C == 1 ? 0 : 1];
          D[2] = S[C == 1 ? 0 : 2];
          D[3] = 255;
        }
      }
    } catch (...) {
      B.SetSize(0, 0);
    }
    return;
  }
  DecodeOpaque(B, OW, OH);
}

namespace {

// The scale (1, 2, 4 or 8) at which JPEG samples of a W x H image drawn at OW x OH are read:
// the largest whose squares are no wider or taller than the blocks averaged into each drawn
// pixel (so that a square is shared by two blocks at most). Only where the data is the image
// the dictionary describes and each sample a colour value of its own (not a palette index,
// whose mean means nothing); otherwise 1. S is left reset, set to the scale chosen.
int ScaleJPEGDecoding(TkvStream* S, int32_t W, int32_t H, int32_t OW, int32_t OH, int Comps,
                      const TkvPDImageColorMap* Map) {
  auto* D = dynamic_cast<TkvDCTStream*>(S);
  if (!D || Map->GetNumberOfBits() != 8) return 1;
  if (Map->GetColorSpace() && Map->GetColorSpace()->GetMode() == csIndexed) return 1;
  int Scale = 8;
  while (Scale > 1 && (W / Scale < 2 * int64_t(OW) || H / Scale < 2 * int64_t(OH))) Scale /= 2;
  if (Scale == 1) return 1;
  TkvDCTDecode* Dec = D->GetDCTDecoder();
  Dec->SetScale(Scale);
  S->Reset();
  if (S->LookChar() >= 0 && Dec->GetWidth() == W && Dec->GetHeight() == H &&
      Dec->GetNumComps() == Comps)
    return Scale;
  Dec->SetScale(1);
  S->Reset();
  return 1;
}

// Makes the OW x OH picture of the W x H image whose rows DecodeRow makes one at a time as
// B G R A pixels, each row of them standing for Scale rows and each pixel for a square of
// Scale x Scale of the image (the last ones cut at the image's edge): SW x SH pixels. Each
// picture row is written where RowAt(Y) says, Y from 0 on, in order.
// Where the picture has the image's size the rows are decoded in place; else pixel I of a row is the mean of the
// image's samples [I * W / OW, (I + 1) * W / OW), and likewise for rows: blocks of whole
// samples, one or the other of two sizes, each square weighed by the samples it stands for
// inside the block, so that a scaled reading gives the means of the full-size samples. One
// row of pixels and one row of sums are held.
template <class TDecodeRow, class TRowAt>
void AverageRows(int32_t OW, int32_t OH, int32_t W, int32_t H, int Scale, const TDecodeRow& DecodeRow,
                 const TRowAt& RowAt) {
  const int32_t SW = (W + Scale - 1) / Scale, SH = (H + Scale - 1) / Scale;
  if (OW == SW && OH == SH) {
    for (int Y = 0; Y < SH; ++Y) DecodeRow(RowAt(Y));
    return;
  }
  // Where each pixel's samples go: to block Out with Weight samples, and the rest (when the
  // pixel straddles two blocks) to block Out + 1.
  struct TSpan {
    int32_t Out, Weight, Rest;
  };
  const auto Spans = [Scale](int32_t Size, int32_t OutSize) {
    std::vector<TSpan> R(static_cast<size_t>((Size + Scale - 1) / Scale));
    int32_t Out = 0;
    for (size_t K = 0; K < R.size(); ++K) {
      const int32_t From = int32_t(K) * Scale, To = std::min<int32_t>(From + Scale, Size);
      while (Out + 1 < OutSize && int64_t(Out + 1) * Size / OutSize <= From) ++Out;
      const int32_t End = static_cast<int32_t>(int64_t(Out + 1) * Size / OutSize);
      const int32_t First = std::min(To, End) - From;
      R[K] = TSpan{Out, First, To - From - First};
    }
    return R;
  };
  const std::vector<TSpan> Cols = Spans(W, OW), Rows = Spans(H, OH);
  std::vector<uint8_t> Row(static_cast<size_t>(SW) * 4);
  std::vector<uint32_t> Sum(static_cast<size_t>(OW) * 8);  // this block row's and the next's
  uint32_t* Cur = Sum.data();
  uint32_t* Next = Sum.data() + size_t(OW) * 4;
  const auto Add = [&](uint32_t* T, uint32_t RowWeight) {
    const uint8_t* P = Row.data();
    for (const TSpan& C : Cols) {
      uint32_t* A = T + size_t(C.Out) * 4;
      const uint32_t W1 = uint32_t(C.Weight) * RowWeight;
      for (int Ch = 0; Ch < 4; ++Ch) A[Ch] += P[Ch] * W1;
      if (C.Rest) {
        const uint32_t W2 = uint32_t(C.Rest) * RowWeight;
        for (int Ch = 0; Ch < 4; ++Ch) A[4 + Ch] += P[Ch] * W2;
      }
      P += 4;
    }
  };
  const auto Emit = [&](int32_t OY) {
    const int32_t RowCount = static_cast<int32_t>(int64_t(OY + 1) * H / OH - int64_t(OY) * H / OH);
    uint8_t* D = RowAt(OY);
    const uint32_t* T = Cur;
    for (int OX = 0; OX < OW; ++OX, T += 4, D += 4) {
      const uint32_t N = static_cast<uint32_t>(
          (int64_t(OX + 1) * W / OW - int64_t(OX) * W / OW) * RowCount);
      for (int C = 0; C < 4; ++C) D[C] = static_cast<uint8_t>((T[C] + N / 2) / N);
    }
  };
  std::fill(Sum.begin(), Sum.end(), 0u);
  int32_t OY = 0;
  for (const TSpan& R : Rows) {
    DecodeRow(Row.data());
    while (OY < R.Out) {  // the rows of block row OY are all in
      Emit(OY++);
      std::swap(Cur, Next);
      std::fill(Next, Next + size_t(OW) * 4, 0u);
    }
    Add(Cur, uint32_t(R.Weight));
    if (R.Rest) {
      Emit(OY++);
      std::swap(Cur, Next);
      std::fill(Next, Next + size_t(OW) * 4, 0u);
      Add(Cur, uint32_t(R.Rest));
    }
  }
  while (OY < OH) {
    Emit(OY++);
    std::swap(Cur, Next);
    std::fill(Next, Next + size_t(OW) * 4, 0u);
  }
}

// One bit a pixel of one component (directly, or through a palette of one-component
// colours): a stencil mask or a grey picture, decoded by the one-bit paths.
bool IsOneBitOneComponent(TkvPDImage& Img) {
  TkvPDImageColorMap* Map = Img.GetColorMap();
  TkvPDColorSpace* CS = Img.GetColorSpace();
  int BaseComps = 1;
  if (CS && CS->GetMode() == csIndexed) {
    TkvPDColorSpace* Base = static_cast<TkvPDIndexedColorSpace*>(CS)->GetBase();
    if (Base) BaseComps = Base->GetNoOfComps();
  }
  return Img.GetBitsPerComponent() == 1 && Map && Map->GetNumberOfPixelComps() == 1 &&
         BaseComps == 1;
}

}  // namespace

void TkvPDImage::GetDecodedSize(int32_t OW, int32_t OH, int32_t& OutW, int32_t& OutH) {
  // Blocks of at most kMaxReduction samples a side (the sums stay within 32 bits).
  const auto Fit = [](int Own, int32_t Want) {
    if (Want <= 0 || Want >= Own) return Own;
    return std::max<int>(Want, (Own + kMaxReduction - 1) / kMaxReduction);
  };
  OutW = Fit(GetWidth(), OW);
  OutH = Fit(GetHeight(), OH);
}

void TkvPDImage::DecodeOpaque(TBitmap& B, int32_t OW, int32_t OH) {
  struct TBitmapSink : TRowSink {
    TBitmap& B;
    explicit TBitmapSink(TBitmap& Bmp) : B(Bmp) {}
    void Start(int32_t W, int32_t H) override {
      B.SetPixelFormat(pf32bit);
      B.SetSize(W, H);
    }
    uint8_t* Row(int32_t Y) override { return B.ScanLine(Y); }
  } Sink(B);
  DecodeOpaqueRows(OW, OH, Sink);
}

bool TkvPDImage::GetDecodesByRows() {
  if (!Stream() || !SizeUsable()) return false;
  const bool OneBit = IsOneBitOneComponent(*this);
  // The branches of SaveToBitmap that end in DecodeOpaque.
  if (OneBit) return !GetImageMask();
  return !GetMask() && !GetHasColorKeyMask() && !GetSoftMask() && !IsJPX();
}

void TkvPDImage::DecodeRows(int32_t OW, int32_t OH, TRowSink& Sink) { DecodeOpaqueRows(OW, OH, Sink); }

void TkvPDImage::DecodeOpaqueRows(int32_t OW, int32_t OH, TRowSink& Sink) {
  const int W = GetWidth(), H = GetHeight();
  GetDecodedSize(OW, OH, OW, OH);
  Sink.Start(OW, OH);
  TkvPDImageColorMap* Map = GetColorMap();
  const int Comps = Map ? Map->GetNumberOfPixelComps() : 1;
  TkvStream* S = Stream()->GetStream();
  if (S) S->Reset();
  // JPEG data drawn at half its size or less is decoded at 1/2, 1/4 or 1/8 of it (each
  // sample the mean of a square of the full-size ones), then averaged down the rest.
  const int Scale = Map ? ScaleJPEGDecoding(S, W, H, OW, OH, Comps, Map) : 1;
  const int SW = (W + Scale - 1) / Scale;
  TRowReader R(S, SW, Comps, std::max(GetBitsPerComponent(), 1) <= 16 ? std::max(GetBitsPerComponent(), 1) : 8);
  const auto DecodeRow = [&](uint8_t* D) {
    if (Map) {
      Map->GetBGRARow(R.Next(), SW, D);
    } else {
      for (int X = 0; X < SW; ++X, D += 4) {
        D[0] = D[1] = D[2] = 0;
        D[3] = 255;
      }
    }
  };
  // The next reader of the stream gets the full-size samples again, however this one ends.
  struct TFullSizeAfter {
    TkvStream* S;
    ~TFullSizeAfter() {
      if (!S) return;
      static_cast<TkvDCTStream*>(S)->GetDCTDecoder()->SetScale(1);
      S->Reset();
    }
  } Restore{Scale != 1 ? S : nullptr};
  AverageRows(OW, OH, W, H, Scale, DecodeRow, [&Sink](int32_t Y) { return Sink.Row(Y); });
}

void TkvPDImage::DecodeGray8(TBitmap& B) {
  const int W = GetWidth(), H = GetHeight();
  B.SetPixelFormat(pf8bit);
  TPalette Pal(256);
  for (int I = 0; I < 256; ++I) Pal[I] = TRGBQuad{uint8_t(I), uint8_t(I), uint8_t(I), 0};
  B.SetPalette(Pal);
  B.SetSize(W, H);
  TkvPDImageColorMap* Map = GetColorMap();
  TkvStream* S = Stream()->GetStream();
  if (S) S->Reset();
  TRowReader R(S, W, 1, 1);
  for (int Y = 0; Y < H; ++Y) {
    const uint16_t* Row = R.Next();
    uint8_t* D = B.ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      int64_t G = 0;
      if (Map) Map->GetGray(Row, X, G);
      D[X] = ColorCompToByte(G);
    }
  }
}

void TkvPDImage::DecodeStencilMask(TBitmap& B) {
  const int W = GetWidth(), H = GetHeight();
  B.SetPixelFormat(pf32bit);
  B.SetSize(W, H);
  TkvPDImageColorMap* Map = GetColorMap();
  TkvRGB Fill;
  if (FState) FState->GetFillRGB(Fill);
  const uint8_t FB = ColorCompToByte(Fill.B), FG = ColorCompToByte(Fill.G), FR = ColorCompToByte(Fill.R);
  TkvStream* S = Stream()->GetStream();
  if (S) S->Reset();
  TRowReader R(S, W, 1, 1);
  for (int Y = 0; Y < H; ++Y) {
    const uint16_t* Row = R.Next();
    uint8_t* D = B.ScanLine(Y);
    for (int X = 0; X < W; ++X, D += 4) {
      int64_t G = Row[X] ? 65536 : 0;
      if (Map) Map->GetGray(Row, X, G);
      const uint8_t Gb = ColorCompToByte(G);
      if (Gb != 0) {
        D[0] = D[1] = D[2] = Gb;
        D[3] = 0;
      } else {
        D[0] = FB;
        D[1] = FG;
        D[2] = FR;
        D[3] = 255;
      }
    }
  }
}

void TkvPDImage::DecodeColorKeyMasked(TBitmap& B) {
  const int W = GetWidth(), H = GetHeight();
  B.SetPixelFormat(pf32bit);
  B.SetSize(W, H);
  TkvPDImageColorMap* Map = GetColorMap();
  if (!Map) return;
  const int Comps = Map->GetNumberOfPixelComps();
  TkvStream* S = Stream()->GetStream();
  if (S) S->Reset();
  TRowReader R(S, W, Comps, GetBitsPerComponent());
  const auto In = [&](int I, double V) {
    return FColorKeyRange.MinRange[I] <= V && V <= FColorKeyRange.MaxRange[I];
  };
  for (int Y = 0; Y < H; ++Y) {
    const uint16_t* Row = R.Next();
    uint8_t* D = B.ScanLine(Y);
    for (int X = 0; X < W; ++X, D += 4) {
      TkvRGB C;
      Map->GetRGB(Row, X * Comps, C);
      D[0] = ColorCompToByte(C.B);
      D[1] = ColorCompToByte(C.G);
      D[2] = ColorCompToByte(C.R);
      // Colour keys compare raw sample values, component by component.
      bool Masked = true;
      for (int I = 0; I < Comps && I < 4; ++I) Masked = Masked && In(I, Row[X * Comps + I]);
      if (Comps > 4) Masked = false;
      D[3] = Masked ? 0 : 255;
    }
  }
  FHasImageMask = true;
}

void TkvPDImage::DecodeWithMaskImage(TBitmap& B) {
  TkvPDImage* M = GetMask();
  if (!M || !M->SizeUsable()) {
    DecodeColour(B);
    return;
  }
  M->FState = FState;
  TBitmap MaskBmp;
  M->SaveToBitmap(MaskBmp);
  TBitmap Img;
  DecodeColour(Img);
  const int MW = MaskBmp.GetWidth(), MH = MaskBmp.GetHeight();
  B.SetPixelFormat(pf32bit);
  B.SetSize(MW, MH);
  if (Img.GetWidth() == MW && Img.GetHeight() == MH)
    for (int Y = 0; Y < MH; ++Y) std::memcpy(B.ScanLine(Y), Img.ScanLine(Y), static_cast<size_t>(MW) * 4);
  else
    StretchInto(Img, B);
  for (int Y = 0; Y < MH; ++Y)
    for (int X = 0; X < MW; ++X) Px(B, X, Y)[3] = Px(MaskBmp, X, Y)[3] != 0 ? 255 : 0;
}

void TkvPDImage::DecodeWithSoftMask(TBitmap& B) {
  TkvPDImage* SM = GetSoftMask();
  if (!SM || !SM->SizeUsable()) {
    DecodeColour(B);
    return;
  }
  // The soft mask's grey through its own colour map: its /Decode applies, so
  // an inverted mask ([1 0]) gives A' = 255 − A.
  TBitmap Alpha;
  SM->DecodeGray8(Alpha);
  if (SM->GetBitsPerComponent() != 1) {
    // DecodeGray8 reads one-bit rows; decode other depths through the map.
    const int W = SM->GetWidth(), H = SM->GetHeight();
    TkvPDImageColorMap* Map = SM->GetColorMap();
    TkvStream* S = SM->Stream()->GetStream();
    if (S) S->Reset();
    const int Comps = Map ? Map->GetNumberOfPixelComps() : 1;
    TRowReader R(S, W, Comps, std::clamp(SM->GetBitsPerComponent(), 1, 16));
    for (int Y = 0; Y < H; ++Y) {
      const uint16_t* Row = R.Next();
      uint8_t* D = Alpha.ScanLine(Y);
      for (int X = 0; X < W; ++X) {
        int64_t G = 65536;
        if (Map) Map->GetGray(Row, X * Comps, G);
        D[X] = ColorCompToByte(G);
      }
    }
  }
  TBitmap Img;
  DecodeColour(Img);
  const int AW = Alpha.GetWidth(), AH = Alpha.GetHeight();
  if (Img.GetWidth() == AW && Img.GetHeight() == AH) {
    B.SetPixelFormat(pf32bit);
    B.SetSize(AW, AH);
    for (int Y = 0; Y < AH; ++Y) {
      std::memcpy(B.ScanLine(Y), Img.ScanLine(Y), static_cast<size_t>(AW) * 4);
      const uint8_t* ARow = Alpha.ScanLine(Y);
      for (int X = 0; X < AW; ++X) {
        uint8_t* D = Px(B, X, Y);
        const uint8_t A = ARow[X];
        D[3] = A;
        if (FIsSMaskMatteColor && A != 0) {
          const double* Mt = SM->FSMaskMatteColour;
          D[0] = ClampRound(Mt[2] * 255 + (D[0] - Mt[2] * 255) * 255.0 / A);
          D[1] = ClampRound(Mt[1] * 255 + (D[1] - Mt[1] * 255) * 255.0 / A);
          D[2] = ClampRound(Mt[0] * 255 + (D[2] - Mt[0] * 255) * 255.0 / A);
        }
      }
    }
    return;
  }
  // A soft mask of another size: the image is stretched to the mask's size and
  // the alpha is binary (opaque where the mask is not black).
  B.SetPixelFormat(pf32bit);
  B.SetSize(AW, AH);
  StretchInto(Img, B);
  for (int Y = 0; Y < AH; ++Y) {
    const uint8_t* ARow = Alpha.ScanLine(Y);
    for (int X = 0; X < AW; ++X) Px(B, X, Y)[3] = ARow[X] != 0 ? 255 : 0;
  }
}

void TkvPDImage::SaveToBitmap(TBitmap& OutBitmap) {
  if (!Stream() || !SizeUsable()) {
    OutBitmap.SetPixelFormat(pf32bit);
    OutBitmap.SetSize(0, 0);
    return;
  }
  const bool OneBit = IsOneBitOneComponent(*this);
  if (OneBit && GetImageMask())
    DecodeStencilMask(OutBitmap);
  else if (OneBit)
    DecodeOpaque(OutBitmap, FDecodeW, FDecodeH);
  else if (GetMask() || GetHasColorKeyMask())
    GetHasColorKeyMask() ? DecodeColorKeyMasked(OutBitmap) : DecodeWithMaskImage(OutBitmap);
  else if (GetSoftMask())
    DecodeWithSoftMask(OutBitmap);
  else
    DecodeColour(OutBitmap, FDecodeW, FDecodeH);
}

void TkvPDImage::SaveToStream(TStream& Out) {
  if (GetWidth() == -1 || !Stream()) return;
  TBitmap B;
  if (SizeUsable()) {
    TkvPDImageColorMap* Map = GetColorMap();
    const bool OneBit = std::abs(GetBitsPerComponent()) == 1 && Map &&
                        Map->GetNumberOfPixelComps() == 1 &&
                        !(GetColorSpace() && GetColorSpace()->GetMode() == csIndexed);
    if (OneBit && GetImageMask())
      DecodeStencilMask(B);
    else if (OneBit)
      DecodeGray8(B);
    else
      SaveToBitmap(B);
  }
  Out.SetPosition(0);
  B.SaveToStream(Out);
}

void TkvPDImage::SaveToStream(TStream& Out, bool JpegAsJpeg, TkvOutFormat& OutFormat) {
  TkvPDColorSpace* CS = GetImageMask() ? nullptr : GetColorSpace();
  const int Comps = CS ? CS->GetNoOfComps() : 1;
  TkvPDStream* PS = Stream();
  if (!PS) return;
  if (JpegAsJpeg && GetImageType() == stDCT && (GetBitsPerComponent() == 1 || Comps == 3) &&
      !FIsInlineImage) {
    auto* D = dynamic_cast<TkvDCTStream*>(PS->GetStream());
    TkvStream* Raw = D ? D->Stream() : nullptr;
    if (Raw) {
      Raw->Reset();
      std::vector<uint8_t> Buf(64 * 1024);
      bool Leading = true;
      for (;;) {
        const int32_t N = Raw->Read(Buf.data(), static_cast<int32_t>(Buf.size()));
        if (N <= 0) break;
        int32_t Start = 0;
        if (Leading) {
          while (Start < N && (Buf[Start] == 13 || Buf[Start] == 10)) ++Start;
          if (Start < N) Leading = false;
        }
        Out.Write(Buf.data() + Start, N - Start);
      }
      Raw->Close();
      OutFormat = ofJPEG;
      Out.SetPosition(0);
      return;
    }
  }
  if (GetBitsPerComponent() == 1 && Comps == 1 && SizeUsable()) {
    // A raw PBM: 1 bits are black. Which sample value is black follows the
    // colour map (a /Decode [1 0] or a palette whose entry 0 is white turns
    // the polarity round), so the picture keeps its look.
    const int W = GetWidth(), H = GetHeight();
    TkvPDImageColorMap* Map = GetColorMap();
    uint16_t Zero = 0, One = 1;
    int64_t G0 = 0, G1 = 65536;
    if (Map) {
      Map->GetGray(&Zero, 0, G0);
      Map->GetGray(&One, 0, G1);
    }
    const bool ZeroBlack = G0 < 32768, OneBlack = G1 < 32768;
    uint8_t Xor = 0;
    bool Constant = false;
    uint8_t ConstByte = 0;
    if (ZeroBlack && !OneBlack)
      Xor = 0xFF;
    else if (!ZeroBlack && OneBlack)
      Xor = 0;
    else {
      Constant = true;
      ConstByte = ZeroBlack ? 0xFF : 0;
    }
    WriteText(Out, "P4\r" + std::to_string(W) + " " + std::to_string(H) + "\r");
    TkvStream* S = PS->GetStream();
    if (S) S->Reset();
    TRowReader R(S, W, 1, 1);
    std::vector<uint8_t> Row;
    for (int Y = 0; Y < H; ++Y) {
      R.Next();
      Row = R.Raw();
      for (auto& C : Row) C = Constant ? ConstByte : static_cast<uint8_t>(C ^ Xor);
      Out.Write(Row.data(), static_cast<int64_t>(Row.size()));
    }
    OutFormat = ofPBM;
    Out.SetPosition(0);
    return;
  }
  TBitmap B;
  if (SizeUsable()) DecodeColour(B);
  B.SetPixelFormat(pf24bit);
  Out.SetPosition(0);
  B.SaveToStream(Out);
  OutFormat = ofBMP;
  Out.SetPosition(0);
}

}  // namespace vellumo

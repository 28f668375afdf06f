// Pictures placed on pages: the fax encoder against our decoder, libtiff and poppler
// (runs longer than 2560 pixels included); XObjects and inline images of every input
// format as pdfimages lists them; JPEG data kept byte for byte; damaged pictures refused.
#include <gtest/gtest.h>

#include <random>

#include "pdf/core/streams/CCITTStream.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/draw/PDImageData.h"
#include "pdf/page/draw/PDPageDrawing.h"
#include "platform/codecs/CodecErrors.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "support/DrawTestSupport.h"

namespace vellumo {
namespace {

using namespace drawtest;
using Bytes = std::vector<uint8_t>;

// A bilevel picture, one byte per pixel (0 black): a disc, stripes, noise, a black row
// and a white row as wide as the picture, bars at the right edge.
std::vector<uint8_t> MakeBilevel(int W, int H) {
  std::vector<uint8_t> G(size_t(W) * H, 255);
  std::mt19937 Rnd(7);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      bool Black = false;
      const int64_t DX = X - W / 4, DY = Y - H / 2;
      if (DX * DX + DY * DY < int64_t(H / 3) * (H / 3)) Black = true;
      if (X < W / 2 && (X + 2 * Y) % 97 < 3) Black = !Black;
      if (X > W * 6 / 10 && X < W * 7 / 10 && (Rnd() & 3) == 0) Black = true;
      if (X > W * 8 / 10 && (X / 37) % 2 == 0 && Y % 16 < 12) Black = true;
      if (Y == 5) Black = true;
      if (Y >= 10 && Y < 14) Black = false;
      if (Y == H - 3 && X >= W - 5) Black = true;
      if (Black) G[size_t(Y) * W + X] = 0;
    }
  return G;
}

// Packed rows, 1 = black (PBM layout).
Bytes PackBlackIs1(const std::vector<uint8_t>& G, int W, int H) {
  const size_t Stride = size_t(W + 7) / 8;
  Bytes P(Stride * H, 0);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      if (G[size_t(Y) * W + X] == 0) P[Y * Stride + X / 8] |= uint8_t(0x80 >> (X % 8));
  return P;
}

// Clears the bits past the last pixel of each row (decoders fill them as they like).
Bytes Masked(Bytes B, int W) {
  const size_t Stride = size_t(W + 7) / 8;
  const uint8_t Last = uint8_t(0xFF << ((8 - W % 8) % 8));
  for (size_t I = Stride - 1; I < B.size(); I += Stride) B[I] &= Last;
  return B;
}

Bytes DecodeOurs(const Bytes& Data, int K, int W, int H) {
  auto* M = new TMemoryStream(Data);
  TkvCCITTStream S(new TkvMemoryStream(M, 0, 0, false, true), K, false, false, W, H, true, false,
                   true);
  Bytes Out;
  uint8_t Buf[4096];
  for (int32_t N; (N = S.Read(Buf, sizeof Buf)) > 0;) Out.insert(Out.end(), Buf, Buf + N);
  // BlackIs1 false: black pixels decode as 0 bits. Turn them into PBM polarity.
  for (auto& B : Out) B = uint8_t(~B);
  return Out;
}

// A little-endian TIFF of one strip holding fax data (Compression 3 or 4, white is zero).
Bytes WrapTiff(const Bytes& Strip, int W, int H, int Compression) {
  Bytes T = {'I', 'I', 42, 0, 8, 0, 0, 0};
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Value;
  };
  const uint32_t N = 10;
  const uint32_t DataOff = 8 + 2 + N * 12 + 4;
  const TEntry E[N] = {{256, 4, uint32_t(W)},   {257, 4, uint32_t(H)},
                       {258, 3, 1},             {259, 3, uint32_t(Compression)},
                       {262, 3, 0},             {273, 4, DataOff},
                       {277, 3, 1},             {278, 4, uint32_t(H)},
                       {279, 4, uint32_t(Strip.size())},
                       {uint16_t(Compression == 4 ? 293 : 292), 4, 0}};
  auto Put16 = [&](uint32_t V) { T.push_back(V & 255), T.push_back((V >> 8) & 255); };
  auto Put32 = [&](uint32_t V) { Put16(V & 0xFFFF), Put16(V >> 16); };
  Put16(N);
  for (const TEntry& X : E) {
    Put16(X.Tag);
    Put16(X.Type);
    Put32(1);
    if (X.Type == 3) Put16(X.Value), Put16(0);
    else Put32(X.Value);
  }
  Put32(0);
  T.insert(T.end(), Strip.begin(), Strip.end());
  return T;
}

// The pixel rows libtiff decodes from the TIFF (tiffcp to uncompressed, 1 = black).
bool DecodeTiffcp(const Bytes& Tiff, Bytes& Out, const std::string& Stem) {
  const std::string In = ts::ProcessTempPath(Stem + ".tif"), Res = ts::ProcessTempPath(Stem + "_raw.tif");
  ts::WriteFileBytes(In, Tiff);
  if (!ts::RunQuiet("tiffcp -c none -r 1000000 " + ts::Quote(In) + " " + ts::Quote(Res)))
    return false;
  const Bytes R = ts::ReadFileBytes(Res);
  // The strip of the single-strip result.
  if (R.size() < 8 || R[0] != 'I') return false;
  auto U16 = [&](size_t O) { return uint32_t(R[O] | (R[O + 1] << 8)); };
  auto U32 = [&](size_t O) { return U16(O) | (U16(O + 2) << 16); };
  const size_t Ifd = U32(4);
  if (Ifd + 2 > R.size()) return false;
  uint32_t Off = 0, Cnt = 0;
  for (uint32_t I = 0; I < U16(Ifd); ++I) {
    const size_t E = Ifd + 2 + size_t(I) * 12;
    if (E + 12 > R.size()) return false;
    const uint32_t V = U16(E + 2) == 3 ? U16(E + 8) : U32(E + 8);
    if (U16(E) == 273) Off = V;
    if (U16(E) == 279) Cnt = V;
  }
  if (size_t(Off) + Cnt > R.size() || Cnt == 0) return false;
  Out.assign(R.begin() + Off, R.begin() + Off + Cnt);
  return true;
}

TEST(FaxEncoder, AllWhiteRowOf3000Pixels) {
  const std::vector<uint8_t> Row(3000, 255);
  // Extended make-up 2560, white make-up 384, white terminating 56, padded with zeros.
  EXPECT_EQ(kvEncodeCCITT(Row.data(), 3000, 1, iofCCITT3), (Bytes{0x01, 0xF3, 0x75, 0x90}));
}

TEST(FaxEncoder, RoundTripsThroughOurDecoderLibtiffAndPoppler) {
  const int W = 3001, H = 90;
  const auto G = MakeBilevel(W, H);
  const Bytes Want = PackBlackIs1(G, W, H);
  for (TkvImageOutFormat F : {iofCCITT3, iofCCITT4}) {
    SCOPED_TRACE(F == iofCCITT3 ? "group 3" : "group 4");
    const Bytes Data = kvEncodeCCITT(G.data(), W, H, F);
    const int K = F == iofCCITT4 ? -1 : 0;
    EXPECT_EQ(Masked(DecodeOurs(Data, K, W, H), W), Want);
    if (F == iofCCITT4 && ts::HaveTool("tiffcp")) {
      Bytes Libtiff;
      ASSERT_TRUE(DecodeTiffcp(WrapTiff(Data, W, H, 4), Libtiff, "g4"));
      EXPECT_EQ(Masked(Libtiff, W), Want);
    }
  }
  // Poppler decodes both kinds inside a PDF; pdfimages writes one-bit images as PBM.
  if (!ts::HaveTool("pdfimages")) GTEST_SKIP() << "no pdfimages";
  TkvPDDocument Doc;
  Doc.LoadDocument(MakePdf({{}}, "fax_src.pdf"));
  std::string Pbm = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  Pbm.append(G.begin(), G.end());
  {
    TkvPDDrawResources Res(Doc);
    TkvPDPageDrawing D(Res, *Doc.GetPage(1));
    for (TkvImageOutFormat F : {iofCCITT3, iofCCITT4}) {
      TMemoryStream M(std::vector<uint8_t>(Pbm.begin(), Pbm.end()));
      D.InsertImage(10, 10, M, ofPBM, false, 300, 9, 0, F);
    }
  }
  const std::string File = Save(Doc, "fax.pdf");
  EXPECT_TRUE(QpdfCheck(File));
  const std::string Root = ts::ProcessTempPath("faximg");
  ASSERT_TRUE(ts::RunQuiet("pdfimages " + ts::Quote(File) + " " + ts::Quote(Root)));
  for (const char* Suffix : {"-000.pbm", "-001.pbm"}) {
    const Bytes P = ts::ReadFileBytes(Root + Suffix);
    ASSERT_GT(P.size(), Want.size()) << Suffix;
    EXPECT_EQ(Masked(Bytes(P.end() - Want.size(), P.end()), W), Want) << Suffix;
  }
}

std::string Line(const std::string& List, int Index) {
  // pdfimages -list: two header lines, then one line per image.
  std::istringstream S(List);
  std::string L;
  for (int I = 0; std::getline(S, L); ++I)
    if (I == Index + 2) return L;
  return std::string();
}

std::vector<std::string> Words(const std::string& L) {
  std::istringstream S(L);
  std::vector<std::string> R;
  for (std::string W; S >> W;) R.push_back(W);
  return R;
}

TEST(ImageInsert, EveryInputFormatAsPdfimagesListsIt) {
  if (!ts::HaveTool("pdfimages") || !ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no poppler-utils";
  // A 40 x 30 picture: left half red, right half blue.
  TBitmap B(40, 30, pf24bit);
  for (int Y = 0; Y < 30; ++Y)
    for (int X = 0; X < 40; ++X) B.SetPixel(X, Y, X < 20 ? RGB(255, 0, 0) : RGB(0, 0, 255));
  TMemoryStream PngS, JpgS, BmpS;
  {
    TPngImage P;
    P.Assign(B);
    P.SaveToStream(PngS);
    TJPEGImage J;
    J.Assign(B);
    J.SaveToStream(JpgS);
    B.SaveToStream(BmpS);
  }
  auto Data = [](TMemoryStream& M) {
    M.SetPosition(0);
    std::string S(size_t(M.GetSize()), '\0');
    M.Read(S.data(), int64_t(S.size()));
    return S;
  };
  std::string Ppm = "P6\n40 30\n255\n";
  for (int Y = 0; Y < 30; ++Y)
    for (int X = 0; X < 40; ++X) Ppm += X < 20 ? std::string("\xff\x00\x00", 3) : std::string("\x00\x00\xff", 3);
  std::string Pbm = "P1\n# plain\n8 2\n1111 0000\n00001111\n";
  const std::string Jpeg = Data(JpgS);
  struct TCase {
    std::string Data;
    TkvOutFormat In;
    TkvImageOutFormat Out;
    const char* Width;
    const char* Height;
    const char* Colour;
    const char* Bpc;
    const char* Enc;
  };
  const std::vector<TCase> Cases = {
      {Data(PngS), ofBMP, iofBMP, "40", "30", "rgb", "8", "image"},
      {Jpeg, ofJPEG, iofBMP, "40", "30", "rgb", "8", "jpeg"},
      // JPEG data given as something else is still kept as JPEG.
      {Jpeg, ofBMP, iofBMP, "40", "30", "rgb", "8", "jpeg"},
      {Data(BmpS), ofBMP, iofBMP, "40", "30", "rgb", "8", "image"},
      {Ppm, ofPPM, iofBMP, "40", "30", "rgb", "8", "image"},
      {Pbm, ofPBM, iofCCITT4, "8", "2", "gray", "1", "ccitt"},
      {Data(PngS), ofBMP, iofCCITT3, "40", "30", "gray", "1", "ccitt"},
  };
  for (bool Inline : {false, true}) {
    SCOPED_TRACE(Inline ? "inline" : "XObject");
    TkvPDDocument Doc;
    Doc.LoadDocument(MakePdf({{}}, "img_src.pdf"));
    {
      TkvPDDrawResources Res(Doc);
      TkvPDPageDrawing D(Res, *Doc.GetPage(1));
      D.SetRenderMode(rmOverLay);
      for (size_t I = 0; I < Cases.size(); ++I) {
        TMemoryStream M(std::vector<uint8_t>(Cases[I].Data.begin(), Cases[I].Data.end()));
        D.InsertImage(20 + 80 * double(I), 100, M, Cases[I].In, Inline, 60, 45, 0, Cases[I].Out);
      }
      if (Inline) {
        // The inline dictionary says what the data are.
        const std::string& T = D.GetCurrentCS()->GetText();
        EXPECT_NE(T.find("BI\r\n/W 40\r\n/H 30\r\n/CS /RGB\r\n/BPC 8\r\n/F /DCT\r\nID\n\xff\xd8"),
                  std::string::npos);
        EXPECT_NE(T.find("BI\r\n/W 8\r\n/H 2\r\n/CS /G\r\n/BPC 1\r\n/F /CCF\r\n/DP << /K -1 "
                         "/Columns 8 /Rows 2 >>\r\nID\n"),
                  std::string::npos);
      }
    }
    const std::string File = Save(Doc, Inline ? "img_inline.pdf" : "img_xobj.pdf");
    EXPECT_TRUE(QpdfCheck(File));
    int Status = 0;
    const std::string List = ts::Capture("pdfimages -list " + ts::Quote(File) + " 2>&1", &Status);
    EXPECT_EQ(List.find("rror"), std::string::npos) << List;
    for (size_t I = 0; I < Cases.size(); ++I) {
      const auto W = Words(Line(List, int(I)));
      ASSERT_GE(W.size(), 9u) << List;
      EXPECT_EQ(W[3], Cases[I].Width) << I;
      EXPECT_EQ(W[4], Cases[I].Height) << I;
      EXPECT_EQ(W[5], Cases[I].Colour) << I;
      EXPECT_EQ(W[7], Cases[I].Bpc) << I;
      EXPECT_EQ(W[8], Cases[I].Enc) << I;
    }
    // The JPEG data are the input's bytes.
    if (!Inline) {
      const std::string Root = ts::ProcessTempPath("jpg");
      ASSERT_TRUE(ts::RunQuiet("pdfimages -j -f 1 -l 1 " + ts::Quote(File) + " " + ts::Quote(Root)));
      EXPECT_EQ(ts::ReadFileBytes(Root + "-001.jpg"), Bytes(Jpeg.begin(), Jpeg.end()));
    }
    // Every picture shows red on its left, blue on its right (72 dpi: pixels are points).
    const auto R = ts::RenderPages(File, ts::ProcessTempPath(""), 72);
    ASSERT_EQ(R.size(), 1u);
    for (size_t I = 0; I < 5; ++I) {
      const int X = 20 + 80 * int(I);
      EXPECT_TRUE(Near(Pixel(R[0], X + 10, 120), {255, 0, 0})) << I;
      EXPECT_TRUE(Near(Pixel(R[0], X + 50, 120), {0, 0, 255})) << I;
    }
    // The plain PBM: the top row black on the left half, white on the right.
    EXPECT_TRUE(Near(Pixel(R[0], 20 + 400 + 10, 105), {0, 0, 0}));
    EXPECT_TRUE(Near(Pixel(R[0], 20 + 400 + 50, 105), {255, 255, 255}));
  }
}

TEST(ImageInsert, DamagedPicturesAreRefused) {
  TkvPDDocument Doc;
  Doc.LoadDocument(MakePdf({{}}, "bad_src.pdf"));
  TkvPDDrawResources Res(Doc);
  TkvPDPageDrawing D(Res, *Doc.GetPage(1));
  const std::vector<std::string> Bad = {
      "",                                // nothing
      "not a picture at all",            // no known format
      "P6\n40 30\n255\nxyz",             // PPM cut short
      "P4\n99999999 99999999\n",         // PBM beyond the size limits
      "P5\n4 4\n",                       // header without data
      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20),  // PNG cut short
      std::string("\xff\xd8\xff\xc0\0\x11\x08\0\x10\0\x10\x03", 12),   // JPEG frame cut short
  };
  for (const std::string& B : Bad) {
    TMemoryStream M(std::vector<uint8_t>(B.begin(), B.end()));
    EXPECT_THROW(D.InsertImage(10, 10, M, ofBMP, false, 10, 10, 0, iofBMP), EInvalidGraphic) << B;
    TMemoryStream M2(std::vector<uint8_t>(B.begin(), B.end()));
    EXPECT_THROW(D.InsertImage(10, 10, M2, ofBMP, true, 10, 10, 0, iofCCITT4), EInvalidGraphic) << B;
  }
}

}  // namespace
}  // namespace vellumo

// The engine's GIF decoder (TGif): GIFs built here byte by byte, sound and damaged. A
// damaged GIF raises EInvalidGraphicOperation with its "TGif: ..." text, which the decoder
// also keeps as its last error; the engine's picture cache then shows no picture. Every
// truncation of a sound GIF ends in a picture or such an error, never a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "html/model/Images.h"
#include "html/support/HtmlGif.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace std::string_literals;

namespace {

// LZW data for LZWSize 2 written without compression: a clear code before every two
// literals keeps every code 3 bits wide.
std::string Lzw2(const std::vector<uint8_t>& Pixels, int BadCodeAfter = -1) {
  std::string Out;
  uint32_t Bits = 0;
  int N = 0;
  auto Put = [&](uint32_t Code) {
    Bits |= Code << N;
    N += 3;
    while (N >= 8) {
      Out += char(Bits & 0xFF);
      Bits >>= 8;
      N -= 8;
    }
  };
  for (size_t I = 0; I < Pixels.size(); ++I) {
    if (I % 2 == 0) Put(4);
    if (int(I) == BadCodeAfter) Put(7);  // beyond the table: an invalid code
    Put(Pixels[I]);
  }
  Put(5);
  if (N > 0) Out += char(Bits & 0xFF);
  return Out;
}

std::string Le16(int V) { return std::string{char(V & 0xFF), char((V >> 8) & 0xFF)}; }

std::string SubBlocks(const std::string& Data) {
  std::string S;
  for (size_t At = 0; At < Data.size(); At += 255) {
    const std::string Part = Data.substr(At, 255);
    S += char(Part.size());
    S += Part;
  }
  return S + '\0';
}

// Screen with a global table of four colours: black, red, green, blue.
std::string Header(int W, int H, const char* Sig = "GIF89a", bool Global = true) {
  std::string S = std::string(Sig) + Le16(W) + Le16(H);
  S += char(Global ? 0x81 : 0x01);
  S += '\0';
  S += '\0';
  if (Global) S += std::string("\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF", 12);
  return S;
}

std::string Control(int DelayCs, int Disposal, int Transparent) {
  std::string S = "\x21\xF9\x04";
  S += char((Disposal << 2) | (Transparent >= 0 ? 1 : 0));
  S += Le16(DelayCs);
  S += char(Transparent >= 0 ? Transparent : 0);
  return S + '\0';
}

std::string Image(int L, int T, int W, int H, const std::vector<uint8_t>& Px, int LzwSize = 2,
                  int BadCodeAfter = -1) {
  std::string S = "\x2C" + Le16(L) + Le16(T) + Le16(W) + Le16(H);
  S += '\0';
  S += char(LzwSize);
  return S + SubBlocks(Lzw2(Px, BadCodeAfter));
}

std::string Netscape(int Loops) {
  return std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) + Le16(Loops) + '\0';
}

// Two frames of 2 x 2: red, then a blue pixel at the top left over a cleared-transparent
// rest.
std::string TwoFrames() {
  return Header(2, 2) + Netscape(0) + Control(10, 2, 0) + Image(0, 0, 2, 2, {1, 1, 1, 1}) +
         Control(20, 1, 0) + Image(0, 0, 1, 1, {3}) + ";";
}

void Load(TGif& G, const std::string& B) {
  G.LoadFromBytes(reinterpret_cast<const uint8_t*>(B.data()), B.size());
}

std::string ErrorOf(const std::string& B) {
  TGif G;
  try {
    Load(G, B);
  } catch (const EInvalidGraphicOperation& E) {
    EXPECT_EQ(GifLastErrorText(), E.what());
    return E.what();
  }
  return "";
}

uint32_t Px(const TBitmap& B, int X, int Y) {  // 0xRRGGBB
  const uint8_t* P = B.ScanLine(Y) + X * 3;
  return uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0];
}

}  // namespace

TEST(HtmlGifDecoder, DamagedGifsGiveTheirErrorTexts) {
  const std::string Good = Image(0, 0, 2, 2, {1, 2, 3, 0});
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Error;  // "" when it loads
  } Cases[] = {
      {"sound", Header(2, 2) + Good + ";", ""},
      {"lower-case signature", Header(2, 2, "gif89a") + Good + ";", ""},
      {"no trailer after a whole image", Header(2, 2) + Good, ""},
      {"empty input", "", "TGif: Invalid GIF Signature Code"},
      {"not a GIF", "\x89PNG\r\n\x1a\n" + std::string(20, '\0'), "TGif: Invalid GIF Signature Code"},
      {"GIF90a", Header(2, 2, "GIF90a") + Good, "TGif: Invalid GIF Signature Code"},
      {"screen cut short", Header(2, 2).substr(0, 9), "TGif: Unexpected end of file"},
      {"truncated image data", (Header(2, 2) + Good).substr(0, Header(2, 2).size() + Good.size() - 3),
       "TGif: Unexpected end of file"},
      {"zero-size screen", Header(2, 0) + Good + ";", "TGif: Zero width or height"},
      {"zero-width image", Header(2, 2) + Image(0, 0, 0, 2, {}) + ";", "TGif: Zero width or height"},
      {"LZW code size 12", Header(2, 2) + Image(0, 0, 2, 2, {1, 2, 3, 0}, 12) + ";", "TGif: Invalid LZW Code Size"},
      {"no colour table", Header(2, 2, "GIF89a", false) + Good + ";",
       "TGif: No Local or Global Color Table for Image"},
      {"unknown block", Header(2, 2) + "\x40", "TGif: Unknown Graphics Operation Code"},
      {"unknown extension", Header(2, 2) + "\x21\x33\x00"s + Good, "TGif: unknown extension: 0033"},
      {"graphic control of 5 bytes", Header(2, 2) + "\x21\xF9\x05\x00\x00\x00\x00\x00\x00"s + Good,
       "TGif: Invalid Extension Block Size"},
      {"graphic control without terminator", Header(2, 2) + "\x21\xF9\x04\x00\x00\x00\x00\x07"s + Good,
       "TGif: Invalid Extension Block Terminator"},
      {"plain text of 11 bytes", Header(2, 2) + "\x21\x01\x0B" + std::string(11, '\0') + '\0' + Good,
       "TGif: Invalid Extension Block Size"},
      {"no image at all", Header(2, 2) + ";", "TGif: No Image Description"},
      // The first code 7 (no clear code before it) lies beyond the table: no pixel decodes.
      {"bad LZW code at the first pixel", Header(2, 2) + "\x2C"s + Le16(0) + Le16(0) + Le16(2) + Le16(2) +
       "\x00\x02\x01\x2F\x00;"s, "TGif: Invalid LZW Data Format"},
      {"a later image cut short fails the load", Header(2, 2) + Good + (Good).substr(0, 12),
       "TGif: Unexpected end of file"},
      {"an unknown block after an image ends reading quietly", Header(2, 2) + Good + "\x40", ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ErrorOf(C.Bytes), C.Error);
  }
  // A sound GIF clears the last error; one read past a damage keeps it.
  ErrorOf(Header(2, 2) + Good);
  EXPECT_EQ(GifLastErrorNumber(), 0);
  EXPECT_EQ(GifLastErrorText(), "");
  ErrorOf(Header(2, 2) + Good + "\x40");
  EXPECT_EQ(GifLastErrorNumber(), 4);
  // The error's number comes with it.
  try {
    TGif G;
    Load(G, Header(2, 2) + ";");
    FAIL();
  } catch (const EInvalidGraphicOperation& E) {
    EXPECT_EQ(E.Number(), 18);
    EXPECT_EQ(GifLastErrorNumber(), 18);
  }
  EXPECT_STREQ(GifErrorText(25), "Animated GIF too large");
  EXPECT_STREQ(GifErrorText(28), "");
}

TEST(HtmlGifDecoder, ImagesFramesAndTheStrip) {
  TGif G;
  Load(G, TwoFrames());
  EXPECT_EQ(G.Signature(), "GIF89A");
  ASSERT_EQ(G.ImageCount(), 2);
  EXPECT_EQ(G.LoopCount(), 0);
  EXPECT_TRUE(G.Transparent());
  EXPECT_EQ(G.ImageDelay(0), 10);
  EXPECT_EQ(G.ImageDisposal(0), 2);
  EXPECT_EQ(G.ImageTransparentIndex(1), 0);
  EXPECT_THROW(G.ImageDescriptorAt(2), EInvalidGraphicOperation);
  EXPECT_EQ(GifLastErrorText(), "TGif: Value Out Of Range");
  std::unique_ptr<TBitmap> Mask;
  auto Strip = G.GetStripBitmap(Mask);
  ASSERT_TRUE(Strip && Mask);
  ASSERT_EQ(Strip->GetWidth(), 4);
  ASSERT_EQ(Strip->GetHeight(), 2);
  // Frame 1: all red and opaque. Frame 2 starts from it; frame 1's disposal (2) clears its
  // rectangle in the mask, and the blue pixel is the only opaque one.
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 2; ++X) {
      EXPECT_EQ(Px(*Strip, X, Y), 0xFF0000u);
      EXPECT_EQ(Px(*Mask, X, Y), 0u);
      EXPECT_EQ(Px(*Mask, 2 + X, Y), X == 0 && Y == 0 ? 0u : 0xFFFFFFu);
    }
  EXPECT_EQ(Px(*Strip, 2, 0), 0x0000FFu);
  // Without a NETSCAPE block there is no loop count; an interlaced-free still picture has
  // no mask.
  TGif Still;
  Load(Still, Header(2, 2) + Image(0, 0, 2, 2, {1, 2, 3, 0}) + ";");
  EXPECT_EQ(Still.LoopCount(), -1);
  auto One = Still.GetStripBitmap(Mask);
  EXPECT_EQ(Mask, nullptr);
  EXPECT_EQ(Px(*One, 1, 0), 0x00FF00u);
  EXPECT_EQ(Px(*One, 0, 1), 0x0000FFu);
  EXPECT_EQ(Px(*One, 1, 1), 0x000000u);
  // A second image with a bad code keeps both, the second up to the bad code.
  TGif Bad;
  Load(Bad, Header(2, 2) + Image(0, 0, 2, 2, {1, 1, 1, 1}) + Image(0, 0, 2, 2, {2, 2, 2, 2}, 2, 3) + ";");
  ASSERT_EQ(Bad.ImageCount(), 2);
  EXPECT_EQ(Bad.ImageDescriptorAt(1).Pixels, (std::vector<uint8_t>{2, 2, 2, 0}));
  EXPECT_EQ(GifLastErrorText(), "TGif: Invalid LZW Data Format");
}

TEST(HtmlGifDecoder, StripsAboveTheirLimitAreRefused) {
  // 67 frames of a 1000 x 1000 screen need more than 200,000,000 bytes; 66 transparent
  // ones more than 100,000,000. Each frame is one pixel, so loading is cheap.
  auto Frames = [](int N, bool Transparent) {
    std::string S = Header(1000, 1000);
    for (int I = 0; I < N; ++I) S += (Transparent ? Control(5, 0, 0) : "") + Image(I, I, 1, 1, {1});
    return S + ";";
  };
  for (auto [N, T] : {std::pair{67, false}, std::pair{66, true}}) {
    TGif G;
    Load(G, Frames(N, T));
    std::unique_ptr<TBitmap> Mask;
    EXPECT_THROW(G.GetStripBitmap(Mask), EInvalidGraphicOperation) << N;
    EXPECT_EQ(GifLastErrorText(), "TGif: Animated GIF too large");
  }
}

TEST(HtmlGifDecoder, EveryTruncationEndsInAPictureOrAnError) {
  const std::string B = TwoFrames();
  for (size_t N = 0; N <= B.size(); ++N) {
    TGif G;
    try {
      Load(G, B.substr(0, N));
      EXPECT_GE(G.ImageCount(), 1);
      std::unique_ptr<TBitmap> Mask;
      EXPECT_TRUE(G.GetStripBitmap(Mask));
    } catch (const EInvalidGraphicOperation& E) {
      EXPECT_EQ(std::string(E.what()).rfind("TGif: ", 0), 0u);
    }
  }
  // Random byte damage never crashes either.
  uint32_t Seed = 7;
  for (int K = 0; K < 2000; ++K) {
    std::string D = B;
    for (int J = 0; J < 3; ++J) {
      Seed = Seed * 1103515245 + 12345;
      D[(Seed >> 8) % D.size()] = char(Seed >> 24);
    }
    TGif G;
    try {
      Load(G, D);
      std::unique_ptr<TBitmap> Mask;
      G.GetStripBitmap(Mask);
    } catch (const EInvalidGraphicOperation&) {
    }
  }
}

TEST(HtmlGifDecoder, TheEngineShowsNoPictureForADamagedGif) {
  EXPECT_EQ(DecodePicture(Header(2, 2) + Image(0, 0, 2, 2, {1, 2, 3, 0}, 12) + ";",
                          TStringBitmapList::MaxPicturePixels),
            nullptr);
  EXPECT_EQ(GifLastErrorText(), "TGif: Invalid LZW Code Size");
  auto P = DecodePicture(TwoFrames(), TStringBitmapList::MaxPicturePixels);
  ASSERT_TRUE(P && P->Bitmap && P->Gif);
  EXPECT_TRUE(P->Alpha);
  EXPECT_EQ(P->Gif->NumFrames(), 2);
  EXPECT_EQ(P->Gif->NumIterations(), 0);
  EXPECT_EQ(P->Gif->FrameAt(2).Delay, 200);
}

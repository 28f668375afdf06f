// Pictures the host supplies: a test host answers the engine's picture requests with the
// picture's bytes, with "read the file", or with "later"; a delayed picture shows an empty
// box until InsertImage delivers it, and then takes the picture's size and is drawn.
#include <gtest/gtest.h>

#include <map>

#include "HtmlTestSupport.h"
#include "platform/codecs/PictureLoader.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

// A BMP of W x H in one colour (bottom-up rows of blue, green, red).
std::string Bmp(int W, int H, uint8_t R, uint8_t G, uint8_t B) {
  const int Row = (W * 3 + 3) / 4 * 4;
  const uint32_t Size = 54 + uint32_t(Row) * H;
  std::string S = "BM";
  auto U32 = [&](uint32_t V) {
    for (int I = 0; I < 4; ++I) S += char((V >> (8 * I)) & 0xFF);
  };
  auto U16 = [&](uint16_t V) { S += char(V & 0xFF), S += char(V >> 8); };
  U32(Size), U32(0), U32(54), U32(40), U32(uint32_t(W)), U32(uint32_t(H)), U16(1), U16(24), U32(0),
      U32(uint32_t(Row) * H), U32(2835), U32(2835), U32(0), U32(0);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) S += char(B), S += char(G), S += char(R);
    S.append(size_t(Row - W * 3), '\0');
  }
  return S;
}

// A test host: what it answers for each address, and the addresses it was asked for.
struct THost {
  std::map<std::string, std::string> Supplied;  // address -> bytes
  std::vector<std::string> Delayed;
  std::vector<std::string> Asked;
  TStringBitmapList::TImageReply Get(const std::string& Source, std::string& Bytes) {
    Asked.push_back(Source);
    if (auto It = Supplied.find(Source); It != Supplied.end()) {
      Bytes = It->second;
      return TStringBitmapList::irBytes;
    }
    for (const std::string& D : Delayed)
      if (D == Source) return TStringBitmapList::irDelay;
    return TStringBitmapList::irFile;
  }
};

int CountColour(THtmlPane& P, int32_t W, int32_t H, TColor C) {
  auto B = P.MakeBitmap(0, W, W, H);
  TCanvas Cv(*B);
  int N = 0;
  for (int Y = 0; Y < B->GetHeight(); ++Y)
    for (int X = 0; X < B->GetWidth(); ++X)
      if (Cv.GetPixel(X, Y) == C) ++N;
  return N;
}

}  // namespace

TEST(HtmlDelayedImages, ADelayedPictureTakesItsSizeWhenInserted) {
  THost Host;
  Host.Delayed = {"late.bmp"};
  Host.Supplied["now.bmp"] = Bmp(10, 10, 0, 0, 255);
  auto P = std::make_unique<THtmlPane>();
  P->SetDefBackground(clWhite);
  P->OnGetImage = [&](const std::string& S, std::string& B) { return Host.Get(S, B); };
  P->LoadFromString("<body style='margin:0'><img src='now.bmp'><br><img src=' late.bmp'><br>After</body>");
  const TSize Before = P->FullDisplaySize(400);
  // The supplied picture is drawn at once; the delayed one waits in a small empty box.
  EXPECT_EQ(CountColour(*P, 400, 300, TColor(0xFF0000)), 100);
  EXPECT_EQ(CountColour(*P, 400, 300, TColor(0x00FF00)), 0);
  EXPECT_TRUE(P->SectionList().ImageCache->Waiting("LATE.BMP"));
  // A picture nobody waits for changes nothing.
  bool Reformat = true;
  P->InsertImage("other.bmp", Bmp(5, 5, 0, 255, 0), Reformat);
  EXPECT_FALSE(Reformat);
  // Delivered (the name compared trimmed and ignoring case): 120 x 80 green.
  P->InsertImage("LATE.bmp ", Bmp(120, 80, 0, 255, 0), Reformat);
  EXPECT_TRUE(Reformat);
  EXPECT_FALSE(P->SectionList().ImageCache->Waiting("late.bmp"));
  const TSize After = P->FullDisplaySize(400);
  EXPECT_GE(After.cy - Before.cy, 50);  // from the empty box's height to 80
  EXPECT_EQ(CountColour(*P, 400, 300, TColor(0x00FF00)), 120 * 80);
  EXPECT_EQ(CountColour(*P, 400, 300, TColor(0xFF0000)), 100);
  // The host was asked once per picture, also across layouts at other widths.
  P->FullDisplaySize(200);
  EXPECT_EQ(Host.Asked.size(), 2u);
  // A second delivery of the same name is not waited for any more.
  P->InsertImage("late.bmp", Bmp(1, 1, 0, 0, 0), Reformat);
  EXPECT_FALSE(Reformat);
}

TEST(HtmlDelayedImages, BytesThatDoNotDecodeGiveTheMissingPictureBox) {
  THost Host;
  Host.Delayed = {"late.gif"};
  auto P = std::make_unique<THtmlPane>();
  P->SetDefBackground(clWhite);
  P->OnGetImage = [&](const std::string& S, std::string& B) { return Host.Get(S, B); };
  P->LoadFromString("<body style='margin:0'><img src='late.gif' alt='A late picture'><p>After</p></body>");
  P->FullDisplaySize(400);  // the picture is asked for when the document is laid out
  bool Reformat = false;
  P->InsertImage("late.gif", "GIF89a damaged", Reformat);
  EXPECT_TRUE(Reformat);
  EXPECT_FALSE(P->SectionList().ImageCache->Waiting("late.gif"));
  // Laid out and painted without the picture: the alternative text stands in its box.
  EXPECT_NE(Normalise(WideToUtf8(P->LaidOutText(400))).find("After"), std::string::npos);
  EXPECT_TRUE(P->MakeBitmap(0, 400, 400, 200));
  // A new document forgets what was waiting.
  P->LoadFromString("<p>Plain</p>");
  EXPECT_FALSE(P->SectionList().ImageCache->Waiting("late.gif"));
}

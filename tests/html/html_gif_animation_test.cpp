// Animated GIFs in the HTML engine: the frame clock (delays, loop counts, setting the
// frame), and the preview showing the next frame once its delay has passed while pages keep
// the first frame. The time is handed in, so nothing waits. GIFs made with ImageMagick.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"
#include "html/model/Images.h"
#include "platform/codecs/GIFImage.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::testsupport;

namespace {

std::string ReadAll(const std::string& Path) {
  const std::vector<uint8_t> Bytes = ReadFileBytes(Path);
  return std::string(Bytes.begin(), Bytes.end());
}

// A GIF of three 20 x 20 frames (red, lime, blue) made by ImageMagick with the given
// options before the frames.
std::string MakeGif(const TTempDir& Dir, const std::string& Name, const std::string& Options) {
  const std::string Path = Dir / Name;
  if (!RunQuiet("convert " + Options + " -size 20x20 xc:red xc:lime xc:blue " + Quote(Path))) return {};
  return ReadAll(Path);
}

// The frames the clock shows at the ticks 0, Step, 2 Step, ... (N ticks, the first starts it).
std::vector<int> FramesAt(TGifAnimation& A, int64_t Step, int N) {
  std::vector<int> R;
  for (int K = 0; K < N; ++K) {
    A.CheckTime(K * Step);
    R.push_back(A.CurrentFrame());
  }
  return R;
}

// A GIF of three 8 x 8 frames (red, lime, blue) written by the engine's own GIF writer,
// with the frames' delay in milliseconds and the loop count (-1: no loop extension).
std::string WriteGif(int DelayMs, int Loops) {
  TGIFImage Gif;
  for (TColor C : {TColor(0x0000FF), TColor(0x00FF00), TColor(0xFF0000)}) {
    TBitmap B(8, 8, pf24bit);
    TCanvas(B).FillColorRect(TRect{0, 0, 8, 8}, C);
    Gif.AddFrame(B, DelayMs);
  }
  Gif.SetLoopCount(Loops);
  TMemoryStream S;
  Gif.SaveToStream(S);
  return std::string(reinterpret_cast<const char*>(S.Memory()), size_t(S.GetSize()));
}

}  // namespace

TEST(HtmlGifAnimation, TheClockFollowsDelaysAndLoopCounts) {
  struct TCase {
    int DelayMs, Loops;  // as written; Loops -1: no loop extension
    int Iterations;      // 0: endless
    int Delay;           // each frame's milliseconds
    std::vector<int> Frames;  // at ticks one delay apart
  };
  const TCase Cases[] = {
      // No loop extension: shown once, stopping on the last frame.
      {100, -1, 1, 100, {1, 2, 3, 3, 3, 3}},
      // Loop count 0: endless.
      {100, 0, 0, 100, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}},
      // Loop count 2: the sequence three times, then the last frame stays.
      {100, 2, 3, 100, {1, 2, 3, 1, 2, 3, 1, 2, 3, 3, 3}},
      // Delays of 0 and 1 hundredths last 30 ms, 5 hundredths 50 ms.
      {0, 0, 0, 30, {1, 2, 3, 1}},
      {10, 0, 0, 30, {1, 2, 3, 1}},
      {50, 0, 0, 50, {1, 2, 3, 1}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.DelayMs) + " ms, loops " + std::to_string(C.Loops));
    const std::string Bytes = WriteGif(C.DelayMs, C.Loops);
    auto A = TGifAnimation::FromBytes(Bytes, 1 << 20);
    ASSERT_TRUE(A);
    EXPECT_EQ(A->NumFrames(), 3);
    EXPECT_EQ(A->NumIterations(), C.Iterations);
    EXPECT_EQ(A->FrameAt(2).Delay, C.Delay);
    EXPECT_EQ(FramesAt(*A, C.Delay, int(C.Frames.size())), C.Frames);
    // A tick before the delay has passed changes nothing.
    auto B = TGifAnimation::FromBytes(Bytes, 1 << 20);
    EXPECT_FALSE(B->CheckTime(1000));
    EXPECT_FALSE(B->CheckTime(1000 + C.Delay - 1));
    EXPECT_TRUE(B->CheckTime(1000 + C.Delay));
    EXPECT_EQ(B->CurrentFrame(), 2);
  }
}

TEST(HtmlGifAnimation, SettingTheFrameAndWhatIsNotAnAnimation) {
  auto A = TGifAnimation::FromBytes(WriteGif(100, 0), 1 << 20);
  ASSERT_TRUE(A);
  A->SetCurrentFrame(0);
  EXPECT_EQ(A->CurrentFrame(), 3);  // 0 or less: the last
  A->SetCurrentFrame(4);
  EXPECT_EQ(A->CurrentFrame(), 1);  // past the count: the first
  A->SetCurrentFrame(2);
  EXPECT_EQ(A->CurrentFrame(), 2);
  EXPECT_EQ(A->WasDisposal(), dtToBackground);
  // Switched off, the clock stands still.
  A->SetAnimate(false, 0);
  EXPECT_FALSE(A->CheckTime(0));
  EXPECT_FALSE(A->CheckTime(10000));
  EXPECT_EQ(A->CurrentFrame(), 2);
  A->SetAnimate(true, 20000);
  EXPECT_FALSE(A->CheckTime(20099));
  EXPECT_TRUE(A->CheckTime(20100));
  EXPECT_EQ(A->CurrentFrame(), 3);

  // One frame, damaged bytes, a strip past the pixel budget: no animation.
  TGIFImage One;
  One.AddFrame(TBitmap(8, 8, pf24bit));
  TMemoryStream S;
  One.SaveToStream(S);
  EXPECT_FALSE(TGifAnimation::FromBytes(std::string(reinterpret_cast<const char*>(S.Memory()), size_t(S.GetSize())), 1 << 20));
  std::string Cut = WriteGif(100, 0);
  Cut.resize(Cut.size() / 2);
  EXPECT_FALSE(TGifAnimation::FromBytes(Cut, 1 << 20));
  EXPECT_FALSE(TGifAnimation::FromBytes("GIF89a", 1 << 20));
  EXPECT_TRUE(TGifAnimation::FromBytes(WriteGif(100, 0), 3 * 64));
  EXPECT_FALSE(TGifAnimation::FromBytes(WriteGif(100, 0), 3 * 64 - 1));
}

// Frames with transparent parts and disposal to the background: the strip's cells are the
// frames as composed (the first frame's left half shows through the second's hole unless it
// was disposed of), transparent where nothing covers the screen.
TEST(HtmlGifAnimation, TransparentFramesAreComposedWithTheirDisposal) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TTempDir Dir;
  const std::string Path = Dir / "t.gif";
  // Frame 1: red on the left half, transparent on the right. Frame 2: blue on the right
  // half only. Frame 1 is disposed of to the background before frame 2.
  ASSERT_TRUE(RunQuiet("convert -delay 10 -loop 0 -dispose background"
                       " \\( -size 20x20 xc:none -fill red -draw 'rectangle 0,0 9,19' \\)"
                       " \\( -size 20x20 xc:none -fill blue -draw 'rectangle 10,0 19,19' \\) " +
                       Quote(Path)));
  auto A = TGifAnimation::FromBytes(ReadAll(Path), 1 << 20);
  ASSERT_TRUE(A);
  ASSERT_TRUE(A->IsTransparent());
  const TBitmap& S = A->Strip();
  ASSERT_EQ(S.GetWidth(), 40);
  auto Px = [&](int X, int Y) { return S.ScanLine(Y) + X * 4; };  // premultiplied BGRA
  EXPECT_EQ(Px(2, 5)[2], 255);   // frame 1: red on the left
  EXPECT_EQ(Px(2, 5)[3], 255);
  EXPECT_EQ(Px(15, 5)[3], 0);    // and clear on the right
  EXPECT_EQ(Px(22, 5)[3], 0);    // frame 2: the red was disposed of
  EXPECT_EQ(Px(35, 5)[0], 255);  // blue on the right
  EXPECT_EQ(Px(35, 5)[3], 255);
}

// The preview shows the second frame after the first one's delay; the page recorded for a
// PDF keeps the first frame whatever the clock shows.
TEST(HtmlGifAnimation, ThePreviewShowsTheNextFrameAfterItsDelayAndPagesKeepTheFirst) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TTempDir Dir;
  ASSERT_FALSE(MakeGif(Dir, "anim.gif", "-delay 20 -loop 0").empty());
  const std::string Html = "<html><body style=\"margin: 0\"><img src=\"anim.gif\" width=40 height=40></body></html>";
  WriteFileBytes(Dir / "page.htm", std::vector<uint8_t>(Html.begin(), Html.end()));
  THtmlPane P;
  P.SetDefBackground(clWhite);
  P.LoadFromFile(Dir / "page.htm");
  auto ColourAt = [&](int32_t X, int32_t Y) {
    auto B = P.MakeBitmap(0, 200, 200, 100);
    TCanvas C(*B);
    return C.GetPixel(X, Y);
  };
  EXPECT_EQ(ColourAt(20, 20), TColor(0x0000FF));  // red
  EXPECT_FALSE(P.CheckGifTimes(5000));             // starts the clock
  EXPECT_FALSE(P.CheckGifTimes(5199));
  EXPECT_EQ(ColourAt(20, 20), TColor(0x0000FF));
  EXPECT_TRUE(P.CheckGifTimes(5200));
  EXPECT_EQ(ColourAt(20, 20), TColor(0x00FF00));  // lime
  auto Pages = P.MakePagedMetaFiles(200, 100);
  ASSERT_TRUE(Pages);
  ASSERT_FALSE(Pages->empty());
  auto Page = test::PlayPage(*Pages->front());
  TCanvas PC(*Page);
  EXPECT_EQ(PC.GetPixel(20, 20), TColor(0x0000FF));
}

// The view's pictures note where animated pictures are shown, as document places: a whole
// picture forgets the places before, a picture of part of the view (Clip) adds to them and
// draws exactly what the whole picture draws there.
TEST(HtmlGifAnimation, ThePlacesShownAreNotedAndAPartIsDrawnAsTheWhole) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TTempDir Dir;
  ASSERT_FALSE(MakeGif(Dir, "anim.gif", "-delay 20 -loop 0").empty());
  std::string Html = "<html><body style=\"margin: 0\"><p style='margin:0'>Words above</p>"
                     "<img src=\"anim.gif\" width=40 height=40 style='margin-left:50px'>";
  for (int I = 0; I < 40; ++I) Html += "<p>Line " + std::to_string(I) + "</p>";
  WriteFileBytes(Dir / "page.htm", std::vector<uint8_t>(Html.begin(), Html.end()));
  THtmlPane P;
  P.SetDefBackground(clWhite);
  P.LoadFromFile(Dir / "page.htm");
  EXPECT_FALSE(P.AnimationShown());
  auto Whole = P.MakeBitmap(0, 300, 300, 200);
  ASSERT_TRUE(Whole);
  EXPECT_TRUE(P.AnimationShown());
  EXPECT_FALSE(P.CheckGifTimes(1000));
  std::vector<TRect> Changed;
  EXPECT_TRUE(P.CheckGifTimes(1200, &Changed));
  ASSERT_EQ(Changed.size(), 1u);
  const TRect Img = Changed[0];
  EXPECT_EQ(Img.Left, 50);
  EXPECT_EQ(Img.Width(), 40);
  EXPECT_EQ(Img.Height(), 40);
  // Scrolled by 10 and sideways by 5, the place stays a document place.
  auto Moved = P.MakeBitmap(10, 300, 300, 200, 5);
  Changed.clear();
  EXPECT_TRUE(P.CheckGifTimes(1400, &Changed));
  ASSERT_EQ(Changed.size(), 1u);
  EXPECT_EQ(Changed[0], Img);
  // A part of the view drawn alone is the whole picture's part; outside it is background.
  const TRect Part{40, Img.Top - 10, 120, Img.Bottom + 10};
  auto Full = P.MakeBitmap(0, 300, 300, 200);
  auto Clipped = P.MakeBitmap(0, 300, 300, 200, 0, &Part);
  ASSERT_TRUE(Full && Clipped);
  TCanvas F(*Full), C(*Clipped);
  int Differ = 0, Ink = 0;
  for (int Y = Part.Top; Y < Part.Bottom; ++Y)
    for (int X = Part.Left; X < Part.Right; ++X) Differ += F.GetPixel(X, Y) != C.GetPixel(X, Y);
  EXPECT_EQ(Differ, 0);
  for (int Y = 0; Y < 200; ++Y)
    for (int X = 0; X < 300; ++X)
      if ((X < Part.Left || X >= Part.Right || Y < Part.Top || Y >= Part.Bottom) && C.GetPixel(X, Y) != clWhite) ++Ink;
  EXPECT_EQ(Ink, 0);
  // Scrolled far below the picture, a whole picture forgets it: nothing animated is shown.
  P.MakeBitmap(1000, 300, 200, 200);
  EXPECT_FALSE(P.AnimationShown());
}

// An animated GIF as a background (the body's, tiled; a block's, once at its place)
// animates in the preview: the covered area is noted as one shown place and shows the next
// frame after the delay; the recorded page keeps the first frame.
TEST(HtmlGifAnimation, BackgroundGifsAnimateInThePreviewAndPagesKeepTheFirstFrame) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TTempDir Dir;
  ASSERT_FALSE(MakeGif(Dir, "anim.gif", "-delay 20 -loop 0").empty());
  struct TCase {
    const char* Name;
    std::string Html;
    TPoint Probe;      // a pixel of the background
    TRect Covered;     // the shown place noted (document pixels)
  };
  const TCase Cases[] = {
      {"body", "<html><body background='anim.gif' style='margin:0'><p>Text</p></body></html>", {25, 150},
       {0, 0, 300, 200}},
      {"block",
       "<html><body style='margin:0'><div style='margin:30px 0 0 0;height:100px;"
       "background: url(anim.gif) no-repeat top right'>Words</div></body></html>",
       {290, 40}, {280, 30, 300, 50}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFileBytes(Dir / "page.htm", std::vector<uint8_t>(C.Html.begin(), C.Html.end()));
    THtmlPane P;
    P.SetDefBackground(clWhite);
    P.LoadFromFile(Dir / "page.htm");
    auto ColourAt = [&](TPoint At) {
      auto B = P.MakeBitmap(0, 300, 300, 200);
      return TCanvas(*B).GetPixel(At.X, At.Y);
    };
    EXPECT_EQ(ColourAt(C.Probe), TColor(0x0000FF));  // red
    EXPECT_TRUE(P.AnimationShown());
    EXPECT_FALSE(P.CheckGifTimes(5000));  // starts the clock
    std::vector<TRect> Changed;
    EXPECT_FALSE(P.CheckGifTimes(5199, &Changed));
    EXPECT_TRUE(P.CheckGifTimes(5200, &Changed));
    ASSERT_EQ(Changed.size(), 1u);
    EXPECT_EQ(Changed[0], C.Covered);
    EXPECT_EQ(ColourAt(C.Probe), TColor(0x00FF00));  // lime
    // Pages keep the first frame.
    auto Pages = P.MakePagedMetaFiles(300, 200);
    ASSERT_TRUE(Pages);
    ASSERT_FALSE(Pages->empty());
    auto Page = test::PlayPage(*Pages->front());
    EXPECT_EQ(TCanvas(*Page).GetPixel(C.Probe.X, C.Probe.Y), TColor(0x0000FF));
  }
}

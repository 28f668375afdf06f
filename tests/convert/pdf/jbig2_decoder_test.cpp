// The conversion framework's JBIG2 decoder: the same bytes as the kit's decoder and as
// jbig2dec, complemented then -1, LookChar as the next GetChar, Reset replaying.
#include <gtest/gtest.h>

#include "convert/pdf/jbig2/kvConvJBIG2Decoder.h"
#include "pdf/render/JBIG2TestSupport.h"

using namespace jbig2test;

namespace {

Bytes EndOfPage() { return Segment(99, 49, 1, {}, {}); }

// Every byte the framework's decoder delivers, checking LookChar before each.
std::vector<int32_t> ReadAll(vellumo::kvconv::TkvJBIG2Decoder& D) {
  std::vector<int32_t> R;
  for (;;) {
    const int32_t Look = D.LookChar();
    const int32_t C = D.GetChar();
    EXPECT_EQ(Look, C);
    if (C < 0) break;
    EXPECT_LE(C, 255);
    R.push_back(C);
  }
  return R;
}

TEST(ConvJBIG2Decoder, SameBytesAsTheKitAndJbig2dec) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  ASSERT_TRUE(HaveTool("convert"));
  struct Case {
    const char* Name;
    int W, H;
    int Template;  // -1: MMR
    bool TPGDON;
  } Cases[] = {
      {"template 0", 70, 41, 0, false}, {"template 1 TPGDON", 33, 29, 1, true},
      {"template 2", 64, 64, 2, false}, {"template 3 TPGDON", 130, 21, 3, true},
      {"MMR", 300, 40, -1, false},
  };
  uint64_t Seed = 11;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Bitmap Pic = MakePicture(C.W, C.H, Seed++);
    Bytes Region;
    if (C.Template < 0) {
      const Bytes Coded = Group4(Pic);
      ASSERT_FALSE(Coded.empty());
      Region = RegionInfo(C.W, C.H, 0, 0, 0);
      Region.push_back(1);  // MMR
      Region.insert(Region.end(), Coded.begin(), Coded.end());
    } else {
      GenericOpts O;
      O.Template = C.Template;
      O.TPGDON = C.TPGDON;
      O.Nominal();
      Region = GenericRegionData(Pic, 0, 0, 0, O);
    }
    const Bytes Page = Cat(
        {Segment(0, 48, 1, {}, PageInfo(C.W, C.H)), Segment(1, 38, 1, {}, Region), EndOfPage()});
    vellumo::kvconv::TkvJBIG2Decoder D(Page, false, nullptr);
    const std::vector<int32_t> Ours = ReadAll(D);
    // The kit's decoder, read the same way.
    vellumo::TkvJBIG2Decoder Kit(Page, nullptr, false);
    std::vector<int32_t> Theirs;
    for (int32_t B = Kit.GetChar(); B >= 0; B = Kit.GetChar()) Theirs.push_back(B);
    EXPECT_EQ(Ours, Theirs);
    // jbig2dec, and the source picture: the bytes come complemented (black is 0).
    const Pbm Ref = ReferenceDecode(Page);
    ASSERT_EQ(Ref.W, C.W);
    Decoded Plain;
    Plain.W = int(D.GetWidth());
    Plain.H = int(D.GetHeight());
    for (int32_t B : Ours) Plain.Rows.push_back(uint8_t(255 - B));
    EXPECT_TRUE(SameImage(Plain, Ref.W, Ref.H, Ref.Rows));
    EXPECT_TRUE(SameImage(Plain, C.W, C.H, Pic.Packed()));
    // Reset replays the same bytes.
    D.Reset();
    EXPECT_EQ(ReadAll(D), Ours);
  }
}

TEST(ConvJBIG2Decoder, StripedPageOfUnknownHeight) {
  // Three stripes of 32 rows, each a region at its own y and an end of stripe; the
  // page's height (0xFFFFFFFF: unknown) follows from the last stripe.
  ASSERT_TRUE(HaveTool("jbig2dec"));
  const int W = 90, H = 96;
  const Bitmap Pic = MakePicture(W, H, 77);
  GenericOpts O;
  O.Template = 1;
  O.Nominal();
  Bytes Page = Segment(0, 48, 1, {}, PageInfo(W, 0xFFFFFFFFu, 0, 0, true, 0x8000 | 32));
  uint32_t Number = 1;
  for (int Y = 0; Y < H; Y += 32) {
    const Bytes Region = GenericRegionData(Pic.Crop(0, Y, W, 32), 0, uint32_t(Y), 0, O);
    Bytes End;
    Put32(End, uint32_t(Y + 31));
    Page = Cat({Page, Segment(Number, 38, 1, {}, Region), Segment(Number + 1, 50, 1, {}, End)});
    Number += 2;
  }
  Page = Cat({Page, EndOfPage()});
  vellumo::kvconv::TkvJBIG2Decoder D(Page, false, nullptr);
  const std::vector<int32_t> Ours = ReadAll(D);
  vellumo::TkvJBIG2Decoder Kit(Page, nullptr, false);
  std::vector<int32_t> Theirs;
  for (int32_t B = Kit.GetChar(); B >= 0; B = Kit.GetChar()) Theirs.push_back(B);
  EXPECT_EQ(Ours, Theirs);
  Decoded Plain;
  Plain.W = int(D.GetWidth());
  Plain.H = int(D.GetHeight());
  for (int32_t B : Ours) Plain.Rows.push_back(uint8_t(255 - B));
  EXPECT_TRUE(SameImage(Plain, W, H, Pic.Packed()));
  const Pbm Ref = ReferenceDecode(Page);
  ASSERT_GE(Ref.W, 0) << "jbig2dec failed";
  EXPECT_TRUE(SameImage(Plain, Ref.W, Ref.H, Ref.Rows));
}

TEST(ConvJBIG2Decoder, HostileStreamsEndCleanly) {
  // A page of 0xFFFFFFFF rows with no height known, and damaged generic regions: a clean
  // error or -1, never a page beyond the image's size.
  const Bytes Huge = Cat({Segment(0, 48, 1, {}, PageInfo(64, 0xFFFFFFFFu)), EndOfPage()});
  vellumo::kvconv::TkvJBIG2Decoder D(Huge, false, nullptr);
  D.SetExpectedSize(64, 0);
  int32_t First = -1;
  try {
    First = D.GetChar();
  } catch (const vellumo::Exception&) {
    First = -1;
  }
  EXPECT_EQ(First, -1);
  EXPECT_EQ(D.GetChar(), -1);  // reported once, then nothing
  EXPECT_EQ(D.LookChar(), -1);

  const Bitmap Pic = MakePicture(40, 30, 5);
  GenericOpts O;
  O.Template = 0;
  O.Nominal();
  const Bytes Page = Cat({Segment(0, 48, 1, {}, PageInfo(40, 30)),
                          Segment(1, 38, 1, {}, GenericRegionData(Pic, 0, 0, 0, O)), EndOfPage()});
  for (size_t Cut = 0; Cut < Page.size(); Cut += 7) {
    Bytes B(Page.begin(), Page.begin() + long(Cut));
    if (Cut > 20) B[Cut / 2] ^= 0xA5;
    vellumo::kvconv::TkvJBIG2Decoder E(B, false, nullptr);
    E.SetExpectedSize(40, 30);
    size_t Count = 0;
    try {
      while (E.GetChar() >= 0) ++Count;
    } catch (const vellumo::Exception&) {
    }
    EXPECT_LE(Count, size_t(5 * 30));
  }
}

}  // namespace

// A document's saved formatting: read back without formatting again, and a corrupt one
// leaves the document unformatted rather than half loaded.
#include <gtest/gtest.h>

#include <cstring>

#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/documents/QLClasses.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// Sets the state of a formatted document by hand, without canvas or style sheet, so the values
// read back are known in advance. Item i and draw item i refer to each other.
void Fill(TCustomQLFormattedData& D) {
  for (const char* T : {"alpha", "beta", "gamma"}) D.Items().AddObject(T, new TQLTextItemInfo);
  for (int i = 0; i < 3; ++i) {
    auto DI = TQLDrawLineInfo::CreateEx(5, 20 * i, 50, 18, i, true);
    // Offsets count from 1, so 1 with length 4 covers all of "beta", which GetString must return
    // after loading.
    DI->Offs = 1;
    DI->Length = 4;
    D.DrawItems.Add(std::move(DI));
    D.GetItem(i)->DrawItemNo = i;
  }
  D.LastItemFormatted = 2;
  D.DocumentWidth = 300;
  D.DocumentHeight = 80;
  D.TextWidth = 290;
}

}  // namespace

TEST(SavedFormatting, RoundTripAndCorruptStreams) {
  TCustomQLFormattedData Src;
  Fill(Src);
  TMemoryStream S;
  Src.SaveFormattingToStream(S);
  ASSERT_EQ(S.GetSize(), 16 + 4 + 3 * 36 + 4);

  TCustomQLFormattedData Dst;
  // Loading restores the layout only, so Dst needs its own three items first.
  for (const char* T : {"alpha", "beta", "gamma"}) Dst.Items().AddObject(T, new TQLTextItemInfo);
  S.SetPosition(0);
  Dst.LoadFormattingFromStream(S);
  EXPECT_TRUE(Dst.IsFormatted());
  EXPECT_EQ(Dst.DrawItems.Count(), 3);
  EXPECT_EQ(Dst.DocumentHeight, 80);
  EXPECT_EQ(Dst.TextWidth, 290);
  EXPECT_EQ(Dst.GetItem(2)->DrawItemNo, 2);
  EXPECT_EQ(Dst.DrawItems.GetString(1, Dst.Items()), "beta");

  std::vector<uint8_t> Good(static_cast<size_t>(S.GetSize()));
  S.SetPosition(0);
  S.ReadBuffer(Good.data(), S.GetSize());
  // CutTo 0 means four bytes are overwritten at At; otherwise the stream is shortened. Draw items
  // begin at 16 + 4 = 20, so a cut at 60 falls in the second one, as does offset 76.
  struct Case {
    const char* Name;
    size_t At;
    int32_t Value;
    size_t CutTo;
  } Cases[] = {
      {"cut in the header", 0, 0, 10},
      {"last formatted item beyond the items", 0, 3, 0},
      {"cut in the draw items", 0, 0, 60},
      {"kind 7", 20, 7, 0},
      {"item number beyond the items", 20 + 36 + 20, 5, 0},
  };
  for (const auto& C : Cases) {
    auto B = Good;
    if (C.CutTo)
      B.resize(C.CutTo);
    else
      memcpy(&B[C.At], &C.Value, 4);
    TMemoryStream Bad(B);
    // In the first case Dst still holds the good formatting, so the failed load must also wipe the
    // old draw items, sizes and links.
    EXPECT_THROW(Dst.LoadFormattingFromStream(Bad), EQLDrawLinesError) << C.Name;
    EXPECT_FALSE(Dst.IsFormatted()) << C.Name;
    EXPECT_EQ(Dst.DrawItems.Count(), 0) << C.Name;
    EXPECT_EQ(Dst.DocumentWidth, -1) << C.Name;
    EXPECT_EQ(Dst.LastItemFormatted, -1) << C.Name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Dst.GetItem(i)->DrawItemNo, -1) << C.Name;
  }
}

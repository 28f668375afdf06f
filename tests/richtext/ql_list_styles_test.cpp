// List styles and levels: defaults, level equality, list identities, the searches that find
// or add a list style, merging of numbered lists, pictures and image lists.
#include <gtest/gtest.h>

#include "platform/rtl/Random.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

// Checks the list style model from single levels up to whole style sheets. Levels are compared
// both by a yes-or-no test and by a similarity score, and pictures by their pixels. The sheet's
// collection of list styles is then searched, extended and merged, where a result is an index into
// that collection. The last test draws from an image list and reads the pixels back.
TEST(QLListStylesTest, LevelDefaultsAndEquality) {
  TQLListLevel l;
  EXPECT_EQ(l.ListType, qllstBullet);
  EXPECT_EQ(l.FormatString, u"\u00B7");
  EXPECT_EQ(l.StartFrom, 1);
  EXPECT_EQ(l.Options, (TQLListLevelOptions{qlloContinuous, qlloLevelReset}));
  EXPECT_EQ(l.GetDisplayName(), "bullet 0/0/10");

  struct Case {
    TQLListType type;
    bool equal;
  } cases[] = {{qllstBullet, true},
               {qllstDecimal, false},
               {qllstImageListCounter, false},
               {qllstPicture, true}};
  for (const Case& c : cases) {
    TQLListLevel a, b;
    a.ListType = b.ListType = c.type;
    // Only the start number differs now. It decides equality for the two counting types in the
    // table, while bullets and pictures ignore it.
    b.StartFrom = 5;
    EXPECT_EQ(a.IsSimpleEqual(b), c.equal) << int(c.type);
  }
  // A default font equals no font; a changed one does not.
  TQLListLevel a, b;
  // The result is dropped on purpose: the call is there to give b a font object.
  b.Font();
  EXPECT_TRUE(a.IsSimpleEqual(b));
  b.Font().SetStyle(fsBold);
  EXPECT_FALSE(a.IsSimpleEqual(b));
  // Unequal levels still get a score, here 6100, so a search can rank near matches.
  EXPECT_EQ(a.SimilarityValue(b), 5000 + 11 * 100);
  // Bold is taken off first, so the letter case of the font name is the one difference left to
  // judge.
  b.Font().SetStyle(0);
  b.Font().SetName("ARIAL");
  EXPECT_TRUE(a.IsSimpleEqual(b));
}

TEST(QLListStylesTest, PicturesCompareByContent) {
  auto picture = [](TColor C) {
    auto g = std::make_unique<TBitmapGraphic>();
    g->Bitmap().SetSize(3, 2);
    // One pixel carries the colour, so red and red2 are separate objects with equal content, and
    // blue differs from them in a single pixel.
    g->Bitmap().SetPixel(1, 1, C);
    auto p = std::make_unique<TPicture>();
    p->SetGraphic(std::move(g));
    return p;
  };
  auto red = picture(clRed), red2 = picture(clRed), blue = picture(clBlue);
  EXPECT_TRUE(QLSamePicture(nullptr, nullptr));
  EXPECT_TRUE(QLSamePicture(red.get(), red2.get()));
  EXPECT_FALSE(QLSamePicture(red.get(), blue.get()));
  EXPECT_FALSE(QLSamePicture(red.get(), nullptr));
  TQLListLevel l;
  l.SetPicture(red.get());
  EXPECT_TRUE(l.HasPicture());
  EXPECT_TRUE(l.Picture().Graphic()->GetTransparent());
  EXPECT_TRUE(QLSamePicture(l.PictureOrNull(), red2.get()));
  TPicture empty;
  // A picture without a graphic clears the level's picture, so the getter gives null and not an
  // empty object.
  l.SetPicture(&empty);
  EXPECT_EQ(l.PictureOrNull(), nullptr);
}

TEST(QLListStylesTest, IdentitiesAndSearches) {
  // A fixed seed makes the random numbers repeat from run to run.
  RandomSeed(7);
  TQLStyle sheet;
  TQLListInfos& lists = sheet.ListStyles();
  TQLListInfo& a = lists.Add();
  const int32_t id = a.ListID();
  EXPECT_GT(id, 0);
  EXPECT_EQ(a.ListID(), id);
  TQLListInfo b;
  EXPECT_EQ(lists.FindSuchStyle(b, false), 0);  // ids are not compared
  // The stricter comparison tells the two lists apart although the search above matched them.
  EXPECT_FALSE(a.IsSimpleEqualEx(b, TQLIntegerList()));

  // b has no levels, so "all are numbered" holds for want of a counterexample, while "some level
  // is numbered" fails.
  EXPECT_TRUE(b.AllNumbered());
  EXPECT_FALSE(b.HasNumbering());

  TQLListLevelCollection levels;
  levels.Add().ListType = qllstDecimal;
  // With false the search just looks: it gives -1 and leaves the count alone. With true a miss
  // adds a style and gives its index.
  EXPECT_EQ(lists.FindStyleWithLevels(levels, u"Numbered", false), -1);
  EXPECT_EQ(lists.Count(), 1);
  EXPECT_EQ(lists.FindStyleWithLevels(levels, u"Numbered", true), 1);
  ASSERT_EQ(lists.Count(), 2);
  EXPECT_EQ(lists[1].StyleName, u"Numbered");
  EXPECT_TRUE(lists[1].OneLevelPreview);
  EXPECT_FALSE(lists[1].Standard);
  EXPECT_TRUE(lists[1].HasNumbering());
  // The name is used for a newly added style and is no part of the match: "Other" still finds the
  // style called "Numbered".
  EXPECT_EQ(lists.FindStyleWithLevels(levels, u"Other", true), 1);

  TImageList images, others;
  lists[0].Levels().Add().ImageList = &images;
  lists[1].Levels()[0].ImageList = &others;
  // Levels hold plain pointers to image lists, so a list that goes away must be cleared from the
  // levels that use it. Levels pointing to another list keep theirs.
  sheet.ImageListRemoved(&images);
  EXPECT_EQ(lists[0].Levels()[0].ImageList, nullptr);
  EXPECT_EQ(lists[1].Levels()[0].ImageList, &others);
}

TEST(QLListStylesTest, MergingNumberedLists) {
  TQLStyle sheet, other;
  TQLListInfos& own = sheet.ListStyles();
  own.Add().Levels().Add().ListType = qllstDecimal;
  TQLListInfos& incoming = other.ListStyles();
  TQLListInfo& same = incoming.Add();
  same.Levels().Add().ListType = qllstDecimal;
  TQLIntegerList map;
  // The identities differ: a new list style is added and keeps the incoming identity.
  own.MergeWith(incoming, qls_merge_SmartMerge, map, nullptr);
  ASSERT_EQ(own.Count(), 2);
  // The map is indexed by incoming list and holds the index in own: incoming 0 became own 1.
  EXPECT_EQ(map[0], 1);
  EXPECT_EQ(own[1].ListID(), same.ListID());
  // Merged again it is found; but never twice for two numbered incoming lists.
  TQLListInfo& twin = incoming.Add();
  twin.Assign(same);
  own.AllowAssignListID = true;
  incoming.AllowAssignListID = true;
  twin.Assign(same);
  own.MergeWith(incoming, qls_merge_SmartMerge, map, nullptr);
  // Incoming 0 is found again at own 1. Its copy may not share that target, so it is added as own
  // 2 and the count grows to 3.
  EXPECT_EQ(map.Items(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(own.Count(), 3);
}

TEST(QLListStylesTest, ImageListDrawsBlended) {
  TImageList images(2, 2);
  TBitmap red(2, 2, pf24bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) red.SetPixel(x, y, clRed);
  EXPECT_EQ(images.Add(red), 0);
  // The canvas is two images wide: columns 0 and 1 take the plain drawing, columns 2 and 3 the
  // blended one.
  TBitmap canvas(4, 2, pf24bit);
  canvas.Canvas().Brush().SetColor(clWhite);
  canvas.Canvas().FillRect(TRect{0, 0, 4, 2});
  images.Draw(canvas.Canvas(), 0, 0, 0);
  images.Draw(canvas.Canvas(), 2, 0, 0, clBlue);
  images.Draw(canvas.Canvas(), 2, 0, 5);  // no such image: nothing
  EXPECT_EQ(canvas.GetPixel(1, 1), clRed);
  const TColor blended = canvas.GetPixel(3, 1);
  // The blend is three quarters image and one quarter blue: 255 * 0.75 is about 191 for red, 255 *
  // 0.25 about 64 for blue. The tolerance of 2 leaves room for rounding.
  EXPECT_NEAR(GetRValue(blended), 191, 2);
  EXPECT_NEAR(GetBValue(blended), 64, 2);
  EXPECT_EQ(GetGValue(blended), 0);
}

/*
 * Exercises the utility layer below the PDF code: unit conversion, text helpers, a string list
 * with attached objects, page elements and PDF dates. Most checks compare results with literal
 * values worked out by hand, while sorting is compared with std::sort on random data. The tests
 * build their own objects and can run in any order, with one thing shared between them: the text
 * measurer, which is installed globally and has to be removed again. Ownership is checked by
 * counting destructor calls or by using an object after the list has let it go.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/util/PDDate.h"
#include "pdf/core/util/kvMultiMonitorAwareness.h"
#include "pdf/core/util/kvPDFClasses.h"
#include "pdf/core/util/kvPDFUtils.h"
#include "pdf/core/util/kvWidestrings.h"
#include "support/TestSupport.h"

using namespace vellumo;

namespace {

// An object that counts its destruction, for the ownership tests.
class TCounted : public TkvObject {
 public:
  // The counter is borrowed, so it must outlive the object: the destructor writes through this
  // pointer.
  explicit TCounted(int* Destroyed) : FDestroyed(Destroyed) {}
  ~TCounted() override { ++*FDestroyed; }

 private:
  int* FDestroyed;
};

}  // namespace

// ---- screen resolution and units ----

TEST(KitScreen, ResolutionFromDisplayScaling) {
  // The first argument is the physical height and the second the scaled one, on a base of 96: 96 *
  // 1620 / 1080 = 144. A zero divisor falls back to 96.
  EXPECT_EQ(DpiFromDisplayScaling(1620, 1080), 144);
  EXPECT_EQ(DpiFromDisplayScaling(1080, 1080), 96);
  EXPECT_EQ(DpiFromDisplayScaling(1350, 1080), 120);
  EXPECT_EQ(DpiFromDisplayScaling(1080, 0), 96);  // no division by zero
  // The fixed 96-pixel screen every layout measurement is made for.
  EXPECT_EQ(GetScreenDPI(), 96);
}

// A factor multiplies a length in the first unit to give the second. Only conversions to or from
// pixels depend on the resolution: one pixel is 1440 / 96 = 15 twips at 96 dpi, but 10 at 144. The
// other rows go through the inch, which is 72 points, 25.4 millimetres or 1440 twips.
TEST(KitUnits, ConversionTable) {
  struct Case {
    int dpi;
    TkvLengthUnit from, to;
    double want;
  } cases[] = {
      {96, luPixels, luPoints, 0.75},
      {96, luPixels, luInches, 1.0 / 96},
      {96, luPixels, luMillimetres, 25.4 / 96},
      {96, luPixels, luTwips, 15},
      {144, luPixels, luTwips, 10},  // 1440 / resolution, not a fixed 15
      {144, luTwips, luPixels, 0.1},
      {96, luPoints, luPixels, 96.0 / 72},
      {96, luPoints, luInches, 1.0 / 72},
      {96, luPoints, luMillimetres, 25.4 / 72},
      {96, luPoints, luTwips, 20},
      {96, luInches, luPixels, 96},
      {96, luInches, luPoints, 72},
      {96, luInches, luMillimetres, 25.4},
      {96, luInches, luTwips, 1440},
      {96, luMillimetres, luPixels, 96 / 25.4},
      {96, luMillimetres, luPoints, 72 / 25.4},
      {96, luMillimetres, luInches, 1 / 25.4},
      {96, luMillimetres, luTwips, 1440 / 25.4},
      {96, luTwips, luPixels, 96.0 / 1440},
      {96, luTwips, luPoints, 0.05},
      {96, luTwips, luInches, 1.0 / 1440},
      {96, luTwips, luMillimetres, 25.4 / 1440},
      {96, luPoints, luPoints, 1},
  };
  // The tolerance absorbs rounding, since values such as 25.4 / 96 have no exact binary form.
  for (const auto& c : cases)
    EXPECT_NEAR(UnitFactorAt(c.dpi, c.from, c.to), c.want, 1e-12)
        << c.dpi << " " << c.from << ">" << c.to;
  // Every pair of directions is reciprocal, at any resolution.
  for (int dpi : {72, 96, 120, 144, 300})
    for (int a = luPixels; a <= luTwips; ++a)
      for (int b = luPixels; b <= luTwips; ++b)
        EXPECT_NEAR(UnitFactorAt(dpi, TkvLengthUnit(a), TkvLengthUnit(b)) *
                        UnitFactorAt(dpi, TkvLengthUnit(b), TkvLengthUnit(a)),
                    1.0, 1e-12);
  // These forms take no resolution and use the fixed 96, so 72 points, one inch, make 96 pixels.
  EXPECT_DOUBLE_EQ(UnitFactor(luPixels, luTwips), 15);
  EXPECT_DOUBLE_EQ(PointsToPixels(72), 96);
  EXPECT_DOUBLE_EQ(PixelsToPoints(96), 72);
}

// ---- text routines ----

TEST(KitUtilsText, PosFromAndReplace) {
  // Positions count from 1 and 0 means not found. In "xabab" the matches start at 2 and 4, so a
  // search from 3 gives 4, and one from 5 sees only the last "b". A start of 0 acts like 1, and an
  // empty search text is never found.
  EXPECT_EQ(PosFrom(u"ab", u"xabab", 3), 4);
  EXPECT_EQ(PosFrom(u"ab", u"xabab", 1), 2);
  EXPECT_EQ(PosFrom(u"ab", u"xabab", 5), 0);
  EXPECT_EQ(PosFrom(u"ab", u"xabab", 0), 2);
  EXPECT_EQ(PosFrom(u"", u"xabab", 1), 0);
  EXPECT_EQ(PosFrom(u"abcdef", u"ab", 1), 0);
  EXPECT_EQ(PosFrom(std::string("b"), std::string("abab"), 3), 4);

  EXPECT_EQ(ReplaceTextIgnoreCase(u"aXbxc", u"x", u"-"), u"a-b-c");
  EXPECT_EQ(ReplaceTextIgnoreCase(u"", u"x", u"-"), u"");
  EXPECT_EQ(ReplaceTextIgnoreCase(u"abc", u"", u"-"), u"abc");
  EXPECT_EQ(ReplaceTextIgnoreCase(u"xx", u"x", u"xx"), u"xxxx");  // goes on after each replacement
  // Case folding has to reach beyond ASCII, here to accented Latin and Cyrillic letters.
  EXPECT_EQ(ReplaceTextIgnoreCase(u"Café CAFÉ", u"café", u"tea"), u"tea tea");
  EXPECT_EQ(ReplaceTextIgnoreCase(u"Привет ПРИВЕТ", u"привет", u"hi"), u"hi hi");

  int32_t v = 5;
  EXPECT_TRUE(TryStrToIntValue(std::string("-12"), v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(TryStrToIntValue(u"2147483647", v));
  EXPECT_EQ(v, INT32_MAX);
  // Reset to a known value, because a failed conversion must leave the variable untouched. The
  // inputs are one above INT32_MAX, trailing text, an empty string and a non-ASCII digit.
  v = 5;
  EXPECT_FALSE(TryStrToIntValue(u"2147483648", v));
  EXPECT_FALSE(TryStrToIntValue(u"1x", v));
  EXPECT_FALSE(TryStrToIntValue(u"", v));
  EXPECT_FALSE(TryStrToIntValue(u"\u0661", v));
  EXPECT_EQ(v, 5);

  // The count is clamped to the text: 9 on a two-character string returns all of it, and zero or a
  // negative count returns nothing.
  EXPECT_EQ(LeftText("abcdef", 2), "ab");
  EXPECT_EQ(RightText("abcdef", 2), "ef");
  EXPECT_EQ(LeftText("ab", 9), "ab");
  EXPECT_EQ(RightText("ab", 9), "ab");
  EXPECT_EQ(LeftText("ab", -1), "");
  EXPECT_EQ(RightText("ab", 0), "");

  TkvRect r = MakeRect(1, 2, 3, 4);
  EXPECT_EQ(r.Left, 1);
  EXPECT_EQ(r.Top, 2);
  EXPECT_EQ(r.Right, 3);
  EXPECT_EQ(r.Bottom, 4);
  struct P {
    int X, Y;
  };
  // The swapped pair {2, 1} would pass if the comparison ignored which coordinate is which.
  EXPECT_TRUE(PointsEqual(P{1, 2}, P{1, 2}));
  EXPECT_FALSE(PointsEqual(P{1, 2}, P{2, 1}));
}

TEST(KitUtilsText, TextSizeGoesThroughTheInstalledMeasurer) {
  TFontDesc f;
  f.Name = "Arial";
  // With no measurer installed the size is 0 by 0, so this line relies on no earlier test having
  // left one behind.
  EXPECT_EQ(GetTextSize(u"abc", f), (TTextSize{0, 0}));
  SetTextMeasurer([](std::u16string_view Text, const TFontDesc& Font) {
    return TTextSize{static_cast<int32_t>(Text.size()) * 7, Font.Name == "Arial" ? 16 : 1};
  });
  // Three characters at 7 each give 21, and the height of 16 shows that the font reached the
  // callback.
  EXPECT_EQ(GetTextSize(u"abc", f), (TTextSize{21, 16}));
  // The measurer outlives the test, so it is removed to keep later tests independent of it.
  SetTextMeasurer(nullptr);
}

// ---- wide string list ----

TEST(KitWideStringList, InsertPutGetDelete) {
  TkvWideStringList l;
  EXPECT_TRUE(l.GetOwnsObjects());
  l.Add(u"a");
  l.Add(u"b");
  // Inserting past the end pads the gap: with two items, index 5 creates empty strings at 2 to 4
  // and the count becomes 6.
  l.Insert(5, u"S");
  ASSERT_EQ(l.GetCount(), 6);
  EXPECT_EQ(l.Get(5), u"S");
  for (int i = 2; i < 5; ++i) EXPECT_EQ(l.Get(i), u"") << i;
  l.Insert(1, u"mid");
  EXPECT_EQ(l.Get(1), u"mid");
  EXPECT_EQ(l.Get(2), u"b");
  l.Insert(-1, u"never");
  EXPECT_EQ(l.GetCount(), 7);
  l.Put(7, u"end");  // Index = Count appends
  EXPECT_EQ(l.Get(7), u"end");
  // Unlike Insert, Put does not pad. An index beyond Count, or a negative one, is ignored, so the
  // count stays at 8.
  l.Put(20, u"x");
  l.Put(-1, u"x");
  l.Put(0, u"A");
  EXPECT_EQ(l.GetCount(), 8);
  EXPECT_EQ(l.Get(0), u"A");
  EXPECT_EQ(l.Get(-1), u"");
  EXPECT_EQ(l.Get(99), u"");
  EXPECT_EQ(l.GetObject(99), nullptr);
  // Removes "mid", leaving A, b, three empty strings, S and end. That is why "END" is found at 6
  // below.
  l.Delete(1);
  EXPECT_EQ(l.Get(1), u"b");
  l.Delete(100);
  EXPECT_EQ(l.GetCount(), 7);
  EXPECT_EQ(l.IndexOf(u"b"), 1);
  EXPECT_EQ(l.IndexOf(u"B"), -1);
  EXPECT_EQ(l.IndexOfIgnoreCase(u"a"), 0);
  EXPECT_EQ(l.IndexOfIgnoreCase(u"END"), 6);
  EXPECT_EQ(l.IndexOfIgnoreCase(u"zz"), -1);
  l.Swap(0, 6);
  EXPECT_EQ(l.Get(0), u"end");
  l.Swap(0, 60);
  EXPECT_EQ(l.Get(0), u"end");
}

TEST(KitWideStringList, OwnedObjectsAreFreed) {
  int destroyed = 0;
  {
    TkvWideStringList l(true);
    l.AddObject(u"a", new TCounted(&destroyed));
    l.AddObject(u"b", new TCounted(&destroyed));
    l.AddObject(u"c", new TCounted(&destroyed));
    l.Delete(0);
    EXPECT_EQ(destroyed, 1);
    l.Clear();
    EXPECT_EQ(destroyed, 3);
    l.AddObject(u"d", new TCounted(&destroyed));
  }
  EXPECT_EQ(destroyed, 4);  // destroying the list frees the rest

  int kept = 0;
  // These live on the stack, so a list that freed them would destroy them twice. Their own
  // destructors run after the final check, which therefore still sees 0.
  TCounted a(&kept), b(&kept);
  {
    TkvWideStringList l(false);
    l.AddObject(u"a", &a);
    l.AddObject(u"b", &b);
    EXPECT_EQ(l.GetObject(1), &b);
    l.Delete(0);
    l.Clear();
  }
  EXPECT_EQ(kept, 0);
}

TEST(KitWideStringList, CustomSortAgreesWithStdSort) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 rng(11);
  for (int n : {0, 1, 2, 3, 5, 17, 100, 1000}) {
    TkvWideStringList l(false);
    std::vector<std::u16string> want;
    std::vector<std::unique_ptr<TkvObject>> objs;
    for (int i = 0; i < n; ++i) {
      // Only 20 * 3 = 60 different strings are possible, so the larger sizes are certain to
      // contain duplicates.
      std::u16string s(1, static_cast<char16_t>(u'a' + rng() % 20));
      s += static_cast<char16_t>(u'a' + rng() % 3);
      objs.push_back(std::make_unique<TkvObject>());
      l.AddObject(s, objs.back().get());
      want.push_back(s);
    }
    std::vector<std::pair<std::u16string, TkvObject*>> pairs;
    // Records which object belongs to which string before sorting, as the list itself is about to
    // be reordered.
    for (int i = 0; i < n; ++i) pairs.push_back({l.Get(i), l.GetObject(i)});
    // The callback gets indexes, not strings, so it must read the list as it stands at that moment
    // in the sort.
    l.CustomSort(
        [](TkvWideStringList& L, int32_t A, int32_t B) { return L.Get(A).compare(L.Get(B)); });
    std::sort(want.begin(), want.end());
    ASSERT_EQ(l.GetCount(), n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(l.Get(i), want[i]) << n << " " << i;
      // Each object stays with its string.
      auto it = std::find(pairs.begin(), pairs.end(), std::make_pair(l.Get(i), l.GetObject(i)));
      EXPECT_NE(it, pairs.end());
      // Each pair is used up once matched, so an object that appeared twice or went missing would
      // be noticed. The order among equal strings is left open.
      if (it != pairs.end()) pairs.erase(it);
    }
  }
  // An inconsistent comparison may give any order but must stay inside the list.
  TkvWideStringList l(false);
  for (int i = 0; i < 50; ++i) l.Add(std::u16string(1, static_cast<char16_t>(u'a' + i % 7)));
  // Returns -1, 0 or 1 at random. The cast comes before the subtraction so that 0 becomes -1 in
  // signed arithmetic.
  l.CustomSort(
      [&rng](TkvWideStringList&, int32_t, int32_t) { return static_cast<int32_t>(rng() % 3) - 1; });
  EXPECT_EQ(l.GetCount(), 50);
}

TEST(KitWideStringList, SavesUTF16AndAnsiLines) {
  TkvWideStringList l;
  l.Add(u"A\u20AC");
  l.Add(u"");
  l.Add(u"\u0416");
  TMemoryStream w;
  l.SaveToStream(w);
  // UTF-16 with the low byte first and no byte order mark: U+20AC is stored as AC 20. Every line
  // ends in CR LF, including the empty one and the last.
  std::vector<uint8_t> wantW = {'A', 0,    0xAC, 0x20, '\r', 0,    '\n', 0,    '\r',
                                0,   '\n', 0,    0x16, 0x04, '\r', 0,    '\n', 0};
  EXPECT_EQ(w.Bytes(), wantW);
  TMemoryStream a;
  l.SaveToStreamA(a);
  // The single-byte form writes the euro sign as 80, and a character it cannot represent, here
  // U+0416, as a question mark.
  EXPECT_EQ(a.DataString(), std::string("A\x80\r\n\r\n?\r\n"));

  testsupport::TTempDir dir;
  const std::string name = dir / "lines.txt";
  {
    TFileStream old(name, fmCreate);
    // The new content is only 18 bytes, so writing over the old file without truncating it would
    // leave 82 of these behind.
    old.WriteString(std::string(100, 'x'));  // replaced, not overwritten in place
  }
  l.SaveToFile(name);
  TMemoryStream back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.Bytes(), wantW);
}

// ---- component base and page elements ----

TEST(KitPDFClasses, ComponentAndElements) {
  // Deriving a class gives the test a way to fill the fields, since the public setters accept a
  // value but leave the field as it was.
  class TMyComponent : public TkvPDFBaseComponent {
   public:
    TMyComponent() {
      FAbout = "about text";
      FVersion = "1.0";
    }
  } c;
  c.SetAbout("changed");
  c.SetVersion("9");
  EXPECT_EQ(c.GetAbout(), "about text");
  EXPECT_EQ(c.GetVersion(), "1.0");

  TkvPDFTextElement t;
  EXPECT_EQ(t.GetElementType(), etText);
  TkvPDFImageElement img;
  EXPECT_EQ(img.GetElementType(), etImage);
  // The image stream exists from construction. ASSERT stops the test here, because the next line
  // dereferences the pointer.
  ASSERT_NE(img.GetImage(), nullptr);
  img.GetImage()->WriteString("jpeg");
  img.SetRect(TRect{1, 2, 3, 4});
  EXPECT_EQ(img.GetRect().Width(), 2);
}

TEST(KitPDFClasses, ElementListOwnsItsElements) {
  TkvPDFPageElementList l;
  // The raw pointer is kept only to identify the element; ownership passes to the list on the next
  // line.
  auto* a = new TkvPDFTextElement();
  l.Add(std::unique_ptr<TkvPDFPageElement>(a));
  l.Add(std::make_unique<TkvPDFImageElement>());
  l.Add(std::make_unique<TkvPDFTextElement>());
  EXPECT_EQ(l.GetCount(), 3);
  EXPECT_EQ(l.GetItem(0), a);
  EXPECT_EQ(l.GetItem(3), nullptr);
  EXPECT_EQ(l.GetItem(-1), nullptr);
  std::unique_ptr<TkvPDFPageElement> taken = l.Extract(a);
  ASSERT_EQ(taken.get(), a);  // handed over alive
  static_cast<TkvPDFTextElement*>(taken.get())->SetText(u"still here");
  EXPECT_EQ(l.GetCount(), 2);
  // The element has already left the list, so a second request finds nothing and returns null.
  EXPECT_EQ(l.Extract(a), nullptr);
  // Index 0 is now the image element, and index 5 is ignored, so the remaining text element moves
  // to the front.
  l.Delete(0);
  l.Delete(5);
  EXPECT_EQ(l.GetCount(), 1);
  EXPECT_EQ(l.GetItem(0)->GetElementType(), etText);
  l.Clear();
  EXPECT_EQ(l.GetCount(), 0);
}

// ---- PDF date object ----

TEST(KitPDDate, ParseTable) {
  // Missing parts default to 1 for month and day and to 0 for the time. Month 13 is out of range
  // and becomes 1. The offset +02'00' does not shift the hour, which stays 4.
  struct Case {
    const char* text;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {"D:20200503", 2020, 5, 3, 0, 0, 0},  // no time: midnight, hour 0
      {"D:20200503040506", 2020, 5, 3, 4, 5, 6},
      {"D:20200503040506+02'00'", 2020, 5, 3, 4, 5, 6},
      {"D:202005030405Z", 2020, 5, 3, 4, 5, 0},
      {"D:202013", 2020, 1, 1, 0, 0, 0},
      {"D:2020", 2020, 1, 1, 0, 0, 0},
      {"D:20200503000000", 2020, 5, 3, 0, 0, 0},
      {"20200503040506", 0, 0, 0, 0, 0, 0},  // without D: every field stays 0
      {"", 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TkvPDDate d(c.text);
    EXPECT_EQ(d.GetYear(), c.y) << c.text;
    EXPECT_EQ(d.GetMonth(), c.mo) << c.text;
    EXPECT_EQ(d.GetDay(), c.d) << c.text;
    EXPECT_EQ(d.GetHour(), c.h) << c.text;
    EXPECT_EQ(d.GetMinutes(), c.mi) << c.text;
    EXPECT_EQ(d.GetSeconds(), c.s) << c.text;
  }
  TkvPDDate d("D:20200503040506");
  // The setters leave a parsed date unchanged, so the getters and ToString still give the original
  // value.
  d.SetYear(1999);
  d.SetHour(23);
  EXPECT_EQ(d.GetYear(), 2020);
  EXPECT_EQ(d.GetHour(), 4);
  EXPECT_EQ(d.ToString(), "D:20200503040506");
  // The year is read as the number 987, and the absent month and day are written as 01.
  EXPECT_EQ(TkvPDDate("D:0987").ToString(), "D:9870101000000");  // year unpadded
}

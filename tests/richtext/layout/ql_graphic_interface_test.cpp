// The graphic interface over the platform fonts: shaping against hb-shape with the same font
// file and size, visual order against fribidi, caret positions of right-to-left text, and
// the edge cases of the interface in one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/Fonts.h"
#include "platform/fonts/Shaping.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/CodePages.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/layout/gi/QLWinGrIn.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::testing;

namespace {

// Glyph id, cluster (UTF-16 offset) and advance in 1/64 pixel, in visual order.
struct TGlyph {
  int g, cl, ax;
};

// hb-shape's JSON output at the pixel size, with clusters (code point indices) turned into
// UTF-16 offsets.
std::vector<TGlyph> HbShape(const std::string& font, int px, const std::string& utf8,
                           const std::string& options = "") {
  const std::string out =
      Shell("hb-shape --font-size=" + std::to_string(px * 64) + " " + options +
            " --no-glyph-names --output-format=json '" + font + "' '" + utf8 + "'");
  std::map<int, int> cpTo16;
  int u16 = 0, cp = 0;
  for (size_t i = 0; i < utf8.size();) {
    cpTo16[cp++] = u16;
    const unsigned char c = utf8[i];
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    u16 += n == 4 ? 2 : 1;
    i += n;
  }
  std::vector<TGlyph> glyphs;
  for (size_t p = 0; (p = out.find("{\"g\":", p)) != std::string::npos; ++p) {
    TGlyph g{};
    g.g = std::stoi(out.substr(p + 5));
    g.cl = cpTo16[std::stoi(out.substr(out.find("\"cl\":", p) + 5))];
    g.ax = std::stoi(out.substr(out.find("\"ax\":", p) + 5));
    glyphs.push_back(g);
  }
  return glyphs;
}

int Round64(int v) { return int(std::lround(v / 64.0)); }

TEST(QLGraphicInterface, ShapingEqualsHbShape) {
  if (!HaveTool("hb-shape")) GTEST_SKIP() << "hb-shape (libharfbuzz-bin) is not installed";
  struct Case {
    const char* font;
    int index;
    const char* text;
    bool rtl;
  } cases[] = {
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0, "Waffle office AVA",
       false},
      {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", 0,
       "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xd8\xb9\xd9\x84\xd9\x8a\xd9\x83\xd9\x85", true},
      {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", 0,
       "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d", true},
      {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", 0,
       "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87", false},
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0,
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xa7\xe3\x81\x99", false},
  };
  for (const Case& c : cases) {
    if (!std::filesystem::exists(c.font)) {
      ADD_FAILURE() << "missing font " << c.font;
      continue;
    }
    const int px = 24;
    TFontDesc desc;
    desc.Height = -px;
    TFontInstancePtr font = TFontInstance::ForFace(TFontFace::OpenFile(c.font, c.index), desc);
    const std::u16string text = Utf8ToWide(c.text);
    TScriptItem item;
    item.Start = 0;
    item.End = int32_t(text.size());
    item.Level = c.rtl ? 1 : 0;
    item.IsComplex = true;
    TShapedRun run = ShapeItem(font, text, item);
    // hb-shape is told the direction of the whole text as the item has it.
    std::vector<TGlyph> ref = HbShape(c.font, px, c.text);
    ASSERT_EQ(size_t(run.GlyphCount()), ref.size()) << c.font;
    for (size_t g = 0; g < ref.size(); ++g) {
      EXPECT_EQ(run.Glyphs[g], ref[g].g) << c.font << " glyph " << g;
      EXPECT_EQ(run.Clusters[g], ref[g].cl) << c.font << " glyph " << g;
      EXPECT_EQ(Round64(run.Advances64[g]), Round64(ref[g].ax)) << c.font << " glyph " << g;
    }

    // The interface's logical widths: every cluster's advance lands on its characters. The
    // interface measures without pair kerning: its reference is hb-shape with kerning off.
    const std::vector<TGlyph> refNoKern = HbShape(c.font, px, c.text, "--features=-kern");
    TBitmap bmp(10, 10);
    TCanvas& canvas = bmp.Canvas();
    canvas.Font().SetName(font->Face()->FamilyName());
    canvas.Font().SetHeight(-px);
    if (c.rtl) canvas.SetTextAlign(TA_RTLREADING);
    TQLUniscribeGraphicInterface gi;
    auto data = gi.GetGlyphDX(canvas, text.data(), int32_t(text.size()), 0, 0, true, true, true,
                              true, -1, -1);
    ASSERT_EQ(data->PDX.size(), text.size());
    int sum = 0, refSum = 0;
    for (int32_t w : data->PDX) sum += w;
    for (const TGlyph& g : refNoKern) refSum += Round64(g.ax);
    EXPECT_EQ(sum, refSum) << c.font;
    EXPECT_EQ(gi.TextSizeBasic(canvas, text.data(), int32_t(text.size()), true, true).cx, refSum)
        << c.font;
  }
}

// The visual order of mixed-direction text equals fribidi's.
TEST(QLGraphicInterface, VisualOrderEqualsFribidi) {
  if (!HaveTool("fribidi")) GTEST_SKIP() << "fribidi (libfribidi-bin) is not installed";
  const char* texts[] = {
      "abc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d def",
      "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d abc \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d",
      // fribidi shapes Arabic into presentation forms: a word without ligatures keeps one
      // form per letter, and Arabic letters are compared by their place only.
      "one \xd8\xa8\xd9\x8a\xd8\xaa two \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d three",
  };
  for (const char* t : texts) {
    const std::u16string text = Utf8ToWide(t);
    // Characters in visual order from the interface's caret edges: sort by left edge.
    TBitmap bmp(10, 10);
    TCanvas& canvas = bmp.Canvas();
    canvas.Font().SetName("Noto Sans Hebrew");
    canvas.Font().SetHeight(-20);
    TQLUniscribeGraphicInterface gi;
    auto data = gi.GetGlyphDX(canvas, text.data(), int32_t(text.size()), 0, 0, true, true, false,
                              true, -1, -1);
    std::vector<std::pair<int, int>> byLeft;
    for (size_t i = 0; i < text.size(); ++i)
      byLeft.emplace_back(data->PXL[i] * 2 + (i & 0), int(i));
    std::stable_sort(byLeft.begin(), byLeft.end(),
                     [&](auto a, auto b) { return a.first < b.first; });
    std::u16string visual;
    for (auto& p : byLeft) visual.push_back(text[size_t(p.second)]);
    std::string ref =
        Shell(std::string("printf '%s' '") + t + "' | fribidi --nopad --nobreak --ltr");
    while (!ref.empty() && (ref.back() == '\n' || ref.back() == ' ')) ref.pop_back();
    auto Fold = [](std::u16string s) {
      for (char16_t& c : s)
        if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFDFF) ||
            (c >= 0xFE70 && c <= 0xFEFF))
          c = u'A';
      return s;
    };
    EXPECT_EQ(WideToUtf8(Fold(visual)), WideToUtf8(Fold(Utf8ToWide(ref)))) << t;
  }
}

TEST(QLGraphicInterface, CaretPositionsOfRightToLeftWordDecrease) {
  const std::u16string word = Utf8ToWide("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
  TBitmap bmp(10, 10);
  TCanvas& canvas = bmp.Canvas();
  canvas.Font().SetName("Noto Sans Hebrew");
  canvas.Font().SetHeight(-20);
  TQLUniscribeGraphicInterface uni;
  TQLWinGraphicInterface win;
  for (TQLGraphicInterface* gi :
       {static_cast<TQLGraphicInterface*>(&uni), static_cast<TQLGraphicInterface*>(&win)}) {
    std::vector<int32_t> cp(word.size() + 1, -7);
    ASSERT_TRUE(gi->GetCaretPositions(canvas, word.data(), int32_t(word.size()), 0, 0, true, true,
                                      cp.data(), -1, -1));
    const int32_t width =
        gi->TextSizeBasic(canvas, word.data(), int32_t(word.size()), true, true).cx;
    EXPECT_EQ(cp[0], width);
    for (size_t i = 1; i < cp.size(); ++i) EXPECT_LT(cp[i], cp[i - 1]);
    EXPECT_EQ(cp.back(), 0);
  }
}

// The shaping kind analyses a string right to left when the canvas's text alignment asks for
// right-to-left reading, and left to right otherwise: a left-to-right word before a Hebrew word
// starts the line in the first case and ends it in the second.
TEST(QLGraphicInterface, ReadingDirectionComesFromTheTextAlignment) {
  const std::u16string text = u"ab " + Utf8ToWide("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
  const int32_t n = int32_t(text.size());
  TBitmap bmp(10, 10);
  TCanvas& canvas = bmp.Canvas();
  canvas.Font().SetName("Noto Sans Hebrew");
  canvas.Font().SetHeight(-20);
  TQLUniscribeGraphicInterface gi;
  struct Case {
    uint32_t align;
    bool latinOnTheRight;
  } cases[] = {{0, false}, {TA_RTLREADING, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    canvas.SetTextAlign(c.align);
    const int32_t total = gi.TextSizeBasic(canvas, text.data(), n, true, true).cx;
    const int32_t ab = gi.TextSizeBasic(canvas, text.data(), 2, true, true).cx;
    ASSERT_GT(ab, 0);
    ASSERT_GT(total, ab);
    std::vector<int32_t> cp(size_t(n) + 1, -7);
    ASSERT_TRUE(gi.GetCaretPositions(canvas, text.data(), n, 0, 0, true, true, cp.data(), -1, -1));
    // The caret before "a" stands at the left edge of "ab", wherever that word is placed.
    EXPECT_EQ(cp[0], c.latinOnTheRight ? total - ab : 0);
    EXPECT_LT(cp[0], cp[1]);
  }
  canvas.SetTextAlign(0);
}

// Widths of pieces (from any character to any later one) answered from one shaping of the
// whole string equal the pieces' own measurements: Latin with Greek and Cyrillic words
// (items of three scripts, blanks joining the script before them), a ligature, a combining
// mark, and Hebrew (which the whole string's shaping does not answer).
TEST(QLGraphicInterface, PieceWidthsFromOneShapingEqualTheirOwn) {
  TBitmap bmp(10, 10);
  TCanvas& canvas = bmp.Canvas();
  canvas.Font().SetName("Liberation Serif");
  canvas.Font().SetHeight(-22);
  TQLUniscribeGraphicInterface gi;
  struct Case {
    std::string utf8;
    bool answered;  // most pieces come from the whole string's shaping
  } cases[] = {
      {"Toward office, affluence: WAVE 12 Ta.", true},
      {"dolor \xce\xb1\xce\xbb\xcf\x86\xce\xb1 (sit) \xd0\xbc\xd0\xb8\xd1\x80, 7 amet "
       "\xce\xb2\xce\xb7.",
       true},
      {"  \xce\xb1\xce\xb2 ab  ", true},
      {"cafe\xcc\x81 na\xc3\xafve", true},
      {"ab \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d cd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    const std::u16string text = Utf8ToWide(c.utf8);
    const int32_t n = int32_t(text.size());
    std::vector<int32_t> own;
    const int64_t before = TQLUniscribeGraphicInterface::ShapedItemCount();
    for (int32_t a = 0; a < n; ++a)
      for (int32_t b = a + 1; b <= n; ++b)
        own.push_back(gi.TextSizeBasic(canvas, text.data() + a, b - a, true, true).cx);
    const int64_t shapedOwn = TQLUniscribeGraphicInterface::ShapedItemCount() - before;
    const bool active = gi.BeginPrefixWidths(canvas, text.data(), n, true);
    EXPECT_EQ(active, c.answered);
    const int64_t start = TQLUniscribeGraphicInterface::ShapedItemCount();
    size_t k = 0;
    for (int32_t a = 0; a < n; ++a)
      for (int32_t b = a + 1; b <= n; ++b, ++k)
        ASSERT_EQ(gi.TextSizeBasic(canvas, text.data() + a, b - a, true, true).cx, own[k])
            << "piece " << a << ".." << b;
    const int64_t shaped = TQLUniscribeGraphicInterface::ShapedItemCount() - start;
    gi.EndPrefixWidths();
    if (c.answered) { EXPECT_LT(shaped * 2, shapedOwn); }
    // After the session every piece is measured on its own again.
    EXPECT_EQ(gi.TextSizeBasic(canvas, text.data() + 1, n - 1, true, true).cx,
              own[size_t(n) + size_t(n - 2)]);  // the piece 1..n follows the n pieces from 0
  }
}

// A canvas that counts its alpha blends.
class TBlendCountingCanvas : public TCanvas {
 public:
  explicit TBlendCountingCanvas(TBitmap& b) : TCanvas(b) {}
  bool AlphaBlend(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& S, int32_t SX, int32_t SY,
                  int32_t SW, int32_t SH, uint8_t A, uint8_t F) override {
    Blends.push_back(Bounds(X, Y, W, H));
    return TCanvas::AlphaBlend(X, Y, W, H, S, SX, SY, SW, SH, A, F);
  }
  std::vector<TRect> Blends;
};

// One word so wide at its size that its letters' widths add up past 32 bits: its width and
// the caret edges of its letters saturate instead of wrapping round (the sanitizers halt on
// an overflow).
TEST(QLGraphicInterface, AWordWiderThanTheIntegerRangeSaturates) {
  TBitmap bmp(10, 10);
  TCanvas& canvas = bmp.Canvas();
  canvas.Font().SetName("Liberation Sans");
  canvas.Font().SetHeight(-60000);
  TQLUniscribeGraphicInterface gi;
  const std::u16string one = u"W";
  const int32_t w = gi.TextSizeBasic(canvas, one.data(), 1, true, true).cx;
  ASSERT_GT(w, 10000);  // sizes are capped near 16,000 pixels
  const int32_t n = int32_t(int64_t{INT32_MAX} / w) * 2;  // twice the range
  const std::u16string word(size_t(n), u'W');
  EXPECT_EQ(gi.TextSizeBasic(canvas, word.data(), n, true, true).cx, INT32_MAX);
  std::vector<int32_t> cp(size_t(n) + 1, -7);
  ASSERT_TRUE(gi.GetCaretPositions(canvas, word.data(), n, 0, 0, true, true, cp.data(), -1, -1));
  EXPECT_EQ(cp[0], 0);
  EXPECT_EQ(cp[1], w);
  EXPECT_EQ(cp[size_t(n / 4)], n / 4 * w);  // a quarter of the way: half the range
  EXPECT_TRUE(std::is_sorted(cp.begin(), cp.end())) << "caret edges run left to right";
  EXPECT_EQ(cp[size_t(n)], INT32_MAX);
}

TEST(QLGraphicInterface, EdgeCases) {
  TBitmap bmp(2600, 400);
  TCanvas& canvas = bmp.Canvas();
  canvas.Font().SetName("Liberation Sans");
  canvas.Font().SetHeight(-20);
  TQLUniscribeGraphicInterface uni;
  TQLWinGraphicInterface win;
  for (TQLGraphicInterface* gi :
       {static_cast<TQLGraphicInterface*>(&uni), static_cast<TQLGraphicInterface*>(&win)}) {
    // The soft hyphen is left out of TextSize and of fitting.
    const std::u16string plain = u"abcdef", shy = u"abc\u00ADdef";
    const int32_t w = gi->TextSize(canvas, plain.data(), 6, true, false).cx;
    EXPECT_EQ(gi->TextSize(canvas, shy.data(), 7, true, false).cx, w);
    int32_t fit = 0;
    TSize size;
    gi->GetTextExtentExPoint(canvas, shy.data(), 7, w, true, false, nullptr, fit, size);
    EXPECT_EQ(fit, 7);
    EXPECT_EQ(size.cx, w);
    // MaxFit with length 0: no character, the font's height.
    TTextMetric tm;
    gi->GetTextMetrics(canvas, tm);
    gi->MaxFit(canvas, plain.data(), 0, 100, true, false, fit, size);
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(size.cy, tm.tmHeight);
    // ApplyTextRangeRegion with reversed indices: false, clip untouched.
    TQLClipRgn rgn;
    bool valid = true;
    gi->GetClipRgn(canvas, rgn, valid);
    EXPECT_FALSE(valid);
    EXPECT_FALSE(gi->ApplyTextRangeRegion(canvas, canvas, plain.data(), 6, 0, 0, true, false, 3, 2,
                                          0, 0, 0, 20, -1, -1));
    gi->GetClipRgn(canvas, rgn, valid);
    EXPECT_FALSE(valid);
    // With a range: the clip covers its characters.
    EXPECT_TRUE(gi->ApplyTextRangeRegion(canvas, canvas, plain.data(), 6, 0, 0, true, false, 1, 2,
                                         10, 10, 0, 20, -1, -1));
    const TRect clip = canvas.ClipRect();
    TSize one = gi->TextSize(canvas, plain.data(), 1, true, false),
          three = gi->TextSize(canvas, plain.data(), 3, true, false);
    EXPECT_EQ(clip, Rect(10 + one.cx, 0, 10 + three.cx, 20));
    canvas.SelectClipRgn(nullptr);
    // Printing has no printer yet.
    EXPECT_EQ(gi->CreatePrinterCanvas(), nullptr);
  }
  // PreferMaxFit: the device kind asks for the format canvas and a ratio below 6, the
  // shaping kind for a ratio below 4 (8 with character extra).
  struct PM {
    bool fmt;
    int32_t len, est;
    bool win, uni;
  } pms[] = {{true, 50, 10, true, false},
             {true, 5, 0, true, false},
             {true, 6, 0, false, false},
             {false, 5, 10, false, true},
             {true, 39, 10, true, true}};
  for (const PM& p : pms) {
    EXPECT_EQ(win.PreferMaxFit(canvas, false, p.fmt, p.len, p.est), p.win) << p.len << "/" << p.est;
    EXPECT_EQ(uni.PreferMaxFit(canvas, false, p.fmt, p.len, p.est), p.uni) << p.len << "/" << p.est;
  }
  canvas.SetTextCharacterExtra(1);
  EXPECT_TRUE(uni.PreferMaxFit(canvas, false, true, 70, 10));
  canvas.SetTextCharacterExtra(0);
  EXPECT_FALSE(uni.DoesTextOutSupportSpacing(0, true));
  EXPECT_TRUE(uni.DoesTextOutSupportSpacing(5, true));
  EXPECT_FALSE(win.DoesTextOutSupportSpacing(5, true));

  // FillRectAlpha on 2500 x 300: two 1000 x 300 tiles and one 500 x 300 strip; with opacity
  // 255 one fill with the brush.
  TBitmap big(2600, 400);
  TBlendCountingCanvas counting(big);
  counting.FillColorRect(Rect(0, 0, 2600, 400), clWhite);
  win.FillRectAlpha(counting, Rect(10, 20, 2510, 320), 0x0000FF, 128);
  ASSERT_EQ(counting.Blends.size(), 3u);
  EXPECT_EQ(counting.Blends[0], Rect(10, 20, 1010, 320));
  EXPECT_EQ(counting.Blends[1], Rect(1010, 20, 2010, 320));
  EXPECT_EQ(counting.Blends[2], Rect(2010, 20, 2510, 320));
  const TColor mid = counting.GetPixel(2400, 100);
  EXPECT_NEAR(int(mid & 0xFF), 255, 2);
  EXPECT_NEAR(int((mid >> 8) & 0xFF), 127, 3);
  counting.Blends.clear();
  win.FillRectAlpha(counting, Rect(0, 0, 100, 100), 0x00FF00, 255);
  EXPECT_TRUE(counting.Blends.empty());
  EXPECT_EQ(counting.GetPixel(50, 50), TColor(0x00FF00));

  // The drop caret: strokes at the even rows 4, 6 and 8.
  TBitmap small(20, 20);
  small.Canvas().FillColorRect(Rect(0, 0, 20, 20), clWhite);
  small.Canvas().Pen().SetColor(clBlack);
  win.LineDragDropCaret(small.Canvas(), 5, 3, 8);
  for (int y = 0; y < 12; ++y)
    EXPECT_EQ(small.Canvas().GetPixel(5, y) == clBlack, y == 4 || y == 6 || y == 8) << y;
}

// Metafile text: characters with each cluster's advances summed on its first character.
TEST(QLGraphicInterface, MetafileTextCarriesClusterAdvances) {
  TBitmap bmp(10, 10);
  TCanvas& canvas = bmp.Canvas();
  canvas.Font().SetName("Liberation Sans");
  canvas.Font().SetHeight(-20);
  TQLUniscribeGraphicInterface gi;
  const std::u16string text = u"a\u0301b";
  auto data = gi.GetGlyphDX(canvas, text.data(), 3, 0, 0, true, false, true, false, -1, -1);
  ASSERT_EQ(data->PDX.size(), 3u);
  EXPECT_EQ(data->PDX[1], 0);  // the mark takes no width of its own
  const int32_t a = data->PDX[0], b = data->PDX[2];
  gi.TextOutWithDX(canvas, 0, 0, text.data(), 3, true, true, *data);
  EXPECT_EQ(data->PDX, (std::vector<int32_t>{a, 0, b}));
}

// Text recorded for a metafile stands on its baseline: a top-aligned call is written as a
// baseline-aligned record one ascent lower, so a player need not know the font's ascent. The
// canvas's own alignment is given back; baseline-aligned calls are written as they are.
TEST(QLGraphicInterface, MetafileTextIsRecordedOnItsBaseline) {
  struct TCase {
    const char* Name;
    uint32_t Align;   // the canvas's alignment before the call
    bool WithDX;      // TextOutWithDX, else TextOut
    bool Lowered;     // written an ascent below the given point, baseline-aligned
  } Cases[] = {
      {"top", 0, false, true},
      {"top, advances", 0, true, true},
      {"top, right-to-left reading", TA_RTLREADING, true, true},
      {"baseline", TA_BASELINE, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMetafile M;
    int32_t Ascent = 0;
    {
      TMetafileCanvas Canvas(M);
      Canvas.Font().SetName("Liberation Serif");
      Canvas.Font().SetHeight(-1600);
      Canvas.SetTextAlign(C.Align);
      Ascent = Canvas.FontInstance()->TextMetric().tmAscent;
      TQLUniscribeGraphicInterface GI;
      const std::u16string T = u"Ab";
      if (C.WithDX) {
        auto Data = GI.GetGlyphDX(Canvas, T.data(), 2, 0, 0, true, false, true, false, -1, -1);
        GI.TextOutWithDX(Canvas, 300, 700, T.data(), 2, true, true, *Data);
      } else {
        GI.TextOut(Canvas, 300, 700, T.data(), 2, true, true);
      }
      EXPECT_EQ(Canvas.GetTextAlign(), C.Align);
    }
    ASSERT_GT(Ascent, 1000);
    uint32_t Align = 0, TextAlign = 0;
    int32_t X = -1, Y = -1;
    for (const TEmfRecord& R : M.Records()) {
      if (R.Type == EMR_SETTEXTALIGN) {
        uint32_t V;
        std::memcpy(&V, R.Params(), 4);
        Align = V;
      } else if (R.Type == EMR_EXTTEXTOUTW) {
        std::memcpy(&X, R.Params() + 28, 4);
        std::memcpy(&Y, R.Params() + 32, 4);
        TextAlign = Align;
      }
    }
    EXPECT_EQ(X, 300);
    EXPECT_EQ(Y, C.Lowered ? 700 + Ascent : 700);
    EXPECT_EQ(TextAlign & TA_BASELINE, uint32_t(TA_BASELINE));
    EXPECT_EQ(TextAlign & TA_RTLREADING, C.Align & TA_RTLREADING);
  }
}

// One word whose width passes 32 bits (150,000 letters at a size of 20,000 pixels): the
// widths a prefix session answers are summed in 64 bits, so the whole word saturates as its
// own measure does and a piece at its end measures as the same piece on its own.
TEST(QLGraphicInterface, PrefixWidthsOfAWordPastThirtyTwoBits) {
  TBitmap bmp(10, 10);
  TCanvas& canvas = bmp.Canvas();
  canvas.Font().SetName("Liberation Sans");
  canvas.Font().SetHeight(-20000);
  TQLUniscribeGraphicInterface gi;
  const std::u16string text(150000, u'W');
  const int32_t n = int32_t(text.size());
  const int32_t whole = gi.TextSizeBasic(canvas, text.data(), n, true, true).cx;
  const int32_t piece = gi.TextSizeBasic(canvas, text.data(), 1000, true, true).cx;
  ASSERT_GT(piece, 1000 * 10000);
  ASSERT_TRUE(gi.BeginPrefixWidths(canvas, text.data(), n, true));
  EXPECT_EQ(gi.TextSizeBasic(canvas, text.data(), n, true, true).cx, whole);
  // Pieces past the 65,536th glyph of the word's one run are answered from the session too:
  // none is shaped again (a line of a long word far into it is fitted without shaping).
  const int64_t start = TQLUniscribeGraphicInterface::ShapedItemCount();
  EXPECT_EQ(gi.TextSizeBasic(canvas, text.data() + (n - 1000), 1000, true, true).cx, piece);
  EXPECT_EQ(gi.TextSizeBasic(canvas, text.data() + 70000, 1000, true, true).cx, piece);
  EXPECT_EQ(gi.TextSizeBasic(canvas, text.data() + 65537, 1, true, true).cx, piece / 1000);
  EXPECT_EQ(TQLUniscribeGraphicInterface::ShapedItemCount() - start, 0);
  gi.EndPrefixWidths();
}

}  // namespace

namespace {

// A string drawn again is not shaped again, and nothing but the very same string in the
// very same face, spacing and reading order takes the widths of the one drawn before it: each
// drawing in turn equals a fresh interface's answer for it, whatever came just before.
TEST(QLGraphicInterface, GlyphDXOfAStringDrawnAgain) {
  TBitmap bmp(10, 10);
  TCanvas& canvas = bmp.Canvas();
  canvas.Font().SetName("Liberation Serif");
  TQLUniscribeGraphicInterface gi;
  struct TState {
    const char16_t* Text;
    int32_t Height, Extra;
    uint32_t Align;
  };
  const TState States[] = {
      {u"Wa", -30, 0, 0},           {u"Wa", -30, 0, 0},  {u"Wa", -31, 0, 0},
      {u"Wa", -30, 3, 0},           {u"Wa", -30, 0, TA_RTLREADING},
      {u"aW", -30, 0, 0},           {u"Wa", -30, 0, 0},  {u"W\u05D0", -30, 0, 0},
      {u"W\u05D0", -30, 0, TA_RTLREADING},
  };
  auto Apply = [](TCanvas& C, const TState& S) {
    C.Font().SetHeight(S.Height);
    C.SetTextCharacterExtra(S.Extra);
    C.SetTextAlign(S.Align);
  };
  for (size_t k = 0; k < std::size(States); ++k) {
    SCOPED_TRACE(k);
    const TState& S = States[k];
    const std::u16string T = S.Text;
    Apply(canvas, S);
    const int64_t Before = TQLUniscribeGraphicInterface::ShapedItemCount();
    auto Got = gi.GetGlyphDX(canvas, T.data(), int32_t(T.size()), 0, 0, true, true, true, true,
                             -1, -1);
    const int64_t Shaped = TQLUniscribeGraphicInterface::ShapedItemCount() - Before;
    TBitmap fresh(10, 10);
    TCanvas& own = fresh.Canvas();
    own.Font().SetName("Liberation Serif");
    Apply(own, S);
    TQLUniscribeGraphicInterface ownGi;
    auto Want = ownGi.GetGlyphDX(own, T.data(), int32_t(T.size()), 0, 0, true, true, true, true,
                                 -1, -1);
    EXPECT_EQ(Got->PDX, Want->PDX);
    EXPECT_EQ(Got->PXL, Want->PXL);
    EXPECT_EQ(Got->PXR, Want->PXR);
    // The second drawing repeats the first exactly: it is answered without shaping.
    if (k == 1) { EXPECT_EQ(Shaped, 0); }
    if (k != 1) { EXPECT_GT(Shaped, 0); }
  }
}

// The line breaker measures the same short text line after line: a string measured again
// on the same terms (characters, face, spacing, reading order) is answered without shaping,
// and every answer is the one a fresh interface gives. A text another face shows is measured
// each time.
TEST(QLGraphicInterface, TextSizeOfAStringMeasuredAgain) {
  TBitmap bmp(10, 10);
  TCanvas& canvas = bmp.Canvas();
  canvas.Font().SetName("Liberation Serif");
  TQLUniscribeGraphicInterface gi;
  struct TState {
    const char16_t* Text;
    int32_t Height, Extra;
    uint32_t Align;
    bool Again;  // measured on the terms of the state before: no shaping
  };
  const TState States[] = {
      {u"Wa", -30, 0, 0, false},
      {u"Wa", -30, 0, 0, true},
      {u"Wa", -31, 0, 0, false},
      {u"Wa", -30, 3, 0, false},
      {u"Wa", -30, 3, 0, true},
      {u"Wa", -30, 0, 0, false},
      {u"Wa", -30, 0, TA_RTLREADING, false},
      {u"aW", -30, 0, 0, false},
      {u"W\u05D0", -30, 0, 0, false},
      {u"W\u05D0", -30, 0, TA_RTLREADING, false},
      {u"a\u4E2D", -30, 0, 0, false},
      {u"a\u4E2D", -30, 0, 0, false},
      {u"a\u4E2E", -30, 0, 0, false},
      {u"Wa", -30, 0, 0, false},
  };
  auto Apply = [](TCanvas& C, const TState& S) {
    C.Font().SetHeight(S.Height);
    C.SetTextCharacterExtra(S.Extra);
    C.SetTextAlign(S.Align);
  };
  for (size_t k = 0; k < std::size(States); ++k) {
    SCOPED_TRACE(k);
    const TState& S = States[k];
    const std::u16string T = S.Text;
    Apply(canvas, S);
    const int64_t Before = TQLUniscribeGraphicInterface::ShapedItemCount();
    const TSize Got = gi.TextSizeBasic(canvas, T.data(), int32_t(T.size()), true, true);
    const int64_t Shaped = TQLUniscribeGraphicInterface::ShapedItemCount() - Before;
    EXPECT_EQ(canvas.GetTextCharacterExtra(), S.Extra);
    TBitmap fresh(10, 10);
    TCanvas& own = fresh.Canvas();
    own.Font().SetName("Liberation Serif");
    Apply(own, S);
    TQLUniscribeGraphicInterface ownGi;
    const TSize Want = ownGi.TextSizeBasic(own, T.data(), int32_t(T.size()), true, true);
    EXPECT_EQ(Got.cx, Want.cx);
    EXPECT_EQ(Got.cy, Want.cy);
    if (S.Again) { EXPECT_EQ(Shaped, 0); }
    if (!S.Again) { EXPECT_GT(Shaped, 0); }
  }
}

}  // namespace

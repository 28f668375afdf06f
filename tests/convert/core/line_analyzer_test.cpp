// The text document's line analyzer on hand-made text elements, and the text document
// filled from a document whose pages yield text elements ("Page n" headings, ranges, an
// element list that survives a second request).
#include <gtest/gtest.h>

#include "convert/core/framework/kvmTextDocument.h"

using namespace vellumo;
using namespace vellumo::kvconv;

namespace {

// A run of text at (X, baseline Y) in Arial of Size points, each character Adv wide;
// Gaps[i] adds room before character i.
std::unique_ptr<TkvTextElement> TextRun(const std::u16string& Text, double X, double Y,
                                        int32_t Size, double Adv, std::vector<double> Gaps = {}) {
  auto E = std::make_unique<TkvTextElement>();
  E->Text = Text;
  E->Font = std::make_unique<TkvFont>();
  E->Font->Name = "Arial";
  E->Font->Size = Size;
  const double H = Size;
  double Cx = X;
  for (size_t K = 0; K < Text.size(); ++K) {
    if (K < Gaps.size()) Cx += Gaps[K];
    E->CharBoundingRect.emplace_back(Cx, Y - H, Adv, H);
    Cx += Adv;
  }
  E->BoundingRect = std::make_unique<TkVRectF>(X, Y - H, Cx - X, H);
  return E;
}

std::vector<std::u16string> Analyze(const std::vector<std::unique_ptr<TkvTextElement>>& Els) {
  std::vector<const TkvTextElement*> In;
  for (const auto& E : Els) In.push_back(E.get());
  std::vector<std::u16string> Out;
  textdoc::TkvLineAnalyzer(In, Out);
  return Out;
}

TEST(LineAnalyzer, TwoWordsOnOneBaselineAreOneLine) {
  const double Sp = textdoc::SpaceWidthOf(nullptr);
  std::vector<std::unique_ptr<TkvTextElement>> Els;
  // Given right to left, one space width apart.
  Els.push_back(TextRun(u"world", 100 + 5 * 6 + Sp, 100, 10, 6));
  Els.push_back(TextRun(u"Hello", 100, 100, 10, 6));
  EXPECT_EQ(Analyze(Els), std::vector<std::u16string>{u"Hello world"});
  // Far apart on one baseline (a table's columns): still one reading line.
  Els.push_back(TextRun(u"42", 400, 100, 10, 6));
  EXPECT_EQ(Analyze(Els), std::vector<std::u16string>{u"Hello world 42"});
}

TEST(LineAnalyzer, LinesInReadingOrder) {
  std::vector<std::unique_ptr<TkvTextElement>> Els;
  Els.push_back(TextRun(u"third", 50, 160, 10, 6));
  Els.push_back(TextRun(u"first", 50, 100, 10, 6));
  Els.push_back(TextRun(u"second", 50, 130, 10, 6));
  EXPECT_EQ(Analyze(Els), (std::vector<std::u16string>{u"first", u"second", u"third"}));
}

TEST(LineAnalyzer, SuperscriptFoldedIntoItsLine) {
  std::vector<std::unique_ptr<TkvTextElement>> Els;
  Els.push_back(TextRun(u"E=mc", 100, 200, 12, 7));
  // A small "2" just above the baseline, right after the word.
  Els.push_back(TextRun(u"2", 128, 195, 7, 4));
  Els.push_back(TextRun(u"next line", 100, 230, 12, 7));
  EXPECT_EQ(Analyze(Els), (std::vector<std::u16string>{u"E=mc2", u"next line"}));
}

TEST(LineAnalyzer, SpaceRestoredAtAGap) {
  const double Sp = textdoc::SpaceWidthOf(nullptr);
  std::vector<std::unique_ptr<TkvTextElement>> Els;
  // "ab" then a gap wider than a space before "cd", all in one element.
  Els.push_back(TextRun(u"abcd", 10, 50, 10, 6, {0, 0, Sp + 2, 0}));
  EXPECT_EQ(Analyze(Els), std::vector<std::u16string>{u"ab cd"});
  EXPECT_EQ(Els[0]->Text, u"abcd") << "the caller's element is not changed";
}

// A source whose one page yields a cached element list, as a PDF page does.
class TElementPage : public TkvBasePage {
 public:
  TkvPageSize GetPageSize() override { return {792, 612}; }
  void Draw(TCanvas&, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  const std::vector<TkvDocItem*>& GetPageElements() override { return FItems; }
  std::vector<std::unique_ptr<TkvTextElement>> Owned;
  std::vector<TkvDocItem*> FItems;
};

class TElementDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TElementDocument() {
    for (int P = 0; P < 3; ++P) {
      Pages[P].Owned.push_back(
          TextRun(u"Text of page " + std::u16string(1, u'1' + P), 10, 50, 10, 6));
      for (auto& E : Pages[P].Owned) Pages[P].FItems.push_back(E.get());
    }
  }
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvPage* GetPage(int32_t I) override { return I >= 1 && I <= 3 ? &Pages[I - 1] : nullptr; }
  int32_t GetPageCount() override { return 3; }
  void LoadFromFile(const std::string&, const std::string&) override {}
  void Assign(TkvBaseDocument&, const std::string&) override {}
  TElementPage Pages[3];
};
const TkvDocumentClassInfo TElementDocument::ClassInfo = {"TElementDocument", {ecOpen}, nullptr};

TEST(TextDocument, FromPagesOfTextElements) {
  TElementDocument Src;
  TkvTextDocument Out;
  Out.Assign(Src, "2-3");
  EXPECT_EQ(Out.Lines(), (std::vector<std::u16string>{u"Page 2", u"Text of page 2", u"Page 3",
                                                      u"Text of page 3"}));
  // The page's cached elements survive: the same page twice, and a second Assign.
  TkvTextDocument Again;
  Again.Assign(Src, "1,1");
  EXPECT_EQ(Again.Lines(), (std::vector<std::u16string>{u"Page 1", u"Text of page 1", u"Page 1",
                                                        u"Text of page 1"}));
  Again.Assign(Src, "1");
  EXPECT_EQ(Again.Lines(), (std::vector<std::u16string>{u"Page 1", u"Text of page 1"}));
  EXPECT_EQ(Src.Pages[0].Owned[0]->Text, u"Text of page 1");
  EXPECT_THROW(Out.Assign(Src, "4"), ExInvalidPageError);
}

}  // namespace

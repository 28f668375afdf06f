// Labels, sequences and page fields by their numbered extra properties: what each kind
// answers and refuses, and the numbers a document counts again when a sequence changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/model/items/QLLabels.h"
#include "tests/richtext/RTFLoadDoc.h"

namespace vellumo::rtf {
namespace {

using testing::TLoadDoc;

TEST(QLLabelProperties, NumberedIntegerPropertiesByKind) {
  struct TCase {
    const char* Kind;
    int32_t Prop, Value;
    bool Known;
    int32_t ReadBack;
  };
  const TCase Cases[] = {
      {"label", 200, 5, true, 1},  // protection: any non-zero is set
      {"label", 201, 1, true, 1},
      {"label", 202, -21, true, -21},
      {"label", 203, 120, true, 120},
      {"label", 204, taCenter, true, taCenter},
      {"label", 204, 7, false, 0},  // no such alignment
      {"label", 300, 4, false, 0},  // sequences only
      {"label", 600, 2, false, 0},  // page fields only
      {"seq", 300, 4, true, 4},
      {"seq", 301, 9, true, 1},
      {"seq", 302, 0x80 | qlseqUpperRoman, true, qlseqUpperRoman},  // seven bits
      {"seq", 203, 40, true, 40},  // a sequence is a label
      {"seq", 600, 2, false, 0},
      {"page", 600, qlpntDecimalDash, true, qlpntDecimalDash},
      {"page", 600, 99, false, qlpntDefault},
      {"page", 200, 1, true, 1},
      {"page", 300, 1, false, 0},
  };
  for (const TCase& C : Cases) {
    std::unique_ptr<TQLLabelItemInfo> Item;
    if (std::string(C.Kind) == "label") Item = std::make_unique<TQLLabelItemInfo>();
    if (std::string(C.Kind) == "seq") Item = std::make_unique<TQLSeqItemInfo>();
    if (std::string(C.Kind) == "page") Item = std::make_unique<TQLPageNumberItemInfo>();
    EXPECT_EQ(Item->SetExtraIntPropertyEx(C.Prop, C.Value), C.Known) << C.Kind << " " << C.Prop;
    int32_t V = 0;
    const bool Readable = Item->GetExtraIntPropertyEx(C.Prop, V);
    if (C.Known || Readable) { EXPECT_EQ(V, C.ReadBack) << C.Kind << " " << C.Prop; }
  }
  TQLLabelItemInfo L;
  L.SetExtraIntPropertyEx(200, 1);
  L.SetExtraIntPropertyEx(203, 80);
  L.SetExtraIntPropertyEx(204, taRightJustify);
  L.SetExtraIntPropertyEx(202, 3);
  EXPECT_TRUE(L.ProtectTextStyleNo);
  EXPECT_FALSE(L.GetBoolValue(qlbpSwitchToAssStyleNo));  // a protected label keeps its style
  // A copy takes the label's own settings.
  TQLLabelItemInfo Copy;
  Copy.Assign(L);
  EXPECT_TRUE(Copy.ProtectTextStyleNo);
  EXPECT_EQ(Copy.MinWidth, 80);
  EXPECT_EQ(Copy.Alignment, taRightJustify);
  EXPECT_EQ(Copy.Cursor, 3);
}

TEST(QLLabelProperties, StringProperties) {
  TQLLabelItemInfo L;
  EXPECT_TRUE(L.SetExtraStrPropertyEx(200, u"caption"));
  EXPECT_EQ(L.Text, u"caption");
  std::u16string V;
  EXPECT_TRUE(L.GetExtraStrPropertyEx(200, V));
  EXPECT_EQ(V, u"caption");
  EXPECT_FALSE(L.SetExtraStrPropertyEx(300, u"x"));
  // The named string properties still answer by number.
  EXPECT_TRUE(L.SetExtraStrPropertyEx(qlespHint, u"tip"));
  EXPECT_EQ(L.Hint, u"tip");

  TQLSeqItemInfo S(u"Figure", qlseqDecimal, 0, 1, false);
  S.CalcDisplayString();
  // A sequence shows its counter: its text can be read but not set.
  EXPECT_FALSE(S.SetExtraStrPropertyEx(200, u"forced"));
  EXPECT_TRUE(S.GetExtraStrPropertyEx(200, V));
  EXPECT_EQ(V, S.Text);
  EXPECT_TRUE(S.SetExtraStrPropertyEx(300, u"Table"));
  EXPECT_EQ(S.SeqName, u"Table");
  EXPECT_TRUE(S.SetExtraStrPropertyEx(301, u"(%s)"));
  EXPECT_TRUE(S.GetExtraStrPropertyEx(301, V));
  EXPECT_EQ(V, u"(%s)");
}

// Through the document a change of start, restart or name counts the sequences again from
// the changed one, and a change of number type or format string gives it its new text.
TEST(QLLabelProperties, DocumentCountsSequencesAgain) {
  TLoadDoc D;
  for (int i = 0; i < 3; ++i) {
    D.AddNLATag("x", 0, 0, u"");
    D.AddItem(u"", std::make_unique<TQLSeqItemInfo>(u"fig", qlseqDecimal, 0, 1, false));
  }
  std::vector<int32_t> Seqs;
  for (int32_t i = 0; i < D.ItemCount(); ++i)
    if (dynamic_cast<TQLSeqItemInfo*>(D.GetItem(i))) Seqs.push_back(i);
  ASSERT_EQ(Seqs.size(), 3u);
  auto Texts = [&] {
    std::vector<std::u16string> R;
    for (int32_t i : Seqs) R.push_back(static_cast<TQLSeqItemInfo*>(D.GetItem(i))->Text);
    return R;
  };
  using V = std::vector<std::u16string>;
  ASSERT_EQ(Texts(), (V{u"1", u"2", u"3"}));
  EXPECT_TRUE(D.SetItemExtraIntPropertyEx(Seqs[1], 300, 5));
  EXPECT_EQ(Texts(), (V{u"1", u"2", u"3"}));  // the start counts only with a restart
  EXPECT_TRUE(D.SetItemExtraIntPropertyEx(Seqs[1], 301, 1));
  EXPECT_EQ(Texts(), (V{u"1", u"5", u"6"}));
  EXPECT_TRUE(D.SetItemExtraStrPropertyEx(Seqs[0], 300, u"Table"));
  EXPECT_EQ(Texts(), (V{u"1", u"5", u"6"}));
  EXPECT_TRUE(D.SetItemExtraIntPropertyEx(Seqs[1], 301, 0));
  EXPECT_EQ(Texts(), (V{u"1", u"1", u"2"}));
  EXPECT_TRUE(D.SetItemExtraStrPropertyEx(Seqs[1], 300, u"TABLE"));  // names ignore case
  EXPECT_EQ(Texts(), (V{u"1", u"2", u"1"}));
  EXPECT_TRUE(D.SetItemExtraIntPropertyEx(Seqs[1], 302, qlseqUpperRoman));
  EXPECT_EQ(Texts(), (V{u"1", u"II", u"1"}));
  EXPECT_TRUE(D.SetItemExtraStrPropertyEx(Seqs[1], 301, u"(%s)"));
  EXPECT_EQ(Texts(), (V{u"1", u"(II)", u"1"}));
  // Items outside the document, and properties an item lacks, are refused.
  int32_t Value = 0;
  std::u16string S;
  EXPECT_FALSE(D.SetItemExtraIntPropertyEx(-1, 300, 1));
  EXPECT_FALSE(D.SetItemExtraIntPropertyEx(D.ItemCount(), 300, 1));
  EXPECT_FALSE(D.GetItemExtraIntPropertyEx(D.ItemCount(), 300, Value));
  EXPECT_FALSE(D.SetItemExtraStrPropertyEx(D.ItemCount(), 300, u"x"));
  EXPECT_FALSE(D.GetItemExtraStrPropertyEx(-5, 300, S));
  EXPECT_FALSE(D.SetItemExtraIntPropertyEx(0, 300, 1));  // a text item
  EXPECT_TRUE(D.GetItemExtraIntPropertyEx(Seqs[2], 300, Value));
  EXPECT_EQ(Value, 1);
}

}  // namespace
}  // namespace vellumo::rtf

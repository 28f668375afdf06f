// The row setters (vertical alignment, page break before, keep together): each change of a
// table inserted in an editor's document is one undo step that undo and redo take back and
// forth; a value the row has already records nothing; a table outside an editor changes
// without records; a row outside the table is refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/edit/QLEditQLData.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

class TEditDoc : public TQLEditQLData {
 public:
  TQLStyle* GetQLStyle() override { return &Style; }
  TQLRTFReaderProperties* GetRTFReadProperties() override { return &Props; }
  TQLStyle Style;
  TQLRTFReaderProperties Props;
};

std::string Rows(const TQLTableItemInfo& T) {
  std::string S;
  for (int32_t r = 0; r < T.GetRowCount(); ++r) {
    const TQLTableRow& R = *T.Rows()[r];
    S += std::to_string(R.VAlign) + (R.PageBreakBefore ? "p" : "-") + (R.KeepTogether ? "k" : "-") +
         " ";
  }
  return S;
}

}  // namespace

TEST(TableRowSetters, EachChangeIsOneUndoStep) {
  struct Case {
    const char* Name;
    std::function<void(TQLTableItemInfo&)> Set;
    std::string After;
  } Cases[] = {
      {"vertical alignment", [](TQLTableItemInfo& T) { T.SetRowVAlign(qlcBottom, 1); },
       "0-- " + std::to_string(qlcBottom) + "-- 0-- "},
      {"page break before", [](TQLTableItemInfo& T) { T.SetRowPageBreakBefore(true, 2); },
       "0-- 0-- 0p- "},
      {"keep together", [](TQLTableItemInfo& T) { T.SetRowKeepTogether(true, 0); },
       "0-k 0-- 0-- "},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEditDoc D;
    auto T = std::make_unique<TQLTableItemInfo>(3, 2, &D);
    T->Inserting(&D);
    for (int32_t r = 0; r < 3; ++r) T->Rows()[r]->VAlign = TQLCellVAlign(0);
    const std::string Before = Rows(*T);
    ASSERT_EQ(Before, "0-- 0-- 0-- ");
    C.Set(*T);
    EXPECT_EQ(Rows(*T), C.After);
    EXPECT_EQ(D.UndoList.UndoCount(), 1);
    EXPECT_EQ(D.UndoList.LastKind(), qlutTable);
    // The same value again records nothing.
    C.Set(*T);
    EXPECT_EQ(D.UndoList.UndoCount(), 1);
    ASSERT_TRUE(D.Undo());
    EXPECT_EQ(Rows(*T), Before);
    ASSERT_TRUE(D.Redo());
    EXPECT_EQ(Rows(*T), C.After);
  }
}

TEST(TableRowSetters, OutsideAnEditorAndOutsideTheRows) {
  TEditDoc D;
  TQLTableItemInfo T(2, 1, &D);  // not inserted: nothing is recorded
  T.SetRowKeepTogether(true, 1);
  T.SetRowPageBreakBefore(true, 0);
  EXPECT_TRUE(T.Rows()[1]->KeepTogether);
  EXPECT_TRUE(T.Rows()[0]->PageBreakBefore);
  EXPECT_EQ(D.UndoList.UndoCount(), 0);
  for (int32_t Row : {-1, 2})
    EXPECT_THROW(T.SetRowVAlign(qlcMiddle, Row), EQuilletError) << Row;
  // An undo record of a table that is gone changes nothing.
  {
    auto Gone = std::make_unique<TQLTableItemInfo>(1, 1, &D);
    Gone->Inserting(&D);
    Gone->SetRowKeepTogether(true, 0);
  }
  EXPECT_TRUE(D.Undo());
  EXPECT_TRUE(D.Redo());
}

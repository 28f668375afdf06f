// The table item type is registered from program start-up: a program that reads documents
// by item type numbers makes tables without starting the table module itself.
#include <gtest/gtest.h>

#include <memory>

#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/tables/QLTable.h"

using namespace vellumo::rtf;

namespace {

TEST(TableStartUp, TablesAreMadeByTheirTypeNumberFromTheStart) {
  // No call of the module's start-up here.
  std::unique_ptr<TCustomQLItemInfo> Item = QLCreateItemByStyleNo(qlsTable);
  auto* T = dynamic_cast<TQLTableItemInfo*>(Item.get());
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->StyleNo, qlsTable);
  EXPECT_EQ(T->GetRowCount(), 1);
  EXPECT_EQ(T->GetColCount(), 1);
}

}  // namespace

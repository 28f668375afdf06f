// Form fields bound to named data fields: links find their field only while the data set is
// open, write only through the edit state, hear only their own field's changes, and survive
// the data set or the data source going first.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "convert/viewer/core/kvFieldDataLink.h"

using namespace vellumo::kvconv;

TEST(FieldDataLink, FieldMappingKeepsOneLinkPerName) {
  TkvDataSource Source;
  TkvFieldLinks Links;
  TkvFieldDataLink* A = Links.FieldMapping("name", &Source);
  EXPECT_EQ(Links.FieldMapping("name", &Source), A);
  EXPECT_NE(Links.FieldMapping("city", &Source), A);
  EXPECT_EQ(Links.Count(), 2u);
  EXPECT_EQ(A->DataSource(), &Source);
  EXPECT_EQ(A->Field(), nullptr) << "no data field named yet";
}

// When a link has its field: the data set open, a name set, the field present (any case).
TEST(FieldDataLink, TheFieldIsFoundOnlyWhenOpenNamedAndPresent) {
  struct Case {
    bool Open;
    const char* Name;
    bool Bound;
  };
  const Case Cases[] = {
      {true, "CUSTOMER", true}, {true, "customer", true}, {false, "CUSTOMER", false},
      {true, "", false},        {true, "OTHER", false},
  };
  for (const Case& C : Cases) {
    TkvDataSet Set;
    Set.AddField("Customer", "Ada");
    TkvDataSource Source;
    Source.SetDataSet(&Set);
    TkvFieldDataLink Link;
    Link.SetDataSource(&Source);
    Link.SetDataFieldName(C.Name);
    if (C.Open) Set.Open();
    EXPECT_EQ(Link.Field() != nullptr, C.Bound) << C.Name << " open " << C.Open;
    if (C.Bound) { EXPECT_EQ(Link.Field()->AsString(), "Ada"); }
    Set.Close();
    EXPECT_EQ(Link.Field(), nullptr) << "closing unbinds";
  }
}

// Edit succeeds only for a writable link over a writable field of an open data set; the
// field is written only in edit state; Post keeps and Cancel brings back the value.
TEST(FieldDataLink, EditPostAndCancel) {
  struct Case {
    bool LinkReadOnly, FieldReadOnly, Open, Editing;
  };
  const Case Cases[] = {
      {false, false, true, true},
      {true, false, true, false},
      {false, true, true, false},
      {false, false, false, false},
  };
  for (const Case& C : Cases) {
    TkvDataSet Set;
    TkvDataField* F = Set.AddField("N", "old", C.FieldReadOnly);
    TkvDataSource Source;
    Source.SetDataSet(&Set);
    TkvFieldDataLink Link;
    Link.SetDataSource(&Source);
    Link.SetDataFieldName("N");
    Link.ReadOnly = C.LinkReadOnly;
    int EditingChanges = 0;
    Link.OnEditingChange = [&] { ++EditingChanges; };
    if (C.Open) Set.Open();
    EXPECT_EQ(Link.Edit(), C.Editing);
    EXPECT_EQ(Set.Editing(), C.Editing);
    EXPECT_EQ(EditingChanges, C.Editing ? 1 : 0);
    EXPECT_EQ(F->SetAsString("new"), C.Editing) << "writing needs the edit state";
    EXPECT_EQ(F->AsString(), C.Editing ? "new" : "old");
  }
  TkvDataSet Set;
  TkvDataField* F = Set.AddField("N", "old");
  Set.Open();
  ASSERT_TRUE(Set.Edit());
  F->SetAsString("new");
  Set.Cancel();
  EXPECT_EQ(F->AsString(), "old");
  ASSERT_TRUE(Set.Edit());
  F->SetAsString("new");
  Set.Post();
  EXPECT_EQ(F->AsString(), "new");
  EXPECT_FALSE(F->SetAsString("later")) << "posted: no longer in edit state";
}

// A change of one field reaches only the links of that field; a whole-record change (a
// cancel, or controls enabled again) reaches every link; disabled controls hear nothing.
TEST(FieldDataLink, ChangesReachTheLinksOfTheirField) {
  TkvDataSet Set;
  TkvDataField* A = Set.AddField("A");
  Set.AddField("B");
  TkvDataSource Source;
  Source.SetDataSet(&Set);
  TkvFieldDataLink LA, LB;
  for (auto* L : {&LA, &LB}) L->SetDataSource(&Source);
  LA.SetDataFieldName("A");
  LB.SetDataFieldName("B");
  Set.Open();
  int Da = 0, Db = 0;
  LA.OnDataChange = [&] { ++Da; };
  LB.OnDataChange = [&] { ++Db; };
  ASSERT_TRUE(LA.Edit());
  A->SetAsString("1");
  EXPECT_EQ(Da, 1);
  EXPECT_EQ(Db, 0);
  A->SetAsString("1");
  EXPECT_EQ(Da, 1) << "the same value changes nothing";
  Set.DisableControls();
  A->SetAsString("2");
  EXPECT_EQ(Da, 1);
  Set.EnableControls();
  EXPECT_EQ(Da, 2);
  EXPECT_EQ(Db, 1);
  Set.Cancel();
  EXPECT_EQ(A->AsString(), "");
  EXPECT_EQ(Da, 3);
  EXPECT_EQ(Db, 2);

  // Modified data is handed over once.
  int Updates = 0;
  LA.OnUpdateData = [&] { ++Updates; };
  LA.Modified(true);
  LA.UpdateData();
  LA.UpdateData();
  EXPECT_EQ(Updates, 1);
}

// Whichever goes first, the others forget it.
TEST(FieldDataLink, DataSetOrSourceMayGoFirst) {
  {
    auto Set = std::make_unique<TkvDataSet>();
    Set->AddField("A", "x");
    TkvDataSource Source;
    Source.SetDataSet(Set.get());
    TkvFieldDataLink Link;
    Link.SetDataSource(&Source);
    Link.SetDataFieldName("A");
    Set->Open();
    ASSERT_NE(Link.Field(), nullptr);
    Set.reset();
    EXPECT_EQ(Source.DataSet(), nullptr);
    EXPECT_EQ(Link.Field(), nullptr);
    EXPECT_FALSE(Link.Edit());
  }
  {
    TkvDataSet Set;
    Set.AddField("A", "x");
    Set.Open();
    auto Source = std::make_unique<TkvDataSource>();
    Source->SetDataSet(&Set);
    auto Link = std::make_unique<TkvFieldDataLink>();
    Link->SetDataSource(Source.get());
    Link->SetDataFieldName("A");
    ASSERT_NE(Link->Field(), nullptr);
    Source.reset();
    EXPECT_EQ(Link->DataSource(), nullptr);
    EXPECT_EQ(Link->Field(), nullptr);
    Link.reset();
    ASSERT_TRUE(Set.Edit());
    EXPECT_TRUE(Set.FindField("a")->SetAsString("y")) << "no link left to tell";
  }
}

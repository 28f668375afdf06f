// Multi-part draw items: the base never splits, its parts list owns and checks its slices,
// resetting leaves no parts, and page lookups do not descend into a base item.
#include <gtest/gtest.h>

#include "richtext/model/documents/QLClasses.h"
#include "richtext/pages/QLMultiDrawItem.h"

namespace vellumo::rtf {
namespace {

// Counts its own destructions, so that ownership of the parts list shows.
struct CountedPart : TQLMultiDrawItemPart {
  // The counter is held by reference, so it must outlive the list that owns the part; the tests
  // declare it before the draw item for that reason.
  CountedPart(TQLDrawLineInfo* Owner, int& Destroyed) : TQLMultiDrawItemPart(Owner), D(Destroyed) {}
  ~CountedPart() override { ++D; }
  int& D;
};

TEST(MultiDrawItem, BaseAnswersAsAnOrdinaryDrawItem) {
  TQLMultiDrawItemInfo D;
  D.SetData(10, 20, 3, true);
  // The height of 5000 far exceeds the room of 100 offered below, so a refusal to split cannot
  // come from the item fitting.
  D.SetSize(100, 5000);
  TQLScreenAndDevice SaD;
  EXPECT_TRUE(D.IsSplittable());
  EXPECT_EQ(QLAsMultiDrawItem(&D), &D);
  EXPECT_FALSE(D.InitSplit(SaD, false));
  EXPECT_FALSE(D.CanSplitFirst(100, SaD, false, false, true, false));
  TQLFootnoteRefListPtr Notes;
  int32_t MaxHeight = 700;
  EXPECT_FALSE(D.SplitAt(100, SaD, true, Notes, MaxHeight, true, false));
  EXPECT_EQ(MaxHeight, 700);
  EXPECT_EQ(Notes, nullptr);
  EXPECT_EQ(D.FPartsList.Count(), 0);
  // An ordinary draw item is never taken for a multi-part one.
  TQLDrawLineInfo Plain;
  EXPECT_EQ(QLAsMultiDrawItem(&Plain), nullptr);
  EXPECT_EQ(QLAsMultiDrawItem(nullptr), nullptr);
}

TEST(MultiDrawItem, BaseGetPartNoDoesNotDescend) {
  TQLMultiDrawItemInfo D;
  // The starting values differ from the expected results, so the checks on Part and LocalCount
  // show that the call overwrites them even when it returns false.
  int32_t Part = 5, LocalPage = 7, LocalCount = 9;
  // This pointer only has to be non-null, to show that the call clears it; the test never reads
  // through it.
  TCustomPrintableQLData* Pt = reinterpret_cast<TCustomPrintableQLData*>(&D);
  EXPECT_FALSE(D.GetPartNo(nullptr, 0, 1, Part, LocalPage, LocalCount, Pt));
  EXPECT_EQ(Part, -1);
  EXPECT_EQ(LocalCount, 0);
  EXPECT_EQ(Pt, nullptr);
  EXPECT_EQ(D.GetLocalPageNoFor(nullptr, 0), 1);
  EXPECT_EQ(D.GetPrintableQLDataFor(nullptr), nullptr);
  TRect In{}, Out{};
  TPoint Origin{};
  EXPECT_FALSE(D.GetSubDocCoords(nullptr, 0, In, Out, Origin));
}

TEST(MultiDrawItem, ResetPagesFreesEveryPart) {
  int Destroyed = 0;
  TQLMultiDrawItemInfo D;
  for (int i = 0; i < 3; ++i) {
    auto* P = D.FPartsList.Add(std::make_unique<CountedPart>(&D, Destroyed));
    // Heights of 100, 200 and 300 tell the parts apart: the last must give 300 and index 1 must
    // give 200.
    P->Height = 100 * (i + 1);
  }
  EXPECT_EQ(D.FPartsList.Count(), 3);
  EXPECT_EQ(D.FPartsList.Last()->Height, 300);
  EXPECT_EQ(D.FPartsList[1]->GetImageHeight(), 200);
  EXPECT_EQ(D.FPartsList[0]->GetSoftPageBreakInfo(), -1);
  EXPECT_EQ(D.FPartsList[0]->FOwner, &D);
  TQLFootnoteRefListPtr Notes;
  int32_t Released = 0;
  D.ResetPages(Notes, Released, true);
  EXPECT_EQ(D.FPartsList.Count(), 0);
  // D is still alive here, so these three destructions come from ResetPages and not from the
  // destructor of D.
  EXPECT_EQ(Destroyed, 3);
  EXPECT_EQ(Released, 0);
}

TEST(MultiDrawItem, PartsListChecksIndexes) {
  int Destroyed = 0;
  TQLMultiDrawItemInfo D;
  D.FPartsList.Add(std::make_unique<CountedPart>(&D, Destroyed));
  // With one part only index 0 is valid: -1 lies before it, 1 is the first index past the end.
  for (int32_t Bad : {-1, 1, 100}) {
    EXPECT_THROW(D.FPartsList.GetItem(Bad), EQLListError) << Bad;
    EXPECT_THROW(D.FPartsList.Delete(Bad), EQLListError) << Bad;
    EXPECT_THROW(D.FPartsList.SetItem(Bad, nullptr), EQLListError) << Bad;
  }
  D.FPartsList.SetItem(0, std::make_unique<CountedPart>(&D, Destroyed));
  EXPECT_EQ(Destroyed, 1);  // the replaced slice is freed
  D.FPartsList.Delete(0);
  EXPECT_EQ(Destroyed, 2);
  // On an empty list Last gives null, where GetItem throws for a bad index.
  EXPECT_EQ(D.FPartsList.Last(), nullptr);
}

TEST(MultiDrawItem, FootnoteRefListFindsFromTheEnd) {
  TQLFootnoteRefList L;
  // Made-up addresses serve as identities only; a list that dereferenced or freed its entries
  // would fail here.
  auto* A = reinterpret_cast<TQLFootnotePtblQLData*>(0x1000);
  auto* B = reinterpret_cast<TQLFootnotePtblQLData*>(0x2000);
  L.Add(A);
  L.Add(B);
  EXPECT_EQ(L.IndexOf(B), 1);
  EXPECT_EQ(L.IndexOf(A), 0);
  // Removing the first entry moves B from index 1 to 0.
  L.Delete(0);
  EXPECT_FALSE(L.Contains(A));
  EXPECT_EQ(L.IndexOf(B), 0);
}

}  // namespace
}  // namespace vellumo::rtf

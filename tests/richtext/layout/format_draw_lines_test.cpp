// Draw items and their list: the saved form of every kind, hostile saved forms, the pending
// deletion used by partial reformatting, text of draw items, and fitting lines between
// floating objects.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <tuple>

#include "richtext/layout/format/QLDrawLines.h"
#include "richtext/model/documents/QLClasses.h"
#include "richtext/model/items/QLItem.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// Items the draw items refer to; the first is Unicode ("Hello" in UTF-16), the others 8-bit.
struct Items {
  // Owned keeps the item objects alive while List refers to them by plain pointer. The pointers
  // stay good when the vector grows, since only the unique_ptrs move.
  explicit Items(int N) {
    for (int i = 0; i < N; ++i) {
      Owned.push_back(std::make_unique<TQLTextItemInfo>());
      if (i == 0) {
        Owned.back()->ItemOptions.Include(qlioUnicode);
        // The explicit length of 10 is needed because every second byte is zero; without it the
        // string would end after "H".
        List.AddObject(std::string("H\0e\0l\0l\0o\0", 10), Owned.back().get());
      } else {
        List.AddObject("abcdefgh", Owned.back().get());
      }
    }
  }
  // Declared before List, so it is destroyed after it, and the list never outlives the objects it
  // refers to.
  std::vector<std::unique_ptr<TCustomQLItemInfo>> Owned;
  TQLItemList List;
};

// An item that keeps formatting of its own: the marker, then one Int32.
class TFormattedItem : public TQLTextItemInfo {
 public:
  // The marker -1 stands where the list would otherwise have the kind code of a draw item, which
  // is how the block is told apart.
  void SaveFormattingToStream(TStream& Stream) const override {
    const int32_t V[2] = {-1, Value};
    Stream.WriteBuffer(V, 8);
  }
  // Only the value is read: the marker has already been taken from the stream by the time this is
  // called, so reading 8 bytes here would run into whatever follows.
  void LoadFormattingFromStream(TStream& Stream) override { Stream.ReadBuffer(&Value, 4); }
  int32_t Value = 0;
};

// The numbers are spread out from Seed so that fields saved in the wrong order show up as
// differences. An odd Seed passes false for the new-line flag and an even one true.
std::unique_ptr<TQLDrawLineInfo> MakeKind(int Kind, int32_t ItemNo, int32_t Seed) {
  auto D = TQLDrawLineInfo::CreateOfKind(Kind);
  D->SetData(Seed, Seed + 1, ItemNo, Seed % 2 == 0);
  D->SetSize(Seed + 2, Seed + 3);
  D->Offs = 1;
  D->Length = 2;
  D->FromNewPara = true;
  D->SetTextWidth(Seed + 4);
  D->SetSpaceCount(-100);
  D->SetLeftNoExpandIndex(1);
  D->SetRightNoExpandIndex(2);
  D->SetExtraSpaceBelow(Seed + 5);
  D->SetExtraSpaceAbove(Seed + 6);
  // Only kind 4 is a TQLFloatingDrawLineInfo, so the cast is valid only under this condition.
  if (Kind == 4) {
    auto* F = static_cast<TQLFloatingDrawLineInfo*>(D.get());
    F->FloatLeft = 7, F->FloatTop = 8, F->FloatWidth = 9, F->FloatHeight = 10;
    F->FloatType = qldifRight;
  }
  return D;
}

// Reading leaves the position at the end, so a caller that wants to load from the same stream must
// set it back to 0.
std::vector<uint8_t> Bytes(TMemoryStream& S) {
  std::vector<uint8_t> B(static_cast<size_t>(S.GetSize()));
  S.SetPosition(0);
  S.ReadBuffer(B.data(), S.GetSize());
  return B;
}

// memcpy is used because At need not be aligned for an Int32. The four bytes from At on must lie
// inside B.
void PutInt(std::vector<uint8_t>& B, size_t At, int32_t V) { memcpy(&B[At], &V, 4); }

}  // namespace

TEST(DrawLinesStream, EveryKindKeepsItsSizeClassAndFields) {
  // The sizes are those of the saved body, indexed by kind. A 4-byte kind code goes before it, so
  // kind 4 takes 4 + 76 = 80 bytes.
  const int32_t Sizes[] = {32, 48, 52, 56, 76};
  for (int Kind = 0; Kind <= 4; ++Kind) {
    auto D = MakeKind(Kind, 0, 10 * Kind);
    TMemoryStream S;
    D->SaveToStream(S);
    ASSERT_EQ(S.GetSize(), 4 + Sizes[Kind]) << Kind;
    auto B = Bytes(S);
    EXPECT_EQ(B[0], Kind);
    // The flags stand at bytes 28 and 29 of the body, behind the Int32 fields. The seeds here are
    // all even, so the new-line flag is true for each kind.
    EXPECT_EQ(B[4 + 28], D->FromNewLine ? 0xFF : 0) << "true is saved as 255";
    EXPECT_EQ(B[4 + 29], 0xFF);
  }
}

TEST(DrawLinesStream, ListRoundTripRestoresClassesFieldsAndDrawItemNo) {
  Items It(3);
  TFormattedItem Table;
  Table.Value = 1234;
  It.List.AddObject("", &Table);  // item 3 keeps its own formatting
  TQLDrawLines L;
  // Items 0 (kinds 0 and 1), 1 (kind 2), 2 (kinds 3 and 4), 3 (kind 0, with its block).
  const int Kinds[] = {0, 1, 2, 3, 4, 0};
  const int ItemNos[] = {0, 0, 1, 2, 2, 3};
  // Item numbers may repeat but must not go down, or the loader would refuse the list. The seeds
  // 0, 3, 6 and so on make the new-line flag alternate.
  for (int i = 0; i < 6; ++i) L.Add(MakeKind(Kinds[i], ItemNos[i], 3 * i));
  TMemoryStream S;
  L.SaveToStream(S, It.List);
  auto B = Bytes(S);
  // The table's block and the end marker close the stream.
  ASSERT_GE(B.size(), 12u);
  int32_t Tail[3];
  memcpy(Tail, &B[B.size() - 12], 12);
  EXPECT_EQ(Tail[0], -1);
  EXPECT_EQ(Tail[1], 1234);
  EXPECT_EQ(Tail[2], -2);

  // The value is cleared so that 1234 can only come back from the stream.
  Table.Value = 0;
  TQLDrawLines R;
  S.SetPosition(0);
  R.LoadFromStream(S, It.List);
  ASSERT_EQ(R.Count(), 6);
  EXPECT_EQ(Table.Value, 1234);
  for (int i = 0; i < 6; ++i) {
    const TQLDrawLineInfo* A = L[i];
    const TQLDrawLineInfo* C = R[i];
    EXPECT_EQ(C->GetStreamKind(), Kinds[i]);
    EXPECT_EQ(std::tie(A->Left, A->Top, A->Width, A->Height, A->ItemNo, A->Offs, A->Length),
              std::tie(C->Left, C->Top, C->Width, C->Height, C->ItemNo, C->Offs, C->Length));
    EXPECT_EQ(std::tie(A->FromNewLine, A->FromNewPara, A->FloatingAboveUsed),
              std::tie(C->FromNewLine, C->FromNewPara, C->FloatingAboveUsed));
    EXPECT_EQ(A->GetTextWidth(), C->GetTextWidth());
    EXPECT_EQ(A->GetSpaceCount(), C->GetSpaceCount());
    EXPECT_EQ(A->GetRightNoExpandIndex(), C->GetRightNoExpandIndex());
    EXPECT_EQ(A->GetExtraSpaceBelow(), C->GetExtraSpaceBelow());
    EXPECT_EQ(A->GetExtraSpaceAbove(), C->GetExtraSpaceAbove());
    EXPECT_EQ(A->GetObjectLeft(), C->GetObjectLeft());
    EXPECT_EQ(A->GetObjectHeight(), C->GetObjectHeight());
  }
  EXPECT_EQ(static_cast<const TQLFloatingDrawLineInfo*>(R[4])->FloatType, qldifRight);
  // An item points at the first of its draw items: item 2 has draw items 3 and 4 and gets 3.
  EXPECT_EQ(It.List.GetItemObject(0)->DrawItemNo, 0);
  EXPECT_EQ(It.List.GetItemObject(1)->DrawItemNo, 2);
  EXPECT_EQ(It.List.GetItemObject(2)->DrawItemNo, 3);
  EXPECT_EQ(Table.DrawItemNo, 5);
  // Saved again, the bytes are the same.
  TMemoryStream S2;
  R.SaveToStream(S2, It.List);
  EXPECT_EQ(Bytes(S2), B);
}

TEST(DrawLinesStream, HostileStreamsAreRefusedAndLeaveNothingLoaded) {
  Items It(3);
  TQLDrawLines L;
  L.Add(MakeKind(0, 0, 0));
  L.Add(MakeKind(1, 1, 5));
  L.Add(MakeKind(4, 2, 9));
  TMemoryStream S;
  L.SaveToStream(S, It.List);
  const auto Good = Bytes(S);
  // The count takes 4 bytes and the first draw item, of kind 0, takes 4 + 32. The second therefore
  // starts at 40 and, being of kind 1, ends at 92, so a cut at 50 falls inside it.
  const size_t Second = 4 + 36;  // the kind code of the second draw item
  // The item number is the fifth Int32 of the body, at 40 + 4 + 16 = 60. The third draw item's
  // number lies 52 bytes further on, one kind code and one body of 48.
  const size_t SecondItemNo = Second + 4 + 16;
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Spoil;
  } Cases[] = {
      {"empty", [](auto& B) { B.clear(); }},
      {"cut inside a draw item", [](auto& B) { B.resize(50); }},
      {"cut before the end marker", [](auto& B) { B.resize(B.size() > 4 ? B.size() - 4 : 0); }},
      {"count beyond the bytes left", [](auto& B) { PutInt(B, 0, 1000000); }},
      {"negative count", [](auto& B) { PutInt(B, 0, -5); }},
      {"kind 7", [&](auto& B) { PutInt(B, Second, 7); }},
      {"item number beyond the items", [&](auto& B) { PutInt(B, SecondItemNo, 3); }},
      {"item number going back", [&](auto& B) { PutInt(B, SecondItemNo + 52, 0); }},
      {"negative item number", [&](auto& B) { PutInt(B, SecondItemNo, -1); }},
      {"leading -1 block",
       [](auto& B) {
         // The block stands directly behind the count, before any draw item, so there is no item
         // whose formatting it could be.
         B.insert(B.begin() + 4, {0xFF, 0xFF, 0xFF, 0xFF});
       }},
      {"wrong end marker", [](auto& B) { PutInt(B, B.size() - 4, 9); }},
      {"count below the draw items", [](auto& B) { PutInt(B, 0, 2); }},
  };
  for (const auto& C : Cases) {
    auto B = Good;
    C.Spoil(B);
    TMemoryStream Bad(B);
    TQLDrawLines R;
    R.Add(MakeKind(0, 0, 1));  // a previous formatting that must not survive
    // 99 is a value no load would give here, so the -1 expected below shows that the failed load
    // itself reset the items.
    for (int i = 0; i < 3; ++i) It.List.GetItemObject(i)->DrawItemNo = 99;
    EXPECT_THROW(R.LoadFromStream(Bad, It.List), EQLDrawLinesError) << C.Name;
    EXPECT_EQ(R.Count(), 0) << C.Name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(It.List.GetItemObject(i)->DrawItemNo, -1) << C.Name;
  }
  // The unspoilt stream still loads.
  TMemoryStream Ok(Good);
  TQLDrawLines R;
  R.LoadFromStream(Ok, It.List);
  EXPECT_EQ(R.Count(), 3);
}

TEST(DrawLines, MarkForDeleteRefillsSlotsAndDeletesTheRest) {
  auto Make = [](int N) {
    auto L = std::make_unique<TQLDrawLines>();
    // Left is the original index, which lets the checks below tell which draw items survived.
    for (int i = 0; i < N; ++i) L->Add(TQLDrawLineInfo::CreateEx(i, 0, 1, 1, i, false));
    return L;
  };
  auto L = Make(8);
  // The marked slots stay in the list and in its count, but are null until refilled or removed.
  L->MarkForDelete(3, 5);
  EXPECT_EQ(L->GetItem(4), nullptr);
  // Each insert lands on the first pending slot and fills it instead of pushing the rest along, so
  // the count stays 8 and the pending block shrinks to nothing.
  for (int i = 3; i <= 5; ++i) L->Insert(i, TQLDrawLineInfo::CreateEx(100 + i, 0, 1, 1, i, false));
  EXPECT_EQ(L->Count(), 8);
  EXPECT_EQ(L->DeletedCount(), 0);
  EXPECT_EQ(L->GetItem(5)->Left, 105);
  L->Insert(8, TQLDrawLineInfo::CreateEx(0, 0, 1, 1, 7, false));  // a plain insert again
  EXPECT_EQ(L->Count(), 9);

  L = Make(8);
  L->MarkForDelete(3, 5);
  L->Insert(3, TQLDrawLineInfo::CreateEx(7, 0, 1, 1, 3, false));
  // Slots 4 and 5 are still pending here, and an insert at 6, behind them, is refused.
  EXPECT_THROW(L->Insert(6, TQLDrawLineInfo::CreateEx(0, 0, 1, 1, 3, false)), EQLDrawLinesError);
  // The two unfilled slots go, 8 - 2 = 6, and the draw item that was at 6 moves down to 4.
  L->DeleteMarked();
  ASSERT_EQ(L->Count(), 6);
  EXPECT_EQ(L->GetItem(3)->Left, 7);
  EXPECT_EQ(L->GetItem(4)->Left, 6);

  // Deleting the slot before a pending block joins it.
  L = Make(6);
  L->MarkForDelete(3, 4);
  L->Delete(2);
  EXPECT_EQ(L->StartDeletedIndex(), 2);
  EXPECT_EQ(L->DeletedCount(), 3);
  // The pending block is now 2 to 4. Slot 5 lies just behind it and cannot be deleted while the
  // block is pending; it is the one that ends up at index 2.
  EXPECT_THROW(L->Delete(5), EQLDrawLinesError);
  L->DeleteMarked();
  ASSERT_EQ(L->Count(), 3);
  EXPECT_EQ(L->GetItem(2)->Left, 5);
}

TEST(DrawLines, StringsAreCutToTheDrawItemAndTheText) {
  Items It(2);
  TQLDrawLines L;
  auto U = TQLDrawLineInfo::CreateEx(0, 0, 1, 1, 0, true);
  // Offs is one-based and, like Length, counts characters and not bytes, so this covers bytes 2 to
  // 7 of the text.
  U->Offs = 2, U->Length = 3;  // "ell" of a Unicode item
  L.Add(std::move(U));
  auto A = TQLDrawLineInfo::CreateEx(0, 0, 1, 1, 1, false);
  A->Offs = 7, A->Length = 10;  // a length beyond the text of "abcdefgh"
  L.Add(std::move(A));
  EXPECT_EQ(L.GetString(0, It.List), std::string("e\0l\0l\0", 6));
  EXPECT_EQ(L.GetRightString(0, It.List, 2), std::string("l\0l\0", 4));
  EXPECT_EQ(L.GetSubString(0, It.List, 2, 50), std::string("l\0l\0", 4));
  EXPECT_EQ(L.GetSubString(0, It.List, 3, 1), std::string("l\0", 2));
  EXPECT_EQ(L.GetString(1, It.List), "gh");
  EXPECT_EQ(L.GetSubString(1, It.List, 2, 1), "h");
  EXPECT_EQ(L.GetSubString(1, It.List, 5, 1), "");
  // Position 0 lies before the first character but still uses up one of the two asked for, so only
  // "g" is left.
  EXPECT_EQ(L.GetSubString(1, It.List, 0, 2), "g");
}

namespace {

// FloatingAboveUsed is set because the backward search for floats ends at a draw item without it,
// which would hide the floats added earlier.
std::unique_ptr<TQLFloatingDrawLineInfo> Float(TQLDItemFloatingType T, int32_t X, int32_t Y,
                                               int32_t W, int32_t H) {
  auto F = std::make_unique<TQLFloatingDrawLineInfo>();
  F->FloatLeft = X, F->FloatTop = Y, F->FloatWidth = W, F->FloatHeight = H;
  F->FloatType = T;
  F->FromNewLine = true;
  F->FloatingAboveUsed = true;
  return F;
}

}  // namespace

TEST(FloatingDrawItems, LinesAreFittedBesideOrBelowFloats) {
  TQLDrawLines Owner;
  Owner.Add(Float(qldifLeft, 0, 0, 100, 50));     // 0..100 x 0..50
  Owner.Add(Float(qldifRight, 400, 0, 100, 20));  // 400..500 x 0..20
  // A float still counts on its bottom line, so the right one ends at 21 and the left one at 51.
  // Beside both, 400 - 100 = 300 pixels are free: a minimum of 350 moves the line to 21, where 400
  // are free, and 450 moves it to 51, where all 500 are.
  struct Case {
    const char* Name;
    int32_t MinWidth, Y;
    bool ClearLeft, ClearRight, IgnoreLeft;
    int32_t WantLeft, WantWidth, WantY;
  } Cases[] = {
      {"beside both", 100, 10, false, false, false, 100, 300, 10},
      {"right float over", 100, 30, false, false, false, 100, 400, 30},
      {"too narrow beside both: below the right float", 350, 10, false, false, false, 100, 400, 21},
      {"too narrow beside the left float: just below it", 450, 30, false, false, false, 0, 500, 51},
      {"clear left", 10, 10, true, false, false, 0, 500, 51},
      {"clear left, float ignored", 10, 10, true, false, true, 100, 300, 10},
      {"clear right", 10, 10, false, true, false, 100, 400, 21},
      {"below everything", 10, 60, false, false, false, 0, 500, 60},
  };
  for (const auto& C : Cases) {
    // The result must be the same whether or not floats may be dropped from the list, which is
    // filled afresh for each run.
    for (bool AllowDelete : {false, true}) {
      TQLFloatingDrawItems List, Ignore;
      List.FillFloatingCrossingY(C.Y, Owner.Count(), Owner);
      ASSERT_EQ(List.Count(), C.Y <= 51 ? (C.Y <= 21 ? 2 : 1) : 0) << C.Name;
      // The range ends before index 1, so only the left float is ignored.
      if (C.IgnoreLeft) Ignore.FillFloatingCrossingY(0, 1, Owner);
      int32_t Width = 500, Left = 0, Y = C.Y;
      TQLFloatingDrawItems::AdjustLineSize(&List, 0, C.MinWidth, &Ignore, C.ClearRight, C.ClearLeft,
                                           AllowDelete, Width, Left, Y, 500);
      EXPECT_EQ(Left, C.WantLeft) << C.Name;
      EXPECT_EQ(Width, C.WantWidth) << C.Name;
      EXPECT_EQ(Y, C.WantY) << C.Name;
    }
  }
  // A null list changes nothing; its bottom is 0.
  int32_t Width = 7, Left = 3, Y = 5;
  TQLFloatingDrawItems::AdjustLineSize(nullptr, 0, 10, nullptr, true, true, true, Width, Left, Y,
                                       500);
  EXPECT_EQ(std::tie(Width, Left, Y), std::make_tuple(7, 3, 5));
  EXPECT_EQ(TQLFloatingDrawItems::GetFloatBottom(nullptr), 0);
}

TEST(FloatingDrawItems, FloatsAtTheEndOfTheRangeStillEndTheSearch) {
  TQLDrawLines Owner;
  // Top plus height would pass the Int32 range, so the bottom has to be held at INT32_MAX. Beside
  // the float only 400 pixels are free, fewer than the 450 asked for, so the line must go below
  // it.
  Owner.Add(Float(qldifLeft, 0, INT32_MAX - 5, 100, 1000));
  TQLFloatingDrawItems List;
  List.FillFloatingCrossingY(0, 1, Owner);
  int32_t Width = 500, Left = 0, Y = 0;
  TQLFloatingDrawItems::AdjustLineSize(&List, 0, 450, nullptr, false, false, false, Width, Left, Y,
                                       500);
  EXPECT_EQ(Y, INT32_MAX);
  EXPECT_EQ(Width, 500);
}

TEST(DrawLines, FloatSearchStopsAtALineNoFloatReaches) {
  TQLDrawLines L;
  L.Add(Float(qldifLeft, 0, 0, 10, 100));                      // 0: bottom 100
  auto Line = TQLDrawLineInfo::CreateEx(0, 0, 5, 5, 0, true);  // 1: no float reaches it
  L.Add(std::move(Line));
  L.Add(Float(qldifLeft, 0, 10, 10, 50));                  // 2: bottom 60
  L.Add(Float(qldifRight, 0, 10, 10, 5));                  // 3: bottom 15
  L.Add(TQLDrawLineInfo::CreateEx(0, 40, 5, 5, 0, true));  // 4: top 40
  // Without this the search would end at the very line it starts from.
  L.GetItem(4)->FloatingAboveUsed = true;
  EXPECT_EQ(L.FindFirstFloatingAboveDrawItem(4, 0, 0, false), 2);
  EXPECT_EQ(L.FindFirstFloatingAboveDrawItem(4, 0, 10, true), 2);
  // Floats 2 and 3 end at 60 and 15, above 70.
  EXPECT_EQ(L.FindFirstFloatingAboveDrawItem(4, 0, 70, true), -1) << "item 0 lies beyond the stop";
  // The second argument is the lowest index looked at, so float 2 is left out.
  EXPECT_EQ(L.FindFirstFloatingAboveDrawItem(4, 3, 10, true), 3);
  TQLIntegerList R;
  R.Add(42);
  // Float 3 has its bottom at 15 and still counts at 16. The indices found go in front of what the
  // list already holds, in ascending order.
  L.AssignFloatingCrossingY(16, 4, R);
  ASSERT_EQ(R.Count(), 3);
  EXPECT_EQ(R[0], 2);
  EXPECT_EQ(R[1], 3);
  EXPECT_EQ(R[2], 42);
}

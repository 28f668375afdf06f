// The integer and colour lists (operations, binary form, damaged counts), the owning list and
// the memory stream.
#include <gtest/gtest.h>

#include <vector>

#include "richtext/model/documents/QLClasses.h"

using namespace vellumo;
using namespace vellumo::rtf;

TEST(QLClassesTest, IntegerListOperations) {
  TQLIntegerList empty;
  // With no entries, nothing can contradict either question, so both are expected to answer true.
  EXPECT_TRUE(empty.AreAllEqualTo(5));
  EXPECT_TRUE(empty.IsIdentityMap());
  TQLIntegerList l;
  l.Add(4);
  l.Add(9);
  l.Add(4);
  // The result is the index of the first equal entry: 4 is found at 0, not at 2, and nothing is
  // appended. The missing 7 goes to the end, at index 3.
  EXPECT_EQ(l.AddUnique(4), 0);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.AddUnique(7), 3);
  EXPECT_THROW(l.GetItem(4), EQLListError);
  EXPECT_THROW(l.GetItem(-1), EQLListError);
  l.Sort();
  EXPECT_EQ(l.Items(), (std::vector<int32_t>{4, 4, 7, 9}));
  TQLIntegerList map(3, 0);
  TQLIntegerList perm;
  perm.Add(2);
  perm.Add(0);
  perm.Add(1);
  // Each value of perm is an index into map and receives the position it was found at: map[2] = 0,
  // map[0] = 1, map[1] = 2. The map must already be long enough.
  perm.FillReverseMap(map);
  EXPECT_EQ(map.Items(), (std::vector<int32_t>{1, 2, 0}));
  TQLIntegerList bad;
  bad.Add(5);
  EXPECT_THROW(bad.FillReverseMap(map), EQLListError);  // value 5 outside the map
  TQLColorList colors;
  colors.AddUnique(clNone);
  colors.AddUnique(0x0000FF);
  colors.AddUnique(0x0000FF);
  // clNone is not stored, and the repeated red is stored once.
  EXPECT_EQ(colors.Count(), 1);
}

TEST(QLClassesTest, BinaryForm) {
  TQLIntegerList l;
  l.Add(5);
  l.Add(-1);
  l.Add(7);
  TMemoryStream s;
  l.SaveToStream(s);
  // A little-endian 32-bit count comes first, then each entry in the same form; -1 is four 0xFF
  // bytes.
  std::vector<uint8_t> expected = {3, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0};
  EXPECT_EQ(s.Bytes(), expected);
  s.SetPosition(0);
  TQLIntegerList back;
  back.LoadFromStream(s);
  EXPECT_EQ(back.Items(), l.Items());
}

TEST(QLClassesTest, DamagedCountsAreBoundedByTheStream) {
  // A count of two thousand million with three entries behind it: an error after the three,
  // without reserving memory for the count.
  std::vector<uint8_t> data = {0x00, 0x94, 0x35, 0x77, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  TMemoryStream s(data);
  TQLIntegerList l;
  EXPECT_THROW(l.LoadFromStream(s), EReadError);
  // Entries read before the failure stay in the list.
  EXPECT_EQ(l.Items(), (std::vector<int32_t>{1, 2, 3}));
  TMemoryStream negative(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_THROW(l.LoadFromStream(negative), EReadError);
  // Two bytes cannot hold even the four-byte count.
  TMemoryStream cut(std::vector<uint8_t>{1, 0});
  EXPECT_THROW(l.LoadFromStream(cut), EReadError);
}

TEST(QLClassesTest, OwningListHandsObjectsBack) {
  struct Tracked {
    int Value;
    int* Alive;
    Tracked(int V, int* A) : Value(V), Alive(A) { ++*Alive; }
    ~Tracked() { --*Alive; }
  };
  int alive = 0;
  {
    TQLList<Tracked> list;
    for (int v : {10, 20, 30, 40}) list.Add(std::make_unique<Tracked>(v, &alive));
    list.Delete(0);
    EXPECT_EQ(alive, 3);
    // Delete destroys the object, while this call passes ownership to the caller, so the number
    // alive stays at 3.
    std::unique_ptr<Tracked> kept = list.DeleteAsPointer(0);
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(kept->Value, 20);
    auto cmp = [](const Tracked& t, int key) { return t.Value - key; };
    // Only 30 and 40 are left, so 40 is at index 1; 35 lies between them and matches neither.
    EXPECT_EQ(list.Find(40, cmp), 1);
    EXPECT_EQ(list.Find(35, cmp), -1);
    EXPECT_THROW(list.Delete(5), EQLListError);
  }
  EXPECT_EQ(alive, 0);
}

TEST(QLClassesTest, MemoryStreamGrowsInSteps) {
  TQLMemoryStream m;
  const uint8_t one = 7;
  EXPECT_EQ(m.Write(&one, 1), 1);
  EXPECT_EQ(m.GetSize(), 1);
  // A one-byte write reserves 256 KiB while the size stays 1; SetSize then trims the capacity to
  // the exact size.
  EXPECT_EQ(m.Capacity(), 262144);
  m.SetSize(1);
  EXPECT_EQ(m.Capacity(), 1);
  uint8_t back = 0;
  // A negative position is accepted as it is. Reads and writes there transfer nothing and do not
  // move it.
  EXPECT_EQ(m.Seek(-5, soBeginning), -5);
  EXPECT_EQ(m.Read(&back, 1), 0);
  EXPECT_EQ(m.Write(&one, 1), 0);
  EXPECT_EQ(m.GetPosition(), -5);
  m.Seek(100, soBeginning);
  m.SetSize(10);
  // Resizing pulls a position beyond the new end, here 100, back to that end.
  EXPECT_EQ(m.GetPosition(), 10);
  m.Seek(0, soBeginning);
  EXPECT_EQ(m.Read(&back, 1), 1);
  EXPECT_EQ(back, 7);
  // A size of 4 GiB is refused before anything changes, so the ten bytes remain.
  EXPECT_THROW(m.SetSize(int64_t{1} << 32), EStreamError);
  EXPECT_EQ(m.GetSize(), 10);
  TMemoryStream src;
  src.WriteString("hello");
  m.LoadFromStream(src);
  TMemoryStream out;
  m.SaveToStream(out);
  EXPECT_EQ(out.DataString(), "hello");
}

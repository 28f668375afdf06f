// The document's pictures of metafile records: a record's picture is known again by the
// record's bytes alone (tag and both ranges, every byte, not only those the hash samples),
// from the second time it is noted; a picture noted once costs no copy, and the bytes held
// stay within the bound.
#include <gtest/gtest.h>

#include <vector>

#include "export/kvRecordPictures.h"

namespace vellumo::kvexport {
namespace {

std::vector<uint8_t> Pattern(size_t N, uint8_t Seed) {
  std::vector<uint8_t> V(N);
  for (size_t I = 0; I < N; ++I) V[I] = uint8_t(I * 31 + Seed);
  return V;
}

TEST(RecordPictures, ARecordIsKnownByAllItsBytesFromItsSecondSighting) {
  const std::vector<uint8_t> Head = Pattern(40, 1), Bits = Pattern(100000, 2);
  TkvRecordPictures P;
  const auto Key =
      TkvRecordPictures::MakeKey(81, Head.data(), Head.size(), Bits.data(), Bits.size());
  EXPECT_EQ(P.Find(Key), -1);
  EXPECT_FALSE(P.Remember(Key, 7));  // first sighting: only counted
  EXPECT_EQ(P.Find(Key), -1);
  EXPECT_EQ(P.BytesHeld(), 0u);
  EXPECT_TRUE(P.Remember(Key, 7));
  EXPECT_EQ(P.Find(Key), 7);
  EXPECT_GE(P.BytesHeld(), Head.size() + Bits.size());
  EXPECT_LE(P.BytesHeld(), Head.size() + Bits.size() + 256);
  // A resource that can no longer serve is replaced by the next one the record became; the
  // bytes are not kept twice.
  const size_t Held = P.BytesHeld();
  EXPECT_TRUE(P.Remember(Key, 12));
  EXPECT_EQ(P.Find(Key), 12);
  EXPECT_EQ(P.BytesHeld(), Held);
  EXPECT_EQ(P.Kept(), 1u);
  EXPECT_TRUE(P.Remember(Key, 7));
  // A copy of the bytes elsewhere is the same record.
  const std::vector<uint8_t> Head2 = Head, Bits2 = Bits;
  EXPECT_EQ(P.Find(TkvRecordPictures::MakeKey(81, Head2.data(), Head2.size(), Bits2.data(),
                                              Bits2.size())),
            7);

  // Records that differ anywhere are other pictures: in a byte the hash does not sample,
  // in the tag, in where the ranges part, in their length.
  struct TCase {
    const char* What;
    uint32_t Tag;
    std::vector<uint8_t> A, B;
  };
  std::vector<uint8_t> Unsampled = Bits;
  Unsampled[50001] ^= 1;
  std::vector<uint8_t> Longer = Bits;
  Longer.push_back(0);
  std::vector<uint8_t> Moved(Head.begin(), Head.end() - 4), MovedBits(Head.end() - 4, Head.end());
  MovedBits.insert(MovedBits.end(), Bits.begin(), Bits.end());
  const TCase Cases[] = {
      {"unsampled byte", 81, Head, Unsampled},
      {"tag", 76, Head, Bits},
      {"ranges part elsewhere", 81, Moved, MovedBits},
      {"longer", 81, Head, Longer},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const auto K =
        TkvRecordPictures::MakeKey(C.Tag, C.A.data(), C.A.size(), C.B.data(), C.B.size());
    EXPECT_EQ(P.Find(K), -1);
  }
  P.Clear();
  EXPECT_EQ(P.Find(Key), -1);
  EXPECT_EQ(P.BytesHeld(), 0u);
}

TEST(RecordPictures, KeysAreHeldWithinTheBound) {
  TkvRecordPictures P(250000);
  std::vector<std::vector<uint8_t>> Records;
  for (uint8_t I = 0; I < 4; ++I) Records.push_back(Pattern(100000, I));
  for (int Round = 0; Round < 2; ++Round)
    for (size_t I = 0; I < Records.size(); ++I)
      P.Remember(TkvRecordPictures::MakeKey(1, Records[I].data(), Records[I].size()), int32_t(I));
  // Two fit; the others go the way of a picture never seen.
  EXPECT_EQ(P.Kept(), 2u);
  EXPECT_LE(P.BytesHeld(), 250000u);
  EXPECT_EQ(P.Find(TkvRecordPictures::MakeKey(1, Records[0].data(), Records[0].size())), 0);
  EXPECT_EQ(P.Find(TkvRecordPictures::MakeKey(1, Records[3].data(), Records[3].size())), -1);
  // Many small records: what each entry costs counts too.
  TkvRecordPictures Small(250000);
  for (int Round = 0; Round < 2; ++Round)
    for (uint32_t I = 0; I < 20000; ++I)
      Small.Remember(TkvRecordPictures::MakeKey(2, reinterpret_cast<const uint8_t*>(&I), 4), 1);
  EXPECT_LE(Small.BytesHeld(), 250000u);
  EXPECT_LT(Small.Kept(), 250000u / 100);
}

// A key kept at its first sighting (a picture converted once, whatever follows) is found at
// once, takes a new index when kept again, and the bound holds as for the others.
TEST(RecordPictures, AKeyKeptAtItsFirstSightingIsFoundAtOnceWithinTheBound) {
  TkvRecordPictures P(250000);
  std::vector<std::vector<uint8_t>> Records;
  for (uint8_t I = 0; I < 4; ++I) Records.push_back(Pattern(100000, I));
  auto Key = [&](size_t I) {
    return TkvRecordPictures::MakeKey(3, Records[I].data(), Records[I].size());
  };
  for (size_t I = 0; I < Records.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(P.Keep(Key(I), int32_t(I)), I < 2);
    EXPECT_EQ(P.Find(Key(I)), I < 2 ? int32_t(I) : -1);
  }
  const size_t Held = P.BytesHeld();
  EXPECT_TRUE(P.Keep(Key(0), 9));
  EXPECT_EQ(P.Find(Key(0)), 9);
  EXPECT_EQ(P.BytesHeld(), Held);
  EXPECT_EQ(P.Kept(), 2u);
  EXPECT_LE(P.BytesHeld(), 250000u);
  EXPECT_FALSE(P.Keep(Key(1), -1));
  EXPECT_EQ(P.Find(Key(1)), 1);
}

}  // namespace
}  // namespace vellumo::kvexport

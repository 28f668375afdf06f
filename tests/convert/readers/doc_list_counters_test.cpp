// List numbers of Word binary documents: overrides of one list number on together, level by
// level, so that a heading of the second chapter under another override reads "2.1"; a level
// an override restarts counts for that override alone; lower levels start again under a
// new upper number.
#include <gtest/gtest.h>

#include "convert/readers/doc/kvDOCLists.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {
namespace {

// A list of two decimal levels, "1." and "1.1", and the overrides given (Ilfo 1, 2, ...).
TkvDOCLists Outline(std::vector<TkvLFO> AOverrides) {
  TkvDOCLists L;
  TkvLSTF D;
  D.Lsid = 77;
  TkvLVL Top, Sub;
  Top.Nfc = Sub.Nfc = 0;
  Top.Text = std::u16string{char16_t(0), u'.'};
  Sub.Text = std::u16string{char16_t(0), u'.', char16_t(1)};
  D.Levels = {Top, Sub};
  L.Definitions.push_back(D);
  L.Overrides = std::move(AOverrides);
  return L;
}

TEST(DocListCounters, OverridesOfOneListShareCountersUnlessTheyRestartALevel) {
  TkvLFO Plain;
  Plain.Lsid = 77;
  TkvLFO Restart = Plain;
  Restart.StartAt[1] = 5;
  // Chapters in override 1, sections in override 2 (same list), a restarted level in 3.
  TkvDOCLists L = Outline({Plain, Plain, Restart});
  const struct {
    int32_t Ilfo, Ilvl;
    const char* Want;
  } Steps[] = {
      {1, 0, "1."},  {2, 1, "1.1"}, {2, 1, "1.2"}, {1, 0, "2."},
      {2, 1, "2.1"},  // the chapter's number crosses overrides; the section starts again
      {3, 1, "2.5"},  // a restarted level counts on its own from its start
      {3, 1, "2.6"}, {2, 1, "2.2"}, {2, 0, "3."},  {1, 1, "3.1"},
  };
  for (const auto& S : Steps) EXPECT_EQ(WideToUtf8(L.NextNumber(S.Ilfo, S.Ilvl)), S.Want);
}

}  // namespace
}  // namespace vellumo::kvconv

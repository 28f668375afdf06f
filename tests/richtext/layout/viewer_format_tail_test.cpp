// FormatTail: text appended to a formatted viewer gets its lines without the rest of the
// document being made again (the earlier lines are the very same draw items), and the lines
// are those a full formatting gives, also when the new text continues the last paragraph.
// With qloScrollToEnd the viewer then shows the end of its document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {
namespace {

std::string Lines(TQuilletQLData& D) {
  std::string S;
  for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
    const TQLDrawLineInfo& L = *D.DrawItems[i];
    S += std::to_string(L.ItemNo) + "@" + std::to_string(L.Left) + "," + std::to_string(L.Top) +
         "+" + std::to_string(L.Width) + " ";
  }
  return S + "h" + std::to_string(D.DocumentHeight);
}

const std::u16string kWords =
    u"Words enough to fill more than one line of the narrow window, so that the paragraph "
    u"wraps over several lines.";

void Start(TQuillet& Q, TQLStyle& Style) {
  Q.CreateWnd();
  Q.SetClientSize(200, 150);
  Q.SetStyle(&Style);
  for (int i = 0; i < 3; ++i) Q.Data().AddNL(kWords, 0, 0);
  Q.Format();
}

void Append(TQuillet& Q, bool ContinueLast) {
  Q.Data().AddNL(u" and the last paragraph goes on", 0, ContinueLast ? -1 : 0);
  Q.Data().AddNL(kWords, 0, 0);
  Q.Data().AddNL(kWords, 1, 0);
}

TEST(ViewerFormatTail, AppendedTextGetsTheLinesOfAFullFormatting) {
  for (bool ContinueLast : {false, true}) {
    SCOPED_TRACE(ContinueLast ? "continuing the last paragraph" : "new paragraphs");
    TQLStyle Style;
    TQuillet Tail, Full;
    Start(Tail, Style);
    Start(Full, Style);
    const TQLDrawLineInfo* First = Tail.Data().DrawItems[0];
    const int32_t Before = Tail.Data().DrawItems.Count();
    ASSERT_GT(Before, 3);
    Append(Tail, ContinueLast);
    Append(Full, ContinueLast);
    Tail.FormatTail();
    Full.Format();
    EXPECT_EQ(Lines(Tail.Data()), Lines(Full.Data()));
    EXPECT_GT(Tail.Data().DrawItems.Count(), Before);
    // The first paragraph was not made again.
    EXPECT_EQ(Tail.Data().DrawItems[0], First);
    EXPECT_EQ(Tail.Data().LastItemFormatted, Tail.Data().ItemCount() - 1);
    // Nothing new: nothing to do.
    const std::string Now = Lines(Tail.Data());
    Tail.FormatTail();
    EXPECT_EQ(Lines(Tail.Data()), Now);
  }
}

TEST(ViewerFormatTail, TheViewerFollowsTheEnd) {
  TQLStyle Style;
  TQuillet Q;
  Start(Q, Style);
  ASSERT_TRUE(Q.Options.Has(qloScrollToEnd));
  Append(Q, false);
  for (int i = 0; i < 10; ++i) Q.Data().AddNL(kWords, 0, 0);
  Q.FormatTail();
  ASSERT_GT(Q.Data().DocumentHeight, 2 * Q.ClientHeight());
  EXPECT_GE(Q.Data().GetVOffs() + Q.ClientHeight() + Q.GetVSmallStep(), Q.Data().DocumentHeight);
  Q.Options.Exclude(qloScrollToEnd);
  Q.ScrollTo(0);
  Q.Data().AddNL(kWords, 0, 0);
  Q.FormatTail();
  EXPECT_EQ(Q.Data().GetVOffs(), 0);
}

}  // namespace
}  // namespace vellumo::rtf

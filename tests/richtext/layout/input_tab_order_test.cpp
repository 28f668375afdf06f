// The viewer in its form's tab order: the controls of its document's control items (those in
// table cells too) with their windowed children, and the viewer between them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/layout/SelectionDocs.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::layouttests;

namespace {

TQLWindowControl* AddControl(TCustomQLData& D, std::unique_ptr<TQLWindowControl> Control) {
  Control->Width = 40;
  Control->Height = 20;
  TQLWindowControl* Result = Control.get();
  auto Item = std::make_unique<TQLControlItemInfo>(std::move(Control), qlvaBaseline);
  Item->ParaNo = -1;
  D.AddItem(u"", std::move(Item));
  return Result;
}

// "before", a table whose second cell holds a button C, then a button B, a panel P holding an
// edit E, and a label L (no window of its own).
struct TControlsViewer {
  TControlsViewer()
      : V("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0 before\\par"
          "\\trowd\\cellx2000\\cellx4000\\intbl alpha\\cell beta\\cell\\row"
          "\\pard after\\par}") {
    auto& D = V.D();
    TQLTableItemInfo* Table = nullptr;
    for (int32_t i = 0; i < D.ItemCount() && !Table; ++i)
      Table = dynamic_cast<TQLTableItemInfo*>(D.GetItem(i));
    C = AddControl(*Table->GetCell(0, 1), std::make_unique<TQLWindowControl>(qlckButton));
    B = AddControl(D, std::make_unique<TQLWindowControl>(qlckButton));
    auto Panel = std::make_unique<TQLWindowControl>(qlckPanel);
    E = &Panel->AddChild(std::make_unique<TQLWindowControl>(qlckEdit));
    P = AddControl(D, std::move(Panel));
    L = AddControl(D, std::make_unique<TQLWindowControl>(qlckGraphic));
    V.Q.Format();
  }
  TRTFViewer V;
  TQLWindowControl *C, *B, *P, *E, *L;
};

}  // namespace

TEST(TabOrder, TheViewerStandsBetweenItsControls) {
  TControlsViewer T;
  const void* Q = &T.V.Q;
  const int Other = 0;  // a control of the form before the viewer
  using TList = std::vector<const void*>;
  struct Case {
    TQLTabNavigationType Navigation;
    TList Before, Want;
    const char* What;
  } Cases[] = {
      {qltnTab, {&Other, Q}, {&Other, Q, Q, T.C, Q, T.B, Q, T.P, T.E, Q},
       "the viewer before each item control down to the third entry, and at the end"},
      {qltnCtrlTab, {Q}, {Q, T.C, Q, T.B, Q, T.P, T.E, Q}, "the viewer first in the form"},
      {qltnNone, {&Other, Q}, {&Other, Q, T.C, T.B, T.P, T.E}, "no tab navigation: as listed"},
      {qltnTab, {}, {T.C, T.B, Q, T.P, T.E, Q}, "an empty list: the first two entries stay"},
  };
  for (const Case& K : Cases) {
    T.V.Q.Data().TabNavigation = K.Navigation;
    TList List = K.Before;
    T.V.Q.GetTabOrderList(List);
    EXPECT_EQ(List, K.Want) << K.What;
  }
}

TEST(TabOrder, ADocumentWithoutControlsAddsOnlyTheViewer) {
  TRTFViewer V("{\\rtf1\\ansi plain\\par}");
  const void* Q = &V.Q;
  std::vector<const void*> One{Q};
  V.Q.GetTabOrderList(One);
  EXPECT_EQ(One, (std::vector<const void*>{Q}));
  const int Other = 0;
  std::vector<const void*> Two{&Other, Q};
  V.Q.GetTabOrderList(Two);
  EXPECT_EQ(Two, (std::vector<const void*>{&Other, Q, Q}));
}

// The viewer's mouse and window input without a display, through its offline window: drag
// threshold, triple clicks, hyperlink hover and click, deferred jumps, auto-scrolling and
// checkpoint events while scrolling.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "richtext/layout/input/QLItemMouse.h"
#include "richtext/layout/select/QLClipboard.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/items/QLItem.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {
namespace {

// The two hyperlinks use separate styles, so a case can change the protection of one and leave the
// other as it is.
constexpr int32_t kJump1 = 4, kJump2 = 5;  // the default sheet's hyperlink text styles

// A formatted viewer 300 x 200: a hyperlink, plain text, a second hyperlink, then Lines
// more lines of plain text (a tall document scrolls).
struct TFixture {
  // The window, its size and the style sheet are set up before the content, and Format comes last,
  // because At and EdgeOf look up draw items that formatting creates. A case that adds items has
  // to format again before it asks for their points.
  explicit TFixture(int Lines = 0) {
    Q.CreateWnd();
    Q.SetClientSize(300, 200);
    Q.SetStyle(&Style);
    Q.Data().AddNL(u"first link", kJump1, 0);
    Q.Data().AddNL(u"plain text", 0, 0);
    Q.Data().AddNL(u"second link", kJump2, 0);
    for (int i = 0; i < Lines; ++i) Q.Data().AddNL(u"more text", 0, 0);
    Q.Format();
    // The handler captures this, so a fixture has to stay at the address where it was built.
    Q.OnJump = [this](TCustomQuillet&, int32_t id) { Jumps.push_back(id); };
  }
  TQLOfflineWindow& W() { return Q.OfflineWindow(); }
  // The client point in the middle of item ItemNo's first draw item.
  TPoint At(int32_t ItemNo) {
    // A wrapped item has several draw items, and the first one found gives the point. It is
    // converted from document to client coordinates, so the result holds for the scroll position
    // at the time of the call.
    TQuilletQLData& D = Q.Data();
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
      if (D.DrawItems[i]->ItemNo == ItemNo) {
        const TQLDrawLineInfo& Di = *D.DrawItems[i];
        return Q.DocumentToClient(TPoint{Di.Left + Di.Width / 2, Di.Top + Di.Height / 2});
      }
    // ADD_FAILURE records the failure but does not leave the function, so a point still has to be
    // returned.
    ADD_FAILURE() << "no draw item for item " << ItemNo;
    return TPoint{};
  }
  // The press carries the left button in its shift state and the release does not, as the button
  // is already up by then.
  void Click(TPoint Down, TPoint Up) {
    Q.MouseDown(mbLeft, ssLeft, Down.X, Down.Y);
    Q.MouseUp(mbLeft, 0, Up.X, Up.Y);
  }
  // Declared before Q, which keeps its address, so that the viewer is destroyed first.
  TQLStyle Style;
  TQuillet Q;
  std::vector<int32_t> Jumps;
};

// An item that takes the keyboard focus.
struct TFocusItem : TQLTabItemInfo {
  // Answers one property itself and passes the others on, so the item otherwise behaves like its
  // base class.
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override {
    return Prop == qlbpAllowsFocus || TQLTabItemInfo::GetBoolValueEx(Prop, Style);
  }
};

// An item-mouse handler that takes the mouse over one item and records what it heard.
struct TRecordingItemMouse : IQLItemMouse {
  // The constructor installs the handler and the destructor sets it back to null, not to an
  // earlier one. Two of these must therefore not overlap in lifetime.
  explicit TRecordingItemMouse(int32_t Taken) : TakenItem(Taken) { QLSetItemMouse(this); }
  ~TRecordingItemMouse() override { QLSetItemMouse(nullptr); }
  bool MouseMove(TCustomQLItemInfo&, TCustomQLData&, int32_t ItemNo, TShiftState, int32_t X,
                 int32_t Y) override {
    // Each entry ends with a space, so a case can compare the whole order of events as one string.
    Log += "move" + std::to_string(ItemNo) + " ";
    Last = TPoint{X, Y};
    // Returning true claims the event for the item; other items are recorded but leave the mouse
    // to the viewer.
    return ItemNo == TakenItem;
  }
  bool MouseDown(TCustomQLItemInfo&, TCustomQLData&, int32_t ItemNo, TMouseButton, TShiftState,
                 int32_t X, int32_t Y) override {
    Log += "down" + std::to_string(ItemNo) + " ";
    Last = TPoint{X, Y};
    return ItemNo == TakenItem;
  }
  bool MouseUp(TCustomQLItemInfo&, TCustomQLData&, int32_t ItemNo, TMouseButton, TShiftState,
               int32_t, int32_t) override {
    Log += "up" + std::to_string(ItemNo) + " ";
    return ItemNo == TakenItem;
  }
  void MouseLeave(TCustomQLItemInfo&) override { Log += "leave "; }
  int32_t TakenItem;
  std::string Log;
  TPoint Last{};
};

// A clipboard that keeps the formats it was given, in order.
struct TRecordingClipboard : TQLClipboard {
  bool Open() override { return true; }
  void Clear() override { Formats.clear(); }
  void SetData(TQLClipboardFormat F, const std::string& Bytes) override {
    Formats.push_back(F);
    // Unicode text is decoded for comparison; for the other formats the kind alone is kept. Clear
    // empties the list of formats but leaves the decoded text.
    if (F == qlcfUnicodeText) Unicode = QLRawToUnicodeString(Bytes);
  }
  void SetImage(TGraphic&) override { Formats.push_back(qlcfImage); }
  void Close() override {}
  std::vector<TQLClipboardFormat> Formats;
  std::u16string Unicode;
};

// The client point at the left or right end of item ItemNo's first draw item.
TPoint EdgeOf(TFixture& F, int32_t ItemNo, bool Right) {
  // The height comes from At, the middle of the line, and just X is replaced by the edge.
  TPoint P = F.At(ItemNo);
  TQuilletQLData& D = F.Q.Data();
  for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
    if (D.DrawItems[i]->ItemNo == ItemNo) {
      const TQLDrawLineInfo& Di = *D.DrawItems[i];
      // Left + Width - 1 is the last pixel inside the draw item, so a caller that wants to be past
      // the text adds 1. The Y given to the conversion does not matter, as X alone is used.
      P.X = F.Q.DocumentToClient(TPoint{Right ? Di.Left + Di.Width - 1 : Di.Left, 0}).X;
      break;
    }
  return P;
}

struct TCase {
  const char* Name;
  int Lines;  // plain lines after the three items
  // Receives a fixture that was built for this case, so it may change styles, options and content
  // freely.
  std::function<void(TFixture&)> Run;
};

const TCase kCases[] = {
    {"a drag starts only after half the drag threshold", 0,
     [](TFixture& F) {
       for (int32_t Threshold : {4, 5}) {
         F.W().DragThreshold = TPoint{Threshold, Threshold};
         // Half is rounded up: a threshold of 4 gives 2 and a threshold of 5 gives 3. Both values
         // are needed, as an even one alone would not show the rounding.
         const int32_t Half = (Threshold + 1) / 2;
         const int DragsBefore = F.W().Drags;
         // The state of a press that may become a drag is set directly, with (50, 50) as the point
         // from which the distance is measured.
         F.Q.Data().State.Include(qlstStartingDragDrop);
         F.Q.Data().SetClickCoords(50, 50);
         F.Q.MouseMove(ssLeft, 50 + Half - 1, 50);
         // The second move goes up instead of sideways, so the distance is tested in both axes and
         // in a negative direction.
         F.Q.MouseMove(ssLeft, 50, 50 - (Half - 1));
         // Runs the queue before counting, as a drag posted too early would otherwise go
         // unnoticed.
         F.W().ProcessPosted();
         EXPECT_EQ(F.W().Drags, DragsBefore) << Threshold;
         F.Q.MouseMove(ssLeft, 50, 50 + Half);
         // The drag loop starts from the posted message, never inside the mouse move.
         EXPECT_EQ(F.W().Drags, DragsBefore) << Threshold;
         EXPECT_EQ(F.W().ProcessPosted(), 1);
         EXPECT_EQ(F.W().Drags, DragsBefore + 1) << Threshold;
         // Copying is the one effect offered to the drop target.
         EXPECT_EQ(F.W().LastOkEffects, DROPEFFECT_COPY);
         EXPECT_FALSE(F.Q.Data().State.Has(qlstStartingDragDrop));
       }
       // Dragging disallowed: the drag message does nothing.
       F.Q.Options.Include(qloDisallowDrag);
       const int Drags = F.W().Drags;
       F.Q.PostedMessage(WM_QLSTARTDRAG, nullptr);
       EXPECT_EQ(F.W().Drags, Drags);
     }},
    {"a click within the double-click time after a double click is a triple click", 0,
     [](TFixture& F) {
       int Triples = 0;
       F.Q.OnTripleClick = [&](TCustomQuillet&) { ++Triples; };
       F.W().DoubleClickTime = 500;
       F.Q.LButtonDblClkMessage(1000);
       // The gap is 1500 - 1000 = 500, exactly the double-click time, which still counts as a
       // triple click.
       EXPECT_TRUE(F.Q.LButtonDownMessage(1500));  // swallowed: no mouse-down
       EXPECT_EQ(Triples, 0);                      // deferred
       F.W().ProcessPosted();
       EXPECT_EQ(Triples, 1);
       // Only once: the next press is an ordinary one.
       EXPECT_FALSE(F.Q.LButtonDownMessage(1600));
       F.Q.LButtonDblClkMessage(2000);
       // Here the gap is 2501 - 2000 = 501, one more than the limit, so the press is an ordinary
       // one.
       EXPECT_FALSE(F.Q.LButtonDownMessage(2501));
       // A plain press clears the double click.
       F.Q.LButtonDblClkMessage(3000);
       EXPECT_FALSE(F.Q.LButtonDownMessage(3000 + 600));
       EXPECT_FALSE(F.Q.LButtonDownMessage(3000 + 610));
       F.W().ProcessPosted();
       EXPECT_EQ(Triples, 1);
       // Message times that wrap around still measure the gap.
       F.Q.LButtonDblClkMessage(0xFFFFFF00u);
       // In unsigned 32-bit arithmetic 0x40 - 0xFFFFFF00 is 0x140, or 320, which is within the
       // limit of 500. Comparing the times themselves would put the press before the double click.
       EXPECT_TRUE(F.Q.LButtonDownMessage(0x40u));
     }},
    {"press and release on different hyperlinks fire no jump; the same one jumps later", 0,
     [](TFixture& F) {
       F.Click(F.At(0), F.At(2));
       F.Click(F.At(0), F.At(1));
       F.W().ProcessPosted();
       EXPECT_TRUE(F.Jumps.empty());
       F.Click(F.At(2), F.At(2));
       // The jump is posted: OnJump runs only after the current message.
       EXPECT_TRUE(F.Jumps.empty());
       // The queue was emptied after the first two clicks, so this one message belongs to the
       // third click.
       EXPECT_EQ(F.W().PostedCount(), 1u);
       F.W().ProcessPosted();
       ASSERT_EQ(F.Jumps.size(), 1u);
       // A jump's number is the item's JumpID added to the document's FirstJumpNo.
       // GetJumpPointItemNo goes the other way, from the number back to the item.
       EXPECT_EQ(F.Jumps[0], F.Q.Data().FirstJumpNo + F.Q.Data().GetItem(2)->JumpID);
       EXPECT_EQ(F.Q.Data().GetJumpPointItemNo(F.Jumps[0]), 2);
       // The right button never jumps.
       F.Q.MouseDown(mbRight, ssRight, F.At(0).X, F.At(0).Y);
       F.Q.MouseUp(mbRight, 0, F.At(0).X, F.At(0).Y);
       F.W().ProcessPosted();
       EXPECT_EQ(F.Jumps.size(), 1u);
       // The release of the right button opens the context menu instead of following the
       // hyperlink.
       EXPECT_EQ(F.W().ContextMenus, 1);
     }},
    {"a jump posted for a viewer destroyed since does nothing", 0,
     [](TFixture& F) {
       // The window is declared outside the inner block, so its queue outlives the viewer that
       // posted to it.
       TQLOfflineWindow Shared;
       bool Jumped = false;
       {
         TQuillet V;
         V.SetWindowServices(&Shared);
         V.OnJump = [&](TCustomQuillet&, int32_t) { Jumped = true; };
         V.Data().DoJump(3);
       }
       // The message is still in the queue and is taken out, which makes the count 1, but it no
       // longer reaches the handler.
       EXPECT_EQ(Shared.ProcessPosted(), 1);
       EXPECT_FALSE(Jumped);
       (void)F;
     }},
    {"hovering a hyperlink sets its cursor and reports its number once", 0,
     [](TFixture& F) {
       std::vector<int32_t> Moves;
       F.Q.OnQLMouseMove = [&](TCustomQuillet&, int32_t id) { Moves.push_back(id); };
       const TPoint L = F.At(0), P = F.At(1);
       F.Q.MouseMove(0, L.X, L.Y);
       EXPECT_EQ(F.W().Cursor, F.Style.TextStyles()[kJump1].JumpCursor);
       EXPECT_TRUE(F.Q.Data().State.Has(qlstDrawHover));
       // One pixel further on the same hyperlink must not be reported again; the count of 2 below
       // depends on it.
       F.Q.MouseMove(0, L.X + 1, L.Y);
       F.Q.MouseMove(0, P.X, P.Y);
       EXPECT_EQ(F.W().Cursor, F.Q.Cursor);
       EXPECT_FALSE(F.Q.Data().State.Has(qlstDrawHover));
       ASSERT_EQ(Moves.size(), 2u);
       EXPECT_EQ(Moves[0], F.Q.Data().FirstJumpNo + F.Q.Data().GetItem(0)->JumpID);
       EXPECT_EQ(Moves[1], -1);
       // Leaving the window over a hyperlink reports "none".
       F.Q.MouseMove(0, L.X, L.Y);
       F.Q.MouseLeave();
       EXPECT_EQ(Moves.back(), -1);
       // The last hovered draw item is forgotten as well, so a later move does not compare with a
       // place the mouse has left.
       EXPECT_EQ(F.Q.Data().LastDIMovedAbove, -1);
     }},
    {"a label with a cursor of its own shows it while the mouse is over it", 0,
     [](TFixture& F) {
       constexpr int16_t kOwn = 17;
       // Adds two labels as items 3 and 4, the first with cursor 17 and the second with 0.
       for (int16_t Own : {kOwn, int16_t(0)}) {
         auto Label = std::make_unique<TQLLabelItemInfo>();
         Label->Text = u"label";
         Label->Cursor = Own;
         Label->ParaNo = 0;
         F.Q.Data().AddItemR("", std::move(Label), true);
       }
       // The labels get their draw items here; without this At would not find items 3 and 4.
       F.Q.Format();
       const TPoint Own = F.At(3), None = F.At(4);
       F.Q.MouseMove(0, Own.X, Own.Y);
       EXPECT_EQ(F.W().Cursor, kOwn);
       // Cursor 0 leaves the choice to the viewer.
       F.Q.MouseMove(0, None.X, None.Y);
       EXPECT_EQ(F.W().Cursor, F.Q.Cursor);
       F.Q.MouseMove(0, Own.X, Own.Y);
       EXPECT_EQ(F.W().Cursor, kOwn);
       // Its number property is the same cursor.
       int32_t Value = 0;
       ASSERT_TRUE(F.Q.Data().GetItemExtraIntPropertyEx(3, qlepLabelCursor, Value));
       EXPECT_EQ(Value, kOwn);
     }},
    {"auto-scroll moves 1 or 10 units at 20 and 21 pixels outside", 100,
     [](TFixture& F) {
       const int32_t H = F.Q.ClientHeight(), W = F.Q.ClientWidth();
       // A row holds the mouse point and the scroll steps expected from it. Up to 20 pixels
       // outside the client area the step is 1 and from 21 it is 10, with the sign of the side. On
       // the border, at Y = 0 or Y = H, it is 0.
       struct {
         int32_t X, Y, DH, DV;
       } Rows[] = {{10, -20, 0, -1},    {10, -21, 0, -10},   {10, H + 20, 0, 1},
                   {10, H + 21, 0, 10}, {10, 0, 0, 0},       {10, H, 0, 0},
                   {-20, 10, -1, 0},    {-21, 10, -10, 0},   {W + 21, 10, 10, 0}};
       for (const auto& R : Rows) {
         F.Q.MouseMove(ssLeft, R.X, R.Y);
         EXPECT_EQ(F.Q.VScrollDelta, R.DV) << R.X << "," << R.Y;
         EXPECT_EQ(F.Q.HScrollDelta, R.DH) << R.X << "," << R.Y;
       }
       // The moves above merely set the steps. It is the press that starts the timer which applies
       // them.
       F.Q.MouseDown(mbLeft, ssLeft, 10, 10);
       EXPECT_EQ(F.W().Timers[kQLScrollTimer], kQLScrollTimerFast);
       F.Q.MouseMove(ssLeft, 10, H + 21);
       F.Q.TimerTick(kQLScrollTimer);
       // A tick adds the current step: 21 pixels below gives 10, and the following 5 pixels below
       // gives 1, so the position goes from 0 to 10 to 11.
       EXPECT_EQ(F.Q.VPos, 10);
       F.Q.MouseMove(ssLeft, 10, H + 5);
       F.Q.TimerTick(kQLScrollTimer);
       EXPECT_EQ(F.Q.VPos, 11);
       F.Q.MouseUp(mbLeft, 0, 10, H + 5);
       // The release ends auto-scrolling: the window's timer entry is gone and the viewer no
       // longer reports a running timer.
       EXPECT_EQ(F.W().Timers.count(kQLScrollTimer), 0u);
       EXPECT_FALSE(F.Q.ScrollTimerActive());
     }},
    {"checkpoints out of view raise the event once with none", 0,
     [](TFixture& F) {
       TQuilletQLData& D = F.Q.Data();
       std::vector<TQLCPInfo*> Raised;
       F.Q.OnCheckpointVisible = [&](TCustomQuillet&, TQLCPInfo* CP) { Raised.push_back(CP); };
       F.Q.CPEventKind = cpeWhenVisible;
       // A checkpoint on the first line; the document is formatted again to place it.
       D.Clear();
       D.AddNamedCheckpointExTag(u"top", true, u"");
       D.AddNL(u"marked", 0, 0);
       for (int i = 0; i < 80; ++i) D.AddNL(u"more text", 0, 0);
       F.Q.Format();
       int32_t X = -1, Y = -1;
       D.GetCheckpointXY(D.GetFirstCheckpoint(), X, Y);
       // The checkpoint's position is in document coordinates, so it equals the top of the first
       // draw item.
       EXPECT_EQ(Y, D.DrawItems[0]->Top);
       D.AfterVScroll();
       ASSERT_EQ(Raised.size(), 1u);
       EXPECT_EQ(Raised[0], D.GetFirstCheckpoint());
       // The first scroll takes the checkpoint out of view and raises the event with null. The
       // second changes nothing about that and raises nothing, so the total is 2 and not 3.
       F.Q.SetVPos(50, true);
       F.Q.SetVPos(60, true);
       ASSERT_EQ(Raised.size(), 2u);
       EXPECT_EQ(Raised[1], nullptr);
       EXPECT_THROW(D.GetCheckpointXY(nullptr, X, Y), EQuilletError);
     }},
    {"dragging over a paragraph selects it; Ctrl+C copies it",
     0,
     [](TFixture& F) {
       const TPoint A = EdgeOf(F, 1, false), B = EdgeOf(F, 1, true);
       F.Q.MouseDown(mbLeft, ssLeft, A.X, A.Y);
       F.Q.MouseMove(ssLeft, (A.X + B.X) / 2, A.Y);
       // B is the last pixel of the text, and one pixel further puts the end of the selection
       // behind the last character.
       F.Q.MouseMove(ssLeft, B.X + 1, B.Y);
       F.Q.MouseUp(mbLeft, 0, B.X + 1, B.Y);
       EXPECT_EQ(F.Q.GetSelText(), u"plain text");
       EXPECT_FALSE(F.Q.Data().State.Has(qlstMakingSelection));
       TRecordingClipboard Clip;
       F.Q.Clipboard = &Clip;
       uint16_t Key = VK_KEY_C;
       // Windows reports AltGr as Ctrl+Alt, so treating this as a copy would take characters away
       // from keyboards that type with AltGr.
       F.Q.KeyDown(Key, ssCtrl | ssAlt);  // Alt: not a copy
       EXPECT_TRUE(Clip.Formats.empty());
       F.Q.KeyDown(Key, ssCtrl);
       EXPECT_EQ(Clip.Unicode, u"plain text");
       Key = VK_INSERT;
       // Cleared so that the list can be filled again by Ctrl+Insert alone.
       Clip.Formats.clear();
       F.Q.KeyDown(Key, ssCtrl);
       EXPECT_FALSE(Clip.Formats.empty());
       // Clip is a local variable, so the viewer has to let go of its address before the case
       // ends.
       F.Q.Clipboard = nullptr;
     }},
    {"a press inside the selection drags it, or collapses it when released in place",
     0,
     [](TFixture& F) {
       // "plain text" has 10 characters, so offset 11 is the position after the last one.
       F.Q.SetSelectionBounds(1, 1, 1, 11);
       const TPoint In = F.At(1);
       F.Q.MouseDown(mbLeft, ssLeft, In.X, In.Y);
       // A press on selected text leaves the selection in place for now, because it may be the
       // start of a drag. The release decides: without a drag in between, the selection collapses.
       EXPECT_TRUE(F.Q.Data().State.Has(qlstStartingDragDrop));
       F.Q.MouseUp(mbLeft, 0, In.X, In.Y);
       EXPECT_FALSE(F.Q.Data().State.Has(qlstStartingDragDrop));
       EXPECT_FALSE(F.Q.SelectionExists());
       // Again, moving beyond half the drag distance: the drag carries the selected text.
       F.Q.SetSelectionBounds(1, 1, 1, 11);
       F.Q.MouseDown(mbLeft, ssLeft, In.X, In.Y);
       F.Q.MouseMove(ssLeft, In.X, In.Y + 2);
       F.W().ProcessPosted();
       EXPECT_EQ(F.W().Drags, 1);
       EXPECT_EQ(F.W().LastDrag.Text, u"plain text");
       // The drag leaves the selection as it was.
       EXPECT_EQ(F.Q.GetSelText(), u"plain text");
       // With Shift the press extends the selection from its anchor instead.
       F.Q.MouseUp(mbLeft, 0, In.X, In.Y + 2);
       // The anchor is item 0, offset 1, and the selection reaches offset 3. The Shift press moves
       // this end to the end of item 1 and keeps the anchor.
       F.Q.SetSelectionBounds(0, 1, 0, 3);
       const TPoint End = EdgeOf(F, 1, true);
       F.Q.MouseDown(mbLeft, ssLeft | ssShift, End.X + 1, End.Y);
       F.Q.MouseUp(mbLeft, ssShift, End.X + 1, End.Y);
       EXPECT_EQ(F.Q.GetSelText(), u"first link\r\nplain text");
     }},
    {"a right click keeps a selection it lies in and collapses one it misses",
     0,
     [](TFixture& F) {
       F.Q.SetSelectionBounds(1, 1, 1, 11);
       const TPoint In = F.At(1), Out = F.At(2);
       F.Q.MouseDown(mbRight, ssRight, In.X, In.Y);
       F.Q.MouseUp(mbRight, 0, In.X, In.Y);
       EXPECT_TRUE(F.Q.SelectionExists());
       F.Q.MouseDown(mbRight, ssRight, Out.X, Out.Y);
       F.Q.MouseUp(mbRight, 0, Out.X, Out.Y);
       EXPECT_FALSE(F.Q.SelectionExists());
     }},
    {"a double click selects the word, a triple click the paragraph",
     0,
     [](TFixture& F) {
       std::string Word;
       F.Q.OnQLDblClick = [&](TCustomQuillet&, const std::string& W, int32_t) { Word = W; };
       const TPoint P = EdgeOf(F, 1, false);
       // DblClick takes no point, so the pointer position is set on the window as well as passed
       // with the press.
       F.W().CursorPos = TPoint{P.X + 2, P.Y};
       F.Q.MouseDown(mbLeft, ssLeft | ssDouble, P.X + 2, P.Y);
       F.Q.DblClick();
       EXPECT_EQ(F.Q.GetSelText(), u"plain");
       EXPECT_EQ(Word, "plain");
       F.Q.LButtonDblClkMessage(100);
       ASSERT_TRUE(F.Q.LButtonDownMessage(200));
       // The triple click is deferred like the one tested above, so the paragraph is selected when
       // the queue runs.
       F.W().ProcessPosted();
       EXPECT_EQ(F.Q.GetSelText(), u"plain text");
     }},
    {"a context-menu command that destroys the viewer ends the click cleanly",
     0,
     [](TFixture& F) {
       TQLOfflineWindow Shared;
       TQLStyle Style;
       // The context menu callback below deletes this viewer, so nothing else in the case may
       // delete or use it after the click.
       auto* V = new TQuillet;
       V->SetWindowServices(&Shared);
       V->CreateWnd();
       V->SetClientSize(200, 100);
       V->SetStyle(&Style);
       Shared.OnContextMenu = [&] { delete V; };
       V->MouseUp(mbRight, 0, 10, 10);  // the sanitizer reports any use after the delete
       EXPECT_EQ(Shared.ContextMenus, 1);
       (void)F;
     }},
    {"handler lists keep one handler per component and run the newest first",
     100,
     [](TFixture& F) {
       std::string Log;
       int A = 0, B = 0;
       F.Q.RegisterVScrollHandler(&A, [&](TCustomQuillet&) { Log += "a1"; });
       F.Q.RegisterVScrollHandler(&B, [&](TCustomQuillet&) { Log += "b"; });
       // Registering A again replaces its handler but keeps its place. The log reads "ba2": B is
       // newer and runs first, and "a1" no longer runs.
       F.Q.RegisterVScrollHandler(&A, [&](TCustomQuillet&) { Log += "a2"; });
       F.Q.RegisterClearHandler(&A, [&](TCustomQuillet& S) { Log += &S == &F.Q ? "c" : "?"; });
       F.Q.SetVPos(1, true);
       F.Q.SetVPos(1, true);  // no move, no notification
       EXPECT_EQ(Log, "ba2");
       F.Q.UnregisterVScrollHandler(&B);
       F.Q.SetVPos(0, true);
       F.Q.Clear();
       // With B gone the scroll back to 0 adds "a2", and Clear adds "c" from its own list.
       EXPECT_EQ(Log, "ba2a2c");
       F.Q.Flags.Exclude(qlflRoot);
       // Without the root flag the viewer runs no clear handlers, so the log stays as it was.
       F.Q.Clear();
       EXPECT_EQ(Log, "ba2a2c");
     }},
    {"the dialog code asks for tabs only with tab navigation",
     0,
     [](TFixture& F) {
       F.Q.Data().TabNavigation = qltnNone;
       // The result is a set of bits: 0x1 is present throughout, tab navigation adds 0x2 and a
       // focused item adds 0x4.
       EXPECT_EQ(F.Q.GetDlgCode(), 0x1u);
       F.Q.Data().TabNavigation = qltnTab;
       EXPECT_EQ(F.Q.GetDlgCode(), 0x3u);
       F.Q.Data().TopLevelFocusedItemNo = 0;
       EXPECT_EQ(F.Q.GetDlgCode(), 0x7u);
     }},
    {"linear selection positions count characters and one per line start",
     0,
     [](TFixture& F) {
       // "first link" \r "plain text" \r "second link"
       F.Q.SetLinearSelection(11, 16);
       EXPECT_EQ(F.Q.GetSelText(), u"plain");
       int32_t S = 0, E = 0;
       F.Q.GetLinearSelection(S, E);
       EXPECT_EQ(S, 11);
       EXPECT_EQ(E, 16);
       F.Q.SetLinearSelection(6, 13);
       EXPECT_EQ(F.Q.GetSelText(), u"link\r\npl");
       // The range returns one character per position, 13 - 6 = 7 here, with a single CR for the
       // line start. GetSelText writes the same break as CR LF, so its length cannot be used to
       // compute positions.
       EXPECT_EQ(F.Q.GetLinearTextRange(6, 13), u"link\rpl");
       // An end of -1 means the end of the document; the text starts with the line break at
       // position 21.
       EXPECT_EQ(F.Q.GetLinearTextRange(21, -1), u"\rsecond link");
       EXPECT_EQ(F.Q.GetLinearTextRange(500, 9000), u"");
       F.Q.SetLinearSelection(0, -1);
       EXPECT_EQ(F.Q.GetSelText(), u"first link\r\nplain text\r\nsecond link");
       // A start of -1 removes the selection.
       F.Q.SetLinearSelection(-1, 0);
       EXPECT_FALSE(F.Q.SelectionExists());
       F.Q.SetLinearSelection(30, 9000);  // beyond the end: the end
       F.Q.GetLinearSelection(S, E);
       EXPECT_EQ(S, 30);
       // The total is 10 + 1 + 10 + 1 + 11 = 33, and a larger end is brought back to it.
       EXPECT_EQ(E, 33);
     }},
    {"sticking and protection decide where text may be inserted",
     0,
     [](TFixture& F) {
       TQuilletQLData& D = F.Q.Data();
       F.Style.TextStyles()[kJump1].Protection.Include(qlprStickToTop);
       EXPECT_TRUE(D.IsSticking(-1, false));  // position -1 tests item 0
       // With false a refusal beeps; with true the same test is silent, so the count stays at 1
       // after the next call.
       EXPECT_EQ(F.W().Beeps, 1);
       EXPECT_TRUE(D.IsSticking(-1, true));
       EXPECT_EQ(F.W().Beeps, 1);
       EXPECT_FALSE(D.CanInsertHere(0, 1));  // at the start of item 0
       EXPECT_TRUE(D.CanInsertHere(0, 3));
       // Two neighbours that stick together: nothing between them.
       F.Style.TextStyles()[kJump1].Protection.Include(qlprSticking2);
       F.Style.TextStyles()[0].Protection.Include(qlprSticking2);
       EXPECT_TRUE(D.IsSticking(0, true));
       // Both sides of the boundary are closed, the end of item 0 and the start of item 1, since
       // they are the same place in the text.
       EXPECT_FALSE(D.CanInsertHere(0, D.GetOffsAfterItem(0)));
       EXPECT_FALSE(D.CanInsertHere(1, 1));
       // Sticking between neighbours needs the protection in both styles.
       EXPECT_FALSE(D.IsSticking(1, true));  // item 2's style does not stick
       F.Style.TextStyles()[kJump2].Protection.Include(qlprStickToBottom);
       // Item 2 is the last one, so the position after it is the end of the document, which the
       // bottom protection closes.
       EXPECT_TRUE(D.IsSticking(2, true));
       // Inside a modify-protected item, and anywhere in a read-only paragraph: no.
       F.Style.TextStyles()[0].Protection.Include(qlprModifyProtect);
       EXPECT_FALSE(D.CanInsertHere(1, 3));
       EXPECT_TRUE(D.IsProtected(1, qlprModifyProtect));
       // The three items share paragraph style 0, so this makes the whole document read-only. Item
       // 2 is tested because its text style does not carry the modify protection.
       F.Style.ParaStyles()[0].Options.Include(qlpaoReadOnly);
       EXPECT_FALSE(D.CanInsertHere(2, 3));
       EXPECT_FALSE(D.CanInsertHere(7, 1));  // no such item
     }},
    {"the focus moves between the items that take it, in both directions",
     0,
     [](TFixture& F) {
       TQuilletQLData& D = F.Q.Data();
       D.AddItem(u"", std::make_unique<TFocusItem>());  // item 3
       D.AddNL(u"between", 0, 0);                       // item 4
       D.AddItem(u"", std::make_unique<TFocusItem>());  // item 5
       TCustomQLData* Top = nullptr;
       int32_t TopItem = -1;
       // Hyperlinks take the focus too (items 0 and 2).
       EXPECT_EQ(D.GetNextFocusedItem(-1, true, Top, TopItem), 0);
       EXPECT_EQ(Top, &D);
       EXPECT_EQ(TopItem, 0);
       EXPECT_EQ(D.GetNextFocusedItem(0, true, Top, TopItem), 2);
       EXPECT_EQ(D.GetNextFocusedItem(2, true, Top, TopItem), 3);
       EXPECT_EQ(TopItem, 3);
       EXPECT_EQ(D.GetNextFocusedItem(3, true, Top, TopItem), 5);
       // The start may be an item that does not take the focus; the search goes on from its place.
       EXPECT_EQ(D.GetNextFocusedItem(4, true, Top, TopItem), 5);
       EXPECT_EQ(D.GetNextFocusedItem(5, true, Top, TopItem), -1);
       // When nothing is found the returned document is cleared too, so a value from an earlier
       // call does not remain.
       EXPECT_EQ(Top, nullptr);
       EXPECT_EQ(D.GetNextFocusedItem(-1, false, Top, TopItem), 5);
       EXPECT_EQ(D.GetNextFocusedItem(5, false, Top, TopItem), 3);
       EXPECT_EQ(D.GetNextFocusedItem(3, false, Top, TopItem), 2);
       EXPECT_EQ(D.GetNextFocusedItem(1, false, Top, TopItem), 0);
       EXPECT_EQ(D.GetNextFocusedItem(0, false, Top, TopItem), -1);
       // An out-of-range focused item is forgotten.
       D.FocusedItemNo = 99;
       D.GetNextFocusedItem(-1, true, Top, TopItem);
       EXPECT_EQ(D.FocusedItemNo, -1);
     }},
    {"Tab moves the focus over the hyperlinks, then out of the viewer; Enter jumps",
     0,
     [](TFixture& F) {
       TQuilletQLData& D = F.Q.Data();
       uint16_t Tab = VK_TAB, Enter = VK_RETURN;
       F.Q.MouseDown(mbLeft, ssLeft, 5, 150);  // a click brings the focus: no tabbing
       F.Q.MouseUp(mbLeft, 0, 5, 150);
       // The focus did not come from tabbing, so no item is chosen and the first Tab below starts
       // at item 0.
       F.Q.FocusIn(false, false);
       EXPECT_EQ(D.FocusedItemNo, -1);
       F.Q.KeyDown(Tab, 0);
       EXPECT_EQ(D.FocusedItemNo, 0);
       F.Q.KeyDown(Tab, 0);
       EXPECT_EQ(D.FocusedItemNo, 2);
       EXPECT_EQ(D.TopLevelFocusedItemNo, 2);
       F.Q.KeyDown(Enter, 0);
       F.W().ProcessPosted();
       ASSERT_EQ(F.Jumps.size(), 1u);
       EXPECT_EQ(F.Jumps[0], D.FirstJumpNo + D.GetItem(2)->JumpID);
       // Past the last one the focus leaves for the next control; with none, it cycles.
       F.Q.KeyDown(Tab, 0);
       EXPECT_EQ(F.W().FocusLeaves, 1);
       EXPECT_TRUE(F.W().LastLeaveForward);
       // The offline window has no other control to go to, so the focus returns to the first
       // hyperlink. Shift+Tab from there wraps to the last one in the same way.
       EXPECT_EQ(D.FocusedItemNo, 0);
       F.Q.KeyDown(Tab, ssShift);
       EXPECT_EQ(F.W().FocusLeaves, 2);
       EXPECT_FALSE(F.W().LastLeaveForward);
       EXPECT_EQ(D.FocusedItemNo, 2);
       // Ctrl+Tab does nothing under plain tab navigation; arriving by Shift+Tab from another
       // control focuses the last item.
       F.Q.KeyDown(Tab, ssCtrl);
       EXPECT_EQ(D.FocusedItemNo, 2);
       // Cleared first, since item 2 was already focused and the check would pass without FocusIn
       // doing anything.
       D.FocusedItemNo = -1;
       F.Q.FocusIn(true, true);
       EXPECT_EQ(D.FocusedItemNo, 2);
     }},
    {"words at a point, and the right-click event with the word in screen coordinates",
     0,
     [](TFixture& F) {
       const TPoint P = EdgeOf(F, 1, false);
       EXPECT_EQ(F.Q.GetWordAtW(P.X + 2, P.Y), u"plain");
       EXPECT_EQ(F.Q.GetWordAtA(P.X + 2, P.Y), "plain");
       EXPECT_EQ(F.Q.GetWordAtW(290, 190), u"");  // no item there
       std::string Word;
       int32_t Style = -1;
       // The handler copies the word and the style out to locals, as the checks run after the
       // click.
       F.Q.OnQLRightClick = [&](TCustomQuillet&, const std::string& W, int32_t S, int32_t,
                                int32_t) {
         Word = W;
         Style = S;
       };
       F.Q.MouseDown(mbRight, ssRight, P.X + 2, P.Y);
       F.Q.MouseUp(mbRight, 0, P.X + 2, P.Y);
       EXPECT_EQ(QLRawToUnicodeString(Word), u"plain");  // Unicode items give UTF-16 bytes
       EXPECT_EQ(Style, 0);
       // With single-click mode one click raises the double-click event with the word.
       F.Q.Options.Include(qloSingleClick);
       std::string Clicked;
       F.Q.OnQLDblClick = [&](TCustomQuillet&, const std::string& W, int32_t) { Clicked = W; };
       F.Q.MouseDown(mbLeft, ssLeft, P.X + 2, P.Y);
       F.Q.MouseUp(mbLeft, 0, P.X + 2, P.Y);
       // The word arrives here as UTF-16 bytes, while DblClick in the earlier case delivered it as
       // 8-bit text through the same std::string parameter. A handler has to allow for both.
       EXPECT_EQ(QLRawToUnicodeString(Clicked), u"plain");
       // Copied handlers follow another viewer.
       TQuillet Other;
       Other.AssignEvents(F.Q);
       EXPECT_TRUE(bool(Other.OnJump));
       EXPECT_TRUE(bool(Other.OnQLRightClick));
     }},
    {"animation: the mode's own value changes nothing; formatting starts it on format",
     0,
     [](TFixture& F) {
       F.Q.StartAnimation();
       // Setting the mode it already has must return without effect; going through a real change
       // would stop the running animation.
       F.Q.SetAnimationMode(qlaniManualStart);  // the current value
       EXPECT_TRUE(F.Q.PlayingAnimation());
       F.Q.SetAnimationMode(qlaniDisabled);
       EXPECT_FALSE(F.Q.PlayingAnimation());
       F.Q.SetAnimationMode(qlaniOnFormat);
       F.Q.Format();
       EXPECT_TRUE(F.Q.PlayingAnimation());
       F.Q.Clear();
       EXPECT_FALSE(F.Q.PlayingAnimation());
     }},
    {"a hyperlink over two lines is one number and one hover range; same-tag neighbours join",
     0,
     [](TFixture& F) {
       TQuilletQLData& D = F.Q.Data();
       D.Clear();
       D.AddNL(u"a long hyperlink whose words wrap onto a second line of the narrow window",
               kJump1, 0);
       D.AddNLWTag(u"tagged one", kJump1, 0, u"same");
       // The paragraph number -1 continues the paragraph before it, so the two tagged items are
       // neighbours on one line of text, though their styles differ.
       D.AddNLWTag(u" tagged two", kJump2, -1, u"same");
       D.AddNL(u"plain", 0, 0);
       // The narrow width forces the first item to wrap. It has to be set before Format, which
       // divides the item into draw items.
       F.Q.SetClientSize(120, 200);
       F.Q.Format();
       std::vector<int32_t> Of0;
       for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
         if (D.DrawItems[i]->ItemNo == 0) Of0.push_back(i);
       ASSERT_GE(Of0.size(), 2u);
       // If numbers were given per draw item, the wrapped hyperlink would use up several and the
       // next item's would be higher than one more.
       EXPECT_EQ(D.GetItem(1)->JumpID, D.GetItem(0)->JumpID + 1);  // numbered once per item
       std::vector<int32_t> Moves;
       F.Q.OnQLMouseMove = [&](TCustomQuillet&, int32_t id) { Moves.push_back(id); };
       const TQLDrawLineInfo& Second = *D.DrawItems[Of0[1]];
       const TPoint P = F.Q.DocumentToClient(TPoint{Second.Left + 2, Second.Top + 2});
       F.Q.MouseMove(0, P.X, P.Y);
       EXPECT_EQ(D.LastJumpDIMovedAboveFirst, Of0.front());
       EXPECT_EQ(D.LastJumpDIMovedAboveLast, Of0.back());
       ASSERT_EQ(Moves.size(), 1u);
       EXPECT_EQ(Moves[0], D.FirstJumpNo + D.GetItem(0)->JumpID);
       // Moving to the first line of the same hyperlink keeps its number and its range.
       const TPoint P0 = F.At(0);
       F.Q.MouseMove(0, P0.X, P0.Y);
       ASSERT_EQ(Moves.size(), 2u);
       // The other line is another draw item, so the move is reported again, but with the same
       // number.
       EXPECT_EQ(Moves[1], Moves[0]);
       EXPECT_EQ(D.LastJumpDIMovedAboveFirst, Of0.front());
       EXPECT_EQ(D.LastJumpDIMovedAboveLast, Of0.back());
       // The two tagged items form one range.
       const TPoint T2 = F.At(2);
       F.Q.MouseMove(0, T2.X, T2.Y);
       // Finds the first draw item of item 1. The mouse is over item 2, and the range still has to
       // begin here because the tags are equal.
       int32_t First1 = -1;
       for (int32_t i = 0; i < D.DrawItems.Count() && First1 < 0; ++i)
         if (D.DrawItems[i]->ItemNo == 1) First1 = i;
       EXPECT_EQ(D.LastJumpDIMovedAboveFirst, First1);
       EXPECT_EQ(D.DrawItems[D.LastJumpDIMovedAboveLast]->ItemNo, 2);
     }},
    {"items that take the mouse get it relative to their draw item",
     0,
     [](TFixture& F) {
       // Takes the mouse over item 1 alone. It is a local of the case and uninstalls itself at the
       // end, so later cases run without it.
       TRecordingItemMouse Items(1);
       const TPoint A = EdgeOf(F, 1, false), L = F.At(0);
       F.Q.MouseMove(0, L.X, L.Y);
       F.Q.MouseMove(0, A.X + 3, A.Y);
       // The move was made 3 pixels right of the item's left edge, so 3 shows that X counts from
       // the draw item and not from the window.
       EXPECT_EQ(Items.Last.X, 3);
       F.Q.MouseDown(mbLeft, ssLeft, A.X + 3, A.Y);
       F.Q.MouseUp(mbLeft, 0, A.X + 3, A.Y);
       // The item took the press: no selection was started.
       EXPECT_FALSE(F.Q.Data().State.Has(qlstMakingSelection));
       F.Q.MouseMove(0, L.X, L.Y);
       // Item 0 hears the move and the leave although it does not take the mouse, and "leave"
       // comes before the move over the next item.
       EXPECT_EQ(Items.Log, "move0 leave move1 down1 up1 leave move0 ");
     }},
};

TEST(ViewerInput, Cases) {
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    TFixture F(C.Lines);
    // An ASSERT that fails inside a case returns from that case's function alone, so the remaining
    // cases still run. The trace names the one that failed.
    C.Run(F);
  }
}

}  // namespace
}  // namespace vellumo::rtf

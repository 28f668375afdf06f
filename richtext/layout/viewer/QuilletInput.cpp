// The viewer's input: mouse messages passed to the document, auto-scrolling while the mouse
// is held outside the window, double and triple clicks, deferred events posted to the
// viewer's own window, the drag start, keyboard chords, and the viewer's answers to the
// document's mouse handling.
#include <algorithm>
#include <cstdlib>

#include "richtext/layout/input/QLItemMouse.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// ---- the document's questions and events, answered by the viewer

bool TQuilletQLData::IsAssignedJump() { return bool(FQuillet.OnJump); }
// The IsAssigned answers are read from the host's handlers at each call, so a handler set or
// removed later counts at once.
bool TQuilletQLData::IsAssignedQLMouseDown() { return bool(FQuillet.OnQLMouseDown); }
bool TQuilletQLData::IsAssignedQLMouseUp() { return bool(FQuillet.OnQLMouseUp); }
bool TQuilletQLData::IsAssignedQLDblClick() { return bool(FQuillet.OnQLDblClick); }
bool TQuilletQLData::IsAssignedQLRightClick() { return bool(FQuillet.OnQLRightClick); }
bool TQuilletQLData::IsAssignedCheckpointVisible() { return bool(FQuillet.OnCheckpointVisible); }

// Posts the jump and does not call the host here, so OnJump runs from PostedMessage after the
// document's mouse handling has returned. PostedMessage calls OnJump directly, since going through
// DoJump would post the event again without end.
void TQuilletQLData::DoJump(int32_t id) {
  auto Data = std::make_unique<TQLMessageData>();
  Data->Event = qletJump;
  Data->Id = id;
  FQuillet.PostMessage(WM_QLEVENT, std::move(Data));
}

// This one reaches the host at once, inside the document's own mouse handling, unlike the posted
// jump.
void TQuilletQLData::DoQLMouseMove(int32_t id) {
  if (FQuillet.OnQLMouseMove) FQuillet.OnQLMouseMove(FQuillet, id);
}
void TQuilletQLData::DoQLMouseDown(TMouseButton Button, TShiftState Shift, int32_t ItemNo,
                                   int32_t X, int32_t Y) {
  if (FQuillet.OnQLMouseDown) FQuillet.OnQLMouseDown(FQuillet, Button, Shift, ItemNo, X, Y);
}
void TQuilletQLData::DoQLMouseUp(TMouseButton Button, TShiftState Shift, int32_t ItemNo,
                                 int32_t X, int32_t Y) {
  if (FQuillet.OnQLMouseUp) FQuillet.OnQLMouseUp(FQuillet, Button, Shift, ItemNo, X, Y);
}
void TQuilletQLData::DoQLDblClick(const std::string& ClickedWord, int32_t StyleNo) {
  if (FQuillet.OnQLDblClick) FQuillet.OnQLDblClick(FQuillet, ClickedWord, StyleNo);
}
void TQuilletQLData::DoQLRightClick(const std::string& ClickedWord, int32_t StyleNo, int32_t X,
                                    int32_t Y) {
  if (FQuillet.OnQLRightClick) FQuillet.OnQLRightClick(FQuillet, ClickedWord, StyleNo, X, Y);
}
void TQuilletQLData::DoCheckpointVisible(TQLCPInfo* CheckpointData) {
  if (FQuillet.OnCheckpointVisible) FQuillet.OnCheckpointVisible(FQuillet, CheckpointData);
}
// Cursor is passed by reference, so the handler may replace it. With no handler the caller's value
// stands.
void TQuilletQLData::DoGetItemCursor(int32_t ItemNo, int16_t& Cursor) {
  if (FQuillet.OnGetItemCursor) FQuillet.OnGetItemCursor(FQuillet, *this, ItemNo, Cursor);
}
int16_t TQuilletQLData::GetNormalCursor() { return FQuillet.Cursor; }
void TQuilletQLData::SetCursor(int16_t Cursor) { FQuillet.Window().SetCursor(Cursor); }

void TQuilletQLData::SetControlHint(const std::u16string& Hint) {
  // Repeated calls with the same hint end here, so moving the mouse within one item does not set
  // the window's hint again and again.
  if (Hint == FQuillet.Hint) return;
  FQuillet.Hint = Hint;
  FQuillet.Window().SetHint(Hint);
}

TCPEventKind TQuilletQLData::GetCPEventKind() { return FQuillet.CPEventKind; }
void TQuilletQLData::FocusControl() { FQuillet.Window().SetFocus(); }

// Refuses a drag while another is running. DoDrag tests the same two conditions again, because it
// runs later, from a posted message, when either may have changed.
bool TQuilletQLData::CanStartDragging() {
  return !FQuillet.Options.Has(qloDisallowDrag) && !FQuillet.FDragging;
}

// Remembers the point that IsDragThresholdExceeded measures from.
void TQuilletQLData::SetClickCoords(int32_t X, int32_t Y) {
  FQuillet.FClickX = X;
  FQuillet.FClickY = Y;
}

bool TQuilletQLData::IsDragThresholdExceeded(int32_t X, int32_t Y) {
  // Half the system's drag distance, rounded up, in either direction.
  const TPoint D = FQuillet.Window().GetDragThreshold();
  // With a drag distance of 4 the limit is (4 + 1) / 2 = 2. After a click at X 100, 101 is still a
  // click, while 98 or 102 starts a drag. One direction reaching its limit is enough.
  return std::abs(X - FQuillet.FClickX) >= (D.X + 1) / 2 ||
         std::abs(Y - FQuillet.FClickY) >= (D.Y + 1) / 2;
}

// Carries no data object. PostedMessage therefore has to handle this message before its test for
// null data.
void TQuilletQLData::PostStartDrag() { FQuillet.PostMessage(WM_QLSTARTDRAG, nullptr); }
bool TQuilletQLData::UseJumps() { return FQuillet.Flags.Has(qlflUseJumps); }
bool TQuilletQLData::ShowItemHints() { return FQuillet.Options.Has(qloShowItemHints); }
bool TQuilletQLData::AllowSelection() { return FQuillet.Options.Has(qloAllowSelection); }
bool TQuilletQLData::RClickDeselects() { return FQuillet.Options.Has(qloRClickDeselects); }
bool TQuilletQLData::MouseXYAlwaysCorrect() {
  return FQuillet.Flags.Has(qlflMouseXYAlwaysCorrect);
}
// Sounds only if a style is attached and allows it. Without a style the call does nothing.
void TQuilletQLData::Beep() {
  if (FQuillet.GetStyle() && FQuillet.GetStyle()->UseSound) FQuillet.Window().Beep();
}
bool TQuilletQLData::FocusNextControl(bool Forward) {
  return FQuillet.Window().FocusNextControl(Forward);
}

TPoint TQuilletQLData::ClientToScreen(int32_t X, int32_t Y) {
  return FQuillet.Window().ClientToScreen(TPoint{X, Y});
}

bool TQuilletQLData::SingleClick() { return FQuillet.Options.Has(qloSingleClick); }
bool TQuilletQLData::DblClickSelectsWord() {
  return FQuillet.Options.Has(qloDblClickSelectsWord);
}
TCanvas* TQuilletQLData::GetFormatCanvas() { return &FQuillet.FormatCanvas(); }
void TQuilletQLData::InvalidateControl() { FQuillet.Invalidate(); }

// ---- the viewer

void TCustomQuillet::SetWindowServices(IQLWindowServices* Services) {
  // Null selects the built-in offline window, so FWindow does not become null through this call.
  FWindow = Services ? Services : &FOfflineWindow;
}

void TCustomQuillet::PostMessage(int32_t Message, std::unique_ptr<TQLMessageData> Data) {
  // The viewer may be destroyed before the posted call runs. The weak pointer lets the call find
  // that out without keeping anything alive in the meantime.
  std::weak_ptr<TCustomQuillet*> Alive = FAlive;
  // The object travels with the call and is freed when the call is done or dropped.
  std::shared_ptr<TQLMessageData> Held(Data.release());
  // The closure holds the data through a shared pointer so that it stays copyable, which it would
  // not be with a unique pointer captured in it.
  Window().PostCall([Alive, Message, Held]() mutable {
    std::shared_ptr<TCustomQuillet*> Self = Alive.lock();
    std::unique_ptr<TQLMessageData> Owned;
    // A shared pointer cannot give up its object, so the contents are moved into a new one that
    // PostedMessage can own. The first run empties the closure, which makes the call good for one
    // delivery.
    if (Held) Owned = std::make_unique<TQLMessageData>(std::move(*Held));
    Held.reset();
    // Self keeps alive just the small cell with the viewer's address, not the viewer. Destroying()
    // covers the time when the cell still exists but destruction has begun.
    if (Self && !(*Self)->Destroying()) (*Self)->PostedMessage(Message, std::move(Owned));
  });
}

// Receiving end of PostMessage. It passes a deferred event to the host's handler or to the
// viewer's own method, and owns the data until it returns.
void TCustomQuillet::PostedMessage(int32_t Message, std::unique_ptr<TQLMessageData> Data) {
  if (Message == WM_QLSTARTDRAG) {
    DoDrag();
    return;
  }
  // An unknown message, or an event without its data, is ignored.
  if (Message != WM_QLEVENT || !Data) return;
  TQLMessageData& M = *Data;
  switch (M.Event) {
    case qletQLDblClick:
      // Goes through the document's method, which calls OnQLDblClick if it is assigned. The two
      // mouse button events below work the same way.
      QLData->DoQLDblClick(M.ClickedWord, M.StyleNo);
      break;
    case qletJump:
      if (OnJump) OnJump(*this, M.Id);
      break;
    case qletQLMouseUp:
      QLData->DoQLMouseUp(M.Button, M.Shift, M.ItemNo, M.X, M.Y);
      break;
    case qletQLMouseDown:
      QLData->DoQLMouseDown(M.Button, M.Shift, M.ItemNo, M.X, M.Y);
      break;
    case qletClick:
      if (OnClick) OnClick(*this);
      break;
    case qletDblClick:
      DblClick();
      break;
    case qletTripleClick:
      TripleClick();
      break;
    case qletMouseMove:
      MouseMove(M.Shift, M.X, M.Y);
      break;
    case qletDragDrop:
    case qletEndDrag:
      // Dropping onto a viewer belongs to editing; a viewer takes no drops.
      break;
  }
}

// The state flags are set before the document sees the press, so its handling can rely on them. A
// press without touch clears the touch flag left by an earlier one.
void TCustomQuillet::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!GetInplaceEditor()) QLData->State.Include(qlstDoNotTab);
  if (Shift & ssTouch)
    QLData->State.Include(qlstTouchMouseDown);
  else
    QLData->State.Exclude(qlstTouchMouseDown);
  QLData->MouseDown(Button, Shift, X, Y);
  // Runs from the left press to the left release. While the mouse is inside the window both deltas
  // are 0, so the ticks scroll nothing.
  if (Button == mbLeft) ActivateScrollTimer(false);
}

void TCustomQuillet::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Auto-scroll steps: one unit near the edge, ten beyond 20 pixels outside.
  auto Delta = [](int32_t P, int32_t Size) {
    // The far limits are tested first, otherwise -30 would already match P < 0. With a size of
    // 300, -21 gives -10, -20 gives -1, 0 to 300 give 0, 301 to 320 give 1 and 321 gives 10.
    if (P < -20) return -10;
    if (P < 0) return -1;
    if (P > Size + 20) return 10;
    if (P > Size) return 1;
    return 0;
  };
  // The deltas are only stored here. TimerTick does the scrolling, so it goes on while the mouse
  // is held still outside the window.
  VScrollDelta = Delta(Y, ClientHeight());
  HScrollDelta = Delta(X, ClientWidth());
  QLData->MouseMove(Shift, X, Y);
}

void TCustomQuillet::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The timer stops before the document handles the release, so no further scroll step follows it.
  if (Button == mbLeft) DeactivateScrollTimer();
  QLData->MouseUp(Button, Shift, X, Y);
  if (!FStyle) return;
  // Remembers whether the flag was already set. A call nested inside another must leave it set for
  // the outer one, which clears it at its own end.
  const bool Had = Flags.Has(qlflIgnoreMouseLeave);
  Flags.Include(qlflIgnoreMouseLeave);
  if (Button == mbRight) {
    // A command of the menu may destroy this viewer: nothing of it is touched afterwards.
    std::weak_ptr<TCustomQuillet*> Alive = FAlive;
    // While the menu is open the pointer leaves the viewer. The flag set above makes MouseLeave
    // ignore that, so the document is not told.
    Window().ShowContextMenu(X, Y);
    if (Alive.expired()) return;
  }
  if (!Had) Flags.Exclude(qlflIgnoreMouseLeave);
}

void TCustomQuillet::MouseLeave() {
  if (!Flags.Has(qlflIgnoreMouseLeave)) QLData->MouseLeave();
}

// The host's handler runs first. A posted double click brings no position to this method, so the
// cursor is asked for its present place, and without an answer the document's part is skipped.
void TCustomQuillet::DblClick() {
  if (OnDblClick) OnDblClick(*this);
  TPoint P{};
  if (Window().GetCursorClientPos(P)) QLData->DblClickAt(P.X, P.Y);
}

void TCustomQuillet::TripleClick() {
  if (OnTripleClick) OnTripleClick(*this);
  QLData->TripleClick();
}

// Detects a triple click, a left press soon enough after a double click. True means that the press
// was used up as a triple click, false that it is an ordinary one.
bool TCustomQuillet::LButtonDownMessage(uint32_t Time) {
  // The unsigned subtraction stays right when the clock wraps: a double click at 4294967291 and a
  // press at 5 are 10 apart.
  if (FDblClickSeen && Time - FDblClickTime <= Window().GetDoubleClickTime()) {
    // Disarmed at once, so a fourth quick press does not count as another triple click.
    FDblClickSeen = false;
    auto Data = std::make_unique<TQLMessageData>();
    Data->Event = qletTripleClick;
    PostMessage(WM_QLEVENT, std::move(Data));
    return true;
  }
  FDblClickSeen = false;
  return false;
}

// Arms the test in LButtonDownMessage with the time of this double click.
void TCustomQuillet::LButtonDblClkMessage(uint32_t Time) {
  FDblClickTime = Time;
  FDblClickSeen = true;
}

void TCustomQuillet::ActivateScrollTimer(bool Slow) {
  // A running timer keeps the speed it was started with. To change it, the timer has to be
  // deactivated first.
  if (FScrollTimerActive) return;
  FScrollTimerActive = true;
  Window().SetTimer(kQLScrollTimer, Slow ? kQLScrollTimerSlow : kQLScrollTimerFast);
}

void TCustomQuillet::DeactivateScrollTimer() {
  // Without a window handle there is no timer to stop, but the flag is cleared either way so that
  // the timer can be started again.
  if (HandleAllocated()) Window().KillTimer(kQLScrollTimer);
  FScrollTimerActive = false;
}

void TCustomQuillet::TimerTick(int32_t TimerId) {
  if (TimerId == kQLAnimationTimer) {
    // Nothing to advance: no animators.
    Window().KillTimer(kQLAnimationTimer);
    return;
  }
  if (TimerId != kQLScrollTimer) return;
  // Each tick moves by the stored delta: from position 40 with -10 to 30.
  if (VScrollDelta != 0) SetVPos(VPos + VScrollDelta, true);
  if (HScrollDelta != 0) SetHPos(HPos + HScrollDelta);
  // Scrolling changes what lies under a resting mouse, so the document is given a move at the
  // present position.
  if (VScrollDelta != 0 || HScrollDelta != 0) GenerateMouseMove();
}

void TCustomQuillet::GenerateMouseMove() {
  TPoint P{};
  if (!Window().GetCursorClientPos(P)) return;
  // A pointer outside the client area produces no move, so the deltas of the last real mouse move
  // stay in force and scrolling goes on.
  if (P.X < 0 || P.Y < 0 || P.X >= ClientWidth() || P.Y >= ClientHeight()) return;
  // Keeps just the modifier keys and mouse buttons. Other bits of the keyboard state do not reach
  // MouseMove.
  const TShiftState Held =
      Window().GetKeyboardShift() & (ssShift | ssCtrl | ssAlt | ssLeft | ssRight | ssMiddle);
  MouseMove(Held, P.X, P.Y);
}

// The base class goes first, then the registered handlers. The mouse move follows because the
// content has shifted under the pointer, and the document's own follow-up comes last.
void TCustomQuillet::DoVScrolled() {
  TQLScroller::DoVScrolled();
  FVScrollHandlers.Execute(*this);
  GenerateMouseMove();
  QLData->AfterVScroll();
}

void TCustomQuillet::DoHScrolled() {
  TQLScroller::DoHScrolled();
  FHScrollHandlers.Execute(*this);
  GenerateMouseMove();
}

// The handlers run only for a viewer flagged as root. For others a save notifies nobody.
void TCustomQuillet::DoBeforeSaving() {
  if (Flags.Has(qlflRoot)) FSaveHandlers.Execute(*this);
}

void TCustomQuillet::DoOnClear() {
  if (Flags.Has(qlflRoot)) FClearHandlers.Execute(*this);
}

void TCustomQuillet::StyleTemplatesChange() {
  if (OnStyleTemplatesChange) OnStyleTemplatesChange(*this);
  FStyleTemplatesHandlers.Execute(*this);
}

// Tells a dialog which keys the viewer wants for itself. With tab navigation on and an item
// focused the code is 1 + 2 + 4 = 7. All keys are asked for then, so that Enter reaches KeyDown,
// which executes the focused item.
uint32_t TCustomQuillet::GetDlgCode() {
  constexpr uint32_t DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4;
  uint32_t Code = DLGC_WANTARROWS;
  if (QLData->TabNavigation != qltnNone) {
    Code |= DLGC_WANTTAB;
    if (QLData->TopLevelFocusedItemNo >= 0 || QLData->FocusedItemNo >= 0) Code |= DLGC_WANTALLKEYS;
  }
  return Code;
}

// ---- linear character positions

namespace {
// Characters of an item: its caret offsets (text: its length; another item: one).
int32_t LinearLength(const TQuilletQLData& D, int32_t ItemNo) {
  // Taking the difference makes the length independent of the offset at which an item's positions
  // begin.
  return D.GetOffsAfterItem(ItemNo) - D.GetOffsBeforeItem(ItemNo);
}
// One more for each item that starts a line, after the first.
int32_t LineStartCount(const TQuilletQLData& D, int32_t ItemNo) {
  return ItemNo > 0 && D.IsFromNewLine(ItemNo) ? 1 : 0;
}
}  // namespace

// Counts positions as GetLinearTextRange lays out its text. With "abc" and then "de" on a new
// line, the place after "d" is 3 for the first item, 1 for the line start and 1 within "de", which
// makes 5.
void TCustomQuillet::GetLinearSelection(int32_t& SelStart, int32_t& SelEnd) {
  SelStart = SelEnd = 0;
  int32_t SI, SO, EI, EO;
  QLData->GetSelectionBounds(SI, SO, EI, EO, true);
  // Without a selection both results stay 0.
  if (SI < 0 || EI < 0) return;
  auto Linear = [&](int32_t ItemNo, int32_t Offs) {
    int32_t Pos = 0;
    for (int32_t i = 0; i < ItemNo; ++i) Pos += LineStartCount(*QLData, i) + LinearLength(*QLData, i);
    return Pos + LineStartCount(*QLData, ItemNo) + (Offs - QLData->GetOffsBeforeItem(ItemNo));
  };
  SelStart = Linear(SI, SO);
  SelEnd = Linear(EI, EO);
  if (SelEnd < SelStart) std::swap(SelStart, SelEnd);
}

// Start -1 clears the selection, and 0 with -1 selects everything. In other cases a negative End
// means the end of the document.
void TCustomQuillet::SetLinearSelection(int32_t Start, int32_t End) {
  if (Start == -1) {
    Deselect();
  } else if (Start == 0 && End == -1) {
    SelectAll();
  } else if (QLData->ItemCount() > 0) {
    // The item position of a linear position; beyond the end, the document's end.
    auto ItemPos = [&](int32_t Linear, int32_t& ItemNo, int32_t& Offs) {
      Linear = std::max(Linear, 0);
      for (int32_t i = 0; i < QLData->ItemCount(); ++i) {
        Linear -= LineStartCount(*QLData, i);
        const int32_t Len = LinearLength(*QLData, i);
        // Inverse of the count in GetLinearSelection. For 5 in "abc" and "de" the first item
        // leaves 2, the line start 1, so the place is one character into "de". A position on the
        // border of two items on one line goes to the end of the earlier one.
        if (Linear <= Len || i + 1 == QLData->ItemCount()) {
          ItemNo = i;
          Offs = QLData->GetOffsBeforeItem(i) + std::clamp(Linear, 0, Len);
          return;
        }
        Linear -= Len;
      }
    };
    int32_t SI = 0, SO = 0, EI = 0, EO = 0;
    ItemPos(Start, SI, SO);
    // INT32_MAX lies beyond any item, so the walk stops at the last one and the clamp puts the
    // offset at its end.
    ItemPos(End < 0 ? INT32_MAX : End, EI, EO);
    QLData->SetSelectionBounds(SI, SO, EI, EO);
  }
  Invalidate();
}

// Builds the whole text so that its indexes match the linear positions: a CR for each line start
// after the first item and one character for each item that is not text.
std::u16string TCustomQuillet::GetLinearTextRange(int32_t Min, int32_t Max) {
  std::u16string All;
  for (int32_t i = 0; i < QLData->ItemCount(); ++i) {
    if (LineStartCount(*QLData, i)) All += u'\r';
    if (QLData->GetItem(i)->StyleNo >= 0)
      All += QLData->GetItemTextW(i);
    else
      All += QLData->GetItem(i)->StyleNo == qlsTab ? u'\t' : u'\uFFFC';
  }
  const size_t From = size_t(std::clamp<int64_t>(Min, 0, int64_t(All.size())));
  // To is clamped to From or later, so a Max below Min gives an empty string. In "abc", CR, "de",
  // the range 4 to 6 gives "de".
  const size_t To = Max < 0 ? All.size() : size_t(std::clamp<int64_t>(Max, int64_t(From), int64_t(All.size())));
  return All.substr(From, To - From);
}

void TCustomQuillet::KeyDown(uint16_t& Key, uint32_t Shift) {
  // A table holding a selection of its cells takes Shift with the arrows first (the
  // selection grows by a cell); the view does not scroll then.
  if (IQLItemMouse* Items = QLItemMouse(); Items && (Shift & ssShift)) {
    // Looks for the item that should get the key: the chosen one, then a partly selected one, then
    // the item at the end of the selection bounds.
    TCustomQLItemInfo* Owner = QLData->GetChosenItem();
    if (!Owner) Owner = QLData->GetPartialSelectedItem();
    // A table whose cells are selected with the mouse holds the document's caret.
    if (int32_t S, E, SO, EO; !Owner && QLData->DrawItems.Count() > 0) {
      QLData->StoreSelBounds(S, E, SO, EO, true);
      if (E >= 0 && E < QLData->ItemCount()) Owner = QLData->GetItem(E);
    }
    if (Owner && Items->KeyDown(*Owner, Key, Shift)) {
      // Zero marks the key as used up for the caller. If the item declines the key, ordinary
      // scrolling and shortcuts below get their turn.
      Key = 0;
      QLData->InvalidateControl();
      return;
    }
  }
  TQLScroller::KeyDown(Key, Shift);
  // Combinations with Alt get no more than the scrolling above: no copying, tab navigation or
  // execution of the focused item.
  if (Shift & ssAlt) return;
  if ((Key == VK_KEY_C || Key == VK_INSERT) && (Shift & ssCtrl)) WMCopy();
  const TQLTabNavigationType Tab = QLData->TabNavigation;
  // Ctrl must match the mode exactly. In the plain Tab mode Ctrl+Tab does nothing here, and in the
  // Ctrl+Tab mode a plain Tab does nothing.
  if (Key == VK_TAB && Tab != qltnNone &&
      (((Shift & ssCtrl) && Tab == qltnCtrlTab) || (!(Shift & ssCtrl) && Tab == qltnTab))) {
    // A mouse press may have set this flag, so it is lifted before the key moves the focus. Shift
    // reverses the direction.
    QLData->State.Exclude(qlstDoNotTab);
    QLData->DoTabNavigation((Shift & ssShift) != 0, true);
  }
  if (Key == VK_RETURN) QLData->ExecuteFocused();
}

void TCustomQuillet::FocusIn(bool FromOtherControl, bool Backward) {
  if (Destroying()) return;
  if (QLData->TabNavigation != qltnNone) {
    // Focus that does not come from another control sets the flag before DoTabNavigation runs, so
    // the document can tell the two cases apart.
    if (!FromOtherControl) QLData->State.Include(qlstDoNotTab);
    QLData->DoTabNavigation(Backward, false);
  }
  if (FStyle) Invalidate();
}

void TCustomQuillet::WMCopy() { CopyDef(); }

TQLDragData TCustomQuillet::GetDragData() {
  TQLDragData D;
  D.Text = GetSelText();
  return D;
}

void TCustomQuillet::DoDrag() {
  // The starting state is cleared before the early return below, so a drag that is refused does
  // not leave the document waiting for one.
  QLData->State.Exclude(qlstStartingDragDrop);
  QLData->State.Include(qlstCanDragDropDeleteSelection);
  if (Options.Has(qloDisallowDrag) || FDragging) return;
  // Stays true for the length of the DoDragDrop call, during which CanStartDragging answers false
  // and a second posted start returns above.
  FDragging = true;
  // A viewer's document offers copying only.
  const int32_t Effect = Window().DoDragDrop(GetDragData(), DROPEFFECT_COPY);
  FDragging = false;
  (void)Effect;
  QLData->State.Exclude(qlstCanDragDropDeleteSelection);
}

}  // namespace vellumo::rtf

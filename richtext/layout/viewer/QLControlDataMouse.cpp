// The mouse over a document in a window: the draw item under the mouse, hyperlink hover and
// click, the cursor and item hints, the start of a drag, and checkpoint events while scrolling.
#include <algorithm>
#include <vector>

#include "richtext/layout/input/QLItemMouse.h"
#include "richtext/layout/viewer/QLControlData.h"
#include "richtext/model/items/QLItem.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLStyleEntries.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

namespace {
// Stays null until QLSetItemMouse is called, so code below either tests it first or relies on
// CaptureDrawItem, which returns a non-negative index only while a handler is set.
IQLItemMouse* GItemMouse = nullptr;
}  // namespace

void QLSetItemMouse(IQLItemMouse* Handler) { GItemMouse = Handler; }
IQLItemMouse* QLItemMouse() { return GItemMouse; }

// The item of draw item D, with the client point made relative to that draw item.
static TCustomQLItemInfo* ItemAtDrawItem(TQLControlData& Doc, int32_t D, int32_t& X, int32_t& Y) {
  const TQLDrawLineInfo& Di = *Doc.DrawItems[D];
  // Scroll offsets turn the client point into a document point, and the draw item's corner is then
  // taken off: client X 10, scrolled by 200, on a draw item with Left 150 gives 60. X and Y are
  // overwritten, so callers pass copies and keep their client point.
  X = X + Doc.GetHOffs() - Di.Left;
  Y = Y + Doc.GetVOffs() - Di.Top;
  return Doc.GetItem(Di.ItemNo);
}

// Gives the present draw item of the item that holds the mouse, or -1. The remembered index is
// only a hint, checked against the item pointer and searched for again when it no longer fits. The
// call also ends the capture once the handler stops claiming it, so callers use it both to ask and
// to let go.
int32_t TQLControlData::CaptureDrawItem() {
  if (!FCaptureMouseItem) return -1;
  auto Holds = [&](int32_t D) {
    const int32_t No = DrawItems[D]->ItemNo;
    return No >= 0 && No < ItemCount() && GetItem(No) == FCaptureMouseItem;
  };
  if (GItemMouse && !(FCaptureDrawItem >= 0 && FCaptureDrawItem < DrawItems.Count() &&
                      Holds(FCaptureDrawItem))) {
    FCaptureDrawItem = -1;
    // The first match wins, so an item spread over several draw items gets its mouse points
    // relative to the first of them.
    for (int32_t D = 0; D < DrawItems.Count(); ++D)
      if (Holds(D)) {
        FCaptureDrawItem = D;
        break;
      }
  }
  // The order of these tests matters: the handler and the index must be known good before
  // DrawItems is indexed and the handler is asked.
  if (!GItemMouse || FCaptureDrawItem < 0 ||
      !GItemMouse->Captures(*GetItem(DrawItems[FCaptureDrawItem]->ItemNo))) {
    FCaptureMouseItem = nullptr;
    FCaptureDrawItem = -1;
  }
  return FCaptureDrawItem;
}

void TQLControlData::ItemMouseLeave(int32_t D) {
  if (GItemMouse && D >= 0 && D < DrawItems.Count())
    GItemMouse->MouseLeave(*GetItem(DrawItems[D]->ItemNo));
}

// An index out of range, -1 included, is simply not a link, so callers can pass "nothing under the
// mouse" or a neighbour's index without testing it first.
bool TQLControlData::IsJumpDrawItem(int32_t D) const {
  if (D < 0 || D >= DrawItems.Count()) return false;
  const TCustomQLItemInfo* Item = GetItem(DrawItems[D]->ItemNo);
  TQLStyle* S = const_cast<TQLControlData*>(this)->GetQLStyle();
  return Item && S && Item->GetBoolValueEx(qlbpJump, S);
}

// D must already be valid, as there is no range check here; callers ask IsJumpDrawItem first.
// JumpID counts within this document and events use the shifted number: FirstJumpNo 10 and JumpID
// 3 give 13.
int32_t TQLControlData::JumpIdOfDrawItem(int32_t D) const {
  return FirstJumpNo + GetItem(DrawItems[D]->ItemNo)->JumpID;
}

void TQLControlData::UpdateDrawItemUnderMouse(int32_t X, int32_t Y, int32_t VOffs,
                                              int32_t HOffs) {
  const int32_t DX = X + HOffs, DY = Y + VOffs;
  // While the point stays in the last draw item no new lookup is made. The index is checked
  // because the list may have become shorter since. The right and bottom edges are outside: Left
  // 100 with Width 50 covers 100 to 149. The extra space above the item counts as part of it.
  if (LastDIMovedAbove >= 0 && LastDIMovedAbove < DrawItems.Count()) {
    const TQLDrawLineInfo& Di = *DrawItems[LastDIMovedAbove];
    const int32_t Top = Di.Top - Di.GetExtraSpaceAbove();
    if (DX >= Di.Left && DX < Di.Left + Di.Width && DY >= Top && DY < Di.Top + Di.Height) return;
  }
  LastDIMovedAbove = GetDrawItemAtPoint(DX, DY);
}

// The event with -1 is raised only when a hover range was shown, so repeated calls stay silent.
// The pressed link is forgotten as well, and a later release then finds nothing to jump to.
void TQLControlData::ClearJumps(bool CallEvent) {
  if (LastJumpDIMovedAboveFirst >= 0) {
    State.Exclude(qlstDrawHover);
    if (CallEvent) DoQLMouseMove(-1);
    InvalidateControl();
  }
  LastJumpDIMovedAboveFirst = LastJumpDIMovedAboveLast = -1;
  LastJumpDIDowned = -1;
}

// Moves the hover state from draw item P to D, either of which may be -1, and tells whether D is a
// link so that MouseMove keeps the cursor set here. That cursor is set before the early exit for
// an unchanged draw item, and is therefore renewed on each move over a link.
bool TQLControlData::ProcessJumps(int32_t D, int32_t P, bool JumpsJustBuilt) {
  if (!UseJumps()) return false;
  TQLStyle* S = GetQLStyle();
  const bool IsJump = IsJumpDrawItem(D);
  if (IsJump) {
    TCustomQLItemInfo* Item = GetItem(DrawItems[D]->ItemNo);
    int16_t Cursor = Item->GetHypertextCursor(*S);
    const int32_t StyleNo = Item->GetActualTextStyleNo(S);
    // A text item takes the cursor of its actual text style; an item with a negative StyleNo keeps
    // the one from GetHypertextCursor.
    if (Item->StyleNo >= 0 && StyleNo >= 0 && StyleNo < S->TextStyles().Count())
      Cursor = S->TextStyles()[StyleNo].JumpCursor;
    SetCursor(Cursor);
  }
  // Staying on one draw item changes nothing, except just after the links were rebuilt, when the
  // range must be worked out again although the index is the same.
  if (D == P && !JumpsJustBuilt) return IsJump;
  // Leaving is counted by item, not by draw item: going from the first line of a wrapped item to
  // its second sends no leave notice.
  if (P >= 0 && P < DrawItems.Count() &&
      (D < 0 || D >= DrawItems.Count() || DrawItems[D]->ItemNo != DrawItems[P]->ItemNo))
    ItemMouseLeave(P);
  // Read before the range is reset below. It decides whether leaving a link is reported and
  // whether the old highlight needs a repaint; a move from one link straight to another reports
  // only the new number, with no -1 between.
  const bool HadRange = LastJumpDIMovedAboveFirst >= 0;
  if (IsJump)
    DoQLMouseMove(JumpIdOfDrawItem(D));
  else if (HadRange)
    DoQLMouseMove(-1);
  if (HadRange) InvalidateControl();
  LastJumpDIMovedAboveFirst = LastJumpDIMovedAboveLast = -1;
  State.Exclude(qlstDrawHover);
  if (IsJump) {
    // The range: the draw items of the same item (a hyperlink over several lines) and the
    // neighbouring hyperlink items that carry the same non-empty tag.
    const int32_t ItemNo = DrawItems[D]->ItemNo;
    const std::u16string& Tag = GetItem(ItemNo)->Tag;
    auto SameLink = [&](int32_t Other) {
      if (!IsJumpDrawItem(Other)) return false;
      const int32_t OtherItem = DrawItems[Other]->ItemNo;
      return OtherItem == ItemNo || (!Tag.empty() && GetItem(OtherItem)->Tag == Tag);
    };
    // Neighbours are compared with the item under the mouse, and the walk stops at the first that
    // differs. If draw items 4 and 5 belong to one link, 6 to another link with the same tag and 7
    // is plain text, hovering over 5 gives the range 4 to 6.
    int32_t First = D, Last = D;
    while (First > 0 && SameLink(First - 1)) --First;
    while (Last + 1 < DrawItems.Count() && SameLink(Last + 1)) ++Last;
    LastJumpDIMovedAboveFirst = First;
    LastJumpDIMovedAboveLast = Last;
    State.Include(qlstDrawHover);
    InvalidateControl();
  }
  return IsJump;
}

// The cases are tried in order of claim: an item holding the mouse, a pending drag, a running
// selection, the line margin, then links and items. An earlier case that returns keeps the later
// ones from changing the cursor or hint.
void TQLControlData::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // The flag is read and cleared at once, so at most one move after a rebuild makes ProcessJumps
  // work on an unchanged draw item.
  const bool JumpsJustBuilt = State.Has(qlstJumpsJustBuilt);
  State.Exclude(qlstJumpsJustBuilt);
  if (!GetQLStyle()) return;
  // The resize feedback is taken off before the move and drawn again at the new point after
  // it (not when the move starts a drag).
  ClearXorDrawing();
  // The redraw sits in a destructor so that each return below gets it, after the handlers have
  // run, without a call of its own.
  struct TRedrawXor {
    TQLControlData& D;
    int32_t X, Y;
    bool On = true;
    ~TRedrawXor() {
      if (On) D.XorDrawingEx(X, Y);
    }
  } RedrawXor{*this, X, Y};
  if (const int32_t C = CaptureDrawItem(); C >= 0) {
    // An item holds the mouse: the move is its own, wherever the mouse is.
    int32_t RX = X, RY = Y;
    TCustomQLItemInfo* Item = ItemAtDrawItem(*this, C, RX, RY);
    GItemMouse->MouseMove(*Item, *this, DrawItems[C]->ItemNo, Shift, RX, RY);
    InvalidateControl();
    return;
  }
  // A running selection without the left button down means that the release was missed. It is
  // ended here, ahead of the branch that would extend it.
  if (State.Has(qlstMakingSelection) && !(Shift & ssLeft)) EndMouseSelection();
  // Below the threshold the move falls through, so hover and cursor still follow the mouse while
  // the press is undecided, and the selection is not extended.
  if (State.Has(qlstStartingDragDrop)) {
    if (IsDragThresholdExceeded(X, Y)) {
      RedrawXor.On = false;
      PostStartDrag();
      return;
    }
  } else if (State.Has(qlstMakingSelection)) {
    ExtendMouseSelection(ClampX(X), ClampY(Y));
  }
  if (IsAboveLineSelectMargin(X, Y) && !State.Has(qlstMakingSelection)) {
    if (ShowItemHints()) SetControlHint(u"");
    SetCursor(GetQLStyle()->LineSelectCursor);
    return;
  }
  // Taken before the update overwrites it; ProcessJumps needs the old and new index together to
  // tell entering from leaving.
  const int32_t P = LastDIMovedAbove;
  UpdateDrawItemUnderMouse(X, Y, GetVOffs(), GetHOffs());
  const int32_t D = LastDIMovedAbove;
  if (D < 0) {
    // Run even with nothing under the mouse, since this is what sends the leave notice and removes
    // the highlight of the link just left.
    ProcessJumps(-1, P, JumpsJustBuilt);
    if (ShowItemHints() && !State.Has(qlstMakingSelection)) SetControlHint(u"");
    SetCursor(GetNormalCursor());
    return;
  }
  const bool OnJump = ProcessJumps(D, P, JumpsJustBuilt);
  if (ShowItemHints() && !State.Has(qlstMakingSelection))
    SetControlHint(GetItem(DrawItems[D]->ItemNo)->Hint);
  bool Taken = false;
  if (GItemMouse) {
    int32_t RX = X, RY = Y;
    TCustomQLItemInfo* Item = ItemAtDrawItem(*this, D, RX, RY);
    Taken = GItemMouse->MouseMove(*Item, *this, DrawItems[D]->ItemNo, Shift, RX, RY);
  }
  // The item's handler hears of the move over a link too, but the cursor is then settled: by
  // ProcessJumps for a link, or by the handler that took the move.
  if (OnJump || Taken) return;
  // An item that asks for a cursor of its own (a label's Cursor) shows it.
  if (const int16_t Own = GetItem(DrawItems[D]->ItemNo)->GetMouseCursor(); Own != 0) {
    SetCursor(Own);
    return;
  }
  // The arrow shows where a press would begin a drag. With Shift down a press extends the
  // selection instead, so the arrow is not used.
  if (!(Shift & ssShift) && CanStartDragging() && IsClientPointInSelection(X, Y)) {
    SetCursor(crArrow);
    return;
  }
  // The value -1 stands for "no choice": if the event leaves it so, the normal cursor is shown.
  int16_t Cursor = -1;
  DoGetItemCursor(DrawItems[D]->ItemNo, Cursor);
  SetCursor(Cursor != -1 ? Cursor : GetNormalCursor());
}

// The item's handler has the first claim on a press. If it declines, the press is reported, a
// possible link is remembered, and only a single left press goes on to dragging or selecting.
void TQLControlData::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The hit test is made again at the press, so the result does not depend on a move having come
  // first.
  UpdateDrawItemUnderMouse(X, Y, GetVOffs(), GetHOffs());
  FClickedDrawItemNo = LastDIMovedAbove;
  if (!(Shift & ssDouble)) FocusControl();
  const int32_t D = LastDIMovedAbove;
  if (D >= 0 && GItemMouse) {
    int32_t RX = X, RY = Y;
    TCustomQLItemInfo* Item = ItemAtDrawItem(*this, D, RX, RY);
    if (GItemMouse->MouseDown(*Item, *this, DrawItems[D]->ItemNo, Button, Shift, RX, RY)) {
      if (IsAssignedQLMouseDown()) DoQLMouseDown(Button, Shift, DrawItems[D]->ItemNo, X, Y);
      LastJumpDIDowned = -1;
      if (GItemMouse->Captures(*Item) && D < DrawItems.Count() &&
          GetItem(DrawItems[D]->ItemNo) == Item) {
        // The item holds the mouse: the document's own selection becomes the place after it.
        FCaptureMouseItem = Item;
        FCaptureDrawItem = D;
        FSelStartNo = FSelEndNo = D;
        FSelStartOffs = FSelEndOffs = 1;
        DoOnSelection(true);
      }
      InvalidateControl();
      return;
    }
  }
  if (IsAssignedQLMouseDown())
    DoQLMouseDown(Button, Shift, D >= 0 ? DrawItems[D]->ItemNo : -1, X, Y);
  // Only remembered here; the jump itself waits for MouseUp, which wants the release on this same
  // draw item. A press elsewhere stores -1 and so cancels an older one.
  LastJumpDIDowned = (D >= 0 && UseJumps() && IsJumpDrawItem(D)) ? D : -1;
  // Other buttons and the second press of a double click leave the selection alone; word selection
  // by double click is done in DblClickAt.
  if (Button != mbLeft || (Shift & ssDouble) || State.Has(qlstStartingDragDrop)) return;
  if (SingleClick() && IsAssignedQLDblClick()) {
    // One click does what a double click would: the word under the point.
    int32_t WordItem = -1;
    std::string Word;
    if (GetWordAtR(X, Y, WordItem, Word) && !Word.empty())
      DoQLDblClick(Word, GetItemStyle(WordItem));
  }
  if (!AllowSelection()) return;
  // A press inside the selection may become a drag: it is decided when the mouse moves
  // (a drag) or is released (a click).
  if (!(Shift & ssShift) && !IsAboveLineSelectMargin(X, Y) && CanStartDragging() &&
      IsClientPointInSelection(X, Y)) {
    State.Include(qlstStartingDragDrop);
    SetClickCoords(X, Y);
    return;
  }
  StartMouseSelection(Shift, ClampX(X), ClampY(Y));
  InvalidateControl();
}

void TQLControlData::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (const int32_t C = CaptureDrawItem(); C >= 0) {
    // The item holding the mouse takes the release, wherever it is, and lets go.
    int32_t RX = X, RY = Y;
    TCustomQLItemInfo* Item = ItemAtDrawItem(*this, C, RX, RY);
    // Kept before the handler runs, because the second CaptureDrawItem call below may drop the
    // capture and its index, while the event still has to name the item.
    const int32_t ItemNo = DrawItems[C]->ItemNo;
    GItemMouse->MouseUp(*Item, *this, ItemNo, Button, Shift, RX, RY);
    // Called for its effect: it asks the handler again and clears the capture if the item no
    // longer claims the mouse.
    CaptureDrawItem();
    InvalidateControl();
    if (IsAssignedQLMouseUp()) DoQLMouseUp(Button, Shift, ItemNo, X, Y);
    LastJumpDIDowned = -1;
    FClickedDrawItemNo = -1;
    return;
  }
  if (Button == mbLeft && State.Has(qlstStartingDragDrop)) {
    // Pressed inside the selection and released without a drag: a click there.
    State.Exclude(qlstStartingDragDrop);
    CollapseSelectionAt(X, Y);
    InvalidateControl();
  }
  // Read after the collapse above, so a plain click inside an old selection can still follow a
  // link, and before the selection is finished below, so a drag that has already selected
  // something does not end in a jump.
  const bool SelectionExisted = HasMouseSelection();
  if (State.Has(qlstMakingSelection) && Button == mbLeft) {
    ExtendMouseSelection(ClampX(X), ClampY(Y));
    EndMouseSelection();
    DoOnSelection(true);
    DoSelect();
    InvalidateControl();
  }
  // A right click outside the selection can move it to the click; one inside leaves it as it is.
  if (Button == mbRight && RClickDeselects() && !IsClientPointInSelection(X, Y))
    CollapseSelectionAt(X, Y);
  UpdateDrawItemUnderMouse(X, Y, GetVOffs(), GetHOffs());
  const int32_t D = LastDIMovedAbove;
  if (D >= 0 && GItemMouse) {
    int32_t RX = X, RY = Y;
    TCustomQLItemInfo* Item = ItemAtDrawItem(*this, D, RX, RY);
    GItemMouse->MouseUp(*Item, *this, DrawItems[D]->ItemNo, Button, Shift, RX, RY);
  }
  if (IsAssignedQLMouseUp())
    DoQLMouseUp(Button, Shift, D >= 0 ? DrawItems[D]->ItemNo : -1, X, Y);
  if (Button == mbRight && IsAssignedQLRightClick()) {
    int32_t WordItem = -1;
    std::string Word;
    if (GetWordAtR(X, Y, WordItem, Word) && !Word.empty()) {
      // This event gets screen coordinates, unlike the mouse-up event above, which gets client
      // ones. It is not raised between words, where the word found is empty.
      const TPoint P = ClientToScreen(X, Y);
      DoQLRightClick(Word, GetItemStyle(WordItem), P.X, P.Y);
    }
  }
  // The press and release must share a draw item, not just a link: pressing on the first line of a
  // wrapped link and releasing on its second does not jump. The link test is repeated because
  // handlers have run since the press.
  if (Button == mbLeft && LastJumpDIDowned >= 0 && D == LastJumpDIDowned && IsAssignedJump() &&
      !SelectionExisted && IsJumpDrawItem(D))
    DoJump(JumpIdOfDrawItem(D));
  LastJumpDIDowned = -1;
  FClickedDrawItemNo = -1;
}

void TQLControlData::MouseLeave() {
  if (CaptureDrawItem() >= 0) return;  // the item holding the mouse still follows it
  if (!UseJumps()) return;
  // The leave notice needs the old index, so it goes out before the index is reset.
  ItemMouseLeave(LastDIMovedAbove);
  LastDIMovedAbove = -1;
  ClearJumps(true);
}

int32_t TQLControlData::ClampX(int32_t X) {
  // The inner max keeps the upper bound from falling below 0, for which std::clamp is undefined.
  // With a width of 300, an X of 350 becomes 300 and -5 becomes 0.
  return MouseXYAlwaysCorrect() ? X : std::clamp(X, 0, std::max(GetWidth(), 0));
}

int32_t TQLControlData::ClampY(int32_t Y) {
  return MouseXYAlwaysCorrect() ? Y : std::clamp(Y, 0, std::max(GetHeight(), 0));
}

// ---- selection by mouse

void TQLControlData::StartMouseSelection(TShiftState Shift, int32_t X, int32_t Y) {
  TCanvas* C = GetFormatCanvas();
  TQLStyle* S = GetQLStyle();
  if (!C || !S) return;
  // Cleared on each press; only the margin branch below sets it again. ExtendMouseSelection reads
  // it to choose between extending by lines and extending to a point.
  State.Exclude(qlstLineSelection);
  ClearPartialSelection(nullptr);
  const int32_t DX = X + GetHOffs(), DY = Y + GetVOffs();
  int32_t No = -1, Offs = -1;
  FindDrawItemForSel(*C, DX, DY, No, Offs, false, false);
  // With no place found for the point there is nothing to anchor, so selecting is switched off and
  // later moves do not try to extend.
  if (No < 0) {
    State.Exclude(qlstMakingSelection);
    return;
  }
  // The old anchor counts only while it still indexes a draw item. Without one a shift-click is
  // handled as an ordinary press in paragraph, word or free mode.
  const bool HasAnchor = FSelStartNo >= 0 && FSelStartNo < DrawItems.Count();
  const bool LineMode = !(Shift & ssShift) && IsAboveLineSelectMargin(X, Y);
  if ((Shift & ssShift) && HasAnchor) {
    // A shift-click extends the selection from its anchor.
    FSelEndNo = No;
    FSelEndOffs = Offs;
    FSelectingInfo.reset();
    State.Include(qlstMakingSelection);
    if (S->SelectionMode == qlsmParagraph) {
      StartSelectingAt(*C, DX, DY, qlsesParaMode);
      FSelectingInfo->DrawItemSNo = FSelStartNo;
      ExtendSelectionToPoint(*C, DX, DY);
    }
  } else if (LineMode) {
    StartSelectingAt(*C, DX, DY, qlsesFreeMode);
    FSelectingInfo.reset();
    State.Include(qlstLineSelection);
    ExpandSelectionToLines(true);
  } else if (S->SelectionMode == qlsmParagraph) {
    StartSelectingAt(*C, DX, DY, qlsesParaMode);
  } else {
    // The press only places the anchor; in word mode the end snaps to words once the drag
    // leaves the word it began in.
    StartSelectingAt(*C, DX, DY, qlsesFreeMode);
    // Word mode keeps the selecting info and marks it when the press fell inside a word. Modes
    // other than word drop it here, and the drag then follows the plain point.
    if (S->SelectionMode == qlsmWord && FSelectingInfo && IsTextDrawItem(No) &&
        IsInsideWord(No, Offs))
      FSelectingInfo->InitE(qlsesInWord);
    else if (S->SelectionMode != qlsmWord)
      FSelectingInfo.reset();
  }
  DoOnSelection(!State.Has(qlstMakingSelection));
}

void TQLControlData::ExtendMouseSelection(int32_t X, int32_t Y) {
  TCanvas* C = GetFormatCanvas();
  if (!C) return;
  const int32_t DX = X + GetHOffs(), DY = Y + GetVOffs();
  const bool Line = State.Has(qlstLineSelection);
  const bool Changed =
      Line ? ExtendLineSelectionToPoint(*C, DX, DY) : ExtendSelectionToPoint(*C, DX, DY);
  // A move that does not change the selection raises no event and causes no repaint.
  if (!Changed) return;
  DoOnSelection(!Line);
  InvalidateControl();
}

void TQLControlData::EndMouseSelection() { EndSelecting(); }

void TQLControlData::CollapseSelectionAt(int32_t X, int32_t Y) {
  TCanvas* C = GetFormatCanvas();
  if (!C) return;
  int32_t No = -1, Offs = -1;
  FindDrawItemForSel(*C, X + GetHOffs(), Y + GetVOffs(), No, Offs, false, false);
  if (No < 0) return;
  // Both ends get the same place, which leaves an empty selection at the point. If no place was
  // found the old selection stays untouched.
  FSelStartNo = FSelEndNo = No;
  FSelStartOffs = FSelEndOffs = Offs;
  DoOnSelection(true);
  DoSelect();
}

bool TQLControlData::HasMouseSelection() { return SelectionExists(false, true); }

bool TQLControlData::IsClientPointInSelection(int32_t X, int32_t Y) {
  TCanvas* C = GetFormatCanvas();
  // With nothing selected the answer is false, so MouseDown begins a new selection at once instead
  // of waiting for a drag.
  if (!C || !SelectionExists(false, false)) return false;
  int32_t No = -1, Offs = -1;
  FindDrawItemForSel(*C, X + GetHOffs(), Y + GetVOffs(), No, Offs, true, false);
  return No >= 0 && IsDrawItemPosInSelection(No, Offs, true);
}

bool TQLControlData::IsAboveLineSelectMargin(int32_t X, int32_t) {
  const TQLStyle* S = GetQLStyle();
  // A LineSelectCursor of -1 turns the margin off, and right-to-left documents do not have it. The
  // margin scrolls with the text: with a left margin of 20 and a scroll of 15, client X 4 is in it
  // and 5 is not.
  return S && S->LineSelectCursor != -1 && AllowSelection() && GetBiDiMode() != qlbdRightToLeft &&
         X + GetHOffs() < GetLeftMargin();
}

void TQLControlData::DblClickAt(int32_t X, int32_t Y) {
  TCanvas* C = GetFormatCanvas();
  const bool SelectsWord = DblClickSelectsWord();
  // In single-click mode MouseDown has already raised the event, so a double click has work left
  // only if it selects words.
  if ((SingleClick() || !IsAssignedQLDblClick()) && !SelectsWord) return;
  // When selection is not allowed, or there is no canvas, control drops to the event-only part at
  // the end. Here the event gets the selected text and is raised after the selection is complete.
  if (SelectsWord && AllowSelection() && C) {
    if (!SelectWordAt(*C, X + GetHOffs(), Y + GetVOffs())) return;
    EndSelecting();
    DoOnSelection(true);
    DoSelect();
    if (IsAssignedQLDblClick()) DoQLDblClick(GetSelTextR(false), SelectedItemStyle());
    InvalidateControl();
    return;
  }
  // Only the event: the word under the point, without selecting it.
  int32_t ItemNo = -1;
  std::string Word;
  if (IsAssignedQLDblClick() && GetWordAtR(X, Y, ItemNo, Word))
    DoQLDblClick(Word, GetItemStyle(ItemNo));
}

// X and Y are client coordinates. True means that an item was hit, not that a word was found:
// between words ItemNo is set and Word is empty, so callers that need a word test for that.
bool TQLControlData::GetWordAtR(int32_t X, int32_t Y, int32_t& ItemNo, std::string& Word) {
  ItemNo = -1;
  Word.clear();
  TCanvas* C = GetFormatCanvas();
  if (!C) return false;
  int32_t No = -1, Offs = -1;
  FindDrawItemForSel(*C, X + GetHOffs(), Y + GetVOffs(), No, Offs, true, false);
  if (No < 0) return false;
  const TQLDrawLineInfo& Di = *DrawItems[No];
  ItemNo = Di.ItemNo;
  const std::string& Text = GetItemTextR(ItemNo);
  // An item that is not text has no word bounds, so its whole text is given as the word.
  if (!IsTextDrawItem(No)) {
    Word = Text;
    return true;
  }
  int32_t WS = Offs, WE = Offs;
  GetWordBoundsAt(No, Offs, WS, WE);
  if (WE <= WS) return true;  // between words: the item, no word
  const size_t Unit = GetItem(ItemNo)->ItemOptions.Has(qlioUnicode) ? 2 : 1;
  // Both offsets count from 1, hence the 2 taken off, and the result is in bytes. With Di.Offs 11
  // and a word from 3 to 6, the start is character 12 and the length 3; a Unicode item doubles
  // these to bytes 24 and 6.
  const size_t From = size_t(Di.Offs + WS - 2) * Unit, Len = size_t(WE - WS) * Unit;
  // A start past the end would make substr throw; here it leaves the word empty. A length running
  // past the end is cut by substr itself.
  if (From < Text.size()) Word = Text.substr(From, Len);
  return true;
}

void TQLControlData::TripleClick() {
  // This widens a selection that already exists, such as the word taken by the double click before
  // it; with none there is nothing to start from.
  if (!DblClickSelectsWord() || !AllowSelection() || !SelectionExists(false, false)) return;
  int32_t SI, SO, EI, EO;
  GetSelectionBounds(SI, SO, EI, EO, true);
  ExpandToVisibleParas(SI, EI);
  // The old offsets are dropped: the new bounds run from before the first item to after the last,
  // so the paragraphs are covered whole.
  SetSelectionBounds(SI, GetOffsBeforeItem(SI), EI, GetOffsAfterItem(EI));
  DoOnSelection(true);
  DoSelect();
  InvalidateControl();
}

// A selection over several styles is reported by the item at its first bound. The result is -1
// when that bound is not a valid item.
int32_t TQLControlData::SelectedItemStyle() {
  int32_t SI, SO, EI, EO;
  GetSelectionBounds(SI, SO, EI, EO, true);
  return SI >= 0 && SI < ItemCount() ? GetItemStyle(SI) : -1;
}

// ---- hyperlink targets and checkpoints

int32_t TQLControlData::GetJumpPointItemNo(int32_t id) const {
  TQLStyle* S = const_cast<TQLControlData*>(this)->GetQLStyle();
  if (!S) return -1;
  for (int32_t i = 0; i < ItemCount(); ++i) {
    const TCustomQLItemInfo* Item = GetItem(i);
    // The id is in the event's numbering, so FirstJumpNo is taken off before comparing: 13 with a
    // first number of 10 looks for JumpID 3. Only this document's own items are searched; links in
    // table cells are found by GetJumpPointLocation.
    if (Item->GetBoolValueEx(qlbpJump, S) && Item->JumpID == id - FirstJumpNo) return i;
  }
  return -1;
}

// The result is a document coordinate, not a window one. It is -1 both for an unknown link and for
// an item that has no draw item at present.
int32_t TQLControlData::GetJumpPointY(int32_t id) const {
  const int32_t ItemNo = GetJumpPointItemNo(id);
  if (ItemNo < 0) return -1;
  const int32_t D = GetItem(ItemNo)->DrawItemNo;
  if (D < 0 || D >= DrawItems.Count()) return -1;
  return DrawItems[D]->Top;
}

void TQLControlData::GetCheckpointXY(const TQLCPInfo* CheckpointData, int32_t& X,
                                     int32_t& Y) const {
  if (!CheckpointData) throw EQuilletError("Parameter can't be NIL");
  // This checkpoint is recognised by its pointer and is placed at the end of the document, without
  // asking for a draw item.
  if (CheckpointData == NotAddedCP) {
    X = 0;
    Y = DocumentHeight;
    return;
  }
  const TCustomQLItemInfo* Item = CheckpointData->ItemInfo;
  const int32_t D = Item ? Item->DrawItemNo : -1;
  // The draw item must also point back to the item; that catches an index left over from an
  // earlier layout, which would otherwise give another item's position.
  if (D < 0 || D >= DrawItems.Count() || DrawItems[D]->ItemNo != GetItemNo(Item))
    throw EQuilletError("Quillet must be formatted for this operation");
  X = DrawItems[D]->Left;
  Y = DrawItems[D]->Top;
}

int32_t TQLControlData::GetCheckpointYEx(const TQLCPInfo* CheckpointData) const {
  int32_t X = 0, Y = 0;
  GetCheckpointXY(CheckpointData, X, Y);
  return Y;
}

void TQLControlData::AfterVScroll() {
  const TCPEventKind Kind = GetCPEventKind();
  if (!IsAssignedCheckpointVisible() || Kind == cpeNone) return;
  const int32_t ViewTop = GetVOffs(), ViewBottom = GetVOffs() + GetHeight();
  // Reports a checkpoint only when it differs from the last one reported, so scrolling within one
  // section raises nothing. Null is reported too, and means that no checkpoint is in view.
  auto Raise = [&](TQLCPInfo* CP) {
    if (CP == LastRaisedCP) return;
    LastRaisedCP = CP;
    DoCheckpointVisible(CP);
  };
  // The position of a checkpoint of an item; false when the item has no draw item.
  auto YOf = [&](const TQLCPInfo* CP, int32_t& Y) {
    const TCustomQLItemInfo* Item = CP->ItemInfo;
    const int32_t D = Item ? Item->DrawItemNo : -1;
    if (D < 0 || D >= DrawItems.Count()) return false;
    Y = DrawItems[D]->Top;
    return true;
  };
  TQLCPInfo* LastRaising = nullptr;
  // Here the event names the section in view. With checkpoints at 100, 400 and 900 and a view from
  // 450 to 750, 400 is remembered and 900 lies below the view, so 400 is raised. With a view from
  // 350 to 650, 400 is itself visible and is raised directly.
  if (Kind == cpeAsSectionStart) {
    for (TQLCPInfo* CP = FirstCP; CP; CP = CP->Next) {
      if (CP == NotAddedCP) break;
      int32_t Y = 0;
      // A checkpoint whose item has no draw item ends the whole pass without an event, even if an
      // earlier one was already remembered.
      if (!YOf(CP, Y)) return;
      if (!CP->RaiseEvent) continue;
      if (Y < ViewTop) {
        LastRaising = CP;
        continue;
      }
      TQLCPInfo* Result = Y > ViewBottom ? LastRaising : CP;
      if (Result) Raise(Result);
      return;
    }
    if (NotAddedCP && NotAddedCP->RaiseEvent && DocumentHeight < ViewBottom)
      Raise(NotAddedCP);
    else if (LastRaising)
      Raise(LastRaising);
    return;
  }
  // cpeWhenVisible
  for (TQLCPInfo* CP = FirstCP; CP; CP = CP->Next) {
    if (CP == NotAddedCP) break;
    int32_t Y = 0;
    if (!YOf(CP, Y)) return;
    if (!CP->RaiseEvent || Y < ViewTop) continue;
    if (Y > ViewBottom) {
      if (LastRaisedCP) Raise(nullptr);
    } else {
      Raise(CP);
    }
    return;
  }
  if (NotAddedCP && NotAddedCP->RaiseEvent && DocumentHeight < ViewBottom)
    Raise(NotAddedCP);
  else if (LastRaisedCP)
    Raise(nullptr);
}

void TQLControlData::GetJumpPointLocation(int32_t id, TCustomQLData*& QLData, int32_t& ItemNo) {
  QLData = nullptr;
  ItemNo = -1;
  TQLStyle* S = GetQLStyle();
  if (!S) return;
  // The documents of table cells number their links on from the document's (one numbering,
  // the same first number): the search goes into them, tables in cells too.
  auto Search = [&](auto& Self, TCustomQLFormattedData& Doc, int32_t Depth) -> bool {
    for (int32_t i = 0; i < Doc.ItemCount(); ++i) {
      TCustomQLItemInfo* Item = Doc.GetItem(i);
      if (auto* Table = dynamic_cast<TQLTableItemInfo*>(Item)) {
        // Tables nested too deep are passed over rather than ending the search. A table is never
        // tested as a link itself; only the contents of its cells are.
        if (Depth >= 32) continue;
        for (int32_t r = 0; r < Table->GetRowCount(); ++r)
          for (int32_t c = 0; c < Table->GetColCount(); ++c)
            if (TQLTableCellData* Cell = Table->GetCell(r, c); Cell && Self(Self, *Cell, Depth + 1))
              return true;
        continue;
      }
      // Each document takes off its own first number. A hidden link does not match and the search
      // goes on, whereas GetJumpPointItemNo does not look at hiding.
      if (Item->GetBoolValueEx(qlbpJump, S) && Item->JumpID == id - Doc.FirstJumpNo &&
          !Doc.IsItemHidden(i)) {
        QLData = &Doc;
        ItemNo = i;
        return true;
      }
    }
    return false;
  };
  Search(Search, *this, 0);
}

// ---- protection

bool TQLControlData::IsProtected(int32_t ItemNo, TQLProtectOption Option) {
  TQLStyle* S = GetQLStyle();
  if (!S || ItemNo < 0 || ItemNo >= ItemCount()) return false;
  TCustomQLItemInfo& Item = *GetItem(ItemNo);
  // Some items without text carry a delete protection of their own, which is enough alone; if it
  // is off, the text style still decides.
  if (Option == qlprDeleteProtect && Item.StyleNo < 0) {
    if (auto* NonText = dynamic_cast<TQLNonTextItemInfo*>(&Item); NonText && NonText->DeleteProtect)
      return true;
  }
  const int32_t StyleNo = GetActualTextStyle(Item);
  if (StyleNo < 0 || StyleNo >= S->TextStyles().Count()) return false;
  return S->TextStyles()[StyleNo].Protection.Has(Option);
}

bool TQLControlData::IsParaProtected(int32_t ParaNo, TQLParaOption Option) {
  TQLStyle* S = GetQLStyle();
  if (!S || ParaNo < 0 || ParaNo >= S->ParaStyles().Count()) return false;
  return S->ParaStyles()[ParaNo].Options.Has(Option);
}

bool TQLControlData::IsItemParaProtected(int32_t ItemNo) {
  return IsParaProtected(GetVisibleParaNo(ItemNo), qlpaoReadOnly);
}

// Asks about the gap after ItemNo: -1 is the gap before the first item and Count - 1 the one after
// the last. Between two items both must have the same one of the three options; one with
// qlprSticking beside one with qlprSticking2 does not stick.
bool TQLControlData::IsSticking(int32_t ItemNo, bool NoSound) {
  bool Sticking = false;
  const int32_t Count = ItemCount();
  if (ItemNo == -1) {
    Sticking = Count > 0 && IsProtected(0, qlprStickToTop);
  } else if (ItemNo == Count - 1) {
    Sticking = IsProtected(ItemNo, qlprStickToBottom);
  } else if (ItemNo >= 0 && ItemNo < Count - 1) {
    for (TQLProtectOption O : {qlprSticking, qlprSticking2, qlprSticking3})
      if (IsProtected(ItemNo, O) && IsProtected(ItemNo + 1, O)) Sticking = true;
  }
  if (Sticking && !NoSound) Beep();
  return Sticking;
}

bool TQLControlData::CanInsertHere(int32_t ItemNo, int32_t Offs) {
  if (ItemNo < 0 || ItemNo >= ItemCount() || IsItemParaProtected(ItemNo)) return false;
  // At an edge the gap is what counts, not the item's own modify protection: before item 0 this
  // asks IsSticking about -1, the top of the document. Only a place strictly inside the item is
  // ruled by qlprModifyProtect.
  if (Offs <= GetOffsBeforeItem(ItemNo)) return !IsSticking(ItemNo - 1, true);
  if (Offs >= GetOffsAfterItem(ItemNo)) return !IsSticking(ItemNo, true);
  return !IsProtected(ItemNo, qlprModifyProtect);
}

// ---- focus

namespace {

// Where the focus stands at one level of nested documents: the item of that document that
// holds it, and the sub-document of that item it stands in (null: the item itself).
struct TFocusStep {
  int32_t ItemNo = -1;
  TCustomQLData* Sub = nullptr;
};
using TFocusPath = std::vector<TFocusStep>;

// Nested documents deeper than this are not entered (tables in cells in tables...).
constexpr size_t kMaxFocusDepth = 32;

// A depth-first walk in which In goes through the items of a document and InItem through the
// documents of an item, each calling the other one level down. Top and TopItem receive the
// innermost document and item found, while the ItemNo of In gives the item at the level where the
// search was asked.
struct TFocusSearch {
  TQLStyle* Style;
  bool Forward;
  TCustomQLData* Top = nullptr;
  int32_t TopItem = -1;

  bool TakesFocus(TCustomQLFormattedData& Doc, int32_t i) const {
    return !Doc.IsItemHidden(i) && Doc.GetItem(i)->GetBoolValueEx(qlbpAllowsFocus, Style);
  }

  // The documents of Item in the order of the walk.
  std::vector<TCustomQLFormattedData*> SubDocs(TCustomQLItemInfo& Item) const {
    std::vector<TCustomQLFormattedData*> L;
    for (TCustomQLData* d = Item.GetSubQLData(nullptr); d; d = Item.GetSubQLData(d))
      if (auto* F = dynamic_cast<TCustomQLFormattedData*>(d)) L.push_back(F);
    // Going backward, the last sub-document must be visited first, so the list is reversed once
    // here and the loops over it can always run upward.
    if (!Forward) std::reverse(L.begin(), L.end());
    return L;
  }

  // Looks in the documents of Item: inside From first (continuing from Path[Level] there),
  // then in the documents after it; from the first one when From is null.
  bool InItem(TCustomQLItemInfo& Item, TCustomQLData* From, const TFocusPath* Path, size_t Level) {
    if (Level >= kMaxFocusDepth) return false;
    const std::vector<TCustomQLFormattedData*> L = SubDocs(Item);
    size_t k = 0;
    if (From) {
      while (k < L.size() && L[k] != From) ++k;
      // The document that held the focus is no longer among those of the item; the caller then
      // goes on with the items after it.
      if (k == L.size()) return false;
      if (In(*L[k], Path, Level)) return true;
      ++k;
    }
    for (; k < L.size(); ++k)
      if (In(*L[k], nullptr, Level)) return true;
    return false;
  }

  // The next item of Doc that takes the focus after the position Path[Level] (from the start,
  // or the end going backward, without one), looking into the documents of the items passed;
  // ItemNo is the item of Doc that holds it.
  bool In(TCustomQLFormattedData& Doc, const TFocusPath* Path, size_t Level,
          int32_t* ItemNo = nullptr) {
    const int32_t Count = Doc.ItemCount();
    const int32_t Step = Forward ? 1 : -1;
    int32_t i = Forward ? 0 : Count - 1;
    if (Path && Level < Path->size()) {
      const TFocusStep& At = (*Path)[Level];
      if (At.Sub && At.ItemNo >= 0 && At.ItemNo < Count &&
          InItem(*Doc.GetItem(At.ItemNo), At.Sub, Path, Level + 1)) {
        if (ItemNo) *ItemNo = At.ItemNo;
        return true;
      }
      // The item at the path is not examined again; the walk goes on from its neighbour. A caller
      // that wants it examined stores the place one step before it.
      i = At.ItemNo + Step;
    }
    for (; i >= 0 && i < Count; i += Step) {
      // The item itself comes before its contents in both directions, so an item that takes the
      // focus is never entered.
      if (TakesFocus(Doc, i)) {
        Top = &Doc;
        TopItem = i;
        if (ItemNo) *ItemNo = i;
        return true;
      }
      TCustomQLItemInfo& Item = *Doc.GetItem(i);
      if (!Doc.IsItemHidden(i) && Item.GetBoolValue(qlbpHasSubQLData) &&
          InItem(Item, nullptr, nullptr, Level + 1)) {
        if (ItemNo) *ItemNo = i;
        return true;
      }
    }
    return false;
  }
};

}  // namespace

int32_t TQLControlData::GetNextFocusedItem(int32_t ItemNo, bool GoForward,
                                           TCustomQLData*& TopLevelQLData,
                                           int32_t& TopLevelItemNo) {
  TopLevelQLData = nullptr;
  TopLevelItemNo = -1;
  const int32_t Count = ItemCount();
  if (FocusedItemNo < -1 || FocusedItemNo >= Count) FocusedItemNo = -1;
  TQLStyle* S = GetQLStyle();
  if (!S) return -1;
  if (ItemNo < -1 || ItemNo >= Count) ItemNo = -1;
  TFocusSearch Search{S, GoForward};
  // Where the search starts: inside the documents of ItemNo when the focus stands in one of
  // them (Tab walks on through a table's cells), else past ItemNo when it takes the focus
  // itself (or is none), else at ItemNo.
  TFocusPath Path;
  if (ItemNo >= 0 && TopLevelFocusedQLData && TopLevelFocusedQLData != this) {
    TCustomQLData* d = TopLevelFocusedQLData;
    // Built from the inside out by climbing through parents and holder items, then turned round.
    // For a link that is item 2 in a cell of table item 7, the steps are 2, then 7 with the cell,
    // and the finished path starts at 7.
    Path.push_back({TopLevelFocusedItemNo, nullptr});
    while (d && d != this && Path.size() <= kMaxFocusDepth) {
      TCustomQLData* Parent = d->GetParentData();
      TCustomQLItemInfo* Holder = d->GetHolderItem();
      const int32_t k = Parent && Holder ? Parent->GetItemNo(Holder) : -1;
      if (k < 0) {
        d = nullptr;
        break;
      }
      Path.push_back({k, d});
      d = Parent;
    }
    std::reverse(Path.begin(), Path.end());
    // The path is dropped if the climb did not reach this document or came out at an item other
    // than ItemNo; the search then starts from ItemNo alone.
    if (d != this || Path.front().ItemNo != ItemNo) Path.clear();
  }
  if (Path.empty() && ItemNo >= 0) {
    const bool Takes = Search.TakesFocus(*this, ItemNo);
    // In begins one step past the stored place. For item 5, which does not take the focus itself,
    // going forward stores 4 and going backward 6, so that 5 and its contents are looked at first.
    Path.push_back({Takes ? ItemNo : ItemNo - (GoForward ? 1 : -1), nullptr});
  }
  int32_t Found = -1;
  if (!Search.In(*this, Path.empty() ? nullptr : &Path, 0, &Found)) return -1;
  TopLevelQLData = Search.Top;
  TopLevelItemNo = Search.TopItem;
  return Found;
}

void TQLControlData::DoTabNavigation(bool Shift, bool FromViewer) {
  for (int Round = 0; Round < 2; ++Round) {
    // The flag swallows one Tab and is cleared by doing so.
    if (State.Has(qlstDoNotTab)) {
      State.Exclude(qlstDoNotTab);
      return;
    }
    const bool HadFocus = FocusedItemNo != -1;
    // When the focus comes in from outside and an item already holds it, that item keeps it.
    if (HadFocus && !FromViewer) return;
    TCustomQLData* Top = nullptr;
    int32_t TopItem = -1;
    const int32_t N = GetNextFocusedItem(FocusedItemNo, !Shift, Top, TopItem);
    TopLevelFocusedQLData = N == -1 ? nullptr : Top;
    TopLevelFocusedItemNo = N == -1 ? -1 : TopItem;
    // Entering a document with nothing to focus gives the focus to the control itself.
    if (!FromViewer && N == -1 && FocusedItemNo == -1) {
      FocusControl();
      return;
    }
    FocusedItemNo = N;
    InvalidateControl();
    if (N >= 0) {
      const int32_t D = GetItem(N)->DrawItemNo;
      if (D >= 0 && D < DrawItems.Count() && DrawItems[D]->ItemNo == N)
        ShowRectangle(DrawItems[D]->Left, DrawItems[D]->Top, DrawItems[D]->Width,
                      DrawItems[D]->Height);
      return;
    }
    // Out of the document; with nowhere to go the focus cycles back into it once.
    if (FocusNextControl(!Shift) || !HadFocus) return;
    // The second round runs with no focused item and so starts at the first one, or at the last
    // going backward. The loop stops after two rounds, so a document with nothing to focus cannot
    // cycle endlessly.
    FromViewer = true;
  }
}

void TQLControlData::ExecuteFocused() {
  if (FocusedItemNo < 0 || FocusedItemNo >= ItemCount()) return;
  TQLStyle* S = GetQLStyle();
  // A link inside a sub-document (a table cell) holds the focus: its jump is raised here.
  if (TCustomQLData* Top = TopLevelFocusedQLData; S && Top && Top != this) {
    // The stored number may be older than the present contents of the sub-document, so it is
    // checked again before use.
    if (TopLevelFocusedItemNo < 0 || TopLevelFocusedItemNo >= Top->ItemCount()) return;
    TCustomQLItemInfo* Item = Top->GetItem(TopLevelFocusedItemNo);
    if (Item->GetBoolValueEx(qlbpJump, S) && IsAssignedJump())
      DoJump(Top->FirstJumpNo + Item->JumpID);
    return;
  }
  TCustomQLItemInfo* Item = GetItem(FocusedItemNo);
  if (S && Item->GetBoolValueEx(qlbpJump, S) && IsAssignedJump())
    DoJump(FirstJumpNo + Item->JumpID);
}

void TQLControlData::DestroyItem(TCustomQLItemInfo* Item, bool Clearing) {
  // Pointers to the item are dropped before the base class destroys it. A stale one here could
  // equal the address of a later checkpoint, which Raise would then take for one already reported.
  if (LastRaisedCP && Item && LastRaisedCP == Item->Checkpoint) LastRaisedCP = nullptr;
  if (Item && Item == FCaptureMouseItem) {
    FCaptureMouseItem = nullptr;
    FCaptureDrawItem = -1;
  }
  if (Item && Item == FXorOwner) {
    // The item's feedback procedure goes with it; the window is painted afresh.
    FXORDrawing = nullptr;
    FXorOwner = nullptr;
    XorImageDrawn = false;
    InvalidateControl();
  }
  TCustomQLFormattedData::DestroyItem(Item, Clearing);
}

}  // namespace vellumo::rtf

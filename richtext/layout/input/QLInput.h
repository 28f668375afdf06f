// Input of the rich-text viewer without a window system: shift states, mouse buttons,
// cursor numbers, the viewer's own window messages, the deferred-event object, and the small
// interface through which the viewer asks its window for what only a window system has
// (timers, queued calls, cursor, hint, context menu, keyboard state, double-click time, drag
// thresholds, the drag loop). A widget implements it over its toolkit; TQLOfflineWindow
// implements it for hidden viewers and tests, with a queue that runs when asked.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/graphics/Canvas.h"

namespace vellumo::rtf {

// Shift state: keys and mouse buttons held, and the second press of a double click.
enum : uint32_t {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
  ssTouch = 1u << 7
};
using TShiftState = uint32_t;

enum TMouseButton : int32_t { mbLeft, mbRight, mbMiddle };

// Cursor numbers: the toolkit's standard ones are negative; 101 (hyperlink) and 106 (line
// selection at the left margin) are the viewer's own.
enum : int16_t {
  crDefault = 0,
  crArrow = -2,
  crIBeam = -4,
  crHSplit = -14,
  crVSplit = -15,
  crHandPoint = -21,
  crQLJump = 101,
  crQLRowSelect = 104,     // a table's left edge: the row is selected
  crQLColumnSelect = 105,  // a table's top edge: the column is selected
  crQLLineSelect = 106
};

// Messages the viewer posts to its own window, each carrying its object.
enum : int32_t {
  WM_USER = 0x400,
  WM_QLINPLACELEAVE = WM_USER + 10,  // the table's in-place editor leaves its cell
  WM_QLEVENT = WM_USER + 15,         // a deferred event (TQLMessageData)
  WM_QLSTARTDRAG = WM_USER + 16,     // start the drag loop outside the mouse handler
  WM_QLINPLACEMOVE = WM_USER + 18    // the in-place editor moves to another cell
};

// Keys the viewer handles besides the scroller's navigation keys.
enum : uint16_t {
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_KEY_C = 0x43,
  VK_KEY_V = 0x56,
  VK_KEY_X = 0x58
};

// Window timers of the viewer.
enum : int32_t { kQLScrollTimer = 1, kQLAnimationTimer = 2 };
constexpr int32_t kQLScrollTimerFast = 100;
constexpr int32_t kQLScrollTimerSlow = 300;

// Drop effects.
enum : int32_t { DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2 };

enum TQLMessageEvent : uint8_t {
  qletQLDblClick,
  qletJump,
  qletQLMouseUp,
  qletQLMouseDown,
  qletClick,
  qletDblClick,
  qletTripleClick,
  qletMouseMove,
  qletDragDrop,
  qletEndDrag
};

// What a deferred event carries; the handler reads the fields its event needs.
struct TQLMessageData {
  TQLMessageEvent Event = qletClick;
  int32_t Id = 0;
  TMouseButton Button = mbLeft;
  TShiftState Shift = 0;
  int32_t ItemNo = -1;
  int32_t X = 0, Y = 0;
  std::string ClickedWord;
  int32_t StyleNo = 0;
  void* Obj = nullptr;
};

// What a drag from the document carries.
struct TQLDragData {
  std::u16string Text;
  std::string RTF;
};

class IQLWindowServices {
 public:
  virtual ~IQLWindowServices() = default;
  // Runs Call after the message being handled now has returned; never at once.
  virtual void PostCall(std::function<void()> Call) = 0;
  // Starts (or restarts) timer Id with Interval milliseconds; KillTimer stops it.
  virtual void SetTimer(int32_t Id, int32_t Interval) = 0;
  virtual void KillTimer(int32_t Id) = 0;
  virtual void SetCursor(int16_t Cursor) = 0;
  virtual void SetHint(const std::u16string& Hint) = 0;
  // Shows the window's context menu at a client point; false when it has none.
  virtual bool ShowContextMenu(int32_t X, int32_t Y) = 0;
  // Keys and mouse buttons held now.
  virtual TShiftState GetKeyboardShift() = 0;
  // The mouse cursor in client coordinates; false when unknown.
  virtual bool GetCursorClientPos(TPoint& P) = 0;
  virtual uint32_t GetDoubleClickTime() = 0;
  // The distance the mouse must move before a press becomes a drag, in X and in Y.
  virtual TPoint GetDragThreshold() = 0;
  // Runs the drag loop with Data; returns the effect the drop took (DROPEFFECT_*).
  virtual int32_t DoDragDrop(const TQLDragData& Data, int32_t OkEffects) = 0;
  virtual void SetFocus() = 0;
  virtual void Beep() {}
  // Gives the focus to the next (or previous) control of the window's form after this one;
  // false when there is none.
  virtual bool FocusNextControl(bool /*Forward*/) { return false; }
  virtual TPoint ClientToScreen(TPoint P) { return P; }
};

// The window services of a viewer without a window: posted calls wait in a queue until
// ProcessPosted, timers are remembered until FireTimer, and the settings are fields.
class TQLOfflineWindow : public IQLWindowServices {
 public:
  void PostCall(std::function<void()> Call) override { FQueue.push_back(std::move(Call)); }
  void SetTimer(int32_t Id, int32_t Interval) override { Timers[Id] = Interval; }
  void KillTimer(int32_t Id) override { Timers.erase(Id); }
  void SetCursor(int16_t C) override { Cursor = C; }
  void SetHint(const std::u16string& H) override { Hint = H; }
  bool ShowContextMenu(int32_t X, int32_t Y) override {
    ++ContextMenus;
    ContextMenuAt = TPoint{X, Y};
    if (OnContextMenu) OnContextMenu();
    return true;
  }
  TShiftState GetKeyboardShift() override { return Shift; }
  bool GetCursorClientPos(TPoint& P) override {
    P = CursorPos;
    return true;
  }
  uint32_t GetDoubleClickTime() override { return DoubleClickTime; }
  TPoint GetDragThreshold() override { return DragThreshold; }
  int32_t DoDragDrop(const TQLDragData& Data, int32_t OkEffects) override {
    ++Drags;
    LastDrag = Data;
    LastOkEffects = OkEffects;
    return DropEffect;
  }
  void SetFocus() override { ++FocusRequests; }
  void Beep() override { ++Beeps; }
  bool FocusNextControl(bool Forward) override {
    ++FocusLeaves;
    LastLeaveForward = Forward;
    return HasNextControl;
  }

  // Runs the queued calls, also those they queue; returns how many ran.
  int ProcessPosted() {
    int n = 0;
    while (!FQueue.empty()) {
      std::function<void()> Call = std::move(FQueue.front());
      FQueue.pop_front();
      Call();
      ++n;
    }
    return n;
  }
  size_t PostedCount() const { return FQueue.size(); }

  std::map<int32_t, int32_t> Timers;
  int16_t Cursor = crDefault;
  std::u16string Hint;
  int ContextMenus = 0;
  // What a command chosen in the menu does (run while the menu is shown).
  std::function<void()> OnContextMenu;
  TPoint ContextMenuAt{};
  TShiftState Shift = 0;
  TPoint CursorPos{-1000, -1000};
  uint32_t DoubleClickTime = 500;
  TPoint DragThreshold{4, 4};
  int32_t DropEffect = DROPEFFECT_NONE;
  int Drags = 0;
  TQLDragData LastDrag;
  int32_t LastOkEffects = 0;
  int FocusRequests = 0;
  int Beeps = 0;
  int FocusLeaves = 0;
  bool LastLeaveForward = false;
  bool HasNextControl = false;

 private:
  std::deque<std::function<void()>> FQueue;
};

}  // namespace vellumo::rtf

/*
 * Keeps the scroll state of a window and turns scroll-bar codes, keys and wheel notches into new
 * positions. Keys are mapped to scroll-bar codes, and all input ends in SetVPos or SetHPos, which
 * clamp the position, ask the window to move its pixels or repaint, and fire the scrolled event.
 * UpdateScrollBars sets ranges and pages from the document size, vertically in steps of FSmallStep
 * pixels and horizontally in pixels. These three do nothing before CreateWnd has run, and
 * FSmallStep must not be zero because it is a divisor.
 */
#include "richtext/layout/viewer/QLScroller.h"

#include <algorithm>

#include "platform/rtl/MathUtils.h"

namespace vellumo::rtf {

// For Min 0, Max 99 and Page 30 the result is 99 - 29 = 70. The outer max keeps it from falling
// below Min when the page exceeds the range, so std::clamp in SetVPos gets ordered bounds.
int32_t TQLScrollBarInfo::MaxPos() const {
  // A bar takes positions up to the last one whose page still fits in the range.
  return std::max(Min, Max - std::max(Page - 1, 0));
}

// ---- TCustomQLControl

void TCustomQLControl::SetClientSize(int32_t Width, int32_t Height) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  // An unchanged size stops here, so Resize runs only on a real change. The fields are stored
  // before that call because listeners may read them.
  if (Width == FClientWidth && Height == FClientHeight) return;
  FClientWidth = Width;
  FClientHeight = Height;
  Resize();
}

void TCustomQLControl::Resize() {
  if (OnResize) OnResize();
}

void TCustomQLControl::Invalidate() {
  if (OnInvalidate) OnInvalidate();
}

void TCustomQLControl::ScrollWindow(int32_t DX, int32_t DY) {
  // Without a listener to move the pixels the whole window is repainted, or the old picture would
  // stay at the old offset.
  if (OnScrollWindow)
    OnScrollWindow(DX, DY);
  else
    Invalidate();
}

// ---- TQLScroller

TQLScroller::TQLScroller() = default;
TQLScroller::~TQLScroller() { FDestroying = true; }

void TQLScroller::CreateWnd() {
  // The base call comes first, since UpdateScrollBars returns at once without a handle, and the
  // step is set before ResetScrollBars divides by it.
  TCustomQLControl::CreateWnd();
  FVDisableNoScroll = false;
  FSmallStep = GetDefSmallStep();
  ResetScrollPos();
  ResetScrollBars();
}

void TQLScroller::ResetScrollPos() {
  VPos = 0;
  HPos = 0;
}

void TQLScroller::ResetScrollBars() {
  UpdateScrollBars(ClientWidth(), ClientHeight() / FSmallStep, true, true);
}

void TQLScroller::HideBar(TQLScrollBarInfo& Bar) {
  // Range 0..1 with page 2: the page is larger than the range, which hides the bar.
  TQLScrollBarInfo Hidden = Bar;
  Hidden.Min = 0;
  Hidden.Max = 1;
  Hidden.Page = 2;
  Hidden.Pos = 0;
  Bar = Hidden;
}

void TQLScroller::UpdateScrollBars(int32_t XS, int32_t YS, bool UpdateH, bool UseDNS) {
  // ScrollBarsUpdated below calls OnResize while the flag is still set, so a listener that leads
  // back here returns at once instead of recursing. The guard clears the flag on every way out,
  // exceptions included.
  if (!HandleAllocated() || FUpdatingScrollBars) return;
  FUpdatingScrollBars = true;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } Guard{FUpdatingScrollBars};
  if (UpdateH) {
    XSize = XS;
    FHScrollPage = ClientWidth();
    FHScrollMax = XSize - 1;
    if (FHScrollVisible) {
      // With XSize 1000 and a client width of 400 the last position is 999 - 400 + 1 = 600. A
      // narrower document gives a negative number, which the outer max turns into 0.
      HPos = std::max(std::min(HPos, FHScrollMax - ClientWidth() + 1), 0);
      FHBar.Min = 0;
      FHBar.Max = FHScrollMax;
      FHBar.Page = ClientWidth();
      FHBar.Pos = HPos;
      FHBar.Shown = true;
    } else {
      HideBar(FHBar);
    }
  }
  YSize = YS;
  FVScrollPage = ClientHeight() / FSmallStep;
  FVScrollMax = YSize - 1;
  VPos = std::max(std::min(VPos, YSize - FVScrollPage), 0);
  if (FVScrollVisible) {
    FVBar.Min = 0;
    FVBar.Max = FVScrollMax;
    FVBar.Page = FVScrollPage;
    FVBar.Pos = VPos;
    FVBar.Shown = true;
    FVBar.DisableNoScroll = UseDNS && FVDisableNoScroll;
  } else {
    HideBar(FVBar);
    FVBar.Shown = false;
  }
  ScrollBarsUpdated();
}

void TQLScroller::ScrollBarsUpdated() {
  if (OnResize) OnResize();
}

int32_t TQLScroller::GetVScrollMax() const {
  if (FVScrollVisible) return FVBar.Max - FVBar.Page + 1;
  return FVScrollMax - FVScrollPage + 1;
}

int32_t TQLScroller::GetHScrollMax() const {
  if (FHScrollVisible) return FHBar.Max - FHBar.Page + 1;
  return FHScrollMax - FHScrollPage + 1;
}

void TQLScroller::SetVPos(int32_t p, bool Redraw) {
  if (!HandleAllocated()) return;
  if (FNoVScroll) p = 0;
  const int32_t Old = VPos;
  VPos = p;
  if (FVScrollVisible) {
    // The bar clamps what it is given; the position is read back from it.
    FVBar.Pos = std::clamp(p, FVBar.Min, FVBar.MaxPos());
    VPos = FVBar.Pos;
  } else {
    VPos = std::max(std::min(VPos, FVScrollMax - FVScrollPage + 1), 0);
  }
  if (VPos == Old) return;
  BeforeScroll();
  if (Redraw) {
    // From position 5 to 8 with a step of 10 the pixels move by (5 - 8) * 10 = -30, that is, up.
    // FFullRedraw repaints everything instead.
    if (FFullRedraw)
      Invalidate();
    else
      ScrollWindow(0, (Old - VPos) * FSmallStep);
  }
  DoVScrolled();
}

void TQLScroller::SetHPos(int32_t p) {
  if (!HandleAllocated()) return;
  if (FNoHScroll) p = 0;
  const int32_t Old = HPos;
  HPos = p;
  if (FHScrollVisible) {
    FHBar.Pos = std::clamp(p, FHBar.Min, FHBar.MaxPos());
    HPos = FHBar.Pos;
  } else {
    HPos = std::max(std::min(HPos, FHScrollMax - FHScrollPage + 1), 0);
  }
  if (HPos == Old) return;
  BeforeScroll();
  if (FFullRedraw)
    Invalidate();
  else
    ScrollWindow(Old - HPos, 0);
  DoHScrolled();
}

void TQLScroller::DoVScrolled() {
  if (OnVScrolled) OnVScrolled();
}

void TQLScroller::DoHScrolled() {
  if (OnHScrolled) OnHScrolled();
}

void TQLScroller::SetVScrollVisible(bool Value) {
  const bool SwitchedOn = Value && !FVScrollVisible;
  FVScrollVisible = Value;
  if (!HandleAllocated()) return;
  if (FLoading) {
    UpdateScrollBars(XSize, YSize, true, true);
    return;
  }
  UpdateScrollBars(XSize, YSize, false, true);
  if (SwitchedOn && FVDisableNoScroll) {
    UpdateScrollBars(XSize, YSize, true, true);
    FVBar.Shown = true;
  }
}

void TQLScroller::SetHScrollVisible(bool Value) {
  FHScrollVisible = Value;
  UpdateScrollBars(XSize, YSize, true, true);
}

void TQLScroller::SetVSmallStep(int32_t Value) { FSmallStep = Value; }

void TQLScroller::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  Invalidate();  // the frame changes; the window itself is not recreated here
}

void TQLScroller::SetBiDiMode(TQLBiDiMode Value) {
  if (Value == FBiDiMode) return;
  FBiDiMode = Value;
  Invalidate();
}

void TQLScroller::SetDoInPaletteMode(TQLPaletteAction Value) {
  if (Value == FDoInPaletteMode) return;
  FDoInPaletteMode = Value;
  UpdatePaletteInfo();
}

void TQLScroller::SetEnabled(bool Value) {
  TCustomQLControl::SetEnabled(Value);
  Invalidate();
}

void TQLScroller::WMVScroll(int32_t Code, int32_t Pos) {
  switch (Code) {
    case SB_LINEUP:
      SetVPos(VPos - FScrollFactor, true);
      break;
    case SB_LINEDOWN:
      SetVPos(VPos + FScrollFactor, true);
      break;
    case SB_PAGEUP:
      SetVPos(VPos - ClientHeight() / FSmallStep, true);
      break;
    case SB_PAGEDOWN:
      SetVPos(VPos + ClientHeight() / FSmallStep, true);
      break;
    case SB_THUMBPOSITION:
      SetVPos(Pos, true);
      break;
    case SB_THUMBTRACK:
      // Without tracking, drags are ignored and the view moves when SB_THUMBPOSITION arrives.
      if (FTracking) SetVPos(Pos, true);
      break;
    case SB_TOP:
      SetVPos(0, true);
      break;
    case SB_BOTTOM:
      // YSize lies past the last position; SetVPos clamps it to the end.
      SetVPos(YSize, true);
      break;
    default:
      break;
  }
}

void TQLScroller::WMHScroll(int32_t Code, int32_t Pos) {
  switch (Code) {
    case SB_LINELEFT:
      // HPos counts pixels, so a line is multiplied by the step to match the distance of a
      // vertical line.
      SetHPos(HPos - FSmallStep * FScrollFactor);
      break;
    case SB_LINERIGHT:
      SetHPos(HPos + FSmallStep * FScrollFactor);
      break;
    case SB_PAGELEFT:
      SetHPos(HPos - ClientWidth());
      break;
    case SB_PAGERIGHT:
      SetHPos(HPos + ClientWidth());
      break;
    case SB_THUMBPOSITION:
      SetHPos(Pos);
      break;
    case SB_THUMBTRACK:
      if (FTracking) SetHPos(Pos);
      break;
    case SB_LEFT:
      SetHPos(0);
      break;
    case SB_RIGHT:
      SetHPos(XSize);
      break;
    default:
      break;
  }
}

void TQLScroller::KeyDown(uint16_t& Key, uint32_t /*Shift*/) {
  if (!KeyboardScroll) return;
  switch (Key) {
    case VK_PRIOR:
      WMVScroll(SB_PAGEUP, 0);
      break;
    case VK_NEXT:
      WMVScroll(SB_PAGEDOWN, 0);
      break;
    case VK_HOME:
      WMVScroll(SB_TOP, 0);
      break;
    case VK_END:
      WMVScroll(SB_BOTTOM, 0);
      break;
    case VK_UP:
      WMVScroll(SB_LINEUP, 0);
      break;
    case VK_DOWN:
      WMVScroll(SB_LINEDOWN, 0);
      break;
    case VK_LEFT:
      WMHScroll(SB_LINELEFT, 0);
      break;
    case VK_RIGHT:
      WMHScroll(SB_LINERIGHT, 0);
      break;
    default:
      break;
  }
}

// Returns false when a zero step or zero lines switch the wheel off, and true otherwise, even if
// the position is already at its limit. The default settings give 2 * 3 / 3 = 2 steps, or 20
// pixels with a step of 10.
bool TQLScroller::WheelScroll(int32_t Direction) {
  if (FWheelStep == 0) return false;
  const int32_t Lines = WheelScrollLines;
  if (Lines == 0) return false;
  int32_t Steps;
  if (Lines < 0)
    Steps = ClientHeight() / FSmallStep;
  else
    Steps = int32_t(RoundHalfEven(double(FWheelStep) * Lines / 3.0));
  SetVPos(VPos + Direction * Steps, true);
  return true;
}

bool TQLScroller::DoMouseWheelDown() { return WheelScroll(1); }
bool TQLScroller::DoMouseWheelUp() { return WheelScroll(-1); }

void TQLScroller::AssignChosenQLData(TCustomQLData* QLData, TCustomQLItemInfo* Item) {
  // The old data is released through the virtual UnassignChosenQLData before the new pointers are
  // stored, so an override still sees it as chosen. If QLData is already chosen, Item is ignored.
  if (QLData != FChosenQLData) {
    DestroyInplace();
    UnassignChosenQLData(FChosenQLData);
    FChosenQLData = QLData;
    FChosenItem = Item;
  }
}

// Swaps the pointer without calling DestroyInplace or UnassignChosenQLData; the item is kept
// unless QLData is null.
void TQLScroller::SilentReplaceChosenQLData(TCustomQLData* QLData) {
  FChosenQLData = QLData;
  if (!QLData) FChosenItem = nullptr;
}

void TQLScroller::UnassignChosenQLData(TCustomQLData* QLData) {
  // Data that is not the chosen one cannot clear another's choice.
  if (!FChosenQLData || QLData != FChosenQLData) return;
  FChosenQLData = nullptr;
  FChosenItem = nullptr;
}

}  // namespace vellumo::rtf

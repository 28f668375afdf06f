// TQLScroller: the scrolling window under the rich-text viewer. It is a plain class: the
// window's state (client size, both scroll bars, positions, focus, enabled state) is kept
// here, and a widget on screen mirrors it (richtext/widget/). Vertical positions count
// steps of FSmallStep pixels so that tall documents stay inside a scroll bar's range;
// horizontal positions count pixels. Scrolling never draws: it asks the window to repaint
// through ScrollWindow / Invalidate, which a widget forwards to its own repaint.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/Canvas.h"
#include "richtext/model/styles/QLTextStyles.h"

#include "richtext/model/documents/QLOptions.h"

namespace vellumo::rtf {

class TCustomQLData;
class TCustomQLItemInfo;

enum TBorderStyle : uint8_t { bsNone, bsSingle };
enum TQLScrollBarKind : uint8_t { qlsbHorizontal, qlsbVertical };

// Scroll-bar request codes, as a scroll bar reports them.
enum TQLScrollCode : int32_t {
  SB_LINEUP = 0,
  SB_LINELEFT = 0,
  SB_LINEDOWN = 1,
  SB_LINERIGHT = 1,
  SB_PAGEUP = 2,
  SB_PAGELEFT = 2,
  SB_PAGEDOWN = 3,
  SB_PAGERIGHT = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_LEFT = 6,
  SB_BOTTOM = 7,
  SB_RIGHT = 7,
  SB_ENDSCROLL = 8
};

// Navigation keys the scroller understands.
enum TQLKey : uint16_t {
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28
};

// One scroll bar as the window shows it: range, page, position and whether it is shown.
// A page larger than the range hides the bar.
struct TQLScrollBarInfo {
  int32_t Min = 0;
  int32_t Max = 0;
  int32_t Page = 0;
  int32_t Pos = 0;
  bool Shown = true;
  bool DisableNoScroll = false;
  // The largest position the bar accepts.
  int32_t MaxPos() const;
  bool operator==(const TQLScrollBarInfo&) const = default;
};

// The control base: a window's size and state without a window system. Hooks for an
// external page-layout editor and style-template handlers are empty.
class TCustomQLControl {
 public:
  TCustomQLControl() = default;
  virtual ~TCustomQLControl() = default;
  TCustomQLControl(const TCustomQLControl&) = delete;
  TCustomQLControl& operator=(const TCustomQLControl&) = delete;

  virtual TCustomQLControl* KamGetActiveEditor(bool /*MainDoc*/) { return nullptr; }
  TCustomQLControl* GetOwnerItemInMainDocEditor() { return KamGetActiveEditor(true); }
  virtual bool HasOwnerItemInMainDoc() { return false; }

  // The window exists once CreateWnd has run (a widget calls it; so do tests).
  virtual void CreateWnd() { FHandleAllocated = true; }
  bool HandleAllocated() const { return FHandleAllocated; }
  int32_t ClientWidth() const { return FClientWidth; }
  int32_t ClientHeight() const { return FClientHeight; }
  TRect ClientRect() const { return Rect(0, 0, FClientWidth, FClientHeight); }
  // The window got a new client size (the widget's viewport): Resize follows.
  void SetClientSize(int32_t Width, int32_t Height);

  const std::string& GetName() const { return FName; }
  void SetName(const std::string& Name) { FName = Name; }
  bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value) { FEnabled = Value; }
  bool Focused() const { return FFocused; }
  void SetFocused(bool Value) { FFocused = Value; }
  bool Destroying() const { return FDestroying; }

  // Repaint requests: the whole window, or its pixels moved by (DX, DY) with the uncovered
  // strip repainted. Without a listener nothing happens.
  virtual void Invalidate();
  virtual void ScrollWindow(int32_t DX, int32_t DY);
  std::function<void()> OnInvalidate;
  std::function<void(int32_t DX, int32_t DY)> OnScrollWindow;
  std::function<void()> OnResize;

 protected:
  virtual void Resize();
  bool FDestroying = false;

 private:
  bool FHandleAllocated = false;
  bool FEnabled = true;
  bool FFocused = false;
  int32_t FClientWidth = 0;
  int32_t FClientHeight = 0;
  std::string FName;
};

class TQLScroller : public TCustomQLControl {
 public:
  TQLScroller();
  ~TQLScroller() override;

  void CreateWnd() override;

  // The scroll bars.
  void UpdateScrollBars(int32_t XS, int32_t YS, bool UpdateH, bool UseDNS);
  virtual void SetVPos(int32_t p, bool Redraw);
  virtual void SetHPos(int32_t p);
  void ScrollTo(int32_t Y) { SetVPos(Y / FSmallStep, true); }
  void ScrollToNoRedraw(int32_t Y) { SetVPos(Y / FSmallStep, false); }
  int32_t GetVScrollMax() const;
  int32_t GetHScrollMax() const;
  const TQLScrollBarInfo& ScrollBar(TQLScrollBarKind Kind) const {
    return Kind == qlsbVertical ? FVBar : FHBar;
  }

  int32_t GetVScrollPos() const { return VPos; }
  void SetVScrollPos(int32_t p) { SetVPos(p, true); }
  int32_t GetHScrollPos() const { return HPos; }
  void SetHScrollPos(int32_t p) { SetHPos(p); }
  bool GetVScrollVisible() const { return FVScrollVisible; }
  void SetVScrollVisible(bool Value);
  bool GetHScrollVisible() const { return FHScrollVisible; }
  void SetHScrollVisible(bool Value);
  int32_t GetVSmallStep() const { return FSmallStep; }
  virtual void SetVSmallStep(int32_t Value);
  TBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  TQLBiDiMode GetBiDiMode() const { return FBiDiMode; }
  virtual void SetBiDiMode(TQLBiDiMode Value);
  bool GetUseXPThemes() const { return FUseXPThemes; }
  void SetUseXPThemes(bool Value) { FUseXPThemes = Value; }
  TQLPaletteAction GetDoInPaletteMode() const { return FDoInPaletteMode; }
  void SetDoInPaletteMode(TQLPaletteAction Value);
  bool GetTracking() const { return FTracking; }
  void SetTracking(bool Value) { FTracking = Value; }
  int32_t GetWheelStep() const { return FWheelStep; }
  void SetWheelStep(int32_t Value) { FWheelStep = Value; }
  bool GetFullRedraw() const { return FFullRedraw; }
  void SetFullRedraw(bool Value) { FFullRedraw = Value; }

  // Messages and input. Codes and positions are those a scroll bar reports.
  void WMVScroll(int32_t Code, int32_t Pos);
  void WMHScroll(int32_t Code, int32_t Pos);
  virtual void KeyDown(uint16_t& Key, uint32_t Shift);
  // A wheel notch away from the user (down) or toward (up); false when not consumed.
  virtual bool DoMouseWheelDown();
  virtual bool DoMouseWheelUp();
  // The desktop's lines per wheel notch (negative: a page per notch); 3 until a widget
  // tells the real setting.
  int32_t WheelScrollLines = 3;

  // The nested document that has the focus, and its owner item.
  void AssignChosenQLData(TCustomQLData* QLData, TCustomQLItemInfo* Item);
  void SilentReplaceChosenQLData(TCustomQLData* QLData);
  virtual void UnassignChosenQLData(TCustomQLData* QLData);
  TCustomQLData* GetChosenQLData() const { return FChosenQLData; }
  TCustomQLItemInfo* GetChosenItem() const { return FChosenItem; }
  // In-place editors belong to table editing, which a viewer never starts.
  TQLScroller* GetInplaceEditor() const { return nullptr; }
  void DestroyInplace() {}
  bool FocusedEx() const { return Focused(); }
  bool EnabledEx() const { return GetEnabled(); }
  void SetEnabled(bool Value) override;

  // Palettes are for palette displays, of which there are none: nothing to build.
  void UpdatePaletteInfo() {}

  std::function<void()> OnVScrolled;
  std::function<void()> OnHScrolled;

  // Fields a viewer and its document read (names kept as the window classes use them).
  int32_t HPos = 0;
  int32_t VPos = 0;
  int32_t XSize = 0;
  int32_t YSize = 0;
  bool KeyboardScroll = true;
  int32_t FScrollFactor = 1;

 protected:
  virtual int32_t GetDefSmallStep() const { return 10; }
  virtual void ResetScrollPos();
  virtual void ResetScrollBars();
  virtual void DoVScrolled();
  virtual void DoHScrolled();
  virtual void BeforeScroll() {}
  virtual void ScrollBarsUpdated();

  TBorderStyle FBorderStyle = bsNone;
  int32_t FSmallStep = 1;
  bool FTracking = true;
  bool FFullRedraw = false;
  bool FVScrollVisible = true;
  bool FHScrollVisible = true;
  bool FUpdatingScrollBars = false;
  int32_t FVScrollMax = 0;
  int32_t FVScrollPage = 0;
  int32_t FHScrollMax = 0;
  int32_t FHScrollPage = 0;
  TQLPaletteAction FDoInPaletteMode = qlpaCreateCopies;
  bool FUseXPThemes = true;
  bool FNoVScroll = false;
  bool FNoHScroll = false;
  TQLBiDiMode FBiDiMode = qlbdUnspecified;
  bool FVDisableNoScroll = false;
  bool FLoading = false;
  TCustomQLItemInfo* FChosenItem = nullptr;
  TCustomQLData* FChosenQLData = nullptr;
  int32_t FWheelStep = 2;

 private:
  void HideBar(TQLScrollBarInfo& Bar);
  bool WheelScroll(int32_t Direction);
  TQLScrollBarInfo FVBar;
  TQLScrollBarInfo FHBar;
};

}  // namespace vellumo::rtf

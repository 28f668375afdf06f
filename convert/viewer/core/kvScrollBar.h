// TControlScrollBar: the scroll state of one direction of a scrolling viewer, kept without
// a window so that its numbers (range, largest position, clamping, line and page steps,
// smooth steps, thumb tracking) hold whatever toolkit shows the bar. The widget mirrors it
// into its scroll bar and feeds the user's scrolling back.
#pragma once

#include <cstdint>
#include <functional>

namespace vellumo::kvconv {

// Time for smooth scrolling; tests put a clock of their own in.
class TkvStepClock {
 public:
  virtual ~TkvStepClock() = default;
  virtual int64_t NowMs();
  virtual void SleepMs(int64_t Ms);
  static TkvStepClock& System();
};

enum TkvScrollBarKind { sbHorizontal, sbVertical };

class TControlScrollBar {
 public:
  explicit TControlScrollBar(TkvScrollBarKind Kind) : FKind(Kind) {}

  TkvScrollBarKind Kind() const { return FKind; }
  int32_t Range() const { return FRange; }
  // Stores max(0, Value); the owner updates the bar with the visible extent after it.
  void SetRange(int32_t Value) { FRange = Value < 0 ? 0 : Value; }
  int32_t Position() const { return FPosition; }
  // Brought into 0 .. CalcRange; returns whether it changed (OnPositionChanged tells).
  bool SetPosition(int32_t Value);
  int32_t CalcRange() const { return FCalcRange; }
  int32_t ScrollPos() const { return FVisible ? FPosition : 0; }
  int32_t TrackingPos() const { return FTrackingPos; }
  int32_t Increment() const { return FIncrement; }
  void SetIncrement(int32_t V) { FIncrement = V; }
  int32_t PageIncrement() const { return FPageIncrement; }
  int32_t VisibleExtent() const { return FExtent; }

  // Recomputes the largest position from the visible extent (the client size in the bar's
  // direction), the page step (nine tenths of it) and, when smooth, the line step (a tenth
  // of the page step, at least 1); the position is clamped again.
  void Update(int32_t VisibleExtent);

  // Line and page steps (Direction -1 or +1): with Smooth in LineDiv / PageDiv equal parts
  // at least Delay ms apart, the remainder last, OnStep after every part.
  void LineStep(int Direction);
  void PageStep(int Direction);
  // The thumb dragged to Pos (TrackingPos; the content follows when Tracking is on) or
  // released at Pos.
  void ThumbTrack(int32_t Pos);
  void ThumbPosition(int32_t Pos);
  void Top() { SetPosition(0); }
  void Bottom() { SetPosition(FCalcRange); }

  bool Smooth = false;
  bool Tracking = false;
  bool FVisible = true;
  int32_t Delay = 10;
  int32_t LineDiv = 4;
  int32_t PageDiv = 12;
  TkvStepClock* Clock = &TkvStepClock::System();

  std::function<void(int32_t OldPos, int32_t NewPos)> OnPositionChanged;
  std::function<void()> OnStep;  // after each smooth part: the owner repaints now
  std::function<void()> OnThumbTracking;
  std::function<void()> OnThumbPositionSet;

 private:
  void StepBy(int32_t Amount, int32_t Parts);

  TkvScrollBarKind FKind;
  int32_t FRange = 0;
  int32_t FPosition = 0;
  int32_t FCalcRange = 0;
  int32_t FIncrement = 8;
  int32_t FPageIncrement = 80;
  int32_t FExtent = 0;
  int32_t FTrackingPos = 0;
};

}  // namespace vellumo::kvconv

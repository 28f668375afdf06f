/*
 * Keeps the position of one scroll direction within its range and turns line, page and thumb moves
 * into position changes. They all go through SetPosition, which clamps and raises its handler only
 * for a real change. Update has to follow a new range or visibility, as the largest position is
 * worked out only there.
 */
#include "convert/viewer/core/kvScrollBar.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vellumo::kvconv {

int64_t TkvStepClock::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TkvStepClock::SleepMs(int64_t Ms) {
  if (Ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

TkvStepClock& TkvStepClock::System() {
  static TkvStepClock C;
  return C;
}

bool TControlScrollBar::SetPosition(int32_t Value) {
  Value = std::clamp(Value, 0, std::max(0, FCalcRange));
  if (Value == FPosition) return false;
  const int32_t Old = FPosition;
  FPosition = Value;
  if (OnPositionChanged) OnPositionChanged(Old, Value);
  return true;
}

void TControlScrollBar::Update(int32_t VisibleExtent) {
  FExtent = std::max(0, VisibleExtent);
  // A range of 1000 with an extent of 300 gives a largest position of 700, a page step of 270 and
  // a smooth line step of 27.
  FCalcRange = FVisible ? std::max(0, FRange - FExtent) : 0;
  FPageIncrement = FExtent * 9 / 10;
  if (Smooth) FIncrement = std::max(FPageIncrement / 10, 1);
  SetPosition(FPosition);
}

void TControlScrollBar::StepBy(int32_t Amount, int32_t Parts) {
  if (!Smooth || Parts <= 1) {
    SetPosition(FPosition + Amount);
    return;
  }
  const int32_t Sign = Amount < 0 ? -1 : 1;
  const int32_t Whole = Amount * Sign;
  // An amount of 270 in 12 parts makes steps of 22, and the 6 left over follow after the loop.
  const int32_t Part = Whole / Parts;
  int64_t Began = Clock->NowMs();
  for (int32_t I = 0; I < Parts; ++I) {
    if (I > 0) {
      // Time spent in OnStep counts towards the delay, so a slow repaint shortens the wait.
      const int64_t Wait = Began + Delay - Clock->NowMs();
      if (Wait > 0) Clock->SleepMs(Wait);
      Began = Clock->NowMs();
    }
    SetPosition(FPosition + Sign * Part);
    if (OnStep) OnStep();
  }
  if (const int32_t Rest = Whole - Part * Parts; Rest != 0) {
    SetPosition(FPosition + Sign * Rest);
    if (OnStep) OnStep();
  }
}

void TControlScrollBar::LineStep(int Direction) { StepBy(Direction * FIncrement, LineDiv); }

void TControlScrollBar::PageStep(int Direction) {
  if (Smooth)
    StepBy(Direction * FPageIncrement, PageDiv);
  else
    SetPosition(FPosition + Direction * FExtent);
}

void TControlScrollBar::ThumbTrack(int32_t Pos) {
  FTrackingPos = Pos;
  if (Tracking) SetPosition(Pos);
  if (OnThumbTracking) OnThumbTracking();
}

void TControlScrollBar::ThumbPosition(int32_t Pos) {
  SetPosition(Pos);
  if (OnThumbPositionSet) OnThumbPositionSet();
}

}  // namespace vellumo::kvconv

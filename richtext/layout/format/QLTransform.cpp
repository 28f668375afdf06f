// The world transforms that draw a turned document: prepared from the document's turn, area,
// vertical alignment and offsets, and put back afterwards.
#include <algorithm>

#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/gi/QLDrawRoutines.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

// Turns are counted in quarters and wrap at four: 270 plus 180 is 3 + 2 = 5, and 5 % 4 = 1 gives
// 90.
TQLDocRotation AddRotations(int32_t A, int32_t B) { return TQLDocRotation((A + B) % 4); }

TCustomQLFormattedData* FormattedParent(TCustomQLFormattedData& Doc) {
  return dynamic_cast<TCustomQLFormattedData*>(Doc.GetParentData());
}

TCustomQLFormattedData* FormattedAbsParent(TCustomQLFormattedData& Doc) {
  return dynamic_cast<TCustomQLFormattedData*>(Doc.GetAbsoluteParentData());
}

}  // namespace

// Adds the turns of the absolute parents to the document's own. The walk ends at the first
// absolute parent that is missing or is not a formatted document.
TQLDocRotation TCustomQLFormattedData::GetAbsRealRotation() {
  int32_t Sum = 0;
  // Nesting is bounded by what the readers build; the walk by the same bound.
  TCustomQLFormattedData* D = this;
  for (int Depth = 0; D && Depth < 256; ++Depth) {
    Sum = AddRotations(Sum, D->GetRotation());
    D = FormattedAbsParent(*D);
  }
  return TQLDocRotation(Sum);
}

void TCustomQLFormattedData::PrepareTransform(TCanvas& Canvas, TQLStoreDocTransform& OldState,
                                              int32_t ExtraX, int32_t ExtraY,
                                              TQLTransformBase Base, int32_t DocHeight) {
  // A negative height asks for the document's own. The recursive call in DoPrepareTransform passes
  // -1, so that a parent is aligned by its own height and not by the child's.
  if (DocHeight < 0) DocHeight = DocumentHeight;
  int32_t HOffs = GetHOffs(), VOffs = GetVOffs();
  TQLCellVAlign VAlign = GetVerticalAlign();
  if (Base == qltrbInplaceBackground) {
    // The editor's background stands where the cell stands in a document that scrolls only
    // when that document is a root.
    TCustomQLFormattedData* AbsParent = FormattedAbsParent(*this);
    if (!AbsParent || AbsParent->GetAbsoluteParentData()) HOffs = VOffs = 0;
    VAlign = qlcTop;
  }
  DoPrepareTransform(Canvas, OldState, ExtraX, ExtraY, HOffs, VOffs, GetWidth(), GetHeight(),
                     DocHeight, VAlign, Base);
}

void TCustomQLFormattedData::DoPrepareTransform(TCanvas& Canvas, TQLStoreDocTransform& OldState,
                                                int32_t ExtraX, int32_t ExtraY, int32_t HOffs,
                                                int32_t VOffs, int32_t Width, int32_t Height,
                                                int32_t DocHeight, TQLCellVAlign VAlign,
                                                TQLTransformBase Base) {
  TCustomQLFormattedData* Parent = FormattedParent(*this);
  bool Storing = true;
  if (Base == qltrbRecursive && Parent) {
    // The parent turns the canvas first; this document's turn is applied inside it.
    Parent->PrepareTransform(Canvas, OldState, ExtraX, ExtraY, qltrbRecursive, -1);
    ExtraX = ExtraY = 0;
    // Once the parent has turned the canvas, OldState holds the state from before that turn.
    // Storing again here would replace it with the turned state, and RestoreTransform would leave
    // the parent's turn in place.
    Storing = !OldState.Used;
  }
  TQLDocRotation Rotation;
  switch (Base) {
    case qltrbAbsRoot:
      Rotation = GetAbsRealRotation();
      break;
    case qltrbInplaceBackground: {
      TCustomQLFormattedData* AbsParent = FormattedAbsParent(*this);
      Rotation = AbsParent ? AbsParent->GetAbsRealRotation() : qlrotNone;
      break;
    }
    case qltrbLocal:
      Rotation = GetRotation();
      break;
    default:
      Rotation = GetRealRotation();
      break;
  }
  // A document without a formatted parent but with a turn of its own goes on even when the chosen
  // rotation comes to qlrotNone, as with 90 inside an absolute parent's 270 (1 + 3 = 4, 4 % 4 =
  // 0): the matrix still carries the vertical alignment shift.
  if (Storing) OldState.Used = Rotation != qlrotNone || (!Parent && GetRotation() != qlrotNone);
  if (Rotation == qlrotNone && (Parent || GetRotation() == qlrotNone)) return;
  TQLStyle* Style = GetQLStyle();
  if (!Style) {
    if (Storing) OldState.Used = false;
    return;
  }
  TQLGraphicInterface& GI = Style->GraphicInterface();
  // The result tells whether advanced mode was already on. If so, there is a transform to save; if
  // not, leaving the mode is enough to undo the turn.
  const bool WasAdvanced = GI.SetGraphicsMode(Canvas, true);
  if (Storing) {
    OldState.Used = true;
    OldState.AdvancedMode = WasAdvanced;
    if (WasAdvanced) GI.GetWorldTransform(Canvas, OldState.XForm);
  }
  TXForm XForm;
  QLMakeRotationTransform(XForm, Rotation, HOffs + ExtraX, VOffs + ExtraY, Width, Height,
                          DocHeight, VAlign == qlcMiddle ? 1 : VAlign == qlcBottom ? 2 : 0);
  // A transform that is already there, such as a parent's turn, is combined with this one. Setting
  // the matrix instead would drop the parent's.
  if (WasAdvanced)
    GI.ModifyWorldTransform(Canvas, XForm);
  else
    GI.SetWorldTransform(Canvas, XForm);
}

// One call undoes a whole chain of recursive turns, because OldState was filled by the outermost
// document that turned the canvas.
void TCustomQLFormattedData::RestoreTransform(TCanvas& Canvas, const TQLStoreDocTransform& OldState) {
  if (!OldState.Used) return;
  TQLStyle* Style = GetQLStyle();
  if (!Style) return;
  TQLGraphicInterface& GI = Style->GraphicInterface();
  if (OldState.AdvancedMode)
    GI.SetWorldTransform(Canvas, OldState.XForm);
  else
    GI.SetGraphicsMode(Canvas, false);
}

}  // namespace vellumo::rtf

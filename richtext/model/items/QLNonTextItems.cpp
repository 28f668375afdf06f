/*
 * Gives the items that are not text their stored properties, painting and, for inserted controls,
 * their lifetime. Properties travel as numbered integers: each class answers for the numbers it
 * knows and hands the rest to its base, so a lookup runs from the most derived class upwards.
 * Rectangular items keep their lengths in style units and turn them into pixels when they are
 * painted or placed. A control goes through a fixed cycle: Inserting hides it and gives it a
 * parent window, formatting may size it through ApplyPercentWidth, and AdjustInserted moves and
 * shows it. PaintBox and PrintToBitmap draw a picture of the control instead.
 */
#include "richtext/model/items/QLNonTextItems.h"

#include <algorithm>

#include "richtext/layout/paint/QLControlImage.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// A Source of an unrelated class leaves both flags as they are, but the base still gets its turn
// to copy what it shares with that Source.
void TQLNonTextItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* src = dynamic_cast<const TQLNonTextItemInfo*>(&Source)) {
    DeleteProtect = src->DeleteProtect;
    Hidden = src->Hidden;
  }
  TCustomQLItemInfo::Assign(Source);
}

// The result tells whether some class in the chain accepted the property. Any nonzero Value sets a
// flag, and GetExtraIntProperty reads it back as 1.
bool TQLNonTextItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  switch (Prop) {
    case qlepDeleteProtect:
      DeleteProtect = Value != 0;
      return true;
    case qlepHidden:
      Hidden = Value != 0;
      return true;
    default:
      return TCustomQLItemInfo::SetExtraIntProperty(Prop, Value);
  }
}

bool TQLNonTextItemInfo::GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const {
  switch (Prop) {
    case qlepDeleteProtect:
      Value = DeleteProtect ? 1 : 0;
      return true;
    case qlepHidden:
      Value = Hidden ? 1 : 0;
      return true;
    default:
      return TCustomQLItemInfo::GetExtraIntProperty(Prop, Value);
  }
}

// The box fields are copied only from another rectangular item. The base call stands outside the
// test, so the flags further down the chain are copied from other non-text items too.
void TQLRectItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* src = dynamic_cast<const TQLRectItemInfo*>(&Source)) {
    VAlign = src->VAlign;
    VShift = src->VShift;
    VShiftAbs = src->VShiftAbs;
    Spacing = src->Spacing;
    BorderWidth = src->BorderWidth;
    OuterHSpacing = src->OuterHSpacing;
    OuterVSpacing = src->OuterVSpacing;
    BorderColor = src->BorderColor;
    BackgroundColor = src->BackgroundColor;
  }
  TQLSimpleRectItemInfo::Assign(Source);
}

bool TQLRectItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  switch (Prop) {
    case qlepVShift:
      // Taken without a lower bound, since the shift may be negative. Its meaning depends on
      // VShiftAbs, and setting either one does not convert the other.
      VShift = Value;
      return true;
    case qlepVShiftAbs:
      VShiftAbs = Value != 0;
      return true;
    case qlepSpacing:
      // Negative lengths become 0, so -3 is stored as 0 and the call still reports success.
      // GetBorderWidth and GetBorderHeight rely on these terms not shrinking the box.
      Spacing = std::max(Value, 0);
      return true;
    case qlepBorderWidth:
      BorderWidth = std::max(Value, 0);
      return true;
    case qlepOuterHSpacing:
      OuterHSpacing = std::max(Value, 0);
      return true;
    case qlepOuterVSpacing:
      OuterVSpacing = std::max(Value, 0);
      return true;
    case qlepBorderColor:
      BorderColor = static_cast<TColor>(Value);
      return true;
    case qlepColor:
      BackgroundColor = static_cast<TColor>(Value);
      return true;
    case qlepVAlign:
      // Checked before the cast, because the value may come from outside the enum: 6 is qlvaRight,
      // the last one, while 7 is refused and the old alignment stays.
      if (Value < 0 || Value > qlvaRight) return false;
      VAlign = static_cast<TQLVAlign>(Value);
      return true;
    default:
      return TQLSimpleRectItemInfo::SetExtraIntProperty(Prop, Value);
  }
}

bool TQLRectItemInfo::GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const {
  switch (Prop) {
    case qlepVShift:
      Value = VShift;
      return true;
    case qlepVShiftAbs:
      Value = VShiftAbs ? 1 : 0;
      return true;
    case qlepSpacing:
      Value = Spacing;
      return true;
    case qlepBorderWidth:
      Value = BorderWidth;
      return true;
    case qlepOuterHSpacing:
      Value = OuterHSpacing;
      return true;
    case qlepOuterVSpacing:
      Value = OuterVSpacing;
      return true;
    case qlepBorderColor:
      Value = static_cast<int32_t>(BorderColor);
      return true;
    case qlepColor:
      Value = static_cast<int32_t>(BackgroundColor);
      return true;
    case qlepVAlign:
      Value = VAlign;
      return true;
    default:
      return TQLSimpleRectItemInfo::GetExtraIntProperty(Prop, Value);
  }
}

void TQLRectItemInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) {
  Spacing = Sheet.GetAsDifferentUnits(Spacing, NewUnits);
  BorderWidth = Sheet.GetAsDifferentUnits(BorderWidth, NewUnits);
  OuterHSpacing = Sheet.GetAsDifferentUnits(OuterHSpacing, NewUnits);
  OuterVSpacing = Sheet.GetAsDifferentUnits(OuterVSpacing, NewUnits);
  // A percentage stays what it is.
  if (VShiftAbs) VShift = Sheet.GetAsDifferentUnits(VShift, NewUnits);
}

// Takes the box apart from the outside in: outer spacing, border, inner spacing. For content 100
// wide with outer spacing 2, border 1 and spacing 1 pixels, w is 108; in a Box 216 wide each
// length doubles, so the content starts 4 + 2 + 2 = 8 from the left and gets 216 - 16 = 200.
TRect TQLRectItemInfo::PaintFrame(TCanvas& Canvas, const TRect& Box, const TQLStyle& Sheet,
                                  int32_t ContentWidth, int32_t ContentHeight) const {
  const int32_t h = Sheet.GetAsPixels(OuterHSpacing), v = Sheet.GetAsPixels(OuterVSpacing);
  const int32_t b = Sheet.GetAsPixels(BorderWidth), s = Sheet.GetAsPixels(Spacing);
  // At least 1, since sx and sy divide by these sizes; an item with no content and no borders
  // would otherwise divide by zero.
  const int32_t w = std::max(ContentWidth + 2 * (h + b + s), 1);
  const int32_t ht = std::max(ContentHeight + 2 * (v + b + s), 1);
  // Screen pixels to pixels of the box.
  auto sx = [&](int32_t V) { return static_cast<int32_t>(int64_t{V} * Box.Width() / w); };
  // The product is formed in 64 bits, as a length times a high-resolution box could overflow 32
  // bits.
  auto sy = [&](int32_t V) { return static_cast<int32_t>(int64_t{V} * Box.Height() / ht); };
  const TRect outer{Box.Left + sx(h), Box.Top + sy(v), Box.Right - sx(h), Box.Bottom - sy(v)};
  if (BackgroundColor != clNone && !outer.IsEmpty()) Canvas.FillColorRect(outer, BackgroundColor);
  // A border that exists keeps at least one pixel when the box is scaled down: 1 * 54 / 108 gives
  // 0 and is raised to 1. A border of width 0 stays absent.
  const int32_t bx = b > 0 ? std::max(sx(b), 1) : 0, by = b > 0 ? std::max(sy(b), 1) : 0;
  if (b > 0 && BorderColor != clNone && !outer.IsEmpty()) {
    Canvas.FillColorRect(TRect{outer.Left, outer.Top, outer.Right, outer.Top + by}, BorderColor);
    Canvas.FillColorRect(TRect{outer.Left, outer.Bottom - by, outer.Right, outer.Bottom},
                         BorderColor);
    // The side strips run the full height and cover the corners again, which shows no difference
    // because the colour is the same.
    Canvas.FillColorRect(TRect{outer.Left, outer.Top, outer.Left + bx, outer.Bottom}, BorderColor);
    Canvas.FillColorRect(TRect{outer.Right - bx, outer.Top, outer.Right, outer.Bottom},
                         BorderColor);
  }
  // The border's room is taken off even when BorderColor is clNone and nothing was drawn, so the
  // content does not move with the colour. In a very small Box the result can have no area, which
  // the caller has to test.
  return TRect{outer.Left + bx + sx(s), outer.Top + by + sy(s), outer.Right - bx - sx(s),
               outer.Bottom - by - sy(s)};
}

bool TQLTabItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  switch (Prop) {
    case qlbpDrawingChangesFont:
    case qlbpAlwaysInText:
    case qlbpSwitchToAssStyleNo:
      return true;
    default:
      return TQLSimpleRectItemInfo::GetBoolValue(Prop);
  }
}

bool TQLTabItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  switch (Prop) {
    case qlbpPrintToBMP:
      return false;
    case qlbpActualPrintSize:
      return true;
    default:
      return TQLSimpleRectItemInfo::GetBoolValueEx(Prop, Style);
  }
}

void TQLTabItemInfo::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const {
  TQLSimpleRectItemInfo::MarkStylesInUse(Data);
  TQLDeleteUnusedStylesData::MarkUsed(Data.UsedTextStyles, TextStyleNo);
}

void TQLTabItemInfo::UpdateStyles(const TQLDeleteUnusedStylesData& Data) {
  TQLSimpleRectItemInfo::UpdateStyles(Data);
  // Reads the same UsedTextStyles table that MarkStylesInUse writes to, so marking has to come
  // before this step.
  TextStyleNo = TQLDeleteUnusedStylesData::Shifted(Data.UsedTextStyles, TextStyleNo);
}

bool TQLFullLineItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  return Prop == qlbpFullWidth || TQLNonTextItemInfo::GetBoolValue(Prop);
}

void TQLBreakItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* src = dynamic_cast<const TQLBreakItemInfo*>(&Source)) {
    LineWidth = src->LineWidth;
    Color = src->Color;
    Style = src->Style;
  }
  TQLFullLineItemInfo::Assign(Source);
}

bool TQLBreakItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  return Prop == qlbpIgnorePara || TQLFullLineItemInfo::GetBoolValue(Prop);
}

bool TQLBreakItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Sheet) const {
  switch (Prop) {
    case qlbpPrintToBMP:
      return false;
    case qlbpActualPrintSize:
      return true;
    default:
      return TQLFullLineItemInfo::GetBoolValueEx(Prop, Sheet);
  }
}

// These numbers are the class's own, 200 to 202, and so come through the Ex call rather than the
// named properties. Other numbers go on to the base.
bool TQLBreakItemInfo::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  switch (Prop) {
    case kLineWidthProp:
      LineWidth = Value;
      return true;
    case kStyleProp:
      // A stored value outside the styles reads as the plain line.
      Style =
          Value >= qlbsLine && Value <= qlbsDashed ? static_cast<TQLBreakStyle>(Value) : qlbsLine;
      return true;
    case kColorProp:
      Color = static_cast<TColor>(Value);
      return true;
    default:
      return TQLFullLineItemInfo::SetExtraIntPropertyEx(Prop, Value);
  }
}

bool TQLBreakItemInfo::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  switch (Prop) {
    case kLineWidthProp:
      Value = LineWidth;
      return true;
    case kStyleProp:
      Value = Style;
      return true;
    case kColorProp:
      Value = static_cast<int32_t>(Color);
      return true;
    default:
      return TQLFullLineItemInfo::GetExtraIntPropertyEx(Prop, Value);
  }
}

void TQLBreakItemInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) {
  LineWidth = Sheet.GetAsDifferentUnits(LineWidth, NewUnits);
}

// ---- inserted controls

TQLControlItemInfo::~TQLControlItemInfo() {
  // Deleting a null Control does nothing, so an item that never received one needs no test here.
  if (!Shared) delete Control;
}

void TQLControlItemInfo::SetControl(std::unique_ptr<TQLWindowControl> AControl) {
  // The comparison keeps a control alive when it is handed in again. A control that was shared
  // until now is not freed either; clearing Shared below makes the item its owner.
  if (!Shared && Control != AControl.get()) delete Control;
  Control = AControl.release();
  Shared = false;
}

void TQLControlItemInfo::SetControlShared(TQLWindowControl* AControl) {
  // Handing in the control the item already owns keeps it alive but gives up ownership: from then
  // on the destructor leaves it alone and someone else must free it.
  if (!Shared && Control != AControl) delete Control;
  Control = AControl;
  Shared = true;
}

void TQLControlItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* src = dynamic_cast<const TQLControlItemInfo*>(&Source)) {
    PercentWidth = src->PercentWidth;
    Resizable = src->Resizable;
    Visible = src->Visible;
  }
  TQLRectItemInfo::Assign(Source);
}

bool TQLControlItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  switch (Prop) {
    case qlbpValid:
      return Control != nullptr;
    case qlbpResizable:
      // With a percentage set, the width follows the document width, so a size dragged by hand
      // would be lost at the next ApplyPercentWidth.
      return Resizable && PercentWidth == 0;
    case qlbpCanSaveUnicode:
    case qlbpImmediateControlOwner:
    case qlbpResizeHandlesOutside:
      return true;
    case qlbpFloating:
      // Side alignment takes the item out of the line; the other alignments keep it inline.
      return VAlign == qlvaLeft || VAlign == qlvaRight;
    default:
      return TQLRectItemInfo::GetBoolValue(Prop);
  }
}

bool TQLControlItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  switch (Prop) {
    case qlbpDisplayActiveState:
      return true;
    case qlbpAllowsFocus:
      // Focus needs a control of a kind that can take it, that is a tab stop, and that agrees
      // itself at this moment.
      return Control && Control->Kind != qlckGraphic && Control->Kind != qlckOther &&
             Control->TabStop && Control->CanFocus();
    case qlbpXORFocus:
      return false;
    case qlbpActualPrintSize:
      return PercentWidth >= 1 && PercentWidth <= 100;
    default:
      return TQLRectItemInfo::GetBoolValueEx(Prop, Style);
  }
}

bool TQLControlItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  switch (Prop) {
    case qlepMinHeightOnPage:
      MinHeightOnPage = std::max(Value, 0);
      return true;
    case qlepResizable:
      Resizable = Value != 0;
      return true;
    case qlepVisible:
      Visible = Value != 0;
      // The flag is kept in any case, but it reaches the control only when that has a parent.
      // Without one, AdjustInserted applies the flag later.
      if (Control && Control->Parent) Control->SetVisible(Visible);
      return true;
    case qlepShared:
      // Ownership of an attached control changes only through SetControl/SetControlShared.
      if (Control) return false;
      // Holds only until a control arrives: SetControl and SetControlShared both set the flag
      // anew.
      Shared = Value != 0;
      return true;
    default:
      return TQLRectItemInfo::SetExtraIntProperty(Prop, Value);
  }
}

bool TQLControlItemInfo::GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const {
  switch (Prop) {
    case qlepMinHeightOnPage:
      Value = MinHeightOnPage;
      return true;
    case qlepResizable:
      Value = Resizable ? 1 : 0;
      return true;
    case qlepVisible:
      Value = Visible ? 1 : 0;
      return true;
    case qlepShared:
      Value = Shared ? 1 : 0;
      return true;
    default:
      return TQLRectItemInfo::GetExtraIntProperty(Prop, Value);
  }
}

void TQLControlItemInfo::Inserting(TCustomQLData* QLData, std::string& Text, bool Safe) {
  if (Control) {
    // With Safe false or no QLData the parent is null, which detaches the control from its old
    // window.
    TQLWindowControl* parent = Safe && QLData ? QLData->GetParentControl() : nullptr;
    // A control shown in a window stays hidden until formatting places it; one without a
    // window is only ever drawn as a picture and keeps its state.
    if (parent || Control->Parent) Control->SetVisible(false);
    // Comes after hiding, so the control does not appear in the new window at the place it had in
    // the old one.
    Control->Parent = parent;
  }
  TQLRectItemInfo::Inserting(QLData, Text, Safe);
}

void TQLControlItemInfo::AdjustInserted(int32_t X, int32_t Y, const TQLStyle& Sheet) {
  if (!Control) return;
  // X and Y are the corner of the whole box, so the border part is added to reach the control
  // itself. The vertical position is held within -10000 to 10000: 25000 becomes 10000.
  Control->SetBounds(X + Sheet.GetAsPixels(GetBorderWidth()),
                     std::clamp(Y + Sheet.GetAsPixels(GetBorderHeight()), -10000, 10000),
                     Control->Width, Control->Height);
  // Shown after the move, so it appears straight at its new place. An item with Visible off stays
  // hidden here.
  Control->SetVisible(Visible);
}

int32_t TQLControlItemInfo::ApplyPercentWidth(int32_t DocWidth, const TQLStyle& Sheet,
                                              bool Screen) {
  if (PercentWidth < 1 || PercentWidth > 100) return 0;
  // A DocWidth of 600 at 50 percent gives 300; with borders of 5 pixels on each side the control
  // becomes 290 wide. A negative DocWidth counts as 0, and the 64-bit product avoids overflow.
  const int32_t width = static_cast<int32_t>(int64_t{std::max(DocWidth, 0)} * PercentWidth / 100);
  if (Screen && Control)
    Control->SetBounds(Control->Left, Control->Top,
                       std::max(width - 2 * Sheet.GetAsPixels(GetBorderWidth()), 0),
                       Control->Height);
  return width;
}

TQLStyleLength TQLControlItemInfo::GetBoxWidth(const TQLStyle& Sheet) const {
  // The control's size is in pixels and is converted before the borders, already in style units,
  // are added. Without a control just the borders remain.
  return Sheet.PixelsToUnits(Control ? Control->Width : 0) + 2 * GetBorderWidth();
}

TQLStyleLength TQLControlItemInfo::GetBoxHeight(const TQLStyle& Sheet) const {
  return Sheet.PixelsToUnits(Control ? Control->Height : 0) + 2 * GetBorderHeight();
}

void TQLControlItemInfo::PaintBox(TCanvas& Canvas, const TRect& Box, TQLItemDrawStates State,
                                  const TQLStyle& Sheet) {
  if (!Visible || !Control || Box.IsEmpty()) return;
  // The frame is painted even for a live control, because the control covers the content area and
  // not the spacing and border around it.
  const TRect inner = PaintFrame(Canvas, Box, Sheet, Control->Width, Control->Height);
  // On screen a live control paints itself over its place.
  if (Control->IsLive() && !State.Has(qlidsPrinting)) return;
  if (inner.IsEmpty()) return;
  std::unique_ptr<TBitmap> picture = QLGetControlImage(*Control, BackgroundColor);
  if (picture->Empty()) return;
  // At equal size the picture is copied pixel for pixel; stretching is left for boxes at another
  // resolution.
  if (inner.Width() == picture->GetWidth() && inner.Height() == picture->GetHeight())
    Canvas.Draw(inner.Left, inner.Top, *picture);
  else
    Canvas.StretchDraw(inner, *picture);
}

bool TQLControlItemInfo::PrintToBitmap(TBitmap& Bkgnd) const {
  if (!Visible || !Control) return false;
  std::unique_ptr<TBitmap> picture = QLGetControlImage(*Control, BackgroundColor);
  if (picture->Empty()) return false;
  // Each dimension grows separately and neither shrinks: a 100 x 20 Bkgnd with an 80 x 50 picture
  // becomes 100 x 50, and the picture then lands at (10, 0).
  if (Bkgnd.GetWidth() < picture->GetWidth() || Bkgnd.GetHeight() < picture->GetHeight())
    Bkgnd.SetSize(std::max(Bkgnd.GetWidth(), picture->GetWidth()),
                  std::max(Bkgnd.GetHeight(), picture->GetHeight()));
  Bkgnd.Canvas().Draw((Bkgnd.GetWidth() - picture->GetWidth()) / 2,
                      (Bkgnd.GetHeight() - picture->GetHeight()) / 2, *picture);
  return true;
}

}  // namespace vellumo::rtf

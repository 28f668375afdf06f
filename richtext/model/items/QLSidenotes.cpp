/*
 * Keeps the look and place of the floating boxes of side notes and text boxes, and offers them
 * both as numbered integers and as text lines of the native format. Two tables tie a number to its
 * key and default, while switch statements tie the same number to a field, so a new property needs
 * a table row and a case in both the getter and the setter. Loading goes from key to table row to
 * numbered setter; saving goes from table row to numbered getter and writes what differs from the
 * default. To get or set a property, the note item tries its box, its place and then its base
 * class, with false meaning "not mine, try the next".
 */
#include "richtext/model/items/QLSidenotes.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo::rtf {

namespace {

// One numbered property of a box object: its number, its native-format key (after "box"),
// its default, whether a change asks only for a repaint, and whether it is a colour (system
// colours are written in the file form, 0xFF0000nn, as style sheets write them).
struct TBoxProp {
  int32_t Number;
  const char* Key;
  // A value equal to this is left out when saving, so it has to match what a newly built object
  // holds, or the value is lost on reload. For example, heighttype 5 is qlbhtAuto, the initial
  // HeightType.
  int32_t Default;
  bool Repaint;
  bool Colour = false;
};

// In the order in which the lines are written.
constexpr TBoxProp kBoxProps[] = {
    {600, "width", 100, false},        {601, "height", 100, false},
    {621, "contentvalign", 0, false},  {602, "widthtype", 0, false},
    {603, "heighttype", 5, false},     {604, "bordercolor", clWindowText, true, true},
    {605, "borderwidth", 1, false},    {606, "borderiwidth", 1, false},
    {607, "borderstyle", 1, false},    {608, "vb_left", 1, true},
    {609, "vb_top", 1, true},          {610, "vb_right", 1, true},
    {611, "vb_bottom", 1, true},       {612, "bo_left", 10, false},
    {613, "bo_top", 5, false},         {614, "bo_right", 10, false},
    {615, "bo_bottom", 5, false},      {616, "color", clWindow, true, true},
    {622, "opacity", 100000, true},    {617, "padding_left", 10, false},
    {618, "padding_top", 5, false},    {619, "padding_right", 10, false},
    {620, "padding_bottom", 5, false},
};

// The defaults mirror the initial values in TQLBoxPosition: the 1 for hposkind and vposkind is
// qlfpkAbsPosition, and the 1 for reltocell is true. The Repaint column is not consulted for this
// table, as a change of place always asks for a reformat.
constexpr TBoxProp kPosProps[] = {
    {500, "hanchor", 0, false},   {501, "hposkind", 1, false}, {503, "halign", 0, false},
    {502, "hoffs", 0, false},     {504, "vanchor", 0, false},  {505, "vposkind", 1, false},
    {507, "valign", 0, false},    {506, "voffs", 0, false},    {509, "posintext", 0, false},
    {508, "reltocell", 1, false},
};

// The result points into the static table itself, so it stays valid and must not be freed; null
// means the number belongs to someone else.
template <size_t N>
const TBoxProp* FindByNumber(const TBoxProp (&Table)[N], int32_t Number) {
  for (const TBoxProp& p : Table)
    if (p.Number == Number) return &p;
  return nullptr;
}

template <size_t N>
const TBoxProp* FindByKey(const TBoxProp (&Table)[N], const std::string& PropName) {
  // The bare word "box" is turned down too, since no key would be left after the prefix.
  if (PropName.size() <= 3 || PropName.compare(0, 3, "box") != 0) return nullptr;
  // The whole rest of the name must match, with case: "boxborderwidth" leaves "borderwidth", which
  // finds 605 and not the "width" of 600.
  for (const TBoxProp& p : Table)
    if (PropName.compare(3, std::string::npos, p.Key) == 0) return &p;
  return nullptr;
}

// A native-format value: a decimal integer (an optional sign, then digits) or an error.
int32_t DecimalValue(const std::u16string& Value) {
  const std::string s = WideToUtf8(Value);
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // std::from_chars accepts a minus sign but not a plus, so a leading plus is stepped over here.
  if (first != last && *first == '+') ++first;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(first, last, v);
  // Three failures end here: no digits, a number outside int32_t such as 2147483648, and left-over
  // characters, as in "12px", where parsing stops before the end. Leading blanks fail as well,
  // because from_chars does not skip them.
  if (first == last || ec != std::errc() || end != last)
    throw EConvertError("'" + s + "' is not a valid integer value");
  return v;
}

// Uses the same test as SaveChanged, so the count equals the number of lines written. The two must
// change together.
template <size_t N, class Get>
int32_t CountChanged(const TBoxProp (&Table)[N], const Get& GetValue) {
  int32_t n = 0;
  for (const TBoxProp& p : Table) {
    // A table number that the getter does not handle would leave this 0 and be compared as 0, so
    // every row needs its case in the getter.
    int32_t v = 0;
    GetValue(p.Number, v);
    if (v != p.Default) ++n;
  }
  return n;
}

// Colours are compared with the default in their in-memory form and turned into the file form only
// for the line itself; converting before the comparison would make a default system colour look
// changed.
template <size_t N, class Get>
void SaveChanged(TStream& Stream, const TBoxProp (&Table)[N], const Get& GetValue) {
  for (const TBoxProp& p : Table) {
    int32_t v = 0;
    GetValue(p.Number, v);
    if (v != p.Default)
      QLWriteCustomIntPropertyLine(Stream, std::string("box") + p.Key,
                                   p.Colour ? QLColorToIni(v) : v);
  }
}

// Padding and border overlap rather than add up: the larger one wins. With one pixel per unit,
// padding 10, offset 5 and a border 1 wide give max(10, 6) = 10; raising the offset to 12 gives
// max(10, 13) = 13.
int32_t SidePadding(const TQLStyle& Style, const TQLScreenAndDevice* PSaD, bool Vertical,
                    TQLStyleLength Padding, TQLStyleLength Offset, TQLStyleLength BorderWidth) {
  auto dev = [&](TQLStyleLength V) {
    return Vertical ? Style.GetAsDevicePixelsY(V, PSaD) : Style.GetAsDevicePixelsX(V, PSaD);
  };
  const int32_t a = std::max(dev(Padding), 0);
  // The offset is raised to 0 before the border is added, so a negative offset cannot eat into the
  // room for the lines: offset -4 with a border of 3 gives 3, not -1.
  const int32_t b = std::max(dev(Offset), 0) + dev(BorderWidth);
  return std::max(a, b);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Border, background, box properties

TQLBoxBorder::TQLBoxBorder(void* AOwner) : TQLBorder(AOwner) {
  // Installs offsets that start at 10 and 5, the defaults of the bo_ keys in kBoxProps.
  FBorderOffsets = std::make_unique<TQLBoxPaddingRect>(this);
  Style = qlbSingle;
}

TQLBoxBackgroundRect::TQLBoxBackgroundRect(void* AOwner) : TQLBackgroundRect(AOwner) {
  // In a box, the background's border offsets serve as the padding; they are what the padding_
  // keys read and write.
  FBorderOffsets = std::make_unique<TQLBoxPaddingRect>(this);
  Color = clWindow;
}

// The copy constructor runs this first and then Assign, so the border and background of a copy are
// built with the copy as their owner, not the source.
TQLBoxProperties::TQLBoxProperties() = default;

void TQLBoxProperties::Assign(const TQLBoxProperties& S) {
  if (&S == this) return;
  FBorder.Assign(S.FBorder);
  FBackground.Assign(S.FBackground);
  Width = S.Width;
  Height = S.Height;
  WidthType = S.WidthType;
  HeightType = S.HeightType;
  VAlign = S.VAlign;
}

// Compares the background's left offset (the padding) with the border's left offset plus its full
// width. The false selects the horizontal resolution; top and bottom pass true, which matters on
// devices whose two resolutions differ.
int32_t TQLBoxProperties::GetTotalLeftPaddingSaD(const TQLStyle& Style,
                                                 const TQLScreenAndDevice* PSaD) const {
  return SidePadding(Style, PSaD, false, FBackground.BorderOffsets().Left,
                     FBorder.BorderOffsets().Left, FBorder.GetTotalWidth());
}

int32_t TQLBoxProperties::GetTotalRightPaddingSaD(const TQLStyle& Style,
                                                  const TQLScreenAndDevice* PSaD) const {
  return SidePadding(Style, PSaD, false, FBackground.BorderOffsets().Right,
                     FBorder.BorderOffsets().Right, FBorder.GetTotalWidth());
}

int32_t TQLBoxProperties::GetTotalTopPaddingSaD(const TQLStyle& Style,
                                                const TQLScreenAndDevice* PSaD) const {
  return SidePadding(Style, PSaD, true, FBackground.BorderOffsets().Top,
                     FBorder.BorderOffsets().Top, FBorder.GetTotalWidth());
}

int32_t TQLBoxProperties::GetTotalBottomPaddingSaD(const TQLStyle& Style,
                                                   const TQLScreenAndDevice* PSaD) const {
  return SidePadding(Style, PSaD, true, FBackground.BorderOffsets().Bottom,
                     FBorder.BorderOffsets().Bottom, FBorder.GetTotalWidth());
}

// The paddings are in screen pixels, so R must be too. Nothing is clamped: R has to be at least
// GetMinWidth by GetMinHeight, or the result has its right edge left of its left edge, or its
// bottom above its top.
TRect TQLBoxProperties::GetInternalRect(const TRect& R, const TQLStyle& Style) const {
  return TRect{R.Left + GetTotalLeftPadding(Style), R.Top + GetTotalTopPadding(Style),
               R.Right - GetTotalRightPadding(Style), R.Bottom - GetTotalBottomPadding(Style)};
}

void TQLBoxProperties::ConvertToDifferentUnits(TQLStyleUnits NewUnits, const TQLStyle& Style) {
  // Only an absolute size is a length. Under a relative type the number is a share, such as 50000
  // for 50 %, and scaling it would change the box's proportions; with qlbhtAuto the stored Height
  // is likewise left alone.
  if (WidthType == qlbwtAbsolute) Width = Style.GetAsDifferentUnits(Width, NewUnits);
  if (HeightType == qlbhtAbsolute) Height = Style.GetAsDifferentUnits(Height, NewUnits);
  FBorder.ConvertToDifferentUnits(Style, NewUnits);
  FBackground.BorderOffsets().ConvertToDifferentUnits(Style, NewUnits);
}

// For an unknown number Value is left untouched and the result is false, which lets the caller
// pass the same variable on to the next object.
bool TQLBoxProperties::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  const TQLRect& bo = FBorder.BorderOffsets();
  const TQLRect& pad = FBackground.BorderOffsets();
  const TQLBooleanRect& vis = FBorder.VisibleBorders;
  switch (Prop) {
    case 600:
      Value = Width;
      break;
    case 601:
      Value = Height;
      break;
    case 602:
      Value = WidthType;
      break;
    case 603:
      Value = HeightType;
      break;
    case 604:
      Value = FBorder.Color;
      break;
    case 605:
      Value = FBorder.Width;
      break;
    case 606:
      Value = FBorder.InternalWidth;
      break;
    case 607:
      Value = FBorder.Style;
      break;
    case 608:
      // The flags come out as 1 or 0, which is what the default of 1 in the table is compared
      // with.
      Value = vis.Left;
      break;
    case 609:
      Value = vis.Top;
      break;
    case 610:
      Value = vis.Right;
      break;
    case 611:
      Value = vis.Bottom;
      break;
    case 612:
      Value = bo.Left;
      break;
    case 613:
      Value = bo.Top;
      break;
    case 614:
      Value = bo.Right;
      break;
    case 615:
      Value = bo.Bottom;
      break;
    case 616:
      Value = FBackground.Color;
      break;
    case 617:
      Value = pad.Left;
      break;
    case 618:
      Value = pad.Top;
      break;
    case 619:
      Value = pad.Right;
      break;
    case 620:
      Value = pad.Bottom;
      break;
    case 621:
      Value = static_cast<uint8_t>(VAlign);
      break;
    case 622:
      Value = FBackground.Opacity;
      break;
    default:
      return false;
  }
  return true;
}

bool TQLBoxProperties::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  TQLRect& bo = FBorder.BorderOffsets();
  TQLRect& pad = FBackground.BorderOffsets();
  TQLBooleanRect& vis = FBorder.VisibleBorders;
  // The enumerations are one byte wide, so just the low byte is kept: 258 is stored as 2.
  const auto low = static_cast<uint8_t>(Value);
  switch (Prop) {
    case 600:
      // Sizes are stored as given, without regard to WidthType or HeightType, so size and type may
      // be set in either order.
      Width = Value;
      break;
    case 601:
      Height = Value;
      break;
    case 602:
      WidthType = static_cast<TQLBoxWidthType>(low);
      break;
    case 603:
      HeightType = static_cast<TQLBoxHeightType>(low);
      break;
    case 604:
      FBorder.Color = Value;
      break;
    case 605:
      FBorder.Width = Value;
      break;
    case 606:
      FBorder.InternalWidth = Value;
      break;
    case 607:
      FBorder.Style = static_cast<TQLBorderStyle>(low);
      break;
    case 608:
      // Tests the whole Value, not the low byte: 256 makes the side visible, although its low byte
      // is 0.
      vis.Left = Value != 0;
      break;
    case 609:
      vis.Top = Value != 0;
      break;
    case 610:
      vis.Right = Value != 0;
      break;
    case 611:
      vis.Bottom = Value != 0;
      break;
    case 612:
      bo.Left = Value;
      break;
    case 613:
      bo.Top = Value;
      break;
    case 614:
      bo.Right = Value;
      break;
    case 615:
      bo.Bottom = Value;
      break;
    case 616:
      FBackground.Color = Value;
      break;
    case 617:
      pad.Left = Value;
      break;
    case 618:
      pad.Top = Value;
      break;
    case 619:
      pad.Right = Value;
      break;
    case 620:
      pad.Bottom = Value;
      break;
    case 621:
      VAlign = static_cast<TTextLayout>(low);
      break;
    case 622:
      FBackground.Opacity = Value;
      break;
    default:
      return false;
  }
  return true;
}

// ReformatType is written only when the number is found. A repaint is enough for changes that
// leave the layout as it is, such as colours; hiding a side counts as one too, since its border
// width still takes up room in the paddings.
bool TQLBoxProperties::GetExtraIntPropertyReformat(int32_t Prop,
                                                   TQLReformatType& ReformatType) const {
  const TBoxProp* p = FindByNumber(kBoxProps, Prop);
  if (!p) return false;
  ReformatType = p->Repaint ? qlrfDAZRepaint : qlrfDAZReformat;
  return true;
}

bool TQLBoxProperties::SetExtraCustomProperty(const std::string& PropName,
                                              const std::u16string& Value) {
  const TBoxProp* p = FindByKey(kBoxProps, PropName);
  if (!p) return false;
  // Parsed only once the key is known, so a property meant for another class may hold any text and
  // is passed on without an exception.
  const int32_t v = DecimalValue(Value);
  // The inverse of the conversion in SaveChanged. The result can be ignored because every number
  // in the table has a case in the setter.
  SetExtraIntPropertyEx(p->Number, p->Colour ? QLIniToColor(v) : v);
  return true;
}

int32_t TQLBoxProperties::GetChangedPropertyCount() const {
  return CountChanged(kBoxProps, [this](int32_t N, int32_t& V) { GetExtraIntPropertyEx(N, V); });
}

void TQLBoxProperties::SaveQLFExtraProperties(TStream& Stream) const {
  SaveChanged(Stream, kBoxProps, [this](int32_t N, int32_t& V) { GetExtraIntPropertyEx(N, V); });
}

// ---------------------------------------------------------------------------------------
// Box position

void TQLBoxPosition::ConvertToDifferentUnits(TQLStyleUnits NewUnits, const TQLStyle& Style) {
  // The two axes are checked separately, as one may hold a length while the other holds a
  // percentage, which does not depend on units.
  if (HorizontalPositionKind == qlfpkAbsPosition)
    HorizontalOffset = Style.GetAsDifferentUnits(HorizontalOffset, NewUnits);
  if (VerticalPositionKind == qlfpkAbsPosition)
    VerticalOffset = Style.GetAsDifferentUnits(VerticalOffset, NewUnits);
}

bool TQLBoxPosition::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  switch (Prop) {
    case 500:
      Value = HorizontalAnchor;
      break;
    case 501:
      Value = HorizontalPositionKind;
      break;
    case 502:
      Value = HorizontalOffset;
      break;
    case 503:
      Value = HorizontalAlignment;
      break;
    case 504:
      Value = VerticalAnchor;
      break;
    case 505:
      Value = VerticalPositionKind;
      break;
    case 506:
      Value = VerticalOffset;
      break;
    case 507:
      Value = VerticalAlignment;
      break;
    case 508:
      Value = RelativeToCell;
      break;
    case 509:
      Value = PositionInText;
      break;
    default:
      return false;
  }
  return true;
}

bool TQLBoxPosition::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  // As in the box's setter, enumerated values keep the low byte, while offsets take the full
  // integer and RelativeToCell tests it against 0.
  const auto low = static_cast<uint8_t>(Value);
  switch (Prop) {
    case 500:
      HorizontalAnchor = static_cast<TQLHorizontalAnchor>(low);
      break;
    case 501:
      HorizontalPositionKind = static_cast<TQLFloatPositionKind>(low);
      break;
    case 502:
      HorizontalOffset = Value;
      break;
    case 503:
      HorizontalAlignment = static_cast<TQLFloatHorizontalAlignment>(low);
      break;
    case 504:
      VerticalAnchor = static_cast<TQLVerticalAnchor>(low);
      break;
    case 505:
      VerticalPositionKind = static_cast<TQLFloatPositionKind>(low);
      break;
    case 506:
      VerticalOffset = Value;
      break;
    case 507:
      VerticalAlignment = static_cast<TQLFloatVerticalAlignment>(low);
      break;
    case 508:
      RelativeToCell = Value != 0;
      break;
    case 509:
      PositionInText = static_cast<TQLFloatPositionInText>(low);
      break;
    default:
      return false;
  }
  return true;
}

bool TQLBoxPosition::GetExtraIntPropertyReformat(int32_t Prop,
                                                 TQLReformatType& ReformatType) const {
  // The table serves here just to tell whether the number is one of the place's own.
  if (!FindByNumber(kPosProps, Prop)) return false;
  ReformatType = qlrfDAZReformat;
  return true;
}

bool TQLBoxPosition::SetExtraCustomProperty(const std::string& PropName,
                                            const std::u16string& Value) {
  const TBoxProp* p = FindByKey(kPosProps, PropName);
  if (!p) return false;
  // No colour conversion is needed, because kPosProps has no colour rows.
  SetExtraIntPropertyEx(p->Number, DecimalValue(Value));
  return true;
}

int32_t TQLBoxPosition::GetChangedPropertyCount() const {
  return CountChanged(kPosProps, [this](int32_t N, int32_t& V) { GetExtraIntPropertyEx(N, V); });
}

void TQLBoxPosition::SaveQLFExtraProperties(TStream& Stream) const {
  SaveChanged(Stream, kPosProps, [this](int32_t N, int32_t& V) { GetExtraIntPropertyEx(N, V); });
}

// ---------------------------------------------------------------------------------------
// Side notes and text boxes

TQLSidenoteItemInfo::TQLSidenoteItemInfo(TCustomQLData* Parent) : TCustomQLNoteItemInfo(Parent) {
  // Set after the base constructor has run; TQLTextBoxItemInfo in turn replaces both values in its
  // own constructor.
  StyleNo = qlsSidenote;
  SeqName = u"@Sidenote@";
}

void TQLSidenoteItemInfo::Assign(const TCustomQLItemInfo& Source) {
  // A text box passes this test as well, being derived from this class, so box and place carry
  // over between the two kinds. From any other item they stay as they are, and just the base class
  // part is copied.
  if (auto* s = dynamic_cast<const TQLSidenoteItemInfo*>(&Source)) {
    FBoxProperties.Assign(s->FBoxProperties);
    FBoxPosition.Assign(s->FBoxPosition);
  }
  TCustomQLNoteItemInfo::Assign(Source);
}

TColor TQLSidenoteItemInfo::GetSubDocColor() const {
  const TColor c = FBoxProperties.Background().Color;
  return c != clNone ? c : TCustomQLNoteItemInfo::GetSubDocColor();
}

TQLSeqType TQLSidenoteItemInfo::GetNumberType(const TQLStyle& Style) const {
  return Style.SidenoteNumbering;
}

// Recursive matters only to the base class; the box and the place are converted whichever value it
// has.
void TQLSidenoteItemInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Style,
                                                  bool Recursive) {
  TCustomQLNoteItemInfo::ConvertToDifferentUnits(NewUnits, Style, Recursive);
  FBoxProperties.ConvertToDifferentUnits(NewUnits, Style);
  FBoxPosition.ConvertToDifferentUnits(NewUnits, Style);
}

// Stops at the first object that knows the number. The box and place ranges do not overlap, but a
// base class property numbered 500 to 509 or 600 to 622 would be hidden by them.
bool TQLSidenoteItemInfo::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  return FBoxProperties.GetExtraIntPropertyEx(Prop, Value) ||
         FBoxPosition.GetExtraIntPropertyEx(Prop, Value) ||
         TCustomQLNoteItemInfo::GetExtraIntPropertyEx(Prop, Value);
}

bool TQLSidenoteItemInfo::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  return FBoxProperties.SetExtraIntPropertyEx(Prop, Value) ||
         FBoxPosition.SetExtraIntPropertyEx(Prop, Value) ||
         TCustomQLNoteItemInfo::SetExtraIntPropertyEx(Prop, Value);
}

// Unlike the getter and setter, this does not go on to the base class: false means the number is
// neither the box's nor the place's.
bool TQLSidenoteItemInfo::GetExtraIntPropertyReformatEx(int32_t Prop,
                                                        TQLReformatType& ReformatType) const {
  return FBoxPosition.GetExtraIntPropertyReformat(Prop, ReformatType) ||
         FBoxProperties.GetExtraIntPropertyReformat(Prop, ReformatType);
}

// Must agree with SaveExtraProperties, part by part. A new side note with just its width set to
// 250 and its horizontal offset to 20 adds 2 to the base class count.
int32_t TQLSidenoteItemInfo::CountExtraProperties() const {
  return TCustomQLNoteItemInfo::CountExtraProperties() + FBoxProperties.GetChangedPropertyCount() +
         FBoxPosition.GetChangedPropertyCount();
}

void TQLSidenoteItemInfo::SaveExtraProperties(TStream& Stream) const {
  TCustomQLNoteItemInfo::SaveExtraProperties(Stream);
  FBoxProperties.SaveQLFExtraProperties(Stream);
  FBoxPosition.SaveQLFExtraProperties(Stream);
}

bool TQLSidenoteItemInfo::SetExtraCustomProperty(const std::string& PropName,
                                                 const std::u16string& Value) {
  // No key is in both tables, so the order does not affect the result: "boxcontentvalign" is the
  // box's, while "boxvalign" falls through to the place.
  return FBoxProperties.SetExtraCustomProperty(PropName, Value) ||
         FBoxPosition.SetExtraCustomProperty(PropName, Value) ||
         TCustomQLNoteItemInfo::SetExtraCustomProperty(PropName, Value);
}

TQLTextBoxItemInfo::TQLTextBoxItemInfo(TCustomQLData* Parent) : TQLSidenoteItemInfo(Parent) {
  StyleNo = qlsTextBox;
  SeqName = u"@TextBox@";
}

bool TQLTextBoxItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  // These two answers are fixed for text boxes; other properties behave as they do for a side
  // note.
  if (Prop == qlbpDocXOnlyBeforeAfter || Prop == qlbpPlaceholder) return true;
  return TQLSidenoteItemInfo::GetBoolValue(Prop);
}

}  // namespace vellumo::rtf

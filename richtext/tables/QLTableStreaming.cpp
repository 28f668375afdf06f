// Tables in the native format: the property tables, the stored form of a table and its
// lines in a native-format record.
#include "richtext/tables/QLTableStreaming.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/codecs/CodecGraphics.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/routines/QLFuncs.h"

namespace vellumo::rtf {

namespace {

const char kSignature[4] = {'T', 'P', 'F', '0'};
const char* const kWrapperClass = "TQLTableSW";
const char* const kCellClass = "TD";
const char* const kWrongCells = "Wrong end of cells list";
const char* const kWrongRows = "Wrong end of rows list";
// Bounds of what a stored form may ask for: grid positions made before any cell is read,
// the length of a picture's class name and of its data.
constexpr int64_t kMaxPositions = 1 << 20;
constexpr uint32_t kMaxClassName = 255;
constexpr uint32_t kMaxPictureBytes = 256u << 20;
// Stack a nested load may use below the outermost one.
constexpr intptr_t kMaxStackUse = 2 << 20;
// Lengths in style units and counts stay in this range, so that layout sums cannot overflow.
constexpr int64_t kMaxLength = 1000000;

// Input that cannot be accepted ends here as an EReadError. The attribute tells the compiler that
// checks written as "if bad, Fail" do not continue, so the code after them may rely on the
// condition.
[[noreturn]] void Fail(const std::string& Message) { throw EReadError(Message); }

// ---- values

TQLFormValue IntValue(int64_t V) {
  TQLFormValue v;
  v.Type = qlvaInt32;
  v.Int = V;
  return v;
}
TQLFormValue BoolValue(bool B) {
  TQLFormValue v;
  v.Type = B ? qlvaTrue : qlvaFalse;
  return v;
}
TQLFormValue TextValue(const std::u16string& S) {
  TQLFormValue v;
  v.Type = qlvaUTF8String;
  v.Text = WideToUtf8(S);
  return v;
}
TQLFormValue IdentValue(const std::string& S) {
  TQLFormValue v;
  v.Type = qlvaIdent;
  v.Text = S;
  return v;
}

// Decides whether a property differs from its default. Integers compare by number and strings by
// text, even when their type tags differ; for other kinds the tag and the whole content must
// agree.
bool SameValue(const TQLFormValue& A, const TQLFormValue& B) {
  if (A.IsInteger() && B.IsInteger()) return A.Int == B.Int;
  if (A.IsString() && B.IsString()) return A.Text == B.Text;
  return A.Type == B.Type && A.Int == B.Int && A.Text == B.Text && A.Members == B.Members;
}

// Both bounds are inclusive. The range check is what makes the later casts to int32_t keep the
// value, so a new caller has to pass bounds that fit its target type.
int64_t TakeInt(const TQLFormValue& V, int64_t Min, int64_t Max) {
  if (!V.IsInteger() || V.Int < Min || V.Int > Max) Fail("Invalid property value");
  return V.Int;
}
bool TakeBool(const TQLFormValue& V) {
  if (!V.IsBoolean()) Fail("Invalid property value");
  return V.Type == qlvaTrue;
}
std::u16string TakeText(const TQLFormValue& V) {
  if (!V.IsString()) Fail("Invalid property value");
  if (V.Type == qlvaUTF8String) return Utf8ToWide(V.Text);
  // An 8-bit text is written only for 7-bit content.
  return std::u16string(V.Text.begin(), V.Text.end());
}

// Picks the writer call from the kind of value. Whatever is not an integer, boolean, identifier or
// set is written as text, and Text then has to hold UTF-8, as TextValue makes it.
void WriteValue(TQLFormWriter& W, const std::string& Name, const TQLFormValue& V) {
  if (V.IsInteger())
    W.WriteInteger(Name, V.Int);
  else if (V.IsBoolean())
    W.WriteBoolean(Name, V.Type == qlvaTrue);
  else if (V.Type == qlvaIdent)
    W.WriteIdent(Name, V.Text);
  else if (V.Type == qlvaSet)
    W.WriteSet(Name, V.Members);
  else
    W.WriteWideString(Name, Utf8ToWide(V.Text));
}

// ---- property makers

template <class T>
TQLPublishedProperty<T> IntProp(const char* Name, int32_t T::*F, int64_t Min, int64_t Max) {
  return {Name, [F](const T& O) { return IntValue(O.*F); },
          [F, Min, Max](T& O, const TQLFormValue& V) {
            O.*F = static_cast<int32_t>(TakeInt(V, Min, Max));
          },
          nullptr};
}

template <class T>
TQLPublishedProperty<T> BoolProp(const char* Name, bool T::*F) {
  return {Name, [F](const T& O) { return BoolValue(O.*F); },
          [F](T& O, const TQLFormValue& V) { O.*F = TakeBool(V); }, nullptr};
}

template <class T>
TQLPublishedProperty<T> TextProp(const char* Name, std::u16string T::*F) {
  return {Name, [F](const T& O) { return TextValue(O.*F); },
          [F](T& O, const TQLFormValue& V) { O.*F = TakeText(V); }, nullptr};
}

template <class T, class E>
TQLPublishedProperty<T> IdentProp(const char* Name, E T::*F, std::vector<std::string> Names) {
  // The position of a name in Names is the number of the enum value, in both directions:
  // "qltbColor" is third in its list and stands for 2. Reordering a list would change what
  // existing values mean. A number without a name makes at() throw instead of writing something
  // unreadable.
  return {Name, [F, Names](const T& O) { return IdentValue(Names.at(static_cast<size_t>(O.*F))); },
          [F, Names](T& O, const TQLFormValue& V) {
            if (V.Type != qlvaIdent) Fail("Invalid property value");
            auto it = std::find(Names.begin(), Names.end(), V.Text);
            if (it == Names.end()) Fail("Invalid property value " + V.Text);
            O.*F = static_cast<E>(it - Names.begin());
          },
          nullptr, Names};
}

template <class T, class E>
TQLPublishedProperty<T> SetProp(const char* Name, TQLSet<E> T::*F, std::vector<std::string> Names) {
  return {Name,
          [F, Names](const T& O) {
            TQLFormValue v;
            v.Type = qlvaSet;
            // Bit i of the set goes by the name at position i. A set member that has no name in
            // the list is not written.
            for (size_t i = 0; i < Names.size(); ++i)
              if ((O.*F).Has(static_cast<E>(i))) v.Members.push_back(Names[i]);
            return v;
          },
          [F, Names](T& O, const TQLFormValue& V) {
            if (V.Type != qlvaSet) Fail("Invalid property value");
            // The new set is built aside and assigned at the end, so an unknown name leaves the
            // object's old set as it was.
            TQLSet<E> s;
            for (const std::string& m : V.Members) {
              auto it = std::find(Names.begin(), Names.end(), m);
              if (it == Names.end()) Fail("Invalid property value " + m);
              s.Include(static_cast<E>(it - Names.begin()));
            }
            O.*F = s;
          },
          nullptr, Names};
}

// The four sides of VisibleBorders, stored only when some side is hidden.
template <class T>
void AddBorderProps(std::vector<TQLPublishedProperty<T>>& L) {
  static const char* const kSides[4] = {"Left", "Top", "Right", "Bottom"};
  for (int i = 0; i < 4; ++i) {
    // Returns a reference, so one helper serves reading and writing. The getter has to work on a
    // copy, since its object is const.
    auto side = [i](TQLBooleanRect& R) -> bool& {
      return i == 0 ? R.Left : i == 1 ? R.Top : i == 2 ? R.Right : R.Bottom;
    };
    L.push_back({std::string("VisibleBorders.") + kSides[i],
                 [side](const T& O) {
                   TQLBooleanRect r = O.VisibleBorders;
                   return BoolValue(side(r));
                 },
                 [side](T& O, const TQLFormValue& V) { side(O.VisibleBorders) = TakeBool(V); },
                 [](const T& O) { return !O.VisibleBorders.IsAllEqual(true); }});
  }
}

// The order of the names in these four lists must follow the numbering of the enums they are used
// with, because IdentProp and the ordinal functions convert by position.
const std::vector<std::string> kBorderStyles = {"qltbRaised", "qltbLowered", "qltbColor",
                                                "qltbRaisedColor", "qltbLoweredColor"};
const std::vector<std::string> kBackStyles = {"qlbsColor", "qlbsStretched", "qlbsTiled",
                                              "qlbsCentered"};
const std::vector<std::string> kVAligns = {"qlcTop", "qlcMiddle", "qlcBottom", "qlcVDefault"};
const std::vector<std::string> kRotations = {"qlrotNone", "qlrot90", "qlrot180", "qlrot270"};

// The order of this list is the order in which the properties are written. On reading they are
// found by name, so the order in the stream does not matter there. The integer bounds keep layout
// sums within range and are applied on each Set, also through the property functions below.
std::vector<TQLTableProperty> MakeTableProperties() {
  using T = TQLTableItemInfo;
  std::vector<TQLTableProperty> L;
  L.push_back(IntProp<T>("BestWidth", &T::BestWidth, -100, kMaxLength));
  L.push_back(IntProp<T>("BorderWidth", &T::BorderWidth, -kMaxLength, kMaxLength));
  L.push_back(IntProp<T>("BorderHSpacing", &T::BorderHSpacing, -kMaxLength, kMaxLength));
  L.push_back(IntProp<T>("BorderVSpacing", &T::BorderVSpacing, -kMaxLength, kMaxLength));
  L.push_back(IdentProp<T>("BorderStyle", &T::BorderStyle, kBorderStyles));
  L.push_back(IntProp<T>("CellBorderWidth", &T::CellBorderWidth, -kMaxLength, kMaxLength));
  L.push_back(IdentProp<T>("CellBorderStyle", &T::CellBorderStyle, kBorderStyles));
  L.push_back(IntProp<T>("CellHSpacing", &T::CellHSpacing, -kMaxLength, kMaxLength));
  L.push_back(IntProp<T>("CellVSpacing", &T::CellVSpacing, -kMaxLength, kMaxLength));
  // One value when both paddings are equal, else each padding that is not 1.
  L.push_back({"CellPadding",
               [](const T& O) {
                 // The mean, halves to the even neighbour.
                 const int64_t s = int64_t(O.CellHPadding) + O.CellVPadding;
                 // Rounds down first, for negative sums too, and then moves an odd result up when
                 // there was a half. Paddings 2 and 3 give 5, then 2, which stays; 3 and 4 give 7,
                 // then 3, then 4. For -2 and -3 it is -3 first and -2 in the end.
                 int64_t m = s >= 0 ? s / 2 : -((-s + 1) / 2);
                 if (s % 2 != 0 && m % 2 != 0) ++m;
                 return IntValue(m);
               },
               [](T& O, const TQLFormValue& V) {
                 O.CellHPadding = O.CellVPadding =
                     static_cast<int32_t>(TakeInt(V, -kMaxLength, kMaxLength));
               },
               [](const T& O) { return O.CellHPadding == O.CellVPadding && O.CellHPadding != 1; }});
  // The three padding properties share one scheme, so their rules have to change together.
  // Paddings of 5 and 1 store CellHPadding alone, 5 and 5 store CellPadding alone, and 1 and 1
  // store nothing, which relies on a new table having paddings of 1.
  auto hpad = IntProp<T>("CellHPadding", &T::CellHPadding, -kMaxLength, kMaxLength);
  hpad.Stored = [](const T& O) { return O.CellHPadding != O.CellVPadding && O.CellHPadding != 1; };
  L.push_back(hpad);
  auto vpad = IntProp<T>("CellVPadding", &T::CellVPadding, -kMaxLength, kMaxLength);
  vpad.Stored = [](const T& O) { return O.CellHPadding != O.CellVPadding && O.CellVPadding != 1; };
  L.push_back(vpad);
  L.push_back(IntProp<T>("HRuleWidth", &T::HRuleWidth, -kMaxLength, kMaxLength));
  L.push_back(IntProp<T>("VRuleWidth", &T::VRuleWidth, -kMaxLength, kMaxLength));
  L.push_back(BoolProp<T>("HOutermostRule", &T::HOutermostRule));
  L.push_back(BoolProp<T>("VOutermostRule", &T::VOutermostRule));
  L.push_back(IntProp<T>("Opacity", &T::Opacity, 0, kQLOpaque));
  // The names are indexed by TQLTableColorProperty, so their order must match it. The colours are
  // stored when they differ from GetDefaultColorValue rather than from the new table used for most
  // other properties.
  static const char* const kColors[kQLTableColorCount] = {"Color",
                                                          "BorderColor",
                                                          "BorderLightColor",
                                                          "CellBorderColor",
                                                          "CellBorderLightColor",
                                                          "HeadingRowColor",
                                                          "LastRowColor",
                                                          "OddRowsColor",
                                                          "EvenRowsColor",
                                                          "FirstColumnColor",
                                                          "LastColumnColor",
                                                          "OddColumnsColor",
                                                          "EvenColumnsColor",
                                                          "VRuleColor",
                                                          "HRuleColor"};
  for (int i = 0; i < kQLTableColorCount; ++i) {
    const auto p = static_cast<TQLTableColorProperty>(i);
    L.push_back({kColors[i], [p](const T& O) { return IntValue(O.GetColor(p)); },
                 [p](T& O, const TQLFormValue& V) {
                   O.SetColor(p, static_cast<TColor>(TakeInt(V, INT32_MIN, INT32_MAX)));
                 },
                 [p](const T& O) { return O.GetColor(p) != T::GetDefaultColorValue(p); }});
  }
  L.push_back(IntProp<T>("HeadingRowCount", &T::HeadingRowCount, 0, kMaxLength));
  L.push_back(IntProp<T>("RowBandSize", &T::RowBandSize, 0, kMaxLength));
  L.push_back(IntProp<T>("ColBandSize", &T::ColBandSize, 0, kMaxLength));
  L.push_back(IdentProp<T>("BackgroundStyle", &T::BackgroundStyle, kBackStyles));
  AddBorderProps(L);
  // Positions are bits here: the first name is bit 0. A new option belongs at the end of both the
  // enum and this list, or saved ordinals would change their meaning.
  L.push_back(
      SetProp<T>("Options", &T::Options,
                 {"qltoEditing", "qltoRowSizing", "qltoColSizing", "qltoRowSelect", "qltoColSelect",
                  "qltoNoCellSelect", "qltoRTFSaveCellPixelBestWidth", "qltoRTFAllowAutofit",
                  "qltoHideGridLines", "qltoOverlappingCorners", "qltoCellBelowBorders",
                  "qltoIgnoreContentWidth", "qltoIgnoreContentHeight"}));
  L.push_back(
      SetProp<T>("PrintOptions", &T::PrintOptions,
                 {"qltoHalftoneBorders", "qltoRowsSplit", "qltoWhiteBackground", "qltoContinue"}));
  L.push_back(TextProp<T>("TextRowSeparator", &T::TextRowSeparator));
  L.push_back(TextProp<T>("TextColSeparator", &T::TextColSeparator));
  return L;
}

// The cells' counterpart of the table's list, with the same rules for bounds and name order. The
// background picture and the content are not in it; the writer and the reader handle them under
// names of their own.
std::vector<TQLCellProperty> MakeCellProperties() {
  using C = TQLTableCellData;
  std::vector<TQLCellProperty> L;
  L.push_back(IntProp<C>("Color", &C::Color, INT32_MIN, INT32_MAX));
  L.push_back(IntProp<C>("Opacity", &C::Opacity, 0, kQLOpaque));
  L.push_back(IntProp<C>("BorderColor", &C::BorderColor, INT32_MIN, INT32_MAX));
  L.push_back(IntProp<C>("BorderLightColor", &C::BorderLightColor, INT32_MIN, INT32_MAX));
  L.push_back(IntProp<C>("BestWidth", &C::BestWidth, -100, kMaxLength));
  L.push_back(IntProp<C>("BestHeight", &C::BestHeight, -kMaxLength, kMaxLength));
  AddBorderProps(L);
  L.push_back(IdentProp<C>("VAlign", &C::VAlign, kVAligns));
  L.push_back(IdentProp<C>("BackgroundStyle", &C::BackgroundStyle, kBackStyles));
  L.push_back(TextProp<C>("BackgroundImageFileName", &C::BackgroundImageFileName));
  L.push_back(TextProp<C>("Hint", &C::Hint));
  L.push_back(IdentProp<C>("Rotation", &C::Rotation, kRotations));
  L.push_back(TextProp<C>("Tag", &C::Tag));
  L.push_back(
      SetProp<C>("Options", &C::Options, {"qltcoReverseLineOrder", "qltcoUseVerticalFonts"}));
  return L;
}

// Whether a property is stored: its own rule, else when it differs from a new object's value.
template <class T>
bool IsStored(const TQLPublishedProperty<T>& P, const T& O, const T& Fresh) {
  if (P.Stored) return P.Stored(O);
  return !SameValue(P.Get(O), P.Get(Fresh));
}

// The object whose values count as defaults. It has one row and one column so that FreshCell has a
// cell to hand out, and it is made once, on first use.
const TQLTableItemInfo& FreshTable() {
  static const TQLTableItemInfo t(1, 1, nullptr);
  return t;
}
const TQLTableCellData& FreshCell() { return *FreshTable().GetCell(0, 0); }

// The names are matched exactly, case included. The result points into the list, which stays valid
// because the two property lists live until the program ends.
template <class T>
const TQLPublishedProperty<T>* Find(const std::vector<TQLPublishedProperty<T>>& L,
                                    const std::string& Name) {
  for (const auto& p : L)
    if (p.Name == Name) return &p;
  return nullptr;
}

// ---- pictures: a 32-bit length and the class name, a 32-bit length and the picture's bytes

void PutLE32(std::string& S, uint32_t V) {
  // Low byte first, whatever the machine's own order: 0x0102 is written as 02 01 00 00.
  for (int i = 0; i < 4; ++i) S += static_cast<char>((V >> (8 * i)) & 0xFF);
}
// The cast to unsigned char keeps bytes from 0x80 up from being widened as negative numbers. There
// is no length check here; callers make sure that four bytes follow At.
uint32_t GetLE32(const std::string& S, size_t At) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(S[At + i])) << (8 * i);
  return v;
}

std::string EncodePicture(TGraphic& G) {
  TMemoryStream data;
  G.SaveToStream(data);
  const std::string bytes = data.DataString();
  const std::string name = G.ClassName();
  // Nothing is written that reading would refuse.
  if (bytes.size() > kMaxPictureBytes || name.size() > kMaxClassName)
    throw EStreamError("A background picture is too large to be stored");
  std::string out;
  PutLE32(out, static_cast<uint32_t>(name.size()));
  out += name;
  PutLE32(out, static_cast<uint32_t>(bytes.size()));
  out += bytes;
  return out;
}

// Every length is checked against the bytes that remain and a bound before it is taken. An
// unknown picture class gives no picture.
std::unique_ptr<TGraphic> DecodePicture(const std::string& B) {
  if (B.size() < 4) Fail("Invalid picture data");
  const uint32_t n = GetLE32(B, 0);
  // Written as a subtraction from the known size, so that a huge n cannot wrap around a sum. The
  // first check guarantees that the size is at least 4.
  if (n > kMaxClassName || n > B.size() - 4) Fail("Invalid picture data");
  const std::string name = B.substr(4, n);
  size_t at = 4 + size_t(n);
  if (B.size() - at < 4) Fail("Invalid picture data");
  const uint32_t m = GetLE32(B, at);
  at += 4;
  // The data must end exactly where the text ends. With a class name of 7 bytes and 100 bytes of
  // data, the second length stands at 11, the data starts at 15, and the whole is 115 bytes long;
  // one byte more or less is refused.
  if (m > kMaxPictureBytes || m != B.size() - at) Fail("Invalid picture data");
  // The codec classes must be registered before a class is looked up by name, or a picture saved
  // through one of them would count as unknown.
  RegisterCodecGraphics();
  std::unique_ptr<TGraphic> g = CreateGraphicByClassName(name);
  if (!g) return nullptr;
  TMemoryStream in(std::vector<uint8_t>(B.begin() + static_cast<std::ptrdiff_t>(at), B.end()));
  g->LoadFromStream(in);
  return g;
}

// ---- nesting: tables inside cells load recursively

thread_local int tDepth = 0;
thread_local intptr_t tStackBase = 0;

// Put at the start of each table read. A cell's content may hold a table, which is read through
// the same code again, so both the depth and the stack actually used are limited.
class TNestingGuard {
 public:
  TNestingGuard() {
    const intptr_t here = reinterpret_cast<intptr_t>(__builtin_frame_address(0));
    // The outermost load fixes the base. The difference below takes it that the stack grows
    // towards lower addresses, as it does on the usual platforms.
    if (tDepth == 0) tStackBase = here;
    ++tDepth;
    if (tDepth > kQLMaxTableNesting || tStackBase - here > kMaxStackUse) {
      // A constructor that throws gets no destructor call, so the count is taken back by hand.
      // Otherwise one refused table would leave this thread's depth too high for later loads.
      --tDepth;
      Fail("Tables nested too deeply");
    }
  }
  ~TNestingGuard() { --tDepth; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;
};

// ---- writing

class TTableWriter {
 public:
  TTableWriter(TQLTableItemInfo& T, TQLTableStreamSaveInfo& I, TStream& S)
      : FT(T), FI(I), FW(S), FS(S) {}

  // Writes the signature, the wrapper's class and empty name, the table's properties, the cells
  // and then the row lists. The row lists must follow "C": the reader checks their length against
  // the number of rows it has just read.
  void Write() {
    FS.WriteBuffer(kSignature, 4);
    FW.WriteShortString(kWrapperClass);
    // The name field is written empty, and the reader reads and drops it; leaving it out would
    // shift everything after it.
    FW.WriteShortString("");
    for (const TQLTableProperty& p : QLTableProperties())
      if (IsStored(p, FT, FreshTable())) WriteValue(FW, "T." + p.Name, p.Get(FT));
    if (FI.SavePictures && FT.BackgroundImage && !FT.BackgroundImage->Empty())
      FW.WriteBinary("T.BackgroundImg", EncodePicture(*FT.BackgroundImage));
    FW.WriteName("C");
    WriteCells();
    WriteRowList(
        "RowVAlign", [](const TQLTableRow& R) { return R.VAlign != qlcTop; },
        [this](const TQLTableRow& R) { FW.WriteIntegerValue(R.VAlign); });
    WriteRowList(
        "RowPageBreakBefore", [](const TQLTableRow& R) { return R.PageBreakBefore; },
        [this](const TQLTableRow& R) { FW.WriteBooleanValue(R.PageBreakBefore); });
    WriteRowList(
        "RowKeepTogether", [](const TQLTableRow& R) { return R.KeepTogether; },
        [this](const TQLTableRow& R) { FW.WriteBooleanValue(R.KeepTogether); });
    FW.WriteListEnd();  // the wrapper's properties
    FW.WriteListEnd();  // its components
  }

 private:
  void WriteCells() {
    const int32_t top = FI.TopRow, left = FI.LeftCol, rows = FI.RowCount, cols = FI.ColCount;
    FW.WriteIntegerValue(rows);
    // A zero row count stands alone, without a column count or list. ReadCells returns at the same
    // point, so the two have to change together.
    if (rows <= 0) return;
    FW.WriteIntegerValue(cols);
    FW.WriteListBegin();
    for (int32_t r = top; r < top + rows; ++r)
      for (int32_t c = left; c < left + cols; ++c) {
        int32_t mr = r, mc = c;
        TQLTableCellData* cell = FT.GetCell(r, c);
        if (!cell) {
          cell = FT.Rows().GetMainCell(r, c, mr, mc);
          if (!cell) continue;
          // A merged cell starting inside the rectangle is written at its own position; one
          // reaching in from outside once, at the first row and column of the rectangle it
          // covers, so that each merged cell is one entry of the list.
          if (mr >= top && mc >= left) continue;
          if (r != std::max(mr, top) || c != std::max(mc, left)) continue;
        }
        // The span is cut to the rectangle and counted from where the entry is written. For a
        // rectangle of three columns from column 2 and a merged cell of six columns from column 1,
        // c is 2 and the span is min(3, 6 + 1 - 2) = 3.
        FW.WriteIntegerValue(std::min(left + cols - c, cell->ColSpan + mc - c));
        FW.WriteIntegerValue(std::min(top + rows - r, cell->RowSpan + mr - r));
        WriteCell(*cell);
      }
    FW.WriteListEnd();
  }

  void WriteCell(TQLTableCellData& Cell) {
    FW.WriteShortString(kCellClass);
    FW.WriteShortString("");
    for (const TQLCellProperty& p : QLCellProperties())
      if (IsStored(p, Cell, FreshCell())) WriteValue(FW, "c." + p.Name, p.Get(Cell));
    // The content is a complete native-format document of its own, preceded by its length. If it
    // cannot be saved, the whole write fails rather than leaving a cell silently empty.
    if (Cell.HasData(true)) {
      TMemoryStream content;
      if (!QLSaveNativeToStream(Cell, content, {false, FI.Binary, nullptr}))
        throw EStreamError("A cell's content cannot be stored");
      std::string block;
      PutLE32(block, static_cast<uint32_t>(content.GetSize()));
      block += content.DataString();
      FW.WriteBinary("c.Data", block);
    }
    if (FI.SavePictures && Cell.BackgroundImage && !Cell.BackgroundImage->Empty())
      FW.WriteBinary("c.BackgroundImg", EncodePicture(*Cell.BackgroundImage));
    // Two ends close the cell: one its properties, one its empty list of components. ReadCell
    // takes the first as an empty name and the second explicitly.
    FW.WriteListEnd();
    FW.WriteListEnd();
  }

  template <class Has, class Put>
  void WriteRowList(const char* Name, Has HasValue, Put PutValue) {
    const int32_t from = FI.RowCount > 0 ? FI.TopRow : 0;
    const int32_t to = FI.RowCount > 0 ? std::min(FI.TopRow + FI.RowCount, FT.GetRowCount()) : 0;
    bool any = false;
    for (int32_t r = from; r < to; ++r) any = any || HasValue(*FT.Rows()[r]);
    if (!any) return;
    FW.WriteName(Name);
    FW.WriteListBegin();
    for (int32_t r = from; r < to; ++r) PutValue(*FT.Rows()[r]);
    FW.WriteListEnd();
  }

  TQLTableItemInfo& FT;
  TQLTableStreamSaveInfo& FI;
  TQLFormWriter FW;
  TStream& FS;
};

// ---- reading

class TTableReader {
 public:
  TTableReader(TQLTableItemInfo& T, TQLTableStreamSaveInfo& I, TStream& S)
      : FT(T), FI(I), FR(S), FS(S) {}

  // Reads what TTableWriter::Write produces, with the properties accepted in whatever order they
  // come. An unknown name is an error, not something to skip. Properties missing from the stream
  // keep the value the table had before; cells, in contrast, are reset before they are read.
  void Read() {
    // Must come first, so that the depth is checked before anything is read or changed for this
    // table.
    TNestingGuard guard;
    char sig[4];
    if (FS.Read(sig, 4) != 4 || std::memcmp(sig, kSignature, 4) != 0) Fail("Invalid stream format");
    if (FR.ReadShortString() != kWrapperClass) Fail("Invalid stream format");
    FR.ReadShortString();
    for (std::string name = FR.ReadName(); !name.empty(); name = FR.ReadName()) {
      if (name == "C") {
        ReadCells();
      } else if (name == "RowVAlign") {
        ReadRowList([](TQLTableRow& R, const TQLFormValue& V) {
          R.VAlign = static_cast<TQLCellVAlign>(TakeInt(V, qlcTop, qlcVDefault));
        });
      } else if (name == "RowPageBreakBefore") {
        ReadRowList([](TQLTableRow& R, const TQLFormValue& V) { R.PageBreakBefore = TakeBool(V); });
      } else if (name == "RowKeepTogether") {
        ReadRowList([](TQLTableRow& R, const TQLFormValue& V) { R.KeepTogether = TakeBool(V); });
      } else if (name == "T.BackgroundImg") {
        FT.BackgroundImage = Picture(FR.ReadValue());
      } else if (name.rfind("T.", 0) == 0) {
        const TQLTableProperty* p = Find(QLTableProperties(), name.substr(2));
        if (!p) Fail("Property " + name + " does not exist");
        p->Set(FT, FR.ReadValue());
      } else {
        Fail("Property " + name + " does not exist");
      }
    }
    FR.ReadListEnd();  // no components of the wrapper's own
  }

 private:
  static std::unique_ptr<TGraphic> Picture(const TQLFormValue& V) {
    if (V.Type != qlvaBinary) Fail("Invalid picture data");
    // An empty value, like an unknown picture class, gives a null pointer, and assigning that
    // clears the background picture.
    return V.Text.empty() ? nullptr : DecodePicture(V.Text);
  }

  int64_t Int(int64_t Min, int64_t Max) {
    const TQLFormValue v = FR.ReadValue();
    if (!v.IsInteger() || v.Int < Min || v.Int > Max) Fail(kWrongCells);
    return v.Int;
  }

  void ReadCells() {
    // Whatever was formatted is gone with the grid.
    FT.Fmt.Clear();
    FT.Fmt.FWidth = FT.Fmt.FHeight = 0;
    const int32_t top = FI.TopRow, left = FI.LeftCol;
    // A start other than the first cell, or NoReset, means reading into the grid that is there. A
    // grid can be replaced only when the read begins at its corner.
    const bool keepGrid = top != 0 || left != 0 || FI.NoReset;
    const int64_t rows = Int(0, INT32_MAX);
    FI.RowsRead = 0;
    if (rows == 0) {
      if (!keepGrid) FT.Rows().Reset(0, 0);
      return;
    }
    const int64_t cols = Int(0, INT32_MAX);
    if (keepGrid) {
      // The existing grid must already hold the whole rectangle. The counts are 64-bit, so adding
      // the start position cannot overflow even for the largest numbers read.
      if (FT.GetColCount() < left + cols || FT.GetRowCount() < top + rows) Fail(kWrongCells);
    } else {
      // Every position becomes an empty cell before the list is read: a grid no stream of
      // this size could fill is refused before anything is made.
      // At most a bounded number of positions per byte left, so that what a forged stream
      // makes stays in proportion to its size.
      const int64_t left_bytes = FS.GetSize() - FS.GetPosition();
      // The product of two counts below 2^31 fits into 64 bits. With 10 bytes left, at most 1024 +
      // 64 * 10 = 1664 positions are accepted; the absolute bound applies however long the stream
      // is.
      if (rows * cols > kMaxPositions || rows * cols > 1024 + 64 * left_bytes) Fail(kWrongCells);
      FT.Rows().Reset(static_cast<int32_t>(rows), static_cast<int32_t>(cols));
    }
    FR.ReadListBegin();
    for (int32_t r = top; r < top + rows; ++r)
      for (int32_t c = left; c < left + cols; ++c) {
        // Positions covered by a merged cell read earlier have no entry in the list. The merge
        // below makes GetCell return null for them, which keeps the reader in step with the
        // writer, so both must walk rows and then columns.
        if (!FT.GetCell(r, c)) continue;
        if (FR.NextIsListEnd()) Fail(kWrongCells);
        const int32_t colSpan = static_cast<int32_t>(Int(1, FT.GetColCount()));
        const int32_t rowSpan = static_cast<int32_t>(Int(1, FT.GetRowCount()));
        if (colSpan > 1 || rowSpan > 1) FT.Rows().MergeCells(r, c, colSpan, rowSpan, true, true);
        // Looked up after the merge, so that the pointer belongs to the grid as it now stands.
        TQLTableCellData* cell = FT.GetCell(r, c);
        try {
          // Stored properties are those that differ from the default, so a cell of a kept grid has
          // to go back to its defaults first, or old values would show through.
          cell->ResetProperties();
          ReadCell(*cell);
        } catch (...) {
          FI.LoadResult = false;
          throw;
        }
      }
    if (!FR.NextIsListEnd()) Fail(kWrongCells);
    FR.ReadListEnd();
    // Set once the cell list is complete. The row lists that follow take it as the exact number of
    // values to expect.
    FI.RowsRead = static_cast<int32_t>(rows);
  }

  void ReadCell(TQLTableCellData& Cell) {
    if (FR.ReadShortString() != kCellClass) Fail("Invalid stream format");
    FR.ReadShortString();
    for (std::string name = FR.ReadName(); !name.empty(); name = FR.ReadName()) {
      if (name == "c.Data") {
        const TQLFormValue v = FR.ReadValue();
        // The length in front must equal the bytes behind it; the size test comes first because
        // GetLE32 does not check its range.
        if (v.Type != qlvaBinary || v.Text.size() < 4 || GetLE32(v.Text, 0) != v.Text.size() - 4)
          Fail("Invalid cell content");
        TMemoryStream in(std::vector<uint8_t>(v.Text.begin() + 4, v.Text.end()));
        // The writer leaves out cells without data, so a content block that yields no items is
        // refused as well as one that fails to load.
        if (!QLLoadNativeFromStream(Cell, in) || Cell.ItemCount() == 0)
          Fail("Invalid cell content");
      } else if (name == "c.BackgroundImg") {
        Cell.BackgroundImage = Picture(FR.ReadValue());
      } else if (name.rfind("c.", 0) == 0) {
        const TQLCellProperty* p = Find(QLCellProperties(), name.substr(2));
        if (!p) Fail("Property " + name + " does not exist");
        p->Set(Cell, FR.ReadValue());
      } else {
        Fail("Property " + name + " does not exist");
      }
    }
    FR.ReadListEnd();
  }

  // One value for each row of the cell list, from the first row read on.
  template <class Set>
  void ReadRowList(Set SetValue) {
    FR.ReadListBegin();
    int32_t k = 0;
    while (!FR.NextIsListEnd()) {
      // Checked before the row is used, so the index stays inside the rows just read. With three
      // rows, a fourth value fails here and a list of two fails after the loop.
      if (k >= FI.RowsRead) Fail(kWrongRows);
      SetValue(*FT.Rows()[FI.TopRow + k], FR.ReadValue());
      ++k;
    }
    FR.ReadListEnd();
    if (k != FI.RowsRead) Fail(kWrongRows);
  }

  TQLTableItemInfo& FT;
  TQLTableStreamSaveInfo& FI;
  TQLFormReader FR;
  TStream& FS;
};

// The table's save info for one operation, put back as it was at the end.
class TSaveInfoScope {
 public:
  TSaveInfoScope(TQLTableItemInfo& T, TQLTableStreamSaveInfo& I) : FT(T), FOld(T.FStreamSaveInfo) {
    T.FStreamSaveInfo = &I;
  }
  ~TSaveInfoScope() { FT.FStreamSaveInfo = FOld; }
  TSaveInfoScope(const TSaveInfoScope&) = delete;
  TSaveInfoScope& operator=(const TSaveInfoScope&) = delete;

 private:
  TQLTableItemInfo& FT;
  TQLTableStreamSaveInfo* FOld;
};

const char* const kColWidthsKey = "colwidths";

}  // namespace

// Built on the first call and kept from then on. Writer, reader and the named access functions
// share this one list, so a property added to it is saved, loaded and reachable by name at once.
const std::vector<TQLTableProperty>& QLTableProperties() {
  static const std::vector<TQLTableProperty> properties = MakeTableProperties();
  return properties;
}

const std::vector<TQLCellProperty>& QLCellProperties() {
  static const std::vector<TQLCellProperty> properties = MakeCellProperties();
  return properties;
}

bool QLGetTableProperty(const TQLTableItemInfo& Table, const std::string& Name,
                        TQLFormValue& Value) {
  const TQLTableProperty* p = Find(QLTableProperties(), Name);
  if (p) Value = p->Get(Table);
  return p != nullptr;
}

// A false result means an unknown name and leaves the table unchanged. A known name with a value
// of the wrong kind or out of range throws EReadError instead, so callers have two kinds of
// failure to handle.
bool QLSetTableProperty(TQLTableItemInfo& Table, const std::string& Name,
                        const TQLFormValue& Value) {
  const TQLTableProperty* p = Find(QLTableProperties(), Name);
  if (p) p->Set(Table, Value);
  return p != nullptr;
}

bool QLGetCellProperty(const TQLTableCellData& Cell, const std::string& Name, TQLFormValue& Value) {
  const TQLCellProperty* p = Find(QLCellProperties(), Name);
  if (p) Value = p->Get(Cell);
  return p != nullptr;
}

bool QLSetCellProperty(TQLTableCellData& Cell, const std::string& Name, const TQLFormValue& Value) {
  const TQLCellProperty* p = Find(QLCellProperties(), Name);
  if (p) p->Set(Cell, Value);
  return p != nullptr;
}

namespace {

// A property's value in ordinal form; false for a text.
template <class T>
bool ToOrdinal(const TQLPublishedProperty<T>& P, const TQLFormValue& V, int32_t& Value) {
  if (V.IsInteger()) {
    Value = static_cast<int32_t>(V.Int);
  } else if (V.IsBoolean()) {
    Value = V.Type == qlvaTrue ? 1 : 0;
  } else if (V.Type == qlvaIdent) {
    // An identifier becomes its position in the name list, which is the enum's number.
    auto it = std::find(P.Idents.begin(), P.Idents.end(), V.Text);
    if (it == P.Idents.end()) return false;
    Value = static_cast<int32_t>(it - P.Idents.begin());
  } else if (V.Type == qlvaSet) {
    Value = 0;
    for (const std::string& m : V.Members) {
      auto it = std::find(P.Idents.begin(), P.Idents.end(), m);
      if (it == P.Idents.end()) return false;
      // A set becomes a bit mask by name position. PrintOptions holding qltoRowsSplit and
      // qltoWhiteBackground has bits 1 and 2, which is 6.
      Value |= int32_t(1) << (it - P.Idents.begin());
    }
  } else {
    return false;
  }
  return true;
}

// An ordinal as a value of the form the property holds now (Current).
template <class T>
TQLFormValue FromOrdinal(const TQLPublishedProperty<T>& P, const TQLFormValue& Current,
                         int32_t Value) {
  if (Current.IsBoolean()) {
    if (Value != 0 && Value != 1) Fail("Invalid property value");
    return BoolValue(Value != 0);
  }
  if (Current.Type == qlvaIdent) {
    if (Value < 0 || static_cast<size_t>(Value) >= P.Idents.size())
      Fail("Invalid property value");
    return IdentValue(P.Idents[static_cast<size_t>(Value)]);
  }
  if (Current.Type == qlvaSet) {
    TQLFormValue v;
    v.Type = qlvaSet;
    const int32_t n = static_cast<int32_t>(P.Idents.size());
    // The bits must all have names: with four names, 0 to 15 pass and 16 fails. From 31 names on
    // the shift would not fit into an int32_t, and the test for negative numbers has to do. A
    // value of 6 for PrintOptions gives back qltoRowsSplit and qltoWhiteBackground.
    if (Value < 0 || (n < 31 && Value >= (int32_t(1) << n))) Fail("Invalid property value");
    for (int32_t i = 0; i < n; ++i)
      if (Value & (int32_t(1) << i)) v.Members.push_back(P.Idents[static_cast<size_t>(i)]);
    return v;
  }
  // The range is not checked here; the property's Set does that and throws if the number is
  // outside its bounds.
  return IntValue(Value);
}

template <class T>
bool GetOrdinal(const std::vector<TQLPublishedProperty<T>>& L, const T& O,
                const std::string& Name, int32_t& Value) {
  const TQLPublishedProperty<T>* p = Find(L, Name);
  return p && ToOrdinal(*p, p->Get(O), Value);
}

template <class T>
bool SetOrdinal(const std::vector<TQLPublishedProperty<T>>& L, T& O, const std::string& Name,
                int32_t Value) {
  const TQLPublishedProperty<T>* p = Find(L, Name);
  if (!p) return false;
  // The present value is read first because its kind tells how to interpret the number. Text
  // properties have no ordinal form and give false, just like an unknown name.
  const TQLFormValue current = p->Get(O);
  if (current.IsString()) return false;
  p->Set(O, FromOrdinal(*p, current, Value));
  return true;
}

}  // namespace

bool QLGetTableOrdProperty(const TQLTableItemInfo& Table, const std::string& Name,
                           int32_t& Value) {
  return GetOrdinal(QLTableProperties(), Table, Name, Value);
}

bool QLSetTableOrdProperty(TQLTableItemInfo& Table, const std::string& Name, int32_t Value) {
  return SetOrdinal(QLTableProperties(), Table, Name, Value);
}

bool QLGetCellOrdProperty(const TQLTableCellData& Cell, const std::string& Name, int32_t& Value) {
  return GetOrdinal(QLCellProperties(), Cell, Name, Value);
}

bool QLSetCellOrdProperty(TQLTableCellData& Cell, const std::string& Name, int32_t Value) {
  return SetOrdinal(QLCellProperties(), Cell, Name, Value);
}

// ---- the table's stream operations

void TQLTableItemInfo::SaveToStream(TStream& Stream) {
  SaveRowsToStream(Stream, 0, GetRowCount(), false);
}

void TQLTableItemInfo::SaveRowsToStream(TStream& Stream, int32_t Index, int32_t Count,
                                        bool FragmentOnly) {
  SaveRectangleToStream(Stream, Index, 0, Count, GetColCount(), FragmentOnly);
}

// The other two save functions end up here, with the whole table or whole rows as the rectangle. A
// rectangle outside the grid is refused before anything is written to the stream.
void TQLTableItemInfo::SaveRectangleToStream(TStream& Stream, int32_t TopRow, int32_t LeftCol,
                                             int32_t RowCount, int32_t ColCount,
                                             bool FragmentOnly) {
  if (FStreamSaveInfo) throw EQuilletError("Quillet Error");
  if (TopRow < 0 || LeftCol < 0 || RowCount < 0 || ColCount < 0 ||
      int64_t(TopRow) + RowCount > GetRowCount() || int64_t(LeftCol) + ColCount > GetColCount())
    throw EQuilletError("Invalid row or column index");
  TQLTableStreamSaveInfo info;
  info.TopRow = TopRow;
  info.LeftCol = LeftCol;
  info.RowCount = RowCount;
  info.ColCount = ColCount;
  TSaveInfoScope scope(*this, info);
  // The state flag is on only while the table is being written, and both ways out take it off
  // again.
  if (FragmentOnly) State.Include(qltsSavingFragment);
  try {
    TTableWriter(*this, info, Stream).Write();
  } catch (...) {
    State.Exclude(qltsSavingFragment);
    throw;
  }
  State.Exclude(qltsSavingFragment);
}

void TQLTableItemInfo::LoadFromStream(TStream& Stream) { LoadFromStreamEx(Stream, 0, 0, true); }

// Reads a stored table into this one from the given position. AllowReset permits replacing the
// grid, which still happens only for a start at 0, 0. An error leaves as an exception, and what
// was read up to then stays in the table.
void TQLTableItemInfo::LoadFromStreamEx(TStream& Stream, int32_t StartRow, int32_t StartCol,
                                        bool AllowReset) {
  if (FStreamSaveInfo) throw EQuilletError("Quillet Error");
  if (StartRow < 0 || StartCol < 0) throw EQuilletError("Invalid row or column index");
  TQLTableStreamSaveInfo info;
  info.TopRow = StartRow;
  info.LeftCol = StartCol;
  info.NoReset = !AllowReset;
  TSaveInfoScope scope(*this, info);
  TTableReader(*this, info, Stream).Read();
}

// Takes numbers separated by single spaces: the device resolution, the table width, then the
// column widths. "96 600 200 400" gives 96, 600 and the columns 200 and 400. False means that the
// name belongs to someone else, not that the text was bad.
bool TQLTableItemInfo::SetExtraCustomProperty(const std::string& PropName,
                                              const std::u16string& Value) {
  if (PropName != kColWidthsKey) return false;
  auto widths = std::make_unique<TQLTableStoredColWidths>();
  widths->ppxDevice = 0;
  const std::string s = WideToUtf8(Value);
  size_t at = 0;
  for (int n = 0;; ++n) {
    size_t end = s.find(' ', at);
    if (end == std::string::npos) end = s.size();
    int32_t v = 0;
    auto [p, ec] = std::from_chars(s.data() + at, s.data() + end, v);
    // Reading stops quietly at the first piece that is empty or not wholly a number, and the
    // numbers before it are kept. "96 600 2x 400" therefore has no column widths, and a double
    // space ends the list as well.
    if (at >= end || ec != std::errc() || p != s.data() + end) break;
    if (n == 0)
      widths->ppxDevice = v;
    else if (n == 1)
      widths->TableWidth = v;
    else
      widths->ColWidths.Add(v);
    if (end >= s.size()) break;
    at = end + 1;
  }
  StoredColWidths = std::move(widths);
  return true;
}

// Handles the picture's file name here and leaves other properties to the base class, so its
// result is passed on.
bool TQLTableItemInfo::SetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                           const std::u16string& Value) {
  if (Prop == qlespImageFileName) return BackgroundImageFileName = Value, true;
  return TCustomQLItemInfo::SetExtraStrProperty(Prop, Value);
}

bool TQLTableItemInfo::GetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                           std::u16string& Value) const {
  if (Prop == qlespImageFileName) return Value = BackgroundImageFileName, true;
  return TCustomQLItemInfo::GetExtraStrProperty(Prop, Value);
}

// ---- the native-format lines: item text, property lines, "1" (pictures inside), data

TQLNativeTableStreaming QLTableNativeStreaming() {
  TQLNativeTableStreaming s;
  s.Write = [](const TCustomQLItemInfo& Item, TCustomQLData&, const std::string& Extras,
               bool Binary, std::vector<std::string>& Lines) {
    // The item comes in const, but writing needs the table itself, as it sets the table's save
    // info for the duration. A table already being saved or loaded is refused.
    auto* table = dynamic_cast<TQLTableItemInfo*>(const_cast<TCustomQLItemInfo*>(&Item));
    if (!table || table->FStreamSaveInfo) return false;
    Lines.clear();
    Lines.push_back(Item.ItemText);
    // Extras holds property lines that each end in CR LF; a last line without that ending is an
    // error. "a=1\r\nb=2\r\n" gives two lines, so Lines has five entries in all: text, the two
    // properties, "1" and the data.
    for (size_t at = 0; at < Extras.size();) {
      const size_t end = Extras.find("\r\n", at);
      if (end == std::string::npos) return false;
      Lines.push_back(Extras.substr(at, end - at));
      at = end + 2;
    }
    Lines.push_back("1");
    TQLTableStreamSaveInfo info;
    info.RowCount = table->GetRowCount();
    info.ColCount = table->GetColCount();
    info.Binary = Binary;
    TMemoryStream data;
    try {
      TSaveInfoScope scope(*table, info);
      TTableWriter(*table, info, data).Write();
    } catch (const std::exception&) {
      return false;
    }
    // Text form needs the bytes as hexadecimal digits, because raw data could contain line breaks.
    // The reader makes the same choice by its own Binary argument, so both sides must agree on it.
    Lines.push_back(Binary ? data.DataString() : QLNativeHex(data.DataString()));
    return true;
  };
  s.Read = [](TCustomQLData& Data, const std::vector<std::string>& Lines,
              bool Binary) -> std::unique_ptr<TCustomQLItemInfo> {
    const size_t n = Lines.size();
    // Text, picture mark and data are the least there can be. The mark and the data are found from
    // the end, since the number of property lines in between varies.
    if (n < 3) return nullptr;
    const std::string& pictures = Lines[n - 2];
    if (pictures != "1" && pictures != "2") return nullptr;
    std::string bytes;
    if (Binary)
      bytes = Lines[n - 1];
    else if (!QLNativeUnhex(Lines[n - 1], bytes))
      return nullptr;
    // Starts without rows or columns, and reading the cells makes the grid. Until the end the
    // table belongs to this function alone, so a failure just discards it.
    auto table = std::make_unique<TQLTableItemInfo>(0, 0, &Data);
    table->ItemText = Lines[0];
    try {
      // The bound leaves out the last two lines: with five lines, i takes the values 1 and 2.
      for (size_t i = 1; i + 2 < n; ++i) table->ReadExtraPropertyLine(Lines[i], true);
      TQLTableStreamSaveInfo info;
      TSaveInfoScope scope(*table, info);
      TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      TTableReader(*table, info, in).Read();
      // The data must be used up completely; bytes left over mean that the line is not a single
      // stored table, and it is refused.
      if (!info.LoadResult || in.GetPosition() != in.GetSize()) return nullptr;
    } catch (const std::exception&) {
      return nullptr;
    }
    return table;
  };
  return s;
}

}  // namespace vellumo::rtf

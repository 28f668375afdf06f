/*
 * Turns text, paragraph, list and template styles into streamed property lists and back. A list is
 * a run of name and value pairs closed by an end mark. Numeric properties go through tables that
 * serve both directions, while strings, sets, tab stops and marker fonts are handled by hand. A
 * value equal to its default is mostly left out, and the readers leave a field alone when its name
 * is absent, so an object should hold its defaults before it is read. Nested objects follow their
 * owner's end mark as lists of their own, so writer and reader must visit them in the same order.
 */
#include "richtext/model/styles/QLStyleStreaming.h"

#include <algorithm>
#include <cstdio>

#include "platform/rtl/CodePages.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

// One numeric property: its stored name, the default that is not written, and how it is
// read from and put into the object. One table per class serves both directions.
template <typename C>
struct TNumProp {
  const char* Name;
  // Has to match what a fresh object holds. The writer drops a value equal to it, and the reader
  // then never calls Set for that property.
  int64_t Default;
  // Plain function pointers, so the lambdas that fill Get and Set cannot capture anything.
  int64_t (*Get)(const C&);
  void (*Set)(C&, int64_t);
};

// GET and SET are pasted into two captureless lambdas, where s is the object and v the stored
// number. A comma in an argument must stand inside parentheses, as in Ord<TQLBiDiMode>(v, 2), or
// the preprocessor would split it.
#define QL_NUM(C, NAME, DEF, GET, SET)                                                 \
  TNumProp<C> {                                                                        \
    NAME, DEF, [](const C& s) -> int64_t { return GET; }, [](C& s, int64_t v) { SET; } \
  }

// N is deduced from the array, so a table can grow without a change here. The table order is the
// order in the stream.
template <typename C, size_t N>
void WriteNums(TQLFormWriter& W, const C& S, const TNumProp<C> (&Props)[N],
               const char* Prefix = "") {
  for (const TNumProp<C>& p : Props) {
    int64_t v = p.Get(S);
    if (v != p.Default) W.WriteInteger(std::string(Prefix) + p.Name, v);
  }
}

// True means the name belongs to the table, not that a value was set: a value that is neither
// integer nor boolean is consumed without effect. Callers use the result to stop looking for the
// name elsewhere.
template <typename C, size_t N>
bool ReadNum(const std::string& Name, const TQLFormValue& V, C& S, const TNumProp<C> (&Props)[N],
             const char* Prefix = "") {
  for (const TNumProp<C>& p : Props)
    if (Name == std::string(Prefix) + p.Name) {
      if (V.IsInteger()) p.Set(S, V.Int);
      // Flags kept as 0 or 1 in the tables, such as Standard, may thus also arrive as true or
      // false.
      if (V.IsBoolean()) p.Set(S, V.Type == qlvaTrue);
      return true;
    }
  return false;
}

// The index is both the enumeration value and the position in Names, so a name table must follow
// the order of its enumeration. ReadSetNames relies on the same match.
template <typename E, size_t N>
std::vector<std::string> SetNames(TQLSet<E> Set, const char* const (&Names)[N]) {
  std::vector<std::string> out;
  for (size_t i = 0; i < N; ++i)
    if (Set.Has(static_cast<E>(i))) out.push_back(Names[i]);
  return out;
}

// A property-name set: names that are no members are skipped; any other kind of value is
// an error naming the property.
template <typename E, size_t N>
TQLSet<E> ReadSetNames(const TQLFormValue& V, const char* const (&Names)[N],
                       const std::string& What) {
  // The exception leaves ReadAll in the middle of a list, so the object keeps the properties set
  // before it and the reader does not reach the end mark.
  if (V.Type != qlvaSet) throw EQuilletError("Invalid value of property " + What);
  TQLSet<E> s;
  for (const std::string& m : V.Members)
    for (size_t i = 0; i < N; ++i)
      if (m == Names[i]) s.Include(static_cast<E>(i));
  return s;
}

// An enumeration value read from a stored form: one outside 0 .. Max counts as 0, so that
// no damaged value ever indexes a table by it.
template <typename E>
E Ord(int64_t V, int64_t Max) {
  // With Max 2, a stored 2 stays 2, while 7 and -1 both become 0.
  return static_cast<E>(V >= 0 && V <= Max ? V : 0);
}

// The stored number is cut to 32 bits before the conversion. FromColor is the opposite direction
// and is used by the getters, so colours are compared with their defaults in stored form.
TColor ToColor(int64_t V) { return QLIniToColor(static_cast<int32_t>(V)); }
int64_t FromColor(TColor C) { return QLColorToIni(C); }

template <typename R>
void ReadAll(TQLFormReader& Reader, R&& ReadOne) {
  // An empty name is the end mark, and the reader then stands at whatever follows the list. The
  // value is read before ReadOne looks at the name, so an unknown property is skipped without
  // losing the place in the stream.
  for (std::string name = Reader.ReadName(); !name.empty(); name = Reader.ReadName())
    ReadOne(name, Reader.ReadValue());
}

using B = TCustomFontOrParaQLInfo;
// Shared by text and paragraph styles. List styles write the same two names by hand, with Standard
// as a boolean.
const TNumProp<B> kBaseProps[] = {
    QL_NUM(B, "BaseStyleNo", -1, s.BaseStyleNo, s.BaseStyleNo = static_cast<int32_t>(v)),
    QL_NUM(B, "Standard", 1, s.Standard ? 1 : 0, s.Standard = v != 0),
};

// StyleName is written even when it is empty. StyleTemplateId stays out of the table because the
// object itself decides whether it is stored, not a fixed default.
void WriteBase(TQLFormWriter& W, const B& S) {
  W.WriteWideString("StyleName", S.StyleName);
  WriteNums(W, S, kBaseProps);
  if (S.StoreStyleTemplateId()) W.WriteInteger("StyleTemplateId", S.StyleTemplateId);
}

// Like ReadNum, returns true for a name it knows, so the callers go no further with it.
bool ReadBase(const std::string& Name, const TQLFormValue& V, B& S) {
  if (Name == "StyleName") {
    S.StyleName = V.Type == qlvaUTF8String ? Utf8ToWide(V.Text) : AnsiToWide(V.Text);
    return true;
  }
  if (Name == "StyleTemplateId") {
    if (V.IsInteger()) S.StyleTemplateId = static_cast<int32_t>(V.Int);
    return true;
  }
  return ReadNum(Name, V, S, kBaseProps);
}

// The type tag of the value tells how its bytes are encoded: UTF-8 when tagged so, otherwise the
// ANSI conversion.
std::u16string TextOf(const TQLFormValue& V) {
  return V.Type == qlvaUTF8String ? Utf8ToWide(V.Text) : AnsiToWide(V.Text);
}

// ---------------------------------------------------------------------------------------
// Text styles

using F = TCustomQLFontInfo;
// Enumerations pass through Ord and bit sets are masked to the bits in use, so a damaged number
// cannot bring in undefined members: a Style of 31 is read as 31 & 15 = 15. A new member of such a
// set needs a wider mask here, or it is lost on reading. The font size is missing because it is
// stored under one of two names, see QLWriteTextStyle.
const TNumProp<F> kFontProps[] = {
    QL_NUM(F, "BiDiMode", 0, s.BiDiMode, s.BiDiMode = Ord<TQLBiDiMode>(v, 2)),
    QL_NUM(F, "JumpCursor", kQLDefaultJumpCursor, s.JumpCursor,
           s.JumpCursor = static_cast<int16_t>(v)),
    QL_NUM(F, "Color", FromColor(kQLDefaultTextColor), FromColor(s.Color), s.Color = ToColor(v)),
    QL_NUM(F, "BackColor", clNone, FromColor(s.BackColor), s.BackColor = ToColor(v)),
    QL_NUM(F, "HoverColor", clNone, FromColor(s.HoverColor), s.HoverColor = ToColor(v)),
    QL_NUM(F, "HoverBackColor", clNone, FromColor(s.HoverBackColor), s.HoverBackColor = ToColor(v)),
    QL_NUM(F, "UnderlineColor", clNone, FromColor(s.UnderlineColor), s.UnderlineColor = ToColor(v)),
    QL_NUM(F, "HoverUnderlineColor", clNone, FromColor(s.HoverUnderlineColor),
           s.HoverUnderlineColor = ToColor(v)),
    QL_NUM(F, "UnderlineType", 0, s.UnderlineType,
           s.UnderlineType = Ord<TQLUnderlineType>(v, qlutThickDashDotDotted)),
    QL_NUM(F, "HoverEffects", 0, static_cast<int64_t>(s.HoverEffects.Bits),
           s.HoverEffects = TQLHoverEffects::FromBits(uint64_t(v) & 1)),
    QL_NUM(F, "Style", 0, s.Style, s.Style = static_cast<TFontStyles>(v & 15)),
    QL_NUM(F, "StyleEx", 0, static_cast<int64_t>(s.StyleEx.Bits),
           s.StyleEx = TQLFontStyles::FromBits(uint64_t(v) & 3)),
    QL_NUM(F, "VShift", 0, s.VShift, s.VShift = static_cast<int32_t>(v)),
    QL_NUM(F, "Charset", 1, s.Charset, s.Charset = static_cast<uint8_t>(v)),
    QL_NUM(F, "Protection", 0, static_cast<int64_t>(s.Protection.Bits),
           s.Protection = TQLProtectOptions::FromBits(uint64_t(v) & 0x1FFF)),
    QL_NUM(F, "Options", 0, static_cast<int64_t>(s.Options.Bits),
           s.Options = TQLTextOptions::FromBits(uint64_t(v) & 31)),
    QL_NUM(F, "CharScale", 100, s.CharScale, s.CharScale = static_cast<int32_t>(v)),
    QL_NUM(F, "CharSpacing", 0, s.CharSpacing, s.CharSpacing = static_cast<int32_t>(v)),
    QL_NUM(F, "SubSuperScriptType", 0, s.SubSuperScriptType,
           s.SubSuperScriptType = Ord<TQLSubSuperScriptType>(v, 2)),
    QL_NUM(F, "ParaStyleTemplateId", -1, s.ParaStyleTemplateId,
           s.ParaStyleTemplateId = static_cast<int32_t>(v)),
};

// Only TFontInfo has these. Other text styles are written without them.
const TNumProp<TFontInfo> kFontInfoProps[] = {
    QL_NUM(TFontInfo, "Jump", 0, s.Jump ? 1 : 0, s.Jump = v != 0),
    QL_NUM(TFontInfo, "NextStyleNo", -1, s.NextStyleNo, s.NextStyleNo = static_cast<int32_t>(v)),
};

// The set is stored when it is not empty and the sheet does not ignore style templates. A style
// that belongs to no sheet counts as one whose templates are in use.
bool StoreModified(const TCustomQLInfo& S, bool NotEmpty) {
  TQLStyle* sheet = S.GetQLStyle();
  return NotEmpty && (!sheet || !sheet->IgnoreStyleTemplates);
}

// ---------------------------------------------------------------------------------------
// Paragraph styles

using P = TCustomQLParaInfo;
// The dotted names are matched as whole strings, which flattens the border and background into the
// list of the paragraph style. The sides of VisibleBorders default to 1, so only hidden sides are
// written. Options keeps its low seven bits: a stored 200 is read as 200 & 127 = 72.
const TNumProp<P> kParaProps[] = {
    QL_NUM(P, "FirstIndent", 0, s.FirstIndent, s.FirstIndent = static_cast<int32_t>(v)),
    QL_NUM(P, "LeftIndent", 0, s.LeftIndent, s.LeftIndent = static_cast<int32_t>(v)),
    QL_NUM(P, "RightIndent", 0, s.RightIndent, s.RightIndent = static_cast<int32_t>(v)),
    QL_NUM(P, "SpaceBefore", 0, s.GetSpaceBefore(), s.SetSpaceBefore(static_cast<int32_t>(v))),
    QL_NUM(P, "SpaceAfter", 0, s.GetSpaceAfter(), s.SetSpaceAfter(static_cast<int32_t>(v))),
    QL_NUM(P, "Alignment", 0, s.Alignment, s.Alignment = Ord<TQLAlignment>(v, qlaDistribute)),
    QL_NUM(P, "LastLineAlignment", 0, s.LastLineAlignment,
           s.LastLineAlignment = Ord<TQLLastLineAlignment>(v, qlllaJustify)),
    QL_NUM(P, "LineSpacing", 100, s.LineSpacing, s.LineSpacing = static_cast<int32_t>(v)),
    QL_NUM(P, "LineSpacingType", 0, s.LineSpacingType,
           s.LineSpacingType = Ord<TQLLineSpacingType>(v, qllsLineHeightExact)),
    QL_NUM(P, "Options", 0, static_cast<int64_t>(s.Options.Bits),
           s.Options = TQLParaOptions::FromBits(uint64_t(v) & 127)),
    QL_NUM(P, "BiDiMode", 0, s.BiDiMode, s.BiDiMode = Ord<TQLBiDiMode>(v, 2)),
    QL_NUM(P, "OutlineLevel", 0, s.OutlineLevel, s.OutlineLevel = static_cast<int32_t>(v)),
    QL_NUM(P, "Border.Color", FromColor(clWindowText), FromColor(s.Border().Color),
           s.Border().Color = ToColor(v)),
    QL_NUM(P, "Border.Style", 0, s.Border().Style,
           s.Border().Style = Ord<TQLBorderStyle>(v, qlbThickOutside)),
    QL_NUM(P, "Border.Width", 1, s.Border().Width, s.Border().Width = static_cast<int32_t>(v)),
    QL_NUM(P, "Border.InternalWidth", 1, s.Border().InternalWidth,
           s.Border().InternalWidth = static_cast<int32_t>(v)),
    QL_NUM(P, "Border.VisibleBorders.Left", 1, s.Border().VisibleBorders.Left,
           s.Border().VisibleBorders.Left = v != 0),
    QL_NUM(P, "Border.VisibleBorders.Top", 1, s.Border().VisibleBorders.Top,
           s.Border().VisibleBorders.Top = v != 0),
    QL_NUM(P, "Border.VisibleBorders.Right", 1, s.Border().VisibleBorders.Right,
           s.Border().VisibleBorders.Right = v != 0),
    QL_NUM(P, "Border.VisibleBorders.Bottom", 1, s.Border().VisibleBorders.Bottom,
           s.Border().VisibleBorders.Bottom = v != 0),
    QL_NUM(P, "Border.BorderOffsets.Left", 0, s.Border().BorderOffsets().Left,
           s.Border().BorderOffsets().Left = static_cast<int32_t>(v)),
    QL_NUM(P, "Border.BorderOffsets.Top", 0, s.Border().BorderOffsets().Top,
           s.Border().BorderOffsets().Top = static_cast<int32_t>(v)),
    QL_NUM(P, "Border.BorderOffsets.Right", 0, s.Border().BorderOffsets().Right,
           s.Border().BorderOffsets().Right = static_cast<int32_t>(v)),
    QL_NUM(P, "Border.BorderOffsets.Bottom", 0, s.Border().BorderOffsets().Bottom,
           s.Border().BorderOffsets().Bottom = static_cast<int32_t>(v)),
    QL_NUM(P, "Background.Color", clNone, FromColor(s.Background().Color),
           s.Background().Color = ToColor(v)),
    QL_NUM(P, "Background.Opacity", 100000, s.Background().Opacity,
           s.Background().Opacity = static_cast<int32_t>(v)),
    QL_NUM(P, "Background.BorderOffsets.Left", 0, s.Background().BorderOffsets().Left,
           s.Background().BorderOffsets().Left = static_cast<int32_t>(v)),
    QL_NUM(P, "Background.BorderOffsets.Top", 0, s.Background().BorderOffsets().Top,
           s.Background().BorderOffsets().Top = static_cast<int32_t>(v)),
    QL_NUM(P, "Background.BorderOffsets.Right", 0, s.Background().BorderOffsets().Right,
           s.Background().BorderOffsets().Right = static_cast<int32_t>(v)),
    QL_NUM(P, "Background.BorderOffsets.Bottom", 0, s.Background().BorderOffsets().Bottom,
           s.Background().BorderOffsets().Bottom = static_cast<int32_t>(v)),
};

// Properties of TParaInfo alone, written into the same list after the common ones.
const TNumProp<TParaInfo> kParaInfoProps[] = {
    QL_NUM(TParaInfo, "NextParaNo", -1, s.NextParaNo, s.NextParaNo = static_cast<int32_t>(v)),
    QL_NUM(TParaInfo, "DefStyleNo", -1, s.DefStyleNo, s.DefStyleNo = static_cast<int32_t>(v)),
};

// The tab stops as "Tabs.Count" and, per tab, its position, alignment and leader.
void WriteTabs(TQLFormWriter& W, const TQLTabInfos& Tabs) {
  // Without tabs nothing is written, not even a count, so the reader leaves the tabs of its object
  // as they are.
  if (Tabs.Count() == 0) return;
  // Must come before the tabs, because the reader empties its list on this name. Two plain left
  // tabs at 100 and 300 give Tabs.Count 2, Tabs.0.Position 100 and Tabs.1.Position 300.
  W.WriteInteger("Tabs.Count", Tabs.Count());
  for (int32_t i = 0; i < Tabs.Count(); ++i) {
    const std::string p = "Tabs." + std::to_string(i) + ".";
    // Written for each tab and ahead of its other fields, since it is the position that makes the
    // reader add the tab.
    W.WriteInteger(p + "Position", Tabs[i].GetPosition());
    if (Tabs[i].Align != qltaLeft) W.WriteInteger(p + "Align", Tabs[i].Align);
    if (!Tabs[i].Leader.empty()) W.WriteWideString(p + "Leader", Tabs[i].Leader);
  }
}

// Each name that starts with "Tabs." is claimed, even when its contents are unusable, so the
// caller never looks further for it.
bool ReadTab(const std::string& Name, const TQLFormValue& V, TQLTabInfos& Tabs) {
  if (Name.rfind("Tabs.", 0) != 0) return false;
  if (Name == "Tabs.Count") {
    // The stored number is not used. The tabs are counted by the positions that arrive, so a wrong
    // count does no more than empty the list.
    Tabs.Clear();
    return true;
  }
  // The tabs come in order of position, each starting with its position: a new index adds
  // a tab at the end, which keeps its place in the sorted list.
  size_t dot = Name.find('.', 5);
  if (dot == std::string::npos) return true;
  int64_t index = -1;
  try {
    // For "Tabs.12.Align" the second dot is at 7, so two characters from 5 give index 12 and the
    // rest gives the field "Align".
    index = std::stoll(Name.substr(5, dot - 5));
  } catch (const std::exception&) {
    // An index that is no number, or too large for one, makes stoll throw. The property is then
    // dropped and reading goes on.
    return true;
  }
  const std::string field = Name.substr(dot + 1);
  // Only the next free index adds a tab. With two tabs present, Tabs.2.Position adds the third,
  // while Tabs.0.Position and Tabs.5.Position change nothing.
  if (field == "Position" && V.IsInteger() && index == Tabs.Count())
    Tabs.Add().SetPosition(static_cast<int32_t>(V.Int));
  // Drops fields of a tab that was never added, and keeps the narrowing of the index below within
  // range.
  if (index < 0 || index >= Tabs.Count()) return true;
  TQLTabInfo& t = Tabs[static_cast<int32_t>(index)];
  if (field == "Align" && V.IsInteger()) t.Align = Ord<TQLTabAlign>(V.Int, 2);
  if (field == "Leader" && V.IsString()) t.Leader = TextOf(V);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------

void QLWriteTextStyle(TQLFormWriter& W, const TCustomQLFontInfo& S) {
  // The common properties, the font properties and those of TFontInfo all go into one list with a
  // single end mark.
  WriteBase(W, S);
  W.WriteWideString("FontName", S.FontName);
  WriteNums(W, S, kFontProps);
  // Size holds whole units only, so an odd SizeDouble, for example 21, is stored under its own
  // name to keep the half. Just one of the two names is written.
  if (S.SizeDouble % 2 == 0)
    W.WriteInteger("Size", S.GetSize());
  else
    W.WriteInteger("SizeDouble", S.SizeDouble);
  if (auto* f = dynamic_cast<const TFontInfo*>(&S)) {
    // Written for either value, unlike the table properties, which are left out at their default.
    W.WriteBoolean("Unicode", f->Unicode);
    WriteNums(W, *f, kFontInfoProps);
    if (StoreModified(*f, !f->ModifiedProperties.Empty()))
      W.WriteSet("ModifiedProps", SetNames(f->ModifiedProperties, kQLFontInfoPropertyNames));
  }
  // The end mark is needed even after the last property: ReadAll stops on it, and in a template
  // the paragraph style comes right after.
  W.WriteListEnd();
}

void QLReadTextStyle(TQLFormReader& R, TCustomQLFontInfo& S) {
  // Null for a text style that is no TFontInfo. The properties peculiar to TFontInfo are then
  // consumed and ignored.
  auto* f = dynamic_cast<TFontInfo*>(&S);
  ReadAll(R, [&](const std::string& name, const TQLFormValue& v) {
    if (ReadBase(name, v, S) || ReadNum(name, v, S, kFontProps)) return;
    if (name == "FontName" && v.IsString()) S.FontName = TextOf(v);
    if (name == "Size" && v.IsInteger()) S.SetSize(static_cast<int32_t>(v.Int));
    if (name == "SizeDouble" && v.IsInteger()) S.SizeDouble = static_cast<int32_t>(v.Int);
    // Not written by QLWriteTextStyle, only accepted on reading, where true adds two protection
    // flags. A Protection property later in the same list assigns the whole set and would replace
    // them.
    if (name == "SingleSymbols" && v.Type == qlvaTrue) {
      S.Protection.Include(qlprStyleProtect);
      S.Protection.Include(qlprDoNotAutoSwitch);
    }
    if (!f) return;
    if (name == "Unicode" && v.IsBoolean()) f->Unicode = v.Type == qlvaTrue;
    ReadNum(name, v, *f, kFontInfoProps);
    // Replaces the whole set. A value that is not a set raises an error, unlike the other
    // properties here, which ignore a value of the wrong kind.
    if (name == "ModifiedProps")
      f->ModifiedProperties =
          ReadSetNames<TQLFontInfoProperty>(v, kQLFontInfoPropertyNames, "ModifiedProps (text)");
  });
}

void QLWriteParaStyle(TQLFormWriter& W, const TCustomQLParaInfo& S) {
  WriteBase(W, S);
  WriteNums(W, S, kParaProps);
  // Tab stops vary in number, so they cannot be table entries and are written by their own
  // function.
  WriteTabs(W, S.Tabs());
  if (auto* p = dynamic_cast<const TParaInfo*>(&S)) {
    WriteNums(W, *p, kParaInfoProps);
    if (StoreModified(*p, !p->ModifiedProperties.Empty()))
      W.WriteSet("ModifiedProps", SetNames(p->ModifiedProperties, kQLParaInfoPropertyNames));
  }
  W.WriteListEnd();
}

void QLReadParaStyle(TQLFormReader& R, TCustomQLParaInfo& S) {
  auto* p = dynamic_cast<TParaInfo*>(&S);
  ReadAll(R, [&](const std::string& name, const TQLFormValue& v) {
    // The first function that knows the name ends the search. The properties of TParaInfo are
    // tried only for names that none of the three claims.
    if (ReadBase(name, v, S) || ReadNum(name, v, S, kParaProps) || ReadTab(name, v, S.Tabs()))
      return;
    if (!p) return;
    ReadNum(name, v, *p, kParaInfoProps);
    if (name == "ModifiedProps")
      p->ModifiedProperties = ReadSetNames<TQLParaInfoProperty>(v, kQLParaInfoPropertyNames,
                                                                "ModifiedProps (paragraph)");
  });
}

// ---------------------------------------------------------------------------------------
// List levels and list styles

namespace {

using L = TQLListLevel;
// Some defaults are not zero: a level with Options 3 writes nothing for it, while an empty set is
// written as 0. On reading only the low three bits count, so 12 becomes 12 & 7 = 4.
const TNumProp<L> kLevelProps[] = {
    QL_NUM(L, "ListType", 0, s.ListType, s.ListType = Ord<TQLListType>(v, qllstUnicodeBullet)),
    QL_NUM(L, "StartFrom", 1, s.StartFrom, s.StartFrom = static_cast<int32_t>(v)),
    QL_NUM(L, "ImageIndex", 0, s.ImageIndex, s.ImageIndex = static_cast<int32_t>(v)),
    QL_NUM(L, "LeftIndent", 0, s.LeftIndent, s.LeftIndent = static_cast<int32_t>(v)),
    QL_NUM(L, "FirstIndent", 10, s.FirstIndent, s.FirstIndent = static_cast<int32_t>(v)),
    QL_NUM(L, "MarkerIndent", 0, s.MarkerIndent, s.MarkerIndent = static_cast<int32_t>(v)),
    QL_NUM(L, "MarkerAlignment", 0, s.MarkerAlignment,
           s.MarkerAlignment = Ord<TQLMarkerAlignment>(v, 2)),
    QL_NUM(L, "Options", 3, static_cast<int64_t>(s.Options.Bits),
           s.Options = TQLListLevelOptions::FromBits(uint64_t(v) & 7)),
};

// The middle dot. A level with this FormatString stores no format, so a fresh level must already
// hold it for the value to survive a round trip.
const char16_t kDefaultFormat[] = u"\u00B7";

}  // namespace

// Four digits for each UTF-16 unit, so a middle dot followed by "A" gives "00B70041". A character
// outside the basic plane takes two units and thus eight digits.
std::string QLWideToHexCode(const std::u16string& S) {
  std::string out;
  char buf[8];
  for (char16_t c : S) {
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

namespace {

// The value of Count hexadecimal digits at P, -1 when one is no digit.
int64_t HexValue(const std::string& S, size_t P, size_t Count) {
  // The caller must make sure that Count characters exist from P on, as there is no bounds check
  // here. "1F" gives 1 * 16 + 15 = 31. With at most four digits the result stays within 65535, so
  // -1 is free to mean failure.
  int64_t v = 0;
  for (size_t i = P; i < P + Count; ++i) {
    char c = S[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

// All or nothing: a length that is no multiple of four, or one bad digit, gives an empty string.
// The caller cannot tell this from empty input.
std::u16string QLHexCodeToWide(const std::string& Hex) {
  if (Hex.size() % 4 != 0) return {};
  std::u16string out;
  for (size_t i = 0; i < Hex.size(); i += 4) {
    int64_t v = HexValue(Hex, i, 4);
    if (v < 0) return {};
    out += static_cast<char16_t>(v);
  }
  return out;
}

std::string QLBytesToHexCode(const std::string& S) {
  std::string out;
  char buf[4];
  for (char c : S) {
    // The cast to uint8_t comes first because char may be signed: the byte B7 would otherwise
    // widen to FFFFFFB7 instead of printing as two digits.
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
    out += buf;
  }
  return out;
}

// The inverse of QLBytesToHexCode, with the same rule as QLHexCodeToWide: an odd length or a bad
// digit gives an empty string.
std::string QLHexCodeToBytes(const std::string& Hex) {
  if (Hex.size() % 2 != 0) return {};
  std::string out;
  for (size_t i = 0; i < Hex.size(); i += 2) {
    int64_t v = HexValue(Hex, i, 2);
    if (v < 0) return {};
    out += static_cast<char>(v);
  }
  return out;
}

void QLWriteListLevel(TQLFormWriter& W, const TQLListLevel& Level) {
  WriteNums(W, Level, kLevelProps);
  // Only the tag of the image list goes into the stream, not its pictures.
  if (Level.ImageList) W.WriteInteger("ILTag", Level.ImageList->Tag);
  // FormatStringW is a field apart from FormatString. Its name here ends in "WCode", while "CodeW"
  // below is the wide form of FormatString, so the two are easily confused.
  if (!Level.FormatStringW.empty())
    W.WriteString("FormatStringWCode", QLWideToHexCode(Level.FormatStringW));
  // The same text is stored twice, as ANSI bytes and as UTF-16 units. The wide form has to come
  // second: the reader assigns both to FormatString, so the later one wins and characters the ANSI
  // code page lacks are kept.
  if (Level.FormatString != kDefaultFormat) {
    W.WriteString("FormatStringCode", QLBytesToHexCode(WideToAnsi(Level.FormatString)));
    W.WriteString("FormatStringCodeW", QLWideToHexCode(Level.FormatString));
  }
  // A level without a font, or with an unchanged one, writes none of the font names. Otherwise all
  // five are written, including those that still have their default.
  if (const TQLMarkerFont* f = Level.FontOrNull(); f && !f->IsDefault()) {
    W.WriteString("Font.Name", f->GetName());
    W.WriteInteger("Font.Height", f->GetHeight());
    W.WriteInteger("Font.Style", f->GetStyle());
    W.WriteInteger("Font.Color", FromColor(f->GetColor()));
    W.WriteInteger("Font.Charset", f->GetCharset());
  }
  W.WriteListEnd();
}

void QLReadListLevel(TQLFormReader& R, TQLListLevel& Level) {
  ReadAll(R, [&](const std::string& name, const TQLFormValue& v) {
    if (ReadNum(name, v, Level, kLevelProps)) return;
    // Image lists are found by their tag by the document that owns the list styles; without
    // one the level has none.
    if (name == "ILTag") Level.ImageList = nullptr;
    if (name == "FormatStringWCode" && v.IsString()) Level.FormatStringW = QLHexCodeToWide(v.Text);
    if (name == "FormatStringCode" && v.IsString())
      Level.FormatString = AnsiToWide(QLHexCodeToBytes(v.Text));
    if (name == "FormatStringCodeW" && v.IsString()) Level.FormatString = QLHexCodeToWide(v.Text);
    // The font is asked for only when a name with this prefix arrives, so a level stored without
    // one is left alone.
    if (name.rfind("Font.", 0) == 0) {
      TQLMarkerFont& f = Level.Font();
      if (name == "Font.Name" && v.IsString()) f.SetName(v.Text);
      if (name == "Font.Height" && v.IsInteger()) f.SetHeight(static_cast<int32_t>(v.Int));
      if (name == "Font.Style" && v.IsInteger()) f.SetStyle(static_cast<TFontStyles>(v.Int & 15));
      if (name == "Font.Color" && v.IsInteger()) f.SetColor(ToColor(v.Int));
      if (name == "Font.Charset" && v.IsInteger()) f.SetCharset(static_cast<uint8_t>(v.Int));
    }
  });
}

void QLWriteListStyle(TQLFormWriter& W, const TQLListInfo& S) {
  W.WriteWideString("StyleName", S.StyleName);
  // These defaults repeat by hand what the tables do for other styles: base -1, Standard true and
  // OneLevelPreview false are left out.
  if (S.BaseStyleNo != -1) W.WriteInteger("BaseStyleNo", S.BaseStyleNo);
  if (!S.Standard) W.WriteBoolean("Standard", false);
  if (S.OneLevelPreview) W.WriteBoolean("OneLevelPreview", true);
  W.WriteInteger("LstID", S.ListID());
  W.WriteInteger("Levels.Count", S.Levels().Count());
  // The style's own list ends before its levels, each of which is a separate list with its own end
  // mark. The reader learns from Levels.Count how many follow.
  W.WriteListEnd();
  for (int32_t i = 0; i < S.Levels().Count(); ++i) QLWriteListLevel(W, S.Levels()[i]);
}

void QLReadListStyle(TQLFormReader& R, TQLListInfo& S) {
  // Filled inside the loop but used after it, because the levels stand behind the end mark. It
  // stays 0 when the count is missing.
  int64_t levels = 0;
  ReadAll(R, [&](const std::string& name, const TQLFormValue& v) {
    if (name == "StyleName" && v.IsString()) S.StyleName = TextOf(v);
    if (name == "BaseStyleNo" && v.IsInteger()) S.BaseStyleNo = static_cast<int32_t>(v.Int);
    if (name == "Standard" && v.IsBoolean()) S.Standard = v.Type == qlvaTrue;
    if (name == "OneLevelPreview" && v.IsBoolean()) S.OneLevelPreview = v.Type == qlvaTrue;
    if (name == "LstID" && v.IsInteger()) S.SetStoredListID(static_cast<int32_t>(v.Int));
    if (name == "Levels.Count" && v.IsInteger()) levels = v.Int;
  });
  // Every level ends with at least one byte, so the stream bounds a damaged count.
  S.Levels().Clear();
  // The levels read replace those the style had. A negative count reads none.
  for (int64_t i = 0; i < levels; ++i) QLReadListLevel(R, S.Levels().Add());
}

// ---------------------------------------------------------------------------------------
// Style templates

void QLWriteStyleTemplate(TQLFormWriter& W, const TQLStyleTemplate& T) {
  // A template is three lists in a row: its own properties, its text style and its paragraph
  // style.
  W.WriteWideString("Name", T.Name());
  W.WriteInteger("IDProp", T.Id());
  // -1 stands for no parent and, below, for no next template, and is not written.
  if (T.ParentId() != -1) W.WriteInteger("ParentId", T.ParentId());
  if (T.NextId() != -1) W.WriteInteger("NextId", T.NextId());
  if (T.Kind() != qlstkParaText) W.WriteInteger("Kind", T.Kind());
  if (!T.QuickAccess) W.WriteBoolean("QuickAccess", false);
  // An empty set is left out, so a template being read must start with empty sets to end up the
  // same.
  if (!T.ValidParaProperties.Empty())
    W.WriteSet("ValidParaProps", SetNames(T.ValidParaProperties, kQLParaInfoPropertyNames));
  if (!T.ValidTextProperties.Empty())
    W.WriteSet("ValidTextProps", SetNames(T.ValidTextProperties, kQLFontInfoPropertyNames));
  W.WriteListEnd();
  QLWriteTextStyle(W, T.TextStyle());
  QLWriteParaStyle(W, T.ParaStyle());
}

void QLReadStyleTemplate(TQLFormReader& R, TQLStyleTemplate& T) {
  ReadAll(R, [&](const std::string& name, const TQLFormValue& v) {
    if (name == "Name" && v.IsString()) T.SetName(TextOf(v));
    if (name == "IDProp" && v.IsInteger()) T.SetStoredId(static_cast<int32_t>(v.Int));
    // The parent and next ids are handed over as plain numbers. No template is looked up in this
    // function, so the order in which templates arrive does not matter to it.
    if (name == "ParentId" && v.IsInteger()) T.SetParentId(static_cast<int32_t>(v.Int));
    if (name == "NextId" && v.IsInteger()) T.SetNextId(static_cast<int32_t>(v.Int));
    // A kind outside 0 to 2 is read as 0.
    if (name == "Kind" && v.IsInteger()) T.SetKind(Ord<TQLStyleTemplateKind>(v.Int, 2));
    if (name == "QuickAccess" && v.IsBoolean()) T.QuickAccess = v.Type == qlvaTrue;
    if (name == "ValidParaProps")
      T.ValidParaProperties =
          ReadSetNames<TQLParaInfoProperty>(v, kQLParaInfoPropertyNames, "ValidParaProps");
    if (name == "ValidTextProps")
      T.ValidTextProperties =
          ReadSetNames<TQLFontInfoProperty>(v, kQLFontInfoPropertyNames, "ValidTextProps");
  });
  // Both styles are always present in the stream and must be read in the order in which they were
  // written. Leaving one out would make the next reader take its properties for its own.
  QLReadTextStyle(R, T.TextStyle());
  QLReadParaStyle(R, T.ParaStyle());
}

}  // namespace vellumo::rtf

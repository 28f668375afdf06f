/*
 * Writes style sheets, list styles and style templates as keys of one INI section, and reads them
 * back. The file and registry entry points at the end open the store and hand it to
 * QLStyleSaveToINI or QLStyleLoadFromINI, which go through the sheet's own values, then its
 * paragraph, text and list styles and its templates. Nested items get their keys from patterns
 * that carry the item's number. Many values equal to their default are left out, so each save and
 * load pair must agree on key and default, and a section must be erased before it is saved again.
 */
#include "richtext/model/styles/QLStyleIni.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "richtext/model/routines/QLMarkup.h"

namespace vellumo::rtf {

namespace {

// Fs formatted with an empty string, then Suffix and the number: "List0" + "Lvl%s" + "2".
std::string NestedPattern(const std::string& Fs, const std::string& Suffix, int32_t Index) {
  // The outer placeholder is used up here, leaving the one in Suffix for the final key: "List%s0"
  // with "Lvl%s" and 2 gives "List0Lvl%s2", and the key "Font" then becomes "List0LvlFont2".
  return QLIniKey(Fs, "") + Suffix + std::to_string(Index);
}

void WriteColor(TCustomIniFile& Ini, const std::string& S, const std::string& K, TColor Default,
                TColor Value) {
  // Both colours are compared in their INI form, the same form ReadColor gives its default in.
  QLIniWriteInteger(Ini, S, K, QLColorToIni(Default), QLColorToIni(Value));
}

TColor ReadColor(const TCustomIniFile& Ini, const std::string& S, const std::string& K,
                 TColor Default) {
  // The default is encoded and decoded along with stored values, so a missing key ends up as
  // Default.
  return QLIniToColor(Ini.ReadInteger(S, K, QLColorToIni(Default)));
}

// Clamps the stored number before the cast, so a damaged file cannot produce a value outside the
// enumeration: a negative number gives member 0 and one above Last gives Last. E must therefore
// number its members from 0 without gaps.
template <typename E>
E ReadOrdinal(const TCustomIniFile& Ini, const std::string& S, const std::string& K, E Default,
              E Last) {
  return static_cast<E>(std::clamp(Ini.ReadInteger(S, K, Default), 0, static_cast<int32_t>(Last)));
}

// A count read from a file: never negative, and bounded so that a damaged file cannot make
// the loader allocate without end.
int32_t ReadCount(const TCustomIniFile& Ini, const std::string& S, const std::string& K,
                  int32_t Default) {
  // -3 becomes 0 and 1000000 becomes 65536.
  return std::clamp(Ini.ReadInteger(S, K, Default), 0, 65536);
}

std::string BytesToHex(const std::string& Bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(Bytes.size() * 2);
  // The bytes are taken as unsigned so that both digit indexes stay within 0 to 15; 0x1F gives
  // "1F".
  for (unsigned char c : Bytes) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

// Pairs of hexadecimal digits; reading stops at the first pair that is not one.
std::string HexToBytes(const std::string& Hex) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  // A single digit left at the end is ignored: "1F4" gives the one byte 0x1F.
  for (size_t i = 0; i + 1 < Hex.size(); i += 2) {
    const int hi = value(Hex[i]), lo = value(Hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Names[i] must be the name of member i, with a prefix of four characters that is cut off here and
// put back by NamesToSet. Because names are stored and not bit numbers, saved sets survive a
// reordering of the enumeration as long as the name table follows it.
template <typename E, size_t N>
std::string SetToNames(TQLSet<E> Set, const char* const (&Names)[N]) {
  std::string out;
  for (size_t i = 0; i < N; ++i)
    if (Set.Has(static_cast<E>(i))) QLAppendWithSeparatorA(out, Names[i] + 4, " ");
  return out;
}

// Names are compared with case. An unknown name is skipped, and so is the empty piece between two
// spaces, which leaves the bare prefix and matches no full name.
template <typename E, size_t N>
TQLSet<E> NamesToSet(const std::string& Text, const char* const (&Names)[N], const char* Prefix) {
  TQLSet<E> out;
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find(' ', pos);
    if (end == std::string::npos) end = Text.size();
    const std::string name = Prefix + Text.substr(pos, end - pos);
    for (size_t i = 0; i < N; ++i)
      if (name == Names[i]) out.Include(static_cast<E>(i));
    pos = end + 1;
  }
  return out;
}

}  // namespace

// The flags come in the order left, top, right, bottom, unlike the order of the writes, so take
// care when adding a call. A side whose flag is off is not written and loads as 0.
void QLRectSaveToINI(const TQLRect& R, TCustomIniFile& Ini, const std::string& S,
                     const std::string& Fs, bool L, bool T, bool Rt, bool B) {
  if (L) QLIniWriteInteger(Ini, S, QLIniKey(Fs, "Left"), 0, R.Left);
  if (Rt) QLIniWriteInteger(Ini, S, QLIniKey(Fs, "Right"), 0, R.Right);
  if (T) QLIniWriteInteger(Ini, S, QLIniKey(Fs, "Top"), 0, R.Top);
  if (B) QLIniWriteInteger(Ini, S, QLIniKey(Fs, "Bottom"), 0, R.Bottom);
}

// There are no flags on this side: a side left out by its flag and a side that was 0 both read as
// 0. Which properties count must be stored elsewhere, as templates do with their property sets.
void QLRectLoadFromINI(TQLRect& R, const TCustomIniFile& Ini, const std::string& S,
                       const std::string& Fs) {
  R.Left = Ini.ReadInteger(S, QLIniKey(Fs, "Left"), 0);
  R.Right = Ini.ReadInteger(S, QLIniKey(Fs, "Right"), 0);
  R.Top = Ini.ReadInteger(S, QLIniKey(Fs, "Top"), 0);
  R.Bottom = Ini.ReadInteger(S, QLIniKey(Fs, "Bottom"), 0);
}

// The default is true, so a side gets a key when it is hidden and its flag is on.
void QLBooleanRectSaveToINI(const TQLBooleanRect& R, TCustomIniFile& Ini, const std::string& S,
                            const std::string& Fs, bool L, bool T, bool Rt, bool B) {
  if (L) QLIniWriteBool(Ini, S, QLIniKey(Fs, "Left"), true, R.Left);
  if (Rt) QLIniWriteBool(Ini, S, QLIniKey(Fs, "Right"), true, R.Right);
  if (T) QLIniWriteBool(Ini, S, QLIniKey(Fs, "Top"), true, R.Top);
  if (B) QLIniWriteBool(Ini, S, QLIniKey(Fs, "Bottom"), true, R.Bottom);
}

void QLBooleanRectLoadFromINI(TQLBooleanRect& R, const TCustomIniFile& Ini, const std::string& S,
                              const std::string& Fs) {
  R.Left = QLIniReadBool(Ini, S, QLIniKey(Fs, "Left"), true);
  R.Right = QLIniReadBool(Ini, S, QLIniKey(Fs, "Right"), true);
  R.Top = QLIniReadBool(Ini, S, QLIniKey(Fs, "Top"), true);
  R.Bottom = QLIniReadBool(Ini, S, QLIniKey(Fs, "Bottom"), true);
}

// P selects the properties to write. The defaults given here (width 1, style 0, clWindowText,
// internal width 1) are repeated in QLBorderLoadFromINI; changing one side alone would alter
// borders in files where the key was left out.
void QLBorderSaveToINI(const TQLBorder& B, TCustomIniFile& Ini, const std::string& S,
                       const std::string& Fs, TQLParaInfoProperties P) {
  if (P.Has(qlpiBorder_Width)) QLIniWriteInteger(Ini, S, QLIniKey(Fs, "Width"), 1, B.Width);
  if (P.Has(qlpiBorder_Style)) QLIniWriteInteger(Ini, S, QLIniKey(Fs, "Style"), 0, B.Style);
  if (P.Has(qlpiBorder_Color)) WriteColor(Ini, S, QLIniKey(Fs, "Color"), clWindowText, B.Color);
  if (P.Has(qlpiBorder_InternalWidth))
    QLIniWriteInteger(Ini, S, QLIniKey(Fs, "InternalWidth"), 1, B.InternalWidth);
  // Inserting "Offsets%s" into Fs gives a pattern again, so with Fs "Border%s" the left side ends
  // up under "BorderOffsetsLeft".
  QLRectSaveToINI(B.BorderOffsets(), Ini, S, QLIniKey(Fs, "Offsets%s"), P.Has(qlpiBorder_BO_Left),
                  P.Has(qlpiBorder_BO_Top), P.Has(qlpiBorder_BO_Right),
                  P.Has(qlpiBorder_BO_Bottom));
  QLBooleanRectSaveToINI(B.VisibleBorders, Ini, S, QLIniKey(Fs, "Visible%s"),
                         P.Has(qlpiBorder_Vis_Left), P.Has(qlpiBorder_Vis_Top),
                         P.Has(qlpiBorder_Vis_Right), P.Has(qlpiBorder_Vis_Bottom));
}

void QLBorderLoadFromINI(TQLBorder& B, const TCustomIniFile& Ini, const std::string& S,
                         const std::string& Fs) {
  B.Width = Ini.ReadInteger(S, QLIniKey(Fs, "Width"), 1);
  // Numbers above the last style read as qlbThickOutside, negative ones as the first style.
  B.Style = ReadOrdinal(Ini, S, QLIniKey(Fs, "Style"), qlbNone, qlbThickOutside);
  B.Color = ReadColor(Ini, S, QLIniKey(Fs, "Color"), clWindowText);
  B.InternalWidth = Ini.ReadInteger(S, QLIniKey(Fs, "InternalWidth"), 1);
  QLRectLoadFromINI(B.BorderOffsets(), Ini, S, QLIniKey(Fs, "Offsets%s"));
  QLBooleanRectLoadFromINI(B.VisibleBorders, Ini, S, QLIniKey(Fs, "Visible%s"));
}

void QLBackgroundSaveToINI(const TQLBackgroundRect& B, TCustomIniFile& Ini, const std::string& S,
                           const std::string& Fs, TQLParaInfoProperties P) {
  if (P.Has(qlpiBackground_Color)) WriteColor(Ini, S, QLIniKey(Fs, "Color"), clNone, B.Color);
  // 100000 is left out of the file and must stay equal to the fallback in QLBackgroundLoadFromINI.
  if (P.Has(qlpiBackground_Opacity))
    QLIniWriteInteger(Ini, S, QLIniKey(Fs, "Opacity"), 100000, B.Opacity);
  QLRectSaveToINI(B.BorderOffsets(), Ini, S, QLIniKey(Fs, "Offsets%s"),
                  P.Has(qlpiBackground_BO_Left), P.Has(qlpiBackground_BO_Top),
                  P.Has(qlpiBackground_BO_Right), P.Has(qlpiBackground_BO_Bottom));
}

void QLBackgroundLoadFromINI(TQLBackgroundRect& B, const TCustomIniFile& Ini, const std::string& S,
                             const std::string& Fs) {
  B.Color = ReadColor(Ini, S, QLIniKey(Fs, "Color"), clNone);
  B.Opacity = Ini.ReadInteger(S, QLIniKey(Fs, "Opacity"), 100000);
  QLRectLoadFromINI(B.BorderOffsets(), Ini, S, QLIniKey(Fs, "Offsets%s"));
}

// The count is stored apart from the tabs because a tab with default values writes no keys of its
// own; the count is then the one sign that it exists.
void QLTabsSaveToINI(const TQLTabInfos& Tabs, TCustomIniFile& Ini, const std::string& S,
                     const std::string& Fs) {
  QLIniWriteInteger(Ini, S, QLIniKey(Fs, "TabCount"), 0, Tabs.Count());
  for (int32_t i = 0; i < Tabs.Count(); ++i) {
    // With Fs "P%s", tab 1 gets the pattern "PTab%s1" and its position the key "PTabPos1".
    const std::string fs = NestedPattern(Fs, "Tab%s", i);
    QLIniWriteInteger(Ini, S, QLIniKey(fs, "Pos"), 0, Tabs[i].GetPosition());
    QLIniWriteInteger(Ini, S, QLIniKey(fs, "Align"), 0, Tabs[i].Align);
    if (!Tabs[i].Leader.empty())
      Ini.WriteString(S, QLIniKey(fs, "Leader"), WideToUtf8(Tabs[i].Leader));
  }
}

void QLTabsLoadFromINI(TQLTabInfos& Tabs, const TCustomIniFile& Ini, const std::string& S,
                       const std::string& Fs) {
  // Loaded tabs replace the present ones instead of being added to them.
  Tabs.Clear();
  const int32_t count = ReadCount(Ini, S, QLIniKey(Fs, "TabCount"), 0);
  for (int32_t i = 0; i < count; ++i) {
    const std::string fs = NestedPattern(Fs, "Tab%s", i);
    TQLTabInfo& tab = Tabs.Add();
    tab.Align = ReadOrdinal(Ini, S, QLIniKey(fs, "Align"), qltaLeft, qltaCenter);
    tab.Leader = Utf8ToWide(Ini.ReadString(S, QLIniKey(fs, "Leader"), ""));
    tab.SetPosition(Ini.ReadInteger(S, QLIniKey(fs, "Pos"), 0));
  }
}

// Values at their default are skipped, apart from FormatString, which is written even when empty.
// Picture, font and wide format string get keys when the level has them, and the loader takes a
// missing key as "none".
void QLListLevelSaveToINI(const TQLListLevel& L, TCustomIniFile& Ini, const std::string& S,
                          const std::string& Fs) {
  auto key = [&](const char* K) { return QLIniKey(Fs, K); };
  QLIniWriteInteger(Ini, S, key("ListType"), 0, L.ListType);
  QLIniWriteInteger(Ini, S, key("ImageIndex"), 0, L.ImageIndex);
  Ini.WriteString(S, key("FormatString"), WideToUtf8(L.FormatString));
  QLIniWriteInteger(Ini, S, key("LeftIndent"), 0, L.LeftIndent);
  QLIniWriteInteger(Ini, S, key("FirstIndent"), 10, L.FirstIndent);
  QLIniWriteInteger(Ini, S, key("MarkerIndent"), 0, L.MarkerIndent);
  QLIniWriteInteger(Ini, S, key("MarkerAlignment"), 0, L.MarkerAlignment);
  if (L.HasPicture()) {
    TGraphic& g = *L.PictureOrNull()->Graphic();
    TMemoryStream bytes;
    g.SaveToStream(bytes);
    // The class name tells the loader which graphic class to create before it reads the bytes.
    Ini.WriteString(S, key("GraphicClass"), g.ClassName());
    // The picture's bytes are written as hexadecimal text, two digits for each, and split into
    // numbered pieces: 600 bytes make 1200 digits and so three keys.
    QLIniWriteLongString(
        Ini, S, key("Picture"),
        BytesToHex(std::string(reinterpret_cast<const char*>(bytes.Memory()), bytes.GetSize())));
  }
  // A level without a font of its own writes no key, and loading then calls SetFont(nullptr).
  if (L.FontOrNull()) Ini.WriteString(S, key("Font"), QLFontToString(*L.FontOrNull()));
  QLIniWriteBool(Ini, S, key("Continuous"), true, L.Options.Has(qlloContinuous));
  QLIniWriteBool(Ini, S, key("LevelReset"), true, L.Options.Has(qlloLevelReset));
  if (!L.FormatStringW.empty()) {
    std::string raw;
    for (char16_t c : L.FormatStringW)
      raw += static_cast<char>(c & 0xFF), raw += static_cast<char>(c >> 8);
    Ini.WriteString(S, key("FormatStringW"), BytesToHex(raw));
  }
}

void QLListLevelLoadFromINI(TQLListLevel& L, const TCustomIniFile& Ini, const std::string& S,
                            const std::string& Fs) {
  auto key = [&](const char* K) { return QLIniKey(Fs, K); };
  L.ListType = ReadOrdinal(Ini, S, key("ListType"), qllstBullet, qllstUnicodeBullet);
  L.ImageIndex = Ini.ReadInteger(S, key("ImageIndex"), 0);
  L.FormatString = Utf8ToWide(Ini.ReadString(S, key("FormatString"), ""));
  L.LeftIndent = Ini.ReadInteger(S, key("LeftIndent"), 0);
  L.FirstIndent = Ini.ReadInteger(S, key("FirstIndent"), 10);
  L.MarkerIndent = Ini.ReadInteger(S, key("MarkerIndent"), 0);
  L.MarkerAlignment = ReadOrdinal(Ini, S, key("MarkerAlignment"), qlmaLeft, qlmaCenter);
  // Clears the old picture first, so a level whose class name is missing or not registered ends up
  // without one.
  L.SetPicture(nullptr);
  const std::string graphicClass = Ini.ReadString(S, key("GraphicClass"), "");
  if (!graphicClass.empty() && IsGraphicClassRegistered(graphicClass)) {
    try {
      std::unique_ptr<TGraphic> g = CreateGraphicByClassName(graphicClass);
      const std::string bytes = HexToBytes(QLIniReadLongString(Ini, S, key("Picture")));
      TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      g->LoadFromStream(in);
      TPicture picture;
      picture.SetGraphic(std::move(g));
      L.SetPicture(&picture);
    } catch (const std::exception&) {
      L.SetPicture(nullptr);  // a picture that does not load leaves the level without one
    }
  }
  const std::string font = Ini.ReadString(S, key("Font"), "");
  if (!font.empty()) {
    // The text is parsed into a copy, because QLStringToFont sets the fields as it reads them and
    // may raise halfway. The level's font is assigned after the whole text was read; on a failure
    // the level is left without its own font.
    TFont f = L.Font();
    try {
      QLStringToFont(font, f);
      L.Font().Assign(f);
    } catch (const std::exception&) {
      L.SetFont(nullptr);
    }
  } else {
    L.SetFont(nullptr);
  }
  // Starts from an empty set, so options other than the two read below do not survive loading.
  L.Options = {};
  if (QLIniReadBool(Ini, S, key("Continuous"), true)) L.Options.Include(qlloContinuous);
  if (QLIniReadBool(Ini, S, key("LevelReset"), true)) L.Options.Include(qlloLevelReset);
  const std::string raw = HexToBytes(Ini.ReadString(S, key("FormatStringW"), ""));
  L.FormatStringW.clear();
  // Two bytes make one character, low byte first, and a single byte left over is ignored. The
  // casts to uint8_t keep bytes from 0x80 up from being sign-extended into the other half.
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    L.FormatStringW += static_cast<char16_t>(static_cast<uint8_t>(raw[i]) |
                                             (static_cast<uint8_t>(raw[i + 1]) << 8));
}

void QLListInfoSaveToINI(const TQLListInfo& List, TCustomIniFile& Ini, const std::string& S,
                         const std::string& Fs) {
  Ini.WriteString(S, QLIniKey(Fs, "StyleName"), WideToUtf8(List.StyleName));
  QLIniWriteInteger(Ini, S, QLIniKey(Fs, "BaseStyleNo"), -1, List.BaseStyleNo);
  // Stored as 1 or 0, not as Yes or No, and the loader reads it as an integer; the two must stay
  // alike.
  QLIniWriteInteger(Ini, S, QLIniKey(Fs, "Standard"), 1, List.Standard ? 1 : 0);
  QLIniWriteInteger(Ini, S, QLIniKey(Fs, "LevelsCount"), 0, List.Levels().Count());
  QLIniWriteBool(Ini, S, QLIniKey(Fs, "OneLevelPreview"), false, List.OneLevelPreview);
  QLIniWriteInteger(Ini, S, QLIniKey(Fs, "ListId"), 0, List.StoredListID());
  // Each level nests its number inside the list's pattern, so level 2 of list 0 uses
  // "List0Lvl%s2".
  for (int32_t i = 0; i < List.Levels().Count(); ++i)
    QLListLevelSaveToINI(List.Levels()[i], Ini, S, NestedPattern(Fs, "Lvl%s", i));
}

void QLListInfoLoadFromINI(TQLListInfo& List, const TCustomIniFile& Ini, const std::string& S,
                           const std::string& Fs) {
  List.StyleName = Utf8ToWide(Ini.ReadString(S, QLIniKey(Fs, "StyleName"), "List Style"));
  List.BaseStyleNo = Ini.ReadInteger(S, QLIniKey(Fs, "BaseStyleNo"), -1);
  List.Standard = Ini.ReadInteger(S, QLIniKey(Fs, "Standard"), 1) != 0;
  const int32_t count = ReadCount(Ini, S, QLIniKey(Fs, "LevelsCount"), 0);
  List.OneLevelPreview = QLIniReadBool(Ini, S, QLIniKey(Fs, "OneLevelPreview"), false);
  List.SetStoredListID(Ini.ReadInteger(S, QLIniKey(Fs, "ListId"), 0));
  // The old levels go before the new ones are added, so level i of the file becomes level i of the
  // list.
  List.Levels().Clear();
  for (int32_t i = 0; i < count; ++i)
    QLListLevelLoadFromINI(List.Levels().Add(), Ini, S, NestedPattern(Fs, "Lvl%s", i));
}

// The count is written even when it is 0. The list number follows the placeholder, so the name of
// list 0 is stored under "ListStyleName0".
void QLListInfosSaveToINI(const TQLListInfos& Lists, TCustomIniFile& Ini, const std::string& S) {
  Ini.WriteInteger(S, "ListCount", Lists.Count());
  for (int32_t i = 0; i < Lists.Count(); ++i)
    QLListInfoSaveToINI(Lists[i], Ini, S, "List%s" + std::to_string(i));
}

// Replaces the present lists. A list that is counted but has no keys still takes its place, filled
// with defaults, so the indexes of the lists after it do not shift.
void QLListInfosLoadFromINI(TQLListInfos& Lists, const TCustomIniFile& Ini, const std::string& S) {
  const int32_t count = ReadCount(Ini, S, "ListCount", 0);
  Lists.Clear();
  for (int32_t i = 0; i < count; ++i)
    QLListInfoLoadFromINI(Lists.Add(), Ini, S, "List%s" + std::to_string(i));
}

// Ids, name and kind are written without a default check. The two property sets are stored as
// names, and the same sets limit which properties of the text and paragraph style are written; the
// loader needs them to tell a property that was not set from one that is missing because it has
// its default value.
void QLStyleTemplateSaveToINI(const TQLStyleTemplate& T, TCustomIniFile& Ini, const std::string& S,
                              const std::string& Fs) {
  auto key = [&](const char* K) { return QLIniKey(Fs, K); };
  Ini.WriteInteger(S, key("Id"), T.Id());
  Ini.WriteString(S, key("Name"), WideToUtf8(T.Name()));
  Ini.WriteInteger(S, key("ParentId"), T.ParentId());
  Ini.WriteInteger(S, key("NextId"), T.NextId());
  Ini.WriteInteger(S, key("Kind"), T.Kind());
  QLIniWriteBool(Ini, S, key("QuickAccess"), true, T.QuickAccess);
  Ini.WriteString(S, key("ValidTextProperties"),
                  SetToNames(T.ValidTextProperties, kQLFontInfoPropertyNames));
  Ini.WriteString(S, key("ValidParaProperties"),
                  SetToNames(T.ValidParaProperties, kQLParaInfoPropertyNames));
  // For template 0 this makes the pattern "ST0Font%s", which keeps the text style's keys apart
  // from those of the paragraph style under "ST0Para%s".
  T.TextStyle().SaveToINI(Ini, S, QLIniKey(Fs, "") + "Font%s", T.ValidTextProperties);
  T.ParaStyle().SaveToINI(Ini, S, QLIniKey(Fs, "") + "Para%s", T.ValidParaProperties);
}

void QLStyleTemplateLoadFromINI(TQLStyleTemplate& T, TCustomIniFile& Ini, const std::string& S,
                                const std::string& Fs) {
  auto key = [&](const char* K) { return QLIniKey(Fs, K); };
  T.SetStoredId(Ini.ReadInteger(S, key("Id"), -1));
  T.SetName(Utf8ToWide(Ini.ReadString(S, key("Name"), "")));
  // Parent and next are taken as plain ids here, since the template they name may come later in
  // the file. The loaders of a whole sheet and of a template file call UpdateReferences once the
  // collection is complete.
  T.SetParentId(Ini.ReadInteger(S, key("ParentId"), -1));
  T.SetNextId(Ini.ReadInteger(S, key("NextId"), -1));
  // Stored as read, after the name: a file may keep a kind the name alone would not give.
  T.SetStoredKind(ReadOrdinal(Ini, S, key("Kind"), qlstkParaText, qlstkText));
  T.QuickAccess = QLIniReadBool(Ini, S, key("QuickAccess"), true);
  T.ValidTextProperties = NamesToSet<TQLFontInfoProperty>(
      Ini.ReadString(S, key("ValidTextProperties"), ""), kQLFontInfoPropertyNames, "qlfi");
  T.ValidParaProperties = NamesToSet<TQLParaInfoProperty>(
      Ini.ReadString(S, key("ValidParaProperties"), ""), kQLParaInfoPropertyNames, "qlpi");
  T.TextStyle().LoadFromINI(Ini, S, QLIniKey(Fs, "") + "Font%s", false, kQLDefaultJumpCursor);
  T.ParaStyle().LoadFromINI(Ini, S, QLIniKey(Fs, "") + "Para%s");
}

void QLStyleTemplatesSaveToINI(const TQLStyleTemplateCollection& C, TCustomIniFile& Ini,
                               const std::string& S) {
  Ini.WriteInteger(S, "STItemCount", C.Count());
  for (int32_t i = 0; i < C.Count(); ++i)
    QLStyleTemplateSaveToINI(C[i], Ini, S, "ST%s" + std::to_string(i));
}

// Leaves the references between templates to the caller, who must call UpdateReferences
// afterwards.
void QLStyleTemplatesLoadFromINI(TQLStyleTemplateCollection& C, TCustomIniFile& Ini,
                                 const std::string& S) {
  const int32_t count = ReadCount(Ini, S, "STItemCount", 0);
  C.Clear();
  for (int32_t i = 0; i < count; ++i)
    QLStyleTemplateLoadFromINI(C.Add(), Ini, S, "ST%s" + std::to_string(i));
}

namespace {

std::string ReadWholeFile(const std::string& FileName) {
  // A missing file counts as empty text: savers then start a new file, and loaders find no keys
  // and use their defaults.
  if (!std::filesystem::exists(FileName)) return {};
  TMemoryStream m;
  m.LoadFromFile(FileName);
  return std::string(reinterpret_cast<const char*>(m.Memory()), m.GetSize());
}

}  // namespace

// Reads the present file first so that sections other than "Styles" are kept, and erases "Styles"
// so that no key of an earlier save remains. An exception on the way is reported as false.
bool QLStyleTemplatesSaveToQLST(const TQLStyleTemplateCollection& C, const std::string& FileName,
                                TQLStyleUnits Units) {
  try {
    TCustomIniFile ini;
    ini.SetText(ReadWholeFile(FileName));
    ini.EraseSection("Styles");
    QLStyleTemplatesSaveToINI(C, ini, "Styles");
    // Written even when it equals the loader's fallback. Units must be the unit the templates'
    // lengths are in, since nothing is converted on saving.
    ini.WriteInteger("Styles", "Units", Units);
    ReplaceFileText(FileName, ini.GetText());
    return true;
  } catch (...) {
    return false;
  }
}

// Reads the templates, links them, and converts their lengths when the file's unit differs from
// Units. Exceptions do not leave this function; they become a false result.
bool QLStyleTemplatesLoadFromQLST(TQLStyleTemplateCollection& C, const std::string& FileName,
                                  TQLStyleUnits Units) {
  try {
    TCustomIniFile ini;
    ini.SetText(ReadWholeFile(FileName));
    QLStyleTemplatesLoadFromINI(C, ini, "Styles");
    const auto stored = ReadOrdinal(ini, "Styles", "Units", qlstuPixels, qlstuTwips);
    C.UpdateReferences();
    // Without an owner there is no sheet to hold the source unit, so the lengths then stay in the
    // file's unit.
    if (stored != Units && C.Owner()) {
      // The lengths are in the file's unit: the conversion reads the sheet's unit as the
      // one it converts from, so the sheet stands in the file's unit meanwhile.
      TQLStyle& sheet = *C.Owner();
      // The sheet's own unit is remembered and put back, not replaced by Units, because the caller
      // may ask for a unit other than the sheet's. With a file in twips and Units in pixels, the
      // sheet stands in twips during the conversion.
      const TQLStyleUnits own = sheet.Units;
      sheet.Units = stored;
      C.ConvertToDifferentUnits(Units);
      sheet.Units = own;
    }
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// Ties an INI key to a colour member of the sheet and its default. Saving and loading walk the
// same table, so the two cannot disagree on a key or a default.
struct TColorKey {
  const char* Key;
  // A pointer to member, applied to the sheet at hand as Sh.*c.Member.
  TColor TQLStyle::*Member;
  // Not written when the colour equals it. Changing it changes what existing files without the key
  // load as.
  TColor Default;
};
// A new row is enough to have a colour both saved and loaded. FieldHighlightColor and
// DisabledFontColor are handled outside the table, by a line of their own in each function.
const TColorKey kColorKeys1[] = {
    {"Color", &TQLStyle::Color, clWindow},
    {"HoverColor", &TQLStyle::HoverColor, clNone},
    {"CurItemColor", &TQLStyle::CurrentItemColor, clNone},
    {"SelColor", &TQLStyle::SelColor, clHighlight},
    {"SelTextColor", &TQLStyle::SelTextColor, clHighlightText},
    {"ISelColor", &TQLStyle::InactiveSelColor, clHighlight},
    {"ISelTextColor", &TQLStyle::InactiveSelTextColor, clHighlightText},
    {"CheckpointColor", &TQLStyle::CheckpointColor, 0x00008000},
    {"CheckpointEvColor", &TQLStyle::CheckpointEvColor, 0x0000FF00},
    {"PageBreakColor", &TQLStyle::PageBreakColor, clBtnShadow},
    {"SoftPageBreakColor", &TQLStyle::SoftPageBreakColor, clBtnFace},
    {"LiveSpellingColor", &TQLStyle::LiveSpellingColor, 0x000000FF},
    {"FloatLineColor", &TQLStyle::FloatingLineColor, 0x00BDA28A},
    {"SpecCharColor", &TQLStyle::SpecialCharactersColor, clNone},
};

}  // namespace

void QLStyleSaveToINI(TQLStyle& Sh, TCustomIniFile& Ini, const std::string& S) {
  // Must come first: values at their default are not written, so a key from an earlier save would
  // stay and bring the old value back on loading. The numbered pieces of a longer picture would
  // remain in the same way.
  Ini.EraseSection(S);
  QLIniWriteInteger(Ini, S, "Units", 0, Sh.Units);
  for (const TColorKey& c : kColorKeys1) WriteColor(Ini, S, c.Key, c.Default, Sh.*c.Member);
  QLIniWriteInteger(Ini, S, "JumpCursor", kQLDefaultJumpCursor, Sh.JumpCursor);
  // This number and the 48 of DefTabWidth are repeated in QLStyleLoadFromINI and must be changed
  // in both places.
  QLIniWriteInteger(Ini, S, "LineSelectCursor", 106, Sh.LineSelectCursor);
  QLIniWriteBool(Ini, S, "UseSound", true, Sh.UseSound);
  QLIniWriteInteger(Ini, S, "SelectionMode", qlsmWord, Sh.SelectionMode);
  QLIniWriteInteger(Ini, S, "SelectionStyle", qlssItems, Sh.SelectionStyle);
  QLIniWriteInteger(Ini, S, "SpacesInTab", 0, Sh.SpacesInTab);
  QLIniWriteInteger(Ini, S, "DefTabWidth", 48, Sh.DefTabWidth);
  QLIniWriteInteger(Ini, S, "DefUnicodeStyle", -1, Sh.DefUnicodeStyle);
  // The code page is unsigned in the sheet and goes through a signed integer here; the loader
  // casts it back.
  QLIniWriteInteger(Ini, S, "DefCodePage", 0, static_cast<int32_t>(Sh.DefCodePage));
  WriteColor(Ini, S, "FieldHighlightColor", clBtnFace, Sh.FieldHighlightColor);
  WriteColor(Ini, S, "DisabledFontColor", clNone, Sh.DisabledFontColor);
  QLIniWriteInteger(Ini, S, "FieldHighlightType", qlfhCurrent, Sh.FieldHighlightType);
  QLIniWriteInteger(Ini, S, "FootnoteNumbering", qlseqDecimal, Sh.FootnoteNumbering);
  QLIniWriteInteger(Ini, S, "EndnoteNumbering", qlseqLowerRoman, Sh.EndnoteNumbering);
  QLIniWriteInteger(Ini, S, "SidenoteNumbering", qlseqLowerAlpha, Sh.SidenoteNumbering);
  QLIniWriteBool(Ini, S, "FootnotePageReset", true, Sh.FootnotePageReset);
  QLIniWriteInteger(Ini, S, "LineWrapMode", qlWrapNormal, Sh.LineWrapMode);
  QLIniWriteInteger(Ini, S, "SelectionHandles", qlshkWedge, Sh.SelectionHandleKind);
  // The styles and templates share section S with the values above, so their key names must not
  // clash with those.
  Sh.ParaStyles().SaveToINI(Ini, S);
  Sh.TextStyles().SaveToINI(Ini, S);
  QLListInfosSaveToINI(Sh.ListStyles(), Ini, S);
  QLStyleTemplatesSaveToINI(Sh.StyleTemplates(), Ini, S);
}

void QLStyleLoadFromINI(TQLStyle& Sh, TCustomIniFile& Ini, const std::string& S) {
  // The sheet takes over the unit of the file, so the lengths read below need no conversion.
  Sh.Units = ReadOrdinal(Ini, S, "Units", qlstuPixels, qlstuTwips);
  for (const TColorKey& c : kColorKeys1) Sh.*c.Member = ReadColor(Ini, S, c.Key, c.Default);
  // Has to be read before the text styles, which get Sh.JumpCursor as an argument further down.
  Sh.JumpCursor = static_cast<int16_t>(Ini.ReadInteger(S, "JumpCursor", kQLDefaultJumpCursor));
  Sh.LineSelectCursor = static_cast<int16_t>(Ini.ReadInteger(S, "LineSelectCursor", 106));
  Sh.UseSound = QLIniReadBool(Ini, S, "UseSound", true);
  Sh.SelectionMode = ReadOrdinal(Ini, S, "SelectionMode", qlsmWord, qlsmParagraph);
  Sh.SelectionStyle = ReadOrdinal(Ini, S, "SelectionStyle", qlssItems, qlssLines);
  Sh.SpacesInTab = Ini.ReadInteger(S, "SpacesInTab", 0);
  Sh.DefTabWidth = Ini.ReadInteger(S, "DefTabWidth", 48);
  Sh.DefUnicodeStyle = Ini.ReadInteger(S, "DefUnicodeStyle", -1);
  Sh.DefCodePage = static_cast<uint32_t>(Ini.ReadInteger(S, "DefCodePage", 0));
  Sh.FieldHighlightColor = ReadColor(Ini, S, "FieldHighlightColor", clBtnFace);
  Sh.DisabledFontColor = ReadColor(Ini, S, "DisabledFontColor", clNone);
  // As with the other choices here, a number beyond the last member is pulled back to it, so a
  // damaged value still gives a valid setting.
  Sh.FieldHighlightType = ReadOrdinal(Ini, S, "FieldHighlightType", qlfhCurrent, qlfhAlways);
  Sh.FootnoteNumbering = ReadOrdinal(Ini, S, "FootnoteNumbering", qlseqDecimal, qlseqUpperRoman);
  Sh.EndnoteNumbering = ReadOrdinal(Ini, S, "EndnoteNumbering", qlseqLowerRoman, qlseqUpperRoman);
  Sh.SidenoteNumbering = ReadOrdinal(Ini, S, "SidenoteNumbering", qlseqLowerAlpha, qlseqUpperRoman);
  Sh.FootnotePageReset = QLIniReadBool(Ini, S, "FootnotePageReset", true);
  Sh.LineWrapMode = ReadOrdinal(Ini, S, "LineWrapMode", qlWrapNormal, qlWrapNormal);
  Sh.SelectionHandleKind = ReadOrdinal(Ini, S, "SelectionHandles", qlshkWedge, qlshkCircle);
  Sh.ParaStyles().LoadFromINI(Ini, S);
  Sh.TextStyles().LoadFromINI(Ini, S, Sh.JumpCursor);
  QLListInfosLoadFromINI(Sh.ListStyles(), Ini, S);
  QLStyleTemplatesLoadFromINI(Sh.StyleTemplates(), Ini, S);
  // Comes after the templates are loaded, because a template may refer to one that stands later in
  // the section.
  Sh.StyleTemplates().UpdateReferences();
}

// Other sections of the file are kept, as its text is read first and QLStyleSaveToINI erases
// Section alone. Unlike the template file functions, this one lets exceptions reach the caller.
void QLStyleSaveINI(TQLStyle& Sheet, const std::string& FileName, const std::string& Section) {
  TCustomIniFile ini;
  ini.SetText(ReadWholeFile(FileName));
  QLStyleSaveToINI(Sheet, ini, Section);
  ReplaceFileText(FileName, ini.GetText());
}

// With a missing file or section the sheet is still reset: single values get their defaults, and
// the list styles and templates are emptied.
void QLStyleLoadINI(TQLStyle& Sheet, const std::string& FileName, const std::string& Section) {
  TCustomIniFile ini;
  ini.SetText(ReadWholeFile(FileName));
  QLStyleLoadFromINI(Sheet, ini, Section);
}

// The section name "QLStyle" is fixed and must match the one in QLStyleLoadReg, so different
// sheets need different values of BaseKey.
void QLStyleSaveReg(TQLStyle& Sheet, const std::string& BaseKey) {
  TRegistryIniFile ini(BaseKey);
  QLStyleSaveToINI(Sheet, ini, "QLStyle");
  ini.UpdateFile();
}

void QLStyleLoadReg(TQLStyle& Sheet, const std::string& BaseKey) {
  TRegistryIniFile ini(BaseKey);
  QLStyleLoadFromINI(Sheet, ini, "QLStyle");
}

}  // namespace vellumo::rtf

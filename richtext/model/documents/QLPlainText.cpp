// Blocks of text of many lines appended to a document, and plain-text files loaded into one.
#include <cstring>
#include <memory>

#include "platform/rtl/Classes.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

// Measured in bytes; a text of exactly this size still reports nothing.
constexpr size_t kProgressTextSize = 1000000;

// Progress of one block: reported only for long texts with a handler, and only when the
// percentage changes.
class TTextProgress {
 public:
  TTextProgress(TCustomQLData& Data, size_t Length)
      : FData(Data),
        FLength(Length),
        FUsed(Length > kProgressTextSize && Data.IsAssignedOnProgress()) {
    if (FUsed) FData.DoProgress(qlloTextRead, qlpstgStarting, 0);
  }
  // Rounds to the nearest percent: at byte 10,000 of 2,000,000 the exact 0.5 becomes 1. The
  // product is formed in 64 bits so that it cannot overflow for long texts. FLength is not zero
  // here, as FUsed requires a long text.
  void Run(size_t Position) {
    if (!FUsed) return;
    const int percent =
        static_cast<int>((static_cast<uint64_t>(Position) * 100 + FLength / 2) / FLength);
    if (percent == FPercent) return;
    FPercent = percent;
    FData.DoProgress(qlloTextRead, qlpstgRunning, percent);
  }
  void Done() {
    // Clearing FUsed afterwards silences further calls, so the ending stage is reported once.
    if (FUsed) FData.DoProgress(qlloTextRead, qlpstgEnding, 0);
    FUsed = false;
  }

 private:
  TCustomQLData& FData;
  size_t FLength;
  bool FUsed;
  // Starts at 0 because the constructor has already reported that value.
  int FPercent = 0;
};

}  // namespace

// A sheet with no positive number of spaces per tab turns tabs into items of their own; without a
// sheet they stay in the text.
bool TCustomQLData::TabsAsItems() {
  TQLStyle* sheet = GetQLStyle();
  return sheet && sheet->SpacesInTab <= 0;
}

void TCustomQLData::AddTabItem(int32_t StyleNo, int32_t ParaNo) {
  auto tab = std::make_unique<TQLTabItemInfo>();
  tab->TextStyleNo = StyleNo < 0 ? kQLDefaultParaTextStyle : StyleNo;
  tab->ParaNo = ParaNo;
  AddItemR(std::string(), std::move(tab), true);
}

// Cuts S at line breaks, form feeds and, if they become items, tabs, and adds each portion as it
// is found. An exception ends the block with false, and the portions added before it remain.
bool TCustomQLData::AddTextNLCore(const std::string& S, int32_t StyleNo, int32_t FirstParaNo,
                                  int32_t OtherParaNo, bool AsSingleParagraph, bool CodePageText,
                                  uint32_t CodePage, const std::u16string& Tag) {
  TTextProgress progress(*this, S.size());
  const bool savedMode = FAllowNewPara;
  const bool pageBreaks = PageBreaksAllowed();
  const bool tabsAsItems = TabsAsItems();
  bool unicodeStyle = false;
  if (TQLStyle* sheet = GetQLStyle(); sheet && StyleNo >= 0 && StyleNo != kQLDefaultParaTextStyle)
    unicodeStyle = sheet->TextStyles()[StyleNo].Unicode;

  // While paraSet is true, the next portion opens a paragraph with curParaNo; otherwise it is
  // added with -1 and continues the current one.
  bool paraSet = FirstParaNo >= 0;
  int32_t curParaNo = FirstParaNo;
  bool pageBreakPending = false;
  bool firstPortion = true;
  char skip = 0;
  size_t start = 0;

  auto flush = [&](size_t end) {
    // An empty portion counts only where a paragraph is due: "a\n\nb" gives an empty paragraph in
    // the middle, but nothing is added between a tab and a separator right after it.
    if (end == start && !paraSet) return;
    const std::string segment = S.substr(start, end - start);
    const int32_t paraNo = (paraSet || pageBreakPending) ? curParaNo : -1;
    if (!CodePageText) {
      AddNLRTagEx(segment, StyleNo, paraNo, Tag, tabsAsItems);
    } else if (CodePage != 0 && unicodeStyle) {
      AddNLRTagEx(QLAnsiToRawUnicode(CodePage, segment), StyleNo, paraNo, Tag, tabsAsItems);
    } else {
      AddNLATagEx(segment, StyleNo, paraNo, Tag, tabsAsItems);
    }
    paraSet = false;
    if (pageBreakPending) {
      SetPageBreakBefore(ItemCount() - 1, true);
      pageBreakPending = false;
    }
    // The first portion is added in the caller's mode; switching the mode off only afterwards
    // keeps the rest in the same paragraph.
    if (AsSingleParagraph && firstPortion) SetAddParagraphMode(false);
    firstPortion = false;
    progress.Run(end);
  };

  bool ok = true;
  try {
    for (size_t i = 0; i < S.size(); ++i) {
      const char c = S[i];
      // A CR LF or LF CR pair is one break: the first character sets skip, and only the character
      // directly after it can be swallowed. Two equal characters remain two breaks.
      if (skip) {
        const bool skipped = c == skip;
        skip = 0;
        if (skipped) {
          start = i + 1;
          continue;
        }
      }
      const bool isTab = c == '\t' && tabsAsItems;
      if (c != '\n' && c != '\f' && c != '\r' && !isTab) continue;
      flush(i);
      start = i + 1;
      if (isTab) {
        AddTabItem(StyleNo, paraSet ? curParaNo : -1);
        paraSet = false;
      } else if (c == '\f') {
        // Where page breaks are not allowed, a form feed still starts a new paragraph.
        pageBreakPending = pageBreaks;
        paraSet = true;
        curParaNo = OtherParaNo;
      } else {
        paraSet = true;
        curParaNo = OtherParaNo;
        skip = c == '\n' ? '\r' : '\n';
      }
    }
    // Adds what follows the last separator. After a final line break paraSet is still true, so
    // "a\n" ends with an empty paragraph.
    flush(S.size());
  } catch (const std::exception&) {
    ok = false;
  }
  // Reached after an exception as well, so the caller gets its paragraph mode back either way.
  FAllowNewPara = savedMode;
  progress.Done();
  return ok;
}

void TCustomQLData::AddTextNLWRaw(const std::string& S, int32_t StyleNo, int32_t FirstParaNo,
                                  int32_t OtherParaNo, bool DefAsSingleParagraph) {
  // The bytes are UTF-16 units, two bytes each, so an odd length cannot be valid and throws before
  // anything is added.
  if (S.size() % 2 != 0) throw EQuilletError("Can't perform Unicode operation");
  std::u16string units = QLRawToUnicodeString(S);
  size_t first = 0;
  if (!units.empty() && units[0] == 0xFEFF) {
    first = 1;
  } else if (!units.empty() && units[0] == 0xFFFE) {
    first = 1;
    // A mark that reads as 0xFFFE shows the opposite byte order, so every unit is swapped: 0x4100
    // becomes 0x0041.
    for (char16_t& u : units) u = static_cast<char16_t>((u >> 8) | (u << 8));
  }
  if (first == units.size()) {
    // Nothing but a byte-order mark, or nothing at all: one empty paragraph.
    if (FirstParaNo != -1) AddNLWTagRaw(std::string(), StyleNo, FirstParaNo, u"");
    return;
  }

  // The caller's add-paragraph mode comes back however the block ends.
  struct TModeGuard {
    TCustomQLData& Data;
    bool Saved;
    ~TModeGuard() { Data.SetAddParagraphMode(Saved); }
  } guard{*this, FAllowNewPara};
  // The length is given in bytes, which is why Run below gets i * 2.
  TTextProgress progress(*this, units.size() * 2);

  bool paraSet = FirstParaNo >= 0;
  int32_t curParaNo = FirstParaNo;
  const bool pageBreaks = PageBreaksAllowed();
  bool pageBreakPending = false;
  const bool tabsAsItems = TabsAsItems();
  const bool allowNewPara = !DefAsSingleParagraph;
  char16_t skip = 0;
  size_t start = first;

  auto flush = [&](size_t end, bool withEmpty) {
    // Tabs pass withEmpty as false: a tab right after a line break adds no empty text, paraSet
    // stays true, and the tab item itself opens the paragraph.
    if (end == start && !(paraSet && withEmpty)) return;
    const int32_t paraNo = (paraSet || pageBreakPending) ? curParaNo : -1;
    AddNLWTagRaw(QLUnicodeStringToRaw(units.substr(start, end - start)), StyleNo, paraNo, u"");
    paraSet = false;
    if (pageBreakPending) {
      SetPageBreakBefore(ItemCount() - 1, true);
      pageBreakPending = false;
    }
  };

  for (size_t i = first; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (skip) {
      const bool skipped = u == skip;
      skip = 0;
      if (skipped) {
        start = i + 1;
        continue;
      }
    }
    if (i % 500 == 0) progress.Run(i * 2);
    switch (u) {
      case u'\t':
        // This continues the loop without moving start, so the tab stays inside the current
        // portion.
        if (!tabsAsItems) continue;
        flush(i, false);
        AddTabItem(StyleNo, paraSet ? curParaNo : -1);
        paraSet = false;
        SetAddParagraphMode(allowNewPara);
        break;
      case u'\n':
      case u'\r':
        flush(i, true);
        // Plain line breaks follow DefAsSingleParagraph, while the explicit Unicode separators
        // below override it.
        SetAddParagraphMode(allowNewPara);
        skip = u == u'\n' ? u'\r' : u'\n';
        break;
      case u'\v':
      // A vertical tab or line separator breaks the line within the paragraph, even when line
      // breaks open new paragraphs.
      case 0x2028:
        flush(i, true);
        SetAddParagraphMode(false);
        break;
      // The paragraph separator opens a real paragraph even when DefAsSingleParagraph is set.
      case 0x2029:
        flush(i, true);
        SetAddParagraphMode(true);
        break;
      case u'\f':
        flush(i, true);
        pageBreakPending = pageBreaks;
        break;
      default:
        continue;
    }
    start = i + 1;
    // After a tab the text goes on in the same paragraph; any other separator makes the next
    // portion start with OtherParaNo.
    if (u != u'\t') {
      curParaNo = OtherParaNo;
      paraSet = true;
    }
  }
  flush(units.size(), true);
  progress.Done();
}

void TCustomQLData::AddTextNLW(const std::u16string& S, int32_t StyleNo, int32_t FirstParaNo,
                               int32_t OtherParaNo, bool DefAsSingleParagraph) {
  // Going through raw bytes means a leading byte-order mark in S is dropped here just as in a
  // file.
  AddTextNLWRaw(QLUnicodeStringToRaw(S), StyleNo, FirstParaNo, OtherParaNo, DefAsSingleParagraph);
}

bool TCustomQLData::LoadText(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                             bool AsSingleParagraph, uint32_t CodePage) {
  try {
    TFileStream stream(FileName, fmOpenRead);
    return LoadTextFromStream(stream, StyleNo, ParaNo, AsSingleParagraph, CodePage);
  } catch (const std::exception&) {
    return false;
  }
}

bool TCustomQLData::LoadTextFromStream(TStream& Stream, int32_t StyleNo, int32_t ParaNo,
                                       bool AsSingleParagraph, uint32_t CodePage) {
  std::string bytes;
  try {
    bytes = ReadStreamRest(Stream);
  } catch (const std::exception&) {
    return false;
  }
  // An empty stream is a success that adds no item, not even an empty paragraph.
  if (bytes.empty()) return true;
  // Zero bytes become question marks one for one, so the length of the text does not change.
  for (char& c : bytes)
    if (c == '\0') c = '?';
  return AddTextNLCore(bytes, StyleNo, ParaNo, ParaNo, AsSingleParagraph, true, CodePage, u"");
}

bool TCustomQLData::LoadTextW(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                              bool DefAsSingleParagraph) {
  // A file that cannot be opened throws to the caller here, whereas LoadText answers false;
  // failures after opening give false in both.
  TFileStream stream(FileName, fmOpenRead);
  return LoadTextFromStreamW(stream, StyleNo, ParaNo, DefAsSingleParagraph);
}

bool TCustomQLData::LoadTextFromStreamW(TStream& Stream, int32_t StyleNo, int32_t ParaNo,
                                        bool DefAsSingleParagraph) {
  try {
    AddTextNLWRaw(ReadStreamRest(Stream), StyleNo, ParaNo, ParaNo, DefAsSingleParagraph);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vellumo::rtf

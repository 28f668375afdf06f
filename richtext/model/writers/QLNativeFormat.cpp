// The native document format, writer and reader.
#include "richtext/model/writers/QLNativeFormat.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/codecs/CodecGraphics.h"
#include "platform/graphics/Graphic.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLControlStreaming.h"
#include "richtext/model/items/QLItem.h"
#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// Saves a rich text document as a run of records, one header line plus a counted number of lines
// per item, and rebuilds the document from them. SaveDocument has SaveItem append the records to
// one string, which reaches the stream only when complete; LoadDocument walks the bytes, parsing a
// header and then letting LoadItem build and add the item. Notes hold documents themselves, so
// both directions recurse. Tables depend on a shared pair of functions that must be set
// beforehand. Inserting loads at the end of the document and then moves the new items, and the
// layout has a binary form of its own.
std::string QLNativeHex(const std::string& Bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Bytes.size() * 2);
  // Taken as unsigned, because a signed byte above 127 would shift to a negative index. Byte 0xC5
  // gives index 12 and then 5, so the text "C5".
  for (unsigned char c : Bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

namespace {

// Minus one marks a character that is no digit, which makes QLNativeUnhex refuse the text. Lower
// case is accepted although QLNativeHex writes upper case.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

}  // namespace

// The reverse of QLNativeHex: "4865" gives the two bytes 0x48 and 0x65, and empty text gives an
// empty result and true. On a bad digit the result is false and Out keeps the bytes decoded so
// far, so callers must test the result before using it.
bool QLNativeUnhex(const std::string& S, std::string& Out) {
  if (S.size() % 2 != 0) return false;
  Out.clear();
  Out.reserve(S.size() / 2);
  for (size_t i = 0; i < S.size(); i += 2) {
    const int hi = HexDigit(S[i]), lo = HexDigit(S[i + 1]);
    if (hi < 0 || lo < 0) return false;
    Out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

namespace {

// The records that hold a root document's page set-up and information, and its layout.
constexpr int32_t kDocParamsRecord = -1000;
// Both record numbers share the first header field with the item type numbers, so LoadItem has to
// test for them before it asks for an item of that type.
constexpr int32_t kLayoutRecord = -1001;
// Data modes of header field 5.
constexpr int kHexData = 0, kNoData = 1, kBinaryData = 2;
// Note bodies nest inside notes; deeper nesting than this is refused when reading.
constexpr int kMaxNesting = 16;

// One slot shared by all documents, built on first use so that it can be set during static
// initialisation elsewhere. Until functions are put in, SaveItem and LoadItem refuse a document
// that contains a table.
TQLNativeTableStreaming& TableStreaming() {
  static TQLNativeTableStreaming streaming;
  return streaming;
}

const char* const kCRLF = "\r\n";
// These three keys are written by ExtraLines and matched by ReadExtras. Renaming one means that
// stored documents no longer bring the property back through the branch made for it.
const char* const kFormatKey = "format";
const char* const kPageNumberTypeKey = "pagenumbertype";
const char* const kRemoveInternalLeadingKey = "removeinternalleading";

// The kinds that carry a document of their own. SaveItem and LoadItem cast an item to
// TCustomQLNoteItemInfo on the strength of this test, so a type added here must derive from that
// class.
bool IsNote(int32_t StyleNo) {
  return StyleNo == qlsFootnote || StyleNo == qlsEndnote || StyleNo == qlsSidenote ||
         StyleNo == qlsTextBox;
}
bool IsPicture(int32_t StyleNo) { return StyleNo == qlsPicture || StyleNo == qlsHotPicture; }
bool IsImageListItem(int32_t StyleNo) { return StyleNo == qlsBullet || StyleNo == qlsHotspot; }
bool IsPageField(int32_t StyleNo) { return StyleNo == qlsPageNumber || StyleNo == qlsPageCount; }

// A string value: UTF-8 with CR and LF as bytes 1 and 2.
std::string EncodeValue(const std::u16string& S) {
  // The conversion comes first: in UTF-8 a byte below 128 is a character by itself, so replacing
  // CR and LF afterwards cannot damage a longer character. The result fits on one line of a
  // record.
  std::string out = WideToUtf8(S);
  for (char& c : out) {
    if (c == '\r') c = '\x01';
    if (c == '\n') c = '\x02';
  }
  return out;
}

// Doubles the quotes inside, so that a"b becomes "a""b". TakeField relies on the doubling to find
// where the field ends, and Unquote undoes it. Going through EncodeValue also keeps line breaks
// out of the header line.
std::string Quoted(const std::u16string& S) {
  std::string out = "\"";
  for (char c : EncodeValue(S)) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Accepts a decimal number only when it fills the whole string; spaces, a plus sign, an empty
// string and a value beyond 32 bits are refused. V may have changed even when the result is false:
// "12x" leaves 12 in it.
bool ToInt(const std::string& S, int32_t& V) {
  auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), V);
  return ec == std::errc() && end == S.data() + S.size() && !S.empty();
}

// The lines of one record after its header, with their count.
class TLines {
 public:
  // Counts one line per call, so the text must hold no CR LF of its own. Otherwise the reader
  // would find more lines than the header announces and take the rest for the next header.
  void Add(const std::string& Line) {
    FText += Line;
    FText += kCRLF;
    ++FCount;
  }
  void AddInt(int64_t V) { Add(std::to_string(V)); }
  // Lines already ended with CR LF.
  void AddRaw(const std::string& Lines) {
    // The count comes from the line ends, not from the calls, because one call may bring many
    // lines or none. Text after the last CR LF would go uncounted, hence the demand that the lines
    // be ended already.
    for (size_t p = Lines.find(kCRLF); p != std::string::npos; p = Lines.find(kCRLF, p + 2))
      ++FCount;
    FText += Lines;
  }
  // A block of bytes counted as one line: a 32-bit little-endian length and the bytes.
  void AddBinary(const std::string& Bytes) {
    // A block of 300 bytes starts with 2C 01 00 00. No CR LF follows the bytes, and those inside
    // them are not counted, since TReader::Binary goes by the length alone.
    const uint32_t n = static_cast<uint32_t>(Bytes.size());
    for (int i = 0; i < 4; ++i) FText += static_cast<char>((n >> (8 * i)) & 0xFF);
    FText += Bytes;
    ++FCount;
  }
  const std::string& Text() const { return FText; }
  int32_t Count() const { return FCount; }

 private:
  std::string FText;
  // This number goes into the header, and LoadItem takes precisely that many lines; the start of
  // the next record is found in no other way.
  int32_t FCount = 0;
};

// The name of a non-text item is 8-bit text; stored as text, each byte one character, so
// that any name (of any length) comes back byte for byte and an application asked for a
// picture or control by name gets the name it gave.
std::u16string NameText(const std::string& Bytes) {
  std::u16string s(Bytes.size(), u'\0');
  // The cast to unsigned keeps byte 0xE9 at U+00E9; a signed char would be extended to U+FFE9 and
  // NameBytes could not turn it back.
  for (size_t i = 0; i < Bytes.size(); ++i) s[i] = static_cast<unsigned char>(Bytes[i]);
  return s;
}

// The reverse of NameText. Characters from U+0100 up, which NameText does not produce, have no
// byte and become question marks.
std::string NameBytes(const std::u16string& Text) {
  std::string s(Text.size(), '\0');
  for (size_t i = 0; i < Text.size(); ++i)
    s[i] = static_cast<char>(Text[i] < 0x100 ? Text[i] : u'?');
  return s;
}

std::string ExtraLines(const TCustomQLItemInfo& Item) {
  TMemoryStream s;
  // A new object of the same class supplies the default values, and a property equal to its
  // default is left out to keep the record short. When no such object can be made, the properties
  // are written whatever their value.
  std::unique_ptr<TCustomQLItemInfo> fresh = Item.NewOfSameClass();
  // The loop takes the properties in enumeration order, from 1 up to qlepVAlign. One placed after
  // that in the enumeration would not be stored unless the bound moves too.
  for (int p = 1; p <= qlepVAlign; ++p) {
    const auto prop = static_cast<TQLExtraItemProperty>(p);
    // A picture's alignment is in its header line.
    if (prop == qlepVAlign && (IsPicture(Item.StyleNo) || Item.StyleNo == qlsComponent)) continue;
    int32_t v = 0, d = 0;
    if (!Item.GetExtraIntProperty(prop, v)) continue;
    // The transparency of a bitmap picture is written only for a transparent one.
    if (prop == qlepTransparentMode || prop == qlepTransparentColor || prop == qlepTransparent) {
      // For a transparent picture the three values are written without the comparison with the
      // defaults, so a colour or mode that happens to equal its default is still in the record.
      int32_t transparent = 0;
      if (!Item.GetExtraIntProperty(qlepTransparent, transparent) || transparent == 0) continue;
      QLWriteItemIntPropertyLine(s, prop, v);
      continue;
    }
    if (fresh && fresh->GetExtraIntProperty(prop, d) && d == v) continue;
    QLWriteItemIntPropertyLine(s, prop, v);
  }
  for (int p = 1; p <= qlespImageFileName; ++p) {
    const auto prop = static_cast<TQLExtraItemStrProperty>(p);
    std::u16string v, d;
    if (!Item.GetExtraStrProperty(prop, v)) continue;
    if (fresh && fresh->GetExtraStrProperty(prop, d) && d == v) continue;
    QLWriteItemPropertyLine(s, prop, v);
  }
  if (auto* side = dynamic_cast<const TQLSidenoteItemInfo*>(&Item)) {
    side->BoxProperties().SaveQLFExtraProperties(s);
    side->BoxPosition().SaveQLFExtraProperties(s);
  }
  if (auto* note = dynamic_cast<const TCustomQLNoteItemInfo*>(&Item);
      note && !note->FormatString.empty())
    QLWriteCustomPropertyLine(s, kFormatKey, note->FormatString);
  if (auto* page = dynamic_cast<const TCustomQLPageNumberItemInfo*>(&Item);
      page && page->NumberType != qlpntDefault)
    QLWriteCustomIntPropertyLine(s, kPageNumberTypeKey, page->NumberType);
  if (auto* label = dynamic_cast<const TQLLabelItemInfo*>(&Item);
      label && label->RemoveInternalLeading)
    QLWriteCustomIntPropertyLine(s, kRemoveInternalLeadingKey, 1);
  return s.DataString();
}

// Text style, minimum width, alignment and protection; items that are no labels (notes and
// note references) store only their text style.
void AddLabelLines(TLines& L, int32_t TextStyleNo, const TQLLabelItemInfo* Label = nullptr) {
  // Four lines are written even without a label, because the lines after them are read by fixed
  // position. For a note with text style 3 they are 3, 0, 0 and no-protect.
  L.AddInt(TextStyleNo);
  L.AddInt(Label ? Label->MinWidth : 0);
  L.AddInt(Label ? Label->Alignment : 0);
  L.Add(Label && Label->ProtectTextStyleNo ? "protect" : "no-protect");
}

bool SaveDocument(TCustomQLData& Data, std::string& Out, const TQLNativeSaveOptions& Options,
                  bool Root);

// Appends one item record (item ItemNo of Data); false when the item cannot be stored.
bool SaveItem(TCustomQLData& Data, int32_t ItemNo, TCustomQLItemInfo& Item, std::string& Out,
              const TQLNativeSaveOptions& Options) {
  const int32_t no = Item.StyleNo;
  // The lines are collected here first, since the header stands before them and needs their count.
  // Out is touched only at the very end, so a false result leaves no half record in it.
  TLines L;
  int mode = kHexData;
  std::string tail;
  std::string pictureData;  // a picture's or a control's stored bytes
  if (no >= 0) {
    // A type number of zero or more means a text item. Hexadecimal keeps bytes of the text that
    // look like a line end from splitting the line.
    L.Add(QLNativeHex(Item.ItemText));
  } else if (no == qlsBreak) {
    const auto& b = static_cast<const TQLBreakItemInfo&>(Item);
    tail = std::to_string(static_cast<int64_t>(b.Color)) + " " + std::to_string(b.Style) + " " +
           std::to_string(static_cast<int64_t>(b.LineWidth));
  } else if (no == qlsTab) {
    const int32_t textNo = static_cast<const TQLTabItemInfo&>(Item).TextStyleNo;
    const TQLStyle* sheet = Data.GetQLStyle();
    // A style number outside the sheet has no name to write and falls back to the number. The
    // reader tells the two forms apart by the opening quote.
    if (Options.UseStyleNames && sheet && textNo >= 0 && textNo < sheet->TextStyles().Count())
      tail = Quoted(sheet->TextStyles()[textNo].StyleName);
    else
      tail = std::to_string(textNo);
  } else if (no == qlsListMarker) {
    tail = static_cast<const TQLMarkerItemInfo&>(Item).QLFHeaderTail();
  } else if (IsPicture(no)) {
    const auto& p = static_cast<const TQLGraphicItemInfo&>(Item);
    tail = std::to_string(p.VAlign);
    L.Add(EncodeValue(NameText(Item.ItemText)));
    // Without a body the record still has the name and the alignment, which is enough for the
    // reader to ask PictureNeeded for the picture.
    if (!p.Image || !Options.SavePicturesBody) {
      mode = kNoData;
    } else {
      mode = Options.Binary ? kBinaryData : kHexData;
      // A picture that cannot write itself is stored as the sheet's invalid picture, so
      // that the document is still saved and the place of the picture stays visible.
      std::string className = p.Image->ClassName();
      try {
        TMemoryStream data;
        // The picture writes into a stream of its own, and pictureData is set only after that
        // succeeded, so bytes from a failed attempt cannot mix with those of the replacement.
        p.Image->SaveToStream(data);
        pictureData = data.DataString();
      } catch (const std::exception&) {
        TQLStyle* sheet = Data.GetQLStyle();
        TGraphic* invalid = sheet ? sheet->InvalidPicture().Graphic() : nullptr;
        if (!invalid) return false;
        TMemoryStream data;
        invalid->SaveToStream(data);
        pictureData = data.DataString();
        // The class name has to change together with the data, because the reader creates a
        // graphic from the name and lets it load these bytes.
        className = invalid->ClassName();
      }
      L.Add(className);
    }
  } else if (no == qlsComponent) {
    // Without its body only the control's name is stored, for the application to give the
    // control again on reading.
    const auto& c = static_cast<const TQLControlItemInfo&>(Item);
    tail = std::to_string(c.VAlign);
    mode = kNoData;
    L.Add(EncodeValue(NameText(Item.ItemText)));
    if (Options.SaveControlsBody && c.Control) {
      mode = Options.Binary ? kBinaryData : kHexData;
      // The two actions enclose the writing of the control. A control stored only by name, or an
      // item that has none, gets neither of them.
      Data.ControlAction(qlcaBeforeQLFSave, ItemNo, &Item);
      TMemoryStream data;
      QLWriteControlToStream(data, *c.Control);
      pictureData = data.DataString();
      Data.ControlAction(qlcaAfterQLFSave, ItemNo, &Item);
      L.Add(c.Control->ClassName());
    }
  } else if (IsImageListItem(no)) {
    const auto& b = static_cast<const TQLBulletItemInfo&>(Item);
    // The list itself is not stored, only its tag and the index of the image; on loading,
    // ImageListNeeded is asked for the list with that tag.
    tail = std::to_string(b.GetImageListTag()) + " " + std::to_string(b.ImageIndex);
    if (no == qlsHotspot)
      tail += " " + std::to_string(static_cast<const TQLHotspotItemInfo&>(Item).HotImageIndex);
    L.Add(EncodeValue(NameText(Item.ItemText)));
  } else if (no == qlsSequence) {
    const auto& s = static_cast<const TQLSeqItemInfo&>(Item);
    // Ten lines in fixed order: name, number type, reset, start value, four label lines, item text
    // and format. LoadItem finds them by position, so a new value can only come after them, as a
    // property line.
    L.Add(EncodeValue(s.SeqName));
    // The mask keeps the number within 0 to 127, the range LoadItem accepts.
    L.AddInt(s.NumberType & 0x7F);
    L.AddInt(s.Reset ? 1 : 0);
    L.AddInt(s.StartFrom);
    AddLabelLines(L, s.TextStyleNo, &s);
    L.Add(QLNativeHex(Item.ItemText));
    L.Add(EncodeValue(s.FormatString));
  } else if (no == qlsLabel || IsPageField(no)) {
    const auto& l = static_cast<const TQLLabelItemInfo&>(Item);
    L.Add(EncodeValue(l.Text));
    AddLabelLines(L, l.TextStyleNo, &l);
    L.Add(QLNativeHex(Item.ItemText));
  } else if (IsNote(no)) {
    const auto& n = static_cast<const TCustomQLNoteItemInfo&>(Item);
    // The mode describes the note's body, which is added as the last line further down. Seven
    // fixed lines and the property lines come before it.
    mode = Options.Binary ? kBinaryData : kHexData;
    AddLabelLines(L, n.TextStyleNo);
    L.AddInt(n.Reset ? 1 : 0);
    L.AddInt(n.StartFrom);
    L.Add(QLNativeHex(Item.ItemText));
  } else if (no == qlsNoteReference) {
    AddLabelLines(L, static_cast<const TQLNoteReferenceItemInfo&>(Item).TextStyleNo);
    L.Add(QLNativeHex(Item.ItemText));
  } else if (no == qlsTable) {
    std::vector<std::string> lines;
    // The table's property lines are handed to the writing function, which puts them in its own
    // lines. That is why they are not added again below, as they are for the other items.
    if (!TableStreaming().Write ||
        !TableStreaming().Write(Item, Data, ExtraLines(Item), Options.Binary, lines))
      return false;
    mode = Options.Binary ? kBinaryData : kHexData;
    for (size_t i = 0; i < lines.size(); ++i) {
      // In binary mode only the last entry is a block of bytes, matching LoadItem, which reads
      // just the last line of a record as binary.
      if (mode == kBinaryData && i + 1 == lines.size()) {
        L.AddBinary(lines[i]);
      } else {
        // A line break inside a line would split it when read.
        if (lines[i].find_first_of("\r\n") != std::string::npos) return false;
        L.Add(lines[i]);
      }
    }
  } else {
    return false;
  }
  // The properties must go in before the picture, control or note data, because the reader takes
  // the last line as the data and what lies between as properties.
  if (no != qlsTable) L.AddRaw(ExtraLines(Item));
  if ((IsPicture(no) || no == qlsComponent) && mode != kNoData) {
    if (mode == kBinaryData)
      L.AddBinary(pictureData);
    else
      L.Add(QLNativeHex(pictureData));
  } else if (IsNote(no)) {
    const auto& n = static_cast<const TCustomQLNoteItemInfo&>(Item);
    std::string body;
    // The body is saved as a document that is not a root, so it holds item records but no
    // parameters or layout; LoadItem refuses those two inside a note. If one item of the body
    // cannot be saved, the note fails as well.
    if (!SaveDocument(*n.Document, body, Options, false)) return false;
    if (mode == kBinaryData)
      L.AddBinary(body);
    else
      L.Add(QLNativeHex(body));
  }
  std::string para = std::to_string(Item.ParaNo);
  if (const TQLStyle* sheet = Data.GetQLStyle(); Options.UseStyleNames && sheet &&
                                                  Item.ParaNo >= 0 &&
                                                  Item.ParaNo < sheet->ParaStyles().Count())
    para = Quoted(sheet->ParaStyles()[Item.ParaNo].StyleName);
  // A text item in style 0 and paragraph style 0, without options or tag, gives "0 1 0 0 0 0 "
  // with a space at the end, as its tail is empty. The mask leaves the six option bits ParseHeader
  // allows. An empty tag is a bare 0, while a tag whose text is 0 is quoted, so the two stay
  // distinct.
  Out += std::to_string(no) + " " + std::to_string(L.Count()) + " " + para + " " + std::to_string(Item.ItemOptions.Bits & 0x3F) + " " + std::to_string(mode) + " " +
         (Item.Tag.empty() ? std::string("0") : Quoted(Item.Tag)) + " " + tail + kCRLF;
  Out += L.Text();
  return true;
}

bool SaveDocument(TCustomQLData& Data, std::string& Out, const TQLNativeSaveOptions& Options,
                  bool Root) {
  if (Root) {
    // The parameters are stored only when at least one differs from its default. Their record uses
    // the no-data mode, and the number of property lines varies.
    if (TQLDocParameters* params = Data.GetDocParameters(false);
        params && !params->AreAllValuesDefault()) {
      TMemoryStream s;
      params->SaveToQLF(s);
      TLines L;
      L.AddRaw(s.DataString());
      Out += std::to_string(kDocParamsRecord) + " " + std::to_string(L.Count()) + " 0 0 1 0 " +
             kCRLF + L.Text();
    }
    if (Options.Layout) {
      TMemoryStream s;
      Options.Layout->SaveTextToStream(s, false);
      // The count is fixed at one because SaveTextToStream writes a single hexadecimal line and
      // ends it with CR LF itself.
      Out += std::to_string(kLayoutRecord) + " 1 0 0 0 0 " + kCRLF + s.DataString();
    }
  }
  for (int32_t i = 0; i < Data.ItemCount(); ++i)
    if (!SaveItem(Data, i, *Data.GetItem(i), Out, Options)) return false;
  return true;
}

// Reading from one buffer; every take is checked against what is left.
class TReader {
 public:
  // The reader keeps a view and no copy, so the buffer must outlive it. For a note, the buffer is
  // the decoded data held by LoadItem during the nested call.
  explicit TReader(std::string_view Bytes) : FBytes(Bytes) {}
  bool AtEnd() const { return FPos >= FBytes.size(); }
  size_t Left() const { return FBytes.size() - FPos; }
  // A line counts only when its CR LF is present; text cut off before it gives false, and the
  // position stays where it was.
  bool Line(std::string& Out) {
    const size_t p = FBytes.find(kCRLF, FPos);
    if (p == std::string_view::npos) return false;
    Out.assign(FBytes.substr(FPos, p - FPos));
    FPos = p + 2;
    return true;
  }
  bool Binary(std::string& Out) {
    if (Left() < 4) return false;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
      n |= uint32_t(static_cast<unsigned char>(FBytes[FPos + i])) << (8 * i);
    // The length is compared by subtraction, which the test for four bytes above makes possible
    // without going below zero. A length larger than the rest of the buffer is refused before
    // anything is copied.
    if (n > Left() - 4) return false;
    Out.assign(FBytes.substr(FPos + 4, n));
    FPos += 4 + n;
    return true;
  }

 private:
  std::string_view FBytes;
  size_t FPos = 0;
};

// Takes the next field of a header line, up to a single space; a field in double quotes
// (a doubled quote inside) may hold spaces.
bool TakeField(std::string_view& S, std::string& Field) {
  // The field keeps its quotes, so that callers can tell a name from a number: from "a b" 7 it
  // takes "a b" with the quotes and leaves 7. An exhausted line gives false, which is how a
  // missing field is noticed.
  if (S.empty()) return false;
  size_t end = 0;
  if (S[0] == '"') {
    end = 1;
    for (;;) {
      const size_t q = S.find('"', end);
      if (q == std::string_view::npos) return false;
      // Two quotes in a row stand for one inside the text, so the search goes on behind them. A
      // single quote closes the field, and after it only a space or the end of the line is
      // allowed.
      if (q + 1 < S.size() && S[q + 1] == '"') {
        end = q + 2;
        continue;
      }
      end = q + 1;
      break;
    }
  } else {
    end = S.find(' ');
    if (end == std::string_view::npos) end = S.size();
  }
  Field.assign(S.substr(0, end));
  S.remove_prefix(end);
  if (!S.empty()) {
    if (S[0] != ' ') return false;
    S.remove_prefix(1);
  }
  return true;
}

// Removes the outer quotes and then one of each doubled pair, so that "a""b" becomes a"b. The
// remaining text is decoded last, undoing what EncodeValue did.
bool Unquote(const std::string& Field, std::u16string& Out) {
  if (Field.size() < 2 || Field.front() != '"' || Field.back() != '"') return false;
  std::string raw;
  for (size_t i = 1; i + 1 < Field.size(); ++i) {
    raw += Field[i];
    if (Field[i] == '"') ++i;
  }
  Out = QLDecodePropertyValue(raw, true);
  return true;
}

// A header line taken apart. The tail stays unsplit, because its form depends on the item type and
// LoadItem reads it only once it knows which item it has.
struct THeader {
  int32_t StyleNo = 0, LineCount = 0, ParaNo = 0, Options = 0, Mode = 0;
  std::u16string Tag;
  std::string Tail;
  // The paragraph style by name (ParaByName), to be looked up in the document's sheet.
  bool ParaByName = false;
  std::u16string ParaName;
};

bool ParseHeader(const std::string& Line, THeader& H) {
  std::string_view s(Line);
  std::string f[6];
  // Six fields are required; what remains is the tail and may be empty. A line such as "-1000 3 0
  // 0 1 0 " gives type -1000, three lines, mode 1, no tag and an empty tail.
  for (std::string& x : f)
    if (!TakeField(s, x)) return false;
  H.Tail.assign(s);
  H.ParaByName = !f[2].empty() && f[2][0] == '"';
  if (H.ParaByName && !Unquote(f[2], H.ParaName)) return false;
  if (!ToInt(f[0], H.StyleNo) || !ToInt(f[1], H.LineCount) ||
      (!H.ParaByName && !ToInt(f[2], H.ParaNo)) ||
      !ToInt(f[3], H.Options) || !ToInt(f[4], H.Mode))
    return false;
  // A negative count has to be refused here, since LoadItem converts it to an unsigned size for
  // its list of lines.
  if (H.LineCount < 0 || H.Options < 0 || H.Options > 0x3F || H.Mode < 0 || H.Mode > 2)
    return false;
  if (f[5] == "0")
    H.Tag.clear();
  else if (!Unquote(f[5], H.Tag))
    return false;
  return true;
}

// What is passed unchanged down into nested notes. Events is borrowed and stays null when content
// is added to a document, so code that uses it has to test it first.
struct TLoadContext {
  const TQLNativeLoadEvents* Events = nullptr;
};

bool LoadDocument(TCustomQLData& Data, std::string_view Bytes, int Depth,
                  const TLoadContext& Context, TQLLayoutInfo* Layout = nullptr,
                  bool Append = false);

// The number of the paragraph (Para) or text style of that name in Data's sheet; -1 when
// there is none.
int32_t FindStyleByName(TCustomQLData& Data, const std::u16string& Name, bool Para) {
  const TQLStyle* sheet = Data.GetQLStyle();
  if (!sheet) return -1;
  const int32_t count = Para ? sheet->ParaStyles().Count() : sheet->TextStyles().Count();
  // The names must match exactly, and when two styles share a name the one with the lower number
  // is taken.
  for (int32_t i = 0; i < count; ++i)
    if ((Para ? sheet->ParaStyles()[i].StyleName : sheet->TextStyles()[i].StyleName) == Name)
      return i;
  return -1;
}

void AddWarning(const TLoadContext& Context, TQLNativeWarning Warning) {
  if (Context.Events && Context.Events->Warnings) Context.Events->Warnings->Include(Warning);
}

// A picture of its own for an item: a copy of the sheet's invalid picture (null without a
// sheet).
std::unique_ptr<TGraphic> InvalidPictureCopy(TCustomQLData& Data) {
  // The item gets a clone because it owns its picture, while the original stays with the sheet.
  TQLStyle* sheet = Data.GetQLStyle();
  if (!sheet || !sheet->InvalidPicture().Graphic()) return nullptr;
  return sheet->InvalidPicture().Graphic()->Clone();
}

// The item for a type number: the notes and note references here, the rest from the item
// factory.
std::unique_ptr<TCustomQLItemInfo> NewItem(int32_t StyleNo) {
  if (StyleNo == qlsFootnote) return std::make_unique<TQLFootnoteItemInfo>();
  if (StyleNo == qlsEndnote) return std::make_unique<TQLEndnoteItemInfo>();
  if (StyleNo == qlsNoteReference) return std::make_unique<TQLNoteReferenceItemInfo>();
  return QLCreateItemByStyleNo(StyleNo);
}

// The four label lines at At; a label takes its minimum width, alignment and protection
// from them (other items only their text style).
bool ReadLabelLines(const std::vector<std::string>& L, size_t At, int32_t& TextStyleNo,
                    TQLLabelItemInfo* Label = nullptr) {
  int32_t minWidth = 0, alignment = 0;
  // The size is tested first, so that the reads behind it stay inside the list. The label is
  // changed only after the three numbers have been read.
  if (L.size() < At + 4 || !ToInt(L[At], TextStyleNo) || !ToInt(L[At + 1], minWidth) ||
      !ToInt(L[At + 2], alignment))
    return false;
  if (Label) {
    Label->MinWidth = minWidth;
    // An alignment the label does not know reads as the left one.
    Label->Alignment = alignment >= taLeftJustify && alignment <= taCenter
                           ? static_cast<TAlignment>(alignment)
                           : taLeftJustify;
    Label->ProtectTextStyleNo = L[At + 3] == "protect";
  }
  return true;
}

// Handles the lines from From up to, but not including, To. The three keys known here are taken
// only when the item has the fitting class; other lines, also those without an equals sign, go to
// the item itself.
void ReadExtras(TCustomQLItemInfo& Item, const std::vector<std::string>& L, size_t From,
                size_t To) {
  for (size_t i = From; i < To; ++i) {
    const std::string& s = L[i];
    const size_t eq = s.find('=');
    if (eq != std::string::npos) {
      const std::string key = s.substr(0, eq), value = s.substr(eq + 1);
      if (key == kFormatKey)
        if (auto* n = dynamic_cast<TCustomQLNoteItemInfo*>(&Item)) {
          n->FormatString = QLDecodePropertyValue(value, true);
          continue;
        }
      if (key == kRemoveInternalLeadingKey)
        if (auto* l = dynamic_cast<TQLLabelItemInfo*>(&Item)) {
          l->RemoveInternalLeading = value != "0";
          continue;
        }
      if (key == kPageNumberTypeKey)
        if (auto* p = dynamic_cast<TCustomQLPageNumberItemInfo*>(&Item)) {
          int32_t v = 0;
          // This method has no result to report a failure with, so a number outside the
          // enumeration ends the load by an exception.
          if (!ToInt(value, v) || v < 0 || v > qlpntUpperRoman) throw EConvertError("bad number");
          p->NumberType = static_cast<TQLPageNumberType>(v);
          continue;
        }
    }
    Item.ReadExtraPropertyLine(s, true);
  }
}

// Reads the record of one item (after its header line) and adds it to Data.
bool LoadItem(TCustomQLData& Data, TReader& R, const THeader& H, int Depth,
              const TLoadContext& Context, TQLLayoutInfo* Layout, bool Append) {
  const int32_t no = H.StyleNo;
  // Every line takes at least its CR LF: a count beyond that cannot be genuine.
  if (static_cast<size_t>(H.LineCount) > R.Left() / 2 + 1) return false;
  // Only these kinds may end in a block of bytes. For other items mode 2 changes nothing, and
  // their lines are read as text.
  const bool binaryLast = H.Mode == kBinaryData && (IsPicture(no) || IsNote(no) ||
                                                    no == qlsTable || no == qlsComponent);
  std::vector<std::string> L(static_cast<size_t>(H.LineCount));
  for (int32_t i = 0; i < H.LineCount; ++i) {
    // With a count of 3 in binary mode, the first two are read up to their CR LF and the third by
    // its length. The whole record is consumed before its content is looked at.
    const bool ok = binaryLast && i == H.LineCount - 1 ? R.Binary(L[i]) : R.Line(L[i]);
    if (!ok) return false;
  }
  if (no == kLayoutRecord) {
    // Only a root document has one.
    if (Depth > 0 || L.size() != 1) return false;
    // The record is parsed even when no caller wants the layout, so malformed content refuses the
    // stream in either case. Its single line is read as hexadecimal whatever mode the header
    // gives.
    TQLLayoutInfo ignored;
    (Layout ? *Layout : ignored).LoadText(L[0]);
    return true;
  }
  if (no == kDocParamsRecord) {
    if (Depth > 0) return false;
    // Content added to a document keeps that document's parameters.
    if (Append) return true;
    TQLDocParameters* params = Data.GetDocParameters(true);
    if (params)
      for (const std::string& s : L) params->ReadProperyFromString(s, true);
    return true;
  }
  std::unique_ptr<TCustomQLItemInfo> item;
  std::string text;
  std::string last;  // hexadecimal or binary data of the last line
  std::unique_ptr<TQLWindowControl> control;
  if (no == qlsTable) {
    if (!TableStreaming().Read) return false;
    item = TableStreaming().Read(Data, L, H.Mode == kBinaryData);
    if (!item) return false;
  } else {
    item = NewItem(no);
    if (!item) return false;
  }
  item->ParaNo = H.ParaNo;
  if (H.ParaByName) {
    // A style the sheet does not have refuses the stream rather than guessing one.
    item->ParaNo = FindStyleByName(Data, H.ParaName, true);
    if (item->ParaNo < 0) return false;
  }
  item->ItemOptions = TQLItemOptions::FromBits(static_cast<uint64_t>(H.Options));
  item->Tag = H.Tag;
  size_t extrasFrom = 0, extrasTo = L.size();
  if (no == qlsTable) {
    // The table function has received the complete list of lines, property lines included, so
    // nothing is left for ReadExtras.
    extrasFrom = extrasTo;
  } else if (no >= 0) {
    if (L.empty() || !QLNativeUnhex(L[0], text)) return false;
    // Unicode text takes two bytes for a code unit, so an odd number of bytes means the text was
    // cut or damaged.
    if (item->ItemOptions.Has(qlioUnicode) && text.size() % 2 != 0) return false;
    extrasFrom = 1;
  } else if (no == qlsBreak) {
    auto& b = static_cast<TQLBreakItemInfo&>(*item);
    // A break without a tail is accepted and keeps the values it was created with; a tail that is
    // present must have its three numbers, with the style within the known range.
    if (!H.Tail.empty()) {
      std::string_view t(H.Tail);
      std::string c, st, w;
      int32_t ci = 0, si = 0, wi = 0;
      if (!TakeField(t, c) || !TakeField(t, st) || !TakeField(t, w) || !ToInt(c, ci) ||
          !ToInt(st, si) || !ToInt(w, wi) || si < 0 || si > qlbsDashed)
        return false;
      b.Color = static_cast<TColor>(ci);
      b.Style = static_cast<TQLBreakStyle>(si);
      b.LineWidth = wi;
    }
  } else if (no == qlsTab) {
    int32_t& textNo = static_cast<TQLTabItemInfo&>(*item).TextStyleNo;
    if (!H.Tail.empty() && H.Tail[0] == '"') {
      std::u16string name;
      if (!Unquote(H.Tail, name)) return false;
      textNo = FindStyleByName(Data, name, false);
      if (textNo < 0) return false;
    } else if (!H.Tail.empty() && !ToInt(H.Tail, textNo)) {
      return false;
    }
  } else if (no == qlsListMarker) {
    if (!static_cast<TQLMarkerItemInfo&>(*item).ReadQLFHeaderTail(H.Tail, Data.GetQLStyle()))
      return false;
  } else if (IsPicture(no)) {
    if (L.empty()) return false;
    int32_t valign = qlvaBaseline;
    if (!H.Tail.empty() && (!ToInt(H.Tail, valign) || valign < 0 || valign > qlvaRight))
      return false;
    static_cast<TQLGraphicItemInfo&>(*item).VAlign = static_cast<TQLVAlign>(valign);
    const std::u16string name = QLDecodePropertyValue(L[0], true);
    text = NameBytes(name);
    extrasFrom = 1;
    if (H.Mode == kNoData && Context.Events && Context.Events->PictureNeeded)
      static_cast<TQLGraphicItemInfo&>(*item).Image = Context.Events->PictureNeeded(name, H.Tag);
    if (H.Mode != kNoData) {
      if (L.size() < 3) return false;
      auto& p = static_cast<TQLGraphicItemInfo&>(*item);
      RegisterCodecGraphics();
      if (H.Mode == kBinaryData)
        last = L.back();
      else if (!QLNativeUnhex(L.back(), last))
        return false;
      p.Image = CreateGraphicByClassName(L[1]);
      if (!p.Image) {
        // The warning is given even when the load then fails, so the caller can learn the reason.
        // With IgnoreUnknownPicFmt set, the item keeps its place and shows the sheet's invalid
        // picture.
        AddWarning(Context, qlfwUnknownPicFmt);
        if (!Context.Events || !Context.Events->IgnoreUnknownPicFmt) return false;
        p.Image = InvalidPictureCopy(Data);
      } else {
        // Data the picture class cannot read is a picture lost, not a document lost: the
        // sheet's invalid picture takes its place and the reader is told.
        try {
          TMemoryStream data(std::vector<uint8_t>(last.begin(), last.end()));
          p.Image->LoadFromStream(data);
          // A class may read nothing without throwing. Data that was there but left the picture
          // empty is treated like unreadable data, whereas a picture stored with no data may stay
          // empty.
          if (!last.empty() && p.Image->Empty()) throw std::runtime_error("no picture");
        } catch (const std::exception&) {
          AddWarning(Context, qlfwInvalidPicture);
          p.Image = InvalidPictureCopy(Data);
        }
      }
      // Reached with no picture when a replacement was needed but the document has no sheet, or
      // the sheet no invalid picture; the stream is then refused.
      if (!p.Image) return false;
      extrasFrom = 2;
      extrasTo = L.size() - 1;
    }
  } else if (no == qlsComponent) {
    auto& c = static_cast<TQLControlItemInfo&>(*item);
    int32_t valign = qlvaBaseline;
    if (L.empty() ||
        (!H.Tail.empty() && (!ToInt(H.Tail, valign) || valign < 0 || valign > qlvaRight)))
      return false;
    c.VAlign = static_cast<TQLVAlign>(valign);
    const std::u16string name = QLDecodePropertyValue(L[0], true);
    text = NameBytes(name);
    extrasFrom = 1;
    if (H.Mode == kNoData) {
      if (Context.Events && Context.Events->ControlNeeded)
        control = Context.Events->ControlNeeded(name, H.Tag);
    } else {
      // The name, the class, the property lines and the control's stored properties.
      if (L.size() < 3) return false;
      if (H.Mode == kBinaryData)
        last = L.back();
      else if (!QLNativeUnhex(L.back(), last))
        return false;
      TQLControlReadOptions o;
      o.IgnoreUnknownProperties = Context.Events && Context.Events->IgnoreUnknownCtrlProperties;
      TMemoryStream data(std::vector<uint8_t>(last.begin(), last.end()));
      // The class named in the record is tried first, and the stored properties are read only if
      // it can be created. The object made for this test is dropped at once.
      if (QLCreateControlByClassName(L[1])) control = QLReadControlFromStream(data, o);
      // The data names a class as well; a control that does not match the one in the record is
      // discarded and treated as unknown.
      if (control && control->ClassName() != L[1]) control.reset();
      if (!control) {
        AddWarning(Context, qlfwUnknownCtrls);
        // When unknown controls are ignored, the item is still added with its name and properties,
        // but without a control.
        if (!Context.Events || !Context.Events->IgnoreUnknownCtrls) return false;
      }
      extrasFrom = 2;
      extrasTo = L.size() - 1;
    }
  } else if (IsImageListItem(no)) {
    auto& b = static_cast<TQLBulletItemInfo&>(*item);
    std::string_view t(H.Tail);
    std::string tag, index, hot;
    if (L.empty() || !TakeField(t, tag) || !TakeField(t, index) || !ToInt(tag, b.ImageListTag) ||
        !ToInt(index, b.ImageIndex) || b.ImageIndex < 0)
      return false;
    // A hotspot whose tail ends after two numbers uses the same image for its hot state. Fields
    // left over after the expected ones refuse the record.
    int32_t hotIndex = b.ImageIndex;
    if (no == qlsHotspot && TakeField(t, hot) && (!ToInt(hot, hotIndex) || hotIndex < 0))
      return false;
    if (!t.empty()) return false;
    if (Context.Events && Context.Events->ImageListNeeded)
      b.ImageList = Context.Events->ImageListNeeded(b.ImageListTag);
    // The indexes can be checked only when a list was supplied; without one they are kept as
    // stored.
    if (b.ImageList && (b.ImageIndex >= b.ImageList->Count() || hotIndex >= b.ImageList->Count())) {
      AddWarning(Context, qlfwConvLargeImageIdx);
      if (!Context.Events->ConvLargeImageIdxToZero) return false;
      // The two indexes are corrected separately: in a list of four images, index 6 becomes 0
      // while a hot index of 2 stays.
      if (b.ImageIndex >= b.ImageList->Count()) b.ImageIndex = 0;
      if (hotIndex >= b.ImageList->Count()) hotIndex = 0;
    }
    if (no == qlsHotspot) static_cast<TQLHotspotItemInfo&>(b).HotImageIndex = hotIndex;
    text = NameBytes(QLDecodePropertyValue(L[0], true));
    extrasFrom = 1;
  } else if (no == qlsSequence) {
    auto& s = static_cast<TQLSeqItemInfo&>(*item);
    int32_t type = 0;
    if (L.size() < 10 || !ToInt(L[1], type) || type < 0 || type > 0x7F ||
        !ToInt(L[3], s.StartFrom) || !ReadLabelLines(L, 4, s.TextStyleNo, &s) ||
        !QLNativeUnhex(L[8], text))
      return false;
    s.SeqName = QLDecodePropertyValue(L[0], true);
    s.NumberType = static_cast<TQLSeqType>(type);
    s.Reset = L[2] != "0";
    s.FormatString = QLDecodePropertyValue(L[9], true);
    extrasFrom = 10;
  } else if (no == qlsLabel || IsPageField(no)) {
    auto& l = static_cast<TQLLabelItemInfo&>(*item);
    if (L.size() < 6 || !ReadLabelLines(L, 1, l.TextStyleNo, &l) || !QLNativeUnhex(L[5], text))
      return false;
    l.Text = QLDecodePropertyValue(L[0], true);
    extrasFrom = 6;
  } else if (IsNote(no)) {
    auto& n = static_cast<TCustomQLNoteItemInfo&>(*item);
    // Seven fixed lines and the body make eight. Lines from 7 up to the last but one are
    // properties, and the last one is the body.
    if (L.size() < 8 || !ReadLabelLines(L, 0, n.TextStyleNo) || !ToInt(L[5], n.StartFrom) ||
        !QLNativeUnhex(L[6], text))
      return false;
    n.Reset = L[4] != "0";
    if (H.Mode == kBinaryData)
      last = L.back();
    else if (!QLNativeUnhex(L.back(), last))
      return false;
    extrasFrom = 7;
    extrasTo = L.size() - 1;
    // The parent is set before the body is read, so the nested calls already work on a document
    // attached to this one.
    n.Document->SetParent(&Data);
    // The root is depth 0, so a body at depth 16 is still read and one at 17 is refused, which
    // bounds the recursion. The body gets the same context, so its pictures and warnings go to the
    // same events.
    if (Depth + 1 > kMaxNesting || !LoadDocument(*n.Document, last, Depth + 1, Context))
      return false;
  } else if (no == qlsNoteReference) {
    auto& r = static_cast<TQLNoteReferenceItemInfo&>(*item);
    if (L.size() < 5 || !ReadLabelLines(L, 0, r.TextStyleNo) || !QLNativeUnhex(L[4], text))
      return false;
    extrasFrom = 5;
  } else {
    return false;
  }
  ReadExtras(*item, L, extrasFrom, extrasTo);
  // The control the application gave is the item's own, whatever the stored flags said.
  if (control) static_cast<TQLControlItemInfo&>(*item).SetControl(std::move(control));
  // The item is handed over last, when it is complete; a record refused earlier adds nothing to
  // the document. Ownership passes to Data.
  Data.AddItemAsIsR(text, std::move(item));
  return true;
}

bool LoadDocument(TCustomQLData& Data, std::string_view Bytes, int Depth,
                  const TLoadContext& Context, TQLLayoutInfo* Layout, bool Append) {
  // Marks the first new item when appending, so that a failure can remove the new items and leave
  // the ones that were there.
  const int32_t before = Append ? Data.ItemCount() : 0;
  if (!Append) Data.Clear();
  if (Layout) *Layout = TQLLayoutInfo();
  TReader r(Bytes);
  std::string line;
  while (!r.AtEnd()) {
    THeader h;
    // The order matters: the header is parsed only when a line was found, and the record is read
    // only with a valid header. Empty input never gets here and counts as an empty document.
    if (!r.Line(line) || !ParseHeader(line, h) || !LoadItem(Data, r, h, Depth, Context, Layout, Append)) {
      if (Append)
        Data.DeleteItems(before, Data.ItemCount() - before);
      else
        Data.Clear();
      return false;
    }
  }
  return true;
}

// Moves the items from From to the end of the list so that they start at Index, and relinks
// the checkpoints in the new item order.
void MoveTailTo(TCustomQLData& Data, int32_t From, int32_t Index) {
  if (Index >= From) return;
  TQLItemList& items = Data.Items();
  std::vector<TCustomQLItemInfo*> order;
  order.reserve(static_cast<size_t>(items.Count()));
  for (int32_t i = 0; i < items.Count(); ++i) order.push_back(items.GetItemObject(i));
  // With items A B C D E, From 3 and Index 1, the result is A D E B C. Both groups keep their
  // inner order.
  std::rotate(order.begin() + Index, order.begin() + From, order.end());
  for (int32_t i = 0; i < items.Count(); ++i) items.SetItemObject(i, order[static_cast<size_t>(i)]);
  // The new checkpoints were linked at the end, which no longer fits once their items have moved.
  // The chain is therefore built anew from the items in their final order.
  Data.FirstCP = Data.LastCP = nullptr;
  for (TCustomQLItemInfo* item : order) {
    TQLCPInfo* cp = item->Checkpoint;
    if (!cp) continue;
    cp->Prev = Data.LastCP;
    cp->Next = nullptr;
    if (Data.LastCP) Data.LastCP->Next = cp;
    if (!Data.FirstCP) Data.FirstCP = cp;
    Data.LastCP = cp;
  }
}

bool AddNative(TCustomQLData& Data, TStream& Stream, int32_t Index, int32_t& Added) {
  const int32_t before = Data.ItemCount();
  Added = 0;
  // Tested before the stream is read, so a wrong index leaves both the stream and the document
  // alone. An index equal to the item count is valid and means the end.
  if (Index < 0 || Index > before) return false;
  try {
    const std::string bytes = ReadStreamRest(Stream);
    // The context has no events, so a picture or control of an unknown class refuses the content
    // and no image lists are asked for.
    if (!LoadDocument(Data, bytes, 0, TLoadContext{}, nullptr, true)) return false;
  } catch (const std::exception&) {
    // LoadDocument cleans up when it returns false, but an exception passes it by, so the items
    // added so far are removed here.
    Data.DeleteItems(before, Data.ItemCount() - before);
    return false;
  }
  Added = Data.ItemCount() - before;
  MoveTailTo(Data, before, Index);
  return true;
}

}  // namespace

bool QLInsertNativeFromStream(TCustomQLData& Data, TStream& Stream, int32_t Index) {
  int32_t added = 0;
  if (!AddNative(Data, Stream, Index, added)) return false;
  if (added == 0) return true;
  // The inserted content is whole paragraphs: it starts one, and what followed it starts
  // the next.
  Data.GetItem(Index)->SetSameAsPrev(false);
  // Two items inserted at index 3 make items 3 and 5 paragraph starts. When the insertion is at
  // the end, nothing follows that would need it.
  if (Index + added < Data.ItemCount()) Data.GetItem(Index + added)->SetSameAsPrev(false);
  return true;
}

bool QLAppendNativeFromStream(TCustomQLData& Data, TStream& Stream, int32_t ParaNo) {
  const int32_t before = Data.ItemCount();
  TQLStyle* style = Data.GetQLStyle();
  // The style is checked before loading, so a number outside the sheet leaves the document
  // unchanged.
  if (ParaNo >= 0 && (!style || ParaNo >= style->ParaStyles().Count())) return false;
  int32_t added = 0;
  if (!AddNative(Data, Stream, before, added)) return false;
  if (added == 0) return true;
  // The first appended paragraph continues the last one (ParaNo -1 on a document that has
  // one) or starts a paragraph in ParaNo; either way its items take that paragraph style.
  TCustomQLItemInfo* first = Data.GetItem(before);
  int32_t para = ParaNo;
  if (ParaNo < 0 && before > 0) {
    para = Data.GetItem(before - 1)->ParaNo;
    first->SetSameAsPrev(true);
  } else {
    first->SetSameAsPrev(false);
  }
  // Only an empty document with a negative ParaNo can get here without a style from the caller or
  // a neighbour; the loaded items then keep the styles they were stored with.
  if (para < 0) return true;
  for (int32_t i = before; i < Data.ItemCount(); ++i) {
    TCustomQLItemInfo* item = Data.GetItem(i);
    // Only the first paragraph is restyled. Its own first item is left out of the test, since it
    // may be a paragraph start and would end the loop at once.
    if (i > before && item->ParaStart(false)) break;
    item->ParaNo = para;
  }
  return true;
}

namespace {}  // namespace

// Root and Layout are not covered by the option set and keep their defaults; a caller that wants
// other values sets them afterwards.
TQLNativeSaveOptions QLNativeSaveOptionsFor(TQLFOptions Options) {
  TQLNativeSaveOptions o;
  o.Binary = Options.Has(qlfoSaveBinary);
  o.UseStyleNames = Options.Has(qlfoUseStyleNames);
  o.SavePicturesBody = Options.Has(qlfoSavePicturesBody);
  o.SaveControlsBody = Options.Has(qlfoSaveControlsBody);
  return o;
}

// Changes just the four switches. Callbacks and the warning set already placed in Events stay as
// they are.
void QLNativeLoadOptionsFor(TQLFOptions Options, TQLNativeLoadEvents& Events) {
  Events.IgnoreUnknownPicFmt = Options.Has(qlfoIgnoreUnknownPicFmt);
  Events.IgnoreUnknownCtrls = Options.Has(qlfoIgnoreUnknownCtrls);
  Events.IgnoreUnknownCtrlProperties = Options.Has(qlfoIgnoreUnknownCtrlProperties);
  Events.ConvLargeImageIdxToZero = Options.Has(qlfoConvLargeImageIdxToZero);
}

void QLSetNativeTableStreaming(TQLNativeTableStreaming Streaming) {
  TableStreaming() = std::move(Streaming);
}

bool QLSaveNativeToStream(TCustomQLData& Data, TStream& Stream,
                          const TQLNativeSaveOptions& Options) {
  std::string out;
  try {
    // The document is built completely in memory first, so an item that cannot be stored leaves
    // the stream unwritten. Without Root, a layout given in the options is left out too.
    if (!SaveDocument(Data, out, Options, Options.Root)) return false;
    Stream.WriteString(out);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool QLLoadNativeFromStream(TCustomQLData& Data, TStream& Stream, TQLLayoutInfo* Layout,
                            const TQLNativeLoadEvents& Events) {
  try {
    const std::string bytes = ReadStreamRest(Stream);
    TLoadContext context;
    context.Events = &Events;
    if (LoadDocument(Data, bytes, 0, context, Layout)) return true;
  } catch (const std::exception&) {
    // An exception bypasses the clearing LoadDocument does on a false result, so it is done here;
    // a failed load ends with an empty document either way.
    Data.Clear();
  }
  // A layout record may have been read before a later record failed, so the caller's layout is
  // reset as well.
  if (Layout) *Layout = TQLLayoutInfo();
  return false;
}

namespace {

void WriteInt(std::string& Out, int32_t V) {
  // The shifts are done on the unsigned value, low byte first: 41 gives 29 00 00 00, and -1 gives
  // four bytes of FF.
  const auto u = static_cast<uint32_t>(V);
  for (int i = 0; i < 4; ++i) Out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

int32_t ReadInt(TStream& Stream) {
  uint8_t b[4];
  Stream.ReadBuffer(b, 4);
  // The bytes are widened to unsigned before shifting, because a top byte of 128 or more would not
  // fit a signed integer.
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                              uint32_t(b[3]) << 24);
}

}  // namespace

void TQLLayoutInfo::SaveToStream(TStream& Stream, bool IncludeSize, bool OnlyPageInfo) const {
  // The page part is written when either paragraph value is set. The two marker fields go along
  // with it but do not bring it about themselves.
  const bool page = FirstParaAborted != 0 || LastParaAborted != 0;
  // Six integers and one byte for the text direction make 25, and the four page values make 16, so
  // a full record has length 41. The size in front is then 49, as it also counts the kind and
  // length fields but not itself.
  const int32_t length = (OnlyPageInfo ? 0 : 25) + (page ? 16 : 0);
  std::string out;
  if (IncludeSize) WriteInt(out, length + 8);
  WriteInt(out, OnlyPageInfo ? 1 : 0);
  WriteInt(out, length);
  if (!OnlyPageInfo) {
    for (int32_t v : {LeftMargin, RightMargin, TopMargin, BottomMargin, MinTextWidth, MaxTextWidth})
      WriteInt(out, v);
    out += static_cast<char>(BiDiMode);
  }
  if (page)
    for (int32_t v : {FirstParaAborted, LastParaAborted, FirstMarkerListNo, FirstMarkerLevel})
      WriteInt(out, v);
  Stream.WriteString(out);
}

void TQLLayoutInfo::LoadFromStream(TStream& Stream, bool IncludeSize) {
  // The size is read only to get past it; the length field further on governs what is read.
  if (IncludeSize) ReadInt(Stream);
  const int32_t kind = ReadInt(Stream);
  int32_t length = ReadInt(Stream);
  if ((kind == 0 && length < 25) || length < 0) throw EQuilletError("Invalid QLF format");
  if (kind == 0) {
    for (int32_t* v :
         {&LeftMargin, &RightMargin, &TopMargin, &BottomMargin, &MinTextWidth, &MaxTextWidth})
      *v = ReadInt(Stream);
    uint8_t bidi = 0;
    Stream.ReadBuffer(&bidi, 1);
    // A direction beyond the known values reads as unspecified and does not refuse the layout.
    BiDiMode = bidi <= qlbdRightToLeft ? static_cast<TQLBiDiMode>(bidi) : qlbdUnspecified;
    length -= 25;
  }
  // At least 16 bytes must be left for the page part. Length 41 leaves 16 after the margins, so it
  // is read and nothing remains; with 45, four more bytes are skipped. When the part is absent,
  // its fields keep the values they had.
  if (length > 15) {
    for (int32_t* v : {&FirstParaAborted, &LastParaAborted, &FirstMarkerListNo, &FirstMarkerLevel})
      *v = ReadInt(Stream);
    length -= 16;
  }
  // Later versions may write more: skipped, within the stream.
  if (length > Stream.GetSize() - Stream.GetPosition()) throw EReadError("Stream read error");
  Stream.Seek(length, soCurrent);
  Loaded = true;
}

void TQLLayoutInfo::SaveTextToStream(TStream& Stream, bool OnlyPageInfo) const {
  TMemoryStream bytes;
  // The size is left out, since the line itself marks where the data ends; LoadBinary therefore
  // reads without one.
  SaveToStream(bytes, false, OnlyPageInfo);
  Stream.WriteString(QLNativeHex(bytes.DataString()) + kCRLF);
}

void TQLLayoutInfo::LoadText(const std::string& HexText) {
  std::string bytes;
  // LoadText has no result, so text that is not hexadecimal is reported by an exception, as
  // LoadFromStream does for a wrong length.
  if (!QLNativeUnhex(HexText, bytes)) throw EQuilletError("Invalid QLF format");
  LoadBinary(bytes);
}

void TQLLayoutInfo::LoadBinary(const std::string& Bytes) {
  TMemoryStream s(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  LoadFromStream(s, false);
}

}  // namespace vellumo::rtf

// Plain-text output of documents and the services shared by the document writers.
#include "richtext/model/writers/QLTextWriter.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "platform/codecs/JPEGImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/routines/QLSymbols.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

// Folds just the ASCII letters A to Z, in byte and UTF-16 strings alike. Both strings must also
// end together: "SYMBOL" matches "Symbol", while "Symbol2" does not.
template <class S>
bool SameIgnoringCase(const S& A, const char* B) {
  size_t i = 0;
  for (; i < A.size() && B[i]; ++i) {
    char16_t a = static_cast<char16_t>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<char16_t>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return i == A.size() && !B[i];
}

// Returns null without a style sheet or when StyleNo lies outside its text styles. Callers then
// take the text as visible and set in an ordinary font.
const TCustomQLFontInfo* TextStyleOf(TCustomQLData& Data, int32_t StyleNo) {
  TQLStyle* sheet = Data.GetQLStyle();
  if (!sheet || StyleNo < 0 || StyleNo >= sheet->TextStyles().Count()) return nullptr;
  return &sheet->TextStyles()[StyleNo];
}

// Text that is not a text item's (ASCII in practice) in the output encoding.
std::string NonTextToOutput(const std::string& S, bool Unicode, uint32_t DefCodePage) {
  return Unicode ? QLAnsiToRawUnicode(DefCodePage, S) : S;
}

// Gathers output and passes it to the stream in blocks of at least 64 KB. There is no flush on
// destruction, so the owner has to call Flush(true) at the end, and also before anything else
// writes to the same stream.
class TTextOut {
 public:
  TTextOut(TStream& Stream, bool Unicode) : FStream(Stream), FUnicode(Unicode) {}
  void Bytes(const std::string& S) {
    FBuf += S;
    Flush(false);
  }
  // The length 4 is needed because the UTF-16 form contains zero bytes; built from the bare
  // literal, the string would stop after the first character.
  void LineEnd() { Bytes(FUnicode ? std::string("\r\0\n\0", 4) : std::string("\r\n")); }
  void Flush(bool All) {
    if (FBuf.empty() || (!All && FBuf.size() < 65536)) return;
    FStream.WriteString(FBuf);
    FBuf.clear();
  }

 private:
  TStream& FStream;
  bool FUnicode;
  std::string FBuf;
};

// The marker's own text: its display string with the Symbol bullets and arrows spelt out,
// the Unicode bullet, or "*" for pictures; one space after it.
std::u16string MarkerText(TCustomQLData& Data, TQLMarkerItemInfo& Marker) {
  TQLStyle* sheet = Data.GetQLStyle();
  TQLListLevel* level = sheet ? Marker.GetLevelInfo(*sheet) : nullptr;
  if (!level) return {};
  switch (level->ListType) {
    case qllstPicture:
    case qllstImageList:
    case qllstImageListCounter:
      return u"* ";
    case qllstUnicodeBullet:
      return level->FormatStringW + u" ";
    default:
      break;
  }
  const TQLMarkerFont* font = level->FontOrNull();
  if (!font || !SameIgnoringCase(font->GetName(), "Symbol")) return Marker.DisplayString + u" ";
  std::u16string out;
  for (char16_t c : Marker.DisplayString) {
    // Symbol characters may be stored in the private range F000 to F0FF, so they are folded down
    // before the lookup: U+F0B7 becomes 183 and is written as "*". Characters with no case here
    // are appended in their stored form, not the folded one.
    const char16_t code = c >= 0xF000 && c <= 0xF0FF ? static_cast<char16_t>(c - 0xF000) : c;
    switch (code) {
      case 167:
      case 168:
      case 169:
      case 170:
      case 183:
      case 215:
      case 224:
        out += u'*';
        break;
      case 219:
        out += u"<=>";
        break;
      case 220:
        out += u"<=";
        break;
      case 222:
        out += u"=>";
        break;
      case 171:
        out += u"<->";
        break;
      case 172:
        out += u"<-";
        break;
      case 174:
        out += u"->";
        break;
      default:
        out += c;
    }
  }
  return out + u" ";
}

}  // namespace

// A selection wins over everything else. Otherwise the saving-page state is read from the root
// document, so nested data such as a cell or note body gets the same answer as the document around
// it.
TQLFSaveScope QLGetSaveScope(TCustomQLData& Data, bool SelectionOnly) {
  if (SelectionOnly) return qlfss_Selection;
  TCustomQLData* root = Data.GetAbsoluteRootData();
  return root && root->State.Has(qlstSavingPage) ? qlfss_FullInPage : qlfss_Full;
}

// Offsets in a text item count from 1 and the end is exclusive, so "abc" spans 1 to 4. A non-text
// item spans 0 to 1. An empty document returns the range as default-constructed.
TQLTextSaveRange QLFullTextRange(TCustomQLData& Data) {
  TQLTextSaveRange r;
  const int32_t n = Data.ItemCount();
  if (n == 0) return r;
  auto endOffs = [&](int32_t i) {
    const TCustomQLItemInfo* item = Data.GetItem(i);
    return item->StyleNo >= 0
               ? QLItemTextLength(item->ItemText, item->ItemOptions.Has(qlioUnicode)) + 1
               : 1;
  };
  r.StartItemNo = 0;
  r.StartOffs = Data.GetItem(0)->StyleNo >= 0 ? 1 : 0;
  r.EndItemNo = n - 1;
  r.EndOffs = endOffs(n - 1);
  return r;
}

// Text is hidden through its style, other items through their own flag. A marker without that flag
// depends on the items after it, up to the next one that starts a new line, so a marker with
// nothing after it counts as hidden.
bool QLIsItemHidden(TCustomQLData& Data, int32_t ItemNo) {
  TCustomQLItemInfo* item = Data.GetItem(ItemNo);
  if (item->StyleNo >= 0) {
    const TCustomQLFontInfo* style = TextStyleOf(Data, Data.GetActualStyle(*item));
    return style && style->Options.Has(qlteoHidden);
  }
  const auto* nonText = dynamic_cast<const TQLNonTextItemInfo*>(item);
  if (nonText && nonText->Hidden) return true;
  if (item->StyleNo != qlsListMarker) return false;
  // A marker shows only when a visible item continues its line.
  for (int32_t i = ItemNo + 1; i < Data.ItemCount() && Data.GetItem(i)->GetSameAsPrev(); ++i)
    if (!QLIsItemHidden(Data, i)) return false;
  return true;
}

// Returns bytes already in the output encoding, so the caller appends them without further
// conversion. Note bodies go back through QLSaveTextRangeToStream, which calls this method again
// for the non-text items inside them.
std::string QLNonTextItemAsText(TCustomQLData& Data, int32_t ItemNo, int32_t LineWidth,
                                bool Unicode, uint32_t CodePage) {
  TCustomQLItemInfo* item = Data.GetItem(ItemNo);
  const uint32_t defCP = Data.GetDefaultCodePage();
  switch (item->StyleNo) {
    case qlsTab:
      return NonTextToOutput("\t", Unicode, defCP);
    case qlsBreak: {
      const auto* line = static_cast<const TQLBreakItemInfo*>(item);
      // A width below 1 still yields one character, so a break stays visible when lines have no
      // set width, as inside notes, which are saved with LineWidth 0.
      return NonTextToOutput(std::string(static_cast<size_t>(LineWidth < 1 ? 1 : LineWidth),
                                         line->LineWidth < 2 ? '-' : '='),
                             Unicode, defCP);
    }
    case qlsListMarker: {
      const std::u16string text = MarkerText(Data, *static_cast<TQLMarkerItemInfo*>(item));
      if (Unicode) return QLUnicodeStringToRaw(text);
      // A character the code page lacks reads as "*" rather than "?".
      std::string out = WideToMultiByte(CodePage, text);
      // Byte i corresponds to character i only if the lengths agree; a multi-byte code page can
      // make the output longer, and then nothing is replaced. A question mark that was in the
      // marker itself is kept.
      if (out.size() == text.size())
        for (size_t i = 0; i < out.size(); ++i)
          if (out[i] == '?' && text[i] != u'?') out[i] = '*';
      return out;
    }
    case qlsComponent: {
      // What the application gives for the control as text.
      const auto* control = static_cast<const TQLControlItemInfo*>(item);
      if (!control->Control) return {};
      const std::u16string text = control->Control->SaveToFormat(qlcsfText);
      return Unicode ? QLUnicodeStringToRaw(text) : WideToMultiByte(CodePage, text);
    }
    default:
      break;
  }
  auto encode = [&](const std::u16string& Text) {
    return Unicode ? QLUnicodeStringToRaw(Text) : WideToMultiByte(CodePage, Text);
  };
  // Footnotes, side notes and text boxes write their body in brackets after a blank; an
  // endnote writes its number in brackets (its body follows the document's text).
  if (auto* note = dynamic_cast<TCustomQLNoteItemInfo*>(item)) {
    // An endnote is a note item too, so it has to be picked out before the general branch, which
    // would write its body here in the middle of the text.
    if (item->StyleNo == qlsEndnote) {
      std::u16string number;
      int32_t style = 0;
      QLGetLabelText(*item, Data.GetQLStyle(), false, number, style);
      return encode(u"[" + number + u"]");
    }
    std::string body;
    if (note->Document && note->Document->ItemCount() > 0) {
      TMemoryStream stream;
      TQLTextSaveOptions options;
      options.LineWidth = 0;
      options.Unicode = Unicode;
      options.CodePage = CodePage;
      // With Root off, the nested save neither reports progress nor appends an endnote section of
      // its own.
      options.Root = false;
      QLSaveTextRangeToStream(*note->Document, stream, QLFullTextRange(*note->Document), options);
      body.assign(stream.Bytes().begin(), stream.Bytes().end());
    }
    // The body came back from the nested save already encoded; only the brackets still need it.
    return encode(u" [") + body + encode(u"]");
  }
  // Sequences, page fields and note references: the text they show.
  std::u16string text;
  int32_t style = 0;
  if (QLGetLabelText(*item, Data.GetQLStyle(), false, text, style)) return encode(text);
  return {};
}

// Writes the items of Range in order and puts a line end before each one that starts a new
// paragraph. An empty or out-of-bounds range writes nothing and counts as success. False means
// that an exception was caught here or that saving an endnote body failed.
bool QLSaveTextRangeToStream(TCustomQLData& Data, TStream& Stream, const TQLTextSaveRange& Range,
                             const TQLTextSaveOptions& Options) {
  // Code page 0 stands for the document's default. It is resolved once so that items, markers and
  // endnotes all use the same one.
  const uint32_t codePage = Options.CodePage ? Options.CodePage : Data.GetDefaultCodePage();
  const bool unicode = Options.Unicode;
  const int32_t first = Range.StartItemNo, last = Range.EndItemNo;
  if (first < 0 || last < first || last >= Data.ItemCount()) return true;
  int progress = 0;
  bool result = true;
  const bool reporting =
      Options.Root && Data.SaveProgressInit(progress, last - first, qlloTextWrite);
  TTextOut out(Stream, unicode);

  // The text of one item, cut to [From, To).
  auto itemText = [&](int32_t ItemNo, int32_t From, int32_t To) -> std::string {
    // The application's callback is asked first, so the text it supplies replaces the item's own
    // even where the item is hidden.
    if (Options.SaveItemText) {
      std::string own;
      if (Options.SaveItemText(Options.Path, Data, ItemNo, unicode, own)) return own;
    }
    TCustomQLItemInfo* item = Data.GetItem(ItemNo);
    if (item->StyleNo < 0) {
      // A non-text item counts as a whole or not at all: a selection that ends at its offset 0
      // leaves it out.
      if (From >= To) return {};
      if (Options.TextOnly &&
          (QLIsItemHidden(Data, ItemNo) || !item->GetBoolValue(qlbpAlwaysInText)))
        return {};
      return QLNonTextItemAsText(Data, ItemNo, Options.LineWidth, unicode, codePage);
    }
    const int32_t styleNo = Data.GetActualStyle(*item);
    const TCustomQLFontInfo* style = TextStyleOf(Data, styleNo);
    if (Options.TextOnly && style && style->Options.Has(qlteoHidden)) return {};
    const bool itemUnicode = item->ItemOptions.Has(qlioUnicode);
    // The third argument is a character count: From 2 and To 4 copy two characters, the second and
    // the third.
    const std::string raw = QLCopyItemText(item->ItemText, From, To - From, itemUnicode);
    const bool symbol = style && SameIgnoringCase(style->FontName, "Symbol");
    const bool wingdings = style && SameIgnoringCase(style->FontName, "Wingdings");
    // Four cases follow from the item's encoding and the output's. Symbol and Wingdings codes are
    // mapped to real Unicode characters for Unicode output only. Bytes going to byte output are
    // passed through unchanged, and other bytes are decoded with the code page of their style, not
    // that of the output.
    if (itemUnicode) {
      if (!unicode) return QLRawUnicodeToAnsi(codePage, raw);
      if (symbol) return QLSymbolRawToUnicodeRaw(raw);
      if (wingdings) return QLWingdingsRawToUnicodeRaw(raw);
      return raw;
    }
    if (!unicode) return raw;
    if (symbol) return QLSymbolBytesToRaw(raw);
    if (wingdings) return QLWingdingsBytesToRaw(raw);
    return QLAnsiToRawUnicode(Data.GetStyleCodePage(styleNo), raw);
  };
  auto itemEnd = [&](int32_t ItemNo) {
    const TCustomQLItemInfo* item = Data.GetItem(ItemNo);
    return item->StyleNo >= 0
               ? QLItemTextLength(item->ItemText, item->ItemOptions.Has(qlioUnicode)) + 1
               : 1;
  };

  try {
    // FF FE is the byte order mark of little-endian UTF-16 and has to come before any text.
    if (unicode && Options.UnicodeWriteSignature) out.Bytes("\xFF\xFE");
    if (Options.SelectionOnly) {
      // A selection that starts inside a list paragraph begins with the marker's text.
      int32_t lineStart = first;
      while (lineStart > 0 && Data.GetItem(lineStart)->GetSameAsPrev()) --lineStart;
      // When the selection starts at the marker itself, the item loop writes it, so it is added
      // here only for a later start; otherwise it would appear twice.
      if (lineStart != first && Data.GetItem(lineStart)->StyleNo == qlsListMarker)
        out.Bytes(QLNonTextItemAsText(Data, lineStart, Options.LineWidth, unicode, codePage));
    }
    if (first == last) {
      out.Bytes(itemText(first, Range.StartOffs, Range.EndOffs));
    } else {
      out.Bytes(itemText(first, Range.StartOffs, itemEnd(first)));
      for (int32_t i = first + 1; i <= last; ++i) {
        // Line ends come before paragraphs rather than after them, so the last paragraph gets
        // none. In text-only output a hidden item that starts a paragraph adds no line end, which
        // avoids blank lines where hidden text was left out.
        if (!Data.GetItem(i)->GetSameAsPrev() && !(Options.TextOnly && QLIsItemHidden(Data, i)))
          out.LineEnd();
        const TCustomQLItemInfo* item = Data.GetItem(i);
        const int32_t from = item->StyleNo >= 0 ? 1 : 0;
        out.Bytes(itemText(i, from, i == last ? Range.EndOffs : itemEnd(i)));
        if (reporting) Data.SaveProgressRun(progress, i - first, last - first, qlloTextWrite);
      }
    }
    // Left out for selections, text-only output and nested saves, so a note body never starts a
    // second endnote section.
    if (!Options.SelectionOnly && !Options.TextOnly && Options.Root) {
      // Endnotes follow the body, under a rule of a third of the line width.
      std::vector<TCustomQLData*> notes;
      for (int32_t i = 0; i < Data.ItemCount(); ++i)
        if (Data.GetItem(i)->StyleNo == qlsEndnote)
          if (TCustomQLData* body = Data.GetItem(i)->GetSubQLData(nullptr)) notes.push_back(body);
      if (!notes.empty()) {
        out.LineEnd();
        // A line width of 80 gives 26 dashes. Below 3 the rule is dropped, but the line ends on
        // both sides stay and leave an empty line.
        if (Options.LineWidth >= 3)
          out.Bytes(NonTextToOutput(std::string(static_cast<size_t>(Options.LineWidth / 3), '-'),
                                    unicode, Data.GetDefaultCodePage()));
        out.LineEnd();
        // The bodies share the stream with the main text, so a second signature must not appear in
        // the middle of it.
        TQLTextSaveOptions noteOptions = Options;
        noteOptions.LineWidth = 0;
        noteOptions.UnicodeWriteSignature = false;
        noteOptions.Root = false;
        noteOptions.CodePage = codePage;
        for (size_t n = 0; n < notes.size(); ++n) {
          if (n > 0) out.LineEnd();
          // The nested call writes to the stream through a buffer of its own. Bytes still held
          // here would otherwise land after the note they belong before.
          out.Flush(true);
          if (!QLSaveTextRangeToStream(*notes[n], Stream, QLFullTextRange(*notes[n]), noteOptions))
            result = false;
        }
      }
    }
    // The last flush stays inside the try block, so a failure while writing the remaining bytes is
    // also reported as false.
    out.Flush(true);
  } catch (const std::exception&) {
    result = false;
  }
  // Runs after a caught failure too, so each progress display that was started is also ended.
  if (reporting) Data.SaveProgressDone(qlloTextWrite);
  return result;
}

bool QLSaveTextToStream(TCustomQLData& Data, TStream& Stream, const TQLTextSaveOptions& Options) {
  TQLTextSaveRange range = QLFullTextRange(Data);
  return QLSaveTextRangeToStream(Data, Stream, range, Options);
}

bool QLSaveText(TCustomQLData& Data, const std::string& FileName, int32_t LineWidth, bool Unicode,
                uint32_t CodePage) {
  try {
    TFileStream file(FileName, fmCreate);
    TQLTextSaveOptions options;
    const size_t slash = FileName.rfind('/');
    // The folder keeps its final slash: "/docs/a.txt" gives "/docs/", and a bare file name gives
    // an empty path.
    options.Path = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    options.LineWidth = LineWidth;
    options.Unicode = Unicode;
    options.UnicodeWriteSignature = Unicode;
    options.CodePage = CodePage;
    return QLSaveTextToStream(Data, file, options);
  } catch (const std::exception&) {
    return false;
  }
}

// A "#" separates the anchor only if the part since the previous "#" contains a dot, which lets
// file names contain "#" themselves. "a#b.htm#c" becomes "a#b.htm" with anchor "c", "#top" becomes
// an empty target with anchor "top", and "page#x" stays whole.
void QLSplitLinkTarget(std::u16string& Target, std::u16string& Anchor) {
  Anchor.clear();
  if (!Target.empty() && Target[0] == u'#') {
    Anchor = Target.substr(1);
    Target.clear();
    return;
  }
  size_t partStart = 0;
  for (size_t i = 0; i < Target.size(); ++i) {
    if (Target[i] != u'#') continue;
    if (Target.find(u'.', partStart) < i) {
      Anchor = Target.substr(i + 1);
      Target.resize(i);
      return;
    }
    partStart = i + 1;
  }
}

// Finds a name without creating the file. ImgSaveNo is raised before each try and keeps the number
// used, so the next call goes on from there: with path "/out", prefix "img", extension ".jpg" and
// counter 0, the first candidate is "/out/img1.jpg".
std::string QLGetNextFileName(const std::string& Prefix, const std::string& Path,
                              const std::string& Ext, int32_t& ImgSaveNo, bool OverrideFiles) {
  std::string base = Prefix;
  // A prefix that starts with "/" or contains ":" is taken as a full path, and Path is then
  // ignored.
  if (Prefix.empty() || (Prefix[0] != '/' && Prefix.find(':') == std::string::npos)) {
    base = Path;
    if (!base.empty() && base.back() != '/') base += '/';
    base += Prefix;
  }
  for (;;) {
    ++ImgSaveNo;
    std::string name = base + std::to_string(ImgSaveNo) + Ext;
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return name;
    // A file with no write permission for anyone is passed over even when overriding is allowed.
    const bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (OverrideFiles && !readOnly) return name;
  }
}

// Returns the location to write into the document, not the path on disk: the folder part of Prefix
// plus the chosen file name. With path "/out/" and prefix "images/pic", the file
// "/out/images/pic1.jpg" is returned as "images/pic1.jpg".
std::string QLSavePicture(TQLSaveFormat Format, TGraphic& Graphic, const std::string& Prefix,
                          const std::string& Path, int32_t& ImgSaveNo, bool OverrideFiles,
                          TColor BackColor) {
  const std::string cls = Graphic.ClassName();
  // For HTML, PNG and JPEG pictures are saved in their own format, which spares them a second
  // compression and keeps PNG transparency. Other pictures are drawn onto a bitmap first.
  const bool direct = Format == qlsfHTML && (cls == "TPngImage" || cls == "TJPEGImage");
  std::string ext = Format == qlsfHTML ? ".jpg" : ".bmp";
  if (direct) ext = cls == "TPngImage" ? ".png" : ".jpg";
  const std::string name = QLGetNextFileName(Prefix, Path, ext, ImgSaveNo, OverrideFiles);
  std::string location = Prefix.substr(0, Prefix.find_last_of('/') + 1);
  location += name.substr(name.find_last_of('/') + 1);
  if (direct) {
    Graphic.SaveToFile(name);
    return location;
  }
  TBitmap picture;
  Graphic.AssignTo(picture);
  const TColor back = BackColor == clNone ? clWhite : BackColor;
  // The channel order is that of the pixels, blue first, while a TColor holds red in its low byte.
  if (Graphic.GetTransparent() && picture.GetPixelFormat() == pf32bit) {
    // A transparent picture comes with straight alpha: blend it over the background here,
    // as a plain copy would keep the colour of its clear pixels.
    const int bg[3] = {int((back >> 16) & 0xFF), int((back >> 8) & 0xFF), int(back & 0xFF)};
    for (int y = 0; y < picture.GetHeight(); ++y) {
      uint8_t* row = picture.ScanLine(y);
      for (int x = 0; x < picture.GetWidth(); ++x) {
        uint8_t* px = row + 4 * x;
        const int a = px[3];
        // Adding 127 rounds the division to the nearest value. Alpha 0 gives the background and
        // alpha 255 the pixel itself; a black pixel with alpha 128 over white gives (0 + 255 * 127
        // + 127) / 255 = 127.
        for (int i = 0; i < 3; ++i) px[i] = uint8_t((px[i] * a + bg[i] * (255 - a) + 127) / 255);
        // The colour is now final, so the pixel is made opaque and cannot be blended again when
        // drawn below.
        px[3] = 255;
      }
    }
  }
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(picture.GetWidth(), picture.GetHeight());
  TCanvas& c = bitmap.Canvas();
  c.Brush().SetColor(back);
  c.Brush().SetStyle(bsSolid);
  c.FillRect(TRect{0, 0, bitmap.GetWidth(), bitmap.GetHeight()});
  c.Draw(0, 0, picture);
  if (Format == qlsfHTML) {
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.SaveToFile(name);
  } else {
    bitmap.SaveToFile(name);
  }
  return location;
}

// A style with none of the code options suits every format. With exactly one, it suits that format
// alone; with two or more, it suits none, even if Option is among them.
bool QLIsTextStyleForFormat(const TCustomQLFontInfo& Style, TQLTextOption Option) {
  static constexpr TQLTextOption kCode[] = {qlteoHTMLCode, qlteoRTFCode, qlteoDocXCode,
                                            qlteoDocXInRunCode};
  int count = 0;
  bool hasOption = false;
  for (TQLTextOption o : kCode)
    if (Style.Options.Has(o)) {
      ++count;
      hasOption = hasOption || o == Option;
    }
  return count == 0 || (count == 1 && hasOption);
}

std::string QLStringToOutputBytes(const std::u16string& S, bool UTF8, uint32_t CodePage) {
  return UTF8 ? WideToUtf8(S) : WideToMultiByte(CodePage ? CodePage : CP_ACP, S);
}

// Meant for text items: the style number is checked against the upper end of the list but not for
// being negative. Text counts as a link only when its style is a jump style and the item has a
// tag.
TQLTextItemRun QLGetTextItemRun(TCustomQLData& Data, TCustomQLItemInfo& Item,
                                const TQLStyle& Sheet) {
  TQLTextItemRun run;
  run.StyleNo = Data.GetActualStyle(Item);
  run.Text = QLItemTextToUnicodeString(Item.ItemText, Item.ItemOptions.Has(qlioUnicode),
                                       Data.GetStyleCodePage(run.StyleNo));
  run.Jump = run.StyleNo < Sheet.TextStyles().Count() && Sheet.TextStyles()[run.StyleNo].Jump &&
             !Item.Tag.empty();
  return run;
}

// PNG and JPEG data is stored unchanged and everything else becomes a bitmap. Ext is returned
// without a dot, and as "jpeg", unlike the ".jpg" that QLSavePicture uses.
std::string QLGraphicFileData(TGraphic& Graphic, std::string& Ext) {
  TMemoryStream data;
  const std::string cls = Graphic.ClassName();
  if (cls == "TPngImage" || cls == "TJPEGImage") {
    Graphic.SaveToStream(data);
    Ext = cls == "TPngImage" ? "png" : "jpeg";
  } else {
    TBitmap bitmap;
    Graphic.AssignTo(bitmap);
    bitmap.SaveToStream(data);
    Ext = "bmp";
  }
  return data.DataString();
}

}  // namespace vellumo::rtf

// HTML output of whole documents.
#include "richtext/model/writers/QLDocHTMLWriter.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLCSSExport.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLStyleWriters.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

namespace {

std::string Base64(const std::string& In) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((In.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < In.size(); i += 3) {
    const uint32_t v = (uint8_t(In[i]) << 16) | (uint8_t(In[i + 1]) << 8) | uint8_t(In[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < In.size()) {
    const bool two = i + 1 < In.size();
    const uint32_t v = (uint8_t(In[i]) << 16) | (two ? uint8_t(In[i + 1]) << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += two ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

struct THTMLNotes {
  std::string Text;  // the notes' blocks, written after the body
  int32_t Next = 1;
};

// Where pictures go when they are written as files, and the image-list images already
// written (one file for each list, index and background).
struct THTMLImageFiles {
  std::string Prefix, Path;
  bool OverrideFiles = false;
  int32_t SaveNo = 0;
  struct TBullet {
    const TImageList* List;
    int32_t Index;
    TColor BackColor;
    std::string FileName;
  };
  std::vector<TBullet> Bullets;
};

// The list elements open around the paragraphs being written: a paragraph that begins with a
// list marker is a list item, and the elements of its list are closed and opened from the
// previous marker's level to its own; any other block closes them all. A list item stays open
// until the next item of its level or above, so that a deeper list nests inside it.
class THTMLListTags {
 public:
  THTMLListTags(TQLStyle& Sheet, const TQLHTMLListCSSList& Classes)
      : FSheet(Sheet), FClasses(Classes) {}

  // Closes every open element (or those deeper than Depth levels).
  std::string Close(size_t Depth = 0) {
    std::string out;
    while (FOpen.size() > Depth) {
      if (FOpen.back().ItemOpen) out += "</li>";
      TMemoryStream s;
      QLListLevelHTMLCloseTag(*FOpen.back().Level, s);
      out += s.DataString() + "\r\n";
      FOpen.pop_back();
    }
    if (FOpen.empty()) FListNo = -1;
    return out;
  }

  // The tags before the list item of Marker (whose level is known), and its opening tag with
  // the item's CSS.
  std::string Open(const TQLMarkerItemInfo& Marker, const std::string& ItemCSS) {
    std::string out;
    if (FListNo != Marker.ListNo) out += Close();
    const size_t depth =
        static_cast<size_t>(std::clamp(Marker.Level, 0, kQLMaxMarkerLevels - 1)) + 1;
    out += Close(depth);
    FListNo = Marker.ListNo;
    if (FOpen.size() == depth && FOpen.back().ItemOpen) {
      out += "</li>\r\n";
      FOpen.back().ItemOpen = false;
    }
    const TQLListInfo* list = FListNo >= 0 && FListNo < FSheet.ListStyles().Count()
                                  ? &FSheet.ListStyles()[FListNo]
                                  : nullptr;
    while (FOpen.size() < depth) {
      // A level skipped over gets an unmarked item of its own to hold the deeper list.
      if (!FOpen.empty() && !FOpen.back().ItemOpen) {
        out += "<li style=\"list-style-type: none\">";
        FOpen.back().ItemOpen = true;
        ++FOpen.back().Next;
      }
      const int32_t levelNo = static_cast<int32_t>(FOpen.size());
      TQLListLevel* level = Marker.GetLevelInfoForLevel(FSheet, levelNo);
      if (!level) level = Marker.GetLevelInfo(FSheet);
      TMemoryStream s;
      QLListLevelHTMLOpenTag(*level, list ? QLListPrevLeftIndent(*list, levelNo) : 0, s, true,
                             FSheet, TQLSaveOptions{qlsoUTF8}, &FClasses);
      out += s.DataString();
      FOpen.push_back({level, false, 1});
    }
    TOpenLevel& top = FOpen.back();
    out += "<li";
    // A numbered item that does not follow on from the one before (a list resumed after other
    // paragraphs, or one that starts elsewhere than 1) says its number.
    if (top.Level->HasNumbering() && Marker.Counter != top.Next)
      out += " value=\"" + std::to_string(Marker.Counter) + "\"";
    if (!ItemCSS.empty()) out += " style=\"" + ItemCSS + "\"";
    out += ">";
    top.ItemOpen = true;
    top.Next = Marker.Counter + 1;
    return out;
  }

 private:
  struct TOpenLevel {
    TQLListLevel* Level;
    bool ItemOpen;
    int32_t Next;  // the number a browser gives the next item of this element
  };
  TQLStyle& FSheet;
  const TQLHTMLListCSSList& FClasses;
  std::vector<TOpenLevel> FOpen;
  int32_t FListNo = -1;
};

class THTMLBodyWriter {
 public:
  THTMLBodyWriter(TQLStyle& Sheet, THTMLNotes& Notes, THTMLImageFiles& Images,
                  const TQLHTMLListCSSList& ListClasses)
      : FSheet(Sheet), FNotes(Notes), FImages(Images), FListClasses(ListClasses) {}

  // Inside a note's body: what a note reference shows.
  std::string NoteMark;
  // Inside a note's body that holds its own mark as text: the item whose text starts with the
  // mark and the mark's length. The mark's link written before the item stands in its place.
  int32_t MarkItem = -1;
  int32_t MarkLength = 0;
  // The document whose checkpoints are anchored, with the anchors' prefix (none when empty).
  TCustomQLData* CPDocument = nullptr;
  std::string CPPrefix;
  // Lines and pictures with HTML attributes instead of CSS, and border=0 on pictures
  // without a border (in that mode).
  bool Plain = false;
  bool NoBorders = false;

  // Sets MarkItem and MarkLength when the first text of Body's first paragraph (after empty
  // items) starts with Mark.
  void FindOwnMark(TCustomQLData& Body, const std::u16string& Mark) {
    MarkItem = -1;
    MarkLength = 0;
    if (Mark.empty()) return;
    for (int32_t i = 0; i < Body.ItemCount(); ++i) {
      TCustomQLItemInfo* item = Body.GetItem(i);
      if (i > 0 && !item->GetSameAsPrev()) return;
      if (item->StyleNo < 0) {
        if (item->StyleNo == qlsListMarker) continue;
        return;
      }
      const std::u16string text = QLGetTextItemRun(Body, *item, FSheet).Text;
      if (text.empty()) continue;
      if (text.compare(0, Mark.size(), Mark) == 0) {
        MarkItem = i;
        MarkLength = int32_t(Mark.size());
      }
      return;
    }
  }

  // The blocks of Data: paragraphs, lines and tables. FirstRun goes at the start of the
  // first paragraph (a note's own mark).
  std::string WriteDocument(TCustomQLData& Data, const std::string& FirstRun) {
    std::string out;
    bool open = false, first = true, empty = true, listItem = false;
    THTMLListTags lists(FSheet, FListClasses);
    // A list item is closed by the next one or by the end of its list.
    auto close = [&]() {
      if (open && !listItem) out += (empty ? "&nbsp;" : "") + std::string("</p>\r\n");
      open = false;
    };
    const bool anchors = &Data == CPDocument && !CPPrefix.empty();
    int32_t cpNo = 0;
    // The checkpoints are chained in item order: a running number is the document's own.
    auto anchor = [&]() {
      return "<a id=\"" + QLXMLAttrTextToUTF8(Utf8ToWide(CPPrefix + std::to_string(cpNo++))) +
             "\"></a>";
    };
    for (int32_t i = 0; i < Data.ItemCount(); ++i) {
      TCustomQLItemInfo* item = Data.GetItem(i);
      const std::string cp = anchors && item->Checkpoint ? anchor() : std::string();
      if (item->StyleNo == qlsBreak || item->StyleNo == qlsTable) {
        close();
        out += lists.Close();
        out += cp;
        out += item->StyleNo == qlsBreak ? HorizontalLine(Data, i) + "\r\n"
                                         : Table(*static_cast<TQLTableItemInfo*>(item));
        continue;
      }
      if (!open || !item->GetSameAsPrev()) {
        if (open && item->GetBR()) {
          out += "<br>";
        } else {
          close();
          const auto* marker = item->StyleNo == qlsListMarker
                                   ? static_cast<const TQLMarkerItemInfo*>(item)
                                   : nullptr;
          TQLListLevel* level = marker ? marker->GetLevelInfo(FSheet) : nullptr;
          listItem = level != nullptr;
          if (listItem) {
            out += lists.Open(*marker, ItemCSS(Data, i, *level));
          } else {
            out += lists.Close();
            out += "<p";
            if (item->ParaNo >= 0 && item->ParaNo < FSheet.ParaStyles().Count())
              out += " class=\"qlps" + std::to_string(item->ParaNo) + "\"";
            out += ">";
          }
          open = true;
          empty = true;
          if (first && !FirstRun.empty()) {
            out += FirstRun;
            empty = false;
          }
          first = false;
        }
      }
      // An anchor alone leaves a paragraph empty: it is not content.
      out += cp;
      const std::string piece = Item(Data, i);
      if (!piece.empty()) empty = false;
      out += piece;
    }
    close();
    out += lists.Close();
    if (anchors && Data.NotAddedCP) out += anchor() + "\r\n";
    if (first && !FirstRun.empty()) out += "<p>" + FirstRun + "</p>\r\n";
    return out;
  }

 private:
  std::string Span(int32_t StyleNo, const std::u16string& Text, bool Hidden) {
    std::string out = "<span";
    if (StyleNo >= 0 && StyleNo < FSheet.TextStyles().Count())
      out += " class=\"qlts" + std::to_string(StyleNo) + "\"";
    if (Hidden) out += " style=\"display: none\"";
    return out + ">" + QLXMLTextToUTF8(Text) + "</span>";
  }

  // A tab is its leader (or " &nbsp;") repeated to cover the sheet's spaces in a tab:
  // ceil(spaces / leader length) times. A final space of the leader becomes a non-breaking
  // space when the next item on the line starts with a space, so that the two are not
  // collapsed. A hidden tab is kept, but not shown.
  std::string Tab(TCustomQLData& Data, int32_t ItemNo) {
    const auto* tab = dynamic_cast<const TQLTabItemInfo*>(Data.GetItem(ItemNo));
    const std::u16string leader = tab ? tab->Leader : std::u16string();
    const int32_t spaces = FSheet.SpacesInTab > 0 ? FSheet.SpacesInTab : 8;
    const int32_t length = leader.empty() ? 2 : int32_t(leader.size());
    std::string unit = " &nbsp;";
    if (!leader.empty()) {
      std::u16string body = leader;
      bool nbsp = false;
      if (body.back() == u' ' && ItemNo + 1 < Data.ItemCount()) {
        TCustomQLItemInfo* next = Data.GetItem(ItemNo + 1);
        if (next->StyleNo >= 0 && next->GetSameAsPrev()) {
          const std::u16string text = Data.GetItemTextW(ItemNo + 1);
          nbsp = !text.empty() && text.front() == u' ';
        }
      }
      if (nbsp) body.pop_back();
      unit = QLXMLTextToUTF8(body) + (nbsp ? "&nbsp;" : "");
    }
    std::string out;
    for (int32_t n = (spaces + length - 1) / length; n > 0; --n) out += unit;
    if (QLIsItemHidden(Data, ItemNo)) out = "<span style=\"display: none\">" + out + "</span>";
    return out;
  }

  // A horizontal line: its thickness, colour (the line's own, else that of text style 0),
  // style and hint. Without CSS the old attributes say it: size in pixels, color, and
  // noshade for every style but the 3D one (which only the browser's own shading shows).
  std::string HorizontalLine(TCustomQLData& Data, int32_t ItemNo) {
    const auto* line = dynamic_cast<const TQLBreakItemInfo*>(Data.GetItem(ItemNo));
    if (!line) return "<hr>";
    TColor color = line->Color;
    if (color == clNone && FSheet.TextStyles().Count() > 0) color = FSheet.TextStyles()[0].Color;
    const std::string colorText = QLColorToHTMLA(color, false);
    std::string title;
    if (!line->Hint.empty()) title = WideToUtf8(QLFormatHintAttribute(qlsfHTML, line->Hint)) + " ";
    const std::string noshade = line->Style != qlbs3d ? "noshade " : "";
    std::string css;
    if (!Plain) {
      css = "height: " + QLGetCSSSize(FSheet, line->LineWidth) + ";";
      if (line->Style != qlbs3d && !colorText.empty()) css += "color : " + colorText + ";";
      const std::string cssColor = QLColorToCSS(color);
      switch (line->Style) {
        case qlbsLine:
          css += " background-color : " + cssColor + "; border-width : 0px;";
          break;
        case qlbsRectangle:
        case qlbsDotted:
        case qlbsDashed:
          css += std::string("background-color : transparent; border-style : ") +
                 (line->Style == qlbsRectangle ? "solid"
                  : line->Style == qlbsDotted  ? "dotted"
                                               : "dashed") +
                 "; border-color : " + cssColor + ";";
          if (line->Style == qlbsRectangle) css += "border-width : 1px;";
          break;
        default:
          break;
      }
      if (QLIsItemHidden(Data, ItemNo)) css += "display: none;";
    }
    if (css.empty()) {
      // A colour that is not known is left to the browser rather than written empty.
      std::string out = "<hr " + noshade + "size=" +
                        QLHTMLIntAttrA(std::max(FSheet.GetAsPixels(line->LineWidth), 1), {});
      if (!title.empty()) out += " " + title.substr(0, title.size() - 1);
      if (!colorText.empty()) out += " color=" + colorText;
      return out + ">";
    }
    return "<hr " + noshade + title + "style=\"" + css + "\">";
  }

  std::string Item(TCustomQLData& Data, int32_t ItemNo) {
    TCustomQLItemInfo* item = Data.GetItem(ItemNo);
    if (item->StyleNo >= 0) {
      TQLTextItemRun run = QLGetTextItemRun(Data, *item, FSheet);
      if (ItemNo == MarkItem) {
        run.Text.erase(0, std::min(size_t(MarkLength), run.Text.size()));
        if (run.Text.empty()) return {};
      }
      if (!run.Jump) return Span(run.StyleNo, run.Text, false);
      return "<a class=\"qlts" + std::to_string(run.StyleNo) + "\" href=\"" +
             QLURLToXMLAttrUTF8(item->Tag, true) + "\">" + QLXMLTextToUTF8(run.Text) + "</a>";
    }
    switch (item->StyleNo) {
      case qlsTab:
        return Tab(Data, ItemNo);
      case qlsListMarker:
        // The list item the paragraph is written as shows the marker.
        return {};
      case qlsFootnote:
      case qlsEndnote:
      case qlsSidenote:
      case qlsTextBox: {
        // Side notes and text boxes are written as notes are, their bodies after the text.
        TCustomQLData* body = item->GetSubQLData(nullptr);
        if (!body) return {};
        // The links count across all notes, so that each target is unique; what a mark shows
        // is the number the document shows, footnotes, endnotes and side notes each counted in
        // their own sequence and numbering (or the mark a file gave the note). A note that was
        // never numbered shows its link's count, so that the link can still be followed.
        const std::string n = std::to_string(FNotes.Next++);
        const bool box = item->StyleNo == qlsTextBox;
        std::u16string shown;
        int32_t shownStyle = 0;
        QLGetLabelText(*item, &FSheet, false, shown, shownStyle);
        const std::string number = shown.empty() ? n : QLXMLTextToUTF8(shown);
        THTMLBodyWriter note(FSheet, FNotes, FImages, FListClasses);
        note.Plain = Plain;
        note.NoBorders = NoBorders;
        // The body's mark links back to the note; a body holding a note reference shows the
        // mark there instead. A text box has no number: nothing marks its place in the text,
        // and a reference inside it shows "?".
        const std::string mark = "<a href=\"#qlref" + n + "\"><sup>" + number + "</sup></a>";
        note.NoteMark = box ? std::string("?") : mark;
        const bool referenced = box || QLHasNoteReference(*body);
        // A body that starts with the note's own mark as text (as word processors write a
        // note marked "*") shows the link in place of that text, so the mark shows once; any
        // other body without a reference gets the link before its first paragraph's text.
        if (!referenced) note.FindOwnMark(*body, QLNoteCustomMark(*item));
        const std::string first = note.MarkItem >= 0 ? mark : mark + " ";
        const std::string content = note.WriteDocument(*body, referenced ? "" : first);
        FNotes.Text += "<div id=\"qlnote" + n + "\">\r\n" + content + "</div>\r\n";
        if (box) return {};
        return "<a id=\"qlref" + n + "\" href=\"#qlnote" + n + "\"><sup>" + number + "</sup></a>";
      }
      case qlsNoteReference:
        return NoteMark;
      case qlsPicture:
      case qlsHotPicture: {
        auto& p = *static_cast<TQLGraphicItemInfo*>(item);
        if (!p.Image || p.Image->Empty()) return {};
        const int32_t w = FSheet.GetAsPixels(p.GetImageWidth(FSheet));
        const int32_t h = FSheet.GetAsPixels(p.GetImageHeight(FSheet));
        std::string src;
        if (FImages.Prefix.empty()) {
          src = DataURI(*p.Image);
        } else {
          src = QLSavePicture(qlsfHTML, *p.Image, FImages.Prefix, FImages.Path, FImages.SaveNo,
                              FImages.OverrideFiles, BackColor(p));
        }
        // A picture shown at its own size may leave its size to the browser.
        const bool Sizes = !p.NoHTMLImageSize || p.ImageWidth > 0 || p.ImageHeight > 0;
        return Img(src, Sizes, w, h, p, h, QLIsItemHidden(Data, ItemNo));
      }
      case qlsLabel:
      case qlsSequence:
      case qlsPageNumber:
      case qlsPageCount: {
        // The shown text in the item's text style, as the other formats show it. A last space
        // before text that begins with one is kept as a no-break space (HTML would fold them).
        TQLLabelField f;
        if (!QLGetLabelField(*item, f) || f.Result.empty()) return {};
        std::u16string text = f.Result;
        const int32_t styleNo = f.TextStyleNo;
        if (text.back() == u' ' && ItemNo + 1 < Data.ItemCount()) {
          TCustomQLItemInfo* next = Data.GetItem(ItemNo + 1);
          if (next->StyleNo >= 0 && next->GetSameAsPrev() &&
              QLGetTextItemRun(Data, *next, FSheet).Text.substr(0, 1) == u" ")
            text.back() = u'\u00A0';
        }
        std::string out = Span(styleNo, text, QLIsItemHidden(Data, ItemNo));
        // A label aligned left or right floats to that side. The float is a span: a block
        // element here would end the paragraph and leave the rest of it unstyled.
        if (const auto* r = dynamic_cast<const TQLRectItemInfo*>(item))
          if (r->VAlign == qlvaLeft || r->VAlign == qlvaRight)
            out = std::string("<span style=\"float: ") +
                  (r->VAlign == qlvaLeft ? "left" : "right") + ";\">" + out + "</span>";
        return out;
      }
      case qlsComponent: {
        // What the application gives for the control, as markup of its own.
        const auto& c = *static_cast<const TQLControlItemInfo*>(item);
        return c.Control ? WideToUtf8(c.Control->SaveToFormat(qlcsfHTML)) : std::string();
      }
      case qlsBullet:
      case qlsHotspot: {
        const auto& b = *static_cast<const TQLBulletItemInfo*>(item);
        const std::string src = BulletImage(b);
        if (src.empty()) return {};
        return Img(src, !b.NoHTMLImageSize, b.GetImageWidth(), b.GetImageHeight(), b,
                   b.GetImageHeight(), QLIsItemHidden(Data, ItemNo));
      }
      default:
        return {};
    }
  }

  // The colour a picture is drawn over when it is converted: the item's background, else
  // white.
  static TColor BackColor(const TQLRectItemInfo& Item) {
    return Item.BackgroundColor == clNone ? clWhite : Item.BackgroundColor;
  }

  // A picture as a data URI of its own format (PNG, JPEG) or of a bitmap file.
  static std::string DataURI(TGraphic& Image) {
    std::string ext;
    const std::string data = QLGraphicFileData(Image, ext);
    return "data:image/" + ext + ";base64," + Base64(data);
  }

  // An image-list image: its file (written once for each list, index and background), or
  // its data; empty when the list has no such image.
  std::string BulletImage(const TQLBulletItemInfo& B) {
    const TColor back = BackColor(B);
    if (!FImages.Prefix.empty())
      for (const auto& done : FImages.Bullets)
        if (done.List == B.ImageList && done.Index == B.ImageIndex && done.BackColor == back)
          return done.FileName;
    auto image = B.ImageAsGraphic(B.ImageIndex, back);
    if (!image || image->Empty()) return {};
    if (FImages.Prefix.empty()) return DataURI(*image);
    std::string name = QLSavePicture(qlsfHTML, *image, FImages.Prefix, FImages.Path, FImages.SaveNo,
                                     FImages.OverrideFiles, back);
    FImages.Bullets.push_back({B.ImageList, B.ImageIndex, back, name});
    return name;
  }

  // The img element of a picture item: its source, the size shown in pixels (when Sized),
  // alternative text, title and the box's CSS.
  std::string Img(const std::string& Src, bool Sized, int32_t Width, int32_t Height,
                  const TQLRectItemInfo& Item, int32_t ImageHeight, bool Hidden) {
    const std::u16string* alt = nullptr;
    if (const auto* p = dynamic_cast<const TQLGraphicItemInfo*>(&Item)) alt = &p->Alt;
    if (const auto* b = dynamic_cast<const TQLBulletItemInfo*>(&Item)) alt = &b->Alt;
    if (Plain) return PlainImg(Src, Sized, Width, Height, Item, alt);
    std::string out = "<img src=\"" + QLXMLAttrTextToUTF8(Utf8ToWide(Src)) + "\"";
    if (Sized)
      out += " width=\"" + std::to_string(Width) + "\" height=\"" + std::to_string(Height) + "\"";
    out += " alt=\"" + QLXMLAttrTextToUTF8(alt ? *alt : std::u16string()) + "\"";
    if (!Item.Hint.empty()) out += " " + WideToUtf8(QLFormatHintAttribute(qlsfHTML, Item.Hint));
    const std::string css = QLGetRectItemCSS(Item, FSheet, ImageHeight, Hidden);
    if (!css.empty()) out += " style=\"" + css + "\"";
    return out + ">";
  }


  // The img element without CSS: the alignment as an align attribute, a border only as its
  // width (image-list images have none: border=0 when borders are suppressed), the size,
  // alternative text when there is one, the spacing around as hspace and vspace, and the
  // title. Hiding cannot be said this way.
  std::string PlainImg(const std::string& Src, bool Sized, int32_t Width, int32_t Height,
                       const TQLRectItemInfo& Item, const std::u16string* Alt) {
    const bool picture = dynamic_cast<const TQLGraphicItemInfo*>(&Item) != nullptr;
    std::vector<std::string> attrs;
    const int32_t border = picture ? FSheet.GetAsPixels(Item.BorderWidth) : 0;
    if ((picture && Item.BorderWidth > 0) || NoBorders)
      attrs.push_back("border=" + QLHTMLIntAttrA(border, {}));
    if (Sized)
      attrs.push_back("width=" + QLHTMLIntAttrA(Width, {}) + " height=" + QLHTMLIntAttrA(Height, {}));
    if (Alt && !Alt->empty()) attrs.push_back("alt=\"" + QLXMLAttrTextToUTF8(*Alt) + "\"");
    if (Item.Spacing > 0)
      attrs.push_back(
          "hspace=" + QLHTMLIntAttrA(FSheet.GetAsPixels(Item.Spacing + Item.OuterHSpacing), {}) +
          " vspace=" + QLHTMLIntAttrA(FSheet.GetAsPixels(Item.Spacing + Item.OuterVSpacing), {}));
    if (!Item.Hint.empty()) attrs.push_back(WideToUtf8(QLFormatHintAttribute(qlsfHTML, Item.Hint)));
    std::string out = "<img" + HTMLImageAlign(Item.VAlign) + " ";
    for (const std::string& a : attrs) out += a + " ";
    return out + "src=\"" + QLXMLAttrTextToUTF8(Utf8ToWide(QLBackslashesToSlashes(Src))) + "\">";
  }

  // The align attribute of the plain mode (with its leading space); none on the baseline.
  static std::string HTMLImageAlign(TQLVAlign VAlign) {
    const char* value = nullptr;
    switch (VAlign) {
      case qlvaMiddle:
        value = "middle";
        break;
      case qlvaAbsTop:
        value = "top";
        break;
      case qlvaAbsBottom:
        value = "absbottom";
        break;
      case qlvaAbsMiddle:
        value = "absmiddle";
        break;
      case qlvaLeft:
        value = "left";
        break;
      case qlvaRight:
        value = "right";
        break;
      default:
        return {};
    }
    return std::string(" align=") + value;
  }

  // The CSS of the list item of the marker ItemNo (of level Level): the level's picture or
  // image-list image as the item's image, the indents the list element does not give, and
  // hiding.
  std::string ItemCSS(TCustomQLData& Data, int32_t ItemNo, TQLListLevel& Level) {
    std::vector<std::string> parts;
    std::string src;
    if (Level.ListType == qllstPicture && Level.HasPicture()) {
      TGraphic& image = *Level.Picture().Graphic();
      src = FImages.Prefix.empty() ? DataURI(image)
                                   : QLSavePicture(qlsfHTML, image, FImages.Prefix, FImages.Path,
                                                   FImages.SaveNo, FImages.OverrideFiles, clWhite);
    } else if (Level.ListType == qllstImageList || Level.ListType == qllstImageListCounter) {
      if (auto image = QLImageListImageAsGraphic(Level.ImageList, Level.ImageIndex, clNone))
        src = FImages.Prefix.empty()
                  ? DataURI(*image)
                  : QLSavePicture(qlsfHTML, *image, FImages.Prefix, FImages.Path, FImages.SaveNo,
                                  FImages.OverrideFiles, clWhite);
    }
    if (!src.empty())
      parts.push_back("list-style-image: url('" + QLXMLAttrTextToUTF8(Utf8ToWide(src)) + "')");
    const int32_t paraNo = Data.GetItem(ItemNo)->ParaNo;
    const TParaInfo* para = paraNo >= 0 && paraNo < FSheet.ParaStyles().Count()
                                  ? &FSheet.ParaStyles()[paraNo]
                                  : nullptr;
    if (para && para->LeftIndent != 0) parts.push_back("margin-left: " + QLGetCSSSize(FSheet, 0));
    const TQLStyleLength v = Level.MarkerIndent >= Level.LeftIndent
                                 ? Level.MarkerIndent - Level.LeftIndent
                                 : Level.FirstIndent;
    if (!para || v != para->FirstIndent) parts.push_back("text-indent: " + QLGetCSSSize(FSheet, v));
    if (QLIsItemHidden(Data, ItemNo)) parts.push_back("display : none");
    std::string css;
    for (const std::string& p : parts) css += (css.empty() ? "" : "; ") + p;
    return css;
  }

  std::string Table(TQLTableItemInfo& T) {
    const int32_t rows = T.GetRowCount(), cols = T.GetColCount();
    if (rows <= 0 || cols <= 0) return {};
    std::string out = "<table border=\"1\" cellspacing=\"0\">\r\n";
    for (int32_t r = 0; r < rows; ++r) {
      out += "<tr>";
      for (int32_t c = 0; c < cols; ++c) {
        TQLTableCellData* cell = T.GetCell(r, c);
        if (!cell) continue;  // covered by a merged cell
        out += "<td";
        if (cell->ColSpan > 1) out += " colspan=\"" + std::to_string(cell->ColSpan) + "\"";
        if (cell->RowSpan > 1) out += " rowspan=\"" + std::to_string(cell->RowSpan) + "\"";
        out += ">" + WriteDocument(*cell, "") + "</td>";
      }
      out += "</tr>\r\n";
    }
    return out + "</table>\r\n";
  }

  TQLStyle& FSheet;
  THTMLNotes& FNotes;
  THTMLImageFiles& FImages;
  const TQLHTMLListCSSList& FListClasses;
};

}  // namespace

std::string QLGetRectItemCSS(const TQLRectItemInfo& Item, const TQLStyle& Sheet,
                             int32_t ImageHeight, bool Hidden) {
  std::string css;
  if (Item.VShift != 0 && ImageHeight != 0 && Item.VAlign == qlvaBaseline) {
    css += "vertical-align : ";
    css += Item.VShiftAbs ? QLGetCSSSize(Sheet, Item.VShift)
                          : std::to_string(int64_t(ImageHeight) * Item.VShift / 100) + "px";
    css += ";";
  }
  const char* align = nullptr;
  switch (Item.VAlign) {
    case qlvaMiddle:
    case qlvaAbsMiddle:
      align = "middle";
      break;
    case qlvaAbsTop:
      align = "text-top";
      break;
    case qlvaAbsBottom:
      align = "text-bottom";
      break;
    case qlvaLeft:
      align = "left";
      break;
    case qlvaRight:
      align = "right";
      break;
    default:
      break;
  }
  if (align) {
    const bool floating = Item.VAlign == qlvaLeft || Item.VAlign == qlvaRight;
    css += std::string(floating ? "float" : "vertical-align") + ": " + align + ";";
  }
  if (Hidden) css += "display: none;";
  if (Item.Spacing > 0) css += "padding : " + QLGetCSSSize(Sheet, Item.Spacing) + ";";
  if (Item.BackgroundColor != clNone)
    css += "background-color : " + QLColorToHTMLA(Item.BackgroundColor, false) + ";";
  if (Item.BorderWidth > 0)
    css += "border : " + QLGetCSSSize(Sheet, Item.BorderWidth) + " solid " +
           QLColorToCSS(Item.BorderColor) + ";";
  if (Item.OuterVSpacing > 0 || Item.OuterHSpacing > 0)
    css += "margin : " + QLGetCSSSize(Sheet, Item.OuterVSpacing) + " " +
           QLGetCSSSize(Sheet, Item.OuterHSpacing) + ";";
  return css;
}

bool TQLDocHTMLWriter::SaveHTMLToStream(TStream& Stream, const std::u16string& Title) {
  TQLHTMLSaveParams params;
  params.Title = Title;
  return SaveHTMLToStream(Stream, params);
}

bool TQLDocHTMLWriter::SaveHTMLToStream(TStream& Stream, const TQLHTMLSaveParams& Params) {
  try {
    TQLStyle* sheet = FData.GetQLStyle();
    if (!sheet) return false;
    TMemoryStream css;
    QLStyleSaveCSSToStream(*sheet, css, TQLSaveCSSOptions{qlcssUTF8});
    // The list classes the style sheet names, in the same order, for the list elements.
    TQLHTMLListCSSList listClasses;
    QLListInfosSaveCSS(sheet->ListStyles(), nullptr, listClasses, TQLSaveCSSOptions{qlcssUTF8}, "",
                       *sheet);
    THTMLNotes notes;
    THTMLImageFiles images;
    // The save's own picture settings, else the writer's.
    const bool own = !Params.ImagesPrefix.empty();
    images.Prefix = own ? Params.ImagesPrefix : ImagesPrefix;
    images.Path = own ? Params.Path : ImagesPath;
    images.OverrideFiles = own ? Params.OverrideImages : OverrideFiles;
    if (own && Params.ImageNo) images.SaveNo = *Params.ImageNo;
    THTMLBodyWriter body(*sheet, notes, images, listClasses);
    body.Plain = !Params.UseCSS;
    body.NoBorders = Params.NoHypertextImageBorders;
    body.CPDocument = &FData;
    body.CPPrefix = Params.CPPrefix;
    std::string page =
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>" +
        QLXMLTextToUTF8(Params.Title) + "</title>\r\n";
    if (!Params.ExternalCSS.empty())
      page += "<link rel=\"stylesheet\" type=\"text/css\" href=\"" +
              QLXMLAttrTextToUTF8(Utf8ToWide(Params.ExternalCSS)) + "\">\r\n";
    page += "<style type=\"text/css\">\r\n" + css.DataString();
    if (Params.Color != clNone)
      page += "body { background-color: " + QLColorToCSS(Params.Color) + "; }\r\n";
    // A style element ends at the first "</": extra styles must not close it early.
    if (Params.ExtraStyles.find("</") != std::string::npos) return false;
    if (!Params.ExtraStyles.empty()) page += Params.ExtraStyles + "\r\n";
    page += "</style>\r\n</head>\r\n<body>\r\n" + body.WriteDocument(FData, "");
    if (!notes.Text.empty()) page += "<hr>\r\n" + notes.Text;
    page += "</body>\r\n</html>\r\n";
    if (own && Params.ImageNo) *Params.ImageNo = images.SaveNo;
    Stream.WriteString(page);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TQLDocHTMLWriter::SaveHTML(const std::string& FileName, const std::u16string& Title) {
  // Pictures go beside the page unless a folder is given.
  const std::string path = ImagesPath;
  if (path.empty()) {
    const size_t slash = FileName.find_last_of('/');
    ImagesPath = slash == std::string::npos ? std::string(".") : FileName.substr(0, slash);
  }
  struct TRestore {
    std::string& Target;
    std::string Value;
    ~TRestore() { Target = Value; }
  } restore{ImagesPath, path};
  return QLSaveThroughTempFile(FileName, [&](TStream& S) { return SaveHTMLToStream(S, Title); });
}

}  // namespace vellumo::rtf

// HTML output of whole documents.
#include "richtext/model/writers/QLDocHTMLWriter.h"

#include "platform/graphics/Graphics.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLCSSExport.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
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

class THTMLBodyWriter {
 public:
  THTMLBodyWriter(TQLStyle& Sheet, THTMLNotes& Notes) : FSheet(Sheet), FNotes(Notes) {}

  // Inside a note's body: what a note reference shows.
  std::string NoteMark;

  // The blocks of Data: paragraphs, lines and tables. FirstRun goes at the start of the
  // first paragraph (a note's own mark).
  std::string WriteDocument(TCustomQLData& Data, const std::string& FirstRun) {
    std::string out;
    bool open = false, first = true, empty = true;
    auto close = [&]() {
      if (open) out += (empty ? "&nbsp;" : "") + std::string("</p>\r\n");
      open = false;
    };
    for (int32_t i = 0; i < Data.ItemCount(); ++i) {
      TCustomQLItemInfo* item = Data.GetItem(i);
      if (item->StyleNo == qlsBreak || item->StyleNo == qlsTable) {
        close();
        out +=
            item->StyleNo == qlsBreak ? "<hr>\r\n" : Table(*static_cast<TQLTableItemInfo*>(item));
        continue;
      }
      if (!open || !item->GetSameAsPrev()) {
        if (open && item->GetBR()) {
          out += "<br>";
        } else {
          close();
          out += "<p";
          if (item->ParaNo >= 0 && item->ParaNo < FSheet.ParaStyles().Count())
            out += " class=\"qlps" + std::to_string(item->ParaNo) + "\"";
          out += ">";
          open = true;
          empty = true;
          if (first && !FirstRun.empty()) {
            out += FirstRun;
            empty = false;
          }
          first = false;
        }
      }
      const std::string piece = Item(Data, i);
      if (!piece.empty()) empty = false;
      out += piece;
    }
    close();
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

  std::string Item(TCustomQLData& Data, int32_t ItemNo) {
    TCustomQLItemInfo* item = Data.GetItem(ItemNo);
    if (item->StyleNo >= 0) {
      const TQLTextItemRun run = QLGetTextItemRun(Data, *item, FSheet);
      if (!run.Jump) return Span(run.StyleNo, run.Text, false);
      return "<a class=\"qlts" + std::to_string(run.StyleNo) + "\" href=\"" +
             QLURLToXMLAttrUTF8(item->Tag, true) + "\">" + QLXMLTextToUTF8(run.Text) + "</a>";
    }
    switch (item->StyleNo) {
      case qlsTab:
        return QLIsItemHidden(Data, ItemNo) ? std::string() : std::string(" &nbsp;");
      case qlsListMarker: {
        const auto* marker = static_cast<const TQLMarkerItemInfo*>(item);
        if (!marker->GetLevelInfo(FSheet)) return {};
        // Symbol bullets and the like are given as the plain text of the label.
        std::u16string text =
            QLRawToUnicodeString(QLNonTextItemAsText(Data, ItemNo, 1, true, 1252));
        while (!text.empty() && text.back() == u' ') text.pop_back();
        return Span(-1, text, QLIsItemHidden(Data, ItemNo)) + " ";
      }
      case qlsFootnote:
      case qlsEndnote:
      case qlsSidenote:
      case qlsTextBox: {
        // Side notes and text boxes are written as notes are.
        TCustomQLData* body = item->GetSubQLData(nullptr);
        if (!body) return {};
        const std::string n = std::to_string(FNotes.Next++);
        THTMLBodyWriter note(FSheet, FNotes);
        // The body's mark links back to the note; a body holding a note reference shows the
        // mark there instead (a text box's reference shows "?", as a box has no number).
        const std::string mark = "<a href=\"#qlref" + n + "\"><sup>" + n + "</sup></a>";
        note.NoteMark = item->StyleNo == qlsTextBox ? std::string("?") : mark;
        const bool referenced = item->StyleNo != qlsTextBox && QLHasNoteReference(*body);
        const std::string content = note.WriteDocument(*body, referenced ? "" : mark + " ");
        FNotes.Text += "<div id=\"qlnote" + n + "\">\r\n" + content + "</div>\r\n";
        return "<a id=\"qlref" + n + "\" href=\"#qlnote" + n + "\"><sup>" + n + "</sup></a>";
      }
      case qlsNoteReference:
        return NoteMark;
      case qlsPicture:
      case qlsHotPicture: {
        auto& p = *static_cast<TQLGraphicItemInfo*>(item);
        if (!p.Image) return {};
        return Picture(*p.Image, FSheet.GetAsPixels(p.GetImageWidth(FSheet)),
                       FSheet.GetAsPixels(p.GetImageHeight(FSheet)), p.Alt);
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
        return Span(styleNo, text, QLIsItemHidden(Data, ItemNo));
      }
      case qlsComponent: {
        // What the application gives for the control, as markup of its own.
        const auto& c = *static_cast<const TQLControlItemInfo*>(item);
        return c.Control ? WideToUtf8(c.Control->SaveToFormat(qlcsfHTML)) : std::string();
      }
      case qlsBullet:
      case qlsHotspot: {
        const auto& b = *static_cast<const TQLBulletItemInfo*>(item);
        auto image = b.ImageAsGraphic(b.ImageIndex, b.BackgroundColor);
        if (!image) return {};
        return Picture(*image, b.GetImageWidth(), b.GetImageHeight(), b.Alt);
      }
      default:
        return {};
    }
  }

  // A picture embedded as data of its own format (PNG, JPEG) or as a bitmap file.
  // Width and Height are the size shown, in pixels.
  std::string Picture(TGraphic& Image, int32_t Width, int32_t Height, const std::u16string& Alt) {
    if (Image.Empty()) return {};
    std::string ext;
    const std::string data = QLGraphicFileData(Image, ext);
    return "<img src=\"data:image/" + ext + ";base64," + Base64(data) + "\" width=\"" +
           std::to_string(Width) + "\" height=\"" + std::to_string(Height) + "\" alt=\"" +
           QLXMLAttrTextToUTF8(Alt) + "\">";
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
};

}  // namespace

bool TQLDocHTMLWriter::SaveHTMLToStream(TStream& Stream, const std::u16string& Title) {
  try {
    TQLStyle* sheet = FData.GetQLStyle();
    if (!sheet) return false;
    TMemoryStream css;
    QLStyleSaveCSSToStream(*sheet, css, TQLSaveCSSOptions{qlcssUTF8, qlcssMarkersAsText});
    THTMLNotes notes;
    THTMLBodyWriter body(*sheet, notes);
    std::string page =
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>" +
        QLXMLTextToUTF8(Title) + "</title>\r\n<style type=\"text/css\">\r\n" + css.DataString() +
        "</style>\r\n</head>\r\n<body>\r\n" + body.WriteDocument(FData, "");
    if (!notes.Text.empty()) page += "<hr>\r\n" + notes.Text;
    page += "</body>\r\n</html>\r\n";
    Stream.WriteString(page);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TQLDocHTMLWriter::SaveHTML(const std::string& FileName, const std::u16string& Title) {
  return QLSaveThroughTempFile(FileName, [&](TStream& S) { return SaveHTMLToStream(S, Title); });
}

}  // namespace vellumo::rtf

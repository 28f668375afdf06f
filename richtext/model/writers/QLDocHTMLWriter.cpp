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
  THTMLBodyWriter(TQLStyle& Sheet, THTMLNotes& Notes, const TQLHTMLSaveParams& Params)
      : FSheet(Sheet), FNotes(Notes), FParams(Params) {}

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
        return Tab(Data, ItemNo);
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
        THTMLBodyWriter note(FSheet, FNotes, FParams);
        const std::string content =
            note.WriteDocument(*body, "<a href=\"#qlref" + n + "\"><sup>" + n + "</sup></a> ");
        FNotes.Text += "<div id=\"qlnote" + n + "\">\r\n" + content + "</div>\r\n";
        return "<a id=\"qlref" + n + "\" href=\"#qlnote" + n + "\"><sup>" + n + "</sup></a>";
      }
      case qlsPicture:
      case qlsHotPicture:
        return Picture(*static_cast<TQLGraphicItemInfo*>(item));
      default:
        return {};
    }
  }

  // A picture embedded as data of its own format (PNG, JPEG) or as a bitmap file.
  std::string Picture(TQLGraphicItemInfo& P) {
    if (!P.Image || P.Image->Empty()) return {};
    std::string ext;
    const std::string data = QLGraphicFileData(*P.Image, ext);
    return "<img src=\"" + PictureSource(data, ext) + "\" width=\"" +
           std::to_string(FSheet.GetAsPixels(P.GetImageWidth(FSheet))) + "\" height=\"" +
           std::to_string(FSheet.GetAsPixels(P.GetImageHeight(FSheet))) + "\" alt=\"" +
           QLXMLAttrTextToUTF8(P.Alt) + "\">";
  }

  // The picture's data as a data URI, or written to the next numbered file and referred to
  // by its name relative to the page's folder.
  std::string PictureSource(const std::string& Data, const std::string& Ext) {
    if (FParams.ImagesPrefix.empty()) return "data:image/" + Ext + ";base64," + Base64(Data);
    int32_t own = 0;
    int32_t& no = FParams.ImageNo ? *FParams.ImageNo : own;
    std::string name = QLGetNextFileName(FParams.ImagesPrefix, FParams.Path, "." + Ext, no,
                                         FParams.OverrideImages);
    TFileStream file(name, fmCreate);
    file.WriteString(Data);
    std::string folder = FParams.Path;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (!folder.empty() && name.compare(0, folder.size(), folder) == 0)
      name.erase(0, folder.size());
    return QLXMLAttrTextToUTF8(Utf8ToWide(name));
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
  const TQLHTMLSaveParams& FParams;
};

}  // namespace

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
    QLStyleSaveCSSToStream(*sheet, css, TQLSaveCSSOptions{qlcssUTF8, qlcssMarkersAsText});
    THTMLNotes notes;
    THTMLBodyWriter body(*sheet, notes, Params);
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

// DOCX output of whole documents.
#include "richtext/model/writers/QLDocXWriter.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/CodePages.h"
#include "platform/zip/ZipWriter.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLStyleWriters.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

namespace {

// Replaces the mark's text at the start of the first text of a note body's runs by the
// reference-mark element Ref (kept in its run, with the run's properties); nothing when the
// body's first text does not start with the mark.
void MarkTextAsReference(std::string& Body, const std::string& Mark, const std::string& Ref) {
  // The search string must match what Run writes, attribute included, since the mark is looked for
  // only in text elements of that exact form. The caller converts the mark with the same text
  // conversion as Run, so the two can be compared byte by byte.
  const std::string Open = "<w:t xml:space=\"preserve\">", Close = "</w:t>";
  const size_t At = Body.find(Open);
  // With no text in the body, or no mark to look for, the body stays as it is.
  if (At == std::string::npos || Mark.empty()) return;
  const size_t Plain = Body.find("<w:t>");
  // A w:t element without the attribute that stands earlier is the body's real first text, so the
  // element found above is not at the start and nothing may be replaced.
  if (Plain != std::string::npos && Plain < At) return;
  const size_t From = At + Open.size();
  const size_t End = Body.find(Close, From);
  // The mark has to lie whole within this one text element. A mark split over two runs of
  // different formatting does not match and stays as plain text.
  if (End == std::string::npos || Body.compare(From, Mark.size(), Mark) != 0) return;
  const std::string Rest = Body.substr(From + Mark.size(), End - From - Mark.size());
  // For the mark "*" and the text "* See page 4", the element becomes Ref followed by a new text
  // element holding " See page 4". The space-preserving attribute is kept for it, as the rest
  // often starts with a space. When the mark was the whole text, no empty text element is left
  // behind.
  Body.replace(At, End + Close.size() - At, Ref + (Rest.empty() ? "" : Open + Rest + Close));
}

constexpr const char* kXMLDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
// Put on the root element of the document, notes, header, footer, settings, numbering, font and
// style parts, so any fragment can use these prefixes without declaring them. Naming wp14 in
// mc:Ignorable lets readers that do not know it skip its elements; Box relies on this when it
// writes the relative sizes directly.
constexpr const char* kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" mc:Ignorable=\"wp14\"";
// English Metric Units per screen pixel (96 per inch).
constexpr int64_t kEMUPerPixel = 9525;
// Relationship puts this before each type name. The core properties relationship has a type
// outside this base, which is why SaveDocXToStream writes that one by hand.
constexpr const char* kRelTypeBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kContentTypeBase =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.";
// The width of a table written without widths of its own: 6.5 inches in twips.
constexpr int32_t kTableTwips = 9360;

// The hyperlinks and pictures of one part, each numbered from 1 in the order met.
struct TPartRels {
  // The position is the id: the first link is hrId1, the second hrId2. Entries may only be
  // appended, as the ids are already in the written text when LinkEntries lists them. Equal
  // targets are not merged.
  std::vector<std::u16string> Links;
  std::vector<std::string> Images;  // file names below word/media
};

// The pictures of the whole package: their files, in the order met.
struct TMedia {
  // File numbers run over the whole package while picture ids run within one part, so the first
  // picture of a header can be prId1 there and still be the file img3.png.
  std::vector<std::pair<std::string, std::string>> Files;  // name, bytes
  std::set<std::string> Extensions;
  // Raised before use, so the first drawing has id 1. Pictures and boxes share the counter because
  // drawing ids should differ within the document, whichever part they stand in.
  int32_t Drawings = 0;   // drawings (pictures and boxes) of the whole package
  int32_t Bookmarks = 0;  // bookmark ids of the whole package
  int32_t Sidenotes = 0;  // side notes met
};

// What the bodies collect for parts written later: the notes' XML, their links and pictures, and
// the numbering restarts. One object serves the main text, the headers and footers and all nested
// bodies, so note ids and restart numbers go on from one to the next.
struct TNotes {
  std::string Footnotes, Endnotes;
  // Footnotes and endnotes draw from the same counter: a footnote followed by an endnote get 1 and
  // 2. Each id is used in the reference and in the note's own element, and the two must agree.
  int32_t Next = 1;  // ids 1 and up; -1 and 0 are the separators
  TPartRels FootnoteRels, EndnoteRels;
  bool HasFootnotes = false, HasEndnotes = false;
  // List paragraphs whose numbering starts again, each with a numbering of its own after
  // the one of every list style.
  struct TRestart {
    int32_t ListNo, Level, StartFrom;
  };
  // The position decides the numbering id: ParaProps computes it from the size after adding, and
  // NumberingPart counts through the list in the same order. Sorting or removing entries would
  // point paragraphs at the wrong numbering.
  std::vector<TRestart> Restarts;
};

// Empty properties give no element at all, so callers can pass what they have without a check.
std::string RunProps(const std::string& Inner) {
  return Inner.empty() ? std::string() : "<w:rPr>" + Inner + "</w:rPr>";
}

// Turns one document body into the block XML of one part. It owns nothing but its flags: the style
// sheet, notes, relationships, fonts and media are references that must outlive it. A nested note
// or box gets a writer of its own with other flags, set before WriteDocument is called; table
// cells go through the same writer and so keep the flags of the body around them.
class TDocXBodyWriter {
 public:
  TDocXBodyWriter(TQLStyle& Sheet, TNotes& Notes, TPartRels& Rels, std::set<std::u16string>& Fonts,
                  TMedia& Media)
      : FSheet(Sheet), FNotes(Notes), FRels(Rels), FFonts(Fonts), FMedia(Media) {}

  // Inside a note's or box's body: side notes and text boxes write nothing (nor notes
  // inside a box).
  bool InNote = false;
  // Stricter than InNote: it also drops footnotes and endnotes, as Item tests it in both places.
  bool InTextBox = false;
  // The body of a footnote or endnote (its type number): note references write its mark.
  int32_t NoteKind = 0;
  // Inside a side note's body: the side note's bookmark number and its shown number (-1
  // elsewhere, text boxes included).
  int32_t SidenoteIndex = -1;
  // Shown as the result of the REF field, so a reader that does not update fields still shows the
  // right number.
  std::u16string SidenoteNumber;
  // Every run hidden.
  bool AllHidden = false;

  // The block content of Data: paragraphs and tables. FirstRun goes at the start of the
  // first paragraph (a note's own mark). A document that ends in a table (or has nothing)
  // gets an empty paragraph when EndWithParagraph is set (cells need one last).
  std::string WriteDocument(TCustomQLData& Data, const std::string& FirstRun,
                            bool EndWithParagraph) {
    // The open paragraph is gathered in para and moved to out only when it is closed. Breaks and
    // tables are blocks beside paragraphs in the format, so they can be added to out only while no
    // paragraph is open.
    std::string out, para;
    bool open = false, first = true;
    auto close = [&]() {
      if (open) out += para + "</w:p>";
      open = false;
      para.clear();
    };
    for (int32_t i = 0; i < Data.ItemCount(); ++i) {
      TCustomQLItemInfo* item = Data.GetItem(i);
      // A break or table ends the paragraph before it. The item after it starts a new paragraph
      // even when it says it continues the previous one, because none is open then.
      if (item->StyleNo == qlsBreak || item->StyleNo == qlsTable) {
        close();
        out += item->StyleNo == qlsBreak ? Line(*static_cast<TQLBreakItemInfo*>(item))
                                         : Table(*static_cast<TQLTableItemInfo*>(item));
        continue;
      }
      // An item that continues its paragraph goes straight to the runs. One that starts a line
      // either adds a line break to the open paragraph or, without the BR flag, closes it and
      // opens the next. With nothing open, the BR flag has no effect and a paragraph is started.
      if (!open || !item->GetSameAsPrev()) {
        if (open && item->GetBR()) {
          para += "<w:r><w:br/></w:r>";
        } else {
          close();
          // The paragraph's properties come from its first item alone. Numbering therefore needs
          // the list marker to be that first item; a marker met later in a paragraph adds nothing.
          para = "<w:p>" + ParaProps(item->ParaNo, item->GetPageBreakBefore(),
                                     item->StyleNo == qlsListMarker
                                         ? static_cast<const TQLMarkerItemInfo*>(item)
                                         : nullptr);
          open = true;
          if (first) para += FirstRun;
          first = false;
        }
      }
      para += Item(Data, i);
    }
    if (open) {
      close();
    } else if (EndWithParagraph || out.empty()) {
      out += "<w:p>" + FirstRun + "</w:p>";
    }
    return out;
  }

 private:
  // A list paragraph names its numbering and level, and takes its indents from there.
  std::string ParaProps(int32_t ParaNo, bool PageBreak, const TQLMarkerItemInfo* Marker) {
    // The order of the parts follows the schema of w:pPr, where the page break comes before the
    // numbering and both before the indents and the other paragraph settings.
    std::string props;
    if (PageBreak) props += "<w:pageBreakBefore/>";
    TQLParaInfoProperties which = QLAllParaInfoProperties;
    // A marker whose list or level is not found in the sheet writes no numbering, and the
    // paragraph then keeps the indents of its own style.
    if (Marker && Marker->GetLevelInfo(FSheet)) {
      // Numbering ids start at 1 while list styles are counted from 0, so list style 0 is
      // numbering 1, as NumberingPart writes it.
      int32_t numId = Marker->ListNo + 1;
      if (Marker->Reset) {
        FNotes.Restarts.push_back({Marker->ListNo, Marker->Level, Marker->StartFrom});
        // The restart is added first, so its size already counts it: with 3 list styles the first
        // restart is numbering 4 and the second 5. NumberingPart arrives at the same ids. Later
        // paragraphs without Reset name the list's own numbering again.
        numId = FSheet.ListStyles().Count() + static_cast<int32_t>(FNotes.Restarts.size());
      }
      props += "<w:numPr><w:ilvl w:val=\"" + std::to_string(Marker->Level) +
               "\"/><w:numId w:val=\"" + std::to_string(numId) + "\"/></w:numPr>";
      // Indents written in the paragraph would override those of the numbering level, so both are
      // left out here.
      which.Exclude(qlpiFirstIndent);
      which.Exclude(qlpiLeftIndent);
    }
    if (ParaNo >= 0 && ParaNo < FSheet.ParaStyles().Count())
      props += QLParaStyleGetOOXML(FSheet.ParaStyles()[ParaNo], FSheet, 0, nullptr, which);
    return props.empty() ? std::string() : "<w:pPr>" + props + "</w:pPr>";
  }

  std::string TextProps(int32_t StyleNo) {
    // A style number outside the sheet gives no properties, and the run falls back to the document
    // defaults.
    if (StyleNo < 0 || StyleNo >= FSheet.TextStyles().Count()) return {};
    const TCustomQLFontInfo& style = FSheet.TextStyles()[StyleNo];
    // Every font named in a run has to be noted here, as the font table is made from this set
    // after all the bodies are written.
    FFonts.insert(style.FontName);
    return QLTextStyleGetOOXML(style, FSheet, QLAllFontInfoProperties);
  }

  std::string Run(int32_t StyleNo, const std::u16string& Text, bool Hidden) {
    std::string props = TextProps(StyleNo);
    // Hidden text is written with the vanish property and not dropped, so it survives in the file.
    // AllHidden makes this hold for the whole body of a hidden box, whatever its items say.
    if (Hidden || AllHidden) props += "<w:vanish/>";
    return "<w:r>" + RunProps(props) + "<w:t xml:space=\"preserve\">" + QLXMLTextToUTF8(Text) +
           "</w:t></w:r>";
  }

  std::string Item(TCustomQLData& Data, int32_t ItemNo) {
    TCustomQLItemInfo* item = Data.GetItem(ItemNo);
    if (item->StyleNo >= 0) {
      const TQLTextItemRun textRun = QLGetTextItemRun(Data, *item, FSheet);
      const std::string run = Run(textRun.StyleNo, textRun.Text, QLIsItemHidden(Data, ItemNo));
      // A jump item is wrapped in a hyperlink whose id is its place in the list just extended: the
      // first link of the part is hrId1. Neighbouring jump items with the same target each get a
      // link and an entry of their own.
      if (!textRun.Jump) return run;
      FRels.Links.push_back(item->Tag);
      return "<w:hyperlink r:id=\"hrId" + std::to_string(FRels.Links.size()) + "\">" + run +
             "</w:hyperlink>";
    }
    switch (item->StyleNo) {
      case qlsTab:
        // A tab carries no text style, only the hidden property when it applies.
        return "<w:r>" + RunProps(AllHidden || QLIsItemHidden(Data, ItemNo) ? "<w:vanish/>" : "") +
               "<w:tab/></w:r>";
      case qlsListMarker:
        // The paragraph's numbering shows the label.
        return {};
      case qlsSidenote:
      case qlsTextBox:
        // Both kinds of box are left out inside a note or another box, so boxes never nest.
        if (InNote || InTextBox) return {};
        return Box(Data, ItemNo, *static_cast<TQLSidenoteItemInfo*>(item));
      case qlsFootnote:
      case qlsEndnote: {
        TCustomQLData* body = item->GetSubQLData(nullptr);
        // A note without a body leaves no trace in the text, and its id is not used up, because
        // the counter is raised only below.
        if (!body || InTextBox) return {};
        const bool foot = item->StyleNo == qlsFootnote;
        const std::string kind = foot ? "footnote" : "endnote";
        // Taken before the body is written, so a note met within this body gets a higher number.
        const std::string id = std::to_string(FNotes.Next++);
        const std::string super = "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>";
        // Links and pictures of a note belong to the notes part, whose relationships are kept
        // apart from those of the text that holds the reference. Ids recorded in FRels here would
        // be looked up in the wrong relationships file.
        TDocXBodyWriter note(FSheet, FNotes, foot ? FNotes.FootnoteRels : FNotes.EndnoteRels,
                             FFonts, FMedia);
        note.InNote = true;
        note.NoteKind = item->StyleNo;
        // The body is written as it is: its mark is either a note reference in it or, for a
        // mark of the note's own, the mark's text the body already holds. DocX says where a
        // note's mark stands in its body with a reference-mark element, which shows the mark
        // the reference carries: the mark's text at the start of the body becomes that
        // element, so that readers that show the mark themselves do not show it twice.
        std::string content = note.WriteDocument(*body, "", true);
        const std::u16string custom = QLNoteCustomMark(*item);
        // When the body holds a note reference, Item has already written the mark element for it,
        // and a second replacement would give the body two marks.
        if (!custom.empty() && !QLHasNoteReference(*body))
          MarkTextAsReference(content, QLXMLTextToUTF8(custom), "<w:" + kind + "Ref/>");
        (foot ? FNotes.Footnotes : FNotes.Endnotes) +=
            "<w:" + kind + " w:id=\"" + id + "\">" + content + "</w:" + kind + ">";
        (foot ? FNotes.HasFootnotes : FNotes.HasEndnotes) = true;
        // A mark of the note's own follows its reference as the run's text.
        if (!custom.empty())
          return "<w:r>" + super + "<w:" + kind + "Reference w:customMarkFollows=\"1\" w:id=\"" +
                 id + "\"/><w:t xml:space=\"preserve\">" + QLXMLTextToUTF8(custom) +
                 "</w:t></w:r>";
        return "<w:r>" + super + "<w:" + kind + "Reference w:id=\"" + id + "\"/></w:r>";
      }
      case qlsPicture:
      case qlsHotPicture: {
        auto& p = *static_cast<TQLGraphicItemInfo*>(item);
        // The item's size is in the units of the style sheet, so it is turned into pixels for
        // Picture. An item without an image writes nothing.
        if (!p.Image) return {};
        return Picture(*p.Image, FSheet.GetAsPixels(p.GetImageWidth(FSheet)),
                       FSheet.GetAsPixels(p.GetImageHeight(FSheet)), p.Alt);
      }
      case qlsComponent: {
        // What the application gives for the control, as OOXML of its own.
        const auto& c = *static_cast<const TQLControlItemInfo*>(item);
        return c.Control ? WideToUtf8(c.Control->SaveToFormat(qlcsfDocX)) : std::string();
      }
      case qlsBullet:
      case qlsHotspot: {
        const auto& b = *static_cast<const TQLBulletItemInfo*>(item);
        auto image = b.ImageAsGraphic(b.ImageIndex, b.BackgroundColor);
        // An image index that yields no picture writes nothing. The size of a bullet goes to
        // Picture as it is, without the unit conversion of the pictures above.
        if (!image) return {};
        return Picture(*image, b.GetImageWidth(), b.GetImageHeight(), b.Alt);
      }
      case qlsNoteReference: {
        const int32_t styleNo = static_cast<TQLNoteReferenceItemInfo*>(item)->TextStyleNo;
        const bool hidden = AllHidden || QLIsItemHidden(Data, ItemNo);
        // Tested before NoteKind: in a side note the number lives in the text that holds the box,
        // inside a bookmark. Box writes the bookmark under this same index, so the first side note
        // gives REF _sidenote0, with SidenoteNumber as the result shown.
        if (SidenoteIndex >= 0)
          // In a side note's body: a reference to the bookmark around its number.
          return "<w:fldSimple w:instr=\" REF _sidenote" + std::to_string(SidenoteIndex) + " \">" +
                 Run(styleNo, SidenoteNumber, hidden) + "</w:fldSimple>";
        // In the main text, a header or a plain text box there is no note to refer to, so the item
        // writes nothing.
        if (NoteKind != qlsFootnote && NoteKind != qlsEndnote) return {};
        std::string props = TextProps(styleNo);
        if (hidden) props += "<w:vanish/>";
        return "<w:r>" + RunProps(props) +
               (NoteKind == qlsFootnote ? "<w:footnoteRef/>" : "<w:endnoteRef/>") + "</w:r>";
      }
      case qlsLabel:
      case qlsSequence:
      case qlsPageNumber:
      case qlsPageCount: {
        // A label as a run of its text; sequences and page fields as simple fields whose
        // result is that run.
        TQLLabelField f;
        // An item for which no field data can be had writes nothing.
        if (!QLGetLabelField(*item, f)) return {};
        const std::string run = Run(f.TextStyleNo, f.Result, QLIsItemHidden(Data, ItemNo));
        if (f.Word.empty()) return run;
        // For a sequence named Fig with the format ARABIC that restarts at 5, the instruction is "
        // SEQ Fig \* ARABIC \r 5 \* MERGEFORMAT ". The name is written for SEQ alone, and a label,
        // which has no field word, has left above as a plain run.
        std::string instr = " " + f.Word + " ";
        if (f.Word == "SEQ") instr += QLXMLAttrTextToUTF8(f.Name);
        if (!f.Format.empty()) instr += " \\* " + f.Format;
        if (f.Restart) instr += " \\r " + std::to_string(f.StartFrom);
        instr += " \\* MERGEFORMAT ";
        return "<w:fldSimple w:instr=\"" + instr + "\">" + run + "</w:fldSimple>";
      }
      default:
        return {};
    }
  }

  // A picture as an inline drawing of its display size; PNG and JPEG files keep their data,
  // other pictures are stored as bitmap files.
  // Width and Height are the size shown, in pixels.
  std::string Picture(TGraphic& Image, int32_t Width, int32_t Height, const std::u16string& Alt) {
    // Checked before anything is counted, so an empty picture uses up no file number, relationship
    // or drawing id.
    if (Image.Empty()) return {};
    std::string ext;
    std::string data = QLGraphicFileData(Image, ext);
    // Numbered from the files stored so far in the package, which keeps names unique across parts.
    // A picture used twice is stored twice under two names.
    const int32_t number = static_cast<int32_t>(FMedia.Files.size()) + 1;
    const std::string name = "img" + std::to_string(number) + "." + ext;
    FMedia.Files.emplace_back(name, std::move(data));
    FMedia.Extensions.insert(ext);
    // The relationship is recorded in the part being written, and its id is the size of that list
    // after adding.
    FRels.Images.push_back(name);
    const std::string rid = "prId" + std::to_string(FRels.Images.size());
    // A picture 100 pixels wide gives 952500. The product is made in 64 bits, since above about
    // 225000 pixels it would no longer fit in 32.
    const std::string cx = std::to_string(static_cast<int64_t>(Width) * kEMUPerPixel);
    const std::string cy = std::to_string(static_cast<int64_t>(Height) * kEMUPerPixel);
    const std::string id = std::to_string(++FMedia.Drawings);
    return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
           "<wp:extent cx=\"" +
           cx + "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + id + "\" name=\"Picture " + id +
           "\" descr=\"" + QLXMLAttrTextToUTF8(Alt) +
           "\"/><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
           "<pic:nvPicPr><pic:cNvPr id=\"" +
           id + "\" name=\"" + name +
           "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + rid +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
           "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
           cx + "\" cy=\"" + cy +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
           "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  }

  // A side note or text box: a drawing text box with a picture of the older vector format
  // as the fallback; a side note's number comes first as a sequence field in a bookmark.
  std::string Box(TCustomQLData& Data, int32_t ItemNo, TQLSidenoteItemInfo& B) {
    // These tables are indexed directly by the numeric values of the box enums, without a range
    // check. Each anchor and size table has a twin for the VML fallback, so a new enum value needs
    // its entry in both, at the same position.
    static const char* const kRelH[] = {"character",   "page",         "margin",       "leftMargin",
                                        "rightMargin", "insideMargin", "outsideMargin"};
    static const char* const kVmlRelH[] = {"char",
                                           "page",
                                           "margin",
                                           "left-margin-area",
                                           "right-margin-area",
                                           "inner-margin-area",
                                           "outer-margin-area"};
    static const char* const kRelV[] = {"line",   "paragraph", "page",
                                        "margin", "topMargin", "bottomMargin"};
    static const char* const kVmlRelV[] = {
        "line", "text", "page", "margin", "top-margin-area", "bottom-margin-area"};
    static const char* const kSizeH[] = {
        "", "page", "margin", "leftMargin", "rightMargin", "insideMargin", "outsideMargin"};
    static const char* const kVmlSizeH[] = {"",
                                            "page",
                                            "margin",
                                            "left-margin-area",
                                            "right-margin-area",
                                            "inner-margin-area",
                                            "outer-margin-area"};
    static const char* const kSizeV[] = {"", "page", "margin", "topMargin", "bottomMargin", ""};
    static const char* const kVmlSizeV[] = {
        "", "page", "margin", "top-margin-area", "bottom-margin-area", ""};
    static const char* const kCmpd[] = {"sng", "sng", "dbl", "tri", "thinThick", "thickThin"};
    static const char* const kVmlLine[] = {"",          "",         "thinThin", "thickBetweenThin",
                                           "thinThick", "thickThin"};
    static const char* const kHAlign[] = {"left", "center", "right"};
    static const char* const kVAlign[] = {"top", "center", "bottom"};
    static const char* const kAnchor[] = {"t", "ctr", "b"};
    static const char* const kVmlAnchor[] = {"top", "middle", "bottom"};
    const TQLBoxProperties& props = B.BoxProperties();
    const TQLBoxPosition& pos = B.BoxPosition();
    const bool hidden = QLIsItemHidden(Data, ItemNo);
    std::string out;
    int32_t sidenoteIndex = -1;
    std::u16string sidenoteNumber;
    if (B.StyleNo == qlsSidenote) {
      const std::string bookmark = std::to_string(FMedia.Bookmarks++);
      // The side note's own text wins over its counter. The number is shown three times from this
      // one value: in the sequence field here, in the REF field of the body, and in the body's
      // copy for the fallback.
      const std::string number =
          WideToUtf8(B.Text.empty() ? Utf8ToWide(std::to_string(B.Counter)) : B.Text);
      // Kept before the counter is raised in the bookmark name below, so the body refers to
      // exactly this bookmark. The bookmark's id comes from a counter of its own, as ids and names
      // are separate in the format.
      sidenoteIndex = FMedia.Sidenotes;
      sidenoteNumber = Utf8ToWide(number);
      out += "<w:bookmarkStart w:id=\"" + bookmark + "\" w:name=\"_sidenote" +
             std::to_string(FMedia.Sidenotes++) + "\"/><w:fldSimple w:instr=\" SEQ " +
             QLXMLAttrTextToUTF8(B.SeqName) + " \\* ARABIC \"><w:r>" +
             RunProps(TextProps(B.TextStyleNo)) + "<w:t>" + QLXMLTextToUTF8(Utf8ToWide(number)) +
             "</w:t></w:r></w:fldSimple><w:bookmarkEnd w:id=\"" + bookmark + "\"/>";
    }
    const std::string id = std::to_string(++FMedia.Drawings);
    // The same measures are needed twice: in EMU for the drawing and in points for the VML style.
    auto emu = [&](int32_t V) { return std::to_string(FSheet.GetAsEMU(V)); };
    auto pt = [&](int32_t V) { return QLGetCSSSizeInPoints(FSheet, V); };
    // Stands in as the size whenever the real one is relative or automatic. The drawing needs some
    // extent, and readers that understand the relative sizes or the fitting replace it.
    const int32_t hundredPx = FSheet.PixelsToUnits(100);
    const bool absW = props.WidthType == qlbwtAbsolute;
    const bool absH = props.HeightType == qlbhtAbsolute;
    const bool autoH = props.HeightType == qlbhtAuto;
    const std::string cx = emu(absW ? props.Width : hundredPx);
    const std::string cy = emu(absH ? props.Height : hundredPx);
    const TQLRect& pad = props.Background().BorderOffsets();
    const TQLBoxBorder& border = props.Border();
    // All three are needed for a visible border: a style, a width and a colour. Both forms use
    // this one flag, so they agree on whether there is an outline.
    const bool line = border.Style != qlbNone && border.Width != 0 && border.Color != clNone;
    const TColor fill = props.Background().Color;
    // Drawing percentages are in thousandths of a percent and VML ones in tenths: 50000, which is
    // 50 percent, becomes 500.
    auto tenths = [](int32_t V) {
      return std::to_string(static_cast<int64_t>(std::nearbyint(V / 100.0)));
    };

    // Body, written once for both forms.
    TDocXBodyWriter inner(FSheet, FNotes, FRels, FFonts, FMedia);
    inner.InTextBox = true;
    inner.AllHidden = hidden;  // a hidden box's text is hidden too
    inner.SidenoteIndex = sidenoteIndex;
    inner.SidenoteNumber = sidenoteNumber;
    std::string body;
    // Writing the body a second time for the fallback would add its links and pictures to the
    // lists again, so the finished string is put into both forms.
    if (TCustomQLData* doc = B.GetSubQLData(nullptr)) body = inner.WriteDocument(*doc, "", true);

    // Positions.
    auto position = [&](bool Horizontal) {
      const bool h = Horizontal;
      const std::string tag = h ? "wp:positionH" : "wp:positionV";
      const TQLFloatPositionKind kind = h ? pos.HorizontalPositionKind : pos.VerticalPositionKind;
      std::string rel = h ? kRelH[pos.HorizontalAnchor] : kRelV[pos.VerticalAnchor];
      // An alignment against a paragraph is written as one against the line. The fallback makes
      // the same change in vrelv below, so the box lands in the same place in both forms.
      if (!h && pos.VerticalAnchor == qlvanParagraph && kind == qlfpkAlignment) rel = "line";
      const std::string open = "<" + tag + " relativeFrom=\"" + rel + "\">";
      const std::string zero = open + "<wp:posOffset>0</wp:posOffset></" + tag + ">";
      if (kind == qlfpkAlignment)
        return open + "<wp:align>" +
               (h ? kHAlign[pos.HorizontalAlignment] : kVAlign[pos.VerticalAlignment]) +
               "</wp:align></" + tag + ">";
      if (kind == qlfpkAbsPosition)
        return open + "<wp:posOffset>" + emu(h ? pos.HorizontalOffset : pos.VerticalOffset) +
               "</wp:posOffset></" + tag + ">";
      // A percentage needs an area to be a percentage of. Against a character, line or paragraph
      // there is none, and the box is put at offset 0.
      const bool percent =
          h ? pos.HorizontalAnchor != qlhanCharacter
            : pos.VerticalAnchor != qlvanLine && pos.VerticalAnchor != qlvanParagraph;
      if (!percent) return zero;
      // The percentage element is known only to readers with wp14. The fallback gives the others a
      // plain offset of 0, as the anchor must have a position in either case; being ignorable
      // alone would leave it empty.
      return "<mc:AlternateContent><mc:Choice Requires=\"wp14\">" + open + "<wp14:pctPos" +
             (h ? "H" : "V") + "Offset>" +
             std::to_string(h ? pos.HorizontalOffset : pos.VerticalOffset) + "</wp14:pctPos" +
             (h ? "H" : "V") + "Offset></" + tag + "></mc:Choice><mc:Fallback>" + zero +
             "</mc:Fallback></mc:AlternateContent>";
    };
    std::string fillXml = fill == clNone ? "<a:noFill/>"
                                         : "<a:solidFill><a:srgbClr val=\"" +
                                               QLColorToOOXML(fill, false) + "\"/></a:solidFill>";
    std::string lineXml = "<a:ln><a:noFill/></a:ln>";
    if (line)
      lineXml = "<a:ln w=\"" + emu(border.GetTotalWidth()) + "\" cmpd=\"" + kCmpd[border.Style] +
                "\"><a:solidFill><a:srgbClr val=\"" + QLColorToOOXML(border.Color, false) +
                "\"/></a:solidFill><a:miter lim=\"800000\"/><a:headEnd/><a:tailEnd/></a:ln>";
    std::string sizes;
    // These go last in the anchor and override the extent above for readers that know them. An
    // automatic height writes none, as it is handled by the shape fitting its text.
    if (!absW)
      sizes += "<wp14:sizeRelH relativeFrom=\"" + std::string(kSizeH[props.WidthType]) +
               "\"><wp14:pctWidth>" + std::to_string(props.Width) +
               "</wp14:pctWidth></wp14:sizeRelH>";
    if (!absH && !autoH)
      sizes += "<wp14:sizeRelV relativeFrom=\"" + std::string(kSizeV[props.HeightType]) +
               "\"><wp14:pctHeight>" + std::to_string(props.Height) +
               "</wp14:pctHeight></wp14:sizeRelV>";
    // Values past the three entries of the anchor tables are taken as top, which keeps the lookups
    // in range.
    const int32_t valign = props.VAlign <= 2 ? static_cast<int32_t>(props.VAlign) : 0;
    const std::string drawing =
        "<w:drawing><wp:anchor distT=\"45720\" distB=\"45720\" distL=\"114300\" "
        "distR=\"114300\" simplePos=\"0\" relativeHeight=\"251659264\" behindDoc=\"" +
        std::string(B.IsBelowText() ? "1" : "0") + "\" locked=\"0\" layoutInCell=\"" +
        (pos.RelativeToCell ? "1" : "0") + "\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>" +
        position(true) + position(false) + "<wp:extent cx=\"" + cx + "\" cy=\"" + cy +
        "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/><wp:docPr id=\"" + id +
        "\" name=\"TextBox " + id +
        "\"/><a:graphic><a:graphicData "
        "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
        "<wps:cNvSpPr txBox=\"1\"><a:spLocks noChangeArrowheads=\"1\"/></wps:cNvSpPr>"
        "<wps:spPr bwMode=\"auto\"><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
        cx + "\" cy=\"" + cy + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>" +
        fillXml + lineXml + "</wps:spPr><wps:txbx><w:txbxContent>" + body +
        "</w:txbxContent></wps:txbx><wps:bodyPr rot=\"0\" vert=\"horz\" wrap=\"square\" lIns=\"" +
        emu(pad.Left) + "\" tIns=\"" + emu(pad.Top) + "\" rIns=\"" + emu(pad.Right) + "\" bIns=\"" +
        emu(pad.Bottom) + "\" anchor=\"" + kAnchor[valign] + "\" anchorCtr=\"0\">" +
        (autoH ? "<a:spAutoFit/>" : "") + "</wps:bodyPr></wps:wsp></a:graphicData></a:graphic>" +
        sizes + "</wp:anchor></w:drawing>";

    // The fallback picture.
    auto placement = [&](bool Horizontal) -> std::string {
      const bool h = Horizontal;
      const TQLFloatPositionKind kind = h ? pos.HorizontalPositionKind : pos.VerticalPositionKind;
      const std::string name = h ? "mso-position-horizontal:" : "mso-position-vertical:";
      if (kind == qlfpkAlignment)
        return name + (h ? kHAlign[pos.HorizontalAlignment] : kVAlign[pos.VerticalAlignment]) + ";";
      // Offsets in VML go into the margins of the style, so an absolute position needs only the
      // word here. A percentage against text cannot be expressed, and it too becomes absolute,
      // with a margin of 0 as in the drawing.
      const bool atText =
          h ? pos.HorizontalAnchor == qlhanCharacter
            : pos.VerticalAnchor == qlvanLine || pos.VerticalAnchor == qlvanParagraph;
      if (kind == qlfpkAbsPosition || atText) return name + "absolute;";
      return std::string(h ? "mso-left-percent:" : "mso-top-percent:") +
             tenths(h ? pos.HorizontalOffset : pos.VerticalOffset) + ";";
    };
    std::string vrelv = kVmlRelV[pos.VerticalAnchor];
    if (pos.VerticalAnchor == qlvanParagraph && pos.VerticalPositionKind == qlfpkAlignment)
      vrelv = "line";
    // The margins carry the offset only for absolute positions; aligned and percentage positions
    // get 0 and are placed by their own properties. The z-index is the drawing's relative height,
    // with a minus sign for a box below the text, which is how VML puts a shape behind it.
    const std::string style =
        "position:absolute;margin-left:" +
        (pos.HorizontalPositionKind == qlfpkAbsPosition ? pt(pos.HorizontalOffset) : "0") +
        ";margin-top:" +
        (pos.VerticalPositionKind == qlfpkAbsPosition ? pt(pos.VerticalOffset) : "0") +
        ";width:" + pt(absW ? props.Width : hundredPx) +
        ";height:" + pt(absH ? props.Height : hundredPx) +
        ";z-index:" + (B.IsBelowText() ? "-251659264" : "251659264") +
        ";visibility:visible;mso-wrap-style:square;mso-width-percent:" +
        (absW ? "0" : tenths(props.Width)) +
        ";mso-height-percent:" + (absH || autoH ? "0" : tenths(props.Height)) + ";" +
        (absW ? "" : "mso-width-relative:" + std::string(kVmlSizeH[props.WidthType]) + ";") +
        (absH || autoH ? ""
                       : "mso-height-relative:" + std::string(kVmlSizeV[props.HeightType]) + ";") +
        "mso-wrap-distance-left:9pt;mso-wrap-distance-top:3.75pt;mso-wrap-distance-right:9pt;"
        "mso-wrap-distance-bottom:3.75pt;" +
        placement(true) + "mso-position-horizontal-relative:" + kVmlRelH[pos.HorizontalAnchor] +
        ";" + placement(false) + "mso-position-vertical-relative:" + vrelv +
        ";v-text-anchor:" + kVmlAnchor[valign];
    // The system text colour is written as black, so that the outline and fill do not depend on
    // the reader's colour scheme.
    auto vmlColor = [](TColor C) { return QLColorToHTMLA(C == clWindowText ? clBlack : C, true); };
    std::string shape =
        "<v:shape id=\"TextBox " + id + "\" type=\"#_x0000_t202\" style=\"" + style + "\"";
    if (!pos.RelativeToCell) shape += " o:allowincell=\"f\"";
    shape += fill == clNone ? " filled=\"f\"" : " fillcolor=" + vmlColor(fill);
    shape += line ? " strokecolor=" + vmlColor(border.Color) + " strokeweight=\"" +
                        pt(border.GetTotalWidth()) + "\""
                  : " stroked=\"f\"";
    shape += ">";
    // Plain styles have an empty entry and need no stroke element, since a single line is the
    // default.
    if (line && kVmlLine[border.Style][0])
      shape += "<v:stroke linestyle=\"" + std::string(kVmlLine[border.Style]) + "\"/>";
    shape += "<v:textbox";
    if (autoH) shape += " style=\"mso-fit-shape-to-text:t\"";
    shape += " inset=\"" + pt(pad.Left) + "," + pt(pad.Top) + "," + pt(pad.Right) + "," +
             pt(pad.Bottom) + "\"><w:txbxContent>" + body +
             "</w:txbxContent></v:textbox></v:shape>";
    const std::string pict =
        "<w:pict><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
        "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path "
        "gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>" +
        shape + "</w:pict>";

    // The bookmark and the number field stand before the run, as siblings in the paragraph. The
    // box itself is one run whose two alternatives hold the same body, and a reader uses one of
    // them.
    return out + "<w:r>" + (hidden ? "<w:rPr><w:vanish/></w:rPr>" : "") +
           "<mc:AlternateContent><mc:Choice Requires=\"wps\">" + drawing +
           "</mc:Choice><mc:Fallback>" + pict + "</mc:Fallback></mc:AlternateContent></w:r>";
  }

  std::string Line(const TQLBreakItemInfo& L) {
    // Border widths are in eighths of a point: twips × 8 / 20.
    int32_t eighths = FSheet.GetAsTwips(L.LineWidth) * 2 / 5;
    if (eighths < 2) eighths = 2;
    if (eighths > 96) eighths = 96;
    return "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"" + std::to_string(eighths) +
           "\" w:space=\"1\" w:color=\"" + QLColorToOOXML(L.Color, true) +
           "\"/></w:pBdr></w:pPr></w:p>";
  }

  std::string Table(TQLTableItemInfo& T) {
    const int32_t rows = T.GetRowCount(), cols = T.GetColCount();
    // A table without rows or columns is not written at all, as the format has no empty table.
    if (rows <= 0 || cols <= 0) return {};
    const std::vector<int32_t> widths = QLTableColumnTwips(T, FSheet, kTableTwips);
    auto spanTwips = [&](int32_t From, int32_t Count) {
      int32_t w = 0;
      // The bound on cols keeps a span that reaches past the last column from reading beyond the
      // widths.
      for (int32_t k = From; k < From + Count && k < cols; ++k) w += widths[static_cast<size_t>(k)];
      return w;
    };
    // A rule as a border element: single at the width (eighths of a point), or none.
    auto rule = [](const char* Side, bool Visible, int32_t Twips, TColor Color) {
      // An invisible side is written as nil and not left out, so that no border is taken over from
      // the table or its surroundings.
      if (!Visible || Twips <= 0) return std::string("<w:") + Side + " w:val=\"nil\"/>";
      return std::string("<w:") + Side + " w:val=\"single\" w:sz=\"" +
             std::to_string(std::max(2, Twips * 2 / 5)) + "\" w:space=\"0\" w:color=\"" +
             QLColorToOOXML(Color, true) + "\"/>";
    };
    // A width above 0 that converts to 0 twips is raised to 1, so the rule above still counts it
    // as visible and draws it at its least width of 2 eighths.
    const int32_t outer = T.BorderWidth > 0 ? std::max(1, FSheet.GetAsTwips(T.BorderWidth)) : 0;
    const TColor outerColor = T.GetColor(qltcBorderColor);
    std::string out = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>" +
                      rule("top", T.VisibleBorders.Top, outer, outerColor) +
                      rule("left", T.VisibleBorders.Left, outer, outerColor) +
                      rule("bottom", T.VisibleBorders.Bottom, outer, outerColor) +
                      rule("right", T.VisibleBorders.Right, outer, outerColor) +
                      "</w:tblBorders></w:tblPr><w:tblGrid>";
    for (int32_t c = 0; c < cols; ++c)
      out += "<w:gridCol w:w=\"" + std::to_string(widths[static_cast<size_t>(c)]) + "\"/>";
    out += "</w:tblGrid>";
    for (int32_t r = 0; r < rows; ++r) {
      out += "<w:tr>";
      // Heading rows repeat at the top of each page.
      if (r < T.GetRealHeadingRowCount()) out += "<w:trPr><w:tblHeader/></w:trPr>";
      // The step is made at the end of the body, by the span of the cell just written, so that the
      // columns a merged cell covers get no cell of their own.
      for (int32_t c = 0; c < cols;) {
        int32_t mr = r, mc = c;
        const TQLTableCellData* main = T.Rows().GetMainCell(r, c, mr, mc);
        // A cell merged into one on its left is covered by that cell's span.
        const int32_t span = main ? main->ColSpan - (c - mc) : 1;
        std::string props = "<w:tcW w:w=\"" + std::to_string(spanTwips(c, span > 0 ? span : 1)) +
                            "\" w:type=\"dxa\"/>";
        if (span > 1) props += "<w:gridSpan w:val=\"" + std::to_string(span) + "\"/>";
        std::string content;
        // A vertical merge is kept in every row it crosses: the top row says restart, and each row
        // below writes a cell that continues it. With RowSpan 2 at row 0, row 0 restarts and row 1
        // continues. The continued cell repeats the same width and column span, so the grid still
        // adds up.
        if (main && mr < r)
          props += "<w:vMerge/>";
        else if (main && main->RowSpan > 1)
          props += "<w:vMerge w:val=\"restart\"/>";
        // The rules and the background of the cell that covers this place.
        if (const TQLTableCellData* cover = main ? main : T.GetCell(r, c)) {
          const TQLCellRules rules = QLCellRules(T, *cover, FSheet);
          const TQLBooleanRect& sides = cover->VisibleBorders;
          props += "<w:tcBorders>" + rule("top", sides.Top, rules.Twips, rules.Color) +
                   rule("left", sides.Left, rules.Twips, rules.Color) +
                   rule("bottom", sides.Bottom, rules.Twips, rules.Color) +
                   rule("right", sides.Right, rules.Twips, rules.Color) + "</w:tcBorders>";
          // The colour is asked for at the main cell's place, so all rows of a merged cell have
          // the same background.
          const TColor back = T.GetCellColor(main ? mr : r, main ? mc : c, false, false);
          if (back != clNone)
            props += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" +
                     QLColorToOOXML(back, false) + "\"/>";
        }
        // A continued cell shows nothing of its own, but it must still hold a paragraph. The
        // content is written once, in the top row.
        if (main && mr < r) {
          content = "<w:p/>";
        } else {
          TQLTableCellData* cell = T.GetCell(r, c);
          // Goes back into WriteDocument with this same writer, which is how nested tables, notes
          // and links in cells work. The closing paragraph is asked for because a cell must not
          // end in a table.
          content = cell ? WriteDocument(*cell, "", true) : "<w:p/>";
        }
        out += "<w:tc><w:tcPr>" + props + "</w:tcPr>" + content + "</w:tc>";
        c += span > 0 ? span : 1;
      }
      out += "</w:tr>";
    }
    return out + "</w:tbl>";
  }

  TQLStyle& FSheet;
  TNotes& FNotes;
  TPartRels& FRels;
  std::set<std::u16string>& FFonts;
  TMedia& FMedia;
};

std::string Relationship(const std::string& Id, const std::string& Type, const std::string& Target,
                         bool External) {
  // Id, type and target are put in as they are, so a target with special characters has to be
  // escaped by the caller, as LinkEntries does for addresses.
  return "<Relationship Id=\"" + Id + "\" Type=\"" + kRelTypeBase + Type + "\" Target=\"" + Target +
         "\"" + (External ? " TargetMode=\"External\"" : "") + "/>";
}

std::string RelsPart(const std::string& Entries) {
  return std::string(kXMLDecl) +
         "<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         Entries + "</Relationships>";
}

std::string LinkEntries(const TPartRels& Rels) {
  std::string out;
  // Rebuilds the ids that Item and Picture wrote: entry i has the number i + 1. Links are external
  // targets, while pictures are files of the package, named relative to the word folder.
  for (size_t i = 0; i < Rels.Links.size(); ++i)
    out += Relationship("hrId" + std::to_string(i + 1), "hyperlink",
                        QLURLToXMLAttrUTF8(Rels.Links[i], true), true);
  for (size_t i = 0; i < Rels.Images.size(); ++i)
    out += Relationship("prId" + std::to_string(i + 1), "image", "media/" + Rels.Images[i], false);
  return out;
}

// Parts without links or pictures get no relationships file, as nothing in them refers to one.
bool HasEntries(const TPartRels& Rels) { return !Rels.Links.empty() || !Rels.Images.empty(); }

std::string Override(const std::string& Part, const std::string& Kind) {
  return "<Override PartName=\"/" + Part + ".xml\" ContentType=\"" + kContentTypeBase + Kind +
         "+xml\"/>";
}

std::string NotesPart(const std::string& Kind, const std::string& Notes) {
  // Kind is the singular word, and the root element adds an s. The two separators have to come
  // first with the ids -1 and 0, because the settings part names exactly those; notes from the
  // text start at 1 and cannot collide with them.
  const std::string sep =
      "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>";
  return std::string(kXMLDecl) + "<w:" + Kind + "s " + kNamespaces + ">" + "<w:" + Kind +
         " w:type=\"separator\" w:id=\"-1\">" + sep + "<w:r><w:separator/></w:r></w:p></w:" + Kind +
         ">" + "<w:" + Kind + " w:type=\"continuationSeparator\" w:id=\"0\">" + sep +
         "<w:r><w:continuationSeparator/></w:r></w:p></w:" + Kind + ">" + Notes + "</w:" + Kind +
         "s>";
}

const char* NumberFormat(const TQLListLevel& Level) {
  // Tested first, so the list type matters only for numbered levels. Numbered types without a case
  // below are written as decimal.
  if (!QLListLevelIsNumbered(Level)) return "bullet";
  switch (Level.ListType) {
    case qllstLowerAlpha:
      return "lowerLetter";
    case qllstUpperAlpha:
      return "upperLetter";
    case qllstLowerRoman:
      return "lowerRoman";
    case qllstUpperRoman:
      return "upperRoman";
    default:
      return "decimal";
  }
}

// The numbering part: list style N is abstract numbering N and numbering N + 1.
std::string NumberingPart(TQLStyle& Sheet, std::set<std::u16string>& Fonts,
                          const std::vector<TNotes::TRestart>& Restarts) {
  const TQLListInfos& lists = Sheet.ListStyles();
  // Kept in two strings because the schema wants all abstract numberings before the first
  // numbering, while the loop makes one of each per list style.
  std::string abstracts, nums;
  for (int32_t n = 0; n < lists.Count(); ++n) {
    abstracts += "<w:abstractNum w:abstractNumId=\"" + std::to_string(n) +
                 "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
    const TQLListLevelCollection& levels = lists[n].Levels();
    // WordprocessingML has nine levels, 0 to 8, and further ones are left out.
    for (int32_t l = 0; l < levels.Count() && l < 9; ++l) {
      const TQLListLevel& level = levels[l];
      std::u16string text;
      // A part that shows a level's number becomes a placeholder counted from 1: levels 0 and 1
      // with "." between them give "%1.%2". Other parts are taken as text.
      for (const TQLLevelTextPart& part : QLListLevelTextParts(level))
        text +=
            part.Level >= 0 ? u"%" + std::u16string(1, char16_t(u'1' + part.Level % 9)) : part.Text;
      const char* jc = level.MarkerAlignment == qlmaCenter  ? "center"
                       : level.MarkerAlignment == qlmaRight ? "right"
                                                            : "left";
      const int32_t left = Sheet.GetAsTwips(level.LeftIndent);
      // The marker's distance to the left of the text. With the text at 720 twips and the marker
      // at 360 this is a hanging indent of 360; with the two exchanged it is -360, written as a
      // first-line indent of 360, since neither attribute takes a negative value here.
      const int32_t hanging = Sheet.GetAsTwips(level.LeftIndent - level.MarkerIndent);
      std::string ind = "<w:ind w:left=\"" + std::to_string(left) + "\" " +
                        (hanging >= 0 ? "w:hanging=\"" + std::to_string(hanging)
                                      : "w:firstLine=\"" + std::to_string(-hanging)) +
                        "\"/>";
      std::string font;
      if (const TQLMarkerFont* f = level.FontOrNull()) {
        const std::u16string name = Utf8ToWide(f->GetName());
        // Marker fonts are added to the set here, so this must run before the font table is
        // written.
        Fonts.insert(name);
        const std::string attr = QLXMLAttrTextToUTF8(name);
        font = "<w:rFonts w:ascii=\"" + attr + "\" w:hAnsi=\"" + attr + "\"/>";
        if (f->GetStyle() & fsBold) font += "<w:b/>";
        if (f->GetStyle() & fsItalic) font += "<w:i/>";
        // The size is in half-points: 10 points are written as 20.
        font += "<w:sz w:val=\"" + std::to_string(f->GetSize() * 2) + "\"/>";
      }
      abstracts += "<w:lvl w:ilvl=\"" + std::to_string(l) + "\"><w:start w:val=\"" +
                   std::to_string(level.StartFrom) + "\"/><w:numFmt w:val=\"" +
                   NumberFormat(level) + "\"/><w:lvlText w:val=\"" + QLXMLAttrTextToUTF8(text) +
                   "\"/><w:lvlJc w:val=\"" + jc + "\"/><w:pPr>" + ind + "</w:pPr>" +
                   (font.empty() ? "" : "<w:rPr>" + font + "</w:rPr>") + "</w:lvl>";
    }
    abstracts += "</w:abstractNum>";
    nums += "<w:num w:numId=\"" + std::to_string(n + 1) + "\"><w:abstractNumId w:val=\"" +
            std::to_string(n) + "\"/></w:num>";
  }
  // The restarts: the list's numbering with the level's start overridden.
  int32_t numId = lists.Count();
  // Several restarts of one list are separate numberings over the same abstract one. Only the
  // restarted level has its start overridden; the others keep the look and start of the list.
  for (const TNotes::TRestart& r : Restarts)
    nums += "<w:num w:numId=\"" + std::to_string(++numId) + "\"><w:abstractNumId w:val=\"" +
            std::to_string(r.ListNo) + "\"/><w:lvlOverride w:ilvl=\"" + std::to_string(r.Level) +
            "\"><w:startOverride w:val=\"" + std::to_string(r.StartFrom) +
            "\"/></w:lvlOverride></w:num>";
  return std::string(kXMLDecl) + "<w:numbering " + kNamespaces + ">" + abstracts + nums +
         "</w:numbering>";
}

}  // namespace

bool TQLDocXWriter::SaveDocXToStream(TStream& Stream) {
  // The parts depend on one another in one direction: bodies, headers and footers fill the notes,
  // fonts, restarts and media, and the settings, numbering, font table, relationships and content
  // types are made from what was collected. Writing one of the latter earlier would miss entries.
  try {
    TQLStyle* sheet = FData.GetQLStyle();
    if (!sheet) return false;
    // Made before anything is written: the styles it adds are written with the sheet's.
    std::unique_ptr<TQLHFSavingData> hf;
    if (SaveHeaderFooter) hf = std::make_unique<TQLHFSavingData>(FData);
    platform::TZipPacker zip;
    TQLDocParameters* params = FData.GetDocParameters(false);
    // 1. The core properties, when the document has any.
    const bool core = params && params->HasOOXMLCoreProperties();
    // Asked once and kept, since the file, its relationship and its content type have to be there
    // together or not at all.
    if (core) {
      TMemoryStream props;
      params->SaveOOXMLCoreProperties(props);
      zip.AddFile("docProps/core.xml",
                  std::string(kXMLDecl) +
                      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/"
                      "2006/metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/"
                      "1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:xsi=\"http://"
                      "www.w3.org/2001/XMLSchema-instance\">" +
                      props.DataString() + "</cp:coreProperties>");
    }
    TNotes notes;
    TPartRels mainRels;
    std::set<std::u16string> fonts;

    // 2. Settings: the default tab stop, and the note separators that the notes parts hold.
    const int32_t tabTwips = 720;
    std::string docSettings;
    if (params) {
      TMemoryStream fragment;
      params->SaveOOXMLDocumentSettings(fragment);
      docSettings = fragment.DataString();
    }
    const std::string settings = std::string(kXMLDecl) + "<w:settings " + kNamespaces + ">" +
                                 docSettings + "<w:defaultTabStop w:val=\"" +
                                 std::to_string(tabTwips) + "\"/><w:compat/></w:settings>";
    // The body is made first: the notes and fonts it meets decide the later parts.
    TMedia media;
    TDocXBodyWriter body(*sheet, notes, mainRels, fonts, media);
    // No closing paragraph is asked for here, as the section properties follow the content in the
    // body.
    const std::string content = body.WriteDocument(FData, "", false);
    // 5. Headers and footers, on request, each with its own relationships.
    static const char* const kHFNames[6] = {"header",          "footer",
                                            "headerFirstPage", "footerFirstPage",
                                            "headerEvenPages", "footerEvenPages"};
    static const char* const kHFTypes[3] = {"default", "first", "even"};
    // Six places in the order of kHFNames, where null means that the document has no such part.
    // Even places are headers and odd ones footers, and i / 2 picks the type: place 3 is the
    // first-page footer, with the id rIdHF3.
    std::vector<TCustomQLData*> hfDocs(6, nullptr);
    if (hf) hfDocs = hf->Documents();
    std::vector<std::string> hfContent(6);
    std::vector<TPartRels> hfRels(6);
    std::string hfReferences;
    for (int32_t i = 0; i < 6; ++i) {
      if (!hfDocs[i]) continue;
      // Each part has its own list of relationships, but shares notes, fonts and media with the
      // main text. This loop has to end before the settings and numbering are written, as headers
      // can add notes and restarts too.
      TDocXBodyWriter part(*sheet, notes, hfRels[i], fonts, media);
      hfContent[i] = part.WriteDocument(*hfDocs[i], "", true);
      const std::string kind = i % 2 == 0 ? "header" : "footer";
      hfReferences += "<w:" + kind + "Reference w:type=\"" + kHFTypes[i / 2] + "\" r:id=\"rIdHF" +
                      std::to_string(i) + "\"/>";
    }
    std::string footnotesSettings;
    // Places 4 and 5 are the even-page header and footer. Readers ignore these unless the settings
    // turn on different even pages.
    if ((hfDocs[4] || hfDocs[5]) && !(params && params->FacingPages))
      footnotesSettings += "<w:evenAndOddHeaders/>";
    if (notes.HasFootnotes)
      footnotesSettings +=
          "<w:footnotePr><w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/>"
          "</w:footnotePr>";
    if (notes.HasEndnotes)
      footnotesSettings +=
          "<w:endnotePr><w:endnote w:id=\"-1\"/><w:endnote w:id=\"0\"/></w:endnotePr>";
    std::string settingsPart = settings;
    // Put before the compat element because the schema fixes the order of the settings: the tab
    // stop, the even-page switch and the note separators all come ahead of it.
    settingsPart.insert(settingsPart.find("<w:compat/>"), footnotesSettings);
    zip.AddFile("word/settings.xml", settingsPart);

    // 4. Numbering, when the sheet has list styles.
    const bool numbering = sheet->ListStyles().Count() > 0;
    // Run after all bodies, when the restarts are complete, and before the font table, to which it
    // adds the marker fonts.
    if (numbering) zip.AddFile("word/numbering.xml", NumberingPart(*sheet, fonts, notes.Restarts));

    for (int32_t i = 0; i < 6; ++i) {
      if (!hfDocs[i]) continue;
      const std::string tag = i % 2 == 0 ? "w:hdr" : "w:ftr";
      zip.AddFile(std::string("word/") + kHFNames[i] + ".xml", std::string(kXMLDecl) + "<" + tag +
                                                                   " " + kNamespaces + ">" +
                                                                   hfContent[i] + "</" + tag + ">");
      if (HasEntries(hfRels[i]))
        zip.AddFile(std::string("word/_rels/") + kHFNames[i] + ".xml.rels",
                    RelsPart(LinkEntries(hfRels[i])));
    }
    // The page set-up: the document's own, or a Letter page with one-inch margins.
    std::string pageSetup =
        "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
        "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>";
    if (params) {
      TMemoryStream fragment;
      params->SaveOOXMLSectionProperties(fragment);
      // The document's own set-up replaces the default whole; the two are not mixed.
      pageSetup = fragment.DataString();
    }
    // Places 2 and 3 are the first-page header and footer, which show only when the section has a
    // title page. It is not added when the parameters already ask for one.
    if ((hfDocs[2] || hfDocs[3]) && !(params && params->TitlePage)) pageSetup += "<w:titlePg/>";

    // 6. The main document.
    zip.AddFile("word/document.xml", std::string(kXMLDecl) + "<w:document " + kNamespaces +
                                         "><w:body>" + content + "<w:sectPr>" + hfReferences +
                                         pageSetup + "</w:sectPr></w:body></w:document>");

    // 7. Fonts and styles: the defaults come from the first text and paragraph styles.
    if (sheet->TextStyles().Count() > 0) fonts.insert(sheet->TextStyles()[0].FontName);
    std::string fontTable = std::string(kXMLDecl) + "<w:fonts " + kNamespaces + ">";
    for (const std::u16string& name : fonts)
      fontTable += "<w:font w:name=\"" + QLXMLAttrTextToUTF8(name) + "\"/>";
    zip.AddFile("word/fontTable.xml", fontTable + "</w:fonts>");
    std::string defaults;
    if (sheet->TextStyles().Count() > 0)
      defaults += "<w:rPrDefault><w:rPr>" +
                  QLTextStyleGetOOXML(sheet->TextStyles()[0], *sheet, QLAllFontInfoProperties) +
                  "</w:rPr></w:rPrDefault>";
    zip.AddFile("word/styles.xml",
                std::string(kXMLDecl) + "<w:styles " + kNamespaces + "><w:docDefaults>" + defaults +
                    "</w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" "
                    "w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style></w:styles>");

    // 8. The main document's relationships.
    std::string rels = Relationship("rIdFT", "fontTable", "fontTable.xml", false) +
                       Relationship("rIdSt", "styles", "styles.xml", false);
    for (int32_t i = 0; i < 6; ++i)
      if (hfDocs[i])
        rels += Relationship("rIdHF" + std::to_string(i), i % 2 == 0 ? "header" : "footer",
                             std::string(kHFNames[i]) + ".xml", false);
    if (notes.HasFootnotes) rels += Relationship("rIdFn", "footnotes", "footnotes.xml", false);
    if (notes.HasEndnotes) rels += Relationship("rIdEn", "endnotes", "endnotes.xml", false);
    if (numbering) rels += Relationship("rIdNm", "numbering", "numbering.xml", false);
    rels += Relationship("rIdSet", "settings", "settings.xml", false);
    zip.AddFile("word/_rels/document.xml.rels", RelsPart(rels + LinkEntries(mainRels)));

    // 10, 11. Notes, each part with its relationships when it has links.
    if (notes.HasFootnotes) {
      zip.AddFile("word/footnotes.xml", NotesPart("footnote", notes.Footnotes));
      if (HasEntries(notes.FootnoteRels))
        zip.AddFile("word/_rels/footnotes.xml.rels", RelsPart(LinkEntries(notes.FootnoteRels)));
    }
    if (notes.HasEndnotes) {
      zip.AddFile("word/endnotes.xml", NotesPart("endnote", notes.Endnotes));
      if (HasEntries(notes.EndnoteRels))
        zip.AddFile("word/_rels/endnotes.xml.rels", RelsPart(LinkEntries(notes.EndnoteRels)));
    }

    // Pictures of all parts go out together, since they share one folder and one numbering.
    for (const auto& file : media.Files) zip.AddFile("word/media/" + file.first, file.second);

    // 12, 13. The package.
    zip.AddFile("_rels/.rels",
                RelsPart(Relationship("rId1", "officeDocument", "word/document.xml", false) +
                         (core ? "<Relationship Id=\"rId2\" Type=\"http://schemas."
                                 "openxmlformats.org/package/2006/relationships/metadata/"
                                 "core-properties\" Target=\"docProps/core.xml\"/>"
                               : "")));
    std::string types =
        std::string(kXMLDecl) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // One entry per file extension covers all pictures of that kind. It can be made only now, when
    // every body has been written and the set is complete.
    for (const std::string& ext : media.Extensions)  // sorted, each once
      types += "<Default Extension=\"" + ext + "\" ContentType=\"image/" + ext + "\"/>";
    types += Override("word/document", "document.main");
    if (notes.HasFootnotes) types += Override("word/footnotes", "footnotes");
    if (notes.HasEndnotes) types += Override("word/endnotes", "endnotes");
    types += Override("word/styles", "styles") + Override("word/fontTable", "fontTable");
    if (numbering) types += Override("word/numbering", "numbering");
    // The parts written under kHFNames need a content type each, and the test on hfDocs is the
    // same as where they were written, so no entry names a part that is not there.
    for (int32_t i = 0; i < 6; ++i)
      if (hfDocs[i])
        types += Override(std::string("word/") + kHFNames[i], i % 2 == 0 ? "header" : "footer");
    types += Override("word/settings", "settings");
    if (core)
      types +=
          "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/"
          "vnd.openxmlformats-package.core-properties+xml\"/>";
    zip.AddFile("[Content_Types].xml", types + "</Types>");
    zip.Finish(Stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TQLDocXWriter::SaveDocX(const std::string& FileName) {
  // The result of the stream version is handed to the helper, which thereby learns whether the
  // output is complete.
  return QLSaveThroughTempFile(FileName, [this](TStream& S) { return SaveDocXToStream(S); });
}

}  // namespace vellumo::rtf

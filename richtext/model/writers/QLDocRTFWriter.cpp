// RTF output of whole documents.
#include "richtext/model/writers/QLDocRTFWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform//graphics/Graphics.h"
#include "platform/codecs/PngImage.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafileGraphic.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/rtf/lexer/RTFTextEncoder.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLRTFDocTables.h"
#include "richtext/model/writers/QLStyleWriters.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "richtext/model/writers/QLWmfWriter.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

namespace {

// The width of a table written without widths of its own: 6.5 inches.
constexpr int32_t kTableTwips = 9360;

// RTF's number formats for the counter kinds; bullets are 23.
int32_t LevelNumberFormat(TQLListType Type) {
  switch (Type) {
    case qllstDecimal:
      return 0;
    case qllstUpperRoman:
      return 1;
    case qllstLowerRoman:
      return 2;
    case qllstUpperAlpha:
      return 3;
    case qllstLowerAlpha:
      return 4;
    default:
      return 23;
  }
}

std::u16string QLIntToU16(int32_t V) {
  const std::string s = std::to_string(V);
  return std::u16string(s.begin(), s.end());
}

std::string HexByte(int32_t B) {
  static const char kDigits[] = "0123456789abcdef";
  return std::string("\\'") + kDigits[(B >> 4) & 15] + kDigits[B & 15];
}

class TRTFBodyWriter {
 public:
  TRTFBodyWriter(TQLStyle& Sheet, TQLRTFTables& Tables, uint32_t CodePage)
      : FSheet(Sheet), FTables(Tables), FCodePage(CodePage) {}

  // A note or box body: side notes and text boxes inside it write nothing.
  bool InNote = false;
  // The body of a footnote or endnote: its note references write the note's mark.
  bool InFootOrEndnote = false;
  // Inside a side note's body: the side note's bookmark number and its shown number (-1
  // elsewhere, text boxes included).
  int32_t SidenoteIndex = -1;
  std::u16string SidenoteNumber;
  // A header or footer: shapes are marked as belonging to one.
  bool InHeaderFooter = false;
  // The saved document's RTF options (its headers, footers, notes and cells write their
  // pictures by them too).
  TQLRTFOptions Options;

  // The items of Data. Paragraphs are opened with \pard and separated by \par; the last one
  // is left open for the caller to end (\par, \cell, or the note's closing brace). Level is
  // the table nesting (0 outside tables).
  void WriteDocument(TCustomQLData& Data, int32_t Level) {
    bool open = false;
    for (int32_t i = 0; i < Data.ItemCount(); ++i) {
      TCustomQLItemInfo* item = Data.GetItem(i);
      const bool fullLine = item->StyleNo == qlsBreak || item->StyleNo == qlsTable;
      if (fullLine) {
        if (open) Out("\\par\r\n");
        open = false;
        if (item->StyleNo == qlsBreak)
          WriteLine(Data, *static_cast<TQLBreakItemInfo*>(item), i, Level);
        else
          WriteTable(*static_cast<TQLTableItemInfo*>(item), Level);
        continue;
      }
      if (!open || !item->GetSameAsPrev()) {
        if (open && item->GetBR()) {
          Out("\\line ");
        } else {
          if (open) Out("\\par\r\n");
          OpenParagraph(item->ParaNo, item->GetPageBreakBefore(), Level,
                        item->StyleNo == qlsListMarker ? static_cast<const TQLMarkerItemInfo*>(item)
                                                       : nullptr);
          open = true;
        }
      }
      WriteItem(Data, i, Level);
    }
    if (!open) OpenParagraph(0, false, Level);
  }

  std::string& Text() { return FOut; }

 private:
  void Out(const std::string& S) { FOut += S; }

  // The nesting words of a horizontal line's paragraph.
  std::string Prefix(int32_t Level) const {
    if (Level <= 0) return {};
    if (Level == 1) return "\\intbl\\itap1";
    return "\\itap" + std::to_string(Level);
  }
  // Those of a paragraph of text.
  std::string ParaPrefix(int32_t Level) const {
    if (Level <= 0) return {};
    return "\\intbl\\itap" + std::to_string(Level);
  }

  // A list paragraph takes its indents from its marker's level and names its list.
  void OpenParagraph(int32_t ParaNo, bool PageBreak, int32_t Level,
                     const TQLMarkerItemInfo* Marker = nullptr) {
    Out("\\pard" + ParaPrefix(Level));
    if (PageBreak) Out("\\pagebb");
    const TQLListLevel* level = Marker ? Marker->GetLevelInfo(FSheet) : nullptr;
    std::string fili;
    if (level)
      fili = "\\fi" + std::to_string(FSheet.GetAsTwips(level->MarkerIndent - level->LeftIndent)) +
             "\\li" + std::to_string(FSheet.GetAsTwips(level->LeftIndent));
    if (ParaNo >= 0 && ParaNo < FSheet.ParaStyles().Count()) {
      TMemoryStream words;
      QLParaStyleSaveRTF(FSheet.ParaStyles()[ParaNo], words, FTables, 0, fili, FSheet);
      Out(words.DataString());
    } else {
      Out(fili);
    }
    if (level) {
      // A marker that starts its numbering again names an override of its own, numbered
      // after the one of each list style.
      int32_t ls = Marker->ListNo + 1;
      if (Marker->Reset) {
        FTables.ListRestarts.push_back({Marker->ListNo, Marker->Level, Marker->StartFrom});
        ls = FSheet.ListStyles().Count() + static_cast<int32_t>(FTables.ListRestarts.size());
      }
      Out("\\ls" + std::to_string(ls) + "\\ilvl" + std::to_string(Marker->Level));
    }
    Out("\\plain ");
  }

  // The control words of a text style (nothing for a number outside the sheet).
  std::string StyleWords(int32_t StyleNo) {
    if (StyleNo < 0 || StyleNo >= FSheet.TextStyles().Count()) return {};
    const TCustomQLFontInfo& style = FSheet.TextStyles()[StyleNo];
    TMemoryStream words;
    QLTextStyleSaveRTF(style, words, FTables, FSheet, false);
    return "\\f" + std::to_string(FTables.GetFontStyleIndex(style)) + words.DataString();
  }

  // A run of text in its text style: a group, so that the next run starts from \plain.
  void WriteRun(int32_t StyleNo, const std::u16string& Text, bool Hidden) {
    Out("{");
    Out(StyleWords(StyleNo));
    if (Hidden) Out("\\v");
    Out(" ");
    Out(QLRTFEncodeText(Text, FCodePage, true, false, false, false));
    Out("}");
  }

  void WriteItem(TCustomQLData& Data, int32_t ItemNo, int32_t Level) {
    TCustomQLItemInfo* item = Data.GetItem(ItemNo);
    if (item->StyleNo >= 0) {
      const TQLTextItemRun run = QLGetTextItemRun(Data, *item, FSheet);
      if (run.Jump) {
        Out("{\\field{\\*\\fldinst HYPERLINK \"" +
            QLRTFEncodeFieldText(item->Tag, FCodePage, true) + "\"}{\\fldrslt ");
        WriteRun(run.StyleNo, run.Text, false);
        Out("}}");
      } else {
        WriteRun(run.StyleNo, run.Text, false);
      }
      return;
    }
    switch (item->StyleNo) {
      case qlsTab:
        Out(QLIsItemHidden(Data, ItemNo) ? "{\\v\\tab}" : "\\tab ");
        break;
      case qlsListMarker: {
        // The paragraph names its list; the label is also given as text for readers that
        // do not number lists.
        const auto* marker = static_cast<const TQLMarkerItemInfo*>(item);
        const TQLListLevel* level = marker->GetLevelInfo(FSheet);
        if (!level) break;
        Out("{\\listtext\\pard\\plain");
        if (const TQLMarkerFont* font = level->FontOrNull())
          Out("\\f" + std::to_string(FTables.GetFontIndex(*font)));
        Out(" " + QLRTFEncodeText(marker->DisplayString, FCodePage, true, false, false, false) +
            "\\tab}");
        break;
      }
      case qlsFootnote:
      case qlsEndnote:
        if (TCustomQLData* body = item->GetSubQLData(nullptr)) {
          // A mark of the note's own is written as its text, as Word writes it; a reader
          // takes the character before the note as its mark.
          const std::u16string custom = QLNoteCustomMark(*item);
          const std::string mark =
              custom.empty()
                  ? "{\\super\\chftn}"
                  : "{\\super " + QLRTFEncodeText(custom, FCodePage, true, false, false, false) + "}";
          Out(mark + "{\\footnote");
          if (item->StyleNo == qlsEndnote) Out("\\ftnalt");
          Out(" ");
          TRTFBodyWriter note(FSheet, FTables, FCodePage);
          note.Options = Options;
          note.InNote = true;
          note.InFootOrEndnote = true;
          note.WriteDocument(*body, 0);
          // The body is written as it is: its mark is either a note reference in it or, for a
          // mark of the note's own, the mark's text the body already holds.
          Out(note.Text() + "}");
        }
        break;
      case qlsNoteReference:
        // The note's mark, in the reference's text style; in a side note's body a reference
        // to the bookmark around the side note's number, showing that number.
        if (InFootOrEndnote) {
          Out("{");
          Out(StyleWords(static_cast<const TQLNoteReferenceItemInfo*>(item)->TextStyleNo));
          Out(QLIsItemHidden(Data, ItemNo) ? "\\v\\chftn}" : "\\chftn}");
        } else if (SidenoteIndex >= 0) {
          const bool hidden = QLIsItemHidden(Data, ItemNo);
          if (hidden) Out("{\\v");
          Out("{\\field{\\*\\fldinst REF _sidenote" + std::to_string(SidenoteIndex) +
              "}{\\fldrslt ");
          WriteRun(static_cast<const TQLNoteReferenceItemInfo*>(item)->TextStyleNo, SidenoteNumber,
                   false);
          Out("}}");
          if (hidden) Out("}");
        }
        break;
      case qlsSidenote:
      case qlsTextBox:
        if (!InNote) WriteBox(*static_cast<TQLSidenoteItemInfo*>(item));
        break;
      case qlsPicture:
      case qlsHotPicture: {
        const auto* picture = static_cast<const TQLGraphicItemInfo*>(item);
        if (picture->Image)
          Out(QLGraphicToRTF(*picture->Image, FSheet, picture->ImageWidth, picture->ImageHeight,
                             Options, picture->GetAnimator()));
        break;
      }
      case qlsBullet:
      case qlsHotspot: {
        // The image over the item's background.
        const auto* bullet = static_cast<const TQLBulletItemInfo*>(item);
        if (auto image = bullet->ImageAsGraphic(bullet->ImageIndex, bullet->BackgroundColor))
          Out(QLImageListImageToRTF(*image, FSheet, Options));
        break;
      }
      case qlsLabel:
      case qlsSequence:
      case qlsPageNumber:
      case qlsPageCount:
        WriteLabel(*item, QLIsItemHidden(Data, ItemNo));
        break;
      case qlsComponent: {
        // What the application gives for the control, as RTF of its own.
        const auto* control = static_cast<const TQLControlItemInfo*>(item);
        if (control->Control)
          Out(WideToMultiByte(FCodePage, control->Control->SaveToFormat(qlcsfRTF)));
        break;
      }
      default:
        (void)Level;
        break;
    }
  }

  // A label as a run of its text; sequences and page fields as fields whose result is that
  // run. Switch backslashes are escaped, as field instructions are text.
  void WriteLabel(const TCustomQLItemInfo& Item, bool Hidden) {
    TQLLabelField f;
    if (!QLGetLabelField(Item, f)) return;
    if (Hidden) Out("{\\v");
    if (f.Word.empty()) {
      WriteRun(f.TextStyleNo, f.Result, false);
    } else {
      std::string instr = f.Word + " ";
      if (f.Word == "SEQ") instr += QLRTFEncodeTextWithAnsi(f.Name, FCodePage, false);
      if (!f.Format.empty()) instr += " \\\\* " + f.Format;
      if (f.Restart) instr += " \\\\r " + std::to_string(f.StartFrom);
      Out(std::string(f.Word == "SEQ" ? "{\\field" : "{\\field\\fldedit") + "{\\*\\fldinst {" +
          instr + " \\\\* MERGEFORMAT }}{\\fldrslt ");
      WriteRun(f.TextStyleNo, f.Result, false);
      Out("}}");
    }
    if (Hidden) Out("}");
  }

  static std::string Prop(const char* Name, int64_t Value) {
    return std::string("{\\sp{\\sn ") + Name + "}{\\sv " + std::to_string(Value) + "}}";
  }
  // Thousandths of a percent as tenths, rounded half to even.
  static int64_t Tenths(int32_t Value) {
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(Value) / 100.0));
  }
  static int64_t RGBValue(TColor Color) { return ColorToRGB(Color) & 0xFFFFFF; }

  // A side note or text box as a drawing shape whose text is the body. A side note is
  // preceded by its number as a sequence field inside a bookmark.
  void WriteBox(TQLSidenoteItemInfo& Box) {
    static const int32_t kPosRelH[] = {3, 1, 0, 4, 5, 6, 7};
    static const int32_t kSizeRelH[] = {0, 1, 0, 2, 3, 4, 5};
    static const int32_t kSizeRelV[] = {0, 1, 0, 2, 3, 0};
    static const int32_t kLineStyle[] = {0, 0, 1, 4, 3, 2};
    const TQLBoxProperties& props = Box.BoxProperties();
    const TQLBoxPosition& pos = Box.BoxPosition();
    int32_t sidenoteIndex = -1;
    std::u16string number;
    if (Box.StyleNo == qlsSidenote) {
      sidenoteIndex = FSidenoteIndex;
      const std::string n = std::to_string(FSidenoteIndex++);
      number = Box.Text.empty() ? QLIntToU16(Box.Counter) : Box.Text;
      Out("{\\*\\bkmkstart _sidenote" + n + "}{\\field{\\*\\fldinst SEQ " +
          QLRTFEncodeFieldText(Box.SeqName, FCodePage, true) + " \\\\* ARABIC}{\\fldrslt " +
          QLRTFEncodeText(number, FCodePage, true, false, false, false) +
          "}}{\\*\\bkmkend _sidenote" + n + "}");
    }
    auto twips = [&](int32_t V) { return static_cast<int64_t>(FSheet.GetAsTwips(V)); };
    const int64_t left =
        pos.HorizontalPositionKind == qlfpkAbsPosition ? twips(pos.HorizontalOffset) : 0;
    const int64_t top =
        pos.VerticalPositionKind == qlfpkAbsPosition ? twips(pos.VerticalOffset) : 0;
    int64_t height = 0;
    if (props.HeightType == qlbhtAbsolute) height = twips(props.Height);
    if (props.HeightType == qlbhtAuto) height = FSheet.PixelsToTwips(100);
    std::string out = "{\\shp{\\*\\shpinst\\shpleft" + std::to_string(left);
    if (props.WidthType == qlbwtAbsolute && props.Width > 0)
      out += "\\shpright" + std::to_string(left + twips(props.Width));
    out += "\\shptop" + std::to_string(top);
    if (height > 0) out += "\\shpbottom" + std::to_string(top + height);
    out += InHeaderFooter ? "\\shpfhdr1" : "\\shpfhdr0";
    out += pos.HorizontalAnchor == qlhanPage || pos.HorizontalAnchor == qlhanLeftMargin
               ? "\\shpbxpage"
               : "\\shpbxcolumn";
    out += "\\shpbxignore";
    switch (pos.VerticalAnchor) {
      case qlvanLine:
      case qlvanParagraph:
        out += "\\shpbypara";
        break;
      case qlvanMainTextArea:
        out += "\\shpbymargin";
        break;
      default:
        out += "\\shpbypage";
    }
    out += "\\shpbyignore\\shpwr3\\shpfblwtxt" + std::string(Box.IsBelowText() ? "1" : "0");
    const TQLRect& pad = props.Background().BorderOffsets();
    out += Prop("shapeType", 202) + Prop("dxTextLeft", FSheet.GetAsEMU(pad.Left)) +
           Prop("dyTextTop", FSheet.GetAsEMU(pad.Top)) +
           Prop("dxTextRight", FSheet.GetAsEMU(pad.Right)) +
           Prop("dyTextBottom", FSheet.GetAsEMU(pad.Bottom));
    if (props.WidthType != qlbwtAbsolute)
      out += Prop("sizerelh", kSizeRelH[props.WidthType]) + Prop("pctHoriz", Tenths(props.Width));
    if (props.HeightType == qlbhtAuto)
      out += Prop("fFitShapeToText", 1);
    else if (props.HeightType != qlbhtAbsolute)
      out += Prop("sizerelv", kSizeRelV[props.HeightType]) + Prop("pctVert", Tenths(props.Height));
    const int32_t posrelv = pos.VerticalAnchor == qlvanParagraph
                                ? (pos.VerticalPositionKind == qlfpkAlignment ? 3 : 2)
                            : pos.VerticalAnchor == qlvanLine         ? 3
                            : pos.VerticalAnchor == qlvanPage         ? 1
                            : pos.VerticalAnchor == qlvanMainTextArea ? 0
                            : pos.VerticalAnchor == qlvanTopMargin    ? 4
                                                                      : 5;
    out += Prop("fLayoutInCell", pos.RelativeToCell ? 1 : 0) +
           Prop("fBehindDocument", Box.IsBelowText() ? 1 : 0) +
           Prop("posrelh", kPosRelH[pos.HorizontalAnchor]) + Prop("posrelv", posrelv);
    if (pos.HorizontalPositionKind == qlfpkAlignment)
      out += Prop("posh", pos.HorizontalAlignment + 1);
    else if (pos.HorizontalPositionKind == qlfpkAbsPosition)
      out += Prop("posh", 0);
    else if (pos.HorizontalAnchor != qlhanCharacter)
      out += Prop("pctHorizPos", Tenths(pos.HorizontalOffset));
    if (pos.VerticalPositionKind == qlfpkAlignment)
      out += Prop("posv", pos.VerticalAlignment + 1);
    else if (pos.VerticalPositionKind == qlfpkAbsPosition)
      out += Prop("posv", 0);
    else if (pos.VerticalAnchor == qlvanPage || pos.VerticalAnchor == qlvanMainTextArea ||
             pos.VerticalAnchor == qlvanTopMargin || pos.VerticalAnchor == qlvanBottomMargin)
      out += Prop("pctVertPos", Tenths(pos.VerticalOffset));
    const TColor fill = props.Background().Color;
    if (fill == clNone)
      out += Prop("fFilled", 0);
    else
      out += Prop("fFilled", 1) + Prop("fillColor", RGBValue(fill));
    const TQLBoxBorder& border = props.Border();
    if (border.Style != qlbNone && border.Width != 0 && border.Color != clNone)
      out += Prop("fLine", 1) + Prop("lineStyle", kLineStyle[border.Style]) +
             Prop("lineColor", RGBValue(border.Color)) +
             Prop("lineWidth", FSheet.GetAsEMU(border.GetTotalWidth()));
    else
      out += Prop("fLine", 0);
    Out(out + "{\\shptxt ");
    TRTFBodyWriter body(FSheet, FTables, FCodePage);
    body.Options = Options;
    body.InNote = true;
    body.InHeaderFooter = InHeaderFooter;
    body.SidenoteIndex = sidenoteIndex;
    body.SidenoteNumber = number;
    if (TCustomQLData* doc = Box.GetSubQLData(nullptr)) body.WriteDocument(*doc, 0);
    Out(body.Text() + "\\par}}{\\shprslt}}");
  }

  void WriteLine(TCustomQLData& Data, const TQLBreakItemInfo& Line, int32_t ItemNo, int32_t Level) {
    (void)Data;
    (void)ItemNo;
    const std::string prefix = Prefix(Level);
    const int32_t width = FSheet.GetAsTwips(Line.LineWidth);
    if (Line.Color != clNone) FTables.AddColor(Line.Color);
    const int32_t color = Line.Color == clNone ? 0 : FTables.GetColorIndex(Line.Color);
    Out("\\pard" + prefix + "\\plain\\fs6\\brdrb\\brdrs\\brdrw" + std::to_string(width) +
        "\\brdrcf" + std::to_string(color) + "\\par\\pard" + prefix + "\r\n");
  }

  // The row definition: merge marks, borders and the columns' right edges.
  std::string RowDefinition(TQLTableItemInfo& Table, int32_t Row,
                            const std::vector<int32_t>& Widths) {
    const int32_t cols = Table.GetColCount();
    int32_t right = 0;
    std::string def = "\\trowd\\trgaph108\\trleft-108";
    // Heading rows repeat at the top of each page.
    if (Row < Table.GetRealHeadingRowCount()) def += "\\trhdr";
    for (int32_t c = 0; c < cols; ++c) {
      int32_t mr = Row, mc = c;
      const TQLTableCellData* main = Table.Rows().GetMainCell(Row, c, mr, mc);
      if (main) {
        if (mr == Row && main->RowSpan > 1) def += "\\clvmgf";
        if (mr < Row) def += "\\clvmrg";
        if (mc == c && main->ColSpan > 1) def += "\\clmgf";
        if (mc < c) def += "\\clmrg";
      }
      // The rules and the background of the cell that covers this place.
      const TQLTableCellData* cell = main ? main : Table.GetCell(Row, c);
      if (cell) {
        const TQLCellRules rules = QLCellRules(Table, *cell, FSheet);
        std::string rule;
        if (rules.Twips > 0) {
          rule = "\\brdrs\\brdrw" + std::to_string(rules.Twips);
          if (rules.Color != clNone) {
            FTables.AddColor(rules.Color);
            rule += "\\brdrcf" + std::to_string(FTables.GetColorIndex(rules.Color));
          }
        }
        const TQLBooleanRect& sides = cell->VisibleBorders;
        if (!rule.empty()) {
          if (sides.Top) def += "\\clbrdrt" + rule;
          if (sides.Left) def += "\\clbrdrl" + rule;
          if (sides.Bottom) def += "\\clbrdrb" + rule;
          if (sides.Right) def += "\\clbrdrr" + rule;
        }
        const TColor back = Table.GetCellColor(mr, mc, false, false);
        if (back != clNone) {
          FTables.AddColor(back);
          def += "\\clcbpat" + std::to_string(FTables.GetColorIndex(back));
        }
      }
      def += "\\cellx" + std::to_string(right += Widths[static_cast<size_t>(c)]);
    }
    return def;
  }

  // A table whose paragraphs sit at Level + 1: at the top level the row definition comes
  // first and cells end with \cell; inside a cell, cells end with \nestcell and the row
  // definition follows in \nesttableprops.
  void WriteTable(TQLTableItemInfo& Table, int32_t Level) {
    const int32_t rows = Table.GetRowCount(), cols = Table.GetColCount();
    if (rows <= 0 || cols <= 0) return;
    const bool nested = Level >= 1;
    const std::vector<int32_t> widths = QLTableColumnTwips(Table, FSheet, kTableTwips);
    for (int32_t r = 0; r < rows; ++r) {
      const std::string def = RowDefinition(Table, r, widths);
      if (!nested) Out(def + "\r\n");
      for (int32_t c = 0; c < cols; ++c) {
        if (TQLTableCellData* cell = Table.GetCell(r, c))
          WriteDocument(*cell, Level + 1);
        else
          OpenParagraph(-1, false, Level + 1);
        Out(nested ? "\\nestcell " : "\\cell ");
      }
      if (nested)
        Out("{\\*\\nesttableprops " + def + "\\nestrow}{\\nonesttables\\par}\r\n");
      else
        Out("\\row\r\n");
    }
    if (!nested) Out("\\pard");
  }

  TQLStyle& FSheet;
  TQLRTFTables& FTables;
  uint32_t FCodePage;
  std::string FOut;
  int32_t FSidenoteIndex = 0;
};

// The list table and the override table: list style N is list N + 1 of the file.
std::string ListTables(TQLStyle& Sheet, TQLRTFTables& Tables, uint32_t CodePage) {
  const TQLListInfos& lists = Sheet.ListStyles();
  if (lists.Count() == 0) return {};
  std::string table = "{\\*\\listtable", overrides = "{\\*\\listoverridetable";
  for (int32_t n = 0; n < lists.Count(); ++n) {
    const std::string id = std::to_string(1000 + n);
    table += "{\\list\\listtemplateid" + id;
    const TQLListLevelCollection& levels = lists[n].Levels();
    if (levels.Count() == 1) table += "\\listsimple1";
    for (int32_t l = 0; l < levels.Count(); ++l) {
      const TQLListLevel& level = levels[l];
      const int32_t nfc = QLListLevelIsNumbered(level) ? LevelNumberFormat(level.ListType) : 23;
      const int32_t jc = level.MarkerAlignment == qlmaCenter  ? 1
                         : level.MarkerAlignment == qlmaRight ? 2
                                                              : 0;
      std::string text, numbers;
      int32_t length = 0;
      for (const TQLLevelTextPart& part : QLListLevelTextParts(level)) {
        if (part.Level >= 0) {
          ++length;
          text += HexByte(part.Level);
          numbers += HexByte(length);
        } else {
          length += static_cast<int32_t>(part.Text.size());
          text += QLRTFEncodeText(part.Text, CodePage, true, false, false, false);
        }
      }
      table += "{\\listlevel\\levelnfc" + std::to_string(nfc) + "\\levelnfcn" +
               std::to_string(nfc) + "\\leveljc" + std::to_string(jc) + "\\leveljcn" +
               std::to_string(jc) + "\\levelfollow0\\levelstartat" +
               std::to_string(level.StartFrom);
      if (!level.Options.Has(qlloLevelReset)) table += "\\levelnorestart1";
      if (level.Options.Has(qlloLegalStyleNumbering)) table += "\\levellegal1";
      table += "{\\leveltext" + HexByte(length) + text + ";}{\\levelnumbers" + numbers + ";}";
      if (const TQLMarkerFont* font = level.FontOrNull()) {
        Tables.AddFont(*font);
        table += "\\f" + std::to_string(Tables.GetFontIndex(*font));
        if (font->GetStyle() & fsBold) table += "\\b";
        if (font->GetStyle() & fsItalic) table += "\\i";
        table += "\\fs" + std::to_string(font->GetSize() * 2);
        if (font->GetColor() != clWindowText && font->GetColor() != clNone) {
          Tables.AddColor(font->GetColor());
          table += "\\cf" + std::to_string(Tables.GetColorIndex(font->GetColor()));
        }
      }
      table += "\\fi" + std::to_string(Sheet.GetAsTwips(level.MarkerIndent - level.LeftIndent)) +
               "\\li" + std::to_string(Sheet.GetAsTwips(level.LeftIndent));
      if (level.FirstIndent != 0)
        table += "\\jclisttab\\tx" +
                 std::to_string(Sheet.GetAsTwips(level.LeftIndent + level.FirstIndent));
      table += "}";
    }
    table += "\\listid" + id + "}";
    overrides +=
        "{\\listoverride\\listid" + id + "\\listoverridecount0\\ls" + std::to_string(n + 1) + "}";
  }
  // The restarts: the level's start given in the level's own override entry, the levels
  // before it left as they are.
  int32_t ls = lists.Count();
  for (const TQLRTFTables::TListRestart& r : Tables.ListRestarts) {
    overrides += "{\\listoverride\\listid" + std::to_string(1000 + r.ListNo) +
                 "\\listoverridecount" + std::to_string(r.Level + 1);
    for (int32_t l = 0; l < r.Level; ++l) overrides += "{\\lfolevel}";
    overrides += "{\\lfolevel\\listoverridestartat\\levelstartat" + std::to_string(r.StartFrom) +
                 "}\\ls" + std::to_string(++ls) + "}";
  }
  return table + "}\r\n" + overrides + "}\r\n";
}

}  // namespace

std::u16string QLNoteCustomMark(const TCustomQLItemInfo& Note) {
  const auto* N = dynamic_cast<const TCustomQLNoteItemInfo*>(&Note);
  if (!N) return {};
  const std::u16string& F = N->FormatString;
  const bool Pair = F.size() == 2 && F[0] >= 0xD800 && F[0] <= 0xDBFF && F[1] >= 0xDC00 &&
                    F[1] <= 0xDFFF;
  return F.size() == 1 || Pair ? F : std::u16string();
}

bool QLHasNoteReference(TCustomQLData& Body) {
  for (int32_t i = 0; i < Body.ItemCount(); ++i)
    if (Body.GetItem(i)->StyleNo == qlsNoteReference) return true;
  return false;
}

bool QLGetLabelField(const TCustomQLItemInfo& Item, TQLLabelField& Field) {
  Field = {};
  if (Item.StyleNo == qlsSequence) {
    const auto& seq = static_cast<const TQLSeqItemInfo&>(Item);
    static const char* const kSeqFormats[] = {"", "alphabetic", "ALPHABETIC", "roman", "ROMAN"};
    Field.Word = "SEQ";
    Field.Name = seq.SeqName;
    if (seq.NumberType <= qlseqUpperRoman) Field.Format = kSeqFormats[seq.NumberType];
    Field.Restart = seq.Reset;
    Field.StartFrom = seq.StartFrom;
    Field.Result = seq.Text;
    Field.TextStyleNo = seq.TextStyleNo;
    return true;
  }
  if (Item.StyleNo == qlsPageNumber || Item.StyleNo == qlsPageCount) {
    const auto& page = static_cast<const TCustomQLPageNumberItemInfo&>(Item);
    static const char* const kPageFormats[] = {"",           "Arabic", "ArabicDash", "alphabetic",
                                               "ALPHABETIC", "roman",  "ROMAN"};
    const bool number = Item.StyleNo == qlsPageNumber;
    Field.Word = number ? "PAGE" : "NUMPAGES";
    if (page.NumberType <= qlpntUpperRoman) Field.Format = kPageFormats[page.NumberType];
    Field.Result = number ? QLGetPageNumberText(1, page.NumberType) : u"?";
    Field.TextStyleNo = page.TextStyleNo;
    return true;
  }
  if (Item.StyleNo == qlsLabel) {
    const auto& label = static_cast<const TQLLabelItemInfo&>(Item);
    Field.Result = label.Text;
    Field.TextStyleNo = label.TextStyleNo;
    return true;
  }
  return false;
}

TQLCellRules QLCellRules(const TQLTableItemInfo& Table, const TQLTableCellData& Cell,
                         const TQLStyle& Sheet) {
  TQLCellRules rules;
  if (Table.CellBorderWidth <= 0) return rules;
  rules.Twips = std::max(1, Sheet.GetAsTwips(Table.CellBorderWidth));
  rules.Color = Cell.BorderColor != clNone ? Cell.BorderColor : Table.GetColor(qltcCellBorderColor);
  return rules;
}

std::vector<int32_t> QLTableColumnTwips(const TQLTableItemInfo& Table, const TQLStyle& Sheet,
                                        int32_t Total) {
  const int32_t cols = Table.GetColCount();
  std::vector<int32_t> widths(static_cast<size_t>(cols > 0 ? cols : 0), 0);
  int64_t known = 0;
  int32_t unknown = 0;
  for (int32_t c = 0; c < cols; ++c) {
    int32_t w = 0;
    if (const int32_t best = Table.Rows().GetColBestWidth(c); best > 0)
      w = Sheet.GetAsTwips(best);
    else
      w = Table.Rows().GetColPercentWidth(c, Total);
    if (w > 0) {
      widths[static_cast<size_t>(c)] = w;
      known += w;
    } else {
      ++unknown;
    }
  }
  if (unknown > 0) {
    // Columns without a width share what is left, and never get less than a quarter inch.
    const int64_t share = (Total - known) / unknown;
    for (int32_t& w : widths)
      if (w == 0) w = static_cast<int32_t>(share < 360 ? 360 : share);
  }
  return widths;
}

bool QLListLevelIsNumbered(const TQLListLevel& Level) {
  return Level.ListType >= qllstDecimal && Level.ListType <= qllstUpperRoman;
}

std::vector<TQLLevelTextPart> QLListLevelTextParts(const TQLListLevel& Level) {
  std::vector<TQLLevelTextPart> parts;
  auto literal = [&](const std::u16string& T) {
    if (T.empty()) return;
    if (parts.empty() || parts.back().Level >= 0) parts.push_back({});
    parts.back().Text += T;
  };
  if (!QLListLevelIsNumbered(Level)) {
    if (Level.ListType == qllstUnicodeBullet)
      literal(Level.FormatStringW);
    else if (Level.ListType == qllstBullet)
      literal(Level.FormatString);
    else
      literal(u"\u2022");  // pictures: a plain bullet
    return parts;
  }
  const std::u16string& f = Level.FormatString;
  int32_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != u'%' || i + 1 >= f.size()) {
      literal(std::u16string(1, f[i]));
      continue;
    }
    if (f[i + 1] == u'%') {
      literal(u"%");
      ++i;
      continue;
    }
    if (f[i + 1] == u's') {
      parts.push_back({u"", next++});
      ++i;
      continue;
    }
    size_t j = i + 1;
    int32_t n = 0;
    while (j < f.size() && f[j] >= u'0' && f[j] <= u'9' && n < 100) n = n * 10 + (f[j++] - u'0');
    if (j > i + 1 && j + 1 < f.size() && f[j] == u':' && f[j + 1] == u's') {
      parts.push_back({u"", n});
      next = n + 1;
      i = j + 1;
    } else {
      literal(u"%");
    }
  }
  return parts;
}

namespace {

// The longest side of the bitmap an enhanced metafile is drawn as inside an old-style one
// (for readers that cannot take the enhanced metafile it carries): bounded, so that a large
// frame does not turn a small metafile into megabytes of pixels.
constexpr int32_t kWmfDrawingSide = 1024;

// Picture as a bitmap: drawn by the animator at its export size, else converted (a picture
// with alpha laid over white).
void PictureBitmap(TGraphic& Graphic, TQLAnimator* Animator, TBitmap& Out) {
  if (Animator) {
    TSize size = Animator->GetExportImageSize();
    if (size.cx <= 0 || size.cy <= 0) size = TSize{Graphic.GetWidth(), Graphic.GetHeight()};
    TBitmap drawn(std::max(1, size.cx), std::max(1, size.cy), pf24bit);
    drawn.Canvas().FillColorRect(Rect(0, 0, drawn.GetWidth(), drawn.GetHeight()), clWhite);
    Animator->DrawForExport(drawn.Canvas());
    Out.Assign(drawn);
    return;
  }
  TBitmap bitmap;
  Graphic.AssignTo(bitmap);
  QLOpaqueBitmapOf(bitmap, Out);
}

// The old-style copy of an enhanced metafile: the metafile itself in the comments, and a
// bitmap of it (at most kWmfDrawingSide pixels a side) as the drawing.
std::vector<uint8_t> EnhancedAsOldStyle(const TMetafile& Metafile) {
  int32_t w = std::max(1, Metafile.GetWidth()), h = std::max(1, Metafile.GetHeight());
  // The frame in pixels at 96 per inch, in fewer units per inch where it would not fit the
  // format's 16-bit coordinates.
  int32_t inch = 96;
  const int32_t side = std::max(w, h);
  if (side > 32767) {
    const int32_t div = (side + 32766) / 32767;
    inch = std::max(1, 96 / div);
    w = std::max(1, w / div);
    h = std::max(1, h / div);
  }
  const double fit = std::min(1.0, static_cast<double>(kWmfDrawingSide) / std::max(w, h));
  const int32_t bw = std::max(1, static_cast<int32_t>(std::lround(w * fit)));
  const int32_t bh = std::max(1, static_cast<int32_t>(std::lround(h * fit)));
  TBitmap drawing(bw, bh, pf24bit);
  drawing.Canvas().FillColorRect(Rect(0, 0, bw, bh), clWhite);
  PlayMetafile(Metafile, drawing.Canvas(), Rect(0, 0, bw, bh));
  TQLWmfPicture picture;
  picture.Width = w;
  picture.Height = h;
  picture.Inch = inch;
  picture.Drawing = &drawing;
  picture.Emf = Metafile.Data();
  return QLMakeWmf(picture);
}

// Bytes of a BMP file written for Bitmap, and its bytes per scan line.
int32_t BitmapFileBytes(TBitmap& Bitmap, TMemoryStream& Data) {
  Bitmap.SaveToStream(Data);
  if (Data.GetSize() < 54) throw EInvalidGraphic("The bitmap could not be written");
  const uint8_t* bmp = Data.Memory();
  const int32_t bits = bmp[28] | (bmp[29] << 8);
  return ((Bitmap.GetWidth() * bits + 31) / 32) * 4;
}

// The picture group of QLGraphicToRTF; BitmapIntoMetafile draws a bitmap into a metafile
// as other pictures are (unless the options ask for bitmaps), as image-list images go.
std::string GraphicToRTF(TGraphic& Graphic, const TQLStyle& Sheet, TQLStyleLength Width,
                         TQLStyleLength Height, TQLRTFOptions Options, TQLAnimator* Animator,
                         bool BitmapIntoMetafile) {
  if (Graphic.Empty()) return {};
  const int32_t pw = Graphic.GetWidth(), ph = Graphic.GetHeight();
  std::string out = "{\\pict";
  auto* meta = dynamic_cast<TMetafileGraphic*>(&Graphic);
  if (meta && meta->Metafile.Empty() && meta->WmfBytes.empty()) meta = nullptr;
  // An old-style metafile read as one is written back as one, its own bytes.
  const bool wmf = meta && !meta->WmfBytes.empty();
  const bool emfAsWmf = meta && !wmf && Options.Has(qlrtfSaveEMFAsWMF);
  // The natural size in sheet units; a display size differing from it is a scale. A
  // metafile written as an old-style one measures itself in whole millimetres, anything
  // else in pixels. A picture that the animator exports at its own size has no goal size.
  int32_t gw = 0, gh = 0;
  if (!(Animator && Animator->ExportIgnoresScale())) {
    int32_t nw = Sheet.PixelsToUnits(pw), nh = Sheet.PixelsToUnits(ph);
    gw = Sheet.PixelsToTwips(pw);
    gh = Sheet.PixelsToTwips(ph);
    if (wmf || emfAsWmf) {
      auto mmTwips = [](int32_t HundredthsMM) {
        const int64_t mm = (static_cast<int64_t>(HundredthsMM) + 50) / 100;
        return static_cast<int32_t>(std::clamp<int64_t>((mm * 14400 + 127) / 254, 0, INT32_MAX));
      };
      gw = mmTwips(meta->Metafile.GetMMWidth());
      gh = mmTwips(meta->Metafile.GetMMHeight());
      nw = Sheet.TwipsToUnits(gw);
      nh = Sheet.TwipsToUnits(gh);
    }
    auto scale = [](int32_t Display, int32_t Natural) {
      const int32_t v =
          static_cast<int32_t>((static_cast<int64_t>(Display) * 100 + Natural / 2) / Natural);
      return v < 1 ? 1 : v;
    };
    if (Width > 0 && nw > 0) out += "\\picscalex" + std::to_string(scale(Width, nw));
    if (Height > 0 && nh > 0) out += "\\picscaley" + std::to_string(scale(Height, nh));
  }
  out += "\\picwgoal" + std::to_string(gw) + "\\pichgoal" + std::to_string(gh);

  TMemoryStream data;
  std::vector<uint8_t> made;  // bytes made here (old-style metafiles)
  const std::string cls = Graphic.ClassName();
  const std::string size = "\\picw" + std::to_string(pw) + "\\pich" + std::to_string(ph) + " ";
  size_t skip = 0;
  // The placeable header of a WMF file has no place in RTF: its extents are picw/pich
  // (hundredths of a millimetre in the anisotropic mapping, pixels in the text mode).
  auto placeableSkip = [](const std::vector<uint8_t>& W) -> size_t {
    return W.size() > 22 && W[0] == 0xD7 && W[1] == 0xCD && W[2] == 0xC6 && W[3] == 0x9A ? 22 : 0;
  };
  auto writeBitmap = [&](TBitmap& Bitmap) {
    if (Options.Has(qlrtfPNGInsteadOfBitmap) && IsGraphicClassRegistered("TPngImage")) {
      try {
        TMemoryStream png;
        TPngImage::SaveBitmapToStream(Bitmap, png);
        data.WriteBuffer(png.Memory(), png.GetSize());
        out += "\\pngblip\\picw" + std::to_string(Bitmap.GetWidth()) + "\\pich" +
               std::to_string(Bitmap.GetHeight()) + " ";
        return;
      } catch (const std::exception&) {
        data.Clear();  // written as a bitmap instead
      }
    }
    const int32_t widthBytes = BitmapFileBytes(Bitmap, data);
    out += "\\dibitmap0\\wbmwidthbytes" + std::to_string(widthBytes) + "\\picw" +
           std::to_string(Bitmap.GetWidth()) + "\\pich" + std::to_string(Bitmap.GetHeight()) + " ";
    skip = 14;
  };
  const std::string head = out;
  try {
    if (!Animator && cls == "TJPEGImage" && Options.Has(qlrtfSaveJpegAsJpeg)) {
      Graphic.SaveToStream(data);
      out += "\\jpegblip" + size;
    } else if (!Animator && cls == "TPngImage" && Options.Has(qlrtfSavePngAsPng)) {
      Graphic.SaveToStream(data);
      out += "\\pngblip" + size;
    } else if (!Animator && meta) {
      const int32_t mmw = meta->Metafile.GetMMWidth(), mmh = meta->Metafile.GetMMHeight();
      if (wmf || emfAsWmf) {
        // An enhanced metafile goes as an old-style one that carries it whole.
        if (emfAsWmf) made = EnhancedAsOldStyle(meta->Metafile);
        const std::vector<uint8_t>& w = wmf ? meta->WmfBytes : made;
        data.WriteBuffer(w.data(), static_cast<int64_t>(w.size()));
        skip = placeableSkip(w);
        out += "\\wmetafile8\\picw" + std::to_string(mmw) + "\\pich" + std::to_string(mmh) + " ";
      } else {
        // A metafile stays a metafile, its records as they were read.
        meta->Metafile.SaveToStream(data);
        out += "\\emfblip\\picw" + std::to_string(mmw) + "\\pich" + std::to_string(mmh) + " ";
      }
    } else if ((cls != "TBitmap" || Animator || BitmapIntoMetafile) &&
               !Options.Has(qlrtfSaveBitmapDefault)) {
      // Any other picture is drawn into a metafile of its size.
      TBitmap bitmap;
      PictureBitmap(Graphic, Animator, bitmap);
      const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
      if (Options.Has(qlrtfSaveEMFDefault)) {
        TMetafile m;
        m.SetWidth(w);
        m.SetHeight(h);
        {
          TMetafileCanvas canvas(m);
          if (Animator)
            Animator->DrawForExport(canvas);
          else
            canvas.Draw(0, 0, bitmap);
        }
        m.SaveToStream(data);
        out += "\\emfblip\\picw" + std::to_string(m.GetMMWidth()) + "\\pich" +
               std::to_string(m.GetMMHeight()) + " ";
      } else {
        if (w > 32767 || h > 32767) throw EInvalidGraphic("Too large for an old-style metafile");
        TQLWmfPicture picture;
        picture.Width = w;
        picture.Height = h;
        picture.Anisotropic = false;
        picture.Drawing = &bitmap;
        made = QLMakeWmf(picture);
        data.WriteBuffer(made.data(), static_cast<int64_t>(made.size()));
        skip = placeableSkip(made);
        out += "\\wmetafile1\\picw" + std::to_string(w) + "\\pich" + std::to_string(h) + " ";
      }
    } else {
      // A bitmap (or, with the bitmap default, any picture as one).
      TBitmap bitmap;
      if (!Animator && cls == "TBitmap")
        Graphic.AssignTo(bitmap);
      else
        PictureBitmap(Graphic, Animator, bitmap);
      writeBitmap(bitmap);
    }
  } catch (const EInvalidGraphic&) {
    // A picture that cannot take the form asked of it (too large for an old-style
    // metafile) goes as a bitmap, not lost. A bitmap that cannot be written fails the save.
    out = head;
    data.Clear();
    skip = 0;
    TBitmap bitmap;
    PictureBitmap(Graphic, Animator, bitmap);
    writeBitmap(bitmap);
  }
  const auto& bytes = data.Bytes();
  if (bytes.size() <= skip) return {};
  const size_t n = bytes.size() - skip;
  if (Options.Has(qlrtfSavePicturesBinary)) {
    out += "{\\bin" + std::to_string(n) + " ";
    out.append(reinterpret_cast<const char*>(bytes.data() + skip), n);
    return out + "}}";
  }
  static const char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + n * 2 + (n / 64) * 2 + 4);
  for (size_t i = skip; i < bytes.size(); ++i) {
    if ((i - skip) % 64 == 0) out += "\r\n";
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out + "}";
}

}  // namespace

std::string QLGraphicToRTF(TGraphic& Graphic, const TQLStyle& Sheet, TQLStyleLength Width,
                           TQLStyleLength Height, TQLRTFOptions Options, TQLAnimator* Animator) {
  return GraphicToRTF(Graphic, Sheet, Width, Height, Options, Animator, false);
}

std::string QLImageListImageToRTF(TGraphic& Image, const TQLStyle& Sheet, TQLRTFOptions Options) {
  // An image of a list is an old-style metafile or a bitmap, in hexadecimal: the options
  // for enhanced metafiles, PNG and binary data are not for it.
  Options.Exclude(qlrtfSaveEMFDefault);
  Options.Exclude(qlrtfPNGInsteadOfBitmap);
  Options.Exclude(qlrtfSavePicturesBinary);
  return GraphicToRTF(Image, Sheet, 0, 0, Options, nullptr, true);
}

bool TQLDocRTFWriter::SaveToStream(TStream& Stream) {
  try {
    TQLStyle* sheet = FData.GetQLStyle();
    if (!sheet) return false;
    const TQLRTFOptions options = FData.GetRTFOptions();
    // Made before the tables are filled: the styles it adds are written with the sheet's.
    std::unique_ptr<TQLHFSavingData> hf;
    if (SaveHeaderFooter) hf = std::make_unique<TQLHFSavingData>(FData);
    TQLRTFTables tables;
    for (int32_t i = 0; i < sheet->TextStyles().Count(); ++i) {
      const TCustomQLFontInfo& style = sheet->TextStyles()[i];
      tables.AddFontFromStyle(style);
      for (TColor c : {style.Color, style.BackColor, style.UnderlineColor})
        if (c != clNone && c != clWindowText) tables.AddColor(c);
    }
    if (tables.FontCount() == 0) {
      TFont font;
      tables.AddFont(font);
    }
    uint32_t codePage = FData.GetDefaultCodePage();
    if (codePage == 0 || codePage == 65001) codePage = 1252;
    // Headers and footers: each a destination group of its own ahead of the body.
    std::string headers;
    if (SaveHeaderFooter) {
      static const char* const kWords[6] = {"header",  "footer",  "headerf",
                                            "footerf", "headerl", "footerl"};
      const std::vector<TCustomQLData*>& docs = hf->Documents();
      if (docs[2] || docs[3]) headers += "\\titlepg";
      for (int32_t i = 0; i < 6; ++i) {
        if (!docs[i]) continue;
        TRTFBodyWriter part(*sheet, tables, codePage);
        part.InHeaderFooter = true;
        part.Options = options;
        part.WriteDocument(*docs[i], 0);
        headers += std::string("{\\") + kWords[i] + " " + part.Text() + "\\par}\r\n";
      }
      if (docs[4] || docs[5]) headers = "\\facingp" + headers;
    }
    TRTFBodyWriter body(*sheet, tables, codePage);
    body.Options = options;
    body.WriteDocument(FData, 0);
    // The list table adds its marker fonts and colours to the tables before they are
    // written, and the restarts the paragraphs asked for to its overrides.
    const std::string lists = ListTables(*sheet, tables, codePage);
    // Colours of lines are known once the body is written.
    TMemoryStream head;
    QLStreamWrite(head, "{\\rtf1\\ansi\\ansicpg" + std::to_string(codePage) + "\\uc1\\deff0");
    tables.SaveFontTable(head);
    QLStreamWriteLn(head, "");
    tables.SaveColorTable(head);
    QLStreamWriteLn(head, "");
    QLStreamWrite(head, lists);
    // The page set-up and the document information.
    if (TQLDocParameters* params = FData.GetDocParameters(false)) params->SaveToRTF(head, true);
    // The page background: a shape that fills the page with a colour, or with a picture
    // (a texture when it repeats).
    if (PageColor != clNone || (PagePicture && !PagePicture->Empty())) {
      auto Prop = [](const std::string& Name, const std::string& Value) {
        return "{\\sp{\\sn " + Name + "}{\\sv " + Value + "}}";
      };
      std::string back = "\\viewbksp1{\\*\\background{\\shp{\\*\\shpinst" + Prop("shapeType", "1");
      back += Prop("fFilled", PageColor != clNone ? "1" : "0");
      if (PageColor != clNone)
        back += Prop("fillColor", std::to_string(static_cast<uint32_t>(ColorToRGB(PageColor)) & 0xFFFFFF));
      if (PagePicture && !PagePicture->Empty()) {
        const std::string pict =
            QLGraphicToRTF(const_cast<TGraphic&>(*PagePicture), *sheet, 0, 0, options);
        if (!pict.empty())
          back += Prop("fillType", PageTiled ? "2" : "3") + Prop("fillBlip", pict);
      }
      back += Prop("fBackground", "1") + Prop("fLine", "0") + "}}}";
      QLStreamWriteLn(head, back);
    }
    Stream.WriteString(head.DataString());
    Stream.WriteString(headers);
    Stream.WriteString(body.Text());
    Stream.WriteString("\\par\r\n}\r\n");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<TCustomQLData*> QLHeaderFooterDocuments(TCustomQLData& Data) {
  std::vector<TCustomQLData*> docs(6, nullptr);
  TQLRTFReaderProperties* props = Data.GetRTFReadProperties();
  if (!props) return docs;
  static const TQLRTFHeaderFooterType kKinds[6] = {rtf_hf_Header,  rtf_hf_Footer,  rtf_hf_HeaderF,
                                                   rtf_hf_FooterF, rtf_hf_HeaderL, rtf_hf_FooterL};
  for (int32_t i = 0; i < 6; ++i) {
    TCustomQLData* d = props->GetHFQLData(kKinds[i]);
    if (d && d != &Data && d->GetQLStyle() == Data.GetQLStyle()) docs[i] = d;
  }
  return docs;
}

namespace {

// A header or footer carried over to the saved document's style sheet.
class THFCopy : public TCustomQLData {
 public:
  explicit THFCopy(TQLStyle* Sheet) : FSheet(Sheet) {}
  TQLStyle* GetQLStyle() override { return FSheet; }

 private:
  TQLStyle* FSheet;
};

// Copies Source's items into a document on Sheet, mapping their styles; null when an item
// cannot be carried over.
std::unique_ptr<TCustomQLData> CopyToSheet(TCustomQLData& Source, TQLStyle& From, TQLStyle& Sheet) {
  for (int32_t i = 0; i < Source.ItemCount(); ++i) {
    TCustomQLItemInfo* item = Source.GetItem(i);
    if (item->StyleNo == qlsListMarker || item->StyleNo == qlsTable || item->GetSubQLData(nullptr))
      return nullptr;
  }
  // Style numbers of the document's own sheet that refer to no style stay as they are.
  TQLFontInfoProperties textMask = QLAllFontInfoProperties;
  textMask.Exclude(qlfiNextStyleNo);
  textMask.Exclude(qlfiBaseStyleNo);
  std::map<int32_t, int32_t> texts, paras;
  auto text = [&](int32_t No) {
    if (No < 0 || No >= From.TextStyles().Count()) return No;
    auto it = texts.find(No);
    if (it != texts.end()) return it->second;
    const int32_t mapped = Sheet.TextStyles().FindSuchStyleEx(0, From.TextStyles()[No], textMask);
    texts[No] = mapped;
    return mapped;
  };
  auto para = [&](int32_t No) {
    if (No < 0 || No >= From.ParaStyles().Count()) return No;
    auto it = paras.find(No);
    if (it != paras.end()) return it->second;
    const int32_t mapped =
        Sheet.ParaStyles().FindSuchStyleEx(0, From.ParaStyles()[No], QLAllParaInfoProperties);
    paras[No] = mapped;
    return mapped;
  };
  auto copy = std::make_unique<THFCopy>(&Sheet);
  for (int32_t i = 0; i < Source.ItemCount(); ++i) {
    TCustomQLItemInfo* item = Source.GetItem(i);
    std::unique_ptr<TCustomQLItemInfo> c = item->CreateCopy(false);
    if (c->StyleNo >= 0)
      c->StyleNo = text(c->StyleNo);
    else if (c->GetAssociatedTextStyleNo() >= 0)
      c->SetAssociatedTextStyleNo(text(c->GetAssociatedTextStyleNo()));
    c->ParaNo = para(c->ParaNo);
    copy->AddItemAsIsR(item->ItemText, std::move(c));
  }
  return copy;
}

}  // namespace

TQLHFSavingData::TQLHFSavingData(TCustomQLData& Data) : FDocs(6, nullptr) {
  FSheet = Data.GetQLStyle();
  if (!FSheet) return;
  FTextStylesCount = FSheet->TextStyles().Count();
  FParaStylesCount = FSheet->ParaStyles().Count();
  FListStylesCount = FSheet->ListStyles().Count();
  TQLRTFReaderProperties* props = Data.GetRTFReadProperties();
  if (!props) return;
  static const TQLRTFHeaderFooterType kKinds[6] = {rtf_hf_Header,  rtf_hf_Footer,  rtf_hf_HeaderF,
                                                   rtf_hf_FooterF, rtf_hf_HeaderL, rtf_hf_FooterL};
  try {
    for (int32_t i = 0; i < 6; ++i) {
      TCustomQLData* d = props->GetHFQLData(kKinds[i]);
      if (!d || d == &Data) continue;
      TQLStyle* own = d->GetQLStyle();
      // Style templates are written once, from the main sheet: a header or footer must use
      // them in the same way.
      if (Data.UseStyleTemplates() && own && &own->StyleTemplates() != &FSheet->StyleTemplates())
        throw EQuilletError("Headers/footers must use StyleTemplates of the main document");
      if (d->UseStyleTemplates() != Data.UseStyleTemplates())
        throw EQuilletError(
            "Headers/footers and main document have mismatched values of UseStyleTemplates "
            "and/or StyleTemplateInsertMode");
      if (own == FSheet) {
        FDocs[i] = d;
      } else if (own) {
        if (std::unique_ptr<TCustomQLData> copy = CopyToSheet(*d, *own, *FSheet)) {
          FDocs[i] = copy.get();
          FCopies.push_back(std::move(copy));
        }
      }
    }
  } catch (...) {
    Restore();
    throw;
  }
}

TQLHFSavingData::~TQLHFSavingData() { Restore(); }

void TQLHFSavingData::Restore() {
  FCopies.clear();
  if (!FSheet) return;
  while (FSheet->TextStyles().Count() > FTextStylesCount)
    FSheet->TextStyles().Delete(FSheet->TextStyles().Count() - 1);
  while (FSheet->ParaStyles().Count() > FParaStylesCount)
    FSheet->ParaStyles().Delete(FSheet->ParaStyles().Count() - 1);
  while (FSheet->ListStyles().Count() > FListStylesCount)
    FSheet->ListStyles().Delete(FSheet->ListStyles().Count() - 1);
  FSheet = nullptr;
}

bool TQLDocRTFWriter::SaveToFile(const std::string& FileName) {
  return QLSaveThroughTempFile(FileName, [this](TStream& S) { return SaveToStream(S); });
}

bool QLSaveThroughTempFile(const std::string& Target, const std::function<bool(TStream&)>& Write) {
  // A symbolic link keeps pointing at the saved file: the file it names is replaced.
  std::string FileName = Target;
  struct stat link {};
  if (::lstat(Target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* real = ::realpath(Target.c_str(), nullptr);
    if (!real) return false;
    FileName = real;
    std::free(real);
  }
  const size_t slash = FileName.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : FileName.substr(0, slash);
  const std::string base = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  if (base.empty()) return false;
  std::string temp = dir + "/." + base + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // The saved file gets the mode of the file it replaces, or the usual one for a new file.
  struct stat st {};
  fchmod(fd, ::stat(FileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  close(fd);
  bool ok = false;
  try {
    auto stream = std::make_unique<TFileStream>(temp, fmOpenReadWrite);
    ok = Write(*stream);
    stream.reset();
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) ok = std::rename(temp.c_str(), FileName.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace vellumo::rtf

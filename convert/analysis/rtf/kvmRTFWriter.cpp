/*
 * Builds RTF text from the inside out: runs make paragraphs, paragraphs fill cells, text boxes and
 * sections, and the document area joins the sections, each level returning a string that its owner
 * appends. What they share is the header, whose font, colour and list tables hand out the numbers
 * the body text refers to. Encoding a table may still add a colour, so the header has to be
 * encoded after the body although it stands first in the file. Most measures are pixels and pass
 * through Tw; paragraph settings are already in twips and pass through Num.
 */
#include "convert/analysis/rtf/kvmRTFWriter.h"

#include <cmath>
#include <cstdio>

namespace vellumo::kvconv::rtf {

namespace {

constexpr double kTwipsPerPixel = 15.0;  // 1440 / 96

std::string Num(double V) { return std::to_string(RoundTwips(V)); }
std::string Tw(double Pixels) { return Num(Pixels * kTwipsPerPixel); }

const char* AlignWord(TkvHAlignment A) {
  switch (A) {
    case haRight:
      return "\\qr";
    case haCenter:
      return "\\qc";
    case haJustify:
      return "\\qj";
    default:
      return "\\ql";
  }
}

}  // namespace

// An infinite or NaN measure becomes 0, so that no unreadable number gets into a control word.
// Halves go to the even neighbour in the default rounding mode: 7.5 gives 8, 2.5 gives 2.
int64_t RoundTwips(double V) {
  if (!std::isfinite(V)) return 0;
  return static_cast<int64_t>(std::nearbyint(V));
}

std::string EscapeRTFText(const std::string& AText) {
  std::string Out;
  Out.reserve(AText.size());
  for (char C : AText) {
    if (C == '\\' || C == '{' || C == '}') Out.push_back('\\');
    Out.push_back(C);
  }
  return Out;
}

// Gives the Windows-1252 byte of a UTF-16 unit, or -1 if there is none. The table covers bytes
// 0x80 to 0x9F, so the euro sign 0x20AC at place 0 gives 0x80. Its zeros mark bytes without a
// character and cannot match, as a zero C has already returned.
int32_t ToWindows1252(char16_t C) {
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return C;
  static const char16_t High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  for (int32_t i = 0; i < 32; ++i)
    if (High[i] == C) return 0x80 + i;
  return -1;
}

std::string UnicodeToRTFText(const std::u16string& AText) {
  std::string Out;
  Out.reserve(AText.size());
  for (char16_t C : AText) {
    if (C == 0) break;
    const int32_t B = ToWindows1252(C);
    if (B >= 0 && B < 0x80) {
      if (B == '\\' || B == '{' || B == '}') Out.push_back('\\');
      Out.push_back(static_cast<char>(B));
    } else if (B >= 0) {
      static const char kDigits[] = "0123456789abcdef";
      Out += "\\'";
      Out.push_back(kDigits[(B >> 4) & 15]);
      Out.push_back(kDigits[B & 15]);
    } else {
      Out += "\\u";
      Out += std::to_string(C > 32767 ? static_cast<int32_t>(C) - 65536 : static_cast<int32_t>(C));
      Out += "?";
    }
  }
  return Out;
}

// ---------------------------------------------------------------- header

int32_t TkvRTFHeader::AddFontInfoToFontTable(const std::string& AName, int32_t ACharSet) {
  // The same name with another character set is a separate entry. The place in FFonts is the \f
  // number that Encode writes, so entries must keep their order once a number is handed out.
  for (size_t i = 0; i < FFonts.size(); ++i)
    if (FFonts[i].first == AName && FFonts[i].second == ACharSet) return static_cast<int32_t>(i);
  FFonts.emplace_back(AName, ACharSet);
  return static_cast<int32_t>(FFonts.size() - 1);
}

// Numbers start at 1 because Encode opens the colour table with an empty entry, colour 0, which is
// the reader's default.
int32_t TkvRTFHeader::AddColorInfoToColorTable(const TkvRGB& AColor) {
  for (size_t i = 0; i < FColors.size(); ++i)
    if (FColors[i] == AColor) return static_cast<int32_t>(i + 1);
  FColors.push_back(AColor);
  return static_cast<int32_t>(FColors.size());
}

// Two numberings meet here: the returned index counts from 0 and is what a paragraph's ListIndex
// holds, while ListID counts from 1 and is written as the \ls word. The third list has index 2,
// ListID "ls3" and Id 1002.
int32_t TkvRTFHeader::AddList(std::unique_ptr<TkvRTFList> L) {
  L->ListID = "ls" + std::to_string(FLists.size() + 1);
  // The list's identifier only has to be one no other list of the file uses.
  L->Id = 1000 + static_cast<int32_t>(FLists.size());
  FLists.push_back(std::move(L));
  return static_cast<int32_t>(FLists.size() - 1);
}

int32_t TkvRTFHeader::AddListToListTable(const std::string& AFontName, char16_t AChar,
                                         TkvHAlignment AJustification, TkvListSpace AListSpace,
                                         int32_t ALevelStart) {
  auto L = std::make_unique<TkvRTFList>();
  L->ListType = 23;
  L->ListSpace = AListSpace;
  L->InitialPos = ALevelStart;
  L->Justification = AJustification;
  L->FontIndex = AddFontInfoToFontTable(AFontName);
  L->Symbol = AChar;
  return AddList(std::move(L));
}

int32_t TkvRTFHeader::AddListToListTable(uint8_t AListType, TkvHAlignment AJustification,
                                         int32_t ALevelStart, TkvListSpace AListSpace) {
  auto L = std::make_unique<TkvRTFList>();
  L->ListType = AListType;
  L->ListSpace = AListSpace;
  L->InitialPos = ALevelStart;
  L->Justification = AJustification;
  return AddList(std::move(L));
}

std::string TkvRTFList::Encode() {
  const char* Jc = Justification == haRight ? "2" : Justification == haCenter ? "1" : "0";
  const std::string F = std::to_string(ListType);
  std::string T = "{\\list\\listtemplateid" + std::to_string(Id) + "\\listhybrid";
  for (int32_t k = 0; k < 9; ++k) {
    T += "{\\listlevel\\levelnfc" + F + "\\levelnfcn" + F + "\\leveljc" + Jc + "\\leveljcn" + Jc +
         "\\levelfollow" + std::to_string(static_cast<int32_t>(ListSpace)) + "\\levelstartat" +
         std::to_string(InitialPos);
    // Id 1000 takes 10000 to 10008 and Id 1001 starts at 10010, so the levels of two lists do not
    // share a template number.
    const std::string Template = "\\leveltemplateid" + std::to_string(Id * 10 + k);
    // Level text starts with its length: \'01 and the symbol, or \'02, a placeholder for the
    // number of level k and a dot. \levelnumbers then says that the placeholder is the first
    // character. k stays below 9, so one digit after \'0 is enough.
    if (ListType == 23)
      T += "{\\leveltext" + Template + "\\'01" + UnicodeToRTFText(std::u16string(1, Symbol)) +
           ";}{\\levelnumbers;}\\f" + std::to_string(FontIndex);
    else
      T +=
          "{\\leveltext" + Template + "\\'02\\'0" + std::to_string(k) + ".;}{\\levelnumbers\\'01;}";
    T += "\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\fbias0\\hres0\\chhres0 \\fi-360\\li720\\lin720}\r\n";
  }
  return T + "{\\listname ;}\\listid" + std::to_string(Id) + "}\r\n";
}

std::string TkvRTFList::EncodeOverride() const {
  return "{\\listoverride\\listid" + std::to_string(Id) + "\\listoverridecount0\\" + ListID + "}";
}

// Opens the file's outer group and leaves it open: its closing brace belongs after the document
// area.
std::string TkvRTFHeader::Encode() {
  std::string T = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab0\r\n\r\n{\\fonttbl";
  for (size_t i = 0; i < FFonts.size(); ++i) {
    // A font name is one destination text ended by ";": its own "\", "{", "}" are escaped
    // and its ";" left out, so that the table stays readable.
    std::string Name;
    for (char C : FFonts[i].first)
      if (C != ';') Name.push_back(C);
    T += "{\\f" + std::to_string(i);
    if (FFonts[i].second != 1) T += "\\fcharset" + std::to_string(FFonts[i].second);
    T += " " + EscapeRTFText(Name) + ";}";
  }
  T += "}\r\n\r\n{\\colortbl;";
  for (const TkvRGB& C : FColors)
    T += "\\red" + std::to_string(C.R) + "\\green" + std::to_string(C.G) + "\\blue" +
         std::to_string(C.B) + ";";
  T += "}\r\n";
  // The list table once, and after it the override table that gives each list the \ls
  // number its paragraphs refer to (a reader looks for both at the top of the file).
  if (!FLists.empty()) {
    T += "\r\n{\\*\\listtable";
    for (const auto& L : FLists) T += L->Encode();
    T += "}\r\n{\\*\\listoverridetable";
    for (const auto& L : FLists) T += L->EncodeOverride();
    T += "}\r\n";
  }
  return T;
}

// ---------------------------------------------------------------- paragraphs

TkvRTFTextItem& TkvRTFParagraph::InsertTextItem() {
  auto R = std::make_unique<TkvRTFTextItem>();
  TkvRTFTextItem& Ref = *R;
  DocItems.push_back(std::move(R));
  return Ref;
}

// With AWithTextBoxes false the text boxes among the items are skipped. In a table the group
// opened after the paragraph's properties is still open on return and the owner must close it;
// elsewhere the paragraph closes itself with \par.
std::string TkvRTFParagraph::Encode(bool AWithTextBoxes) {
  const TkvTextFormatting& S = Settings;
  std::string P = "\\fi" + Num(S.FirstLineIndent) + "\\li" + Num(S.LeftIndent) + "\\ri" +
                  Num(S.RightIndent) + "\\sa" + Num(S.AfterSpace) + "\\sb" + Num(S.BeforeSpace);
  if (S.UseLineSpacing) {
    P += "\\sl";
    // A negative \sl means exact spacing, a positive one at least that much. The absolute value
    // leaves the sign to the option alone: 240 with rlsExact gives \sl-240.
    if (S.LineSpacingOption == rlsExact) P += "-";
    P += std::to_string(std::llabs(RoundTwips(S.LineSpacing))) + "\\slmult0";
  }
  std::string T = FInTable ? "\\pard\\intbl" : "{\\pard";
  if (FInTable && Nesting > 1) T += "\\itap" + std::to_string(Nesting);
  // An index outside the list table leaves the paragraph as plain text, without an \ls word.
  if (FHeader && ListIndex >= 0 && static_cast<size_t>(ListIndex) < FHeader->ListTable().size())
    T += "\\" + FHeader->ListTable()[static_cast<size_t>(ListIndex)]->ListID;
  T += AlignWord(S.Alignment);
  if (RightToLeft) T += "\\rtlpar";
  T += P;
  if (FInTable) T += "{";
  TkvFontStyles Prev;
  for (const auto& E : DocItems) {
    auto* R = dynamic_cast<TkvRTFTextItem*>(E.get());
    if (!AWithTextBoxes && dynamic_cast<TkvRTFTextbox*>(E.get())) continue;
    if (!R) {
      // A picture that cannot be written is left out; the paragraph's text stays.
      try {
        // Encode returns its whole text before anything is appended, so a throw leaves no
        // half-open group in T.
        T += E->Encode();
      } catch (const std::exception&) {
      }
      continue;
    }
    if (R->RightToLeft)
      T += "\\rtlch\\af" + std::to_string(R->FontIndex) + "\\afs" + std::to_string(R->FontSize);
    else if (RightToLeft)
      T += "\\ltrch";
    T += "\\f" + std::to_string(R->FontIndex) + "\\cf" + std::to_string(R->ColorIndex) + "\\fs" +
         std::to_string(R->FontSize);
    // Character styles are switched off where the run before had them, so that one run's
    // bold does not carry into the next.
    if (Prev.Contains(fsBold) && !R->FontStyle.Contains(fsBold)) T += "\\b0";
    if (Prev.Contains(fsItalic) && !R->FontStyle.Contains(fsItalic)) T += "\\i0";
    if (Prev.Contains(fsStrikeOut) && !R->FontStyle.Contains(fsStrikeOut)) T += "\\strike0";
    if (Prev.Contains(fsUnderline) && !R->FontStyle.Contains(fsUnderline)) T += "\\ulnone";
    if (R->FontStyle.Contains(fsBold)) T += " \\b";
    if (R->FontStyle.Contains(fsItalic)) T += " \\i";
    if (R->FontStyle.Contains(fsStrikeOut)) T += " \\strike";
    if (R->FontStyle.Contains(fsUnderline)) T += " \\ul";
    Prev = R->FontStyle;
    // The last blank ends the control word and is not shown; without it, text starting with "5"
    // would turn \expndtw0 into \expndtw05.
    T += " \\expndtw" + Num(R->CharSpace) + " ";
    if (R->TabPos > 0) T += "\\tx" + Num(R->TabPos) + "\\tab ";
    if (R->TextRise == trSuperscript) T += "\\super ";
    if (R->TextRise == trSubscript) T += "\\sub ";
    if (R->FieldInstruction.empty())
      T += UnicodeToRTFText(R->Text);
    else
      T += "{\\field{\\*\\fldinst " + UnicodeToRTFText(R->FieldInstruction) + "}{\\fldrslt " +
           UnicodeToRTFText(R->Text) + "}}";
    // Runs share one group, so the rise is ended here or the next run would take it over.
    if (R->TextRise != trNormal) T += "\\nosupersub";
    if (R->ColumnBreak) T += "\\column ";
  }
  if (!FInTable) T += "\\par}";
  return "\r\n" + T + "\r\n";
}

// ---------------------------------------------------------------- tables

int32_t TkvRTFTableItem::InsertRow(int32_t RowHeight) {
  // The two arrays grow together, as Encode reads both by row number. The result is the row count,
  // so the first row gives 1 while InsertCell finds it at index 0.
  FRows.emplace_back();
  FRowHeights.push_back(RowHeight);
  return static_cast<int32_t>(FRows.size());
}

// Throws std::out_of_range for a row that does not exist. Only the width is set here, while Encode
// places the cell by its Right, which is left to the caller. The row owns the returned cell.
TkvRTFCell& TkvRTFTableItem::InsertCell(int32_t ARowIndex, double ACellWidth) {
  auto C = std::make_unique<TkvRTFCell>();
  C->Width = ACellWidth;
  TkvRTFCell& Ref = *C;
  FRows.at(static_cast<size_t>(ARowIndex)).push_back(std::move(C));
  return Ref;
}

std::string TkvRTFTableItem::Encode() {
  std::string Text = "{";
  // May add white to the colour table, so a header text taken before this call could lack the
  // number used below.
  const int32_t White = FHeader->AddColorInfoToColorTable(TkvRGB{255, 255, 255});
  const bool Nested = Nesting > 1;
  for (size_t r = 0; r < FRows.size(); ++r) {
    std::string D = Nested ? "\\trowd\\trql" : "\\pard\\trowd\\trql";
    // A height of -1 leaves the row's height to the reader. The minus sign makes a height exact:
    // 20 pixels give \trrh-300.
    if (FRowHeights[r] != -1)
      D += "\\trrh-" + std::to_string(std::llabs(RoundTwips(FRowHeights[r] * kTwipsPerPixel)));
    D += "\\trleft" + Tw(X) + "\r\n";
    std::string C;
    for (const auto& Cell : FRows[r]) {
      // \cellx is the cell's right edge, not its width. D gathers the definitions and C the
      // contents in one pass, because a row's definitions stand together: before the contents in
      // an outer row, after them in a nested one.
      D += "\\clshdng0\\clcfpat" + std::to_string(White) + "\\clcbpat" + std::to_string(White) +
           "\\clvertalt\\ql\\cellx" + Tw(Cell->Right) + "\r\n";
      Cell->Nesting = Nesting;
      C += Cell->Encode();
    }
    if (!Nested) {
      Text += D + C + " \\pard\\intbl \\row ";
    } else {
      // A nested row: its cells first, then its definition, which readers that know no
      // nesting skip, and a paragraph mark only they read.
      const std::string Itap = "\\itap" + std::to_string(Nesting);
      Text += C + "\\pard\\intbl" + Itap + "{\\*\\nesttableprops" + D + "\\nestrow}" +
              "{\\nonesttables\\par}\r\n";
    }
  }
  if (!Nested) return "\r\n" + Text + "\\pard}" + "\r\n";
  // Back in the enclosing cell, at its depth.
  return "\r\n" + Text + "}\\pard\\intbl" +
         (Nesting > 2 ? "\\itap" + std::to_string(Nesting - 1) : std::string()) + "\r\n";
}

std::string TkvRTFCell::Encode() {
  std::string Text = "\r\n";
  // Paragraphs A and B give {A\par}{B}\cell: the cell mark also ends the last paragraph, so a \par
  // there would add an empty one. Elements other than nested tables must leave exactly one group
  // open.
  for (size_t i = 0; i < CellElements.size(); ++i) {
    TkvRTFElement& E = *CellElements[i];
    if (auto* T = dynamic_cast<TkvRTFTableItem*>(&E)) {
      // A nested table is balanced on its own and leaves the cell's paragraph open.
      T->Nesting = Nesting + 1;
      Text += T->Encode();
      continue;
    }
    if (auto* P = dynamic_cast<TkvRTFParagraph*>(&E)) P->Nesting = Nesting;
    Text += E.Encode();
    // A paragraph in table mode leaves its group open: closed here, with a paragraph mark
    // between paragraphs.
    Text += i + 1 < CellElements.size() ? "\\par}" : "}";
  }
  return Text + (Nesting > 1 ? "\\nestcell\r\n" : "\\cell\r\n");
}

// ---------------------------------------------------------------- sections, document area

std::string TkvRTFSection::Encode() {
  const TkvPageSettings& P = PageSettings;
  std::string T;
  // Each case opens exactly one group, which the brace after \sect at the end closes; a new case
  // has to do the same.
  switch (SectionType) {
    case rstNone:
      T = "\\sectd\\sbknone\\cols1";
      if (OwnMargins) T += "\\marglsxn" + Tw(P.LeftMargin) + "\\margrsxn" + Tw(P.RightMargin);
      T += "{";
      break;
    case rstColumn:
      T = "\\sectd\\sbknone{\\cols" + std::to_string(ColumnCount);
      // \cols comes from ColumnCount and the widths from Columns, so the two have to agree. \colno
      // counts from 1.
      for (size_t i = 0; i < Columns.size(); ++i)
        T += "\\colno" + std::to_string(i + 1) + "\\colsr" + Tw(Columns[i].RightSpace) + "\\colw" +
             Tw(Columns[i].ColumnWidth) + "\\marglsxn" + Tw(P.LeftMargin) + "\\margrsxn" +
             Tw(P.RightMargin);
      break;
    default:
      T = "\r\n \\sectd{";
      if (P.Landscape) T += "\\lndscpsxn";
      T += "\\dntblnsbdb\\pgwsxn" + Tw(P.Width) + "\\pghsxn" + Tw(P.Height) + "\\marglsxn" +
           Tw(P.LeftMargin) + "\\margrsxn" + Tw(P.RightMargin) + "\\margtsxn" + Tw(P.TopMargin) +
           "\\margbsxn" + Tw(P.BottomMargin);
      if (P.BinNumber != 0)
        T += "\\binfsxn" + std::to_string(P.BinNumber) + "\\binsxn" + std::to_string(P.BinNumber);
      T += "\\headery" + Tw(P.HeaderHeight) + "\\footery" + Tw(P.FooterHeight) +
           "\\sectdefaultcl\r\n";
      break;
  }
  if (!HeaderElements.empty()) {
    T += "{\\header";
    for (const auto& E : HeaderElements) T += E->Encode();
    T += "}\r\n";
  }
  for (const auto& E : Body) T += E->Encode();
  if (!FooterElements.empty()) {
    T += "{\\footer";
    for (const auto& E : FooterElements) T += E->Encode();
    T += "}\r\n";
  }
  T += "\\sect\r\n}";
  return T;
}

// ---------------------------------------------------------------- text boxes

std::string TkvRTFTextbox::Encode() {
  // The shape holds the paragraphs with the boxes they hold in turn; the fallback for older
  // readers holds them without (such a text box holds no shapes), so that boxes nested in
  // boxes write their text once at each depth, not twice over at every one.
  // Tables go in the shape's text only: the older text box holds paragraphs.
  std::string Paras, Fallback;
  // Elements that are neither paragraphs nor tables are left out of both texts.
  for (const auto& E : Elements)
    if (auto* P = dynamic_cast<TkvRTFParagraph*>(E.get())) {
      Paras += P->Encode(true);
      Fallback += P->Encode(false);
    } else if (auto* T = dynamic_cast<TkvRTFTableItem*>(E.get())) {
      Paras += T->Encode();
    }
  auto Sp = [](const char* AName, const std::string& AValue) {
    return std::string("{\\sp{\\sn ") + AName + "}{\\sv " + AValue + "}}\r\n";
  };
  std::string T = "\r\n{\\shp{\\*\\shpinst\\shpleft" + Tw(Left) + "\\shptop" + Tw(Top) +
                  "\\shpright" + Tw(Right) + "\\shpbottom" + Tw(Bottom) +
                  (FHeader ? "\\shpfhdr1" : "\\shpfhdr0");
  T += "{\\sp{\\sn dxTextLeft}{\\sv 0}}{\\sp{\\sn dyTextTop}{\\sv 0}}"
       "{\\sp{\\sn dxTextRight}{\\sv 0}}{\\sp{\\sn dyTextBottom}{\\sv 0}}"
       "\\shpfhdr0\\shpbxcolumn\\shpbxignore\\shpbxpage\\shpbypage"
       "\\shpwr3\\shpwrk0\\shpfblwtxt0";
  T += Sp("shapeType", "202");
  // A box at the left keeps the place written above: an alignment would move it to the
  // left edge.
  if (HAlignment == haRight || HAlignment == haCenter)
    T += Sp("posh", HAlignment == haRight ? "3" : "2");
  T += Sp("anchorText", VAlignment == vaCenter ? "1" : VAlignment == vaBottom ? "2" : "0");
  T += Sp("lineType", "0");
  T += Sp("lineStyle", "0");
  const char* Dashing = PenStyle == psDash ? "1" : PenStyle == psDot ? "2" : PenStyle == psDashDot ? "3" : "0";
  T += Sp("lineDashing", Dashing);
  T += Sp("lineColor", std::to_string(PenColor));
  T += "{\\shptxt \\ltrpar \\pard\\plain" + Paras + "}";
  // The older drawing object takes a corner and a size where the shape takes four edges: Left 10
  // and Right 110 give \dpx150 and \dpxsize1500.
  T += "{\\shprslt{\\*\\do\\dobxpage\\dobypage\\dptxbx\\dpx" + Tw(Left) + "\\dpy" + Tw(Top) +
       "\\dpxsize" + Tw(Right - Left) + "\\dpysize" + Tw(Bottom - Top) + "{\\dptxbxtext" + Fallback +
       "}}}}}";
  return T;
}

// The page that holds for the whole document, written once before the first section. A width of
// 816 pixels becomes \paperw12240, 8.5 inches.
std::string TkvRTFDocArea::EncodeSettings() const {
  const TkvPageSettings& S = DocSettings;
  return "\r\n\\paperw" + Tw(S.Width) + "\\paperh" + Tw(S.Height) + "\\margl" +
         Tw(S.LeftMargin) + "\\margr" + Tw(S.RightMargin) + "\\margt" + Tw(S.TopMargin) +
         "\\margb" + Tw(S.BottomMargin) + "\\headery" + Tw(S.HeaderHeight) + "\\footery" +
         Tw(S.FooterHeight) + "\\nouicompat\\lnbrkrule";
}

// Lets a caller encode sections one at a time: EncodeSettings once and then this for each section
// in order gives the same text as Encode.
std::string TkvRTFDocArea::EncodeSection(TkvRTFSection& Sec) {
  return "\\paperw" + Tw(Sec.PageSettings.Width) + "\\paperh" + Tw(Sec.PageSettings.Height) +
         Sec.Encode();
}

std::string TkvRTFDocArea::Encode() {
  std::string T = EncodeSettings();
  for (const auto& Sec : Sections) T += EncodeSection(*Sec);
  return T;
}

}  // namespace vellumo::kvconv::rtf

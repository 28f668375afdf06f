// Tables in the native format: documents with merged cells, heading rows, background
// pictures and nested tables come back equal item by item, in hexadecimal and binary form;
// the stored properties follow their rules; a rectangle of a table with merged cells reaching
// into it reads back as the grid it shows; truncated and forged streams are refused cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/styles/QLFormStream.h"
#include "richtext/model/writers/QLNativeFormat.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/QLTableStreaming.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

using TDoc = vellumo::rtf::testing::TTableDoc;
using vellumo::rtf::testing::Grid;
using vellumo::rtf::testing::GridFault;

// Body follows the font table directly, so a caller may begin it with further header groups, such
// as a colour table, before the text.
std::string Rtf(const std::string& Body) {
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}" + Body + "}";
}

// The loop variable is unsigned on purpose: a signed char of 0x80 or more would give a negative
// index into the digits. The byte 0xE2 comes out as "E2", from d[14] and d[2].
std::string Hex(const std::string& S) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : S) out += {d[c >> 4], d[c & 15]};
  return out;
}

// Two pictures compare equal only when both the class name and the bytes they save agree. A
// missing picture gives "none", so a picture lost on the way also shows as a difference.
std::string PictureBytes(TGraphic* G) {
  if (!G) return "none";
  TMemoryStream m;
  G->SaveToStream(m);
  return std::string(G->ClassName()) + ":" + Hex(m.DataString());
}

// Declared ahead because the two functions call each other: Describe hands each table it meets to
// DescribeTable, which calls Describe for the contents of every cell. Nested tables are thereby
// written out to their full depth.
std::string Describe(TCustomQLData& Data);

// Every field of a table that the native format keeps, cells and nested tables included.
std::string DescribeTable(TQLTableItemInfo& T) {
  std::string s = "table " + Grid(T);
  auto add = [&](const char* Name, int64_t V) {
    s += std::string(" ") + Name + "=" + std::to_string(V);
  };
  add("bw", T.BestWidth);
  add("border", T.BorderWidth);
  add("bhs", T.BorderHSpacing);
  add("bvs", T.BorderVSpacing);
  add("bstyle", T.BorderStyle);
  add("cbw", T.CellBorderWidth);
  add("cbstyle", T.CellBorderStyle);
  add("chs", T.CellHSpacing);
  add("cvs", T.CellVSpacing);
  add("chp", T.CellHPadding);
  add("cvp", T.CellVPadding);
  add("hrw", T.HRuleWidth);
  add("vrw", T.VRuleWidth);
  add("hor", T.HOutermostRule);
  add("vor", T.VOutermostRule);
  add("op", T.Opacity);
  // All colours go out under the one name "col", so the position in the text, which is the order
  // of the enumeration, tells which colour differs.
  for (int i = 0; i < kQLTableColorCount; ++i) add("col", T.GetColor(TQLTableColorProperty(i)));
  add("hrc", T.HeadingRowCount);
  add("rbs", T.RowBandSize);
  add("cbs", T.ColBandSize);
  add("bgs", T.BackgroundStyle);
  // The four sides are packed into one number, Left 8, Top 4, Right 2 and Bottom 1: all visible
  // gives 15, and a hidden top alone gives 11.
  add("vb", T.VisibleBorders.Left * 8 + T.VisibleBorders.Top * 4 + T.VisibleBorders.Right * 2 +
                T.VisibleBorders.Bottom);
  add("opt", int64_t(T.Options.Bits));
  add("popt", int64_t(T.PrintOptions.Bits));
  s += " sep " + WideToUtf8(T.TextRowSeparator) + "/" + WideToUtf8(T.TextColSeparator);
  s += " file " + WideToUtf8(T.BackgroundImageFileName) + " hint " + WideToUtf8(T.Hint);
  s += " bg " + PictureBytes(T.BackgroundImage.get()) + "\n";
  for (int32_t r = 0; r < T.GetRowCount(); ++r) {
    const TQLTableRow& row = *T.Rows()[r];
    s += " row " + std::to_string(row.VAlign) + std::to_string(row.PageBreakBefore) +
         std::to_string(row.KeepTogether) + "\n";
    for (int32_t c = 0; c < T.GetColCount(); ++c) {
      TQLTableCellData* C = T.GetCell(r, c);
      // Positions covered by a merged cell have no cell of their own and are passed over here. The
      // Grid text at the start of the description already shows them as dots.
      if (!C) continue;
      s += "  cell " + std::to_string(C->Color) + " " + std::to_string(C->Opacity) + " " +
           std::to_string(C->BorderColor) + " " + std::to_string(C->BorderLightColor) + " " +
           std::to_string(C->BestWidth) + " " + std::to_string(C->BestHeight) + " " +
           std::to_string(C->VAlign) + " " + std::to_string(C->BackgroundStyle) + " " +
           std::to_string(C->Rotation) + " " + std::to_string(C->Options.Bits) + " " +
           std::to_string(C->VisibleBorders.Left) + std::to_string(C->VisibleBorders.Top) +
           std::to_string(C->VisibleBorders.Right) + std::to_string(C->VisibleBorders.Bottom) +
           " " + WideToUtf8(C->BackgroundImageFileName) + " " + WideToUtf8(C->Hint) + " " +
           WideToUtf8(C->Tag) + " bg " + PictureBytes(C->BackgroundImage.get()) + " {\n" +
           Describe(*C) + "  }\n";
    }
  }
  return s;
}

std::string Describe(TCustomQLData& Data) {
  std::string s;
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    TCustomQLItemInfo& I = *Data.GetItem(i);
    // The item text is written as hexadecimal, so that line breaks and unprintable bytes in it
    // cannot blur the line structure of the description.
    s += std::to_string(I.StyleNo) + " para " + std::to_string(I.ParaNo) + " opt " +
         std::to_string(I.ItemOptions.Bits) + " text " + Hex(I.ItemText) + " tag " +
         WideToUtf8(I.Tag) + "\n";
    if (auto* t = dynamic_cast<TQLTableItemInfo*>(&I)) s += DescribeTable(*t);
  }
  return s;
}

std::string Save(TCustomQLData& D, bool Binary) {
  TMemoryStream m;
  // A failed save is recorded but does not stop the test; the caller still gets whatever bytes
  // were written.
  EXPECT_TRUE(QLSaveNativeToStream(D, m, {true, Binary, nullptr}));
  return m.DataString();
}

// The result is returned without an expectation of its own, because several tests need a load to
// fail.
bool Load(TCustomQLData& D, const std::string& Bytes) {
  TMemoryStream m(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  return QLLoadNativeFromStream(D, m);
}

std::unique_ptr<TGraphic> Picture(TColor Color) {
  auto g = std::make_unique<TBitmapGraphic>();
  g->Bitmap().SetPixelFormat(pf24bit);
  g->Bitmap().SetSize(3, 2);
  // The colour value rises by one with each column, so the three columns differ and a picture that
  // came back mirrored or shifted would not compare equal.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) g->Bitmap().SetPixel(x, y, Color + x);
  return g;
}

// Merged cells across and down, a heading row, a kept row, shading and a nested table.
const char* const kTables =
    "before\\par\\trowd\\trhdr\\trgaph100\\clmgf\\cellx2000\\clmrg\\cellx4000\\cellx6000"
    "\\pard\\intbl H\\cell\\cell I\\cell\\row\\trowd\\trkeep\\clvmgf\\clcbpat2\\clshdng10000"
    "\\cellx2000\\cellx4000\\cellx6000"
    "\\pard\\intbl a\\cell\\pard\\intbl\\itap2 n\\nestcell m\\nestcell{\\*\\nesttableprops"
    "\\trowd\\cellx900\\cellx1800\\nestrow}{\\nonesttables\\par}\\pard\\intbl\\itap1 b\\cell "
    "c\\cell\\row\\trowd\\clvmrg\\cellx2000\\clvertalb\\cellx4000\\cellx6000\\pard\\intbl\\cell "
    "d\\cell e\\cell\\row\\pard after\\par";

// Reads a document from RTF, adds values by hand, then saves, loads and saves it again in each
// form. The descriptions must agree, and so must the bytes of both saves.
TEST(TableStreaming, DocumentsWithTablesComeBackEqualItemByItem) {
  QLTableStartUp();
  TDoc D;
  D.Props.SkipHiddenText = false;
  ASSERT_EQ(
      D.Load(Rtf(std::string("{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}") +
                 kTables)),
      rtf_ec_OK);
  TQLTableItemInfo* T = D.Table();
  ASSERT_NE(T, nullptr);
  // In the Grid text C1x2 is a cell one row high and two columns wide, and a dot is a position
  // that a merged cell covers. The heading's first cell covers two columns; the cell below it
  // covers two rows. The steps below rely on this shape, since they use cell (0, 2) and row 2.
  ASSERT_EQ(Grid(*T), "C1x2 . C1x1 \nC2x1 C1x1 C1x1 \n. C1x1 C1x1 \n");
  ASSERT_EQ(T->GetRealHeadingRowCount(), 1);
  // Values the reader does not set, so that every kind of property is stored.
  T->BackgroundImage = Picture(clRed);
  T->BackgroundStyle = qlbsTiled;
  // The record is made of lines, so a line break inside a file name may not be stored as it is.
  // The check at the end of this test expects CR and LF as the bytes 1 and 2.
  T->BackgroundImageFileName = u"back\r\n.png";
  T->Hint = u"table hint";
  T->CellHPadding = 3;
  T->SetColor(qltcOddRowsColor, 0x123456);
  T->Options.Include(qltoHideGridLines);
  T->PrintOptions.Include(qltoContinue);
  // The arrow here and the snowman in the cell's tag lie outside Latin-1, so they survive only if
  // the wide strings are stored without narrowing.
  T->TextColSeparator = u"\t→";
  T->VisibleBorders.Top = false;
  T->Rows()[2]->PageBreakBefore = true;
  TQLTableCellData* C = T->GetCell(0, 2);
  C->BackgroundImage = Picture(clBlue);
  C->Rotation = qlrot90;
  C->Tag = u"tagged ☃";
  C->Options.Include(qltcoUseVerticalFonts);
  C->VisibleBorders.Left = false;
  // Taken after the last change to the table, so it holds the added values too; both rounds of the
  // loop compare with it.
  const std::string original = Describe(D);
  // The outer table's description begins with "table C1x2", so this text can only come from the
  // nested one. Without this check the comparison could pass on a document that had no nesting.
  ASSERT_NE(original.find("table C1x1 C1x1"), std::string::npos) << "no nested table";
  // The first and the last match differ only if there are at least two pictures, the table's and
  // the cell's.
  ASSERT_NE(original.find("bg TBitmap:"), original.rfind("bg TBitmap:")) << "two pictures";
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "hexadecimal");
    const std::string saved = Save(D, binary);
    TDoc back;
    ASSERT_TRUE(Load(back, saved));
    ASSERT_EQ(back.ItemCount(), D.ItemCount());
    EXPECT_EQ(Describe(back), original);
    EXPECT_EQ(GridFault(back), "");
    // Saving the loaded document again must give the same bytes, which also catches differences in
    // stored values that Describe does not list.
    EXPECT_EQ(Save(back, binary), saved);
    // The record: header with data mode 0 or 2, item text, the two property lines, the
    // picture line, the data. The table's paragraph style is 2: its edge stands the half gap
    // left of the text margin.
    const size_t at = saved.find("-60 5 ");
    // This has to stop the test: with npos as the start, substr below would throw.
    ASSERT_NE(at, std::string::npos);
    // The second number agrees with the lines that follow the header: item text, two property
    // lines, picture line and data make 5. The plain table in the next test has no property lines,
    // and its header says 3.
    EXPECT_EQ(saved.substr(at, 14), binary ? "-60 5 2 0 2 0 " : "-60 5 2 0 0 0 ");
    EXPECT_NE(saved.find("\r\nhint=table hint\r\nfilename=back\x01\x02.png\r\n1\r\n", at),
              std::string::npos);
  }
}

// The stored form of a table alone.
std::string Stored(TQLTableItemInfo& T) {
  // This is the table's own stream, without the record header and lines that a document puts round
  // it.
  TMemoryStream m;
  T.SaveToStream(m);
  return m.DataString();
}

// Works mostly on a table outside any document and searches its stored bytes for property names,
// so it checks what is left out as well as what is written.
TEST(TableStreaming, StoredPropertiesFollowTheirRules) {
  TDoc D;
  TQLTableItemInfo T(2, 2, &D);
  // A new table stores no property and no row list: the wrapper, "C" and the cells only.
  std::string s = Stored(T);
  // The prefixes tell whose value is stored: "T." stands before the table's properties, "c."
  // before a cell's, and the lists of row values have names beginning with "Row".
  EXPECT_EQ(s.find("T."), std::string::npos);
  EXPECT_EQ(s.find("Row"), std::string::npos);
  EXPECT_EQ(s.find("c."), std::string::npos);
  EXPECT_EQ(s.substr(0, 4), "TPF0");
  // The paddings to set, a name that must be stored (null for no such check), a name that must not
  // be, and the value expected when CellPadding is asked for.
  struct Case {
    int32_t h, v;
    const char* stored;
    const char* absent;
    int64_t mean;
  };
  // Equal paddings such as 3/3 are stored once, as CellPadding; differing ones go under their own
  // names. Asked for by name, CellPadding gives the mean in whole numbers: 1/3 gives 4 / 2 = 2,
  // and 2/3 gives 5 / 2 = 2. The mean is therefore no substitute for the two separate values.
  for (const Case& c :
       {Case{1, 3, "CellVPadding", "CellPadding", 2}, Case{2, 3, "CellHPadding", "CellPadding", 2},
        Case{3, 3, "CellPadding", "CellHPadding", 3}, Case{1, 1, nullptr, "Padding", 1}}) {
    SCOPED_TRACE(std::to_string(c.h) + "/" + std::to_string(c.v));
    T.CellHPadding = c.h;
    T.CellVPadding = c.v;
    s = Stored(T);
    if (c.stored) { EXPECT_NE(s.find(std::string("T.") + c.stored), std::string::npos); }
    // The "T." in front matters: the search is for the whole name from its start.
    EXPECT_EQ(s.find(std::string("T.") + c.absent), std::string::npos);
    TQLFormValue mean;
    ASSERT_TRUE(QLGetTableProperty(T, "CellPadding", mean));
    EXPECT_EQ(mean.Int, c.mean);
    TQLTableItemInfo U(1, 1, &D);
    // Dereferencing the pointer gives an lvalue stream, and the temporary that owns it lives until
    // the end of the statement, after the load has returned.
    U.LoadFromStream(*std::make_unique<TMemoryStream>(std::vector<uint8_t>(s.begin(), s.end())));
    EXPECT_EQ(U.CellHPadding, c.h);
    EXPECT_EQ(U.CellVPadding, c.v);
  }
  // A row list is stored only when a row has the value, then for every row.
  T.Rows()[1]->KeepTogether = true;
  s = Stored(T);
  EXPECT_NE(s.find("RowKeepTogether"), std::string::npos);
  EXPECT_EQ(s.find("RowVAlign"), std::string::npos);
  EXPECT_EQ(s.find("RowPageBreakBefore"), std::string::npos);
  // A table without rows reads back without rows or columns.
  TQLTableItemInfo Empty(0, 0, &D);
  const std::string e = Stored(Empty);
  // The target starts with four cells, so the load has to take the existing grid away and not
  // merely add nothing to it.
  TQLTableItemInfo Filled(2, 2, &D);
  TMemoryStream in(std::vector<uint8_t>(e.begin(), e.end()));
  Filled.LoadFromStream(in);
  EXPECT_EQ(Filled.GetRowCount(), 0);
  EXPECT_EQ(Filled.GetColCount(), 0);
  // In a document a plain table is three lines: item text, "1" and the data.
  QLTableStartUp();
  TDoc Doc;
  Doc.AddItemAsIsR("", std::make_unique<TQLTableItemInfo>(1, 1, &Doc));
  const std::string saved = Save(Doc, false);
  // rfind with position 0 matches only at the very start. The blank line is the empty item text,
  // and 5450463 is the beginning of "TPF0" in hexadecimal (54 50 46 30).
  EXPECT_EQ(saved.rfind("-60 3 0 0 0 0 \r\n\r\n1\r\n5450463", 0), 0u) << saved;
  // Properties by name: unknown names are declined, wrong values refused.
  TQLFormValue v;
  // An unknown name is an answer of false, while a known name with an unfit value throws
  // EReadError. Callers have to handle both.
  EXPECT_FALSE(QLGetTableProperty(T, "NoSuchProperty", v));
  v.Type = qlvaIdent;
  v.Text = "qltbColor";
  ASSERT_TRUE(QLSetTableProperty(T, "BorderStyle", v));
  EXPECT_EQ(T.BorderStyle, qltbColor);
  v.Text = "qltbNothing";
  EXPECT_THROW(QLSetTableProperty(T, "BorderStyle", v), EReadError);
  // v still holds an identifier here, which is no value for an opacity.
  EXPECT_THROW(QLSetCellProperty(*T.GetCell(0, 0), "Opacity", v), EReadError);
}

TEST(TableStreaming, RectanglesWithMergedCellsReadBackAsTheyShow) {
  TDoc D;
  // Rows 0-2 x columns 0-1 merged; every cell names its position.
  TQLTableItemInfo T(4, 4, &D);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c)
      T.GetCell(r, c)->SetItemTextA(0, std::to_string(r) + std::to_string(c));
  // The third argument counts columns and the fourth rows, the reverse of the Grid text: 2, 3 here
  // gives the C3x2 of the last case below.
  ASSERT_TRUE(T.MergeCells(0, 0, 2, 3, true));
  const std::string merged = Describe(*T.GetCell(0, 0));
  // For 1, 0, 3, 3 the rectangle takes rows 1 to 3 and columns 0 to 2. The merged cell shares rows
  // 1 and 2 and columns 0 and 1 with it, hence C2x2 at the corner. The last case stores the whole
  // table and shows that the cuts before it left the source unchanged.
  struct Case {
    int32_t top, left, rows, cols;
    const char* grid;
  };
  // The merged cell reaches into each rectangle from above, from the left or from both; it is
  // stored once, cut to the rectangle.
  for (const Case& c :
       {Case{1, 1, 2, 2, "C2x1 C1x1 \n. C1x1 \n"},
        Case{1, 0, 3, 3, "C2x2 . C1x1 \n. . C1x1 \nC1x1 C1x1 C1x1 \n"},
        Case{0, 1, 2, 3, "C2x1 C1x1 C1x1 \n. C1x1 C1x1 \n"}, Case{2, 1, 1, 1, "C1x1 \n"},
        Case{0, 0, 4, 4,
             "C3x2 . C1x1 C1x1 \n. . C1x1 C1x1 \n. . C1x1 C1x1 \n"
             "C1x1 C1x1 C1x1 C1x1 \n"}}) {
    SCOPED_TRACE(std::to_string(c.top) + "," + std::to_string(c.left));
    TMemoryStream m;
    T.SaveRectangleToStream(m, c.top, c.left, c.rows, c.cols, false);
    const std::string s = m.DataString();
    TQLTableItemInfo U(1, 1, &D);
    TMemoryStream in(std::vector<uint8_t>(s.begin(), s.end()));
    U.LoadFromStream(in);
    EXPECT_EQ(Grid(U), c.grid);
    // The corner of every rectangle above lies within the merged cell, so the first cell read back
    // must hold its whole contents, even where the rectangle starts below or right of the merged
    // cell's own position.
    EXPECT_EQ(Describe(*U.GetCell(0, 0)), merged);
  }
  // The streaming state must be gone once a save or load has ended.
  EXPECT_EQ(T.FStreamSaveInfo, nullptr);
}

TEST(TableStreaming, LoadingIntoAnExistingGrid) {
  TDoc D;
  TQLTableItemInfo Src(2, 2, &D);
  Src.GetCell(1, 1)->SetItemTextA(0, "z");
  const std::string s = Stored(Src);
  // Gives a new stream standing at its start for each load, since reading moves the position.
  auto in = [&] { return TMemoryStream(std::vector<uint8_t>(s.begin(), s.end())); };
  TQLTableItemInfo Small(3, 3, &D);
  TMemoryStream a = in();
  // Caught by hand and not with EXPECT_THROW, because the message is checked too. Loading two rows
  // from row 2 needs rows 2 and 3, and this grid ends at row 2.
  try {
    Small.LoadFromStreamEx(a, 2, 1, true);
    ADD_FAILURE() << "loaded into a grid too small";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Wrong end of cells list");
  }
  TQLTableItemInfo Big(4, 3, &D);
  Big.GetCell(0, 0)->SetItemTextA(0, "kept");
  TMemoryStream b = in();
  Big.LoadFromStreamEx(b, 2, 1, true);
  EXPECT_EQ(Big.GetCell(0, 0)->GetItemTextA(0), "kept");
  // The stored cell (1, 1) lands at (2 + 1, 1 + 1); the two stored rows and columns just fit a
  // grid of 4 x 3.
  EXPECT_EQ(Big.GetCell(3, 2)->GetItemTextA(0), "z");
  EXPECT_EQ(Big.FStreamSaveInfo, nullptr);
}

// A stored form made by hand: the wrapper, then Body.
std::string Form(const std::function<void(TQLFormWriter&)>& Body) {
  // After the signature come the class name and an empty component name. Of the two list ends
  // after Body, the first closes the properties and the second the list of child components, as in
  // Delphi's binary forms.
  TMemoryStream m;
  m.WriteBuffer("TPF0", 4);
  TQLFormWriter w(m);
  w.WriteShortString("TQLTableSW");
  w.WriteShortString("");
  Body(w);
  w.WriteListEnd();
  w.WriteListEnd();
  return m.DataString();
}

// Writes the "C" property: the size of the grid, then a list of plain cells. Entries is
// independent of Rows and Cols, so that the list can contradict the size.
void Cells(TQLFormWriter& W, int Rows, int Cols, int Entries) {
  W.WriteName("C");
  W.WriteIntegerValue(Rows);
  W.WriteIntegerValue(Cols);
  W.WriteListBegin();
  for (int i = 0; i < Entries; ++i) {
    // The two ones are the cell's spans. A cell is written like a small component, with class
    // name, empty name and two list ends, here without properties.
    W.WriteIntegerValue(1);
    W.WriteIntegerValue(1);
    W.WriteShortString("TD");
    W.WriteShortString("");
    W.WriteListEnd();
    W.WriteListEnd();
  }
  W.WriteListEnd();
}

// Lowest byte first, whatever the machine's own order: Le32(7) gives 07 00 00 00.
std::string Le32(uint32_t V) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char((V >> (8 * i)) & 0xFF);
  return s;
}

// Each case spoils one thing in an otherwise plausible form. It is loaded twice: straight into a
// table, which must throw, and inside a document, which must report failure and stay empty.
TEST(TableStreaming, ForgedFormsAreRefused) {
  TDoc D;
  struct Case {
    const char* name;
    std::function<void(TQLFormWriter&)> body;
  };
  const std::string tbitmap = "TBitmap";
  // A grid of 2 x 2 needs four entries, so three and five are both wrong. The size 100000 x 100000
  // means ten thousand million positions, more than 32 bits can count, and has to be refused
  // before cells are made for it.
  const Case cases[] = {
      {"cell list too short", [](TQLFormWriter& W) { Cells(W, 2, 2, 3); }},
      {"cell list too long", [](TQLFormWriter& W) { Cells(W, 2, 2, 5); }},
      {"a grid no stream could fill", [](TQLFormWriter& W) { Cells(W, 100000, 100000, 0); }},
      {"negative rows", [](TQLFormWriter& W) { Cells(W, -1, 2, 0); }},
      {"span beyond the grid",
       [](TQLFormWriter& W) {
         // Written out because Cells gives every entry a span of one. The body stops after the
         // spans and leaves the list open.
         W.WriteName("C");
         W.WriteIntegerValue(1);
         W.WriteIntegerValue(1);
         W.WriteListBegin();
         W.WriteIntegerValue(70000);
         W.WriteIntegerValue(1);
       }},
      {"row list longer than the rows",
       [](TQLFormWriter& W) {
         Cells(W, 1, 1, 1);
         W.WriteName("RowKeepTogether");
         W.WriteListBegin();
         W.WriteBooleanValue(true);
         W.WriteBooleanValue(true);
         W.WriteListEnd();
       }},
      {"row list before the cells",
       [](TQLFormWriter& W) {
         // The list has one value, and the new table does have one row, yet it must be refused:
         // row values are accepted only after the cells.
         W.WriteName("RowVAlign");
         W.WriteListBegin();
         W.WriteIntegerValue(1);
         W.WriteListEnd();
       }},
      {"unknown property", [](TQLFormWriter& W) { W.WriteInteger("T.Nothing", 1); }},
      {"value of the wrong type", [](TQLFormWriter& W) { W.WriteString("T.BorderWidth", "x"); }},
      {"length out of range", [](TQLFormWriter& W) { W.WriteInteger("T.BorderWidth", INT32_MAX); }},
      // A class-name length far beyond the bytes that follow: refused, nothing allocated.
      {"picture name length forged",
       [&](TQLFormWriter& W) { W.WriteBinary("T.BackgroundImg", Le32(0x7FFFFFF0) + tbitmap); }},
      {"picture data length forged",
       [&](TQLFormWriter& W) {
         // A picture is stored as the length of its class name, the name, the length of its data
         // and the data. Here the data claims almost 4 GB and has two bytes.
         W.WriteBinary("T.BackgroundImg", Le32(7) + tbitmap + Le32(0xFFFFFFF0) + "BM");
       }},
      {"picture data length short",
       [&](TQLFormWriter& W) {
         // The opposite error: the length says one byte, but four follow. Bytes left over are
         // refused as well.
         W.WriteBinary("T.BackgroundImg", Le32(7) + tbitmap + Le32(1) + "BMxx");
       }},
      {"cell content length forged",
       [](TQLFormWriter& W) {
         W.WriteName("C");
         W.WriteIntegerValue(1);
         W.WriteIntegerValue(1);
         W.WriteListBegin();
         W.WriteIntegerValue(1);
         W.WriteIntegerValue(1);
         W.WriteShortString("TD");
         W.WriteShortString("");
         // The cell's content also starts with its length. It claims 1000 bytes, but only 18
         // follow: a header line and one item whose text is 41, the letter A in hexadecimal.
         W.WriteBinary("c.Data", Le32(1000) + "0 1 0 0 0 0 \r\n41\r\n");
         W.WriteListEnd();
         W.WriteListEnd();
         W.WriteListEnd();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string s = Form(c.body);
    TQLTableItemInfo T(1, 1, &D);
    TMemoryStream in(std::vector<uint8_t>(s.begin(), s.end()));
    EXPECT_THROW(T.LoadFromStream(in), EReadError);
    // The state must be cleared on the way out by exception too, not only after a complete load.
    EXPECT_EQ(T.FStreamSaveInfo, nullptr);
    EXPECT_EQ(GridFault(D), "");
    // Inside a document the table is unreadable and so is the document.
    TDoc Doc;
    // The record is the plain table's from the test above with the forged bytes as its data line,
    // so the refusal has to pass from the table up to the document's reader.
    const std::string record = "-60 3 0 0 0 0 \r\n\r\n1\r\n" + Hex(s) + "\r\n";
    EXPECT_FALSE(Load(Doc, record));
    EXPECT_EQ(Doc.ItemCount(), 0);
  }
  // An unknown picture class loads as no picture.
  const std::string unknown = Form([](TQLFormWriter& W) {
    // The lengths are right here, so the reader can step over the two bytes of data and go on to
    // the cells.
    W.WriteBinary("T.BackgroundImg", Le32(8) + "TNoImage" + Le32(2) + "xy");
    Cells(W, 1, 1, 1);
  });
  TQLTableItemInfo T(1, 1, &D);
  // A picture is set first, so that the null below shows that the load removed it.
  T.BackgroundImage = Picture(clRed);
  TMemoryStream in(std::vector<uint8_t>(unknown.begin(), unknown.end()));
  T.LoadFromStream(in);
  EXPECT_EQ(T.BackgroundImage, nullptr);
  EXPECT_EQ(Grid(T), "C1x1 \n");
}

TEST(TableStreaming, TruncatedAndDamagedDocumentsAreRefusedCleanly) {
  QLTableStartUp();
  TDoc D;
  ASSERT_EQ(D.Load(Rtf(kTables)), rtf_ec_OK);
  D.Table()->BackgroundImage = Picture(clRed);
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "hexadecimal");
    const std::string saved = Save(D, binary);
    // Every prefix that ends inside the table's record is refused.
    const size_t at = saved.find("-60 ");
    ASSERT_NE(at, std::string::npos);
    // The hexadecimal form is cut at every seventh byte. As the step is odd, cuts along the data
    // line fall by turns between pairs of digits and inside one.
    for (size_t cut = at + 1; cut < saved.size() - 20; cut += binary ? 1 : 7) {
      TDoc back;
      const bool ok = Load(back, saved.substr(0, cut));
      if (ok) {
        EXPECT_EQ(GridFault(back), "");
      }
      // A shortened document may still load if the cut leaves whole records, but then it must have
      // fewer items than the original; a table cut short may not pass as complete.
      EXPECT_TRUE(!ok || back.ItemCount() < D.ItemCount()) << cut;
    }
    // Damaged bytes: the load ends, and whatever it takes is a consistent grid.
    for (size_t pos = at; pos < saved.size(); pos += 3) {
      std::string bad = saved;
      // An exclusive or with a value other than zero changes the byte at each position tried. The
      // load is not required to fail, since a changed letter of text, for example, is still a
      // readable document.
      bad[pos] = static_cast<char>(bad[pos] ^ 0x5A);
      TDoc back;
      if (Load(back, bad)) {
        EXPECT_EQ(GridFault(back), "") << pos;
      }
    }
  }
}

TEST(TableStreaming, NestingIsBoundedWhenRead) {
  QLTableStartUp();
  // Tables inside cells of tables, Depth levels deep.
  auto nest = [](TDoc& D, int Depth) {
    TCustomQLData* into = &D;
    for (int level = 0; level < Depth; ++level) {
      auto t = std::make_unique<TQLTableItemInfo>(1, 1, into);
      // Fetched before the table is moved into its document, after which t is empty. The cell
      // itself stays where it is, now owned through the document, and takes the next level's
      // table.
      TQLTableCellData* cell = t->GetCell(0, 0);
      into->AddItemAsIsR("", std::move(t));
      into = cell;
    }
  };
  TDoc ok, deep;
  nest(ok, kQLMaxTableNesting);
  // One level above the limit. Save expects success for this document too, so the bound applies to
  // reading alone.
  nest(deep, kQLMaxTableNesting + 1);
  TDoc back;
  EXPECT_TRUE(Load(back, Save(ok, true)));
  EXPECT_EQ(Describe(back), Describe(ok));
  EXPECT_FALSE(Load(back, Save(deep, true)));
}

}  // namespace

namespace {

TEST(TableStreaming, WrittenDocumentsComeBackEqual) {
  QLTableStartUp();
  // Counts the fixtures with a table, so that the test cannot pass on documents that have none;
  // one of the two is enough.
  int tables = 0;
  for (const char* fixture : {"/richtext/writers_round_trip.rtf", "/convert/letter.rtf"}) {
    SCOPED_TRACE(fixture);
    TDoc D;
    D.Props.SkipHiddenText = false;
    ASSERT_EQ(D.LoadRTF(std::string(VELLUMO_FIXTURES_DIR) + fixture), rtf_ec_OK);
    tables += D.Table() != nullptr;
    for (bool binary : {false, true}) {
      const std::string saved = Save(D, binary);
      TDoc back;
      ASSERT_TRUE(Load(back, saved));
      EXPECT_EQ(Describe(back), Describe(D));
      EXPECT_EQ(Save(back, binary), saved);
    }
  }
  EXPECT_GT(tables, 0);
}

}  // namespace

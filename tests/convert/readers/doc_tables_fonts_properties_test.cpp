// Word binary pieces read from hand-built bytes: the table modifiers of a row end (cell
// descriptors' vertical merges included), the font table, the style sheet and the list
// tables (kept inside their lengths), and the summary-information property set (code pages,
// damaged counts and offsets).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/readers/doc/kvDOCHelper.h"
#include "convert/readers/doc/kvDOCLists.h"
#include "convert/readers/doc/kvDOCProperties.h"
#include "convert/readers/doc/kvDOCStyles.h"
#include "convert/readers/doc/kvDOCTables.h"
#include "convert/readers/doc/word_file.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;

// Writes the low byte first, as the file format stores its numbers: 1440 is 0x05A0 and becomes A0
// 05. Bits above the sixteenth are dropped, so a value over 65535 would lose its upper part
// without notice.
std::string U16(uint32_t V) { return {char(V & 0xFF), char(V >> 8 & 0xFF)}; }
// The low half goes first, so 0x00020006 becomes 06 00 02 00.
std::string U32(uint32_t V) { return U16(V & 0xFFFF) + U16(V >> 16); }

// ------------------------------------------------------------------ table modifiers

// A border of eight bytes: colour, width in eighths of a point, kind 1 (single), no space.
std::string Brc(uint8_t Width) { return std::string("\x10\x20\x30\x00", 4) + char(Width) + "\x01\x00\x00"s; }

// One group of modifier bytes and what it must leave behind. Check runs after the bytes have been
// applied to a new table with one row of two cells, so a case may index Cells[0] and Cells[1] but
// nothing higher.
struct TTableCase {
  const char* Label;
  // Needs a std::string built with a known length (the s suffix or an explicit count), because
  // most operands hold zero bytes and a plain C string would end at the first.
  std::string Grpprl;
  std::function<void(const TkvTable&, const TkvTableRow&)> Check;
};

// Each group starts with a two-byte code, low byte first, then its operand. For most codes whose
// high byte is D6 one length byte comes next; code D608 has a two-byte length instead, which is
// one more than the number of bytes after it. A new case must keep these lengths in step with its
// bytes, unless the mismatch is what it tests.
TEST(DocTables, RowEndModifiers) {
  std::string Borders = "\x13\xD6\x30"s;  // six borders of eight bytes
  // The order is top, left, bottom, right, inner horizontal, inner vertical. Eighths become whole
  // points: 24, 48 and 96 give 3, 6 and 12, while the thin 4 and 6 (0.5 and 0.75 points) must
  // still come out as 1.
  for (uint8_t W : {4, 6, 24, 48, 96, 8}) Borders += Brc(W);
  std::string Borders80 = "\x05\xD6\x18"s;  // six borders of four bytes
  // The width comes first here: 0x0C is 12 eighths, or 1.5 points, expected as 2. The explicit
  // count of 4 keeps the closing zero byte.
  for (int I = 0; I < 6; ++I) Borders80 += std::string("\x0C\x01\x06\x00", 4);

  const TTableCase Cases[] = {
      {"cannot split, operand 1", "\x03\x34\x01"s,
       [](const TkvTable&, const TkvTableRow& R) { EXPECT_TRUE(R.TableRowProperties->CantSplit); }},
      {"cannot split, 1 then 0", "\x03\x34\x01\x03\x34\x00"s,
       [](const TkvTable&, const TkvTableRow& R) { EXPECT_FALSE(R.TableRowProperties->CantSplit); }},
      {"width 100 % in fiftieths", "\x14\xF6\x02\x88\x13"s,
       [](const TkvTable& T, const TkvTableRow&) {
         EXPECT_EQ(T.TableProperties->WidthType, wtPercent);
         // The operand is a kind byte, 2, and then 0x1388 = 5000 fiftieths of a percent; 5000 / 50
         // = 100 %. The number is kept in fiftieths, not turned into pixels.
         EXPECT_EQ(T.TableProperties->TableWidth, 5000);
       }},
      {"width 50 % in fiftieths", "\x14\xF6\x02\xC4\x09"s,
       [](const TkvTable& T, const TkvTableRow&) {
         EXPECT_EQ(T.TableProperties->WidthType, wtPercent);
         EXPECT_EQ(T.TableProperties->TableWidth, 2500);
       }},
      {"width in twips becomes pixels", "\x14\xF6\x03\xA0\x05"s,
       [](const TkvTable& T, const TkvTableRow&) {
         EXPECT_EQ(T.TableProperties->WidthType, wtUnits);
         // Kind 3 means twips: 0x05A0 = 1440 twips is one inch, so 96 pixels at 15 twips each.
         EXPECT_EQ(T.TableProperties->TableWidth, 96);
       }},
      {"borders in eighths of a point, whatever the width", Borders,
       [](const TkvTable& T, const TkvTableRow&) {
         const auto& B = T.TableProperties->borders;
         const std::pair<TkvBorderType, int32_t> Want[] = {
             {TkvBorderType::Top, 1},     {TkvBorderType::Left, 1},
             {TkvBorderType::Bottom, 3},  {TkvBorderType::Right, 6},
             {TkvBorderType::InsideH, 12}, {TkvBorderType::InsideV, 1}};
         for (const auto& [Side, Width] : Want) {
           auto It = B.find(Side);
           // An ASSERT inside a check leaves only that lambda, so the remaining cases still run.
           // It has to come before the dereference below.
           ASSERT_TRUE(It != B.end() && It->second);
           EXPECT_EQ(It->second->BorderWidth, Width);
           // The colour bytes of Brc are 10 20 30 in the order red, green, blue, so a swapped
           // channel order would still pass here, but the blue check in the cell border case would
           // catch it.
           EXPECT_EQ(It->second->Color.Green, 0x20);
         }
       }},
      {"older four-byte borders", Borders80,
       [](const TkvTable& T, const TkvTableRow&) {
         auto It = T.TableProperties->borders.find(TkvBorderType::Top);
         ASSERT_TRUE(It != T.TableProperties->borders.end() && It->second);
         EXPECT_EQ(It->second->BorderWidth, 2);
       }},
      {"cell boundaries give widths", "\x08\xD6\x08\x00\x02\x00\x00\xA0\x05\x40\x0B"s,
       [](const TkvTable&, const TkvTableRow& R) {
         // The operand holds the cell count 2 and three boundaries, 0, 1440 and 2880 twips. A
         // width is the distance between neighbours, 1440 twips or 96 pixels for each cell. The
         // length 8 is 1 + 6 bytes, plus one.
         EXPECT_EQ(R.Cells[0]->Width, 96);
         EXPECT_EQ(R.Cells[1]->Width, 96);
       }},
      {"more cells than the operand holds are left aside",
       "\x08\xD6\x08\x00\x09\x00\x00\xA0\x05\x40\x0B"s,
       [](const TkvTable&, const TkvTableRow& R) {
         // Nine cells need ten boundaries, 20 bytes, but the operand has room for three. Nothing
         // is taken from it, not even the widths that the boundaries present would give.
         EXPECT_EQ(R.Cells[0]->Width, 0);
         EXPECT_EQ(R.Cells[1]->Width, 0);
       }},
      {"cell descriptors start and continue vertical merges", [] {
         // The length 0x30 = 48 covers the count (1), three boundaries (6) and two descriptors of
         // 20 bytes (40), plus one.
         std::string Op = "\x08\xD6\x30\x00\x02\x00\x00\xA0\x05\x40\x0B"s;
         std::string Tc(40, '\0');
         // 0x60 sets bits 0x20 and 0x40. The first alone marks a cell as part of a vertical merge;
         // both together make it the cell where the merge starts.
         Tc[0] = '\x60';   // first cell: starts a merge
         // Index 20 is the first byte of the second descriptor.
         Tc[20] = '\x20';  // second cell: continues the one above
         return Op + Tc;
       }(),
       [](const TkvTable&, const TkvTableRow& R) {
         ASSERT_TRUE(R.Cells[0]->TableCellProperties && R.Cells[1]->TableCellProperties);
         EXPECT_EQ(R.Cells[0]->TableCellProperties->VMergeCells, mcoRestart);
         EXPECT_EQ(R.Cells[1]->TableCellProperties->VMergeCells, mcoContinue);
         EXPECT_EQ(R.Cells[1]->Width, 96);
       }},
      {"only the descriptors the operand holds", [] {
         // 0x1C = 28 is 1 + 6 + 20 plus one: two cells are announced, with a descriptor for the
         // first only.
         std::string Op = "\x08\xD6\x1C\x00\x02\x00\x00\xA0\x05\x40\x0B"s;
         std::string Tc(20, '\0');
         Tc[0] = '\x20';
         return Op + Tc;
       }(),
       [](const TkvTable&, const TkvTableRow& R) {
         ASSERT_TRUE(R.Cells[0]->TableCellProperties);
         EXPECT_EQ(R.Cells[0]->TableCellProperties->VMergeCells, mcoContinue);
         // A cell without a descriptor gets no properties object at all, which is why this checks
         // for null rather than for a default merge value.
         EXPECT_FALSE(R.Cells[1]->TableCellProperties);
       }},
      {"cell borders on the sides asked for", "\x2F\xD6\x0B\x01\x05\x05"s + Brc(24),
       [](const TkvTable&, const TkvTableRow& R) {
         // The operand gives first cell 1, end 5 and sides 0x05. The end is not included and is
         // cut to the row, so only cell 1 is touched. Side bits 1 and 4 stand for top and bottom.
         EXPECT_FALSE(R.Cells[0]->TableCellProperties);
         ASSERT_TRUE(R.Cells[1]->TableCellProperties);
         const auto& B = R.Cells[1]->TableCellProperties->borders;
         ASSERT_EQ(B.size(), 2u);  // top and bottom, for the one cell of the row in range
         ASSERT_TRUE(B.count(TkvBorderType::Top) && B.count(TkvBorderType::Bottom));
         EXPECT_EQ(B.at(TkvBorderType::Top)->BorderWidth, 3);
         EXPECT_EQ(B.at(TkvBorderType::Bottom)->Color.Blue, 0x30);
         // Both sides come from the same eight bytes, yet each must have an object of its own;
         // with a shared one, changing the top border would change the bottom one too.
         EXPECT_NE(B.at(TkvBorderType::Top).get(), B.at(TkvBorderType::Bottom).get());
       }},
      {"cell borders cut short", "\x2F\xD6\x06\x00\x02\x0F\x10\x20\x30"s,
       [](const TkvTable&, const TkvTableRow& R) {
         // The length 6 leaves three bytes after the range and sides, where a border needs eight.
         // The cells must not even receive empty properties.
         for (const auto& C : R.Cells) EXPECT_FALSE(C->TableCellProperties);
       }},
      {"vertical merge of a cell in the row", "\x2B\xD6\x02\x01\x03"s,
       [](const TkvTable&, const TkvTableRow& R) {
         // The operand is a cell index, 1, and a merge value, 3, which starts a merge.
         ASSERT_TRUE(R.Cells[1]->TableCellProperties);
         EXPECT_EQ(R.Cells[1]->TableCellProperties->VMergeCells, mcoRestart);
       }},
      {"vertical merge of a cell beyond the row", "\x2B\xD6\x02\x07\x01"s,
       [](const TkvTable&, const TkvTableRow& R) {
         // Index 7 does not exist in a row of two; the modifier is dropped, not moved to the last
         // cell.
         for (const auto& C : R.Cells) EXPECT_FALSE(C->TableCellProperties);
       }},
      {"borders cut short are left aside", "\x13\xD6\x08"s + Brc(24),
       [](const TkvTable& T, const TkvTableRow&) { EXPECT_TRUE(T.TableProperties->borders.empty()); }},
      // The row's grid columns are counted from the cell boundaries of the whole table
      // (a width is no count of columns): the widths alone leave the counts at none.
      {"widths before and after the row count no grid columns",
       "\x17\xF6\x03\xA0\x05\x18\xF6\x03\x2C\x01"s,  // 1440 and 300 twips
       [](const TkvTable&, const TkvTableRow& R) {
         EXPECT_EQ(R.TableRowProperties->GridBefore, 0);
         EXPECT_EQ(R.TableRowProperties->GridAfter, 0);
       }},
      {"width before cut short", "\x17\xF6\x03\xA0"s,
       [](const TkvTable&, const TkvTableRow& R) { EXPECT_EQ(R.TableRowProperties->GridBefore, 0); }},
      {"one width for a range of cells, replacing the boundaries' width",
       "\x08\xD6\x08\x00\x02\x00\x00\xA0\x05\x40\x0B"s + "\x23\x76\x01\x05\x40\x0B"s,
       [](const TkvTable&, const TkvTableRow& R) {
         EXPECT_EQ(R.Cells[0]->Width, 96);
         // The second modifier covers cells 1 up to 5 with 0x0B40 = 2880 twips, 192 pixels. It
         // comes later in the list and so replaces the 96 from the boundaries, while cell 0,
         // outside its range, keeps 96.
         EXPECT_EQ(R.Cells[1]->Width, 192);
         EXPECT_EQ(R.Cells[1]->ActCellWidth, 192);
         ASSERT_TRUE(R.Cells[1]->TableCellProperties);
         // The width is held in three places, and all of them must follow the later modifier.
         EXPECT_EQ(R.Cells[1]->TableCellProperties->Width, 192);
       }},
      {"padding given one side at a time keeps every side",
       "\x32\xD6\x06\x00\x02\x02\x03\x6C\x00"s   // left 108 twips
       "\x32\xD6\x06\x00\x02\x08\x03\xD8\x00"s   // right 216 twips
       "\x34\xD6\x06\x00\x01\x05\x03\x2D\x00"s,  // default top and bottom 45 twips
       [](const TkvTable&, const TkvTableRow& R) {
         // Side bits are 1 top, 2 left, 4 bottom and 8 right, so 0x05 is top and bottom. At 15
         // twips a pixel, 108 gives 7.2, kept as 7; 216 gives 14.4, kept as 14; 45 gives 3. Each
         // modifier must add to the margins already there instead of starting a new set, or only
         // the last side would remain. The table default names one cell in its range but reaches
         // both.
         for (const auto& C : R.Cells) {
           ASSERT_TRUE(C->TableCellProperties && C->TableCellProperties->CellMargins);
           const TkvMargin& M = *C->TableCellProperties->CellMargins;
           EXPECT_EQ(M.Left, 7);
           EXPECT_EQ(M.Right, 14);
           EXPECT_EQ(M.Top, 3);
           EXPECT_EQ(M.Bottom, 3);
           // The same margins are also expected in the cell's own fields, beside those in its
           // properties.
           EXPECT_EQ(C->CellLeftMargin, 7);
           EXPECT_EQ(C->CellRightMargin, 14);
           EXPECT_EQ(C->CellTopMargin, 3);
         }
       }},
      {"padding cut short", "\x32\xD6\x05\x00\x02\x0F\x03\x6C"s,
       [](const TkvTable&, const TkvTableRow& R) {
         // Only one of the width's two bytes is present, so no margin is set and no properties are
         // made.
         for (const auto& C : R.Cells) EXPECT_FALSE(C->TableCellProperties);
       }},
      {"cell width kinds, and a width only where none was given",
       "\x08\xD6\x06\x00\x01\x00\x00\xA0\x05"s  // the first cell 96 pixels
       "\x35\xD6\x05\x00\x02\x03\xD0\x02"s,      // both cells fixed, 720 twips
       [](const TkvTable&, const TkvTableRow& R) {
         // The first modifier gives a boundary pair for one cell only, 96 pixels. The second
         // offers 0x02D0 = 720 twips, 48 pixels, to both, but cell 0 already has a width and keeps
         // it; cell 1 had none and takes 48.
         EXPECT_EQ(R.Cells[0]->Width, 96);
         EXPECT_EQ(R.Cells[1]->Width, 48);
         EXPECT_EQ(R.Cells[1]->ActCellWidth, 48);
         for (const auto& C : R.Cells) {
           ASSERT_TRUE(C->TableCellProperties);
           // The kind of width is set on both cells, even on the one whose number was left alone.
           EXPECT_EQ(C->TableCellProperties->WidthType, wtFixed);
           EXPECT_EQ(C->WidthType, wtFixed);
         }
         EXPECT_EQ(R.Cells[1]->TableCellProperties->Width, 48);
       }},
      {"cell width of a range beyond the row", "\x35\xD6\x05\x05\x09\x02\xD0\x02"s,
       [](const TkvTable&, const TkvTableRow& R) {
         // The range 5 to 9 starts after the row's last cell, so nothing is left of it once it is
         // cut to the row.
         for (const auto& C : R.Cells) EXPECT_FALSE(C->TableCellProperties);
       }},
      {"cell width cut short", "\x35\xD6\x04\x00\x02\x03\xD0"s,
       [](const TkvTable&, const TkvTableRow& R) {
         for (const auto& C : R.Cells) EXPECT_FALSE(C->TableCellProperties);
       }},
      {"cell descriptors give vertical alignment and the visible borders", [] {
         std::string Op = "\x08\xD6\x30\x00\x02\x00\x00\xA0\x05\x40\x0B"s;
         // First cell centred: top 1.5 points red, left kind 0 (none), bottom nil, right
         // one point black; second cell at the bottom, no borders.
         std::string Tc = "\x80\x00\x00\x00"s + "\x0C\x01\x06\x00"s + "\x0C\x00\x06\x00"s +
                          "\xFF\xFF\xFF\xFF"s + "\x08\x01\x01\x00"s;
         // The flag word is 0x0100 here and 0x0080 in the first descriptor. The alignment takes
         // the two bits from 0x80 up: value 1 is centre, value 2 is bottom. The 18 zeros fill the
         // descriptor to 20 bytes, 4 of flags and word plus four borders of 4.
         Tc += "\x00\x01"s + std::string(18, '\0');
         return Op + Tc;
       }(),
       [](const TkvTable&, const TkvTableRow& R) {
         ASSERT_TRUE(R.Cells[0]->TableCellProperties && R.Cells[1]->TableCellProperties);
         const TkvTableCellProperties& A = *R.Cells[0]->TableCellProperties;
         EXPECT_EQ(A.CellVerticalAlignment, vaCenter);
         EXPECT_EQ(A.VMergeCells, mcoNone);
         // Of four borders two remain: a kind of 0 and a border of all FF bytes leave no entry in
         // the map, so code that reads it must look a side up before using it.
         ASSERT_EQ(A.borders.size(), 2u);
         ASSERT_TRUE(A.borders.count(TkvBorderType::Top) && A.borders.count(TkvBorderType::Right));
         EXPECT_EQ(A.borders.at(TkvBorderType::Top)->BorderWidth, 2);
         EXPECT_EQ(A.borders.at(TkvBorderType::Top)->Color.Red, 255);
         EXPECT_EQ(A.borders.at(TkvBorderType::Right)->BorderWidth, 1);
         EXPECT_EQ(R.Cells[1]->TableCellProperties->CellVerticalAlignment, vaBottom);
         EXPECT_TRUE(R.Cells[1]->TableCellProperties->borders.empty());
       }},
      {"shading patterns mix the colours; clear on automatic is none",
       "\x12\xD6\x1E"s + "\x00\x00\x00\x00\xFF\xFF\xFF\x00\x05\x00"s +  // 25 % black on white
           "\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00"s +                 // clear, automatic
           "\xFF\x00\x00\x00\x00\x00\xFF\x00\x01\x00"s,                  // solid red
       [](const TkvTable&, const TkvTableRow& R) {
         // The length 0x1E = 30 is three shadings of ten bytes: foreground, background and a
         // pattern word. The row has two cells, so the third, solid red, belongs to no cell.
         ASSERT_TRUE(R.Cells[0]->TableCellProperties && R.Cells[1]->TableCellProperties);
         const TkvTableCellProperties& A = *R.Cells[0]->TableCellProperties;
         EXPECT_TRUE(A.ShadeApplied);
         // A quarter of black over white leaves 255 × 0.75 = 191.25, kept as 191.
         EXPECT_EQ(A.FillColor.Red, 191);
         EXPECT_EQ(A.FillColor.Blue, 191);
         EXPECT_FALSE(R.Cells[1]->TableCellProperties->ShadeApplied);
       }},
      {"a 90 % pattern of blue on yellow, and a hatch showing its background",
       "\x12\xD6\x14"s + "\x00\x00\xFF\x00\xFF\xFF\x00\x00\x0D\x00"s +
           "\x00\x00\x00\x00\x10\x20\x30\x00\x0E\x00"s,
       [](const TkvTable&, const TkvTableRow& R) {
         ASSERT_TRUE(R.Cells[0]->TableCellProperties && R.Cells[1]->TableCellProperties);
         const TkvRGBColor A = R.Cells[0]->TableCellProperties->FillColor;
         // One tenth of yellow's 255 is 25.5, rounded up to 26; nine tenths of blue's 255 is
         // 229.5, rounded up to 230. Cutting the fraction off would give 25 and 229.
         EXPECT_EQ(A.Red, 26);
         EXPECT_EQ(A.Green, 26);
         EXPECT_EQ(A.Blue, 230);
         const TkvRGBColor B = R.Cells[1]->TableCellProperties->FillColor;
         // For the hatch the background is taken unmixed; any share of the black foreground would
         // darken these values.
         EXPECT_EQ(B.Red, 0x10);
         EXPECT_EQ(B.Blue, 0x30);
       }},
      {"older two-byte shading: solid red, 50 % black on white",
       "\x09\xD6\x04\x06\x04\x01\x21"s,
       [](const TkvTable&, const TkvTableRow& R) {
         // Each shading is one word: five bits of foreground, five of background, six of pattern.
         // 0x0406 splits into 6, 0 and 1, solid red. 0x2101 splits into 1, 8 and 8, half black on
         // white, where 255 / 2 = 127.5 becomes 128.
         ASSERT_TRUE(R.Cells[0]->TableCellProperties && R.Cells[1]->TableCellProperties);
         const TkvRGBColor A = R.Cells[0]->TableCellProperties->FillColor;
         EXPECT_EQ(A.Red, 255);
         EXPECT_EQ(A.Green, 0);
         EXPECT_TRUE(R.Cells[1]->TableCellProperties->ShadeApplied);
         EXPECT_EQ(R.Cells[1]->TableCellProperties->FillColor.Green, 128);
       }},
      {"older cell borders on every side", "\x20\xD6\x07\x00\x01\x0F\x10\x01\x06\x00"s,
       [](const TkvTable&, const TkvTableRow& R) {
         // The range is 0 up to 1, end not included, so cell 1 stays without properties. Sides
         // 0x0F asks for all four, and the width 0x10 is 16 eighths, 2 points.
         ASSERT_TRUE(R.Cells[0]->TableCellProperties);
         EXPECT_FALSE(R.Cells[1]->TableCellProperties);
         const auto& B = R.Cells[0]->TableCellProperties->borders;
         ASSERT_EQ(B.size(), 4u);
         EXPECT_EQ(B.at(TkvBorderType::Left)->BorderWidth, 2);
         EXPECT_EQ(B.at(TkvBorderType::Left)->Color.Red, 255);
       }},
      {"table style by its index", "\x3A\x56\x0F\x01"s,
       [](const TkvTable& T, const TkvTableRow&) { EXPECT_EQ(T.TableProperties->StyleID, "271"); }},
      {"table style cut short", "\x3A\x56\x0F"s,
       [](const TkvTable& T, const TkvTableRow&) { EXPECT_EQ(T.TableProperties->StyleID, ""); }},
  };
  for (const TTableCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    // Table and row are made anew for each case, so that nothing an earlier case set can satisfy a
    // later check.
    TkvTable Table;
    TkvTableRow Row(0, 2);
    TkvBinaryReader R(C.Grpprl, "grpprl");
    // The list and the reader must come from the same bytes, since both are handed to
    // ApplyTableSprms together.
    const std::vector<TkvPRL> List = GetPRLs(R, int64_t(C.Grpprl.size()));
    // Declared outside the call so that any border placed here still exists while Check looks at
    // the table.
    std::vector<std::unique_ptr<TkvBorder>> Owned;
    ApplyTableSprms(Table, Row, List, R, Owned);
    C.Check(Table, Row);
  }
}

// ------------------------------------------------------------------ font table

// One font entry: cbFfnM1, the fixed 39 bytes (ixchSzAlt at offset 5), then the names.
std::string Ffn(const std::u16string& Name, const std::u16string& Alt) {
  std::string Body(39, '\0');
  // Counted in characters from the start of the names: the primary name plus its closing zero.
  // "Arial" gives 6, an empty primary name gives 1, and 0 says that there is no alternative.
  Body[4] = char(Alt.empty() ? 0 : Name.size() + 1);  // offset 5 of the entry
  // Writes one name as two-byte characters with a closing zero, so an empty name still takes two
  // bytes.
  auto Put = [&](const std::u16string& S) {
    for (char16_t C : S) Body += U16(C);
    Body += U16(0);
  };
  Put(Name);
  if (!Alt.empty()) Put(Alt);
  // The length is a single byte, so fixed part and names together must stay within 255. "Times New
  // Roman" needs 39 + 32 = 71.
  return char(Body.size()) + Body;
}

TEST(DocFontTable, EntriesKeepTheirIndexAndPrimaryName) {
  // The header announces five entries, one more than can be read whole, since the last one is cut
  // below.
  std::string Table = U16(5) + U16(0);
  Table += Ffn(u"Times New Roman", u"");
  Table += Ffn(u"", u"");                      // no name: keeps index 1
  Table += Ffn(u"Arial", u"Helvetica");        // the primary name, not the alternative
  Table += Ffn(u"", u"Fallback Face");         // only an alternative name
  std::string Cut = Ffn(u"Symbol", u"");
  // The entry's own length byte still says 53, but only 47 bytes follow it.
  Cut.resize(Cut.size() - 6);  // the last entry runs past the table's length
  const std::string Whole = Table + Cut;

  std::string Word(32, '\0');
  Word[0] = '\xEC', Word[1] = '\xA5', Word[2] = '\xC1';
  TkvOLESSRoot Root;
  Root.FIB = std::make_unique<TkvFIBBase>(Word);
  // The two leading bytes put the table at offset 2, so ignoring the position would be noticed.
  // The six zeros after it replace the bytes cut from the last entry: it would fit in the stream,
  // and only the table's length can rule it out.
  Root.TableStream = "XY" + Whole + std::string(6, '\0');
  Root.FIB->FcSttbfFfn = 2;
  Root.FIB->LcbSttbfFfn = uint32_t(Whole.size());

  TkvDOCFontTable Fonts;
  Fonts.DefaultFontName = "Default Face";
  Fonts.Read(Root);
  ASSERT_EQ(Fonts.Names.size(), 4u);
  EXPECT_EQ(Fonts.Names[0], "Times New Roman");
  EXPECT_EQ(Fonts.Names[1], "");
  EXPECT_EQ(Fonts.Names[2], "Arial");
  EXPECT_EQ(Fonts.Names[3], "Fallback Face");
  // An entry with an empty name keeps its place but is answered with the default name, as is index
  // 4, which lies past the last entry read.
  EXPECT_EQ(Fonts.GetFontName(1), "Default Face");
  EXPECT_EQ(Fonts.GetFontName(2), "Arial");
  EXPECT_EQ(Fonts.GetFontName(4), "Default Face");

  // A table said to run past its stream gives no names.
  TkvDOCFontTable Beyond;
  // The table starts at 2, so a length equal to the whole stream ends two bytes beyond it.
  Root.FIB->LcbSttbfFfn = uint32_t(Root.TableStream.size());
  Beyond.Read(Root);
  EXPECT_TRUE(Beyond.Names.empty());
}

// ------------------------------------------------------------------ style sheet

// A package of hand-built table-stream bytes, the style sheet at 2 and the lists at 0 (set
// by the caller).
TkvOLESSRoot TablePackage(const std::string& Table) {
  // The header carries only its opening bytes; every position and length in the information block
  // is left for the test to set.
  std::string Word(32, '\0');
  Word[0] = '\xEC', Word[1] = '\xA5', Word[2] = '\xC1';
  TkvOLESSRoot Root;
  Root.FIB = std::make_unique<TkvFIBBase>(Word);
  Root.TableStream = Table;
  return Root;
}

using wordfile::Std;  // one style: its length, base bytes, name and property blocks

// The sheet: cbStshi 4 (count, base size 10), then the styles.
std::string Sheet(uint32_t Count, const std::vector<std::string>& Styles) {
  // The first word is the length of the header after it: two words, 4 bytes. Count is written as
  // given and need not match Styles, which lets a case announce 60000 styles and supply two.
  std::string S = U16(4) + U16(Count) + U16(10);
  for (const std::string& X : Styles) S += X;
  return S;
}

// Each case puts a sheet into a table stream, parses it and compares the styles found, with their
// indexes, and whether a warning was raised. A damaged style must not shift the indexes of those
// after it, because other parts of a document refer to styles by index.
TEST(DocStyleSheet, StaysInsideItsTableAndKeepsIndexes) {
  const std::string Normal = Std(1, 0x0FFF, u"Normal", {U16(2) + U16(0), U16(0)});
  // The property block begins with its length, 3, followed by code 0x0835 with operand 1. This is
  // the bold setting that the end of the test looks for.
  const std::string Strong = Std(2, 0x0FFF, u"Strong", {U16(3) + "\x35\x08\x01"s});
  // A style of length zero is an empty slot: it yields no style but uses up an index, so the one
  // after it is still number 2.
  const std::string Empty = U16(0);
  struct TCase {
    const char* Label;
    std::string Sheet;
    int64_t LcbExtra;  // added to the sheet's length in the information block
    std::vector<std::pair<std::string, std::string>> Want;  // index, name
    bool Warned;
  };
  std::string NameTooLong = Std(2, 0x0FFF, u"Broken", {U16(0)});
  // Two length bytes and ten base bytes come before the name, so index 12 is the low byte of its
  // length: 0x70 = 112 characters where six are present.
  NameTooLong[12] = '\x70';  // the name's length: far past its style
  // The block claims 0x7FFF bytes and has three. Those three are a whole setting and must still
  // take effect.
  std::string UpxTooLong = Std(2, 0x0FFF, u"Loose", {U16(0x7FFF) + "\x35\x08\x01"s});
  const TCase Cases[] = {
      {"whole, with an empty slot", Sheet(3, {Normal, Empty, Strong}), 0,
       {{"0", "Normal"}, {"2", "Strong"}}, false},
      {"a count far above the styles there are", Sheet(60000, {Normal, Strong}), 0,
       {{"0", "Normal"}, {"1", "Strong"}}, false},
      {"a style running past the sheet", Sheet(2, {Normal, Strong}), -2, {{"0", "Normal"}}, true},
      {"a name running past its style", Sheet(3, {Normal, NameTooLong, Strong}), 0,
       {{"0", "Normal"}, {"2", "Strong"}}, true},
      // The block is cut at its style's end: the style keeps its name and what lies inside.
      {"a property block running past its style", Sheet(3, {Normal, UpxTooLong, Strong}), 0,
       {{"0", "Normal"}, {"1", "Loose"}, {"2", "Strong"}}, false},
      {"a header larger than the sheet", U16(0x7000) + U16(2) + U16(10) + Normal, 0, {}, true},
      {"a sheet beyond its stream", Sheet(2, {Normal, Strong}), 40, {}, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TkvOLESSRoot Root = TablePackage("XY" + C.Sheet);
    Root.FIB->FcStshf = 2;
    // The sum is made in signed 64 bits because LcbExtra may be negative: -2 leaves the end of the
    // last style outside the sheet although its bytes are in the stream, and 40 takes the sheet
    // past the stream.
    Root.FIB->LcbStshf = uint32_t(int64_t(C.Sheet.size()) + C.LcbExtra);
    TkvDOCFontTable Fonts;
    TkvDOCStyleParser P(Root, Fonts);
    const std::vector<TkvStyle*> Styles = P.GetEnumerator();
    std::vector<std::pair<std::string, std::string>> Got;
    for (const TkvStyle* S : Styles) Got.emplace_back(S->StyleID, S->StyleName);
    EXPECT_EQ(Got, C.Want);
    EXPECT_EQ(!P.Warnings.empty(), C.Warned);
    // Checks the properties as well as the names, so a cut block that lost its contents would fail
    // here.
    for (const TkvStyle* S : Styles)
      if (S->StyleName == "Strong" || S->StyleName == "Loose") {
        ASSERT_TRUE(S->RunProperties);
        EXPECT_TRUE(S->RunProperties->FontStyle.Contains(fsBold));
      }
  }
}

// ------------------------------------------------------------------ lists

// A list level: start, number format, the 28-byte fixed part, no property blocks, its text.
std::string Lvl(uint8_t Nfc, const std::u16string& Text) {
  // These parts make 4 + 1 + 1 + 9 + 1 = 16 bytes, and the next line adds 8 + 2 + 2 to reach 28.
  // The last two, one of them each, are the sizes of the property blocks, zero here.
  std::string L = U32(1) + char(Nfc) + std::string(1, '\0') + std::string(9, '\0') + '\0';
  L += std::string(8, '\0') + std::string(2, '\0') + std::string(2, '\0');
  // The text has a length in characters and no closing zero, so a text may itself contain the
  // character 0, as level 0 in the test does.
  L += U16(uint32_t(Text.size()));
  for (char16_t C : Text) L += U16(C);
  return L;
}

// A definition of 28 bytes: its id, the template and style words, and the simple flag.
std::string Lstf(uint32_t Lsid, bool Simple) {
  // 4 for the id, 4 for the template, 18 for nine style words and 2 for the flag and a filler make
  // the 28.
  return U32(Lsid) + std::string(4 + 18, '\0') + char(Simple ? 1 : 0) + '\0';
}

TEST(DocLists, DefinitionsAndOverridesStayInsideTheirTables) {
  // Definition 7 has nine levels (formats 0..8), definition 9 is simple (format 23).
  std::string Levels;
  // K serves as both number format and text, so the format read back tells which level was found.
  // Each level takes 28 + 2 + 2 = 32 bytes.
  for (uint8_t K = 0; K < 9; ++K) Levels += Lvl(K, std::u16string(1, char16_t(K)));
  // Nothing marks where one definition's levels end. The reader has to take nine for the full
  // definition and one for the simple one, or it would read this level in the wrong place.
  Levels += Lvl(23, u"\x2022");
  const std::string Defs = U16(2) + Lstf(7, false) + Lstf(9, true);
  // Two overrides: the first names definition 9, the second 7 and restarts level 1 at 5.
  const std::string Lfos = U32(2) + U32(9) + std::string(8, '\0') + '\0' + std::string(3, '\0') +
                           U32(7) + std::string(8, '\0') + '\x01' + std::string(3, '\0');
  // The first override has four bytes and no level entries. The second has four bytes and one
  // entry: start 5, then 0x11, whose low four bits name level 1 and whose bit 0x10 says that the
  // start counts.
  const std::string LfoData = U32(0) + U32(0) + U32(5) + "\x11\0\0\0"s;

  struct TCase {
    const char* Label;
    // May change the bytes, the positions and lengths, or both; it runs before the stream is
    // handed to the package.
    std::function<void(std::string& Table, TkvFIBBase& F)> Damage;
    size_t Definitions, Overrides;
  };
  const TCase Cases[] = {
      {"whole", [](std::string&, TkvFIBBase&) {}, 2, 2},
      {"more definitions than their table holds",
       [](std::string& T, TkvFIBBase&) { T[0] = '\x40'; }, 0, 2},
      {"definitions said to run past the stream",
       [](std::string& T, TkvFIBBase& F) { F.LcbPlfLst = uint32_t(T.size() + 1); }, 0, 2},
      {"levels cut by the stream's end",
       [&](std::string& T, TkvFIBBase& F) {
         // Half of ten levels is 160 bytes, so five levels remain. Both definitions are still
         // expected, with fewer levels.
         T.resize(Defs.size() + Levels.size() / 2);
         // The cut also removes the overrides, so their table is declared absent.
         F.FcPlfLfo = F.LcbPlfLfo = 0;
       },
       2, 0},
      {"more overrides than their table holds",
       [&](std::string& T, TkvFIBBase&) { T[Defs.size() + Levels.size()] = '\x70'; }, 2, 0},
      {"override levels beyond the stream",
       [&](std::string& T, TkvFIBBase&) {
         // Skips the count (4), the first override (16) and the second one's id and reserved bytes
         // (12) to reach its number of level entries. The override itself is kept even though its
         // entries cannot be read.
         T[Defs.size() + Levels.size() + 4 + 16 + 12] = '\xFF';  // 255 level overrides
       },
       2, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    // Put together again for each case, because Damage edits it in place.
    std::string Table = Defs + Levels + Lfos + LfoData;
    TkvOLESSRoot Root = TablePackage("");
    TkvFIBBase& F = *Root.FIB;
    F.FcPlfLst = 0;
    // Covers the definitions only. Their levels follow directly after this length, just as LfoData
    // follows the overrides outside LcbPlfLfo.
    F.LcbPlfLst = uint32_t(Defs.size());
    F.FcPlfLfo = uint32_t(Defs.size() + Levels.size());
    F.LcbPlfLfo = uint32_t(Lfos.size());
    C.Damage(Table, F);
    Root.TableStream = Table;
    TkvDOCLists L;
    L.Read(Root);
    EXPECT_EQ(L.Definitions.size(), C.Definitions);
    EXPECT_EQ(L.Overrides.size(), C.Overrides);
    // Every damaged case must leave a warning, and the whole one must leave none; a new undamaged
    // case would need another test than this label.
    EXPECT_EQ(L.Warnings.empty(), std::string(C.Label) == "whole");
    for (const TkvLSTF& D : L.Definitions) EXPECT_LE(D.Levels.size(), D.Simple ? 1u : 9u);
    // What follows indexes levels and overrides that a damaged table may not have.
    if (std::string(C.Label) != "whole") continue;
    // Nine levels for the full definition, one for the simple list whatever level is asked.
    ASSERT_EQ(L.Definitions[0].Levels.size(), 9u);
    ASSERT_EQ(L.Definitions[1].Levels.size(), 1u);
    // Level takes the override's number counted from 1, then the level counted from 0. Number 2
    // names definition 7, whose level 4 has format 4.
    ASSERT_NE(L.Level(2, 4), nullptr);
    EXPECT_EQ(L.Level(2, 4)->Nfc, 4);
    ASSERT_NE(L.Level(1, 6), nullptr);
    EXPECT_EQ(L.Level(1, 6)->Nfc, 23);
    // Level 9 is one past the last of nine, and number 3 is one past the last override; both give
    // null rather than the nearest entry.
    EXPECT_EQ(L.Level(2, 9), nullptr);
    EXPECT_EQ(L.Level(3, 0), nullptr);
    // The vector counts from 0, so index 1 is the override called 2 above.
    EXPECT_EQ(L.Overrides[1].StartAt.at(1), 5);
  }
}

// ------------------------------------------------------------------ property sets

struct TProp {
  uint32_t Id;
  std::string Value;  // type word, padding and value
};

// The value is a 16-bit number padded to four bytes. 65001 is 0xFDE9, with its top bit set, and
// would be -535 if taken as signed.
std::string CodePage(uint16_t Cp) { return U16(2) + U16(0) + U16(Cp) + U16(0); }
std::string Text(const std::string& Bytes) {
  // The stored length counts the closing zero but not the padding: "Kept" has length 5, and its 8
  // + 5 = 13 bytes are filled up to 16.
  std::string V = U16(30) + U16(0) + U32(uint32_t(Bytes.size() + 1)) + Bytes + '\0';
  while (V.size() % 4) V += '\0';
  return V;
}

// A property-set stream of one section holding Props; Count overrides the section's count.
std::string PropertySet(const std::vector<TProp>& Props, int64_t Count = -1) {
  std::string Table, Values;
  // Offsets count from the section's start, where eight bytes of size and count and eight per
  // property come first. With two properties the values begin at 24, so an 8-byte code page puts
  // the next value at 32.
  const uint32_t TableSize = 8 + 8 * uint32_t(Props.size());
  for (const TProp& P : Props) {
    Table += U32(P.Id) + U32(TableSize + uint32_t(Values.size()));
    Values += P.Value;
  }
  // A negative Count means the true number. Only the announced count changes; the table and values
  // stay as they are.
  const uint32_t N = Count < 0 ? uint32_t(Props.size()) : uint32_t(Count);
  std::string Section = U32(TableSize + uint32_t(Values.size())) + U32(N) + Table + Values;
  std::string Head = U16(0xFFFE) + U16(0) + U32(0x00020006) + std::string(16, '\0') + U32(1);
  // The head is 28 + 16 + 4 = 48 bytes, which is the section's offset stored in its last four.
  // That field starts at byte 44, the place the case with the bad section offset overwrites.
  Head += std::string(16, '\x11') + U32(48);
  return Head + Section;
}

// Id 1 is the code page, 2 the title and 4 the author. Damage must cost only what it touches: a
// title with an impossible length comes back empty while the author after it is still read. An
// exception would fail the test, so broken sets have to give empty texts instead.
TEST(DocProperties, TextsTakeTheSetsCodePageAndDamageIsLeftAside) {
  struct TCase {
    const char* Label;
    std::string Stream;
    std::u16string Title, Author;
  } Cases[] = {
      {"Cyrillic code page",
       PropertySet({{1, CodePage(1251)}, {2, Text("\xCF\xF0\xE8\xE2\xE5\xF2")}, {4, Text("\xC0\xED\xFF")}}),
       u"\u041F\u0440\u0438\u0432\u0435\u0442", u"\u0410\u043D\u044F"},
      {"Greek code page", PropertySet({{1, CodePage(1253)}, {2, Text("\xE1\xE2\xE3")}}),
       u"\u03B1\u03B2\u03B3", u""},
      {"Western code page", PropertySet({{1, CodePage(1252)}, {2, Text("\x93Hi\x94 \x80")}}),
       u"\u201CHi\u201D \u20AC", u""},
      {"no code page is Western", PropertySet({{2, Text("caf\xE9")}}), u"caf\u00E9", u""},
      {"UTF-8 code page", PropertySet({{1, CodePage(65001)}, {2, Text("caf\xC3\xA9")}}),
       u"caf\u00E9", u""},
      {"a count larger than the section", PropertySet({{2, Text("Lost")}}, 0x7FFFFFFF), u"", u""},
      {"a text length past the stream",
       PropertySet({{2, U16(30) + U16(0) + U32(0x7FFFFFF0) + "abcd"}, {4, Text("Kept")}}), u"",
       u"Kept"},
      {"a section offset past the stream", [] {
         std::string S = PropertySet({{2, Text("Lost")}});
         // The offset is close to the top of 32 bits, where adding 0x100 wraps round to 0, so a
         // bounds check on a 32-bit sum could be passed by mistake.
         S.replace(44, 4, U32(0xFFFFFF00));
         return S;
       }(),
       u"", u""},
      {"cut in its table", PropertySet({{2, Text("Lost")}}).substr(0, 60), u"", u""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    // The same bytes serve as both arguments, so a case needs only one stream.
    const TkvWordDocumentInfo I = ReadDocumentProperties(C.Stream, C.Stream);
    EXPECT_EQ(I.Title, C.Title);
    EXPECT_EQ(I.Author, C.Author);
  }
}

}  // namespace
}  // namespace vellumo::kvconv

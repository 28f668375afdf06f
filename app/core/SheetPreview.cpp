#include "app/core/SheetPreview.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/core/ChildProcess.h"
#include "pdf/core/streams/FlateDecode.h"
#include "platform/rtl/CompoundFile.h"
#include "platform/xml/XMLDoc.h"

namespace vellumo::app {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxRows = 5000;
constexpr int32_t kMaxColumns = 256;
constexpr uint64_t kMaxConverted = uint64_t(256) << 20;

// Attributes are looked up by their local names (the prefix of a namespace is the
// file's choice).
int32_t Repeat(const TXMLNode& N, const char* Attr) {
  const std::string V = N.GetAttribute(Attr);
  if (V.empty()) return 1;
  const long R = std::strtol(V.c_str(), nullptr, 10);
  return R < 1 ? 1 : R > 1048576 ? 1048576 : int32_t(R);
}

TXMLNode FindChild(const TXMLNode& Parent, const std::string& Name) {
  for (TXMLNode C = Parent.FirstChild(); C; C = C.NextSibling())
    if (C.IsElement() && C.NodeName() == Name) return C;
  return {};
}

// The text of a cell: its paragraphs, one line each.
std::string CellText(const TXMLNode& Cell) {
  std::string T;
  for (TXMLNode P = Cell.FirstChild(); P; P = P.NextSibling()) {
    if (!P.IsElement() || P.NodeName() != "text:p") continue;
    if (!T.empty()) T += '\n';
    T += P.GetText();
  }
  return T;
}

// A colour of the file's styles ("#rrggbb"); -1 for anything else ("transparent").
int32_t StyleColour(const std::string& V) {
  if (V.size() != 7 || V[0] != '#') return -1;
  char* End = nullptr;
  const long C = std::strtol(V.c_str() + 1, &End, 16);
  return *End == '\0' ? int32_t(C) : -1;
}

// What one cell style sets itself; what it leaves unset comes from its parent.
struct TCellStyle {
  std::string Parent;
  std::optional<TSheetAlign> Align;  // set with the source "fix"
  bool AlignByValue = false;         // the source "value-type": the value decides
  std::optional<TSheetVAlign> VAlign;
  std::optional<bool> Bold, Italic, Underline, Wrap;
  std::optional<double> FontSize;
  std::optional<int32_t> FontColor, Background;
};

TCellStyle ReadCellStyle(const TXMLNode& St) {
  TCellStyle S;
  S.Parent = St.GetAttribute("parent-style-name");
  for (TXMLNode P = St.FirstChild(); P; P = P.NextSibling()) {
    if (!P.IsElement()) continue;
    const std::string Name = P.NodeName();
    bool Has = false;
    if (Name == "style:table-cell-properties") {
      const std::string Bg = P.GetAttribute("background-color", &Has);
      if (Has) S.Background = StyleColour(Bg);
      const std::string V = P.GetAttribute("vertical-align");
      if (V == "top") S.VAlign = TSheetVAlign::Top;
      if (V == "middle") S.VAlign = TSheetVAlign::Middle;
      if (V == "bottom" || V == "automatic") S.VAlign = TSheetVAlign::Bottom;
      const std::string W = P.GetAttribute("wrap-option", &Has);
      if (Has) S.Wrap = W == "wrap";
      if (P.GetAttribute("text-align-source") == "value-type") S.AlignByValue = true;
    } else if (Name == "style:paragraph-properties") {
      const std::string A = P.GetAttribute("text-align");
      if (A == "end" || A == "right") S.Align = TSheetAlign::Right;
      if (A == "center") S.Align = TSheetAlign::Center;
      if (A == "start" || A == "left" || A == "justify") S.Align = TSheetAlign::Left;
    } else if (Name == "style:text-properties") {
      const std::string W = P.GetAttribute("font-weight", &Has);
      if (Has) S.Bold = W == "bold" || std::atoi(W.c_str()) >= 600;
      const std::string I = P.GetAttribute("font-style", &Has);
      if (Has) S.Italic = I == "italic" || I == "oblique";
      const std::string U = P.GetAttribute("text-underline-style", &Has);
      if (Has) S.Underline = U != "none";
      const std::string Size = P.GetAttribute("font-size");
      const double Points = Size.size() > 2 && Size.compare(Size.size() - 2, 2, "pt") == 0
                                ? std::strtod(Size.c_str(), nullptr)
                                : SheetLengthPixels(Size) * 0.75;
      if (Points >= 1 && Points <= 400) S.FontSize = Points;
      const std::string C = P.GetAttribute("color", &Has);
      if (Has) S.FontColor = StyleColour(C);
    }
  }
  if (S.AlignByValue) S.Align.reset();
  return S;
}

// How a value is aligned when its style does not say.
enum TValueKind : char { vkText = 't', vkNumber = 'n', vkTruth = 'b' };

TValueKind ValueKind(const TXMLNode& Cell) {
  const std::string T = Cell.GetAttribute("value-type");
  if (T == "float" || T == "percentage" || T == "currency" || T == "date" || T == "time")
    return vkNumber;
  return T == "boolean" ? vkTruth : vkText;
}

// The cell styles of a file and the formats they give, each worked out once.
class TStyleBook {
 public:
  TStyleBook(const TXMLNode& Root, TWorkbookPreview& Book) : FBook(Book) {
    for (const char* Part : {"office:styles", "office:automatic-styles"})
      for (TXMLNode St = FindChild(Root, Part).FirstChild(); St; St = St.NextSibling())
        if (St.IsElement() && St.NodeName() == "style:style" &&
            St.GetAttribute("family") == "table-cell")
          FStyles[St.GetAttribute("name")] = ReadCellStyle(St);
  }

  const TSheetCellFormat& Format(uint16_t Index) const { return FBook.Formats[Index]; }

  // The index into the workbook's formats of a cell of Style holding a value of Kind.
  uint16_t FormatOf(const std::string& Style, TValueKind Kind) {
    const std::string Key = Style + '\x01' + char(Kind);
    const auto Known = FKnown.find(Key);
    if (Known != FKnown.end()) return Known->second;
    TCellStyle S;
    // Parents first, the cell's own style last; a chain is followed at most 16 deep and
    // never round a loop.
    std::vector<const TCellStyle*> Chain;
    std::string Name = Style;
    for (int Depth = 0; Depth < 16 && !Name.empty(); ++Depth) {
      const auto It = FStyles.find(Name);
      if (It == FStyles.end() ||
          std::find(Chain.begin(), Chain.end(), &It->second) != Chain.end())
        break;
      Chain.push_back(&It->second);
      Name = It->second.Parent;
    }
    TSheetCellFormat F;
    std::optional<TSheetAlign> Align;
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
      const TCellStyle& C = **It;
      if (C.Align || C.AlignByValue) Align = C.Align;
      if (C.VAlign) F.VAlign = *C.VAlign;
      if (C.Bold) F.Bold = *C.Bold;
      if (C.Italic) F.Italic = *C.Italic;
      if (C.Underline) F.Underline = *C.Underline;
      if (C.Wrap) F.Wrap = *C.Wrap;
      if (C.FontSize) F.FontSize = *C.FontSize;
      if (C.FontColor) F.FontColor = *C.FontColor;
      if (C.Background) F.Background = *C.Background;
    }
    F.Align = Align ? *Align
              : Kind == vkNumber ? TSheetAlign::Right
              : Kind == vkTruth  ? TSheetAlign::Center
                                 : TSheetAlign::Left;
    uint16_t Index = 0;
    const auto Same = std::find(FBook.Formats.begin(), FBook.Formats.end(), F);
    if (Same != FBook.Formats.end())
      Index = uint16_t(Same - FBook.Formats.begin());
    else if (FBook.Formats.size() < 0xFFFF) {
      Index = uint16_t(FBook.Formats.size());
      FBook.Formats.push_back(F);
    }
    FKnown.emplace(Key, Index);
    return Index;
  }

 private:
  TWorkbookPreview& FBook;
  std::map<std::string, TCellStyle> FStyles;
  std::map<std::string, uint16_t> FKnown;
};

// What reading one table needs besides the sheet: the sizes and cell styles of the file,
// and each column's default cell style.
struct TSizeStyles {
  std::map<std::string, int32_t> Column, Row;
  // The row styles whose height the user fixed (not the height their text needs).
  std::set<std::string> FixedRows;
};
struct TTableReader {
  const TSizeStyles& Sizes;
  TStyleBook& Styles;
  TSheetPreview& Sheet;
  std::vector<std::string> ColumnStyles;
  // Empty rows wait here (runs of count and height) until a filled row follows.
  std::vector<std::pair<int32_t, int32_t>> Pending;
};

// One row: its texts, formats and the merged ranges that start in it (rows spanned,
// columns spanned, column).
struct TRowCells {
  std::vector<std::string> Texts;
  std::vector<uint16_t> Formats;
  std::vector<TSheetMerge> Merges;  // Row left 0: the row's place is known later
};

void ReadRow(const TXMLNode& Row, TTableReader& R, TRowCells& Out) {
  const std::string RowStyle = Row.GetAttribute("default-cell-style-name");
  std::vector<std::string>& Cells = Out.Texts;
  std::vector<uint16_t>& Formats = Out.Formats;
  for (TXMLNode C = Row.FirstChild(); C; C = C.NextSibling()) {
    if (!C.IsElement()) continue;
    const std::string Name = C.NodeName();
    if (Name != "table:table-cell" && Name != "table:covered-table-cell") continue;
    const int32_t N = Repeat(C, "number-columns-repeated");
    const std::string Text = CellText(C);
    const int32_t First = int32_t(Cells.size());
    // The cell's style, else its row's, else its column's.
    std::string Style = C.GetAttribute("style-name");
    if (Style.empty()) Style = RowStyle;
    if (Style.empty() && First < int32_t(R.ColumnStyles.size()))
      Style = R.ColumnStyles[size_t(First)];
    uint16_t Format = Style.empty() && Text.empty() ? 0 : R.Styles.FormatOf(Style, ValueKind(C));
    // An empty cell shows only a fill.
    if (Text.empty() && R.Styles.Format(Format).Background < 0) Format = 0;
    if (Name == "table:table-cell") {
      const int32_t Rows = Repeat(C, "number-rows-spanned"),
                    Columns = Repeat(C, "number-columns-spanned");
      if ((Rows > 1 || Columns > 1) && First < kMaxColumns)
        Out.Merges.push_back({0, First, std::min(Rows, kMaxRows),
                              std::min(Columns, kMaxColumns - First)});
    }
    const size_t Upto = std::min<size_t>(size_t(kMaxColumns), Cells.size() + size_t(N));
    // Empty cells (often repeated to the sheet's last column) only move the column.
    Cells.resize(Upto, Text);
    // The cells before this one keep their own formats (plain where none was kept).
    if (Format != 0 || !Formats.empty()) {
      Formats.resize(size_t(First), 0);
      Formats.resize(Upto, Format);
    }
    if (int32_t(Cells.size()) >= kMaxColumns) break;
  }
  while (!Cells.empty() && Cells.back().empty()) Cells.pop_back();
  // Formats stay for the texts and for filled or framed cells around them, up to the
  // last column that is not plain.
  while (!Formats.empty() && Formats.back() == 0) Formats.pop_back();
}

// Rows of a table, also inside row groups and header rows (depth bounded).
void ReadRows(const TXMLNode& Parent, TTableReader& R, int Depth) {
  if (Depth > 8) return;
  TSheetPreview& Sheet = R.Sheet;
  auto Add = [&](const TRowCells& Cells, int32_t Height, bool Fixed) {
    const int32_t At = int32_t(Sheet.Rows.size());
    Sheet.Rows.push_back(Cells.Texts);
    Sheet.CellFormats.push_back(Cells.Formats);
    Sheet.RowHeights.push_back(Height);
    Sheet.FixedRowHeights.push_back(Fixed);
    for (TSheetMerge M : Cells.Merges) {
      M.Row = At;
      M.RowSpan = std::min(M.RowSpan, kMaxRows - At);
      Sheet.Merges.push_back(M);
      // The columns a range covers are shown even where they hold nothing.
      Sheet.ColumnCount = std::max(Sheet.ColumnCount, M.Column + M.ColumnSpan);
    }
  };
  for (TXMLNode Row = Parent.FirstChild(); Row; Row = Row.NextSibling()) {
    if (int32_t(Sheet.Rows.size()) >= kMaxRows) return;
    if (!Row.IsElement()) continue;
    const std::string Name = Row.NodeName();
    if (Name == "table:table-row") {
      TRowCells Cells;
      ReadRow(Row, R, Cells);
      const int32_t N = Repeat(Row, "number-rows-repeated");
      const std::string RowStyle = Row.GetAttribute("style-name");
      const auto Style = R.Sizes.Row.find(RowStyle);
      const int32_t Height = Style == R.Sizes.Row.end() ? 0 : Style->second;
      const bool Fixed = R.Sizes.FixedRows.count(RowStyle) > 0;
      if (Cells.Texts.empty() && Cells.Formats.empty() && Cells.Merges.empty()) {
        // Rows beyond what is shown are not kept.
        int32_t Waiting = int32_t(Sheet.Rows.size());
        for (const auto& Run : R.Pending) Waiting += Run.first;
        if (Waiting < kMaxRows) R.Pending.emplace_back(std::min(N, kMaxRows - Waiting), Height);
        continue;
      }
      for (const auto& [Count, H] : R.Pending)
        for (int32_t I = 0; I < Count && int32_t(Sheet.Rows.size()) < kMaxRows; ++I)
          Add(TRowCells{}, H, false);
      R.Pending.clear();
      // A repeated row repeats its texts and formats; a merged range stands once, in the
      // first of the rows (ranges do not overlap).
      for (int32_t I = 0; I < N && int32_t(Sheet.Rows.size()) < kMaxRows; ++I) {
        Add(Cells, Height, Fixed);
        Cells.Merges.clear();
      }
      Sheet.ColumnCount = std::max(
          {Sheet.ColumnCount, int32_t(Cells.Texts.size()), int32_t(Cells.Formats.size())});
    } else if (Name == "table:table-row-group" || Name == "table:table-header-rows" ||
               Name == "table:table-rows") {
      ReadRows(Row, R, Depth + 1);
    }
  }
}

// The widths and default cell styles of a table's columns, also inside column groups
// (depth bounded).
void ReadColumns(const TXMLNode& Parent, TTableReader& R, int Depth) {
  if (Depth > 8) return;
  TSheetPreview& Sheet = R.Sheet;
  for (TXMLNode C = Parent.FirstChild(); C; C = C.NextSibling()) {
    if (int32_t(Sheet.ColumnWidths.size()) >= kMaxColumns) return;
    if (!C.IsElement()) continue;
    const std::string Name = C.NodeName();
    if (Name == "table:table-column") {
      const auto Style = R.Sizes.Column.find(C.GetAttribute("style-name"));
      const int32_t W = Style == R.Sizes.Column.end() ? 0 : Style->second;
      const int32_t N = Repeat(C, "number-columns-repeated");
      const size_t Upto = std::min<size_t>(size_t(kMaxColumns), Sheet.ColumnWidths.size() + size_t(N));
      Sheet.ColumnWidths.resize(Upto, W);
      std::string CellStyle = C.GetAttribute("default-cell-style-name");
      // The file's base style says nothing a plain cell does not.
      if (CellStyle == "Default") CellStyle.clear();
      R.ColumnStyles.resize(Upto, CellStyle);
    } else if (Name == "table:table-column-group" || Name == "table:table-header-columns" ||
               Name == "table:table-columns") {
      ReadColumns(C, R, Depth + 1);
    }
  }
}

// The value of the view setting "ActiveTable" (depth-first search, bounded).
std::string ActiveTable(const TXMLNode& N, int Depth) {
  if (Depth > 10) return {};
  for (TXMLNode C = N.FirstChild(); C; C = C.NextSibling()) {
    if (!C.IsElement()) continue;
    if (C.NodeName() == "config:config-item" && C.GetAttribute("name") == "ActiveTable")
      return C.GetText();
    if (C.NodeName().rfind("config:", 0) == 0 || C.NodeName() == "office:settings") {
      const std::string R = ActiveTable(C, Depth + 1);
      if (!R.empty()) return R;
    }
  }
  return {};
}

uint32_t Le32(const std::string& B, size_t P) {
  return uint32_t(uint8_t(B[P])) | uint32_t(uint8_t(B[P + 1])) << 8 |
         uint32_t(uint8_t(B[P + 2])) << 16 | uint32_t(uint8_t(B[P + 3])) << 24;
}
uint16_t Le16(const std::string& B, size_t P) {
  return uint16_t(uint8_t(B[P]) | uint8_t(B[P + 1]) << 8);
}

// One member of a zip package (stored or deflated), or nothing. Every offset and length
// read from the file is checked against its size.
bool ZipMember(const std::string& Zip, const std::string& Name, std::string& Out) {
  if (Zip.size() < 22) return false;
  // The end of the central directory lies within the last 64 KB + 22 bytes.
  size_t End = std::string::npos;
  const size_t Low = Zip.size() > 65557 ? Zip.size() - 65557 : 0;
  for (size_t P = Zip.size() - 22 + 1; P-- > Low;)
    if (Le32(Zip, P) == 0x06054B50) {
      End = P;
      break;
    }
  if (End == std::string::npos) return false;
  const uint16_t Count = Le16(Zip, End + 10);
  size_t P = Le32(Zip, End + 16);
  for (uint16_t I = 0; I < Count; ++I) {
    if (P + 46 > Zip.size() || Le32(Zip, P) != 0x02014B50) return false;
    const uint16_t Method = Le16(Zip, P + 10);
    const uint32_t Packed = Le32(Zip, P + 20), Size = Le32(Zip, P + 24);
    const uint16_t NameLen = Le16(Zip, P + 28), Extra = Le16(Zip, P + 30),
                   Comment = Le16(Zip, P + 32);
    const uint32_t Local = Le32(Zip, P + 42);
    if (P + 46 + NameLen > Zip.size()) return false;
    if (Zip.compare(P + 46, NameLen, Name) == 0) {
      if (size_t(Local) + 30 > Zip.size() || Le32(Zip, Local) != 0x04034B50) return false;
      const size_t Data = size_t(Local) + 30 + Le16(Zip, Local + 26) + Le16(Zip, Local + 28);
      if (Data > Zip.size() || Packed > Zip.size() - Data || Size > (64u << 20)) return false;
      if (Method == 0) {
        Out = Zip.substr(Data, Packed);
        return true;
      }
      if (Method != 8) return false;
      // Raw deflate data behind a zlib header, for the kit's inflater.
      std::vector<uint8_t> In{0x78, 0x9C};
      In.insert(In.end(), Zip.begin() + std::ptrdiff_t(Data),
                Zip.begin() + std::ptrdiff_t(Data + Packed));
      TkvBytesSource Src(In.data(), In.size());
      TkvInflater Inf(&Src);
      const std::vector<uint8_t> Bytes = Inf.ReadAll();
      Out.assign(Bytes.begin(), Bytes.end());
      return true;
    }
    P += 46 + size_t(NameLen) + Extra + Comment;
  }
  return false;
}

}  // namespace

namespace {

// One stream of a compound (OLE) file by its name ("Workbook"); false when the file is no
// such container or the stream is missing or broken.
bool CompoundStream(const std::string& F, const std::u16string& Name, std::string& Out) {
  if (!TCompoundFile::HasSignature(F)) return false;
  try {
    const TCompoundFile C(F);
    bool Found = false;
    Out = C.ReadStream(Name, Found);
    return Found;
  } catch (const ECompoundFileError&) {
    return false;
  }
}

// The active sheet of a BIFF workbook stream: the tab index of its first window record
// in the workbook's global part (0 when it has none).
int32_t BiffActiveSheet(const std::string& W) {
  for (size_t P = 0; P + 4 <= W.size();) {
    const uint32_t Type = Le16(W, P), Len = Le16(W, P + 2);
    if (P + 4 + Len > W.size()) break;
    if (Type == 0x003D && Len >= 12) return Le16(W, P + 4 + 10);
    if (Type == 0x000A) break;  // the end of the global part
    P += 4 + Len;
  }
  return 0;
}

}  // namespace

int32_t WorkbookActiveSheet(const std::string& FileName) {
  std::error_code E;
  const uint64_t Size = fs::file_size(FileName, E);
  if (E || Size > kMaxConverted) return -1;
  std::ifstream In(FileName, std::ios::binary);
  std::string File(Size, '\0');
  if (!In.read(File.data(), std::streamsize(Size))) return -1;
  std::string Workbook;
  if (CompoundStream(File, u"Workbook", Workbook) || CompoundStream(File, u"Book", Workbook))
    return BiffActiveSheet(Workbook);
  if (!ZipMember(File, "xl/workbook.xml", Workbook)) return -1;
  const size_t View = Workbook.find("<workbookView");
  if (View == std::string::npos) return 0;
  const size_t Close = Workbook.find('>', View);
  const size_t At = Workbook.find("activeTab=\"", View);
  if (At == std::string::npos || At > Close) return 0;
  return std::atoi(Workbook.c_str() + At + 11);
}

// A length of the file's styles ("0.889in", "2.258cm", "12.8pt") in pixels at 96 per
// inch; 0 for anything else.
int32_t SheetLengthPixels(const std::string& V) {
  char* End = nullptr;
  const double N = std::strtod(V.c_str(), &End);
  if (End == V.c_str() || !std::isfinite(N) || N <= 0) return 0;
  const std::string Unit(End);
  static const std::pair<const char*, double> kPerInch[] = {{"in", 1},  {"cm", 2.54}, {"mm", 25.4},
                                                            {"pt", 72}, {"pc", 6},    {"px", 96}};
  for (const auto& [Name, PerInch] : kPerInch)
    if (Unit == Name) return int32_t(std::lround(std::min(N / PerInch * 96, 10000.0)));
  return 0;
}

std::string SheetColumnName(int32_t Column) {
  std::string R;
  for (int64_t C = int64_t(Column) + 1; C > 0; C = (C - 1) / 26)
    R.insert(R.begin(), char('A' + (C - 1) % 26));
  return R;
}

bool ParseFlatSpreadsheet(std::string_view Xml, TWorkbookPreview& Out) {
  Out = {};
  TXMLDocument Doc;
  if (!Doc.LoadFromString(Xml)) return false;
  const TXMLNode Root = Doc.DocumentElement();
  const TXMLNode Sheets = FindChild(FindChild(Root, "office:body"), "office:spreadsheet");
  if (!Sheets) return false;
  TSizeStyles Sizes;
  std::set<std::string> HiddenTables;  // the table styles of hidden sheets
  for (TXMLNode St = FindChild(Root, "office:automatic-styles").FirstChild(); St;
       St = St.NextSibling()) {
    if (!St.IsElement() || St.NodeName() != "style:style") continue;
    const std::string Family = St.GetAttribute("family"), Name = St.GetAttribute("name");
    if (Family == "table-column") {
      Sizes.Column[Name] = SheetLengthPixels(
          FindChild(St, "style:table-column-properties").GetAttribute("column-width"));
    } else if (Family == "table-row") {
      const TXMLNode P = FindChild(St, "style:table-row-properties");
      Sizes.Row[Name] = SheetLengthPixels(P.GetAttribute("row-height"));
      if (P.GetAttribute("use-optimal-row-height") == "false") Sizes.FixedRows.insert(Name);
    } else if (Family == "table" &&
               FindChild(St, "style:table-properties").GetAttribute("display") == "false") {
      HiddenTables.insert(Name);
    }
  }
  TStyleBook Styles(Root, Out);
  std::vector<TSheetPreview> Hidden;
  int32_t FileIndex = 0;
  for (TXMLNode T = Sheets.FirstChild(); T; T = T.NextSibling()) {
    if (!T.IsElement() || T.NodeName() != "table:table") continue;
    TSheetPreview S;
    S.Name = T.GetAttribute("name");
    S.FileIndex = FileIndex++;
    TTableReader R{Sizes, Styles, S, {}, {}};
    ReadColumns(T, R, 0);
    ReadRows(T, R, 0);
    (HiddenTables.count(T.GetAttribute("style-name")) ? Hidden : Out.Sheets)
        .push_back(std::move(S));
  }
  // Hidden sheets are left out, unless no sheet is visible.
  if (Out.Sheets.empty()) Out.Sheets = std::move(Hidden);
  if (Out.Sheets.empty()) return false;
  const std::string Active = ActiveTable(FindChild(Root, "office:settings"), 0);
  for (size_t I = 0; I < Out.Sheets.size() && !Active.empty(); ++I)
    if (Out.Sheets[I].Name == Active) {
      Out.ActiveSheet = int32_t(I);
      Out.ActiveFromView = true;
    }
  return true;
}

std::string FindSpreadsheetConverter() { return FindProgram("soffice"); }

std::string MakeTempFolder(const std::string& Stem) {
  const char* T = std::getenv("TMPDIR");
  std::string Tmpl = std::string(T && *T ? T : "/tmp") + "/" + Stem + "_XXXXXX";
  return mkdtemp(Tmpl.data()) ? Tmpl : std::string();
}

std::string ConvertWithSpreadsheetProgram(const std::string& Converter, const std::string& File,
                                          const std::string& Format, const std::string& OutDir,
                                          const std::function<void()>& Poll,
                                          const std::atomic<bool>* Stop) {
  // One LibreOffice at a time over the shared profile (a second one started on a profile
  // in use hands its work to the first and ends at once, without a result). A caller
  // waiting here keeps its windows alive through Poll.
  static std::mutex Busy;
  std::unique_lock<std::mutex> Lock(Busy, std::defer_lock);
  while (!Lock.try_lock()) {
    if (Stop && Stop->load()) return {};
    if (Poll) Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A LibreOffice profile kept for the process (the first start makes it; later ones are
  // faster), removed when the program ends.
  struct TProfile {
    std::string Path;
    ~TProfile() {
      std::error_code Ec;
      fs::remove_all(Path, Ec);
    }
  };
  const char* T = std::getenv("TMPDIR");
  static const TProfile Profile{std::string(T && *T ? T : "/tmp") + "/vellumo_lo_profile_" +
                                std::to_string(getpid())};
  const TChildResult R = RunChild({Converter, "--headless", "--norestore", "--nologo",
                                   "-env:UserInstallation=file://" + Profile.Path, "--convert-to",
                                   Format, "--outdir", OutDir, fs::absolute(File).string()},
                                  120000, Poll, Stop);
  const fs::path Result = fs::path(OutDir) / (fs::path(File).stem().string() + "." + Format);
  std::error_code E;
  if (!R.Ok() || !fs::is_regular_file(Result, E) || fs::file_size(Result, E) == 0) return {};
  return Result.string();
}

bool LoadWorkbookPreview(const std::string& FileName, TWorkbookPreview& Out, std::string& Error,
                         const std::string& Converter, const std::atomic<bool>* Stop) {
  Out = {};
  Error.clear();
  if (Converter.empty()) {
    Error = "LibreOffice is not installed: spreadsheets cannot be previewed.";
    return false;
  }
  const std::string Dir = MakeTempFolder("vellumo_sheet");
  if (Dir.empty()) {
    Error = "Cannot make a temporary folder";
    return false;
  }
  bool Ok = false;
  const std::string Result = ConvertWithSpreadsheetProgram(Converter, FileName, "fods", Dir, nullptr, Stop);
  std::error_code E;
  const uint64_t Size = Result.empty() ? 0 : fs::file_size(Result, E);
  if (!E && Size > 0 && Size <= kMaxConverted) {
    std::ifstream In(Result, std::ios::binary);
    std::string Xml(Size, '\0');
    if (In.read(Xml.data(), std::streamsize(Size))) Ok = ParseFlatSpreadsheet(Xml, Out);
  }
  fs::remove_all(Dir, E);
  if (!Ok) {
    Error = "The spreadsheet could not be read.";
    return false;
  }
  // A conversion without a window keeps no view settings: the workbook itself says which
  // sheet was active.
  if (!Out.ActiveFromView) {
    // The file counts its hidden sheets too.
    const int32_t A = WorkbookActiveSheet(FileName);
    for (size_t I = 0; I < Out.Sheets.size(); ++I)
      if (Out.Sheets[I].FileIndex == A) Out.ActiveSheet = int32_t(I);
  }
  return true;
}

}  // namespace vellumo::app

#include "app/core/SheetPreview.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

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

void ReadRow(const TXMLNode& Row, std::vector<std::string>& Cells) {
  for (TXMLNode C = Row.FirstChild(); C; C = C.NextSibling()) {
    if (!C.IsElement()) continue;
    const std::string Name = C.NodeName();
    if (Name != "table:table-cell" && Name != "table:covered-table-cell") continue;
    const int32_t N = Repeat(C, "number-columns-repeated");
    const std::string Text = CellText(C);
    if (Text.empty()) {
      // Empty cells (often repeated to the sheet's last column) only move the column.
      Cells.resize(std::min<size_t>(size_t(kMaxColumns), Cells.size() + size_t(N)));
    } else {
      for (int32_t I = 0; I < N && int32_t(Cells.size()) < kMaxColumns; ++I) Cells.push_back(Text);
    }
    if (int32_t(Cells.size()) >= kMaxColumns) break;
  }
  while (!Cells.empty() && Cells.back().empty()) Cells.pop_back();
}

// The column widths and row heights the file's automatic styles give, by style name.
struct TSizeStyles {
  std::map<std::string, int32_t> Column, Row;
};

// Rows of a table, also inside row groups and header rows (depth bounded). Empty rows
// wait in Pending (runs of count and height) until a filled row follows.
void ReadRows(const TXMLNode& Parent, const TSizeStyles& Styles, TSheetPreview& Sheet,
              std::vector<std::pair<int32_t, int32_t>>& Pending, int Depth) {
  if (Depth > 8) return;
  auto Add = [&](const std::vector<std::string>& Cells, int32_t Height) {
    Sheet.Rows.push_back(Cells);
    Sheet.RowHeights.push_back(Height);
  };
  for (TXMLNode R = Parent.FirstChild(); R; R = R.NextSibling()) {
    if (int32_t(Sheet.Rows.size()) >= kMaxRows) return;
    if (!R.IsElement()) continue;
    const std::string Name = R.NodeName();
    if (Name == "table:table-row") {
      std::vector<std::string> Cells;
      ReadRow(R, Cells);
      const int32_t N = Repeat(R, "number-rows-repeated");
      const auto Style = Styles.Row.find(R.GetAttribute("style-name"));
      const int32_t Height = Style == Styles.Row.end() ? 0 : Style->second;
      if (Cells.empty()) {
        // Rows beyond what is shown are not kept.
        int32_t Waiting = int32_t(Sheet.Rows.size());
        for (const auto& Run : Pending) Waiting += Run.first;
        if (Waiting < kMaxRows) Pending.emplace_back(std::min(N, kMaxRows - Waiting), Height);
        continue;
      }
      for (const auto& [Count, H] : Pending)
        for (int32_t I = 0; I < Count && int32_t(Sheet.Rows.size()) < kMaxRows; ++I) Add({}, H);
      Pending.clear();
      for (int32_t I = 0; I < N && int32_t(Sheet.Rows.size()) < kMaxRows; ++I) Add(Cells, Height);
      Sheet.ColumnCount = std::max(Sheet.ColumnCount, int32_t(Cells.size()));
    } else if (Name == "table:table-row-group" || Name == "table:table-header-rows" ||
               Name == "table:table-rows") {
      ReadRows(R, Styles, Sheet, Pending, Depth + 1);
    }
  }
}

// The widths of a table's columns, also inside column groups (depth bounded).
void ReadColumns(const TXMLNode& Parent, const TSizeStyles& Styles, TSheetPreview& Sheet,
                 int Depth) {
  if (Depth > 8) return;
  for (TXMLNode C = Parent.FirstChild(); C; C = C.NextSibling()) {
    if (int32_t(Sheet.ColumnWidths.size()) >= kMaxColumns) return;
    if (!C.IsElement()) continue;
    const std::string Name = C.NodeName();
    if (Name == "table:table-column") {
      const auto Style = Styles.Column.find(C.GetAttribute("style-name"));
      const int32_t W = Style == Styles.Column.end() ? 0 : Style->second;
      const int32_t N = Repeat(C, "number-columns-repeated");
      for (int32_t I = 0; I < N && int32_t(Sheet.ColumnWidths.size()) < kMaxColumns; ++I)
        Sheet.ColumnWidths.push_back(W);
    } else if (Name == "table:table-column-group" || Name == "table:table-header-columns" ||
               Name == "table:table-columns") {
      ReadColumns(C, Styles, Sheet, Depth + 1);
    }
  }
}

TXMLNode FindChild(const TXMLNode& Parent, const std::string& Name) {
  for (TXMLNode C = Parent.FirstChild(); C; C = C.NextSibling())
    if (C.IsElement() && C.NodeName() == Name) return C;
  return {};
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
  TSizeStyles Styles;
  for (TXMLNode St = FindChild(Root, "office:automatic-styles").FirstChild(); St;
       St = St.NextSibling()) {
    if (!St.IsElement() || St.NodeName() != "style:style") continue;
    const std::string Family = St.GetAttribute("family"), Name = St.GetAttribute("name");
    if (Family == "table-column")
      Styles.Column[Name] = SheetLengthPixels(
          FindChild(St, "style:table-column-properties").GetAttribute("column-width"));
    else if (Family == "table-row")
      Styles.Row[Name] =
          SheetLengthPixels(FindChild(St, "style:table-row-properties").GetAttribute("row-height"));
  }
  for (TXMLNode T = Sheets.FirstChild(); T; T = T.NextSibling()) {
    if (!T.IsElement() || T.NodeName() != "table:table") continue;
    TSheetPreview S;
    S.Name = T.GetAttribute("name");
    std::vector<std::pair<int32_t, int32_t>> Pending;
    ReadColumns(T, Styles, S, 0);
    ReadRows(T, Styles, S, Pending, 0);
    Out.Sheets.push_back(std::move(S));
  }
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
                                          const std::function<void()>& Poll) {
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
                                  120000, Poll);
  const fs::path Result = fs::path(OutDir) / (fs::path(File).stem().string() + "." + Format);
  std::error_code E;
  if (!R.Ok() || !fs::is_regular_file(Result, E) || fs::file_size(Result, E) == 0) return {};
  return Result.string();
}

bool LoadWorkbookPreview(const std::string& FileName, TWorkbookPreview& Out, std::string& Error,
                         const std::string& Converter) {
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
  const std::string Result = ConvertWithSpreadsheetProgram(Converter, FileName, "fods", Dir);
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
    const int32_t A = WorkbookActiveSheet(FileName);
    if (A >= 0 && A < int32_t(Out.Sheets.size())) Out.ActiveSheet = A;
  }
  return true;
}

}  // namespace vellumo::app

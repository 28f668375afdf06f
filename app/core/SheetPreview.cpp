#include "app/core/SheetPreview.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf/core/streams/FlateDecode.h"
#include "platform/xml/XMLDoc.h"

namespace vellumo::app {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxRows = 5000;
constexpr int32_t kMaxColumns = 256;
constexpr uint64_t kMaxConverted = uint64_t(256) << 20;

std::string Quote(const std::string& S) {
  std::string R = "'";
  for (char C : S) R += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return R + "'";
}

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

// Rows of a table, also inside row groups and header rows (depth bounded).
void ReadRows(const TXMLNode& Parent, TSheetPreview& Sheet, int32_t& Pending, int Depth) {
  if (Depth > 8) return;
  for (TXMLNode R = Parent.FirstChild(); R; R = R.NextSibling()) {
    if (int32_t(Sheet.Rows.size()) >= kMaxRows) return;
    if (!R.IsElement()) continue;
    const std::string Name = R.NodeName();
    if (Name == "table:table-row") {
      std::vector<std::string> Cells;
      ReadRow(R, Cells);
      const int32_t N = Repeat(R, "number-rows-repeated");
      if (Cells.empty()) {
        Pending += N;  // empty rows count only when a filled row follows
        continue;
      }
      for (; Pending > 0 && int32_t(Sheet.Rows.size()) < kMaxRows; --Pending)
        Sheet.Rows.emplace_back();
      Pending = 0;
      for (int32_t I = 0; I < N && int32_t(Sheet.Rows.size()) < kMaxRows; ++I)
        Sheet.Rows.push_back(Cells);
      Sheet.ColumnCount = std::max(Sheet.ColumnCount, int32_t(Cells.size()));
    } else if (Name == "table:table-row-group" || Name == "table:table-header-rows" ||
               Name == "table:table-rows") {
      ReadRows(R, Sheet, Pending, Depth + 1);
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

int32_t WorkbookActiveSheet(const std::string& FileName) {
  std::error_code E;
  const uint64_t Size = fs::file_size(FileName, E);
  if (E || Size > kMaxConverted) return -1;
  std::ifstream In(FileName, std::ios::binary);
  std::string Zip(Size, '\0');
  if (!In.read(Zip.data(), std::streamsize(Size))) return -1;
  std::string Workbook;
  if (!ZipMember(Zip, "xl/workbook.xml", Workbook)) return -1;
  const size_t View = Workbook.find("<workbookView");
  if (View == std::string::npos) return 0;
  const size_t Close = Workbook.find('>', View);
  const size_t At = Workbook.find("activeTab=\"", View);
  if (At == std::string::npos || At > Close) return 0;
  return std::atoi(Workbook.c_str() + At + 11);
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
  for (TXMLNode T = Sheets.FirstChild(); T; T = T.NextSibling()) {
    if (!T.IsElement() || T.NodeName() != "table:table") continue;
    TSheetPreview S;
    S.Name = T.GetAttribute("name");
    int32_t Pending = 0;
    ReadRows(T, S, Pending, 0);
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

std::string FindSpreadsheetConverter() {
  const char* Path = std::getenv("PATH");
  std::istringstream In(Path ? Path : "/usr/bin:/bin");
  std::string Dir;
  while (std::getline(In, Dir, ':')) {
    if (Dir.empty()) continue;
    const std::string P = Dir + "/soffice";
    if (access(P.c_str(), X_OK) == 0) return P;
  }
  return {};
}

bool LoadWorkbookPreview(const std::string& FileName, TWorkbookPreview& Out, std::string& Error,
                         const std::string& Converter) {
  Out = {};
  Error.clear();
  if (Converter.empty()) {
    Error = "LibreOffice is not installed: spreadsheets cannot be previewed.";
    return false;
  }
  // A folder of this call for the result, and a LibreOffice profile kept for the process
  // (the first start makes it; later ones are faster).
  const char* T = std::getenv("TMPDIR");
  const std::string Base = std::string(T && *T ? T : "/tmp");
  // Removed when the program ends.
  struct TProfile {
    std::string Path;
    ~TProfile() {
      std::error_code Ec;
      fs::remove_all(Path, Ec);
    }
  };
  static const TProfile ProfileDir{Base + "/vellumo_lo_profile_" + std::to_string(getpid())};
  const std::string& Profile = ProfileDir.Path;
  std::string Tmpl = Base + "/vellumo_sheet_XXXXXX";
  if (!mkdtemp(Tmpl.data())) {
    Error = "Cannot make a temporary folder";
    return false;
  }
  const fs::path Dir = Tmpl;
  const std::string Cmd = "timeout 120 " + Quote(Converter) +
                          " --headless --norestore --nologo -env:UserInstallation=file://" +
                          Profile + " --convert-to fods --outdir " + Quote(Dir.string()) + " " +
                          Quote(fs::absolute(FileName).string()) + " >/dev/null 2>&1";
  const int Rc = std::system(Cmd.c_str());
  bool Ok = false;
  const fs::path Result = Dir / (fs::path(FileName).stem().string() + ".fods");
  std::error_code E;
  const uint64_t Size = fs::file_size(Result, E);
  if (Rc == 0 && !E && Size > 0 && Size <= kMaxConverted) {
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
  // sheet was active (an .xls file opens at its first sheet).
  if (!Out.ActiveFromView) {
    const int32_t A = WorkbookActiveSheet(FileName);
    if (A >= 0 && A < int32_t(Out.Sheets.size())) Out.ActiveSheet = A;
  }
  return true;
}

}  // namespace vellumo::app

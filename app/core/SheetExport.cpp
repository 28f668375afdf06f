/*
 * Turns a workbook into a PDF by running the spreadsheet converter twice: first into a flat XML
 * spreadsheet, then, once the print options are written into that XML, into the PDF. The options
 * travel only as edits to the document: new properties on its page layouts and a hiding style on
 * the sheets left out. The work is done in a temporary folder that is removed on every way out.
 * The target is replaced by the last rename, so an earlier failure raises an exception and leaves
 * an existing target as it was.
 */
#include "app/core/SheetExport.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/core/QuorlanUsage.h"
#include "pdf/components/kvCstPDFDoc.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XMLDoc.h"

namespace vellumo::app {

namespace fs = std::filesystem;

namespace {

// 512 MiB, or 536,870,912 bytes; the flat file is read into memory whole, so its size is capped.
constexpr uint64_t kMaxFlatFile = uint64_t(512) << 20;

// Direct children only, in document order; sheet numbers are counted from this order.
std::vector<TXMLNode> Children(const TXMLNode& Parent, const std::string& Name) {
  std::vector<TXMLNode> R;
  for (TXMLNode C = Parent.FirstChild(); C; C = C.NextSibling())
    if (C.IsElement() && C.NodeName() == Name) R.push_back(C);
  return R;
}

// The first match, or an empty node that tests as false when there is none.
TXMLNode Child(const TXMLNode& Parent, const std::string& Name) {
  const std::vector<TXMLNode> C = Children(Parent, Name);
  return C.empty() ? TXMLNode() : C.front();
}

// The print options in one page layout's properties.
void ApplyToPageLayout(TXMLNode Props, const TSheetExportOptions& O) {
  // What the sheet prints: the layout's own list (or the usual one), with grid lines and
  // formula text as the page asks.
  bool Found = false;
  std::string Print = Props.GetAttribute("print", &Found);
  // Only a missing list gets the usual one; a list that is present but empty stays empty.
  if (!Found) Print = "charts drawings objects zero-values";
  std::istringstream In(Print);
  std::string Token, Tokens;
  // Both words are dropped before they are added back, so the options alone decide them and
  // neither appears twice: "charts grid objects" becomes "charts objects grid" with grid lines on
  // and "charts objects" with them off.
  while (In >> Token)
    if (Token != "grid" && Token != "formulas") Tokens += (Tokens.empty() ? "" : " ") + Token;
  if (O.GridLines) Tokens += (Tokens.empty() ? "" : " ") + std::string("grid");
  if (O.FormulaText) Tokens += (Tokens.empty() ? "" : " ") + std::string("formulas");
  Props.SetAttribute("style:print", Tokens);
  Props.SetAttribute("style:print-page-order", O.OverThenDown ? "ltr" : "ttb");
  Props.SetAttribute("style:print-orientation", O.Landscape ? "landscape" : "portrait");
  // The paper turns with the orientation (A4 where the layout names no size).
  std::string W = Props.GetAttribute("page-width"), H = Props.GetAttribute("page-height");
  // One unusable side replaces both, so a stated width is never paired with a default height.
  if (SheetLengthPixels(W) <= 0 || SheetLengthPixels(H) <= 0) W = "210mm", H = "297mm";
  // Swaps when the shape disagrees with the option: 210mm by 297mm is not wider than tall, so
  // landscape turns it into 297mm by 210mm, while portrait leaves it alone.
  if ((SheetLengthPixels(W) > SheetLengthPixels(H)) != O.Landscape) std::swap(W, H);
  Props.SetAttribute("fo:page-width", W);
  Props.SetAttribute("fo:page-height", H);
}

}  // namespace

const char* SpreadsheetProgramMissingText() {
  return "LibreOffice is not installed (install the package libreoffice-calc-nogui): "
         "spreadsheets cannot be converted.";
}

std::string ApplySheetExportOptions(std::string_view Fods, const TSheetExportOptions& O) {
  TXMLDocument Doc;
  if (!Doc.LoadFromString(Fods)) throw Exception("The spreadsheet could not be read.");
  TXMLNode Root = Doc.DocumentElement();
  const TXMLNode Book = Child(Child(Root, "office:body"), "office:spreadsheet");
  const std::vector<TXMLNode> Sheets = Children(Book, "table:table");
  if (Sheets.empty()) throw Exception("The spreadsheet has no sheets.");
  TXMLNode Styles = Child(Root, "office:automatic-styles");
  if (!Styles) Styles = Root.AddChild("office:automatic-styles", 0);
  if (O.OnlySheets) {
    // The listed sheets stay; the others are hidden, and hidden sheets are not printed.
    TkvPageNumbers Listed;
    // The sheet count stands in for the page count, and sheets are numbered from 1. With three
    // sheets and "1, 3", the set holds 1 and 3, so index 1, which is sheet 2, gets the hiding
    // style.
    ParsePageRange(NormalizePageRange(O.Sheets), int32_t(Sheets.size()), Listed);
    const std::set<int32_t> Keep(Listed.begin(), Listed.end());
    TXMLNode Hidden = Styles.AddChild("style:style", -1);
    Hidden.SetAttribute("style:name", "vellumo_hidden_sheet");
    Hidden.SetAttribute("style:family", "table");
    Hidden.AddChild("style:table-properties", -1).SetAttribute("table:display", "false");
    for (size_t I = 0; I < Sheets.size(); ++I)
      if (!Keep.count(int32_t(I + 1)))
        TXMLNode(Sheets[I]).SetAttribute("table:style-name", "vellumo_hidden_sheet");
  }
  for (const TXMLNode& Layout : Children(Styles, "style:page-layout")) {
    TXMLNode Props = Child(Layout, "style:page-layout-properties");
    // A layout without properties gets an empty element, which then takes the usual print list and
    // the A4 size.
    if (!Props) Props = TXMLNode(Layout).AddChild("style:page-layout-properties", 0);
    ApplyToPageLayout(Props, O);
  }
  return Doc.SaveToString();
}

void ExportWorkbookToPdf(const std::string& Input, const std::string& Output,
                         const TSheetExportOptions& O, const std::function<void()>& Poll,
                         const std::string& Converter) {
  if (Converter.empty()) throw Exception(SpreadsheetProgramMissingText());
  std::error_code Ec;
  if (!fs::is_regular_file(Input, Ec)) throw Exception("File does not exist: " + Input);
  const std::string Dir = MakeTempFolder("vellumo_excel");
  if (Dir.empty()) throw Exception("Cannot make a temporary folder");
  // Built only after the folder is known to exist. Its destructor runs on return and on every
  // throw below, and the error-code form of the removal keeps a failed deletion from throwing
  // during unwinding.
  struct TCleanup {
    std::string Dir;
    ~TCleanup() {
      std::error_code E;
      fs::remove_all(Dir, E);
    }
  } Cleanup{Dir};
  // 1. The workbook as a flat spreadsheet.
  const std::string Flat = ConvertWithSpreadsheetProgram(Converter, Input, "fods", Dir, Poll);
  const uint64_t Size = Flat.empty() ? 0 : fs::file_size(Flat, Ec);
  // The error is tested along with the size because a failed size query returns the largest
  // possible number.
  if (Flat.empty() || Ec || Size > kMaxFlatFile)
    throw Exception("LibreOffice could not read the workbook " +
                    fs::path(Input).filename().string());
  std::string Xml(Size, '\0');
  {
    std::ifstream In(Flat, std::ios::binary);
    // A file shorter than the measured size fails the read, so no zero-filled tail reaches the XML
    // parser.
    if (!In.read(Xml.data(), std::streamsize(Size))) throw Exception("Cannot read " + Flat);
  }
  // 2. The page's options written into it, under a name of its own.
  const fs::path Edited = fs::path(Dir) / "edited" / "workbook.fods";
  // The error is not tested here: without the folder, the write below fails and raises the
  // exception.
  fs::create_directories(Edited.parent_path(), Ec);
  {
    // The block closes the stream, so the file is complete on disk before the converter opens it.
    std::ofstream Out(Edited, std::ios::binary);
    const std::string Text = ApplySheetExportOptions(Xml, O);
    if (!Out.write(Text.data(), std::streamsize(Text.size())))
      throw Exception("Cannot write " + Edited.string());
  }
  // 3. The PDF, checked, then moved into place in one step.
  const std::string Pdf =
      ConvertWithSpreadsheetProgram(Converter, Edited.string(), "pdf", Dir, Poll);
  // Starts as five zero bytes, so a file that is too short or cannot be opened fails the signature
  // test.
  std::string Head(5, '\0');
  if (!Pdf.empty()) std::ifstream(Pdf, std::ios::binary).read(Head.data(), 5);
  if (Pdf.empty() || Head != "%PDF-")
    throw Exception("LibreOffice could not convert the workbook " +
                    fs::path(Input).filename().string());
  const fs::path Target(Output);
  // Placed in the target's own folder, as a rename cannot cross file systems and the temporary
  // folder may be on another one. For report.pdf the name is .report.pdf.part.
  const fs::path Temp = Target.parent_path() / ("." + Target.filename().string() + ".part");
  fs::copy_file(Pdf, Temp, fs::copy_options::overwrite_existing, Ec);
  if (!Ec) fs::rename(Temp, Target, Ec);
  if (Ec) {
    // A separate error code, so that the removal does not overwrite the copy or rename error
    // reported below.
    std::error_code E;
    fs::remove(Temp, E);
    throw Exception("Could not create file " + Output + ": " + Ec.message());
  }
}

}  // namespace vellumo::app

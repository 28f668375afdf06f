// Workbooks for the spreadsheet tests, written without LibreOffice: three sheets "First",
// "Second" and "Third", sheet i holding "Sheet i" in A1, i * 10 in B1 and "Cell C3 of i" in
// C3, the third one active.
#pragma once

#include <fstream>
#include <string>

#include "support/TestSupport.h"

namespace vellumo::app::testing {

// Runs a Python script that writes the workbook Path (its first argument).
inline bool RunWorkbookScript(const std::string& Script, const std::string& Path) {
  // The suffix is added to the whole name, so "book.xlsx" gives "book.xlsx.py" and "book.ods"
  // gives "book.ods.py": two workbooks in one folder keep separate scripts. The script is not
  // deleted afterwards, so a test that lists the folder finds it beside the workbook.
  const std::string ScriptFile = Path + ".py";
  // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
  // and closed before Python reads it. A named stream still open at the call below could leave
  // Python a partial file.
  std::ofstream(ScriptFile) << Script;
  // Both paths are quoted because they become words of one command line; Path arrives in the
  // script as sys.argv[1].
  return vellumo::testsupport::RunQuiet("python3 " + vellumo::testsupport::Quote(ScriptFile) + " " +
                                        vellumo::testsupport::Quote(Path));
}

// An XLSX package.
inline bool WriteWorkbook(const std::string& Path) {
  // The raw string's PY delimiter lets the script hold quotes and brackets freely, but its lines
  // must stay at column zero, as Python reads indentation. The workbook finds each sheet through
  // its rId: rId2 leads to worksheets/sheet2.xml, with "Sheet 2" in A1, 20 in B1 and "Cell C3 of
  // 2" in C3. Tabs count from 0, so activeTab 2 is "Third", and tabSelected must mark that same
  // sheet. Texts are inline strings, so the package needs no shared string table.
  const std::string Script = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' + ''.join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % i for i in (1,2,3)) + '</Types>')
z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
z.writestr('xl/workbook.xml', '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><bookViews><workbookView activeTab="2"/></bookViews><sheets>' + ''.join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (n, i, i) for i, n in ((1,'First'),(2,'Second'),(3,'Third'))) + '</sheets></workbook>')
z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + ''.join('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet%d.xml"/>' % (i, i) for i in (1,2,3)) + '</Relationships>')
for i in (1, 2, 3):
    sel = ' tabSelected="1"' if i == 3 else ''
    z.writestr('xl/worksheets/sheet%d.xml' % i, '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetViews><sheetView workbookViewId="0"%s/></sheetViews><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Sheet %d</t></is></c><c r="B1"><v>%d</v></c></row><row r="3"><c r="C3" t="inlineStr"><is><t>Cell C3 of %d</t></is></c></row></sheetData></worksheet>' % (sel, i, i * 10, i))
z.close()
)PY";
  return RunWorkbookScript(Script, Path);
}

// An OpenDocument spreadsheet package (.ods).
inline bool WriteOdsWorkbook(const std::string& Path) {
  // OpenDocument wants the mimetype entry first and uncompressed, so it must stay ahead of the
  // other writes; a plain ZipInfo is stored, not deflated. Cells carry no addresses here, only
  // their order: the empty second row and the cell repeated twice put the last text in C3, and
  // dropping either would move it. The number is written as both value and shown text, 30 and "30"
  // on "Third", so change the two together.
  const std::string Script = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.spreadsheet')
z.writestr('META-INF/manifest.xml', '<?xml version="1.0"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
tables = ''.join('<table:table table:name="%s"><table:table-row><table:table-cell office:value-type="string"><text:p>Sheet %d</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="%d"><text:p>%d</text:p></table:table-cell></table:table-row><table:table-row><table:table-cell/></table:table-row><table:table-row><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>Cell C3 of %d</text:p></table:table-cell></table:table-row></table:table>' % (n, i, i * 10, i * 10, i) for i, n in ((1,'First'),(2,'Second'),(3,'Third')))
z.writestr('content.xml', '<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body><office:spreadsheet>' + tables + '</office:spreadsheet></office:body></office:document-content>')
z.close()
)PY";
  // Mode 'w' in the script replaces a workbook already at Path.
  return RunWorkbookScript(Script, Path);
}

}  // namespace vellumo::app::testing

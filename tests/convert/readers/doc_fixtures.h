// Word 97-2003 fixtures: Flat ODT documents written here and turned into .doc files by
// LibreOffice in one call with a private profile, once per test program.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vellumo::testdoc {

// Builds test documents as XML text, converts them with one soffice run and hands out the paths of
// the results. RichFodt puts the text together from this head, a fixed block of metadata and
// styles, a body repeated as often as asked, and the closing tags. DocFixtures writes two such
// texts to a temporary directory, runs the converter there and keeps the outcome in a static map,
// so later calls only read it.
inline const char* kFodtHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
)";

// Content: typographic quotes, dashes and the euro sign, Greek, Cyrillic and CJK text, a
// tab, bold, italic and underline set directly and by a style, a table, a bulleted list,
// a header and a footer with the page number, and the document's title and author.
inline std::string RichFodt(int Repeat) {
  std::string S = kFodtHead;
  // The styles come before the body that names them. T1 to T3 are automatic styles, which stand
  // for direct formatting, while Strong is a named style. The creation and modification dates
  // differ, so a mix-up of the two would show.
  S +=
      R"(<office:meta><dc:title>Quarterly “Report” €</dc:title><meta:initial-creator>Ada Lovelace</meta:initial-creator>
<dc:creator>Ada Lovelace</dc:creator><meta:creation-date>2021-03-04T05:06:07</meta:creation-date>
<dc:date>2022-08-09T10:11:12</dc:date><dc:subject>Testing</dc:subject></office:meta>
<office:styles>
 <style:style style:name="Standard" style:family="paragraph"><style:text-properties fo:font-size="11pt"/></style:style>
 <style:style style:name="Strong" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:parent-style-name="Standard"><style:text-properties fo:font-size="16pt" fo:font-weight="bold"/></style:style>
</office:styles>
<office:automatic-styles>
 <style:style style:name="T1" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 <style:style style:name="T2" style:family="text"><style:text-properties style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"/></style:style>
 <style:style style:name="T3" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
 <style:header><text:p>Header of the report</text:p></style:header>
 <style:footer><text:p>Page <text:page-number text:select-page="current">1</text:page-number></text:p></style:footer>
</style:master-page></office:master-styles>
<office:body><office:text>
<text:h text:outline-level="1" text:style-name="Heading_20_1">Quarterly overview</text:h>
)";
  // The heading stands outside the loop, so a Repeat of 0 gives a document with the heading alone.
  for (int I = 0; I < Repeat; ++I) {
    const std::string N = std::to_string(I + 1);
    // The literal breaks off inside the table:name attribute to let N in, and the next one opens
    // with the attribute's closing quote: the third round gives table:name="Table3".
    S += "<text:p>Paragraph " + N +
         R"( with “typographic quotes”, ‘single’, an en – dash, an em — dash and 12 €.</text:p>
<text:p>Greek αβγ δέλτα, Cyrillic привет мир, CJK 漢字かな.</text:p>
<text:p>Before<text:tab/>after the tab; <text:span text:style-name="T3">bold</text:span>, <text:span text:style-name="T1">italic</text:span>, <text:span text:style-name="T2">underlined</text:span> and <text:span text:style-name="Strong">strong</text:span> words.</text:p>
<table:table table:name="Table)" +
         N + R"("><table:table-column table:number-columns-repeated="2"/>
<table:table-row><table:table-cell><text:p>North</text:p></table:table-cell><table:table-cell><text:p>12</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell><text:p>South</text:p></table:table-cell><table:table-cell><text:p>34</text:p></table:table-cell></table:table-row>
</table:table>
<text:list><text:list-item><text:p>First bullet</text:p></text:list-item><text:list-item><text:p>Second bullet</text:p></text:list-item></text:list>
)";
  }
  S += "</office:text></office:body></office:document>\n";
  return S;
}

// The fixtures, made once per process: name -> path of the .doc file. Empty when
// LibreOffice is not installed.
inline const std::map<std::string, std::string>& DocFixtures() {
  static const std::map<std::string, std::string> Made = [] {
    std::map<std::string, std::string> M;
    using namespace testsupport;
    // The empty map is kept for the whole process as well, so the tool is not looked for again.
    if (!HaveTool("soffice")) return M;
    // Static, because the paths in M point into this directory and are used long after the lambda
    // has returned.
    static const testsupport::TTempDir Dir;
    // Each key serves as file stem, as map key and as an unquoted word of the shell command, so it
    // must hold no spaces or shell characters.
    const std::map<std::string, std::string> Sources = {{"rich", RichFodt(1)},
                                                        {"long", RichFodt(40)}};
    std::string Args;
    for (const auto& [Name, Text] : Sources) {
      // The temporary stream closes at the end of this statement, so the file is complete before
      // soffice reads it.
      std::ofstream(Dir / (Name + ".fodt")) << Text;
      Args += " " + Name + ".fodt";
    }
    // The cd lets the bare file names resolve and makes the .doc files land beside their sources,
    // as no output directory is given. The profile inside Dir keeps the run apart from the user's
    // own LibreOffice settings.
    Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
          Dir.Path() + "/profile --headless --convert-to doc" + Args + " >/dev/null 2>&1");
    // Success is judged by the files, not by the command's exit status. A document that failed to
    // convert is left out while the other stays, so callers must expect a missing name.
    for (const auto& [Name, Text] : Sources)
      if (std::filesystem::exists(Dir / (Name + ".doc"))) M[Name] = Dir / (Name + ".doc");
    return M;
  }();
  return Made;
}

}  // namespace vellumo::testdoc

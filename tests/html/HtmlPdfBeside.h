#pragma once

// HTML to PDF of one file in a test folder, ours and LibreOffice's, for tests that judge our
// pages beside LibreOffice's conversion of the same file.

#include <cstdlib>
#include <string>

#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/TestSupport.h"

namespace vellumo::html::test {

using vellumo::testsupport::Quote;

// LibreOffice's PDF of Dir/Name (an HTML file) as Dir/lo/<Name without extension>.pdf; the
// shell's exit status.
inline int LibreOfficeHtmlToPdf(const std::string& Dir, const std::string& Name) {
  return std::system(("cd " + Quote(Dir) + " && soffice -env:UserInstallation=file://" + Dir +
                      "/profile --headless --infilter=\"HTML (StarWriter)\" --convert-to"
                      " pdf:writer_pdf_Export --outdir lo " + Quote(Name) + " > /dev/null 2>&1")
                         .c_str());
}

// Our PDF of Dir/Name as Dir/Base.pdf, on A4 with the batch's margins.
inline void OursHtmlToPdf(const std::string& Dir, const std::string& Name, const std::string& Base) {
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPaperSize(kvexport::A4);
  Engine.SetPageMargins(76 - 10, 38 - 5, 76 - 10, 38 - 5);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.FileName = Dir + "/" + Base;
  kvexport::TkvHtmlPaneInterface I;
  I.SetEngine(&Engine);
  I.RenderDocument(Dir + "/" + Name);
}

}  // namespace vellumo::html::test

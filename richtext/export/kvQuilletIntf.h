// TkvQuilletInterface: renders a rich-text document into an export engine, one engine page per
// page, through the report helper: the helper is formatted for the engine page's text width on
// the engine's page canvas, cuts one page at a time for the text height, and draws each page
// onto the canvas before the next one is cut. The engine therefore holds one page at a time
// when it processes each page as it ends.
#pragma once

#include "export/kvXportIntf.h"
#include "richtext/pages/QLPrint.h"
#include "richtext/pages/QLReport.h"

namespace vellumo::kvexport {

class TkvQuilletInterface : public TkvExportInterface {
 public:
  // Renders the helper's document (already loaded into its viewer). Raises an Exception when
  // no engine is assigned. The engine's measurement unit is the same afterwards, also when
  // the engine did not start or drawing failed. When the engine does not start (a cancelled
  // setup, an unwritable file) rendering stops and the document is left to the engine.
  void RenderDocument(rtf::TQLReportHelper& AQLHelper);
  // Renders the print component's pages, each scaled onto an engine page of the component's
  // sheet size at 100 %; formats them first unless IsFormatted. Same errors and unit rule as
  // above.
  void RenderDocument(rtf::TQLPrint& AQLPrint, bool IsFormatted);
};

}  // namespace vellumo::kvexport

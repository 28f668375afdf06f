// TkvHtmlPaneInterface: renders the document of an HTML viewer into an export engine,
// one engine page per paged metafile. The engine works in pixels; the viewer formats
// the document for the page's width less its margins and pages it at the page's height
// less its margins, header and footer.
#pragma once

#include <string>

#include "export/kvXportIntf.h"
#include "html/viewer/HtmlPane.h"

namespace vellumo::kvexport {

class TkvHtmlPaneInterface : public TkvExportInterface {
 public:
  // A page is widened to the metafile's width and the margins when the document is wider
  // than the printable width.
  bool AutoSizePage = true;

  // Renders the viewer's document. Nothing is rendered (and no document begun) when the
  // viewer gives no pages: an empty document or a viewer that is busy.
  void RenderDocument(html::THtmlPane& AHtmlPane);
  // Loads the file into a viewer of its own and renders it.
  void RenderDocument(const std::string& AHTMLFile);
};

}  // namespace vellumo::kvexport

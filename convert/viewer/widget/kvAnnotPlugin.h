// The annotation plug-in of the document viewer for PDF documents, as far as it is built:
// every page control offers "Add a note", which writes a note (a text annotation) from the
// viewer's user at the point where the menu was opened and announces 48972. The widgets
// that show and edit each annotation over its page are not built yet.
#pragma once

#include <QPoint>
#include <QPointer>
#include <set>

#include "convert/viewer/widget/kvFixedLayoutViewer.h"

namespace vellumo {
class TkvPDAnnot;
}

namespace vellumo::kvconv {

class TkvmPDFAnotViewerPlugin : public TkvmViewerPlugin {
 public:
  using TkvmViewerPlugin::TkvmViewerPlugin;
  // 48970 (a page control made): the control gets "Add a note" in its context menu.
  void Notify(TkvViewerNotification Code, QWidget* Page, int64_t Param) override;
  // A note whose 18 x 18 pixel square has its top left at At (the page control's
  // pixels), mapped back to the page: (L, T, L + 18, T + 18) points with L and T the
  // square's corner at 72 per inch. Nothing when commenting is not allowed. The note, or
  // nullptr.
  TkvPDAnnot* AddNote(TkvViewerPage* Page, QPoint At);

 private:
  // The page controls given the menu item (each once).
  std::set<QObject*> FMenuAdded;
};

// Registers the plug-in for the PDF document class.
void RegisterAnnotPlugin(TkvStaveloFramework& R);

}  // namespace vellumo::kvconv

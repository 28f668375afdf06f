#include "export/kvXportIntf.h"

namespace vellumo::kvexport {

TkvExportInterface::~TkvExportInterface() { Unwatch(); }

void TkvExportInterface::SetEngine(TkvCustomDocumentEngine* AEngine) {
  if (AEngine == FEngine) return;
  Unwatch();
  FEngine = AEngine;
  FDocStarted = false;
  if (FEngine && !FDoEndDoc) Watch();
}

void TkvExportInterface::SetDoEndDoc(bool V) {
  FDoEndDoc = V;
  if (!V && FEngine) Watch();
}

// The interface puts its own end-of-document handler on the engine, keeping the
// engine's handler to call it and to give it back when the document ends.
void TkvExportInterface::Watch() {
  if (FWatching) return;
  FAfterEndDoc = FEngine->OnAfterEndDoc;
  FEngine->OnAfterEndDoc = [this] { EngineEnded(); };
  FWatching = true;
}

void TkvExportInterface::Unwatch() {
  if (!FWatching) return;
  if (FEngine) FEngine->OnAfterEndDoc = FAfterEndDoc;
  FAfterEndDoc = nullptr;
  FWatching = false;
}

void TkvExportInterface::EngineEnded() {
  std::function<void()> Saved = FAfterEndDoc;
  FDocStarted = false;
  Unwatch();
  if (Saved) Saved();
}

void TkvExportInterface::BeginRendering() {
  // Watching again after an ended document, so that every document appended to stays
  // known as open until the engine ends it.
  if (!FDoEndDoc) Watch();
  if (FDoBeginDoc && !FDocStarted)
    FEngine->BeginDoc();
  else if (FDocStarted)
    FEngine->NewPage();
  FDocStarted = true;
}

// With DoEndDoc off the document stays open, so that the next rendering continues it on
// a new page rather than drawing over its last page; the engine's end of the document
// makes the interface idle.
void TkvExportInterface::EndRendering() {
  if (!FDoEndDoc) return;
  FEngine->EndDoc();
  FDocStarted = false;
}

}  // namespace vellumo::kvexport

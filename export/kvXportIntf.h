// TkvExportInterface: the base of the components that render a document laid out by
// another component (an HTML viewer, a rich-text report) into an export engine, one
// engine page per page of the source. It decides who begins and ends the engine's
// document: by default each rendering is one complete engine document; with DoEndDoc
// off the document stays open, so that several sources append to it, and the caller
// ends it with Engine->EndDoc().
#pragma once

#include <functional>

#include "export/kvCstDocEng.h"

namespace vellumo::kvexport {

class TkvExportInterface {
 public:
  TkvExportInterface() = default;
  virtual ~TkvExportInterface();
  TkvExportInterface(const TkvExportInterface&) = delete;
  TkvExportInterface& operator=(const TkvExportInterface&) = delete;

  TkvCustomDocumentEngine* Engine() const { return FEngine; }
  void SetEngine(TkvCustomDocumentEngine* AEngine);
  bool DoBeginDoc() const { return FDoBeginDoc; }
  void SetDoBeginDoc(bool V) { FDoBeginDoc = V; }
  bool DoEndDoc() const { return FDoEndDoc; }
  void SetDoEndDoc(bool V);
  bool Visible = true;
  // A document is open through this interface.
  bool DocStarted() const { return FDocStarted; }

 protected:
  // Opens the engine's document (BeginDoc) or, when one is open through this interface,
  // starts a new page.
  void BeginRendering();
  // Ends the engine's document when DoEndDoc is set.
  void EndRendering();

 private:
  void Watch();
  void Unwatch();
  void EngineEnded();

  TkvCustomDocumentEngine* FEngine = nullptr;
  bool FDoBeginDoc = true;
  bool FDoEndDoc = true;
  bool FDocStarted = false;
  bool FWatching = false;
  std::function<void()> FAfterEndDoc;  // the engine's own handler while watched
};

}  // namespace vellumo::kvexport

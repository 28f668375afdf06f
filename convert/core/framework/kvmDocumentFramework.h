// TkvStaveloFramework: the one registry through which the framework finds the class that
// reads or writes a file, by the file's extension or by its leading bytes; it also keeps
// the viewer classes, navigation-pane pages and viewer plug-ins of document classes and
// builds the file-dialog filter strings.
//
// Classes of higher libraries (the Word readers, the RTF document, the viewer) enter it
// through start-up registrations the program calls in a fixed order
// (RegisterFrameworkDocuments); the core never includes those libraries.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "convert/core/framework/kvmClasses.h"

namespace vellumo::kvconv {

// The viewer side is described by name until the viewer library exists.
struct TkvmViewerClassInfo {
  const char* Name;
};
using TkvmViewerClass = const TkvmViewerClassInfo*;
struct TkvNavigationPanePageClassInfo {
  const char* Name;
};
using TkvNavigationPanePageClass = const TkvNavigationPanePageClassInfo*;
struct TkvmViewerPluginClassInfo {
  const char* Name;
};
using TkvmViewerPluginClass = const TkvmViewerPluginClassInfo*;

// Raised when a viewer is registered twice for one extension.
class EDuplicateKey : public Exception {
 public:
  EDuplicateKey() : Exception("Duplicates not allowed") {}
};

class TkvStaveloFramework {
 public:
  // Stores the class under the lower-cased extension (replacing an earlier one) and
  // appends it to the open and save filters by its capabilities.
  void RegisterDocument(TkvDocumentClass ADocumentClass, const std::string& Extention,
                        const std::string& Description);
  std::string GetOpenDialogFilterString() const;
  std::string GetSaveDialogFilterString() const;
  // Raises EDuplicateKey for an extension registered before.
  void RegisterViewer(const std::string& Extention, TkvmViewerClass ViewerClass);
  void RegisterNavPanePage(TkvDocumentClass ADocumentClass,
                           TkvNavigationPanePageClass ANavPanePageClass);
  void RegisterViewerPlugin(TkvDocumentClass ADocumentClass,
                            TkvmViewerPluginClass ViewerPluginClass);

  // By the path's lower-cased extension; nullptr when none is registered.
  TkvDocumentClass LookupDocument(const std::string& FilePath) const;
  // By the leading bytes (PredictFormat); nullptr when nothing is predicted or registered.
  TkvDocumentClass LookupDocument(TStream* Stream) const;
  TkvmViewerClass LookupViewerController(const std::string& FilePath) const;
  TkvmViewerClass LookupViewerController(TStream* Stream) const;
  std::vector<TkvNavigationPanePageClass> LookupNavPanepage(const TkvBaseDocument& ADocument) const;
  std::vector<TkvmViewerPluginClass> LookpViewerPlugins(const TkvBaseDocument& ADocument) const;

  // The extension (".jpg", ".tiff" ...) the first bytes identify, or "". Leaves the
  // stream after the bytes read; an empty stream keeps its position.
  static std::string PredictFormat(TStream* Stream);
  // The lower-cased extension of a path, with its dot; "" when the name has none.
  static std::string ExtensionOf(const std::string& FilePath);

  // The registered classes by extension (tests and the program's file filters).
  const std::map<std::string, TkvDocumentClass>& Documents() const { return FDocuments; }

 private:
  TkvmViewerClass ViewerFor(const std::string& Ext) const;

  std::map<std::string, TkvDocumentClass> FDocuments;
  std::map<std::string, TkvmViewerClass> FViewers;
  std::map<TkvDocumentClass, std::vector<TkvNavigationPanePageClass>> FNavPanePages;
  std::map<TkvDocumentClass, std::vector<TkvmViewerPluginClass>> FPlugins;
  std::string FOpenFilter, FOpenExtList, FSaveFilter, FSaveExtList;
};

// The process's registry, made on first use.
TkvStaveloFramework& DocumentFramework();

// The registrations of the higher libraries, called in their places in the start-up order
// (the order decides the order of the filter strings).
struct TkvHigherRegistrations {
  std::function<void(TkvStaveloFramework&)> WordDocuments;        // ".docx", ".dotx"
  std::function<void(TkvStaveloFramework&)> RTFDocument;          // ".rtf"
  std::function<void(TkvStaveloFramework&)> WordBinaryDocuments;  // ".doc", ".dot"
  std::function<void(TkvStaveloFramework&)> Viewers;              // viewers, pages, plug-ins
};

// Registers the document classes the core has (text, PDF, images) and the higher ones
// given, in the start-up order. Runs once; later calls do nothing.
void RegisterFrameworkDocuments(const TkvHigherRegistrations& Higher = {});

}  // namespace vellumo::kvconv

/*
 * Turns a file path or the leading bytes of a stream into an extension key such as ".pdf" and
 * finds the classes registered under it. Registration fills the maps and grows the dialog filter
 * strings, so it has to come before the lookups that depend on it. Document and viewer lookups
 * share the extension keys, while pages and plug-ins are found by the document's class.
 */
#include "convert/core/framework/kvmDocumentFramework.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace vellumo::kvconv {

namespace {

std::string Lower(std::string S) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F have where char is signed.
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

}  // namespace

std::string TkvStaveloFramework::ExtensionOf(const std::string& FilePath) {
  const size_t Slash = FilePath.find_last_of("/\\");
  const size_t Dot = FilePath.rfind('.');
  // A dot before the last separator belongs to a directory: "a.b/readme" gives "", while
  // "a.b/x.tar.GZ" gives ".gz".
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
  return Lower(FilePath.substr(Dot));
}

void TkvStaveloFramework::RegisterDocument(TkvDocumentClass ADocumentClass,
                                           const std::string& Extention,
                                           const std::string& Description) {
  // Extention must include its dot, because the lookups search with keys that have one.
  FDocuments[Lower(Extention)] = ADocumentClass;
  const TkvEngineCapabilities Caps = ADocumentClass->Capabilities;
  if (Caps.Contains(ecOpen)) {
    // The filters keep the extension's case as given: "PDF" with ".pdf" adds "PDF|*.pdf|" here and
    // "*.pdf;" to the combined list.
    FOpenFilter += Description + "|*" + Extention + "|";
    FOpenExtList += "*" + Extention + ";";
  }
  if (Caps.Contains(ecSave)) {
    FSaveFilter += Description + "|*" + Extention + "|";
    FSaveExtList += "*" + Extention + ";";
  }
}

std::string TkvStaveloFramework::GetOpenDialogFilterString() const {
  return "All Supported Documents |" + FOpenExtList + "|" + FOpenFilter;
}

std::string TkvStaveloFramework::GetSaveDialogFilterString() const {
  return "All Supported Documents |" + FSaveExtList + "|" + FSaveFilter;
}

void TkvStaveloFramework::RegisterViewer(const std::string& Extention,
                                         TkvmViewerClass ViewerClass) {
  // Unlike a document class, an existing viewer is kept and the second registration throws. The
  // key is stored unchanged and paths are looked up in lower case, so it must be passed in lower
  // case.
  if (!FViewers.emplace(Extention, ViewerClass).second) throw EDuplicateKey();
}

void TkvStaveloFramework::RegisterNavPanePage(TkvDocumentClass ADocumentClass,
                                              TkvNavigationPanePageClass ANavPanePageClass) {
  FNavPanePages[ADocumentClass].push_back(ANavPanePageClass);
}

void TkvStaveloFramework::RegisterViewerPlugin(TkvDocumentClass ADocumentClass,
                                               TkvmViewerPluginClass ViewerPluginClass) {
  FPlugins[ADocumentClass].push_back(ViewerPluginClass);
}

TkvDocumentClass TkvStaveloFramework::LookupDocument(const std::string& FilePath) const {
  auto It = FDocuments.find(ExtensionOf(FilePath));
  return It == FDocuments.end() ? nullptr : It->second;
}

TkvDocumentClass TkvStaveloFramework::LookupDocument(TStream* Stream) const {
  const std::string Ext = PredictFormat(Stream);
  if (Ext.empty()) return nullptr;
  auto It = FDocuments.find(Ext);
  return It == FDocuments.end() ? nullptr : It->second;
}

TkvmViewerClass TkvStaveloFramework::ViewerFor(const std::string& Ext) const {
  // An extension's own viewer wins. The "*" viewer stands in only for extensions that have a
  // registered document class, so an unknown extension gets nullptr.
  if (auto It = FViewers.find(Ext); It != FViewers.end()) return It->second;
  if (FDocuments.count(Ext))
    if (auto It = FViewers.find("*"); It != FViewers.end()) return It->second;
  return nullptr;
}

TkvmViewerClass TkvStaveloFramework::LookupViewerController(const std::string& FilePath) const {
  return ViewerFor(ExtensionOf(FilePath));
}

TkvmViewerClass TkvStaveloFramework::LookupViewerController(TStream* Stream) const {
  const std::string Ext = PredictFormat(Stream);
  return Ext.empty() ? nullptr : ViewerFor(Ext);
}

std::vector<TkvNavigationPanePageClass> TkvStaveloFramework::LookupNavPanepage(
    const TkvBaseDocument& ADocument) const {
  std::vector<TkvNavigationPanePageClass> R;
  // The match is on the exact class; the caller gets a copy in registration order, empty when
  // nothing was registered.
  if (auto It = FNavPanePages.find(ADocument.ClassType()); It != FNavPanePages.end())
    R = It->second;
  return R;
}

std::vector<TkvmViewerPluginClass> TkvStaveloFramework::LookpViewerPlugins(
    const TkvBaseDocument& ADocument) const {
  std::vector<TkvmViewerPluginClass> R;
  if (auto It = FPlugins.find(ADocument.ClassType()); It != FPlugins.end()) R = It->second;
  return R;
}

std::string TkvStaveloFramework::PredictFormat(TStream* Stream) {
  if (!Stream || Stream->GetSize() == 0) return "";
  Stream->SetPosition(0);
  uint8_t B[12] = {};
  // Read the first two bytes; a JPEG marker decides on the third alone.
  int64_t Got = Stream->Read(B, 2);
  if (Got == 2 && B[0] == 0xFF && B[1] == 0xD8) {
    if (Stream->Read(B + 2, 1) == 1 && B[2] == 0xFF) return ".jpg";
    return "";
  }
  // Got becomes the total number of bytes read, at most 12, which bounds the signatures that can
  // match.
  if (Got == 2) Got += Stream->Read(B + 2, 10);
  // Bytes a short stream does not have match no signature.
  auto Is = [&](std::initializer_list<uint8_t> Sig) {
    // B starts zeroed, so without this check a three-byte stream 00 00 01 would pass for the
    // four-byte ".ico" signature.
    if (static_cast<int64_t>(Sig.size()) > Got) return false;
    return std::equal(Sig.begin(), Sig.end(), B);
  };
  if (Is({0x42, 0x4D})) return ".bmp";
  if (Is({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return ".doc";
  if (Is({0x25, 0x50, 0x44, 0x46})) return ".pdf";
  if (Is({0x7B, 0x5C, 0x72, 0x74, 0x66, 0x31})) return ".rtf";
  // Must be tested before ".zip", whose four bytes begin this signature too.
  if (Is({0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x06, 0x00})) return ".docx";
  if (Is({0x50, 0x4B, 0x03, 0x04})) return ".zip";
  if (Is({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return ".png";
  if (Is({0x49, 0x20, 0x31, 0x00}) || Is({0x49, 0x49, 0x2A, 0x00})) return ".tiff";
  if (Is({0x01, 0x00, 0x00, 0x00})) return ".emf";
  if (Is({0xD7, 0xCD, 0xC6, 0x9A})) return ".wmf";
  if (Is({0x00, 0x00, 0x01, 0x00})) return ".ico";
  if (Is({0x00, 0x00, 0x02, 0x00})) return ".cur";
  if (Is({0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A})) return ".jpx";
  return "";
}

TkvStaveloFramework& DocumentFramework() {
  // Constructed on the first call, so start-up code in another source file can register without
  // depending on static initialisation order.
  static TkvStaveloFramework Framework;
  return Framework;
}

}  // namespace vellumo::kvconv

// TkvPDFCacheManager: the viewer's page cache on disk. Every page metafile the viewer
// renders is kept in a folder per document, so that showing the document again (also
// after a restart) plays the file instead of rendering the page.
//
// Layout under the root R (base folder + "/vellumo/pages"; the base is
// $XDG_CACHE_HOME, else ~/.cache, or the folder set through the viewer's caching options):
//   R/pdfcache   the index: the version line, then one document key per line, oldest first
//   R/<key>/     one folder per document
//   R/<key>/N.tmp  the metafile of page N, byte for byte as rendered
//
// A document's key is the SHA-256 of its bytes in hexadecimal, "-", and its size in
// bytes: two different files never share a folder. Index lines that are no such key are
// dropped (they are never used as paths), and a page file that is not one whole,
// well-formed metafile is ignored and rewritten. Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDFCacheManager {
 public:
  static constexpr const char* kVersionLine = "5.0.0.809";

  // Opens the cache under Base (see above); a cache of another version, or one whose
  // index cannot be read, is deleted and started anew.
  explicit TkvPDFCacheManager(const std::string& Base);

  // The default base folder: $XDG_CACHE_HOME, else $HOME/.cache (empty when neither).
  static std::string DefaultBaseFolder();
  // The key of a file's bytes (empty when the file cannot be read).
  static std::string DocumentKeyOfFile(const std::string& FileName);
  // Whether Bytes hold one whole enhanced metafile (header, records to the end record).
  static bool IsWellFormedMetafile(const std::vector<uint8_t>& Bytes);

  const std::string& FolderPath() const { return FFolderPath; }
  int32_t GetMaxDocuments() const { return FMaxDocuments; }
  void SetMaxDocuments(int32_t V) { FMaxDocuments = V < 1 ? 1 : V; }
  // The documents in the index, oldest first.
  std::vector<std::string> Documents() const;

  // Stores a page (raises on a write failure; the page file is replaced whole or not at all).
  void Push(const std::string& Key, int32_t PageNum, const TMemoryStream& PageEMF);
  // The cached page in a new stream, or null (no entry, no file, a damaged file).
  std::unique_ptr<TMemoryStream> LookupPage(const std::string& Key, int32_t PageNum) const;
  // Evicts Count - 1 of the oldest documents.
  void Pop(int32_t Count);
  void Activate();
  void DeActivate();

 private:
  void WriteIndex() const;
  static bool IsKey(const std::string& Line);

  std::string FFolderPath;
  std::vector<std::string> FIndex;  // line 0 the version line
  int32_t FMaxDocuments = 10;
};

}  // namespace vellumo

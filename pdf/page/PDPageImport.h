// Inserting the pages of other documents into one document: merging,
// inserting, extracting and replacing pages, plus copying resources between
// pages and stitching one page's content onto another. One importer serves
// one target document; it keeps a copier per source document, so pages
// taken from one source in several calls share their copied objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pdf/page/PDPageCopy.h"

namespace vellumo {

class TkvPDCatalog;
class TkvPDObjectStore;
class TkvPDPage;

// What page insertion needs of a document.
struct TkvPDDocParts {
  TkvPDDocIntf* Doc = nullptr;
  TkvPDObjectStore* Store = nullptr;
  TkvPDCatalog* Catalog = nullptr;
};

class TkvPDPageImporter {
 public:
  explicit TkvPDPageImporter(const TkvPDDocParts& ATarget) : FTarget(ATarget) {}

  // Source pages SourceStartPage .. SourceStartPage + NumOfPages - 1 become
  // the pages after target page AfterPage (0: before the first), in order.
  // A range outside the source changes nothing (false).
  bool InsertPages(int32_t AfterPage, const TkvPDDocParts& Source, int32_t SourceStartPage,
                   int32_t NumOfPages);
  // Every page of Source after the last page.
  bool MergeDocs(const TkvPDDocParts& Source);
  // Settles links between copied pages; call once the pages are in.
  void Finish();
  TkvPDPageCopier* CopierFor(const TkvPDDocParts& Source);

 private:
  TkvPDDocParts FTarget;
  std::unordered_map<TkvPDDocIntf*, std::unique_ptr<TkvPDPageCopier>> FCopiers;
  std::unordered_set<std::string> FFieldNames;
};

// Puts every font, ExtGState, colour space and XObject of From's resources
// into To's resources under the same names.
void kvCopyResource(TkvPDPage& AFrom, TkvPDPage& ATo);
// Draws From's content over To's (the same document): To takes From's media
// box when narrower, From's content streams are appended to To's contents
// and its resources copied. Pages out of range: nothing.
void kvStitchPages(const TkvPDDocParts& Doc, int32_t AStitchToPage, int32_t AStitchFromPage);

}  // namespace vellumo

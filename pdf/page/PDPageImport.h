// Inserting the pages of other documents into one document: merging,
// inserting, extracting and replacing pages, plus copying resources between
// pages and stitching one page's content onto another. One importer serves
// one target document; it keeps a copier per source document, so pages
// taken from one source in several calls share their copied objects.
//
// Besides the pages, an insertion carries what makes them work in the
// target: the named destinations of the source that point at copied pages
// (a name the target already uses stays the target's; the copy takes the
// name with "_1", "_2" ... and the links of the copied pages follow it), and
// for copied form fields the source form's default resources (/DR fonts and
// encodings under their names; the target's own entries win) and default
// appearance (/DA: the form's when the target has none, else on the copied
// fields that have none of their own); and the optional-content groups the
// copied pages use, with the state the source gives them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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
  // Tells apart documents that came to the same address one after the
  // other (each load of a TkvPDDocument has a number of its own).
  uint64_t Serial = 0;
  // The file the document reads from, when the document owns it: pages
  // copied from it leave their stream bytes there until the target is saved
  // (the target keeps the file open). nullptr: copies take their bytes.
  std::shared_ptr<TStream> File = nullptr;
};

class TkvPDPageImporter {
 public:
  explicit TkvPDPageImporter(const TkvPDDocParts& ATarget) : FTarget(ATarget) {}

  // Source pages SourceStartPage .. SourceStartPage + NumOfPages - 1 become
  // the pages after target page AfterPage (0: before the first), in order.
  // A range outside the source changes nothing (false). The source may be
  // the target itself.
  bool InsertPages(int32_t AfterPage, const TkvPDDocParts& Source, int32_t SourceStartPage,
                   int32_t NumOfPages);
  // Every page of Source after the last page.
  bool MergeDocs(const TkvPDDocParts& Source);
  // Settles links between copied pages; call once the pages are in. A copied
  // link left leading nowhere (to a page not copied, or by a name the target
  // does not define) leaves its page.
  void Finish();
  TkvPDPageCopier* CopierFor(const TkvPDDocParts& Source);

 private:
  struct TSource {
    std::unique_ptr<TkvPDPageCopier> Copier;
    // Source destination name -> the name it has in the target; Renamed
    // holds those whose name changed.
    std::unordered_map<std::string, std::string> DestNames;
    std::unordered_map<std::string, std::string> Renamed;
    // Source optional-content groups already carried into the target.
    std::unordered_set<uint32_t> CarriedGroups;
  };
  TSource& SourceFor(const TkvPDDocParts& Source);
  void CopyNamedDestinations(const TkvPDDocParts& Source, TSource& S,
                             const std::vector<TkvPDPage*>& SourcePages,
                             const std::vector<TkvPDDictionary*>& NewPages);
  void CopyFormDefaults(const TkvPDDocParts& Source, TkvPDPageCopier& C);
  // Adds the source's optional-content groups that the copied pages use to
  // the target's /OCProperties (made when missing), with their default
  // state, their place in /Order and their /RBGroups and /Locked entries.
  void CopyOptionalContent(const TkvPDDocParts& Source, TSource& S);

  TkvPDDocParts FTarget;
  std::map<std::pair<TkvPDDocIntf*, uint64_t>, TSource> FSources;
  std::unordered_set<std::string> FFieldNames;
};

// Puts every font, ExtGState, colour space and XObject of From's resources
// into To's resources under the same names (direct entries as copies).
void kvCopyResource(TkvPDPage& AFrom, TkvPDPage& ATo);
// Draws From's content over To's (the same document): To takes From's media
// box when narrower, From's content streams are appended to To's contents
// and its resources copied. Pages out of range: nothing.
void kvStitchPages(const TkvPDDocParts& Doc, int32_t AStitchToPage, int32_t AStitchFromPage);
// Widens page To by the width of page From (as each is shown, after its
// /Rotate) and draws From's content beside To's own: To's contents become a
// new stream "q" (with a placement for rotated targets), To's own streams, a
// new stream "Q" with the placement of From's content, then From's streams
// (the same objects). From's resources are copied into To's. Where a crop
// box is read on a page that has none, that page's media box stands in.
void kvStitchPagesSideBySide(const TkvPDDocParts& Doc, int32_t AStitchToPage,
                             int32_t AStitchFromPage);

}  // namespace vellumo

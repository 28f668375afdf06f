// The outline (bookmark) tree of the document component: nodes over the
// kit's bookmarks with page numbers instead of page objects, destinations,
// attributes (font styles and colour) and the search by title.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace vellumo {

class TkvPDBookmark;
class TkvPDDocument;
class TkvPDDestination;

enum TkvPDFDestinationType : uint8_t {
  dtXYZ,
  dtFit,
  dtFitH,
  dtFitV,
  dtFitR,
  dtFitB,
  dtFitBH,
  dtFitBV
};
enum TkvBookmarkTraversalType : uint8_t { bttDepthFirst };
enum TkvBookmarkTraversalDepth : uint8_t { btdSiblingsOnly, btdChildrenOnly, btdFullSubTree };

class TkvBookmarkAttribute {
 public:
  TkvBookmarkAttribute() = default;
  // AOutlineColor: blue-green-red colour number.
  TkvBookmarkAttribute(TFontStyles AFontStyles, uint32_t AOutlineColor)
      : FontStyles(AFontStyles), OutlineColor(AOutlineColor) {}
  TFontStyles FontStyles = 0;
  uint32_t OutlineColor = 0;
};

// A destination by page number (1-based).
class TkvPDFDestination {
 public:
  TkvPDFDestination() = default;
  TkvPDFDestination(int32_t APageNo, TkvPDFDestinationType AType)
      : PageNo(APageNo), DestinationType(AType) {}
  int32_t PageNo = 1;
  TkvPDFDestinationType DestinationType = dtFit;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TkvPDFOutline {
 public:
  // ABookmark: not owned (the document's catalog owns it).
  TkvPDFOutline(TkvPDDocument* ADoc, TkvPDBookmark* ABookmark, TkvPDFOutline* AParent);
  ~TkvPDFOutline();
  TkvPDFOutline(const TkvPDFOutline&) = delete;
  TkvPDFOutline& operator=(const TkvPDFOutline&) = delete;

  TkvPDFOutline* GetParent() const { return FParent; }
  TkvPDFOutline* GetChild();
  TkvPDFOutline* GetLastChild();
  TkvPDFOutline* GetNext();
  TkvPDFOutline* GetPrev();
  std::u16string GetTitle() const;
  int32_t GetBookmarkIndex() const;
  int32_t GetLevel() const;
  // The page number of the node's destination (or of its go-to action); 0 when none.
  int32_t GetPageNo() const;

  // A new last child; nullptr when nothing can be added.
  TkvPDFOutline* AddChild(const std::u16string& Title, const TkvPDFDestination& Destination,
                          const TkvBookmarkAttribute& Attribute);
  // Search by title (case counts), starting at this node.
  TkvPDFOutline* GetByTitle(const std::u16string& ATitle, TkvBookmarkTraversalType AType,
                            TkvBookmarkTraversalDepth AMaxDepth);
  TkvPDBookmark* GetBookmark() const { return FBookmark; }

 private:
  void LoadChildren();
  int32_t IndexInParent() const;

  TkvPDDocument* FDoc;
  TkvPDBookmark* FBookmark;
  TkvPDFOutline* FParent;
  bool FLoaded = false;
  std::vector<std::unique_ptr<TkvPDFOutline>> FChildren;
};

// The kit destination for a page of ADoc (nullptr when the page does not exist).
std::unique_ptr<TkvPDDestination> kvMakePageDestination(TkvPDDocument& ADoc,
                                                        const TkvPDFDestination& Dest);

}  // namespace vellumo

// Side notes and text boxes on pages. Each box whose reference stands on a page is formatted as
// a small printable document of its own at the box's width, placed on that page by its anchor
// (the character, line or paragraph of the reference, the page, the text area or a margin)
// and its position kind (alignment, absolute offset, percentage), and drawn either below the
// text (before the page's content, which covers it) or above it (after the footnotes): its
// background grown by the padding, its text clipped to the box, its border around it.
//
// All lengths are device pixels of the page canvas in page coordinates: x = 0 at the left edge
// of the text area of an unmirrored page, y = 0 at the top of the area the page is drawn in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "richtext/pages/QLPrintableData.h"
#include "richtext/pages/QLRectPrintableData.h"

namespace vellumo::rtf {

class TQLSidenoteItemInfo;
class TQLBoxProperties;
class TQLBoxPosition;

// The page a box is placed on.
struct TQLBoxPageGeometry {
  int32_t PrintableWidth = 0;  // from x = 0 to where the right paper margin starts
  int32_t TextWidth = 0;       // width of the text area (the lines' area)
  int32_t AreaLeft = 0;        // left edge of the text area on this page (mirrored pages move it)
  int32_t PhysLeft = 0;        // paper left edge to x = 0
  int32_t PhysRight = 0;       // x = PrintableWidth to the paper's right edge
  int32_t PageHeight = 0;     // height of the area the page is drawn in
  int32_t PhysTop = 0;        // paper top edge to y = 0
  int32_t PhysBottom = 0;     // y = PageHeight to the paper's bottom edge
  int32_t TopMargin = 0;      // y of the top of the main text
  int32_t ContentHeight = 0;  // height of the main text
  bool OddPage = true;        // odd pages are right-hand pages
};

// The table cell that holds a box's reference, in page coordinates: its box (Outer) and the
// area inside its padding (Inner).
struct TQLBoxCell {
  TRect Inner{}, Outer{};
};

// The box's outer width and height for a page (content and padding), from its size kind.
// For a box kept to its table cell (Cell), shares of the text area and of the margins are
// shares of the cell's content area and of its padding, as for its position; shares of the
// page stay the page's.
int32_t QLBoxWidthForPage(const TQLBoxProperties& Box, const TQLStyle& Style,
                          const TQLScreenAndDevice& SaD, const TQLBoxPageGeometry& G,
                          const TQLBoxCell* Cell = nullptr);
int32_t QLBoxHeightForPage(const TQLBoxProperties& Box, const TQLStyle& Style,
                           const TQLScreenAndDevice& SaD, const TQLBoxPageGeometry& G,
                           const TQLBoxCell* Cell = nullptr);

// The body of one side note or text box as printed on one page. It shows the note body's own
// items; its colour is the box's background colour (see-through when the background has none
// or is not opaque), which the box draws itself with its padding and border.
class TQLSidenotePtblQLData : public TRectPtblQLData {
 public:
  TQLSidenotePtblQLData(TCustomQuillet& Q, TQLSidenoteItemInfo& ANote, TCustomMainPtblQLData& Main);

  // The body is laid out at the box's content width, without the viewer's margins.
  int32_t GetWidth() override { return FFormatWidth; }
  TQLScreenAndDevice GetScreenAndDevice() override { return FMain.PrnSad; }
  bool IgnoresFootnotes() override { return true; }
  int32_t GetColorOpacity() override;

  // Lays the body out at Width device pixels on Canvas.
  void FormatAt(TCanvas& Canvas, int32_t Width);
  // Places the box on a page: its size, then its position from the anchor rectangle of its
  // reference (Anchor, when HasAnchor) or from the page's areas.
  // Cell (when the box keeps to the table cell that holds its reference): the cell's box and
  // the area inside its padding on the page, which stand for the margins and the text area.
  void Place(const TQLBoxPageGeometry& G, bool HasAnchor, const TRect& Anchor, TCanvas& Canvas,
             const TQLBoxCell* Cell = nullptr);
  // Draws the box as page GlobalPageNo of the printout.
  void Draw(TCanvas& Canvas, int32_t GlobalPageNo, bool ForMetafile);

  TRect FullRect{};  // the content rectangle (padding not included)
  // Left, Top: where the body's first line starts.
  TQLSidenoteItemInfo* Sidenote;
  TCustomPrintableQLData* SidenoteItemQLData = nullptr;  // the document of the reference
  int32_t SidenoteItemNo = -1;  // the reference item (or the item holding it) in that document

 private:
  TCustomMainPtblQLData& FMain;
  int32_t FFormatWidth = 0;
};

// The boxes of one page.
using TQLSidenoteList = std::vector<std::unique_ptr<TQLSidenotePtblQLData>>;

// The boxes of page PageNo of Main whose references stand on that page, placed on the page.
// A note inside a table cell, also of a table nested in a cell, stands by its reference in
// the cell on the page that shows it; one whose cell cannot be found is placed by the
// outermost draw item, on the page where that item starts. Hidden notes and notes outside
// the printable item range are left out.
TQLSidenoteList PlaceSidenotes(TCustomMultiPagePtblQLData& Main, TCustomMainPtblQLData& Geometry,
                               int32_t PageNo, const TQLBoxPageGeometry& G, TCanvas& Canvas);

// Adds to Boxes the boxes of the side notes of a document drawn whole on a page with its
// origin at (Left, Top) of the page (a header or footer).
void PlaceSidenotes(TCustomPrintableQLData& Doc, int32_t Left, int32_t Top,
                    TCustomMainPtblQLData& Geometry, const TQLBoxPageGeometry& G, TCanvas& Canvas,
                    TQLSidenoteList& Boxes);

// Draws the boxes whose place in the text (above or below) is BelowText.
void DrawSidenotes(TQLSidenoteList& Boxes, bool BelowText, TCanvas& Canvas, int32_t GlobalPageNo,
                   bool ForMetafile);

}  // namespace vellumo::rtf

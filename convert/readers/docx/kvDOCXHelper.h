// Turns WordprocessingML elements into items of the Word model: the property readers
// (run, paragraph, table, row and cell properties with borders, margins and tabs), the body
// parser (paragraphs, runs, text, breaks, fields, alternate content, tables) and the drawing
// readers (DrawingML and VML pictures, text boxes, wraps).
//
// Elements are matched by their conventional qualified names ("w:p"): parts are read through
// ParseDocxPart, which rewrites other prefixes and Strict namespaces to them. The readers are
// forgiving: a value that is not a number (a unit, a "%", nothing) leaves its property at
// its default; unknown elements give nothing unless they hold runs; nesting of tables, text
// boxes and wrappers is capped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/word/kvWordDocument.h"
#include "convert/core/word/kvWordStyles.h"
#include "convert/readers/xml/kvXMLParser.h"

namespace vellumo::kvconv {

class TkvDOCXPackage;
class TkvDocXPackagePart;

namespace docxval {
// A whole decimal number with an optional sign and nothing else; false leaves V as it is.
bool ToInt(const std::string& S, int64_t& V);
int32_t TwipsToPixels(int64_t V);
int32_t EmuToPixels(int64_t V);
// An on/off value: empty (the element alone), "true", "1" and "on" are on.
bool IsOn(const std::string& Val);
// RRGGBB; a pair that is not hexadecimal, or is missing, gives 0.
TkvRGBColor HexColor(const std::string& S);
// A CSS length ("415.5pt", "2in", "96px", "1.5cm", "12") in pixels; false when not one.
bool CssLengthToPixels(const std::string& S, int32_t& Px);
// The attribute "w:val" of N ("" for a null node).
std::string Val(PXMLNode N);
// An integer attribute of N read into V; false (V unchanged) when absent or not a number.
bool IntAttr(PXMLNode N, const std::string& Name, int32_t& V);
// The same for lengths in twips and in EMU, converted to pixels.
bool TwipsAttr(PXMLNode N, const std::string& Name, int32_t& V);
bool EmuAttr(PXMLNode N, const std::string& Name, int32_t& V);
// An element that switches a property: present means on unless its value turns it off.
bool Toggle(PXMLNode N);
}  // namespace docxval

// Tables, text boxes and wrappers nest at most this deep; deeper content is left out.
constexpr int32_t kMaxDocxNesting = 32;

// The footnote and endnote marks met while the main document is read, in text order, and
// the mark of the note whose own text is being read.
struct TkvDOCXNoteMarks {
  struct TMark {
    bool Endnote = false;
    std::string Id;        // the note's w:id in its part
    TkvRun* Run = nullptr;  // the run that shows the mark (the model owns it)
    std::u16string Text;    // the number shown; empty for a mark the author typed
  };
  std::vector<TMark> Marks;
  int32_t Numbered[2] = {0, 0};  // footnotes, endnotes numbered so far
  // While a note's own text is read: the mark its w:footnoteRef or w:endnoteRef shows, and
  // marks met there are not notes of the body.
  const std::u16string* Current = nullptr;
};

// Where a body element is read: the document's shared state, the package and the part the
// element came from (nullptr: the main document part), and the enclosing table, row and
// cell (nullptr outside tables).
struct TkvDOCXContext {
  TkvDocumentMediator* Mediator = nullptr;
  TkvDOCXPackage* Package = nullptr;
  TkvResourceCollection* RC = nullptr;
  const TkvDocXPackagePart* Part = nullptr;
  TkvTable* Tbl = nullptr;
  TkvTableRow* Row = nullptr;
  TkvTableCell* Cell = nullptr;
  int32_t Depth = 0;
  TkvDOCXNoteMarks* Notes = nullptr;  // nullptr: note marks show nothing (headers, footers)
  // The theme's scheme colours by name, or nullptr without them.
  const std::map<std::string, TkvRGBColor>* ThemeColors = nullptr;
};

class TkvDOCXHelperFunctions {
 public:
  // Table borders are shared by the records that name them; they live in BorderPool, which
  // must outlive the model (the document handler keeps it).
  explicit TkvDOCXHelperFunctions(std::vector<std::unique_ptr<TkvBorder>>* ABorderPool);

  // Node searches. GetDescendants: every element below ANode (itself first) whose name is
  // one of Keys (every element for no keys), in document order; GetNodes: the same without
  // descending into a match. Neither recurses.
  static std::vector<PXMLNode> GetElements(PXMLNode AElement, const std::string& ATag);
  static void GetDescendants(PXMLNode ANode, const std::vector<std::string>& AKeyWords,
                             std::vector<PXMLNode>& AReturnList);
  static void GetNodes(PXMLNode ANode, const std::vector<std::string>& AKeyWords,
                       std::vector<PXMLNode>& AReturnList);
  static PXMLNode FirstDescendant(PXMLNode ANode, const std::string& AName);
  // The children of AParent named ATag (one or two names), looking through the wrappers
  // Word puts around rows, cells and blocks: content controls ("w:sdt", their content in
  // "w:sdtContent") and custom XML ("w:customXml"), nested at most kMaxDocxNesting deep.
  // With AKeepOthers, other children (not wrappers) are returned too, in their place.
  static std::vector<PXMLNode> WrappedChildren(PXMLNode AParent,
                                               const std::vector<std::string>& ATags,
                                               bool AKeepOthers = false);
  // The block items (paragraphs and tables, also inside wrappers) of a header, footer or
  // note: each through GetParsedDocItem, appended to AItems.
  void ReadBlockItems(PXMLNode AParent, const TkvDOCXContext& Ctx,
                      std::vector<TkvDocItem*>& AItems);

  // Property readers: nullptr for a null element.
  std::unique_ptr<TkvBorder> GetBorder(PXMLNode ABorderElement);
  std::unique_ptr<TkvMargin> GetMargins(PXMLNode ANode);
  void GetCnfStyle(PXMLNode ANode, TkvRegionFlags& ARegions);
  std::unique_ptr<TkvTab> GetTab(PXMLNode ATabElement);
  void GetRunFonts(PXMLNode ANode, TkvDocumentMediator* AMediator, TkvRunProperties& AProps);
  std::unique_ptr<TkvRunProperties> GetRunProperties(PXMLNode ARunElement,
                                                     TkvDocumentMediator* AMediator);
  std::unique_ptr<TkvParagraphProperties> GetParagraphProperties(PXMLNode AParaElement,
                                                                 TkvDocumentMediator* AMediator);
  std::unique_ptr<TkvTableProperties> GetTableProperties(PXMLNode ATblPropElement);
  std::unique_ptr<TkvTableRowProperties> GetRowProperties(PXMLNode ARowPrElement);
  std::unique_ptr<TkvTableCellProperties> GetCellProperties(PXMLNode ACellPrElement);

  // The model item of a body element (the caller owns it), or nullptr.
  TkvDocItem* GetParsedDocItem(PXMLNode AElement, const TkvDOCXContext& Ctx);
  std::unique_ptr<TkvTableRow> GetTableRow(PXMLNode ATableRow, const TkvDOCXContext& Ctx);
  std::unique_ptr<TkvTableCell> GetTableCell(PXMLNode ACell, const TkvDOCXContext& Ctx);

  // Drawings.
  TkvDocItem* GetImageRun(PXMLNode ADrawingElement, const TkvDOCXContext& Ctx);
  TkvDocItem* GetTextBox(PXMLNode ADrawingElement, const TkvDOCXContext& Ctx);
  TkvDocItem* GetImageRunFromShapeVML(PXMLNode AShapeElement, const TkvDOCXContext& Ctx);
  // A VML picture's size and place from its shape's style, as a text box's: in the line
  // unless "position:absolute" places it (kvDOCXShapes.cpp).
  static void VmlPicturePlacement(PXMLNode AShapeElement, TkvWordImage& AImage);
  // A VML shape ("v:shape", "v:rect", "v:roundrect", "v:oval") holding a "v:textbox": a
  // text box placed by the shape's style, filled and outlined as the shape says; nullptr
  // for a shape without text (kvDOCXShapes.cpp).
  TkvDocItem* GetTextBoxFromShapeVML(PXMLNode AShapeElement, const TkvDOCXContext& Ctx);
  // The VML content of a "w:pict" or "w:object": its first shape that gives a picture or a
  // text box, or nullptr.
  TkvDocItem* VmlDrawing(PXMLNode AHolder, const TkvDOCXContext& Ctx);
  // A VML group ("v:group"): like a drawing group, its shapes with text and its pictures at
  // their places, mapped from the group's "coordorigin" and "coordsize" onto its box.
  TkvDocItem* VmlGroup(PXMLNode AGroup, const TkvDOCXContext& Ctx);
  // A drawing group ("wpg:wgp"), drawing canvas ("wpc:wpc") or locked canvas
  // ("lc:lockedCanvas", DrawingML shapes with text bodies) AGroup of ADrawing: a text box
  // without fill or outline that takes the drawing's room and holds every text box, shape
  // and picture of the group at its place in it (kvDOCXShapes.cpp).
  TkvDocItem* GetGroup(PXMLNode ADrawingElement, PXMLNode AGroup, const TkvDOCXContext& Ctx);
  // A shape without text ("wps:wsp") of an outline the model draws (rectangle, rounded
  // rectangle, ellipse, line) standing alone in drawing ADrawing: the shape, placed as the
  // drawing is, filled and outlined as its properties and style say; nullptr when it shows
  // nothing.
  TkvDocItem* GetDrawnShape(PXMLNode ADrawingElement, PXMLNode AShape, const TkvDOCXContext& Ctx);
  // Whether the preset outline of shape properties ASpPr is one the model draws.
  static bool DrawnShapeGeometry(PXMLNode ASpPr);
  // A chart: no chart is drawn; an empty picture keeps the room its drawing takes.
  TkvDocItem* GetChartRoom(PXMLNode ADrawingElement, const TkvDOCXContext& Ctx);
  // A diagram (SmartArt, a drawing whose graphic names its parts by "dgm:relIds"): the
  // shapes Word last drew for it, from the diagram's drawing part, as text boxes over the
  // room the drawing takes (kvDOCXDiagrams.cpp). nullptr when ADrawing holds no diagram.
  TkvDocItem* GetDiagram(PXMLNode ADrawingElement, const TkvDOCXContext& Ctx);

 private:
  TkvParagraph* ParseParagraph(PXMLNode AElement, const TkvDOCXContext& Ctx);
  // Frees the resolved paragraph's hidden runs (not note marks made since ANotesBefore);
  // false when nothing of the paragraph shows, its mark hidden too: the caller drops it.
  bool DropHiddenRuns(TkvParagraph& P, const TkvDOCXContext& Ctx, size_t ANotesBefore);
  TkvRun* ParseRun(PXMLNode AElement, const TkvDOCXContext& Ctx);
  TkvTable* ParseTable(PXMLNode AElement, const TkvDOCXContext& Ctx);
  TkvDocItem* ParseSimpleField(PXMLNode AElement, const TkvDOCXContext& Ctx);
  TkvDocItem* ParseAlternateContent(PXMLNode AElement, const TkvDOCXContext& Ctx);
  TkvDocItem* CollectRuns(PXMLNode AElement, const TkvDOCXContext& Ctx);
  // Reads the complex field that starts at Children[I]; returns the index of the last
  // child it consumed.
  size_t ParseComplexField(const std::vector<PXMLNode>& Children, size_t I, TkvParagraph* P,
                           const TkvDOCXContext& Ctx);
  TkvDocItem* DrawingOfRun(PXMLNode ARun, const TkvDOCXContext& Ctx, bool& AFound);
  // A "w:drawing": a diagram, a text box or a picture.
  TkvDocItem* Drawing(PXMLNode ADrawing, const TkvDOCXContext& Ctx);
  void ReadBorders(PXMLNode AGroup, std::map<TkvBorderType, TkvBorder*>& ABorders);
  void ReadPlacement(PXMLNode ADrawing, TkvDocItem& AItem, TkvDrawingPlacement& APlace);
  // The shape properties, body properties and text of the first "wps:spPr", "wps:bodyPr"
  // and "wps:txbx" at or below AShape into ABox.
  void ReadShapeText(PXMLNode AShape, TkvTextBox& ABox, const TkvDOCXContext& Ctx);
  // The block items of a "w:txbxContent" added to ABox.
  void ReadTextBoxContent(PXMLNode AContent, TkvTextBox& ABox, const TkvDOCXContext& Ctx);
  // Whether the item a "mc:Choice" gave can be drawn: not a picture that is a PDF page or
  // has no bytes.
  bool ChoiceDrawable(PXMLNode AChoice, const TkvDOCXContext& Ctx);
  // The "a:blip" that names a drawing's picture, through the alternatives it may be offered in.
  PXMLNode PictureBlip(PXMLNode ADrawing, const TkvDOCXContext& Ctx);
  // The fill, outline and outline geometry of a shape's properties ASpPr and style AStyle
  // into SP: no fill
  // where neither the shape nor its style gives one, the style's line where the shape
  // gives none, an ellipse or a line (with its flips) by the preset outline.
  static void DrawnShapeLook(PXMLNode ASpPr, PXMLNode AStyle, TkvShapeProperties& SP,
                             const TkvDOCXContext& Ctx);
  // The insets and paragraphs of a DrawingML text body ("a:txBody", "dsp:txBody") into
  // ABox, in the colour of the style's font reference unless a run gives its own; text the
  // body centres starts lower by half the room its lines leave in the box.
  void ReadDrawingText(PXMLNode ABody, PXMLNode AStyle, TkvTextBox& ABox,
                       const TkvDOCXContext& Ctx);
  // A shape's place in its drawing, fill and line from its shape properties ASpPr, with the
  // fill of its style AStyle (may be null) where it has none of its own.
  static std::unique_ptr<TkvShapeProperties> ShapePropertiesOf(PXMLNode ASpPr, PXMLNode AStyle,
                                                               const TkvDOCXContext& Ctx);
  // The colour of a DrawingML fill or reference: an RGB colour, or a scheme colour of the
  // theme with its luminance changes; AColor stays as it is for anything else.
  static void DrawingColor(PXMLNode AFill, const std::map<std::string, TkvRGBColor>* ATheme,
                           TkvRGBColor& AColor);
  // Registers the picture that relationship AId of the context's part names and returns
  // its resource name.
  std::string AddPictureResource(const std::string& AId, const TkvDOCXContext& Ctx);
  std::vector<std::unique_ptr<TkvBorder>>* FBorderPool;
};

}  // namespace vellumo::kvconv

// The items the export engine records for a page (text, images, JPEG streams, shapes,
// clips, paths, poly-polygons, poly-draws, end-of-figure markers, tables) and the
// settings objects they copy (image, page, table settings, text effects, frames).
//
// Ownership: every item belongs to exactly one item list (a page's or a band's); a table
// spanning pages is listed on each page it covers but owned by its first page's list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace vellumo::kvexport {

enum TkvUnitType { muPixels, muInches, muMM, muPoints, muTwips };
enum TkvHAlignment { haLeft, haRight, haCenter, haJustify };
enum TkvVAlignment { vaTop, vaCenter, vaBottom };
enum TkvShapeType {
  stLine,
  stRectangle,
  stRoundRect,
  stEllipse,
  stPolygon,
  stPolyLine,
  stArc,
  stPie,
  stChord,
  stPolyBezier
};
enum TkvPenJoinStyle { pjsNone, pjsBevel, pjsMiter, pjsRound };
enum TkvPenCapStyle { pcsNone, pcsRound, pcsSquare, pcsFlat };
enum TkvOutputImageFormat { ifBMP, ifJPEG, ifGIF, ifPNG, ifMetafile, ifCCITT3, ifCCITT4 };
enum TkvPathOperation {
  poBeginPath,
  poEndPath,
  poCloseFigure,
  poAbortPath,
  poFillPath,
  poStrokeAndFillPath,
  poStrokePath,
  poSelectClipPath
};
enum TkvTextRenderMode { trmFill, trmStroke, trmFillStroke, trmInvisible };
enum TkvTextRise { trNormal, trSuperscript, trSubscript };
enum TkvBandType { btContent, btHeader, btFooter, btWatermark, btStamp };

// Internal units per user unit at the engine's screen resolution.
double PixelsPerUnit(TkvUnitType Unit);

struct TkvPoint {
  double X = 0, Y = 0;
};
using TkvPoints = std::vector<TkvPoint>;

struct TkvRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
  bool IsZero() const { return Left == 0 && Top == 0 && Right == 0 && Bottom == 0; }
};
inline TkvRect MakeRectOfReals(double L, double T, double R, double B) {
  return TkvRect{L, T, R, B};
}

struct TkvTextEffects {
  TkvTextRenderMode TextRenderMode = trmFill;
  TkvTextRise TextRise = trNormal;
  int32_t Opacity = 100;  // percent
};

struct TkvLineArtSettings {
  int32_t Opacity = 100;  // percent
};

// Sides of a frame drawn around text boxes and framed images.
struct TkvFrame {
  bool IsLeft = true, IsTop = true, IsRight = true, IsBottom = true;
  TkvRect InternalMargin;
};

struct TkvImageSettings {
  TkvOutputImageFormat OutputImageFormat = ifJPEG;
  TPixelFormat ImagePixelFormat = pf24bit;
  uint8_t JPEGQuality = 100;
  int32_t Opacity = 100;
  int32_t SourceDPI = 96;
  bool Center = false, Stretch = false, AutoSize = false, Transparent = false;
  bool KeepAspectRatio = false, IsFrame = false;
  int32_t Inclination = 0;  // degrees
  // How the picture's stored rows are turned or mirrored to stand upright in the item's
  // rectangle (EXIF orientation 1 to 8; 1 as stored). Placement only: the image data
  // are written as they are.
  int32_t Orientation = 1;
};

// The paper sizes of the page settings; Custom has no dimensions of its own.
enum TkvPaperSize {
  Letter,
  LetterSmall,
  Tabloid,
  Ledger,
  Legal,
  Statement,
  Executive,
  A3,
  A4,
  A4Small,
  A5,
  B4,
  B5,
  Folio,
  Quarto,
  ps10X14,
  ps11X17,
  Note,
  Env10,
  Env11,
  Env12,
  Env14,
  CSheet,
  DSheet,
  ESheet,
  EnvDL,
  EnvC5,
  EnvC3,
  EnvC4,
  EnvC6,
  EnvC65,
  EnvB4,
  EnvB5,
  EnvB6,
  EnvItaly,
  EnvMonarch,
  EnvPersonal,
  FanfoldUS,
  FanfoldStdGerman,
  ISOB4,
  Custom
};
inline constexpr int kvPaperSizeCount = Custom + 1;

enum TPrinterOrientation { poPortrait, poLandscape };

// The portrait width and height of a paper size in inches, as the table lists them (a few
// entries, such as Ledger, are wider than high and are used as they stand); false for
// Custom or a value outside the table.
bool PaperSizeInches(TkvPaperSize Size, double& Width, double& Height);

// Page size and margins. The engine's own object stores internal units and shows user
// units through Factor; a page item's copy has Factor 1.
struct TkvPageSettings {
  double Width = 816, Height = 1056;  // internal units (8.5 x 11 inches at 96 per inch)
  double LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
  double HeaderHeight = 0, FooterHeight = 0;
  TkvPaperSize PaperSize = Letter;
  TPrinterOrientation Orientation = poPortrait;
  int32_t BinNumber = 0;  // paper tray, kept for the caller

  // Takes the table's dimensions (swapped in landscape); Custom keeps the current ones.
  void SetPaperSize(TkvPaperSize Size);
  // Exchanges width and height when the orientation changes.
  void SetOrientation(TPrinterOrientation Value);
};

struct TkvTableSettings {
  double ColumnWidth = 96, RowHeight = 24;
  bool ShowTitle = false;
  double TitleHeight = 24;
  TkvRect InternalMargin{2, 2, 2, 2};
  bool AutoAdjustColumnWidth = false;
};

struct TkvColumn {
  double Width = 96;
  TkvHAlignment Alignment = haLeft;
  std::u16string Title;
};

enum TkvItemKind {
  ikText,
  ikImage,
  ikImageStream,
  ikShape,
  ikPolyShape,
  ikClip,
  ikPath,
  ikPolyPolygon,
  ikEOF,
  ikPolyDraw,
  ikTable,
  ikTextBox,
  ikParagraph,
  ikPictureForm
};

class TkvDocumentItem {
 public:
  explicit TkvDocumentItem(TkvItemKind Kind) : FKind(Kind) {}
  virtual ~TkvDocumentItem() = default;
  TkvItemKind Kind() const { return FKind; }

 private:
  TkvItemKind FKind;
};
using TkvItemList = std::vector<std::unique_ptr<TkvDocumentItem>>;

class TkvTextItem : public TkvDocumentItem {
 public:
  TkvTextItem() : TkvDocumentItem(ikText) {}
  explicit TkvTextItem(TkvItemKind Kind) : TkvDocumentItem(Kind) {}
  double X = 0, Y = 0;
  std::vector<std::u16string> Lines;
  TFont Font;
  TBrush Brush;  // background of the text; bsClear draws none
  TkvTextEffects TextEffects;
  int32_t RotationAngle = 0;  // degrees
  TkvHAlignment Alignment = haLeft;
  bool RightToLeft = false;
  bool IsFromMetafile = false;
  bool IsWideString = false;
  double WidthOfTheText = 0;
  // The size the text is drawn at over the size of Font, whose height is whole pixels: a
  // metafile font whose height maps to a fraction of a pixel keeps its exact size.
  double FontScale = 1;
  // Glyph width over glyph height: a metafile mapped with unequal x and y scales stretches
  // or squeezes its text across.
  double HorizontalScale = 1;
  // The text is drawn mirrored: glyphs flipped across the base line, which keeps the
  // rotation's direction (a world transform of negative determinant).
  bool Mirrored = false;
  std::vector<double> CharSpaceArray;  // per-character advances recorded by a metafile
  bool IsClipRect = false;
  TkvRect ClipRect;
};

// A framed box of wrapped, aligned lines (Lines holds them).
class TkvTextBoxItem : public TkvTextItem {
 public:
  TkvTextBoxItem() : TkvTextItem(ikTextBox) {}
  double BoxWidth = 0, BoxHeight = 0;
  TkvFrame Frame;
  TkvHAlignment HAlign = haLeft;
  TkvVAlignment VAlign = vaTop;
  TPen Pen;
};

// Paragraph formatting: lengths in internal units; LineSpacing a factor of the line height.
struct TkvTextFormatting {
  double BeforeSpace = 0, LeftIndent = 0, RightIndent = 0, FirstLineIndent = 0;
  double LineSpacing = 1.0;
  TkvHAlignment Alignment = haLeft;
};

// One run of a paragraph: its own font, brush and effects, and its wrapped lines.
struct TkvParaRun {
  TFont Font;
  TBrush Brush;
  TkvTextEffects TextEffects;
  double X = 0, Y = 0;
  std::vector<std::u16string> Lines;
};

class TkvParagraphItem : public TkvDocumentItem {
 public:
  TkvParagraphItem() : TkvDocumentItem(ikParagraph) { Runs.emplace_back(); }
  double X = 0, Width = 0, Height = 0;
  TkvTextFormatting Settings;
  bool IsSuperScript = false, IsSubScript = false;
  std::vector<TkvParaRun> Runs;
};

// The border drawn along the margins of every page.
struct TkvBorder {
  bool DrawLeft = false, DrawRight = false, DrawTop = false, DrawBottom = false;
  int32_t Width = 1;
  TColor Color = clBlack;
  TPenStyle Style = psSolid;
};

class TkvImageItem : public TkvDocumentItem {
 public:
  TkvImageItem() : TkvDocumentItem(ikImage) {}
  explicit TkvImageItem(TkvItemKind Kind) : TkvDocumentItem(Kind) {}
  double X = 0, Y = 0, Width = 0, Height = 0;
  int32_t IndexNo = -1;
  TkvRect DisplayRect;
  TkvImageSettings Settings;
  TPen Pen;
  TBrush Brush;
  TkvFrame Frame;
  bool IsFromMetafile = false;
};

// JPEG data passed through to the writer untouched.
class TkvImageStream : public TkvImageItem {
 public:
  TkvImageStream() : TkvImageItem(ikImageStream) {}
  std::vector<uint8_t> Stream;
  int32_t ImageWidth = 0, ImageHeight = 0;
};

class TkvShapeItem : public TkvDocumentItem {
 public:
  TkvShapeItem() : TkvDocumentItem(ikShape) {}
  TkvShapeType ShapeType = stLine;
  TkvPoints Points;
  TPen Pen;
  // The pen's width in internal units when it is finer than one unit (a geometric pen of a
  // played metafile); 0 when the pen's own width holds.
  double FinePenWidth = 0;
  TBrush Brush;  // bsClear for shapes that are not filled
  TkvPenJoinStyle PenJoinStyle = pjsNone;
  TkvPenCapStyle PenCapStyle = pcsNone;
  TkvLineArtSettings LineArtSettings;
};

class TkvPolyShapeItem : public TkvDocumentItem {
 public:
  TkvPolyShapeItem() : TkvDocumentItem(ikPolyShape) {}
  std::vector<std::unique_ptr<TkvShapeItem>> Shapes;
  bool FillAlternate = true;
};

class TkvClipItem : public TkvDocumentItem {
 public:
  TkvClipItem() : TkvDocumentItem(ikClip) {}
  std::vector<TkvRect> Rects;
  // Outlines the rectangles' union is further limited to (a clip of its own, an inserted one
  // or a restoring one has none): the clip is what lies inside them all, each filled by its
  // rule.
  struct TPath {
    std::vector<TkvPoints> Polygons;
    bool EvenOdd = false;
  };
  std::vector<TPath> Paths;
  bool Restore = false, FromInsert = false;
  // A clip of its own around a few items (the tiles of a pattern fill): it is laid inside
  // the clips in force, and its restoring item closes it alone, so the tiles stay within
  // the clips the drawing had set as well as within their own rectangle.
  bool Own = false;
  int32_t Mode = 1;  // region combine mode: 1 intersect, 5 copy
};

class TkvPathItem : public TkvDocumentItem {
 public:
  TkvPathItem() : TkvDocumentItem(ikPath) {}
  TkvPathOperation PathOperation = poBeginPath;
  TPen Pen;
  double FinePenWidth = 0;  // as for TkvShapeItem
  TBrush Brush;
  bool FillAlternate = true;
  int32_t Mode = 0;
};

class TkvPolyPolygonItem : public TkvDocumentItem {
 public:
  TkvPolyPolygonItem() : TkvDocumentItem(ikPolyPolygon) {}
  std::vector<uint32_t> Counts;  // total point count first, then each polygon's count
  TkvPoints Points;
  TPen Pen;
  double FinePenWidth = 0;  // as for TkvShapeItem
  TBrush Brush;
  bool FillAlternate = true;
  TkvLineArtSettings LineArtSettings;
};

class TkvPolyDrawItem : public TkvDocumentItem {
 public:
  TkvPolyDrawItem() : TkvDocumentItem(ikPolyDraw) {}
  TkvPoints Points;
  std::vector<uint8_t> Types;  // 2 line-to, 3 line-to closing, 4 Bezier-to, 5 closing, 6 move-to
  TPen Pen;
  double FinePenWidth = 0;  // as for TkvShapeItem
  TBrush Brush;
};

class TkvEOFItem : public TkvDocumentItem {
 public:
  TkvEOFItem() : TkvDocumentItem(ikEOF) {}
  bool Status = false;
};

// A picture converted once into items of its own (the engine's picture form Form) and
// placed again: Place (internal units) is where this drawing's frame lies; the form's
// items were made for the frame of its first drawing, of the same size.
class TkvPictureFormItem : public TkvDocumentItem {
 public:
  TkvPictureFormItem() : TkvDocumentItem(ikPictureForm) {}
  int32_t Form = -1;
  TkvRect Place;
  // A turned drawing: the form placed at Place, then mapped by Turn (internal units to
  // internal units: X' = Turn[0] X + Turn[2] Y + Turn[4], Y' = Turn[1] X + Turn[3] Y + Turn[5]).
  bool Turned = false;
  double Turn[6] = {1, 0, 0, 1, 0, 0};
};

// A table: its columns, row heights and cell items, shared by the items of the pages
// it covers; each page's item renders its own slice of rows.
struct TkvTableData {
  double X = 0, Y = 0;
  std::vector<TkvColumn> Columns;
  std::vector<double> RowHeights;
  std::vector<TkvItemList> Rows;  // cell items (text) per row
  TkvTableSettings Settings;
  TFont Font;
  TPen Pen;
  TBrush Brush;
  double MaxWidth = 0, MaxHeight = 0;
  // The title row's height: the settings' TitleHeight, or more where a wrapped title needs it.
  double TitleRowHeight = 0;
  std::vector<int32_t> RowsOnPage;  // rows on each page the table covers
};

class TkvTableItem : public TkvDocumentItem {
 public:
  TkvTableItem() : TkvDocumentItem(ikTable) {}
  std::shared_ptr<TkvTableData> Data;
  int32_t Slice = 0;     // which entry of RowsOnPage this page shows
  double TopOnPage = 0;  // where the slice starts on its page
};

}  // namespace vellumo::kvexport

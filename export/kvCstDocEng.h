// TkvCustomDocumentEngine: the base of the export engine. A caller opens a document
// (BeginDoc), draws through the engine's operations or on the page's metafile Canvas,
// moves on with NewPage and closes with EndDoc. Every call is recorded as an item of the
// current page or of a band (header, footer, watermark, stamp); pages are rendered item
// by item through the protected Render operations, which a writer overrides.
//
// Coordinates: callers pass user units (MeasurementUnit); the engine keeps internal
// units, pixels at 96 per inch. Pixel input of another resolution (InputXRes, InputYRes)
// is rescaled. Writers are told their configuration through Capabilities, so that a
// second writer built on this base can choose what it renders itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/kvEngineItems.h"
#include "export/kvGraphic.h"
#include "export/kvRecordPictures.h"
#include "export/kvRichTextSource.h"
#include "export/kvUtils3.h"
#include "platform/metafile/EmfPlusPlayer.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/Classes.h"

namespace vellumo::kvexport {

class EInvalidPageNumber : public Exception {
 public:
  EInvalidPageNumber() : Exception("Invalid Page Number") {}
};
class EInvalidEngineState : public Exception {
 public:
  EInvalidEngineState() : Exception("Not a valid Engine State identifier") {}
};
class EUnsupportedGraphics : public Exception {
 public:
  EUnsupportedGraphics() : Exception("Unknown Graphics format") {}
};
class EFileCreateError : public Exception {
 public:
  EFileCreateError()
      : Exception(
            "File could not be created!\r\n\r\nPossible cause: It could be in use by some other "
            "application") {}
};

enum TkvEngineStatus { esNone, esStarted, esFinished, esCancelled, esError };
enum TkvReferencePoint { rpPage, rpMargin, rpBand };
enum TkvItemsToRenderKind { irText = 1, irImage = 2, irShape = 4 };
enum TkvCapabilityKind {
  ckText = 1 << 0,
  ckImage = 1 << 1,
  ckShape = 1 << 2,
  ckHeader = 1 << 3,
  ckFooter = 1 << 4,
  ckWatermark = 1 << 5,
  ckStamp = 1 << 6,
  ckImageStretch = 1 << 7,
  ckImageFrame = 1 << 8,
  ckInputRes = 1 << 9,
  ckImageReusable = 1 << 10,
  // The writer places a picture converted once again wherever it is drawn (picture forms).
  ckPictureForms = 1 << 11
};

struct TkvPreferences {
  bool ProcessAfterEachPage = false;
  bool OutputToUserStream = false;
  bool OpenAfterCreate = true;
  bool CalculateVariables = true;
  bool UseImagesAsResources = true;
  bool ActiveHyperLinks = false;
  // BeginDoc shows the setup dialog first (SetupDialog, else the writer's own one).
  bool ShowSetupDialog = true;
};

// The modal results a setup dialog answers BeginDoc with.
enum TkvModalResult { mrOk = 1, mrCancel = 2 };

// How metafile playback reads a few records; the defaults are this engine's. A second
// engine built on this one sets its own.
struct TkvMetafileOptions {
  // A pen created with width 0 (the device's thinnest line) keeps width 0, written as the
  // thinnest line a PDF can hold; off, it is one pixel wide.
  bool KeepZeroPenWidth = false;
  // FILLRGN naming a brush the object table does not hold fills with the brush of the object
  // created last; off, the record is skipped.
  bool FillRgnWithLastCreated = false;
  // Straight quotation marks of wide text replace the typographic ones.
  bool NormalizeQuotes = true;
};

struct TkvDocInfo {
  std::u16string Creator, Title, Keywords, Author, Subject;
};

// The digest of one image resource and what the writer learnt about it.
struct TkvHashValue {
  std::array<uint8_t, 16> HashValue{};
  std::string FObjectnumber;
  bool FEqual = false;
  bool FFirstTime = false;
};

// A snapshot of the drawing attributes and settings (SaveEngineState).
struct TkvEngineState {
  TFont Font;
  TPen Pen;
  TBrush Brush;
  TkvImageSettings ImageSettings;
  TkvTextFormatting TextFormatting;
  TkvTableSettings TableSettings;
  TkvPageSettings Page;  // internal units
  TkvTextEffects TextEffects;
};

struct TkvPageItem {
  TkvPageSettings Settings;  // internal units
  TkvItemList Items;
  TkvItemList TextItems;
  double CurrentOffsetY = 0;
  bool Rendered = false;
};

class TkvMetafileProcessor;
class TkvDocSettings;

// The reading direction the text operations give their text (TextOut and table cells):
// right-to-left text is placed with its end at the point given.
enum TkvBiDiMode { bdLeftToRight, bdRightToLeft };

class TkvCustomDocumentEngine {
 public:
  TkvCustomDocumentEngine();
  virtual ~TkvCustomDocumentEngine();
  TkvCustomDocumentEngine(const TkvCustomDocumentEngine&) = delete;
  TkvCustomDocumentEngine& operator=(const TkvCustomDocumentEngine&) = delete;

  // Document life cycle.
  virtual void BeginDoc();
  virtual void EndDoc();
  virtual void NewPage();
  // Makes an earlier page current again, so that later drawing goes onto it (NewPage still
  // adds a page at the end). Does nothing with ProcessAfterEachPage; a number outside the
  // document is reported as EInvalidPageNumber.
  void SetWorkingPage(int32_t PageNo);
  bool IsDocumentStarted() const { return FIsDocumentStarted; }
  TkvEngineStatus EngineStatus() const { return FEngineStatus; }
  int32_t CurrentPage() const { return FCurrentPage; }
  int32_t PageCount() const { return FPageCount; }

  // Settings.
  // Registers the engine with shared settings (which give it their values at once and their
  // later changes), leaving the earlier ones; nullptr leaves them only. The settings must
  // outlive the registration; either side going away ends it.
  void SetSettings(TkvDocSettings* Settings);
  TkvDocSettings* Settings() const { return FSettings; }
  void SetMeasurementUnit(TkvUnitType Unit);
  TkvUnitType MeasurementUnit() const { return FMeasurementUnit; }
  // The page size and margins in user units, copied by the next NewPage.
  // A size of its own makes the paper size Custom.
  void SetPageSize(double Width, double Height);
  // A size of the paper table (Custom keeps the current size) and the orientation, for the
  // pages begun after the call.
  void SetPaperSize(TkvPaperSize Size) { FPage.SetPaperSize(Size); }
  TkvPaperSize PaperSize() const { return FPage.PaperSize; }
  void SetOrientation(TPrinterOrientation Value) { FPage.SetOrientation(Value); }
  TPrinterOrientation Orientation() const { return FPage.Orientation; }
  void SetBinNumber(int32_t Value) { FPage.BinNumber = Value; }
  int32_t BinNumber() const { return FPage.BinNumber; }
  void SetPageMargins(double Left, double Top, double Right, double Bottom);
  void SetHeaderFooterHeights(double Header, double Footer);
  double PageWidth() const { return FPage.Width / FNativeConversionFactor; }
  double PageHeight() const { return FPage.Height / FNativeConversionFactor; }
  // The page settings of the next page, in user units.
  TkvPageSettings PageSettings() const;
  void SetReferencePoint(TkvReferencePoint V);
  int32_t InputXRes = EngineScreenDPI, InputYRes = EngineScreenDPI;
  uint32_t ItemsToRender = irText | irImage | irShape;
  std::string PagesToRender;
  bool AutoPaginate = true;
  bool AbortCreation = false;
  TkvPreferences Preferences;
  TkvMetafileOptions MetafileOptions;
  TkvDocInfo DocInfo;
  TkvImageSettings ImageSettings;
  TkvTextEffects TextEffects;
  TkvLineArtSettings LineArtSettings;
  TkvFrame Frame;
  TkvTableSettings TableSettings;
  TkvTextFormatting TextFormatting;  // lengths in internal units
  TkvBorder PageBorder;
  TFont Font;
  TPen Pen;
  TBrush Brush;
  TColor BackgroundColor = clWhite;
  TkvBiDiMode BiDiMode = bdLeftToRight;
  std::string FileName;  // without the writer's extension
  TStream* UserStream = nullptr;
  uint32_t Capabilities() const { return FCapabilities; }

  // Events.
  std::function<void(const std::string&)> OnErrorMessage;
  std::function<void(const std::string&)> OnOpenFile;  // OpenAfterCreate asks this to open the file
  std::function<void(const std::string& Name, std::u16string& Value)> OnCalcVariables;
  // Called for every table cell as it is drawn (Row -1 for the title row) with copies of the
  // table's pen, brush and font, a frame with all sides on and the column's alignment; what
  // the handler leaves in them draws the cell.
  std::function<void(TkvCustomDocumentEngine& Sender, int32_t Row, int32_t Column, TPen& Pen,
                     TBrush& Brush, TFont& Font, TkvFrame& Frame, TkvHAlignment& Align)>
      OnCellDraw;
  // Fired when a document has been ended and its output written.
  std::function<void()> OnAfterEndDoc;
  // The setup dialog BeginDoc shows when Preferences.ShowSetupDialog is on: it is given the
  // engine, may change its settings, and answers mrOk or mrCancel (mrCancel leaves the
  // document unstarted, EngineStatus esCancelled). Unset: the writer's own dialog, if any.
  std::function<int(TkvCustomDocumentEngine&)> SetupDialog;

  // Text.
  virtual void TextOut(double X, double Y, const std::u16string& Text);
  // With WrapAtMargin the text is wrapped at the band's right edge, one item per line; the
  // first line starts at X, the others at the band's left edge.
  virtual void TextOut(double X, double Y, const std::u16string& Text, bool WrapAtMargin);
  // One item per character, advancing along the text's rotated vertical.
  virtual void TextOutV(double X, double Y, const std::u16string& Text, bool TopDown);
  // Runs of text switching bold, italic, underline and strike-out with <B>, <I>, <U>, <S>
  // and their end tags; "//" writes a slash, "/<" and "/>" write the brackets.
  virtual void HTMLTextOut(double X, double Y, const std::u16string& HTMLText);
  // One text item cut to Rect when it is rendered.
  virtual void TextRect(const TkvRect& Rect, double X, double Y, const std::u16string& Text);
  // A framed box of wrapped lines aligned inside it; cut at the band's right and bottom.
  virtual void TextBox(const TkvRect& Rect, const std::u16string& Text, TkvHAlignment HAlignment,
                       TkvVAlignment VAlignment);
  // Paragraphs: BeginPara, then TextOut(Text) for each run (returning the height left in
  // the band, or a negative value when the band is full), then EndPara.
  virtual void BeginPara();
  virtual double TextOut(const std::u16string& Text);
  virtual void EndPara();
  void SetTextRotation(int32_t Angle);
  int32_t TextRotationAngle() const { return FTextRotationAngle; }
  void SetTextAlignment(TkvHAlignment A) { FTextAlignment = A; }
  double TextWidth(const std::u16string& Text);
  double TextHeight(const std::u16string& Text);
  // Rich text: the range StartPos..EndPos (-1: to the end) of Source drawn into the
  // rectangle (user units, no band offset) of the page canvas and carried on in the same
  // rectangle of new pages until the whole range is drawn; every page's rectangle is filled
  // with BackgroundColor first unless that is white. Nothing outside a started document or
  // into an empty rectangle.
  void DrawRichText(TkvRichTextSource& Source, double ALeft, double ATop, double ARight,
                    double ABottom, int32_t StartPos, int32_t EndPos, TColor BackgroundColor);
  // The same for a rich-text file or stream (the stream read from its start), loaded into a
  // source of the registered factory (kvRichTextSource.h). A file that cannot be opened or
  // read, or no registered factory, raises its exception; nothing is drawn then.
  void ExportRichText(const std::string& FilePath, double ALeft, double ATop, double ARight,
                      double ABottom, int32_t StartPos, int32_t EndPos, TColor BackgroundColor);
  void ExportRichText(TStream& FileStream, double ALeft, double ATop, double ARight,
                      double ABottom, int32_t StartPos, int32_t EndPos, TColor BackgroundColor);
  // Word wrap of Text into Lines: the first line has FirstWidth, later ones Width (screen
  // pixels, measured in Font); returns the whole number nearest to Width.
  int32_t WrapText(const std::u16string& Text, std::vector<std::u16string>& Lines, double Width,
                   double FirstWidth, bool SingleLine, const TFont& Font);
  // The extent of Text in Font in screen pixels; an empty text measures as a blank 1 wide.
  TTextSize MeasureText(const std::u16string& Text, const TFont& Font) const;

  // Engine states: snapshots of font, pen, brush, image, text, table and page settings.
  // RestoreEngineState(-1) restores the last one saved.
  virtual int32_t SaveEngineState();
  virtual void RestoreEngineState(int32_t Index);
  virtual void ClearEngineStates();

  // Images.
  void DrawImage(double X, double Y, const TkvGraphicPtr& Graphic);
  void DrawImage(const TkvRect& ImageRect, const TkvGraphicPtr& Graphic);
  void DrawImage(const TkvRect& ImageRect, int32_t Index);
  void DrawJPEGDirect(const TkvRect& ARect, int32_t PixelWidth, int32_t PixelHeight,
                      const std::vector<uint8_t>& Data);
  // The same, taking the bytes over without a copy.
  void DrawJPEGDirect(const TkvRect& ARect, int32_t PixelWidth, int32_t PixelHeight,
                      std::vector<uint8_t>&& Data);
  // A picture kept in its own coding: JPEG bytes are passed to the writer as they are,
  // never decoded and coded again; any other picture is stored as DrawImage stores it. The
  // rectangle (user units) carries no band offset and is not tested against the band.
  void DrawJPEGDirect(const TkvRect& ImageRect, const TkvGraphicPtr& Graphic);
  int32_t AddImageAsResource(const TkvGraphicPtr& Graphic) { return AddImage(Graphic, true); }
  // A picture shown through a mask: two image items at the same place, the source picture
  // (copy mode SRCINVERT) and then a two-colour copy of the mask (copy mode SRCAND), which
  // a writer turns into one picture transparent where the mask is white. The rectangle form
  // fits the source into ImageRect (user units, in the current band) as DrawImage does
  // without AutoSize; the X, Y form places both at (X, Y) in internal units at their own
  // pixel sizes. Both streams are read from their start; data that are no picture raise
  // EInvalidGraphic and record nothing. Outside a document nothing is recorded.
  void EncodeImagewithImageMask(const TkvRect& ImageRect, TStream& SourceImage, TStream& MaskImage);
  void EncodeImagewithImageMask(int32_t X, int32_t Y, TStream& SourceImage, TStream& MaskImage);
  int32_t AddImage(const TkvGraphicPtr& Graphic, bool AsResource);

  // Shapes.
  void Line(double X1, double Y1, double X2, double Y2);
  void Rectangle(double X1, double Y1, double X2, double Y2, bool IsFill);
  void RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3, bool IsFill);
  void Ellipse(double X1, double Y1, double X2, double Y2, bool IsFill);
  void Polygon(const TkvPoints& Points, bool IsFill);
  void PolyLine(const TkvPoints& Points);
  void Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4);
  void Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
           bool IsFill);
  void Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
             bool IsFill);
  void PolyBezier(const TkvPoints& Points);

  // Tables: BeginTable returns the column list the caller may adjust.
  std::vector<TkvColumn>* BeginTable(double X, double Y, int32_t NoColumns);
  double NewRow(double Height);
  double NewRow();
  void TextOut(int32_t ColumnNo, const std::u16string& Text);
  // A picture in a cell of the current row: the graphic's own size with
  // ImageSettings.AutoSize, else Width x Height (user units); the row grows to hold it.
  void DrawImage(int32_t ColumnNo, double Width, double Height, const TkvGraphicPtr& Graphic);
  void EndTable();

  // Metafiles.
  void PlayMetafile(const TMetafile& Metafile);
  void PlayMetafile(double X, double Y, const TMetafile& Metafile);
  // The page's drawing surface: what is drawn on it is played into items when the page ends.
  TCanvas& Canvas();
  // For a caller that builds a page's items itself as the metafile processor builds them
  // from records (skipping the recording): where a metafile played at (0, 0) has its
  // origin (internal units), and the item's addition to the current page or band (nothing
  // outside a document).
  TkvPoint MetafileOrigin() const { return {ToNativeX(0) + FBandRect.Left, ToNativeY(0) + FBandRect.Top}; }
  void AddDrawnItem(std::unique_ptr<TkvDocumentItem> Item) {
    if (FIsDocumentStarted) AddItem(std::move(Item));
  }
  // Where a rectangle of a metafile played at (0, 0) lies, in internal units.
  TkvRect MetafilePlace(const TRect& R) const;
  // The part of the plane (internal units) that what is being drawn can show in: the
  // page with twice its longer side to spare on every side, and, while a picture form
  // is open, the form's frame with its own width and height to spare (a form is placed
  // again moved and scaled by up to a half octave). Work done per device pixel, such as a
  // clip's pixel rows, need not reach further.
  TkvRect VisibleArea() const;
  // Whether a point (internal units) lies in the band being recorded: texts and pictures
  // starting outside it are not recorded.
  bool InBand(double X, double Y) const { return IsInBand(X, Y); }

  // Pictures converted once and placed again, for a writer that can (ckPictureForms): a
  // picture drawn many times (a header's on every page) is played into items once, and
  // every drawing places those items again. The caller looks a picture up by its key (its
  // bytes and the size it is drawn at); found, PlacePictureForm places the form with its
  // frame at Place (internal units). Else BeginPictureForm opens a new form whose frame lies
  // at Place: the items added until EndPictureForm (the picture played into the engine) are
  // its content, and EndPictureForm keeps it under the key (while the keys' room lasts) and
  // places it there. Begin answers -1 where no form is made (outside a document, a form
  // already open, a writer without forms); the caller then draws as without forms.
  // A form placed at a frame of another size is scaled to it (see PictureFormScales). A
  // drawing turned on the page places the upright form, then maps it by Turn (internal
  // units, as TkvPictureFormItem::Turn; null for none).
  int32_t FindPictureForm(const TkvRecordPictures::TKey& Key) const;
  int32_t BeginPictureForm(const TkvRect& Place, bool Unbounded = false);
  void EndPictureForm(const TkvRecordPictures::TKey& Key, const double* Turn = nullptr);
  void PlacePictureForm(int32_t Form, const TkvRect& Place, const double* Turn = nullptr);
  // Keeps a made form under a further key as well (while the keys' room lasts).
  void KeepPictureForm(const TkvRecordPictures::TKey& Key, int32_t Form);
  // Whether a made form's items are plain vector content that shows the same, within a
  // pixel, when the form is drawn scaled: filled and stroked outlines with solid or no
  // brushes and solid pens, text, and clips. Pictures (rasterised pieces), hatches,
  // patterns and dashes are laid out in device pixels at the size the form was made for.
  bool PictureFormScales(int32_t Form);
  int32_t PictureFormCount() const { return static_cast<int32_t>(FPictureForms.size()); }

  // Bands.
  void BeginHeader() { BeginBand(btHeader); }
  void EndHeader() { EndBand(); }
  void BeginFooter() { BeginBand(btFooter); }
  void EndFooter() { EndBand(); }
  void BeginWaterMark() { BeginBand(btWatermark); }
  void EndWaterMark() { EndBand(); }
  void BeginStamp() { BeginBand(btStamp); }
  void EndStamp() { EndBand(); }
  void ClearHeader() { ClearBand(btHeader); }
  void ClearFooter() { ClearBand(btFooter); }
  void ClearWaterMark() { ClearBand(btWatermark); }
  void ClearStamp() { ClearBand(btStamp); }
  void ClearBand(TkvBandType Band);

  // Placeholders "<%Pg#%>", "<%PgCnt%>" (page number and count, only WithPageNumbers),
  // "<%ShortDate%>", "<%ShortTime%>", "<%LongDate%>", "<%LongTime%>", "<%Author%>",
  // "<%Creator%>", "<%Subject%>", "<%Title%>" (any case), others through OnCalcVariables.
  std::u16string ReplacePlaceholders(const std::u16string& Text, bool WithPageNumbers);

  // Image resources (valid while a document is open).
  TkvGraphic* GetImageResource(int32_t Index) const;
  // For writers that put out raster pictures: the bitmap as a JPEG of that quality (a
  // bitmap one pixel high is coded two pixels high) or as a GIF (256 colours at most).
  static std::unique_ptr<TMemoryStream> EncodeBitmap(TBitmap& Bitmap, bool AsJPEG,
                                                     int32_t Quality);
  // The picture of an image item as a bitmap of the item's pixel format: filled with the
  // item's brush, the resource drawn as the item's settings place it (cut to the item's
  // frame, centred, stretched or sized to the item); null when the resource is gone.
  // Transparent settings draw with the source-and copy mode over the brush colour.
  std::unique_ptr<TBitmap> PrepareImageBitmap(TkvImageItem& Item);
  // Whether the item shows only a part of its picture, at the picture's own scale: neither
  // sized nor fitted to the item, and larger than its rectangle in width or height, it is
  // cut to the item's frame or centred in it (PrepareImageBitmap gives the part shown).
  bool ShowsPartOfPicture(const TkvImageItem& Item);
  // Logical-order text in display order for right-to-left scripts: runs of Hebrew and
  // Arabic letters are reversed and put right to left, numbers keep their digit order,
  // and brackets inside right-to-left text are mirrored.
  virtual std::u16string ReorderBidiText(const std::u16string& Text);
  int32_t ImageResourceCount() const { return static_cast<int32_t>(FImageResourceList.size()); }

 protected:
  friend class TkvMetafileProcessor;
  friend class TkvPlusItemGraphics;
  friend class TkvDocSettings;

  // Writer hooks.
  virtual void BeginDocumentOutput() {}
  virtual void EndDocumentOutput() {}
  virtual void BeginPageOutput() {}
  virtual void EndPageOutput() {}
  virtual void RenderTextItem(TkvTextItem&) {}
  virtual void RenderImageItem(TkvImageItem&) {}
  // A source picture and the mask drawn over it (EncodeImagewithImageMask). This base, and a
  // writer that cannot mask, shows the source alone.
  virtual void RenderMaskedImageItem(TkvImageItem& Source, TkvImageItem& /*Mask*/) {
    RenderImageItem(Source);
  }
  // The setup dialog of the writer, shown by BeginDoc when no SetupDialog is set; mrOk or
  // mrCancel. This base has none.
  virtual int ShowDefaultSetupDialog() { return mrOk; }
  virtual void RenderImageStreamItem(TkvImageStream&) {}
  virtual void RenderClipItem(TkvClipItem&) {}
  virtual void RenderPathItem(TkvPathItem&) {}
  virtual void RenderPolyPolygonItem(TkvPolyPolygonItem& Item);
  virtual void RenderEOFItem(TkvEOFItem&) {}
  virtual void RenderPolyDrawItem(TkvPolyDrawItem&) {}
  // The shape renderers. This base draws each shape into a transparent bitmap as large as
  // the shape (with room for its pen) and hands it to RenderBitmapAt; a writer that draws
  // vector shapes overrides them. Coordinates are internal units.
  virtual void RenderLine(const TPen& Pen, double X1, double Y1, double X2, double Y2);
  virtual void RenderRectangle(const TPen& Pen, const TBrush& Brush, double X1, double Y1,
                               double X2, double Y2);
  virtual void RenderRoundRect(const TPen& Pen, const TBrush& Brush, double X1, double Y1,
                               double X2, double Y2, double X3, double Y3);
  virtual void RenderEllipse(const TPen& Pen, const TBrush& Brush, double X1, double Y1, double X2,
                             double Y2);
  virtual void RenderPolygon(const TkvPoints& Points, const TBrush& Brush, const TPen& Pen,
                             bool Closed);
  virtual void RenderPolyShape(TkvPolyShapeItem& Item, bool Closed);
  virtual void RenderArc(const TPen& Pen, double X1, double Y1, double X2, double Y2, double X3,
                         double Y3, double X4, double Y4);
  virtual void RenderPie(const TPen& Pen, const TBrush& Brush, double X1, double Y1, double X2,
                         double Y2, double X3, double Y3, double X4, double Y4);
  virtual void RenderChord(const TPen& Pen, const TBrush& Brush, double X1, double Y1, double X2,
                           double Y2, double X3, double Y3, double X4, double Y4);
  virtual void RenderPolyBezier(const TkvPoints& Points, const TPen& Pen);
  // Receives the shapes this base rasterises: a 32-bit bitmap with straight alpha
  // (transparent where nothing was drawn) whose top-left corner lies at (X, Y) in internal
  // units. This base does nothing with it.
  virtual void RenderBitmapAt(TBitmap& /*Bitmap*/, double /*X*/, double /*Y*/) {}
  virtual void RenderTableItem(TkvTableItem& Item);
  // A placed picture form. This base renders the form's items where the form was first
  // drawn (they were made for that place) and leaves other places empty; a writer that
  // claims ckPictureForms places the form's content at every drawing, scaled from the
  // form's frame to the drawing's.
  virtual void RenderPictureFormItem(TkvPictureFormItem& Item);
  // A picture form's items, and its frame's place at its first drawing (internal units).
  struct TkvPictureForm {
    TkvItemList Items;
    TkvRect Place;
    // A form for turned drawings: what it draws beyond its frame shows, as a picture
    // played turned onto the page shows it, within Reach (the area that could show
    // when it was made, see VisibleArea). Else the form is cut at its frame.
    bool Unbounded = false;
    TkvRect Reach;
  };
  TkvPictureForm* PictureForm(int32_t Index) {
    return Index >= 0 && Index < PictureFormCount() ? FPictureForms[size_t(Index)].get() : nullptr;
  }
  void RenderItems(TkvItemList& Items);
  virtual void RenderTextBoxItem(TkvTextBoxItem& Item);
  virtual void RenderParagraphItem(TkvParagraphItem& Item);
  virtual void RenderPageBorder();
  // Emits the lines of Item inside a box through RenderTextItem.
  void DrawTextLines(TkvTextItem& Item, TkvHAlignment HAlign, const TkvRect& Margins,
                     double BoxHeight, double BoxWidth, TkvVAlignment VAlign);
  // The line a writer draws for a text item: placeholders replaced and, for an item with a
  // clip rectangle, cut to it (X may move to the rectangle's left edge: X is set in Item
  // and the caller puts SavedX back when done).
  std::u16string PrepareTextLine(TkvTextItem& Item, double& SavedX);

  // Creates the output file; raises EFileCreateError on failure.
  std::unique_ptr<TStream> CreateOutputFile(const std::string& Name);

  double ToNativeX(double X) const;
  double ToNativeY(double Y) const;
  TkvRect ToNativeRect(const TkvRect& R) const;
  void SetBandType(TkvBandType Band);
  const TkvPageItem* PageItem(int32_t PageNo) const;
  void AddItem(std::unique_ptr<TkvDocumentItem> Item);
  void CreateImageItem(TkvRect Rect, int32_t Index);
  int32_t AddGraphicResource(const TkvGraphicPtr& Graphic);
  // The raster fallback: a transparent bitmap covering Points (and Pen's width) on which
  // Draw paints with the pen and, when given, the brush; Draw receives Points and then
  // Directions (points that only give a direction, such as an arc's radials) moved so that
  // the bitmap's top-left corner is the origin. Handed to RenderBitmapAt.
  void RasterShape(const TkvPoints& Points, const TPen& Pen, const TBrush* Brush,
                   const std::function<void(TCanvas& Canvas, const std::vector<TPoint>& P)>& Draw,
                   const TkvPoints& Directions = {});
  // Appends Graphic as a resource of its own, never shared with an identical picture.
  int32_t AppendGraphicResource(const TkvGraphicPtr& Graphic);
  // The resource of a picture drawn again exactly as resource Index was: Index itself
  // where identical pictures are shared; otherwise (every drawing a resource of its own) a
  // new resource holding the same picture, marked DrawnAgain, nothing decoded or copied.
  // -1 when Index is no resource or its picture can no longer be written
  // (CanWriteAgain).
  int32_t DrawAgain(int32_t Index);
  // Whether a picture already handed to the writer can still be written for another
  // drawing: this base, while its pixels are held.
  virtual bool CanWriteAgain(const TkvGraphic& Graphic) const { return !Graphic.Released(); }
  // The pictures of metafile blits by their record's bytes (FRecordPictures): the resource
  // for a record drawn before, drawn again (DrawAgain), or -1; and the note that a record
  // became resource Index. A picture kept for drawing again is marked DrawnAgain, so that a
  // writer keeps what it wrote of it.
  int32_t RecordPictureAgain(const TkvRecordPictures::TKey& Key);
  void RememberRecordPicture(const TkvRecordPictures::TKey& Key, int32_t Index);
  // Where identical pictures become one resource (the writer reuses images and the
  // preferences ask for it).
  bool SharesImages() const;
  int32_t FindImageByHash(TkvGraphic& Graphic, TkvHashValue& Hash);
  bool DrawCallAllowed(uint32_t Capability, uint32_t Render) const;
  // Whether a point (internal units, band offset included) lies in the current band; the
  // band holds its left and top edges but not its right and bottom ones.
  bool IsInBand(double X, double Y) const {
    return X >= FBandRect.Left && X < FBandRect.Right && Y >= FBandRect.Top && Y < FBandRect.Bottom;
  }
  bool CellCallAllowed(int32_t ColumnNo) const;

  uint32_t FCapabilities = ckText | ckImage | ckShape;
  std::string FFileExtension;
  std::vector<std::string> FEngineFileNames;
  TkvBandType FBandType = btContent;
  TkvRect FBandRect;
  double FNativeConversionFactor = 96;
  std::vector<std::unique_ptr<TkvPageItem>> FPages;
  std::array<TkvItemList, 5> FBandItems;  // by band type; entry 0 unused
  TkvItemList* FCurrentDocumentItemList = nullptr;
  std::vector<TkvGraphicPtr> FImageResourceList;
  std::vector<TkvHashValue> FImageResourceHashList;
  std::unordered_map<std::string, int32_t> FDigestIndex;  // digest -> first resource index
  // The pictures of EMF+ image objects played into the document, each decoded once however
  // many pages draw it; and the resource each drawing of one became, by the drawing's key
  // (the picture, the part of it drawn, the size and turn it is drawn at), so that a
  // picture drawn again at that size is neither rasterised nor hashed again. Both are
  // bounded: the pictures by their bytes, the drawings to kMostPlusDrawings.
  TEmfPlusPictures& PlusPictures();
  std::unique_ptr<TEmfPlusPictures> FPlusPictures;
  std::unordered_map<std::string, int32_t> FPlusDrawings;
  static constexpr size_t kMostPlusDrawings = 65536;
  // The resource each metafile blit became, by the record's bytes: a picture recorded on
  // every page (a header's) is decoded and hashed once for the document.
  TkvRecordPictures FRecordPictures;
  // The picture forms of the document, the form open (-1: none) and the item list it
  // interrupted, and the forms by their pictures' keys.
  std::vector<std::unique_ptr<TkvPictureForm>> FPictureForms;
  int32_t FOpenForm = -1;
  TkvItemList* FFormInterrupted = nullptr;
  TkvRecordPictures FPictureFormKeys;
  // The line-art opacity of the shape being rendered (the item's own, as recorded).
  int32_t FShapeOpacity = 100;
  // The pen width of the shape being rendered when it is finer than one internal unit (the
  // item's FinePenWidth); 0 when the pen's own width holds.
  double FShapeFinePenWidth = 0;
  TkvPenJoinStyle FPenJoin = pjsNone;
  TkvPenCapStyle FPenCap = pcsNone;
  bool FIsDocumentStarted = false;
  int32_t FCurrentPage = 0;
  int32_t FPageCount = 0;
  // Whether PagesToRender (empty: every page) includes the page.
  bool PageSelected(int32_t PageNo) const;

 private:
  void RenderPage(int32_t PageNo);
  void RenderItem(TkvDocumentItem& Item);
  void FinishPageRecording();
  void BeginBand(TkvBandType Band);
  void EndBand();
  void MakeShape(TkvShapeType Type, const TkvPoints& Points, bool IsFill, bool CheckRender = true);
  void ResetDocument();
  // Hands the failure to OnErrorMessage when assigned, else raises it as its own class.
  template <class TError>
  void ReportError(const TError& E) {
    if (OnErrorMessage) {
      OnErrorMessage(E.what());
      return;
    }
    throw E;
  }

  TkvDocSettings* FSettings = nullptr;
  TkvEngineStatus FEngineStatus = esNone;
  TkvUnitType FMeasurementUnit = muInches;
  TkvReferencePoint FReferencePoint = rpBand;
  TkvPageSettings FPage;  // internal units
  int32_t FTextRotationAngle = 0;
  TkvHAlignment FTextAlignment = haLeft;
  TMetafile FMetafile;
  std::unique_ptr<TMetafileCanvas> FCanvas;
  std::unique_ptr<TBitmap> FFallbackBitmap;  // a canvas outside a document draws here
  std::shared_ptr<TkvTableData> FOpenTable;
  TkvBandType FRecordingBand = btContent;
  std::array<double, 5> FBandOffsets{};  // vertical flow of each band
  double FCurrentOffsetY = 0;
  std::vector<TkvEngineState> FEngineStateList;
  int32_t FDefaultState = -1;
  std::unique_ptr<TkvParagraphItem> FParagraphItem;  // the open paragraph
  int32_t WrapCore(const std::u16string& Text, std::vector<std::u16string>& Lines, double Width,
                   double FirstWidth, bool SingleLine, const TFont& Font, double Scale);
  void AddTextItem(double X, double Y, const std::u16string& Text, bool WithBiDi);
};

}  // namespace vellumo::kvexport

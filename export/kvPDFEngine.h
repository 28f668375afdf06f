// TkvCustomPDFEngine: the PDF writer of the export engine. Each rendered page becomes
// its page dictionary, its content stream and the page's image objects, written to the
// output as soon as the page ends (one forward pass); at the end come the catalog,
// thumbnails, outlines, page tree, the shared resources, patterns, fonts, document
// information, the cross-reference table and the trailer.
//
// Object numbers 1 to 5 are fixed (catalog, page tree, information, ProcSet array,
// resources); every other number is reserved when a writer needs to refer to it, and
// every reserved number gets a cross-reference row, a free one when nothing was
// written under it. Offsets are the counts of the bytes written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/kvCstPlnEng.h"
#include "export/kvPDFFont3.h"
#include "export/kvPDFSecurity.h"

namespace vellumo {
class TSigningIdentity;
}

namespace vellumo::kvexport {

enum TkvPDFVersion {
  PDF_VER14,
  PDF_VER15,
  PDF_VER16,
  PDF_VER17,
  PDFA_VER1B,
  PDFA_VER2B,
  PDFA_VER3B
};
inline bool IsPDFA(TkvPDFVersion V) { return V >= PDFA_VER1B; }
enum TkvCompressionLevel { clFastest, clNormal, clMaxCompress };
enum TkvPDFFontEncoding {
  feWinAnsiEncoding,
  feMacRomanEncoding,
  feMacExpertEncoding,
  feStandardEncoding,
  fePDFDocEncoding
};
enum TkvPageLayout { plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };
enum TkvPageMode { pmUseNone, pmUseOutlines, pmUseThumbs, pmFullScreen };
enum TkvNonFullScreenPageMode { nfspmUseNone, nfspmUseOutlines, nfspmUseThumbs };
enum TkvTTFontEmbedding { etfNone, etfFull, etfSubset };
enum TkvTransitionEffect {
  teNone,
  teSplitHorizontalInward,
  teSplitHorizontalOutward,
  teSplitVerticalInward,
  teSplitVerticalOutward,
  teBlindsHorizontal,
  teBlindsVertical,
  teBoxInward,
  teBoxOutward,
  teWipeLeftToRight,
  teWipeBottomToTop,
  teWipeRightToLeft,
  teWipeTopToBottom,
  teDissolve,
  teGlitterLeftToRight,
  teGlitterTopToBottom,
  teGlitterTopLeftToBottomRight
};
enum TkvBackgroundDisplayType {
  dtTile,
  dtTopLeft,
  dtTopCenter,
  dtTopRight,
  dtCenterLeft,
  dtCenter,
  dtCenterRight,
  dtBottomLeft,
  dtBottomCenter,
  dtBottomRight
};

struct TkvPresentationMode {
  int32_t Duration = 1;
  TkvTransitionEffect TransitionEffect = teNone;
};

struct TkvViewerPreferences {
  TkvPageLayout PageLayout = plOneColumn;
  TkvPageMode PageMode = pmUseNone;
  bool HideToolBar = false, HideMenuBar = false, HideWindowUI = false, FitWindow = false,
       CenterWindow = false;
  TkvNonFullScreenPageMode NonFullScreenPageMode = nfspmUseNone;
  TkvPresentationMode PresentationMode;
  // The catalog's page mode, layout and viewer preference entries.
  std::string GetViewerPreferences() const;
  // The page's /Dur and /Trans entries.
  std::string GetTransitionEffectAndDuration() const;
};

// Read by a writer whose options honour it (TkvPDFWriterOptions::HonourCompression); this
// writer deflates every stream at the library's default level and keeps these for the setup
// dialog.
struct TkvCompression {
  bool Enabled = true;
  TkvCompressionLevel Level = clMaxCompress;
};

enum TkvSigFieldAppearenceOption {
  sfaoShowName,
  sfaoShowReason,
  sfaoShowLocation,
  sfaoShowDate,
  sfaoShowLabels
};
// A set of TkvSigFieldAppearenceOption values: bit N stands for the value N.
using TkvSigFieldAppearenceOptions = uint8_t;
inline constexpr TkvSigFieldAppearenceOptions kvAllSigFieldOptions = 0x1F;
inline bool HasOption(TkvSigFieldAppearenceOptions Set, TkvSigFieldAppearenceOption O) {
  return (Set >> O) & 1;
}
enum TkvSigCertLevel { clNoChange, clFillFormFields, clInsertAnnots };

// What a signature says of its signer, and the certificate it is made with.
struct TkvSignature {
  std::u16string Author, Reason, Location, ContactInfo;
  std::string CertFileName;  // a PKCS#12 (PFX) file holding the certificate and its key
  std::string CertPassword;
  std::string Filter = "Adobe.PPKLite";
  // "adbe.pkcs7.sha1" signs the SHA-1 digest of the file's ranges, "adbe.pkcs7.detached"
  // the ranges themselves.
  std::string SubFilter = "adbe.pkcs7.sha1";
  TkvSigCertLevel CirtificationLevel = clFillFormFields;
  TkvSigFieldAppearenceOptions SigFieldAppearenceOptions = kvAllSigFieldOptions;
  // The byte range of the signature once signed.
  int64_t Offset1 = 0, Offset2 = 0, Offset3 = 0, Offset4 = 0;
  // The signing time (seconds since 1970); 0 takes the time the document begins.
  int64_t DateTime = 0;
};

struct TkvSigFieldBounds {
  double FLLeft = 0, FLTop = 0, FLRight = 0, FLBotom = 0;
};

struct TkvFieldProperties {
  bool Visible = true;
  std::u16string FieldName;
  TkvSigFieldBounds FieldBounds;  // in the engine's measurement unit, on the page
  TColor FillColor = clWhite;
  int32_t PageNumber = 1;
  TkvSigFieldAppearenceOptions FieldAppearenceOptions = kvAllSigFieldOptions;
  TFont Font;
};

struct TkvDigitalSignature {
  bool Enabled = false;
  TkvFieldProperties FieldProperties;
  TkvSignature SignatureProperties;
};

struct TkvPDFPreferences {
  TkvTTFontEmbedding EmbedTrueTypeFonts = etfSubset;
  bool ApplyEmfCharSpacing = true;
};

struct TkvRunToWrite;
struct TkvShapedLineCache;

// What a second writer built on this one writes differently. The defaults are this writer's
// own behaviour.
// A metadata schema a PDF/A packet describes for validators: its name, namespace, prefix
// and the names of its text properties.
struct TkvXmpExtensionSchema {
  std::string Schema, NamespaceURI, Prefix;
  std::vector<std::string> Properties;
};

struct TkvPDFWriterOptions {
  // The bytes after "%" on the header's second line (a comment of bytes above 127, so that
  // transfer programs treat the file as binary).
  std::string HeaderComment = "\xE3\xA4\x8F\xD3\xA7";
  // The producer written in the information dictionary and the XMP packet.
  std::u16string Producer = u"Brelmark VCL 5.0.0.321";
  // Compression.Enabled and Level decide: streams are written without a filter when it is
  // off; clFastest is zlib level 0 (stored blocks), clNormal 1, clMaxCompress the default.
  bool HonourCompression = false;
  // The text origin lies the font's ascent (its bounding box top) below the item's top,
  // rather than the font size.
  bool TextOriginFromAscent = false;
  // Clips from rectangle intersections and text clips are kept in a state of their own,
  // closed by the next item of their kind; off, every clip goes into the one clip state.
  bool InsertedClips = true;
  // Rectangles drawn (not collected into a path) are placed on whole points.
  bool RoundRectangles = true;
  // An ellipse collected into a path starts at its bottom point and runs anticlockwise on
  // the page (drawn ones start at the top and run clockwise either way).
  bool PathEllipseFromBottom = false;
  // Pictures with alpha are composed over white and written opaque, without a soft mask.
  bool OpaqueImages = false;
  // The XMP packet of a PDF/A document also names the author as pdf:Author.
  bool XmpAuthor = false;
  // The conformance level the packet gives an attached invoice; empty: the level the
  // invoice itself names.
  std::string InvoiceLevel;
  // The signature dictionary carries the signing time as /M.
  bool SignatureTime = false;
  // Embedded files carry the descriptions given to AttachFile as /Desc.
  bool AttachmentDescriptions = true;
  // Form fields take only the three field preferences (afpReadOnly 1, afpRequired 2,
  // afpNoExport 4) as their /Ff flags and are always printable widgets (/F 4); off, /Ff is 0
  // and the preferences are widget flags added to /F 4.
  bool ThreeFieldPreferences = false;
  // A document whose DigitalSignature is enabled is always signed: without a certificate
  // file it fails; off, it then carries an unsigned signature field.
  bool SignWhenSetUp = false;
  // The attachment list is emptied when a document ends, so files attached before BeginDoc
  // are embedded; off, BeginDoc empties it.
  bool AttachmentsRenewedAtEndDoc = false;
  // The Group 4 fax coder writes a byte as soon as eight bits are pending and always pads
  // its end: a code that ends on a byte boundary gets one zero byte after its end-of-block.
  bool G4FlushAtEight = false;
  // Text from a metafile in "Arial Unicode MS" with the Greek character set is written in
  // one piece (Tj) rather than with the recorded character advances (TJ).
  bool TJExceptionForOneFace = true;
};

class TkvCustomPDFEngine : public TkvCustomPlainSheetEngine {
 public:
  TkvCustomPDFEngine();
  ~TkvCustomPDFEngine() override;

  void BeginDoc() override;

  TkvPDFVersion PDFVersion = PDF_VER14;
  TkvViewerPreferences ViewerPreferences;
  TkvPDFEncryptionSettings Encryption;
  TkvDigitalSignature DigitalSignature;
  TkvCompression Compression;
  TkvPDFFontEncoding FontEncoding = feWinAnsiEncoding;
  TkvPDFPreferences PDFPreferences;
  TkvPDFWriterOptions WriterOptions;
  std::vector<std::string> FontEmbedExcludeList;
  TkvGraphicPtr BackgroundImage;
  TkvBackgroundDisplayType BackgroundImageDisplayType = dtCenter;
  // The time written as /CreationDate and /ModDate ("D:yyyymmddhhnnss+hh'mm'"); empty:
  // the local time when the document begins.
  std::string CreationTime;

  // Embeds the file Name of folder Folder (read when the document ends; a file missing
  // then is left out). Empty arguments attach nothing. Files attached before BeginDoc are
  // dropped. PDF/A-1b and 2b documents embed no files.
  void AttachFile(const std::string& Folder, const std::string& Name,
                  const std::string& Description);
  void AttachFile(const std::string& Folder, const std::string& Name);

  // A thumbnail picture for a page (1-based); ignored before BeginDoc.
  void AddThumbnailImage(const TkvGraphicPtr& Graphic, int32_t PageNo);
  void AddThumbnailImage(int32_t Index, int32_t PageNo);

  // The setup dialog a PDF engine shows at BeginDoc (Preferences.ShowSetupDialog) when it
  // has no SetupDialog of its own; it answers mrOk or mrCancel. The dialog library
  // registers one; with none registered there is no dialog. An empty function unregisters.
  static void SetDefaultSetupDialog(std::function<int(TkvCustomPDFEngine&)> Dialog);

  // The writer's capability flags, exposed so that a second writer can be configured
  // the same way.
  static constexpr uint32_t PDFCapabilities = ckText | ckImage | ckShape | ckImageStretch |
                                              ckImageFrame | ckInputRes | ckImageReusable |
                                              ckPictureForms;

  // How many pages were past the format's 14,400-unit limit and written scaled down to it
  // (with /UserUnit), since the document began.
  int32_t OversizedPages() const { return FOversizedPages; }

 protected:
  void BeginDocumentOutput() override;
  void EndDocumentOutput() override;
  void BeginPageOutput() override;
  void EndPageOutput() override;
  void RenderTextItem(TkvTextItem& Item) override;
  void RenderImageItem(TkvImageItem& Item) override;
  void RenderImageStreamItem(TkvImageStream& Item) override;
  // A picture written before can be written again while its pixels are held or what was
  // coded of it is stored for the engine's current image settings.
  bool CanWriteAgain(const TkvGraphic& G) const override;
  // The source picture with the mask as its stencil (/Mask): one XObject, placed once.
  void RenderMaskedImageItem(TkvImageItem& Source, TkvImageItem& Mask) override;
  int ShowDefaultSetupDialog() override;
  void RenderClipItem(TkvClipItem& Item) override;
  void RenderPathItem(TkvPathItem& Item) override;
  void RenderPolyPolygonItem(TkvPolyPolygonItem& Item) override;
  void RenderEOFItem(TkvEOFItem& Item) override;
  void RenderPolyDrawItem(TkvPolyDrawItem& Item) override;
  void RenderLine(const TPen& Pen, double X1, double Y1, double X2, double Y2) override;
  void RenderRectangle(const TPen& Pen, const TBrush& Brush, double X1, double Y1, double X2,
                       double Y2) override;
  void RenderRoundRect(const TPen& Pen, const TBrush& Brush, double X1, double Y1, double X2,
                       double Y2, double X3, double Y3) override;
  void RenderEllipse(const TPen& Pen, const TBrush& Brush, double X1, double Y1, double X2,
                     double Y2) override;
  void RenderPolygon(const TkvPoints& Points, const TBrush& Brush, const TPen& Pen,
                     bool Closed) override;
  void RenderPolyShape(TkvPolyShapeItem& Item, bool Closed) override;
  void RenderArc(const TPen& Pen, double X1, double Y1, double X2, double Y2, double X3, double Y3,
                 double X4, double Y4) override;
  void RenderPie(const TPen& Pen, const TBrush& Brush, double X1, double Y1, double X2, double Y2,
                 double X3, double Y3, double X4, double Y4) override;
  void RenderChord(const TPen& Pen, const TBrush& Brush, double X1, double Y1, double X2, double Y2,
                   double X3, double Y3, double X4, double Y4) override;
  void RenderPolyBezier(const TkvPoints& Points, const TPen& Pen) override;
  // A picture form: its items written once as a form XObject when it is first placed, and
  // every placement drawing that form moved to its place.
  void RenderPictureFormItem(TkvPictureFormItem& Item) override;

  // The catalog's entries after /Type; the page dictionary's entries.
  virtual std::string GetCatalogEntries();
  virtual std::string GetPageDictionary();
  virtual void WriteEncryptionDictionary();
  virtual std::string GetTrailerEntries();
  // Stream data and string bytes encrypted for object ObjNo when the document is
  // encrypted; unchanged otherwise.
  // rdf:Description elements a PDF/A document's XMP packet carries after its own (the one
  // metadata stream such a document may have).
  virtual std::string GetExtraXmpDescriptions() { return ""; }
  // The schemas of those descriptions that PDF/A does not predefine: the packet describes
  // each in its PDF/A extension schema block, so that validators know their properties.
  virtual void AddXmpExtensionSchemas(std::vector<TkvXmpExtensionSchema>& /*Schemas*/) {}
  virtual std::string EncryptObjectStream(const std::string& Data, int32_t ObjNo);
  virtual std::string EncryptObjectString(const std::string& Bytes, int32_t ObjNo);
  bool IsEncrypting() const { return FPDFEncrypt != nullptr; }

  // Signature: the field's rectangle in engine pixels on page PageNo, written when that
  // page begins (WriteSignatureWidget) and signed once the file is complete
  // (CompleteSignature).
  void SetSignatureRect(const TkvRect& Rect, int32_t PageNo);
  // Opens DigitalSignature's certificate (raising when it cannot sign) and reserves the
  // room its signature takes.
  void OpenSignatureCertificate();
  void WriteSignatureWidget();
  void CompleteSignature();
  bool FSignDoc = false;
  TkvSignature FSignature;
  std::u16string FSigFieldName;
  TkvRect FRect;
  int32_t FSigPageNumber = 0, FSigObjNumber = 0, FSigPageObjNumber = 0;
  int32_t PageObjNo(int32_t PageNo) const;
  // The object number of page PageNo (1-based), written or still to come: a page not yet
  // written gets its number reserved now. 0 for a number below 1.
  int32_t PageObjRef(int32_t PageNo);
  // The height of a written page in points (0 for a page not written).
  double PageHeightPt(int32_t PageNo) const;
  // Points per unit of page PageNo as written (1 but on pages past the 14,400-unit limit).
  double PageUnit(int32_t PageNo) const;

  // Lists object No in the /Annots of the page being written.
  void AddPageAnnot(int32_t No) { FAnnots += " " + ObjRef(No); }

  // Shared writer operations.
  int32_t NewObjNo() { return ++FLastObjNo; }
  static std::string ObjHeader(int32_t N) { return std::to_string(N) + " 0 obj"; }
  static std::string ObjRef(int32_t N) { return std::to_string(N) + " 0 R"; }
  void WriteObject(const std::string& Text, int32_t Number, bool Close);
  void WriteStreamObject(const std::string& Dictionary, const std::string& Data, int32_t Number,
                         bool Compress);
  void Write(const std::string& Bytes);
  void Write(const uint8_t* Data, size_t Size);
  // Hands what Write has gathered to the output stream (before the stream is read, sought
  // or given back).
  void FlushOutput();
  std::string EncodeTextString(const std::u16string& Text) const;
  // Whether streams are deflated, and the zlib level they are deflated with.
  bool CompressStreams() const { return !WriterOptions.HonourCompression || Compression.Enabled; }
  int CompressionLevel() const;
  std::string Deflate(const std::string& Data) const;

  double XToPoints(double X) const;
  double YToPoints(int32_t PageNo, double Y) const;
  std::string GetDashAndLineStyle(TPenStyle Style) const;
  std::string AddOpacityState(const std::string& Text, int32_t Percent);
  // Colour operators: device RGB, or the sRGB colour space /CS0 of a PDF/A document.
  std::string GetCSForStroke(const std::string& Colour) const {
    return IsPDFA(PDFVersion) ? "/CS0 CS " + Colour + " SCN" : Colour + " RG";
  }
  std::string GetCSForFill(const std::string& Colour) const {
    return IsPDFA(PDFVersion) ? "/CS0 cs " + Colour + " scn" : Colour + " rg";
  }
  std::string GetHatchPatternName(TBrushStyle Style);
  std::string GetImageFrame(const TkvImageItem& Item);

 private:
  struct TPageInfo {
    int32_t ObjNo = 0;
    double Width = 0, Height = 0;  // points, as the page was asked for
    int32_t ThumbObjNo = 0;
    // Points per unit of the written page: above 1 on a page past the format's 14,400-unit
    // limit, which is written at its size over this (content and annotations scaled alike)
    // with /UserUnit so that it keeps its size.
    double Unit = 1;
  };
  struct TImageVariant {
    TkvImageSettings Settings;
    double ImageWidth = 0, ImageHeight = 0;
    int32_t ObjNo = 0;
    std::string Name;
    int32_t MaskIndex = -1;  // the resource masking this variant (RenderMaskedImageItem)
    // The part of the picture an item shows (ShowsPartOfPicture): the item's size, its
    // rectangle's size and its place in it decide which part.
    bool Part = false;
    double DisplayWidth = 0, DisplayHeight = 0, OffsetX = 0, OffsetY = 0;
    TColor Brush = clWhite;  // the colour under the part
  };
  struct TThumbnail {
    int32_t IndexNo = -1;
    int32_t ObjNo = 0;
  };

  void Append(const std::string& Text) { FContentStream += Text; }
  std::string Fmt(double V) const { return FormatNumber(V); }
  std::string PX(double X) const { return Fmt(XToPoints(X)); }
  std::string PY(double Y) const { return Fmt(YToPoints(FCurrentPage, Y)); }
  std::string PenWidth(const TPen& Pen) const;
  std::string Wrap(const std::string& T) const;
  std::string FillPart(const TBrush& Brush, const std::string& Geometry, bool& Hatch);
  std::string OpacityPrefix(int32_t Opacity);
  std::string EllipseGeometry(double X1, double Y1, double X2, double Y2, bool MoveTo,
                              bool FromBottom = false) const;
  std::string ArcPath(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                      double Y4) const;
  std::string AddCurve(double X1, double Y1, double X2, double Y2, double X3, double Y3) const;
  void WritePageBackground();
  void WriteImageObject(const std::string& Dictionary, const std::vector<uint8_t>& Data,
                        int32_t ObjNo);
  std::string PlaceImage(const std::string& Name, const TkvImageItem& Item);
  // Part: the item shows a part of its picture (ShowsPartOfPicture).
  std::string FindImageVariant(const TkvImageItem& Item, const TkvGraphic& G, bool Part);
  std::string WriteImageXObject(TkvImageItem& Item, TkvGraphic& Picture,
                                const std::string& StencilMask);
  // An image object as coded, without its name and size: the dictionary's entries around
  // the reference to its soft mask, its stream's bytes, and the soft mask's own object
  // when it has one.
  struct TEncodedImage {
    std::string Before, After;
    std::vector<uint8_t> Data;
    bool SoftMask = false;
    std::string MaskDictionary;
    std::vector<uint8_t> MaskData;
    size_t Size() const {
      return Before.size() + After.size() + Data.size() + MaskDictionary.size() + MaskData.size();
    }
  };
  TEncodedImage EncodeImage(TkvImageItem& Item, TkvGraphic& Picture,
                            const std::string& StencilMask);
  // Writes E as a new image object of Width x Height pixels (its soft mask first) and
  // answers its name; FImageObjNo receives its number.
  std::string WriteEncodedImage(int32_t Width, int32_t Height, const std::string& StencilMask,
                                const TEncodedImage& E);
  static std::string JPEGImageEntries(const TkvJPEGInfo& J);
  // Pictures drawn again (TkvGraphic::DrawnAgain) where each drawing is an image of its
  // own: what was coded of each the first time, written again for every later drawing
  // instead of coding the pixels anew. Stream: JPEG data passed through. At most
  // kMostStoredImageBytes are held; past that a picture drawn again is coded again.
  struct TStoredImage {
    TkvImageSettings Settings;
    bool Stream = false;
    TEncodedImage Image;
  };
  const TEncodedImage* StoredImage(const TkvGraphic& G, const TkvImageSettings& Settings,
                                   bool Stream) const;
  // Writes picture G whole as a new image object of Width x Height pixels and answers its
  // name: from what was stored of it, else coded by Encode (and stored when G is drawn
  // again). Empty when neither can be, its pixels gone.
  std::string WriteWholePicture(TkvGraphic& G, const TkvImageSettings& Settings, bool Stream,
                                int32_t Width, int32_t Height,
                                const std::function<TEncodedImage()>& Encode);
  void StoreImage(const TkvGraphic& G, const TkvImageSettings& Settings, bool Stream,
                  TEncodedImage&& E);
  // Lets the pixels of a picture written go when pages are written as they end; a picture
  // drawn again keeps them to the page's end.
  void ReleaseWrittenPicture(TkvGraphic& G);
  void ReleasePicturesOfPage();
  std::unordered_map<const TkvGraphic*, TStoredImage> FStoredImages;
  size_t FStoredImageBytes = 0;
  static constexpr size_t kMostStoredImageBytes = size_t(64) << 20;
  std::vector<TkvGraphic*> FReleaseAtPageEnd;
  int32_t FImageObjNo = 0;                       // the object WriteImageXObject wrote last
  std::map<int32_t, int32_t> FReservedPageObjs;  // page number -> object number
  std::string NewImageName();
  void WriteFonts();
  void WriteOutlines();
  int32_t WriteOutlineItems(int32_t First, int32_t Parent, int32_t& Count, int32_t& Last,
                            int Depth);
  void WriteThumbnails();
  // The data of a thumbnail or page background picture in ImageSettings' format: JPEG
  // for ifJPEG and for the formats no reader takes as a picture stream (GIF, PNG,
  // metafile); 8-bit RGB rows for ifBMP and the fax formats (a fax code holds one bit per
  // pixel, which would lose the picture's colours), deflated when streams are. Filter
  // receives the matching /Filter entry (empty for rows stored as they are).
  std::string PictureStreamData(TBitmap& Bitmap, std::string& Filter) const;
  void WritePatterns();
  std::vector<TkvRunToWrite> ShapeLine(const std::u16string& Line, const TFontDesc& Desc,
                                       const std::string& ItemFontName, bool RightToLeft,
                                       const TFontInstancePtr& Primary);
  // Spacing: device units added after each character of a simple-font run (the line's
  // measured width spread over its characters); Vertical: an "@" face's line.
  void WriteRun(TkvTextItem& Item, const std::u16string& Line, const TkvRunToWrite& Run,
                bool LastRun, double Spacing, bool Vertical);
  void WriteLinks(const TkvTextItem& Item, const TkvRunToWrite& Run, double X1, double TopPt,
                  double BottomPt);
  // IdentityH false: a Unicode font written with vertical glyph positioning (Identity-V).
  TkvPDFFont& FindRunFont(const TFontInstancePtr& Font, const std::string& Name, bool Bold,
                          bool Italic, TkvFontEncoding Encoding, bool IdentityH = true);
  std::string Encode1252(const std::u16string& Text, bool& AllEncodable) const;

  std::string SignatureDictionaryBody(int64_t P, int64_t Q, int64_t End) const;
  std::string SignatureAppearance(double W, double H);

  // PDF/A and embedded files.
  std::string WriteEmbeddedFilesDictionary();
  int32_t WriteEmbeddedFileStream(const std::string& Folder, const std::string& Name);
  std::string GetMatafileDictionaryObjStr();
  int32_t GetDestinationProfileObjStr();
  std::string XmpDateTime() const;
  std::string ZugferdConformanceLevel() const;
  struct TAttachment {
    std::string Name, Folder, Description;
  };
  std::vector<TAttachment> FAttachDocumemetFileList;
  bool FAttachFiles = false;
  std::vector<int32_t> FAttachedSpecs;  // file specifications written, for /AF
  int32_t FDetinatonPosition = 0, FColourSpaceObject = 0, FmetadataObject = 0, FProfileObject = 0;

  std::unique_ptr<TkvPDFEncryption> FPDFEncrypt;
  int32_t FEncryptionObjNo = 0;
  // Signature state: the certificate opened at the document start, the room reserved for
  // the dictionary body and for the hexadecimal /Contents, where the body starts.
  std::shared_ptr<TSigningIdentity> FSigIdentity;
  int64_t FSigBodyRoom = 0, FSigContentsDigits = 0;
  int32_t FSigDictNo = 0;
  int64_t FTmpSigOffset1 = 0, FTmpSigOffset2 = 0;
  std::unique_ptr<TStream> FOwnedOutput;
  TStream* FOutputStream = nullptr;
  int64_t FWritten = 0;  // bytes written, the gathered ones included
  // Bytes written but not yet handed to the output stream: a page writes a dozen small
  // pieces, and a system call for each cost more than making them.
  std::string FOutputPending;
  // The last page's content as it was before deflating, the level and the deflated bytes:
  // a page whose content is the same as the page before's (blank pages, a page a line of
  // the same text) takes those bytes again instead of deflating (a small stream's cost is
  // mostly setting the compressor up).
  std::string FLastPageContent, FLastPagePacked;
  int FLastPageLevel = -100;
  int32_t FLastObjNo = 5;
  std::vector<int64_t> FXRefTable;  // by object number; -1: never written
  std::string FContentStream;
  std::string FImageStream;
  std::vector<std::pair<int64_t, int32_t>> FImageXRefList;  // offset in FImageStream, object number
  int32_t FContentsObjNo = 0, FLengthObjNo = 0;
  std::string FAnnots;
  std::vector<TPageInfo> FPageList;
  int32_t FOversizedPages = 0;
  std::vector<std::vector<TImageVariant>> FImageSettings;  // by image resource index
  int32_t FImageNameCounter = 0;
  std::vector<std::pair<std::string, int32_t>> FPattern;       // name, object number
  std::vector<std::pair<std::string, int32_t>> FPDGStateList;  // tag, object number
  int32_t FGStateCounter = 0;
  std::vector<std::unique_ptr<TkvPDFFont>> FFontTable;
  // Lines already shaped in this document, by font and text (kvPDFText.cpp).
  std::unique_ptr<TkvShapedLineCache> FShapedLines;
  std::map<int32_t, TThumbnail> FThumbnailList;  // by page number
  std::map<int32_t, int32_t> FThumbnailObjects;  // image index -> object number
  int32_t FBGImageObj = -1;
  double FBackgroundImageLeft = 0, FBackgroundImageTop = 0, FBackgroundImageWidth = 0,
         FBackgroundImageHeight = 0;
  int32_t FOutlines = 0;
  std::string FCreationTime;
  // Page state.
  int32_t FClipDepth = 0, FInsertClipDepth = 0;  // "q" opened by clip items and not yet closed
  int32_t FOwnClipDepth = 0;  // "q" of clips of their own (TkvClipItem::Own), innermost
  // Closes the clips of their own still open: the text that does so.
  std::string CloseOwnClips();
  // The form XObject each picture form became (by form), where its first placement put
  // its frame's top left corner (points), and what its items did to the clips in force
  // where it was first drawn: closed the clips of their own and the inserted ones before
  // drawing, and every clip at some point.
  struct TWrittenForm {
    int32_t ObjNo = 0;
    std::string Name;
    double X = 0, Y = 0;
    bool ClosesOwnAndInserted = false, ClosesAll = false;
  };
  std::vector<TWrittenForm> FWrittenForms;
  // Writes the items of picture form Index as a form XObject.
  void WritePictureForm(int32_t Index, TWrittenForm& W);
  enum { psPathBegins, psPathEnds, psNoPath } FPathStatus = psNoPath;
  bool FIsPathClosed = false, FFirstPoint = true;
  std::string FPath;
  bool FPatternHatch = false;
  double FRunTextX = 0, FRunTextY = 0;
};

// ---- interactive content of the extended writer ----

enum TkvAnnotBrushStyle { absSolid, absDashed, absBeveled, absInset, absUnderline };
// The /BS entry of an annotation: "/BS << /W width/S /letter >>".
std::string GetBorderStyle(int32_t Width, TkvAnnotBrushStyle Style);

struct TkvAnnotBrush {
  int32_t Width = 1;
  TkvAnnotBrushStyle Style = absSolid;
  // Widths of 0 or less are ignored.
  void SetWidth(int32_t Value) {
    if (Value > 0) Width = Value;
  }
};

enum TkvAnnotActionType { aaGoTo, aaURI, aaNamed, aaGoToR, aaLaunch, aaJavaScript };

// An action of an annotation or a page event, with the target its kind reads:
//   aaGoTo        PageNo, a page of this document (1-based), shown whole;
//   aaGoToR       FileName, another PDF file, and PageNo, a page of it (1-based);
//   aaURI         URI, an address (7-bit characters);
//   aaLaunch      FileName, a file or program to open;
//   aaJavaScript  JavaScript, a script;
//   aaNamed       Name, a viewer command ("NextPage", "PrevPage", "FirstPage", "LastPage").
// An action without its target (or, for aaGoTo, whose page the document does not have)
// is not written: the annotation gets no /A entry and the page event no /AA entry. PDF/A
// documents take no JavaScript or launch actions and no named ones beyond those four.
struct TkvAnnotAction {
  TkvAnnotActionType SubType = aaGoTo;
  int32_t PageNo = 0;
  std::string FileName;
  std::string URI;
  std::string JavaScript;
  std::string Name;
};

enum TkvAnnotationPreferenceType {
  apInvisible,
  apHidden,
  apPrint,
  apNoZoom,
  apNoRotate,
  apNoView,
  apReadOnly,
  apLocked,
  apToggleNoView,
  apLockedContents
};
// A set of TkvAnnotationPreferenceType values: bit N stands for the value N, which is also
// the annotation flag written.
using TkvAnnotationPreference = uint16_t;

struct TkvPDFAnnot {
  TkvRect Rect;  // in the measurement unit until added, then engine pixels on the page
  // The annotation type written as /Subtype.
  std::string Subtype = "Link";
  std::unique_ptr<TkvAnnotBrush> Brush;
  std::unique_ptr<TkvAnnotAction> Action;
  TkvAnnotationPreference Preferences = 0;
  int32_t PageNo = 0;
};

struct TkvPageEventAction {
  int32_t PageNo = -1;
  std::unique_ptr<TkvAnnotAction> OpenAction, CloseAction;
};

// Scripts a viewer runs around printing, saving and closing.
struct TkvDocEventJSAction {
  std::string BeforeClose, BeforePrint, BeforeSave, AfterSave, AfterPrint;
};

enum TkvCustomDocInfoSchema {
  schAdobePDF,
  schBasic,
  schDublinCore,
  schJobTicket,
  schRightsManagement,
  schPagedText
};
struct TkvPDFCustomDocInfo {
  TkvCustomDocInfoSchema Schema = schAdobePDF;
  std::string Name, Value;
};

enum TkvAcroFieldPreferencesType {
  afpReadOnly,
  afpRequired,
  afpNoExport,
  afpInvisible,
  afpHidden,
  afpPrint,
  afpNoPrint,
  afpNoZoom,
  afpNoRotate,
  afpNoView,
  afpReadOnlyAnnots,
  afpLocked,
  afpToggleNoView
};
using TkvAcroFieldPreferences = uint16_t;  // bit N stands for the value N

struct TkvPDFEngineFormField {
  virtual ~TkvPDFEngineFormField() = default;
  std::u16string FieldName;  // empty: "Signature" and the field's position
  TkvAcroFieldPreferences Preferences = 0;
  TColor BorderColor = clBlack;
  TColor BackgroundColor = clWhite;
  TkvRect Rect;  // in the measurement unit until added, then engine pixels on the page
  int32_t PageNo = 0;
};

// An empty signature field for a signer to fill in later.
struct TkvPDFFormSignatureField : TkvPDFEngineFormField {
  TkvSignature Signature;
  bool Enable = false;
};

// The writer with interactive content: annotations, signature form fields, the signature
// field of DigitalSignature, page and document actions, attachments by full path and
// custom document information.
class TkvExPDFEngine : public TkvCustomPDFEngine {
 public:
  // Embeds the file at FilePath under Name: a last path component equal to Name (in any
  // case) is taken off, and the rest is the folder the writer reads the file from.
  void AttachFile(const std::string& FilePath, const std::string& Name,
                  const std::string& Description);
  void AttachFile(const std::string& FilePath, const std::string& Name);

  // Each takes the object over. Outside a document, or with its top-left corner outside
  // the content band (annotations, fields), it is dropped.
  void AddAnnotItem(std::unique_ptr<TkvPDFAnnot> Annot);
  void AddFormItem(std::unique_ptr<TkvPDFEngineFormField> Field);
  // A later action for the same page replaces an earlier one.
  void AddPageEventAction(std::unique_ptr<TkvPageEventAction> Action);
  void AddCustomDocInfo(std::unique_ptr<TkvPDFCustomDocInfo> Info);
  // Emptied when a document begins: set the scripts after BeginDoc. PDF/A documents carry
  // no scripts.
  TkvDocEventJSAction DocEventJSAction;

 protected:
  void BeginDocumentOutput() override;
  void EndDocumentOutput() override;
  void EndPageOutput() override;
  std::string GetCatalogEntries() override;
  std::string GetPageDictionary() override;
  std::string GetExtraXmpDescriptions() override;
  void AddXmpExtensionSchemas(std::vector<TkvXmpExtensionSchema>& Schemas) override;

 private:
  bool PlaceOnPage(TkvRect& Rect);
  // The action dictionary's entries ("/S /URI/URI (...)"), empty for an action that cannot
  // be written.
  std::string ActionEntries(const TkvAnnotAction& Action);
  // A page's action as a dictionary entry's value: the dictionary, empty when it cannot be
  // written, or, for a go-to to a page not written yet while pages are written as they end,
  // a reference to an action object written once every page is (or never, when the page
  // does not come, so that the entry reads as absent).
  std::string PageActionValue(const TkvAnnotAction& Action);
  std::string CustomXmpDescriptions() const;
  // Points of page Page's annotation rectangles, in the page's own units.
  std::string PX(int32_t Page, double X) const;
  std::string PY(int32_t Page, double Y) const;
  int32_t FAcroForms = 0, FCstDocInfo = 0, FDocEventJS = 0;
  bool FEndingDocument = false;
  std::vector<std::pair<int32_t, std::unique_ptr<TkvPDFAnnot>>> FAnnotList;
  std::vector<std::pair<int32_t, std::unique_ptr<TkvPDFEngineFormField>>> FPDFFormFields;
  std::vector<std::unique_ptr<TkvPDFCustomDocInfo>> FCstDocInfoList;
  std::map<int32_t, std::unique_ptr<TkvPageEventAction>> FPageEventActionList;
  std::vector<std::pair<int32_t, int32_t>> FDeferredGoTos;  // action object, target page
};

class TkvPDFEngine : public TkvExPDFEngine {};

}  // namespace vellumo::kvexport

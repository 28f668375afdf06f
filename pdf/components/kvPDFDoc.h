// The document component a program uses: the base layer with the smaller
// operations of the extended layer (blank pages, page stitching, signatures,
// text extraction and XMP properties), page rendering and page images, and the
// page-element enumeration.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/components/kvCstPDFDoc.h"
#include "pdf/components/kvFormField.h"
#include "pdf/components/kvPDDocRender.h"
#include "pdf/components/kvPDFAnnotations.h"
#include "pdf/components/kvPDFElements.h"
#include "pdf/components/kvPDFFonts.h"
#include "pdf/components/kvPDFFormFields.h"
#include "pdf/components/kvPDFSearch.h"
#include "pdf/components/kvPDFSignature.h"
#include "pdf/components/kvPageImages.h"
#include "pdf/core/util/kvWidestrings.h"
#include "platform/graphics/Canvas.h"

namespace vellumo {

// The schema (XMP prefix) of a custom metadata property.
enum TkvCustomInfoSchema : uint8_t {
  scAdobePDF,
  scBasic,
  scDublinCore,
  scJobTicket,
  scRightsManagement,
  scPagedText
};

// One custom property for the document's XMP packet. Name and Value are inserted as
// given (UTF-8, not escaped).
class TkvCustomPDFInfo : public TkvObject {
 public:
  TkvCustomPDFInfo() = default;
  explicit TkvCustomPDFInfo(TkvCustomInfoSchema Schema) : FSchema(Schema) {}
  TkvCustomInfoSchema GetSchema() const { return FSchema; }
  void SetSchema(TkvCustomInfoSchema V) { FSchema = V; }
  const std::string& GetURI() const { return FURI; }
  void SetURI(const std::string& V) { FURI = V; }
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& V) { FName = V; }
  const std::string& GetValue() const { return FValue; }
  void SetValue(const std::string& V) { FValue = V; }

 private:
  TkvCustomInfoSchema FSchema = scAdobePDF;
  std::string FURI;
  std::string FName;
  std::string FValue;
};

// Installed font names without their spaces, each with the name as installed: how the
// text devices find the installed font behind a PDF font name. Built once.
const std::vector<std::pair<std::string, std::string>>& kvScreenFontMap();

// A form field named by a caller does not exist.
class EFieldNotFound : public EPDFException {
 public:
  using EPDFException::EPDFException;
};

class TkvExPDFDocument : public TkvCustomPDFDocument {
 public:
  using TkvCustomPDFDocument::TkvCustomPDFDocument;
  ~TkvExPDFDocument() override;

  // ---- fonts (kvPDFFonts.cpp). The first call of either form builds the one list the
  // component keeps (the fonts of every page in page order, or those of page APageNo) and
  // every later call returns that list, until another document is loaded. nullptr
  // without a loaded document.
  TkvPDFFontList* GetFontList();
  TkvPDFFontList* GetFontList(int32_t APageNo);
  // Embeds the installed TrueType programs of the fonts that lack one: all of them, or
  // those of the face AFontName with AFontStyles (the number of fonts given a program).
  void EmbedUsedTrueTypeFonts();
  int32_t EmbedUsedTrueTypeFonts(const std::string& AFontName, TFontStyles AFontStyles);

  // A new page of PageWidth x PageHeight (in MeasurementUnit) that becomes
  // page APageNumber (1 .. page count + 1); on a component without a
  // document, the page of a new empty document.
  void InsertBlankPageAt(int32_t APageNumber, double PageWidth, double PageHeight);
  // Draws page AStitchFromPageNo over page AStitchToPageNo.
  void Stitch(int32_t AStitchToPageNo, int32_t AStitchFromPageNo);
  // Widens page AStitchToPageNo and puts page AStitchFromPageNo beside it.
  void StitchSideBySide(int32_t AStitchToPageNo, int32_t AStitchFromPageNo);

  // Signatures (kvPDFSignature.cpp). The loaded document gets a signature
  // field FieldName ("Signature" when empty) on page PageNumber, signed when
  // the document is next saved with the certificate of the PFX file (or of a
  // certificate store), detached or with an encapsulated digest. FieldBounds
  // are in MeasurementUnit; all zero gives an invisible signature.
  // BackgroundColor -1: none. Font nullptr: Arial. Nothing happens without a
  // loaded document; a wrong password raises "Invalid password!" at once.
  void AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                    TDateTime TimeStamp, const std::string& Reason, const std::string& Location,
                    const std::string& ContactInfo, int32_t PageNumber,
                    const std::string& FieldName, const TkvRect& FieldBounds,
                    const TkvDisplayTextOptions& DisplayTextOptions, int32_t BackgroundColor,
                    const TFont* Font, bool ADetached);
  void AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                    const std::string& Reason, const std::string& Location,
                    const std::string& ContactInfo, int32_t PageNumber,
                    const std::string& FieldName, const TkvRect& FieldBounds,
                    const TkvDisplayTextOptions& DisplayTextOptions, int32_t BackgroundColor,
                    const TFont* Font, bool ADetached);
  void AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                    TDateTime TimeStamp, const std::string& Reason, const std::string& Location,
                    const std::string& ContactInfo, int32_t PageNumber,
                    const std::string& FieldName, bool ADetached);
  void AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                    const std::string& Reason, const std::string& Location,
                    const std::string& ContactInfo, int32_t PageNumber,
                    const std::string& FieldName, bool ADetached);
  // The same with the texts as the user typed them, in any script, and the signer's Name:
  // each is stored as a PDF text string (PDFDocEncoding where every letter has a code
  // there, else UTF-16BE behind its byte order mark); an empty Name stores none.
  // The 8-bit forms take their texts in the system code page.
  void AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                    TDateTime TimeStamp, const std::u16string& Name, const std::u16string& Reason,
                    const std::u16string& Location, const std::u16string& ContactInfo,
                    int32_t PageNumber, const std::string& FieldName, bool ADetached);
  void AddSignatureUsingCertStore(const std::u16string& ACertStoreName,
                                  const std::u16string& ACertName, TDateTime ATimeStamp,
                                  const std::string& AReason, const std::string& ALocation,
                                  const std::string& AContactInfo, int32_t APageNumber,
                                  const std::string& AFieldName, const TkvRect& AFieldBounds,
                                  const TkvDisplayTextOptions& ADisplayTextOptions,
                                  int32_t ABackgroundColor, const TFont* AFont, bool ADetached);
  void AddSignatureUsingCertStore(const std::u16string& ACertStoreName,
                                  const std::u16string& ACertName, const std::string& AReason,
                                  const std::string& ALocation, const std::string& AContactInfo,
                                  int32_t APageNumber, const std::string& AFieldName,
                                  const TkvRect& AFieldBounds,
                                  const TkvDisplayTextOptions& ADisplayTextOptions,
                                  int32_t ABackgroundColor, const TFont* AFont, bool ADetached);
  void AddSignatureUsingCertStore(const std::u16string& ACertStoreName,
                                  const std::u16string& ACertName, TDateTime ATimeStamp,
                                  const std::string& AReason, const std::string& ALocation,
                                  const std::string& AContactInfo, int32_t APageNumber,
                                  const std::string& AFieldName, bool ADetached);
  void AddSignatureUsingCertStore(const std::u16string& ACertStoreName,
                                  const std::u16string& ACertName, const std::string& AReason,
                                  const std::string& ALocation, const std::string& AContactInfo,
                                  int32_t APageNumber, const std::string& AFieldName,
                                  bool ADetached);
  // Whether the loaded document carries a signature (false without one).
  bool GetIsDocumentSigned();
  // ---- text extraction (lines of text; the caller owns the lists)
  // The lines of one page; WysiwygSpacing keeps tabs and gap spaces by position.
  // nullptr when no document is loaded.
  std::unique_ptr<TkvWideStringList> ExtractTextFromPage(int32_t PageNo, bool WysiwygSpacing);
  // The lines of every page of a page-range text, in its order; PageBreak puts a line
  // holding a form feed after each page. nullptr when no document is loaded.
  std::unique_ptr<TkvWideStringList> ExtractText(const std::string& FromPages, bool WysiwygSpacing,
                                                 bool PageBreak);
  std::unique_ptr<TkvWideStringList> ExtractText(int32_t FromPage, int32_t ToPage,
                                                 bool WysiwygSpacing, bool PageBreak);
  std::unique_ptr<TkvWideStringList> ExtractText(const std::string& APageRange, bool PageBreak);
  // Writes the lines of the pages of APageRange to FileName as UTF-16 little-endian
  // without byte-order mark, each line ended by CR LF; PageBreak puts a line "Page N"
  // before each page's lines. Pages are written as they are extracted.
  void SaveAsText(const std::string& FileName, const std::string& APageRange, bool PageBreak,
                  bool ATrimSpaces);

  // ---- form-field flattening (kvPDFFlatten.cpp)
  // Each widget's normal appearance is drawn into its page's content as a form
  // XObject placed at the widget's rectangle (after the appearance's matrix and
  // bounding box), and the page's fields are then removed, last first. Missing
  // appearances of filled fields are written first. Hidden widgets and widgets
  // without an appearance are removed without drawing. Nothing happens without
  // a loaded document.
  // The field with that document-wide number (1-based); a number that names no
  // field changes nothing.
  void FlattenFormFields(int32_t FieldNo);
  // The field of that name; raises EFieldNotFound when no field has it.
  void FlattenFormFields(const std::string& FieldName);
  // Every field of each page of the page-range text, in the order of the list;
  // a range that does not parse raises before any field is touched.
  void FlattenFormFieldsOnPage(const std::string& APageRange);

  // ---- form fields (kvFormField.cpp): views of the loaded document's fields, numbered
  // from 1 over the pages in order (page 1's fields in their page order, then page 2's).
  // Every view is the caller's; none owns the field. nullptr without a loaded document.
  int32_t GetFormFieldCount();
  // The number of the first field whose name equals FieldName exactly (case counts); 0
  // when none does or without a loaded document.
  int32_t GetFieldIndexOf(const std::string& FieldName);
  // One "name=value" line per field in field order (values as UTF-8); nullptr without a
  // loaded document.
  std::unique_ptr<std::vector<std::string>> GetFormFieldValues();
  // Fills the fields from "name=value" lines: every field named exactly so takes the value
  // of the first line with its name; a check box only a value naming its first or second
  // appearance state (another value leaves it as it is). Lines without "=" are skipped.
  void SetFormFields(const std::vector<std::string>& Data);
  // Removes the field of that number; nothing when the number names no field.
  void RemoveFormField(int32_t FieldNo);
  // Removes the first field of that name (case counts), looking at each page's fields from
  // the last; nothing when no field has it.
  void RemoveFormField(const std::string& FieldName);
  // The outline as a tree of titles, each with the page its destination shows (0 when it
  // has none); without outlines one node titled " ".
  struct TkvBookmarkNode {
    std::u16string Title;
    int32_t PageNo = 0;
    std::vector<TkvBookmarkNode> Children;
  };
  std::vector<TkvBookmarkNode> GetBookMarks();
  // nullptr for a number that names no field.
  std::unique_ptr<TkvFormField> GetFormField(int32_t FieldNo);
  // The first field whose name equals FieldName ignoring case; raises EFieldNotFound
  // "Field (name) does not exist" when none does.
  std::unique_ptr<TkvFormField> GetFormField(const std::string& FieldName);
  // Writes the form's data as an FDF file; false without a loaded document or on failure.
  bool ExportFDFDataTo(const std::string& AFileName);
  // Editable wrappers (kvPDFFormFields.cpp), each a view of the document's field of the
  // component's kind, with the page it was found on. By number: nullptr for a number
  // that names no field. By name: the field's name or qualified name, ignoring case;
  // raises EFieldNotFound when none matches.
  std::unique_ptr<TkvPDFFormField> GetPDFFormField(int32_t FieldNo);
  std::unique_ptr<TkvPDFFormField> GetPDFFormField(const std::string& FieldName);
  std::unique_ptr<std::vector<std::unique_ptr<TkvPDFFormField>>> GetPDFFormFieldsByName(
      const std::string& FieldName);
  // Writes the wrapper's field (rectangle taken as pixels) onto page APageNumber; the
  // wrapper stays the caller's.
  void AddFormField(TkvPDFFormField& AFormField, int32_t APageNumber);

  // ---- annotations, attachments and actions (kvPDFAnnotations.cpp); nothing (or
  // nullptr) without a loaded document.
  // Wrappers of page PageNum's annotations in page order (form-field widgets left out).
  std::unique_ptr<TkvAnnotationList> GetAnnotations(int32_t PageNum);
  // Writes the wrapper's new annotation onto the page, its lengths taken in
  // MeasurementUnit; the wrapper then shows the page's annotation. Wrappers of
  // annotations already on a page, and kinds without a writer, insert nothing.
  void InsertAnnotation(TkvPDFAnnotation& Annot, int32_t PageNumber);
  void InsertFileAttachment(TkvPDFFileAttachment& AFile, int32_t PageNumber) {
    InsertAnnotation(AFile, PageNumber);
  }
  // AnnotIndex counts from 0 in /Annots order; an index outside the page does nothing.
  void RemoveAnnotation(int32_t PageIndex, int32_t AnnotIndex);
  void RemoveAnnotation(int32_t PageIndex, TkvPDFAnnotation& AnnotObject);
  // The names of the document-level embedded files.
  std::vector<std::string> GetEmbeddedFileNames();
  // Saves the embedded files, then each page's attachments, into the folder under
  // their safe base names (OnAttachmentNameChange may give another); a name in use
  // gets "_Copy" and a number. Never writes outside the folder or over a file.
  // Returns the paths written; a file that cannot be made raises EFCreateError.
  std::vector<std::string> SaveFileAttachmentTo(const std::string& APathName);
  // The same bytes one after the other into the stream.
  void SaveFileAttachmentTo(TStream& AStream);
  TkvChangeAttachmentNameEvent OnAttachmentNameChange;
  std::vector<std::string> GetNamedDestinations();
  void AddDocumentLevelAction(TkvPDFDocumentLevelAction& AAction);
  void AddPageLevelAction(TkvPDFPageLevelAction& AAction, int32_t APageNo);
  void RemoveExistingDocActions(TkvDocActionTriggers ATriggerType);
  void RemoveExistingPageActions(int32_t APageNo, TkvPageActionTriggers ATriggerType);

  // ---- marked-up text (kvPDFTextOut.cpp)
  // Stamps a text with <B> <I> <U> <S> and <FONT> tags (kvMarkedUpText.h) onto the pages of
  // PageRange, at (XPos, YPos) in MeasurementUnit from the page's top-left corner: one text
  // mark per run of one font, each run after the previous one on the same line.
  virtual void TextOut(const std::u16string& HTMLStr, const std::string& PageRange, double XPos,
                       double YPos);
  // The same on every page.
  virtual void TextOut(const std::u16string& HTMLStr, double XPos, double YPos);

  // ---- XMP metadata
  // Inserts the property into the document's XMP packet (a minimal packet when it has none).
  void AddCustomPDFInfo(const TkvCustomPDFInfo& CustomDocInfo);
  // Replaces the document's XMP packet.
  void SetXMLMetadata(const std::string& AXMLMetaData);

 protected:
  const std::vector<std::pair<std::string, std::string>>& ScreenFontMap() const {
    return kvScreenFontMap();
  }

 private:
  // Runs one page through a text-export device into Lines.
  void ExtractPageInto(int32_t PageNo, bool WysiwygSpacing, bool TrimSpaces,
                       TkvWideStringList& Lines);
  TkvPDDocFonts* DocFonts();
  TkvPDFFontList* FontList(int32_t APageNo, bool AllPages);
  std::unique_ptr<TkvPDDocFonts> FDocFonts;
  std::unique_ptr<TkvPDFFontList> FFontList;

 protected:
  void ReleaseDocumentObjects() override;
};

class TkvExProPDFDocument : public TkvExPDFDocument {
 public:
  using TkvExPDFDocument::TkvExPDFDocument;

  // ---- page rendering and page images (kvPageImages.cpp). Page numbers from 1;
  // rotations 0, ±90, ±180, ±270 degrees clockwise, added to the page's own.
  // The page drawn straight into a new 32-bit bitmap of its pixel size at the
  // resolutions; nullptr when it cannot be rendered (no such page, an odd angle, a
  // picture over 2^28 pixels).
  std::unique_ptr<TBitmap> GetBitmap(int32_t aPageNumber, int32_t axDPI, int32_t ayDPI,
                                     int32_t aRotationAngle);
  // The largest resolution up to aDPI (on both axes) at which the page's picture stays
  // within the 2^28-pixel cap of GetBitmap: aDPI itself when it fits, 0 for no page.
  int32_t GetFittingDPI(int32_t aPageNumber, int32_t aDPI);
  // The page recorded as an EMF+ metafile (empty when it cannot be rendered).
  std::unique_ptr<TMemoryStream> GetMetaFile(int32_t aPageNumber, int32_t axDPI, int32_t ayDPI,
                                             int32_t aRotationAngle);
  // The page at 72 dpi played onto the canvas over its size in pixels.
  void RenderToCanvas(int32_t PageNo, TCanvas& ACanvas, TkvTextPrecision aTextPrecision,
                      int32_t RotationAngle);
  // The page played onto the canvas into (0, 0, aWidth, aHeight).
  void RenderToDC(TCanvas& aDC, uint32_t aWidth, uint32_t aHeight, int32_t aPageNum, double axDPI,
                  double ayDPI, int32_t aRotationAngle, bool aAntiAliasing, bool aForPrinting);
  // The page as an EMF+ metafile appended to the stream.
  void RenderToStream(TStream& aEMFPlusStream, int32_t aPageNum, double aWidth, double aHeight,
                      double axDPI, double ayDPI, int32_t aRotationAngle, bool aAntiAliasing,
                      bool aForPrinting);
  // Plays a page metafile made by RenderToStream or GetMetaFile onto the canvas.
  void RenderMetafileToDC(TCanvas& aDC, TStream& aEMFPlusStream, int32_t aLeft, int32_t aTop,
                          int32_t aWidth, int32_t aHeight, int32_t aRotationAngle);
  // One picture file per page of the range in aLocation (the current folder when
  // empty), or one multi-page TIFF; OnSaving sees and may rename each name, or stop.
  // A page that cannot be rendered raises EPDFException; files already written stay,
  // unless OnPageImageFallback is set (below).
  void SaveAsImage(const std::string& aPageRange, TkvImageType aImagetype,
                   const std::string& aLocation, const std::string& aFileNamePrefix,
                   const TkvImageProperties* aImageProperties);
  // Told of each page that SaveAsImage does not draw as asked. While it is set, a page
  // whose picture would pass the 2^28-pixel cap at the asked resolution is drawn at the
  // largest resolution within it (DrawnDPI, below the asked one; the file records it, so
  // the picture keeps the page's size in inches), and a page that cannot be drawn at all
  // is left out (DrawnDPI 0, Why says why) while the other pages are written.
  std::function<void(int32_t Page, int32_t DrawnDPI, const std::string& Why)> OnPageImageFallback;
  // Appends one memory stream per page (one in all for a multi-page TIFF).
  void SaveImageAsStream(const std::string& aPageRange,
                         std::vector<std::unique_ptr<TMemoryStream>>& aOutputStreamList,
                         TkvImageType aImagetype, const TkvImageProperties* aImageProperties);
  // The page at 72 dots per inch on the clipboard (kvClipboard.h), whole or the area
  // aRegion (Left, Top, Width in Right, Height in Bottom, in pixels of that picture; the
  // part outside the page is dropped). EClipboardError without a clipboard,
  // EInvalidPageError for a page that cannot be rendered, EPDFException for an area
  // wholly outside the page.
  void RenderToClipBoard(int32_t aPageNumber);
  void RenderToClipBoard(int32_t aPageNumber, const TRect& aRegion);
  // Links need no activation: nothing happens.
  void ActivateLinks() {}
  void ActivateLinks(const std::string&) {}
  // The elements of the asked kinds on page APageNo, coordinates in MMUnit.
  std::unique_ptr<TkvPDFPageElementList> GetPageElements(int32_t APageNo,
                                                         TkvElementTypes ElementTypes,
                                                         TkvMeasurementUnit MMUnit);
  // Hands each element of the asked kinds to CallBackEvent (images as the page draws
  // them, then the text strings); nothing when no document is loaded.
  void EnumPageElements(int32_t aPageNumber, TkvElementTypes aElementTypes,
                        TkvMeasurementUnit aMUnit, TkvPDFTextType TextType,
                        const TkvEnumPageElementCallBack& CallBackEvent);

  // ---- text search (kvPDFSearch.cpp)
  // Appends the hits of page PageNum (hits in a line do not overlap).
  void SearchInPage(int32_t PageNum, const std::u16string& Asearchtext, TkvSearchTypes AOptions,
                    TkvSearchList& SearchList);
  // The hits of the pages from StartPage (1 or more) to the last; nothing beyond it.
  void SearchAll(const std::u16string& Asearchtext, TkvSearchTypes AOptions,
                 TkvSearchList& SearchList, int32_t StartPage);
  // The same for each text in turn (all pages for the first, then for the second ...).
  void SearchAll(const std::vector<std::u16string>& AsearchTextList, TkvSearchTypes AOptions,
                 TkvSearchList& SearchList, int32_t StartPage);
  // Each page's hits handed to the event (which may stop the search).
  void SearchAll(const std::u16string& Asearchtext, TkvSearchTypes AOptions,
                 const TkvSearchEvent& SearchEvent, int32_t StartPage);
  // The stepwise search: the first hit on PageNum (with 0: on the first page that has
  // one), or nullptr. Elements belong to the search until its next page.
  TkvSearchElement* SearchFirst(const std::u16string& Asearchtext, TkvSearchTypes AOptions,
                                int32_t PageNum);
  // The next hit; for a page without hits a new empty element (IndexToSearchStr 0) owned
  // by the caller through Empty; nullptr after the last page.
  TkvSearchElement* SearchNext(const TkvSearchElement* aCurrentSearchElement,
                               std::unique_ptr<TkvSearchElement>* Empty = nullptr);
  // The parts of lines inside aRegion (screen pixels) of page PageNum, with their boxes.
  void GetText(int32_t PageNum, const TRect& aRegion, TkvSearchList& AResultList);
  // Covers every hit from AStartPage on (a page outside the document: page 1 only) with
  // white and writes the marked-up AReplaceHTMLText over it; returns the number of hits.
  int32_t SearchAndReplace(const std::u16string& Asearchtext,
                           const std::u16string& AReplaceHTMLText, int32_t AStartPage,
                           TkvSearchTypes ASearchOptions);
  // The page's text as lines with layout spacing; nullptr when no document is loaded.
  std::unique_ptr<TkvWideStringList> ExtractTextFormatted(int32_t APageNo) {
    return ExtractTextFromPage(APageNo, true);
  }

 private:
  std::unique_ptr<TkvWideStringList> CollectPageLines(int32_t PageNum);
  std::unique_ptr<TBitmap> ClipboardPicture(int32_t aPageNumber);
  TkvSearchList FSearchList;
  bool FSearchActive = false;
  std::u16string FSearchStr;
  TkvSearchTypes FSearchOptions;
  int32_t FCurrentSearchPage = 0;
};

class TkvPDFDocument : public TkvExProPDFDocument {
 public:
  using TkvExProPDFDocument::TkvExProPDFDocument;
};

}  // namespace vellumo

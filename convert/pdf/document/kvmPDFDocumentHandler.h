// TkvPDFDocumentHandler: the framework's PDF engine's one document-level object. It opens a
// PDF through the kit's document (TkvPDDocument, made afresh for every load, so nothing of
// an earlier or failed load survives), and adds what the framework does differently:
//  - a missing or wrong password raises ExPasswordRequired, after which the caller may set
//    another Password and load again;
//  - the permission record of an encrypted file; page sizes in MeasurementUnit; GetFonts;
//  - every loaded document carries the Producer "Korvane Stavelo";
//  - a save writes the whole file under the header "%PDF-1.7" with one classic
//    cross-reference table, objects numbered from 1 in the order they are reached from the
//    Root; an encrypted file stays encrypted, and its information strings are written as
//    UTF-16BE with a byte-order mark.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvmPDFDocument.h"
#include "pdf/core/document/PDDocument.h"

namespace vellumo {
class TkvPDAnnot;
class TkvPDExportDevice;
class TkvPDStream;
class TkvPDTextAnnot;
}  // namespace vellumo

namespace vellumo::kvconv::kvpdf {

// The framework's outline item and destination are the kit's (the rest of the kit's names
// in the framework: kvmPDObjects.h).
using TkvPDFBookmark = vellumo::TkvPDBookmark;
using TkvmPDFDestination = vellumo::TkvPDDestination;
using vellumo::TkvPDAnnot;
using vellumo::TkvPDBaseDoc;
using vellumo::TkvPDCatalog;
using vellumo::TkvPDDocInfo;
using vellumo::TkvPDDocument;
using vellumo::TkvPDExportDevice;
using vellumo::TkvPDFormField;
using vellumo::TkvPDPage;
using vellumo::TkvPDPermissions;
using vellumo::TkvPDStream;
using vellumo::TkvPDTextAnnot;

// The Producer every document the handler loads is written with.
inline constexpr char16_t kProducer[] = u"Korvane Stavelo";

class TkvPDFDocumentHandler : public TkvPDFReadingEngine {
 public:
  TkvPDFDocumentHandler();
  ~TkvPDFDocumentHandler() override;

  // ExFileNotFound "File Not Found", ExFileOpenError "File Open error", ExPasswordRequired
  // "Encrypted PDF: Password required for loading" (framework exceptions); structure errors
  // of the file pass through as the kit raises them. A failed load leaves nothing loaded.
  void LoadDocument(const std::string& FileName) override;
  // The stream is read from its start; with FreeStream the handler frees it.
  void LoadDocument(TStream* Stream, bool FreeStream) override;
  // An empty name raises ExInvalidFileName "Invalid file name"; a file that cannot be made
  // ExFileCreateError "Error occured when creating the File" + the system's message.
  // Nothing is written while no document is loaded.
  void SaveDocument(const std::string& FileName) override;
  // The whole document; the stream is left at position 0.
  void SaveDocument(TStream* Stream) override;
  // Frees the document (its catalog and information with it).
  void CloseDocument();

  // 1-based; nullptr outside the pages or before a load.
  TkvPDPage* GetPage(int32_t Index) override;
  int32_t GetPageCount() override;
  // The outline root (an empty Outlines dictionary is made when the document has none).
  TkvPDFBookmark* GetBookmarkRoot() override;
  bool GetOutlineTarget(TkvPDFBookmark* B, int32_t& PageNumber, bool& Positioned, double& LeftPt,
                        double& TopPt) override;
  // The page's crop box (else media box) in MeasurementUnit; rotation does not swap them.
  TkvPageSize GetPageSize(int32_t Index) override;
  int32_t GetPageRotate(int32_t Index) override;
  bool RenderPage(int32_t Index, double hDPI, double vDPI, TMetafile& Metafile) override;
  // The page's pixel size at the resolutions (the kit's kvPagePixelSize, unturned).
  bool GetPagePixelSize(int32_t Index, double hDPI, double vDPI, int32_t& Width,
                        int32_t& Height) override;
  // The same drawing straight into a bitmap (the kit's kvRenderPageToBitmap); a 32-bit
  // bitmap that already has the page's pixel size is drawn over in place.
  bool RenderPageToBitmap(int32_t Index, double hDPI, double vDPI, TBitmap& Bitmap) override;
  // Shows page Index through any output device (a content extractor, a rendering device):
  // the kit's page display, turned by Rotate on top of the page's own rotation. False when
  // there is no such page or the device refused it.
  bool DisplayPage(int32_t Index, TkvPDExportDevice* Device, double hDPI, double vDPI,
                   int32_t Rotate, bool UseMediaBox, bool Crop, bool Printing, bool RenderAnnots);

  // Page content and annotations the framework writes itself.
  // A stream object of AStr and a line end, appended to the end of the page's /Contents;
  // nullptr without such a page.
  TkvPDStream* AddNewContentStream(int32_t PageIndex, const std::string& AStr);
  // Writes AAnnot (only read) as a new yellow note on page PageIndex, with the framework's
  // fixed note icon as its appearance; a reply to InReplyTo has no appearance of its own
  // and names the annotation it answers in /IRT. The page's object for it, or nullptr.
  TkvPDAnnot* InsertTextAnnot(int32_t PageIndex, TkvPDTextAnnot& AAnnot,
                              TkvPDAnnot* InReplyTo = nullptr);
  // A text annotation through InsertTextAnnot; other kinds are not written (nullptr).
  TkvPDAnnot* InsertAnnotation(int32_t PageIndex, TkvPDAnnot& AAnnot,
                               TkvPDAnnot* InReplyTo) override;
  // The kit's SetValue (which also sets the form's NeedAppearances); the form's XFA is
  // dropped, so that viewers show the AcroForm values.
  void SetFieldValue(TkvPDFormField& Field, const std::u16string& Value);
  // The form fields of the document in field-tree order, each once.
  std::vector<TkvPDFormField*> GetAllFormFields();

  const std::string& GetFileName() const { return FFileName; }
  // FontList when set, else the one name "Arial".
  std::vector<std::string> GetFonts() const;
  TkvDocumentType GetDocumentType() const { return dtFixed; }
  uint32_t GetLastObjectNumber();
  void SetLastObjectNumber(uint32_t Value);

  TkvPDDocument* Document() const { return FDoc.get(); }
  TkvPDBaseDoc* GetBaseDoc() const;
  TkvPDCatalog* GetCatalog() const;
  TkvPDDocInfo* GetDocInfo() const;

  const std::string& GetPassword() const { return FPassword; }
  void SetPassword(const std::string& Value) override { FPassword = Value; }
  TkvMeasurementUnit GetMeasurementUnit() const { return FMeasurementUnit; }
  void SetMeasurementUnit(TkvMeasurementUnit Value) override { FMeasurementUnit = Value; }
  // Where predefined CMaps are looked for: the system's CMap data, as the kit's fonts do.
  const std::string& GetCMapPath() const { return FCMapPath; }
  void SetCMapPath(const std::string& Value) { FCMapPath = Value; }
  const std::vector<std::string>& GetFontList() const { return FFontList; }
  void SetFontList(std::vector<std::string> Value) { FFontList = std::move(Value); }
  bool IsLoaded() const { return FIsLoaded; }
  bool IsEncrypted() const { return FIsEncrypted; }
  // Filled for an encrypted document at its load; untouched for another.
  const TkvPDPermissions& GetPermissions() const { return FPermissions; }

 private:
  void Load(const std::function<void(TkvPDDocument&)>& Read);
  // Header, table form and information strings of the framework's save.
  void PrepareSave();
  // A new stream object of Data with the entries of Dict, held by the document.
  TkvPDStream* NewStream(const std::string& Data, std::unique_ptr<TkvPDDictionary> Dict);

  std::unique_ptr<TkvPDDocument> FDoc;
  std::string FFileName;
  std::string FPassword;
  std::string FCMapPath;
  std::vector<std::string> FFontList;
  TkvPDPermissions FPermissions;
  TkvMeasurementUnit FMeasurementUnit = muPixels;
  bool FIsLoaded = false;
  bool FIsEncrypted = false;
};

// Installs the handler as the reading engine of the framework's PDF document
// (SetPDFReadingEngine). The program calls it once at start-up, beside
// RegisterFrameworkDocuments.
void RegisterPDFReadingEngine();

}  // namespace vellumo::kvconv::kvpdf

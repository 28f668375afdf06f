// TkvCustomPDFDocument: the base layer of the document component. It wraps
// one low-level document (TkvPDDocument) and adds what a program needs around
// it: loading from a file or stream with a password asked through an event,
// saving with the encryption settings applied, page ranges, page operations,
// merging, measurement units for every coordinate of its interface, document
// information and viewer preferences.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/components/kvPDFOutline.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/core/util/kvPDFClasses.h"
#include "pdf/core/util/kvPDFUtils.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDDocInfo;
class TkvPDViewerPref;

enum TkvMeasurementUnit : uint8_t { muPixels, muPoints, muInches, muMM, muTwips };
enum TkvPDFVersion : uint8_t {
  pvPDF10,
  pvPDF11,
  pvPDF12,
  pvPDF13,
  pvPDF14,
  pvPDF15,
  pvPDF16,
  pvPDF17
};
enum TkvOperation : uint8_t { opMerge, opAppend, opInsert, opExtract, opDelete };
enum TkvNeedAppearanceState : uint8_t { naEnable, naDisable, naNoChange };
enum TkvMergeOptionsType : uint8_t {
  moIncludeOutlines,
  moIncludeFormFields,
  moRenameLikeNameFields
};
enum TkvRotationAngle : uint8_t { ra0, raCW90, raCW180, raCW270, raACW90, raACW180, raACW270 };
// The angle in degrees, clockwise positive (0, 90, 180, 270, -90, -180, -270).
int32_t kvRotationDegrees(TkvRotationAngle A);
enum TkvCompressionFilter : uint8_t { cfFlate, cfRunLength };
// Scoped: colour names of the platform use clNone and clDefault.
enum class TkvCompressionLevel : uint8_t { clNone, clFastest, clDefault, clMax };
// Scoped: the kit's page modes use some of the same names.
enum class TkvPageMode : uint8_t {
  pmNone,
  pmUseOutlines,
  pmUseThumbs,
  pmFullScreen,
  pmUseAttachments,
  pmUseOC
};
enum TkvPageLayout : uint8_t {
  plNone,
  plSinglePage,
  plOneColumn,
  plTwoColumnLeft,
  plTwoColumnRight,
  plTwoPageLeft,
  plTwoPageRight
};

// A set of merge options: bit N stands for the value N.
struct TkvMergeOptions {
  uint8_t Bits = 0;
  bool Has(TkvMergeOptionsType T) const { return (Bits >> T) & 1u; }
  void Include(TkvMergeOptionsType T) { Bits |= static_cast<uint8_t>(1u << T); }
};

// The component's encryption levels; a file encrypted otherwise (AES) keeps
// the kit level's ordinal, which the save leaves as the file had it.
enum TkvPDFComponentEncryptionLevel : uint8_t { el40bit, el128bit };

struct TkvPDFEncryptionSettings {
  bool Enabled = false;
  TkvPDFComponentEncryptionLevel Level = el40bit;
  std::string OwnerPassword;
  std::string UserPassword;
  TkvUserPermissions UserPermissions;
  bool operator==(const TkvPDFEncryptionSettings&) const = default;
};

// 1-based page numbers in the order a page-range text names them.
using TkvPageNumbers = std::vector<int32_t>;

class EPDFException : public EPDFProcessor {
 public:
  using EPDFProcessor::EPDFProcessor;
};
class EInvalidPageError : public EPDFException {
 public:
  using EPDFException::EPDFException;
};
class EAcroFormError : public EPDFException {
 public:
  using EPDFException::EPDFException;
};
class EUnsupportedImageError : public EPDFException {
 public:
  using EPDFException::EPDFException;
};
class EFileNotFound : public Exception {
 public:
  EFileNotFound() : Exception("File Not Found") {}
};
class EFileOpenError : public Exception {
 public:
  explicit EFileOpenError(std::string M = "Could not create file") : Exception(std::move(M)) {}
};

// Messages sent to linked controls.
inline constexpr uint32_t KV_DOC_LOADED = 48946;
inline constexpr uint32_t KV_DOC_CLOSED = 48947;
inline constexpr uint32_t KV_DOC_REDRAW = 48949;

class TkvCustomPDFDocument;

// A control that shows the document (viewer, printer) and is told of its state.
class TkvLinkedControl {
 public:
  virtual ~TkvLinkedControl() = default;
  virtual void DocumentMessage(uint32_t Msg, TkvCustomPDFDocument* Sender) = 0;
};

// Coordinates of the interface to points and back.
double UnitToPoints(TkvMeasurementUnit Unit, double Value);
double PointsToUnit(TkvMeasurementUnit Unit, double Value);

// The page numbers of a page-range text ("1,3,5-12", "2-", empty = all) checked
// against PageCount; blanks around items and around "-" are ignored. Raises
// EInvalidPageError "Invalid page range (%s)" or "Invalid page number (%d)".
void ParsePageRange(const std::string& Range, int32_t PageCount, TkvPageNumbers& Pages);

// The pieces ParsePageRange is made of, for page-range dialects of other layers. The items
// of a comma text: separated by commas or blanks, double quotes group.
std::vector<std::string> SplitCommaText(const std::string& Text);
enum TkvRangeItemResult { riOk, riNotNumber, riOutOfRange, riBadPage };
// Appends the pages one item names ("5", "2-7", "2-", "-3"; an empty start is 1, an empty
// end PageCount) when every page lies in 1..PageCount; otherwise appends nothing and says
// why (BadPage: the single page that is outside).
TkvRangeItemResult AppendPageRangeItem(const std::string& Item, int32_t PageCount,
                                       TkvPageNumbers& Pages, int32_t& BadPage);

// The document information of a loaded document (not owned).
class TkvPDFInfo {
 public:
  explicit TkvPDFInfo(TkvPDDocInfo* AInfo) : FInfo(AInfo) {}
  std::u16string GetTitle() const;
  std::u16string GetAuthor() const;
  std::u16string GetSubject() const;
  std::u16string GetKeywords() const;
  std::u16string GetCreator() const;
  std::u16string GetProducer() const;
  std::u16string GetCreationDate() const;
  std::u16string GetModDate() const;
  // Title, Author, Subject, Keywords and Creator go to the file as UTF-16 text
  // strings; Producer and the dates as given.
  void SetTitle(const std::u16string& V);
  void SetAuthor(const std::u16string& V);
  void SetSubject(const std::u16string& V);
  void SetKeywords(const std::u16string& V);
  void SetCreator(const std::u16string& V);
  void SetProducer(const std::u16string& V);
  void SetCreationDate(const std::u16string& V);
  void SetModDate(const std::u16string& V);
  // Takes every entry From has (texts, producer and dates) as its file holds them; the
  // getters above give dates as display text, which is no PDF date.
  void CopyEntriesFrom(const TkvPDFInfo& From);

 private:
  TkvPDDocInfo* FInfo;
};

class TkvPDFViewerPreferences {
 public:
  explicit TkvPDFViewerPreferences(TkvPDViewerPref* APref) : FPref(APref) {}
  bool GetHideToolbar() const;
  void SetHideToolbar(bool V);
  bool GetHideMenubar() const;
  void SetHideMenubar(bool V);
  bool GetHideWindowUI() const;
  void SetHideWindowUI(bool V);
  bool GetFitWindow() const;
  void SetFitWindow(bool V);
  bool GetCenterWindow() const;
  void SetCenterWindow(bool V);
  bool GetDisplayDocTitle() const;
  void SetDisplayDocTitle(bool V);
  std::unique_ptr<TkvPDFViewerPreferences> Clone() const {
    return std::make_unique<TkvPDFViewerPreferences>(FPref);
  }

 private:
  TkvPDViewerPref* FPref;
};

using TkvPasswordEvent =
    std::function<void(TkvObject* Sender, std::string& Password, bool& Continue, int32_t Tries)>;
using TkvStatusMessageEvent =
    std::function<void(TkvCustomPDFDocument* Sender, const std::string& Msg)>;
using TkvOperationProgressEvent = std::function<void(TkvCustomPDFDocument* Sender, TkvOperation Op,
                                                     int32_t CurrentCount, int32_t TotalCount)>;
using TkvNotifyEvent = std::function<void(TkvCustomPDFDocument* Sender)>;
// Asked before a file is written (by page images); may rename or skip it.
using TkvOnSavingEvent =
    std::function<void(TkvObject* Sender, std::string& FileName, bool& Continue, bool& Skip)>;

// Asked for each file a merge with outlines takes in: a non-empty title puts
// the file's outlines under a new node of that title.
using TkvOnBookmarkMergeEvent =
    std::function<void(TkvObject* Sender, std::string& FileName, std::u16string& BookmarkTitle,
                       TkvPDFDestination& Destination, TkvBookmarkAttribute& BookMarkAttribute)>;
class TkvWatermarkTemplate;
class TGraphic;
class TStream;

// The mail settings the settings dialog edits; the component itself sends no mail.
struct TkvEMailInfo {
  std::string Host;
  std::string UserID;
  std::string Password;
  std::vector<std::string> Attachments;
  std::vector<std::string> Body;
  double Date = 0;
  std::string FromAddress;
  std::string FromName;
  std::string ReplyTo;
  std::string Subject;
  std::vector<std::string> RecipientList;
  std::string ReceiptRecipient;
  std::vector<std::string> CCList;
  std::vector<std::string> BCCList;
  bool AuthenticationRequired = false;
  int32_t Port = 25;
};

// Answers of a settings dialog shown before a save.
inline constexpr int kvModalOk = 1;
inline constexpr int kvModalCancel = 2;
// A settings dialog: shows the document modally and answers kvModalOk or kvModalCancel.
using TkvSettingsDialog = std::function<int(TkvCustomPDFDocument& Document)>;

// One entry of a merge from objects: a stream holding a PDF file, or a loaded component
// (which must stay alive until the merged document is saved, since its pages are read
// from it). Exactly one of the two is set.
struct TkvMergeSource {
  TStream* Stream = nullptr;
  TkvCustomPDFDocument* Document = nullptr;
};

// Asked for a placeholder <%Name%> of a text watermark that the component does not fill
// itself; Value is what replaces it on page PageNo.
using TkvCalcVariablesEvent =
    std::function<void(const std::u16string& Name, std::u16string& Value, int32_t PageNo)>;
class TkvCustomPDFDocument : public TkvPDFBaseComponent {
 public:
  explicit TkvCustomPDFDocument(TkvObject* AOwner = nullptr);
  ~TkvCustomPDFDocument() override;
  TkvCustomPDFDocument(const TkvCustomPDFDocument&) = delete;
  TkvCustomPDFDocument& operator=(const TkvCustomPDFDocument&) = delete;

  // ---- life cycle
  // False when the password event gave up; EFileNotFound for a missing file;
  // other read errors pass to the caller.
  bool LoadFromFile(const std::string& FileName, const std::string& Password);
  // Works on its own copy of Stream (from its beginning).
  bool LoadFromStream(TStream& Stream, const std::string& Password);
  void Reset();
  // Writes a temporary file beside FileName and renames it over FileName
  // once the whole document is written: a failure leaves an existing file of
  // that name as it was and no partial file behind. With aIncremental the
  // changes are appended to a copy of the bytes the document was read from
  // (earlier signatures keep covering what they signed), where the writer can
  // do so; otherwise the document is written whole.
  void SaveToFile(const std::string& FileName, bool aIncremental, bool AutoReload);
  void SaveToFile(const std::string& FileName, TkvNeedAppearanceState NeedAppearance);
  void SaveToStream(TStream& Stream, bool aIncremental, bool AutoReload);
  void SaveToStream(TStream& Stream, TkvNeedAppearanceState NeedAppearance);
  void SaveChanges(bool AutoReload);
  void RegisterLinkedControl(TkvLinkedControl* AControl);
  void UnRegisterLinkedControl(TkvLinkedControl* AControl);
  uint32_t GetDocumentHash();
  void CompressDocument(TkvCompressionFilter, TkvCompressionLevel) {}
  void DecompressDocument() {}

  // ---- page operations (page lists are page-range texts)
  void AppendPagesFrom(TkvCustomPDFDocument& Document, const std::string& PageRange);
  void AppendPagesFrom(const std::string& FileName, const std::string& PageRange);
  void InsertPagesFrom(const std::string& FileName, const std::string& Pages,
                       int32_t InsertAfterPage);
  void InsertPagesFrom(TkvCustomPDFDocument& Document, const std::string& Pages,
                       int32_t InsertAfterPage);
  void ExtractPagesTo(TkvCustomPDFDocument& Document, const std::string& PageRange);
  void ExtractPagesTo(const std::string& FileName, const std::string& PageRange);
  // Deletes each page the range names once, by its number before the call.
  void DeletePages(const std::string& PageRange);
  void MovePage(int32_t PageToMove, int32_t MoveToPageNumber);
  void RotatePages(const std::string& PageRange, TkvRotationAngle Angle);
  void SetPageCropBox(const std::string& PageRange, const TkvRect& CropRect);
  void SetPageMediaBox(const std::string& PageRange, const TkvRect& PageRect);
  TkvRect GetPageCropBox(int32_t PageNo, TkvMeasurementUnit MMUnit);
  TkvRect GetPageMediaBox(int32_t PageNo);
  TkvRect GetPageMediaBox(TkvMeasurementUnit AMeasurementUnit, int32_t PageNo);
  TkvPageSize GetPageSize(int32_t PageNo, TkvMeasurementUnit MMUnit);
  int32_t GetPageRotate(int32_t PageNo);
  void SetPageTransitionEffect(const std::string& PageRange, float Duration,
                               TkvPDTransitionEffect TransitionEffect);
  // Merges the files in list order; encrypted ones ask through OnPassword.
  void MergeDocs(const std::vector<std::string>& DocList);
  // Puts the pages of the streams and components in list order before the pages this
  // component already has (an unloaded component starts empty); encrypted streams ask
  // through OnPassword. With moIncludeOutlines each entry's outlines follow, in list
  // order, pointing at that entry's pages.
  void MergeDocs(const std::vector<TkvMergeSource>& DocList);
  // The picture (any graphic class) as the thumbnail of page Page, stored as 8-bit RGB
  // samples in a stream of its own. EInvalidPageError for a page that does not exist,
  // EUnsupportedImageError for an empty picture.
  void AddThumbnail(int32_t Page, const TGraphic& Image);
  // Images[i] becomes the thumbnail of page i + 1; every entry is checked (page and
  // picture) before any page is changed.
  void AddThumbnail(const std::vector<const TGraphic*>& Images);

  // ---- watermarks (templates in kvWatermark.h): stamps every page, or the pages of the
  // range in list order (a page listed twice is stamped twice).
  void InsertWatermark(TkvWatermarkTemplate& Template);
  void InsertWatermark(TkvWatermarkTemplate& Template, const std::string& PageRange);

  // ---- outlines
  // The root node over the document's outlines (nullptr without a document).
  TkvPDFOutline* GetBookmarkRoot();
  // Every outline title, depth first; a document without outlines gives one
  // line holding a single space.
  std::vector<std::u16string> GetBookMarkAsString();
  TkvPDFOutline* GetBookmark(const std::u16string& ATitle, TkvBookmarkTraversalDepth ADepth);

  // ---- information and viewer settings
  TkvPDFInfo* GetDocInfo();
  TkvPDFViewerPreferences* GetViewerPreferences();
  std::string GetXMLMetaData();
  TkvPDFVersion GetPDFVersion();
  void SetPDFVersion(TkvPDFVersion V);
  TkvPageMode GetPageMode();
  void SetPageMode(TkvPageMode V);
  TkvPageLayout GetPageLayout();
  void SetPageLayout(TkvPageLayout V);

  // ---- properties
  int32_t GetPageCount();
  bool GetIsLoaded() const { return FIsLoaded; }
  bool GetIsEncrypted() const { return FIsEncrypted; }
  bool GetIsOwner() const;
  const std::string& GetFileName() const { return FFilename; }
  void SetFileName(const std::string& V);
  const std::string& GetWorkFileName() const { return FWorkFilename; }
  void SetWorkFileName(const std::string& V) { FWorkFilename = V; }
  int64_t GetFileSize() const { return FFileSize; }
  TkvPDFEncryptionSettings& GetEncryption() { return FEncryption; }
  // Whether the last save appended its changes to the bytes the document was read from (a
  // save asked to be incremental is written whole when the update cannot be made, e.g.
  // under other encryption than the file's); false after a reset or load.
  bool GetSavedAsUpdate() const { return FSavedAsUpdate; }
  // Whether the next save keeps the loaded file's own protection: the file was encrypted
  // and the encryption settings still read as the load left them (nobody asked for other
  // passwords, permissions or level, nor for none). Such a save, and every document made
  // from this one's pages (ExtractPagesTo), opens with the file's own passwords, grants
  // its permissions and keeps its cipher.
  bool GetKeepsFileProtection() const;
  // The loaded file's protection as settings another document can be written under (its
  // user password, O and P values, level and cipher); nullptr when the file was not
  // encrypted or its protection cannot be carried.
  std::unique_ptr<TkvEncryptionSettings> GetFileProtection() const;
  // The next save writes the document under Protection (from GetFileProtection, or new
  // settings), whatever Encryption says.
  void ProtectAs(const TkvEncryptionSettings& Protection);
  // The documents merged into this one since the last save or reset, in merge order
  // (MergeDocs with file names); they stay loaded until then.
  std::vector<TkvCustomPDFDocument*> GetMergedDocuments() const;
  // Paints Rect (in MeasurementUnit, from the page's top-left corner) over the content of
  // page PageNo in Color (system colours resolved), marks the page in GetNeedsRedraw and
  // tells the linked controls KV_DOC_REDRAW (kvPageMask.cpp). Nothing without a
  // document or for a page that does not exist.
  void MaskRect(int32_t PageNo, const TRect& Rect, TColor Color);
  // By page number: pages whose content was changed in place (MaskRect, watermarks and
  // stamps, TextOut); viewers clear the entry once they have drawn the page again.
  std::vector<bool>& GetNeedsRedraw() { return FNeedsRedraw; }
  TkvMeasurementUnit GetMeasurementUnit() const { return FMeasurementUnit; }
  void SetMeasurementUnit(TkvMeasurementUnit V) { FMeasurementUnit = V; }
  TkvMergeOptions GetMergeOptions() const { return FMergeOptions; }
  void SetMergeOptions(TkvMergeOptions V) { FMergeOptions = V; }
  bool GetOpenAfterSave() const { return FOpenAfterSave; }
  void SetOpenAfterSave(bool V) { FOpenAfterSave = V; }
  bool GetShowSetupDialog() const { return FShowSetupDialog; }
  void SetShowSetupDialog(bool V) { FShowSetupDialog = V; }
  bool GetEMailAfterSave() const { return FEMailAfterSave; }
  void SetEMailAfterSave(bool V) { FEMailAfterSave = V; }
  TkvEMailInfo& GetEMailInfo() { return FEMailInfo; }
  // The settings dialog shown before every save while ShowSetupDialog is on: SetupDialog
  // when set, else the program's default one (installed by the dialog library). With
  // neither, the save goes on. A cancelled dialog ends the save before any file is
  // created or any byte written; the document stays loaded as it was.
  TkvSettingsDialog SetupDialog;
  static void SetDefaultSettingsDialog(TkvSettingsDialog Dialog);
  std::string GetCMapPath();
  void SetCMapPath(const std::string& V);
  // The low-level document (nullptr before the first load).
  TkvPDDocument* GetPDDocument() const { return FPDDoc.get(); }

  // ---- events
  TkvPasswordEvent OnPassword;
  TkvStatusMessageEvent OnStatusMessage;
  TkvOperationProgressEvent OnOperationProgress;
  TkvNotifyEvent OnBeginRead;
  TkvNotifyEvent OnEndRead;
  TkvOnSavingEvent OnSaving;
  TkvOnBookmarkMergeEvent OnBookmarkMerge;
  TkvCalcVariablesEvent OnCalcVariables;
  // Opens a written file when OpenAfterSave is set (the shell's "open"); the
  // component itself starts nothing.
  std::function<void(const std::string& FileName)> OnOpenFile;

 protected:
  void EnsureDoc();
  // Loads the blank one-page document and deletes its page: an empty document.
  void MakeEmptyDocument();
  void Status(const std::string& Msg);
  void Progress(TkvOperation Op, int32_t Current, int32_t Total);
  void Notify(uint32_t Msg);
  // Marks page PageNo in GetNeedsRedraw: its content changed in place, and a picture of
  // it made before (a viewer's, a cached one) no longer shows it.
  void MarkPageChanged(int32_t PageNo);
  TkvPDPage* PageChecked(int32_t PageNo, int32_t First);

  std::unique_ptr<TkvPDDocument> FPDDoc;
  bool FIsLoaded = false;
  // Called before the low-level document is replaced or loads another file: layers drop
  // the objects they made from it, which would otherwise point into freed objects.
  virtual void ReleaseDocumentObjects() {}

 private:
  bool LoadOwnStream();
  void PasswordStep(bool WithEvent);
  void SaveStep(TStream& Stream, bool aIncremental);
  // Shows the settings dialog when asked for; false when it was cancelled.
  bool ConfirmSave();
  // Copies the outlines of a merged document under this one's root (or under
  // a new node titled Title), pages shifted by PageOffset.
  // Asks OnBookmarkMerge for the title of Source's node, then merges its outlines.
  void MergeOutlinesOf(TkvCustomPDFDocument& Source, int32_t PageOffset);
  void MergeOutlines(TkvCustomPDFDocument& Source, int32_t PageOffset, const std::u16string& Title,
                     const TkvPDFDestination& Dest, const TkvBookmarkAttribute& Attr);

  std::vector<TkvLinkedControl*> FLinkedControls;
  uint32_t FHash = 0;
  std::unique_ptr<TkvPDFInfo> FPDFInfo;
  std::unique_ptr<TkvPDFOutline> FOutlines;
  std::unique_ptr<TkvPDViewerPref> FViewerPrefObj;
  std::unique_ptr<TkvPDFViewerPreferences> FViewerPref;
  bool FOpenAfterSave = false;
  TkvMergeOptions FMergeOptions;
  TkvMeasurementUnit FMeasurementUnit = muPixels;
  std::vector<bool> FNeedsRedraw;
  std::string FFilename;
  std::string FWorkFilename;
  bool FIsEncrypted = false;
  int64_t FFileSize = 0;
  TkvPDFEncryptionSettings FEncryption;
  bool FSavedAsUpdate = false;
  // The encryption settings as the last load of an encrypted file left them.
  TkvPDFEncryptionSettings FLoadedEncryption;
  // Settings handed over by ProtectAs for the next save.
  std::unique_ptr<TkvEncryptionSettings> FProtectAs;
  bool FShowSetupDialog = false;
  bool FEMailAfterSave = false;
  TkvEMailInfo FEMailInfo;
  TkvPDPermissions FPermissions;
  std::string FPassword;
  int32_t FTries = 0;
  bool FContinue = true;
  // Source documents whose pages were copied in: kept until the next save or
  // reset, because copied pages may still read objects from them.
  std::vector<std::unique_ptr<TkvCustomPDFDocument>> FMergeObjectList;
  std::vector<std::unique_ptr<TkvPDDocument>> FSourceDocs;
  // Shared with the kit document, so that pages merged from this document
  // into another read their bytes from it rather than from copies in memory.
  std::shared_ptr<TStream> FStream;
  std::string FOutputFilename;
  std::string FCMapPath;
};

}  // namespace vellumo

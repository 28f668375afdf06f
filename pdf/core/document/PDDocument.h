// The low-level PDF document: one object per opened or newly made PDF. It
// ties the base document (reader, writer, objects), the catalog with its
// page tree and the security settings used when the file is written, and
// owns loading, the blank document, saving, permissions and passwords.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/objects/kvObject.h"
#include "pdf/core/security/EncryptionSettings.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDBaseDoc;
class TkvPDAction;
class TkvPDBookmark;
class TkvPDDestination;
class TkvPDDocInfo;
class TkvPDFormField;
struct TkvPDOutlineFlag;
class TkvPDPageImporter;
struct TkvPDDocParts;
class TkvPDFileSpec;
class TkvPDExportDevice;

// One embedded file of the document: the name it is known by and its file
// dictionary (owned by the holder; it wraps the document's dictionary).
struct TkvPDEmbeddedFile {
  std::string Name;
  std::unique_ptr<TkvPDFileSpec> FileSpec;
  ~TkvPDEmbeddedFile();
  TkvPDEmbeddedFile(std::string AName, std::unique_ptr<TkvPDFileSpec> AFileDict);
  TkvPDEmbeddedFile(TkvPDEmbeddedFile&&) noexcept;
  TkvPDEmbeddedFile& operator=(TkvPDEmbeddedFile&&) noexcept;
};
class TkvPDRect;
class TkvPDSignatureField;
class TkvPDSignatureFields;
class TkvPDSignatures;
class TkvSigDisplayOptions;
struct TkvPDColorValue;
class TkvFont;

// The version of the header written by a save: "%PDF-1.0" .. "%PDF-1.7" and
// "%PDF-2.0".
enum TkvPDVersion : uint8_t { v10, v11, v12, v13, v14, v15, v16, v17, v20 };

struct TkvPDPermissions {
  bool Print = false;
  bool PrintHighQuality = false;
  bool ModifyContents = false;
  bool CopyText = false;
  bool ModifyTextAnnots = false;
  bool FillForms = false;
  bool AssmbleDoc = false;
  bool PrintToDigitalCopy = false;
  std::string OwnerPassword;
  std::string UserPassword;
  TkvPDFEncryptionLevel Level = elAES_128Bit;
  bool Enable = false;
};

struct TkvPDSaveFlags {
  bool Incremental = false;
  bool Full = false;
  bool Copy = false;
  bool Linearize = false;
  bool UniDirectional = false;
  bool KeepModDate = false;
  bool UnCompressed = false;
  bool Compressed = false;
  // Accepted and ignored.
  bool CompressStructureOnly = false;
  bool RemoveASCIIFilters = false;
  bool AddFlate = false;
  bool ReplaceLZW = false;
  bool OptimizeXObjects = false;
  bool OptimizeContentStreams = false;
  bool OptimizeFonts = false;
  bool OptimizeMarkedJBIG2Dictionaries = false;
};

class TkvPDDocument : public TkvObject, public TkvPDObjectStore {
 public:
  // The text that a blank document is loaded from.
  static const std::string& BlankTemplate();
  // "%PDF-1.x" (or "%PDF-2.0") and CR LF.
  static std::string VersionHeader(TkvPDVersion Version);

  TkvPDDocument();
  ~TkvPDDocument() override;
  TkvPDDocument(const TkvPDDocument&) = delete;
  TkvPDDocument& operator=(const TkvPDDocument&) = delete;

  // ExFileNotFound, ExFileOpenError, ExPasswordRequired (missing or wrong
  // password), ExInvalidPDFFile and the catalog exceptions pass to the caller.
  void LoadDocument(const std::string& FileName, bool DoRepair = false);
  // Loads from Stream; with FreeStream the document owns it afterwards.
  void LoadDocument(TStream* Stream, bool DoRepair, bool FreeStream);
  // Loads from a stream the caller shares: as with a file the document opened
  // itself, pages copied from it into another document keep reading their
  // streams' bytes from it (the copy holds it open) instead of taking them
  // into memory.
  void LoadDocument(const std::shared_ptr<TStream>& Stream, bool DoRepair);
  // One page with the media box [Left Top Right Bottom].
  void NewDocument(double Left, double Top, double Right, double Bottom);
  void SaveDocument(const std::string& FileName, const TkvPDSaveFlags& SaveFlags);
  void SaveDocument(TStream* Stream, const TkvPDSaveFlags& SaveFlags);
  // With SaveChanges a full save; otherwise a copy of the loaded file's bytes.
  void CopyToFile(const std::string& FileName, bool SaveChanges);
  void CloseDocument();

  TkvPDBaseDoc* GetBaseDoc() const { return FBaseDoc.get(); }
  TkvPDCatalog* GetCatalog() const { return FCatalog.get(); }
  TkvPDVersion GetVersion() const { return FVersion; }
  void SetVersion(TkvPDVersion Value) { FVersion = Value; }
  // Reads "%PDF-x.y" within the first 1024 bytes of the loaded file; the
  // version stays as it was when none is found.
  void ReadVersion();
  const std::string& GetFileName() const { return FFileName; }

  // Security.
  // Sets the password for the next load and, when PermsWanted.Enable, the
  // encryption of the next save. Returns the permissions in effect: those a
  // save will write (as the permission value can hold them), or without
  // Enable those of the loaded file.
  TkvPDPermissions Authorize(TkvPDPermissions& PermsWanted, std::string& APassword);
  TkvPDPermissions GetPermissions();
  static TkvUserPermissions PermissionsToFlags(const TkvPDPermissions& Perms);
  static void FlagsToPermissions(TkvUserPermissions Bits, TkvPDPermissions& Perms);
  const std::string& GetPassword() const { return FPassword; }
  void SetPassword(const std::string& Value) { FPassword = Value; }
  const TkvPDPermissions& GetPermission() const { return FPermission; }
  bool GetIsEncrypted() const { return FIsEncrypted; }
  void SetIsEncrypted(bool Value) { FIsEncrypted = Value; }
  bool GetIsOwner() const;

  // Pages (1-based). The page objects belong to the page tree.
  int32_t PageCount();
  TkvPDPage* GetPage(int32_t Index);
  TkvPDDictionary* GetPageBaseObject(int32_t PageNumber);
  TkvPDPage* GetPageByIndRef(const TkvPDBaseObject* APageRef);
  TkvPDPage* CreatePage(int32_t AfterPage, double Left, double Top, double Right, double Bottom);
  // Read passes over pages (text extraction and other work that only reads):
  // what showing one page read from the file is given back once the page is
  // done, so that memory follows the largest page, not the document
  // (docs/pdf-reader.md, "Giving objects back").
  // Opens the pass of page PageNum: objects read from the file from now on
  // are listed.
  void BeginPageRead(int32_t PageNum);
  // Ends it: frees the page object of PageNum (GetPage's pointer is invalid
  // from then on; the page is made anew when asked for again) and drops what
  // the page reached and read during the pass, unless an earlier pass read
  // it too (then it is shared and stays), along with the page's dictionary.
  // Nothing is dropped when the page was changed. The caller keeps nothing
  // it got during the pass. Returns the number of objects dropped.
  size_t ReleasePage(int32_t PageNum);
  // The number of objects read from the file and held now.
  size_t LoadedObjectCount() const;
  void DeletePage(int32_t PageNumber);
  void DeletePages(int32_t FirstPage, int32_t LastPage);
  // Deletes the pages Pages (1-based, ascending, each once) and cuts what led
  // to them (the catalog's ForgetRemovedPages), so that the file written
  // next carries nothing of them; an object a remaining page still uses
  // stays. The remaining pages keep their labels.
  void RemovePages(const std::vector<int32_t>& Pages);
  void MovePage(int32_t MoveToAfterPage, int32_t PageToMove);
  // Builds the page list; the event is not called.
  void RequestPages(int32_t StartPage, int32_t NumOfPages,
                    const std::function<void(TkvPDDocument*, TkvPDPage*, bool&)>& Event = {});

  // Copies pages of SourceDoc (which may be this document) into this one,
  // with everything they reach, their form fields (renamed where a name is
  // taken), the form's default resources and appearance, and the named
  // destinations that point at them. Objects shared by pages of one source
  // are copied once, also across calls. False (nothing changed) for a range
  // outside either document.
  bool InsertPages(int32_t AfterPage, TkvPDDocument& SourceDoc, int32_t SourceStartPage,
                   int32_t NumOfPages, TkvPageInsertFlages InsertFlags = InsertAll);
  bool AppendPages(TkvPDDocument& SourceDoc, int32_t SourceStartPage, int32_t NumOfPages,
                   TkvPageInsertFlages InsertFlags = InsertAll);
  bool MergeDocs(TkvPDDocument& SourceDoc, TkvPageInsertFlages InsertFlags = InsertAll);
  // Pages copied between BeginPageBatch and the matching EndPageBatch keep
  // their links to one another whichever of them is copied first: links of
  // the batch's pages are settled once its last page is in (a link to a page
  // outside the batch goes then). Outside a batch each InsertPages settles
  // the links of the pages copied so far.
  void BeginPageBatch();
  void EndPageBatch();
  // The last SourcePages.size() pages of this document take the labels that
  // the pages SourcePages (1-based) have in SourceDoc; the other pages keep
  // theirs.
  void CarryPageLabels(TkvPDDocument& SourceDoc, const std::vector<int32_t>& SourcePages);
  // Pages StartPage .. StartPage + NumOfPages - 1 give way to as many pages of
  // SourceDoc from SourceStartPage on. Both ranges must exist, else nothing
  // changes (false). MergeTextAnnots is accepted and not used.
  bool ReplacePages(int32_t StartPage, TkvPDDocument& SourceDoc, int32_t SourceStartPage,
                    int32_t NumOfPages, bool MergeTextAnnots = false);
  // Draws page AStitchFromPage's content over page AStitchToPage.
  void Stitch(int32_t AStitchToPage, int32_t AStitchFromPage);
  // Widens page AStitchToPage and puts page AStitchFromPage's content beside
  // its own.
  void StitchPagesSideBySide(int32_t AStitchToPage, int32_t AStitchFromPage);

  // The outline root (an empty Outlines dictionary is made when the
  // document has none); owned by the catalog.
  TkvPDBookmark* GetBookmarkRoot();
  // The first outline item of a document without outlines (see
  // TkvPDCatalog::CreateNewBookmark); the root when it has some.
  TkvPDBookmark* CreateBookmarkRoot(const std::u16string& Title, TkvPDDestination* ADestination,
                                    const TkvPDOutlineFlag& AOutlineFlag);
  TkvPDBookmark* CreateBookmarkRoot(const std::u16string& Title, TkvPDAction* AAction,
                                    const TkvPDOutlineFlag& AOutlineFlag);
  // Outline items copied from SourceDoc, whose pages were inserted into this
  // document before: each pair's second dictionary (an item of this
  // document) takes a copy of the first's action (/A). What the action
  // reaches is copied as the inserted pages' objects are, so a go-to aims at
  // the copy of its page and keeps its view. A go-to that names its
  // destination (a name: the Dests dictionary; a string: the Names tree) gets
  // that destination's array instead, re-aimed the same way: the name may
  // stand for another place here. Items without an action are left alone.
  // (PDOutlineCopy.cpp)
  void CopyOutlineActions(TkvPDDocument& SourceDoc,
                          const std::vector<std::pair<TkvPDDictionary*, TkvPDDictionary*>>& Items);
  // The document information, made on first use; owned by the document.
  TkvPDDocInfo* GetDocInfo();

  // Catalog-level forwarders.
  TkvPDLayoutMode GetLayoutMode();
  void SetLayoutMode(TkvPDLayoutMode Value);
  TkvPDPageMode GetPageMode();
  void SetPageMode(TkvPDPageMode Value);
  std::string GetXMPMetadata();
  void SetXMPMetadata(const std::string& Metadata);
  void AddAction(const TkvPDDictionary* AAction, TkvDocActionTrigger ATriggerType);
  void RemoveAction(TkvDocActionTrigger ATriggerType);

  // Embedded files and file attachments (PDDocumentFiles.cpp). Names taken
  // from the file are reduced to a safe base name (kvSafeBaseName) and a file
  // is never overwritten: a name in use gets "_Copy" and a number. The
  // folder savers return the paths written, in order; a file that cannot be
  // created raises EFCreateError, a failed write EStreamError (the partial
  // file is removed).
  std::vector<TkvPDEmbeddedFile> GetEmbeddedFileNames();
  std::vector<std::string> SaveEmbeddedFiles(const std::string& ADirectory);
  // The bytes of the embedded files of the tree's top Names array, one after
  // the other.
  void SaveEmbeddedFiles(TStream& AStream);
  std::vector<std::string> SaveAttachments(const std::string& ADirectory);
  // File attachment AttachmentIndex (from 0, in /Annots order) of page
  // PageIndex (from 1); false when there is no such attachment or file.
  bool SaveAttachments(TStream& AStream, int32_t PageIndex, int32_t AttachmentIndex);
  // Copies every embedded file of SourceDoc's EmbeddedFiles tree into this
  // document's tree, through the same copy as the pages inserted from it (so
  // a file that an attachment annotation of a copied page names is one file
  // in the result); a key this document holds already gets a distinct one
  // (TkvPDCatalog::AddEmbeddedFiles). Returns the number of files copied.
  int32_t MergeEmbeddedFiles(TkvPDDocument& SourceDoc);

  // Page display through an output device (PDDocumentFiles.cpp): the page's
  // content at hDPI x vDPI, turned by Rotate on top of its own rotation.
  // False when the page does not exist or the device refused it.
  bool DisplayPage(TkvPDExportDevice* ExportDev, int32_t PageNum, double hDPI, double vDPI,
                   int32_t Rotate, bool UseMediaBox, bool Crop, bool Printing, bool RenderAnnots);
  // DisplayPage for FirstPage..LastPage; nothing when LastPage < FirstPage.
  void DisplayPages(TkvPDExportDevice* ExportDev, int32_t FirstPage, int32_t LastPage, double hDPI,
                    double vDPI, int32_t Rotate, bool UseMediaBox, bool Crop, bool Printing,
                    bool RenderAnnots);
  // Slices are not drawn.
  void DisplaySlice(TkvPDExportDevice*, int32_t, double, double, int32_t, bool, bool, bool, double,
                    double, double, double, bool) {}

  // Form fields (pdf/page/forms/PDDocumentForms.cpp). Page numbers are
  // 1-based; a number outside the document does nothing (nullptr).
  // Writes AFormField (which stays the caller's) as a new field on page APageNo.
  void AddFormField(TkvPDFormField* AFormField, int32_t APageNo);
  // The Index-th (1-based) field of the page, or the first named AFieldName.
  TkvPDFormField* GetFormField(int32_t APageNo, int32_t Index);
  TkvPDFormField* GetFormField(int32_t APageNo, const std::string& AFieldName);
  void RemoveFormField(int32_t APageNo, int32_t Index);
  void RemoveFormField(int32_t APageNo, const std::string& AFieldName);
  // The field object of a field or widget dictionary (or a reference to one).
  TkvPDFormField* GetFormFieldByRef(TkvPDBaseObject* AFormFieldRef);
  // Sets the value of every field named AFieldName on every page.
  void SetFormValue(const std::string& AFieldName, const std::u16string& AValue);
  // The fields whose widgets page APageNo shows, in /Annots order, each once.
  const std::vector<TkvPDFormField*>& PageFormFields(int32_t APageNo);
  // Writes the names and values of the form fields as an FDF file; true
  // when written (ExFileCreateError when the file cannot be made).
  bool ExportToFDF(const std::string& FDFDocumentPath);

  uint32_t GetLastObjectNumber();
  void SetLastObjectNumber(uint32_t Value);
  // TkvPDObjectStore
  uint32_t NewObjectNumber() override;
  void AddToCollection(TkvPDObjectPtr Value) override;
  bool HoldSourceFile(const std::shared_ptr<TStream>& AFile) override;

  // Signatures (pdf/core/sign/). AddSignature puts a signature field named
  // AFieldName on page APageNumber at APosition (top-down page coordinates;
  // a rectangle without size gives an invisible signature) and prepares it:
  // the document is signed with the PFX file's certificate when it is next
  // saved (detached or with an encapsulated SHA-1 digest). Raises "Invalid
  // password!" before anything changes when the PFX file does not open, and
  // ExBadPage for a page that does not exist. AFont nullptr: Arial. Returns 0.
  // AReason, ALocation, AContactInfo and AAuthor (the signer's name, /Name;
  // empty: none) are the bytes of PDF text strings: PDFDocEncoding, or FE FF
  // and UTF-16BE (kvEncodeTextString); they are written as they are.
  int32_t AddSignature(const std::string& APFXFileName, const std::string& APFXPassword,
                       int32_t APageNumber, const TkvPDRect& APosition,
                       const std::string& AFieldName, const std::string& AReason,
                       const std::string& ALocation, const std::string& AContactInfo,
                       double ADateTime, const TkvSigDisplayOptions& ATextDisplayOptions,
                       const TkvPDColorValue& ABackGroundColor, const TkvFont* AFont,
                       bool ADetached, const std::string& AAuthor = std::string());
  // The same with a certificate of a certificate store ("Invalid certificate
  // name!" when the store has none of that name).
  int32_t AddSignatureUsingCertStore(const std::u16string& ACertificateStorageName,
                                     const std::u16string& ACertificateName, int32_t APageNumber,
                                     const TkvPDRect& APosition, const std::string& AFieldName,
                                     const std::string& AReason, const std::string& ALocation,
                                     const std::string& AContactInfo, double ADateTime,
                                     const TkvSigDisplayOptions& ATextDisplayOptions,
                                     const TkvPDColorValue& ABackGroundColor, const TkvFont* AFont,
                                     bool ADetached, const std::string& AAuthor = std::string());
  // Whether a signature field of the document carries a signature (the field
  // list is built anew).
  bool GetIsSigned();
  // The signature fields of the pages in page order, and their signatures;
  // built once per load; the document owns the fields.
  TkvPDSignatureFields* GetSignatureFields();
  TkvPDSignatures* GetSignatures();
  int32_t GetSignatureCount();
  int32_t GetSignatureFieldCount();

 private:
  // The version the next save writes: the document's, raised to what the
  // output's encryption and cross-reference form need.
  TkvPDVersion SaveVersion();

  // Files of other documents that copied pages still read from (declared
  // first: they are closed after everything that reads them).
  std::vector<std::shared_ptr<TStream>> FSourceFiles;
  std::unique_ptr<TkvPDBaseDoc> FBaseDoc;
  // The page of the open read pass was handed out before it began.
  bool FPageReadKeepsPage = false;
  std::unique_ptr<TkvPDCatalog> FCatalog;
  TkvPDVersion FVersion = v10;
  std::string FFileName;
  // Shared with the documents that copied pages from this one.
  std::shared_ptr<TStream> FFileStream;
  TStream* FStream = nullptr;
  bool FFreeStream = false;
  std::string FPassword;
  TkvPDPermissions FPermission;
  std::unique_ptr<TkvEncryptionSettings> FUserEncryptionSettings;
  bool FIsEncrypted = false;
  // New encryption settings went to the base document since the load: the
  // file's own encryption is no longer kept.
  bool FNewEncryption = false;
  std::unique_ptr<TMemoryStream> FBlankStream;
  std::string FXMP;
  // Each load takes a number of its own: what was made for an earlier load
  // (page importer, document information) is not used for a later one.
  uint64_t FLoadSerial = 0;
  std::unique_ptr<TkvPDPageImporter> FImporter;
  uint64_t FImporterSerial = 0;
  // Open BeginPageBatch calls.
  int FPageBatch = 0;
  std::unique_ptr<TkvPDDocInfo> FDocInfo;
  uint64_t FDocInfoSerial = 0;
  std::unique_ptr<TkvPDSignatureFields> FSignatureFields;
  std::unique_ptr<TkvPDSignatures> FSignatures;
  uint64_t FSignaturesSerial = 0;
  int32_t AddSignatureField(TkvPDSignatureField& Field, int32_t APageNumber,
                            const TkvPDRect& APosition, const TkvPDColorValue& ABackGroundColor,
                            const TkvFont* AFont);

  TkvPDDocParts Parts();
  TkvPDPageImporter* Importer();
};

// One page's read pass as a scope: BeginPageRead on construction, ReleasePage
// when it ends.
class TkvPDPageRead {
 public:
  TkvPDPageRead(TkvPDDocument& ADoc, int32_t APageNum) : FDoc(ADoc), FPageNum(APageNum) {
    FDoc.BeginPageRead(FPageNum);
  }
  ~TkvPDPageRead() { FDoc.ReleasePage(FPageNum); }
  TkvPDPageRead(const TkvPDPageRead&) = delete;
  TkvPDPageRead& operator=(const TkvPDPageRead&) = delete;

 private:
  TkvPDDocument& FDoc;
  int32_t FPageNum;
};

}  // namespace vellumo

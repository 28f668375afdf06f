// The core of an open PDF document: the reader of its file, the trailer, the
// collection of indirect objects in memory, the cached catalog, encryption
// and information dictionaries, and the security settings. Every indirect
// reference is resolved through GetObject; every new indirect object is
// registered through AddToCollection.
//
// Ownership: the document owns its reader, collection, trailer, catalog and
// encryption dictionary, settings and signing settings. Objects fetched from
// the file are owned by the collection (or the catalog and encryption slots);
// callers of GetObject never free what it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/PDCollection.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/objects/kvObject.h"
#include "pdf/core/security/EncryptionSettings.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvDecrypt;
class TkvEncrypt;
class TkvPDDictionary;
class TkvPDReader;
class TkvPDXRef;

struct TkvPDSaveOptions {
  std::string Header;
  bool Incremental = false;
  bool Full = false;
  bool Copy = false;
  bool Linearize = false;
  bool UniDirectional = false;
  bool KeepModDate = false;
  bool UnCompressed = false;
  bool Compressed = false;
};

enum TkvPDSignatureCertificateMode { kvcmPFXFile, kvcmCertStore };

// The signing settings of a document.
struct TkvSignature {
  std::string Author, ContactInfo, Location, Reason, Filter, PFXFileName, PFXPassword;
  TkvPDSignatureCertificateMode CertificateMode = kvcmPFXFile;
  std::string CertificateStorageName, CertificateName, Subfilter;
  int32_t CerificationLevel = 0;
  double DateTime = 0;
  bool Visible = false;
};

class TkvPDBaseDoc : public TkvObject, public TkvPDDocIntf {
 public:
  // The producer written into a document information dictionary made anew.
  static constexpr const char* kvProducer = "Quorlan PDF processor v 4.0";

  TkvPDBaseDoc();
  ~TkvPDBaseDoc() override;
  TkvPDBaseDoc(const TkvPDBaseDoc&) = delete;
  TkvPDBaseDoc& operator=(const TkvPDBaseDoc&) = delete;

  // Reads the cross-reference and trailer of Stream (not owned; it must
  // outlive the document) and, for an encrypted file, checks APassword once.
  // Raises ExInvalidPDFFile without a trailer, ExInvalidPassword for a wrong
  // password, ExUnsupportedEncryption for handlers the kit cannot open.
  void LoadDocument(TStream* Stream, const std::string& APassword);
  // The same over a file the document opens and owns; ExFileNotFound or
  // ExFileOpenError when it cannot.
  void LoadDocument(const std::string& FileName, const std::string& APassword);

  // TkvPDDocIntf
  TkvPDBaseObject* GetObject(uint32_t ObjectNumber) override;
  bool GetIsEncrypted() override { return FIsEncrypted; }
  bool GetEncryptsOutput() override;
  // A save writes the document without encryption although the file read
  // was encrypted (the document's owner switched it off); reading the file
  // still decrypts.
  void SetDropEncryption(bool Value) { FDropEncryption = Value; }
  bool GetDropEncryption() const { return FDropEncryption; }
  std::string DecryptString(const std::string& Data, uint32_t ObjNum, uint32_t GenNum) override;
  TkvStream* DecryptStream(TkvStream* Window, uint32_t ObjNum, uint32_t GenNum) override;
  std::string EncryptString(const std::string& Data, uint32_t ObjNum, uint32_t GenNum) override;
  TkvEncrypt* GetOutputEncryptor() override { return GetEncryptor(); }

  // Takes over Value and stores it under its object number.
  void AddToCollection(TkvPDBaseObject* Value);
  void AddToCollection(TkvPDObjectPtr Value) { AddToCollection(Value.release()); }
  // The next free object number: the table's last number plus one, stored
  // back. New indirect objects take it with generation 0.
  uint32_t NewObjectNumber();
  uint32_t GetLastObjectNumber();
  void SetLastObjectNumber(uint32_t Value);

  // The catalog; ExBadRootObj without one, ExNoPageTreeObj without Pages.
  TkvPDDictionary* GetDocRoot();
  // The information dictionary, made when the file has none.
  TkvPDDictionary* GetDocInfo();
  // The encryption dictionary, or nullptr.
  TkvPDDictionary* GetEncrypt();
  TkvPDDictionary* GetTrailer();
  void GetDocID(std::string& InstanceID, std::string& PermanentID);
  void SetDocID(const std::string& InstanceID, const std::string& PermanentID);
  TkvUserPermissions GetPermissions(TkvUserPermissions AUserPermissions);
  TkvPDDictionary* GetLinearized();
  bool GetNeedAppearance();
  const std::string& GetPassword() const { return FPassword; }
  const TkvPDSaveOptions& GetSaveOptions() const { return FSaveOptions; }
  void SetSaveOptions(const TkvPDSaveOptions& Value) { FSaveOptions = Value; }
  TkvSignature* GetSignature();
  // The encryptor of the next save, made from the user encryption settings
  // and the document's identifier (nullptr without settings). Strings and
  // streams written and the Encrypt dictionary all take their values from it.
  TkvEncrypt* GetEncryptor();
  // Replaces the encryptor by a new one for a save about to begin (nullptr
  // without settings): with KeepFileID under the document's identifier when
  // it has one, otherwise under a new random identifier that becomes both
  // elements of the trailer's ID.
  TkvEncrypt* NewEncryptor(bool KeepFileID);
  // Takes over Value (nullptr or the settings already held change nothing).
  void SetUserEncryptionSettings(TkvEncryptionSettings* Value);

  // ---- Giving back what a read pass loaded ----
  // The rule (docs/pdf-reader.md, "Giving objects back"): an object may be
  // dropped from memory when it was read from the file (not made or replaced
  // by the program), is unchanged, was read by the pass now ending and is
  // reached from that pass's roots, and no earlier pass read it. An object
  // that a second pass reads again is shared (fonts, resources and forms that
  // several pages use) and stays for the document's life. A dropped object is
  // read again from the file when it is next asked for.
  //
  // Opens a pass: the objects read from the file from now on are listed.
  void BeginReadPass();
  bool InReadPass() const { return FInReadPass; }
  // Closes the pass and drops, under the rule, the objects it read that
  // ARoots reach (walking through objects the pass read; /Parent entries,
  // which lead back up a tree, are not followed). AOwnNumber (0: none) is an
  // object that belongs to the pass alone, a page's own dictionary: it is
  // dropped when read from the file and unchanged, whichever pass read it.
  // Returns the number of objects dropped. The caller guarantees that
  // nothing it made during the pass still points to them.
  size_t EndReadPass(const std::vector<TkvPDBaseObject*>& ARoots, uint32_t AOwnNumber);
  // The number of objects read from the file and held now.
  size_t GetLoadedObjectCount() const { return FLoadedCount; }

  TkvPDReader* GetReader() const { return FReader.get(); }
  TkvPDXRef* GetXRef() const;
  TkvPDCollection* GetCollection();
  TkvEncryptionSettings* GetEncryptSettings() const { return FEncryptSettings.get(); }
  TkvEncryptionSettings* GetUserEncryptionSettings() const { return FUserEncryptionSettings.get(); }
  bool GetIsOwner() const { return FIsOwner; }
  bool GetSignDoc() const { return FSignDoc; }
  void SetSignDoc(bool Value) { FSignDoc = Value; }
  bool GetIsSigned() const { return FSigned; }
  void SetIsSigned(bool Value) { FSigned = Value; }
  // The object number of the placeholder signature dictionary that the next
  // save fills (0: none).
  uint32_t GetSignatureObjNum() const { return FSignatureObjNum; }
  void SetSignatureObjNum(uint32_t Value) { FSignatureObjNum = Value; }
  uint32_t GetCatalogNum() const { return FCatalogNum; }
  uint32_t GetEncryptNum() const { return FEncryptNum; }
  // The key holder of an encrypted document (nullptr otherwise).
  const TkvDecrypt* GetSecurity() const { return FSecurity.get(); }
  // The revision (R) of the file's security handler, 0 when not encrypted.
  int32_t GetRevision() const { return FRevision; }
  int32_t GetMajorVersion() const { return 0; }
  int32_t GetMinorVersion() const { return 0; }
  bool IsFullCompressed() const { return false; }
  bool IsPartialCompressed() const { return false; }
  bool IsLinearized() const { return false; }

 private:
  // Fills FEncryptSettings from the Encrypt dictionary; false without one.
  bool ReadEncryption();

  std::unique_ptr<TkvPDReader> FReader;
  std::unique_ptr<TkvPDCollection> FCollection;
  TkvPDSaveOptions FSaveOptions;
  std::unique_ptr<TkvDecrypt> FSecurity;
  std::string FPassword;
  std::unique_ptr<TkvEncryptionSettings> FEncryptSettings;
  std::unique_ptr<TkvEncryptionSettings> FUserEncryptionSettings;
  std::unique_ptr<TkvEncrypt> FEncryptor;
  bool FIsOwner = false;
  std::unique_ptr<TkvPDDictionary> FTrailer;
  std::unique_ptr<TkvPDDictionary> FLinearizedObject;
  bool FLinearizedRead = false;
  std::unique_ptr<TkvPDBaseObject> FCatalog;
  std::unique_ptr<TkvPDBaseObject> FEncrypt;
  TkvPDDictionary* FDocInfo = nullptr;
  uint32_t FDocInfoNum = 0;
  uint32_t FCatalogNum = 0;
  uint32_t FEncryptNum = 0;
  bool FIsEncrypted = false;
  bool FDropEncryption = false;
  int32_t FRevision = 0;
  int32_t FKeyLength = 0;
  // The key length was not given and may be tried the other way.
  bool FKeyLengthGuessed = false;
  std::unique_ptr<TkvSignature> FSignature;
  bool FSignDoc = false;
  bool FDocSaved = false;
  bool FSigned = false;
  uint32_t FSignatureObjNum = 0;
  std::unique_ptr<TStream> FOwnedFile;
  // The last object number of a document that has no file table.
  uint32_t FLastNumber = 0;
  // Per object number (below the collection's dense limit): kvmFromFile, kvmGivenBack and
  // kvmShared of the object-release rule.
  uint8_t& ReadMark(uint32_t ObjectNumber);
  std::vector<uint8_t> FReadMarks;
  size_t FLoadedCount = 0;
  bool FInReadPass = false;
  std::vector<uint32_t> FPassRead;
};

}  // namespace vellumo

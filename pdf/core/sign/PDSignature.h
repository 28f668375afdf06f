// Signature objects: TkvPDSignature holds the settings of one digital
// signature and, for a signature read from a file, its byte ranges, its
// /Contents and the result of checking it; TkvSigCertificate describes the
// signer's certificate found in it; TkvPDSignatures is a document's list of
// signatures (not owning them).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDElement.h"
#include "platform/crypto/Signing.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateTime.h"

namespace vellumo {

class TkvPDDictionary;

enum TkvSigCertLevel { clNoChange, clFillFormFields, clInsertAnnots };
// The /SubFilter values "adbe.x509.rsa_sha1", "adbe.pkcs7.detached", "adbe.pkcs7.sha1".
enum TkvSigSubfilter { sfX509RsaSha1, sfPkcs7Detached, sfPkcs7Sha1 };
enum TkvSigDisplayOption { sdoReason, sdoName, sdoDate, sdoLogo, sdoLabels, sdoLocation };

// What a visible signature shows.
class TkvSigDisplayOptions {
 public:
  constexpr TkvSigDisplayOptions() = default;
  constexpr TkvSigDisplayOptions(std::initializer_list<TkvSigDisplayOption> Items) {
    for (auto I : Items) Include(I);
  }
  static constexpr TkvSigDisplayOptions All() {
    return {sdoReason, sdoName, sdoDate, sdoLogo, sdoLabels, sdoLocation};
  }
  constexpr bool Has(TkvSigDisplayOption O) const { return (FBits >> O) & 1u; }
  constexpr void Include(TkvSigDisplayOption O) { FBits |= static_cast<uint8_t>(1u << O); }
  constexpr void Exclude(TkvSigDisplayOption O) { FBits &= static_cast<uint8_t>(~(1u << O)); }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr bool operator==(const TkvSigDisplayOptions&) const = default;

 private:
  uint8_t FBits = 0;
};

// The /SubFilter text of a sub-filter, and back (other texts give Default).
const char* kvSubfilterText(TkvSigSubfilter Value);
TkvSigSubfilter kvSubfilterFromText(const std::string& Text, TkvSigSubfilter Default);

// The signer's certificate of a validated signature. Texts are UTF-8; dates
// are local date and time; all are empty or 0 without a certificate.
class TkvSigCertificate : public TkvObject {
 public:
  // The display name, followed by " <e-mail>" when the certificate has an
  // e-mail name that sorts after the display name.
  std::string GetSigner();
  std::string GetSubject();
  std::string GetIssuer();
  TDateTime GetValidFrom();
  TDateTime GetValidTill();
  bool GetIsExpired() const;

  const TCertificate& GetCertificate() const { return FCertificate; }
  void SetCertificate(const TCertificate& Value);
  // The DER signature bytes of the last validation.
  const std::string& GetSignatureBytes() const { return FSignatureBytes; }
  void SetSignatureBytes(std::string Value) { FSignatureBytes = std::move(Value); }

 private:
  TCertificate FCertificate;
  std::string FSigner, FSubject, FIssuer;
  TDateTime FValidFrom = 0, FValidTill = 0;
  std::string FSignatureBytes;
};

class TkvPDSignature : public TkvPDElement {
 public:
  // A new signature: handler "Adobe.PPKLite", sub-filter adbe.pkcs7.sha1,
  // certificate from a PFX file, certification level clFillFormFields, every
  // display option.
  TkvPDSignature();
  // Stores the texts; no other default is set.
  TkvPDSignature(const std::string& AAuthor, bool ACertifyDocument, const std::string& AContactInfo,
                 const std::string& ALocation, const std::string& AReason);
  // A signature of a file, over its value dictionary; the defaults of a new one.
  TkvPDSignature(TkvPDDocIntf* AParentDoc, TkvPDBaseObject* ABaseObject,
                 TkvPDElement* AParentElement);
  ~TkvPDSignature() override;

  // Fills the properties from a signature value dictionary: /Name, /Reason,
  // /Location, /ContactInfo, /Filter, /M, /Contents, /SubFilter, /ByteRange.
  // A /ByteRange that is not four integers leaves the offsets unusable (-1).
  void ReadFromDictionary(TkvPDDictionary* V);

  // Checks the signature against the bytes of the document's file (the file
  // its reader reads) and sets IsValid. Never raises for a bad signature.
  void Validate();
  // The same against Source, a file of Size bytes (for tests and callers that
  // hold the bytes elsewhere).
  void Validate(TStream& Source);

  const std::string& GetAuthor() const { return FAuthor; }
  void SetAuthor(const std::string& V) { FAuthor = V; }
  const std::string& GetContactInfo() const { return FContactInfo; }
  void SetContactInfo(const std::string& V) { FContactInfo = V; }
  const std::string& GetLocation() const { return FLocation; }
  void SetLocation(const std::string& V) { FLocation = V; }
  const std::string& GetReason() const { return FReason; }
  void SetReason(const std::string& V) { FReason = V; }
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& V) { FName = V; }
  bool GetCertifyDocument() const { return FCertifyDocument; }
  void SetCertifyDocument(bool V) { FCertifyDocument = V; }
  TkvSigCertLevel GetCertLevel() const { return FCertLevel; }
  void SetCertLevel(TkvSigCertLevel V) { FCertLevel = V; }
  const std::string& GetHandler() const { return FHandler; }
  void SetHandler(const std::string& V) { FHandler = V; }
  TkvSigSubfilter GetSubFilter() const { return FSubFilter; }
  void SetSubFilter(TkvSigSubfilter V) { FSubFilter = V; }
  TkvPDSignatureCertificateMode GetCertificateMode() const { return FCertificateMode; }
  void SetCertificateMode(TkvPDSignatureCertificateMode V) { FCertificateMode = V; }
  const std::string& GetPFXFileName() const { return FPFXFileName; }
  void SetPFXFileName(const std::string& V) { FPFXFileName = V; }
  const std::string& GetPFXPassword() const { return FPFXPassword; }
  void SetPFXPassword(const std::string& V) { FPFXPassword = V; }
  const std::u16string& GetCertificateStorageName() const { return FCertificateStorageName; }
  void SetCertificateStorageName(const std::u16string& V) { FCertificateStorageName = V; }
  const std::u16string& GetCertificateName() const { return FCertificateName; }
  void SetCertificateName(const std::u16string& V) { FCertificateName = V; }
  TDateTime GetDateTime() const { return FDateTime; }
  void SetDateTime(TDateTime V) { FDateTime = V; }
  TkvSigDisplayOptions GetSigDispOptions() const { return FSigDispOptions; }
  void SetSigDispOptions(TkvSigDisplayOptions V) { FSigDispOptions = V; }
  // The hexadecimal text of /Contents of a signature read from a file.
  const std::string& GetContents() const { return FContents; }
  void SetContents(const std::string& V) { FContents = V; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool V) { FVisible = V; }
  bool GetIsValid() const { return FIsValid; }
  TkvSigCertificate* GetCertificate() const { return FCertificate.get(); }

  // The /ByteRange numbers, Index 1 to 4 (start and length of the first
  // range, start and length of the second); 0 outside 1..4.
  int64_t GetByteOffset(int Index) const;
  void SetByteOffset(int Index, int64_t Value);

 private:
  // Whether the four numbers describe two ordered, non-negative ranges that
  // lie inside a file of FileSize bytes.
  bool RangesFit(int64_t FileSize) const;

  std::string FAuthor, FContactInfo, FLocation, FReason, FName;
  bool FCertifyDocument = false;
  TkvSigCertLevel FCertLevel = clFillFormFields;
  std::string FHandler;
  TkvSigSubfilter FSubFilter = sfPkcs7Sha1;
  TkvPDSignatureCertificateMode FCertificateMode = kvcmPFXFile;
  std::string FPFXFileName, FPFXPassword;
  std::u16string FCertificateStorageName, FCertificateName;
  TDateTime FDateTime = 0;
  TkvSigDisplayOptions FSigDispOptions;
  std::string FContents;
  bool FVisible = false;
  bool FIsValid = false;
  std::unique_ptr<TkvSigCertificate> FCertificate;
  std::array<int64_t, 4> FByteRange{{-1, -1, -1, -1}};
};

// A document's signatures in page order; the list does not own them.
class TkvPDSignatures : public TkvObject {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TkvPDSignature* GetItem(int32_t Index) const {
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
  }
  void Add(TkvPDSignature* Item) { FItems.push_back(Item); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TkvPDSignature*> FItems;
};

}  // namespace vellumo

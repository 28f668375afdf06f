// The document component's signatures: the display options of a visible
// signature, the read-side views of a signature and its certificate, and the
// wrapper of a signature field. The signing operations themselves are
// members of TkvExPDFDocument (kvPDFDoc.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "pdf/components/kvPDFFormFields.h"
#include "pdf/core/sign/PDSignature.h"
#include "platform/rtl/DateTime.h"

namespace vellumo {

class TkvPDSignatureField;
struct TkvPDColorValue;
class TkvFont;
class TFont;

enum TkvDisplayTextOption { dtoReason, dtoName, dtoDate, dtoLabels, dtoLocation };

class TkvDisplayTextOptions {
 public:
  constexpr TkvDisplayTextOptions() = default;
  constexpr TkvDisplayTextOptions(std::initializer_list<TkvDisplayTextOption> Items) {
    for (auto I : Items) FBits |= static_cast<uint8_t>(1u << I);
  }
  constexpr bool Has(TkvDisplayTextOption O) const { return (FBits >> O) & 1u; }
  constexpr void Include(TkvDisplayTextOption O) { FBits |= static_cast<uint8_t>(1u << O); }

 private:
  uint8_t FBits = 0;
};

// The kit's display options for the component's (each option by its name;
// the logo is never asked for).
TkvSigDisplayOptions kvSigDisplayOptions(const TkvDisplayTextOptions& Options);
// A colour number (red in the low byte) as the kit's RGB colour record; -1
// (no colour) gives -1 in every component.
TkvPDColorValue kvSignatureColor(int32_t Color);
// The field font the kit takes from a window-system font (nullptr: Arial).
std::unique_ptr<TkvFont> kvSignatureFont(const TFont* Font);

// The certificate of a signature as the component shows it.
class TkvPDFSigCertificate {
 public:
  const std::string& GetSigner() const { return FSigner; }
  const std::string& GetSubject() const { return FSubject; }
  const std::string& GetIssuer() const { return FIssuer; }
  TDateTime GetValidFrom() const { return FNotBeforeDate; }
  TDateTime GetValidTill() const { return FNotAfterDate; }
  bool GetIsExpired() const { return FExpired; }

 private:
  friend class TkvPDFSignature;
  std::string FSigner, FSubject, FIssuer;
  std::string FContentString;  // kept empty
  TDateTime FNotBeforeDate = 0, FNotAfterDate = 0;
  bool FExpired = false;
};

// One signature as the component shows it, copied from a signature field.
class TkvPDFSignature {
 public:
  TkvPDFSignature();
  ~TkvPDFSignature();
  TkvPDFSignature(const TkvPDFSignature&) = delete;
  TkvPDFSignature& operator=(const TkvPDFSignature&) = delete;

  const std::string& GetAuthor() const { return FAuthor; }
  const std::string& GetContactInfo() const { return FContactInfo; }
  const std::string& GetLocation() const { return FLocation; }
  const std::string& GetReason() const { return FReason; }
  const std::string& GetHandler() const { return FHandler; }
  TkvSigSubfilter GetSubFilter() const { return FSubfilter; }
  TDateTime GetDateTime() const { return FDateTime; }
  TkvPDSignatureField* GetField() const { return FField; }
  // The validity found when the field's signature was read.
  bool GetIsValid();
  // The signer's certificate; nullptr when the field has no signature.
  TkvPDFSigCertificate* GetCertificate();

 private:
  friend class TkvPDFFormSignature;
  void FillFrom(TkvPDSignatureField* Field);

  std::string FAuthor, FContactInfo, FLocation, FReason, FHandler;
  TkvSigSubfilter FSubfilter = sfPkcs7Sha1;
  TDateTime FDateTime = 0;
  TkvPDSignatureField* FField = nullptr;
  bool FIsValid = false;
  std::unique_ptr<TkvPDFSigCertificate> FCertificate;
};

// The wrapper of a signature field. A wrapper made without a field makes a
// fresh one and owns it; one made over a field of a document does not.
class TkvPDFFormSignature : public TkvPDFFormField {
 public:
  TkvPDFFormSignature();
  explicit TkvPDFFormSignature(TkvPDSignatureField* Field);
  ~TkvPDFFormSignature() override;

  TkvPDFFormFieldType GetFieldType() const override { return TkvPDFFormFieldType::ftSignature; }
  // The field; it is filled (and signed when the document is saved) through
  // its own Fill and FillUsingCertStore. nullptr for a signature field the kit
  // reads as a plain field.
  TkvPDSignatureField* GetField() const;
  // The field's signature, made on first read; nullptr for an unsigned field.
  TkvPDFSignature* GetSignature();

 private:
  std::unique_ptr<TkvPDFSignature> FSignature;
};

}  // namespace vellumo

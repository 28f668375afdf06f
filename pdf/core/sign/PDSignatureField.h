// The signature form field (FT Sig), a kind of the form-field base: reads the
// signature a field carries (its V dictionary) and prepares a new one.
// Preparing checks the certificate first, then writes the field's visible
// appearance (when its rectangle has a size), a placeholder value dictionary
// that reserves room in the written file, and the base document's signing
// settings; the save signs (see PDSigning.h).
//
// The AcroForm walk makes one of these for every /FT /Sig field (the maker is
// registered with TkvPDFormField::SetSignatureFieldMaker); the form owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/sign/PDSignature.h"
#include "pdf/page/forms/PDFormField.h"

namespace vellumo {

class TkvPDBaseDoc;
class TkvPDDictionary;
class TkvPDDocument;

class TkvPDSignatureField : public TkvPDFormField {
 public:
  // A new field without a signature.
  TkvPDSignatureField();
  // A new field with a new signature (the defaults of TkvPDSignature).
  explicit TkvPDSignatureField(bool DummyParameter);
  // A field of a file (its field dictionary, which is its widget as well).
  TkvPDSignatureField(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                      TkvPDBaseObject* ABaseObject);
  ~TkvPDSignatureField() override;

  std::unique_ptr<TkvPDFormField> Clone() const override;

  // The field's signature: made from V on first use for a signed field (and
  // validated); otherwise what exists (nullptr for an unsigned field).
  TkvPDSignature* GetSignature();

  // Prepares the field to be signed at the next save with the certificate of
  // a PFX file. Raises "Invalid password!" (ExInvalidPassword) when the file
  // does not open with the password; the field and the document are then
  // left as they were (no signature object, appearance or value). A field
  // that already carries a V dictionary is left unchanged.
  void Fill(const std::string& APFXFileName, const std::string& APFXPassword, TDateTime ADateTime,
            const std::string& AReason, const std::string& ALocation,
            const std::string& AContactInfo, bool ADetached);
  void Fill(const std::string& APFXFileName, const std::string& APFXPassword,
            const std::string& AReason, const std::string& ALocation,
            const std::string& AContactInfo, bool ADetached) {
    Fill(APFXFileName, APFXPassword, 0, AReason, ALocation, AContactInfo, ADetached);
  }
  // The same with a certificate of a certificate store ("subject [serial]");
  // "Invalid certificate name!" when the store has no such certificate.
  void FillUsingCertStore(const std::u16string& ACertificateStorageName,
                          const std::u16string& ACertificateName, TDateTime ADateTime,
                          const std::string& AReason, const std::string& ALocation,
                          const std::string& AContactInfo, bool ADetached);
  void FillUsingCertStore(const std::u16string& ACertificateStorageName,
                          const std::u16string& ACertificateName, const std::string& AReason,
                          const std::string& ALocation, const std::string& AContactInfo,
                          bool ADetached) {
    FillUsingCertStore(ACertificateStorageName, ACertificateName, 0, AReason, ALocation,
                       AContactInfo, ADetached);
  }

  // Adds this new field (its signature already set up, see TkvPDDocument::
  // AddSignature) to page APageNumber of ADoc through the page's
  // AddFormField, prepared as Fill prepares. The certificate is checked
  // first: the same failures as Fill, with nothing written. A name already
  // in use gets "_1", "_2" ...
  void AddToPage(TkvPDDocument& ADoc, int32_t APageNumber);

  bool GetVisible() const { return FVisible; }
  void SetVisible(bool V) { FVisible = V; }
  bool GetIsBlank() const { return FIsBlank; }
  // CA of the appearance characteristics (MK).
  std::string GetNormalCaption();
  void SetNormalCaption(const std::string& V);

  // The lines a visible signature shows, from its display options, for the
  // signer SignerName (with the labels when the options ask for them).
  static std::vector<std::string> AppearanceLines(const TkvPDSignature& Sig,
                                                  const std::string& SignerName);

  // Hooks the page's field writer calls for a new field.
  bool GetSignatureVisible() override { return FVisible; }
  void WriteSignatureValue(TkvPDPage* APage, TkvPDDictionary* ADict) override;
  std::vector<std::string> SignatureTextLines() override;

 private:
  // The signer's name for the appearance; raises for a certificate that
  // cannot be had.
  static std::string CheckCertificate(const TkvPDSignature& Sig);
  // The new signature of Fill and FillUsingCertStore (the certificate is
  // checked before anything changes).
  void FillWith(std::unique_ptr<TkvPDSignature> Sig, TDateTime ADateTime,
                const std::string& AReason, const std::string& ALocation,
                const std::string& AContactInfo, bool ADetached);
  // The settings the save signs with, the placeholder and V of ADict.
  void WritePlaceholder(TkvPDBaseDoc& Doc, TkvPDDictionary& ADict, TkvPDSignature& Sig);
  // The visible appearance of a field of a loaded file.
  void WriteAppearance(const std::vector<std::string>& Lines);
  bool RectHasSize();
  TkvPDBaseDoc* BaseDoc() const;

  std::string FNormalCaption;
  bool FCaptionRead = false;
  bool FVisible = false;
  bool FIsBlank = false;
  std::unique_ptr<TkvPDSignature> FSignature;
  // Set by AddToPage once the certificate opened: the page's writer may then
  // write the value; the signer's name the appearance shows.
  bool FCertificateChecked = false;
  std::string FSignerName;
};

// Registers the maker of signature fields with the form layer (done when
// the library loads; calling it again does nothing).
void kvRegisterSignatureFieldMaker();

// Whether V is a signature value dictionary with a non-empty /Contents.
bool kvIsSignedValue(TkvPDBaseObject* V);
// Whether a signature field of the document's form carries a signature.
bool kvHasSignedField(TkvPDBaseDoc& Doc);

// The signature fields a document hands out, in page order. The fields
// belong to the document's form (the catalog's TkvPDAcroForm).
class TkvPDSignatureFields : public TkvObject {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TkvPDSignatureField* GetItem(int32_t Index) const {
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
  }
  void Add(TkvPDSignatureField* Item) { FItems.push_back(Item); }

 private:
  std::vector<TkvPDSignatureField*> FItems;
};

}  // namespace vellumo

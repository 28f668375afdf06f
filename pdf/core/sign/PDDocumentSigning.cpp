// The signature operations of the low-level document (declared in
// PDDocument.h): adding a prepared signature field, and the lists of the
// signature fields and signatures of a loaded file.
#include <unordered_set>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFormField.h"

namespace vellumo {

namespace {

// The new field of AddSignature and AddSignatureUsingCertStore with the
// settings both take.
std::unique_ptr<TkvPDSignatureField> NewSignatureField(
    const std::string& AFieldName, const std::string& AReason, const std::string& ALocation,
    const std::string& AContactInfo, double ADateTime, const TkvSigDisplayOptions& AOptions,
    bool ADetached, const std::string& AAuthor) {
  // Only what both ways of signing share is set here; the caller still has to choose the
  // certificate mode and its source before the field goes to AddSignatureField.
  auto Field = std::make_unique<TkvPDSignatureField>(true);
  Field->SetFieldName(AFieldName);
  TkvPDSignature* S = Field->GetSignature();
  S->SetAuthor(AAuthor);
  S->SetReason(AReason);
  S->SetLocation(ALocation);
  S->SetContactInfo(AContactInfo);
  S->SetDateTime(ADateTime);
  S->SetSigDispOptions(AOptions);
  S->SetSubFilter(ADetached ? sfPkcs7Detached : sfPkcs7Sha1);
  return Field;
}

}  // namespace

// Finishes the field's look and places it on the page. Position, background and font are set
// before AddToPage, so that the field is complete when it enters the document. Without a base
// document or catalog nothing is changed.
int32_t TkvPDDocument::AddSignatureField(TkvPDSignatureField& Field, int32_t APageNumber,
                                         const TkvPDRect& APosition,
                                         const TkvPDColorValue& ABackGroundColor,
                                         const TkvFont* AFont) {
  if (!FBaseDoc || !FCatalog) return 0;
  Field.GetRect()->SetValues(APosition.GetLeft(), APosition.GetTop(), APosition.GetRight(),
                             APosition.GetBottom());
  Field.SetBackGroundColor(ABackGroundColor);
  // The field gets its own copy of the font, so AFont stays the caller's; an empty font name
  // becomes Arial. With a null AFont the font of the field is left as it is.
  if (AFont)
    Field.SetFont(std::make_unique<TkvFont>(AFont->GetName().empty() ? "Arial" : AFont->GetName(),
                                            AFont->GetSize(), AFont->GetStyle(),
                                            AFont->GetColor()));
  // A signed form is shown without NeedAppearances (the new field turns it off), so the
  // filled fields that relied on the viewer drawing them get their appearances first.
  if (TkvPDDictionary* AF = FCatalog->GetAcroForm()) {
    TkvPDBaseObject* NA = AF->LookUp("NeedAppearances");
    // An entry that is absent, not a boolean or false means that no appearances are written. The
    // check has to come before AddToPage, after which the flag no longer tells what the form
    // relied on.
    if (NA && NA->IsBoolean() && static_cast<TkvPDBoolean*>(NA)->GetValue())
      FCatalog->GetForm()->WriteMissingAppearances();
  }
  Field.AddToPage(*this, APageNumber);
  // The lists of an earlier reading no longer tell the whole story.
  FSignaturesSerial = 0;
  return 0;
}

// Signs with a certificate from a PFX file. The field object is local and destroyed on return, so
// the document must not go on referring to it after AddToPage.
int32_t TkvPDDocument::AddSignature(const std::string& APFXFileName,
                                    const std::string& APFXPassword, int32_t APageNumber,
                                    const TkvPDRect& APosition, const std::string& AFieldName,
                                    const std::string& AReason, const std::string& ALocation,
                                    const std::string& AContactInfo, double ADateTime,
                                    const TkvSigDisplayOptions& ATextDisplayOptions,
                                    const TkvPDColorValue& ABackGroundColor, const TkvFont* AFont,
                                    bool ADetached, const std::string& AAuthor) {
  auto Field = NewSignatureField(AFieldName, AReason, ALocation, AContactInfo, ADateTime,
                                 ATextDisplayOptions, ADetached, AAuthor);
  TkvPDSignature* S = Field->GetSignature();
  S->SetCertificateMode(kvcmPFXFile);
  S->SetPFXFileName(APFXFileName);
  S->SetPFXPassword(APFXPassword);
  return AddSignatureField(*Field, APageNumber, APosition, ABackGroundColor, AFont);
}

// Differs from AddSignature only in the source of the certificate: a store name and a certificate
// name in place of file and password.
int32_t TkvPDDocument::AddSignatureUsingCertStore(
    const std::u16string& ACertificateStorageName, const std::u16string& ACertificateName,
    int32_t APageNumber, const TkvPDRect& APosition, const std::string& AFieldName,
    const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo,
    double ADateTime, const TkvSigDisplayOptions& ATextDisplayOptions,
    const TkvPDColorValue& ABackGroundColor, const TkvFont* AFont, bool ADetached,
    const std::string& AAuthor) {
  auto Field = NewSignatureField(AFieldName, AReason, ALocation, AContactInfo, ADateTime,
                                 ATextDisplayOptions, ADetached, AAuthor);
  TkvPDSignature* S = Field->GetSignature();
  S->SetCertificateMode(kvcmCertStore);
  S->SetCertificateStorageName(ACertificateStorageName);
  S->SetCertificateName(ACertificateName);
  return AddSignatureField(*Field, APageNumber, APosition, ABackGroundColor, AFont);
}

// Collects the signature fields and keeps the list for as long as FSignaturesSerial equals a
// non-zero FLoadSerial. Setting FSignaturesSerial to 0, as AddSignatureField and GetIsSigned do,
// therefore forces a new reading, and while FLoadSerial is 0 each call reads anew. A new reading
// destroys the old lists, so pointers returned earlier must not be used after it.
TkvPDSignatureFields* TkvPDDocument::GetSignatureFields() {
  if (FSignatureFields && FSignaturesSerial == FLoadSerial && FLoadSerial != 0)
    return FSignatureFields.get();
  // The signature list is derived from the field list and has to go with it; GetSignatures builds
  // it again when it finds it missing.
  FSignatures.reset();
  FSignatureFields = std::make_unique<TkvPDSignatureFields>();
  FSignaturesSerial = FLoadSerial;
  // Without a document the result is an empty list, not null, which lets the callers here use it
  // unchecked.
  if (!FBaseDoc || !FCatalog) return FSignatureFields.get();
  // The form's field objects, page by page; a widget of a signature field
  // stands for its field.
  std::unordered_set<const TkvPDSignatureField*> Seen;
  // Page numbers start at 1, so the last page is included.
  const int32_t Pages = PageCount();
  for (int32_t P = 1; P <= Pages; ++P)
    for (TkvPDFormField* F : PageFormFields(P)) {
      auto* S = dynamic_cast<TkvPDSignatureField*>(F);
      if (!S) continue;
      // A field with widgets on pages 1 and 3 is met twice, but both lead to the same group
      // parent. Seen lets it in once, at the place of its first widget.
      if (auto* G = dynamic_cast<TkvPDSignatureField*>(S->GetGroupParent())) S = G;
      if (Seen.insert(S).second) FSignatureFields->Add(S);
    }
  return FSignatureFields.get();
}

// GetSignatureFields must run first, because it drops FSignatures when the lists are out of date;
// testing FSignatures before that could return an old list. Fields without a signature object are
// passed over, so this list can be shorter than that of the fields.
TkvPDSignatures* TkvPDDocument::GetSignatures() {
  TkvPDSignatureFields* Fields = GetSignatureFields();
  if (!FSignatures) {
    FSignatures = std::make_unique<TkvPDSignatures>();
    for (int32_t I = 0; I < Fields->Count(); ++I)
      if (TkvPDSignature* S = Fields->GetItem(I)->GetSignature()) FSignatures->Add(S);
  }
  return FSignatures.get();
}

int32_t TkvPDDocument::GetSignatureCount() { return GetSignatureFields()->Count(); }

int32_t TkvPDDocument::GetSignatureFieldCount() { return GetSignatures()->Count(); }

// Decides from the V entries in the field dictionaries, not from the length of a list, since a
// signature field may exist unsigned. One signed value is enough.
bool TkvPDDocument::GetIsSigned() {
  // Forces a new reading, so fields added or changed since the last one are seen. It also ends the
  // life of the lists handed out before.
  FSignaturesSerial = 0;
  TkvPDSignatureFields* Fields = GetSignatureFields();
  for (int32_t I = 0; I < Fields->Count(); ++I) {
    TkvPDDictionary* D = Fields->GetItem(I)->GetDict();
    // A field without a dictionary is passed on as a null value.
    TkvPDBaseObject* V = D ? D->LookUp("V") : nullptr;
    if (kvIsSignedValue(V)) return true;
  }
  return false;
}

}  // namespace vellumo

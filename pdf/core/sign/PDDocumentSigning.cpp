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

namespace vellumo {

namespace {

bool IsSigField(TkvPDDictionary* D) {
  for (int Depth = 0; D && Depth < 64; ++Depth) {
    if (TkvPDBaseObject* FT = D->LookUp("FT"))
      return FT->IsName() && static_cast<TkvPDName*>(FT)->GetValue() == "Sig";
    TkvPDBaseObject* P = D->LookUp("Parent");
    D = P && P->IsDict() ? static_cast<TkvPDDictionary*>(P) : nullptr;
  }
  return false;
}

// The field dictionary of a widget: the widget itself when it carries the
// field's entries (T or FT), else its parent field.
TkvPDDictionary* FieldOf(TkvPDDictionary* Widget) {
  if (Widget->LookUp("FT") || Widget->LookUp("T")) return Widget;
  TkvPDBaseObject* P = Widget->LookUp("Parent");
  return P && P->IsDict() ? static_cast<TkvPDDictionary*>(P) : Widget;
}

}  // namespace

int32_t TkvPDDocument::AddSignatureField(TkvPDSignatureField& Field, int32_t APageNumber,
                                         const TkvPDRect& APosition,
                                         const TkvPDColorValue& ABackGroundColor,
                                         const TkvSigFieldFont* AFont) {
  if (!FBaseDoc || !FCatalog) return 0;
  Field.GetRect().SetValues(APosition.GetLeft(), APosition.GetTop(), APosition.GetRight(),
                            APosition.GetBottom());
  const bool Visible = APosition.GetLeft() != APosition.GetRight() &&
                       APosition.GetTop() != APosition.GetBottom();
  Field.SetVisible(Visible);
  Field.SetBackGroundColor(ABackGroundColor);
  if (AFont) {
    Field.GetFont() = *AFont;
  } else {
    Field.GetFont() = TkvSigFieldFont();
  }
  if (Field.GetFont().Name.empty()) Field.GetFont().Name = "Arial";
  Field.GetSignature()->SetVisible(Visible);
  Field.AddToPage(*this, APageNumber);
  // The lists of an earlier reading no longer tell the whole story.
  FSignaturesSerial = 0;
  return 0;
}

int32_t TkvPDDocument::AddSignature(const std::string& APFXFileName,
                                    const std::string& APFXPassword, int32_t APageNumber,
                                    const TkvPDRect& APosition, const std::string& AFieldName,
                                    const std::string& AReason, const std::string& ALocation,
                                    const std::string& AContactInfo, double ADateTime,
                                    const TkvSigDisplayOptions& ATextDisplayOptions,
                                    const TkvPDColorValue& ABackGroundColor,
                                    const TkvSigFieldFont* AFont, bool ADetached) {
  TkvPDSignatureField Field(true);
  Field.SetFieldName(AFieldName);
  TkvPDSignature* S = Field.GetSignature();
  S->SetReason(AReason);
  S->SetLocation(ALocation);
  S->SetContactInfo(AContactInfo);
  S->SetCertificateMode(kvcmPFXFile);
  S->SetPFXFileName(APFXFileName);
  S->SetPFXPassword(APFXPassword);
  S->SetDateTime(ADateTime);
  S->SetSigDispOptions(ATextDisplayOptions);
  S->SetSubFilter(ADetached ? sfPkcs7Detached : sfPkcs7Sha1);
  return AddSignatureField(Field, APageNumber, APosition, ABackGroundColor, AFont);
}

int32_t TkvPDDocument::AddSignatureUsingCertStore(
    const std::u16string& ACertificateStorageName, const std::u16string& ACertificateName,
    int32_t APageNumber, const TkvPDRect& APosition, const std::string& AFieldName,
    const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo,
    double ADateTime, const TkvSigDisplayOptions& ATextDisplayOptions,
    const TkvPDColorValue& ABackGroundColor, const TkvSigFieldFont* AFont, bool ADetached) {
  TkvPDSignatureField Field(true);
  Field.SetFieldName(AFieldName);
  TkvPDSignature* S = Field.GetSignature();
  S->SetReason(AReason);
  S->SetLocation(ALocation);
  S->SetContactInfo(AContactInfo);
  S->SetCertificateMode(kvcmCertStore);
  S->SetCertificateStorageName(ACertificateStorageName);
  S->SetCertificateName(ACertificateName);
  S->SetDateTime(ADateTime);
  S->SetSigDispOptions(ATextDisplayOptions);
  S->SetSubFilter(ADetached ? sfPkcs7Detached : sfPkcs7Sha1);
  return AddSignatureField(Field, APageNumber, APosition, ABackGroundColor, AFont);
}

TkvPDSignatureFields* TkvPDDocument::GetSignatureFields() {
  if (FSignatureFields && FSignaturesSerial == FLoadSerial && FLoadSerial != 0)
    return FSignatureFields.get();
  FSignatureFields = std::make_unique<TkvPDSignatureFields>();
  FSignatures.reset();
  FSignaturesSerial = FLoadSerial;
  if (!FBaseDoc || !FCatalog) return FSignatureFields.get();
  auto* Doc = static_cast<TkvPDDocIntf*>(FBaseDoc.get());
  std::unordered_set<const TkvPDBaseObject*> Seen;
  const int32_t Pages = PageCount();
  for (int32_t P = 1; P <= Pages; ++P) {
    TkvPDDictionary* Page = GetPageBaseObject(P);
    TkvPDBaseObject* A = Page ? Page->LookUp("Annots") : nullptr;
    if (!A || !A->IsArray()) continue;
    auto* Annots = static_cast<TkvPDArray*>(A);
    for (int32_t I = 0; I < Annots->GetLength(); ++I) {
      TkvPDBaseObject* E = Annots->Get(I);
      if (!E || !E->IsDict()) continue;
      auto* W = static_cast<TkvPDDictionary*>(E);
      if (!IsSigField(W)) continue;
      TkvPDDictionary* F = FieldOf(W);
      if (!Seen.insert(F).second) continue;
      FSignatureFields->Add(std::make_unique<TkvPDSignatureField>(Doc, nullptr, F));
    }
  }
  return FSignatureFields.get();
}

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

bool TkvPDDocument::GetIsSigned() {
  FSignaturesSerial = 0;
  TkvPDSignatureFields* Fields = GetSignatureFields();
  for (int32_t I = 0; I < Fields->Count(); ++I) {
    TkvPDDictionary* D = Fields->GetItem(I)->GetDict();
    TkvPDBaseObject* V = D ? D->LookUp("V") : nullptr;
    if (kvIsSignedValue(V)) return true;
  }
  return false;
}

}  // namespace vellumo

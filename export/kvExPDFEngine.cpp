#include "export/kvPDFEngine.h"

namespace vellumo::kvexport {

void TkvExPDFEngine::BeginDocumentOutput() {
  TkvCustomPDFEngine::BeginDocumentOutput();
  FAcroForms = 0;
  if (!DigitalSignature.Enabled) return;
  const TkvFieldProperties& P = DigitalSignature.FieldProperties;
  const TkvSignature& S = DigitalSignature.SignatureProperties;
  // The certificate is opened first, so that a file that cannot sign fails the document
  // before anything of it is signed.
  OpenSignatureCertificate();
  TkvSigFieldBounds B = P.FieldBounds;
  if (P.Visible) {
    if (B.FLRight <= B.FLLeft) B.FLRight = B.FLLeft + 1;
    if (B.FLBotom <= B.FLTop) B.FLBotom = B.FLTop + 1;
  }
  FSignature = S;
  FSignature.SigFieldAppearenceOptions = P.FieldAppearenceOptions;
  if (FSignature.DateTime == 0) FSignature.DateTime = static_cast<int64_t>(std::time(nullptr));
  FSigFieldName = P.FieldName;
  FSignDoc = true;
  // The bounds are in the measurement unit and relative to the content band.
  SetBandType(btContent);
  TkvRect R = ToNativeRect(TkvRect{B.FLLeft, B.FLTop, B.FLRight, B.FLBotom});
  R.Left += FBandRect.Left;
  R.Right += FBandRect.Left;
  R.Top += FBandRect.Top;
  R.Bottom += FBandRect.Top;
  SetSignatureRect(R, P.PageNumber);
}

void TkvExPDFEngine::EndDocumentOutput() {
  if (FSignDoc && FSigObjNumber) {
    FAcroForms = NewObjNo();
    WriteObject("/Fields [" + ObjRef(FSigObjNumber) + "] /SigFlags 3\r\n", FAcroForms, true);
  }
  TkvCustomPDFEngine::EndDocumentOutput();
}

std::string TkvExPDFEngine::GetCatalogEntries() {
  std::string S = TkvCustomPDFEngine::GetCatalogEntries();
  if (FAcroForms) S += " /AcroForm " + ObjRef(FAcroForms);
  return S;
}

}  // namespace vellumo::kvexport

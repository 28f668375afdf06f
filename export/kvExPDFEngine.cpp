#include <cctype>
#include <ctime>

#include "export/kvPDFEngine.h"

namespace vellumo::kvexport {

namespace {

std::string FolderOf(const std::string& FilePath, const std::string& Name) {
  size_t Slash = FilePath.find_last_of('/');
  std::string Last = Slash == std::string::npos ? FilePath : FilePath.substr(Slash + 1);
  auto Lower = [](std::string S) {
    for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return S;
  };
  if (Lower(Last) != Lower(Name)) return FilePath;
  return Slash == std::string::npos ? "." : FilePath.substr(0, Slash + 1);
}

}  // namespace

void TkvExPDFEngine::AttachFile(const std::string& FilePath, const std::string& Name,
                                const std::string& Description) {
  TkvCustomPDFEngine::AttachFile(FolderOf(FilePath, Name), Name, Description);
}

void TkvExPDFEngine::AttachFile(const std::string& FilePath, const std::string& Name) {
  TkvCustomPDFEngine::AttachFile(FolderOf(FilePath, Name), Name);
}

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

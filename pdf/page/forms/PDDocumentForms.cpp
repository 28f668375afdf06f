// TkvPDDocument's form-field operations: forwarders to the pages and the
// catalog's field list, the value broadcast by name, and the FDF export.
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFDFDocument.h"
#include "pdf/page/forms/PDFormField.h"

namespace vellumo {

// A page number without a page makes this and the removal calls below do nothing, while the
// getters return nullptr.
void TkvPDDocument::AddFormField(TkvPDFormField* AFormField, int32_t APageNo) {
  if (TkvPDPage* P = GetPage(APageNo)) P->AddFormField(AFormField);
}

TkvPDFormField* TkvPDDocument::GetFormField(int32_t APageNo, int32_t Index) {
  TkvPDPage* P = GetPage(APageNo);
  return P ? P->GetFormField(Index) : nullptr;
}

TkvPDFormField* TkvPDDocument::GetFormField(int32_t APageNo, const std::string& AFieldName) {
  TkvPDPage* P = GetPage(APageNo);
  return P ? P->GetFormField(AFieldName) : nullptr;
}

void TkvPDDocument::RemoveFormField(int32_t APageNo, int32_t Index) {
  if (TkvPDPage* P = GetPage(APageNo)) P->RemoveFormField(Index);
}

void TkvPDDocument::RemoveFormField(int32_t APageNo, const std::string& AFieldName) {
  if (TkvPDPage* P = GetPage(APageNo)) P->RemoveFormField(AFieldName);
}

TkvPDFormField* TkvPDDocument::GetFormFieldByRef(TkvPDBaseObject* AFormFieldRef) {
  if (!FCatalog || !AFormFieldRef) return nullptr;
  TkvPDBaseObject* O = AFormFieldRef;
  // The form indexes fields by the address of their dictionary, so a reference is first exchanged
  // for the object it points to.
  if (O->IsIndirectRef() && FBaseDoc) O = FBaseDoc->GetObject(O->GetObjNumber());
  return FCatalog->GetAcroFormField(O);
}

// Page numbers start at 1. The result is the form's cached list, valid only until that cache is
// dropped.
const std::vector<TkvPDFormField*>& TkvPDDocument::PageFormFields(int32_t APageNo) {
  static const std::vector<TkvPDFormField*> Empty;
  TkvPDPage* P = FCatalog ? GetPage(APageNo) : nullptr;
  return P ? FCatalog->GetForm()->PageFields(P) : Empty;
}

// Sets every field whose name matches exactly, page by page, including widgets that share the
// name.
void TkvPDDocument::SetFormValue(const std::string& AFieldName, const std::u16string& AValue) {
  if (!FCatalog) return;
  const int32_t N = PageCount();
  for (int32_t I = 1; I <= N; ++I) {
    // A copy: setting a value never changes the page's list, but a handler might.
    const std::vector<TkvPDFormField*> Fields = PageFormFields(I);
    for (TkvPDFormField* F : Fields) {
      // The lock stops recursion: if SetValue leads back here for the same name, the field being
      // set is skipped.
      if (F->GetFieldName() != AFieldName || F->GetBroadcastLock()) continue;
      F->SetBroadcastLock(true);
      try {
        F->SetValue(AValue);
      } catch (...) {
        // Without this, a failed SetValue would leave the field locked and later broadcasts would
        // pass it over.
        F->SetBroadcastLock(false);
        throw;
      }
      F->SetBroadcastLock(false);
    }
  }
}

bool TkvPDDocument::ExportToFDF(const std::string& FDFDocumentPath) {
  // The local object owns the file stream, which is deleted on return.
  TkvPDFDFDocument F(this, FDFDocumentPath);
  return F.ExportToFDFDocument();
}

}  // namespace vellumo

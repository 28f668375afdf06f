/*
 * Exports a document's form values as an FDF file holding one dictionary object and a trailer.
 * Build collects the fields page by page through the document's page lists and produces the whole
 * text in memory; ExportToFDFDocument then writes it to the given stream or to a file it creates.
 * A field with several widgets is written once, with the value of the first widget met.
 */
#include "pdf/page/forms/PDFDFDocument.h"

#include <filesystem>
#include <unordered_set>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/forms/PDFieldText.h"
#include "pdf/page/forms/PDFormField.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

std::string Serialise(TkvPDBaseObject& O) {
  auto* Mem = new TMemoryStream();
  TkvMemoryStream S(Mem, 0, 0, false, true);
  O.SaveToStream(&S, false, nullptr);
  // The text is taken from Mem while the wrapping stream S is still in scope.
  return Mem->DataString();
}

}  // namespace

// The caller's stream is deleted by the destructor only when AIsOwned is true.
TkvPDFDFDocument::TkvPDFDFDocument(TkvPDDocument* AParentDoc, TStream* AStream, bool AIsOwned)
    : FParentDoc(AParentDoc), FStream(AStream), FOwned(AIsOwned) {}

// The file is not opened here but on export, so constructing the object leaves the disk untouched.
TkvPDFDFDocument::TkvPDFDFDocument(TkvPDDocument* AParentDoc, const std::string& AFDFDocumentPath)
    : FParentDoc(AParentDoc), FOwned(true), FPath(AFDFDocumentPath) {}

TkvPDFDFDocument::~TkvPDFDFDocument() {
  if (FOwned) delete FStream;
}

std::string TkvPDFDFDocument::Build() {
  TkvPDDocIntf* DI = FParentDoc ? FParentDoc->GetBaseDoc() : nullptr;
  auto Fields = std::make_unique<TkvPDArray>(DI);
  std::unordered_set<const TkvPDBaseObject*> Done;
  // Without a document or catalog the page count is 0, and the result is an FDF with an empty
  // /Fields array.
  const int32_t Pages = FParentDoc && FParentDoc->GetCatalog() ? FParentDoc->PageCount() : 0;
  for (int32_t P = 1; P <= Pages; ++P) {
    for (TkvPDFormField* F : FParentDoc->PageFormFields(P)) {
      const TkvFormFieldType T = F->GetFormFieldType();
      if (T == ftButton) continue;
      // A field with widgets on several pages is exported once.
      TkvPDFormField* Field = F->GetGroupParent() ? F->GetGroupParent() : F;
      const TkvPDBaseObject* Key = Field->GetBaseObject();
      if (Key && !Done.insert(Key).second) continue;
      auto D = std::make_unique<TkvPDDictionary>(DI);
      std::string Name = F->GetFullQualifiedName();
      if (Name.empty()) Name = F->GetFieldName();
      D->Add("T", kvTextStringObject(AnsiToWide(Name)));
      const std::u16string V = F->GetValue();
      if (T == ftCheckBox || T == ftRadio) {
        // Boxes and radio groups carry a name object as their value, and an empty value is written
        // as /Off.
        D->Add("V", kvNameObject(V.empty() ? std::u16string(u"Off") : V));
      } else if (T == ftListBox && V.find_first_of(u"\r\n") != std::u16string::npos) {
        // Line breaks separate the selected items. Empty pieces are dropped, so "a\r\nb" yields
        // two entries although the pair holds two break characters. A single selection has no
        // break and is written as a plain string below.
        auto A = std::make_unique<TkvPDArray>(DI);
        std::u16string Cur;
        for (char16_t C : V) {
          if (C == u'\r' || C == u'\n') {
            if (!Cur.empty()) A->Add(kvTextStringObject(Cur));
            Cur.clear();
          } else {
            Cur += C;
          }
        }
        if (!Cur.empty()) A->Add(kvTextStringObject(Cur));
        D->Add("V", std::move(A));
      } else if (T != ftSignature) {
        // A signature's value is its signature dictionary, which is no form data.
        D->Add("V", kvTextStringObject(V));
      }
      Fields->Add(std::move(D));
    }
  }
  auto Body = std::make_unique<TkvPDDictionary>(DI);
  Body->Add("Fields", std::move(Fields));
  static const char* const Versions[] = {"", "", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "2.0"};
  const int V = FParentDoc ? static_cast<int>(FParentDoc->GetVersion()) : 0;
  // The version number indexes the table, so 4 gives "1.4" and 8 gives "2.0"; the range test keeps
  // other values from reading past it.
  Body->Add("Version", std::make_unique<TkvPDString>(V >= 0 && V <= 8 ? Versions[V] : "", false));
  std::string PdfName = FParentDoc ? FParentDoc->GetFileName() : std::string();
  if (!PdfName.empty() && !FPath.empty()) {
    namespace fs = std::filesystem;
    std::error_code Ec;
    const fs::path Pdf = fs::absolute(PdfName, Ec), Fdf = fs::absolute(FPath, Ec);
    // A PDF in the same folder as the FDF is named without its path, so the two can be moved
    // together: /a/form.pdf with /a/out.fdf gives "form.pdf", but with /b/out.fdf the absolute
    // path stays.
    if (Pdf.parent_path() == Fdf.parent_path()) PdfName = Pdf.filename().string();
    else PdfName = Pdf.string();
  }
  Body->Add("F", std::make_unique<TkvPDString>(PdfName, false));
  Body->Add("UF", std::make_unique<TkvPDString>(PdfName, false));
  TkvPDDictionary Root(DI);
  Root.Add("FDF", std::move(Body));

  std::string Out = "%FDF-" + PDFFloatToStr(1.2) + "\r\n";
  Out += "1 0 obj\r\n" + Serialise(Root) + "\r\nendobj\r\n";
  TkvPDDictionary Trailer(DI);
  // Must match the "1 0 obj" header written above, as this reference is how a reader finds the
  // root.
  Trailer.Add("Root", std::make_unique<TkvPDIndirectRef>(1, 0));
  if (TkvPDBaseDoc* B = FParentDoc ? FParentDoc->GetBaseDoc() : nullptr) {
    std::string Instance, Permanent;
    B->GetDocID(Instance, Permanent);
    if (!Instance.empty() || !Permanent.empty()) {
      auto ID = std::make_unique<TkvPDArray>(DI);
      // The permanent identifier goes first and the instance second, the order PDF sets for /ID,
      // although GetDocID returns them the other way round.
      ID->Add(std::make_unique<TkvPDString>(Permanent, false));
      ID->Add(std::make_unique<TkvPDString>(Instance, false));
      Trailer.Add("ID", std::move(ID));
    }
  }
  Out += "trailer\r\n" + Serialise(Trailer) + "\r\n%%EOF";
  return Out;
}

bool TkvPDFDFDocument::ExportToFDFDocument() {
  // The text is complete before the file is created, so a failure while collecting values does not
  // truncate an existing file.
  const std::string Text = Build();
  if (!FStream) {
    try {
      FStream = new TFileStream(FPath, fmCreate);
    } catch (const std::exception& E) {
      throw ExFileCreateError(ExFileCreateError::FullText{},
                              std::string("Error occured when creating the File") + E.what());
    }
  }
  FStream->Write(Text.data(), static_cast<int64_t>(Text.size()));
  return true;
}

}  // namespace vellumo

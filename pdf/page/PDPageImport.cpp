#include "pdf/page/PDPageImport.h"

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/page/PDPage.h"

namespace vellumo {

TkvPDPageCopier* TkvPDPageImporter::CopierFor(const TkvPDDocParts& Source) {
  auto& C = FCopiers[Source.Doc];
  if (!C) {
    C = std::make_unique<TkvPDPageCopier>(Source.Doc, FTarget.Doc, FTarget.Store,
                                          FTarget.Catalog ? FTarget.Catalog->GetRoot() : nullptr);
    C->SetFieldNames(&FFieldNames);
  }
  return C.get();
}

bool TkvPDPageImporter::InsertPages(int32_t AfterPage, const TkvPDDocParts& Source,
                                    int32_t SourceStartPage, int32_t NumOfPages) {
  if (!Source.Catalog || !FTarget.Catalog || !FTarget.Store) return false;
  TkvPDPageTree* From = Source.Catalog->GetPageTree();
  TkvPDPageTree* To = FTarget.Catalog->GetPageTree();
  if (!From || !To || !To->GetRoot()) return false;
  const int32_t SourceCount = From->GetCount();
  if (SourceStartPage < 1 || NumOfPages < 1 || SourceStartPage > SourceCount ||
      NumOfPages > SourceCount - SourceStartPage + 1)
    return false;
  if (AfterPage < 0) AfterPage = 0;
  if (AfterPage > To->GetCount()) AfterPage = To->GetCount();
  TkvPDPageCopier* Copier = CopierFor(Source);
  for (int32_t I = 0; I < NumOfPages; ++I) {
    TkvPDTreePage* Src = From->GetPage(SourceStartPage + I);
    TkvPDTreePage* New = To->CreatePage(AfterPage + I + 1, 0, 0, 612, 792);
    if (!Src || !New) return false;
    Copier->CopyPage(Src, New->GetDict());
  }
  // A form that asks viewers to build appearances keeps asking in the copy.
  TkvPDDictionary* SrcForm = Source.Catalog->GetAcroForm();
  TkvPDDictionary* Root = FTarget.Catalog->GetRoot();
  if (SrcForm && Root) {
    TkvPDBaseObject* NA = SrcForm->LookUp("NeedAppearances");
    TkvPDBaseObject* Form = Root->LookUp("AcroForm");
    if (NA && NA->IsBoolean()) {
      if (!Form) {
        auto F = std::make_unique<TkvPDDictionary>(FTarget.Doc);
        F->Add("NeedAppearances", NA->Clone());
        Root->Add("AcroForm", std::move(F));
      } else if (Form->IsDict() && static_cast<TkvPDBoolean*>(NA)->GetValue()) {
        kvSetEntry(static_cast<TkvPDDictionary*>(Form), "NeedAppearances",
                   std::make_unique<TkvPDBoolean>(true));
      }
    }
  }
  return true;
}

bool TkvPDPageImporter::MergeDocs(const TkvPDDocParts& Source) {
  if (!Source.Catalog || !FTarget.Catalog) return false;
  TkvPDPageTree* From = Source.Catalog->GetPageTree();
  TkvPDPageTree* To = FTarget.Catalog->GetPageTree();
  if (!From || !To) return false;
  return InsertPages(To->GetCount(), Source, 1, From->GetCount());
}

void TkvPDPageImporter::Finish() {
  for (auto& [Doc, C] : FCopiers) C->Finish();
}

void kvCopyResource(TkvPDPage& AFrom, TkvPDPage& ATo) {
  TkvPDResource* R = AFrom.GetResource();
  if (!R) return;
  for (TkvPDResourceType T : {resFont, resExtGState, resColorSpace, resXObject}) {
    TkvPDDictionary* K = R->GetKindDict(T);
    if (!K) continue;
    for (int32_t I = 0; I < K->GetLength(); ++I) {
      TkvPDBaseObject* V = K->GetValueRefObj(I);
      if (V && V->IsIndirectRef()) {
        TkvPDBaseObject* Obj = K->GetValue(I);
        if (Obj) ATo.AddResource(T, K->GetKey(I), Obj);
      }
    }
  }
}

void kvStitchPages(const TkvPDDocParts& Doc, int32_t AStitchToPage, int32_t AStitchFromPage) {
  TkvPDPageTree* Tree = Doc.Catalog ? Doc.Catalog->GetPageTree() : nullptr;
  if (!Tree) return;
  const int32_t N = Tree->GetCount();
  if (AStitchToPage < 1 || AStitchToPage > N || AStitchFromPage < 1 || AStitchFromPage > N) return;
  TkvPDPage To(Doc.Doc, Doc.Store, Tree, Tree->GetPage(AStitchToPage)->GetDict());
  TkvPDPage From(Doc.Doc, Doc.Store, Tree, Tree->GetPage(AStitchFromPage)->GetDict());
  if (To.GetPageWidth() < From.GetPageWidth())
    if (TkvPDRect* M = From.GetMediabox())
      To.SetMediaBox(M->GetLeft(), M->GetTop(), M->GetRight(), M->GetBottom());
  // The source's content streams (shared, not copied) follow the target's.
  auto Streams = [](TkvPDDictionary* D) {
    auto A = std::make_unique<TkvPDArray>(D->GetParentDoc());
    TkvPDBaseObject* C = D->LookupRefObj("Contents");
    if (C && C->IsIndirectRef() && D->LookUp("Contents") && D->LookUp("Contents")->IsStream()) {
      A->Add(C->Clone());
    } else if (TkvPDBaseObject* CA = D->LookUp("Contents"); CA && CA->IsArray()) {
      auto* Arr = static_cast<TkvPDArray*>(CA);
      for (int32_t I = 0; I < Arr->GetLength(); ++I)
        if (TkvPDBaseObject* E = Arr->GetRefObj(I); E && E->IsIndirectRef()) A->Add(E->Clone());
    }
    return A;
  };
  auto Result = Streams(To.GetDict());
  auto Extra = Streams(From.GetDict());
  for (int32_t I = 0; I < Extra->GetLength(); ++I) Result->Add(Extra->GetRefObj(I)->Clone());
  kvSetEntry(To.GetDict(), "Contents", std::move(Result));
  kvCopyResource(From, To);
}

}  // namespace vellumo

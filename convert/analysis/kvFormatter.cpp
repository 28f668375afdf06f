#include "convert/analysis/kvFormatter.h"

namespace vellumo::kvconv {

void TkvFormatter::AddPage(TkvPageData& APage,
                           std::vector<std::unique_ptr<TkvTextElement>> AElements) {
  for (auto& E : AElements) FKept.push_back(std::move(E));
  Add(APage);
}

void TkvFormatter::Add(TkvPageData& APage) {
  FHeight = APage.PageHeight;
  FWidth = APage.PageWidth;
  TkvPageMargins::Assign(APage.PageMargin, FPageMargin);

  TkvItemPool Work;
  const TkvAnalysisPools Pools{&Work, &FResult};
  TkvDataCollection PageCollection, C1, C2, C3, C4;
  PageCollection.Collection.push_back(&APage);
  TkvLineAnalyzer Lines(&PageCollection, &C1, Pools);
  Lines.Analyze(nullptr, 0, 0, nullptr);
  TkvGroupAnalyzer Groups(&C1, &C2, Pools);
  Groups.Analyze(&FPageMargin, FWidth, FHeight, nullptr);
  TkvColumnAndTableAnalyzer Columns(&C2, &C3, Pools);
  Columns.RecognizeTables = RecognizeTables;
  Columns.Analyze(&FPageMargin, FWidth, FHeight, &PageCollection);
  TkvParagraphAnalyzer Paragraphs(&C3, &C4, Pools);
  Paragraphs.Analyze(&FPageMargin, FWidth, FHeight, &PageCollection);

  bool First = true;
  for (TkvDocItem* It : C4.Collection) {
    auto* U = dynamic_cast<TkvUnFormattedSection*>(It);
    if (!U) continue;
    auto* S = FResult.Make<TkvFormatterSection>();
    S->SectionType = stContinuous;
    S->PageHeight = FHeight;
    S->PageWidth = FWidth;
    TkvPageMargins::Assign(FPageMargin, S->PageMargin);
    S->IsTitlePage = false;
    S->EqualWidthColumns = true;
    S->SpaceBetweenColumns = 30.0;
    const size_t NCols = U->Columns.size();
    if (NCols > 1) {
      S->SectionType = stColumnSection;
      S->EqualWidthColumns = false;
      S->SpaceBetweenColumns = 0;
      for (TkvFormatterWordColumns* W : U->WordColumns) {
        auto* C = FResult.Make<TkvFormatterWordColumns>();
        *C = *W;
        S->Columns.push_back(C);
      }
    }
    for (size_t c = 0; c < NCols; ++c) {
      for (TkvDocItem* I : U->Columns[c]->DocItems) S->DocItems.push_back(I);
      if (NCols > 1 && c + 1 < NCols) {
        auto* P = FResult.Make<TkvFormatterParagraph>();
        auto* Br = FResult.Make<TkvTextElement>();
        Br->TextBreak = btColumn;
        P->DocItems.push_back(Br);
        S->DocItems.push_back(P);
      }
    }
    if (First) S->SectionType = stNextPage;
    First = false;
    FFormattedData.Collection.push_back(S);
  }
}

}  // namespace vellumo::kvconv

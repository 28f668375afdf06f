/*
 * Runs each page through the line, group, column and paragraph analyzers and gathers the outcome
 * as sections in one growing result. AddPage stores the page's elements before Add analyses them;
 * AddApart goes through AddPage, then takes the new sections back off the list. Pictures are
 * placed after their page is added, since they go into its first section. The list holds plain
 * pointers into the result pool, so items from AddApart are unusable after Release.
 */
#include "convert/analysis/kvFormatter.h"

#include <algorithm>

#include "platform/rtl/Classes.h"

namespace vellumo::kvconv {

void TkvFormatter::AddPage(TkvPageData& APage,
                           std::vector<std::unique_ptr<TkvTextElement>> AElements) {
  // Moving the elements into FKept empties the unique pointers, so raw ones are saved here to free
  // the boxes after Add. Swapping with an empty vector gives the memory back, which clear() need
  // not do.
  std::vector<TkvTextElement*> Els;
  Els.reserve(AElements.size());
  for (auto& E : AElements) {
    Els.push_back(E.get());
    FKept.push_back(std::move(E));
  }
  Add(APage);
  // The character boxes served the page's analysis only (gaps inside runs); the written
  // document needs the runs' text, font and box. Kept for every page of a document, they
  // were the largest part of a conversion's memory.
  for (TkvTextElement* E : Els) std::vector<TkVRectF>().swap(E->CharBoundingRect);
}

TkvItemRefs TkvFormatter::AddApart(TkvPageData& APage,
                                   std::vector<std::unique_ptr<TkvTextElement>> AElements) {
  const size_t First = FFormattedData.Collection.size();
  AddPage(APage, std::move(AElements));
  TkvItemRefs Items;
  for (size_t i = First; i < FFormattedData.Collection.size(); ++i)
    if (auto* S = dynamic_cast<TkvFormatterSection*>(FFormattedData.Collection[i]))
      for (TkvDocItem* It : S->DocItems)
        // Column breaks have no place in a header or footer.
        if (auto* P = dynamic_cast<TkvFormatterParagraph*>(It);
            !P || P->DocItems.size() != 1 || !analysis::AsText(P->DocItems[0]) ||
            analysis::AsText(P->DocItems[0])->TextBreak != btColumn)
          Items.push_back(It);
  // Shrinking the list drops pointers only; the items stay in FResult, so those returned remain
  // valid until Release.
  FFormattedData.Collection.resize(First);
  return Items;
}

void TkvFormatter::Release() {
  FFormattedData.Collection.clear();
  FResult.Clear();
  FKept.clear();
}

void TkvFormatter::Add(TkvPageData& APage) {
  FHeight = APage.PageHeight;
  FWidth = APage.PageWidth;
  TkvPageMargins::Assign(APage.PageMargin, FPageMargin);

  // Work dies on return, so nothing a section keeps may belong to it: column widths are copied
  // into FResult, while paragraphs and tables are passed on by pointer.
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
    // Columns are flattened into one item list with a break paragraph between neighbours: three
    // columns give two breaks, a single column none.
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
    // This replaces stColumnSection too, so a page that opens with columns starts a new page and
    // still carries its Columns list.
    if (First) S->SectionType = stNextPage;
    First = false;
    FFormattedData.Collection.push_back(S);
  }
}

void TkvFormatter::AddPagePictures(size_t FirstSection, double PageWidth, double PageHeight,
                                   std::vector<TkvPagePicture> Pictures) {
  if (Pictures.empty()) return;
  TkvFormatterSection* S = nullptr;
  // When the page produced no section, FirstSection equals the list size and S stays null.
  if (FirstSection < FFormattedData.Collection.size())
    S = dynamic_cast<TkvFormatterSection*>(FFormattedData.Collection[FirstSection]);
  if (!S) {
    S = FResult.Make<TkvFormatterSection>();
    S->SectionType = stNextPage;
    S->PageHeight = PageHeight;
    S->PageWidth = PageWidth;
    S->PageMargin.Left = S->PageMargin.Top = S->PageMargin.Right = S->PageMargin.Bottom = 72;
    FFormattedData.Collection.push_back(S);
  }
  // The pictures are anchored to the section's first paragraph, which starts at the top of
  // the page's text; a section that starts with a table gets an empty paragraph before it.
  TkvFormatterParagraph* P =
      S->DocItems.empty() ? nullptr : dynamic_cast<TkvFormatterParagraph*>(S->DocItems.front());
  if (!P) {
    P = FResult.Make<TkvFormatterParagraph>();
    P->LineSpacing = 0;
    P->SpaceAfter = 0;
    S->DocItems.insert(S->DocItems.begin(), P);
  }
  // The flowing text starts at the section's top margin; the pictures keep their distance
  // from the top of the page's first text.
  double TextTop = analysis::kMinStart;
  for (TkvDocItem* It : P->DocItems)
    if (auto* T = dynamic_cast<TkvTextElement*>(It); T && T->BoundingRect && !T->Text.empty())
      TextTop = std::min(TextTop, T->BoundingRect->Y - T->BoundingRect->Height);
  // With a top margin of 72 and text starting at 100, Shift is -28: a picture at Y 50 moves to 22,
  // still 50 above the text. A paragraph without text leaves TextTop at its start value, and the
  // pictures are not moved.
  const double Shift = TextTop == analysis::kMinStart ? 0 : S->PageMargin.Top - TextTop;
  TkvItemRefs Images;
  for (TkvPagePicture& Pic : Pictures) {
    Pic.Rect.Y += Shift;
    auto* Data = FResult.Make<TMemoryStream>();
    Data->Write(Pic.Data.data(), static_cast<int64_t>(Pic.Data.size()));
    // Writing leaves the position at the end, so it is rewound for reading.
    Data->SetPosition(0);
    auto* E = FResult.Make<TkvFormatterImageElement>();
    E->BoundingRect = std::make_unique<TkVRectF>(Pic.Rect);
    E->Image = Data;
    Images.push_back(E);
  }
  // Inserting one block keeps the pictures in their given order; inserting each at the front would
  // reverse them.
  P->DocItems.insert(P->DocItems.begin(), Images.begin(), Images.end());
}

}  // namespace vellumo::kvconv

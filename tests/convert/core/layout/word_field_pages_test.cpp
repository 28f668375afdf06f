// Fields over many pages: the result of one field broken over pages shows its text page
// after page, in order, wherever its runs begin and end; a header whose page numbers
// measure differently from page to page (figures of different widths) shows on every page
// that page's own number, set as a layout for that number sets it, also where the layout
// of an earlier page with numbers of the same widths serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/core/word/kvWordTags.h"
#include "tests/convert/core/WordModelBuilder.h"

namespace vellumo::kvconv {
namespace {

using namespace wordtest;

std::u16string U16(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// The characters of a text other than blanks and tabs.
std::string Ink(const std::string& S) {
  std::string R;
  for (char C : S)
    if (C != ' ' && C != '\t') R += C;
  return R;
}

// One QUOTE field whose result runs hold letters and page breaks ("\f"), with text after
// the field in the paragraph: each page shows the text between two breaks, in order.
TEST(WordFieldPages, AFieldResultOverManyPagesShowsItsTextPageAfterPage) {
  struct TCase {
    const char* Name;
    // The texts of the result's runs ("" a run without items).
    std::vector<std::string> Runs;
  };
  std::vector<TCase> Cases;
  {
    TCase C{"a letter and a break a run", {}};
    for (int32_t I = 0; I < 300; ++I)
      C.Runs.push_back(std::string(1, char('a' + I % 26)) + (I + 1 < 300 ? "\f" : ""));
    Cases.push_back(C);
  }
  {
    // Breaks at the start, middle and end of runs, runs without items and runs of a few
    // words between them.
    TCase C{"breaks anywhere in runs of several items", {}};
    for (int32_t I = 0; I < 200; ++I) {
      const std::string L(1, char('a' + I % 26));
      switch (I % 5) {
        case 0:
          C.Runs.push_back(L + "\f" + L);
          break;
        case 1:
          C.Runs.push_back("");
          break;
        case 2:
          C.Runs.push_back("\f" + L + " " + L + L);
          break;
        case 3:
          C.Runs.push_back(L + " x\f");
          break;
        default:
          C.Runs.push_back(L);
          break;
      }
    }
    Cases.push_back(C);
  }
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWordModel M;
    std::vector<TkvRun*> Result;
    std::string Whole;
    for (const std::string& R : C.Runs) {
      Result.push_back(TWordModel::Run(U16(R)));
      Whole += R;
    }
    Whole += "end";
    auto Code = std::make_unique<TkvFieldCode>();
    Code->SetCode(u"QUOTE \"letters\"");
    auto* P = TWordModel::MakePara(
        {TkvWordHelperFunctions::GetField(nullptr, std::move(Code), std::move(Result), false)
             .release(),
         TWordModel::Run(u"end")});
    M.Para(P);
    // The pages' texts as the breaks cut the whole.
    std::vector<std::string> Want(1);
    for (char Ch : Whole)
      if (Ch == '\f')
        Want.emplace_back();
      else
        Want.back() += Ch;
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), Want.size());
    for (size_t I = 0; I < Pages.size(); ++I)
      EXPECT_EQ(Ink(PageText(*Pages[I])), Ink(Want[I])) << "page " << I + 1;
  }
}

constexpr int32_t kPages = 130, kPairs = 24;

// A header of several paragraphs holding page numbers and counts in Caladea, whose figures
// differ in width (the number of page 11 is narrower than that of page 10), centred and
// wrapped over lines, right-aligned after a tab, and left-aligned in another face; body
// pages enough to cross from one digit to three.
void BuildFieldHeader(TWordModel& M) {
  constexpr int32_t Pages = kPages, Pairs = kPairs;
  TRunStyle Cal;
  Cal.Font = "Caladea";
  TkvHeaderFooterElement* H = M.Section()->DefaultPageHeader.get();
  {
    auto* P = new TkvParagraph();
    for (int32_t I = 0; I < Pairs; ++I) {
      P->Add(TWordModel::Field(u"PAGE", Cal));
      P->Add(TWordModel::Run(u" of ", Cal));
      P->Add(TWordModel::Field(u"NUMPAGES", Cal));
      P->Add(TWordModel::Run(u"; ", Cal));
    }
    P->ParagraphProperties->SetHAlignment(haCenter);
    M.AddTo(H, P);
  }
  TRunStyle Big = Cal;
  Big.Size = 20;
  M.AddTo(H, TWordModel::MakePara({TWordModel::Run(u"Folio\t", Cal),
                                   TWordModel::Field(u"PAGE", Big), TWordModel::Run(u" end", Cal)},
                                  [](TkvParagraphProperties& PP) { PP.SetHAlignment(haRight); }));
  M.AddTo(H, TWordModel::MakePara({TWordModel::Run(u"Sheet "), TWordModel::Field(u"PAGE"),
                                   TWordModel::Run(u" of "), TWordModel::Field(u"NUMPAGES")}));
  for (int32_t I = 1; I <= Pages; ++I)
    M.Para(U16("body " + std::to_string(I) + (I < Pages ? "\f" : "")));
}

// Every page's header reads that page's number at each field and the count, each number
// stands in a box as wide as its text measures, no item stands over the next, and the
// right-aligned line ends at the margin: a layout made for numbers of other widths, or
// one drawn with another page's numbers, fails. The page store, which draws each page's
// header as it stands before the next page is made, paints every page alike.
TEST(WordFieldPages, HeaderNumbersOfDifferingWidthsShowEachPagesOwnNumber) {
  constexpr int32_t Pages = kPages, Pairs = kPairs;
  TWordModel M;
  BuildFieldHeader(M);
  auto Laid = M.Layout();
  ASSERT_EQ(Laid.size(), size_t(Pages));
  TkvBaseCanvas* Canvas = M.Engine->Canvas();
  const std::string Count = std::to_string(Pages);
  int32_t FolioEnd = -1;
  std::vector<int32_t> NumberWidths;
  for (int32_t Page = 1; Page <= Pages; ++Page) {
    SCOPED_TRACE("page " + std::to_string(Page));
    const std::string N = std::to_string(Page);
    std::vector<TkvTextLine*> Header;
    for (TkvTextLine* L : Lines(*Laid[size_t(Page - 1)])) {
      if (LineText(L).find("body") != std::string::npos) break;
      Header.push_back(L);
    }
    // The texts as drawn (a count's copy shows its field's item's final text).
    std::string Text;
    for (TkvTextLine* L : Header)
      for (TkvDocItem* I : L->Items())
        if (auto* T = dynamic_cast<TkvTextitem*>(I)) Text += Narrow(T->ShownText());
    std::string Want;
    for (int32_t I = 0; I < Pairs; ++I) Want += N + " of " + Count + "; ";
    Want += "Folio" + N + " end" + "Sheet " + N + " of " + Count;
    EXPECT_EQ(Ink(Text), Ink(Want));
    int32_t Numbers = 0;
    for (TkvTextLine* L : Header) {
      std::vector<TkvTextitem*> Items;
      for (TkvDocItem* I : L->Items())
        if (auto* T = dynamic_cast<TkvTextitem*>(I)) Items.push_back(T);
      std::sort(Items.begin(), Items.end(),
                [](TkvTextitem* A, TkvTextitem* B) { return A->GetX() < B->GetX(); });
      for (size_t K = 0; K < Items.size(); ++K) {
        TkvTextitem* T = Items[K];
        if (K + 1 < Items.size()) {
          EXPECT_LE(T->GetX() + T->GetWidth(), Items[K + 1]->GetX())
              << Narrow(T->ShownText()) << " over " << Narrow(Items[K + 1]->ShownText());
        }
        // A page number (a count's copy shows its field's item's text).
        if (Narrow(T->ShownText()) == N && !T->IsPageCount && !T->TextSource) {
          ++Numbers;
          EXPECT_EQ(T->GetWidth(),
                    MeasureTextInFont(Canvas, MeasuringFont(T->RunProperties), T->Text).cx);
          NumberWidths.push_back(T->GetWidth());
        }
        if (Narrow(T->ShownText()).find("end") != std::string::npos) {
          if (FolioEnd < 0) FolioEnd = T->GetX() + T->GetWidth();
          EXPECT_EQ(T->GetX() + T->GetWidth(), FolioEnd);
        }
      }
    }
    EXPECT_EQ(Numbers, Pairs + 2);
  }
  // The figures do differ in width: pages of as many digits have numbers of other widths.
  std::sort(NumberWidths.begin(), NumberWidths.end());
  EXPECT_GT(std::unique(NumberWidths.begin(), NumberWidths.end()) - NumberWidths.begin(), 8);
  TWordModel Stored;
  BuildFieldHeader(Stored);
  auto Store = Stored.LayoutIntoStore();
  ASSERT_EQ(Store->PageCount(), Pages);
  for (int32_t I = 0; I < Pages; ++I) {
    TRecordingCanvas Played;
    Store->DrawPage(I, &Played);
    const TRecordingCanvas Held = Record(*Laid[size_t(I)]);
    ASSERT_EQ(Played.Texts.size(), Held.Texts.size()) << "page " << I + 1;
    for (size_t K = 0; K < Held.Texts.size(); ++K) {
      EXPECT_EQ(Narrow(Played.Texts[K].Text), Narrow(Held.Texts[K].Text)) << "page " << I + 1;
      EXPECT_EQ(Played.Texts[K].Left, Held.Texts[K].Left) << "page " << I + 1;
      EXPECT_EQ(Played.Texts[K].Top, Held.Texts[K].Top) << "page " << I + 1;
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv

// The page store: pages recorded as they are laid out and freed paint exactly what the
// laid-out pages paint when they are all kept to the end (texts, positions, fonts, pens,
// lines, rectangles, pictures, the final page count), and the model's paragraphs get their
// text back whole once their pages are recorded.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>

#include "WordModelBuilder.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "platform/rtl/Classes.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;

// Writes every call with the pen, brush and font it is made with.
class TCallLog : public TkvBaseCanvas {
 public:
  TSize Measure(const std::u16string& S) override {
    return TSize(static_cast<int32_t>(S.size()) * 7, 16);
  }
  std::unique_ptr<TStream> GetImageStream(const std::vector<uint8_t>&) override { return nullptr; }
  void DrawString(const std::u16string& S, int32_t L, int32_t T, bool H) override {
    Calls.push_back("text " + Narrow(S) + " " + Pos(L, T) + (H ? " high" : "") + State());
  }
  void DrawImage(TStream* S, const TRect& R) override {
    Calls.push_back("image " + std::to_string(S ? S->GetSize() : -1) + " " + Pos(R.Left, R.Top) +
                    " " + Pos(R.Right, R.Bottom) + State());
  }
  void DrawLine(const TkvPoint& A, const TkvPoint& B) override {
    std::ostringstream O;
    O << "line " << double(A.X) << "," << double(A.Y) << " " << double(B.X) << "," << double(B.Y);
    Calls.push_back(O.str() + State());
  }
  void DrawRect(const TRect& R, bool Fill, bool Stroke) override {
    Calls.push_back("rect " + Pos(R.Left, R.Top) + " " + Pos(R.Right, R.Bottom) +
                    (Fill ? " fill" : "") + (Stroke ? " stroke" : "") + State());
  }
  void IntersectClip(const TRect& R) override {
    Calls.push_back("clip " + Pos(R.Left, R.Top) + " " + Pos(R.Right, R.Bottom));
  }
  void ResetClip() override { Calls.push_back("reset"); }
  void CreateCanvas() override {}
  std::vector<std::string> Calls;

 private:
  static std::string Pos(int32_t X, int32_t Y) {
    return std::to_string(X) + "," + std::to_string(Y);
  }
  static std::string Color(const TkvRGBColor& C) {
    return std::to_string(C.Red) + "/" + std::to_string(C.Green) + "/" + std::to_string(C.Blue);
  }
  std::string State() const {
    std::string S;
    if (FPen)
      S += " pen " + Color(FPen->Color) + " " + std::to_string(FPen->Width) + " " +
           std::to_string(FPen->Style);
    if (FBrush) S += " brush " + Color(FBrush->Color) + " " + std::to_string(FBrush->Style);
    if (FFont)
      S += " font " + FFont->Name + " " + std::to_string(FFont->Size) + " " +
           std::to_string(FFont->Style.Bits()) + " " + std::to_string(FFont->CharacterSet);
    return S;
  }
};

const std::u16string kText =
    u"The quick brown fox jumps over the lazy dog while the farmer watches from the porch, and "
    u"the grocer packs five dozen liquor jugs for his patient assistant before noon.";

// Several pages of every kind of content the layout paints: a footer with PAGE and
// NUMPAGES, a page count in the body, numbered and justified paragraphs, tabs, capitals,
// superscript, a bold run, a table with a repeated header row that starts at a page top,
// a picture and a page break.
void BuildMixed(TWordModel& M) {
  M.PageOfPagesFooter();
  M.DecimalList(1);
  M.Para(TWordModel::MakePara({TWordModel::Run(u"This document has "),
                               TWordModel::Field(u"NUMPAGES"), TWordModel::Run(u" pages.")}));
  for (int32_t I = 0; I < 60; ++I) {
    M.Para(kText, [I](TkvParagraphProperties& P) {
      P.SpaceAfter = 8;
      if (I % 5 == 0) {
        P.NumberID = 1;
        P.NumberLevel = 0;
      }
      if (I % 3 == 0) P.SetHAlignment(haJustify);
    });
    if (I == 20) {
      TkvParagraph* Caps = TWordModel::MakePara(
          {TWordModel::Run(u"small caps\tafter a tab "),
           TWordModel::Run(u"super", TRunStyle{"Liberation Sans", 12, false, taSuperscript}),
           TWordModel::Run(u" bold", TRunStyle{"Liberation Serif", 14, true})});
      static_cast<TkvRun*>(Caps->GetItem(0))->RunProperties->Caps = true;
      M.Para(Caps);
    }
  }
  M.Para(u"before the table\f");
  TkvTable* T = M.Table(90, {200, 200, 224}, [](int32_t R, int32_t C) {
    return R == 0 ? u"Head" + std::u16string(1, u'A' + C)
                  : u"row " + std::u16string(1, u'0' + R % 10) + std::u16string(1, u'a' + C);
  });
  T->Rows[0]->TableRowProperties->IsHeader = true;
  for (int32_t I = 0; I < 20; ++I) M.Para(kText);
}

std::vector<std::vector<std::string>> HeldPages(int32_t& Count) {
  TWordModel M;
  BuildMixed(M);
  auto Pages = M.Layout();
  Count = static_cast<int32_t>(Pages.size());
  std::vector<std::vector<std::string>> R;
  for (auto& P : Pages) {
    TCallLog L;
    P->DrawItems(&L);
    R.push_back(L.Calls);
  }
  return R;
}

TEST(WordPageStore, PlaysWhatTheKeptPagesPaint) {
  int32_t HeldCount = 0;
  const auto Held = HeldPages(HeldCount);
  ASSERT_GE(HeldCount, 4);
  TWordModel M;
  BuildMixed(M);
  auto Store = M.LayoutIntoStore();
  ASSERT_EQ(Store->PageCount(), HeldCount);
  for (int32_t I = 0; I < Store->PageCount(); ++I) {
    TCallLog L;
    Store->DrawPage(I, &L);
    ASSERT_FALSE(L.Calls.empty()) << "page " << I + 1;
    EXPECT_EQ(L.Calls, Held[static_cast<size_t>(I)]) << "page " << I + 1;
    std::string All;
    for (const auto& C : L.Calls) All += C + "\n";
    // The count every page shows is the final one.
    EXPECT_NE(All.find("text " + std::to_string(HeldCount) + " "), std::string::npos)
        << "page " << I + 1;
    EXPECT_EQ(Store->Page(I).Width, 816);
    EXPECT_EQ(Store->Page(I).Height, 1056);
    EXPECT_FALSE(Store->Page(I).RawElements.empty()) << "page " << I + 1;
  }
  EXPECT_LT(Store->MemoryUsed(), size_t(Store->PageCount()) * 64 * 1024);
}

// The same model as a document that keeps every laid-out page to the end, as documents did
// before the store: the converter's PDF of it is the reference for the store's.
class THeldPage : public TkvBasePage {
 public:
  explicit THeldPage(TkvWordPage* APage) : FPage(APage) {}
  TkvPageSize GetPageSize() override { return FPage->GetPageSize(); }
  void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t, int32_t) override {
    DrawWordPage(*FPage, ACanvas, AWidth, AHeight);
  }
  const std::vector<TkvDocItem*>& GetPageElements() override { return FPage->PageRawElements(); }

 private:
  TkvWordPage* FPage;
};

class THeldDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvPage* GetPage(int32_t I) override {
    return I >= 1 && I <= GetPageCount() ? FWrapped[static_cast<size_t>(I - 1)].get() : nullptr;
  }
  int32_t GetPageCount() override { return static_cast<int32_t>(FPages.size()); }
  void LoadFromFile(const std::string&, const std::string&) override {
    BuildMixed(FModel);
    FPages = FModel.Layout();
    for (auto& P : FPages) FWrapped.push_back(std::make_unique<THeldPage>(P.get()));
    FIsLoaded = true;
  }
  void Assign(TkvBaseDocument&, const std::string&) override {}

 private:
  TWordModel FModel;
  std::vector<std::unique_ptr<TkvWordPage>> FPages;
  std::vector<std::unique_ptr<THeldPage>> FWrapped;
};

std::unique_ptr<TkvBaseDocument> CreateHeldDocument() { return std::make_unique<THeldDocument>(); }
const TkvDocumentClassInfo THeldDocument::ClassInfo = {
    "THeldDocument", {ecOpen}, &CreateHeldDocument};

TEST(WordPageStore, ConvertsToTheSamePdfTextAndPictures) {
  using namespace vellumo::testsupport;
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler missing";
  RegisterTestWordDocument();
  DocumentFramework().RegisterDocument(&THeldDocument::ClassInfo, ".wordheld", "Word test, held");
  TestModels()["mixed"] = BuildMixed;
  TTempDir Dir;
  WriteFileBytes(Dir / "in.wordtest", {'m', 'i', 'x', 'e', 'd'});
  WriteFileBytes(Dir / "in.wordheld", {'m'});
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "in.wordtest", ".pdf", Dir.Path(), "store", ""));
  ASSERT_TRUE(C.ConvertToFile(Dir / "in.wordheld", ".pdf", Dir.Path(), "held", ""));
  const auto Store = PageTexts(Dir / "store.pdf"), Held = PageTexts(Dir / "held.pdf");
  ASSERT_GE(Held.size(), 4u);
  EXPECT_EQ(Store, Held);
  const std::string Count = std::to_string(Held.size());
  EXPECT_NE(Store.front().find("Page 1 of " + Count), std::string::npos) << Store.front();
  EXPECT_NE(Store.front().find("This document has " + Count + " pages."), std::string::npos);
  const auto A = RenderPages(Dir / "store.pdf", Dir.Path(), 40),
             B = RenderPages(Dir / "held.pdf", Dir.Path(), 40);
  ASSERT_EQ(A.size(), B.size());
  for (size_t I = 0; I < A.size(); ++I) {
    EXPECT_FALSE(IsBlank(A[I])) << "page " << I + 1;
    EXPECT_EQ(DifferingFraction(B[I], A[I], 0, 0), 0.0) << "page " << I + 1;
  }
}

// The text of a paragraph as a reader gave it: runs' text items, tabs as '\t'.
std::u16string ModelText(TkvParagraph* P) {
  std::u16string S;
  for (TkvDocItem* C : P->Items())
    if (auto* R = dynamic_cast<TkvRun*>(C))
      for (TkvDocItem* I : R->Items()) {
        if (auto* T = dynamic_cast<TkvTextitem*>(I)) S += T->Text;
        if (auto* B = dynamic_cast<TkvBreak*>(I); B && B->BreakType == btTab) S += u'\t';
      }
  return S;
}

TEST(WordPageStore, RecordedParagraphsGetTheirRunsBackWhole) {
  TWordModel M;
  BuildMixed(M);
  std::vector<TkvParagraph*> Paras;
  std::vector<std::u16string> Before;
  for (TkvDocItem* I : M.Parser.Doc.Items)
    if (auto* P = dynamic_cast<TkvParagraph*>(I)) {
      Paras.push_back(P);
      Before.push_back(ModelText(P));
    }
  auto Store = M.LayoutIntoStore();
  ASSERT_GE(Store->PageCount(), 4);
  size_t Whole = 0;
  for (size_t I = 0; I < Paras.size(); ++I) {
    // Numbered paragraphs carry their number run in front: compare what follows it.
    const std::u16string After = ModelText(Paras[I]);
    ASSERT_GE(After.size(), Before[I].size()) << I;
    EXPECT_EQ(After.substr(After.size() - Before[I].size()), Before[I]) << I;
    size_t TextItems = 0;
    for (TkvDocItem* C : Paras[I]->Items())
      if (auto* R = dynamic_cast<TkvRun*>(C))
        for (TkvDocItem* T : R->Items()) TextItems += dynamic_cast<TkvTextitem*>(T) != nullptr;
    if (TextItems <= 4) ++Whole;
  }
  // All but the last page's paragraphs (still referred to by the engine) are whole again.
  EXPECT_GE(Whole, Paras.size() - 2);
}

// A row of exact height lower than a line of its text: the recorded page plays each
// cell's line between a clip of the cell's box (the cell's width, the row's height) and
// its reset.
TEST(WordPageStore, AnExactRowsOverfullCellsArePlayedUnderTheirClips) {
  TWordModel M;
  TkvTable* T = M.Table(1, {200, 200}, [](int32_t, int32_t C) {
    return C == 0 ? kText : std::u16string(u"second");
  }, false);
  T->Rows[0]->TableRowProperties->Height = 150;  // twips: 10 pixels
  T->Rows[0]->TableRowProperties->HeightSpacingRule = srExact;
  M.AddTable(T);
  auto Store = M.LayoutIntoStore();
  ASSERT_EQ(Store->PageCount(), 1);
  TCallLog L;
  Store->DrawPage(0, &L);
  std::vector<std::array<int, 4>> Clips;
  bool Open = false;
  int Texts = 0;
  for (const std::string& C : L.Calls) {
    if (C.rfind("clip ", 0) == 0) {
      EXPECT_FALSE(Open) << "clips of one row do not nest";
      std::array<int, 4> R{};
      ASSERT_EQ(std::sscanf(C.c_str(), "clip %d,%d %d,%d", &R[0], &R[1], &R[2], &R[3]), 4);
      Clips.push_back(R);
      Open = true;
    } else if (C == "reset") {
      EXPECT_TRUE(Open);
      Open = false;
    } else if (C.rfind("text ", 0) == 0) {
      ++Texts;
      EXPECT_TRUE(Open) << C << " is drawn outside its cell's clip";
    }
  }
  EXPECT_FALSE(Open);
  EXPECT_GE(Texts, 2);
  ASSERT_EQ(Clips.size(), 2u);
  for (const auto& R : Clips) {
    EXPECT_EQ(R[2] - R[0], 200);
    EXPECT_EQ(R[3] - R[1], 10);
    EXPECT_EQ(R[1], Clips[0][1]);
  }
  EXPECT_EQ(Clips[1][0] - Clips[0][0], 200);
}

// Breaking into words and merging back gives the runs' text as it was: spaces kept apart
// (aligned paragraphs) or on the words, tabs, decimal-tab pieces, capitals as typed.
TEST(WordPageStore, BreakingAndMergingBackKeepsTheText) {
  struct TCase {
    const char16_t* Text;
    TkvHAlignment Align;
    bool Caps;
    bool DecimalTab;
  };
  const TCase Cases[] = {
      {u"plain words with  two spaces ", haLeft, false, false},
      {u"justified words  kept apart", haJustify, false, false},
      {u"name\t12.50 and\t3.7", haLeft, false, true},
      {u"\tleading tab and centred", haCenter, false, false},
      {u"two\t\ttabs in a row", haLeft, false, false},
      {u"right aligned words", haRight, false, false},
      {u"Small Caps text", haLeft, true, false},
  };
  for (const TCase& C : Cases) {
    TWordModel M;
    TkvParagraph* P = M.Para(C.Text, [&](TkvParagraphProperties& Pp) {
      Pp.SetHAlignment(C.Align);
      if (C.DecimalTab) {
        auto T = std::make_unique<TkvTab>();
        T->Position = 300;
        T->TabStopValue = tsvDecimal;
        Pp.GetTabs().push_back(std::move(T));
      }
    });
    auto* Run = static_cast<TkvRun*>(P->GetItem(0));
    Run->RunProperties->Caps = C.Caps;
    if (C.Caps) Run->GetFinalRunProperties()->Caps = true;
    const std::u16string Before = ModelText(P);
    P->Tag = std::make_unique<TkvparagraphTag>(P);
    auto* Tag = static_cast<TkvparagraphTag*>(P->Tag.get());
    Tag->BreakTextRuns();
    TCallLog Canvas;
    Tag->Measure(TRect(0, 0, 600, 800), &Canvas);
    EXPECT_GT(Run->GetCount(), 2) << Narrow(C.Text);
    if (C.Caps) {
      EXPECT_EQ(ModelText(P).substr(0, 5), u"SMALL");
    }
    Tag->JoinTextRuns();
    EXPECT_EQ(ModelText(P), Before) << Narrow(C.Text);
    EXPECT_FALSE(Tag->ItemsBroken);
    for (TkvDocItem* I : Run->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(I)) {
        EXPECT_EQ(T->RunProperties, Run->GetFinalRunProperties()) << Narrow(C.Text);
        EXPECT_EQ(T->Tag, nullptr);
      }
    // Broken and measured again, the words are the same as the first time.
    Tag->BreakTextRuns();
    Tag->Measure(TRect(0, 0, 600, 800), &Canvas);
    EXPECT_GT(Run->GetCount(), 2) << Narrow(C.Text);
  }
}

}  // namespace

namespace {

// Each page lists the paragraphs that begin on it, and names the one it goes on with from
// the page before and where: a paragraph with a page break before it begins on the next
// page, not on the page before, where nothing of it is shown.
TEST(WordPageStore, ParagraphsAreListedOnThePageTheyBeginOn) {
  struct TPara {
    const char16_t* Text;
    bool BreakBefore;
  };
  struct TCase {
    const char* Name;
    std::vector<TPara> Paras;  // named A, B, C ... in order
    // Per page: the paragraphs listed on it, then "/" and the paragraph it goes on with and
    // the text position it goes on at ("" when it begins with its own).
    std::vector<std::string> Pages;
  } Cases[] = {
      {"page break before", {{u"one", false}, {u"two", true}, {u"three", false}}, {"A/", "BC/"}},
      {"page break before the first paragraph", {{u"one", true}, {u"two", false}}, {"AB/"}},
      {"two pages broken before",
       {{u"one", false}, {u"two", true}, {u"three", true}},
       {"A/", "B/", "C/"}},
      {"break at a paragraph's end", {{u"one\f", false}, {u"two", false}}, {"A/", "B/"}},
      {"break inside a paragraph", {{u"one", false}, {u"two\fthree", false}}, {"AB/", "/B4"}},
      {"break inside, then a break before",
       {{u"two\fthree", false}, {u"four", true}},
       {"A/", "/A4", "B/"}},
  };
  for (const TCase& C : Cases) {
    TWordModel M;
    std::vector<TkvParagraph*> Paras;
    for (const TPara& P : C.Paras)
      Paras.push_back(M.Para(P.Text, [&P](TkvParagraphProperties& Props) {
        Props.PageBreakBefore = P.BreakBefore;
      }));
    auto Name = [&](const TkvDocItem* I) {
      for (size_t K = 0; K < Paras.size(); ++K)
        if (Paras[K] == I) return std::string(1, char('A' + K));
      return std::string(I ? "?" : "");
    };
    auto Store = M.LayoutIntoStore();
    std::vector<std::string> Got;
    for (int32_t I = 0; I < Store->PageCount(); ++I) {
      const TkvStoredPage& P = Store->Page(I);
      std::string S;
      for (const TkvDocItem* R : P.RawElements) S += Name(R);
      S += "/" + Name(P.ContinuedParagraph);
      if (P.ContinuedParagraph) S += std::to_string(P.ContinuedAt);
      Got.push_back(S);
    }
    EXPECT_EQ(Got, C.Pages) << C.Name;
  }
}

}  // namespace

// Pictures in a footer with a PAGE field are drawn from the footer's copy made for each
// page, which goes with the page: the recording keeps the bytes it draws. 50 pictures on
// 500 pages are played back whole, and the store keeps each picture's bytes once.
TEST(WordPageStore, PicturesOfPerPageFooterCopiesOutliveTheirPages) {
  TWordModel M;
  std::vector<std::unique_ptr<TMemoryStream>> Streams;
  auto* Footer = new TkvParagraph();
  Footer->Add(TWordModel::Run(u"Page "));
  Footer->Add(TWordModel::Field(u"PAGE"));
  auto* Pictures = new TkvRun();
  for (int32_t I = 0; I < 50; ++I) {
    const std::string Bytes = "picture " + std::to_string(I) + std::string(4000, char('a' + I % 26));
    Streams.push_back(std::make_unique<TMemoryStream>(std::vector<uint8_t>(Bytes.begin(), Bytes.end())));
    auto* Image = new TkvWordImage(Streams.back().get());
    Image->IsInLine = true;
    Image->SetWidth(10);
    Image->SetHeight(10);
    Pictures->Add(Image);
  }
  Footer->Add(Pictures);
  M.AddTo(M.Section()->DefaultPageFooter.get(), Footer);
  for (int32_t I = 0; I < 500; ++I) M.Para(u"A page\f");
  auto Store = M.LayoutIntoStore();
  ASSERT_GE(Store->PageCount(), 500);
  class TPictureReader : public TCallLog {
   public:
    void DrawImage(TStream* S, const TRect&) override {
      std::string B(static_cast<size_t>(S ? S->GetSize() : 0), '\0');
      if (S) {
        S->SetPosition(0);
        S->Read(B.data(), S->GetSize());
      }
      Read.push_back(B.substr(0, B.find(' ', 8)));
    }
    std::vector<std::string> Read;
  };
  for (int32_t P : {0, 1, 250, Store->PageCount() - 1}) {
    TPictureReader R;
    Store->DrawPage(P, &R);
    ASSERT_EQ(R.Read.size(), 50u) << "page " << P + 1;
    for (int32_t I = 0; I < 50; ++I)
      EXPECT_EQ(R.Read[I].substr(0, 8 + std::to_string(I).size()), "picture " + std::to_string(I))
          << "page " << P + 1;
  }
  EXPECT_LT(Store->MemoryUsed(), size_t(Store->PageCount()) * 8 * 1024)
      << "the pictures' bytes are not kept per page";
}

namespace {

// One paragraph broken over many pages, in runs of their own and in one run, with a field
// and a bold run between the breaks and left and justified: each page names the paragraph
// it goes on with and the text position it goes on at, counted from the paragraph's start
// (each piece of text and each page break before it, the field's result counted as it
// stands, the justified words' kept spaces once).
TEST(WordPageStore, OneParagraphOverManyPagesGoesOnWhereEachPageEnds) {
  constexpr int32_t Pages = 200;
  // The text of page I and, for the case with many runs, the children of the paragraph.
  auto Piece = [](int32_t I) {
    const std::string S = "page " + std::to_string(I) + " of the one paragraph";
    return std::u16string(S.begin(), S.end());
  };
  struct TCase {
    const char* Name;
    bool OneRun;
    TkvHAlignment Align;
  } Cases[] = {{"a run per page", false, haLeft},
               {"one run", true, haLeft},
               {"a run per page, justified", false, haJustify}};
  for (const TCase& C : Cases) {
    TWordModel M;
    auto* P = new TkvParagraph();
    // Where each page after the first goes on: the positions of all that comes before.
    std::vector<size_t> Expect;
    size_t At = 0;
    std::u16string Whole;
    for (int32_t I = 0; I < Pages; ++I) {
      Whole += Piece(I);
      At += Piece(I).size();
      if (!C.OneRun) {
        P->Add(TWordModel::Run(Piece(I)));
        if (I % 7 == 3) {
          P->Add(TWordModel::Field(u"AUTHOR"));  // its result "0"
          P->Add(TWordModel::Run(u" bold", TRunStyle{"Liberation Sans", 12, true}));
          At += 1 + 5;
        }
      }
      if (I + 1 < Pages) {
        if (!C.OneRun) P->Add(TWordModel::Run(u"\f"));
        Whole += u'\f';
        Expect.push_back(++At);
      }
    }
    if (C.OneRun) P->Add(TWordModel::Run(Whole));
    P->ParagraphProperties->SetHAlignment(C.Align);
    M.Para(P);
    M.Para(u"after");
    auto Store = M.LayoutIntoStore();
    ASSERT_EQ(Store->PageCount(), Pages) << C.Name;
    std::vector<size_t> Got;
    for (int32_t I = 1; I < Store->PageCount(); ++I) {
      const TkvStoredPage& S = Store->Page(I);
      EXPECT_EQ(S.ContinuedParagraph, P) << C.Name << " page " << I;
      Got.push_back(S.ContinuedAt);
    }
    EXPECT_EQ(Got, Expect) << C.Name;
  }
}

}  // namespace

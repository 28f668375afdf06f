// Word models built in code for the layout tests (no reader exists yet): a parser over
// sections and body items, paragraph and table builders that resolve styles as a reader
// would, a recording canvas, and a framework document class (".wordtest") that lays a
// registered model out so that its pages reach the converter and the PDF writer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvmCanvas.h"
#include "convert/core/framework/kvmClasses.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/layout/kvWordLayoutManager.h"
#include "convert/core/layout/kvWordPageStore.h"
#include "convert/readers/common/kvmWordStorePage.h"

namespace vellumo::wordtest {

using namespace vellumo::kvconv;

// Draws nothing; records the texts, lines and rectangles a page paints.
class TRecordingCanvas : public TkvBaseCanvas {
 public:
  struct TText {
    std::u16string Text;
    int32_t Left, Top, Size;
    std::string Font;
  };
  explicit TRecordingCanvas(TkvBaseCanvas* AMeasure = nullptr) : FMeasure(AMeasure) {}
  TSize Measure(const std::u16string& S) override {
    if (FMeasure) {
      FMeasure->SetFont(FFont);
      return FMeasure->Measure(S);
    }
    return TSize(static_cast<int32_t>(S.size()) * 7, 16);
  }
  std::unique_ptr<TStream> GetImageStream(const std::vector<uint8_t>&) override { return nullptr; }
  void DrawString(const std::u16string& S, int32_t L, int32_t T, bool) override {
    Texts.push_back({S, L, T, FFont ? FFont->Size : 0, FFont ? FFont->Name : ""});
  }
  void DrawImage(TStream*, const TRect& R) override { Images.push_back(R); }
  void DrawLine(const TkvPoint& A, const TkvPoint& B) override {
    Lines.push_back(TRect(int32_t(A.X), int32_t(A.Y), int32_t(B.X), int32_t(B.Y)));
  }
  void DrawRect(const TRect& R, bool Fill, bool Stroke) override {
    if (Fill || Stroke) Rects.push_back(R);
  }
  void CreateCanvas() override {}
  std::vector<TText> Texts;
  std::vector<TRect> Lines, Rects, Images;

 private:
  TkvBaseCanvas* FMeasure;
};

inline std::string Narrow(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) R += C < 128 ? char(C) : '?';
  return R;
}

// What a page paints, by kind.
inline TRecordingCanvas Record(TkvWordPage& P) {
  TRecordingCanvas C;
  P.DrawItems(&C);
  return C;
}

// The page's text in painting order, words joined by nothing (each item carries its blank).
inline std::string PageText(TkvWordPage& P) {
  std::string S;
  for (const auto& T : Record(P).Texts) S += Narrow(T.Text);
  return S;
}

// The text lines of a page (those of its columns and headers and footers too), a line's
// text, and the item or line that shows a text.
inline void CollectLines(TkvDocItem* I, std::vector<TkvTextLine*>& Out) {
  if (auto* L = dynamic_cast<TkvTextLine*>(I)) {
    Out.push_back(L);
  } else if (auto* C = dynamic_cast<TkvColumn*>(I)) {
    for (TkvDocItem* K : C->Items()) CollectLines(K, Out);
  } else if (auto* H = dynamic_cast<TkvHeaderFooterElement*>(I)) {
    for (TkvDocItem* K : H->layoutedElements()) CollectLines(K, Out);
  }
}

inline std::vector<TkvTextLine*> Lines(TkvWordPage& P) {
  std::vector<TkvTextLine*> R;
  for (TkvDocItem* I : P.GetPageElements()) CollectLines(I, R);
  return R;
}

inline std::string LineText(TkvTextLine* L) {
  std::string S;
  for (TkvDocItem* I : L->Items())
    if (auto* T = dynamic_cast<TkvTextitem*>(I)) S += Narrow(T->Text);
  return S;
}

inline TkvTextitem* FindItem(TkvWordPage& P, const std::u16string& Text) {
  for (TkvTextLine* L : Lines(P))
    for (TkvDocItem* I : L->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(I); T && T->Text == Text) return T;
  return nullptr;
}

inline TkvTextLine* LineWith(TkvWordPage& P, const std::u16string& Text) {
  for (TkvTextLine* L : Lines(P))
    for (TkvDocItem* I : L->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(I); T && T->Text == Text) return L;
  return nullptr;
}

struct TRunStyle {
  std::string Font = "Liberation Sans";
  int32_t Size = 12;
  bool Bold = false;
  TkvTextAlignment Align = taBaseline;
};

class TTestDocParser : public TkvMainDocumentParser {
 public:
  std::vector<TkvDocItem*> GetEnumerator() override { return Items; }
  std::unique_ptr<std::vector<TkvDocItem*>> Paragraphs() override { return nullptr; }
  std::unique_ptr<std::vector<TkvSection*>> Sections() override {
    auto R = std::make_unique<std::vector<TkvSection*>>();
    for (auto& S : OwnedSections) R->push_back(S.get());
    return R;
  }
  std::vector<std::unique_ptr<TkvSection>> OwnedSections;
  std::vector<TkvDocItem*> Items;  // handed to the sections by the layout
};

class TTestParser : public TkvWordParser {
 public:
  explicit TTestParser(TkvDocumentMediator* M) : TkvWordParser(M) {}
  TkvMainDocumentParser* GetDocumentParser() override { return &Doc; }
  TTestDocParser Doc;
};

// A model under construction; Layout cuts it into pages (once).
class TWordModel {
 public:
  TWordModel() : Mediator(nullptr), Parser(&Mediator) { NewSection(); }
  ~TWordModel() {
    // Items never handed to a section (no layout ran) are freed here.
    if (!LaidOut)
      for (TkvDocItem* I : Parser.Doc.Items) delete I;
  }

  TkvSection* NewSection(TkvSectionType Type = stNextPage) {
    Parser.Doc.OwnedSections.push_back(std::make_unique<TkvSection>());
    TkvSection* S = Parser.Doc.OwnedSections.back().get();
    S->SectionType = Type;
    return S;
  }
  TkvSection* Section(size_t I = 0) { return Parser.Doc.OwnedSections[I].get(); }
  // Closes the section of the last paragraph and starts another of that type.
  TkvSection* BreakSection(TkvSectionType Type) {
    for (auto It = Parser.Doc.Items.rbegin(); It != Parser.Doc.Items.rend(); ++It)
      if (auto* P = dynamic_cast<TkvParagraph*>(*It)) {
        P->ContainsSection = true;
        break;
      }
    return NewSection(Type);
  }

  static TkvRun* Run(const std::u16string& Text, const TRunStyle& St = {}) {
    auto* R = new TkvRun();
    R->RunProperties->SetFontName(St.Font);
    R->RunProperties->FontSize = St.Size;
    R->RunProperties->SetExplicitly(esvFontSize);
    R->RunProperties->TextAlignment = St.Align;
    if (St.Bold) {
      R->RunProperties->FontStyle.Include(kvconv::fsBold);
      R->RunProperties->SetExplicitly(esvBold);
    }
    // Tabs in the text become tab breaks, as readers give them.
    std::u16string Cur;
    for (char16_t C : Text) {
      if (C == u'\t' || C == u'\n' || C == u'\f') {
        if (!Cur.empty()) R->Add(new TkvTextitem(Cur, nullptr));
        Cur.clear();
        R->Add(new TkvBreak(C == u'\t' ? btTab : C == u'\n' ? btLine : btPage));
      } else {
        Cur += C;
      }
    }
    if (!Cur.empty()) R->Add(new TkvTextitem(Cur, nullptr));
    return R;
  }
  static TkvField* Field(const std::u16string& Code, const TRunStyle& St = {}) {
    auto FC = std::make_unique<TkvFieldCode>();
    FC->SetCode(Code);
    return TkvWordHelperFunctions::GetField(nullptr, std::move(FC), {Run(u"0", St)}, false)
        .release();
  }
  static TkvParagraph* MakePara(std::initializer_list<TkvDocItem*> Children,
                                const std::function<void(TkvParagraphProperties&)>& Props = {}) {
    auto* P = new TkvParagraph();
    for (TkvDocItem* C : Children) P->Add(C);
    if (Props) Props(*P->ParagraphProperties);
    return P;
  }
  static TkvParagraph* MakePara(const std::u16string& Text,
                                const std::function<void(TkvParagraphProperties&)>& Props = {},
                                const TRunStyle& St = {}) {
    return MakePara({Run(Text, St)}, Props);
  }
  // Appends a body paragraph (resolved in document order).
  TkvParagraph* Para(TkvParagraph* P) {
    Mediator.WordStyles->Updater().ApplyStyleHierarchy(P, &Mediator);
    Parser.Doc.Items.push_back(P);
    return P;
  }
  TkvParagraph* Para(const std::u16string& Text,
                     const std::function<void(TkvParagraphProperties&)>& Props = {},
                     const TRunStyle& St = {}) {
    return Para(MakePara(Text, Props, St));
  }
  // A table of Rows x Widths.size() cells, each holding one paragraph Text(r, c).
  TkvTable* Table(int32_t Rows, const std::vector<int32_t>& Widths,
                  const std::function<std::u16string(int32_t, int32_t)>& Text, bool Append = true) {
    auto* T = new TkvTable();
    T->GridColumnWidths = Widths;
    auto* B = new TkvBorder(1);
    SharedBorders.emplace_back(B);
    for (TkvBorderType S : {TkvBorderType::Left, TkvBorderType::Top, TkvBorderType::Right,
                            TkvBorderType::Bottom, TkvBorderType::InsideH, TkvBorderType::InsideV})
      T->TableProperties->borders[S] = B;
    for (int32_t R = 0; R < Rows; ++R) {
      auto Row = std::make_unique<TkvTableRow>();
      for (size_t C = 0; C < Widths.size(); ++C) {
        auto Cell = std::make_unique<TkvTableCell>(Widths[C]);
        Cell->TableCellProperties = std::make_unique<TkvTableCellProperties>();
        Cell->InsertItem(MakePara(Text(R, static_cast<int32_t>(C))));
        Row->InsertCell(std::move(Cell));
      }
      T->InsertRow(std::move(Row));
    }
    if (Append) AddTable(T);
    return T;
  }
  // Resolves the table's paragraphs and appends it.
  TkvTable* AddTable(TkvTable* T) {
    ResolveTable(T);
    Parser.Doc.Items.push_back(T);
    return T;
  }
  void ResolveTable(TkvTable* T) {
    for (auto& Row : T->Rows)
      for (auto& Cell : Row->Cells)
        for (TkvDocItem* I : Cell->DocItems) {
          if (auto* P = dynamic_cast<TkvParagraph*>(I))
            Mediator.WordStyles->Updater().ApplyStyleHierarchy(P, &Mediator, T, Row.get(),
                                                               Cell.get());
          else if (auto* N = dynamic_cast<TkvTable*>(I))
            ResolveTable(N);
        }
  }
  // A header or footer paragraph.
  void AddTo(TkvHeaderFooterElement* E, TkvParagraph* P) {
    Mediator.WordStyles->Updater().ApplyStyleHierarchy(P, &Mediator);
    E->elements.push_back(P);
  }
  // The first section's footer "Page N of M" (PAGE and NUMPAGES fields).
  void PageOfPagesFooter() {
    AddTo(Section()->DefaultPageFooter.get(),
          MakePara({Run(u"Page "), Field(u"PAGE"), Run(u" of "), Field(u"NUMPAGES")}));
  }
  // A list of one level "%1." with a 48-pixel indent and the number hanging 24 pixels.
  void DecimalList(int32_t ListId) {
    auto List = std::make_unique<TkvNumber>(ListId);
    auto Level = std::make_unique<TkvNumberLevel>();
    Level->LevelText = u"%1.";
    Level->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
    Level->ParagraphProperties->LeftIndent = 48;
    Level->ParagraphProperties->Hanging = 24;
    List->AddNumberingLevel(0, std::move(Level));
    Mediator.ConcreteNumbers[ListId] = std::move(List);
  }

  std::vector<std::unique_ptr<TkvWordPage>> Layout(int32_t MaxPages = 100000) {
    StartLayout();
    std::vector<std::unique_ptr<TkvWordPage>> Pages;
    while (static_cast<int32_t>(Pages.size()) < MaxPages) {
      auto P = Engine->GetNextPage();
      if (!P) break;
      Pages.push_back(std::move(P));
    }
    return Pages;
  }
  // Lays the model out into a page store: pages recorded and freed as they are made.
  std::unique_ptr<TkvWordPageStore> LayoutIntoStore(int32_t MaxPages = 100000) {
    StartLayout();
    auto Store = std::make_unique<TkvWordPageStore>(Engine.get());
    Store->LayoutAll(MaxPages);
    return Store;
  }
  void StartLayout() {
    LaidOut = true;
    Engine = std::make_unique<TkvWordLayoutEngine>(&Parser);
  }

  TkvDocumentMediator Mediator;
  TTestParser Parser;
  std::unique_ptr<TkvWordLayoutEngine> Engine;
  std::vector<std::unique_ptr<TkvBorder>> SharedBorders;
  bool LaidOut = false;
};

// ---------------------------------------------------------------- a framework document

class TTestWordDocument;

// A page of the store, as the Word readers' pages are: drawn straight into the PDF writer's
// items, its recording let go after its last drawing, played as a picture elsewhere.
class TTestWordPage : public TkvmWordStorePage {
 public:
  using TkvmWordStorePage::TkvmWordStorePage;
};

// Models by name: LoadFromFile reads the name from the file and builds that model.
inline std::map<std::string, std::function<void(TWordModel&)>>& TestModels() {
  static std::map<std::string, std::function<void(TWordModel&)>> M;
  return M;
}

class TTestWordDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvPage* GetPage(int32_t Index) override {
    return Index >= 1 && Index <= GetPageCount() ? FWrapped[Index - 1].get() : nullptr;
  }
  int32_t GetPageCount() override { return FStore ? FStore->PageCount() : 0; }
  void LoadFromFile(const std::string& FileName, const std::string&) override {
    TMemoryStream S;
    S.LoadFromFile(FileName);
    std::string Name(static_cast<size_t>(S.GetSize()), '\0');
    S.SetPosition(0);
    S.Read(Name.data(), S.GetSize());
    while (!Name.empty() && (Name.back() == '\n' || Name.back() == '\r')) Name.pop_back();
    auto It = TestModels().find(Name);
    if (It == TestModels().end()) throw ExkvException("no test model " + Name);
    It->second(FModel);
    FStore = FModel.LayoutIntoStore();
    for (int32_t I = 0; I < FStore->PageCount(); ++I)
      FWrapped.push_back(std::make_unique<TTestWordPage>(FStore.get(), I, &FPictures));
    FIsLoaded = true;
  }
  void Assign(TkvBaseDocument&, const std::string&) override {}

 private:
  TWordModel FModel;
  std::unique_ptr<TkvWordPageStore> FStore;
  TkvDecodedPictures FPictures;  // the pages' raster pictures, each decoded once
  std::vector<std::unique_ptr<TTestWordPage>> FWrapped;
};

inline std::unique_ptr<TkvBaseDocument> CreateTestWordDocument() {
  return std::make_unique<TTestWordDocument>();
}
inline const TkvDocumentClassInfo TTestWordDocument::ClassInfo = {
    "TTestWordDocument", {ecOpen}, &CreateTestWordDocument};

inline void RegisterTestWordDocument() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  RegisterFrameworkDocuments();
  DocumentFramework().RegisterDocument(&TTestWordDocument::ClassInfo, ".wordtest", "Word test");
}

}  // namespace vellumo::wordtest

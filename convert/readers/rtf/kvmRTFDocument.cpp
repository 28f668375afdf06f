#include "convert/readers/rtf/kvmRTFDocument.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "convert/analysis/rtf/kvmRTFPicture.h"
#include "convert/core/framework/kvImageHandler.h"
#include "convert/core/framework/kvUtils.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "platform/codecs/PngImage.h"
#include "platform/rtl/ReaderNotes.h"

namespace vellumo::kvconv {

namespace {

std::unique_ptr<TkvBaseDocument> CreateRTFDocument() { return std::make_unique<TkvmRTFDocument>(); }

}  // namespace

// Word-model pages become the analysis writer's sections, paragraphs and tables: the
// writer takes page sizes, spacing before and after and tab positions in points, indents in
// 96-dpi pixels (the model's unit) and line spacing as written in the file.
class TWordPageCopier {
 public:
  explicit TWordPageCopier(TkvFormatter& AFormatter) : F(AFormatter) {}

  // The paragraphs and tables begun on one laid-out page: each page starts a section of its
  // own (with its Word section's page set-up), and a change of Word section inside the
  // page starts another, so that the written file keeps the pages' sections. A paragraph
  // begun on the page goes whole, its part on the next pages included, unless AStopBefore
  // is given. With AContinued, the page is the first one copied of its run of pages: what
  // it goes on with from the page before comes first (the rest of a paragraph, the
  // remaining rows of a table), so that nothing on the page is lost. AStopBefore is the
  // page after the last one copied of the run: when the page's last item runs on to it,
  // the item ends where that page goes on with it, so that nothing of a page left out is
  // written.
  //
  // The page's first section carries the header and footer the page shows: the first-page
  // ones on the first page of a section with a title page, the even-page ones on an even
  // page (APageNumber) of a section with even and odd headers, the default ones otherwise.
  // APrevious is the page before in the document, which tells whether the page is the first
  // of its section (without it, only page 1 is). APageCount is the source document's number
  // of pages, the result written for a page count.
  //
  // ASectionPages is the number of pages of the page's section, the result written for a
  // section page count. ANext is the page after in the document: a paragraph that begins
  // with a page break and of which the page shows only that break goes to the next page,
  // where it starts the page (and the page's section) without the break.
  void CopyPage(const TkvStoredPage& APage, bool AContinued,
                const TkvStoredPage* AStopBefore = nullptr,
                const TkvStoredPage* APrevious = nullptr, int32_t APageNumber = 1,
                int32_t APageCount = 1, int32_t ASectionPages = 1,
                const TkvStoredPage* ANext = nullptr) {
    const TkvSection* Last = nullptr;
    TkvFormatterSection* Section = nullptr;
    FHeaderFooterDone = false;
    FFirstOfSection =
        APrevious ? SectionAtEnd(*APrevious) != SectionAtStart(APage) : APageNumber <= 1;
    FPageNumber = APageNumber;
    FPageCount = std::max(APageCount, APageNumber);
    FSectionPages = std::max(ASectionPages, 1);
    TkvDocItem* LastItem = !APage.RawElements.empty() ? APage.RawElements.back()
                           : !AContinued              ? nullptr
                           : APage.ContinuedParagraph ? static_cast<TkvDocItem*>(APage.ContinuedParagraph)
                                                      : APage.ContinuedTable;
    auto Add = [&](TkvDocItem* It, size_t ASkip, int32_t AFromRow) {
      size_t UpTo = kWhole;
      int32_t ToRow = INT32_MAX;
      if (AStopBefore && It == LastItem) {
        if (AStopBefore->ContinuedParagraph && It == AStopBefore->ContinuedParagraph)
          UpTo = AStopBefore->ContinuedAt;
        else if (AStopBefore->ContinuedTable && It == AStopBefore->ContinuedTable)
          ToRow = AStopBefore->ContinuedRow;
      }
      auto* P = dynamic_cast<TkvParagraph*>(It);
      auto* T = dynamic_cast<TkvTable*>(It);
      if (!P && !T) return;
      // The paragraph that ends a section still belongs to it.
      const TkvSection* S = !P ? nullptr : P->ContainsSection && Last ? Last : SectionOf(*P);
      if (!Section || (S && S != Last)) {
        Section = NewSection(S ? S : Last);
        if (S) Last = S;
      }
      if (P)
        Section->DocItems.push_back(Paragraph(*P, ASkip, UpTo));
      else if (TkvFormatterTable* FT = Table(*T, 0, AFromRow, ToRow))
        Section->DocItems.push_back(FT);
    };
    if ((AContinued || BreakMovesOn(APage)) && APage.ContinuedParagraph)
      Add(APage.ContinuedParagraph, APage.ContinuedAt, 0);
    else if (AContinued && APage.ContinuedTable)
      Add(APage.ContinuedTable, 0, APage.ContinuedRow);
    for (TkvDocItem* It : APage.RawElements)
      if (!(ANext && It == ANext->ContinuedParagraph && BreakMovesOn(*ANext))) Add(It, 0, 0);
  }

  // The Word section the page begins in (null when it shows no paragraph).
  static const TkvSection* StartSection(const TkvStoredPage& APage) { return SectionAtStart(APage); }

  // The page goes on with a paragraph of which the page before showed only the page break
  // it begins with.
  static bool BreakMovesOn(const TkvStoredPage& APage) {
    const TkvParagraph* P = APage.ContinuedParagraph;
    if (!P || APage.ContinuedAt != 1) return false;
    // The paragraph's first text position: the first item (in runs and fields) that has any.
    std::vector<std::pair<const TkvDocItem*, int>> Stack;
    for (auto It = P->Items().rbegin(); It != P->Items().rend(); ++It) Stack.push_back({*It, 0});
    while (!Stack.empty()) {
      const auto [I, Depth] = Stack.back();
      Stack.pop_back();
      if (!I || TextPositions(I) == 0) continue;
      if (auto* B = dynamic_cast<const TkvBreak*>(I)) return B->BreakType == btPage;
      if (dynamic_cast<const TkvTextitem*>(I) || dynamic_cast<const TkvTextBox*>(I)) return false;
      std::vector<TkvDocItem*> Kids;
      if (auto* F = dynamic_cast<const TkvField*>(I))
        for (TkvRun* R : F->Result()) Kids.push_back(R);
      else if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
        Kids = C->Items();
      else
        return false;
      if (Depth >= kMaxDepth) return false;
      for (auto It = Kids.rbegin(); It != Kids.rend(); ++It) Stack.push_back({*It, Depth + 1});
    }
    return false;
  }

 private:
  static constexpr double kPt = 72.0 / 96.0;  // points per pixel
  static constexpr int kMaxDepth = 32;        // tables in cells
  static constexpr size_t kWhole = SIZE_MAX;  // no end before the paragraph's own

  TkvFormatterSection* NewSection(const TkvSection* S) {
    auto* R = F.ResultPool().Make<TkvWordFormatterSection>();
    const TkvSection Default;
    const TkvSection& W = S ? *S : Default;
    if (!FHeaderFooterDone) {
      FHeaderFooterDone = true;
      HeaderAndFooter(*R, W);
    }
    R->PageWidth = W.PageWidth * kPt;
    R->PageHeight = W.PageHeight * kPt;
    R->SectionType = W.SectionType;
    R->EqualWidthColumns = W.EqualWidthColumns;
    if (W.Columns.size() > 1)
      for (const auto& C : W.Columns) {
        auto* Col = F.ResultPool().Make<TkvFormatterWordColumns>();
        Col->Width = C->Width * kPt;
        Col->space = C->space * kPt;
        R->Columns.push_back(Col);
      }
    F.FormattedData().Collection.push_back(R);
    return R;
  }

  // The Word section of a paragraph: the one it was given, else the one the layout laid it
  // out in (its parent; for the paragraph that ends a section, the layout's parent is the
  // section that follows).
  static const TkvSection* SectionOf(const TkvParagraph& P) {
    if (const TkvSection* S = P.GetSection()) return S;
    return dynamic_cast<const TkvSection*>(P.Parent);
  }

  // The Word section of the paragraph the page begins with (what it goes on with
  // included), or of the last one it shows; null when it shows no paragraph.
  static const TkvSection* SectionAtStart(const TkvStoredPage& APage) {
    if (APage.ContinuedParagraph) return SectionOf(*APage.ContinuedParagraph);
    for (TkvDocItem* It : APage.RawElements)
      if (auto* P = dynamic_cast<TkvParagraph*>(It)) return SectionOf(*P);
    return nullptr;
  }
  // The section the page ends in; null when it ends one (or shows no paragraph).
  static const TkvSection* SectionAtEnd(const TkvStoredPage& APage) {
    for (auto It = APage.RawElements.rbegin(); It != APage.RawElements.rend(); ++It)
      if (auto* P = dynamic_cast<TkvParagraph*>(*It))
        return P->ContainsSection ? nullptr : SectionOf(*P);
    return APage.ContinuedParagraph ? SectionOf(*APage.ContinuedParagraph) : nullptr;
  }

  // The header and footer of section S that the page shows, copied into R.
  void HeaderAndFooter(TkvWordFormatterSection& R, const TkvSection& S) {
    const TkvHeaderFooterElement* H = S.DefaultPageHeader.get();
    const TkvHeaderFooterElement* Ft = S.DefaultPageFooter.get();
    if (S.IsTitlePage && FFirstOfSection) {
      H = S.FirstPageHeader.get();
      Ft = S.FirstPageFooter.get();
    } else if (S.IsEvenOddHeaders && FPageNumber % 2 == 0) {
      H = S.EvenPageHeader.get();
      Ft = S.EvenPageFooter.get();
    }
    FInHeader = true;
    if (H) BodyItems(H->elements, R.HeaderItems);
    if (Ft) BodyItems(Ft->elements, R.FooterItems);
    FInHeader = false;
  }

  // Paragraphs and tables of a header, a footer or a text box, whole.
  void BodyItems(const std::vector<TkvDocItem*>& AItems, TkvItemRefs& ADest) {
    for (TkvDocItem* It : AItems) {
      if (auto* P = dynamic_cast<TkvParagraph*>(It))
        ADest.push_back(NestedParagraph(*P));
      else if (auto* T = dynamic_cast<TkvTable*>(It))
        if (TkvFormatterTable* FT = Table(*T, 0)) ADest.push_back(FT);
    }
  }

  // A whole paragraph copied while another one is being copied: the state of the one
  // outside (its tab stops, what is left of it) waits meanwhile.
  TkvFormatterParagraph* NestedParagraph(const TkvParagraph& P) {
    // Text boxes and tables in paragraphs of text boxes: the nesting is capped.
    if (FNesting >= kMaxDepth) {
      NestingCut();
      return F.ResultPool().Make<TkvFormatterParagraph>();
    }
    ++FNesting;
    std::vector<TkvFormatterTab*> Saved = std::move(FParaTabs);
    const size_t SavedUsed = FTabsUsed, SavedSkip = FSkip, SavedLeft = FLeft;
    FParaTabs.clear();
    TkvFormatterParagraph* R = Paragraph(P);
    FParaTabs = std::move(Saved);
    FTabsUsed = SavedUsed;
    FSkip = SavedSkip;
    FLeft = SavedLeft;
    --FNesting;
    return R;
  }

  // A whole table copied while a paragraph is being copied (a table of a text box), the
  // paragraph's state kept as NestedParagraph keeps it.
  TkvFormatterTable* NestedTable(const TkvTable& T, int ADepth) {
    std::vector<TkvFormatterTab*> Saved = std::move(FParaTabs);
    const size_t SavedUsed = FTabsUsed, SavedSkip = FSkip, SavedLeft = FLeft;
    FParaTabs.clear();
    FSkip = 0;
    FLeft = kWhole;
    TkvFormatterTable* R = Table(T, ADepth);
    FParaTabs = std::move(Saved);
    FTabsUsed = SavedUsed;
    FSkip = SavedSkip;
    FLeft = SavedLeft;
    return R;
  }

  // A text box: its paragraphs and tables in a frame at the place the layout gave it on
  // the page.
  void TextBox(TkvFormatterParagraph& R, const TkvTextBox& B, int ADepth) {
    if (ADepth > kMaxDepth) return NestingCut();
    auto* E = F.ResultPool().Make<TkvWordTextBoxElement>();
    E->Rect = TkVRectF(B.GetX() * kPt, B.GetY() * kPt, std::max(B.GetWidth(), 0) * kPt,
                       std::max(B.GetHeight(), 0) * kPt);
    E->InHeader = FInHeader;
    if (B.ShapeProperties && B.ShapeProperties->LineProperties &&
        B.ShapeProperties->LineProperties->Width > 0) {
      E->HasLine = true;
      E->LineColor = B.ShapeProperties->LineProperties->SolidFill;
    }
    for (TkvDocItem* It : B.Items()) {
      if (auto* P = dynamic_cast<TkvParagraph*>(It))
        E->Paragraphs.push_back(NestedParagraph(*P));
      else if (auto* T = dynamic_cast<TkvTable*>(It))
        if (TkvFormatterTable* FT = NestedTable(*T, ADepth)) E->Paragraphs.push_back(FT);
    }
    R.DocItems.push_back(E);
  }

  static int32_t Set0(int32_t V) { return V == kUnset ? 0 : V; }

  static bool IsPageCount(const TkvField& AField) {
    return dynamic_cast<const TkvNumPages*>(&AField) ||
           (AField.FieldCode && AField.FieldCode->FieldInstruction == fiNumPages);
  }
  // A count of the pages of the section: a field whose instruction is SECTIONPAGES.
  static bool IsSectionPageCount(const TkvField& AField) {
    if (!AField.FieldCode) return false;
    const std::u16string Code = Trimmed(AField.FieldCode->GetCode());
    static const std::u16string kName = u"SECTIONPAGES";
    if (Code.size() < kName.size()) return false;
    for (size_t I = 0; I < kName.size(); ++I)
      if (std::toupper(static_cast<unsigned char>(Code[I] < 128 ? Code[I] : 0)) != kName[I])
        return false;
    return Code.size() == kName.size() || Code[kName.size()] == u' ' || Code[kName.size()] == u'\\';
  }
  // The field when the item is a page number or a page count, else null.
  static TkvField* PageNumberField(TkvDocItem* C) {
    auto* F = dynamic_cast<TkvField*>(C);
    if (!F) return nullptr;
    if (dynamic_cast<TkvPageField*>(F) || IsPageCount(*F) || IsSectionPageCount(*F)) return F;
    return nullptr;
  }

  static std::u16string Trimmed(const std::u16string& A) {
    const size_t B = A.find_first_not_of(u" \t\r\n");
    if (B == std::u16string::npos) return std::u16string();
    return A.substr(B, A.find_last_not_of(u" \t\r\n") - B + 1);
  }

  // The paragraph from text position ASkip on (TextPositions) up to text position AUpTo:
  // its first ASkip characters and items, and those from AUpTo on, are left out.
  TkvFormatterParagraph* Paragraph(const TkvParagraph& P, size_t ASkip = 0,
                                   size_t AUpTo = kWhole) {
    auto* R = F.ResultPool().Make<TkvFormatterParagraph>();
    const TkvParagraphProperties* PP = P.GetFinalParagraphProperties();
    if (!PP) PP = P.ParagraphProperties.get();
    if (PP) {
      R->SpaceBefore = Set0(PP->SpaceBefore) * kPt;
      R->SpaceAfter = Set0(PP->SpaceAfter) * kPt;
      R->LeftIndent = Set0(PP->LeftIndent);
      R->RightIndent = Set0(PP->RightIndent);
      // A hanging indent is a first line to the left of the others.
      R->FirstLineIndent =
          PP->Hanging != kUnset && PP->Hanging > 0 ? -PP->Hanging : Set0(PP->FirstLineIndent);
      if (PP->LineSpacing != kUnset && PP->LineSpacing > 0) {
        R->LineSpacing = PP->LineSpacing;
        R->LineSpacingRule = PP->LineSpacingRule == srExact     ? lsExact
                             : PP->LineSpacingRule == srAtleast ? lsAtLeast
                                                                : lsMultiple;
      }
      R->HAlignment = PP->GetHAlignment();
      if (PP->HasTabs())
        for (const auto& Tab : const_cast<TkvParagraphProperties*>(PP)->GetTabs()) {
          auto* FT = F.ResultPool().Make<TkvFormatterTab>();
          FT->Position = Tab->Position * kPt;
          FParaTabs.push_back(FT);
        }
    } else {
      R->SpaceAfter = 0;
    }
    // One writer tab per tab character, in order: the k-th takes the paragraph's k-th stop;
    // one without a stop of its own takes the writer's smallest position (the reader then
    // goes to its next default stop).
    FTabsUsed = 0;
    FSkip = ASkip;
    FLeft = AUpTo == kWhole ? kWhole : AUpTo > ASkip ? AUpTo - ASkip : 0;
    if (ASkip > 0) {
      // The paragraph goes on from the page before: its first line is no first line.
      R->FirstLineIndent = 0;
      R->SpaceBefore = 0;
    }
    for (TkvDocItem* C : P.Items()) Item(*R, C, nullptr, 0);
    FSkip = 0;
    FLeft = kWhole;
    FParaTabs.clear();
    return R;
  }

  // One child of a paragraph: runs (their text, tabs and line breaks), field results, and
  // the runs inside hyperlinks and similar containers.
  void Item(TkvFormatterParagraph& R, TkvDocItem* C, const TkvRunProperties* ARun, int ADepth) {
    if (!C) return;
    if (ADepth > kMaxDepth) return NestingCut();
    const size_t N = FSkip > 0 || FLeft != kWhole ? TextPositions(C) : 0;
    if (FSkip > 0 && N <= FSkip) {
      // Whole items before the place the paragraph goes on from are left out.
      FSkip -= N;
      return;
    }
    if (FLeft != kWhole) {
      // The paragraph ends early: the items that fit are copied whole, the one that does
      // not is cut inside, and those after it are left out.
      if (FLeft == 0) return;
      const size_t Shown = N - FSkip;
      if (Shown <= FLeft) {
        const size_t Left = FLeft - Shown;
        FLeft = kWhole;
        Item(R, C, ARun, ADepth);
        FLeft = Left;
        return;
      }
    }
    if (auto* Run = dynamic_cast<TkvRun*>(C)) {
      for (TkvDocItem* I : Run->Items()) Item(R, I, Run->GetFinalRunProperties(), ADepth + 1);
    } else if (auto* T = dynamic_cast<TkvTextitem*>(C)) {
      std::u16string Shown = T->ShownText();
      if (FSkip > 0) {
        Shown.erase(0, FSkip);  // the page before showed the text up to here
        FSkip = 0;
      }
      if (FLeft != kWhole) {
        Shown.resize(std::min(Shown.size(), FLeft));  // the next page shows the rest
        FLeft = 0;
      }
      if (Shown.empty()) return;
      const TkvRunProperties* RP = T->RunProperties ? T->RunProperties : ARun;
      if (RP && RP->Hidden) return;
      Text(R, Shown, RP, btNone);
    } else if (auto* Img = dynamic_cast<TkvDocImage*>(C)) {
      Picture(R, *Img);
    } else if (auto* B = dynamic_cast<TkvBreak*>(C)) {
      if (B->BreakType == btTab) {
        auto* Tab = F.ResultPool().Make<TkvFormatterTab>();
        Tab->Position = FTabsUsed < FParaTabs.size() ? FParaTabs[FTabsUsed]->Position : 0.06;
        ++FTabsUsed;
        R.Tabs.push_back(Tab);
        Text(R, u"", ARun, btTab);
      } else if (B->BreakType == btLine) {
        // The writer has no line break inside a paragraph: a blank keeps the words apart.
        Text(R, u" ", ARun, btNone);
      }
    } else if (auto* Box = dynamic_cast<TkvTextBox*>(C)) {
      TextBox(R, *Box, ADepth + 1);
    } else if (auto* PF = PageNumberField(C); PF && FSkip == 0 && FLeft == kWhole) {
      // A page number stays a field, its result the number of the page copied: the stored
      // result is one page's number, which every page would show. A page count stays a
      // field too, its result the source document's page count, the count the page numbers
      // are taken from (a saved range keeps the source's numbering).
      const bool Count = IsPageCount(*PF), SectionCount = !Count && IsSectionPageCount(*PF);
      const TkvRunProperties* RP = ARun;
      for (TkvRun* Run : PF->Result())
        if (Run && Run->GetFinalRunProperties()) {
          RP = Run->GetFinalRunProperties();
          break;
        }
      if (RP && RP->Hidden) return;
      std::u16string Code = PF->FieldCode ? Trimmed(PF->FieldCode->GetCode()) : u"";
      if (Code.empty()) Code = Count ? u"NUMPAGES" : u"PAGE";
      const std::string N =
          std::to_string(Count ? FPageCount : SectionCount ? FSectionPages : FPageNumber);
      Text(R, std::u16string(N.begin(), N.end()), RP, btNone, &Code);
    } else if (auto* Fld = dynamic_cast<TkvField*>(C)) {
      for (TkvRun* Run : Fld->Result()) Item(R, Run, ARun, ADepth + 1);
    } else if (auto* Comp = dynamic_cast<TkvCompositeDocItem*>(C)) {
      for (TkvDocItem* I : Comp->Items()) Item(R, I, ARun, ADepth + 1);
    }
  }

  // With AInstruction, the text is the result of a field with that instruction.
  void Text(TkvFormatterParagraph& R, const std::u16string& AText, const TkvRunProperties* RP,
            TkvBreakType ABreak, const std::u16string* AInstruction = nullptr) {
    std::unique_ptr<TkvTextElement> E;
    if (AInstruction) {
      auto Fld = std::make_unique<TkvWordFieldElement>();
      Fld->Instruction = *AInstruction;
      E = std::move(Fld);
    } else {
      E = std::make_unique<TkvTextElement>();
    }
    E->Text = AText;
    E->TextBreak = ABreak;
    auto Font = std::make_unique<TkvFont>();
    if (RP) {
      if (const TkvFont* G = RP->GetFont()) Font->Assign(*G);
      if (!RP->GetFontName().empty()) Font->Name = RP->GetFontName();
      if (RP->FontSize != kUnset && RP->FontSize > 0) Font->Size = RP->FontSize;
      Font->Style = RP->FontStyle;
      if (RP->Brush) E->Color = RP->Brush->Color;
      E->TextAlignment = RP->TextAlignment;
    } else {
      Font->Size = 11;
    }
    if (Font->Name.empty()) Font->Name = "Arial";
    E->Font = std::move(Font);
    R.DocItems.push_back(E.get());
    F.Keep(std::move(E));
  }

  // A picture of the paragraph with a copy of its bytes: inline at its size, or floating
  // at the place the layout gave it on the page. A picture without bytes or size is left
  // out, and so is one the document only links to (the page does not draw it either).
  void Picture(TkvFormatterParagraph& R, TkvDocImage& AImage) {
    const int32_t W = AImage.GetWidth(), H = AImage.GetHeight();
    if (W <= 0 || H <= 0) return;
    std::vector<uint8_t> Bytes;
    try {
      TStream* S = AImage.ImageStream();
      if (!S || S->GetSize() <= 0) return;
      const int64_t Pos = S->GetPosition();
      Bytes.resize(static_cast<size_t>(S->GetSize()));
      S->SetPosition(0);
      S->ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
      S->SetPosition(Pos);
    } catch (const std::exception&) {
      return;  // a picture that cannot be read: the text stays
    }
    auto E = std::make_unique<TkvWordPictureElement>(Bytes);
    TkvDrawingPlacement* Placed = dynamic_cast<TkvWordImage*>(&AImage);
    E->InLine = !Placed || Placed->IsInLine;
    const double X = E->InLine ? 0 : AImage.GetX(), Y = E->InLine ? 0 : AImage.GetY();
    E->BoundingRect = std::make_unique<TkVRectF>(X * kPt, Y * kPt, W * kPt, H * kPt);
    if (Placed && !E->InLine) {
      const TkvGraphicsWrap* Wr = Placed->Wrap.get();
      E->BehindText = Placed->BehindDoc || (Wr && Wr->BehindDoc);
      if (dynamic_cast<const TkvWrapTopAndBottom*>(Wr))
        E->Wrap = 1;
      else if (Wr && !E->BehindText)
        E->Wrap = 2;
    }
    R.DocItems.push_back(E.get());
    F.Keep(std::move(E));
  }

  // The table's rows from AFromRow on, before row AToRow.
  TkvFormatterTable* Table(const TkvTable& T, int ADepth, int32_t AFromRow = 0,
                           int32_t AToRow = INT32_MAX) {
    if (ADepth > kMaxDepth) {
      NestingCut();
      return nullptr;
    }
    auto* R = F.ResultPool().Make<TkvFormatterTable>();
    const size_t End = std::min(T.Rows.size(), static_cast<size_t>(std::max(AToRow, 0)));
    for (size_t I = static_cast<size_t>(std::max(AFromRow, 0)); I < End; ++I) {
      const auto& Row = T.Rows[I];
      if (!Row) continue;
      auto* FR = F.ResultPool().Make<TkvFormatterTableRow>();
      for (const auto& Cell : Row->Cells) {
        if (!Cell) continue;
        auto* FC = F.ResultPool().Make<TkvFormatterTableCell>();
        FC->Width = std::max(Cell->Width, 1) * kPt;
        for (TkvDocItem* It : Cell->DocItems) {
          if (auto* P = dynamic_cast<TkvParagraph*>(It)) {
            FC->DocItems.push_back(NestedParagraph(*P));
          } else if (auto* N = dynamic_cast<TkvTable*>(It)) {
            if (TkvFormatterTable* FN = Table(*N, ADepth + 1)) FC->DocItems.push_back(FN);
          }
        }
        FR->Cells.push_back(FC);
      }
      R->Rows.push_back(FR);
    }
    return R;
  }

  // Content nested past kMaxDepth is left out; the reader's notices hear of it once a page.
  void NestingCut() {
    if (FCutNoted) return;
    FCutNoted = true;
    ReaderNotice("Tables, text boxes and fields nested more than " + std::to_string(kMaxDepth) +
                 " deep are left out of the RTF document.");
  }

  TkvFormatter& F;
  bool FCutNoted = false;
  std::vector<TkvFormatterTab*> FParaTabs;
  size_t FTabsUsed = 0;
  size_t FSkip = 0;       // text positions of the paragraph still to leave out
  size_t FLeft = kWhole;  // text positions of the paragraph still to copy
  bool FHeaderFooterDone = false;  // the page's header and footer are copied
  bool FFirstOfSection = false;    // the page is the first of its section
  bool FInHeader = false;          // copying a header or footer
  int32_t FPageNumber = 1;
  int32_t FPageCount = 1;  // pages of the source document
  int32_t FSectionPages = 1;  // pages of the section of the page copied
  int FNesting = 0;  // paragraphs being copied inside the one being copied
};

// A picture page: one section of the page's size holding the picture over the whole page
// (JPEG data as the file holds it, any other picture as PNG).
void CopyImagePage(TkvFormatter& F, TkvImagePage& Page) {
  const TkvPageSize Size = Page.GetPageSize();  // pixels: the caller's unit
  const double W = Size.Width * 72 / 96, H = Size.Height * 72 / 96;
  TkvPagePicture Pic;
  Pic.Rect = TkVRectF(0, 0, W, H);
  if (!Page.JPEGData.empty()) {
    Pic.Jpeg = true;
    Pic.Data.assign(Page.JPEGData.begin(), Page.JPEGData.end());
  } else if (TBitmap* B = Page.Picture()) {
    TMemoryStream M;
    TPngImage::SaveBitmapToStream(*B, M);
    Pic.Data = M.DataString();
  } else {
    return;
  }
  std::vector<TkvPagePicture> Pictures;
  Pictures.push_back(std::move(Pic));
  F.AddPagePictures(F.FormattedData().Collection.size(), W, H, std::move(Pictures));
}

const TkvDocumentClassInfo TkvmRTFDocument::ClassInfo = {
    "TkvmRTFDocument", {ecOpen, ecSave}, &CreateRTFDocument};

TkvmRTFDocument::TkvmRTFDocument() : FHandler(std::make_unique<TkvRTFDocumentHandler>(this)) {}

TkvPage* TkvmRTFDocument::GetPage(int32_t Index) {
  return Index >= 1 && size_t(Index) <= FPages.size() ? FPages[size_t(Index - 1)].get() : nullptr;
}

void TkvmRTFDocument::Load(TStream& Stream) {
  // The leading bytes confirm the format before the reader runs.
  char Head[5] = {};
  Stream.Seek(0, soBeginning);
  if (Stream.Read(Head, 5) != 5 || std::memcmp(Head, "{\\rtf", 5) != 0)
    throw Exception(
        "The file is not a Rich Text Format document (.rtf): it does not begin with "
        "\"{\\rtf\"");
  Stream.Seek(0, soBeginning);
  FPages.clear();
  FHandler->LoadDocument(Stream);
  for (int32_t I = 0; I < FHandler->GetPageCount(); ++I)
    FPages.push_back(std::make_unique<TkvmRTFPage>(FHandler->PageStore(), I, &FHandler->Pictures()));
  FIsLoaded = true;
}

void TkvmRTFDocument::LoadFromFile(const std::string& FileName, const std::string&) {
  std::unique_ptr<TFileStream> F = OpenWordInputFile(FileName);
  Load(*F);
}

void TkvmRTFDocument::LoadFromStream(TStream* Stream, const std::string&, bool FreeStream) {
  std::unique_ptr<TStream> Owned(FreeStream ? Stream : nullptr);
  if (!Stream) throw Exception("The file is not a Rich Text Format document (.rtf): no data");
  Load(*Stream);
}

void TkvmRTFDocument::Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) {
  FLastWordPage = -1;
  FRange.clear();
  FRangeAt = 0;
  FSectionPages.clear();
  ParsePageRangeText(PageRange, SourceDocument.GetPageCount(), FRange);
  TkvRTFDocument::Assign(SourceDocument, PageRange);
  FRange.clear();
}

void TkvmRTFDocument::AssignPage(TkvBaseDocument& SourceDocument, int32_t N, TkvPage& Page) {
  if (auto* Image = dynamic_cast<TkvImagePage*>(&Page)) {
    CopyImagePage(Formatter(), *Image);
    return;
  }
  if (auto* Word = dynamic_cast<IkvWordStoredPage*>(&Page)) {
    // The page before, copied just now, holds whatever this page goes on with.
    // The first page after this run of copied pages: what it goes on with is left out.
    while (FRangeAt < FRange.size() && FRange[FRangeAt] != N) ++FRangeAt;
    int32_t RunEnd = N;
    for (size_t K = FRangeAt; K + 1 < FRange.size() && FRange[K + 1] == RunEnd + 1; ++K) ++RunEnd;
    const TkvStoredPage* StopBefore = nullptr;
    if (RunEnd < SourceDocument.GetPageCount())
      if (auto* After = dynamic_cast<IkvWordStoredPage*>(SourceDocument.GetPage(RunEnd + 1)))
        StopBefore = &After->StoredPage();
    const TkvStoredPage* Previous = nullptr;
    if (N > 1)
      if (auto* Before = dynamic_cast<IkvWordStoredPage*>(SourceDocument.GetPage(N - 1)))
        Previous = &Before->StoredPage();
    const TkvStoredPage* Next = nullptr;
    if (N < SourceDocument.GetPageCount())
      if (auto* After = dynamic_cast<IkvWordStoredPage*>(SourceDocument.GetPage(N + 1)))
        Next = &After->StoredPage();
    if (FSectionPages.empty()) {
      // Runs of pages that begin in the same section (a page that shows no paragraph stays
      // in the section of the page before).
      const int32_t Count = SourceDocument.GetPageCount();
      FSectionPages.assign(static_cast<size_t>(Count) + 1, 1);
      std::vector<const TkvSection*> Of(static_cast<size_t>(Count) + 1, nullptr);
      for (int32_t K = 1; K <= Count; ++K) {
        auto* W = dynamic_cast<IkvWordStoredPage*>(SourceDocument.GetPage(K));
        const TkvSection* S = W ? TWordPageCopier::StartSection(W->StoredPage()) : nullptr;
        Of[size_t(K)] = S ? S : Of[size_t(K) - 1];
      }
      for (int32_t K = 1; K <= Count;) {
        int32_t E = K;
        while (E < Count && Of[size_t(E) + 1] == Of[size_t(K)]) ++E;
        for (int32_t J = K; J <= E; ++J) FSectionPages[size_t(J)] = E - K + 1;
        K = E + 1;
      }
    }
    const int32_t SectionPages =
        N >= 1 && size_t(N) < FSectionPages.size() ? FSectionPages[size_t(N)] : 1;
    TWordPageCopier(Formatter())
        .CopyPage(Word->StoredPage(), N != FLastWordPage + 1, StopBefore, Previous, N,
                  SourceDocument.GetPageCount(), SectionPages, Next);
    FLastWordPage = N;
    return;
  }
  const std::vector<TkvDocItem*>& Items = Page.GetPageElements();
  if (Items.empty()) return;
  if (dynamic_cast<TkvParagraph*>(Items.front()) || dynamic_cast<TkvTable*>(Items.front())) {
    // Model items of a page that keeps no record of what it goes on with.
    TkvStoredPage Plain;
    Plain.RawElements = Items;
    TWordPageCopier(Formatter())
        .CopyPage(Plain, false, nullptr, nullptr, N, SourceDocument.GetPageCount());
    return;
  }
  // Pages of text positions: the page analysis rebuilds their flowing text.
  TkvRTFDocument::AssignPage(SourceDocument, N, Page);
}

void RegisterRTFReaderDocument(TkvStaveloFramework& R) {
  R.RegisterDocument(&TkvmRTFDocument::ClassInfo, ".rtf", "Rich Text Format");
}

}  // namespace vellumo::kvconv

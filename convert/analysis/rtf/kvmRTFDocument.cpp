#include "convert/analysis/rtf/kvmRTFDocument.h"

#include <cmath>
#include <cstdio>

#include "convert/analysis/kvmPDFContentExtractor.h"
#include "convert/analysis/rtf/kvmRTFPicture.h"
#include "convert/core/framework/kvUtils.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"

namespace vellumo::kvconv {

using namespace rtf;

namespace {

std::unique_ptr<TkvBaseDocument> CreateRTFDocument() { return std::make_unique<TkvRTFDocument>(); }

// A copy of a page's text element that the formatter may change and keep.
std::unique_ptr<TkvTextElement> CopyOf(const TkvTextElement& E) {
  auto C = std::make_unique<TkvTextElement>();
  C->Text = E.Text;
  if (E.Font) C->Font = std::make_unique<TkvFont>(*E.Font);
  if (E.BoundingRect) C->BoundingRect = std::make_unique<TkVRectF>(*E.BoundingRect);
  C->CharBoundingRect = E.CharBoundingRect;
  C->TextAlignment = E.TextAlignment;
  C->TextBreak = E.TextBreak;
  C->Color = E.Color;
  return C;
}

// A page's data for the formatter: its size in points (the page gives pixels) and margins
// of 72 points.
void SetUpPageData(TkvPage& Page, TkvPageData& Data) {
  const TkvPageSize Size = Page.GetPageSize();
  Data.PageHeight = Size.Height * 72 / 96;
  Data.PageWidth = Size.Width * 72 / 96;
  Data.PageMargin.Left = Data.PageMargin.Top = Data.PageMargin.Right = Data.PageMargin.Bottom = 72;
}

class TConverter {
 public:
  TConverter(TkvRTFHeader& AHeader, std::vector<std::string>& AProblems)
      : Header(AHeader), Problems(AProblems) {}

  std::unique_ptr<TkvRTFParagraph> Paragraph(const TkvFormatterParagraph& P, bool InTable) {
    auto R = std::make_unique<TkvRTFParagraph>(InTable);
    TkvTextFormatting& S = R->Settings;
    S.BeforeSpace = P.SpaceBefore * 20;
    S.AfterSpace = P.SpaceAfter * 20;
    S.LeftIndent = P.LeftIndent * 15;
    S.RightIndent = P.RightIndent * 15;
    S.FirstLineIndent = P.FirstLineIndent * 15;
    S.LineSpacing = P.LineSpacing;
    S.LineSpacingOption = static_cast<TkvRTFLineSpacing>(P.LineSpacingRule);
    S.Alignment = P.HAlignment;
    size_t Tab = 0;
    TkvTextRise Rise = trNormal;
    for (TkvDocItem* It : P.DocItems) {
      if (auto* I = dynamic_cast<TkvFormatterImageElement*>(It)) {
        Picture(*I, *R);
        continue;
      }
      if (auto* B = dynamic_cast<TkvWordTextBoxElement*>(It)) {
        R->DocItems.push_back(TextBox(*B));
        continue;
      }
      auto* T = dynamic_cast<TkvTextElement*>(It);
      if (!T) continue;
      try {
        // A break element (end of line, column break) carries no font: it takes the font
        // of the run before it, so that it adds no face of its own to the font table.
        const TkvFont Default;
        const TkvFont& F = T->Font ? *T->Font : LastFont ? *LastFont : Default;
        if (T->Font) LastFont = T->Font.get();
        if (T->TextAlignment == taBaseline)
          Rise = trNormal;
        else if (T->TextAlignment == taSuperscript)
          Rise = trSuperscript;
        else if (T->TextAlignment == taSubscript)
          Rise = trSubscript;
        TkvRTFTextItem& Item = R->InsertTextItem();
        Item.FontIndex = Header.AddFontInfoToFontTable(F.Name.empty() ? "Arial" : F.Name);
        Item.ColorIndex =
            Header.AddColorInfoToColorTable(TkvRGB{T->Color.Red, T->Color.Green, T->Color.Blue});
        Item.Text = T->Text;
        Item.FontStyle = F.Style;
        Item.FontSize = F.Size * 2;
        if (T->TextBreak == btTab && Tab < P.Tabs.size())
          Item.TabPos = P.Tabs[Tab++]->Position * 96 / 72 * 15;
        Item.TextRise = Rise;
        Item.ColumnBreak = T->TextBreak == btColumn;
        if (auto* Fld = dynamic_cast<TkvWordFieldElement*>(T))
          Item.FieldInstruction = Fld->Instruction;
      } catch (const std::exception& Ex) {
        Problems.push_back(std::string("A text run could not be written: ") + Ex.what());
      }
    }
    return R;
  }

  // Header, footer or body items: paragraphs and tables.
  void Items(const TkvItemRefs& AItems, TkvRTFElements& ADest) {
    for (TkvDocItem* D : AItems) {
      if (auto* Para = dynamic_cast<TkvFormatterParagraph*>(D))
        ADest.push_back(Paragraph(*Para, false));
      else if (auto* T = dynamic_cast<TkvFormatterTable*>(D))
        ADest.push_back(Table(*T));
    }
  }

  std::unique_ptr<TkvRTFTableItem> Table(const TkvFormatterTable& T) {
    auto R = std::make_unique<TkvRTFTableItem>(&Header);
    for (TkvFormatterTableRow* Row : T.Rows) {
      const int32_t Index = R->InsertRow(-1) - 1;
      double Sum = 0;
      for (TkvFormatterTableCell* Cell : Row->Cells) {
        TkvRTFCell& C = R->InsertCell(Index, Cell->Width * 96 / 72 * 15);
        Sum += Cell->Width;
        C.Right = Sum * 96 / 72;
        for (TkvDocItem* It : Cell->DocItems) {
          if (auto* P = dynamic_cast<TkvFormatterParagraph*>(It))
            C.CellElements.push_back(Paragraph(*P, true));
          else if (auto* N = dynamic_cast<TkvFormatterTable*>(It))
            C.CellElements.push_back(Table(*N));
        }
      }
    }
    return R;
  }

 private:
  // A picture of a page, placed by its box in page space (points) behind the text: the
  // shape is anchored to the column and the paragraph, which start at the page's 72-point
  // margins, and its box is written in pixels.
  void Picture(const TkvFormatterImageElement& I, TkvRTFParagraph& R) {
    if (!I.Image || !I.BoundingRect) return;
    try {
      I.Image->SetPosition(0);
      std::string Data(static_cast<size_t>(I.Image->GetSize()), '\0');
      I.Image->ReadBuffer(Data.data(), static_cast<int64_t>(Data.size()));
      auto Pic = PictureOfFile(std::move(Data));
      const TkVRectF& B = *I.BoundingRect;
      constexpr double kMargin = 72, kPx = 96.0 / 72;
      if (auto* W = dynamic_cast<const TkvWordPictureElement*>(&I)) {
        // A Word picture: in the text where it stood, or on the page where the layout put it.
        Pic->Left = B.X * kPx;
        Pic->Top = B.Y * kPx;
        Pic->Right = B.Right() * kPx;
        Pic->Bottom = B.Bottom() * kPx;
        Pic->InLine = W->InLine;
        Pic->PageAnchored = !W->InLine;
        Pic->BehindText = W->BehindText;
        Pic->Wrap = W->Wrap;
      } else {
        Pic->Left = (B.X - kMargin) * kPx;
        Pic->Top = (B.Y - kMargin) * kPx;
        Pic->Right = (B.Right() - kMargin) * kPx;
        Pic->Bottom = (B.Bottom() - kMargin) * kPx;
        Pic->BehindText = true;
      }
      R.DocItems.push_back(std::move(Pic));
    } catch (const std::exception& Ex) {
      Problems.push_back(std::string("A picture could not be written: ") + Ex.what());
    }
  }

  // A Word text box: a frame at its place on the page (points to pixels) with its paragraphs
  // and tables.
  std::unique_ptr<TkvRTFTextbox> TextBox(const TkvWordTextBoxElement& B) {
    constexpr double kPx = 96.0 / 72;
    auto R = std::make_unique<TkvRTFTextbox>(B.InHeader);
    R->Left = B.Rect.X * kPx;
    R->Top = B.Rect.Y * kPx;
    R->Right = B.Rect.Right() * kPx;
    R->Bottom = B.Rect.Bottom() * kPx;
    if (B.HasLine) R->PenColor = static_cast<uint32_t>(B.LineColor.ToColor());
    for (TkvDocItem* It : B.Paragraphs) {
      if (auto* P = dynamic_cast<TkvFormatterParagraph*>(It))
        R->Elements.push_back(Paragraph(*P, false));
      else if (auto* T = dynamic_cast<TkvFormatterTable*>(It))
        R->Elements.push_back(Table(*T));
    }
    return R;
  }

  TkvRTFHeader& Header;
  std::vector<std::string>& Problems;
  // The font of the last run written: break elements take it.
  const TkvFont* LastFont = nullptr;
};

}  // namespace

const TkvDocumentClassInfo TkvRTFDocument::ClassInfo = {
    "TkvRTFDocument", {ecSave}, &CreateRTFDocument};

void RegisterRTFDocument(TkvStaveloFramework& Framework) {
  Framework.RegisterDocument(&TkvRTFDocument::ClassInfo, ".rtf", "Rich Text Format");
}

void TkvRTFDocument::LoadFromFile(const std::string&, const std::string&) {
  throw ExUnsupportedFormat("RTF files cannot be opened yet");
}

void TkvRTFDocument::Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) {
  TkvPageRange Pages;
  ParsePageRangeText(PageRange, SourceDocument.GetPageCount(), Pages);
  const TkvMeasurementUnit Unit = SourceDocument.GetMeasurementUnit();
  SourceDocument.SetMeasurementUnit(muPixels);
  struct TRestore {
    TkvBaseDocument& D;
    TkvMeasurementUnit U;
    ~TRestore() { D.SetMeasurementUnit(U); }
  } Restore{SourceDocument, Unit};
  for (int32_t N : Pages)
    if (TkvPage* Page = SourceDocument.GetPage(N)) AssignPage(SourceDocument, N, *Page);
  FIsLoaded = true;
}

void TkvRTFDocument::AssignPage(TkvBaseDocument& SourceDocument, int32_t N, TkvPage& Page) {
  auto* Pdf = dynamic_cast<TkvmPDFDocument*>(&SourceDocument);
  auto* PdfPage = dynamic_cast<TkvmPDFPage*>(&Page);
  if (Pdf && Pdf->Engine() && PdfPage && PdfPage->ParsedPage()) {
    // A page of a loaded PDF is shown through the extractor once, for its text and its
    // pictures; its elements go to the formatter without a copy and without staying on
    // the page.
    std::vector<TkvPagePicture> Pictures;
    // The page's boxes and rules are read only while the page is analysed: they tell the
    // table analysis where cells begin and end.
    std::vector<std::unique_ptr<TkvFormatterPathElements>> Paths;
    auto Elements = ExtractPageContent(*Pdf->Engine(), N, NoGraphics ? nullptr : &Pictures, &Paths);
    TkvPageData Data;
    SetUpPageData(Page, Data);
    std::vector<std::unique_ptr<TkvTextElement>> Kept;
    Kept.reserve(Elements.size());
    for (auto& E : Elements) {
      if (E->Text.empty() || E->Text == u" ") continue;
      Data.DocItems.push_back(E.get());
      Kept.push_back(std::move(E));
    }
    if (Kept.empty() && Pictures.empty()) return;
    for (auto& P : Paths) Data.DocItems.push_back(P.get());
    const size_t First = FFormatter.FormattedData().Collection.size();
    if (!Kept.empty()) FFormatter.AddPage(Data, std::move(Kept));
    FFormatter.AddPagePictures(First, Data.PageWidth, Data.PageHeight, std::move(Pictures));
    return;
  }
  const std::vector<TkvDocItem*>& Items = Page.GetPageElements();
  if (Items.empty() || !dynamic_cast<TkvTextElement*>(Items.front())) return;
  TkvPageData Data;
  SetUpPageData(Page, Data);
  std::vector<std::unique_ptr<TkvTextElement>> Copies;
  for (TkvDocItem* It : Items) {
    auto* T = dynamic_cast<TkvTextElement*>(It);
    if (!T || T->Text.empty() || T->Text == u" ") continue;
    Copies.push_back(CopyOf(*T));
    Data.DocItems.push_back(Copies.back().get());
  }
  FFormatter.AddPage(Data, std::move(Copies));
}

std::string TkvRTFDocument::EncodeDocument() {
  TkvRTFHeader Header;
  TkvRTFDocArea Area;
  TConverter Conv(Header, Problems);
  TkvRTFSectionType Type = rstPage;
  for (TkvDocItem* It : FFormatter.FormattedData().Collection) {
    auto* S = dynamic_cast<TkvFormatterSection*>(It);
    if (!S) continue;
    if (S->SectionType == stNextPage)
      Type = rstPage;
    else if (S->SectionType == stContinuous)
      Type = rstNone;
    else if (S->SectionType == stColumnSection)
      Type = rstColumn;
    std::unique_ptr<TkvRTFSection> Sec;
    if (S->Columns.size() > 1) {
      std::vector<TkvColumnSection> Cols;
      for (TkvFormatterWordColumns* C : S->Columns)
        Cols.push_back(TkvColumnSection{C->space * 96 / 72, C->Width * 96 / 72});
      Sec = std::make_unique<TkvRTFSection>(static_cast<int32_t>(Cols.size()), 30, Cols);
    } else {
      Sec = std::make_unique<TkvRTFSection>(Type);
    }
    TkvPageSettings& P = Sec->PageSettings;
    P.Width = S->PageWidth * 96 / 72;
    P.Height = S->PageHeight * 96 / 72;
    P.LeftMargin = P.RightMargin = P.TopMargin = P.BottomMargin = 96;
    if (auto* W = dynamic_cast<TkvWordFormatterSection*>(S)) {
      Conv.Items(W->HeaderItems, Sec->HeaderElements);
      Conv.Items(W->FooterItems, Sec->FooterElements);
    }
    Conv.Items(S->DocItems, Sec->Body);
    Area.DocSettings = P;
    Area.Sections.push_back(std::move(Sec));
  }
  // The document area enters colours (cell shading) while it is encoded: it is encoded
  // before the header, so that the colour table holds every number the body uses.
  std::string Body = Area.Encode();
  // The body's writer objects are done with; the file is put together in one string
  // reserved at its size, so that it is held twice at most while it is made.
  Area.Sections.clear();
  std::string Text = Header.Encode();
  Text.reserve(Text.size() + Body.size() + 1);
  Text += Body;
  std::string().swap(Body);
  Text += '}';
  return Text;
}

bool TkvRTFDocument::Save() {
  RequestOutput(oiDocument, 1, 1);
  const std::string Text = EncodeDocument();
  if (IsOutputToStream || FStreamOutput) {
    TStream* S = IsOutputToStream ? UserStream : FOutputStream;
    if (!S) throw ExkvException("No output stream was given for the RTF document");
    S->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    return true;
  }
  if (FOutputFilePath.empty()) throw ExkvException("No output file was named for the RTF document");
  // Written beside the target and renamed over it, so that a failure leaves no partial file.
  const std::string Temp = FOutputFilePath + ".part";
  try {
    TFileStream F(Temp, fmCreate);
    F.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  } catch (...) {
    std::remove(Temp.c_str());
    throw;
  }
  if (std::rename(Temp.c_str(), FOutputFilePath.c_str()) != 0) {
    std::remove(Temp.c_str());
    throw ExkvException("The RTF file could not be written: " + FOutputFilePath);
  }
  return true;
}

}  // namespace vellumo::kvconv

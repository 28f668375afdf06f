#include "convert/analysis/rtf/kvmRTFDocument.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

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

  // The left and top margins (points) of the section being written: the column and the
  // paragraph that pictures are anchored to start there.
  double MarginLeft = 72, MarginTop = 72;
  // Sections of PDF pages: paragraphs without text are written one point high, and the
  // direction of a paragraph and its runs comes from their text.
  bool Compact = false;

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
    std::u16string Text;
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
        Item.RightToLeft =
            Compact && std::any_of(T->Text.begin(), T->Text.end(), analysis::IsStrongRightToLeft);
        Text += T->Text;
      } catch (const std::exception& Ex) {
        Problems.push_back(std::string("A text run could not be written: ") + Ex.what());
      }
    }
    // The direction of a rebuilt PDF page's paragraph comes from its text (Word paragraphs
    // keep theirs).
    R->RightToLeft = Compact && analysis::IsRightToLeftText(Text);
    // In a right-to-left paragraph, runs without letters of a left-to-right script (blanks,
    // numbers) are right-to-left runs too: marked left-to-right they would be laid out as
    // islands of their own.
    if (R->RightToLeft)
      for (auto& E : R->DocItems)
        if (auto* Item = dynamic_cast<TkvRTFTextItem*>(E.get()))
          Item->RightToLeft = !analysis::HasLeftToRightLetter(Item->Text);
    // On a rebuilt PDF page a paragraph without text stands for a vertical gap (its space
    // before) or keeps a table apart; a line of its font's height would add to the gap, and
    // the page's text would no longer fit on the page it came from.
    if (Compact && Text.empty() &&
        std::all_of(P.DocItems.begin(), P.DocItems.end(),
                    [](TkvDocItem* It) { return dynamic_cast<TkvTextElement*>(It) != nullptr; })) {
      S.LineSpacingOption = rlsExact;
      S.LineSpacing = 20;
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
    // The table starts where it stood on the page, measured from the margin; its cells'
    // right edges are measured from the margin too.
    R->X = T.Indent * 96 / 72;
    for (TkvFormatterTableRow* Row : T.Rows) {
      const int32_t Index = R->InsertRow(-1) - 1;
      double Sum = T.Indent;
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
  // shape is anchored to the column and the paragraph, which start at the section's
  // margins, and its box is written in pixels.
  void Picture(const TkvFormatterImageElement& I, TkvRTFParagraph& R) {
    if (!I.Image || !I.BoundingRect) return;
    try {
      I.Image->SetPosition(0);
      std::string Data(static_cast<size_t>(I.Image->GetSize()), '\0');
      I.Image->ReadBuffer(Data.data(), static_cast<int64_t>(Data.size()));
      auto Pic = PictureOfFile(std::move(Data));
      const TkVRectF& B = *I.BoundingRect;
      constexpr double kPx = 96.0 / 72;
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
        Pic->Left = (B.X - MarginLeft) * kPx;
        Pic->Top = (B.Y - MarginTop) * kPx;
        Pic->Right = (B.Right() - MarginLeft) * kPx;
        Pic->Bottom = (B.Bottom() - MarginTop) * kPx;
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
  // A copy of it, once the run it belongs to is freed.
  TkvFont FLastFont;

 public:
  // Keeps a copy of the last run's font: the sections written so far are about to be freed,
  // and the next page's first break element still takes that font.
  void KeepLastFont() {
    if (!LastFont || LastFont == &FLastFont) return;
    FLastFont = *LastFont;
    LastFont = &FLastFont;
  }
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

// A page of a loaded PDF between its reading and its analysis.
struct TkvRTFDocument::TPdfPage {
  int32_t Number = 0;
  TkvPageData Data;
  std::vector<std::unique_ptr<TkvTextElement>> Elements;
  std::vector<std::unique_ptr<TkvFormatterPathElements>> Paths;
  std::vector<TkvPagePicture> Pictures;
  analysis::TkvPageEdges Edges;
};

namespace {

// An unnamed file in the temporary folder ($TMPDIR, else /tmp), gone once closed; -1 when
// none can be made.
int OpenTemporaryFile() {
  const char* Env = std::getenv("TMPDIR");
  const std::string Dir = Env && *Env ? Env : "/tmp";
  int Fd = ::open(Dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (Fd >= 0) return Fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string Name = Dir + "/vellumo-rtf-XXXXXX";
  Fd = ::mkostemp(Name.data(), O_CLOEXEC);
  if (Fd >= 0) ::unlink(Name.c_str());
  return Fd;
}

// The encoded sections of a document, in the order they were made. A buffer in memory is
// written on to an unnamed temporary file whenever it fills, so that the text of the pages
// already analysed does not stay in memory (it is read back when the file is written);
// without a temporary file the text stays in memory.
class TSectionText {
 public:
  TSectionText() = default;
  TSectionText(const TSectionText&) = delete;
  TSectionText& operator=(const TSectionText&) = delete;
  ~TSectionText() {
    if (FFile >= 0) ::close(FFile);
  }

  void Append(const std::string& Text) {
    FBuffer += Text;
    if (FBuffer.size() >= kBuffer) Spill();
  }
  uint64_t Size() const { return FSpilled + FBuffer.size(); }

  // Hands the whole text to Write (data, size) in pieces.
  template <class TWrite>
  void WriteTo(TWrite& Write) const {
    if (FSpilled > 0) {
      std::vector<char> Chunk(kBuffer);
      uint64_t Done = 0;
      while (Done < FSpilled) {
        const size_t Want = static_cast<size_t>(std::min<uint64_t>(Chunk.size(), FSpilled - Done));
        const ssize_t N = ::pread(FFile, Chunk.data(), Want, static_cast<off_t>(Done));
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0)
          throw ExkvException("The RTF text could not be read back from its temporary file: " +
                              std::string(N < 0 ? std::strerror(errno) : "the file is short"));
        Write(Chunk.data(), static_cast<size_t>(N));
        Done += static_cast<uint64_t>(N);
      }
    }
    Write(FBuffer.data(), FBuffer.size());
  }

 private:
  static constexpr size_t kBuffer = size_t(256) << 10;

  void Spill() {
    if (FFile < 0 && !FNoFile) {
      FFile = OpenTemporaryFile();
      FNoFile = FFile < 0;
    }
    if (FFile < 0) return;
    size_t Done = 0;
    while (Done < FBuffer.size()) {
      const ssize_t N = ::pwrite(FFile, FBuffer.data() + Done, FBuffer.size() - Done,
                                 static_cast<off_t>(FSpilled + Done));
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0)
        throw ExkvException("The RTF text could not be written to a temporary file: " +
                            std::string(N < 0 ? std::strerror(errno) : "nothing was written"));
      Done += static_cast<size_t>(N);
    }
    FSpilled += FBuffer.size();
    FBuffer.clear();
  }

  std::string FBuffer;
  int FFile = -1;
  bool FNoFile = false;  // no temporary file could be made: the text stays in memory
  uint64_t FSpilled = 0;  // bytes in the file
};

}  // namespace

struct TkvRTFDocument::TWriter {
  explicit TWriter(std::vector<std::string>& AProblems) : Conv(Header, AProblems) {}
  TkvRTFHeader Header;
  TkvRTFDocArea Area;
  TConverter Conv;
  TkvRTFSectionType Type = rstPage;
  TSectionText Sections;
};

TkvRTFDocument::TkvRTFDocument() = default;
TkvRTFDocument::~TkvRTFDocument() = default;

namespace {

// The margins of a page in points: the distance from each edge to what the page shows
// (text, drawn boxes and rules, pictures), at most an inch, so that what fit on the source
// page fits on the written one. A box as large as half the page both ways is a background.
void ContentMargins(TkvPageData& Data, const std::vector<TkvTextElement*>& Body,
                    const std::vector<std::unique_ptr<TkvFormatterPathElements>>& Paths,
                    const std::vector<TkvPagePicture>& Pictures) {
  double L = analysis::kMinStart, T = analysis::kMinStart;
  double R = analysis::kMaxStart, B = analysis::kMaxStart;
  auto Add = [&](double X0, double Y0, double X1, double Y1) {
    L = std::min(L, X0);
    T = std::min(T, Y0);
    R = std::max(R, X1);
    B = std::max(B, Y1);
  };
  for (const TkvTextElement* E : Body) {
    const TkVRectF& Rc = *E->BoundingRect;
    // The box runs from the baseline up; descenders reach about a quarter further down.
    Add(Rc.X, Rc.Y - Rc.Height, Rc.Right(), Rc.Y + Rc.Height / 4);
  }
  const double W = Data.PageWidth, H = Data.PageHeight;
  for (const auto& P : Paths) {
    const TkVRectF& Rc = *P->BoundingRect;
    if (Rc.Width >= W / 2 && Rc.Height >= H / 2) continue;
    Add(Rc.X, Rc.Y, Rc.Right(), Rc.Bottom());
  }
  for (const TkvPagePicture& P : Pictures) Add(P.Rect.X, P.Rect.Y, P.Rect.Right(), P.Rect.Bottom());
  auto Margin = [](double Room) {
    return static_cast<int32_t>(std::clamp(std::floor(Room) - 1, 0.0, 72.0));
  };
  if (L > R || T > B) return;
  Data.PageMargin.Left = Margin(L);
  Data.PageMargin.Top = Margin(T);
  Data.PageMargin.Right = Margin(W - R);
  Data.PageMargin.Bottom = Margin(H - B);
}

}  // namespace

void TkvRTFDocument::QueuePdfPage(TkvmPDFDocument& Pdf, int32_t N, TkvPage& Page) {
  auto P = std::make_unique<TPdfPage>();
  P->Number = N;
  // A page of a loaded PDF is shown through the extractor once, for its text, its pictures
  // and its boxes and rules (which tell the table analysis where cells begin and end).
  auto Elements =
      ExtractPageContent(*Pdf.Engine(), N, NoGraphics ? nullptr : &P->Pictures, &P->Paths);
  SetUpPageData(Page, P->Data);
  std::vector<TkvTextElement*> Texts;
  for (auto& E : Elements) {
    if (E->Text.empty() || E->Text == u" " || !E->BoundingRect) continue;
    Texts.push_back(E.get());
    P->Elements.push_back(std::move(E));
  }
  P->Edges = analysis::PageEdgeRows(Texts, P->Data.PageHeight);
  if (FPending) {
    AddPdfPage(*FPending, FHaveBefore ? &FBeforePending : nullptr, &P->Edges);
    FBeforePending = std::move(FPending->Edges);
    FHaveBefore = true;
  }
  FPending = std::move(P);
}

void TkvRTFDocument::FlushPdfPages() {
  if (FPending) AddPdfPage(*FPending, FHaveBefore ? &FBeforePending : nullptr, nullptr);
  FPending.reset();
  FBeforePending = analysis::TkvPageEdges();
  FHaveBefore = false;
}

void TkvRTFDocument::AddPdfPage(TPdfPage& P, const analysis::TkvPageEdges* Before,
                                const analysis::TkvPageEdges* After) {
  if (P.Elements.empty() && P.Pictures.empty()) return;
  if (Before) analysis::MarkRunningRows(P.Edges, *Before);
  if (After) analysis::MarkRunningRows(P.Edges, *After);
  // Which elements are a running header or footer; the page number in them becomes a field
  // when the page of the written document shows the same number.
  std::unordered_map<const TkvTextElement*, int> Place;  // 1 header, 2 footer
  double HeaderTop = analysis::kMinStart, FooterBottom = analysis::kMaxStart;
  for (const analysis::TkvEdgeRow& R : P.Edges.Header)
    if (R.Running) {
      for (TkvTextElement* E : R.Elements) Place[E] = 1;
      HeaderTop = std::min(HeaderTop, R.Top);
    }
  for (const analysis::TkvEdgeRow& R : P.Edges.Footer)
    if (R.Running) {
      for (TkvTextElement* E : R.Elements) {
        Place[E] = 2;
        FooterBottom = std::max(FooterBottom, E->BoundingRect->Y + E->BoundingRect->Height / 4);
      }
    }
  // A page that shows nothing but its header and footer keeps them as its text: it would
  // come out as no page at all.
  if (Place.size() == P.Elements.size() && P.Pictures.empty()) Place.clear();
  std::vector<std::unique_ptr<TkvTextElement>> Body, Head, Foot;
  std::vector<TkvTextElement*> BodyRefs;
  for (auto& E : P.Elements) {
    auto It = Place.find(E.get());
    if (It == Place.end()) {
      BodyRefs.push_back(E.get());
      Body.push_back(std::move(E));
    } else {
      (It->second == 1 ? Head : Foot).push_back(std::move(E));
    }
  }
  ContentMargins(P.Data, BodyRefs, P.Paths, P.Pictures);
  ++FPagesWritten;
  TPageFrame Frame;
  auto Apart = [&](std::vector<std::unique_ptr<TkvTextElement>> Els) {
    TkvPageData D;
    D.PageWidth = P.Data.PageWidth;
    D.PageHeight = P.Data.PageHeight;
    TkvPageMargins::Assign(P.Data.PageMargin, D.PageMargin);
    for (auto& E : Els) D.DocItems.push_back(E.get());
    TkvItemRefs Items = FFormatter.AddApart(D, std::move(Els));
    // The page number, when the written page shows the same one, is a field: each page of
    // the written document then shows its own.
    if (P.Number != FPagesWritten) return Items;
    for (TkvDocItem* It : Items) {
      auto* Para = dynamic_cast<TkvFormatterParagraph*>(It);
      if (!Para) continue;
      for (size_t i = 0; i < Para->DocItems.size(); ++i) {
        auto* T = dynamic_cast<TkvTextElement*>(Para->DocItems[i]);
        if (!T) continue;
        const size_t At = analysis::PageNumberAt(T->Text, P.Number);
        if (At == std::u16string::npos) continue;
        const size_t Len = std::to_string(P.Number).size();
        auto Piece = [&](std::unique_ptr<TkvTextElement> C, std::u16string Text) {
          C->Text = std::move(Text);
          if (T->Font) C->Font = std::make_unique<TkvFont>(*T->Font);
          if (T->BoundingRect) C->BoundingRect = std::make_unique<TkVRectF>(*T->BoundingRect);
          C->TextAlignment = T->TextAlignment;
          C->Color = T->Color;
          TkvTextElement* Raw = C.get();
          FFormatter.Keep(std::move(C));
          return Raw;
        };
        auto Field = std::make_unique<TkvWordFieldElement>();
        Field->Instruction = u"PAGE";
        TkvItemRefs Parts;
        if (At > 0) Parts.push_back(Piece(std::make_unique<TkvTextElement>(), T->Text.substr(0, At)));
        Parts.push_back(Piece(std::move(Field), T->Text.substr(At, Len)));
        if (At + Len < T->Text.size())
          Parts.push_back(Piece(std::make_unique<TkvTextElement>(), T->Text.substr(At + Len)));
        // The first piece keeps the run's place (its tab stop, if any).
        static_cast<TkvTextElement*>(Parts.front())->TextBreak = T->TextBreak;
        Para->DocItems.erase(Para->DocItems.begin() + static_cast<std::ptrdiff_t>(i));
        Para->DocItems.insert(Para->DocItems.begin() + static_cast<std::ptrdiff_t>(i), Parts.begin(),
                              Parts.end());
        return Items;
      }
    }
    return Items;
  };
  if (!Head.empty()) {
    Frame.Header = Apart(std::move(Head));
    Frame.HeaderTop = HeaderTop;
  }
  if (!Foot.empty()) {
    Frame.Footer = Apart(std::move(Foot));
    Frame.FooterBottom = P.Data.PageHeight - FooterBottom;
  }
  P.Data.DocItems.assign(BodyRefs.begin(), BodyRefs.end());
  for (auto& Path : P.Paths) P.Data.DocItems.push_back(Path.get());
  const size_t First = FFormatter.FormattedData().Collection.size();
  if (!Body.empty()) FFormatter.AddPage(P.Data, std::move(Body));
  FFormatter.AddPagePictures(First, P.Data.PageWidth, P.Data.PageHeight, std::move(P.Pictures));
  // Every section of the page is written with the page's margins; the first carries its
  // header and footer.
  auto& All = FFormatter.FormattedData().Collection;
  for (size_t i = First; i < All.size(); ++i)
    if (auto* S = dynamic_cast<TkvFormatterSection*>(All[i])) {
      TPageFrame& F = FFrames[S];
      if (i == First) F = Frame;
    }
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
  auto* Pdf = dynamic_cast<TkvmPDFDocument*>(&SourceDocument);
  try {
    for (int32_t N : Pages) {
      TkvPage* Page = SourceDocument.GetPage(N);
      if (!Page) continue;
      auto* PdfPage = dynamic_cast<TkvmPDFPage*>(Page);
      if (Pdf && Pdf->Engine() && PdfPage && PdfPage->ParsedPage())
        QueuePdfPage(*Pdf, N, *Page);
      else {
        FlushPdfPages();
        AssignPage(SourceDocument, N, *Page);
      }
      // The page's sections are written now and its analysis freed.
      EncodeSections();
    }
    FlushPdfPages();
    EncodeSections();
  } catch (...) {
    FPending.reset();
    FBeforePending = analysis::TkvPageEdges();
    FHaveBefore = false;
    throw;
  }
  FIsLoaded = true;
}

void TkvRTFDocument::AssignPage(TkvBaseDocument& SourceDocument, int32_t N, TkvPage& Page) {
  auto* Pdf = dynamic_cast<TkvmPDFDocument*>(&SourceDocument);
  auto* PdfPage = dynamic_cast<TkvmPDFPage*>(&Page);
  if (Pdf && Pdf->Engine() && PdfPage && PdfPage->ParsedPage()) {
    // One page alone: nothing to compare its header and footer with.
    FlushPdfPages();
    QueuePdfPage(*Pdf, N, Page);
    FlushPdfPages();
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

void TkvRTFDocument::EncodeSections() {
  if (!FWriter) FWriter = std::make_unique<TWriter>(Problems);
  TWriter& W = *FWriter;
  TConverter& Conv = W.Conv;
  for (TkvDocItem* It : FFormatter.FormattedData().Collection) {
    auto* S = dynamic_cast<TkvFormatterSection*>(It);
    if (!S) continue;
    if (S->SectionType == stNextPage)
      W.Type = rstPage;
    else if (S->SectionType == stContinuous)
      W.Type = rstNone;
    else if (S->SectionType == stColumnSection)
      W.Type = rstColumn;
    std::unique_ptr<TkvRTFSection> Sec;
    if (S->Columns.size() > 1) {
      std::vector<TkvColumnSection> Cols;
      for (TkvFormatterWordColumns* C : S->Columns)
        Cols.push_back(TkvColumnSection{C->space * 96 / 72, C->Width * 96 / 72});
      Sec = std::make_unique<TkvRTFSection>(static_cast<int32_t>(Cols.size()), 30, Cols);
    } else {
      Sec = std::make_unique<TkvRTFSection>(W.Type);
    }
    TkvPageSettings& P = Sec->PageSettings;
    P.Width = S->PageWidth * 96 / 72;
    P.Height = S->PageHeight * 96 / 72;
    P.LeftMargin = P.RightMargin = P.TopMargin = P.BottomMargin = 96;
    Conv.MarginLeft = Conv.MarginTop = 72;
    Conv.Compact = false;
    if (auto Fr = FFrames.find(S); Fr != FFrames.end()) {
      // A section of a PDF page: the page's own margins, header and footer.
      const TkvPageMargins& M = S->PageMargin;
      P.LeftMargin = M.Left * 96.0 / 72;
      P.RightMargin = M.Right * 96.0 / 72;
      P.TopMargin = M.Top * 96.0 / 72;
      P.BottomMargin = M.Bottom * 96.0 / 72;
      P.Landscape = S->PageWidth > S->PageHeight;
      Sec->OwnMargins = true;
      Conv.MarginLeft = M.Left;
      Conv.MarginTop = M.Top;
      Conv.Compact = true;
      const TPageFrame& F = Fr->second;
      if (!F.Header.empty()) P.HeaderHeight = F.HeaderTop * 96 / 72;
      if (!F.Footer.empty()) P.FooterHeight = F.FooterBottom * 96 / 72;
      Conv.Items(F.Header, Sec->HeaderElements);
      Conv.Items(F.Footer, Sec->FooterElements);
    }
    if (auto* Word = dynamic_cast<TkvWordFormatterSection*>(S)) {
      Conv.Items(Word->HeaderItems, Sec->HeaderElements);
      Conv.Items(Word->FooterItems, Sec->FooterElements);
    }
    Conv.Items(S->DocItems, Sec->Body);
    W.Area.DocSettings = P;
    // Each section is encoded as soon as it is made and its writer objects dropped.
    W.Sections.Append(TkvRTFDocArea::EncodeSection(*Sec));
  }
  Conv.KeepLastFont();
  FFormatter.Release();
  FFrames.clear();
}

template <class TWrite>
void TkvRTFDocument::WriteDocument(TWrite&& Write) {
  EncodeSections();
  // The sections enter colours (cell shading) and fonts while they are encoded: they are
  // encoded before the header, so that the tables hold every number the body uses.
  const std::string Head = FWriter->Header.Encode() + FWriter->Area.EncodeSettings();
  Write(Head.data(), Head.size());
  FWriter->Sections.WriteTo(Write);
  Write("}", 1);
}

std::string TkvRTFDocument::EncodeDocument() {
  std::string Text;
  WriteDocument([&](const char* Data, size_t Size) {
    if (Text.empty() && FWriter)
      Text.reserve(Size + static_cast<size_t>(FWriter->Sections.Size()) + 1);
    Text.append(Data, Size);
  });
  return Text;
}

bool TkvRTFDocument::Save() {
  RequestOutput(oiDocument, 1, 1);
  // The text goes out in pieces (header, the blocks of encoded sections, the closing
  // brace): it is never put together in memory.
  auto WriteTo = [this](TStream& S) {
    WriteDocument([&S](const char* Data, size_t Size) {
      S.WriteBuffer(Data, static_cast<int64_t>(Size));
    });
  };
  if (IsOutputToStream || FStreamOutput) {
    TStream* S = IsOutputToStream ? UserStream : FOutputStream;
    if (!S) throw ExkvException("No output stream was given for the RTF document");
    WriteTo(*S);
    return true;
  }
  if (FOutputFilePath.empty()) throw ExkvException("No output file was named for the RTF document");
  // Written beside the target and renamed over it, so that a failure leaves no partial file.
  const std::string Temp = FOutputFilePath + ".part";
  try {
    TFileStream F(Temp, fmCreate);
    WriteTo(F);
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

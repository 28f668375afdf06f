/*
 * Turns the bytes of a text file into lines, cuts the lines into rows and pages and draws them; in
 * the other direction it gathers the text of another document's pages and writes it out. Loading
 * and assigning fill FLines and drop the layout, which Layout builds again when a page or the page
 * count is next needed. Measuring and drawing have to agree on font and text units, or rows would
 * overrun the margin. The line analyzer at the end needs no document: it takes positioned text
 * elements through numbered steps, each building on the lines the step before has left.
 */
#include "convert/core/framework/kvmTextDocument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "convert/core/framework/kvUtils.h"
#include "convert/core/framework/kvmCanvas.h"
#include "convert/core/word/kvWordDocument.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {

namespace {

std::unique_ptr<TkvBaseDocument> CreateTextDocument() {
  return std::make_unique<TkvTextDocument>();
}

// The page's font: Arial 10 (Liberation Sans here).
void SelectPageFont(TCanvas& C) {
  C.Font().SetName("Arial");
  C.Font().SetSize(10);
  C.Font().SetStyle(0);
  C.Font().SetColor(clBlack);
}

// Tabs to blanks up to the next multiple of eight columns; other controls to blanks.
std::u16string DrawableText(std::u16string_view Line) {
  std::u16string R;
  R.reserve(Line.size());
  for (char16_t C : Line) {
    if (C == u'\t') {
      // The blank is added before the test, so a tab is at least one blank wide: after 3
      // characters it adds five, after 8 it adds eight. Columns count from the start of the piece
      // passed in.
      do R += u' ';
      while (R.size() % 8 != 0);
    } else if (C < 0x20 || C == 0x7F) {
      R += u' ';
    } else {
      R += C;
    }
  }
  return R;
}

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }

// Cuts one piece of a line (no line ends, no form feeds) into rows no wider than MaxWidth
// (the canvas's logical units): at the last blank that fits, else (one word wider than the
// row) before the first character that does not fit, never between the halves of a
// surrogate pair. The blanks at a cut are dropped; a row holds at least one character and
// at most kWindow. Widths are measured a window at a time from the row's start, so that a
// huge line needs neither a huge measuring call nor a table as long as itself.
template <class AddRow>
void WrapText(TCanvas& Measure, const std::u16string& Text, int64_t MaxWidth,
              std::vector<int32_t>& Ends, AddRow&& Add) {
  constexpr size_t kWindow = 4096;
  const size_t N = Text.size();
  if (N == 0) {
    Add(std::u16string());
    return;
  }
  size_t WB = 0, WE = 0;  // Ends[K] is the extent of Text[WB .. WB + K]
  size_t Pos = 0;
  while (Pos < N) {
    // Measures again from the row's start when less than a full window lies ahead, unless the
    // table already reaches the end of the text. In a text of 10000 characters the first window is
    // 0 to 4096; a second row starting at 90 measures 90 to 4186.
    if (Pos + kWindow > WE && WE < N) {
      WB = Pos;
      WE = std::min(N, Pos + kWindow);
      // A window that would end inside a surrogate pair gives up the high half, so that both
      // halves are measured together later.
      if (WE < N && WE - WB > 1 && IsHighSurrogate(Text[WE - 1])) --WE;
      Ends.assign(WE - WB, 0);
      TSize S;
      Measure.GetTextExtentExPoint(Text.data() + WB, static_cast<int32_t>(WE - WB), -1, nullptr,
                                   Ends.data(), S);
    }
    // Extents add up from WB, so a row's width is a difference: with 500 before Pos and a MaxWidth
    // of 600, characters fit up to an extent of 1100.
    const int64_t Base = Pos > WB ? Ends[Pos - WB - 1] : 0;
    size_t E = Pos;  // [Pos, E) fits
    while (E < WE && Ends[E - WB] - Base <= MaxWidth) ++E;
    if (E == N) {
      Add(Text.substr(Pos));
      return;
    }
    size_t Cut = E;
    // The search starts at the first character that does not fit, as a blank there is a good cut
    // too: with room for three characters, "abc def" gives "abc" and "def". A blank at Pos itself
    // does not count, since cutting there would not move on.
    size_t K = E;
    while (K > Pos && Text[K] != u' ') --K;
    if (K > Pos) {
      Cut = K;
    } else {
      // A first character wider than the whole row is taken all the same, or the loop would stand
      // still.
      if (Cut == Pos) Cut = Pos + 1;
      // A cut behind a high half steps back so that the pair opens the next row; if the row has
      // nothing else, the pair is taken whole, even when too wide.
      if (IsHighSurrogate(Text[Cut - 1])) Cut = Cut - 1 > Pos ? Cut - 1 : std::min(N, Cut + 1);
    }
    size_t RowEnd = Cut;
    while (RowEnd > Pos && Text[RowEnd - 1] == u' ') --RowEnd;
    Add(Text.substr(Pos, RowEnd - Pos));
    Pos = Cut;
    while (Pos < N && Text[Pos] == u' ') ++Pos;
  }
}

// A line end closes a line rather than opening one: "a\n\nb\n" gives "a", an empty line and "b",
// and an empty text gives no lines.
void SplitLines(const std::u16string& Text, std::vector<std::u16string>& Lines) {
  const size_t N = Text.size();
  size_t B = 0;
  while (B < N) {
    size_t E = B;
    while (E < N && Text[E] != u'\r' && Text[E] != u'\n') ++E;
    Lines.emplace_back(Text, B, E - B);
    if (E < N && Text[E] == u'\r' && E + 1 < N && Text[E + 1] == u'\n') ++E;
    B = E + 1;
  }
}

// Lone surrogates (half of a pair) become U+FFFD.
void MendSurrogates(std::u16string& S) {
  const size_t N = S.size();
  for (size_t I = 0; I < N; ++I) {
    const char16_t C = S[I];
    if (C >= 0xD800 && C <= 0xDBFF) {
      // A proper pair is stepped over as a whole; otherwise its low half would be taken for a lone
      // one on the next pass.
      if (I + 1 < N && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF)
        ++I;
      else
        S[I] = 0xFFFD;
    } else if (C >= 0xDC00 && C <= 0xDFFF) {
      S[I] = 0xFFFD;
    }
  }
}

// Reads from the current position, not from the start, until Read returns nothing more. The size
// serves just to reserve memory, so a wrong one does not cut the data short.
std::vector<uint8_t> ReadRest(TStream& Stream) {
  std::vector<uint8_t> Bytes;
  const int64_t Pos = Stream.GetPosition();
  const int64_t Size = Stream.GetSize();
  if (Size > Pos) Bytes.reserve(static_cast<size_t>(Size - Pos));
  uint8_t Buf[1 << 16];
  for (int64_t N; (N = Stream.Read(Buf, sizeof Buf)) > 0;) Bytes.insert(Bytes.end(), Buf, Buf + N);
  return Bytes;
}

}  // namespace

const TkvDocumentClassInfo TkvTextDocument::ClassInfo = {
    "TkvTextDocument", {ecOpen, ecSave}, &CreateTextDocument};

bool IsValidUtf8(const uint8_t* D, size_t N) {
  size_t I = 0;
  while (I < N) {
    const uint8_t C = D[I];
    if (C < 0x80) {
      ++I;
      continue;
    }
    size_t Len;
    uint32_t Min;
    // C0 and C1 are refused as lead bytes because they could only spell values below 0x80 in two
    // bytes; bytes above F4 would lead past U+10FFFF.
    if (C >= 0xC2 && C <= 0xDF) {
      Len = 2;
      Min = 0x80;
    } else if (C >= 0xE0 && C <= 0xEF) {
      Len = 3;
      Min = 0x800;
    } else if (C >= 0xF0 && C <= 0xF4) {
      Len = 4;
      Min = 0x10000;
    } else {
      return false;
    }
    if (I + Len > N) return false;
    // The mask keeps the lead byte's value bits: five for two bytes, four for three, three for
    // four. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    uint32_t V = C & (0xFF >> (Len + 1));
    for (size_t K = 1; K < Len; ++K) {
      if ((D[I + K] & 0xC0) != 0x80) return false;
      V = (V << 6) | (D[I + K] & 0x3F);
    }
    // Min catches values spelled with more bytes than they need: E0 9F BF comes to 0x7FF, below
    // the 0x800 where three bytes begin.
    if (V < Min || V > 0x10FFFF || (V >= 0xD800 && V <= 0xDFFF)) return false;
    I += Len;
  }
  return true;
}

std::vector<std::u16string> DecodeTextLines(const uint8_t* D, size_t N) {
  std::u16string Text;
  if (N >= 3 && D[0] == 0xEF && D[1] == 0xBB && D[2] == 0xBF) {
    Text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(D) + 3, N - 3));
  } else if (N >= 2 && ((D[0] == 0xFF && D[1] == 0xFE) || (D[0] == 0xFE && D[1] == 0xFF))) {
    const bool Little = D[0] == 0xFF;
    // An odd byte at the end is dropped: 7 bytes are the mark, two whole units and one byte over.
    Text.resize((N - 2) / 2);
    for (size_t I = 0; I < Text.size(); ++I) {
      const uint8_t A = D[2 + 2 * I], B = D[3 + 2 * I];
      Text[I] = static_cast<char16_t>(Little ? (A | (B << 8)) : ((A << 8) | B));
    }
  } else if (IsValidUtf8(D, N)) {
    Text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(D), N));
  } else {
    // One invalid sequence anywhere, even one cut off at the very end, sends the whole text this
    // way; the encodings are not mixed within a file.
    Text = AnsiToWide(std::string_view(reinterpret_cast<const char*>(D), N));
  }
  // UTF-16 input is combined above without a check of its pairs, so the mending has to follow the
  // decoding.
  MendSurrogates(Text);
  std::vector<std::u16string> Lines;
  SplitLines(Text, Lines);
  return Lines;
}

// ---------------------------------------------------------------- page

void LayoutTextLines(TCanvas& Measure, const std::vector<std::u16string>& Lines,
                     int32_t MaxWidth, size_t RowsPerPage, TkvTextLayout& Layout) {
  // With zero rows a page, the test for a full page would match just an empty one, and no page
  // would be cut for being full.
  RowsPerPage = std::max<size_t>(1, RowsPerPage);
  Layout.Rows.clear();
  // The first page exists from the start, so a text without lines still has one page.
  Layout.PageStarts.assign(1, 0);
  Layout.RowsPerPage = RowsPerPage;
  size_t OnPage = 0;
  size_t PendingBreaks = 0;
  const auto Add = [&](std::u16string Row) {
    for (; PendingBreaks > 0; --PendingBreaks) {
      // A form feed before any text leaves no empty first page.
      if (OnPage == 0 && Layout.PageStarts.size() == 1) continue;
      // Page breaks wait for the next row: "a", two form feeds and "b" give the starts 0, 1, 1, so
      // page 2 is empty and page 3 holds "b".
      Layout.PageStarts.push_back(Layout.Rows.size());
      OnPage = 0;
    }
    // A full page is closed when a further row arrives, so a last page that is exactly full is not
    // followed by an empty one.
    if (OnPage == RowsPerPage) {
      Layout.PageStarts.push_back(Layout.Rows.size());
      OnPage = 0;
    }
    Layout.Rows.push_back(std::move(Row));
    ++OnPage;
  };
  std::vector<int32_t> Ends;
  for (const std::u16string& Line : Lines) {
    const bool HasFormFeed = Line.find(u'\f') != std::u16string::npos;
    for (size_t B = 0;;) {
      const size_t E = std::min(Line.find(u'\f', B), Line.size());
      // An empty line is an empty row; the empty pieces beside a form feed are nothing.
      if (E > B || !HasFormFeed)
        WrapText(Measure, DrawableText(std::u16string_view(Line).substr(B, E - B)), MaxWidth,
                 Ends, Add);
      if (E == Line.size()) break;
      ++PendingBreaks;  // form feeds at the very end add no empty page
      B = E + 1;
    }
  }
}

// ---------------------------------------------------------------- page

TkvTextPage::TkvTextPage(TkvTextDocument* ADocument, int32_t AIndex)
    : FDocument(ADocument), FIndex(AIndex) {}

TkvPageSize TkvTextPage::GetPageSize() {
  const TkvMeasurementUnit U = FDocument->GetMeasurementUnit();
  return TkvPageSize{ConvertFromPoints(U, kTextPageHeightPt),
                     ConvertFromPoints(U, kTextPageWidthPt)};
}

void TkvTextPage::Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t,
                       int32_t) {
  // The background is painted before the index is checked, so a page outside the layout comes out
  // white.
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  const TkvTextLayout& L = FDocument->Layout();
  if (FIndex < 1 || static_cast<size_t>(FIndex) > L.PageStarts.size()) return;
  const size_t First = L.PageStarts[static_cast<size_t>(FIndex - 1)];
  const size_t End = static_cast<size_t>(FIndex) < L.PageStarts.size()
                         ? L.PageStarts[static_cast<size_t>(FIndex)]
                         : L.Rows.size();
  // The size set here gives way to the height set next; name, style and color stay in force.
  SelectPageFont(ACanvas);
  // Drawn at the font's exact size (10 points, not the 13 pixels' 9.75): in text units.
  ACanvas.Font().SetHeight(TextUnitHeight(10, ACanvas.Font().GetPixelsPerInch()));
  ACanvas.Pen().SetColor(clBlack);
  ACanvas.Brush().SetColor(clWhite);
  ACanvas.Brush().SetStyle(vellumo::bsClear);
  int32_t Y = kTextPageMarginPx;
  for (size_t R = First; R < End; ++R, Y += L.LineHeight) {
    const std::u16string& Text = L.Rows[R];
    // A blank row is not drawn but still takes its line height.
    if (Text.find_first_not_of(u' ') != std::u16string::npos)
      TextOutInTextUnits(ACanvas, kTextPageMarginPx, Y, Text);
  }
}

// ---------------------------------------------------------------- document

const TkvTextLayout& TkvTextDocument::Layout() {
  // The returned reference holds until ResetLayout, which loading, assigning and the changing form
  // of Lines all call.
  if (!FLayout) {
    FLayout = std::make_unique<TkvTextLayout>();
    TBitmap Scratch(1, 1);
    TCanvas Measure(Scratch);
    // The line height is taken in pixels, so it must be measured before the font is switched to
    // text units below.
    SelectPageFont(Measure);
    // Every line of the page's font has the same height: the font's cell height.
    FLayout->LineHeight = std::max(1, Measure.TextHeight(u"Ag"));
    // Widths are measured as the page draws: in text units.
    Measure.Font().SetHeight(TextUnitHeight(10, Measure.Font().GetPixelsPerInch()));
    // The text area is about 641 by 970 pixels: 595 points are 793.3 pixels, less two margins of
    // 76. With a line height of 16, 60 rows fit on a page. The width is then scaled to the text
    // units in which rows are measured.
    const double WidthPx = kTextPageWidthPt * 96 / 72 - 2 * kTextPageMarginPx;
    const double HeightPx = kTextPageHeightPt * 96 / 72 - 2 * kTextPageMarginPx;
    const auto RowsPerPage = static_cast<size_t>(HeightPx / FLayout->LineHeight);
    LayoutTextLines(Measure, FLines, static_cast<int32_t>(WidthPx * kTextScale), RowsPerPage,
                    *FLayout);
  }
  return *FLayout;
}

void TkvTextDocument::ResetLayout() {
  // Pages obtained from GetPage are destroyed here, so no caller may keep such a pointer across a
  // change of the lines.
  FPages.clear();
  FLayout.reset();
}

int32_t TkvTextDocument::GetPageCount() {
  // Before loading the count is 1, yet GetPage returns null.
  if (!FIsLoaded) return 1;
  return static_cast<int32_t>(
      std::min<size_t>(Layout().PageStarts.size(), std::numeric_limits<int32_t>::max()));
}

TkvPage* TkvTextDocument::GetPage(int32_t Index) {
  if (!FIsLoaded || Index < 1 || Index > GetPageCount()) return nullptr;
  // Slots are made for all pages at once, the page objects one by one on request. Asking again for
  // a page returns the same object, which the document owns.
  if (FPages.size() < Layout().PageStarts.size()) FPages.resize(Layout().PageStarts.size());
  std::unique_ptr<TkvTextPage>& P = FPages[static_cast<size_t>(Index - 1)];
  if (!P) P = std::make_unique<TkvTextPage>(this, Index);
  return P.get();
}

void TkvTextDocument::LoadFromFile(const std::string& FileName, const std::string&) {
  ReleaseSourceStream();
  // Should reading the file throw, the unique_ptr frees the stream and the lines held so far stay.
  // Ownership is given up just before LoadFromStream takes the stream over.
  auto Stream = std::make_unique<TMemoryStream>();
  Stream->LoadFromFile(FileName);
  FFileName = FileName;
  TStream* S = Stream.release();
  LoadFromStream(S, "", true);
}

void TkvTextDocument::LoadFromStream(TStream* Stream, const std::string&, bool FreeStream) {
  // Loading again from the stream already held must not release it before it is read.
  if (Stream != FStream) ReleaseSourceStream();
  FStream = Stream;
  FFreeStream = FreeStream;
  ResetLayout();
  FLines.clear();
  // A null stream gives a loaded document without lines, which has one blank page.
  if (Stream) {
    const std::vector<uint8_t> Bytes = ReadRest(*Stream);
    FLines = DecodeTextLines(Bytes.data(), Bytes.size());
  }
  // The lines are held: a stream of our own is not needed any more.
  if (FFreeStream) ReleaseSourceStream();
  FIsLoaded = true;
}

std::u16string TkvTextDocument::Text() const {
  std::u16string R;
  for (const std::u16string& L : FLines) R += L;
  return R;
}

void TkvTextDocument::Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) {
  TkvPageRange Pages;
  ParsePageRangeText(PageRange, SourceDocument.GetPageCount(), Pages);
  // The lines gather in a local list and replace FLines at the end, so an exception from the
  // source or an event handler leaves the old ones in place.
  std::vector<std::u16string> Lines;
  for (int32_t P : Pages) {
    if (BeginAssignPage) {
      TkvBeginCopyPageEventArgs A{P};
      BeginAssignPage(this, A);
    }
    const std::string Heading = "Page " + std::to_string(P);
    Lines.emplace_back(Heading.begin(), Heading.end());
    // A page the source does not return adds its heading alone.
    TkvPage* Page = SourceDocument.GetPage(P);
    if (Page) {
      const std::vector<TkvDocItem*>& Elements = Page->GetPageElements();
      // The first element decides for the whole page: if it is a text element, elements of other
      // kinds are left out.
      if (!Elements.empty() && dynamic_cast<const TkvTextElement*>(Elements.front())) {
        std::vector<const TkvTextElement*> Texts;
        for (const TkvDocItem* E : Elements)
          if (auto* T = dynamic_cast<const TkvTextElement*>(E)) Texts.push_back(T);
        textdoc::TkvLineAnalyzer(Texts, Lines);
      } else {
        // One line per element: a Word paragraph's line holds the text of its runs' text
        // items; other elements give an empty line.
        for (const TkvDocItem* E : Elements) {
          std::u16string& Line = Lines.emplace_back();
          if (auto* P = dynamic_cast<const TkvParagraph*>(E))
            for (const TkvDocItem* C : P->Items())
              if (auto* R = dynamic_cast<const TkvRun*>(C))
                for (const TkvDocItem* I : R->Items())
                  if (auto* T = dynamic_cast<const TkvTextitem*>(I)) Line += T->ShownText();
        }
      }
    }
    if (EndAssignPage) {
      TkvEndCopyPageEventArgs A{P, 1};
      EndAssignPage(this, A);
    }
  }
  FLines = std::move(Lines);
  ResetLayout();
  FIsLoaded = true;
}

bool TkvTextDocument::Save() {
  // The request comes before the output fields are read, because the output event may supply the
  // stream.
  RequestOutput(oiDocument, 1, 1);
  // With this mark DecodeTextLines picks UTF-8 when the file is read back, and the CR LF behind
  // the last line adds no line there.
  std::string Out = "\xEF\xBB\xBF";
  for (const std::u16string& L : FLines) {
    Out += WideToUtf8(L);
    Out += "\r\n";
  }
  if (FStreamOutput) {
    if (FOutputStream) FOutputStream->WriteBuffer(Out.data(), static_cast<int64_t>(Out.size()));
    return true;
  }
  if (FOutputFilePath.empty())
    throw ExkvException("No output file was named for the text document");
  TFileStream F(FOutputFilePath, fmCreate);
  F.WriteBuffer(Out.data(), static_cast<int64_t>(Out.size()));
  return true;
}

// ---------------------------------------------------------------- line analyzer

namespace textdoc {

double SpaceWidthOf(const TkvFont* Font) {
  const double W = MeasuredSpaceWidth(Font);
  // A width of 1 would make almost any gap look like a space between words, so it is replaced like
  // a width of zero.
  return W == 1 || W <= 0 ? 3.6 : W;
}

double MeasuredSpaceWidth(const TkvFont* Font) {
  static std::mutex Lock;
  static std::map<std::string, double> Cache;
  const std::string Name = Font && !Font->Name.empty() ? Font->Name : "Arial";
  const int32_t Size = Font && Font->Size > 0 ? Font->Size : 10;
  TFontStyles Style = 0;
  if (Font && Font->Style.Contains(fsBold)) Style |= vellumo::fsBold;
  if (Font && Font->Style.Contains(fsItalic)) Style |= vellumo::fsItalic;
  // The key is made from the values after defaulting, so a missing font and a plain Arial 10 share
  // the entry "Arial|10|0".
  const std::string Key = Name + "|" + std::to_string(Size) + "|" + std::to_string(Style);
  // The lock covers the measuring too, so two threads do not measure the same font twice. Entries
  // stay for the life of the process.
  std::lock_guard<std::mutex> G(Lock);
  if (auto It = Cache.find(Key); It != Cache.end()) return It->second;
  TBitmap Scratch(1, 1);
  TCanvas C(Scratch);
  C.Font().SetName(Name);
  C.Font().SetSize(Size);
  C.Font().SetStyle(Style);
  const double W = C.TextWidth(u" ");
  Cache[Key] = W;
  return W;
}

namespace {

// A working copy of one element: the caller's elements are never changed.
struct TEl {
  std::u16string Text;
  // Borrowed from the caller's element, which has to outlive the analysis.
  const TkvFont* Font = nullptr;
  double X = 0, Y = 0, W = 0, H = 0;
  std::vector<TkVRectF> Chars;
  TkvTextAlignment Align = taBaseline;
  double Space = 3.6;
  double Right() const { return X + W; }
};

struct TLine {
  // Indices into TAnalysis::E rather than copies: a baseline changed in E is seen by whichever
  // line holds the element.
  std::vector<size_t> Els;
  double X = 0, Y = 0, W = 0, H = 0;
  double Left() const { return X; }
  double Right() const { return X + W; }
};

// Elements keep their index in E throughout while lines trade indices. Run is for one call per
// object, as it does not clear Lines first.
class TAnalysis {
 public:
  explicit TAnalysis(std::vector<TEl> Els) : E(std::move(Els)) {}

  void Run(std::vector<std::u16string>& Out) {
    if (E.empty()) return;
    // 2. By baseline, stable.
    std::vector<size_t> Order(E.size());
    for (size_t I = 0; I < E.size(); ++I) Order[I] = I;
    std::stable_sort(Order.begin(), Order.end(),
                     [&](size_t A, size_t B) { return E[A].Y < E[B].Y; });
    // 3. Rows of exactly equal baselines, each left to right.
    std::vector<std::vector<size_t>> Rows;
    for (size_t I : Order) {
      if (Rows.empty() || E[Rows.back().front()].Y != E[I].Y) Rows.emplace_back();
      Rows.back().push_back(I);
    }
    // 4. Segments of a row split at wide gaps.
    for (auto& Row : Rows) {
      SortByX(Row);
      TLine L;
      for (size_t K = 0; K < Row.size(); ++K) {
        if (K > 0) {
          const TEl& P = E[Row[K - 1]];
          const TEl& C = E[Row[K]];
          const double Sp = (C.H > P.H ? C : P).Space;
          // The blank of the taller neighbour sets the limit: with a blank of 3 and a left part
          // ending at 100, a part starting at 107 opens a new segment, one at 106 does not.
          if (C.X - P.Right() > 2 * Sp) {
            Lines.push_back(std::move(L));
            L = TLine();
          }
        }
        L.Els.push_back(Row[K]);
      }
      Lines.push_back(std::move(L));
    }
    // 5.
    for (TLine& L : Lines) Recompute(L);
    // 6. Joining and script folding.
    size_t I = 1;
    while (I < Lines.size()) {
      bool Moved = false;
      for (size_t J = 0; J < I && !Moved; ++J) {
        TLine& A = Lines[J];  // earlier
        TLine& B = Lines[I];  // later
        const double Sp = E[(B.H > A.H ? B : A).Els.front()].Space;
        // Negative when the lines overlap: 10 to 50 against 60 to 80 gives a gap of 10, against 40
        // to 80 one of -10.
        const double Gap = std::max(B.Left() - A.Right(), A.Left() - B.Right());
        const bool Near = A.Left() >= B.Left() - Sp && A.Right() <= B.Right() + Sp;
        const bool NearB = B.Left() >= A.Left() - Sp && B.Right() <= A.Right() + Sp;
        if (std::fabs(B.Y - A.Y) < 0.2 && Gap < Sp + 2) {
          MoveInto(I, J, nullptr, 0, taBaseline);
          I = J + 1;
          Moved = true;
        } else if (B.H > A.H && B.Y > A.Y && B.Y - A.Y < 0.75 * B.H && Near) {
          // Copies are needed, since MoveInto erases from Lines and so invalidates A and B; Moved
          // then ends the scan before they are used again.
          const double Y = B.Y, H = B.H;
          // The receiving line moves up one place; the scan goes on after it.
          MoveInto(J, I, &Y, H, taSuperscript);
          Moved = true;
        } else if (B.H < A.H && B.Y > A.Y && B.Y - A.Y < 0.75 * B.H && NearB) {
          const double Y = A.Y, H = A.H;
          MoveInto(I, J, &Y, H, taSubscript);
          I = J + 1;
          Moved = true;
        }
      }
      if (!Moved) ++I;
    }
    // 7. Spaces restored at gaps between character boxes.
    for (TEl& El : E) RestoreSpaces(El);
    // 8. Neighbours on nearly one baseline.
    for (size_t K = 0; K + 1 < Lines.size();) {
      TLine& A = Lines[K];
      TLine& B = Lines[K + 1];
      double Sp = 0;
      for (const TLine* L : {&A, &B})
        for (size_t X : L->Els) Sp = std::max(Sp, E[X].Space);
      const double Gap = B.Left() - A.Right();
      const double DY = std::fabs(B.Y - A.Y);
      bool Merge = false;
      if (DY <= 0.05 && B.Left() > A.Left()) {
        // Lines merge across less than 3 blanks on practically equal baselines, or less than 10
        // when one is under a fifth as wide as the other. With a blank of 3, widths 100 and 15
        // allow a gap below 30, widths 100 and 40 one below 9.
        const double WMax = std::max(A.W, B.W);
        Merge =
            (Gap < 3 * Sp && DY <= 0.01) || (std::fabs(A.W - B.W) > 0.8 * WMax && Gap < 10 * Sp);
      }
      if (Merge) {
        A.Els.insert(A.Els.end(), B.Els.begin(), B.Els.end());
        SortByX(A.Els);
        Recompute(A);
        Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(K + 1));
      } else {
        ++K;
      }
    }
    // 9. One text per reading line: lines on one baseline are joined.
    for (size_t K = 0; K < Lines.size();) {
      std::vector<size_t> Row = Lines[K].Els;
      size_t Next = K + 1;
      // Lines are compared with the first of the group, not with their neighbour, so small steps
      // do not add up: of 100, 100.15 and 100.3 the third starts its own line.
      while (Next < Lines.size() && std::fabs(Lines[Next].Y - Lines[K].Y) < 0.2) {
        Row.insert(Row.end(), Lines[Next].Els.begin(), Lines[Next].Els.end());
        ++Next;
      }
      SortByX(Row);
      std::u16string Text;
      for (size_t X = 0; X < Row.size(); ++X) {
        const TEl& C = E[Row[X]];
        if (X > 0) {
          const TEl& P = E[Row[X - 1]];
          const bool Blank =
              (!Text.empty() && Text.back() == u' ') || (!C.Text.empty() && C.Text.front() == u' ');
          // The wider blank decides: at 3.6, a gap above 1.08 becomes a blank, unless one of the
          // texts already brings its own.
          if (!Blank && C.X - P.Right() > 0.3 * std::max(P.Space, C.Space)) Text += u' ';
        }
        Text += C.Text;
      }
      Out.push_back(std::move(Text));
      K = Next;
    }
  }

 private:
  void SortByX(std::vector<size_t>& V) {
    std::stable_sort(V.begin(), V.end(), [&](size_t A, size_t B) { return E[A].X < E[B].X; });
  }

  // Relies on Els being sorted by X, as the first element gives the left edge and baseline. The
  // right edge is a maximum because an early wide element may reach past later ones.
  void Recompute(TLine& L) {
    if (L.Els.empty()) return;
    const TEl& F = E[L.Els.front()];
    double Right = F.Right(), H = 0;
    for (size_t X : L.Els) {
      Right = std::max(Right, E[X].Right());
      H = std::max(H, E[X].H);
    }
    L.X = F.X;
    L.Y = F.Y;
    L.W = Right - F.X;
    L.H = H;
  }

  // Moves the elements of line From into line To (optionally giving them a baseline and
  // height and a script alignment), then drops From.
  void MoveInto(size_t From, size_t To, const double* Y, double H, TkvTextAlignment Align) {
    for (size_t X : Lines[From].Els) {
      if (Y) {
        // A script takes over the receiving line's baseline, since it may become the leftmost
        // element, from which Recompute reads the line's Y.
        E[X].Y = *Y;
        E[X].H = H;
        E[X].Align = Align;
      }
      Lines[To].Els.push_back(X);
    }
    SortByX(Lines[To].Els);
    Recompute(Lines[To]);
    Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(From));
  }

  static void RestoreSpaces(TEl& El) {
    // Boxes and characters are matched by index, so a text whose counts differ is left as it is.
    if (El.Chars.size() < 2 || El.Chars.size() != El.Text.size()) return;
    std::u16string R;
    R.reserve(El.Text.size() + 8);
    for (size_t K = 0; K < El.Text.size(); ++K) {
      R += El.Text[K];
      if (K + 1 < El.Chars.size()) {
        const double Gap = El.Chars[K + 1].X - El.Chars[K].Right();
        // With a blank of 3, a box ending at 50 and the next starting at 54 get a blank between
        // them. None is added after the first character or beside an existing blank.
        if (Gap > El.Space && El.Text[K] != u' ' && K != 0 && R.back() != u' ' &&
            El.Text[K + 1] != u' ')
          R += u' ';
      }
    }
    if (R != El.Text) El.Text = std::move(R);
  }

  std::vector<TEl> E;
  std::vector<TLine> Lines;
};

}  // namespace

TkvLineAnalyzer::TkvLineAnalyzer(const std::vector<const TkvTextElement*>& ATextItemList,
                                 std::vector<std::u16string>& AFinalList) {
  std::vector<TEl> Els;
  Els.reserve(ATextItemList.size());
  for (const TkvTextElement* T : ATextItemList) {
    if (!T) continue;
    TEl El;
    El.Text = T->Text;
    El.Font = T->Font.get();
    El.Chars = T->CharBoundingRect;
    El.Align = T->TextAlignment;
    // The bounding rectangle gives the size when there is one; otherwise it is taken from the
    // character boxes, the height being that of the tallest.
    if (T->BoundingRect) {
      El.W = T->BoundingRect->Width;
      El.H = T->BoundingRect->Height;
    }
    // 1. Anchored at the first character's left edge and baseline.
    if (!El.Chars.empty()) {
      El.X = El.Chars.front().X;
      El.Y = El.Chars.front().Bottom();
      if (!T->BoundingRect) {
        El.W = El.Chars.back().Right() - El.X;
        for (const TkVRectF& C : El.Chars) El.H = std::max(El.H, C.Height);
      }
    }
    El.Space = SpaceWidthOf(El.Font);
    Els.push_back(std::move(El));
  }
  TAnalysis(std::move(Els)).Run(AFinalList);
}

}  // namespace textdoc

}  // namespace vellumo::kvconv

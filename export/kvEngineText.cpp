// The engine's text operations beyond the plain TextOut: wrapped text, vertical text,
// inline-styled runs, text cut to a rectangle, text boxes, paragraphs, placeholders, and
// the preparation of lines that writers draw.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "export/kvCstDocEng.h"
#include "platform/fonts/Fonts.h"

namespace vellumo::kvexport {

namespace {

char16_t Upper(char16_t C) { return (C >= u'a' && C <= u'z') ? char16_t(C - 32) : C; }

bool EqualsIgnoreCase(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (Upper(A[I]) != Upper(B[I])) return false;
  return true;
}

size_t FindIgnoreCase(const std::u16string& Text, std::u16string_view Pattern, size_t From) {
  if (Pattern.empty() || Text.size() < Pattern.size()) return std::u16string::npos;
  for (size_t I = From; I + Pattern.size() <= Text.size(); ++I)
    if (EqualsIgnoreCase(std::u16string_view(Text).substr(I, Pattern.size()), Pattern)) return I;
  return std::u16string::npos;
}

// Every occurrence of Pattern, found in any case, replaced by Value.
std::u16string ReplaceTextIgnoreCase(const std::u16string& Text, std::u16string_view Pattern,
                                     const std::u16string& Value) {
  std::u16string R;
  size_t P = 0;
  for (size_t At = FindIgnoreCase(Text, Pattern, 0); At != std::u16string::npos;
       At = FindIgnoreCase(Text, Pattern, P)) {
    R.append(Text, P, At - P);
    R += Value;
    P = At + Pattern.size();
  }
  R.append(Text, P, std::u16string::npos);
  return R;
}

std::u16string NowText(const char* Format) {
  std::time_t Now = std::time(nullptr);
  std::tm Tm{};
  localtime_r(&Now, &Tm);
  char Buf[96];
  std::strftime(Buf, sizeof Buf, Format, &Tm);
  return Utf8ToWide(Buf);
}

double Width(const TFontInstancePtr& F, std::u16string_view S) {
  return S.empty() ? 0 : F->TextExtent(std::u16string(S)).cx;
}

// The text widened with blanks to Target: the blanks that fit go after each word but the
// last (each gap taking the remaining count over the remaining gaps), or after each
// character but the last when there is one word.
std::u16string JustifyTextToWidth(const std::u16string& Text, const TFontInstancePtr& F,
                                  double Target) {
  if (Text.empty()) return Text;
  double Blank = Width(F, u" ");
  if (Blank <= 0) return Text;
  int32_t N = static_cast<int32_t>((Target - Width(F, Text)) / Blank);
  if (N <= 0) return Text;
  std::vector<std::u16string> Parts;
  size_t Start = 0;
  while (Start < Text.size() && Text[Start] == u' ') ++Start;  // leading blanks stay first
  size_t From = 0;
  for (size_t I = Start; I < Text.size(); ++I)
    if (Text[I] == u' ' && (I + 1 == Text.size() || Text[I + 1] != u' ')) {
      Parts.push_back(Text.substr(From, I + 1 - From));
      From = I + 1;
    }
  if (From < Text.size()) Parts.push_back(Text.substr(From));
  if (Parts.size() < 2) {
    Parts.clear();
    for (char16_t C : Text) Parts.emplace_back(1, C);
  }
  int32_t Gaps = static_cast<int32_t>(Parts.size()) - 1;
  std::u16string R;
  for (size_t I = 0; I < Parts.size(); ++I) {
    R += Parts[I];
    if (Gaps > 0 && I + 1 < Parts.size()) {
      int32_t Take = N / Gaps;
      R.append(size_t(Take), u' ');
      N -= Take;
      --Gaps;
    }
  }
  return R;
}

}  // namespace

TTextSize TkvCustomDocumentEngine::MeasureText(const std::u16string& Text, const TFont& AFont) const {
  auto F = TFontInstance::Get(AFont.Desc());
  if (Text.empty()) {
    TTextSize S = F->TextExtent(u" ");
    S.cx = 1;
    return S;
  }
  return F->TextExtent(Text);
}

// Placeholders.

std::u16string TkvCustomDocumentEngine::ReplacePlaceholders(const std::u16string& Text,
                                                            bool WithPageNumbers) {
  if (!Preferences.CalculateVariables || Text.empty()) return Text;
  std::u16string R = Text;
  if (R.find(u"<%") == std::u16string::npos) return R;
  if (WithPageNumbers) {
    R = ReplaceTextIgnoreCase(R, u"<%Pg#%>", Utf8ToWide(std::to_string(FCurrentPage)));
    R = ReplaceTextIgnoreCase(R, u"<%PgCnt%>", Utf8ToWide(std::to_string(FPageCount)));
  }
  R = ReplaceTextIgnoreCase(R, u"<%ShortDate%>", NowText("%d/%m/%Y"));
  R = ReplaceTextIgnoreCase(R, u"<%ShortTime%>", NowText("%H:%M"));
  R = ReplaceTextIgnoreCase(R, u"<%LongDate%>", NowText("%A, %d %B %Y"));
  R = ReplaceTextIgnoreCase(R, u"<%LongTime%>", NowText("%H:%M:%S"));
  R = ReplaceTextIgnoreCase(R, u"<%Author%>", DocInfo.Author);
  R = ReplaceTextIgnoreCase(R, u"<%Creator%>", DocInfo.Creator);
  R = ReplaceTextIgnoreCase(R, u"<%Subject%>", DocInfo.Subject);
  R = ReplaceTextIgnoreCase(R, u"<%Title%>", DocInfo.Title);
  if (!OnCalcVariables) return R;
  // User placeholders, from the start: each name is asked for once and every occurrence
  // of its placeholder replaced.
  size_t From = 0;
  for (int Guard = 0; Guard < 100000; ++Guard) {
    size_t S = R.find(u"<%", From);
    if (S == std::u16string::npos) break;
    size_t E = R.find(u"%>", S + 2);
    if (E == std::u16string::npos) break;
    if (E < S + 3) {  // no name between the marks
      From = S + 2;
      continue;
    }
    size_t Inner = R.find(u"<%", S + 2);
    if (Inner != std::u16string::npos && Inner < E) {  // a nested start
      From = S + 4;
      continue;
    }
    std::u16string Placeholder = R.substr(S, E + 2 - S);
    if (EqualsIgnoreCase(Placeholder, u"<%Pg#%>") || EqualsIgnoreCase(Placeholder, u"<%PgCnt%>")) {
      From = E + 2;
      continue;
    }
    std::u16string Value;
    OnCalcVariables(WideToUtf8(R.substr(S + 2, E - S - 2)), Value);
    std::u16string Before = R.substr(0, S);
    R = Before + ReplaceTextIgnoreCase(R.substr(S), Placeholder, Value);
    From = S + Value.size();
  }
  return R;
}

// Text items.

void TkvCustomDocumentEngine::AddTextItem(double X, double Y, const std::u16string& Text,
                                          bool WithBiDi) {
  auto T = std::make_unique<TkvTextItem>();
  T->X = X;
  T->Y = Y;
  T->Lines.push_back(Text);
  T->Font = Font;
  T->Brush = Brush;
  T->TextEffects = TextEffects;
  T->RotationAngle = FTextRotationAngle;
  T->Alignment = FTextAlignment;
  T->RightToLeft = WithBiDi && BiDiMode == bdRightToLeft;
  T->WidthOfTheText = Text.empty() ? 0 : MeasureText(Text, Font).cx;
  AddItem(std::move(T));
}

int32_t TkvCustomDocumentEngine::WrapText(const std::u16string& Text,
                                          std::vector<std::u16string>& Lines, double AWidth,
                                          double FirstWidth, bool SingleLine, const TFont& AFont) {
  return WrapCore(Text, Lines, AWidth, FirstWidth, SingleLine, AFont, 1.0);
}

// Word wrap. A word runs to a blank (taken with it), a line end or the text's end; words
// that do not fit the room left start a new line, and a word wider than a whole line is cut
// into lines of what fits. Widths are multiplied by Scale (the rotation's cosine).
int32_t TkvCustomDocumentEngine::WrapCore(const std::u16string& Text,
                                          std::vector<std::u16string>& Lines, double AWidth,
                                          double FirstWidth, bool SingleLine, const TFont& AFont,
                                          double Scale) {
  auto F = TFontInstance::Get(AFont.Desc());
  auto W = [&](std::u16string_view S) { return Width(F, S) * Scale; };
  if (SingleLine) {
    Lines.assign(1, Text);
    return static_cast<int32_t>(std::lround(W(Text + u" ") + 2.0 * Pen.GetWidth()));
  }
  const int32_t Result = static_cast<int32_t>(std::lround(AWidth));
  if (AWidth <= 0) return Result;
  double Room = Lines.size() <= 1 ? FirstWidth : AWidth;
  if (!Lines.empty()) Room -= W(Lines.back());
  const size_t N = Text.size();
  size_t E = 0;  // the current word starts here
  bool Ended = false;
  for (size_t I = 0; I < N; ++I) {
    const char16_t C = Text[I];
    const bool Break = C == 0 || C == u'\n' || C == u'\r' || C == u' ';
    if (Ended) {
      // Right after a word end: never one itself; a line end there is skipped.
      Ended = false;
      if (C == u'\r' || C == u'\n') E = I + 1;
      if (I + 1 < N) continue;
      if (C == u'\r' || C == u'\n') break;
    } else if (!(I + 1 == N || Break)) {
      continue;
    }
    const bool LineEnd = C == u'\r' || C == u'\n';
    std::u16string Word = Text.substr(E, (LineEnd ? I : I + 1) - std::min(E, I + 1));
    double Ww = W(Word);
    if (Ww != 0) {
      if (Ww > Room) {
        if (Ww > AWidth) {
          // Cut into lines of what fits a whole line.
          while (Ww > AWidth) {
            size_t K = 0;
            while (K < Word.size() && W(std::u16string_view(Word).substr(0, K + 1)) <= AWidth) ++K;
            if (K == 0) return Result;
            Lines.push_back(Word.substr(0, K));
            Word.erase(0, K);
            Ww = W(Word);
          }
        }
        Lines.push_back(Word);
        Room = AWidth - Ww;
      } else {
        if (Lines.empty()) Lines.emplace_back();
        Lines.back() += Word;
        Room -= Ww;
      }
    }
    if (LineEnd) {
      if (Lines.empty()) Lines.emplace_back();
      Lines.back() += u"\r\n";
      Lines.emplace_back();
      Room = AWidth;
    }
    Ended = true;
    E = I + 1;
  }
  if (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
  return Result;
}

void TkvCustomDocumentEngine::TextOut(double X, double Y, const std::u16string& Text,
                                      bool WrapAtMargin) {
  if (!WrapAtMargin) return TextOut(X, Y, Text);
  if (!DrawCallAllowed(ckText, irText)) return;
  const double X0 = ToNativeX(X) + FBandRect.Left;
  double Yn = ToNativeY(Y) + FBandRect.Top;
  std::vector<std::u16string> Lines;
  const double Cos = std::cos(FTextRotationAngle * 0.017453292519943295);
  WrapCore(Text, Lines, FBandRect.Right - FBandRect.Left, FBandRect.Right - X0, false, Font, Cos);
  for (size_t I = 0; I < Lines.size(); ++I) {
    std::u16string L = Lines[I];
    while (!L.empty() && (L.back() == u'\n' || L.back() == u'\r')) L.pop_back();
    AddTextItem(I == 0 ? X0 : FBandRect.Left, Yn, L, true);
    Yn += MeasureText(L, Font).cy;
  }
}

void TkvCustomDocumentEngine::TextOutV(double X, double Y, const std::u16string& Text,
                                       bool TopDown) {
  if (!DrawCallAllowed(ckText, irText)) return;
  const double A = FTextRotationAngle * 0.017453292519943295;
  const double H = TextHeight(Text);
  for (char16_t C : Text) {
    TextOut(X, Y, std::u16string(1, C));
    const double Dx = H * std::sin(A), Dy = H * std::cos(A);
    X += TopDown ? Dx : -Dx;
    Y += TopDown ? Dy : -Dy;
  }
}

void TkvCustomDocumentEngine::HTMLTextOut(double X, double Y, const std::u16string& HTMLText) {
  // Pixels for the length of the call.
  const TkvUnitType SavedUnit = FMeasurementUnit;
  const double Px = X * FNativeConversionFactor, Py = Y * FNativeConversionFactor;
  SetMeasurementUnit(muPixels);
  double Cx = ToNativeX(Px) + FBandRect.Left;
  const double Cy = ToNativeY(Py) + FBandRect.Top;
  uint32_t Opened = 0;  // styles a tag opened
  std::u16string Run;
  auto Flush = [&] {
    if (DrawCallAllowed(ckText, irText) && IsInBand(Cx, Cy)) AddTextItem(Cx, Cy, Run, false);
    Cx += Run.empty() ? 0 : MeasureText(Run, Font).cx;
    Run.clear();
  };
  auto Apply = [&](const std::u16string& Tag) {
    static const struct {
      const char16_t* Open;
      const char16_t* Close;
      uint32_t Style;
    } Tags[] = {{u"<B>", u"</B>", fsBold},
                {u"<U>", u"</U>", fsUnderline},
                {u"<I>", u"</I>", fsItalic},
                {u"<S>", u"</S>", fsStrikeOut}};
    for (const auto& T : Tags) {
      if (EqualsIgnoreCase(Tag, T.Open)) {
        Font.SetStyle(TFontStyles(Font.GetStyle() | T.Style));
        Opened |= T.Style;
      } else if (EqualsIgnoreCase(Tag, T.Close)) {
        Font.SetStyle(TFontStyles(Font.GetStyle() & ~T.Style));
        Opened &= ~T.Style;
      }
    }
  };
  bool Escaped = false;
  const size_t N = HTMLText.size();
  for (size_t I = 0; I < N; ++I) {
    const char16_t C = HTMLText[I];
    if (C == u'/') {
      if (I + 1 < N && HTMLText[I + 1] == u'/') {
        Run += u'/';
        Escaped = true;
        ++I;
      } else {
        Escaped = false;
      }
      continue;
    }
    if (C == u'<') {
      if (I == 0 || HTMLText[I - 1] != u'/' || Escaped) {
        Flush();
        size_t J = I;
        while (J < N && HTMLText[J] != u'>' && HTMLText[J] != u' ') ++J;
        if (J < N && HTMLText[J] == u'>') {
          Apply(HTMLText.substr(I, J - I) + u">");
          I = J;
        }
        // Stopped at a blank or the end: the tag's text is read as ordinary text.
      } else {
        Run += u'<';
      }
      continue;
    }
    if (C == u'>') {
      if (I > 0 && HTMLText[I - 1] == u'/' && !Escaped) Run += u'>';
      continue;
    }
    Run += C;
  }
  Flush();
  Font.SetStyle(TFontStyles(Font.GetStyle() & ~Opened));
  SetMeasurementUnit(SavedUnit);
}

void TkvCustomDocumentEngine::TextRect(const TkvRect& Rect, double X, double Y,
                                       const std::u16string& Text) {
  if (!DrawCallAllowed(ckText, irText)) return;
  const double Nx = ToNativeX(X) + FBandRect.Left, Ny = ToNativeY(Y) + FBandRect.Top;
  if (!IsInBand(Nx, Ny)) return;
  AddTextItem(Nx, Ny, Text, false);
  auto& T = static_cast<TkvTextItem&>(*FCurrentDocumentItemList->back());
  T.IsClipRect = true;
  T.ClipRect = ToNativeRect(Rect);
}

void TkvCustomDocumentEngine::TextBox(const TkvRect& ARect, const std::u16string& Text,
                                      TkvHAlignment HAlignment, TkvVAlignment VAlignment) {
  if (!DrawCallAllowed(ckText, irText)) return;
  TkvRect R = ToNativeRect(ARect);
  R.Left += FBandRect.Left;
  R.Top += FBandRect.Top;
  if (!IsInBand(R.Left, R.Top)) return;
  R.Right = std::min(R.Right + FBandRect.Left, FBandRect.Right);
  R.Bottom = std::min(R.Bottom + FBandRect.Top, FBandRect.Bottom);
  auto B = std::make_unique<TkvTextBoxItem>();
  B->X = R.Left;
  B->Y = R.Top;
  B->Font = Font;
  B->Brush = Brush;
  B->Pen = Pen;
  B->Frame = Frame;
  B->TextEffects = TextEffects;
  B->BoxWidth = R.Width();
  B->BoxHeight = R.Height();
  B->HAlign = HAlignment;
  B->VAlign = VAlignment;
  const double Inner = B->BoxWidth - Frame.InternalMargin.Left - Frame.InternalMargin.Right;
  WrapText(ReplacePlaceholders(Text, false), B->Lines, Inner, Inner, false, B->Font);
  AddItem(std::move(B));
}

// Paragraphs.

void TkvCustomDocumentEngine::BeginPara() {
  if (!FIsDocumentStarted) return;
  FCurrentOffsetY += TextFormatting.BeforeSpace;
  double Y = FBandRect.Top + FCurrentOffsetY;
  // A paragraph that would start at or below the band's bottom starts on a new page, as far
  // below that page's band top as it lay below the old band (whatever AutoPaginate says).
  for (int Guard = 0; FRecordingBand == btContent && Y >= FBandRect.Bottom &&
                      FBandRect.Bottom > FBandRect.Top && Guard < 1000;
       ++Guard) {
    const double OldBottom = FBandRect.Bottom;
    NewPage();
    if (!FIsDocumentStarted) return;
    Y = std::abs(Y - OldBottom) + FBandRect.Top;
    FCurrentOffsetY = Y - FBandRect.Top;
  }
  auto P = std::make_unique<TkvParagraphItem>();
  P->Settings = TextFormatting;
  P->X = FBandRect.Left;
  TkvParaRun& Run = P->Runs.front();
  Run.X = FBandRect.Left;
  Run.Y = Y;
  P->Width = FBandRect.Right - Run.X - TextFormatting.RightIndent - TextFormatting.LeftIndent;
  P->Height = FBandRect.Bottom - Run.Y;
  FParagraphItem = std::move(P);
}

// Runs follow one another: a run continues the line where the previous run ended.
double TkvCustomDocumentEngine::TextOut(const std::u16string& Text) {
  if (!DrawCallAllowed(ckText, irText) || !FParagraphItem) return -1 / FNativeConversionFactor;
  TkvParagraphItem& P = *FParagraphItem;
  TkvParaRun& Run = P.Runs.back();
  Run.Font = Font;
  Run.Brush = Brush;
  Run.TextEffects = TextEffects;
  if (TextEffects.TextRise == trSuperscript) P.IsSuperScript = true;
  if (TextEffects.TextRise == trSubscript) P.IsSubScript = true;
  const double H = MeasureText(u"W", Run.Font).cy * P.Settings.LineSpacing;
  double First = P.Width - P.Settings.FirstLineIndent;
  if (P.Runs.size() > 1) {
    const TkvParaRun& Prev = P.Runs[P.Runs.size() - 2];
    const std::u16string Last = Prev.Lines.empty() ? std::u16string() : Prev.Lines.back();
    const bool OneLine = Prev.Lines.size() <= 1;
    const double Start = OneLine ? Prev.X : P.X;
    Run.X = Start + (Last.empty() ? 0 : MeasureText(Last, Run.Font).cx);
    Run.Y = Prev.Y + (Prev.Lines.empty() ? 0 : double(Prev.Lines.size() - 1) * H);
    First = P.Width - (Run.X - P.X) - (Run.Y == P.Runs.front().Y ? P.Settings.FirstLineIndent : 0);
  }
  WrapText(ReplacePlaceholders(Text, false), Run.Lines, P.Width, First, false, Run.Font);
  double Used = Run.Y + double(Run.Lines.size()) * H - P.Runs.front().Y;
  P.Runs.emplace_back();
  double Left = P.Height - Used;
  return Left > 0 ? Left / FNativeConversionFactor : -1 / FNativeConversionFactor;
}

// A paragraph that runs below the content band goes on at the top of new pages (with
// AutoPaginate): the lines from the first one that does not fit move to a continuation on
// the next page, which may overflow in turn. The first line of a page always stays, so a
// line taller than the band cannot loop. In the footer band the lines that do not fit are
// left out (there is no next footer to take them); other bands keep them all.
void TkvCustomDocumentEngine::EndPara() {
  if (!FIsDocumentStarted || !FParagraphItem) return;
  std::unique_ptr<TkvParagraphItem> P = std::move(FParagraphItem);
  while (P->Runs.size() > 1 && P->Runs.back().Lines.empty()) P->Runs.pop_back();
  for (;;) {
    auto LineHeight = [&](const TkvParaRun& R) {
      return MeasureText(u"W", R.Font).cy * P->Settings.LineSpacing;
    };
    const double Top = P->Runs.front().Y;
    double Bottom = Top, Cut = std::numeric_limits<double>::infinity();
    for (const TkvParaRun& R : P->Runs) {
      const double H = LineHeight(R);
      Bottom = std::max(Bottom, R.Y + double(std::max<size_t>(R.Lines.size(), 1)) * H);
      for (size_t I = 0; I < R.Lines.size(); ++I) {
        const double LineTop = R.Y + double(I) * H;
        if (LineTop > Top && LineTop + H > FBandRect.Bottom + 0.01) {
          Cut = std::min(Cut, LineTop);
          break;
        }
      }
    }
    // Only the content band goes on; a paragraph in the footer keeps the lines that fit.
    const bool Continue = AutoPaginate && FRecordingBand == btContent;
    const bool Drop = FRecordingBand == btFooter;
    if (!std::isfinite(Cut) || (!Continue && !Drop)) {
      P->Height = Bottom - Top;
      FCurrentOffsetY += P->Height;
      P->IsSuperScript = false;
      AddItem(std::move(P));
      return;
    }
    auto Cont = std::make_unique<TkvParagraphItem>();
    Cont->Runs.clear();
    Cont->Settings = P->Settings;
    Cont->Settings.FirstLineIndent = 0;  // it goes on inside the paragraph
    Cont->Settings.BeforeSpace = 0;
    Cont->IsSubScript = P->IsSubScript;
    Cont->X = P->X;
    Cont->Width = P->Width;
    std::vector<TkvParaRun> Kept;
    for (TkvParaRun& R : P->Runs) {
      const double H = LineHeight(R);
      size_t From = R.Lines.size();
      for (size_t I = 0; I < R.Lines.size(); ++I)
        if (R.Y + double(I) * H >= Cut - 0.01) {
          From = I;
          break;
        }
      if (From < R.Lines.size()) {
        TkvParaRun C;
        C.Font = R.Font;
        C.Brush = R.Brush;
        C.TextEffects = R.TextEffects;
        C.X = From == 0 ? R.X : P->X;
        C.Y = R.Y + double(From) * H - Cut;  // from the continuation's top
        C.Lines.assign(R.Lines.begin() + std::ptrdiff_t(From), R.Lines.end());
        R.Lines.resize(From);
        Cont->Runs.push_back(std::move(C));
      }
      if (!R.Lines.empty() || Kept.empty()) Kept.push_back(std::move(R));
    }
    P->Runs = std::move(Kept);
    P->Height = Cut - Top;
    FCurrentOffsetY += P->Height;
    P->IsSuperScript = false;
    if (!Continue) {
      AddItem(std::move(P));
      return;
    }
    const double OldLeft = FBandRect.Left;
    AddItem(std::move(P));
    NewPage();
    if (!FIsDocumentStarted || Cont->Runs.empty()) return;
    FCurrentOffsetY = 0;
    const double NewTop = FBandRect.Top, Shift = FBandRect.Left - OldLeft;
    Cont->X += Shift;
    for (TkvParaRun& C : Cont->Runs) {
      C.X += Shift;
      C.Y += NewTop;
    }
    Cont->Height = FBandRect.Bottom - NewTop;
    P = std::move(Cont);
  }
}

void TkvCustomDocumentEngine::RenderParagraphItem(TkvParagraphItem& Item) {
  const TkvTextFormatting& S = Item.Settings;
  const double Top = Item.Runs.empty() ? 0 : Item.Runs.front().Y;
  for (TkvParaRun& Run : Item.Runs) {
    TkvTextItem T;
    T.Font = Run.Font;
    T.Brush = Run.Brush;
    T.TextEffects = Run.TextEffects;
    auto F = TFontInstance::Get(Run.Font.Desc());
    const double H = F->TextExtent(u"W").cy * S.LineSpacing;
    for (size_t I = 0; I < Run.Lines.size(); ++I) {
      std::u16string Line = Run.Lines[I];
      for (size_t At; (At = Line.find(u"\r\n")) != std::u16string::npos;) Line.erase(At, 2);
      const bool FirstOfPara = I == 0 && Run.Y == Top;
      const double LineX = I == 0 ? Run.X : Item.X;
      const double Used = LineX - Item.X;
      double X = S.LeftIndent + LineX + (FirstOfPara ? S.FirstLineIndent : 0);
      double Room = Item.Width - Used - (FirstOfPara ? S.FirstLineIndent : 0);
      double W = Width(F, Line);
      T.Alignment = S.Alignment;
      if (S.Alignment == haRight) {
        X += Room - W;
      } else if (S.Alignment == haCenter) {
        X += (Room - W) / 2;
      } else if (S.Alignment == haJustify && I + 1 < Run.Lines.size()) {
        while (!Line.empty() && Line.back() == u' ') Line.pop_back();
        Line = JustifyTextToWidth(Line, F, Room);
        W = Width(F, Line);
      }
      T.X = X;
      T.Y = Run.Y + double(I) * H;
      T.Lines.assign(1, Line);
      T.WidthOfTheText = W;
      RenderTextItem(T);
    }
  }
}

// Text boxes.

void TkvCustomDocumentEngine::DrawTextLines(TkvTextItem& Item, TkvHAlignment HAlign,
                                            const TkvRect& Margins, double BoxHeight,
                                            double BoxWidth, TkvVAlignment VAlign) {
  TkvTextItem T;
  T.Font = Item.Font;
  T.Brush = Item.Brush;
  T.TextEffects = Item.TextEffects;
  T.RotationAngle = Item.RotationAngle;
  T.Alignment = Item.Alignment;
  auto F = TFontInstance::Get(Item.Font.Desc());
  const double H = F->TextExtent(u"W").cy;
  if (H <= 0) return;
  const double Room = BoxHeight - Margins.Top - Margins.Bottom;
  const size_t N = std::min(Item.Lines.size(), size_t(std::max(0.0, std::round(Room / H))));
  double Y = VAlign == vaCenter   ? Item.Y + (Room - H * double(N)) / 2
             : VAlign == vaBottom ? Item.Y + Room - H * double(N)
                                  : Item.Y + Margins.Top;
  const double Inner = BoxWidth - Margins.Left - Margins.Right;
  for (size_t I = 0; I < N; ++I) {
    std::u16string Line = Item.Lines[I];
    while (!Line.empty() && (Line.back() == u'\n' || Line.back() == u'\r')) Line.pop_back();
    double W = Width(F, Line);
    double X = Item.X + Margins.Left;
    if (HAlign == haRight) {
      while (!Line.empty() && Line.back() == u' ') Line.pop_back();
      W = Width(F, Line);
      X = Item.X + Margins.Left + Inner - W;
    } else if (HAlign == haCenter) {
      while (!Line.empty() && Line.back() == u' ') Line.pop_back();
      W = Width(F, Line);
      X = Item.X + Margins.Left + (Inner - W) / 2;
    } else if (HAlign == haJustify && I + 1 < Item.Lines.size()) {
      while (!Line.empty() && Line.back() == u' ') Line.pop_back();
      Line = JustifyTextToWidth(Line, F, Inner);
      W = Width(F, Line);
    }
    // Right-to-left text is placed by its end: the writer moves it back by its width.
    T.RightToLeft = Item.RightToLeft;
    T.X = Item.RightToLeft ? X + W : X;
    T.Y = Y;
    T.Lines.assign(1, Line);
    T.WidthOfTheText = W;
    RenderTextItem(T);
    Y += MeasureText(Line, Item.Font).cy;
  }
}

void TkvCustomDocumentEngine::RenderTextBoxItem(TkvTextBoxItem& Item) {
  const double X = Item.X, Y = Item.Y, W = Item.BoxWidth, H = Item.BoxHeight;
  // The background first: filled after the frame it would cover the frame's inner half.
  TPen Clear = Item.Pen;
  Clear.SetStyle(psClear);
  RenderRectangle(Clear, Item.Brush, X, Y, X + W, Y + H);
  if (Item.Frame.IsLeft) RenderLine(Item.Pen, X, Y, X, Y + H);
  if (Item.Frame.IsTop) RenderLine(Item.Pen, X, Y, X + W, Y);
  if (Item.Frame.IsRight) RenderLine(Item.Pen, X + W, Y, X + W, Y + H);
  if (Item.Frame.IsBottom) RenderLine(Item.Pen, X, Y + H, X + W, Y + H);
  TBrush Saved = Item.Brush;
  Item.Brush.SetStyle(bsClear);
  DrawTextLines(Item, Item.HAlign, Item.Frame.InternalMargin, H, W, Item.VAlign);
  Item.Brush = Saved;
}

std::u16string TkvCustomDocumentEngine::PrepareTextLine(TkvTextItem& Item, double& SavedX) {
  SavedX = Item.X;
  if (Item.Lines.empty()) return std::u16string();
  std::u16string Line = ReplacePlaceholders(Item.Lines[0], true);
  if (!Item.IsClipRect || Line.empty()) return Line;
  const TkvRect& C = Item.ClipRect;
  auto F = TFontInstance::Get(Item.Font.Desc());
  const double H = F->TextExtent(Line).cy * Item.FontScale;
  // A line the engine's own caller placed is left out unless it starts inside the
  // rectangle and stands at least half in it. A string a metafile clips is left out only
  // when wholly outside: one partly inside is drawn and the page's clip cuts its glyphs at
  // the rectangle, since its reference point often lies on the rectangle's edge, so the
  // top of its box (the base line less the em height) may lie just outside while its
  // glyphs are inside.
  const bool Outside = Item.IsFromMetafile
                           ? Item.Y + H <= C.Top || Item.Y >= C.Bottom
                           : Item.Y < C.Top || C.Bottom - H / 2 < Item.Y;
  if (Outside || Item.X >= C.Right) return std::u16string();
  // Characters left of the rectangle are dropped, but the one across its left edge stays.
  std::vector<double> Adv(Line.size());
  for (size_t I = 0; I < Line.size(); ++I)
    Adv[I] = F->TextExtent(Line.substr(I, 1)).cx * Item.FontScale * Item.HorizontalScale;
  size_t K = 0;
  double Taken = 0;
  while (K < Line.size() && Taken < C.Left - Item.X) Taken += Adv[K++];
  size_t Start = 0;
  if (K > 0) {
    Item.X = C.Left;
    Start = K - 1;
  }
  std::u16string R;
  double Wd = 0;
  for (size_t I = Start; I < Line.size() && Wd < C.Right - Item.X - 1; ++I) {
    R += Line[I];
    Wd += Adv[I];
  }
  return R;
}

}  // namespace vellumo::kvexport

namespace vellumo::kvexport {

namespace {

enum TBidiClass { bcDigit, bcNeutral, bcRightToLeft, bcLeftToRight };

TBidiClass BidiClassOf(char16_t C) {
  if (C >= u'0' && C <= u'9') return bcDigit;
  if ((C >= 32 && C <= 47) || (C >= 58 && C <= 64) || (C >= 91 && C <= 96) ||
      (C >= 123 && C <= 126))
    return bcNeutral;
  if ((C >= 0x0590 && C <= 0x06FF) || (C >= 0xFB1E && C <= 0xFDFF) || (C >= 0xFE70 && C <= 0xFEFF))
    return bcRightToLeft;
  return bcLeftToRight;
}

char16_t Mirrored(char16_t C) {
  switch (C) {
    case u'(': return u')';
    case u')': return u'(';
    case u'<': return u'>';
    case u'>': return u'<';
    case u'[': return u']';
    case u']': return u'[';
    case u'{': return u'}';
    case u'}': return u'{';
    default: return C;
  }
}

struct TBidiRun {
  TBidiClass Class;
  std::u16string Text;
};

// The text cut into runs of one class. A number takes the separators of this system's
// locale ("," thousands, "." decimals, "/" dates, ":" times) and "$" when a digit follows
// them, and a "%" or "$" right after it.
std::vector<TBidiRun> BidiRuns(const std::u16string& Text) {
  std::vector<TBidiRun> Runs;
  const size_t N = Text.size();
  for (size_t I = 0; I < N;) {
    const TBidiClass C = BidiClassOf(Text[I]);
    size_t J = I + 1;
    if (C == bcDigit) {
      for (;;) {
        while (J < N && BidiClassOf(Text[J]) == bcDigit) ++J;
        if (J + 1 < N && std::u16string_view(u",./:$").find(Text[J]) != std::u16string_view::npos &&
            BidiClassOf(Text[J + 1]) == bcDigit) {
          J += 2;
          continue;
        }
        break;
      }
      if (J < N && (Text[J] == u'%' || Text[J] == u'$')) ++J;
    } else {
      while (J < N && BidiClassOf(Text[J]) == C) ++J;
    }
    Runs.push_back({C, Text.substr(I, J - I)});
    I = J;
  }
  return Runs;
}

}  // namespace

// The line reads left to right. A stretch that starts with right-to-left letters and runs
// on through numbers, neutrals and more right-to-left letters up to the last of them before
// a left-to-right run (or the end) is shown right to left: its runs in reverse order, the
// letters and neutrals of each reversed with their brackets mirrored, numbers as written.
std::u16string TkvCustomDocumentEngine::ReorderBidiText(const std::u16string& Text) {
  const std::vector<TBidiRun> Runs = BidiRuns(Text);
  std::u16string R;
  R.reserve(Text.size());
  for (size_t I = 0; I < Runs.size();) {
    if (Runs[I].Class != bcRightToLeft) {
      R += Runs[I++].Text;
      continue;
    }
    size_t End = I + 1;  // one past the stretch's last right-to-left run or number
    for (size_t K = I + 1; K < Runs.size() && Runs[K].Class != bcLeftToRight; ++K)
      if (Runs[K].Class != bcNeutral) End = K + 1;
    for (size_t K = End; K-- > I;) {
      if (Runs[K].Class == bcDigit) {
        R += Runs[K].Text;
        continue;
      }
      for (size_t C = Runs[K].Text.size(); C-- > 0;) R += Mirrored(Runs[K].Text[C]);
    }
    I = End;
  }
  return R;
}

}  // namespace vellumo::kvexport

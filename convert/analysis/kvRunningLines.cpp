#include "convert/analysis/kvRunningLines.h"

#include <algorithm>
#include <cmath>

namespace vellumo::kvconv::analysis {

namespace {

constexpr double kSameBaseline = 1.0;  // runs this close in height are one row
constexpr double kSamePlace = 3.0;     // rows this close on two pages stand at one place
// A header or footer stands apart from the body: its baseline and the body's nearest are
// this many times the larger font size apart (a line of text, a table row, a paragraph's
// spacing stay below it).
constexpr double kApart = 2.2;
constexpr size_t kMaxRows = 3;

struct TRow {
  std::vector<TkvTextElement*> Els;
  double Baseline = 0, Top = 0, Height = 0, Left = 0, Right = 0;
  double Size = 0;  // the largest font size (the box height where no font tells it)
};

std::vector<TRow> RowsOf(const std::vector<TkvTextElement*>& Elements) {
  std::vector<TkvTextElement*> Els;
  Els.reserve(Elements.size());
  for (TkvTextElement* E : Elements)
    if (E && E->BoundingRect) Els.push_back(E);
  std::stable_sort(Els.begin(), Els.end(), [](const TkvTextElement* A, const TkvTextElement* B) {
    return A->BoundingRect->Y < B->BoundingRect->Y;
  });
  std::vector<TRow> Rows;
  for (TkvTextElement* E : Els) {
    const TkVRectF& R = *E->BoundingRect;
    if (Rows.empty() || R.Y - Rows.back().Baseline > kSameBaseline) {
      TRow N;
      N.Baseline = R.Y;
      N.Top = R.Y - R.Height;
      N.Left = R.X;
      N.Right = R.Right();
      Rows.push_back(N);
    }
    TRow& W = Rows.back();
    W.Els.push_back(E);
    W.Top = std::min(W.Top, R.Y - R.Height);
    W.Height = std::max(W.Height, R.Height);
    W.Size = std::max(W.Size, E->Font && E->Font->Size > 0 ? double(E->Font->Size) : R.Height);
    W.Left = std::min(W.Left, R.X);
    W.Right = std::max(W.Right, R.Right());
  }
  return Rows;
}

TkvEdgeRow EdgeRow(TRow& R) {
  TkvEdgeRow E;
  std::stable_sort(R.Els.begin(), R.Els.end(), [](const TkvTextElement* A, const TkvTextElement* B) {
    return A->BoundingRect->X < B->BoundingRect->X;
  });
  E.Elements = R.Els;
  for (TkvTextElement* T : R.Els) {
    if (!E.Text.empty()) E.Text += u' ';
    E.Text += T->Text;
  }
  for (char16_t c : E.Text) {
    if (c == u' ' || c == u'\t' || c == 0xA0) continue;
    E.Key += c >= u'0' && c <= u'9' ? u'#' : c;
  }
  E.Baseline = R.Baseline;
  E.Top = R.Top;
  E.Left = R.Left;
  E.Right = R.Right;
  return E;
}

bool Apart(const TRow& Upper, const TRow& Lower) {
  return Lower.Baseline - Upper.Baseline >= kApart * std::max(Upper.Size, Lower.Size);
}

bool Near(double A, double B) { return std::fabs(A - B) <= kSamePlace; }

}  // namespace

TkvPageEdges PageEdgeRows(const std::vector<TkvTextElement*>& Elements, double PageHeight) {
  TkvPageEdges Out;
  std::vector<TRow> Rows = RowsOf(Elements);
  // A page of one row has nothing to stand apart from.
  if (Rows.size() < 2 || PageHeight <= 0) return Out;
  const size_t N = Rows.size();
  // Header: the top rows down to the first row that stands apart from the next.
  for (size_t i = 0; i < std::min(kMaxRows, N - 1); ++i) {
    if (Rows[i].Baseline > PageHeight / 4) break;
    if (Apart(Rows[i], Rows[i + 1])) {
      for (size_t k = 0; k <= i; ++k) Out.Header.push_back(EdgeRow(Rows[k]));
      break;
    }
  }
  // Footer: likewise from the bottom up, never taking a header row.
  const size_t Floor = Out.Header.size();
  for (size_t j = N - 1; j > Floor && N - j <= kMaxRows; --j) {
    if (Rows[j].Top < PageHeight * 3 / 4) break;
    if (Apart(Rows[j - 1], Rows[j])) {
      for (size_t k = j; k < N; ++k) Out.Footer.push_back(EdgeRow(Rows[k]));
      break;
    }
  }
  return Out;
}

void MarkRunningRows(TkvPageEdges& Page, const TkvPageEdges& Other) {
  auto Mark = [](std::vector<TkvEdgeRow>& Mine, const std::vector<TkvEdgeRow>& Theirs) {
    for (TkvEdgeRow& R : Mine)
      for (const TkvEdgeRow& O : Theirs)
        if (R.Key == O.Key && !R.Key.empty() && Near(R.Baseline, O.Baseline) &&
            (Near(R.Left, O.Left) || Near(R.Right, O.Right) ||
             Near((R.Left + R.Right) / 2, (O.Left + O.Right) / 2))) {
          R.Running = true;
          break;
        }
  };
  Mark(Page.Header, Other.Header);
  Mark(Page.Footer, Other.Footer);
}

size_t PageNumberAt(const std::u16string& Text, int32_t N) {
  if (N < 0) return std::u16string::npos;
  const std::string Digits = std::to_string(N);
  auto IsDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  for (size_t i = 0; i < Text.size();) {
    if (!IsDigit(Text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < Text.size() && IsDigit(Text[j])) ++j;
    bool Same = j - i == Digits.size();
    for (size_t k = 0; Same && k < Digits.size(); ++k) Same = Text[i + k] == char16_t(Digits[k]);
    if (Same) return i;
    i = j;
  }
  return std::u16string::npos;
}

}  // namespace vellumo::kvconv::analysis

#include "pdf/text/PDSearchDev.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "pdf/page/device/PDFontIntf.h"
#if __has_include("pdf/page/content/PDContents.h")
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDPageAnnots.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDXObject.h"
#define KV_HAVE_PAGE_DISPLAY 1
#endif
#include "pdf/page/device/PDState.h"
#include "pdf/text/PDFont.h"
#include "platform/fonts/Fonts.h"

namespace vellumo {

namespace {

// Default glyph box of a font without usable ascent and descent, per unit of font size.
constexpr double kDefaultAscent = 0.8;
constexpr double kDefaultDescent = -0.2;

std::string ElementFontName(std::string N) {
  const size_t Plus = N.find('+');
  if (Plus != std::string::npos) N.erase(0, Plus + 1);
  N.erase(std::remove(N.begin(), N.end(), ','), N.end());
  N.erase(std::remove(N.begin(), N.end(), '-'), N.end());
  for (const char* W : {"PS", "MT", "Bold", "Italic"}) {
    const size_t P = N.find(W);
    if (P != std::string::npos) N.erase(P, std::strlen(W));
  }
  return N;
}

std::string FontKey(const TkvElementFont& F) {
  return F.Name + "\x01" + std::to_string(F.Size) + "\x01" + std::to_string(F.Style);
}

bool IsRTL(char16_t C) {
  return (C >= 0x0590 && C <= 0x08FF) || (C >= 0xFB1D && C <= 0xFDFF) ||
         (C >= 0xFE70 && C <= 0xFEFE);
}
bool IsLTRLetter(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= 0x00C0 && C < 0x0590) ||
         (C >= 0x0900 && C < 0xFB1D && !(C >= 0x2000 && C <= 0x2BFF) &&
          !(C >= 0x3000 && C <= 0x303F));
}
bool IsDigit(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= 0x0660 && C <= 0x0669) || (C >= 0x06F0 && C <= 0x06F9);
}

}  // namespace

void kvVisualToLogical(std::u16string& S) {
  size_t I = 0;
  while (I < S.size()) {
    if (!IsRTL(S[I])) {
      ++I;
      continue;
    }
    // A run from one right-to-left character to the last one before a left-to-right letter.
    size_t Last = I;
    for (size_t J = I; J < S.size() && !IsLTRLetter(S[J]); ++J)
      if (IsRTL(S[J])) Last = J;
    std::reverse(S.begin() + static_cast<std::ptrdiff_t>(I),
                 S.begin() + static_cast<std::ptrdiff_t>(Last + 1));
    // Numbers inside the run keep their own left-to-right order.
    for (size_t K = I; K <= Last;) {
      if (!IsDigit(S[K])) {
        ++K;
        continue;
      }
      size_t E = K;
      while (E + 1 <= Last && (IsDigit(S[E + 1]) || ((S[E + 1] == u'.' || S[E + 1] == u',') &&
                                                     E + 2 <= Last && IsDigit(S[E + 2]))))
        ++E;
      std::reverse(S.begin() + static_cast<std::ptrdiff_t>(K),
                   S.begin() + static_cast<std::ptrdiff_t>(E + 1));
      K = E + 1;
    }
    I = Last + 1;
  }
}

double kvMeasureSpace(const TkvElementFont& Font) {
  static std::mutex M;
  static std::map<std::string, double> Cache;
  const std::string Key = FontKey(Font);
  {
    std::lock_guard<std::mutex> L(M);
    auto It = Cache.find(Key);
    if (It != Cache.end()) return It->second;
  }
  double W = 0;
  try {
    const TFontDesc D =
        TFontDesc::Make(Font.Name.empty() ? "Arial" : Font.Name, std::max(1, Font.Size),
                        (Font.Style & fsBold) != 0, (Font.Style & fsItalic) != 0);
    // The screen measures in its pixels; the rectangles it is compared with are points.
    if (TFontInstancePtr I = TFontInstance::Get(D))
      W = I->CharWidth(U' ') * 72.0 / ScreenPixelsPerInch;
  } catch (const std::exception&) {
    W = 0;
  }
  if (W <= 0) W = std::max(1, Font.Size) * 0.25;
  std::lock_guard<std::mutex> L(M);
  if (Cache.size() > 4096) Cache.clear();
  Cache.emplace(Key, W);
  return W;
}

void TkvFormatingTextElement::Close() {
  if (!BoundingRect || CharBoundingRect.empty()) return;
  BoundingRect->SetWidth(CharBoundingRect.back().Right() - CharBoundingRect.front().Left());
  double H = 0;
  for (const TkvFormatingRect& R : CharBoundingRect) H = std::max(H, R.GetHeight());
  BoundingRect->SetHeight(H);
}

// --- line analyzer ---------------------------------------------------------------------------

struct TkvLineAnalyzer::TLineElement {
  std::vector<TkvFormatingTextElement*> DocItems;  // not owned
  TkvFormatingRect BoundingRect{0, 0, 0, 0};
  double Left = 0, Center = 0, Right = 0;
};

TkvLineAnalyzer::TkvLineAnalyzer(
    std::vector<std::unique_ptr<TkvFormatingTextElement>>& ATextItemList,
    TkvWideStringList* AFinalList)
    : FTextItemList(ATextItemList), FFinalList(AFinalList) {
  if (!FTextItemList.empty()) FTextItemList.back()->Close();
}

double TkvLineAnalyzer::SpaceOf(const TkvFormatingTextElement& E) {
  const std::string Key = FontKey(E.Font);
  auto It = FSpaceCache.find(Key);
  if (It != FSpaceCache.end()) return It->second;
  const double W = FMeasure(E.Font);
  FSpaceCache.emplace(Key, W);
  return W;
}

void TkvLineAnalyzer::Bounds(TLineElement& L) {
  if (L.DocItems.empty()) return;
  const TkvFormatingRect& F = *L.DocItems.front()->BoundingRect;
  const TkvFormatingRect& La = *L.DocItems.back()->BoundingRect;
  double H = 0;
  for (auto* E : L.DocItems) H = std::max(H, E->BoundingRect->GetHeight());
  const double W = La.GetX() + La.GetWidth() - F.GetX();
  L.BoundingRect = TkvFormatingRect(F.GetX(), F.GetY(), W, H);
  L.Left = F.GetX();
  L.Right = F.GetX() + W;
  L.Center = F.GetX() + W / 2;
}

void TkvLineAnalyzer::InsertInnerSpaces() {
  for (auto& E : FTextItemList) {
    if (E->CharText.size() < 2 || E->CharText.size() != E->CharBoundingRect.size()) continue;
    double T = 0.8 * SpaceOf(*E);
    if (T == 1) T = 3.6;
    std::u16string R;
    bool Changed = false;
    for (size_t I = 0; I + 1 < E->CharText.size(); ++I) {
      const std::u16string& C = E->CharText[I];
      const bool Gap = E->CharBoundingRect[I + 1].Left() - E->CharBoundingRect[I].Right() > T;
      const bool Collected = !R.empty();
      R += C;
      if (Gap && C != u" " && Collected) {
        R += u' ';
        Changed = true;
      }
    }
    R += E->CharText.back();
    if (Changed) E->Text = R;
  }
}

namespace {

// The right edge of a line's last glyph that is not a space (trailing spaces of a label do
// not bring it nearer to what follows).
template <class TLine>
double TextRight(const TLine& L) {
  for (auto E = L.DocItems.rbegin(); E != L.DocItems.rend(); ++E) {
    const auto& T = (*E)->CharText;
    const auto& R = (*E)->CharBoundingRect;
    if (T.size() != R.size()) return (*E)->BoundingRect->Right();
    for (size_t I = T.size(); I-- > 0;)
      if (T[I] != u" ") return R[I].Right();
  }
  return L.BoundingRect.Right();
}

}  // namespace

void TkvLineAnalyzer::MergeNeighbours(std::vector<std::unique_ptr<TLineElement>>& Lines) {
  auto Taller = [](TLineElement* A, TLineElement* B) {
    return A->BoundingRect.GetHeight() > B->BoundingRect.GetHeight() ? A : B;
  };
  auto SortByX = [](TLineElement& L) {
    std::stable_sort(L.DocItems.begin(), L.DocItems.end(), [](auto* A, auto* B) {
      return A->BoundingRect->GetX() < B->BoundingRect->GetX();
    });
  };
  size_t I = 1;
  while (I < Lines.size()) {
    TLineElement* A = Lines[I].get();
    const double Window = std::max(0.2, 0.75 * A->BoundingRect.GetHeight()) + 1e-9;
    // Lines come in ascending Y: only those within the window above can merge with A.
    size_t J0 = I;
    while (J0 > 0 && Lines[J0 - 1]->BoundingRect.GetY() > A->BoundingRect.GetY() - Window) --J0;
    bool Merged = false;
    for (size_t J = J0; J < I && !Merged; ++J) {
      TLineElement* B = Lines[J].get();
      const double S = SpaceOf(*Taller(A, B)->DocItems.back());
      const TkvFormatingRect& RA = A->BoundingRect;
      const TkvFormatingRect& RB = B->BoundingRect;
      size_t Removed = SIZE_MAX;
      // One line: baselines within a tenth of the smaller height (a check mark of a form
      // field beside its label, a word in another font), with a gap narrower than a column
      // break (0.7 of that height) or than a space and a bit.
      const double MinH = std::min(RA.GetHeight(), RB.GetHeight());
      const double Reach = 0.7 * MinH;
      const double DY = std::fabs(RA.GetY() - RB.GetY());
      if ((DY < 0.2 && (std::fabs(RB.GetX() - RA.Right()) < S + 2 ||
                        std::fabs(RA.GetX() - RB.Right()) < S + 2)) ||
          (DY < 0.1 * MinH && (std::fabs(RB.GetX() - TextRight(*A)) < Reach ||
                               std::fabs(RA.GetX() - TextRight(*B)) < Reach))) {
        B->DocItems.insert(B->DocItems.end(), A->DocItems.begin(), A->DocItems.end());
        SortByX(*B);
        Bounds(*B);
        Removed = I;
      } else {
        const double a = RA.GetY(), c = RA.GetHeight(), d = RB.GetY();
        if (a - 0.75 * c < d && a > d) {
          const bool Strict = RB.Left() > RA.Left() && RB.Right() < RA.Right();
          const bool Near =
              std::fabs(RA.Right() - RB.GetX()) < S || std::fabs(RB.Right() - RA.GetX()) < S;
          const bool BInA = RB.Left() >= RA.Left() && RB.Right() <= RA.Right();
          const bool AInB = RA.Left() >= RB.Left() && RA.Right() <= RB.Right();
          if (c > RB.GetHeight() && (Strict || Near || BInA)) {
            for (auto* E : B->DocItems) {
              E->TextAlignment = ftaSuperScript;
              E->BoundingRect = std::make_unique<TkvFormatingRect>(
                  E->BoundingRect->GetX(), RA.GetY(), E->BoundingRect->GetWidth(), RA.GetHeight());
            }
            A->DocItems.insert(A->DocItems.end(), B->DocItems.begin(), B->DocItems.end());
            SortByX(*A);
            Bounds(*A);
            Removed = J;
          } else if (c < RB.GetHeight() && (Strict || Near || AInB)) {
            for (auto* E : A->DocItems) {
              E->TextAlignment = ftaSubScript;
              E->BoundingRect = std::make_unique<TkvFormatingRect>(
                  E->BoundingRect->GetX(), RB.GetY(), E->BoundingRect->GetWidth(), RB.GetHeight());
            }
            B->DocItems.insert(B->DocItems.end(), A->DocItems.begin(), A->DocItems.end());
            SortByX(*B);
            Bounds(*B);
            Removed = I;
          }
        }
      }
      if (Removed != SIZE_MAX) {
        Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(Removed));
        I = std::max<size_t>(J, 1);  // go on from B's position
        Merged = true;
      }
    }
    if (!Merged) ++I;
  }
}

void TkvLineAnalyzer::JoinSplitLines(std::vector<std::unique_ptr<TLineElement>>& Lines) {
  auto Largest = [](const TLineElement& L) {
    TkvFormatingTextElement* Best = L.DocItems.front();
    for (auto* E : L.DocItems)
      if (E->Font.Size > Best->Font.Size) Best = E;
    return Best;
  };
  size_t I = 0;
  while (I + 1 < Lines.size()) {
    TLineElement& A = *Lines[I];
    TLineElement& B = *Lines[I + 1];
    const double Dy = std::fabs(A.BoundingRect.GetY() - B.BoundingRect.GetY());
    if (Dy > 0.05 || !(A.BoundingRect.GetX() < B.BoundingRect.GetX()) || A.DocItems.empty() ||
        B.DocItems.empty()) {
      ++I;
      continue;
    }
    TkvFormatingTextElement* FA = Largest(A);
    TkvFormatingTextElement* FB = Largest(B);
    const double S = SpaceOf(FA->Font.Size > FB->Font.Size ? *FA : *FB);
    const double W = std::max(A.BoundingRect.GetWidth(), B.BoundingRect.GetWidth());
    const double G = B.BoundingRect.GetX() - A.BoundingRect.Right();
    const bool Join =
        (G < 3 * S && Dy <= 0.01) ||
        (B.Left > A.Left &&
         std::fabs(A.BoundingRect.GetWidth() - B.BoundingRect.GetWidth()) > 0.8 * W && G < 10 * S);
    if (!Join) {
      ++I;
      continue;
    }
    A.DocItems.insert(A.DocItems.end(), B.DocItems.begin(), B.DocItems.end());
    std::stable_sort(A.DocItems.begin(), A.DocItems.end(), [](auto* X, auto* Y) {
      return X->BoundingRect->GetX() < Y->BoundingRect->GetX();
    });
    Bounds(A);
    Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(I + 1));
  }
}

namespace {

// Ideographs, kana, CJK punctuation and full-width forms.
bool IsCJKText(const std::u16string& T) {
  if (T.empty()) return false;
  for (char16_t C : T)
    if (!((C >= 0x3000 && C <= 0x9FFF) || (C >= 0xF900 && C <= 0xFAFF) ||
          (C >= 0xFF00 && C <= 0xFFEF)))
      return false;
  return true;
}

// How many CJK glyphs placed one by one touch the next glyph of their column (Columns) or of
// their row: sorted by the middle across the run (to half a point), then along it.
size_t TouchingNeighbours(std::vector<const TkvFormatingRect*> Boxes, bool Columns) {
  auto Across = [Columns](const TkvFormatingRect* R) {
    return std::round(2 * (Columns ? R->GetX() + R->GetWidth() / 2 : R->GetY() + R->GetHeight() / 2));
  };
  auto Along = [Columns](const TkvFormatingRect* R) { return Columns ? R->GetY() : R->GetX(); };
  std::sort(Boxes.begin(), Boxes.end(), [&](const TkvFormatingRect* A, const TkvFormatingRect* B) {
    const double CA = Across(A), CB = Across(B);
    return CA != CB ? CA < CB : Along(A) < Along(B);
  });
  size_t N = 0;
  for (size_t I = 1; I < Boxes.size(); ++I) {
    const TkvFormatingRect &A = *Boxes[I - 1], &B = *Boxes[I];
    if (Across(&A) != Across(&B)) continue;
    const double Size = std::max(A.GetWidth(), A.GetHeight());
    const double Gap = Columns ? B.GetY() - A.Bottom() : B.GetX() - A.Right();
    if (Gap > -Size / 4 && Gap < Size / 4) ++N;
  }
  return N;
}

// A vertical layout written with a horizontal font sets each upright CJK glyph on its own,
// one under the other (LibreOffice does): where the page's lone CJK glyphs touch their
// neighbours above and below far more often than those beside them, they are read as
// columns, as a vertical font's glyphs are.
void TakeStackedColumns(std::vector<TkvFormatingTextElement*>& Items,
                        std::vector<TkvFormatingTextElement*>& VerticalItems) {
  std::vector<const TkvFormatingRect*> Boxes;
  for (const TkvFormatingTextElement* E : Items)
    if (E->CharBoundingRect.size() == 1 && E->CharText.size() == 1 && IsCJKText(E->Text))
      Boxes.push_back(&E->CharBoundingRect[0]);
  if (Boxes.size() < 4) return;
  const size_t InColumns = TouchingNeighbours(Boxes, true);
  if (InColumns < 3 || InColumns <= 2 * TouchingNeighbours(Boxes, false)) return;
  auto Stacked = [](const TkvFormatingTextElement* E) {
    return E->CharBoundingRect.size() == 1 && E->CharText.size() == 1 && IsCJKText(E->Text);
  };
  for (TkvFormatingTextElement* E : Items)
    if (Stacked(E)) VerticalItems.push_back(E);
  Items.erase(std::remove_if(Items.begin(), Items.end(), Stacked), Items.end());
}

}  // namespace

void TkvLineAnalyzer::Analyze() {
  std::vector<TkvFormatingTextElement*> Items, VerticalItems;
  Items.reserve(FTextItemList.size());
  for (auto& E : FTextItemList)
    if (E->BoundingRect) (E->Vertical ? VerticalItems : Items).push_back(E.get());
  TakeStackedColumns(Items, VerticalItems);
  // 1. By the bottom of the first glyph (stable: equal keys keep their order).
  std::stable_sort(Items.begin(), Items.end(), [](auto* A, auto* B) {
    return A->BoundingRect->GetY() < B->BoundingRect->GetY();
  });
  // 2. Buckets of one vertical position; keys are made in ascending order.
  std::vector<double> Keys;
  std::vector<std::vector<TkvFormatingTextElement*>> Buckets;
  for (auto* E : Items) {
    // Glyph boxes reach from the font's descent to its ascent, about a line's height, so
    // a neighbour within half of it lies on the same line.
    const double Y = E->BoundingRect->GetY(), H = E->BoundingRect->GetHeight() / 2;
    size_t Found = SIZE_MAX;
    const auto Eq = std::lower_bound(Keys.begin(), Keys.end(), Y);
    if (Eq != Keys.end() && *Eq == Y) Found = static_cast<size_t>(Eq - Keys.begin());
    if (FNeedFormatting) {
      const auto In = std::upper_bound(Keys.begin(), Keys.end(), Y - H);
      if (In != Keys.end() && *In < Y + H)
        Found = std::min(Found, static_cast<size_t>(In - Keys.begin()));
    }
    if (Found == SIZE_MAX) {
      Keys.push_back(Y);
      Buckets.emplace_back();
      Found = Buckets.size() - 1;
    }
    Buckets[Found].push_back(E);
  }
  // 3, 4. Line elements, left to right within each bucket.
  std::vector<std::unique_ptr<TLineElement>> Lines;
  for (auto& B : Buckets) {
    std::stable_sort(B.begin(), B.end(), [](auto* X, auto* Y) {
      return X->BoundingRect->GetX() < Y->BoundingRect->GetX();
    });
    Lines.push_back(std::make_unique<TLineElement>());
    TkvFormatingTextElement* Prev = nullptr;
    for (auto* E : B) {
      if (Prev) {
        const bool PrevTaller = Prev->BoundingRect->GetHeight() >= E->BoundingRect->GetHeight();
        const double S = SpaceOf(PrevTaller ? *Prev : *E);
        const double G = E->BoundingRect->Left() - Prev->BoundingRect->Right();
        if (FNeedFormatting) {
          if (G > S / 2 && S > 0) {
            const double P = G / S;
            const int N = P > 0.75 ? static_cast<int>(std::nearbyint(P)) : 0;
            auto Append = [&](char16_t C, double Extra) {
              const TkvFormatingRect L =
                  Prev->CharBoundingRect.empty()
                      ? TkvFormatingRect(Prev->BoundingRect->Right(), 0, 0, 0)
                      : Prev->CharBoundingRect.back();
              Prev->Text += C;
              Prev->CharText.push_back(std::u16string(1, C));
              Prev->CharBoundingRect.emplace_back(L.GetX(), L.GetY(), L.GetWidth() + Extra,
                                                  L.GetHeight());
              if (Prev->InkRect.size() + 1 == Prev->CharBoundingRect.size())
                Prev->InkRect.push_back(Prev->CharBoundingRect.back());
            };
            if (N > 3)
              Append(u'\t', N * S);
            else
              for (int K = 0; K < N; ++K) Append(u' ', S);
            // The element now reaches across the gap it filled, so the line does not put
            // another space in front of the next element.
            if (N > 0) Prev->Close();
          }
        } else if (G > S) {
          Lines.push_back(std::make_unique<TLineElement>());
        }
      }
      Lines.back()->DocItems.push_back(E);
      Prev = E;
    }
  }
  // 5.
  for (auto& L : Lines) Bounds(*L);
  // 6.
  InsertInnerSpaces();
  // 7.
  if (!FNeedFormatting) {
    MergeNeighbours(Lines);
    JoinSplitLines(Lines);
  }
  // 8.
  for (auto& L : Lines) {
    auto Line = std::make_unique<TkvLine>();
    Line->SetYFactor(8);
    std::u16string Text;
    TkvFormatingTextElement* Prev = nullptr;
    for (auto* E : L->DocItems) {
      if (Prev) {
        const double S = std::min(SpaceOf(*E), SpaceOf(*Prev));
        if (E->BoundingRect->Left() - Prev->BoundingRect->Right() > S) Text += u' ';
      }
      Text += E->Text;
      const auto& Rects =
          E->InkRect.size() == E->CharBoundingRect.size() ? E->InkRect : E->CharBoundingRect;
      for (const TkvFormatingRect& R : Rects)
        Line->AddRect(std::make_unique<TkvPDRect>(R.GetX(), R.GetY(), R.Right(), R.Bottom()), 0);
      Prev = E;
    }
    // Glyphs come in visual order; right-to-left text is given in reading order.
    kvVisualToLogical(Text);
    Line->SetText(Text);
    if (FFinalList) FFinalList->AddObject(Text, Line.release());
  }
  if (!VerticalItems.empty()) AnalyzeVertical(VerticalItems);
}

void TkvLineAnalyzer::AnalyzeVertical(const std::vector<TkvFormatingTextElement*>& Items) {
  struct TGlyph {
    const std::u16string* Text;
    TkvFormatingRect Box, Ink;
    double CX;  // the middle of the column the glyph stands in
  };
  std::vector<TGlyph> Glyphs;
  for (const TkvFormatingTextElement* E : Items)
    for (size_t I = 0; I < E->CharBoundingRect.size() && I < E->CharText.size(); ++I) {
      const TkvFormatingRect& R = E->CharBoundingRect[I];
      const TkvFormatingRect& Ink = I < E->InkRect.size() ? E->InkRect[I] : R;
      Glyphs.push_back({&E->CharText[I], R, Ink, R.GetX() + R.GetWidth() / 2});
    }
  // Columns from right to left: a glyph joins the column whose middle lies within half a
  // glyph's width of its own (stable, so glyphs of one column keep their order).
  std::stable_sort(Glyphs.begin(), Glyphs.end(),
                   [](const TGlyph& A, const TGlyph& B) { return A.CX > B.CX; });
  std::vector<std::vector<TGlyph>> Columns;
  double ColumnX = 0, ColumnW = 0;
  for (const TGlyph& G : Glyphs) {
    const double W = std::max(G.Box.GetWidth(), 1.0);
    if (Columns.empty() || std::fabs(ColumnX - G.CX) > std::max(W, ColumnW) / 2) {
      Columns.emplace_back();
      ColumnX = G.CX;
      ColumnW = W;
    }
    Columns.back().push_back(G);
  }
  for (auto& C : Columns) {
    // Top to bottom; a gap of more than a glyph's height ends one line of the column.
    std::stable_sort(C.begin(), C.end(),
                     [](const TGlyph& A, const TGlyph& B) { return A.Box.GetY() < B.Box.GetY(); });
    for (size_t I = 0; I < C.size();) {
      auto Line = std::make_unique<TkvLine>();
      Line->SetYFactor(8);
      std::u16string Text;
      size_t J = I;
      for (; J < C.size(); ++J) {
        if (J > I) {
          const TkvFormatingRect& P = C[J - 1].Box;
          if (C[J].Box.GetY() - P.Bottom() > std::max(P.GetHeight(), C[J].Box.GetHeight())) break;
        }
        Text += *C[J].Text;
        const TkvFormatingRect& R = C[J].Ink;
        Line->AddRect(std::make_unique<TkvPDRect>(R.GetX(), R.GetY(), R.Right(), R.Bottom()), 0);
      }
      I = J;
      if (FFinalList) FFinalList->AddObject(Text, Line.release());
    }
  }
}

// --- line list routines ----------------------------------------------------------------------

const TkvPDRect* LineRectAt(const TkvLine* Line, int32_t Index) {
  return Line ? Line->GetRect(Index) : nullptr;
}

bool GetLineCharRect(const TkvWideStringList* List, int32_t LineIndex, int32_t CharIndex,
                     TkvIntRect& Rect) {
  if (!List || LineIndex < 0 || LineIndex >= List->GetCount()) return false;
  auto* Line = dynamic_cast<TkvLine*>(List->GetObject(LineIndex));
  if (!Line) return false;
  const TkvPDRect* R = LineRectAt(Line, CharIndex - 1);
  if (!R) {
    Rect = TkvIntRect();
    return false;
  }
  Rect.Left = static_cast<int32_t>(std::floor(R->GetLeft()));
  Rect.Top = static_cast<int32_t>(std::floor(R->GetTop()));
  Rect.Right = static_cast<int32_t>(std::ceil(R->GetRight()));
  Rect.Bottom = static_cast<int32_t>(std::ceil(R->GetBottom()));
  return true;
}

void GetLineText(std::u16string& S, const TkvWideStringList* List, int32_t Index) {
  S = List && Index >= 0 && Index < List->GetCount() ? List->Get(Index) : std::u16string();
}

bool FreeLineList(std::unique_ptr<TkvWideStringList>& List) {
  try {
    List.reset();
    return true;
  } catch (...) {
    List.release();
    return false;
  }
}

int32_t CompareLinesByStartY(TkvWideStringList& List, int32_t Index1, int32_t Index2) {
  auto* A = dynamic_cast<TkvLine*>(List.GetObject(Index1));
  auto* B = dynamic_cast<TkvLine*>(List.GetObject(Index2));
  const int32_t YA = A ? A->GetStartY() : 0, YB = B ? B->GetStartY() : 0;
  return YA < YB ? -1 : YA > YB ? 1 : 0;
}

// --- search device ---------------------------------------------------------------------------

TkvSearchDevice::TkvSearchDevice(TkvWideStringList* AStrList) : FLines(AStrList) {
  SetFontFactory(kvTextFontFactory);
  FUseShadedFill = true;
  FNeedNonText = true;
  // Glyph boxes come from font metrics, so Type 3 glyph procedures need not run; their
  // characters reach DrawChar like any other.
  FInterpretType3Chars = false;
  FUseDrawChar = true;
  FUseDrawForm = true;
  FUseTillingPatternFill = true;
  FUpsideDown = true;
  FCIDToGIDNeeded = false;
}

TkvSearchDevice::~TkvSearchDevice() = default;

void TkvSearchDevice::StartPage(int32_t nPage, TkvPDState* State) {
  TkvPDExportDevice::StartPage(nPage, State);
  if (FReadUpright) FReader.SetUnrotatedPage(State);
}

#ifdef KV_HAVE_PAGE_DISPLAY
namespace {

// A widget of a signature field: its own /FT or the nearest ancestor's (depth capped).
bool IsSignatureWidget(const TkvPDDictionary* D) {
  for (int I = 0; I < 32 && D; ++I) {
    if (const TkvPDBaseObject* FT = D->LookUp("FT")) return FT->IsName("Sig");
    D = kvAsDict(D->LookUp("Parent"));
  }
  return false;
}

// The appearances of the page's annotations that a viewer shows but printing leaves out:
// no Print flag (4), not Hidden (2) or NoView (32); signature fields and pop-ups are left to
// the display's own pass.
void DrawScreenOnlyAnnots(TkvSearchDevice* Dev, TkvPDPage& Page, TkvPDState* State) {
  const TkvPDArray* Annots = kvAsArray(kvLookUp(Page.GetDict(), "Annots"));
  if (!Annots) return;
  std::unordered_set<uint32_t> Drawn;
  for (int32_t I = 0; I < Annots->GetLength(); ++I) {
    const TkvPDBaseObject* Ref = Annots->GetRefObj(I);
    TkvPDDictionary* A = kvAsDict(Annots->Get(I));
    if (!A) continue;
    if (Ref && Ref->IsIndirectRef() && !Drawn.insert(Ref->GetObjNumber()).second) continue;
    const TkvPDBaseObject* F = A->LookUp("F");
    const int64_t Flags = F && F->IsInteger() ? static_cast<const TkvPDInteger*>(F)->GetValue() : 0;
    if (Flags & (4 | 2 | 32)) continue;
    if (const TkvPDBaseObject* S = A->LookUp("Subtype"); S && S->IsName("Popup")) continue;
    if (IsSignatureWidget(A)) continue;
    std::string StateName;
    if (!A->LookUp("AS"))
      if (const TkvPDDictionary* P = kvAsDict(A->LookUp("Parent")))
        if (const std::string* V = kvNameOf(P->LookUp("V"))) StateName = *V;
    kvDrawAnnotAppearance(Dev, State, Page.GetParentDoc(), A, StateName);
  }
}

}  // namespace
#endif

void TkvSearchDevice::ResetDevice(TkvPDState* State) {
  TkvPDExportDevice::ResetDevice(State);
#ifdef KV_HAVE_PAGE_DISPLAY
  if (FReadScreenAnnots && State)
    if (auto* Page = dynamic_cast<TkvPDPage*>(FPage)) {
      FPage = nullptr;  // once per page
      try {
        DrawScreenOnlyAnnots(this, *Page, State);
      } catch (const std::exception&) {
        // A damaged annotation leaves the rest of the page's text as it is.
      }
    }
#else
  (void)State;
#endif
}

void TkvSearchDevice::DrawFormXObject(TkvPDState* State, TkvPDForm* Form) {
#ifdef KV_HAVE_PAGE_DISPLAY
  if (Form) kvRunFormXObject(this, State, Form, Form->GetParentDoc());
#else
  (void)State;
  (void)Form;
#endif
}

void TkvSearchDevice::UpdateTextMatrix(TkvPDState*) { FNewTJ = true; }
void TkvSearchDevice::UpdateTextPos(TkvPDState*) { FNewTJ = true; }

void TkvSearchDevice::BeginString(TkvPDState*, const std::string& Str) {
  FSingleString = false;
  FReader.BeginString(Str);
}

void TkvSearchDevice::EndString(TkvPDState*) {
  FSingleString = true;
  FReader.EndString();
}

void TkvSearchDevice::DrawChar(TkvPDState* State, double X, double Y, double Dx, double /*Dy*/,
                               int32_t Code, const std::string& /*CharName*/) {
  TkvShownGlyph G;
  if (!FReader.Read(State, X, Y, Dx, Code, G)) return;
  if (FTrimSpaces && G.Text == u" ") return;
  AddGlyph(G, State);
  FSingleString = true;
}

namespace {

// How a simple TrueType font's codes are looked up in its program.
TkvProgramLookup TrueTypeLookup(const TkvPDFont& F) {
  const std::string& E = F.GetEncodingName();
  if (F.IsSymbolic()) return plCode;
  if (E == "WinAnsiEncoding" || F.GetBaseEncoding() == u"WinAnsiEncoding") return plCodeUnicode;
  return plCodeMacRoman;
}

}  // namespace

void TkvGlyphReader::InkBox(TkvPDState* State, TkvPDFont& F, double X, double Y, int64_t Raw,
                            int32_t FontCode, const std::string& CharName, TkvShownGlyph& G) {
  // Outlines are asked for at one size (50 points at 72 dpi) and scaled: the program's
  // cache then serves every size of the glyph.
  constexpr float kSize = 50;
  TkvFontProgram* P = F.GetFontHandler();
  if (!P) return;
  const int32_t Byte = static_cast<int32_t>(Raw & 0xFF);
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool Found = false;
  switch (F.GetFontType()) {
    case Type1:
    case Type1C:
    case Type1COT:
      Found = CharName.empty()
                  ? kvFontProgramGlyphBox(*P, plCode, Byte, "", kSize, X0, Y0, X1, Y1)
                  : kvFontProgramGlyphBox(*P, plName, 0, CharName, kSize, X0, Y0, X1, Y1);
      break;
    case CIDType0:
    case CIDType0C:
    case CIDType0COT:
    case CIDType2:
    case CIDType2OT:
      // The font's decoding gives the glyph: a CID for CFF programs, a glyph index
      // (through CIDToGIDMap) for TrueType ones.
      Found = kvFontProgramGlyphBox(*P, plGlyphID, FontCode, "", kSize, X0, Y0, X1, Y1);
      break;
    default: {
      // A Unicode cmap is asked for the character, the others for the byte; then the
      // program's first cmap for the byte.
      const TkvProgramLookup L = TrueTypeLookup(F);
      Found = kvFontProgramGlyphBox(*P, L, L == plCodeUnicode ? FontCode : Byte, "", kSize, X0, Y0,
                                    X1, Y1) ||
              kvFontProgramGlyphBox(*P, plCode, Byte, "", kSize, X0, Y0, X1, Y1);
      break;
    }
  }
  if (!Found || !(X1 > X0 || Y1 > Y0)) return;
  // Outline units are points at 50 points, y down from the origin: into text space.
  const double S = State->GetFontSize() / kSize;
  const double Tz = State->GetHorizScaling();
  const double Rise = State->GetRise();
  double MinX = 1e300, MinY = 1e300, MaxX = -1e300, MaxY = -1e300;
  for (double GX : {X0, X1})
    for (double GY : {Y0, Y1}) {
      double DX, DY;
      ToDevice(State, X + GX * S * Tz, Y + Rise - GY * S, DX, DY);
      MinX = std::min(MinX, DX);
      MaxX = std::max(MaxX, DX);
      MinY = std::min(MinY, DY);
      MaxY = std::max(MaxY, DY);
    }
  if (!std::isfinite(MinX) || !std::isfinite(MaxX) || !std::isfinite(MinY) || !std::isfinite(MaxY))
    return;
  G.InkX = MinX;
  G.InkY = MinY;
  G.InkW = MaxX - MinX;
  G.InkH = MaxY - MinY;
}

void TkvGlyphReader::SetUnrotatedPage(const TkvPDState* State) {
  FUnrotate = false;
  if (!State || !State->GetCTM() || ((State->GetRotate() % 360) + 360) % 360 == 0) return;
  const TkvPDMatrix& B = *State->GetCTM();
  const double H = std::hypot(B.GetM11(), B.GetM21()), V = std::hypot(B.GetM12(), B.GetM22());
  if (!(H > 0) || !(V > 0) || !std::isfinite(H) || !std::isfinite(V)) return;
  const std::unique_ptr<TkvPDMatrix> Inv = B.GetInverse();
  // The page box in user space: the corners of the rotated surface taken back.
  double X1 = 1e300, Y1 = 1e300, Y2 = -1e300;
  for (double DX : {0.0, State->GetPageWidth()})
    for (double DY : {0.0, State->GetPageHeight()}) {
      double UX, UY;
      Inv->Apply(DX, DY, UX, UY);
      X1 = std::min(X1, UX);
      Y1 = std::min(Y1, UY);
      Y2 = std::max(Y2, UY);
    }
  if (!std::isfinite(X1) || !std::isfinite(Y1) || !std::isfinite(Y2)) return;
  // The unrotated surface, y down: (H (x - X1), V (Y2 - y)).
  const TkvPDMatrix Upright(H, 0, 0, -V, -H * X1, V * Y2);
  FUpright = *Upright.PreMultiply(*Inv);
  FUnrotate = true;
}

void TkvGlyphReader::ToDevice(const TkvPDState* State, double X, double Y, double& DX,
                              double& DY) const {
  double TX, TY;
  State->GetTextMatrix()->Apply(X, Y, TX, TY);
  State->GetCTM()->Apply(TX, TY, DX, DY);
  if (FUnrotate) {
    const double RX = DX, RY = DY;
    FUpright.Apply(RX, RY, DX, DY);
  } else {
    DY = State->GetPageHeight() - DY;
  }
}

void TkvGlyphReader::BeginString(const std::string& Str) {
  FString = &Str;
  FStringPos = 1;
  FInString = true;
}

bool TkvGlyphReader::Read(TkvPDState* State, double X, double Y, double Dx, int32_t Code,
                          TkvShownGlyph& G) {
  if (!State) return false;
  TkvPDFontIntf* F = State->GetFont();
  // One type test per change of font, not per glyph.
  if (F != FCastFrom || !FCastDone) {
    FCastFrom = F;
    FCastTo = dynamic_cast<TkvPDFont*>(F);
    FCastDone = true;
  }
  TkvPDFont* PF = FCastTo;
  if (State->GetFontSize() == 0) State->SetFontSize(8);
  const double Size = State->GetFontSize();
  const double Tz = State->GetHorizScaling();

  // The glyph's own bytes, decoded alongside the interpreter: a ToUnicode map is keyed by
  // them, whatever code the font answers the devices.
  int64_t Raw = Code;
  int32_t FontCode = Code;
  std::string CharName;
  double Width = Size * Tz != 0 ? Dx / (Size * Tz) : 0;
  bool Vertical = false;
  if (F && FInString && FString && FStringPos >= 1 &&
      static_cast<size_t>(FStringPos) <= FString->size()) {
    const std::string& Str = *FString;
    int32_t Processed = 1, C = 0;
    double GDx = 0, GDy = 0, Ox = 0, Oy = 0;
    if (F->GetNextChar(Str, FStringPos, Processed, C, CharName, GDx, GDy, Ox, Oy)) {
      FontCode = C;
      Width = GDx;
      Vertical = GDx == 0 && GDy != 0;
    }
    Processed = std::clamp<int32_t>(Processed, 1, 4);
    Raw = 0;
    for (int32_t K = 0; K < Processed && static_cast<size_t>(FStringPos + K) <= Str.size(); ++K)
      Raw = Raw * 256 + static_cast<uint8_t>(Str[FStringPos - 1 + K]);
    FStringPos += Processed;
  }
  if (F && F->GetFontType() == Type3) {
    if (const TkvPDMatrix* M = F->GetFontMatrix()) Width *= M->GetM11();
  }

  std::u16string& Text = G.Text;
  Text.clear();
  if (const TkvPDCMapParser* TU = PF ? PF->GetToUnicode() : nullptr) Text = TU->CodeToUnicode(Raw);
  if (Text.empty()) {
    if (FontCode <= 0) return false;
    kvAppendCodePoint(Text, FontCode);
  }
  if (Text.empty() || (Text.size() == 1 && Text[0] == u'\0')) return false;

  // The glyph box from the font's advance and its ascent and descent, taken through the
  // text matrix and the page transform into device space (y down).
  double Asc = PF && F->GetFontType() != Type3 ? PF->GetAscent() : kDefaultAscent;
  double Desc = PF && F->GetFontType() != Type3 ? PF->GetDescent() : kDefaultDescent;
  if (!(Asc > 0.3 && Asc < 1.5)) Asc = kDefaultAscent;
  if (!(Desc <= 0 && Desc > -0.6)) Desc = kDefaultDescent;
  const double Rise = State->GetRise();
  double X0 = X, X1 = X + Width * Size * Tz, Y0 = Y + Rise + Desc * Size,
         Y1 = Y + Rise + Asc * Size;
  if (Vertical) {
    X0 = X - Size / 2;
    X1 = X + Size / 2;
    Y0 = Y + Rise - Size;
    Y1 = Y + Rise;
  }
  G.X = G.Y = G.W = G.H = 0;
  G.InkX = G.InkY = G.InkW = G.InkH = 0;
  G.Vertical = Vertical;
  // A run turned a quarter clockwise, whose advance goes down the page (vertical layouts set
  // Latin words in their columns so), is read as a column, top to bottom, as pdftotext
  // reads it.
  // On a turned page only a reader that turns it upright (text export) sees its text as
  // written; the search device keeps the turned surface.
  // ToDevice's arithmetic, with the matrices read once for the glyph's points.
  const TkvPDMatrix* Tm = State->GetTextMatrix();
  const TkvPDMatrix* Ctm = State->GetCTM();
  const double PageHeight = State->GetPageHeight();
  auto Device = [&](double PX, double PY, double& DX, double& DY) {
    double TX, TY;
    Tm->Apply(PX, PY, TX, TY);
    Ctm->Apply(TX, TY, DX, DY);
    if (FUnrotate) {
      const double RX = DX, RY = DY;
      FUpright.Apply(RX, RY, DX, DY);
    } else {
      DY = PageHeight - DY;
    }
  };
  if (!Vertical && Tm && Ctm && (FUnrotate || (State->GetRotate() % 360 + 360) % 360 == 0)) {
    double AX, AY, BX, BY;
    Device(X, Y, AX, AY);
    Device(X + Size, Y, BX, BY);
    if (BY - AY > 0 && std::fabs(BX - AX) < (BY - AY) / 100) G.Vertical = true;
  }
  if (FMeasureInk && PF && !Vertical && State->GetRender() != 3 && PF->HasEmbeddedProgram() &&
      State->GetTextMatrix() && State->GetCTM())
    InkBox(State, *PF, X, Y, Raw, FontCode, CharName, G);
  if (X1 != X0 && Y1 != Y0 && State->GetTextMatrix() && State->GetCTM()) {
    double MinX = 1e300, MinY = 1e300, MaxX = -1e300, MaxY = -1e300;
    const double Xs[2] = {X0, X1}, Ys[2] = {Y0, Y1};
    for (double PX : Xs)
      for (double PY : Ys) {
        double DX, DY;
        Device(PX, PY, DX, DY);
        MinX = std::min(MinX, DX);
        MaxX = std::max(MaxX, DX);
        MinY = std::min(MinY, DY);
        MaxY = std::max(MaxY, DY);
      }
    if (std::isfinite(MinX) && std::isfinite(MaxX) && std::isfinite(MinY) && std::isfinite(MaxY)) {
      G.X = MinX;
      G.Y = MinY;
      G.W = MaxX - MinX;
      G.H = MaxY - MinY;
    }
  }
  return true;
}

void TkvSearchDevice::AddGlyph(const TkvShownGlyph& G, TkvPDState* State) {
  const std::u16string& Text = G.Text;
  const double X = G.X, Y = G.Y, W = G.W, H = G.H;
  const bool Ink = G.InkW > 0 || G.InkH > 0;
  // The font description changes with the font, its size and the fill colour only.
  const double TS = State->GetTransformedFontSize();
  TkvRGB RGB;
  State->GetFillRGB(RGB);
  if (!FHaveFont || State->GetFont() != FLastFont || TS != FLastSize || RGB.R != FLastRGB.R ||
      RGB.G != FLastRGB.G || RGB.B != FLastRGB.B) {
    TkvElementFont Font;
    if (auto* PF = dynamic_cast<TkvPDFont*>(State->GetFont())) {
      Font.Name = ElementFontName(PF->GetName());
      const bool Italic = PF->IsItalic() || PF->GetName().find("Italic") != std::string::npos;
      const bool Bold = PF->IsBold() || PF->GetName().find("Bold") != std::string::npos;
      Font.Style = static_cast<TFontStyles>((Bold ? fsBold : 0) | (Italic ? fsItalic : 0));
    }
    Font.Size =
        std::isfinite(TS) && std::fabs(TS) < 1e6 ? static_cast<int32_t>(std::lround(TS)) : 0;
    auto C8 = [](int64_t V) {
      return static_cast<uint32_t>(std::clamp<int64_t>((V * 255 + 32768) / 65536, 0, 255));
    };
    Font.Color = static_cast<TColor>(C8(RGB.R) | (C8(RGB.G) << 8) | (C8(RGB.B) << 16));
    FLastElementFont = Font;
    FLastFont = State->GetFont();
    FLastSize = TS;
    FLastRGB = RGB;
    FHaveFont = true;
  }
  const TkvElementFont& Font = FLastElementFont;

  const bool Measured = W != 0 && H != 0;
  const bool Joinable = Text == u"." || Text == u"," || Text == u" ";
  if ((FNewTJ && !Joinable) || FTextItems.empty() || FTextItems.back()->Vertical != G.Vertical) {
    ++FTJCount;
    FNewTJ = false;
    if (!FTextItems.empty()) FTextItems.back()->Close();
    auto E = std::make_unique<TkvFormatingTextElement>();
    E->Text = Text;
    E->Font = Font;
    E->Vertical = G.Vertical;
    if (Measured) {
      E->BoundingRect = std::make_unique<TkvFormatingRect>(X, Y + H, 0, 0);
      E->CharBoundingRect.emplace_back(X, Y, W, H);
    } else if (FTextItems.empty()) {
      E->BoundingRect = std::make_unique<TkvFormatingRect>(0, 0, 0, 0);
      E->CharBoundingRect.emplace_back(0, -7, 3.6, 7);
    } else {
      const TkvFormatingRect& P = *FTextItems.back()->BoundingRect;
      E->BoundingRect = std::make_unique<TkvFormatingRect>(P.Right(), P.GetY(), 0, 0);
      E->CharBoundingRect.emplace_back(P.Right(), P.GetY() - 7, 3.6, 7);
    }
    E->CharText.push_back(Text);
    E->InkRect.push_back(Ink ? TkvFormatingRect(G.InkX, G.InkY, G.InkW, G.InkH)
                             : E->CharBoundingRect.back());
    FTextItems.push_back(std::move(E));
    return;
  }
  TkvFormatingTextElement& E = *FTextItems.back();
  E.Text += Text;
  E.Font = Font;
  if (Measured) {
    E.CharBoundingRect.emplace_back(X, Y, W, H);
  } else {
    const TkvFormatingRect L = E.CharBoundingRect.back();
    E.CharBoundingRect.emplace_back(L.GetX() + L.GetWidth(), L.GetY(), 3.6, L.GetHeight());
  }
  E.CharText.push_back(Text);
  E.InkRect.push_back(Ink ? TkvFormatingRect(G.InkX, G.InkY, G.InkW, G.InkH)
                          : E.CharBoundingRect.back());
}

void TkvSearchDevice::EndPage() {
  if (FLines) {
    for (int32_t I = FLines->GetCount() - 1; I >= 0; --I) {
      auto* L = dynamic_cast<TkvLine*>(FLines->GetObject(I));
      if (!L)
        FLines->Delete(I);
      else
        FLines->Put(I, L->GetText());
    }
    // The list's sort is not stable: sort only a list that is out of order.
    bool Sorted = true;
    for (int32_t I = 1; I < FLines->GetCount() && Sorted; ++I)
      Sorted = CompareLinesByStartY(*FLines, I - 1, I) <= 0;
    if (!Sorted) FLines->CustomSort(CompareLinesByStartY);
  }
  TkvLineAnalyzer A(FTextItems, FLines);
  A.SetNeedFormatting(FMaintainTableAndColumn);
  A.SetSpaceMeasurer(FMeasure);
  A.Analyze();
  FPage = nullptr;
  FTextItems.clear();
  FTJCount = 0;
}

}  // namespace vellumo

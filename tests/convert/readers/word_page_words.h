// Page-by-page text of two PDFs of the same document: each page's words (pdftotext, one
// page at a time), and an alignment of the two word streams that says on which page each
// shared word lies in either file.
//
// The rule the Word to PDF tests apply with it: the two word streams are aligned by their
// longest common subsequence; every word they share must lie on the same page in both files,
// or on the page before or after (a page may end a few lines earlier or later, so words that
// cross a page end move by one page, never more); and the shared words must make up nearly
// all of each file's words.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::testdoc {

// The ink of a page's pixels (rendered at Dpi) inside a box given in points: how much is
// drawn there, whatever its colour.
inline double InkIn(const testsupport::TRaster& Page, int Dpi, double X0, double Y0, double X1,
                    double Y1) {
  const double S = Dpi / 72.0;
  double Ink = 0;
  for (int Y = std::max(0, int(Y0 * S)); Y < std::min(Page.Height, int(Y1 * S) + 1); ++Y)
    for (int X = std::max(0, int(X0 * S)); X < std::min(Page.Width, int(X1 * S) + 1); ++X) {
      const size_t At = (size_t(Y) * Page.Width + X) * 3;
      Ink += 255 - std::min({Page.Rgb[At], Page.Rgb[At + 1], Page.Rgb[At + 2]});
    }
  return Ink;
}

// The words of each page of File, in page order: pdftotext's text in reading order, its
// pages split at the form feeds it ends each page with. Keep may rewrite a word, or return false to
// leave it out (bullets, which one writer gives as text and the other does not).
inline std::vector<std::vector<std::string>> PdfPageWords(
    const std::string& File, const std::function<bool(std::string&)>& Keep) {
  using namespace testsupport;
  const std::string Out = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(File) + " -");
  std::vector<std::vector<std::string>> Pages;
  size_t From = 0;
  for (size_t End; (End = Out.find('\f', From)) != std::string::npos; From = End + 1) {
    std::istringstream In(Out.substr(From, End - From));
    std::vector<std::string> Words;
    for (std::string W; In >> W;)
      if (Keep(W)) Words.push_back(W);
    Pages.push_back(std::move(Words));
  }
  return Pages;
}

struct TPageAlignment {
  size_t Ours = 0, Theirs = 0;  // words in each file
  size_t Shared = 0;            // words of ours the alignment pairs with words of theirs
  int MostApart = 0;            // the largest page distance of a shared word
  std::string FirstFar;         // the first shared word more than a page apart, with context
  std::string Unshared;         // the first few stretches of text the files do not share
};

// Aligns the two files' word streams and measures how far apart, in pages, each shared word
// lies. Words pair by the longest common subsequence; between two pairs, stretches whose
// words are the same text once blanks are taken out ("1." "Dry" beside "1.Dry": the writers
// put different blanks after list numbers) pair too, each word with every word of the other.
inline TPageAlignment AlignPages(const std::vector<std::vector<std::string>>& Ours,
                                 const std::vector<std::vector<std::string>>& Theirs) {
  struct TWord {
    const std::string* Text;
    int Page;  // from 1
  };
  auto Flatten = [](const std::vector<std::vector<std::string>>& Pages) {
    std::vector<TWord> R;
    for (size_t P = 0; P < Pages.size(); ++P)
      for (const std::string& W : Pages[P]) R.push_back({&W, int(P + 1)});
    return R;
  };
  const std::vector<TWord> A = Flatten(Ours), B = Flatten(Theirs);
  TPageAlignment R;
  R.Ours = A.size();
  R.Theirs = B.size();
  const size_t N = A.size(), M = B.size();
  // L[i][j]: length of the common subsequence of A[i..] and B[j..].
  std::vector<uint32_t> L((N + 1) * (M + 1), 0);
  auto At = [&](size_t I, size_t J) -> uint32_t& { return L[I * (M + 1) + J]; };
  for (size_t I = N; I-- > 0;)
    for (size_t J = M; J-- > 0;)
      At(I, J) = *A[I].Text == *B[J].Text ? At(I + 1, J + 1) + 1
                                          : std::max(At(I + 1, J), At(I, J + 1));
  int Stretches = 0;
  // Pairs ours [I0, I1) with theirs [J0, J1): every page distance counted.
  auto Pair = [&](size_t I0, size_t I1, size_t J0, size_t J1) {
    for (size_t I = I0; I < I1; ++I)
      for (size_t J = J0; J < J1; ++J) {
        const int Apart = std::abs(A[I].Page - B[J].Page);
        R.MostApart = std::max(R.MostApart, Apart);
        if (Apart > 1 && R.FirstFar.empty()) {
          std::string Context;
          for (size_t K = I; K < std::min(N, I + 8); ++K) Context += *A[K].Text + " ";
          R.FirstFar = "\"" + Context + "\" on our page " + std::to_string(A[I].Page) +
                       ", LibreOffice's page " + std::to_string(B[J].Page);
        }
      }
    R.Shared += I1 - I0;
  };
  // A stretch of each file between two pairs: paired when the same text without blanks.
  auto Gap = [&](size_t I0, size_t I1, size_t J0, size_t J1) {
    if (I0 == I1 && J0 == J1) return;
    std::string X, Y;
    for (size_t I = I0; I < I1; ++I) X += *A[I].Text;
    for (size_t J = J0; J < J1; ++J) Y += *B[J].Text;
    if (X == Y) {
      Pair(I0, I1, J0, J1);
    } else if (Stretches++ < 6) {
      R.Unshared += "\n  ours \"" + X + "\" / theirs \"" + Y + "\"";
    }
  };
  size_t I = 0, J = 0, GapI = 0, GapJ = 0;
  while (I < N && J < M) {
    if (*A[I].Text == *B[J].Text) {
      Gap(GapI, I, GapJ, J);
      Pair(I, I + 1, J, J + 1);
      GapI = ++I;
      GapJ = ++J;
    } else if (At(I + 1, J) >= At(I, J + 1)) {
      ++I;
    } else {
      ++J;
    }
  }
  Gap(GapI, N, GapJ, M);
  return R;
}

// The words of each page of ours found among the words of theirs on the same page, the page
// before or the page after (each of their words serving once per page of ours), in any
// order: for files whose reading order differs within a page (table cells, text in other
// scripts). Missing names the first few words not found, with their pages.
struct TPageWindow {
  size_t Ours = 0, Found = 0;
  std::string Missing;
};

inline TPageWindow WordsWithinAPage(const std::vector<std::vector<std::string>>& Ours,
                                    const std::vector<std::vector<std::string>>& Theirs) {
  TPageWindow R;
  int Told = 0;
  for (size_t P = 0; P < Ours.size(); ++P) {
    std::map<std::string, int> Window;
    for (size_t Q = P == 0 ? 0 : P - 1; Q <= P + 1 && Q < Theirs.size(); ++Q)
      for (const std::string& W : Theirs[Q]) ++Window[W];
    for (const std::string& W : Ours[P]) {
      ++R.Ours;
      auto It = Window.find(W);
      if (It != Window.end() && It->second > 0) {
        --It->second;
        ++R.Found;
      } else if (Told++ < 6) {
        R.Missing += "\n  \"" + W + "\" on our page " + std::to_string(P + 1);
      }
    }
  }
  return R;
}

// A word's box on a page, in points from the page's top left corner.
struct TWordBox {
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

// The boxes of the words on page APage of File (the first of a repeated word), from
// pdftotext's bounding boxes.
inline std::map<std::string, TWordBox> PdfWordBoxes(const std::string& File, int APage = 1) {
  std::map<std::string, TWordBox> R;
  for (const testsupport::TPageWord& W : testsupport::PageWords(File, APage))
    R.emplace(W.Text, TWordBox{W.XMin, W.YMin, W.XMax, W.YMax});
  return R;
}

}  // namespace vellumo::testdoc

// Word sequences of texts and how alike two of them are, for comparing what readers make
// of our RTF with the source's text.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace vellumo::testsupport {

// The blank-separated words of a text.
inline std::vector<std::string> WordsOf(const std::string& S) {
  std::vector<std::string> W;
  std::istringstream In(S);
  for (std::string T; In >> T;) W.push_back(T);
  return W;
}

// Twice the longest common subsequence of two word sequences over the sum of their lengths
// (1 for equal sequences, 0 for sequences without a common word).
inline double Similarity(const std::vector<std::string>& A, const std::vector<std::string>& B) {
  if (A.empty() && B.empty()) return 1;
  std::vector<size_t> Prev(B.size() + 1, 0), Cur(B.size() + 1, 0);
  for (size_t i = 1; i <= A.size(); ++i) {
    for (size_t j = 1; j <= B.size(); ++j)
      Cur[j] = A[i - 1] == B[j - 1] ? Prev[j - 1] + 1 : std::max(Prev[j], Cur[j - 1]);
    std::swap(Prev, Cur);
  }
  return 2.0 * static_cast<double>(Prev[B.size()]) / static_cast<double>(A.size() + B.size());
}

}  // namespace vellumo::testsupport

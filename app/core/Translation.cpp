/*
 * Loads the table of interface texts and answers lookups by English text. LoadFromFile reads the
 * bytes and hands them to LoadFromText, which takes the language count from the first line and
 * deals the following lines out in blocks, one line a language. The first block holds the names,
 * the second the codes, and the first language's texts become the keys. TranslateText returns the
 * selected language's text of the same block.
 */
#include "app/core/Translation.h"

#include <fstream>
#include <sstream>

namespace vellumo::app {

bool TTranslationTable::LoadFromFile(const std::string& FileName, std::string& Problem) {
  FLanguages.clear();
  FNames.clear();
  FCodes.clear();
  FIndex.clear();
  FSelected = 0;
  std::ifstream F(FileName, std::ios::binary);
  if (!F) return true;  // no table: English texts
  std::ostringstream S;
  S << F.rdbuf();
  if (F.bad()) {
    Problem = "cannot read " + FileName;
    return false;
  }
  return LoadFromText(S.str(), Problem);
}

bool TTranslationTable::LoadFromText(const std::string& TextIn, std::string& Problem) {
  FLanguages.clear();
  FNames.clear();
  FCodes.clear();
  FIndex.clear();
  FSelected = 0;
  std::string Text = TextIn;
  if (Text.size() >= 3 && Text.compare(0, 3, "\xEF\xBB\xBF") == 0) Text.erase(0, 3);
  std::vector<std::string> Lines;
  size_t P = 0;
  while (P < Text.size()) {
    size_t E = Text.find('\n', P);
    if (E == std::string::npos) E = Text.size();
    std::string L = Text.substr(P, E - P);
    if (!L.empty() && L.back() == '\r') L.pop_back();
    Lines.push_back(std::move(L));
    P = E + 1;
  }
  if (Lines.empty()) {
    Problem = "the translation table is empty";
    return false;
  }
  const std::string& First = Lines[0];
  long long N = 0;
  size_t I = 0;
  while (I < First.size() && First[I] == ' ') ++I;
  const size_t DigitsFrom = I;
  for (; I < First.size() && First[I] >= '0' && First[I] <= '9'; ++I) {
    N = N * 10 + (First[I] - '0');
    if (N > 100000) break;
  }
  while (I < First.size() && (First[I] == ' ' || First[I] == '\t')) ++I;
  if (I == DigitsFrom || I != First.size() || N <= 0) {
    Problem = "the first line of the translation table is not a number of languages";
    return false;
  }
  const size_t Langs = static_cast<size_t>(N);
  // Whole blocks: a last block with fewer lines than languages is dropped.
  const size_t Rows = (Lines.size() - 1) / Langs;
  if (Rows < 2) {
    Problem = "the translation table is too short for its " + std::to_string(Langs) + " languages";
    return false;
  }
  FLanguages.assign(Langs, {});
  for (size_t L = 0; L < Langs; ++L) {
    FLanguages[L].reserve(Rows);
    // With 3 languages, block 2 of language 1 is Lines[1 + 1 + 3 * 2] = Lines[8].
    for (size_t J = 0; J < Rows; ++J) FLanguages[L].push_back(Lines[1 + L + Langs * J]);
    FNames.push_back(FLanguages[L][0]);
    FCodes.push_back(FLanguages[L][1]);
  }
  // A repeated English text keeps its first block, since emplace leaves an existing key alone.
  for (size_t J = 0; J < Rows; ++J) FIndex.emplace(FLanguages[0][J], J);
  return true;
}

std::string TTranslationTable::TranslateText(const std::string& Text) const {
  if (FLanguages.empty()) return Text;
  const auto It = FIndex.find(Text);
  if (It == FIndex.end()) return Text;
  const std::string& R = FLanguages[static_cast<size_t>(FSelected)][It->second];
  return R.empty() ? Text : R;
}

void TTranslationTable::SetSelected(int Index) {
  if (Index >= 0 && Index < LanguageCount()) FSelected = Index;
}

int TTranslationTable::IndexOfCode(const std::string& Code) const {
  for (size_t I = 0; I < FCodes.size(); ++I)
    if (FCodes[I] == Code) return static_cast<int>(I);
  return -1;
}

}  // namespace vellumo::app

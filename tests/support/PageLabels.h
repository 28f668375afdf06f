// The page labels of a PDF as qpdf reads them, as the text a viewer shows for each page:
// what the tests of operations that keep, carry or merge labels compare.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "support/JsonReader.h"
#include "support/TestSupport.h"

namespace vellumo::testsupport {

inline std::string RomanNumber(int64_t N, bool Upper) {
  static const std::pair<int, const char*> kDigits[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string R;
  for (const auto& [V, D] : kDigits)
    for (; N >= V; N -= V) R += D;
  if (Upper)
    for (char& C : R) C = static_cast<char>(C - 'a' + 'A');
  return R;
}

// The label a viewer shows for a page, from the label dictionary qpdf gives the page
// (its /St already that of the page); "-" for a page without a label.
inline std::string PageLabelText(const TJson* L) {
  if (!L || L->Kind != TJson::Object) return "-";
  std::string R;
  if (const TJson* P = L->Get("/P")) R = P->Str.rfind("u:", 0) == 0 ? P->Str.substr(2) : P->Str;
  const TJson* St = L->Get("/St");
  const int64_t N = St && St->Kind == TJson::Number ? static_cast<int64_t>(St->Num) : 1;
  const TJson* S = L->Get("/S");
  const std::string Style = S ? S->Str : "";
  if (Style == "/D") R += std::to_string(N);
  if (Style == "/r" || Style == "/R") R += RomanNumber(N, Style == "/R");
  if (Style == "/a" || Style == "/A")
    R += std::string(static_cast<size_t>((N - 1) / 26 + 1),
                     static_cast<char>((Style == "/A" ? 'A' : 'a') + (N - 1) % 26));
  return R;
}

// The labels of a file's pages as qpdf reads them, joined by ", ".
inline std::string LabelsOf(const std::string& File) {
  const TJson J =
      TJsonReader::Parse(Capture(Tool("qpdf") + " --json=2 --json-key=pages " + Quote(File)));
  std::string R;
  if (const TJson* Pages = J.Get("pages"))
    for (const TJson& P : Pages->Items)
      R += (R.empty() ? "" : ", ") + PageLabelText(P.Get("label"));
  return R;
}

}  // namespace vellumo::testsupport

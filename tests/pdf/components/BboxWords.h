// The words pdftotext -bbox finds on one page, with their boxes in points from the top left.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vellumo::testsupport {

struct TWord {
  std::string Text;
  double X0, Y0, X1, Y1;
};

inline std::vector<TWord> BboxWords(const std::string& File, int P) {
  const std::string Html = Capture(Tool("pdftotext") + " -bbox -f " + std::to_string(P) + " -l " +
                                   std::to_string(P) + " " + Quote(File) + " -");
  std::vector<TWord> R;
  const std::regex Word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto It = std::sregex_iterator(Html.begin(), Html.end(), Word); It != std::sregex_iterator();
       ++It)
    R.push_back({(*It)[5], std::stod((*It)[1]), std::stod((*It)[2]), std::stod((*It)[3]),
                 std::stod((*It)[4])});
  return R;
}

}  // namespace vellumo::testsupport

// The words of a PDF page as pdftotext -bbox reads them, with their boxes: what the tests
// that compare our conversions with LibreOffice's measure places by.
#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vellumo::testsupport {

// A word of a page as pdftotext -bbox gives it: its box in points from the page's top left
// corner, and its text as pdftotext writes it (XML entities kept).
struct TPageWord {
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  std::string Text;
};

// Every word of page APage of Pdf, in pdftotext's reading order; empty when pdftotext
// cannot read the page.
inline std::vector<TPageWord> PageWords(const std::string& Pdf, int APage = 1) {
  const std::string P = std::to_string(APage);
  const std::string Xml = Capture(Tool("pdftotext") + " -f " + P + " -l " + P +
                                  " -bbox -enc UTF-8 " + Quote(Pdf) + " -");
  std::vector<TPageWord> R;
  for (size_t At = Xml.find("<word "); At != std::string::npos; At = Xml.find("<word ", At)) {
    const size_t Open = Xml.find('>', At);
    const size_t Close = Open == std::string::npos ? Open : Xml.find("</word>", Open);
    if (Close == std::string::npos) break;
    TPageWord W;
    // An attribute's number (from_chars reads "." whatever the locale); 0 when it is absent.
    auto Attr = [&](const char* Name, double& V) {
      const std::string Key = std::string(" ") + Name + "=\"";
      const size_t K = Xml.find(Key, At);
      if (K == std::string::npos || K > Open) return;
      const char* First = Xml.data() + K + Key.size();
      std::from_chars(First, Xml.data() + Open, V);
    };
    Attr("xMin", W.XMin);
    Attr("yMin", W.YMin);
    Attr("xMax", W.XMax);
    Attr("yMax", W.YMax);
    W.Text = Xml.substr(Open + 1, Close - Open - 1);
    R.push_back(std::move(W));
    At = Close;
  }
  return R;
}

// The first word of Words whose text is Text (the Nth after it with Nth), or nullptr.
inline const TPageWord* FindWord(const std::vector<TPageWord>& Words, const std::string& Text,
                                 size_t Nth = 0) {
  for (const TPageWord& W : Words)
    if (W.Text == Text && Nth-- == 0) return &W;
  return nullptr;
}

}  // namespace vellumo::testsupport

// TkvFormatter: runs the four analyzers over each page added to it and keeps the result as
// formatted sections for the RTF writer.
//
// Ownership: the formatter owns everything in its result (sections, paragraphs, tables,
// column widths, tab stops and the break elements it adds) and, when the caller hands them
// over with AddPage, the page's text elements, which the paragraphs point to. Lines,
// groups and columns live only while their page is analysed.
#pragma once

#include <memory>
#include <vector>

#include "convert/analysis/kvAnalyzer.h"

namespace vellumo::kvconv {

class TkvFormatter {
 public:
  TkvFormatter() = default;
  TkvFormatter(const TkvFormatter&) = delete;
  TkvFormatter& operator=(const TkvFormatter&) = delete;

  // Analyses one page at once and appends its sections to FormattedData: the first
  // section of a page starts a new page, the others follow continuously. The page data
  // and its elements stay the caller's; the elements must live as long as the result.
  void Add(TkvPageData& APage);
  // The same, keeping the elements (they are modified: blanks, superscripts, tabs); their
  // character boxes are released once the page is analysed.
  void AddPage(TkvPageData& APage, std::vector<std::unique_ptr<TkvTextElement>> AElements);
  // Analyses rows of a page that are not its body (a running header or footer) as a page of
  // their own, keeping the elements, and returns the paragraphs and tables made of them
  // instead of appending sections to the result.
  TkvItemRefs AddApart(TkvPageData& APage, std::vector<std::unique_ptr<TkvTextElement>> AElements);
  // Places the pictures of the page added last (FirstSection: the result's section count
  // before that page was added) at the start of the page's first section, in its first
  // paragraph, each a TkvFormatterImageElement with its box in page space and its data in a
  // memory stream the result keeps; the boxes are moved down or up so that they keep their
  // distance from the paragraph's first line when it starts at the 72-point top margin. A
  // page without text gets a section of its own.
  void AddPagePictures(size_t FirstSection, double PageWidth, double PageHeight,
                       std::vector<TkvPagePicture> Pictures);
  // Keeps an item the result refers to (text elements of a page, pictures).
  void Keep(std::unique_ptr<TkvDocItem> AItem) { FKept.push_back(std::move(AItem)); }

  TkvDataCollection& FormattedData() { return FFormattedData; }
  // Frees the result: its sections, paragraphs and tables, and the elements kept for them.
  // The writer calls it once it has encoded every section, page by page, so that one
  // page's analysis is held at a time.
  void Release();
  // Makes an object that lives as long as the result.
  TkvItemPool& ResultPool() { return FResult; }
  // When False the column analyzer makes no tables.
  bool RecognizeTables = true;

 private:
  TkvDataCollection FFormattedData;
  TkvItemPool FResult;
  std::vector<std::unique_ptr<TkvDocItem>> FKept;
  double FHeight = 0, FWidth = 0;
  TkvPageMargins FPageMargin;
};

}  // namespace vellumo::kvconv

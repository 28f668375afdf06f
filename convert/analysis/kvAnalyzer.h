// The page analysis: four stages that turn the positioned text runs of one page back into
// flowing text. The line analyzer builds rows of runs that share a baseline; the group
// analyzer gathers lines into blocks that share an alignment edge; the column and table
// analyzer arranges blocks into bands of side-by-side columns and recognises tables; the
// paragraph analyzer breaks blocks into paragraphs with alignment, indents, spacing and
// tab stops.
//
// Geometry is in points, x to the right and y downward from the page's top-left corner; a
// text element's BoundingRect.Y is its baseline. The lists the stages hand on do not own
// their items: every object a stage creates is kept by a TkvItemPool (see kvFormatter.h
// for which pool lives how long).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/core/word/kvWordDOMClasses.h"

namespace vellumo::kvconv {

// Keeps every object the analysis creates until the pool is cleared or destroyed.
class TkvItemPool {
 public:
  template <class T>
  T* Make() {
    auto H = std::make_unique<THolder<T>>();
    T* R = &H->Value;
    FItems.push_back(std::move(H));
    return R;
  }
  void Clear() { FItems.clear(); }
  size_t Count() const { return FItems.size(); }

 private:
  struct THolderBase {
    virtual ~THolderBase() = default;
  };
  template <class T>
  struct THolder : THolderBase {
    T Value;
  };
  std::vector<std::unique_ptr<THolderBase>> FItems;
};

// A picture drawn on a page: its box in page space and its data: the JPEG bytes the file
// holds (Jpeg), or a PNG file of the decoded picture laid on white.
struct TkvPagePicture {
  TkVRectF Rect;
  bool Jpeg = false;
  std::string Data;
};

// Where a stage puts what it creates: Work for what lives only while one page is analysed
// (lines, groups, columns, bands), Result for what the written document needs (paragraphs,
// tables, sections, the break elements, tab stops, column widths).
struct TkvAnalysisPools {
  TkvItemPool* Work = nullptr;
  TkvItemPool* Result = nullptr;
};

class TkvAnalyzer {
 public:
  TkvAnalyzer(TkvDataCollection* AUnFormattedData, TkvDataCollection* AFormattedData,
              TkvAnalysisPools APools)
      : FUnFormattedData(AUnFormattedData), FFormattedData(AFormattedData), FPools(APools) {}
  virtual ~TkvAnalyzer() = default;
  // Reads UnformattedData and appends the stage's output to FormattedData. AAdditionalInfo
  // is the page collection (its first item the page data) for the last two stages.
  virtual void Analyze(const TkvPageMargins* APageMargin, double APageWidth, double APageHight,
                       TkvDataCollection* AAdditionalInfo) = 0;
  TkvDataCollection* UnformattedData() const { return FUnFormattedData; }
  TkvDataCollection* FormattedData() const { return FFormattedData; }

 protected:
  void StorePage(const TkvPageMargins* APageMargin, double APageWidth, double APageHight);

  TkvDataCollection* FUnFormattedData;
  TkvDataCollection* FFormattedData;
  TkvAnalysisPools FPools;
  TkvPageMargins FPageMargin;
  double FPageWidth = 0, FPageHeight = 0;
};

class TkvLineAnalyzer : public TkvAnalyzer {
 public:
  using TkvAnalyzer::TkvAnalyzer;
  void Analyze(const TkvPageMargins* APageMargin, double APageWidth, double APageHight,
               TkvDataCollection* AAdditionalInfo) override;
};

class TkvGroupAnalyzer : public TkvAnalyzer {
 public:
  using TkvAnalyzer::TkvAnalyzer;
  void Analyze(const TkvPageMargins* APageMargin, double APageWidth, double APageHight,
               TkvDataCollection* AAdditionalInfo) override;
};

class TkvColumnAndTableAnalyzer : public TkvAnalyzer {
 public:
  using TkvAnalyzer::TkvAnalyzer;
  void Analyze(const TkvPageMargins* APageMargin, double APageWidth, double APageHight,
               TkvDataCollection* AAdditionalInfo) override;
  // When False no tables are made: bands stay columns of blocks.
  bool RecognizeTables = true;
};

class TkvParagraphAnalyzer : public TkvAnalyzer {
 public:
  using TkvAnalyzer::TkvAnalyzer;
  void Analyze(const TkvPageMargins* APageMargin, double APageWidth, double APageHight,
               TkvDataCollection* AAdditionalInfo) override;
};

namespace analysis {

// Running minimum and maximum start values: a rectangle built from nothing keeps them.
constexpr double kMinStart = 99999999.0;
constexpr double kMaxStart = -99999999.0;

// The width of " " in the font (pixels at 96 per inch, as measured on an off-screen
// canvas); a missing font is Arial 10. Measured once per name, size and style.
double BlankWidth(const TkvFont* Font);

// Rounding of every stored number: to the nearest integer, halves to even.
double RoundEven(double V);

// A line's rectangle from its first and last element and its tallest element.
void UpdateLineGeometry(TkvFormatterLine& Line);
// A group's rectangle from the top of its first line to the baseline of its last line.
void UpdateGroupGeometry(TkvFormatterGroup& Group);

// The page's drawn boxes and rules (its TkvFormatterPathElements) split the groups G where
// a table's cells end: box edges and horizontal rules that cross a group cut it between
// lines, vertical rules cut the lines they cross between runs, and the groups inside one
// shaded box become one (MayBeCell). New groups are appended to G (made in Work).
void SplitGroupsAtBoxesAndRules(TkvItemRefs& G, const TkvPageData* Page, TkvItemPool& Work,
                                double PageWidth, double PageHeight);

// A table drawn as a grid of rules: the heights of its horizontal rules (row edges, top
// down, three or more) and the x of the vertical rules that run through every row (cell
// edges, left to right, three or more). Rows are the bands between the horizontal rules,
// cells the boxes between the vertical ones.
struct TkvRuledGrid {
  std::vector<double> Rows;
  std::vector<double> Cols;
};
// The page's ruled tables, top down: horizontal rules of (nearly) one span, each band
// between two of them crossed by the same vertical rules. A band crossed by more than
// kMaxRuledColumns + 1 rules (more cells than a table row holds: ruled paper, a drawing)
// is no table row.
constexpr size_t kMaxRuledColumns = 63;
std::vector<TkvRuledGrid> FindRuledGrids(const TkvPageData* Page);

// Right-to-left text (Hebrew, Arabic and the other right-to-left scripts): a character of
// such a script; a text with more of them than letters of left-to-right scripts; and the
// reading order of a text drawn left to right on a page (turned round, with runs of
// left-to-right words and numbers kept in their own order).
bool IsStrongRightToLeft(char16_t c);
bool IsRightToLeftText(const std::u16string& Text);
bool HasLeftToRightLetter(const std::u16string& Text);
std::u16string VisualToLogical(const std::u16string& Visual);

// Vertical writing: Chinese and Japanese characters (their lines join without a blank); a
// run set sideways (two characters or more whose boxes stand one under the other); a run
// that is a piece of a column of vertical writing (one or two such characters, or a run
// set sideways); a line made only of such pieces.
bool IsUnspaced(char16_t c);
bool IsTurnedRun(const TkvTextElement& T);
bool IsVerticalPiece(const TkvTextElement& T);
bool IsVerticalLine(const TkvFormatterLine& L);

const TkVRectF& RectOf(const TkvDocItem* Item);
inline TkvTextElement* AsText(TkvDocItem* Item) { return dynamic_cast<TkvTextElement*>(Item); }
inline TkvFormatterLine* AsLine(TkvDocItem* Item) { return dynamic_cast<TkvFormatterLine*>(Item); }
inline TkvFormatterGroup* AsGroup(TkvDocItem* Item) {
  return dynamic_cast<TkvFormatterGroup*>(Item);
}

}  // namespace analysis

}  // namespace vellumo::kvconv

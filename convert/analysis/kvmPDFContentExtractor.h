// TkvPDFContentExtractor: an output device of the PDF engine that collects a page's text as
// positioned runs: one TkvTextElement per text-showing operator (Tj, TJ, ' and "), with
// its characters, its font (name, size, bold and italic), its fill colour, its baseline
// origin and one box per character, in page space (points, y down from the top edge).
// Glyphs are read and measured as the kit's text search reads them (TkvGlyphReader): the
// string's bytes decoded through the font, Unicode from the ToUnicode map, else from the
// font's encoding; the box from the font's advance, ascent and descent.
// When asked, it also collects the pictures drawn on the page (image XObjects and inline
// images, also inside form XObjects) with their boxes; they are kept apart from the text
// elements, whose callers rely on text only. In the same way it can collect the boxes and
// rules the page paints (filled shapes and stroked straight lines), which tell the table
// analysis where cells begin and end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/analysis/kvAnalyzer.h"
#include "convert/core/word/kvWordDOMClasses.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/text/PDSearchDev.h"

namespace vellumo::kvconv {

class TkvPDFReadingEngine;

class TkvPDFContentExtractor : public TkvPDExportDevice {
 public:
  TkvPDFContentExtractor();

  void StartPage(int32_t nPage, TkvPDState* State) override;
  void BeginStringOp(TkvPDState* State) override;
  void BeginString(TkvPDState* State, const std::string& Str) override;
  void EndString(TkvPDState* State) override;
  void DrawChar(TkvPDState* State, double X, double Y, double Dx, double Dy, int32_t Code,
                const std::string& CharName) override;
  void DrawImage(TkvPDState* State, TkvPDImage* Image) override;
  void DrawFormXObject(TkvPDState* State, TkvPDForm* Form) override;
  void Fill(TkvPDState* State) override;
  void EvenOddFill(TkvPDState* State) override;
  void Stroke(TkvPDState* State) override;

  // Closes the last run and hands the collected elements over.
  std::vector<std::unique_ptr<TkvTextElement>> GetPageElements();
  // The pictures collected so far, handed over.
  std::vector<TkvPagePicture> TakePictures() { return std::move(FPictures); }
  // Collect the page's pictures too (off by default).
  bool CollectPictures = false;
  // The painted shapes collected so far, handed over.
  std::vector<std::unique_ptr<TkvFormatterPathElements>> TakePaths() { return std::move(FPaths); }
  // Collect the page's painted shapes too (off by default): each filled sub-path as its box
  // with the fill colour, each straight horizontal or vertical stroked segment as a box of
  // no thickness with the stroke colour. At most kMaxPaths a page are kept.
  bool CollectPaths = false;
  static constexpr size_t kMaxPaths = 20000;

 private:
  void CloseLast();
  void AddFilledPath(TkvPDState* State);
  void AddPathBox(double X0, double Y0, double X1, double Y1, const TkvRGBColor& Color);

  std::vector<std::unique_ptr<TkvTextElement>> FTextItems;
  // The open run's characters and boxes, gathered here (their capacity kept from run to
  // run) and given to its element in one piece when it closes: growing every element's
  // own lists character by character made the allocator the largest cost of a document.
  std::u16string FRunText;
  std::vector<TkVRectF> FRunBoxes;
  std::vector<TkvPagePicture> FPictures;
  std::vector<std::unique_ptr<TkvFormatterPathElements>> FPaths;
  TkvGlyphReader FReader;
  bool FNewRun = true;
  // The open run's turn: 1 down the page, -1 up it (by a right angle), 0 along its width.
  int FRunTurn = 0;
  // The face name and style of the last font seen (a page's fonts live as long as the
  // page), so that runs of one font do not work them out again for every character.
  const void* FFaceOf = nullptr;
  // The state's font interface last seen and the PDF font it is.
  TkvPDFontIntf* FFontIntf = nullptr;
  TkvPDFont* FFont = nullptr;
  bool FHaveFont = false;
  std::string FFaceName;
  TkvFontStyles FFaceStyle;
  // The fill colour and the font size last seen and what they give a run: most characters
  // of a page repeat them.
  bool FHaveColor = false;
  TkvRGB FLastRGB;
  TkvRGBColor FLastColor;
  double FLastSize = 0;
  int32_t FLastISize = 0;
  bool FHaveSize = false;
};

// The font name a run carries for a PDF font name: the subset prefix, "," and "-" and the
// first "PS", "MT", "Bold" and "Italic" removed; then the installed family whose name
// without blanks is that ("ABCDEF+LiberationSerif-Bold" gives "Liberation Serif"), so that
// a word processor finds the face; a name no installed family matches stays as it is.
std::string FontFamilyOf(const std::string& PdfName);

// The text runs of page Index of a loaded PDF, shown at 72 dots per inch through the
// extractor; empty when the page cannot be shown. Failures inside the page's content end
// its interpretation and keep what was collected.
std::vector<std::unique_ptr<TkvTextElement>> ExtractPageText(TkvPDFReadingEngine& Engine,
                                                             int32_t Index);
// The same, in the same pass collecting the page's pictures into Pictures when it is given.
// With Paths given, the page's painted boxes and rules go there.
std::vector<std::unique_ptr<TkvTextElement>> ExtractPageContent(
    TkvPDFReadingEngine& Engine, int32_t Index, std::vector<TkvPagePicture>* Pictures,
    std::vector<std::unique_ptr<TkvFormatterPathElements>>* Paths = nullptr);
// Lets the framework's PDF pages give their text runs (GetPageElements).
void InstallPageTextExtractor();

}  // namespace vellumo::kvconv

// Layout tags: the layout-time state of paragraphs, runs, text items and tables, kept out
// of the model items and attached through TkvDocItem::Tag. The paragraph tag breaks a
// paragraph's runs into words and measures them (with the decimal-tab pass); the run tag
// measures a run's items and splits words wider than the region; the text-item tag
// measures one item. Words are measured through one width cache keyed by font and text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/word/kvWordDocument.h"

namespace vellumo::kvconv {

// Width and height of AText in AFont on ACanvas, through the per-thread width cache.
TSize MeasureTextInFont(TkvBaseCanvas* ACanvas, const TkvFont& AFont, const std::u16string& AText);
// The extra line gap of a font (pixels), measured once per font.
int32_t FontLineGap(TkvBaseCanvas* ACanvas, const TkvFont& AFont);
// How far a font reaches below the baseline (pixels), measured once per font.
int32_t FontDescent(TkvBaseCanvas* ACanvas, const TkvFont& AFont);
// How far below its top a text item's base line is drawn, in pixels: the PDF writer sets
// a text's base line the ascent its font's face states below the item's top (a fallback
// face drawing some of its characters keeps that line). Measured sizes round the font's
// height and descent to whole pixels each, so they miss it by up to a pixel, which puts
// words of different fonts or sizes on different base lines. Negative when the face
// states no ascent.
double FontDrawnAscent(const TkvFont& AFont);
// The measuring font of a run record: its font (or Arial 10), the size divided by 1.5 for
// superscript and subscript.
TkvFont MeasuringFont(const TkvRunProperties* ARunProperties);
// Whether text can take character spacing: one character after another, none of them of
// a script whose characters join, combine or read from right to left (those are shaped as
// a whole and keep their spacing as the font gives it).
bool TakesCharacterSpacing(const std::u16string& AText);
// AText measured in AFont with the run's character spacing (pixels after every character,
// a character of two units counting once; never narrower than nothing).
TSize MeasureRunText(TkvBaseCanvas* ACanvas, const TkvRunProperties* ARunProperties,
                     const TkvFont& AFont, const std::u16string& AText);

class TkvparagraphTag : public TkvDocItem {
 public:
  explicit TkvparagraphTag(TkvParagraph* AParentPara);
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  TkvParagraph* Paragraph() const { return FParentPara; }
  void SetAssociatedItem(TkvParagraph* Value) {
    AssociatedItem = Value;
    FParentPara = Value;
  }
  void Add(TkvField* AField);
  // The number run inserted as the first child, taken out (the caller owns it); nullptr
  // when there is none.
  TkvDocItem* RemoveNumberRun();
  bool Intersects(const TRect& ARect) const;
  void BreakTextRuns();
  // Undoes BreakTextRuns once the paragraph's pages are recorded: the words of each run
  // become one text item again (tabs as tab breaks, capitals as typed), and the paragraph
  // is broken and measured afresh if it is ever laid out again. Field results are left as
  // they are (page-count items are referred to by the layout until it ends).
  void JoinTextRuns();
  // ATabsSeen: tab characters met since the last word; returns the count left pending.
  int32_t BreakTextRun(bool AHasDecimalTab, TkvRun* ARun, int32_t ATabsSeen);
  static std::vector<std::u16string> SplitAsListAndKeep(const std::u16string& AStr,
                                                        bool AHasDecimalTab, bool AKeepSpaces);
  void Measure(const TRect& ADisplayRgn, TkvBaseCanvas* ACanvas);
  bool HasDecimalTab() const;

  bool NeedRecalculation = true;
  bool ItemsBroken = false;
  bool OverflowedParagraph = false;
  bool IsNumParagraph = false;
  bool IsNumRunAdded = false;
  // The reader put the paragraph's list label at its start as a run of its own, with the
  // tab or blank that follows it (Word 97-2003 files): the layout aligns that run's text by
  // NumberAlignment at the label's position, and the tab takes the text on from there.
  bool NumberInText = false;
  bool ContainsField = false;
  TkvHAlignment NumberAlignment = haLeft;
  TkvField* Field = nullptr;
  // The paragraph's own PAGE and NUMPAGES fields, found once for the layout: a paragraph
  // laid out again on every page it runs over, or a header on every page, takes its page
  // number without walking all its items each time. Valid while PageFieldsOf is the
  // paragraph and PageFieldsOfCount its item count (not copied with the tag).
  std::vector<TkvField*> PageFields;
  const TkvParagraph* PageFieldsOf = nullptr;
  int32_t PageFieldsOfCount = -1;
  // Where the layout last resumed inside a field's result: the result run Run of child
  // Child, whose first item is item Base of the field's items counted over its runs one
  // after the other. A field whose result runs over many pages resumes there on the next
  // page without counting the runs before it again. Valid until the paragraph's items are
  // broken or measured again (which may split them); not copied with the tag.
  struct TFieldCursor {
    const TkvDocItem* Field = nullptr;
    int32_t Child = -1;
    size_t Run = 0;
    int32_t Base = 0;
  };
  TFieldCursor FieldCursor;
  // Words of a header's or footer's paragraph that took the lone blank after them at the
  // end of an aligned line, with the text and width they had before (not copied with the
  // tag): given back when the paragraph is laid out again for another page, which would
  // otherwise place them with the blank and the blank after them once more.
  struct TFoldedWord {
    TkvTextitem* Word;
    std::u16string Text;
    int32_t Width;
  };
  std::vector<TFoldedWord> FoldedWords;

 private:
  void DecimalTabPass();
  // Stores on each tabbed item the width of the text its tab aligns (TabSegmentWidth).
  void TabSegmentPass();
  TkvParagraph* FParentPara;
};

class TkvTextRunTag : public TkvDocItem {
 public:
  explicit TkvTextRunTag(TkvRun* ATextRun) : FtextRun(ATextRun) { AssociatedItem = ATextRun; }
  // A run's tag is not copied with the run.
  std::unique_ptr<TkvDocItem> Clone() const override { return nullptr; }
  // Measures the run's text items (width and height start from 0, so measuring again
  // gives the same size) and splits items wider than the region.
  void Measure(const TRect& ADisplayRgn, TkvBaseCanvas* ACanvas);

 private:
  TkvRun* FtextRun;
};

class TkvTextItemTag : public TkvDocItem {
 public:
  explicit TkvTextItemTag(TkvTextitem* ATextItem) : FTextItem(ATextItem) {
    AssociatedItem = ATextItem;
  }
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  void Measure(const TRect& ADisplayRgn, TkvRunProperties* ARunProperties, TkvBaseCanvas* ACanvas);
  // New text items (owned by the caller) whose texts in order are the item's text, each
  // at most the region's width unless it is a single character.
  std::vector<TkvTextitem*> BreakTextItemsAsPerWindowSize(const TRect& ADisplayRgn,
                                                          TkvRunProperties* ARunProperties,
                                                          TkvBaseCanvas* ACanvas);

  // Whether the first character of the item's text (two units for a surrogate pair), with
  // the superscript gap, fits the region's width; an empty text fits.
  bool FirstCharacterFits(const TRect& ADisplayRgn, TkvRunProperties* ARunProperties,
                          TkvBaseCanvas* ACanvas) const;

  // One box (0, 0, width + the superscript gap, height) per character of the item's text,
  // each character measured alone in the run's font (two-unit characters as one); made
  // anew on every call.
  void MeasureCharBBoxes(TkvBaseCanvas* ACanvas);

  std::u16string FActualString;
  // The item ends at an optional hyphen (U+00AD): its text is shown without the optional
  // hyphens, and with a hyphen of HyphenWidth when a line ends after it (ShowHyphen).
  bool SoftHyphenEnd = false;
  int32_t HyphenWidth = 0;
  void ShowHyphen(bool AShow);
  std::vector<TRect> CharBBoxes;
  bool FNeedRecalculation = true;
  bool IsTabbed = false;
  // Tab characters in front of the item (consecutive tabs each move the pen); at least 1
  // when IsTabbed.
  int32_t TabCount = 0;
  int32_t FPixelGapForSuperscriptAndSubscript = 1;
  int32_t TabAccumulatedWidth = 0;
  // On the first item after a tab: the width of the text the tab aligns, this item and the
  // items after it up to the next tab or line break (0 when not measured).
  int32_t TabSegmentWidth = 0;
  int32_t Tab_SpaceBeforeDecimal = 0;
  TRect FbackupDisplayRgn;

 private:
  TkvTextitem* FTextItem;
  bool FHyphenShown = false;
};

// The optional hyphen: invisible, a place where a line may break and show a hyphen.
constexpr char16_t kSoftHyphen = 0x00AD;
// Characters of scripts written without blanks, between which a line may break.
bool IsIdeograph(char16_t C);

class TkvTableTag : public TkvDocItem {
 public:
  explicit TkvTableTag(TkvTable* ATable) : FTable(ATable) { AssociatedItem = ATable; }
  std::unique_ptr<TkvDocItem> Clone() const override;
  bool Processed = false;
  bool RenderHeaderRows = true;
  std::vector<int32_t> HeaderRowIndices;

 private:
  TkvTable* FTable;
};

// True when a corner of AOther lies inside ARect (edges included).
bool HasCornerInside(const TRect& ARect, const TRect& AOther);
// HasCornerInside of the box of the path's rectangles against ARect.
bool PathBoundsHit(const TkvPath& APath, const TRect& ARect);

// The text-item tag of an item (nullptr when it has none or another kind).
TkvTextItemTag* TextItemTagOf(const TkvDocItem* AItem);

}  // namespace vellumo::kvconv

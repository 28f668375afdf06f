// The printable viewer: the hidden viewer that owns a printable document and its note lists.
//
// Footnotes print at the foot of the page that shows their reference. Each footnote of the
// source document gets a small printable document of its own (TQLFootnotePtblQLData), made and
// formatted once per formatting run by PrepareFootnotes and kept, sorted by footnote item, in
// the viewer's footnote list. Pagination collects the footnote documents of a page while it
// places the page's lines (each takes room from the page, the first also the separator band)
// and hands the list to the page; CalcFootnotesCoords then stacks them upward from the bottom
// margin in number order. After the last page, AdjustFootnotePositions moves the footnotes of
// any page whose text reaches into them below the text and the separator band. DrawFootnotes
// draws a page's footnotes under a short grey separator line.
//
// Endnotes run on after the last page of text. FormatEndnotes, run once the text is cut, gives
// each endnote a printable document of its own (TQLEndnotePtblQLData) and paginates it where
// the one before ended: under the text of the last page when it can start there, else from the
// top of a new page. The endnote list keeps one entry per page from the last page of text on:
// which endnote's which page drawing starts with; entry 0 is (-1, -1) when the first endnote
// did not fit under the text. DrawEndnotes draws such a page, with its separator line: short
// under the text, full width at the top of a page.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "richtext/pages/QLPrintableData.h"
#include "richtext/pages/QLRectPrintableData.h"

namespace vellumo::rtf {

class TCustomQLNoteItemInfo;

// The body of one footnote, drawn in a rectangle of a page of the main document. It shows the
// footnote body's own items (its number, list markers and fields are the body's), laid out for
// the width of the main text with the viewer's margins, as the main text is.
class TQLFootnotePtblQLData : public TRectPtblQLData {
 public:
  // A body drawn on the pages of Main, the document of the printable viewer Q.
  TQLFootnotePtblQLData(TCustomQuillet& Q, TCustomQLNoteItemInfo& AFootnote,
                        TCustomPrintableQLData& Main);
  bool IgnoresFootnotes() override { return true; }
  int32_t GetLeftMargin() override { return TCustomPrintableQLData::GetLeftMargin(); }
  int32_t GetRightMargin() override { return TCustomPrintableQLData::GetRightMargin(); }
  int32_t GetTopMargin() override { return TCustomPrintableQLData::GetTopMargin(); }
  int32_t GetBottomMargin() override { return TCustomPrintableQLData::GetBottomMargin(); }
  int32_t GetWidth() override { return TCustomPrintableQLData::GetWidth(); }
  // The number of the footnote in its sequence (the order on a page).
  int32_t Counter() const;
  // Paints the whole footnote with its top-left corner at (Left - the viewer's left margin,
  // Top) of page PageNo of Main.
  void DrawAt(TCanvas& Canvas, TCustomMainPtblQLData& Main, int32_t PageNo,
              bool ForMetafile = false);

  int32_t IndexOnPage = 0;                           // 1-based among the page's footnotes
  TCustomQLNoteItemInfo* Footnote;
  TCustomMultiPagePtblQLData* FootnoteItemQLData = nullptr;  // where the reference stands
  int32_t FootnoteDItemNo = -1;                              // the reference's draw item
};

// The footnote documents of a formatting run, ordered by footnote item for lookup by halving.
class TQLFootnoteList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TQLFootnotePtblQLData* operator[](int32_t Index) const { return FItems.at(size_t(Index)).get(); }
  void Add(std::unique_ptr<TQLFootnotePtblQLData> Doc) { FItems.push_back(std::move(Doc)); }
  void SortByFootnotes();
  // The document of Footnote, or null (the list must be sorted).
  TQLFootnotePtblQLData* FindByFootnote(const TCustomQLItemInfo* Footnote) const;

 private:
  std::vector<std::unique_ptr<TQLFootnotePtblQLData>> FItems;
};

class TCustomPrintableQL;

// The body of one endnote, paginated by itself on the main document's pages.
class TQLEndnotePtblQLData : public TCustomMultiPagePtblQLData {
 public:
  TQLEndnotePtblQLData(TCustomPrintableQL& Q, TCustomQLNoteItemInfo& AEndnote);
  // Shows the endnote body's own items.
  bool ShareItems() const override { return true; }
  TCanvas* GetCanvas() override;
  TQLScreenAndDevice GetScreenAndDevice() override;
  bool IgnoresFootnotes() override { return true; }
  int32_t GetPrintableAreaLeft(int32_t GlobalPageNo) override;
  int32_t GetPrintableAreaTop(int32_t GlobalPageNo) override;
  int64_t GetPageOriginY(int32_t PageNo, int32_t GlobalPageNo) override;
  int64_t GetPageOriginY2(int32_t PageNo, int32_t GlobalPageNo) override;
  // Page fields in an endnote show the printout's numbers.
  int32_t GetDispPageNo(int32_t GlobalPageNo) override;
  int32_t GetPrintPageCount() override;
  TCustomPrintableQLData& PageRoot() override;

  TCustomQLNoteItemInfo* Endnote;
  int32_t StartAt = 0;      // space above the endnote on its first page, below the text top
  int32_t NextStartAt = 0;  // the same on each following page
  int32_t EndAt = 0;        // bottom of the endnote on its last page, from the text top
  bool FromNewPage = false;

 protected:
  int32_t GetFirstPageStartAt() override { return StartAt; }
  int32_t GetNextPageStartAt() override { return NextStartAt; }
  void SetEndAt(int32_t Value) override { EndAt = Value; }
  void CorrectEndAt(int32_t PageNo) override { EndAt += PageNo == 1 ? StartAt : NextStartAt; }
  bool AllowsEmptyFirstPart() override { return false; }

 private:
  int64_t OriginY(int64_t Y, int32_t PageNo, int32_t GlobalPageNo);
  TCustomPrintableQL& FViewer;
};

// Which endnote drawing starts with on a page, and which of its pages (from 1); -1 for none.
struct TQLEndnotePage {
  int32_t Index = -1;
  int32_t Page = -1;
  bool operator==(const TQLEndnotePage&) const = default;
};

// The endnote documents in document order, and one entry per page from the last page of text.
class TQLEndnoteList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TQLEndnotePtblQLData* operator[](int32_t Index) const { return FItems.at(size_t(Index)).get(); }
  void Add(std::unique_ptr<TQLEndnotePtblQLData> Doc) { FItems.push_back(std::move(Doc)); }
  std::vector<TQLEndnotePage> Pages;

 private:
  std::vector<std::unique_ptr<TQLEndnotePtblQLData>> FItems;
};

class TCustomPrintableQL : public TCustomQuillet {
 public:
  using TCustomQuillet::TCustomQuillet;
  ~TCustomPrintableQL() override;

  TCustomMainPtblQLData& MainData() const { return static_cast<TCustomMainPtblQLData&>(Data()); }
  int32_t NoteSeparatorHeight() const { return FNoteSeparatorHeight; }
  TQLFootnoteList* Footnotes() const { return FFootnotes.get(); }
  TQLEndnoteList* Endnotes() const { return FEndnotes.get(); }
  void FreeNotesLists();
  TQLFootnotePtblQLData* GetFootnoteQLData(const TCustomQLItemInfo* Footnote) const;

  // Measures the separator band on the printer canvas and makes and formats one document per
  // footnote of the main document (none when it has no footnotes). Call after formatting the
  // main document, with the viewer's top and bottom margins as formatting had them.
  void PrepareFootnotes();
  // Places the footnote documents of page PageNo: stacked upward from the bottom margin in
  // number order, numbered on the page from 1.
  void CalcFootnotesCoords(TQLFootnoteRefList* References, int32_t PageNo);
  // After the last page: footnotes that would cover their page's text move below it and the
  // separator band.
  void AdjustFootnotePositions();
  // The separator line centred in the band that ends at Y; a third of the text width (at the
  // right end for right-to-left text) unless FullSize.
  void DrawNoteSeparatorAbove(int32_t PageNo, int32_t Y, TCanvas& Canvas, bool FullSize);
  // The footnotes of page PageNo whose references lie in the printable item range, and the
  // separator above them.
  void DrawFootnotes(int32_t PageNo, TCanvas& Canvas, bool ForMetafile = false);
  // After the last page of text (and AdjustFootnotePositions): paginates the endnotes of the
  // main document from EndAt, the height used on the last page of text, which becomes the
  // height used on the last page. Returns the number of pages the endnotes add.
  int32_t FormatEndnotes(int32_t& EndAt);
  // Whether endnotes are left out of the pages (none are formatted or drawn); false here.
  virtual bool IgnoreEndnotes() const { return false; }
  // The viewer's layout (margins, text widths, reading order), and whether the document's
  // first paragraph continues one of an earlier part (with the list and level it continues)
  // and its last one goes on in a later part: so that a page saved alone prints as it stood.
  void ApplyLayoutInfo(const TQLLayoutInfo& Layout);
  // Draws endnote page PageNo (0: the last page of text) as page GlobalPageNo.
  void DrawEndnotes(int32_t GlobalPageNo, int32_t PageNo, TCanvas& Canvas, bool ForMetafile);

 protected:
  int32_t FNoteSeparatorHeight = 0;
  int32_t FNoteLineWidth = 1;
  std::unique_ptr<TQLFootnoteList> FFootnotes;
  std::unique_ptr<TQLEndnoteList> FEndnotes;
};

}  // namespace vellumo::rtf

// Laid-out Word pages kept in a compact form.
//
// A TkvWordPage points at the model's broken word items and owns the lines and vector
// items the layout made for it; kept for every page of a long document, pages and word
// items together cost hundreds of kilobytes a page. TkvWordPageStore takes each page from
// the layout engine as it is made, records what it paints into a TkvRecordedPage (the
// texts, lines, rectangles and pictures with the pen, brush and font of each), frees the
// page and merges the words of the paragraphs that are finished back into whole runs. A
// document class keeps the store and plays a page's picture onto the canvas it is asked
// to draw on: the painted result is the page's own, drawn once the layout has ended.
//
// A page-count item (NUMPAGES) shows the final count only when the layout has ended; its
// picture keeps a reference to the item and draws the item's text when it is played.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "convert/core/layout/kvWordLayoutManager.h"
#include "platform/rtl/SharedBytesStream.h"

namespace vellumo {
class TCanvas;
}

namespace vellumo::kvconv {

class TkvPictureRecorder;

// Pens, brushes and fonts the pictures of one store use, each value kept once.
class TkvPaintStyles {
 public:
  // Index of the value (added when new); kNone for a null pointer.
  uint32_t PenIndex(const TkvPen* APen);
  uint32_t BrushIndex(const TkvBrush* ABrush);
  uint32_t FontIndex(const TkvFont* AFont);
  // Index of the pen, brush and font together.
  uint32_t StateIndex(const TkvPen* APen, const TkvBrush* ABrush, const TkvFont* AFont);
  // The stored value; nullptr for kNone.
  TkvPen* Pen(uint32_t I) const { return I == kNone ? nullptr : FPens[I].get(); }
  TkvBrush* Brush(uint32_t I) const { return I == kNone ? nullptr : FBrushes[I].get(); }
  TkvFont* Font(uint32_t I) const { return I == kNone ? nullptr : FFonts[I].get(); }
  struct TState {
    uint32_t Pen, Brush, Font;
  };
  const TState& State(uint32_t I) const { return FStates[I]; }
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // A stream over the picture's bytes that the recordings share: the same bytes give the
  // same stream (a logo drawn on every page is kept once), and the stream lives as long as
  // a recording holds it, whoever owned the stream the picture was drawn from. Null for a
  // null stream.
  std::shared_ptr<TSharedBytesStream> PictureStream(TStream* AStream);
  // Bytes of the pictures kept.
  size_t PictureBytes() const;

 private:
  std::vector<std::unique_ptr<TkvPen>> FPens;
  std::vector<std::unique_ptr<TkvBrush>> FBrushes;
  std::vector<std::unique_ptr<TkvFont>> FFonts;
  std::vector<TState> FStates;
  std::map<std::string, uint32_t> FPenKeys, FBrushKeys, FFontKeys;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> FStateKeys;
  // Pictures by their bytes' hash; streams over shared bytes by the bytes' address.
  std::multimap<size_t, std::shared_ptr<TSharedBytesStream>> FPictures;
  std::map<const void*, std::shared_ptr<TSharedBytesStream>> FSharedPictures;
  // The last pen, brush, font and state asked for: consecutive words mostly share them.
  TkvPen FLastPen;
  TkvBrush FLastBrush;
  TkvFont FLastFont;
  uint32_t FLastPenIndex = kNone, FLastBrushIndex = kNone, FLastFontIndex = kNone;
  std::tuple<uint32_t, uint32_t, uint32_t> FLastStateKey{kNone, kNone, kNone};
  uint32_t FLastStateIndex = kNone;
};

// What one page paints, in order. Pictures share the bytes of the images they draw; they
// refer to page-count items, which stay with the model, and to the store's paint styles:
// they are played only while both live.
class TkvRecordedPage {
 public:
  // Paints the recorded calls onto the canvas; its pen, brush and font are restored after.
  void Play(TkvBaseCanvas* ACanvas) const;
  size_t OperationCount() const { return FOps.size(); }
  // Bytes held by the picture (for the memory figures of the benchmark).
  size_t MemoryUsed() const;
  // Gives back the spare room the recording left.
  void Compact();
  // Takes what AFrom recorded, each list at its own size (no spare room), and empties
  // AFrom, which keeps its room for the next recording.
  void TakeFrom(TkvRecordedPage& AFrom);
  // Lets the recording go: played afterwards, it paints nothing.
  void Clear();

 private:
  friend class TkvPictureRecorder;
  enum TKind : uint8_t {
    okText, okPageCount, okImage, okLine, okRect, okEllipse, okPolygon, okRotation, okClip,
    okResetClip
  };
  // Text: A, B the position, C the offset in FText, D the length. Page count: C the
  // index in FPageCounts. Image, rectangle and ellipse: A, B, C, D the rectangle (the n-th image
  // draws FStreams[n]). Line: C the index of the first end in FPoints. Polygon: C the index
  // of its first point in FPoints, D the number of points, A 1 when closed. Rotation: A the
  // turn in thousandths of a degree, C the index of its centre in FPoints. Clip: A, B, C, D
  // the rectangle.
  struct TOp {
    TKind Kind;
    bool Flag1 = false, Flag2 = false;  // highlighted (text); fill and stroke (rectangle, ellipse)
    uint32_t State = 0;                 // pen, brush and font (TkvPaintStyles::State)
    int32_t A = 0, B = 0, C = 0, D = 0;
  };
  const TkvPaintStyles* FStyles = nullptr;
  std::vector<TOp> FOps;
  std::u16string FText;                         // every text, one after the other
  std::vector<TkvPoint> FPoints;                // line ends, two per line; polygon corners
  std::vector<std::shared_ptr<TSharedBytesStream>> FStreams;  // the images' bytes
  std::vector<const TkvTextitem*> FPageCounts;  // not owned: page-count items
};

// A canvas that records instead of painting. Measuring goes to AMeasure (nullptr: sizes
// of zero). Strings that are the text of one of the page-count items are recorded as
// references to the item.
class TkvPictureRecorder : public TkvBaseCanvas {
 public:
  TkvPictureRecorder(TkvRecordedPage& APicture, TkvPaintStyles& AStyles, TkvBaseCanvas* AMeasure,
                     const std::vector<const TkvTextitem*>& APageCountItems);
  TSize Measure(const std::u16string& AString) override;
  int32_t LineGap() override;
  std::unique_ptr<TStream> GetImageStream(const std::vector<uint8_t>& ABytes) override;
  void DrawString(const std::u16string& AString, int32_t ALeft, int32_t ATop,
                  bool AIsHighlighted) override;
  void DrawImage(TStream* AStream, const TRect& ARect) override;
  void DrawLine(const TkvPoint& AStartPoint, const TkvPoint& AEndPoint) override;
  void DrawRect(const TRect& ARect, bool AIsFill, bool AIsStroke) override;
  void DrawEllipse(const TRect& ARect, bool AIsFill, bool AIsStroke) override;
  void DrawPolygon(const std::vector<TkvPoint>& APoints, bool AClosed, bool AIsFill,
                   bool AIsStroke) override;
  void SetRotation(double ADegrees, double ACentreX, double ACentreY) override;
  void IntersectClip(const TRect& ARect) override;
  void ResetClip() override;
  void CreateCanvas() override {}

 private:
  TkvRecordedPage::TOp NewOp(TkvRecordedPage::TKind AKind);
  void RecordBox(TkvRecordedPage::TKind AKind, const TRect& R, bool Fill, bool Stroke);
  TkvRecordedPage& FPicture;
  TkvPaintStyles& FStyles;
  TkvBaseCanvas* FMeasure;
  std::map<const std::u16string*, const TkvTextitem*> FPageCounts;
};

// The text positions of a paragraph's child (a run, a field, a picture ...): one for each
// character of its text items and one for every other item. A paragraph cut at a page end
// goes on at a count of them, which stays right when the layout's word items are merged
// back into whole runs.
size_t TextPositions(const TkvDocItem* AItem);

// One recorded page: its size in pixels, the model items on it and what it paints.
struct TkvStoredPage {
  int32_t Width = 0, Height = 0;
  std::vector<TkvDocItem*> RawElements;  // not owned: paragraphs and tables begun on the page
  // What the page goes on with from the page before, which is not among RawElements: the
  // paragraph from ContinuedAt text positions on (TextPositions), or the table from row
  // ContinuedRow. Null when the page begins with an item of its own.
  TkvParagraph* ContinuedParagraph = nullptr;  // not owned
  size_t ContinuedAt = 0;
  TkvTable* ContinuedTable = nullptr;  // not owned
  int32_t ContinuedRow = 0;
  TkvRecordedPage Picture;
  TkvPageSize GetPageSize() const { return TkvPageSize{double(Height), double(Width)}; }
};

class TkvWordPageStore {
 public:
  // The engine is not owned and must outlive the store's layout calls; the model it lays
  // out must outlive the store.
  explicit TkvWordPageStore(TkvWordLayoutEngine* AEngine);
  ~TkvWordPageStore();
  TkvWordPageStore(const TkvWordPageStore&) = delete;
  TkvWordPageStore& operator=(const TkvWordPageStore&) = delete;

  // Lays out, records and frees the next page; false at the end of the document. Layout
  // errors (ExLayoutError) reach the caller.
  bool LayoutNextPage();
  // Lays out every page that remains, at most AMaxPages in all.
  void LayoutAll(int32_t AMaxPages = 1000000);
  // Lets go of the engine (it is about to be freed): no further page is laid out, the
  // recorded ones stay.
  void EndLayout() { FEngine = nullptr; }
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  // The page of that index, from 0.
  const TkvStoredPage& Page(int32_t AIndex) const {
    return *FPages.at(static_cast<size_t>(AIndex));
  }
  // Plays the page onto the framework canvas.
  void DrawPage(int32_t AIndex, TkvBaseCanvas* ACanvas) const;
  // Paints the page onto a platform canvas of AWidth x AHeight pixels: white, then the page.
  void DrawPage(int32_t AIndex, TCanvas& ACanvas, int32_t AWidth, int32_t AHeight) const;
  // Bytes the recorded pages hold.
  size_t MemoryUsed() const;
  // Frees what page AIndex paints (a caller that writes each page once and then lets the
  // document go); its size and model items stay, and drawn again it paints white only.
  void ReleasePicture(int32_t AIndex) const { FPages.at(static_cast<size_t>(AIndex))->Picture.Clear(); }

 private:
  // Where the unfinished paragraph stood when the last page was begun: its child and item
  // (of a field, the result run that item is in and the field's item that run begins at),
  // and the text positions before them.
  struct TPlace {
    const TkvParagraph* Paragraph = nullptr;
    int32_t Child = 0, Item = 0;
    size_t Run = 0, RunStart = 0;
    size_t Before = 0;
  };
  size_t PositionInParagraph(const TkvParagraph& P, int32_t AChild, int32_t AItem);
  TkvWordLayoutEngine* FEngine;
  TkvPaintStyles FStyles;
  // Each page is recorded here and then copied to the page at its size: the lists grow
  // once for the whole document, not for every page.
  TkvRecordedPage FScratch;
  std::vector<std::unique_ptr<TkvStoredPage>> FPages;
  TPlace FPlace;
};

}  // namespace vellumo::kvconv

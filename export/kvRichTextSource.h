// TkvRichTextSource: a rich-text document that the export engine draws part by part into a
// rectangle of its page canvas (DrawRichText, ExportRichText). The engine cannot read or lay
// out rich text itself (the rich-text engine is built on top of this library), so it asks a
// source: the adapter over the rich-text engine lives in richtext/export and registers
// itself as the source that ExportRichText loads files into.
//
// Positions are character positions of the document's text, counted from 0: every
// character counts one, a picture or other object one, and every paragraph start after the
// first one more. A source remembers where its last drawing stopped, so that a call that
// continues there goes on with the next part even where that part begins inside an item
// (a table row cut across pages).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"

namespace vellumo::kvexport {

struct TkvRichTextDrawResult {
  int32_t NextPos = 0;    // the first character that was not drawn
  bool Finished = true;   // the whole range has been drawn
};

class TkvRichTextSource {
 public:
  virtual ~TkvRichTextSource() = default;
  // Replaces the document with the one in Stream, read from the stream's position. Raises an
  // exception with a clear message when the data are not a document the source reads.
  virtual void LoadFromStream(TStream& Stream) = 0;
  // Characters in the document (positions run from 0 to this).
  virtual int32_t TextLength() = 0;
  // Draws the document's text from StartPos up to EndPos (-1: to the end) into Rect (canvas
  // pixels) on Canvas, as much as fits in Rect's height; the page under Rect is Background
  // (clNone: no colour of its own).
  virtual TkvRichTextDrawResult DrawRange(TCanvas& Canvas, const TRect& Rect, int32_t StartPos,
                                          int32_t EndPos, TColor Background) = 0;
  // Drops what the source formatted for drawing (the next DrawRange formats again).
  virtual void ReleaseFormatting() {}
};

using TkvRichTextSourceFactory = std::function<std::unique_ptr<TkvRichTextSource>()>;

// The process-wide maker of the sources ExportRichText loads files and streams into (unset:
// ExportRichText reports that no rich-text reader is available). Set once at start-up.
void SetRichTextSourceFactory(TkvRichTextSourceFactory Factory);
TkvRichTextSourceFactory RichTextSourceFactory();

}  // namespace vellumo::kvexport

// TkvQuilletRichTextSource: the export engine's rich-text source over the rich-text engine.
// The document is read from RTF into the report helper's viewer; a range that is not the
// whole document is copied out as a document of its own (through a selection saved as RTF),
// so that it is formatted and cut into pages exactly as a whole document is. Each DrawRange
// call draws one page of the rectangle's size; a call that continues where the last one
// stopped (same range and rectangle size) draws the next page without formatting again.
#pragma once

#include <memory>
#include <vector>

#include "export/kvRichTextSource.h"
#include "richtext/pages/QLReport.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::kvexport {

class TkvQuilletRichTextSource : public TkvRichTextSource {
 public:
  TkvQuilletRichTextSource();
  ~TkvQuilletRichTextSource() override;

  // Reads RTF from the stream's position; raises an Exception when the data are no RTF the
  // reader accepts (nothing of them is kept then).
  void LoadFromStream(TStream& Stream) override;
  int32_t TextLength() override { return FLength; }
  TkvRichTextDrawResult DrawRange(TCanvas& Canvas, const TRect& Rect, int32_t StartPos,
                                  int32_t EndPos, TColor Background) override;
  void ReleaseFormatting() override { FActive = false; }

  rtf::TQLReportHelper& Helper() { return *FHelper; }

 private:
  // Loads the held RTF into the helper, cut to StartPos..EndPos, and formats it for Width
  // device pixels of Canvas (already set to the fine resolution).
  void Prepare(TCanvas& Canvas, int32_t StartPos, int32_t EndPos, int32_t Width);
  void LoadWhole();
  // The position (in the loaded document) where page PageNo (1-based) starts; -1 for a page
  // without a record (endnote pages).
  int32_t PageStart(int32_t PageNo);

  rtf::TQLStyle FStyle;
  std::unique_ptr<rtf::TQLReportHelper> FHelper;
  std::vector<uint8_t> FRTF;
  bool FWholeLoaded = false;
  int32_t FLength = 0;
  // The pagination in progress.
  bool FActive = false;
  int32_t FFrom = 0, FTo = 0, FWidth = 0, FHeight = 0;
  int32_t FPage = 0;       // pages drawn of the range
  int32_t FNextPos = 0;    // the position the last call returned
  std::vector<int32_t> FItemStarts;  // position of each item of the whole document
  std::vector<int32_t> FPartStarts;  // the same for a range loaded as a document of its own
};

// Makes ExportRichText read its files and streams through the rich-text engine.
void RegisterQuilletRichTextSource();

}  // namespace vellumo::kvexport

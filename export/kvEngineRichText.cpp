// Rich text drawn through the engine: a source's range drawn into a rectangle of the page
// canvas, page after page, each page's rectangle filled with the background colour first.
#include <cmath>
#include <mutex>

#include "export/kvCstDocEng.h"

namespace vellumo::kvexport {

namespace {
std::mutex& FactoryLock() {
  static std::mutex M;
  return M;
}
TkvRichTextSourceFactory& FactorySlot() {
  static TkvRichTextSourceFactory F;
  return F;
}
// A source that keeps reporting "not finished" without moving on would add pages without
// end; after this many pages in a row at one position the drawing stops.
constexpr int32_t MaxPagesWithoutProgress = 1000;
}  // namespace

void SetRichTextSourceFactory(TkvRichTextSourceFactory Factory) {
  std::lock_guard<std::mutex> L(FactoryLock());
  FactorySlot() = std::move(Factory);
}

TkvRichTextSourceFactory RichTextSourceFactory() {
  std::lock_guard<std::mutex> L(FactoryLock());
  return FactorySlot();
}

void TkvCustomDocumentEngine::DrawRichText(TkvRichTextSource& Source, double ALeft, double ATop,
                                           double ARight, double ABottom, int32_t StartPos,
                                           int32_t EndPos, TColor BackgroundColor) {
  if (!FIsDocumentStarted) return;
  // The rectangle in page pixels; the band offset is not applied.
  const TRect R{static_cast<int32_t>(std::lround(ToNativeX(ALeft))),
                static_cast<int32_t>(std::lround(ToNativeY(ATop))),
                static_cast<int32_t>(std::lround(ToNativeX(ARight))),
                static_cast<int32_t>(std::lround(ToNativeY(ABottom)))};
  // An empty rectangle holds nothing: every page would stay empty.
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  int32_t From = std::max(StartPos, 0);
  const int32_t Length = Source.TextLength();
  const int32_t To = EndPos < 0 ? Length : std::min(EndPos, Length);
  if (From >= To && !(From == 0 && To == 0)) return;
  int32_t Stalled = 0;
  for (;;) {
    TCanvas& C = Canvas();
    if (BackgroundColor != clWhite && BackgroundColor != clNone) {
      C.SaveDC();
      C.Brush().SetStyle(bsSolid);
      C.Brush().SetColor(BackgroundColor);
      C.FillRect(R);
      C.RestoreDC(-1);
    }
    const TkvRichTextDrawResult Drawn = Source.DrawRange(C, R, From, To, BackgroundColor);
    // A source that goes back is broken; one that stays may be cutting one item (a table
    // row) over several pages, which the stall bound allows.
    if (Drawn.Finished || Drawn.NextPos < From) break;
    Stalled = Drawn.NextPos == From ? Stalled + 1 : 0;
    if (Stalled >= MaxPagesWithoutProgress) break;
    From = Drawn.NextPos;
    NewPage();
    // A cancelled creation (AbortCreation) ends the document at the new page.
    if (!FIsDocumentStarted) break;
  }
  Source.ReleaseFormatting();
}

void TkvCustomDocumentEngine::ExportRichText(TStream& FileStream, double ALeft, double ATop,
                                             double ARight, double ABottom, int32_t StartPos,
                                             int32_t EndPos, TColor BackgroundColor) {
  const TkvRichTextSourceFactory Make = RichTextSourceFactory();
  if (!Make) throw Exception("No rich-text reader is available to the export engine");
  std::unique_ptr<TkvRichTextSource> Source = Make();
  if (!Source) throw Exception("No rich-text reader is available to the export engine");
  FileStream.SetPosition(0);
  Source->LoadFromStream(FileStream);
  DrawRichText(*Source, ALeft, ATop, ARight, ABottom, StartPos, EndPos, BackgroundColor);
}

void TkvCustomDocumentEngine::ExportRichText(const std::string& FilePath, double ALeft,
                                             double ATop, double ARight, double ABottom,
                                             int32_t StartPos, int32_t EndPos,
                                             TColor BackgroundColor) {
  TFileStream F(FilePath, fmOpenRead);
  ExportRichText(F, ALeft, ATop, ARight, ABottom, StartPos, EndPos, BackgroundColor);
}

}  // namespace vellumo::kvexport

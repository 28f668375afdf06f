#include "richtext/export/kvRichTextQuilletSource.h"

#include <algorithm>

#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::kvexport {

namespace {
// Puts the canvas in the rich-text engine's fine resolution (text measured and placed on a
// grid QLResolutionFactor times finer than the page pixels) and takes it back afterwards.
class TFineCanvas {
 public:
  explicit TFineCanvas(TCanvas& C) : FC(C), FPPI(C.Font().GetPixelsPerInch()) {
    const int32_t F = rtf::QLResolutionFactor;
    FSaved = C.SaveDC();
    C.Font().SetPixelsPerInch(96 * F);
    C.SetGraphicsMode(GM_ADVANCED);
    TXForm X;
    X.eM11 = X.eM22 = 1.0f / float(F);
    C.SetWorldTransform(X);
  }
  ~TFineCanvas() {
    FC.RestoreDC(FSaved);
    FC.Font().SetPixelsPerInch(FPPI);
  }
  TFineCanvas(const TFineCanvas&) = delete;
  TFineCanvas& operator=(const TFineCanvas&) = delete;

 private:
  TCanvas& FC;
  int32_t FPPI;
  int32_t FSaved = 0;
};
}  // namespace

TkvQuilletRichTextSource::TkvQuilletRichTextSource()
    : FHelper(std::make_unique<rtf::TQLReportHelper>()) {
  rtf::TReportQuillet& Q = FHelper->Quillet();
  Q.SetStyle(&FStyle);
  auto& P = Q.GetRTFReadProperties();
  P.TextStyleMode = P.ParaStyleMode = rtf::qlrsAddIfNeeded;
  // The rectangle is the text area: the viewer adds no margins of its own.
  for (auto M : {rtf::qlipLeftMargin, rtf::qlipRightMargin, rtf::qlipTopMargin,
                 rtf::qlipBottomMargin})
    Q.SetIntProperty(M, 0);
  FHelper->MetafileCompatibility = true;
}

TkvQuilletRichTextSource::~TkvQuilletRichTextSource() = default;

void TkvQuilletRichTextSource::LoadWhole() {
  rtf::TReportQuillet& Q = FHelper->Quillet();
  Q.Clear();
  TMemoryStream S(FRTF);
  if (!Q.LoadRTFFromStream(S)) {
    Q.Clear();
    FRTF.clear();
    FLength = 0;
    FWholeLoaded = true;
    throw Exception("The rich-text data could not be read as RTF");
  }
  FWholeLoaded = true;
  // Positions of the items: every item counts its characters (another item one), every
  // item that starts a line after the first one more.
  rtf::TReportQLData& D = FHelper->ReportData();
  FItemStarts.assign(size_t(D.ItemCount()), 0);
  int32_t Pos = 0;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    if (i > 0 && D.IsFromNewLine(i)) ++Pos;
    FItemStarts[size_t(i)] = Pos;
    Pos += D.GetOffsAfterItem(i) - D.GetOffsBeforeItem(i);
  }
  FLength = Pos;
}

void TkvQuilletRichTextSource::LoadFromStream(TStream& Stream) {
  FActive = false;
  const int64_t Size = Stream.GetSize() - Stream.GetPosition();
  FRTF.assign(size_t(std::max<int64_t>(Size, 0)), 0);
  if (!FRTF.empty()) Stream.ReadBuffer(FRTF.data(), int64_t(FRTF.size()));
  LoadWhole();
}

void TkvQuilletRichTextSource::Prepare(TCanvas& Canvas, int32_t StartPos, int32_t EndPos,
                                       int32_t Width) {
  if (!FWholeLoaded) LoadWhole();
  rtf::TReportQuillet& Q = FHelper->Quillet();
  FHelper->Init(Canvas, Width);
  if (StartPos > 0 || EndPos < FLength) {
    // The range becomes a document of its own: selected, saved as RTF, read back.
    Q.SetLinearSelection(StartPos, EndPos);
    TMemoryStream Part;
    // Written only to be read back here: every picture keeps its own form (an enhanced
    // metafile is not turned into an old-style one and drawn for other readers).
    const rtf::TQLRTFOptions Options = Q.RTFOptions;
    Q.RTFOptions = {rtf::qlrtfSaveJpegAsJpeg, rtf::qlrtfSavePngAsPng, rtf::qlrtfSaveBitmapDefault};
    const bool Saved = Q.SaveRTFToStream(Part, true);
    Q.RTFOptions = Options;
    Q.Clear();
    FWholeLoaded = false;
    if (Saved) {
      Part.SetPosition(0);
      Q.LoadRTFFromStream(Part);
    }
    FHelper->Init(Canvas, Width);
  }
}

int32_t TkvQuilletRichTextSource::PageStart(int32_t PageNo) {
  rtf::TReportQLData& D = FHelper->ReportData();
  if (!D.Pages || PageNo < 1 || PageNo > D.Pages->Count()) return -1;
  const int32_t DI = (*D.Pages)[PageNo - 1].StartDrawItemNo;
  if (DI < 0 || DI >= D.DrawItems.Count()) return -1;
  const rtf::TQLDrawLineInfo& Item = *D.DrawItems[DI];
  if (Item.ItemNo < 0 || Item.ItemNo >= D.ItemCount()) return -1;
  const std::vector<int32_t>& Starts = FWholeLoaded ? FItemStarts : FPartStarts;
  if (size_t(Item.ItemNo) >= Starts.size()) return -1;
  const int32_t Pos = Starts[size_t(Item.ItemNo)];
  return Pos + std::max(Item.Offs - D.GetOffsBeforeItem(Item.ItemNo), 0);
}

TkvRichTextDrawResult TkvQuilletRichTextSource::DrawRange(TCanvas& Canvas, const TRect& Rect,
                                                          int32_t StartPos, int32_t EndPos,
                                                          TColor Background) {
  const int32_t F = rtf::QLResolutionFactor;
  const int32_t To = EndPos < 0 ? FLength : std::min(EndPos, FLength);
  const int32_t From = std::clamp(StartPos, 0, To);
  const int32_t W = Rect.Width(), H = Rect.Height();
  TFineCanvas Fine(Canvas);
  FHelper->Quillet().Color = Background == clWhite ? clNone : Background;
  const bool Continues = FActive && From == FNextPos && To == FTo && W == FWidth && H == FHeight;
  if (!Continues) {
    Prepare(Canvas, From, To, W * F);
    FActive = true;
    FFrom = From;
    FTo = To;
    FWidth = W;
    FHeight = H;
    FPage = 0;
    FNextPos = From;
    FPartStarts.clear();
    if (!FWholeLoaded) {
      rtf::TReportQLData& D = FHelper->ReportData();
      FPartStarts.assign(size_t(D.ItemCount()), 0);
      int32_t Pos = 0;
      for (int32_t i = 0; i < D.ItemCount(); ++i) {
        if (i > 0 && D.IsFromNewLine(i)) ++Pos;
        FPartStarts[size_t(i)] = Pos;
        Pos += D.GetOffsAfterItem(i) - D.GetOffsBeforeItem(i);
      }
    }
    FHelper->FormatNextPage(H * F);
    // A page-count field shows the count on every page: all pages are cut before the first
    // is drawn (cutting keeps page records only).
    if (FHelper->HasPageCountField())
      while (FHelper->FormatNextPage(H * F)) {
      }
  }
  ++FPage;
  FHelper->DrawPageAt(Rect.Left, Rect.Top, FPage, Canvas, true, H * F);
  FHelper->FormatNextPage(H * F);
  TkvRichTextDrawResult R;
  R.Finished = FPage >= FHelper->PagesCount();
  if (R.Finished) {
    FActive = false;
    R.NextPos = To;
    FNextPos = To;
    return R;
  }
  // The next page's first character, in the source's positions; never before the last one
  // returned (a page that starts inside a cut table row begins at that row's item).
  const int32_t Start = PageStart(FPage + 1);
  const int32_t Base = FWholeLoaded ? 0 : FFrom;
  R.NextPos = std::clamp(Start < 0 ? FNextPos : Base + Start, std::max(From, FNextPos), To);
  FNextPos = R.NextPos;
  return R;
}

void RegisterQuilletRichTextSource() {
  SetRichTextSourceFactory([] { return std::make_unique<TkvQuilletRichTextSource>(); });
}

}  // namespace vellumo::kvexport

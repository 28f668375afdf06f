#include "convert/core/layout/kvWordPageStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "convert/core/framework/kvmCanvas.h"
#include "convert/core/word/kvWordTags.h"
#include "platform/graphics/Canvas.h"

namespace vellumo::kvconv {

// ================================================================ paint styles

namespace {

template <typename T>
void AppendRaw(std::string& K, const T& V) {
  K.append(reinterpret_cast<const char*>(&V), sizeof V);
}

void AppendColor(std::string& K, const TkvRGBColor& C) {
  K += static_cast<char>(C.Red);
  K += static_cast<char>(C.Green);
  K += static_cast<char>(C.Blue);
}

template <typename T>
uint32_t Intern(std::vector<std::unique_ptr<T>>& AValues, std::map<std::string, uint32_t>& AKeys,
                const std::string& AKey, const T& AValue) {
  auto It = AKeys.find(AKey);
  if (It != AKeys.end()) return It->second;
  const uint32_t I = static_cast<uint32_t>(AValues.size());
  AValues.push_back(std::make_unique<T>(AValue));
  AKeys.emplace(AKey, I);
  return I;
}

}  // namespace

uint32_t TkvPaintStyles::PenIndex(const TkvPen* P) {
  if (!P) return kNone;
  if (FLastPenIndex != kNone && P->Color.ToColor() == FLastPen.Color.ToColor() && P->Style == FLastPen.Style &&
      P->Width == FLastPen.Width)
    return FLastPenIndex;
  std::string K;
  AppendColor(K, P->Color);
  AppendRaw(K, P->Style);
  AppendRaw(K, P->Width);
  FLastPen = *P;
  FLastPenIndex = Intern(FPens, FPenKeys, K, *P);
  return FLastPenIndex;
}

uint32_t TkvPaintStyles::BrushIndex(const TkvBrush* B) {
  if (!B) return kNone;
  if (FLastBrushIndex != kNone && B->Color.ToColor() == FLastBrush.Color.ToColor() && B->Style == FLastBrush.Style)
    return FLastBrushIndex;
  std::string K;
  AppendColor(K, B->Color);
  AppendRaw(K, B->Style);
  FLastBrush = *B;
  FLastBrushIndex = Intern(FBrushes, FBrushKeys, K, *B);
  return FLastBrushIndex;
}

namespace {
bool SameFont(const TkvFont& A, const TkvFont& B) {
  return A.Size == B.Size && A.Style == B.Style && A.FontIndex == B.FontIndex &&
         A.CharacterSet == B.CharacterSet && A.FontFamily == B.FontFamily &&
         A.FontPitch == B.FontPitch && A.Name == B.Name;
}
}  // namespace

uint32_t TkvPaintStyles::StateIndex(const TkvPen* P, const TkvBrush* B, const TkvFont* F) {
  const auto Key = std::make_tuple(PenIndex(P), BrushIndex(B), FontIndex(F));
  if (FLastStateIndex != kNone && Key == FLastStateKey) return FLastStateIndex;
  FLastStateKey = Key;
  auto It = FStateKeys.find(Key);
  if (It != FStateKeys.end()) return FLastStateIndex = It->second;
  const uint32_t I = static_cast<uint32_t>(FStates.size());
  FStates.push_back(TState{std::get<0>(Key), std::get<1>(Key), std::get<2>(Key)});
  FStateKeys.emplace(Key, I);
  return FLastStateIndex = I;
}

uint32_t TkvPaintStyles::FontIndex(const TkvFont* F) {
  if (!F) return kNone;
  if (FLastFontIndex != kNone && SameFont(*F, FLastFont)) return FLastFontIndex;
  std::string K = F->Name;
  K += '\0';
  AppendRaw(K, F->FontIndex);
  AppendRaw(K, F->CharacterSet);
  AppendRaw(K, F->FontFamily.Bits());
  AppendRaw(K, F->FontPitch);
  AppendRaw(K, F->Size);
  AppendRaw(K, F->Style.Bits());
  FLastFont = *F;
  FLastFontIndex = Intern(FFonts, FFontKeys, K, *F);
  return FLastFontIndex;
}

std::shared_ptr<TSharedBytesStream> TkvPaintStyles::PictureStream(TStream* AStream) {
  if (!AStream) return nullptr;
  if (auto* Shared = dynamic_cast<TSharedBytesStream*>(AStream)) {
    const TSharedBytesStream::TBytes& B = Shared->Bytes();
    auto& Slot = FSharedPictures[B.get()];
    if (!Slot) Slot = std::make_shared<TSharedBytesStream>(B);
    return Slot;
  }
  auto Bytes = std::make_shared<std::vector<uint8_t>>();
  const int64_t Pos = AStream->GetPosition();
  const int64_t Size = AStream->GetSize();
  if (Size > 0) {
    Bytes->resize(static_cast<size_t>(Size));
    AStream->SetPosition(0);
    Bytes->resize(static_cast<size_t>(std::max<int64_t>(0, AStream->Read(Bytes->data(), Size))));
  }
  AStream->SetPosition(Pos);
  const size_t Key = std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(Bytes->data()), Bytes->size()));
  for (auto [It, End] = FPictures.equal_range(Key); It != End; ++It)
    if (*It->second->Bytes() == *Bytes) return It->second;
  auto S = std::make_shared<TSharedBytesStream>(std::move(Bytes));
  FPictures.emplace(Key, S);
  return S;
}

size_t TkvPaintStyles::PictureBytes() const {
  size_t N = 0;
  for (const auto& [K, S] : FPictures) N += static_cast<size_t>(S->GetSize());
  for (const auto& [K, S] : FSharedPictures) N += static_cast<size_t>(S->GetSize());
  return N;
}

// ================================================================ pictures

size_t TkvRecordedPage::MemoryUsed() const {
  return sizeof(*this) + FOps.capacity() * sizeof(TOp) + FText.capacity() * sizeof(char16_t) +
         FPoints.capacity() * sizeof(TkvPoint) +
         FStreams.capacity() * sizeof(std::shared_ptr<TSharedBytesStream>) +
         FPageCounts.capacity() * sizeof(const TkvTextitem*);
}

void TkvRecordedPage::Compact() {
  FOps.shrink_to_fit();
  FText.shrink_to_fit();
  FPoints.shrink_to_fit();
  FStreams.shrink_to_fit();
  FPageCounts.shrink_to_fit();
}

void TkvRecordedPage::TakeFrom(TkvRecordedPage& AFrom) {
  FStyles = AFrom.FStyles;
  FOps.assign(AFrom.FOps.begin(), AFrom.FOps.end());
  FText.assign(AFrom.FText);
  FPoints.assign(AFrom.FPoints.begin(), AFrom.FPoints.end());
  FStreams.assign(std::make_move_iterator(AFrom.FStreams.begin()),
                  std::make_move_iterator(AFrom.FStreams.end()));
  FPageCounts.assign(AFrom.FPageCounts.begin(), AFrom.FPageCounts.end());
  Compact();
  AFrom.FOps.clear();
  AFrom.FText.clear();
  AFrom.FPoints.clear();
  AFrom.FStreams.clear();
  AFrom.FPageCounts.clear();
}

void TkvRecordedPage::Clear() {
  std::vector<TOp>().swap(FOps);
  std::u16string().swap(FText);
  std::vector<TkvPoint>().swap(FPoints);
  std::vector<std::shared_ptr<TSharedBytesStream>>().swap(FStreams);
  std::vector<const TkvTextitem*>().swap(FPageCounts);
}

void TkvRecordedPage::Play(TkvBaseCanvas* C) const {
  if (!C || !FStyles) return;
  TkvPen* OldPen = C->GetPen();
  TkvBrush* OldBrush = C->GetBrush();
  TkvFont* OldFont = C->GetFont();
  std::u16string Text;
  std::vector<TkvPoint> Points;
  size_t Image = 0;
  bool Turned = false;
  int32_t Clips = 0;
  for (const TOp& Op : FOps) {
    const TkvPaintStyles::TState& S = FStyles->State(Op.State);
    C->SetPen(FStyles->Pen(S.Pen));
    C->SetBrush(FStyles->Brush(S.Brush));
    C->SetFont(FStyles->Font(S.Font));
    switch (Op.Kind) {
      case okText:
        Text.assign(FText, static_cast<size_t>(Op.C), static_cast<size_t>(Op.D));
        C->DrawString(Text, Op.A, Op.B, Op.Flag1);
        break;
      case okPageCount:
        // The count as it stands now: the final one once the layout has ended.
        C->DrawString(FPageCounts[static_cast<size_t>(Op.C)]->Text, Op.A, Op.B, Op.Flag1);
        break;
      case okImage:
        C->DrawImage(FStreams[Image++].get(), TRect(Op.A, Op.B, Op.C, Op.D));
        break;
      case okLine:
        C->DrawLine(FPoints[static_cast<size_t>(Op.C)], FPoints[static_cast<size_t>(Op.C) + 1]);
        break;
      case okRect:
        C->DrawRect(TRect(Op.A, Op.B, Op.C, Op.D), Op.Flag1, Op.Flag2);
        break;
      case okEllipse:
        C->DrawEllipse(TRect(Op.A, Op.B, Op.C, Op.D), Op.Flag1, Op.Flag2);
        break;
      case okPolygon:
        Points.assign(FPoints.begin() + Op.C, FPoints.begin() + Op.C + Op.D);
        C->DrawPolygon(Points, Op.A != 0, Op.Flag1, Op.Flag2);
        break;
      case okRotation: {
        const TkvPoint& P = FPoints[static_cast<size_t>(Op.C)];
        C->SetRotation(Op.A / 1000.0, double(P.X), double(P.Y));
        Turned = Op.A != 0;
        break;
      }
      case okClip:
        C->IntersectClip(TRect(Op.A, Op.B, Op.C, Op.D));
        ++Clips;
        break;
      case okResetClip:
        if (Clips > 0) {
          C->ResetClip();
          --Clips;
        }
        break;
    }
  }
  // The canvas is left as it was found: no clip of the page's stays set.
  for (; Clips > 0; --Clips) C->ResetClip();
  if (Turned) C->SetRotation(0, 0, 0);
  C->SetPen(OldPen);
  C->SetBrush(OldBrush);
  C->SetFont(OldFont);
}

// ================================================================ the recorder

TkvPictureRecorder::TkvPictureRecorder(TkvRecordedPage& APicture, TkvPaintStyles& AStyles,
                                       TkvBaseCanvas* AMeasure,
                                       const std::vector<const TkvTextitem*>& APageCountItems)
    : FPicture(APicture), FStyles(AStyles), FMeasure(AMeasure) {
  FPicture.FStyles = &AStyles;
  for (const TkvTextitem* T : APageCountItems)
    if (T) FPageCounts.emplace(&T->Text, T);
}

TSize TkvPictureRecorder::Measure(const std::u16string& S) {
  if (!FMeasure) return TSize();
  TkvFont* Old = FMeasure->GetFont();
  FMeasure->SetFont(FFont);
  const TSize R = FMeasure->Measure(S);
  FMeasure->SetFont(Old);
  return R;
}

int32_t TkvPictureRecorder::LineGap() {
  if (!FMeasure) return 0;
  TkvFont* Old = FMeasure->GetFont();
  FMeasure->SetFont(FFont);
  const int32_t R = FMeasure->LineGap();
  FMeasure->SetFont(Old);
  return R;
}

std::unique_ptr<TStream> TkvPictureRecorder::GetImageStream(const std::vector<uint8_t>& B) {
  return FMeasure ? FMeasure->GetImageStream(B) : nullptr;
}

void TkvPictureRecorder::SetRotation(double ADegrees, double ACentreX, double ACentreY) {
  if (!std::isfinite(ADegrees) || !std::isfinite(ACentreX) || !std::isfinite(ACentreY)) ADegrees = 0;
  double D = std::fmod(ADegrees, 360.0);
  if (D < 0) D += 360;
  TkvRecordedPage::TOp Op = NewOp(TkvRecordedPage::okRotation);
  Op.A = int32_t(std::lround(D * 1000));
  Op.C = static_cast<int32_t>(FPicture.FPoints.size());
  FPicture.FPoints.push_back(TkvPoint(ACentreX, ACentreY));
  FPicture.FOps.push_back(Op);
}

void TkvPictureRecorder::IntersectClip(const TRect& R) {
  TkvRecordedPage::TOp Op = NewOp(TkvRecordedPage::okClip);
  Op.A = R.Left;
  Op.B = R.Top;
  Op.C = R.Right;
  Op.D = R.Bottom;
  FPicture.FOps.push_back(Op);
}

void TkvPictureRecorder::ResetClip() { FPicture.FOps.push_back(NewOp(TkvRecordedPage::okResetClip)); }

TkvRecordedPage::TOp TkvPictureRecorder::NewOp(TkvRecordedPage::TKind AKind) {
  TkvRecordedPage::TOp Op;
  Op.Kind = AKind;
  Op.State = FStyles.StateIndex(FPen, FBrush, FFont);
  return Op;
}

void TkvPictureRecorder::DrawString(const std::u16string& S, int32_t L, int32_t T, bool H) {
  // A page-count item hands its own text: refer to the item, whose text is final later.
  auto Count = FPageCounts.find(&S);
  TkvRecordedPage::TOp Op =
      NewOp(Count != FPageCounts.end() ? TkvRecordedPage::okPageCount : TkvRecordedPage::okText);
  Op.A = L;
  Op.B = T;
  Op.Flag1 = H;
  if (Count != FPageCounts.end()) {
    Op.C = static_cast<int32_t>(FPicture.FPageCounts.size());
    FPicture.FPageCounts.push_back(Count->second);
  } else {
    Op.C = static_cast<int32_t>(FPicture.FText.size());
    Op.D = static_cast<int32_t>(S.size());
    FPicture.FText += S;
  }
  FPicture.FOps.push_back(Op);
}

void TkvPictureRecorder::DrawImage(TStream* AStream, const TRect& R) {
  TkvRecordedPage::TOp Op = NewOp(TkvRecordedPage::okImage);
  Op.A = R.Left;
  Op.B = R.Top;
  Op.C = R.Right;
  Op.D = R.Bottom;
  FPicture.FStreams.push_back(FStyles.PictureStream(AStream));
  FPicture.FOps.push_back(Op);
}

void TkvPictureRecorder::DrawLine(const TkvPoint& A, const TkvPoint& B) {
  TkvRecordedPage::TOp Op = NewOp(TkvRecordedPage::okLine);
  Op.C = static_cast<int32_t>(FPicture.FPoints.size());
  FPicture.FPoints.push_back(A);
  FPicture.FPoints.push_back(B);
  FPicture.FOps.push_back(Op);
}

void TkvPictureRecorder::DrawRect(const TRect& R, bool Fill, bool Stroke) {
  RecordBox(TkvRecordedPage::okRect, R, Fill, Stroke);
}

void TkvPictureRecorder::DrawEllipse(const TRect& R, bool Fill, bool Stroke) {
  RecordBox(TkvRecordedPage::okEllipse, R, Fill, Stroke);
}

void TkvPictureRecorder::DrawPolygon(const std::vector<TkvPoint>& APoints, bool AClosed, bool Fill,
                                     bool Stroke) {
  if (APoints.size() < 2) return;
  TkvRecordedPage::TOp Op = NewOp(TkvRecordedPage::okPolygon);
  Op.A = AClosed ? 1 : 0;
  Op.C = static_cast<int32_t>(FPicture.FPoints.size());
  Op.D = static_cast<int32_t>(APoints.size());
  Op.Flag1 = Fill;
  Op.Flag2 = Stroke;
  FPicture.FPoints.insert(FPicture.FPoints.end(), APoints.begin(), APoints.end());
  FPicture.FOps.push_back(Op);
}

void TkvPictureRecorder::RecordBox(TkvRecordedPage::TKind AKind, const TRect& R, bool Fill,
                                   bool Stroke) {
  TkvRecordedPage::TOp Op = NewOp(AKind);
  Op.A = R.Left;
  Op.B = R.Top;
  Op.C = R.Right;
  Op.D = R.Bottom;
  Op.Flag1 = Fill;
  Op.Flag2 = Stroke;
  FPicture.FOps.push_back(Op);
}

// ================================================================ the store

size_t TextPositions(const TkvDocItem* AItem) {
  // Containers are walked with a stack: text boxes hold paragraphs, which hold runs.
  size_t N = 0;
  std::vector<std::pair<const TkvDocItem*, int32_t>> Stack{{AItem, 0}};
  while (!Stack.empty()) {
    const auto [I, Depth] = Stack.back();
    Stack.pop_back();
    if (!I) continue;
    if (auto* T = dynamic_cast<const TkvTextitem*>(I)) {
      N += T->ShownText().size();
    } else if (auto* F = dynamic_cast<const TkvField*>(I)) {
      if (Depth < 64)
        for (TkvRun* R : F->Result()) Stack.push_back({R, Depth + 1});
    } else if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I);
               C && !dynamic_cast<const TkvTextBox*>(I)) {
      if (Depth < 64)
        for (TkvDocItem* K : C->Items()) Stack.push_back({K, Depth + 1});
    } else {
      ++N;
    }
  }
  return N;
}

namespace {

// The text positions an item of a run broken into words by the layout will have once the
// words are merged back (TkvparagraphTag::JoinTextRuns): the text as typed (before capitals
// were made of it), without a trailing blank the layout folded into a word of an aligned
// paragraph, and one position for each tab the word stands after (the tab breaks are taken
// out while the run is broken and put back when it is merged).
size_t JoinedPositions(const TkvDocItem* AItem, bool AKeptSpaces) {
  auto* T = dynamic_cast<const TkvTextitem*>(AItem);
  const TkvTextItemTag* Tag = T ? TextItemTagOf(T) : nullptr;
  if (!Tag || T->IsPageCount || T->TextSource) return TextPositions(AItem);
  size_t N = !Tag->FActualString.empty() ? Tag->FActualString.size() : T->Text.size();
  const std::u16string& Typed = !Tag->FActualString.empty() ? Tag->FActualString : T->Text;
  if (AKeptSpaces && N > 1 && Typed.back() == u' ') --N;
  if (Tag->IsTabbed) N += static_cast<size_t>(std::max<int32_t>(1, Tag->TabCount));
  return N;
}

}  // namespace

// The text positions of the paragraph before child AChild's item AItem, as they will be
// counted once its runs are merged back, the items of a child counted as the layout counts
// them when it resumes (a run's items, the items of a field's result runs one after the
// other, any other child as one). Field results stay broken: they count as they stand.
// A paragraph running over many pages is asked for page after page with places further
// on: the walk goes on from the place asked for last (the items before it, laid out on
// earlier pages, are not touched again until the paragraph is done), so that the pages of
// one long paragraph cost what they hold, not what came before them.
size_t TkvWordPageStore::PositionInParagraph(const TkvParagraph& P, int32_t AChild,
                                             int32_t AItem) {
  const TkvParagraphProperties* FP = P.GetFinalParagraphProperties();
  const bool KeptSpaces = FP && FP->GetHAlignment() != haLeft;
  const int32_t Count = P.GetCount();
  TPlace& W = FPlace;
  const int32_t Item = std::max(0, AItem);
  if (W.Paragraph != &P || W.Child > AChild || (W.Child == AChild && W.Item > Item))
    W = TPlace{&P};
  // Counts child W.Child's items from W.Item up to ATo (its end at most) into W.Before.
  auto Advance = [&](int32_t ATo) {
    const TkvDocItem* C = P.GetItem(W.Child);
    if (auto* R = dynamic_cast<const TkvRun*>(C)) {
      const auto& Items = R->Items();
      const int32_t End = static_cast<int32_t>(std::min<size_t>(ATo, Items.size()));
      for (; W.Item < End; ++W.Item) W.Before += JoinedPositions(Items[W.Item], KeptSpaces);
    } else if (auto* F = dynamic_cast<const TkvField*>(C)) {
      // The result run W.Run begins at item W.RunStart of the field.
      const auto& Runs = F->Result();
      for (; W.Run < Runs.size() && W.Item < ATo; W.RunStart += Runs[W.Run++]->Items().size()) {
        const auto& Items = Runs[W.Run]->Items();
        for (size_t J = size_t(W.Item) - W.RunStart; J < Items.size() && W.Item < ATo; ++J, ++W.Item)
          W.Before += TextPositions(Items[J]);
        if (W.Item < static_cast<int64_t>(W.RunStart + Items.size())) break;
      }
    } else if (W.Item == 0 && ATo > 0) {
      W.Before += TextPositions(C);
      W.Item = 1;
    }
  };
  // Whole children up to AChild.
  for (; W.Child < std::min(AChild, Count); ++W.Child, W.Item = 0, W.Run = 0, W.RunStart = 0)
    Advance(INT32_MAX);
  if (AChild < 0 || AChild >= Count || AItem <= 0 || W.Child != AChild) return W.Before;
  Advance(Item);
  return W.Before;
}

TkvWordPageStore::TkvWordPageStore(TkvWordLayoutEngine* AEngine) : FEngine(AEngine) {
  // Each page is recorded and freed as soon as it is made.
  if (FEngine) FEngine->SetPagesDrawnOneByOne();
}

TkvWordPageStore::~TkvWordPageStore() = default;

bool TkvWordPageStore::LayoutNextPage() {
  if (!FEngine) return false;
  // Where this page goes on, read while the unfinished paragraph still holds the layout's
  // word items that the resume indices count.
  const TkvPageStatus Before = FEngine->PageState();
  const size_t ContinuedAt =
      Before.LeftOverParagraph
          ? PositionInParagraph(*Before.LeftOverParagraph, Before.LeftOverRunIndex,
                                Before.LeftOverRunItemIndex)
          : 0;
  std::unique_ptr<TkvWordPage> P = FEngine->GetNextPage();
  if (!P) return false;
  auto S = std::make_unique<TkvStoredPage>();
  // A paragraph the page before stopped at before any of its text (a page break before it)
  // begins on this page: it is listed here, not on the page before.
  const bool BeginsHere = Before.LeftOverParagraph && ContinuedAt == 0;
  if (BeginsHere && !FPages.empty() && !FPages.back()->RawElements.empty() &&
      FPages.back()->RawElements.back() == Before.LeftOverParagraph)
    FPages.back()->RawElements.pop_back();
  if (!BeginsHere) {
    S->ContinuedParagraph = Before.LeftOverParagraph;
    S->ContinuedAt = ContinuedAt;
  }
  if (!Before.LeftOverParagraph && Before.LeftOverTable) {
    S->ContinuedTable = Before.LeftOverTable;
    S->ContinuedRow = std::max(0, Before.LeftOverRowIndex);
  }
  const TkvPageSize Size = P->GetPageSize();
  S->Width = static_cast<int32_t>(Size.Width);
  S->Height = static_cast<int32_t>(Size.Height);
  if (BeginsHere) S->RawElements.push_back(Before.LeftOverParagraph);
  for (TkvDocItem* I : P->PageRawElements())
    if (!BeginsHere || I != Before.LeftOverParagraph) S->RawElements.push_back(I);
  S->RawElements.shrink_to_fit();
  std::vector<const TkvTextitem*> Counts;
  for (TkvField* F : FEngine->ElementExtractor().NumPagesFieldList)
    if (F && F->TextItem) Counts.push_back(F->TextItem);
  {
    TkvPictureRecorder Recorder(FScratch, FStyles, FEngine->Canvas(), Counts);
    P->DrawItems(&Recorder);
  }
  S->Picture.TakeFrom(FScratch);
  P.reset();
  FPages.push_back(std::move(S));
  // Nothing points at the words of the paragraphs laid out so far but the engine's own
  // unfinished item: merge them back.
  FEngine->ReleaseFinishedItems();
  return true;
}

void TkvWordPageStore::LayoutAll(int32_t AMaxPages) {
  while (PageCount() < AMaxPages && LayoutNextPage()) {
  }
}

void TkvWordPageStore::DrawPage(int32_t AIndex, TkvBaseCanvas* ACanvas) const {
  Page(AIndex).Picture.Play(ACanvas);
}

void TkvWordPageStore::DrawPage(int32_t AIndex, TCanvas& ACanvas, int32_t AWidth,
                                int32_t AHeight) const {
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  TkvVCLCanvas Canvas(ACanvas);
  DrawPage(AIndex, &Canvas);
}

size_t TkvWordPageStore::MemoryUsed() const {
  size_t N = sizeof(*this) + FPages.capacity() * sizeof(void*) + FStyles.PictureBytes();
  for (const auto& P : FPages)
    N +=
        sizeof(TkvStoredPage) + P->RawElements.capacity() * sizeof(void*) + P->Picture.MemoryUsed();
  return N;
}

}  // namespace vellumo::kvconv

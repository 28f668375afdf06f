/*
 * Implements the position arithmetic of page items, the ownership of child items and the event
 * requests of a document handler. An item keeps its origin and size beside a bounding rectangle,
 * and the setters recompute one from the other. A composite holds raw pointers that it deletes on
 * destruction, while its removal methods only detach them. The handler passes argument objects to
 * the caller's events and stores or returns what they fill in.
 */
#include "convert/core/framework/kvClasses.h"
#include "platform/rtl/SafeMath.h"

#include <algorithm>

namespace vellumo::kvconv {

TkvCanvasFactory DefaultCanvasClass = nullptr;

void TkvFont::Assign(const TkvFont& Source) {
  CharacterSet = Source.CharacterSet;
  FontFamily = Source.FontFamily;
  FontPitch = Source.FontPitch;
  Name = Source.Name;
  Size = Source.Size;
  Style = Source.Style;
}

// ---------------------------------------------------------------- TkvDocItem

// Positions and sizes can come from a file: their sums saturate rather than overflow.
void TkvDocItem::UpdateRect() {
  // With X 10 and width 100 the right edge is 110; the edges are derived, so changing X moves the
  // item and keeps its width.
  FBoundingRect = TRect(FX, FY, SatAdd(FX, FWidth), SatAdd(FY, FHeight));
}

void TkvDocItem::SetBoundingRect(const TRect& R) {
  FBoundingRect = R;
  FX = R.Left;
  FY = R.Top;
  // A rectangle from left 10 to right 110 gives width 100. The setters are not used here, since
  // each would rebuild the rectangle from half-updated fields.
  FWidth = SatSub(R.Right, R.Left);
  FHeight = SatSub(R.Bottom, R.Top);
}

void TkvDocItem::SetX(int32_t V) {
  FX = V;
  UpdateRect();
}
void TkvDocItem::SetY(int32_t V) {
  FY = V;
  UpdateRect();
}
void TkvDocItem::SetWidth(int32_t V) {
  FWidth = V;
  UpdateRect();
}
void TkvDocItem::SetHeight(int32_t V) {
  FHeight = V;
  UpdateRect();
}

void TkvDocItem::ShiftByOffset(int32_t AxOffset, int32_t AyOffset) {
  SetX(SatAdd(FX, AxOffset));
  SetY(SatAdd(FY, AyOffset));
}

std::unique_ptr<TkvDocItem> TkvDocItem::Clone() const {
  auto Item = std::make_unique<TkvDocItem>();
  // Only the fields Assign copies reach the clone; Tag, AssociatedItem, PageNumber and Parent keep
  // their defaults.
  Assign(*this, *Item);
  return Item;
}

void TkvDocItem::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  ADest.AdditionalInfo = ASource.AdditionalInfo;
  ADest.SetBoundingRect(ASource.FBoundingRect);
  ADest.Dirty = ASource.Dirty;
  // This setter and the three below rebuild the rectangle, so the copy's final rectangle follows
  // the source's origin and size even where the source's own rectangle differs from them.
  ADest.SetHeight(ASource.FHeight);
  ADest.MarkForDelete = ASource.MarkForDelete;
  ADest.MeasurementUnit = ASource.MeasurementUnit;
  // The neighbour links describe the source's place in its sequence, so the copy starts unlinked.
  ADest.NextElement = nullptr;
  ADest.PrevElement = nullptr;
  ADest.SetWidth(ASource.FWidth);
  ADest.SetX(ASource.FX);
  ADest.SetY(ASource.FY);
}

// ---------------------------------------------------------------- TkvCompositeDocItem

TkvCompositeDocItem::~TkvCompositeDocItem() {
  for (TkvDocItem* I : FItems) delete I;
}

void TkvCompositeDocItem::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  auto* Src = dynamic_cast<const TkvCompositeDocItem*>(&ASource);
  auto* Dst = dynamic_cast<TkvCompositeDocItem*>(&ADest);
  // The base fields are already copied when this returns early. Assigning a composite to itself
  // must stop here, or the loop below would free the very children it is about to clone.
  if (!Src || !Dst || Src == Dst) return;
  // The destination owns its old children: they go before the copies come in.
  for (TkvDocItem* Old : Dst->FItems) delete Old;
  // Clear only empties the list, so the deletes above have to come first.
  Dst->Clear();
  for (const TkvDocItem* Child : Src->FItems) {
    std::unique_ptr<TkvDocItem> C = Child->Clone();
    // A child whose Clone returns nullptr, as a bare composite's does, is skipped, so the copy can
    // have fewer children. The release hands ownership to Dst.
    if (C) Dst->Add(C.release());
  }
}

void TkvCompositeDocItem::Insert(int32_t AIndex, TkvDocItem* AItem) {
  // An index equal to the count is accepted and appends: with three items, 0 to 3 are valid here,
  // but only 0 to 2 in GetItem.
  if (AIndex < 0 || AIndex > GetCount())
    throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  FItems.insert(FItems.begin() + AIndex, AItem);
}

TkvDocItem* TkvCompositeDocItem::GetItem(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetCount())
    throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FItems[static_cast<size_t>(AIndex)];
}

int32_t TkvCompositeDocItem::GetIndexOf(const TkvDocItem* AItem) const {
  auto It = std::find(FItems.begin(), FItems.end(), AItem);
  return It == FItems.end() ? -1 : static_cast<int32_t>(It - FItems.begin());
}

void TkvCompositeDocItem::Remove(TkvDocItem* AItem) {
  auto It = std::find(FItems.begin(), FItems.end(), AItem);
  // An item that is not in the list is ignored. A removed one is not deleted, so the caller must
  // take care of it.
  if (It != FItems.end()) FItems.erase(It);
}

TkvDocItem* TkvCompositeDocItem::RemoveAt(int32_t AIndex) {
  // GetItem checks the range and throws before anything is erased.
  TkvDocItem* Item = GetItem(AIndex);
  FItems.erase(FItems.begin() + AIndex);
  return Item;
}

void TkvCompositeDocItem::ShiftElementsByOffset(int32_t AxOffset, int32_t AyOffset,
                                                bool AIncludeCurrent) {
  if (AIncludeCurrent) {
    // The composite's own origin is stored as given; its rectangle is left as it was.
    FX = AxOffset;
    FY = AyOffset;
  }
  for (TkvDocItem* Child : FItems) Child->ShiftByOffset(AxOffset, AyOffset);
}

// ---------------------------------------------------------------- TkvBaseDocumentHandler

TkvBaseDocumentHandler::~TkvBaseDocumentHandler() { ReleaseSourceStream(); }

void TkvBaseDocumentHandler::ReleaseSourceStream() {
  if (FFreeStream) delete FStream;
  // Resetting both fields makes a repeated call harmless, including the one from the destructor.
  FStream = nullptr;
  FFreeStream = false;
}

void TkvBaseDocumentHandler::LoadFromStream(TStream* /*Stream*/, const std::string& /*Password*/,
                                            bool /*FreeStream*/) {}

void TkvBaseDocumentHandler::RequestOutput(TkvOutputItem OutputItem, int32_t PageNumber,
                                           int32_t PageCount) {
  // The file name event wins when both are set; the stream event is then not raised.
  if (OnNeedOutputFileName) {
    TkvNeedOutputFileNameEventArgs Args;
    Args.OutputItem = OutputItem;
    Args.PageNumber = PageNumber;
    Args.PageCount = PageCount;
    OnNeedOutputFileName(this, Args);
    FOutputFilePath = Args.FileName;
  } else if (OnNeedOutputStream) {
    TkvNeedOutputStreamEventArgs Args;
    Args.OutputItem = OutputItem;
    Args.PageNumber = PageNumber;
    Args.PageCount = PageCount;
    OnNeedOutputStream(this, Args);
    FOutputStream = Args.OutputStream;
    FStreamOutput = true;
  }
}

bool TkvBaseDocumentHandler::RequestPassword(std::string& Password) {
  if (!OnNeedPassword) return false;
  // Created at the first prompt and reused afterwards, so AttemptCount reads 1, then 2, and the
  // handler also sees its earlier Password and Cancel values again.
  if (!FPasswordArgs) FPasswordArgs = std::make_unique<TkvNeedPasswordEventArgs>();
  ++FPasswordArgs->AttemptCount;
  OnNeedPassword(this, *FPasswordArgs);
  // Copied out even when the handler cancels, so callers should go by the return value.
  Password = FPasswordArgs->Password;
  return !FPasswordArgs->Cancel;
}

}  // namespace vellumo::kvconv

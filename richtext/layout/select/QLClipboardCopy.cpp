// Copying the selection to the clipboard: the native format, ANSI text, the selected picture,
// Unicode text and RTF. The rich formats are written from a document that holds copies of
// the selected items, cut to the selected text.
#include <cstring>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/select/QLClipboard.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLNativeFormat.h"

namespace vellumo::rtf {

namespace {

// A stand-alone document on the style sheet of the document it was copied from. Items that
// hold documents of their own (tables, notes) are not copied but lent for the writing: the
// list refers to the source's item, and gives it back before the copy is freed.
class TQLSelectionCopy : public TCustomQLData {
 public:
  explicit TQLSelectionCopy(TCustomQLData& Source) : FSource(Source) {}
  ~TQLSelectionCopy() override {
    for (int32_t i : FLent) Items().SetItemObject(i, nullptr);
    Items().Pack();
  }
  TQLStyle* GetQLStyle() override { return FSource.GetQLStyle(); }
  void Lend(TCustomQLItemInfo* Item) {
    FLent.push_back(ItemCount());
    Items().AddObject(Item->ItemText, Item);
  }

 private:
  TCustomQLData& FSource;
  std::vector<int32_t> FLent;
};

// Copies of the items of the normalised selection of D, the first and last text items cut
// to the selected characters. A selection that starts a list paragraph takes its marker.
void CopySelectedItems(TCustomQLFormattedData& D, TQLSelectionCopy& Out) {
  int32_t SI, EI, SO, EO;
  D.StoreSelBounds(SI, EI, SO, EO, true);
  if (SI < 0 || EI < 0) return;
  if (SI > 0 && D.GetItem(SI - 1)->StyleNo == qlsListMarker && SO == D.GetOffsBeforeItem(SI) &&
      D.GetItem(SI)->GetSameAsPrev()) {
    --SI;
    SO = 0;
  }
  for (int32_t i = SI; i <= EI; ++i) {
    TCustomQLItemInfo& Src = *D.GetItem(i);
    const bool Touched = (i == SI && SO >= 1) || (i == EI && EO <= 0);
    if (Src.StyleNo < 0 && !Touched && Src.GetSubQLData(nullptr)) {
      Out.Lend(&Src);
      continue;
    }
    std::unique_ptr<TCustomQLItemInfo> Copy = Src.CreateCopy(false);
    std::string Text = Src.ItemText;
    if (Src.StyleNo >= 0) {
      const bool Uni = Src.ItemOptions.Has(qlioUnicode);
      const int32_t From = i == SI ? SO : 1;
      const int32_t To = i == EI ? EO : D.GetOffsAfterItem(i);
      Text = QLCopyItemText(Text, From, To - From, Uni);
    } else if (Touched) {
      continue;  // an object the selection only touches
    }
    if (Out.ItemCount() == 0) {
      Copy->SetSameAsPrev(false);
    } else if (Copy->GetSameAsPrev()) {
      Copy->ParaNo = -1;
    }
    Out.AddItemR(Text, std::move(Copy), true);
  }
}

void PutLength32(std::string& Out, uint32_t N) {
  for (int k = 0; k < 4; ++k) Out.push_back(static_cast<char>((N >> (8 * k)) & 0xFF));
}

void PutQLF(TCustomQLFormattedData& D, TQLClipboard& Clip) {
  TQLSelectionCopy Sel(D);
  CopySelectedItems(D, Sel);
  TMemoryStream S;
  TQLNativeSaveOptions Options;
  Options.Root = false;
  if (!QLSaveNativeToStream(Sel, S, Options)) return;
  std::string Bytes;
  PutLength32(Bytes, static_cast<uint32_t>(S.GetSize()));
  Bytes += S.DataString();
  Clip.SetData(qlcfNative, Bytes);
}

void PutRTF(TCustomQLFormattedData& D, TQLClipboard& Clip) {
  TQLSelectionCopy Sel(D);
  CopySelectedItems(D, Sel);
  TMemoryStream S;
  if (!TQLDocRTFWriter(Sel).SaveToStream(S)) return;
  Clip.SetData(qlcfRTF, S.DataString());
}

void PutText(TCustomQLFormattedData& D, TQLClipboard& Clip, bool Unicode) {
  Clip.SetData(Unicode ? qlcfUnicodeText : qlcfText, D.GetSelTextR(Unicode));
}

void PutImage(TCustomQLFormattedData& D, TQLClipboard& Clip) {
  if (TGraphic* G = D.GetSelectedImage()) {
    try {
      Clip.SetImage(*G);
    } catch (const std::exception&) {
      // A picture the clipboard cannot take is left out; the other formats stay.
    }
  }
}

}  // namespace

void TCustomQLFormattedData::DoCopy() {
  auto* Root = dynamic_cast<TCustomQLFormattedData*>(GetAbsoluteRootData());
  if (Root && Root != this) {
    Root->DoCopy();
    return;
  }
  if (OnCopy) OnCopy();
}

bool TCustomQLFormattedData::IsAssignedCopy() {
  auto* Root = dynamic_cast<TCustomQLFormattedData*>(GetAbsoluteRootData());
  if (Root && Root != this) return Root->IsAssignedCopy();
  return static_cast<bool>(OnCopy);
}

bool TCustomQLFormattedData::CopyTextA(TQLClipboard& Clip) {
  if (FChosenQLData) return FChosenQLData->CopyTextA(Clip);
  if (!SelectionExists(true, true)) return false;
  return QLWithClipboard(Clip, [&] { PutText(*this, Clip, false); });
}

bool TCustomQLFormattedData::CopyTextW(TQLClipboard& Clip) {
  if (FChosenQLData) return FChosenQLData->CopyTextW(Clip);
  if (!SelectionExists(true, true)) return false;
  return QLWithClipboard(Clip, [&] { PutText(*this, Clip, true); });
}

bool TCustomQLFormattedData::CopyImage(TQLClipboard& Clip) {
  if (FChosenQLData) return FChosenQLData->CopyImage(Clip);
  if (!SelectionExists(true, true)) return false;
  return QLWithClipboard(Clip, [&] { PutImage(*this, Clip); });
}

bool TCustomQLFormattedData::CopyRTF(TQLClipboard& Clip) {
  if (FChosenQLData) return FChosenQLData->CopyRTF(Clip);
  if (!SelectionExists(true, true)) return false;
  return QLWithClipboard(Clip, [&] { PutRTF(*this, Clip); });
}

bool TCustomQLFormattedData::CopyQLF(TQLClipboard& Clip) {
  if (FChosenQLData) return FChosenQLData->CopyQLF(Clip);
  if (!SelectionExists(true, true)) return false;
  return QLWithClipboard(Clip, [&] { PutQLF(*this, Clip); });
}

bool TCustomQLFormattedData::Copy(TQLClipboard& Clip) {
  if (FChosenQLData) return FChosenQLData->Copy(Clip);
  if (!SelectionExists(true, true)) return false;
  return QLWithClipboard(Clip, [&] {
    DoCopy();
    PutQLF(*this, Clip);
    PutText(*this, Clip, false);
    PutImage(*this, Clip);
    PutText(*this, Clip, true);
    PutRTF(*this, Clip);
  });
}

bool TCustomQLFormattedData::CopyDef(TQLClipboard& Clip, const TQLAutoCopyOptions& Options) {
  if (FChosenQLData) return FChosenQLData->CopyDef(Clip, Options);
  const bool HasImage = GetSelectedImage() != nullptr;
  const bool Wanted = (!HasImage && Options.Text) || Options.QLF ||
                      (!HasImage && Options.UnicodeText) || Options.RTF || Options.Image ||
                      IsAssignedCopy();
  if (!Wanted) return false;
  if (!SelectionExists(true, true)) return true;
  QLWithClipboard(Clip, [&] {
    DoCopy();
    if (Options.QLF) PutQLF(*this, Clip);
    if (!HasImage) {
      // Unicode text stands for the ANSI text too: the system converts between them.
      if (Options.Text && !Options.UnicodeText) PutText(*this, Clip, false);
      if (Options.UnicodeText) PutText(*this, Clip, true);
    } else if (Options.Image) {
      PutImage(*this, Clip);
    }
    if (Options.RTF) PutRTF(*this, Clip);
  });
  return true;
}

}  // namespace vellumo::rtf

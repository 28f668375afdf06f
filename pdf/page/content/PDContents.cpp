/*
 * Plays page content and form XObjects into an output device, and edits the list of streams a page
 * is made of. kvDisplayPage settles rotation and box and builds the resources, then Display starts
 * the page, runs one interpreter over the whole content and ends the page. kvRunFormXObject does
 * the same for a form inside a caller's state, with the device's and the state's saves kept in
 * step. GetStream and AddStream work on a lazily built list with one interpreter per part, which
 * Display does not use.
 */
#include "pdf/page/content/PDContents.h"

#include <algorithm>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/content/PDContentStream.h"
#include "pdf/page/content/PDResourceObjects.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDXObject.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

TkvPDContents::~TkvPDContents() = default;

TkvPDContentStream* TkvPDContents::GetStream(int32_t Index) {
  if (Index < 0 || Index >= GetStreamCount()) return nullptr;
  // The whole list is built on the first request. An element that is no stream still takes a slot,
  // as nullptr, so list indexes stay equal to array indexes.
  if (FContentStrmList.empty()) {
    if (const TkvPDArray* A = kvAsArray(FBaseObject)) {
      for (int32_t I = 0; I < A->GetLength(); ++I) {
        TkvPDBaseObject* E = A->Get(I);
        FContentStrmList.push_back(
            E && E->IsStream() ? std::make_unique<TkvPDContentStream>(FParentDoc, this, E) : nullptr);
      }
    } else if (FBaseObject && FBaseObject->IsStream()) {
      FContentStrmList.push_back(std::make_unique<TkvPDContentStream>(FParentDoc, this, FBaseObject));
    }
  }
  // GetStreamCount answers 1 even when /Contents is missing, so index 0 can get here with an empty
  // list; this second bounds check turns that into nullptr.
  return Index < static_cast<int32_t>(FContentStrmList.size()) ? FContentStrmList[Index].get()
                                                               : nullptr;
}

void TkvPDContents::AddStream(TkvPDBaseDoc* ADoc, TkvPDDictionary* PageDict,
                              TkvPDContentStream* Stream, bool AtFirst, int32_t AtIndex) {
  TkvPDBaseObject* S = Stream ? Stream->GetBaseObject() : nullptr;
  if (!S) return;
  auto Ref = std::make_unique<TkvPDIndirectRef>(S->GetObjNumber(), S->GetGenNumber());
  // This destroys every interpreter GetStream has handed out, possibly Stream itself, so the
  // object numbers are read above it and Stream must not be used below it.
  FContentStrmList.clear();  // rebuilt on the next GetStream
  if (FBaseObject && FBaseObject->IsArray()) {
    auto* A = static_cast<TkvPDArray*>(FBaseObject);
    // An AtIndex other than -1 wins over AtFirst and is clamped: with three parts, 9 becomes 3 and
    // -5 becomes 0.
    if (AtIndex == -1 && AtFirst)
      A->Insert(std::move(Ref), 0);
    else if (AtIndex == -1)
      A->Add(std::move(Ref));
    else
      A->Insert(std::move(Ref), std::clamp(AtIndex, 0, A->GetLength()));
    A->SetIsChanged(true);
    return;
  }
  if (!FBaseObject || !FBaseObject->IsStream() || !ADoc || !PageDict) return;
  // The new array takes the number after the last one, for example 42 after 41, and the document's
  // counter moves on at once so that the number is not given out twice.
  const uint32_t N = ADoc->GetLastObjectNumber() + 1;
  ADoc->SetLastObjectNumber(N);
  auto A = std::make_unique<TkvPDArray>(ADoc, N, 0);
  auto Old = std::make_unique<TkvPDIndirectRef>(FBaseObject->GetObjNumber(), FBaseObject->GetGenNumber());
  if (AtFirst || AtIndex != -1) {
    A->Add(std::move(Ref));
    A->Add(std::move(Old));
  } else {
    A->Add(std::move(Old));
    A->Add(std::move(Ref));
  }
  A->SetIsChanged(true);
  // The plain pointer is taken before the move, because A is empty once the collection has the
  // array.
  TkvPDArray* Raw = A.get();
  ADoc->AddToCollection(std::move(A));
  PageDict->SetKeyValue("Contents", std::make_unique<TkvPDIndirectRef>(N, 0));
  // From here on this object sees the array, so GetStreamCount gives 2 and the next AddStream
  // takes the array branch above.
  FBaseObject = Raw;
}

int32_t TkvPDContents::GetStreamCount() const {
  const TkvPDArray* A = kvAsArray(FBaseObject);
  return A ? A->GetLength() : 1;
}

void TkvPDContents::Display(TkvPDExportDevice* Dev, double hDPI, double vDPI, int32_t PageNum,
                            int32_t Rotate, const TkvPDRect* Box, const TkvPDRect* CropBox,
                            TkvPDResourceObjects* Resources, bool RenderAnnots) {
  TkvPDBaseObject* Content = FBaseObject;
  if (const TkvPDArray* A = kvAsArray(FBaseObject)) {
    // The parts joined into one stream, a space after each, so that an
    // operator whose operands run across two parts still reads whole.
    std::vector<uint8_t> All;
    // Parts "1 0 0 1 5" and "5 cm" join to "1 0 0 1 5 5 cm "; without the space the numbers would
    // fuse to 55 and cm would be one operand short. Elements that are no streams are passed over.
    for (int32_t I = 0; I < A->GetLength(); ++I) {
      TkvPDStream* S = kvAsStream(A->Get(I));
      if (!S) continue;
      const std::string D = S->ReadAll();
      All.insert(All.end(), D.begin(), D.end());
      All.push_back(' ');
    }
    auto* Mem = new TMemoryStream(std::move(All));
    auto* KS = new TkvMemoryStream(Mem, 0, static_cast<int32_t>(Mem->GetSize()), true, true);
    // The member list keeps the joined stream alive while the interpreter reads it through a plain
    // pointer. Each Display of an array adds one more entry, freed with this object.
    FCSObjList.push_back(std::make_unique<TkvPDStream>(KS, std::make_unique<TkvPDDictionary>(nullptr)));
    Content = FCSObjList.back().get();
  }
  auto CS = std::make_unique<TkvPDContentStream>(FParentDoc, this, Content);
  // The state's page is the shown box; CropBox (when given) is also the clip.
  auto* State = new TkvPDState(hDPI, vDPI, Rotate, Box ? Box : CropBox);
  // With a state already set, the interpreter's Display makes none of its own, so the clip below
  // and the content share this one.
  CS->SetState(State);
  // An exception from the device, the content or the annotations stops here and is not reported,
  // so the caller cannot tell a partly drawn page from a full one.
  try {
    Dev->StartPage(PageNum, State);
    // The clip is set before SaveState, so the RestoreState after the content does not undo it and
    // it still holds for the annotations. The path is cleared afterwards, or the box would become
    // part of the content's first path.
    if (CropBox) {
      State->MoveTo(CropBox->GetLeft(), CropBox->GetTop());
      State->LineTo(CropBox->GetRight(), CropBox->GetTop());
      State->LineTo(CropBox->GetRight(), CropBox->GetBottom());
      State->LineTo(CropBox->GetLeft(), CropBox->GetBottom());
      State->ClosePath();
      Dev->Clip(State);
      State->ClearPath();
    }
    Dev->SaveState(State);
    CS->Display(Dev, hDPI, vDPI, PageNum, Rotate, Box, CropBox, Resources);
    // The interpreter is asked for its state because saves and restores during the run may have
    // changed which state object is current.
    Dev->RestoreState(CS->GetState());
    if (auto* Page = dynamic_cast<TkvPDPage*>(FParentElement)) {
      const TkvPDRect* Shown = Box ? Box : CropBox;
      if (RenderAnnots)
        Page->RenderAnnots(Dev, hDPI, vDPI, Shown, Rotate);
      else
        Page->RenderSign(Dev, hDPI, vDPI, Shown, Rotate);
    }
  } catch (...) {
  }
  Dev->EndPage();
  CS->SetIsPageCS(true);
}

bool kvDisplayPage(TkvPDDocument& ADoc, int32_t PageNum, TkvPDExportDevice* Dev, double hDPI,
                   double vDPI, int32_t Rotate, bool RenderAnnots, bool UseMediaBox, bool Crop) {
  TkvPDPage* Page = nullptr;
  try {
    Page = ADoc.GetPage(PageNum);
  } catch (...) {
    return false;
  }
  if (!Page) return false;
  if (!Dev->CheckPageSlice(Page, hDPI, vDPI, Rotate, UseMediaBox, Crop, -1, -1, -1, -1))
    return false;
  int32_t R = 0;
  try {
    // Brings the sum into 0 to 359, also for negative input: a page at 90 with Rotate -180 gives
    // -90, then 270.
    R = ((Page->GetRotate() + Rotate) % 360 + 360) % 360;
  } catch (...) {
  }
  TkvPDRect* Box = nullptr;
  try {
    if (!UseMediaBox) Box = Page->GetCropbox();
    if (!Box) Box = Page->GetMediabox();
  } catch (...) {
  }
  std::unique_ptr<TkvPDRect> Copy;
  // One copy serves as the shown box and, with Crop, as the clip too; it lives until Display has
  // returned. Without a box both arguments are nullptr.
  if (Box) Copy = std::make_unique<TkvPDRect>(Box->GetLeft(), Box->GetTop(), Box->GetRight(), Box->GetBottom());
  TkvPDDictionary* D = Page->GetDict();
  TkvPDBaseObject* ResDict = Page->GetResource() ? Page->GetResource()->GetBaseObject() : nullptr;
  // Fonts, images and other objects looked up directly in Res are owned by it and end with this
  // function, so a device must not keep pointers to them past the page.
  TkvPDResourceObjects Res(Page->GetParentDoc(), Page, ResDict);
  TkvPDContents Contents(Page->GetParentDoc(), Page, kvLookUp(D, "Contents"));
  Contents.Display(Dev, hDPI, vDPI, PageNum, R, Copy.get(), Crop ? Copy.get() : nullptr, &Res,
                   RenderAnnots);
  return true;
}

void kvRunFormXObject(TkvPDExportDevice* Dev, TkvPDState* State, TkvPDForm* Form,
                      TkvPDDocIntf* Doc) {
  if (!Dev || !State || !Form || !Form->GetBaseObject() || !Form->GetBaseObject()->IsStream())
    return;
  Dev->SaveState(State);
  TkvPDState* S = State->Save();
  // The matrix goes first because the BBox is given in the form's own space; its corners must pass
  // through the new CTM to land in the right place.
  if (TkvPDMatrix* M = Form->GetMatrix()) {
    S->ConcatCTM(*M);
    Dev->UpdateCTM(S, *M);
  }
  if (TkvPDRect* B = Form->GetBBox()) {
    // The pushed state may carry a path the caller has begun, which must not join the clip.
    S->ClearPath();
    S->MoveTo(B->GetLeft(), B->GetTop());
    S->LineTo(B->GetRight(), B->GetTop());
    S->LineTo(B->GetRight(), B->GetBottom());
    S->LineTo(B->GetLeft(), B->GetBottom());
    S->ClosePath();
    Dev->Clip(S);
    S->ClearPath();
  }
  auto* Res = dynamic_cast<TkvPDResourceObjects*>(Form->GetResources());
  {
    TkvPDContentStream CS(Doc, Form, Form->GetBaseObject());
    CS.SetIsNestedCall(true);
    // Swallowing the exception lets the restores below run, so a broken form does not leave the
    // caller's device with an open save.
    try {
      CS.DispalyObject(Dev, S, Res);
    } catch (...) {
    }
    S = CS.GetState();
  }
  // Undoes the setup in reverse: the device first closes with the form's state, then the state
  // pops, and RestoreState gets the caller's state again.
  Dev->EndExGState(S);
  S = S->Restore();
  Dev->RestoreState(S);
}

}  // namespace vellumo

/*
 * Answers questions about a PDF image from its stream dictionary, reading entries on first use and
 * caching what it finds. Fields at -1 and the Read flags mark what is still unread. The colour map
 * draws on the mask flag, depth and colour space, while stream-valued /SMask and /Mask entries
 * become child images owned by this one.
 */
#include "pdf/page/xobject/PDImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/core/streams/PDStream.h"
#include "pdf/page/content/PDResourceObjects.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

TkvPDImage::TkvPDImage(TkvPDDocIntf* AParentDoc, TkvPDElement* AResource,
                       TkvPDBaseObject* ABaseObject)
    : TkvPDXObject(AParentDoc, AResource, ABaseObject) {
  FSubType = xtImage;
}

TkvPDImage::~TkvPDImage() = default;

void TkvPDImage::TakeOwnedStream(std::unique_ptr<TkvPDStream> S) { FOwnedStream = std::move(S); }

TkvPDStream* TkvPDImage::Stream() const { return kvAsStream(FBaseObject); }

int32_t TkvPDImage::GetWidth() {
  if (FWidth != -1) return FWidth;
  if (!Stream()) return -1;
  const TkvPDBaseObject* V = kvLookUp2(Stream()->GetDict(), "Width", "W");
  if (!V || !V->IsInteger()) return 0;
  // Clamping before the cast keeps a huge value from wrapping. Negative widths become -1, the
  // unread mark, so -5 is reported as 0 and looked up again on the next call.
  FWidth = static_cast<int32_t>(std::clamp<int64_t>(static_cast<const TkvPDInteger*>(V)->GetValue(), -1, INT32_MAX));
  return FWidth == -1 ? 0 : FWidth;
}

int32_t TkvPDImage::GetHeight() {
  if (FHeight != -1) return FHeight;
  if (!Stream()) return -1;
  const TkvPDBaseObject* V = kvLookUp2(Stream()->GetDict(), "Height", "H");
  // Unlike the width, a missing or non-integer height gives -1, not 0; SizeUsable rejects both.
  if (!V || !V->IsInteger()) return -1;
  FHeight = static_cast<int32_t>(std::clamp<int64_t>(static_cast<const TkvPDInteger*>(V)->GetValue(), -1, INT32_MAX));
  return FHeight == -1 ? 0 : FHeight;
}

bool TkvPDImage::GetImageMask() {
  if (FImageMask == -1 && Stream()) {
    FImageMask = 0;
    const TkvPDBaseObject* V = kvLookUp2(Stream()->GetDict(), "ImageMask", "IM");
    if (V && V->IsBoolean() && static_cast<const TkvPDBoolean*>(V)->GetValue()) {
      FImageMask = 1;
      FHasImageMask = true;
    }
  }
  return FHasImageMask;
}

int32_t TkvPDImage::GetBitsPerComponent() {
  if (FBitsPerComponent != -1) return FBitsPerComponent;
  if (!Stream()) return -1;
  if (GetImageMask()) return FBitsPerComponent = 1;
  const TkvPDBaseObject* V = kvLookUp2(Stream()->GetDict(), "BitsPerComponent", "BPC");
  if (!V || !V->IsInteger()) return -1;
  FBitsPerComponent = static_cast<int32_t>(std::clamp<int64_t>(static_cast<const TkvPDInteger*>(V)->GetValue(), -1, 64));
  return FBitsPerComponent;
}

TkvPDColorSpace* TkvPDImage::GetColorSpace() {
  if (!Stream()) return nullptr;
  if (!FColorSpaceRead) {
    // Set before the attempt, so a failed lookup is not repeated; SetColorSpaceResources therefore
    // has to come before the first call.
    FColorSpaceRead = true;
    TkvPDBaseObject* CS = kvLookUp2(Stream()->GetDict(), "ColorSpace", "CS");
    FColorSpace = TkvPDColorSpace::MakeColorSpace(CS, "");
    if (!FColorSpace) {
      if (const std::string* N = kvNameOf(CS)) {
        TkvPDResourceObjects* R = dynamic_cast<TkvPDResourceObjects*>(FColorSpaceResources);
        if (!R) R = dynamic_cast<TkvPDResourceObjects*>(FParentElement);
        if (R) FNamedColorSpace = R->LookUpColorSpace(*N);
      }
    }
  }
  return FColorSpace ? FColorSpace.get() : FNamedColorSpace;
}

TkvStreamType TkvPDImage::GetImageType() {
  TkvPDStream* S = Stream();
  if (!S || !S->GetStream()) return stWeird;
  return S->GetStream()->GetType();
}

bool TkvPDImage::IsJPX() { return GetImageType() == stJPX; }

TkvPDImageColorMap* TkvPDImage::GetColorMap() {
  if (!FColorMapRead && Stream()) {
    FColorMapRead = true;
    TkvPDColorSpace* CS = GetImageMask() ? nullptr : GetColorSpace();
    const TkvPDBaseObject* D = kvLookUp2(Stream()->GetDict(), "Decode", "D");
    FColorMap = std::make_unique<TkvPDImageColorMap>(GetBitsPerComponent(), CS, D);
  }
  // A map that is not usable stays cached, giving nullptr until ReleaseColorMap allows another
  // build.
  return FColorMap && FColorMap->IsOk() ? FColorMap.get() : nullptr;
}

TkvPDImage* TkvPDImage::GetSoftMask() {
  if (!FSoftMaskRead && Stream()) {
    FSoftMaskRead = true;
    TkvPDBaseObject* S = Stream()->GetDict()->LookUp("SMask");
    if (S && S->IsStream() && S != FBaseObject) {
      FSoftMask = std::make_unique<TkvPDImage>(FParentDoc, FParentElement, S);
      FSoftMask->FColorSpaceResources = FColorSpaceResources;
      // The stream goes to the child because GetAlphaComp is meant for the image returned here;
      // the rewind makes it start at the first byte.
      FSoftMask->FSoftMaskStream = static_cast<TkvPDStream*>(S)->GetStream();
      if (FSoftMask->FSoftMaskStream) FSoftMask->FSoftMaskStream->Reset();
      if (const TkvPDArray* M = kvAsArray(kvLookUp(kvAsDict(S), "Matte"))) {
        // The flag is kept on this image but the colour on the mask, where DecodeWithSoftMask
        // reads it; components past the array's end stay 0.
        FIsSMaskMatteColor = true;
        for (int I = 0; I < 4 && I < M->GetLength(); ++I)
          FSoftMask->FSMaskMatteColour[I] = kvNumber(M->Get(I));
      }
    }
  }
  return FSoftMask.get();
}

int32_t TkvPDImage::GetAlphaComp() { return FSoftMaskStream ? FSoftMaskStream->GetChar() : -1; }

TkvPDImage* TkvPDImage::GetMask() {
  if (!FMaskRead && Stream()) {
    FMaskRead = true;
    TkvPDBaseObject* M = Stream()->GetDict()->LookUp("Mask");
    // Without the self test, a stream naming itself as /Mask could get a new child at each level
    // as SaveToBitmap decodes the mask.
    if (M && M->IsStream() && M != FBaseObject) {
      FMask = std::make_unique<TkvPDImage>(FParentDoc, FParentElement, M);
      FMask->FState = FState;
    } else if (const TkvPDArray* A = kvAsArray(M)) {
      FHasColorKeyMask = true;
      // Takes minimum and maximum pairs for at most four components; an unpaired last number is
      // ignored, so [10 20 30] sets only the range 10 to 20.
      for (int I = 0; I < 4 && 2 * I + 1 < A->GetLength(); ++I) {
        FColorKeyRange.MinRange[I] = kvNumber(A->Get(2 * I));
        FColorKeyRange.MaxRange[I] = kvNumber(A->Get(2 * I + 1));
      }
    }
  }
  return FMask.get();
}

bool TkvPDImage::GetHasColorKeyMask() {
  // Called for its side effect: reading /Mask sets the flag.
  GetMask();
  return FHasColorKeyMask;
}

bool TkvPDImage::SizeUsable() {
  // 64-bit factors keep the product from overflowing: 70000 x 70000 is 4.9 billion, beyond 32
  // bits, and is refused, while 16384 x 16384 equals the limit and passes.
  const int64_t W = GetWidth(), H = GetHeight();
  return W > 0 && H > 0 && W * H <= kMaxPixels;
}

}  // namespace vellumo

/*
 * Turns entries of the Pattern and Shading resources into objects that a drawing device can paint
 * from. MakePattern picks the class by PatternType and hands the Shading entry of a shading
 * pattern to MakeShaddingPattern, which checks ShadingType against the kind of object; a refused
 * entry comes back as nullptr. A shading object is therefore built on the shading itself, and the
 * Matrix of the surrounding pattern has to be carried over separately. The getters look entries up
 * in FBaseObject on demand, and many keep what they found for later calls. Whatever they return as
 * a plain pointer stays owned by the pattern.
 */
#include "pdf/page/device/PDPattern.h"

#include "pdf/core/document/PDRect.h"
#include "pdf/page/content/PDContentStream.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

TkvPDPattern::TkvPDPattern(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                           TkvPDBaseObject* ABase)
    : TkvPDElement(ABase, AParentDoc, AParentElement) {}

// Both destructors are defined here because the header only forward-declares some types held by
// unique_ptr, and deleting those needs the complete types.
TkvPDPattern::~TkvPDPattern() = default;
TkvPDTilingPattern::~TkvPDTilingPattern() = default;

std::unique_ptr<TkvPDPattern> TkvPDPattern::MakePattern(TkvPDDocIntf* AParentDoc,
                                                        TkvPDElement* AParentElement,
                                                        const std::string& ATag,
                                                        TkvPDBaseObject* ABaseObject) {
  TkvPDDictionary* D = kvAsDict(ABaseObject);
  const TkvPDBaseObject* T = kvLookUp(D, "PatternType");
  // The type check must come before the cast below, which is valid only for an integer object.
  if (!T || !T->IsInteger()) return nullptr;
  std::unique_ptr<TkvPDPattern> R;
  switch (static_cast<const TkvPDInteger*>(T)->GetValue()) {
    case 1:
      R = std::make_unique<TkvPDTilingPattern>(AParentDoc, AParentElement, ABaseObject);
      break;
    case 2:
      R = MakeShaddingPattern(AParentDoc, AParentElement, ATag, kvLookUp(D, "Shading"));
      // MakeShaddingPattern has already filled FMatrix from the shading's own dictionary, or with
      // the identity. A Matrix array in the pattern dictionary replaces that; without one the
      // earlier value stays.
      if (R && ABaseObject->IsDict()) {
        if (const TkvPDBaseObject* M = kvLookUp(D, "Matrix"); M && M->IsArray())
          R->FMatrix = ReadMatrixfromArray(M);
      }
      break;
    default:
      return nullptr;
  }
  if (R) R->FTag = ATag;
  return R;
}

std::unique_ptr<TkvPDPattern> TkvPDPattern::MakeShaddingPattern(TkvPDDocIntf* AParentDoc,
                                                                TkvPDElement* AParentElement,
                                                                const std::string& ATag,
                                                                TkvPDBaseObject* ABaseObject) {
  // Mesh shadings (types 4 to 7) are streams; the others are dictionaries.
  if (!ABaseObject || !(ABaseObject->IsDict() || ABaseObject->IsStream())) return nullptr;
  const TkvPDBaseObject* T = kvLookUp(kvAsDict(ABaseObject), "ShadingType");
  if (!T || !T->IsInteger()) return nullptr;
  const int64_t Type = static_cast<const TkvPDInteger*>(T)->GetValue();
  // Keeps the conversion to the enum further down within its seven values.
  if (Type < 1 || Type > 7) return nullptr;
  // A mesh's vertices are its stream data; types 1 to 3 have none, and a stream standing in
  // for one of them is refused as before.
  if (ABaseObject->IsStream() != (Type >= 4)) return nullptr;
  std::unique_ptr<TkvPDShadingPattern> R;
  // Only radial shadings need the extra circle fields; the other types share the base class and
  // are told apart by FShadingPatternType.
  if (Type == 3)
    R = std::make_unique<TkvPDShadingPatternRadial>(AParentDoc, AParentElement, ABaseObject);
  else
    R = std::make_unique<TkvPDShadingPattern>(AParentDoc, AParentElement, ABaseObject);
  // The enum counts from 0 while ShadingType counts from 1, so type 3 becomes 2, the radial value.
  R->FShadingPatternType = static_cast<TkvShadingPatternType>(Type - 1);
  // Called for its side effect: it fills FMatrix now, so that MakePattern can still replace it
  // afterwards.
  R->GetMatrix();
  R->FTag = ATag;
  return R;
}

std::unique_ptr<TkvPDMatrix> TkvPDPattern::ReadMatrixfromArray(const TkvPDBaseObject* AArrayObj) {
  // Starting from the identity means that a short array or a non-numeric entry keeps the
  // identity's value in that place: [2 0 0 2] scales by 2 and moves by 0, 0.
  double V[6] = {1, 0, 0, 1, 0, 0};
  if (const TkvPDArray* A = kvAsArray(AArrayObj))
    for (int I = 0; I < 6 && I < A->GetLength(); ++I)
      if (kvIsNumber(A->Get(I))) V[I] = kvNumber(A->Get(I));
  return std::make_unique<TkvPDMatrix>(V[0], V[1], V[2], V[3], V[4], V[5]);
}

const TkvPDMatrix& TkvPDPattern::GetMatrix() {
  // Read once. The reference returned stays good only until FMatrix is replaced.
  if (!FMatrix) {
    const TkvPDBaseObject* M = kvLookUp(kvAsDict(FBaseObject), "Matrix");
    FMatrix = M && M->IsArray() ? ReadMatrixfromArray(M) : std::make_unique<TkvPDMatrix>();
  }
  return *FMatrix;
}

TkvPDContentStream* TkvPDPattern::GetContent() {
  if (!FBaseObject || !FBaseObject->IsStream()) return nullptr;
  // The content stream gets this pattern as its parent and is kept, so each later call returns the
  // same interpreter.
  if (!FContent) FContent = std::make_unique<TkvPDContentStream>(FParentDoc, this, FBaseObject);
  FContent->SetIsPatternStream(true);
  return FContent.get();
}

TkvPDElement* TkvPDPattern::GetResources() {
  // When there is no usable Resources dictionary nothing is stored, so the next call looks again.
  if (!FResources && FBaseObject && FBaseObject->IsStream()) {
    TkvPDBaseObject* R = kvLookUp(kvAsDict(FBaseObject), "Resources");
    if (R && R->IsDict()) FResources = std::make_unique<TkvPDResourceObjects>(FParentDoc, this, R);
  }
  return FResources.get();
}

double TkvPDTilingPattern::GetCellXSpacing() {
  // −1 stands for "not read yet" as well as "absent", so a missing or non-numeric step is looked
  // up again on each call.
  if (FCellXSpacing == -1.0)
    if (const TkvPDBaseObject* V = kvLookUp(kvAsDict(FBaseObject), "XStep"); kvIsNumber(V))
      FCellXSpacing = kvNumber(V);
  return FCellXSpacing;
}

double TkvPDTilingPattern::GetCellYSpacing() {
  if (FCellYSpacing == -1.0)
    if (const TkvPDBaseObject* V = kvLookUp(kvAsDict(FBaseObject), "YStep"); kvIsNumber(V))
      FCellYSpacing = kvNumber(V);
  return FCellYSpacing;
}

int32_t TkvPDTilingPattern::GetPaintType() {
  const TkvPDBaseObject* V = kvLookUp(kvAsDict(FBaseObject), "PaintType");
  return V && V->IsInteger() ? static_cast<int32_t>(static_cast<const TkvPDInteger*>(V)->GetValue())
                             : 1;
}

TkvPDRect* TkvPDTilingPattern::GetBBox() {
  // Stays nullptr when BBox is missing or no array, so callers must check the result.
  if (!FBBox) {
    TkvPDBaseObject* B = kvLookUp(kvAsDict(FBaseObject), "BBox");
    if (B && B->IsArray()) FBBox = std::make_unique<TkvPDRect>(static_cast<TkvPDArray*>(B));
  }
  return FBBox.get();
}

bool TkvPDTilingPattern::HasUsableSteps() {
  // Reading through the getters also fills their cached values. The size is tested without its
  // sign, so steps of -10 and 20 pass, while 10 and 0 fail.
  const double X = GetCellXSpacing(), Y = GetCellYSpacing();
  // A missing step reads −1; 0 (or a step too small to advance) cannot tile.
  return X != -1.0 && Y != -1.0 && std::abs(X) > 1e-9 && std::abs(Y) > 1e-9;
}

void TkvPDTilingPattern::SetProcessedBMTileStream(std::unique_ptr<TStream> S) {
  // Takes ownership and frees the stream held before, so a pointer got earlier from
  // GetProcessedBMTileStream must not be used after this.
  FProcessedBMTileStream = std::move(S);
}

TkvPDShadingPattern::TkvPDShadingPattern(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDPattern(D, P, B) {}

TkvPDFunction* TkvPDShadingPattern::GetFunction() {
  if (!FFunctionRead) {
    // The flag, not the pointer, records the attempt, so a shading without a Function is not
    // looked up again at each call.
    FFunctionRead = true;
    FFunction = TkvPDFunction::MakeFunction(kvLookUp(kvAsDict(FBaseObject), "Function"));
  }
  return FFunction.get();
}

TkvDoubleArray TkvPDShadingPattern::GetCoords() {
  if (!FCoordsAssigned) {
    if (const TkvPDArray* A = kvAsArray(kvLookUp(kvAsDict(FBaseObject), "Coords")))
      for (int I = 0; I < A->GetLength() && I < 32; ++I)
        if (kvIsNumber(A->Get(I))) {
          // Values keep their index: a non-numeric entry leaves 0 in its place instead of moving
          // the later ones up, so [5 null 7] reads as 5, 0, 7. The loop limit of 32 is the size of
          // FCoords.
          FCoords[I] = kvNumber(A->Get(I));
          FCoordsAssigned = true;
        }
  }
  return FCoords;
}

TkvDoubleArray TkvPDShadingPattern::GetDomain() {
  if (FDomain.empty()) {
    if (const TkvPDArray* A = kvAsArray(kvLookUp(kvAsDict(FBaseObject), "Domain"))) {
      for (int I = 0; I < A->GetLength() && I < 32; ++I) FDomain.push_back(kvNumber(A->Get(I)));
    }
    if (FDomain.empty()) FDomain = {0, 1};
    // A non-empty FDomain marks the entry as read; callers get the fixed-size copy, in which
    // places past the last entry stay 0.
    for (size_t I = 0; I < FDomain.size(); ++I) FDomainDoubleArray[I] = FDomain[I];
  }
  return FDomainDoubleArray;
}

TkvBooleanArray TkvPDShadingPattern::GetExtend() {
  if (FExtend.empty()) {
    FExtend = {false, false};
    if (const TkvPDArray* A = kvAsArray(kvLookUp(kvAsDict(FBaseObject), "Extend"))) {
      // At least two flags are kept, so callers can read both ends even from a short array: [true]
      // gives true, false. Entries that are not booleans stay false.
      FExtend.assign(static_cast<size_t>(std::max(A->GetLength(), 2)), false);
      for (int I = 0; I < A->GetLength(); ++I)
        if (const TkvPDBaseObject* E = A->Get(I); E && E->IsBoolean())
          FExtend[I] = static_cast<const TkvPDBoolean*>(E)->GetValue();
    }
  }
  return FExtend;
}

TkvPDColorSpace* TkvPDShadingPattern::GetColorSpace() {
  if (!FColorSpaceRead) {
    FColorSpaceRead = true;
    FColorSpace = TkvPDColorSpace::MakeColorSpace(kvLookUp(kvAsDict(FBaseObject), "ColorSpace"), "");
  }
  return FColorSpace.get();
}

TkvDoubleArray TkvPDShadingPattern::GetCoordsForAxisAcrossThePage() const {
  TkvDoubleArray R{};
  // The device sets these points. Unless both are there the result is all zeros, never half an
  // axis.
  if (FStartPointTillPageBorder && FEndPointTillPageBorder) {
    R[0] = FStartPointTillPageBorder->Fx;
    R[1] = FStartPointTillPageBorder->Fy;
    R[2] = FEndPointTillPageBorder->Fx;
    R[3] = FEndPointTillPageBorder->Fy;
  }
  return R;
}

}  // namespace vellumo

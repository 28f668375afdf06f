/*
 * Wraps a page dictionary and reads and writes its boxes, rotation, resources, thumbnail,
 * transition and actions. Getters look in the page's own dictionary first and, for inheritable
 * entries, go on to the ancestors through Inherited. Boxes, resources and the action are wrapped
 * on first use and cached, so a change to an underlying entry has to replace or reset its cache,
 * as the setters here do. New numbered objects come from the store, and the page then holds
 * references to them. Update makes inherited entries the page's own and points Parent at the tree
 * root.
 */
#include "pdf/page/PDPage.h"

#include <algorithm>
#include <cmath>

#include "pdf/core/document/PDInheritedProperty.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/page/annots/PDPageAnnots.h"

namespace vellumo {

namespace {
// Pages nodes followed upwards at most; a /Parent loop ends there.
constexpr int kMaxParentDepth = 64;
// The attributes a page inherits from the Pages nodes above it.
constexpr const char* kInheritedKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
// A box edge: an integer when it is a whole number (as most files write
// them), else a real, so that nothing is rounded.
TkvPDObjectPtr BoxNumber(double V) {
  // The range test comes before the cast, since converting a double outside int32_t is undefined.
  // NaN fails it too and becomes a real. 612.0 gives the integer 612, while 595.28 stays a real.
  if (V >= -2e9 && V <= 2e9 && V == static_cast<double>(static_cast<int32_t>(V)))
    return std::make_unique<TkvPDInteger>(static_cast<int32_t>(V));
  return std::make_unique<TkvPDReal>(V);
}
}  // namespace

TkvPDPage::TkvPDPage(TkvPDDocIntf* AParentDoc, TkvPDObjectStore* AStore, TkvPDPageTree* ATree,
                     TkvPDBaseObject* ABaseObject)
    : TkvPDElement(ABaseObject, AParentDoc, ATree), FStore(AStore), FTree(ATree) {}

TkvPDPage::~TkvPDPage() = default;

// Finds Key above the page, not in the page itself. Nodes recorded in FInherited are the only
// source when present; otherwise the /Parent chain is climbed and the nearest node with the key
// wins.
TkvPDBaseObject* TkvPDPage::Inherited(const char* Key) const {
  auto* D = GetDict();
  if (!D) return nullptr;
  if (FInherited) {
    // The nodes the tree walked through: right even when /Parent is missing
    // or wrong in the file.
    TkvPDBaseObject* V = FInherited->FindInherited(Key, false);
    // FindInherited may hand back a reference; callers test for arrays, dictionaries and integers,
    // so it is resolved here.
    if (V && V->IsIndirectRef() && FParentDoc) V = FParentDoc->GetObject(V->GetObjNumber());
    return V && !V->IsNull() ? V : nullptr;
  }
  TkvPDBaseObject* P = D->LookUp("Parent");
  for (int I = 0; I < kMaxParentDepth && P && P->IsDict(); ++I) {
    auto* PD = static_cast<TkvPDDictionary*>(P);
    if (TkvPDBaseObject* V = PD->LookUp(Key)) return V;
    P = PD->LookUp("Parent");
  }
  return nullptr;
}

TkvPDBaseObject* TkvPDPage::GetAttribute(const char* Key) const {
  if (TkvPDDictionary* D = GetDict()) {
    // A null entry counts as absent, so the inherited value still applies.
    if (TkvPDBaseObject* V = D->LookUp(Key); V && !V->IsNull()) return V;
  }
  return Inherited(Key);
}

// Empties the caches; the next getter call builds them again from the dictionary. Box, resource
// and action pointers handed out earlier are dangling after this.
void TkvPDPage::FreeResources() {
  FMediaBox.reset();
  FCropBox.reset();
  FBleedBox.reset();
  FTrimBox.reset();
  FResource.reset();
  FAdditionalAction.reset();
  FreeAnnots();
  FIsInheritedMediaBox = false;
  FIsInheritedCropBox = false;
}

void TkvPDPage::Update() {
  TkvPDDictionary* D = GetDict();
  if (!D || !FTree) return;
  // The written tree has one level, so what the page inherited from the
  // intermediate nodes would be lost with them: it becomes the page's own.
  if (FInherited) {
    for (const char* Key : kInheritedKeys) {
      TkvPDBaseObject* Own = D->LookupRefObj(Key);
      // An entry of the page's own outranks the inherited one and must not be overwritten.
      if (Own && !Own->IsNull()) continue;
      TkvPDBaseObject* V = FInherited->FindInherited(Key, true);
      if (!V) continue;
      // A clone, since the ancestor keeps its value and other pages may inherit the same one.
      D->SetKeyValue(Key, V->Clone());
      // A cached wrapper over the ancestor's entry gives way to the page's own.
      if (std::string(Key) == "MediaBox") FMediaBox.reset();
      if (std::string(Key) == "CropBox") FCropBox.reset();
      if (std::string(Key) == "Resources") FResource.reset();
    }
  }
  // Parent has to be a reference, which needs a root with an object number; a direct root leaves
  // the entry as it is.
  if (TkvPDDictionary* Root = FTree->GetRoot(); Root && !Root->IsDirect())
    D->SetKeyValue("Parent",
                   std::make_unique<TkvPDIndirectRef>(Root->GetObjNumber(), Root->GetGenNumber()));
}

// Returns the cached box, or wraps the page's own array, or with Inherit an ancestor's array. A
// wrong type in the page itself raises ExBadPage, while a wrong type found above counts as no box.
// The result is null when nothing is found.
TkvPDRect* TkvPDPage::ReadBox(const char* Key, std::unique_ptr<TkvPDRect>& Cache, bool Inherit) {
  if (Cache) return Cache.get();
  auto* D = GetDict();
  if (!D) return nullptr;
  TkvPDBaseObject* V = D->LookUp(Key);
  if (V && !V->IsArray()) throw ExBadPage();
  if (V) {
    Cache = std::make_unique<TkvPDRect>(static_cast<TkvPDArray*>(V));
    return Cache.get();
  }
  if (Inherit) {
    TkvPDBaseObject* I = Inherited(Key);
    if (I && I->IsArray()) {
      Cache = std::make_unique<TkvPDRect>(static_cast<TkvPDArray*>(I));
      // Only the media and crop box getters pass Inherit, so any other key here is CropBox.
      if (std::string(Key) == "MediaBox")
        FIsInheritedMediaBox = true;
      else
        FIsInheritedCropBox = true;
      return Cache.get();
    }
  }
  return nullptr;
}

TkvPDRect* TkvPDPage::GetMediabox() { return ReadBox("MediaBox", FMediaBox, true); }
TkvPDRect* TkvPDPage::GetCropbox() { return ReadBox("CropBox", FCropBox, true); }

TkvPDRect* TkvPDPage::GetBleedbox() {
  if (TkvPDRect* R = ReadBox("BleedBox", FBleedBox, false)) return R;
  // Unlike the media and crop boxes, a missing box gives a default rectangle instead of null. It
  // lives in the cache only and adds no entry to the page.
  FBleedBox = std::make_unique<TkvPDRect>();
  return FBleedBox.get();
}

TkvPDRect* TkvPDPage::GetTrimBox() {
  if (TkvPDRect* R = ReadBox("TrimBox", FTrimBox, false)) return R;
  FTrimBox = std::make_unique<TkvPDRect>();
  return FTrimBox.get();
}

TkvPageSize TkvPDPage::GetPageSize() {
  TkvPDRect* Crop = GetCropbox();
  TkvPDRect* Media = GetMediabox();
  TkvPDRect* R = Crop ? Crop : Media;
  // With no box at all the page counts as US Letter, 8.5 x 11 inches in points.
  if (!R) return {612, 792};
  // The corners may be stored in either order, hence the absolute values.
  const double W = std::fabs(R->GetRight() - R->GetLeft());
  const double H = std::fabs(R->GetBottom() - R->GetTop());
  if (!Crop || !Media) return {W, H};
  // Viewers show the part of the crop box that lies on the media box; a crop
  // box wholly off the media box is ignored, as they do.
  auto Span = [](double A1, double A2, double B1, double B2) {
    return std::min(std::max(A1, A2), std::max(B1, B2)) -
           std::max(std::min(A1, A2), std::min(B1, B2));
  };
  const double IW = Span(Crop->GetLeft(), Crop->GetRight(), Media->GetLeft(), Media->GetRight());
  const double IH = Span(Crop->GetTop(), Crop->GetBottom(), Media->GetTop(), Media->GetBottom());
  if (IW <= 0 || IH <= 0)
    return {std::fabs(Media->GetRight() - Media->GetLeft()),
            std::fabs(Media->GetBottom() - Media->GetTop())};
  return {IW, IH};
}

double TkvPDPage::FlipY(double Y) {
  const TkvPageSize S = GetPageSize();
  const int32_t Rot = GetRotate();
  // A quarter turn swaps the sides, so the visible height is the unrotated width. On a 612 x 792
  // page, Y = 100 becomes 692 upright and 512 at 90 degrees.
  const double H = (Rot == 90 || Rot == 270) ? S.Width : S.Height;
  return H == 0 ? 0 : std::fabs(H - Y);
}

void TkvPDPage::SetBox(const char* Key, std::unique_ptr<TkvPDRect>& Cache, double L, double T,
                       double R, double B) {
  auto* D = GetDict();
  if (!D) return;
  // Only an array written in the page itself takes the values in place. A box that the
  // page reaches by reference may be shared with other pages (writers often give every page
  // one box object): the page gets an array of its own, and the others keep theirs.
  TkvPDBaseObject* Own = D->LookupRefObj(Key);
  // LookupRefObj shows the entry as stored, so a referenced box fails IsArray here. Four elements
  // are required because indices 0 to 3 are replaced in place.
  if (Own && Own->IsArray() && static_cast<TkvPDArray*>(Own)->GetLength() >= 4) {
    auto* A = static_cast<TkvPDArray*>(Own);
    const double V[4] = {L, T, R, B};
    for (int I = 0; I < 4; ++I) A->SetValue(BoxNumber(V[I]), I);
    D->SetIsChanged(true);
    Cache = std::make_unique<TkvPDRect>(A);
    return;
  }
  auto A = std::make_unique<TkvPDArray>(FParentDoc);
  for (double V : {L, T, R, B}) A->Add(BoxNumber(V));
  kvSetEntry(D, Key, std::move(A));
  // The array was moved into the dictionary, so it is looked up again and the cache wraps the
  // stored one.
  Cache = std::make_unique<TkvPDRect>(static_cast<TkvPDArray*>(D->LookUp(Key)));
}

void TkvPDPage::SetMediaBox(double ALeft, double ATop, double ARight, double ABottom) {
  SetBox("MediaBox", FMediaBox, ALeft, ATop, ARight, ABottom);
  FIsInheritedMediaBox = false;
}

void TkvPDPage::SetCropBox(double ALeft, double ATop, double ARight, double ABottom) {
  SetBox("CropBox", FCropBox, ALeft, ATop, ARight, ABottom);
  FIsInheritedCropBox = false;
}

int32_t TkvPDPage::GetRotate() {
  auto* D = GetDict();
  if (!D) return 0;
  TkvPDBaseObject* V = D->LookUp("Rotate");
  if (!V) V = Inherited("Rotate");
  if (!V || !V->IsInteger()) return 0;
  // The remainder keeps the sign of the dividend, so negatives are lifted into 0..359: -90 becomes
  // 270, and 450 becomes 90. Values that are not multiples of 90 are not rounded.
  int64_t R = static_cast<TkvPDInteger*>(V)->GetValue() % 360;
  if (R < 0) R += 360;
  return static_cast<int32_t>(R);
}

void TkvPDPage::SetRotate(int32_t Value) {
  // Only whole turns are dropped here: -90 is stored as -90, and GetRotate turns it into 270 when
  // reading.
  if (auto* D = GetDict()) kvSetEntry(D, "Rotate", std::make_unique<TkvPDInteger>(Value % 360));
}

int32_t TkvPDPage::GetDuration() {
  auto* D = GetDict();
  TkvPDBaseObject* V = D ? D->LookUp("Dur") : nullptr;
  if (!V) return 0;
  if (V->IsInteger()) return static_cast<int32_t>(static_cast<TkvPDInteger*>(V)->GetValue());
  if (V->IsReal()) {
    const long double R = static_cast<TkvPDReal*>(V)->GetValue();
    // Checked before rounding, because infinities, NaN and values beyond int32_t have no valid
    // conversion; they count as no duration. Halves round away from zero, so 2.5 gives 3.
    if (!std::isfinite(static_cast<double>(R)) || std::fabs(static_cast<double>(R)) > 2e9) return 0;
    return static_cast<int32_t>(std::lround(static_cast<double>(R)));
  }
  throw ExBadPage();
}

void TkvPDPage::SetDuration(int32_t Value) {
  if (auto* D = GetDict()) kvSetEntry(D, "Dur", std::make_unique<TkvPDInteger>(Value));
}

// Wraps the page's own Resources or else the inherited ones. A null result is not cached, so a
// dictionary added later is found by the next call.
TkvPDResource* TkvPDPage::GetResource() {
  if (FResource) return FResource.get();
  auto* D = GetDict();
  if (!D) return nullptr;
  TkvPDBaseObject* R = D->LookUp("Resources");
  if (!R) R = Inherited("Resources");
  if (!R || !R->IsDict()) return nullptr;
  FResource = std::make_unique<TkvPDResource>(FParentDoc, this, R);
  return FResource.get();
}

// Adds a resource under its kind and name, creating the page's Resources dictionary when neither
// the page nor an ancestor has one. Indirect objects go through AddEntry; direct ones are cloned,
// so ResObject stays the caller's.
void TkvPDPage::AddResource(TkvPDResourceType ResType, const std::string& ResName,
                            const TkvPDBaseObject* ResObject) {
  auto* D = GetDict();
  if (!D || !ResObject) return;
  if (!GetResource()) {
    // A new dictionary needs an object number from the store; without a store, nothing is added.
    if (!FStore) return;
    const uint32_t N = FStore->NewObjectNumber();
    auto R = std::make_unique<TkvPDDictionary>(N, 0, FParentDoc);
    R->SetIsChanged(true);
    // Taken before the move below: the store owns the dictionary from then on, and the wrapper
    // still needs its address.
    TkvPDDictionary* RD = R.get();
    FStore->AddToCollection(std::move(R));
    kvSetEntry(D, "Resources", std::make_unique<TkvPDIndirectRef>(N, 0));
    FResource = std::make_unique<TkvPDResource>(FParentDoc, this, RD);
  }
  if (!ResObject->IsDirect()) {
    FResource->AddEntry(ResType, ResName, ResObject);
    return;
  }
  // A direct resource (an inline graphics state or colour space) is set as a
  // copy of its own.
  TkvPDDictionary* RD = FResource->GetDict();
  if (!RD) return;
  TkvPDDictionary* K = FResource->GetKindDict(ResType);
  if (!K) {
    kvSetEntry(RD, kvResourceKey(ResType), std::make_unique<TkvPDDictionary>(FParentDoc));
    // Fetched again because the new dictionary was moved into RD.
    K = FResource->GetKindDict(ResType);
  }
  if (K) kvSetEntry(K, ResName.c_str(), ResObject->Clone());
}

// Stores the samples as an 8-bit RGB image and makes it the page's Thumb. RGBSamples should hold
// three bytes per pixel, so a 2 x 2 image takes 12; the length is not checked against the size.
void TkvPDPage::AddThumbnail(const std::string& RGBSamples, int32_t AImageWidth,
                             int32_t AImageHeight) {
  auto* D = GetDict();
  if (!D || !FStore) return;
  // A PDF stream has to be an indirect object, so it gets a number and the page refers to it.
  const uint32_t N = FStore->NewObjectNumber();
  // The stream's dictionary is a direct one: a numbered dictionary would be written as an
  // object of its own inside the stream's object.
  auto Dict = std::make_unique<TkvPDDictionary>(FParentDoc);
  Dict->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(RGBSamples.size())));
  Dict->Add("Type", std::make_unique<TkvPDName>("XObject"));
  Dict->Add("Subtype", std::make_unique<TkvPDName>("Image"));
  // Sample counts are integers.
  Dict->Add("Width", std::make_unique<TkvPDInteger>(AImageWidth));
  Dict->Add("Height", std::make_unique<TkvPDInteger>(AImageHeight));
  Dict->Add("BitsPerComponent", std::make_unique<TkvPDInteger>(8));
  Dict->Add("ColorSpace", std::make_unique<TkvPDName>("DeviceRGB"));
  auto* M = new TMemoryStream(std::vector<uint8_t>(RGBSamples.begin(), RGBSamples.end()));
  auto* KS = new TkvMemoryStream(M, 0, 0, false, true);
  auto S = std::make_unique<TkvPDStream>(KS, std::move(Dict), N, 0);
  S->SetIsChanged(true);
  FStore->AddToCollection(std::move(S));
  kvSetEntry(D, "Thumb", std::make_unique<TkvPDIndirectRef>(N, 0));
}

void TkvPDPage::SetPageTransitionEffect(float Duration, TkvPDTransitionEffect Effect) {
  auto* D = GetDict();
  if (!D) return;
  // The same Duration is written twice: here as the page's display time and below as D, the length
  // of the effect itself.
  kvSetEntry(D, "Dur", std::make_unique<TkvPDReal>(Duration));
  auto T = std::make_unique<TkvPDDictionary>(FParentDoc);
  T->Add("Type", std::make_unique<TkvPDName>("Trans"));
  T->Add("D", std::make_unique<TkvPDReal>(Duration));
  // Both helpers hold T by reference, so they can be used only until T is moved into the page at
  // the end.
  auto Name = [&T](const char* K, const char* V) { T->Add(K, std::make_unique<TkvPDName>(V)); };
  auto Int = [&T](const char* K, int32_t V) { T->Add(K, std::make_unique<TkvPDInteger>(V)); };
  switch (Effect) {
    case teNone:
      // R is the plain replacement style: an entry is still written, and it takes the place of an
      // earlier effect.
      Name("S", "R");
      break;
    case teSplitHorizontalInward:
      Name("S", "Split");
      Name("Dm", "H");
      Name("M", "I");
      break;
    case teSplitHorizontalOutward:
      Name("S", "Split");
      Name("Dm", "H");
      Name("M", "O");
      break;
    case teSplitVerticalInward:
      Name("S", "Split");
      Name("Dm", "V");
      Name("M", "I");
      break;
    case teSplitVerticalOutward:
      Name("S", "Split");
      Name("Dm", "V");
      Name("M", "O");
      break;
    case teBlindsHorizontal:
      Name("S", "Blinds");
      Name("Dm", "H");
      break;
    case teBlindsVertical:
      Name("S", "Blinds");
      Name("Dm", "V");
      break;
    case teBoxInward:
      Name("S", "Box");
      Name("M", "I");
      break;
    case teBoxOutward:
      Name("S", "Box");
      Name("M", "O");
      break;
    case teWipeLeftToRight:
      Name("S", "Wipe");
      Int("Di", 0);
      break;
    case teWipeBottomToTop:
      Name("S", "Wipe");
      Int("Di", 90);
      break;
    case teWipeRightToLeft:
      Name("S", "Wipe");
      Int("Di", 180);
      break;
    case teWipeTopToBottom:
      Name("S", "Wipe");
      // Downwards is three quarters of a turn counterclockwise from left to right, hence 270 and
      // not 90.
      Int("Di", 270);
      break;
    case teDissolve:
      Name("S", "Dissolve");
      break;
    case teGlitterLeftToRight:
      Name("S", "Glitter");
      Int("Di", 0);
      break;
    case teGlitterTopToBottom:
      Name("S", "Glitter");
      Int("Di", 270);
      break;
    case teGlitterTopLeftToBottomRight:
      Name("S", "Glitter");
      Int("Di", 315);
      break;
  }
  // Replaces the whole dictionary, so no Dm, M or Di of an earlier effect stays behind.
  kvSetEntry(D, "Trans", std::move(T));
}

void TkvPDPage::AddAction(TkvPDAction& AAction, TkvPageActionTrigger ATriggerType) {
  auto* D = GetDict();
  if (!D || !FStore) return;
  // Any trigger other than atBeforePageOpen is filed under C, the page's close action;
  // RemoveAction uses the same mapping.
  const char* Key = ATriggerType == atBeforePageOpen ? "O" : "C";
  const uint32_t N = kvMakeActionDictionary(AAction, FParentDoc, FStore, true);
  TkvPDBaseObject* AA = D->LookUp("AA");
  if (!AA || !AA->IsDict()) {
    kvSetEntry(D, "AA", std::make_unique<TkvPDDictionary>(FParentDoc));
    // Looked up again to get the dictionary now held by the page; an AA entry of another type has
    // been replaced.
    AA = D->LookUp("AA");
  }
  kvSetEntry(static_cast<TkvPDDictionary*>(AA), Key, std::make_unique<TkvPDIndirectRef>(N, 0));
  // The cached action may belong to the entry just replaced, so GetActions has to build it anew.
  FAdditionalAction.reset();
}

void TkvPDPage::RemoveAction(TkvPageActionTrigger ATriggerType) {
  auto* D = GetDict();
  TkvPDBaseObject* AA = D ? D->LookUp("AA") : nullptr;
  if (AA && AA->IsDict())
    static_cast<TkvPDDictionary*>(AA)->Remove(ATriggerType == atBeforePageOpen ? "O" : "C");
  FAdditionalAction.reset();
}

// Returns one action only: the open action when there is one, otherwise the close action. With
// both present, C shows up only after O has been removed, which also clears the cache.
TkvPDAction* TkvPDPage::GetActions() {
  if (FAdditionalAction) return FAdditionalAction.get();
  auto* D = GetDict();
  TkvPDBaseObject* AA = D ? D->LookUp("AA") : nullptr;
  if (!AA || !AA->IsDict()) return nullptr;
  auto* AD = static_cast<TkvPDDictionary*>(AA);
  TkvPDBaseObject* A = AD->LookUp("O");
  if (!A) A = AD->LookUp("C");
  FAdditionalAction = TkvPDAction::MakeAction(FParentDoc, FTree, this, A);
  return FAdditionalAction.get();
}

}  // namespace vellumo

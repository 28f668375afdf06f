/*
 * Wraps one annotation dictionary, or holds the values of an annotation that has none, and maps
 * its entries to typed values. MakeAnnot picks the class from /Subtype, and widgets go to a
 * registered factory instead. Getters read the dictionary into member fields, some on every call
 * and some once behind a "read" flag; setters here update the field and, when there is a
 * dictionary, the entry too. Rectangles pass through GetPage and PageHeight, because the file
 * measures from the bottom of the page and callers measure from the top. Display draws the normal
 * appearance as a page of its own.
 */
#include "pdf/page/annots/PDAnnot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/core/util/kvMethods.h"
#include "platform/rtl/CodePages.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDXObject.h"

namespace vellumo {

namespace {

// Indexed by TkvLineStyle, so the order must stay that of the enum; laSlash is the upper bound
// used by both lookups.
constexpr const char* kLineStyleNames[] = {"Square", "Circle", "Diamond",     "OpenArrow",
                                           "ClosedArrow", "None", "Butt", "ROpenArrow",
                                           "RClosedArrow", "Slash"};

// Indexed by TkvPDAnnotType and searched by GetAnnotType up to annot3D. A kind added to the enum
// needs its name at the same position here.
constexpr const char* kAnnotTypeNames[] = {
    "Text",      "Link",      "FreeText",  "Line",       "Square",         "Circle",
    "Polygon",   "PolyLine",  "Highlight", "Underline",  "Squiggly",       "StrikeOut",
    "Stamp",     "Caret",     "Ink",       "Popup",      "FileAttachment", "Sound",
    "Movie",     "Widget",    "Screen",    "PrinterMark", "TrapNet",       "Watermark",
    "3D"};

// Indexed by TkvAnnotBorderStyle: absDashed is 1 and gives 'D', the letter stored in /S of /BS.
constexpr const char kBorderLetters[] = {'S', 'D', 'B', 'I', 'U'};

// A function-local static is built on first use, so a factory can be registered even while other
// static objects are still being initialised. Until then it is an empty function, which MakeAnnot
// tests for.
TkvWidgetFactory& WidgetFactory() {
  static TkvWidgetFactory F;
  return F;
}

// A text entry as 8-bit text: hex strings decoded, UTF-16BE text (behind
// FE FF) turned into the ANSI code page. Found tells whether Key held a
// string.
std::string TextEntry(const TkvPDDictionary* D, const char* Key, bool& Found) {
  return kvAnnotTextEntry(D, Key, &Found);
}

}  // namespace

// A hex string is decoded first and returns at once, so the FE FF test sees plain strings only.
// The casts to uint8_t matter where char is signed: the byte FE would otherwise compare as -2 and
// never match. Text without the mark comes back byte for byte.
std::string kvAnnotTextEntry(const TkvPDDictionary* D, const char* Key, bool* AFound) {
  const TkvPDBaseObject* V = kvLookUp(D, Key);
  const bool Found = V && V->IsString();
  if (AFound) *AFound = Found;
  if (!Found) return {};
  const auto* S = static_cast<const TkvPDString*>(V);
  if (S->IsHexString()) return HexToAnsiText(S->GetString());
  const std::string& B = S->GetString();
  if (B.size() >= 2 && static_cast<uint8_t>(B[0]) == 0xFE && static_cast<uint8_t>(B[1]) == 0xFF)
    return WideToAnsi(UTF16BEToWide(B));
  return B;
}

// A value beyond laSlash gives "None" instead of reading past the table.
const char* kvLineStyleName(TkvLineStyle Style) {
  return Style <= laSlash ? kLineStyleNames[Style] : "None";
}

// The match is exact, including case. On a miss Style keeps what the caller put there, so a
// default can be set before the call.
bool kvLineStyleOfName(const std::string& Name, TkvLineStyle& Style) {
  for (int I = 0; I <= laSlash; ++I)
    if (Name == kLineStyleNames[I]) {
      Style = static_cast<TkvLineStyle>(I);
      return true;
    }
  return false;
}

const char* kvAnnotTypeName(TkvPDAnnotType Type) {
  return Type <= annot3D ? kAnnotTypeNames[Type] : "";
}

// Replaces any factory set before; an empty function makes MakeAnnot answer nullptr for widgets.
void kvSetWidgetFactory(TkvWidgetFactory Factory) { WidgetFactory() = std::move(Factory); }

TkvPDAnnot::TkvPDAnnot(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                       TkvPDBaseObject* ABaseObject)
    : TkvPDElement(ABaseObject, AParentDoc, AParentElement) {}

// There is no dictionary to read /CA from, so the opacity counts as read and FOpacity alone holds
// it.
TkvPDAnnot::TkvPDAnnot() : FRect(std::make_unique<TkvPDRect>()) { FOpacityRead = true; }

// Defined here and not in the header, where TkvPDAppearanceStream is only declared: the unique_ptr
// holding it needs the complete type to destroy it.
TkvPDAnnot::~TkvPDAnnot() = default;

std::unique_ptr<TkvPDStream> TkvPDAnnot::BuildShownAppearance() { return nullptr; }

TkvPDAnnot* TkvPDAnnot::MakeAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B,
                                  std::unique_ptr<TkvPDAnnot>& Owned) {
  // Destroys whatever the holder still had, so a caller that reuses one holder loses the previous
  // annotation here.
  Owned.reset();
  if (!B) return nullptr;
  // The default stands when B is no dictionary or has no /Subtype name, which sends field
  // dictionaries to the factory too.
  std::string Sub = "Widget";
  if (B->IsDict())
    if (const std::string* S = kvNameOf(static_cast<TkvPDDictionary*>(B)->LookUp("Subtype")))
      Sub = *S;
  if (Sub == "Widget") {
    TkvWidgetFactory& F = WidgetFactory();
    if (!F) return nullptr;
    TkvPDAnnot* Field = nullptr;
    try {
      // The field object belongs to the form layer, so it is returned without touching Owned;
      // callers must use the returned pointer and not test Owned. An exception from the factory
      // counts as "no field".
      Field = F(D, P, B);
    } catch (...) {
      Field = nullptr;
    }
    // GetPage starts from the parent element, so the field is tied to the page it is being loaded
    // for.
    if (Field) Field->SetParentElement(P);
    return Field;
  }
  if (Sub == "Polygon") Owned = std::make_unique<TkvPDPolygonAnnot>(D, P, B);
  else if (Sub == "PolyLine") Owned = std::make_unique<TkvPDPolyLineAnnot>(D, P, B);
  else if (Sub == "Square") Owned = std::make_unique<TkvPDSquareAnnot>(D, P, B);
  else if (Sub == "Circle") Owned = std::make_unique<TkvPDCircleAnnot>(D, P, B);
  else if (Sub == "Highlight") Owned = std::make_unique<TkvPDHighlightAnnot>(D, P, B);
  else if (Sub == "Squiggly") Owned = std::make_unique<TkvPDSquigglyAnnot>(D, P, B);
  else if (Sub == "StrikeOut") Owned = std::make_unique<TkvPDStrikeOutAnnot>(D, P, B);
  else if (Sub == "Underline") Owned = std::make_unique<TkvPDUnderlineAnnot>(D, P, B);
  else if (Sub == "Caret") Owned = std::make_unique<TkvPDCaretAnnot>(D, P, B);
  else if (Sub == "FileAttachment") Owned = std::make_unique<TkvPDFileAttachmentAnnot>(D, P, B);
  else if (Sub == "Sound") Owned = std::make_unique<TkvPDSoundAnnot>(D, P, B);
  else if (Sub == "Movie") Owned = std::make_unique<TkvPDMovieAnnot>(D, P, B);
  else if (Sub == "Screen") Owned = std::make_unique<TkvPDScreenAnnot>(D, P, B);
  else if (Sub == "Popup") Owned = std::make_unique<TkvPDPopUpAnnot>(D, P, B);
  else if (Sub == "Stamp") Owned = std::make_unique<TkvPDRubberStampAnnot>(D, P, B);
  else if (Sub == "Line") Owned = std::make_unique<TkvPDLineAnnot>(D, P, B);
  else if (Sub == "Link") Owned = std::make_unique<TkvPDLinkAnnot>(D, P, B);
  else if (Sub == "Text") Owned = std::make_unique<TkvPDTextAnnot>(D, P, B);
  else if (Sub == "FreeText") Owned = std::make_unique<TkvPDFreeTextAnnot>(D, P, B);
  else if (Sub == "Ink") Owned = std::make_unique<TkvPDInkAnnot>(D, P, B);
  // A /Subtype that matched no branch, such as PrinterMark, leaves Owned empty, and this gives
  // nullptr.
  return Owned.get();
}

void TkvPDAnnot::Update() {
  // An annotation names its page in /P; /Parent belongs to pop-ups and to the
  // field of a widget and is left alone.
  TkvPDDictionary* D = GetDict();
  auto* Page = dynamic_cast<TkvPDPage*>(FParentElement);
  // /P is written as a reference, which needs the page to be an indirect object with a number; a
  // direct page, or an annotation without a dictionary, is left unchanged.
  if (!D || !Page || !Page->GetBaseObject() || Page->GetBaseObject()->IsDirect()) return;
  const TkvPDBaseObject* PB = Page->GetBaseObject();
  kvSetEntry(D, "P", std::make_unique<TkvPDIndirectRef>(PB->GetObjNumber(), PB->GetGenNumber()));
}

// Looked up again on each call, so a known /Subtype overrides what SetAnnotType stored. The stored
// kind counts only when the dictionary names none from the table.
TkvPDAnnotType TkvPDAnnot::GetAnnotType() {
  if (const std::string* S = kvNameOf(kvLookUp(GetDict(), "Subtype"))) {
    for (int I = 0; I <= annot3D; ++I)
      if (*S == kAnnotTypeNames[I]) {
        FAnnotType = static_cast<TkvPDAnnotType>(I);
        break;
      }
  }
  return FAnnotType;
}

// 0 stands for "height unknown", also when the page raises; GetRect and SetRect then skip the
// vertical flip.
double TkvPDAnnot::PageHeight() {
  TkvPDPage* P = GetPage();
  if (!P) return 0;
  try {
    return P->GetPageHeight();
  } catch (...) {
    return 0;
  }
}

// Keeps the first usable rectangle and returns it from then on. An edge of -1 marks a rectangle as
// unset, so one with such an edge is worked out again at the next call. The pointer belongs to
// this object and dies when FRect is replaced, as SetRect does.
TkvPDRect* TkvPDAnnot::GetRect() {
  auto Usable = [](const TkvPDRect* R) {
    return R && R->GetLeft() != -1 && R->GetTop() != -1 && R->GetRight() != -1 &&
           R->GetBottom() != -1;
  };
  TkvPDDictionary* D = GetDict();
  if (!D) {
    if (!FRect) FRect = std::make_unique<TkvPDRect>();
    return FRect.get();
  }
  if (Usable(FRect.get())) return FRect.get();
  TkvPDArray* Source = nullptr;
  if (TkvPDBaseObject* R = D->LookUp("Rect"); R && R->IsArray()) {
    Source = static_cast<TkvPDArray*>(R);
  } else if (const TkvPDArray* Kids = kvAsArray(D->LookUp("Kids"))) {
    // A field dictionary without a rectangle takes the last of its widgets
    // on this page (or of those that name no page).
    TkvPDPage* Page = GetPage();
    const TkvPDBaseObject* PB = Page ? Page->GetBaseObject() : nullptr;
    // Runs from the last kid down and stops at the first match. /P is fetched as a reference
    // because its object number is compared with the page's; when the page is unknown, only kids
    // without /P qualify.
    for (int32_t I = Kids->GetLength() - 1; I >= 0 && !Source; --I) {
      TkvPDDictionary* K = kvAsDict(Kids->Get(I));
      if (!K || !K->IsDict()) continue;
      TkvPDBaseObject* KR = K->LookUp("Rect");
      if (!KR || !KR->IsArray()) continue;
      const TkvPDBaseObject* KP = K->LookupRefObj("P");
      if (!KP || (PB && KP->IsIndirectRef() && KP->GetObjNumber() == PB->GetObjNumber()))
        Source = static_cast<TkvPDArray*>(KR);
    }
  }
  if (!Source) {
    if (!FRect) FRect = std::make_unique<TkvPDRect>();
    return FRect.get();
  }
  // FPDFRect keeps the stored values and FRect the flipped ones. On a page 800 high, a stored top
  // of 750 and bottom of 700 become 800 - 750 = 50 and 800 - 700 = 100.
  FPDFRect = std::make_unique<TkvPDRect>(Source);
  const double H = PageHeight();
  const double L = FPDFRect->GetLeft(), T = FPDFRect->GetTop(), R = FPDFRect->GetRight(),
               B = FPDFRect->GetBottom();
  // Without a page the values are taken as stored.
  FRect = H > 0 ? std::make_unique<TkvPDRect>(L, H - T, R, H - B)
                : std::make_unique<TkvPDRect>(L, T, R, B);
  return FRect.get();
}

void TkvPDAnnot::SetRect(const TkvPDRect& Value) {
  TkvPDDictionary* D = GetDict();
  // The edges are copied before anything is replaced, so Value may be the rectangle that GetRect
  // returned.
  const double L = Value.GetLeft(), T = Value.GetTop(), R = Value.GetRight(),
               B = Value.GetBottom();
  if (D) {
    const double H = PageHeight();
    // The reverse of the flip in GetRect: with a height of 800, top 50 and bottom 100 are written
    // as 750 and 700. The array order is left, top, right, bottom; PDF accepts any two opposite
    // corners.
    const double PT = H > 0 ? H - T : T, PB = H > 0 ? H - B : B;
    TkvPDBaseObject* A = D->LookUp("Rect");
    if (!A || !A->IsArray() || static_cast<TkvPDArray*>(A)->GetLength() < 4) {
      auto NA = std::make_unique<TkvPDArray>(FParentDoc);
      for (double V : {L, PT, R, PB}) NA->Add(std::make_unique<TkvPDReal>(V));
      kvSetEntry(D, "Rect", std::move(NA));
      // The dictionary has taken over the new array, so it is fetched again for FPDFRect below.
      A = D->LookUp("Rect");
    } else {
      auto* Arr = static_cast<TkvPDArray*>(A);
      const double V[4] = {L, PT, R, PB};
      // An array with at least four entries is changed in place, and the /Rect entry itself stays
      // as it is. The array can be an object apart from the dictionary, so both are marked as
      // changed.
      for (int I = 0; I < 4; ++I) Arr->SetValue(std::make_unique<TkvPDReal>(V[I]), I);
      Arr->SetIsChanged(true);
      D->SetIsChanged(true);
    }
    FPDFRect = std::make_unique<TkvPDRect>(static_cast<TkvPDArray*>(A));
  }
  // Rect keeps answering in top-down coordinates.
  FRect = std::make_unique<TkvPDRect>(L, T, R, B);
}

// FromBits keeps the low ten bits. An /F of 132 is 128 + 4, which gives afLocked (bit 7) and
// afPrint (bit 2). Without an integer /F the last value held stays.
TkvPDAnnotFlags TkvPDAnnot::GetFlags() {
  if (const TkvPDBaseObject* F = kvLookUp(GetDict(), "F"); F && F->IsInteger())
    FFlags = TkvPDAnnotFlags::FromBits(
        static_cast<uint32_t>(static_cast<const TkvPDInteger*>(F)->GetValue()));
  return FFlags;
}

void TkvPDAnnot::SetFlags(TkvPDAnnotFlags Value) {
  FFlags = Value;
  if (TkvPDDictionary* D = GetDict()) kvSetEntry(D, "F", std::make_unique<TkvPDInteger>(Value.Bits()));
}

// Entries that are not numbers are skipped, and their component keeps its earlier value, just like
// one the array lacks.
TkvPDColorValue TkvPDAnnot::GetColor() {
  if (const TkvPDArray* C = kvAsArray(kvLookUp(GetDict(), "C"))) {
    FColor.ColorSpace = DeviceRGB;
    for (int32_t I = 0; I < 3 && I < C->GetLength(); ++I)
      if (kvIsNumber(C->Get(I))) FColor.Value[I] = kvNumber(C->Get(I));
  }
  return FColor;
}

// Replaces the whole /C array with three reals, whatever its length was.
void TkvPDAnnot::SetColor(const TkvPDColorValue& Value) {
  FColor = Value;
  TkvPDDictionary* D = GetDict();
  if (!D) return;
  auto A = std::make_unique<TkvPDArray>(FParentDoc);
  for (int I = 0; I < 3; ++I) A->Add(std::make_unique<TkvPDReal>(Value.Value[I]));
  kvSetEntry(D, "C", std::move(A));
}

// Only a one-letter name from the table changes the field; anything else leaves the last value,
// absSolid at the start.
TkvAnnotBorderStyle TkvPDAnnot::GetBorderStyle() {
  TkvPDDictionary* BS = kvAsDict(kvLookUp(GetDict(), "BS"));
  if (const std::string* S = kvNameOf(kvLookUp(BS, "S")); S && S->size() == 1)
    for (int I = 0; I <= absUnderline; ++I)
      if ((*S)[0] == kBorderLetters[I]) FBorderStyle = static_cast<TkvAnnotBorderStyle>(I);
  return FBorderStyle;
}

void TkvPDAnnot::SetBorderStyle(TkvAnnotBorderStyle Value) {
  FBorderStyle = Value;
  TkvPDDictionary* D = GetDict();
  if (!D) return;
  // A value beyond absUnderline is written as 'S'. The second element ends the string.
  const char Letter[2] = {kBorderLetters[Value <= absUnderline ? Value : 0], 0};
  TkvPDBaseObject* BS = D->LookUp("BS");
  if (!BS || !BS->IsDict()) {
    // An existing /BS is kept and only its /S replaced, so a width stored there survives. A new
    // one is fetched back because the dictionary now owns it.
    kvSetEntry(D, "BS", std::make_unique<TkvPDDictionary>(FParentDoc));
    BS = D->LookUp("BS");
  }
  kvSetEntry(static_cast<TkvPDDictionary*>(BS), "S", std::make_unique<TkvPDName>(Letter));
}

// Without a number in /W of /BS the last value held is returned, 1 at the start.
double TkvPDAnnot::GetBorderWidth() {
  TkvPDDictionary* BS = kvAsDict(kvLookUp(GetDict(), "BS"));
  if (const TkvPDBaseObject* W = kvLookUp(BS, "W"); kvIsNumber(W)) FBorderWidth = kvNumber(W);
  return FBorderWidth;
}

void TkvPDAnnot::SetBorderWidth(double Value) {
  FBorderWidth = Value;
  TkvPDDictionary* D = GetDict();
  if (!D) return;
  TkvPDBaseObject* BS = D->LookUp("BS");
  if (!BS || !BS->IsDict()) {
    kvSetEntry(D, "BS", std::make_unique<TkvPDDictionary>(FParentDoc));
    BS = D->LookUp("BS");
  }
  kvSetEntry(static_cast<TkvPDDictionary*>(BS), "W", std::make_unique<TkvPDReal>(Value));
}

double TkvPDAnnot::GetOpacity() {
  if (!FOpacityRead) {
    // Set before the lookup, so a missing /CA is not searched for again. A /CA of 0.5 gives 50,
    // and 1.7 is clamped to 1 and gives 100.
    FOpacityRead = true;
    if (const TkvPDBaseObject* CA = kvLookUp(GetDict(), "CA"); kvIsNumber(CA))
      FOpacity = std::clamp(kvNumber(CA), 0.0, 1.0) * 100;
  }
  return FOpacity;
}

// The flag is set only once a string was found, so a missing entry is looked for at each call;
// after that, direct edits of the dictionary go unnoticed.
std::string TkvPDAnnot::GetContents() {
  if (!FContentsRead && GetDict()) {
    bool Found = false;
    std::string S = TextEntry(GetDict(), "Contents", Found);
    if (Found) {
      FContents = S;
      FContentsRead = true;
    }
  }
  return FContents;
}

// Marking the text as read makes GetContents return exactly this value instead of decoding the
// entry again.
void TkvPDAnnot::SetContents(const std::string& Value) {
  FContents = Value;
  FContentsRead = true;
  if (TkvPDDictionary* D = GetDict())
    kvSetEntry(D, "Contents", std::make_unique<TkvPDString>(Value, false));
}

// Cached in the same way as GetContents, with /NM as the entry.
std::string TkvPDAnnot::GetName() {
  if (!FNameRead && GetDict()) {
    bool Found = false;
    std::string S = TextEntry(GetDict(), "NM", Found);
    if (Found) {
      FName = S;
      FNameRead = true;
    }
  }
  return FName;
}

void TkvPDAnnot::SetName(const std::string& Value) {
  FName = Value;
  FNameRead = true;
  if (TkvPDDictionary* D = GetDict())
    kvSetEntry(D, "NM", std::make_unique<TkvPDString>(Value, false));
}

std::string TkvPDAnnot::GetTitle() {
  if (!FTitleRead && GetDict()) {
    TkvPDBaseObject* T = GetDict()->LookUp("T");
    // The flag is still unset here, so a wrong kind of /T raises on every call until SetTitle
    // replaces it. A missing /T is no error and gives the field's value.
    if (T && !T->IsString()) throw ExBadAnnotation();
    if (T) {
      bool Found = false;
      FTitle = TextEntry(GetDict(), "T", Found);
      FTitleRead = true;
    }
  }
  return FTitle;
}

void TkvPDAnnot::SetTitle(const std::string& Value) {
  FTitle = Value;
  FTitleRead = true;
  if (TkvPDDictionary* D = GetDict())
    kvSetEntry(D, "T", std::make_unique<TkvPDString>(Value, false));
}

// The stored integer is returned as it is, with no reduction to a range of angles.
int32_t TkvPDAnnot::GetRotate() {
  if (const TkvPDBaseObject* R = kvLookUp(GetDict(), "Rotate"); R && R->IsInteger())
    FRotate = static_cast<int32_t>(static_cast<const TkvPDInteger*>(R)->GetValue());
  return FRotate;
}

void TkvPDAnnot::SetRotate(int32_t Value) {
  FRotate = Value;
  if (TkvPDDictionary* D = GetDict()) kvSetEntry(D, "Rotate", std::make_unique<TkvPDInteger>(Value));
}

TkvPDPage* TkvPDAnnot::GetPage() {
  // The first page found is kept, so later changes to /P or to the parent element have no effect
  // on the answer.
  if (FPage) return FPage;
  auto* Parent = dynamic_cast<TkvPDPage*>(FParentElement);
  const TkvPDBaseObject* P = GetDict() ? GetDict()->LookupRefObj("P") : nullptr;
  if (P && P->IsIndirectRef() && Parent) {
    const TkvPDBaseObject* PB = Parent->GetBaseObject();
    // Comparing object numbers settles the common case without a search in the page tree. The tree
    // is reached through the parent page, so /P is not followed when the parent is no page.
    if (PB && PB->GetObjNumber() == P->GetObjNumber()) {
      FPage = Parent;
    } else if (Parent->GetTree()) {
      try {
        FPage = Parent->GetTree()->GetPageByIndRef(P);
      } catch (...) {
        FPage = nullptr;
      }
    }
  }
  // Covers a missing /P, a page the tree does not find and a search that raised.
  if (!FPage) FPage = Parent;
  return FPage;
}

std::vector<std::unique_ptr<TkvPDAction>>& TkvPDAnnot::GetActions() {
  if (!FActionsRead) {
    // Set before the action is built, so one that cannot be made is not tried again; its exception
    // is swallowed and the list stays empty.
    FActionsRead = true;
    if (TkvPDBaseObject* A = kvLookUp(GetDict(), "A")) {
      TkvPDPage* Page = GetPage();
      try {
        if (auto Act = TkvPDAction::MakeAction(FParentDoc, Page ? Page->GetTree() : nullptr, this, A))
          FActions.push_back(std::move(Act));
      } catch (...) {
      }
    }
  }
  return FActions;
}

TkvPDAction* TkvPDAnnot::GetAdditionalAction() {
  if (FAdditionalAction) return FAdditionalAction.get();
  TkvPDDictionary* AA = kvAsDict(kvLookUp(GetDict(), "AA"));
  // The length test guards GetValue(0) below, which takes the first entry whatever its trigger key
  // is.
  if (!AA || !AA->IsDict() || AA->GetLength() == 0) return nullptr;
  TkvPDPage* Page = GetPage();
  try {
    FAdditionalAction = TkvPDAction::MakeAction(FParentDoc, Page ? Page->GetTree() : nullptr, this,
                                                AA->GetValue(0));
  } catch (...) {
  }
  return FAdditionalAction.get();
}

// Built once, so a change to /M after the first call is not seen.
TkvPDDate* TkvPDAnnot::GetDate() {
  if (!FDate) {
    bool Found = false;
    FDate = std::make_unique<TkvPDDate>(kvStringEntry(GetDict(), "M", &Found));
  }
  return FDate.get();
}

TkvPDAppearanceStream* TkvPDAnnot::GetNormalAP() {
  if (!FNormalAP && GetDict())
    FNormalAP = std::make_unique<TkvPDAppearanceStream>(FParentDoc, FBaseObject, "");
  return FNormalAP.get();
}

TkvPDDictionary* TkvPDAnnot::GetOCMDL() {
  TkvPDBaseObject* OC = kvLookUp(GetDict(), "OC");
  if (!OC) return nullptr;
  if (!OC->IsDict()) throw ExBadAnnotation();
  return static_cast<TkvPDDictionary*>(OC);
}

// Tests this dictionary alone: a field whose rectangle is found only in /Kids fails, although
// GetRect answers for it.
bool TkvPDAnnot::IsValid() const {
  TkvPDDictionary* D = GetDict();
  const TkvPDBaseObject* T = kvLookUp(D, "Type");
  const TkvPDBaseObject* R = kvLookUp(D, "Rect");
  return T && T->IsName("Annot") && R && R->IsArray();
}

// Callers must test Found, since 0 can also be a stored value.
double TkvPDAnnot::NumberEntry(const char* Key, bool& Found) const {
  const TkvPDBaseObject* V = kvLookUp(GetDict(), Key);
  Found = kvIsNumber(V);
  return Found ? kvNumber(V) : 0;
}

void TkvPDAnnot::SetReal(const char* Key, double Value) {
  if (TkvPDDictionary* D = GetDict()) kvSetEntry(D, Key, std::make_unique<TkvPDReal>(Value));
}

void TkvPDAnnot::Display(TkvPDExportDevice* OutDev, double hDPI, double vDPI) {
  TkvPDAppearanceStream* AP = GetNormalAP();
  TkvPDXObject* X = AP ? AP->GetFormXObject() : nullptr;
  if (!OutDev || !X || X->GetSubType() != xtForm) return;
  auto* Form = static_cast<TkvPDForm*>(X);
  TkvPDRect* BBox = Form->GetBBox();
  double L = 0, T = 0, R = 0, B = 0;
  if (BBox) {
    L = BBox->GetLeft();
    T = BBox->GetTop();
    R = BBox->GetRight();
    B = BBox->GetBottom();
  }
  // Only the translation is applied. A box from 0 to 100 across with a Dx of -20 becomes a page
  // box from -20 to 80. Without a /BBox the shift starts from an all-zero box.
  if (TkvPDMatrix* M = Form->GetMatrix()) {
    L += M->GetDx();
    R += M->GetDx();
    T += M->GetDy();
    B += M->GetDy();
  }
  TkvPDRect Box(L, T, R, B);
  // The state is given the address of Box, which is declared first and so outlives it.
  auto State = std::make_unique<TkvPDState>(hDPI, vDPI, 0, &Box);
  try {
    OutDev->StartPage(1, State.get());
    OutDev->DrawFormXObject(State.get(), Form);
  } catch (...) {
    // The page is ended on the failure path too, before the exception goes on to the caller, so
    // that the device is not left with an open page.
    OutDev->EndPage();
    throw;
  }
  OutDev->EndPage();
}

}  // namespace vellumo

/*
 * Turns PDF action dictionaries into typed objects, lets callers read and change their entries,
 * and writes actions out as new dictionaries. MakeAction picks the class from /S, and
 * GetNextActions uses it again for the actions that follow. An action may or may not have a
 * dictionary behind it: the accessors for entries such as /URI, /JS and /NewWindow refresh a
 * member from the dictionary when the entry is there and otherwise return the member, while their
 * setters update both. kvMakeActionDictionary reads through these same accessors, so it can write
 * actions of either sort.
 */
#include "pdf/core/document/PDAction.h"

#include <cmath>
#include <unordered_set>

#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/PDModelException.h"

namespace vellumo {

namespace {

// Indexed by TkvPDActionType, so the order must follow the enum: actionURI is 6 and slot 6 holds
// "URI". A new kind needs its name at the matching place, or the names after it shift to the wrong
// kinds.
const char* const kActionNames[] = {"",          "GoTo",       "GoToR",      "GoToE",
                                    "Launch",    "Thread",     "URI",        "Sound",
                                    "Movie",     "Hide",       "Named",      "SubmitForm",
                                    "ResetForm", "ImportData", "JavaScript", "SetOCGState",
                                    "Rendition", "Trans",      "GoTo3DView"};
constexpr unsigned kActionCount = sizeof(kActionNames) / sizeof(kActionNames[0]);

TkvPDActionType TypeOfName(const std::string& Name) {
  // Slot 0 is only the empty name of actionNone and is passed over. The comparison is exact, so
  // "uri" gives actionNone.
  for (unsigned I = 1; I < kActionCount; ++I)
    if (Name == kActionNames[I]) return static_cast<TkvPDActionType>(I);
  return actionNone;
}

// Bounds a /Next chain: an action seen before ends it, and so does depth.
constexpr int kMaxNextDepth = 64;

}  // namespace

const char* kvActionName(TkvPDActionType Type) {
  // A value beyond the table gives the empty name instead of a read past its end.
  return static_cast<unsigned>(Type) < kActionCount ? kActionNames[Type] : "";
}

TkvPDDictionary* TkvPDAction::Dict() const {
  return FBaseObject && FBaseObject->IsDict() ? static_cast<TkvPDDictionary*>(FBaseObject)
                                              : nullptr;
}

std::unique_ptr<TkvPDAction> TkvPDAction::MakeAction(TkvPDDocIntf* AParentDoc,
                                                     TkvPDPageTree* ATree,
                                                     TkvPDElement* AParentElement,
                                                     TkvPDBaseObject* ABaseObject) {
  if (!ABaseObject || !ABaseObject->IsDict()) return nullptr;
  TkvPDBaseObject* S = static_cast<TkvPDDictionary*>(ABaseObject)->LookUp("S");
  // An /S that is missing or not a name becomes the empty string here and ends in the default
  // branch with nullptr, without an exception.
  const std::string Name = S && S->IsName() ? static_cast<TkvPDName*>(S)->GetValue() : "";
  auto* D = AParentDoc;
  auto* T = ATree;
  auto* P = AParentElement;
  auto* B = ABaseObject;
  switch (TypeOfName(Name)) {
    case actionGoTo: return std::make_unique<TkvPDGoToAction>(D, T, P, B);
    case actionGoToR: return std::make_unique<TkvPDGoToRemoteAction>(D, T, P, B);
    case actionGoToE: return std::make_unique<TkvPDGoToEmbeddedAction>(D, T, P, B);
    case actionLaunch: return std::make_unique<TkvPDLaunchAction>(D, T, P, B);
    case actionURI: return std::make_unique<TkvPDURIAction>(D, T, P, B);
    case actionJavaScript: return std::make_unique<TkvPDJavaScriptAction>(D, T, P, B);
    case actionSubmitForm: return std::make_unique<TkvPDSubmitFormAction>(D, T, P, B);
    case actionResetForm: return std::make_unique<TkvPDResetFormAction>(D, T, P, B);
    case actionThread: return std::make_unique<TkvPDThreadAction>();
    case actionSound: return std::make_unique<TkvPDSoundAction>();
    case actionMovie: return std::make_unique<TkvPDMovieAction>();
    case actionHide: return std::make_unique<TkvPDHideAction>();
    case actionNamed: return std::make_unique<TkvPDNamedAction>();
    case actionRendition: return std::make_unique<TkvPDRenditionAction>();
    case actionTrans: return std::make_unique<TkvPDTransitionAction>();
    case actionGoTo3DView: return std::make_unique<TkvPDGoTo3DViewAction>();
    default: return nullptr;
  }
}

TkvPDActionType TkvPDAction::GetActionType() {
  // A kind already set by a constructor or by SetActionType is returned without a look at /S.
  // While it is still actionNone, each call looks again.
  if (FActionType == actionNone)
    if (auto* D = Dict())
      if (TkvPDBaseObject* S = D->LookUp("S")) {
        if (!S->IsName()) throw ExBadAction();
        FActionType = TypeOfName(static_cast<TkvPDName*>(S)->GetValue());
      }
  return FActionType;
}

// The action keeps ownership of the result, so the pointer is good only until SetDestination
// replaces it or the action is destroyed. Without a /D the destination set by the caller or a
// constructor is returned.
TkvPDDestination* TkvPDAction::GetDestination() {
  auto* D = Dict();
  TkvPDBaseObject* V = D ? D->LookUp("D") : nullptr;
  if (!V) return FViewDestination.get();
  if (V->IsArray()) {
    if (!FViewDestination)
      FViewDestination = std::make_unique<TkvPDDestination>(FParentDoc, FTree, this, nullptr);
    // For GoToR and GoToE the target page lies in another file, so the array starts with a page
    // number instead of a reference to a page object.
    FViewDestination->ReadArray(static_cast<TkvPDArray*>(V), PageIsNumber());
  } else if (V->IsName()) {
    if (!FViewDestination)
      FViewDestination = std::make_unique<TkvPDDestination>(FParentDoc, FTree, this, nullptr);
    const auto Opt = kvFitOption(static_cast<TkvPDName*>(V)->GetValue());
    if (Opt != TkvPageDisplayOptions::None) FViewDestination->SetDisplayOptions(Opt);
    FViewDestination->SetPage(nullptr);
    FViewDestination->SetRectValues(0, 0, 0, 0);
  }
  return FViewDestination.get();
}

const std::vector<std::unique_ptr<TkvPDAction>>& TkvPDAction::GetNextActions() {
  // The list is built once; a later change to /Next in the dictionary does not show up in it.
  if (FNextRead) return FNextActions;
  FNextRead = true;
  // Walk the chain breadth-first with a visited set of dictionaries, so that
  // a /Next loop in a damaged file ends.
  std::unordered_set<const TkvPDBaseObject*> Seen{FBaseObject};
  auto* D = Dict();
  TkvPDBaseObject* N = D ? D->LookUp("Next") : nullptr;
  auto Take = [&](TkvPDBaseObject* Obj) {
    // The insert both tests and records: a dictionary met a second time is skipped, and so is this
    // action's own, which is in the set from the start.
    if (!Obj || !Obj->IsDict() || !Seen.insert(Obj).second) return;
    // The set counts this action too, so at most 63 following actions are kept: the 64th brings
    // the size to 65 and is left out. Dictionaries for which MakeAction returns nullptr use up
    // places as well.
    if (Seen.size() > kMaxNextDepth) return;
    if (auto A = MakeAction(FParentDoc, FTree, this, Obj)) FNextActions.push_back(std::move(A));
  };
  if (N && N->IsArray()) {
    auto* A = static_cast<TkvPDArray*>(N);
    // Only the elements themselves are taken here; a /Next inside one of them is left to that
    // action's own GetNextActions.
    for (int32_t I = 0; I < A->GetLength(); ++I) Take(A->Get(I));
  } else {
    // Follow single /Next dictionaries iteratively, flattening the chain.
    while (N && N->IsDict() && !Seen.count(N) && Seen.size() <= kMaxNextDepth) {
      Take(N);
      N = static_cast<TkvPDDictionary*>(N)->LookUp("Next");
    }
  }
  return FNextActions;
}

TkvPDGoToAction::TkvPDGoToAction(std::unique_ptr<TkvPDDestination> ADestination) {
  FActionType = actionGoTo;
  // A null argument is replaced by an empty destination, so GetDestination has an object to return
  // for an action built without a dictionary.
  FViewDestination = ADestination ? std::move(ADestination) : std::make_unique<TkvPDDestination>();
}

TkvPDGoToRemoteAction::TkvPDGoToRemoteAction(std::unique_ptr<TkvPDDestination> ADestination) {
  FActionType = actionGoToR;
  FViewDestination = ADestination ? std::move(ADestination) : std::make_unique<TkvPDDestination>();
  FFileSpec = std::make_unique<TkvPDFileSpec>();
}

std::string TkvPDFileAction::GetFileName() {
  if (auto* D = Dict()) {
    TkvPDBaseObject* F = D->LookUp("F");
    // The file spec is rebuilt from /F on each call, so a changed entry is noticed. An /F that is
    // missing or of another type leaves the earlier spec in use.
    if (F && (F->IsString() || F->IsDict())) FFileSpec = std::make_unique<TkvPDFileSpec>(F);
  }
  return FFileSpec ? FFileSpec->GetFileName() : std::string();
}

void TkvPDFileAction::SetFileName(const std::string& Value) {
  if (auto* D = Dict()) {
    TkvPDBaseObject* F = D->LookUp("F");
    if (!F) {
      D->Add("F", std::make_unique<TkvPDString>(Value, false));
      // Add has taken over the new string, so the stored entry is looked up again to get a pointer
      // for the file spec.
      F = D->LookUp("F");
    }
    if (F->IsString() || F->IsDict()) FFileSpec = std::make_unique<TkvPDFileSpec>(F);
  }
  // Without a dictionary there is no /F to build on, and a free-standing spec holds the name.
  if (!FFileSpec) FFileSpec = std::make_unique<TkvPDFileSpec>();
  FFileSpec->SetFileName(Value);
}

bool TkvPDFileAction::GetOpenInNewWindow() {
  if (auto* D = Dict()) {
    TkvPDBaseObject* V = D->LookUp("NewWindow");
    // A missing or non-boolean entry leaves the remembered value, which starts as false.
    if (V && V->IsBoolean()) FOpenInNewWindow = static_cast<TkvPDBoolean*>(V)->GetValue();
  }
  return FOpenInNewWindow;
}

void TkvPDFileAction::SetOpenInNewWindow(bool Value) {
  if (auto* D = Dict()) kvSetEntry(D, "NewWindow", std::make_unique<TkvPDBoolean>(Value));
  FOpenInNewWindow = Value;
}

// Reads one string from the /Win dictionary. Cache is both fallback and result: it is overwritten
// only when the key is found, so a value set on an action without a dictionary survives.
std::string TkvPDLaunchAction::WinString(const char* Key, std::string& Cache) {
  if (auto* D = Dict()) {
    TkvPDBaseObject* W = D->LookUp("Win");
    bool Found = false;
    std::string S =
        W && W->IsDict() ? kvStringEntry(static_cast<TkvPDDictionary*>(W), Key, &Found) : "";
    if (Found) Cache = S;
  }
  return Cache;
}

void TkvPDLaunchAction::SetWinString(const char* Key, const std::string& Value) {
  auto* D = Dict();
  // Without a dictionary nothing is written here; the public setters keep the value in their own
  // members.
  if (!D) return;
  TkvPDBaseObject* W = D->LookUp("Win");
  if (!W || !W->IsDict()) {
    kvSetEntry(D, "Win", std::make_unique<TkvPDDictionary>(D->GetParentDoc()));
    // The new dictionary was moved into D, so W has to be fetched again before a key can be set in
    // it.
    W = D->LookUp("Win");
  }
  kvSetEntry(static_cast<TkvPDDictionary*>(W), Key, std::make_unique<TkvPDString>(Value, false));
}

std::string TkvPDLaunchAction::GetApplicationParameter() {
  return WinString("P", FApplicationParameter);
}
void TkvPDLaunchAction::SetApplicationParameter(const std::string& Value) {
  SetWinString("P", Value);
  FApplicationParameter = Value;
}
std::string TkvPDLaunchAction::GetDefaultDirectory() { return WinString("D", FDefaultDirectory); }
void TkvPDLaunchAction::SetDefaultDirectory(const std::string& Value) {
  SetWinString("D", Value);
  FDefaultDirectory = Value;
}

TkvLaunchActionType TkvPDLaunchAction::GetLaunchActionType() {
  // A fresh local cache makes a missing /O come back empty. Anything but the exact strings "open"
  // and "print" then leaves the remembered type, ltOpen at the start.
  std::string Cache;
  const std::string O = WinString("O", Cache);
  if (O == "open") FLaunchActionType = ltOpen;
  else if (O == "print") FLaunchActionType = ltPrint;
  return FLaunchActionType;
}

void TkvPDLaunchAction::SetLaunchActionType(TkvLaunchActionType Value) {
  SetWinString("O", Value == ltPrint ? "print" : "open");
  FLaunchActionType = Value;
}

TkvTargetType TkvPDGoToEmbeddedAction::GetTargetType() {
  if (auto* D = Dict()) {
    TkvPDBaseObject* T = D->LookUp("T");
    // Only the outermost /T is examined. /R decides with C for child and P for parent; any other
    // value keeps the remembered type, ttParent at the start.
    TkvPDBaseObject* R = T && T->IsDict() ? static_cast<TkvPDDictionary*>(T)->LookUp("R") : nullptr;
    if (R && R->IsName("C")) FTargetType = ttChild;
    else if (R && R->IsName("P")) FTargetType = ttParent;
  }
  return FTargetType;
}

void TkvPDGoToEmbeddedAction::SetTargetType(TkvTargetType Value) {
  if (auto* D = Dict()) {
    TkvPDBaseObject* T = D->LookUp("T");
    // An existing /T dictionary is reused so that its other entries stay; one is created only when
    // /T is missing or not a dictionary.
    if (!T || !T->IsDict()) {
      kvSetEntry(D, "T", std::make_unique<TkvPDDictionary>(D->GetParentDoc()));
      T = D->LookUp("T");
    }
    kvSetEntry(static_cast<TkvPDDictionary*>(T), "R",
               std::make_unique<TkvPDName>(Value == ttChild ? "C" : "P"));
  }
  FTargetType = Value;
}

std::string TkvPDURIAction::GetURI() {
  if (auto* D = Dict()) {
    bool Found = false;
    std::string S = kvStringEntry(D, "URI", &Found);
    // Found decides, not the text, so an empty /URI that is present still replaces the remembered
    // value.
    if (Found) FURI = S;
  }
  return FURI;
}
void TkvPDURIAction::SetURI(const std::string& Value) {
  if (auto* D = Dict()) kvSetEntry(D, "URI", std::make_unique<TkvPDString>(Value, false));
  FURI = Value;
}
bool TkvPDURIAction::GetTrackMousePointer() {
  if (auto* D = Dict()) {
    TkvPDBaseObject* V = D->LookUp("IsMap");
    if (V && V->IsBoolean()) FTrackMousePointer = static_cast<TkvPDBoolean*>(V)->GetValue();
  }
  return FTrackMousePointer;
}
void TkvPDURIAction::SetTrackMousePointer(bool Value) {
  if (auto* D = Dict()) kvSetEntry(D, "IsMap", std::make_unique<TkvPDBoolean>(Value));
  FTrackMousePointer = Value;
}

std::string TkvPDJavaScriptAction::GetJavaScript() {
  if (auto* D = Dict()) {
    bool Found = false;
    std::string S = kvStringEntry(D, "JS", &Found);
    if (Found) {
      FJavaScript = S;
    } else if (TkvPDBaseObject* V = D->LookUp("JS"); V && V->IsStream()) {
      FJavaScript = static_cast<TkvPDStream*>(V)->ReadAll();
    }
  }
  return FJavaScript;
}
void TkvPDJavaScriptAction::SetJavaScript(const std::string& Value) {
  if (auto* D = Dict()) kvSetEntry(D, "JS", std::make_unique<TkvPDString>(Value, false));
  FJavaScript = Value;
}

std::string TkvPDSubmitFormAction::GetURL() {
  if (auto* D = Dict()) {
    // Unlike GetFileName, this builds the spec once and keeps it; later calls only ask it for the
    // name again.
    if (!FOwnFileSpec)
      if (TkvPDBaseObject* F = D->LookUp("F")) FOwnFileSpec = std::make_unique<TkvPDFileSpec>(F);
    if (FOwnFileSpec) FURL = FOwnFileSpec->GetFileName();
  }
  return FURL;
}
void TkvPDSubmitFormAction::SetURL(const std::string& Value) {
  if (auto* D = Dict()) {
    // The entry has to exist before the next line, because the file spec is built on what LookUp
    // returns for /F.
    if (!D->LookUp("F")) D->Add("F", std::make_unique<TkvPDString>(Value, false));
    if (!FOwnFileSpec) FOwnFileSpec = std::make_unique<TkvPDFileSpec>(D->LookUp("F"));
    FOwnFileSpec->SetFileName(Value);
  }
  FURL = Value;
}

double kvPageHeight(TkvPDPage* Page) {
  if (!Page) return 792.0;
  TkvPDBaseObject* MB = Page->GetAttribute("MediaBox");
  if (!MB || !MB->IsArray()) return 792.0;
  auto* A = static_cast<TkvPDArray*>(MB);
  // Elements 1 and 3 are the y values of two opposite corners, which may come in either order,
  // hence the absolute value: [0 842 595 0] gives |0 - 842| = 842.
  return std::fabs(kvNumberOf(A->Get(3)) - kvNumberOf(A->Get(1)));
}

uint32_t kvMakeActionDictionary(TkvPDAction& AAction, TkvPDDocIntf* Doc, TkvPDObjectStore* Store,
                                bool ConvertToPDF) {
  if (!Store) return 0;
  const uint32_t N = Store->NewObjectNumber();
  auto D = std::make_unique<TkvPDDictionary>(N, 0, Doc);
  D->Add("Type", std::make_unique<TkvPDName>("Action"));
  // The casts in the switch trust this value, so it must agree with the object's real class. An
  // action given another kind through SetActionType must not be passed in.
  const TkvPDActionType Type = AAction.GetActionType();
  if (Type != actionNone) D->Add("S", std::make_unique<TkvPDName>(kvActionName(Type)));
  auto Str = [](const std::string& S) { return std::make_unique<TkvPDString>(S, false); };
  switch (Type) {
    case actionGoTo:
      if (TkvPDDestination* Dest = AAction.GetDestination()) {
        // A destination without a page is written with object number 0. The height is passed only
        // for a conversion, and 0.0 otherwise.
        TkvPDPage* P = Dest->GetPage();
        D->Add("D", kvMakeDestArray(*Dest, P ? P->GetDict()->GetObjNumber() : 0,
                                    ConvertToPDF ? kvPageHeight(P) : 0.0, true, -1, Doc));
      }
      break;
    case actionGoToR: {
      auto& R = static_cast<TkvPDGoToRemoteAction&>(AAction);
      TkvPDDestination Empty;
      TkvPDDestination* Dest = R.GetDestination();
      // The page belongs to another file and has no object number here, so PageNum is passed in
      // its place. The height is 0.0 whatever ConvertToPDF says, so these coordinates go out as
      // they are.
      D->Add("D", kvMakeDestArray(Dest ? *Dest : Empty, 0, 0.0, true, R.PageNum));
      D->Add("F", Str(R.GetFileName()));
      D->Add("NewWindow", std::make_unique<TkvPDBoolean>(R.GetOpenInNewWindow()));
      break;
    }
    case actionLaunch: {
      auto& L = static_cast<TkvPDLaunchAction&>(AAction);
      D->Add("NewWindow", std::make_unique<TkvPDBoolean>(L.GetOpenInNewWindow()));
      auto Win = std::make_unique<TkvPDDictionary>(Doc);
      Win->Add("F", Str(L.GetApplicationToLaunch()));
      // /P and /D are left out when empty, while /F and /O are written in each case.
      if (!L.GetApplicationParameter().empty()) Win->Add("P", Str(L.GetApplicationParameter()));
      if (!L.GetDefaultDirectory().empty()) Win->Add("D", Str(L.GetDefaultDirectory()));
      // The operation is "open" or "print", in lower case as readers expect.
      Win->Add("O", Str(L.GetLaunchActionType() == ltPrint ? "print" : "open"));
      D->Add("Win", std::move(Win));
      break;
    }
    case actionURI: {
      auto& U = static_cast<TkvPDURIAction&>(AAction);
      D->Add("URI", Str(U.GetURI()));
      D->Add("IsMap", std::make_unique<TkvPDBoolean>(U.GetTrackMousePointer()));
      break;
    }
    case actionJavaScript:
      D->Add("JS", Str(static_cast<TkvPDJavaScriptAction&>(AAction).GetJavaScript()));
      break;
    case actionSubmitForm: {
      auto& S = static_cast<TkvPDSubmitFormAction&>(AAction);
      // A URL target is written as a file specification dictionary whose /FS is the name URL, with
      // the address in its /F.
      auto FS = std::make_unique<TkvPDDictionary>(Doc);
      FS->Add("FS", std::make_unique<TkvPDName>("URL"));
      FS->Add("F", Str(S.GetURL()));
      D->Add("F", std::move(FS));
      // ExportFormat (bit 3) for HTML, XFDF (bit 6) for XML, none for FDF.
      const int32_t Flags = S.GetFormat() == fsfHTML ? 4 : S.GetFormat() == fsfXML ? 32 : 0;
      // Bit positions count from 1, so bit 3 is 1 << 2 = 4 and bit 6 is 1 << 5 = 32.
      D->Add("Flags", std::make_unique<TkvPDInteger>(Flags));
      break;
    }
    default: break;
  }
  D->SetIsChanged(true);
  // The store takes ownership and D is empty afterwards, so all entries and the changed mark have
  // to be set before this. The caller refers to the action by the number N.
  Store->AddToCollection(std::move(D));
  return N;
}

}  // namespace vellumo

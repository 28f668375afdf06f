// Actions: what a viewer does when a bookmark, link, page, field or the
// document triggers it. TkvPDAction is the base with the factory that picks
// the kind from /S; the kinds read and write their own keys. Actions made
// without a dictionary are filled by the caller and written by
// kvMakeActionDictionary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDDestination.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/objects/PDElement.h"

namespace vellumo {

class TkvPDObjectStore;

enum TkvPDActionType : uint8_t {
  actionNone,
  actionGoTo,
  actionGoToR,
  actionGoToE,
  actionLaunch,
  actionThread,
  actionURI,
  actionSound,
  actionMovie,
  actionHide,
  actionNamed,
  actionSubmitForm,
  actionResetForm,
  actionImportData,
  actionJavaScript,
  actionSetOCGState,
  actionRendition,
  actionTrans,
  actionGoTo3DView
};

// The /S name of a kind ("" for actionNone).
const char* kvActionName(TkvPDActionType Type);

enum TkvLaunchActionType : uint8_t { ltOpen, ltPrint };
enum TkvTargetType : uint8_t { ttParent, ttChild };
enum TkvFormSubmitFormat : uint8_t { fsfHTML, fsfFDF, fsfXML };

class TkvPDAction : public TkvPDElement {
 public:
  TkvPDAction() = default;
  TkvPDAction(TkvPDDocIntf* AParentDoc, TkvPDPageTree* ATree, TkvPDElement* AParentElement,
              TkvPDBaseObject* ABaseObject)
      : TkvPDElement(ABaseObject, AParentDoc, AParentElement), FTree(ATree) {}

  // The kind class for the dictionary's /S name (nullptr for an absent or
  // unknown /S, ImportData and SetOCGState, or no dictionary).
  static std::unique_ptr<TkvPDAction> MakeAction(TkvPDDocIntf* AParentDoc, TkvPDPageTree* ATree,
                                                 TkvPDElement* AParentElement,
                                                 TkvPDBaseObject* ABaseObject);

  // Read from /S once it is known; an /S that is not a name raises ExBadAction.
  TkvPDActionType GetActionType();
  void SetActionType(TkvPDActionType Value) { FActionType = Value; }
  // The destination of the go-to kinds (/D read on every call into the same
  // object); nullptr for the others or without one.
  TkvPDDestination* GetDestination();
  void SetDestination(std::unique_ptr<TkvPDDestination> Value) { FViewDestination = std::move(Value); }
  // The actions of the /Next entry (a dictionary or an array of them), in
  // order, made once. A chain that comes back to an action already seen
  // ends there.
  const std::vector<std::unique_ptr<TkvPDAction>>& GetNextActions();
  TkvPDDictionary* Dict() const;

 protected:
  bool PageIsNumber() const { return FActionType == actionGoToR || FActionType == actionGoToE; }
  TkvPDPageTree* FTree = nullptr;
  TkvPDActionType FActionType = actionNone;
  std::unique_ptr<TkvPDDestination> FViewDestination;
  std::unique_ptr<TkvPDFileSpec> FFileSpec;
  std::vector<std::unique_ptr<TkvPDAction>> FNextActions;
  bool FNextRead = false;
};

class TkvPDGoToAction : public TkvPDAction {
 public:
  TkvPDGoToAction(TkvPDDocIntf* D, TkvPDPageTree* T, TkvPDElement* P, TkvPDBaseObject* B)
      : TkvPDAction(D, T, P, B) { FActionType = actionGoTo; }
  // Takes over ADestination (nullptr: a new empty one).
  explicit TkvPDGoToAction(std::unique_ptr<TkvPDDestination> ADestination = nullptr);
};

// Remote go-to, launch and embedded go-to share the file and window keys.
class TkvPDFileAction : public TkvPDAction {
 public:
  using TkvPDAction::TkvPDAction;
  // /F as a string or a file dictionary (/Type /Filespec).
  std::string GetFileName();
  void SetFileName(const std::string& Value);
  bool GetOpenInNewWindow();
  void SetOpenInNewWindow(bool Value);

 protected:
  bool FOpenInNewWindow = false;
};

class TkvPDGoToRemoteAction : public TkvPDFileAction {
 public:
  TkvPDGoToRemoteAction(TkvPDDocIntf* D, TkvPDPageTree* T, TkvPDElement* P, TkvPDBaseObject* B)
      : TkvPDFileAction(D, T, P, B) { FActionType = actionGoToR; }
  explicit TkvPDGoToRemoteAction(std::unique_ptr<TkvPDDestination> ADestination = nullptr);
  // The page number in the other file (0-based as PDF writes it).
  int32_t PageNum = 0;
};

class TkvPDLaunchAction : public TkvPDFileAction {
 public:
  TkvPDLaunchAction(TkvPDDocIntf* D, TkvPDPageTree* T, TkvPDElement* P, TkvPDBaseObject* B)
      : TkvPDFileAction(D, T, P, B) { FActionType = actionLaunch; }
  TkvPDLaunchAction() { FActionType = actionLaunch; }
  std::string GetApplicationToLaunch() { return GetFileName(); }
  void SetApplicationToLaunch(const std::string& Value) { SetFileName(Value); }
  std::string GetApplicationParameter();
  void SetApplicationParameter(const std::string& Value);
  std::string GetDefaultDirectory();
  void SetDefaultDirectory(const std::string& Value);
  TkvLaunchActionType GetLaunchActionType();
  void SetLaunchActionType(TkvLaunchActionType Value);

 private:
  std::string WinString(const char* Key, std::string& Cache);
  void SetWinString(const char* Key, const std::string& Value);
  std::string FApplicationParameter, FDefaultDirectory;
  TkvLaunchActionType FLaunchActionType = ltOpen;
};

class TkvPDGoToEmbeddedAction : public TkvPDFileAction {
 public:
  TkvPDGoToEmbeddedAction(TkvPDDocIntf* D, TkvPDPageTree* T, TkvPDElement* P, TkvPDBaseObject* B)
      : TkvPDFileAction(D, T, P, B) { FActionType = actionGoToE; }
  TkvTargetType GetTargetType();
  void SetTargetType(TkvTargetType Value);

 private:
  TkvTargetType FTargetType = ttParent;
};

class TkvPDURIAction : public TkvPDAction {
 public:
  TkvPDURIAction(TkvPDDocIntf* D, TkvPDPageTree* T, TkvPDElement* P, TkvPDBaseObject* B)
      : TkvPDAction(D, T, P, B) { FActionType = actionURI; }
  explicit TkvPDURIAction(std::string AURI = {}) : FURI(std::move(AURI)) { FActionType = actionURI; }
  std::string GetURI();
  void SetURI(const std::string& Value);
  bool GetTrackMousePointer();
  void SetTrackMousePointer(bool Value);

 private:
  std::string FURI;
  bool FTrackMousePointer = false;
};

class TkvPDJavaScriptAction : public TkvPDAction {
 public:
  TkvPDJavaScriptAction(TkvPDDocIntf* D, TkvPDPageTree* T, TkvPDElement* P, TkvPDBaseObject* B)
      : TkvPDAction(D, T, P, B) { FActionType = actionJavaScript; }
  TkvPDJavaScriptAction() { FActionType = actionJavaScript; }
  // /JS as a string, or the text of a /JS stream.
  std::string GetJavaScript();
  void SetJavaScript(const std::string& Value);

 private:
  std::string FJavaScript;
};

class TkvPDResetFormAction : public TkvPDAction {
 public:
  TkvPDResetFormAction(TkvPDDocIntf* D, TkvPDPageTree* T, TkvPDElement* P, TkvPDBaseObject* B)
      : TkvPDAction(D, T, P, B) { FActionType = actionResetForm; }
  TkvPDResetFormAction() = default;
};

class TkvPDSubmitFormAction : public TkvPDAction {
 public:
  TkvPDSubmitFormAction(TkvPDDocIntf* D, TkvPDPageTree* T, TkvPDElement* P, TkvPDBaseObject* B)
      : TkvPDAction(D, T, P, B) { FActionType = actionSubmitForm; }
  TkvPDSubmitFormAction() { FActionType = actionSubmitForm; }
  std::string GetURL();
  void SetURL(const std::string& Value);
  // Kept in memory; the writer turns it into /Flags.
  TkvFormSubmitFormat GetFormat() const { return FFormat; }
  void SetFormat(TkvFormSubmitFormat Value) { FFormat = Value; }

 private:
  std::string FURL;
  TkvFormSubmitFormat FFormat = fsfFDF;
  std::unique_ptr<TkvPDFileSpec> FOwnFileSpec;
};

// Kinds the factory recognises that hold nothing of their own.
class TkvPDHolderAction : public TkvPDAction {
 public:
  TkvPDHolderAction() = default;
};
class TkvPDNamedAction : public TkvPDHolderAction {};
class TkvPDHideAction : public TkvPDHolderAction {};
class TkvPDThreadAction : public TkvPDHolderAction {};
class TkvPDSoundAction : public TkvPDHolderAction {};
class TkvPDMovieAction : public TkvPDHolderAction {};
class TkvPDRenditionAction : public TkvPDHolderAction {};
class TkvPDTransitionAction : public TkvPDHolderAction {};
class TkvPDGoTo3DViewAction : public TkvPDHolderAction {};

// Writes AAction as a new indirect action dictionary of the store's
// document and returns its object number (0 without a store). Destinations
// of GoTo actions are written with the page's object number; with
// ConvertToPDF their rectangle is taken as top-down page coordinates and
// turned into PDF ones on a local copy (FitR as Left Bottom Right Top).
uint32_t kvMakeActionDictionary(TkvPDAction& AAction, TkvPDDocIntf* Doc, TkvPDObjectStore* Store,
                                bool ConvertToPDF);
// The height of a page from its MediaBox (own or inherited), 792 without one.
double kvPageHeight(TkvPDPage* Page);

}  // namespace vellumo

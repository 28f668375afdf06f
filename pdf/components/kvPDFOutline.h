// The outline (bookmark) tree of the document component: nodes over the
// kit's bookmarks with page numbers instead of page objects, destinations,
// attributes (font styles and colour) and the search by title.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace vellumo {

class TkvPDAction;
class TkvPDBookmark;
class TkvPDDocument;
class TkvPDDestination;

enum TkvPDFDestinationType : uint8_t {
  dtXYZ,
  dtFit,
  dtFitH,
  dtFitV,
  dtFitR,
  dtFitB,
  dtFitBH,
  dtFitBV
};
enum TkvBookmarkTraversalType : uint8_t { bttDepthFirst };
enum TkvBookmarkTraversalDepth : uint8_t { btdSiblingsOnly, btdChildrenOnly, btdFullSubTree };

class TkvBookmarkAttribute {
 public:
  TkvBookmarkAttribute() = default;
  // AOutlineColor: blue-green-red colour number.
  TkvBookmarkAttribute(TFontStyles AFontStyles, uint32_t AOutlineColor)
      : FontStyles(AFontStyles), OutlineColor(AOutlineColor) {}
  TFontStyles FontStyles = 0;
  uint32_t OutlineColor = 0;
};

// A destination by page number (1-based). Top and Bottom count from the page's top (points),
// both in destinations given to the outline and in those it gives back; the file holds them
// from the page's bottom, and the outline turns them on the way in and out.
class TkvPDFDestination {
 public:
  TkvPDFDestination() = default;
  TkvPDFDestination(int32_t APageNo, TkvPDFDestinationType AType)
      : PageNo(APageNo), DestinationType(AType) {}
  int32_t PageNo = 1;
  TkvPDFDestinationType DestinationType = dtFit;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Actions of outline nodes, links, fields, pages and the document. An action made
// by a caller owns its low-level action; a view (MakeView) shows one that a field,
// an annotation or a page keeps, and never frees it.
class TkvPDFAction {
 public:
  virtual ~TkvPDFAction();
  TkvPDAction* GetAction() const { return FAction ? FAction.get() : FView; }
  bool IsCompositeAction() const { return FisComposite; }
  // A plain view of AView (which may be nullptr).
  static std::unique_ptr<TkvPDFAction> MakeView(TkvPDAction* AView);
  // Makes the wrapper a view of AView (dropping an action it owned).
  void Wrap(TkvPDAction* AView);
  // Hands the owned low-level action over to a new owner; the wrapper keeps viewing it.
  std::unique_ptr<TkvPDAction> ReleaseAction();

 protected:
  explicit TkvPDFAction(std::unique_ptr<TkvPDAction> A);
  std::unique_ptr<TkvPDAction> FAction;
  TkvPDAction* FView = nullptr;
  bool FisComposite = false;
};

class TkvPDFURIAction : public TkvPDFAction {
 public:
  explicit TkvPDFURIAction(const std::string& AURI = {});
  std::string GetURI() const;
  void SetURI(const std::string& V);
};

class TkvPDFGoToAction : public TkvPDFAction {
 public:
  TkvPDFGoToAction();
  TkvPDFGoToAction(int32_t APageNo, TkvPDFDestinationType AType);
  virtual int32_t GetPageNo() const { return FPageNo; }
  virtual void SetPageNo(int32_t V) { FPageNo = V; }
  TkvPDFDestinationType DestinationType = dtXYZ;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;

 protected:
  explicit TkvPDFGoToAction(std::unique_ptr<TkvPDAction> A) : TkvPDFAction(std::move(A)) {}
  int32_t FPageNo = 0;
};

// A go-to into another file: the page number is kept 0-based, as the file
// writes it; PageNo reads and writes it 1-based.
class TkvPDFGoToRAction : public TkvPDFGoToAction {
 public:
  TkvPDFGoToRAction();
  int32_t GetPageNo() const override;
  void SetPageNo(int32_t V) override;
  std::string GetFileName() const;
  void SetFileName(const std::string& V);
  bool GetOpenInNewWindow() const;
  void SetOpenInNewWindow(bool V);
};

enum TkvLaunchActionKind : uint8_t { atOpen, atPrint };

class TkvPDFLaunchAction : public TkvPDFAction {
 public:
  TkvPDFLaunchAction();
  std::string GetApplicationToLaunch() const;
  void SetApplicationToLaunch(const std::string& V);
  std::string GetParameterToApplication() const;
  void SetParameterToApplication(const std::string& V);
  bool GetOpenInNewWindow() const;
  void SetOpenInNewWindow(bool V);
  TkvLaunchActionKind GetLaunchActionType() const;
  void SetLaunchActionType(TkvLaunchActionKind V);
};

class TkvPDFJavaScriptAction : public TkvPDFAction {
 public:
  TkvPDFJavaScriptAction();
  std::string GetJavaScript() const;
  void SetJavaScript(const std::string& V);
};

class TkvPDFOutline {
 public:
  // ABookmark: not owned (the document's catalog owns it).
  TkvPDFOutline(TkvPDDocument* ADoc, TkvPDBookmark* ABookmark, TkvPDFOutline* AParent);
  ~TkvPDFOutline();
  TkvPDFOutline(const TkvPDFOutline&) = delete;
  TkvPDFOutline& operator=(const TkvPDFOutline&) = delete;

  TkvPDFOutline* GetParent() const { return FParent; }
  TkvPDFOutline* GetChild();
  TkvPDFOutline* GetLastChild();
  TkvPDFOutline* GetNext();
  TkvPDFOutline* GetPrev();
  std::u16string GetTitle() const;
  int32_t GetBookmarkIndex() const;
  int32_t GetLevel() const;
  // The page number of the node's destination (or of its go-to action); 0 when none.
  int32_t GetPageNo() const;
  // The node's destination: its own, else that of its go-to action; page number, display
  // type and rectangle (points, Top and Bottom from the page's top; a /XYZ destination's
  // zoom in Right). An entry without a fit
  // name reads as dtFit for a destination and dtXYZ for an action. Empty when the node has
  // neither, or its page is not a page of the document.
  std::optional<TkvPDFDestination> GetDestination() const;

  // A new last child; nullptr when nothing can be added.
  TkvPDFOutline* AddChild(const std::u16string& Title, const TkvPDFDestination& Destination,
                          const TkvBookmarkAttribute& Attribute);
  // A new last child that runs an action (a go-to action's page is a page
  // of this document).
  TkvPDFOutline* AddChild(const std::u16string& Title, TkvPDFAction& Action,
                          const TkvBookmarkAttribute& Attribute);
  // A new sibling after (AddNext) or before (AddPrev) this node; nullptr for the root
  // or when nothing can be added. With an action, a go-to action's page is a page of
  // this document.
  TkvPDFOutline* AddNext(const std::u16string& Title, const TkvPDFDestination& Destination,
                         const TkvBookmarkAttribute& Attribute);
  TkvPDFOutline* AddNext(const std::u16string& Title, TkvPDFAction& Action,
                         const TkvBookmarkAttribute& Attribute);
  TkvPDFOutline* AddPrev(const std::u16string& Title, const TkvPDFDestination& Destination,
                         const TkvBookmarkAttribute& Attribute);
  TkvPDFOutline* AddPrev(const std::u16string& Title, TkvPDFAction& Action,
                         const TkvBookmarkAttribute& Attribute);
  // Sets title, attribute and destination or action of this node (or of its next or
  // previous sibling, when there is one). A destination replaces the node's action and an
  // action its destination; a destination or go-to action whose page the document does
  // not have leaves the node's target as it was. The caller keeps the action: the node's
  // file entry is written from it.
  void Modify(const std::u16string& Title, const TkvPDFDestination& Destination,
              const TkvBookmarkAttribute& Attribute);
  void Modify(const std::u16string& Title, TkvPDFAction& Action,
              const TkvBookmarkAttribute& Attribute);
  void ModifyNext(const std::u16string& Title, const TkvPDFDestination& Destination,
                  const TkvBookmarkAttribute& Attribute);
  void ModifyNext(const std::u16string& Title, TkvPDFAction& Action,
                  const TkvBookmarkAttribute& Attribute);
  void ModifyPrev(const std::u16string& Title, const TkvPDFDestination& Destination,
                  const TkvBookmarkAttribute& Attribute);
  void ModifyPrev(const std::u16string& Title, TkvPDFAction& Action,
                  const TkvBookmarkAttribute& Attribute);
  // The node's action, wrapped by its kind (go-to, remote go-to, launch, URI, JavaScript)
  // over the action the document keeps, made on first read and kept by the node until the
  // node is modified; nullptr without an action or for another kind. A go-to action reads
  // its page and rectangle as GetDestination gives them (Top from the page's top).
  TkvPDFAction* GetAction();
  // Unlink the first child, or the next or previous sibling, with its subtree; its node
  // (and the nodes below it) are freed. False when there is none.
  bool DeleteChild();
  bool DeleteNext();
  bool DeletePrev();
  // Search by title (case counts), starting at this node.
  TkvPDFOutline* GetByTitle(const std::u16string& ATitle, TkvBookmarkTraversalType AType,
                            TkvBookmarkTraversalDepth AMaxDepth);
  TkvPDBookmark* GetBookmark() const { return FBookmark; }

 private:
  void LoadChildren();
  TkvPDFOutline* Adopt(TkvPDBookmark* B, const TkvBookmarkAttribute& Attr);
  // A node for B in the parent's list at Index.
  TkvPDFOutline* AdoptSibling(TkvPDBookmark* B, const TkvBookmarkAttribute& Attr, size_t Index);
  int32_t IndexInParent() const;
  // Applies title, attribute flags and colour; false without a bookmark or document.
  bool ModifyLook(const std::u16string& Title, const TkvBookmarkAttribute& Attribute);

  TkvPDDocument* FDoc;
  TkvPDBookmark* FBookmark;
  TkvPDFOutline* FParent;
  bool FLoaded = false;
  std::vector<std::unique_ptr<TkvPDFOutline>> FChildren;
  std::unique_ptr<TkvPDFAction> FAction;  // the wrapper GetAction made
};

// The kit destination for a page of ADoc (nullptr when the page does not exist).
std::unique_ptr<TkvPDDestination> kvMakePageDestination(TkvPDDocument& ADoc,
                                                        const TkvPDFDestination& Dest);
// Gives a go-to action (not a remote one) the kit destination of its page in ADoc;
// false when that page does not exist. Other actions are left as they are (true).
bool kvResolveGoToDestination(TkvPDDocument& ADoc, TkvPDFAction& Action);

}  // namespace vellumo

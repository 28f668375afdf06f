// TkvPDPage: one page dictionary of an open document: its boxes, rotation,
// display duration, resources, page actions, thumbnail and transition.
// Attributes a page does not hold itself come from the Pages nodes above it.
// Writers set a key: an entry already present is replaced, never repeated.
// The page tree makes, numbers and owns the page objects of a document; a
// page object made elsewhere over a dictionary works the same way, finding
// inherited attributes through the /Parent chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/document/PDResource.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"

namespace vellumo {

class TkvPDFormField;
class TkvPDInheritedProperty;
class TkvPDObjectStore;
class TkvPDPageTree;
class TkvPDAnnot;
class TkvPDExportDevice;
class TkvPDFileAttachmentAnnot;
struct TkvPDPageAnnots;

struct TkvPageSize {
  double Width = 0;
  double Height = 0;
};

enum TkvPageActionTrigger : uint8_t { atBeforePageOpen, atAfterPageClose };

enum TkvPDTransitionEffect : uint8_t {
  teNone,
  teSplitHorizontalInward,
  teSplitHorizontalOutward,
  teSplitVerticalInward,
  teSplitVerticalOutward,
  teBlindsHorizontal,
  teBlindsVertical,
  teBoxInward,
  teBoxOutward,
  teWipeLeftToRight,
  teWipeBottomToTop,
  teWipeRightToLeft,
  teWipeTopToBottom,
  teDissolve,
  teGlitterLeftToRight,
  teGlitterTopToBottom,
  teGlitterTopLeftToBottomRight
};

class TkvPDPage : public TkvPDElement {
 public:
  // ABaseObject: the page dictionary (not owned). AStore makes new objects
  // (thumbnails, action dictionaries, resources, content streams); ATree is
  // the page tree the page belongs to (its parent element; it finds pages for
  // actions). Both may be nullptr.
  TkvPDPage(TkvPDDocIntf* AParentDoc, TkvPDObjectStore* AStore, TkvPDPageTree* ATree,
            TkvPDBaseObject* ABaseObject);
  ~TkvPDPage() override;

  TkvPDDictionary* GetDict() const {
    return FBaseObject && FBaseObject->IsDict() ? static_cast<TkvPDDictionary*>(FBaseObject)
                                                : nullptr;
  }
  int32_t GetPageNum() const { return FPageNum; }
  void SetPageNum(int32_t Value) { FPageNum = Value; }
  TkvPDPageTree* GetTree() const { return FTree; }
  TkvPDObjectStore* GetStore() const { return FStore; }
  // The inherited attributes of the Pages node the page hangs from (owned by
  // the page tree); nullptr for a page made outside a tree.
  TkvPDInheritedProperty* GetInheritedProperty() const { return FInherited; }
  void SetInheritedProperty(TkvPDInheritedProperty* Value) { FInherited = Value; }

  // The page's own entry Key, else the nearest Pages node's that holds it
  // (resolved); nullptr when none does.
  TkvPDBaseObject* GetAttribute(const char* Key) const;

  // The page's box, else (MediaBox only) the nearest Pages node's; nullptr
  // when none. A box entry that is not an array raises ExBadPage.
  TkvPDRect* GetMediabox();
  TkvPDRect* GetCropbox();
  // Never nullptr: an empty rectangle when the page has none.
  TkvPDRect* GetBleedbox();
  TkvPDRect* GetTrimBox();
  bool GetIsInheritedMediaBox() const { return FIsInheritedMediaBox; }
  // CropBox, else MediaBox; 612 x 792 without either.
  TkvPageSize GetPageSize();
  double GetPageWidth() { return GetPageSize().Width; }
  double GetPageHeight() { return GetPageSize().Height; }
  // A distance from the top of the page in PDF units from the bottom.
  double FlipY(double Y);
  // Sets the page's own box (an inherited one is left to the other pages).
  void SetMediaBox(double ALeft, double ATop, double ARight, double ABottom);
  void SetCropBox(double ALeft, double ATop, double ARight, double ABottom);

  // /Rotate reduced into 0..359 (0 when absent or no integer); the page's
  // own value first, else the nearest Pages node's.
  int32_t GetRotate();
  // Stores the remainder of Value by 360 (sign kept).
  void SetRotate(int32_t Value);
  // /Dur in whole seconds (a real is accepted and rounded); 0 when absent;
  // another kind raises ExBadPage.
  int32_t GetDuration();
  void SetDuration(int32_t Value);

  // The page's resources (own, else inherited), or nullptr.
  TkvPDResource* GetResource();
  // Puts ResObject into the page's resources under ResName (a reference to
  // an indirect object, a copy of a direct one); makes a resource
  // dictionary when the page has none.
  void AddResource(TkvPDResourceType ResType, const std::string& ResName,
                   const TkvPDBaseObject* ResObject);

  // Raw 8-bit RGB samples as a /Thumb image of AImageWidth x AImageHeight.
  void AddThumbnail(const std::string& RGBSamples, int32_t AImageWidth, int32_t AImageHeight);
  void SetPageTransitionEffect(float Duration, TkvPDTransitionEffect TransitionEffect);

  // Drops the wrappers built over the dictionary (boxes, resources, page
  // action): the next read builds them afresh. Needed after the dictionary
  // was changed by other means, such as a page copy.
  void FreeResources();

  // Writes the page back for a flat page tree: every attribute it inherits
  // from a Pages node below the root becomes its own, and /Parent refers to
  // the tree's root.
  void Update() override;

  // Page actions in /AA (/O on open, /C on close).
  void AddAction(TkvPDAction& AAction, TkvPageActionTrigger ATriggerType);
  void RemoveAction(TkvPageActionTrigger ATriggerType);
  // The open action of /AA (then the close action), or nullptr.
  TkvPDAction* GetActions();

  // Annotations (pdf/page/annots/PDPageAnnots.cpp, docs/pdf-annotations.md).
  // The page's annotation objects in /Annots order, one per entry with a
  // distinct object number, made in one walk on the first call; nullptr
  // while the page has no /Annots. The kinds belong to the page; widgets are
  // the form layer's field objects.
  const std::vector<TkvPDAnnot*>* GetAnnots();
  // Writes a new annotation dictionary (with its appearance) for Annot,
  // which is only read, links it into /Annots and returns the page's object
  // for it; nullptr for a kind without a writer (pop-up, sound, widget ...).
  TkvPDAnnot* InsertAnnotation(TkvPDAnnot& Annot);
  // Takes an annotation off the page (its /Annots entry and the list item)
  // and hands its object to the caller (nullptr for a form field, which
  // stays the form layer's). An index outside the list raises; an object
  // not on the page changes nothing.
  std::unique_ptr<TkvPDAnnot> RemoveAnnot(int32_t AnnotIndex);
  std::unique_ptr<TkvPDAnnot> RemoveAnnot(TkvPDAnnot* AnnotObject);
  // Draw the normal appearances after the page content, placed in each
  // /Rect: every annotation with the print flag that is not hidden
  // (RenderAnnots), or only signature fields (RenderSign). PageRect and
  // Rotate are the page box and rotation the content was shown with.
  void RenderAnnots(TkvPDExportDevice* OutDev, double hDPI, double vDPI,
                    const TkvPDRect* PageRect, int32_t Rotate = 0);
  void RenderSign(TkvPDExportDevice* OutDev, double hDPI, double vDPI, const TkvPDRect* PageRect,
                  int32_t Rotate = 0);
  // The file-attachment annotations of the page, in /Annots order.
  int32_t GetAttachmentCount();
  TkvPDFileAttachmentAnnot* GetAttachment(int32_t Index);
  // Drops the annotation list (and the objects the page owns in it).
  void FreeAnnots();

  // Form fields (pdf/page/forms/PDPageForms.cpp, docs/pdf-forms.md).
  // Writes AFormField (only read; it stays the caller's) as a new field with
  // its widget and appearances on this page and into the AcroForm.
  void AddFormField(TkvPDFormField* AFormField);
  // The fields whose widgets the page shows, each once, in /Annots order.
  int32_t GetFormFieldCount();
  // 1-based; nullptr out of range or for an unknown name (names compare exactly).
  TkvPDFormField* GetFormField(int32_t Index);
  TkvPDFormField* GetFormField(const std::string& AFieldName);
  // Takes a field off the page and out of /Fields (by name also out of the
  // XFA data); nothing for an unknown field.
  void RemoveFormField(int32_t Index);
  void RemoveFormField(const std::string& AFieldName);
  // Rebuilds the appearances of the page's changed fields.
  void UpdateFormFieldChanges();

 private:
  TkvPDRect* ReadBox(const char* Key, std::unique_ptr<TkvPDRect>& Cache, bool Inherit);
  void SetBox(const char* Key, std::unique_ptr<TkvPDRect>& Cache, double L, double T, double R,
              double B);
  TkvPDBaseObject* Inherited(const char* Key) const;
  void DropFromAnnotList(TkvPDFormField* AField);

  TkvPDObjectStore* FStore;
  TkvPDPageTree* FTree;
  TkvPDInheritedProperty* FInherited = nullptr;
  int32_t FPageNum = 0;
  std::unique_ptr<TkvPDRect> FMediaBox, FCropBox, FBleedBox, FTrimBox;
  std::unique_ptr<TkvPDResource> FResource;
  std::unique_ptr<TkvPDAction> FAdditionalAction;
  bool FIsInheritedMediaBox = false;
  bool FIsInheritedCropBox = false;
  std::unique_ptr<TkvPDPageAnnots> FAnnotData;
};

}  // namespace vellumo

// The viewer's form-field widgets: for the fields of the pages that have a page surface,
// small Qt controls laid over the field's place (text fields, check boxes, list and combo
// boxes). What the user types or chooses is written back into the kit's field objects
// (pdf/page/forms), and so into the document, whose next save keeps it.
//
// The widgets stand on the kit's field classes (TkvPDFormTextField, TkvPDFormCheckBox,
// TkvPDFormRadioButton, TkvPDFormListBox, TkvPDFormComboBox, TkvPDFormPushButton)
// directly. A push button shows its captions (the rollover one while the pointer is over
// it, the down one while pressed) on the field's background and changes nothing.
// Window thread only; the document is read and written under the
// rendering thread's lock when one runs.
//
// With interactive annotations on, links and file attachments get widgets too (over the
// kit's TkvPDLinkAnnot and TkvPDFileAttachmentAnnot). A link goes to its page, or offers
// its address: only http, https and mailto addresses, and only after the user agreed.
// An attachment is written into a private folder of the viewer under its own sanitised
// name (never over a file) and opened only after the user agreed; it may also be saved
// where the user chooses.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pdf/components/viewer/core/kvViewerTypes.h"

class QWidget;

namespace vellumo {

class TkvPDFViewer;
class TkvPDFormField;
class TkvPDAnnot;

// One widget over one field or annotation.
struct TkvFormWidget {
  TkvPDFormField* Field = nullptr;  // the kit's field (owned by the document)
  TkvPDAnnot* Annot = nullptr;      // or the kit's annotation
  int32_t Item = -1;                // the button of a radio group
  TPageIndex Page = 0;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;  // page coordinates (96 per inch, 100 %)
  QPointer<QWidget> Control;
};

class TkvFormWidgets : public QObject {
 public:
  explicit TkvFormWidgets(TkvPDFViewer& Viewer);
  ~TkvFormWidgets() override;

  // Makes the widgets of the pages with a surface, drops those of the others, and
  // places every widget over its field.
  void Sync();
  void Clear();
  const std::map<TPageIndex, std::vector<std::unique_ptr<TkvFormWidget>>>& Widgets() const {
    return FWidgets;
  }
  // The widget over the field of that name (its full name), or null.
  QWidget* ControlOf(const std::string& FieldName) const;

  std::function<void(TkvPDFormField*)> OnValueChanged;
  std::function<void(TkvPDFormField*)> OnFocus;

  // What the annotation widgets ask of the window: whether to open an address or a file
  // (false: not opened), opening it, and where to save an attachment ("" cancels).
  std::function<bool(const std::string& What)> OnConfirmOpen;
  std::function<void(const std::string& UrlOrFile)> OnOpen;
  std::function<std::string(const std::string& Name)> OnChooseSaveFile;

  // A link clicked: goes to its page or offers its address.
  void FollowLink(TkvPDAnnot* Link);
  // An attachment: written into the private folder and offered for opening; the path
  // written ("" when nothing was written).
  std::string OpenAttachment(TkvPDAnnot* Attachment);
  bool SaveAttachment(TkvPDAnnot* Attachment);
  // Whether an address may be offered at all.
  static bool IsOpenableAddress(const std::string& Url);
  // The viewer's private folder for attachments (made on first use, removed with the viewer).
  const std::string& PrivateFolder();

 private:
  void MakePage(TPageIndex Page);
  QWidget* MakeControl(TkvFormWidget& W);
  void Written(TkvPDFormField* F);

  QWidget* MakeAnnotControl(TkvFormWidget& W);

  TkvPDFViewer& FViewer;
  std::map<TPageIndex, std::vector<std::unique_ptr<TkvFormWidget>>> FWidgets;
  std::string FPrivateFolder;
};

}  // namespace vellumo

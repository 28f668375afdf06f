// The viewer's form-field widgets: for the fields of the pages that have a page surface,
// small Qt controls laid over the field's place (text fields, check boxes, list and combo
// boxes). What the user types or chooses is written back into the kit's field objects
// (pdf/page/forms), and so into the document, whose next save keeps it.
//
// Each widget is made through the widget manager (kvWidgetManager.h) from the class
// registered for its field, annotation or page element; the viewer registers the classes
// below the first time it is used. The widgets read and write their field or annotation
// through the document component's wrappers (TkvPDFFormField and TkvPDFAnnotation
// kinds); the kit's objects behind them stay what the viewer's events report. A push
// button shows its captions (the rollover one while the pointer is over it, the down one
// while pressed) on the field's background and changes nothing. Window thread only; the
// document is read and written under the rendering thread's lock when one runs.
//
// With interactive annotations on, every shown annotation but pop-ups gets a widget too.
// A link goes to its page, or offers its address: only http, https and mailto
// addresses, and only after the user agreed. An attachment
// is written into a private folder of the viewer under its own sanitised name (never
// over a file) and opened only after the user agreed; it may also be saved where the
// user chooses. Free text and the other kinds draw their appearance (the page picture
// carries none), or without one their contents (free text) or a red box, and show their
// contents as the hint.
//
// With image copying on, the page's pictures get widgets that, in select mode on an
// unturned view, are selected by a click and copied or saved from their menu.
//
// Tab and Shift+Tab move the input focus through the text, list and combo box widgets in
// the page's field order, on to the next or previous page.
#pragma once

#include <QColor>
#include <QObject>
#include <Qt>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pdf/components/kvPDFAnnotations.h"
#include "pdf/components/kvPDFFormFields.h"
#include "pdf/components/viewer/core/kvViewerTypes.h"
#include "pdf/components/viewer/widget/kvWidgetManager.h"

class QWidget;

namespace vellumo {

class TkvPDFViewer;
class TkvPDFormField;
class TkvPDAnnot;
class TkvPDFImageElement;
class TkvPDFPageElementList;

// One widget over one field, annotation or page image.
struct TkvFormWidget {
  // The component's wrapper of the field (a radio group's for its buttons) or of the
  // annotation; the widget reads and writes through it.
  std::unique_ptr<TkvPDFFormField> FormField;
  std::unique_ptr<TkvPDFAnnotation> Annotation;
  TkvWidgetClass Class = nullptr;   // the registered class the widget was made with
  TkvPDFormField* Field = nullptr;  // the kit's field behind FormField (the document's)
  TkvPDAnnot* Annot = nullptr;      // or the kit's annotation behind Annotation
  TkvPDFImageElement* Image = nullptr;  // or an image of the page (owned by the widgets)
  int32_t Item = -1;                // the button of a radio group
  TPageIndex Page = 0;
  int32_t PageTurn = 0;  // the page's own /Rotate, 0 to 270
  double Left = 0, Top = 0, Right = 0, Bottom = 0;  // page coordinates (96 per inch, 100 %)
  QPointer<QWidget> Control;
  // Read from the field when the widget is made (under the document lock), so that laying
  // the control out again, finding it by name and restoring its colours need no document
  // access while the rendering thread works: the field's own name, a text field's font
  // and flags, a push button's face (invalid: none of its own).
  std::string Name;
  bool TextField = false, AutoFit = false, Multiline = false;
  // A list box or combo box: drawn in its field's font and colour, at a size of its own
  // kind (ApplyFieldFont).
  bool ListField = false, ComboField = false;
  TFont TextFont;
  QColor ButtonFace;
};

// The viewer's widget classes, registered with the process's widget manager by
// kvRegisterViewerWidgets: form fields (text, check box, push button, radio group, list
// box, combo box), annotations (generic, link, attachment, free text) and page images.
extern const TkvWidgetClassInfo TkvEdit, TkvCheckBox, TkvPushButton, TkvRadioGroup, TkvListBox,
    TkvComboBox;
extern const TkvWidgetClassInfo TkvGenericAnnotWidget, TkvLinkAnnotWidget,
    TkvAttachmentAnnotWidget, TkvFreeTextAnnotWidget;
extern const TkvWidgetClassInfo TkvImageElement;
// Registers them (once per process; the viewer calls it when it is made).
void kvRegisterViewerWidgets();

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
  // The pointer entered or left a field's widget, or pressed on it: the modifiers (only
  // Shift for entering and leaving), the page, the pointer's screen position, the field
  // (a radio button's group).
  std::function<void(Qt::KeyboardModifiers, TkvFormMouseActivity, TPageIndex, int32_t X,
                     int32_t Y, TkvPDFormField*)>
      OnMouseActivity;
  // The text colour of the field widgets (blue-green-red order) changed.
  void UpdateTextColor();

  // What the annotation widgets ask of the window: whether to open an address or a file
  // (false: not opened), opening it, and where to save an attachment ("" cancels).
  std::function<bool(const std::string& What)> OnConfirmOpen;
  std::function<void(const std::string& UrlOrFile)> OnOpen;
  std::function<std::string(const std::string& Name)> OnChooseSaveFile;

  // ---- input focus between fields. Tab stops are the text, list and combo box widgets
  // (not check boxes, radio or push buttons), in the page's field order. Each gives the
  // focus to a widget and scrolls it into view; false when no widget took it.
  // The first tab stop of the page; a page without one passes on to the next page.
  bool FocusFirst(TPageIndex Page);
  // The last tab stop of the page.
  bool FocusLast(TPageIndex Page);
  // The tab stop after W; after the last of the page the next page's first, and on the
  // last page the first of the same page again.
  bool FocusNext(const TkvFormWidget* W);
  // The tab stop before W; before the first of the page the last of the page before.
  bool FocusPrior(const TkvFormWidget* W);
  // The text field widget named Name (its own name), from W on; else as FocusNext.
  bool Focus(const TkvFormWidget* W, const std::string& Name);
  // The widget whose control (or a child of it) has the input focus, else the one that
  // had it last; null when none.
  const TkvFormWidget* Current() const;
  // The widget of the field shown on a kept page, by the field's full name or the kit's
  // field object; null when none.
  const TkvFormWidget* WidgetOf(const std::string& FieldName) const;
  const TkvFormWidget* WidgetOf(const TkvPDFormField* Field) const;
  // Paints the control's background in a colour (blue-green-red order) instead of the
  // form highlight colour; RemoveHighlight puts the form highlight colour back.
  void SetHighlight(const TkvFormWidget& W, uint32_t Color);
  void RemoveHighlight(const TkvFormWidget& W);
  void RemoveAllHighlights();

  // A link clicked: goes to its page or offers its address.
  void FollowLink(TkvPDAnnot* Link);
  // An attachment: written into the private folder and offered for opening; the path
  // written ("" when nothing was written).
  std::string OpenAttachment(TkvPDAnnot* Attachment);
  bool SaveAttachment(TkvPDAnnot* Attachment);
  // An image widget's picture (its element's data decoded) on the clipboard, or saved as
  // a bitmap file where OnChooseSaveFile says; false when nothing was done.
  bool CopyImage(const TkvFormWidget& W);
  bool SaveImage(const TkvFormWidget& W);
  // Whether an image widget is selected (clicked in select mode on an unturned view).
  static bool ImageSelected(const TkvFormWidget& W);
  // Deselects every image widget.
  void ClearImageSelection();

  // Whether an address may be offered at all.
  static bool IsOpenableAddress(const std::string& Url);
  // The viewer's private folder for attachments (made on first use, removed with the viewer).
  const std::string& PrivateFolder();

 private:
  friend struct TkvWidgetMakers;
  void MakePage(TPageIndex Page);
  // The controls of the widget classes (null when the wrapper is not of the class's kind).
  QWidget* MakeEdit(TkvFormWidget& W);
  QWidget* MakeCheckBox(TkvFormWidget& W);
  QWidget* MakeRadio(TkvFormWidget& W);
  QWidget* MakeChoice(TkvFormWidget& W, bool List);
  QWidget* MakePushButton(TkvFormWidget& W);
  // What every field control but the push button gets: colours, name, events, shown.
  QWidget* FinishField(TkvFormWidget& W, QWidget* C);
  // A free text when FreeText, any other kind with a drawn appearance otherwise.
  QWidget* MakeAppearanceControl(TkvFormWidget& W, bool FreeText);
  QWidget* MakeLinkControl(TkvFormWidget& W);
  QWidget* MakeAttachmentControl(TkvFormWidget& W);
  void Written(TkvPDFormField* F);

  QWidget* MakeImageControl(TkvFormWidget& W);
  // Image widgets take the mouse only in select mode on an unturned view.
  void UpdateImageControls();
  void DropPage(std::map<TPageIndex, std::vector<std::unique_ptr<TkvFormWidget>>>::iterator It);
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void ApplyTextColor(QWidget* C);
  // A text field's control takes the field's font, size (at the view's zoom, or fitted to
  // its text with auto-fit), colour; a list or combo box the field's font and colour at
  // its kind's size; false for other widgets.
  bool ApplyFieldFont(TkvFormWidget& W);
  bool ApplyChoiceFont(TkvFormWidget& W);
  static bool IsTabStop(const TkvFormWidget& W);
  // Gives the widget's control the focus and scrolls it into view.
  bool TakeFocus(const TkvFormWidget& W);
  // The kept page's widgets (made when the page has a surface; null for others).
  std::vector<std::unique_ptr<TkvFormWidget>>* PageWidgets(TPageIndex Page);
  // The first widget of the page that Tab stops at; null when it has none.
  TkvFormWidget* FirstTabStop(TPageIndex Page);
  // Shows the page at the top of the view and makes its widgets.
  void ShowPage(TPageIndex Page);
  void ForgetCurrent(const TkvFormWidget* W) {
    if (FCurrent == W) FCurrent = nullptr;
  }

  TkvPDFViewer& FViewer;
  std::map<TPageIndex, std::vector<std::unique_ptr<TkvFormWidget>>> FWidgets;
  std::string FPrivateFolder;
  const TkvFormWidget* FCurrent = nullptr;  // the widget that took the focus last
  // The image elements of the kept pages that have image widgets.
  std::map<TPageIndex, std::unique_ptr<TkvPDFPageElementList>> FElements;
};

}  // namespace vellumo

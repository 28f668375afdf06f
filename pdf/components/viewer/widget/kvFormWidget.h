// The viewer's form-field widgets: for the fields of the pages that have a page surface,
// small Qt controls laid over the field's place (text fields, check boxes, list and combo
// boxes). What the user types or chooses is written back into the kit's field objects
// (pdf/page/forms), and so into the document, whose next save keeps it.
//
// The widgets stand on the kit's field classes (TkvPDFormTextField, TkvPDFormCheckBox,
// TkvPDFormListBox, TkvPDFormComboBox) directly. Radio groups and push buttons get no
// widget here. Window thread only; the document is read and written under the
// rendering thread's lock when one runs.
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

// One widget over one field.
struct TkvFormWidget {
  TkvPDFormField* Field = nullptr;  // the kit's field (owned by the document)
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

 private:
  void MakePage(TPageIndex Page);
  QWidget* MakeControl(TkvFormWidget& W);
  void Written(TkvPDFormField* F);

  TkvPDFViewer& FViewer;
  std::map<TPageIndex, std::vector<std::unique_ptr<TkvFormWidget>>> FWidgets;
};

}  // namespace vellumo

// THtmlViewerWidget: the HTML viewer on screen, a Qt scroll area over the engine's
// THtmlPane. The document is laid out for the viewport's width; the part in view is drawn
// into an off-screen bitmap of the viewport's size and shown. Only this library uses Qt;
// the engine never does.
#pragma once

#include <QAbstractScrollArea>
#include <memory>
#include <string>

#include "html/viewer/HtmlPane.h"

namespace vellumo::html {

class THtmlViewerWidget : public QAbstractScrollArea {
 public:
  explicit THtmlViewerWidget(QWidget* Parent = nullptr);
  ~THtmlViewerWidget() override;

  // Loads a file; a file that cannot be read leaves the viewer empty and answers false.
  bool LoadFromFile(const std::string& FileName);
  void Clear();
  THtmlPane& Pane() { return *FPane; }
  // The document's height at the current width.
  int32_t DocumentHeight() const { return FDocHeight; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

 private:
  void Relayout();
  std::unique_ptr<THtmlPane> FPane;
  int32_t FDocHeight = 0;
  int32_t FLaidOutWidth = -1;
};

}  // namespace vellumo::html

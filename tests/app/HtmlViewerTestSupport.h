// Headless preview-widget set-up shared by the HTML viewer tests: a page written to a file and
// shown in a widget of a given size.
#pragma once

#include <QApplication>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/widget/HtmlViewerWidget.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"

namespace vellumo::app::testing {

inline void WriteHtml(const std::string& File, const std::string& Html) {
  vellumo::testsupport::WriteFileBytes(File, std::vector<uint8_t>(Html.begin(), Html.end()));
}

// Loads File into W at Width x Height and lets the first paint happen.
inline void ShowLoaded(vellumo::html::THtmlViewerWidget& W, const std::string& File, int Width,
                       int Height) {
  W.resize(Width, Height);
  W.show();
  ASSERT_TRUE(W.LoadFromFile(File));
  OffscreenApp().processEvents();
}

}  // namespace vellumo::app::testing

// A framework canvas that keeps only the text drawn on it: each string, characters outside
// ASCII as '?', followed by a blank, so a page's words can be read back in drawing order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvmCanvas.h"

namespace vellumo::kvconv::testcanvas {

struct TTextCanvas : TkvBaseCanvas {
  std::string Text;
  TSize Measure(const std::u16string&) override { return TSize(); }
  std::unique_ptr<TStream> GetImageStream(const std::vector<uint8_t>&) override {
    return nullptr;
  }
  void DrawString(const std::u16string& S, int32_t, int32_t, bool) override {
    for (char16_t C : S) Text += C < 128 ? char(C) : '?';
    Text += ' ';
  }
  void DrawImage(TStream*, const TRect&) override {}
  void DrawLine(const TkvPoint&, const TkvPoint&) override {}
  void DrawRect(const TRect&, bool, bool) override {}
  void CreateCanvas() override {}
};

}  // namespace vellumo::kvconv::testcanvas

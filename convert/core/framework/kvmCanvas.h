// TkvVCLCanvas: the framework's one concrete canvas. It measures and draws on a platform
// canvas it is given (a bitmap's or a recording metafile canvas) or on a metafile canvas
// of its own over a new metafile.
#pragma once

#include <memory>

#include "convert/core/framework/kvClasses.h"
#include "platform/graphics/Canvas.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"

namespace vellumo::kvconv {

class TkvVCLCanvas : public TkvBaseCanvas {
 public:
  // Over the caller's canvas (not owned).
  explicit TkvVCLCanvas(TCanvas& ACanvas);
  // Over a new metafile and a metafile canvas of its own.
  TkvVCLCanvas();
  ~TkvVCLCanvas() override;

  TSize Measure(const std::u16string& AString) override;
  std::unique_ptr<TStream> GetImageStream(const std::vector<uint8_t>&) override { return nullptr; }
  void DrawString(const std::u16string& AString, int32_t ALeft, int32_t ATop,
                  bool AIsHighlighted) override;
  void DrawImage(TStream* AStream, const TRect& ARect) override;
  void DrawLine(const TkvPoint& AStartPoint, const TkvPoint& AEndPoint) override;
  void DrawRect(const TRect& ARect, bool AIsFill, bool AIsStroke) override;
  void CreateCanvas() override;
  int32_t LineGap() override;
  int32_t Descent() override;

  TCanvas& Canvas() const { return *FCanvas; }
  // The canvas's own metafile (nullptr over a caller's canvas).
  TMetafile* Metafile() const { return FMetafile.get(); }

 private:
  void ApplyFont();
  TCanvas* FCanvas = nullptr;
  std::unique_ptr<TMetafileCanvas> FOwnCanvas;  // released before its metafile
  std::unique_ptr<TMetafile> FMetafile;
};

// Sets DefaultCanvasClass to TkvVCLCanvas (start-up of the canvas unit).
void RegisterDefaultCanvas();

}  // namespace vellumo::kvconv

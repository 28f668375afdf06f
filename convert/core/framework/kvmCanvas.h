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

// Text is set at three times the pixel scale: four units a point at 96 pixels per inch, so
// a whole point size has a whole height and prints at its own size (11 points would be
// 15 pixels, 11.25 points, at the pixel scale).
inline constexpr int32_t kTextScale = 3;
// The font height (negative: the em) in text units of a size in points.
int32_t TextUnitHeight(int32_t Points, int32_t PixelsPerInch = 96);
// Draws Text on ACanvas, whose font height is in text units, with its top left at pixel
// (X, Y): a world transform scales text units down to pixels for the one call. Dx holds the
// advances in text units (nullptr: the font's). The background is as TextOut's: the brush
// colour unless the brush is clear.
void TextOutInTextUnits(TCanvas& ACanvas, int32_t X, int32_t Y, const std::u16string& Text,
                        const int32_t* Dx = nullptr);

// Sets DefaultCanvasClass to TkvVCLCanvas (start-up of the canvas unit).
void RegisterDefaultCanvas();

}  // namespace vellumo::kvconv

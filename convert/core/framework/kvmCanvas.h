// TkvVCLCanvas: the framework's one concrete canvas. It measures and draws on a platform
// canvas it is given (a bitmap's or a recording metafile canvas) or on a metafile canvas
// of its own over a new metafile.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "convert/core/framework/kvClasses.h"
#include "platform/fonts/Fonts.h"
#include "platform/graphics/Canvas.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"

namespace vellumo::kvexport {
class TkvCustomDocumentEngine;
}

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
  void DrawEllipse(const TRect& ARect, bool AIsFill, bool AIsStroke) override;
  void DrawPolygon(const std::vector<TkvPoint>& APoints, bool AClosed, bool AIsFill,
                   bool AIsStroke) override;
  void CreateCanvas() override;
  // A world transform on the platform canvas: everything drawn turns with it.
  void SetRotation(double ADegrees, double ACentreX, double ACentreY) override;
  // A saved state of the platform canvas with the rectangle intersected into its clip;
  // ResetClip goes back to that state.
  void IntersectClip(const TRect& ARect) override;
  void ResetClip() override;
  int32_t LineGap() override;
  int32_t Descent() override;

  TCanvas& Canvas() const { return *FCanvas; }
  // The canvas's own metafile (nullptr over a caller's canvas).
  TMetafile* Metafile() const { return FMetafile.get(); }

 private:
  void ApplyFont();
  TCanvas* FCanvas = nullptr;
  // The platform canvas's transform and mode before the first rotation (while turned).
  bool FTurned = false;
  TXForm FUnturned;
  int32_t FUnturnedMode = 0;
  std::vector<int32_t> FClipStates;  // SaveDC depths of the clips set, innermost last
  std::unique_ptr<TMetafileCanvas> FOwnCanvas;  // released before its metafile
  std::unique_ptr<TMetafile> FMetafile;
};

// A framework canvas that makes the export engine's items of the page being written: text
// straight away, as the engine's metafile processor makes them from what TkvVCLCanvas
// records for it; lines, rectangles and pictures through a recording of their own, played
// into the engine before the next text and at Finish (the items keep their order). The
// platform canvas state TkvVCLCanvas leaves between calls (pen, brush, font) is carried
// from one recording to the next, so the items equal those of one recording of the page.
class TkvEngineCanvas : public TkvBaseCanvas {
 public:
  explicit TkvEngineCanvas(kvexport::TkvCustomDocumentEngine& AEngine);
  ~TkvEngineCanvas() override;

  TSize Measure(const std::u16string& AString) override;
  std::unique_ptr<TStream> GetImageStream(const std::vector<uint8_t>&) override { return nullptr; }
  void DrawString(const std::u16string& AString, int32_t ALeft, int32_t ATop,
                  bool AIsHighlighted) override;
  void DrawImage(TStream* AStream, const TRect& ARect) override;
  void DrawLine(const TkvPoint& AStartPoint, const TkvPoint& AEndPoint) override;
  void DrawRect(const TRect& ARect, bool AIsFill, bool AIsStroke) override;
  void DrawEllipse(const TRect& ARect, bool AIsFill, bool AIsStroke) override;
  void DrawPolygon(const std::vector<TkvPoint>& APoints, bool AClosed, bool AIsFill,
                   bool AIsStroke) override;
  void CreateCanvas() override {}
  // Text items are made turned about the point; shapes and metafile pictures are recorded
  // under the turn; a raster picture is turned pixel by pixel (exactly for quarter turns,
  // resampled with clear corners for other angles).
  void SetRotation(double ADegrees, double ACentreX, double ACentreY) override;
  // Texts made while a clip is set stand in clips of their own; shapes and pictures
  // are recorded under it (each recording opens with it and closes it).
  void IntersectClip(const TRect& ARect) override;
  void ResetClip() override;
  int32_t LineGap() override;
  int32_t Descent() override;

  // The platform canvas of the open recording (for drawing that is not the framework's).
  TCanvas& Recording();
  // Plays what is recorded into the engine; call it when the page is drawn.
  void Finish();
  // Draws a picture onto the recording canvas; false leaves it to TkvVCLCanvas::DrawImage.
  std::function<bool(TStream* AStream, const TRect& ARect, TCanvas& ACanvas)> PictureDrawer;

 private:
  TkvVCLCanvas& Pending();
  void Flush();
  // A metafile picture (upright) where the engine places pictures again: converted into
  // the engine's items at its first drawing at a size, every later drawing of the same
  // bytes at that size placing those items again; a form of plain vector content is placed
  // scaled at sizes near its own too. A turned drawing places a form turned (see
  // TkvPictureForm::Unbounded). False leaves the picture to be drawn as any other.
  bool DrawPictureForm(TStream* AStream, const TRect& ARect);
  static constexpr uint32_t kPictureFormTag = 0x466F726D;
  // Forms kept by the half octaves of their size, for drawings at sizes near it.
  static constexpr uint32_t kScaledPictureFormTag = 0x53466F72;
  // The same for forms of turned drawings (not cut at their frames).
  static constexpr uint32_t kTurnedPictureFormTag = 0x54466F72;
  static constexpr uint32_t kScaledTurnedPictureFormTag = 0x5354466F;

  kvexport::TkvCustomDocumentEngine& FEngine;
  // The platform state TkvVCLCanvas keeps (pen, brush, font; never drawn on) and measures with.
  TMetafile FStateMetafile;
  std::unique_ptr<TMetafileCanvas> FState;
  std::unique_ptr<TkvVCLCanvas> FStateCanvas;
  std::unique_ptr<TMetafile> FPendingMetafile;
  std::unique_ptr<TMetafileCanvas> FPendingCanvas;
  std::unique_ptr<TkvVCLCanvas> FPending;
  // The buffer of the last recording, kept for the next (at most kKeptRecording bytes).
  std::vector<uint8_t> FSpare;
  static constexpr size_t kKeptRecording = size_t(16) << 20;
  // The item font of the last text, kept while the platform font stays the same.
  struct TItemFont {
    bool Valid = false;
    std::string Name;
    int32_t Height = 0, Orientation = 0;
    TFontStyles Style = 0;
    uint8_t Charset = 0;
    TFontPitch Pitch = fpDefault;
    TColor Color = clBlack;
    TFont Font;
    double Scale = 1;
    std::shared_ptr<TFontInstance> Instance;
  } FItemFont;
  // The rotation set (degrees clockwise) and its centre (pixels).
  double FTurn = 0, FTurnX = 0, FTurnY = 0;
  // The clips set, each within the ones before it (pixels), innermost last.
  std::vector<TRect> FClips;
  // The background mode and colour the processor would hold between texts.
  int32_t FProcessorBkMode = 2;
  TColor FProcessorBkColor = clWhite;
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

// The direction of the text's first strong character (a letter): 1 for a right-to-left
// one (Hebrew, Arabic and the other right-to-left scripts), 0 for a left-to-right one, -1
// when the text has none (blanks, digits, punctuation, symbols).
int32_t FirstStrongDirection(std::u16string_view Text);

// Sets DefaultCanvasClass to TkvVCLCanvas (start-up of the canvas unit).
void RegisterDefaultCanvas();

}  // namespace vellumo::kvconv

// TkvPDImageDevice: the page rasteriser. The content interpreter plays a page into it and it
// draws through the platform's GDI+-style graphics: either recorded as one EMF+ metafile per
// page appended to a caller's stream (the metafile road: preview, printing), or straight onto
// a caller's graphics, such as a bitmap's (the fast road: PDF to images). The same drawing
// code serves both; docs/pdf-render.md describes the interface and its rules.
//
// Coordinates: the state's CTM maps user space to device space (y up, page box corner at the
// origin, scaled by dpi/72 and rotated). The device's world transform is that CTM followed by
// the flip to pixels (x, PageHeight - y) and the placement the caller's graphics had at page
// start, so user-space points are handed to the graphics as they are.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/device/PDInlineImageReader.h"
#include "platform/graphics/GdiPlus.h"

namespace vellumo {

class TStream;
class TMetafile;
class TGPMetafileGraphics;
class TkvFontProcessor;
class TkvPDFont;
class TkvPDForm;
class TkvPDGroup;
class TkvPDTilingPattern;
class TkvPDShadingPattern;
class TkvPDColorSpace;
class TkvPDContentStream;

// Installed fonts: the face name with every blank removed -> the face name
// ("TimesNewRoman" -> "Times New Roman").
using TkvFontNameMap = std::map<std::string, std::string>;

class TkvPDImageDevice : public TkvPDExportDevice, public TkvPDInlineImageReader {
 public:
  // Records every page shown as one EMF+ metafile (EMF+ only, or dual EMF and EMF+ with
  // aUseDualEMFPlus) and appends it to aImage (not owned) when the page ends. The frame is
  // the page's pixel size at the resolutions of the display, in pixels. aUseGDI has no effect.
  TkvPDImageDevice(TStream* aImage, bool allowAntiAlias, bool aUseGDI = false,
                   bool aUseDualEMFPlus = false);
  // Draws every page shown straight onto Target (not owned; it must outlive the pages):
  // page pixel (0, 0) lands on the target's world origin as it is at page start, one page
  // pixel per world unit, inside the target's clip. The target's state is the same after
  // the page as before it.
  TkvPDImageDevice(TGPGraphics& Target, bool allowAntiAlias);
  ~TkvPDImageDevice() override;
  TkvPDImageDevice(const TkvPDImageDevice&) = delete;
  TkvPDImageDevice& operator=(const TkvPDImageDevice&) = delete;

  // The installed-font map used for fonts without an embedded program (not owned; may be
  // null: then the names are resolved by the platform font services directly).
  const TkvFontNameMap* GetFontList() const { return FFontList; }
  void SetFontList(const TkvFontNameMap* V) { FFontList = V; }
  // Where the installed-font map comes from when no map is set: asked once, at the first
  // font without a program whose face is not a standard one (listing the installed
  // families loads fontconfig's caches, which pages of pictures or embedded fonts never need).
  void SetFontListSource(const TkvFontNameMap& (*V)()) { FFontListSource = V; }
  // Without it the page area is first filled white.
  bool GetTransparantBackground() const { return FTransparantBackground; }
  void SetTransparantBackground(bool V) { FTransparantBackground = V; }
  // What the device left unpainted on the pages so far (shading types it does not paint,
  // patterns without usable steps, ...), one line each, oldest first.
  const std::vector<std::string>& GetSkipped() const { return FSkipped; }

  // The installed-font map of this machine (every family the platform lists).
  static TkvFontNameMap InstalledFontNameMap();
  // The pen dash of a PDF dash array: lengths in units of the line width (a width of 0
  // counts as 1), a zero length as 0.1, an odd count repeated once; Offset likewise from
  // the phase. An empty pattern means a solid line.
  static void ConvertDash(const TkvDashArray& Dash, int32_t Count, double Phase,
                          double LineWidth, std::vector<float>& Pattern, float& Offset);
  // (M11, -M12, -M21, M22, Dx, -Dy): the flip of y applied to a matrix on both sides.
  static TGPMatrix FlipMatrix(const TGPMatrix& M);
  // The smallest x and the largest y of the path's points.
  static TGPPointF GetPathMinXMaxY(const TGPGraphicsPath& Path);

  bool CheckPageSlice(TkvObject* Page, double hDPI, double vDPI, int32_t Rotate,
                      bool UseMediaBox, bool Crop, double SliceX, double SliceY, double SliceW,
                      double SliceH) override;
  void StartPage(int32_t nPage, TkvPDState* State) override;
  void EndPage() override;
  void ClearFonts() override;
  void SaveState(TkvPDState* State) override;
  void RestoreState(TkvPDState* State) override;
  void UpdateCTM(TkvPDState* State, const TkvPDMatrix& CTM) override;
  void UpdateLineJoin(TkvPDState* State) override;
  void UpdateLineCap(TkvPDState* State) override;
  void UpdateMiterLimit(TkvPDState* State) override;
  void UpdateLineWidth(TkvPDState* State) override;
  void UpdateFillColor(TkvPDState* State) override;
  void UpdateStrokeColor(TkvPDState* State) override;
  void UpdateFillOpacity(TkvPDState* State) override;
  void UpdateStrokeOpacity(TkvPDState* State) override;
  void UpdateExGStateforGroup(TkvPDState* State) override;
  void EndExGState(TkvPDState* State) override;
  // /SMask /None: the soft mask in force is composed and ends.
  void ClearSoftMask(TkvPDState* State) override;
  void UpdateFont(TkvPDState* State) override;
  void UpdateTextMatrix(TkvPDState* State) override;
  void UpdateTextPos(TkvPDState* State) override;
  void Stroke(TkvPDState* State) override;
  void Fill(TkvPDState* State) override;
  void EvenOddFill(TkvPDState* State) override;
  void Clip(TkvPDState* State) override;
  void EvenOddClip(TkvPDState* State) override;
  void ClipToStrokePath(TkvPDState* State) override;
  void DoPathShade(TkvPDState* State) override;
  void ProcessShadingPattern(TkvPDState* State, TkvPDShadingPattern* AShadingPattern,
                             const TkvPDMatrix& ACTM, bool ISSCN) override;
  void DrawChar(TkvPDState* State, double X, double Y, double Dx, double Dy, int32_t Code,
                const std::string& CharName) override;
  void EndTextObject(TkvPDState* State) override;
  void DrawImage(TkvPDState* State, TkvPDImage* Image) override;
  void DrawFormXObject(TkvPDState* State, TkvPDForm* Form) override;
  void ResetDevice(TkvPDState* State) override;

  // Intersects the clip with the form's bounding box (never widens it).
  void ClipFormXObject(TkvPDState* State, TkvPDForm* Form);

 private:
  struct TSurface;
  struct TSMaskState;
  struct TGlyphSource;
  struct TSavedToken {
    TGPGraphics* Graphics;
    uint64_t SurfaceId;
    TGPGraphicsState Token;
  };

  void Init(bool allowAntiAlias);
  void SetupSurface(TGPGraphics& G, bool AntiAlias);
  // Pushes a new drawing surface (an off-screen bitmap of the page's pixel size, or the
  // page) and pops back to the previous one.
  TSurface* PushBitmapSurface(int32_t Width, int32_t Height, double FlipHeight);
  void PopSurface();
  bool SurfaceAlive(uint64_t Id) const;
  TGPGraphics& G();
  // Sets the world transform to M (user space) followed by the flip and the placement.
  void SetWorld(const TkvPDMatrix& M);
  TGPMatrix WorldOf(const TkvPDMatrix& M) const;
  // The world transform of device pixels of the current surface.
  void SetDeviceWorld();
  std::unique_ptr<TGPGraphicsPath> BuildGraphicsPath(TkvPDState* State, TGPFillMode Mode) const;
  void ApplyLineDash(TkvPDState* State);
  TGPColor FillColorOf(TkvPDState* State) const;
  TGPColor StrokeColorOf(TkvPDState* State) const;
  // Fills a user-space path with the state's fill (colour, tiling pattern or shading).
  void FillUserPath(TkvPDState* State, const TGPGraphicsPath& Path);
  void StrokeUserPath(TkvPDState* State, const TGPGraphicsPath& Path);

  // Text.
  TGlyphSource* SystemFontSource(TkvPDFont* Font);
  std::shared_ptr<TGPGraphicsPath> GlyphPath(TGlyphSource* Src, TkvPDFont* Font, int32_t Code,
                                             const std::string& CharName, double& Advance);

  // Images, groups and soft masks.
  // The image decoded (once per page, per fill colour for stencil masks and per alpha).
  // The image decoded for drawing (cached per page unless inline), averaged down to at most
  // OW x OH pixels (0: its own size).
  TGPBitmap* ImageBitmap(TkvPDState* State, TkvPDImage* Image, uint8_t Alpha, int32_t OW = 0,
                         int32_t OH = 0);
  // Draws a large opaque image whose rows run along the device's rows or columns a band of
  // rows at a time as they are decoded (W: the unit square to the world; OW x OH: the size
  // it is decoded at), so that its whole picture is never held beside the page. False,
  // before anything is decoded, for an image that is not drawn so.
  bool DrawImageInBands(TkvPDState* State, TkvPDImage* Image, const TGPMatrix& W, double SX,
                        double SY, int32_t OW, int32_t OH, uint8_t Alpha);
  // The size an image drawn SX x SY device pixels is decoded at (0: its own). AtScale: the
  // sides drawn under 4 pixels are averaged down too (a page recorded as a metafile).
  static void DecodeSizeFor(TkvPDImage* Image, double SX, double SY, int32_t& OW, int32_t& OH,
                            bool AtScale = false);
  void DrawGroupFormXObjectInsideSMask(TkvPDState* State, TkvPDGroup* Group, TkvPDForm* Form);
  void DrawTransparencyGroup(TkvPDState* State, TkvPDForm* Form);
  void ComposeSMask();
  // A drawing operation after an EndExGState that was not followed by a restore or a new
  // soft mask: the gs changed something else, so the mask stays in force.
  void KeepMask() { FMaskEnding = false; }
  void RunForm(TkvPDState* State, TkvPDForm* Form);

  // Patterns and shadings.
  void FillPathWithTilingPattern(TkvPDState* State, const TGPGraphicsPath& Path,
                                 TkvPDTilingPattern* Pattern);
  void FillPathWithShadingPattern(TkvPDState* State, const TGPGraphicsPath& Path,
                                  TkvPDShadingPattern* Shading);
  // Paints the shading over the current clip; ToDevice maps shading space to device
  // (y-up) space.
  void PaintShading(TkvPDState* State, TkvPDShadingPattern* Shading, const TkvPDMatrix& ToDevice);
  void PaintAxial(TkvPDShadingPattern* Shading, const TkvPDMatrix& ToDevice);
  void PaintRadial(TkvPDShadingPattern* Shading, const TkvPDMatrix& ToDevice);
  void PaintMesh(TkvPDShadingPattern* Shading, const TkvPDMatrix& ToDevice);
  // The current surface's pixels the clip reaches (origin and size); false when none. The
  // world transform is left at the surface's base.
  bool ClipPixelBox(int& XA, int& YA, int& W, int& H);
  // Draws a bitmap of surface pixels at (XA, YA), one pixel for one.
  void DrawPixels(TBitmap& Bmp, int XA, int YA);
  // N colours sampled over the shading's domain (or T0 .. T1), through its colour space.
  std::vector<TGPColor> SampleShading(TkvPDShadingPattern* Shading, int N);
  std::vector<TGPColor> SampleShading(TkvPDShadingPattern* Shading, int N, double T0, double T1);
  TGPColor UncolouredPatternColour(TkvPDState* State, TkvPDTilingPattern* Pattern) const;
  void Skip(const std::string& What);

  // Output.
  TStream* FImage = nullptr;
  TGPGraphics* FTarget = nullptr;
  std::unique_ptr<TMetafile> FMetafile;
  std::unique_ptr<TGPMetafileGraphics> FRecorder;
  bool FAllowAntiAlias = true;
  bool FUseDualEMFPLus = false;
  bool FTransparantBackground = false;
  const TkvFontNameMap* FFontList = nullptr;
  const TkvFontNameMap& (*FFontListSource)() = nullptr;
  // The installed-font map, fetched from the source the first time it is needed.
  const TkvFontNameMap* FontList() {
    if (!FFontList && FFontListSource) FFontList = &FFontListSource();
    return FFontList;
  }
  std::vector<std::string> FSkipped;

  // Page.
  bool FInPage = false;
  double FWidth = 0, FHeight = 0, FPageHeight = 0;
  double FhDPI = 72, FvDPI = 72;
  std::vector<std::unique_ptr<TSurface>> FSurfaces;  // [0] the page, then off-screen ones
  uint64_t FNextSurfaceId = 1;
  TGPGraphics* FGraphics = nullptr;
  std::vector<TSavedToken> FStateStack;
  std::unique_ptr<TGPPen> FPen;
  TGPColor FBrushColor = 0xFFFFFFFFu;
  double FFillOpacity = 255.0, FStrokeOpacity = 255.0;
  // While an uncoloured pattern cell is drawn, every fill and stroke takes this colour.
  bool FForcedColour = false;
  TGPColor FForcedRGB = 0;
  std::vector<std::unique_ptr<TSMaskState>> FSMasks;
  bool FMaskEnding = false;
  // The space patterns hang on inside forms (the form's space as it was drawn); the
  // page's default space when empty.
  std::vector<TkvPDMatrix> FPatternBase;

  // Fonts: glyph sources per embedded program and per system face, kept across pages
  // until ClearFonts; each keeps its glyph outlines.
  std::map<std::string, std::unique_ptr<TGlyphSource>> FFontProcessorList;
  TGlyphSource* FFontProcessor = nullptr;
  TkvPDFont* FCurrentFont = nullptr;
  // Glyph outlines of text shown in a clipping render mode, in device pixels, until ET.
  std::unique_ptr<TGPGraphicsPath> FTextClipPath;
  bool FTextClipPending = false;

  // Per page: decoded images and rendered pattern tiles.
  std::unordered_map<std::string, std::unique_ptr<TGPBitmap>> FImageCache;
  std::unique_ptr<TGPBitmap> FInlineImage;
  // Images drawn in bands on this page: one drawn again is decoded once and kept instead.
  std::unordered_set<const void*> FBandedImages;
  // Images recorded on this page (a metafile's page): one drawn again is kept decoded.
  std::unordered_set<const void*> FRecordedImages;
  std::unordered_map<std::string, std::unique_ptr<TGPBitmap>> FTileCache;
};

}  // namespace vellumo

// TkvPlusItemGraphics: a GDI+-style graphics whose drawing becomes export-engine items, so
// that the EMF+ records of a metafile (played by the platform's EMF+ player) reach the
// page as vector drawing. Solid fills and pens become poly-polygons and poly-lines; text
// in a solid colour (strings and driver strings, level, turned, stretched or mirrored,
// characters or glyph indices the face maps back to characters) becomes text items, one a
// base line; pictures, gradient and texture fills, regions and other text (as outlines)
// are drawn onto a transparent picture of their bounds, placed as an image item.
//
// Coordinates: the graphics' world transform maps to the metafile's device pixels; Place
// maps those to the engine's internal units (input resolution and start offset).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/kvCstDocEng.h"
#include "platform/graphics/GdiPlus.h"

namespace vellumo::kvexport {

class TkvPlusItemGraphics : public TGPGraphics {
 public:
  // Items go through AddItem; pictures are stored with AddPicture: a 32-bit bitmap with
  // alpha, or (the bitmap null) the index of a picture resource stored before, and the
  // rectangle it covers in internal units. AddPicture returns the resource index the picture
  // is drawn from (-1 when it is not drawn).
  using TAddPicture = std::function<int32_t(std::unique_ptr<TBitmap>, int32_t, const TkvRect&)>;
  TkvPlusItemGraphics(TkvCustomDocumentEngine& Engine, TBitmap& Scratch, double ScaleX,
                      double ScaleY, double OffsetX, double OffsetY,
                      std::function<void(std::unique_ptr<TkvDocumentItem>)> AddItem,
                      TAddPicture AddPicture);

  TGPStatus Clear(TGPColor Color) override;
  TGPStatus FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path) override;
  TGPStatus DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path) override;
  // The other shapes (rectangle outlines, ellipses, lines, Bezier curves, polygons) come here as
  // paths through the base class's drawing of them.
  TGPStatus FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H) override;
  TGPStatus FillRegion(const TGPBrush& Brush, const TGPRegion& Region) override;
  TGPStatus DrawString(const std::u16string& Text, const TGPFont& Font, const TGPRectF& Layout,
                       const TGPStringFormat* Format, const TGPBrush& Brush) override;
  TGPStatus DrawDriverString(const uint16_t* Text, int32_t Length, const TGPFont& Font,
                             const TGPBrush& Brush, const TGPPointF* Positions, int32_t Flags,
                             const TGPMatrix* Matrix) override;
  TGPStatus DrawImage(const TGPBitmap& Image, float X, float Y) override;
  TGPStatus DrawImage(const TGPBitmap& Image, float X, float Y, float W, float H) override;
  TGPStatus DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, float SX, float SY, float SW,
                      float SH, TGPUnit Unit, const TGPImageAttributes* Attributes) override;

  // Clips combine into the graphics' own clip (device pixels, any size: the scratch surface
  // bounds nothing); each change hands the whole clip on as a clip item replacing the last.
  TGPStatus SetClip(const TGPRectF& R, TGPCombineMode Mode = CombineModeReplace) override;
  TGPStatus SetClip(const TGPGraphicsPath& Path, TGPCombineMode Mode = CombineModeReplace) override;
  TGPStatus SetClip(const TGPRegion& Region, TGPCombineMode Mode = CombineModeReplace) override;
  TGPStatus SetClip(const TGPGraphics& Other, TGPCombineMode Mode = CombineModeReplace) override;
  TGPStatus ResetClip() override;
  TGPGraphicsState Save() override;
  TGPStatus Restore(TGPGraphicsState State) override;

 private:
  // One glyph of a string: the characters it shows (empty when none is known: it is drawn
  // as its outline), its index in the face, its place on the base line in world units
  // before the string's own matrix.
  struct TPlacedGlyph {
    std::u16string Text;
    uint32_t Glyph = 0;
    double X = 0, Y = 0;
  };
  TGPStatus DrawGlyphs(const std::vector<TPlacedGlyph>& Glyphs, const TGPFont& Font,
                       float EmWorld, const TGPBrush& Brush, const TGPMatrix* Matrix);
  void CombineClip(const TRegion& ADevice, TGPCombineMode AMode);
  void EmitClip();
  // World to internal units.
  void ToEngine(double& X, double& Y) const;
  // Draws through a graphics on a transparent picture covering the device rectangle
  // Bounds (world to device by the current transform), Density pixels a device pixel; or,
  // with AKnown a picture resource, places that one there without drawing. Returns the
  // resource index the picture became (-1 when none).
  int32_t Rasterise(const TGPRectF& Bounds, double Density,
                    const std::function<void(TGPGraphics&)>& Draw, int32_t AKnown = -1);
  TkvCustomDocumentEngine& FEngine;
  double FScaleX, FScaleY, FOffsetX, FOffsetY;
  std::function<void(std::unique_ptr<TkvDocumentItem>)> FAddItem;
  TAddPicture FAddPicture;
  // The device pixels clips are made within (see the constructor).
  TRect FReach;
  bool FHasClip = false;
  TRegion FClip;
  std::map<TGPGraphicsState, std::pair<bool, TRegion>> FSavedClips;
};

}  // namespace vellumo::kvexport

// The kit's page rendering entry points over the rasteriser (pdf/render/raster): a
// page recorded as an EMF+ metafile into a stream, played onto a canvas, or drawn
// straight onto a canvas' bitmap. A "device context" of the original interface is a
// TCanvas here. Page numbers are 1-based; a rotation is 0, ±90, ±180 or ±270 degrees
// (clockwise), added to the page's own /Rotate; other angles draw nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDDocument;
class TCanvas;

// The installed-font map (face name without blanks -> face name), built on the first
// call and kept.
const std::map<std::string, std::string>& GetSystemFontList();

// Records page PageNum at hDPI x vDPI, turned by Rotate, as one EMF+ metafile (dual EMF
// and EMF+ with UseDualEMFPlus) appended to aImage, and rewinds aImage. False, with
// nothing written, when there is no such page or the angle is not a right angle.
bool RenderPageToEMF(TkvPDDocument& Doc, TStream& aImage, int32_t PageNum, double hDPI,
                     double vDPI, int32_t Rotate, bool AntiAliasing, bool Printing,
                     bool UseDualEMFPlus = true);

// RenderPageToEMF into AStream; then, with a canvas, fills (0, 0, AWidth, AHeight) white
// and plays the picture into that rectangle. The rotation is applied once, when the page
// is recorded.
bool RenderPageToDC(TkvPDDocument& Doc, TCanvas* ACanvas, TStream& AStream, int32_t APageNum,
                    uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                    int32_t ARotationAngle, bool AntiAliasing, bool APrinting);
// RenderPageToDC with a scratch stream.
bool RenderToCanvas(TkvPDDocument& Doc, TCanvas& ACanvas, int32_t APageNum, uint32_t AWidth,
                    uint32_t AHeight, double AxDPI, double AyDPI, int32_t ARotationAngle,
                    bool AntiAliasing, bool APrinting);
// RenderPageToDC without a canvas: the page ends up in AEMFPlusStream.
bool RenderToMetafile(TkvPDDocument& Doc, TStream& AEMFPlusStream, int32_t APageNum,
                      uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                      int32_t ARotationAngle, bool AntiAliasing, bool APrinting);
// Plays a page metafile made earlier (from the stream's start) onto the canvas: the area
// (ALeft, ATop, AWidth, AHeight) is filled white and the picture, turned by
// ARotationAngle, fills it. Nothing for an empty stream; a stream that holds no
// metafile raises the metafile's error.
void RenderImageToDC(TStream& AEMFPlusStream, TCanvas& ACanvas, int32_t ALeft, int32_t ATop,
                     uint32_t AWidth, uint32_t AHeight, int32_t ARotationAngle);

// Whether Angle is a right angle this layer turns pages by; Normalized gets 0, 90, 180
// or 270.
bool kvRightAngle(int32_t Angle, int32_t& Normalized);

}  // namespace vellumo

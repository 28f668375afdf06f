// The metafile player: draws an enhanced metafile (EMF records, EMF+ records carried in
// comments, dual files, converted WMF) onto a canvas, a bitmap or another metafile.
//
// The picture frame of the metafile is mapped onto the destination rectangle (logical
// units of the target), optionally turned about the rectangle's centre. The metafile's own
// mapping mode, window, viewport and world transform are followed by the player and set on
// the target as one world transform, so the target's mapping stays as the caller left it;
// the target's state is saved before and restored after playing. Clip regions recorded in
// device units are carried to the target's device pixels.
//
// Every record is read through a bounded reader: counts, offsets and sizes are checked
// against the record before use, and a record that fails the checks is skipped. Unknown
// records are skipped too.
#pragma once

#include <cstdint>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/Metafile.h"

namespace vellumo {

class TMetafileCanvas;

struct TPlayOptions {
  // Degrees, anticlockwise on the screen, about the centre of the destination rectangle.
  double Angle = 0;
  // Play the EMF+ records of an EMF+ or dual file (and skip the GDI records that stand in
  // for them); false plays only the GDI records.
  bool EmfPlus = true;
};

// Statistics of one playback, for tests and diagnostics.
struct TPlayResult {
  uint32_t Records = 0;   // records visited
  uint32_t Skipped = 0;   // records skipped as malformed
  uint32_t Unknown = 0;   // records of types the player does not draw
  uint32_t EmfPlusRecords = 0;
};

TPlayResult PlayMetafile(const TMetafile& Metafile, TCanvas& Target, const TRect& Dest,
                         const TPlayOptions& Options = {});
// At (X, Y) in its own size.
TPlayResult PlayMetafile(const TMetafile& Metafile, TCanvas& Target, int32_t X, int32_t Y);
// Onto another metafile through its recording canvas.
TPlayResult PlayMetafile(const TMetafile& Metafile, TMetafileCanvas& Target, const TRect& Dest,
                         const TPlayOptions& Options = {});
// Onto a GDI+-style graphics, into Dest in its world units: the graphics' transform (page
// unit and scale included) and clip apply, and its state is the same afterwards. The EMF+
// records draw through the graphics itself, the GDI records through a canvas on its bitmap.
// A graphics without a platform bitmap (over an image, or recording) gets the EMF+ records
// only.
TPlayResult PlayMetafile(const TMetafile& Metafile, TGPGraphics& Target, const TGPRectF& Dest,
                         const TPlayOptions& Options = {});
// At (X, Y) in its own size, as an image is drawn: its pixels at 96 per inch in the
// graphics' page unit and scale.
TPlayResult PlayMetafile(const TMetafile& Metafile, TGPGraphics& Target, float X, float Y);

}  // namespace vellumo

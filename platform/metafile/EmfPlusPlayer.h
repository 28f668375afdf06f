// Plays EMF+ records (the contents of EMF+ comment records) onto a bitmap through the
// GDI+-style graphics (platform use: the metafile player calls it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace vellumo {

class TGPGraphics;

class TEmfPlusPlayer {
 public:
  explicit TEmfPlusPlayer(TBitmap& Target);
  // Draws through the caller's graphics (not owned; it must outlive the player). The
  // player sets its transform, clip, page unit and modes: the caller saves and restores
  // the graphics' state around the playback.
  explicit TEmfPlusPlayer(TGPGraphics& Target);
  ~TEmfPlusPlayer();
  TEmfPlusPlayer(const TEmfPlusPlayer&) = delete;
  TEmfPlusPlayer& operator=(const TEmfPlusPlayer&) = delete;

  // The transform from the metafile's device pixels to the target's pixels, and the
  // target's clip (device pixels), or null.
  void SetPlacement(const TXForm& Place, const TRegion* Clip);
  // Plays the EMF+ records of one comment (the bytes after the "EMF+" identifier). The
  // bytes stay readable as long as the player (the metafile player plays from the
  // metafile's own bytes): an image object's picture is decoded from them when it is drawn.
  void Play(const uint8_t* Data, size_t Size);
  // After a GetDC record the GDI records that follow are to be played as well.
  bool GdiAllowed() const { return FGdiAllowed; }
  uint32_t Skipped() const { return FSkipped; }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  bool FGdiAllowed = false;
  uint32_t FSkipped = 0;
};

}  // namespace vellumo

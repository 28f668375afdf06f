// Plays EMF+ records (the contents of EMF+ comment records) onto a bitmap through the
// GDI+-style graphics (platform use: the metafile player calls it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace vellumo {

class TGPGraphics;
class TGPBitmap;

// The pictures of EMF+ image objects (picture files: PNG, JPEG ...) decoded once for all the
// players that share this cache: a document playing page after page, each drawing the same
// picture, decodes it once. A picture is found by its file's bytes. Each has a serial
// number, never given twice in the cache's life, that tells a drawing of it from a drawing of
// any other bitmap. At most AMostBytes (decoded pixels and the file bytes kept to compare)
// are held: past that a picture is decoded for each drawing, as without the cache.
class TEmfPlusPictures {
 public:
  explicit TEmfPlusPictures(size_t AMostBytes = size_t(256) << 20);
  ~TEmfPlusPictures();
  TEmfPlusPictures(const TEmfPlusPictures&) = delete;
  TEmfPlusPictures& operator=(const TEmfPlusPictures&) = delete;
  // The picture of the file's bytes, decoded the first time; null when they are no picture
  // the decoder reads. A new picture the cache has no room for is decoded into AOnce, for
  // the caller to draw this once and free.
  const TGPBitmap* Find(const uint8_t* AData, size_t ASize, std::unique_ptr<TGPBitmap>& AOnce);
  // The serial number (from 1) of a picture Find gave, or 0 for any other bitmap.
  uint64_t SerialOf(const TGPBitmap* APicture) const;
  // Pictures decoded, and bytes held.
  int64_t Decoded() const { return FDecoded; }
  size_t BytesHeld() const { return FBytes; }

 private:
  struct TEntry;
  std::multimap<uint64_t, std::unique_ptr<TEntry>> FByHash;
  std::map<const TGPBitmap*, uint64_t> FSerials;
  size_t FMostBytes, FBytes = 0;
  uint64_t FNextSerial = 1;
  int64_t FDecoded = 0;
};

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
  // The cache the pictures of image objects are decoded through (not owned; it must
  // outlive the player), or null: each player decodes its own.
  void SetPictures(TEmfPlusPictures* APictures);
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

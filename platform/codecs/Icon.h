// TIcon: an icon (ICO) or cursor (CUR) file: a directory of pictures of several sizes
// and depths, each a device-independent bitmap with a transparency mask or a PNG.
// The bitmap pictures are read and written through the platform bitmap's BMP code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codecs/CodecCore.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TIcon {
 public:
  TIcon();
  ~TIcon();
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;

  // Reads an ICO or CUR file from the stream's position. Raises EIconError when the
  // directory is damaged or an entry lies outside the data (the icon is then left as it
  // was); an entry's pixels are checked when it is decoded.
  void LoadFromStream(TStream& Stream);
  // Writes an ICO file (CUR for a cursor) holding the same entries.
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  void Assign(const TIcon& Source);
  // Replaces the icon by one 32-bit entry made from the bitmap (at most 256 pixels a
  // side). A 32-bit bitmap's fourth byte is its alpha unless it is 0 everywhere; the
  // mask marks the fully transparent pixels.
  void Assign(const TBitmap& Source);
  // The best entry (see GetBestEntry) as a pf32bit bitmap with straight alpha.
  void AssignTo(TBitmap& Dest) const;

  bool Empty() const { return FEntries.empty(); }
  bool IsCursor() const { return FCursor; }
  void SetCursor(bool Value) { FCursor = Value; }
  int GetWidth() const;  // of the best entry
  int GetHeight() const;

  int GetEntryCount() const { return int(FEntries.size()); }
  // The largest entry, and among those the one with the most bits per pixel.
  int GetBestEntry() const;
  int GetEntryWidth(int Index) const { return Entry(Index).Width; }
  int GetEntryHeight(int Index) const { return Entry(Index).Height; }
  int GetEntryBitCount(int Index) const { return Entry(Index).BitCount; }
  bool GetEntryIsPNG(int Index) const { return Entry(Index).IsPNG; }
  // The hot spot of a cursor entry (0 for icons).
  int GetHotSpotX(int Index) const { return Entry(Index).HotX; }
  int GetHotSpotY(int Index) const { return Entry(Index).HotY; }
  void SetHotSpot(int Index, int X, int Y);
  // Decodes one entry into a pf32bit bitmap with straight alpha.
  void EntryToBitmap(int Index, TBitmap& Dest) const;

 private:
  struct TEntry {
    int Width = 0, Height = 0, BitCount = 0;
    int HotX = 0, HotY = 0;
    bool IsPNG = false;
    std::vector<uint8_t> Data;  // the entry's image: a DIB with its mask, or a PNG file
  };
  const TEntry& Entry(int Index) const;
  TRawImage Decode(const TEntry& E) const;

  bool FCursor = false;
  std::vector<TEntry> FEntries;
};

}  // namespace vellumo

// A metafile as a TGraphic ("TMetafile": .emf and .wmf files).
#pragma once

#include "platform/graphics/Graphic.h"
#include "platform/metafile/Metafile.h"

namespace vellumo {

class TMetafileGraphic : public TGraphic {
 public:
  const char* ClassName() const override { return "TMetafile"; }
  void LoadFromStream(TStream& Stream) override { Metafile.LoadFromStream(Stream); }
  void SaveToStream(TStream& Stream) override { Metafile.SaveToStream(Stream); }
  int GetWidth() const override { return Metafile.GetWidth(); }
  int GetHeight() const override { return Metafile.GetHeight(); }
  bool Empty() const override { return Metafile.Empty(); }
  bool GetTransparent() const override { return true; }
  // Plays the metafile onto a white 24-bit bitmap of its size.
  void AssignTo(TBitmap& Dest) const override;
  std::unique_ptr<TGraphic> Clone() const override;

  TMetafile Metafile;
  // The old-style metafile (WMF) bytes the picture was made from, as they were read;
  // empty for a picture that came as an enhanced metafile. Metafile holds the same
  // picture converted; writers that can keep a WMF as a WMF write these bytes back.
  std::vector<uint8_t> WmfBytes;
};

// Registers TMetafile for .emf and .wmf (once).
void RegisterMetafileGraphic();

}  // namespace vellumo

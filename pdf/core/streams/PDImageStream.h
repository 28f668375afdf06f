// Image samples read row by row from a decoded image stream: one value per
// byte, rows starting on byte boundaries.
#pragma once

#include <cstdint>
#include <vector>

namespace vellumo {

class TkvStream;

class TkvPDImageStream {
 public:
  // AStream (not owned) yields the decoded samples; AWidth samples per row of
  // ANoComp components of ANoBits bits (1, 2, 4, 8 or 16).
  TkvPDImageStream(TkvStream* AStream, int32_t AWidth, int32_t ANoComp, int32_t ANoBits);

  // Reads one row; a missing byte (end of data) enters the row as 255.
  const std::vector<uint8_t>& GetLine();
  // Copies the next pixel's components into APix (room for the component
  // count), reading a new row when the current one is used up.
  bool GetPixel(uint8_t* APix);
  // Reads and drops one row.
  void SkipLine();
  void Reset();
  TkvStream* GetImageStream() const { return FStream; }
  TkvStream* GetStream() const { return FStream; }

 private:
  TkvStream* FStream;
  int32_t FWidth;
  int32_t FNoComps;
  int32_t FNoBits;
  int32_t FNoVals;
  std::vector<uint8_t> FImageLine;
  int32_t FImgIdx;
};

}  // namespace vellumo

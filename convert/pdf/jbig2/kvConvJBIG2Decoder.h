// The conversion framework's JBIG2 decoder: the byte face its JBIG2Decode filter reads,
// over the kit's decoder (pdf/render/jbig2/: document, segments, arithmetic, Huffman and
// MMR decoding, regions, dictionaries and page composition are the kit's).
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/render/jbig2/JBIG2Decoder.h"

namespace vellumo {
class TkvStream;
}

namespace vellumo::kvconv {

class TkvJBIG2Decoder {
 public:
  // Copies the data stream and the globals stream (may be null) into memory and reads
  // the global segments; the page is decoded on the first GetChar or LookChar. A later
  // global segment of a number already seen replaces the earlier one. AIsWhiteHigh is
  // kept for the caller; the delivered bytes do not depend on it.
  TkvJBIG2Decoder(vellumo::TkvStream* AJBIG2Stream, bool AIsWhiteHigh,
                  vellumo::TkvStream* AGlobals);
  // The same over bytes in memory.
  TkvJBIG2Decoder(std::vector<uint8_t> AData, bool AIsWhiteHigh,
                  const std::vector<uint8_t>* AGlobals);

  // The image's size from its dictionary (0 when unknown): the page is never larger, and
  // a page of unknown height without striping is refused.
  void SetExpectedSize(int64_t AWidth, int64_t AHeight) { FKit.SetExpectedSize(AWidth, AHeight); }

  // The next byte of page 1's rows, complemented (a black pixel is a 0 bit); -1 after
  // the last byte. A page that cannot be decoded raises once, then gives -1.
  int32_t GetChar() { return FKit.GetChar(); }
  // The value the next GetChar returns, without consuming it.
  int32_t LookChar();
  // Reading starts again at the first byte; the page is not decoded again.
  void Reset() { FKit.Reset(); }
  bool IsWhiteHigh() const { return FIsWhiteHigh; }
  int64_t GetWidth() { return FKit.GetWidth(); }
  int64_t GetHeight() { return FKit.GetHeight(); }

 private:
  bool FIsWhiteHigh;
  vellumo::TkvJBIG2Decoder FKit;
};

}  // namespace vellumo::kvconv

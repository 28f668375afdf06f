#include "convert/pdf/jbig2/kvConvJBIG2Decoder.h"

#include <utility>

namespace vellumo::kvconv {

TkvJBIG2Decoder::TkvJBIG2Decoder(vellumo::TkvStream* AJBIG2Stream, bool AIsWhiteHigh,
                                 vellumo::TkvStream* AGlobals)
    : FIsWhiteHigh(AIsWhiteHigh), FKit(AJBIG2Stream, AGlobals, false) {}

TkvJBIG2Decoder::TkvJBIG2Decoder(std::vector<uint8_t> AData, bool AIsWhiteHigh,
                                 const std::vector<uint8_t>* AGlobals)
    : FIsWhiteHigh(AIsWhiteHigh), FKit(std::move(AData), AGlobals, false) {}

int32_t TkvJBIG2Decoder::LookChar() {
  // The kit's decoder looks at the byte as stored; the reader expects the byte GetChar
  // will deliver, complemented.
  const int32_t B = FKit.LookChar();
  return B < 0 ? B : 255 - B;
}

}  // namespace vellumo::kvconv

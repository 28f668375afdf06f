// The CCITTFaxDecode filter as a kit stream: reads yield packed rows of the
// decoded bilevel image; the filter has no encoder, so writes write nothing.
#pragma once

#include <cstdint>

#include "pdf/core/streams/CCITTDecode.h"
#include "pdf/core/streams/FilterStream.h"

namespace vellumo {

class TkvCCITTStream : public TkvFilterStream {
 public:
  // The parameters are those of the filter's DecodeParms: /K, /EndOfLine,
  // /EncodedByteAlign, /Columns, /Rows, /EndOfBlock, /BlackIs1.
  TkvCCITTStream(TkvStream* AStream, int32_t AEncoding, bool AEndOfLine, bool AByteAlign,
                 int32_t AColumns, int32_t ARows, bool AEndOfBlock, bool ABlack,
                 bool AStreamOwned);

  using TkvFilterStream::Read;
  // Block reads copy whole runs of decoded bytes instead of one call per byte.
  int32_t Read(void* Buffer, int32_t Count) override;
  TkvStreamType GetType() override { return stCCITTFax; }

 private:
  TkvCCITTDecode* FCCITT;
};

}  // namespace vellumo

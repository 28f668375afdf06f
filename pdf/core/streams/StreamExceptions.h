// Failures of the kit's byte streams, filters and security handler.
#pragma once

#include <string>

#include "pdf/core/util/PDBaseExceptions.h"

namespace vellumo {

VELLUMO_PDF_EXCEPTION(ExInvalidBuffer, "Invalid Buffer")
VELLUMO_PDF_EXCEPTION(ExOutofMemory, "Out of Memory")
VELLUMO_PDF_EXCEPTION(ExInvalidKeyLen, "RC4: Invalid key length")

// "Compression error " followed by the compressor's own message.
class ExCompressionError : public EPDFProcessor {
 public:
  explicit ExCompressionError(const std::string& CompressorMessage)
      : EPDFProcessor("Compression error " + CompressorMessage) {}
};

}  // namespace vellumo

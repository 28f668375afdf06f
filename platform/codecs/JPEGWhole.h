// Whether a JPEG may be passed on whole (into a PDF, say) in place of its decoded pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codecs/CodecCore.h"

namespace vellumo::codecs {

// True when the JPEG's own bytes show exactly what decoding them shows, so that a reader
// of the bytes sees the picture the decoded bitmap holds: the frame header can be read and
// gives a size, the picture is grey or RGB (CMYK is converted when decoded), its EXIF
// orientation is upright (a turned picture is turned when decoded), and CheckJPEG finds
// the data whole (a damaged file decodes to nothing, so its bytes must not go on either).
// Info gets the frame header when it can be read. Never raises for bad data.
bool JPEGPassesWhole(const uint8_t* Data, size_t Size, TJPEGInfo& Info);

}  // namespace vellumo::codecs

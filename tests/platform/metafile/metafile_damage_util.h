// Helper of the metafile tests that feed damaged files: load what loads and play it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"

namespace vellumo::test {

// Loads bytes that may be damaged into M and plays them onto the whole of B; false where
// loading refused them.
inline bool LoadAndPlay(const std::vector<uint8_t>& Bytes, TMetafile& M, TBitmap& B) {
  try {
    M.LoadFromBytes(Bytes.data(), Bytes.size());
  } catch (const EMetafileError&) {
    return false;
  }
  PlayMetafile(M, B.Canvas(), Rect(0, 0, B.GetWidth(), B.GetHeight()));
  return true;
}

}  // namespace vellumo::test

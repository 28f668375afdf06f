// Owning handles for OpenJPEG's codec, stream and image, and a message handler that
// drops OpenJPEG's messages, shared by the JPEG 2000 decoder and writer. Include
// <openjpeg.h> first.
#pragma once

#include <openjpeg.h>

#include <memory>

namespace vellumo::jpx {

struct TkvCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TkvStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TkvImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using TkvCodecPtr = std::unique_ptr<opj_codec_t, TkvCodecDeleter>;
using TkvStreamPtr = std::unique_ptr<opj_stream_t, TkvStreamDeleter>;
using TkvImagePtr = std::unique_ptr<opj_image_t, TkvImageDeleter>;

inline void Quiet(const char*, void*) {}

}  // namespace vellumo::jpx

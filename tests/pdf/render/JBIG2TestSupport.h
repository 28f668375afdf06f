// Helpers shared by the JBIG2 tests: decoding through the decoder's byte face, image
// comparison and MMR fixtures made by ImageMagick.
#pragma once

#include <string>
#include <vector>

#include "pdf/render/JBIG2TestEncoder.h"
#include "pdf/render/jbig2/JBIG2Decoder.h"

namespace jbig2test {

struct Decoded {
  int W = 0, H = 0;
  Bytes Rows;  // stored polarity: 1 black
  std::string Error;
};

// Decodes page 1 through the byte face, as the filter stream reads it.
inline Decoded DecodeOurs(const Bytes& page, const Bytes* globals = nullptr, int64_t expectW = 0,
                          int64_t expectH = 0) {
  Decoded r;
  try {
    vellumo::TkvJBIG2Decoder d(page, globals, true);
    d.SetExpectedSize(expectW, expectH);
    for (int c = d.GetChar(); c >= 0; c = d.GetChar())
      r.Rows.push_back(static_cast<uint8_t>(c ^ 0xFF));
    r.W = static_cast<int>(d.GetWidth());
    r.H = static_cast<int>(d.GetHeight());
  } catch (const vellumo::Exception& e) {
    r.Error = e.Message();
    if (r.Error.empty()) r.Error = "(empty message)";
  }
  return r;
}

// Whether the decoded rows equal packed rows of a w x h image (padding bits ignored).
inline bool SameImage(const Decoded& d, int w, int h, const Bytes& rows) {
  if (d.W != w || d.H != h) return false;
  const int stride = (w + 7) / 8;
  if (static_cast<int>(d.Rows.size()) != stride * h || static_cast<int>(rows.size()) < stride * h)
    return false;
  const uint8_t last = static_cast<uint8_t>(0xFF << ((8 - (w & 7)) & 7));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) {
      const uint8_t m = x == stride - 1 ? last : 0xFF;
      if ((d.Rows[static_cast<size_t>(y * stride + x)] & m) !=
          (rows[static_cast<size_t>(y * stride + x)] & m))
        return false;
    }
  return true;
}

// T.6 (Group 4) coding of a bitmap by ImageMagick.
inline Bytes Group4(const Bitmap& b) {
  TempDir dir;
  const std::string in = dir.Path + "/in.pbm", out = dir.Path + "/out.g4";
  Bytes pbm;
  const std::string header = "P4\n" + std::to_string(b.W) + " " + std::to_string(b.H) + "\n";
  pbm.assign(header.begin(), header.end());
  const Bytes rows = b.Packed();
  pbm.insert(pbm.end(), rows.begin(), rows.end());
  WriteFile(in, pbm);
  if (std::system(("convert '" + in + "' 'group4:" + out + "' >/dev/null 2>&1").c_str()) != 0)
    return {};
  return ReadFile(out);
}

}  // namespace jbig2test

namespace jbig2test {

// Cuts the data at many lengths and flips bytes at deterministic random places: every
// result must be a clean error or an image, never a crash (the sanitizers watch the reads).
inline void ExpectSurvivesDamage(const Bytes& page, const Bytes* globals, uint64_t seed,
                                 int flips = 150) {
  const size_t n = page.size();
  const size_t step = std::max<size_t>(1, n / 60);
  for (size_t len = 0; len < n; len += step) {
    const Bytes cut(page.begin(), page.begin() + static_cast<long>(len));
    (void)DecodeOurs(cut, globals);
  }
  Rng r(seed);
  for (int i = 0; i < flips; ++i) {
    Bytes bad = page;
    const int count = 1 + static_cast<int>(r.Next() % 3);
    for (int k = 0; k < count; ++k) bad[r.Next() % n] ^= static_cast<uint8_t>(1 + r.Next() % 255);
    (void)DecodeOurs(bad, globals, 128, 128);
  }
  if (globals != nullptr && !globals->empty()) {
    for (size_t len = 0; len < globals->size(); len += std::max<size_t>(1, globals->size() / 20)) {
      const Bytes cut(globals->begin(), globals->begin() + static_cast<long>(len));
      (void)DecodeOurs(page, &cut);
    }
  }
}

}  // namespace jbig2test

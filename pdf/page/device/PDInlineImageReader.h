// A device that reads an inline image's samples at most once, inside DrawImage, and keeps
// nothing of the image object afterwards (the page rasteriser). The content interpreter
// asks for it: such a device gets an unfiltered inline image's samples read straight from
// the content stream as they are drawn, instead of copied first.
#pragma once

namespace vellumo {

class TkvPDInlineImageReader {
 public:
  virtual ~TkvPDInlineImageReader() = default;
};

}  // namespace vellumo

// The decoder interface every stream filter implements: the filter stream
// reads its decoded bytes through it.
#pragma once

#include <cstdint>
#include <string>

#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvEncryptionSettings;

// A decoder reads its input from the kit stream it was created with and
// returns -1 from LookChar/GetChar at the end of its output.
class TkvDecodeBase : public TkvObject {
 public:
  virtual int32_t LookChar() = 0;
  virtual int32_t GetChar() = 0;
  virtual int64_t GetPosition() = 0;
  virtual int32_t ReadRawChar() = 0;
  virtual void Reset() = 0;
};

// Base of every concrete decoder and of the decryption side of the security
// handler, with neutral defaults.
class TkvDecode : public TkvDecodeBase {
 public:
  int32_t LookChar() override { return 0; }
  int32_t GetChar() override { return 0; }
  int64_t GetPosition() override { return -1; }
  int32_t ReadRawChar() override { return -1; }
  void Reset() override {}
  // Frees the working memory of the decoder (buffers, tables, windows) that it
  // can rebuild; the next read starts over from the first byte. Nothing by
  // default.
  virtual void ReleaseBuffers() {}
  // Whether Password opens data protected with Settings; false by default.
  virtual bool CheckPassword(TkvEncryptionSettings* Settings, const std::string& Password);
};

}  // namespace vellumo

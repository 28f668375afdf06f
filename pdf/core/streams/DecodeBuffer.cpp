#include "pdf/core/streams/DecodeBuffer.h"

#include <algorithm>

namespace vellumo {

int32_t TkvBytesSource::Pull(uint8_t* Buf, int32_t Max) {
  if (Max <= 0 || FPos >= FSize) return 0;
  size_t n = std::min(static_cast<size_t>(Max), FSize - FPos);
  std::memcpy(Buf, FData + FPos, n);
  FPos += n;
  return static_cast<int32_t>(n);
}

TkvDecoderCore::TkvDecoderCore(TkvFilterSource* Source) : FSource(Source) {}

bool TkvDecoderCore::FillInput() {
  if (FInEof || !FSource) return false;
  if (!FIn) FIn.reset(new uint8_t[InputBlock]);
  int32_t n = FSource->Pull(FIn.get(), InputBlock);
  if (n <= 0) {
    FInEof = true;
    return false;
  }
  FInPos = 0;
  FInEnd = std::min(n, InputBlock);
  return true;
}

int32_t TkvDecoderCore::InBlock(uint8_t* Buf, int32_t Max) {
  int32_t done = 0;
  while (done < Max) {
    if (FInPos == FInEnd && !FillInput()) break;
    int32_t n = std::min(Max - done, FInEnd - FInPos);
    std::memcpy(Buf + done, FIn.get() + FInPos, n);
    FInPos += n;
    done += n;
  }
  return done;
}

bool TkvDecoderCore::FillOutput() {
  RestartIfReleased();
  if (FOutEof) return false;
  if (!FOut) FOut.reset(new uint8_t[OutputBlock]);
  int32_t n = Produce(FOut.get(), OutputBlock);
  if (n <= 0) {
    ReachEnd();
    return false;
  }
  FOutPos = 0;
  FOutEnd = std::min(n, OutputBlock);
  return true;
}

int32_t TkvDecoderCore::Read(uint8_t* Buf, int32_t Count) {
  RestartIfReleased();
  int32_t done = 0;
  while (done < Count) {
    if (FOutPos == FOutEnd) {
      if (FOutEof) break;
      // Large reads skip the output buffer and decode straight into the caller's memory.
      if (Count - done >= OutputBlock) {
        int32_t n = Produce(Buf + done, Count - done);
        if (n <= 0) {
          ReachEnd();
          break;
        }
        done += n;
        continue;
      }
      if (!FillOutput()) break;
    }
    int32_t n = std::min(Count - done, FOutEnd - FOutPos);
    std::memcpy(Buf + done, FOut.get() + FOutPos, n);
    FOutPos += n;
    done += n;
  }
  return done;
}

void TkvDecoderCore::Reset() {
  if (FSource) FSource->Rewind();
  FInPos = FInEnd = 0;
  FInEof = false;
  FOutPos = FOutEnd = 0;
  FOutEof = false;
  FReleased = false;
  RestartDecoding();
}

void TkvDecoderCore::ReachEnd() {
  FOutEof = true;
  // Nothing more can be decoded until a Reset, which rebuilds what the
  // decoder needs: the buffers and the workspace go now, so that streams read
  // to their end (content streams, fonts, images drawn once) do not keep their
  // decoders' memory for as long as the document holds the stream object.
  FIn.reset();
  FOut.reset();
  FInPos = FInEnd = 0;
  FOutPos = FOutEnd = 0;
  ReleaseWorkspace();
}

void TkvDecoderCore::ReleaseBuffers() {
  FIn.reset();
  FOut.reset();
  FInPos = FInEnd = 0;
  FOutPos = FOutEnd = 0;
  FReleased = true;
  ReleaseWorkspace();
}

std::vector<uint8_t> TkvDecoderCore::ReadAll() {
  std::vector<uint8_t> result;
  uint8_t block[OutputBlock];
  for (;;) {
    int32_t n = Read(block, OutputBlock);
    if (n <= 0) break;
    result.insert(result.end(), block, block + n);
  }
  return result;
}

}  // namespace vellumo

// Helpers shared by the image filter tests: netpbm I/O, decoding a kit stream
// to its end and a seeded generator (folders, tools and files come from
// tests/support).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/Stream.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

namespace vellumo::imagefilters_test {

using Bytes = std::vector<uint8_t>;

using testsupport::Capture;
using testsupport::HaveTool;
using testsupport::ReadFileBytes;
using testsupport::RunQuiet;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

// A netpbm image: P4 (1 bit, 1 = black, rows padded to bytes), P5 (grey) or
// P6 (RGB), 8-bit samples.
struct TPnm {
  int Kind = 0;  // 4, 5 or 6
  int Width = 0;
  int Height = 0;
  Bytes Data;
  int Channels() const { return Kind == 6 ? 3 : 1; }
};

inline bool ParsePnm(const Bytes& B, TPnm& Out) {
  size_t p = 0;
  auto skipSpace = [&] {
    while (p < B.size()) {
      if (B[p] == '#') {
        while (p < B.size() && B[p] != '\n') ++p;
      } else if (isspace(B[p])) {
        ++p;
      } else {
        break;
      }
    }
  };
  auto number = [&](int& v) {
    skipSpace();
    if (p >= B.size() || !isdigit(B[p])) return false;
    v = 0;
    while (p < B.size() && isdigit(B[p]) && v < 1000000) v = v * 10 + (B[p++] - '0');
    return true;
  };
  if (B.size() < 3 || B[0] != 'P') return false;
  Out.Kind = B[1] - '0';
  p = 2;
  if (Out.Kind != 4 && Out.Kind != 5 && Out.Kind != 6) return false;
  int maxval = 1;
  if (!number(Out.Width) || !number(Out.Height)) return false;
  if (Out.Kind != 4 && (!number(maxval) || maxval != 255)) return false;
  ++p;  // the single white-space byte before the samples
  size_t need = Out.Kind == 4 ? size_t((Out.Width + 7) / 8) * Out.Height
                              : size_t(Out.Width) * Out.Height * Out.Channels();
  if (p + need > B.size()) return false;
  Out.Data.assign(B.begin() + static_cast<std::ptrdiff_t>(p),
                  B.begin() + static_cast<std::ptrdiff_t>(p + need));
  return true;
}

inline Bytes MakePnm(int Kind, int Width, int Height, const Bytes& Data) {
  std::string head = "P" + std::to_string(Kind) + "\n" + std::to_string(Width) + " " +
                     std::to_string(Height) + "\n" + (Kind == 4 ? "" : "255\n");
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), Data.begin(), Data.end());
  return out;
}

// A kit stream over a copy of Data; the caller releases it (or hands it to an
// owning filter stream).
inline TkvMemoryStream* NewSource(const Bytes& Data) {
  auto* ms = new TMemoryStream(Data);
  return new TkvMemoryStream(ms, 0, 0, false, true);
}

// Reads a stream to its end, or up to Limit bytes.
inline Bytes ReadAll(TkvStream& S, size_t Limit = size_t(1) << 30) {
  Bytes out;
  Bytes buf(65536);
  while (out.size() < Limit) {
    int32_t want = static_cast<int32_t>(std::min<size_t>(buf.size(), Limit - out.size()));
    int32_t n = S.Read(buf.data(), want);
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

// A small deterministic generator for the random runs.
struct TRandom {
  uint64_t State;
  explicit TRandom(uint64_t Seed) : State(Seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return static_cast<uint32_t>(State >> 16);
  }
  uint32_t Below(uint32_t N) { return N ? Next() % N : 0; }
};

}  // namespace vellumo::imagefilters_test

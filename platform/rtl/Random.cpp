/*
 * Draws all numbers from one 64-bit Mersenne Twister, with a mutex that each public function holds
 * while it uses the engine. Both are built on first use.
 */
#include "platform/rtl/Random.h"

#include <mutex>
#include <random>

namespace vellumo {

namespace {

std::mutex& Lock() {
  static std::mutex M;
  return M;
}

std::mt19937_64& Engine() {
  static std::mt19937_64 E([] {
    std::random_device Rd;
    return (static_cast<uint64_t>(Rd()) << 32) ^ Rd();
  }());
  return E;
}

}  // namespace

void RandomSeed(uint64_t Seed) {
  std::lock_guard<std::mutex> G(Lock());
  Engine().seed(Seed);
}

uint32_t RandomNext() {
  std::lock_guard<std::mutex> G(Lock());
  // Takes the upper half of a 64-bit draw.
  return static_cast<uint32_t>(Engine()() >> 32);
}

uint32_t RandomBelow(uint32_t Range) {
  if (Range == 0) return 0;
  std::lock_guard<std::mutex> G(Lock());
  return static_cast<uint32_t>(std::uniform_int_distribution<uint64_t>(0, Range - 1)(Engine()));
}

std::string RandomBytes(size_t Count) {
  std::string R(Count, '\0');
  std::lock_guard<std::mutex> G(Lock());
  for (size_t I = 0; I < Count; I += 8) {
    uint64_t V = Engine()();
    // Lowest byte first; a short tail still uses a whole draw, so 10 bytes advance the engine
    // twice.
    for (size_t K = 0; K < 8 && I + K < Count; ++K) R[I + K] = static_cast<char>(V >> (8 * K));
  }
  return R;
}

}  // namespace vellumo

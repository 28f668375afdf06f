// The program's one source of randomness (file identifiers, initialisation
// vectors, generated passwords and names). Seeded from the system at start;
// tests seed it to get the same bytes on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellumo {

// Restarts the sequence from Seed.
void RandomSeed(uint64_t Seed);
// The next 32 random bits.
uint32_t RandomNext();
// A number from 0 to Range - 1 (0 when Range is 0).
uint32_t RandomBelow(uint32_t Range);
// Count random bytes.
std::string RandomBytes(size_t Count);

}  // namespace vellumo

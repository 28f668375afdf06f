// RunLength encoding, greedy: two equal bytes start a repeat run of up to 128,
// written as 257 - n and the byte; other bytes gather in literal runs of up to
// 128, written as n - 1 and the bytes. No end-of-data byte is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellumo {

std::vector<uint8_t> RunLengthEncodeBytes(const uint8_t* Data, size_t Size);

}  // namespace vellumo

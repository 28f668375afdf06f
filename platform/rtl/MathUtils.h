// Integer arithmetic that layout code written for 32-bit screens relies on: the scaled
// product with its rounding, and rounding of halves to the even neighbour. Both are used
// wherever stored positions or sizes must come out the same as the documents' authors saw.
#pragma once

#include <cmath>
#include <cstdint>

namespace vellumo {

// (Number * Numerator) / Denominator through a 64-bit product, rounded half away from
// zero. A zero denominator, or a result that does not fit 32 bits, gives -1.
inline int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return -1;
  int64_t product = static_cast<int64_t>(Number) * Numerator;
  int64_t den = Denominator;
  bool negative = (product < 0) != (den < 0);
  uint64_t p = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
  uint64_t d = den < 0 ? 0 - static_cast<uint64_t>(den) : static_cast<uint64_t>(den);
  uint64_t q = (p + d / 2) / d;
  if (q > static_cast<uint64_t>(INT32_MAX) + (negative ? 1u : 0u)) return -1;
  return negative ? static_cast<int32_t>(0 - static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

// Rounds to the nearest integer, halves to the even neighbour (2.5 gives 2, 3.5 gives 4,
// -2.5 gives -2), whatever the process's floating-point rounding mode.
inline int64_t RoundHalfEven(double Value) {
  double r = std::floor(Value);
  double diff = Value - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return static_cast<int64_t>(r);
}

}  // namespace vellumo

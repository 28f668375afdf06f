// Saturating integer arithmetic for positions and sizes that come from a file.
//
// Documents carry numbers of any size (a line spacing of 2147483647 twips, an indent of
// -999999999, a list that starts at INT_MAX). Layout code adds, subtracts and scales such
// numbers; in plain int arithmetic that overflows, which is undefined behaviour and in
// practice wraps to nonsense positions or endless loops. These helpers compute in 64 bits
// and clamp the result to the target type, so an extreme value stays extreme instead of
// wrapping round to its opposite sign.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace vellumo {

// Clamps any integer or floating value into the range of the integer type T. NaN gives 0.
template <typename T, typename V>
constexpr T ClampTo(V Value) {
  static_assert(std::is_integral_v<T>, "ClampTo targets an integer type");
  if constexpr (std::is_floating_point_v<V>) {
    if (Value != Value) return T{0};
    if (Value <= static_cast<V>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (Value >= static_cast<V>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(Value);
  } else if constexpr (std::is_signed_v<V> == std::is_signed_v<T>) {
    if (Value < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (Value > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(Value);
  } else if constexpr (std::is_signed_v<V>) {
    // signed value into an unsigned type
    if (Value < 0) return T{0};
    if (static_cast<std::make_unsigned_t<V>>(Value) > std::numeric_limits<T>::max())
      return std::numeric_limits<T>::max();
    return static_cast<T>(Value);
  } else {
    // unsigned value into a signed type
    if (Value > static_cast<std::make_unsigned_t<T>>(std::numeric_limits<T>::max()))
      return std::numeric_limits<T>::max();
    return static_cast<T>(Value);
  }
}

// Clamps Value into [Low, High] (Low <= High).
template <typename T>
constexpr T ClampRange(T Value, T Low, T High) {
  return Value < Low ? Low : (Value > High ? High : Value);
}

// a + b, a - b, a * b for 32-bit integers, saturated at the int32_t range.
constexpr int32_t SatAdd(int32_t a, int32_t b) {
  return ClampTo<int32_t>(static_cast<int64_t>(a) + b);
}
constexpr int32_t SatSub(int32_t a, int32_t b) {
  return ClampTo<int32_t>(static_cast<int64_t>(a) - b);
}
constexpr int32_t SatMul(int32_t a, int32_t b) {
  return ClampTo<int32_t>(static_cast<int64_t>(a) * b);
}
constexpr int32_t SatNeg(int32_t a) { return ClampTo<int32_t>(-static_cast<int64_t>(a)); }

// The same for 64-bit integers, through the compiler's overflow checks.
constexpr int64_t SatAdd64(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}
constexpr int64_t SatSub64(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}
constexpr int64_t SatMul64(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r))
    return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int64_t>::max();
  return r;
}

// (Number * Numerator) / Denominator in 64 bits, truncated toward zero and saturated at
// the int32_t range; a zero denominator gives 0.
constexpr int32_t SatMulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return 0;
  return ClampTo<int32_t>(static_cast<int64_t>(Number) * Numerator / Denominator);
}

}  // namespace vellumo

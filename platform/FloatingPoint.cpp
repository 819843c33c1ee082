/*
 * Stateless helpers that test operands before an operation or its result afterwards and report a
 * bad one through RaiseError; PowerExtended alone raises nothing itself.
 */
#include "platform/FloatingPoint.h"

#include <cmath>

#include "platform/Messages.h"

float RoundToSingle(Extended value) {
  if (std::isnan(value)) RaiseError(kInvalidFloatingPointOperation);
  const float single = static_cast<float>(value);
  // An infinite input raises overflow too, not just a finite one such as 1e39.
  if (std::isinf(single)) RaiseError(kFloatingPointOverflow);
  return single;
}

Extended CheckedDivide(Extended numerator, Extended denominator) {
  if (std::isnan(numerator) || std::isnan(denominator)) RaiseError(kInvalidFloatingPointOperation);
  if (denominator == 0) {
    if (numerator == 0) RaiseError(kInvalidFloatingPointOperation);
    RaiseError(kFloatingPointDivisionByZero);
  }
  const Extended quotient = numerator / denominator;
  // An infinite numerator may pass its infinity on; only one arising from a finite numerator is
  // overflow.
  if (std::isinf(quotient) && !std::isinf(numerator)) RaiseError(kFloatingPointOverflow);
  return quotient;
}

Extended CheckedValue(Extended value) {
  if (std::isnan(value)) RaiseError(kInvalidFloatingPointOperation);
  return value;
}

int32_t FloorToInt32(Extended value) {
  if (std::isnan(value)) RaiseError(kInvalidFloatingPointOperation);
  const Extended floored = std::floor(value);
  // Tested after flooring: 2147483647.5 still fits, while -2147483648.5 becomes -2147483649 and
  // raises.
  if (floored < -2147483648.0L || floored > 2147483647.0L)
    RaiseError(kInvalidFloatingPointOperation);
  return static_cast<int32_t>(floored);
}

int32_t FloorToInt32Saturated(Extended value) {
  if (std::isnan(value)) RaiseError(kInvalidFloatingPointOperation);
  // Both bounds come before the cast, which is undefined for values out of range.
  if (value >= 2147483647.0L) return INT32_MAX;
  if (value < -2147483648.0L) return INT32_MIN;
  return static_cast<int32_t>(std::floor(value));
}

Extended PowerExtended(Extended base, Extended exponent) {
  // Covers exponent 0 as well, where std::pow would return 1.
  if (base == 0) return 0;
  return std::pow(base, exponent);
}

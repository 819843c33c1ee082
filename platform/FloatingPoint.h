#pragma once
// Checked floating point: the system computes in 80-bit extended precision (long double on
// x86-64) and rounds to single only where it stores. Invalid operations, division by zero
// and overflow raise errors with the system's messages instead of producing NaN or
// infinity; underflow and inexact results pass silently.

#include <cstdint>

using Extended = long double;
static_assert(sizeof(Extended) >= 10 && __LDBL_MANT_DIG__ == 64,
              "the arithmetic needs the 80-bit extended format (64-bit significand)");

// Rounds an extended value to single precision (to nearest, ties to even).
// Raises "Floating point overflow" when the result is beyond the single range and
// "Invalid floating point operation" for a value that is not a number.
float RoundToSingle(Extended value);

// Extended division with the system's faults: x / 0 with x != 0 raises "Floating point
// division by zero", 0 / 0 "Invalid floating point operation"; a NaN operand is invalid.
Extended CheckedDivide(Extended numerator, Extended denominator);

// Raises "Invalid floating point operation" when value is NaN; returns it otherwise.
Extended CheckedValue(Extended value);

// Floor as a 32-bit signed integer; a value outside the 32-bit range raises
// "Invalid floating point operation", as does NaN.
int32_t FloorToInt32(Extended value);

// Floor as a 32-bit signed integer that saturates outside the range (no fault);
// NaN raises "Invalid floating point operation".
int32_t FloorToInt32Saturated(Extended value);

// Extended power x^y for x >= 0 (0^y = 0 for y > 0).
Extended PowerExtended(Extended base, Extended exponent);

#pragma once
// The one conversion of a number token of a record to single precision. The value is the one
// the decimal grammar of NumberText.h gives with the decimal symbol TokenToSingle picks:
// rounded once to extended precision, then to single (DecimalTextToExtended, then
// RoundToSingle), bit for bit.

#include <optional>
#include <string_view>

enum class TTokenStatus { kNumber, kNotANumber, kOverflow };

// The conversion's quick road: digit-only tokens up to 2^24 are read as integers; other plain
// tokens are read to the nearest double and rounded from there to single. Returns nothing
// when it cannot vouch for the result (a double within a few units in the last place of a
// single-precision rounding midpoint, a value in the single subnormal range or near the top
// of the range, a form the grammar allows but this road does not take), and also for every
// token that is not a number.
std::optional<float> QuickTokenToSingle(std::string_view token, char decimalSymbol);

// The one midpoint check of the conversion's quick road, for any reader that has the double
// nearest to a decimal value's magnitude: the single the decimal value rounds to by way of
// extended precision, with its sign. False where the double cannot vouch for it (the single
// subnormal range, near the top of the range, or within a few units in its last place of a
// midpoint between two singles).
bool NearestDoubleToSingle(double magnitude, bool negative, float& value);

// A token of a file: read with the full stop, or with userSymbol where that is another and
// the token holds no full stop (FullStopOrUserSymbol). The quick road, and the general road
// (the extended-precision conversion of the grammar) wherever the quick road declines.
TTokenStatus TokenToSingle(std::string_view token, char userSymbol, float& value);

#include "import/NumberToken.h"

#include <fast_float/fast_float.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "platform/NumberText.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Separators that the double parser could confuse with the rest of the grammar.
bool SeparatorSuitsQuickRoad(char decimalSymbol) {
  return !IsDigit(decimalSymbol) && decimalSymbol != 'e' && decimalSymbol != 'E' &&
         decimalSymbol != '+' && decimalSymbol != '-' && decimalSymbol != ' ';
}

}  // namespace

std::optional<float> QuickTokenToSingle(std::string_view token, char decimalSymbol) {
  const char* p = token.data();
  const char* const end = p + token.size();

  // Up to 2^24 every integer is exact in single precision.
  if (token.size() <= 8) {
    uint32_t whole = 0;
    const char* q = p;
    while (q < end && IsDigit(*q)) whole = whole * 10 + static_cast<uint32_t>(*q++ - '0');
    if (q == end && q != p && whole <= (1u << 24)) return static_cast<float>(whole);
  }

  if (!SeparatorSuitsQuickRoad(decimalSymbol)) return std::nullopt;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // The double parser knows words (inf, nan) and a sign of its own; the grammar has neither.
  if (p == end || !(IsDigit(*p) || *p == decimalSymbol)) return std::nullopt;
  double magnitude = 0;
  const fast_float::parse_options options(fast_float::chars_format::general, decimalSymbol);
  const fast_float::from_chars_result parsed =
      fast_float::from_chars_advanced(p, end, magnitude, options);
  // A lone separator, or an exponent letter without digits, stops the double parser early;
  // the extended conversion reads those forms.
  if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;

  float value = 0;
  if (!NearestDoubleToSingle(magnitude, negative, value)) return std::nullopt;
  return value;
}

bool NearestDoubleToSingle(double magnitude, bool negative, float& value) {
  if (magnitude == 0) {
    value = negative ? -0.0f : 0.0f;
    return true;
  }
  // Below 2^-126 single precision is subnormal and rounds at a fixed step; from 2^127 on the
  // overflow threshold (itself a midpoint) is near. The extended conversion decides there.
  if (!(magnitude >= 0x1p-126 && magnitude < 0x1p127)) return false;

  // The double is within half a unit in its last place of the decimal value, and the
  // extended value within 2^-11 of that unit. When the double lies more than a few units
  // away from every midpoint between two singles (low 29 of its 52 fraction bits equal to
  // 2^28), the decimal value, the extended value and the double all lie between the same
  // two midpoints and round to the same single.
  constexpr uint64_t kLowBits = (uint64_t{1} << 29) - 1;
  constexpr int64_t kMidpoint = int64_t{1} << 28;
  constexpr int64_t kMargin = 4;
  const int64_t low = static_cast<int64_t>(std::bit_cast<uint64_t>(magnitude) & kLowBits);
  if (low >= kMidpoint - kMargin && low <= kMidpoint + kMargin) return false;

  const float single = static_cast<float>(magnitude);
  value = negative ? -single : single;
  return true;
}

TTokenStatus TokenToSingle(std::string_view token, char userSymbol, float& value) {
  const char decimalSymbol = FullStopOrUserSymbol(token, userSymbol);
  if (const std::optional<float> quick = QuickTokenToSingle(token, decimalSymbol)) {
    value = *quick;
    return TTokenStatus::kNumber;
  }
  const std::optional<Extended> extended = DecimalTextToExtended(token, decimalSymbol);
  if (!extended) return TTokenStatus::kNotANumber;
  const float single = static_cast<float>(*extended);
  if (std::isinf(single)) return TTokenStatus::kOverflow;
  value = single;
  return TTokenStatus::kNumber;
}

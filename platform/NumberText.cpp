/*
 * Turns number text into values by checking the whole form by hand before any conversion, so
 * neither the process locale nor the wider syntax of the C library decides what is accepted.
 * Decimal text is split into digit runs, rebuilt in one plain form and handed to strtold_l;
 * TextToSingle adds the rounding and the errors. Integers are accumulated digit by digit with a
 * bound tested at each step. DecimalTextToExtended reports a wrong form as an empty result, while
 * the two TextTo functions raise.
 */
#include "platform/NumberText.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/Messages.h"

namespace {

// Unlike std::isdigit, this depends on no locale and is defined for negative char values.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A "C" locale object of our own, so that strtold_l reads a full stop whatever the
// process locale is (the toolkit sets it from the environment).
locale_t ClassicLocale() {
  // Created on the first call, which the language makes thread-safe for a local static, and kept
  // until the process ends.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Extended> DecimalTextToExtended(std::string_view text, char decimalSymbol) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t intStart = i;
  while (i < n && IsDigit(text[i])) ++i;
  const std::string_view intDigits = text.substr(intStart, i - intStart);
  bool hasSeparator = false;
  std::string_view fracDigits;
  if (i < n && text[i] == decimalSymbol) {
    hasSeparator = true;
    ++i;
    const size_t fracStart = i;
    while (i < n && IsDigit(text[i])) ++i;
    fracDigits = text.substr(fracStart, i - fracStart);
  }
  // A lone separator passes and reads as 0, but "e5" and an empty text stop here.
  if (intDigits.empty() && !hasSeparator) return std::nullopt;
  bool negativeExponent = false;
  std::string_view expDigits;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    const size_t expStart = i;
    while (i < n && IsDigit(text[i])) ++i;
    expDigits = text.substr(expStart, i - expStart);
  }
  while (i < n && text[i] == ' ') ++i;
  // Anything left over rejects the text. This is what keeps out "0x10", "inf" and "nan", which
  // strtold_l would accept.
  if (i != n) return std::nullopt;

  // Missing parts are filled in or dropped: with ',' as the symbol, "-,5e" becomes "-0.5", and
  // "5,e-3" becomes "5e-3".
  std::string canonical;
  canonical.reserve(intDigits.size() + fracDigits.size() + expDigits.size() + 6);
  if (negative) canonical += '-';
  if (intDigits.empty()) {
    canonical += '0';
  } else {
    canonical += intDigits;
  }
  if (!fracDigits.empty()) {
    canonical += '.';
    canonical += fracDigits;
  }
  if (!expDigits.empty()) {
    canonical += 'e';
    if (negativeExponent) canonical += '-';
    canonical += expDigits;
  }
  return strtold_l(canonical.c_str(), nullptr, ClassicLocale());
}

float TextToSingle(std::string_view text, char decimalSymbol) {
  const std::optional<Extended> value = DecimalTextToExtended(text, decimalSymbol);
  if (!value) RaiseError(InvalidFloatValueMessage(text));
  // Only values beyond the extended range, such as 1e5000, are infinite at this point; 1e39 is
  // still finite and goes on to RoundToSingle.
  if (std::isinf(*value)) RaiseError(kFloatingPointOverflow);
  return RoundToSingle(*value);
}

int32_t TextToInteger(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  // RaiseError never returns; the int32_t result type only lets each caller write "return
  // invalid()".
  auto invalid = [&]() -> int32_t { RaiseError(InvalidIntegerValueMessage(text)); };

  size_t hexStart = std::string_view::npos;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hexStart = i + 1;
  } else if (i + 1 < n && text[i] == '0' && text[i + 1] == 'x') {
    hexStart = i + 2;
  }
  if (hexStart != std::string_view::npos) {
    if (hexStart >= n) return invalid();
    uint64_t value = 0;
    int significant = 0;
    for (size_t k = hexStart; k < n; ++k) {
      const int digit = HexDigitValue(text[k]);
      if (digit < 0) return invalid();
      // Leading zeros do not count, so "$0000000012" is 18. Eight significant digits at most keep
      // the value within 32 bits.
      if (value != 0 || digit != 0) ++significant;
      if (significant > 8) return invalid();
      value = value * 16 + static_cast<uint64_t>(digit);
    }
    // The bits are kept and the sign follows from them: "$FFFFFFFF" gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Empty text, blanks alone and a lone sign all end here.
  if (i >= n) return invalid();
  int64_t magnitude = 0;
  for (size_t k = i; k < n; ++k) {
    if (!IsDigit(text[k])) return invalid();
    magnitude = magnitude * 10 + (text[k] - '0');
    // Testing after each digit keeps the next multiplication far inside 64 bits, however long the
    // text. The bound is one above INT32_MAX so that "-2147483648" gets through; without the minus
    // sign, the range check below refuses it.
    if (magnitude > 2147483648LL) return invalid();
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN) return invalid();
  return static_cast<int32_t>(value);
}

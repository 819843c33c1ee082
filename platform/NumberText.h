#pragma once
// Conversion of typed or read number text, independent of the C library's locale.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/FloatingPoint.h"

// The decimal number grammar shared by the settings fields and the OBJ reader:
//   blanks* [+|-] digits* [SEP digits*] [(e|E) [+|-] digits*] blanks*
// where blanks are code 32 only, SEP is decimalSymbol, the part before the exponent holds
// at least one digit or the separator, and an exponent without digits is 0.
// Returns the value rounded once to extended precision (64-bit significand), or nothing
// when the text does not have this form. A magnitude beyond the extended range gives
// infinity (with its sign), one below it zero or a subnormal.
std::optional<Extended> DecimalTextToExtended(std::string_view text, char decimalSymbol);

// The decimal symbol with which to read a number that may be written with a full stop or
// with the user's symbol (OBJ files, which always use a full stop; typed command lines): the
// full stop when the text holds one, else userSymbol. Either symbol is read, and a text
// holding both is read with the full stop, so "1,5.3" is no number.
inline char FullStopOrUserSymbol(std::string_view text, char userSymbol) {
  return userSymbol == '.' || text.find('.') != std::string_view::npos ? '.' : userSymbol;
}

// A floating-point settings field: the grammar above, then rounded to single.
// Raises "'%s' is not a valid floating point value" (with the whole text) when the form is
// wrong and "Floating point overflow" beyond the single range.
float TextToSingle(std::string_view text, char decimalSymbol);

// An integer settings field: leading blanks, then either [+|-] decimal digits that fit a
// 32-bit signed integer, or a hexadecimal number of at most eight significant digits
// introduced by "$", "x", "X" or "0x" (no sign), taken as a 32-bit two's-complement
// pattern. Nothing may follow, not even a blank.
// Raises "'%s' is not a valid integer value" otherwise.
int32_t TextToInteger(std::string_view text);

// The value of a hexadecimal digit in either letter case, -1 for any other character.
int HexDigitValue(char c);

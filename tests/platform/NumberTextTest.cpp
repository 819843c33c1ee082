/*
 * Checks how text becomes single-precision floats, extended-precision values and 32-bit integers,
 * and which texts are refused. Most tests are tables: a row travels as the test parameter into a
 * body that converts its text, then compares either the value or the message of the EError thrown.
 * The accepting and refusing tables mirror each other, so a change in the accepted syntax usually
 * touches both. The rows share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "platform/Errors.h"
#include "platform/NumberText.h"

namespace {

// The separator is part of the row, so comma and full stop are both tried without changing a
// locale setting.
struct FloatCase {
  const char* name;
  std::string text;
  char decimal;
  float expected;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show a failing
// row by name instead of as raw bytes.
void PrintTo(const FloatCase& c, std::ostream* os) {
  *os << c.name;
}

class FloatFieldAccepts : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatFieldAccepts, Rounded) {
  const FloatCase& c = GetParam();
  // Compared exactly, without a tolerance: 0.3 must come back as the single nearest to it, which
  // differs from the double 0.3.
  EXPECT_EQ(TextToSingle(c.text, c.decimal), c.expected) << c.text;
}

// Too small is no error although too large is: 1e-60 lies below the smallest single and gives 0.
// Row names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatFieldAccepts,
    ::testing::Values(FloatCase{"Plain", "1", '.', 1.0f},
                      FloatCase{"BlankOnEachSide", " 2.5 ", '.', 2.5f},
                      FloatCase{"ExponentForm", "1e2", '.', 100.0f},
                      FloatCase{"ExponentWithoutDigitsIsZero", "1e", '.', 1.0f},
                      FloatCase{"SignedExponent", "-25E-1", '.', -2.5f},
                      FloatCase{"LoneSeparatorReadsZero", ".", '.', 0.0f},
                      FloatCase{"LeadingSeparator", ".5", '.', 0.5f},
                      FloatCase{"TrailingSeparator", "+2.", '.', 2.0f},
                      FloatCase{"DefaultRateRoundsToSingle", "0.3", '.', 0.3f},
                      FloatCase{"CommaLocaleAcceptsComma", "0,3", ',', 0.3f},
                      FloatCase{"TinyUnderflowsToZero", "1e-60", '.', 0.0f},
                      FloatCase{"LargestSingle", "3.40282346e38", '.', 3.40282346e38f}),
    [](const auto& row) { return std::string(row.param.name); });

struct RejectCase {
  const char* name;
  std::string text;
  char decimal;
  // Malformed text is quoted back in the message, whereas a well-formed number out of range gives
  // a fixed overflow message without it.
  std::string message;
};

void PrintTo(const RejectCase& c, std::ostream* os) {
  *os << c.name;
}

class FloatFieldRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(FloatFieldRejects, Raises) {
  const RejectCase& c = GetParam();
  try {
    TextToSingle(c.text, c.decimal);
    // Reached only when nothing was thrown; without it a wrongly accepted text would pass
    // unnoticed.
    FAIL() << "accepted " << c.text;
  } catch (const EError& e) {
    EXPECT_EQ(e.Message(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloatFieldRejects,
    ::testing::Values(
        RejectCase{"Empty", "", '.', "'' is not a valid floating point value"},
        RejectCase{"CommaLocaleRejectsFullStop", "0.3", ',',
                   "'0.3' is not a valid floating point value"},
        RejectCase{"FullStopLocaleRejectsComma", "0,3", '.',
                   "'0,3' is not a valid floating point value"},
        RejectCase{"ThousandsSeparator", "1,000.5", '.',
                   "'1,000.5' is not a valid floating point value"},
        RejectCase{"TabIsNoBlank", "\t1", '.', "'\t1' is not a valid floating point value"},
        RejectCase{"SignOnly", "-", '.', "'-' is not a valid floating point value"},
        RejectCase{"ExponentOnly", "e5", '.', "'e5' is not a valid floating point value"},
        RejectCase{"TwoSeparators", "1.2.3", '.', "'1.2.3' is not a valid floating point value"},
        RejectCase{"Infinity", "inf", '.', "'inf' is not a valid floating point value"},
        RejectCase{"Hexadecimal", "0x10", '.', "'0x10' is not a valid floating point value"},
        RejectCase{"BlankInside", "1 2", '.', "'1 2' is not a valid floating point value"},
        RejectCase{"AboveSingleRange", "1e39", '.', "Floating point overflow"},
        RejectCase{"NegativeAboveSingleRange", "-1e39", '.', "Floating point overflow"},
        RejectCase{"AboveExtendedRange", "1e5000", '.', "Floating point overflow"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DecimalTextToExtended, RoundsOnceToExtendedPrecision) {
  // 0.1 to extended precision differs from 0.1 to double precision.
  const auto value = DecimalTextToExtended("0.1", '.');
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 0.1L);
  // Rounding to double on the way would give exactly this value. The check needs a long double
  // wider than double; where both have the same precision it fails.
  EXPECT_NE(*value, static_cast<long double>(0.1));
}

struct IntCase {
  const char* name;
  std::string text;
  int32_t expected;
};

void PrintTo(const IntCase& c, std::ostream* os) {
  *os << c.name;
}

class IntegerFieldAccepts : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerFieldAccepts, Stores) {
  EXPECT_EQ(TextToInteger(GetParam().text), GetParam().expected);
}

// Hexadecimal digits fill the 32-bit pattern, so $FFFFFFFF gives -1, while decimal text must lie
// within the signed range: 2147483648 is refused below.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerFieldAccepts,
    ::testing::Values(IntCase{"Plain", "2000", 2000}, IntCase{"LeadingBlanks", "  900", 900},
                      IntCase{"Plus", "+5", 5}, IntCase{"Minus", "-1", -1}, IntCase{"Zero", "0", 0},
                      IntCase{"Largest", "2147483647", INT32_MAX},
                      IntCase{"Smallest", "-2147483648", INT32_MIN},
                      IntCase{"DollarHex", "$10", 16}, IntCase{"LetterXHex", "xFF", 255},
                      IntCase{"CapitalXHex", "X1a", 26}, IntCase{"ZeroXHex", "0x10", 16},
                      IntCase{"HexPatternIsTwosComplement", "$FFFFFFFF", -1},
                      IntCase{"HexLeadingZerosDoNotCount", "$000000001", 1}),
    [](const auto& row) { return std::string(row.param.name); });

class IntegerFieldRejects : public ::testing::TestWithParam<std::string> {};

TEST_P(IntegerFieldRejects, RaisesIntegerMessage) {
  const std::string& text = GetParam();
  try {
    TextToInteger(text);
    FAIL() << "accepted '" << text << "'";
  } catch (const EError& e) {
    EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
  }
}

// Blanks may lead but not trail, and hexadecimal takes no sign. Its limit is eight digits after
// leading zeros: $123456789 has nine, $000000001 counts as one. The prefix 0X is refused although
// 0x, x and X are accepted. Without a naming function these tests are numbered by position, so a
// row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, IntegerFieldRejects,
                         ::testing::Values("", "2000 ", "1.5", "2147483648", "-2147483649",
                                           "99999999999999999999", "$", "0x", "-$10", "$123456789",
                                           "12a", "+", "1e3", "\t5", "0X10"));

}  // namespace

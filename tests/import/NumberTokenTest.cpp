#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "import/NumberToken.h"
#include "import/ObjLoadSupport.h"
#include "import/ObjReader.h"
#include "platform/Errors.h"
#include "platform/FloatingPoint.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "platform/NumberText.h"

namespace {

// The settings field conversion: the grammar, once to extended, then to single.
struct TReference {
  bool number = false;
  uint32_t bits = 0;
  std::string error;
};

TReference ReferenceConversion(const std::string& text, char decimalSymbol) {
  TReference r;
  try {
    r.bits = std::bit_cast<uint32_t>(TextToSingle(text, decimalSymbol));
    r.number = true;
  } catch (const EError& e) {
    r.error = e.Message();
  }
  return r;
}

// Compares TokenToSingle with the reference; counts how often the quick road answered.
class Comparison {
 public:
  void Check(const std::string& text, char decimalSymbol = '.') {
    ++checked_;
    if (QuickTokenToSingle(text, decimalSymbol)) ++quick_;
    const TReference expected = ReferenceConversion(text, decimalSymbol);
    CheckRecord(text, decimalSymbol, expected);
    if (expected.number) loadable_.push_back({text, decimalSymbol, expected.bits});
    float value = 0;
    const TTokenStatus status = TokenToSingle(text, decimalSymbol, value);
    if (expected.number) {
      ASSERT_EQ(status, TTokenStatus::kNumber) << text;
      ASSERT_EQ(std::bit_cast<uint32_t>(value), expected.bits) << text;
    } else if (expected.error == kFloatingPointOverflow) {
      ASSERT_EQ(status, TTokenStatus::kOverflow) << text;
    } else {
      ASSERT_EQ(expected.error, InvalidFloatValueMessage(text));
      ASSERT_EQ(status, TTokenStatus::kNotANumber) << text;
    }
  }
  // The same token as a record of its own, which the reader splits and converts on its
  // own quick road.
  void CheckRecord(const std::string& text, char decimalSymbol, const TReference& expected) {
    DecimalSeparator = decimalSymbol;
    std::string error;
    try {
      ParseNumbers(text);
    } catch (const EError& e) {
      error = e.Message();
    }
    DecimalSeparator = '.';
    ASSERT_EQ(error, expected.error) << text;
    if (expected.number) {
      ASSERT_EQ(NumberCount, 1) << text;
      ASSERT_EQ(std::bit_cast<uint32_t>(Numbers[0]), expected.bits) << text;
    }
  }
  // Every number checked so far as the x of a vertex record of one file per decimal
  // symbol, which the loader reads on its own road for whole lines.
  void CheckThroughLoads() {
    for (const char decimalSymbol : {'.', ','}) {
      std::string text = "v 0 0 0\nv 1 1 1\n";
      std::vector<uint32_t> expected;
      for (const TLoadable& number : loadable_) {
        if (number.decimalSymbol != decimalSymbol) continue;
        text += "v " + number.text + " 0 0\n";
        expected.push_back(number.bits);
      }
      // Extreme coordinates may stop the fit afterwards; the store is complete by then.
      const TLoadOutcome got = LoadText(text, decimalSymbol);
      ASSERT_EQ(got.vertices.size(), expected.size() + 2) << got.error;
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(got.vertices[i + 2][0]), expected[i]) << i;
      }
    }
  }
  double QuickShare() const { return checked_ == 0 ? 0 : static_cast<double>(quick_) / checked_; }

 private:
  struct TLoadable {
    std::string text;
    char decimalSymbol;
    uint32_t bits;
  };
  std::vector<TLoadable> loadable_;
  int64_t checked_ = 0;
  int64_t quick_ = 0;
};

std::string Digits(std::mt19937_64& random, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>('0' + random() % 10);
  return s;
}

std::string Printed(const char* format, double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string PrintedExtended(Extended value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.70Le", value);
  return buffer;
}

// A printed double as a token: no blank, and the form the file would hold.
std::string WithSeparator(std::string text, char decimalSymbol) {
  for (char& c : text) {
    if (c == '.') c = decimalSymbol;
  }
  return text;
}

TEST(NumberToken, QuickRoadMatchesExtendedRoundingOnRandomDecimals) {
  std::mt19937_64 random(20240611);
  Comparison comparison;
  for (int i = 0; i < 40000; ++i) {
    std::string text;
    const int sign = static_cast<int>(random() % 3);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    text += Digits(random, static_cast<int>(random() % 7));
    if (random() % 4 != 0) text += '.' + Digits(random, static_cast<int>(random() % 8));
    if (text.find_first_of("0123456789") == std::string::npos) text += '7';
    if (random() % 3 == 0) {
      text += random() % 2 ? 'e' : 'E';
      if (random() % 2) text += random() % 2 ? '-' : '+';
      text += std::to_string(random() % 46);
    }
    comparison.Check(text);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The comparison means something only if the quick road took most of these.
  EXPECT_GT(comparison.QuickShare(), 0.8);
  comparison.CheckThroughLoads();
}

TEST(NumberToken, QuickRoadMatchesNearSingleRoundingMidpoints) {
  std::mt19937_64 random(7);
  Comparison comparison;
  for (int i = 0; i < 20000; ++i) {
    // A positive normal single below the top binade, and the midpoint to the next one up.
    const uint32_t bits = 0x00800000u + static_cast<uint32_t>(random() % (0x7E800000u));
    const float low = std::bit_cast<float>(bits);
    const double midpoint = (static_cast<double>(low) + std::nextafter(low, INFINITY)) / 2;
    const double below = std::nextafter(midpoint, 0.0);
    const double above = std::nextafter(midpoint, INFINITY);
    const char decimal = i % 2 == 0 ? '.' : ',';
    // The exact midpoint; the midpoint with a tiny excess beyond the extended precision; an
    // excess the extended value keeps but the double loses (the double lands on the midpoint,
    // the extended value beside it); and the neighbouring doubles.
    const Extended offset = static_cast<Extended>(midpoint) * 0x1p-58L;
    const std::string exact = Printed("%.120e", midpoint);
    const size_t exponentAt = exact.find('e');
    std::string trimmed = exact.substr(0, exponentAt);
    while (trimmed.back() == '0') trimmed.pop_back();
    const std::string exponent = exact.substr(exponentAt);
    for (const std::string& text :
         {trimmed + exponent, trimmed + "000000000000000000000001" + exponent,
          Printed("%.17g", below), Printed("%.17g", above), Printed("%.25g", below),
          Printed("%.9g", midpoint), Printed("-%.20g", midpoint),
          PrintedExtended(midpoint + offset), PrintedExtended(midpoint - offset)}) {
      comparison.Check(WithSeparator(text, decimal), decimal);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  comparison.CheckThroughLoads();
}

std::string PrintedFixed(Extended value, int decimals) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.*Lf", decimals, value);
  return buffer;
}

TEST(NumberToken, QuickRoadMatchesNearMidpointsInPlainDecimals) {
  // Midpoints between singles rounded to 15 to 17 significant digits in plain decimals, the
  // form the record reader converts on its own. Many of them lie closer to the midpoint than
  // half a double's unit and not on it: the double lands on the midpoint, the extended value
  // beside it.
  std::mt19937_64 random(11);
  Comparison comparison;
  for (int i = 0; i < 30000; ++i) {
    const float low =
        std::bit_cast<float>(0x3A800000u + static_cast<uint32_t>(random() % 0x13800000u));
    const Extended midpoint = (static_cast<Extended>(low) + std::nextafter(low, INFINITY)) / 2;
    const int magnitude = static_cast<int>(std::floor(std::log10(static_cast<double>(midpoint))));
    const char decimal = i % 2 == 0 ? '.' : ',';
    for (const int significant : {15, 16, 17}) {
      const int decimals = std::max(0, significant - 1 - magnitude);
      for (const std::string& text :
           {PrintedFixed(midpoint, decimals), "-" + PrintedFixed(midpoint, decimals)}) {
        comparison.Check(WithSeparator(text, decimal), decimal);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  comparison.CheckThroughLoads();
}

TEST(NumberToken, QuickRoadMatchesOnSubnormalsLongDigitsAndRangeEnds) {
  std::mt19937_64 random(99);
  Comparison comparison;
  for (int i = 0; i < 10000; ++i) {
    const float subnormal = std::bit_cast<float>(static_cast<uint32_t>(random() % 0x00800000u));
    comparison.Check(Printed("%.9g", subnormal));
    const double midpoint =
        (static_cast<double>(subnormal) + std::nextafter(subnormal, INFINITY)) / 2;
    comparison.Check(Printed("%.30g", midpoint));
    comparison.Check(PrintedExtended(midpoint + static_cast<Extended>(midpoint) * 0x1p-58L));
    comparison.Check(Digits(random, 20 + static_cast<int>(random() % 30)));
    // Digit runs around the eight-digit steps of the record reader.
    const int whole = static_cast<int>(random() % 20);
    comparison.Check(Digits(random, whole) + "." + Digits(random, static_cast<int>(random() % 20)));
    comparison.Check("-" + Digits(random, 1 + whole));
    comparison.Check(Digits(random, 1 + static_cast<int>(random() % 5)) + "." +
                     Digits(random, 20 + static_cast<int>(random() % 30)) + "e" +
                     std::to_string(static_cast<int>(random() % 90) - 60));
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (const char* text : {"3.4028234663852886e38",
                           "3.4028235677973362e38",
                           "3.4028235677973366e38",
                           "3.40282356779733661637539395458142568448e38",
                           "3.4028235677973370e38",
                           "1e39",
                           "-1e39",
                           "1e5000",
                           "1e-5000",
                           "1.1754943508222875e-38",
                           "1.1754942106924411e-38",
                           "7.0064923216240854e-46",
                           "7.0064923216240862e-46",
                           "1.401298464324817e-45",
                           "16777216",
                           "16777217",
                           "16777218",
                           "99999999",
                           "000000000000000000000001",
                           "0",
                           "-0",
                           "+0.0e0",
                           "4294967296"}) {
    comparison.Check(text);
  }
  comparison.CheckThroughLoads();
}

TEST(NumberToken, QuickRoadDeclinesWhatIsNoNumber) {
  for (const char* text : {"", "+", "-", "nan", "inf", "infinity", "--1", "+-1", "-+1", "1e5e5",
                           "0x1p3", "1.2.3", "1,5", "e5", "1 ", " 1", "1\t", "\"1\"", "1d0"}) {
    EXPECT_FALSE(QuickTokenToSingle(text, '.')) << text;
  }
  // Forms of the grammar the double parser does not take: the extended road reads them.
  Comparison comparison;
  for (const char* text : {".", "-.", "1e", "2E+", ".e5", "-.E-", "1.e", " 3 ", "  .5e1 "}) {
    EXPECT_FALSE(QuickTokenToSingle(text, '.')) << text;
    comparison.Check(text);
  }
}

}  // namespace

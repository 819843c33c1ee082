// The reader's quick road (records of short plain tokens read at once, straight into the
// store) against the references: the general road for each record, every token converted on
// its own by the grammar to extended precision and rounded once to single, and references
// turned into vertex numbers by the reader's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import/GeneralRecordRoad.h"
#include "import/ObjLoadSupport.h"
#include "import/QuickRecordRoad.h"
#include "platform/FloatingPoint.h"
#include "platform/Messages.h"
#include "platform/NumberText.h"

namespace {

uint32_t ReferenceBits(const std::string& token, char decimalSymbol) {
  const std::optional<Extended> value = DecimalTextToExtended(token, decimalSymbol);
  EXPECT_TRUE(value.has_value()) << token;
  return std::bit_cast<uint32_t>(RoundToSingle(value.value_or(0)));
}

// Every plain shape: no sign, '-' or '+'; 0 to 10 digits before the symbol; no symbol, or
// the symbol and 0 to 10 digits after it. Digit values are random; a shape without digits
// is kept only with its symbol (which reads as 0).
std::vector<std::string> PlainTokens(char decimalSymbol, std::mt19937& random) {
  std::vector<std::string> tokens;
  auto digits = [&](int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  for (const char* sign : {"", "-", "+"}) {
    for (int whole = 0; whole <= 10; ++whole) {
      if (whole > 0) tokens.push_back(sign + digits(whole));
      for (int fraction = 0; fraction <= 10; ++fraction) {
        tokens.push_back(sign + digits(whole) + decimalSymbol + digits(fraction));
      }
    }
  }
  return tokens;
}

// What may stand between two numbers of a record: blanks, controls (NUL among them) and the
// keyword letters.
const std::vector<std::string> kSeparators = {" ", "\t",  "  ",  " \t ", std::string(1, '\0'),
                                              "o", " L ", "\x1f"};

TEST(QuickRecordRoad, PlainTokensMatchTheReference) {
  std::mt19937 random(3);
  for (const char decimalSymbol : {'.', ','}) {
    const std::vector<std::string> tokens = PlainTokens(decimalSymbol, random);
    // All shapes in one file, three to a vertex record, every separator and line end.
    std::string text;
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < tokens.size(); ++i) {
      text += i % 2 == 0 ? "v " : "\tV  ";
      for (size_t k = 0; k < 3; ++k) {
        const std::string& token = tokens[(i + 37 * k) % tokens.size()];
        text += (k == 0 ? "" : kSeparators[(i + k) % kSeparators.size()]) + token;
        expected.push_back(ReferenceBits(token, decimalSymbol));
      }
      text += i % 3 == 0 ? " \n" : i % 3 == 1 ? "\r\n" : "\n";
    }
    const TLoadOutcome got = LoadText(text, decimalSymbol);
    ASSERT_EQ(got.vertices.size() * 3, expected.size()) << got.error << " " << decimalSymbol;
    for (size_t i = 0; i < got.vertices.size(); ++i) {
      for (size_t k = 0; k < 3; ++k) {
        ASSERT_EQ(std::bit_cast<uint32_t>(got.vertices[i][k]), expected[3 * i + k])
            << decimalSymbol << " record " << i << " number " << k;
      }
    }
    // Each shape once more as the last number of the text, with and without the final line
    // feed: fewer than nine bytes remain after it.
    ResetImportLayer();
    DecimalSeparator = decimalSymbol;
    for (const std::string& token : tokens) {
      for (const char* lineEnd : {"\n", ""}) {
        const std::string last = "v 0 0 0\nv 1 2 3\nv 3 2 " + token + lineEnd;
        try {
          ReadObjBytes(last.data(), last.size());
        } catch (const EError&) {
        }
        ASSERT_EQ(VertexCount, 3) << token;
        ASSERT_EQ(std::bit_cast<uint32_t>(Vertices[8]), ReferenceBits(token, decimalSymbol))
            << token;
      }
    }
    ResetImportLayer();
  }
}

TEST(QuickRecordRoad, ShortDecimalsNearMidpointsMatchTheReference) {
  // Tokens of up to eight bytes as close as their digits come to a midpoint between two
  // singles, with 0 to 7 decimals, and eight-digit integers beyond 2^24.
  std::mt19937_64 random(17);
  std::vector<std::string> tokens;
  for (int decimals = 1; decimals <= 7; ++decimals) {
    const long double scale = std::pow(10.0L, decimals);
    for (int i = 0; i < 3000; ++i) {
      // x in [10^-decimals, 10^(7 - decimals)), spread over the binades.
      const long double unit = static_cast<long double>(random() % 1000000) / 1000000;
      const float low = static_cast<float>(std::pow(10.0L, 7 * unit - decimals));
      const long double midpoint =
          (static_cast<long double>(low) + std::nextafter(low, INFINITY)) / 2;
      const int64_t nearest = std::llround(midpoint * scale);
      for (int64_t d = nearest - 1; d <= nearest + 1; ++d) {
        if (d <= 0 || d >= 10000000) continue;
        std::string digits = std::to_string(d);
        if (static_cast<int>(digits.size()) <= decimals) {
          digits.insert(0, static_cast<size_t>(decimals + 1) - digits.size(), '0');
        }
        std::string token = digits.substr(0, digits.size() - static_cast<size_t>(decimals)) + "." +
                            digits.substr(digits.size() - static_cast<size_t>(decimals));
        // Without its leading zero when that makes it fit: .4601367 for 0.4601367.
        if (token.size() > 8 && token[0] == '0') token.erase(0, 1);
        tokens.push_back(token);
      }
    }
  }
  for (int i = 0; i < 3000; ++i) {
    tokens.push_back(std::to_string(16777216 + random() % (100000000 - 16777216)));
  }
  std::string text;
  std::vector<uint32_t> expected;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    ASSERT_LE(token.size(), 8u) << token;
    const std::string signed_ = i % 2 == 0 ? token : "-" + token;
    text += "v " + signed_ + " " + token + " 0\n";
    expected.push_back(ReferenceBits(signed_, '.'));
    expected.push_back(ReferenceBits(token, '.'));
  }
  const TLoadOutcome got = LoadText(text);
  ASSERT_EQ(got.vertices.size(), tokens.size()) << got.error;
  for (size_t i = 0; i < tokens.size(); ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(got.vertices[i][0]), expected[2 * i]) << tokens[i];
    ASSERT_EQ(std::bit_cast<uint32_t>(got.vertices[i][1]), expected[2 * i + 1]) << tokens[i];
  }
}

TEST(QuickRecordRoad, TokenEndingInsideANumberIsNoNumber) {
  // The byte after a short token decides: a token byte there makes the token longer, and it
  // is then read (and refused) whole.
  struct TCase {
    std::string record;
    std::string token;
  };
  for (const TCase& c :
       {TCase{"v 1.5 2 3x\n", "3x"}, TCase{"v 1.5# 2 3\n", "1.5#"}, TCase{"v 12345678. 0 0\n", ""},
        TCase{"v 1,5 0 0\n", "1,5"}, TCase{"v 1.2.3 0 0\n", "1.2.3"},
        TCase{"v -1234567-8 0 0\n", "-1234567-8"}, TCase{"v 0 0 1234567e\n", ""},
        TCase{"v 0 0 1234567e1\n", ""}, TCase{"v 0 0 12345678e1\n", ""}}) {
    const TLoadOutcome got = LoadText("v 0 0 0\nv 1 0 0\nv 0 1 0\n" + c.record);
    if (c.token.empty()) {
      // A number on the tokeniser's road: the record is stored.
      EXPECT_EQ(got.vertices.size(), 4u) << c.record << got.error;
    } else {
      EXPECT_EQ(got.error, InvalidFloatValueMessage(c.token)) << c.record;
      EXPECT_EQ(got.vertices.size(), 3u) << c.record;
    }
  }
}

TEST(QuickRecordRoad, LoadClassifiesLinesAsClassifyLine) {
  // Every line of three bytes from these, alone at the end of the text and followed by
  // numbers: the load's quick test of a keyword, a blank and what follows gives the kind of
  // the full tests.
  const std::string bytes = std::string("vVfFoOlL \t1x") + '\0' + '\x1a';
  ResetImportLayer();
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (const char a : bytes) {
    for (const char b : bytes) {
      for (const char c : bytes) {
        for (const char* tail : {"", " 1 2 3", "\n"}) {
          const std::string line = std::string{a, b, c} + tail;
          const std::string text = triangle + line;
          std::string error;
          try {
            ReadObjBytes(text.data(), text.size());
          } catch (const EError& e) {
            error = e.Message();
          }
          // A record either stores something or stops the load with a message of its own,
          // except a loop record without numbers, which adds nothing.
          const bool seen = VertexCount > 3 || EdgeCount > 0 ||
                            (!error.empty() && error != kInvalidFloatingPointOperation);
          const int32_t kind = a == '\x1a' ? kOtherLine : ClassifyLine(line);
          const bool numbers = line.find_first_not_of(std::string("vVfFoOlL\t \n") + '\0' +
                                                      '\x1a') != std::string::npos;
          const bool visible = kind == kVertexLine || (kind != kOtherLine && numbers);
          ASSERT_EQ(seen, visible) << ::testing::PrintToString(line) << " " << error;
        }
      }
    }
  }
  ResetImportLayer();
}

TEST(QuickRecordRoad, LoopKeysAcrossTableGrowth) {
  // Faces whose keys reach past the edge table's first allocation at a record's middle
  // (100000 is no multiple of 3), a record naming a vertex not stored yet, and whole
  // records of unique edges: every key stays, in order.
  constexpr int kVertices = 40000;
  std::string text;
  for (int i = 0; i < kVertices; ++i) text += "v " + std::to_string(i) + " 1 0\n";
  std::vector<TEdge> expected;
  for (int i = 1; i + 2 <= kVertices; ++i) {
    text +=
        "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    expected.insert(expected.end(), {{i - 1, i}, {i, i + 1}, {i - 1, i + 1}});
    if (i == 20000) {
      text += "l 1 2 99999\n";
      expected.push_back({0, 1});
    }
  }
  ResetImportLayer();
  ReadObjBytes(text.data(), text.size());
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  TLoadOutcome got = StoreContents();
  ResetImportLayer();
  std::sort(got.edges.begin(), got.edges.end());  // the table is in key order
  EXPECT_EQ(got.edges, expected);
}

// The vertex number of reference n before a record, by the reader's rules, or -1.
int64_t ReferenceVertex(const std::string& token, int64_t stored) {
  const Extended n = static_cast<Extended>(std::bit_cast<float>(ReferenceBits(token, '.')));
  if (n >= 1) return n >= 2147483648.0L ? -1 : static_cast<int64_t>(std::floor(n - 1));
  if (n <= -1) {
    if (n < -2147483648.0L) return -1;
    const int64_t counted = stored + static_cast<int64_t>(std::trunc(n));
    return counted < 0 ? -1 : counted;
  }
  return -1;
}

TEST(QuickRecordRoad, ReferencesMatchTheReference) {
  constexpr int64_t kVertices = 150;
  std::string text;
  for (int64_t i = 0; i < kVertices; ++i) text += "v " + std::to_string(i) + " 0 1\n";
  const std::vector<std::string> references = {
      "1",          "7",           "150",         "151",      "0",         "-0",
      "000",        "0000000001",  "00000012",    "0000149",  "-1",        "-150",
      "-151",       "+3",          "2.5",         "-1.5",     "149.999",   "3.",
      ".5",         "16777216",    "16777217",    "99999999", "123456789", "4294967296",
      "2147483648", "-2147483649", "00000000149", "1e2",      "1.4e2"};
  std::mt19937 random(8);
  std::set<TEdge> expected;
  for (int record = 0; record < 600; ++record) {
    std::vector<int64_t> numbers;
    const int count = 1 + static_cast<int>(random() % 6);
    text += record % 4 == 0 ? "f " : record % 4 == 1 ? "fo" : record % 4 == 2 ? "l " : "F ";
    for (int k = 0; k < count; ++k) {
      // Mostly references that name a vertex, so that most edges are kept.
      const std::string token =
          random() % 3 == 0 ? references[random() % references.size()]
                            : std::string(random() % 4, '0') + std::to_string(1 + random() % 150);
      text += (k == 0 ? " " : kSeparators[random() % kSeparators.size()]) + token;
      numbers.push_back(ReferenceVertex(token, kVertices));
    }
    text += "\n";
    auto add = [&](int64_t a, int64_t b) {
      if (a < 0 || b < 0 || a >= kVertices || b >= kVertices) return;
      expected.insert({static_cast<int32_t>(std::min(a, b)), static_cast<int32_t>(std::max(a, b))});
    };
    for (size_t j = 0; j + 1 < numbers.size(); ++j) add(numbers[j], numbers[j + 1]);
    add(numbers.front(), numbers.back());
  }
  const TLoadOutcome got = LoadText(text);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.vertices.size(), static_cast<size_t>(kVertices));
  EXPECT_EQ(std::set<TEdge>(got.edges.begin(), got.edges.end()), expected);
  EXPECT_EQ(got.edges.size(), expected.size());
}

}  // namespace

namespace {

struct TLineRoadCase {
  std::string record;  // without its line feed
  bool taken;          // read at once when at least 72 bytes follow its start
};

int32_t Bits(int32_t vertexNumber) {
  return vertexNumber;
}
uint32_t Bits(float number) {
  return std::bit_cast<uint32_t>(number);
}

// The general road's reading of a record (without its line feed): its numbers, or the
// message it raises; slashReferences as for the loop records of full reading.
struct TGeneralReading {
  std::string error;
  std::vector<float> numbers;
};

TGeneralReading GeneralReading(const std::string& record, char decimalSymbol,
                               bool slashReferences) {
  TGeneralReading reading;
  DecimalSeparator = decimalSymbol;
  const std::string line = record + "\n";
  try {
    GeneralReadFileRecord(line.data(), line.data() + line.size(), slashReferences);
    reading.numbers = Numbers;
  } catch (const EError& e) {
    reading.error = e.Message();
  }
  DecimalSeparator = '.';
  return reading;
}

// What the quick road gives for a number n of the general road: the number itself, or for a
// reference its vertex number by the reader's rules for whole references (n - 1; 0 names no
// vertex, -1).
template <typename TValue>
TValue FromGeneral(float n);
template <>
float FromGeneral<float>(float n) {
  return n;
}
template <>
int32_t FromGeneral<int32_t>(float n) {
  const Extended reference = n;
  return reference >= 1 ? static_cast<int32_t>(std::floor(reference - 1)) : -1;
}

// The record at once (readAtOnce, as QuickReadLoopRecord or QuickReadVertexRecord) against
// the general road: whenever the quick road reads it, the general road reads it too, with the
// same values, bit for bit, and count; nothing read at or past end (the text is copied to a
// buffer of its own size, so the sanitizer sees any such read). Returns whether the quick
// road read it.
template <typename TValue, typename TReadAtOnce>
bool ReadsAgree(const std::string& record, const std::string& after, char decimalSymbol,
                bool slashReferences, TReadAtOnce readAtOnce) {
  const std::string text = record + "\n" + after;
  const std::vector<char> bytes(text.begin(), text.end());
  const char* const end = bytes.data() + bytes.size();
  TValue atOnce[kQuickNumbers];
  int atOnceCount = -1;
  const bool taken =
      readAtOnce(bytes.data(), static_cast<int>(record.size()), end, atOnce, atOnceCount);
  if (!taken) return false;
  const TGeneralReading general = GeneralReading(record, decimalSymbol, slashReferences);
  EXPECT_EQ(general.error, "") << ::testing::PrintToString(record);
  EXPECT_EQ(static_cast<size_t>(atOnceCount), general.numbers.size())
      << ::testing::PrintToString(record);
  for (int k = 0; k < atOnceCount && k < static_cast<int>(general.numbers.size()); ++k) {
    EXPECT_EQ(Bits(atOnce[k]), Bits(FromGeneral<TValue>(general.numbers[k])))
        << ::testing::PrintToString(record) << " number " << k;
  }
  return true;
}

// Every case read with 0 to 140 bytes after its line feed: declined within 72 bytes of the
// end (136 for a record longer than 63 bytes), so that no read reaches it, taken as the case
// says otherwise.
template <typename TRead>
void ExpectTakenAtEveryDistanceFromTheEnd(const std::vector<TLineRoadCase>& cases, TRead read) {
  for (const TLineRoadCase& c : cases) {
    const size_t room = c.record.size() > 63 ? 136 : 72;
    for (size_t padding = 0; padding <= 140; ++padding) {
      const size_t following = c.record.size() + 1 + padding;
      const bool taken = read(c.record, std::string(padding, ' '));
      if (following < room) {
        EXPECT_FALSE(taken) << ::testing::PrintToString(c.record) << " " << padding;
      } else {
        EXPECT_EQ(taken, c.taken) << ::testing::PrintToString(c.record) << " " << padding;
      }
    }
  }
}

// A loop record on the quick road against the general road, of the default reading or with
// the slash references of full reading.
bool LoopRecordReadsAgree(const std::string& record, const std::string& after,
                          bool slashReferences = false) {
  return ReadsAgree<int32_t>(record, after, '.', slashReferences,
                             [slashReferences](const char* p, int length, const char* end,
                                               int32_t* vertexNumbers, int& count) {
                               return QuickReadLoopRecord(p, length, end, slashReferences,
                                                          vertexNumbers, count);
                             });
}

TEST(QuickRecordRoad, LoopRecordsMatchTheGeneralRoad) {
  const std::string nul(1, '\0');
  const std::vector<TLineRoadCase> cases = {
      {"f 1 2 3", true},
      {"f 999999 1000000 999001", true},
      {"f\t1\t2\t3\t", true},
      {"f 1" + nul + "2" + nul + "3", true},
      {"F 1 \x1f 2 \x01 3", true},
      {"   f 5 6 7", false},  // the keyword letter only counts as a blank first
      {"l 1", true},
      {"f 0 00000000 00000001", true},
      {"f 16777216 16777215 1", true},
      {"f 16777217 1 2", false},
      {"f 99999999 1 2", false},
      {"f 123456789 1 2", false},
      {"f 1 2 3x", false},
      {"f 1 -2 3", false},
      {"f 1.5 2 3", false},
      {"f 1 2f3", false},  // a keyword letter past the first byte: left to the other road
      {"fo 1 2 3", false},
      {"f 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", true},
      {"f 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", false},
      // Tokens across the 16- and 32-byte steps, and records longer than 32 bytes.
      {"f 1234567 1234567 12345678", true},
      {"f 12345 123456 1234567 12345678 1", true},
      {"f 1 2 3" + std::string(25, ' ') + "4", true},
      {"f 1 2 3" + std::string(55, ' ') + "4", true},
      {"f 1 2 3" + std::string(56, ' ') + "4", true},  // 64 bytes: two words of masks
      {"f 1 2 3" + std::string(60, ' ') + "4", true},
      {"f 1 2 3" + std::string(119, ' ') + "4", true},  // 127 bytes
      {"f 1 2 3" + std::string(120, ' ') + "4", false},
      {"f 1" + std::string(60, ' ') + "12345678 99999999", false},
      {"f 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16" + std::string(30, ' ') + "17", false},
  };
  ExpectTakenAtEveryDistanceFromTheEnd(cases,
                                       [](const std::string& record, const std::string& after) {
                                         return LoopRecordReadsAgree(record, after);
                                       });
  // Full reading: a reference goes on with slashes and digits and stands for its first
  // number; any other tail, or a token that begins with a slash, is left to the general road.
  const std::vector<TLineRoadCase> slashCases = {
      {"f 1/1/1 2/2/2 3/3/3", true},
      {"f 1//1 2//2 3//3", true},
      {"f 1/2 2/3 3/4", true},
      {"f 1/ 2// 3///", true},
      {"f 12345678/1/1 1 2", true},
      {"f 1 2 3", true},
      {"f 123456789/1 1 2", false},
      {"f 16777217/1 1 2", false},
      {"f /1 2 3", false},
      {"f 1/abc 2 3", false},
      {"f 1/-1/1 2 3", false},
      {"f -1/-1/-1 1 2", false},
      {"f 1/1/1 2/2/2 3/3/3 4/4/4 5/5/5 6/6/6 7/7/7 8/8/8 9/9/9 10/1/1", true},
      // Longer than 63 bytes: faces of a mesh of a million vertices.
      {"f 1234567/1234567/1234567 1234568/1234568/1234568 1234569/1234569/1234569", true},
      {"f 999999/999999/999999 1000000//1000000 16777216/1/1 12/12/12", true},
      {"f 1234567/1234567/1234567 1234568/1234568/1234568 16777217/1/1", false},
      {"f 1234567/1234567/1234567 1234568/1234568/1234568 /1 1234569", false},
      {"f 1234567/1234567/1234567 1234568/1234568/1234568 123456789/1 1", false},
  };
  ExpectTakenAtEveryDistanceFromTheEnd(slashCases,
                                       [](const std::string& record, const std::string& after) {
                                         return LoopRecordReadsAgree(record, after, true);
                                       });
  // Without full reading a slash is no part of a reference.
  EXPECT_FALSE(LoopRecordReadsAgree("f 1/1/1 2/2/2 3/3/3", std::string(80, ' ')));
}

TEST(QuickRecordRoad, RandomLoopRecordsMatchTheGeneralRoad) {
  // Random loop records of whole references and of tokens the quick road must decline, with
  // every separator; each read at once as the general road reads it, or declined.
  const std::vector<std::string> tokens = {
      "1",        "7",        "0",        "00000000", "00000001",  "1234567",
      "12345678", "16777216", "16777217", "99999999", "123456789", "-1",
      "+2",       "1.5",      "12a",      "3e1",      "0000000012"};
  // In full reading, also with the tails of the slash forms, and tails no reference has.
  const std::vector<std::string> tails = {"", "", "/1/1", "//12", "/3", "/", "/x", "/-1", "/1.5"};
  std::mt19937 random(21);
  int read = 0;
  for (int round = 0; round < 6000; ++round) {
    const bool full = round % 2 == 1;
    std::string record = round % 4 < 2 ? "f " : "l";
    const int count = 1 + static_cast<int>(random() % 5);
    for (int k = 0; k < count; ++k) {
      record += (k == 0 ? " " : kSeparators[random() % kSeparators.size()]) +
                tokens[random() % (round % 3 == 0 ? tokens.size() : 10)] +
                (full ? tails[random() % tails.size()] : "");
    }
    if (LoopRecordReadsAgree(record, std::string(72, ' '), full)) ++read;
    if (::testing::Test::HasFailure()) return;
  }
  // Most records are read so.
  EXPECT_GT(read, 500);
}

// A vertex record on the quick road against the general road.
bool VertexRecordReadsAgree(const std::string& record, const std::string& after,
                            char decimalSymbol = '.') {
  return ReadsAgree<float>(
      record, after, decimalSymbol, false,
      [decimalSymbol](const char* p, int length, const char* end, float* numbers, int& count) {
        return QuickReadVertexRecord(p, length, end, decimalSymbol, numbers, count);
      });
}

TEST(QuickRecordRoad, VertexRecordsMatchTheGeneralRoad) {
  const std::string nul(1, '\0');
  const std::vector<TLineRoadCase> cases = {
      {"v 1 2 3", true},
      {"v -2.700000 -2.700000 -0.700000", true},
      {"v +1.5 -.5 5.", true},
      {"v -0 +0 0.0", true},
      {"v\t1.25\t-3\t4\t", true},
      {"v 1" + nul + "2" + nul + "3", true},
      // Longer tokens, and the symbol in the eighth byte, digit by digit through the midpoint
      // check: up to 16 bytes after the sign.
      {"v 12345678 1234567. 0.1234567", true},
      {"v -12.345678 123.4567890 -1234.567890", true},
      {"v 1234567890123456 -.123456789012345 0", true},
      {"v 12345678901234567 0 0", false},
      {"v 0 -1.23456789012345678 0", false},
      {"v 22.656172 10.214539 16.869690", true},
      {"v -0.0000000000 1.5 2", true},
      {"v 12345678 .1234567 1.234567", true},
      {"v 1.2345678 0 0", true},  // nine bytes
      {"v 123456789 0 0", true},
      {"v 1.2.3456789 0 0", false},
      {"v 16777217 99999999 0", true},
      {"v 1.2.3 0 0", false},
      {"v - 1 2", false},
      {"v . 1 2", false},
      {"v 1-2 0 0", false},
      {"v --1 0 0", false},
      {"v +-1 0 0", false},
      {"v 1e5 0 0", false},
      {"v 1,5 0 0", false},
      {"v 1 2 3x", false},
      {"v 1 2v3", false},  // a keyword letter past the first byte: left to the other road
      {"  v 1 2 3", false},
      {"v 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", true},
      {"v 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", false},
      {"v 1", true},  // the caller asks for three
      // Tokens across the 16- and 32-byte steps, and records longer than 32 bytes.
      {"v -12.34567 -12.34567 -12.34567 -1.5 -2.25", true},
      {"v 1 2 3" + std::string(25, ' ') + "-4.5", true},
      {"v 1 2 3" + std::string(52, ' ') + "-4.5", true},
      {"v 1 2 3" + std::string(53, ' ') + "-4.5", false},  // 64 bytes
  };
  ExpectTakenAtEveryDistanceFromTheEnd(cases,
                                       [](const std::string& record, const std::string& after) {
                                         return VertexRecordReadsAgree(record, after);
                                       });
  // Another decimal symbol, and the first of them read as a plain token byte.
  const std::string after(80, ' ');
  EXPECT_TRUE(VertexRecordReadsAgree("v 1,5 -2,25 ,5", after, ','));
  EXPECT_FALSE(VertexRecordReadsAgree("v 1.5 -2,25 ,5", after, ','));
}

TEST(QuickRecordRoad, RecordsReadAtOnceAfterARecordOfTheSameLayout) {
  // The layout of the record before is only a guess: same digit positions with other
  // digits, a value beyond 2^24, and the same digits in a record of another length.
  const std::string after(80, ' ');
  const std::vector<std::vector<std::string>> runs = {
      {"f 11 22 33", "f 44 55 66", "f 44 55 66 ", "f 44 55 66", "f 4 55 66"},
      {"f 16777216 1 2", "f 16777217 1 2", "f 16777216 1 2"},
      {"f 99999999 1 2", "f 10000000 1 2"},
      {"l 1 2", "l 1 2x", "l 1 2"},
  };
  for (const std::vector<std::string>& run : runs) {
    for (const std::string& record : run) LoopRecordReadsAgree(record, after);
  }
  // Long records of slash references (full reading), with a guess of their own.
  const std::string longAfter(140, ' ');
  for (const char* record :
       {"f 1234567/1234567/1234567 1234568/1234568/1234568 1234569/1234569/1234569",
        "f 7654321/7654321/7654321 8654321/8654321/8654321 9654321/9654321/9654321",
        "f 16777217/654321/7654321 8654321/8654321/8654321 9654321/9654321/9654321",
        "f 7654321/7654321/7654321 8654321/8654321/8654321 9654321/9654321/9654321",
        "f 7654321/7654321/7654321 8654321/8654321/8654321 9654321/9654321//654321", "f 1 2 3",
        "f 7654321/7654321/7654321 8654321/8654321/8654321 9654321/9654321/9654321"}) {
    LoopRecordReadsAgree(record, longAfter, true);
  }
  // Numbers: the same masks with other digits, a sign or the symbol elsewhere, another
  // symbol at the same place, and a token refused after one of the same layout.
  const std::vector<std::vector<std::pair<std::string, char>>> numberRuns = {
      {{"v 1.5 -2.25 3", '.'}, {"v 7.1 -9.99 0", '.'}, {"v 7.1 +9.99 0", '.'}},
      {{"v 1.5 -2.25 3", '.'}, {"v 15. -2.25 3", '.'}, {"v 1.5 -22.5 3", '.'}},
      {{"v -1.5 2 3", '.'}, {"v  1.5 2 3", '.'}, {"v -1.5 2 3", '.'}},
      {{"v 1.5 2 3", '.'}, {"v 1,5 2 3", ','}, {"v 1.5 2 3", ','}},
      {{"v 1234567. 0 0", '.'}, {"v 123456.7 0 0", '.'}, {"v 1234567. 0 0", '.'}},
  };
  for (const auto& run : numberRuns) {
    for (const auto& [record, symbol] : run) {
      VertexRecordReadsAgree(record, after, symbol);
    }
  }
  // And in a load: faces that repeat a layout, between faces that change it.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "v " + std::to_string(i) + " 0 1\n";
  std::set<TEdge> expected;
  std::mt19937 random(5);
  for (int record = 0; record < 2000; ++record) {
    const int width = record % 50 < 40 ? 3 : 1 + static_cast<int>(random() % 3);
    std::vector<int> numbers;
    text += "f";
    for (int k = 0; k < 3; ++k) {
      const int n = width == 3 ? 100 + static_cast<int>(random() % 100)
                               : 1 + static_cast<int>(random() % (width == 1 ? 9 : 99));
      numbers.push_back(n - 1);
      text += " " + std::to_string(n);
    }
    text += "\n";
    for (int k = 0; k < 3; ++k) {
      const int a = numbers[k];
      const int b = numbers[(k + 1) % 3];
      expected.insert({std::min(a, b), std::max(a, b)});
    }
  }
  const TLoadOutcome got = LoadText(text);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(std::set<TEdge>(got.edges.begin(), got.edges.end()), expected);
  EXPECT_EQ(got.edges.size(), expected.size());
}

}  // namespace

#include "import/GeneralRecordRoad.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "import/LineKind.h"
#include "import/NumberToken.h"
#include "import/ParsedNumbers.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"

namespace {

constexpr char kLineFeed = 10;
constexpr char kQuote = '"';

// Byte classes of a record.
enum : uint8_t { kTokenByte = 0, kSeparatorByte = 1, kRecordEnd = 2 };

constexpr std::array<uint8_t, 256> MakeClasses(bool lineFeedEnds) {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c <= 32; ++c) table[c] = kSeparatorByte;
  for (int c = 0; c < 256; ++c) {
    if (kKeywordLetters[static_cast<size_t>(c)]) table[static_cast<size_t>(c)] = kSeparatorByte;
  }
  if (lineFeedEnds) table[kLineFeed] = kRecordEnd;
  return table;
}
constexpr std::array<uint8_t, 256> kFileClasses = MakeClasses(true);
constexpr std::array<uint8_t, 256> kWholeClasses = MakeClasses(false);

inline uint8_t ClassOf(const std::array<uint8_t, 256>& classes, char c) {
  return classes[static_cast<unsigned char>(c)];
}

// The unquoted text of the last quoted token, kept between records so quoting allocates
// nothing per record.
std::string QuotedText;

// Unquotes the quoted token at p (its opening quote) into quotedText; a quote never closed
// takes the rest up to trimmedEnd. Returns where splitting goes on.
const char* ReadQuotedToken(const char* p, const char* trimmedEnd, std::string& quotedText) {
  quotedText.clear();
  const char* q = p + 1;
  while (q < trimmedEnd) {
    if (*q == kQuote) {
      if (q + 1 < trimmedEnd && q[1] == kQuote) {
        quotedText.push_back(kQuote);
        q += 2;
        continue;
      }
      return q + 1;
    }
    // The keyword letters became blanks before splitting, inside quotes too; control
    // characters (NUL included) stay as they are there.
    const bool letter =
        static_cast<unsigned char>(*q) > 32 && ClassOf(kWholeClasses, *q) != kTokenByte;
    quotedText.push_back(letter ? ' ' : *q);
    ++q;
  }
  return trimmedEnd;
}

// Splits and converts the record from p to its end (the first line feed when kLineFeedEnds,
// else end) and returns that end.
// The numbers go to numbers and numberCount, quoted tokens through quotedText.
template <bool kLineFeedEnds>
const char* ReadRecord(const char* p, const char* const end, bool slashReferences,
                       std::vector<float>& numbers, int32_t& numberCount, std::string& quotedText) {
  const std::array<uint8_t, 256>& classes = kLineFeedEnds ? kFileClasses : kWholeClasses;
  const char userSymbol = DecimalSeparator;  // TokenToSingle reads the full stop too
  numbers.clear();
  const char* trimmedEnd = nullptr;  // found when a quote needs it
  TTokenStatus failure = TTokenStatus::kNumber;
  std::string failedToken;
  int64_t tokenCount = 0;
  for (;;) {
    uint8_t byteClass = kRecordEnd;
    while (p < end && (byteClass = ClassOf(classes, *p)) == kSeparatorByte) ++p;
    if (p == end || byteClass == kRecordEnd) break;
    ++tokenCount;
    std::string_view token;
    if (*p == kQuote) {
      if (trimmedEnd == nullptr) {
        const char* recordEnd = end;
        if (kLineFeedEnds) {
          const void* lineFeed = std::memchr(p, kLineFeed, static_cast<size_t>(end - p));
          if (lineFeed != nullptr) recordEnd = static_cast<const char*>(lineFeed);
        }
        trimmedEnd = recordEnd;
        while (trimmedEnd > p && ClassOf(kWholeClasses, trimmedEnd[-1]) == kSeparatorByte)
          --trimmedEnd;
      }
      p = ReadQuotedToken(p, trimmedEnd, quotedText);
      token = quotedText;
    } else {
      const char* const start = p;
      while (p < end && ClassOf(classes, *p) == kTokenByte) ++p;
      token = std::string_view(start, static_cast<size_t>(p - start));
    }
    // After the first token that is no number, the others are only counted.
    if (failure != TTokenStatus::kNumber) continue;
    // A reference a/b/c, a//c or a/b stands for its a; the rest is not read.
    std::string_view number = token;
    if (slashReferences) number = number.substr(0, number.find('/'));
    float value = 0;
    const TTokenStatus status = TokenToSingle(number, userSymbol, value);
    if (status == TTokenStatus::kNumber) {
      numbers.push_back(value);
    } else {
      failure = status;
      failedToken.assign(token);
    }
  }
  if (failure != TTokenStatus::kNumber) {
    numbers.resize(static_cast<size_t>(tokenCount));
    numberCount = static_cast<int32_t>(tokenCount);
    if (failure == TTokenStatus::kOverflow) RaiseError(kFloatingPointOverflow);
    RaiseError(InvalidFloatValueMessage(failedToken));
  }
  numberCount = static_cast<int32_t>(numbers.size());
  return p;
}

}  // namespace

const char* GeneralReadFileRecord(const char* begin, const char* end, bool slashReferences) {
  return ReadRecord<true>(begin, end, slashReferences, Numbers, NumberCount, QuotedText);
}

const char* GeneralReadFileRecord(const char* begin, const char* end, bool slashReferences,
                                  TRecordNumbers& into) {
  return ReadRecord<true>(begin, end, slashReferences, into.numbers, into.count, into.quoted);
}

void GeneralReadWholeRecord(const char* begin, const char* end) {
  ReadRecord<false>(begin, end, false, Numbers, NumberCount, QuotedText);
}

void ReleaseGeneralRoadScratch() {
  std::string().swap(QuotedText);
}

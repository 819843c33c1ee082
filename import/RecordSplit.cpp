#include "import/RecordSplit.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "import/NumberToken.h"
#include "import/ObjReader.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kLineFeed = 10;
constexpr char kQuote = '"';

// Byte classes of a record.
enum : uint8_t { kTokenByte = 0, kSeparatorByte = 1, kRecordEnd = 2 };

constexpr std::array<uint8_t, 256> MakeClasses(bool lineFeedEnds) {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c <= 32; ++c) table[c] = kSeparatorByte;
  for (const char letter : {'v', 'V', 'f', 'F', 'o', 'O', 'l', 'L'}) {
    table[static_cast<unsigned char>(letter)] = kSeparatorByte;
  }
  if (lineFeedEnds) table[kLineFeed] = kRecordEnd;
  return table;
}
constexpr std::array<uint8_t, 256> kFileClasses = MakeClasses(true);
constexpr std::array<uint8_t, 256> kWholeClasses = MakeClasses(false);

inline uint8_t ClassOf(const std::array<uint8_t, 256>& classes, char c) {
  return classes[static_cast<unsigned char>(c)];
}

inline bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// The unquoted text of the last quoted token, kept between records so quoting allocates
// nothing per record.
std::string QuotedText;

// Reads the run of digits at q into digits (which overflows, harmlessly, past 19 digits);
// returns how many there were.
inline int64_t ReadDigits(const char*& q, const char* end, uint64_t& digits) {
  const char* const start = q;
  while (q < end && IsDigit(*q)) digits = digits * 10 + static_cast<uint64_t>(*q++ - '0');
  return q - start;
}

// The eight bytes at p xor '0': a digit is a byte of 0 .. 9.
inline uint64_t TokenWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word ^ 0x3030303030303030u;
}

// The value of the digit bytes (0 .. 9) at the top of v, with zero bytes below them, joined
// in three multiplications.
inline uint64_t JoinTopDigits(uint64_t v) {
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (uint64_t{1000000} << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t{10000} << 32)))) >>
      32;
  return static_cast<uint32_t>(v);
}

// The number of digits that begin the eight bytes at p (0 to 8), and their value. In the
// word of the eight bytes xor '0', a digit is a byte of 0 .. 9; adding 0x76 sets the top bit
// of every byte above 9 (a carry out of a byte only follows a byte that is no digit, and
// only the first of those counts). Then the digits, shifted to the top with zeros before
// them, are joined.
inline int EightDigits(const char* p, uint64_t& value) {
  const uint64_t digits = TokenWord(p);
  const uint64_t nonDigits = ((digits + 0x7676767676767676u) | digits) & 0x8080808080808080u;
  const int count = nonDigits == 0 ? 8 : std::countr_zero(nonDigits) >> 3;
  if (count == 0) {
    value = 0;
    return 0;
  }
  value = JoinTopDigits(digits << (8 * (8 - count)));
  return count;
}

constexpr uint64_t kIntegerPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};

// Exact powers of ten in double precision.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a plain token [+|-] digits [separator digits] from its digits as one integer
// (at most 19 of them, fractionDigits after the separator). An integer up to 2^24 is exact
// in single precision. Otherwise the digits make an integer m below 2^53 and the value is
// m / 10^k with k <= 22: both exact doubles, so the quotient is the double nearest to the
// decimal value, and from there the single is the one of the extended rounding unless the
// double lies near a single-precision midpoint (FastTokenToSingle decides the same way).
// Returns false when this road cannot vouch for the value.
inline bool PlainDigitsToSingle(uint64_t digits, int64_t digitCount, int64_t fractionDigits,
                                bool negative, float& value) {
  if (digitCount == 0 || digitCount > 19) return false;
  if (fractionDigits == 0 && digits <= (uint64_t{1} << 24)) {
    const float whole = static_cast<float>(digits);
    value = negative ? -whole : whole;
    return true;
  }
  if (digits > (uint64_t{1} << 53) || fractionDigits > 22) return false;
  const double magnitude = static_cast<double>(digits) / kPowersOfTen[fractionDigits];
  float single;
  if (magnitude == 0) {
    single = 0;
  } else {
    if (!(magnitude >= 0x1p-126 && magnitude < 0x1p127)) return false;
    constexpr uint64_t kLowBits = (uint64_t{1} << 29) - 1;
    const int64_t low = static_cast<int64_t>(std::bit_cast<uint64_t>(magnitude) & kLowBits);
    if (low >= (int64_t{1} << 28) - 4 && low <= (int64_t{1} << 28) + 4) return false;
    single = static_cast<float>(magnitude);
  }
  value = negative ? -single : single;
  return true;
}

// The quick reading of a plain token at p, ended by a separator, the record's end or end.
// Returns false, with p unchanged, for anything else.
inline bool QuickNumber(const char*& p, const char* end, const std::array<uint8_t, 256>& classes,
                        char decimalSymbol, float& value) {
  const char* q = p;
  bool negative = false;
  if (*q == '-' || *q == '+') {
    negative = *q == '-';
    ++q;
  }
  uint64_t digits = 0;
  int64_t digitCount = ReadDigits(q, end, digits);
  int64_t fractionDigits = 0;
  if (q < end && *q == decimalSymbol) {
    ++q;
    fractionDigits = ReadDigits(q, end, digits);
    digitCount += fractionDigits;
  }
  if (q < end && ClassOf(classes, *q) == kTokenByte) return false;
  if (!PlainDigitsToSingle(digits, digitCount, fractionDigits, negative, value)) return false;
  p = q;
  return true;
}

// The digits at p into digits; eight at a time while eight bytes remain before end.
inline const char* ReadPlainDigits(const char* p, const char* end, uint64_t& digits) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      uint64_t value;
      const int n = EightDigits(p, value);
      digits = digits * kIntegerPowersOfTen[n] + value;
      p += n;
      if (n < 8) return p;
    }
  }
  while (IsDigit(*p)) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
  return p;
}

// A plain token at p (after its sign) of at most eight bytes: digits [symbol digits] with
// a digit in it, then a separator or the line feed; the nine bytes at p must be readable.
// Its digits as one integer into digits (digitCount of them, a leading zero counted in when
// there is a symbol), and fractionDigits of them after the symbol. Returns the token's
// length, or 0 when the bytes hold no such token. In the word of the eight bytes xor '0' a
// digit is a byte of 0 .. 9: adding 0x76 to each byte without its top bit (so no carry
// crosses into the next byte) sets the top bit of every other byte. The symbol is taken out
// by moving the digits before it up one byte, over it; a zero byte takes their place. Then
// the digit bytes, shifted to the top, are joined (JoinTopDigits).
inline int EightByteToken(const char* p, char decimalSymbol, uint64_t& digits, int64_t& digitCount,
                          int64_t& fractionDigits) {
  constexpr uint64_t kTopBits = 0x8080808080808080u;
  uint64_t d = TokenWord(p);
  const uint64_t nonDigits = (((d & ~kTopBits) + 0x7676767676767676u) | d) & kTopBits;
  int length = nonDigits == 0 ? 8 : std::countr_zero(nonDigits) >> 3;
  int64_t fraction = 0;
  if (length < 8 && p[length] == decimalSymbol) {
    const int first = length;
    if (first == 7) return 0;
    const uint64_t after = nonDigits & (nonDigits - 1);
    length = after == 0 ? 8 : std::countr_zero(after) >> 3;
    if (length == 1) return 0;  // the symbol alone
    fraction = length - first - 1;
    const uint64_t before = (uint64_t{1} << (8 * first)) - 1;
    const uint64_t upTo = (uint64_t{1} << (8 * (first + 1))) - 1;
    d = ((d & before) << 8) | (d & ~upTo);
  } else if (length == 0) {
    return 0;
  }
  if (ClassOf(kFileClasses, p[length]) == kTokenByte) return 0;
  digits = JoinTopDigits(d << (8 * (8 - length)));
  digitCount = length;
  fractionDigits = fraction;
  return length;
}

// Powers of ten 10^-k rounded to double, for the short tokens below.
constexpr double kInversePowersOfTen[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};

// The value of a token of at most eight bytes: D = digits < 10^8 with k = fractionDigits
// <= 7 and x = D / 10^k. The double q = D * 10^-k (within x 2^-51 of x, and D itself for
// k = 0) rounds to the single that the extended value of x rounds to, with no guard. For
// k >= 1, D < 10^7 and x < 2^24, where a midpoint m between two singles is M / 2^j with M
// odd and above 2^24. x = m would need j <= k and D = M 5^j 10^(k - j) > 2^24 > 10^7, so x
// is no midpoint, and |x - m| = |D 2^j - M 10^k| / (10^k 2^j) >= 1 / (10^k 2^j), which is
// m / (10^k M) > m 2^-49, while q and the extended value lie within x 2^-51 of x: no
// midpoint lies between x and either of them.
inline float ShortTokenToSingle(uint64_t digits, int64_t fractionDigits, bool negative) {
  const float magnitude =
      static_cast<float>(static_cast<double>(digits) * kInversePowersOfTen[fractionDigits]);
  return negative ? -magnitude : magnitude;
}

// The lengths of the last short token and the last reference read, as the guesses for the
// next ones: only guesses, any values give the same results.
int GuessedTokenLength = 8;
int GuessedReferenceLength = 6;

// The step past a token of length bytes. When that is the guessed length, the step is the
// guess itself, which the compiler cannot tell from the length: the next token's address
// then waits on a predicted branch instead of on this token's bytes, so the tokens of a
// record and of the records after it are read side by side. References mostly have the
// length of the one before, and so do the coordinates of most models.
inline int StepByGuess(int length, int& guess) {
  // An opaque copy of the guess, made before the comparison.
  int step = guess;
  asm volatile("" : "+r"(step));
  if (length == guess) [[likely]] {
    guess = step;  // and the next guess does not wait on the length either
    return step;
  }
  // Kept a branch: a conditional move would wait on the length again.
  asm volatile("");
  guess = length;
  return length;
}

// The reading of a record at once: the classes of all its bytes, found in vector
// registers, give where every token starts and ends.
constexpr int kShortLine = 32;

// One bit per byte of a record, bit i for byte i.
struct TLineMasks {
  uint64_t digits = 0;
  uint64_t blanks = 0;  // codes 0 to 32
  uint64_t symbols = 0;
  uint64_t minuses = 0;
  uint64_t pluses = 0;
};

#if defined(__SSE2__)
inline uint64_t MaskOf(__m128i matches, int at) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(matches))) << at;
}

// The masks of the 16 bytes at p + at; kSigned also those of the symbol and the signs.
template <bool kSigned>
inline void AddChunkMasks(const char* p, int at, char decimalSymbol, TLineMasks& masks) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  const __m128i fromZero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  masks.digits |= MaskOf(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero), at);
  masks.blanks |= MaskOf(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(32)), bytes), at);
  if constexpr (kSigned) {
    masks.symbols |= MaskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(decimalSymbol)), at);
    masks.minuses |= MaskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')), at);
    masks.pluses |= MaskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')), at);
  }
}

// The masks of the length bytes at p (its line feed stands after them), and the bits of
// them; false when they are more than kLongestPlainLine or the bytes read (up to 64 at p,
// and eight at each token) could reach end.
template <bool kSigned>
inline bool LineMasksAt(const char* p, int length, const char* end, char decimalSymbol,
                        TLineMasks& masks, uint64_t& inLine) {
  if (length > kLongestPlainLine || end - p < 2 * kShortLine + 8) return false;
  AddChunkMasks<kSigned>(p, 0, decimalSymbol, masks);
  AddChunkMasks<kSigned>(p, 16, decimalSymbol, masks);
  if (length > kShortLine) [[unlikely]] {
    AddChunkMasks<kSigned>(p, 32, decimalSymbol, masks);
    AddChunkMasks<kSigned>(p, 48, decimalSymbol, masks);
  }
  inLine = (uint64_t{1} << length) - 1;
  masks.digits &= inLine;
  masks.blanks &= inLine;
  masks.symbols &= inLine;
  masks.minuses &= inLine;
  masks.pluses &= inLine;
  // The keyword letter that begins most records separates like a blank; a letter anywhere
  // else is left to the token-by-token road.
  if (ClassOf(kFileClasses, *p) == kSeparatorByte) masks.blanks |= 1;
  return true;
}
#else
template <bool kSigned>
inline bool LineMasksAt(const char*, int, const char*, char, TLineMasks&, uint64_t&) {
  return false;
}
#endif

}  // namespace

// Every scan stops at the line feed that is known to follow (it is no separator, digit,
// sign or decimal symbol), so none needs to watch for the end of the text.
const char* ReadPlainRecord(const char* p, const char* end, char decimalSymbol, float* numbers,
                            int& count) {
  int guessedLength = GuessedTokenLength;
  int n = 0;
  for (;;) {
    while (ClassOf(kFileClasses, *p) == kSeparatorByte) ++p;
    if (*p == kLineFeed) break;
    if (n == kPlainNumbers) return nullptr;
    bool negative = false;
    if (*p == '-' || *p == '+') {
      negative = *p == '-';
      ++p;
    }
    uint64_t digits = 0;
    int64_t digitCount = 0;
    int64_t fractionDigits = 0;
    if (end - p > 8) {
      if (const int length = EightByteToken(p, decimalSymbol, digits, digitCount, fractionDigits)) {
        p += StepByGuess(length, guessedLength);
        numbers[n++] = ShortTokenToSingle(digits, fractionDigits, negative);
        continue;
      }
    }
    {
      const char* const start = p;
      p = ReadPlainDigits(p, end, digits);
      digitCount = p - start;
      if (*p == decimalSymbol) {
        const char* const fractionStart = ++p;
        p = ReadPlainDigits(p, end, digits);
        fractionDigits = p - fractionStart;
        digitCount += fractionDigits;
      }
      if (ClassOf(kFileClasses, *p) == kTokenByte) return nullptr;
    }
    if (!PlainDigitsToSingle(digits, digitCount, fractionDigits, negative, numbers[n])) {
      return nullptr;
    }
    ++n;
  }
  count = n;
  GuessedTokenLength = guessedLength;
  return p;
}

// As ReadPlainRecord, for tokens of up to eight digits alone.
const char* ReadPlainReferences(const char* p, const char* end, int32_t* vertexNumbers,
                                int& count) {
  int guessedLength = GuessedReferenceLength;
  int n = 0;
  for (;;) {
    while (ClassOf(kFileClasses, *p) == kSeparatorByte) ++p;
    if (*p == kLineFeed) break;
    if (n == kPlainNumbers || end - p <= 8) return nullptr;
    uint64_t value;
    const int length = EightDigits(p, value);
    // A token of digits alone, ended by a separator or the line feed, and exact in single
    // precision: reference n reads as float n, so as vertex number n - 1 (and 0, which names
    // no vertex, as -1).
    if (length == 0 || ClassOf(kFileClasses, p[length]) == kTokenByte ||
        value > (uint64_t{1} << 24)) {
      return nullptr;
    }
    vertexNumbers[n++] = static_cast<int32_t>(value) - 1;
    p += StepByGuess(length, guessedLength);
  }
  count = n;
  GuessedReferenceLength = guessedLength;
  return p;
}

namespace {

// Where the tokens of a record of references stand, from its digit bits: the layout of the
// last record read so, kept as the guess for the next one. Records of a model mostly repeat
// the layout of the one before; then every token's bytes are read from where the guess puts
// them, so they wait on no byte of the record, which only checks the guess.
struct TReferenceLayout {
  int length = -1;  // of the record it was made from; -1 while it holds none
  uint64_t digits = 0;
  int count = 0;
  int starts[kPlainNumbers] = {};
  // Left shifts that bring a token's digits to the top of its eight bytes.
  int shifts[kPlainNumbers] = {};
};
TReferenceLayout GuessedReferenceLayout;

// The layout of a record of length bytes with these digit bits; false when a token has
// more than eight digits or there are more than kPlainNumbers tokens.
bool MakeReferenceLayout(uint64_t digits, int length, TReferenceLayout& layout) {
  layout.length = -1;
  int n = 0;
  for (uint64_t starts = digits & ~(digits << 1); starts != 0; starts &= starts - 1) {
    if (n == kPlainNumbers) return false;
    const int start = std::countr_zero(starts);
    const int digitCount = std::countr_zero(~(digits >> start));
    if (digitCount > 8) return false;
    layout.starts[n] = start;
    layout.shifts[n] = 8 * (8 - digitCount);
    ++n;
  }
  layout.count = n;
  layout.digits = digits;
  layout.length = length;
  return true;
}

}  // namespace

bool ReadPlainLineReferences(const char* p, int length, const char* end, int32_t* vertexNumbers,
                             int& count) {
  TLineMasks masks;
  uint64_t inLine;
  if (!LineMasksAt<false>(p, length, end, 0, masks, inLine)) return false;
  if ((masks.digits | masks.blanks) != inLine) return false;
  TReferenceLayout& layout = GuessedReferenceLayout;
  if (masks.digits != layout.digits || length != layout.length) [[unlikely]] {
    if (!MakeReferenceLayout(masks.digits, length, layout)) return false;
  }
  const int n = layout.count;
  // Bit 32 set for any value above 2^24 (all are below 10^8).
  uint64_t tooLarge = 0;
  for (int k = 0; k < n; ++k) {
    const uint64_t value = JoinTopDigits(TokenWord(p + layout.starts[k]) << layout.shifts[k]);
    tooLarge |= value + ((uint64_t{1} << 32) - (uint64_t{1} << 24) - 1);
    vertexNumbers[k] = static_cast<int32_t>(value) - 1;
  }
  count = n;
  return (tooLarge >> 32) == 0;
}

namespace {

// The same for a record of short numbers: its masks, and for every token where its bytes
// after the sign stand, how the symbol is taken out, and its sign.
struct TNumberLayout {
  int length = -1;
  TLineMasks masks;
  int count = 0;
  int starts[kPlainNumbers] = {};
  int shifts[kPlainNumbers] = {};
  // The token's eight bytes become ((d & belowSymbol) << 8) | (d & aboveSymbol): with a
  // symbol, the digits before it move up over it, as in EightByteToken; without, d stays.
  uint64_t belowSymbol[kPlainNumbers] = {};
  uint64_t aboveSymbol[kPlainNumbers] = {};
  int fractionDigits[kPlainNumbers] = {};
  bool negative[kPlainNumbers] = {};
};
TNumberLayout GuessedNumberLayout;

bool SameMasks(const TLineMasks& a, const TLineMasks& b) {
  return ((a.digits ^ b.digits) | (a.symbols ^ b.symbols) | (a.minuses ^ b.minuses) |
          (a.pluses ^ b.pluses)) == 0;
}

// The layout of a record of length bytes with these masks (every byte a blank or a token
// byte); false for more than kPlainNumbers tokens or a token EightByteToken does not take:
// a sign past its first byte, more than eight bytes after the sign, no digit, more than one
// symbol, or one in the eighth byte.
bool MakeNumberLayout(const TLineMasks& masks, int length, TNumberLayout& layout) {
  layout.length = -1;
  const uint64_t signs = masks.minuses | masks.pluses;
  const uint64_t tokens = masks.digits | masks.symbols | signs;
  uint64_t starts = tokens & ~(tokens << 1);
  if ((signs & ~starts) != 0) return false;
  int n = 0;
  for (; starts != 0; starts &= starts - 1) {
    if (n == kPlainNumbers) return false;
    const int first = std::countr_zero(starts);
    const int start = first + static_cast<int>((signs >> first) & 1);
    const int bytes = std::countr_zero(~(tokens >> start));
    if (bytes == 0 || bytes > 8) return false;
    const uint64_t symbols = (masks.symbols >> start) & ((uint64_t{1} << bytes) - 1);
    layout.belowSymbol[n] = 0;
    layout.aboveSymbol[n] = ~uint64_t{0};
    layout.fractionDigits[n] = 0;
    if (symbols != 0) {
      const int at = std::countr_zero(symbols);
      if ((symbols & (symbols - 1)) != 0 || at == 7 || bytes == 1) return false;
      layout.belowSymbol[n] = (uint64_t{1} << (8 * at)) - 1;
      layout.aboveSymbol[n] = ~((uint64_t{1} << (8 * (at + 1))) - 1);
      layout.fractionDigits[n] = bytes - at - 1;
    }
    layout.starts[n] = start;
    layout.shifts[n] = 8 * (8 - bytes);
    layout.negative[n] = (masks.minuses >> first) & 1;
    ++n;
  }
  layout.count = n;
  layout.masks = masks;
  layout.length = length;
  return true;
}

}  // namespace

bool ReadPlainLine(const char* p, int length, const char* end, char decimalSymbol, float* numbers,
                   int& count) {
  TLineMasks masks;
  uint64_t inLine;
  if (!LineMasksAt<true>(p, length, end, decimalSymbol, masks, inLine)) return false;
  const uint64_t tokens = masks.digits | masks.symbols | masks.minuses | masks.pluses;
  if ((tokens | masks.blanks) != inLine) return false;
  TNumberLayout& layout = GuessedNumberLayout;
  if (!SameMasks(masks, layout.masks) || length != layout.length) [[unlikely]] {
    if (!MakeNumberLayout(masks, length, layout)) return false;
  }
  const int n = layout.count;
  for (int k = 0; k < n; ++k) {
    const uint64_t d = TokenWord(p + layout.starts[k]);
    const uint64_t joined = ((d & layout.belowSymbol[k]) << 8) | (d & layout.aboveSymbol[k]);
    numbers[k] = ShortTokenToSingle(JoinTopDigits(joined << layout.shifts[k]),
                                    layout.fractionDigits[k], layout.negative[k]);
  }
  count = n;
  return true;
}

bool QuickDecimalSymbol(char decimalSymbol) {
  return ClassOf(kWholeClasses, decimalSymbol) == kTokenByte && !IsDigit(decimalSymbol) &&
         decimalSymbol != '+' && decimalSymbol != '-' && decimalSymbol != 'e' &&
         decimalSymbol != 'E' && decimalSymbol != kQuote;
}

namespace {

// Unquotes the quoted token at p (its opening quote) into QuotedText; a quote never closed
// takes the rest up to trimmedEnd. Returns where splitting goes on.
const char* ReadQuotedToken(const char* p, const char* trimmedEnd) {
  QuotedText.clear();
  const char* q = p + 1;
  while (q < trimmedEnd) {
    if (*q == kQuote) {
      if (q + 1 < trimmedEnd && q[1] == kQuote) {
        QuotedText.push_back(kQuote);
        q += 2;
        continue;
      }
      return q + 1;
    }
    // The keyword letters became blanks before splitting, inside quotes too; control
    // characters (NUL included) stay as they are there.
    const bool letter =
        static_cast<unsigned char>(*q) > 32 && ClassOf(kWholeClasses, *q) != kTokenByte;
    QuotedText.push_back(letter ? ' ' : *q);
    ++q;
  }
  return trimmedEnd;
}

template <bool kLineFeedEnds>
const char* SplitRecord(const char* p, const char* const end) {
  const std::array<uint8_t, 256>& classes = kLineFeedEnds ? kFileClasses : kWholeClasses;
  // Files are written with full stops: the quick reading tries the full stop first, then the
  // user's symbol where that is another (TokenToSingle reads either).
  const char userSymbol = DecimalSeparator;
  const bool quick = QuickDecimalSymbol(userSymbol);
  std::vector<float>& numbers = Numbers;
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
    float value = 0;
    if (quick && failure == TTokenStatus::kNumber &&
        (QuickNumber(p, end, classes, '.', value) ||
         (userSymbol != '.' && QuickNumber(p, end, classes, userSymbol, value)))) {
      numbers.push_back(value);
      continue;
    }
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
      p = ReadQuotedToken(p, trimmedEnd);
      token = QuotedText;
    } else {
      const char* const start = p;
      while (p < end && ClassOf(classes, *p) == kTokenByte) ++p;
      token = std::string_view(start, static_cast<size_t>(p - start));
    }
    if (failure != TTokenStatus::kNumber) continue;
    const TTokenStatus status = TokenToSingle(token, userSymbol, value);
    if (status == TTokenStatus::kNumber) {
      numbers.push_back(value);
    } else {
      failure = status;
      failedToken.assign(token);
    }
  }
  if (failure != TTokenStatus::kNumber) {
    numbers.resize(static_cast<size_t>(tokenCount));
    NumberCount = static_cast<int32_t>(tokenCount);
    if (failure == TTokenStatus::kOverflow) RaiseError(kFloatingPointOverflow);
    RaiseError(InvalidFloatValueMessage(failedToken));
  }
  NumberCount = static_cast<int32_t>(numbers.size());
  return p;
}

}  // namespace

const char* SplitFileRecord(const char* begin, const char* end, bool lineFeedFollows) {
  const char userSymbol = DecimalSeparator;
  if (lineFeedFollows && QuickDecimalSymbol(userSymbol)) {
    float numbers[kPlainNumbers];
    int count = 0;
    const char* lineFeed = ReadPlainRecord(begin, end, '.', numbers, count);
    if (lineFeed == nullptr && userSymbol != '.') {
      lineFeed = ReadPlainRecord(begin, end, userSymbol, numbers, count);
    }
    if (lineFeed != nullptr) {
      Numbers.assign(numbers, numbers + count);
      NumberCount = count;
      return lineFeed;
    }
  }
  return SplitRecord<true>(begin, end);
}

void SplitWholeRecord(const char* begin, const char* end) {
  SplitRecord<false>(begin, end);
}

void ReleaseRecordScratch() {
  std::string().swap(QuotedText);
}

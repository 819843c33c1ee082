#include "import/QuickRecordRoad.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "import/LineKind.h"
#include "import/NumberToken.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kQuote = '"';

// Codes 0 to 32 and the keyword letters (LineKind.h) separate tokens.
constexpr std::array<bool, 256> kSeparators = [] {
  std::array<bool, 256> separators = kKeywordLetters;
  for (int c = 0; c <= 32; ++c) separators[static_cast<size_t>(c)] = true;
  return separators;
}();

inline bool IsSeparator(char c) {
  return kSeparators[static_cast<unsigned char>(c)];
}

inline bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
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

// Exact powers of ten in double precision, for the long tokens of a vertex record.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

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
  uint64_t slashes = 0;
};

// Which masks beyond digits and blanks a reading needs.
enum : int { kSignMasks = 1, kSlashMask = 2 };

#if defined(__SSE2__)
inline uint64_t MaskOf(__m128i matches, int at) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(matches))) << at;
}

// The masks of the 16 bytes at p + at, with those kExtra names.
template <int kExtra>
inline void AddChunkMasks(const char* p, int at, char decimalSymbol, TLineMasks& masks) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  const __m128i fromZero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  masks.digits |= MaskOf(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero), at);
  masks.blanks |= MaskOf(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(32)), bytes), at);
  if constexpr ((kExtra & kSlashMask) != 0) {
    masks.slashes |= MaskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')), at);
  }
  if constexpr ((kExtra & kSignMasks) != 0) {
    masks.symbols |= MaskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(decimalSymbol)), at);
    masks.minuses |= MaskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')), at);
    masks.pluses |= MaskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')), at);
  }
}

// The masks of the length bytes at p (its line feed stands after them), and the bits of
// them; false when they are more than kQuickLongestRecord or the bytes read (up to 64 at p,
// and eight at each token) could reach end.
template <int kExtra>
inline bool LineMasksAt(const char* p, int length, const char* end, char decimalSymbol,
                        TLineMasks& masks, uint64_t& inLine) {
  if (length > kQuickLongestRecord || end - p < 2 * kShortLine + 8) return false;
  AddChunkMasks<kExtra>(p, 0, decimalSymbol, masks);
  AddChunkMasks<kExtra>(p, 16, decimalSymbol, masks);
  if (length > kShortLine) [[unlikely]] {
    AddChunkMasks<kExtra>(p, 32, decimalSymbol, masks);
    AddChunkMasks<kExtra>(p, 48, decimalSymbol, masks);
  }
  inLine = (uint64_t{1} << length) - 1;
  masks.digits &= inLine;
  masks.blanks &= inLine;
  masks.symbols &= inLine;
  masks.minuses &= inLine;
  masks.pluses &= inLine;
  masks.slashes &= inLine;
  // The keyword letter that begins most records separates like a blank; a letter anywhere
  // else is left to the general road.
  if (IsSeparator(*p)) masks.blanks |= 1;
  return true;
}
#else
template <int kExtra>
inline bool LineMasksAt(const char*, int, const char*, char, TLineMasks&, uint64_t&) {
  return false;
}
#endif

}  // namespace

namespace {

// Where the tokens of a record of references stand, from its digit and slash bits: the
// layout of the last record read so, kept as the guess for the next one. Records of a model mostly
// repeat the layout of the one before; then every token's bytes are read from where the guess puts
// them, so they wait on no byte of the record, which only checks the guess.
struct TReferenceLayout {
  int length = -1;  // of the record it was made from; -1 while it holds none
  uint64_t digits = 0;
  uint64_t slashes = 0;
  int count = 0;
  int starts[kQuickNumbers] = {};
  // Left shifts that bring a token's digits to the top of its eight bytes.
  int shifts[kQuickNumbers] = {};
};
thread_local TReferenceLayout GuessedReferenceLayout;

// The layout of a record of length bytes with these digit and slash bits (a token is a run
// of both; its reference the digits that begin it); false when a token begins with a slash or
// with more than eight digits, or there are more than kQuickNumbers tokens.
bool MakeReferenceLayout(uint64_t digits, uint64_t slashes, int length, TReferenceLayout& layout) {
  layout.length = -1;
  const uint64_t tokens = digits | slashes;
  int n = 0;
  for (uint64_t starts = tokens & ~(tokens << 1); starts != 0; starts &= starts - 1) {
    if (n == kQuickNumbers) return false;
    const int start = std::countr_zero(starts);
    const int digitCount = std::countr_zero(~(digits >> start));
    if (digitCount == 0 || digitCount > 8) return false;
    layout.starts[n] = start;
    layout.shifts[n] = 8 * (8 - digitCount);
    ++n;
  }
  layout.count = n;
  layout.digits = digits;
  layout.slashes = slashes;
  layout.length = length;
  return true;
}

}  // namespace

namespace {

template <bool kSlashes>
bool ReadLoopRecord(const char* p, int length, const char* end, int32_t* vertexNumbers,
                    int& count) {
  constexpr int kExtraMasks = kSlashes ? kSlashMask : 0;
  TLineMasks masks;
  uint64_t inLine;
  if (!LineMasksAt<kExtraMasks>(p, length, end, 0, masks, inLine)) return false;
  if ((masks.digits | masks.slashes | masks.blanks) != inLine) return false;
  TReferenceLayout& layout = GuessedReferenceLayout;
  if (((masks.digits ^ layout.digits) | (masks.slashes ^ layout.slashes)) != 0 ||
      length != layout.length) [[unlikely]] {
    if (!MakeReferenceLayout(masks.digits, masks.slashes, length, layout)) return false;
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

// Records of 64 to kQuickLongestLoopRecord bytes, such as faces of three v/vt/vn references of
// six or seven digits: the same reading with the masks in two words (bits 0 to 63, 64 to
// 127) and a layout guess of their own.
__extension__ typedef unsigned __int128 TBits128;

struct TLongReferenceLayout {
  int length = -1;
  uint64_t digits[2] = {};
  uint64_t slashes[2] = {};
  int count = 0;
  int starts[kQuickNumbers] = {};
  int shifts[kQuickNumbers] = {};
};
thread_local TLongReferenceLayout GuessedLongReferenceLayout;

inline TBits128 Joined(const uint64_t (&words)[2]) {
  return (static_cast<TBits128>(words[1]) << 64) | words[0];
}

inline int TrailingZeros(TBits128 bits) {
  const uint64_t low = static_cast<uint64_t>(bits);
  return low != 0 ? std::countr_zero(low)
                  : 64 + std::countr_zero(static_cast<uint64_t>(bits >> 64));
}

// As MakeReferenceLayout, over both words.
bool MakeLongReferenceLayout(const uint64_t (&digitWords)[2], const uint64_t (&slashWords)[2],
                             int length, TLongReferenceLayout& layout) {
  layout.length = -1;
  const TBits128 digits = Joined(digitWords);
  const TBits128 tokens = digits | Joined(slashWords);
  int n = 0;
  for (TBits128 starts = tokens & ~(tokens << 1); starts != 0; starts &= starts - 1) {
    if (n == kQuickNumbers) return false;
    const int start = TrailingZeros(starts);
    const int digitCount = TrailingZeros(~(digits >> start));
    if (digitCount == 0 || digitCount > 8) return false;
    layout.starts[n] = start;
    layout.shifts[n] = 8 * (8 - digitCount);
    ++n;
  }
  layout.count = n;
  for (int w = 0; w < 2; ++w) {
    layout.digits[w] = digitWords[w];
    layout.slashes[w] = slashWords[w];
  }
  layout.length = length;
  return true;
}

template <bool kSlashes>
bool ReadLongLoopRecord(const char* p, int length, const char* end, int32_t* vertexNumbers,
                        int& count) {
#if defined(__SSE2__)
  if (length > kQuickLongestLoopRecord || end - p < 4 * kShortLine + 8) return false;
  constexpr int kExtra = kSlashes ? kSlashMask : 0;
  TLineMasks low;
  TLineMasks high;
  for (int at = 0; at < 64; at += 16) AddChunkMasks<kExtra>(p, at, 0, low);
  // Only the chunks the record reaches into.
  for (int at = 0; at < length - 64; at += 16) AddChunkMasks<kExtra>(p + 64, at, 0, high);
  const uint64_t highInLine = (uint64_t{1} << (length - 64)) - 1;
  high.digits &= highInLine;
  high.slashes &= highInLine;
  high.blanks &= highInLine;
  if (IsSeparator(*p)) low.blanks |= 1;
  if ((low.digits | low.slashes | low.blanks) != ~uint64_t{0} ||
      (high.digits | high.slashes | high.blanks) != highInLine) {
    return false;
  }
  TLongReferenceLayout& layout = GuessedLongReferenceLayout;
  if (((low.digits ^ layout.digits[0]) | (high.digits ^ layout.digits[1]) |
       (low.slashes ^ layout.slashes[0]) | (high.slashes ^ layout.slashes[1])) != 0 ||
      length != layout.length) [[unlikely]] {
    const uint64_t digits[2] = {low.digits, high.digits};
    const uint64_t slashes[2] = {low.slashes, high.slashes};
    if (!MakeLongReferenceLayout(digits, slashes, length, layout)) return false;
  }
  const int n = layout.count;
  uint64_t tooLarge = 0;
  for (int k = 0; k < n; ++k) {
    const uint64_t value = JoinTopDigits(TokenWord(p + layout.starts[k]) << layout.shifts[k]);
    tooLarge |= value + ((uint64_t{1} << 32) - (uint64_t{1} << 24) - 1);
    vertexNumbers[k] = static_cast<int32_t>(value) - 1;
  }
  count = n;
  return (tooLarge >> 32) == 0;
#else
  (void)p, (void)length, (void)end, (void)vertexNumbers, (void)count;
  return false;
#endif
}

}  // namespace

bool QuickReadLoopRecord(const char* p, int length, const char* end, bool slashReferences,
                         int32_t* vertexNumbers, int& count) {
  if (length > kQuickLongestRecord) [[unlikely]] {
    return slashReferences ? ReadLongLoopRecord<true>(p, length, end, vertexNumbers, count)
                           : ReadLongLoopRecord<false>(p, length, end, vertexNumbers, count);
  }
  return slashReferences ? ReadLoopRecord<true>(p, length, end, vertexNumbers, count)
                         : ReadLoopRecord<false>(p, length, end, vertexNumbers, count);
}

namespace {

// The same for a vertex record of short numbers: its masks, and for every token where its bytes
// after the sign stand, how the symbol is taken out, and its sign.
struct TNumberLayout {
  int length = -1;
  TLineMasks masks;
  int count = 0;
  int starts[kQuickNumbers] = {};
  int shifts[kQuickNumbers] = {};
  // The token's eight bytes become ((d & belowSymbol) << 8) | (d & aboveSymbol): with a
  // symbol, the digits before it move up over it (a zero byte takes their place) and then
  // stand at the top with zeros below; without, d stays.
  uint64_t belowSymbol[kQuickNumbers] = {};
  uint64_t aboveSymbol[kQuickNumbers] = {};
  int fractionDigits[kQuickNumbers] = {};
  bool negative[kQuickNumbers] = {};
  // Tokens of 9 to 16 bytes after the sign (or with the symbol in the eighth byte), read
  // digit by digit: bit k for token k, and each one's bytes.
  uint32_t longTokens = 0;
  int bytes[kQuickNumbers] = {};
  int longFractionDigits[kQuickNumbers] = {};
};
thread_local TNumberLayout GuessedNumberLayout;

bool SameMasks(const TLineMasks& a, const TLineMasks& b) {
  return ((a.digits ^ b.digits) | (a.symbols ^ b.symbols) | (a.minuses ^ b.minuses) |
          (a.pluses ^ b.pluses)) == 0;
}

// The layout of a record of length bytes with these masks (every byte a blank or a token
// byte); false for more than kQuickNumbers tokens or a token this road does not take:
// a sign past its first byte, more than 16 bytes after the sign, no digit, or more than one
// symbol.
bool MakeNumberLayout(const TLineMasks& masks, int length, TNumberLayout& layout) {
  layout.length = -1;
  const uint64_t signs = masks.minuses | masks.pluses;
  const uint64_t tokens = masks.digits | masks.symbols | signs;
  uint64_t starts = tokens & ~(tokens << 1);
  if ((signs & ~starts) != 0) return false;
  int n = 0;
  layout.longTokens = 0;
  for (; starts != 0; starts &= starts - 1) {
    if (n == kQuickNumbers) return false;
    const int first = std::countr_zero(starts);
    const int start = first + static_cast<int>((signs >> first) & 1);
    const int bytes = std::countr_zero(~(tokens >> start));
    if (bytes == 0 || bytes > 16) return false;
    const uint64_t symbols = (masks.symbols >> start) & ((uint64_t{1} << bytes) - 1);
    layout.belowSymbol[n] = 0;
    layout.aboveSymbol[n] = ~uint64_t{0};
    layout.fractionDigits[n] = 0;
    int at = -1;
    int fractionDigits = 0;
    if (symbols != 0) {
      at = std::countr_zero(symbols);
      if ((symbols & (symbols - 1)) != 0 || bytes == 1) return false;
      fractionDigits = bytes - at - 1;
    }
    const bool isLong = bytes > 8 || at == 7;
    layout.longFractionDigits[n] = fractionDigits;
    if (!isLong && at >= 0) {
      layout.belowSymbol[n] = (uint64_t{1} << (8 * at)) - 1;
      layout.aboveSymbol[n] = ~((uint64_t{1} << (8 * (at + 1))) - 1);
      layout.fractionDigits[n] = fractionDigits;
    }
    layout.starts[n] = start;
    // A long token's short reading is only a placeholder, defined, that its own replaces.
    layout.shifts[n] = isLong ? 0 : 8 * (8 - bytes);
    layout.negative[n] = (masks.minuses >> first) & 1;
    layout.bytes[n] = bytes;
    if (isLong) layout.longTokens |= uint32_t{1} << n;
    ++n;
  }
  layout.count = n;
  layout.masks = masks;
  layout.length = length;
  return true;
}

// The long tokens of a record of this layout over their placeholders in numbers: each of at
// most 16 digits, an integer below 10^16 over an exact 10^k. Past 2^53 the integer is rounded
// once on its way to a double, so their quotient lies within a unit in the last place of the
// token's value (not always the nearest double), well inside the margin of the conversion's
// midpoint check (NearestDoubleToSingle), which does the rest. False when it declines one.
[[gnu::noinline]] bool ReadLongTokens(const char* p, char decimalSymbol,
                                      const TNumberLayout& layout, float* numbers) {
  for (uint32_t longTokens = layout.longTokens; longTokens != 0; longTokens &= longTokens - 1) {
    const int k = std::countr_zero(longTokens);
    const char* const token = p + layout.starts[k];
    uint64_t digits = 0;
    for (int i = 0; i < layout.bytes[k]; ++i) {
      if (token[i] != decimalSymbol) digits = digits * 10 + static_cast<uint64_t>(token[i] - '0');
    }
    const double magnitude =
        static_cast<double>(digits) / kPowersOfTen[layout.longFractionDigits[k]];
    if (!NearestDoubleToSingle(magnitude, layout.negative[k], numbers[k])) return false;
  }
  return true;
}

}  // namespace

bool QuickReadVertexRecord(const char* p, int length, const char* end, char decimalSymbol,
                           float* numbers, int& count) {
  TLineMasks masks;
  uint64_t inLine;
  if (!LineMasksAt<kSignMasks>(p, length, end, decimalSymbol, masks, inLine)) return false;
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
  if (layout.longTokens != 0) [[unlikely]] {
    if (!ReadLongTokens(p, decimalSymbol, layout, numbers)) return false;
  }
  count = n;
  return true;
}

bool QuickDecimalSymbol(char decimalSymbol) {
  return !IsSeparator(decimalSymbol) && !IsDigit(decimalSymbol) && decimalSymbol != '+' &&
         decimalSymbol != '-' && decimalSymbol != 'e' && decimalSymbol != 'E' &&
         decimalSymbol != kQuote;
}

void ResetQuickRoadGuesses() {
  GuessedReferenceLayout = TReferenceLayout{};
  GuessedLongReferenceLayout = TLongReferenceLayout{};
  GuessedNumberLayout = TNumberLayout{};
}

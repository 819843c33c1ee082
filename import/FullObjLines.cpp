#include "import/FullObjLines.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEndOfFileMark = 26;
constexpr char kQuote = '"';
constexpr char kComment = '#';
constexpr char kContinuation = '\\';

inline bool IsSeparator(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The first byte at or after p that is a CR, a code 26, a '#' or a '\', or end.
const char* NextRuleByte(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i returns = _mm_set1_epi8(kCarriageReturn);
  const __m128i marks = _mm_set1_epi8(kEndOfFileMark);
  const __m128i comments = _mm_set1_epi8(kComment);
  const __m128i continuations = _mm_set1_epi8(kContinuation);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, returns), _mm_cmpeq_epi8(bytes, marks)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, comments), _mm_cmpeq_epi8(bytes, continuations)));
    if (const int mask = _mm_movemask_epi8(hits))
      return p + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  for (; p < end; ++p) {
    const char c = *p;
    if (c == kCarriageReturn || c == kEndOfFileMark || c == kComment || c == kContinuation)
      return p;
  }
  return end;
}

// Where the comment of the line [begin, end) starts (its first '#' outside a quoted token),
// or end.
const char* CommentStart(const char* begin, const char* end) {
  const char* p = begin;
  while (p < end) {
    if (IsSeparator(*p)) {
      ++p;
    } else if (*p == kQuote) {
      // A quoted token: to its closing quote, a doubled quote staying inside.
      ++p;
      while (p < end) {
        if (*p == kQuote) {
          if (p + 1 < end && p[1] == kQuote) {
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        ++p;
      }
    } else {
      for (; p < end && !IsSeparator(*p); ++p) {
        if (*p == kComment) return p;
      }
    }
  }
  return end;
}

// The '\' that ends the line [begin, end) after trailing codes 1 to 32, or null.
char* ContinuationMark(char* begin, char* end) {
  char* p = end;
  while (p > begin && static_cast<unsigned char>(p[-1]) >= 1 &&
         static_cast<unsigned char>(p[-1]) <= 32)
    --p;
  return p > begin && p[-1] == kContinuation ? p - 1 : nullptr;
}

}  // namespace

bool HasFullObjLineMarks(const char* data, size_t size) {
  const char* p = data;
  const char* const end = data + size;
#if defined(__SSE2__)
  // One pass for both bytes: most texts hold neither, and are read to their end.
  const __m128i comments = _mm_set1_epi8(kComment);
  const __m128i continuations = _mm_set1_epi8(kContinuation);
  for (; end - p >= 64; p += 64) {
    __m128i hits = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(bytes, comments),
                                             _mm_cmpeq_epi8(bytes, continuations)));
    }
    if (_mm_movemask_epi8(hits) != 0) return true;
  }
#endif
  for (; p < end; ++p) {
    if (*p == kComment || *p == kContinuation) return true;
  }
  return false;
}

size_t ApplyFullObjLineRules(char* data, size_t size) {
  const char* in = data;
  const char* const end = data + size;
  char* out = data;
  // The start in the output of the physical line being read, and whether the next byte read
  // begins a physical line.
  char* lineStart = data;
  bool atLineStart = true;
  // The blank that a continuation left last, while nothing has followed it.
  char* joinBlank = nullptr;
  while (in < end) {
    const char* const hit = NextRuleByte(in, end);
    const size_t span = static_cast<size_t>(hit - in);
    if (span > 0) {
      std::memmove(out, in, span);
      if (const void* lineFeed = memrchr(out, kLineFeed, span)) {
        lineStart = static_cast<char*>(const_cast<void*>(lineFeed)) + 1;
      }
      atLineStart = out[span - 1] == kLineFeed;
      out += span;
      in = hit;
      joinBlank = nullptr;
    }
    if (in == end) break;
    const char c = *in;
    if (c == kCarriageReturn) {
      ++in;
      continue;
    }
    if (c == kEndOfFileMark) {
      if (atLineStart) break;
      *out++ = c;
      ++in;
      atLineStart = false;
      joinBlank = nullptr;
      continue;
    }
    // A '#' or a '\': the rest of the physical line, without its CRs, then its rules.
    const void* lineFeed = std::memchr(in, kLineFeed, static_cast<size_t>(end - in));
    const char* const lineEnd = lineFeed != nullptr ? static_cast<const char*>(lineFeed) : end;
    for (; in < lineEnd; ++in) {
      if (*in != kCarriageReturn) *out++ = *in;
    }
    out = const_cast<char*>(CommentStart(lineStart, out));
    joinBlank = nullptr;
    atLineStart = false;
    if (char* const mark = ContinuationMark(lineStart, out)) {
      *mark = ' ';
      out = mark + 1;
      joinBlank = mark;
      // The line end is part of the separator; the next physical line begins here.
      if (in < end) ++in;
      lineStart = out;
      atLineStart = true;
    }
  }
  // A continuation with nothing after it: the '\' at the end of the text is dropped.
  if (joinBlank != nullptr && joinBlank + 1 == out) --out;
  return static_cast<size_t>(out - data);
}

#pragma once
// The kinds of the lines of an OBJ text, as the reader classifies them (ClassifyLine,
// ObjReader.h), and the keywords that begin their records: kObjRecordKinds holds one row a
// kind of record. The classifying and storing passes (RecordPasses.h) and both record roads
// (whose splitting takes every keyword letter for a blank) read it; the tables below are made
// from it when the program is compiled.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Kind codes of a line: 0 other, 1 vertex, 2 face, 3 face outline, 4 line.
enum : int32_t {
  kOtherLine = 0,
  kVertexLine = 1,
  kFaceLine = 2,
  kFaceOutlineLine = 3,
  kLineLine = 4
};

// What the numbers of a record make in the model store.
enum class TRecordShape : uint8_t {
  Vertex,  // the first three numbers are a vertex; fewer is an error
  Loop,    // every number refers to a vertex: a closed loop of edges through them
};

struct TObjRecordKind {
  int32_t Kind;
  // In small letters; a line reads as the kind with the keyword in small letters or in
  // capitals (never mixed) after its leading codes 0 to 32. A keyword of one letter must be
  // followed by a blank and something more on the line ("v 1 2 3", not "v\t1" or "vn"); one
  // of two letters by anything ("fo1 2 3").
  std::string_view Keyword;
  TRecordShape Shape;
};

inline constexpr TObjRecordKind kObjRecordKinds[] = {
    {kVertexLine, "v", TRecordShape::Vertex},
    {kFaceLine, "f", TRecordShape::Loop},
    {kFaceOutlineLine, "fo", TRecordShape::Loop},
    {kLineLine, "l", TRecordShape::Loop},
};

namespace obj_keywords {

constexpr char Capital(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool WellFormed() {
  for (const TObjRecordKind& row : kObjRecordKinds) {
    if (row.Keyword.empty() || row.Keyword.size() > 2 || row.Kind <= kOtherLine || row.Kind >= 32) {
      return false;
    }
    for (const char c : row.Keyword) {
      if (c < 'a' || c > 'z') return false;
    }
  }
  return true;
}
static_assert(WellFormed(), "keywords of one or two small letters; kind codes 1 to 31");

constexpr uint32_t KindsOfShape(TRecordShape shape) {
  uint32_t kinds = 0;
  for (const TObjRecordKind& row : kObjRecordKinds) {
    if (row.Shape == shape) kinds |= uint32_t{1} << row.Kind;
  }
  return kinds;
}

constexpr size_t TwoLetterCount() {
  size_t n = 0;
  for (const TObjRecordKind& row : kObjRecordKinds) n += row.Keyword.size() == 2;
  return n;
}

// A two-letter keyword as the 16-bit word of its bytes in memory order, in small letters and
// in capitals.
struct TTwoLetters {
  uint16_t Small;
  uint16_t Capitals;
  int32_t Kind;
};

constexpr uint16_t Word(char first, char second) {
  return static_cast<uint16_t>(static_cast<unsigned char>(first) |
                               (static_cast<unsigned char>(second) << 8));
}

}  // namespace obj_keywords

// The kind of a trimmed line by its first letter when a blank follows it: the one-letter
// keywords in both cases, kOtherLine for every other byte.
inline constexpr std::array<uint8_t, 256> kKindsByLetter = [] {
  std::array<uint8_t, 256> kinds{};
  for (const TObjRecordKind& row : kObjRecordKinds) {
    if (row.Keyword.size() != 1) continue;
    const char c = row.Keyword[0];
    kinds[static_cast<unsigned char>(c)] = static_cast<uint8_t>(row.Kind);
    kinds[static_cast<unsigned char>(obj_keywords::Capital(c))] = static_cast<uint8_t>(row.Kind);
  }
  return kinds;
}();

inline constexpr std::array<obj_keywords::TTwoLetters, obj_keywords::TwoLetterCount()>
    kTwoLetterKeywords = [] {
      std::array<obj_keywords::TTwoLetters, obj_keywords::TwoLetterCount()> keywords{};
      size_t n = 0;
      for (const TObjRecordKind& row : kObjRecordKinds) {
        if (row.Keyword.size() != 2) continue;
        const char a = row.Keyword[0];
        const char b = row.Keyword[1];
        keywords[n++] = {obj_keywords::Word(a, b),
                         obj_keywords::Word(obj_keywords::Capital(a), obj_keywords::Capital(b)),
                         row.Kind};
      }
      return keywords;
    }();

// The kind of a trimmed line whose first two bytes, in memory order, are word (see Word), when
// they are a two-letter keyword; kOtherLine otherwise.
inline int32_t TwoLetterKindOfWord(uint16_t word) {
  for (const obj_keywords::TTwoLetters& keyword : kTwoLetterKeywords) {
    if (word == keyword.Small || word == keyword.Capitals) return keyword.Kind;
  }
  return kOtherLine;
}
inline int32_t TwoLetterKind(char first, char second) {
  return TwoLetterKindOfWord(obj_keywords::Word(first, second));
}
// The same for the two bytes at p, read at once (x86-64 is little-endian, as Word).
inline int32_t TwoLetterKindAt(const char* p) {
  uint16_t word;
  std::memcpy(&word, p, sizeof word);
  return TwoLetterKindOfWord(word);
}

// Whether the records of a kind (a code a line was classified with) make a vertex, or a loop
// of edges. With one vertex kind, as now, the test is one comparison; a loop is then every
// kind of a record that is not a vertex, which costs nothing more where IsVertexKind was
// asked just before.
inline constexpr uint32_t kVertexKinds = obj_keywords::KindsOfShape(TRecordShape::Vertex);
static_assert((obj_keywords::KindsOfShape(TRecordShape::Loop) & kVertexKinds) == 0,
              "a kind makes one shape");
inline bool IsVertexKind(uint32_t kind) {
  if constexpr (std::popcount(kVertexKinds) == 1) {
    return kind == static_cast<uint32_t>(std::countr_zero(kVertexKinds));
  } else {
    return ((kVertexKinds >> kind) & 1) != 0;
  }
}
// There are two shapes: a third needs its own test here.
inline bool IsLoopKind(uint32_t kind) {
  return kind != kOtherLine && !IsVertexKind(kind);
}

// The keyword letters in both cases: the splitting of a record takes each for a blank.
inline constexpr std::array<bool, 256> kKeywordLetters = [] {
  std::array<bool, 256> letters{};
  for (const TObjRecordKind& row : kObjRecordKinds) {
    for (const char c : row.Keyword) {
      letters[static_cast<unsigned char>(c)] = true;
      letters[static_cast<unsigned char>(obj_keywords::Capital(c))] = true;
    }
  }
  return letters;
}();

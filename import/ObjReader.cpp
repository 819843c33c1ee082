#include "import/ObjReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/AffineMatrix.h"
#include "geometry/EdgeSort.h"
#include "geometry/ModelStore.h"
#include "import/FullObjLines.h"
#include "import/GeneralRecordRoad.h"
#include "import/QuickRecordRoad.h"
#include "platform/Errors.h"
#include "platform/FileBytes.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "platform/Progress.h"

std::vector<float> Numbers;
int32_t NumberCount = 0;
bool FullObjReading = false;

namespace {

constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEndOfFileMark = 26;
constexpr int64_t kProgressStep = int64_t{1} << 20;
// Classifying (with counting) and storing.
constexpr int64_t kPassCount = 2;

inline bool IsTrimmed(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The kind of the line starting at p, which ends at the next line feed or at end: the
// tests of ClassifyLine on the line trimmed of codes 0 to 32.
inline int32_t ClassifyAt(const char* p, const char* end) {
  while (p < end && *p != kLineFeed && IsTrimmed(*p)) ++p;
  if (p == end || *p == kLineFeed) return kOtherLine;
  const char first = *p++;
  if (p == end || *p == kLineFeed) return kOtherLine;
  const char second = *p++;
  if ((first == 'f' && second == 'o') || (first == 'F' && second == 'O')) return kFaceOutlineLine;
  if (second != ' ') return kOtherLine;
  // The blank must stand inside the trimmed line: something untrimmed has to follow it.
  while (p < end && *p != kLineFeed && IsTrimmed(*p)) ++p;
  if (p == end || *p == kLineFeed) return kOtherLine;
  switch (first) {
    case 'v':
    case 'V':
      return kVertexLine;
    case 'f':
    case 'F':
      return kFaceLine;
    case 'l':
    case 'L':
      return kLineLine;
    default:
      return kOtherLine;
  }
}

// Calls visit(position, roomAfter) for every line feed in [begin, end), in order, until
// visit returns false; roomAfter is std::true_type where the three bytes after the line
// feed lie before end (position + 4 <= end), std::false_type where that is not known. Stops early
// at a carriage return: returns the first one, having visited the line feeds before it but none
// after the start of its block of 64 bytes; null when it met none (or visit stopped it).
template <typename TVisit>
const char* ForEachLineFeed(const char* begin, const char* end, TVisit visit) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
  const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
  // A block ends three bytes or more before end: every line feed in it has room after it.
  for (; end - p >= 64 + 3; p += 64) {
    uint64_t mask = 0;
    // Only whether the block holds a carriage return: where, is looked for when it does.
    __m128i anyReturn = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      mask |= static_cast<uint64_t>(
                  static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed))))
              << i;
      anyReturn = _mm_or_si128(anyReturn, _mm_cmpeq_epi8(bytes, carriageReturn));
    }
    if (_mm_movemask_epi8(anyReturn) != 0) [[unlikely]] {
      return static_cast<const char*>(std::memchr(p, kCarriageReturn, 64));
    }
    while (mask != 0) {
      if (!visit(p + std::countr_zero(mask), std::true_type{})) return nullptr;
      mask &= mask - 1;
    }
  }
#endif
  for (; p < end; ++p) {
    if (*p == kCarriageReturn) return p;
    if (*p == kLineFeed && !visit(p, std::false_type{})) return nullptr;
  }
  return nullptr;
}

// The kind by the first letter of a trimmed line whose second character is a blank.
constexpr std::array<uint8_t, 256> kKindsByLetter = [] {
  std::array<uint8_t, 256> kinds{};
  kinds['v'] = kinds['V'] = kVertexLine;
  kinds['f'] = kinds['F'] = kFaceLine;
  kinds['l'] = kinds['L'] = kLineLine;
  return kinds;
}();

// A line length that is kUnknownLength or more is not kept.
constexpr uint8_t kUnknownLength = 255;

// The kinds of the lines, one byte each, in order, and the length of each line that ends
// with a line feed (the bytes before it; kUnknownLength for a last line without one), so
// that storing finds every record's end without looking for it.
struct TLineKinds {
  TPageBuffer bytes;
  TPageBuffer lengths;
  size_t count = 0;
};

// Counting and classifying, in one sweep (the count is the number of kinds): where the text
// ends, since a code 26 at the start of a line ends it, and the kind of every line up to
// there. The sweep also looks for carriage returns: at the first one it stops, undoes the
// kind of the line that holds it (the last one begun), and leaves the text to its owner to
// drop them; it then goes on from that line. The lines before it hold none.
class TClassifying {
 public:
  explicit TClassifying(size_t size) {
    // A text of n bytes has at most n lines.
    kinds_.bytes = TPageBuffer(size);
    kinds_.lengths = TPageBuffer(size);
  }

  // Sweeps [begin + from, textEnd) from the line that starts at from (the whole text at
  // the first call). Returns the offset of the first carriage return, or -1 when the sweep
  // has ended (textEnd then set to where the text ends).
  int64_t Sweep(const char* begin, const char*& textEnd, int64_t from) {
    const char* const end = textEnd;
    const int64_t size = end - begin;
    const int64_t total = kPassCount * size;
    const char* stop = nullptr;
    const char* lastLine = begin + from;
    // The end, the counts and the tables in locals: the byte stores into the tables could
    // alias any of them, which would send every line's count through memory.
    uint8_t* const kinds = Kinds();
    uint8_t* const lengths = Lengths();
    size_t count = count_;
    int64_t vertexLines = vertexLines_;
    // False at a line that the mark ends the text with. roomAfter as in ForEachLineFeed:
    // std::true_type when the line's first three bytes are known to lie in the text.
    auto lineAt = [&](const char* line, auto roomAfter) {
      int32_t kind;
      // Most lines: an untrimmed first byte, then one blank and something untrimmed (a
      // record's keyword: the kind by its letter), or a second untrimmed byte (a keyword of
      // two letters or more: a face outline, or a statement such as vt or vn that is skipped).
      // None of them is the mark, which is trimmed.
      const bool room = decltype(roomAfter)::value || end - line >= 3;
      const bool blankSecond = room && line[1] == ' ';
      const bool common =
          room && !IsTrimmed(line[0]) && !IsTrimmed(blankSecond ? line[2] : line[1]);
      if (!common) [[unlikely]] {
        if (*line == kEndOfFileMark) {
          stop = line;
          return false;
        }
        kind = ClassifyAt(line, end);
      } else if (blankSecond) {
        kind = kKindsByLetter[static_cast<unsigned char>(line[0])];
      } else {
        kind = (line[0] == 'f' && line[1] == 'o') || (line[0] == 'F' && line[1] == 'O')
                   ? kFaceOutlineLine
                   : kOtherLine;
      }
      lastLine = line;
      vertexLines += kind == kVertexLine;
      kinds[count++] = static_cast<uint8_t>(kind);
      return true;
    };
    const char* carriageReturn = nullptr;
    if (from < size && lineAt(begin + from, std::false_type{})) {
      const char* const first = begin + from;
      InStepsFrom(
          begin, first, end,
          [&](const char* stepFrom, const char* to) {
            carriageReturn =
                ForEachLineFeed(stepFrom, to, [&](const char* lineFeed, auto roomAfter) {
                  // It ends the line begun last.
                  lengths[count - 1] =
                      static_cast<uint8_t>(std::min<int64_t>(lineFeed - lastLine, kUnknownLength));
                  if constexpr (decltype(roomAfter)::value) {
                    return lineAt(lineFeed + 1, roomAfter);
                  } else {
                    return lineFeed + 1 == end || lineAt(lineFeed + 1, roomAfter);
                  }
                });
            return stop == nullptr && carriageReturn == nullptr;
          },
          total);
    }
    if (carriageReturn != nullptr) {
      // The line begun last may hold it, or read it as a character: undone.
      --count;
      vertexLines -= kinds[count] == kVertexLine;
    }
    count_ = count;
    vertexLines_ = vertexLines;
    if (carriageReturn != nullptr) {
      resume_ = lastLine - begin;
      return carriageReturn - begin;
    }
    if (stop != nullptr) textEnd = stop;
    // Only the last line can lack a line feed: it has no length then.
    if (count > 0 && textEnd[-1] != kLineFeed) lengths[count - 1] = kUnknownLength;
    kinds_.count = count_;
    return -1;
  }

  // Where the sweep goes on after the carriage returns are dropped.
  int64_t Resume() const { return resume_; }
  int64_t VertexLines() const { return vertexLines_; }
  TLineKinds& Result() { return kinds_; }

 private:
  uint8_t* Kinds() { return reinterpret_cast<uint8_t*>(kinds_.bytes.Data()); }
  uint8_t* Lengths() { return reinterpret_cast<uint8_t*>(kinds_.lengths.Data()); }

  // Runs work(from, to) over [first, end) in steps that end on the megabyte steps of the
  // text, reporting the progress of the classifying pass after each, until work returns
  // false. Never reports less than it did before.
  template <typename TWork>
  void InStepsFrom(const char* begin, const char* first, const char* end, TWork work,
                   int64_t total) {
    for (const char* from = first; from < end;) {
      const int64_t next = ((from - begin) / kProgressStep + 1) * kProgressStep;
      const char* const to = next < end - begin ? begin + next : end;
      if (!work(from, to)) return;
      reported_ = std::max(reported_, static_cast<int64_t>(to - begin));
      ReportProgress(reported_, total);
      from = to;
    }
  }

  TLineKinds kinds_;
  size_t count_ = 0;
  int64_t vertexLines_ = 0;
  int64_t resume_ = 0;
  int64_t reported_ = 0;
};

// A reference n of a record as a vertex number: floor(n - 1) for n >= 1 (a float n is
// exact in extended precision, and so is n - 1, whose floor is the whole part of n less 1);
// a negative n counts back from the vertices stored before the record by its whole part
// (-1 the last one, -1.5 as -1). A whole part of 0, a count back past the first vertex and
// a reference beyond the 32-bit range name no vertex: -1, which AddEdge drops.
inline int32_t VertexNumber(float n, int32_t storedVertices) {
  if (n >= 1.0f) {
    if (n >= 2147483648.0f) return -1;
    return static_cast<int32_t>(n) - 1;
  }
  if (n <= -1.0f) {
    if (n < -2147483648.0f) return -1;
    const int64_t counted = int64_t{storedVertices} + static_cast<int64_t>(n);
    return counted < 0 ? -1 : static_cast<int32_t>(counted);
  }
  return -1;
}

// The closed loop of a face, face-outline or line record of k numbers n: k - 1 edges
// between neighbours, then the one from the first to the last.
void AddLoopEdges(const float* n, int32_t k) {
  if (k == 0) return;
  const int32_t stored = VertexCount;
  const int32_t first = VertexNumber(n[0], stored);
  int32_t previous = first;
  for (int32_t j = 1; j < k; ++j) {
    const int32_t next = VertexNumber(n[j], stored);
    AddEdge(previous, next);
    previous = next;
  }
  AddEdge(first, previous);
}

// Where the text comes from: a file's bytes may be given back to the system as the storing
// pass leaves them behind, so the tables can grow where the text was.
struct TTextSource {
  const char* begin;
  const char* end;
  TFileBytes* file;  // null for bytes of the caller's
};

// One vertex record's numbers into the store. Room for every vertex record is made at the
// first, so the table never regrows during the load.
inline void StoreVertex(float x, float y, float z, int64_t vertexLines) {
  AddVertex(x, y, z);
  if (VertexCount == 1 && Vertices.Size() < 3 * vertexLines) [[unlikely]] {
    Vertices.Resize(3 * vertexLines);
  }
}

// The record of kind kind at p on the general road, which sets Numbers and raises what the
// record holds that is no number. Returns the record's end.
const char* StoreGeneralRecord(const char* p, const char* end, uint8_t kind, bool full,
                               int64_t vertexLines) {
  const char* const lineEnd = GeneralReadFileRecord(p, end, full && kind != kVertexLine);
  if (kind == kVertexLine) {
    if (NumberCount < 3) {
      RaiseError(InvalidVertexRecordMessage(std::string_view(p, static_cast<size_t>(lineEnd - p))));
    }
    StoreVertex(Numbers[0], Numbers[1], Numbers[2], vertexLines);
  } else {
    AddLoopEdges(Numbers.data(), NumberCount);
  }
  return lineEnd;
}

// The storing pass: the records into the store, in file order. A record whose length is
// known goes on the quick road first (a vertex record's numbers, or a loop record's short
// whole references as vertex numbers at once); the general road reads every record the quick
// road declines.
void StoreRecords(const TTextSource& text, const TLineKinds& lineKinds, int64_t vertexLines,
                  int64_t total) {
  const uint8_t* const kinds = reinterpret_cast<const uint8_t*>(lineKinds.bytes.Data());
  const uint8_t* const lengths = reinterpret_cast<const uint8_t*>(lineKinds.lengths.Data());
  const size_t lines = lineKinds.count;
  const char* const begin = text.begin;
  const char* const end = text.end;
  const int64_t size = end - begin;
  // Files are written with full stops; records in the user's symbol, where that is another,
  // are read quickly at a second try.
  const char userSymbol = DecimalSeparator;
  const bool quick = QuickDecimalSymbol(userSymbol);
  const bool secondSymbol = userSymbol != '.';
  const bool full = FullObjReading;
  float numbers[kQuickNumbers];
  int32_t references[kQuickNumbers];
  int64_t nextReport = kProgressStep;
  const char* p = begin;
  for (size_t line = 0; line < lines; ++line) {
    const uint8_t kind = kinds[line];
    const int length = lengths[line];
    // With its length known, the next record's start does not wait on this one's reading.
    const bool known = length != kUnknownLength;
    int count = 0;
    bool stored = false;
    if (known) {
      if (kind == kVertexLine) {
        stored =
            quick &&
            (QuickReadVertexRecord(p, length, end, '.', numbers, count) ||
             (secondSymbol && QuickReadVertexRecord(p, length, end, userSymbol, numbers, count))) &&
            count >= 3;
        if (stored) StoreVertex(numbers[0], numbers[1], numbers[2], vertexLines);
      } else if (kind != kOtherLine) {
        stored = quick && QuickReadLoopRecord(p, length, end, full, references, count);
        if (stored) AddEdgeLoop(references, count);
      } else {
        stored = true;
      }
    }
    if (stored) [[likely]] {
      p += length + 1;
    } else {
      const char* lineEnd;
      if (kind == kOtherLine) {
        const void* lineFeed = std::memchr(p, kLineFeed, static_cast<size_t>(end - p));
        lineEnd = lineFeed != nullptr ? static_cast<const char*>(lineFeed) : end;
      } else {
        lineEnd = StoreGeneralRecord(p, end, kind, full, vertexLines);
      }
      p = lineEnd + (lineEnd < end ? 1 : 0);
    }
    if (p - begin >= nextReport) [[unlikely]] {
      ReportProgress(size + (p - begin), total);
      if (text.file != nullptr)
        text.file->DiscardBefore(static_cast<size_t>(p - text.file->Data()));
      nextReport = (p - begin) + kProgressStep;
    }
  }
}

// Removes every CR at or after from in place (the bytes before it hold none). A CR is never
// part of a line, and one before a line feed belongs to the line end, so the text without
// them reads as the same lines. Returns the new size.
size_t DropCarriageReturns(char* data, size_t size, size_t from) {
  char* out = data + from;
  const char* const end = data + size;
  for (const char* in = out; in < end; ++in) {
    if (*in != kCarriageReturn) *out++ = *in;
  }
  return static_cast<size_t>(out - data);
}

void StartLoad() {
  ResetDiagonal(ModelMatrix);
  RotateAboutX(ModelMatrix, 20);
  RotateAboutY(ModelMatrix, 20);
  ResetStoreCounts();
}

// The passes over the text, then the bounds and the de-duplication. Every line is classified before
// any number is read. The text is let go (releaseText) once the records are stored, before the
// edges are sorted. At the first CR the classifying sweep meets, dropCarriageReturns(text,
// offset) removes every CR from there on, where the text may move (to bytes of the
// loader's own); the sweep then goes on over the new text.
template <typename TDrop, typename TFullLines, typename TRelease>
void LoadText(TTextSource text, TDrop dropCarriageReturns, TFullLines applyFullLineRules,
              TRelease releaseText) {
  if (FullObjReading && HasFullObjLineMarks(text.begin, static_cast<size_t>(text.end - text.begin)))
    applyFullLineRules(text);
  TClassifying classifying(static_cast<size_t>(text.end - text.begin));
  for (int64_t from = 0;;) {
    const int64_t carriageReturn = classifying.Sweep(text.begin, text.end, from);
    if (carriageReturn < 0) break;
    dropCarriageReturns(text, static_cast<size_t>(carriageReturn));
    from = classifying.Resume();
  }
  const int64_t total = kPassCount * (text.end - text.begin);
  TLineKinds& kinds = classifying.Result();
  StoreRecords(text, kinds, classifying.VertexLines(), total);
  releaseText();
  kinds.bytes.Release();
  kinds.lengths.Release();
  std::vector<float>().swap(Numbers);
  ReleaseGeneralRoadScratch();
  ComputeBounds();
  RemoveDuplicateEdges();
}

}  // namespace

int32_t ClassifyLine(std::string_view line) {
  return ClassifyAt(line.data(), line.data() + line.size());
}

void ParseNumbers(std::string_view line) {
  GeneralReadWholeRecord(line.data(), line.data() + line.size());
}

void ReadObjFile(const std::string& path) {
  StartLoad();
  TFileBytes file = ReadWholeFile(path);
  auto drop = [&file](TTextSource& text, size_t from) {
    file.Truncate(DropCarriageReturns(file.Data(), file.Size(), from));
    text.end = file.Data() + file.Size();
  };
  auto fullLines = [&file](TTextSource& text) {
    file.Truncate(ApplyFullObjLineRules(file.Data(), file.Size()));
    text.end = file.Data() + file.Size();
  };
  LoadText({file.Data(), file.Data() + file.Size(), &file}, drop, fullLines,
           [&file] { file.Release(); });
}

void ReadObjBytes(const char* data, size_t size) {
  StartLoad();
  // The caller's bytes stay as they are: a text with CRs is read from a copy.
  std::vector<char> copy;
  auto drop = [&copy, data, size](TTextSource& text, size_t from) {
    copy.assign(data, data + size);
    const size_t kept = DropCarriageReturns(copy.data(), copy.size(), from);
    text.begin = copy.data();
    text.end = copy.data() + kept;
  };
  auto fullLines = [&copy, data, size](TTextSource& text) {
    copy.assign(data, data + size);
    copy.resize(ApplyFullObjLineRules(copy.data(), copy.size()));
    text.begin = copy.data();
    text.end = copy.data() + copy.size();
  };
  LoadText({data, data + size, nullptr}, drop, fullLines,
           [&copy] { std::vector<char>().swap(copy); });
}

void ResetReaderState() {
  std::vector<float>().swap(Numbers);
  NumberCount = 0;
  FullObjReading = false;
  ReleaseGeneralRoadScratch();
  ResetQuickRoadGuesses();
}

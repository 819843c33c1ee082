#pragma once
// The two passes of the reader over a text, shared by the one-thread load (ObjReader.cpp) and
// the load in parts (PartedLoad.cpp): classifying the lines (one byte of kind and one of
// length per line) and storing the records of classified lines through a sink, which is the
// model store itself or a part's own tables.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "import/GeneralRecordRoad.h"
#include "import/LineKind.h"
#include "import/ParsedNumbers.h"
#include "import/QuickRecordRoad.h"
#include "platform/FileBytes.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "platform/Progress.h"

namespace record_passes {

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
  if (const int32_t kind = TwoLetterKind(first, second); kind != kOtherLine) return kind;
  if (second != ' ') return kOtherLine;
  // The blank must stand inside the trimmed line: something untrimmed has to follow it.
  while (p < end && *p != kLineFeed && IsTrimmed(*p)) ++p;
  if (p == end || *p == kLineFeed) return kOtherLine;
  return kKindsByLetter[static_cast<unsigned char>(first)];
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

// A line length that is kUnknownLength or more is not kept.
constexpr uint8_t kUnknownLength = 255;

// The kinds of the lines, one byte each, in order, and the length of each line that ends
// with a line feed (the bytes before it; kUnknownLength for a last line without one), so
// that storing finds every record's end without looking for it.
struct TLineKinds {
  TPageBuffer bytes;
  TPageBuffer lengths;
  size_t count = 0;

  // A text of n bytes has at most n lines.
  explicit TLineKinds(size_t size, TPageBuffer::TPages pages = TPageBuffer::TPages::kHugeWhereLarge)
      : bytes(size, pages), lengths(size, pages) {}
  uint8_t* Kinds() { return reinterpret_cast<uint8_t*>(bytes.Data()); }
  uint8_t* Lengths() { return reinterpret_cast<uint8_t*>(lengths.Data()); }
  void Release() {
    bytes.Release();
    lengths.Release();
  }
};

// A sweep over the lines of a stretch of text: its tables from the stretch's first line on,
// and what it met.
struct TSweep {
  uint8_t* kinds = nullptr;
  uint8_t* lengths = nullptr;
  size_t count = 0;
  int64_t vertexLines = 0;
  const char* lastLine = nullptr;  // the line begun last
  // The first carriage return met (the line begun last, which may hold it, is undone: count
  // and vertexLines leave it out), or the mark that ends the text; null when none.
  const char* carriageReturn = nullptr;
  const char* stop = nullptr;
};

// Classifies the lines that begin in [first, end), where end is the end of the text or of a
// stretch that ends just after a line feed (so every line begun in it ends in it), into
// sweep's tables after the count it holds. Stops at the first carriage return and at a code
// 26 at a line start, which ends the text. inSteps(first, end, work) runs work(from, to) over
// [first, end) in steps, in order, until work returns false.
template <typename TSteps>
void SweepLines(const char* first, const char* end, TSweep& sweep, TSteps inSteps) {
  const char* stop = nullptr;
  const char* lastLine = first;
  // The end, the counts and the tables in locals: the byte stores into the tables could
  // alias any of them, which would send every line's count through memory.
  uint8_t* const kinds = sweep.kinds;
  uint8_t* const lengths = sweep.lengths;
  size_t count = sweep.count;
  int64_t vertexLines = sweep.vertexLines;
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
    const bool common = room && !IsTrimmed(line[0]) && !IsTrimmed(blankSecond ? line[2] : line[1]);
    if (!common) [[unlikely]] {
      if (*line == kEndOfFileMark) {
        stop = line;
        return false;
      }
      kind = ClassifyAt(line, end);
    } else if (blankSecond) {
      kind = kKindsByLetter[static_cast<unsigned char>(line[0])];
    } else {
      kind = TwoLetterKindAt(line);
    }
    lastLine = line;
    vertexLines += IsVertexKind(kind);
    kinds[count++] = static_cast<uint8_t>(kind);
    return true;
  };
  const char* carriageReturn = nullptr;
  if (first < end && lineAt(first, std::false_type{})) {
    inSteps(first, end, [&](const char* stepFrom, const char* to) {
      carriageReturn = ForEachLineFeed(stepFrom, to, [&](const char* lineFeed, auto roomAfter) {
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
    });
  }
  if (carriageReturn != nullptr) {
    // The line begun last may hold it, or read it as a character: undone.
    --count;
    vertexLines -= IsVertexKind(kinds[count]);
  }
  sweep.count = count;
  sweep.vertexLines = vertexLines;
  sweep.lastLine = lastLine;
  sweep.carriageReturn = carriageReturn;
  sweep.stop = stop;
}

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

// The closed loop of a face, face-outline or line record of k numbers n through the sink:
// k - 1 edges between neighbours, then the one from the first to the last.
template <typename TSink>
void AddLoopEdges(TSink& sink, const float* n, int32_t k) {
  if (k == 0) return;
  const int32_t stored = sink.StoredVertices();
  const int32_t first = VertexNumber(n[0], stored);
  int32_t previous = first;
  for (int32_t j = 1; j < k; ++j) {
    const int32_t next = VertexNumber(n[j], stored);
    sink.Edge(previous, next);
    previous = next;
  }
  sink.Edge(first, previous);
}

// Raised where a reading finds that its file changed under it (TFileBytes::Changed).
struct TTextChangedUnderReading {};
// The file bytes a reading reads, while it reads them (null otherwise). A record about to
// raise a message that quotes its text first looks whether they changed: a file cut shorter
// reads as zeros, which can make the record of a short line run on to the end of the text,
// and a quote of that would be of bytes that are not the file's and cost many copies of the
// text; the reading is abandoned instead.
inline std::atomic<const TFileBytes*> FileBytesUnderReading{nullptr};

// The record of kind kind at p on the general road, which sets the sink's numbers and raises
// what the record holds that is no number. Returns the record's end.
template <typename TSink>
const char* StoreGeneralRecord(TSink& sink, const char* p, const char* end, uint8_t kind,
                               bool full) {
  const bool vertex = IsVertexKind(kind);
  const char* const lineEnd = sink.ReadGeneral(p, end, full && !vertex);
  const float* const numbers = sink.Numbers();
  const int32_t count = sink.NumberCount();
  if (vertex) {
    if (count < 3) {
      const TFileBytes* const file = FileBytesUnderReading.load(std::memory_order_acquire);
      if (file != nullptr && file->Changed()) throw TTextChangedUnderReading();
      RaiseError(InvalidVertexRecordMessage(std::string_view(p, static_cast<size_t>(lineEnd - p))));
    }
    sink.Vertex(numbers[0], numbers[1], numbers[2]);
  } else {
    AddLoopEdges(sink, numbers, count);
    sink.LoopNumbers(numbers, count, kind);
  }
  return lineEnd;
}

// The lines of kinds[0 .. lines - 1] and lengths, the first at p, their records through the
// sink in file order; end is the end of the text. A record whose length is known goes on the
// quick road first (a vertex record's numbers, or a loop record's short whole references as
// vertex numbers at once); the general road reads every record the quick road declines.
// After every record that ends nextStep bytes or more after begin (the text's start),
// step(p) is called with the position after it and returns the next such offset. full: the
// full reading (FullObjReading, ObjReader.h).
template <typename TSink, typename TStep>
void StoreLines(TSink& sink, const uint8_t* kinds, const uint8_t* lengths, size_t lines,
                const char* begin, const char* p, const char* end, bool full, int64_t nextStep,
                TStep step) {
  // Files are written with full stops; records in the user's symbol, where that is another,
  // are read quickly at a second try.
  const char userSymbol = DecimalSeparator;
  const bool quick = QuickDecimalSymbol(userSymbol);
  const bool secondSymbol = userSymbol != '.';
  float numbers[kQuickNumbers];
  int32_t references[kQuickNumbers];
  for (size_t line = 0; line < lines; ++line) {
    const uint8_t kind = kinds[line];
    const int length = lengths[line];
    // With its length known, the next record's start does not wait on this one's reading.
    const bool known = length != kUnknownLength;
    int count = 0;
    bool stored = false;
    if (known) {
      if (IsVertexKind(kind)) {
        stored =
            quick &&
            (QuickReadVertexRecord(p, length, end, '.', numbers, count) ||
             (secondSymbol && QuickReadVertexRecord(p, length, end, userSymbol, numbers, count))) &&
            count >= 3;
        if (stored) sink.Vertex(numbers[0], numbers[1], numbers[2]);
      } else if (IsLoopKind(kind)) {
        stored = quick && QuickReadLoopRecord(p, length, end, full, references, count);
        if (stored) sink.Loop(references, count, kind);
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
        lineEnd = StoreGeneralRecord(sink, p, end, kind, full);
      }
      p = lineEnd + (lineEnd < end ? 1 : 0);
    }
    if (p - begin >= nextStep) [[unlikely]] {
      nextStep = step(p);
    }
  }
}

// Where the text comes from: a file's bytes may be given back to the system as the storing
// pass leaves them behind, so the tables can grow where the text was.
struct TTextSource {
  const char* begin;
  const char* end;
  TFileBytes* file;  // null for bytes of the caller's
};

// The model store as the storing pass's sink, on the loader's thread.
class TStoreSink {
 public:
  explicit TStoreSink(int64_t vertexLines) : vertexLines_(vertexLines) {}

  // Room for every vertex record is made at the first, so the table never regrows during
  // the load.
  void Vertex(float x, float y, float z) {
    AddVertex(x, y, z);
    if (VertexCount == 1 && Vertices.Size() < 3 * vertexLines_) [[unlikely]] {
      Vertices.Resize(3 * vertexLines_);
    }
  }
  void Loop(const int32_t* v, int32_t k, uint8_t kind) {
    AddEdgeLoop(v, k);
    if (KeepFaces) [[unlikely]]
      KeepLoop(v, k, kind);
  }
  void Edge(int32_t a, int32_t b) { AddEdge(a, b); }
  // After the general road's edges of a loop record: the record's faces, when kept.
  void LoopNumbers(const float* n, int32_t k, uint8_t kind) {
    if (!KeepFaces || k <= 0) return;
    std::vector<int32_t> v(static_cast<size_t>(k));
    for (int32_t j = 0; j < k; ++j) v[static_cast<size_t>(j)] = VertexNumber(n[j], VertexCount);
    KeepLoop(v.data(), k, kind);
  }
  int32_t StoredVertices() const { return VertexCount; }
  static void KeepLoop(const int32_t* v, int32_t k, uint8_t kind) {
    if (kind == kLineLine) {
      AddPolyline(v, k);
    } else {
      AddFace(v, k);
    }
  }
  const char* ReadGeneral(const char* p, const char* end, bool slashReferences) {
    return GeneralReadFileRecord(p, end, slashReferences);
  }
  const float* Numbers() const { return ::Numbers.data(); }
  int32_t NumberCount() const { return ::NumberCount; }

 private:
  int64_t vertexLines_;
};

// The storing pass's progress on the loader's thread: done is the classified text's size
// plus the bytes stored, never less than reported before; the bytes behind go back to the
// system.
struct TStoreProgress {
  const TTextSource& text;
  int64_t total;
  int64_t reported;

  // Reports the text stored up to p and returns the offset where the next report falls.
  int64_t At(const char* p) {
    const int64_t at = p - text.begin;
    reported = std::max(reported, (text.end - text.begin) + at);
    ReportProgress(reported, total);
    if (text.file != nullptr) text.file->DiscardBefore(static_cast<size_t>(p - text.file->Data()));
    return at + kProgressStep;
  }
  // The first report's offset for a pass that starts at p.
  int64_t FirstStep(const char* p) const {
    return ((p - text.begin) / kProgressStep + 1) * kProgressStep;
  }
};

// StoreLines into the store, reporting progress about every megabyte.
inline void StoreLinesIntoStore(TStoreSink& sink, const uint8_t* kinds, const uint8_t* lengths,
                                size_t lines, const char* p, bool full, TStoreProgress& progress) {
  StoreLines(sink, kinds, lengths, lines, progress.text.begin, p, progress.text.end, full,
             progress.FirstStep(p), [&progress](const char* at) { return progress.At(at); });
}

}  // namespace record_passes

#include "import/StlText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "import/ModelLoad.h"
#include "import/NumberToken.h"
#include "import/VertexWelding.h"
#include "platform/Errors.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"

namespace {

// Where a reading of the text stands between words.
enum class TPlace {
  kBeforeSolid,  // the start of the file, or after an endsolid: "solid" or the end
  kInSolid,      // between facets: "facet" or "endsolid"
};

// A fault at the word at, by its line in the text.
[[noreturn]] void FaultAt(std::string_view path, const char* text, const char* at,
                          const std::string& what) {
  RaiseFaultAtLine(path, 1 + std::count(text, at, '\n'), what);
}

// Reads the solids of text[from .. to) from place, handing each facet's nine coordinates to
// add(corners). The words are those of the whole text, which ends at textEnd: from and to are
// word starts, to also the end of a line's blanks (a part ends before a "facet" that begins a
// line). A fault raises with the line in the whole text. Returns the place at to.
// The vertices read last, by the text of their three numbers: an STL text writes each vertex
// once for every facet around it, mostly within a few rows of facets, in the same words, and
// the same words give the same numbers. Only for the quick road (no cache: the plain road).
class TVertexTextCache {
 public:
  // For a text of textBytes: at most one slot for each 32 bytes (a vertex line takes more).
  explicit TVertexTextCache(size_t textBytes)
      : bits_(std::clamp(static_cast<int>(std::bit_width(textBytes / 32)), 4, kMostSlotBits)),
        entries_(size_t{1} << bits_) {}

  // The numbers of the vertex whose three words span text[0 .. length), if read lately.
  bool Find(const char* text, size_t length, float* xyz) {
    const TEntry& entry = entries_[SlotOf(text, length, bits_)];
    // No words (a vertex whose numbers are missing) is never found: the plain reading names it.
    if (length == 0 || entry.length != length || std::memcmp(entry.text, text, length) != 0) {
      return false;
    }
    std::memcpy(xyz, entry.xyz, sizeof entry.xyz);
    return true;
  }
  void Keep(const char* text, size_t length, const float* xyz) {
    TEntry& entry = entries_[SlotOf(text, length, bits_)];
    entry.text = text;
    entry.length = length;
    std::memcpy(entry.xyz, xyz, sizeof entry.xyz);
  }

 private:
  static constexpr int kMostSlotBits = 14;
  struct TEntry {
    const char* text = nullptr;
    size_t length = 0;
    float xyz[3] = {0, 0, 0};
  };
  // From the first and the last eight bytes and the length: a slot that two texts share only
  // costs the later one its numbers (Find compares the whole text).
  static size_t SlotOf(const char* text, size_t length, int bits) {
    uint64_t first = 0, last = 0;
    std::memcpy(&first, text, std::min<size_t>(8, length));
    if (length > 8) std::memcpy(&last, text + length - 8, 8);
    uint64_t h = (first * 0x9E3779B97F4A7C15u) ^ ((last + length) * 0xC2B2AE3D27D4EB4Fu);
    return static_cast<size_t>((h ^ (h >> 31)) * 0xBF58476D1CE4E5B9u >> (64 - bits));
  }
  int bits_;
  std::vector<TEntry> entries_;
};

// Whether the eight bytes at at begin with keyword (lower case, at most eight letters) in any
// letter case, followed by a byte of code 0 to 32 (at + 8 within the text).
bool IsKeywordAt(const char* at, std::string_view keyword) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  uint64_t wanted = 0;
  std::memcpy(&wanted, keyword.data(), keyword.size());
  const uint64_t letters =
      keyword.size() == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * keyword.size())) - 1;
  // A letter's byte, with 0x20 set, is the small letter; no other byte becomes one so.
  if (((word | 0x2020202020202020u) & letters) != wanted) return false;
  return static_cast<unsigned char>(at[keyword.size()]) <= 32;
}

template <typename TAdd>
TPlace ReadSolids(const char* text, const char* textEnd, const char* from, const char* to,
                  TPlace place, std::string_view path, TAdd add,
                  TVertexTextCache* cache = nullptr) {
  const char* p = from;
  const char* wordAt = p;
  auto next = [&]() {
    while (p < to && static_cast<unsigned char>(*p) <= 32) ++p;
    wordAt = p;
    // The end of the file is on its last line, not on an empty one after its line end.
    if (p == textEnd && p > text && p[-1] == '\n') --wordAt;
    return TakeToken(p, to);
  };
  auto expect = [&](std::string_view keyword, std::string_view after) {
    if (cache != nullptr) {
      // The quick road: the keyword in one load of eight bytes, where they are there.
      const char* q = p;
      while (q < to && static_cast<unsigned char>(*q) <= 32) ++q;
      if (to - q > 8 && IsKeywordAt(q, keyword)) {
        p = q + keyword.size();
        return;
      }
    }
    const std::string_view word = next();
    if (IsKeyword(word, keyword)) return;
    if (word.empty()) {
      FaultAt(
          path, text, wordAt,
          "the file ends where '" + std::string(keyword) + "' is expected " + std::string(after));
    }
    FaultAt(path, text, wordAt,
            "'" + std::string(word) + "' where '" + std::string(keyword) + "' is expected " +
                std::string(after));
  };
  auto skipLine = [&]() {
    while (p < to && *p != '\n') ++p;
  };
  const char decimalSymbol = DecimalSeparator;
  for (;;) {
    const std::string_view word = next();
    if (place == TPlace::kBeforeSolid) {
      if (word.empty()) return place;
      if (!IsKeyword(word, "solid")) {
        FaultAt(path, text, wordAt,
                "'" + std::string(word) + "' where 'solid' or the end of the file is expected");
      }
      skipLine();  // the solid's name
      place = TPlace::kInSolid;
      continue;
    }
    if (word.empty()) {
      if (to != textEnd) return place;
      FaultAt(path, text, wordAt, "the file ends inside a solid: 'endsolid' is missing");
    }
    if (IsKeyword(word, "endsolid")) {
      skipLine();
      place = TPlace::kBeforeSolid;
      continue;
    }
    if (!IsKeyword(word, "facet")) {
      FaultAt(path, text, wordAt,
              "'" + std::string(word) + "' where 'facet' or 'endsolid' is expected");
    }
    expect("normal", "after 'facet'");
    for (int i = 0; i < 3; ++i) {
      if (next().empty()) FaultAt(path, text, wordAt, "the file ends inside a facet's normal");
    }
    expect("outer", "after the facet's normal");
    expect("loop", "after 'outer'");
    float corners[9];
    for (int j = 0; j < 3; ++j) {
      expect("vertex", "(a facet has three vertices)");
      const char* numbersAt = nullptr;
      if (cache != nullptr) {
        // The three words, as next() would take them, then the numbers from the cache.
        const char* q = p;
        while (q < to && static_cast<unsigned char>(*q) <= 32) ++q;
        numbersAt = q;
        for (int i = 0; i < 3; ++i) {
          while (q < to && static_cast<unsigned char>(*q) <= 32) ++q;
          while (q<to&& static_cast<unsigned char>(*q)> 32) ++q;
        }
        if (cache->Find(numbersAt, static_cast<size_t>(q - numbersAt), corners + 3 * j)) {
          p = q;
          continue;
        }
      }
      for (int i = 0; i < 3; ++i) {
        const std::string_view number = next();
        if (number.empty()) FaultAt(path, text, wordAt, "the file ends inside a vertex");
        switch (TokenToSingle(number, decimalSymbol, corners[3 * j + i])) {
          case TTokenStatus::kNumber:
            break;
          case TTokenStatus::kNotANumber:
            FaultAt(path, text, wordAt, InvalidFloatValueMessage(number));
          case TTokenStatus::kOverflow:
            FaultAt(path, text, wordAt, std::string(kFloatingPointOverflow));
        }
      }
      if (cache != nullptr) {
        cache->Keep(numbersAt, static_cast<size_t>(p - numbersAt), corners + 3 * j);
      }
    }
    expect("endloop", "after a facet's three vertices");
    expect("endfacet", "after 'endloop'");
    add(corners);
  }
}

}  // namespace

namespace {

// Welds the facets' corners (nine floats a facet) into the store, with bounds and
// de-duplication, on the quick road where it goes.
void WeldCorners(const float* corners, int64_t facets) {
  TModelKeyBlocks blocks;
  const TTriangleCorners triangles{reinterpret_cast<const char*>(corners), 36, facets};
  // A load that keeps faces takes the plain road, which adds them in file order.
  if (!KeepFaces && WeldTrianglesQuick(triangles, blocks)) {
    FinishModelLoad(&blocks);
    return;
  }
  TPlainWelder welder;
  for (int64_t t = 0; t < facets; ++t) welder.AddTriangle(corners + 9 * t);
  FinishModelLoad();
}

// The start of the first "facet" at the start of a line (after its blanks) from at on, or end.
const char* NextFacetLine(const char* at, const char* end) {
  for (const char* p = at; p < end;) {
    const void* lineFeed = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (lineFeed == nullptr) return end;
    const char* word = static_cast<const char*>(lineFeed) + 1;
    while (word < end && static_cast<unsigned char>(*word) <= 32 && *word != '\n') ++word;
    const char* after = word;
    if (IsKeyword(TakeToken(after, end), "facet")) return word;
    p = word;
  }
  return end;
}

// The quick road: the text cut before facets that begin lines, the parts read side by side
// into corners of their own, then welded together. False, with nothing stored, when a part
// meets a fault or the parts do not join as one reading of the whole would (the plain road
// then reads the file and names the fault).
bool ReadStlTextInParts(const char* data, size_t size, std::string_view path) {
  const char* const end = data + size;
  const int64_t wanted =
      std::clamp<int64_t>(static_cast<int64_t>(size) / StlTextPartBytes, 1, 4096);
  std::vector<const char*> cuts{data};
  for (int64_t i = 1; i < wanted; ++i) {
    const char* cut = NextFacetLine(data + static_cast<int64_t>(size) * i / wanted, end);
    if (cut > cuts.back() && cut < end) cuts.push_back(cut);
  }
  cuts.push_back(end);
  const int parts = static_cast<int>(cuts.size() - 1);
  std::vector<std::vector<float>> corners(static_cast<size_t>(parts));
  std::vector<char> joined(static_cast<size_t>(parts), 0);
  ParallelFor(parts, [&](int part) {
    CountPath(TPath::StlTextInParts);
    const bool last = part == parts - 1;
    std::vector<float>& own = corners[static_cast<size_t>(part)];
    // Room for the most facets the part's text can hold (a facet takes 64 bytes or more), so
    // the corners are never copied as they grow; only the pages they fill are backed.
    own.reserve(static_cast<size_t>(cuts[part + 1] - cuts[part]) / 64 * 9 + 9);
    try {
      TVertexTextCache cache(static_cast<size_t>(cuts[part + 1] - cuts[part]));
      const TPlace at = ReadSolids(
          data, end, cuts[part], cuts[part + 1],
          part == 0 ? TPlace::kBeforeSolid : TPlace::kInSolid, path,
          [&own](const float* c) { own.insert(own.end(), c, c + 9); }, &cache);
      joined[static_cast<size_t>(part)] = last || at == TPlace::kInSolid;
    } catch (const EError&) {
      own.clear();
    }
  });
  if (std::find(joined.begin(), joined.end(), 0) != joined.end()) return false;
  ReleaseFileBytes();  // the facets are in corners of their own
  std::vector<size_t> starts(static_cast<size_t>(parts) + 1, 0);
  for (int part = 0; part < parts; ++part) starts[part + 1] = starts[part] + corners[part].size();
  std::vector<float> all(starts.back());
  ParallelFor(parts, [&](int part) {
    std::copy(corners[part].begin(), corners[part].end(), all.begin() + starts[part]);
    std::vector<float>().swap(corners[part]);
  });
  WeldCorners(all.data(), static_cast<int64_t>(all.size() / 9));
  return true;
}

}  // namespace

void ReadStlTextPlain(const char* data, size_t size, std::string_view path) {
  TPlainWelder welder;
  ReadSolids(data, data + size, data, data + size, TPlace::kBeforeSolid, path,
             [&welder](const float* corners) { welder.AddTriangle(corners); });
  FinishModelLoad();
}

void ReadStlText(const char* data, size_t size, std::string_view path) {
  if (static_cast<int64_t>(size) >= QuickMeshBytes && ReadStlTextInParts(data, size, path)) return;
  ReadStlTextPlain(data, size, path);
}

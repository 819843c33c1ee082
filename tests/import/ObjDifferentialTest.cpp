// Random small OBJ texts, loaded by the reader and read by a deliberately plain reference
// written here from the format's rules: vertices as a list, edges as a set of sorted pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "import/ObjLoadSupport.h"
#include "platform/Messages.h"
#include "platform/NumberText.h"

namespace {

struct TReferenceModel {
  std::vector<TVertex> vertices;
  std::set<TEdge> edges;
};

// The letters are e-free, so blanking them leaves exponents such as 3e0 whole.
bool IsKeywordLetter(char c) {
  return std::string("vVfFoOlL").find(c) != std::string::npos;
}

// Lines: split at LF after dropping every CR. Tokens: blanks and tabs only (the generator
// writes no quotes and no other controls).
TReferenceModel ReferenceRead(std::string text) {
  std::string withoutCr;
  for (const char c : text) {
    if (c != '\r') withoutCr += c;
  }
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(withoutCr);
  while (std::getline(in, line)) lines.push_back(line);

  TReferenceModel model;
  for (const std::string& raw : lines) {
    const size_t first = raw.find_first_not_of(" \t");
    // substr throws when its start is npos, so a line of blanks alone has to leave here.
    if (first == std::string::npos) continue;
    const std::string trimmed = raw.substr(first, raw.find_last_not_of(" \t") + 1 - first);
    const char c1 = trimmed[0];
    const char c2 = trimmed.size() > 1 ? trimmed[1] : '\0';
    // Only a space counts, not a tab: "v\t1 2 3" is skipped as no record.
    const bool blankAfter = c2 == ' ' && trimmed.size() > 2;
    const bool vertex = (c1 == 'v' || c1 == 'V') && blankAfter;
    // The two-letter forms need matching case and no blank, so "fo1 2" is a loop while "Fo 1 2" is
    // skipped.
    const bool loop = ((c1 == 'f' || c1 == 'F' || c1 == 'l' || c1 == 'L') && blankAfter) ||
                      (c1 == 'f' && c2 == 'o') || (c1 == 'F' && c2 == 'O');
    if (!vertex && !loop) continue;

    std::string blanked = raw;
    // Letters are blanked along the whole line, so the keyword and a trailing " foo" both vanish
    // and only numbers are left to convert.
    for (char& c : blanked) {
      if (IsKeywordLetter(c) || c == '\t') c = ' ';
    }
    std::istringstream tokens(blanked);
    std::vector<Extended> numbers;
    std::string token;
    while (tokens >> token) numbers.push_back(TextToSingle(token, '.'));
    if (vertex) {
      // Needs at least three numbers, which RandomText gives every line that passes as a vertex; a
      // fourth is ignored.
      model.vertices.push_back({static_cast<float>(numbers[0]), static_cast<float>(numbers[1]),
                                static_cast<float>(numbers[2])});
      continue;
    }
    if (numbers.empty()) continue;
    // Counted at this record, so a reference to a vertex that comes later in the text is dropped,
    // and negative ones count back from here.
    const int64_t stored = static_cast<int64_t>(model.vertices.size());
    auto vertexOf = [stored](Extended n) -> int64_t {
      // Fractions are cut toward zero: 2.5 gives index 1, 0.5 names nothing, and -1.5 with 4
      // stored gives 3.
      const int64_t whole = static_cast<int64_t>(std::trunc(n));
      if (whole > 0) return whole - 1;
      if (whole < 0) return stored + whole;  // counts back; below 0 names nothing
      return -1;
    };
    auto add = [&](Extended a, Extended b) {
      const int64_t x = vertexOf(a);
      const int64_t y = vertexOf(b);
      // Drops this one edge; the record's other edges stay. Equal ends are let through.
      if (x < 0 || y < 0 || x >= stored || y >= stored) return;
      model.edges.insert(
          {static_cast<int32_t>(std::min(x, y)), static_cast<int32_t>(std::max(x, y))});
    };
    // j + 1 is compared because size() is unsigned.
    for (size_t j = 0; j + 1 < numbers.size(); ++j) add(numbers[j], numbers[j + 1]);
    // Closes the loop, for l records too: 1 2 3 gives (0,1), (1,2), (0,2). With two numbers it
    // repeats the first edge, which the set absorbs; with one number n it adds an edge from that
    // vertex to itself.
    add(numbers.front(), numbers.back());
  }
  return model;
}

std::string RandomText(std::mt19937& random) {
  // Gives 0 to n - 1, so each n used as an index must equal the length of its table.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto blank = [&] {
    // Repeated entries weight the choice. The last one puts a tab first, which right after a v
    // makes the line no vertex record.
    static const char* const kBlanks[] = {" ", " ", " ", "  ", " \t", "\t "};
    return std::string(kBlanks[pick(6)]);
  };
  auto coordinate = [&] {
    static const char* const kCoordinates[] = {"0", "1", "-2", "0.5", "-.25", "3e0", "+4.", "1e1"};
    return std::string(kCoordinates[pick(8)]);
  };
  auto reference = [&] {
    static const char* const kReferences[] = {"1",  "2",   "3",    "4",   "5",  "7",
                                              "9",  "12",  "0",    "-1",  "-2", "-3",
                                              "-6", "2.5", "-1.5", "0.5", "1e0"};
    return std::string(kReferences[pick(17)]);
  };
  // The last three are near misses that must add no edges.
  static const char* const kLoopKeywords[] = {"f ", "F ", "l ",  "L ",  "fo ",
                                              "FO", "fo", "Fo ", "fO ", "f\t"};
  static const char* const kOtherLines[] = {"# comment", "vn 0 0 1", "vt 1 1",   "g part",   "",
                                            "  ",        "s 1",      "usemtl x", "v\t1 2 3", "o f"};
  static const char* const kLineEnds[] = {"\n", "\n", "\r\n"};
  std::string text;
  const int lines = 1 + pick(30);
  for (int i = 0; i < lines; ++i) {
    const int kind = pick(10);
    if (pick(5) == 0) text += blank();
    if (kind < 4) {
      text += pick(4) == 0 ? "V" : "v";
      // The bound is drawn anew at each test, but it is 3 or 4 every time, so a record gets three
      // or four coordinates.
      for (int k = 0; k < 3 + pick(2); ++k) text += blank() + coordinate();
    } else if (kind < 8) {
      text += kLoopKeywords[pick(10)];
      const int count = 1 + pick(6);
      for (int k = 0; k < count; ++k)
        text += (k == 0 ? std::string(pick(2), ' ') : blank()) + reference();
      if (pick(8) == 0) text += " foo";
    } else {
      text += kOtherLines[pick(10)];
    }
    if (pick(6) == 0) text += blank();
    // Half of the texts end without a line end, so the last record also has to be read at the bare
    // end of the text.
    if (i + 1 < lines || pick(2) == 0) text += kLineEnds[pick(3)];
  }
  return text;
}

TEST(ObjDifferential, RandomTextsMatchPlainReference) {
  // The fixed seed repeats the same random sequence on each run, so a failing round can be
  // reproduced.
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    const std::string text = RandomText(random);
    const TReferenceModel expected = ReferenceRead(text);
    const TLoadOutcome got = LoadText(text);
    ASSERT_EQ(got.error, "") << text;
    ASSERT_EQ(got.vertices, expected.vertices) << text;
    ASSERT_EQ(std::set<TEdge>(got.edges.begin(), got.edges.end()), expected.edges) << text;
    // The set above hides repeated edges; equal sizes show that the loader stored each edge once.
    ASSERT_EQ(got.edges.size(), expected.edges.size()) << text;
  }
}

}  // namespace

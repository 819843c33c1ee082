// Full OBJ reading (opt-in) against the default reading: comments, continued lines and the
// v/vt/vn reference forms, each text read in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "import/FullObjLines.h"
#include "import/ObjLoadSupport.h"
#include "platform/Messages.h"

namespace {

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
const std::vector<TVertex> kTriangleVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<TEdge> kTriangleEdges = {{0, 1}, {0, 2}, {1, 2}};

// Holds just the parts of a load's result that the cases compare. A load stopped by a fault is
// expected to keep the vertices read so far and to have no edges.
struct TOutcome {
  std::string error;
  std::vector<TVertex> vertices;
  std::vector<TEdge> edges;  // ascending after a completed load
};

// Expected result of a completed load of kTriangle plus some records. The edges must be given in
// ascending order, smaller end first, because they are compared as a list and not as a set.
TOutcome Triangle(std::vector<TEdge> edges) {
  return {"", kTriangleVertices, std::move(edges)};
}

// Expected result when token is no number. All three vertices are there because kTriangle stands
// before the faulty record; a case whose fault comes earlier has to spell out its outcome instead.
TOutcome TriangleStoppedBy(const std::string& token) {
  return {InvalidFloatValueMessage(token), kTriangleVertices, {}};
}

struct TFullCase {
  const char* name;
  std::string text;
  TOutcome strict;  // the default reading
  TOutcome full;
};

class FullObjReading : public ::testing::TestWithParam<TFullCase> {};

void ExpectOutcome(const TLoadOutcome& got, const TOutcome& expected, const char* mode) {
  EXPECT_EQ(got.error, expected.error) << mode;
  EXPECT_EQ(got.vertices, expected.vertices) << mode;
  EXPECT_EQ(got.edges, expected.edges) << mode;
}

TEST_P(FullObjReading, Reads) {
  const TFullCase& c = GetParam();
  ExpectOutcome(LoadText(c.text), c.strict, "default reading");
  // The third argument switches full reading on; the call above leaves it out and so gets the
  // default reading.
  ExpectOutcome(LoadText(c.text, '.', true), c.full, "full reading");
}

// Each case gives the text, the default outcome, then the full one. In full reading only the part
// before the first slash counts: 2.9/1 is vertex 2, and 4/4/4 names no vertex, so of that face
// only edge {1, 2} is left. 1e39/1 therefore fails as an overflow of 1e39, not as a bad token.
// Slashes are accepted in references only, so v 1/2 fails in both modes. A quoted # is an ordinary
// token and fails in both modes too.
INSTANTIATE_TEST_SUITE_P(
    Texts, FullObjReading,
    ::testing::Values(
        // References.
        TFullCase{"VertexTextureNormal", kTriangle + "f 1/3/2 2/1/3 3/2/1\n",
                  TriangleStoppedBy("1/3/2"), Triangle(kTriangleEdges)},
        TFullCase{"VertexNormal", kTriangle + "f 1//1 2//2 3//3\n", TriangleStoppedBy("1//1"),
                  Triangle(kTriangleEdges)},
        TFullCase{"VertexTexture", kTriangle + "fo 1/9 2/9\n", TriangleStoppedBy("1/9"),
                  Triangle({{0, 1}})},
        TFullCase{"RelativeReferences", kTriangle + "f -1/-1/-1 -2/-2/-2 -3/-3/-3\n",
                  TriangleStoppedBy("-1/-1/-1"), Triangle(kTriangleEdges)},
        TFullCase{"FractionalAndForward", kTriangle + "f 2.9/1 3/3 4/4/4\n",
                  TriangleStoppedBy("2.9/1"), Triangle({{1, 2}})},
        TFullCase{"EmptyTail", kTriangle + "l 1// 3//\n", TriangleStoppedBy("1//"),
                  Triangle({{0, 2}})},
        TFullCase{"EmptyFirstNumber", kTriangle + "f 1 /1 3\n", TriangleStoppedBy("/1"),
                  TriangleStoppedBy("/1")},
        TFullCase{"TailIsNotRead", kTriangle + "f 1/abc 2/x 3/1e99\n", TriangleStoppedBy("1/abc"),
                  Triangle(kTriangleEdges)},
        TFullCase{"FirstNumberNoNumber", kTriangle + "f 1 2 x/1\n", TriangleStoppedBy("x/1"),
                  TriangleStoppedBy("x/1")},
        TFullCase{"FirstNumberOverflows",
                  kTriangle + "f 1 2 1e39/1\n",
                  TriangleStoppedBy("1e39/1"),
                  {std::string(kFloatingPointOverflow), kTriangleVertices, {}}},
        TFullCase{"VertexRecordsAsByDefault", kTriangle + "v 1/2 0 0\n", TriangleStoppedBy("1/2"),
                  TriangleStoppedBy("1/2")},
        // Comments.
        TFullCase{"CommentLine", "# f 1 2 3\n" + kTriangle + "#v 5 5 5\n", Triangle({}),
                  Triangle({})},
        TFullCase{"CommentAfterRecord", kTriangle + "f 1 2 3 # a triangle\n",
                  TriangleStoppedBy("#"), Triangle(kTriangleEdges)},
        TFullCase{"CommentRightAfterNumber", kTriangle + "l 1 2#3\n", TriangleStoppedBy("2#3"),
                  Triangle({{0, 1}})},
        TFullCase{"CommentSignInsideQuotes", kTriangle + "l 1 \"#\" 2 # 3\n",
                  TriangleStoppedBy("#"), TriangleStoppedBy("#")},
        TFullCase{"CommentAfterQuotedToken",
                  "v 1 2 \"3\" # x\nv 0 0 0\n",
                  {InvalidFloatValueMessage("#"), {}, {}},
                  {"", {{1, 2, 3}, {0, 0, 0}}, {}}},
        TFullCase{"CommentEndingInBackslashJoinsNothing", kTriangle + "l 1 2 # a \\\nl 2 3\n",
                  TriangleStoppedBy("#"), Triangle({{0, 1}, {1, 2}})},
        // Continued lines.
        TFullCase{"BackslashAtLineEnd", kTriangle + "f 1 2\\\n3\n", TriangleStoppedBy("2\\"),
                  Triangle(kTriangleEdges)},
        TFullCase{"BackslashWithTrailingBlanks", kTriangle + "f 1 2 \\ \t\r\n 3\n",
                  TriangleStoppedBy("\\"), Triangle(kTriangleEdges)},
        TFullCase{"BackslashAfterKeywordAlone", kTriangle + "f\\\n1 2 3\n", Triangle({}),
                  Triangle(kTriangleEdges)},
        TFullCase{"BackslashAtEndOfFile", kTriangle + "f 1 2 3\\", TriangleStoppedBy("3\\"),
                  Triangle(kTriangleEdges)},
        TFullCase{"BackslashBeforeEndOfFileMark", kTriangle + "l 1 3\\\n\x1a l 1 2\n",
                  TriangleStoppedBy("3\\"), Triangle({{0, 2}})},
        TFullCase{"OverSeveralLines",
                  "v 0\\\n 0 \\\n\\\n0\nv 1 0 0\nv 0 1 0\nf 1\\\n2\\\n3\n",
                  {InvalidFloatValueMessage("0\\"), {}, {}},
                  Triangle(kTriangleEdges)},
        TFullCase{"BackslashInsideToken", kTriangle + "f 1 2\\3\n", TriangleStoppedBy("2\\3"),
                  TriangleStoppedBy("2\\3")},
        TFullCase{"JoinedRecordWithComment", kTriangle + "f 1/1 \\ # c\n 2/2 # d \\\n",
                  TriangleStoppedBy("1/1"), Triangle({{0, 1}})}),
    [](const auto& row) { return std::string(row.param.name); });

// The line rules read line by line, as they are written: CRs dropped, the text ended at a
// line that begins with code 26, then per line the comment dropped, then continued lines
// joined (the backslash and the line end one blank; one at the end of the text dropped).
std::string LineByLine(const std::string& text) {
  // CRs have to go first: otherwise a line ending in a backslash, CR and line feed would need a
  // rule of its own.
  std::string withoutCr;
  for (const char c : text) {
    if (c != '\r') withoutCr += c;
  }
  struct TLine {
    std::string text;
    bool lineEnd;
  };
  std::vector<TLine> lines;
  // A text that ends in a line feed gets no empty line after it, since start then equals the size.
  // A last line without one is kept with lineEnd false, so no line feed is added to it later.
  for (size_t start = 0; start < withoutCr.size();) {
    const size_t lineFeed = withoutCr.find('\n', start);
    const bool lineEnd = lineFeed != std::string::npos;
    const TLine line{withoutCr.substr(start, lineEnd ? lineFeed - start : std::string::npos),
                     lineEnd};
    // Code 26 ends the text only as the first byte of a line; elsewhere it is a separator like
    // other bytes up to 32. The line before it becomes the last one, so a backslash there joins
    // nothing.
    if (!line.text.empty() && line.text[0] == '\x1a') break;
    lines.push_back(line);
    if (!lineEnd) break;
    start = lineFeed + 1;
  }
  // The cast matters where char is signed: bytes from 128 up would be negative and pass for
  // separators.
  auto separator = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i].text;
    // The comment: the first '#' outside a quoted token.
    for (size_t k = 0; k < line.size();) {
      if (separator(line[k])) {
        ++k;
      } else if (line[k] == '"') {
        ++k;
        // A doubled quote stands for a quote inside the token and is stepped over as a pair; a
        // single one closes it. An unclosed token runs to the end of the line, so a # in it starts
        // no comment. Quotes count only at the start of a token: in 2"#3 the # does start one.
        while (k < line.size() && !(line[k] == '"' && (k + 1 == line.size() || line[k + 1] != '"')))
          k += line[k] == '"' ? 2 : 1;
        if (k < line.size()) ++k;
      } else {
        while (k < line.size() && !separator(line[k]) && line[k] != '#') ++k;
        // Cutting at k also ends the loop, as k now equals the line's size.
        if (k < line.size() && line[k] == '#') line.resize(k);
      }
    }
    size_t last = line.size();
    while (last > 0 && line[last - 1] >= 1 && line[last - 1] <= 32) --last;
    if (last > 0 && line[last - 1] == '\\') {
      // Drops the backslash together with the blanks behind it; a line that is not continued keeps
      // its trailing blanks.
      line.resize(last - 1);
      out += line;
      if (i + 1 < lines.size()) out += ' ';
      continue;
    }
    out += line;
    if (lines[i].lineEnd) out += '\n';
  }
  return out;
}

TEST(FullObjLines, MatchLineByLineReading) {
  // Random texts of the bytes the rules look at; the in-place reading against the one above.
  const std::vector<std::string> pieces = {
      "f",  "1",      "2/3",  " ",     "\t", "#",    "\\",
      "\"", "\"\"",   "\r",   "\n",    "\n", "\x1a", std::string(1, '\0'),
      "x",  "# c \\", "\\\n", " \\ \n"};
  // A fixed seed, with plain remainders instead of a library distribution, gives the same texts on
  // every run and platform, so a failing round can be repeated.
  std::mt19937 random(23);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // 0 to 23 pieces, so the empty text is covered as well.
    const int count = static_cast<int>(random() % 24);
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    std::string got = text;
    // The rules are applied inside the buffer and the new length is returned; without the resize
    // the leftover bytes at the end would be compared too.
    got.resize(ApplyFullObjLineRules(got.data(), got.size()));
    ASSERT_EQ(got, LineByLine(text)) << ::testing::PrintToString(text);
  }
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FullObjFile, SampleModelReadsAlikeInBothModes) {
  const std::string path = std::string(WIREFRAME_SOURCE_DIR) + "/data/sample.obj";
  const TLoadOutcome strict = LoadPath(path);
  const TLoadOutcome full = LoadPath(path, true);
  EXPECT_EQ(strict.error, "");
  EXPECT_EQ(full.error, "");
  EXPECT_EQ(full.vertices, strict.vertices);
  EXPECT_EQ(full.edges, strict.edges);
  EXPECT_EQ(strict.edges.size(), 1752u);
}

TEST(FullObjFile, RealExportWithSlashReferences) {
  // A real export whose every face is written v/vt/vn (tests/models/README.md).
  const std::string path = std::string(WIREFRAME_SOURCE_DIR) + "/tests/models/spider.obj";
  const TLoadOutcome strict = LoadPath(path);
  // The first corner of the first face stops the default reading. All 762 vertices are stored by
  // then, which is why the full load can be compared with this one's vertices below.
  EXPECT_EQ(strict.error, InvalidFloatValueMessage("1/1/1"));
  EXPECT_EQ(strict.vertices.size(), 762u);
  EXPECT_TRUE(strict.edges.empty());
  const TLoadOutcome full = LoadPath(path, true);
  EXPECT_EQ(full.error, "");
  EXPECT_EQ(full.vertices, strict.vertices);
  EXPECT_EQ(full.edges.size(), 2100u);
  // The same faces by their vertex numbers alone, in the default reading.
  std::istringstream lines(FileText(path));
  std::string plain;
  for (std::string line; std::getline(lines, line);) {
    // With position 0, rfind only tests the start of the line. The blank in the prefix keeps vt
    // and vn lines out of the vertex branch.
    if (line.rfind("f ", 0) == 0) {
      std::istringstream tokens(line.substr(2));
      plain += "f";
      // A token without a slash is kept whole, because find then returns npos and substr takes
      // everything.
      for (std::string token; tokens >> token;) plain += " " + token.substr(0, token.find('/'));
      plain += "\n";
    } else if (line.rfind("v ", 0) == 0) {
      plain += line + "\n";
    }
  }
  const TLoadOutcome expected = LoadText(plain);
  EXPECT_EQ(expected.error, "");
  EXPECT_EQ(full.edges, expected.edges);
}

// A mesh of rows x columns vertices in two writings: plainly, and with comments, vt and vn
// lines, v/vt/vn, v//vn and v/vt references (some relative) and records continued over lines.
struct TTwoWritings {
  std::string plain;
  std::string full;
};

// Takes the generator by reference and draws from it as it writes, so adding or moving a draw
// changes the rest of the full text. The plain text uses no draws.
TTwoWritings GeneratedMesh(int rows, int columns, std::mt19937& random) {
  TTwoWritings text;
  text.full = "# generated\n\n";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::string v = "v " + std::to_string(c) + " " + std::to_string(r) + " " +
                            std::to_string((r * 7 + c * 3) % 5) + ".25";
      text.plain += v + "\n";
      text.full += v + (random() % 4 == 0 ? " # vertex\n" : "\n");
      text.full += "vt 0." + std::to_string(c) + " 0." + std::to_string(r) + "\n";
      text.full += "vn 0 0 1\n";
    }
  }
  // Relative references can use this one total because every vertex is written before the first
  // face.
  int stored = rows * columns;
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < columns; ++c) {
      const int a = r * columns + c + 1;
      // Goes round the cell so that neighbours in the list share a side: with 40 columns the first
      // cell is 1, 2, 42, 41. Another order would make the diagonals edges and break the expected
      // edge count.
      const int corners[4] = {a, a + 1, a + columns + 1, a + columns};
      text.plain += "f";
      text.full += random() % 2 == 0 ? "f" : "F";
      for (int k = 0; k < 4; ++k) {
        const int n = corners[k];
        text.plain += " " + std::to_string(n);
        // About one in three is relative. With 1200 vertices, 1200 becomes -1 and 1 becomes -1200,
        // so both forms name the same vertex.
        const std::string reference =
            random() % 3 == 0 ? std::to_string(n - stored - 1) : std::to_string(n);
        switch (random() % 4) {
          case 0:
            text.full += " " + reference + "/" + reference + "/" + reference;
            break;
          case 1:
            text.full += " " + reference + "//" + reference;
            break;
          case 2:
            text.full += " " + reference + "/" + reference;
            break;
          default:
            text.full += " " + reference;
        }
        // This can also follow the fourth corner; the record then continues onto a line with only
        // blanks or the quad comment, which must add no reference.
        if (random() % 8 == 0) text.full += " \\\n ";
      }
      text.plain += "\n";
      text.full += random() % 5 == 0 ? " # quad\n" : "\n";
    }
  }
  return text;
}

TEST(FullObjFile, GeneratedMeshInBothWritingsGivesTheSameStore) {
  std::mt19937 random(19);
  const TTwoWritings mesh = GeneratedMesh(30, 40, random);
  const TLoadOutcome plain = LoadText(mesh.plain);
  // The plain text is read in full mode too, to show that full reading changes nothing where none
  // of its extra forms occur.
  const TLoadOutcome plainFull = LoadText(mesh.plain, '.', true);
  const TLoadOutcome full = LoadText(mesh.full, '.', true);
  EXPECT_EQ(plain.error, "");
  EXPECT_EQ(full.error, "");
  EXPECT_EQ(full.vertices, plain.vertices);
  EXPECT_EQ(full.edges, plain.edges);
  EXPECT_EQ(plainFull.vertices, plain.vertices);
  EXPECT_EQ(plainFull.edges, plain.edges);
  // Sides shared by two cells count once: 29 * 40 = 1160 between rows plus 30 * 39 = 1170 along
  // them, 2330 in all.
  EXPECT_EQ(plain.edges.size(), static_cast<size_t>(29 * 40 + 30 * 39));
}

}  // namespace

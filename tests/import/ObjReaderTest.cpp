/*
 * Checks the OBJ reader by running loads over text, files and single lines, and comparing the
 * stored vertices, edges and error message with tables of expected results. Each parameterised
 * suite pairs a case struct with one test body, so a new rule usually needs just a new row. Whole
 * loads go through helpers that return a snapshot of the outcome, while the lower-level tests call
 * the classifier and the number splitter directly. Those tests read shared globals such as
 * Numbers, NumberCount, DecimalSeparator, ProgressHook and ModelMatrix, so state has to be set up
 * before a call and any hook cleared after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "import/ObjLoadSupport.h"
#include "import/ObjReader.h"
#include "platform/FloatingPoint.h"
#include "platform/Messages.h"
#include "platform/Progress.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Expected message for a number that is well formed but too large for single precision, such as
// 1e39. It is distinct from the message for a token that is no number at all.
const std::string kOverflow(kFloatingPointOverflow);

// Three vertices on the unit axes; most cases append their records to these.
const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
// The vertices of kTriangle by position. References in the text count from 1 and stored edges
// count from 0, so "f 1 2" over this triangle is the edge {0, 1}.
const std::vector<TVertex> kTriangleVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// ---------------------------------------------------------------------------------------
// Whole loads over text: what the store holds afterwards, and the error if any.

struct LoadCase {
  // Becomes part of the test name through the name generators below, so it must be unique within
  // its table and hold just letters, digits and underscores.
  const char* name;
  // A std::string rather than a C string, because one case holds a zero byte and passes its length
  // of 16 explicitly; a plain literal would end at that byte.
  std::string text;
  // Empty when the load must complete. Otherwise the message of the record that stopped it, and
  // the two lists below then hold what was stored before that record.
  std::string error;
  // In reading order, duplicates included: two vertices at the same point remain two entries,
  // since edges refer to vertices by position.
  std::vector<TVertex> vertices;
  // A reference that names no vertex costs just the edges touching it. "f 0 1 2" walks the pairs
  // 0-1, 1-2 and 2-0; the first and last are dropped and 1-2 is stored as {0, 1}.
  std::vector<TEdge> edges;  // ascending after a completed load
  // Separator in force during the load. With ',' both "1,5" and "1.5" read as 1.5, while with '.'
  // the token "1,5" is an error.
  char decimal = '.';
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

// The instantiations register this suite with a prefix, as Records/ObjLoad and OpenCases/ObjLoad.
// That is why plain TEST(ObjLoad, ...) cases further down can use the same name without clashing
// over the fixture class.
class ObjLoad : public ::testing::TestWithParam<LoadCase> {};

// Negative references count back from the vertices stored before their own record, not from the
// end of the text. After two vertices "l -1 -2" is {0, 1}; once a third is stored, "l -1 1" is {0,
// 2}.
TEST_P(ObjLoad, Stores) {
  const LoadCase& c = GetParam();
  // The comparisons below are exact, both in value and in order, so a row must list edges as the
  // store holds them.
  const TLoadOutcome got = LoadText(c.text, c.decimal);
  EXPECT_EQ(got.error, c.error);
  EXPECT_EQ(got.vertices, c.vertices);
  EXPECT_EQ(got.edges, c.edges);
}

// Appends after the triangle, so its vertices keep positions 0 to 2 and the first extra one is
// position 3, which the text calls 4.
std::vector<TVertex> TriangleAnd(std::vector<TVertex> more) {
  std::vector<TVertex> all = kTriangleVertices;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Sorted, with the smaller index first in each pair. The same face adds its edges as {0, 1}, {1,
// 2}, {0, 2}, so this list fits completed loads and not stopped ones.
const std::vector<TEdge> kTriangleEdges = {{0, 1}, {0, 2}, {1, 2}};

// The letters v, f, o and l, in either case, act as blanks inside a record. So "foo" vanishes
// after "f 1 2 3", while "hello" is cut at its first l and the error names "he". Carriage returns
// are removed before splitting and never end a line: "v 1\r2 3 4" gives 12, 3, 4, and "v 1 2 3\rv
// 4 5 6" is one record of six numbers whose last three are ignored. Faces and lines both close
// back to their first reference, so "f 1 2 3 1" ends with the self edge {0, 0}.
INSTANTIATE_TEST_SUITE_P(
    Records, ObjLoad,
    ::testing::Values(
        LoadCase{"ThreeVertexFace", kTriangle + "f 1 2 3\n", "", kTriangleVertices, kTriangleEdges},
        LoadCase{"UpperCaseVAndLeadingBlanksOrTabs",
                 "V 1 2 3\n   v 4 5 6\n\t \tv 7 8 9\n",
                 "",
                 {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                 {}},
        LoadCase{"TabAfterKeywordIsSkipped",
                 "v\t9 9 9\nv 0 0 0\nv 1 1 1\nf\t1 2\nl\t1 2\n",
                 "",
                 {{0, 0, 0}, {1, 1, 1}},
                 {}},
        LoadCase{"ExtraVertexNumbersIgnored",
                 "v 1 2 3 4\nv 0 0 0 0.5 0.5 0.5\n",
                 "",
                 {{1, 2, 3}, {0, 0, 0}},
                 {}},
        LoadCase{"SignsAndBareSeparators",
                 "v .5 -.5 +2.\nv 0 0 0\n",
                 "",
                 {{0.5f, -0.5f, 2}, {0, 0, 0}},
                 {}},
        LoadCase{"ExponentForm", "v 1e2 0 0\nv 0 0 0\n", "", {{100, 0, 0}, {0, 0, 0}}, {}},
        LoadCase{"SlashFormStopsKeepingVertices",
                 kTriangle + "f 1/2/3 4/5/6 7/8/9\nv 5 5 5\n",
                 "'1/2/3' is not a valid floating point value",
                 kTriangleVertices,
                 {}},
        LoadCase{"TrailingCommentStops",
                 kTriangle + "f 1 2 3 # triangle\n",
                 "'#' is not a valid floating point value",
                 kTriangleVertices,
                 {}},
        LoadCase{"KeywordLettersBecomeBlanks", kTriangle + "f 1 2 3 foo\n", "", kTriangleVertices,
                 kTriangleEdges},
        LoadCase{"OtherLettersNameTheirToken",
                 kTriangle + "f 1 2 hello\n",
                 "'he' is not a valid floating point value",
                 kTriangleVertices,
                 {}},
        LoadCase{"FaceOutlineWithoutBlank", kTriangle + "fo1 2 3\n", "", kTriangleVertices,
                 kTriangleEdges},
        LoadCase{"FaceOutlineLowerCase", kTriangle + "fo 1 2\n", "", kTriangleVertices, {{0, 1}}},
        LoadCase{"FaceOutlineUpperCase", kTriangle + "FO 2 3\n", "", kTriangleVertices, {{1, 2}}},
        LoadCase{"MixedCaseFaceOutlinesSkipped",
                 kTriangle + "Fo 1 2 3\nfO 1 2 3\n",
                 "",
                 kTriangleVertices,
                 {}},
        LoadCase{"UpperCaseFaceAndLine",
                 kTriangle + "F 1 2\nL 2 3\n",
                 "",
                 kTriangleVertices,
                 {{0, 1}, {1, 2}}},
        LoadCase{"LineIsClosed", kTriangle + "l 1 2 3\n", "", kTriangleVertices, kTriangleEdges},
        LoadCase{
            "TwoPointLineKeepsOneEdge", kTriangle + "l 2 3\n", "", kTriangleVertices, {{1, 2}}},
        LoadCase{"OnePointLineIsSelfEdge", kTriangle + "l 3\n", "", kTriangleVertices, {{2, 2}}},
        LoadCase{"RepeatedVertexAddsSelfEdge",
                 kTriangle + "f 1 2 3 1\n",
                 "",
                 kTriangleVertices,
                 {{0, 0}, {0, 1}, {0, 2}, {1, 2}}},
        LoadCase{"FractionalReferencesFloor", kTriangle + "f 1.5 2.9 3\n", "", kTriangleVertices,
                 kTriangleEdges},
        LoadCase{"SharedEdgeStoredOnce",
                 kTriangle + "v 1 1 0\nf 1 2 3\nf 3 2 4\n",
                 "",
                 TriangleAnd({{1, 1, 0}}),
                 {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}},
        LoadCase{"ForwardReferenceLosesItsEdges",
                 "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n",
                 "",
                 kTriangleVertices,
                 {{0, 1}}},
        LoadCase{"FullStopRejectsComma",
                 "v 1,5 0 0\n",
                 "'1,5' is not a valid floating point value",
                 {},
                 {}},
        LoadCase{
            "FullStopAcceptsFullStop", "v 1.5 0 0\nv 0 0 0\n", "", {{1.5f, 0, 0}, {0, 0, 0}}, {}},
        // Files are written with full stops: read in every locale.
        LoadCase{
            "CommaAcceptsFullStop", "v 1.5 0 0\nv 0 0 0\n", "", {{1.5f, 0, 0}, {0, 0, 0}}, {}, ','},
        LoadCase{
            "CommaAcceptsComma", "v 1,5 0 0\nv 0 0 0\n", "", {{1.5f, 0, 0}, {0, 0, 0}}, {}, ','},
        LoadCase{"AboveSingleRangeOverflows", "v 0 0 0\nv 1e39 0 0\n", kOverflow, {{0, 0, 0}}, {}},
        LoadCase{"FirstBadTokenDecides", "v 1e39 x 0\n", kOverflow, {}, {}},
        LoadCase{"FirstBadTokenDecidesToo",
                 "v x 1e39 0\n",
                 "'x' is not a valid floating point value",
                 {},
                 {}},
        LoadCase{"CarriageReturnAloneJoinsLines", "v 1 2 3\rv 4 5 6\r", "", {{1, 2, 3}}, {}},
        LoadCase{"CarriageReturnInsideLineDropped",
                 "v 1\r2 3 4\nv 0 0 0\n",
                 "",
                 {{12, 3, 4}, {0, 0, 0}},
                 {}},
        LoadCase{"CarriageReturnInsideKeywordDropped",
                 "v\r 1 2 3\nv 0 0 0\n",
                 "",
                 {{1, 2, 3}, {0, 0, 0}},
                 {}},
        LoadCase{"LastLineWithoutLineEnd", kTriangle + "f 1 2 3", "", kTriangleVertices,
                 kTriangleEdges},
        LoadCase{"EndOfFileMarkAtLineStart",
                 kTriangle + "\x1a"
                             "f 1 2 3\nv 7 7 7\n",
                 "",
                 kTriangleVertices,
                 {}},
        LoadCase{"EndOfFileMarkAfterCarriageReturn",
                 kTriangle + "\r\x1a"
                             "f 1 2 3\n",
                 "",
                 kTriangleVertices,
                 {}},
        LoadCase{"EndOfFileMarkInsideLineSeparates",
                 kTriangle + "f 1\x1a"
                             "2 3\n",
                 "", kTriangleVertices, kTriangleEdges},
        // A model without extent is read whole; only its fit fails (LoadObjFile).
        LoadCase{"EmptyFile", "", "", {}, {}},
        LoadCase{"NoVertexRecord", "# nothing\nvn 0 0 1\nf 1 2 3\n", "", {}, {}},
        LoadCase{"OneVertex", "v 1 2 3\n", "", {{1, 2, 3}}, {}},
        LoadCase{"AllVerticesAtOnePoint",
                 "v 1 2 3\nv 1 2 3\nl 1 2\n",
                 "",
                 {{1, 2, 3}, {1, 2, 3}},
                 {{0, 1}}},
        LoadCase{"ByteOrderMarkHidesFirstRecord",
                 "\xEF\xBB\xBFv 9 9 9\n" + kTriangle,
                 "",
                 kTriangleVertices,
                 {}},
        LoadCase{"SkippedStatements",
                 "# c\nmtllib a.mtl\no thing\ng  two  names\nvn 0 0 1\nvt 0 0\nvp 1\ns off\n"
                 "usemtl m\np 1\ncurv 0 1 1 2\n\n  \n" +
                     kTriangle,
                 "",
                 kTriangleVertices,
                 {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Choices for records the format leaves open.
INSTANTIATE_TEST_SUITE_P(
    OpenCases, ObjLoad,
    ::testing::Values(LoadCase{"ShortVertexRecordStops",
                               kTriangle + "v 1 2\nv 3 3 3\n",
                               InvalidVertexRecordMessage("v 1 2"),
                               kTriangleVertices,
                               {}},
                      LoadCase{"ShortVertexRecordQuotedWithoutLineEnd",
                               "v 0 0 0\r\n  V  7\t\r\n",
                               InvalidVertexRecordMessage("  V  7\t"),
                               {{0, 0, 0}},
                               {}},
                      LoadCase{"BareKeywordsAddNothing",
                               kTriangle + "fo\nl foo\nf o\nFO 1 2\n",
                               "",
                               kTriangleVertices,
                               {{0, 1}}},
                      LoadCase{"NegativeReferencesCountBack", kTriangle + "f -3 -2 -1\n", "",
                               kTriangleVertices, kTriangleEdges},
                      LoadCase{"NegativeReferenceCountsFromRecord",
                               "v 0 0 0\nv 1 0 0\nl -1 -2\nv 0 1 0\nl -1 1\n",
                               "",
                               kTriangleVertices,
                               {{0, 1}, {0, 2}}},
                      LoadCase{"FractionalNegativeByWholePart", kTriangle + "f -1.5 -2.9 -3.2\n",
                               "", kTriangleVertices, kTriangleEdges},
                      LoadCase{"NegativePastFirstVertexDropsItsEdges",
                               kTriangle + "f -4 -2 -1\n",
                               "",
                               kTriangleVertices,
                               {{1, 2}}},
                      LoadCase{"ZeroReferenceDropsItsEdges",
                               kTriangle + "f 0 1 2\nf 2 3 0.5\nf -0.5 3 -0.9\n",
                               "",
                               kTriangleVertices,
                               {{0, 1}, {1, 2}}},
                      LoadCase{"ReferencesBeyond32BitsNameNoVertex",
                               kTriangle + "f 1 2 2147483648\nf 2 3 1e20\nf 1 3 -1e20\n",
                               "",
                               kTriangleVertices,
                               {{0, 1}, {0, 2}, {1, 2}}},
                      LoadCase{"QuotedTokens", kTriangle + "f \"1\"2 \" 3 \"\n", "",
                               kTriangleVertices, kTriangleEdges},
                      LoadCase{"UnclosedQuoteTakesRestOfLine", kTriangle + "f 1 2 \"3  \t\n", "",
                               kTriangleVertices, kTriangleEdges},
                      LoadCase{"UnclosedQuoteWithBlankInside",
                               kTriangle + "f 1 \"2 3\n",
                               "'2 3' is not a valid floating point value",
                               kTriangleVertices,
                               {}},
                      LoadCase{"DoubledQuoteNamedUnquoted",
                               kTriangle + "f 1 \"2\"\"3\"\n",
                               "'2\"3' is not a valid floating point value",
                               kTriangleVertices,
                               {}},
                      LoadCase{"NulSeparatesNumbers",
                               std::string("v 1\0"
                                           "2 3\nv 0 0 0\n",
                                           16),
                               "",
                               {{1, 2, 3}, {0, 0, 0}},
                               {}}),
    [](const auto& row) { return std::string(row.param.name); });

// The edges of one record in the order they are added: a bad record after it stops the load
// before de-duplication sorts them.
struct EdgeOrderCase {
  const char* name;
  // One line without its line end; the test body adds that. It may refer to vertices 1 to 7.
  std::string record;
  // The smaller index comes first in each pair whichever way the record runs, and repeated edges
  // stay, because nothing has removed them yet.
  std::vector<TEdge> edges;
};

void PrintTo(const EdgeOrderCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordEdges : public ::testing::TestWithParam<EdgeOrderCase> {};

// Complements the whole-load cases, whose sorted edges cannot show in which order a record
// produced them.
TEST_P(RecordEdges, AddedInOrder) {
  const EdgeOrderCase& c = GetParam();
  std::string text;
  // Seven vertices, because the highest reference in the table is 7. With fewer, the edges
  // touching the missing ones would be dropped.
  for (int i = 0; i < 7; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  const TLoadOutcome got = LoadText(text + c.record + "\nf x\n");
  // Confirms that the load really stopped at the added record. Had it completed, the edges
  // compared next would be sorted and free of duplicates, and the order check would mean nothing.
  EXPECT_EQ(got.error, "'x' is not a valid floating point value");
  EXPECT_EQ(got.edges, c.edges);
}

// "f 4 3 2 1" walks 3-2, 2-1, 1-0 and closes with 3-0, stored as {2, 3}, {1, 2}, {0, 1}, {0, 3}. A
// two-point line is closed as well, so "l 5 6" adds {4, 5} going and again coming back. A single
// point closes onto itself, giving {6, 6} for "l 7".
INSTANTIATE_TEST_SUITE_P(
    Records, RecordEdges,
    ::testing::Values(EdgeOrderCase{"Face", "f 1 2 3", {{0, 1}, {1, 2}, {0, 2}}},
                      EdgeOrderCase{"FaceBackwards", "f 4 3 2 1", {{2, 3}, {1, 2}, {0, 1}, {0, 3}}},
                      EdgeOrderCase{"FaceOutline", "fo 1 2 3 4", {{0, 1}, {1, 2}, {2, 3}, {0, 3}}},
                      EdgeOrderCase{"LineClosed", "l 1 2 3", {{0, 1}, {1, 2}, {0, 2}}},
                      EdgeOrderCase{"TwoPointLineTwice", "l 5 6", {{4, 5}, {4, 5}}},
                      EdgeOrderCase{"OnePointLine", "l 7", {{6, 6}}},
                      EdgeOrderCase{"RepeatedFirst", "f 1 2 3 1", {{0, 1}, {1, 2}, {0, 2}, {0, 0}}},
                      EdgeOrderCase{"Fractional", "f 1.5 2.9 3", {{0, 1}, {1, 2}, {0, 2}}}),
    [](const auto& row) { return std::string(row.param.name); });

// Compares two loads with each other, so it holds whatever the records mean. The separate check
// for an empty error keeps two equally failed loads from passing.
TEST(ObjLoad, LineEndsReadAlike) {
  const std::string lf = kTriangle + "v 2 2 2\nf 1 2 3\nl 3 4\n";
  std::string crlf;
  // Puts a carriage return before each line feed and copies the other characters unchanged, so the
  // two texts differ in nothing but their line ends.
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const TLoadOutcome withLf = LoadText(lf);
  const TLoadOutcome withCrLf = LoadText(crlf);
  EXPECT_EQ(withLf.error, "");
  EXPECT_EQ(withCrLf.error, withLf.error);
  EXPECT_EQ(withCrLf.vertices, withLf.vertices);
  EXPECT_EQ(withCrLf.edges, withLf.edges);
}

TEST(ObjLoad, EndOfFileMarkFarIntoTheText) {
  // Marks inside lines separate; the first one at the start of a line ends the text.
  std::string text;
  // The mark inside the line works as a blank, so each record reads as i, 0, 1. If it ended the
  // text there, the first record would already be short of a number.
  for (int i = 0; i < 300; ++i) text += "v " + std::to_string(i) + " 0\x1a 1\n";
  // The second mark starts a line, so "l 1 2" and the last vertex must not show up. The escape
  // \x1a ends before the letter l, which is no hex digit; ahead of an f or a digit the literal has
  // to be split, as the tables above do.
  text += "l 1 300\n\x1al 1 2\nv 7 7 7\n";
  const TLoadOutcome got = LoadText(text);
  EXPECT_EQ(got.error, "");
  // Asserted rather than expected, because the next check indexes entry 299 and would read past
  // the end of a shorter list.
  ASSERT_EQ(got.vertices.size(), 300u);
  EXPECT_EQ(got.vertices[299], (TVertex{299, 0, 1}));
  EXPECT_EQ(got.edges, (std::vector<TEdge>{{0, 299}}));
}

// Guards against a fixed limit on line length or on numbers per record: the line is about 200,000
// characters long.
TEST(ObjLoad, VeryLongLineReadWhole) {
  std::string face = "f";
  // The references alternate 1 2 1 2 and end on 2 before the final 3. That adds {0, 1} 99,999
  // times, then {1, 2} and the closing {0, 2}, which de-duplication reduces to the triangle's
  // three edges.
  for (int i = 0; i < 100000; ++i) face += i % 2 == 0 ? " 1" : " 2";
  const TLoadOutcome got = LoadText(kTriangle + face + " 3\n");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.edges, kTriangleEdges);
}

// Numbers is a shared buffer that keeps its storage between records. A zero capacity shows that
// its memory was given back after the load, which clear() alone would not do.
TEST(ObjLoad, CompletedLoadReleasesNumbers) {
  const TLoadOutcome got = LoadText(kTriangle + "f 1 2 3\n");
  EXPECT_EQ(got.error, "");
  EXPECT_TRUE(Numbers.empty());
  EXPECT_EQ(Numbers.capacity(), 0u);
}

TEST(ObjLoad, ReportsProgressOverBothSweeps) {
  // Grown past three million bytes so that each sweep is long enough to report more than once. The
  // face "f 1 1 1" is valid from the first record on.
  std::string text;
  while (text.size() < 3'000'000) text += "v 0.123456 -1.234567 2.345678\nf 1 1 1\n";
  std::vector<std::pair<int64_t, int64_t>> reports;
  // The hook is installed inside the callback, directly before the read, so it is in place
  // whatever RunLoad does to shared state beforehand.
  RunLoad([&] {
    ProgressHook = [&](int64_t done, int64_t total) { reports.emplace_back(done, total); };
    ReadObjBytes(text.data(), text.size());
  });
  // The hook holds a reference to the local list above. It is cleared before the first ASSERT,
  // which may leave the test early; otherwise a later load would write into a destroyed vector.
  ProgressHook = nullptr;
  // Two sweeps over the text: classifying (which counts the lines too) and storing.
  ASSERT_GE(reports.size(), 4u);
  // The upper bound keeps reporting coarse: a text of this size may cause a handful of calls, not
  // one per line.
  EXPECT_LE(reports.size(), 8u);
  int64_t last = 0;
  for (const auto& [done, total] : reports) {
    // The total is fixed from the first report and counts the text twice, so done runs on through
    // the second sweep instead of starting again at zero.
    EXPECT_EQ(total, 2 * static_cast<int64_t>(text.size()));
    EXPECT_GE(done, last);
    EXPECT_LE(done, total);
    last = done;
  }
  // Passing one text length proves that the storing sweep reported too, not just the classifying
  // one.
  EXPECT_GT(last, static_cast<int64_t>(text.size()));
}

// ---------------------------------------------------------------------------------------
// Classification and splitting of single lines.

struct KindCase {
  // A C string, so a case cannot contain a zero byte. Control characters are fine.
  const char* line;
  int32_t kind;
};

// The conversion to std::string makes GoogleTest print the quoted text with control characters
// escaped. Given a char pointer it would also print the address.
void PrintTo(const KindCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.line));
}

class LineKind : public ::testing::TestWithParam<KindCase> {};

// Classification looks at the start of a line and does not check numbers: "v  x" counts as a
// vertex line, and its bad token only matters when the record is split.
TEST_P(LineKind, Classified) {
  EXPECT_EQ(ClassifyLine(GetParam().line), GetParam().kind) << GetParam().line;
}

// Leading blanks and control characters are skipped, then the keyword decides. A vertex, face or
// line keyword must be followed by a real space, so "v\t1 2 3" is skipped, and "v " with nothing
// visible after it is no vertex line. The outline keyword needs nothing after it but must have
// both letters in the same case. These rows have no name generator, so tests are numbered by
// position and inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineKind,
    ::testing::Values(KindCase{"v 1 2 3", kVertexLine}, KindCase{"V 1 2 3", kVertexLine},
                      KindCase{" \t\x01v 1", kVertexLine}, KindCase{"v  x", kVertexLine},
                      KindCase{"v\t1 2 3", kOtherLine}, KindCase{"v ", kOtherLine},
                      KindCase{"v \t\r", kOtherLine}, KindCase{"v", kOtherLine},
                      KindCase{"vn 0 0 1", kOtherLine}, KindCase{"vt 0 0", kOtherLine},
                      KindCase{"f 1", kFaceLine}, KindCase{"F 1", kFaceLine},
                      KindCase{"f\t1", kOtherLine}, KindCase{"fo", kFaceOutlineLine},
                      KindCase{"fo1 2 3", kFaceOutlineLine}, KindCase{"FOx", kFaceOutlineLine},
                      KindCase{"Fo 1 2", kOtherLine}, KindCase{"fO 1 2", kOtherLine},
                      KindCase{"l 1", kLineLine}, KindCase{"L 1", kLineLine},
                      KindCase{"l\t1", kOtherLine}, KindCase{"# v 1 2 3", kOtherLine},
                      KindCase{"", kOtherLine}, KindCase{" \t ", kOtherLine},
                      KindCase{"\xEF\xBB\xBFv 1 2 3", kOtherLine}, KindCase{"p 1", kOtherLine},
                      KindCase{"g v", kOtherLine}, KindCase{"o f", kOtherLine}));

struct SplitCase {
  const char* name;
  std::string line;
  // Compared by value when no error is expected. Since -0.0f equals 0 in that comparison, the sign
  // of a zero is not checked.
  std::vector<float> numbers;
  std::string error;  // then numbers holds only the token count's worth of entries
  char decimal = '.';
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitRecordNumbers : public ::testing::TestWithParam<SplitCase> {};

// Calls the splitter without a load around it, so results are read from the globals Numbers and
// NumberCount instead of a snapshot.
TEST_P(SplitRecordNumbers, Splits) {
  const SplitCase& c = GetParam();
  ResetImportLayer();
  // Set after the reset, so the case's own separator is the one in force when the line is parsed,
  // whatever the reset leaves behind.
  DecimalSeparator = c.decimal;
  std::string error;
  try {
    ParseNumbers(c.line);
  } catch (const EError& e) {
    error = e.Message();
  }
  EXPECT_EQ(error, c.error);
  // Holds after a failure as well: the count and the buffer's size must agree even when parsing
  // threw.
  EXPECT_EQ(NumberCount, static_cast<int32_t>(Numbers.size()));
  if (c.error.empty()) {
    EXPECT_EQ(Numbers, c.numbers);
  } else {
    // After a failure only the number of entries is settled. "1 x 2 3" must leave four, because
    // tokens behind the bad one are still counted; the values in the row are placeholders.
    EXPECT_EQ(Numbers.size(), c.numbers.size());
  }
}

// Numbers are rounded to the nearest single: 16777217 lies halfway between two singles and becomes
// 16777216, and 1e-60 becomes zero without an error. 3.40282356e38 still rounds to the largest
// single, while 3.5e38 overflows. A quote opens a quoted token only at the token's start, so "1"2
// is two numbers, but in 1"2" the quotes belong to the token and make it invalid. An empty quoted
// token is an error, not a gap.
INSTANTIATE_TEST_SUITE_P(
    Records, SplitRecordNumbers,
    ::testing::Values(
        SplitCase{"Vertex", "v 1 2 3", {1, 2, 3}, ""},
        SplitCase{"AnyRunOfControlsSeparates", "\t1\x01\x1f 2\n3\r", {1, 2, 3}, ""},
        SplitCase{"KeywordLettersAnywhere", "1f2o3vVlL4FO", {1, 2, 3, 4}, ""},
        SplitCase{"NoTokens", " v f o ", {}, ""},
        SplitCase{"SingleRounding", "0.1 16777217 -1e-45", {0.1f, 16777216.0f, -1e-45f}, ""},
        SplitCase{"LoneSeparatorAndBareExponent", ". 2e -.e5", {0, 2, -0.0f}, ""},
        SplitCase{"TinyBecomesZero", "1e-60", {0}, ""},
        SplitCase{
            "QuotedKeepsBlanks", "\" 1 \" \"\"", {1, 0}, "'' is not a valid floating point value"},
        SplitCase{"QuoteEndsToken", "\"1\"2", {1, 2}, ""},
        SplitCase{"QuoteInsideTokenIsPartOfIt",
                  "1\"2\"",
                  {0},
                  "'1\"2\"' is not a valid floating point value"},
        SplitCase{"CountsTokensAfterBadOne",
                  "1 x 2 3",
                  {0, 0, 0, 0},
                  "'x' is not a valid floating point value"},
        SplitCase{"WordsForInfinityAreNotNumbers",
                  "nan",
                  {0},
                  "'nan' is not a valid floating point value"},
        SplitCase{"SignWithoutDigits", "- +", {0, 0}, "'-' is not a valid floating point value"},
        SplitCase{"Hexadecimal", "0x10", {0}, "'0x10' is not a valid floating point value"},
        SplitCase{"CommaDecimal", "1,25 -,5", {1.25f, -0.5f}, "", ','},
        SplitCase{
            "TopOfSingleRange", "3.4028235e38 3.40282356e38", {3.4028235e38f, 3.4028235e38f}, ""},
        SplitCase{"AboveSingleRange", "3.5e38", {0}, kOverflow}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------
// Loads from files.

std::string TempPath(const std::string& name) {
  // Of this process: every test also runs in a second process at the same time.
  return ::testing::TempDir() + "obj_reader_" + std::to_string(::getpid()) + "_" + name;
}

// Binary mode keeps line ends and control bytes exactly as given. The stream is a temporary that
// closes at the end of its statement, so the content is on disk before the path is returned. An
// existing file of that name is overwritten.
std::string WriteTempFile(const std::string& name, const std::string& content) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The orientation every load starts with: R_Y * R_X for 20 degrees with c and s rounded.
TAffineMatrix InitialOrientation() {
  // The angle is rounded to single before the sine and cosine are taken, and each of those is
  // rounded again. The results are compared exactly, so skipping a rounding step could change a
  // last bit and fail the tests.
  const float a = RoundToSingle(20 * DegToRad);
  const Extended c = RoundToSingle(std::cos(static_cast<Extended>(a)));
  const Extended s = RoundToSingle(std::sin(static_cast<Extended>(a)));
  TAffineMatrix m;
  // Three rows of four, with a zero at the end of each. With c about 0.940 and s about 0.342, the
  // first row is roughly 0.940, -0.117, 0.321, 0. Products are formed in Extended and rounded
  // once, when stored.
  const Extended rows[12] = {c, -s * s, s * c, 0, 0, c, s, 0, -s, -c * s, c * c, 0};
  for (int i = 0; i < 12; ++i) m[i] = RoundToSingle(rows[i]);
  return m;
}

// Copies the twelve entries into a vector, which GoogleTest can compare and print element by
// element. The comparison allows no tolerance.
std::vector<float> Entries(const TAffineMatrix& m) {
  return std::vector<float>(m.M, m.M + 12);
}

TEST(ObjFile, ReadsLikeBytes) {
  // Mixes both kinds of line end and leaves the last line open. The face gives four edges and "l 4
  // 1" repeats {0, 3} twice, so four remain.
  const std::string text = kTriangle + "v 1 1 1\r\nf 1 2 3 4\r\nl 4 1";
  const TLoadOutcome fromFile = LoadPath(WriteTempFile("bytes.obj", text));
  const TLoadOutcome fromBytes = LoadText(text);
  EXPECT_EQ(fromFile.error, "");
  EXPECT_EQ(fromFile.vertices, fromBytes.vertices);
  EXPECT_EQ(fromFile.edges, fromBytes.edges);
  EXPECT_EQ(fromFile.edges.size(), 4u);
}

struct OpenFailureCase {
  const char* name;
  // Joined to the per-process prefix, so its first part must match the name of the file or folder
  // that the test creates.
  std::string path;  // relative to the temporary folder unless empty
  std::string error;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ObjFileOpen : public ::testing::TestWithParam<OpenFailureCase> {};

// A failed open must still leave a defined state: an empty store and the starting orientation, not
// the model loaded before.
TEST_P(ObjFileOpen, FailsBeforeReading) {
  const OpenFailureCase& c = GetParam();
  // Serves the case that uses a file as a folder, just as the directory made next serves the one
  // that opens a folder. Both are set up for every case; making the directory again simply fails
  // and leaves the existing one.
  WriteTempFile("plain.obj", kTriangle + "f 1 2 3\n");
  ::mkdir((TempPath("folder.obj")).c_str(), 0700);
  // A model from before, so an emptied store shows.
  ASSERT_EQ(LoadText(kTriangle + "f 1 2 3\n").error, "");
  ResetAffineState();
  // The empty name has to bypass TempPath, which would turn it into the non-empty prefix and test
  // a missing file instead.
  const std::string path = c.path.empty() ? std::string() : TempPath(c.path);
  std::string error;
  try {
    ReadObjFile(path);
  } catch (const EError& e) {
    error = e.Message();
  }
  EXPECT_EQ(error, c.error);
  // The load above left three vertices and three edges, so zeros here show that the old model is
  // dropped even though the new file never opened.
  EXPECT_EQ(VertexCount, 0);
  EXPECT_EQ(EdgeCount, 0);
  EXPECT_EQ(Entries(ModelMatrix), Entries(InitialOrientation()));
}

// The messages depend on which part of the path fails. A missing file in an existing folder is
// "File not found", while a parent that is missing or is not a folder is "Invalid filename".
INSTANTIATE_TEST_SUITE_P(
    Paths, ObjFileOpen,
    ::testing::Values(
        OpenFailureCase{"EmptyFileName", "", "I/O error 123"},
        OpenFailureCase{"MissingFile", "missing.obj", "File not found"},
        OpenFailureCase{"MissingFolder", "no_such_folder/model.obj", "Invalid filename"},
        OpenFailureCase{"FileUsedAsFolder", "plain.obj/model.obj", "Invalid filename"},
        OpenFailureCase{"FolderGivenAsFile", "folder.obj", "File access denied"}),
    [](const auto& row) { return std::string(row.param.name); });

// The mark's bytes come before the v, so the first line is skipped as an unknown statement.
// References then count from the following vertex, and the face still lands on the triangle.
TEST(ObjFile, ByteOrderMarkLosesFirstRecord) {
  const TLoadOutcome got =
      LoadPath(WriteTempFile("bom.obj", "\xEF\xBB\xBFv 5 5 5\n" + kTriangle + "f 1 2 3\n"));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.vertices, kTriangleVertices);
  EXPECT_EQ(got.edges, kTriangleEdges);
}

TEST(ObjFile, FailedRecordKeepsOrientationAndEarlierRecords) {
  const TLoadOutcome got = LoadPath(WriteTempFile("bad.obj", kTriangle + "f 1 2 3\nf 1 2 3 # x\n"));
  EXPECT_EQ(got.error, "'#' is not a valid floating point value");
  EXPECT_EQ(got.vertices, kTriangleVertices);
  // Unsorted, because the load stopped before de-duplication. The second face adds nothing
  // although its first three numbers are valid: a record is split completely before any of its
  // edges are stored.
  EXPECT_EQ(got.edges, (std::vector<TEdge>{{0, 1}, {1, 2}, {0, 2}}));
  EXPECT_EQ(Entries(ModelMatrix), Entries(InitialOrientation()));
}

// ---------------------------------------------------------------------------------------
// The sample models: vertex and edge counts from their README (polylines read closed), in
// both readings.

struct ModelCase {
  // File name below WIREFRAME_MODELS_DIR, which the build must define as a string.
  const char* file;
  int32_t vertices;
  // Distinct edges after de-duplication, so an edge shared by two faces counts once.
  int32_t edges;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.file;
}

class SampleModel : public ::testing::TestWithParam<ModelCase> {};

// Each model is loaded twice, the second time with the flag for full reading, and the two stores
// must match in order as well as in size.
TEST_P(SampleModel, LoadsWithKnownCounts) {
  const ModelCase& c = GetParam();
  const std::string path = std::string(WIREFRAME_MODELS_DIR) + "/" + c.file;
  const TLoadOutcome got = LoadPath(path);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(static_cast<int32_t>(got.vertices.size()), c.vertices);
  EXPECT_EQ(static_cast<int32_t>(got.edges.size()), c.edges);
  // Full reading gives the same store: their comments are whole lines.
  const TLoadOutcome full = LoadPath(path, true);
  EXPECT_EQ(full.error, "");
  EXPECT_EQ(full.vertices, got.vertices);
  EXPECT_EQ(full.edges, got.edges);
}

// The cube shows that faces are kept as outlines: its 12 edges are those of the solid, whereas
// splitting each side into two triangles would add six diagonals.
INSTANTIATE_TEST_SUITE_P(Models, SampleModel,
                         ::testing::Values(ModelCase{"teapot.obj", 792, 1752},
                                           ModelCase{"bunny.obj", 1839, 5511},
                                           ModelCase{"cube.obj", 8, 12},
                                           ModelCase{"spot.plain.obj", 2930, 5856},
                                           ModelCase{"line-prim.obj", 8, 8}),
                         [](const auto& row) {
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, so "spot.plain.obj" becomes "spot_plain_obj". Names must still
                           // differ after the replacement.
                           std::string name = row.param.file;
                           for (char& ch : name) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can have.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace

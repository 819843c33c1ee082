// The STL and PLY readers: small texts and byte strings, each to the store it gives or the
// message it raises; the quick roads against the plain ones on generated meshes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "geometry/ModelStore.h"
#include "import/ModelFormats.h"
#include "import/ModelLoad.h"
#include "import/ObjLoadSupport.h"
#include "platform/FileBytes.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"

namespace {

// -- writing the cases' bytes ------------------------------------------------------------

template <typename T>
void Put(std::string& bytes, T value, bool bigEndian = false) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  // memcpy gives the bytes in the host's order, so the flag means what it says on a little-endian
  // host: there 1 as a uint16_t goes out as 01 00, and reversed as 00 01.
  if (bigEndian) std::reverse(raw, raw + sizeof(T));
  bytes.append(raw, sizeof(T));
}

using TTriangle = std::array<TVertex, 3>;

// A binary STL file: the header, the count, then each triangle with a zero normal.
std::string BinaryStl(const std::vector<TTriangle>& triangles, std::string header = "binary") {
  // Pads or cuts the header to 80 bytes, so the count stands at byte 80 and the first triangle at
  // byte 84. The byte offsets in the expected messages rest on this.
  header.resize(80, ' ');
  std::string bytes = header;
  Put<uint32_t>(bytes, static_cast<uint32_t>(triangles.size()));
  for (const TTriangle& t : triangles) {
    for (int i = 0; i < 3; ++i) Put<float>(bytes, 0);
    for (const TVertex& v : t) {
      for (float c : v) Put<float>(bytes, c);
    }
    // These two bytes close the record of 12 + 36 + 2 = 50 bytes. They are not zero, so a reader
    // that took them for part of the next triangle would give wrong coordinates.
    bytes += std::string(2, '\x7');
  }
  return bytes;
}

// One facet takes seven lines, which the line numbers in expected messages count on.
// std::to_string writes six decimals, so 1/3 becomes 0.333333: a store read from this text is to
// be compared with another reading of the same text, not with the floats it was made from.
std::string AsciiFacet(const TTriangle& t) {
  std::string text = "facet normal 0 0 1\n outer loop\n";
  for (const TVertex& v : t) {
    text += "  vertex " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
            std::to_string(v[2]) + "\n";
  }
  return text + " endloop\nendfacet\n";
}

// The two halves of a unit square. They share the side from (1,0,0) to (0,1,0), so together they
// show whether corners and edges that come twice are stored once.
const TTriangle kLower = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
const TTriangle kUpper = {{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};

// Loads with the thresholds as RunLoad leaves them, so this does not choose between quick and
// plain roads. The extension in the name picks the reader.
TLoadOutcome LoadModelBytes(const std::string& bytes, const std::string& name) {
  return RunLoad([&] { ReadModelBytes(bytes.data(), bytes.size(), name); });
}

// One row of a table: the bytes to load and what must come of them. The vertices and edges are
// compared only when error is empty, so rows that expect a message leave both lists empty.
struct TMeshCase {
  const char* name;
  std::string bytes;
  std::vector<TVertex> vertices;
  std::vector<TEdge> edges;
  std::string error;  // empty: the load completes
};

// Serves both row types, as it needs only a name member. GoogleTest takes letters, digits and
// underscores in such names and wants each one once within a suite, hence the names without
// blanks.
template <typename TCase>
std::string CaseName(const ::testing::TestParamInfo<TCase>& row) {
  return row.param.name;
}

// GoogleTest finds this overload by the argument's type. Without it a failing row would be printed
// as a dump of the struct's raw bytes.
void PrintTo(const TMeshCase& c, std::ostream* os) {
  *os << c.name;
}

// Loads the same bytes twice, with the quick roads' threshold at 0 and then at the largest value,
// and expects the same outcome from both. So a message, with its line or byte number, may not
// depend on the road taken.
void ExpectOutcome(const TMeshCase& c, const std::string& file) {
  for (const int64_t quickFrom : {int64_t{0}, std::numeric_limits<int64_t>::max()}) {
    // The settings are made inside the callback, so they come after whatever RunLoad does before
    // it calls. The part size of 64 bytes is less than one facet of AsciiFacet, so even these
    // small texts are longer than a part.
    const TLoadOutcome outcome = RunLoad([&] {
      QuickMeshBytes = quickFrom;
      StlTextPartBytes = 64;
      ReadModelBytes(c.bytes.data(), c.bytes.size(), file);
    });
    SCOPED_TRACE(quickFrom == 0 ? "quick roads" : "plain roads");
    EXPECT_EQ(outcome.error, c.error);
    // After an error the store may hold what was read before the fault, so it is not compared
    // here; FaultKeepsTheFacetsBefore looks at that.
    if (c.error.empty()) {
      EXPECT_EQ(outcome.vertices, c.vertices);
      EXPECT_EQ(outcome.edges, c.edges);
    }
  }
}

// -- STL -----------------------------------------------------------------------------------

class StlCases : public ::testing::TestWithParam<TMeshCase> {};

// The file is given with a folder, while the expected messages begin with "part.stl": they name
// the file without its path.
TEST_P(StlCases, StoreOrMessage) {
  ExpectOutcome(GetParam(), "/models/part.stl");
}

// Vertices stand in order of first appearance. kLower brings 0, 1 and 2; of kUpper's corners only
// (1,1,0) is new and becomes 3.
const std::vector<TVertex> kSquare = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
// Each edge has its smaller number first, and the list is sorted. The two triangles have six
// sides, but 1-2 belongs to both, which leaves five edges.
const std::vector<TEdge> kSquareEdges = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};

INSTANTIATE_TEST_SUITE_P(
    Texts, StlCases,
    ::testing::Values(
        TMeshCase{"AsciiSharedEdgeOnce",
                  "solid square\n" + AsciiFacet(kLower) + AsciiFacet(kUpper) + "endsolid square\n",
                  kSquare, kSquareEdges, ""},
        TMeshCase{"AsciiAnyCaseBlanksAndLineEnds",
                  "  SOLID\r\n\tFacet Normal 0 0 0\r\nOUTER\tloop vertex 0 0 0 VERTEX 1 0 0\r\n"
                  "vertex 0 1 0 EndLoop endFACET\r\nendsolid",
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                  {{0, 1}, {0, 2}, {1, 2}},
                  ""},
        TMeshCase{"AsciiSeveralSolids",
                  "solid a\n" + AsciiFacet(kLower) + "endsolid a\nsolid b\n" + AsciiFacet(kUpper) +
                      "endsolid b\n",
                  kSquare, kSquareEdges, ""},
        TMeshCase{"AsciiNegativeZeroIsZero",
                  "solid\nfacet normal 0 0 0 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 "
                  "endloop endfacet\nfacet normal 0 0 0 outer loop vertex -0 -0 -0 vertex 0 0 1 "
                  "vertex 1 0 0 endloop endfacet\nendsolid\n",
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                  {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}},
                  ""},
        TMeshCase{"AsciiNumbersAsObjReadsThem",
                  "solid\nfacet normal 0 0 0 outer loop vertex .5 -.5 +2. vertex 1e2 0 0 "
                  "vertex 0 1 0 endloop endfacet endsolid",
                  {{0.5f, -0.5f, 2}, {100, 0, 0}, {0, 1, 0}},
                  {{0, 1}, {0, 2}, {1, 2}},
                  ""},
        TMeshCase{"AsciiBadNumberNamesLine",
                  "solid\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 x\n",
                  {},
                  {},
                  "part.stl, line 5: 'x' is not a valid floating point value"},
        TMeshCase{"AsciiOverflow",
                  "solid\nfacet normal 0 0 0 outer loop vertex 1e39 0 0\n",
                  {},
                  {},
                  "part.stl, line 2: Floating point overflow"},
        TMeshCase{"AsciiFourVertices",
                  "solid\nfacet normal 0 0 0 outer loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
                  "0\nvertex 1 1 0\nendloop endfacet endsolid\n",
                  {},
                  {},
                  "part.stl, line 6: 'vertex' where 'endloop' is expected after a facet's three "
                  "vertices"},
        TMeshCase{"AsciiNoEndsolid",
                  "solid\n" + AsciiFacet(kLower),
                  {},
                  {},
                  "part.stl, line 8: the file ends inside a solid: 'endsolid' is missing"},
        TMeshCase{"AsciiWordAfterEndsolid",
                  "solid\nendsolid\nfacet\n",
                  {},
                  {},
                  "part.stl, line 3: 'facet' where 'solid' or the end of the file is expected"}),
    CaseName<TMeshCase>);

// The offsets follow from 84 bytes of header and count and 50 a triangle. Two triangles need 84 +
// 100 = 184 bytes, and the truncated file has 84 + 50 + 20 = 154. In the NaN row triangle 2 starts
// at 134, its corners at 146 after the normal, its second corner at 158, and that corner's y at
// 162. The degenerate triangle becomes 0, 0, 1: its first side is the self edge 0-0, and the other
// two are both 0-1.
INSTANTIATE_TEST_SUITE_P(
    Binary, StlCases,
    ::testing::Values(
        TMeshCase{"SharedEdgeOnce", BinaryStl({kLower, kUpper}), kSquare, kSquareEdges, ""},
        // Its size fits its count: binary, though the header begins with "solid".
        TMeshCase{"HeaderBeginsWithSolid", BinaryStl({kLower, kUpper}, "solid square"), kSquare,
                  kSquareEdges, ""},
        TMeshCase{"NegativeZeroIsZero",
                  BinaryStl({kLower, {{{-0.0f, 0, -0.0f}, {0, 0, 1}, {1, 0, 0}}}}),
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                  {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}},
                  ""},
        TMeshCase{"DegenerateTriangleKeepsSelfEdge",
                  BinaryStl({{{{2, 2, 2}, {2, 2, 2}, {3, 3, 3}}}}),
                  {{2, 2, 2}, {3, 3, 3}},
                  {{0, 0}, {0, 1}},
                  ""},
        TMeshCase{"NoTriangles", BinaryStl({}), {}, {}, ""},
        TMeshCase{"Truncated",
                  BinaryStl({kLower, kUpper}).substr(0, 84 + 50 + 20),
                  {},
                  {},
                  "part.stl, byte 80: the header announces 2 triangles, which take 184 bytes, "
                  "but the file has 154 (an ASCII STL file begins with 'solid')"},
        TMeshCase{"ShorterThanHeader",
                  std::string(40, 'x'),
                  {},
                  {},
                  "part.stl, byte 40: the file ends inside the 84-byte header of a binary STL "
                  "file, and an ASCII STL file begins with 'solid'"},
        TMeshCase{
            "NotFinite",
            BinaryStl({kLower,
                       {{{1, 0, 0}, {1, std::numeric_limits<float>::quiet_NaN(), 0}, {0, 1, 0}}}}),
            {},
            {},
            "part.stl, byte 162: a coordinate of triangle 2 is not a finite number"}),
    CaseName<TMeshCase>);

// A fault stops the load after the facets before it, as a failing OBJ record does.
TEST(StlReader, FaultKeepsTheFacetsBefore) {
  // The stray "vertex" stands where another facet or 'endsolid' could come, after two whole
  // facets. All four corners of the square must therefore be in the store although the load fails.
  const std::string text = "solid\n" + AsciiFacet(kLower) + AsciiFacet(kUpper) + "vertex\n";
  const TLoadOutcome outcome = LoadModelBytes(text, "part.stl");
  EXPECT_NE(outcome.error, "");
  EXPECT_EQ(outcome.vertices, kSquare);
}

// -- PLY -----------------------------------------------------------------------------------

std::string PlyHeader(const std::string& format, const std::string& elements) {
  return "ply\nformat " + format + " 1.0\n" + elements + "end_header\n";
}

const std::string kTriangleElements =
    "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\n";
const std::vector<TVertex> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<TEdge> kTriangleEdges = {{0, 1}, {0, 2}, {1, 2}};

// The binary body of kTriangleElements.
std::string TriangleBody(bool bigEndian) {
  // The body has 49 bytes: the vertices take 0 to 35, the list count is byte 36, and the three
  // indices start at 37, 41 and 45. The fault cases cut and patch it at these offsets.
  std::string body;
  for (const TVertex& v : kTriangle) {
    for (float c : v) Put<float>(body, c, bigEndian);
  }
  Put<uint8_t>(body, 3);
  for (int32_t i : {0, 1, 2}) Put<int32_t>(body, i, bigEndian);
  return body;
}

// Vertices with their coordinates after other properties and as other types, faces of a
// ushort count and uint indices named vertex_index, an edge element, a skipped element with
// a list, between them.
std::string MixedBinaryPly(bool bigEndian) {
  // The header and the writes below must agree in order, type and width. Nothing in the binary
  // body marks where a value begins, so one property changed on one side only would shift all that
  // follows.
  std::string bytes =
      PlyHeader(bigEndian ? "binary_big_endian" : "binary_little_endian",
                "comment made by hand\nobj_info none\nelement vertex 4\nproperty uchar red\n"
                "property double z\nproperty list uchar float normals\nproperty short y\n"
                "property float x\nelement material 2\nproperty list int uchar name\n"
                "element face 2\nproperty int flags\nproperty list ushort uint vertex_index\n"
                "element edge 1\nproperty uchar vertex2\nproperty char vertex1\n");
  const float coordinates[4][3] = {{0, 0, 0.5f}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  // The values go out in the declared order: red, z, the normals list, y, x. The reader has to
  // find the coordinates by property name and step over a list whose length stands only in the
  // data.
  for (const auto& c : coordinates) {
    Put<uint8_t>(bytes, 200);
    Put<double>(bytes, c[2], bigEndian);
    Put<uint8_t>(bytes, 2);
    Put<float>(bytes, 7, bigEndian);
    Put<float>(bytes, 8, bigEndian);
    Put<int16_t>(bytes, static_cast<int16_t>(c[1]), bigEndian);
    Put<float>(bytes, c[0], bigEndian);
  }
  // An element the store has no use for. Its list length, 3, has to be read all the same, because
  // the faces start only after both names.
  for (int m = 0; m < 2; ++m) {
    Put<int32_t>(bytes, 3, bigEndian);
    bytes += "abc";
  }
  // Each face starts with an int property before its list; at -1 it would be an impossible count
  // or index if it were taken for either.
  Put<int32_t>(bytes, -1, bigEndian);
  Put<uint16_t>(bytes, 4, bigEndian);
  for (uint32_t i : {0u, 1u, 3u, 2u}) Put<uint32_t>(bytes, i, bigEndian);
  Put<int32_t>(bytes, -1, bigEndian);
  // A face of one corner, which closes on itself and gives the self edge 2-2.
  Put<uint16_t>(bytes, 1, bigEndian);
  Put<uint32_t>(bytes, 2, bigEndian);
  // vertex2 is declared before vertex1, so 3 comes first; the edge is stored as 0-3.
  Put<uint8_t>(bytes, 3);
  Put<int8_t>(bytes, 0);
  return bytes;
}
const std::vector<TVertex> kMixedVertices = {{0, 0, 0.5f}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
// The quad 0, 1, 3, 2 gives 0-1, 1-3, 2-3 and 0-2, the one-corner face gives 2-2, and the edge
// element gives 0-3.
const std::vector<TEdge> kMixedEdges = {{0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 2}, {2, 3}};

class PlyCases : public ::testing::TestWithParam<TMeshCase> {};

TEST_P(PlyCases, StoreOrMessage) {
  // The extension in capitals must still lead to the PLY reader, and the messages give the name as
  // it was passed.
  ExpectOutcome(GetParam(), "scan.PLY");
}

// Where faces come before vertices, the indices name vertices whose lines are still to be read. A
// face of two corners gives one edge, not the same edge there and back. A list of length 0 adds
// nothing, while a list of length 1 adds a self edge.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PlyCases,
    ::testing::Values(
        TMeshCase{"Ascii", PlyHeader("ascii", kTriangleElements) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                  kTriangle, kTriangleEdges, ""},
        TMeshCase{"LittleEndian",
                  PlyHeader("binary_little_endian", kTriangleElements) + TriangleBody(false),
                  kTriangle, kTriangleEdges, ""},
        TMeshCase{"BigEndian",
                  PlyHeader("binary_big_endian", kTriangleElements) + TriangleBody(true), kTriangle,
                  kTriangleEdges, ""},
        TMeshCase{"MixedLittleEndian", MixedBinaryPly(false), kMixedVertices, kMixedEdges, ""},
        TMeshCase{"MixedBigEndian", MixedBinaryPly(true), kMixedVertices, kMixedEdges, ""},
        TMeshCase{"AsciiFacesBeforeVertices",
                  PlyHeader("ascii",
                            "element face 2\nproperty list uchar int vertex_indices\n"
                            "element vertex 4\nproperty float x\nproperty float y\n"
                            "property float z\n") +
                      "3 0 1 2\r\n3 1 3 2\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n1 1 0\r\n",
                  kSquare, kSquareEdges, ""},
        TMeshCase{"AsciiNumbersAsObjReadsThem",
                  PlyHeader("ascii",
                            "element vertex 2\nproperty double x\nproperty int y\n"
                            "property float z\nelement face 1\nproperty list int int "
                            "vertex_indices\n") +
                      ".5 -3 1e2\n+2. 0 -0\n2 0 1\n",
                  {{0.5f, -3, 100}, {2, 0, -0.0f}},
                  {{0, 1}},
                  ""},
        TMeshCase{"NoFacesAndEmptyFaces",
                  PlyHeader("ascii",
                            "element vertex 1\nproperty float x\nproperty float y\n"
                            "property float z\nelement face 2\nproperty list uchar int "
                            "vertex_indices\n") +
                      "1 2 3\n0\n1 0\n",
                  {{1, 2, 3}},
                  {{0, 0}},
                  ""}),
    CaseName<TMeshCase>);

// The count is passed as text so that values which are no valid count, such as "-1", can be
// written too. The body is 1000 bytes whatever the count says.
std::string WithVertexCount(const std::string& count) {
  return "ply\nformat binary_little_endian 1.0\nelement vertex " + count +
         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n" +
         std::string(1000, '\0');
}

// The little-endian header of kTriangleElements is 169 bytes long and the big-endian one 166. So
// the first coordinate is at byte 169, the patched list count at 169 + 36 = 205 and the patched
// index at 169 + 37 = 206; in the truncated big-endian file the count is at 166 + 36 = 202. That
// file keeps only 3 of the 12 index bytes. The vertex count of 2^32 would become 0 if it were held
// in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Faults, PlyCases,
    ::testing::Values(
        TMeshCase{"NotPly",
                  "solid\n",
                  {},
                  {},
                  "scan.PLY, line 1: not a PLY file: the first line is not 'ply'"},
        TMeshCase{"NoEndHeader",
                  "ply\nformat ascii 1.0\nelement vertex 0\n",
                  {},
                  {},
                  "scan.PLY, line 3: the header has no 'end_header' line"},
        TMeshCase{"UnknownFormat",
                  PlyHeader("binary_middle_endian", ""),
                  {},
                  {},
                  "scan.PLY, line 2: unknown PLY format 'binary_middle_endian'"},
        TMeshCase{"UnknownVersion",
                  "ply\nformat ascii 2.0\nend_header\n",
                  {},
                  {},
                  "scan.PLY, line 2: unknown PLY version '2.0' (1.0 is read)"},
        TMeshCase{"UnknownPropertyType",
                  PlyHeader("ascii", "element vertex 1\nproperty float128 x\n"),
                  {},
                  {},
                  "scan.PLY, line 4: unknown property type 'float128'"},
        TMeshCase{"VertexWithoutZ",
                  PlyHeader("ascii", "element vertex 1\nproperty float x\nproperty float y\n"),
                  {},
                  {},
                  "scan.PLY, line 3: the vertex element has no property 'z'"},
        TMeshCase{"FloatFaceNumbers",
                  PlyHeader("ascii", "element face 1\nproperty list uchar float vertex_indices\n"),
                  {},
                  {},
                  "scan.PLY, line 3: the face property 'vertex_indices' holds vertex numbers and "
                  "must be of an integer type"},
        // 2^32 vertices of 12 bytes in a body of 1000: refused from the header.
        TMeshCase{"CountBeyondTheFile",
                  WithVertexCount("4294967296"),
                  {},
                  {},
                  "scan.PLY, line 3: the header announces 4294967296 vertex elements, which "
                  "take at least 12 bytes each, but the body after the header has 1000 bytes"},
        TMeshCase{"CountNotANumber",
                  WithVertexCount("-1"),
                  {},
                  {},
                  "scan.PLY, line 3: '-1' is not a valid element count"},
        TMeshCase{"IndexOutsideTheVertices",
                  PlyHeader("ascii", kTriangleElements) + "0 0 0\n1 0 0\n0 1 0\n3 0 3 2\n",
                  {},
                  {},
                  "scan.PLY, line 13: face 0 names vertex 3, but the file has 3 vertices "
                  "(numbered from 0)"},
        TMeshCase{"NegativeIndex",
                  PlyHeader("binary_little_endian", kTriangleElements) +
                      TriangleBody(false).substr(0, 37) + std::string("\xff\xff\xff\xff", 4) +
                      TriangleBody(false).substr(41),
                  {},
                  {},
                  "scan.PLY, byte 206: face 0 names vertex -1, but the file has 3 vertices "
                  "(numbered from 0)"},
        TMeshCase{
            "TruncatedBinary",
            PlyHeader("binary_big_endian", kTriangleElements) + TriangleBody(true).substr(0, 40),
            {},
            {},
            "scan.PLY, byte 202: a list of 3 items, which the rest of the file cannot hold"},
        TMeshCase{
            "ListLongerThanTheFile",
            PlyHeader("binary_little_endian", kTriangleElements) +
                TriangleBody(false).substr(0, 36) + "\xff" + TriangleBody(false).substr(37),
            {},
            {},
            "scan.PLY, byte 205: a list of 255 items, which the rest of the file cannot hold"},
        TMeshCase{"NotFinite",
                  PlyHeader("binary_little_endian", kTriangleElements) +
                      std::string("\0\0\x80\x7f", 4) + TriangleBody(false).substr(4),
                  {},
                  {},
                  "scan.PLY, byte 169: a coordinate is not a finite number"},
        TMeshCase{"AsciiBadNumber",
                  PlyHeader("ascii", kTriangleElements) + "0 0 0\n1 0 0\n0 1,5.3 0\n",
                  {},
                  {},
                  "scan.PLY, line 12: '1,5.3' is not a valid floating point value"},
        TMeshCase{"AsciiBadCount",
                  PlyHeader("ascii", kTriangleElements) + "0 0 0\n1 0 0\n0 1 0\n3.0 0 1 2\n",
                  {},
                  {},
                  "scan.PLY, line 13: '3.0' is not a valid integer value"},
        TMeshCase{"AsciiEndsInsideFace",
                  PlyHeader("ascii", kTriangleElements) + "0 0 0\n1 0 0\n0 1 0\n3 0 1\n",
                  {},
                  {},
                  "scan.PLY, line 13: the file ends inside a face"}),
    CaseName<TMeshCase>);

// Nothing is allocated for a count the file cannot hold.
TEST(PlyReader, CountBeyondTheFileAllocatesNothing) {
  // The outcome is dropped, since the CountBeyondTheFile row checks the message. Here only the
  // store's memory counts: a reader that reserved room from the header's count before checking it
  // would leave storage behind.
  const std::string bytes = WithVertexCount("4294967296");
  RunLoad([&] { ReadModelBytes(bytes.data(), bytes.size(), "big.ply"); });
  EXPECT_FALSE(Vertices.HasStorage());
  EXPECT_FALSE(Edges.HasStorage());
}

// -- which reader ------------------------------------------------------------------------

TEST(ModelFormats, ReaderByExtensionInAnyCase) {
  const std::string stl = BinaryStl({kLower});
  // In the last name the folder ends in ".obj", but only the extension of the file itself may
  // decide.
  for (const char* name : {"a.stl", "b.STL", "c.StL", "dir.obj/d.stl"}) {
    EXPECT_EQ(LoadModelBytes(stl, name).vertices, kTriangle) << name;
  }
  // Any other extension, or none, is read as OBJ (the bytes are not OBJ records).
  for (const char* name : {"a.obj", "stl", "a.stl.bak", "a.st"}) {
    // Only the vertex count is checked, not whether the load raises a message. "stl" has no dot
    // and "a.stl.bak" has another last extension, so neither may reach the STL reader.
    EXPECT_EQ(LoadModelBytes(stl, name).vertices.size(), 0u) << name;
  }
  EXPECT_EQ(AllModelsDialogFilter(), "Models (*.obj *.stl *.ply)");
}

// -- a file that changes while it is read -------------------------------------------------

// Another program rewrites or cuts the file once its pages are mapped: the load gives what a
// reading of the file as it then stands gives, never a mix.
TEST(MeshFile, ChangedUnderItsMappedPagesReadsAsItStandsAfter) {
  const std::filesystem::path folder = NewTestFolder();
  const std::string square = BinaryStl({kLower, kUpper});
  // One triangle takes 134 bytes and the square 184. Since it is kUpper, its first vertex is
  // (1,0,0), so a load that kept anything of the square's start would differ from the expected
  // store.
  const std::string triangle = BinaryStl({kUpper});  // shorter: a mix would not read so
  // Static, so that the hook below can use both without capturing anything.
  static std::string rewrite;
  static int changes;
  struct TChange {
    const char* name;
    std::string after;
  };
  for (const TChange& change : {TChange{"cut to nothing", ""}, TChange{"rewritten", triangle}}) {
    const std::string path = (folder / "part.stl").string();
    // The expected outcome comes from an ordinary load of the changed content, be it a store or a
    // message. The square is written back only afterwards.
    std::ofstream(path, std::ios::binary) << change.after;
    const TLoadOutcome expected = RunLoad([&] { ReadModelFile(path); });
    std::ofstream(path, std::ios::binary) << square;
    rewrite = change.after;
    changes = 0;
    const TLoadOutcome changed = RunLoad([&] {
      // Both thresholds are at 0 so that a file as small as this one is meant to take the mapped
      // and quick way. The check that changes is 1 proves that the hook did run.
      MappedReadBytes = 0;
      QuickMeshBytes = 0;
      FileMappedHook = [](const std::string& mapped) {
        // Cleared before the file is touched, so a second mapping during the same load does not
        // change the file again.
        FileMappedHook = nullptr;  // once
        ++changes;
        // Opening with in and out keeps the old content and overwrites it in place, where a plain
        // output stream would first cut the file to nothing. The stream is a temporary, so it is
        // flushed and closed at the end of this statement, before resize_file cuts off the old
        // tail.
        std::ofstream(mapped, std::ios::binary | std::ios::in | std::ios::out) << rewrite;
        std::filesystem::resize_file(mapped, rewrite.size());
      };
      ReadModelFile(path);
    });
    // Needed when the load never mapped the file: the hook would otherwise stay set and fire in a
    // later load.
    FileMappedHook = nullptr;
    EXPECT_EQ(changes, 1) << change.name;
    EXPECT_EQ(changed.error, expected.error) << change.name;
    EXPECT_EQ(changed.vertices, expected.vertices) << change.name;
    EXPECT_EQ(changed.edges, expected.edges) << change.name;
  }
  std::filesystem::remove_all(folder);
}

// -- quick roads against plain roads ------------------------------------------------------

// A grid of n x n quads, two triangles each, in rows; a zero height is written -0 in the
// second triangle of a quad (one vertex all the same), and the first row comes again at the end
// (repeats far apart).
std::vector<TTriangle> GridTriangles(int n) {
  // Neighbouring triangles compute a shared corner with the same expressions, so its floats are
  // equal bit for bit even for j / 3. An example of the two zeros: corner (1,1) has height (7 +
  // 13) % 5 = 0 and is written as -0 by the second triangle of quad (0,0), but as +0 by the first
  // triangle of quad (1,1). Both must become one vertex.
  std::vector<TTriangle> triangles;
  auto at = [](int i, int j, bool negativeZero) {
    const float height = static_cast<float>((i * 7 + j * 13) % 5);
    return TVertex{static_cast<float>(i) * 0.25f - 1, static_cast<float>(j) / 3,
                   height == 0 && negativeZero ? -0.0f : height};
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      triangles.push_back({at(i, j, false), at(i + 1, j, false), at(i, j + 1, false)});
      triangles.push_back({at(i + 1, j, true), at(i + 1, j + 1, true), at(i, j + 1, true)});
    }
  }
  // Appends copies of the first n triangles, which are n of the 2n in the row j = 0. They add no
  // vertex and no edge, so a road that works in parts must match its last part against its first.
  for (int i = 0; i < n; ++i) triangles.push_back(triangles[static_cast<size_t>(i)]);
  return triangles;
}

// After the facet with index size / 2 one solid ends and another begins, so the text has a solid
// boundary deep inside, among the places where it may be cut into parts. The last 'endsolid' has
// no name, which is allowed too.
std::string AsciiStl(const std::vector<TTriangle>& triangles) {
  std::string text = "solid grid\n";
  for (size_t t = 0; t < triangles.size(); ++t) {
    text += AsciiFacet(triangles[t]);
    if (t == triangles.size() / 2) text += "endsolid grid\nsolid second\n";
  }
  return text + "endsolid\n";
}

// The grid as a binary PLY: its vertices row by row, then its quads as faces of four corners
// with a ushort count and uint numbers, or as two triangles each with a uchar count and int
// numbers (the layout of most triangle meshes).
std::string GridPly(int n, bool bigEndian, bool triangles) {
  // Must match the number of faces the loops below write, since the reader takes it from the
  // header. For n = 250 as triangles it is 125000.
  const int faces = triangles ? 2 * n * n : n * n;
  std::string bytes =
      PlyHeader(bigEndian ? "binary_big_endian" : "binary_little_endian",
                "element vertex " + std::to_string((n + 1) * (n + 1)) +
                    "\nproperty float x\nproperty double y\nproperty float z\nelement face " +
                    std::to_string(faces) +
                    (triangles ? "\nproperty list uchar int vertex_indices\n"
                               : "\nproperty list ushort uint vertex_indices\n"));
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      Put<float>(bytes, static_cast<float>(i), bigEndian);
      // y is a double that a float cannot hold exactly for most rows, so both roads must narrow it
      // in the same way to give equal stores.
      Put<double>(bytes, j * 0.1, bigEndian);
      Put<float>(bytes, static_cast<float>((i * j) % 3), bigEndian);
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // A row has n + 1 vertices, so d lies one row above a, and c one above b. For n = 2 the
      // first quad is a = 0, b = 1, c = 4, d = 3. In the order a, b, c, d the corners go round the
      // quad; as two triangles the quad also gets the diagonal b-d.
      const int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      if (triangles) {
        for (const std::array<int32_t, 3>& t : {std::array{a, b, d}, std::array{b, c, d}}) {
          Put<uint8_t>(bytes, 3);
          for (int32_t v : t) Put<int32_t>(bytes, v, bigEndian);
        }
      } else {
        Put<uint16_t>(bytes, 4, bigEndian);
        for (int32_t v : {a, b, c, d}) Put<uint32_t>(bytes, static_cast<uint32_t>(v), bigEndian);
      }
    }
  }
  return bytes;
}

// A mesh and the counter of the quick road it is meant to take. The file name matters only for its
// extension, which picks the reader.
struct TRoadCase {
  const char* name;
  std::string bytes;
  const char* file;
  TPath quickRoad;
};

class QuickRoads : public ::testing::TestWithParam<TRoadCase> {};

// Takes the plain road's store as the reference and requires the quick road to give the same
// vertices in the same order, and the same edges, for each number of threads.
TEST_P(QuickRoads, GiveThePlainRoadsStore) {
  const TRoadCase& c = GetParam();
  const TLoadOutcome plain = RunLoad([&] {
    QuickMeshBytes = std::numeric_limits<int64_t>::max();
    ReadModelBytes(c.bytes.data(), c.bytes.size(), c.file);
  });
  ASSERT_EQ(plain.error, "");
  // Two empty stores would compare equal and prove nothing, so the reference must hold edges
  // before the quick loads are compared with it.
  ASSERT_GT(plain.edges.size(), 0u);
  // One thread is among them because the quick road must be taken, and counted, without helpers
  // too; 3 gives shares that do not come out even for many sizes.
  for (const int threads : {1, 2, 3, 8}) {
    const TLoadOutcome quick = RunLoad([&] {
      SetThreadCount(threads);
      QuickMeshBytes = 0;
      StlTextPartBytes = 4096;
      ReadModelBytes(c.bytes.data(), c.bytes.size(), c.file);
    });
    SCOPED_TRACE(threads);
    // Without this check, a load that quietly fell back to the plain road would pass all the
    // comparisons below.
    EXPECT_GT(PathCount(c.quickRoad), 0);  // counted since the load's reset
    EXPECT_EQ(quick.error, "");
    EXPECT_EQ(quick.vertices, plain.vertices);
    EXPECT_EQ(quick.edges, plain.edges);
  }
}

// The meshes are large so that there is real work to divide: GridTriangles(150) gives 2 * 150 *
// 150 + 150 = 45150 triangles, and GridPly(300) has 301 * 301 = 90601 vertices and 90000 quads. A
// smaller mesh might no longer take its quick road, and the counter check would then fail.
INSTANTIATE_TEST_SUITE_P(
    Meshes, QuickRoads,
    ::testing::Values(
        TRoadCase{"BinaryStl", BinaryStl(GridTriangles(150)), "g.stl", TPath::WeldInParts},
        TRoadCase{"AsciiStl", AsciiStl(GridTriangles(40)), "g.stl", TPath::StlTextInParts},
        TRoadCase{"LittleEndianPly", GridPly(300, false, false), "g.ply", TPath::PlyFacesInParts},
        TRoadCase{"TrianglePly", GridPly(250, false, true), "g.ply", TPath::PlyFacesInParts},
        TRoadCase{"BigEndianPly", GridPly(120, true, true), "g.ply", TPath::PlyFacesInParts}),
    CaseName<TRoadCase>);

}  // namespace

#pragma once
// The header of a PLY file: its format and its elements with their properties, read and
// checked before anything of the body is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TPlyFormat { kAscii, kBinaryLittleEndian, kBinaryBigEndian };

enum class TPlyScalar : uint8_t {
  kInt8,
  kUint8,
  kInt16,
  kUint16,
  kInt32,
  kUint32,
  kFloat32,
  kFloat64
};

// Bytes of a scalar in a binary body.
int PlyScalarBytes(TPlyScalar type);
bool IsPlyInteger(TPlyScalar type);

struct TPlyProperty {
  std::string Name;
  bool IsList = false;
  TPlyScalar Count = TPlyScalar::kUint8;   // of a list
  TPlyScalar Type = TPlyScalar::kFloat32;  // the scalar's, or a list's items'
};

// What the reader takes from an element.
enum class TPlyRole { kSkipped, kVertices, kFaces, kEdges };

struct TPlyElement {
  std::string Name;
  uint64_t Count = 0;
  int64_t Line = 0;  // of its header line
  std::vector<TPlyProperty> Properties;
  TPlyRole Role = TPlyRole::kSkipped;
  // Of the properties the role reads: x, y, z of vertices; the list of faces; vertex1 and
  // vertex2 of edges (-1 where not used).
  int Used[3] = {-1, -1, -1};
};

struct TPlyHeader {
  TPlyFormat Format = TPlyFormat::kAscii;
  std::vector<TPlyElement> Elements;
  size_t BodyAt = 0;     // the byte after the end_header line
  int64_t BodyLine = 0;  // the line the body begins on
  uint64_t VertexCount = 0;
};

// Reads and checks the header: the first line "ply"; a format line (one of the three, version
// 1.0); element, property and property list lines with known types; comment and obj_info
// lines; end_header. The vertex element needs scalar x, y and z; a face list and edge
// numbers need integer types. Refuses counts the body's bytes cannot hold (each scalar takes
// its bytes, or in ASCII a word and a separator). Faults name path and the header's line.
TPlyHeader ReadPlyHeader(const char* data, size_t size, std::string_view path);

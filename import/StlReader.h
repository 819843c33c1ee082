#pragma once
// The STL reader: binary files (an 80-byte header, a 32-bit little-endian triangle count, 50
// bytes a triangle: normal, three corners, two attribute bytes) and ASCII files (solid ...
// facet normal ... outer loop, vertex x y z three times, endloop, endfacet ... endsolid;
// several solids, any blanks and line ends, keywords in any letter case). A file whose size
// is 84 + 50 * its count is binary, even when its header begins with "solid"; any other file
// whose first word is "solid" is ASCII. Corners with bit-identical coordinates (-0 as +0) are
// one vertex (VertexWelding.h), each facet the closed loop of its three vertices; normals and
// attribute bytes are not read. ASCII numbers are read as OBJ numbers are (TokenToSingle).

#include <cstddef>
#include <string>
#include <string_view>

// Reads the file into the model store as ReadObjFile does (initial orientation, the counts
// reset, bounds, de-duplication); raises the file's open and read errors, and for a malformed
// file a message naming the file and the place (ModelFaultAt...Message): the store then holds
// the facets before the fault.
void ReadStlFile(const std::string& path);
// The same over bytes in memory, as if they were the content of the file at path.
void ReadStlBytes(const char* data, size_t size, std::string_view path);

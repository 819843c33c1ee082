#pragma once
// The PLY reader: ascii, binary_little_endian and binary_big_endian 1.0. The vertex
// element's x, y and z (scalars of any type; its other properties skipped, in any order) are
// the vertices; each face of the face element's vertex_indices (or vertex_index) list, of any
// count and index types, is a closed loop; each edge of an edge element's vertex1 and vertex2
// is an edge; every other element and property is skipped by its declared size, and comment
// and obj_info lines are passed over. ASCII numbers are read as OBJ numbers are
// (TokenToSingle); binary floats are taken as stored, doubles rounded once to single. The
// elements may come in any order: faces and edges are stored after the vertices.

#include <cstddef>
#include <string>
#include <string_view>

// Reads the file into the model store as ReadObjFile does; raises the file's open and read
// errors, and for a malformed file a message naming the file and the place (the header's or
// an ASCII body's line, a binary body's byte). Nothing is allocated for counts the file
// cannot hold: they are refused from the header.
void ReadPlyFile(const std::string& path);
// The same over bytes in memory, as if they were the content of the file at path.
void ReadPlyBytes(const char* data, size_t size, std::string_view path);

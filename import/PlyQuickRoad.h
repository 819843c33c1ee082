#pragma once
// The PLY reader's quick road, for the binary layout nearly every large file has: a vertex
// element of scalars, then a face element of only its vertex list, every face with the same
// count as the first. The vertices are converted in blocks side by side and the faces' keys
// written in blocks (less the keys a block repeats, TRecentEdgeKeys), then de-duplicated.

#include <cstddef>

#include "import/PlyHeader.h"

// Reads the body (the load started, the header read) into the store with bounds and
// de-duplication, as the plain road does, and returns true; or returns false with the store's
// counts reset, for the plain road, where the file has another layout or a fault (a face of
// another count, a vertex number out of range, a coordinate that is not a finite number).
bool ReadPlyBodyQuick(const char* data, size_t size, const TPlyHeader& header);

#pragma once
// The kinds of the lines of an OBJ text, as the reader classifies them (ClassifyLine,
// ObjReader.h).

#include <cstdint>

// Kind codes of a line: 0 other, 1 vertex, 2 face, 3 face outline, 4 line.
enum : int32_t {
  kOtherLine = 0,
  kVertexLine = 1,
  kFaceLine = 2,
  kFaceOutlineLine = 3,
  kLineLine = 4
};

#pragma once
// The OBJ reader: vertex records and face, face-outline and line records with plain
// numbers; every polygon and polyline becomes a closed loop of edges.

#include <cstdint>
#include <string_view>
#include <vector>

// The numbers of the record parsed last, in their order in the line.
extern std::vector<float> Numbers;
extern int32_t NumberCount;

// Kind codes of a line: 0 other, 1 vertex, 2 face, 3 face outline, 4 line.
enum : int32_t {
  kOtherLine = 0,
  kVertexLine = 1,
  kFaceLine = 2,
  kFaceOutlineLine = 3,
  kLineLine = 4
};

// Reads FileName: sets the initial orientation of ModelMatrix, resets the store counts,
// reads the file's lines (counting, classifying, storing), then ComputeBounds,
// RemoveDuplicateEdges, FitToWindow and Redraw. Raises the open and read errors by code,
// the number conversion errors, and what FitToWindow raises. The file is read once into
// memory and closed on every path.
void LoadObjFile();

// The same load over bytes in memory, as if they were the file's content (tests, fuzzing).
void LoadObjBytes(const char* data, size_t size);

// The kind code of one line as read, without its line end (a CR in it counts as a character
// of code 13, which the trimming removes at either end; the loader drops every CR first).
int32_t ClassifyLine(std::string_view line);

// Splits one record (as read, untrimmed) into NumberCount numbers in Numbers, with the
// decimal symbol DecimalSeparator. Raises "'%s' is not a valid floating point value" for
// the first token that is not a number and "Floating point overflow" beyond single range.
void ParseNumbers(std::string_view line);

// Back to program start: Numbers empty and released.
void ResetReaderState();

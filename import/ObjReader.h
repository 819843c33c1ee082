#pragma once
// The OBJ reader: vertex records and face, face-outline and line records with plain
// numbers; every polygon and polyline becomes a closed loop of edges.

#include <cstdint>
#include <string>
#include <string_view>

#include "import/LineKind.h"       // the kind codes of ClassifyLine
#include "import/ParsedNumbers.h"  // Numbers, NumberCount

// Full OBJ reading (opt-in; false, the default reading, at program start): before the lines
// are classified, comments are dropped and continued lines joined (FullObjLines.h), and in
// face, face-outline and line records a reference a/b/c, a//c or a/b stands for its a.
// Everything else reads as by default; a text without '#', '\\' or '/' reads alike in both.
extern bool FullObjReading;

// Reads the file at path into the model store: sets the initial orientation of ModelMatrix,
// resets the store counts, reads the file once into memory (closing it at once, on every
// path), then sweeps the text twice: counting and classifying the lines (one byte of kind and
// one of length per line; at the first CR it meets, every CR from there on is dropped and the
// sweep goes on from the line that held it), and storing the records in file order (AddVertex,
// AddEdge), so every line has its kind before any number is read. Then ComputeBounds and
// RemoveDuplicateEdges. Fitting and drawing are the caller's (LoadObjFile, shell/LoadModel.h).
// Raises the open and read errors by code (FileBytes.h; an empty path gives "I/O error 123"
// before anything is opened), the number conversion errors and the short vertex record
// message (InvalidVertexRecordMessage); the store then holds every record before the failing
// one. Reports progress (Progress.h) about every megabyte of each sweep, done and total in
// bytes over both sweeps of the text without CRs (reports made before the first CR count the
// CRs in the total).
// Records a file leaves open are read so: a vertex record with fewer than three numbers
// stops the load; a loop record without numbers adds nothing; a negative reference counts
// back from the vertices stored before the record by its whole part (-1 the last); a
// reference whose whole part is 0, that counts back past the first vertex, or that is beyond
// the 32-bit range names no vertex, and the edges touching it are dropped.
// The result is always that of one consistent reading: the bytes as they were when the
// reading began, or, when another program changed the file under the reading (cut, written,
// grown), those of a reading again from the start after the change, with nothing of the
// abandoned reading left in the store; a file that still changes after a few readings stops
// the load with "File changed while it was read" and the store as a failure before any
// record leaves it.
void ReadObjFile(const std::string& path);

// For tests: the phases of a reading at which ReadPhaseHook, when set, is called on the
// loader's thread, so a test can change the file there: at the first progress report of each
// reading (the text mapped or read, the passes under way), and once the text is let go,
// before the bounds and the de-duplication. (FileOpenedHook, FileBytes.h, comes before the
// mapping.) Null at program start; ResetReaderState clears it.
enum class TReadPhase { Passes, Deduplication };
extern void (*ReadPhaseHook)(TReadPhase phase);

// The same reading over bytes in memory, as if they were the file's content (tests, fuzzing).
void ReadObjBytes(const char* data, size_t size);

// The kind code of one line as read, without its line end (a CR in it counts as a character
// of code 13, which the trimming removes at either end; the loader drops every CR first).
int32_t ClassifyLine(std::string_view line);

// Splits one record (as read, untrimmed) into NumberCount numbers in Numbers, each read with
// the full stop, or with DecimalSeparator where that is another (at most one symbol a
// number), on the general road (GeneralRecordRoad.h). Raises "'%s' is not a valid floating
// point value" for the first token that is not a number and "Floating point overflow" beyond
// single range.
void ParseNumbers(std::string_view line);

// Back to program start: Numbers empty and released, the general road's scratch released,
// the quick road's layout guesses forgotten, and the mesh readers' settings (ModelLoad.h) at
// their defaults.
void ResetReaderState();

#pragma once
// The fuzz entry points: each takes one input of arbitrary bytes, drives the core through
// the same functions the program uses and checks what must hold for every input. The
// libFuzzer targets (fuzz/CMakeLists.txt) and the corpus replay test (tests/replay) call
// the same functions.
//
// Only EError may come out of the core for a hostile input; an entry catches it where the
// program's event loop would. A broken invariant throws TFuzzFinding, which nothing
// catches: libFuzzer reports the uncaught exception as a crash, the replay test as a failure.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

class TFuzzFinding : public std::logic_error {
 public:
  explicit TFuzzFinding(const std::string& what) : std::logic_error(what) {}
};

// The settings fields' number conversion: TextToSingle with '.' and ',' and TextToInteger
// on the whole input. An accepted single is finite; a rejected text gets the field's own
// message; without either decimal symbol in the text both symbols give the same outcome;
// an accepted integer reads back from its decimal form.
void FuzzSettingsNumbers(const uint8_t* data, size_t size);

// ParseNumbers on the input as one line, once with each decimal symbol. NumberCount matches
// Numbers, every number is finite, a failure carries a conversion message, and without
// either decimal symbol in the line both symbols give the same outcome. The input as one
// token converts alike through the reader's token conversion and the settings fields' one.
void FuzzParseNumbers(const uint8_t* data, size_t size);

// The whole load of the input as a model file on a 64 x 64 viewer (paint box 50 x 35),
// ScaleFactor 1, then one Redraw. Every stored edge names two stored vertices, a completed
// load leaves the edge keys strictly ascending, and every pixel is white or a shade grey.
void FuzzWholeLoad(const uint8_t* data, size_t size);

// The input as an STL file (FuzzStlLoad) or a PLY file (FuzzPlyLoad), read on the plain
// roads and on the quick roads (three threads, the ASCII text in parts of a few bytes): both
// leave the same message, vertex bits and edges; every stored edge names two stored vertices
// and a completed load leaves the keys strictly ascending; a fault's message names the file.
void FuzzStlLoad(const uint8_t* data, size_t size);
void FuzzPlyLoad(const uint8_t* data, size_t size);

#pragma once
// Thumbnails for file managers (the freedesktop thumbnailer data/project1.thumbnailer runs
// `Project1 --thumbnail N INPUT OUTPUT`): an N x N PNG of the model, drawn exactly as
// --render draws it for a viewer window of outer size (N + 14) x (N + 29), with no display.
// Plain C++: the command line parses the arguments and hands the texts over.
//
// File managers thumbnail whatever lands in a downloads folder, so the command is wary: a
// model file larger than kThumbnailLargestModelBytes is refused before it is read, a picture
// whose canvas alone would take more than kThumbnailMemoryBytes is refused before it is
// made, and while the model is loaded and drawn a watch ends the process (status 1, a
// message) once its resident memory passes kThumbnailMemoryBytes
// (platform/ResidentMemoryWatch.h). Every other failure raises EError. The output is written
// only when the picture is complete, in place (SavePictureInPlace: the file manager made the
// file and may hold it open); a failure leaves it as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr uint64_t kThumbnailLargestModelBytes = uint64_t{512} << 20;
inline constexpr uint64_t kThumbnailMemoryBytes = uint64_t{2} << 30;
// The largest side: the viewer's drawing computes with window sizes of this range, and a
// larger picture could not be a BMP of --render either.
inline constexpr int kThumbnailLargestSize = 32767;

struct TThumbnailRequest {
  int Size = 0;       // N, from ThumbnailSize
  std::string Input;  // a path, or a file:// URI
  std::string OutputPath;
  std::string TurnText;  // --turn AX,AY (a good one, TurnFromText), or empty
};

// The size text as the thumbnailer passes it: decimal digits only, 1 to kThumbnailLargestSize;
// nothing otherwise.
std::optional<int> ThumbnailSize(std::string_view text);

// The path of the model: a file:// URI ("file:///a%20b.obj", also with the host "localhost")
// becomes its percent-decoded path, byte for byte; any other input is a path as it is.
// A file URI of another host, with a query or a fragment, a bad escape or one of a NUL or a
// '/' raises NotLocalFileMessage.
std::string ThumbnailModelPath(std::string_view input);

// Checks, loads and writes the thumbnail: the model path (ThumbnailModelPath), its size on
// disk (ModelTooLargeForThumbnailMessage), the canvas's size (ThumbnailOutOfMemoryMessage),
// an output naming the model (OutputIsModelMessage), then the load from program start with
// the default scale and full OBJ reading (FullObjReading) on a THeadlessSurface of the outer size
// above under the memory watch, the paint box encoded as PNG in memory, and the bytes written
// to OutputPath in place by SavePictureInPlace.
void WriteThumbnail(const TThumbnailRequest& request, char decimalSymbol);

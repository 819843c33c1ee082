/*
 * Builds the message texts that carry a value, joining fixed wording to the caller's arguments and
 * returning a new string. Nothing here checks whether the fault happened: the caller has decided
 * that, and the function only words it. RaiseError and RaiseInOutError are the exception, since
 * they end in a throw and never return. The functions keep no state between calls, so their order
 * does not matter. Arguments go in as given, apart from model paths, cut to the file name, and
 * byte sizes, put in the largest unit that divides them.
 */
#include "platform/Messages.h"

#include "platform/Errors.h"
#include "platform/ViewerSurface.h"

// The view is copied into a std::string first because operator+ does not join a string and a
// string_view before C++26; the other functions here do the same.
std::string InvalidFloatValueMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid floating point value";
}

std::string InvalidIntegerValueMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

std::string CannotCreateFileMessage(std::string_view path) {
  return "Cannot create file " + std::string(path);
}

std::string InvalidVertexRecordMessage(std::string_view record) {
  return "'" + std::string(record) + "' is not a valid vertex record: three numbers are needed";
}

// Codes without a case still give a usable text with the number in it: 103 becomes "I/O error
// 103".
std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

// The text is copied into a string before the throw, because the view may point into a temporary
// that is destroyed as the stack unwinds, as with the messages TextToSingle passes.
void RaiseError(std::string_view message) {
  throw EError(std::string(message));
}

// The number travels in the exception beside its text, so a handler can tell errors apart without
// comparing wording.
void RaiseInOutError(int code) {
  throw EInOutError(code, InOutErrorMessage(code));
}

std::string EmptyPngPictureMessage(int width, int height) {
  return "Cannot write an empty picture (" + std::to_string(width) + " x " +
         std::to_string(height) + " pixels) as PNG";
}

std::string PngEncodingFailedMessage(std::string_view reason) {
  return "PNG encoding failed: " + std::string(reason);
}

// The list of types and the default type come from the caller, but the closing words on names
// without an extension, '-' and devices are fixed here and must stay true of the default.
std::string UnknownPictureTypeMessage(std::string_view path, std::string_view extension,
                                      std::string_view extensions, std::string_view defaultType) {
  return "Cannot write a picture to " + std::string(path) + ": unknown picture type " +
         std::string(extension) + " (the types are " + std::string(extensions) + "; " +
         std::string(defaultType) + " also for a name without an extension, '-' and devices)";
}

namespace {

// With no slash the whole path is the name; a path ending in a slash gives an empty name. The
// result views the caller's characters, so it must not outlive them.
std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ModelFaultAtLineMessage(std::string_view path, int64_t line, std::string_view what) {
  return std::string(FileNameOf(path)) + ", line " + std::to_string(line) + ": " +
         std::string(what);
}

std::string ModelFaultAtByteMessage(std::string_view path, uint64_t offset, std::string_view what) {
  return std::string(FileNameOf(path)) + ", byte " + std::to_string(offset) + ": " +
         std::string(what);
}

// The paint box is the window less the two margins, so a small window prints zero or a negative
// size here. The least size named is margin + 1, which leaves exactly one pixel in that direction.
std::string EmptyPictureMessage(int64_t width, int64_t height) {
  return "Window size " + std::to_string(width) + " x " + std::to_string(height) +
         " leaves no picture (the paint box is " + std::to_string(width - kPaintBoxRightMargin) +
         " x " + std::to_string(height - kPaintBoxBottomMargin) +
         " pixels); the width must be at least " + std::to_string(kPaintBoxRightMargin + 1) +
         " and the height at least " + std::to_string(kPaintBoxBottomMargin + 1);
}

std::string PictureTooLargeMessage(int64_t width, int64_t height) {
  return "Window size " + std::to_string(width) + " x " + std::to_string(height) +
         " gives a picture of " + std::to_string(width - kPaintBoxRightMargin) + " x " +
         std::to_string(height - kPaintBoxBottomMargin) + " pixels, too large for a BMP file";
}

std::string OutputIsModelMessage(std::string_view path) {
  return "Cannot write the picture to " + std::string(path) + ": it is the model file";
}

// Only exact multiples are shortened, so no size is ever rounded: 2147483648 gives "2 GB",
// 1610612736 (one and a half gigabytes) gives "1536 MB", and 1000000 stays "1000000 bytes".
std::string ByteSizeText(uint64_t bytes) {
  constexpr uint64_t kMegabyte = uint64_t{1} << 20;
  constexpr uint64_t kGigabyte = uint64_t{1} << 30;
  // Gigabytes are tried first because each whole gigabyte is also a whole number of megabytes.
  // Zero divides evenly by both and is kept out, so it reads "0 bytes".
  if (bytes != 0 && bytes % kGigabyte == 0) return std::to_string(bytes / kGigabyte) + " GB";
  if (bytes != 0 && bytes % kMegabyte == 0) return std::to_string(bytes / kMegabyte) + " MB";
  return std::to_string(bytes) + " bytes";
}

std::string NotLocalFileMessage(std::string_view input) {
  return "'" + std::string(input) + "' is not the URI of a local file";
}

// The size printed is the limit, not the size of the file.
std::string ModelTooLargeForThumbnailMessage(std::string_view path, uint64_t largestBytes) {
  return "No thumbnail of " + std::string(path) + ": the file is larger than " +
         ByteSizeText(largestBytes);
}

std::string ThumbnailOutOfMemoryMessage(std::string_view path, uint64_t memoryBytes) {
  return "No thumbnail of " + std::string(path) + ": it would need more than " +
         ByteSizeText(memoryBytes) + " of memory";
}

std::string NoDisplayMessage(const std::string& programPath, const std::string& reason) {
  // An empty path would leave the suggested commands without a program to run, so a fixed name
  // stands in. The same name is used in all three places.
  const std::string program = programPath.empty() ? "Project1" : programPath;
  return program + ": no display to open the viewer windows on (" + reason +
         ").\n"
         "To draw a model into a picture without a window, run\n"
         "  " +
         program +
         " --render OUT.bmp MODEL.obj\n"
         "To use the windows without a screen, run under a virtual display:\n"
         "  xvfb-run -a " +
         program;
}

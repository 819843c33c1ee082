#include "platform/Messages.h"

#include "platform/Errors.h"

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

void RaiseError(std::string_view message) {
  throw EError(std::string(message));
}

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

std::string UnknownPictureTypeMessage(std::string_view path, std::string_view extension,
                                      std::string_view extensions, std::string_view defaultType) {
  return "Cannot write a picture to " + std::string(path) + ": unknown picture type " +
         std::string(extension) + " (the types are " + std::string(extensions) + "; " +
         std::string(defaultType) + " also for a name without an extension, '-' and devices)";
}

namespace {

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

#pragma once
// Every message text of the system, in one place, byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kInvalidFloatingPointOperation =
    "Invalid floating point operation";
inline constexpr std::string_view kFloatingPointDivisionByZero = "Floating point division by zero";
inline constexpr std::string_view kFloatingPointOverflow = "Floating point overflow";
inline constexpr std::string_view kScrollbarPropertyOutOfRange = "Scrollbar property out of range";
inline constexpr std::string_view kStreamWriteError = "Stream write error";
// A model file that kept changing while the reader read it, however often it read it again.
inline constexpr std::string_view kFileChangedWhileRead = "File changed while it was read";
// The run-time library's text for a failed allocation (std::bad_alloc).
inline constexpr std::string_view kOutOfMemory = "Out of memory";

// "'%s' is not a valid floating point value"
std::string InvalidFloatValueMessage(std::string_view text);
// "'%s' is not a valid integer value"
std::string InvalidIntegerValueMessage(std::string_view text);
// "Cannot create file %s"
std::string CannotCreateFileMessage(std::string_view path);
// A vertex record with fewer than three numbers; quotes the record as read.
std::string InvalidVertexRecordMessage(std::string_view record);
// The run-time input/output messages by error code: 2 "File not found", 3 "Invalid
// filename", 4 "Too many open files", 5 "File access denied", 100 "Read beyond end of
// file", 101 "Disk full", 106 "Invalid numeric input", otherwise "I/O error %d".
std::string InOutErrorMessage(int code);

// Raise helpers: throw EError / EInOutError with the message above.
[[noreturn]] void RaiseError(std::string_view message);
[[noreturn]] void RaiseInOutError(int code);

// A picture with no pixels cannot be a PNG file: "Cannot write an empty picture (%d x %d
// pixels) as PNG".
std::string EmptyPngPictureMessage(int width, int height);
// libpng refused the picture: "PNG encoding failed: %s" with libpng's reason.
std::string PngEncodingFailedMessage(std::string_view reason);
// A picture target whose extension names no type the viewer writes: "Cannot write a picture
// to %s: unknown picture type %s (the types are %s; %s also for a name without an extension,
// '-' and devices)" with the extensions (".png, .svg and .bmp") and the default type ("BMP").
std::string UnknownPictureTypeMessage(std::string_view path, std::string_view extension,
                                      std::string_view extensions, std::string_view defaultType);

// A fault of a model file at a place: "NAME, line L: WHAT" for a text, "NAME, byte B: WHAT"
// for binary data (B counted from 0), NAME the file's name without its folder.
std::string ModelFaultAtLineMessage(std::string_view path, int64_t line, std::string_view what);
std::string ModelFaultAtByteMessage(std::string_view path, uint64_t offset, std::string_view what);

// The command line's own checks: a window size whose paint box is empty, or too large for
// a BMP file; an output that names the model.
std::string EmptyPictureMessage(int64_t width, int64_t height);
std::string PictureTooLargeMessage(int64_t width, int64_t height);
std::string OutputIsModelMessage(std::string_view path);

// A size of whole gigabytes as "2 GB", of whole megabytes as "512 MB", else in bytes.
std::string ByteSizeText(uint64_t bytes);

// The thumbnailer's: an input that is not a local file; a model file over largestBytes; a
// picture that would need more than memoryBytes (sizes in whole MB or GB, as "512 MB").
std::string NotLocalFileMessage(std::string_view input);
std::string ModelTooLargeForThumbnailMessage(std::string_view path, uint64_t largestBytes);
std::string ThumbnailOutOfMemoryMessage(std::string_view path, uint64_t memoryBytes);

// Printed on standard error when no display is reachable, naming what to do instead.
// programPath: argv[0]; reason: why, in a few words.
std::string NoDisplayMessage(const std::string& programPath, const std::string& reason);

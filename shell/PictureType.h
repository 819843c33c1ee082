#pragma once
// The picture file types the viewer writes: BMP (the "Save" button's only type) and the types
// of the export (Ctrl+E) and --render, chosen by a target path. kPictureTypes holds one row a
// type; every list of the types (the export dialog's filters, --help, the F1 list, the message
// for an unknown type) is made from it. Plain C++.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ByteSink.h"
#include "platform/PictureFile.h"
#include "platform/RasterCanvas.h"

enum class TPictureType { Bmp, Png, Svg };

struct TPictureTypeRow {
  TPictureType Type;
  std::string_view Name;    // "PNG", as lists of the types name it
  std::string_view Suffix;  // "png": the extension without its full stop, in any letter case
  std::string_view Filter;  // the export dialog's filter
  std::string_view Help;    // --help: what a file of the type holds
  // Writes the picture of the canvas (its whole size) to the sink.
  void (*Encode)(const TRasterCanvas& canvas, TByteSink& sink);
  // How saving gathers the bytes (PictureFile.h): FromMemory only for an encoder that fails
  // only when the sink does, so a file written in place can take its bytes as they come.
  TPictureBytes Bytes;
  // Whether Encode reads the last drawing pass (its lines, triangles) rather than the canvas's
  // pixels, so that a later pass changes its picture (TKeptPicture, PictureOutput.h).
  bool ReadsDrawing = false;
};

// In the export dialog's order, which the lists of the types follow.
std::span<const TPictureTypeRow> PictureTypes();
const TPictureTypeRow& PictureTypeRow(TPictureType type);

// The type of a name without an extension, of '-' (standard output) and of a device or FIFO.
inline constexpr TPictureType kDefaultPictureType = TPictureType::Bmp;

// The type a picture written to path gets: '-', a target that exists and is not a regular
// file and a file name without an extension get kDefaultPictureType; otherwise the extension
// decides, in any letter case (a row's Suffix). Nothing for any other extension (a trailing
// dot included). A symbolic link counts as what it points to.
std::optional<TPictureType> PictureTypeForTarget(const std::string& path);

// The extension PictureTypeForTarget reads: from the last full stop of the file name on
// (".png"), empty when the name has none or only a leading one (".profile").
std::string PictureExtension(std::string_view path);

// The suffix of a file of the type, without its full stop ("png").
std::string_view PictureSuffix(TPictureType type);

// The types' names as a list: "PNG, SVG or BMP".
std::string PictureTypeNames();

// "Cannot write a picture to %s: unknown picture type %s (...)" for path, naming every type.
std::string UnknownPictureTypeText(std::string_view path);

// --render's help on the types: ".bmp (a 32-bit BMP), .png (...) or .svg (...); BMP also for
// ...", the default type first.
std::string PictureTypesHelp();

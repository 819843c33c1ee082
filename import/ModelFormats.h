#pragma once
// The model formats the viewer reads: one row each, read by everything that needs the list
// (the choice of reader, the open dialogs' filters, drops, the desktop files' checks).
// A file is read by the format of its extension, in any letter case; any other extension,
// or none, by the OBJ reader.

#include <span>
#include <string>
#include <string_view>

struct TModelFormat {
  std::string_view Name;          // "STL"
  std::string_view Extension;     // "stl", lower case, without the dot
  std::string_view DialogFilter;  // "STL files (*.stl)"
  // The MIME types of the format, the main one first, separated by ';' as desktop files
  // write them.
  std::string_view MimeTypes;
  void (*ReadFile)(const std::string& path);
  void (*ReadBytes)(const char* data, size_t size, std::string_view path);
};

// OBJ first: the default.
std::span<const TModelFormat> ModelFormats();

// The format that reads path: by its extension, else OBJ.
const TModelFormat& ModelFormatOf(std::string_view path);
// Whether path's extension is one of the formats' (in any letter case).
bool HasModelExtension(std::string_view path);

// Reads the file at path into the model store with its format's reader.
void ReadModelFile(const std::string& path);
// The same over bytes in memory, as the content of a file at path.
void ReadModelBytes(const char* data, size_t size, std::string_view path);

// "Models (*.obj *.stl *.ply)": every format's pattern in one filter.
std::string AllModelsDialogFilter();

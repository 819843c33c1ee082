/*
 * Looks up a reader by a path's extension in one constant table and calls it through the row's
 * function pointers. Reading falls back to the first row when no extension matches, while
 * HasModelExtension makes the same lookup without the fallback, so a path it rejects is still
 * read.
 */
#include "import/ModelFormats.h"

#include <array>

#include "import/ObjReader.h"
#include "import/PlyReader.h"
#include "import/StlReader.h"

namespace {

// The table's ReadBytes takes a path; this drops it, as ReadObjBytes has no use for one.
void ReadObjBytesAt(const char* data, size_t size, std::string_view) {
  ReadObjBytes(data, size);
}

// Row 0 is the fallback of ModelFormatOf, so the order matters.
constexpr std::array<TModelFormat, 3> kModelFormats = {{
    {"OBJ", "obj", "OBJ files (*.obj)", "model/obj;", ReadObjFile, ReadObjBytesAt},
    {"STL", "stl", "STL files (*.stl)", "model/stl;model/x.stl-ascii;model/x.stl-binary;",
     ReadStlFile, ReadStlBytes},
    {"PLY", "ply", "PLY files (*.ply)", "application/x-ply;", ReadPlyFile, ReadPlyBytes},
}};

// The extension after the last dot of the file's name, if any.
std::string_view ExtensionOf(std::string_view path) {
  // Cutting at the slash first keeps directory dots out: "a.stl/part" has no extension. "part."
  // gives an empty one, which matches no row.
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Folds A to Z in text only, so lower must already be lower case.
bool SameIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

const TModelFormat* FormatOfExtension(std::string_view path) {
  const std::string_view extension = ExtensionOf(path);
  for (const TModelFormat& format : kModelFormats) {
    if (SameIgnoringCase(extension, format.Extension)) return &format;
  }
  return nullptr;
}

}  // namespace

std::span<const TModelFormat> ModelFormats() {
  return kModelFormats;
}

const TModelFormat& ModelFormatOf(std::string_view path) {
  const TModelFormat* format = FormatOfExtension(path);
  return format != nullptr ? *format : kModelFormats[0];
}

bool HasModelExtension(std::string_view path) {
  return FormatOfExtension(path) != nullptr;
}

void ReadModelFile(const std::string& path) {
  ModelFormatOf(path).ReadFile(path);
}

void ReadModelBytes(const char* data, size_t size, std::string_view path) {
  ModelFormatOf(path).ReadBytes(data, size, path);
}

std::string AllModelsDialogFilter() {
  std::string filter = "Models (";
  for (const TModelFormat& format : kModelFormats) {
    // Comparing addresses finds the first row, the one without a space before it.
    if (&format != &kModelFormats[0]) filter += ' ';
    filter += "*.";
    filter += format.Extension;
  }
  return filter + ")";
}

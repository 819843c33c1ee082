/*
 * Turns a target path into a picture type, and a type into its encoder and texts. Everything rests
 * on the constant table kRows: PictureTypeForTarget searches it by suffix, PictureTypeRow by type,
 * and the lists for messages and help are joined from it, so they follow its order. Nothing here
 * changes shared state; the only outside input is the file status of the target.
 */
#include "shell/PictureType.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "platform/Bitmap.h"
#include "platform/Messages.h"
#include "platform/PngEncoder.h"
#include "view/WireframeSvg.h"

namespace {

void EncodeBmpPicture(const TRasterCanvas& canvas, TByteSink& sink) {
  EncodeBmp(canvas, sink);
}

// EncodePng takes the size to write as arguments; passing the canvas's own size gives the whole
// picture that a row's Encode promises.
void EncodePngPicture(const TRasterCanvas& canvas, TByteSink& sink) {
  EncodePng(canvas, canvas.Width(), canvas.Height(), sink);
}

// BMP and SVG fail only when the sink does; PNG compresses, and libpng may fail part-way.
// The BMP filter is the "Save" dialog's too (FileDialogs.h).
constexpr std::array kRows = {
    TPictureTypeRow{TPictureType::Png, "PNG", "png", "PNG pictures (*.png)", "PNG, the same pixels",
                    EncodePngPicture, TPictureBytes::Computed},
    TPictureTypeRow{TPictureType::Svg, "SVG", "svg", "SVG drawings (*.svg)",
                    "SVG: one line segment per drawn edge", EncodeWireframeSvg,
                    TPictureBytes::FromMemory, true},
    TPictureTypeRow{TPictureType::Bmp, "BMP", "bmp", "Bitmaps (*.bmp)", "a 32-bit BMP",
                    EncodeBmpPicture, TPictureBytes::FromMemory},
};

// "a, b and c" (conjunction "and") or "a, b or c".
template <typename TItem>
std::string JoinedList(std::span<const TPictureTypeRow> rows, std::string_view conjunction,
                       TItem item) {
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The last item gets the conjunction, the others a comma: three rows give "PNG, SVG or BMP",
    // two would give "PNG or SVG", and one stands alone.
    if (i > 0) text += i + 1 == rows.size() ? " " + std::string(conjunction) + " " : ", ";
    text += item(rows[i]);
  }
  return text;
}

std::string LowerCase(std::string text) {
  // Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name pass through
  // unchanged.
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

}  // namespace

std::span<const TPictureTypeRow> PictureTypes() {
  return kRows;
}

const TPictureTypeRow& PictureTypeRow(TPictureType type) {
  const auto* row = std::find_if(kRows.begin(), kRows.end(),
                                 [type](const TPictureTypeRow& r) { return r.Type == type; });
  // A type without a row gets the last one, BMP, so the returned reference is valid for any
  // argument.
  return row != kRows.end() ? *row : kRows.back();
}

std::string PictureExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  // The folders are cut off first, or the full stop in "out.d/picture" would count as the start of
  // an extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot));
}

std::optional<TPictureType> PictureTypeForTarget(const std::string& path) {
  if (path == "-") return kDefaultPictureType;
  struct stat info {};
  // A failing stat, as for a file yet to be created, is no error here: the extension then decides.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return kDefaultPictureType;
  const std::string extension = LowerCase(PictureExtension(path));
  if (extension.empty()) return kDefaultPictureType;
  for (const TPictureTypeRow& row : kRows) {
    // The extension is not empty and begins with its full stop, so substr(1) is in range: "a.PNG"
    // arrives as ".png" and matches "png". A lone "." leaves an empty text, which matches no row.
    if (extension.substr(1) == row.Suffix) return row.Type;
  }
  return std::nullopt;
}

std::string_view PictureSuffix(TPictureType type) {
  return PictureTypeRow(type).Suffix;
}

std::string PictureTypeNames() {
  return JoinedList(kRows, "or", [](const TPictureTypeRow& row) { return std::string(row.Name); });
}

std::string UnknownPictureTypeText(std::string_view path) {
  const std::string extensions = JoinedList(
      kRows, "and", [](const TPictureTypeRow& row) { return "." + std::string(row.Suffix); });
  return UnknownPictureTypeMessage(path, PictureExtension(path), extensions,
                                   PictureTypeRow(kDefaultPictureType).Name);
}

std::string PictureTypesHelp() {
  // Works on a copy, since kRows is constant. The stable partition moves the default type to the
  // front and keeps the others in order: PNG, SVG, BMP becomes BMP, PNG, SVG.
  std::array<TPictureTypeRow, kRows.size()> defaultFirst = kRows;
  std::stable_partition(defaultFirst.begin(), defaultFirst.end(),
                        [](const TPictureTypeRow& row) { return row.Type == kDefaultPictureType; });
  const std::string types = JoinedList(defaultFirst, "or", [](const TPictureTypeRow& row) {
    return "." + std::string(row.Suffix) + " (" + std::string(row.Help) + ")";
  });
  return types + "; " + std::string(PictureTypeRow(kDefaultPictureType).Name) +
         " also for a name without an extension, '-' (standard output) and a device or FIFO.";
}

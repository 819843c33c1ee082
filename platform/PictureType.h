#pragma once
// The picture file types the viewer writes besides the specified BMP save, and how a target
// path chooses one.

#include <optional>
#include <string>
#include <string_view>

enum class TPictureType { Bmp, Png, Svg };

// The type a picture written to path gets: '-' (standard output), a target that exists and
// is not a regular file (a device, a FIFO) and a file name without an extension get BMP;
// otherwise the extension decides, in any letter case: .bmp, .png, .svg. Nothing for any
// other extension (a trailing dot included). A symbolic link counts as what it points to.
std::optional<TPictureType> PictureTypeForTarget(const std::string& path);

// The extension PictureTypeForTarget reads: from the last full stop of the file name on
// (".png"), empty when the name has none or only a leading one (".profile").
std::string PictureExtension(std::string_view path);

// The suffix of a file of the type, without its full stop ("png").
std::string_view PictureSuffix(TPictureType type);

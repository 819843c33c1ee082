/*
 * Picks a picture's type from its target path: what exists there is checked first, then the
 * lower-cased extension decides.
 */
#include "platform/PictureType.h"

#include <sys/stat.h>

#include <algorithm>

std::string PictureExtension(std::string_view path) {
  // Cutting at the last slash first keeps "out.d/picture" from yielding ".d/picture".
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot));
}

std::optional<TPictureType> PictureTypeForTarget(const std::string& path) {
  if (path == "-") return TPictureType::Bmp;
  struct stat info {};
  // A failed stat, as for a file not yet created, leaves the choice to the extension.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return TPictureType::Bmp;
  std::string extension = PictureExtension(path);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    // Folds ASCII letters only, so the locale has no say.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (extension.empty() || extension == ".bmp") return TPictureType::Bmp;
  if (extension == ".png") return TPictureType::Png;
  if (extension == ".svg") return TPictureType::Svg;
  return std::nullopt;
}

std::string_view PictureSuffix(TPictureType type) {
  switch (type) {
    case TPictureType::Png:
      return "png";
    case TPictureType::Svg:
      return "svg";
    case TPictureType::Bmp:
      break;
  }
  // Also reached by a value outside the enumerators.
  return "bmp";
}

/*
 * Derives the error box's title and text by plain byte rules, without regard to language or
 * encoding.
 */
#include "platform/ErrorBox.h"

#include <cctype>

std::string ApplicationTitle(std::string_view programPath) {
  const size_t slash = programPath.find_last_of("/\\");
  std::string_view name =
      slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
  // The search covers the bare name only, so dots in folder names do not count; a name starting
  // with a dot gives an empty title.
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  std::string title(name);
  for (size_t i = 1; i < title.size(); ++i) {
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  }
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // Compared unsigned so that bytes from 128 up count as above 46. "Why?" gains a stop, "Stop!"
  // does not, and an empty message stays empty.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

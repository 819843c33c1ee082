/*
 * Holds the settings as plain globals with their start values, which ResetSettings restores, and
 * parses the text of a turn.
 */
#include "shell/Settings.h"

#include <charconv>
#include <cmath>

float ScaleFactor = 0;
float DilationRate = 0;
int32_t MaxScroll = 0;
std::optional<TViewTurn> LoadTurn;
bool FollowModelFile = false;

namespace {

std::optional<float> DegreesFromText(std::string_view text) {
  // from_chars accepts a leading minus but no plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  float value = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, value);
  // Stopping before the end means trailing text, as in "30deg"; from_chars also reads "inf" and
  // "nan", hence isfinite.
  if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<TViewTurn> TurnFromText(std::string_view text) {
  // With "1,2,3" the second part is "2,3", which DegreesFromText refuses.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::optional<float> aboutX = DegreesFromText(text.substr(0, comma));
  const std::optional<float> aboutY = DegreesFromText(text.substr(comma + 1));
  if (!aboutX || !aboutY) return std::nullopt;
  return TViewTurn{*aboutX, *aboutY};
}

void ResetSettings() {
  ScaleFactor = 0;
  DilationRate = 0;
  MaxScroll = 0;
  LoadTurn.reset();
  FollowModelFile = false;
}

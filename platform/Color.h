#pragma once
// The colour of a pixel: 0x00RRGGBB. Apart from the canvas, so the line primitives the canvas
// uses (LineClip.h) need not include it.

#include <cstdint>

using TColor = uint32_t;  // 0x00RRGGBB
inline constexpr TColor kWhite = 0x00FFFFFF;
inline constexpr TColor kBlack = 0x00000000;
inline constexpr TColor GreyColor(int g) {
  return (static_cast<TColor>(g) << 16) | (static_cast<TColor>(g) << 8) | static_cast<TColor>(g);
}

#pragma once
// The settings of the settings window (Unit1): zero until "OK" first stores them. The view
// gets them as arguments (FitToWindow, the zoom handlers), so it needs no shell header.

#include <cstdint>
#include <optional>
#include <string_view>

#include "view/Navigation.h"  // TViewTurn

// The settings window's texts as it opens, which the command line's render takes too: the
// scale factor, the zoom step, the scroll maximum and the viewer's outer size.
inline constexpr const char* kDefaultScaleText = "1";
inline constexpr const char* kDefaultDilationText = "0.3";
inline constexpr const char* kDefaultMaxScrollText = "2000";
inline constexpr int kDefaultOuterWidth = 900;
inline constexpr int kDefaultOuterHeight = 680;

// Multiplies the fitted scale (FitToWindow).
extern float ScaleFactor;
// Fractional zoom step per button release or drop.
extern float DilationRate;
// The maximum of both viewer scroll bars.
extern int32_t MaxScroll;

// Beyond the settings window: the turn (--turn AX,AY) every load gives the model after its
// initial orientation, as one drag-over event with those angles would; none at start.
extern std::optional<TViewTurn> LoadTurn;

// Beyond the settings window: the windows follow the model's file (--watch); off at start.
extern bool FollowModelFile;

// "AX,AY": two finite decimal numbers of degrees (a full stop as the decimal symbol in every
// locale, since the comma parts them; an exponent allowed), nothing around them. Nothing for
// any other text.
std::optional<TViewTurn> TurnFromText(std::string_view text);

void ResetSettings();

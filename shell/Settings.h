#pragma once
// The settings of the settings window (Unit1): zero until "OK" first stores them.
// Plain data, so the drawing and navigation code can read them without the toolkit.

#include <cstdint>

// Multiplies the fitted scale (FitToWindow).
extern float ScaleFactor;
// Fractional zoom step per button release or drop.
extern float DilationRate;
// The maximum of both viewer scroll bars.
extern int32_t MaxScroll;

void ResetSettings();

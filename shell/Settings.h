#pragma once
// The settings of the settings window (Unit1): zero until "OK" first stores them. The view
// gets them as arguments (FitToWindow, the zoom handlers), so it needs no shell header.

#include <cstdint>

// Multiplies the fitted scale (FitToWindow).
extern float ScaleFactor;
// Fractional zoom step per button release or drop.
extern float DilationRate;
// The maximum of both viewer scroll bars.
extern int32_t MaxScroll;

void ResetSettings();

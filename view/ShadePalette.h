#pragma once
// The drawing's greys by depth index, apart from View.h so the pass's loop (EdgeRun.cpp) and
// the pass in layers (LayerPass.cpp), which View.cpp calls, can read them without including
// the view they serve.

#include "platform/Color.h"

// Sixteen greys by depth index: g = Floor((1 - (i / 15)^2.3) * 170); 0 lightest, 15 black.
extern const TColor ShadePalette[16];

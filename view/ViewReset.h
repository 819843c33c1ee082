#pragma once
// Back to program start for the view (the drawing state and the navigation) and the layers
// below it.

void ResetViewLayer();

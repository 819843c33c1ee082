#pragma once
// Back to program start for this layer and the one below: the affine matrices, the model
// store, its face table and the edge sort's state, each through its owner's own reset, after the platform's.

void ResetGeometryLayer();

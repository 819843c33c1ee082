#pragma once
// Back to program start for this layer's module-level state: the number formats, the thread
// count, page memory, whole-file reading and the road counters, each through its owner's own
// reset. The tests of this layer begin with it; each layer above adds its own.

void ResetPlatformLayer();

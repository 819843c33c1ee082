#pragma once
// One way back to program start for every module-level variable of the system: the shell's
// own (the settings, the file name) and, through each layer's reset (ResetImportLayer,
// ResetViewLayer, which each reset the layers below them), every other owner's. Tests of the
// shell begin with it; start-up relies on the same initial values.

void ResetProgramState();

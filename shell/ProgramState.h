#pragma once
// One way back to program start for every module-level variable of the system (tests
// begin with it; start-up relies on the same initial values).

void ResetProgramState();

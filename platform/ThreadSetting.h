#pragma once
// How many threads the quick roads may use: WIREFRAME_THREADS=N in the environment, a whole
// number from 1 to 64; anything else is ignored and the default holds: the cores this
// process may run on, at most 8. The count never changes a result, only how fast it comes.

#include "platform/Environment.h"  // the setting itself: ParseThreadSetting

// The cores the process may run on (its affinity mask), at least 1.
int AllowedCoreCount();

// The thread count from the environment and the cores, as described above.
int ThreadCountFromEnvironment();

#pragma once
// A file's pages mapped into memory are read from the file itself. When another program cuts
// the file shorter while they are mapped, a read past its new end raises SIGBUS, which would
// end the process. Inside a guarded range the signal instead puts fresh zero pages over the
// rest of the range and marks the range lost; the read that faulted then reads zeros. Its
// owner sees the mark and reads the file again. A SIGBUS outside every guarded range goes to
// the handler that was there before (by default it ends the process, as without the guard).

#include <cstddef>

// Guards [begin, begin + bytes), page aligned. Returns the guard's number, or -1 when every
// guard is in use (the caller then reads the file instead of mapping it).
int GuardMappedRange(char* begin, size_t bytes);

// Whether a read in the range met the end of a file cut shorter.
bool MappedRangeLost(int guard);

// Ends the guard, before the range is unmapped.
void UnguardMappedRange(int guard);

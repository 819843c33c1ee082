#pragma once
// A cap on the memory the process may take for its data: the heap, anonymous mappings and
// thread stacks (RLIMIT_DATA). Past it an allocation fails, and the failure is the usual
// std::bad_alloc, instead of the process taking the machine's memory. For a command that runs
// on files nobody chose (thumbnails of whatever lands in a downloads folder).

#include <cstddef>

// Caps the data memory of this process at bytes, for the rest of its life. Returns false and
// changes nothing in a build under AddressSanitizer, whose shadow memory already exceeds any
// such cap (every later mapping would fail), or when the system refuses the cap.
bool LimitDataMemory(size_t bytes);

// True while a cap on data memory is in force: reserved address space then counts as used,
// so page memory reserves no more than it is asked for (PageMemory.h).
bool DataMemoryIsLimited();

// The libFuzzer entry of one fuzz target; WIREFRAME_FUZZ_ENTRY names the entry point
// (FuzzEntries.h) this target drives.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WIREFRAME_FUZZ_ENTRY(data, size);
  return 0;
}

/*
 * Defines the shared path; its reset also asks for the buffer back.
 */
#include "shell/FileName.h"

std::string FileName;

void ResetFileName() {
  FileName.clear();
  FileName.shrink_to_fit();
}

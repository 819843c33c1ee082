/*
 * Defines the shared settings and sets them back to zero.
 */
#include "shell/Settings.h"

float ScaleFactor = 0;
float DilationRate = 0;
int32_t MaxScroll = 0;

void ResetSettings() {
  ScaleFactor = 0;
  DilationRate = 0;
  MaxScroll = 0;
}

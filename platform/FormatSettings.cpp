/*
 * One process-wide decimal symbol, initialized and reset to the same character.
 */
#include "platform/FormatSettings.h"

char DecimalSeparator = '.';

void ResetFormatSettings() {
  DecimalSeparator = '.';
}

/*
 * Decodes UTF-8 strictly, one sequence per call; the whole-text check advances by each returned
 * length until the terminating zero or the first failure.
 */
#include "shell/ArgumentBytes.h"

TUtf8Step Utf8StepAt(const unsigned char* bytes) {
  const unsigned char lead = bytes[0];
  int length = 0;
  char32_t codePoint = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    return {lead, 1};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    minimum = 0x10000;
  } else {
    return {};
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char next = bytes[k];  // stops at the terminating zero
    if ((next & 0xC0) != 0x80) return {};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // E0 80 80 decodes to 0, below the three-byte minimum 0x800, so this overlong form fails; ED A0
  // 80 gives the surrogate 0xD800 and F4 90 80 80 gives 0x110000, which fail too.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return {};
  }
  return {codePoint, length};
}

bool IsValidUtf8(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  while (*bytes != 0) {
    const TUtf8Step step = Utf8StepAt(bytes);
    if (step.Length == 0) return false;
    bytes += step.Length;
  }
  return true;
}

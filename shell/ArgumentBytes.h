#pragma once
// Command-line arguments are bytes. These read them as UTF-8, for the full program's
// decoding into the toolkit's strings (CommandLine.cpp) and for the front, which takes only
// arguments that are valid UTF-8.

// The code point that starts at bytes and its length in bytes; Length 0 when the bytes there
// are not valid UTF-8 (a stray continuation byte, an overlong form, a surrogate, a code point
// past U+10FFFF, a sequence cut short). bytes: zero-terminated, not at the terminating zero.
struct TUtf8Step {
  char32_t CodePoint = 0;
  int Length = 0;
};
TUtf8Step Utf8StepAt(const unsigned char* bytes);

// True when the whole zero-terminated text is valid UTF-8.
bool IsValidUtf8(const char* text);

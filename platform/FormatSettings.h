#pragma once
// The user's regional number format, read once at start-up by the shell and passed to
// every conversion of number text. The C library's locale never takes part in parsing.

// The decimal symbol; a full stop unless the shell found another in the user's locale.
extern char DecimalSeparator;

// Back to program start: a full stop.
void ResetFormatSettings();

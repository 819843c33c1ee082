#pragma once
// Where a load's fault lies in the file, for the command line's messages: after a load
// failed, the text is read again record by record on the general road (the reference of
// every road), and the first record whose reading raises the load's message is the one.
// Nothing of this runs while a load succeeds.

#include <cstdint>
#include <string_view>

struct TRecordPlace {
  // The line where the failing record begins, counted from 1; 0 when no record raises the
  // message (a fault of the file as a whole, or of fitting and drawing).
  int64_t Line = 0;
  // The record reads without a fault with full OBJ reading (comments, continued lines and
  // slash references): default reading failed on what full reading takes.
  bool FullReadingReadsIt = false;
};

// True for the messages a record's reading raises: a token that is no number, a number
// beyond the single range, a vertex record of fewer than three numbers.
bool IsRecordMessage(std::string_view message);

// The place of the first record of text that raises message when read with full OBJ reading
// (full) or the default one, lines as the reader takes them (every CR dropped, a code 26 at
// a line's start ends the text). Reads Numbers and DecimalSeparator as a load does.
TRecordPlace FindFailingRecord(std::string_view text, std::string_view message, bool full);

#pragma once
// The general road of the record reader, written as the rules read; it reads every record the
// quick road (QuickRecordRoad.h) declines and is the reference that road is tested against.
// One record into its numbers (Numbers, NumberCount of ObjReader.h): the keyword letters
// v V f F o O l L count as blanks wherever they stand; codes 0 to 32 separate tokens (0 by
// this reader's choice, so a stray NUL cannot glue two numbers together); a token beginning
// with a double quote runs to the next single double quote, two in a row standing for one,
// and one never closed takes the rest of the record up to its trailing separators. Every
// token is converted in order by TokenToSingle (NumberToken.h), with the full stop or with
// DecimalSeparator; the first that is not a number raises "'%s' is not a valid floating point
// value" (the token unquoted) or "Floating point overflow", after NumberCount and Numbers have been
// given the full number of tokens.

#include <cstdint>
#include <string>
#include <vector>

// A record in a file: it ends at the first line feed at or after begin, or at end. Returns
// the record's end (the line feed or end). With slashReferences (the loop records of full
// reading) a token a/b/c, a//c or a/b is read as its a, the text before its first slash; what
// follows is not read, and an a that is no number (an empty one too) raises the message with
// the whole token.
const char* GeneralReadFileRecord(const char* begin, const char* end, bool slashReferences);

// Where a reading on another thread than the loader's puts its numbers instead of Numbers and
// NumberCount, with its own quoting scratch: one each per thread of a load in parts.
struct TRecordNumbers {
  std::vector<float> numbers;
  int32_t count = 0;
  std::string quoted;
};
const char* GeneralReadFileRecord(const char* begin, const char* end, bool slashReferences,
                                  TRecordNumbers& into);

// A record that is all of [begin, end); a line feed in it separates like a tab.
void GeneralReadWholeRecord(const char* begin, const char* end);

// Drops the storage kept between records (Numbers itself is the caller's).
void ReleaseGeneralRoadScratch();

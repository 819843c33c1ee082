#pragma once
// Splitting one record of an OBJ file into its numbers (Numbers, NumberCount of
// ObjReader.h). The keyword letters v V f F o O l L count as blanks wherever they stand;
// codes 0 to 32 separate tokens (0 by this reader's choice, so a stray NUL cannot glue two
// numbers together); a token beginning with a double quote runs to the next single double
// quote, two in a row standing for one, and one never closed takes the rest of the record
// up to its trailing separators. Every token is converted in order, with the full stop or
// with DecimalSeparator (TokenToSingle); the first that is not a number raises "'%s' is not a valid
// floating point value" (the token unquoted) or "Floating point overflow", after NumberCount and
// Numbers have been given the full number of tokens.

#include <cstdint>

// A record in a file: it ends at the first line feed at or after begin, or at end; with
// lineFeedFollows the caller knows that a line feed comes before end. Returns the record's
// end (the line feed or end).
const char* SplitFileRecord(const char* begin, const char* end, bool lineFeedFollows);

// The quick reading of a record of at most kPlainNumbers plain numbers ([+|-] digits
// [symbol digits], separated as above) whose line feed is known to come before end, for a
// decimal symbol that QuickDecimalSymbol accepts: the numbers into numbers[0 .. count - 1],
// bit for bit as SplitFileRecord gives them, and nothing else is written (Numbers stays).
// Returns the line feed, or null for any other record (numbers and count then undefined),
// which SplitFileRecord reads.
constexpr int kPlainNumbers = 16;
const char* ReadPlainRecord(const char* begin, const char* end, char decimalSymbol, float* numbers,
                            int& count);
// The same for a face, face-outline or line record whose tokens are all references of up to
// eight digits alone, at most 2^24: their vertex numbers (reference n as n - 1, 0 as -1, as
// the loader reads the values ReadPlainRecord gives) into vertexNumbers[0 .. count - 1],
// for a decimal symbol that QuickDecimalSymbol accepts (no digit). Returns the line feed, or
// null for any other record.
const char* ReadPlainReferences(const char* begin, const char* end, int32_t* vertexNumbers,
                                int& count);
// The two readings above at once, for a record whose line feed is known to stand at
// p + length: the classes of all its bytes are found together in vector registers, and its
// tokens are read where those of the record read before stood when the classes are the same
// (only a guess that saves time). True with the same numbers (vertex numbers) and count as
// ReadPlainRecord (ReadPlainReferences) give; false for a record they do not vouch for, which
// those then read: one longer than kLongestPlainLine, within 72 bytes of end, with a keyword
// letter past its first byte, or with a token those do not read eight bytes at a time (more
// than eight bytes after its sign, or a symbol in the eighth). Nothing at or past end is read.
constexpr int kLongestPlainLine = 63;
bool ReadPlainLine(const char* p, int length, const char* end, char decimalSymbol, float* numbers,
                   int& count);
bool ReadPlainLineReferences(const char* p, int length, const char* end, int32_t* vertexNumbers,
                             int& count);
// False for decimal symbols the quick reading cannot take: a separator, or one that could be
// part of another element of the number grammar. The quick readings take one symbol a call;
// a record of a file is tried with the full stop, then with DecimalSeparator where that is
// another, and none is tried when DecimalSeparator is a symbol they cannot take.
bool QuickDecimalSymbol(char decimalSymbol);

// A record that is all of [begin, end); a line feed in it separates like a tab.
void SplitWholeRecord(const char* begin, const char* end);

// Drops the storage kept between records (Numbers itself is the caller's).
void ReleaseRecordScratch();

#pragma once
// The quick road of the record reader: a record of short plain tokens whose length is known
// is read at once, the classes of all its bytes found together in vector registers. It vouches
// only for what it reads bit for bit as the general road (GeneralRecordRoad.h) would; every
// other record it declines, and the general road reads it. Its layout guesses (the token
// positions of the record read before) are module state that only saves time: any guess
// gives the same results. Each thread keeps guesses of its own, so the threads of a load in
// parts read side by side. ResetQuickRoadGuesses puts the calling thread's back to program
// start.

#include <cstdint>

// At most this many tokens, in a record of at most kQuickLongestRecord bytes (a loop record
// kQuickLongestLoopRecord).
constexpr int kQuickNumbers = 16;
constexpr int kQuickLongestRecord = 63;
constexpr int kQuickLongestLoopRecord = 127;

// A vertex record of length bytes at p, its line feed at p + length: every token [+|-]
// digits [symbol digits] with a digit, at most 16 bytes after its sign (those of more than
// eight through the number conversion's midpoint check, NearestDoubleToSingle, declined near a
// midpoint), separated by codes 0 to 32 (the keyword letter counts as one when it is the
// first byte). True with the numbers in numbers[0 .. count - 1]; false for any other record,
// one longer than kQuickLongestRecord or one within 72 bytes of end (nothing at or past end is
// read). decimalSymbol must be one QuickDecimalSymbol accepts.
bool QuickReadVertexRecord(const char* p, int length, const char* end, char decimalSymbol,
                           float* numbers, int& count);

// The same for a face, face-outline or line record whose tokens are references of up to eight
// digits alone, at most 2^24: their vertex numbers (reference n as n - 1, 0 as -1) into
// vertexNumbers[0 .. count - 1]; up to kQuickLongestLoopRecord bytes, declined within 136
// bytes of end when longer than kQuickLongestRecord. With slashReferences (full reading) a token
// may go on after its digits with slashes and digits (a/b/c, a//c, a/b), and stands for its first
// number a.
bool QuickReadLoopRecord(const char* p, int length, const char* end, bool slashReferences,
                         int32_t* vertexNumbers, int& count);

// False for decimal symbols the quick road cannot take: a separator, or one that could be
// part of another element of the number grammar. The quick road takes one symbol a call; a
// vertex record of a file is tried with the full stop, then with DecimalSeparator where that
// is another, and none is tried when DecimalSeparator is a symbol it cannot take.
bool QuickDecimalSymbol(char decimalSymbol);

// Back to program start: no layout guessed (on the calling thread).
void ResetQuickRoadGuesses();

#pragma once
// The line rules of full OBJ reading (opt-in, FullObjReading of ObjReader.h), applied to a
// text before it is classified and read. After the line rules of the default reading (CRs
// dropped, a code 26 at the start of a line ends the text), in this order:
// - Comments: in each line as read, the first '#' outside a double-quoted token and
//   everything after it are dropped. Tokens are the reader's: split at codes 0 to 32, and a
//   token that begins with '"' runs to its closing quote ("" inside stays in it; one never
//   closed runs to the line's end). The keyword letters are not looked at here, so in
//   f"#" the '#' begins a comment.
// - Continued lines: a line whose remainder ends, after trailing codes 1 to 32, with '\' is
//   joined with the next line; the '\' and the line end become one blank. A '\' at the end of
//   the text is dropped.

#include <cstddef>

// True when the text holds a '#' or a '\': only then do the rules change anything.
bool HasFullObjLineMarks(const char* data, size_t size);

// Applies the rules to the text in place (it never grows) and returns its new size.
size_t ApplyFullObjLineRules(char* data, size_t size);

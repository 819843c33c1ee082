#pragma once
// Reading a whole file into memory, with the operating system's errors mapped to the
// run-time error codes of the system's messages (Messages.h):
//   empty path -> 123 ("I/O error 123", nothing is opened);
//   ENOENT with an existing folder -> 2; ENOENT of the folder, ENOTDIR, ENAMETOOLONG -> 3;
//   EMFILE, ENFILE -> 4; EACCES, EPERM, EISDIR (a folder given as the file) -> 5;
//   EIO during reading -> 100; any other errno e -> "I/O error e".
// The file is opened read-only and is closed on every path. A file that grows or shrinks
// while it is read yields the bytes that were read; nothing crashes.

#include <string>
#include <vector>

std::vector<char> ReadWholeFile(const std::string& path);

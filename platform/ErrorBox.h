#pragma once
// What the standard error box shows: the title from the program file's name and the
// message with the full stop rule. The box itself is the shell's; this is its text.

#include <string>
#include <string_view>

// The application title: the program file's name without folder and without anything
// from its first full stop, every letter after the first in lower case.
// "/usr/bin/Project1" -> "Project1"; "C:\\X\\MY.VIEWER.EXE" -> "My".
std::string ApplicationTitle(std::string_view programPath);

// The message as the box shows it: a full stop is added when the last character sorts
// after the full stop in character order (byte value above 46).
std::string ErrorBoxText(std::string_view message);

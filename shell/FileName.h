#pragma once
// The one path of the viewer (Unit2): written by the open and save dialogs when confirmed,
// read by the loader and the save. Empty at start.

#include <string>

extern std::string FileName;

void ResetFileName();

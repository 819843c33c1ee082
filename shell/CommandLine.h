#pragma once
// The command line. Modes: no argument or one MODEL.obj (the windows); --render OUT.bmp|.png|.svg
// [--scale S] [--width W] [--height H] MODEL.obj (a picture with no window and no display);
// --info MODEL.obj (model facts on standard output); --help; --version. --full-obj, with the
// windows, --render or --info, reads the model with full OBJ reading (FullObjReading).

#include <optional>
#include <string>

// Runs a command-line mode and returns its exit status, or returns nothing when the windows
// should open, with modelPath set to the model named on the command line (empty if none)
// and FullObjReading set when --full-obj is given.
// Needs no display and no Qt platform plugin; creates and destroys its own core
// application object when it handles a mode, so the caller may create the GUI one after.
std::optional<int> RunCommandLine(int argc, char** argv, std::string& modelPath);

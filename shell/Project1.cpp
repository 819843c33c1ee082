// Program entry: the front without the toolkit (CommandLineFront.h). It runs the command
// lines it is sure of and hands all others to the full program (Project1Full.cpp).

#include "shell/CommandLineFront.h"

#ifndef WIREFRAME_FULL_PROGRAM_FOLDER
#error \
    "WIREFRAME_FULL_PROGRAM_FOLDER (the installed full program's folder, from bin/) must be defined"
#endif

int main(int argc, char** argv) {
  return RunFront(argc, argv, WIREFRAME_FULL_PROGRAM_FOLDER);
}

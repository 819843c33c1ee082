// Entry of the full program: a command-line mode when one is asked for, otherwise the two
// windows. Started by the front (Project1.cpp) for every command line the front does not run.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Messages.h"
#include "shell/Application.h"
#include "shell/CommandLine.h"

int main(int argc, char** argv) {
  std::string modelPath;
  if (const std::optional<int> status = RunCommandLine(argc, argv, modelPath)) return *status;
  if (!DisplayReachable(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                        std::getenv("WAYLAND_DISPLAY"))) {
    std::fprintf(stderr, "%s\n",
                 NoDisplayMessage(argc > 0 ? argv[0] : "", kNoDisplayVariable).c_str());
    return 1;
  }
  return RunWindows(argc, argv, modelPath);
}

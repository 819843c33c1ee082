// The usage message for an option given with a command that does not take it, made from the
// option's row: the options only --render takes share one text; any other option names the
// commands that take it.

#include <gtest/gtest.h>

#include <string>

#include "shell/CommandLineOptions.h"

namespace {

struct TOutsideCase {
  const char* Name;
  TCommandLineOption Option;
  std::string Message;
};

std::string NoHelp() {
  return {};
}

TEST(CommandLineOptions, AnOptionOutsideItsCommandsNamesWhereItBelongs) {
  const TOutsideCase cases[] = {
      {"RenderSetting",
       {"width", "", "W", 0, kRenderCommand, NoHelp, nullptr},
       "--scale, --width and --height apply to --render only."},
      {"WindowsOnly",
       {"watch", "", "", 0, kWindowsCommand, NoHelp, nullptr},
       "--watch applies to the windows only."},
      {"SeveralCommands",
       {"turn", "", "AX,AY", 0, kWindowsCommand | kRenderCommand | kThumbnailCommand, NoHelp,
        nullptr},
       "--turn applies to --render, --thumbnail and the windows only."},
      {"TwoCommands",
       {"view", "", "V", 0, kRenderCommand | kInfoCommand, NoHelp, nullptr},
       "--view applies to --render and --info only."},
  };
  for (const TOutsideCase& c : cases) {
    EXPECT_EQ(OptionOutsideItsCommandsText(c.Option), c.Message) << c.Name;
  }
}

}  // namespace

#pragma once
// The command-line options, one row each in CommandLineOptions(): the front
// (CommandLineFront.h) and the full program (CommandLine.h) both take their grammar from it,
// so they cannot disagree on an option's name, on whether it takes a value, on which commands
// take it or on what it does to a request. Plain C++.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/HeadlessRender.h"

// The commands a command line can ask for, as bits.
enum TCommand : unsigned {
  kWindowsCommand = 1u << 0,  // no command option: the settings window, then the viewer
  kRenderCommand = 1u << 1,
  kInfoCommand = 1u << 2,
  kThumbnailCommand = 1u << 3,
  kHelpCommand = 1u << 4,
  kVersionCommand = 1u << 5,
};

struct TCommandLineOption {
  std::string_view Name;       // "render", written --render
  std::string_view ShortName;  // "h" for -h; empty for none
  std::string_view Argument;   // "OUT.bmp", the value's name; empty for an option without one
  unsigned Chooses;            // the command it asks for; 0 for a setting of other commands
  unsigned TakenBy;            // the commands it may be given with
  std::string (*Help)();       // its --help text
  // Its handler: applies the value ("" for an option without one) to the request of a
  // command that takes it; null for an option its command reads itself.
  void (*Apply)(const std::string& value, TRenderRequest& request);
};

// In --help's order.
std::span<const TCommandLineOption> CommandLineOptions();

// The row of the option with that long name; null for none.
const TCommandLineOption* FindCommandLineOption(std::string_view name);

// The options a command line set, with their values.
class TOptionValues {
 public:
  TOptionValues();
  // Sets the option of row (an element of CommandLineOptions()); the last value counts.
  void Set(const TCommandLineOption& row, std::string value);
  bool IsSet(const TCommandLineOption& row) const;
  bool IsSet(std::string_view name) const;
  // The value of the option with that name; empty when it is not set.
  const std::string& Value(std::string_view name) const;
  // The commands the set options ask for (several bits when they ask for more than one).
  unsigned Chosen() const;
  // The first set option that command does not take; null when there is none.
  const TCommandLineOption* FirstOutside(unsigned command) const;
  // Every set option's handler, in the table's order.
  void ApplyTo(TRenderRequest& request) const;

 private:
  std::vector<std::optional<std::string>> values_;
};

// The usage problem of a --turn value that TurnFromText does not take; nothing when the
// request has no turn or a good one. Both programs check it before any work.
std::optional<std::string> TurnUsageProblem(const TRenderRequest& request);

// The usage problem of option given with command, which does not take it. The settings that
// only --render takes share one text: "--scale, --width and --height apply to --render only."
std::string OptionOutsideItsCommandsText(const TCommandLineOption& option);

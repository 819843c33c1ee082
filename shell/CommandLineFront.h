#pragma once
// The program's front: a small executable without the toolkit that runs --render and --info
// itself for the command lines it is sure of, and hands every other command line to the full
// program (the windows, --help, --version, --thumbnail, every usage error), which reads it
// with the toolkit. Starting the toolkit's libraries costs more than reading a small model,
// so the front keeps that cost off scripted runs; the full program stays the reference of
// all behaviour, and the front gives exactly its output, files and exit status.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/HeadlessRender.h"

// A command line the front runs itself.
struct TSureCommand {
  bool Info = false;       // --info; otherwise --render
  TRenderRequest Request;  // ModelPath and FullObj for both, the rest for --render
};

// The command line as the full program would read it, when the front is sure of that:
// --info MODEL or --render OUT MODEL with at most one each of the options these commands take
// (CommandLineOptions.h: --scale S, --width W and --height H with --render, --full-obj with
// both), in any order, long names only; values as the next argument
// (not empty and not starting with '-') or after '=' (not empty); the model not empty and not
// starting with '-'; every argument valid UTF-8; a render target of a known picture type.
// Nothing for any other command line, a usage error included.
std::optional<TSureCommand> SureCommand(int argc, char** argv);

// Locale names whose decimal symbol the toolkit's locale surely gives as a full stop.
inline constexpr std::array<std::string_view, 8> kFullStopLocaleNames = {
    "C", "POSIX", "C.UTF-8", "C.utf8", "en", "en_US", "en_US.UTF-8", "en_US.utf8"};

// True when the locale environment surely gives a full stop as the decimal symbol: every
// LC_* variable, LANG and each ':'-separated name of LANGUAGE is unset, empty or one of
// kFullStopLocaleNames, and LOCPATH (other locale definitions) is unset or empty.
// environment: "NAME=VALUE" entries, null-terminated, as environ.
bool LocaleSurelyHasFullStop(const char* const* environment);

// File name of the full program.
inline constexpr std::string_view kFullProgramName = "project1-full";

// Where the full program may be, in order, for the front at frontPath: beside it (the build
// tree), then in the package's private folder relative to it (frontFolderToPrivate, as
// installed: bin/../lib/project1).
std::vector<std::string> FullProgramCandidates(const std::string& frontPath,
                                               std::string_view frontFolderToPrivate);

// Replaces this process by the full program with the same argv and environment. Returns
// only when it cannot: then a message on standard error has said why, and the status is
// 127 when no full program was found, 126 when one was found but did not start.
int HandOverToFullProgram(char** argv, std::string_view frontFolderToPrivate);

// The front's main: a sure command with a locale of a full stop runs here, all else goes to
// the full program.
int RunFront(int argc, char** argv, std::string_view frontFolderToPrivate);

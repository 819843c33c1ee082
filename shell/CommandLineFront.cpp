/*
 * Sorts command lines into those run here and those handed on. RunFront asks SureCommand first and
 * the locale check second; a doubt in either leads to HandOverToFullProgram, so a refusal costs a
 * slower start and never a wrong reading. The locale is set only after that decision, and argv is
 * only read until then, so the full program gets the arguments as they came. SureCommand must
 * therefore accept nothing that the full program might read in another way.
 */
#include "shell/CommandLineFront.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "shell/ArgumentBytes.h"
#include "shell/CommandLineOptions.h"
#include "shell/HeadlessCommand.h"
#include "shell/ProgramState.h"

// The C library's own array of environment entries. The locale check reads it, and execv passes
// the same array on to the full program.
extern char** environ;

namespace {

// The commands the front runs itself.
constexpr unsigned kSureCommands = kRenderCommand | kInfoCommand;

// An option value that the full program surely reads as the front does.
bool SureValue(const char* value) {
  // The UTF-8 test is needed here because the argument loop steps over a value taken this way. A
  // leading '-' refuses "--turn -45,30", while "--turn=-45,30" is accepted, since the attached
  // form only has to be non-empty.
  return value[0] != 0 && value[0] != '-' && IsValidUtf8(value);
}

// The comparison is exact and case-sensitive: "en_US.UTF-8" passes, "en_GB.UTF-8" does not and
// leads to a hand-over.
bool SureLocaleName(std::string_view name) {
  return name.empty() || std::find(kFullStopLocaleNames.begin(), kFullStopLocaleNames.end(),
                                   name) != kFullStopLocaleNames.end();
}

bool SureLanguageList(std::string_view list) {
  for (;;) {
    // "en_US:en" passes in two rounds; "en:de" fails at the second name. Without a colon, substr
    // takes the whole rest. Empty parts pass, so a trailing colon does no harm.
    const size_t colon = list.find(':');
    if (!SureLocaleName(list.substr(0, colon))) return false;
    if (colon == std::string_view::npos) return true;
    list.remove_prefix(colon + 1);
  }
}

// The argument count is not at hand here, so 1 or 0 stands for whether argv[0] exists.
void ReportHandOverFailure(char** argv, const std::string& problem) {
  const std::string program = ProgramName(argv[0] != nullptr ? 1 : 0, argv);
  PrintText(stderr, program + ": " + problem + "\n");
  std::fflush(stderr);
}

}  // namespace

// One pass collects the options and the model, then the command line is checked as a whole. Each
// doubt returns nothing at once; no problem is reported from here, because the full program words
// the usage errors.
std::optional<TSureCommand> SureCommand(int argc, char** argv) {
  TOptionValues values;
  std::optional<std::string> model;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!IsValidUtf8(argv[i])) return std::nullopt;
    if (!argument.starts_with("--")) {
      // Refuses short names such as -h, a lone "-", an empty argument and a second model. A bare
      // "--" goes on to the lookup below, where its empty name matches no row.
      if (argument.empty() || argument.starts_with('-') || model) return std::nullopt;
      model = std::string(argument);
      continue;
    }
    const size_t equals = argument.find('=');
    const bool attached = equals != std::string_view::npos;
    // For "--scale=2" the '=' is at 7, so the name is the 5 characters from position 2: "scale".
    const TCommandLineOption* row =
        FindCommandLineOption(argument.substr(2, attached ? equals - 2 : std::string_view::npos));
    // Unknown, of a command the front leaves to the full program, or repeated.
    if (row == nullptr || (row->TakenBy & kSureCommands) == 0 || values.IsSet(*row)) {
      return std::nullopt;
    }
    if (row->Argument.empty()) {
      if (attached) return std::nullopt;
      // The empty string still marks the option as set, so a repeated --full-obj is noticed.
      values.Set(*row, std::string());
    } else if (attached) {
      if (equals + 1 == argument.size()) return std::nullopt;
      values.Set(*row, std::string(argument.substr(equals + 1)));
    } else {
      if (i + 1 >= argc || !SureValue(argv[i + 1])) return std::nullopt;
      // The increment consumes the value, so that it is not read as the model in the next round.
      values.Set(*row, argv[++i]);
    }
  }
  const unsigned chosen = values.Chosen();
  // Both --render and --info together give two bits, which equals neither command; no command
  // option gives 0. Both cases are handed over.
  if ((chosen != kRenderCommand && chosen != kInfoCommand) || !model) return std::nullopt;
  if (values.FirstOutside(chosen) != nullptr) return std::nullopt;  // a usage error

  TSureCommand command;
  command.Info = chosen == kInfoCommand;
  TRenderRequest& request = command.Request;
  request.ModelPath = *model;
  // Must come before the checks below: they read the texts and the output path that the handlers
  // copy into the request.
  values.ApplyTo(request);
  if (!ResolveView(request)) return std::nullopt;  // a usage error
  if (TurnUsageProblem(request)) return std::nullopt;  // a usage error
  if (!command.Info) {
    const std::optional<TPictureType> type = RenderTargetType(request.OutputPath, *model);
    if (!type) return std::nullopt;  // a usage error
    request.Type = *type;
  }
  return command;
}

// Every entry is judged by itself, without working out which variable wins: LC_ALL=C with
// LANG=de_DE still gives false. An entry without '=' also counts as doubt; unrelated variables are
// passed over.
bool LocaleSurelyHasFullStop(const char* const* environment) {
  for (const char* const* entry = environment; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    if (name == "LOCPATH") {
      if (!value.empty()) return false;
    } else if (name.starts_with("LC_") || name == "LANG") {
      if (!SureLocaleName(value)) return false;
    } else if (name == "LANGUAGE") {
      if (!SureLanguageList(value)) return false;
    }
  }
  return true;
}

std::vector<std::string> FullProgramCandidates(const std::string& frontPath,
                                               std::string_view frontFolderToPrivate) {
  const size_t slash = frontPath.find_last_of('/');
  // "/usr/bin/x" gives the folder "/usr/bin"; a path without a slash gives the current folder;
  // "/x" gives an empty folder and so "/project1-full".
  const std::string folder = slash == std::string::npos ? "." : frontPath.substr(0, slash);
  const std::string name(kFullProgramName);
  return {folder + "/" + name, folder + "/" + std::string(frontFolderToPrivate) + "/" + name};
}

int HandOverToFullProgram(char** argv, std::string_view frontFolderToPrivate) {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  struct stat selfFile {};
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
  // counts as failure and the string is cut to length below.
  if (length <= 0 || static_cast<size_t>(length) >= self.size() ||
      stat("/proc/self/exe", &selfFile) != 0) {
    ReportHandOverFailure(argv, "cannot find the full program (" + std::string(kFullProgramName) +
                                    "): this program's own path is unknown");
    return 127;
  }
  self.resize(static_cast<size_t>(length));
  const std::vector<std::string> candidates = FullProgramCandidates(self, frontFolderToPrivate);
  for (const std::string& candidate : candidates) {
    struct stat file {};
    if (stat(candidate.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
    // This program under the full program's name would start itself again and again.
    if (file.st_dev == selfFile.st_dev && file.st_ino == selfFile.st_ino) continue;
    execv(candidate.c_str(), argv);
    // execv returns only on failure. Its error is saved at once, since building the message could
    // change errno.
    const int error = errno;
    ReportHandOverFailure(
        argv, "cannot start the full program " + candidate + ": " + std::strerror(error));
    // The first usable candidate ends the search: when it does not start, the second one is not
    // tried.
    return 126;
  }
  ReportHandOverFailure(argv, "cannot find the full program: neither " + candidates[0] + " nor " +
                                  candidates[1] + " exists");
  return 127;
}

int RunFront(int argc, char** argv, std::string_view frontFolderToPrivate) {
  const std::optional<TSureCommand> command = SureCommand(argc, argv);
  if (!command || !LocaleSurelyHasFullStop(environ)) {
    return HandOverToFullProgram(argv, frontFolderToPrivate);
  }
  // The full program's core application gives the C library the user's locale.
  std::setlocale(LC_ALL, "");
  constexpr char kDecimalSymbol = '.';  // what the toolkit gives for these locales
  const TRenderRequest& request = command->Request;
  const std::string program = ProgramName(argc, argv);
  const int status = command->Info
                         ? RunInfo(program, request.ModelPath, request.FullObj, kDecimalSymbol)
                         : RunRender(program, request, kDecimalSymbol);
  ResetProgramState();
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

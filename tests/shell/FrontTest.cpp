// The front (Project1, without Qt) against the full program (project1-full), both run as
// child processes: for every command line, inside the front's sure subset or not, the same
// standard output, standard error, exit status and files. A copy of the front with no full
// program beside it shows which command lines the front runs itself: those give the full
// program's results all the same, every other one a message that the full program is missing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "shell/ChildProcess.h"
#include "shell/CommandLineFront.h"

namespace {

struct TFrontCase {
  const char* Name;
  // "{d}" stands for the test folder, "{m}" for the committed models.
  std::vector<std::string> Arguments;
  bool FrontRunsIt;         // false: the front hands it to the full program
  int Status;               // the full program's
  std::string Output = "";  // a file of the test folder that the command writes
  std::map<std::string, std::string> Environment = {};
  std::vector<std::string> Unset = {};  // variables of ChildEnvironment taken away
};

void PrintTo(const TFrontCase& c, std::ostream* os) {
  *os << c.Name;
}

// What one run gave: its streams and status, and the output file's bytes and mode.
struct TResult {
  TRun Run;
  std::optional<std::string> Output;
  unsigned Mode = 0;
};

std::string Expand(std::string text, const fs::path& folder) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{d}", folder.string()},
        std::pair<std::string, std::string>{"{m}", WIREFRAME_MODELS_DIR}}) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), value);
      at += value.size();
    }
  }
  return text;
}

class FrontMatchesFullProgram : public ::testing::TestWithParam<TFrontCase> {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder();
    WriteFile(folder_ / "bad-record.obj", "v 0 0 0\nv 1 1 1\nv 1 2 x\nf 1 2 3\n");
    WriteFile(folder_ / "commas.obj", "v -0,1 0,2 1e-3\nv 0,3 -2,5 1e-2\nl 1 2\n");
    fs::copy_file(fs::path(WIREFRAME_MODELS_DIR) / "cube.obj", folder_ /
                                                                   "k\xC3\xBC"
                                                                   "bel.obj");
    // The lone front: bin/Project1 with neither bin/project1-full nor lib/project1/ beside it.
    fs::create_directories(folder_ / "bin");
    fs::copy_file(WIREFRAME_PROJECT1, folder_ / "bin" / "Project1");
  }
  void TearDown() override { fs::remove_all(folder_); }

  TResult Run(const std::string& program) const {
    const TFrontCase& c = GetParam();
    std::vector<std::string> arguments;
    for (const std::string& argument : c.Arguments) arguments.push_back(Expand(argument, folder_));
    std::map<std::string, std::string> environment;
    for (const auto& [name, value] : c.Environment) environment[name] = Expand(value, folder_);
    // argv[0] is the front's path for all three, as the front hands it over.
    TResult result;
    result.Run =
        RunProgram({program, WIREFRAME_PROJECT1, c.Unset}, arguments, folder_, environment);
    if (!c.Output.empty() && fs::exists(folder_ / c.Output)) {
      result.Output = ReadFile(folder_ / c.Output);
      struct stat file {};
      if (stat((folder_ / c.Output).c_str(), &file) == 0) result.Mode = file.st_mode;
      fs::remove(folder_ / c.Output);
    }
    return result;
  }

  fs::path folder_;
};

void ExpectSame(const TResult& actual, const TResult& expected, const char* which) {
  EXPECT_EQ(actual.Run.Status, expected.Run.Status) << which;
  EXPECT_EQ(actual.Run.Out, expected.Run.Out) << which;
  EXPECT_EQ(actual.Run.Err, expected.Run.Err) << which;
  EXPECT_EQ(actual.Output, expected.Output) << which;
  EXPECT_EQ(actual.Mode, expected.Mode) << which;
}

TEST_P(FrontMatchesFullProgram, SameOutput) {
  const TFrontCase& c = GetParam();
  const TResult full = Run(WIREFRAME_FULL_PROGRAM);
  ASSERT_EQ(full.Run.Status, c.Status) << full.Run.Err;
  if (!c.Output.empty()) {
    EXPECT_EQ(full.Output.has_value(), c.Status == 0) << "the case writes " << c.Output;
  }

  ExpectSame(Run(WIREFRAME_PROJECT1), full, "front");

  const TResult lone = Run((folder_ / "bin" / "Project1").string());
  if (c.FrontRunsIt) {
    ExpectSame(lone, full, "front without a full program");
  } else {
    EXPECT_EQ(lone.Run.Status, 127);
    EXPECT_EQ(lone.Run.Err, "Project1: cannot find the full program: neither " +
                                (folder_ / "bin" / "project1-full").string() + " nor " +
                                (folder_ / "bin" / "../lib/project1/project1-full").string() +
                                " exists\n");
    EXPECT_EQ(lone.Run.Out, "");
    EXPECT_EQ(lone.Output, std::nullopt);
  }
}

const std::map<std::string, std::string> kCommaLocale = {{"LC_ALL", "de_DE.UTF-8"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontMatchesFullProgram,
    ::testing::Values(
        // -- the front runs these itself ---------------------------------------------------
        TFrontCase{"Info", {"--info", "{m}/cube.obj"}, true, 0},
        TFrontCase{
            "InfoWithNoLocaleVariable", {"--info", "{m}/bunny.obj"}, true, 0, "", {}, {"LC_ALL"}},
        TFrontCase{"InfoInEnglish",
                   {"--info", "{m}/teapot.obj"},
                   true,
                   0,
                   "",
                   {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "en_US"}, {"LANGUAGE", "en_US:en"}}},
        TFrontCase{"InfoUnderLangOnly",
                   {"--info", "{m}/cube.obj"},
                   true,
                   0,
                   "",
                   {{"LANG", "C.UTF-8"}},
                   {"LC_ALL"}},
        TFrontCase{"InfoFullObj", {"--full-obj", "--info", "{m}/spider.obj"}, true, 0},
        TFrontCase{"InfoStrictOfAFullFile", {"--info", "{m}/spider.obj"}, true, 1},
        TFrontCase{"InfoBadRecord", {"--info", "{d}/bad-record.obj"}, true, 1},
        TFrontCase{"InfoMissingFile", {"--info", "{d}/absent.obj"}, true, 1},
        TFrontCase{"InfoOfAFolder", {"--info", "{d}"}, true, 1},
        TFrontCase{"InfoNonAsciiName",
                   {"--info",
                    "{d}/k\xC3\xBC"
                    "bel.obj"},
                   true,
                   0},
        TFrontCase{
            "RenderBmp",
            {"--render", "{d}/out.bmp", "--width", "300", "--height", "200", "{m}/teapot.obj"},
            true,
            0,
            "out.bmp"},
        TFrontCase{"RenderPngAttachedValues",
                   {"--render={d}/out.png", "--scale=0.5", "--width=-", "{m}/cube.obj"},
                   true,
                   1,
                   "out.png"},
        TFrontCase{"RenderPngScaled",
                   {"--render={d}/out.png", "--scale=0.5", "{m}/cube.obj"},
                   true,
                   0,
                   "out.png"},
        TFrontCase{"RenderSvg", {"--render", "{d}/out.svg", "{m}/bunny.obj"}, true, 0, "out.svg"},
        TFrontCase{
            "RenderToStandardOutput", {"--render=-", "--height=300", "{m}/cube.obj"}, true, 0},
        TFrontCase{"RenderOptionsInAnyOrder",
                   {"{m}/spider.obj", "--scale", "2", "--full-obj", "--render", "{d}/out.bmp"},
                   true,
                   0,
                   "out.bmp"},
        TFrontCase{"RenderHiddenLines",
                   {"--render", "{d}/out.png", "--view", "hidden-lines", "{m}/bunny.obj"},
                   true,
                   0,
                   "out.png"},
        TFrontCase{"RenderShadedSvg",
                   {"--render={d}/out.svg", "--view=shaded-edges", "{m}/cube.obj"},
                   true,
                   0,
                   "out.svg"},
        TFrontCase{"RenderBadScale",
                   {"--render", "{d}/out.bmp", "--scale", "abc", "{m}/cube.obj"},
                   true,
                   1,
                   "out.bmp"},
        TFrontCase{"RenderEmptyPaintBox",
                   {"--render", "{d}/out.bmp", "--width", "14", "{m}/cube.obj"},
                   true,
                   1,
                   "out.bmp"},
        TFrontCase{"RenderOntoTheModel", {"--render", "{d}/commas.obj", "{d}/commas.obj"}, true, 1},
        TFrontCase{"RenderBadRecord",
                   {"--render", "{d}/out.png", "{d}/bad-record.obj"},
                   true,
                   1,
                   "out.png"},
        // -- the front hands these to the full program --------------------------------------
        TFrontCase{"CommaLocaleScale",
                   {"--render", "{d}/out.bmp", "--scale", "0,5", "{m}/cube.obj"},
                   false,
                   0,
                   "out.bmp",
                   kCommaLocale},
        TFrontCase{"CommaLocaleInfo", {"--info", "{d}/commas.obj"}, false, 0, "", kCommaLocale},
        TFrontCase{"CommaNumericCategory",
                   {"--info", "{d}/commas.obj"},
                   false,
                   0,
                   "",
                   {{"LC_NUMERIC", "de_DE.UTF-8"}},
                   {"LC_ALL"}},
        TFrontCase{
            "OtherLanguage", {"--info", "{m}/cube.obj"}, false, 0, "", {{"LANGUAGE", "de_DE:en"}}},
        TFrontCase{
            "OtherLocaleFolder", {"--info", "{m}/cube.obj"}, false, 0, "", {{"LOCPATH", "{d}"}}},
        TFrontCase{"RenderTurned",
                   {"--render={d}/out.png", "--turn=-30,24.5", "{m}/teapot.obj"},
                   true,
                   0,
                   "out.png"},
        TFrontCase{"RenderTurnValueAfter",
                   {"--render", "{d}/out.bmp", "--turn", "-30,24", "{m}/cube.obj"},
                   false,
                   0,
                   "out.bmp"},
        TFrontCase{
            "RenderBadTurn", {"--render", "{d}/out.bmp", "--turn=3", "{m}/cube.obj"}, false, 2},
        TFrontCase{"InfoTurned", {"--info", "--turn=1,2", "{m}/cube.obj"}, false, 2},
        TFrontCase{"WatchWindowsWithNoDisplay", {"--watch", "{m}/cube.obj"}, false, 1},
        TFrontCase{"Help", {"--help"}, false, 0}, TFrontCase{"Version", {"--version"}, false, 0},
        TFrontCase{
            "Thumbnail", {"--thumbnail", "64", "{m}/cube.obj", "{d}/t.png"}, false, 0, "t.png"},
        TFrontCase{"WindowsWithNoDisplay", {"{m}/cube.obj"}, false, 1},
        TFrontCase{"FullObjWindowsWithNoDisplay", {"--full-obj", "{m}/cube.obj"}, false, 1},
        TFrontCase{"DesktopWithNoDisplay", {"--desktop", "{m}/cube.obj"}, false, 1},
        TFrontCase{"InfoWithoutModel", {"--info"}, false, 2},
        TFrontCase{"RenderUnknownView",
                   {"--render", "{d}/out.bmp", "--view", "x", "{m}/cube.obj"},
                   false,
                   2},
        TFrontCase{"RenderWithoutValue", {"{m}/cube.obj", "--render"}, false, 2},
        TFrontCase{"TwoModels", {"--info", "{m}/cube.obj", "{m}/teapot.obj"}, false, 2},
        TFrontCase{"RenderAndInfo",
                   {"--info", "--render", "{d}/out.bmp", "{m}/cube.obj"},
                   false,
                   2,
                   "out.bmp"},
        TFrontCase{"SizeWithoutRender", {"--info", "--width", "300", "{m}/cube.obj"}, false, 2},
        TFrontCase{
            "UnknownPictureType", {"--render", "{d}/out.jpg", "{m}/cube.obj"}, false, 2, "out.jpg"},
        TFrontCase{"UnknownOption", {"--info", "--fast", "{m}/cube.obj"}, false, 2},
        TFrontCase{"ValueAfterAFlag", {"--info=yes", "{m}/cube.obj"}, false, 2},
        TFrontCase{"RepeatedSetting",
                   {"--render", "{d}/out.bmp", "--width", "300", "--width", "400", "{m}/cube.obj"},
                   false,
                   0,
                   "out.bmp"},
        TFrontCase{"RepeatedFlag", {"--info", "--info", "{m}/cube.obj"}, false, 0},
        TFrontCase{"ValueStartingWithADash",
                   {"--render", "{d}/out.bmp", "--height", "-5", "{m}/cube.obj"},
                   false,
                   1,
                   "out.bmp"},
        TFrontCase{"EmptyAttachedValue",
                   {"--render={d}/out.bmp", "--scale=", "{m}/cube.obj"},
                   false,
                   1,
                   "out.bmp"},
        TFrontCase{"EmptyModelName", {"--info", ""}, false, 1},
        TFrontCase{"DoubleDash", {"--info", "--", "{m}/cube.obj"}, false, 0},
        TFrontCase{"SingleDashOption", {"-info", "{m}/cube.obj"}, false, 0},
        TFrontCase{"ToolkitOption", {"--info", "-style", "fusion", "{m}/cube.obj"}, false, 0},
        TFrontCase{"NotUtf8Name", {"--info", "{d}/\xFF.obj"}, false, 1}),
    [](const auto& row) { return std::string(row.param.Name); });

// -- a full program that cannot take over ------------------------------------------------

// A copy of the front under the full program's name finds itself next and stops instead of
// starting itself again; a full program that cannot be started is named with the reason.
TEST(FrontHandOver, FailsWithAMessageAndNeverLoops) {
  const fs::path folder = MakeTestFolder();
  const fs::path bin = folder / "bin";
  const std::string front = (bin / "Project1").string();
  const std::string full = (bin / "project1-full").string();
  fs::create_directories(bin);
  fs::copy_file(WIREFRAME_PROJECT1, front);

  fs::copy_file(WIREFRAME_PROJECT1, full);
  TRun run = RunProgram({front, front}, {"--help"}, folder);
  EXPECT_EQ(run.Status, 127);
  EXPECT_EQ(run.Err, "Project1: cannot find the full program: neither " + full + " nor " +
                         (bin / "../lib/project1/project1-full").string() + " exists\n");
  EXPECT_EQ(run.Out, "");

  fs::permissions(full, fs::perms::owner_read | fs::perms::owner_write);
  run = RunProgram({front, front}, {"--help"}, folder);
  EXPECT_EQ(run.Status, 126);
  EXPECT_EQ(run.Err, "Project1: cannot start the full program " + full + ": Permission denied\n");
  EXPECT_EQ(run.Out, "");
  fs::remove_all(folder);
}

// -- the front's libraries ---------------------------------------------------------------

// The shared libraries an executable names (DT_NEEDED), as readelf lists them.
std::set<std::string> NeededLibraries(const std::string& path) {
  std::set<std::string> names;
  std::FILE* pipe = popen(("readelf --dynamic --wide '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return names;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  for (std::sregex_iterator it(text.begin(), text.end(), needed), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

TEST(FrontLibraries, FrontLinksNoQtAndTheFullProgramDoes) {
  const std::set<std::string> front = NeededLibraries(WIREFRAME_PROJECT1);
  EXPECT_THAT(front, ::testing::Contains(::testing::StartsWith("libc.so")));
  EXPECT_THAT(front, ::testing::Each(::testing::Not(::testing::HasSubstr("Qt"))));
  // The same reading finds Qt where it is linked.
  EXPECT_THAT(NeededLibraries(WIREFRAME_FULL_PROGRAM),
              ::testing::Contains(::testing::StartsWith("libQt6Widgets.so")));
}

// -- the locales the front takes ---------------------------------------------------------

// The decimal symbol the full program's command line reads under an environment, printed by
// a probe that reads it as the full program does (in a core application of its own).
std::string ProbeDecimalSymbol(const std::map<std::string, std::string>& environment,
                               const std::vector<std::string>& unset, const fs::path& folder) {
  const TRun run =
      RunProgram({WIREFRAME_DECIMAL_SYMBOL_PROBE, WIREFRAME_DECIMAL_SYMBOL_PROBE, unset}, {},
                 folder, environment);
  return run.Status == 0 ? run.Out : "status " + std::to_string(run.Status) + ": " + run.Err;
}

bool FrontTakesLocale(const std::map<std::string, std::string>& environment,
                      const std::vector<std::string>& unset) {
  const std::vector<std::string> entries = ChildEnvironment(environment, unset);
  std::vector<const char*> pointers;
  for (const std::string& entry : entries) pointers.push_back(entry.c_str());
  pointers.push_back(nullptr);
  return LocaleSurelyHasFullStop(pointers.data());
}

// {name}, unless it is variable.
std::vector<std::string> OtherThan(const std::string& variable, const std::string& name) {
  return variable == name ? std::vector<std::string>{} : std::vector<std::string>{name};
}

// The variables through which a locale name reaches the toolkit or the C library.
const char* const kLocaleVariables[] = {"LC_ALL",   "LC_NUMERIC", "LANG",
                                        "LANGUAGE", "LC_CTYPE",   "LC_MESSAGES"};

// The front's list can never drift from the toolkit: each name it takes, under each variable
// (the others unset), gives the full program a full stop.
TEST(FrontLocale, EveryLocaleTheFrontTakesGivesTheToolkitAFullStop) {
  const fs::path folder = MakeTestFolder();
  std::vector<std::pair<std::string, std::string>> settings = {{"LANGUAGE", "en_US:en:C"}};
  for (const char* variable : kLocaleVariables) {
    for (const std::string_view name : kFullStopLocaleNames) {
      settings.emplace_back(variable, std::string(name));
    }
  }
  for (const auto& [variable, name] : settings) {
    const std::map<std::string, std::string> environment = {{variable, name}};
    const std::vector<std::string> unset = OtherThan(variable, "LC_ALL");
    ASSERT_TRUE(FrontTakesLocale(environment, unset)) << variable << "=" << name;
    EXPECT_EQ(ProbeDecimalSymbol(environment, unset, folder), ".\n") << variable << "=" << name;
  }
  fs::remove_all(folder);
}

// A comma locale under any variable the toolkit reads for numbers is the full program's; the
// probe's comma shows that it reads the environment it is given.
TEST(FrontLocale, CommaLocalesGoToTheFullProgram) {
  const fs::path folder = MakeTestFolder();
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const std::map<std::string, std::string> environment = {{variable, "de_DE.UTF-8"}};
    const std::vector<std::string> unset = OtherThan(variable, "LC_ALL");
    EXPECT_FALSE(FrontTakesLocale(environment, unset)) << variable;
    EXPECT_EQ(ProbeDecimalSymbol(environment, unset, folder), ",\n") << variable;
  }
  fs::remove_all(folder);
}

}  // namespace

#pragma once
// Running the built program as a child process for the command-line tests: no display of any
// kind, a Qt platform plugin that does not exist (a GUI application object would abort), and
// a locale whose decimal symbol is a full stop unless a test asks for another.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

struct TRun {
  int Status = -1;  // exit status, or -1 when the program did not exit normally
  std::string Out;
  std::string Err;
};

// An empty folder of the current test's own (the test removes it).
inline fs::path MakeTestFolder() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "-" + test->name();
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  const fs::path folder =
      fs::path(::testing::TempDir()) / ("cli-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The environment of every run; extra entries are added or replace inherited ones, and the
// variables named in unset are taken away.
inline std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra,
                                                 const std::vector<std::string>& unset = {}) {
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const size_t equals = entry.find('=');
    if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE", "LC_NUMERIC"}) {
    variables.erase(name);
  }
  variables["QT_QPA_PLATFORM"] = "nonexistent";
  variables["LC_ALL"] = "C";
  for (const auto& [name, value] : extra) variables[name] = value;
  for (const std::string& name : unset) variables.erase(name);
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

// How a run is started: which executable, with which argv[0], and which variables of
// ChildEnvironment it goes without.
struct TStart {
  std::string Program = WIREFRAME_PROJECT1;
  std::string Name = WIREFRAME_PROJECT1;  // argv[0]
  std::vector<std::string> Unset = {};
};

inline TRun RunProgram(const TStart& start, const std::vector<std::string>& arguments,
                       const fs::path& folder,
                       const std::map<std::string, std::string>& environment = {}) {
  const fs::path outPath = folder / "stdout.txt";
  const fs::path errPath = folder / "stderr.txt";
  std::vector<std::string> argvStrings = {start.Name};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = ChildEnvironment(environment, start.Unset);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  TRun run;
  const int spawned =
      posix_spawn(&pid, start.Program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << start.Program;
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  run.Out = ReadFile(outPath);
  run.Err = ReadFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return run;
}

inline TRun RunProject1(const std::vector<std::string>& arguments, const fs::path& folder,
                        const std::map<std::string, std::string>& environment = {}) {
  return RunProgram(TStart{}, arguments, folder, environment);
}

// Saving a picture file: what each kind of existing file keeps, what failures leave behind,
// and the signals of a save. Faults that end or limit a process (signals, a file size limit,
// another user's rights) are tried in a child process, so this process keeps its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/PictureFile.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TPictureEncoder Writes(std::string bytes) {
  return [bytes](TByteSink& sink) { sink.Write(bytes.data(), bytes.size()); };
}

// The save's message, or "" when it went through.
std::string ErrorOf(const std::string& path, const TPictureEncoder& encode) {
  try {
    SavePictureFile(path, encode);
  } catch (const EError& error) {
    return error.Message();
  }
  return "";
}

struct TChildEnd {
  int ExitStatus = -1;  // -1 when a signal ended the child
  int Signal = 0;
  std::string Message;  // of the save in the child
};

// Runs prepare and then the save in a child process.
TChildEnd SaveInChild(const std::function<void()>& prepare, const std::string& path,
                      const TPictureEncoder& encode) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    prepare();
    const std::string message = ErrorOf(path, encode);
    const bool sent =
        ::write(channel[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(channel[1]);
  TChildEnd end;
  char buffer[256];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    end.Message.append(buffer, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) end.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.Signal = WTERMSIG(status);
  return end;
}

bool SignalIsDefault(int signal) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action.sa_handler == SIG_DFL;
}

class PictureFile : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = NewTestFolder(); }
  void TearDown() override {
    fs::permissions(folder_, fs::perms::owner_all);
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      if (entry.symlink_status().type() == fs::file_type::directory) {
        fs::permissions(entry.path(), fs::perms::owner_all);
      }
    }
    fs::remove_all(folder_);
  }
  // Names in the folder, so a test sees any temporary file left behind.
  std::vector<std::string> Entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Entries() const { return Entries(folder_); }
  fs::path folder_;
};

TEST_F(PictureFile, WritesAndReplacesWithoutLeavingTemporaries) {
  const fs::path target = folder_ / "picture.bmp";
  SavePictureFile(target, Writes("new"));
  EXPECT_EQ(ReadFile(target), "new");
  WriteFile(target, "an older and longer picture");
  SavePictureFile(target, Writes("9"));
  EXPECT_EQ(ReadFile(target), "9");
  EXPECT_EQ(Entries(), std::vector<std::string>{"picture.bmp"});

  // A new file gets the usual permissions, not the temporary's private ones.
  const mode_t mask = ::umask(022);
  SavePictureFile(folder_ / "fresh.bmp", Writes("1"));
  ::umask(mask);
  EXPECT_EQ(fs::status(folder_ / "fresh.bmp").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  // "-" names a file like any other; only the command line reads it as standard output.
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  SavePictureFile("-", Writes("dash"));
  fs::current_path(before);
  EXPECT_EQ(ReadFile(folder_ / "-"), "dash");

  // Nothing of the save's signal handling stays behind.
  for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_TRUE(SignalIsDefault(signal)) << signal;
  }
}

// A rename gives the replaced file's mode and owner to the new one; a file with two links
// is written in place, so both names show the new picture and stay one file.
TEST_F(PictureFile, AReplacedFileKeepsModeOwnerAndLinks) {
  const fs::path single = folder_ / "single.bmp";
  WriteFile(single, "old");
  fs::permissions(single, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(single.c_str(), 1234, 5678), 0);
  }
  SavePictureFile(single, Writes("new"));
  struct stat after {};
  ASSERT_EQ(::stat(single.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 5678u);
  }
  EXPECT_EQ(ReadFile(single), "new");

  const fs::path linked = folder_ / "linked.bmp";
  const fs::path other = folder_ / "other-name.bmp";
  WriteFile(linked, "an old and longer picture");
  fs::create_hard_link(linked, other);
  struct stat before {};
  ASSERT_EQ(::stat(linked.c_str(), &before), 0);
  for (const TPictureBytes bytes : {TPictureBytes::Computed, TPictureBytes::FromMemory}) {
    const std::string picture = bytes == TPictureBytes::Computed ? "gathered" : "streamed";
    SavePictureFile(linked, Writes(picture), bytes);
    ASSERT_EQ(::stat(linked.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << picture;
    EXPECT_EQ(after.st_nlink, 2u) << picture;
    EXPECT_EQ(ReadFile(other), picture);
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"linked.bmp", "other-name.bmp", "single.bmp"}));
}

TEST_F(PictureFile, UncreatableFilesAreReportedWithTheirPath) {
  WriteFile(folder_ / "plain", "x");
  fs::create_directory(folder_ / "sub");
  fs::create_symlink("loop-b", folder_ / "loop-a");
  fs::create_symlink("loop-a", folder_ / "loop-b");
  const std::string cases[] = {
      (folder_ / "missing" / "a.bmp").string(),  // no such folder
      (folder_ / "plain" / "a.bmp").string(),    // a file where a folder should be
      (folder_ / "sub").string(),                // a folder where the file should be
      (folder_ / "loop-a").string(),             // links that lead to each other
      "",
  };
  for (const std::string& path : cases) {
    EXPECT_EQ(ErrorOf(path, Writes("1")), CannotCreateFileMessage(path)) << path;
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"loop-a", "loop-b", "plain", "sub"}));
  EXPECT_TRUE(fs::is_empty(folder_ / "sub"));
}

// Rights that only an ordinary user lacks: the child gives up root's (as nobody) when the
// tests run as root.
TEST_F(PictureFile, RightsDecideBetweenRefusalAndWritingInPlace) {
  struct TCase {
    const char* Name;
    bool FolderTakesNewFiles;
    bool FileWritable;
    bool FileExists;
    bool Refused;  // "Cannot create file <path>"; else the save goes through
  };
  const TCase cases[] = {
      {"ReadOnlyFileIsNotReplaced", true, false, true, true},
      {"WritableFileInAClosedFolderIsWrittenInPlace", false, true, true, false},
      {"NewFileInAClosedFolderIsRefused", false, true, false, true},
  };
  const bool root = ::geteuid() == 0;
  for (const TCase& c : cases) {
    const fs::path folder = folder_ / c.Name;
    const fs::path target = folder / "picture.bmp";
    fs::create_directory(folder);
    if (c.FileExists) WriteFile(target, "old picture");
    if (root) {
      ASSERT_EQ(::chown(folder_.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
      if (c.FileExists) {
        ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
      }
    }
    if (c.FileExists && !c.FileWritable) fs::permissions(target, fs::perms::owner_read);
    if (!c.FolderTakesNewFiles) {
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const TChildEnd end = SaveInChild(
        [root] {
          if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(4);
        },
        target, Writes("new"));
    EXPECT_EQ(end.ExitStatus, 0) << c.Name;
    EXPECT_EQ(end.Message, c.Refused ? CannotCreateFileMessage(target.string()) : "") << c.Name;
    const std::string content = !c.Refused ? "new" : c.FileExists ? "old picture" : "";
    EXPECT_EQ(ReadFile(target), content) << c.Name;
    EXPECT_EQ(Entries(folder), c.FileExists || !c.Refused ? std::vector<std::string>{"picture.bmp"}
                                                          : std::vector<std::string>{})
        << c.Name;
  }
}

// Every failure of a save that would rename: the old picture stays whole and no temporary
// file is left; a hard-linked file, written in place, is encoded before it is opened.
TEST_F(PictureFile, FailuresKeepTheOldPictureAndLeaveNoTemporary) {
  const fs::path single = folder_ / "single.bmp";
  const fs::path linked = folder_ / "linked.bmp";
  WriteFile(single, "old picture");
  WriteFile(linked, "old picture");
  fs::create_hard_link(linked, folder_ / "other-name.bmp");
  const TPictureEncoder failsHalfWay = [](TByteSink& sink) {
    sink.Write("half", 4);
    throw std::runtime_error("the encoder failed");
  };
  for (const fs::path& target : {single, linked}) {
    EXPECT_THROW(SavePictureFile(target, failsHalfWay), std::runtime_error) << target;
    EXPECT_EQ(ReadFile(target), "old picture") << target;
  }

  // A file size limit (standing in for a full disk) is a write error, not SIGXFSZ.
  const TChildEnd end = SaveInChild(
      [] {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      },
      single, Writes(std::string(100000, 'x')));
  EXPECT_EQ(end.Signal, 0);
  EXPECT_EQ(end.Message, kStreamWriteError);
  EXPECT_EQ(ReadFile(single), "old picture");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"linked.bmp", "other-name.bmp", "single.bmp"}));
}

// A signal that ends the process while the temporary file is being written removes it; the
// process still ends by that signal.
TEST_F(PictureFile, TerminationSignalsRemoveTheTemporaryFile) {
  const fs::path target = folder_ / "picture.bmp";
  WriteFile(target, "old picture");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const TChildEnd end = SaveInChild([] {}, target,
                                      [signal](TByteSink& sink) {
                                        const std::string row(1 << 20, 'x');
                                        sink.Write(row.data(), row.size());
                                        ::raise(signal);
                                        sink.Write(row.data(), row.size());
                                      });
    EXPECT_EQ(end.Signal, signal);
    EXPECT_EQ(ReadFile(target), "old picture") << signal;
    EXPECT_EQ(Entries(), std::vector<std::string>{"picture.bmp"}) << signal;
  }
}

// A FIFO's reader that goes away part-way: a write error, and this process lives on.
TEST_F(PictureFile, AReaderThatGoesAwayIsAWriteError) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string message = ErrorOf(fifo, [reader](TByteSink& sink) {
    sink.Write("first", 5);
    ::close(reader);
    sink.Write("second", 6);
  });
  EXPECT_EQ(message, kStreamWriteError);
  EXPECT_TRUE(SignalIsDefault(SIGPIPE));
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

}  // namespace

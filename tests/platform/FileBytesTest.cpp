#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Errors.h"
#include "platform/FileBytes.h"
#include "platform/ThreadPool.h"

namespace {

std::string TempPath(const std::string& name) {
  // Of this process: every test also runs in a second process at the same time.
  return ::testing::TempDir() + "file_bytes_" + std::to_string(::getpid()) + "_" + name;
}

std::string WriteTempFile(const std::string& name, const std::string& content) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count;
}

// The error of reading path, as code and message; code -1 when it was read.
std::pair<int, std::string> ReadError(const std::string& path) {
  try {
    ReadWholeFile(path);
    return {-1, ""};
  } catch (const EInOutError& e) {
    return {e.ErrorCode, e.Message()};
  }
}

TEST(ReadWholeFile, GivesEveryByteUnchanged) {
  std::string content("v 1 2 3\r\n\x1a\0\xff", 13);
  for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 7);
  const int before = OpenDescriptorCount();
  const TFileBytes bytes = ReadWholeFile(WriteTempFile("all.bin", content));
  EXPECT_EQ(std::string(bytes.Data(), bytes.Size()), content);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(ReadWholeFile(WriteTempFile("empty.bin", "")).Size(), 0u);
}

// Both roads: the file's pages mapped (7 MB is a large file) and a copy.
class DiscardingTheStart : public ::testing::TestWithParam<TFileRead> {};

TEST_P(DiscardingTheStart, KeepsTheRest) {
  std::string content;
  for (int i = 0; content.size() < 7'000'000; ++i) content += std::to_string(i) + '\n';
  TFileBytes bytes = ReadWholeFile(WriteTempFile("large.txt", content), GetParam());
  ASSERT_EQ(bytes.Size(), content.size());
  for (const size_t offset :
       {size_t{100}, size_t{2'500'000}, size_t{4'000'000}, size_t{6'999'999}}) {
    bytes.DiscardBefore(offset);
    EXPECT_EQ(std::string_view(bytes.Data() + offset, bytes.Size() - offset),
              std::string_view(content).substr(offset));
    // Given back in whole huge pages: zeros, not the file's bytes again.
    constexpr size_t kHuge = size_t{2} << 20;
    if (offset >= kHuge) {
      EXPECT_EQ(bytes.Data()[offset / kHuge * kHuge - 1], 0) << offset;
    }
  }
  TFileBytes moved = std::move(bytes);
  EXPECT_EQ(bytes.Data(), nullptr);
  EXPECT_EQ(moved.Data()[content.size() - 1], '\n');
  EXPECT_FALSE(moved.Lost());
}

INSTANTIATE_TEST_SUITE_P(Roads, DiscardingTheStart,
                         ::testing::Values(TFileRead::kMapWhereLarge, TFileRead::kCopy));

// A file read in parts side by side gives the bytes one read from the start gives, for
// sizes at and around the parts' huge-page boundaries and any count of parts.
class ReadWholeFileInParts : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    SetThreadCount(GetParam());
    ParallelReadBytes = 0;
  }
  void TearDown() override {
    ParallelReadBytes = kDefaultParallelReadBytes;
    ResetThreadCount();
  }
};

TEST_P(ReadWholeFileInParts, GivesEveryByteUnchanged) {
  constexpr size_t kHuge = size_t{2} << 20;
  for (const size_t size : {2 * kHuge - 1, 2 * kHuge, 2 * kHuge + 1, 7 * kHuge + 12345}) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    const int before = OpenDescriptorCount();
    const TFileBytes bytes =
        ReadWholeFile(WriteTempFile("parts_" + std::to_string(GetParam()) + "_" +
                                        std::to_string(getpid()) + ".bin",
                                    content),
                      TFileRead::kCopy);
    ASSERT_EQ(bytes.Size(), size);
    EXPECT_TRUE(std::string_view(bytes.Data(), bytes.Size()) == content) << size;
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ReadWholeFileInParts, ::testing::Values(1, 2, 3, 8));

TEST(ReadWholeFile, ReadsToTheEndNotToTheStatedSize) {
  // Files of /proc state a size of 0 and still have content.
  const TFileBytes bytes = ReadWholeFile("/proc/self/status");
  EXPECT_NE(std::string(bytes.Data(), bytes.Size()).find("VmRSS"), std::string::npos);
}

struct OpenCase {
  const char* name;
  std::string path;  // in the temporary folder unless it starts with '/' or is empty
  int code;
  std::string message;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadWholeFileFails : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ReadWholeFileFails, WithMappedCode) {
  const OpenCase& c = GetParam();
  WriteTempFile("present.txt", "x");
  ::mkdir(TempPath("folder").c_str(), 0700);
  ::unlink(TempPath("loop").c_str());
  ::symlink(TempPath("loop").c_str(), TempPath("loop").c_str());
  ::unlink(TempPath("fifo").c_str());
  ::mkfifo(TempPath("fifo").c_str(), 0600);
  const std::string path = c.path.empty() || c.path[0] == '/' ? c.path : TempPath(c.path);
  const int before = OpenDescriptorCount();
  EXPECT_EQ(ReadError(path), std::make_pair(c.code, c.message));
  EXPECT_EQ(OpenDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReadWholeFileFails,
    ::testing::Values(OpenCase{"EmptyPath", "", 123, "I/O error 123"},
                      OpenCase{"MissingFile", "missing.txt", 2, "File not found"},
                      OpenCase{"MissingFolder", "no_folder/missing.txt", 3, "Invalid filename"},
                      OpenCase{"FileAsFolder", "present.txt/x", 3, "Invalid filename"},
                      OpenCase{"NameTooLong", std::string(5000, 'n'), 3, "Invalid filename"},
                      OpenCase{"Folder", "folder", 5, "File access denied"},
                      OpenCase{"DeviceWithoutEnd", "/dev/zero", 5, "File access denied"},
                      OpenCase{"PipeWithoutWriter", "fifo", 5, "File access denied"},
                      OpenCase{"SymbolicLinkLoop", "loop", 40, "I/O error 40"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ReadWholeFile, UnreadableFileIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = WriteTempFile("locked.txt", "x");
  ::chmod(path.c_str(), 0);
  EXPECT_EQ(ReadError(path).first, 5);
}

TEST(ReadWholeFile, TooManyOpenFiles) {
  const std::string path = WriteTempFile("present.txt", "x");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The sanitizer run-times check an error's dynamic type on first use and may need a file
  // for it (clang's vptr check on the member call too); meet those checks once while files
  // can still be opened.
  try {
    throw EInOutError(4, "warm-up");
  } catch (const EInOutError& warmUp) {
    EXPECT_EQ(warmUp.ErrorCode, 4);
    EXPECT_EQ(warmUp.Message(), "warm-up");
  }
  rlimit tight = saved;
  tight.rlim_cur = 3;  // standard input, output and error use them all
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const std::pair<int, std::string> error = ReadError(path);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(error, std::make_pair(4, std::string("Too many open files")));
}

}  // namespace

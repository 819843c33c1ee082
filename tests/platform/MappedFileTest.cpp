// A large file's pages mapped instead of copied: the same bytes as a copy, and a file that
// another program cuts shorter under the mapping reads as zeros from the cut, is reported
// lost, and never ends the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/FileBytes.h"

namespace {

std::string TempPath(const std::string& name) {
  // Of this process: every test also runs in a second process at the same time.
  return ::testing::TempDir() + "mapped_file_" + std::to_string(::getpid()) + "_" + name;
}

std::string Content(size_t size, unsigned seed) {
  std::string content(size, '\0');
  for (size_t i = 0; i < size; ++i)
    content[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
  return content;
}

std::string WriteTempFile(const std::string& name, const std::string& content) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  return path;
}

class MappedFile : public ::testing::Test {
 protected:
  void SetUp() override { MappedReadBytes = 1; }  // every file that is not empty
  void TearDown() override { ResetFileReading(); }
};

TEST_F(MappedFile, GivesTheBytesOfACopy) {
  for (const size_t size : {size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{2} << 20,
                            (size_t{2} << 20) + 1, (size_t{5} << 20) + 123}) {
    const std::string content = Content(size, 7);
    const std::string path = WriteTempFile("same.bin", content);
    const TFileBytes mapped = ReadWholeFile(path);
    const TFileBytes copy = ReadWholeFile(path, TFileRead::kCopy);
    ASSERT_EQ(mapped.Size(), size);
    EXPECT_TRUE(std::string_view(mapped.Data(), mapped.Size()) == content) << size;
    EXPECT_TRUE(std::string_view(copy.Data(), copy.Size()) == content) << size;
    // The byte after the end reads as zero on both roads, also at a page's end.
    EXPECT_EQ(mapped.Data()[size], 0) << size;
    EXPECT_EQ(copy.Data()[size], 0) << size;
    EXPECT_FALSE(mapped.Lost());
  }
}

TEST_F(MappedFile, WritesStayInTheProcess) {
  const std::string content = Content(10000, 3);
  const std::string path = WriteTempFile("written.bin", content);
  {
    TFileBytes mapped = ReadWholeFile(path);
    mapped.Data()[5000] = 'x';  // as the reader removes carriage returns in place
    EXPECT_EQ(mapped.Data()[5000], 'x');
  }
  const TFileBytes again = ReadWholeFile(path, TFileRead::kCopy);
  EXPECT_TRUE(std::string_view(again.Data(), again.Size()) == content);
}

// A file of five pages cut while mapped, at the start, inside a page before the last, and
// inside the last page (which raises no signal: its bytes past the cut just read as zeros).
TEST_F(MappedFile, CutShorterReadsZerosFromTheCutAndIsLost) {
  constexpr size_t kSize = 5 * 4096 - 100;
  for (const size_t cut : {size_t{0}, size_t{6000}, size_t{8192}, kSize - 50}) {
    const std::string content = Content(kSize, 11);
    const std::string path = WriteTempFile("cut.bin", content);
    const TFileBytes mapped = ReadWholeFile(path);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    std::string seen(mapped.Data(), mapped.Size());  // every byte read, none ends the process
    EXPECT_TRUE(std::string_view(seen).substr(0, cut) == std::string_view(content).substr(0, cut))
        << cut;
    EXPECT_EQ(seen.find_first_not_of('\0', cut), std::string::npos) << cut;
    EXPECT_TRUE(mapped.Lost()) << cut;
  }
}

TEST_F(MappedFile, ReplacedUnderItsNameKeepsItsBytes) {
  const std::string content = Content(20000, 5);
  const std::string path = WriteTempFile("replaced.bin", content);
  const TFileBytes mapped = ReadWholeFile(path);
  const std::string other = WriteTempFile("replacement.bin", "short");
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  EXPECT_TRUE(std::string_view(mapped.Data(), mapped.Size()) == content);
  EXPECT_FALSE(mapped.Lost());
}

// A rename over the name while the reading looks at its file: the lookup may meet the mapped
// inode just unlinked, its change time new. That is no change of the bytes read; an answer of
// true there would skip parts of a reading that is then not abandoned.
TEST_F(MappedFile, ARenameOverTheNameIsNeverAChange) {
  const std::string content = Content(20000, 9);
  for (int round = 0; round < 300; ++round) {
    const std::string path = WriteTempFile("renamed-over.bin", content);
    const TFileBytes mapped = ReadWholeFile(path);
    std::atomic<bool> looking{true};
    std::atomic<bool> seenChanged{false};
    std::thread watcher([&] {
      while (looking.load() && !seenChanged.load()) {
        if (mapped.Changed()) seenChanged = true;
      }
    });
    const std::string other = WriteTempFile("renamed-in.bin", "v 1 2 3\n");
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    looking = false;
    watcher.join();
    ASSERT_FALSE(seenChanged.load()) << "round " << round;
    EXPECT_FALSE(mapped.Changed());
  }
}

// A change once seen is kept, even when the name then leads to another file: the parts skipped
// for it and the reading's abandonment rest on the same answer.
TEST_F(MappedFile, AChangeOnceSeenStaysSeen) {
  const std::string path = WriteTempFile("cut-then-replaced.bin", Content(20000, 3));
  const TFileBytes mapped = ReadWholeFile(path);
  ASSERT_EQ(::truncate(path.c_str(), 100), 0);
  ASSERT_TRUE(mapped.Changed());
  const std::string other = WriteTempFile("replacing.bin", "short");
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  EXPECT_TRUE(mapped.Changed());
}

// However many files are held at once, each either reads as it was or, cut, says so.
TEST_F(MappedFile, ManyAtOnceAreNeverSilentlyWrong) {
  std::vector<std::string> contents;
  std::vector<TFileBytes> held;
  for (int i = 0; i < 40; ++i) {
    contents.push_back(Content(3 * 4096, static_cast<unsigned>(i)));
    held.push_back(ReadWholeFile(WriteTempFile("many" + std::to_string(i), contents.back())));
  }
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(::truncate(TempPath("many" + std::to_string(i)).c_str(), 100), 0);
  }
  for (int i = 0; i < 40; ++i) {
    const TFileBytes& bytes = held[static_cast<size_t>(i)];
    const bool intact = std::string_view(bytes.Data(), bytes.Size()) == contents[size_t(i)];
    EXPECT_TRUE(intact != bytes.Lost()) << i;
  }
}

TEST(MappedFileDeathTest, BusErrorOutsideTheMappedTextEndsTheProcess) {
  MappedReadBytes = 1;
  const std::string path = WriteTempFile("guarded.bin", Content(9000, 1));
  const TFileBytes guarded = ReadWholeFile(path);  // the guard is in place
  ResetFileReading();
  EXPECT_DEATH(
      {
        const std::string other = TempPath("unguarded.bin");
        std::ofstream(other, std::ios::binary) << Content(9000, 2);
        const int fd = ::open(other.c_str(), O_RDONLY);
        auto* pages =
            static_cast<volatile char*>(::mmap(nullptr, 9000, PROT_READ, MAP_PRIVATE, fd, 0));
        ::ftruncate(::open(other.c_str(), O_WRONLY), 0);
        std::fprintf(stderr, "%d\n", pages[8000]);
      },
      "");
}

// Giving back the pages a reader has passed replaces mapped file pages with zero pages, one
// more mapping. Where the system has no room for it, the bytes stay the file's and are not
// counted as given back: a later discard, once there is room, gives them back. Returns 0, or
// the number of the check that failed; in a child, which alone runs out of mappings.
int DiscardWithoutRoomForAMapping(const std::string& path, const std::string& content) {
  TFileBytes bytes = ReadWholeFile(path);
  constexpr size_t kPassed = size_t{4} << 20;
  std::vector<void*> fillers;
  fillers.reserve(1 << 20);  // nothing is allocated once the mappings have run out
  // Pages of alternating protection, which the system cannot join, until it has no more.
  for (int prot = PROT_READ;; prot = prot == PROT_READ ? PROT_NONE : PROT_READ) {
    void* page = ::mmap(nullptr, 4096, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) break;
    fillers.push_back(page);
  }
  bytes.DiscardBefore(kPassed);
  const bool kept = std::memcmp(bytes.Data(), content.data(), kPassed) == 0;
  for (void* page : fillers) ::munmap(page, 4096);
  if (!kept) return 1;
  bytes.DiscardBefore(kPassed);
  for (size_t i = 0; i < kPassed; i += 4096) {
    if (bytes.Data()[i] != 0) return 2;
  }
  return std::memcmp(bytes.Data() + kPassed, content.data() + kPassed, content.size() - kPassed) ==
                 0
             ? 0
             : 3;
}

TEST_F(MappedFile, DiscardWithoutRoomForAMappingKeepsTheBytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer needs mappings of its own";
#endif
  const std::string content = Content((size_t{6} << 20) + 5, 3);
  const std::string path = WriteTempFile("discard.bin", content);
  EXPECT_EXIT(std::_Exit(DiscardWithoutRoomForAMapping(path, content)),
              ::testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
}

}  // namespace

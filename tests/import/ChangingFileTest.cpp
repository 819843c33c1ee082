// A model file that another program changes while it is read: the load's result is always
// that of one consistent reading, the file as it was when the reading began or as it is after
// the change, on one thread and in parts, and nothing of an abandoned reading survives. Each
// change is made through a hook at one phase of the reading: once the file is open (before
// its pages are mapped), at the first progress step (the text mapped and classified, the
// records not yet stored), and once the text is let go (before the de-duplication).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "geometry/EdgeSort.h"
#include "import/ObjLoadSupport.h"
#include "import/PartedLoad.h"
#include "platform/FileBytes.h"
#include "platform/Messages.h"
#include "platform/ThreadPool.h"

namespace {

// A grid of n x n vertices with its quads: a model whose records reach across the text.
std::string GridModel(int n, float height) {
  std::string text;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      text += "v " + std::to_string(x) + " " + std::to_string(y) + " " +
              std::to_string(height * static_cast<float>((x * y) % 7)) + "\n";
    }
  }
  for (int y = 0; y + 1 < n; ++y) {
    for (int x = 0; x + 1 < n; ++x) {
      const int a = y * n + x + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
              std::to_string(a + n + 1) + " " + std::to_string(a + n) + "\n";
    }
  }
  return text;
}

const std::string kOld = GridModel(90, 0.5f);
const std::string kOther = GridModel(60, 2.0f);
const std::string kGrowth = "v 500 500 500\nv -9 -9 -9\nl 1 8101 8102\n";

std::string ModelPath(const std::string& name) {
  return ::testing::TempDir() + "changing_" + name + "_" + std::to_string(::getpid()) + ".obj";
}

void WriteAt(const std::string& path, const std::string& bytes, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A file written long ago: any write now gives it another modification time.
void WriteOld(const std::string& path, const std::string& bytes) {
  WriteAt(path, bytes, O_TRUNC);
  const struct timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
}

struct TChange {
  const char* name;
  std::function<void(const std::string&)> apply;
  std::string after;  // the file's content after the change
  bool keepsInode;    // false: another file now has the name; the one opened stays as it was
};

std::vector<TChange> Changes() {
  return {
      {"cut to 0", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); }, "", true},
      {"cut to a third",
       [](const std::string& p) {
         ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(kOld.size() / 3)), 0);
       },
       kOld.substr(0, kOld.size() / 3), true},
      {"cut and then restored",
       [](const std::string& p) {
         ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(kOld.size() / 3)), 0);
         WriteAt(p, kOld, 0);
       },
       kOld, true},
      {"grown", [](const std::string& p) { WriteAt(p, kGrowth, O_APPEND); }, kOld + kGrowth, true},
      {"rewritten with other content", [](const std::string& p) { WriteAt(p, kOther, O_TRUNC); },
       kOther, true},
      {"replaced by rename",
       [](const std::string& p) {
         const std::string fresh = p + ".new";
         WriteAt(fresh, kOther, O_TRUNC);
         ASSERT_EQ(::rename(fresh.c_str(), p.c_str()), 0);
       },
       kOther, false},
  };
}

enum class TPhase { BeforeMapping, Passes, Deduplication };
constexpr TPhase kPhases[] = {TPhase::BeforeMapping, TPhase::Passes, TPhase::Deduplication};
const char* const kPhaseNames[] = {"before the mapping", "during the passes",
                                   "during de-duplication"};

// The change the hooks make, at its phase, as many times as asked.
std::function<void(const std::string&)> change;
TPhase changePhase = TPhase::BeforeMapping;
int changesLeft = 0;
std::string changedPath;

void ChangeAt(TPhase phase) {
  if (phase != changePhase || changesLeft == 0) return;
  --changesLeft;
  change(changedPath);
}

struct TOutcome {
  TLoadOutcome store;
  std::vector<float> bounds;
};

// A load of path after a load of a small model (unless first), so that the store held tables
// and bounds before. (The fit and the picture follow from the counts and the bounds.)
TOutcome LoadAfterAnother(const std::string& path, int threads, bool first = false) {
  const std::string before = ModelPath("before");
  WriteOld(before, "v 0 0 0\nv 3 1 2\nv 1 5 0\nf 1 2 3\n");
  TOutcome outcome;
  outcome.store = RunLoad([&] {
    SetThreadCount(threads);
    MappedReadBytes = 0;  // every file from its mapped pages
    ParallelLoadBytes = 0;
    ParallelLoadPartBytes = 1 << 14;
    ParallelDedupKeys = 0;
    if (!first) ReadObjFile(before);
    FileOpenedHook = [](const std::string&) { ChangeAt(TPhase::BeforeMapping); };
    ReadPhaseHook = [](TReadPhase phase) {
      ChangeAt(phase == TReadPhase::Passes ? TPhase::Passes : TPhase::Deduplication);
    };
    ReadObjFile(path);
  });
  FileOpenedHook = nullptr;
  ReadPhaseHook = nullptr;
  outcome.bounds = {XMin, XMax, YMin, YMax, ZMin, ZMax};
  std::remove(before.c_str());
  return outcome;
}

void ExpectSame(const TOutcome& got, const TOutcome& expected, const std::string& what) {
  EXPECT_EQ(got.store.error, expected.store.error) << what;
  EXPECT_EQ(got.store.vertices.size(), expected.store.vertices.size()) << what;
  EXPECT_EQ(got.store.edges.size(), expected.store.edges.size()) << what;
  EXPECT_TRUE(got.store.vertices == expected.store.vertices) << what;
  EXPECT_TRUE(got.store.edges == expected.store.edges) << what;
  EXPECT_EQ(got.bounds, expected.bounds) << what;
}

// {change} x {phase} x {one thread, in parts} -> the outcome of an unchanged file holding the
// bytes the reading must give: those after the change where it came while the text was read
// under the name, else those as the reading began.
TEST(ChangingFile, EveryChangeAtEveryPhaseGivesOneConsistentReading) {
  const std::string path = ModelPath("model");
  const std::string reference = ModelPath("reference");
  for (const TChange& row : Changes()) {
    for (const TPhase phase : kPhases) {
      const bool readAfter = row.keepsInode && phase != TPhase::Deduplication;
      WriteOld(reference, readAfter ? row.after : kOld);
      for (const int threads : {1, 3}) {
        const std::string what = std::string(row.name) + ", " +
                                 kPhaseNames[static_cast<int>(phase)] + ", threads " +
                                 std::to_string(threads);
        changesLeft = 0;
        const TOutcome expected = LoadAfterAnother(reference, threads);
        WriteOld(path, kOld);
        change = row.apply;
        changePhase = phase;
        changesLeft = 1;
        changedPath = path;
        const TOutcome got = LoadAfterAnother(path, threads);
        EXPECT_EQ(changesLeft, 0) << what << ": the hook never ran";
        ExpectSame(got, expected, what);
      }
    }
  }
  std::remove(path.c_str());
  std::remove(reference.c_str());
}

// A cut to zero gives exactly what an empty file gives at program start: no vertex and the
// bounds of program start, which the fit refuses, never the bounds of the abandoned reading.
TEST(ChangingFile, CutToZeroIsAnEmptyFile) {
  const std::string path = ModelPath("empty");
  WriteOld(path, "");
  changesLeft = 0;
  const TOutcome empty = LoadAfterAnother(path, 1, true);
  EXPECT_EQ(empty.bounds, (std::vector<float>(6, 0.0f)));
  for (const TPhase phase : {TPhase::BeforeMapping, TPhase::Passes}) {
    for (const int threads : {1, 3}) {
      WriteOld(path, kOld);
      change = [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); };
      changePhase = phase;
      changesLeft = 1;
      changedPath = path;
      ExpectSame(LoadAfterAnother(path, threads, true), empty,
                 std::string(kPhaseNames[static_cast<int>(phase)]) + ", threads " +
                     std::to_string(threads));
    }
  }
  std::remove(path.c_str());
}

// A file that changes at every reading, each time before its bytes are read (a reading again
// takes a copy, which a later change cannot reach): after a few readings the load stops with
// the message, and the store is as a load that failed before its first record leaves it.
TEST(ChangingFile, AFileThatKeepsChangingStopsWithAMessage) {
  const std::string path = ModelPath("restless");
  for (const TPhase phase : {TPhase::BeforeMapping}) {
    for (const int threads : {1, 3}) {
      const std::string what = std::string(kPhaseNames[static_cast<int>(phase)]) + ", threads " +
                               std::to_string(threads);
      WriteOld(path, kOld);
      static int generation = 0;
      change = [](const std::string& p) {
        WriteAt(p, ++generation % 2 == 0 ? kOld : kOther, O_TRUNC);
      };
      changePhase = phase;
      changesLeft = 1000;
      changedPath = path;
      const TOutcome got = LoadAfterAnother(path, threads);
      EXPECT_EQ(got.store.error, kFileChangedWhileRead) << what;
      EXPECT_LT(changesLeft, 1000 - 1) << what << ": read again";
      EXPECT_GT(changesLeft, 1000 - 10) << what << ": read again only a few times";
      EXPECT_TRUE(got.store.vertices.empty()) << what;
      EXPECT_TRUE(got.store.edges.empty()) << what;
      EXPECT_EQ(got.bounds, (std::vector<float>{0, 3, 0, 5, 0, 2})) << what;
    }
  }
  changesLeft = 0;
  std::remove(path.c_str());
}

}  // namespace

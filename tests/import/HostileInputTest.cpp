// Files from anywhere: garbage, extreme numbers and references, huge lines and records,
// adversarial edge orders, paths that are no readable file, and files that change while
// they are read. Every case ends with the model the reader's rules give or with a clear
// message; nothing crashes and nothing runs away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "TestFolder.h"
#include "geometry/EdgeSort.h"
#include "geometry/ModelStore.h"
#include "import/ImportReset.h"
#include "import/ObjReader.h"
#include "platform/Errors.h"
#include "platform/Messages.h"

namespace {

namespace fs = std::filesystem;

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

struct TLoadOutcome {
  bool loaded = false;
  std::string message;
};

// A fresh temporary folder per test, from program start.
class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetImportLayer();
    folder_ = NewTestFolder();
    // Searchable by everyone: the unreadable-file case reads it as another user.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    ResetImportLayer();
  }

  fs::path WriteModel(const std::string& name, const std::string& content) {
    const fs::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
  }

  static TLoadOutcome Load(const fs::path& path) {
    try {
      ReadObjFile(path.string());
      return {true, ""};
    } catch (const EError& e) {
      return {false, e.Message()};
    }
  }

  fs::path folder_;
};

// Deterministic bytes 0 .. 255.
std::string PseudoRandomBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// count copies of unit, built by doubling (the big cases would spend longer appending).
std::string Repeat(const std::string& unit, size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  text = unit;
  while (text.size() * 2 <= unit.size() * count) text += text;
  text.append(text.data(), unit.size() * count - text.size());
  return text;
}

// A message of the reader, the store or the fit: never empty, never a library's own text.
bool IsSystemMessage(const std::string& message) {
  static const std::string kInvalidValue = "' is not a valid floating point value";
  static const std::string kShortVertex =
      "' is not a valid vertex record: three numbers are needed";
  auto endsWith = [&](const std::string& suffix) {
    return message.size() > suffix.size() && message.front() == '\'' &&
           message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return message == kFloatingPointOverflow || message == kFloatingPointDivisionByZero ||
         message == kFileChangedWhileRead || message == kInvalidFloatingPointOperation ||
         endsWith(kInvalidValue) || endsWith(kShortVertex);
}

struct TRecordCase {
  const char* name;
  std::string content;
  std::string message;  // empty: the load completes
  int32_t vertices;     // after a completed load
  int32_t edges;
};

void PrintTo(const TRecordCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileRecords : public HostileInput, public ::testing::WithParamInterface<TRecordCase> {};

TEST_P(HostileRecords, Read) {
  const TRecordCase& c = GetParam();
  const TLoadOutcome outcome = Load(WriteModel("model.obj", c.content));
  EXPECT_EQ(outcome.message, c.message);
  if (c.message.empty()) {
    EXPECT_EQ(VertexCount, c.vertices);
    EXPECT_EQ(EdgeCount, c.edges);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRecords,
    ::testing::Values(
        TRecordCase{"OnlyControlCharacters",
                    [] {
                      std::string text;
                      for (int line = 0; line < 200; ++line) {
                        for (int c = 1; c < 32; ++c) {
                          if (c != '\n' && c != 26) text += static_cast<char>(c);
                        }
                        text += '\n';
                      }
                      return text;
                    }(),
                    "", 0, 0},
        TRecordCase{"ExponentBeyondExtendedRange", "v 1e4000 0 0\n",
                    std::string(kFloatingPointOverflow), 0, 0},
        TRecordCase{"NegativeBeyondSingleRange", "v -1e39 0 0\n",
                    std::string(kFloatingPointOverflow), 0, 0},
        TRecordCase{"TinyExponentUnderflowsToZero", "v 1e-4000 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                    "", 3, 3},
        TRecordCase{"NotANumberWord", "v nan 0 0\n", InvalidFloatValueMessage("nan"), 0, 0},
        TRecordCase{"InfinityWordLosesItsKeywordLetter", "v inf 0 0\n",
                    InvalidFloatValueMessage("in"), 0, 0},
        TRecordCase{"HexadecimalNumber", "v 0x10 0 0\n", InvalidFloatValueMessage("0x10"), 0, 0},
        TRecordCase{"VertexRecordWithTwoNumbers", kTriangle + "v 1 2\n",
                    InvalidVertexRecordMessage("v 1 2"), 0, 0},
        TRecordCase{"ReferenceZeroDropsItsEdges", kTriangle + "f 0 1 2\n", "", 3, 1},
        TRecordCase{"ReferenceMinusZeroDropsItsEdges", kTriangle + "f -0 1 2\n", "", 3, 1},
        TRecordCase{"RelativeReferencesNameTheLastVertices", kTriangle + "f -1 -2 -3\n", "", 3, 3},
        TRecordCase{"RelativeCountsOnlyEarlierVertices", "v 0 0 0\nv 1 0 0\nf -1 -2 1\nv 0 1 0\n",
                    "", 3, 2},
        TRecordCase{"RelativeReferenceBeforeTheFirstVertex", kTriangle + "f -5 1 2\n", "", 3, 1},
        TRecordCase{"ReferenceTwoToTheThirtyFirst", kTriangle + "f 2147483648 1 2\n", "", 3, 1},
        TRecordCase{"ReferenceFarBeyondThe32BitRange", kTriangle + "f 1e20 1 2\n", "", 3, 1},
        TRecordCase{"RelativeFarBeyondThe32BitRange", kTriangle + "f -1e20 1 2\n", "", 3, 1},
        TRecordCase{"QuotedTokenWithNulNamesTheWholeToken",
                    kTriangle + std::string("f 1 2 \"3\0x\"\n", 13),
                    InvalidFloatValueMessage(std::string("3\0x", 3)), 0, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HostileInput, BinaryGarbageLoadsOrGivesASystemMessage) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    const TLoadOutcome outcome = Load(WriteModel("garbage.obj", PseudoRandomBytes(1 << 16, seed)));
    if (!outcome.loaded) {
      EXPECT_TRUE(IsSystemMessage(outcome.message)) << outcome.message;
    }
    EXPECT_GE(VertexCount, 0);
    EXPECT_GE(EdgeCount, 0);
  }
}

TEST_F(HostileInput, LineOfFiftyMegabytesIsReadWhole) {
  // One vertex record of 50 MB: its first three numbers make the vertex.
  const std::string number = " 123456789.0123456789";
  std::string text = "v 0 0 0" + Repeat(number, (50u << 20) / number.size() + 1);
  text += "\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const TLoadOutcome outcome = Load(WriteModel("long-line.obj", text));
  ASSERT_TRUE(outcome.loaded) << outcome.message;
  EXPECT_EQ(VertexCount, 3);
  EXPECT_EQ(EdgeCount, 3);
}

TEST_F(HostileInput, FaceOfOneMillionReferences) {
  // 1000 vertices, one face walking round them a thousand times: a ring of 1000 edges.
  std::string text;
  for (int i = 0; i < 1000; ++i)
    text += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
  text += "f";
  for (int i = 0; i < 1000000; ++i) text += " " + std::to_string(i % 1000 + 1);
  text += "\n";
  const TLoadOutcome outcome = Load(WriteModel("big-face.obj", text));
  ASSERT_TRUE(outcome.loaded) << outcome.message;
  EXPECT_EQ(VertexCount, 1000);
  EXPECT_EQ(EdgeCount, 1000);
}

TEST_F(HostileInput, TenMillionRepeatedFaces) {
  const std::string text = kTriangle + Repeat("f 1 1 1\n", 10000000);
  const TLoadOutcome outcome = Load(WriteModel("repeated.obj", text));
  ASSERT_TRUE(outcome.loaded) << outcome.message;
  EXPECT_EQ(VertexCount, 3);
  EXPECT_EQ(EdgeCount, 1);  // 30 million copies of the loop 0-0
}

// An order of n distinct values that makes a quicksort partitioning around the middle entry
// (scanning from both ends) split off one entry per pass: each pass finds the smallest value
// of its range in the middle.
std::vector<int64_t> MiddlePivotKiller(int64_t n) {
  std::vector<int64_t> slot(static_cast<size_t>(n));
  std::iota(slot.begin(), slot.end(), 0);
  std::vector<int64_t> rank(static_cast<size_t>(n), -1);
  int64_t next = 0;
  for (int64_t lo = 0; n - lo >= 2; ++lo) {
    const int64_t mid = lo + (n - 1 - lo) / 2;
    rank[static_cast<size_t>(slot[static_cast<size_t>(mid)])] = next++;
    std::swap(slot[static_cast<size_t>(lo)], slot[static_cast<size_t>(mid)]);
  }
  for (int64_t& r : rank) {
    if (r < 0) r = next++;
  }
  return rank;
}

TEST_F(HostileInput, MiddlePivotKillerOrderSortsInBoundedTime) {
  const std::vector<int64_t> order = MiddlePivotKiller(1 << 20);
  std::vector<TEdgeKey> keys;
  keys.reserve(order.size());
  for (const int64_t r : order) keys.push_back(r * 7919 - 4000000000LL);
  std::vector<TEdgeKey> expected = keys;
  std::sort(expected.begin(), expected.end());
  SortEdges(keys.data(), 0, static_cast<int64_t>(keys.size()) - 1);
  EXPECT_EQ(keys, expected);
}

TEST_F(HostileInput, MiddlePivotKillerEdgeOrderThroughTheLoad) {
  // A star from vertex 0 whose far ends come in the killer order, each edge twice.
  constexpr int64_t kFarEnds = 60000;
  const std::vector<int64_t> order = MiddlePivotKiller(kFarEnds);
  std::string text;
  for (int64_t i = 0; i <= kFarEnds; ++i) text += "v " + std::to_string(i) + " 1 0\n";
  for (const int64_t r : order) text += "l 1 " + std::to_string(r + 2) + "\n";
  const TLoadOutcome outcome = Load(WriteModel("star.obj", text));
  ASSERT_TRUE(outcome.loaded) << outcome.message;
  EXPECT_EQ(VertexCount, kFarEnds + 1);
  ASSERT_EQ(EdgeCount, kFarEnds);
  for (int32_t i = 0; i < EdgeCount; ++i) {
    int32_t smaller = -1;
    int32_t larger = -1;
    SplitEdgeKey(Edges[i], smaller, larger);
    ASSERT_EQ(smaller, 0);
    ASSERT_EQ(larger, i + 1);
  }
}

TEST_F(HostileInput, FolderGivenAsTheModel) {
  const TLoadOutcome outcome = Load(folder_);
  EXPECT_EQ(outcome.message, InOutErrorMessage(5));
  EXPECT_EQ(VertexCount, 0);
}

TEST_F(HostileInput, FileWithoutReadPermission) {
  const fs::path path = WriteModel("locked.obj", kTriangle + "f 1 2 3\n");
  fs::permissions(path, fs::perms::none);
  if (geteuid() != 0) {
    EXPECT_EQ(Load(path).message, InOutErrorMessage(5));
    EXPECT_EQ(VertexCount, 0);
    return;
  }
  // Root reads everything: the load runs in a child that has become an ordinary user and
  // sends its message back through a pipe.
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    std::string report = "could not drop root";
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      const TLoadOutcome outcome = Load(path);
      report = outcome.loaded ? "loaded" : outcome.message;
      if (VertexCount != 0) report += " (vertices stored)";
    }
    const ssize_t written = write(channel[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string report;
  char buffer[256];
  ssize_t got;
  while ((got = read(channel[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<size_t>(got));
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(report, InOutErrorMessage(5));
}

TEST_F(HostileInput, FileThatGrowsAndShrinksWhileLoading) {
  const std::string base = kTriangle + "f 1 2 3\n";
  const std::string chunk = "v 1 2 3\nf 1 2 3 4\nl 2 3\n";
  const fs::path path = WriteModel("changing.obj", base);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) return;
    for (int round = 0; !stop.load(); ++round) {
      for (int k = 0; k < 200; ++k) {
        if (write(fd, chunk.data(), chunk.size()) < 0) break;
      }
      // Cut back now and then, often in the middle of a record.
      if (round % 4 == 3 && ftruncate(fd, static_cast<off_t>(base.size() + round % 37)) != 0) {
        break;
      }
      rounds = round + 1;
    }
    close(fd);
  });
  // Load while the writer works, over many of its rounds (and a bounded number of times).
  int loads = 0;
  for (; loads < 20000 && (loads < 40 || rounds.load() < 40); ++loads) {
    const TLoadOutcome outcome = Load(path);
    if (outcome.loaded) {
      EXPECT_GE(VertexCount, 3);
    } else {
      EXPECT_TRUE(IsSystemMessage(outcome.message)) << outcome.message;
    }
  }
  stop = true;
  writer.join();
  EXPECT_GE(rounds.load(), 40) << "the writer did not get to work during " << loads << " loads";
}

}  // namespace

// The load in parts against the one-thread load: texts cut into many tiny parts, read at 2, 3
// and 8 threads, must leave everything the one-thread load leaves: the store's tables and
// sizes, the bounds, the message of the first bad record in file order, the numbers of that
// record, and progress that only grows to the same end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "geometry/EdgeSort.h"
#include "import/ObjLoadSupport.h"
#include "import/PartedLoad.h"
#include "platform/FileBytes.h"
#include "platform/PageMemory.h"
#include "platform/PathCounters.h"
#include "platform/Progress.h"
#include "platform/ThreadPool.h"

namespace {

struct TFullOutcome {
  TLoadOutcome store;
  int64_t vertexTableSize = 0;
  int64_t edgeTableSize = 0;
  int32_t vertexCapacity = 0;
  int32_t edgeCapacity = 0;
  std::vector<float> bounds;
  std::vector<float> numbers;
  int32_t numberCount = 0;
  std::vector<int64_t> progress;
  int64_t progressTotal = 0;
  int64_t dedupInParts = 0;  // how often the de-duplication ran in parts (not compared)
};

// Installed for the loads of a test that changes the file under its mapped pages.
void (*fileMappedHookOfLoads)(const std::string& path) = nullptr;
// The pages the loads of a test take: huge ones (pages were given back a moment ago), where
// every fault is dear (0) or none is, or small ones from the start.
struct TPageKind {
  long long givenBackAtHand;
  long long dearFault;
  const char* name;
};
constexpr TPageKind kHugePagesAtHand{INT64_MAX, INT64_MAX, "huge pages"};
constexpr TPageKind kPageKinds[] = {
    kHugePagesAtHand,
    {INT64_MAX, 0, "every huge page dear"},
    {0, INT64_MAX, "small pages from the start"},
};
TPageKind pagesOfLoads = kHugePagesAtHand;

// Loads text (from a file when path is given) at threads threads, in parts of partBytes
// from any size on; threads 1 is the one-thread load.
TFullOutcome Load(const std::string& text, int threads, int64_t partBytes, char symbol = '.',
                  bool fullObj = false, const std::string& path = "") {
  TFullOutcome outcome;
  outcome.store = RunLoad(
      [&] {
        SetThreadCount(threads);
        ParallelLoadBytes = 0;
        ParallelLoadPartBytes = partBytes;
        ParallelDedupKeys = 0;
        FullObjReading = fullObj;
        FileMappedHook = fileMappedHookOfLoads;
        NotePagesGivenBack();
        GivenBackAtHandNanoseconds = pagesOfLoads.givenBackAtHand;
        DearHugePageFaultNanoseconds = pagesOfLoads.dearFault;
        ProgressHook = [&](int64_t done, int64_t total) {
          outcome.progress.push_back(done);
          outcome.progressTotal = total;
        };
        if (path.empty()) {
          ReadObjBytes(text.data(), text.size());
        } else {
          ReadObjFile(path);
        }
      },
      symbol);
  ProgressHook = nullptr;
  outcome.vertexTableSize = Vertices.Size();
  outcome.edgeTableSize = Edges.Size();
  outcome.vertexCapacity = VertexCapacity;
  outcome.edgeCapacity = EdgeCapacity;
  outcome.bounds = {XMin, XMax, YMin, YMax, ZMin, ZMax};
  outcome.numbers = Numbers;
  outcome.numberCount = NumberCount;
  outcome.dedupInParts = PathCount(TPath::DeduplicateInParts);
  return outcome;
}

void ExpectSame(const TFullOutcome& got, const TFullOutcome& expected, const std::string& what) {
  EXPECT_EQ(got.store.error, expected.store.error) << what;
  EXPECT_EQ(got.store.vertices, expected.store.vertices) << what;
  EXPECT_EQ(got.store.edges, expected.store.edges) << what;
  EXPECT_EQ(got.vertexTableSize, expected.vertexTableSize) << what;
  EXPECT_EQ(got.edgeTableSize, expected.edgeTableSize) << what;
  EXPECT_EQ(got.vertexCapacity, expected.vertexCapacity) << what;
  EXPECT_EQ(got.edgeCapacity, expected.edgeCapacity) << what;
  EXPECT_EQ(got.bounds, expected.bounds) << what;
  EXPECT_EQ(got.numbers, expected.numbers) << what;
  EXPECT_EQ(got.numberCount, expected.numberCount) << what;
  for (size_t i = 1; i < got.progress.size(); ++i) {
    EXPECT_GE(got.progress[i], got.progress[i - 1]) << what;
  }
  for (const int64_t done : got.progress) EXPECT_LE(done, got.progressTotal) << what;
}

// Every thread count and a few part sizes against the one-thread load.
void ExpectPartsMatchOneThread(const std::string& text, const std::string& what, char symbol = '.',
                               bool fullObj = false) {
  const TFullOutcome expected = Load(text, 1, 1, symbol, fullObj);
  for (const int threads : {2, 3, 8}) {
    for (const int64_t partBytes : {1, 13, 200, 4096}) {
      ExpectSame(
          Load(text, threads, partBytes, symbol, fullObj), expected,
          what + " threads " + std::to_string(threads) + " parts of " + std::to_string(partBytes));
    }
  }
}

// A mesh-like text with the lines a reader meets: vertices on both roads, faces that name
// vertices before and after them, relative and dropped references, other statements.
std::string RandomText(std::mt19937& random, int lines) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const char* const kCoordinates[] = {"0",   "1.5",     "-2.25", "0.125", "3e1",
                                             "+4.", "\"1.5\"", "1e-3",  "-0",    "12345.678901"};
  static const char* const kOthers[] = {"# note", "vn 0 0 1", "vt 0.5 0.5", "g x", "", "  ", "s 1"};
  std::string text;
  int vertices = 0;
  for (int i = 0; i < lines; ++i) {
    const int kind = pick(10);
    if (kind < 4) {
      text += "v";
      for (int k = 0; k < 3 + pick(2); ++k) text += std::string(" ") + kCoordinates[pick(10)];
      ++vertices;
    } else if (kind < 8) {
      static const char* const kKeywords[] = {"f", "f", "f", "l", "fo", "F"};
      text += kKeywords[pick(6)];
      const int count = pick(5) == 0 ? 1 + pick(7) : 3;
      for (int k = 0; k < count; ++k) {
        const int which = pick(12);
        std::string reference;
        if (which < 8) {
          reference = std::to_string(1 + pick(vertices + 3));  // some not stored yet
        } else if (which < 10) {
          reference = "-" + std::to_string(1 + pick(4));
        } else if (which < 11) {
          reference = "0";
        } else {
          reference = "2.5";
        }
        text += " " + reference;
      }
    } else {
      text += kOthers[pick(7)];
    }
    text += '\n';
  }
  return text;
}

// A grid of quads, two triangles each, row by row: neighbouring faces name the same edges, so
// the parts leave repeated keys out.
std::string GridText(int rows, int columns) {
  std::string text;
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c <= columns; ++c)
      text += "v " + std::to_string(c) + " " + std::to_string(r) + " 0\n";
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int a = 1 + r * (columns + 1) + c;
      const int b = a + columns + 1;
      text +=
          "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(b + 1) + "\n";
      text += "f " + std::to_string(a) + " " + std::to_string(b + 1) + " " + std::to_string(a + 1) +
              "\n";
    }
  }
  return text;
}

TEST(PartedLoad, RandomTextsMatchOneThread) {
  std::mt19937 random(21);
  for (int round = 0; round < 12; ++round) {
    const std::string text = RandomText(random, 40 + round * 20);
    ExpectPartsMatchOneThread(text, "round " + std::to_string(round));
  }
}

// Texts whose reading stops or turns somewhere: the first bad record in file order wins,
// wherever the parts fall.
TEST(PartedLoad, FaultsAndTextEndsMatchOneThread) {
  std::mt19937 random(7);
  const std::string body = RandomText(random, 200);
  const size_t middle = body.find('\n', body.size() / 2) + 1;
  const size_t late = body.find('\n', body.size() * 9 / 10) + 1;
  struct TCase {
    const char* what;
    std::string text;
  };
  const TCase cases[] = {
      {"bad number late", body.substr(0, late) + "v 1 x 3\n" + body.substr(late)},
      {"bad record after a mesh", GridText(12, 12) + "f 1 2 q\n" + body},
      {"two bad records", body.substr(0, middle) + "f 1 y\n" + body.substr(middle, late - middle) +
                              "v 1 2 z\n" + body.substr(late)},
      {"two bad records in a row",
       body.substr(0, middle) + "f 1 y\nv 1 2 z\n" + body.substr(middle)},
      {"short vertex first", "v 1 2\n" + body},
      {"bad record before any vertex", "f 1 2 q\n" + body},
      {"overflow", body.substr(0, middle) + "v 1e39 0 0\n" + body.substr(middle)},
      {"end mark in the middle",
       body.substr(0, middle) + "\x1a" + "v 9 9 9\n" + body.substr(middle)},
      {"CR line ends from the middle",
       [&] {
         std::string text = body.substr(0, middle);
         for (size_t i = middle; i < body.size(); ++i) {
           if (body[i] == '\n') text += '\r';
           text += body[i];
         }
         return text;
       }()},
      {"CR before an end mark", body.substr(0, middle) + "v 1 2 3\r\n\x1a" + body.substr(middle)},
      // Longer than the quick road's reach past a record, so its length must be known unknown.
      {"no line feed at the end",
       body + "f 1 4 9 16 25 36 49 64 81 2 5 10 17 26 37 50 65 82 3 6 11 18 27 38 51"},
      {"long loop record", body + "f" +
                               [] {
                                 std::string refs;
                                 for (int i = 0; i < 500; ++i)
                                   refs += " " + std::to_string(1 + i % 7);
                                 return refs;
                               }() +
                               "\n"},
      {"only other lines", "# a\ng b\n\n"},
      {"empty", ""},
  };
  for (const TCase& c : cases) ExpectPartsMatchOneThread(c.text, c.what);
}

TEST(PartedLoad, DecimalCommaAndFullReadingMatchOneThread) {
  std::mt19937 random(3);
  std::string text = RandomText(random, 150);
  ExpectPartsMatchOneThread(text, "comma user symbol", ',');
  std::string commas = text;
  for (char& c : commas) {
    if (c == '.') c = ',';
  }
  ExpectPartsMatchOneThread(commas, "comma file", ',');
  ExpectPartsMatchOneThread(
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3//1\n# c\nl 1/2 \\\n 3\n" + text,
      "full reading", '.', true);
}

// From a file, with parts large enough that the text behind them is given back while the
// parts are stored: a bad record near the end is still read from intact text (the parts left
// repeated keys out, so the file is read again keeping every key). On every page kind: with
// every huge-page fault dear the key rooms and the tables turn to small pages at once.
TEST(PartedLoad, FileTextGivenBackBehindThePartsMatchesOneThread) {
  std::string text;
  std::mt19937 random(11);
  while (text.size() < 6'000'000) text += RandomText(random, 2000);
  const size_t late = text.find('\n', text.size() - 3000) + 1;
  for (const TPageKind& pages : kPageKinds) {
    for (const bool bad : {false, true}) {
      pagesOfLoads = pages;
      const std::string content =
          bad ? text.substr(0, late) + "f 1 bad\n" + text.substr(late) : text;
      // Of this process: the suite also runs in a second process at the same time.
      const std::string path =
          ::testing::TempDir() + "parted_load_" + std::to_string(::getpid()) + ".obj";
      std::ofstream(path, std::ios::binary) << content;
      const TFullOutcome expected = Load(content, 1, 1, '.', false, path);
      for (const int threads : {2, 3, 8}) {
        const TFullOutcome got = Load(content, threads, 1 << 16, '.', false, path);
        ExpectSame(got, expected,
                   (bad ? "bad record, threads " : "threads ") + std::to_string(threads) + ", " +
                       pages.name);
        // A whole load hands the parts' key spans to the de-duplication in parts.
        if (!bad) {
          EXPECT_EQ(got.dedupInParts, 1) << threads;
        }
      }
      std::remove(path.c_str());
    }
  }
  pagesOfLoads = kHugePagesAtHand;
}

// A large file is read from its mapped pages. Cut shorter by another program once they are
// mapped (at the start, at a line start, inside a record, inside a record of the last page,
// which raises no signal), it is loaded again from a copy: everything is as a load of the cut file
// leaves it, on every thread count, and the progress shown never goes back.
size_t cutAt = 0;

TEST(PartedLoad, FileCutUnderItsMappedPagesIsLoadedAgainFromACopy) {
  std::string text;
  std::mt19937 random(5);
  while (text.size() < 5'000'000) text += RandomText(random, 2000);
  text += "v 1 2 3\n";
  const size_t lineStart = text.find('\n', text.size() / 2) + 1;
  const size_t insideRecord = text.find("\nv ", 3'000'000) + 4;
  const size_t insideLastPage = text.size() - 5;  // "v 1": too few numbers
  ASSERT_GT(insideLastPage, text.size() / 4096 * 4096);
  const std::string path =
      ::testing::TempDir() + "mapped_cut_" + std::to_string(::getpid()) + ".obj";
  fileMappedHookOfLoads = [](const std::string& mapped) {
    ASSERT_EQ(::truncate(mapped.c_str(), static_cast<off_t>(cutAt)), 0);
  };
  for (const size_t cut : {size_t{0}, lineStart, insideRecord, insideLastPage}) {
    cutAt = cut;
    const TFullOutcome expected = Load(text.substr(0, cut), 1, 1);
    for (const int threads : {1, 2, 3, 8}) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      const TFullOutcome got = Load(text, threads, 1 << 16, '.', false, path);
      ExpectSame(got, expected,
                 "cut at " + std::to_string(cut) + ", threads " + std::to_string(threads));
    }
  }
  fileMappedHookOfLoads = nullptr;
  std::remove(path.c_str());
}

}  // namespace

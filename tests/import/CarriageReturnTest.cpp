// Carriage returns are never part of a line: a text with CRs anywhere loads exactly as the
// same text without them. The classifying sweep meets the first CR in a block of 64 bytes or
// in the tail after the last whole block, undoes the line it stopped in and goes on over the
// text without CRs; these tests put CRs at every offset around those places.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "import/ObjLoadSupport.h"
#include "platform/Messages.h"
#include "platform/Progress.h"

namespace {

// Records of every kind and length around 64 bytes, lines whose kind a CR in their first
// bytes would change (v CR blank ...), and a mark line after which nothing counts.
std::string BaseText() {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  text += "v 0.125 0.25 0.5 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21\n";
  text += "   \t v -1.5 2.25 -3.125\n# comment\nf 1 2 3\n";
  text += "vn 0 0 1\nl 1 4\nfo 2 3 4 5\nF 5 1\n\n\nv 7 8 9\n";
  text += "f 1 2 3 4 5 6 1 2 3 4 5 6 1 2 3 4 5 6 1 2 3 4 5 6 1 2 3 4 5 6 1 2 3\n";
  return text;
}

std::string WithCarriageReturns(const std::string& text, const std::vector<size_t>& offsets) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    while (next < offsets.size() && offsets[next] == i) {
      out += '\r';
      ++next;
    }
    if (i < text.size()) out += text[i];
  }
  return out;
}

// A load from program start.
TLoadOutcome LoadWithoutViewer(const std::string& text) {
  ResetImportLayer();
  std::string error;
  try {
    ReadObjBytes(text.data(), text.size());
  } catch (const EError& e) {
    error = e.Message();
  }
  TLoadOutcome outcome = StoreContents();
  outcome.error = error;
  return outcome;
}

void ExpectSameLoad(const TLoadOutcome& got, const TLoadOutcome& expected,
                    const std::string& text) {
  ASSERT_EQ(got.error, expected.error) << ::testing::PrintToString(text);
  ASSERT_EQ(got.vertices, expected.vertices) << ::testing::PrintToString(text);
  ASSERT_EQ(got.edges, expected.edges) << ::testing::PrintToString(text);
}

TEST(CarriageReturns, AnywhereReadAsIfAbsent) {
  for (const std::string& tail :
       {std::string(""), std::string("\x1a v 5 5 5\nf 1 2 3\n"), std::string("f 3 4 5")}) {
    const std::string base = BaseText() + tail;
    const TLoadOutcome expected = LoadWithoutViewer(base);
    ASSERT_EQ(expected.error, "");
    for (size_t at = 0; at <= base.size(); ++at) {
      // One CR, a pair, and one with a second a block further on (met after the drop).
      for (const std::vector<size_t>& offsets :
           {std::vector<size_t>{at}, std::vector<size_t>{at, at},
            std::vector<size_t>{at, at + 64}}) {
        const std::string text = WithCarriageReturns(base, offsets);
        ExpectSameLoad(LoadWithoutViewer(text), expected, text);
      }
    }
  }
}

TEST(CarriageReturns, BeforeTheMarkOrInAKeywordLine) {
  // Dropped, the CR leaves a mark at the start of a line, or a vertex keyword and a blank.
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct TCase {
    std::string text;
    std::string withoutReturns;
  };
  for (const TCase& c : {TCase{triangle + "\r\x1a" + "v 9 9 9\n", triangle},
                         TCase{triangle + "v\r 2 2 2\n", triangle + "v 2 2 2\n"},
                         TCase{triangle + "f\r\r 1 2 3\r", triangle + "f 1 2 3"},
                         TCase{"\r" + triangle + "\rf\ro 1 2 3", triangle + "fo 1 2 3"}}) {
    ExpectSameLoad(LoadText(c.text), LoadText(c.withoutReturns), c.text);
  }
}

TEST(CarriageReturns, FileReadsAsBytes) {
  // The file's own buffer drops them in place; a long text puts the first CR past the first
  // progress step, and the reported progress still only grows.
  std::string base;
  while (base.size() < 1'500'000) base += "v 0.5 -1.25 2\nv 1 2 3\nf 1 2 1\n";
  std::string text = base;
  text.insert(text.find('\n', 1'200'000), "\r");
  for (size_t i = 1'300'000; i < text.size(); i += 1001) text.insert(i, "\r");
  // Of this process: the test also runs in a second process at the same time.
  const std::string path =
      ::testing::TempDir() + "carriage_returns_" + std::to_string(::getpid()) + ".obj";
  std::ofstream(path, std::ios::binary) << text;
  std::vector<int64_t> done;
  const TLoadOutcome fromFile = RunLoad([&] {
    ProgressHook = [&](int64_t reported, int64_t total) {
      EXPECT_LE(reported, total);
      done.push_back(reported);
    };
    ReadObjFile(path);
  });
  ProgressHook = nullptr;
  ExpectSameLoad(fromFile, LoadText(base), "long text");
  ASSERT_FALSE(done.empty());
  for (size_t i = 1; i < done.size(); ++i) EXPECT_GE(done[i], done[i - 1]);
  std::remove(path.c_str());
}

}  // namespace

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "geometry/EdgeKey.h"
#include "geometry/RecentEdgeKeys.h"

namespace {

std::vector<TEdgeKey> Offered(const std::vector<TEdgeKey>& keys) {
  TRecentEdgeKeys recent;
  std::vector<TEdgeKey> out(keys.size());
  TEdgeKey* at = out.data();
  for (const TEdgeKey key : keys) recent.Offer(key, at);
  out.resize(static_cast<size_t>(at - out.data()));
  return out;
}

// The keys of the triangles of a grid of rows x columns quads, row by row, as a mesh lists
// its faces; its vertex numbers start at first.
std::vector<TEdgeKey> GridKeys(int32_t rows, int32_t columns, int32_t first = 0) {
  std::vector<TEdgeKey> keys;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t a = first + r * (columns + 1) + c;
      const int32_t b = a + columns + 1;
      for (const auto& [p, q, s] : {std::array{a, b, b + 1}, std::array{a, b + 1, a + 1}}) {
        keys.push_back(MakeEdgeKey(p, q));
        keys.push_back(MakeEdgeKey(q, s));
        keys.push_back(MakeEdgeKey(p, s));
      }
    }
  }
  return keys;
}

// Only a key met before is ever left out, and every key stays at its first place: the keys
// that pass are the distinct ones in the order they first came.
TEST(RecentEdgeKeys, LeavesOutOnlyRepeatsAndKeepsFirstOrder) {
  const TEdgeKey wide = MakeEdgeKey(70000, 3);
  const TEdgeKey negative = MakeEdgeKey(40000, 65535);  // a narrow key below zero
  const TEdgeKey lowest = MakeEdgeKey(0, 0);
  const TEdgeKey highest = MakeEdgeKey(INT32_MAX, INT32_MAX);
  const struct {
    std::vector<TEdgeKey> keys;
    std::vector<TEdgeKey> passed;
  } cases[] = {
      {{}, {}},
      {{lowest}, {lowest}},
      {{lowest, lowest, lowest}, {lowest}},
      {{negative, wide, negative, MakeEdgeKey(65535, 65535), wide},
       {negative, wide, MakeEdgeKey(65535, 65535)}},
      {{highest, lowest, highest, lowest}, {highest, lowest}},
  };
  for (const auto& c : cases) EXPECT_EQ(Offered(c.keys), c.passed);

  // Many keys: some slots are shared, so a repeat may pass, but nothing else changes.
  const std::vector<TEdgeKey> keys = GridKeys(40, 300);
  const std::vector<TEdgeKey> passed = Offered(keys);
  std::vector<TEdgeKey> firstPlaces;
  std::set<TEdgeKey> met;
  for (const TEdgeKey key : keys) {
    if (met.insert(key).second) firstPlaces.push_back(key);
  }
  std::vector<TEdgeKey> passedFirsts;
  std::set<TEdgeKey> metPassed;
  for (const TEdgeKey key : passed) {
    ASSERT_TRUE(met.count(key));
    if (metPassed.insert(key).second) passedFirsts.push_back(key);
  }
  EXPECT_EQ(passedFirsts, firstPlaces);
}

// What it is for: a mesh in face order names most edges twice, a row of faces apart, and
// nearly every repeat is left out even with rows of 3600 quads, for narrow keys and for wide
// ones (vertex numbers past 65535, as in every large model).
TEST(RecentEdgeKeys, LeavesOutNearlyEveryRepeatOfAMeshInFaceOrder) {
  const struct {
    int32_t rows;
    int32_t columns;
    int32_t first;
  } cases[] = {
      {20, 10, 0},      {20, 1000, 0},       {10, 3600, 0},
      {20, 10, 100000}, {20, 1000, 5000000}, {10, 3600, 12000000},
  };
  for (const auto& c : cases) {
    const std::vector<TEdgeKey> keys = GridKeys(c.rows, c.columns, c.first);
    const size_t distinct = std::set<TEdgeKey>(keys.begin(), keys.end()).size();
    const size_t repeats = keys.size() - distinct;
    const size_t passedRepeats = Offered(keys).size() - distinct;
    EXPECT_LT(passedRepeats, repeats / 20) << c.columns << " columns from " << c.first;
  }
}

}  // namespace

#include "text/block_starts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

namespace text {
namespace {

// The starts a plain sum gives.
std::vector<Extent> Summed(const std::vector<Extent>& sizes) {
  std::vector<Extent> starts;
  Extent at;
  for (const Extent& size : sizes) {
    starts.push_back(at);
    at = at + size;
  }
  return starts;
}

void ExpectAgrees(const BlockStarts& index, const std::vector<Extent>& sizes) {
  ASSERT_EQ(index.Count(), sizes.size());
  const std::vector<Extent> starts = Summed(sizes);
  Extent total;
  for (const Extent& size : sizes) total = total + size;
  EXPECT_EQ(index.Total(), total);
  for (std::size_t block = 0; block < sizes.size(); ++block) {
    ASSERT_EQ(index.StartOf(block), starts[block]) << block;
    ASSERT_EQ(index.SizeOf(block), sizes[block]) << block;
  }
  // Every line finds the last block that starts at or before it.
  const auto by_line = [](const Extent& start) { return start.lines; };
  for (std::size_t line = 0; line < total.lines + 2; ++line) {
    std::size_t expected = 0;
    for (std::size_t block = 0; block < starts.size(); ++block)
      if (starts[block].lines <= line) expected = block;
    ASSERT_EQ(index.BlockAt(line, by_line), expected) << line;
  }
}

// A change before a start that was summed already is seen by the next question, wherever it is:
// the summing is lazy but never stale.
TEST(BlockStarts, EveryStartAgreesWithAPlainSumAfterAnyChange) {
  const struct {
    const char* what;
    std::vector<Extent> sizes;  // the blocks to start from
  } cases[] = {{"one block", {{3, 30, 30}}}, {"several", {{1, 4, 4}, {2, 9, 12}, {5, 20, 20}, {1, 0, 0}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BlockStarts index;
    std::vector<Extent> sizes;
    for (const Extent& size : c.sizes) {
      index.Insert(index.Count(), size);
      sizes.push_back(size);
    }
    ExpectAgrees(index, sizes);

    index.Resize(0, {2, 2, 2});  // after the starts were summed through the end
    sizes[0] = {2, 2, 2};
    ExpectAgrees(index, sizes);

    index.Insert(0, {4, 8, 8});
    sizes.insert(sizes.begin(), Extent{4, 8, 8});
    ExpectAgrees(index, sizes);

    index.Erase(1);
    sizes.erase(sizes.begin() + 1);
    ExpectAgrees(index, sizes);
  }
}

TEST(BlockStarts, RandomChangesAndQuestionsAgreeWithAPlainSum) {
  std::mt19937 random(17);
  BlockStarts index;
  std::vector<Extent> sizes;
  const auto pick = [&random](std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random); };
  const auto extent = [&] {
    const std::size_t lines = 1 + pick(5), bytes = pick(40);
    return Extent{lines, bytes, bytes + pick(3)};
  };
  index.Insert(0, extent());
  sizes.push_back(index.SizeOf(0));
  for (int step = 0; step < 400; ++step) {
    const std::size_t block = pick(sizes.size());
    switch (pick(4)) {
      case 0: {
        const Extent size = extent();
        index.Insert(block, size);
        sizes.insert(sizes.begin() + static_cast<std::ptrdiff_t>(block), size);
        break;
      }
      case 1:
        if (sizes.size() > 1) {
          index.Erase(block);
          sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(block));
        }
        break;
      case 2: {
        const Extent size = extent();
        index.Resize(block, size);
        sizes[block] = size;
        break;
      }
      default: {
        // A question in between sums the starts through some block, as a lookup does.
        const std::vector<Extent> starts = Summed(sizes);
        ASSERT_EQ(index.StartOf(block), starts[block]) << step;
      }
    }
  }
  ExpectAgrees(index, sizes);
  index.Clear();
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_EQ(index.Total(), Extent{});
}

}  // namespace
}  // namespace text

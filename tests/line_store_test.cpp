#include "text/line_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "text/line_block.h"

namespace text {
namespace {

// Blocks that erasing leaves small are joined with the next one where both fit in one block, so a
// text that shrank is held in as few blocks as a text of its size that was never larger.
TEST(LineStore, ErasingJoinsTheBlocksItLeavesSmall) {
  LineStore store;
  constexpr std::size_t kBlocks = 8;
  constexpr std::size_t kKept = 8;  // of each block's lines
  for (std::size_t i = 1; i < kBlocks * LineBlock::kFullLines; ++i) store.PushBack("0123456789");
  ASSERT_GE(store.BlockCount(), kBlocks);
  // From the last block to the first, all but a few lines of each.
  for (std::size_t block = kBlocks; block-- > 0;) {
    const std::size_t first = block * LineBlock::kFullLines;
    const std::size_t last = std::min(first + LineBlock::kFullLines, store.LineCount() - 1);
    store.Erase(store.ToFlat({first + kKept, 0}), store.ToFlat({last, 0}));
  }
  ASSERT_EQ(store.LineCount(), kBlocks * kKept + 1);
  EXPECT_EQ(store.BlockCount(), 1u);
  for (std::size_t i = 0; i + 1 < store.LineCount(); ++i) ASSERT_EQ(store.Line(i), i == 0 ? "" : "0123456789") << i;
}

}  // namespace
}  // namespace text

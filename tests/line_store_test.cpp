#include "text/line_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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

// A listing's quick add takes a line only where the block's last line is empty and follows another,
// and the line fits within the block's size and the room it holds already, since growing is left
// to the full add; where it declines the block is as it was.
TEST(LineBlock, TheQuickAddTakesALineOnlyBeforeAnEmptyLastLineWithRoom) {
  struct Case {
    const char* what;
    std::function<void(LineBlock&)> make;
    std::string line;
    bool taken;
  };
  const auto lines = [](std::size_t count, std::size_t bytes) {
    return [count, bytes](LineBlock& block) {
      block.Reserve(LineBlock::kFullBytes, LineBlock::kFullLines);
      for (std::size_t i = 0; i < count; ++i) block.Push(std::string(bytes, 'a'));
      block.Push({});
    };
  };
  const std::vector<Case> cases = {
      {"after a line", lines(1, 3), "bc", true},
      {"the first line, before the empty one alone", lines(0, 0), "bc", false},
      {"after an open last line",
       [](LineBlock& block) {
         block.Reserve(LineBlock::kFullBytes, 16);
         block.Push("a");
         block.Push("open");
       },
       "bc", false},
      {"up to the block's size", lines(1, LineBlock::kFullBytes - 2), "bc", true},
      {"past the block's size", lines(1, LineBlock::kFullBytes - 2), "bcd", false},
      {"the block's last line", lines(LineBlock::kFullLines - 2, 1), "b", true},
      {"past the block's lines", lines(LineBlock::kFullLines - 1, 1), "b", false},
      {"past the room for bytes",
       [](LineBlock& block) {
         block.Reserve(0, 16);
         block.Push("a");
         block.Push({});
       },
       std::string(40, 'b'), false},
      {"past the room for ends",
       [](LineBlock& block) {
         block.Reserve(LineBlock::kFullBytes, 2);
         block.Push("a");
         block.Push({});
       },
       "b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineBlock block;
    c.make(block);
    const std::size_t count = block.LineCount();
    const std::string bytes(block.Line(0));
    const std::string last(block.Line(count - 1));
    EXPECT_EQ(block.TryPushBeforeEmptyLast(c.line), c.taken);
    if (c.taken) {
      ASSERT_EQ(block.LineCount(), count + 1);
      EXPECT_EQ(block.Line(count - 1), c.line);
      EXPECT_EQ(block.Line(count), "");
    } else {
      ASSERT_EQ(block.LineCount(), count);
      EXPECT_EQ(block.Line(count - 1), last);
    }
    EXPECT_EQ(block.Line(0), bytes);
  }
}

}  // namespace
}  // namespace text

#include "listing/descriptor_share.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace listing {
namespace {

TEST(DescriptorShare, LeavesAReserveAndDropsThreadsBeforeKeptDescriptors) {
  const struct {
    unsigned threads;
    int most_kept;
    std::size_t limit;
    std::size_t in_use;
    unsigned more_threads;
    unsigned share_threads;
    int share_kept;
  } cases[] = {
      // Plenty: everything asked for.
      {15, 128, 1024, 30, 0, 15, 128},
      {15, 4096, 1024, 30, 0, 15, 774},  // 994 free, 124 reserved, 6 for each of 16 readers
      // Tight: threads go first, one kept descriptor stays.
      {15, 128, 24, 4, 0, 1, 4},    // 20 free, 4 reserved: the walk's reader, one thread, 4 kept
      {15, 128, 16, 4, 0, 0, 2},    // 12 free, 4 reserved: the walk's reader, 2 kept
      {15, 128, 16, 8, 0, 0, 1},    // 8 free, 4 reserved
      {15, 128, 16, 16, 0, 0, 1},   // none free: still one, for the walk to try with
      {15, 128, 10, 30, 0, 0, 1},   // more open than the limit
      {0, 128, 1024, 30, 0, 0, 128},
      // Threads beyond those come after the kept descriptors, from what they leave.
      {15, 128, 20000, 30, 112, 127, 128},
      {15, 128, 1024, 30, 112, 122, 128},  // 870 allowed: 96 for 16 readers, 128 kept, 107 more readers
      {15, 128, 24, 4, 112, 1, 4},         // none left
  };
  for (const auto& c : cases) {
    const DescriptorShare share = ShareDescriptors(c.threads, c.most_kept, c.limit, c.in_use, c.more_threads);
    EXPECT_EQ(share.threads, c.share_threads) << c.limit << " " << c.in_use << " " << c.more_threads;
    EXPECT_EQ(share.kept, c.share_kept) << c.limit << " " << c.in_use << " " << c.more_threads;
  }
}

// Under the process's own limit, what the read-ahead may hold at most fits in what is free.
TEST(DescriptorShare, FitsUnderTheProcesssLimit) {
  const int status = testing::InChild([] {
    // Counted from what is open, which need not be the lowest numbers alone.
    const auto most_open = static_cast<rlim_t>(testing::OpenDescriptors() + 20);
    const rlimit limit{most_open, most_open};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const DescriptorShare share = ShareDescriptors(15, 128);
    const auto most_held = static_cast<std::size_t>(share.kept + kDescriptorsPerReader * static_cast<int>(share.threads + 1));
    // And the numbers they may take stay below the limit, where the table is grown to hold them.
    return share.threads < 15 && testing::OpenDescriptors() + most_held <= most_open &&
           DescriptorsReach(share) <= static_cast<int>(most_open);
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace listing

// The read-ahead's threads bringing in the memo's fresh pages ahead of the walk's adds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "listing/folder_read_ahead.h"
#include "listing/warming_queue.h"
#include "read_ahead_walk.h"
#include "temp_tree.h"
#include "text/block_memory.h"
#include "text/text_buffer.h"

namespace listing {
namespace {

using testing::TempTree;
using testing::WalkBelow;

// What became of the jobs handed to the read-ahead; a job takes no state but this.
std::atomic<int> run_count = 0;
std::atomic<int> cancelled_count = 0;
std::atomic<std::thread::id> run_on{};
void CountingJob(bool run) noexcept {
  if (run) {
    run_on = std::this_thread::get_id();
    ++run_count;
  } else {
    ++cancelled_count;
  }
}

// A read-ahead whose threads have read a tree and now wait for work, as they do while a walk
// writes its lines.
struct WaitingThreads {
  WaitingThreads() {
    for (int i = 0; i < 60; ++i)
      for (int j = 0; j < 4; ++j) tree.File("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f");
    WalkBelow(read_ahead, read_ahead.Top(tree.root(), {}));
  }
  TempTree tree;
  FolderReadAhead read_ahead{3, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0};
};

TEST(ReadAheadWarming, AWaitingThreadRunsAJobOnce) {
  WaitingThreads waiting;
  ASSERT_GT(waiting.read_ahead.threads(), 0u);
  run_count = cancelled_count = 0;
  ASSERT_TRUE(waiting.read_ahead.Warm(&CountingJob));
  // Not a measure of speed: a deadline far beyond any machine's, for a thread that never comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run_count == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(run_count, 1);
  EXPECT_NE(run_on.load(), std::this_thread::get_id());
  EXPECT_TRUE(waiting.read_ahead.GiveBackMemory());
  EXPECT_EQ(run_count, 1);
  EXPECT_EQ(cancelled_count, 0);
}

// Without a thread to run them, the jobs wait, a few at most, and each is told at the end that it
// will not be run; once the threads have stopped for want of memory, none is taken.
TEST(ReadAheadWarming, JobsLeftAreCancelledAtTheEndAndNoneIsTakenOnceTheThreadsStopped) {
  run_count = cancelled_count = 0;
  {
    FolderReadAhead read_ahead(0);
    for (std::size_t i = 0; i < WarmingQueue::kMostJobs; ++i) EXPECT_TRUE(read_ahead.Warm(&CountingJob));
    EXPECT_FALSE(read_ahead.Warm(&CountingJob));
    EXPECT_EQ(cancelled_count, 0);
  }
  EXPECT_EQ(cancelled_count, static_cast<int>(WarmingQueue::kMostJobs));
  EXPECT_EQ(run_count, 0);

  run_count = cancelled_count = 0;
  WaitingThreads waiting;
  ASSERT_TRUE(waiting.read_ahead.Warm(&CountingJob));
  EXPECT_TRUE(waiting.read_ahead.GiveBackMemory());
  EXPECT_EQ(run_count + cancelled_count, 1) << "run or cancelled, once";
  EXPECT_FALSE(waiting.read_ahead.Warm(&CountingJob));
  EXPECT_EQ(run_count + cancelled_count, 1);
}

// The memo's adds as a listing makes them, with the read-ahead's threads bringing in the slabs
// ahead: every line is as added, and the slabs go back with the text.
TEST(ReadAheadWarming, ALongListingIntoAMemoTextIsWholeWhileTheThreadsBringItsSlabsIn) {
  struct Forwarding final : text::PageWarmer {
    explicit Forwarding(FolderReadAhead& to) : read_ahead(to) {}
    bool Warm(Job job) noexcept override {
      const bool taken = read_ahead.Warm(job);
      taken_count += taken;
      return taken;
    }
    FolderReadAhead& read_ahead;
    int taken_count = 0;
  };
  const std::size_t before = text::BlockMemory::SlabBytes();
  const auto line = [](int i) { return "/tree/folder-" + std::to_string(i % 97) + "/file-" + std::to_string(i) + ".dat"; };
  constexpr int kLines = 300000;
  text::TextBuffer buffer;
  {
    WaitingThreads waiting;
    ASSERT_GT(waiting.read_ahead.threads(), 0u);
    Forwarding warmer(waiting.read_ahead);
    const text::BlockMemory::WarmingAhead warming(warmer);
    for (int i = 0; i < kLines; ++i) buffer.Add(line(i));
    EXPECT_GT(warmer.taken_count, 0);
  }
  ASSERT_EQ(buffer.lines().LineCount(), static_cast<std::size_t>(kLines) + 1);
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(buffer.lines().Line(static_cast<std::size_t>(i)), line(i)) << i;
  text::BlockMemory::GiveBackKept();
  buffer.Clear();
  EXPECT_EQ(text::BlockMemory::SlabBytes(), before);
}

}  // namespace
}  // namespace listing

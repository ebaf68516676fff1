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
std::atomic<int> given_back_count = 0;
std::atomic<std::thread::id> run_on{};
void CountingJob(bool run) noexcept {
  if (run) {
    run_on = std::this_thread::get_id();
    ++run_count;
  } else {
    ++cancelled_count;
  }
}
void CountingGiveBack() noexcept {
  // Told after every job taken was run or cancelled.
  EXPECT_EQ(cancelled_count + run_count, 1);
  ++given_back_count;
}
void ResetCounts() { run_count = cancelled_count = given_back_count = 0; }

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
  ResetCounts();
  ASSERT_TRUE(waiting.read_ahead.Warm(&CountingJob, &CountingGiveBack));
  // Not a measure of speed: a deadline far beyond any machine's, for a thread that never comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run_count == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(run_count, 1);
  EXPECT_NE(run_on.load(), std::this_thread::get_id());
  EXPECT_TRUE(waiting.read_ahead.GiveBackMemory());
  EXPECT_EQ(run_count, 1);
  EXPECT_EQ(cancelled_count, 0);
  EXPECT_EQ(given_back_count, 1);
}

// Before a thread has started, the jobs wait, a few at most, and each is told at the end that it
// will not be run; a read-ahead that is to start no thread takes none, and neither does one whose
// threads have stopped for want of memory, which has what the jobs made given back.
TEST(ReadAheadWarming, JobsNoThreadCameToAreCancelledAtTheEnd) {
  ResetCounts();
  {
    FolderReadAhead read_ahead(3);
    ASSERT_EQ(read_ahead.threads(), 0u);
    for (std::size_t i = 0; i < WarmingQueue::kMostJobs; ++i) EXPECT_TRUE(read_ahead.Warm(&CountingJob, &CountingGiveBack));
    EXPECT_FALSE(read_ahead.Warm(&CountingJob, &CountingGiveBack));
    EXPECT_EQ(cancelled_count, 0);
  }
  EXPECT_EQ(cancelled_count, static_cast<int>(WarmingQueue::kMostJobs));
  EXPECT_EQ(run_count, 0);
  EXPECT_EQ(given_back_count, 0) << "memory did not run out";

  EXPECT_FALSE(FolderReadAhead(0).Warm(&CountingJob, &CountingGiveBack));

  ResetCounts();
  WaitingThreads waiting;
  ASSERT_TRUE(waiting.read_ahead.Warm(&CountingJob, &CountingGiveBack));
  EXPECT_TRUE(waiting.read_ahead.GiveBackMemory());
  EXPECT_EQ(run_count + cancelled_count, 1) << "run or cancelled, once";
  EXPECT_EQ(given_back_count, 1);
  EXPECT_FALSE(waiting.read_ahead.Warm(&CountingJob, &CountingGiveBack));
  EXPECT_EQ(run_count + cancelled_count, 1);
}

// Hands the read-ahead the memory's job inside one that counts its runs.
struct Forwarding final : text::PageWarmer {
  explicit Forwarding(FolderReadAhead& to) : read_ahead(to) {}
  bool Warm(Job job, GiveBack give_back) noexcept override {
    inner = job;
    return read_ahead.Warm(&Counted, give_back);
  }
  static void Counted(bool run) noexcept {
    if (run) ++ran;
    inner.load()(run);
  }
  FolderReadAhead& read_ahead;
  static inline std::atomic<Job> inner = nullptr;
  static inline std::atomic<int> ran = 0;
};

// The memo's adds as a listing makes them, with the read-ahead's threads bringing in the slabs
// ahead: every line is as added, and the slabs go back with the text.
TEST(ReadAheadWarming, ALongListingIntoAMemoTextIsWholeWhileTheThreadsBringItsSlabsIn) {
  const std::size_t before = text::BlockMemory::SlabBytes();
  const auto line = [](int i) { return "/tree/folder-" + std::to_string(i % 97) + "/file-" + std::to_string(i) + ".dat"; };
  constexpr int kLines = 300000;
  text::TextBuffer buffer;
  {
    WaitingThreads waiting;
    ASSERT_GT(waiting.read_ahead.threads(), 0u);
    Forwarding warmer(waiting.read_ahead);
    // As where fresh pages come in slowly, so that the readers make the slabs.
    const text::BlockMemory::WarmingAhead warming(warmer, std::chrono::microseconds{0});
    for (int i = 0; i < kLines; ++i) buffer.Add(line(i));
  }
  EXPECT_GT(Forwarding::ran, 0) << "no slab was made ahead";
  ASSERT_EQ(buffer.lines().LineCount(), static_cast<std::size_t>(kLines) + 1);
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(buffer.lines().Line(static_cast<std::size_t>(i)), line(i)) << i;
  text::BlockMemory::GiveBackKept();
  buffer.Clear();
  EXPECT_EQ(text::BlockMemory::SlabBytes(), before);
}

}  // namespace
}  // namespace listing

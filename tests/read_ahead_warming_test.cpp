// The read-ahead's threads bringing in the memo's fresh pages ahead of the walk's adds.
#include <sys/mman.h>
#include <unistd.h>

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

// What the read-ahead told of the ranges handed to it; Done takes no state but this.
std::atomic<int> done_count = 0;
std::atomic<std::thread::id> done_on{};
void CountDone(void* /*begin*/) noexcept {
  done_on = std::this_thread::get_id();
  ++done_count;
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

std::size_t PagesIn(void* begin, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in(bytes / page);
  if (mincore(begin, bytes, in.data()) != 0) return 0;
  std::size_t count = 0;
  for (const unsigned char flags : in) count += flags & 1;
  return count;
}

TEST(ReadAheadWarming, AWaitingThreadBringsARangeInAndSaysSoOnce) {
  WaitingThreads waiting;
  ASSERT_GT(waiting.read_ahead.threads(), 0u);
  constexpr std::size_t kBytes = std::size_t{1} << 20;
  void* range = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(range, MAP_FAILED);
  madvise(range, kBytes, MADV_NOHUGEPAGE);  // so that the pages counted are the ones written
  ASSERT_EQ(PagesIn(range, kBytes), 0u);
  done_count = 0;
  ASSERT_TRUE(waiting.read_ahead.Warm(range, kBytes, &CountDone));
  // Not a measure of speed: a deadline far beyond any machine's, for a thread that never comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (done_count == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(done_count, 1);
  EXPECT_NE(done_on.load(), std::this_thread::get_id());
  EXPECT_EQ(PagesIn(range, kBytes), kBytes / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  const auto* bytes = static_cast<const unsigned char*>(range);
  for (std::size_t at = 0; at < kBytes; ++at) ASSERT_EQ(bytes[at], 0) << at;
  munmap(range, kBytes);
  EXPECT_EQ(done_count, 1);
}

// Without a thread to bring them in, the ranges wait, a few at most, and each is told at the end
// that it was not; once the threads have stopped for want of memory, none is taken.
TEST(ReadAheadWarming, RangesLeftAreToldSoAtTheEndAndNoneIsTakenOnceTheThreadsStopped) {
  std::vector<char> memory(WarmingQueue::kMostRanges + 1);
  done_count = 0;
  {
    FolderReadAhead read_ahead(0);
    for (std::size_t i = 0; i < WarmingQueue::kMostRanges; ++i) EXPECT_TRUE(read_ahead.Warm(&memory[i], 1, &CountDone));
    EXPECT_FALSE(read_ahead.Warm(&memory.back(), 1, &CountDone));
    EXPECT_EQ(done_count, 0);
  }
  EXPECT_EQ(done_count, static_cast<int>(WarmingQueue::kMostRanges));

  done_count = 0;
  WaitingThreads waiting;
  ASSERT_TRUE(waiting.read_ahead.Warm(&memory[0], 1, &CountDone));
  EXPECT_TRUE(waiting.read_ahead.GiveBackMemory());
  EXPECT_EQ(done_count, 1) << "brought in or told it was not, once";
  EXPECT_FALSE(waiting.read_ahead.Warm(&memory[1], 1, &CountDone));
  EXPECT_EQ(done_count, 1);
}

// The memo's adds as a listing makes them, with the read-ahead's threads bringing in the slabs
// ahead: every line is as added, and the slabs go back with the text.
TEST(ReadAheadWarming, ALongListingIntoAMemoTextIsWholeWhileTheThreadsBringItsSlabsIn) {
  struct Forwarding final : text::PageWarmer {
    explicit Forwarding(FolderReadAhead& to) : read_ahead(to) {}
    bool Warm(void* begin, std::size_t bytes, Done done) noexcept override {
      const bool taken = read_ahead.Warm(begin, bytes, done);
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

#pragma once

#include <atomic>

namespace listing {

// Grows the process's table of descriptors in one step, once a descriptor numbered near the first
// size whose growth costs a wait is opened. The system grows the table as the numbers open pass
// its size, doubling it; past 256, in a process of more than one thread (the window's is one), each
// growth waits for the system's grace period (10 to 47 ms measured here), and every thread that
// opens a descriptor meanwhile waits with it. A listing that keeps hundreds of folders open (a cold
// disk, a share) passed two or three such sizes, each stalling every reader; now it waits once,
// and one that stays below them never does. Safe on any thread.
class DescriptorTable {
 public:
  // Numbers from here on are near 256, the first size whose growth costs a wait.
  static constexpr int kNearCostlyGrowth = 192;

  // Grows to hold the numbers below `most` (within the process's limit), no further; one at most
  // kNearCostlyGrowth never grows.
  explicit DescriptorTable(int most) : most_(most) {}

  // Told each descriptor opened, `fd`. Changes no descriptor's number or what it refers to, and
  // holds none past its return. Throws nothing.
  void Opened(int fd) noexcept {
    if (fd < kNearCostlyGrowth || most_ <= kNearCostlyGrowth || grown_.load(std::memory_order_relaxed)) return;
    if (!grown_.exchange(true, std::memory_order_relaxed)) Grow(fd);
  }

 private:
  void Grow(int fd) const noexcept;

  const int most_;
  std::atomic<bool> grown_ = false;
};

}  // namespace listing

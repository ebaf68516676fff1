#pragma once

#include <atomic>
#include <limits>

namespace listing {

// Grows the process's table of descriptors in one step, when a descriptor takes a slot in its last
// quarter. The system grows the table as the numbers open pass its size, doubling it; in a process
// of more than one thread (the window's is one) each growth waits for a grace period of the
// system's (10 to 47 ms measured here), and every thread that opens a descriptor meanwhile waits
// with it. A listing that keeps hundreds of folders open (a cold disk, a share) passed two or three
// sizes, each stalling every reader; now it waits once. The quarter is room for the opens that
// other readers make meanwhile, which would otherwise pass the size first and have the system grow
// it once more before this does. One that stays below it never waits. Safe on any thread.
class DescriptorTable {
 public:
  // Grows, from `size_now` slots (TableSlots), to hold the numbers below `most`, no further, and
  // not at all where the process's limit on open files is below `most`: the table stays small.
  DescriptorTable(int most, int size_now)
      : most_(most), near_(most > size_now ? size_now - size_now / 4 : std::numeric_limits<int>::max()) {}

  // Told each descriptor opened, `fd`. Changes no descriptor's number or what it refers to, and
  // holds none past its return. Throws nothing.
  void Opened(int fd) noexcept {
    if (fd < near_ || grown_.load(std::memory_order_relaxed)) return;
    // Tried once: where the system will not grow it now, it grows as the numbers come.
    if (!grown_.exchange(true, std::memory_order_relaxed)) Grow(fd);
  }

 private:
  void Grow(int fd) const noexcept;

  const int most_;
  const int near_;  // the first slot of the table's last quarter; none where it holds `most` already
  std::atomic<bool> grown_ = false;
};

// The slots of the process's table of descriptors now; 64, the least a table has, where the
// system does not tell.
int TableSlots();

}  // namespace listing

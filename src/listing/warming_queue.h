#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "text/page_warmer.h"

namespace listing {

// Ranges of fresh memory that the listing's own thread is about to write, for the read-ahead's
// threads to bring in meanwhile (text::PageWarmer), so that the listing's thread does not wait for
// the system to zero fresh pages. Holds a few, first asked for first; none is taken while it is
// full, which costs the listing's thread only the zeroing it would have paid anyway. Takes no
// memory and no lock of its own: the read-ahead calls it under its lock, but for BringIn, and for
// Cancel once its threads are joined.
class WarmingQueue {
 public:
  struct Range {
    void* begin = nullptr;
    std::size_t bytes = 0;
    text::PageWarmer::Done done = nullptr;
  };
  static constexpr std::size_t kMostRanges = 8;

  // False when it is full, and the range is not taken.
  bool Push(Range range) noexcept;
  // The range asked for first, or none.
  std::optional<Range> Pop() noexcept;
  bool empty() const { return size_ == 0; }
  // Tells each range left that it will not be brought in.
  void Cancel() noexcept;

  // Writes a zero into each page of the range, which holds only zeros and which no one else
  // touches meanwhile, so that the system backs the pages now (a write fault takes only the lock
  // of the range's own mapping, where asking the system to populate it would hold every mapping of
  // the process still until the pages are in); then tells the range it is done.
  static void BringIn(const Range& range) noexcept;

 private:
  std::array<Range, kMostRanges> ranges_{};
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

}  // namespace listing

#include "listing/warming_queue.h"

#include <unistd.h>

namespace listing {

bool WarmingQueue::Push(Range range) noexcept {
  if (size_ == kMostRanges) return false;
  ranges_[(first_ + size_++) % kMostRanges] = range;
  return true;
}

std::optional<WarmingQueue::Range> WarmingQueue::Pop() noexcept {
  if (size_ == 0) return std::nullopt;
  const Range range = ranges_[first_];
  first_ = (first_ + 1) % kMostRanges;
  --size_;
  return range;
}

void WarmingQueue::Cancel() noexcept {
  while (const std::optional<Range> range = Pop()) range->done(range->begin);
}

void WarmingQueue::BringIn(const Range& range) noexcept {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Volatile, so that the stores of what the memory holds already are made all the same.
  volatile char* const bytes = static_cast<char*>(range.begin);
  for (std::size_t at = 0; at < range.bytes; at += page) bytes[at] = 0;
  range.done(range.begin);
}

}  // namespace listing

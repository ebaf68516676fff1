#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "text/page_warmer.h"

namespace listing {

// The memory's jobs of bringing in fresh pages that the listing's own thread is about to write
// (text::PageWarmer), for the read-ahead's threads to run meanwhile. Holds a few, first asked for
// first; none is taken while it is full, which costs the listing's thread only what it would have
// paid anyway. Takes no memory and no lock of its own: the read-ahead calls it under its lock, and
// runs the jobs with the lock let go, or cancels them once its threads are joined.
class WarmingQueue {
 public:
  static constexpr std::size_t kMostJobs = 8;

  // False when it is full, and the job is not taken. `give_back` is kept for ReturnUnused.
  bool Push(text::PageWarmer::Job job, text::PageWarmer::GiveBack give_back) noexcept;
  // The job asked for first, or none.
  std::optional<text::PageWarmer::Job> Pop() noexcept;
  bool empty() const { return size_ == 0; }
  // Tells each job left that it will not be run.
  void Cancel() noexcept;
  // Memory has run out: has the memory give back what the jobs made that nothing uses yet.
  void ReturnUnused() noexcept {
    if (give_back_ != nullptr) give_back_();
  }

 private:
  std::array<text::PageWarmer::Job, kMostJobs> jobs_{};
  std::size_t first_ = 0;
  std::size_t size_ = 0;
  text::PageWarmer::GiveBack give_back_ = nullptr;  // that of the last job taken
};

}  // namespace listing

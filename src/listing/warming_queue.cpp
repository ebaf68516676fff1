/*
 * A ring of fixed size holds the jobs, and Cancel drains it through Pop, calling each with false.
 */
#include "listing/warming_queue.h"

namespace listing {

bool WarmingQueue::Push(text::PageWarmer::Job job, text::PageWarmer::GiveBack give_back) noexcept {
  if (size_ == kMostJobs) return false;
  // With first_ 6 and size_ 3, the job goes to slot (6 + 3) % 8 = 1.
  jobs_[(first_ + size_++) % kMostJobs] = job;
  give_back_ = give_back;
  return true;
}

std::optional<text::PageWarmer::Job> WarmingQueue::Pop() noexcept {
  if (size_ == 0) return std::nullopt;
  const text::PageWarmer::Job job = jobs_[first_];
  first_ = (first_ + 1) % kMostJobs;
  --size_;
  return job;
}

void WarmingQueue::Cancel() noexcept {
  while (const std::optional<text::PageWarmer::Job> job = Pop()) (*job)(false);
}

}  // namespace listing

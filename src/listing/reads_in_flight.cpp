#include "listing/reads_in_flight.h"

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <thread>

namespace listing {

namespace {

std::int64_t Now(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The times the system has taken the CPU from this thread, or -1 where it cannot tell.
long Preemptions() {
  rusage usage{};
  return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : -1;
}

}  // namespace
ReadsInFlight::ReadsInFlight(unsigned least, unsigned most, unsigned cores)
    : least_(least), most_(std::max(least, most)), cores_(std::max(cores, 1U)), wanted_(least) {}

void ReadsInFlight::Timed(Duration wall, Duration cpu, unsigned reads, unsigned readers) {
  // With more readers than cores, each runs its share of a core at best: that much of its wall
  // time is the CPU's, not the storage's.
  const double crowding = std::max(1.0, static_cast<double>(readers) / cores_);
  wall_ += static_cast<double>(wall.count());
  ran_ += static_cast<double>(cpu.count()) * crowding;
  reads_ += reads;
  if (reads_ < (decided_ ? kWindow : 1)) return;
  decided_ = true;
  // A read that took no CPU time the clock could see ran for less than its tick.
  const double ran = std::max(ran_, 1000.0 * reads_);
  waits_ = wall_ > kWaitsDominate * ran && wall_ - ran > kLeastWaitNanoseconds * reads_;
  if (waits_) {
    // As many more in flight as a read waits for each time it runs (Little's law): the readers
    // there are keep the cores that busy, and `most` bounds what the storage is asked at once.
    const double more = static_cast<double>(wanted_) * (wall_ / ran);
    wanted_ = static_cast<unsigned>(std::clamp(more, static_cast<double>(wanted_), static_cast<double>(most_)));
  }
  wall_ = ran_ = 0;
  reads_ = 0;
}

ReadTimer::ReadTimer()
    : wall_start_(Now(CLOCK_MONOTONIC)), cpu_start_(Now(CLOCK_THREAD_CPUTIME_ID)), preempted_start_(Preemptions()) {}

bool ReadTimer::preempted() const { return Preemptions() != preempted_start_; }

ReadsInFlight::Duration ReadTimer::wall() const { return ReadsInFlight::Duration(Now(CLOCK_MONOTONIC) - wall_start_); }

ReadsInFlight::Duration ReadTimer::cpu() const { return ReadsInFlight::Duration(Now(CLOCK_THREAD_CPUTIME_ID) - cpu_start_); }

unsigned CoresAllowed() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int cores =
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max(cores, 1));
}

}  // namespace listing

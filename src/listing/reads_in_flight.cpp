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

// The times the system has taken the CPU from this thread, and the times it slept, or -1 where
// the system cannot tell.
struct Switches {
  long preempted = -1;
  long blocked = -1;
};

Switches SwitchesNow() {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return {};
  return {usage.ru_nivcsw, usage.ru_nvcsw};
}

}  // namespace
ReadsInFlight::ReadsInFlight(unsigned least, unsigned most, unsigned cores)
    : least_(least), most_(std::max(least, most)), cores_(std::max(cores, 1U)), wanted_(least) {}

void ReadsInFlight::Timed(Duration wall, Duration cpu, unsigned reads, unsigned blocked, unsigned readers) {
  // With more readers than cores, each runs its share of a core at best: that much of its wall
  // time is the CPU's, not the storage's.
  const double crowding = std::max(1.0, static_cast<double>(readers) / cores_);
  wall_ += static_cast<double>(wall.count());
  ran_ += static_cast<double>(cpu.count()) * crowding;
  reads_ += reads;
  blocked_ += blocked;
  if (reads_ < (decided_ ? kWindow : 1)) return;
  decided_ = true;
  // A read that took no CPU time the clock could see ran for less than its tick.
  const double ran = std::max(ran_, 1000.0 * reads_);
  waits_ = wall_ > kWaitsDominate * ran && wall_ - ran > kLeastWaitNanoseconds * reads_ && blocked_ >= kBlockedShare * reads_;
  if (waits_) {
    // The readers asked for so far, times what a read waits for each time it runs (Little's law,
    // with those asked for standing in for those measured: the first decision is made on the
    // walk's one read, before any thread runs). Each window that still waits multiplies again, so
    // the count reaches what the storage rewards within a few windows, past it rather than short
    // of it; `most` bounds what the storage is asked at once.
    const double more = static_cast<double>(wanted_) * (wall_ / ran);
    wanted_ = static_cast<unsigned>(std::clamp(more, static_cast<double>(wanted_), static_cast<double>(most_)));
  } else if (blocked_ < kBlockedShare * reads_) {
    // The reads ran rather than slept: the storage answers at once (a share's folders behind,
    // a warm tree ahead), and no more readers start than the least; those there are stay. Reads
    // that slept but not for long enough to wait, as many readers on few cores see, change nothing.
    wanted_ = least_;
  }
  wall_ = ran_ = 0;
  reads_ = blocked_ = 0;
}

ReadTimer::ReadTimer() : wall_start_(Now(CLOCK_MONOTONIC)), cpu_start_(Now(CLOCK_THREAD_CPUTIME_ID)) {
  const Switches switches = SwitchesNow();
  preempted_start_ = switches.preempted;
  blocked_start_ = switches.blocked;
}

ReadTimer::Times ReadTimer::Stop() const {
  const std::int64_t wall = Now(CLOCK_MONOTONIC) - wall_start_;
  const std::int64_t cpu = Now(CLOCK_THREAD_CPUTIME_ID) - cpu_start_;
  const Switches switches = SwitchesNow();
  return {ReadsInFlight::Duration(wall), ReadsInFlight::Duration(cpu), switches.preempted != preempted_start_,
          switches.blocked != blocked_start_};
}

unsigned CoresAllowed() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int cores =
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max(cores, 1));
}

}  // namespace listing

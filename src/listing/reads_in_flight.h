#pragma once

#include <chrono>
#include <cstdint>

namespace listing {

// How many readers the read-ahead keeps busy, from what its reads cost: where a read runs on the
// CPU (a warm page cache), the cores bound the listing and `least` readers are as fast as any
// more; where it waits (a network share, a cold disk), the storage answers as many requests at once
// as are put to it, and the readers come to what keeps the cores as busy as the reads let them,
// at most `most`. It is told the reads timed, and decides; it starts nothing itself.
class ReadsInFlight {
 public:
  using Duration = std::chrono::nanoseconds;

  // From `least` readers up to `most` (at least `least`), on `cores` cores.
  ReadsInFlight(unsigned least, unsigned most, unsigned cores);

  // `reads` reads took `wall` in all, `cpu` of it running, `blocked` of them sleeping on the way,
  // while `readers` were reading: past the cores, a reader that runs waits its turn for one, which
  // is not the storage's wait.
  void Timed(Duration wall, Duration cpu, unsigned reads, unsigned blocked, unsigned readers);

  // The readers wanted now: never fewer than `least`, never more than `most`; the least again
  // once a window's reads run rather than sleep.
  unsigned wanted() const { return wanted_; }
  // True when the last reads timed waited more than they ran: the storage, not the CPU, sets the
  // pace, and readers pay from the first folder.
  bool waits() const { return waits_; }

  // Reads are timed a window at a time; the first decision comes after the first read.
  static constexpr unsigned kWindow = 8;
  // Reads wait when their time is more than this many times what they ran, after the cores' share,
  // and by at least kLeastWaitNanoseconds a read: a warm listing's reads wait now and then too, a thread's
  // first ones for the memory it touches (up to 3 times what they ran, some 40 us a read, seen
  // over the 200,000 folders of one file on 15 cores), where a disk's or a share's wait a read is
  // a hundred microseconds and more.
  static constexpr double kWaitsDominate = 4.0;
  static constexpr double kLeastWaitNanoseconds = 50'000;
  // And most of the reads slept: every read from a share or a cold disk does, where a warm read
  // that slept for the memory it touched then waits for a core as long as the machine is loaded.
  static constexpr double kBlockedShare = 0.75;

 private:
  const unsigned least_;
  const unsigned most_;
  const unsigned cores_;
  unsigned wanted_;
  bool waits_ = false;
  bool decided_ = false;
  double wall_ = 0;
  double ran_ = 0;
  unsigned reads_ = 0;
  unsigned blocked_ = 0;
};

// Times one read on the thread that reads: its wall time and the CPU time that thread used.
class ReadTimer {
 public:
  struct Times {
    ReadsInFlight::Duration wall;
    ReadsInFlight::Duration cpu;
    // The system took the CPU from the thread meanwhile (to run another process, on a loaded
    // machine): the read then waited for a core, not for the storage, and tells nothing.
    bool preempted;
    // The thread slept meanwhile, as a read does that waits for the storage.
    bool blocked;
  };

  ReadTimer();
  // What the read took since the timer was made.
  Times Stop() const;

 private:
  std::int64_t wall_start_;
  std::int64_t cpu_start_;
  long preempted_start_;
  long blocked_start_;
};

// The cores this process may run on, which taskset or a container's limits make fewer than the
// machine's; at least 1.
unsigned CoresAllowed();

}  // namespace listing

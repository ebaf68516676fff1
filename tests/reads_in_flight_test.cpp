#include "listing/reads_in_flight.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace listing {
namespace {

using std::chrono::microseconds;

// One window of reads as a scripted clock times them: each took `wall`, `cpu` of it running, with
// `readers` reading; each slept on the way when `blocked`.
struct Window {
  microseconds wall;
  microseconds cpu;
  unsigned readers;
  bool blocked;
};

struct Case {
  const char* storage;
  unsigned least, most, cores;
  std::vector<Window> windows;
  bool waits;
  unsigned wanted;
};

// Each case times its windows of kWindow reads, the first one read alone as the walk reads it
// before any thread starts, and ends with the readers wanted.
TEST(ReadsInFlight, FitsTheReadersToWhatTheReadsWaitFor) {
  const Case cases[] = {
      // A warm page cache: the reads run, and the readers stay at the cores' count.
      {"warm", 3, 127, 2, {{microseconds(12), microseconds(10), 1, false}, {microseconds(14), microseconds(10), 4, false}}, false, 3},
      // Twice the cores, each read running its share of a core: that wait is the CPU's.
      {"warm, crowded", 3, 127, 2, {{microseconds(10), microseconds(10), 1, false}, {microseconds(20), microseconds(10), 4, false}}, false, 3},
      {"warm, far past the cores", 29, 127, 15, {{microseconds(30), microseconds(10), 30, false}}, false, 29},
      // A share: a round trip of 1 ms for a read that runs 20 us, up to the most at once.
      {"share", 3, 127, 2, {{microseconds(1000), microseconds(20), 1, true}}, true, 127},
      {"share, bounded by descriptors", 3, 40, 2, {{microseconds(5000), microseconds(20), 1, true}}, true, 40},
      // A thread's first reads sleep for the memory they touch: short waits, not the storage's.
      {"warm, first touches", 3, 127, 15, {{microseconds(60), microseconds(20), 1, true}, {microseconds(60), microseconds(20), 10, true}}, false, 3},
      {"warm, waits too short", 3, 127, 2, {{microseconds(45), microseconds(5), 1, true}}, false, 3},
      // A cold disk: a read waits five times what it runs, and more readers each window.
      {"cold disk", 3, 127, 2, {{microseconds(500), microseconds(100), 1, true}}, true, 15},
      {"cold disk, two windows", 3, 127, 2, {{microseconds(500), microseconds(100), 1, true}, {microseconds(500), microseconds(100), 2, true}}, true, 75},
      // Reads the CPU clock cannot see take one of its ticks: not a wait.
      {"too short to see", 3, 127, 2, {{microseconds(1), microseconds(0), 1, false}}, false, 3},
      // A loaded machine (or a virtual one whose host runs others) stretches reads that never slept.
      {"warm, loaded", 3, 127, 2, {{microseconds(500), microseconds(20), 1, false}, {microseconds(500), microseconds(20), 4, false}}, false, 3},
      // Reads that still sleep, but for less than they wait their turn among many readers on few
      // cores: the readers wanted stay.
      {"share, then crowded", 3, 127, 2, {{microseconds(1000), microseconds(20), 1, true}, {microseconds(60), microseconds(20), 127, true}}, false, 127},
      // One slow first read, then reads that run (a warm tree behind a share's folder, or a first
      // read that waited on the journal): the least again, so no more start.
      {"share, then warm", 3, 127, 2, {{microseconds(1000), microseconds(20), 1, true}, {microseconds(14), microseconds(10), 127, false}}, false, 3},
      // Asked for more than the most: the least, which the caller fitted already.
      {"least above most", 8, 4, 2, {{microseconds(1000), microseconds(20), 1, true}}, true, 8},
      // One worker: no thread, whatever the reads.
      {"no threads", 0, 0, 2, {{microseconds(1000), microseconds(20), 1, true}}, true, 0},
  };
  for (const Case& c : cases) {
    ReadsInFlight in_flight(c.least, c.most, c.cores);
    EXPECT_EQ(in_flight.wanted(), c.least) << c.storage;
    for (std::size_t window = 0; window < c.windows.size(); ++window) {
      const Window& w = c.windows[window];
      // The first decision comes after the walk's first read; the next ones a window at a time.
      const unsigned reads = window == 0 ? 1 : ReadsInFlight::kWindow;
      for (unsigned read = 0; read < reads; ++read) in_flight.Timed(w.wall, w.cpu, 1, w.blocked ? 1 : 0, w.readers);
    }
    EXPECT_EQ(in_flight.waits(), c.waits) << c.storage;
    EXPECT_EQ(in_flight.wanted(), c.wanted) << c.storage;
    EXPECT_GE(in_flight.wanted(), c.least) << c.storage;
  }
}

// After the first read, a window's reads decide together: a read that waited among seven that ran
// waits no more than its share, and reads told at once count as many.
TEST(ReadsInFlight, DecidesAWindowAtATime) {
  ReadsInFlight in_flight(3, 127, 2);
  in_flight.Timed(microseconds(10), microseconds(10), 1, 0, 1);
  ASSERT_FALSE(in_flight.waits());
  in_flight.Timed(microseconds(1000), microseconds(20), 1, 1, 4);
  EXPECT_FALSE(in_flight.waits()) << "decided before its window was whole";
  EXPECT_EQ(in_flight.wanted(), 3u);
  in_flight.Timed(microseconds(7 * 10), microseconds(7 * 10), ReadsInFlight::kWindow - 1, 5, 4);
  // 1,070 us against 90 us run, crowded 2 times, 111 us a read, 6 of 8 slept: waits, and 3 x 1070
  // / 180 readers.
  EXPECT_TRUE(in_flight.waits());
  EXPECT_EQ(in_flight.wanted(), 17u);
}

}  // namespace
}  // namespace listing

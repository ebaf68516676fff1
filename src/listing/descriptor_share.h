#pragma once

#include <cerrno>
#include <cstddef>

namespace listing {

// What the read-ahead may hold of the process's descriptors (RLIMIT_NOFILE): a share of those not
// open yet, leaving a reserve to the rest of the program.
struct DescriptorShare {
  unsigned threads;        // reading threads besides the walk's own
  int kept;                // descriptors kept open between reads, at least 1
  std::size_t in_use = 0;  // open in the process when it was shared
};

// The most folders a reader (a thread, or the walk while it waits for one) takes at once, a batch.
inline constexpr int kMostInBatch = 4;
// Each reader holds at most this many at once: those of the folders of its batch that it has read
// and not handed over yet, the one it reads, and two on its way to that folder's parent when the
// parent's descriptor had to be let go.
inline constexpr int kDescriptorsPerReader = kMostInBatch + 2;

// The share for `threads` threads wanted and at most `most_kept` kept, under a limit of `limit`
// descriptors of which `in_use` are open. Threads are left out before the kept ones go below one.
// Up to `more_threads` threads beyond those come only from what the kept ones leave.
DescriptorShare ShareDescriptors(unsigned threads, int most_kept, std::size_t limit, std::size_t in_use,
                                 unsigned more_threads = 0);
// The same under the process's limit and with the descriptors it has open now.
DescriptorShare ShareDescriptors(unsigned threads, int most_kept, unsigned more_threads = 0);

// How far the numbers of the process's descriptors reach while the read-ahead holds all of its
// share, the system numbering each one opened from the lowest free: those open when it was shared
// and the share.
int DescriptorsReach(const DescriptorShare& share);

// The system's answers when the process, or the whole system, has no descriptor left: a reason to
// wait for one, not a reason a folder cannot be read.
constexpr bool IsOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }
// Out of descriptors or of memory: the folder is read again once the readers have given theirs
// back, not counted as unreadable.
constexpr bool IsShortage(int error) { return IsOutOfDescriptors(error) || error == ENOMEM; }

}  // namespace listing

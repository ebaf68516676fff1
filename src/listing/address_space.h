#pragma once

#include <cstddef>

namespace listing {

// What the read-ahead may take of the address space that the process's limits leave (RLIMIT_AS,
// and RLIMIT_DATA where it is lower): a small share, so that the lines a listing makes have the
// rest. Measured on the 1.1M tree, the default and 32 workers then list every file in the address
// space that one worker needs, on the walks and on the collector's joined text, one allocation as
// large as all the names made after the walk (153 MB; with four times the share, 157 and 159).
struct AddressSpaceShare {
  unsigned threads;    // reading threads besides the walk's own
  std::size_t budget;  // bytes that the folders read ahead may hold (ReadBudget)
  int arenas;          // allocator arenas the threads may make, the main one among them
};

// Every allocator arena but the main one reserves this much address space as it is made, whatever
// it comes to hold.
inline constexpr std::size_t kArenaBytes = std::size_t{64} << 20;
// The most arenas there are where the address space allows: each thread that allocates would
// otherwise get one of its own.
inline constexpr int kMostArenas = 4;
// What a thread takes beyond the folders it reads: its stack and guard page, its reader's buffers
// (a scratch buffer and a chunk of records), a batch of nodes, and the allocator's rounding.
std::size_t BytesPerThread();

// The share for `threads` threads and `budget` bytes wanted, with `left` bytes of address space
// left (SIZE_MAX for no limit): the threads take at most a sixty-fourth of what is left, the budget
// a hundred-and-twenty-eighth, and the arenas beyond the main one come only where they take at
// most an eighth.
AddressSpaceShare ShareAddressSpace(unsigned threads, std::size_t budget, std::size_t left);
// The same with what the process's limits leave now.
AddressSpaceShare ShareAddressSpace(unsigned threads, std::size_t budget);

// The process's size and its data, from /proc/self/statm, in bytes; 0 where it cannot be read.
struct AddressSpaceInUse {
  std::size_t size = 0;
  std::size_t data = 0;
};
AddressSpaceInUse ReadAddressSpaceInUse();

// The address space the process's limits leave now, or SIZE_MAX where there are none.
std::size_t AddressSpaceLeft();

}  // namespace listing

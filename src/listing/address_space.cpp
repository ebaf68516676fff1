#include "listing/address_space.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "listing/folder_records.h"
#include "listing/reader_threads.h"

namespace listing {

namespace {

// The least budget worth reading ahead with: a few batches of small folders.
constexpr std::size_t kLeastBudget = std::size_t{256} << 10;

std::size_t Left(int resource, std::size_t used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const auto soft = static_cast<std::size_t>(limit.rlim_cur);
  return soft > used ? soft - used : 0;
}

}  // namespace

AddressSpaceInUse ReadAddressSpaceInUse() {
  AddressSpaceInUse in_use;
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (!statm) return in_use;
  unsigned long pages[6] = {};
  if (std::fscanf(statm, "%lu %lu %lu %lu %lu %lu", &pages[0], &pages[1], &pages[2], &pages[3], &pages[4], &pages[5]) == 6) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    in_use = {pages[0] * page, pages[5] * page};
  }
  std::fclose(statm);
  return in_use;
}

std::size_t BytesPerThread() {
  return ReaderThreads::kStackBytes + (std::size_t{4} << 10) + RecordReader::kInitialScratch + RecordReader::kChunkBytes +
         (std::size_t{64} << 10);
}

AddressSpaceShare ShareAddressSpace(unsigned threads, std::size_t budget, std::size_t left) {
  if (left == SIZE_MAX) return {threads, budget, kMostArenas};
  // What the threads' buffers and the folders read ahead held stays in the allocator's heap once
  // they are gone, in holes under the names made meanwhile, which no allocation larger than a hole
  // can use (the collector's joined text, made after the walk): both are a small part of what is
  // left, small enough that their holes fit in the room that one worker's listing leaves.
  const bool arenas = left / 8 >= (kMostArenas - 1) * kArenaBytes;
  const auto fitted = static_cast<unsigned>(std::min<std::size_t>(threads, left / 64 / BytesPerThread()));
  return {fitted, std::clamp(left / 128, std::min(kLeastBudget, budget), budget), arenas ? kMostArenas : 1};
}

AddressSpaceShare ShareAddressSpace(unsigned threads, std::size_t budget) { return ShareAddressSpace(threads, budget, AddressSpaceLeft()); }

std::size_t AddressSpaceLeft() {
  const AddressSpaceInUse in_use = ReadAddressSpaceInUse();
  return std::min(Left(RLIMIT_AS, in_use.size), Left(RLIMIT_DATA, in_use.data));
}

}  // namespace listing

#include "listing/descriptor_share.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace listing {

namespace {

// A limit past this is no limit for a listing.
constexpr std::size_t kMostLimit = std::size_t{1} << 20;
// Left to the rest of the program: at least this, and an eighth of what is free.
constexpr std::size_t kLeastReserve = 4;

// The descriptors open now, counted in /proc/self/fd; the one that counts them is not counted.
std::size_t OpenDescriptors(std::size_t limit) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return errno == EMFILE || errno == ENFILE ? limit : 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(fds))
    if (entry->d_name[0] != '.') ++count;
  closedir(fds);
  return count > 0 ? count - 1 : 0;
}

}  // namespace

DescriptorShare ShareDescriptors(unsigned threads, int most_kept, std::size_t limit, std::size_t in_use,
                                 unsigned more_threads) {
  const std::size_t free = limit > in_use ? limit - in_use : 0;
  const std::size_t reserve = std::max(kLeastReserve, free / 8);
  const std::size_t allowed = free > reserve ? free - reserve : 0;
  const auto per_reader = static_cast<std::size_t>(kDescriptorsPerReader);
  // The walk's own reader and one kept descriptor come first.
  const std::size_t for_threads = allowed > per_reader + 1 ? (allowed - per_reader - 1) / per_reader : 0;
  const auto share_threads = static_cast<unsigned>(std::min<std::size_t>(threads, for_threads));
  const std::size_t readers = per_reader * (share_threads + std::size_t{1});
  const std::size_t kept =
      std::clamp<std::size_t>(allowed > readers ? allowed - readers : 1, 1, static_cast<std::size_t>(std::max(most_kept, 1)));
  const std::size_t left = allowed > readers + kept ? allowed - readers - kept : 0;
  const auto more = static_cast<unsigned>(std::min<std::size_t>(more_threads, left / per_reader));
  return {share_threads + more, static_cast<int>(kept), in_use};
}

int DescriptorsReach(const DescriptorShare& share) {
  const std::size_t readers = static_cast<std::size_t>(kDescriptorsPerReader) * (share.threads + std::size_t{1});
  return static_cast<int>(std::min<std::size_t>(share.in_use + static_cast<std::size_t>(share.kept) + readers, kMostLimit));
}

DescriptorShare ShareDescriptors(unsigned threads, int most_kept, unsigned more_threads) {
  rlimit limit{};
  const std::size_t soft =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? std::min<std::size_t>(limit.rlim_cur, kMostLimit) : kMostLimit;
  return ShareDescriptors(threads, most_kept, soft, OpenDescriptors(soft), more_threads);
}

}  // namespace listing

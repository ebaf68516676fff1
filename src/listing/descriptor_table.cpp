#include "listing/descriptor_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace listing {

void DescriptorTable::Grow(int fd) const noexcept {
  rlimit limit{};
  int highest = most_ - 1;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    highest = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(highest), limit.rlim_cur - 1));
  // Open already, `highest` has its slot in the table.
  if (highest <= fd || fcntl(highest, F_GETFD) != -1) return;
  // A copy at the lowest free number from `highest` on makes the system grow the table to hold
  // it; closed at once, it leaves every other number as it was.
  const int probe = fcntl(fd, F_DUPFD_CLOEXEC, highest);
  if (probe >= 0) close(probe);
}

}  // namespace listing

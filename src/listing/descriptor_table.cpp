#include "listing/descriptor_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace listing {

void DescriptorTable::Grow(int fd) const noexcept {
  // Open already, the highest number has its slot in the table.
  const int highest = most_ - 1;
  if (fcntl(highest, F_GETFD) != -1) return;
  // A copy at the lowest free number from `highest` on makes the system grow the table to hold
  // it; closed at once, it leaves every other number as it was. The system refuses a number past
  // the process's limit.
  const int probe = fcntl(fd, F_DUPFD_CLOEXEC, highest);
  if (probe >= 0) close(probe);
}

int TableSlots() {
  constexpr int kLeast = 64;
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return kLeast;
  int slots = kLeast;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "FDSize: %d", &slots) == 1) break;
  std::fclose(status);
  return slots;
}

}  // namespace listing

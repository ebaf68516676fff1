#include "listing/descriptor_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "temp_tree.h"

namespace listing {
namespace {

// The slots of the process's table of descriptors, as the system reports them.
int TableSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("FDSize:", 0) == 0) return std::stoi(line.substr(7));
  return -1;
}

// The numbers open, but the one that lists them.
std::set<int> OpenNumbers() {
  std::set<int> numbers;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return numbers;
  while (const dirent* entry = readdir(fds))
    if (entry->d_name[0] != '.') numbers.insert(std::stoi(entry->d_name));
  numbers.erase(dirfd(fds));
  closedir(fds);
  return numbers;
}

ino_t Inode(int fd) {
  struct stat status{};
  return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

TEST(DescriptorTable, GrowsOnceNearTheCostlySizesToHoldWhatIsAskedNoMore) {
  const struct {
    const char* what;
    int most;
    int opened;       // the number told as opened
    rlim_t limit;     // on open files, 0 for the process's own
    int own;          // a descriptor of the program's own there, -1 for none
    int least_after;  // the table holds at least this many slots after, 0 when it is not to grow
    int most_after;   // and at most this many, unless it held more before
  } cases[] = {
      {"near the costly sizes", 1000, 200, 0, -1, 1000, 1024},
      {"within the limit", 1000, 200, 300, -1, 300, 512},
      {"below them", 1000, 100, 0, -1, 0, 0},
      {"asked for no more than it holds", 150, 200, 0, -1, 0, 0},
      {"the program's own at the top", 1024, 200, 0, 1023, 0, 0},
      {"the program's own at the limit's top", 1000, 200, 300, 299, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = testing::InChild([&c] {
      if (c.limit != 0) {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        limit.rlim_cur = c.limit;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
      }
      const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      const int opened = fcntl(null, F_DUPFD_CLOEXEC, c.opened);
      const int own = c.own >= 0 ? fcntl(null, F_DUPFD_CLOEXEC, c.own) : -1;
      if (opened != c.opened || own != c.own) return false;
      const std::set<int> before = OpenNumbers();
      const int size_before = TableSize();
      DescriptorTable table(c.most);
      table.Opened(opened);
      const int size = TableSize();
      // Every number stays what it was: none taken, none let go, the program's own still its own.
      const bool same = OpenNumbers() == before && (own < 0 || Inode(own) == Inode(null));
      // The next descriptor opened takes the lowest free number, as before.
      const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
      int lowest = 0;
      while (before.count(lowest) != 0) ++lowest;
      const bool sized = c.least_after == 0 ? size == size_before
                                            : size >= c.least_after && size <= std::max(size_before, c.most_after);
      return same && next == lowest && sized;
    });
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace listing

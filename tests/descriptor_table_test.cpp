#include "listing/descriptor_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "temp_tree.h"

namespace listing {
namespace {

struct stat Identity(int fd) {
  struct stat status{};
  fstat(fd, &status);
  return status;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A number told in quarters of the table's size S in slots, less some: times * S / 4 - less.
struct Sized {
  int times;
  int less;
  int Of(int slots) const { return times * slots / 4 - less; }
};

TEST(DescriptorTable, GrowsFromItsLastQuarterToHoldWhatIsAskedNoMore) {
  const int slots = TableSlots();
  ASSERT_GE(slots, 64);
  rlimit process{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &process), 0);
  const struct {
    const char* what;
    Sized most;
    Sized opened;      // the number told as opened
    Sized limit;       // on open files, {0, 0} for the process's own
    Sized own;         // a descriptor of the program's own there, {0, 1} for none
    bool grows;        // to hold `most`, and less than twice as many
  } cases[] = {
      {"in its last slot", {16, 0}, {4, 1}, {0, 0}, {0, 1}, true},
      {"in its last quarter", {16, 0}, {3, 0}, {0, 0}, {0, 1}, true},
      {"below its last quarter", {16, 0}, {3, 1}, {0, 0}, {0, 1}, false},
      {"asked for no more than it holds", {4, 0}, {4, 1}, {0, 0}, {0, 1}, false},
      {"under a limit below what is asked", {16, 0}, {4, 1}, {8, 0}, {0, 1}, false},
      {"the program's own at the top", {16, 0}, {4, 1}, {32, 0}, {16, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int limit = c.limit.Of(slots);
    if (limit > 0 && static_cast<rlim_t>(limit) > process.rlim_max) {
      std::printf("not tried, the hard limit on open files being below %d: %s\n", limit, c.what);
      continue;
    }
    const int status = testing::InChild([&c, slots, limit] {
      if (limit > 0) {
        rlimit lowered{};
        if (getrlimit(RLIMIT_NOFILE, &lowered) != 0) return false;
        lowered.rlim_cur = static_cast<rlim_t>(limit);
        if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return false;
      }
      const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const int opened = fcntl(null, F_DUPFD_CLOEXEC, c.opened.Of(slots));
      const int most = c.most.Of(slots);
      DescriptorTable table(most, TableSlots());
      // The program may open its own after the table's size was read.
      const int own = c.own.Of(slots) >= 0 ? fcntl(root, F_DUPFD_CLOEXEC, c.own.Of(slots)) : -1;
      if (opened != c.opened.Of(slots) || own != c.own.Of(slots)) return false;
      const std::set<int> before = testing::OpenDescriptorNumbers();
      const int size_before = TableSlots();
      table.Opened(opened);
      const int size = TableSlots();
      // Every number stays what it was: none taken, none let go, the program's own still its own.
      const bool same = testing::OpenDescriptorNumbers() == before && (own < 0 || SameFile(Identity(own), Identity(root)));
      // The next descriptor opened takes the lowest free number, as before.
      const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
      int lowest = 0;
      while (before.count(lowest) != 0) ++lowest;
      const bool sized = c.grows ? size >= most && size < 2 * most : size == size_before;
      return same && next == lowest && sized;
    });
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace listing

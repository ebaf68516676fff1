// The read-ahead within the address space that the process's limits leave.
#include "listing/address_space.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "listing/folder_read_ahead.h"
#include "temp_tree.h"

namespace listing {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(ShareAddressSpace, FitsThreadsBudgetAndArenasToWhatIsLeft) {
  constexpr std::size_t kBudget = FolderReadAhead::kBudget;
  // The threads whose stacks and buffers take a sixty-fourth of what is left, at most the 15 asked for.
  const auto fitting = [](std::size_t left) {
    return static_cast<unsigned>(std::min<std::size_t>(15, left / 64 / BytesPerThread()));
  };
  const struct {
    std::size_t left;
    unsigned threads;
    std::size_t budget;
    int arenas;
  } cases[] = {
      {SIZE_MAX, 15, kBudget, kMostArenas},  // no limit
      {8192 * kMiB, 15, kBudget, kMostArenas},
      // Under 1.5 GiB the arenas' reserves would take more than an eighth: one for all.
      {1024 * kMiB, fitting(1024 * kMiB), 8 * kMiB, 1},
      {300 * kMiB, fitting(300 * kMiB), 300 * kMiB / 128, 1},
      // A few hundred megabytes: a few threads, their stacks and buffers within a sixty-fourth.
      {160 * kMiB, fitting(160 * kMiB), 160 * kMiB / 128, 1},
      // A few megabytes or none: no thread, and the least budget for the walk's own reads.
      {4 * kMiB, 0, 256 << 10, 1},
      {0, 0, 256 << 10, 1},
  };
  for (const auto& c : cases) {
    const AddressSpaceShare share = ShareAddressSpace(15, kBudget, c.left);
    EXPECT_EQ(share.threads, c.threads) << c.left;
    EXPECT_EQ(share.budget, c.budget) << c.left;
    EXPECT_EQ(share.arenas, c.arenas) << c.left;
  }
}

// The lines and exit status of bench_listing's `method`, built without sanitizers, over `tree` with
// `workers` ("" for the default) under an address-space limit of `limit` bytes.
struct Listed {
  long lines = -1;
  int status = -1;
};

Listed ListUnder(const char* method, std::size_t limit, const std::string& tree, const std::string& workers) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    const rlimit within{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_AS, &within);
    const char* argv[] = {PLAIN_LISTING, method, tree.c_str(), workers.empty() ? nullptr : workers.c_str(), nullptr};
    execv(PLAIN_LISTING, const_cast<char* const*>(argv));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  Listed listed;
  waitpid(child, &listed.status, 0);
  if (std::sscanf(text.c_str(), "%ld lines", &listed.lines) != 1) listed.lines = -1;
  return listed;
}

// Three levels of eight folders, twenty files in each.
void MakeTree(testing::TempTree& tree, std::size_t& files) {
  std::vector<std::string> level{""};
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<std::string> below;
    for (const std::string& folder : level) {
      for (int i = 0; i < 20; ++i) tree.File(folder + "file-" + std::to_string(i));
      files += 20;
      if (depth < 3)
        for (int i = 0; i < 8; ++i) below.push_back(folder + "folder-" + std::to_string(i) + "/");
    }
    level = std::move(below);
  }
}

// At the smallest limit under which one worker lists every file, the default workers and many
// more list every file too: the threads and the read-ahead fit in what the limit leaves, and when
// memory runs out all the same, they give it back and the walk reads on alone.
TEST(AddressSpaceLimit, WhereOneWorkerListsATreeAnyWorkersDo) {
  testing::TempTree tree;
  std::size_t files = 0;
  MakeTree(tree, files);
  // A walk, and the collector, whose text at the end takes as much memory again as its names.
  for (const char* method : {"walk2", "collector"}) {
    SCOPED_TRACE(method);
    const auto lists_all = [&](std::size_t limit, const std::string& workers) {
      const Listed listed = ListUnder(method, limit, tree.root(), workers);
      return listed.lines == static_cast<long>(files) && WIFEXITED(listed.status) && WEXITSTATUS(listed.status) == 0;
    };
    std::size_t fails = 0, lists = 1024 * kMiB;
    ASSERT_TRUE(lists_all(lists, "1"));
    while (lists - fails > kMiB / 4) {
      const std::size_t middle = fails + (lists - fails) / 2;
      (lists_all(middle, "1") ? lists : fails) = middle;
    }
    for (const char* workers : {"", "2", "16", "32"}) {
      EXPECT_TRUE(lists_all(lists, workers)) << (*workers ? workers : "default") << " workers under " << lists << " bytes";
    }
    // Under that, where one worker cannot, the listing ends with a closing line: exit 1, not a crash.
    const Listed short_of = ListUnder(method, fails, tree.root(), "");
    EXPECT_TRUE(WIFEXITED(short_of.status)) << short_of.status;
  }
}

}  // namespace
}  // namespace listing

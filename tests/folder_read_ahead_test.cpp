// The read-ahead driven as a walk drives it, for what the walk's lines do not show: the system
// calls it makes and the bounds it keeps.
#include "listing/folder_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "read_ahead_walk.h"
#include "temp_tree.h"

namespace listing {
namespace {

using testing::OpenDescriptors;
using testing::TempTree;
using testing::WalkBelow;

// The name of the two that the folder lists first.
std::string ListedFirst(const std::string& folder, const std::string& one, const std::string& other) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == one || name == other) return name;
  }
  return one;
}

// Each level holds two subfolders; the one listed first goes on down, so the walk comes back to
// the other at every level, deep below where the descriptors ran out. Opening each folder again
// down from the deepest one kept would cost the square of the depth.
TEST(FolderReadAhead, OpensEachFolderOfADeepBranchingTreeAFewTimesAtMost) {
  constexpr int kDepth = 300;
  TempTree tree;
  std::string level;
  for (int i = 0; i < kDepth; ++i) {
    tree.File(level + "b/f");
    tree.File(level + "d/g");
    level += ListedFirst(tree.Path(level), "b", "d") + "/";
  }
  constexpr std::size_t kFolders = 1 + 2 * kDepth;
  // The walk's own thread alone with tiny bounds, and with one more thread, whose reads race the
  // walk's, with the bound it has by default.
  const struct {
    unsigned threads;
    int kept;
  } cases[] = {{0, 1}, {0, 2}, {0, 8}, {1, FolderReadAhead::kKeptDescriptors}};
  for (const auto [threads, kept] : cases) {
    FolderReadAhead read_ahead(threads, FolderReadAhead::kBudget, kept);
    EXPECT_EQ(WalkBelow(read_ahead, read_ahead.Top(tree.root(), {})), kFolders);
    EXPECT_LE(read_ahead.opens(), 3 * kFolders) << threads << " threads, " << kept << " kept";
  }
}

// The collector enters no hidden folder; told so, the read-ahead opens none, however deep, while
// its threads have time on their hands as the walk goes down a chain of shown ones.
TEST(FolderReadAhead, ReadsAheadOnlyTheSubfoldersTheWalkEnters) {
  TempTree tree;
  std::string chain;
  for (int i = 0; i < 20; ++i) chain += "/a";
  for (int i = 0; i < 8; ++i) tree.File(".hidden" + std::to_string(i) + chain + "/f");
  tree.File("shown" + chain + "/f");
  FolderReadAhead read_ahead(4, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
  read_ahead.ReadAheadOnly([](const struct dirent64& record) { return record.d_name[0] != '.'; });
  const std::shared_ptr<FolderNode> top = read_ahead.Top(tree.root(), {});
  const std::shared_ptr<FolderNode> shown = read_ahead.Child(top, "shown");
  ASSERT_TRUE(shown);
  EXPECT_EQ(WalkBelow(read_ahead, shown), 21u);
  EXPECT_EQ(read_ahead.opens(), 22u);
  // Asked for all the same, it is read then.
  const std::shared_ptr<FolderNode> asked = read_ahead.Child(top, ".hidden0");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->open_error, 0);
  EXPECT_EQ(asked->subfolders.size(), 1u);
}

// Threads that have nothing left to read hold no descriptor while they wait: once the walk has
// taken every folder, at most the top folder's is still on its way to being closed.
TEST(FolderReadAhead, HoldsNoDescriptorOfAFolderTakenWhileItsThreadsWait) {
  TempTree tree;
  for (int i = 0; i < 32; ++i) tree.File("leaf" + std::to_string(i) + "/f");
  const std::size_t before = OpenDescriptors();
  FolderReadAhead read_ahead(8);
  EXPECT_EQ(WalkBelow(read_ahead, read_ahead.Top(tree.root(), {})), 33u);
  EXPECT_LE(OpenDescriptors(), before + 1);
}

std::size_t Threads() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// A chain of single subfolders cannot be read ahead by more than one reader at a time, and a
// thread would only hand each folder over late: the walk reads it alone, starting no thread, while
// a tree beside it that can be read in parallel starts them.
TEST(FolderReadAhead, ReadsAChainOnTheWalksThreadAlone) {
  TempTree tree;
  std::string chain = "chain";
  for (int i = 0; i < 100; ++i) {
    tree.File(chain + "/f");
    chain += "/d";
  }
  for (int i = 0; i < 16; ++i) tree.File("wide/" + std::to_string(i) + "/f");
  const std::size_t before = Threads();
  FolderReadAhead read_ahead(4);
  std::shared_ptr<FolderNode> folder = read_ahead.Top(tree.Path("chain"), {});
  std::size_t levels = 1, most = Threads();
  while (folder && !folder->subfolders.empty()) {
    folder = read_ahead.Child(folder, "d");
    most = std::max(most, Threads());
    ++levels;
  }
  EXPECT_EQ(levels, 100u);
  EXPECT_EQ(most, before);
  EXPECT_EQ(WalkBelow(read_ahead, read_ahead.Top(tree.Path("wide"), {})), 17u);
  EXPECT_GT(Threads(), before);
}

// However many threads are asked for, the read-ahead starts a bounded number, each reserving a
// stack: a listing's address space does not grow with the count asked for.
TEST(FolderReadAhead, StartsABoundedNumberOfThreadsWhateverIsAskedFor) {
  TempTree tree;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 8; ++j) tree.File(std::to_string(i) + "/" + std::to_string(j) + "/f");
  const std::size_t before = Threads();
  FolderReadAhead read_ahead(1000);
  const std::shared_ptr<FolderNode> top = read_ahead.Top(tree.root(), {});
  std::size_t most = 0;
  for (const std::size_t offset : top->subfolders) {
    const std::shared_ptr<FolderNode> child = read_ahead.Child(top, top->records.At(offset).d_name);
    ASSERT_TRUE(child);
    EXPECT_EQ(WalkBelow(read_ahead, child), 9u);
    most = std::max(most, Threads());
  }
  // ThreadSanitizer starts a thread of its own with the first thread of the process.
  EXPECT_LE(most, before + FolderReadAhead::kMostThreads + 1);
}

// A thread that runs out of descriptors gives its folder back; the walk, coming to it later, takes
// it without the lock and reads it itself, once the thread is done with it (its parent's
// descriptor unpinned, and closed here, as the parent has handed out all it reads ahead).
TEST(FolderReadAhead, ReadsAFolderItsThreadGaveBack) {
  TempTree tree;
  // p, which the top folder lists before q, holds h0, h1 and h2, and only the one it lists first
  // is read ahead.
  tree.Folder("a");
  tree.Folder("b");
  const std::string p_name = ListedFirst(tree.root(), "a", "b"), q_name = p_name == "a" ? "b" : "a";
  for (const char* name : {"/h0/f", "/h1/f", "/h2/f"}) tree.File(p_name + name);
  tree.File(q_name + "/f");
  const std::string first = ListedFirst(tree.Path(p_name), "h0", ListedFirst(tree.Path(p_name), "h1", "h2"));
  const int status = testing::InChild([&] {
    // A first walk with a thread while descriptors are left, for the sanitizers, which need one to
    // check a type the first time they meet it.
    {
      FolderReadAhead warm_up(1, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
      WalkBelow(warm_up, warm_up.Top(tree.root(), {}));
    }
    // The thread starts once the walk has opened the top folder and p.
    FolderReadAhead read_ahead(1, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 2);
    read_ahead.ReadAheadOnly([&](const struct dirent64& record) { return record.d_name[0] != 'h' || record.d_name == first; });
    // Room for two descriptors once the share was made, the top folder's and p's: the thread meets
    // the limit with the first subfolder it opens.
    int free_ones[3];
    for (int& fd : free_ones)
      if ((fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) return false;
    for (const int fd : free_ones) close(fd);
    rlimit before{};
    getrlimit(RLIMIT_NOFILE, &before);
    const rlimit two_left{static_cast<rlim_t>(free_ones[2]), before.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &two_left) != 0) return false;
    const std::shared_ptr<FolderNode> top = read_ahead.Top(tree.root(), {});
    const std::shared_ptr<FolderNode> p = read_ahead.Child(top, p_name);
    if (!p || p->subfolders.size() != 3 || p->records.At(p->subfolders[0]).d_name != first) return false;
    const auto given_back = [&] {
      return p->expand_index.load(std::memory_order_acquire) > 0 && p->children[0]->read.load(std::memory_order_acquire);
    };
    for (int waited = 0; !given_back(); ++waited) {
      if (waited > 10'000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!p->children[0]->given_back || setrlimit(RLIMIT_NOFILE, &before) != 0) return false;
    const std::shared_ptr<FolderNode> h = read_ahead.Child(p, first);
    const std::shared_ptr<FolderNode> q = read_ahead.Child(top, q_name);
    return h && h->open_error == 0 && h->records.size > 0 && q && q->open_error == 0 && q->records.size > 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace listing

#include "listing/posix_folder_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "listing/entry_attributes.h"
#include "listing/file_name_collector.h"
#include "listing/folder_read_ahead.h"
#include "listing/memo_walks.h"
#include "both_walks.h"
#include "changing_folder_search.h"
#include "temp_tree.h"

namespace listing {
namespace {

using testing::FindFiles;
using testing::NamedWalk;
using testing::InChild;
using testing::TempTree;
using Lines = std::vector<std::string>;

constexpr int kSkipped = 77;

Lines Walk(void (*walk)(FolderSearch&, TStrings&, std::string), FolderSearch& search, const std::string& path) {
  TStringList list;
  walk(search, list, path);
  Lines lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
  return lines;
}

Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every entry a search yields, as "name" or "name/" for a folder.
std::multiset<std::string> Entries(PosixFolderSearch& search, const std::string& pattern, int requested) {
  std::multiset<std::string> names;
  TSearchRec rec;
  if (search.First(pattern, requested, rec) == 0) {
    do names.insert(rec.Name + ((rec.Attr & faDirectory) ? "/" : ""));
    while (search.Next(rec) == 0);
  }
  search.Close(rec);
  return names;
}

class RealFolderSearch : public ::testing::Test {
 protected:
  TempTree tree;
  PosixFolderSearch search;
};

TEST_F(RealFolderSearch, AdmitsEntriesByRequestedAttributesAndMask) {
  tree.File("a.txt");
  tree.File("b");
  tree.File(".hidden.txt");
  tree.Folder("sub.txt");
  tree.Folder(".hidden-folder");
  tree.Link("link-to-folder", "sub.txt");
  const std::string f = tree.root();

  EXPECT_EQ(Entries(search, f + "/*.*", faAnyFile),
            (std::multiset<std::string>{"./", "../", "a.txt", "b", ".hidden.txt", "sub.txt/", ".hidden-folder/",
                                        "link-to-folder"}));
  EXPECT_EQ(Entries(search, f + "/*.*", 0x2F), (std::multiset<std::string>{"a.txt", "b", ".hidden.txt", "link-to-folder"}));
  EXPECT_EQ(Entries(search, f + "/*.*", faDirectory),
            (std::multiset<std::string>{"./", "../", "a.txt", "b", "sub.txt/", "link-to-folder"}));
  EXPECT_EQ(Entries(search, f + "/*.txt", 0x2F), (std::multiset<std::string>{"a.txt", ".hidden.txt"}));
  EXPECT_EQ(Entries(search, f + "/?", faAnyFile), (std::multiset<std::string>{"./", "b"}));
  EXPECT_TRUE(search.log().unread().empty());
  EXPECT_EQ(search.log().opened(), 5u);
}

TEST_F(RealFolderSearch, KeepsTheSearchContract) {
  tree.File("only");
  TSearchRec rec;
  search.Close(rec);  // closing what never opened is harmless
  ASSERT_EQ(search.First(tree.root() + "/only", faAnyFile, rec), 0);
  EXPECT_EQ(rec.Name, "only");
  EXPECT_NE(search.Next(rec), 0);
  EXPECT_NE(search.Next(rec), 0) << "the end stays the end";
  search.Close(rec);
  search.Close(rec);
  EXPECT_NE(search.Next(rec), 0);

  // A folder that matched nothing is no failure, and leaves the search closed.
  EXPECT_EQ(search.First(tree.root() + "/nothing*", faAnyFile, rec), ENOENT);
  EXPECT_FALSE(rec.search);
  EXPECT_TRUE(search.log().unread().empty());
}

TEST_F(RealFolderSearch, LogsFoldersThatCannotBeOpened) {
  tree.File("file");
  const struct {
    std::string folder;
    int error;
    const char* reason;
  } cases[] = {
      {tree.Path("missing"), ENOENT, "No such file or directory"},
      {tree.Path("file"), ENOTDIR, "Not a directory"},
      {tree.root() + "/" + std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG, "File name too long"},
      {tree.root() + std::string(PATH_MAX, '/'), ENAMETOOLONG, "File name too long"},  // a text past the limit
  };
  for (const auto& c : cases) {
    PosixFolderSearch fresh;
    TSearchRec rec;
    EXPECT_EQ(fresh.First(c.folder + "/*.*", faAnyFile, rec), c.error);
    EXPECT_FALSE(rec.search);
    ASSERT_EQ(fresh.log().unread().size(), 1u);
    EXPECT_EQ(fresh.log().unread()[0].folder, c.folder);
    EXPECT_EQ(fresh.log().unread()[0].reason, c.reason);
    EXPECT_TRUE(fresh.log().StartFolderUnread());
  }
}

TEST_F(RealFolderSearch, OpensTheRootForAnEmptyFolderText) {
  std::multiset<std::string> expected;
  DIR* root = opendir("/");
  ASSERT_NE(root, nullptr);
  while (const dirent* entry = readdir(root)) expected.insert(std::string(entry->d_name) + (entry->d_type == DT_DIR ? "/" : ""));
  closedir(root);
  EXPECT_EQ(Entries(search, "/*.*", faAnyFile), expected);
}

TEST(DefaultWorkers, CountsTheCoresTheProcessMayRunOn) {
  const int status = InChild([] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 && PosixFolderSearch::DefaultWorkers() == 1;
  });
  EXPECT_EQ(status, 0);
}

class RealWalks : public ::testing::TestWithParam<NamedWalk> {
 protected:
  Lines Run(const std::string& path) { return Walk(GetParam().walk, search, path); }

  TempTree tree;
  PosixFolderSearch search;
};

// find lists a folder's entries in the order the file system reports them and enters a subfolder
// where it meets it, so on small folders its lines are exactly the walk's.
TEST_P(RealWalks, ListsWhatFindListsInTheSameOrder) {
  tree.File("plain");
  tree.File("with spaces  ");
  tree.File("caf\xc3\xa9 \xe2\x9c\x93");
  tree.File("not utf-8 \xff\xfe\x80");
  tree.File("line\nbreak");
  tree.File("back\\slash");
  tree.File(".hidden");
  tree.File(".hidden-folder/inside");
  tree.File("a/b/c/deep");
  tree.File("a/b/sibling");
  tree.Folder("empty");
  tree.Folder("a/empty-too");
  tree.Link("link-to-file", "plain");
  tree.Link("link-to-folder", "a");
  tree.Link("dangling", "nowhere");
  tree.Link("a/b/up", "../..");  // a link to an ancestor
  tree.Link("loop-1", "loop-2");
  tree.Link("loop-2", "loop-1");
  ASSERT_EQ(mkfifo(tree.Path("a/fifo").c_str(), 0644), 0);

  const Lines expected = FindFiles(tree.root());
  ASSERT_EQ(expected.size(), 17u);
  EXPECT_EQ(Run(tree.root()), expected);
  EXPECT_TRUE(search.log().unread().empty());
}

TEST_P(RealWalks, DoublesTheSeparatorAfterAFolderTextEndingInOne) {
  tree.File("x");
  tree.File("s/y");
  Lines expected;
  for (const std::string& line : FindFiles(tree.root())) expected.push_back(tree.root() + "/" + line.substr(tree.root().size()));
  EXPECT_EQ(Run(tree.root() + "/"), expected);
  EXPECT_EQ(expected.front().substr(tree.root().size(), 2), "//");
}

TEST_P(RealWalks, ListsNothingForAMissingFolderOrAFile) {
  tree.File("file");
  for (const std::string& path : {tree.Path("missing"), tree.Path("file")}) {
    PosixFolderSearch fresh;
    EXPECT_EQ(Walk(GetParam().walk, fresh, path), Lines{});
    EXPECT_TRUE(fresh.log().StartFolderUnread());
  }
}

TEST_P(RealWalks, ReadsAFolderLargerThanOneRead) {
  const std::string padding(200, 'p');
  for (int i = 0; i < 3000; ++i) tree.File("big/" + std::to_string(i) + padding);
  EXPECT_EQ(Sorted(Run(tree.root())), Sorted(FindFiles(tree.root())));
}

// Deeper than any path the system opens by its text: each subfolder is opened relative to its
// parent, so the walk lists every level, and neither the stack nor the descriptors run out.
TEST_P(RealWalks, FinishesATreeDeeperThanThePathLimit) {
  const Lines files = tree.Chain(3000, 1);
  const std::size_t descriptors = testing::OpenDescriptors();
  Lines lines;
  {
    PosixFolderSearch fresh;
    lines = Walk(GetParam().walk, fresh, tree.root());
    EXPECT_TRUE(fresh.log().unread().empty());
  }
  EXPECT_EQ(testing::OpenDescriptors(), descriptors) << "the search closes every descriptor when it ends";
  EXPECT_EQ(lines, files);
  EXPECT_GT(lines.back().size(), std::size_t{PATH_MAX});
}

TEST_P(RealWalks, LogsAFolderItHasNoRightToRead) {
  tree.File("a");
  tree.File("locked/secret");
  tree.File("open/b");
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.Path("locked").c_str(), 0), 0);
  const int status = InChild([&] {
    // Root reads everything, so the walk runs as an ordinary user.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
    PosixFolderSearch fresh;
    const Lines lines = Walk(GetParam().walk, fresh, tree.root());
    return Sorted(lines) == Sorted({tree.Path("a"), tree.Path("open/b")}) && fresh.log().unread().size() == 1 &&
           fresh.log().unread()[0].folder == tree.Path("locked") &&
           fresh.log().unread()[0].reason == "Permission denied" && !fresh.log().StartFolderUnread();
  });
  chmod(tree.Path("locked").c_str(), 0755);
  EXPECT_EQ(status, 0);
}

TEST_P(RealWalks, LogsTheStartFolderWhenDescriptorsHaveRunOut) {
  tree.File("a");
  const int status = InChild([&] {
    // A first walk while descriptors are left, for the sanitizers, which need one to check a type
    // the first time they meet it (its destructor's call included).
    {
      PosixFolderSearch warm_up;
      Walk(GetParam().walk, warm_up, tree.root());
    }
    const int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest_free < 0) return false;
    close(lowest_free);
    const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    PosixFolderSearch fresh;
    return Walk(GetParam().walk, fresh, tree.root()).empty() && fresh.log().StartFolderUnread() &&
           fresh.log().unread()[0].reason == "Too many open files";
  });
  EXPECT_EQ(status, 0);
}

TEST_P(RealWalks, CopesWithEntriesRemovedWhileItRuns) {
  for (const char* name : {"a", "b", "gone-file", "s/x", "t/y", "doomed/z1", "doomed/z2"}) tree.File(name);
  Lines expected;
  for (const std::string& line : FindFiles(tree.root()))
    if (line.find("/doomed/") == std::string::npos) expected.push_back(line);

  // One worker: read ahead, the folder may be read before it is removed.
  PosixFolderSearch one_worker(1);
  testing::ChangingFolderSearch removing(one_worker, [&] {
    for (const char* doomed : {"doomed", "gone-file"}) std::filesystem::remove_all(tree.Path(doomed));
  });
  // The start folder was read before the removal, so the removed file is still listed.
  EXPECT_EQ(Walk(GetParam().walk, removing, tree.root()), expected);
  ASSERT_EQ(one_worker.log().unread().size(), 1u);
  EXPECT_EQ(one_worker.log().unread()[0].folder, tree.Path("doomed"));
  EXPECT_EQ(one_worker.log().unread()[0].reason, "No such file or directory");
}

// A subfolder swapped for a link to another folder after its parent was read is not entered.
TEST_P(RealWalks, DoesNotFollowALinkSwappedForASubfolder) {
  for (const char* name : {"a", "s/x", "elsewhere/y"}) tree.File(name);
  Lines expected;
  for (const std::string& line : FindFiles(tree.root()))
    if (line != tree.Path("s/x")) expected.push_back(line);

  PosixFolderSearch one_worker(1);
  testing::ChangingFolderSearch swapping(one_worker, [&] {
    std::filesystem::remove_all(tree.Path("s"));
    std::filesystem::create_directory_symlink("elsewhere", tree.Path("s"));
  });
  EXPECT_EQ(Walk(GetParam().walk, swapping, tree.root()), expected);
  ASSERT_EQ(one_worker.log().unread().size(), 1u);
  EXPECT_EQ(one_worker.log().unread()[0].folder, tree.Path("s"));
  EXPECT_EQ(one_worker.log().unread()[0].reason, "Not a directory");
}

// A subfolder of an open search is opened relative to it even when what was read ahead of it went
// with a search of another folder in between, so a link swapped for it is not entered then either.
TEST(RealFolderSearchOfASwappedSubfolder, DoesNotFollowTheLinkAfterASearchOfAnotherFolder) {
  for (const unsigned workers : {1u, 4u}) {
    TempTree tree;
    for (const char* name : {"a/deep/f", "x/inside", "elsewhere/outside"}) tree.File(name);
    // Threads from the first folder on, small as the tree is.
    PosixFolderSearch search(workers, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
    TSearchRec root;
    ASSERT_EQ(search.First(tree.root() + "/*.*", faAnyFile, root), 0);
    EXPECT_EQ(Entries(search, tree.Path("a/deep") + "/*.*", faAnyFile), (std::multiset<std::string>{"./", "../", "f"}));
    std::filesystem::remove_all(tree.Path("x"));
    std::filesystem::create_directory_symlink("elsewhere", tree.Path("x"));
    EXPECT_EQ(Entries(search, tree.Path("x") + "/*.*", faAnyFile), std::multiset<std::string>{}) << workers;
    ASSERT_EQ(search.log().unread().size(), 1u) << workers;
    EXPECT_EQ(search.log().unread()[0].folder, tree.Path("x"));
    EXPECT_EQ(search.log().unread()[0].reason, "Not a directory");
  }
}

// Folder times beyond what a count of nanoseconds since 1970 can hold are nothing to the search.
TEST_P(RealWalks, ListsFoldersWithTimesFarFromNow) {
  for (const char* name : {"c", "future/a", "past/b"}) tree.File(name);
  const struct {
    const char* folder;
    time_t seconds;
  } times[] = {{"future", 10'413'792'000}, {"past", -11'676'096'000}, {"", 10'413'792'000}};  // 2300, 1600
  for (const auto& t : times) {
    const struct timespec both[2] = {{t.seconds, 0}, {t.seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.Path(t.folder).c_str(), both, 0), 0) << t.folder;
  }
  for (const unsigned workers : {1u, 4u}) {
    PosixFolderSearch fresh(workers, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
    EXPECT_EQ(Walk(GetParam().walk, fresh, tree.root()), FindFiles(tree.root())) << workers;
    EXPECT_TRUE(fresh.log().unread().empty());
  }
}

// Notes the most descriptors the process held at any search.
class DescriptorCountingSearch final : public FolderSearch {
 public:
  explicit DescriptorCountingSearch(FolderSearch& inner) : inner_(inner) {}
  int First(std::string_view pattern, int requested, TSearchRec& rec) override {
    most_ = std::max(most_, testing::OpenDescriptors());
    return inner_.First(pattern, requested, rec);
  }
  int Next(TSearchRec& rec) override { return inner_.Next(rec); }
  void EnterOnly(int requested) override { inner_.EnterOnly(requested); }
  std::size_t most() const { return most_; }

 private:
  FolderSearch& inner_;
  std::size_t most_ = 0;
};

// Every level of a deep tree has a folder left to enter when the walk comes back up, so the search
// cannot keep a descriptor for each level; it opens those levels again and stays within its bound.
TEST_P(RealWalks, KeepsItsDescriptorsBoundedOnADeepBranchingTree) {
  constexpr int kDepth = 2 * FolderReadAhead::kKeptDescriptors;
  std::string level;
  for (int i = 0; i < kDepth; ++i) {
    tree.File(level + "later/f");
    level += "a/";
  }
  tree.File(level + "deepest");
  const Lines expected = FindFiles(tree.root());
  const std::size_t before = testing::OpenDescriptors();
  for (const unsigned workers : {1u, 4u}) {
    {
      PosixFolderSearch fresh(workers);
      DescriptorCountingSearch counting(fresh);
      EXPECT_EQ(Walk(GetParam().walk, counting, tree.root()), expected) << workers;
      EXPECT_TRUE(fresh.log().unread().empty());
      // Kept ones, one being read by each worker, and one opened again on the way down.
      EXPECT_LE(counting.most(), before + FolderReadAhead::kKeptDescriptors + workers + 1) << workers;
    }
    EXPECT_EQ(testing::OpenDescriptors(), before);
  }
}

// Bind mounts that show a folder again below itself, directly or through the folder that holds it,
// make an endless tree: every listing lists each file once, as find does, and reports the loop
// where find reports it, whatever the mounts show on the way.
TEST(RealFolderSearchUnderBindMounts, ListsEachFileOnceAndReportsTheLoopAsFindDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  TempTree tree;
  for (const char* name : {"beside", "t/a", "t/inner/b", "t/sub/c"}) tree.File(name);
  for (const char* name : {"t/inner/shown", "t/sub/shown"}) tree.Folder(name);
  const std::string typed = tree.Path("t");
  const struct {
    const char* what;
    std::string shown;   // bind-mounted at `at`
    std::string at;
    std::string loop;    // the folder reported
  } cases[] = {
      {"the folder itself, below it", typed, tree.Path("t/sub/shown"), tree.Path("t/sub/shown")},
      {"the folder that holds it, below it", tree.root(), tree.Path("t/inner/shown"), tree.Path("t/inner/shown/t")},
  };
  const struct {
    const char* name;
    void (*list)(FolderSearch& search, TStringList& lines, const std::string& folder);
    bool in_find_order;  // else a folder's files before its subfolders'
  } listings[] = {
      {"GetSearchAllFile2", [](FolderSearch& s, TStringList& l, const std::string& f) { GetSearchAllFile2(s, l, f); }, true},
      {"GetSearchAllFile3", [](FolderSearch& s, TStringList& l, const std::string& f) { GetSearchAllFile3(s, l, f); }, true},
      {"GetAllFileName", [](FolderSearch& s, TStringList& l, const std::string& f) { GetAllFileName(s, f, true, true, "*.*", l); },
       false},
  };
  const int status = InChild([&] {
    // A mount namespace of its own, so that nothing is seen, or left, outside the child.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      std::perror("unshare or a private mount namespace");
      _exit(kSkipped);
    }
    bool all = true, tried = false;
    for (const auto& c : cases) {
      if (mount(c.shown.c_str(), c.at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        std::perror("a bind mount");
        // Skipped only where no case could be tried: a failure found before it, or a case left
        // untried after one ran, is no skip.
        _exit(tried ? 1 : kSkipped);
      }
      tried = true;
      const Lines found = FindFiles(typed);
      for (const auto& listing : listings)
        for (const unsigned workers : {PosixFolderSearch::DefaultWorkers(), 1u}) {
          PosixFolderSearch search(workers);
          TStringList list;
          listing.list(search, list, typed);
          Lines listed;
          for (std::size_t i = 0; i < list.Count(); ++i) listed.emplace_back(list[i]);
          const bool ok = (listing.in_find_order ? listed == found : Sorted(listed) == Sorted(found)) &&
                          search.log().unread().size() == 1 && search.log().unread()[0].folder == c.loop &&
                          search.log().unread()[0].reason == "File system loop detected";
          if (!ok) std::fprintf(stderr, "%s with %u workers under %s: %zu lines of %zu, %zu unread\n", listing.name, workers, c.what,
                                listed.size(), found.size(), search.log().unread().size());
          all = all && ok;
        }
      if (umount(c.at.c_str()) != 0) return false;
    }
    return all;
  });
  if (status == kSkipped) GTEST_SKIP() << "this process may not bind-mount (the reason is above)";
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(BothWalks, RealWalks, testing::BothWalks(), testing::WalkName);

}  // namespace
}  // namespace listing

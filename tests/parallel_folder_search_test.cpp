// The folder search read ahead on many workers against the same search on one, over random trees:
// every listing must come out the same, line for line and log entry for log entry.
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "listing/file_name_collector.h"
#include "listing/line_list.h"
#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"
#include "changing_folder_search.h"
#include "temp_tree.h"

namespace listing {
namespace {

using testing::OpenDescriptors;
using testing::TempTree;

// A tree of files, subfolders, hidden names, links (to their own folder, and dangling) and folders
// nobody may read, made the same for the same seed.
class RandomTree {
 public:
  RandomTree(std::uint32_t seed, bool lock_folders) : random_(seed), lock_folders_(lock_folders) {
    chmod(tree_.root().c_str(), 0755);
    Fill("", 0);
  }
  ~RandomTree() {
    for (const std::string& folder : locked_) chmod(tree_.Path(folder).c_str(), 0755);
  }

  const std::string& root() const { return tree_.root(); }
  std::string Path(const std::string& relative) const { return tree_.Path(relative); }
  // A folder of the tree, not the top one, picked by the seed.
  const std::string& SomeFolder() { return folders_[random_() % folders_.size()]; }

 private:
  void Fill(const std::string& folder, int depth) {
    const std::uint32_t entries = depth == 0 ? 12 + random_() % 8 : random_() % 9;
    for (std::uint32_t i = 0; i < entries; ++i) {
      std::string name = (random_() % 5 == 0 ? "." : "") + std::string(1, static_cast<char>('a' + random_() % 26)) +
                         std::to_string(i);
      const std::string path = folder + name;
      switch (random_() % 9) {
        case 0: tree_.Link(path, random_() % 2 ? "." : "nowhere"); break;
        case 1:
          tree_.File(path + "/inside");
          if (lock_folders_) {
            chmod(tree_.Path(path).c_str(), 0);
            locked_.push_back(path);
          }
          break;
        case 2:
        case 3:
          if (depth < 5) {
            tree_.Folder(path);
            folders_.push_back(path);
            Fill(path + "/", depth + 1);
            break;
          }
          [[fallthrough]];
        default: tree_.File(path);
      }
    }
  }

  TempTree tree_;
  std::mt19937 random_;
  bool lock_folders_;
  std::vector<std::string> locked_;
  std::vector<std::string> folders_;
};

struct Outcome {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> unread;
  std::size_t opened = 0;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << outcome.lines.size() << " lines, " << outcome.opened << " opened, unread:";
  for (const auto& [folder, reason] : outcome.unread) *out << " " << folder << " (" << reason << ")";
}

enum class Listing { kWalk2, kWalk3, kCollector, kCollectorMasked };

// How a search reads ahead: its workers, and the bounds of its read-ahead.
struct Reading {
  unsigned workers;
  std::size_t budget = FolderReadAhead::kBudget;
  int kept_descriptors = FolderReadAhead::kKeptDescriptors;
  // Threads from the first folder on, so that the small trees here are read by them too.
  std::size_t opens_before_threads = 0;
};

void PrintTo(const Reading& reading, std::ostream* out) {
  *out << reading.workers << " workers, budget " << reading.budget << ", " << reading.kept_descriptors << " kept";
}

Outcome ListWith(PosixFolderSearch& search, Listing listing, const std::string& path, std::function<void()> change = nullptr) {
  testing::ChangingFolderSearch changing(search, std::move(change));
  Outcome outcome;
  TStringList lines;
  switch (listing) {
    case Listing::kWalk2: GetSearchAllFile2(changing, lines, path); break;
    case Listing::kWalk3: GetSearchAllFile3(changing, lines, path); break;
    case Listing::kCollector:
    case Listing::kCollectorMasked: {
      std::string text;
      GetAllFileName(changing, path, true, true, listing == Listing::kCollector ? "*.*" : "?1*", text);
      lines.SetText(text);
    }
  }
  for (std::size_t i = 0; i < lines.Count(); ++i) outcome.lines.emplace_back(lines[i]);
  for (const UnreadFolder& unread : search.log().unread()) outcome.unread.emplace_back(unread.folder, unread.reason);
  outcome.opened = search.log().opened();
  return outcome;
}

// The listing's outcome; the search leaves no descriptor open once it is gone.
Outcome List(Listing listing, Reading reading, const std::string& path, std::function<void()> change = nullptr) {
  const std::size_t before = OpenDescriptors();
  Outcome outcome;
  {
    PosixFolderSearch search(reading.workers, reading.budget, reading.kept_descriptors, reading.opens_before_threads);
    outcome = ListWith(search, listing, path, std::move(change));
  }
  EXPECT_EQ(OpenDescriptors(), before) << ::testing::PrintToString(reading);
  return outcome;
}

constexpr Listing kListings[] = {Listing::kWalk2, Listing::kWalk3, Listing::kCollector, Listing::kCollectorMasked};
// Tiny bounds too: the threads wait for the walk at every folder, and folders are opened again
// where their descriptors could not be kept; and threads that start only after the first folders,
// or from the first where the reads wait.
const Reading kManyWorkers[] = {
    {2}, {3}, {16}, {2, 1, 1}, {8, 4096, 2}, {4, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, FolderReadAhead::kOpensBeforeThreads}};

TEST(ParallelFolderSearch, ListsRandomTreesAsOneWorkerDoes) {
  bool met_unread = false;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    RandomTree tree(seed, true);
    const testing::AsUnprivilegedUser user;
    for (const Listing listing : kListings) {
      const Outcome one = List(listing, {1}, tree.root());
      ASSERT_FALSE(one.lines.empty());
      met_unread = met_unread || !one.unread.empty();
      for (const Reading& reading : kManyWorkers)
        EXPECT_EQ(List(listing, reading, tree.root()), one)
            << "seed " << seed << ", listing " << static_cast<int>(listing) << ", " << ::testing::PrintToString(reading);
    }
  }
  EXPECT_TRUE(met_unread) << "the trees hold folders that cannot be read";
}

// Lists trees of the seeds with one worker first, then runs `limit` and lists them again with each
// of `readings` (the workers' default when 0): true when every listing comes out as with one worker.
bool ListsAsOneWorkerDoes(std::uint32_t seeds, const std::vector<unsigned>& readings, const std::function<bool()>& limit) {
  std::deque<RandomTree> trees;
  std::vector<Outcome> ones;
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    trees.emplace_back(seed, false);
    for (const Listing listing : kListings) ones.push_back(List(listing, {1}, trees.back().root()));
  }
  if (!limit()) return false;
  bool same = true;
  for (const unsigned workers : readings) {
    for (std::size_t tree = 0; tree < trees.size(); ++tree)
      for (std::size_t listing = 0; listing < std::size(kListings); ++listing) {
        const Reading reading{workers == 0 ? PosixFolderSearch::DefaultWorkers() : workers};
        const Outcome outcome = List(kListings[listing], reading, trees[tree].root());
        if (outcome != ones[tree * std::size(kListings) + listing]) {
          ADD_FAILURE() << "seed " << tree + 1 << ", listing " << listing << ", " << workers << " workers: "
                        << ::testing::PrintToString(outcome);
          same = false;
        }
      }
  }
  return same;
}

// On two cores, at the default and with more threads than cores.
TEST(ParallelFolderSearch, ListsRandomTreesAsOneWorkerDoesOnTwoCores) {
  const int status = testing::InChild([] {
    return ListsAsOneWorkerDoes(4, {0, 2, 3, 16}, [] {
      cpu_set_t two;
      CPU_ZERO(&two);
      CPU_SET(0, &two);
      CPU_SET(1, &two);
      return sched_setaffinity(0, sizeof two, &two) == 0 && PosixFolderSearch::DefaultWorkers() <= 4;
    });
  });
  EXPECT_EQ(status, 0);
}

// Sets the limit on open descriptors to what is open now and `more`.
bool LimitDescriptors(int more) {
  const auto most = static_cast<rlim_t>(OpenDescriptors() + static_cast<std::size_t>(more));
  const rlimit limit{most, most};
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// With few descriptors to spare, every folder is still listed: the threads are fewer and keep
// fewer, and a reader that runs out waits for one, or leaves its folder to the walk.
TEST(ParallelFolderSearch, ListsRandomTreesAsOneWorkerDoesWithFewDescriptors) {
  for (const int more : {12, 6}) {
    const int status = testing::InChild([more] { return ListsAsOneWorkerDoes(4, {1, 2, 3, 16}, [more] { return LimitDescriptors(more); }); });
    EXPECT_EQ(status, 0) << more << " descriptors to spare";
  }
}

// The limit lowered after the searches were made (by another part of the program, say, or by
// descriptors it opened meanwhile): the threads meet it in the middle of the walk.
TEST(ParallelFolderSearch, ListsRandomTreesAsOneWorkerDoesWhenTheLimitIsMetUnforeseen) {
  const int status = testing::InChild([] {
    std::deque<RandomTree> trees;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) trees.emplace_back(seed, false);
    bool same = true;
    for (const RandomTree& tree : trees)
      for (const Listing listing : kListings) {
        const Outcome one = List(listing, {1}, tree.root());
        for (const unsigned workers : {2u, 16u}) {
          PosixFolderSearch search(workers, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
          rlimit before{};
          getrlimit(RLIMIT_NOFILE, &before);
          if (!LimitDescriptors(5)) return false;
          const Outcome outcome = ListWith(search, listing, tree.root());
          setrlimit(RLIMIT_NOFILE, &before);
          if (outcome != one) {
            ADD_FAILURE() << workers << " workers, listing " << static_cast<int>(listing) << ": "
                          << ::testing::PrintToString(outcome);
            same = false;
          }
        }
      }
    return same;
  });
  EXPECT_EQ(status, 0);
}

// At the tightest limit, two descriptors to spare (a folder's parent's and its own), with the
// limit met once the search has opened and kept others: the walk's retry closes every descriptor,
// those its own read pinned too, and loses no folder of a tree of 2,047.
TEST(ParallelFolderSearch, ListsEveryFolderWithTwoDescriptorsToSpare) {
  testing::TempTree tree;
  std::vector<std::string> level{""};
  for (int depth = 0; depth <= 10; ++depth) {
    std::vector<std::string> below;
    for (const std::string& folder : level) {
      tree.File(folder + "f");
      if (depth < 10)
        for (const char* name : {"a/", "b/"}) below.push_back(folder + name);
    }
    level = std::move(below);
  }
  const std::vector<std::string> files = testing::FindFiles(tree.root());
  const int status = testing::InChild([&] {
    constexpr Listing kTried[] = {Listing::kWalk2, Listing::kCollector};
    constexpr unsigned kWorkers[] = {1u, 4u, 16u};
    // The sanitizers' type check opens a pipe the first time it meets a call on an object of some
    // type; at this limit there is no descriptor for one, and it would report a fault that is not
    // there. Each listing runs once under no limit first, so that every call has been met.
    for (const Listing listing : kTried)
      for (const unsigned workers : kWorkers) {
        PosixFolderSearch search(workers, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
        ListWith(search, listing, tree.root());
      }
    bool all = true;
    for (const Listing listing : kTried)
      for (const unsigned workers : kWorkers) {
        PosixFolderSearch search(workers, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
        rlimit before{};
        getrlimit(RLIMIT_NOFILE, &before);
        if (!LimitDescriptors(2)) return false;
        Outcome outcome = ListWith(search, listing, tree.root());
        setrlimit(RLIMIT_NOFILE, &before);
        std::sort(outcome.lines.begin(), outcome.lines.end());
        std::vector<std::string> expected = files;
        std::sort(expected.begin(), expected.end());
        if (outcome.lines != expected || !outcome.unread.empty()) {
          ADD_FAILURE() << workers << " workers, listing " << static_cast<int>(listing) << ": " << outcome.lines.size()
                        << " of " << expected.size() << " files, " << outcome.unread.size() << " unread";
          all = false;
        }
      }
    return all;
  });
  EXPECT_EQ(status, 0);
}

// A folder removed while the walk runs may have been read ahead before it went; everything else
// comes out as with one worker.
TEST(ParallelFolderSearch, ListsTheRestAsOneWorkerDoesWhenAFolderIsRemovedMeanwhile) {
  const auto without = [](Outcome outcome, const std::string& doomed) {
    const auto below = [&](const std::string& path) { return path == doomed || path.starts_with(doomed + "/"); };
    std::erase_if(outcome.lines, below);
    std::erase_if(outcome.unread, [&](const auto& unread) { return below(unread.first); });
    outcome.opened = 0;
    return outcome;
  };
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    for (const Listing listing : kListings) {
      Outcome outcomes[2];
      std::string doomed;
      for (const unsigned workers : {1u, 8u}) {
        RandomTree tree(seed, false);
        doomed = tree.Path(tree.SomeFolder());
        Outcome outcome = List(listing, {workers}, tree.root(), [&] { std::filesystem::remove_all(doomed); });
        // Paths are compared below the tree, whose own folder differs from run to run.
        for (std::string& line : outcome.lines) line.erase(0, tree.root().size());
        for (auto& unread : outcome.unread) unread.first.erase(0, tree.root().size());
        doomed.erase(0, tree.root().size());
        outcomes[workers == 1 ? 0 : 1] = without(std::move(outcome), doomed);
      }
      EXPECT_EQ(outcomes[1], outcomes[0]) << "seed " << seed << ", listing " << static_cast<int>(listing);
    }
  }
}

}  // namespace
}  // namespace listing

// Memory running out anywhere in a listing, one allocation after another: on the walk's thread
// the listing ends early or logs the folder, honestly, and on the readers' threads it costs no
// folder at all. Never an abort, a descriptor left open, or "success" after a loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "failing_allocations.h"
#include "listing/closing_line.h"
#include "listing/file_name_collector.h"
#include "listing/line_list.h"
#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"
#include "temp_tree.h"

namespace listing {
namespace {

using testing::FailingAllocations;
using testing::OnThreads;
using testing::OpenDescriptors;
using testing::TempTree;

enum class Listing { kWalk2, kWalk3, kCollector };

struct Case {
  Listing listing;
  unsigned workers;
};

const Case kCases[] = {{Listing::kWalk2, 1}, {Listing::kWalk3, 1}, {Listing::kCollector, 1},
                       {Listing::kWalk2, 4}, {Listing::kWalk3, 4}, {Listing::kCollector, 4}};

const char* NameOf(Listing listing) {
  switch (listing) {
    case Listing::kWalk2: return "walk2";
    case Listing::kWalk3: return "walk3";
    case Listing::kCollector: return "collector";
  }
  return "";
}

// Three levels of three subfolders, each folder two files, a hidden folder that the collector
// passes by, and a folder whose one file's name is too long to be kept in place, so that taking a
// folder's first name needs memory too: 41 folders read by walks.
struct SmallTree {
  SmallTree() {
    std::vector<std::string> level{""};
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<std::string> below;
      for (const std::string& folder : level)
        for (const char* name : {"a", "b", "c"}) below.push_back(folder + name + std::to_string(depth) + "/");
      for (const std::string& folder : below) {
        tree.File(folder + "f");
        tree.File(folder + "g");
      }
      level = std::move(below);
    }
    tree.File(".hidden/h");
    tree.File("long/" + std::string(40, 'l'));
    files = testing::FindFiles(tree.root());
    collected = testing::Find(tree.root(), {"-mindepth", "1", "-name", ".*", "-type", "d", "-prune", "-o", "!", "-type", "d"});
  }
  TempTree tree;
  std::vector<std::string> files;
  std::vector<std::string> collected;
};

struct Outcome {
  std::vector<std::string> lines;
  SearchLog log;
  std::size_t failed = 0;
};

// Lists the tree while the nth allocation on the chosen threads fails (and those after it, with
// `from_then_on`); none fails with nth 0. The search is made and gone within, so that its end
// meets the failures too.
Outcome ListFailing(const Case& c, const std::string& root, std::size_t nth, OnThreads on, bool from_then_on) {
  Outcome outcome;
  TStringList lines;
  {
    std::optional<FailingAllocations> failing;
    if (nth > 0) failing.emplace(nth, on, from_then_on);
    // Memory may run out before the listing starts too, for the search or the folder's text: the
    // window then says so as it does when the listing stops.
    try {
      PosixFolderSearch search(c.workers, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
      switch (c.listing) {
        case Listing::kWalk2: GetSearchAllFile2(search, lines, root); break;
        case Listing::kWalk3: GetSearchAllFile3(search, lines, root); break;
        case Listing::kCollector: GetAllFileName(search, root, true, true, "*.*", lines); break;
      }
      outcome.log = search.TakeLog();
    } catch (const std::bad_alloc&) {
      outcome.log.RecordStopped(ENOMEM);
    }
    if (failing) outcome.failed = failing->failed();
  }
  lines.ForEach([&](std::string_view line) {
    outcome.lines.emplace_back(line);
    return true;
  });
  return outcome;
}

// True when `lines` are some of `all`, in the same order.
bool InOrderAmong(const std::vector<std::string>& lines, const std::vector<std::string>& all) {
  auto at = all.begin();
  for (const std::string& line : lines) {
    at = std::find(at, all.end(), line);
    if (at == all.end()) return false;
    ++at;
  }
  return true;
}

void ListEveryFailure(OnThreads on, bool from_then_on) {
  const SmallTree small;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(NameOf(c.listing)) + ", " + std::to_string(c.workers) + " workers");
    Outcome whole;
    const std::size_t allocations =
        testing::CountAllocations(on, [&] { whole = ListFailing(c, small.tree.root(), 0, on, false); });
    // The collector lists a folder's files before its subfolders'; find lists the same files.
    std::vector<std::string> expected = whole.lines;
    if (c.listing == Listing::kCollector) {
      std::vector<std::string> sorted = whole.lines, collected = small.collected;
      std::sort(sorted.begin(), sorted.end());
      std::sort(collected.begin(), collected.end());
      ASSERT_EQ(sorted, collected);
    } else {
      ASSERT_EQ(whole.lines, small.files);
    }
    // The readers allocate too, or there would be nothing to fail.
    if (on == OnThreads::kThisOne || c.workers > 1) {
      ASSERT_GT(allocations, on == OnThreads::kThisOne ? 100u : 0u);
    }
    // The readers' share of the allocations changes from run to run: past it, the runs fail none.
    const std::size_t last = on == OnThreads::kThisOne ? allocations : 2 * allocations + 50;
    bool met_loss = false;
    for (std::size_t nth = 1; nth <= last; ++nth) {
      const std::size_t descriptors = OpenDescriptors();
      const Outcome outcome = ListFailing(c, small.tree.root(), nth, on, from_then_on);
      ASSERT_EQ(OpenDescriptors(), descriptors) << "allocation " << nth;
      const std::optional<std::string> closing = ClosingLine(outcome.log, small.tree.root(), true);
      if (on == OnThreads::kOthers || outcome.log.complete()) {
        // A reader's failure costs no folder; and a listing that says success lists every file,
        // each folder counted once, however often a search was tried again for want of memory.
        ASSERT_EQ(outcome.lines, expected) << "allocation " << nth << ": " << closing.value_or("");
        ASSERT_EQ(closing, "success") << "allocation " << nth;
        ASSERT_EQ(outcome.log.opened(), whole.log.opened()) << "allocation " << nth;
        continue;
      }
      met_loss = true;
      ASSERT_TRUE(InOrderAmong(outcome.lines, expected)) << "allocation " << nth;
      ASSERT_TRUE(closing && closing->find("Cannot allocate memory") != std::string::npos &&
                  (closing->starts_with("incomplete: ") || closing->starts_with("cannot open folder")))
          << "allocation " << nth << ": " << closing.value_or("");
    }
    if (on == OnThreads::kThisOne) {
      EXPECT_TRUE(met_loss);
    }
  }
}

TEST(AllocationFailure, OnTheWalksThreadEndsTheListingHonestly) { ListEveryFailure(OnThreads::kThisOne, false); }

TEST(AllocationFailure, OnTheWalksThreadFromThenOnEndsTheListingHonestly) { ListEveryFailure(OnThreads::kThisOne, true); }

TEST(AllocationFailure, OnTheReadersThreadsCostsNoFolder) {
  ListEveryFailure(OnThreads::kOthers, false);
  ListEveryFailure(OnThreads::kOthers, true);
}

}  // namespace
}  // namespace listing

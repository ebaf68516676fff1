// A chain of folders far deeper than a thread's stack could follow a level at a time, listed by
// each listing on a thread with a small stack: the listings, the folder search and the freeing of
// what it read all keep their own stacks of what is left, so none of them runs out.
#include <pthread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "listing/file_name_collector.h"
#include "listing/line_list.h"
#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"
#include "temp_tree.h"

namespace listing {
namespace {

using testing::TempTree;
using Lines = std::vector<std::string>;

constexpr int kDepth = 100'000;
constexpr std::size_t kSmallStack = std::size_t{1} << 20;

// Runs `body` on a thread of its own with a stack of `stack_size` bytes.
void OnThreadWithStack(std::size_t stack_size, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_size), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const int started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(started, 0);
  pthread_join(thread, nullptr);
}

Lines LinesOf(const TStringList& list) {
  Lines lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
  return lines;
}

class DeepChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempTree(testing::ManyFoldersParent());
    files_ = new Lines(tree_->Chain(kDepth, kDepth / 4));
    found_ = new Lines(testing::FindFiles(tree_->root()));
  }
  static void TearDownTestSuite() {
    delete found_;
    delete files_;
    delete tree_;
  }

  static TempTree* tree_;
  static Lines* files_;  // outermost first, as the collector lists them
  static Lines* found_;  // in find's order, which is the walks'
};

TempTree* DeepChain::tree_ = nullptr;
Lines* DeepChain::files_ = nullptr;
Lines* DeepChain::found_ = nullptr;

struct Listing {
  const char* name;
  unsigned workers;  // 0 for the default
  void (*list)(FolderSearch& search, TStringList& lines, const std::string& folder);
  bool collector;  // a folder's files before its subfolders', rather than find's order
};

void PrintTo(const Listing& listing, std::ostream* out) { *out << listing.name << "/" << listing.workers; }

class DeepChainListing : public DeepChain, public ::testing::WithParamInterface<Listing> {};

TEST_P(DeepChainListing, FindsEveryFileOnASmallStack) {
  ASSERT_EQ(files_->size(), 5u);
  ASSERT_TRUE(std::is_permutation(found_->begin(), found_->end(), files_->begin(), files_->end()))
      << "find sees the chain as it was made";
  const Listing& listing = GetParam();
  Lines lines;
  bool complete = false;
  // The search is made and let go of on that thread too: freeing what it read is no deeper.
  OnThreadWithStack(kSmallStack, [&] {
    PosixFolderSearch search(listing.workers > 0 ? listing.workers : PosixFolderSearch::DefaultWorkers());
    TStringList list;
    listing.list(search, list, tree_->root());
    lines = LinesOf(list);
    complete = search.log().unread().empty();
  });
  EXPECT_TRUE(complete);
  EXPECT_EQ(lines, listing.collector ? *files_ : *found_);
}

void Walk2(FolderSearch& search, TStringList& lines, const std::string& folder) { GetSearchAllFile2(search, lines, folder); }
void Walk3(FolderSearch& search, TStringList& lines, const std::string& folder) { GetSearchAllFile3(search, lines, folder); }
void Collector(FolderSearch& search, TStringList& lines, const std::string& folder) {
  GetAllFileName(search, folder, true, true, "*.*", lines);
}

// With the default workers, threads read ahead; with one, the walk's thread reads alone.
INSTANTIATE_TEST_SUITE_P(EachListing, DeepChainListing,
                         ::testing::Values(Listing{"GetSearchAllFile2", 0, Walk2, false},
                                           Listing{"GetSearchAllFile2", 1, Walk2, false},
                                           Listing{"GetSearchAllFile3", 0, Walk3, false},
                                           Listing{"GetSearchAllFile3", 1, Walk3, false},
                                           Listing{"GetAllFileName", 0, Collector, true},
                                           Listing{"GetAllFileName", 1, Collector, true}),
                         [](const ::testing::TestParamInfo<Listing>& param) {
                           return std::string(param.param.name) + (param.param.workers > 0 ? "OneWorker" : "DefaultWorkers");
                         });

}  // namespace
}  // namespace listing

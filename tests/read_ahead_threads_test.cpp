// How many threads the read-ahead starts, from what its reads cost. This file runs twice: in the
// listing tests, on the plain file system, and in the slow listing tests, whose every open and
// read waits a round trip (slow_file_system.cpp, SLOW_FILE_SYSTEM).
#include <gtest/gtest.h>

#include <string>

#include "listing/folder_read_ahead.h"
#include "read_ahead_walk.h"
#include "temp_tree.h"

namespace listing {
namespace {

// Three threads besides the walk's, as on two cores. Where the reads wait, more start than that,
// from the first folders on; where they run, that is all.
TEST(ReadAheadThreads, AsManyAsTheReadsReward) {
  testing::TempTree tree;
  constexpr int kFolders = 60, kBelowEach = 4;
  for (int i = 0; i < kFolders; ++i)
    for (int j = 0; j < kBelowEach; ++j) tree.File("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f");
  constexpr unsigned kLeast = 3;
  FolderReadAhead read_ahead(kLeast);
  EXPECT_EQ(testing::WalkBelow(read_ahead, read_ahead.Top(tree.root(), {})), 1u + kFolders * (1 + kBelowEach));
#if defined(SLOW_FILE_SYSTEM)
  EXPECT_GT(read_ahead.threads(), kLeast);
#else
  EXPECT_LE(read_ahead.threads(), kLeast);
#endif
}

}  // namespace
}  // namespace listing

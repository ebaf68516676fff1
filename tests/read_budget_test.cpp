#include "listing/read_budget.h"

#include <gtest/gtest.h>

namespace listing {
namespace {

// The threads wait while the budget is full and are woken once, when it stops being full; what
// the walk takes counts off only when it settles.
TEST(ReadBudget, WakesTheThreadsOnceWhenItStopsBeingFull) {
  ReadBudget budget(100);
  budget.Hold(60);
  EXPECT_FALSE(budget.full());
  EXPECT_FALSE(budget.Release(10)) << "was not full";
  budget.Hold(70);
  EXPECT_TRUE(budget.full());
  EXPECT_FALSE(budget.Release(10)) << "still full at 110";
  EXPECT_TRUE(budget.Release(20));

  budget.Hold(30);
  ASSERT_TRUE(budget.full());
  for (int i = 0; i < 3; ++i) budget.Taken(10);
  EXPECT_TRUE(budget.full()) << "taken, not yet settled";
  EXPECT_FALSE(budget.ShouldSettle());
  EXPECT_TRUE(budget.Settle());
  EXPECT_EQ(budget.held(), 90u);
  EXPECT_FALSE(budget.Settle()) << "nothing more taken";
}

// A folder's cost grows with its records and its subfolders, not with its depth.
TEST(ReadBudget, CountsAFoldersRecordsAndSubfolders) {
  FolderNode shallow, deep;
  deep.depth = 6000;
  EXPECT_EQ(ReadBudget::BytesOf(deep), ReadBudget::BytesOf(shallow));
  FolderNode big;
  big.records.size = 4096;
  big.subfolders.resize(10);
  EXPECT_GE(ReadBudget::BytesOf(big), ReadBudget::BytesOf(shallow) + 4096 + 10 * sizeof(std::size_t));
}

}  // namespace
}  // namespace listing

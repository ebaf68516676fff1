/*
 * Checks the line that ends a listing by filling a SearchLog by hand, so no folder is read. The
 * cases record opened, unread or stopped events, then ask ClosingLine for the text, passing the
 * folder as it was given and a flag that decides whether a clean run says "success" or nothing.
 * The SearchLog tests look at how unread folders are counted when their text cannot be kept or one
 * repeats.
 */
#include "listing/closing_line.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "failing_allocations.h"

namespace listing {
namespace {

TEST(ClosingLine, SaysWhatTheLogShows) {
  SearchLog read_all;
  read_all.RecordOpened();
  EXPECT_EQ(ClosingLine(read_all, "F", true), "success");
  EXPECT_EQ(ClosingLine(read_all, "F", false), std::nullopt);

  SearchLog nothing_searched;  // a blank folder text searches nothing, which is no failure
  EXPECT_EQ(ClosingLine(nothing_searched, "   ", false), std::nullopt);

  // With no RecordOpened before it, the failure is the start folder's own. The line quotes the
  // folder as passed, "F//", not the logged "F/".
  SearchLog start_missing;
  start_missing.RecordUnread("F/", ENOENT);
  for (bool announce : {true, false})
    EXPECT_EQ(ClosingLine(start_missing, "F//", announce), "cannot open folder \"F//\": No such file or directory");

  SearchLog one_below;
  one_below.RecordOpened();
  one_below.RecordUnread("F/locked", EACCES);
  for (bool announce : {true, false})
    EXPECT_EQ(ClosingLine(one_below, "F", announce),
              "incomplete: 1 folder could not be read; first \"F/locked\": Permission denied");

  SearchLog several_below;
  several_below.RecordOpened();
  several_below.RecordUnread("F/a", ENAMETOOLONG);
  several_below.RecordUnread("F/b", EMFILE);
  several_below.RecordUnread("F/c", "File system loop detected");
  EXPECT_EQ(ClosingLine(several_below, "F", true),
            "incomplete: 3 folders could not be read; first \"F/a\": File name too long");
}

TEST(ClosingLine, SaysThatTheListingStoppedEarly) {
  SearchLog stopped;
  stopped.RecordOpened();
  stopped.RecordStopped(ENOMEM);
  stopped.RecordStopped(EACCES);  // the first reason stands
  for (bool announce : {true, false})
    EXPECT_EQ(ClosingLine(stopped, "F", announce), "incomplete: stopped early: Cannot allocate memory");
  // Both troubles share one line, the early stop first.
  stopped.RecordUnread("F/locked", EACCES);
  EXPECT_EQ(ClosingLine(stopped, "F", true),
            "incomplete: stopped early: Cannot allocate memory; 1 folder could not be read; first \"F/locked\": "
            "Permission denied");
}

// With no memory left for a folder's text, the folder is counted all the same, and the closing line
// says why it failed.
TEST(SearchLog, CountsTheUnreadFoldersItHasNoRoomFor) {
  SearchLog log;
  log.RecordOpened();
  {
    const testing::FailingAllocations failing(1, testing::OnThreads::kThisOne, true);
    log.RecordUnread("F/a", ENOMEM);
    // A repeat in a row is still recognized though no text was kept, so three calls count two
    // folders.
    log.RecordUnread("F/a", ENOMEM);  // the collector's second search of it
    log.RecordUnread("F/b", ENOMEM);
  }
  EXPECT_TRUE(log.unread().empty());
  EXPECT_EQ(log.unread_count(), 2u);
  EXPECT_FALSE(log.complete());
  EXPECT_EQ(ClosingLine(log, "F", true), "incomplete: 2 folders could not be read: Cannot allocate memory");
  log.RecordUnread("F/c", EACCES);  // counted, not kept: the first kept would not be the first
  EXPECT_EQ(log.unread_count(), 3u);
  EXPECT_TRUE(log.unread().empty());

  // Nothing was opened and the log has no text, yet the line can name the folder because the
  // caller passes it.
  SearchLog start;
  {
    const testing::FailingAllocations failing(1, testing::OnThreads::kThisOne, true);
    start.RecordUnread("F", ENOMEM);
  }
  EXPECT_EQ(ClosingLine(start, "F", true), "cannot open folder \"F\": Cannot allocate memory");
}

TEST(SearchLog, CountsTheSameFolderFailingTwiceInARowOnce) {
  SearchLog log;
  log.RecordUnread("F", EACCES);
  log.RecordUnread("F", EACCES);
  log.RecordUnread("G", EACCES);
  // Only the failure just before is compared: F, F, G, F leaves F, G, F, three entries with G at
  // index 1.
  log.RecordUnread("F", EACCES);
  ASSERT_EQ(log.unread().size(), 3u);
  EXPECT_EQ(log.unread()[1].folder, "G");
}

}  // namespace
}  // namespace listing

#include "listing/closing_line.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace listing {
namespace {

TEST(ClosingLine, SaysWhatTheLogShows) {
  SearchLog read_all;
  read_all.RecordOpened();
  EXPECT_EQ(ClosingLine(read_all, "F", true), "success");
  EXPECT_EQ(ClosingLine(read_all, "F", false), std::nullopt);

  SearchLog nothing_searched;  // a blank folder text searches nothing, which is no failure
  EXPECT_EQ(ClosingLine(nothing_searched, "   ", false), std::nullopt);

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

TEST(SearchLog, CountsTheSameFolderFailingTwiceInARowOnce) {
  SearchLog log;
  log.RecordUnread("F", EACCES);
  log.RecordUnread("F", EACCES);
  log.RecordUnread("G", EACCES);
  log.RecordUnread("F", EACCES);
  ASSERT_EQ(log.unread().size(), 3u);
  EXPECT_EQ(log.unread()[1].folder, "G");
}

}  // namespace
}  // namespace listing

#include "listing/memo_walks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "listing/entry_attributes.h"
#include "both_walks.h"
#include "scripted_folder_search.h"

namespace listing {
namespace {

using testing::Dir;
using testing::NamedWalk;
using testing::Dots;
using testing::File;
using testing::ScriptedFolderSearch;


class MemoWalks : public ::testing::TestWithParam<NamedWalk> {
 protected:
  std::vector<std::string> Run(const std::string& path) {
    TStringList list;
    GetParam().walk(search, list, path);
    EXPECT_EQ(search.open_searches(), 0) << "every search is closed";
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
    return lines;
  }

  ScriptedFolderSearch search;
};

using Lines = std::vector<std::string>;

TEST_P(MemoWalks, ListsSubfolderFilesWhereTheSubfolderWasMet) {
  search.AddFolder("F", Dots({File("A"), Dir("S"), File("B")}));
  search.AddFolder("F/S", Dots({File("C")}));
  EXPECT_EQ(Run("F"), (Lines{"F/A", "F/S/C", "F/B"}));
  EXPECT_EQ(search.patterns(), (Lines{"F/*.*", "F/S/*.*"}));
  EXPECT_EQ(search.most_open_searches(), 2) << "one search open per level";
  EXPECT_TRUE(search.log().unread().empty());
}

// A root reports no "." and "..": whatever comes first is examined like every other entry.
TEST_P(MemoWalks, ExaminesTheFirstEntryOfAFolderWithoutDots) {
  search.AddFolder("R", {File("A"), Dir("S"), File("B")});
  search.AddFolder("R/S", Dots({File("C")}));
  EXPECT_EQ(Run("R"), (Lines{"R/A", "R/S/C", "R/B"}));
}

TEST_P(MemoWalks, WalksIntoAFirstEntryThatIsAFolder) {
  search.AddFolder("R", {Dir("S"), File("A")});
  search.AddFolder("R/S", {Dir("T"), File("B")});
  search.AddFolder("R/S/T", {File("C")});
  EXPECT_EQ(Run("R"), (Lines{"R/S/T/C", "R/S/B", "R/A"}));
}

TEST_P(MemoWalks, ListsARootHoldingASingleFile) {
  search.AddFolder("R", {File("only")});
  EXPECT_EQ(Run("R"), (Lines{"R/only"}));
}

TEST_P(MemoWalks, SkipsDotsWhereverTheyAreReported) {
  search.AddFolder("F", {File("A"), Dir(".."), File("B"), Dir("."), File("C")});
  EXPECT_EQ(Run("F"), (Lines{"F/A", "F/B", "F/C"}));
}

TEST_P(MemoWalks, PassesOverNothingHiddenOrSystem) {
  search.AddFolder("F", Dots({File("h", faHidden), File("s", faSysFile), File("r", faReadOnly | faArchive),
                              Dir("hd", faHidden), Dir("sd", faSysFile)}));
  search.AddFolder("F/hd", Dots({File("x")}));
  search.AddFolder("F/sd", Dots({File("y")}));
  EXPECT_EQ(Run("F"), (Lines{"F/h", "F/s", "F/r", "F/hd/x", "F/sd/y"}));
}

TEST_P(MemoWalks, NeverListsFoldersAndEmptyFoldersAddNothing) {
  search.AddFolder("F", Dots({Dir("empty"), Dir("outer"), File("A")}));
  search.AddFolder("F/empty", Dots());
  search.AddFolder("F/outer", Dots({Dir("inner")}));
  search.AddFolder("F/outer/inner", Dots());
  EXPECT_EQ(Run("F"), (Lines{"F/A"}));
}

TEST_P(MemoWalks, GoesOnPastAFolderThatCannotBeReadAndLogsIt) {
  search.AddFolder("F", Dots({File("A"), Dir("locked"), Dir("gone"), File("B")}));
  search.FailFolder("F/locked", EACCES);
  EXPECT_EQ(Run("F"), (Lines{"F/A", "F/B"}));
  ASSERT_EQ(search.log().unread().size(), 2u);
  EXPECT_EQ(search.log().unread()[0].folder, "F/locked");
  EXPECT_EQ(search.log().unread()[0].reason, "Permission denied");
  EXPECT_EQ(search.log().unread()[1].folder, "F/gone");
  EXPECT_EQ(search.log().unread()[1].reason, "No such file or directory");
  EXPECT_FALSE(search.log().StartFolderUnread());
}

TEST_P(MemoWalks, AStartFolderThatCannotBeOpenedGivesNoLines) {
  EXPECT_EQ(Run("missing"), Lines{});
  EXPECT_TRUE(search.log().StartFolderUnread());
}

// The folder text is used exactly as given: nothing is trimmed, added or taken away.
TEST_P(MemoWalks, ComposesPathsByPlainConcatenation) {
  const struct {
    std::string path;
    std::string pattern;
    std::string line;
  } cases[] = {
      {"", "/*.*", "/A"},           // the empty text searches the root
      {"F/", "F//*.*", "F//A"},     // a separator at the end is doubled
      {" F", " F/*.*", " F/A"},     // blanks stay
      {"F/.", "F/./*.*", "F/./A"},
  };
  for (const auto& c : cases) {
    ScriptedFolderSearch fresh;
    fresh.AddFolder(c.pattern.substr(0, c.pattern.size() - 4), {File("A")});
    TStringList list;
    GetParam().walk(fresh, list, c.path);
    EXPECT_EQ(fresh.patterns(), Lines{c.pattern}) << c.path;
    EXPECT_EQ(list.Text(), c.line + "\r\n") << c.path;
  }
}

TEST_P(MemoWalks, AppendsToWhatTheListAlreadyHolds) {
  search.AddFolder("F", Dots({File("A")}));
  TStringList list;
  list.Add("before");
  GetParam().walk(search, list, "F");
  EXPECT_EQ(list.Text(), "before\r\nF/A\r\n");
}

INSTANTIATE_TEST_SUITE_P(BothWalks, MemoWalks, testing::BothWalks(), testing::WalkName);

}  // namespace
}  // namespace listing

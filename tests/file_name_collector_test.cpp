#include "listing/file_name_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "listing/entry_attributes.h"
#include "listing/posix_folder_search.h"
#include "scripted_folder_search.h"
#include "temp_tree.h"

namespace listing {
namespace {

using testing::Dir;
using testing::Dots;
using testing::File;
using testing::ScriptedFolderSearch;
using testing::TempTree;
using Lines = std::vector<std::string>;

std::string Joined(const Lines& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\r\n";
  return text;
}

Lines Entries(const TStringList& list) {
  Lines entries;
  for (std::size_t i = 0; i < list.Count(); ++i) entries.emplace_back(list[i]);
  return entries;
}

// The F / A / S / B / C tree, with a hidden folder and hidden and system files beside it.
ScriptedFolderSearch SampleTree() {
  ScriptedFolderSearch search;
  search.AddFolder("F", Dots({File("A"), Dir("S"), File("B.txt"), Dir("H", faHidden), File("h", faHidden),
                              Dir("Y", faSysFile), File("y", faSysFile)}));
  search.AddFolder("F/S", Dots({File("C"), Dir("T"), File("D.txt")}));
  search.AddFolder("F/S/T", Dots({File("A")}));
  search.AddFolder("F/H", Dots({File("inside-hidden")}));
  search.AddFolder("F/Y", Dots({File("inside-system")}));
  return search;
}

TEST(FileNameCollector, CollectsAsTheArgumentsAsk) {
  const struct {
    const char* what;
    std::string path;
    bool with_path;
    bool recurse;
    std::string mask;
    Lines names;
  } cases[] = {
      {"a folder's files first, then each subfolder's", "F", true, true, "*.*",
       {"F/A", "F/B.txt", "F/h", "F/y", "F/S/C", "F/S/D.txt", "F/S/T/A"}},
      {"one trailing separator is dropped", "F/", true, true, "*.*",
       {"F/A", "F/B.txt", "F/h", "F/y", "F/S/C", "F/S/D.txt", "F/S/T/A"}},
      {"subfolders are entered whatever the mask", "F", true, true, "*.txt", {"F/B.txt", "F/S/D.txt"}},
      {"only the top folder without recursion", "F", true, false, "*.*", {"F/A", "F/B.txt", "F/h", "F/y"}},
      {"bare names keep their twins", "F", false, true, "*.*", {"A", "B.txt", "h", "y", "C", "D.txt", "A"}},
      {"nothing matches", "F", true, true, "*.none", {}},
  };
  for (const auto& c : cases) {
    ScriptedFolderSearch search = SampleTree();
    std::string text = "left over";
    GetAllFileName(search, c.path, c.with_path, c.recurse, c.mask, text);
    EXPECT_EQ(text, Joined(c.names)) << c.what;
    EXPECT_EQ(search.open_searches(), 0) << c.what;
    EXPECT_EQ(search.most_open_searches(), c.recurse ? 3 : 1) << c.what << ": one search open per level";
    EXPECT_TRUE(search.log().unread().empty()) << c.what;

    // The list holds the same names, one an entry, and is emptied of what it held before.
    ScriptedFolderSearch again = SampleTree();
    TStringList list;
    list.Add("left over");
    GetAllFileName(again, c.path, c.with_path, c.recurse, c.mask, list);
    EXPECT_EQ(Entries(list), c.names) << c.what;
  }
}

// The joined text cannot tell a break inside a name from the one after it; the list can.
TEST(FileNameCollector, TheListKeepsANameWithBreaksAsOneEntry) {
  const Lines names{"F/x\nsuccess", "F/y\r\nincomplete: 1 folders could not be read", "F/z\r"};
  ScriptedFolderSearch search;
  search.AddFolder("F", Dots({File("x\nsuccess"), File("y\r\nincomplete: 1 folders could not be read"), File("z\r")}));
  TStringList list;
  GetAllFileName(search, "F", true, true, "*.*", list);
  EXPECT_EQ(Entries(list), names);
  std::string text;
  GetAllFileName(search, "F", true, true, "*.*", text);
  EXPECT_EQ(text, Joined(names));
}

TEST(FileNameCollector, SearchesWithTheFolderTextAsGiven) {
  const struct {
    std::string path;
    Lines patterns;
    std::string text;
  } cases[] = {
      {"", {}, ""},  // a blank text searches nothing
      {"   ", {}, ""},
      {"\t\r\n \x01", {}, ""},
      {"F", {"F/*.*", "F/*.*"}, "F/A\r\n"},
      {"F/", {"F/*.*", "F/*.*"}, "F/A\r\n"},
      {"F//", {"F//*.*", "F//*.*"}, "F//A\r\n"},  // only one separator goes
      {" F", {" F/*.*", " F/*.*"}, " F/A\r\n"},   // a leading blank stays
      {"/", {"/*.*", "/*.*"}, "/A\r\n"},          // the root
      {"\xc3\xa9", {"\xc3\xa9/*.*", "\xc3\xa9/*.*"}, "\xc3\xa9/A\r\n"},  // high bytes are no blanks
  };
  for (const auto& c : cases) {
    ScriptedFolderSearch search;
    for (const char* folder : {"F", "F/", " F", "", "\xc3\xa9"}) search.AddFolder(folder, Dots({File("A")}));
    std::string text;
    GetAllFileName(search, c.path, true, true, "*.*", text);
    EXPECT_EQ(search.patterns(), c.patterns) << ::testing::PrintToString(c.path);
    EXPECT_EQ(text, c.text) << ::testing::PrintToString(c.path);
  }
}

TEST(FileNameCollector, GoesOnPastFoldersThatCannotBeRead) {
  ScriptedFolderSearch search;
  search.AddFolder("F", Dots({File("A"), Dir("locked"), Dir("S")}));
  search.AddFolder("F/S", Dots({File("B")}));
  search.FailFolder("F/locked", EACCES);
  std::string text;
  GetAllFileName(search, "F", true, true, "*.*", text);
  EXPECT_EQ(text, "F/A\r\nF/S/B\r\n");
  ASSERT_EQ(search.log().unread().size(), 1u) << "both searches of the folder failed, one folder is logged";
  EXPECT_EQ(search.log().unread()[0].folder, "F/locked");
  EXPECT_EQ(search.log().unread()[0].reason, "Permission denied");
  EXPECT_FALSE(search.log().StartFolderUnread());
}

TEST(FileNameCollector, AMissingFolderGivesTheEmptyTextAndIsLogged) {
  TempTree tree;
  PosixFolderSearch search;
  std::string text = "left over";
  GetAllFileName(search, tree.Path("missing"), true, true, "*.*", text);
  EXPECT_EQ(text, "");
  ASSERT_EQ(search.log().unread().size(), 1u);
  EXPECT_EQ(search.log().unread()[0].reason, "No such file or directory");
  EXPECT_TRUE(search.log().StartFolderUnread());
}

// On a real tree the names are the files below F outside hidden folders, each folder's own files
// (in the order find meets them) before anything from its subfolders.
TEST(FileNameCollector, ListsARealTreeFolderByFolder) {
  TempTree tree;
  for (const char* name : {"a", ".hidden-file", "s/b", "s/t/c", "s/.h/never", ".h/never", "u/d", "caf\xc3\xa9/\xff"})
    tree.File(name);
  tree.Folder("empty");
  tree.Link("link-to-s", "s");
  tree.Link("s/up", "..");

  // The folders in the order find enters them, hidden ones pruned, each with its own files in the
  // order find lists them.
  const std::string root = tree.root();
  const Lines files = testing::FindFiles(root);
  Lines expected;
  for (const std::string& folder : testing::Find(root, {"-name", ".*", "-prune", "-o", "-type", "d"}))
    for (const std::string& file : files)
      if (file.rfind('/') == folder.size() && file.compare(0, folder.size(), folder) == 0) expected.push_back(file);
  ASSERT_EQ(expected.size(), 8u);

  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    // Threads from the first folder on, small as the tree is.
    PosixFolderSearch search(workers, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
    std::string text;
    GetAllFileName(search, root, true, true, "*.*", text);
    EXPECT_EQ(text, Joined(expected));
    EXPECT_TRUE(search.log().unread().empty());
  }
}

// The joined text takes as much memory again as the names, so the search's readers are joined for
// it, their stacks given back, though the search that read with them lives on.
TEST(FileNameCollector, TheReadersAreJoinedForTheJoinedText) {
  TempTree tree;
  for (int i = 0; i < 8; ++i) tree.File("s" + std::to_string(i) + "/t/file");
  const auto search = [] { return PosixFolderSearch(4, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0); };
  {
    PosixFolderSearch listed = search();
    TStringList names;
    GetAllFileName(listed, tree.root(), true, true, "*.*", names);
    ASSERT_EQ(names.Count(), 8u);
    ASSERT_GT(listed.ReadingThreads(), 0u) << "no reader started, so none could be left running";
  }
  PosixFolderSearch joined = search();
  std::string text;
  GetAllFileName(joined, tree.root(), true, true, "*.*", text);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
  EXPECT_EQ(joined.ReadingThreads(), 0u);
}

}  // namespace
}  // namespace listing

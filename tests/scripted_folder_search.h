#pragma once

#include <map>
#include <string>
#include <vector>

#include "listing/folder_search.h"

namespace listing::testing {

// A folder search over a made-up tree, for the orders and attributes that a Linux file system will
// not produce: a root without "." and "..", "." reported late, hidden and system bits, folders
// whose search fails. It also keeps every pattern it was asked for and counts its open searches.
class ScriptedFolderSearch final : public FolderSearch {
 public:
  struct Entry {
    std::string name;
    int attr;
  };

  // `folder`'s entries, in the order its search reports them.
  void AddFolder(std::string folder, std::vector<Entry> entries);
  // A folder whose search fails with `error`.
  void FailFolder(std::string folder, int error);

  int First(std::string_view pattern, int requested, TSearchRec& rec) override;
  int Next(TSearchRec& rec) override;

  const std::vector<std::string>& patterns() const { return patterns_; }
  int open_searches() const { return open_; }
  int most_open_searches() const { return most_open_; }

 private:
  class Cursor;

  std::map<std::string, std::vector<Entry>, std::less<>> folders_;
  std::map<std::string, int, std::less<>> failures_;
  std::vector<std::string> patterns_;
  int open_ = 0;
  int most_open_ = 0;
};

// Entries as a folder listing reports them.
ScriptedFolderSearch::Entry File(std::string name, int attr = 0);
ScriptedFolderSearch::Entry Dir(std::string name, int attr = 0);
// "." and "..", as a folder below a root reports them first.
std::vector<ScriptedFolderSearch::Entry> Dots();
std::vector<ScriptedFolderSearch::Entry> Dots(std::vector<ScriptedFolderSearch::Entry> then);

}  // namespace listing::testing

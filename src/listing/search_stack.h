#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "listing/folder_search.h"

namespace listing {

// The folder searches a listing has open on its way down, innermost last, kept here rather than on
// the call stack, so that a tree of any depth is listed in the memory its open searches take.
// Each search has a current entry, the one the listing examines; each level's text is the length
// the listing's text had while that folder's entries were examined.
class SearchStack {
 public:
  SearchStack() = default;
  // Closes what is still open innermost first, as a listing closes its searches, should one end
  // early (on a throw).
  ~SearchStack();
  SearchStack(const SearchStack&) = delete;
  SearchStack& operator=(const SearchStack&) = delete;

  // Opens a search on `pattern` within the innermost folder, or as the outermost one. True when the
  // search placed an entry, which is then the current one; otherwise nothing is opened.
  bool Open(FolderSearch& search, std::string_view pattern, int requested, std::size_t text_size);
  // Makes the innermost search's next entry current; a search that has none left is closed, `text`
  // is cut back to the folder around it, and that folder's next entry is looked for. False when
  // every search is closed.
  bool Next(FolderSearch& search, std::string& text);

  const TSearchRec& current() const { return levels_[depth_ - 1].rec; }
  std::size_t text_size() const { return levels_[depth_ - 1].text_size; }

 private:
  struct Level {
    TSearchRec rec;
    std::size_t text_size = 0;
  };
  // Levels below depth_ are open; those past it are kept for the next searches to reuse.
  std::vector<Level> levels_;
  std::size_t depth_ = 0;
};

}  // namespace listing

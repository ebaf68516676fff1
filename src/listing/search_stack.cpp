/*
 * Walks nested folder searches by an index into reused levels: Open goes one deeper, Next advances
 * the innermost or closes it.
 */
#include "listing/search_stack.h"

namespace listing {

SearchStack::~SearchStack() {
  while (depth_ > 0) levels_[--depth_].rec.search.reset();
}

bool SearchStack::Open(FolderSearch& search, std::string_view pattern, int requested, std::size_t text_size) {
  // Growing may move every level, so a reference from current() does not outlast an Open.
  if (depth_ == levels_.size()) levels_.emplace_back();
  Level& level = levels_[depth_];
  if (search.First(pattern, requested, level.rec) != 0) return false;
  level.text_size = text_size;
  ++depth_;
  return true;
}

bool SearchStack::Next(FolderSearch& search, std::string& text) {
  while (depth_ > 0) {
    TSearchRec& rec = levels_[depth_ - 1].rec;
    if (search.Next(rec) == 0) return true;
    search.Close(rec);
    if (--depth_ > 0) text.resize(levels_[depth_ - 1].text_size);
  }
  return false;
}

}  // namespace listing

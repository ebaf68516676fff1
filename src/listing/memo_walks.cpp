#include "listing/memo_walks.h"

#include "listing/entry_attributes.h"
#include "listing/search_stack.h"

namespace listing {

namespace {

// Opens the search of the folder whose text, followed by "/", `prefix` holds; `prefix` is as it
// was after.
bool Enter(SearchStack& open, FolderSearch& search, std::string& prefix) {
  const std::size_t prefix_size = prefix.size();
  prefix.append("*.*");
  const bool entered = open.Open(search, prefix, faAnyFile, prefix_size);
  prefix.resize(prefix_size);
  return entered;
}

// Lists the current entry, or enters it and examines its first entry in turn, and so on down.
// `prefix` holds the folder's text + "/" on entry, and on return that of the innermost folder
// entered; the entry's name is appended to it in place, so a file's line costs no allocation of
// its own, and a subfolder's entries are examined in the same text, so a level costs its own name,
// never a copy of the way down.
void Examine(SearchStack& open, FolderSearch& search, std::string& prefix, TStrings& lines) {
  for (;;) {
    const TSearchRec& rec = open.current();
    if (IsDotOrDotDot(rec.Name)) return;
    const std::size_t prefix_size = prefix.size();
    prefix.append(rec.Name);
    if (rec.Attr & faDirectory) {
      prefix.push_back('/');
      if (Enter(open, search, prefix)) continue;
    } else {
      AddLine(search, lines, prefix);
    }
    prefix.resize(prefix_size);
    return;
  }
}

// Both walks go down with their own stack of searches, not the call stack, so no depth is too deep.
void Walk2(FolderSearch& search, TStrings& lines, std::string& prefix) {
  SearchStack open;
  if (!Enter(open, search, prefix)) return;
  do {
    Examine(open, search, prefix, lines);
  } while (open.Next(search, prefix));
}

// Examines the entry that First places too: skipping it would drop a file or a whole subtree
// wherever a folder's listing does not begin with "." (a root, or any scripted order).
void Walk3(FolderSearch& search, TStrings& lines, std::string& prefix) {
  SearchStack open;
  if (Enter(open, search, prefix)) {
    Examine(open, search, prefix, lines);
    while (open.Next(search, prefix)) Examine(open, search, prefix, lines);
  }
}

}  // namespace

void GetSearchAllFile2(FolderSearch& search, TStrings& lines, std::string Path) {
  search.List([&] {
    Path.push_back('/');
    Walk2(search, lines, Path);
  });
}

void GetSearchAllFile3(FolderSearch& search, TStrings& lines, std::string Path) {
  search.List([&] {
    Path.push_back('/');
    Walk3(search, lines, Path);
  });
}

}  // namespace listing

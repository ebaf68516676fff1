#include "listing/memo_walks.h"

#include <utility>

#include "listing/entry_attributes.h"

namespace listing {

namespace {

// Searches the folder whose text, followed by "/", `prefix` holds; `prefix` is as it was after.
int First(FolderSearch& search, std::string& prefix, TSearchRec& rec) {
  const std::size_t prefix_size = prefix.size();
  prefix.append("*.*");
  const int result = search.First(prefix, faAnyFile, rec);
  prefix.resize(prefix_size);
  return result;
}

// Lists the entry in `rec`, or walks into it with `walk`. `prefix` holds Path + "/" on entry and on
// return; the entry's name is appended to it in place, so a file's line costs no allocation of its
// own, and a subfolder's walk goes on in the same text, so a level costs its own name, never a
// copy of the way down.
template <typename Walk>
void Examine(FolderSearch& search, const TSearchRec& rec, std::string& prefix, TStrings& lines, Walk&& walk) {
  if (IsDotOrDotDot(rec.Name)) return;
  const std::size_t prefix_size = prefix.size();
  prefix.append(rec.Name);
  if (rec.Attr & faDirectory) {
    prefix.push_back('/');
    walk();
  } else {
    AddLine(search, lines, prefix);
  }
  prefix.resize(prefix_size);
}

void Walk2(FolderSearch& search, TStrings& lines, std::string& prefix) {
  TSearchRec rec;
  if (First(search, prefix, rec) != 0) return;
  do {
    Examine(search, rec, prefix, lines, [&] { Walk2(search, lines, prefix); });
  } while (search.Next(rec) == 0);
  search.Close(rec);
}

// Examines the entry that First places too: skipping it would drop a file or a whole subtree
// wherever a folder's listing does not begin with "." (a root, or any scripted order).
void Walk3(FolderSearch& search, TStrings& lines, std::string& prefix) {
  TSearchRec rec;
  const auto descend = [&] { Walk3(search, lines, prefix); };
  if (First(search, prefix, rec) == 0) {
    Examine(search, rec, prefix, lines, descend);
    while (search.Next(rec) == 0) Examine(search, rec, prefix, lines, descend);
  }
  search.Close(rec);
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

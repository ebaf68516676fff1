#include "listing/memo_walks.h"

#include <utility>

#include "listing/entry_attributes.h"

namespace listing {

namespace {

// Lists the entry in `rec`, or walks into it, with `walk` for the subfolder. `prefix` holds
// Path + "/" on entry and on return; the entry's name is appended to it in place, so a file's line
// costs no allocation of its own.
template <typename Walk>
void Examine(const TSearchRec& rec, std::string& prefix, TStrings& lines, Walk&& walk) {
  if (IsDotOrDotDot(rec.Name)) return;
  const std::size_t prefix_size = prefix.size();
  prefix.append(rec.Name);
  if (rec.Attr & faDirectory)
    walk(prefix);
  else
    lines.Add(prefix);
  prefix.resize(prefix_size);
}

}  // namespace

void GetSearchAllFile2(FolderSearch& search, TStrings& lines, std::string Path) {
  TSearchRec rec;
  std::string prefix = std::move(Path);
  prefix.push_back('/');
  if (search.First(prefix + "*.*", faAnyFile, rec) != 0) return;
  do {
    Examine(rec, prefix, lines, [&](const std::string& folder) { GetSearchAllFile2(search, lines, folder); });
  } while (search.Next(rec) == 0);
  search.Close(rec);
}

// Examines the entry that First places too: skipping it would drop a file or a whole subtree
// wherever a folder's listing does not begin with "." (a root, or any scripted order).
void GetSearchAllFile3(FolderSearch& search, TStrings& lines, std::string Path) {
  TSearchRec rec;
  std::string prefix = std::move(Path);
  prefix.push_back('/');
  const auto descend = [&](const std::string& folder) { GetSearchAllFile3(search, lines, folder); };
  if (search.First(prefix + "*.*", faAnyFile, rec) == 0) {
    Examine(rec, prefix, lines, descend);
    while (search.Next(rec) == 0) Examine(rec, prefix, lines, descend);
  }
  search.Close(rec);
}

}  // namespace listing

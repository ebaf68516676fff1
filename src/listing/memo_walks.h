#pragma once

#include <string>

#include "listing/folder_search.h"
#include "listing/line_list.h"

namespace listing {

// The two walks behind the first two buttons. Each appends to `lines` the path of every file below
// `Path` (Path + "/" + name), depth first in the order of the searches, a subfolder's files standing
// where the subfolder was met. Folders never appear as lines of their own, and nothing is passed
// over: hidden files are listed and hidden folders entered. `Path` is used exactly as given, so an
// empty one lists the root and one ending in "/" doubles the separator in every line. Folders that
// cannot be read add no lines and are logged by `search`. Where memory runs out, the walk ends
// there, keeping the lines it added, and the log says so (FolderSearch::List).
//
// The two differ only in the shape of their loop over a folder's entries.
void GetSearchAllFile2(FolderSearch& search, TStrings& lines, std::string Path);
void GetSearchAllFile3(FolderSearch& search, TStrings& lines, std::string Path);

}  // namespace listing

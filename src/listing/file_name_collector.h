#pragma once

#include <string>

#include "listing/folder_search.h"
#include "listing/line_list.h"

namespace listing {

// The collector behind the third button. Gathers the names of the files in `Path` that match
// `Mask` into a list held in memory and hands the list back in `FileText`, every name followed by
// CR LF. With `WithPath` a name is its folder + "/" + name, without it the bare name; with `Recurse`
// subfolders are searched too, whatever their names.
//
// Unlike the memo walks it lists a folder's own files before anything from its subfolders, ignores
// a `Path` made only of blanks and control characters, drops one "/" from the end of `Path`, and
// never enters hidden folders (though it lists hidden files). Folders that cannot be read add no
// names and are logged by `search`. Where memory runs out, the collector ends there, and the log
// says so (FolderSearch::List); the list keeps the names it added, the text holds none then.
void GetAllFileName(FolderSearch& search, std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
                    std::string& FileText);

// The same names as a list, one name a line, whatever bytes a name holds: the joined text cannot
// tell a break inside a name from the one after it.
void GetAllFileName(FolderSearch& search, std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
                    TStringList& Names);

}  // namespace listing

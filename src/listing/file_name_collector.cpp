#include "listing/file_name_collector.h"

#include <algorithm>

#include "listing/entry_attributes.h"
#include "listing/line_list.h"
#include "listing/search_stack.h"

namespace listing {

namespace {

constexpr int kFilesOnly = faAnyFile & ~faDirectory;  // 47: hidden and system files too
constexpr int kFoldersToEnter = faDirectory;          // 16: no hidden, system or volume-label entries

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

void Collect(FolderSearch& search, std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
             TStringList& names);

}  // namespace

void GetAllFileName(FolderSearch& search, std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
                    TStringList& names) {
  names.Clear();
  search.List([&] { Collect(search, std::move(Path), WithPath, Recurse, Mask, names); });
}

void GetAllFileName(FolderSearch& search, std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
                    std::string& FileText) {
  TStringList names;
  GetAllFileName(search, std::move(Path), WithPath, Recurse, Mask, names);
  // The names are all read: what the search holds to read ahead, its threads and their stacks,
  // goes back before the text, which costs as much memory again as the names; where there is
  // none, the names are lost.
  search.GiveBackMemory();
  search.List([&] { FileText = names.TakeText(); });
}

namespace {

void Collect(FolderSearch& search, std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
             TStringList& names) {
  // Builds each name in one buffer, which the list copies, so a name costs no allocation of its own.
  // The buffer holds Folder + "/" while that folder's files are listed, so a name copies only itself.
  std::string built;
  std::size_t folder_size = 0;
  const auto StartFolder = [&](const std::string& Folder) {
    built.assign(Folder).push_back('/');
    folder_size = built.size();
  };
  const auto BuildFileName = [&](const std::string& Name) -> const std::string& {
    if (!WithPath) return Name;
    return built.replace(folder_size, std::string::npos, Name);
  };

  // Lists the files of the folder whose text `Folder` holds and, when recursing, opens the search
  // of its subfolders: true when that search has an entry. `Folder` holds the folder's text again
  // on return. A subfolder's scan goes on in the same text, so a level costs its own name, never a
  // copy of the way down, and the searches open on the way down are kept in `open`, not on the call
  // stack, so no depth is too deep.
  SearchStack open;
  TSearchRec rec;
  const auto ScanFolder = [&](std::string& Folder) {
    const std::size_t size = Folder.size();
    Folder.append("/").append(Mask);
    const int files = search.First(Folder, kFilesOnly, rec);
    Folder.resize(size);
    if (files == 0) {
      StartFolder(Folder);
      do {
        if (!IsDotOrDotDot(rec.Name)) AddLine(search, names, BuildFileName(rec.Name));
      } while (search.Next(rec) == 0);
      search.Close(rec);
    }

    if (!Recurse) return false;
    Folder.append("/*.*");
    const bool opened = open.Open(search, Folder, kFoldersToEnter, size);
    Folder.resize(size);
    return opened;
  };
  // Scans the subfolder that the innermost search's current entry is, and the first entry of the
  // search that opens in it in turn, and so on down.
  const auto ScanEntry = [&](std::string& Folder) {
    for (;;) {
      const TSearchRec& entry = open.current();
      if (IsDotOrDotDot(entry.Name) || !(entry.Attr & faDirectory)) return;
      Folder.resize(open.text_size());
      Folder.append("/").append(entry.Name);
      if (!ScanFolder(Folder)) return;
    }
  };
  const auto ScanTree = [&](std::string& Folder) {
    if (!ScanFolder(Folder)) return;
    do {
      ScanEntry(Folder);
    } while (open.Next(search, Folder));
  };

  if (Recurse) search.EnterOnly(kFoldersToEnter);
  // The test looks at the text without its blanks; the searches use it as given. A subfolder's
  // text holds a "/", so it is never blank, and never ends in one.
  if (IsBlank(Path)) return;
  if (Path.back() == '/') Path.pop_back();
  ScanTree(Path);
}

}  // namespace

}  // namespace listing

#include "listing/file_name_collector.h"

#include <algorithm>

#include "listing/entry_attributes.h"
#include "listing/line_list.h"

namespace listing {

namespace {

constexpr int kFilesOnly = faAnyFile & ~faDirectory;  // 47: hidden and system files too
constexpr int kFoldersToEnter = faDirectory;          // 16: no hidden, system or volume-label entries

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

void GetAllFileName(FolderSearch& search, std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
                    TStringList& names) {
  names.Clear();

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

  const auto ScanFolder = [&](const auto& self, std::string Folder) -> void {
    // The test looks at the text without its blanks; the searches use it as given.
    if (IsBlank(Folder)) return;
    if (Folder.back() == '/') Folder.pop_back();

    TSearchRec rec;
    if (search.First(Folder + "/" + Mask, kFilesOnly, rec) == 0) {
      StartFolder(Folder);
      do {
        if (!IsDotOrDotDot(rec.Name)) names.Add(BuildFileName(rec.Name));
      } while (search.Next(rec) == 0);
      search.Close(rec);
    }

    if (!Recurse) return;
    if (search.First(Folder + "/*.*", kFoldersToEnter, rec) != 0) return;
    do {
      if (!IsDotOrDotDot(rec.Name) && (rec.Attr & faDirectory)) self(self, Folder + "/" + rec.Name);
    } while (search.Next(rec) == 0);
    search.Close(rec);
  };

  if (Recurse) search.EnterOnly(kFoldersToEnter);
  ScanFolder(ScanFolder, std::move(Path));
}

void GetAllFileName(FolderSearch& search, std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
                    std::string& FileText) {
  TStringList names;
  GetAllFileName(search, std::move(Path), WithPath, Recurse, Mask, names);
  FileText = names.TakeText();
}

}  // namespace listing

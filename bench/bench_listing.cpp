// Runs one listing over a folder into a line list held in memory and prints how many lines it made,
// and with how many folder-search workers.
//
// Usage: bench_listing walk2|walk3|collector FOLDER [WORKERS]
//   walk2, walk3: GetSearchAllFile2 or GetSearchAllFile3, as the first two buttons call them
//   collector:    GetAllFileName with the whole path, subfolders and "*.*", as the third button does
//   WORKERS:      the folder search's workers; by default twice the cores it may run on (at most
//                 16), one on one core
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "listing/closing_line.h"
#include "listing/file_name_collector.h"
#include "listing/line_list.h"
#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"

namespace {

// The lines of a joined text, each closed by a break; find() scans with memchr.
std::size_t CountLines(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view method = argc == 3 || argc == 4 ? argv[1] : "";
  const long workers = argc == 4 ? std::strtol(argv[3], nullptr, 10) : listing::PosixFolderSearch::DefaultWorkers();
  if ((method != "walk2" && method != "walk3" && method != "collector") || workers < 1 || workers > 1024) {
    std::fprintf(stderr, "usage: bench_listing walk2|walk3|collector FOLDER [WORKERS]\n");
    return 2;
  }
  std::optional<listing::PosixFolderSearch> made;
  try {
    made.emplace(static_cast<unsigned>(workers));
  } catch (const std::bad_alloc&) {
    // No room for the search itself: a listing that stopped before its first folder.
    std::fprintf(stderr, "bench_listing: incomplete: stopped early: %s\n", std::strerror(ENOMEM));
    return 1;
  }
  listing::PosixFolderSearch& search = *made;
  std::size_t count = 0;
  if (method == "collector") {
    std::string text;
    listing::GetAllFileName(search, argv[2], true, true, "*.*", text);
    count = CountLines(text);
  } else {
    listing::TStringList lines;
    if (method == "walk2")
      listing::GetSearchAllFile2(search, lines, argv[2]);
    else
      listing::GetSearchAllFile3(search, lines, argv[2]);
    count = lines.Count();
  }
  std::printf("%zu lines, %ld workers\n", count, workers);
  if (search.log().complete()) return 0;
  std::fprintf(stderr, "bench_listing: %s\n", listing::ClosingLine(search.log(), argv[2], true)->c_str());
  return 1;
}

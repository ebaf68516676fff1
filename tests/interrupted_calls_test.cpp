// The folder search's system calls, interrupted as a signal interrupts them on a network or FUSE
// file system: this program puts its own openat, open, statx, getdents64 and fstatat before the C
// library's, and while a listing runs each of them fails with EINTR every other time it is made, on
// every thread. The listings must make each one again rather than take it for the folder's reason.
// The same statx may also fail for want of the kernel's memory, which costs a folder's reader its
// folder, never the listing.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

#include "listing/file_name_collector.h"
#include "listing/folder_read_ahead.h"
#include "listing/line_list.h"
#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"
#include "temp_tree.h"

namespace {

enum Call { kOpen, kOpenAt, kStatx, kGetdents, kFstatAt, kCalls };

std::atomic<bool> interrupting = false;
std::atomic<int> interrupted[kCalls];

// True, with errno EINTR, on every other call of that kind on this thread while interrupting.
bool Interrupt(Call call) {
  thread_local bool last_interrupted[kCalls];
  if (!interrupting.load()) return false;
  last_interrupted[call] = !last_interrupted[call];
  if (!last_interrupted[call]) return false;
  ++interrupted[call];
  errno = EINTR;
  return true;
}

std::atomic<bool> starving = false;

// True, with errno ENOMEM, on every other statx on this thread while starving.
bool Starve() {
  thread_local bool last_starved = false;
  if (!starving.load()) return false;
  last_starved = !last_starved;
  if (!last_starved) return false;
  errno = ENOMEM;
  return true;
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto* const next = Next<int(const char*, int, ...)>("open");
  return Interrupt(kOpen) ? -1 : next(path, flags, mode);
}

int openat(int fd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto* const next = Next<int(int, const char*, int, ...)>("openat");
  return Interrupt(kOpenAt) ? -1 : next(fd, path, flags, mode);
}

int statx(int fd, const char* path, int flags, unsigned mask, struct statx* status) noexcept {
  static auto* const next = Next<int(int, const char*, int, unsigned, struct statx*)>("statx");
  return Interrupt(kStatx) || Starve() ? -1 : next(fd, path, flags, mask, status);
}

ssize_t getdents64(int fd, void* buffer, size_t length) noexcept {
  static auto* const next = Next<ssize_t(int, void*, size_t)>("getdents64");
  if (Interrupt(kGetdents)) return -1;
  const ssize_t got = next(fd, buffer, length);
  // Types left for fstatat to find, as some file systems leave them, so that it is made too.
  char* const records = static_cast<char*>(buffer);
  if (interrupting.load())
    for (ssize_t at = 0; at < got;) {
      auto* const record = reinterpret_cast<struct dirent64*>(records + at);
      record->d_type = DT_UNKNOWN;
      at += record->d_reclen;
    }
  return got;
}

int fstatat(int fd, const char* path, struct stat* status, int flags) noexcept {
  static auto* const next = Next<int(int, const char*, struct stat*, int)>("fstatat");
  return Interrupt(kFstatAt) ? -1 : next(fd, path, status, flags);
}

}  // extern "C"

namespace listing {
namespace {

using testing::TempTree;
using Lines = std::vector<std::string>;

Lines LinesOf(const TStringList& list) {
  Lines lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
  return lines;
}

TEST(InterruptedCalls, AreMadeAgainAndEveryListingListsEveryFile) {
  TempTree tree;
  for (const char* name : {"a", "b/c", "b/d/e", "b/d/f/g", "h/i", "h/j/k", "l/m/n/o/p"}) tree.File(name);
  const Lines found = testing::FindFiles(tree.root());
  const Lines collected{tree.Path("a"), tree.Path("b/c"), tree.Path("b/d/e"), tree.Path("b/d/f/g"),
                        tree.Path("h/i"), tree.Path("h/j/k"), tree.Path("l/m/n/o/p")};
  ASSERT_TRUE(std::is_permutation(found.begin(), found.end(), collected.begin(), collected.end()));
  const struct {
    const char* name;
    void (*list)(FolderSearch& search, TStringList& lines, const std::string& folder);
    const Lines& expected;
  } listings[] = {
      {"GetSearchAllFile2", [](FolderSearch& s, TStringList& l, const std::string& f) { GetSearchAllFile2(s, l, f); }, found},
      {"GetSearchAllFile3", [](FolderSearch& s, TStringList& l, const std::string& f) { GetSearchAllFile3(s, l, f); }, found},
      {"GetAllFileName", [](FolderSearch& s, TStringList& l, const std::string& f) { GetAllFileName(s, f, true, true, "*.*", l); },
       collected},
  };
  for (const auto& listing : listings)
    for (const unsigned workers : {4u, 1u}) {
      SCOPED_TRACE(std::string(listing.name) + ", " + std::to_string(workers) + " workers");
      for (std::atomic<int>& count : interrupted) count = 0;
      // Threads from the first folder on, small as the tree is, so that theirs are interrupted too.
      PosixFolderSearch search(workers, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
      TStringList list;
      interrupting = true;
      listing.list(search, list, tree.root());
      interrupting = false;
      EXPECT_EQ(LinesOf(list), listing.expected);
      EXPECT_TRUE(search.log().unread().empty()) << search.log().unread()[0].folder << ": " << search.log().unread()[0].reason;
      for (const Call call : {kOpen, kOpenAt, kStatx, kGetdents, kFstatAt}) EXPECT_GT(interrupted[call], 0) << call;
    }
}

// A folder whose statx found no memory is given back to the walk, which reads it again: every file
// is listed and no folder is reported unread.
TEST(StarvedCalls, AFolderWhoseIdentityFoundNoMemoryIsReadAgain) {
  TempTree tree;
  for (const char* name : {"a", "b/c", "b/d/e", "h/i", "h/j/k"}) tree.File(name);
  const Lines found = testing::FindFiles(tree.root());
  for (const unsigned workers : {4u, 1u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    PosixFolderSearch search(workers, FolderReadAhead::kBudget, FolderReadAhead::kKeptDescriptors, 0);
    TStringList list;
    starving = true;
    GetSearchAllFile2(search, list, tree.root());
    starving = false;
    EXPECT_EQ(LinesOf(list), found);
    EXPECT_TRUE(search.log().unread().empty()) << search.log().unread()[0].folder << ": " << search.log().unread()[0].reason;
  }
}

}  // namespace
}  // namespace listing

#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "listing/folder_search.h"

namespace listing {

// The folder search over the Linux file system.
//
// First reads the whole folder with large getdents64 calls and closes it again before it returns,
// so an open search holds memory but no descriptor, and a walk of any depth needs only one
// descriptor at a time. The entry types come from the listing itself; only where the file system
// leaves a type unknown is the entry looked at with fstatat.
//
// Entry attributes: only a real directory has the folder bit, so a symbolic link is an entry of its
// own and is never entered. A name beginning with "." (other than "." and "..") is hidden. There are
// no system or volume-label entries.
//
// A folder searched again before it has changed (same directory, same modification and change
// times) is not read again: its records from the last read are used. The collector searches every
// folder twice in a row, once for its files and once for its subfolders. Only a folder that had
// been still for `settled` when it was read is reused: a change in the same tick of the file
// system's clock as the read would leave its times as they were.
//
// A folder that is the same directory as one whose search is still open (a bind mount of an
// ancestor) is not searched again: it is logged as a loop, and every walk stays finite.
class PosixFolderSearch final : public FolderSearch {
 public:
  explicit PosixFolderSearch(std::chrono::nanoseconds settled = std::chrono::seconds(2));
  ~PosixFolderSearch() override;

  int First(std::string_view pattern, int requested, TSearchRec& rec) override;
  int Next(TSearchRec& rec) override;

 private:
  struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
  };
  class Entries;
  // The folder whose records the scratch buffer holds, as it stood when they were read.
  struct LastRead {
    FolderId id;
    std::chrono::nanoseconds modified;  // since the epoch
    std::chrono::nanoseconds changed;   // since the epoch
    std::size_t size;
  };

  // Reads every record of the open folder `fd` into the scratch buffer; returns 0 or an errno value.
  int ReadRecords(int fd, std::size_t& size);
  void Forget(const FolderId& id);
  bool HoldsRecordsOf(const FolderId& id, const struct stat& status) const;
  bool HasSettled(const struct stat& status, std::chrono::nanoseconds now) const;

  std::chrono::nanoseconds settled_;
  std::unique_ptr<char[]> scratch_;
  std::size_t scratch_capacity_;
  std::optional<LastRead> last_read_;
  std::vector<FolderId> open_folders_;  // the folders whose searches are open, outermost first
};

}  // namespace listing

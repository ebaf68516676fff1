#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "listing/descriptor_table.h"
#include "listing/folder_node.h"

namespace listing {

// Opens folders for the read-ahead, and opens again those whose descriptors were let go, checking
// that each folder opened again is still the directory that was read. Safe on any thread; it takes
// no lock and changes no node.
//
// Every call returns a descriptor, or minus an errno value: ENOENT where a folder on the way is no
// longer the directory that was read (moved, or replaced). The read-ahead's layer keeps to that
// throughout: what returns no descriptor returns 0 or minus an errno value (IdentifyFolder,
// RecordReader::Read); a node keeps the errno value itself as the reason it could not be read.
class FolderOpener {
 public:
  // The descriptors it opens may be numbered up to `most_descriptors`, which the table of
  // descriptors, of `table_size` slots now, is grown to hold in one step once they come near its
  // size (DescriptorTable); 0 grows nothing.
  explicit FolderOpener(int most_descriptors = 0, int table_size = 0)
      : table_(most_descriptors, table_size) {}

  // A top folder, by its path text.
  int OpenTop(const std::string& path);
  // A subfolder of the folder open as `fd`, never through a link.
  int OpenSubfolder(int fd, const char* name);
  // ".." of `fd`, which must be `expected`.
  int OpenAbove(int fd, const FolderId& expected);
  // `target`, an ancestor of `from` (open as `fd`), through ".." one level at a time.
  int ClimbTo(int fd, const FolderNode& from, const FolderNode& target);
  // `path`, innermost first, each a subfolder of the next and the last one a subfolder of the
  // folder open as `fd` (or a top folder, when `fd` is negative), down one level at a time.
  int OpenDown(int fd, const std::vector<const FolderNode*>& path);

  // Folder descriptors opened so far: what a walk costs the system.
  std::size_t opens() const { return opens_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> opens_ = 0;
  DescriptorTable table_;
};

// The directory open as `fd`, and whether it is the root of a mount, where it may be the same
// directory as one above it. Returns 0 or minus an errno value.
int IdentifyFolder(int fd, FolderId& id, bool& mount_root);

}  // namespace listing

#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "listing/folder_records.h"

namespace listing {

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

// One folder as it was read, and the read-ahead's bookkeeping for it. What each field's comment
// does not say otherwise is guarded by the read-ahead's lock.
struct FolderNode : std::enable_shared_from_this<FolderNode> {
  FolderNode() = default;
  FolderNode(const FolderNode&) = delete;
  FolderNode& operator=(const FolderNode&) = delete;
  ~FolderNode();

  // Fixed when the node is made.
  std::shared_ptr<FolderNode> parent;  // empty for a top folder
  std::uint32_t depth = 0;             // levels below its top folder
  std::string path;  // a top folder's: the text it is opened by
  // Within the parent: its record's, in the parent's records, which the node holds alive; a top
  // folder's is its path.
  const char* name = "";

  // The outcome, written by whichever thread reads the folder before it marks the node read.
  int open_error = 0;  // why the folder could not be opened, or 0
  bool loop = false;   // the same directory as a folder above it
  // Its reader ran out of descriptors before it could open it: not read, and the walk reads it.
  bool given_back = false;
  FolderId id{};
  FolderRecords records;
  std::vector<std::size_t> subfolders;  // the offsets of the subfolder records
  // Their nodes, once made (those below expand_index), held until the walk has gone past them.
  // A node holds its parent too: the read-ahead lets go of these as it drops and leaves folders.
  std::unique_ptr<std::shared_ptr<FolderNode>[]> children;
  int read_error = 0;  // why not all records could be read, or 0

  // The walk's own: the subfolder where its look-up of the next one it enters resumes, the one
  // before it being the last it took.
  std::uint32_t walk_index = 0;

  // Set, with the lock held, once the outcome is written; the walk looks without the lock.
  std::atomic<bool> read = false;
  // Looked at by the walk without the lock at expand_index.
  bool dropped = false;     // passed by the walk: its outcome is thrown away
  bool ahead = false;       // made by a thread for the walk, which has not taken it yet
  bool expandable = false;  // has subfolders not yet made nodes
  std::atomic<std::uint32_t> expand_index = 0;  // the first of them that is read ahead

  // The descriptor cache's (descriptor_cache.h).
  int fd = -1;       // kept open while subfolders remain to be opened relative to it
  int fd_users = 0;  // readers of subfolders opening relative to fd or retired_fd
  // A descriptor no longer kept (the folder is done, or gave way to one needed sooner) that its
  // readers still use; the last one closes it.
  int retired_fd = -1;
  int parent_fd = -1;  // the parent's fd, pinned for this node's reader, or -1 to reopen the parent
  // A subfolder whose descriptor is open, through whose ".." this folder is opened again once its
  // own descriptor has gone; it clears this when its descriptor closes.
  std::weak_ptr<FolderNode> open_child;
  // That subfolder of the parent's, pinned for this node's reader when the parent's fd was gone.
  std::shared_ptr<FolderNode> sibling;
  // The read-ahead's, while it drops the folders below one: the next one to drop.
  std::shared_ptr<FolderNode> next_dropped;
  // Its neighbours among the folders whose descriptors are kept, in the walk's order.
  FolderNode* kept_earlier = nullptr;
  FolderNode* kept_later = nullptr;

  // The walk order's (walk_order.h): its neighbours while it waits to be read or expanded.
  FolderNode* earlier = nullptr;
  FolderNode* later = nullptr;
  bool listed = false;
};

}  // namespace listing

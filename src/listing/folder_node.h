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

// One folder as it was read, and the read-ahead's bookkeeping for it. The fields stand in groups by
// who writes them and under which lock, "the lock" being the read-ahead's.
struct FolderNode : std::enable_shared_from_this<FolderNode> {
  FolderNode() = default;
  FolderNode(const FolderNode&) = delete;
  FolderNode& operator=(const FolderNode&) = delete;
  ~FolderNode();

  // Written by whoever makes the node, before any other thread can see it; fixed after.
  std::shared_ptr<FolderNode> parent;  // empty for a top folder
  std::uint32_t depth = 0;             // levels below its top folder
  std::string path;  // a top folder's: the text it is opened by
  // Within the parent: its record's, in the parent's records, which the node holds alive; a top
  // folder's is its path.
  const char* name = "";

  // The outcome: written by whichever thread reads the folder, without the lock, before it marks
  // the node read; read by the others only once `read` says so.
  int open_error = 0;  // why the folder could not be opened (an errno value), or 0
  bool loop = false;   // the same directory as a folder above it
  // The nearest folder at or above it that is a top folder, a mount's root, or on another device
  // than its parent's: no folder between it and this one is the same directory as this one.
  const FolderNode* mount_top = nullptr;
  // Its reader ran out of descriptors or memory before it could read it: not read, and the walk
  // reads it.
  bool given_back = false;
  FolderId id{};
  FolderRecords records;
  std::vector<std::size_t> subfolders;  // the offsets of the subfolder records
  // Their nodes, once made (those below expand_index), held until the walk has gone past them: the
  // array is the reader's outcome, its places are made under the lock, and the one the walk took
  // last is the walk's. A node holds its parent too: the read-ahead lets go of these as it drops
  // and leaves folders.
  std::unique_ptr<std::shared_ptr<FolderNode>[]> children;
  int read_error = 0;  // why not all records could be read (an errno value), or 0

  // The walk's own, without the lock: the subfolder where its look-up of the next one it enters
  // resumes, the one before it being the last it took.
  std::uint32_t walk_index = 0;

  // Written under the lock; `read` and `expand_index` are looked at by the walk without it.
  std::atomic<bool> read = false;  // the outcome is written
  bool dropped = false;     // passed by the walk: its outcome is thrown away
  // Made by a thread for the walk, which has not taken it yet; once read, the walk's own.
  bool ahead = false;
  bool expandable = false;  // has subfolders not yet made nodes
  std::atomic<std::uint32_t> expand_index = 0;  // the first of them that is read ahead
  // While the folders below one are dropped: the next one to drop.
  std::shared_ptr<FolderNode> next_dropped;

  // The descriptor cache's (descriptor_cache.h), under the lock.
  int fd = -1;       // kept open while subfolders remain to be opened relative to it
  int fd_users = 0;  // readers of subfolders opening relative to fd or retired_fd
  // A descriptor no longer kept (the folder is done, or gave way to one needed sooner) that its
  // readers still use; the last one closes it.
  int retired_fd = -1;
  // The parent's fd, pinned for this node's reader, or -1 to reopen the parent; its reader reads
  // it without the lock once the node is its.
  int parent_fd = -1;
  // A subfolder whose descriptor is open, through whose ".." this folder is opened again once its
  // own descriptor has gone; it clears this when its descriptor closes.
  std::weak_ptr<FolderNode> open_child;
  // That subfolder of the parent's, pinned for this node's reader when the parent's fd was gone,
  // until it has read the node, or the node is finished unread.
  std::shared_ptr<FolderNode> sibling;
  // Its neighbours among the folders whose descriptors are kept, in the walk's order.
  FolderNode* kept_earlier = nullptr;
  FolderNode* kept_later = nullptr;

  // The walk order's (walk_order.h), under the lock: its neighbours while it waits to be read or
  // expanded.
  FolderNode* earlier = nullptr;
  FolderNode* later = nullptr;
  bool listed = false;
};

}  // namespace listing

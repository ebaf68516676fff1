#pragma once

#include <memory>

#include "listing/disposal.h"
#include "listing/folder_node.h"
#include "listing/folder_opener.h"
#include "listing/walk_order.h"

namespace listing {

// The descriptors of folders with subfolders left to read, kept open so that each subfolder is
// opened relative to its parent: at most `bound` between reads. When the bound is reached, the
// kept descriptor needed last in the walk's order gives way to one needed sooner, so a depth-first
// walk keeps the deepest folders open. A descriptor stays open while readers of subfolders use it
// (pinned), and closes with the last of them.
//
// A folder done with its subfolders whose parent's descriptor is gone hands the parent one opened
// through its "..", so that a walk coming back up a deep tree opens each level once.
//
// Called with the read-ahead's lock held. Closes go to a Disposal, closed after the lock.
class DescriptorCache {
 public:
  DescriptorCache(int bound, FolderOpener& opener, const WalkOrder& order)
      : bound_(bound), opener_(opener), order_(order) {}

  // Keeps `fd` for the folder's subfolders when the bound allows, making room by retiring the kept
  // descriptor needed last when that is needed later than this one; false when it does not, or
  // while a descriptor of the folder's that gave way is still in use.
  bool Keep(const std::shared_ptr<FolderNode>& folder, int fd, Disposal& disposal);
  // The folder keeps its descriptor no longer; its readers may still use it.
  void Retire(FolderNode& folder, Disposal& disposal);
  // Every kept descriptor, as Retire, and none handed up: the process has run out of them.
  void RetireAll(Disposal& disposal);
  // A reader of one of the folder's subfolders uses its descriptor (fd, or retired_fd once that
  // has gone) until it unpins it.
  void Pin(FolderNode& folder) { ++folder.fd_users; }
  void Unpin(FolderNode& folder, Disposal& disposal);
  // Pins and returns a listed folder below node's parent, before node in the walk's order, whose
  // descriptor is kept: a way up to the parent. None when there is none near.
  std::shared_ptr<FolderNode> PinOpenBelow(const FolderNode& node);
  // Closes a descriptor of `folder` that nothing uses or keeps any longer.
  void CloseGiven(FolderNode& folder, int fd, Disposal& disposal);

  int kept() const { return kept_; }
  int bound() const { return bound_; }

 private:
  // How far the look for a folder's place among the kept ones, or for a way up, goes.
  static constexpr int kMostLooked = 256;

  void Unlink(FolderNode& folder);

  const int bound_;
  int kept_ = 0;
  // The folders whose descriptors are kept, in the walk's order: the last is needed last.
  FolderNode* first_kept_ = nullptr;
  FolderNode* last_kept_ = nullptr;
  bool hand_up_ = true;
  FolderOpener& opener_;
  const WalkOrder& order_;
};

}  // namespace listing

#pragma once

#include <cstddef>

#include "listing/folder_node.h"

namespace listing {

// The folders waiting to be read or to have their subfolders read ahead, in the order in which a
// depth-first walk needs them: a folder stands after every folder below it that is listed, and a
// folder's subfolders stand in the order of its records.
//
// A folder takes its place when it is made, just before its parent, which is listed then (it is
// handing out subfolders): the parent's earlier subfolders, with everything below them, already
// stand before that place, and its later ones will stand after it. So a place costs the same at
// any depth, and the first listed folder that has subfolders left is the one whose next subfolder
// the walk reaches first.
class WalkOrder {
 public:
  // The first folder of a walk, listed after any left from before.
  void PlaceLast(FolderNode& folder);
  // A subfolder of `parent`, which must be listed, made just now.
  void PlaceBefore(FolderNode& folder, FolderNode& parent);
  // Harmless on a folder that is not listed.
  void Remove(FolderNode& folder);

  FolderNode* first() const { return first_; }
  FolderNode* last() const { return last_; }
  bool empty() const { return first_ == nullptr; }
  std::size_t size() const { return size_; }

 private:
  FolderNode* first_ = nullptr;
  FolderNode* last_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace listing

#include "listing/folder_read_ahead.h"

// The read-ahead's folders as nodes under the lock: made in the walk's order, counted against the
// budget, dropped, and marked read for the walk to take.
namespace listing {

std::uint32_t FolderReadAhead::NextToReadAhead(const FolderNode& folder, std::uint32_t from) const {
  const auto count = static_cast<std::uint32_t>(folder.subfolders.size());
  while (from < count && entered_ && !entered_(folder.records.At(folder.subfolders[from]))) ++from;
  return from;
}

std::shared_ptr<FolderNode> FolderReadAhead::MakeChild(FolderNode& parent, Disposal& disposal,
                                                       std::shared_ptr<FolderNode> fresh) {
  const std::uint32_t index = parent.expand_index;
  std::shared_ptr<FolderNode> child = fresh ? std::move(fresh) : std::make_shared<FolderNode>();
  child->parent = parent.shared_from_this();
  child->depth = parent.depth + 1;
  child->name = parent.records.At(parent.subfolders[index]).d_name;
  if (parent.fd >= 0) {
    child->parent_fd = parent.fd;
    cache_.Pin(parent);
  } else if (std::shared_ptr<FolderNode> sibling = parent.open_child.lock()) {
    cache_.Pin(*sibling);
    child->sibling = std::move(sibling);
  }
  parent.children[index] = child;
  order_.PlaceBefore(*child, parent);
  const std::uint32_t after = NextToReadAhead(parent, index + 1);
  pending_ -= after - index;
  parent.expand_index.store(after, std::memory_order_release);
  if (after >= parent.subfolders.size()) StopExpanding(parent, disposal);
  return child;
}

void FolderReadAhead::Drop(std::shared_ptr<FolderNode> folder, Disposal& disposal) {
  // The folders left to drop are chained through their own nodes, so that dropping takes no memory.
  std::shared_ptr<FolderNode> below = std::move(folder);
  while (below) {
    std::shared_ptr<FolderNode> node = std::move(below);
    below = std::move(node->next_dropped);
    node->dropped = true;
    if (node->ahead && node->read) ReleaseBudget(ReadBudget::BytesOf(*node));
    node->ahead = false;
    StopExpanding(*node, disposal);
    order_.Remove(*node);
    // Only subfolders made are looked at: a folder still being read has none, and its reader is
    // setting up their places meanwhile.
    for (std::uint32_t i = 0; i < node->expand_index; ++i)
      if (std::shared_ptr<FolderNode>& child = node->children[i]) {
        child->next_dropped = std::move(below);
        below = std::move(child);
      }
    disposal.Release(std::move(node));
  }
}

void FolderReadAhead::DropChildren(FolderNode& folder, std::uint32_t from, std::uint32_t to, Disposal& disposal) {
  for (std::uint32_t i = from; i < to; ++i)
    if (folder.children[i]) Drop(std::move(folder.children[i]), disposal);
}

void FolderReadAhead::StopExpanding(FolderNode& folder, Disposal& disposal) {
  if (!folder.expandable) return;
  folder.expandable = false;
  pending_ -= folder.subfolders.size() - folder.expand_index;
  order_.Remove(folder);
  cache_.Retire(folder, disposal);
}

void FolderReadAhead::SettleBudget() {
  if (budget_.Settle()) work_.notify_all();
}

void FolderReadAhead::ReleaseBudget(std::size_t bytes) {
  if (budget_.Release(bytes)) work_.notify_all();
}

void FolderReadAhead::Finish(const std::shared_ptr<FolderNode>& node, int fd, Disposal& disposal) {
  if (node->ahead) budget_.Hold(ReadBudget::BytesOf(*node));
  // What its reader pinned is let go of: a folder given back unread would hold a sibling's
  // descriptor open until the walk reads it, beyond the reach of the walk's retry.
  if (node->parent_fd >= 0) {
    cache_.Unpin(*node->parent, disposal);
    node->parent_fd = -1;
  }
  if (node->sibling) {
    cache_.Unpin(*node->sibling, disposal);
    disposal.Release(std::move(node->sibling));
  }
  const std::uint32_t first = NextToReadAhead(*node, 0);
  if (!node->dropped && fd >= 0 && first < node->subfolders.size()) {
    node->expandable = true;
    pending_ += node->subfolders.size() - first;
    node->expand_index.store(first, std::memory_order_release);
    if (cache_.Keep(node, fd, disposal)) fd = -1;
    if (WorkForAThread()) work_.notify_one();
  } else if (!node->given_back) {
    // A folder given back keeps its place for the walk, which reads it.
    order_.Remove(*node);
  }
  if (fd >= 0) disposal.Close(fd);
  // Marked read last: the walk may take it at once without the lock, and then reads it again
  // itself when it was given back, so its reader must be done with it; the budget has counted it,
  // for the walk to count off.
  node->read.store(true, std::memory_order_release);
  if (node.get() == awaited_) done_.notify_all();
}

}  // namespace listing

#include "listing/descriptor_cache.h"

namespace listing {

namespace {

bool IsBelow(const FolderNode& folder, const FolderNode& ancestor) {
  const FolderNode* up = &folder;
  while (up && up->depth > ancestor.depth) up = up->parent.get();
  return up == &ancestor;
}

}  // namespace

bool DescriptorCache::Keep(const std::shared_ptr<FolderNode>& kept, int fd, Disposal& disposal) {
  FolderNode& folder = *kept;
  // One that gave way and is still in use holds that one until its last reader closes it: the
  // folder has room for no second one on its way to being closed.
  if (!folder.expandable || folder.fd >= 0 || folder.retired_fd >= 0) return false;
  // Its place among the kept ones: before the first kept one after it in the walk's order. Far
  // from any, it goes last while there is room, and waits otherwise.
  FolderNode* next = first_kept_ ? folder.later : nullptr;
  for (int looked = 0; next && next->fd < 0; next = next->later)
    if (++looked > kMostLooked) {
      if (kept_ >= bound_) return false;
      next = nullptr;
      break;
    }
  if (kept_ >= bound_) {
    // The last kept one gives way, when it is needed after this one.
    if (!next) return false;
    FolderNode& latest = *last_kept_;
    if (&latest == next) next = nullptr;
    Retire(latest, disposal);
  }
  folder.kept_later = next;
  folder.kept_earlier = next ? next->kept_earlier : last_kept_;
  (folder.kept_earlier ? folder.kept_earlier->kept_later : first_kept_) = &folder;
  (next ? next->kept_earlier : last_kept_) = &folder;
  folder.fd = fd;
  ++kept_;
  if (folder.parent) folder.parent->open_child = kept;
  return true;
}

void DescriptorCache::Unlink(FolderNode& folder) {
  (folder.kept_earlier ? folder.kept_earlier->kept_later : first_kept_) = folder.kept_later;
  (folder.kept_later ? folder.kept_later->kept_earlier : last_kept_) = folder.kept_earlier;
  folder.kept_earlier = folder.kept_later = nullptr;
}

void DescriptorCache::Retire(FolderNode& folder, Disposal& disposal) {
  if (folder.fd < 0) return;
  const int fd = folder.fd;
  folder.fd = -1;
  Unlink(folder);
  --kept_;
  if (folder.fd_users == 0)
    CloseGiven(folder, fd, disposal);
  else
    folder.retired_fd = fd;
}

void DescriptorCache::RetireAll(Disposal& disposal) {
  hand_up_ = false;
  while (first_kept_) Retire(*first_kept_, disposal);
  hand_up_ = true;
}

void DescriptorCache::Unpin(FolderNode& folder, Disposal& disposal) {
  if (--folder.fd_users > 0 || folder.retired_fd < 0) return;
  CloseGiven(folder, folder.retired_fd, disposal);
  folder.retired_fd = -1;
}

std::shared_ptr<FolderNode> DescriptorCache::PinOpenBelow(const FolderNode& node) {
  if (!node.listed) return nullptr;
  // The folders listed below the parent stand together just before node, the nearest first. Before
  // them may stand folders below an earlier sibling of the parent's that has left the order itself,
  // as deep as those below the parent: the first kept one that is not below the parent ends the look.
  const FolderNode& parent = *node.parent;
  int looked = 0;
  for (FolderNode* it = node.earlier; it && it->depth > parent.depth && looked < kMostLooked; it = it->earlier, ++looked)
    if (it->fd >= 0) {
      if (!IsBelow(*it, parent)) return nullptr;
      Pin(*it);
      return it->shared_from_this();
    }
  return nullptr;
}

void DescriptorCache::CloseGiven(FolderNode& folder, int fd, Disposal& disposal) {
  // One that gave way to another (still expandable) hands nothing up, so this ends there.
  FolderNode* parent = folder.parent.get();
  if (hand_up_ && !folder.expandable && parent && parent->expandable && parent->fd < 0) {
    const int above = opener_.OpenAbove(fd, parent->id);
    if (above >= 0 && !Keep(folder.parent, above, disposal)) disposal.Close(above);
  }
  if (parent && parent->open_child.lock().get() == &folder) parent->open_child.reset();
  disposal.Close(fd);
}

}  // namespace listing

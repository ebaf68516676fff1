/*
 * Links folders through their own earlier and later pointers, so placing or removing one takes no
 * memory and no search.
 */
#include "listing/walk_order.h"

#include <cassert>

namespace listing {

void WalkOrder::PlaceLast(FolderNode& folder) {
  assert(!folder.listed);
  folder.earlier = last_;
  folder.later = nullptr;
  (last_ ? last_->later : first_) = &folder;
  last_ = &folder;
  folder.listed = true;
  ++size_;
}

// With P listed alone, placing A and then B before it gives A, B, P.
void WalkOrder::PlaceBefore(FolderNode& folder, FolderNode& parent) {
  assert(!folder.listed && parent.listed);
  folder.earlier = parent.earlier;
  folder.later = &parent;
  (parent.earlier ? parent.earlier->later : first_) = &folder;
  parent.earlier = &folder;
  folder.listed = true;
  ++size_;
}

void WalkOrder::Remove(FolderNode& folder) {
  if (!folder.listed) return;
  (folder.earlier ? folder.earlier->later : first_) = folder.later;
  (folder.later ? folder.later->earlier : last_) = folder.earlier;
  folder.earlier = folder.later = nullptr;
  // Lets a second Remove return at once and the folder be placed again.
  folder.listed = false;
  --size_;
}

}  // namespace listing
